// The view's menus (entry list, add drop-down, comments, "Open URL with"), their dynamic items
// (custom types, custom fields, TANs, browsers), the tool bars and the local-policy switches.
#include "services/flLocalPolicy.h"
#include "services/flIconCatalogue.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "shell/flMainFrame.h"
#include "views/flMainView.h"
#include "views/flMainViewHelpers.h"
#include "views/flMainViewActions.h"
#include "views/flMainViewDisplay.h"

#include <QAction>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace {

// Empties a menu of generated items. They go after the current event: the item being clicked
// may be the one that rebuilds its menu.
void ClearMenu(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* a : menu->actions()) {
        menu->removeAction(a);
        if (a->parent() == menu)
            a->deleteLater();
        else if (QMenu* sub = a->menu(); sub && sub->parent() == menu)
            sub->deleteLater();
    }
}

// The entry list's menu, top level: action names, "-" separators and the dynamic items.
const char* const kMainMenu[] = {
    "acOpenURL", "miOpenURL2", "acAutoCompletion", "-", "acCopyUserToClip", "acCopyPassToClip", "acCopyURLToClip",
    "miCustomfields2", "miTANs2", "-", "miAddEntry2", "Newtemplate1", "acModify", "acDelete", "acRestoreFromBin",
    "miRestoreAll2", "-", "acCut", "acCopy", "acPaste", "acDuplicate", "acCreateLink", "acSelectAll", "-",
    "acAddToFavorites", "acRemoveFromFavorites", "acFavoritesMoveUp", "acFavoritesMoveDown", "acMoveUp",
    "acMoveDown", "-", "acPartialPassword", "acRegeneratePassword", "acChangeType", "acGrantAccess",
    "acRevokeAccess", "acCreateSharedLink", "acCreateShellLink", "acOpenPath", "acPrintPassword", "-",
    "miGrouping2", "miSort2", "miRefresh2"};

const char* const kAddKinds[] = {"acAddPassword", "acAddCreditCard", "acAddLicense",  "acAddIdentity",
                                 "acAddInformation", "acAddECCard", "acAddEncryptedFile", "acAddDocument",
                                 "acAddRDP",      "acAddPuTTy",      "acAddTeamViewer", "acAddCertificate"};
} // namespace

void TMainView::CreateMenus()
{
    // Titles and captions come from the language data by object name ("<name>.Caption").
    auto menu = [](QWidget* parent, const char* name) {
        auto* m = Make<QMenu>(parent, name);
        Named(m->menuAction(), name);
        return m;
    };
    pmMain = menu(this, "pmMain");
    pmAdd = menu(this, "pmAdd");
    pmComments = menu(this, "pmComments");
    pmOpenURL = menu(this, "pmOpenURL");

    miAddEntry2 = menu(pmMain, "miAddEntry2");
    for (const char* n : kAddKinds)
        miAddEntry2->addAction(CatalogueAction(n));
    miCustom1 = menu(miAddEntry2, "miCustom1");
    miAddEntry2->addMenu(miCustom1);
    miOpenURL2 = menu(pmMain, "miOpenURL2");
    miTANs2 = menu(pmMain, "miTANs2");
    miTANs2->addAction(CatalogueAction("acCopyTAN"));
    miTANs2->addSeparator();
    miActiveTAN2 = menu(miTANs2, "miActiveTAN2");
    miTANs2->addMenu(miActiveTAN2);
    miTANs2->addSeparator();
    miTANs2->addAction(CatalogueAction("acEditTAN"));
    miTANs2->addAction(CatalogueAction("acMarkTANasUsed"));
    miCustomfields2 = menu(pmMain, "miCustomfields2");
    miSort2 = menu(pmMain, "miSort2");
    for (const char* n : {"acByImportance", "acByDescription", "acByNumber", "acByURL", "acByUsername", "acByPassword",
                          "acByType", "acByModified", "acByExpiring", "acByCategory", "acByComment", "acByAccessed"})
        miSort2->addAction(CatalogueAction(n));
    miSort2->addSeparator();
    miSort2->addAction(CatalogueAction("acSortAsc"));
    miSort2->addAction(CatalogueAction("acSortDesc"));
    miGrouping2 = menu(pmMain, "miGrouping2");
    for (const char* n : {"acGroupNone", "acGroupType", "acGroupCategory"})
        miGrouping2->addAction(CatalogueAction(n));
    // Items of their own that run an action (their visibility is the menu's business).
    auto item = [this](const char* name, const char* target) {
        auto* a = Make<QAction>(this, name); // not the menu's: it is rebuilt at every popup
        QAction* command = CatalogueAction(target);
        a->setIcon(command->icon());
        connect(a, &QAction::triggered, command, &QAction::trigger);
        return a;
    };
    Newtemplate1 = item("Newtemplate1", "acAddTemplate");
    miRefresh2 = item("miRefresh2", "acRefresh");
    miRestoreAll2 = item("miRestoreAll2", "acRestoreAll");

    for (const char* n : kAddKinds)
        pmAdd->addAction(CatalogueAction(n));
    miCustom2 = menu(pmAdd, "miCustom2");
    pmAdd->addMenu(miCustom2);
    pmComments->addAction(CatalogueAction("acWordwrapComments"));
    connect(pmComments, &QMenu::aboutToShow, this, [this] { pmCommentsPopup(); });
    connect(miCustom1, &QMenu::aboutToShow, this, [this] { FillInfoTemplates(miCustom1); });
    connect(miCustom2, &QMenu::aboutToShow, this, [this] { FillInfoTemplates(miCustom2); });

    // The entry list and the comments memo open them.
    Display->vtEntries->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Display->vtEntries, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        pmMainPopup();
        if (!pmMain->isEmpty())
            pmMain->popup(Display->vtEntries->viewport()->mapToGlobal(pos));
    });
    Display->memComments->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Display->memComments, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        pmComments->setProperty("Memo", QVariant::fromValue<QObject*>(Display->memComments));
        pmComments->popup(Display->memComments->viewport()->mapToGlobal(pos));
    });
    ConnectUpdateTriggers();
}

// ---- dynamic items ----

void TMainView::FillActiveTANs(QMenu* AMenu, const TInfo2Item* AItem)
{
    if (!AMenu)
        return;
    ClearMenu(AMenu);
    if (!AItem)
        return;
    const TTANItems& tans = AItem->TANs();
    const TTANItem* active = tans.GetActiveTAN();
    // A column of 20 becomes a sub-menu of its own (menus have no columns here).
    QList<QList<int>> groups;
    for (int i = 0; i < tans.Count(); ++i) {
        if (tans[i]->Used >= 1)
            continue;
        if (groups.isEmpty() || i / 20 != groups.last().first() / 20)
            groups.append(QList<int>());
        groups.last().append(i);
    }
    const QString caption = siLang.GetTextOrDefault(QStringLiteral("txtTAN"));
    for (const QList<int>& group : groups) {
        QMenu* target = AMenu;
        if (groups.size() > 1) {
            target = AMenu->addMenu(ArgS(ArgS(siLang.GetTextOrDefault(QStringLiteral("txtTANRange")),
                                            tans[group.first()]->SNumber),
                                        tans[group.last()]->SNumber));
            target->menuAction()->setCheckable(true);
        }
        for (int i : group) {
            TTANItem* tan = tans[i];
            QAction* a = target->addAction(ArgS(caption, tan->SNumber));
            a->setCheckable(true);
            a->setChecked(tan == active);
            a->setData(i);
            a->setProperty("TANNumber", tan->SNumber);
            if (tan == active && target != AMenu)
                target->menuAction()->setChecked(true);
            connect(a, &QAction::triggered, this, [this, a] { ActiveTANClick(a); });
        }
    }
}

void TMainView::UpdateMenuItems()
{
    TPassFile* db = WorkingFile_.get();
    if (!db)
        return;
    TfrmMain* main = MainWindow();
    QMenu* mainCustomFields = main && main->MenuItem(QStringLiteral("miCustomFields"))
                                  ? main->MenuItem(QStringLiteral("miCustomFields"))->menu()
                                  : nullptr;
    QMenu* mainActiveTAN = main && main->MenuItem(QStringLiteral("miActiveTAN"))
                               ? main->MenuItem(QStringLiteral("miActiveTAN"))->menu()
                               : nullptr;
    const bool ours = ActiveView() == static_cast<IDatabaseView*>(this);
    // The main window's menus belong to the selected view only.
    if (ours && main && main->MenuItem(QStringLiteral("miAddCustom")))
        FillInfoTemplates(main->MenuItem(QStringLiteral("miAddCustom"))->menu());
    if (ours)
        FillCustomFields(mainCustomFields);
    FillCustomFields(miCustomfields2);
    // The TAN lists are built anew for the current entry.
    ClearMenu(miActiveTAN2);
    if (ours && mainActiveTAN)
        ClearMenu(mainActiveTAN);
    // Rows the view has no handler for stay disabled whatever the rule says.
    auto set = [this](const char* name, bool enabled) { ApplyRule(CatalogueAction(name), enabled); };
    TInfo2Item* item = ActiveInfoItem();
    if (Display->SelectedEntryCount() == 1 && item) {
        const TTANItem* active = item->TANs().GetActiveTAN();
        const QString tan = active ? QStringLiteral("#") + active->SNumber : QStringLiteral("N/A");
        const TViewMode mode = Display->CurrentListMode;
        const bool share = IsServerDatabase() && !CurFile.Offline && mode != vmTrash && mode != vmTemplates &&
                           item->CanShare() && !item->IsGroup();
        set("acGrantAccess", share);
        set("acCreateSharedLink", share);
        for (const char* n : {"acCopyTAN", "acEditTAN", "acMarkTANasUsed"})
            set(n, active != nullptr);
        // The main menu's item keeps its own caption and access key; its checked item names the TAN.
        miActiveTAN2->setTitle(ArgS(siLang.GetTextOrDefault(QStringLiteral("IDS_78")), tan));
        CatalogueAction("acCopyTAN")->setText(ArgS(siLang.GetTextOrDefault(QStringLiteral("IDS_79")), tan));
        CatalogueAction("acEditTAN")->setText(ArgS(siLang.GetTextOrDefault(QStringLiteral("IDS_80")), tan));
        CatalogueAction("acMarkTANasUsed")->setText(ArgS(siLang.GetTextOrDefault(QStringLiteral("IDS_81")), tan));
        FillActiveTANs(miActiveTAN2, item);
        if (ours)
            FillActiveTANs(mainActiveTAN, item);
    } else {
        // The TAN commands go too: with several entries none is "the" entry.
        for (const char* n : {"acCopyTAN", "acGrantAccess", "acCreateSharedLink", "acEditTAN", "acMarkTANasUsed"})
            set(n, false);
    }
    // A TAN menu can be used only with TANs in it.
    if (ours && main && mainActiveTAN)
        main->MenuItem(QStringLiteral("miTANs"))->setEnabled(!mainActiveTAN->isEmpty());
    const bool tans = !miActiveTAN2->isEmpty();
    miTANs2->menuAction()->setEnabled(tans);
    miTANs2->menuAction()->setVisible(tans);
    // The local policy may switch TANs off.
    if (LocalPolicy().Active && !LocalPolicy().ActionPolicy->TANsEnabled) {
        miTANs2->menuAction()->setEnabled(false);
        miTANs2->menuAction()->setVisible(false);
    }
}

void TMainView::ActiveTANClick(QAction* AItem)
{
    TInfo2Item* item = ActiveInfoItem();
    if (item && AItem) {
        const int index = AItem->data().toInt();
        TTANItems& tans = item->TANs();
        if (index >= 0 && index < tans.Count())
            tans.SetActiveTAN(tans[index]);
    }
    UpdateMenuItems();
}

void TMainView::pmMainPopup()
{
    UpdateActions();
    UpdateMenuItems();
    TPassFile* db = WorkingFile_.get();
    const TViewMode mode = Display->CurrentListMode;
    // Rows are enabled by the same rules as the keys (UpdateActions).
    const int c = FSelectedCount;
    // The custom order: one entry of a list without groups sorted by number, not at its end.
    bool up = false, down = false;
    TInfo2Item* item = ActiveInfoItem();
    if (mode == vmNormal && FGroupMode == 0 && CatalogueAction("acByNumber")->isChecked() && c == 1 && item &&
        item->Collection()) {
        const int index = item->Collection()->IndexOf(item);
        up = index > 0;
        down = index >= 0 && index < item->Collection()->Count() - 1;
    }
    ApplyRule(CatalogueAction("acMoveUp"), up);
    ApplyRule(CatalogueAction("acMoveDown"), down);
    // One item per browser of the main window while the address can be opened.
    ClearMenu(miOpenURL2);
    QAction* openUrl = CatalogueAction("acOpenURL");
    if (openUrl->isEnabled())
        if (TfrmMain* main = MainWindow())
            for (QAction* b : main->BrowserActions()) {
                QAction* a = miOpenURL2->addAction(b->icon(), b->statusTip().isEmpty() ? b->text() : b->statusTip());
                connect(a, &QAction::triggered, b, &QAction::trigger);
            }
    miOpenURL2->menuAction()->setEnabled(openUrl->isEnabled() && !miOpenURL2->isEmpty());
    miOpenURL2->menuAction()->setVisible(miOpenURL2->menuAction()->isEnabled());
    // The custom fields menu was filled by UpdateMenuItems.
    miCustomfields2->menuAction()->setVisible(miCustomfields2->isEnabled() && !miCustomfields2->isEmpty());
    // The top level holds only what may run now.
    pmMain->clear();
    for (const char* name : kMainMenu) {
        if (name[0] == '-') {
            pmMain->addSeparator();
            continue;
        }
        if (QAction* a = CatalogueAction(name)) {
            if (a->isEnabled() && a->isVisible())
                pmMain->addAction(a);
            continue;
        }
        QMenu* sub = pmMain->findChild<QMenu*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
        if (sub) {
            pmMain->addMenu(sub);
            continue;
        }
        if (auto* own = findChild<QAction*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
            pmMain->addAction(own);
    }
    // Rows that depend on the list mode or on nothing being selected.
    Newtemplate1->setVisible(CatalogueAction("acAddTemplate")->isEnabled() && mode == vmTemplates);
    miGrouping2->menuAction()->setVisible(c == 0);
    miSort2->menuAction()->setVisible(c == 0);
    miRefresh2->setVisible(c == 0);
    miAddEntry2->menuAction()->setVisible(mode == vmNormal && db);
    miAddEntry2->menuAction()->setEnabled(CatalogueAction("acAdd")->isEnabled());
    miRestoreAll2->setVisible(mode == vmTrash && CatalogueAction("acRestoreAll")->isEnabled());
    FillInfoTemplates(miCustom1);
}

void TMainView::pmCommentsPopup()
{
    CatalogueAction("acWordwrapComments")->setChecked(Options().WordWrapMemo);
}

void TMainView::acWordwrapCommentsExecute()
{
    Options().WordWrapMemo = !Options().WordWrapMemo;
    CatalogueAction("acWordwrapComments")->setChecked(Options().WordWrapMemo);
    if (auto* memo = qobject_cast<QTextEdit*>(pmComments->property("Memo").value<QObject*>())) {
        memo->setLineWrapMode(Options().WordWrapMemo ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        memo->setHorizontalScrollBarPolicy(Options().WordWrapMemo ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

void TMainView::tbCustomfieldsMouseDown()
{
    // The custom-field menu must be current before it drops down.
    pmMainPopup();
}

// ---- tool bars ----

void TMainView::CreateToolbars()
{
    pnlMainToolbar = Display->findChild<QWidget*>(QStringLiteral("pnlMainToolbar"));
    auto* layout = pnlMainToolbar ? qobject_cast<QBoxLayout*>(pnlMainToolbar->layout()) : nullptr;
    ToolBarNavigate2 = new QToolBar(pnlMainToolbar);
    ToolBarNavigate2->setObjectName(QStringLiteral("ToolBarNavigate2"));
    ToolBarNavigate2->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // tbMain2, 6, 8, 10 and 12 are the separators between the groups.
    const char* const buttons[] = {"acSaveList", nullptr,   "acAdd",         "acModify", "acDelete",
                                   nullptr,      "acLock",  nullptr,         "acTopBar", nullptr,
                                   "acFileProperties", nullptr, "acBackGroup", "acForwardGroup", "acUpGroup"};
    int n = 0;
    for (const char* name : buttons) {
        ++n;
        QAction* a = name ? CatalogueAction(name) : ToolBarNavigate2->addSeparator();
        if (name)
            ToolBarNavigate2->addAction(a);
        if (QWidget* w = ToolBarNavigate2->widgetForAction(a))
            w->setObjectName(QStringLiteral("tbMain%1").arg(n));
        else
            a->setObjectName(QStringLiteral("tbMain%1").arg(n));
    }
    if (auto* add = qobject_cast<QToolButton*>(ToolBarNavigate2->widgetForAction(CatalogueAction("acAdd")))) {
        add->setMenu(pmAdd);
        add->setPopupMode(QToolButton::MenuButtonPopup);
    }
    ToolBarSearch = new QToolBar(pnlMainToolbar);
    ToolBarSearch->setObjectName(QStringLiteral("ToolBarSearch"));
    ToolBarSearch->addAction(CatalogueAction("acRefresh"));
    if (QWidget* w = ToolBarSearch->widgetForAction(CatalogueAction("acRefresh")))
        w->setObjectName(QStringLiteral("ToolButton21"));
    if (layout) {
        layout->insertWidget(0, ToolBarNavigate2);
        layout->addWidget(ToolBarSearch);
    }
    // The details tool bar: its buttons by their names, and the custom-field drop-down.
    QToolBar* small = Display->tbSmall;
    const std::pair<const char*, const char*> names[] = {{"acAutoCompletion", "tbSmall1"}, {"acCopyUserToClip", "tbSmall2"},
                                                         {"acCopyPassToClip", "tbSmall3"}, {"acCopyURLToClip", "tbSmall6"},
                                                         {"acOpenURL", "tbSmall7"}};
    for (const auto& [action, button] : names)
        if (QWidget* w = small->widgetForAction(CatalogueAction(action)))
            w->setObjectName(QString::fromLatin1(button));
    for (QAction* a : small->actions())
        if (a->objectName() == QLatin1String("tbCustomfields") || a->text() == QLatin1String("tbCustomfields")) {
            auto* b = new QToolButton(small);
            b->setObjectName(QStringLiteral("tbCustomfields"));
            b->setIcon(CatalogueIcon(TIconSet::Main, 62));
            b->setToolTip(siLang.GetTextOrDefault(QStringLiteral("tbCustomfields")));
            b->setPopupMode(QToolButton::InstantPopup);
            b->setMenu(miCustomfields2);
            // From the button only: inside the open entry-list menu it is current already.
            connect(miCustomfields2, &QMenu::aboutToShow, this, [this] {
                if (!pmMain->isVisible())
                    tbCustomfieldsMouseDown();
            });
            small->insertWidget(a, b);
            small->removeAction(a);
            delete a;
            break;
        }
    RefreshToolbars();
}

void TMainView::RefreshToolbars()
{
    if (TfrmMain* main = MainWindow())
        setFont(main->font());
    const TOptionValues& o = Options();
    // The path box with both tool bars is the main tool bar.
    Display->tbSmall->setVisible(o.ToolbarSmallVisible);
    if (pnlMainToolbar)
        pnlMainToolbar->setVisible(o.ToolbarMainVisible);
    Display->pnlDetails->setVisible(o.ViewDetails);
    Display->pnlNavigation->setVisible(o.ViewGroups);
    // Buttons of a fixed size from the scaled icon size, one scaled pixel wider than high.
    const double scale = logicalDpiX() / 96.0;
    const int pixel = qMax(1, qRound(scale));
    const int icon = qRound(16 * scale);
    for (QToolBar* bar : {ToolBarNavigate2, ToolBarSearch})
        if (bar) {
            bar->setIconSize(QSize(icon, icon));
            const int h = bar->iconSize().height() + 6 * pixel + pixel;
            for (QAction* a : bar->actions())
                if (QWidget* w = bar->widgetForAction(a); w && !a->isSeparator() && !a->icon().isNull())
                    w->setFixedSize(h + pixel, h);
        }
    // The details tool bar's images by "MinibarIconSize".
    const int sizes[] = {16, 24, 32};
    if (o.MinibarIconSize >= 0 && o.MinibarIconSize <= 2) {
        const int s = qRound(sizes[o.MinibarIconSize] * scale);
        Display->tbSmall->setIconSize(QSize(s, s));
    }
    // The side panels keep a scaled least width.
    Display->pnlDetails->setMinimumWidth(qRound(200 * scale));
    Display->pnlNavigation->setMinimumWidth(qRound(100 * scale));
}

void TMainView::ApplyPolicy()
{
    const TPolicyContainer& policy = LocalPolicy();
    if (!policy.Active)
        return;
    CatalogueAction("acPrintList")->setVisible(policy.ActionPolicy->PrintEnabled);
    CatalogueAction("acExportList")->setVisible(policy.ActionPolicy->ExportEnabled);
    CatalogueAction("acSynchronize")->setVisible(policy.ActionPolicy->SynchronizeEnabled);
    if (policy.OptionsPolicy->ShowPassword != 0)
        Display->vtEntriesHeader->setSectionHidden(6, policy.OptionsPolicy->ShowPassword != 1);
}
