// The entry list of the display: selection, sort actions and header, keys, double click, the
// header menu, and the messages that show an entry after loading.
#include "views/flMainViewDisplay.h"

#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "platform/flMessages.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "shell/flMainFrame.h"
#include "views/flViewTexts.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>
#include <QTimer>

namespace {
// One index (column 0) per selected row, group headers included, in the selection's order. Read
// off the ranges, as the count is: after a Ctrl+click took one row out of a larger selection, the
// selection model's own list of whole rows drops a row that is still selected.
QModelIndexList SelectedListRows(const QTreeView* list)
{
    QModelIndexList rows;
    QSet<QModelIndex> seen;
    const QItemSelection selection = list->selectionModel()->selection();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.left() > 0)
            continue; // a row counts once, by its first column
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const QModelIndex index = list->model()->index(row, 0, range.parent());
            // The set drops a row that a second range covers again, while the list keeps the order
            // in which rows were first met, which a set alone would lose.
            if (!seen.contains(index)) {
                seen.insert(index);
                rows.append(index);
            }
        }
    }
    return rows;
}
} // namespace

// Null without a database or a selection, and also when ItemAt finds no item in the top row of the
// first valid range: later ranges are not tried. SelectedItems differs here, as it passes over
// such rows and goes on.
TInfo2Item* TMainViewDisplay::ActiveInfoItem() const
{
    if (!FWorkingFile)
        return nullptr;
    // The first selected row, read off the selection's ranges (rows are selected whole); a list
    // of every selected index would cost a walk over the whole selection.
    const QItemSelection selection = vtEntries->selectionModel()->selection();
    for (const QItemSelectionRange& range : selection)
        if (range.isValid())
            return FEntries->ItemAt(FEntries->index(range.top(), 0, range.parent()));
    return nullptr;
}

int TMainViewDisplay::SelectedEntryCount() const
{
    int count = 0;
    const QItemSelection selection = vtEntries->selectionModel()->selection();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.left() > 0)
            continue; // a row counts once, by its first column
        // ItemRows counts within the range, so the total can differ from the length of
        // SelectedListRows, which holds group headers too.
        count += FEntries->ItemRows(range.parent(), range.top(), range.bottom());
    }
    return count;
}

QList<TInfo2Item*> TMainViewDisplay::SelectedItems() const
{
    QList<TInfo2Item*> items;
    for (const QModelIndex& index : SelectedListRows(vtEntries))
        if (TInfo2Item* item = FEntries->ItemAt(index))
            items.append(item);
    return items;
}

QModelIndex TMainViewDisplay::FindEntryNode(const TInfo2Item* item) const
{
    return FEntries->FindNodeByEntry(item);
}

QModelIndex TMainViewDisplay::FindEntryNodeByFinger(const QString& fingerprint) const
{
    return FEntries->FindEntryNodeByFinger(fingerprint);
}

void TMainViewDisplay::UpdateNodeEntry(TInfo2Item* AInfoItem)
{
    FEntries->UpdateItem(AInfoItem);
}

void TMainViewDisplay::DeleteNodeEntry(TInfo2Item* AInfoItem)
{
    FEntries->DeleteItem(AInfoItem);
}

// The details and the signal follow only when the first selected row or the count differs from the
// last run. Extending a selection from row 2 to rows 2 and 3 keeps the first row but takes the
// count from 1 to 2, so both are brought up to date.
void TMainViewDisplay::vtEntriesChange()
{
    ChangeDelay->stop();
    const QModelIndexList rows = SelectedListRows(vtEntries);
    const QModelIndex first = rows.isEmpty() ? QModelIndex() : rows.first();
    const int count = SelectedEntryCount();
    if (FSelectionCount != -1 && QModelIndex(FCurrentNode) == first && count == FSelectionCount)
        return;
    // Both values are stored before the details and the signal: a receiver that leads back here
    // with the selection unchanged then returns early instead of looping.
    FCurrentNode = first;
    FSelectionCount = count;
    ShowDetails();
    emit SelectionChanged();
}

// Shows the sort state in the menu and the header but does not call the model's sort; callers do
// that themselves. setChecked emits toggled, not triggered, so handlers of triggered do not run
// from here.
void TMainViewDisplay::UpdateSortActions()
{
    const int column = SortColumns[size_t(CurrentListMode)];
    for (QAction* a : FSortGroup->actions())
        if (a->data().toInt() == column)
            a->setChecked(true);
    Action(FListOrder == Qt::AscendingOrder ? QStringLiteral("acSortAsc") : QStringLiteral("acSortDesc"))->setChecked(true);
    vtEntriesHeader->setSortIndicator(column, FListOrder);
}

// Trash and search share this one column under different captions. It follows the list mode alone,
// which is why pmHeaderPopup does not offer it.
void TMainViewDisplay::UpdateLocationColumn()
{
    if (CurrentListMode == vmTrash) {
        FEntries->SetHeaderText(colLocation, ViewText("IDS_97"));
        vtEntriesHeader->setSectionHidden(colLocation, false);
    } else if (CurrentListMode == vmSearch) {
        FEntries->SetHeaderText(colLocation, ViewText("IDS_18"));
        vtEntriesHeader->setSectionHidden(colLocation, false);
    } else {
        vtEntriesHeader->setSectionHidden(colLocation, true);
    }
}

void TMainViewDisplay::SortList()
{
    FEntries->sort(SortColumns[size_t(CurrentListMode)], FListOrder);
}

void TMainViewDisplay::vtEntriesHeaderClick(int column)
{
    const int current = SortColumns[size_t(CurrentListMode)];
    // Only a second click on an ascending column turns the order round: three clicks on a new
    // column give ascending, descending, ascending. The order is shared by all list modes, while
    // the sort column is kept for each mode.
    FListOrder = column == current && FListOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    SortColumns[size_t(CurrentListMode)] = column;
    FEntries->sort(column, FListOrder);
    UpdateSortActions();
}

// Unlike a header click, choosing the column here keeps the direction, even when it is the current
// column.
void TMainViewDisplay::acSortByExecute(QAction* action)
{
    const int column = action->data().toInt();
    SortColumns[size_t(CurrentListMode)] = column;
    FEntries->sort(column, FListOrder);
    UpdateSortActions();
    if (column == colNumber)
        Options().TreeSort = 0;
}

void TMainViewDisplay::acSortDirExecute(Qt::SortOrder order)
{
    // Set first, since both calls below read the direction from this field.
    FListOrder = order;
    UpdateSortActions();
    SortList();
}

// True means the key is used up, even if Insert or Delete found no enabled action to trigger.
// Enter is used up only with exactly one entry selected.
bool TMainViewDisplay::vtEntriesKeyDown(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (SelectedEntryCount() == 1) {
            vtEntriesNodeDblClick(SelectedListRows(vtEntries).value(0));
            return true;
        }
        return false;
    case Qt::Key_Insert:
    case Qt::Key_Delete: {
        // Adding and deleting are the entry commands', when they exist.
        if (e->key() == Qt::Key_Delete && SelectedEntryCount() == 0)
            return true;
        const QString name = QString::fromLatin1(e->key() == Qt::Key_Insert ? "acAdd" : "acDelete");
        if (ActionLookup)
            if (QAction* a = ActionLookup(name); a && a->isEnabled())
                a->trigger();
        return true;
    }
    default: return false;
    }
}

void TMainViewDisplay::vtEntriesNodeDblClick(const QModelIndex& index)
{
    // Posted rather than called, so the activation starts after the key or mouse event has
    // returned. The message names no entry; the index serves only to rule out rows without an
    // item.
    if (FEntries->ItemAt(index))
        fl::PostPrivateMessage(MessageTarget, WM_VIEW_ENTRY_ACTIVATE);
}

// False leaves the folder selection as it was: the active item is no group, the trash is shown, or
// the tree has no node for the group.
bool TMainViewDisplay::ActivateFolderEntry()
{
    TInfo2Item* item = ActiveInfoItem();
    if (!item || !item->IsGroup() || CurrentListMode == vmTrash)
        return false;
    const QModelIndex node = FindFolderNode(&item->SubItems());
    if (!node.isValid())
        return false;
    SelectFolderNode(node, true);
    return true;
}

void TMainViewDisplay::pmHeaderPopup(const QPoint& pos)
{
    // Rebuilt at each opening, so the check marks show the columns' present visibility.
    pmHeader->clear();
    const bool policyForces = LocalPolicy().Active && LocalPolicy().OptionsPolicy &&
                              LocalPolicy().OptionsPolicy->ShowPassword != 0;
    for (int column = colImportance; column < colLocation; ++column) {
        QString caption = column == colImportance ? QString(strSImportance).remove(QLatin1Char(':'))
                                                  : FEntries->HeaderText(column);
        if (caption.isEmpty())
            caption = column == colImportance ? ViewText("txtImportance") : FEntries->HeaderText(column);
        QAction* item = pmHeader->addAction(caption);
        item->setData(column);
        item->setCheckable(true);
        item->setChecked(!vtEntriesHeader->isSectionHidden(column));
        // The policy locks only the menu item; its check mark still tells whether the column is
        // shown.
        if (column == colPassword && policyForces)
            item->setEnabled(false);
        // The column is captured by value because popup returns at once and the choice comes after
        // the loop has ended. The checked argument is already the new state, hence the negation.
        connect(item, &QAction::triggered, this, [this, column](bool checked) {
            vtEntriesHeader->setSectionHidden(column, !checked);
        });
    }
    pmHeader->popup(vtEntriesHeader->mapToGlobal(pos));
}

bool TMainViewDisplay::ShowShellEntry(const QString& fingerprint)
{
    if (fingerprint.isEmpty() || !FWorkingFile)
        return false;
    TInfo2Item* item = FWorkingFile->FindItem(fingerprint);
    if (!item)
        return false;
    // The current-file record is optional: without one the entry is still located, just not
    // remembered.
    if (FCurFile)
        FCurFile->CurrentItemFinger = item->FingerPrint();
    DoLocateInfoItem(item);
    return true;
}

void TMainViewDisplay::AfterLoad()
{
    // No real count is -1, so the early return in vtEntriesChange cannot apply. Otherwise a newly
    // loaded list with nothing selected, after one with nothing selected, would match on an
    // invalid row and a count of 0, and the details would stay as they were.
    FSelectionCount = -1;
    vtEntriesChange();
}
