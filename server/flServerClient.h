#pragma once
// The client of the enterprise server: one TLS connection with its transport key, requests one
// at a time, the frames the server pushes in between and the first look at every received packet
// (results, key agreement, locks, link fetches). It owns no window: where a user must be asked or
// told something, or where a packet is the session's or a view's business, it calls the hooks
// its owner sets.
#include "model/flCSDataPacket.h"
#include "model/flKeyTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QJsonObject;
class TECDH;
class TFRDAccessRights;
class TGenTemplate;
class TIconItem;
class TInfo2Item;
class TInfo2Items;
class QIODevice;
class TPassFile;
class TFLCertChainEngine;
class TFLServerUser;
class TFLGraphConnector;
class TOidcConnector;
class TLangTexts;
class TSSPIAuthenticator;
struct TSharedLink;
class TTlsClient;
class TUdpClient;
enum class TIPVersion;
struct stack_st_X509;
typedef struct x509_st X509;

namespace fl::server {
// The connection state shared by the client and the session: signed on, and ended by the user,
// the server or a failed sign-on (no automatic reconnection follows).
extern bool ServerSignedOn;
extern bool ServerConnectAborted;
// Whether the last one-time-code request lets the user mark this computer as trusted.
extern bool ServerTrustDevice;
} // namespace fl::server

// One change of a server database as it goes out: the packet, the object that a push echoing
// the change names (the sender's own then), and whether its reply is awaited.
struct TChangeRequest {
    TCSDataPacket Packet;
    QString Object;
    bool Wait = true;
};

class TServerClient {
public:
    // The texts come from the manager's language section (its own copy when none is given).
    explicit TServerClient(const TLangTexts* texts = nullptr);
    ~TServerClient();
    TServerClient(const TServerClient&) = delete;
    TServerClient& operator=(const TServerClient&) = delete;

    // ---- Connection ----
    // Configures the connection before each connect (time-outs, IP version, TLS 1.3, check).
    void InitTcpClient();
    // Connects to host and port, agrees on the transport key and leaves the connection ready for
    // the sign-on; raises on failure (the key agreement's text, or the socket error) with the
    // connection closed.
    void OpenServerConnection(const QString& host, int port);
    // Connects to the host and port set on the connection under the built-in key, without key
    // agreement (the provider list is asked so).
    void OpenPlainConnection();
    // Closes the connection and forgets the request in flight and the unread input.
    void Disconnect();
    // The TLS layer's question about one certificate of the server's chain.
    bool VerifyCallback(X509* cert, int depth, bool preverified, int error, stack_st_X509* untrusted);
    // Ends the connection attempt as the user's or the server's own ending.
    void AbortConnection();

    // ---- Requests ----
    // The one request routine of every sender: check, send, read. False with LastServerResponse
    // when anything failed; a request started while another waits ends with EAbort.
    bool ServerRequest(TCSDataPacket& packet, bool waitForReply = true);
    // Encodes and writes one frame; the packet's buffers are wiped and freed afterwards.
    void SendDataPacket(TCSDataPacket& AData);
    // Reads the reply to the request just sent and dispatches it (frames of other codes that come
    // first are dispatched as pushes); raises on failure after reporting the lost connection.
    void GetServerResponse();
    // Reads every frame waiting now, each dispatched as a push; raises when the connection is gone.
    void ReadWaitingFrames();
    // Acts on one received packet; never raises; the packet is finalized.
    void DispatchServerResponse(TCSDataPacket& APacket);
    // The user-facing text of the last result.
    QString LastServerResponse() const;

    // ---- Probe and sign-on (flServerClientSignOn.cpp) ----
    // The UDP probe of the connection's host and port; raises on an incompatible server.
    void CheckServerInfo();
    bool ServerInfoChecked() const { return FServerInfoChecked; }
    TUdpClient& UdpClient() const { return *IdUDPClient1; }
    // A host name as typed: no control characters, no blanks, at most 253 characters.
    static bool PlausibleHost(const QString& host);
    // The client description sent with every sign-on.
    static QByteArray GetClientInfo(const QString& ACode, bool ATrustDevice);
    // The sign-on by name and password (mode 1) or domain account (mode 4), with the client
    // description; true when the server accepted it.
    bool SignOnWithPassword(int mode, const QString& user, const QString& password, const QString& code,
                            bool trustDevice);
    // The desktop sign-on's authenticator, made anew for the connection's host from the options.
    void InitSSPIConnector();
    TSSPIAuthenticator* SSPIAuthenticator() const { return FSSPIAuthenticator.get(); }
    // The user record of the last accepted sign-on (empty before).
    TFLServerUser& CurrentServerUser() { return *FServerUser; }
    const TFLServerUser& ServerUser() const { return *FServerUser; }
    void GetUserInfo(const TCSDataPacket& APacket);
    // The server asked for a password change at sign-on (mode 1): run once signed on.
    bool PasswordChangeDue() const { return FPasswordChangeDue; }
    void SetPasswordChangeDue(bool value) { FPasswordChangeDue = value; }
    // Starts a sign-on afresh: no session, no ending, no outcome or password change of the last
    // attempt, and an open connection closed.
    void BeginSignOn();
    // The address as typed: raises on an implausible host or a port out of range.
    static void CheckAddress(const QString& host, int port);
    // Probes the connection's host and port, connects and agrees on the transport key; raises.
    void ConnectForSignOn();
    // The desktop sign-on (mode 0): the authenticator's tokens until the server accepts or
    // refuses; true when signed on.
    bool SignOnWithDesktopAccount(const QString& code, bool trustDevice);
    // The Entra ID sign-on (mode 2) with the user's id and id token; true when accepted.
    bool SignOnWithAzure(const QString& userId, const QString& idToken, const QString& code, bool trustDevice);
    // The OpenID sign-on (mode 3) with the provider's id and the id token, or the access token
    // when there is none and the provider answers with a code; true when accepted.
    bool SignOnWithOidc(const QString& providerId, const QString& idToken, const QString& accessToken,
                        uint32_t responseTypes, const QString& code, bool trustDevice);
    // The passkey sign-on (mode 5) with the authenticator's assertion (JSON); true when accepted.
    bool SignOnWithPasskey(const QString& assertion, const QString& code, bool trustDevice);
    // The interactive sign-ins at the identity provider that give those tokens; each raises with
    // the connector's reason. A configuration that does not load is fetched anew next time.
    static void SignInAtAzure(TFLGraphConnector& graph);
    static void SignInAtOidcProvider(TOidcConnector& oidc);
    // Asks for the passkey challenge; its options are in WebAuthnBytes afterwards.
    bool RequestPasskeyChallenge();
    // The user's sign-off: the connection closed as ended, so no reconnection follows.
    void SignOff();

    // ---- Shared links (flServerClientSharedLinks.cpp) ----
    // The link by its approval or reveal identifier (ACode names which), decoded; raises with the
    // server's text when refused. AWipe wipes the reply's text afterwards.
    std::unique_ptr<TSharedLink> FetchSharedLink(uint32_t ACode, const QString& AId, bool AWipe);
    // Asks for the linked entry with the one-time code (empty when none was asked for); true when
    // the entry arrived. A refusal leaves LastServerResult (a code asked for) and its text.
    bool RevealSharedSecret(const QString& ASecretUUID, const QString& ACode);
    // The revealed entry (owned here, until ClearSharedSecret or the next reveal) and its document.
    TInfo2Item* SharedInfoItem() const { return FSharedInfoItem.get(); }
    const QByteArray& SharedDocument() const { return FSharedDocument; }
    // Frees the revealed entry and wipes its document.
    void ClearSharedSecret();
    // A new link to an entry of the database (its file name on the server): the link as XML.
    static TCSDataPacket CreateSharedLinkRequest(const QString& database, const TSharedLink& link);
    // The supervisor's answer to a link (IsApproved, ExtendMinutes): an approval or a rejection.
    static TCSDataPacket SharedSecretAnswerRequest(const TSharedLink& link);

    // ---- Requests of the session besides changes (flServerClientPackets.cpp) ----
    // Built as they go out; the owner sends them with ServerRequest. Databases are named by their
    // file name on the server.
    // The provider list (asked under the built-in key) and the list of the user's databases.
    static TCSDataPacket OidcProvidersRequest();
    static TCSDataPacket ServerDatabasesRequest();
    // A database's download, and the notice that the user closed it.
    static TCSDataPacket GetFileRequest(const QString& database);
    static TCSDataPacket CloseFileRequest(const QString& database);
    // The announcement (csStartPrinting or csStartExport) with the user's reason.
    static TCSDataPacket AnnouncementRequest(uint32_t code, const QString& database, const QString& reason);
    // The server password's change: both passwords as setting strings, on two lines.
    static TCSDataPacket ChangePasswordRequest(const QString& oldPassword, const QString& newPassword);
    // The user's passkeys: the server's options for a new one, the authenticator's response to
    // store, and the deletion of one by its credential id.
    static TCSDataPacket PasskeyOptionsRequest(const QString& userId);
    static TCSDataPacket StorePasskeyRequest(const QString& userId, const QString& response);
    static TCSDataPacket DeletePasskeyRequest(const QString& userId, const QString& credentialId);
    // Asks for a local policy newer than the time stamp, with the token the installation expects;
    // the stamp travels as the 8 bytes of its little-endian double.
    static TCSDataPacket LocalPolicyRequest(const QString& token, double timeStamp);

    // ---- Changes of a server database (flServerClientChanges.cpp) ----
    // The requests name the database by its file name on the server, the rights requests by its
    // fingerprint; the data are copies of the items (unencrypted: the frame is encrypted).
    static TChangeRequest CreateItemRequest(const QString& database, const TInfo2Item* parent, const TInfo2Item& item);
    static TChangeRequest CreateFolderRequest(const QString& database, const TInfo2Item* parent,
                                              const TInfo2Item& folder);
    static TChangeRequest UpdateItemRequest(const QString& database, const TInfo2Item& item);
    // The folder's own properties, without its content.
    static TChangeRequest UpdateFolderRequest(const QString& database, const TInfo2Item& folder);
    static TChangeRequest RenameFolderRequest(const QString& database, const TInfo2Item& folder, const QString& name);
    static TChangeRequest MoveItemRequest(const QString& database, const TInfo2Item& item, const TInfo2Item* parent);
    static TChangeRequest LockItemRequest(const QString& database, const TInfo2Item& item);
    static TChangeRequest UnlockItemRequest(const QString& database, const TInfo2Item& item);
    // A move to the recycle bin, a deletion or a restore (by code) of the items named.
    static TChangeRequest ItemListRequest(const QString& database, uint32_t code, const QStringList& fingerprints,
                                          const QString& reason);
    // Its reply comes with the frames read between requests, like a push.
    static TChangeRequest AccessItemRequest(const QString& database, const TInfo2Item& item);
    static TChangeRequest CategoryRequest(const QString& database, uint32_t code, const QString& name);
    static TChangeRequest AddGenTemplateRequest(const QString& database, const TGenTemplate& tpl);
    static TChangeRequest DeleteGenTemplateRequest(const QString& database, const TGenTemplate& tpl);
    // The icon's CRC as it stands: the caller brings it up to date first.
    static TChangeRequest AddImageRequest(const QString& database, const TIconItem& icon);
    static TChangeRequest DeleteImageRequest(const QString& database, const TIconItem& icon);
    static TChangeRequest UpdateIconItemRequest(const QString& database, const TIconItem& icon);
    static TChangeRequest DeleteIconItemRequest(const QString& database, const QString& imageName);
    // A document of the entry from the whole stream, its download, and an import of copies of
    // the items (below the parent folder, or at the top level).
    static TChangeRequest CreateDocumentRequest(const QString& database, const TInfo2Item& item, QIODevice& data);
    static TChangeRequest LoadDocumentRequest(const QString& database, const TInfo2Item& item);
    static TChangeRequest ImportRequest(const QString& database, const TInfo2Items& items, const TInfo2Item* parent);
    // The database's properties without its items.
    static TChangeRequest UpdateDatabaseRequest(const QString& database, const TPassFile& db);
    static TChangeRequest AddPermissionRequest(const QString& databaseFingerprint, const TFRDAccessRights& rights);
    static TChangeRequest DeletePermissionRequest(const QString& databaseFingerprint,
                                                  const TFRDAccessRights& permission);
    static TChangeRequest RevokePermissionRequest(const QString& databaseFingerprint, const QStringList& fingerprints);
    // RequestApproval with a reason, BreakSeal without; seal is "seal id=entry fingerprint", or
    // empty when the entry has no active seal.
    static TChangeRequest SealRequest(const QString& database, const QString& seal, const QString* reason);
    // Sends the change as ServerRequest does, its object marked as locked meanwhile; what raises
    // leaves no object marked and no result.
    bool SendChange(TChangeRequest& request);

    // ---- Pushed changes waiting for the open dialogs to close ----
    int QueuedPushes() const { return int(FPushQueue.size()); }
    // Dispatches the waiting changes while no dialog is open and no request waits; true when
    // none is left.
    bool DispatchQueuedPushes();

    // ---- Hooks of the owner ----
    // Every packet that is not the connection's own business (sign-on replies, lists, downloads,
    // pushed changes...), with its code; what it raises makes the request fail.
    std::function<void(TCSDataPacket& packet, uint32_t code)> OnPacket;
    // Runs before each request and raises when there is no connection and none can be made (the
    // session reconnects here). Without it a closed connection fails the request.
    std::function<void()> OnCheckConnection;
    // A request the owner holds back (a change to a database whose view waits to be read
    // again): the refusal's text; empty lets it go out. Downloads and locks are never held.
    std::function<QString(const TCSDataPacket& packet, uint32_t code)> OnHoldRequest;
    // A change went out and its reply could not be read: the server may hold it or not, so the
    // owner reads that database again. With the database's name and the change's code.
    std::function<void(const QString& databaseName, uint32_t code)> OnChangeReplyUnreadable;
    // The connection broke during a request.
    std::function<void()> OnConnectionLost;
    // The server refused the connection or a sign-on; the client has marked the connection
    // ended. Without it the connection is closed here.
    std::function<void(const QString& text)> OnRefused;
    // An Entra ID sign-on was accepted for the tenant the reply names.
    std::function<void(const QString& tenant)> OnAzureTenant;
    // A failure to be shown (the key agreement's).
    std::function<void(const QString& text)> OnWarning;
    // A change was queued for later.
    std::function<void()> OnPushQueued;
    // The server's certificate failed the check: true to connect anyway.
    std::function<bool(X509* cert, uint32_t chainResult, const QString& error)> OnUntrustedCertificate;
    // Called with the name of a temporary file that a large send creates (tests watch it).
    std::function<void(const QString&)> OnSendTempFile;

    // ---- State ----
    TTlsClient& TcpClient() const { return *csNetwork2; }
    TFLCertChainEngine& CertChainEngine() const { return *FLCertChainEngine; }
    TECDH& ECDH() const { return *FECDH; }
    const TKey256& TransportKey() const { return FTransportKey; }
    bool ServerResult() const { return FServerResult; }
    int32_t LastServerResult() const { return FLastServerResult; }
    const QString& LastServerResponseText() const { return FLastServerResponse; }
    bool ServerTransfer() const { return FServerTransfer; }
    // A request is in flight (its reply not yet read).
    bool RequestPending() const { return FPendingCode != 0; }
    // The outcome of a request as the owner's steps correct it.
    void SetServerResult(bool value) { FServerResult = value; }
    void SetLastServerResult(int32_t value) { FLastServerResult = value; }
    void SetLastServerResponse(const QString& text) { FLastServerResponse = text; }
    // Forgets the outcome of the last request (before a new connection).
    void ClearOutcome();
    bool SendingOffline() const { return FSendingOffline; }
    void SetSendingOffline(bool value) { FSendingOffline = value; }
    // The object a lock or change request is about; a push naming it is the sender's own.
    const QString& LockedObject() const { return FLockedObject; }
    void SetLockedObject(const QString& object) { FLockedObject = object; }
    // The data of the last shared-link fetch reply (the link as XML), until the fetch reads it.
    const QString& LastServerData() const { return FLastServerData; }
    void ClearLastServerData(bool wipe);
    // What the last sign-on reply asked for: the code prompt's text, the enrolment's picture and
    // the WebAuthn options.
    const QString& TwoFactorResponse() const { return FTwoFactorResponse; }
    const QByteArray& ServerQR() const { return FServerQR; }
    const QByteArray& WebAuthnBytes() const { return FWebAuthnBytes; }
    void SetWebAuthnBytes(const QByteArray& bytes) { FWebAuthnBytes = bytes; }

private:
    QString Text(const char* id) const;
    // Sends a sign-on packet with the client description; true when accepted.
    bool SendSignOn(TCSDataPacket& packet, const QString& code, bool trustDevice);
    void OpenServerConnectionSteps();
    void QueuePush(TCSDataPacket& APacket);
    void ShowSharedKeyError(const QString& text);
    void Refuse(const QString& text);
    bool ProbeServerInfo(TIPVersion version, QJsonObject& reply);
    // A sign-on reply: accepted (the user record), continued (desktop sign-on, passkey) or refused.
    void DispatchSignOn(TCSDataPacket& APacket, uint32_t code);
    // The server's information: a server or a client too old raises; the desktop sign-on's
    // package and target follow the server's.
    void ReadServerInformation(const TCSDataPacket& APacket);
    // A reveal reply: the entry, detached from any database, read-only, held in memory only.
    void ReadSharedSecret(TCSDataPacket& APacket);

    std::unique_ptr<TLangTexts> FOwnTexts;
    const TLangTexts* FTexts;
    std::unique_ptr<TTlsClient> csNetwork2;
    std::unique_ptr<TECDH> FECDH;
    std::unique_ptr<TFLCertChainEngine> FLCertChainEngine;
    TKey256 FTransportKey{};
    bool FServerTransfer = false;
    bool FWaitingServerResponse = false;
    bool FServerResult = false;
    int32_t FLastServerResult = 0;
    QString FLastServerResponse;
    QString FLastServerData;
    QString FLockedObject;
    QString FTwoFactorResponse;
    QByteArray FServerQR;      // PNG of a two-factor enrolment
    QByteArray FWebAuthnBytes; // the last WebAuthn options the server sent
    bool FSendingOffline = false;
    // The code (low 24 bits) whose reply the request in flight waits for; 0 when none.
    uint32_t FPendingCode = 0;
    // The reply just dispatched was accepted but could not be used.
    bool FReplyUnreadable = false;
    // A push of another user's change that arrived while a dialog was open waits here, in order.
    std::deque<TCSDataPacket> FPushQueue;
    std::unique_ptr<TFLServerUser> FServerUser;
    std::unique_ptr<TSSPIAuthenticator> FSSPIAuthenticator;
    std::unique_ptr<TUdpClient> IdUDPClient1;
    bool FServerInfoChecked = false;
    bool FPasswordChangeDue = false;
    std::unique_ptr<TInfo2Item> FSharedInfoItem;
    QByteArray FSharedDocument;
};
