/*
 * Checks how option values move between memory, the options file, the registry, a deployment file,
 * an older version's files and a policy. The fixture gives each test a temporary folder tree and
 * replaces the environment callbacks and the registry file, so the results do not depend on the
 * machine's own settings. Most tests fill a TFLIniFile from bytes, load it into a TOptionValues,
 * and compare the fields or the bytes after saving. Order matters: deployment defaults or the
 * import come first, the options file is loaded over them, and a policy is applied to the loaded
 * values. The global Options() and ModelOptions() lie outside the fixture's reset, so the tests
 * that use them restore them at their end.
 */
#include "model/flModelOptions.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flRegistry.h"
#include "tools/flDefaultSettings.h"
#include "tools/flOptionsEnvironment.h"
#include "tools/flOptionsFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The macro has to expand to a string literal, since it is joined with "/options" at compile time.
const QString kData = QStringLiteral(FL_TEST_DATA_DIR "/options");

// A file that cannot be opened records a failure and yields empty bytes; the calling test goes on.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The object gets its content without a path, so a test can load and save it and compare Bytes()
// with no file on disk.
TFLIniFile FromBytes(const QByteArray& bytes)
{
    TFLIniFile ini;
    ini.SetBytes(bytes);
    return ini;
}

// Copies a fixture folder tree.
void CopyTree(const QString& from, const QString& to)
{
    // mkpath also creates missing parents and succeeds when the folder already exists, so the
    // recursion needs no check of its own.
    QDir().mkpath(to);
    // NoDotAndDotDot is essential: with "." among the entries the recursion would never end.
    for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        // QFile::copy does not replace an existing file, so the target tree should not hold the
        // fixture's files yet.
        if (fi.isDir()) CopyTree(fi.filePath(), to + QLatin1Char('/') + fi.fileName());
        else QFile::copy(fi.filePath(), to + QLatin1Char('/') + fi.fileName());
    }
}

// Points the global environment and registry at a temporary tree. The callbacks capture this, so
// they are valid only between SetUp and TearDown of the same test.
class OptionsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        for (const char* sub : {"program", "settings", "maker", "docs"}) QDir(FTemp.path()).mkpath(sub);
        TOptionsEnvironment& env = OptionsEnvironment();
        // FPortable is read at each call, not at setup, so a test can switch between an installed
        // and a portable run halfway through.
        env.IsPortable = [this] { return FPortable; };
        env.ProgramFolder = [this] { return Path("program"); };
        // A portable run keeps its settings beside the program, an installed one in a folder of
        // its own.
        env.SettingsFolder = [this] { return FPortable ? Path("program") : Path("settings"); };
        env.MakerAppDataFolder = [this] { return Path("maker") + QLatin1Char('/'); };
        env.DefaultDatabasesFolder = [this] { return Path("docs"); };
        env.ExpandLocationPath = [](const QString& p) { return p; };
        // The prefix includes the slash, so a sibling folder whose name merely begins with
        // "program" is left alone. A path "program/vaults/old" in the tree becomes "vaults/old"; a
        // path outside the program folder stays absolute.
        env.MakeProgramRelativePath = [this](const QString& p) {
            const QString prefix = Path("program") + QLatin1Char('/');
            return p.startsWith(prefix) ? p.mid(prefix.size()) : p;
        };
        env.UserDomainName = [] { return QStringLiteral("CORP"); };
        env.ComputerDnsDomain = [] { return QStringLiteral("corp.example"); };
        // Two monitors make 0 and 1 the valid values of LastMonitor; the stored value 2 is the
        // first one out of range.
        env.MonitorCount = [] { return 2; };
        // A fixed fingerprint makes the derived DeviceUuid predictable, so a test can compare it
        // with a literal.
        env.NewFingerPrint = [] { return QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"); };
        TFLRegistry::SetDefaultFileName(Path("registry.ini"));
    }
    void TearDown() override
    {
        // The callbacks hold a pointer to this fixture and must be dropped before it is destroyed.
        ResetOptionsEnvironment();
        TFLRegistry::SetDefaultFileName(QString());
    }
    QString Path(const QString& sub) const { return FTemp.filePath(sub); }

    // Deletes the folder with its contents when the fixture goes, so no test sees files of
    // another.
    QTemporaryDir FTemp;
    bool FPortable = false;
};

using Getter = std::function<int(const TOptionValues&)>;

// One row: the text to load, the field to look at and its expected value as an int. A getter may
// pack two slots into one number, as Visible * 10 + Visible, where 10 means the first is shown and
// 1 the second.
struct EdgeCase {
    const char* file; // content of the options file
    Getter get;
    int expected;
};

} // namespace

// Every stored value that the load checks replace, clamp, truncate or ignore.
TEST_F(OptionsFileTest, StoredValuesAreCheckedAsTheyLoad)
{
    // Out-of-range values meet different fates. Some fall back to a fixed value (ExpiryMode 9
    // gives 6), some are clamped (a drop-down height of 5000 gives 1200), and some keep only their
    // low bits: StartState 258 is 256 + 2 and gives 2, GlobalHotkey 65652 is 65536 + 116 and gives
    // 116, FileLocation 300 gives 44. Slot keys count from 1, so v_3 fills TopBarLayout[2].
    const EdgeCase cases[] = {
        {"[Options]\nExpiryMode=9", [](auto& o) { return o.ExpiryMode; }, 6},
        {"[Options]\nExpiryMode=-1", [](auto& o) { return o.ExpiryMode; }, 6},
        {"[Options]\nExpiryMode=8", [](auto& o) { return o.ExpiryMode; }, 8},
        {"[Options]\nClipboardDelay=50", [](auto& o) { return o.ClipboardDelay; }, 200},
        {"[Options]\nClipboardDelay=2000", [](auto& o) { return o.ClipboardDelay; }, 2000},
        {"[Options]\nConnectTimeout=500", [](auto& o) { return o.ConnectTimeout; }, 10000},
        {"[Options]\nConnectTimeout=60000", [](auto& o) { return o.ConnectTimeout; }, 60000},
        {"[Options]\nReadTimeout=5000", [](auto& o) { return o.ReadTimeout; }, 10000},
        {"[Options]\nAutoClosePasswordSelect=4", [](auto& o) { return o.AutoClosePasswordSelect; }, 0},
        {"[Options]\nAutoClosePasswordSelect=60", [](auto& o) { return o.AutoClosePasswordSelect; }, 60},
        {"[TopBar]\nTopBarLengthTextButton=21", [](auto& o) { return o.TopBarLengthTextButton; }, 10},
        {"[TopBar]\nTopBarGroupsDropDownHeight=100", [](auto& o) { return o.TopBarGroupsDropDownHeight; }, 200},
        {"[TopBar]\nTopBarGroupsDropDownHeight=5000", [](auto& o) { return o.TopBarGroupsDropDownHeight; }, 1200},
        {"[TopBar]\nTopBarGroupsDropDownWidth=5000", [](auto& o) { return o.TopBarGroupsDropDownWidth; }, 1000},
        {"[TopBar]\nTopBarSearchDropDownHeight=10", [](auto& o) { return o.TopBarSearchDropDownHeight; }, 200},
        {"[TopBar]\nTopBarSearchWidth=900", [](auto& o) { return o.TopBarSearchWidth; }, 250},
        {"[TopBar]\nTopBarDatabaseWidth=99", [](auto& o) { return o.TopBarDatabaseWidth; }, 250},
        {"[Options]\nSSPIPackage=3", [](auto& o) { return o.SSPIPackage; }, 1},
        {"[Options]\nSignIn=6", [](auto& o) { return o.SignIn; }, 1},
        {"[Options]\nSignOnMode=-1", [](auto& o) { return o.SignOnMode; }, 1},
        {"[Options]\nLogonNameFormat=3", [](auto& o) { return o.LogonNameFormat; }, 1},
        {"[Options]\nServerIPV=3", [](auto& o) { return o.ServerIPV; }, 0},
        {"[Options]\nAutoCompletePos=4", [](auto& o) { return o.AutoCompletePos; }, 2},
        {"[Options]\nDefaultACM=0", [](auto& o) { return o.DefaultACM; }, 3},
        {"[Options]\nDefaultACM=6", [](auto& o) { return o.DefaultACM; }, 3},
        {"[Options]\nDefaultACM=5", [](auto& o) { return o.DefaultACM; }, 5},
        {"[Options]\nColorTheme=3", [](auto& o) { return o.ColorTheme; }, 0},
        {"[Options]\nColorTheme=2", [](auto& o) { return o.ColorTheme; }, 2},
        {"[Options]\nLanguage=abc", [](auto& o) { return o.Language; }, 1},
        {"[Options]\nMinibarIconSize=5", [](auto& o) { return o.MinibarIconSize; }, 2},
        {"[Options]\nToolbarIconSize=-3", [](auto& o) { return o.ToolbarIconSize; }, 0},
        {"[Options]\nStartState=258", [](auto& o) { return o.StartState; }, 2},
        {"[Options]\nGlobalHotkey=116", [](auto& o) { return o.GlobalHotkey; }, 116},
        {"[Options]\nGlobalHotkey=65652", [](auto& o) { return o.GlobalHotkey; }, 116},
        {"[Options]\nGlobalPass=-1", [](auto& o) { return o.GlobalPass; }, 65535},
        {"[Options]\nTopBarColor1=-16777211", [](auto& o) { return o.TopBarColor1; }, -16777211},
        {"[Options]\nTopBarColor2=65280", [](auto& o) { return o.TopBarColor2; }, 65280},
        {"[Position]\nLastMonitor=2", [](auto& o) { return o.LastMonitor; }, 0},
        {"[Position]\nLastMonitor=1", [](auto& o) { return o.LastMonitor; }, 1},
        {"[Position]\nLastMonitor=-1", [](auto& o) { return o.LastMonitor; }, 0},
        {"[PrintLayout]\nPrintSortColumn=9", [](auto& o) { return o.PrintSortColumn; }, 1},
        {"[PrintLayout]\nPrintSortOrder=-1", [](auto& o) { return o.PrintSortOrder; }, -1},
        {"[PrintLayout]\nPrintSortOrder=-2", [](auto& o) { return o.PrintSortOrder; }, 1},
        {"[TopBar]\nv_3=1\nv_4=1", [](auto& o) { return o.TopBarLayout[2].Visible * 10 + o.TopBarLayout[3].Visible; }, 1},
        {"[TopBar]\ni_25=99", [](auto& o) { return o.TopBarLayout[24].Id; }, 99},
        // The Database Manager button is hidden in whatever slot; the button in slot 3 stays.
        {"[TopBar]\ni_3=4\nv_3=1\ni_4=3\nv_4=1", [](auto& o) { return o.TopBarLayout[2].Visible * 10 + o.TopBarLayout[3].Visible; }, 10},
        {"[Options]\ng_GroupMode=2", [](auto& o) { return o.GroupMode; }, 2},
        {"[Options]\ng_GroupMode=2\nGroupMode=3", [](auto& o) { return o.GroupMode; }, 3},
        {"[Directories]\nFileLocation=300", [](auto& o) { return o.FileLocation; }, 44},
    };
    for (const EdgeCase& c : cases) {
        // Fresh values for each row: a key that is ignored must show the compiled-in default, not
        // what an earlier row left behind.
        TOptionValues o;
        TFLIniFile ini = FromBytes(c.file);
        LoadSettings(ini, o);
        EXPECT_EQ(c.get(o), c.expected) << c.file;
    }
}

// A missing file keeps every compiled-in default, and the save writes them in the file's forms.
TEST_F(OptionsFileTest, DefaultsAndTheirWrittenForms)
{
    TOptionValues o;
    TFLIniFile ini;
    LoadSettings(ini, o);
    EXPECT_EQ(o.GlobalHotkey, 0xC052); // Ctrl+Alt+R
    EXPECT_EQ(o.DefaultACM, 3);
    EXPECT_EQ(o.DefaultSequence, QStringLiteral("<USER><TAB><PASS><ENTER>"));
    EXPECT_EQ(o.TopBarLayout, DefaultTopBarLayout());
    EXPECT_EQ(o.Passwords, Path("docs")); // "" names no folder: the default databases folder
    EXPECT_EQ(o.Backups, Path("docs") + QStringLiteral("/Backup"));

    // Saving into the ini that was loaded empty means that each line found below was written by
    // the save itself.
    SaveSettings(ini, o);
    const QString text = QString::fromLatin1(ini.Bytes());
    // The search includes the line feeds on both sides, so only a whole line counts:
    // "DefaultACM=3" does not match "DefaultACM=30". It also requires plain line feeds in a file
    // that starts empty. 49234 is the 0xC052 from above in decimal.
    for (const char* line : {"GlobalHotkey=49234", "GlobalTopbar=49236", "GlobalUserSelected=57429",
                             "GlobalAutoSelected=57409", "TopBarColor1=-16777201", "TopBarColor2=-16777198",
                             "DefaultACM=3", "StartState=0", "AutoSave=1", "FLG1Show=0", "Creation Date=1",
                             "i_7=24", "v_6=1", "Warning_12=0", "LastUSBDisk=-1", "SeparatorPwdGenerator=-",
                             "GlobalViewFontName=Segoe UI"})
        EXPECT_TRUE(text.contains(QStringLiteral("\n%1\n").arg(QLatin1String(line)))) << line;
    // These are searched up to the equals sign, because the key must be missing whatever its
    // value. The loader still reads g_GroupMode, but GroupMode wins when both are there.
    for (const char* absent : {"g_GroupMode=", "ConnectTimeout=", "ReadTimeout="})
        EXPECT_FALSE(text.contains(QLatin1String(absent))) << absent;
    // A second load of the written file changes nothing.
    TOptionValues again;
    TFLIniFile back = FromBytes(ini.Bytes());
    LoadSettings(back, again);
    EXPECT_EQ(again.DeviceUuid, o.DeviceUuid);
    EXPECT_EQ(again.TopBarLayout, o.TopBarLayout);
    EXPECT_EQ(again.GlobalAutoSelected, o.GlobalAutoSelected);
}

// A hand-written file keeps its unknown sections, keys, comments and spacing byte for byte;
// the keys the program knows take the written form.
TEST_F(OptionsFileTest, HandWrittenFileRoundTripsByteExact)
{
    const QByteArray original = ReadFile(kData + "/roundtrip.cfg");
    TFLIniFile ini = FromBytes(original);
    TOptionValues o;
    LoadSettings(ini, o);
    EXPECT_EQ(o.ClipDel, 30);
    EXPECT_FALSE(o.AutoSave);
    EXPECT_EQ(o.MRUKeys, (QStringList{"/home/anna/keys/one.key", "/home/anna/keys/two.key"}));
    EXPECT_EQ(o.TopBarLayout[0], (TTopBarButton{6, true}));
    SaveSettings(ini, o);
    // The saved bytes are not compared with the original as a whole, because saving adds known
    // keys that the hand-written file lacks.
    const QByteArray saved = ini.Bytes();

    // Pieces that must survive unchanged, among them spaces around an equals sign, a second equals
    // sign in a value, an indented line with no equals sign and blank lines between sections.
    const QByteArray fragments[] = {
        "; Ferrolock Keep options, edited by hand\r\n\r\n[Options]\r\n; behaviour\r\nClipDel=30\r\n"
        "MyOwnKey = keep  this   spacing\r\nAutoSave=0\r\nLanguage=1\r\n",
        "\r\n\r\n[Plugins]\r\n; nothing of ours\r\nsomething = else=entirely\r\n  odd line without equals\r\n\r\n[TopBar]\r\n",
        "\r\n[MRUKeys]\r\n0=/home/anna/keys/one.key\r\n1=/home/anna/keys/two.key\r\n",
    };
    for (const QByteArray& f : fragments) EXPECT_TRUE(saved.contains(f)) << f.constData();
    // The first fragment must also open the file: nothing may be put above the leading comment or
    // between the hand-written lines.
    EXPECT_TRUE(saved.startsWith(fragments[0]));
    EXPECT_EQ(saved.count("\r\n"), saved.count("\n")); // new lines take the file's CR LF

    // Saving the saved file again is a fixed point.
    TFLIniFile again = FromBytes(saved);
    TOptionValues o2;
    LoadSettings(again, o2);
    // The first save may add keys; by the second they are all present, so a difference here would
    // mean that the file changes each time the program exits.
    SaveSettings(again, o2);
    EXPECT_EQ(again.Bytes(), saved);
}

TEST_F(OptionsFileTest, RecentKeyFilesFollowStoreMRU)
{
    TFLIniFile ini = FromBytes("[Options]\nStoreMRU=0\n[MRUKeys]\n0=/k/a.key\n");
    TOptionValues o;
    // A list filled beforehand tells "not read" apart from "read as empty": a load that touched it
    // would leave the key from the file or nothing.
    o.MRUKeys = {QStringLiteral("/in/memory.key")};
    LoadSettings(ini, o);
    EXPECT_EQ(o.MRUKeys, QStringList{"/in/memory.key"}); // not read
    SaveSettings(ini, o);
    EXPECT_FALSE(ini.SectionExists("MRUKeys")); // erased

    // Switching the option on writes the list from memory again, numbered from 0, into the section
    // that was just erased.
    o.StoreMRU = true;
    SaveSettings(ini, o);
    EXPECT_EQ(ini.ReadSection("MRUKeys"), QStringList{"0"});
    EXPECT_EQ(ini.ReadString("MRUKeys", "0", {}), QStringLiteral("/in/memory.key"));
}

TEST_F(OptionsFileTest, DeviceUuidIsMadeOnceAndKept)
{
    // The key is present but empty, which must count as having no identifier yet.
    TFLIniFile ini = FromBytes("[General]\nDeviceUuid=\n");
    TOptionValues o;
    LoadSettings(ini, o);
    // SHA-1 of the UTF-8 fingerprint text, in lower-case hexadecimal.
    EXPECT_EQ(o.DeviceUuid, QStringLiteral("e03ab52d2b53b2f8f6fe7fc86048c14e0cd0e29f"));
    SaveSettings(ini, o);
    EXPECT_EQ(ini.ReadString("General", "DeviceUuid", {}), o.DeviceUuid);
    // With another fingerprint a newly computed value would differ, so an equal one proves that
    // the stored value was used.
    OptionsEnvironment().NewFingerPrint = [] { return QStringLiteral("another"); };
    TOptionValues next;
    LoadSettings(ini, next);
    EXPECT_EQ(next.DeviceUuid, o.DeviceUuid);
}

TEST_F(OptionsFileTest, FoldersFallBackAndArePortableRelative)
{
    QDir(FTemp.path()).mkpath("program/vaults");
    QDir(FTemp.path()).mkpath("program/vaults/old");
    const QString vaults = Path("program/vaults");
    // Three outcomes in one file: Passwords names a folder that does not exist, Backups one that
    // does, and LastFile a file that is never created but is kept all the same.
    TFLIniFile ini = FromBytes(QStringLiteral("[Directories]\nPasswords=%1\nBackups=%2\nLastFile=%3\n")
                                   .arg(Path("nowhere"), vaults + "/old", vaults + "/team.fl")
                                   .toUtf8());
    TOptionValues o;
    LoadSettings(ini, o);
    EXPECT_EQ(o.Passwords, Path("docs"));
    EXPECT_EQ(o.Backups, vaults + "/old");

    // The load replaced this folder with the default one, so it is set by hand to have a path
    // below the program folder to save.
    o.Passwords = vaults;
    // The same absolute values are saved twice. The portable save writes them relative to the
    // program folder, and the later installed save writes the absolute path back.
    FPortable = true;
    SaveSettings(ini, o);
    EXPECT_EQ(ini.ReadString("Directories", "Passwords", {}), QStringLiteral("vaults"));
    EXPECT_EQ(ini.ReadString("Directories", "Backups", {}), QStringLiteral("vaults/old"));
    EXPECT_EQ(ini.ReadString("Directories", "LastFile", {}), QStringLiteral("vaults/team.fl"));
    FPortable = false;
    SaveSettings(ini, o);
    EXPECT_EQ(ini.ReadString("Directories", "Passwords", {}), vaults);
}

// Some settings live in the registry rather than the options file, but only in an installed run; a
// portable run must leave no registry file behind.
TEST_F(OptionsFileTest, RegistryValuesOutsideAPortableRun)
{
    {
        // The braces end this object before the load reads the values it wrote.
        TFLRegistry reg;
        reg.WriteInteger("Settings", "g_LastCheck", 45000);
        reg.WriteInteger("Settings", "g_UpdateMode", 2);
    }
    TFLIniFile ini;
    TOptionValues o;
    LoadSettings(ini, o);
    EXPECT_EQ(o.g_LastCheck, 45000);
    EXPECT_EQ(o.g_UpdateMode, 2);
    // No such value was written to the registry, so the compiled-in default of 1 stays.
    EXPECT_EQ(o.g_UpdateInterval, 1);

    o.Language = 3;
    o.ColorTheme = 2;
    o.g_UpdateInterval = 7;
    SaveSettings(ini, o);
    const TFLIniFile reg(Path("registry.ini"));
    EXPECT_EQ(reg.ReadInteger("", "ActiveLanguage", 0), 3);
    EXPECT_EQ(reg.ReadInteger("Settings", "ColorTheme", 0), 2);
    EXPECT_EQ(reg.ReadInteger("Settings", "g_UpdateInterval", 0), 7);
    EXPECT_EQ(reg.ReadInteger("Settings", "g_LastCheck", 0), 45000); // never written by the client

    // The file from the first half has to go, otherwise its presence at the end would say nothing
    // about the portable load and save.
    QFile::remove(Path("registry.ini"));
    FPortable = true;
    TOptionValues p;
    LoadSettings(ini, p);
    SaveSettings(ini, p);
    EXPECT_FALSE(QFile::exists(Path("registry.ini")));
}

namespace {

// Hands out whatever the test puts into its public fields; it is active unless FActive is cleared.
class FakePolicy : public IOptionsPolicy {
public:
    bool FActive = true;
    TOptionsPolicyValues FValues;
    bool Active() const override { return FActive; }
    TOptionsPolicyValues OptionsPolicy() const override { return FValues; }
};

} // namespace

TEST_F(OptionsFileTest, ActivePolicyForcesOptions)
{
    FakePolicy policy;
    // A reference, so the assignments below fill the policy object itself; the inactive policy
    // later copies the same values.
    TOptionsPolicyValues& p = policy.FValues;
    // The on/off entries have three states: 0 leaves the option alone, 1 forces it on and 2 forces
    // it off. Entries such as ClipDel or Expiration carry the value itself.
    p.UseLastFileAtStart = 2;   // forced off
    p.StoreMRU = 1;             // forced on
    p.CloseSessionChange = 2;
    p.CloseSuspend = 0;         // not forced
    p.CloseAutoMinimize = 1;
    p.CloseOnMinimize = 1;
    p.ClipCMA = 2;
    p.AutoSave = 2;
    p.BackupOnSave = 1;
    p.BackupOnOpen = 2;
    p.AutoDeleteISFile = 2;
    p.StoreServerFile = 2;
    p.CloseIdle = 0;
    p.ClipDel = 15;
    p.Expiration = 4;
    p.UpdateMode = 2;
    p.UpdateInterval = 30;
    p.DefaultAuthMode = 3;
    p.InternetProtocol = 2;
    p.NumberOfBackups = 0; // not forced

    TOptionValues o;
    // Both start as false to separate the outcomes: StoreMRU is forced on and must change,
    // SuspendMinimize is not forced and must stay.
    o.StoreMRU = false;
    o.SuspendMinimize = false;
    ApplyOptionsPolicy(policy, o);
    EXPECT_FALSE(o.UseLastFileAtStart);
    EXPECT_TRUE(o.StoreMRU);
    EXPECT_FALSE(o.SessionChangeMinimize);
    EXPECT_FALSE(o.SuspendMinimize);
    EXPECT_TRUE(o.AutoMinimizeLock);
    EXPECT_TRUE(o.AutoLockOnMinimize);
    EXPECT_FALSE(o.ActivateCMA);
    EXPECT_FALSE(o.AutoSave);
    EXPECT_TRUE(o.BackuponSave);
    EXPECT_FALSE(o.BackuponOpen);
    EXPECT_FALSE(o.AutoDeleteISFile);
    EXPECT_FALSE(o.StoreServerFile);
    EXPECT_EQ(o.IdleMinimizeT, 0);
    EXPECT_EQ(o.ClipDel, 15);
    EXPECT_EQ(o.ExpiryMode, 4);
    EXPECT_EQ(o.g_UpdateMode, 2);
    EXPECT_EQ(o.g_UpdateInterval, 30);
    // The names differ between the two sides: DefaultAuthMode ends up in SignIn, InternetProtocol
    // in ServerIPV.
    EXPECT_EQ(o.SignIn, 3);
    EXPECT_EQ(o.ServerIPV, 2);
    // A policy value of 0 does not mean zero backups; the default of 7 remains.
    EXPECT_EQ(o.NumberOfBackups, 7);

    // Unforced values and an inactive policy leave everything as it was.
    TOptionValues untouched;
    FakePolicy inactive;
    inactive.FActive = false;
    // The values are the ones that took effect above, so only Active() can account for nothing
    // changing here.
    inactive.FValues = p;
    ApplyOptionsPolicy(inactive, untouched);
    EXPECT_TRUE(untouched.AutoSave);
    EXPECT_EQ(untouched.ClipDel, 60);
    EXPECT_EQ(untouched.SignIn, 1);
}

// Deployment defaults change the variables before the options file is read, so the user's file
// wins wherever it has the key.
TEST_F(OptionsFileTest, DeploymentDefaultsLoseToTheUsersFile)
{
    QDir(FTemp.path()).mkpath("srv-vaults");
    // The deployment file is looked up in the program folder and has to be there before
    // LoadDefaultSettings runs.
    ASSERT_TRUE(QFile::copy(kData + "/DefSettings.ini", Path("program/DefSettings.ini")));
    TOptionValues o;
    LoadDefaultSettings(o);
    EXPECT_EQ(o.ServerAddress, QStringLiteral("vault.corp.example"));
    EXPECT_EQ(o.LastFile, QStringLiteral("fl-server://vault.corp.example:25019/data/db/Team.fl"));
    EXPECT_EQ(o.SignIn, 1);
    EXPECT_EQ(o.SignOnMode, 1);
    EXPECT_EQ(o.StartState, 0);      // 4 is outside 0..3: ignored
    EXPECT_EQ(o.DblClckAction1, 1);  // 8 is outside 0..7: ignored
    EXPECT_EQ(o.DefaultACM, 3);
    EXPECT_EQ(o.ClipDel, 20);
    EXPECT_EQ(o.Language, 2);        // the key is "Lang" there
    EXPECT_EQ(o.GlobalHotkey, 49235);
    EXPECT_FALSE(o.AddonFill);
    EXPECT_EQ(o.TopBarMode, 1);
    EXPECT_EQ(o.Passwords, QStringLiteral("/srv/vaults"));
    EXPECT_EQ(o.DefDomain, QStringLiteral("CORP"));             // absent: the user's domain
    EXPECT_EQ(o.DefUpnSuffix, QStringLiteral("corp.example"));  // absent: the computer's DNS domain

    // A fresh profile: no options file, the deployment values stand.
    TOptionValues fresh = o;
    TFLIniFile none(Path("settings/frlkeep.cfg"));
    LoadSettings(none, fresh);
    EXPECT_EQ(fresh.LastFile, o.LastFile);
    EXPECT_TRUE(fresh.UseLastFileAtStart);
    EXPECT_EQ(fresh.ClipDel, 20);
    EXPECT_EQ(fresh.GlobalHotkey, 49235);

    // The user's own file overrides what it holds.
    TOptionValues user = o;
    // Holds just two keys. Those two replace the deployment values, and ServerAddress, which it
    // lacks, keeps the one from the deployment file.
    TFLIniFile mine = FromBytes("[Directories]\nLastFile=/home/anna/mine.fl\n[Options]\nClipDel=90\n");
    LoadSettings(mine, user);
    EXPECT_EQ(user.LastFile, QStringLiteral("/home/anna/mine.fl"));
    EXPECT_EQ(user.ClipDel, 90);
    EXPECT_EQ(user.ServerAddress, QStringLiteral("vault.corp.example"));
}

// Without a deployment file only the two domain fields are filled, from the environment; the other
// compared fields keep their compiled-in values.
TEST_F(OptionsFileTest, NoDeploymentFileChangesNothing)
{
    TOptionValues o;
    LoadDefaultSettings(o);
    TOptionValues expected;
    expected.DefDomain = QStringLiteral("CORP");
    expected.DefUpnSuffix = QStringLiteral("corp.example");
    EXPECT_EQ(o.ServerAddress, expected.ServerAddress);
    EXPECT_EQ(o.LastFile, expected.LastFile);
    EXPECT_EQ(o.ClipDel, expected.ClipDel);
    EXPECT_EQ(o.GlobalHotkey, expected.GlobalHotkey);
    EXPECT_EQ(o.DefDomain, expected.DefDomain);
}

// Versions 18 and 16 installed: 18 has only a settings container, 16 both files.
TEST_F(OptionsFileTest, FirstRunImportsTheOlderVersionOnce)
{
    CopyTree(kData + "/older", Path("maker"));
    TOptionValues o;
    // Each kind of file is taken from the newest version that has it: the container from 18, the
    // options from 16, which is where the ClipDel of 45 comes from.
    MigrateSettings(o);
    EXPECT_EQ(ReadFile(Path("settings/frlkeep.appdata")), QByteArray("settings container of version 18\n"));
    EXPECT_EQ(QFile::permissions(Path("settings/frlkeep.appdata")) & 0077, 0);
    EXPECT_EQ(o.ClipDel, 45);
    EXPECT_EQ(o.ServerAddress, QStringLiteral("vault16.corp.example"));
    // The older layout's slot 7 names the Database Manager button, which is never shown.
    EXPECT_EQ(o.TopBarLayout[6], (TTopBarButton{3, false}));
    EXPECT_FALSE(QFile::exists(Path("settings/frlkeep.cfg"))); // written only at exit
    // The import clears its marker at once, although the options file is written only later, so
    // the marker alone has to prevent a second import.
    EXPECT_EQ(TFLIniFile(Path("registry.ini")).ReadString("", "FirstRun", {}), QStringLiteral("0"));

    // The start goes on: the missing options file keeps the imported values, the top bar too
    // (its Database Manager button hidden, wherever it stands).
    TFLIniFile cfg(Path("settings/frlkeep.cfg"));
    // Loading goes into the same object that took the import, as at a real start, so a reset to
    // defaults would show up here.
    LoadSettings(cfg, o);
    EXPECT_EQ(o.ClipDel, 45);
    EXPECT_EQ(o.TopBarLayout[6], (TTopBarButton{3, false}));

    // Second start: the marker is cleared, nothing is imported again.
    QFile::remove(Path("settings/frlkeep.appdata"));
    TOptionValues second;
    MigrateSettings(second);
    // 60 is the compiled-in default; 45 would mean that the older options were read again.
    EXPECT_EQ(second.ClipDel, 60);
    EXPECT_FALSE(QFile::exists(Path("settings/frlkeep.appdata")));

    // Nor when this version's options file exists, even with the marker set again.
    {
        TFLRegistry reg;
        reg.WriteString("", "FirstRun", "1");
    }
    // Puts this version's options file on disk. With the marker back at 1, its existence is the
    // only thing left to stop the import.
    cfg.UpdateFile();
    MigrateSettings(second);
    EXPECT_EQ(second.ClipDel, 60);
}

TEST_F(OptionsFileTest, ImportNeverOverwritesAndNeverRunsPortable)
{
    CopyTree(kData + "/older", Path("maker"));
    QFile mine(Path("settings/frlkeep.appdata"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("this version's own container");
    // Closing flushes the text to disk before the import looks at the file.
    mine.close();
    TOptionValues o;
    MigrateSettings(o);
    EXPECT_EQ(ReadFile(Path("settings/frlkeep.appdata")), QByteArray("this version's own container"));
    // The two files are guarded separately: an existing container is kept, while the older options
    // are still imported.
    EXPECT_EQ(o.ClipDel, 45);

    QTemporaryDir other;
    // A new registry file has no cleared marker, so the portable run alone must keep the import
    // from happening.
    TFLRegistry::SetDefaultFileName(other.filePath("registry.ini"));
    FPortable = true;
    TOptionValues portable;
    MigrateSettings(portable);
    EXPECT_EQ(portable.ClipDel, 60);
    // Not even the marker may be written in a portable run.
    EXPECT_FALSE(QFile::exists(other.filePath("registry.ini")));
}

// The loader hook the data module calls goes to the same code.
TEST_F(OptionsFileTest, LoaderHookIsRegistered)
{
    // Registration has to come first; the assertion below stops the test before a null loader is
    // used.
    RegisterOptionsLoader();
    ASSERT_NE(OptionsLoader(), nullptr);
    // The loader's methods take only the ini and work on the global Options(), so the test starts
    // from defaults and puts them back at the end for whatever runs later in the process.
    Options() = TOptionValues{};
    TFLIniFile ini = FromBytes("[Options]\nClipDel=12\n");
    OptionsLoader()->LoadSettings(ini);
    EXPECT_EQ(Options().ClipDel, 12);
    // A changed value shows that the save takes the current global state and does not just leave
    // the loaded 12 in place.
    Options().ClipDel = 13;
    OptionsLoader()->SaveSettings(ini);
    EXPECT_EQ(ini.ReadInteger("Options", "ClipDel", 0), 13);
    Options() = TOptionValues{};
}

// The model keeps its own copy of the two options it reads; loading and the policy set it.
TEST_F(OptionsFileTest, ModelSeesTheLoadedExpiryAndAutoCompleteMethod)
{
    // Both numbers are valid and differ from the fallbacks 6 and 3, so they can only have come
    // from the file.
    TFLIniFile ini = FromBytes("[Options]\nExpiryMode=4\nDefaultACM=2\n");
    TOptionValues o;
    LoadSettings(ini, o);
    EXPECT_EQ(ModelOptions().ExpiryMode, 4);
    EXPECT_EQ(ModelOptions().DefaultACM, 2);
    FakePolicy policy;
    policy.FValues.Expiration = 7;
    // The policy is applied after loading and must update the model's copy as well as the options,
    // or the model would go on using 4.
    ApplyOptionsPolicy(policy, o);
    EXPECT_EQ(ModelOptions().ExpiryMode, 7);
    // The model's copy is global and the fixture does not reset it, so it is restored here.
    ModelOptions() = TModelOptions{};
}
