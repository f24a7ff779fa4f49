// The client's part of the sign-on: the UDP probe, the client description, the password sign-on,
// the desktop sign-on's authenticator, the user record and the sign-on replies.
#include "server/flServerClient.h"

#include "identity/flGraph.h"
#include "identity/flOidc.h"
#include "identity/flOidcProviders.h"
#include "passkeys/flJson.h"
#include "platform/flExceptions.h"
#include "platform/flFormat.h"
#include "platform/flTlsClient.h"
#include "platform/flWinErrors.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "server/flWindowsAuth.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTimer>

using namespace fl::server;

namespace {

// A probe text longer than this is ignored; a host name has DNS's limit.
constexpr int kProbeTextLimit = 256;
constexpr int kHostNameLimit = 253;

// Sets present only when the key holds a string of at most 256 characters, so the caller can tell
// a missing or oversized text (257 characters, say) from one that was sent empty. Both come back
// as an empty string.
QString ProbeText(const QJsonObject& o, const char* key, bool& present)
{
    const QJsonValue v = o.value(QLatin1String(key));
    present = v.isString() && v.toString().size() <= kProbeTextLimit;
    return present ? v.toString() : QString();
}

// Writes out only on success, so callers can reuse one variable for several keys and a failed read
// never changes the target option. JSON numbers are doubles: 3 passes, while 2.5, the text "3" and
// a missing key are refused.
bool ProbeInteger(const QJsonObject& o, const char* key, int& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    // The range first: converting a number beyond 64 bits is undefined.
    if (d < -1e9 || d > 1e9 || d != double(qint64(d))) return false;
    out = int(d);
    return true;
}

} // namespace

// A filter on characters only; nothing is resolved here. It refuses an empty name, one over 253
// characters, and one holding a space, a control character or DEL. Letters outside ASCII pass.
bool TServerClient::PlausibleHost(const QString& host)
{
    if (host.isEmpty() || host.size() > kHostNameLimit) return false;
    for (const QChar c : host)
        if (c.unicode() < 0x21 || c.unicode() == 0x7F || c.category() == QChar::Other_Control) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Probe

bool TServerClient::ProbeServerInfo(TIPVersion version, QJsonObject& reply)
{
    TUdpClient& u = *IdUDPClient1;
    // Runs on each way out, exceptions included, so the attempt with the other IP version starts
    // from a closed socket.
    auto close = qScopeGuard([&u] { u.Disconnect(); });
    try {
        u.IPVersion = version;
        if (!u.Connect()) return false;
        u.Send(QByteArrayLiteral("HLO"));
        const QByteArray datagram = u.Receive();
        if (datagram.isEmpty() || datagram.size() > 65535) return false;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(datagram, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
        // Written only after the datagram proved to be a JSON object, so a failed attempt leaves
        // the caller's object untouched.
        reply = doc.object();
        return true;
    } catch (...) {
        // An exception counts as no reply, which lets CheckServerInfo go on from IPv4 to IPv6.
        return false;
    }
}

// Asks the server for its versions and sign-on settings before a connection. No reply is not an
// error: the options keep their values, the flag stays false and the next call probes again. Only
// a version conflict throws.
void TServerClient::CheckServerInfo()
{
    TTlsClient& c = *csNetwork2;
    TUdpClient& u = *IdUDPClient1;
    // A host and port that have already answered are not probed again; a change of either one
    // causes a new probe.
    if (FServerInfoChecked && u.Host == c.Host && u.Port == c.Port) return;
    u.Host = c.Host;
    u.Port = c.Port;
    QJsonObject reply;
    // IPv6 is tried only when IPv4 brought no usable reply.
    FServerInfoChecked = ProbeServerInfo(TIPVersion::v4, reply) || ProbeServerInfo(TIPVersion::v6, reply);
    if (!FServerInfoChecked) return;
    bool present = false;
    const QString serverVersion = ProbeText(reply, "server_version", present);
    if (present && CompareVersions(serverVersion, QStringLiteral("19.0.1")) < 0) {
        // Without this reset the next attempt at the same address would take the early return
        // above and skip the version check.
        FServerInfoChecked = false;
        throw Exception(fl::Format(Text("IDS_47"), {QStringLiteral("19.0.1")}));
    }
    const QString minClient = ProbeText(reply, "min_client_version", present);
    if (present && CompareVersions(minClient, GetProgramVersion()) > 0) {
        FServerInfoChecked = false;
        throw Exception(fl::Format(Text("IDS_50"), {minClient}));
    }
    int number = 0;
    // A value outside 0 to 2 leaves the option as it was. InitSSPIConnector reads the SSPI options
    // set below, so the probe has to come before a desktop sign-on.
    if (ProbeInteger(reply, "ipv", number) && number >= 0 && number <= 2) Options().ServerIPV = number;
    if (ProbeInteger(reply, "sspi_package", number)) Options().SSPIPackage = number;
    const QString target = ProbeText(reply, "sspi_target", present);
    // Tested by presence, not by content: an empty target that was sent replaces the old one, a
    // missing key keeps it.
    if (present) Options().SSPITarget = target;
}

// ---------------------------------------------------------------------------------------------
// Client description, sign-on and user record

QByteArray TServerClient::GetClientInfo(const QString& ACode, bool ATrustDevice)
{
    TJsonNode info = TJsonNode::Object();
    info.Add(QStringLiteral("token"), Options().DeviceUuid);
    info.Add(QStringLiteral("code"), ACode);
    // The flag travels as the text "-1" or "0", not as a JSON boolean.
    info.Add(QStringLiteral("trust"), ATrustDevice ? QStringLiteral("-1") : QStringLiteral("0"));
    info.Add(QStringLiteral("description"), GetComputerDnsHostName());
    info.Add(QStringLiteral("user"), GetUserSamName());
    info.Add(QStringLiteral("platform"), GetWindowsVersionText());
    info.Add(QStringLiteral("version"), GetProgramVersion());
    // Callers widen these bytes with fromLatin1, one character per byte, so a name outside ASCII
    // survives only if the JSON has it escaped.
    return info.ToJson(true);
}

// Mode 1 selects the password request; any other mode is sent as a domain sign-on. The marker sits
// above the code's 24 bits: 0x19001 goes out as 0x01019001, and CodeOf gives 0x19001 again. User,
// password and client description each have their own slot in the packet.
bool TServerClient::SignOnWithPassword(int mode, const QString& user, const QString& password, const QString& code,
                                       bool trustDevice)
{
    TCSDataPacket packet;
    packet.dwRequestType = (mode == 1 ? csSignOnPassword : csSignOnDomain) | csSignOnMarker;
    packet.SetPacketDataString(user);
    packet.SetPacketData2String(password);
    packet.SetPacketText(QString::fromLatin1(GetClientInfo(code, trustDevice)));
    return ServerRequest(packet);
}

// Puts the shared sign-on state back to its start, so it has to run before the connection and the
// sign-on request of a new attempt. A leftover FPasswordChangeDue would otherwise carry the last
// attempt's password change into this one.
void TServerClient::BeginSignOn()
{
    ServerSignedOn = false;
    ServerConnectAborted = false;
    FPasswordChangeDue = false;
    // A connect that fails before any reply must not be taken for the last attempt's answer
    // (a code prompt again instead of the connection error).
    ClearOutcome();
    // An open connection is dropped, so the new attempt does not continue on the last one's
    // session.
    if (csNetwork2->Connected()) csNetwork2->Disconnect();
}

// Throws the system's "invalid parameter" text for a bad host and a bad port alike. Ports 1 and
// 65535 are accepted, 0 and 65536 are not.
void TServerClient::CheckAddress(const QString& host, int port)
{
    if (!PlausibleHost(host)) throw Exception(fl::WinErrorText(fl::WinErrorInvalidParameter));
    if (port < 1 || port > 65535) throw Exception(fl::WinErrorText(fl::WinErrorInvalidParameter));
}

void TServerClient::ConnectForSignOn()
{
    // Probed first, so that a version conflict throws before the connection is opened.
    CheckServerInfo();
    OpenServerConnection(csNetwork2->Host, csNetwork2->Port);
}

// Exchanges SSPI tokens until one side is done. GetClientContext writes the client's next token,
// ServerRequest sends it, and DispatchSignOn hands the server's token back to the same
// authenticator, so each round depends on the reply of the round before. The first packet carries
// the account name, the later ones the client description.
bool TServerClient::SignOnWithDesktopAccount(const QString& code, bool trustDevice)
{
    InitSSPIConnector();
    TSSPIAuthenticator& auth = *FSSPIAuthenticator;
    TCSDataPacket packet;
    {
        QBuffer token;
        token.open(QIODevice::WriteOnly);
        auth.GetClientContext(token);
        packet.dwRequestType = csSignOnSspiFirst | csSignOnMarker;
        packet.SetPacketData(token.data());
        packet.SetPacketData2String(GetWindowsAccountName());
    }
    if (!ServerRequest(packet)) return false;
    // DispatchSignOn sets ServerSignedOn on success and FServerResult when the server wants
    // another round; SignOff sets ServerConnectAborted.
    while (!ServerSignedOn && FServerResult && !ServerConnectAborted) {
        // A short local event loop lets pending events run between rounds, so the flags tested
        // above can change meanwhile.
        QEventLoop pause;
        QTimer::singleShot(10, &pause, &QEventLoop::quit);
        pause.exec();
        QBuffer token;
        token.open(QIODevice::WriteOnly);
        auth.GetClientContext(token);
        TCSDataPacket next;
        next.dwRequestType = csSignOnSspiNext | csSignOnMarker;
        next.SetPacketText(QString::fromLatin1(GetClientInfo(code, trustDevice)));
        next.SetPacketData(token.data());
        if (!ServerRequest(next)) return false;
    }
    // Still false when the loop ended through a refusal or an abort.
    return ServerSignedOn;
}

// Signs nobody on: DispatchSignOn stores the reply in FWebAuthnBytes. It has to succeed before
// SignOnWithPasskey, whose assertion answers that challenge.
bool TServerClient::RequestPasskeyChallenge()
{
    TCSDataPacket challenge;
    challenge.dwRequestType = csSignOnPasskeyChallenge | csSignOnMarker;
    return ServerRequest(challenge);
}

bool TServerClient::SignOnWithAzure(const QString& userId, const QString& idToken, const QString& code,
                                    bool trustDevice)
{
    TCSDataPacket packet;
    packet.dwRequestType = csSignOnAzure | csSignOnMarker;
    packet.SetPacketDataString(userId);
    packet.SetPacketData2String(idToken);
    return SendSignOn(packet, code, trustDevice);
}

bool TServerClient::SignOnWithOidc(const QString& providerId, const QString& idToken, const QString& accessToken,
                                   uint32_t responseTypes, const QString& code, bool trustDevice)
{
    TCSDataPacket packet;
    packet.dwRequestType = csSignOnOidc | csSignOnMarker;
    packet.SetPacketDataString(providerId);
    // The ID token takes precedence: with only rtCode set but an ID token in hand, the ID token is
    // sent. The access token goes out only if no ID token is present and rtIdToken is not set.
    // Both share one slot, so the server gets a single token.
    if ((responseTypes & ResponseTypeBit(TResponseType::rtIdToken)) || !idToken.isEmpty())
        packet.SetPacketData2String(idToken);
    else if ((responseTypes & ResponseTypeBit(TResponseType::rtCode)) || !accessToken.isEmpty())
        packet.SetPacketData2String(accessToken);
    return SendSignOn(packet, code, trustDevice);
}

bool TServerClient::SignOnWithPasskey(const QString& assertion, const QString& code, bool trustDevice)
{
    TCSDataPacket packet;
    packet.dwRequestType = csSignOnPasskeyAssertion | csSignOnMarker;
    packet.SetPacketDataString(assertion);
    return SendSignOn(packet, code, trustDevice);
}

// Returns only once the ID token has been validated, so a caller can pass it on to
// SignOnWithAzure; each failed step throws the connector's own error text. "organizations" is
// Microsoft's shared tenant for work and school accounts.
void TServerClient::SignInAtAzure(TFLGraphConnector& graph)
{
    if (!graph.LoadConfig(QStringLiteral("organizations"))) throw Exception(graph.LastError);
    if (!graph.LoginAsUser()) throw Exception(graph.LastError);
    if (!graph.ValidateIdToken()) throw Exception(graph.LastError);
}

void TServerClient::SignInAtOidcProvider(TOidcConnector& oidc)
{
    if (!oidc.LoadConfig()) {
        // Both files are removed so that a later attempt cannot start again from the same stored
        // configuration and keys.
        QFile::remove(oidc.ConfigFile);
        QFile::remove(oidc.PublicKeysFile);
        throw Exception(oidc.LastError);
    }
    // Only the scopes the provider supports are asked for.
    const QStringList supported = oidc.SupportedScopes;
    // Runs backwards because removeAt shifts the entries after i, which have been checked by then.
    // Going forwards would skip the entry behind each removed one.
    for (int i = oidc.Scopes.size() - 1; i >= 0; --i)
        if (!supported.contains(oidc.Scopes.at(i))) oidc.Scopes.removeAt(i);
    if (!oidc.Login()) throw Exception(oidc.LastError);
    if (!oidc.ValidateTokens()) throw Exception(oidc.LastError);
}

// Fills the text slot with the client description, replacing any text the caller put there; the
// data slots are left to the caller.
bool TServerClient::SendSignOn(TCSDataPacket& packet, const QString& code, bool trustDevice)
{
    packet.SetPacketText(QString::fromLatin1(GetClientInfo(code, trustDevice)));
    return ServerRequest(packet);
}

void TServerClient::SignOff()
{
    // Set before the disconnect, so that code running while the connection closes already sees the
    // abort.
    ServerConnectAborted = true;
    ServerSignedOn = false;
    Disconnect();
}

void TServerClient::InitSSPIConnector()
{
    // An authenticator holds the state of one token exchange, so each sign-on gets a new one.
    // SignOnWithDesktopAccount keeps a reference to it, so this must not run during its loop.
    FSSPIAuthenticator.reset();
    FSSPIAuthenticator = std::make_unique<TSSPIAuthenticator>(Options().SSPIPackage);
    FSSPIAuthenticator->Target = Options().SSPITarget;
    FSSPIAuthenticator->ServerHost = csNetwork2->Host;
}

// Builds a new record and swaps it in at the end, so pointers to the previous user become invalid.
// Fields that are missing or of the wrong type keep their defaults, and an unreadable reply still
// leaves a record, with default values throughout.
void TServerClient::GetUserInfo(const TCSDataPacket& APacket)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(APacket.GetPacketData(), &error);
    auto user = std::make_unique<TFLServerUser>();
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject o = doc.object();
        auto text = [&](const char* key, QString& field) {
            if (o.value(QLatin1String(key)).isString()) field = o.value(QLatin1String(key)).toString();
        };
        text("name", user->Name);
        text("id", user->ID);
        text("fullname", user->FullName);
        text("email", user->Email);
        text("phone", user->Phone);
        int number = 0;
        if (ProbeInteger(o, "roles", number)) user->Roles = uint32_t(number);
        if (ProbeInteger(o, "authtype", number)) user->AuthType = number;
        if (ProbeInteger(o, "authmode", number)) user->AuthMode = uint32_t(number);
        if (o.value(QLatin1String("canpassword")).isBool()) user->CanPassword = o.value(QLatin1String("canpassword")).toBool();
        if (o.value(QLatin1String("canpasskey")).isBool()) user->CanPasskey = o.value(QLatin1String("canpasskey")).toBool();
        if (o.value(QLatin1String("passkeys")).isArray()) {
            for (const QJsonValue& v : o.value(QLatin1String("passkeys")).toArray()) {
                if (!v.isObject()) continue;
                TFLCredential* c = user->FLCredentials.Add();
                try {
                    c->FromJson(v.toObject());
                } catch (const std::exception&) {
                    // The credential was added before it was read, so a failed one is the last in
                    // the list; removing it keeps those read earlier.
                    user->FLCredentials.Delete(user->FLCredentials.Count() - 1);
                }
            }
        }
        // The server may move the client to another address; only a plausible one is taken.
        const QString host = o.value(QLatin1String("servername")).toString();
        if (o.value(QLatin1String("servername")).isString() && PlausibleHost(host)) Options().ServerAddress = host;
        // Host and port are taken independently of each other. Only the options change here; the
        // connection in use stays as it is.
        if (ProbeInteger(o, "serverport", number) && number >= 1 && number <= 65535) Options().ServerPort = number;
    }
    FServerUser = std::move(user);
}

// Expects the code without its marker, since the case labels have none. A handled reply returns
// from its case; a break leads to the common refusal at the end, also when a token arrives and
// there is no authenticator.
void TServerClient::DispatchSignOn(TCSDataPacket& APacket, uint32_t code)
{
    const uint32_t result = APacket.dwResult;
    switch (code) {
    case csSignOnSspiFirst:
        if (result == csrOk && FSSPIAuthenticator) {
            QBuffer token;
            token.setData(APacket.GetPacketData());
            token.open(QIODevice::ReadOnly);
            FSSPIAuthenticator->SetServerContext(token);
            return;
        }
        break;
    case csSignOnSspiNext:
        if (result == csrOk) {
            GetUserInfo(APacket);
            fl::server::ServerSignedOn = true;
            return;
        }
        if (result == csrSspiContinue && FSSPIAuthenticator) {
            QBuffer token;
            token.setData(APacket.GetPacketData());
            token.open(QIODevice::ReadOnly);
            FSSPIAuthenticator->SetServerContext(token);
            // Result 49 is not csrOk, yet the exchange is going well; without this the loop in
            // SignOnWithDesktopAccount would stop before the next token.
            FServerResult = true;
            return;
        }
        break;
    case csSignOnPasskeyChallenge:
        if (result == csrOk) {
            FWebAuthnBytes = APacket.GetPacketData();
            return;
        }
        break;
    default: // 0x19001, 0x19621, 0x19622, 0x19631, 0x19647, 0x19642
        // A due password change still counts as signed on, except after a passkey assertion, where
        // it is refused like other results.
        if (result == csrOk || (result == csrPasswordChange && code != csSignOnPasskeyAssertion)) {
            GetUserInfo(APacket);
            fl::server::ServerSignedOn = true;
            if ((code == csSignOnAzure || code == csSignOnAzure2) && !APacket.GetPacketText().isEmpty() &&
                OnAzureTenant)
                OnAzureTenant(APacket.GetPacketText());
            if (result == csrPasswordChange) {
                FServerResult = true;
                // The change is a request of its own: it runs once this reply has been handled.
                if (Options().SignOnMode == 1) FPasswordChangeDue = true;
            }
            return;
        }
        break;
    }
    // A refused sign-on (result 5 was refused before the code was looked at).
    if (result != csrServerNotRunning) Refuse(APacket.GetPacketText());
}
