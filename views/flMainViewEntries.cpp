// The entry and folder commands of the view (add, edit, folder properties, rename) and the public
// services other parts use to add and change entries; the change messages they post.
#include "views/flMainView.h"
#include "services/flListCommands.h"
#include "views/flMainViewHelpers.h"

#include "model/FileFunctions.h"
#include "model/flModelUtils.h"
#include "model/flProtectedValues.h"
#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "platform/flSysError.h"
#include "platform/flWipe.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flDatabaseToolSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMessageIds.h"
#include "views/flMainViewDisplay.h"
#include "services/_langman.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QScopeGuard>
#include <QSet>
#include <cerrno>

namespace {

// The actions that share the add handler (the kind is their Tag).
const char* const kAddCommands[] = {"acAdd",         "acAddPassword",      "acAddCreditCard", "acAddLicense",
                                    "acAddIdentity", "acAddInformation",   "acAddECCard",     "acAddEncryptedFile",
                                    "acAddRDP",      "acAddPuTTy",         "acAddTeamViewer", "acAddCertificate",
                                    "acAddCustom"};

// Takes the folders and entries below a folder out of the database's index.
void UnindexBelow(TPassFile* db, TInfo2Item* item)
{
    if (!item->IsGroup())
        return;
    for (const auto& sub : item->SubItems()) {
        db->DeleteFromIndex(sub.get());
        UnindexBelow(db, sub.get());
    }
}

// The item and everything below it.
void CollectBelow(const TInfo2Item* item, QSet<const TInfo2Item*>& out)
{
    out.insert(item);
    if (item->IsGroup())
        for (const auto& sub : item->SubItems())
            CollectBelow(sub.get(), out);
}
} // namespace

// ---- texts, actions, enabling ----

QString TMainView::EntryText(const char* id) const
{
    return siLang.GetTextOrDefault(QString::fromLatin1(id));
}

void TMainView::RunCommand(const std::function<void()>& command)
{
    // A command may run events (a dialog, a progress window, a server wait): a close or a lock
    // asked meanwhile follows once it and the action update after it have returned.
    const TViewCommand running(this);
    RunReported(command);
}

void TMainView::RunReported(const std::function<void()>& command)
{
    try {
        command();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        MessageDlg(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()), TDialogIcon::Warning);
    }
    try {
        UpdateActions();
    } catch (...) {
    }
}

void TMainView::CreateEntryActions()
{
    // The catalogue made the actions; these are their handlers.
    auto on = [this](const char* name, std::function<void(QAction*)> handler) {
        QAction* a = CatalogueAction(name);
        connect(a, &QAction::triggered, this, [this, a, handler] { RunCommand([&] { handler(a); }); });
    };
    for (const char* name : kAddCommands)
        on(name, [this](QAction* a) { acAddExecute(a); });
    on("acAddDocument", [this](QAction*) { acAddDocumentExecute(); });
    on("acAddGroup", [this](QAction*) { acAddGroupExecute(); });
    on("acAddTemplate", [this](QAction*) { acAddTemplateExecute(); });
    on("acModify", [this](QAction*) { acModifyExecute(); });
    on("acGroupProps", [this](QAction*) { acGroupPropsExecute(); });
    on("acRenameGroup", [this](QAction*) { acRenameGroupExecute(); });
    on("acDelete", [this](QAction* a) { acDeleteExecute(a); });
    on("acDeleteComplete", [this](QAction* a) { acDeleteExecute(a); });
    on("acDeleteGroup", [this](QAction*) { acDeleteGroupExecute(); });
    on("acEmptyRecyleBin", [this](QAction*) { acEmptyRecyleBinExecute(); });
    on("acRestoreFromBin", [this](QAction*) { acRestoreFromBinExecute(); });
    on("acRestoreAll", [this](QAction*) { acRestoreAllExecute(); });

    // Folders are renamed in place now that the change is kept.
    TFolderTreeModel* folders = Display->FolderModel();
    folders->SetEditable(true);
    folders->OnNewText = [this](const QModelIndex& node, const QString& text) { return vtFoldersNewText(node, text); };
    connect(Display->vtFolders->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { Display->GroupIsEdited = false; });
    Display->OnSetModified = [this] { SetModified(true); };
}

// ---- public services ----

void TMainView::CanCreateNewEntry(TInfo2Items* ATarget, bool ASilent)
{
    (void)ASilent; // callers that want silence catch the exception
    if (!WorkingFile_ || FIsLocked)
        throw EFLNotFound(fl::SysErrorMessage(ENODEV));
    if (CurFile.IsReadOnly)
        throw EFLForbidden(fl::SysErrorMessage(EROFS));
    if (WorkingFile_->AccessPolicy && ATarget) {
        const TInfo2Item* owner = ATarget->Owner();
        if ((owner && !owner->CanInsert()) || (!owner && ATarget == &WorkingFile_->Passwords() && !WorkingFile_->CanInsert))
            throw EPolicyException(DataModuleText(QStringLiteral("IDS_27")));
    }
}

TInfo2Item* TMainView::DoCreateNewEntry(TInfo2Items* ATarget, TInfo2Item* ANewEntry)
{
    if (!ANewEntry)
        return nullptr;
    std::unique_ptr<TInfo2Item> owned;
    if (TInfo2Items* from = ANewEntry->Collection())
        owned = from->Extract(ANewEntry);
    else
        owned.reset(ANewEntry);
    return DoCreateNewEntry(ATarget, std::move(owned));
}

TInfo2Item* TMainView::DoCreateNewEntry(TInfo2Items* ATarget, std::unique_ptr<TInfo2Item> ANewEntry)
{
    if (!WorkingFile_ || FIsLocked)
        throw EFLNotFound(fl::SysErrorMessage(ENODEV));
    if (!ATarget || !ANewEntry)
        throw EAbort();
    // The entry takes the second password of the place it goes to, when its key is known.
    const TInfo2Item* owner = ATarget->Owner();
    const QString hash = owner ? owner->Hash() : WorkingFile_->Hash;
    if (!hash.isEmpty()) {
        TKey128 key{};
        if (SecondPassKeyCache().Find(hash, key))
            ANewEntry->ModifySecondKey(hash, key);
        WipeKey128(key);
    }
    // An entry made from scratch gets its fingerprint here, as a listed one got it from its list.
    if (ANewEntry->FingerPrint().isEmpty())
        ANewEntry->SetFingerPrint(NewFingerPrint());
    TInfo2Item* entry = ANewEntry.get();
    ATarget->AddItem(std::move(ANewEntry));
    SetEntryAuthorAndDate(WorkingFile_.get(), *entry);
    // A refused server request keeps nothing here: the entry would exist only locally.
    if (IsServerDatabase()) {
        // The server's answer is awaited with events running (callers outside the view's commands).
        const TViewWork work(this);
        bool ok = false;
        QString response;
        try {
            IManager* manager = RequireEditingManager();
            manager->EnsureConnected(CurFile);
            ok = entry->IsGroup() ? manager->CreateFolder(CurFile, ATarget->Owner(), entry)
                                  : manager->CreateItem(CurFile, ATarget->Owner(), entry);
            response = manager->LastServerResponse();
        } catch (...) {
            ATarget->Extract(entry);
            throw;
        }
        if (!ok) {
            ATarget->Extract(entry);
            throw Exception(response);
        }
    }
    if (ATarget->PassFile() == WorkingFile_.get() && !ATarget->IsTrash())
        WorkingFile_->AddToIndex(entry);
    PostFolderChanged(ATarget);
    SetModified(true);
    return entry;
}

void TMainView::DoUpdateEntry(TInfo2Item* AEntry)
{
    if (!WorkingFile_ || FIsLocked)
        throw EFLNotFound(fl::SysErrorMessage(ENODEV));
    if (!AEntry)
        throw EAbort();
    SetEntryAuthorAndDate(WorkingFile_.get(), *AEntry);
    if (IsServerDatabase()) {
        const TViewWork work(this);
        IManager* manager = RequireEditingManager();
        manager->EnsureConnected(CurFile);
        const bool ok = AEntry->IsGroup() ? manager->UpdateFolder(CurFile, AEntry) : manager->UpdateItem(CurFile, AEntry);
        if (!ok)
            throw Exception(manager->LastServerResponse());
    }
    PostEntryChanged(AEntry);
    SetModified(true);
}

void TMainView::ScheduleDocumentDrops(TInfo2Item* AItem)
{
    if (!AItem || CurFile.FileType != ftFRLE)
        return;
    if (AItem->IsGroup()) {
        for (const auto& sub : AItem->SubItems())
            ScheduleDocumentDrops(sub.get());
    } else if (AItem->InfoClass() == icDocument) {
        ScheduleDocumentDrop(AItem->GetDocumentNameInDB());
    }
}

void TMainView::DeleteInfoItem(TInfo2Item* AInfoItem)
{
    if (!AInfoItem)
        return;
    // The container keeps the document until the next successful save drops it, so "Do not
    // save" leaves the file whole.
    ScheduleDocumentDrops(AInfoItem);
    // The folder tree lets go of a folder before it is freed.
    if (AInfoItem->IsGroup() && Display) {
        const QModelIndex node = Display->FindFolderNode(&AInfoItem->SubItems());
        bool shown = false;
        for (QModelIndex at = Display->SelectedFolderNode(); at.isValid() && !shown; at = at.parent())
            shown = at == node;
        // A folder on screen (or one holding it) makes way for its parent, listed as it is now.
        if (shown)
            Display->DeleteNodeFolder(&AInfoItem->SubItems());
        else if (node.isValid())
            Display->FolderModel()->DeleteNode(node);
    }
    // So does the list, which may show the item or, as search results, what lies below it.
    if (Display) {
        QSet<const TInfo2Item*> gone;
        CollectBelow(AInfoItem, gone);
        Display->EntryModel()->DeleteItems(gone, false);
    }
    if (TPassFile* db = WorkingFile_.get()) {
        db->DeleteFromIndex(AInfoItem);
        UnindexBelow(db, AInfoItem);
    }
    if (TInfo2Items* list = AInfoItem->Collection())
        list->Extract(AInfoItem); // freed here
    else
        delete AInfoItem;
}

void TMainView::DeleteLocalFile()
{
    const QString name = CurFile.LocalFileName;
    if (name.isEmpty() || !QFileInfo::exists(name))
        return;
    const TFileLocation where = CurFile.Location;
    const bool remote = where == flInternet || where == flDropbox || where == flGoogleDrive || where == flOneDrive ||
                        where == flBoxNet || where == flHiDrive;
    if ((remote && Options().AutoDeleteISFile) || (where == flInternet && !Options().StoreServerFile))
        QFile::remove(name);
}

// ---- change messages: fingerprints, looked up on delivery ----

QString TMainView::CollectionMark(const TInfo2Items* ACollection) const
{
    if (!WorkingFile_ || !ACollection)
        return QString();
    if (ACollection == &WorkingFile_->TrashCan())
        return TrashNodeFingerprint;
    if (ACollection == &WorkingFile_->InfoTemplates())
        return TemplatesNodeFingerprint;
    return ACollection->Owner() ? ACollection->Owner()->FingerPrint() : QString();
}

TInfo2Items* TMainView::CollectionByMark(const QString& AMark) const
{
    if (!WorkingFile_)
        return nullptr;
    if (AMark.isEmpty())
        return &WorkingFile_->Passwords();
    if (AMark == TrashNodeFingerprint)
        return &WorkingFile_->TrashCan();
    if (AMark == TemplatesNodeFingerprint)
        return &WorkingFile_->InfoTemplates();
    TInfo2Item* folder = WorkingFile_->FindItem(AMark);
    return folder && folder->IsGroup() ? &folder->SubItems() : nullptr;
}

// ---- commands ----

void TMainView::acAddExecute(QObject* Sender)
{
    if (!WorkingFile_ || Display->CurrentListMode != vmNormal)
        return;
    TInfo2Items* target = ActiveInfoItems();
    CanCreateNewEntry(target, false);
    auto* action = qobject_cast<QAction*>(Sender);
    const int kind = action ? action->data().toInt() : 0;
    if (kind < 0 || kind >= 32 || !((WorkingFile_->InfoClasses >> kind) & 1u))
        throw EAbort();
    TInfo2Item* entry = target->AddEntry(TInfoClass(kind));
    try {
        if (kind == icCustom && action)
            entry->SetInfoTemplate(action->property("TemplateFinger").toString());
        if (!EditNewEntryCounted(entry))
            throw EAbort();
        WorkingFile_->AddToIndex(entry);
        Display->ShowFolderNode(Display->SelectedFolderNode());
        LocateInfoItem(entry); // the top bar's pickers while it stands for the main window
        Display->CheckCategory(entry->Category());
        SetModified(true);
    } catch (...) {
        // Whatever went wrong, the new entry goes without a word.
        Display->DeleteNodeEntry(entry);
        if (WorkingFile_)
            WorkingFile_->DeleteFromIndex(entry);
        if (TInfo2Items* list = entry->Collection())
            list->Extract(entry);
    }
}

bool TMainView::EditNewEntryCounted(TInfo2Item* AEntry)
{
    TInfo2Item* const outer = FPendingNewEntry;
    FPendingNewEntry = AEntry;
    auto restore = qScopeGuard([this, outer] { FPendingNewEntry = outer; });
    return EntryEditors().EditNewEntry(this, this, AEntry);
}

int TMainView::PendingNewEntries() const
{
    const TInfo2Items* folder = FPendingNewEntry ? FPendingNewEntry->Collection() : nullptr;
    if (!folder)
        return 0;
    // The working copy carries the entry's fingerprint.
    const QString finger = FPendingNewEntry->FingerPrint();
    int n = 0;
    for (const auto& item : *folder)
        if (!item->IsGroup() && (item.get() == FPendingNewEntry || (!finger.isEmpty() && item->FingerPrint() == finger)))
            ++n;
    return n;
}

std::function<QString(QWidget*)>& TMainView::OpenDocumentProbe()
{
    static std::function<QString(QWidget*)> probe = [](QWidget* owner) {
        const QString file = QFileDialog::getOpenFileName(owner, QString(), FileDialogStart(QStringLiteral("Document")));
        RememberDialogFolder(QStringLiteral("Document"), file);
        return file;
    };
    return probe;
}

void TMainView::acAddDocumentExecute()
{
    if (!WorkingFile_)
        return;
    if (!IsServerDatabase() && CurFile.FileType != ftFRLE) {
        if (MessageDlg(this, QApplication::applicationDisplayName(), EntryText("IDS_72"), TDialogIcon::Question,
                       tcbYes | tcbCancel) != mrYes)
            return;
        // The database is saved as it is before the conversion; a failed save has said why.
        if (!SaveWorkingFile())
            throw EAbort();
        // The database's storage must still be known.
        if (!SettingsContainer().FindStorageLocation(CurFile.FileStorageUUID))
            throw EFLException(ArgS(EntryText("IDS_0"), CurFile.FileStorageUUID));
        // The converted file: the same name with ".frle", made unique in its storage.
        const QFileInfo old(CurFile.LocalFileName);
        QString name = old.dir().filePath(old.completeBaseName() + QStringLiteral(".frle"));
        if (IManager* manager = EditingManager())
            name = manager->GetUniqueExists(CurFile.FileStorageUUID, name);
        // The view's file names follow the new name.
        const QString oldName = old.fileName();
        const QString newName = QFileInfo(name).fileName();
        auto rename = [&](QString& path) {
            const int at = path.lastIndexOf(oldName);
            if (at >= 0 && at + oldName.size() == path.size())
                path.replace(at, oldName.size(), newName);
        };
        rename(CurFile.RemoteFileName);
        rename(CurFile.DisplayFileName);
        CurFile.LocalFileName = QFileInfo(ExpandLocationPath(name)).absoluteFilePath();
        CurFile.FileType = ftFRLE;
        // Saving writes the new format; then the document is added as asked.
        if (!SaveWorkingFile())
            throw EAbort();
        UpdateParentCaption();
        fl::PostPrivateMessage(this, WM_VIEW_STATE_CHANGED);
        MessageDlg(this, QApplication::applicationDisplayName(), ArgS(EntryText("IDS_72A"), CurFile.DisplayFileName),
                   TDialogIcon::Information);
        acAddDocumentExecute();
        return;
    }
    TInfo2Items* target = ActiveInfoItems();
    CanCreateNewEntry(target, false);
    const QString fileName = OpenDocumentProbe()(this);
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return;
    TInfo2Item* entry = target->AddEntry(icDocument);
    try {
        if (const TInfo2Item* owner = target->Owner())
            entry->SetCategory(owner->Category());
        entry->SetImportance(1);
        entry->SetEDate(kNoDate);
        const QFileInfo info(fileName);
        entry->SetID(info.fileName());
        entry->Fields()[1]->SetValue(info.absolutePath());
        entry->Fields()[2]->SetValue(info.absoluteFilePath());
        if (!EntryFileRoutines().EditNewDocumentEntry(this, this, entry))
            throw EAbort();
    } catch (...) {
        if (TInfo2Items* list = entry->Collection())
            list->Extract(entry);
        throw;
    }
    WorkingFile_->AddToIndex(entry);
    Display->ShowFolderNode(Display->SelectedFolderNode());
    LocateInfoItem(entry);
    SetModified(true);
}

void TMainView::acAddGroupExecute()
{
    const QModelIndex node = Display->SelectedFolderNode();
    const TNodeFolder* data = Display->FolderModel()->NodeData(node);
    if (!WorkingFile_ || !data || data->Mode != vmNormal || !data->Entries)
        return;
    TInfo2Item* owner = TFolderTreeModel::OwnerOf(data);
    // A subfolder needs the modify right on its folder, one at the top the database's insert right.
    if (owner)
        dmStorage->CheckItemPolicy(WorkingFile_.get(), owner, arModify);
    else if (!WorkingFile_->CanInsert)
        throw EAbort();
    TInfo2Items* list = data->Entries;
    TInfo2Item* folder = list->AddEntry(TInfoClass(0));
    folder->SetIsGroup(true);
    folder->SetEDate(DefaultExpiryDate());
    folder->SetID(TInfo2Items::GetUniqueEntryName(list, EntryText("IDS_NewGroup")));
    SetEntryAuthorAndDate(WorkingFile_.get(), *folder);
    // A server database keeps the folder only when the server created it.
    if (IsServerDatabase()) {
        try {
            IManager* manager = RequireEditingManager();
            manager->EnsureConnected(CurFile);
            if (!manager->CreateFolder(CurFile, owner, folder))
                throw EAbort();
        } catch (...) {
            list->Extract(folder);
            throw;
        }
    }
    WorkingFile_->AddToIndex(folder);
    // The tree shows the new folder selected, its name open for editing.
    const QPersistentModelIndex parent = node;
    Display->FolderModel()->RebuildChildren(parent);
    Display->SortTree();
    Display->vtFolders->expand(parent);
    const QModelIndex added = Display->FindFolderNode(&folder->SubItems());
    if (added.isValid()) {
        Display->vtFolders->selectionModel()->setCurrentIndex(added, QItemSelectionModel::ClearAndSelect);
        Display->ShowFolderNode(added);
        Display->vtFolders->edit(added);
        Display->GroupIsEdited = true; // after edit(): closing an earlier editor clears it
    }
    WorkingFile_->Passwords().UpdateItemsCount();
    SetModified(true);
}

void TMainView::acAddTemplateExecute()
{
    if (!WorkingFile_)
        return;
    TInfo2Items* templates = &WorkingFile_->InfoTemplates();
    CanCreateNewEntry(templates, false);
    TInfo2Item* entry = templates->AddEntry(TInfoClass(0));
    entry->SetIsTemplate(true);
    bool ok = false;
    try {
        ok = EntryEditors().EditNewEntry(this, this, entry);
    } catch (...) {
    }
    if (!ok) {
        templates->Extract(entry);
        return;
    }
    WorkingFile_->UpdateTemplates();
    Display->LocateInfoItem(entry);
    SetModified(true);
}

void TMainView::acModifyExecute()
{
    if (!WorkingFile_)
        return;
    // The editor shows what the server holds, and its OK need not read it again.
    ReadAgainIfWaiting();
    if (!WorkingFile_)
        return;
    TPassFile* db = WorkingFile_.get();
    const QList<TInfo2Item*> selected = Display->SelectedItems();
    if (selected.size() < 2) {
        TInfo2Item* item = Display->ActiveInfoItem();
        if (!item)
            return;
        dmStorage->CheckItemPolicy(db, item, arRead);
        dmStorage->CheckConditionalAccess(this, this, item);
        const bool readOnly = CurFile.IsReadOnly || !item->CanModify();
        bool changed = false;
        if (item->IsGroup())
            changed = EntryEditors().ExecuteGroupProperties(this, this, item);
        else if (item->InfoClass() == icDocument)
            changed = EntryFileRoutines().ExecuteDocumentEntry(this, this, item, readOnly);
        else
            changed = EntryEditors().ModifyEntry(this, this, item, readOnly);
        if (!changed || !WorkingFile_)
            return;
        Display->CheckCategory(item->Category());
        if (item->CanModify())
            Display->RefreshCurrentView();
        SetModified(true);
        if (Display->vtEntries->isEnabled() && Display->vtEntries->isVisible())
            Display->vtEntries->setFocus();
        return;
    }
    // Several: their common properties, for those the item policy lets read and change.
    std::vector<TInfo2Item*> allowed;
    for (TInfo2Item* item : selected) {
        try {
            if (dmStorage->CheckItemPolicy(db, item, arRead | arModify, false, true))
                allowed.push_back(item);
        } catch (const EAbort&) {
        }
    }
    if (allowed.empty() || !DatabaseTools().ExecuteMultipleObjects(this, allowed) || !WorkingFile_)
        return;
    Display->RefreshCurrentView();
    SetModified(true);
}

void TMainView::acGroupPropsExecute()
{
    const QModelIndex node = Display->SelectedFolderNode();
    if (!WorkingFile_ || !node.isValid())
        return;
    TInfo2Item* folder = TFolderTreeModel::OwnerOf(Display->FolderModel()->NodeData(node));
    if (Display->FolderModel()->Level(node) == 0 || !folder) {
        // The database properties: a command of the view's own catalogue.
        Action(QStringLiteral("acFileProperties"))->trigger();
        return;
    }
    const QString oldHash = folder->Hash();
    dmStorage->CheckItemPolicy(WorkingFile_.get(), folder, arRead | arModify);
    const bool ok = EntryEditors().ExecuteGroupProperties(this, this, folder);
    if (ok && WorkingFile_) {
        Display->UpdateNodeFolder(&folder->SubItems());
        Display->ShowFolderNode(Display->SelectedFolderNode());
        Display->CheckCategory(folder->Category());
        QCoreApplication::processEvents();
        if (oldHash.compare(folder->Hash(), Qt::CaseInsensitive) != 0 && ConfirmApplySecondPassword())
            ApplySecondPassword(folder, oldHash, folder->Hash());
    }
    if (WorkingFile_)
        SetModified(true);
}

void TMainView::acRenameGroupExecute()
{
    const QModelIndex node = Display->SelectedFolderNode();
    if (!WorkingFile_ || !node.isValid() || Display->FolderModel()->Level(node) < 1 || Display->GroupIsEdited)
        return;
    if (!(Display->FolderModel()->flags(node) & Qt::ItemIsEditable))
        return;
    Display->vtFolders->edit(node);
    Display->GroupIsEdited = true; // after edit(): closing an earlier editor clears it
}

bool TMainView::vtFoldersNewText(const QModelIndex& ANode, const QString& AText)
{
    Display->GroupIsEdited = false;
    TInfo2Item* folder = TFolderTreeModel::OwnerOf(Display->FolderModel()->NodeData(ANode));
    const QString text = AText.trimmed();
    if (!WorkingFile_ || text.isEmpty() || !folder)
        return false;
    try {
        dmStorage->CheckItemPolicy(WorkingFile_.get(), folder, arModify);
        folder->SetCDate(fl::Now());
        if (IsServerDatabase()) {
            // The rename comes from the tree's editor, not from a command.
            const TViewWork work(this);
            IManager* manager = RequireEditingManager();
            manager->EnsureConnected(CurFile);
            if (!manager->RenameFolder(CurFile, folder, AText))
                return false;
        }
        if (AText != folder->ID()) {
            folder->SetID(AText);
            SetModified(true);
            // Whoever else shows the folder (the top bar) takes the new name.
            PostEntryChanged(folder);
        }
        Display->SetViewCaption(ANode);
        // The details panel shows the folder (or its row) by name.
        Display->ShowDetails();
        return true;
    } catch (...) {
        return false;
    }
}

void TMainView::FillInfoTemplates(QMenu* AMenu)
{
    if (!AMenu)
        return;
    AMenu->clear();
    if (!WorkingFile_)
        return;
    TInfo2Items& templates = WorkingFile_->InfoTemplates();
    for (const auto& t : templates) {
        QAction* item = AMenu->addAction(imlMainSmall(GetEntryImageIndex(WorkingFile_.get(), *t)), t->ID());
        item->setToolTip(t->ID());
        item->setData(int(icCustom));
        item->setProperty("TemplateFinger", t->FingerPrint());
        connect(item, &QAction::triggered, this, [this, item] { RunCommand([&] { acAddExecute(item); }); });
    }
    if (templates.Count() == 0)
        if (QAction* a = Action(QStringLiteral("acAddTemplate")))
            AMenu->addAction(a);
    AMenu->setEnabled(!AMenu->isEmpty());
}

void TMainView::FillCustomFields(QMenu* AMenu)
{
    if (!AMenu)
        return;
    AMenu->clear();
    if (!WorkingFile_ || FIsLocked) {
        AMenu->setEnabled(false);
        return;
    }
    // Clicking copies the value the way the details panel's copy buttons do.
    auto addItem = [this, AMenu](TInfo2Item* entry, int index, TPswField* field, const QString& caption) {
        QAction* item = AMenu->addAction(caption);
        item->setEnabled(!field->GetValue().isEmpty());
        item->setProperty("FieldEntry", entry ? entry->FingerPrint() : QString());
        item->setProperty("FieldName", field->Name());
        item->setProperty("FieldIndex", index);
        connect(item, &QAction::triggered, this, [this, item] { CopyDetailFieldClick(item); });
    };
    TInfo2Item* entry = Display->ActiveInfoItem();
    if (entry && !entry->IsTemplate() && entry->InfoClass() != icInformation && entry->InfoClass() != icEncryptedFile &&
        entry->InfoClass() != icPasskey) {
        const bool ownNames = entry->InfoClass() == icPassword || entry->InfoClass() == icCustom;
        TPswFields& fields = entry->Fields();
        for (int i = 0; i < fields.Count(); ++i)
            if (fields[i]->Visible())
                addItem(entry, i, fields[i], ownNames ? fields[i]->Name() : DataModuleText(fields[i]->Name()));
    }
    TPswFields& globals = WorkingFile_->GlobalFields();
    bool separated = false;
    for (int i = 0; i < globals.Count(); ++i) {
        if (!globals[i]->Visible())
            continue;
        if (!separated) {
            AMenu->addSeparator();
            separated = true;
        }
        addItem(nullptr, i, globals[i], globals[i]->Name());
    }
    AMenu->setEnabled(!AMenu->isEmpty());
}
