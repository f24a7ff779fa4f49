// The main window's own commands: the external-file commands through a recording file tools
// program, the checks of the commands whose dialogs come later, the add-on store pages, the
// steps after the options dialog, and the top-bar switch the view reaches through its seam.
#include "ShellTestEnv.h"

#include "../support/FileBytes.h"
#include "platform/flWait.h"
#include "services/flLocalPolicy.h"
#include "services/flTaskDialog.h"
#include "services/flModalDialogs.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QTemporaryDir>

namespace {

// Catches what the commands would do outside the process. Task dialogs, policy refusals, the file
// choice and opened addresses go through replaced hooks into string lists, and the file tools are
// a recorder whose arguments Argv reads back. The hooks are shared by the process, so TearDown has
// to undo them.
class MainFrameCommands : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(ProgramDir.isValid() && Log.isValid() && Files.isValid());
        // The policy is one object for the whole process; each test starts with an empty, inactive
        // one and turns it on only through WritePolicy.
        LocalPolicy().Assign(TPolicyContainer());
        LocalPolicy().Active = false;
        // The file tools beside the client: a program that records what it gets.
        InstallRecorder(ProgramDir.filePath(QStringLiteral("flFileTools")));
        // No file of this name is created. Its folder is what leads the commands to the recorder
        // installed above.
        SetProgramFileName(ProgramDir.filePath(QStringLiteral("FerrolockKeep")));
        // Child processes inherit the variable, and it tells the recorder which folder to log to;
        // Argv looks in the same one.
        qputenv("FL_LAUNCH_LOG", QFile::encodeName(Log.path()));
        // Answers each task dialog with OK at once and notes its title, or its text when the title
        // is empty. Tests that expect no message check that Shown is empty.
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Shown << (d.Title.isEmpty() ? d.Text : d.Title);
            return int(mrOk);
        });
        SetPolicyDenialPresenter([this](const QString&, const QString& text) { Denied << text; });
        // The former probe is kept before it is replaced, so that TearDown can put it back.
        SavedDialog = TfrmMain::ExternalFilesDialogProbe();
        TfrmMain::ExternalFilesDialogProbe() = [this](QWidget*, const QString& title, const QString& filter) {
            DialogCalls << title + QLatin1Char('|') + filter;
            return Chosen;
        };
        SavedOpen = TfrmMain::OpenURLProbe();
        TfrmMain::OpenURLProbe() = [this](const QString& url) { Opened << url; };
        StartDataModule();
    }
    void TearDown() override
    {
        // The hooks set in SetUp capture this fixture, and a test's own options routine may refer
        // to its locals; none may be left for the next test.
        TfrmMain::ExternalFilesDialogProbe() = SavedDialog;
        TfrmMain::OpenURLProbe() = SavedOpen;
        TfrmMain::OptionsDialogRoutine() = nullptr;
        TTaskDialog::SetPresenter(nullptr);
        SetPolicyDenialPresenter(nullptr);
        SetTopBarFactory({});
        TopBarActive = false;
        LocalPolicy().Assign(TPolicyContainer());
        LocalPolicy().Active = false;
        SetProgramFileName(QString());
        ShellTest::TearDown();
    }
    // Copies the recording script to the given path under any program name. The name matters,
    // since Argv finds the log files by it.
    static void InstallRecorder(const QString& path)
    {
        // QFile::copy refuses to overwrite, so an older copy has to go first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(QStringLiteral(FL_TEST_DATA_DIR "/../fakes/launchers/record-launch.sh"), path));
        // The copy must be executable by its owner, whatever rights the script has in the source
        // tree.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The arguments the recorder named so got, once it has finished; empty when it did not run.
    QStringList Argv(const QString& name, uint32_t timeoutMs = 10000)
    {
        // The .done file marks a finished run. The arguments are read only once it exists, so they
        // are never read half written.
        const QString done = Log.filePath(name + QStringLiteral(".done"));
        // Where no start is expected the whole timeout is waited out, so such callers pass 300 or
        // 500 ms instead of the default ten seconds.
        fl::WaitPumping([&] { return QFile::exists(done); }, timeoutMs);
        if (!QFile::exists(done)) return {};
        QString text = QString::fromUtf8(ReadAll(Log.filePath(name + QStringLiteral(".argv"))));
        // The log has one argument per line and ends with a newline. Without the chop two
        // arguments would split into three, the last one empty.
        text.chop(1);
        return text.split(QLatin1Char('\n'));
    }
    // Removes the marker of an earlier run; otherwise the next Argv would return at once with the
    // old arguments.
    void ForgetRun(const QString& name) { QFile::remove(Log.filePath(name + QStringLiteral(".done"))); }
    // Creates the file with its folders below Files, so a relative name such as a/one.txt may be
    // used directly.
    QString MakeFile(const QString& relative)
    {
        const QString path = Files.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        WriteAll(path, "x");
        return path;
    }
    // Writes the administrator's policy file, bound to this user, for the next main window.
    static void WritePolicy(bool encrypt, bool usb)
    {
        // Fills the process-wide policy only to save it.
        TPolicyContainer& p = LocalPolicy();
        p.Active = true;
        p.Token = ExpectedPolicyToken();
        p.AllowedLocations->local = true;
        p.ActionPolicy->ExternalEncryptEnabled = encrypt;
        p.ActionPolicy->ExternalDecryptEnabled = true;
        p.ActionPolicy->ExternalEraseEnabled = true;
        p.ActionPolicy->InstallUSBEnabled = usb;
        ::SaveLocalPolicy(DataFolder());
        // Cleared again after the save, so a policy that is active later can only have come from
        // the file, read by the main window.
        p.Assign(TPolicyContainer());
        p.Active = false;
    }

    // Each folder is deleted with the fixture: the programs, the recorder's logs and the files to
    // choose from.
    QTemporaryDir ProgramDir, Log, Files;
    // Chosen is what the file dialog returns and is set by the test; the others collect what the
    // commands did.
    QStringList Chosen, DialogCalls, Shown, Denied, Opened;
    std::function<QStringList(QWidget*, const QString&, const QString&)> SavedDialog;
    std::function<void(const QString&)> SavedOpen;
};

// The file tools get two arguments however many files are chosen: the switch and the path of a
// list file. The list starts with the common folder, ending in a slash, followed by one path
// relative to it per line, in the order chosen.
TEST_F(MainFrameCommands, ExternalFileCommandsHandTheFileToolsOneListFile)
{
    TfrmMain frm;
    const QString base = Files.path();
    const struct {
        const char* Action;
        QStringList Chosen; // relative to the files folder, in the dialog's order
        const char* Switch;
        const char* Filter;
        // In the last case the literal is cut before the e, which would otherwise be read as one
        // more hex digit of the escape.
        QByteArray List; // the list file's bytes; %1 stands for the files folder
    } cases[] = {
        // Five files in two folders: the folder that holds both, then the paths below it.
        {"acEncryptExternal",
         {"a/one.txt", "a/two.txt", "b/three.txt", "a/four.txt", "b/five.txt"},
         "-encrypt", "All Files (*)",
         "%1/\na/one.txt\na/two.txt\nb/three.txt\na/four.txt\nb/five.txt\n"},
        // One folder: its path and the bare names.
        {"acDecryptExternal", {"c/x.frde", "c/y.frdz"}, "-decrypt", "Encrypted files (*.frde *.frdz)",
         "%1/c/\nx.frde\ny.frdz\n"},
        // A second folder below the first one's; names in UTF-8.
        {"acEraseExternal", {"d/Gr\u00fc\u00dfe.txt", "d/e f/g.txt"}, "-erase", "All Files (*)",
         "%1/d/\nGr\xc3\xbc\xc3\x9f" "e.txt\ne f/g.txt\n"},
    };
    for (const auto& c : cases) {
        Chosen.clear();
        for (const QString& f : c.Chosen) Chosen << MakeFile(f);
        // Done before the trigger, since all three cases run the same recorder and share its
        // marker.
        ForgetRun(QStringLiteral("flFileTools"));
        DialogCalls.clear();
        QAction* action = frm.Action(QString::fromLatin1(c.Action));
        ASSERT_TRUE(action->isEnabled()) << c.Action;
        action->trigger();
        ASSERT_EQ(DialogCalls.size(), 1) << c.Action;
        // The probe joins title and filter with a bar; only the filter part is compared.
        EXPECT_TRUE(DialogCalls[0].endsWith(QLatin1Char('|') + QString::fromLatin1(c.Filter))) << c.Action;
        const QStringList argv = Argv(QStringLiteral("flFileTools"));
        ASSERT_EQ(argv.size(), 2) << c.Action;
        EXPECT_EQ(argv[0], QString::fromLatin1(c.Switch));
        EXPECT_TRUE(argv[1].startsWith(GetTempFolder())) << argv[1].toStdString();
        // With the files folder put in for %1, the bytes must match exactly, including order and
        // final newline.
        EXPECT_EQ(ReadAll(argv[1]), QString::fromUtf8(c.List).arg(base).toUtf8()) << c.Action;
        EXPECT_TRUE(Shown.isEmpty()) << Shown.join(QLatin1Char('/')).toStdString();
        // The recorder leaves the list file where it is, so the test removes it.
        QFile::remove(argv[1]);
    }
}

TEST_F(MainFrameCommands, CancellingTheFileChoiceStartsNothingAndLeavesNoListFile)
{
    // A temporary folder of its own: suites running beside this one make and remove files too.
    QTemporaryDir tmp;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    // Set before the window is made, so that the window and the commands use the test's own
    // folder.
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    TfrmMain frm;
    // Taken after the window is built: files it makes while starting are not mistaken for a list
    // file left behind.
    const QStringList before = QDir(GetTempFolder()).entryList(QDir::Files);
    // An empty choice is what the dialog probe returns for a cancelled dialog.
    Chosen.clear();
    for (const char* name : {"acEncryptExternal", "acDecryptExternal", "acEraseExternal"})
        frm.Action(QString::fromLatin1(name))->trigger();
    EXPECT_EQ(DialogCalls.size(), 3);
    EXPECT_TRUE(Argv(QStringLiteral("flFileTools"), 500).isEmpty()) << "the file tools must not start";
    EXPECT_EQ(QDir(GetTempFolder()).entryList(QDir::Files), before);
    EXPECT_EQ(ModalDialogCount(), 0);
    qputenv("TMPDIR", savedTmp);
}

// The list has one name per line, so a name with a line break would read as two. One such name
// refuses the whole command, and ok.txt is not handed over either.
TEST_F(MainFrameCommands, ANameTheListCannotCarryIsRefusedBeforeAnythingStarts)
{
    TfrmMain frm;
    Chosen = {MakeFile(QStringLiteral("ok.txt")), MakeFile(QStringLiteral("two\nlines.txt"))};
    // Arranged before the trigger, because the message box comes up while the command is running.
    AnswerNextMessageBox();
    frm.Action(QStringLiteral("acEraseExternal"))->trigger();
    EXPECT_TRUE(BoxText.startsWith(QStringLiteral("The file tools cannot take the name \""))) << BoxText.toStdString();
    EXPECT_TRUE(Argv(QStringLiteral("flFileTools"), 500).isEmpty());
}

TEST_F(MainFrameCommands, PolicyDisablesAndRefusesExternalFilesAndTheInstallation)
{
    // Written before the window is made, as the window loads the policy file when it is built.
    WritePolicy(/*encrypt*/ false, /*usb*/ false);
    TfrmMain frm;
    ASSERT_TRUE(LocalPolicy().Active);
    QAction* encrypt = frm.Action(QStringLiteral("acEncryptExternal"));
    QAction* usb = frm.Action(QStringLiteral("acInstallUSB"));
    EXPECT_FALSE(encrypt->isEnabled());
    EXPECT_FALSE(usb->isEnabled());
    EXPECT_FALSE(usb->isVisible());
    // Each command has its own switch: with encryption off, decryption stays available.
    EXPECT_TRUE(frm.Action(QStringLiteral("acDecryptExternal"))->isEnabled());
    // Run anyway (a key or the tray), each check refuses before any dialog.
    Chosen = {MakeFile(QStringLiteral("z.txt"))};
    // Called directly, because triggering a disabled action does nothing and the check inside the
    // command would never be reached.
    EXPECT_THROW(frm.acEncryptExternalExecute(), EAbort);
    EXPECT_THROW(frm.acInstallUSBExecute(), EAbort);
    EXPECT_EQ(Denied, QStringList({QStringLiteral("This feature is disabled."), QStringLiteral("This feature is disabled.")}));
    EXPECT_TRUE(DialogCalls.isEmpty());
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ModalDialogCount(), 0);
    EXPECT_TRUE(Argv(QStringLiteral("flFileTools"), 300).isEmpty());
}

TEST_F(MainFrameCommands, CommandsOfOtherLayersNameAMissingRegistration)
{
    // Both switches are on, so the policy is not what stops the commands here.
    WritePolicy(/*encrypt*/ true, /*usb*/ true);
    TfrmMain frm;
    // The client registers these at start; a frame without them is a programming error that
    // names what is missing, never a message to the user.
    const struct {
        const char* Action;
        // The method is called directly, not through its action, so the exception reaches the
        // catch below without passing through Qt's signal delivery.
        void (TfrmMain::*Run)();
        const char* Missing;
    } cases[] = {
        {"acBrowser", &TfrmMain::acBrowserExecute, "ShowBrowser is not registered"},
        {"acConnectToServer", &TfrmMain::acConnectToServerExecute, "ManagerFactory is not registered"},
        {"acOptions", &TfrmMain::acOptionsExecute, "OptionsDialogRoutine is not registered"},
    };
    for (const auto& c : cases) {
        QAction* a = frm.Action(QString::fromLatin1(c.Action));
        ASSERT_NE(a, nullptr) << c.Action;
        EXPECT_TRUE(a->isVisible()) << c.Action;
        EXPECT_TRUE(a->isEnabled()) << c.Action;
        try {
            (frm.*c.Run)();
            ADD_FAILURE() << c.Action << " ran without its registration";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), c.Missing);
        }
    }
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
    EXPECT_TRUE(Denied.isEmpty());
    // A command that ends by an exception must not leave the count of modal dialogs raised.
    EXPECT_EQ(ModalDialogCount(), 0);
    EXPECT_EQ(frm.Action(QStringLiteral("acBrowser"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    EXPECT_EQ(frm.Action(QStringLiteral("acOptions"))->shortcut(), QKeySequence(QStringLiteral("F10")));
}

TEST_F(MainFrameCommands, AcceptedOptionsApplyModeBrowserAndOptionsFile)
{
    int runs = 0;
    // Stands in for the options dialog: it changes the options itself and returns whether they
    // were accepted. The first run returns true, the second false.
    TfrmMain::OptionsDialogRoutine() = [&runs](int page) {
        EXPECT_EQ(page, 0);
        // The command counts the dialog as modal while the routine runs; the count is back at 0 at
        // the end of the test.
        EXPECT_GT(ModalDialogCount(), 0);
        ++runs;
        Options().Mode = 1; // beginner
        Options().PrimaryBrowser = QStringLiteral("Recorder");
        Options().ClipDel = 17;
        return runs == 1; // the second run is cancelled
    };
    TfrmMain frm;
    // Entries have the form name=command. The routine picks the name Recorder, and after
    // acceptance PrimaryBrowserCommand holds the part after the equals sign.
    InstalledBrowsers->append(QStringLiteral("Recorder=/opt/recorder/bin/recorder"));
    QAction* options = frm.Action(QStringLiteral("acOptions"));
    ASSERT_TRUE(options->isEnabled());
    QAction* generate = frm.Action(QStringLiteral("acGeneratePassword"));
    // Visible to begin with, so its disappearance below is owed to the accepted options.
    ASSERT_TRUE(generate->isVisible());
    options->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(generate->isVisible()) << "the beginner mode applies at once";
    EXPECT_EQ(PrimaryBrowserCommand, QStringLiteral("/opt/recorder/bin/recorder"));
    EXPECT_TRUE(ReadAll(OptionsIniFile()->FileName()).contains("ClipDel=17")) << "the options file is written";
    // Cancel changes nothing the dialog did not change itself.
    Options().Mode = 0;
    // Puts the button back before the second run, so that a change made by that run would show.
    frm.ApplyMode();
    options->trigger();
    EXPECT_EQ(runs, 2);
    // The routine has set the beginner mode again, but after a cancel the mode is not applied, so
    // the button stays.
    EXPECT_TRUE(generate->isVisible());
    EXPECT_EQ(ModalDialogCount(), 0);
}

TEST_F(MainFrameCommands, AddonStorePagesOpenInThatBrowserOrTheDefaultOne)
{
    TfrmMain frm;
    QAction* firefox = frm.MenuItem(QStringLiteral("miFirefox"));
    QAction* chrome = frm.MenuItem(QStringLiteral("miChrome"));
    ASSERT_TRUE(firefox && chrome && frm.MenuItem(QStringLiteral("miEdge")));
    // The status tip holds the address of the store page, and the checks below compare with it.
    EXPECT_TRUE(firefox->statusTip().startsWith(QStringLiteral("https://")));
    // Firefox is installed (a recorder under its Linux name); Chrome is listed but missing.
    QTemporaryDir bin;
    InstallRecorder(bin.filePath(QStringLiteral("firefox-esr")));
    *InstalledBrowsers = {QStringLiteral("Firefox ESR=") + bin.filePath(QStringLiteral("firefox-esr")),
                          QStringLiteral("Google Chrome=/nonexistent/google-chrome")};
    firefox->trigger();
    // The installed browser is started with the address as its only argument, and nothing goes to
    // the default browser.
    EXPECT_EQ(Argv(QStringLiteral("firefox-esr")), QStringList{firefox->statusTip()});
    EXPECT_TRUE(Opened.isEmpty());
    chrome->trigger();
    // Edge is not in the list at all, Chrome is listed with a program that does not exist; both
    // end at the default browser.
    frm.miEdgeClick();
    EXPECT_EQ(Opened, QStringList({chrome->statusTip(), frm.MenuItem(QStringLiteral("miEdge"))->statusTip()}));
}

// Each installed browser's item shows the desktop's icon of its program; a missing one shows none.
TEST_F(MainFrameCommands, BrowserItemsShowTheirProgramsIcons)
{
    TfrmMain frm;
    QTemporaryDir bin;
    const QString program = bin.filePath(QStringLiteral("firefox-esr"));
    InstallRecorder(program);
    *InstalledBrowsers = {QStringLiteral("Firefox ESR=") + program,
                          QStringLiteral("Google Chrome=/nonexistent/google-chrome")};
    // The list was replaced after the window was built, so the items have to be made again from
    // it.
    frm.UpdateBrowsers();
    ASSERT_EQ(frm.BrowserActions().size(), 2);
    const QIcon shown = frm.BrowserActions().at(0)->icon();
    const QIcon desktop = QFileIconProvider().icon(QFileInfo(program));
    ASSERT_FALSE(shown.isNull());
    // QIcon has no comparison of its own, so sizes, name and drawn pixels are compared one after
    // the other.
    EXPECT_EQ(shown.availableSizes(), desktop.availableSizes());
    EXPECT_EQ(shown.name(), desktop.name());
    // Three sizes in two modes make six comparisons.
    for (int size : {16, 24, 32})
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
            EXPECT_EQ(shown.pixmap(size, mode).toImage(), desktop.pixmap(size, mode).toImage()) << size << " " << mode;
    // A copy, as the menus take it, draws the same.
    QAction copy(frm.BrowserActions().at(0)->icon(), QStringLiteral("copy"));
    EXPECT_EQ(copy.icon().pixmap(16).toImage(), desktop.pixmap(16).toImage());
    // The item of the missing program is still there, only without an icon.
    EXPECT_TRUE(frm.BrowserActions().at(1)->icon().isNull());
}

TEST_F(MainFrameCommands, WebPagesAndTogglesFollowTheirSettings)
{
    {
        // The second address is no web page; the command for it is triggered below like the
        // others.
        TFLIniFile* ini = OptionsIniFile();
        ini->WriteString(QStringLiteral("Links"), QStringLiteral("HomePage"), QStringLiteral("https://example.org/home"));
        ini->WriteString(QStringLiteral("Links"), QStringLiteral("SupportPage"), QStringLiteral("-oops"));
    }
    Options().ToolbarSmallVisible = true;
    Options().ToolbarShowCaptions = false;
    TfrmMain frm;
    frm.Action(QStringLiteral("acFLOnline"))->trigger();
    frm.Action(QStringLiteral("acSupport"))->trigger();
    frm.Action(QStringLiteral("acConfigDirectory"))->trigger();
    // Three commands ran but only two addresses were opened: the home page and the data folder as
    // a file address.
    EXPECT_EQ(Opened, QStringList({QStringLiteral("https://example.org/home"),
                                   QUrl::fromLocalFile(DataFolder()).toString()}))
        << "an address that is no web page never leaves";
    // The two settings start with opposite values, so a check mark tied to the wrong setting would
    // show here.
    EXPECT_TRUE(frm.Action(QStringLiteral("acShowToolbar"))->isChecked());
    EXPECT_FALSE(frm.Action(QStringLiteral("acShowCaptions"))->isChecked());
    frm.Action(QStringLiteral("acShowToolbar"))->trigger();
    frm.Action(QStringLiteral("acShowCaptions"))->trigger();
    // Each trigger flips its own option: the toolbar goes from true to false, the captions from
    // false to true.
    EXPECT_FALSE(Options().ToolbarSmallVisible);
    EXPECT_TRUE(Options().ToolbarShowCaptions);
    for (const char* name : {"acGroupSubfolders", "acTutorial", "acViewThumbnails", "acRemoteBackup",
                             "acOpenServerFile", "acServerRefresh"})
        EXPECT_FALSE(frm.Action(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_FALSE(frm.Action(QStringLiteral("acFeedback"))->isVisible());
}

TEST_F(MainFrameCommands, TheViewSwitchesIntoTheTopBarThroughTheMainWindow)
{
    int made = 0;
    // The factory counts its calls and returns no bar, so the test also covers a switch for which
    // none could be made.
    SetTopBarFactory([&made](bool) -> std::unique_ptr<ITopBar> {
        ++made;
        return nullptr;
    });
    TfrmMain frm;
    // Only messages of the switch itself are to count, not those from building the window.
    Shown.clear();
    frm.TopBarMode();
    // The window asked the factory exactly once and showed no message about the bar it did not
    // get.
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(Shown.isEmpty());
}

} // namespace
