// The top bar's actions and buttons, and the commands that run the main window's or the view's.
#include "platform/flProductName.h"
#include "views/topbar/flTopBar.h"

#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flUtilitiesForms.h"
#include "shell/automation/flAutomationImpl.h"
#include "shell/flMainFrame.h"
#include "views/flMainView.h"
#include "views/topbar/flCustomizeToolbar.h"
#include "services/_langman.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// The member pointer lets CreateActions() build and store the actions in one loop. Name is both
// the object name and the start of the language key: "acLock" reads its caption from
// "acLock.Caption". An empty Shortcut sets none, and an ImageIndex of -1 gives an empty icon.
struct TActionRow {
    QAction* TfrmTopBar::*Member;
    const char* Name;
    const char* Shortcut;
    int ImageIndex;
};

// Keys and images of ActionList1 (captions and hints come from the language data).
const TActionRow kActions[] = {
    {&TfrmTopBar::acSearch, "acSearch", "Ctrl+Alt+F", 5},
    {&TfrmTopBar::acOptions, "acOptions", "F10", 3},
    {&TfrmTopBar::acOpenList, "acOpenList", "Ctrl+Alt+O", 0},
    {&TfrmTopBar::acSaveList, "acSaveList", "Ctrl+S", 47},
    {&TfrmTopBar::acNewPassword, "acNewPassword", "Ctrl+Ins", 9},
    {&TfrmTopBar::acModifyPassword, "acModifyPassword", "Ctrl+M", 49},
    {&TfrmTopBar::acUser, "acUser", "", 61},
    {&TfrmTopBar::acPassword, "acPassword", "", 60},
    {&TfrmTopBar::acCopyURL, "acCopyURL", "", 32},
    {&TfrmTopBar::acPartialPassword, "acPartialPassword", "", 54},
    {&TfrmTopBar::acInsertData, "acInsertData", "", 64},
    {&TfrmTopBar::acOpenURL, "acOpenURL", "", 38},
    {&TfrmTopBar::acRandom, "acRandom", "", 48},
    {&TfrmTopBar::acAutocomplete, "acAutocomplete", "F6", 108},
    {&TfrmTopBar::acTOTP, "acTOTP", "", 75},
    {&TfrmTopBar::acRestore, "acRestore", "Ctrl+T", 6},
    {&TfrmTopBar::acLock, "acLock", "Ctrl+L", 1},
    {&TfrmTopBar::acMinimize, "acMinimize", "", 17},
    {&TfrmTopBar::acClose, "acClose", "", 8},
    {&TfrmTopBar::acSmallIcons, "acSmallIcons", "", -1},
    {&TfrmTopBar::acLargeIcons, "acLargeIcons", "", -1},
    {&TfrmTopBar::acCustomize, "acCustomize", "", -1},
    {&TfrmTopBar::acCopyTAN, "acCopyTAN", "", 35},
    {&TfrmTopBar::acEditActiveTAN, "acEditActiveTAN", "", -1},
    {&TfrmTopBar::acMarkTANasUsed, "acMarkTANasUsed", "", -1},
};

// The image index is repeated here although a button with an action takes its icon from that
// action: the button keeps it as a property, from which the drag and pick pictures are chosen.
// Keep both tables in step, such as 5 for acSearch and for tbSearch.
struct TButtonRow {
    QToolButton* TfrmTopBar::*Member;
    const char* Name;
    int Tag;
    QAction* TfrmTopBar::*Action; // null: the button has its own caption and handlers
    int ImageIndex;
    QMenu* TfrmTopBar::*Menu; // the drop-down menu, or null
};

// The 24 buttons in the order of the form (the order ToolBar1 starts with).
const TButtonRow kButtons[] = {
    {&TfrmTopBar::tbSearch, "tbSearch", tagSearch, &TfrmTopBar::acSearch, 5, nullptr},
    {&TfrmTopBar::tbOptions, "tbOptions", tagOptions, &TfrmTopBar::acOptions, 3, nullptr},
    {&TfrmTopBar::tbOpen, "tbOpen", tagOpen, &TfrmTopBar::acOpenList, 0, nullptr},
    {&TfrmTopBar::tbSave, "tbSave", tagSave, &TfrmTopBar::acSaveList, 47, nullptr},
    {&TfrmTopBar::tbNewPassword, "tbNewPassword", tagNewPassword, &TfrmTopBar::acNewPassword, 9,
     nullptr},
    {&TfrmTopBar::tbModify, "tbModify", tagModify, &TfrmTopBar::acModifyPassword, 49, nullptr},
    {&TfrmTopBar::tbGlobalFields, "tbGlobalFields", tagGlobalFields, nullptr, 62, &TfrmTopBar::pmGlobalFields},
    {&TfrmTopBar::tbFavorites, "tbFavorites", tagFavorites, nullptr, 51,
     &TfrmTopBar::pmFavorites},
    {&TfrmTopBar::tbUser, "tbUser", tagUser, &TfrmTopBar::acUser, 61, nullptr},
    {&TfrmTopBar::tbPass, "tbPass", tagPass, &TfrmTopBar::acPassword, 60, nullptr},
    {&TfrmTopBar::tbCustomFields, "tbCustomFields", tagCustomFields, nullptr, 62, &TfrmTopBar::pmCustomFields},
    {&TfrmTopBar::tbTAN, "tbTAN", tagTAN, nullptr, 35, &TfrmTopBar::pmTANs},
    {&TfrmTopBar::tbURL, "tbURL", tagURL, &TfrmTopBar::acCopyURL, 32, nullptr},
    {&TfrmTopBar::tbPartial, "tbPartial", tagPartial, &TfrmTopBar::acPartialPassword, 54, nullptr},
    {&TfrmTopBar::tbInsertData, "tbInsertData", tagInsertData, &TfrmTopBar::acInsertData, 64,
     nullptr},
    {&TfrmTopBar::tbSuggest, "tbSuggest", tagSuggest, nullptr, 69, nullptr},
    {&TfrmTopBar::tbOpenURL, "tbOpenURL", tagOpenURL, &TfrmTopBar::acOpenURL, 38, nullptr},
    {&TfrmTopBar::tbRandom, "tbRandom", tagRandom, &TfrmTopBar::acRandom, 48, nullptr},
    {&TfrmTopBar::tbAutocomlte, "tbAutocomlte", tagAutocomplete, &TfrmTopBar::acAutocomplete, 108,
     nullptr},
    {&TfrmTopBar::tbTOTP, "tbTOTP", tagTOTP, &TfrmTopBar::acTOTP, 75, nullptr},
    {&TfrmTopBar::tbRestore, "tbRestore", tagRestore, &TfrmTopBar::acRestore, 6, nullptr},
    {&TfrmTopBar::tbLock, "tbLock", tagLock, &TfrmTopBar::acLock, 1, nullptr},
    {&TfrmTopBar::tbMinimize, "tbMinimize", tagMinimize, &TfrmTopBar::acMinimize, 17, nullptr},
    {&TfrmTopBar::tbClose, "tbClose", tagClose, &TfrmTopBar::acClose, 8, nullptr},
};

// Gives an empty icon while dmStorage does not exist or for a negative index, so rows without a
// picture need no case of their own.
QIcon ImageIcon(int index)
{
    if (!dmStorage || index < 0) return QIcon();
    // The list keeps the enabled and the disabled picture of each image.
    QIcon icon = dmStorage->svgMedium.Icon(index);
    const QIcon disabled = dmStorage->svgMediumD.Icon(index);
    // Each size of the disabled picture is added under QIcon::Disabled; without these Qt would
    // derive a greyed look from the enabled picture.
    for (const QSize& s : disabled.availableSizes()) icon.addPixmap(disabled.pixmap(s), QIcon::Disabled);
    return icon;
}

// Runs an action of the main window by name; nothing without the window or the action.
void TriggerMain(const char* name)
{
    // A name the main window does not know is passed over silently, so renaming one of its actions
    // also means changing the callers here.
    if (TfrmMain* m = MainWindow())
        if (QAction* a = m->Action(QString::fromLatin1(name))) a->trigger();
}

// Null when no view is active and also when the active view is of another class; callers have to
// test for both through the one pointer.
TMainView* ActiveMainView() { return dynamic_cast<TMainView*>(ActiveView()); }

} // namespace

// Hands out a reference to the one static function object, so assigning to the result replaces the
// test used by tbCloseClick(). While it is empty, AutomationClientConnected() is asked; once set,
// its answer alone counts, false included.
std::function<bool()>& TopBarAutomationProbe()
{
    static std::function<bool()> probe;
    return probe;
}

// Has to run before CreateButtons(), which hands these actions to the buttons, and needs
// pmCustomize to exist. Only the window, list and customising commands are connected here;
// InitFieldTransfer() connects those that work on the chosen entry's fields.
void TfrmTopBar::CreateActions()
{
    for (const TActionRow& row : kActions) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(row.Name));
        if (*row.Shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut)));
        a->setShortcutContext(Qt::WindowShortcut);
        a->setProperty("ImageIndex", row.ImageIndex);
        a->setIcon(ImageIcon(row.ImageIndex));
        // The bar itself holds the action too, so the shortcut works in the bar's window even when
        // the toolbar shows no button for it.
        addAction(a);
        this->*row.Member = a;
    }
    // The two size items are not put into an exclusive group here, so a click toggles the clicked
    // item's check mark and leaves the other as it was.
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

// Captions go into the "Caption" property, not into the action's text, because acUser and
// acPassword may be showing the entry's login or password as text buttons.
void TfrmTopBar::UpdateTexts()
{
    for (const TActionRow& row : kActions) {
        QAction* a = this->*row.Member;
        a->setProperty("Caption", siLang.GetTextOrDefault(QString::fromLatin1(row.Name) + QStringLiteral(".Caption")));
        // The tool tip is the short hint; the status text the long one where there is one.
        a->setStatusTip(a->toolTip());
    }
    // Must follow the loop, which would otherwise overwrite this longer status text with the tool
    // tip.
    acPartialPassword->setStatusTip(siLang.Tx(QStringLiteral("txtPartialPasswordStatus")));
    acLock->setToolTip(siLang.Tx(QStringLiteral("IDS_2")).replace(QStringLiteral("%s"), fl::kProgramTitle));
}

// UpdateTexts() comes first because the loop below copies the fresh "Caption" property. Text
// buttons are left out of that loop.
void TfrmTopBar::LanguageChanged()
{
    UpdateTexts();
    // The texts that carry state: text buttons, the entry's field hints, the TAN items.
    for (auto [button, action] : {std::pair{tbUser, acUser}, std::pair{tbPass, acPassword}})
        if (!button->property("TextButton").toBool()) action->setText(action->property("Caption").toString());
    // Builds the text buttons' captions again and, with an entry chosen, the tool tips of user and
    // password, which name the card holder and card number for a credit card.
    UpdateButtons();
    UpdateTANMenu();
}

// Needs the actions and the drop-down menus to exist, since the rows' member pointers are read
// here. The order of the rows becomes the order of the AddButton() calls.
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
        // A default action passes its icon, text, tool tip and enabled state on to the button.
        // Rows without one, such as tbTAN, need their icon set directly and are enabled on the
        // button itself.
        if (row.Action) {
            b->setDefaultAction(this->*row.Action);
        } else {
            b->setIcon(ImageIcon(row.ImageIndex));
        }
        if (row.Menu) {
            b->setMenu(this->*row.Menu);
            // A press opens the menu at once; these buttons have no click command of their own.
            b->setPopupMode(QToolButton::InstantPopup);
        }
        ToolBar1->AddButton(b);
        this->*row.Member = b;
    }
    // The two drop-down buttons with a command of their own.
    tbNewPassword->setPopupMode(QToolButton::MenuButtonPopup);
    // This is only the starting mode: UpdateButtons() changes it to DelayedPopup whenever the
    // button gets no menu, for example for an icRDP entry.
    tbOpenURL->setPopupMode(QToolButton::MenuButtonPopup);
}

// ---------------------------------------------------------------------------------------------
// Commands

void TfrmTopBar::spbRestoreClick()
{
    // The timer stays stopped after this, even without a main window; SetRefreshPaused(false) is
    // one way it starts again.
    RefreshTimer->stop();
    if (TfrmMain* m = MainWindow()) m->NormalMode();
}

void TfrmTopBar::acLockExecute() { TriggerMain("acLockAll"); }

void TfrmTopBar::acOpenListExecute()
{
    // The trigger runs spbRestoreClick() directly, so the main window has left the bar mode before
    // its page is changed.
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
    // The view's action for a new entry is called acAdd. Without an active TMainView or such an
    // action nothing happens.
    if (TMainView* v = ActiveMainView())
        if (QAction* a = v->Action(QStringLiteral("acAdd"))) a->trigger();
}

// The bar's FSelectedItem is not passed on: the view's command finds its entry itself.
void TfrmTopBar::acModifyPasswordExecute()
{
    TMainView* v = ActiveMainView();
    if (!v) return;
    // A command of the view: a lock asked while the editor is open follows it.
    v->RunCommand([v] { v->acModifyExecute(); });
    // The edit may have changed what the bar shows of the entry, so the selection is taken up
    // again after the command.
    cbEntryChange();
}

void TfrmTopBar::acOptionsExecute() { TriggerMain("acOptions"); }

void TfrmTopBar::tbSearchClick() { TriggerMain("acGlobalSearch"); }

// The settings are saved before the window is minimized. A missing ini file or inactive form
// storage skips only the saving.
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
        // True means the close may go on. A failed save or a cancelled question gives false, and
        // then the bar, the window and the Modified mark stay as they are.
        if (!view || !view->Modified()) return true;
        if (Options().AutoSave) return view->acSaveListExecute();
        return view->CanContinueOnSave();
    };
    // With an automation client connected the close ends the program; close-as-minimize does not apply.
    const bool automation = TopBarAutomationProbe() ? TopBarAutomationProbe()() : AutomationClientConnected();
    // Minimizing returns before keepChanges() runs, so on this way nothing is saved or asked.
    if (!automation) {
        if (Options().CloseAsMinimize) {
            TriggerMain("acMinimize");
            return;
        }
    }
    if (!keepChanges()) return;
    // The saved or answered database is not asked about again by the main window.
    if (view) view->SetModified(false);
    // Without a main window there is only the bar to close.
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
    // Choosing the size already in use skips the new docking but still reaches pmCustomizePopup()
    // below, since the click has toggled a check mark.
    const bool changed = Options().LargeTopbarButtons != large;
    if (changed) {
        // Stored before ApplyOptions() because ToolBarImages() picks svgMedium or svgSmall by this
        // option.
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
    // The layout is written only when the dialog returns true.
    if (ExecuteCustomizeTopBar(ToolBar1)) SaveToolbar();
}
