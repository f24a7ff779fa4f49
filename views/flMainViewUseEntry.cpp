// Commands on the active entry: copies to the clipboard, the TAN list, the partial password, the
// entry's URL (also with a chosen browser), its folder, and "Select all". The copies leave every
// check (policy, rights, the use mark, the clearing timer) to CopyFieldToClipboard.
#include "views/flMainView.h"

#include "model/flAccessRights.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "services/_langman.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameClipboard.h"
#include "views/flMainViewDisplay.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>

void TMainView::ConnectActiveCommands()
{
    using THandler = void (TMainView::*)();
    static const std::pair<const char*, THandler> kHandlers[] = {
        {"acCopyUserToClip", &TMainView::acCopyUserToClipExecute},
        {"acCopyPassToClip", &TMainView::acCopyPassToClipExecute},
        {"acCopyURLToClip", &TMainView::acCopyURLToClipExecute},
        {"acCopyTAN", &TMainView::acCopyTANExecute},
        {"acEditTAN", &TMainView::acEditTANExecute},
        {"acMarkTANasUsed", &TMainView::acMarkTANasUsedExecute},
        {"acPartialPassword", &TMainView::acPartialPasswordExecute},
        {"acOpenURL", &TMainView::acOpenURLExecute},
        {"acOpenPath", &TMainView::acOpenPathExecute},
        {"acSelectAll", &TMainView::acSelectAllExecute},
    };
    for (const auto& [name, handler] : kHandlers)
        if (QAction* a = Action(QString::fromLatin1(name)))
            connect(a, &QAction::triggered, this, [this, h = handler] { RunCommand([&] { (this->*h)(); }); });

    // The menu belongs to the view's menus; made here when they have not made it.
    if (!pmOpenURL) {
        pmOpenURL = new QMenu(this);
        pmOpenURL->setObjectName(QStringLiteral("pmOpenURL"));
    }
    connect(pmOpenURL, &QMenu::aboutToShow, this, [this] { pmOpenURLPopup(); });
}

// ---- copies ----

void TMainView::acCopyUserToClipExecute() { CopyFieldToClipboard(ActiveInfoItem(), cfkUserName); }

void TMainView::acCopyPassToClipExecute() { CopyFieldToClipboard(ActiveInfoItem(), cfkPassword); }

void TMainView::acCopyURLToClipExecute() { CopyFieldToClipboard(ActiveInfoItem(), cfkURL); }

void TMainView::acCopyTANExecute() { CopyFieldToClipboard(ActiveInfoItem(), cfkTAN); }

// ---- TANs ----

void TMainView::EditActiveTAN(TInfo2Item* AItem, bool AUsed)
{
    if (!AItem)
        return;
    TTANItem* tan = AItem->TANs().GetActiveTAN();
    if (!tan)
        return;
    if (!EntryToolRoutines().ExecuteTanEditor(tan, AUsed))
        return;
    AItem->SetCDate(fl::Now());
    // A TAN now used is no longer the active one: the next one not yet used takes its place.
    if (tan->Used > 1)
        AItem->TANs().SetActiveTAN(nullptr);
    SetModified(true);
}

void TMainView::acEditTANExecute()
{
    EditActiveTAN(ActiveInfoItem(), false);
    BuildDynamicMenus();
}

void TMainView::acMarkTANasUsedExecute()
{
    TInfo2Item* item = ActiveInfoItem();
    if (!item)
        return;
    if (TTANItem* tan = item->TANs().GetActiveTAN()) {
        tan->Used = fl::Now();
        item->SetCDate(fl::Now());
    }
    item->TANs().SetActiveTAN(nullptr);
    BuildDynamicMenus();
    SetModified(true);
}

// ---- partial password, URL, folder ----

void TMainView::acPartialPasswordExecute()
{
    TInfo2Item* item = ActiveInfoItem();
    if (dmStorage)
        dmStorage->CheckItemPolicy(WorkingFile_.get(), item, arRead);
    if (item)
        EntryToolRoutines().ExecutePartialPassword(item);
}

void TMainView::acOpenURLExecute()
{
    TInfo2Item* item = ActiveInfoItem();
    if (!item || item->GetURL().isEmpty())
        return;
    if (dmStorage) {
        dmStorage->CheckItemPolicy(WorkingFile_.get(), item, arUse);
        dmStorage->CheckConditionalAccess(this, this, item);
    }
    OpenEntryURLRoutine()(item, QString(), 0);
}

void TMainView::pmOpenURLPopup()
{
    pmOpenURL->clear();
    TfrmMain* main = MainWindow();
    if (!main || !ActiveInfoItem())
        return;
    // The main window's browser actions themselves: each item runs its action.
    for (QAction* browser : main->BrowserActions())
        pmOpenURL->addAction(browser);
}

void TMainView::acOpenPathExecute()
{
    if (TInfo2Item* item = Display->ActiveInfoItem())
        LocateInfoItem(item);
}

void TMainView::acSelectAllExecute()
{
    if (TopBarActive)
        return;
    // In an edit box its text is selected, not the entries.
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        line->selectAll();
        return;
    }
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        text->selectAll();
        return;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        plain->selectAll();
        return;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) {
        spin->selectAll();
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->lineEdit()) {
        combo->lineEdit()->selectAll();
        return;
    }
    QTreeView* list = Display->vtEntries;
    list->selectAll();
    if (list->isVisible() && list->isEnabled() && list->focusPolicy() != Qt::NoFocus)
        list->setFocus();
}
