// The main window's commands that do not need a database view: options, installation, web
// pages, view toggles, the browsers' add-on store pages, and the window's one task dialog.
#include "platform/flExceptions.h"
#include "shell/flInstallUSBSeam.h"
#include "platform/flMessages.h"
#include "services/_langman.h"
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
#include "shell/flMainFrameClipboard.h"
#include "shell/flMessageIds.h"
#include "tools/flOptionsFile.h"

#include <QAction>
#include <QApplication>
#include "shell/flBrowserSeams.h"

#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QProcess>
#include <QUrl>

namespace {

void SayNotAvailable(QWidget* owner)
{
    MessageDlg(owner, QStringLiteral("Ferrolock Keep"), LangText("TfrmMain", "txtNotAvailable"), TDialogIcon::Information);
}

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
    // ApplyCaptions gives it the status text and the hint.
    auto notYet = [](QAction* a) {
        a->setEnabled(false);
        a->setProperty("NotAvailable", true);
    };

    // The options dialog comes with the options of the password tools; until it registers, the
    // command stays visible and says it is not there.
    QAction* options = add("acOptions", "F10");
    if (OptionsDialogRoutine()) connect(options, &QAction::triggered, this, [this] { Guarded([this] { acOptionsExecute(); }); });
    else notYet(options);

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
    TaskDialog.Caption = QStringLiteral("Ferrolock Keep");
    TaskDialog.OnVerificationClicked = [this](TTaskDialog& d) { FVerificationFlagChecked = d.VerificationChecked; };
    TaskDialog.OnHyperlinkClicked = [](TTaskDialog&, const QString& url) { OpenURLProbe()(url); };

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
// Commands whose dialogs come with later parts of the program: their checks run now.

void TfrmMain::acInstallUSBExecute()
{
    TModalDialogGuard modal;
    LocalPolicy().CheckFeature(pfInstallUSB);
    if (const std::function<void()>& install = InstallUSBRoutine()) install();
    else SayNotAvailable(this);
}

void TfrmMain::acBrowserExecute() { ShowBrowser(nullptr); }

void TfrmMain::acConnectToServerExecute()
{
    // The server client lives in the manager; a build without it has nothing to show.
    if (!FManager) {
        SayNotAvailable(this);
        return;
    }
    PageControl1->setCurrentWidget(tsHome);
    FManager->ShowServerView();
}

void TfrmMain::acOptionsExecute()
{
    // 1.
    const bool wasDark = DarkStyle();
    if (!OptionsDialogRoutine()) {
        SayNotAvailable(this);
        return;
    }
    {
        TModalDialogGuard modal;
        if (!OptionsDialogRoutine()(0)) return;
    }
    OptionsChanged(wasDark);
}

void TfrmMain::OptionsChanged(bool wasDark)
{
    TOptionValues& o = Options();
    // 2. Theme; the icon lists are drawn again only when the style changed.
    ApplyTheme(o.ColorTheme);
    UpdateStyleColors(DarkStyle());
    if (DarkStyle() != wasDark && dmStorage) {
        dmStorage->InitImageLists();
        dmStorage->LoadImageLists();
    }
    // 3.
    QCoreApplication::processEvents();
    raise();
    activateWindow();
    QCoreApplication::processEvents();
    // 4.
    RecreateDirectories();
    // 5.
    if (o.ClipDel > 0) ClearClipboardOnExit();
    // 6.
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
    // 7.
    UnregisterHotkeys();
    RegisterHotkeys();
    SaveLocalPolicy();
    // 8.
    if (IDatabaseView* view = ActiveView()) {
        fl::PostPrivateMessage(view->Widget(), WM_VIEW_STATE_CHANGED);
        view->ShowDetails();
    }
    // 9. The mode, the auto-minimize timer and the suspend inhibitor follow the new options.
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

void RegisterMainWindowRoutines()
{
    // The database view switches into the top bar through the main window.
    SetTopBarModeRoutine([] {
        if (TfrmMain* m = MainWindow())
            m->TopBarMode();
    });
    // The view's "Open URL" opens through the main window's routine.
    SetOpenEntryURLRoutine([](TInfo2Item* item, const QString& url, uint32_t waitMs) { return OpenEntryURL(item, url, waitMs); });
}
