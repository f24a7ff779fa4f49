// The main window's life: its creation and start state, the showing and the work after it, its
// private messages and help, and closing. The window's other concerns are in flMainFrame*.cpp.
#include "shell/flDialogCloser.h"
#include "shell/flMainFrame.h"
#include "shell/flCommandKeys.h"
#include "platform/flProductName.h"
#include "shell/addon/flAddonCommands.h"
#include "shell/addon/flPasskeyRoutines.h"
#include "shell/flBrowserSeams.h"
#include "shell/flMainFrameInternal.h"

#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "services/_langman.h"
#include "services/flBrowserLaunch.h"
#include "services/flModalDialogs.h"
#include "services/flDialogTemplate.h"
#include "services/flIniFile.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flRegistry.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMessageIds.h"
#include "shell/flPageControlMain.h"
#include "shell/flProgramStart.h"
#include "tools/flOptionsFile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStatusTipEvent>
#include <QSvgRenderer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <openssl/crypto.h>

namespace {

// The maker's site that holds the online help pages.
const QString OnlineHelpHost = QStringLiteral("https://www.norvane.com");

TfrmMain* GMainWindow = nullptr;

// The options file the settings file sits beside; an options object without a name still puts
// the settings into the data folder.
QString OptionsFilePath(const TFLIniFile& ini)
{
    return ini.FileName().isEmpty() ? DataFolder() + QLatin1Char('/') + OptionsFileName : ini.FileName();
}

} // namespace

IDatabaseView* GActiveView = nullptr;

int Scaled(const QWidget* w, int pixels96) { return qRound(pixels96 * w->logicalDpiX() / 96.0); }

// ---------------------------------------------------------------------------------------------
// Unit globals

TSettingsContainer* AppSettings = nullptr;
QStringList* InstalledBrowsers = nullptr;
bool TopBarActive = false;
bool IsMinimized = false;
double MainScaleFactor = 1.0;
QString PrimaryBrowserCommand;
QString strSAttachment, strSAttachments, strSErrorOpening, strSHigh, strSMedium, strSLow, strSExpired, strSComments,
    strSCategory, strSURL, strSUsername, strSImportance, strSExpiryDate, strSLastModified, strSDescription, strSTags,
    strSAuthor;

void MainFrameUnitInitialization()
{
    // The tabs' close buttons are the page control's own (flPageControlMain): nothing to install.
    InitDataFolder();
    AppSettings = &SettingsContainer();
    if (!InstalledBrowsers) InstalledBrowsers = new QStringList;
    LocalPolicy();
}

void MainFrameUnitFinalization()
{
    delete InstalledBrowsers;
    InstalledBrowsers = nullptr;
    // The settings and the policy belong to the services and live to the end of the process;
    // what they hold of secrets is dropped now.
    if (AppSettings) AppSettings->ClearData();
    AppSettings = nullptr;
}

QString OnlineHelpURL(const QString& keyword, int language)
{
    const QString path = language == langGerman ? QStringLiteral("/de/dokumentation/onlinehilfe-client/%1-de.htm")
                                                : QStringLiteral("/en/documentation/onlinehelp-client/%1-en.htm");
    return OnlineHelpHost + path.arg(QString::fromUtf8(QUrl::toPercentEncoding(keyword)));
}

QString& CmdLineEntry()
{
    static QString value;
    return value;
}

QString& CmdLineStorageId()
{
    static QString value;
    return value;
}

IDatabaseView* ActiveView() { return GActiveView; }
void SetActiveView(IDatabaseView* view) { GActiveView = view; }
TfrmMain* MainWindow() { return GMainWindow; }

std::function<unsigned long()>& TfrmMain::OpenSSLVersionProbe()
{
    static std::function<unsigned long()> probe = [] { return OpenSSL_version_num(); };
    return probe;
}

std::function<void(const QString&)>& TfrmMain::OpenURLProbe()
{
    static std::function<void(const QString&)> probe = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    return probe;
}

// ---------------------------------------------------------------------------------------------
// Creation

TfrmMain::TfrmMain(const QStringList& parameters, QWidget* parent)
    : QMainWindow(parent), FIni(*[] {
          TFLIniFile* ini = OptionsIniFile();
          if (!ini) throw Exception(LangText("TfrmMain", "txtNoDataModule"));
          return ini;
      }())
{
    setObjectName(QStringLiteral("frmMain"));
    GMainWindow = this;
    // The small dialogs centre on the main window and take it as their owner.
    SetMainForm(this);
    setProperty("HelpKeyword", QStringLiteral("welcome"));
    // The tool bars below are made in the style the program keeps; the theme's colours follow.
    UseProgramStyle();
    // The form's components in the active language, then its creation handler.
    CreateTexts();
    CreateActions();
    CreateMenus();
    ApplyCaptions();
    CreateTitleBar();
    PageControl1 = new flPageControlMain::TPageControl(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    tsHome = new QWidget(PageControl1);
    tsHome->setObjectName(QStringLiteral("tsHome"));
    auto* homeLayout = new QVBoxLayout(tsHome);
    homeLayout->setContentsMargins(0, 0, 0, 0);
    PageControl1->addTab(tsHome, siLang->Tx(QStringLiteral("tsHome")));
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TitleBar());
    layout->addWidget(PageControl1, 1);
    setCentralWidget(central);
    CreateStatusBar();
    TimerDPIChanged = new QTimer(this);
    TimerDPIChanged->setObjectName(QStringLiteral("TimerDPIChanged"));
    TimerDPIChanged->setInterval(1000);
    TimerDPIChanged->setSingleShot(true);
    connect(TimerDPIChanged, &QTimer::timeout, this, &TfrmMain::TimerDPIChangedTimer);
    try {
        FormCreate(parameters);
        // Every item exists now: the texts follow each change of language from here on.
        siLang->Attach(this);
        ApplyCaptions();
    } catch (...) {
        // The error goes on to the main routine's handler; nothing may point at this window.
        qApp->removeEventFilter(this);
        for (IDatabaseView* v : std::as_const(FViews)) delete v;
        FViews.clear();
        GActiveView = nullptr;
        GMainWindow = nullptr;
        SetMainForm(nullptr);
        throw;
    }
}

TfrmMain::~TfrmMain()
{
    qApp->removeEventFilter(this);
    if (!FCreationAborted) FormDestroy();
    for (IDatabaseView* v : std::as_const(FViews)) delete v;
    FViews.clear();
    GActiveView = nullptr;
    FManager.reset();
    if (GMainWindow == this) GMainWindow = nullptr;
    if (MainForm() == this) SetMainForm(nullptr);
}

void TfrmMain::FormCreate(const QStringList& parameters)
{
    // The DPI handler waits for the end of the creation.
    FStarting = true;
    FDpiHandlerInstalled = false;
    // Version 3 of the crypto library is what every cipher, TLS and key routine is built on.
    if ((OpenSSLVersionProbe()() >> 28) != 3) {
        TMessageBox::critical(nullptr, fl::kProgramTitle, siLang->Tx(QStringLiteral("txtOpenSSLFailed")));
        FCreationAborted = true; // the main routine ends the program
        return;
    }
    // The embedded browser may use the system account's single sign-on.
    qputenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--enable-features=msSingleSignOnOSForPrimaryAccountIsShared");
    // Menus one point larger, once per run.
    static bool menuFontEnlarged = false;
    if (!menuFontEnlarged) {
        QFont menuFont = QApplication::font("QMenu");
        menuFont.setPointSizeF(menuFont.pointSizeF() + 1);
        QApplication::setFont(menuFont, "QMenu");
        menuFontEnlarged = true;
    }
    FClientVersion = GetProgramVersion();
    // Theme, accent colour, title-bar buttons.
    ApplyTheme(Options().ColorTheme);
    UpdateStyleColors(DarkStyle());
    FOptionsButtonItem = AddTitleBarButton(QStringLiteral("FOptionsButtonItem"), 3, Action(QStringLiteral("acOptions")));
    FLockAllButtonItem = AddTitleBarButton(QStringLiteral("FLockAllButtonItem"), 1, Action(QStringLiteral("acLockAll")));
    FSearchButtonItem = AddTitleBarButton(QStringLiteral("FSearchButtonItem"), 5, Action(QStringLiteral("acGlobalSearch")));
    FLogo = std::make_unique<QSvgRenderer>(QStringLiteral(":/LOGO_WHITE"));
    // The menus data module is not made here: it is the on-screen keyboard's, made with its first
    // window.
    LoadSharedTexts();
    RecreateDirectories();
    // The user settings, bound to this user (hex SHA-1 of the SID text).
    LoadUserSettings(OptionsFilePath(FIni));
    // The administrator's local policy; its forced options apply at once.
    LoadLocalPolicy(DataFolder(), ExpectedPolicyToken());
    ApplyOptionsPolicy(LocalOptionsPolicy());
    // The manager of the Home tab is the server layer's, registered at start (a frame built
    // without one, in a test of the frame alone, has an empty Home tab).
    if (ManagerFactory()) FManager.reset(ManagerFactory()(tsHome));
    if (FManager) {
        tsHome->layout()->addWidget(FManager->Widget());
        FManager->Widget()->setVisible(true);
        FManager->SetAccentColor(FAccentColor);
    }
    // The rest of the policy (actions, modes) applies with the interface modes.
    InitModesAndPolicy();
    UpdateTitle();
    // Updates only for an installed copy that has its updater.
    Action(QStringLiteral("acUpdateManager"))
        ->setEnabled(QFileInfo::exists(ProgramFolder() + QStringLiteral("/flUpdater")) && !IsPortable());
    SetDefaultBounds();
    RestoreFormSettings(FIni, this, QStringLiteral("Main"));
    MainScaleFactor = logicalDpiX() / 96.0;
    // The storage images at the window's scale.
    if (dmStorage) {
        dmStorage->ScaleFactor = MainScaleFactor;
        dmStorage->InitImageLists();
        dmStorage->LoadServiceIcons();
    }
    SetBrowserEmulationMode();
    // The browsers and the command of the primary one.
    if (InstalledBrowsers) {
        InstalledBrowsers->clear();
        GetInstalledBrowsers(*InstalledBrowsers);
        PrimaryBrowserCommand.clear();
        for (const QString& line : std::as_const(*InstalledBrowsers))
            if (line.section(QLatin1Char('='), 0, 0) == Options().PrimaryBrowser) {
                PrimaryBrowserCommand = line.section(QLatin1Char('='), 1);
                break;
            }
    }
    UpdateBrowsers();
    SetProgramTitle(fl::kProgramTitle);
    // Help (F1) and hints; the client's input, minimize and restore.
    qApp->installEventFilter(this);
    CreateLockHandlers();
    InstallCommandKeys(this);
    RegisterHotkeys();
    UpdateRunInfo();
    // The session's lock, suspend and shutdown.
    StartSessionMonitor();
    FRegisteredSessionNotification = FSessionMonitor != nullptr;
    CreateMainPasskeyClient();
    // The browser add-on's channel.
    StartPipeServer();
    UpdateTrayIcon();
    RefreshToolbars();
    // The last session and the database of the command line (or the last one), drawn once
    // at the end.
    setUpdatesEnabled(false);
    try {
        RestoreSession();
        if (IsCommandLineDatabase(parameters.value(0))) {
            const TCommandLineSwitches& s = ParseCommandLineSwitches(parameters);
            Options().LastFile = s.DatabaseName;
            CmdLineEntry() = s.EntryFingerprint;
            CmdLineStorageId() = s.FileStorageUUID;
            OpenCommandLineFile();
        } else if (Options().UseLastFileAtStart && !Options().FileWasClosed && !Options().LastFile.isEmpty()) {
            OpenCommandLineFile();
        }
        StartState();
    } catch (...) {
        setUpdatesEnabled(true);
        throw;
    }
    setUpdatesEnabled(true);
    // The rest waits until the window has shown.
    fl::PostPrivateMessage(this, WM_AFTER_SHOW);
    // From now on a move to a screen of another DPI rescales the window.
    if (QWindow* w = windowHandle() ? windowHandle() : (winId(), windowHandle())) {
        auto watchScreen = [this](QScreen* s) {
            if (s) connect(s, &QScreen::logicalDotsPerInchChanged, this, &TfrmMain::FormAfterMonitorDpiChanged,
                           Qt::UniqueConnection);
        };
        watchScreen(w->screen());
        connect(w, &QWindow::screenChanged, this, [this, watchScreen](QScreen* s) {
            watchScreen(s);
            FormAfterMonitorDpiChanged();
        });
    }
    FDpiHandlerInstalled = true;
}

void TfrmMain::StartState()
{
    // Locking at start does not depend on the state of acLockAll: nothing may be open yet.
    const TOptionValues& o = Options();
    auto asTopBar = [this] {
        TopBarActive = true;
        ShowMainWindow();
        if (GActiveView && GActiveView->IsLoaded() && TopBarSwitch()) TopBarSwitch()->TopBarMode();
    };
    switch (o.StartState) {
    case 1:
        if (o.StartLocked) LockAll();
        else showMinimized();
        break;
    case 2:
        TopBarActive = true;
        if (o.StartLocked) LockAll();
        else asTopBar();
        break;
    case 3:
        if (o.StartLocked) LockAll();
        else if (o.LastState == 1) showMinimized();
        else if (o.LastState == 2) asTopBar();
        else ShowMainWindow();
        break;
    default:
        if (o.StartLocked) LockAll();
        else ShowMainWindow();
    }
}

void TfrmMain::RecreateDirectories()
{
    const TOptionValues& o = Options();
    const QString databases = ExpandLocationPath(o.Passwords.isEmpty() ? DatabasesFolder() : o.Passwords);
    const QString backups = ExpandLocationPath(o.Backups.isEmpty() ? DatabasesFolder() + QStringLiteral("/Backup")
                                                                   : o.Backups);
    if (!databases.isEmpty()) QDir().mkpath(databases);
    if (!backups.isEmpty()) QDir().mkpath(backups);
    for (const char* sub : {"Temp", "OIDC"}) {
        const QString folder = DataFolder() + QLatin1Char('/') + QLatin1String(sub);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    TLocalCopyFolders& f = LocalCopyFolders();
    f.Dropbox = databases + QStringLiteral("/Dropbox");
    f.GoogleDrive = databases + QStringLiteral("/GoogleDrive");
    f.OneDrive = databases + QStringLiteral("/OneDrive");
    f.Box = databases + QStringLiteral("/Box");
    f.HiDrive = databases + QStringLiteral("/HiDrive");
    f.Internet = databases + QStringLiteral("/Internet");
    f.Network = databases + QStringLiteral("/Network");
    FOpenDialogInitialDir = databases;
    setProperty("OpenDialogInitialDir", databases);
}

void TfrmMain::UpdateRunInfo()
{
    if (IsPortable()) return;
    // The registry stands as a file here, which can be unwritable (a config folder left to
    // root); the counter and the path are not worth refusing the start for.
    try {
        TFLRegistry reg;
        reg.WriteInteger(QString(), QStringLiteral("RunCounter"),
                         reg.ReadInteger(QString(), QStringLiteral("RunCounter"), 0) + 1);
        reg.WriteString(QString(), QStringLiteral("ExePath"), ProgramFileName());
        reg.WriteInteger(QString(), QStringLiteral("ActiveLanguage"), LangDispatcher().ActiveLanguage());
        reg.Flush();
    } catch (const Exception&) {
    }
}

void TfrmMain::SetDefaultBounds()
{
    setMinimumSize(MinimumWindowWidth(), Scaled(this, 640));
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect work = screen->availableGeometry();
    QRect r(0, 0, std::max(minimumWidth(), work.width() * 2 / 3), std::max(minimumHeight(), work.height() * 3 / 4));
    r.moveCenter(work.center());
    setGeometry(r);
}

void TfrmMain::ShowMainWindow()
{
    // The taskbar button follows the window.
    show();
    raise();
    activateWindow();
    StartAutoMinimizeTimer();
}

// ---------------------------------------------------------------------------------------------
// Showing and the work after it

void TfrmMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    FormShow();
}

void TfrmMain::FormShow()
{
    if (dmStorage) dmStorage->GlobalPassFont.setPointSizeF(font().pointSizeF());
    UpdateStyleColors(DarkStyle());
    AdjustMainMenu();
    PageControl1Change();
    if (FStarting) FStarting = false;
}

bool TfrmMain::event(QEvent* e)
{
    if (e->type() == fl::TPrivateMessageEvent::EventType()) {
        auto& m = static_cast<fl::TPrivateMessageEvent&>(*e);
        m.accept();
        HandleMessage(m);
        return true;
    }
    if (e->type() == QEvent::StatusTip) {
        ApplicationHint(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_F1 && k->modifiers() == Qt::NoModifier)
            return ApplicationHelp(static_cast<QWidget*>(watched)->window());
    }
    return QMainWindow::eventFilter(watched, e);
}

void TfrmMain::ApplicationHint(const QString& hint)
{
    const QString text = hint.contains(QLatin1Char('|')) ? hint.section(QLatin1Char('|'), 1) : hint;
    if (StatusPanel(0)) StatusPanel(0)->setText(text.isEmpty() ? fl::kProgramTitle : text);
}

bool TfrmMain::ApplicationHelp(QWidget* active)
{
    // The application's own help never runs; a form with a help keyword opens its online page.
    const QString keyword = active ? active->property("HelpKeyword").toString() : QString();
    if (!keyword.isEmpty()) OpenURLProbe()(OnlineHelpURL(keyword, LangDispatcher().ActiveLanguage()));
    return true;
}

void TfrmMain::ApplicationException(const QString& text)
{
    TMessageBox::warning(QApplication::activeWindow(), fl::kProgramTitle, text);
}

void TfrmMain::HandleMessage(fl::TPrivateMessageEvent& m)
{
    switch (m.Msg) {
    case WM_AFTER_SHOW:
        AfterShow();
        break;
    case WM_INSTANCE_COMMAND:
        WMInstanceCommand(int(m.WParam));
        m.Result = 1;
        break;
    case WM_STORE_ADDON_WEBFORM:
        TAddonCommands::StoreAddonWebForm(*this);
        break;
    case WM_CLOSE_TAB:
        try {
            // lParam names the view that asked; it may be gone already.
            IDatabaseView* v = m.LParam != 0 ? ViewBySerial(m.LParam) : m.WParam == 0 ? GActiveView : ViewOfTab(int(m.WParam));
            // A view whose own work waits on events (a load, a save) is closed when it returns.
            if (v && v->IsBusy()) {
                v->CloseWhenIdle();
                break;
            }
            if (v && v->CanContinueOnSave()) {
                Options().LastFile.clear();
                CloseFrame(v);
            }
        } catch (...) {
        }
        break;
    case WM_MANAGER_SELECT_LOCATION:
        if (FManager) FManager->SelectLocation(int(m.WParam));
        break;
    case WM_MANAGER_REFRESH_LOCATION:
        if (GActiveView && FManager && !GActiveView->StorageId().isEmpty())
            FManager->RefreshLocationStorage(GActiveView->StorageId());
        break;
    case WM_SERVER_OFFLINE_CHANGED:
        for (int i = 1; i < PageControl1->count(); ++i)
            if (IDatabaseView* v = ViewOfTab(i); v && !v->IsLocked())
                fl::PostPrivateMessage(v->Widget(), m.Msg, m.WParam, m.LParam);
        break;
    default:
        m.ignore();
    }
}

void TfrmMain::AfterShow()
{
    if (IsPortable()) {
        QAction* a = Action(QStringLiteral("acInstallUSB"));
        a->setVisible(false);
        a->setEnabled(false);
        a->setProperty("Tag", 0);
    }
    if (!QFileInfo::exists(ProgramFolder() + QStringLiteral("/flFileTools")))
        for (const char* n : {"acEncryptExternal", "acDecryptExternal", "acEraseExternal"})
            Action(QString::fromLatin1(n))->setVisible(false);
    RunUpdaterInBackground();
    OfferExpertMode();
}

void TfrmMain::RunUpdaterInBackground()
{
    const TOptionValues& o = Options();
    if (o.g_UpdateMode == 2 || IsPortable()) return;
    const int today = int(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
    if (today - o.g_LastCheck < o.g_UpdateInterval) return;
    const QString updater = ProgramFolder() + QStringLiteral("/flUpdater");
    if (QFileInfo(updater).isExecutable()) QProcess::startDetached(updater, {QStringLiteral("/bg")});
}

void TfrmMain::OfferExpertMode()
{
    if (Options().Mode != 1 || IsPortable()) return;
    int counter = 0;
    try {
        counter = TFLRegistry().ReadInteger(QString(), QStringLiteral("RunCounter"), 0);
    } catch (const Exception&) {
        return;
    }
    if (counter != 20) return;
    TModalDialogGuard modal;
    TMessageBox box(QMessageBox::Question, siLang->Tx(QStringLiteral("ID_BeginnerMode")),
                    siLang->Tx(QStringLiteral("IDS_286")), QMessageBox::Yes | QMessageBox::No, this);
    if (box.exec() == QMessageBox::Yes) {
        Options().Mode = 0;
        ApplyMode();
    }
}

// ---------------------------------------------------------------------------------------------
// Closing

void TfrmMain::CloseForExit() { FClosingForExit = true; }

void TfrmMain::closeEvent(QCloseEvent* e)
{
    if (FClosed) return;
    if (!DialogsUnwound() || AnyViewBusy()) {
        // A close that comes while a dialog or a view's work runs (the end of the session, Exit
        // from the tray) must not free a tab under it: the dialogs are cancelled, the close
        // follows.
        e->ignore();
        QueueDeferredClose();
        return;
    }
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    FClosed = true;
    // Nothing waits for dialogs any more; none is left for the flag to close.
    FDialogCloser->DropAll();
    SetClosingModalDialogs(false);
    e->accept();
    emit Closed();
}

bool TfrmMain::FormCloseQuery()
{
    TModalDialogGuard modal;
    const QScopedValueRollback<bool> inQuery(FInCloseQuery, true);
    if (Options().CloseAsMinimize && !FClosingForExit && !FSessionEnding) {
        showMinimized();
        return false;
    }
    FClosingForExit = false;
    // Nothing locks or minimizes the window while its close asks: an idle tick would cancel the
    // save question, lock and leave the client running.
    // A close that does not go through (refused or failed) measures anew.
    struct TIdleRulesPaused {
        TfrmMain* Main;
        bool Timed;
        bool Closing = false;
        ~TIdleRulesPaused()
        {
            if (Timed && !Closing) Main->StartAutoMinimizeTimer();
        }
    } paused{this, TimerAutoMinimize && TimerAutoMinimize->isActive()};
    StopAutoMinimizeTimer();
    SaveSession();
    for (int i = PageControl1->count() - 1; i >= 1; --i) {
        IDatabaseView* v = ViewOfTab(i);
        if (!v) continue;
        if (FSessionEnding) {
            // Nobody can answer a question now: what may be saved is saved, the rest goes.
            bool saved = false;
            try {
                saved = v->SaveForSessionEnd();
            } catch (...) {
            }
            if (!saved)
                qWarning("%s: the changes could not be saved at the end of the session",
                         qPrintable(v->CurFileDisplayName()));
        } else if (!v->CanContinueOnSave()) {
            PageControl1Change();
            return false;
        }
        FreeTab(i);
    }
    PageControl1Change();
    SaveSettings(FIni);
    paused.Closing = true;
    return true;
}

void TfrmMain::FormDestroy()
{
    // The saves stop at the first error; the releases after them run in every case: a failed
    // settings write must not leave a copied password on the clipboard. One box tells the error.
    QString error;
    try {
        CloseBrowserWindow();
        // The recent files unless kept; the settings replace ".appdata" durably.
        SaveUserSettings(OptionsFilePath(FIni), Options().StoreMRU);
        // The window's position and its monitor.
        SaveFormSettings(FIni, this, QStringLiteral("Main"));
        if (const QWidget* active = QApplication::activeWindow())
            if (const QScreen* s = active->screen()) Options().LastMonitor = int(QGuiApplication::screens().indexOf(s));
        FIni.WriteInteger(QStringLiteral("Position"), QStringLiteral("LastMonitor"), Options().LastMonitor);
        FIni.UpdateFile();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = siLang->Tx(QStringLiteral("txtUnknownError"));
    }
    // Every registration is given back, each even after an earlier one failed.
    StopPasskeyIconFetches();
    FreeMainPasskeyClient();
    const std::pair<const char*, void (TfrmMain::*)()> releases[] = {
        {"hot keys", &TfrmMain::ReleaseHotKeys},   {"clipboard", &TfrmMain::ReleaseClipboard},
        {"session", &TfrmMain::ReleaseSessionMonitor}, {"pipe server", &TfrmMain::StopPipeServer},
        {"inhibitors", &TfrmMain::ReleaseInhibitors},
        {"tray", &TfrmMain::ReleaseTrayIcon},      {"top bar", &TfrmMain::ReleaseTopBar}};
    for (const auto& [name, step] : releases)
        try {
            if (ReleaseStepProbe()) ReleaseStepProbe()(name);
            (this->*step)();
        } catch (const std::exception& e) {
            if (error.isEmpty()) error = QString::fromUtf8(e.what());
        } catch (...) {
            if (error.isEmpty()) error = siLang->Tx(QStringLiteral("txtUnknownError"));
        }
    if (error.isEmpty()) return;
    // At the end of the session no box may wait for an answer.
    if (FSessionEnding) qWarning("%s", qPrintable(error));
    else TMessageBox::warning(nullptr, fl::kProgramTitle, error);
}

void TfrmMain::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (!isMinimized()) FMaximized = isMaximized();
    StatusBar1Resize();
}
