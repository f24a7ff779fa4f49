#pragma once
// A stand-in for the enterprise server on 127.0.0.1 (or ::1), on a thread of its own: TCP with
// TLS 1.3 (1.2 only on request) and UDP on one port. It speaks the frame format with a codec of
// its own (not the client's classes), runs its side of the key agreement, answers requests by
// code through handlers (a reply, none, a delay, a close, raw bytes), pushes frames between
// requests and logs every request and connection. Later server features add handlers here.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TPassFile;

namespace fltest {

using FakeKey = std::array<uint8_t, 32>;

struct FakePacket {
    uint32_t Code = 0;
    uint32_t Result = 0;
    uint32_t Flags = 0; // as received; for a sent packet 0 means "4, plus 2 above 2 MiB"
    QByteArray Text;
    QByteArray Data;
    QByteArray Data2;
};

struct FakeReply {
    FakePacket Packet;          // Code 0: the request's code is echoed
    bool NoReply = false;       // answer nothing
    bool Close = false;         // close the connection (after Raw, when given) instead of answering
    uint32_t DelayMs = 0;       // wait before answering
    QByteArray Raw;             // sent as it is instead of a frame, when not empty
    std::vector<FakePacket> PushesFirst; // frames sent before the reply
    QByteArray Body;            // a prepared body (Packet encoded, compressed when BodyFlags has 2)
    uint32_t BodyFlags = 0;
};

// The frame codec of the protocol: magic, length, flags, then the body (zlib when flag 2, then
// AES-256 in the CBC stream format when flag 4).
// A database as the fake keeps it (a container without a password) read back; nullptr when it
// cannot be read.
std::unique_ptr<TPassFile> ReadPlainContainer(const QByteArray& bytes);

namespace FakeCodec {
constexpr uint32_t Magic = 0xF10C0014u;
QByteArray EncodeBody(const FakePacket& p);
QByteArray Encrypt(const QByteArray& plain, const FakeKey& key);
// False when the cipher text is no valid stream.
bool Decrypt(const QByteArray& cipher, const FakeKey& key, QByteArray& plain);
QByteArray Compress(const QByteArray& plain);
bool Inflate(const QByteArray& z, QByteArray& plain, size_t limit);
// A zlib stream of head followed by zeros zero bytes, made in pieces (a bomb: a few hundred KiB
// that inflate to far more than a frame may hold).
QByteArray CompressWithZeros(const QByteArray& head, int64_t zeros);
// A whole frame; flags 0 chooses 4 (and 2 when the data buffers exceed 2 MiB).
QByteArray EncodeFrame(const FakePacket& p, const FakeKey& key, uint32_t flags = 0);
// The flags EncodeFrame chooses for a packet, and its body before encryption.
uint32_t DefaultFlags(const FakePacket& p);
QByteArray PackBody(const FakePacket& p, uint32_t flags);
// A frame of a body packed under flags (encrypted here when the flags ask).
QByteArray FrameOfBody(const QByteArray& body, const FakeKey& key, uint32_t flags);
// Decodes flags and body (the frame without magic and length).
bool DecodeRest(const QByteArray& rest, const FakeKey& key, FakePacket& out);
// A frame head with any magic and length, followed by the given bytes.
QByteArray RawFrame(uint32_t magic, uint32_t length, const QByteArray& rest);
} // namespace FakeCodec

// Test certificates made with OpenSSL into a folder: a CA, a server certificate signed by it, and
// the files a test points the client (SSL_CERT_FILE) and the fake at.
struct FakeCertificateSet {
    QString CaFile;    // the CA certificate (what the client trusts)
    QString ChainFile; // the server certificate followed by nothing else (the CA is the issuer)
    QString KeyFile;   // the server's private key
};
enum class FakeCertKind { Trusted, UnknownCa, Expired };
// Writes a CA "Fake Test CA" and a server certificate for the DNS name into folder; Trusted and
// Expired are signed by that CA, UnknownCa by a second CA that the CA file does not hold.
FakeCertificateSet MakeFakeCertificates(const QString& folder, FakeCertKind kind,
                                        const QString& dnsName = QStringLiteral("localhost"));

// A user of the sign-on. Result 0 signs on with Json; 21, 22, 33 and 34 ask for a code (the
// sign-on that brings a code equal to Code, or any code when Code is empty, then succeeds); 23
// signs on asking for a password change; any other result refuses with Text.
struct FakeUser {
    QByteArray Password;
    QByteArray Json;
    uint32_t Result = 0;
    QByteArray Text;          // prompt of 21, text of a refusal
    bool TrustAllowed = true; // 21: whether the computer may be trusted
    QByteArray Png;           // 22
    QByteArray Secret;        // 22
    QByteArray Options;       // 33, 34: the WebAuthn options
    QByteArray Code;
};

// A refusal of the server's rule table: a request of that user (empty: anyone) and code (low 24
// bits) about that object (empty: any; for a list, the one element) is answered with the result
// and text; Drop closes the connection instead.
struct FakeRule {
    QByteArray User;
    uint32_t Code = 0;
    QString Fingerprint;
    uint32_t Result = 4;
    QByteArray Text = "Access denied";
    bool Drop = false;
};

class FakeEnterpriseServer {
public:
    using Handler = std::function<FakeReply(const FakePacket& request)>;

    enum class KeyAgreement { Normal, Refuse, BadPem, ForeignCurve, HugePem };
    enum class Probe { Json, Silent, Junk };

    struct Config {
        QString ChainFile;
        QString KeyFile;
        bool Tls = true;
        bool Tls12Only = false;
        bool IPv6 = false;
        uint16_t Port = 0;         // 0: any free port
        int Curve = 415;           // announced curve (OpenSSL number)
        KeyAgreement Agreement = KeyAgreement::Normal;
        Probe ProbeMode = Probe::Json;
        QByteArray ProbeReply = R"({"server_version":"19.0.1","min_client_version":"19.0.0","ipv":1})";
        FakeKey InitialKey{};      // the key the agreement travels under
        bool SendTickets = true;   // TLS 1.3 session tickets after the handshake
        int64_t CutAfterBytes = -1; // close a connection once it sent more than this
        // Sign-on mode 0 as a GSSAPI acceptor (the default keytab, KRB5_KTNAME, and for NTLM the
        // NTLM_USER_FILE of the process).
        bool Gssapi = false;
    };

    explicit FakeEnterpriseServer(Config config);
    ~FakeEnterpriseServer();
    FakeEnterpriseServer(const FakeEnterpriseServer&) = delete;
    FakeEnterpriseServer& operator=(const FakeEnterpriseServer&) = delete;

    bool Start();
    void Stop();
    uint16_t Port() const { return FPort; }

    // Replaces the answer to a request code (low 24 bits).
    void SetHandler(uint32_t code, Handler handler);
    // Sent on the newest connection as soon as the server thread gets to it.
    void Push(const FakePacket& packet);
    void SendRaw(const QByteArray& bytes);
    void CloseConnections();
    // Closes the connections signed on as that user (the others stay).
    void CloseConnectionsOf(const QByteArray& user);
    // Waits (blocking the caller) until the queued pushes and raw bytes went out.
    bool WaitQueueEmpty(int ms = 10000);

    struct Stats {
        int Accepted = 0;      // TCP connections accepted
        int Handshakes = 0;    // TLS handshakes completed
        int FailedHandshakes = 0;
        int Probes = 0;
        QByteArray ClientPem;  // the key the client sent in the agreement
        QByteArray ServerPem;
        double BusyMs = 0; // decoding requests and encoding replies (not waiting, not sending)
        double CpuMs = 0;  // the fake thread's processor time, all its work (as of its last turn)
    };
    std::vector<FakePacket> Requests() const;
    Stats Statistics() const;
    // Sign-on: users by name (modes 1 and 4, and the names mode 0 authenticates), and tokens of
    // modes 2, 3 and 5 (id token, access token or the assertion's credential id) with their user.
    void SetUser(const QByteArray& name, FakeUser user);
    void SetToken(const QByteArray& token, const QByteArray& user);
    // The answer to the provider-list request (0x19630): the document as data; empty: the
    // request is refused with result 2 and a text.
    void SetOidcProviders(const QByteArray& xml);
    // The client descriptions (sign-on texts) received, oldest first.
    std::vector<QByteArray> Descriptions() const;
    // Mode 0: replies with result 49, and the names authenticated.
    int SspiContinues() const;
    std::vector<QByteArray> SspiNames() const;
    // ---- Shared databases ----
    // The database that the requests naming it (file name, or fingerprint for rights) change: a
    // container (unencrypted) as the model writes it.
    void SetDatabase(const QString& name, const QByteArray& container);
    // The server's copy, written the same way; empty when there is none.
    QByteArray Database(const QString& name) const;
    // Refusals by user, code and object.
    void AddRule(FakeRule rule);
    void ClearRules();
    // Each change also goes back to the connection that made it, after its reply.
    void SetEcho(bool echo);
    // Sent to every signed-on connection of that user.
    void PushToUser(const QByteArray& user, const FakePacket& packet);
    // The rights records received (0x19036 JSON by id) and the revoked entries (0x19039).
    std::map<QString, QByteArray> Rights() const;
    QStringList Revoked() const;
    // Who holds the edit lock of an entry (empty: nobody).
    QByteArray LockHolder(const QString& fingerprint) const;
    // The users of the signed-on connections, oldest first.
    std::vector<QByteArray> SignedOnUsers() const;
    // For each signed-on connection the client ended (a sign-off), oldest first: how many
    // requests had been logged by then.
    std::vector<size_t> SignOffs() const;

    // ---- The account (FakeEnterpriseServerAccount.cpp) ----
    // The local policy of the installation with that token and time stamp (0x19501): a client
    // whose stamp is not older gets result 20; another token gets result 4.
    void SetPolicy(const QByteArray& token, double timeStamp, const QByteArray& container);
    // A user's password now (0x19082 changes it); empty when there is no such user.
    QByteArray Password(const QByteArray& name) const;
    // The passkeys stored per user id ({"id", "type", "transports"} objects), in order; options of
    // 0x1965A are built for the id unless set here.
    std::vector<QByteArray> Passkeys(const QByteArray& userId) const;
    void SetPasskeys(const QByteArray& userId, std::vector<QByteArray> credentials);
    void SetPasskeyOptions(const QByteArray& options);

    // ---- Server databases, documents, import, print and export (FakeEnterpriseServerDatabases.cpp) ----
    // A user's rights text and comment on a database; once any is set, the list (0x19504) answers
    // each user with the databases granted, and a download of another one is refused.
    void SetAccess(const QByteArray& user, const QString& database, const QString& rights,
                   const QString& comment = QString());
    // "mirror_status" in the download's second data buffer; -1 sends none.
    void SetMirrorStatus(int status);
    // Documents by entry fingerprint.
    void SetDocument(const QString& fingerprint, const QByteArray& data);
    QByteArray Document(const QString& fingerprint) const;
    // Print (0x19310) and export (0x19311) announcements with their reasons, in order.
    std::vector<std::pair<uint32_t, QByteArray>> Announcements() const;
    // Runs on the server thread right after the k-th reply to a replayed offline change (a code
    // with 0xF0000000) was written (k counted from 1; 0 turns it off).
    void SetAfterReplyHook(int k, std::function<void()> hook);

    // ---- Shared links (FakeEnterpriseServerLinks.cpp) ----
    // The REST port the registration reply names (8443 unless set).
    void SetRestPort(uint16_t port);
    // The members (user ids) of a group id that a link's Scope may name.
    void SetGroupMembers(const QString& groupId, const QStringList& userIds);
    // The one-time code that opens a link asking for one ("123456" unless set).
    void SetLinkCode(const QByteArray& code);
    // A stored link as the server gives it out, by reveal identifier; empty when none.
    QByteArray SharedLinkXml(const QString& uuid) const;
    size_t SharedLinkCount() const;

    // Requests of that code (low 24 bits) are logged at once but answered only after
    // ReleaseAnswers: a test holds a reply until the client did what it must do while it waits.
    // The server thread serves nothing else meanwhile; after ms it answers anyway. With nth, only
    // the nth request of that code from now on is held (the others are answered at once).
    void HoldAnswers(uint32_t code, int ms = 30000, int nth = 0);
    void ReleaseAnswers();
    // Whether a request has been held since HoldAnswers (it stays true after the release).
    bool AnswerHeld() const;

    // Waits until at least n requests were logged.
    bool WaitForRequests(size_t n, int ms = 10000) const;
    // The transport key of the newest connection (the initial key before the agreement).
    FakeKey TransportKey() const;

private:
    struct Conn;
    void Run();
    void Accept();
    void ServeUdp();
    bool Service(Conn& c);
    // One step of a connection's TLS handshake when its socket is ready; false when it failed or
    // ran out of time (the connection is then dropped).
    bool Handshake(Conn& c, bool ready);
    bool HandleFrame(Conn& c, const QByteArray& rest);
    bool SendBytes(Conn& c, const QByteArray& bytes);
    FakeReply Answer(Conn& c, const FakePacket& request);
    bool SignOnAnswer(Conn& c, const FakePacket& request, FakeReply& reply);
    FakeReply UserAnswer(const QByteArray& name, const FakePacket& request);
    // Password change, policy and passkeys; false for other codes.
    bool AccountAnswer(Conn& c, const FakePacket& request, FakeReply& reply);
    FakeReply GssAnswer(Conn& c, const FakePacket& request, bool first);
    // A change request on a shared database: the reply, and the pushes to the other users.
    bool DatabaseAnswer(Conn& c, const FakePacket& request, FakeReply& reply, std::vector<FakePacket>& pushes,
                        bool& dropped);
    void ReleaseLocks(Conn* c);
    void SendPushes(Conn& from, const std::vector<FakePacket>& pushes, bool echo);
    void Wake();
    bool ServerDatabasesAnswer(Conn& c, const FakePacket& request, FakeReply& reply);
    // The shared database of that name (the caller holds the lock); null when none.
    TPassFile* SharedDatabase(const QString& name) const;
    // The download of a shared database as one user gets it, kept per user, secret and database
    // version so that a repeated download costs the fake nothing. FMutex held; false when absent.
    bool PreparedDownload(const QString& name, const QByteArray& user, const QString& secret, uint32_t code,
                          const QByteArray& data2, FakeReply& reply);
    // A change to a shared database: its prepared downloads are stale. FMutex held.
    void TouchDatabase(const QString& name);
    static QByteArray UserOf(const Conn& c);
    void ReplyWritten(uint32_t requestCode);
    struct DatabaseExtras;
    std::shared_ptr<DatabaseExtras> FExtras;
    // The link requests (0x19320 to 0x19329); false for other codes or a test's own handler.
    bool LinksAnswer(Conn& c, const FakePacket& request, FakeReply& reply);
    struct LinkStore;
    std::shared_ptr<LinkStore> FLinkStore;

    Config FConfig;
    int FListen = -1;
    int FUdp = -1;
    int FWake[2] = {-1, -1};
    uint16_t FPort = 0;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    void* FCtx = nullptr; // SSL_CTX

    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    std::map<uint32_t, Handler> FHandlers;
    uint32_t FHeldCode = 0; // 0: nothing held
    int FHoldMs = 0;
    int FHoldNth = 0;  // 0: every request of the held code
    int FHoldSeen = 0; // requests of the held code since HoldAnswers
    bool FHoldArrived = false;
    std::deque<QByteArray> FOutgoingRaw;
    std::deque<FakePacket> FOutgoing;
    bool FCloseRequested = false;
    // Set while the loop writes what it took from the queues.
    bool FFlushing = false;
    std::vector<QByteArray> FCloseUsers;
    std::vector<FakePacket> FRequests;
    std::vector<size_t> FSignOffs;
    Stats FStats;
    FakeKey FNewestKey{};
    std::vector<std::unique_ptr<Conn>> FConns;
    std::map<QByteArray, FakeUser> FUsers;
    std::map<QByteArray, QByteArray> FTokens;
    QByteArray FOidcProviders;
    std::vector<QByteArray> FDescriptions;
    std::vector<QByteArray> FSspiNames;
    struct SharedDb;
    std::map<QString, std::shared_ptr<SharedDb>> FDatabases; // by lower-case name
    std::vector<FakeRule> FRules;
    bool FEcho = false;
    std::map<QString, Conn*> FLocks; // lower-case fingerprint -> holder
    std::map<QString, QByteArray> FRights;
    QStringList FRevoked;
    std::vector<std::pair<QByteArray, FakePacket>> FUserPushes;
    int FSspiContinues = 0;
    struct Account;
    std::shared_ptr<Account> FAccount;
};

} // namespace fltest
