// The main window's commands that do not need a database view: the file, help and window
// commands, options, installation, web pages, view toggles and icon sizes, the browsers' add-on
// store pages, and the window's one task dialog.
#include "platform/flExceptions.h"
#include "platform/flProductName.h"
#include "platform/flWipe.h"
#include "shell/flInstallUSB.h"
#include "platform/flMessages.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flAbout.h"
#include "services/flIniFile.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flRatingPrompt.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flAddonStores.h"
#include "shell/flDatabaseToolSeams.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrameEntry.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameInternal.h"
#include "shell/flRequiredRoutine.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMessageIds.h"
#include "tools/flGeneratorHost.h"
#include "tools/flOptionsFile.h"
#include "tools/flRandomPass.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include "shell/flBrowserSeams.h"

#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QProcess>
#include <QStatusBar>
#include <QUrl>

namespace {

// Runs a command body the way every command ends: a refusal is silent, anything else is shown.
template <typename F>
void Guarded(F&& body)
{
    try {
        body();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        TfrmMain::ApplicationException(QString::fromUtf8(e.what()));
    }
}

// The maker's addresses are settings (section "Links" of the options file) with these defaults.
struct TAddress {
    const char* Name; // the action or menu item that carries it as its hint
    const char* Key;
    const char* Default;
};
constexpr TAddress Addresses[] = {
    {"acFLOnline", "HomePage", "https://www.norvane.com/"},
    {"acSupport", "SupportPage", "https://www.norvane.com/support/"},
};

TAddonStore StoreOfItem(const char* item)
{
    if (qstrcmp(item, "miChrome") == 0) return TAddonStore::Chrome;
    if (qstrcmp(item, "miEdge") == 0) return TAddonStore::Edge;
    return TAddonStore::Firefox;
}

} // namespace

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
    connect(globalSearch, &QAction::triggered, this, [] { Guarded([] { EntryToolRoutines().ShowGlobalSearch(); }); });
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
    connect(newList, &QAction::triggered, this, [this] { Guarded([this] { CreateNewDatabase(nullptr); }); });
    QAction* openDatabase = AddAction(QStringLiteral("acOpenDatabase"));
    openDatabase->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+O")));
    connect(openDatabase, &QAction::triggered, this, [this] { Guarded([this] { acOpenDatabaseExecute(); }); });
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

QAction* TfrmMain::Action(const QString& name) const { return FActions.value(name); }

std::function<bool(int)>& TfrmMain::OptionsDialogRoutine()
{
    static std::function<bool(int)> routine;
    return routine;
}

void TfrmMain::CreateCommandActions()
{
    auto add = [this](const char* name, const char* shortcut = "") {
        QAction* a = AddAction(QString::fromLatin1(name));
        a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        return a;
    };
    // The options dialog belongs to the tool dialogs' layer, which registers it at start.
    connect(add("acOptions", "F10"), &QAction::triggered, this, [this] { Guarded([this] { acOptionsExecute(); }); });

    connect(add("acEncryptExternal"), &QAction::triggered, this,
            [this] { Guarded([this] { acEncryptExternalExecute(); }); });
    connect(add("acDecryptExternal"), &QAction::triggered, this,
            [this] { Guarded([this] { acDecryptExternalExecute(); }); });
    connect(add("acEraseExternal"), &QAction::triggered, this,
            [this] { Guarded([this] { acEraseExternalExecute(); }); });
    connect(add("acInstallUSB"), &QAction::triggered, this,
            [this] { Guarded([this] { acInstallUSBExecute(); }); });
    connect(add("acBrowser", "Ctrl+E"), &QAction::triggered, this,
            [this] { Guarded([this] { acBrowserExecute(); }); });
    connect(add("acConnectToServer"), &QAction::triggered, this,
            [this] { Guarded([this] { acConnectToServerExecute(); }); });

    connect(add("acConfigDirectory"), &QAction::triggered, this,
            [] { OpenURLProbe()(QUrl::fromLocalFile(DataFolder()).toString()); });
    for (const char* name : {"acFLOnline", "acSupport"}) {
        QAction* a = add(name);
        connect(a, &QAction::triggered, this, [a] {
            if (IsWebPage(a->statusTip())) OpenURLProbe()(a->statusTip());
        });
    }
    // Always hidden (the interface modes hide it); it still runs when executed.
    connect(add("acFeedback"), &QAction::triggered, this, [] { Guarded([] { ShowRatingPrompt(); }); });

    // View toggles beside the ones of the main tool bar and the status bar.
    auto toggle = [this, &add](const char* name, bool TOptionValues::*member) {
        QAction* a = add(name);
        a->setCheckable(true);
        a->setChecked(Options().*member);
        connect(a, &QAction::toggled, this, [this, member](bool on) {
            Options().*member = on;
            RefreshToolbars();
        });
    };
    toggle("acShowToolbar", &TOptionValues::ToolbarSmallVisible);
    toggle("acShowCaptions", &TOptionValues::ToolbarShowCaptions);
    // Head of the add-on store pages' sub-menu.
    add("acAddons");
    // Commands of the form without a handler in the main window: disabled, as such actions are.
    for (const char* name :
         {"acGroupSubfolders", "acTutorial", "acViewThumbnails", "acRemoteBackup", "acOpenServerFile", "acServerRefresh"})
        add(name)->setEnabled(false);

    for (const TAddress& a : Addresses)
        if (QAction* action = Action(QString::fromLatin1(a.Name)))
            action->setStatusTip(
                FIni.ReadString(QStringLiteral("Links"), QString::fromLatin1(a.Key), QString::fromLatin1(a.Default)));

    // The task dialog keeps the state of its verification box in the window.
    TaskDialog.Caption = fl::kProductName;
    TaskDialog.OnVerificationClicked = [this](TTaskDialog& d) { FVerificationFlagChecked = d.VerificationChecked; };
    TaskDialog.OnHyperlinkClicked = [](TTaskDialog&, const QString& url) { OpenURLProbe()(url); };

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

void TfrmMain::CreateAddonsMenu(QMenu* tools)
{
    QMenu* addons = tools->addMenu(Texts().Tx(QStringLiteral("miAddons.Caption")));
    addons->setObjectName(QStringLiteral("miAddons"));
    addons->menuAction()->setObjectName(QStringLiteral("miAddons"));
    FMenuItems.insert(QStringLiteral("miAddons"), addons->menuAction());
    for (const char* name : {"miFirefox", "miChrome", "miEdge"}) {
        QAction* item = AddMenuItem(addons, QString::fromLatin1(name));
        item->setStatusTip(AddonStorePage(StoreOfItem(name), &FIni));
        connect(item, &QAction::triggered, this, [this, name] { Guarded([this, name] { OpenAddonStore(name); }); });
    }
}

void TfrmMain::UpdateAddonsMenuIcons()
{
    for (const char* name : {"miFirefox", "miChrome", "miEdge"}) {
        QAction* item = MenuItem(QString::fromLatin1(name));
        if (!item) continue;
        const QString program = CommandProgram(StoreBrowserCommand(StoreOfItem(name)));
        item->setIcon(QIcon());
        for (QAction* a : std::as_const(FBrowserActions))
            if (!program.isEmpty() && CommandProgram(InstalledBrowsers->value(a->property("Tag").toInt())
                                                         .section(QLatin1Char('='), 1)) == program)
                item->setIcon(a->icon());
    }
}

void TfrmMain::miFirefoxClick() { OpenAddonStore("miFirefox"); }
void TfrmMain::miChromeClick() { OpenAddonStore("miChrome"); }
void TfrmMain::miEdgeClick() { OpenAddonStore("miEdge"); }

void TfrmMain::OpenAddonStore(const char* item)
{
    const QAction* menuItem = MenuItem(QString::fromLatin1(item));
    const QString page = menuItem ? menuItem->statusTip() : QString();
    QString error;
    // A browser that cannot start leaves the page to the desktop's default browser.
    const auto openDefault = [](const QString& url, QString&) {
        OpenURLProbe()(url);
        return true;
    };
    if (!OpenAddonStorePage(StoreOfItem(item), page, error, openDefault))
        OpenURLProbe()(page);
}

// ---------------------------------------------------------------------------------------------
// Commands whose dialogs live in other layers: the main window's own checks run first.

void TfrmMain::acInstallUSBExecute()
{
    TModalDialogGuard modal;
    LocalPolicy().CheckFeature(pfInstallUSB);
    ShowInstallUSB();
}

void TfrmMain::acBrowserExecute() { ShowBrowser(nullptr); }

void TfrmMain::acConnectToServerExecute()
{
    if (!FManager) ThrowNotRegistered("ManagerFactory");
    PageControl1->setCurrentWidget(tsHome);
    FManager->ShowServerView();
}

void TfrmMain::acOptionsExecute()
{
    const bool wasDark = DarkStyle();
    const std::function<bool(int)> options = RequiredRoutine(OptionsDialogRoutine(), "OptionsDialogRoutine");
    {
        TModalDialogGuard modal;
        if (!options(0)) return;
    }
    OptionsChanged(wasDark);
}

void TfrmMain::OptionsChanged(bool wasDark)
{
    TOptionValues& o = Options();
    // Theme; the icon lists are drawn again only when the style changed.
    ApplyTheme(o.ColorTheme);
    UpdateStyleColors(DarkStyle());
    if (DarkStyle() != wasDark && dmStorage) {
        dmStorage->InitImageLists();
    }
    // The main window comes back to the front after the dialog.
    QCoreApplication::processEvents();
    raise();
    activateWindow();
    QCoreApplication::processEvents();
    // The database and backup folders of the new options, and the private data folders.
    RecreateDirectories();
    // With clearing on, our value still on the clipboard goes now.
    if (o.ClipDel > 0) ClearClipboardOnExit();
    // The chosen language, else the default one.
    if (!LangDispatcher().SetActiveLanguage(o.Language)) LangDispatcher().SetActiveLanguage(1);
    // The primary browser may have changed.
    if (InstalledBrowsers) {
        PrimaryBrowserCommand.clear();
        for (const QString& line : std::as_const(*InstalledBrowsers))
            if (line.section(QLatin1Char('='), 0, 0) == o.PrimaryBrowser) {
                PrimaryBrowserCommand = line.section(QLatin1Char('='), 1);
                break;
            }
    }
    // The hot keys and the policy as the options now set them.
    UnregisterHotkeys();
    RegisterHotkeys();
    SaveLocalPolicy();
    // The selected view shows the new options.
    if (IDatabaseView* view = ActiveView()) {
        fl::PostPrivateMessage(view->Widget(), WM_VIEW_STATE_CHANGED);
        view->ShowDetails();
    }
    // The mode, the auto-minimize timer and the suspend inhibitor follow the new options.
    ApplyMode();
    StartAutoMinimizeTimer();
    ApplySessionOptions();
    SaveSettings(FIni);
    if (FManager) FManager->BuildLocations();
    // Last: a file that cannot be written is reported, and the options stay for the next write.
    FIni.UpdateFile();
}

// ---------------------------------------------------------------------------------------------
// Task dialog

void TfrmMain::InitTaskDialog()
{
    FVerificationFlagChecked = false;
    TaskDialog.VerificationText.clear();
    TaskDialog.Buttons.clear();
    TaskDialog.Text.clear();
    TaskDialog.Title.clear();
    TaskDialog.CommonButtons = 0;
    TaskDialog.DefaultButton = mrNone;
    TaskDialog.MainIcon = TDialogIcon::None;
    TaskDialog.EnableHyperlinks = false;
    TaskDialog.ModalResult = mrNone;
}

int TfrmMain::ExecuteTaskDialog(QWidget* owner)
{
    // The box starts as the caller left the flag.
    TaskDialog.VerificationChecked = FVerificationFlagChecked;
    TModalDialogGuard modal;
    TaskDialog.Execute(owner ? owner : QApplication::activeWindow());
    FVerificationFlagChecked = TaskDialog.VerificationChecked;
    return TaskDialog.ModalResult;
}
