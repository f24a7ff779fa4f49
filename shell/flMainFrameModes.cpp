// The switch between the main window and the top bar, the interface modes of the main window's
// commands, and the administrator's local policy applied to them.
#include "model/XMLIniFiles.h"
#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "services/flModalDialogs.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"
#include "tools/flOptionsFile.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <vector>

namespace {

std::unique_ptr<ITopBar> GTopBar;
// Bars waiting to be freed: a bar may end top-bar mode from its own button, so it is freed after
// the event that runs its handler.
std::vector<std::unique_ptr<ITopBar>> GFreedTopBars;

void FreeLater(std::unique_ptr<ITopBar> bar)
{
    if (!bar) return;
    GFreedTopBars.push_back(std::move(bar));
    QMetaObject::invokeMethod(
        qApp, [] { GFreedTopBars.clear(); }, Qt::QueuedConnection);
}

// The hourglass and the raised modal-dialog counter of the switch.
struct TSwitchGuard {
    TModalDialogGuard Modal;
    TSwitchGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TSwitchGuard() { QApplication::restoreOverrideCursor(); }
};

// The older callers of the switch (start state, restore, hand-over, log-in) reach it through
// this interface; it is registered while a top bar can be made.
class TMainTopBarSwitch final : public ITopBarSwitch {
public:
    void NormalMode() override
    {
        if (TfrmMain* m = MainWindow()) m->NormalMode();
    }
    void TopBarMode() override
    {
        if (TfrmMain* m = MainWindow()) m->TopBarMode();
    }
    void SelectView(IDatabaseView* view) override
    {
        if (ITopBar* bar = TopBarWindow()) bar->SelectView(view);
    }
};
TMainTopBarSwitch GMainTopBarSwitch;

// Commands the beginner mode hides (Tag 110) and commands the custom mode leaves alone (1001).
constexpr const char* BeginnerHidden[] = {"acEncryptExternal", "acDecryptExternal", "acEraseExternal",
                                          "acInstallUSB", "acGeneratePassword"};
constexpr const char* CustomLeftAlone[] = {"acShowGroups",     "acGroupSubfolders", "acTutorial",
                                           "acViewThumbnails", "acConfigDirectory", "acBeginnerMode",
                                           "acExpertMode",     "acCustomMode",      "acEditCustomMode"};
constexpr const char* ExternalFileCommands[] = {"acEncryptExternal", "acDecryptExternal", "acEraseExternal"};

int TagOf(const QAction* a) { return a->property("Tag").toInt(); }

} // namespace

ITopBar* TopBarWindow() { return GTopBar.get(); }

// ---------------------------------------------------------------------------------------------
// Top bar

void TfrmMain::TopBarMode()
{
    if (QCoreApplication::closingDown() || ModalDialogCount() > 0) return;
    if (!TopBarFactory()) {
        // Nothing can stand for the main window: it stays.
        TopBarActive = false;
        return;
    }
    TSwitchGuard guard;
    TopBarActive = true;
    IsMinimized = false;
    FMaximized = isMaximized();
    // The main window goes only when the bar is on screen; a bar that failed to come up leaves
    // the main window where it is, never a client without a window.
    struct THideMain {
        TfrmMain* Main;
        ~THideMain()
        {
            if (GTopBar && GTopBar->Widget() && GTopBar->Widget()->isVisible()) {
                Main->hide();
            } else {
                FreeLater(std::move(GTopBar));
                TopBarActive = false;
            }
        }
    } hideMain{this};
    const TOptionValues& o = Options();
    if (!GTopBar) GTopBar = TopBarFactory()(o.TopBarMode == 1 || o.TopBarMode == 2);
    if (!GTopBar) return;
    // 0 the primary monitor, n the n-th; out of range counts as the primary one.
    const int monitors = int(QGuiApplication::screens().size());
    GTopBar->InitializeMonitor(o.TopBarMonitor < 0 || o.TopBarMonitor > monitors ? 0 : o.TopBarMonitor);
    IDatabaseView* view = ActiveView();
    GTopBar->InitTopBar(view && view->IsLoaded() ? view : nullptr);
    Options().LastState = 2;
    GTopBar->ShowBar();
}

void TfrmMain::NormalMode()
{
    if (QCoreApplication::closingDown() || ModalDialogCount() > 0) return;
    TSwitchGuard guard;
    IsMinimized = false;
    Options().LastState = 0;
    // A bar that rebuilds itself after a change of the display settings stays; the flag is
    // spent, so a later Restore leaves the top bar.
    if (TopBarRebuilding()) {
        SetTopBarRebuilding(false);
        return;
    }
    struct TEnd {
        ~TEnd()
        {
            TopBarActive = false;
            FreeLater(std::move(GTopBar));
        }
    } end;
    if (GTopBar) GTopBar->HideBar();
    setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) |
                   (FMaximized ? Qt::WindowMaximized : Qt::WindowNoState));
    ShowMainWindow();
    BringWindowToFront(this);
    QCoreApplication::processEvents();
    if (IDatabaseView* view = ActiveView()) {
        view->ShowCurrentFileItem();
        fl::PostPrivateMessage(view->Widget(), WM_VIEW_FOCUS);
    }
}

void TfrmMain::FreeTopBar()
{
    if (!GTopBar) return;
    GTopBar->HideBar();
    FreeLater(std::move(GTopBar));
}

void TfrmMain::ReleaseTopBar()
{
    if (TopBarSwitch() == &GMainTopBarSwitch) SetTopBarSwitch(nullptr);
    GTopBar.reset();
    GFreedTopBars.clear();
}

// ---------------------------------------------------------------------------------------------
// Interface modes

void TfrmMain::InitModesAndPolicy()
{
    if (TopBarFactory()) SetTopBarSwitch(&GMainTopBarSwitch);
    // The mode commands are checked here; they run in the options (no handler of their own).
    for (const char* name : {"acExpertMode", "acBeginnerMode", "acCustomMode", "acEditCustomMode"})
        if (!Action(QString::fromLatin1(name))) AddAction(QString::fromLatin1(name));
    for (const char* name : {"acExpertMode", "acBeginnerMode", "acCustomMode"})
        Action(QString::fromLatin1(name))->setCheckable(true);
    AssignModeTags();
    ApplyPolicy();
    ApplyMode();
}

void TfrmMain::AssignModeTags()
{
    // As set in the form; a Tag the policy or the portable run set already stays.
    auto tag = [this](const char* name, int value) {
        QAction* a = Action(QString::fromLatin1(name));
        if (a && !a->property("Tag").isValid()) a->setProperty("Tag", value);
    };
    for (const char* name : BeginnerHidden) tag(name, 110);
    for (const char* name : CustomLeftAlone) tag(name, 1001);
}

void TfrmMain::ApplyMode()
{
    AssignModeTags();
    const int mode = Options().Mode;
    // No feedback command; the mode commands are checked by the current mode.
    if (QAction* feedback = Action(QStringLiteral("acFeedback"))) feedback->setVisible(false);
    for (auto [name, value] : {std::pair{"acExpertMode", 0}, {"acBeginnerMode", 1}, {"acCustomMode", 2}})
        if (QAction* a = Action(QString::fromLatin1(name))) a->setChecked(mode == value);
    // The beginner mode hides the commands tagged 110, the custom mode reads each command's
    // visibility from "mode.cfg", the expert mode shows them all.
    const bool fileToolsMissing = !QFileInfo::exists(ProgramFolder() + QStringLiteral("/flFileTools"));
    if (mode == 1) {
        for (QAction* a : std::as_const(FActions))
            if (TagOf(a) == 110) a->setVisible(false);
    } else if (mode == 2) {
        // An unreadable file changes nothing (a damaged one reads as empty: every default holds).
        const QString path = DataFolder() + QStringLiteral("/mode.cfg");
        QFile probe(path);
        if (probe.open(QIODevice::ReadOnly)) {
            probe.close();
            try {
                TXMLCfgFile cfg(path);
                for (QAction* a : std::as_const(FActions))
                    if (TagOf(a) <= 1000)
                        a->setVisible(cfg.ReadBool(QStringLiteral("Commands"), a->objectName(), a->isVisible()));
            } catch (const std::exception&) {
            }
        }
    } else {
        for (QAction* a : std::as_const(FActions))
            if (TagOf(a) == 110) a->setVisible(true);
    }
    // Without the file tools program its three commands cannot run: they stay hidden.
    if (fileToolsMissing)
        for (const char* name : ExternalFileCommands)
            if (QAction* a = Action(QString::fromLatin1(name))) a->setVisible(false);
    // The sort, folder and tools menus; a top-level menu is a button of the menu tool bar.
    ToolBarMenu->setUpdatesEnabled(false);
    for (const char* name : {"miSort", "miFolder", "miTools"}) {
        const bool visible = mode != 1;
        if (QAction* item = MenuItem(QString::fromLatin1(name))) item->setVisible(visible);
        if (auto* button = ToolBarMenu->findChild<QToolButton*>(QStringLiteral("btn") + QLatin1String(name))) {
            for (QAction* a : ToolBarMenu->actions())
                if (ToolBarMenu->widgetForAction(a) == button) a->setVisible(visible);
            button->setVisible(visible);
        }
    }
    ToolBarMenu->setUpdatesEnabled(true);
    AdjustMainMenu();
}

// ---------------------------------------------------------------------------------------------
// Local policy

void TfrmMain::ApplyPolicy()
{
    TPolicyContainer& policy = LocalPolicy();
    // No policy file, no policy: the commands stay as they are.
    if (!policy.Active) return;
    const TActionPolicy& p = *policy.ActionPolicy;
    auto allow = [this](const char* name, bool allowed) {
        QAction* a = Action(QString::fromLatin1(name));
        if (!a) return;
        a->setEnabled(allowed);
        a->setProperty("Tag", allowed ? 110 : 1001);
    };
    allow("acEraseExternal", p.ExternalEraseEnabled);
    allow("acEncryptExternal", p.ExternalEncryptEnabled);
    allow("acDecryptExternal", p.ExternalDecryptEnabled);
    // A portable run has no removable-drive installation whatever the policy says.
    const bool usbAllowed = p.InstallUSBEnabled && !IsPortable();
    allow("acInstallUSB", usbAllowed);
    if (QAction* usb = Action(QStringLiteral("acInstallUSB"))) usb->setVisible(usbAllowed);
    ApplyOptionsPolicy(LocalOptionsPolicy());
}

void TfrmMain::SaveLocalPolicy()
{
    ApplyPolicy();
    // Writing an inactive policy would make one out of nothing (with local databases forbidden)
    // at the next start.
    if (!LocalPolicy().Active) return;
    ::SaveLocalPolicy(DataFolder());
}
