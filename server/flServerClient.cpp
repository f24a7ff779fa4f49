// The client's connection: set-up of the TLS client, the key agreement, the certificate check and
// the first look at every received packet.
#include "server/flServerClient.h"

#include "model/flBuiltinKeys.h"
#include "model/flInfoItems.h"
#include "model/flPassFileIO.h"
#include "platform/flExceptions.h"
#include "platform/flFormat.h"
#include "platform/flTlsClient.h"
#include "platform/flWipe.h"
#include "server/flCheckCertificate.h"
#include "server/flDiffieHellman.h"
#include "server/flServerData.h"
#include "server/flWindowsAuth.h"
#include "server/flServerCodes.h"
#include "services/flLangTexts.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QVersionNumber>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace fl::server {
bool ServerSignedOn = false;
bool ServerConnectAborted = false;
bool ServerTrustDevice = true;
} // namespace fl::server

using namespace fl::server;

namespace {

// A value out of range is replaced by the fallback, not moved to the nearest limit: a connect
// time-out of 500 becomes 10000, not 1000.
uint32_t Ranged(int value, int low, int high, int fallback)
{
    return uint32_t(value < low || value > high ? fallback : value);
}

// A boolean text of the server ("true", "-1", "1", "false", "0"); true when empty or unreadable.
bool ServerBool(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0")) return false;
    return true;
}

} // namespace

// Texts passed in are only pointed to and must outlive the client. FTexts is initialised from
// FOwnTexts, so FOwnTexts has to stay declared before it in the class.
TServerClient::TServerClient(const TLangTexts* texts)
    : FOwnTexts(texts ? nullptr : std::make_unique<TLangTexts>(QStringLiteral("TfrmManager"), &LangDispatcher())),
      FTexts(texts ? texts : FOwnTexts.get()), csNetwork2(std::make_unique<TTlsClient>()),
      FECDH(std::make_unique<TECDH>()), FLCertChainEngine(std::make_unique<TFLCertChainEngine>()),
      FServerUser(std::make_unique<TFLServerUser>()), IdUDPClient1(std::make_unique<TUdpClient>())
{
    csNetwork2->Port = 25019;
    IdUDPClient1->ReceiveTimeout = 2000;
}

TServerClient::~TServerClient()
{
    csNetwork2->Disconnect();
    ClearSharedSecret();
}

QString TServerClient::Text(const char* id) const
{
    return FTexts->Tx(QString::fromLatin1(id));
}

// Sets the shared flag only; the socket is left as it is.
void TServerClient::AbortConnection() { ServerConnectAborted = true; }

// Has to run after the host is set, because the automatic choice of the IP version reads it.
void TServerClient::InitTcpClient()
{
    TTlsClient& c = *csNetwork2;
    c.ConnectTimeout = Ranged(Options().ConnectTimeout, 1000, 60000, 10000);
    c.ReadTimeout = Ranged(Options().ReadTimeout, 6000, 60000, 10000);
    switch (Options().ServerIPV) {
    case 1: c.IPVersion = TIPVersion::v4; break;
    case 2: c.IPVersion = TIPVersion::v6; break;
    default: c.IPVersion = c.Host.contains(QLatin1Char(':')) ? TIPVersion::v6 : TIPVersion::v4; break;
    }
    c.UseTls = true;
    c.OnVerify = [this](X509* cert, int depth, bool preverified, int error, stack_st_X509* untrusted) {
        return VerifyCallback(cert, depth, preverified, error, untrusted);
    };
}

void TServerClient::OpenServerConnection(const QString& host, int port)
{
    TTlsClient& c = *csNetwork2;
    if (c.Connected()) c.Disconnect();
    c.Host = host;
    c.Port = uint16_t(port);
    InitTcpClient();
    // Covers the connect and the key agreement alike, so that no half-agreed connection stays
    // open; the exception goes on to the caller.
    try {
        OpenServerConnectionSteps();
    } catch (...) {
        Disconnect();
        throw;
    }
}

void TServerClient::OpenServerConnectionSteps()
{
    TTlsClient& c = *csNetwork2;
    c.Connect();
    // The agreement travels under the built-in key; its second reply brings the transport key.
    FTransportKey = fl::BuiltinEmptyPasswordKey();
    TCSDataPacket first;
    first.dwRequestType = csKeyAgreement1;
    first.SetPacketText(QStringLiteral("07"));
    // Failures while the reply was handled, such as a missing peer key, also arrive here as a
    // false result, with their text in FLastServerResponse.
    if (!ServerRequest(first)) throw Exception(FLastServerResponse);
    TCSDataPacket second;
    second.dwRequestType = csKeyAgreement2;
    // Our public key can be taken only now: the first reply named the curve, and
    // DispatchServerResponse initialised FECDH with it.
    second.SetPacketDataString(FECDH->GetPublicKey());
    if (!ServerRequest(second)) throw Exception(FLastServerResponse);
}

void TServerClient::OpenPlainConnection()
{
    InitTcpClient();
    // Stays the transport key of this connection, as no key agreement follows to replace it.
    FTransportKey = fl::BuiltinEmptyPasswordKey();
    csNetwork2->Connect();
}

void TServerClient::Disconnect()
{
    // With the pending code at 0, RequestPending is false again. The shared flags for signed on
    // and aborted are not changed here.
    FPendingCode = 0;
    TTlsClient& c = *csNetwork2;
    c.ClearInput();
    c.Disconnect();
}

void TServerClient::ClearOutcome()
{
    FLastServerResult = 0;
    FLastServerResponse.clear();
}

void TServerClient::ClearLastServerData(bool wipe)
{
    // Overwrites the characters before the string is released; clear() alone would leave them in
    // memory.
    if (wipe) fl::SecureClear(FLastServerData);
    FLastServerData.clear();
}

// True lets the handshake go on, false ends it. A certificate that fails the check can still pass
// by the remembered thumbprint or by the owner's consent, in that order.
bool TServerClient::VerifyCallback(X509* cert, int depth, bool preverified, int error, stack_st_X509* untrusted)
{
    if (!cert) return false;
    bool accepted = false;
    uint32_t chainResult = 0;
    TFLCertChainEngine& engine = *FLCertChainEngine;
    if (depth > 0) {
        // Above the server's own certificate only a broken signature or a revocation counts; the
        // chain as a whole is judged at depth 0.
        accepted = preverified || (error != X509_V_ERR_CERT_SIGNATURE_FAILURE && error != X509_V_ERR_CERT_REVOKED);
    } else {
        // Always judged here: once an error higher up was overridden, the TLS layer calls the
        // server's certificate good by itself.
        engine.ServerName = csNetwork2->Host;
        accepted = engine.VerifyCert(cert, untrusted, chainResult);
    }
    if (accepted) return true;
    const QString thumbprint = CertificateThumbprint(*cert);
    // An empty remembered thumbprint matches nothing. The comparison ignores case because the
    // thumbprint is hexadecimal text.
    if (!engine.TrustedFingerPrint.isEmpty() && thumbprint.compare(engine.TrustedFingerPrint, Qt::CaseInsensitive) == 0)
        return true;
    // The engine has not judged this certificate, so its error text would be missing or belong to
    // another one; the hook gets OpenSSL's reason instead.
    if (depth > 0) engine.LastError = QString::fromLatin1(X509_verify_cert_error_string(error));
    if (OnUntrustedCertificate && OnUntrustedCertificate(cert, chainResult, engine.LastError)) {
        // Remembered so that the next connection with this certificate does not ask again. There
        // is one place only: a later consent replaces it.
        engine.TrustedFingerPrint = thumbprint;
        return true;
    }
    ServerConnectAborted = true;
    return false;
}

// Clearing the result is what makes OpenServerConnectionSteps raise, with the text composed here.
void TServerClient::ShowSharedKeyError(const QString& text)
{
    FServerResult = false;
    FLastServerResponse = Text("IDS_102") + QStringLiteral("\r\n") + text;
    if (OnWarning) OnWarning(FLastServerResponse);
}

void TServerClient::Refuse(const QString& text)
{
    // Set before the hook runs, so that the owner already finds the connection marked as ended.
    // With a hook set, closing the connection is left to it.
    ServerConnectAborted = true;
    if (OnRefused)
        OnRefused(text);
    else
        Disconnect();
}

void TServerClient::DispatchServerResponse(TCSDataPacket& APacket)
{
    // Runs on every way out. Whatever is needed from the packet must be copied before then, and
    // the lock reply must be compared while FLockedObject is still set.
    auto finish = qScopeGuard([&] {
        FLockedObject.clear();
        APacket.Finalize();
    });
    FWaitingServerResponse = false;
    // Provisional: the cases below, the exception handlers and the owner's hook can still change
    // it.
    FServerResult = APacket.dwResult == csrOk;
    try {
        FLastServerResponse = APacket.GetPacketText();
        FLastServerResult = int32_t(APacket.dwResult);
        const uint32_t code = CodeOf(APacket.dwRequestType);
        switch (APacket.dwResult) {
        // The break leaves only this first switch, so the packet still reaches the case of its
        // code below.
        case csrServerNotRunning: Refuse(APacket.GetPacketText()); break;
        case csrNeedsCode:
            ServerTrustDevice = ServerBool(APacket.GetPacketDataString());
            FTwoFactorResponse = APacket.GetPacketText();
            // Caught at the end of this method. The sender sees false and tells a wanted code from
            // a refusal by FLastServerResult, which is already set.
            throw EAbort();
        case csrNeedsEnrolment:
            FServerQR = APacket.GetPacketData();
            // The first data block holds the picture here, so the prompt's text comes from the
            // second.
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
                // The curve must be set and initialised before the peer's key is read, as the key
                // is a point on that curve. A text that is not a number gives 0, which names no
                // curve in OpenSSL.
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
                // Raised into the handler just below, so a refusal is reported like a failed
                // derivation.
                if (APacket.dwResult != csrOk) throw Exception(APacket.GetPacketText());
                QString secret = FECDH->GetCommonSecret();
                auto wipe = qScopeGuard([&] { fl::SecureClear(secret); });
                // Replaced only when the derivation succeeds; until then the built-in key stays in
                // use.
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
        case csCanApproveSharedSecret:
        case csCanOpenSharedSecret: FLastServerData = QString::fromUtf8(APacket.GetPacketData()); break;
        case csOpenSharedSecret: ReadSharedSecret(APacket); break;
        case csServerInfo: ReadServerInformation(APacket); break;
        case csLockItem:
            // Granted only for the object asked for.
            if (APacket.GetPacketData2String().compare(FLockedObject, Qt::CaseInsensitive) != 0 ||
                FLockedObject.isEmpty())
                FServerResult = false;
            break;
        default:
            if (OnPacket) OnPacket(APacket, code);
            break;
        }
    } catch (const EAbort&) {
        // Nothing leaves the dispatcher: the sender sees a false result.
        FServerResult = false;
    } catch (const std::exception& e) {
        // An accepted reply that could not be used says why; "Access is denied." (the text of an
        // empty reply) would name the wrong fault. A refusal keeps its own text.
        FServerResult = false;
        if (APacket.dwResult == csrOk) {
            // Lets the sender tell this case from a refusal: the server may have carried out the
            // request although its reply was of no use.
            FReplyUnreadable = true;
            FLastServerResponse = fl::Format(Text("strsReplyNotRead"), {QString::fromUtf8(e.what())});
        }
    } catch (...) {
        FServerResult = false;
    }
}

void TServerClient::ReadServerInformation(const TCSDataPacket& APacket)
{
    // Malformed JSON gives an empty object, and each check below skips a missing field, so such a
    // reply changes nothing.
    const QJsonObject o = QJsonDocument::fromJson(APacket.GetPacketData()).object();
    const QString server = o.value(QLatin1String("server_version")).toString();
    // Compared number by number: 9.5.0 is older than 19.0.0, though as text it would sort after
    // it. The exception ends in DispatchServerResponse, which for an accepted reply wraps the text
    // in its own.
    if (!server.isEmpty() && QVersionNumber::fromString(server) < QVersionNumber(19, 0, 0))
        throw Exception(fl::Format(Text("IDS_152"), {QStringLiteral("19.0.0")}));
    const QString minimum = o.value(QLatin1String("min_client_version")).toString();
    const QString own = QCoreApplication::applicationVersion();
    // Without an application version set there is nothing to compare, and the minimum is not
    // enforced.
    if (!minimum.isEmpty() && !own.isEmpty() &&
        QVersionNumber::fromString(minimum) > QVersionNumber::fromString(own))
        throw Exception(fl::Format(Text("IDS_154"), {minimum}));
    // The option is overwritten only when the server names a value; otherwise the local setting
    // stays.
    if (o.contains(QLatin1String("sspi_package"))) {
        const QJsonValue v = o.value(QLatin1String("sspi_package"));
        // The number may come as JSON text or as a number: "2" and 2 both give 2, and a text that
        // is no number gives 0.
        Options().SSPIPackage = v.isString() ? v.toString().toInt() : v.toInt();
    }
    if (o.contains(QLatin1String("sspi_target")))
        Options().SSPITarget = o.value(QLatin1String("sspi_target")).toString();
}
