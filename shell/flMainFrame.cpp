#include "shell/flMainFrame.h"

#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "services/_langman.h"
#include "services/flIniFile.h"
#include "services/flLocalPolicy.h"
#include "services/flSettingsContainer.h"
#include "services/flOptions.h"
#include "services/flRegistry.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesClipboard.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMessageIds.h"
#include "tools/flOptionsFile.h"


#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <openssl/crypto.h>

namespace {

const QString AppTitle = QStringLiteral("Ferrolock Keep 19");
const QString NotAvailableYet = QStringLiteral("Not available yet.");
constexpr int StatusFixedWidths[3] = {140, 140, 180};

TfrmMain* GMainWindow = nullptr;
IDatabaseView* GActiveView = nullptr;

using TModalScope = TModalDialogGuard;
int ModalCount() { return ModalDialogCount(); }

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

} // namespace

// The custom title bar: accent colour, product name, and the menu tool bar to its right.
class TTitleBarPanel : public QWidget {
public:
    explicit TTitleBarPanel(TfrmMain* owner) : QWidget(owner), FOwner(owner)
    {
        setObjectName(QStringLiteral("TitleBarPanel1"));
        setAutoFillBackground(false);
    }
    int TextWidth() const
    {
        QFont f = font();
        f.setPointSize(font().pointSize() + 1);
        return QFontMetrics(f).horizontalAdvance(AppTitle);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(FOwner->AccentColor()));
        const int h = height();
        // Logo square at the left end, shrunk by 10 pixels on every side.
        const int inset = Scaled(this, 10);
        const QRect logo(inset, inset, h - 2 * inset, h - 2 * inset);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, Scaled(this, 2)));
        p.drawRoundedRect(logo.adjusted(2, 2, -2, -2), 4, 4);
        p.drawEllipse(logo.center(), logo.width() / 6, logo.width() / 6);
        QFont f = font();
        f.setPointSize(font().pointSize() + 1);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(h, 0, TextWidth() + Scaled(this, 8), h), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   QStringLiteral("Ferrolock Keep"));
    }

private:
    TfrmMain* FOwner;
};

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
TfrmMain* MainWindow() { return GMainWindow; }

std::function<unsigned long()>& TfrmMain::OpenSSLVersionProbe()
{
    static std::function<unsigned long()> probe = [] { return OpenSSL_version_num(); };
    return probe;
}

// ---------------------------------------------------------------------------------------------
// Creation

TfrmMain::TfrmMain(TFLIniFile& optionsFile, const QStringList& parameters, QWidget* parent)
    : QMainWindow(parent), FIni(optionsFile)
{
    setObjectName(QStringLiteral("frmMain"));
    GMainWindow = this;
    FormCreate(parameters);
}

TfrmMain::~TfrmMain()
{
    if (!FCreationAborted) FormDestroy();
    for (IDatabaseView* v : std::as_const(FViews)) delete v;
    FViews.clear();
    GActiveView = nullptr;
    if (GMainWindow == this) GMainWindow = nullptr;
}

void TfrmMain::FormCreate(const QStringList& parameters)
{
    FStarting = true;
    // Version 3 of the crypto library is what every cipher, TLS and key routine is built on.
    if ((OpenSSLVersionProbe()() >> 28) != 3) {
        QMessageBox::critical(nullptr, AppTitle, QStringLiteral("Failed to load OpenSSL Library."));
        FCreationAborted = true; // the main routine ends the program
        return;
    }
    qputenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--enable-features=msSingleSignOnOSForPrimaryAccountIsShared");
    FClientVersion = GetProgramVersion();

    CreateActions();
    CreateMenus();
    CreateTitleBar();
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    tsHome = new QWidget(PageControl1);
    tsHome->setObjectName(QStringLiteral("tsHome"));
    auto* homeLayout = new QVBoxLayout(tsHome);
    homeLayout->setContentsMargins(0, 0, 0, 0);
    PageControl1->addTab(tsHome, QStringLiteral("Home"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TitleBarPanel1);
    layout->addWidget(PageControl1, 1);
    setCentralWidget(central);
    CreateStatusBar();

    const int theme = Options().ColorTheme;
    const bool dark = theme == 2 || (theme != 1 && palette().color(QPalette::Window).lightness() < 128);
    UpdateStyleColors(dark);

    RecreateDirectories();
    // The user's settings, bound to this user, then the administrator's local policy.
    LoadUserSettings(FIni.FileName());
    LoadLocalPolicy(DataFolder(), ExpectedPolicyToken());
    ApplyOptionsPolicy(LocalOptionsPolicy());

    // The manager of the Home tab comes from the storage layer once it registered itself.
    if (ManagerFactory()) FManager.reset(ManagerFactory()(tsHome));
    if (FManager) {
        homeLayout->addWidget(FManager->Widget());
        FManager->Widget()->setVisible(true);
        FManager->SetAccentColor(FAccentColor);
    } else {
        auto* label = new QLabel(QStringLiteral("The storage-location manager is not available yet."), tsHome);
        label->setObjectName(QStringLiteral("lblNoManager"));
        label->setAlignment(Qt::AlignCenter);
        homeLayout->addWidget(label);
    }
    UpdateTitle();
    Action(QStringLiteral("acUpdateManager"))
        ->setEnabled(QFileInfo::exists(ProgramFolder() + QStringLiteral("/flUpdater")) && !IsPortable());

    SetDefaultBounds();
    RestoreFormSettings(FIni, this, QStringLiteral("Main"));
    QApplication::setApplicationDisplayName(AppTitle);
    UpdateRunInfo();
    RefreshToolbars();

    setUpdatesEnabled(false);
    try {
        RestoreSession();
        const QString first = parameters.value(0);
        if (!first.isEmpty() && (QFileInfo::exists(first) || first.contains(QStringLiteral("://")))) {
            const TCommandLineSwitches& s = ParseCommandLineSwitches(parameters);
            Options().LastFile = s.DatabaseName;
            CmdLineEntry() = s.EntryFingerprint;
            CmdLineStorageId() = s.FileStorageUUID;
            if (FManager) FManager->OpenCommandLineFile(Options().LastFile);
        } else if (Options().UseLastFileAtStart && !Options().FileWasClosed && !Options().LastFile.isEmpty()) {
            if (FManager) FManager->OpenCommandLineFile(Options().LastFile);
        }
        const TOptionValues& o = Options();
        switch (o.StartState) {
        case 1:
            if (o.StartLocked) LockAll(); else showMinimized();
            break;
        case 2:
            // The top bar is not built yet: the flag stays off and the window shows.
            if (o.StartLocked) LockAll(); else ShowMainWindow();
            break;
        case 3:
            if (o.StartLocked) LockAll();
            else if (o.LastState == 1) showMinimized();
            else ShowMainWindow();
            break;
        default:
            if (o.StartLocked) LockAll(); else ShowMainWindow();
        }
    } catch (...) {
        setUpdatesEnabled(true);
        throw;
    }
    setUpdatesEnabled(true);
    fl::PostPrivateMessage(this, WM_AFTER_SHOW);
}

void TfrmMain::CreateActions()
{
    auto notYet = [this](const char* name, const char* caption) {
        QAction* a = AddAction(QString::fromLatin1(name), QString::fromLatin1(caption));
        a->setEnabled(false);
        a->setStatusTip(NotAvailableYet);
        a->setToolTip(QString::fromLatin1(caption) + QStringLiteral(": ") + NotAvailableYet);
        return a;
    };
    // Commands whose windows and rules come with later parts of the program.
    for (auto [n, c] : std::initializer_list<std::pair<const char*, const char*>>{
             {"acNewList", "&New Database..."}, {"acOpenDatabase", "&Open Database..."},
             {"acOptions", "&Options..."}, {"acGlobalSearch", "&Global Search..."},
             {"acGeneratePassword", "&Password Generator..."}, {"acEncryptExternal", "&Encrypt Files..."},
             {"acDecryptExternal", "&Decrypt Files..."}, {"acEraseExternal", "&Wipe Files..."},
             {"acInstallUSB", "Install on &Removable Drive..."}, {"acHelpContents", "&Contents"},
             {"acUpdateManager", "Check for &Updates"}, {"acAbout", "&About..."},
             {"acOpenURLwith", "Open URL &with"}, {"acAddEntry", "&New Entry"}, {"acAddCustom", "&Custom Entry"},
             {"acGroupBy", "&Grouping"}, {"acSortBy", "&Sort"}, {"acMinimize", "&Minimize"}})
        notYet(n, c);

    connect(AddAction(QStringLiteral("acExit"), QStringLiteral("E&xit")), &QAction::triggered, this, [this] {
        CloseForExit();
        close();
    });
    QAction* lockAll = AddAction(QStringLiteral("acLockAll"), QStringLiteral("&Lock All"));
    connect(lockAll, &QAction::triggered, this, &TfrmMain::LockAll);
    connect(AddAction(QStringLiteral("acRestore"), QStringLiteral("&Restore")), &QAction::triggered, this,
            &TfrmMain::Restore);

    auto toggle = [this](const char* name, const char* caption, auto member) {
        QAction* a = AddAction(QString::fromLatin1(name), QString::fromLatin1(caption));
        a->setCheckable(true);
        connect(a, &QAction::toggled, this, [this, member](bool on) {
            Options().*member = on;
            RefreshToolbars();
        });
        return a;
    };
    toggle("acShowMainToolbar", "Main &Toolbar", &TOptionValues::ToolbarMainVisible);
    toggle("acShowStatusbar", "&Status Bar", &TOptionValues::StatusbarVisible);
    toggle("acShowGroups", "&Folders", &TOptionValues::ViewGroups);
    toggle("acShowDetails", "&Details", &TOptionValues::ViewDetails);
    auto sizes = [this](const char* large, const char* medium, const char* small, int TOptionValues::*member) {
        auto* group = new QActionGroup(this);
        int value = 2;
        for (const char* n : {large, medium, small}) {
            const QString name = QString::fromLatin1(n);
            QAction* a = AddAction(name, name.contains(QStringLiteral("Large")) ? QStringLiteral("&Large Icons")
                                         : name.contains(QStringLiteral("Medium")) ? QStringLiteral("&Medium Icons")
                                                                                    : QStringLiteral("&Small Icons"));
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
}

QAction* TfrmMain::AddAction(const QString& name, const QString& caption)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    FActions.insert(name, a);
    return a;
}

QAction* TfrmMain::AddMenuItem(QMenu* menu, const QString& name, const QString& caption)
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(name);
    FMenuItems.insert(name, item);
    return item;
}

void TfrmMain::CreateMenus()
{
    auto top = [this](const char* name, const char* caption) {
        auto* m = new QMenu(QString::fromLatin1(caption), this);
        m->setObjectName(QString::fromLatin1(name));
        FMainMenu << m;
        FMenuItems.insert(m->objectName(), m->menuAction());
        return m;
    };
    auto sub = [this](QMenu* parent, const char* name, const char* caption) {
        QMenu* m = parent->addMenu(QString::fromLatin1(caption));
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        FMenuItems.insert(m->objectName(), m->menuAction());
        return m;
    };
    auto items = [this](QMenu* m, std::initializer_list<std::pair<const char*, const char*>> list) {
        for (auto [n, c] : list) {
            if (!n) m->addSeparator();
            else AddMenuItem(m, QString::fromLatin1(n), QString::fromLatin1(c));
        }
    };
    auto act = [this](QMenu* m, const char* name) { m->addAction(Action(QString::fromLatin1(name))); };

    QMenu* file = top("miFile", "&File");
    act(file, "acNewList");
    act(file, "acOpenDatabase");
    items(file, {{"miSave", "&Save"}, {"miSaveAs", "Save &As..."}, {"miBackup", "&Backup"}, {"miLock", "&Lock"},
                 {"miClose", "&Close"}, {nullptr, nullptr}, {"miProperties", "P&roperties..."},
                 {"miPrint", "&Print..."}, {nullptr, nullptr}, {"miImportWizard", "&Import..."},
                 {"miExportWizard", "&Export..."}, {"miSynchronize", "S&ynchronize..."}, {nullptr, nullptr}});
    act(file, "acLockAll");
    act(file, "acExit");

    QMenu* edit = top("miEdit", "&Edit");
    miAddEntryMenu = sub(edit, "miAddEntry", "&New Entry");
    items(miAddEntryMenu, {{"miAddPassword", "&Password"}, {"miAddCreditCard", "&Credit Card"},
                           {"miAddLicense", "Software &Licence"}, {"miAddIdentity", "&Identity"},
                           {"miAddInformation", "I&nformation"}, {"miAddECCard", "&Banking Card"},
                           {"miAddEncryptedFile", "&Encrypted File"}, {"miAddDocument", "&Document"},
                           {"miAddRDP", "&Remote Desktop"}, {"miAddPuTTy", "P&uTTY"},
                           {"miAddTeamViewer", "&TeamViewer"}, {"miAddCertificate", "Ce&rtificate"}});
    sub(miAddEntryMenu, "miAddCustom", "C&ustom");
    items(edit, {{"miModify", "&Edit..."}, {"miDelete", "&Delete"}, {nullptr, nullptr}, {"miCopy", "&Copy"},
                 {"miCut", "Cu&t"}, {"miPaste", "&Paste"}, {"miDuplicate", "D&uplicate"},
                 {"miSelectall", "Select &All"}, {nullptr, nullptr}, {"miAddtemplate", "Add as &Template"},
                 {"miCreateLink", "Create &Link"}, {"miEditCategories", "Edit Ca&tegories..."},
                 {"miAutoSequences", "Auto-complete &Sequences..."}, {"miGlobalFields", "&Global Fields..."}});

    QMenu* folder = top("miFolder", "F&older");
    items(folder, {{"miNewFolder", "&New Folder..."}, {"miRenameFolder", "&Rename"}, {"miDeleteFolder", "&Delete"},
                   {nullptr, nullptr}, {"miFolderProperties", "&Properties..."}});

    QMenu* entry = top("miEntry", "E&ntry");
    items(entry, {{"miAutocompletion", "&Auto-complete"}, {"miOpenURL", "&Open URL"}});
    miOpenURLwith = sub(entry, "miOpenURLwith", "Open URL &with");
    items(entry, {{"miCopyUsername", "Copy &User Name"}, {"miCopyPassword", "Copy &Password"},
                  {"miCopyURL", "Copy U&RL"}, {nullptr, nullptr}, {"miPartialPassword", "Pa&rtial Password..."},
                  {"miChangeType", "Change &Type..."}, {"miRegeneratepassword", "Re&generate Password"},
                  {"miGrantaccess", "Grant &Access..."}, {"miCreatesharedlink", "Create &Shared Link..."},
                  {"miCreateShelllink", "Create S&hortcut..."}});
    QMenu* tans = sub(entry, "miTANs", "TA&Ns");
    items(tans, {{"miCopyTANtoClipboard", "&Copy Active TAN"}, {"miEditActiveTAN", "&Edit Active TAN..."},
                 {"miMarkactiveTANasUsed", "&Mark Active TAN as Used"}});
    sub(entry, "miCustomFields", "Custom &Fields");

    QMenu* search = top("miSearch", "&Search");
    items(search, {{"miSearchEntry", "&Find..."}, {"miSearchAdvanced", "&Advanced Search..."},
                   {"miSearchAndReplace", "Search and &Replace..."}, {nullptr, nullptr}});
    act(search, "acGlobalSearch");

    QMenu* view = top("miView", "&View");
    items(view, {{"miTopBar", "&Top Bar"}, {"miFavorites", "&Favourites"}, {"miRefresh", "&Refresh"},
                 {nullptr, nullptr}});
    QMenu* grouping = sub(view, "miGrouping", "&Grouping");
    items(grouping, {{"miGroupNone", "&None"}, {"miGroupType", "By &Type"}, {"miGroupCategory", "By &Category"}});
    QMenu* sort = sub(view, "miSort", "&Sort");
    items(sort, {{"miByImportance", "By &Importance"}, {"miByDescription", "By &Description"},
                 {"miByNumber", "By &Number"}, {"miByURL", "By &URL"}, {"miByUsername", "By User &Name"},
                 {"miBypassword", "By &Password"}, {"miByType", "By &Type"}, {"miByModified", "By &Modified"},
                 {"miByExpiring", "By &Expiry"}, {"miByCategory", "By &Category"}, {"miByComment", "By C&omment"},
                 {"miByAccessed", "By &Accessed"}, {nullptr, nullptr}, {"miSortAsc", "&Ascending"},
                 {"miSortDesc", "&Descending"}});
    view->addSeparator();
    for (const char* n : {"acShowMainToolbar", "acShowStatusbar", "acShowGroups", "acShowDetails"}) act(view, n);
    QMenu* icons = view->addMenu(QStringLiteral("Toolbar &Icons"));
    for (const char* n : {"acLargeIcons", "acMediumIcons", "acSmallIcons"}) act(icons, n);
    QMenu* mini = view->addMenu(QStringLiteral("&Mini Toolbar Icons"));
    for (const char* n : {"acLargeMinibarIcons", "acMediumMinibarIcons", "acSmallMinibarIcons"}) act(mini, n);

    QMenu* tools = top("miTools", "&Tools");
    items(tools, {{"miAnalyze", "&Analyze Passwords..."}, {"miCleanup", "&Clean Up Old Passwords..."},
                  {"miSharedEntries", "S&hared Entries..."}, {"miSearchDuplicates", "Find &Duplicates..."},
                  {nullptr, nullptr}});
    for (const char* n : {"acGeneratePassword", "acEncryptExternal", "acDecryptExternal", "acEraseExternal",
                          "acInstallUSB"})
        act(tools, n);
    tools->addSeparator();
    act(tools, "acOptions");

    QMenu* help = top("miHelp", "&Help");
    for (const char* n : {"acHelpContents", "acUpdateManager", "acAbout"}) act(help, n);

    // Every view item starts unbound.
    for (const TViewItem& v : ViewItems) BindMenuItem(MenuItem(QString::fromLatin1(v.Item)), nullptr);
}

void TfrmMain::CreateTitleBar()
{
    TitleBarPanel1 = new TTitleBarPanel(this);
    TitleBarPanel1->setFixedHeight(Scaled(this, 48));
    auto* layout = new QHBoxLayout(TitleBarPanel1);
    layout->setContentsMargins(0, 0, Scaled(this, 4), 0);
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
        // Each pop-up shows its items and the entry commands follow the selected view.
        connect(m, &QMenu::aboutToShow, this, &TfrmMain::UpdateMenuItems);
    }
    layout->addSpacing(0);
    layout->addWidget(ToolBarMenu, 0, Qt::AlignLeft);
    layout->addStretch(1);
    auto button = [this, layout](const char* name, const char* caption, const char* action) {
        auto* b = new QToolButton(TitleBarPanel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setDefaultAction(Action(QString::fromLatin1(action)));
        b->setText(QString::fromLatin1(caption));
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        layout->addWidget(b);
        return b;
    };
    FOptionsButtonItem = button("FOptionsButtonItem", "Options", "acOptions");
    FLockAllButtonItem = button("FLockAllButtonItem", "Lock All", "acLockAll");
    FSearchButtonItem = button("FSearchButtonItem", "Search", "acGlobalSearch");
}

void TfrmMain::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 5; ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        if (i >= 2) panel->setFixedWidth(Scaled(this, StatusFixedWidths[i - 2]));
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
}

void TfrmMain::UpdateRunInfo()
{
    if (IsPortable()) return;
    TFLRegistry reg;
    reg.WriteInteger(QString(), QStringLiteral("RunCounter"),
                     reg.ReadInteger(QString(), QStringLiteral("RunCounter"), 0) + 1);
    reg.WriteString(QString(), QStringLiteral("ExePath"), ProgramFileName());
    reg.WriteInteger(QString(), QStringLiteral("ActiveLanguage"), Options().Language);
    reg.Flush();
}

void TfrmMain::SetDefaultBounds()
{
    setMinimumSize(Scaled(this, 800), Scaled(this, 640));
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect work = screen->availableGeometry();
    QRect r(0, 0, std::max(minimumWidth(), work.width() * 2 / 3), std::max(minimumHeight(), work.height() * 3 / 4));
    r.moveCenter(work.center());
    setGeometry(r);
}

void TfrmMain::ShowMainWindow()
{
    show();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------------------------
// Showing and the work after it

void TfrmMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    AdjustMainMenu();
    PageControl1Change();
    FStarting = false;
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
        // Status panel 0 shows the hint of the command under the mouse, or the title.
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        if (StatusPanel(0)) StatusPanel(0)->setText(tip.isEmpty() ? AppTitle : tip);
        return true;
    }
    return QMainWindow::event(e);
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
    case WM_CLOSE_TAB:
        try {
            IDatabaseView* v = m.WParam == 0 ? GActiveView : ViewOfTab(int(m.WParam));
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
    TModalScope modal;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Beginner Mode"),
                    QStringLiteral("You are still running the program in Beginner Mode. Would you like to switch "
                                   "to Expert Mode and get access to additional features?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    if (box.exec() == QMessageBox::Yes) Options().Mode = 0;
}

// ---------------------------------------------------------------------------------------------
// Hand-over from a later start

int TfrmMain::WMCopyData(const QByteArray& buffer)
{
    if (ModalCount() > 0) return 0;
    TModalScope modal;
    try {
        // UTF-16LE up to the first zero character, never past the block.
        QString text;
        for (int i = 0; i + 1 < buffer.size(); i += 2) {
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
        Restore();
        if (FManager) FManager->OpenCommandLineFile(Options().LastFile);
        if (IDatabaseView* v = GActiveView;
            v && v->IsLoaded() && v->CurFileDisplayName().compare(Options().LastFile, Qt::CaseInsensitive) == 0) {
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
    if (wParam == 1) Action(QStringLiteral("acLockAll"))->trigger();
    else Action(QStringLiteral("acRestore"))->trigger();
}

void TfrmMain::LockAll()
{
    // Views lock from the last tab to the first; the window then waits hidden for a restore.
    for (int i = PageControl1->count() - 1; i >= 1; --i)
        if (IDatabaseView* v = ViewOfTab(i); v && !v->IsLocked()) v->LockView();
    if (FManager && FManager->ServerSignedOn()) FManager->ServerLogoff();
    hide();
}

void TfrmMain::Restore()
{
    if (isMinimized()) showNormal();
    ShowMainWindow();
}

// ---------------------------------------------------------------------------------------------
// Closing

void TfrmMain::CloseForExit() { FClosingForExit = true; }

void TfrmMain::closeEvent(QCloseEvent* e)
{
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    e->accept();
    emit Closed();
}

bool TfrmMain::FormCloseQuery()
{
    TModalScope modal;
    if (Options().CloseAsMinimize && !FClosingForExit) {
        showMinimized();
        return false;
    }
    FClosingForExit = false;
    SaveSession();
    for (int i = PageControl1->count() - 1; i >= 1; --i) {
        IDatabaseView* v = ViewOfTab(i);
        if (!v) continue;
        if (!v->CanContinueOnSave()) {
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
    // Every step runs even when an earlier one failed (a failed settings write must not leave a
    // copied password on the clipboard); the first error is shown once.
    QString firstError;
    auto step = [&firstError](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            if (firstError.isEmpty()) firstError = QString::fromUtf8(e.what());
        } catch (...) {
            if (firstError.isEmpty()) firstError = QStringLiteral("Unknown error.");
        }
    };
    step([this] { SaveUserSettings(FIni.FileName(), Options().StoreMRU); });
    step([this] {
        SaveFormSettings(FIni, this, QStringLiteral("Main"));
        if (const QScreen* s = screen()) Options().LastMonitor = int(QGuiApplication::screens().indexOf(s));
        FIni.WriteInteger(QStringLiteral("Position"), QStringLiteral("LastMonitor"), Options().LastMonitor);
        FIni.UpdateFile();
    });
    step([] { ClearClipboardIfOurs(); });
    if (!firstError.isEmpty()) QMessageBox::warning(nullptr, AppTitle, firstError);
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

QWidget* TfrmMain::InitializeTab(const TTabFile& file)
{
    if (!ViewFactory()) throw Exception(QStringLiteral("The database view is not available yet."));
    auto* page = new QWidget(PageControl1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    IDatabaseView* view = ViewFactory()(file, page);
    layout->addWidget(view->Widget());
    FViews.insert(page, view);
    PageControl1->addTab(page, view->TabCaption());
    GActiveView = view;
    view->Widget()->setVisible(true);
    return page;
}

void TfrmMain::FreeTab(int index)
{
    QWidget* page = PageControl1->widget(index);
    IDatabaseView* view = FViews.take(page);
    if (view == GActiveView) GActiveView = nullptr;
    if (view) {
        view->DeleteLocalWorkingCopy();
        view->ClosePasswordFile();
    }
    PageControl1->removeTab(index);
    delete view;
    delete page;
}

void TfrmMain::CloseFrame(IDatabaseView* view)
{
    if (!view) return;
    GActiveView = nullptr;
    for (int i = 1; i < PageControl1->count(); ++i)
        if (ViewOfTab(i) == view) {
            FreeTab(i);
            break;
        }
    PageControl1->setCurrentIndex(PageControl1->count() - 1);
    PageControl1Change();
}

void TfrmMain::CloseServerTabs()
{
    for (int i = PageControl1->count() - 1; i >= 1; --i)
        if (IDatabaseView* v = ViewOfTab(i); v && v->Location() == flFRDServer) FreeTab(i);
    PageControl1Change();
}

void TfrmMain::SelectFrame(IDatabaseView* view)
{
    if (!view) return;
    for (int i = 1; i < PageControl1->count(); ++i)
        if (ViewOfTab(i) == view) {
            PageControl1->setCurrentIndex(i);
            break;
        }
    PageControl1Change();
}

QWidget* TfrmMain::FindTabByDisplayName(const QString& displayName) const
{
    const QString wanted = ExpandLocationPath(displayName);
    for (int i = 1; i < PageControl1->count(); ++i) {
        IDatabaseView* v = ViewOfTab(i);
        if (!v) continue;
        for (const QString& name : {v->CurFileDisplayName(), v->LockedFileDisplayName()})
            if (!name.isEmpty() && ExpandLocationPath(name).compare(wanted, Qt::CaseInsensitive) == 0)
                return PageControl1->widget(i);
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
        QString name = v->CurFileDisplayName();
        if (name.isEmpty()) name = v->LockedFileDisplayName();
        if (QFileInfo(name).fileName().compare(databaseName, Qt::CaseInsensitive) == 0) return v;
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
        item->setEnabled(false);
        return;
    }
    auto sync = [item, target] {
        item->setEnabled(target->isEnabled());
        item->setCheckable(target->isCheckable());
        item->setChecked(target->isChecked());
        item->setVisible(target->isVisible());
    };
    sync();
    FBindings.insert(item, connect(target, &QAction::changed, item, sync));
    connect(item, &QAction::triggered, this, [target] { target->trigger(); });
}

void TfrmMain::PageControl1Change()
{
    if (QCoreApplication::closingDown() || FSessionRestoring) return;
    const int index = PageControl1->currentIndex();
    GActiveView = ViewOfTab(index);
    const bool active = IsStatusActive() || (FManager && FManager->ServerSignedOn());
    Action(QStringLiteral("acLockAll"))->setEnabled(active);
    for (int i = 0; i < PageControl1->count(); ++i) {
        IDatabaseView* v = ViewOfTab(i);
        const QString caption = i == 0 ? QStringLiteral("Home") : (v ? v->TabCaption().trimmed() : PageControl1->tabText(i).trimmed());
        PageControl1->setTabText(i, i == 0 ? QStringLiteral("   ") + caption + QStringLiteral("   ")
                                           : caption + QStringLiteral("        "));
    }
    IDatabaseView* view = GActiveView;
    if (view) {
        auto viewActions = view->Widget()->findChildren<QAction*>();
        auto find = [&viewActions](const char* name) -> QAction* {
            for (QAction* a : viewActions)
                if (a->objectName() == QLatin1String(name)) return a;
            return nullptr;
        };
        for (const TViewItem& v : ViewItems) BindMenuItem(MenuItem(QString::fromLatin1(v.Item)), find(v.Action));
        for (const char* n : {"miAddEntry", "miFolder", "miEntry", "miSearch", "miOpenURLwith"})
            MenuItem(QString::fromLatin1(n))->setEnabled(true);
    } else {
        for (const TViewItem& v : ViewItems) BindMenuItem(MenuItem(QString::fromLatin1(v.Item)), nullptr);
        for (const char* n : {"miClose", "miAddEntry", "miOpenURLwith", "miTANs", "miCustomFields"})
            MenuItem(QString::fromLatin1(n))->setEnabled(false);
        for (const char* n : {"miEdit", "miFolder", "miEntry", "miSearch"}) MenuItem(QString::fromLatin1(n))->setEnabled(true);
        StatusPanel(0)->setText(AppTitle);
        for (int i = 2; i <= 4; ++i) StatusPanel(i)->clear();
    }
    // The sort and grouping sub-menus belong to the main window's own commands.
    MenuItem(QStringLiteral("miGrouping"))->setEnabled(view != nullptr);
    MenuItem(QStringLiteral("miSort"))->setEnabled(view != nullptr);
    UpdateMenuItems();
    if (view) {
        if (view->InitializationRequired()) {
            view->SetInitializationRequired(false);
            view->PasswordPrompt();
        }
        fl::PostPrivateMessage(view->Widget(), WM_VIEW_STATE_CHANGED);
        fl::PostPrivateMessage(view->Widget(), WM_VIEW_FOCUS);
    }
    for (QMenu* m : std::as_const(FMainMenu))
        for (QAction* a : m->actions())
            if (a->isSeparator()) a->setEnabled(false);
}

void TfrmMain::RestoreSession()
{
    if (!Options().StoreSession || !FManager || !ViewFactory()) return;
    FSessionRestoring = true;
    try {
        const QString section = QStringLiteral("Session");
        for (const QString& key : FIni.ReadSection(section)) {
            const QString value = FIni.ReadString(section, key, QString());
            TTabFile file;
            if (value.isEmpty() || !FManager->MRUItemToTabFile(MakeProgramRelativePath(value), file)) continue;
            InitializeTab(file);
            GActiveView->SetInitializationRequired(true);
        }
    } catch (...) {
        FSessionRestoring = false;
        throw;
    }
    FSessionRestoring = false;
    PageControl1->setCurrentIndex(0);
    GActiveView = nullptr;
}

void TfrmMain::SaveSession()
{
    const QString section = QStringLiteral("Session");
    FIni.EraseSection(section);
    if (!Options().StoreSession) return;
    for (int i = 1; i < PageControl1->count(); ++i)
        if (IDatabaseView* v = ViewOfTab(i))
            FIni.WriteString(section, QStringLiteral("tab_%1").arg(i), v->CurFileDisplayName());
}

// ---------------------------------------------------------------------------------------------
// Presentation

void TfrmMain::UpdateStyleColors(bool darkMode)
{
    FAccentColor = darkMode ? QStringLiteral("#030A14") : QStringLiteral("#0D4E88");
    const QString css = QStringLiteral(
        "#TitleBarPanel1 QToolButton { color: white; background: %1; border: none; padding: 4px 8px; }"
        "#TitleBarPanel1 QToolButton:hover { background: palette(highlight); color: palette(highlighted-text); }"
        "#TitleBarPanel1 QToolButton:pressed { background: palette(link); color: palette(highlighted-text); }"
        "#TitleBarPanel1 QToolButton:disabled { color: #9fb3c8; }"
        "#ToolBarMenu { background: %1; border: none; }"
        "#ToolBarMenu QToolButton::menu-indicator { image: none; width: 0; }")
                            .arg(FAccentColor);
    if (TitleBarPanel1) {
        TitleBarPanel1->setStyleSheet(css);
        TitleBarPanel1->update();
    }
    if (FManager) FManager->SetAccentColor(FAccentColor);
}

void TfrmMain::AdjustMainMenu()
{
    if (!ToolBarMenu) return;
    TitleBarPanel1->layout()->setContentsMargins(TitleBarPanel1->TextWidth() + TitleBarPanel1->height(), 0,
                                                 Scaled(this, 4), 0);
    ToolBarMenu->setContentsMargins(0, Scaled(this, 12), 0, Scaled(this, 4));
    int width = 0;
    for (QAction* a : ToolBarMenu->actions())
        if (auto* b = qobject_cast<QToolButton*>(ToolBarMenu->widgetForAction(a))) {
            const QString caption = b->menu()->title().remove(QLatin1Char('&')).trimmed();
            b->setText(QLatin1Char(' ') + caption + QStringLiteral("  "));
            width += b->sizeHint().width() + Scaled(this, 2);
        }
    ToolBarMenu->setFixedWidth(width);
}

void TfrmMain::UpdateMenuItems()
{
    miOpenURLwith->clear();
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
    // The browser list comes with the browser commands; until then the sub-menu stays empty.
    Action(QStringLiteral("acOpenURLwith"))->setEnabled(false);
    MenuItem(QStringLiteral("miOpenURLwith"))->setEnabled(openUrl && openUrl->isEnabled() && !miOpenURLwith->isEmpty());
    Action(QStringLiteral("acAddEntry"))->setEnabled(add && add->isEnabled());
    Action(QStringLiteral("acAddCustom"))->setEnabled(addCustom && addCustom->isEnabled());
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
}

void TfrmMain::UpdateTitle()
{
    if (IsPortable()) Action(QStringLiteral("acUpdateManager"))->setEnabled(false);
    QApplication::setApplicationDisplayName(AppTitle);
    setWindowTitle(QString());
}

void TfrmMain::StatusBar1Resize()
{
    if (FStatusPanels.size() < 5) return;
    int fixed = 0;
    for (int i = 2; i <= 4; ++i) fixed += FStatusPanels[i]->width();
    const int free = statusBar()->contentsRect().width() - fixed;
    if (free <= 0) return;
    FStatusPanels[0]->setFixedWidth(free / 2);
    FStatusPanels[1]->setFixedWidth(free / 2);
}
