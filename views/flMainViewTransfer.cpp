// Cut, copy, paste and duplicate of entries and folders. All views share one transfer list; it
// holds fingerprints and the source view, looked up again at paste, so an item deleted or moved
// meanwhile is skipped and a closed view leaves nothing behind to reach.
#include "views/flMainView.h"
#include "views/flMainViewHelpers.h"

#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "services/flProgress.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameClipboard.h"
#include "views/flMainViewDisplay.h"
#include "views/flViewItems.h"
#include "views/flViewLookups.h"
#include "views/flViewModels.h"
#include "services/_langman.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTextEdit>

namespace {
constexpr uint32_t arExportRight = 0x200;

// The one transfer list of the process (GUI thread only).
struct TTransferList {
    QStringList CopiedItems;
    QStringList CutItems;
    QPointer<TMainView> CopyCutSourceView;
    bool PasteRunning = false;
};

TTransferList& Transfer()
{
    static TTransferList list;
    return list;
}

// A copied folder leaves its documents behind: their content lives in the source container.
void DropDocuments(TInfo2Item* folder)
{
    if (!folder->IsGroup())
        return;
    TInfo2Items& list = folder->SubItems();
    for (int i = list.Count() - 1; i >= 0; --i) {
        TInfo2Item* sub = list[i];
        if (!sub->IsGroup() && sub->InfoClass() == icDocument)
            list.Delete(i);
        else
            DropDocuments(sub);
    }
    list.UpdateItemsCount();
}

bool HoldsDocument(const TInfo2Item* item)
{
    if (!item->IsGroup())
        return item->InfoClass() == icDocument;
    for (const auto& sub : item->SubItems())
        if (HoldsDocument(sub.get()))
            return true;
    return false;
}

// A custom icon goes by its name: the target database's icon of that name, else the kind's default.
void MatchCustomIcon(TPassFile* target, TInfo2Item* item)
{
    if (item->ImageCustom() && !item->ImageName().isEmpty()) {
        const TIconItems& icons = target->IconItems();
        if (TIconItem* icon = icons.FindByName(item->ImageName()))
            item->SetImageIndex(icons.IndexOf(icon));
        else
            ApplyDefaultImageIndex(*item);
    }
    if (item->IsGroup())
        for (const auto& sub : item->SubItems())
            MatchCustomIcon(target, sub.get());
}

// As SetEntryAuthorAndDate, with the author looked up once for the whole paste.
void StampBelow(const QString& author, TInfo2Item* item)
{
    item->SetAuthor(author);
    item->SetCDate(fl::Now());
    if (item->IsGroup())
        for (const auto& sub : item->SubItems())
            StampBelow(author, sub.get());
}

bool SilentlyAllowed(TPassFile* db, TInfo2Item* item, uint32_t rights)
{
    try {
        return dmStorage->CheckItemPolicy(db, item, rights, true, true);
    } catch (const EAbort&) {
        return false;
    }
}

QString Exceptional(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}
} // namespace

struct TMainView::TPasteRun {
    explicit TPasteRun(TInfo2Items* target) : Target(target), Names(target) {}
    // The item counts of the lists changed, once at the end instead of after every item.
    void UpdateCounts()
    {
        Target->UpdateItemsCount();
        for (TInfo2Items* list : std::as_const(Touched))
            list->UpdateItemsCount();
        Touched.clear();
    }
    // Progress is drawn at the pacer's rate, but Cancel is read for every item: once pressed
    // (seen while drawing or while a server request waited), every remaining item is skipped.
    void Step(const QString& name, int number, int count)
    {
        if (Pacer.Due(number, count)) {
            UpdateProgress(name, QString::number(number), number, count);
            QCoreApplication::processEvents();
        }
        if (GAbort)
            throw EAbort();
    }
    TInfo2Items* Target;
    TUniqueNames Names;
    TProgressPacer Pacer;
    QSet<TInfo2Items*> Touched;
    QString Author;
    bool HasAuthor = false;
};

// ---- actions and enabling ----

void TMainView::CreateTransferActions()
{
    const std::function<void()> handlers[] = {
        [this] { acCopyExecute(); },
        [this] { acCutExecute(); },
        [this] { acPasteExecute(); },
        [this] { acDuplicateExecute(); },
    };
    int i = 0;
    for (const char* name : {"acCopy", "acCut", "acPaste", "acDuplicate"}) {
        const std::function<void()> handler = handlers[i++];
        connect(CatalogueAction(name), &QAction::triggered, this, [this, handler] { RunCommand(handler); });
    }
}

// ---- the transfer list ----

bool TMainView::TransferPending()
{
    return !Transfer().CopiedItems.isEmpty() || !Transfer().CutItems.isEmpty();
}

bool TMainView::PasteRunning() { return Transfer().PasteRunning; }

TMainView* TMainView::CopyCutSourceView() { return Transfer().CopyCutSourceView.data(); }

void TMainView::FinalizeCopyCut()
{
    TTransferList& t = Transfer();
    TMainView* view = t.CopyCutSourceView ? t.CopyCutSourceView.data() : this;
    t.CopyCutSourceView = nullptr;
    t.CopiedItems.clear();
    t.CutItems.clear();
    if (view->Display)
        view->Display->EntryModel()->SetCutMarks({});
}

void TMainView::ForgetCopyCut()
{
    TTransferList& t = Transfer();
    t.CopiedItems.clear();
    t.CutItems.clear();
    if (t.CopyCutSourceView == this) {
        t.CopyCutSourceView = nullptr;
        if (Display)
            Display->EntryModel()->SetCutMarks({});
    }
}

// ---- commands ----

void TMainView::acCopyExecute()
{
    FinalizeCopyCut();
    TPassFile* db = WorkingFile_.get();
    const TViewMode mode = Display->CurrentListMode;
    if (TopBarActive || !db || (mode != vmNormal && mode != vmTrash && mode != vmSearch))
        return;
    // Selected text of an edit box: the only case that reaches the system clipboard.
    QWidget* focus = QApplication::focusWidget();
    QString selected;
    if (auto* line = qobject_cast<QLineEdit*>(focus); line && line->echoMode() == QLineEdit::Normal)
        selected = line->selectedText();
    else if (auto* text = qobject_cast<QTextEdit*>(focus))
        selected = text->textCursor().selectedText();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        selected = plain->textCursor().selectedText();
    if (!selected.isEmpty()) {
        CopyFieldToClipboard(ActiveInfoItem(), cfkText, selected);
        return;
    }
    TTransferList& t = Transfer();
    QStringList marks;
    if (Display->vtEntries->hasFocus()) {
        for (TInfo2Item* item : Display->SelectedItemsInListOrder()) {
            if (!SilentlyAllowed(db, item, arRead))
                continue;
            t.CopiedItems << item->FingerPrint();
            marks << item->FingerPrint();
            UseItem(item);
        }
    } else if (Display->vtFolders->hasFocus()) {
        TInfo2Items* folder = ActiveInfoItems();
        TInfo2Item* owner = folder ? folder->Owner() : nullptr;
        if (!owner)
            return;
        dmStorage->CheckItemPolicy(db, owner, arRead, true, false);
        t.CopiedItems = {owner->FingerPrint()};
    }
    if (!t.CopiedItems.isEmpty()) {
        t.CopyCutSourceView = this;
        Display->EntryModel()->SetCutMarks(QSet<QString>(marks.begin(), marks.end()));
    }
}

void TMainView::acCutExecute()
{
    FinalizeCopyCut();
    TPassFile* db = WorkingFile_.get();
    const TViewMode mode = Display->CurrentListMode;
    TInfo2Items* folder = ActiveInfoItems();
    if (!db || (mode != vmNormal && mode != vmTrash) || !folder)
        return;
    // The place the items leave must allow the change.
    if (TInfo2Item* owner = folder->Owner())
        dmStorage->CheckItemPolicy(db, owner, arModify, false, false);
    else if (!db->CanModify || !db->CanDelete)
        throw EAbort();
    TTransferList& t = Transfer();
    QStringList marks;
    if (Display->vtEntries->hasFocus()) {
        for (TInfo2Item* item : Display->SelectedItemsInListOrder()) {
            if (!SilentlyAllowed(db, item, arRead | arDelete))
                continue;
            t.CutItems << item->FingerPrint();
            marks << item->FingerPrint();
        }
    } else if (Display->vtFolders->hasFocus()) {
        TInfo2Item* owner = folder->Owner();
        if (!owner)
            return;
        dmStorage->CheckItemPolicy(db, owner, arRead | arDelete, true, false);
        t.CutItems = {owner->FingerPrint()};
    }
    if (!t.CutItems.isEmpty()) {
        t.CopyCutSourceView = this;
        Display->EntryModel()->SetCutMarks(QSet<QString>(marks.begin(), marks.end()));
    }
}

void TMainView::acPasteExecute()
{
    TTransferList& t = Transfer();
    if (TopBarActive || !WorkingFile_ || FIsLocked || t.PasteRunning || Display->GroupIsEdited) {
        FinalizeCopyCut();
        return;
    }
    t.PasteRunning = true;
    UpdateActions();
    TMainView* source = t.CopyCutSourceView.data();
    // The items of both views are held while the progress window and the server waits run
    // events: a close or a lock of either follows once the paste has returned.
    const TViewWork work(this);
    const TViewWork sourceWork(source != this ? source : nullptr);
    // Every way out clears the running flag and empties the list.
    struct TDone {
        TMainView* View;
        ~TDone()
        {
            Transfer().PasteRunning = false;
            View->FinalizeCopyCut();
        }
    } done{this};
    TInfo2Items* target = ActiveInfoItems();
    if (!target || !source || !source->WorkingFile())
        return;
    if (source != this)
        dmStorage->CheckPolicy(source->WorkingFile(), arExportRight, false);
    CanCreateNewEntry(target);

    const bool copying = !t.CopiedItems.isEmpty();
    // The source's items by fingerprint, the recycle bin and templates included, walked once.
    TPassFile* from = source->WorkingFile();
    const TFingerLookup lookup({&from->Passwords(), &from->TrashCan(), &from->InfoTemplates()}, false);
    QList<TInfo2Item*> items;
    for (const QString& finger : copying ? t.CopiedItems : t.CutItems)
        if (TInfo2Item* item = lookup.Find(finger))
            items << item;
    if (items.isEmpty())
        return;
    if (!copying)
        Display->ConfirmMoveFolders(items);

    TInfo2Item* last = nullptr;
    bool folders = false;
    TPasteRun run(target);
    TViewProgress progress(this, EntryText(copying ? "IDS_114" : "IDS_118"), int(items.size()));
    try {
        int number = 0;
        for (TInfo2Item* item : items) {
            // A step of an earlier item may have taken this one away (a folder and its content).
            if (!lookup.Holds(item))
                continue;
            try {
                const TInfo2Item* done = copying ? PasteCopy(source, item, target, number, int(items.size()), &run)
                                                 : PasteMove(source, item, target, number, int(items.size()), &run);
                if (done) {
                    last = const_cast<TInfo2Item*>(done);
                    folders = folders || done->IsGroup();
                }
            } catch (const EAbort&) {
            } catch (const std::exception& e) {
                // Ignore goes on; Cancel raises EAbort and ends the paste.
                ShowProgressError(EntryText(copying ? "IDS_117" : "IDS_121"),
                                  item->ID() + QStringLiteral("\r\n") + Exceptional(e));
            }
        }
    } catch (...) {
        run.UpdateCounts();
        progress.End();
        AfterPaste(source, last, folders);
        throw;
    }
    run.UpdateCounts();
    progress.End();
    AfterPaste(source, last, folders);
}

const TInfo2Item* TMainView::PasteCopy(TMainView* source, TInfo2Item* item, TInfo2Items* target, int& number, int count,
                                       TPasteRun* run)
{
    (void)source;
    if (item->IsGroup() && (&item->SubItems() == target || !CanPlaceItemIn(item, target)))
        return nullptr;
    if (item->InfoClass() == icDocument && !item->IsGroup())
        throw Exception(EntryText("IDS_115"));
    ++number;
    run->Step(item->ID(), number, count);
    return PlaceCopy(item, target, false, run);
}

const TInfo2Item* TMainView::PasteMove(TMainView* source, TInfo2Item* item, TInfo2Items* target, int& number, int count,
                                       TPasteRun* run)
{
    if (item->Collection() == target || (item->IsGroup() && (&item->SubItems() == target || !CanPlaceItemIn(item, target))))
        return nullptr;
    const bool sameView = source == this;
    // A document's content lives in its own database's container: it cannot go to another one,
    // neither alone nor inside a folder (the folder would arrive without it).
    if (!sameView && HoldsDocument(item))
        throw Exception(EntryText("IDS_115"));
    ++number;
    run->Step(item->ID(), number, count);
    TPassFile* from = source->WorkingFile();
    TPassFile* to = WorkingFile_.get();
    const bool server = IsServerDatabase() || source->IsServerDatabase();
    if (!server || sameView) {
        if (server) {
            IManager* manager = RequireEditingManager();
            manager->EnsureConnected(CurFile);
            if (!manager->MoveItem(CurFile, item, target->Owner()))
                throw Exception(manager->LastServerResponse());
        }
        item->SetCDate(fl::Now());
        const QString name = run->Names.Unique(item->ID());
        // The folder tree lets go of a folder before it leaves its place.
        if (item->IsGroup() && !sameView)
            if (const QModelIndex node = source->Display->FindFolderNode(&item->SubItems()); node.isValid())
                source->Display->FolderModel()->DeleteNode(node);
        TInfo2Items* home = item->Collection();
        // The source list lets go of the row before the item leaves (its database may differ).
        source->Display->DeleteNodeEntry(item);
        if (!ItemInRecycleBin(item))
            IndexItemTree(from, item, false);
        std::unique_ptr<TInfo2Item> owned = home->Extract(item);
        run->Touched.insert(home);
        owned->SetID(name);
        if (!sameView)
            MatchCustomIcon(to, owned.get());
        target->AddItem(std::move(owned));
        run->Names.Add(name);
        if (!target->IsTrash())
            IndexItemTree(to, item, true);
        return item;
    }
    // Two databases of which one is on the server: a copy here, then the source goes.
    TInfo2Item* copy = PlaceCopy(item, target, true, run);
    if (source->IsServerDatabase()) {
        IManager* manager = RequireEditingManager();
        if (!manager->DeleteItems(source->CurFile, {item->FingerPrint()}, EntryText("IDS_10")))
            throw Exception(manager->LastServerResponse());
    }
    source->Display->DeleteNodeEntry(item);
    source->DeleteInfoItem(item);
    return copy;
}

TInfo2Item* TMainView::PlaceCopy(TInfo2Item* item, TInfo2Items* target, bool ANow, TPasteRun* run)
{
    TPassFile* to = WorkingFile_.get();
    TInfo2Item* copy = target->Add();
    try {
        // The new item is in the list already but unnamed, as GetUniqueEntryName saw it.
        const QString name = run->Names.Unique(item->ID(), &copy->ID());
        copy->Assign(*item);
        copy->SetID(name);
        if (ANow)
            copy->SetCDate(fl::Now());
        MatchCustomIcon(to, copy);
        DropDocuments(copy);
        if (!run->HasAuthor) {
            // SetEntryAuthorAndDate's author: the server user, else the account's user name.
            run->Author = to && !to->ServerUser.isEmpty() ? to->ServerUser : GetLoggedOnUserName();
            run->HasAuthor = true;
        }
        StampBelow(run->Author, copy);
        RenewFingerPrints(copy);
        if (IsServerDatabase()) {
            IManager* manager = RequireEditingManager();
            manager->EnsureConnected(CurFile);
            if (!manager->CreateItem(CurFile, target->Owner(), copy))
                throw Exception(manager->LastServerResponse());
        }
    } catch (...) {
        target->Extract(copy);
        throw;
    }
    run->Names.Add(copy->ID());
    if (!target->IsTrash())
        IndexItemTree(to, copy, true);
    return copy;
}

void TMainView::AfterPaste(TMainView* source, TInfo2Item* last, bool folders)
{
    try {
        if (folders)
            BuildTree();
        else
            Display->ShowFolderNode(Display->SelectedFolderNode());
        if (last && last->Collection() && last->Collection()->PassFile() == WorkingFile_.get())
            Display->DoLocateInfoItem(last);
        SetModified(true);
        if (source && source != this && source->WorkingFile()) {
            source->CurFile.CurrentItemFinger.clear();
            source->SetModified(true);
            source->BuildTree();
        }
    } catch (...) {
    }
}

void TMainView::acDuplicateExecute()
{
    TPassFile* db = WorkingFile_.get();
    const TViewMode mode = Display->CurrentListMode;
    if (TopBarActive || !db || FIsLocked || mode == vmTrash || mode == vmFavorites)
        return;
    const QList<TInfo2Item*> selected = Display->SelectedItemsInListOrder();
    TInfo2Item* entry = selected.value(0);
    if (!entry || entry->InfoClass() == icDocument)
        return;
    TInfo2Items* folder = entry->Collection();
    CanCreateNewEntry(folder);
    auto copy = std::make_unique<TInfo2Item>(nullptr);
    try {
        copy->Assign(*entry);
        copy->SetID(TInfo2Items::GetUniqueEntryName(folder, entry->ID()));
        copy->SetUsageCount(0);
        DropDocuments(copy.get());
        RenewFingerPrints(copy.get());
        SetEntryAuthorAndDate(db, *copy);
        TInfo2Item* added = DoCreateNewEntry(folder, std::move(copy));
        folder->UpdateItemsCount();
        Display->FolderChanged(folder);
        Display->DoLocateInfoItem(added);
        // The folder-changed message fills the list again: select the copy once more after it.
        const QString finger = added->FingerPrint();
        const QString database = db->FingerPrint;
        QMetaObject::invokeMethod(
            this,
            [this, finger, database] {
                if (WorkingFile_ && WorkingFile_->FingerPrint == database)
                    if (TInfo2Item* item = WorkingFile_->FindItem(finger))
                        Display->DoLocateInfoItem(item);
            },
            Qt::QueuedConnection);
    } catch (...) {
        // Whatever got in is shown as it is; no message.
        PostFolderChanged(folder);
    }
}
