// The top bar's actions and buttons, and the commands that run the main window's or the view's.
#include "views/topbar/flTopBar.h"

#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flUtilitiesForms.h"
#include "shell/automation/flAutomationImpl.h"
#include "shell/flMainFrame.h"
#include "views/flMainView.h"
#include "views/topbar/flCustomizeToolbar.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

struct TActionRow {
    QAction* TfrmTopBar::*Member;
    const char* Name;
    const char* Caption;
    const char* Hint;
    const char* Shortcut;
    int ImageIndex;
};

// Captions, hints (short|long), keys and images of ActionList1.
const TActionRow kActions[] = {
    {&TfrmTopBar::acSearch, "acSearch", "Global Search", "Search all open databases", "Ctrl+Alt+F", 5},
    {&TfrmTopBar::acOptions, "acOptions", "Program Options", "Program options", "F10", 3},
    {&TfrmTopBar::acOpenList, "acOpenList", "Database Manager", "Open Database Manager", "Ctrl+Alt+O", 0},
    {&TfrmTopBar::acSaveList, "acSaveList", "Save Database", "Save database", "Ctrl+S", 47},
    {&TfrmTopBar::acNewPassword, "acNewPassword", "New Password", "New password", "Ctrl+Ins", 9},
    {&TfrmTopBar::acModifyPassword, "acModifyPassword", "Modify Password", "Modify password", "Ctrl+M", 49},
    {&TfrmTopBar::acUser, "acUser", "Username", "User name", "", 61},
    {&TfrmTopBar::acPassword, "acPassword", "Password", "Password", "", 60},
    {&TfrmTopBar::acCopyURL, "acCopyURL", "Copy URL", "URL", "", 32},
    {&TfrmTopBar::acPartialPassword, "acPartialPassword", "Partial Password",
     "Partial Password|Launches the Partial Password Builder to select the required characters", "", 54},
    {&TfrmTopBar::acInsertData, "acInsertData", "Insert Data", "Inserts data to an input box", "", 64},
    {&TfrmTopBar::acOpenURL, "acOpenURL", "Open URL", "Open URL", "", 38},
    {&TfrmTopBar::acRandom, "acRandom", "Password Generator", "Password Generator", "", 48},
    {&TfrmTopBar::acAutocomplete, "acAutocomplete", "Auto-complete", "Auto-complete form", "F6", 108},
    {&TfrmTopBar::acTOTP, "acTOTP", "TOTP", "TOTP", "", 75},
    {&TfrmTopBar::acRestore, "acRestore", "Restore", "Restore", "Ctrl+T", 6},
    {&TfrmTopBar::acLock, "acLock", "Lock", "", "Ctrl+L", 1},
    {&TfrmTopBar::acMinimize, "acMinimize", "Minimize", "Minimize", "", 17},
    {&TfrmTopBar::acClose, "acClose", "Close", "Exit", "", 8},
    {&TfrmTopBar::acSmallIcons, "acSmallIcons", "Small Icons", "", "", -1},
    {&TfrmTopBar::acLargeIcons, "acLargeIcons", "Large Icons", "", "", -1},
    {&TfrmTopBar::acCustomize, "acCustomize", "Customize", "", "", -1},
    {&TfrmTopBar::acCopyTAN, "acCopyTAN", "Copy TAN to clipboard", "", "", 35},
    {&TfrmTopBar::acEditActiveTAN, "acEditActiveTAN", "Edit TAN", "", "", -1},
    {&TfrmTopBar::acMarkTANasUsed, "acMarkTANasUsed", "Mark TAN as used", "", "", -1},
};

struct TButtonRow {
    QToolButton* TfrmTopBar::*Member;
    const char* Name;
    int Tag;
    QAction* TfrmTopBar::*Action; // null: the button has its own caption and handlers
    const char* Caption;
    const char* Hint;
    int ImageIndex;
    QMenu* TfrmTopBar::*Menu; // the drop-down menu, or null
};

// The 24 buttons in the order of the form (the order ToolBar1 starts with).
const TButtonRow kButtons[] = {
    {&TfrmTopBar::tbSearch, "tbSearch", tagSearch, &TfrmTopBar::acSearch, nullptr, nullptr, 5, nullptr},
    {&TfrmTopBar::tbOptions, "tbOptions", tagOptions, &TfrmTopBar::acOptions, nullptr, nullptr, 3, nullptr},
    {&TfrmTopBar::tbOpen, "tbOpen", tagOpen, &TfrmTopBar::acOpenList, nullptr, nullptr, 0, nullptr},
    {&TfrmTopBar::tbSave, "tbSave", tagSave, &TfrmTopBar::acSaveList, nullptr, nullptr, 47, nullptr},
    {&TfrmTopBar::tbNewPassword, "tbNewPassword", tagNewPassword, &TfrmTopBar::acNewPassword, nullptr, nullptr, 9,
     nullptr},
    {&TfrmTopBar::tbModify, "tbModify", tagModify, &TfrmTopBar::acModifyPassword, nullptr, nullptr, 49, nullptr},
    {&TfrmTopBar::tbGlobalFields, "tbGlobalFields", tagGlobalFields, nullptr, "Global custom fields",
     "Copy global fields to Clipboard", 62, &TfrmTopBar::pmGlobalFields},
    {&TfrmTopBar::tbFavorites, "tbFavorites", tagFavorites, nullptr, "Favorites", "Selects a favorite item", 51,
     &TfrmTopBar::pmFavorites},
    {&TfrmTopBar::tbUser, "tbUser", tagUser, &TfrmTopBar::acUser, nullptr, nullptr, 61, nullptr},
    {&TfrmTopBar::tbPass, "tbPass", tagPass, &TfrmTopBar::acPassword, nullptr, nullptr, 60, nullptr},
    {&TfrmTopBar::tbCustomFields, "tbCustomFields", tagCustomFields, nullptr, "Custom fields",
     "Copy custom fields to Clipboard", 62, &TfrmTopBar::pmCustomFields},
    {&TfrmTopBar::tbTAN, "tbTAN", tagTAN, nullptr, "TAN", "TAN", 35, &TfrmTopBar::pmTANs},
    {&TfrmTopBar::tbURL, "tbURL", tagURL, &TfrmTopBar::acCopyURL, nullptr, nullptr, 32, nullptr},
    {&TfrmTopBar::tbPartial, "tbPartial", tagPartial, &TfrmTopBar::acPartialPassword, nullptr, nullptr, 54, nullptr},
    {&TfrmTopBar::tbInsertData, "tbInsertData", tagInsertData, &TfrmTopBar::acInsertData, nullptr, nullptr, 64,
     nullptr},
    {&TfrmTopBar::tbSuggest, "tbSuggest", tagSuggest, nullptr, "Suggest", "Suggest password for URL", 69, nullptr},
    {&TfrmTopBar::tbOpenURL, "tbOpenURL", tagOpenURL, &TfrmTopBar::acOpenURL, nullptr, nullptr, 38, nullptr},
    {&TfrmTopBar::tbRandom, "tbRandom", tagRandom, &TfrmTopBar::acRandom, nullptr, nullptr, 48, nullptr},
    {&TfrmTopBar::tbAutocomlte, "tbAutocomlte", tagAutocomplete, &TfrmTopBar::acAutocomplete, nullptr, nullptr, 108,
     nullptr},
    {&TfrmTopBar::tbTOTP, "tbTOTP", tagTOTP, &TfrmTopBar::acTOTP, nullptr, nullptr, 75, nullptr},
    {&TfrmTopBar::tbRestore, "tbRestore", tagRestore, &TfrmTopBar::acRestore, nullptr, nullptr, 6, nullptr},
    {&TfrmTopBar::tbLock, "tbLock", tagLock, &TfrmTopBar::acLock, nullptr, nullptr, 1, nullptr},
    {&TfrmTopBar::tbMinimize, "tbMinimize", tagMinimize, &TfrmTopBar::acMinimize, nullptr, nullptr, 17, nullptr},
    {&TfrmTopBar::tbClose, "tbClose", tagClose, &TfrmTopBar::acClose, nullptr, nullptr, 8, nullptr},
};

QIcon ImageIcon(int index)
{
    if (!dmStorage || index < 0) return QIcon();
    // The list keeps the enabled and the disabled picture of each image.
    QIcon icon = dmStorage->svgMedium.Icon(index);
    const QIcon disabled = dmStorage->svgMediumD.Icon(index);
    for (const QSize& s : disabled.availableSizes()) icon.addPixmap(disabled.pixmap(s), QIcon::Disabled);
    return icon;
}

// Runs an action of the main window by name; nothing without the window or the action.
void TriggerMain(const char* name)
{
    if (TfrmMain* m = MainWindow())
        if (QAction* a = m->Action(QString::fromLatin1(name))) a->trigger();
}

TMainView* ActiveMainView() { return dynamic_cast<TMainView*>(ActiveView()); }

} // namespace

std::function<bool()>& TopBarAutomationProbe()
{
    static std::function<bool()> probe;
    return probe;
}

void TfrmTopBar::CreateActions()
{
    for (const TActionRow& row : kActions) {
        auto* a = new QAction(QString::fromLatin1(row.Caption), this);
        a->setObjectName(QString::fromLatin1(row.Name));
        a->setProperty("Caption", a->text());
        // The short part of a hint is the tool tip; the whole is the status text.
        const QString hint = QString::fromLatin1(row.Hint);
        a->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
        a->setStatusTip(hint.section(QLatin1Char('|'), -1));
        if (*row.Shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut)));
        a->setShortcutContext(Qt::WindowShortcut);
        a->setProperty("ImageIndex", row.ImageIndex);
        a->setIcon(ImageIcon(row.ImageIndex));
        addAction(a);
        this->*row.Member = a;
    }
    acSmallIcons->setCheckable(true);
    acLargeIcons->setCheckable(true);
    acSmallIcons->setChecked(true);
    pmCustomize->addAction(acCustomize);
    pmCustomize->addSeparator();
    pmCustomize->addAction(acLargeIcons);
    pmCustomize->addAction(acSmallIcons);
    connect(pmCustomize, &QMenu::aboutToShow, this, [this] { pmCustomizePopup(); });

    connect(acRestore, &QAction::triggered, this, [this] { spbRestoreClick(); });
    connect(acLock, &QAction::triggered, this, [this] { acLockExecute(); });
    connect(acOpenList, &QAction::triggered, this, [this] { acOpenListExecute(); });
    connect(acSaveList, &QAction::triggered, this, [this] { acSaveListExecute(); });
    connect(acNewPassword, &QAction::triggered, this, [this] { acNewPasswordExecute(); });
    connect(acModifyPassword, &QAction::triggered, this, [this] { acModifyPasswordExecute(); });
    connect(acOptions, &QAction::triggered, this, [this] { acOptionsExecute(); });
    connect(acSearch, &QAction::triggered, this, [this] { tbSearchClick(); });
    connect(acMinimize, &QAction::triggered, this, [this] { acMinimizeExecute(); });
    connect(acClose, &QAction::triggered, this, [this] { tbCloseClick(); });
    connect(acLargeIcons, &QAction::triggered, this, [this] { acLargeIconsExecute(); });
    connect(acSmallIcons, &QAction::triggered, this, [this] { acSmallIconsExecute(); });
    connect(acCustomize, &QAction::triggered, this, [this] { acCustomizeExecute(); });
}

void TfrmTopBar::CreateButtons()
{
    for (const TButtonRow& row : kButtons) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(row.Name));
        b->setProperty("Tag", row.Tag);
        b->setProperty("ImageIndex", row.ImageIndex);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        if (row.Action) {
            b->setDefaultAction(this->*row.Action);
        } else {
            b->setText(QString::fromLatin1(row.Caption));
            b->setToolTip(QString::fromLatin1(row.Hint));
            b->setIcon(ImageIcon(row.ImageIndex));
        }
        if (row.Menu) {
            b->setMenu(this->*row.Menu);
            b->setPopupMode(QToolButton::InstantPopup);
        }
        ToolBar1->AddButton(b);
        this->*row.Member = b;
    }
    // The two drop-down buttons with a command of their own.
    tbNewPassword->setPopupMode(QToolButton::MenuButtonPopup);
    tbOpenURL->setPopupMode(QToolButton::MenuButtonPopup);
}

// ---------------------------------------------------------------------------------------------
// Commands

void TfrmTopBar::spbRestoreClick()
{
    RefreshTimer->stop();
    if (TfrmMain* m = MainWindow()) m->NormalMode();
}

void TfrmTopBar::acLockExecute() { TriggerMain("acLockAll"); }

void TfrmTopBar::acOpenListExecute()
{
    acRestore->trigger();
    // The storage-location manager is the first tab.
    if (TfrmMain* m = MainWindow()) m->PageControl()->setCurrentIndex(0);
}

void TfrmTopBar::acSaveListExecute()
{
    if (TMainView* v = ActiveMainView())
        if (QAction* a = v->Action(QStringLiteral("acSaveList"))) a->trigger();
}

void TfrmTopBar::acNewPasswordExecute()
{
    if (TMainView* v = ActiveMainView())
        if (QAction* a = v->Action(QStringLiteral("acAdd"))) a->trigger();
}

void TfrmTopBar::acModifyPasswordExecute()
{
    TMainView* v = ActiveMainView();
    if (!v) return;
    v->acModifyExecute();
    cbEntryChange();
}

void TfrmTopBar::acOptionsExecute() { TriggerMain("acOptions"); }

void TfrmTopBar::tbSearchClick() { TriggerMain("acGlobalSearch"); }

void TfrmTopBar::acMinimizeExecute()
{
    if (FFormStorageActive)
        if (TFLIniFile* ini = OptionsIniFile()) SaveFormSettings(*ini, this, QStringLiteral("TopBar"));
    TriggerMain("acMinimize");
}

void TfrmTopBar::tbCloseClick()
{
    TfrmMain* main = MainWindow();
    TMainView* view = ActiveMainView();
    // Changes are never dropped: with "AutoSave" they are saved, otherwise the view asks.
    auto keepChanges = [view] {
        if (!view || !view->Modified()) return true;
        if (Options().AutoSave) return view->acSaveListExecute();
        return view->CanContinueOnSave();
    };
    // 1. A connected automation client ends with the client, without the close-as-minimize rule.
    const bool automation = TopBarAutomationProbe() ? TopBarAutomationProbe()() : AutomationClientConnected();
    if (!automation) {
        // 2.
        if (Options().CloseAsMinimize) {
            TriggerMain("acMinimize");
            return;
        }
    }
    // 3.
    if (!keepChanges()) return;
    // 4. The saved or answered database is not asked about again by the main window.
    if (view) view->SetModified(false);
    if (!main) {
        close();
        return;
    }
    main->CloseForExit();
    // A refused close (another tab's question cancelled) keeps the bar.
    if (main->close()) close();
}

void TfrmTopBar::acLargeIconsExecute() { SetLargeIcons(true); }

void TfrmTopBar::acSmallIconsExecute() { SetLargeIcons(false); }

void TfrmTopBar::SetLargeIcons(bool large)
{
    InMove = false;
    const bool changed = Options().LargeTopbarButtons != large;
    if (changed) {
        Options().LargeTopbarButtons = large;
        // The bar docks again at its new height.
        FFirstTime = true;
        ApplyOptions();
        PostActivate(WA_CLICKACTIVE);
    }
    pmCustomizePopup();
}

void TfrmTopBar::acCustomizeExecute()
{
    InMove = false;
    if (ExecuteCustomizeTopBar(ToolBar1)) SaveToolbar();
}
