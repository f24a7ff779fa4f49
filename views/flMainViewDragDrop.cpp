// Item drags inside the view: entries and folders move between the folder tree and the entry
// list, into the recycle bin, into the favourites and within the user's own order. The drag data
// is private to this view's current drag: a random token, the source tree and fingerprints, no
// text, so nothing lands in other programs or views and nothing readable leaves the view.
#include "views/flMainView.h"
#include "views/flMainViewHelpers.h"

#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "services/_langman.h"
#include "services/flProgress.h"
#include "shell/flEditingSeams.h"
#include "shell/flMessageIds.h"
#include "views/flMainViewDisplay.h"
#include "views/flViewItems.h"
#include "views/flViewLookups.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QRandomGenerator>
#include <algorithm>
#include <exception>

namespace {
// Written first in the payload and compared on reading, ahead of the token, source and
// fingerprints.
constexpr quint32 kDragMagic = 0x464C4944; // "FLID"
// The source travels in the payload and is kept in FDragSource; both must agree when the data
// comes back.
constexpr int kFromTree = 1;
constexpr int kFromList = 2;

// Asks the folder holding the item for one right, passed as a member pointer so that CanModify and
// CanDelete share the same code. An item at the top has no parent and passes; the database's own
// rights are not looked at here, so callers that need them must test them.
bool ParentAllows(const TInfo2Item* item, bool (TInfo2Item::*right)() const)
{
    const TInfo2Item* parent = item->ParentItem();
    return !parent || (parent->*right)();
}



// Favourites take entries but no folders. A selection of folders alone gives false; a mixed one
// gives true, and the drop then skips the folders one by one.
bool AnyEntry(const QList<TInfo2Item*>& items)
{
    for (const TInfo2Item* item : items)
        if (!item->IsGroup())
            return true;
    return false;
}

// Dragged items wherever they are now (null: gone meanwhile), in the lists and the recycle bin.
// A server may take items away while it is asked, so there each look-up walks the lists again.
TFingerLookup DraggedLookup(TPassFile* db, bool walkEachTime)
{
    // Just these two lists are handed over, so a fingerprint found in neither, such as that of a
    // template, comes back as null.
    return TFingerLookup({&db->Passwords(), &db->TrashCan()}, walkEachTime);
}

// The program's own Exception carries its text as a QString, taken as it is; for other exceptions
// the bytes of what() are read as UTF-8.
QString ErrorText(const std::exception& e)
{
    if (const auto* ex = dynamic_cast<const Exception*>(&e))
        return ex->Message();
    return QString::fromUtf8(e.what());
}
} // namespace

// ---- the tree control's side ----

void TViewTree::startDrag(Qt::DropActions supportedActions)
{
    // With a handler set, Qt's own drag is bypassed, so the model's default mime data is not
    // offered. Without one the control behaves as a plain QTreeView.
    if (OnStartDrag)
        OnStartDrag();
    else
        QTreeView::startDrag(supportedActions);
}

// Enter, move and drop share one handler; the flag is true for the drop alone, and the handler
// tells enter from move by the event's type.
void TViewTree::dragEnterEvent(QDragEnterEvent* e)
{
    if (OnDragEvent)
        OnDragEvent(e, false);
    else
        QTreeView::dragEnterEvent(e);
}

void TViewTree::dragMoveEvent(QDragMoveEvent* e)
{
    if (OnDragEvent)
        OnDragEvent(e, false);
    else
        QTreeView::dragMoveEvent(e);
}

void TViewTree::dropEvent(QDropEvent* e)
{
    if (OnDragEvent)
        OnDragEvent(e, true);
    else
        QTreeView::dropEvent(e);
}

// ---- the view's side ----

const QString& TMainView::ItemDragMimeType()
{
    // Created on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QString type = QStringLiteral("application/x-ferrolock-view-items");
    return type;
}

// Gives both controls the same two handlers. Each lambda captures its own tree, from which it
// later decides whether the entry or the folder functions answer.
void TMainView::CreateDragDrop()
{
    Display->FolderModel()->SetDragEnabled(true);
    Display->EntryModel()->SetDragEnabled(true);
    for (TViewTree* tree : {Display->vtFolders, Display->vtEntries}) {
        tree->setDragEnabled(true);
        tree->setAcceptDrops(true);
        // In an item view the drag events arrive at the viewport, so it has to accept drops as
        // well as the control.
        tree->viewport()->setAcceptDrops(true);
        tree->setDragDropOverwriteMode(true);
        tree->OnStartDrag = [this, tree] { RunItemDrag(tree); };
        tree->OnDragEvent = [this, tree](QDropEvent* e, bool drop) {
            const bool list = tree == Display->vtEntries;
            const QPoint pos = e->position().toPoint();
            if (e->type() == QEvent::DragEnter) {
                // Entering is allowed for this view's drag; each move decides at its point.
                if (DraggedFromHere(e->mimeData(), nullptr, nullptr))
                    e->acceptProposedAction();
                else
                    e->ignore();
                return;
            }
            // Worked out for a drop too, not taken over from the last move: rights, items or the
            // row under the point may have changed in between.
            const Qt::DropAction effect =
                list ? vtEntriesDragOver(e->mimeData(), pos) : vtFoldersDragOver(e->mimeData(), pos);
            if (effect == Qt::IgnoreAction) {
                e->ignore();
                return;
            }
            // The short circuit matters: the drop functions change data, so they may run for a
            // real drop alone, never while the pointer is just moving.
            if (drop && !(list ? vtEntriesDragDrop(e->mimeData(), pos) : vtFoldersDragDrop(e->mimeData(), pos))) {
                e->ignore();
                return;
            }
            // The effect can differ from what the system proposed, for instance a copy over the
            // favourites, so it is set explicitly before accept(); acceptProposedAction() would
            // put the proposed one back.
            e->setDropAction(effect);
            e->accept();
        };
    }
}

// Runs one whole drag: the start function fills FDraggedItems, FDragToken and FDragSource, exec()
// delivers moves and the drop to the handlers above, and the end function clears the items and
// token again.
void TMainView::RunItemDrag(QWidget* ASource)
{
    const bool ok = ASource == Display->vtEntries ? vtEntriesStartDrag() : vtFoldersStartDrag();
    if (!ok)
        return;
    // exec() runs an event loop in which this view can be destroyed; the guarded pointer tells
    // afterwards whether members may still be touched.
    QPointer<TMainView> self(this);
    // The drag runs events until the drop, and the drop moves the items: a close or a lock asked
    // meanwhile follows once both have returned.
    const TViewWork work(this);
    auto* drag = new QDrag(ASource);
    // A successful start leaves items and a token behind, so ItemDragData() has something to pack
    // here. The drag object takes ownership of the result.
    drag->setMimeData(ItemDragData());
    // Copy is offered beside the default move because the favourites node answers with CopyAction;
    // with move alone that drop would not be among the allowed actions.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    if (!self)
        return;
    if (ASource == Display->vtEntries)
        vtEntriesEndDrag();
    else
        vtFoldersEndDrag();
}

// Makes a fresh token for each drag, so a payload from an earlier one no longer matches.
static QByteArray NewDragToken()
{
    // The bytes need no initial value as all of them are overwritten: 16 bytes are filled as four
    // 32-bit numbers.
    QByteArray token(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(token.data()),
                                          reinterpret_cast<quint32*>(token.data() + token.size()));
    return token;
}

// Remembers the selection as fingerprints, not pointers, because items can be freed while the drag
// runs events.
bool TMainView::vtEntriesStartDrag()
{
    // Cleared before the checks, so a refused start leaves no earlier drag that DraggedFromHere()
    // could still accept.
    FDraggedItems.clear();
    FDragToken.clear();
    if (!WorkingFile_ || FIsLocked)
        return false;
    // Group headers hold no item and are left out.
    for (const TInfo2Item* item : Display->SelectedItems())
        FDraggedItems << item->FingerPrint();
    // A selection of nothing but group headers ends here without a drag.
    if (FDraggedItems.isEmpty())
        return false;
    FDragSource = kFromList;
    FDragToken = NewDragToken();
    return true;
}

// Starts a drag of the one selected folder. Unlike the list's start it checks rights at once: a
// subfolder needs the modify right on its parent, a top folder the database's modify and delete
// rights.
bool TMainView::vtFoldersStartDrag()
{
    FDraggedItems.clear();
    FDragToken.clear();
    TPassFile* db = WorkingFile_.get();
    if (!db || FIsLocked)
        return false;
    const TNodeFolder* data = Display->FolderModel()->NodeData(Display->SelectedFolderNode());
    // Nodes of other modes, such as the recycle bin or the favourites, yield null here and so
    // cannot be dragged.
    TInfo2Item* folder = data && data->Mode == vmNormal ? TFolderTreeModel::OwnerOf(data) : nullptr;
    if (!folder || !folder->IsGroup())
        return false;
    if (TInfo2Item* parent = folder->ParentItem()) {
        // The check shows its own refusal.
        try {
            if (!dmStorage || !dmStorage->CheckItemPolicy(db, parent, arModify))
                return false;
        } catch (const EAbort&) {
            // An abort from the check counts as a refusal; it must not escape into Qt's event
            // handling.
            return false;
        }
    } else if (!db->CanModify || !db->CanDelete) {
        return false;
    }
    FDraggedItems << folder->FingerPrint();
    FDragSource = kFromTree;
    FDragToken = NewDragToken();
    return true;
}

void TMainView::vtEntriesEndDrag()
{
    FDraggedItems.clear();
    FDragToken.clear();
}

// Both controls share the same drag state, so ending either drag clears the same two members.
void TMainView::vtFoldersEndDrag() { vtEntriesEndDrag(); }

// Packs the current drag, or returns null when there is none; the caller owns the result. The
// order and types written must match what DraggedFromHere() reads: magic, token, 32-bit source,
// fingerprints.
QMimeData* TMainView::ItemDragData() const
{
    if (FDraggedItems.isEmpty() || FDragToken.isEmpty())
        return nullptr;
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << kDragMagic << FDragToken << qint32(FDragSource) << FDraggedItems;
    auto* data = new QMimeData;
    data->setData(ItemDragMimeType(), payload);
    return data;
}

// Accepts the data if it belongs to the drag now running and at least one item still exists. Both
// output pointers may be null and are written on success alone. AItems can be shorter than the
// fingerprint list, as vanished items are dropped, but it is never empty then.
bool TMainView::DraggedFromHere(const QMimeData* AData, int* ASource, QList<TInfo2Item*>* AItems) const
{
    TPassFile* db = WorkingFile_.get();
    if (!AData || !db || FIsLocked || FDraggedItems.isEmpty() || FDragToken.isEmpty() ||
        !AData->hasFormat(ItemDragMimeType()))
        return false;
    QDataStream in(AData->data(ItemDragMimeType()));
    quint32 magic = 0;
    QByteArray token;
    qint32 source = 0;
    QStringList fingers;
    in >> magic >> token >> source >> fingers;
    // The stream status catches a payload that is cut short; after that each field must equal what
    // this view remembers of its drag.
    if (in.status() != QDataStream::Ok || magic != kDragMagic || token != FDragToken || source != FDragSource ||
        fingers != FDraggedItems)
        return false;
    QList<TInfo2Item*> items;
    // No server is asked between these look-ups, so the lists need not be walked again for each
    // one.
    const TFingerLookup lookup = DraggedLookup(db, false);
    for (const QString& finger : fingers) {
        if (TInfo2Item* item = lookup.Find(finger))
            items << item;
    }
    // The effect functions call first() on this list, which requires at least one element.
    if (items.isEmpty())
        return false;
    if (ASource)
        *ASource = source;
    if (AItems)
        *AItems = items;
    return true;
}

// Decides what a drop at the point would do, without changing anything. The rights of the first
// dragged item stand for all while hovering; the drop tests each item again.
Qt::DropAction TMainView::EntriesDropEffect(const QList<TInfo2Item*>& AItems, int ASource, const QPoint& APos)
{
    const TViewMode mode = Display->CurrentListMode;
    if (mode == vmSearch || mode == vmTypes || mode == vmCategories)
        return Qt::IgnoreAction;
    TInfo2Item* first = AItems.first();
    // Null over the empty area of the list, which the cases below treat differently.
    TInfo2Item* under = Display->EntryModel()->ItemAt(Display->vtEntries->indexAt(APos));
    // Favourites can be re-ordered but receive nothing from the tree, and re-ordering makes sense
    // just while the list stands in the user's own order, column 3.
    if (mode == vmFavorites)
        return WorkingFile_->CanModify && ASource == kFromList && Display->SortColumns[vmFavorites] == 3 &&
                       AnyEntry(AItems)
                   ? Qt::MoveAction
                   : Qt::IgnoreAction;
    try {
        if (!ParentAllows(first, &TInfo2Item::CanModify) || !first->CanDelete())
            return Qt::IgnoreAction;
        // Over a folder row the target is that folder's contents; over an entry or empty space it
        // is the list now shown.
        TInfo2Items* target = under && under->IsGroup() ? &under->SubItems() : ActiveInfoItems();
        if (!target || !target->CanInsert())
            return Qt::IgnoreAction;
        // Without the user's own order a drop inside the list has no position to set, so the item
        // must really be able to change its place.
        if (ASource == kFromTree || Display->SortColumns[size_t(mode)] != 3)
            return first->CanMoveTo(target) ? Qt::MoveAction : Qt::IgnoreAction;
        // In the user's own order the row under the point gives the new position, so empty space
        // is refused. Whether an item may go into another list is asked per item at the drop.
        return under ? Qt::MoveAction : Qt::IgnoreAction;
    } catch (const std::exception&) {
        // A check that throws while hovering means no drop here; a message at each mouse move
        // would be unusable.
        return Qt::IgnoreAction;
    }
}

Qt::DropAction TMainView::FoldersDropEffect(const QList<TInfo2Item*>& AItems, const QPoint& APos)
{
    const TNodeFolder* data = Display->FolderModel()->NodeData(Display->vtFolders->indexAt(APos));
    if (!data)
        return Qt::IgnoreAction;
    TInfo2Item* first = AItems.first();
    switch (data->Mode) {
    case vmNormal: {
        const TInfo2Item* owner = TFolderTreeModel::OwnerOf(data);
        // A node without an owner is the top level, where the database's insert right decides. A
        // node without an entry list receives nothing.
        const bool receives = data->Entries && (owner ? owner->CanInsert() : WorkingFile_->CanInsert);
        return receives && ParentAllows(first, &TInfo2Item::CanDelete) && first->CanMoveTo(data->Entries)
                   ? Qt::MoveAction
                   : Qt::IgnoreAction;
    }
    case vmTrash:
        // An item already in the bin is refused, as dropping it there would delete it a second
        // time.
        return ParentAllows(first, &TInfo2Item::CanDelete) && !ItemInRecycleBin(first) ? Qt::MoveAction
                                                                                    : Qt::IgnoreAction;
    case vmFavorites:
        // Copy, because the item stays where it is and is merely added to the favourites.
        return AnyEntry(AItems) ? Qt::CopyAction : Qt::IgnoreAction;
    default:
        return Qt::IgnoreAction;
    }
}

Qt::DropAction TMainView::vtEntriesDragOver(const QMimeData* AData, const QPoint& APos)
{
    int source = 0;
    QList<TInfo2Item*> items;
    if (!DraggedFromHere(AData, &source, &items))
        return Qt::IgnoreAction;
    return EntriesDropEffect(items, source, APos);
}

Qt::DropAction TMainView::vtFoldersDragOver(const QMimeData* AData, const QPoint& APos)
{
    int source = 0;
    QList<TInfo2Item*> items;
    if (!DraggedFromHere(AData, &source, &items))
        return Qt::IgnoreAction;
    return FoldersDropEffect(items, APos);
}

// Moves one item and keeps names and index in step. Throws when the server refuses; the drop loops
// report that and go on with the next item.
void TMainView::MoveDraggedItem(TInfo2Item* AItem, TInfo2Items* ATarget, TUniqueNames& ANames)
{
    TPassFile* db = WorkingFile_.get();
    // The server is asked before anything changes locally, so a refusal leaves the item in its old
    // list.
    if (IsServerDatabase()) {
        IManager* manager = RequireEditingManager();
        manager->EnsureConnected(CurFile);
        if (!manager->MoveItem(CurFile, AItem, ATarget->Owner()))
            throw Exception(manager->LastServerResponse());
    } else if (!ATarget->IsTrash()) {
        // Applies to local databases alone, and an item on its way to the bin keeps its name.
        AItem->SetID(ANames.Unique(AItem->ID()));
    }
    // Items in the recycle bin stay out of the index.
    const bool wasInBin = ItemInRecycleBin(AItem);
    AItem->SetCollection(ATarget);
    // The name is recorded once the item has really arrived. ANames is built once per drop, so
    // without this a second dragged item of the same name would not be checked against the first.
    if (AItem->Collection() == ATarget)
        ANames.Add(AItem->ID());
    const bool nowInBin = ItemInRecycleBin(AItem);
    // Just crossing the bin's border touches the index: from bin to folder wasInBin is true and
    // nowInBin false, so the call passes true; into the bin it passes false. A move between two
    // folders skips it.
    if (wasInBin != nowInBin)
        IndexItemTree(db, AItem, !nowInBin);
}

// Returns false when the data or the place is refused, which makes the event ignored. Later exits
// return true even if nothing moved, since the drop has then been dealt with.
bool TMainView::vtEntriesDragDrop(const QMimeData* AData, const QPoint& APos)
{
    int source = 0;
    QList<TInfo2Item*> items;
    if (!DraggedFromHere(AData, &source, &items) || EntriesDropEffect(items, source, APos) == Qt::IgnoreAction)
        return false;
    TPassFile* db = WorkingFile_.get();
    const TViewMode mode = Display->CurrentListMode;
    const QModelIndex underIndex = Display->vtEntries->indexAt(APos);
    TInfo2Item* under = Display->EntryModel()->ItemAt(underIndex);

    if (mode == vmFavorites) {
        // Re-ordering: the first selected entry goes to the place of the one under the point.
        TInfo2Item* moved = Display->SelectedItemsInListOrder().value(0);
        // Dropping on empty space or on the entry itself changes nothing and must not mark the
        // database as modified.
        if (!moved || !under || moved == under)
            return true;
        if (!FFavorites.MoveTo(moved, under))
            return true;
        Display->RefreshDetailsAndFavorites();
        FFavorites.SaveApart();
        SetModified(true);
        return true;
    }

    TInfo2Items* target = under && under->IsGroup() ? &under->SubItems() : ActiveInfoItems();
    if (!target || !target->CanInsert())
        return true;
    // The moves wait for the server and draw progress with events running.
    const TViewWork work(this);
    const bool customOrder = Display->SortColumns[size_t(mode)] == 3;
    const QString title = EntryText("IDS_118");
    // A copy, so the loop keeps a fixed list while processEvents() lets other code of the view
    // run.
    const QStringList fingers = FDraggedItems;
    const TFingerLookup lookup = DraggedLookup(db, IsServerDatabase());
    TUniqueNames names(target);
    TProgressPacer pacer;
    TViewProgress progress(this, title, int(fingers.size()));
    // Stops the list from repainting while items leave it; the loop's cancel path also reaches the
    // line that turns updates on again.
    Display->vtEntries->setUpdatesEnabled(false);
    try {
        for (int i = 0; i < fingers.size(); ++i) {
            // Looked up again: an item gone meanwhile is skipped.
            TInfo2Item* item = lookup.Find(fingers[i]);
            // Tested per item because the effect looked at the first one alone; items without the
            // rights are passed over silently.
            if (!item || !ParentAllows(item, &TInfo2Item::CanModify) || !item->CanDelete())
                continue;
            if (pacer.Due(i + 1, int(fingers.size()))) {
                UpdateProgress(title, item->ID(), i + 1, int(fingers.size()));
                QCoreApplication::processEvents();
            }
            // Read for every item: a press seen while a server request waited counts at once.
            if (GAbort)
                throw EAbort();
            try {
                // Re-ordering happens when the item already lies in the target. A drop on a folder
                // row makes that folder's contents the target, so an item beside the folder takes
                // the other branch even in the user's own order.
                if (customOrder && item->Collection() == target) {
                    const TInfo2Item* at = Display->EntryModel()->ItemAt(Display->vtEntries->indexAt(APos));
                    if (!at)
                        break;
                    // Later items are placed further down by their number in the drag, held within
                    // the list: a row at index 4 of 5 items with i = 2 gives 6, which becomes 4,
                    // the last valid place.
                    const int to = std::clamp(at->Index() + i, 0, target->Count() - 1);
                    target->Move(item->Index(), to);
                } else if (item->CanMoveTo(target)) {
                    MoveDraggedItem(item, target, names);
                }
            } catch (const EAbort&) {
                // Passed on so that cancelling ends the whole loop; the handler below would treat
                // it as the failure of a single item and continue.
                throw;
            } catch (const std::exception& e) {
                ShowProgressError(EntryText("IDS_121"), item->ID() + QLatin1Char('\n') + ErrorText(e));
            }
        }
    } catch (const EAbort&) {
        // Cancelled: the remaining items stay where they are.
    }
    SetModified(true);
    Display->vtEntries->setUpdatesEnabled(true);
    progress.End();
    Display->BuildTree();
    fl::PostPrivateMessage(this, WM_VIEW_STATE_CHANGED);
    return true;
}

bool TMainView::vtFoldersDragDrop(const QMimeData* AData, const QPoint& APos)
{
    int source = 0;
    QList<TInfo2Item*> items;
    if (!DraggedFromHere(AData, &source, &items) || FoldersDropEffect(items, APos) == Qt::IgnoreAction)
        return false;
    TPassFile* db = WorkingFile_.get();
    // Cannot be null here: FoldersDropEffect() has just refused a point without a node.
    const TNodeFolder* data = Display->FolderModel()->NodeData(Display->vtFolders->indexAt(APos));
    switch (data->Mode) {
    case vmNormal: {
        TInfo2Items* target = data->Entries;
        const QStringList fingers = FDraggedItems;
        // RunCommand() calls the lambda before it returns, so capturing locals by reference holds.
        // What escapes the lambda becomes a message, or silence for EAbort, and the drop still
        // counts as handled.
        RunCommand([&] {
            // Throws for a locked view, a read-only file or a target without the insert right,
            // before anything has been moved.
            CanCreateNewEntry(target, true);
            Display->ConfirmMoveFolders(items);
            const QString title = EntryText("IDS_118");
            // From here on the items are found by fingerprint; the pointers in items were
            // collected before the confirmation, during which some may have gone.
            const TFingerLookup lookup = DraggedLookup(db, IsServerDatabase());
            TUniqueNames names(target);
            TProgressPacer pacer;
            bool moved = false;
            TViewProgress progress(this, title, int(fingers.size()));
            Display->vtEntries->setUpdatesEnabled(false);
            try {
                for (int i = 0; i < fingers.size(); ++i) {
                    TInfo2Item* item = lookup.Find(fingers[i]);
                    if (!item || !ParentAllows(item, &TInfo2Item::CanDelete))
                        continue;
                    if (pacer.Due(i + 1, int(fingers.size()))) {
                        UpdateProgress(title, item->ID(), i + 1, int(fingers.size()));
                        QCoreApplication::processEvents();
                    }
                    if (GAbort)
                        throw EAbort();
                    try {
                        if (item->CanMoveTo(target)) {
                            MoveDraggedItem(item, target, names);
                            // Reached when the move did not throw, so a drop in which all items
                            // failed or were skipped does not mark the database as modified.
                            moved = true;
                        }
                    } catch (const EAbort&) {
                        throw;
                    } catch (const std::exception& e) {
                        ShowProgressError(EntryText("IDS_121"), item->ID() + QLatin1Char('\n') + ErrorText(e));
                    }
                }
            } catch (const EAbort&) {
                // Cancelled: the remaining items stay where they are.
            }
            // Once for all moved items (each one posted a state message and restarted auto-save).
            if (moved)
                SetModified(true);
            Display->vtEntries->setUpdatesEnabled(true);
            progress.End();
            Display->BuildTree();
            // Looked up by its entry list after BuildTree(), as an index taken before the rebuild
            // could no longer be relied on.
            const QModelIndex node = Display->FindFolderNode(target);
            if (node.isValid()) {
                Display->vtFolders->selectionModel()->clearSelection();
                Display->vtFolders->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
                Display->ShowFolderNode(node);
            }
        });
        return true;
    }
    // The ordinary delete commands do the work, chosen by where the drag began; the dragged items
    // themselves are not handed over to them.
    case vmTrash:
        if (ParentAllows(items.first(), &TInfo2Item::CanDelete))
            RunCommand([&] { source == kFromList ? acDeleteExecute(Display->vtEntries) : acDeleteGroupExecute(); });
        return true;
    case vmFavorites: {
        // Add() stands before the || below on purpose: the other way round the first success would
        // short-circuit and the remaining entries would not be added.
        bool added = false;
        for (const TInfo2Item* item : items)
            if (!item->IsGroup())
                added = FFavorites.Add(item) || added;
        // The list needs a refresh just when it is showing the favourites at the moment.
        if (added && Display->CurrentListMode == vmFavorites)
            Display->RefreshDetailsAndFavorites();
        FFavorites.SaveApart();
        SetModified(true);
        return true;
    }
    default:
        return false;
    }
}
