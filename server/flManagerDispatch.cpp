// Every packet the server sends, the reply to a request or a push, goes through one routine: it
// records the outcome for the sender, handles the results that interrupt a sign-on and then acts
// by code. Handlers of later features add their case to the switch.
#include "model/flCSDataPacket.h"
#include "model/flPassFileIO.h"
#include "platform/flFormat.h"
#include "platform/flHeap.h"
#include "platform/flWipe.h"
#include "server/flDiffieHellman.h"
#include "server/flManager.h"
#include "server/flManagerInternal.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

using namespace fl::server;

namespace {

// A boolean text of the server ("true", "-1", "1", "false", "0"); true when empty or unreadable.
bool ServerBool(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0")) return false;
    return true;
}

} // namespace

void TfrmManager::ShowSharedKeyError(const QString& text)
{
    FServerResult = false;
    FLastServerResponse = Text("IDS_102") + QStringLiteral("\r\n") + text;
    MessageDlg(this, QApplication::applicationDisplayName(), FLastServerResponse, TDialogIcon::Warning, tcbOk);
}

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

void TfrmManager::DispatchServerResponse(TCSDataPacket& APacket)
{
    auto finish = qScopeGuard([&] {
        FLockedObject.clear();
        APacket.Finalize();
    });
    FWaitingServerResponse = false;
    FServerResult = APacket.dwResult == csrOk;
    try {
        FLastServerResponse = APacket.GetPacketText();
        FLastServerResult = int32_t(APacket.dwResult);
        const uint32_t code = CodeOf(APacket.dwRequestType);
        switch (APacket.dwResult) {
        case csrServerNotRunning: RefuseConnection(APacket.GetPacketText()); break;
        case csrNeedsCode:
            ServerTrustDevice = ServerBool(APacket.GetPacketDataString());
            FTwoFactorResponse = APacket.GetPacketText();
            throw EAbort();
        case csrNeedsEnrolment:
            FServerQR = APacket.GetPacketData();
            FTwoFactorResponse = APacket.GetPacketData2String();
            throw EAbort();
        case csrNeedsPasskeyRegistration:
        case csrNeedsPasskeyAssertion:
            FWebAuthnBytes = APacket.GetPacketData();
            throw EAbort();
        default: break;
        }
        switch (code) {
        case csKeyAgreement1:
            if (APacket.dwResult != csrOk) break;
            try {
                bool ok = false;
                const int nid = APacket.GetPacketText().trimmed().toInt(&ok);
                FECDH->NID = ok ? nid : 0;
                FECDH->Initialize();
                FECDH->SetPeerKey(APacket.GetPacketDataString());
                if (!FECDH->HasPeerKey()) throw ESSLError(0, Text("txtNoPeerKey"));
            } catch (const std::exception& e) {
                ShowSharedKeyError(QString::fromUtf8(e.what()));
            }
            break;
        case csKeyAgreement2:
            try {
                if (APacket.dwResult != csrOk) throw Exception(APacket.GetPacketText());
                QString secret = FECDH->GetCommonSecret();
                auto wipe = qScopeGuard([&] { fl::SecureClear(secret); });
                FTransportKey = MakeFileKey(secret, nullptr, kdfLMD, QString(), 4096);
            } catch (const std::exception& e) {
                ShowSharedKeyError(QString::fromUtf8(e.what()));
            }
            break;
        case csSignOnPassword:
        case csSignOnDomain:
        case csSignOnAzure:
        case csSignOnAzure2:
        case csSignOnOidc:
        case csSignOnSspiFirst:
        case csSignOnSspiNext:
        case csSignOnPasskeyChallenge:
        case csSignOnPasskeyAssertion: DispatchSignOn(APacket, code); break;
        case csGetServerDatabases: ReadDatabaseList(APacket); break;
        case csGetFile: ReadDownloadedDatabase(APacket); break;
        case csLoadDocument: ReadDownloadedDocument(APacket); break;
        case csCanApproveSharedSecret:
        case csCanOpenSharedSecret: FLastServerData = QString::fromUtf8(APacket.GetPacketData()); break;
        case csOpenSharedSecret: ReadSharedSecret(APacket); break;
        case csGetOidcProviders: ReadOidcProviders(APacket); break;
        case csServerDatabasesChanged:
            if (APacket.dwResult == csrOk) ReadDatabaseList(APacket);
            break;
        case csLockItem:
            // Granted only for the object asked for.
            if (APacket.GetPacketData2String().compare(FLockedObject, Qt::CaseInsensitive) != 0 ||
                FLockedObject.isEmpty())
                FServerResult = false;
            break;
        case csServerInfo: ReadServerInformation(APacket); break;
        case csDatabaseDeleted: DatabaseDeleted(APacket); break;
        case csSignedOff: ForcedSignOff(APacket); break;
        case csRequestLocalPolicy:
        case csCreatePasskey1:
        case csCreatePasskey2: DispatchAccount(APacket, code); break;
        default:
            if (IsChangeCode(code)) DispatchChange(APacket, code);
            break;
        }
    } catch (const EAbort&) {
        // Nothing leaves the dispatcher: the sender sees a false result.
        FServerResult = false;
    } catch (const std::exception& e) {
        // An accepted reply that could not be used says why; "Access is denied." (the text of an
        // empty reply) would name the wrong fault. A refusal keeps its own text.
        FServerResult = false;
        if (APacket.dwResult == csrOk)
            FLastServerResponse = fl::Format(Text("strsReplyNotRead"), {QString::fromUtf8(e.what())});
    } catch (...) {
        FServerResult = false;
    }
}
