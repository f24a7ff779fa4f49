#include "shell/flMainFrame.h"
#include "shell/addon/flAddonCommands.h"
#include "shell/flBrowserSeams.h"
#include "shell/addon/flPasskeyRoutines.h"

#include "model/flInfoItems.h"
#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flAbout.h"
#include "services/flDialogTemplate.h"
#include "services/flIniFile.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flRegistry.h"
#include "services/flSettingsContainer.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMessageIds.h"
#include "shell/flPageControlMain.h"
#include "shell/flProgramStart.h"
#include "tools/flGeneratorHost.h"
#include "tools/flOptionsFile.h"
#include "tools/flRandomPass.h"
#include "services/flTaskDialog.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileIconProvider>
#include <QIconEngine>
#include <QPainter>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <tuple>

#include <openssl/crypto.h>

namespace {

const QString AppTitle = QStringLiteral("Ferrolock Keep 19");
// The maker's site that holds the online help pages.
const QString OnlineHelpHost = QStringLiteral("https://www.norvane.com");
// The system's hot-light colour: background of a pressed title-bar or menu button.
const QColor HotLight(0x00, 0x66, 0xCC);
constexpr int StatusFixedWidths[3] = {140, 140, 180};

TfrmMain* GMainWindow = nullptr;
IDatabaseView* GActiveView = nullptr;

int ModalCount() { return ModalDialogCount(); }

// The options file the settings file sits beside; an options object without a name still puts
// the settings into the data folder.
QString OptionsFilePath(const TFLIniFile& ini)
{
    return ini.FileName().isEmpty() ? DataFolder() + QLatin1Char('/') + OptionsFileName : ini.FileName();
}

int Scaled(const QWidget* w, int pixels96) { return qRound(pixels96 * w->logicalDpiX() / 96.0); }

// Menu items of the main menu that stand for an action of the selected database view.
struct TViewItem {
    const char* Item;
    const char* Action;
};
constexpr TViewItem ViewItems[] = {
    {"miSave", "acSaveList"}, {"miSaveAs", "acSaveListAs"}, {"miBackup", "acBackup"}, {"miLock", "acLock"},
    {"miClose", "acClose"}, {"miProperties", "acFileProperties"}, {"miPrint", "acPrintList"},
    {"miAddPassword", "acAddPassword"}, {"miAddRDP", "acAddRDP"}, {"miAddTeamViewer", "acAddTeamViewer"},
    {"miAddCreditCard", "acAddCreditCard"}, {"miAddECCard", "acAddECCard"}, {"miAddLicense", "acAddLicense"},
    {"miAddIdentity", "acAddIdentity"}, {"miAddInformation", "acAddInformation"},
    {"miAddEncryptedFile", "acAddEncryptedFile"}, {"miAddDocument", "acAddDocument"},
    {"miAddPuTTy", "acAddPuTTy"}, {"miAddCertificate", "acAddCertificate"}, {"miModify", "acModify"},
    {"miDelete", "acDelete"}, {"miAddtemplate", "acAddTemplate"}, {"miCreateLink", "acCreateLink"},
    {"miCopy", "acCopy"}, {"miCut", "acCut"}, {"miPaste", "acPaste"}, {"miDuplicate", "acDuplicate"},
    {"miSelectall", "acSelectAll"}, {"miEditCategories", "acEditCategories"},
    {"miAutoSequences", "acAutoSequences"}, {"miGlobalFields", "acGlobalFields"}, {"miNewFolder", "acAddGroup"},
    {"miRenameFolder", "acRenameGroup"}, {"miDeleteFolder", "acDeleteGroup"},
    {"miFolderProperties", "acGroupProps"}, {"miAutocompletion", "acAutoCompletion"},
    {"miOpenURL", "acOpenURL"}, {"miCopyUsername", "acCopyUserToClip"}, {"miCopyPassword", "acCopyPassToClip"},
    {"miCopyURL", "acCopyURLToClip"}, {"miPartialPassword", "acPartialPassword"},
    {"miChangeType", "acChangeType"}, {"miRegeneratepassword", "acRegeneratePassword"},
    {"miGrantaccess", "acGrantAccess"}, {"miCreatesharedlink", "acCreateSharedLink"},
    {"miCreateShelllink", "acCreateShellLink"}, {"miCopyTANtoClipboard", "acCopyTAN"},
    {"miEditActiveTAN", "acEditTAN"}, {"miMarkactiveTANasUsed", "acMarkTANasUsed"},
    {"miSearchEntry", "acSearch"}, {"miSearchAdvanced", "acSearchAdvanced"},
    {"miSearchAndReplace", "acSearchAndReplace"}, {"miTopBar", "acTopBar"}, {"miFavorites", "acFavorites"},
    {"miRefresh", "acRefresh"}, {"miGroupNone", "acGroupNone"}, {"miGroupType", "acGroupType"},
    {"miGroupCategory", "acGroupCategory"}, {"miByImportance", "acByImportance"},
    {"miByDescription", "acByDescription"}, {"miByNumber", "acByNumber"}, {"miByURL", "acByURL"},
    {"miByUsername", "acByUsername"}, {"miBypassword", "acByPassword"}, {"miByType", "acByType"},
    {"miByModified", "acByModified"}, {"miByExpiring", "acByExpiring"}, {"miByCategory", "acByCategory"},
    {"miByComment", "acByComment"}, {"miByAccessed", "acByAccessed"}, {"miSortAsc", "acSortAsc"},
    {"miSortDesc", "acSortDesc"}, {"miAnalyze", "acAnalyzePasswords"}, {"miCleanup", "acCheckOldPasswords"},
    {"miSharedEntries", "acSharedEntries"}, {"miSearchDuplicates", "acSearchDuplicates"},
    {"miImportWizard", "acImportList"}, {"miExportWizard", "acExportList"}, {"miSynchronize", "acSynchronize"},
};

// The entry kinds of the "New Entry" items, for their pictures.
struct TAddItem {
    const char* Item;
    TInfoClass Kind;
};
constexpr TAddItem AddItems[] = {
    {"miAddPassword", icPassword},   {"miAddCreditCard", icCreditCard}, {"miAddLicense", icLicense},
    {"miAddIdentity", icIdentity},   {"miAddInformation", icInformation}, {"miAddECCard", icECCard},
    {"miAddEncryptedFile", icEncryptedFile}, {"miAddDocument", icDocument}, {"miAddRDP", icRDP},
    {"miAddPuTTy", icPuTTy},         {"miAddTeamViewer", icTeamViewer}, {"miAddCertificate", icCertificate},
};

// The texts the main window shares with other windows, by identifier.
struct TSharedText {
    const char* Id;
    QString* Target;
};
const TSharedText SharedTexts[] = {
    {"strSAttachment", &strSAttachment},     {"strSAttachments", &strSAttachments},
    {"strSErrorOpening", &strSErrorOpening}, {"strSHigh", &strSHigh},
    {"strSMedium", &strSMedium},             {"strSLow", &strSLow},
    {"strSExpired", &strSExpired},           {"strSPassword", &strSPassword},
    {"strSGroup", &strSGroup},               {"strSComments", &strSComments},
    {"strSCategory", &strSCategory},         {"strSURL", &strSURL},
    {"strSUsername", &strSUsername},         {"strSImportance", &strSImportance},
    {"strSExpiryDate", &strSExpiryDate},     {"strSLastModified", &strSLastModified},
    {"strSDescription", &strSDescription},   {"strSTags", &strSTags},
    {"strSAuthor", &strSAuthor},             {"strSMyPasswords", &strSMyPasswords},
};

// Items whose names other windows inside the main window use too (the view, the top bar): their
// captions are set here by identifier, so the walker leaves those windows' items alone.
const std::pair<const char*, const char*> OwnCaptions[] = {
    {"acGroupSubfolders", "txtGroupSubfolders"}, {"acMinimize", "txtMinimize"}, {"miActiveTAN", "txtActiveTAN"}};

// The caption of an action or menu item by its name.
QString CaptionOf(const TLangTexts& texts, const QString& name)
{
    for (const auto& [item, id] : OwnCaptions)
        if (name == QLatin1String(item)) return texts.Tx(QString::fromLatin1(id));
    return texts.Tx(name + QStringLiteral(".Caption"));
}

} // namespace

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
    // The tabs' close buttons come with the window's own page control class (flPageControlMain).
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
// Title bar

// The custom title bar: accent colour, logo and product name, the menu tool bar to their right
// and the three command buttons at the right end.
class TTitleBarPanel : public QWidget {
public:
    explicit TTitleBarPanel(TfrmMain* owner) : QWidget(owner), FOwner(owner)
    {
        setObjectName(QStringLiteral("TitleBarPanel1"));
    }
    QFont TitleFont() const
    {
        QFont f = font();
        f.setPointSizeF(font().pointSizeF() + 1);
        return f;
    }
    int TextWidth() const { return QFontMetrics(TitleFont()).horizontalAdvance(AppTitle); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        FOwner->TitleBarPanel1Paint(p);
    }

private:
    TfrmMain* FOwner;
};

// A command button of the title bar: its picture (the Tag in the header image list), 16 pixels
// at 96 dpi, centred, always drawn in the light-on-dark variant since the bar is the accent colour.
class TTitleBarButton : public QToolButton {
public:
    TTitleBarButton(QWidget* parent, int tag) : QToolButton(parent)
    {
        setProperty("Tag", tag);
        FPicture.load(IconSvg(TIconSet::Main, tag, true));
    }
    QSize sizeHint() const override
    {
        const int h = qRound(48 * logicalDpiX() / 96.0);
        return {h, h};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // TitleBarButtonPaint: background by state, then the picture; drawing errors are ignored.
        QPainter p(this);
        const QPalette& pal = palette();
        QColor back = property("AccentColor").value<QColor>();
        if (isDown()) back = HotLight;
        else if (underMouse() && isEnabled()) back = pal.color(QPalette::Highlight);
        p.fillRect(rect(), back);
        const int size = qRound(16 * logicalDpiX() / 96.0);
        const QRectF target((width() - size) / 2.0, (height() - size) / 2.0, size, size);
        if (FPicture.isValid()) FPicture.render(&p, target);
    }

private:
    QSvgRenderer FPicture;
};

QWidget* TfrmMain::TitleBar() const { return TitleBarPanel1; }

namespace {
// The hint of a title-bar button: its command's caption and status text.
QString ButtonHint(const QAction* command)
{
    return command->text().remove(QLatin1Char('&')) +
           (command->statusTip().isEmpty() ? QString() : QStringLiteral(": ") + command->statusTip());
}
} // namespace

void TfrmMain::TitleBarPanel1Paint(QPainter& p)
{
    const QRect r = TitleBarPanel1->rect();
    p.fillRect(r, QColor(FAccentColor));
    const int h = r.height();
    p.setRenderHint(QPainter::Antialiasing);
    // The logo fills the square at the left end, less 10 pixels at 96 dpi on every side.
    const int inset = Scaled(this, 10);
    if (FLogo && FLogo->isValid() && h > 2 * inset) FLogo->render(&p, QRectF(inset, inset, h - 2 * inset, h - 2 * inset));
    p.setFont(TitleBarPanel1->TitleFont());
    p.setPen(Qt::white);
    const int right = ToolBarMenu ? ToolBarMenu->geometry().left() : h + TitleBarPanel1->TextWidth();
    p.drawText(QRect(h, 0, std::max(0, right - h), h), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               QStringLiteral("Ferrolock Keep"));
}

QToolButton* TfrmMain::AddTitleBarButton(const QString& name, int tag, QAction* command)
{
    auto* b = new TTitleBarButton(TitleBarPanel1, tag);
    b->setObjectName(name);
    b->setProperty("Command", command->objectName());
    b->setAutoRaise(true);
    b->setProperty("AccentColor", QColor(FAccentColor));
    b->setToolTip(ButtonHint(command));
    b->setStatusTip(command->statusTip());
    b->setEnabled(command->isEnabled());
    connect(b, &QToolButton::clicked, command, &QAction::trigger);
    connect(command, &QAction::changed, b, [b, command] { b->setEnabled(command->isEnabled()); });
    TitleBarPanel1->layout()->addWidget(b);
    return b;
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
    layout->addWidget(TitleBarPanel1);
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
    // 1. The DPI handler waits for the end of the creation.
    FStarting = true;
    FDpiHandlerInstalled = false;
    // 2. Version 3 of the crypto library is what every cipher, TLS and key routine is built on.
    if ((OpenSSLVersionProbe()() >> 28) != 3) {
        TMessageBox::critical(nullptr, AppTitle, siLang->Tx(QStringLiteral("txtOpenSSLFailed")));
        FCreationAborted = true; // the main routine ends the program
        return;
    }
    // 3.
    qputenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--enable-features=msSingleSignOnOSForPrimaryAccountIsShared");
    // 4. Menus one point larger (once per run); the top-level handler shows errors from now on.
    static bool menuFontEnlarged = false;
    if (!menuFontEnlarged) {
        QFont menuFont = QApplication::font("QMenu");
        menuFont.setPointSizeF(menuFont.pointSizeF() + 1);
        QApplication::setFont(menuFont, "QMenu");
        menuFontEnlarged = true;
    }
    // 5.
    FClientVersion = GetProgramVersion();
    // 6. Theme, accent colour, title-bar buttons.
    ApplyTheme(Options().ColorTheme);
    UpdateStyleColors(DarkStyle());
    FOptionsButtonItem = AddTitleBarButton(QStringLiteral("FOptionsButtonItem"), 3, Action(QStringLiteral("acOptions")));
    FLockAllButtonItem = AddTitleBarButton(QStringLiteral("FLockAllButtonItem"), 1, Action(QStringLiteral("acLockAll")));
    FSearchButtonItem = AddTitleBarButton(QStringLiteral("FSearchButtonItem"), 5, Action(QStringLiteral("acGlobalSearch")));
    FLogo = std::make_unique<QSvgRenderer>(QStringLiteral(":/LOGO_WHITE"));
    // 7. The menus data module (with the on-screen keyboard) is not built yet; nothing to link.
    // 8.
    LoadSharedTexts();
    RecreateDirectories();
    // 9. The user settings, bound to this user (hex SHA-1 of the SID text).
    LoadUserSettings(OptionsFilePath(FIni));
    // 10. The administrator's local policy; its forced options apply at once.
    LoadLocalPolicy(DataFolder(), ExpectedPolicyToken());
    ApplyOptionsPolicy(LocalOptionsPolicy());
    // 11. The manager of the Home tab comes from the storage layer once it registered itself.
    if (ManagerFactory()) FManager.reset(ManagerFactory()(tsHome));
    if (FManager) {
        tsHome->layout()->addWidget(FManager->Widget());
        FManager->Widget()->setVisible(true);
        FManager->SetAccentColor(FAccentColor);
    } else {
        auto* label = new QLabel(tsHome);
        label->setObjectName(QStringLiteral("lblNoManager"));
        label->setText(siLang->Tx(QStringLiteral("lblNoManager.Caption")));
        label->setAlignment(Qt::AlignCenter);
        tsHome->layout()->addWidget(label);
    }
    // 12. The rest of the policy (actions, modes) comes with the interface modes.
    InitModesAndPolicy();
    UpdateTitle();
    // 13.
    Action(QStringLiteral("acUpdateManager"))
        ->setEnabled(QFileInfo::exists(ProgramFolder() + QStringLiteral("/flUpdater")) && !IsPortable());
    // 14.
    SetDefaultBounds();
    RestoreFormSettings(FIni, this, QStringLiteral("Main"));
    MainScaleFactor = logicalDpiX() / 96.0;
    // 15.
    if (dmStorage) {
        dmStorage->ScaleFactor = MainScaleFactor;
        dmStorage->InitImageLists();
        dmStorage->LoadImageLists();
        dmStorage->LoadServiceIcons();
    }
    // 16.
    SetBrowserEmulationMode();
    // 17. The browsers and the command of the primary one.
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
    // 18.
    SetProgramTitle(AppTitle);
    // 19. Help (F1) and hints; the client's input, minimize and restore.
    qApp->installEventFilter(this);
    CreateLockHandlers();
    // 20. Hot keys come with the tray and hot-key commands.
    RegisterHotkeys();
    // 21.
    UpdateRunInfo();
    // 22. The session's lock, suspend and shutdown.
    StartSessionMonitor();
    FRegisteredSessionNotification = FSessionMonitor != nullptr;
    // 23.
    CreateMainPasskeyClient();
    // 24.
    StartPipeServer();
    UpdateTrayIcon();
    RefreshToolbars();
    // 26.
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
    // 27.
    fl::PostPrivateMessage(this, WM_AFTER_SHOW);
    // 28. From now on a move to a screen of another DPI rescales the window.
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

void TfrmMain::CreateTexts()
{
    siLang = std::make_unique<TLangTexts>(QStringLiteral("TfrmMain"), &LangDispatcher());
    siLang->OnChangeLanguage = [this] { siLangChangeLanguage(); };
}

void TfrmMain::LoadSharedTexts()
{
    for (const TSharedText& t : SharedTexts) *t.Target = siLang->Tx(QString::fromLatin1(t.Id));
    FieldKindCaptions = {strSUsername, strSPassword, strSURL, strSComments,
                         strSImportance, strSExpiryDate, strSCategory, strSTags};
}

// What the walker does not set: the items named like items of the windows inside this one, the
// status texts and the hints built from the captions.
void TfrmMain::ApplyCaptions()
{
    for (const auto& [name, id] : OwnCaptions) {
        const QString text = siLang->Tx(QString::fromLatin1(id));
        if (QAction* a = FActions.value(QString::fromLatin1(name))) a->setText(text);
        if (QAction* a = FMenuItems.value(QString::fromLatin1(name))) {
            a->setText(text);
            if (a->menu()) a->menu()->setTitle(text);
        }
    }
    if (QAction* restore = Action(QStringLiteral("acRestore")))
        restore->setStatusTip(siLang->Tx(QStringLiteral("txtOpenApplication")));
    const QString notAvailable = siLang->Tx(QStringLiteral("txtNotAvailable"));
    for (QAction* a : std::as_const(FActions))
        if (a->property("NotAvailable").toBool()) {
            a->setStatusTip(notAvailable);
            a->setToolTip(a->text().remove(QLatin1Char('&')) + QStringLiteral(": ") + notAvailable);
        }
    for (QToolButton* b : {FOptionsButtonItem, FLockAllButtonItem, FSearchButtonItem})
        if (b) {
            b->setToolTip(ButtonHint(Action(b->property("Command").toString())));
            b->setStatusTip(Action(b->property("Command").toString())->statusTip());
        }
    // Items bound to a view's command show that command's caption again.
    for (auto it = FBoundTargets.cbegin(); it != FBoundTargets.cend(); ++it)
        if (it.value() && !it.value()->text().isEmpty()) it.key()->setText(it.value()->text());
    if (QAction* item = MenuItem(QStringLiteral("miAddons"))) item->menu()->setTitle(item->text());
}

void TfrmMain::siLangChangeLanguage()
{
    LoadSharedTexts();
    ApplyCaptions();
    // The menu buttons take the new captions; the tool bar is laid out again.
    for (QAction* a : ToolBarMenu->actions())
        if (auto* b = qobject_cast<QToolButton*>(ToolBarMenu->widgetForAction(a))) {
            QMenu* m = b->menu();
            b->setMenu(nullptr);
            QCoreApplication::processEvents();
            b->setMenu(m);
        }
    AdjustMainMenu();
    PageControl1Change();
    if (FTrayIcon) UpdateTrayIcon();
}

void TfrmMain::CreateActions()
{
    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    // Sub-menu heads: no effect of their own.
    for (const char* n : {"acOpenURLwith", "acAddEntry", "acAddCustom", "acGroupBy", "acSortBy"})
        AddAction(QString::fromLatin1(n));

    // Global search over every open database; enabled with "Lock all" (PageControl1Change).
    QAction* globalSearch = AddAction(QStringLiteral("acGlobalSearch"));
    globalSearch->setShortcut(QKeySequence(QStringLiteral("Shift+Ctrl+F")));
    globalSearch->setEnabled(false);
    connect(globalSearch, &QAction::triggered, this, [] {
        try {
            EntryToolRoutines().ShowGlobalSearch();
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            ApplicationException(QString::fromUtf8(e.what()));
        }
    });
    // The generator without an entry: the result goes to the clipboard as free text.
    connect(AddAction(QStringLiteral("acGeneratePassword")), &QAction::triggered,
            this, [this] {
                QString password;
                if (ExecuteRandPass(this, password, nullptr)) GeneratorHost().CopyFieldToClipboard(password);
                fl::SecureClear(password);
            });
    connect(AddAction(QStringLiteral("acUpdateManager")), &QAction::triggered,
            this, [] {
                // The updater lies beside the client; it is started without arguments.
                const QString updater = ProgramFolder() + QStringLiteral("/flUpdater");
                if (QFileInfo(updater).isExecutable()) QProcess::startDetached(updater, {});
            });
    // The help contents are the online page of the active window's help keyword.
    QAction* helpContents = AddAction(QStringLiteral("acHelpContents"));
    helpContents->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    connect(helpContents, &QAction::triggered, this, [this] {
        QWidget* active = QApplication::activeWindow();
        ApplicationHelp(active ? active : this);
    });
    connect(AddAction(QStringLiteral("acAbout")), &QAction::triggered, this,
            [] { ShowAbout(); });
    QAction* exit = AddAction(QStringLiteral("acExit"));
    exit->setShortcut(QKeySequence(QStringLiteral("Alt+F4")));
    connect(exit, &QAction::triggered, this, [this] {
        CloseForExit();
        close();
    });
    QAction* newList = AddAction(QStringLiteral("acNewList"));
    newList->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+N")));
    connect(newList, &QAction::triggered, this, [this] {
        try {
            CreateNewDatabase(nullptr);
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            ApplicationException(QString::fromUtf8(e.what()));
        }
    });
    QAction* openDatabase = AddAction(QStringLiteral("acOpenDatabase"));
    openDatabase->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+O")));
    connect(openDatabase, &QAction::triggered, this, [this] {
        try {
            acOpenDatabaseExecute();
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            ApplicationException(QString::fromUtf8(e.what()));
        }
    });
    QAction* lockAll = AddAction(QStringLiteral("acLockAll"));
    lockAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    connect(lockAll, &QAction::triggered, this, &TfrmMain::LockAll);
    QAction* restore = AddAction(QStringLiteral("acRestore"));
    connect(restore, &QAction::triggered, this, &TfrmMain::Restore);

    auto toggle = [this](const char* name, auto member) {
        QAction* a = AddAction(QString::fromLatin1(name));
        a->setCheckable(true);
        connect(a, &QAction::toggled, this, [this, member](bool on) {
            Options().*member = on;
            RefreshToolbars();
        });
        return a;
    };
    toggle("acShowMainToolbar", &TOptionValues::ToolbarMainVisible);
    toggle("acShowStatusbar", &TOptionValues::StatusbarVisible);
    toggle("acShowGroups", &TOptionValues::ViewGroups);
    toggle("acShowDetails", &TOptionValues::ViewDetails);
    auto sizes = [this](const char* large, const char* medium, const char* small, int TOptionValues::*member) {
        auto* group = new QActionGroup(this);
        int value = 2;
        for (const char* n : {large, medium, small}) {
            const QString name = QString::fromLatin1(n);
            QAction* a = AddAction(name);
            a->setCheckable(true);
            group->addAction(a);
            connect(a, &QAction::triggered, this, [this, member, value] {
                Options().*member = value;
                RefreshToolbars();
            });
            --value;
        }
    };
    sizes("acLargeIcons", "acMediumIcons", "acSmallIcons", &TOptionValues::ToolbarIconSize);
    sizes("acLargeMinibarIcons", "acMediumMinibarIcons", "acSmallMinibarIcons", &TOptionValues::MinibarIconSize);

    aclBrowsers = new QActionGroup(this);
    aclBrowsers->setObjectName(QStringLiteral("aclBrowsers"));
    aclBrowsers->setExclusive(false);
    connect(aclBrowsers, &QActionGroup::triggered, this, &TfrmMain::aclBrowsersExecute);
    CreateCommandActions();
}

QAction* TfrmMain::AddAction(const QString& name)
{
    auto* a = new QAction(CaptionOf(*siLang, name), ActionList1);
    a->setObjectName(name);
    FActions.insert(name, a);
    addAction(a); // its shortcut works wherever the window has the focus
    return a;
}

QAction* TfrmMain::AddMenuItem(QMenu* menu, const QString& name)
{
    QAction* item = menu->addAction(CaptionOf(*siLang, name));
    item->setObjectName(name);
    FMenuItems.insert(name, item);
    return item;
}

void TfrmMain::CreateMenus()
{
    auto caption = [this](const char* name) { return CaptionOf(*siLang, QString::fromLatin1(name)); };
    auto top = [this, caption](const char* name) {
        auto* m = new QMenu(caption(name), this);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        FMainMenu << m;
        FMenuItems.insert(m->objectName(), m->menuAction());
        return m;
    };
    auto sub = [this, caption](QMenu* parent, const char* name) {
        QMenu* m = parent->addMenu(caption(name));
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        FMenuItems.insert(m->objectName(), m->menuAction());
        return m;
    };
    auto items = [this](QMenu* m, std::initializer_list<const char*> list) {
        for (const char* n : list) {
            if (!n) m->addSeparator();
            else AddMenuItem(m, QString::fromLatin1(n));
        }
    };
    auto act = [this](QMenu* m, const char* name) { m->addAction(Action(QString::fromLatin1(name))); };

    QMenu* file = top("miFile");
    act(file, "acNewList");
    act(file, "acOpenDatabase");
    items(file, {"miSave", "miSaveAs", "miBackup", "miLock", "miClose", nullptr, "miProperties", "miPrint", nullptr,
                 "miImportWizard", "miExportWizard", "miSynchronize", nullptr});
    act(file, "acLockAll");
    act(file, "acExit");

    QMenu* edit = top("miEdit");
    miAddEntryMenu = sub(edit, "miAddEntry");
    items(miAddEntryMenu, {"miAddPassword", "miAddCreditCard", "miAddLicense", "miAddIdentity", "miAddInformation",
                           "miAddECCard", "miAddEncryptedFile", "miAddDocument", "miAddRDP", "miAddPuTTy",
                           "miAddTeamViewer", "miAddCertificate"});
    miAddCustomMenu = sub(miAddEntryMenu, "miAddCustom");
    items(edit, {"miModify", "miDelete", nullptr, "miCopy", "miCut", "miPaste", "miDuplicate", "miSelectall", nullptr,
                 "miAddtemplate", "miCreateLink", "miEditCategories", "miAutoSequences", "miGlobalFields"});

    QMenu* folder = top("miFolder");
    items(folder, {"miNewFolder", "miRenameFolder", "miDeleteFolder", nullptr, "miFolderProperties"});

    QMenu* entry = top("miEntry");
    items(entry, {"miAutocompletion", "miOpenURL"});
    miOpenURLwith = sub(entry, "miOpenURLwith");
    items(entry, {"miCopyUsername", "miCopyPassword", "miCopyURL", nullptr, "miPartialPassword", "miChangeType",
                  "miRegeneratepassword", "miGrantaccess", "miCreatesharedlink", "miCreateShelllink"});
    QMenu* tans = sub(entry, "miTANs");
    items(tans, {"miCopyTANtoClipboard", "miEditActiveTAN", "miMarkactiveTANasUsed"});
    tans->addSeparator();
    sub(tans, "miActiveTAN"); // the selected view fills it
    sub(entry, "miCustomFields");

    QMenu* search = top("miSearch");
    items(search, {"miSearchEntry", "miSearchAdvanced", "miSearchAndReplace", nullptr});
    act(search, "acGlobalSearch");

    QMenu* view = top("miView");
    items(view, {"miTopBar", "miFavorites", "miRefresh", nullptr});
    QMenu* grouping = sub(view, "miGrouping");
    items(grouping, {"miGroupNone", "miGroupType", "miGroupCategory"});
    QMenu* sort = sub(view, "miSort");
    items(sort, {"miByImportance", "miByDescription", "miByNumber", "miByURL", "miByUsername", "miBypassword",
                 "miByType", "miByModified", "miByExpiring", "miByCategory", "miByComment", "miByAccessed", nullptr,
                 "miSortAsc", "miSortDesc"});
    view->addSeparator();
    for (const char* n : {"acShowMainToolbar", "acShowStatusbar", "acShowGroups", "acShowDetails"}) act(view, n);
    QMenu* icons = sub(view, "miToolbarIcons");
    for (const char* n : {"acLargeIcons", "acMediumIcons", "acSmallIcons"}) act(icons, n);
    QMenu* mini = sub(view, "miMinibarIcons");
    for (const char* n : {"acLargeMinibarIcons", "acMediumMinibarIcons", "acSmallMinibarIcons"}) act(mini, n);

    QMenu* tools = top("miTools");
    items(tools, {"miAnalyze", "miCleanup", "miSharedEntries", "miSearchDuplicates", nullptr});
    for (const char* n : {"acGeneratePassword", "acEncryptExternal", "acDecryptExternal", "acEraseExternal",
                          "acInstallUSB"})
        act(tools, n);
    CreateAddonsMenu(tools);
    tools->addSeparator();
    act(tools, "acOptions");

    QMenu* help = top("miHelp");
    for (const char* n : {"acHelpContents", "acUpdateManager", "acAbout"}) act(help, n);

    // Every view item starts unbound.
    for (const TViewItem& v : ViewItems) BindMenuItem(MenuItem(QString::fromLatin1(v.Item)), nullptr);
}

void TfrmMain::CreateTitleBar()
{
    TitleBarPanel1 = new TTitleBarPanel(this);
    TitleBarPanel1->setFixedHeight(Scaled(this, 48));
    auto* layout = new QHBoxLayout(TitleBarPanel1);
    layout->setContentsMargins(Scaled(this, 48) + TitleBarPanel1->TextWidth(), 0, 0, 0);
    layout->setSpacing(0);
    ToolBarMenu = new QToolBar(TitleBarPanel1);
    ToolBarMenu->setObjectName(QStringLiteral("ToolBarMenu"));
    ToolBarMenu->setMovable(false);
    ToolBarMenu->setFloatable(false);
    for (QMenu* m : std::as_const(FMainMenu)) {
        auto* b = new QToolButton(ToolBarMenu);
        b->setObjectName(QStringLiteral("btn") + m->objectName());
        b->setMenu(m);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setAutoRaise(true);
        b->setText(m->title());
        ToolBarMenu->addWidget(b);
        connect(m, &QMenu::aboutToShow, this, &TfrmMain::pmMainPopup);
        // The open menu grabs the pointer, so the title never hears the pointer leave it and
        // would stay lit after the menu closes: it asks where the pointer is once the menu is gone.
        connect(m, &QMenu::aboutToHide, b, [b] {
            QTimer::singleShot(0, b, [b] {
                if (b->underMouse() && !b->rect().contains(b->mapFromGlobal(QCursor::pos()))) {
                    b->setAttribute(Qt::WA_UnderMouse, false);
                    b->update();
                }
            });
        });
    }
    layout->addWidget(ToolBarMenu, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

void TfrmMain::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 5; ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setTextFormat(Qt::PlainText);
        // The counters keep their design width and grow with a longer text; the two hint panels
        // share what is left.
        if (i >= 2) panel->setMinimumWidth(Scaled(this, StatusFixedWidths[i - 2]));
        else panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        bar->addWidget(panel, i < 2 ? 1 : 0);
        FStatusPanels << panel;
    }
    FStatusPanels[0]->setText(AppTitle);
}

QAction* TfrmMain::Action(const QString& name) const { return FActions.value(name); }
QAction* TfrmMain::MenuItem(const QString& name) const { return FMenuItems.value(name); }
QLabel* TfrmMain::StatusPanel(int index) const { return FStatusPanels.value(index); }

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

namespace {
// A browser's file icon, looked up when it is first drawn or asked about: the desktop's file icons
// are read as pictures, and the first such read loads every image-format plugin, while the menus
// that show these icons are rarely opened.
class TBrowserFileIconEngine : public QIconEngine {
public:
    explicit TBrowserFileIconEngine(const QString& path) : FPath(path) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return Icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    QString iconName() override { return Icon().name(); }
    bool isNull() override { return Icon().isNull(); }
    QString key() const override { return QStringLiteral("TBrowserFileIconEngine"); }
    QIconEngine* clone() const override { return new TBrowserFileIconEngine(*this); }

private:
    const QIcon& Icon()
    {
        if (!FLoaded) {
            FIcon = QFileIconProvider().icon(QFileInfo(FPath));
            FLoaded = true;
        }
        return FIcon;
    }
    QString FPath;
    QIcon FIcon;
    bool FLoaded = false;
};
} // namespace


void TfrmMain::UpdateBrowsers()
{
    for (QAction* a : std::as_const(FBrowserActions)) delete a;
    FBrowserActions.clear();
    if (!InstalledBrowsers) return;
    for (int i = 0; i < InstalledBrowsers->size(); ++i) {
        const QString line = InstalledBrowsers->at(i);
        const QString name = line.section(QLatin1Char('='), 0, 0);
        const QString program = line.section(QLatin1Char('='), 1).section(QChar(1), 0, 0).trimmed();
        auto* a = new QAction(siLang->Tx(QStringLiteral("IDS_OpenWith")).replace(QStringLiteral("%s"), name),
                              aclBrowsers);
        a->setObjectName(QStringLiteral("acBrowser%1").arg(i));
        a->setStatusTip(name);
        a->setProperty("Tag", i);
        const QFileInfo fi(program);
        if (fi.isAbsolute() && fi.exists()) a->setIcon(QIcon(new TBrowserFileIconEngine(fi.filePath())));
        aclBrowsers->addAction(a);
        FBrowserActions << a;
    }
    UpdateAddonsMenuIcons();
}

void TfrmMain::aclBrowsersExecute(QAction* action)
{
    IDatabaseView* view = GActiveView;
    TInfo2Item* entry = view ? view->ActiveEntry() : nullptr;
    if (!entry || entry->GetURL().isEmpty() || !InstalledBrowsers) return;
    const QString line = InstalledBrowsers->value(action->property("Tag").toInt());
    QString error;
    if (!OpenURLInBrowser(entry, line.section(QLatin1Char('='), 1), error, entry->GetURL()) && !error.isEmpty())
        TMessageBox::warning(this, action->text().remove(QLatin1Char('&')), error);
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
    if (StatusPanel(0)) StatusPanel(0)->setText(text.isEmpty() ? AppTitle : text);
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
    TMessageBox::warning(QApplication::activeWindow(), AppTitle, text);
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
    case WM_TIMER_LOCK:
        WMTimerLock(int(m.WParam));
        break;
    case WM_STORE_ADDON_WEBFORM:
        TAddonCommands::StoreAddonWebForm(*this);
        break;
    case WM_CLOSE_TAB:
        try {
            // lParam names the view that asked; it may be gone already.
            IDatabaseView* v = m.LParam != 0 ? ViewBySerial(m.LParam) : m.WParam == 0 ? GActiveView : ViewOfTab(int(m.WParam));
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

void TfrmMain::FormAfterMonitorDpiChanged()
{
    if (!FDpiHandlerInstalled) return;
    const QScreen* s = windowHandle() ? windowHandle()->screen() : screen();
    MainScaleFactor = s ? s->logicalDotsPerInch() / 96.0 : logicalDpiX() / 96.0;
    TimerDPIChanged->start();
}

void TfrmMain::TimerDPIChangedTimer()
{
    TimerDPIChanged->stop();
    setUpdatesEnabled(false);
    try {
        if (dmStorage) {
            dmStorage->ScaleFactor = MainScaleFactor;
            dmStorage->InitImageLists();
            dmStorage->LoadImageLists();
        }
        RefreshToolbars();
        AdjustMainMenu();
        TitleBarPanel1->setFixedHeight(Scaled(this, 48));
        TitleBarPanel1->update();
    } catch (...) {
        setUpdatesEnabled(true);
        throw;
    }
    setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Hand-over from a later start

int TfrmMain::WMCopyData(const QByteArray& buffer)
{
    if (ModalCount() > 0) return 0;
    TModalDialogGuard modal;
    try {
        // UTF-16LE up to the first zero character, never past the 1,024-byte block, whatever
        // length the sender claimed.
        QString text;
        const int size = std::min<int>(buffer.size(), CommandLineBufferSize);
        for (int i = 0; i + 1 < size; i += 2) {
            const char16_t c = char16_t(uint8_t(buffer[i]) | (uint8_t(buffer[i + 1]) << 8));
            if (c == 0) break;
            text += QChar(c);
        }
        const QStringList lines = text.trimmed().split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        if (text.trimmed().isEmpty()) return 0;
        Options().LastFile = lines.first();
        CmdLineEntry().clear();
        CmdLineStorageId().clear();
        for (int i = 1; i < lines.size(); ++i) {
            const QString line = lines[i].trimmed();
            if (line.startsWith(QStringLiteral("-entry:"))) CmdLineEntry() = line.mid(7);
            else if (line.startsWith(QStringLiteral("-fsuuid:"))) CmdLineStorageId() = line.mid(8);
        }
        Action(QStringLiteral("acRestore"))->trigger();
        if (TopBarActive && TopBarSwitch()) TopBarSwitch()->NormalMode();
        OpenCommandLineFile();
        if (IDatabaseView* v = GActiveView;
            v && v->IsLoaded() && SameLocationPath(v->CurFileDisplayName(), Options().LastFile)) {
            v->SetShellEntry(CmdLineEntry());
            fl::PostPrivateMessage(v->Widget(), WM_VIEW_SHELL_ENTRY);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

void TfrmMain::WMInstanceCommand(int wParam)
{
    BringWindowToFront(this);
    // The later start ends as if the lock was done: open dialogs are cancelled first.
    if (wParam == 1) {
        LockForSession();
    } else {
        Action(QStringLiteral("acRestore"))->trigger();
    }
}

// ---------------------------------------------------------------------------------------------
// Closing

void TfrmMain::CloseForExit() { FClosingForExit = true; }

void TfrmMain::closeEvent(QCloseEvent* e)
{
    if (FClosed) return;
    if (!DialogsUnwound()) {
        // A close that comes while a dialog runs (the end of the session, Exit from the tray)
        // must not free a tab under it: the dialogs are cancelled, the close follows.
        e->ignore();
        QueueDeferredClose();
        return;
    }
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    FClosed = true;
    // No dialog is left for the flag to close.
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
    return true;
}

void TfrmMain::FormDestroy()
{
    // Steps 1 to 4 stop at the first error. The releases of step 5 run in every case: a failed
    // settings write must not leave a copied password on the clipboard. One box tells the error.
    QString error;
    try {
        // 1.
        CloseBrowserWindow();
        // 2. and 3. The recent files unless kept; the settings replace ".appdata" durably.
        SaveUserSettings(OptionsFilePath(FIni), Options().StoreMRU);
        // 4.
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
    // 5. Every registration is given back, each even after an earlier one failed.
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
    else TMessageBox::warning(nullptr, AppTitle, error);
}

void TfrmMain::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (!isMinimized()) FMaximized = isMaximized();
    StatusBar1Resize();
}

// ---------------------------------------------------------------------------------------------
// Tabs

IDatabaseView* TfrmMain::ViewOfTab(int index) const
{
    if (index < 1 || index >= PageControl1->count()) return nullptr;
    return FViews.value(PageControl1->widget(index));
}

void TfrmMain::PostCloseTab(IDatabaseView* view)
{
    if (const qint64 serial = FViewSerials.value(view, 0)) fl::PostPrivateMessage(this, WM_CLOSE_TAB, 0, serial);
}

IDatabaseView* TfrmMain::ViewBySerial(qint64 serial) const
{
    for (auto it = FViewSerials.cbegin(); it != FViewSerials.cend(); ++it)
        if (it.value() == serial) return it.key();
    return nullptr;
}

QWidget* TfrmMain::InitializeTab(const TCurFile& file)
{
    if (!ViewFactory()) throw Exception(LangText("TfrmMain", "txtNoViewYet"));
    auto* page = new QWidget(PageControl1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    IDatabaseView* view = ViewFactory()(file, page);
    layout->addWidget(view->Widget());
    FViews.insert(page, view);
    FViewSerials.insert(view, FNextViewSerial++);
    {
        // Adding the first database tab selects it; the caller decides what is selected.
        const QSignalBlocker block(PageControl1);
        PageControl1->addTab(page, view->TabCaption());
    }
    GActiveView = view;
    view->Widget()->setVisible(true);
    return page;
}

void TfrmMain::FreeTab(int index)
{
    QWidget* page = PageControl1->widget(index);
    IDatabaseView* view = FViews.take(page);
    FViewSerials.remove(view);
    if (view == GActiveView) {
        GActiveView = nullptr;
        SetCurrentView(nullptr);
    }
    if (view) {
        view->DeleteLocalWorkingCopy();
        view->ClosePasswordFile();
    }
    {
        const QSignalBlocker block(PageControl1);
        PageControl1->removeTab(index);
    }
    delete view;
    delete page;
}

void TfrmMain::CloseFrame(IDatabaseView* view)
{
    if (!view) return;
    setUpdatesEnabled(false);
    GActiveView = nullptr;
    for (int i = 1; i < PageControl1->count(); ++i)
        if (ViewOfTab(i) == view) {
            FreeTab(i);
            break;
        }
    {
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(PageControl1->count() - 1);
    }
    setUpdatesEnabled(true);
    PageControl1Change();
}

void TfrmMain::CloseServerTabs()
{
    setUpdatesEnabled(false);
    for (int i = PageControl1->count() - 1; i >= 1; --i)
        // An offline copy keeps its unsaved changes and its journal.
        if (IDatabaseView* v = ViewOfTab(i); v && v->Location() == flFRDServer && !v->CurrentFile().Offline) {
            if (TopBarActive && TopBarSwitch()) TopBarSwitch()->NormalMode();
            FreeTab(i);
        }
    setUpdatesEnabled(true);
    PageControl1Change();
}

void TfrmMain::SelectFrame(IDatabaseView* view)
{
    if (!view) return;
    int index = -1;
    for (int i = 1; i < PageControl1->count(); ++i)
        if (ViewOfTab(i) == view) index = i;
    if (index < 0) return;
    setUpdatesEnabled(false);
    if (TopBarActive && TopBarSwitch()) {
        TopBarSwitch()->SelectView(view);
    } else {
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(index);
    }
    setUpdatesEnabled(true);
    PageControl1Change();
}

QWidget* TfrmMain::FindTabByDisplayName(const QString& displayName) const
{
    if (displayName.isEmpty()) return nullptr;
    for (int i = 1; i < PageControl1->count(); ++i) {
        IDatabaseView* v = ViewOfTab(i);
        if (!v) continue;
        for (const QString& name : {v->CurFileDisplayName(), v->LockedFileDisplayName(), v->LocalFileName()})
            if (!name.isEmpty() && SameLocationPath(name, displayName)) return PageControl1->widget(i);
    }
    return nullptr;
}

IDatabaseView* TfrmMain::FindFrameByFingerprint(const QString& fingerprint) const
{
    for (int i = 1; i < PageControl1->count(); ++i)
        if (IDatabaseView* v = ViewOfTab(i); v && v->IsLoaded() && v->DatabaseFingerprint() == fingerprint) return v;
    return nullptr;
}

IDatabaseView* TfrmMain::FindServerFrame(const QString& databaseName) const
{
    for (int i = 1; i < PageControl1->count(); ++i) {
        IDatabaseView* v = ViewOfTab(i);
        if (!v || v->Location() != flFRDServer) continue;
        const QString name = QFileInfo(v->LocalFileName()).fileName();
        if (!name.isEmpty() && name.compare(databaseName, Qt::CaseInsensitive) == 0) return v;
    }
    return nullptr;
}

bool TfrmMain::IsStatusActive() const
{
    for (int i = 1; i < PageControl1->count(); ++i)
        if (IDatabaseView* v = ViewOfTab(i); v && v->IsLoaded()) return true;
    return false;
}

void TfrmMain::BindMenuItem(QAction* item, QAction* target)
{
    if (!item) return;
    if (auto c = FBindings.take(item)) QObject::disconnect(c);
    item->disconnect(this);
    if (!target) {
        // Back to the item's own caption; a command the last view hid is shown again (disabled).
        item->setEnabled(false);
        item->setChecked(false);
        item->setVisible(true);
        item->setIcon(QIcon());
        item->setStatusTip(QString());
        FBoundTargets.remove(item);
        item->setText(CaptionOf(*siLang, item->objectName()));
        return;
    }
    // As an action link does: the item shows the view's command as it is.
    auto sync = [item, target] {
        if (!target->text().isEmpty()) item->setText(target->text());
        if (!target->icon().isNull()) item->setIcon(target->icon());
        item->setStatusTip(target->statusTip());
        item->setEnabled(target->isEnabled());
        item->setCheckable(target->isCheckable());
        item->setChecked(target->isChecked());
        item->setVisible(target->isVisible());
    };
    sync();
    FBoundTargets.insert(item, target);
    FBindings.insert(item, connect(target, &QAction::changed, item, sync));
    connect(item, &QAction::triggered, this, [command = QPointer<QAction>(target)] {
        if (command) command->trigger();
    });
}

void TfrmMain::DisableSeparators(QMenu* menu)
{
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) a->setEnabled(false);
        else if (a->menu()) DisableSeparators(a->menu());
    }
}

void TfrmMain::PageControl1Change()
{
    if (QCoreApplication::closingDown() || FSessionRestoring) return;
    // 1.
    IDatabaseView* const previous = GActiveView;
    GActiveView = ViewOfTab(PageControl1->currentIndex());
    IDatabaseView* view = GActiveView;
    SetCurrentView(dynamic_cast<IStorageView*>(view));
    // 2.
    const bool active = IsStatusActive() || (FManager && FManager->ServerSignedOn());
    Action(QStringLiteral("acLockAll"))->setEnabled(active);
    Action(QStringLiteral("acGlobalSearch"))->setEnabled(active);
    // 3. Only the selected view's commands run; every caption is written again.
    for (int i = PageControl1->count() - 1; i >= 1; --i)
        if (IDatabaseView* v = ViewOfTab(i)) v->SetActionsSuspended(true);
    for (int i = 0; i < PageControl1->count(); ++i) {
        IDatabaseView* v = ViewOfTab(i);
        if (i == 0)
            PageControl1->setTabText(0, QStringLiteral("   ") + siLang->Tx(QStringLiteral("tsHome")).trimmed() +
                                            QStringLiteral("   "));
        else
            PageControl1->setTabText(
                i, (v ? v->TabCaption().trimmed() : PageControl1->tabText(i).trimmed()) + QStringLiteral("        "));
    }
    if (view) {
        // 4.
        view->SetActionsSuspended(false);
        auto viewActions = view->Widget()->findChildren<QAction*>();
        auto find = [&viewActions](const char* name) -> QAction* {
            for (QAction* a : viewActions)
                if (a->objectName() == QLatin1String(name)) return a;
            return nullptr;
        };
        for (const TViewItem& v : ViewItems) BindMenuItem(MenuItem(QString::fromLatin1(v.Item)), find(v.Action));
        for (const char* n : {"miGrouping", "miSort", "miAddEntry", "miFolder", "miEntry", "miSearch", "miOpenURLwith"})
            MenuItem(QString::fromLatin1(n))->setEnabled(true);
        if (dmStorage)
            for (const TAddItem& a : AddItems)
                MenuItem(QString::fromLatin1(a.Item))->setIcon(dmStorage->SVGIconsSmall.Icon(InfoClassToImageIndex(a.Kind)));
        view->UpdateBars();
    } else {
        // 5.
        for (const TViewItem& v : ViewItems) BindMenuItem(MenuItem(QString::fromLatin1(v.Item)), nullptr);
        for (const char* n : {"miGrouping", "miSort", "miClose", "miAddEntry", "miOpenURLwith", "miTANs", "miCustomFields"})
            MenuItem(QString::fromLatin1(n))->setEnabled(false);
        for (const TAddItem& a : AddItems) MenuItem(QString::fromLatin1(a.Item))->setIcon(QIcon());
        for (const char* n : {"miEdit", "miFolder", "miEntry", "miSearch"}) MenuItem(QString::fromLatin1(n))->setEnabled(true);
        StatusPanel(0)->setText(AppTitle);
        for (int i = 2; i <= 4; ++i) StatusPanel(i)->clear();
    }
    // 6.
    UpdateMenuItems();
    // 7.
    if (view) {
        if (view->InitializationRequired()) {
            view->SetInitializationRequired(false);
            // The tab came back from the last run: its database opens now. A failure closes the
            // tab (the view posted that) and is told like any failed open.
            try {
                const TCurFile file = view->CurrentFile();
                view->PasswordPrompt(file);
            } catch (const EAbort&) {
            } catch (const std::exception& e) {
                ApplicationException(QString::fromUtf8(e.what()));
            }
            if (ViewOfTab(PageControl1->currentIndex()) != view) return;
        }
        view->BuildDynamicMenus();
        // A view's first showing follows its own download: only a showing again reads it again.
        QWidget* const shown = view->Widget();
        const bool shownBefore = !shown || shown->property("flShownBefore").toBool();
        if (shown) shown->setProperty("flShownBefore", true);
        if (view->IsOfflineServerCopy() && FManager && FManager->ServerSignedOn()) view->SwitchOnline();
        // An online server database shown again is read from the server first: what others
        // changed while another tab was up is there before an edit can be sent.
        else if (view != previous && shownBefore && FManager && FManager->ServerSignedOn() && view->IsLoaded() &&
                 !view->IsLocked() && view->CurrentFile().Location == flFRDServer && !view->CurrentFile().Offline)
            FManager->ScheduleServerViewRefresh(QFileInfo(view->LocalFileName()).fileName());
        fl::PostPrivateMessage(view->Widget(), WM_VIEW_STATE_CHANGED);
        fl::PostPrivateMessage(view->Widget(), WM_VIEW_FOCUS);
    }
    // 8. Separators are never clickable. 9. The tray icon comes with the tray.
    for (QMenu* m : std::as_const(FMainMenu)) DisableSeparators(m);
    UpdateTrayIcon();
}

void TfrmMain::RestoreSession()
{
    if (!Options().StoreSession || !FManager || !ViewFactory()) return;
    FSessionRestoring = true;
    try {
        const QString section = QStringLiteral("Session");
        for (const QString& key : FIni.ReadSection(section)) {
            const QString value = FIni.ReadString(section, key, QString());
            TCurFile file;
            if (value.isEmpty() || !FManager->MRUItemToTabFile(MakeProgramRelativePath(value), file)) continue;
            InitializeTab(file);
            GActiveView->SetInitializationRequired(true);
        }
    } catch (...) {
        FSessionRestoring = false;
        throw;
    }
    FSessionRestoring = false;
    {
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(0);
    }
    GActiveView = nullptr;
}

void TfrmMain::SaveSession()
{
    const QString section = QStringLiteral("Session");
    FIni.EraseSection(section);
    if (!Options().StoreSession) return;
    for (int i = 1; i < PageControl1->count(); ++i)
        if (IDatabaseView* v = ViewOfTab(i)) {
            // A locked view keeps its name in the locked record: its tab comes back too.
            const QString name = v->IsLocked() ? v->LockedFileDisplayName() : v->CurFileDisplayName();
            if (!name.isEmpty()) FIni.WriteString(section, QStringLiteral("tab_%1").arg(i), name);
        }
}

// ---------------------------------------------------------------------------------------------
// Presentation

void TfrmMain::UpdateStyleColors(bool darkMode)
{
    FAccentColor = darkMode ? QStringLiteral("#030A14") : QStringLiteral("#0D4E88");
    // The dialogs made from now on paint their headers in it too.
    SetHeaderColor(darkMode ? HeaderColorDark : HeaderColorLight);
    const QString css = QStringLiteral(
        "#ToolBarMenu { background: %1; border: none; spacing: 0px; padding: 12px 0px 4px 0px; }"
        "#ToolBarMenu QToolButton { color: palette(highlighted-text); background: %1; border: none; padding: 4px 2px; }"
        "#ToolBarMenu QToolButton:hover { background: palette(highlight); color: palette(highlighted-text); }"
        "#ToolBarMenu QToolButton:pressed, #ToolBarMenu QToolButton:open { background: %2; "
        "color: palette(highlighted-text); }"
        "#ToolBarMenu QToolButton::menu-indicator { image: none; width: 0; }")
                            .arg(FAccentColor, HotLight.name());
    if (TitleBarPanel1) {
        TitleBarPanel1->setStyleSheet(css);
        for (QToolButton* b : {FOptionsButtonItem, FLockAllButtonItem, FSearchButtonItem})
            if (b) {
                b->setProperty("AccentColor", QColor(FAccentColor));
                b->update();
            }
        TitleBarPanel1->update();
    }
    if (FManager) FManager->SetAccentColor(FAccentColor);
}

void TfrmMain::AdjustMainMenu()
{
    if (!ToolBarMenu) return;
    // The product name keeps its place left of the menu.
    TitleBarPanel1->layout()->setContentsMargins(TitleBarPanel1->TextWidth() + TitleBarPanel1->height(), 0, 0, 0);
    // Menu buttons sit 12 pixels below the top and 4 above the bottom of the bar (style sheet).
    ToolBarMenu->setFixedHeight(TitleBarPanel1->height());
    int width = 0;
    for (QAction* a : ToolBarMenu->actions())
        if (auto* b = qobject_cast<QToolButton*>(ToolBarMenu->widgetForAction(a))) {
            const QString caption = b->menu()->title().remove(QLatin1Char('&')).trimmed();
            b->setText(QLatin1Char(' ') + caption + QStringLiteral("  "));
            width += b->sizeHint().width() + Scaled(this, 2);
        }
    ToolBarMenu->setFixedWidth(width);
    TitleBarPanel1->update();
    // The window grows to hold its title bar: a longer language's menu captions would slide under
    // the buttons on the right.
    setMinimumWidth(MinimumWindowWidth());
}

int TfrmMain::MinimumWindowWidth() const
{
    int width = Scaled(this, 800);
    if (TitleBarPanel1 && ToolBarMenu) {
        int bar = TitleBarPanel1->layout()->contentsMargins().left() + ToolBarMenu->width();
        for (auto* b : TitleBarPanel1->findChildren<TTitleBarButton*>(Qt::FindDirectChildrenOnly))
            if (!b->isHidden()) bar += b->sizeHint().width();
        width = std::max(width, bar);
    }
    return width;
}

void TfrmMain::UpdateMenuItems()
{
    IDatabaseView* view = GActiveView;
    auto viewAction = [view](const char* name) -> QAction* {
        if (!view) return nullptr;
        for (QAction* a : view->Widget()->findChildren<QAction*>())
            if (a->objectName() == QLatin1String(name)) return a;
        return nullptr;
    };
    QAction* openUrl = viewAction("acOpenURL");
    QAction* add = viewAction("acAdd");
    QAction* addCustom = viewAction("acAddCustom");
    const bool canOpen = openUrl && openUrl->isEnabled();
    // 1. One item per browser while the selected entry's address can be opened.
    miOpenURLwith->clear();
    if (canOpen)
        for (QAction* b : std::as_const(FBrowserActions)) {
            QAction* item = miOpenURLwith->addAction(b->icon(), b->statusTip());
            connect(item, &QAction::triggered, b, &QAction::trigger);
        }
    // 2.
    Action(QStringLiteral("acOpenURLwith"))->setEnabled(canOpen);
    MenuItem(QStringLiteral("miOpenURLwith"))->setEnabled(canOpen);
    Action(QStringLiteral("acAddEntry"))->setEnabled(add && add->isEnabled());
    Action(QStringLiteral("acAddCustom"))->setEnabled(addCustom && addCustom->isEnabled());
    // The sub-menu heads stand for these commands.
    MenuItem(QStringLiteral("miAddEntry"))->setEnabled(add && add->isEnabled());
    MenuItem(QStringLiteral("miAddCustom"))->setEnabled(addCustom && addCustom->isEnabled());
}

void TfrmMain::pmMainPopup()
{
    UpdateMenuItems();
    if (IDatabaseView* view = GActiveView) {
        view->BuildDynamicMenus();
        miAddCustomMenu->clear();
        view->FillTemplatesMenu(miAddCustomMenu);
    }
}

void TfrmMain::RefreshToolbars()
{
    const TOptionValues& o = Options();
    auto check = [this](const char* name, bool on) {
        QAction* a = Action(QString::fromLatin1(name));
        const QSignalBlocker block(a);
        a->setChecked(on);
    };
    check("acShowMainToolbar", o.ToolbarMainVisible);
    check("acShowStatusbar", o.StatusbarVisible);
    check("acShowGroups", o.ViewGroups);
    check("acShowDetails", o.ViewDetails);
    check(o.ToolbarIconSize == 2 ? "acLargeIcons" : o.ToolbarIconSize == 1 ? "acMediumIcons" : "acSmallIcons", true);
    check(o.MinibarIconSize == 2 ? "acLargeMinibarIcons"
          : o.MinibarIconSize == 1 ? "acMediumMinibarIcons" : "acSmallMinibarIcons", true);
    statusBar()->setVisible(o.StatusbarVisible);
    for (int i = 1; i < PageControl1->count(); ++i)
        if (IDatabaseView* v = ViewOfTab(i)) v->UpdateBars();
}

void TfrmMain::UpdateTitle()
{
    if (IsPortable()) Action(QStringLiteral("acUpdateManager"))->setEnabled(false);
    SetProgramTitle(AppTitle);
    setWindowTitle(QString());
}

void TfrmMain::StatusBar1Resize()
{
    // Panels 0 and 1 take equal shares of what the counters leave through their stretch; fixed
    // widths here would cut a counter whose text grows later.
    if (FStatusPanels.size() < 5) return;
    statusBar()->updateGeometry();
}
