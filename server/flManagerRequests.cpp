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
#include <QBuffer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

using namespace fl::server;

namespace {

// The database's name on the server: the file-name part of its local file.
QString DatabaseName(const TCurFile& file) { return QFileInfo(file.LocalFileName).fileName(); }

// A database container holding one copy of the item, unencrypted (the frame is encrypted).
// propsOnly: the folder's own properties without its content.
QByteArray OneEntryStream(const TInfo2Item& item, bool propsOnly)
{
    TPassFile db;
    TInfo2Item* copy = db.Passwords().Add();
    if (propsOnly) item.CopyPropsTo(*copy);
    else copy->Assign(item);
    db.RebuildIndex();
    return db.SaveToBytes(false, TKey256{});
}

void Wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) bytes.fill('\0');
    bytes.clear();
}

// The fingerprints, each followed by CR LF.
QString FingerprintLines(const QStringList& fingerprints)
{
    QString list;
    for (const QString& f : fingerprints) list += f + QStringLiteral("\r\n");
    return list;
}

QByteArray IconStream(const TIconItem& icon)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    icon.SaveToStream(buffer);
    return buffer.data();
}

} // namespace

IDatabaseView* TfrmManager::FindServerFrame(const QString& databaseName) const
{
    if (databaseName.isEmpty()) return nullptr;
    if (OnFindServerFrame) return OnFindServerFrame(databaseName);
    TfrmMain* main = MainWindow();
    return main ? main->FindServerFrame(databaseName) : nullptr;
}

IDatabaseView* TfrmManager::ViewOf(const TCurFile& file) const
{
    if (IDatabaseView* view = FindServerFrame(DatabaseName(file))) return view;
    return ActiveView();
}

IOfflineJournal* TfrmManager::JournalOf(const TCurFile& file) const
{
    IDatabaseView* view = ViewOf(file);
    return view ? view->OfflineJournal() : nullptr;
}

bool TfrmManager::ControllerRequest(TCSDataPacket& packet, const QString& lockedObject, bool silent, bool wait)
{
    try {
        CheckConnection(silent);
        FClient->SetLockedObject(lockedObject);
        return FClient->ServerRequest(packet, wait);
    } catch (...) {
        // The silent abort included: the caller shows LastServerResponse.
        packet.Finalize();
        FClient->SetLockedObject({});
        FClient->SetServerResult(false);
        return false;
    }
}

// ---- Entries and folders ----

bool TfrmManager::CreateItem(const TCurFile& file, TInfo2Item* parent, TInfo2Item* item)
{
    if (!item) return false;
    if (file.Offline) {
        if (IOfflineJournal* journal = JournalOf(file)) journal->RecordInsert(item->FingerPrint());
        return true;
    }
    TCSDataPacket p;
    p.dwRequestType = csCreateItem;
    p.SetPacketText(DatabaseName(file));
    QByteArray stream = OneEntryStream(*item, false);
    p.SetPacketData(stream);
    Wipe(stream);
    if (parent) p.SetPacketData2String(parent->FingerPrint());
    return ControllerRequest(p, QString());
}

bool TfrmManager::CreateFolder(const TCurFile& file, TInfo2Item* parent, TInfo2Item* folder)
{
    if (!folder) return false;
    if (file.Offline) {
        if (IOfflineJournal* journal = JournalOf(file)) journal->RecordInsert(folder->FingerPrint());
        return true;
    }
    TCSDataPacket p;
    p.dwRequestType = csCreateFolder;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketData(OneEntryStream(*folder, false));
    if (parent) p.SetPacketData2String(parent->FingerPrint());
    return ControllerRequest(p, QString());
}

bool TfrmManager::UpdateItem(const TCurFile& file, TInfo2Item* item)
{
    if (!item) return false;
    if (file.Offline) {
        if (IOfflineJournal* journal = JournalOf(file)) journal->RecordUpdate(item->FingerPrint());
        return true;
    }
    // Raises the dates of the folders above as well, before the copy is made.
    item->SetCDate(fl::Now());
    TCSDataPacket p;
    p.dwRequestType = csUpdateItem;
    p.SetPacketText(DatabaseName(file));
    QByteArray stream = OneEntryStream(*item, false);
    p.SetPacketData(stream);
    Wipe(stream);
    p.SetPacketData2String(item->FingerPrint());
    return ControllerRequest(p, item->FingerPrint());
}

bool TfrmManager::UpdateFolder(const TCurFile& file, TInfo2Item* folder)
{
    if (!folder) return false;
    if (file.Offline) {
        if (IOfflineJournal* journal = JournalOf(file)) journal->RecordUpdate(folder->FingerPrint());
        return true;
    }
    folder->SetCDate(fl::Now());
    TCSDataPacket p;
    p.dwRequestType = csUpdateFolder;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketData(OneEntryStream(*folder, true));
    p.SetPacketData2String(folder->FingerPrint());
    return ControllerRequest(p, folder->FingerPrint());
}

bool TfrmManager::RenameFolder(const TCurFile& file, TInfo2Item* folder, const QString& name)
{
    if (!folder) return false;
    if (file.Offline) {
        if (IOfflineJournal* journal = JournalOf(file)) journal->RecordUpdate(folder->FingerPrint());
        return true;
    }
    TCSDataPacket p;
    p.dwRequestType = csRenameFolder;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketDataString(name);
    p.SetPacketData2String(folder->FingerPrint());
    return ControllerRequest(p, folder->FingerPrint());
}

bool TfrmManager::MoveItem(const TCurFile& file, TInfo2Item* item, TInfo2Item* parent)
{
    if (!item) return false;
    // Offline the move stays in the local copy; it is not posted later.
    if (file.Offline) return true;
    TCSDataPacket p;
    p.dwRequestType = csMoveItem;
    p.SetPacketText(DatabaseName(file));
    if (parent) p.SetPacketDataString(parent->FingerPrint());
    p.SetPacketData2String(item->FingerPrint());
    const bool ok = ControllerRequest(p, item->FingerPrint());
    QThread::msleep(10);
    return ok;
}

bool TfrmManager::LockItem(const TCurFile& file, TInfo2Item* item)
{
    if (!item) return false;
    if (file.Offline) return true;
    TCSDataPacket p;
    p.dwRequestType = csLockItem;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketData2String(item->FingerPrint());
    if (ControllerRequest(p, item->FingerPrint())) return true;
    MessageDlg(QApplication::activeWindow(), ProgramTitle(),
               Text("IDS_1a") + QStringLiteral("\r\n") + FClient->LastServerResponseText(), TDialogIcon::Warning);
    return false;
}

bool TfrmManager::UnlockItem(const TCurFile& file, TInfo2Item* item)
{
    if (!item) return false;
    if (file.Offline) return true;
    TCSDataPacket p;
    p.dwRequestType = csUnlockItem;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketData2String(item->FingerPrint());
    return ControllerRequest(p, QString());
}

namespace {

bool SendItemList(TfrmManager& m, const TCurFile& file, uint32_t code, const QStringList& fingerprints,
                  const QString& reason, QString& locked, TCSDataPacket& p)
{
    (void)m;
    p.dwRequestType = code;
    p.SetPacketText(DatabaseName(file));
    if (!reason.isEmpty()) p.SetPacketDataString(reason);
    locked = FingerprintLines(fingerprints);
    // One element goes without its CR LF.
    p.SetPacketData2String(locked.trimmed());
    return true;
}

} // namespace

bool TfrmManager::MoveToTrash(const TCurFile& file, const QStringList& fingerPrints, const QString& reason)
{
    return DeleteItemsRequest(file, fingerPrints, reason, csMoveToTrash);
}

bool TfrmManager::DeleteItems(const TCurFile& file, const QStringList& fingerPrints, const QString& reason)
{
    return DeleteItemsRequest(file, fingerPrints, reason, csDeleteItems);
}

bool TfrmManager::DeleteItemsRequest(const TCurFile& file, const QStringList& fingerPrints, const QString& reason,
                                     uint32_t code)
{
    if (file.Offline) {
        // Recorded and shown as deletions, a move to the recycle bin too.
        IDatabaseView* view = ViewOf(file);
        IOfflineJournal* journal = view ? view->OfflineJournal() : nullptr;
        for (const QString& fingerprint : fingerPrints) {
            if (journal) journal->RecordDelete(fingerprint);
            TPassFile* db = view ? view->Database() : nullptr;
            if (TInfo2Item* item = db ? db->FindItem(fingerprint) : nullptr) view->DeleteInfoItem(item);
        }
        return true;
    }
    TCSDataPacket p;
    QString locked;
    SendItemList(*this, file, code, fingerPrints, reason, locked, p);
    return ControllerRequest(p, locked);
}

bool TfrmManager::RestoreFromTrash(const TCurFile& file, const QStringList& fingerprints)
{
    // Restoring needs the server.
    if (file.Offline) return false;
    TCSDataPacket p;
    QString locked;
    SendItemList(*this, file, csRestoreFromTrash, fingerprints, QString(), locked, p);
    return ControllerRequest(p, locked);
}

bool TfrmManager::AccessItem(const TCurFile& file, TInfo2Item* item)
{
    if (!item) return false;
    if (file.Offline) return true;
    TCSDataPacket p;
    p.dwRequestType = csAccessItem;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketData2String(item->FingerPrint());
    // The reply comes with the connection timer, like a push.
    return ControllerRequest(p, QString(), true, false);
}

// ---- Categories, generator templates, icons and database properties ----

bool TfrmManager::AddCategory(const TCurFile& file, const QString& name)
{
    if (file.Offline) return true;
    TCSDataPacket p;
    p.dwRequestType = csAddCategory;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketDataString(name);
    return ControllerRequest(p, QString());
}

bool TfrmManager::DeleteCategory(const TCurFile& file, const QString& name)
{
    if (file.Offline) return true;
    TCSDataPacket p;
    p.dwRequestType = csDeleteCategory;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketDataString(name);
    return ControllerRequest(p, QString());
}

bool TfrmManager::ClearCategories(const TCurFile& file)
{
    if (file.Offline) return true;
    TCSDataPacket p;
    p.dwRequestType = csClearCategories;
    p.SetPacketText(DatabaseName(file));
    return ControllerRequest(p, QString());
}

bool TfrmManager::AddGenTemplate(const TCurFile& file, TGenTemplate* tpl)
{
    if (!tpl) return false;
    if (file.Offline) return true;
    QByteArray xml = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    tpl->SaveToXml(xml);
    TCSDataPacket p;
    p.dwRequestType = csAddGenTemplate;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketData(xml);
    p.SetPacketData2String(tpl->ID);
    return ControllerRequest(p, tpl->ID);
}

bool TfrmManager::DeleteGenTemplate(const TCurFile& file, TGenTemplate* tpl)
{
    if (!tpl) return false;
    if (file.Offline) return true;
    TCSDataPacket p;
    p.dwRequestType = csDeleteGenTemplate;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketData2String(tpl->ID);
    return ControllerRequest(p, tpl->ID);
}

bool TfrmManager::ShownIconRequest(TCSDataPacket& p, const QString& locked)
{
    try {
        CheckConnection(false);
        FClient->SetLockedObject(locked);
        return FClient->ServerRequest(p);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        MessageDlg(QApplication::activeWindow(), ProgramTitle(), QString::fromUtf8(e.what()), TDialogIcon::Warning, tcbOk);
    }
    p.Finalize();
    FClient->SetLockedObject({});
    FClient->SetServerResult(false);
    return false;
}

bool TfrmManager::AddImage(const TCurFile& file, TIconItem* icon)
{
    if (!icon) return false;
    if (file.Offline) return true;
    icon->UpdateCRC();
    const QString crc = QString::number(icon->CRC);
    TCSDataPacket p;
    p.dwRequestType = csAddImage;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketData(IconStream(*icon));
    p.SetPacketData2String(crc);
    return ShownIconRequest(p, crc);
}

bool TfrmManager::DeleteImage(const TCurFile& file, TIconItem* icon)
{
    if (!icon) return false;
    if (file.Offline) return true;
    icon->UpdateCRC();
    const QString crc = QString::number(icon->CRC);
    TCSDataPacket p;
    p.dwRequestType = csDeleteImage;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketData2String(crc);
    return ControllerRequest(p, crc);
}

bool TfrmManager::UpdateIconItem(const TCurFile& file, TIconItem* icon)
{
    if (!icon) return false;
    if (file.Offline) return true;
    icon->UpdateCRC();
    TCSDataPacket p;
    p.dwRequestType = csUpdateIconItem;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketData(IconStream(*icon));
    p.SetPacketData2String(icon->Name);
    return ShownIconRequest(p, QString());
}

bool TfrmManager::DeleteIconItem(const TCurFile& file, const QString& imageName)
{
    if (file.Offline) return true;
    TCSDataPacket p;
    p.dwRequestType = csDeleteIconItem;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketData2String(imageName);
    return ShownIconRequest(p, QString());
}

bool TfrmManager::UpdateDatabase(const TCurFile& file, TPassFile* database)
{
    if (!database) return false;
    if (file.Offline) return true;
    TPassFile props;
    database->CopyPropsTo(props);
    TCSDataPacket p;
    p.dwRequestType = csUpdateDatabase;
    p.SetPacketText(DatabaseName(file));
    p.SetPacketData(props.SaveToBytes(false, TKey256{}));
    p.SetPacketData2String(database->FingerPrint);
    return ControllerRequest(p, database->FingerPrint);
}

// ---- Rights and seals ----

namespace {

// The active view when it holds an online database: rights requests name it by fingerprint.
IDatabaseView* OnlineActiveView()
{
    IDatabaseView* view = ActiveView();
    if (!view || !view->Database() || view->CurrentFile().Offline) return nullptr;
    return view;
}

} // namespace

bool TfrmManager::AddPermission(TInfo2Item* item, const TFRDAccessRights& rights)
{
    (void)item; // the entry does not travel: the record names its items
    IDatabaseView* view = OnlineActiveView();
    if (!view) return false;
    TCSDataPacket p;
    try {
        CheckConnection(false);
        p.dwRequestType = csAddPermission;
        p.SetPacketText(view->Database()->FingerPrint);
        p.SetPacketDataString(rights.ID);
        p.SetPacketData2(rights.SaveToJSON());
        FClient->SetLockedObject({});
        return FClient->ServerRequest(p);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        MessageDlg(QApplication::activeWindow(), ProgramTitle(), QString::fromUtf8(e.what()), TDialogIcon::Warning, tcbOk);
    }
    p.Finalize();
    FClient->SetServerResult(false);
    return false;
}

bool TfrmManager::DeletePermission(const TFRDAccessRights& permission)
{
    IDatabaseView* view = OnlineActiveView();
    if (!view) return false;
    TCSDataPacket p;
    p.dwRequestType = csDeletePermission;
    p.SetPacketText(view->Database()->FingerPrint);
    p.SetPacketDataString(permission.ID);
    return ControllerRequest(p, QString());
}

bool TfrmManager::RevokePermission(const std::vector<TInfo2Item*>& items)
{
    IDatabaseView* view = OnlineActiveView();
    if (!view) return false;
    QStringList fingerprints;
    for (const TInfo2Item* item : items)
        if (item) fingerprints << item->FingerPrint();
    TCSDataPacket p;
    p.dwRequestType = csRevokePermission;
    p.SetPacketText(view->Database()->FingerPrint);
    // Here every fingerprint keeps its CR LF, the last one too.
    p.SetPacketDataString(FingerprintLines(fingerprints));
    return ControllerRequest(p, QString());
}

bool TfrmManager::SealRequest(const TCurFile& file, TInfo2Item* item, const QString* reason)
{
    if (!item || file.Offline) return false;
    IDatabaseView* view = ActiveView();
    TPassFile* db = view ? view->Database() : nullptr;
    TFRDAccessRights* seal = db ? db->GetActiveSeal(item) : nullptr;
    TCSDataPacket p;
    p.dwRequestType = reason ? csRequestApproval : csBreakSeal;
    p.SetPacketText(DatabaseName(file));
    if (seal) p.SetPacketDataString(seal->ID + QLatin1Char('=') + item->FingerPrint());
    if (reason) p.SetPacketData2String(*reason);
    if (!ControllerRequest(p, QString(), true)) return false;
    // The seal may have gone with a push meanwhile: look it up again.
    if (seal && db && db->GetActiveSeal(item) == seal) seal->SealStatus = reason ? 2 : 4;
    return true;
}

bool TfrmManager::RequestApproval(const TCurFile& file, TInfo2Item* item, const QString& reason)
{
    return SealRequest(file, item, &reason);
}

bool TfrmManager::BreakSeal(const TCurFile& file, TInfo2Item* item) { return SealRequest(file, item, nullptr); }
