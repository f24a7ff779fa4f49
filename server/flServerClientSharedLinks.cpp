// Shared links from the client's side: fetching a link by its approval or reveal identifier, the
// reveal of the shared entry, and the requests that register a link and answer one. The revealed
// entry and its document stay in memory only, in one slot of the client.
#include "server/flServerClient.h"

#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "server/flServerCodes.h"
#include "server/flSharedLinks.h"
#include "shell/flSharedLinkSeams.h"

#include <QBuffer>
#include <QDomDocument>
#include <QScopeGuard>

using namespace fl::server;

namespace {

// The supervisor's answer; the only values are a boolean and a number, so nothing needs escaping.
QByteArray ApprovalJson(bool approved, int32_t extendMinutes)
{
    return QByteArray("{\"approved\":") + (approved ? "true" : "false") + ",\"extends\":" +
           QByteArray::number(extendMinutes) + "}";
}

} // namespace

std::unique_ptr<TSharedLink> TServerClient::FetchSharedLink(uint32_t ACode, const QString& AId, bool AWipe)
{
    auto wipe = qScopeGuard([&] { ClearLastServerData(AWipe); });
    ClearLastServerData(false);
    TCSDataPacket p;
    p.dwRequestType = ACode;
    p.SetPacketText(AId);
    if (ServerRequest(p) && !FLastServerData.isEmpty()) return SharedLinkFromXml(FLastServerData);
    throw Exception(FLastServerResponse);
}

bool TServerClient::RevealSharedSecret(const QString& ASecretUUID, const QString& ACode)
{
    TCSDataPacket p;
    p.dwRequestType = csOpenSharedSecret;
    p.SetPacketText(ASecretUUID);
    p.SetPacketDataString(ACode);
    return ServerRequest(p) && FSharedInfoItem;
}

void TServerClient::ReadSharedSecret(TCSDataPacket& APacket)
{
    // A single slot: every reveal reply ends the previous revealed entry.
    ClearSharedSecret();
    if (APacket.dwResult != csrOk) return;
    QByteArray bytes = APacket.GetPacketData();
    auto wipe = qScopeGuard([&] { fl::SecureClear(bytes); });
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    std::unique_ptr<TPassFile> db = LoadPassFileWithPassword(stream, QString(), nullptr);
    if (!db || db->Passwords().Count() == 0) throw Exception(Text("txtSecretEmpty"));
    std::unique_ptr<TInfo2Item> item = db->Passwords().Extract(db->Passwords()[0]);
    // Detached from the database read here, which goes now: it belongs to no database at all.
    TInfo2Items holder(nullptr, nullptr);
    TInfo2Item* raw = item.get();
    holder.AddItem(std::move(item));
    item = holder.Extract(raw);
    item->SetAccessAllowFlag(arRead);
    item->SetAccessDenyFlag(0);
    if (item->InfoClass() == icDocument) FSharedDocument = APacket.GetPacketData2();
    FSharedInfoItem = std::move(item);
    SetRevealedSharedEntry(FSharedInfoItem.get());
}

void TServerClient::ClearSharedSecret()
{
    if (IsRevealedSharedEntry(FSharedInfoItem.get())) SetRevealedSharedEntry(nullptr);
    FSharedInfoItem.reset();
    fl::SecureClear(FSharedDocument);
}

TCSDataPacket TServerClient::CreateSharedLinkRequest(const QString& database, const TSharedLink& link)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("FLServerInfo"));
    doc.appendChild(root);
    link.SaveToXML(root);
    TCSDataPacket p;
    p.dwRequestType = csCreateSharedLink;
    p.SetPacketText(database);
    p.SetPacketData(doc.toByteArray(-1));
    return p;
}

TCSDataPacket TServerClient::SharedSecretAnswerRequest(const TSharedLink& link)
{
    TCSDataPacket p;
    p.dwRequestType = link.IsApproved ? csApproveSharedSecret : csRejectSharedSecret;
    p.SetPacketText(link.UUIA);
    p.SetPacketData(ApprovalJson(link.IsApproved, link.ExtendMinutes));
    return p;
}
