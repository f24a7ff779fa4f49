// The view's commands on the whole database (properties, synchronisation, the database tools,
// import, export, printing, the switch to the top bar): what the view checks before it opens
// another layer's dialog and what it does with the answer. Also the re-protection of entries when
// a second password changes and the reminder to set one.
#include "views/flMainView.h"

#include "model/FileFunctions.h"
#include "model/flProtectedValues.h"
#include "platform/flExceptions.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flProgress.h"
#include "services/flTaskDialog.h"
#include "shell/flDatabaseToolSeams.h"
#include "shell/flEntryDialogSeams.h"
#include "shell/flMainFrame.h"
#include "exchange/forms/flAskPassword.h"
#include "exchange/forms/flExportWizard.h"
#include "exchange/forms/flHTMLPrint.h"
#include "exchange/forms/flImportWizard.h"
#include "server/flSelectSync.h"
#include "server/flSyncDialog.h"
#include "views/flMainViewDisplay.h"
#include "views/flMainViewHelpers.h"
#include "views/flViewToolHooks.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QThread>

namespace {

bool SameHash(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The cached key of a second-password hash (zero for none); false when the cache lacks it.
bool CachedSecondKey(const QString& AHash, TKey128& AKey)
{
    AKey.fill(0);
    if (AHash.isEmpty())
        return true;
    return SecondPassKeyCache().Find(AHash, AKey) || SecondPassKeyCache().Find(AHash.toLower(), AKey);
}
} // namespace

TViewToolHooks& ViewToolHooks()
{
    static TViewToolHooks hooks;
    return hooks;
}

TViewToolHooks ResolvedViewToolHooks()
{
    TViewToolHooks h = ViewToolHooks();
    if (!h.ExecuteImportWizard)
        h.ExecuteImportWizard = [](IEntryEditingView* view, TInfo2Items*& target) { return ExecuteImportWizard(view, target); };
    if (!h.ExecuteExportWizard) h.ExecuteExportWizard = &ExecuteExportWizard;
    if (!h.AskMasterPassword) h.AskMasterPassword = &AskMasterPassword;
    if (!h.ExecutePrintEntries) h.ExecutePrintEntries = &ExecutePrintEntries;
    if (!h.ExecutePrintSelectedEntries) h.ExecutePrintSelectedEntries = &ExecutePrintSelectedEntries;
    if (!h.ExecutePrintFavorites) h.ExecutePrintFavorites = &ExecutePrintFavorites;
    if (!h.SelectSyncPartner) h.SelectSyncPartner = &SelectSyncPartner;
    if (!h.ExecuteSyncFiles) h.ExecuteSyncFiles = &ExecuteSyncFiles;
    if (!h.TopBarMode)
        h.TopBarMode = [] {
            if (TfrmMain* main = MainWindow())
                main->TopBarMode();
        };
    return h;
}

void TMainView::ConnectToolCommands()
{
    using THandler = void (*)(TMainView*, QAction*);
    static const std::pair<const char*, THandler> kHandlers[] = {
        {"acFileProperties", [](TMainView* v, QAction* a) { v->acFilePropertiesExecute(a); }},
        {"acRecycleBinSettings", [](TMainView* v, QAction* a) { v->acFilePropertiesExecute(a); }},
        {"acChangeListAccessKey", [](TMainView* v, QAction*) { v->acChangeListAccessKeyExecute(); }},
        {"acSynchronize", [](TMainView* v, QAction*) { v->acSynchronizeExecute(); }},
        {"acAnalyzePasswords", [](TMainView* v, QAction*) { v->acAnalyzePasswordsExecute(); }},
        {"acCheckOldPasswords", [](TMainView* v, QAction*) { v->acCheckOldPasswordsExecute(); }},
        {"acSearchDuplicates", [](TMainView* v, QAction*) { v->acSearchDuplicatesExecute(); }},
        {"acSearchAndReplace", [](TMainView* v, QAction*) { v->acSearchAndReplaceExecute(); }},
        {"acSharedEntries", [](TMainView* v, QAction*) { v->acSharedEntriesExecute(); }},
        {"acGlobalFields", [](TMainView* v, QAction*) { v->acGlobalFieldsExecute(); }},
        {"acImportList", [](TMainView* v, QAction*) { v->acImportListExecute(); }},
        {"acExportList", [](TMainView* v, QAction*) { v->acExportListExecute(); }},
        {"acPrintList", [](TMainView* v, QAction*) { v->acPrintListExecute(); }},
        {"acPrintFolder", [](TMainView* v, QAction*) { v->acPrintFolderExecute(); }},
        {"acPrintPassword", [](TMainView* v, QAction*) { v->acPrintPasswordExecute(); }},
        {"acTopBar", [](TMainView* v, QAction*) { v->acTopBarExecute(); }},
        {"acChangeType", [](TMainView* v, QAction*) { v->acChangeTypeExecute(); }},
        {"acRegeneratePassword", [](TMainView* v, QAction*) { v->acRegeneratePasswordExecute(); }},
        {"acGrantAccess", [](TMainView* v, QAction*) { v->acGrantAccessExecute(); }},
        {"acCreateSharedLink", [](TMainView* v, QAction*) { v->acCreateSharedLinkExecute(); }},
        {"acRevokeAccess", [](TMainView* v, QAction*) { v->acRevokeAccessExecute(); }},
        {"acEditCategories", [](TMainView* v, QAction*) { v->acEditCategoriesExecute(); }},
        {"acAutoSequences", [](TMainView* v, QAction*) { v->acAutoSequencesExecute(); }},
        {"acMoveUp", [](TMainView* v, QAction*) { v->acMoveUpExecute(); }},
        {"acMoveDown", [](TMainView* v, QAction*) { v->acMoveDownExecute(); }},
    };
    for (const auto& [name, handler] : kHandlers) {
        QAction* a = Action(QString::fromLatin1(name));
        if (!a)
            continue;
        connect(a, &QAction::triggered, this, [this, a, h = handler] { RunCommand([&] { h(this, a); }); });
    }
}

// ---- database properties and second passwords ----

void TMainView::acFilePropertiesExecute(QObject* Sender)
{
    if (!WorkingFile_)
        return;
    int page = 6;
    if (Sender)
        page = Sender->objectName() == QLatin1String("acRecycleBinSettings") ? 1 : 0;
    // The second password before the dialog, to see afterwards whether it changed.
    const QString oldHash = WorkingFile_->Hash;
    const quint64 failedCommits = FFailedCommits;
    if (!DatabaseTools().ExecuteFileProperties(this, page) || !WorkingFile_ || CurFile.IsReadOnly)
        return;
    // The view follows what the dialog may have changed: pictures, recycle bin, folders.
    UpdateActions();
    LoadImageLists();
    TrimRecycleBin();
    BuildTree();
    Display->ShowFolderNode(Display->SelectedFolderNode());
    // Entries under the old second password take the new one when the user agrees.
    const QString newHash = WorkingFile_->Hash;
    if (!SameHash(oldHash, newHash) && ConfirmApplySecondPassword())
        ApplySecondPassword(nullptr, oldHash, newHash);
    if (WorkingFile_) {
        SetModified(true);
        // The dialog's write just failed and said why; an automatic save would fail the same way
        // two seconds later. The next save is the user's, as after any failed save.
        if (FFailedCommits != failedCommits)
            TimerAutoSave->stop();
    }
}

bool TMainView::ConfirmApplySecondPassword() { return AskYes("IDS_109", "IDS_110", tcbYes | tcbNo); }

bool TMainView::AskYes(const char* titleId, const char* textId, unsigned buttons)
{
    TTaskDialog dialog;
    dialog.Caption = QApplication::applicationDisplayName();
    dialog.Title = EntryText(titleId);
    dialog.Text = EntryText(textId);
    dialog.MainIcon = TDialogIcon::Question;
    dialog.CommonButtons = buttons;
    dialog.Execute(this);
    return dialog.ModalResult == mrYes;
}

void TMainView::ApplySecondPassword(TInfo2Item* AFolder, const QString& AOldHash, const QString& ANewHash)
{
    if (!WorkingFile_)
        return;
    // The progress counts the folders and entries of the list.
    TInfo2Items& list = AFolder ? AFolder->SubItems() : WorkingFile_->Passwords();
    list.UpdateItemsCount();
    const int total = list.GroupsCount() + list.ItemsCount();
    TKey128 oldKey{};
    TKey128 newKey{};
    try {
        // Whatever happens, the view comes back with its focus and the keys are wiped.
        const TViewProgress progress(this, EntryText("IDS_298"), total);
        struct TWipe {
            TKey128& Old;
            TKey128& New;
            ~TWipe()
            {
                WipeKey128(Old);
                WipeKey128(New);
            }
        } wipe{oldKey, newKey};
        // Both keys come from the cache of second-password keys.
        if (!CachedSecondKey(AOldHash, oldKey) || !CachedSecondKey(ANewHash, newKey))
            throw Exception(EntryText("IDS_300"));
        int count = 0;
        ReprotectBelow(list, AOldHash, oldKey, ANewHash, newKey, count, total);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        MessageDlg(QApplication::activeWindow(), QApplication::applicationDisplayName(), QString::fromUtf8(e.what()),
                   TDialogIcon::Warning);
    }
}

void TMainView::ReprotectBelow(TInfo2Items& AList, const QString& AOldHash, const TKey128& AOldKey,
                               const QString& ANewHash, const TKey128& ANewKey, int& ACount, int ATotal)
{
    for (int i = 0; i < AList.Count(); ++i) {
        TInfo2Item* item = AList[i];
        ++ACount;
        UpdateProgress(EntryText("IDS_298"), item->ID(), ACount, ATotal);
        QCoreApplication::processEvents();
        if (GAbort || !WorkingFile_)
            throw EAbort();
        QThread::msleep(10);
        if (item->IsGroup())
            ReprotectBelow(item->SubItems(), AOldHash, AOldKey, ANewHash, ANewKey, ACount, ATotal);
        // The cheap tests first: the read test may need a key only the old hash's items have.
        if (item->IsLink() || !SameHash(item->Hash(), AOldHash) || SameHash(item->Hash(), ANewHash))
            continue;
        if (!item->CanModify() || !item->CanSecondPass() || !item->CanRead(true) || !item->IsSecondKeyAvailable())
            continue;
        item->ModifySecondKey(ANewHash, ANewKey);
        if (IsServerDatabase()) {
            // A refused update leaves the entry as the server has it.
            IManager* manager = EditingManager();
            bool ok = false;
            try {
                ok = manager && (item->IsGroup() ? manager->UpdateFolder(CurFile, item) : manager->UpdateItem(CurFile, item));
            } catch (...) {
            }
            if (!ok)
                item->ModifySecondKey(AOldHash, AOldKey);
        }
    }
}

void TMainView::PromptSecondPassword(TInfo2Items* ACollection)
{
    if (!ACollection || FMustSetSecondPassShown || !WorkingFile_ || !WorkingFile_->MustUseSecondPass)
        return;
    // Where a second password can go: the database, else the outermost folder above the list that has none.
    TPassFile* db = WorkingFile_.get();
    const bool databaseTarget = db->Hash.isEmpty() && db->CanModify && db->CanSecondPass;
    TInfo2Item* folder = nullptr;
    if (!databaseTarget) {
        for (TInfo2Item* f = ACollection->Owner(); f; f = f->ParentItem())
            if (f->IsGroup() && f->Hash().isEmpty() && f->CanModify() && f->CanSecondPass())
                folder = f;
        if (!folder)
            return;
    }
    TTaskDialog dialog;
    dialog.Caption = QApplication::applicationDisplayName();
    dialog.Title = EntryText("IDS_84");
    dialog.Text = EntryText("IDS_85");
    dialog.Buttons = {{EntryText("IDS_86"), mrYes}, {EntryText("IDS_87"), mrRetry}};
    dialog.Execute(this);
    // "Remind me later" asks no more; a question closed otherwise comes again.
    switch (dialog.ModalResult) {
    case mrRetry:
        FMustSetSecondPassShown = true;
        break;
    case mrYes:
        if (!folder) {
            acFilePropertiesExecute(nullptr);
            break;
        }
        if (const QModelIndex node = Display->FindFolderNode(&folder->SubItems());
            node.isValid() && node != Display->SelectedFolderNode()) {
            Display->vtFolders->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
            Display->ShowFolderNode(node);
        }
        UpdateActions();
        if (QAction* a = Action(QStringLiteral("acGroupProps")); a && a->isEnabled())
            a->trigger();
        break;
    default:
        FMustSetSecondPassShown = false;
        break;
    }
}

// ---- synchronisation and the database tools ----

void TMainView::acSynchronizeExecute()
{
    if (!WorkingFile_)
        return;
    dmStorage->CheckPolicy(WorkingFile_.get(), arRightY);
    LocalPolicy().CheckFeature(pfSynchronize);
    const TViewToolHooks sync = ResolvedViewToolHooks();
    IEntryEditingView* partner = sync.SelectSyncPartner(this);
    if (!partner || !sync.ExecuteSyncFiles(this, partner))
        return;
    for (IEntryEditingView* side : {static_cast<IEntryEditingView*>(this), partner}) {
        if (auto* view = dynamic_cast<TMainView*>(side); view && view->WorkingFile())
            view->BuildTree();
        if (side->WorkingFile())
            side->SetModified(true);
    }
}

void TMainView::acAnalyzePasswordsExecute()
{
    if (WorkingFile_)
        DatabaseTools().ExecuteSecurityCheck(this, ActiveInfoItems());
}

namespace {
// After a tool changed entries: a search runs again, a folder is shown again.
void AfterEntriesChanged(TMainView* view)
{
    view->SetModified(true);
    TMainViewDisplay* display = view->Display;
    if (display->CurrentListMode == vmSearch) {
        if (QAction* search = view->Action(QStringLiteral("acStartSearch")))
            search->trigger();
        else
            display->PopulateSearchResults();
    } else {
        display->ShowFolderNode(display->SelectedFolderNode());
    }
    display->RefreshDetailsAndFavorites();
}
} // namespace

void TMainView::acCheckOldPasswordsExecute()
{
    if (WorkingFile_ && EntryDialogs().ShowCleanUpPasswords(this, false) && WorkingFile_)
        AfterEntriesChanged(this);
}

void TMainView::acSearchDuplicatesExecute()
{
    if (WorkingFile_ && DatabaseTools().ExecuteSearchDuplicates(this) && WorkingFile_)
        AfterEntriesChanged(this);
}

void TMainView::acSearchAndReplaceExecute()
{
    if (!WorkingFile_ || !DatabaseTools().ExecuteSearchAndReplace(this) || !WorkingFile_)
        return;
    SetModified(true);
    BuildTree();
}

void TMainView::acSharedEntriesExecute()
{
    if (WorkingFile_ && IsServerDatabase())
        DatabaseTools().ExecuteShares(this);
}

void TMainView::acGlobalFieldsExecute()
{
    if (WorkingFile_ && EntryEditors().ExecuteGlobalFields(WorkingFile_.get()) && WorkingFile_)
        SetModified(true);
}

// ---- import and export ----

void TMainView::acImportListExecute()
{
    if (!WorkingFile_ || !Display->SelectedFolderNode().isValid())
        return;
    TModalDialogGuard modal;
    // The import goes into the selected folder, which must take new entries.
    TInfo2Items* target = ActiveInfoItems();
    CanCreateNewEntry(target, false);
    if (!ResolvedViewToolHooks().ExecuteImportWizard(this, target) || !WorkingFile_)
        return;
    // A server database shows the imported entries by reading them back from the server.
    if (IsServerDatabase()) {
        if (QAction* refresh = Action(QStringLiteral("acRefresh")))
            refresh->trigger();
        return;
    }
    BuildTree();
    SetModified(true);
    if (const QModelIndex node = Display->FindFolderNode(target); node.isValid()) {
        Display->vtFolders->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
        Display->ShowFolderNode(node);
    }
}

void TMainView::acExportListExecute()
{
    TInfo2Items* folder = WorkingFile_ ? ActiveInfoItems() : nullptr;
    if (!folder)
        return;
    dmStorage->CheckPolicy(WorkingFile_.get(), arRightE);
    LocalPolicy().CheckFeature(pfExport);
    TModalDialogGuard modal;
    // The user's proof: the server's consent with a reason, else the master password.
    if (IsServerDatabase()) {
        IManager* manager = EditingManager();
        QString reason;
        if (!manager || manager->AskExportReason(CurFile.DisplayFileName, reason) != mrYes ||
            !manager->StartExport(CurFile, reason))
            return;
    } else if (!ResolvedViewToolHooks().AskMasterPassword(this, 1)) {
        return;
    }
    // The wizard opens only on a grant for this view, used once.
    if (WorkingFile_) {
        TExchangeGrantScope grant(this, TExchangeGrant::Export);
        ResolvedViewToolHooks().ExecuteExportWizard(this, folder);
    }
}

// ---- printing ----

bool TMainView::PrintAllowed()
{
    if (!WorkingFile_)
        return false;
    dmStorage->CheckPolicy(WorkingFile_.get(), arRightP);
    LocalPolicy().CheckFeature(pfPrint);
    if (IsServerDatabase()) {
        IManager* manager = EditingManager();
        QString reason;
        return manager && manager->AskPrintReason(CurFile.DisplayFileName, reason) == mrYes &&
               manager->StartPrinting(CurFile, reason);
    }
    return ResolvedViewToolHooks().AskMasterPassword(this, 0) && WorkingFile_;
}

void TMainView::acPrintListExecute()
{
    if (TopBarActive || !WorkingFile_ || !PrintAllowed())
        return;
    TInfo2Items* items = Display->CurrentListMode == vmNormal ? ActiveInfoItems() : &WorkingFile_->Passwords();
    TExchangeGrantScope grant(this, TExchangeGrant::Print);
    if (items)
        ResolvedViewToolHooks().ExecutePrintEntries(items);
}

void TMainView::acPrintFolderExecute()
{
    const QModelIndex node = Display->SelectedFolderNode();
    const TNodeFolder* data = Display->FolderModel()->NodeData(node);
    if (!WorkingFile_ || !node.isValid() || !data || !PrintAllowed())
        return;
    TExchangeGrantScope grant(this, TExchangeGrant::Print);
    if (data->Mode == vmFavorites)
        ResolvedViewToolHooks().ExecutePrintFavorites(this);
    else if (data->Entries)
        ResolvedViewToolHooks().ExecutePrintEntries(data->Entries);
}

void TMainView::acPrintPasswordExecute()
{
    // Which pane asked is decided before the prompt takes the focus away.
    const bool treeFocused = Display->vtFolders->hasFocus();
    const bool listFocused = Display->vtEntries->hasFocus();
    if (!WorkingFile_ || !PrintAllowed())
        return;
    TPassFile* db = WorkingFile_.get();
    if (treeFocused && ActiveInfoItems()) {
        // The folder's own entry, not what it holds.
        TExchangeGrantScope grant(this, TExchangeGrant::Print);
        if (TInfo2Item* folder = ActiveInfoItems()->Owner())
            ResolvedViewToolHooks().ExecutePrintSelectedEntries({folder});
        return;
    }
    if (!listFocused)
        return;
    std::vector<TInfo2Item*> readable;
    for (TInfo2Item* item : Display->SelectedItemsInListOrder()) {
        try {
            if (dmStorage->CheckItemPolicy(db, item, arRead, false, true))
                readable.push_back(item);
        } catch (const EAbort&) {
        }
        if (!WorkingFile_)
            return;
    }
    if (!readable.empty()) {
        TExchangeGrantScope grant(this, TExchangeGrant::Print);
        ResolvedViewToolHooks().ExecutePrintSelectedEntries(readable);
    }
}

// ---- top bar ----

void TMainView::acTopBarExecute()
{
    // Linux keeps no list of auto-hide bars per screen edge, so no other bar can be in the way;
    // the option still gets its value back whatever the switch does with it.
    const bool autoHide = Options().TopBarAutoHide;
    struct TRestore {
        bool Value;
        ~TRestore() { Options().TopBarAutoHide = Value; }
    } restore{autoHide};
    ResolvedViewToolHooks().TopBarMode();
}
