// The installation on a removable drive with two temporary folders standing for drives, the
// program folder, the data folder and the databases folder of a private user.
#include "StorageTestEnv.h"

#include "services/flIniFile.h"
#include "services/flSettingsContainer.h"
#include "shell/flInstallUSB.h"
#include "../fakes/FakeDatabaseTab.h"
#include "../tools/ModalHelper.h"
#include "services/flModalDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <sys/stat.h>

namespace {

// Parent folders are created first, so a test can write deep into a drive that is still empty, and
// Truncate lets a second write replace the first. A failed ASSERT_TRUE leaves just this helper;
// the calling test runs on. The file is closed when f goes out of scope, so the bytes are on disk
// before a later Stamp opens it.
void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// A file that can't be opened yields "<missing>" and not an empty array, so a comparison with
// QByteArray() passes for a file that exists and is empty, but fails for an absent one. The
// usb.ini checks depend on this.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Sets the modification (and access) time to a second of a fixed day.
void Stamp(const QString& path, int secondOfDay)
{
    // The seconds count from 10:00:00 and may be negative: 201 gives 10:03:21, -10 gives 09:59:50.
    const QDateTime t(QDate(2026, 5, 4), QTime(10, 0).addSecs(secondOfDay));
    QFile f(path);
    // ReadWrite doesn't truncate, so the content written before stays. The file has to be open for
    // setFileTime to work.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
    // The access time lies exactly one hour before the modification time. The installation test
    // looks for this distance of 3600 seconds in the copies.
    ASSERT_TRUE(f.setFileTime(t.addSecs(-3600), QFileDevice::FileAccessTime));
}

// Column 0 holds a path, which is cut down to the file name. The names come in the order of the
// list, so comparisons with the result check the order too.
QStringList Ticked(const QTreeWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->checkState(0) == Qt::Checked) out << QFileInfo(list->topLevelItem(i)->text(0)).fileName();
    return out;
}

} // namespace

class InstallUSBTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        SavedCwd = QDir::currentPath();
        // The system hooks, the data folder and the working directory outlive a test, so they are
        // saved here before the lines below replace them. TearDown puts them back.
        SavedSystem = InstallSystem();
        SavedDataFolder = DataFolder();
        Program = Home.filePath("prog");
        Data = Home.filePath("data");
        Databases = Home.filePath("dbs");
        DriveA = Home.filePath("driveA");
        DriveB = Home.filePath("driveB");
        for (const QString& d : {Program, Data, Databases, DriveA, DriveB}) QDir().mkpath(d);
        SetProgramFileName(Program + "/FerrolockKeep");
        SetDataFolder(Data);
        Options().Passwords = Databases;
        Options().LastUSBDisk = 0;
        // Both lambdas capture the fixture. They must not stay installed after the test, or a
        // later call would reach a destroyed object; TearDown therefore restores the saved system.
        InstallSystem().Drives = [this] {
            return QList<TInstallDrive>{{DriveA, QStringLiteral("STICK"), QStringLiteral("Removable Disk")},
                                        {DriveB, QStringLiteral("BACKUP"), QStringLiteral("Local Disk")}};
        };
        InstallSystem().FreeSpace = [this](const QString& root, int64_t& bytes, QString& error) {
            // Inaccessible starts empty, so both drives answer until a test names one of their
            // roots. The members are read at the time of the call, so a test may change
            // Inaccessible or FreeBytes after the form has been created.
            if (root == Inaccessible) {
                error = QStringLiteral("Input/output error");
                return false;
            }
            bytes = FreeBytes;
            return true;
        };
        // Two program files (the keyboard program is missing), options and settings.
        Write(Program + "/FerrolockKeep", "client-elf");
        Write(Program + "/flFileTools", "tools-elf");
        Write(Data + "/frlkeep.cfg", "[Options]\nLanguage=1\n");
        Write(Data + "/frlkeep.appdata", "encrypted-settings");
        // Program and data files share second 0, which gives the tests a fixed point: a copy on
        // the drive counts as older or equal by the second it is stamped with.
        for (const char* f : {"FerrolockKeep", "flFileTools"}) Stamp(Program + "/" + f, 0);
        Stamp(Data + "/frlkeep.cfg", 0);
        Stamp(Data + "/frlkeep.appdata", 0);
    }
    void TearDown() override
    {
        InstallSystem() = SavedSystem;
        SetProgramFileName(QString());
        SetDataFolder(SavedDataFolder);
        QDir::setCurrent(SavedCwd);
        StorageTest::TearDown();
    }
    // Without an argument the path is on DriveA. It ends in a slash, so callers append file names
    // directly and RelTarget can cut it off by its length.
    QString Target(const QString& drive = QString()) const { return (drive.isEmpty() ? DriveA : drive) + "/Norvane/FerrolockKeep/"; }
    // Pages by index: 0 destination, 1 progress, 2 finish.
    static int Page(TfrmCreateInstall& f) { return f.PageControl->currentIndex(); }
    // The prefix is removed by length and not compared, so the result makes sense just for targets
    // below Target() on DriveA, not for a file in the root of the drive.
    QString RelTarget(const TfrmCreateInstall& f, int i) const { return f.FTargetList[i].mid(Target().size()); }

    QString SavedCwd, SavedDataFolder, Program, Data, Databases, DriveA, DriveB, Inaccessible;
    TInstallSystem SavedSystem;
    // One TiB, so the space check passes unless a test lowers the figure.
    int64_t FreeBytes = int64_t(1) << 40;
};

// Covers both stages of the choice: which databases the form ticks by itself, and which files
// BuildCopyList then takes. The stamps decide: a.frld has 100 against 50 on the drive and is
// newer, the tools have 0 against -10 and are newer, and c.frle has no copy there at all.
TEST_F(InstallUSBTest, CopyListTakesWhatIsNewerOrMissingOnce)
{
    // On the drive: a.frld older, b.frld of equal time (odd second: the same 2-second step),
    // the client equal, the tools older.
    Write(Databases + "/a.frld", "A-new");
    Write(Databases + "/a.frle", "A-twin");
    Write(Databases + "/b.frld", "B");
    Write(Databases + "/c.frle", "C");
    Write(Databases + "/notes.txt", "not a database");
    Stamp(Databases + "/a.frld", 100);
    Stamp(Databases + "/a.frle", 100);
    // 201 against 200 is a later second, but both fall into the step from 200 to 201, so the file
    // counts as unchanged. FAT drives store modification times in steps of two seconds, and
    // without this tolerance an odd second would be copied again on each run.
    Stamp(Databases + "/b.frld", 201);
    Stamp(Databases + "/c.frle", 100);
    Write(Target() + "Passwords/a.frld", "A-old");
    Stamp(Target() + "Passwords/a.frld", 50);
    Write(Target() + "Passwords/b.frld", "B");
    Stamp(Target() + "Passwords/b.frld", 200);
    Write(Target() + "FerrolockKeep", "client-elf");
    Stamp(Target() + "FerrolockKeep", 1);
    Write(Target() + "flFileTools", "tools-old");
    Stamp(Target() + "flFileTools", -10);

    TfrmCreateInstall f;
    ASSERT_EQ(f.cbDisk->count(), 2);
    EXPECT_EQ(f.cbDisk->itemText(0), QStringLiteral("STICK - Removable Disk"));
    EXPECT_EQ(f.cbDisk->currentIndex(), 0) << "the last drive used";
    EXPECT_EQ(f.FTargetDir, Target());
    EXPECT_FALSE(f.chkInfFile->isChecked());
    EXPECT_FALSE(f.chkIniFile->isChecked());
    EXPECT_EQ(Ticked(f.lvPswFiles), QStringList({"a.frld", "a.frle", "c.frle"})) << "newer or missing, no .txt";
    // The four rows are a.frld, a.frle, b.frld and c.frle. The unchanged b.frld is listed without
    // a tick, while notes.txt gets no row.
    EXPECT_EQ(f.lvPswFiles->topLevelItemCount(), 4);

    f.Checkall1Click(); // b.frld ticked by hand is still not copied
    // The times are compared again while the list is built, so a tick alone doesn't bring an
    // unchanged file into it.
    f.BuildCopyList();
    QStringList relative;
    for (int i = 0; i < f.FTargetList.size(); ++i) relative << RelTarget(f, i);
    // The order is programs, settings, databases. FerrolockKeep is absent because its copy is
    // current, flVirtKbd because the source doesn't exist, and frlkeep.cfg because its box is
    // clear.
    EXPECT_EQ(relative, QStringList({"flFileTools", "frlkeep.appdata", "Passwords/a.frld", "Passwords/a.frle",
                                     "Passwords/c.frle"}));
    // The .frle twin of a.frld came once although a.frle is ticked too.
    EXPECT_EQ(f.FSourceList.count(Databases + "/a.frle"), 1);

    // Two sources for one target: the first wins.
    const int before = f.FTargetList.size();
    // The target x.frle is new, yet c.frle and a.frld are refused since both are already in
    // FSourceList. A source is thus taken once, whatever its target.
    f.AddFileIfNewer(Databases + "/c.frle", Target() + "Passwords/x.frle");
    f.AddFileIfNewer(Databases + "/a.frld", Target() + "Passwords/x.frle");
    f.AddFileIfNewer(Program + "/flVirtKbd", Target() + "flVirtKbd");
    EXPECT_EQ(f.FTargetList.size(), before) << "sources already listed and missing ones add nothing";
    // The program file was left out above as unchanged, so it is not yet a source, and its new
    // target y doesn't exist. It is added; the options file that follows finds y taken and is
    // dropped, which makes the list grow by one and not two.
    f.AddFileIfNewer(Program + "/FerrolockKeep", Target() + "Passwords/y");
    f.AddFileIfNewer(Data + "/frlkeep.cfg", Target() + "Passwords/y");
    ASSERT_EQ(f.FTargetList.size(), before + 1);
    EXPECT_EQ(f.FSourceList.last(), Program + "/FerrolockKeep");
}

TEST_F(InstallUSBTest, ModulesLoadedOnFirstUseGoWithThePrograms)
{
    // The two modules have no copy on the drive, so they need no stamp to be chosen. The checks
    // below ask whether they are contained and leave their place in the list open.
    Write(Program + "/flWebParts.so", "web-module");
    Write(Program + "/flDocumentViewers.so", "viewers-module");
    TfrmCreateInstall f;
    f.BuildCopyList();
    QStringList relative;
    for (int i = 0; i < f.FTargetList.size(); ++i) relative << RelTarget(f, i);
    EXPECT_TRUE(relative.contains("flWebParts.so")) << relative.join(',').toStdString();
    EXPECT_TRUE(relative.contains("flDocumentViewers.so")) << relative.join(',').toStdString();
}

TEST_F(InstallUSBTest, RequiredSpaceCountsWholeBlocksAndRefusesWithTheFigures)
{
    struct TCase {
        int64_t Size;
        // The size is divided by 16384, rounded down, and one block is added. An exact multiple
        // therefore pays for an extra block: 16384 / 16384 + 1 = 2 blocks, or 32768 bytes, and an
        // empty file still counts 16384.
        int64_t Counted;
    } cases[] = {{0, 16384}, {1, 16384}, {16383, 16384}, {16384, 32768}, {16385, 32768}};
    for (const TCase& c : cases) EXPECT_EQ(InstallBlockSize(c.Size), c.Counted) << c.Size;

    Write(Databases + "/big.frle", QByteArray(16384, 'x'));
    // The drive's older copy is smaller: its blocks are subtracted.
    Write(Target() + "Passwords/big.frle", QByteArray(100, 'y'));
    Stamp(Target() + "Passwords/big.frle", -100);
    // With the programs and the settings gone, big.frle is the one file left to copy, so the
    // required space can be worked out from it alone.
    QDir(Program).removeRecursively();
    QFile::remove(Data + "/frlkeep.appdata");
    TfrmCreateInstall f;
    f.BuildCopyList();
    // The new file of 16384 bytes counts 32768, and the old copy of 100 bytes counts 16384, which
    // replacing it gives back.
    EXPECT_EQ(f.FSpaceRequired, 32768 - 16384);

    QFile::remove(Target() + "Passwords/big.frle");
    // 10245 bytes are shown as 10 Kbytes, the rest of 5 bytes being dropped. With the old copy
    // removed, nothing is subtracted any more and the need is the full 32768 bytes, or 32 Kbytes.
    FreeBytes = 10 * 1024 + 5;
    // Next builds the list and the figure anew: FSpaceRequired changes from 16384 to 32768
    // although the form is the same. The refusal comes before the first write, so not even usb.ini
    // appears on the drive.
    f.btNextClick();
    EXPECT_EQ(f.FSpaceRequired, 32768);
    EXPECT_EQ(Told, QStringList{QStringLiteral("Not enough space on disk %1 Required: 32 KbytesAvailable: 10 Kbytes").arg(DriveA)});
    EXPECT_EQ(Page(f), 0);
    EXPECT_FALSE(QFileInfo::exists(Target() + "usb.ini")) << "nothing copied";
    EXPECT_FALSE(QFileInfo::exists(Target() + "Passwords/big.frle"));
}

TEST_F(InstallUSBTest, InstallationWritesFilesTimesOptionsAndAutorun)
{
    Write(Databases + "/family.frle", "family-db");
    Stamp(Databases + "/family.frle", 300);
    Write(Target() + "usb.ini", "stale content");
    Write(DriveA + "/autorun.inf", "[other]\nkeep=1\n[autorun]\nlabel=Stick\n");
    Options().LastUSBDisk = 5; // out of range: the last drive
    TfrmCreateInstall f;
    ASSERT_EQ(f.cbDisk->currentIndex(), 1);
    f.cbDisk->setCurrentIndex(0);
    // Changing the index in code doesn't emit activated, which Qt sends for a user's choice. It is
    // emitted by hand so that the form reacts to the new drive.
    emit f.cbDisk->activated(0);
    f.chkInfFile->setChecked(true);
    // The whole copy runs inside this call, so the finish page is already reached when it returns.
    // If it isn't, the collected messages are printed with the failure.
    f.btNextClick();
    ASSERT_EQ(Page(f), 2) << Told.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(f.btNext->text(), QStringLiteral("Finish"));
    EXPECT_FALSE(f.btCancel->isEnabled());
    EXPECT_TRUE(f.btBack->isEnabled());
    EXPECT_EQ(Options().LastUSBDisk, 0);

    // Times first: reading a copy may touch its access time.
    for (const char* f : {"FerrolockKeep", "Passwords/family.frle"}) {
        struct stat src {}, dst {};
        const QString source = QString::fromLatin1(f).startsWith("Passwords") ? Databases + "/family.frle" : Program + "/" + f;
        ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &src), 0);
        ASSERT_EQ(::stat(QFile::encodeName(Target() + f).constData(), &dst), 0);
        EXPECT_EQ(src.st_mtim.tv_sec, dst.st_mtim.tv_sec) << f;
        EXPECT_EQ(src.st_atim.tv_sec, dst.st_atim.tv_sec) << f;
        // Equality with the source alone would also hold if copying had changed both times. The
        // distance set by Stamp shows that reading the source for the copy left its access time as
        // it was.
        EXPECT_EQ(dst.st_mtim.tv_sec - dst.st_atim.tv_sec, 3600) << f << ": the stamped access time, untouched by the copy";
    }
    // The stale text is gone but the file is still there, because Read would return "<missing>"
    // otherwise.
    EXPECT_EQ(Read(Target() + "usb.ini"), QByteArray());
    EXPECT_EQ(Read(Target() + "FerrolockKeep"), QByteArray("client-elf"));
    EXPECT_EQ(Read(Target() + "frlkeep.appdata"), QByteArray("encrypted-settings"));
    EXPECT_EQ(Read(Target() + "Passwords/family.frle"), QByteArray("family-db"));
    // The two permissions are compared with each other, as Write sets no execute bit and neither
    // file has to be executable here.
    EXPECT_TRUE(QFileInfo(Target() + "FerrolockKeep").isExecutable() == QFileInfo(Program + "/FerrolockKeep").isExecutable());
    // The options file was not copied (box clear) but gets the four portable values, no LastFile
    // without a view.
    TFLIniFile ini(Target() + "frlkeep.cfg");
    EXPECT_EQ(ini.ReadSections(), QStringList({"Options", "Directories"}));
    EXPECT_EQ(ini.ReadInteger("Options", "Language", 0), LangDispatcher().ActiveLanguage());
    EXPECT_EQ(ini.ReadSection("Directories"), QStringList({"Passwords", "Backups"}));
    EXPECT_EQ(ini.ReadString("Directories", "Passwords", ""), QStringLiteral("Passwords/"));
    EXPECT_EQ(ini.ReadString("Directories", "Backups", ""), QStringLiteral("Backup/"));

    TFLIniFile autorun(DriveA + "/autorun.inf");
    // The section and the label that were in autorun.inf before must survive: entries are added to
    // the file, and it is not written from scratch.
    EXPECT_EQ(autorun.ReadString("other", "keep", ""), QStringLiteral("1"));
    EXPECT_EQ(autorun.ReadString("autorun", "label", ""), QStringLiteral("Stick"));
    const QString open = QStringLiteral("\"./Norvane/FerrolockKeep/FerrolockKeep\"");
    EXPECT_EQ(autorun.ReadString("autorun", "open", ""), open);
    EXPECT_EQ(autorun.ReadString("autorun", "icon", ""), open);
    EXPECT_EQ(autorun.ReadString("autorun", "shell\\start\\command", ""), open);
    EXPECT_EQ(autorun.ReadString("autorun", "action", ""), QStringLiteral("Ferrolock Keep 19"));
    EXPECT_EQ(autorun.ReadString("autorun", "shell\\start", ""), QStringLiteral("Ferrolock Keep 19"));

    const QString ok = fl::SysErrorMessage(0);
    // The log has one line per copied file in copy order, with autorun.inf last. The writes to
    // usb.ini and to the portable options leave no line, so changing either to log would break
    // this comparison.
    EXPECT_EQ(f.memLog->toPlainText().split(u'\n'),
              QStringList({"Copying: " + Target() + "FerrolockKeep - " + ok, "Copying: " + Target() + "flFileTools - " + ok,
                           "Copying: " + Target() + "frlkeep.appdata - " + ok,
                           "Copying: " + Target() + "Passwords/family.frle - " + ok,
                           "Copying: " + DriveA + "/autorun.inf - " + ok}));
    // No temporary names left behind.
    EXPECT_EQ(QDir(Target()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"FerrolockKeep", "flFileTools", "frlkeep.appdata", "frlkeep.cfg", "usb.ini"}));

    // A second run copies nothing more and empties usb.ini again; the options file is copied now
    // and a view of an existing file names it.
    Write(Target() + "usb.ini", "again");
    // Without a copy on the drive the options file counts as missing, so ticking its box is enough
    // to have it copied.
    QFile::remove(Target() + "frlkeep.cfg");
    f.btBackClick();
    EXPECT_EQ(Page(f), 0);
    FakeDatabaseTab view(QStringLiteral("family.frle"));
    view.Cur.LocalFileName = Databases + "/family.frle";
    SetActiveView(&view);
    // Declared after view, the guard runs before view is destroyed, also when an ASSERT leaves the
    // test early. The global active view therefore never points to a dead object.
    auto noView = qScopeGuard([] { SetActiveView(nullptr); });
    f.chkInfFile->setChecked(false);
    f.chkIniFile->setChecked(true);
    f.btNextClick();
    ASSERT_EQ(Page(f), 2);
    EXPECT_EQ(Read(Target() + "usb.ini"), QByteArray());
    // The programs, the settings and the database got their source times in the first run, so they
    // count as unchanged now and the options file is the sole entry.
    EXPECT_EQ(f.FTargetList, QStringList{Target() + "frlkeep.cfg"});
    TFLIniFile copied(Target() + "frlkeep.cfg");
    // The view's file lies in the databases folder, and LastFile names its copy relative to the
    // program on the drive, so it holds whatever path the drive is mounted at.
    EXPECT_EQ(copied.ReadString("Directories", "LastFile", ""), QStringLiteral("Passwords/family.frle"));

    // A view whose name is no local file writes no LastFile.
    view.Cur.LocalFileName = QStringLiteral("Dropbox://family.frle");
    QFile::remove(Target() + "frlkeep.cfg");
    f.btBackClick();
    f.chkIniFile->setChecked(false);
    f.btNextClick();
    ASSERT_EQ(Page(f), 2);
    EXPECT_FALSE(TFLIniFile(Target() + "frlkeep.cfg").ValueExists("Directories", "LastFile"));
}

TEST_F(InstallUSBTest, CancelMidFileKeepsTheOlderCopyWhole)
{
    // At 24 MiB the file is large enough for progress to be reported while it is still partly
    // written, which the test needs to cancel in the middle.
    const QByteArray big(24 * 1024 * 1024, 'n');
    Write(Databases + "/huge.frle", big);
    Stamp(Databases + "/huge.frle", 500);
    Write(Target() + "Passwords/huge.frle", "older copy");
    Stamp(Target() + "Passwords/huge.frle", 0);
    TfrmCreateInstall f;
    f.show();
    bool pressed = false;
    // The handler runs inside btNextClick, between two parts of the copy. A value between zero and
    // the maximum together with the file name in the tooltip means that huge.frle is under way,
    // and the flag keeps later progress from pressing Cancel again.
    QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int value) {
        // Part of the big file is written: the user presses Cancel.
        if (!pressed && value > 0 && value < f.ProgressBar1->maximum() && f.lblTarget->toolTip().endsWith("huge.frle")) {
            pressed = true;
            f.btCancel->click();
        }
    });
    f.btNextClick();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(Told.value(0), QStringLiteral("Operation aborted"));
    EXPECT_EQ(Page(f), 0) << "the first page again";
    EXPECT_TRUE(f.isVisible()) << "Cancel during the copy does not close the form";
    EXPECT_EQ(Read(Target() + "Passwords/huge.frle"), QByteArray("older copy"));
    // The folder holds nothing but the old file, hidden ones included, so the part already written
    // has been removed and never took the place of the older copy.
    EXPECT_EQ(QDir(Target() + "Passwords").entryList(QDir::Files | QDir::Hidden), QStringList{"huge.frle"});
    EXPECT_FALSE(f.FInProgres);
    EXPECT_TRUE(f.btCancel->isEnabled());

    // Afterwards Cancel asks before it closes.
    Answers = {mrNo};
    f.btCancelClick();
    EXPECT_EQ(Told.value(1), QStringLiteral("Are you sure you want to exit?"));
    EXPECT_TRUE(f.isVisible());
    Answers = {mrYes};
    f.btCancelClick();
    EXPECT_FALSE(f.isVisible());
}

TEST_F(InstallUSBTest, AnInaccessibleDriveIsSilentAtFirstThenSaysSo)
{
    Write(Databases + "/a.frld", "A");
    // Set before the form is created, so that filling the list in the constructor already meets
    // the failing drive. That attempt stays silent; the message comes with Next.
    Inaccessible = DriveA;
    Options().LastUSBDisk = 0;
    TfrmCreateInstall f;
    EXPECT_TRUE(Told.isEmpty());
    EXPECT_EQ(f.lvPswFiles->topLevelItemCount(), 0);
    f.btNextClick();
    EXPECT_EQ(Told, QStringList{QStringLiteral("Cannot access disk %1Error: Input/output error").arg(DriveA)});
    EXPECT_EQ(Page(f), 0);
    f.cbDisk->setCurrentIndex(1);
    emit f.cbDisk->activated(1);
    // Choosing the other drive fills the list again, so one failed drive doesn't leave the form
    // without databases.
    EXPECT_EQ(f.lvPswFiles->topLevelItemCount(), 1);
}

TEST_F(InstallUSBTest, MountTableGivesWritableBlockDeviceFilesystems)
{
    // The lines have the layout of Linux mountinfo. proc and tmpfs have no device behind them,
    // DVD, /mnt/ro and /snap/core are mounted read-only, and udf is left out even though it is
    // writable. /mnt/ro shows that the mount's own options count, since the file system itself
    // says rw after the dash.
    const QByteArray table =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "25 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "30 25 0:25 / /run rw - tmpfs tmpfs rw\n"
        "41 25 8:17 / /media/ann/MY\\040STICK rw,nosuid shared:5 - vfat /dev/sdb1 rw,fmask=0022\n"
        "42 25 11:0 / /media/ann/DVD ro - iso9660 /dev/sr0 ro\n"
        "43 25 8:33 / /mnt/ro ro,relatime - ext4 /dev/sdc1 rw\n"
        "44 25 7:0 / /snap/core ro,nodev - squashfs /dev/loop0 ro\n"
        "46 25 259:2 / /home rw - btrfs /dev/nvme0n1p2 rw\n"
        "45 25 8:49 / /mnt/udf rw - udf /dev/sdd1 rw\n"
        "garbage line\n";
    const QList<TInstallDrive> drives = ParseMountInfo(table);
    QStringList roots;
    for (const TInstallDrive& d : drives) roots << d.Root;
    // The escape \040 is turned into a blank. The stick's line also carries the optional field
    // shared:5, so the type and the device have to be found from the dash and not by a fixed
    // column.
    EXPECT_EQ(roots, QStringList({"/", "/media/ann/MY STICK", "/home"}));
    for (const TInstallDrive& d : drives) EXPECT_FALSE(d.Label.isEmpty()) << d.Root.toStdString();
}

TEST_F(InstallUSBTest, TheCommandOpensTheFormOnlyWithADrive)
{
    bool shown = false;
    // The action is registered first, since ShowInstallUSB doesn't return until the form is
    // closed.
    WhenModalOf<TfrmCreateInstall>([&](TfrmCreateInstall* f) {
        shown = true;
        EXPECT_GE(ModalDialogCount(), 1);
        Answers = {mrYes};
        f->btCancel->click();
    });
    ShowInstallUSB();
    EXPECT_TRUE(shown);
    EXPECT_EQ(Told, QStringList{QStringLiteral("Are you sure you want to exit?")});
    EXPECT_EQ(ModalDialogCount(), 0);

    // With an empty drive list the command returns without opening the form, and the count of
    // modal dialogs must stay balanced on that path too.
    InstallSystem().Drives = [] { return QList<TInstallDrive>(); };
    shown = false;
    ShowInstallUSB();
    EXPECT_FALSE(shown);
    EXPECT_EQ(ModalDialogCount(), 0);
}
