// The packets that reach the manager from its server client: the database list, downloads,
// revealed links, the provider list, server information, account replies and the pushed changes.
#include "model/flCSDataPacket.h"
#include "platform/flHeap.h"
#include "server/flManager.h"
#include "server/flManagerInternal.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

using namespace fl::server;

void TfrmManager::RefuseConnection(const QString& text)
{
    ServerConnectAborted = true;
    DoDisconnect();
    ShowWarningTask(this, QApplication::applicationDisplayName(), Text("IDS_2"), text, tcbOk);
}

void TfrmManager::ReadDatabaseList(const TCSDataPacket& packet)
{
    fl::THeapBulkScope heap; // the parsed document is as many small pieces as the directory
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(packet.GetPacketData(), &error);
    heap.Advise();
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Exception(Text("txtListNotJson"));
    FLServerData().LoadFromJson(doc.object());
    FillServerFileList();
}

void TfrmManager::DispatchPacket(TCSDataPacket& APacket, uint32_t code)
{
    switch (code) {
    case csGetServerDatabases: ReadDatabaseList(APacket); break;
    case csGetFile: ReadDownloadedDatabase(APacket); break;
    case csLoadDocument: ReadDownloadedDocument(APacket); break;
    case csGetOidcProviders: ReadOidcProviders(APacket); break;
    case csServerDatabasesChanged:
        if (APacket.dwResult == csrOk) ReadDatabaseList(APacket);
        break;
    case csDatabaseDeleted: DatabaseDeleted(APacket); break;
    case csSignedOff: ForcedSignOff(APacket); break;
    case csRequestLocalPolicy:
    case csCreatePasskey1:
    case csCreatePasskey2: DispatchAccount(APacket, code); break;
    default:
        if (IsChangeCode(code)) DispatchChange(APacket, code);
        break;
    }
}
