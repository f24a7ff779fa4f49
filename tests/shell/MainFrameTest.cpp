/*
 * Starts, uses and closes the real main window and checks what it leaves behind: folders, registry
 * values, option files, menus, title bar, dialogs and browser commands. A test mostly calls
 * StartDataModule(), adjusts Options() and then constructs a TfrmMain, because the constructor
 * acts on those options and does the start-up work under test. Fakes enter through SetViewFactory
 * and SetManagerFactory, while probes and presenters stand in for the OpenSSL version, the browser
 * call and the dialogs. Options, the registry file, the program file name and the active language
 * are global, so tests that replace a probe, the language or the program name put it back.
 */
#include "ShellTestEnv.h"
#include "../fakes/FakeShellPeers.h"

#include "services/flDialogTemplate.h"
#include "services/flIniFile.h"
#include "services/flSettingsContainer.h"
#include "shell/flMainFrame.h"
#include "shell/flProgramStart.h"
#include "services/flGlobalTexts.h"
#include "services/flModalDialogs.h"
#include "services/flUtilitiesClipboard.h"

#include "platform/flWait.h"

#include <QClipboard>
#include <QDate>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>
#include <QToolButton>
#include "services/flTheme.h"
#include "services/flMutex.h"
#include <QDir>
#include <QGuiApplication>

#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>

namespace {
QString DataFile(const QString& name) { return DataFolder() + QLatin1Char('/') + name; }

// True when some pixel of the area is far from the colour.
bool HasPixelOtherThan(const QImage& image, const QRect& area, QColor colour)
{
    // QRect's bottom() and right() are the last row and column inside the area, hence the
    // inclusive bounds: QRect(10, 10, 28, 28) is scanned from 10 to 37. An empty or negative area
    // runs no round and gives false.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are summed, from 0 to 765. White against #0D4E88 gives
            // 242 + 177 + 119 = 538 and counts, while a pixel 50 off in each channel gives exactly
            // 150 and does not.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) > 150)
                return true;
        }
    return false;
}
// One database tab, selected, with its database loaded.
void OpenLoadedTab(TfrmMain& frm, FakeViewLog& log, const QString& name)
{
    // The factory keeps a reference to the log, so the log has to outlive the window; callers
    // declare it before the TfrmMain. FLoaded is set before the view is handed over, so the frame
    // meets a database that is already loaded.
    SetViewFactory([&log](const TCurFile& f, QWidget* parent) {
        auto* v = new FakeView(f, parent, log);
        v->FLoaded = true;
        return v;
    });
    TCurFile file;
    file.DisplayFileName = name;
    frm.InitializeTab(file);
    // The page-change handler is called by hand, so the frame has reacted to the new tab before
    // the helper returns and callers can test commands such as acLockAll at once.
    frm.PageControl1Change();
}
} // namespace

TEST_F(ShellTest, FreshStartCreatesFoldersRegistryAndClosingWritesOptions)
{
    StartDataModule();
    {
        // The inner scope destroys the window before the files are read below, so that what is
        // written on close and on destruction is on disk by then.
        TfrmMain frm;
        ASSERT_FALSE(frm.CreationAborted());
        EXPECT_TRUE(DataFolder().startsWith(Env("XDG_DATA_HOME")));
        for (const char* sub : {"Temp", "OIDC"}) {
            const QFileInfo fi(DataFile(QString::fromLatin1(sub)));
            EXPECT_TRUE(fi.isDir()) << sub;
            // The mask 0x0077 covers Qt's read, write and execute bits for group and others; the
            // owner's bits lie outside it. A result of zero means a private folder.
            EXPECT_EQ(fi.permissions() & 0x0077, QFileDevice::Permissions()) << "others may read " << sub;
        }
        // The default database folder and its backup folder, below the user's documents.
        EXPECT_TRUE(QFileInfo(Env("HOME") + QStringLiteral("/Documents/Ferrolock Keep/Backup")).isDir());
        EXPECT_EQ(LocalCopyFolders().Network, Env("HOME") + QStringLiteral("/Documents/Ferrolock Keep/Network"));
        TFLRegistry reg;
        // The default is 0, so the value 1 shows that the start really wrote its count and that no
        // earlier run left one behind.
        EXPECT_EQ(reg.ReadInteger(QString(), QStringLiteral("RunCounter"), 0), 1);
        EXPECT_EQ(reg.ReadString(QString(), QStringLiteral("ExePath"), QString()), ProgramFileName());
        EXPECT_TRUE(reg.ValueExists(QString(), QStringLiteral("ActiveLanguage")));
        EXPECT_TRUE(frm.isVisible());
        Options().ClipDel = 33; // a changed option reaches the file at close
        EXPECT_TRUE(frm.close());
    }
    EXPECT_TRUE(QFileInfo::exists(DataFile(OptionsFileName)));
    const QFileInfo settings(UserSettingsFileName(DataFile(OptionsFileName)));
    EXPECT_TRUE(settings.exists()) << settings.filePath().toStdString();
    EXPECT_EQ(settings.permissions() & 0x0077, QFileDevice::Permissions()) << "the settings file is the user's alone";
    // The file is read back through a new TFLIniFile rather than through Options(), so 33 can come
    // from the disk alone.
    TFLIniFile back(DataFile(OptionsFileName));
    EXPECT_EQ(back.ReadInteger(QStringLiteral("Options"), QStringLiteral("ClipDel"), 0), 33);
    EXPECT_TRUE(back.SectionExists(QStringLiteral("Main")));

    // The second start counts on.
    StartDataModule();
    { TfrmMain frm; }
    // The second window was built and destroyed without close(), which shows that the start itself
    // does the counting: 1 becomes 2.
    EXPECT_EQ(TFLRegistry().ReadInteger(QString(), QStringLiteral("RunCounter"), 0), 2);
}

TEST_F(ShellTest, DamagedSettingsFileIsToldOnceAtStartAndKeptAtClose)
{
    StartDataModule();
    // The storage entry is a marker in the settings: it is saved with them at close and must be
    // missing once the file has become unreadable.
    SettingsContainer().StorageLocations.Add()->Title = QStringLiteral("NAS");
    {
        TfrmMain frm;
        EXPECT_TRUE(frm.close());
    }
    const QString appdata = UserSettingsFileName(DataFile(OptionsFileName));
    QFile f(appdata);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray damaged = f.readAll();
    // Guards the indexes 20 and 21 used below and makes sure that the file has some content behind
    // them.
    ASSERT_GT(damaged.size(), 100);
    // Two bytes of the header's salt: the whole payload decrypts to garbage.
    damaged[20] = char(damaged[20] ^ 0x21);
    damaged[21] = char(damaged[21] ^ 0x12);
    // readAll() left the position at the end; without the seek the damaged copy would be appended
    // behind the intact one. Both have the same length, so the old bytes are overwritten
    // completely.
    f.seek(0);
    f.write(damaged);
    f.close();
    // Empties the list in memory, otherwise "NAS" could still be found after the next start merely
    // because this process had kept it.
    SettingsContainer().StorageLocations.Clear();

    QStringList told;
    // The presenter records the text and answers OK in place of a dialog on screen. It refers to
    // the local list, so it has to be taken out again before the test ends.
    TTaskDialog::SetPresenter([&](TTaskDialog& d) {
        told << d.Text;
        return int(mrOk);
    });
    StartDataModule();
    {
        TfrmMain frm;
        ASSERT_FALSE(frm.CreationAborted());
        // The message must have come during construction, before any other step of this window.
        // ASSERT is needed because told[0] is read next.
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains(appdata)) << told[0].toStdString();
        EXPECT_FALSE(SettingsContainer().StorageLocations.FindByTitle(QStringLiteral("NAS")));
        EXPECT_TRUE(frm.close());
    }
    TTaskDialog::SetPresenter(nullptr);
    // Counted again after close and destruction: writing the settings anew must not bring up a
    // second message.
    EXPECT_EQ(told.size(), 1);
    QFile kept(appdata + QStringLiteral(".unreadable"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged) << "the damaged file lies beside the new one unchanged";
    // An independent container reads the file that the close wrote. It must load and name no
    // unreadable file, so the next start has nothing to complain about.
    TSettingsContainer fresh;
    EXPECT_TRUE(fresh.LoadFromFile(appdata));
    EXPECT_TRUE(fresh.UnreadableFile().isEmpty());
}

TEST_F(ShellTest, PortableRunKeepsItsDataBesideTheProgramAndWritesNoRegistryValues)
{
    // "usb.ini" beside the program makes the run portable: the settings live beside it.
    QTemporaryDir stick;
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. It stays empty, since its presence is what counts.
    QFile(stick.filePath(QStringLiteral("usb.ini"))).open(QIODevice::WriteOnly);
    // The order matters: the program name has to point into the stick's folder before the unit
    // initialization looks for "usb.ini" there, and the data module has to start after that.
    SetProgramFileName(stick.filePath(QStringLiteral("FerrolockKeep")));
    MainFrameUnitInitialization();
    ASSERT_TRUE(IsPortable());
    StartDataModule();
    {
        TfrmMain frm;
        EXPECT_TRUE(frm.close());
    }
    SetProgramFileName(QString());
    // The program name has already been reset here, so this holds because the data folder was
    // settled during initialization and is not derived from the name again.
    EXPECT_EQ(DataFolder(), QDir::cleanPath(stick.path()));
    EXPECT_TRUE(QFileInfo::exists(stick.filePath(OptionsFileName)));
    EXPECT_TRUE(QFileInfo::exists(UserSettingsFileName(stick.filePath(OptionsFileName))));
    // The default registry file must not exist at all, which is stricter than finding no values in
    // it.
    EXPECT_FALSE(QFileInfo::exists(TFLRegistry::DefaultFileName()));
}

TEST_F(ShellTest, OpenSSLOtherThanVersion3StopsTheStart)
{
    // The probe is a reference to shared state. The copy is put back right after the construction,
    // before the checks, so later tests see the real version again.
    auto& probe = TfrmMain::OpenSSLVersionProbe();
    const auto saved = probe;
    // OpenSSL keeps the major version in the top hexadecimal digit of this number. It is 1 here,
    // so the test for version 3 must fail.
    probe = [] { return 0x1010107fUL; };
    StartDataModule();
    // The answer has to be arranged before the constructor runs, since the message box appears
    // inside it and waits there for a reply.
    AnswerNextMessageBox();
    TfrmMain frm;
    probe = saved;
    // A refused start is reported through this flag and not by an exception, so the object exists
    // and whoever creates it has to ask.
    EXPECT_TRUE(frm.CreationAborted());
    EXPECT_EQ(BoxText, QStringLiteral("Failed to load OpenSSL Library."));
    // Nothing after the check ran: no run counted, nothing shown.
    EXPECT_FALSE(frm.isVisible());
    EXPECT_FALSE(TFLRegistry().ValueExists(QString(), QStringLiteral("RunCounter")));
}

TEST_F(ShellTest, CloseAsMinimizeMinimizesButExitCloses)
{
    StartDataModule();
    Options().CloseAsMinimize = true;
    TfrmMain frm;
    // close() returns false because the window refuses the close event and minimizes itself
    // instead.
    EXPECT_FALSE(frm.close());
    EXPECT_TRUE(frm.isMinimized() || frm.windowState().testFlag(Qt::WindowMinimized));
    // The option is still on here, so the exit command has to get past it by itself.
    frm.Action(QStringLiteral("acExit"))->trigger();
    EXPECT_FALSE(frm.isVisible());
}

TEST_F(ShellTest, HomeTabMenusTitleBarAndStatusBar)
{
    StartDataModule();
    TfrmMain frm;
    // The small dialogs take the main window as their owner.
    EXPECT_EQ(MainForm(), &frm);
    // The size is fixed and the pending events are run so that the layout has settled before
    // widths and positions are compared below.
    frm.resize(1200, 800);
    QApplication::processEvents();
    EXPECT_EQ(frm.PageControl()->count(), 1);
    EXPECT_EQ(frm.PageControl()->tabText(0), QStringLiteral("   Home   "));
    // The frame alone, without the server layer's manager: the Home tab stays empty.
    EXPECT_EQ(frm.Manager(), nullptr);
    // These items need an open database or an entry, and the Home tab offers neither. The menu
    // heads in the next loop stay enabled so that they can still be opened.
    for (const char* item : {"miClose", "miAddEntry", "miOpenURLwith", "miTANs", "miSave", "miModify"})
        EXPECT_FALSE(frm.MenuItem(QString::fromLatin1(item))->isEnabled()) << item;
    for (const char* item : {"miEdit", "miFolder", "miEntry", "miSearch"})
        EXPECT_TRUE(frm.MenuItem(QString::fromLatin1(item))->isEnabled()) << item;
    EXPECT_FALSE(frm.Action(QStringLiteral("acLockAll"))->isEnabled());
    EXPECT_TRUE(frm.Action(QStringLiteral("acOptions"))->isEnabled());
    EXPECT_EQ(frm.StatusPanel(0)->text(), QStringLiteral("Ferrolock Keep 19"));
    // A status tip replaces the product name in panel 0. Of a two-part hint "short|long" the part
    // behind the bar is shown, and an empty tip brings the product name back.
    QStatusTipEvent hint(QStringLiteral("Locks every open database"));
    QApplication::sendEvent(&frm, &hint);
    EXPECT_EQ(frm.StatusPanel(0)->text(), QStringLiteral("Locks every open database"));
    QStatusTipEvent twoPart(QStringLiteral("Lock|Locks every open database"));
    QApplication::sendEvent(&frm, &twoPart);
    EXPECT_EQ(frm.StatusPanel(0)->text(), QStringLiteral("Locks every open database"));
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(&frm, &none);
    EXPECT_EQ(frm.StatusPanel(0)->text(), QStringLiteral("Ferrolock Keep 19"));
    // Panels 0 and 1 share the width the fixed panels leave.
    EXPECT_EQ(frm.StatusPanel(0)->width(), frm.StatusPanel(1)->width());
    EXPECT_GT(frm.StatusPanel(0)->width(), 100);
    // Eight menus in the title bar's tool bar, to the right of the product name.
    EXPECT_EQ(frm.MenuToolBar()->actions().size(), 8);
    EXPECT_GT(frm.MenuToolBar()->geometry().left(), 48);
    // Separators are never clickable, in sub-menus too.
    for (const char* menu : {"miFile", "miSort"})
        for (QAction* a : frm.MenuItem(QString::fromLatin1(menu))->menu()->actions())
            if (a->isSeparator()) {
                EXPECT_FALSE(a->isEnabled()) << menu;
            }
    // The status bar follows its option.
    frm.Action(QStringLiteral("acShowStatusbar"))->trigger();
    EXPECT_FALSE(Options().StatusbarVisible);
    EXPECT_FALSE(frm.statusBar()->isVisible());
}

TEST_F(ShellTest, ThemeSwitchRepaintsAccentColourAndManagerHeader)
{
    FakeManager* manager = nullptr;
    // The lambda notes the pointer while handing the fake over, so the test can look into the
    // manager that the frame made for itself.
    SetManagerFactory([&manager](QWidget* parent) { return manager = new FakeManager(parent); });
    Options().ColorTheme = 1;
    StartDataModule();
    // Set a second time because StartDataModule() ran in between; the constructor must meet theme
    // 1 whatever that call did to the options.
    Options().ColorTheme = 1;
    TfrmMain frm;
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(frm.AccentColor(), QStringLiteral("#0D4E88"));
    // The manager must have received the colour during construction, and the switch below must
    // reach frame and manager together.
    EXPECT_EQ(manager->Accent, QStringLiteral("#0D4E88"));
    frm.UpdateStyleColors(true);
    EXPECT_EQ(frm.AccentColor(), QStringLiteral("#030A14"));
    EXPECT_EQ(manager->Accent, QStringLiteral("#030A14"));
}

TEST_F(ShellTest, FailingSettingsWriteAtCloseStillClearsOurClipboard)
{
    StartDataModule();
    // Held by pointer so that the test decides when the destructor runs and can act between
    // close() and destruction.
    auto frm = std::make_unique<TfrmMain>();
    CopyTextToClipboard(QStringLiteral("s3cret-value"));
    ASSERT_TRUE(ClipboardHoldsOurText());
    // The settings file cannot be replaced: a folder stands in its place.
    ASSERT_TRUE(QDir().mkpath(UserSettingsFileName(DataFile(OptionsFileName))));
    EXPECT_TRUE(frm->close());
    // Arranged after close() and before reset(), because the failing write is expected to be
    // reported while the window is being destroyed.
    AnswerNextMessageBox();
    frm.reset();
    EXPECT_FALSE(BoxText.isEmpty()) << "the failure is reported once ";
    // The steps after the failed one (placement, options file) are skipped...
    EXPECT_FALSE(QFileInfo::exists(DataFile(OptionsFileName)));
    // Our text must leave the clipboard even though the write failed before, so the clearing
    // cannot depend on the steps that are skipped.
    EXPECT_FALSE(ClipboardHoldsOurText());
    EXPECT_NE(QGuiApplication::clipboard()->text(), QStringLiteral("s3cret-value"));
}

TEST_F(ShellTest, HandOverIsDroppedWhileAModalDialogIsOpenButALockWaitsForIt)
{
    FakeViewLog log;
    StartDataModule();
    TfrmMain frm;
    OpenLoadedTab(frm, log, QStringLiteral("/d/open.frld"));
    // A marker value: if the hand-over below were accepted in spite of the dialog, the last file
    // would no longer read "before".
    Options().LastFile = QStringLiteral("before");
    // Marks a modal dialog as open without showing one. It needs its EndModalDialog(), and the
    // count checked further down shows that the pair is balanced.
    BeginModalDialog();
    EXPECT_EQ(frm.WMCopyData(MakeCommandLineBuffer({QStringLiteral("/d/x.frld")})), 0);
    // "-lock" is not dropped: the later start has ended, so the lock waits for the dialog to end.
    frm.WMInstanceCommand(1);
    EXPECT_EQ(log.Locks, 0);
    EXPECT_TRUE(frm.isVisible());
    // Events are processed for 200 ms, so a lock that ignored the dialog would have the time to
    // run and be counted.
    fl::SleepPumping(200, nullptr, 10);
    EXPECT_EQ(log.Locks, 0) << "never under an open dialog";
    EndModalDialog();
    EXPECT_EQ(Options().LastFile, QStringLiteral("before"));
    EXPECT_EQ(ModalDialogCount(), 0);
    // The lock follows the end of the dialog with a delay, so the test pumps events until it has
    // been counted and gives up after two seconds.
    ASSERT_EQ(fl::WaitPumping([&log] { return log.Locks == 1; }, 2000), fl::TWaitResult::Done);
    EXPECT_FALSE(frm.isVisible());
}

TEST_F(ShellTest, UserSettingsAreBoundToTheUserAndSharedTextsFollowTheLanguage)
{
    StartDataModule();
    TfrmMain frm;
    // The unit start-up made the global containers; the settings carry the user's token.
    ASSERT_EQ(AppSettings, &SettingsContainer());
    ASSERT_NE(InstalledBrowsers, nullptr);
    EXPECT_EQ(AppSettings->HardwareToken, HardwareTokenOf(GetCurrentUserSid()));
    // The length is checked on its own because two empty strings would pass the comparison above
    // as well.
    EXPECT_EQ(AppSettings->HardwareToken.size(), 40);
    EXPECT_EQ(GetRootFolderName(), QStringLiteral("My Passwords"));
    EXPECT_EQ(GlobalTexts().FieldKindCaptions[0], QStringLiteral("User name"));
    EXPECT_EQ(strSHigh, QStringLiteral("High"));

    // The window already exists here, so the switch has to renew the shared texts as well as the
    // captions of menus, tab and buttons already made.
    ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langGerman));
    EXPECT_EQ(strSHigh, QStringLiteral("Hoch"));
    EXPECT_EQ(GlobalTexts().strSGroup, QStringLiteral("Ordner"));
    EXPECT_EQ(frm.MenuItem(QStringLiteral("miFile"))->text(), QStringLiteral("&Datei"));
    EXPECT_EQ(frm.PageControl()->tabText(0), QStringLiteral("   Start   "));
    // The title bar's button shows the menu caption without its "&" and padded with blanks:
    // "&Datei" becomes " Datei  ".
    EXPECT_EQ(frm.findChild<QToolButton*>(QStringLiteral("btnmiFile"))->text(), QStringLiteral(" Datei  "));
    EXPECT_EQ(frm.MenuItem(QStringLiteral("miSave"))->text(), QStringLiteral("&Speichern"));
    // Going back proves that the switch works in both directions and leaves English active for the
    // tests that follow.
    LangDispatcher().SetActiveLanguage(langEnglish);
    EXPECT_EQ(strSHigh, QStringLiteral("High"));
    EXPECT_EQ(frm.MenuItem(QStringLiteral("miFile"))->text(), QStringLiteral("&File"));
}

TEST_F(ShellTest, TitleBarShowsLogoNameAndThreeCommandButtons)
{
    StartDataModule();
    Options().ColorTheme = 1;
    TfrmMain frm;
    frm.resize(1200, 800);
    QApplication::processEvents();
    // Options, Lock all and Search in this order, with the header pictures 3, 1 and 5.
    QList<QToolButton*> buttons;
    for (const char* name : {"FOptionsButtonItem", "FLockAllButtonItem", "FSearchButtonItem"})
        buttons << frm.TitleBar()->findChild<QToolButton*>(QString::fromLatin1(name));
    // findChild() gives null for a missing button, and the checks below dereference all three, so
    // the test stops here in that case.
    ASSERT_FALSE(buttons.contains(nullptr));
    EXPECT_EQ(buttons[0]->property("Tag").toInt(), 3);
    EXPECT_EQ(buttons[1]->property("Tag").toInt(), 1);
    EXPECT_EQ(buttons[2]->property("Tag").toInt(), 5);
    EXPECT_LT(buttons[0]->x(), buttons[1]->x());
    EXPECT_LT(buttons[1]->x(), buttons[2]->x());
    EXPECT_EQ(buttons[1]->isEnabled(), frm.Action(QStringLiteral("acLockAll"))->isEnabled());
    EXPECT_FALSE(buttons[0]->toolTip().isEmpty());

    EXPECT_EQ(frm.TitleBar()->height(), 48);
    // The bar is painted into an image, so the pictures can be checked by their pixels and not
    // merely by the presence of widgets.
    const QImage bar = frm.TitleBar()->grab().toImage();
    const QColor accent(frm.AccentColor());
    // The point (2, 2) lies outside the logo square that starts at (10, 10), so it must show the
    // bare background colour.
    EXPECT_EQ(bar.pixelColor(2, 2), accent);
    // The logo square, the product name between it and the menu, and each button's picture.
    EXPECT_TRUE(HasPixelOtherThan(bar, QRect(10, 10, 28, 28), accent)) << "no logo";
    // The area reaches from x = 48 to the menu's left edge. If the menu began at 48 or before, the
    // width would be zero or less and the helper would return false.
    EXPECT_TRUE(HasPixelOtherThan(bar, QRect(48, 10, frm.MenuToolBar()->x() - 48, 28), accent)) << "no name";
    for (QToolButton* b : buttons)
        EXPECT_TRUE(HasPixelOtherThan(bar, b->geometry().adjusted(12, 12, -12, -12), accent)) << b->objectName().toStdString();
    EXPECT_GT(frm.MenuToolBar()->x(), 48 + 60) << "the menu starts right of the product name";
}

TEST_F(ShellTest, StartStatesAndLockedStart)
{
    // As the rows show, start state 0 is normal, 1 minimized, 2 the top bar, and 3 repeats
    // LastState: {3, 1} starts minimized and {3, 2} with the top bar. A locked start leaves the
    // window hidden and not minimized. It still activates the top bar for state 2, but not for
    // state 3 with last state 2.
    const struct {
        int StartState, LastState;
        bool StartLocked;
        bool Visible, Minimized, TopBar;
    } cases[] = {
        {0, 0, false, true, false, false}, {0, 0, true, false, false, false}, {1, 0, false, true, true, false},
        {1, 0, true, false, false, false}, {2, 0, false, true, false, true},  {2, 0, true, false, false, true},
        {3, 1, false, true, true, false},  {3, 2, false, true, false, true},  {3, 0, false, true, false, false},
        {3, 2, true, false, false, false},
    };
    for (const auto& c : cases) {
        // The data module is started anew for each row, before the options are set, so that a row
        // does not build on the one before.
        StartDataModule();
        Options().StartState = uint8_t(c.StartState);
        Options().LastState = c.LastState;
        Options().StartLocked = c.StartLocked;
        // A global that the row {2, 0} leaves true; without the reset the following rows would see
        // the old value.
        TopBarActive = false;
        TfrmMain frm;
        const std::string what = "state " + std::to_string(c.StartState) + " last " + std::to_string(c.LastState) +
                                 (c.StartLocked ? " locked" : "");
        EXPECT_EQ(frm.isVisible(), c.Visible) << what;
        EXPECT_EQ(frm.windowState().testFlag(Qt::WindowMinimized), c.Minimized) << what;
        EXPECT_EQ(TopBarActive, c.TopBar) << what;
    }
}

TEST_F(ShellTest, DpiChangeRescalesOnceAfterOneSecond)
{
    StartDataModule();
    TfrmMain frm;
    // The timer is found by its object name, so renaming it in the frame would make the assertion
    // below fail.
    auto* timer = frm.findChild<QTimer*>(QStringLiteral("TimerDPIChanged"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_FALSE(timer->isActive());
    Dm->ScaleFactor = 3.0; // as if the lists were sized for another screen
    // 54 is the base width 18 at the factor 3.0 set above. Rescaling must lead back to 18 times
    // the real factor, for example 27 at 1.5.
    Dm->SVGHeader.Width = 54;
    // The handler is called directly in place of a real change of monitor. It must start the timer
    // and leave the rescaling to it.
    frm.FormAfterMonitorDpiChanged();
    EXPECT_TRUE(timer->isActive());
    // Three seconds leave ample room for the one-second timer, and the wait ends as soon as the
    // timer has stopped.
    fl::WaitPumping([timer] { return !timer->isActive(); }, 3000);
    EXPECT_FALSE(timer->isActive()) << "it fires once";
    EXPECT_DOUBLE_EQ(Dm->ScaleFactor, MainScaleFactor);
    EXPECT_EQ(Dm->SVGHeader.Width, qRound(18 * MainScaleFactor));
}

TEST_F(ShellTest, HelpKeyOpensTheOnlineHelpPageOfTheActiveWindow)
{
    EXPECT_TRUE(OnlineHelpURL(QStringLiteral("options"), langGerman)
                    .endsWith(QStringLiteral("/de/dokumentation/onlinehilfe-client/options-de.htm")));
    // German has pages of its own; French and Dutch share the English ones.
    for (int lang : {langEnglish, langFrench, langDutch})
        EXPECT_TRUE(OnlineHelpURL(QStringLiteral("options"), lang)
                        .endsWith(QStringLiteral("/en/documentation/onlinehelp-client/options-en.htm")));
    // The slash becomes %2F and the question mark %3F while the dots stay, so the whole keyword
    // remains a single path segment and starts no query.
    EXPECT_TRUE(OnlineHelpURL(QStringLiteral("a/../b?c"), langEnglish).contains(QStringLiteral("a%2F..%2Fb%3Fc")))
        << "a keyword cannot leave the help folder";

    StartDataModule();
    // The window has to exist although the key goes to another widget: the F1 handling under test
    // is in force while the main window lives.
    TfrmMain frm;
    QStringList opened;
    auto& probe = TfrmMain::OpenURLProbe();
    const auto saved = probe;
    // Collects the addresses so that no browser is started during the test.
    probe = [&opened](const QString& url) { opened << url; };
    QWidget dialog;
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &f1);
    EXPECT_TRUE(opened.isEmpty()) << "no keyword, no page";
    dialog.setProperty("HelpKeyword", QStringLiteral("generator"));
    QApplication::sendEvent(&dialog, &f1);
    // Put back before the assertion, which may leave the test early and would then leave the probe
    // with a reference to a dead list.
    probe = saved;
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], OnlineHelpURL(QStringLiteral("generator"), langEnglish));
}

TEST_F(ShellTest, BrowsersOfTheMachineBecomeOpenWithCommands)
{
    StartDataModule();
    TfrmMain frm;
    ASSERT_NE(InstalledBrowsers, nullptr);
    ASSERT_GE(InstalledBrowsers->size(), 2);
    // An entry has the form "name=command", and the first two places are fixed: the built-in
    // browser, then the system default.
    EXPECT_TRUE(InstalledBrowsers->at(0).startsWith(QStringLiteral("<Internal Browser>=")));
    EXPECT_TRUE(InstalledBrowsers->at(1).startsWith(QStringLiteral("<System Default>=")));
    // The primary browser of the options is the system default.
    EXPECT_EQ(PrimaryBrowserCommand, InstalledBrowsers->at(1).section(QLatin1Char('='), 1));
    // With equal sizes the loop below can use one index for both lists.
    ASSERT_EQ(frm.BrowserActions().size(), InstalledBrowsers->size());
    for (int i = 0; i < InstalledBrowsers->size(); ++i) {
        QAction* a = frm.BrowserActions()[i];
        const QString name = InstalledBrowsers->at(i).section(QLatin1Char('='), 0, 0);
        EXPECT_EQ(a->text(), QStringLiteral("Open URL with ") + name);
        EXPECT_EQ(a->statusTip(), name);
        // The tag is the index into InstalledBrowsers, which ties an action to its command; the
        // order of both lists must therefore agree.
        EXPECT_EQ(a->property("Tag").toInt(), i);
    }
    // On the Home tab there is no entry whose address could be opened.
    EXPECT_FALSE(frm.MenuItem(QStringLiteral("miOpenURLwith"))->isEnabled());
    // The browser actions exist by now, as checked above, but the sub-menu stays empty as long as
    // no entry is selected.
    EXPECT_TRUE(frm.MenuItem(QStringLiteral("miOpenURLwith"))->menu()->isEmpty());
}

TEST_F(ShellTest, AfterShowHidesMissingProgramsAndStartsTheUpdaterByItsSchedule)
{
    // A program folder with an updater that notes its arguments, and no file tools.
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("updater-ran"));
    const QString updater = folder.filePath(QStringLiteral("flUpdater"));
    {
        QFile f(updater);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script appends with ">>", so a second start in the same round would leave two lines
        // and fail the exact comparison further down.
        f.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(marker).toUtf8());
    }
    // The script needs the execute bit. The scope above has already closed the file, so its text
    // is written and it is no longer open for writing when it is started.
    QFile::setPermissions(updater, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SetProgramFileName(folder.filePath(QStringLiteral("FerrolockKeep")));
    // Days are counted from 30 December 1899, so 1 January 1900 would be day 2. The last check is
    // stored on the same scale.
    const int today = int(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
    // The updater is due once the days since the last check reach the interval: 7 of 7 runs, 6 of
    // 7 does not, 1 of 1 does. Mode 2 starts nothing even after 30 days.
    const struct {
        int Mode, Interval, DaysSinceCheck;
        bool Runs;
    } cases[] = {{0, 7, 7, true}, {0, 7, 6, false}, {2, 7, 30, false}, {0, 1, 1, true}};
    for (const auto& c : cases) {
        // Removes the marker of the round before, which would otherwise pass for a new start.
        QFile::remove(marker);
        StartDataModule();
        Options().g_UpdateMode = c.Mode;
        Options().g_UpdateInterval = c.Interval;
        Options().g_LastCheck = today - c.DaysSinceCheck;
        TfrmMain frm;
        QApplication::processEvents(); // the after-show message
        // The folder holds no file tools, so the commands that need them must be hidden once the
        // after-show message has been handled.
        EXPECT_FALSE(frm.Action(QStringLiteral("acEncryptExternal"))->isVisible());
        EXPECT_FALSE(frm.Action(QStringLiteral("acEraseExternal"))->isVisible());
        EXPECT_TRUE(frm.Action(QStringLiteral("acUpdateManager"))->isEnabled()) << "the updater lies beside the client";
        // Where a start is expected the wait ends with the marker, after ten seconds at the
        // latest. Where none is expected the full 500 ms pass, to give a wrong start time to show
        // itself.
        fl::WaitPumping([&] { return QFileInfo::exists(marker); }, c.Runs ? 10000 : 500);
        EXPECT_EQ(QFileInfo::exists(marker), c.Runs) << "mode " << c.Mode << " interval " << c.Interval;
        if (c.Runs) {
            // The shell creates the marker before echo fills it, so the file can be seen while
            // still empty; the pause lets the text arrive.
            fl::SleepPumping(100);
            QFile f(marker);
            f.open(QIODevice::ReadOnly);
            EXPECT_EQ(f.readAll().trimmed(), QByteArray("/bg"));
        }
    }
    SetProgramFileName(QString());
}

TEST_F(ShellTest, BeginnerModeIsOfferedOnTheTwentiethStartOnly)
{
    for (int start : {20, 21}) {
        TFLRegistry reg;
        // The start adds one to the stored number, so 19 leads to the twentieth start and 20 to
        // the twenty-first.
        reg.WriteInteger(QString(), QStringLiteral("RunCounter"), start - 1);
        // Writes the value out, so that the registry object used by the window can read it.
        reg.Flush();
        StartDataModule();
        Options().Mode = 1;
        // The text of the first round would otherwise still be there and make the second round
        // look as if the question had been asked again.
        BoxText.clear();
        AnswerNextMessageBox(); // closing the question answers No
        TfrmMain frm;
        // The question comes after the construction, out of the event loop. The same 300 ms serve
        // in the second round to show that it stays away.
        fl::SleepPumping(300);
        if (start == 20)
            EXPECT_TRUE(BoxText.startsWith(QStringLiteral("You are still running the program in Beginner Mode.")));
        else
            EXPECT_TRUE(BoxText.isEmpty()) << "asked again on start " << start;
        // Answering No must leave the mode as it was.
        EXPECT_EQ(Options().Mode, 1);
    }
}

TEST_F(ShellTest, AnErrorDuringCreationReachesTheCallerAndLeavesNoWindowBehind)
{
    // The return type has to be spelled out because the lambda has no return statement from which
    // it could be deduced.
    SetManagerFactory([](QWidget*) -> IManager* { throw Exception(QStringLiteral("manager broke")); });
    StartDataModule();
    try {
        TfrmMain frm;
        ADD_FAILURE() << "the creation went on";
    } catch (const Exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("manager broke"));
    }
    // C++ does not run the destructor of an object whose constructor threw, so the constructor
    // itself has to withdraw what it had registered globally.
    EXPECT_EQ(MainWindow(), nullptr);
    EXPECT_EQ(ActiveView(), nullptr);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QWidget other;
    QApplication::sendEvent(&other, &f1); // no filter of the dead window runs
}

TEST_F(ShellTest, WindowMadeWhileAnotherLanguageIsActiveShowsItsCaptions)
{
    StartDataModule();
    // The language is chosen before the window exists, so no later switch can correct the
    // captions: the construction itself has to apply the translation.
    ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langGerman));
    {
        TfrmMain frm;
        EXPECT_EQ(frm.MenuItem(QStringLiteral("miFile"))->text(), QStringLiteral("&Datei"));
        EXPECT_EQ(frm.findChild<QToolButton*>(QStringLiteral("btnmiFile"))->text(), QStringLiteral(" Datei  "));
        EXPECT_EQ(frm.Action(QStringLiteral("acExit"))->text(), QStringLiteral("&Beenden"));
        EXPECT_TRUE(frm.TitleBar()->findChild<QToolButton*>(QStringLiteral("FLockAllButtonItem"))
                        ->toolTip()
                        .startsWith(QStringLiteral("Alles sperren")));
        EXPECT_EQ(frm.PageControl()->tabText(0), QStringLiteral("   Start   "));
    }
    // The window is already gone here, so this merely restores the global language for the tests
    // that follow.
    LangDispatcher().SetActiveLanguage(langEnglish);
}

TEST_F(ShellTest, WindowCommandsCarryTheirCaptionsAndShortcuts)
{
    StartDataModule();
    TfrmMain frm;
    // An empty shortcut is a statement too: it compares with an empty QKeySequence, so a command
    // that gains a shortcut unexpectedly fails the test.
    const struct {
        const char* Action;
        const char* Caption;
        const char* Shortcut;
    } commands[] = {
        {"acNewList", "New database", "Ctrl+Alt+N"}, {"acOpenDatabase", "Open database", "Ctrl+Alt+O"},
        {"acExit", "Exit", "Alt+F4"},                {"acLockAll", "Lock all", "Ctrl+L"},
        {"acMinimize", "Minimize", ""},              {"acRestore", "Open", ""},
        {"acOptions", "Options", "F10"},             {"acGeneratePassword", "Generate password", ""},
        {"acEncryptExternal", "Encrypt external files", ""}, {"acDecryptExternal", "Decrypt external files", ""},
        {"acEraseExternal", "Erase external files", ""},     {"acInstallUSB", "USB Installation", ""},
        {"acUpdateManager", "Search for update", ""}, {"acHelpContents", "Contents", "Ctrl+H"},
        {"acAbout", "About Ferrolock Keep", ""},     {"acGlobalSearch", "Global Search", "Shift+Ctrl+F"},
        {"acShowMainToolbar", "Main toolbar", ""},   {"acShowStatusbar", "Status bar", ""},
        {"acShowGroups", "Navigation Area", ""},     {"acShowDetails", "Details", ""},
        {"acSmallIcons", "Small icons", ""},         {"acLargeMinibarIcons", "Large icons", ""},
        {"acAddEntry", "New", ""},                   {"acOpenURLwith", "Open URL with", ""},
        {"acGroupBy", "Group by", ""},               {"acSortBy", "Sort by", ""},
    };
    for (const auto& c : commands) {
        QAction* a = frm.Action(QString::fromLatin1(c.Action));
        ASSERT_NE(a, nullptr) << c.Action;
        // text() returns a copy, so removing the "&" leaves the action itself unchanged.
        EXPECT_EQ(a->text().remove(QLatin1Char('&')), QString::fromLatin1(c.Caption)) << c.Action;
        // Compared as key sequences and not as text, so the order in which the modifiers are
        // written plays no part.
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(c.Shortcut))) << c.Action;
    }
    EXPECT_EQ(frm.Action(QStringLiteral("acRestore"))->statusTip(), QStringLiteral("Open application"));
    // The sub-menu heads show the captions of the commands they stand for.
    EXPECT_EQ(frm.MenuItem(QStringLiteral("miGrouping"))->text().remove(QLatin1Char('&')), QStringLiteral("Group by"));
    EXPECT_EQ(frm.MenuItem(QStringLiteral("miAddEntry"))->text().remove(QLatin1Char('&')), QStringLiteral("New"));

    // Contents opens the help page of the active window; the main window's keyword is "welcome".
    QStringList opened;
    auto& probe = TfrmMain::OpenURLProbe();
    const auto saved = probe;
    probe = [&opened](const QString& url) { opened << url; };
    frm.Action(QStringLiteral("acHelpContents"))->trigger();
    probe = saved;
    // Comparing the whole list also shows that the command opened exactly one page.
    EXPECT_EQ(opened, QStringList{OnlineHelpURL(QStringLiteral("welcome"), langEnglish)});
}

TEST_F(ShellTest, UnwritableRegistryDoesNotStopTheStart)
{
    // A folder where the registry file belongs: it can be neither read nor written.
    ASSERT_TRUE(QDir().mkpath(TFLRegistry::DefaultFileName()));
    StartDataModule();
    TfrmMain frm;
    // A registry without use must not count as a failed start: the window still appears and can be
    // closed normally.
    EXPECT_FALSE(frm.CreationAborted());
    EXPECT_TRUE(frm.isVisible());
    EXPECT_TRUE(frm.close());
}

TEST_F(ShellTest, LockAllHidesAndRestoreBringsTheWindowBackAsItWas)
{
    FakeViewLog log;
    StartDataModule();
    TfrmMain frm;
    OpenLoadedTab(frm, log, QStringLiteral("/d/a.frld"));
    // Maximized is the state that has to survive hiding and restoring; it is asserted first so
    // that the later check means something.
    frm.showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(frm.isMaximized());
    ASSERT_TRUE(frm.Action(QStringLiteral("acLockAll"))->isEnabled());

    frm.Action(QStringLiteral("acLockAll"))->trigger();
    EXPECT_FALSE(frm.isVisible());
    EXPECT_EQ(log.Locks, 1);
    EXPECT_FALSE(frm.Action(QStringLiteral("acLockAll"))->isEnabled()) << "nothing is open any more";
    EXPECT_TRUE(OptionsIniFile()->SectionExists(QStringLiteral("Main"))) << "the placement is kept at the lock";

    // Set to 1 so that the change to 0 by the restore can be seen.
    Options().LastState = 1;
    frm.Action(QStringLiteral("acRestore"))->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(frm.isVisible());
    // The window must return maximized and not at its normal size, although it was hidden in
    // between.
    EXPECT_TRUE(frm.isMaximized());
    EXPECT_EQ(Options().LastState, 0);
    EXPECT_FALSE(IsMinimized);
}
