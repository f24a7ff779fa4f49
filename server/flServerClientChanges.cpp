// The change requests of a server database as they go out: which code, which buffer carries
// what, and which object a push echoing the change names.
#include "server/flServerClient.h"

#include "model/flAccessRights.h"
#include "model/flIconItems.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileItems.h"
#include "platform/flWipe.h"
#include "server/flServerCodes.h"

#include <QBuffer>

using namespace fl::server;

namespace {

// A database container holding one copy of the item, unencrypted (the frame is encrypted).
// propsOnly: the folder's own properties without its content.
QByteArray OneEntryStream(const TInfo2Item& item, bool propsOnly)
{
    TPassFile db;
    TInfo2Item* copy = db.Passwords().Add();
    // Only UpdateFolderRequest passes propsOnly as true, so that changing a folder's properties
    // does not send its content along. CreateFolderRequest passes false and sends the folder
    // whole.
    if (propsOnly) item.CopyPropsTo(*copy);
    else copy->Assign(item);
    // The index is rebuilt once the item is filled and before the save, the same order as in
    // ImportRequest.
    db.RebuildIndex();
    return db.SaveToBytes(false, TKey256{});
}

// The fingerprints, each followed by CR LF.
QString FingerprintLines(const QStringList& fingerprints)
{
    // Fingerprints A and B give "A\r\nB\r\n", and an empty list gives an empty string. The callers
    // treat the last CR LF differently: ItemListRequest trims it in the packet,
    // RevokePermissionRequest sends it.
    QString list;
    for (const QString& f : fingerprints) list += f + QStringLiteral("\r\n");
    return list;
}

QByteArray IconStream(const TIconItem& icon)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    icon.SaveToStream(buffer);
    // The returned array shares the buffer's bytes by reference count, so it stays valid after the
    // buffer is gone.
    return buffer.data();
}

// Common start of the change requests. The packet text matters on the client too: ServerRequest
// reads it back to name the database when a change's reply cannot be read. The object is not put
// in the packet here; SendChange copies it to FLockedObject, and left out it is empty.
TChangeRequest Request(uint32_t code, const QString& database, const QString& object = QString())
{
    TChangeRequest r;
    r.Packet.dwRequestType = code;
    r.Packet.SetPacketText(database);
    r.Object = object;
    return r;
}

// The whole entry; the copy of its secrets is wiped once in the packet.
void SetEntryData(TCSDataPacket& p, const TInfo2Item& item)
{
    QByteArray stream = OneEntryStream(item, false);
    p.SetPacketData(stream);
    // The wipe has to come after SetPacketData, because the packet is filled from this array.
    fl::SecureClear(stream);
}

} // namespace

// ---- Entries and folders ----

TChangeRequest TServerClient::CreateItemRequest(const QString& database, const TInfo2Item* parent,
                                                const TInfo2Item& item)
{
    TChangeRequest r = Request(csCreateItem, database);
    SetEntryData(r.Packet, item);
    // Without a parent the second buffer is left unset. The request's object stays empty here,
    // unlike in an update.
    if (parent) r.Packet.SetPacketData2String(parent->FingerPrint());
    return r;
}

TChangeRequest TServerClient::CreateFolderRequest(const QString& database, const TInfo2Item* parent,
                                                  const TInfo2Item& folder)
{
    TChangeRequest r = Request(csCreateFolder, database);
    r.Packet.SetPacketData(OneEntryStream(folder, false));
    if (parent) r.Packet.SetPacketData2String(parent->FingerPrint());
    return r;
}

// The fingerprint is used twice: as the request's object for the client's own bookkeeping, and in
// the second buffer to tell the server which entry the stream replaces.
TChangeRequest TServerClient::UpdateItemRequest(const QString& database, const TInfo2Item& item)
{
    TChangeRequest r = Request(csUpdateItem, database, item.FingerPrint());
    SetEntryData(r.Packet, item);
    r.Packet.SetPacketData2String(item.FingerPrint());
    return r;
}

TChangeRequest TServerClient::UpdateFolderRequest(const QString& database, const TInfo2Item& folder)
{
    TChangeRequest r = Request(csUpdateFolder, database, folder.FingerPrint());
    r.Packet.SetPacketData(OneEntryStream(folder, true));
    r.Packet.SetPacketData2String(folder.FingerPrint());
    return r;
}

// Only the new name travels, as a plain string in the first buffer, so no container is built as in
// UpdateFolderRequest.
TChangeRequest TServerClient::RenameFolderRequest(const QString& database, const TInfo2Item& folder,
                                                  const QString& name)
{
    TChangeRequest r = Request(csRenameFolder, database, folder.FingerPrint());
    r.Packet.SetPacketDataString(name);
    r.Packet.SetPacketData2String(folder.FingerPrint());
    return r;
}

TChangeRequest TServerClient::MoveItemRequest(const QString& database, const TInfo2Item& item,
                                              const TInfo2Item* parent)
{
    TChangeRequest r = Request(csMoveItem, database, item.FingerPrint());
    // The buffers are the other way round from the create requests: the target folder goes in the
    // first, and the second names the moved item. A null parent leaves the first unset.
    if (parent) r.Packet.SetPacketDataString(parent->FingerPrint());
    r.Packet.SetPacketData2String(item.FingerPrint());
    return r;
}

TChangeRequest TServerClient::LockItemRequest(const QString& database, const TInfo2Item& item)
{
    TChangeRequest r = Request(csLockItem, database, item.FingerPrint());
    r.Packet.SetPacketData2String(item.FingerPrint());
    return r;
}

TChangeRequest TServerClient::UnlockItemRequest(const QString& database, const TInfo2Item& item)
{
    // No object is given, unlike for a lock, so SendChange replaces whatever FLockedObject held
    // with an empty string.
    TChangeRequest r = Request(csUnlockItem, database);
    r.Packet.SetPacketData2String(item.FingerPrint());
    return r;
}

TChangeRequest TServerClient::ItemListRequest(const QString& database, uint32_t code, const QStringList& fingerprints,
                                              const QString& reason)
{
    // The object keeps each CR LF while the packet gets the trimmed text: for A and B the object
    // is "A\r\nB\r\n" and the second buffer "A\r\nB".
    TChangeRequest r = Request(code, database, FingerprintLines(fingerprints));
    if (!reason.isEmpty()) r.Packet.SetPacketDataString(reason);
    // One element goes without its CR LF.
    r.Packet.SetPacketData2String(r.Object.trimmed());
    return r;
}

TChangeRequest TServerClient::AccessItemRequest(const QString& database, const TInfo2Item& item)
{
    TChangeRequest r = Request(csAccessItem, database);
    r.Packet.SetPacketData2String(item.FingerPrint());
    // ServerRequest then reads no reply and returns true once the packet is sent, so true does not
    // mean that the server accepted it.
    r.Wait = false;
    return r;
}

// ---- Categories, generator templates, icons and database properties ----

TChangeRequest TServerClient::CategoryRequest(const QString& database, uint32_t code, const QString& name)
{
    TChangeRequest r = Request(code, database);
    // The name is ignored when all categories are cleared; with other codes it is sent even if
    // empty.
    if (code != csClearCategories) r.Packet.SetPacketDataString(name);
    return r;
}

TChangeRequest TServerClient::AddGenTemplateRequest(const QString& database, const TGenTemplate& tpl)
{
    QByteArray xml = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    tpl.SaveToXml(xml);
    // The template's ID is both the object and the second buffer; the XML fills the first.
    // DeleteGenTemplateRequest sends the ID alone.
    TChangeRequest r = Request(csAddGenTemplate, database, tpl.ID);
    r.Packet.SetPacketData(xml);
    r.Packet.SetPacketData2String(tpl.ID);
    return r;
}

TChangeRequest TServerClient::DeleteGenTemplateRequest(const QString& database, const TGenTemplate& tpl)
{
    TChangeRequest r = Request(csDeleteGenTemplate, database, tpl.ID);
    r.Packet.SetPacketData2String(tpl.ID);
    return r;
}

TChangeRequest TServerClient::AddImageRequest(const QString& database, const TIconItem& icon)
{
    // The checksum goes as decimal text, so 255 becomes "255" and not "ff". DeleteImageRequest has
    // to build it the same way to name the same image.
    const QString crc = QString::number(icon.CRC);
    TChangeRequest r = Request(csAddImage, database, crc);
    r.Packet.SetPacketData(IconStream(icon));
    r.Packet.SetPacketData2String(crc);
    return r;
}

TChangeRequest TServerClient::DeleteImageRequest(const QString& database, const TIconItem& icon)
{
    const QString crc = QString::number(icon.CRC);
    TChangeRequest r = Request(csDeleteImage, database, crc);
    r.Packet.SetPacketData2String(crc);
    return r;
}

// The icon is identified by its name here, not by its checksum as in AddImageRequest, and no
// object is set.
TChangeRequest TServerClient::UpdateIconItemRequest(const QString& database, const TIconItem& icon)
{
    TChangeRequest r = Request(csUpdateIconItem, database);
    r.Packet.SetPacketData(IconStream(icon));
    r.Packet.SetPacketData2String(icon.Name);
    return r;
}

TChangeRequest TServerClient::DeleteIconItemRequest(const QString& database, const QString& imageName)
{
    TChangeRequest r = Request(csDeleteIconItem, database);
    r.Packet.SetPacketData2String(imageName);
    return r;
}

TChangeRequest TServerClient::CreateDocumentRequest(const QString& database, const TInfo2Item& item, QIODevice& data)
{
    TChangeRequest r = Request(csCreateDocument, database);
    // The caller may have left the device at its end after writing; without the rewind the bytes
    // before that position would be missed.
    data.seek(0);
    r.Packet.PacketDataFromStream(data);
    r.Packet.SetPacketData2String(item.FingerPrint());
    return r;
}

TChangeRequest TServerClient::LoadDocumentRequest(const QString& database, const TInfo2Item& item)
{
    TChangeRequest r = Request(csLoadDocument, database);
    r.Packet.SetPacketData2String(item.FingerPrint());
    return r;
}

TChangeRequest TServerClient::ImportRequest(const QString& database, const TInfo2Items& items,
                                            const TInfo2Item* parent)
{
    TPassFile db;
    db.Passwords().Assign(items);
    db.RebuildIndex();
    QByteArray stream = db.SaveToBytes(false, TKey256{});
    TChangeRequest r = Request(csMakeImport, database);
    r.Packet.SetPacketData(stream);
    // The imported entries can hold secrets, so the stream is wiped as in SetEntryData, once the
    // packet has been filled.
    fl::SecureClear(stream);
    if (parent) r.Packet.SetPacketData2String(parent->FingerPrint());
    return r;
}

TChangeRequest TServerClient::UpdateDatabaseRequest(const QString& database, const TPassFile& db)
{
    // The properties are copied into an empty database and that one is saved, so db itself with
    // its entries is not serialized.
    TPassFile props;
    db.CopyPropsTo(props);
    TChangeRequest r = Request(csUpdateDatabase, database, db.FingerPrint);
    r.Packet.SetPacketData(props.SaveToBytes(false, TKey256{}));
    r.Packet.SetPacketData2String(db.FingerPrint);
    return r;
}

// ---- Rights and seals ----

TChangeRequest TServerClient::AddPermissionRequest(const QString& databaseFingerprint, const TFRDAccessRights& rights)
{
    // For the permission requests the packet text is the database's fingerprint, where the
    // requests above pass their database argument.
    TChangeRequest r = Request(csAddPermission, databaseFingerprint);
    r.Packet.SetPacketDataString(rights.ID);
    r.Packet.SetPacketData2(rights.SaveToJSON());
    return r;
}

TChangeRequest TServerClient::DeletePermissionRequest(const QString& databaseFingerprint,
                                                      const TFRDAccessRights& permission)
{
    TChangeRequest r = Request(csDeletePermission, databaseFingerprint);
    r.Packet.SetPacketDataString(permission.ID);
    return r;
}

TChangeRequest TServerClient::RevokePermissionRequest(const QString& databaseFingerprint,
                                                      const QStringList& fingerprints)
{
    // The list goes in the first buffer, not in the second as in ItemListRequest.
    TChangeRequest r = Request(csRevokePermission, databaseFingerprint);
    // Here every fingerprint keeps its CR LF, the last one too.
    r.Packet.SetPacketDataString(FingerprintLines(fingerprints));
    return r;
}

TChangeRequest TServerClient::SealRequest(const QString& database, const QString& seal, const QString* reason)
{
    // The pointer picks the request: a reason that is not null, even an empty one, asks for
    // approval and is sent along; null breaks the seal.
    TChangeRequest r = Request(reason ? csRequestApproval : csBreakSeal, database);
    if (!seal.isEmpty()) r.Packet.SetPacketDataString(seal);
    if (reason) r.Packet.SetPacketData2String(*reason);
    return r;
}

bool TServerClient::SendChange(TChangeRequest& request)
{
    // Set before sending, because pushes can be handled while the reply is awaited;
    // GetServerResponse restores the value after each of them. A normal return leaves it set, even
    // when the result is false.
    FLockedObject = request.Object;
    try {
        return ServerRequest(request.Packet, request.Wait);
    } catch (...) {
        // ServerRequest turns many failures into false, but an EAbort comes through, for example
        // when another request is running. The object is then dropped and the result set to false,
        // so that an earlier request's success is not read as this one's.
        request.Packet.Finalize();
        FLockedObject.clear();
        FServerResult = false;
        throw;
    }
}
