// The controller's requests: every change of an entry, folder, category, generator template,
// icon, right or seal of a server database goes to the server here, one request at a time, and
// its reply decides. Offline, the changes of entries and folders go into the view's journal.
#include "model/flAccessRights.h"
#include "model/flCSDataPacket.h"
#include "model/flIconItems.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "server/flManager.h"
#include "server/flManagerInternal.h"
#include "server/flServerForms.h"
#include "server/flServerCodes.h"
#include "services/flTaskDialog.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

using namespace fl::server;

namespace {

// The database's name on the server: the file-name part of its local file.
QString DatabaseName(const TCurFile& file) { return QFileInfo(file.LocalFileName).fileName(); }

} // namespace

// Finds the open view of a server database by its file name, or null. The OnFindServerFrame hook,
// when set, decides alone: the main window is not asked even if the hook finds nothing.
IDatabaseView* TfrmManager::FindServerFrame(const QString& databaseName) const
{
    if (databaseName.isEmpty()) return nullptr;
    if (OnFindServerFrame) return OnFindServerFrame(databaseName);
    TfrmMain* main = MainWindow();
    return main ? main->FindServerFrame(databaseName) : nullptr;
}

IDatabaseView* TfrmManager::ViewOf(const TCurFile& file) const
{
    // A match by name wins over the active view, so a change goes to the journal of its own
    // database even while another tab is in front. Only without a match does the active view stand
    // in.
    if (IDatabaseView* view = FindServerFrame(DatabaseName(file))) return view;
    return ActiveView();
}

IOfflineJournal* TfrmManager::JournalOf(const TCurFile& file) const
{
    IDatabaseView* view = ViewOf(file);
    // Null is a normal answer, with no view or a view without a journal; callers test it before
    // recording.
    return view ? view->OfflineJournal() : nullptr;
}

// Common path for requests whose failure the caller reports: checks the connection, sends, and
// turns any exception into false. The silent flag goes only to CheckConnection. A refusal by the
// server comes back as the plain result of SendChange, without the clean-up below.
bool TfrmManager::ControllerRequest(TChangeRequest request, bool silent)
{
    try {
        CheckConnection(silent);
        return FClient->SendChange(request);
    } catch (...) {
        // The silent abort included: the caller shows LastServerResponse.
        FClient->SetLockedObject({});
        // Both resets keep a request that broke off from leaving the lock or the good result of an
        // earlier one behind.
        FClient->SetServerResult(false);
        return false;
    }
}

// ---- Entries and folders ----

bool TfrmManager::CreateItem(const TCurFile& file, TInfo2Item* parent, TInfo2Item* item)
{
    if (!item) return false;
    if (file.Offline) {
        // The journal gets only the fingerprint, not the contents of the entry.
        if (IOfflineJournal* journal = JournalOf(file)) journal->RecordInsert(item->FingerPrint());
        return true;
    }
    // The flag must hold for this one request only; the guard lowers it on return, or the next
    // request would inherit it.
    FChangeReadAgain = ChangeWasReadAgain(file, item->FingerPrint());
    auto pass = qScopeGuard([this] { FChangeReadAgain = false; });
    return ControllerRequest(TServerClient::CreateItemRequest(DatabaseName(file), parent, *item));
}

bool TfrmManager::CreateFolder(const TCurFile& file, TInfo2Item* parent, TInfo2Item* folder)
{
    if (!folder) return false;
    if (file.Offline) {
        if (IOfflineJournal* journal = JournalOf(file)) journal->RecordInsert(folder->FingerPrint());
        return true;
    }
    // Sent without the FChangeReadAgain mark that CreateItem, UpdateItem and UpdateFolder set
    // around their requests.
    return ControllerRequest(TServerClient::CreateFolderRequest(DatabaseName(file), parent, *folder));
}

bool TfrmManager::UpdateItem(const TCurFile& file, TInfo2Item* item)
{
    if (!item) return false;
    // Offline the method returns before SetCDate, so the change date is not touched here.
    if (file.Offline) {
        if (IOfflineJournal* journal = JournalOf(file)) journal->RecordUpdate(item->FingerPrint());
        return true;
    }
    // Raises the dates of the folders above as well, before the copy is made.
    item->SetCDate(fl::Now());
    FChangeReadAgain = ChangeWasReadAgain(file, item->FingerPrint());
    auto pass = qScopeGuard([this] { FChangeReadAgain = false; });
    return ControllerRequest(TServerClient::UpdateItemRequest(DatabaseName(file), *item));
}

bool TfrmManager::UpdateFolder(const TCurFile& file, TInfo2Item* folder)
{
    if (!folder) return false;
    if (file.Offline) {
        if (IOfflineJournal* journal = JournalOf(file)) journal->RecordUpdate(folder->FingerPrint());
        return true;
    }
    // Set before the request is built from the folder, as in UpdateItem; afterwards the server
    // would be sent the old date.
    folder->SetCDate(fl::Now());
    FChangeReadAgain = ChangeWasReadAgain(file, folder->FingerPrint());
    auto pass = qScopeGuard([this] { FChangeReadAgain = false; });
    return ControllerRequest(TServerClient::UpdateFolderRequest(DatabaseName(file), *folder));
}

bool TfrmManager::RenameFolder(const TCurFile& file, TInfo2Item* folder, const QString& name)
{
    if (!folder) return false;
    if (file.Offline) {
        if (IOfflineJournal* journal = JournalOf(file)) journal->RecordUpdate(folder->FingerPrint());
        return true;
    }
    // The new name travels beside the folder and is not written into it here. Offline it is not
    // used at all: the journal notes only which folder changed.
    return ControllerRequest(TServerClient::RenameFolderRequest(DatabaseName(file), *folder, name));
}

bool TfrmManager::MoveItem(const TCurFile& file, TInfo2Item* item, TInfo2Item* parent)
{
    if (!item) return false;
    // Offline the move stays in the local copy; it is not posted later.
    if (file.Offline) return true;
    const bool ok = ControllerRequest(TServerClient::MoveItemRequest(DatabaseName(file), *item, parent));
    // Every online move holds the calling thread for at least 10 ms, whether it succeeded or not;
    // moving 100 entries one by one adds a second or more.
    QThread::msleep(10);
    return ok;
}

bool TfrmManager::LockItem(const TCurFile& file, TInfo2Item* item)
{
    if (!item) return false;
    // Offline there is no server to hold a lock, so editing may go on at once.
    if (file.Offline) return true;
    // The one request among those for entries that shows its own failure; the text is the client's
    // last server response, so nothing may be sent before the message is built.
    if (ControllerRequest(TServerClient::LockItemRequest(DatabaseName(file), *item))) return true;
    MessageDlg(QApplication::activeWindow(), ProgramTitle(),
               Text("IDS_1a") + QStringLiteral("\r\n") + FClient->LastServerResponseText(), TDialogIcon::Warning);
    return false;
}

bool TfrmManager::UnlockItem(const TCurFile& file, TInfo2Item* item)
{
    if (!item) return false;
    if (file.Offline) return true;
    return ControllerRequest(TServerClient::UnlockItemRequest(DatabaseName(file), *item));
}

bool TfrmManager::MoveToTrash(const TCurFile& file, const QStringList& fingerPrints, const QString& reason)
{
    // Differs from DeleteItems only in the code, and only online; DeleteItemsRequest does not look
    // at the code offline.
    return DeleteItemsRequest(file, fingerPrints, reason, csMoveToTrash);
}

bool TfrmManager::DeleteItems(const TCurFile& file, const QStringList& fingerPrints, const QString& reason)
{
    return DeleteItemsRequest(file, fingerPrints, reason, csDeleteItems);
}

bool TfrmManager::DeleteItemsRequest(const TCurFile& file, const QStringList& fingerPrints, const QString& reason,
                                     uint32_t code)
{
    // The reason is dropped here as well: the journal's record of a deletion is the fingerprint
    // alone.
    if (file.Offline) {
        // Recorded and shown as deletions, a move to the recycle bin too.
        IDatabaseView* view = ViewOf(file);
        IOfflineJournal* journal = view ? view->OfflineJournal() : nullptr;
        for (const QString& fingerprint : fingerPrints) {
            // Recorded before the entry is looked up, so a fingerprint that the local database
            // does not know still enters the journal.
            if (journal) journal->RecordDelete(fingerprint);
            TPassFile* db = view ? view->Database() : nullptr;
            // A found item implies a database and therefore a view, which is why view needs no
            // test of its own before DeleteInfoItem.
            if (TInfo2Item* item = db ? db->FindItem(fingerprint) : nullptr) view->DeleteInfoItem(item);
        }
        return true;
    }
    return ControllerRequest(TServerClient::ItemListRequest(DatabaseName(file), code, fingerPrints, reason));
}

bool TfrmManager::RestoreFromTrash(const TCurFile& file, const QStringList& fingerprints)
{
    // Restoring needs the server.
    if (file.Offline) return false;
    return ControllerRequest(
        TServerClient::ItemListRequest(DatabaseName(file), csRestoreFromTrash, fingerprints, QString()));
}

bool TfrmManager::AccessItem(const TCurFile& file, TInfo2Item* item)
{
    if (!item) return false;
    if (file.Offline) return true;
    // Asks for the silent connection check, as this request only reports that an entry was
    // accessed; a failure shows no message here.
    return ControllerRequest(TServerClient::AccessItemRequest(DatabaseName(file), *item), true);
}

// ---- Categories, generator templates, icons and database properties ----

bool TfrmManager::AddCategory(const TCurFile& file, const QString& name)
{
    // Offline, changes of categories, templates, icons and properties answer true without a
    // journal record: only entries and folders are journalled. True then means that the caller may
    // go on, not that the server knows of the change.
    if (file.Offline) return true;
    return ControllerRequest(TServerClient::CategoryRequest(DatabaseName(file), csAddCategory, name));
}

bool TfrmManager::DeleteCategory(const TCurFile& file, const QString& name)
{
    if (file.Offline) return true;
    return ControllerRequest(TServerClient::CategoryRequest(DatabaseName(file), csDeleteCategory, name));
}

bool TfrmManager::ClearCategories(const TCurFile& file)
{
    if (file.Offline) return true;
    return ControllerRequest(TServerClient::CategoryRequest(DatabaseName(file), csClearCategories, QString()));
}

bool TfrmManager::AddGenTemplate(const TCurFile& file, TGenTemplate* tpl)
{
    // Tested before the offline case, so a missing template is a failure in both modes.
    if (!tpl) return false;
    if (file.Offline) return true;
    return ControllerRequest(TServerClient::AddGenTemplateRequest(DatabaseName(file), *tpl));
}

bool TfrmManager::DeleteGenTemplate(const TCurFile& file, TGenTemplate* tpl)
{
    if (!tpl) return false;
    if (file.Offline) return true;
    return ControllerRequest(TServerClient::DeleteGenTemplateRequest(DatabaseName(file), *tpl));
}

// Counterpart of ControllerRequest for requests that report their own errors. An exception with a
// text is shown in a warning, while EAbort ends quietly. When SendChange simply returns false
// there is no message either, so the caller still has to look at the result.
bool TfrmManager::ShownRequest(TChangeRequest request)
{
    try {
        CheckConnection(false);
        return FClient->SendChange(request);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        MessageDlg(QApplication::activeWindow(), ProgramTitle(), QString::fromUtf8(e.what()), TDialogIcon::Warning, tcbOk);
    }
    // Reached only after an exception, since the normal path has returned above; it leaves the
    // client in the same state as a failure in ControllerRequest.
    FClient->SetLockedObject({});
    FClient->SetServerResult(false);
    return false;
}

bool TfrmManager::AddImage(const TCurFile& file, TIconItem* icon)
{
    if (!icon) return false;
    if (file.Offline) return true;
    // The checksum is renewed before the request is built from the icon, so the two match even if
    // the picture was changed since the last time.
    icon->UpdateCRC();
    return ShownRequest(TServerClient::AddImageRequest(DatabaseName(file), *icon));
}

bool TfrmManager::DeleteImage(const TCurFile& file, TIconItem* icon)
{
    if (!icon) return false;
    if (file.Offline) return true;
    icon->UpdateCRC();
    // Goes through ControllerRequest, so an exception shows no message here, unlike in AddImage
    // and UpdateIconItem.
    return ControllerRequest(TServerClient::DeleteImageRequest(DatabaseName(file), *icon));
}

bool TfrmManager::UpdateIconItem(const TCurFile& file, TIconItem* icon)
{
    if (!icon) return false;
    if (file.Offline) return true;
    icon->UpdateCRC();
    return ShownRequest(TServerClient::UpdateIconItemRequest(DatabaseName(file), *icon));
}

bool TfrmManager::DeleteIconItem(const TCurFile& file, const QString& imageName)
{
    if (file.Offline) return true;
    // An icon item is named to the server by its image name alone, so no icon object or checksum
    // is needed.
    return ShownRequest(TServerClient::DeleteIconItemRequest(DatabaseName(file), imageName));
}

bool TfrmManager::UpdateDatabase(const TCurFile& file, TPassFile* database)
{
    if (!database) return false;
    if (file.Offline) return true;
    return ControllerRequest(TServerClient::UpdateDatabaseRequest(DatabaseName(file), *database));
}

// ---- Rights and seals ----

namespace {

// The active view when it holds an online database: rights requests name it by fingerprint.
IDatabaseView* OnlineActiveView()
{
    IDatabaseView* view = ActiveView();
    // All three must hold: a view, a loaded database and a file that is not offline. The rights
    // methods need no offline test of their own because of this.
    if (!view || !view->Database() || view->CurrentFile().Offline) return nullptr;
    return view;
}

} // namespace

bool TfrmManager::AddPermission(TInfo2Item* item, const TFRDAccessRights& rights)
{
    (void)item; // the entry does not travel: the record names its items
    IDatabaseView* view = OnlineActiveView();
    // Offline and without a view the answer is false, not true as for categories: rights cannot be
    // changed in the local copy alone.
    if (!view) return false;
    return ShownRequest(TServerClient::AddPermissionRequest(view->Database()->FingerPrint, rights));
}

bool TfrmManager::DeletePermission(const TFRDAccessRights& permission)
{
    IDatabaseView* view = OnlineActiveView();
    if (!view) return false;
    // The database is named by its fingerprint, not by the file name that the requests for entries
    // use.
    return ControllerRequest(TServerClient::DeletePermissionRequest(view->Database()->FingerPrint, permission));
}

bool TfrmManager::RevokePermission(const std::vector<TInfo2Item*>& items)
{
    IDatabaseView* view = OnlineActiveView();
    if (!view) return false;
    QStringList fingerprints;
    // Null entries are passed over, so the list sent can be shorter than the one given, down to
    // empty.
    for (const TInfo2Item* item : items)
        if (item) fingerprints << item->FingerPrint();
    return ControllerRequest(TServerClient::RevokePermissionRequest(view->Database()->FingerPrint, fingerprints));
}

// Serves both seal requests, told apart by the pointer: with a reason it asks for approval, with
// null it breaks the seal. After a success the local seal gets status 2 or 4 to match, so the view
// need not wait for the database to be read again.
bool TfrmManager::SealRequest(const TCurFile& file, TInfo2Item* item, const QString* reason)
{
    if (!item || file.Offline) return false;
    IDatabaseView* view = ActiveView();
    TPassFile* db = view ? view->Database() : nullptr;
    // Held across the request only for comparison: it is written to afterwards only if
    // GetActiveSeal still returns the same pointer.
    TFRDAccessRights* seal = db ? db->GetActiveSeal(item) : nullptr;
    // Seal and entry travel as one text: seal ID "S1" and fingerprint "F9" give "S1=F9". Without
    // an active seal the text is empty and the request is still sent.
    const QString sealed = seal ? seal->ID + QLatin1Char('=') + item->FingerPrint() : QString();
    // On failure the seal keeps its old status; the check of the connection is silent and the
    // message is left to the caller.
    if (!ControllerRequest(TServerClient::SealRequest(DatabaseName(file), sealed, reason), true)) return false;
    // The seal may have gone with a push meanwhile: look it up again.
    if (seal && db && db->GetActiveSeal(item) == seal) seal->SealStatus = reason ? 2 : 4;
    return true;
}

bool TfrmManager::RequestApproval(const TCurFile& file, TInfo2Item* item, const QString& reason)
{
    // Passes the address, so even an empty reason counts as a request for approval and not as
    // breaking the seal.
    return SealRequest(file, item, &reason);
}

bool TfrmManager::BreakSeal(const TCurFile& file, TInfo2Item* item) { return SealRequest(file, item, nullptr); }
