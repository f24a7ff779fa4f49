// Changes of other users that the server pushes (or echoes for the client's own request) and the
// codes only the server sends. A push is peer input: it changes a view only when the view holds
// the named database of this very server, loaded and unlocked, and when what it carries loads
// and names the object it claims; anything else is dropped without a change.
#include "model/flCSDataPacket.h"
#include "model/flIconItems.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "model/flProtectedValues.h"
#include "model/flXmlParser.h"
#include "platform/flExceptions.h"
#include "platform/flFormat.h"
#include "platform/flProductName.h"
#include "platform/flTlsClient.h"
#include "server/flManager.h"
#include "server/flServerCodes.h"
#include "services/flTaskDialog.h"
#include "shell/flDialogCloser.h"
#include "shell/flMainFrame.h"

#include <QApplication>
#include <QBuffer>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QTimer>

using namespace fl::server;

namespace {

bool SameId(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The first item of the data buffer read as a one-entry database; null when it does not load.
std::unique_ptr<TPassFile> ReceivedDatabase(const TCSDataPacket& packet)
{
    QByteArray bytes = packet.GetPacketData();
    if (bytes.isEmpty()) return nullptr;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadWrite);
    auto wipe = qScopeGuard([&] {
        WipeStream(stream);
        bytes.fill('\0');
    });
    try {
        std::unique_ptr<TPassFile> db = LoadPassFileWithPassword(stream, QString(), nullptr);
        if (!db || db->Passwords().Count() < 1) return nullptr;
        return db;
    } catch (...) {
        return nullptr;
    }
}

void IndexTree(TPassFile* db, TInfo2Item* item, bool add)
{
    if (add) db->AddToIndex(item);
    else db->DeleteFromIndex(item);
    if (!item->IsGroup()) return;
    for (const auto& sub : item->SubItems()) IndexTree(db, sub.get(), add);
}

bool Usable(const TInfo2Item* item) { return item->CanUse() || item->CanRead(true); }

// Drops from a received folder's content every item whose fingerprint the database holds or
// that came earlier in the received tree: each fingerprint is in the index once, so a lookup
// never finds (and a later change never edits or frees) the other item of the same fingerprint.
void DropKnown(const TPassFile* db, TInfo2Items& list, QSet<QString>& seen)
{
    list.DeleteIf([&](const TInfo2Item* item) {
        const QString key = FingerPrintKey(item->FingerPrint());
        if (seen.contains(key) || db->FindItem(item->FingerPrint())) return true;
        seen.insert(key);
        return false;
    });
    for (const auto& item : list)
        if (item->IsGroup()) DropKnown(db, item->SubItems(), seen);
}

// A received item as it may join the database: its folder content without known fingerprints.
std::unique_ptr<TInfo2Item> Unknown(const TPassFile* db, const TInfo2Item& received)
{
    auto copy = std::make_unique<TInfo2Item>(nullptr);
    copy->Assign(received);
    if (copy->IsGroup()) {
        QSet<QString> seen{FingerPrintKey(copy->FingerPrint())};
        DropKnown(db, copy->SubItems(), seen);
    }
    return copy;
}

// Takes an entry or folder out of the top bar and the view, then frees it.
void RemoveItem(IDatabaseView* view, TInfo2Item* item)
{
    if (ITopBar* bar = TopBarWindow()) {
        if (item->IsGroup()) bar->DeleteFolderNode(&item->SubItems());
        else bar->DeleteEntry(item);
    }
    // The branch first: removing it lists the parent folder again, this folder's row with it.
    if (item->IsGroup()) view->DeleteNodeFolder(&item->SubItems());
    view->DeleteNodeEntry(item);
    view->DeleteInfoItem(item);
}

// Takes it out of the top bar and the view and puts it into the recycle bin.
void TrashItem(IDatabaseView* view, TPassFile* db, TInfo2Item* item)
{
    if (ITopBar* bar = TopBarWindow()) {
        if (item->IsGroup()) bar->DeleteFolderNode(&item->SubItems());
        else bar->DeleteEntry(item);
    }
    if (item->IsGroup()) view->DeleteNodeFolder(&item->SubItems());
    view->DeleteNodeEntry(item);
    IndexTree(db, item, false);
    item->SetCollection(&db->TrashCan());
}

// The folder content an object names: the folder's, the top level for an empty name; null when
// it names no folder.
TInfo2Items* TargetOf(TPassFile* db, const QString& fingerprint)
{
    if (fingerprint.isEmpty()) return &db->Passwords();
    TInfo2Item* folder = db->FindItemIn(db->Passwords(), fingerprint);
    return folder && folder->IsGroup() ? &folder->SubItems() : nullptr;
}

// Adds copies of the received items; a folder whose name the target holds (without regard to
// case) is merged into it, its items taken from the last to the first.
void MergeInto(TPassFile* db, TInfo2Items& target, const TInfo2Items& source, bool merging)
{
    auto one = [&](const TInfo2Item* item, bool atFront) {
        if (db->FindItem(item->FingerPrint())) return; // known already: never twice in the index
        TInfo2Item* same = item->IsGroup() ? target.Find(item->ID()) : nullptr;
        if (same && same->IsGroup()) {
            MergeInto(db, same->SubItems(), item->SubItems(), true);
            return;
        }
        TInfo2Item* copy = atFront ? target.Insert() : target.Add();
        copy->Assign(*Unknown(db, *item));
        IndexTree(db, copy, true);
    };
    if (merging)
        for (int i = source.Count() - 1; i >= 0; --i) one(source[i], true);
    else
        for (int i = 0; i < source.Count(); ++i) one(source[i], false);
}

QStringList Lines(const QString& text)
{
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString f = line.trimmed();
        if (!f.isEmpty()) out << f;
    }
    return out;
}

} // namespace

// ---- Pushes that wait for the dialogs ----

void TfrmManager::TimerPushQueueTimer()
{
    if (FClient->DispatchQueuedPushes()) TimerPushQueue->stop();
}

// ---- Changes ----

IDatabaseView* TfrmManager::PushTarget(const TCSDataPacket& APacket) const
{
    const QString name = APacket.GetPacketText();
    IDatabaseView* view = FindServerFrame(name);
    if (!view || !view->IsLoaded() || view->IsLocked() || !view->Database()) return nullptr;
    const TCurFile& file = view->CurrentFile();
    if (file.Location != flFRDServer || file.Offline) return nullptr;
    // A same-named database of another server takes nothing.
    const TTlsClient& c = FClient->TcpClient();
    if (!SameId(file.FLServer, c.Host) || file.ServerPort != int(c.Port)) return nullptr;
    return view;
}

void TfrmManager::DispatchChange(TCSDataPacket& APacket, uint32_t code)
{
    // A refused request changed nothing.
    if (APacket.dwResult != csrOk) return;
    IDatabaseView* view = PushTarget(APacket);
    if (!view) return;
    TPassFile* db = view->Database();
    const QString object = APacket.GetPacketData2String();
    const QString text = APacket.GetPacketDataString();
    switch (code) {
    case csUpdateItem: {
        std::unique_ptr<TPassFile> received = ReceivedDatabase(APacket);
        if (!received) return;
        const TInfo2Item* item = received->Passwords()[0];
        if (SameId(item->FingerPrint(), FClient->LockedObject()) || !SameId(item->FingerPrint(), object)) return;
        TInfo2Item* local = db->FindItem(object);
        if (!local || local->IsGroup() || item->IsGroup()) return;
        // The rights flags are this database's verdict; the stream carries none.
        const uint32_t allow = local->AccessAllowFlag(), deny = local->AccessDenyFlag();
        local->Assign(*item);
        local->SetAccessAllowFlag(allow);
        local->SetAccessDenyFlag(deny);
        if (Usable(local)) view->PostEntryChanged(local);
        else RemoveItem(view, local); // no node may keep an entry the user no longer sees
        break;
    }
    case csCreateItem:
    case csCreateFolder: {
        std::unique_ptr<TPassFile> received = ReceivedDatabase(APacket);
        if (!received) return;
        const TInfo2Item* item = received->Passwords()[0];
        if (db->FindItem(item->FingerPrint())) return;
        TInfo2Items* target = nullptr;
        if (code == csCreateFolder && item->IsTemplate()) target = &db->InfoTemplates();
        else target = TargetOf(db, object);
        if (!target) return;
        TInfo2Item* added = target->Add();
        added->Assign(*Unknown(db, *item));
        // The rights are those of the item as it lies in this database.
        if (!Usable(added)) {
            target->Extract(added);
            return;
        }
        IndexTree(db, added, true);
        view->PostFolderChanged(target);
        break;
    }
    case csUpdateFolder: {
        std::unique_ptr<TPassFile> received = ReceivedDatabase(APacket);
        if (!received) return;
        const TInfo2Item* item = received->Passwords()[0];
        if (SameId(item->FingerPrint(), FClient->LockedObject()) || !SameId(item->FingerPrint(), object)) return;
        TInfo2Item* local = db->FindItem(object);
        if (!local || !local->IsGroup()) return;
        const uint32_t allow = local->AccessAllowFlag(), deny = local->AccessDenyFlag();
        item->CopyPropsTo(*local);
        local->SetIsGroup(true);
        local->SetAccessAllowFlag(allow);
        local->SetAccessDenyFlag(deny);
        view->PostEntryChanged(local);
        break;
    }
    case csRenameFolder: {
        TInfo2Item* folder = db->FindItem(object);
        if (!folder || !folder->IsGroup() || text.isEmpty()) return;
        folder->SubItems().SetID(text);
        view->PostEntryChanged(folder);
        break;
    }
    case csMoveItem: {
        TInfo2Item* item = db->FindItemIn(db->Passwords(), object);
        if (!item) return;
        TInfo2Items* target = TargetOf(db, text);
        if (!target) target = &db->Passwords();
        // A folder never goes into itself or below itself.
        if (!item->CanMoveTo(target) || !CanPlaceItemIn(item, target)) return;
        TInfo2Items* source = item->Collection();
        if (source == target) return;
        view->DeleteNodeEntry(item);
        if (item->IsGroup()) view->DeleteNodeFolder(&item->SubItems());
        item->SetCollection(target);
        if (source) view->PostFolderChanged(source);
        view->PostFolderChanged(target);
        break;
    }
    case csMakeImport: {
        std::unique_ptr<TPassFile> received = ReceivedDatabase(APacket);
        if (!received) return;
        TInfo2Items* target = TargetOf(db, object);
        if (!target) target = &db->Passwords();
        MergeInto(db, *target, received->Passwords(), false);
        view->PostFolderChanged(target);
        break;
    }
    case csEntryDeleted:
    case csFolderDeleted: {
        TInfo2Item* item = db->FindItem(object);
        if (!item || item->IsGroup() != (code == csFolderDeleted)) return;
        RemoveItem(view, item);
        break;
    }
    case csDeleteItems:
    case csMoveToTrash:
    case csRestoreFromTrash: {
        for (const QString& fingerprint : Lines(object)) {
            if (code == csRestoreFromTrash) {
                TInfo2Item* item = db->FindItemIn(db->TrashCan(), fingerprint);
                if (!item) continue;
                TInfo2Items* home = item->GetOriginalCollection();
                if (!home || home->IsTrash() || home->PassFile() != db || !CanPlaceItemIn(item, home))
                    home = &db->Passwords();
                item->SetCollection(home);
                IndexTree(db, item, true);
                continue;
            }
            TInfo2Item* item = db->FindItem(fingerprint);
            if (!item) continue;
            if (code == csDeleteItems || item->Collection() == &db->TrashCan()) RemoveItem(view, item);
            else TrashItem(view, db, item);
        }
        if (code == csRestoreFromTrash) view->BuildTree();
        view->SetModified(true);
        if (!text.isEmpty()) {
            FClient->SetServerResult(false);
            FClient->SetLastServerResponse(text);
        }
        break;
    }
    case csAddImage: {
        if (object == FClient->LockedObject()) return;
        bool ok = false;
        const uint32_t crc = object.toUInt(&ok);
        if (!ok || db->IconItems().FindIcon(crc) >= 0) return;
        QByteArray bytes = APacket.GetPacketData();
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        TIconItem* icon = db->IconItems().Add();
        try {
            icon->LoadFromStream(stream);
        } catch (...) {
            db->IconItems().Delete(db->IconItems().Count() - 1);
            return;
        }
        view->LoadImageLists();
        break;
    }
    case csDeleteImage: {
        if (object == FClient->LockedObject()) return;
        bool ok = false;
        const uint32_t crc = object.toUInt(&ok);
        const int index = ok ? db->IconItems().FindIcon(crc) : -1;
        if (index < 0) return;
        db->IconItems()[index]->Hidden = true;
        view->LoadImageLists();
        break;
    }
    case csAddGenTemplate: {
        if (object.isEmpty() || object == FClient->LockedObject()) return;
        TXmlParser parser;
        parser.LoadFromBytes(APacket.GetPacketData());
        if (!parser.Root() || parser.Root()->Name.isEmpty()) return;
        TGenTemplate* tpl = db->GenTemplates().FindById(object);
        if (!tpl) {
            tpl = db->GenTemplates().Add();
            tpl->ID = object;
        }
        tpl->LoadFromXml(parser.Root());
        tpl->ID = object;
        view->SetModified(true);
        break;
    }
    case csDeleteGenTemplate: {
        if (object == FClient->LockedObject()) return;
        TGenTemplates& list = db->GenTemplates();
        for (int i = 0; i < list.Count(); ++i)
            if (list[i]->ID == object) {
                list.Delete(i);
                view->SetModified(true);
                break;
            }
        break;
    }
    default: break;
    }
}

// ---- Codes only the server sends ----

void TfrmManager::DatabaseDeleted(const TCSDataPacket& APacket)
{
    if (APacket.dwResult != csrOk) throw EAbort();
    const QString name = APacket.GetPacketText();
    if (!PushTarget(APacket)) throw EAbort();
    MessageDlg(QApplication::activeWindow(), fl::kProgramTitle, fl::Format(Text("IDS_40"), {name}),
               TDialogIcon::Warning);
    LogoffServer();
}

void TfrmManager::ForcedSignOff(const TCSDataPacket& APacket)
{
    if (APacket.dwResult != csrOk) return;
    try {
        // A dialog still on the stack may hold an item of a tab: the tabs go once the dialogs have
        // unwound, whenever a dialog that ignored the cancel closes. A second push joins the wait.
        if (OnCloseServerTabs) OnCloseServerTabs();
        else if (TfrmMain* main = MainWindow()) main->DialogCloser().Ask(TAfterDialogs::CloseServerTabs);
        QCoreApplication::processEvents();
        QThread::msleep(10);
        LogoffServer();
    } catch (...) {
    }
}
