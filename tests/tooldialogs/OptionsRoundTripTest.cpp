// Every control of the options dialog against its option: a value set through the control and
// OK reaches the options file (or the registry stand-in) in the file's form, comes back from a
// fresh load of that file and shows again in a reopened dialog. Cancel writes nothing.
#include "OptionsTestEnv.h"

#include "platform/flLanguageData.h"

#include "../tools/ModalHelper.h"
#include "services/flBrowserLaunch.h"
#include "services/flModalDialogs.h"

#include <QDir>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPushButton>

namespace {

using TSetter = std::function<void(TfrmOptions&)>;

// One case of the table. Set may touch several controls to bring the dialog into the needed state,
// but only the control named by Control is compared after the reload, and only the one line in
// Expected is looked for.
struct TRow {
    const char* Control;  // whose state must come back
    TSetter Set;
    std::string Expected; // "Key=value" of the options file, "reg:Key=value" of the registry
};

// Sends the key press straight to the widget through sendEvent, which delivers it before returning
// and does not take ownership, so the event can live on the stack. No window has to be shown or
// focused.
void Press(QWidget* w, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
}

// Looks a control up by object name and type; findChild gives null when either does not match. The
// setters use the result without a check, so a name in the table must be the exact object name of
// a control of that type.
template <class T>
T* Find(TfrmOptions& f, const char* name)
{
    return f.findChild<T*>(QString::fromLatin1(name));
}

// QAbstractButton covers check boxes and radio buttons alike. setChecked emits toggled but not
// clicked, and does nothing when the state is already the wanted one; click() elsewhere in the
// table goes the whole way of a user's click.
void Check(TfrmOptions& f, const char* name, bool on) { Find<QAbstractButton>(f, name)->setChecked(on); }
void Index(TfrmOptions& f, const char* name, int i) { Find<QComboBox>(f, name)->setCurrentIndex(i); }
// A QSpinBox clamps to its range, so a value in the table has to lie inside the range of its box
// or the expected line will not match.
void Value(TfrmOptions& f, const char* name, int v) { Find<QSpinBox>(f, name)->setValue(v); }

// Builds the table. Each row is written against the defaults that Fresh restores, so a value for
// the options file must differ from its default, or the test reports that nothing changed. The
// setters outlive this function, which is why folder and family are captured by value.
std::vector<TRow> Rows(const QString& folder)
{
    // A family the machine has, other than the default password font.
    QString family;
    // Stops at the first family that differs from the default, because choosing the default would
    // leave the options file unchanged and fail the row.
    for (const QString& f : QFontDatabase::families())
        if (f != QStringLiteral("Courier New")) {
            family = f;
            break;
        }
    return {
        // General.
        {"cbStartState", [](TfrmOptions& f) { Index(f, "cbStartState", 1); }, "StartState=1"},
        {"ckbStartLocked", [](TfrmOptions& f) { Check(f, "ckbStartLocked", true); }, "StartLocked=1"},
        {"chkUseLastFileAtStart", [](TfrmOptions& f) { Check(f, "chkUseLastFileAtStart", false); }, "UseLastFileAtStart=0"},
        {"chkStoreMRU", [](TfrmOptions& f) { Check(f, "chkStoreMRU", false); }, "StoreMRU=0"},
        {"chkStoreSession", [](TfrmOptions& f) { Check(f, "chkStoreSession", true); }, "StoreSession=1"},
        {"cbLanguage", [](TfrmOptions& f) { Index(f, "cbLanguage", 2); }, "Language=3"},
        {"cbTheme", [](TfrmOptions& f) { Index(f, "cbTheme", 2); }, "ColorTheme=2"},
        {"cbUpdateMode", [](TfrmOptions& f) { Index(f, "cbUpdateMode", 1); }, "reg:g_UpdateMode=1"},
        {"seUpdateInterval", [](TfrmOptions& f) { Value(f, "seUpdateInterval", 14); }, "reg:g_UpdateInterval=14"},
        // Actions: minutes in the box, seconds in the file.
        {"CheckBoxAutoMinimize", [](TfrmOptions& f) { Check(f, "CheckBoxAutoMinimize", true); }, "AutoMinimizeT=300"},
        {"nbAutominimize", [](TfrmOptions& f) {
             // The tick comes first because a stored 0 stands for "off" and shows as a cleared box
             // with the minutes disabled. Then 12 minutes are saved as 12 * 60 = 720 seconds; the
             // row before, with the tick alone, gets the 5 minutes the box starts with, 300
             // seconds.
             Check(f, "CheckBoxAutoMinimize", true);
             Value(f, "nbAutominimize", 12);
         }, "AutoMinimizeT=720"},
        {"ckbCloseAsMinimize", [](TfrmOptions& f) { Check(f, "ckbCloseAsMinimize", true); }, "CloseAsMinimize=1"},
        {"chkMinimizeToTray", [](TfrmOptions& f) { Check(f, "chkMinimizeToTray", true); }, "MinimizeToTray=1"},
        {"chkSessionChangeMinimize", [](TfrmOptions& f) { Check(f, "chkSessionChangeMinimize", false); }, "SessionChangeMinimize=0"},
        {"chkSuspendMinimize", [](TfrmOptions& f) { Check(f, "chkSuspendMinimize", false); }, "SuspendMinimize=0"},
        {"CheckBoxAMLock", [](TfrmOptions& f) { Check(f, "CheckBoxAMLock", true); }, "AutoMinimizeLock=1"},
        {"ckbAutoLockOnMinimize", [](TfrmOptions& f) { Check(f, "ckbAutoLockOnMinimize", true); }, "AutoLockOnMinimize=1"},
        {"CheckBoxIdleMinimize", [](TfrmOptions& f) { Check(f, "CheckBoxIdleMinimize", false); }, "IdleMinimizeT=0"},
        {"nbIdleMinimize", [](TfrmOptions& f) { Value(f, "nbIdleMinimize", 9); }, "IdleMinimizeT=540"},
        {"ckbOpenWeb", [](TfrmOptions& f) { Check(f, "ckbOpenWeb", true); }, "OpenURLonAutoComplete=1"},
        {"trDragDelay", [](TfrmOptions& f) { Find<QSlider>(f, "trDragDelay")->setValue(750); }, "DragDelay=750"},
        {"cbAutoCompletePos", [](TfrmOptions& f) { Index(f, "cbAutoCompletePos", 0); }, "AutoCompletePos=0"},
        {"cbDblClickAction1", [](TfrmOptions& f) { Index(f, "cbDblClickAction1", 7); }, "DblClckAction1=7"},
        {"cbDblClickAction2", [](TfrmOptions& f) {
             // Only DblClckAction2 is checked by this row; the first action is set just as the
             // starting state for the second.
             Index(f, "cbDblClickAction1", 3);
             Index(f, "cbDblClickAction2", 5);
         }, "DblClckAction2=5"},
        // Hotkeys: a key press gives the file's encoding.
        {"hkGlobalHotKey", [](TfrmOptions& f) {
             // The number is the key code in the low byte plus 0x2000 for Shift, 0x4000 for Ctrl
             // and 0x8000 for Alt. Here U is 0x55, so 0xE000 + 0x55 = 57429. The other rows follow
             // the same sum: Ctrl+F7 is 0x4000 + 0x76 = 16502, and the keypad 4 gives 0x64 instead
             // of the 0x34 of the digit row. A cleared hotkey is stored as 0.
             Press(Find<QWidget>(f, "hkGlobalHotKey"), Qt::Key_U, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
         }, "GlobalHotkey=57429"},
        {"hkGlobalTopbar", [](TfrmOptions& f) { Press(Find<QWidget>(f, "hkGlobalTopbar"), Qt::Key_F7, Qt::ControlModifier); }, "GlobalTopbar=16502"},
        {"hkGlobalUser", [](TfrmOptions& f) { Press(Find<QWidget>(f, "hkGlobalUser"), Qt::Key_1, Qt::AltModifier); }, "GlobalUser=32817"},
        {"hkGlobalPass", [](TfrmOptions& f) { Press(Find<QWidget>(f, "hkGlobalPass"), Qt::Key_Home, Qt::ShiftModifier); }, "GlobalPass=8228"},
        {"hkGlobalTOTP", [](TfrmOptions& f) { Press(Find<QWidget>(f, "hkGlobalTOTP"), Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier); }, "GlobalTOTP=49242"},
        {"hkGlobalAuto", [](TfrmOptions& f) { f.HotKeyClearButtons[5]->click(); }, "GlobalAuto=0"},
        {"hkGlobalUserSelected", [](TfrmOptions& f) { Press(Find<QWidget>(f, "hkGlobalUserSelected"), Qt::Key_F12, {}); }, "GlobalUserSelected=123"},
        {"hkGlobalPassSelected", [](TfrmOptions& f) { Press(Find<QWidget>(f, "hkGlobalPassSelected"), Qt::Key_Comma, Qt::ControlModifier); }, "GlobalPassSelected=16572"},
        {"hkGlobalTOTPSelected", [](TfrmOptions& f) { Press(Find<QWidget>(f, "hkGlobalTOTPSelected"), Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier); }, "GlobalTOTPSelected=49184"},
        {"hkGlobalAutoSelected", [](TfrmOptions& f) { Press(Find<QWidget>(f, "hkGlobalAutoSelected"), Qt::Key_4, Qt::ControlModifier | Qt::KeypadModifier); }, "GlobalAutoSelected=16484"},
        // Top Bar.
        {"rbTopEdge", [](TfrmOptions& f) { Find<QRadioButton>(f, "rbTopEdge")->click(); }, "TopBarMode=1"},
        {"rbBottomEdge", [](TfrmOptions& f) { Find<QRadioButton>(f, "rbBottomEdge")->click(); }, "TopBarMode=2"},
        {"chkAlwaysTopLeft", [](TfrmOptions& f) { Check(f, "chkAlwaysTopLeft", false); }, "Position=1"},
        {"chkAlwaysOnTop", [](TfrmOptions& f) {
             // The bar is docked first, since for a floating bar the box does not show the stored
             // docked choice. Clearing it while docked is what changes TopBarAlwaysOnTop.
             Find<QRadioButton>(f, "rbTopEdge")->click();
             Check(f, "chkAlwaysOnTop", false);
         }, "TopBarAlwaysOnTop=0"},
        {"chkAutoHide", [](TfrmOptions& f) {
             // As for the row above, a docked mode has to be chosen before the box stands for the
             // stored choice; this time it is the bottom edge, so both docked modes get used.
             Find<QRadioButton>(f, "rbBottomEdge")->click();
             Check(f, "chkAutoHide", false);
         }, "TopBarAutoHide=0"},
        {"cbBarMonitor", [](TfrmOptions& f) { Index(f, "cbBarMonitor", 1); }, "TopBarMonitor=1"},
        {"chkShowBarCaptions", [](TfrmOptions& f) { Check(f, "chkShowBarCaptions", false); }, "TopBarShowCaptions=0"},
        {"chkSmallTopbarButtons", [](TfrmOptions& f) { Check(f, "chkSmallTopbarButtons", true); }, "LargeTopbarButtons=0"},
        {"nbTopBarDropDownHeight", [](TfrmOptions& f) { Value(f, "nbTopBarDropDownHeight", 300); }, "TopBarGroupsDropDownHeight=300"},
        {"chkShowSearchBox", [](TfrmOptions& f) { Check(f, "chkShowSearchBox", false); }, "ShowSearchBox=0"},
        {"nbTopBarSearch", [](TfrmOptions& f) { Value(f, "nbTopBarSearch", 300); }, "TopBarSearchWidth=300"},
        {"nbTopBarDatabase", [](TfrmOptions& f) { Value(f, "nbTopBarDatabase", 310); }, "TopBarDatabaseWidth=310"},
        {"nbTopBarFolder", [](TfrmOptions& f) { Value(f, "nbTopBarFolder", 320); }, "TopBarFolderWidth=320"},
        {"nbTopBarPassword", [](TfrmOptions& f) { Value(f, "nbTopBarPassword", 330); }, "TopBarPasswordWidth=330"},
        {"cbTopBarColor", [](TfrmOptions& f) { Index(f, "cbTopBarColor", 1); }, "DefaultColor=0"},
        {"pnlColorBox1", [](TfrmOptions& f) {
             // Index 1 is "Custom", the state in which the colours are stored at all. The click
             // takes PickedColor, red 0x12, green 0x34, blue 0x56, and the file holds it with red
             // in the lowest byte: 0x563412 = 5649426.
             Index(f, "cbTopBarColor", 1);
             Find<QPushButton>(f, "pnlColorBox1")->click();
         }, "TopBarColor1=5649426"},
        {"pnlColorBox2", [](TfrmOptions& f) {
             // The same colour and the same sum as for the first box, but it has to arrive under
             // the key of the second.
             Index(f, "cbTopBarColor", 1);
             Find<QPushButton>(f, "pnlColorBox2")->click();
         }, "TopBarColor2=5649426"},
        {"nbTransparency", [](TfrmOptions& f) { Value(f, "nbTransparency", 64); }, "TopBarTransparency=64"},
        // Passwords.
        {"chkCheckExpired", [](TfrmOptions& f) { Check(f, "chkCheckExpired", false); }, "CheckExpired=0"},
        {"seDaysToWarn", [](TfrmOptions& f) { Value(f, "seDaysToWarn", 21); }, "DaysWarnExpired=21"},
        {"cbExpiration", [](TfrmOptions& f) { Index(f, "cbExpiration", 4); }, "ExpiryMode=4"},
        {"cbAutoComplete", [](TfrmOptions& f) { Index(f, "cbAutoComplete", 0); }, "DefaultACM=1"},
        {"cbDefaultSequence", [](TfrmOptions& f) {
             // addItem appends, so index 1 is the new entry only as long as the loaded list holds
             // exactly one sequence. A second default entry would make this row select the wrong
             // one.
             f.cbDefaultSequence->addItem(QStringLiteral("<PASS><ENTER>"));
             f.cbDefaultSequence->setCurrentIndex(1);
         }, "DefaultSequence=<PASS><ENTER>"},
        // The master-password group, kept with the options while no policy is in force.
        {"nbPassMinLength", [](TfrmOptions& f) { Value(f, "nbPassMinLength", 14); }, "MinLength=14"},
        {"chkMasterPasswordMeetCompexity", [](TfrmOptions& f) { Check(f, "chkMasterPasswordMeetCompexity", false); }, "MeetCompexity=0"},
        {"rbAllSymbolGroups", [](TfrmOptions& f) { Check(f, "rbAllSymbolGroups", true); }, "IncludeAll=1"},
        {"upMinNumberGroups", [](TfrmOptions& f) { Value(f, "upMinNumberGroups", 2); }, "MinGroups=2"},
        {"chkBoxSpecialChr", [](TfrmOptions& f) { Find<QCheckBox>(f, "chkBoxSpecialChr")->click(); }, "SelectedGroups=7"},
        {"nbMaxAge", [](TfrmOptions& f) { Value(f, "nbMaxAge", 90); }, "MaxAge=90"},
        {"nbMinAge", [](TfrmOptions& f) { Value(f, "nbMinAge", 3); }, "MinAge=3"},
        {"nbHistory", [](TfrmOptions& f) { Value(f, "nbHistory", 5); }, "History=5"},
        // Save.
        {"PasswordsDirEdit", [folder](TfrmOptions& f) { f.PasswordsDirEdit->setText(folder); },
         "Passwords=" + folder.toStdString()},
        {"BackupDirEdit", [folder](TfrmOptions& f) { f.BackupDirEdit->setText(folder); },
         "Backups=" + folder.toStdString()},
        {"chkAutoDeleteISFile", [](TfrmOptions& f) { Check(f, "chkAutoDeleteISFile", false); }, "AutoDeleteISFile=0"},
        {"chkStoreServerFile", [](TfrmOptions& f) { Check(f, "chkStoreServerFile", false); }, "StoreServerFile=0"},
        {"chkAutoSave", [](TfrmOptions& f) { Check(f, "chkAutoSave", false); }, "AutoSave=0"},
        {"chkBackupOpen", [](TfrmOptions& f) { Check(f, "chkBackupOpen", false); }, "BackuponOpen=0"},
        {"chkBackupOnSave", [](TfrmOptions& f) { Check(f, "chkBackupOnSave", true); }, "BackuponSave=1"},
        {"seNumberOfBackups", [](TfrmOptions& f) { Value(f, "seNumberOfBackups", 12); }, "NumberOfBackups=12"},
        // Clipboard: a picked time below 10 seconds becomes 10.
        {"chkDelFromClip", [](TfrmOptions& f) { Check(f, "chkDelFromClip", false); }, "ClipDel=0"},
        {"dtDeleteClipbroad", [](TfrmOptions& f) { f.dtDeleteClipbroad->setTime(QTime(0, 2, 30)); }, "ClipDel=150"},
        {"dtDeleteClipbroad", [](TfrmOptions& f) { f.dtDeleteClipbroad->setTime(QTime(0, 0, 5)); }, "ClipDel=10"},
        {"chkActivateCMA", [](TfrmOptions& f) { Check(f, "chkActivateCMA", false); }, "ActivateCMA=0"},
        // Layout.
        {"chkHideExpiredList", [](TfrmOptions& f) { Check(f, "chkHideExpiredList", true); }, "HideExpiredList=1"},
        {"chkHideExpiredSearch", [](TfrmOptions& f) { Check(f, "chkHideExpiredSearch", false); }, "HideExpiredSearch=0"},
        {"cbGlobalFontName", [family](TfrmOptions& f) { f.cbGlobalFontName->setCurrentIndex(f.cbGlobalFontName->findText(family)); },
         "GlobalPassFontName=" + family.toStdString()},
        // Network.
        {"chkReconnectAuto", [](TfrmOptions& f) { Check(f, "chkReconnectAuto", false); }, "ReconnectAuto=0"},
        {"seReconnectAttempts", [](TfrmOptions& f) { Value(f, "seReconnectAttempts", 7); }, "ReconnectAttempts=7"},
        {"seReconnectIntreval", [](TfrmOptions& f) { Value(f, "seReconnectIntreval", 120); }, "ReconnectInterval=120"},
        {"cbSignInMode", [](TfrmOptions& f) { Index(f, "cbSignInMode", 3); }, "SignIn=3"},
        {"cbServerIPV", [](TfrmOptions& f) { Index(f, "cbServerIPV", 2); }, "ServerIPV=2"},
        {"cbLogonFormat", [](TfrmOptions& f) { Index(f, "cbLogonFormat", 2); }, "LogonNameFormat=2"},
        {"cbDefDomain", [](TfrmOptions& f) { f.cbDefDomain->setCurrentText(QStringLiteral("EXAMPLE")); }, "DefDomain=EXAMPLE"},
        {"cbDefUpnSuffix", [](TfrmOptions& f) { f.cbDefUpnSuffix->setCurrentText(QStringLiteral("example.org")); }, "DefUpnSuffix=example.org"},
        {"chkAutoOffline", [](TfrmOptions& f) { Check(f, "chkAutoOffline", true); }, "AutoOffline=1"},
        // Browsers.
        {"cbBrowser1", [](TfrmOptions& f) { f.cbBrowser1->setCurrentIndex(f.cbBrowser1->findText(QStringLiteral("<Internal Browser>"))); },
         "PrimaryBrowser=<Internal Browser>"},
        {"chkAddonFill", [](TfrmOptions& f) { Check(f, "chkAddonFill", false); }, "AddonFill=0"},
        {"chkAddonSuggest", [](TfrmOptions& f) { Check(f, "chkAddonSuggest", false); }, "AddonSuggest=0"},
        // Warnings: a cleared box suppresses its warning.
        {"chkWarning2", [](TfrmOptions& f) { Check(f, "chkWarning2", false); }, "Warning_2=1"},
        {"chkWarning12", [](TfrmOptions& f) { Check(f, "chkWarning12", false); }, "Warning_12=1"},
        // Search.
        {"chkSearchDelay", [](TfrmOptions& f) { Check(f, "chkSearchDelay", false); }, "SearchDelay=0"},
        {"seSearchDelay", [](TfrmOptions& f) { Value(f, "seSearchDelay", 700); }, "SearchDelay=700"},
        {"chkDepthLimitedSearch", [](TfrmOptions& f) { Check(f, "chkDepthLimitedSearch", true); }, "DepthLimitedSearch=1"},
        {"seDepthLimitedSearch", [](TfrmOptions& f) {
             // The tick alone stores 1, as the row before shows. With the tick set, the number in
             // the box is what gets stored, here 3.
             Check(f, "chkDepthLimitedSearch", true);
             Value(f, "seDepthLimitedSearch", 3);
         }, "DepthLimitedSearch=3"},
    };
}

// Adds to the common options fixture what the round trips need: a known colour for the colour
// buttons and a way to return to the defaults in the middle of a test, since one test runs through
// many cases.
class OptionsRoundTrip : public OptionsTest {
protected:
    void SetUp() override
    {
        // GoogleTest calls only the overriding SetUp, so the base one has to be called by hand,
        // and first.
        OptionsTest::SetUp();
        GetInstalledBrowsers(*InstalledBrowsers);
        // Three different channel values, so that a swapped byte order shows up in the stored
        // number; a grey would hide it.
        PickedColor = QColor(0x12, 0x34, 0x56);
    }
    // The defaults of a fresh start: options, warnings and the master-password rules.
    void Fresh(bool registryToo)
    {
        if (registryToo) QFile::remove(TFLRegistry::DefaultFileName());
        Options() = TOptionValues();
        LocalPolicy().Assign(TPolicyContainer());
        // With no policy active, the master-password rules are edited and stored together with the
        // options, which the rows of that group depend on.
        LocalPolicy().Active = false;
        TWarnings& w = Dm->WarningStorage->Warnings();
        // The stored flag runs against the box in the dialog: clearing chkWarning2 writes
        // Warning_2=1. All flags therefore start as false, so that clearing a box is a change.
        for (int i = 0; i < w.Count(); ++i) w[i]->Checked = false;
    }
};

} // namespace

// Takes each row through two dialogs. The first sets the control and saves, the text of the file
// is checked, then memory is reset and a second dialog is filled from the saved bytes alone. The
// checks use EXPECT, so a failing row does not stop the rows after it.
TEST_F(OptionsRoundTrip, EveryControlReachesTheFileAndComesBack)
{
    const QString folder = Home.filePath(QStringLiteral("databases"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::vector<TRow> rows = Rows(folder);
    for (const TRow& row : rows) {
        // Names the row in any failure. The expected line is part of it because a control can have
        // more than one row, as dtDeleteClipbroad has for 150 and 10 seconds.
        SCOPED_TRACE(row.Control + std::string(" -> ") + row.Expected);
        Fresh(true);
        // Created without a path: the text and bytes are taken from the object itself, so the rows
        // do not depend on a file on disk.
        TFLIniFile ini;
        // SavedText also writes the current options into ini. This first call therefore records
        // the defaults, and the later one brings in what the dialog changed.
        const QString before = SavedText(ini);
        QString shown;
        {
            // The form lives only in this block, so the reopened dialog further down cannot
            // inherit any state from its widgets.
            TfrmOptions form;
            form.LoadFromSettings();
            row.Set(form);
            // Read after the setter but before saving, so the reopened dialog is measured against
            // what the user saw when pressing OK.
            shown = ControlState(form.findChild<QWidget*>(QString::fromLatin1(row.Control)));
            form.SaveToSettings();
        }
        const QString after = SavedText(ini);
        const QString expected = QString::fromStdString(row.Expected);
        if (expected.startsWith(QLatin1String("reg:"))) {
            // The line breaks on both sides make this a match of the whole line:
            // "g_UpdateInterval=14" must not be found inside "g_UpdateInterval=140". mid(4) drops
            // the "reg:" mark. These rows skip the before and after comparison, because the
            // options file need not change for them.
            EXPECT_TRUE(RegistryText().contains(QLatin1Char('\n') + expected.mid(4) + QLatin1Char('\n'))) << RegistryText().toStdString();
        } else {
            // Guards the check that follows: a row whose value equals the default would find its
            // line in the file even if the control were not connected to anything.
            EXPECT_NE(before, after) << "the control changed nothing";
            EXPECT_TRUE(after.contains(QLatin1Char('\n') + expected + QLatin1Char('\n'))) << after.toStdString();
        }

        // A fresh start on that file shows the same.
        Fresh(false);
        TFLIniFile back;
        // Goes through the bytes into a second object, so that reading the file form is tested too
        // and nothing cached in ini can help.
        back.SetBytes(ini.Bytes());
        LoadSettings(back);
        TfrmOptions again;
        again.LoadFromSettings();
        EXPECT_EQ(ControlState(again.findChild<QWidget*>(QString::fromLatin1(row.Control))), shown);
    }
}

// The stored forms the dialog converts: minutes, clipboard seconds, "Always top left", language.
TEST_F(OptionsRoundTrip, ConversionsOnLoad)
{
    // Zero seconds means "off". The dialog then clears the tick but still offers 5 minutes in the
    // disabled box, so ticking it starts from a usable value.
    Options().AutoMinimizeT = 0;
    // Zero is "off" here as well, and the time box falls back to 30 seconds.
    Options().ClipDel = 0;
    Options().TopBarPosition = 1;
    // The stored language number is not the list index: in the table above, index 2 is stored as
    // 3.
    Options().Language = 4;
    // 90 seconds are one and a half minutes, which the box cannot express. The value must still be
    // 90 after OK and not a rounded 60 or 120.
    Options().IdleMinimizeT = 90; // not whole minutes
    TfrmOptions form;
    form.LoadFromSettings();
    EXPECT_FALSE(form.CheckBoxAutoMinimize->isChecked());
    EXPECT_EQ(form.nbAutominimize->value(), 5);
    EXPECT_FALSE(form.nbAutominimize->isEnabled());
    EXPECT_FALSE(form.chkDelFromClip->isChecked());
    // The control holds a time of day, so its distance from midnight gives the seconds.
    EXPECT_EQ(QTime(0, 0).secsTo(form.dtDeleteClipbroad->time()), 30);
    EXPECT_FALSE(form.chkAlwaysTopLeft->isChecked());
    EXPECT_EQ(form.cbLanguage->currentText(), QStringLiteral("Spanish"));
    // OK without touching anything keeps every stored value, also those the boxes cannot show.
    Options().DaysWarnExpired = 45;
    Options().NumberOfBackups = 50;
    // The new values were put into the options behind the dialog's back, so it has to load again;
    // otherwise it would save from the state of the first load.
    form.LoadFromSettings();
    const TOptionValues before = Options();
    form.SaveToSettings();
    EXPECT_EQ(Options().IdleMinimizeT, 90);
    EXPECT_EQ(Options().DaysWarnExpired, 45);
    EXPECT_EQ(Options().NumberOfBackups, 50);
    // The stored 0 must stay 0, although the disabled minutes box shows 5.
    EXPECT_EQ(Options().AutoMinimizeT, before.AutoMinimizeT);
    EXPECT_EQ(Options().TopBarPosition, 1);
}

// Values stored only in some states: colours for "Custom", days to warn and reconnect values
// while checked, the font and the sign-in mode only with a selection.
TEST_F(OptionsRoundTrip, ValuesStoredOnlyWhileTheirStateAllows)
{
    TfrmOptions form;
    form.LoadFromSettings();
    // Picks a colour under "Custom" and then returns to index 0. The picked colour must be dropped
    // at OK, since the colours are stored only while "Custom" is selected.
    form.cbTopBarColor->setCurrentIndex(1);
    form.pnlColorBox1->click();
    form.cbTopBarColor->setCurrentIndex(0);
    // The check is cleared first and the number changed afterwards, so 25 stands in the box at OK
    // and must still not replace the stored days. The reconnect values below follow the same
    // pattern.
    form.chkCheckExpired->setChecked(false);
    form.seDaysToWarn->setValue(25);
    form.chkReconnectAuto->setChecked(false);
    form.seReconnectAttempts->setValue(9);
    form.seReconnectIntreval->setValue(200);
    // Index -1 is a combo box without a selection. Saving must then keep the stored font and
    // sign-in mode instead of writing an empty name or -1.
    form.cbGlobalFontName->setCurrentIndex(-1);
    form.cbSignInMode->setCurrentIndex(-1);
    form.SaveToSettings();
    // A newly built set of values serves as the reference, so the test does not repeat the default
    // numbers and stays right when a default changes.
    const TOptionValues defaults;
    EXPECT_TRUE(Options().DefaultColor);
    EXPECT_EQ(Options().TopBarColor1, defaults.TopBarColor1);
    EXPECT_EQ(Options().DaysWarnExpired, defaults.DaysWarnExpired);
    EXPECT_EQ(Options().ReconnectAttempts, defaults.ReconnectAttempts);
    EXPECT_EQ(Options().ReconnectInterval, defaults.ReconnectInterval);
    EXPECT_EQ(Options().GlobalPassFontName, defaults.GlobalPassFontName);
    EXPECT_EQ(Options().SignIn, defaults.SignIn);
}

// Through the dialog's own routine: OK takes the values, Cancel leaves options and file alone.
TEST_F(OptionsRoundTrip, ExecuteOptionsOkAndCancel)
{
    TFLIniFile& ini = *Dm->IniFileObject();
    const QString before = SavedText(ini);
    // Has to be set up before ExecuteOptions, which does not return until the dialog is closed.
    // The ASSERT inside leaves only this function, not the test.
    WhenModal([](QWidget* w) {
        auto* f = qobject_cast<TfrmOptions*>(w);
        ASSERT_TRUE(f);
        f->ckbStartLocked->setChecked(true);
        f->CancelBitBtn->click();
    });
    EXPECT_FALSE(ExecuteOptions(0));
    EXPECT_FALSE(Options().StartLocked);
    // SavedText writes the options in memory into ini, so equal text shows that no other option
    // was changed either, not just StartLocked.
    EXPECT_EQ(SavedText(ini), before);
    EXPECT_EQ(ModalDialogCount(), 0);

    WhenModal([](QWidget* w) {
        auto* f = qobject_cast<TfrmOptions*>(w);
        ASSERT_TRUE(f);
        // The argument of ExecuteOptions selects the card to open with: the 6 passed below must be
        // the active one here.
        EXPECT_EQ(f->ActiveCard(), 6);
        f->ckbStartLocked->setChecked(true);
        f->OkBitBtn->click();
    });
    EXPECT_TRUE(ExecuteOptions(6));
    EXPECT_TRUE(Options().StartLocked);
    EXPECT_EQ(ModalDialogCount(), 0);
}

// Opening Options and pressing OK without touching anything writes the same options file, for
// stored values far from the defaults: a floating bar whose docked choices differ from what the
// floating bar shows, values outside the boxes' ranges, a browser and a font the machine lacks.
TEST_F(OptionsRoundTrip, OkWithoutChangesWritesTheSameFile)
{
    // Mode 0 is the floating bar; the table has 1 for the top edge and 2 for the bottom. The
    // docked choices are still stored in this mode, and OK must not overwrite them with what the
    // boxes show for a floating bar.
    const auto floating = [](TOptionValues& o) {
        o.TopBarMode = 0;
        o.TopBarAutoHide = true;
        o.TopBarAlwaysOnTop = false;
        o.TopBarPosition = 5;
    };
    const auto docked = [](TOptionValues& o) {
        o.TopBarMode = 2;
        o.TopBarAutoHide = false;
        o.TopBarAlwaysOnTop = false;
        o.TopBarPosition = 1;
        o.DefaultColor = false;
        o.TopBarColor1 = 0x123456;
        // Negative on purpose: as 32 bits this is 0xFF000012, with the top byte set, which the
        // colour picked in the table does not have. It must come back as the same signed number.
        o.TopBarColor2 = -16777198;
    };
    const std::vector<std::pair<const char*, std::function<void(TOptionValues&)>>> cases = {
        {"floating", floating}, {"docked", docked}};
    for (const auto& [name, bar] : cases) {
        SCOPED_TRACE(name);
        // Comes before any assignment, because it replaces all options by the defaults.
        Fresh(true);
        TOptionValues& o = Options();
        bar(o);
        o.Language = 3;
        o.ColorTheme = 1;
        o.ClipDel = 45;
        o.StartState = 2;
        o.StartLocked = true;
        o.AutoMinimizeT = 90; // not whole minutes
        o.IdleMinimizeT = 0;
        o.DragDelay = 350;
        o.AutoCompletePos = 1;
        o.DblClckAction1 = 5;
        o.DblClckAction2 = 3;
        o.GlobalTOTP = 0;
        o.TopBarTransparency = 40;
        o.TopBarSearchWidth = 700;
        o.TopBarGroupsDropDownHeight = 1200;
        o.CheckExpired = false;
        // Doubly hard to keep: the box cannot show 45, and with the expiry check off its number is
        // not stored at all. The stored value has to be left as it is.
        o.DaysWarnExpired = 45;
        o.ExpiryMode = 3;
        o.DefaultACM = 2;
        o.DefaultSequence = QStringLiteral("<USER><ENTER>");
        o.NumberOfBackups = 40;
        o.AutoSave = false;
        o.ReconnectAttempts = 15;
        o.ReconnectInterval = 2;
        o.SignIn = 2;
        o.ServerIPV = 1;
        o.LogonNameFormat = 0;
        o.DefDomain = QStringLiteral("CORP");
        o.DefUpnSuffix = QStringLiteral("corp.example");
        // The browser list cannot offer this name, so OK must keep the stored text instead of
        // taking whatever the box shows. The font below is the same case.
        o.PrimaryBrowser = QStringLiteral("A Browser Not Installed");
        o.GlobalPassFontName = QStringLiteral("No Such Font Family");
        o.SearchDelay = 50;
        o.DepthLimitedSearch = 300;
        o.HideExpiredList = true;
        o.ActivateCMA = false;

        // The file as a start would read it, and what it writes back untouched.
        TFLIniFile& ini = *Dm->IniFileObject();
        SaveSettings(ini);
        TFLIniFile start;
        start.SetBytes(ini.Bytes());
        // Loading once before the comparison puts any adjustment made by the load itself into the
        // "before" text. A difference after OK can then come only from the dialog.
        LoadSettings(start);
        const QString before = SavedText(ini);
        // Makes sure the text really holds the top bar options; without them the comparison below
        // could succeed while saying nothing about the bar.
        ASSERT_TRUE(before.contains(QStringLiteral("TopBarAutoHide=")));

        WhenModal([](QWidget* w) {
            auto* f = qobject_cast<TfrmOptions*>(w);
            ASSERT_TRUE(f);
            f->OkBitBtn->click();
        });
        ASSERT_TRUE(ExecuteOptions(0));
        // Compared as std::string so that a failure prints readable text and shows the lines that
        // differ.
        EXPECT_EQ(SavedText(ini).toStdString(), before.toStdString());
    }
}

// The Save card shows the database and backup folders as the system names them, not a stored
// "%UserProfile%"; OK keeps the stored text of a box the user left alone and stores a typed one.
TEST_F(OptionsRoundTrip, TheSaveCardShowsTheRealFoldersAndKeepsTheStoredText)
{
    // The expected folders are built from HOME, so the test only holds where USERPROFILE is not
    // set.
    ASSERT_FALSE(qEnvironmentVariableIsSet("USERPROFILE"));
    const QString home = qEnvironmentVariable("HOME");
    const QString stored = QStringLiteral("%UserProfile%/Documents/Ferrolock Keep");
    const QString typed = Home.filePath(QStringLiteral("elsewhere"));
    Fresh(true);
    Options().Passwords = stored;
    Options().Backups = stored + QStringLiteral("/Backup");
    {
        TfrmOptions form;
        form.LoadFromSettings();
        EXPECT_EQ(form.PasswordsDirEdit->text(), home + QStringLiteral("/Documents/Ferrolock Keep"));
        EXPECT_EQ(form.BackupDirEdit->text(), home + QStringLiteral("/Documents/Ferrolock Keep/Backup"));
        form.SaveToSettings();
    }
    // The box showed the expanded path, but the user did not change it, so the text with the
    // placeholder must remain. Writing the shown path would tie the options file to this one home
    // folder.
    EXPECT_EQ(Options().Passwords, stored);
    EXPECT_EQ(Options().Backups, stored + QStringLiteral("/Backup"));
    {
        TfrmOptions form;
        form.LoadFromSettings();
        form.PasswordsDirEdit->setText(typed);
        form.SaveToSettings();
    }
    EXPECT_EQ(Options().Passwords, typed);
    // Each box is judged on its own: typing a new database folder must not turn the untouched
    // backup folder into its expanded form.
    EXPECT_EQ(Options().Backups, stored + QStringLiteral("/Backup"));
}

// An options file that cannot be replaced (here a folder with content stands at its place, which
// stops root too): the message says the options were not saved, where and why, in the active
// language as whole sentences, and the options stay in memory for the next write.
TEST_F(OptionsRoundTrip, OptionsThatCannotBeSavedSaySoInTheActiveLanguage)
{
    TFLIniFile& ini = *Dm->IniFileObject();
    const QString path = ini.FileName();
    ASSERT_FALSE(path.isEmpty());
    // The file has to go first, as a folder cannot be created where a file of that name exists.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    const QString shown = QDir::toNativeSeparators(path);
    // The reason at the end comes from the system error, and it too must appear in the active
    // language, as a sentence of its own. The French quotation marks take non-breaking spaces on
    // the inside.
    const std::pair<int, QString> cases[] = {
        {langEnglish, "The options could not be saved to \"" + shown + "\". Is a directory."},
        {langGerman, QStringLiteral("Die Optionen konnten nicht in „") + shown + QStringLiteral("“ gespeichert werden. Ist ein Ordner.")},
        {langFrench, QStringLiteral("Impossible d'enregistrer les options dans «\u00A0") + shown +
                         QStringLiteral("\u00A0». Est un dossier.")},
    };
    Options().StartLocked = true;
    // Only fills ini in memory; the write to disk, and with it the exception, comes from
    // UpdateFile.
    SaveSettings(ini);
    for (const auto& [language, expected] : cases) {
        SCOPED_TRACE(language);
        // Switched before the write, because the message is expected in the language active when
        // the error occurs.
        ASSERT_TRUE(LanguageData().SetActiveLanguage(language));
        try {
            // Called again for each language without a new SaveSettings. A failed write must
            // therefore leave the content pending, or the second round would have nothing to write
            // and would not throw.
            ini.UpdateFile();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().toStdString(), expected.toStdString());
        }
    }
    // The active language is shared by the whole process, so it is set back for the tests that run
    // later.
    LanguageData().SetActiveLanguage(langEnglish);
    // Once the place is free again, the same content reaches the file.
    ASSERT_TRUE(QDir(path).removeRecursively());
    // Still the content from before the failures, as the options were not saved into ini again.
    ini.UpdateFile();
    TFLIniFile back(path);
    // Read by a new object from the path, with false as the fallback, so true can only come from
    // the file on disk.
    EXPECT_TRUE(back.ReadBool(QStringLiteral("Options"), QStringLiteral("StartLocked"), false));
}
