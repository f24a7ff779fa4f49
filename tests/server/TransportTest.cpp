// The manager's connection to the fake enterprise server on loopback: TLS with test
// certificates, the key agreement, sending and reading frames, damaged frames, pushes, the
// connection check and the certificate prompt.
#include "ManagerTestEnv.h"

#include "../fakes/FakeEnterpriseServer.h"
#include "../fakes/FakeServerStart.h"
#include "../support/PumpEvents.h"
#include "model/flBuiltinKeys.h"
#include "model/flCSDataPacket.h"
#include "platform/flTlsClient.h"
#include "platform/flWinErrors.h"
#include "server/flCheckCertificate.h"
#include "server/flDiffieHellman.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "server/flServerFrame.h"
#include "services/_langman.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>
#include <QRandomGenerator>
#include <QTimer>

#include <openssl/rand.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <pthread.h>

using fltest::FakeCertKind;
using fltest::FakeEnterpriseServer;
using fltest::FakePacket;
using fltest::FakeReply;
using namespace fl::server;

namespace {

// Milliseconds. Short, because some cases wait for a reply that never comes and have to run into
// this timeout.
constexpr uint32_t kTestReadTimeout = 400;

// The key both sides use before they have agreed on one. The fake has to start with the same bytes
// as the client, or it could not read the first key agreement request.
fltest::FakeKey EmptyKey()
{
    fltest::FakeKey k{};
    const TKey256& b = fl::BuiltinEmptyPasswordKey();
    std::copy(b.begin(), b.end(), k.begin());
    return k;
}

// Builds the list reply of the server; the id is the name in capitals, so "ops.frle" gets the id
// "OPS.FRLE".
QByteArray ListJson(const QStringList& files)
{
    QJsonArray a;
    for (const QString& f : files) a.append(QJsonObject{{"name", f}, {"id", f.toUpper()}, {"rights", "rw"}});
    return QJsonDocument(QJsonObject{{"files", a}}).toJson(QJsonDocument::Compact);
}

} // namespace

// The usual course of a test is UseCertificates (SetUp does it once), StartFake, Connect, then
// Request. Dialogs are not shown but recorded and answered by the presenter, so a test can check
// what the user would have seen and choose the reply.
class TransportTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        // Uses storage that already exists and creates its own just when there is none; TearDown
        // releases only the latter.
        if (!dmStorage) Storage = std::make_unique<TdmStorage>();
        UseCertificates(FakeCertKind::Trusted);
        // Copies the texts, because the dialog object belongs to the caller. OnDialog, when set,
        // decides the answer and may act while the dialog is "open"; otherwise Answer is returned.
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Dialogs.push_back({d.Caption, d.Title, d.Text, d.ExpandedText});
            Shown << (d.Title.isEmpty() ? d.Text : d.Title);
            return OnDialog ? OnDialog(d) : Answer;
        });
    }
    void TearDown() override
    {
        // The client goes before the server it is connected to. The sign-on flags and the server
        // lists are global, so they are reset here or the next test would start with them.
        Manager.reset();
        Fake.reset();
        ServerSignedOn = false;
        ServerConnectAborted = false;
        FLServerData().Clear();
        Storage.reset();
        FCertFile.reset();
        ManagerTest::TearDown();
    }

    void UseCertificates(FakeCertKind kind, const QString& dns = QStringLiteral("localhost"))
    {
        // The counter gives each set a folder of its own (certs1, certs2, ...), so a later set in
        // the same test does not overwrite files of an earlier one.
        const QString folder = Home.filePath(QStringLiteral("certs%1").arg(++FCertSets));
        Certs = fltest::MakeFakeCertificates(folder, kind, dns);
        // The previous set's guard goes first, so the variable ends as the test found it.
        FCertFile.reset();
        FCertFile.emplace(Certs.CaFile);
    }

    FakeEnterpriseServer& StartFake(FakeEnterpriseServer::Config config = {})
    {
        // The certificate files and the starting key are overwritten here, so callers set just the
        // other fields. UseCertificates has to come before this call if a test wants another set.
        config.ChainFile = Certs.ChainFile;
        config.KeyFile = Certs.KeyFile;
        config.InitialKey = EmptyKey();
        Fake = std::make_unique<FakeEnterpriseServer>(config);
        EXPECT_TRUE(Fake->Start());
        return *Fake;
    }

    TfrmManager& Connect(const QString& host = QStringLiteral("localhost"), uint32_t readTimeout = 10000)
    {
        // Keeps an existing manager, so tests that loop over servers also show that it can connect
        // again. Tests that need a fresh state reset Manager first.
        TfrmManager& m = Manager ? *Manager : Create();
        m.Client().OpenServerConnection(host, Fake->Port());
        // Set after the connection is open, so the handshake and the key agreement are not held to
        // a short test timeout.
        m.Client().TcpClient().ReadTimeout = readTimeout;
        return m;
    }

    // A request as every sender makes it.
    bool Request(uint32_t code, const QString& text = QString(), const QByteArray& data = {})
    {
        // Needs a manager, which Connect or Create provides. The result is that of ServerRequest:
        // false when the reply reports a failure or none could be read.
        TCSDataPacket p;
        p.dwRequestType = code;
        p.SetPacketText(text);
        p.SetPacketData(data);
        return Manager->Client().ServerRequest(p);
    }

    struct Dialog {
        QString Caption, Title, Text, Expanded;
    };
    std::vector<Dialog> Dialogs;
    // Set by tests that need more than a fixed answer, for example to close the server while the
    // warning is open. Null means Answer is used.
    std::function<int(TTaskDialog&)> OnDialog;
    fltest::FakeCertificateSet Certs;
    std::unique_ptr<FakeEnterpriseServer> Fake;
    std::unique_ptr<TdmStorage> Storage;

private:
    // Optional, so that the old guard can be destroyed before the new one is made; assigning over
    // it would run the two in the wrong order.
    std::optional<fltest::TrustedCertFile> FCertFile;
    int FCertSets = 0;
};

TEST_F(TransportTest, KeyAgreementOnEachCurveThenARequestUnderTheAgreedKey)
{
    // The numbers are the curve identifiers that the client reports in ECDH().NID after the
    // agreement.
    for (int curve : {415, 715, 684}) {
        SCOPED_TRACE(curve);
        FakeEnterpriseServer::Config config;
        config.Curve = curve;
        StartFake(config).SetHandler(csGetServerDatabases, [](const FakePacket&) {
            FakeReply r;
            r.Packet.Data = ListJson({"team.frle", "ops.frle"});
            return r;
        });
        TfrmManager& m = Connect();
        const std::vector<FakePacket> log = Fake->Requests();
        // Connecting takes exactly two requests: the first asks for the server's curve and key,
        // the second brings the client's public key in PEM form.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].Code, uint32_t(csKeyAgreement1));
        EXPECT_EQ(log[0].Text, QByteArray("07"));
        EXPECT_EQ(log[1].Code, uint32_t(csKeyAgreement2));
        EXPECT_TRUE(Fake->Statistics().ClientPem.startsWith("-----BEGIN PUBLIC KEY-----"));
        EXPECT_EQ(m.Client().ECDH().NID, curve);
        // Each side derives the key for itself, so equal bytes show that the agreement worked. The
        // next check makes sure the client has really left the built-in starting key.
        const fltest::FakeKey agreed = Fake->TransportKey();
        EXPECT_TRUE(std::equal(agreed.begin(), agreed.end(), m.Client().TransportKey().begin()));
        EXPECT_FALSE(m.Client().TransportKey() == fl::BuiltinEmptyPasswordKey());

        // The fake can read this request and the client its reply only under the agreed key, so
        // the list arriving proves it is in use both ways.
        ASSERT_TRUE(Request(csGetServerDatabases));
        ASSERT_EQ(FLServerData().ServerFiles.Count(), 2);
        EXPECT_EQ(FLServerData().ServerFiles.GetItem(1)->Name, QStringLiteral("ops.frle"));
        EXPECT_EQ(m.vtServerFiles->model()->rowCount(), 2);
        EXPECT_TRUE(Dialogs.empty());
        // The next curve begins with a new client and empty lists, so the count of 2 comes from
        // that round and not from the one before.
        Manager.reset();
        Fake.reset();
        FLServerData().Clear();
    }
}

TEST_F(TransportTest, FailedKeyAgreementShowsTheSharedKeyErrorAndDisconnects)
{
    // Each case spoils the server's half of the agreement in another way. The failure has to show
    // before the client sends its second request.
    struct Case {
        const char* Name;
        int Curve;
        FakeEnterpriseServer::KeyAgreement Mode;
    };
    const Case cases[] = {
        {"unsupported curve", 1034, FakeEnterpriseServer::KeyAgreement::Normal},
        {"key on another curve", 415, FakeEnterpriseServer::KeyAgreement::ForeignCurve},
        {"no key in the PEM", 415, FakeEnterpriseServer::KeyAgreement::BadPem},
        {"oversized PEM", 415, FakeEnterpriseServer::KeyAgreement::HugePem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeEnterpriseServer::Config config;
        config.Curve = c.Curve;
        config.Agreement = c.Mode;
        StartFake(config);
        Dialogs.clear();
        // One manager goes through all the cases, so a failed agreement must leave it able to try
        // again.
        TfrmManager& m = Manager ? *Manager : Create();
        try {
            m.Client().OpenServerConnection(QStringLiteral("localhost"), Fake->Port());
            ADD_FAILURE() << "connected";
        } catch (const Exception& e) {
            const QString prefix = QStringLiteral("Error generating shared key:\r\n");
            EXPECT_TRUE(e.Message().startsWith(prefix)) << e.Message().toStdString();
            // More than 5 characters must follow the prefix, so that the message names a reason
            // and not just the heading.
            EXPECT_GT(e.Message().size(), prefix.size() + 5);
            ASSERT_EQ(Dialogs.size(), 1u);
            EXPECT_EQ(Dialogs[0].Text, e.Message());
        }
        // 28 is the length of "Error generating shared key:", so this compares the heading without
        // the line break and the reason.
        EXPECT_EQ(m.Client().LastServerResponseText().left(28), QStringLiteral("Error generating shared key:"));
        EXPECT_FALSE(m.Client().TcpClient().Connected());
        // The client never sent its own key.
        EXPECT_EQ(Fake->Requests().size(), 1u);
        Fake.reset();
    }
    // A refused agreement raises the server's text.
    FakeEnterpriseServer::Config config;
    // Here the server answers with a refusal of its own. Its text arrives unchanged, without the
    // heading the other cases have.
    config.Agreement = FakeEnterpriseServer::KeyAgreement::Refuse;
    StartFake(config);
    try {
        Manager->Client().OpenServerConnection(QStringLiteral("localhost"), Fake->Port());
        ADD_FAILURE() << "connected";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Key agreement refused."));
    }
    EXPECT_FALSE(Manager->Client().TcpClient().Connected());
}

TEST_F(TransportTest, SendingFlagsAndOfflineMarker)
{
    StartFake();
    TfrmManager& m = Connect();
    struct Case {
        qsizetype Size;
        uint32_t Flags;
    };
    // The limit for compressing is 2 MiB of data: 0x200000 bytes still go out with flags 4, one
    // byte more gives 6, which is 4 plus the bit 2 for a compressed body.
    for (const Case& c : {Case{0, 4}, Case{0x200000, 4}, Case{0x200001, 6}}) {
        SCOPED_TRACE(c.Size);
        ASSERT_TRUE(Request(csUpdateItem, QStringLiteral("db.frle"), QByteArray(c.Size, 'x')));
        const FakePacket got = Fake->Requests().back();
        EXPECT_EQ(got.Flags, c.Flags);
        // Checked after the fake has decoded the packet, so compressing must not change the
        // length.
        EXPECT_EQ(got.Data.size(), c.Size);
        EXPECT_EQ(got.Code, uint32_t(csUpdateItem));
    }
    // The marker fills the top of the code: csUpdateItem, 0x19101, goes out as 0xF0019101. It is
    // switched off again at once, since it applies to whatever is sent while it is set.
    m.Client().SetSendingOffline(true);
    ASSERT_TRUE(Request(csUpdateItem, QStringLiteral("db.frle")));
    m.Client().SetSendingOffline(false);
    EXPECT_EQ(Fake->Requests().back().Code, 0xF0019101u);
    // The reply echoing the marked code is that request's reply.
    EXPECT_TRUE(m.Client().ServerResult());
    EXPECT_EQ(Fake->Requests().back().Text, QByteArray("db.frle"));
}

TEST_F(TransportTest, LargePacketsGoThroughAPrivateTemporaryFileThatIsRemoved)
{
    FakeEnterpriseServer::Config config;
    StartFake(config);
    // 64 MiB through a sanitizer build on a busy machine may keep the fake longer than the
    // client's usual read wait.
    TfrmManager& m = Connect(QStringLiteral("localhost"), 120000);
    QStringList temps;
    bool privateFile = false;
    // Called while the file exists. The mode has to be read here, because the file is gone when
    // Request returns.
    m.Client().OnSendTempFile = [&](const QString& name) {
        temps << name;
        struct stat st {};
        privateFile = ::stat(QFile::encodeName(name).constData(), &st) == 0 && (st.st_mode & 0777) == 0600;
    };
    // Exactly 64 MiB is still sent from memory; the request below, one byte larger, is the first
    // to go through a file.
    ASSERT_TRUE(Request(csCreateDocument, QStringLiteral("db.frle"), QByteArray(0x4000000, '\x01')));
    EXPECT_TRUE(temps.isEmpty());
    EXPECT_EQ(Fake->Requests().back().Data.size(), 0x4000000);

    ASSERT_TRUE(Request(csCreateDocument, QStringLiteral("db.frle"), QByteArray(0x4000001, '\x02')));
    ASSERT_EQ(temps.size(), 1);
    EXPECT_TRUE(privateFile);
    const QFileInfo info(temps[0]);
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("fl")));
    EXPECT_EQ(info.absolutePath(), QFileInfo(DataFolder() + QStringLiteral("/Temp")).absoluteFilePath());
    EXPECT_FALSE(QFile::exists(temps[0]));
    const FakePacket got = Fake->Requests().back();
    EXPECT_EQ(got.Data.size(), 0x4000001);
    // Counting the fill byte checks the whole content: a lost or damaged block on the way through
    // the file would lower the number.
    EXPECT_EQ(got.Data.count('\x02'), 0x4000001);
    EXPECT_EQ(got.Flags, 6u);
}

TEST_F(TransportTest, ASendTheServerCutsStillRemovesItsTemporaryFile)
{
    FakeEnterpriseServer::Config config;
    // The server drops the connection after 8 MiB, in the middle of the packet of just over 64
    // MiB.
    config.CutAfterBytes = 8 << 20;
    StartFake(config);
    TfrmManager& m = Connect();
    QStringList temps;
    m.Client().OnSendTempFile = [&](const QString& name) { temps << name; };
    QByteArray noise(0x4000001, '\0');
    // Random bytes hardly compress. A packet of equal bytes would shrink below 8 MiB and be
    // through before the cut.
    RAND_bytes(reinterpret_cast<unsigned char*>(noise.data()), int(noise.size()));
    EXPECT_FALSE(Request(csCreateDocument, QStringLiteral("db.frle"), noise));
    ASSERT_EQ(temps.size(), 1);
    EXPECT_FALSE(QFile::exists(temps[0]));
    EXPECT_EQ(m.Client().LastServerResponseText(), fl::WinErrorText(fl::WinErrorUnexpNetErr));
}

TEST_F(TransportTest, DamagedFramesFailWithTheirTextAndDisconnect)
{
    const QString invalid = fl::WinErrorText(fl::WinErrorInvalidData);
    const QString badLength = fl::WinErrorText(fl::WinErrorBadLength);
    const QString network = fl::WinErrorText(fl::WinErrorUnexpNetErr);
    constexpr uint32_t magic = fltest::FakeCodec::Magic;
    auto encrypted = [](const QByteArray& body) {
        QByteArray rest("\x04\0\0\0", 4);
        return rest + fltest::FakeCodec::Encrypt(body, fltest::FakeKey{});
    };
    // Reply receives the agreed key, which is known only once the client has connected; cases that
    // build an encrypted body need it.
    struct Case {
        const char* Name;
        std::function<FakeReply(const fltest::FakeKey& key)> Reply;
        QString Text; // empty: any text but the network one
    };
    // A body that does not decode, as the server's reply named.
    const QString unreadable = QStringLiteral("unreadable");
    QByteArray noise(48, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(noise.data()), 48);
    // The length in a frame counts its 8 byte head as well: 8, then 4 bytes of flags, then 48 of
    // noise give the 12 + 48 used below. So 12 is the least that can hold the flags; 11 with 3
    // bytes following is too short, and 0x10000001 is one byte above 256 MiB.
    const std::vector<Case> cases = {
        {"wrong magic", [](auto&) { FakeReply r; r.Raw = fltest::FakeCodec::RawFrame(0xF10C0015, 32, QByteArray(24, 0)); return r; }, invalid},
        {"length 0", [](auto&) { FakeReply r; r.Raw = fltest::FakeCodec::RawFrame(magic, 0, QByteArray(24, 0)); return r; }, badLength},
        {"length 11", [](auto&) { FakeReply r; r.Raw = fltest::FakeCodec::RawFrame(magic, 11, QByteArray(3, 0)); return r; }, badLength},
        {"length 0x10000001", [](auto&) { FakeReply r; r.Raw = fltest::FakeCodec::RawFrame(magic, 0x10000001, QByteArray(64, 0)); return r; }, badLength},
        {"cut frame", [](auto&) { FakeReply r; r.Raw = fltest::FakeCodec::RawFrame(magic, 200, QByteArray(40, 0)); r.Close = true; return r; }, network},
        {"stall in a frame", [](auto&) { FakeReply r; r.Raw = fltest::FakeCodec::RawFrame(magic, 200, QByteArray(40, 0)); return r; }, network},
        {"no reply", [](auto&) { FakeReply r; r.NoReply = true; return r; }, network},
        {"garbage under a right head", [noise](auto&) { FakeReply r; r.Raw = fltest::FakeCodec::RawFrame(magic, 12 + 48, QByteArray("\x04\0\0\0", 4) + noise); return r; }, QString()},
        {"text of 65536 bytes", [](auto&) { FakeReply r; r.Packet.Text = QByteArray(65536, 't'); return r; }, unreadable},
        {"body announcing 256 MiB", [encrypted](const fltest::FakeKey& key) {
             QByteArray body = fltest::FakeCodec::EncodeBody(FakePacket{csGetFile, 0, 0, {}, {}, {}});
             body.chop(8);
             // Read with the low byte first, 00 00 00 10 is 0x10000000, or 256 MiB. The body is
             // otherwise well formed and properly encrypted, so the refusal has to come from the
             // announced size.
             body += QByteArray::fromHex("0000001000000000");
             QByteArray rest("\x04\0\0\0", 4);
             rest += fltest::FakeCodec::Encrypt(body, key);
             FakeReply r;
             r.Raw = fltest::FakeCodec::RawFrame(magic, uint32_t(8 + rest.size()), rest);
             (void)encrypted;
             return r;
         }, unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartFake();
        TfrmManager& m = Connect(QStringLiteral("localhost"), kTestReadTimeout);
        // Taken after Connect, because the agreement is what sets it, and copied into the handler
        // below.
        const fltest::FakeKey key = Fake->TransportKey();
        Fake->SetHandler(csGetFile, [&c, key](const FakePacket&) { return c.Reply(key); });
        // Set by hand, as nobody signs on in this test. It lets the check below see that the
        // disconnect resets it.
        ServerSignedOn = true;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(Request(csGetFile, QStringLiteral("db.frle")));
        // The stalled and the missing reply must end through the read timeout of 400 ms; the wide
        // limit leaves room for a slow machine.
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_FALSE(m.Client().ServerResult());
        // Random bytes fail at an unpredictable point of the decoding, so for that case it is
        // enough that a text is there and that it does not blame the network.
        if (c.Text.isEmpty()) {
            EXPECT_FALSE(m.Client().LastServerResponseText().isEmpty());
            EXPECT_NE(m.Client().LastServerResponseText(), network);
        } else if (c.Text == unreadable) {
            EXPECT_EQ(m.Client().LastServerResponseText(),
                      QStringLiteral("The reply of the server localhost:%1 could not be read.").arg(Fake->Port()));
        } else {
            EXPECT_EQ(m.Client().LastServerResponseText(), c.Text);
        }
        // The queued disconnect closes the connection and resets the state.
        PumpUntil([&] { return !m.Client().TcpClient().Connected() && !ServerSignedOn; }, 5000);
        EXPECT_FALSE(m.Client().TcpClient().Connected());
        EXPECT_FALSE(ServerSignedOn);
        Fake.reset();
    }
}

TEST_F(TransportTest, ABodyThatDoesNotDecodeSaysTheServersReplyCouldNotBeRead)
{
    constexpr uint32_t magic = fltest::FakeCodec::Magic;
    fltest::FakeKey wrongKey{};
    wrongKey.fill(0x11);
    // A valid body. In the first two cases the fault therefore lies in the key or the flag alone,
    // not in the content.
    const QByteArray body = fltest::FakeCodec::EncodeBody(FakePacket{csGetFile, 0, 0, QByteArray("text"), QByteArray(40, 'd'), {}});
    struct Case {
        const char* Name;
        std::function<QByteArray(const fltest::FakeKey& key)> Rest; // what follows the frame's head
    };
    const Case cases[] = {
        {"encrypted with another key", [&](auto&) { return QByteArray("\x04\0\0\0", 4) + fltest::FakeCodec::Encrypt(body, wrongKey); }},
        {"marked compressed, not deflated",
         [&](const fltest::FakeKey& key) { return QByteArray("\x06\0\0\0", 4) + fltest::FakeCodec::Encrypt(body, key); }},
        // What another key leaves when its padding happens to pass: words whose sizes break the limits.
        {"random words that decrypt",
         [&](const fltest::FakeKey& key) {
             // Properly encrypted, so decryption succeeds and the body is read as it stands. Its
             // words are 0xA5A5A5A5, about 2.6 GiB when taken as a size.
             return QByteArray("\x04\0\0\0", 4) + fltest::FakeCodec::Encrypt(QByteArray(48, '\xA5'), key);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartFake();
        TfrmManager& m = Connect(QStringLiteral("localhost"), kTestReadTimeout);
        const fltest::FakeKey key = Fake->TransportKey();
        Fake->SetHandler(csGetFile, [&c, key](const FakePacket&) {
            FakeReply r;
            const QByteArray rest = c.Rest(key);
            r.Raw = fltest::FakeCodec::RawFrame(magic, uint32_t(8 + rest.size()), rest);
            return r;
        });
        ServerSignedOn = true;
        // The failure may come as a result or as an exception. Both are accepted, but a raised one
        // has to carry the same text.
        std::string raised;
        try {
            Request(csGetFile, QStringLiteral("db.frle"));
        } catch (const std::exception& e) {
            raised = e.what();
        }
        const QString expected = QStringLiteral("The reply of the server localhost:%1 could not be read.").arg(Fake->Port());
        EXPECT_EQ(m.Client().LastServerResponseText(), expected);
        // The body decoder's own messages can speak of a file format, which would point the user
        // to a file when the fault is in the server's reply.
        EXPECT_FALSE(m.Client().LastServerResponseText().contains(QStringLiteral("file"), Qt::CaseInsensitive));
        if (!raised.empty()) {
            EXPECT_EQ(QString::fromStdString(raised), expected);
        }
        PumpUntil([&] { return !m.Client().TcpClient().Connected(); }, 5000);
        EXPECT_FALSE(m.Client().TcpClient().Connected());
        Fake.reset();
    }
}

// Every failure of the decoder reads as an unreadable reply, but an abort stays the silent abort
// its handlers let pass.
TEST(ServerReplyDecoding, FailuresReadAsUnreadableAndAnAbortStaysAnAbort)
{
    // Calls DecodeServerReply directly, with no server or manager; the address is just the text to
    // be named in the message.
    const QString unreadable = QStringLiteral("The reply of the server host.test:29401 could not be read.");
    struct Case {
        const char* Name;
        std::function<void()> Decode;
        bool Aborts;
    };
    const Case cases[] = {
        {"failed decryption", [] { throw ECipherException(QStringLiteral("Invalid file format")); }, false},
        {"bad format", [] { throw EInvalidFileFormat(); }, false},
        {"size beyond the limits", [] { throw Exception(QStringLiteral("Out of memory.")); }, false},
        {"abort", [] { throw EAbort(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        bool aborted = false;
        QString message;
        // An exception of any other type is not caught here and fails the test, so nothing of the
        // decoder's own errors may get through.
        try {
            DecodeServerReply(c.Decode, QStringLiteral("host.test:29401"));
        } catch (const EAbort&) {
            aborted = true;
        } catch (const EServerReplyUnreadable& e) {
            message = e.Message();
        }
        EXPECT_EQ(aborted, c.Aborts);
        EXPECT_EQ(message, c.Aborts ? QString() : unreadable);
    }
    // The way without an error: the decoder is really called, and nothing is raised.
    bool decoded = false;
    EXPECT_NO_THROW(DecodeServerReply([&] { decoded = true; }, QStringLiteral("host.test:29401")));
    EXPECT_TRUE(decoded);
}

namespace {

// Kilobytes of a "VmRSS"/"VmHWM" line of this process's status.
int64_t StatusKb(const char* field)
{
    // From a line such as "VmRSS:   1234 kB" it cuts the field name, trims the spaces and takes
    // the first word, giving 1234. The result is -1 when the file cannot be read or has no such
    // line, as on systems without /proc.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

TEST_F(TransportTest, AZlibBombIsRefusedWithoutInflatingIt)
{
    StartFake();
    TfrmManager& m = Connect(QStringLiteral("localhost"), kTestReadTimeout);
    ServerSignedOn = true;
    // A body announcing 16 bytes of data, then 300 MiB of zeros: about 300 KiB on the wire.
    const QByteArray head = fltest::FakeCodec::EncodeBody(FakePacket{csGetFile, 0, 0, {}, QByteArray(16, 'd'), {}});
    // CompressWithZeros adds the zeros behind the body, so the decoder meets a plausible start and
    // has to stop at the announced size by itself.
    const QByteArray z = fltest::FakeCodec::CompressWithZeros(head, int64_t(300) << 20);
    // Makes sure that the frame is small on the wire, so the refusal cannot come from the frame's
    // length.
    ASSERT_LT(z.size(), 2 << 20);
    // Flags 6 mark the body as compressed, and the key is the agreed one, so the client gets as
    // far as inflating.
    const QByteArray rest = QByteArray("\x06\0\0\0", 4) + fltest::FakeCodec::Encrypt(z, Fake->TransportKey());
    const QByteArray frame = fltest::FakeCodec::RawFrame(fltest::FakeCodec::Magic, uint32_t(8 + rest.size()), rest);
    Fake->SetHandler(csGetFile, [frame](const FakePacket&) {
        FakeReply r;
        r.Raw = frame;
        return r;
    });
    // The peak of resident memory from here on (writing 5 resets it).
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // May be denied, depending on the system. Then the memory check below is left out, while the
    // checks of the text and the disconnect still count.
    const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const int64_t before = StatusKb("VmRSS:");
    EXPECT_FALSE(Request(csGetFile, QStringLiteral("db.frle")));
    EXPECT_EQ(m.Client().LastServerResponseText(),
              QStringLiteral("The reply of the server localhost:%1 could not be read.").arg(Fake->Port()));
    // Both values are in kB, so the allowed growth is 64 MiB, far less than the 300 MiB a full
    // inflation would take.
    if (peakReset && before > 0) { EXPECT_LT(StatusKb("VmHWM:") - before, 64 * 1024); }
    PumpUntil([&] { return !m.Client().TcpClient().Connected(); }, 5000);
    EXPECT_FALSE(m.Client().TcpClient().Connected());
}

TEST_F(TransportTest, PushesComeWithTheTimerAndNeverTakeAReplysPlace)
{
    StartFake();
    TfrmManager& m = Connect();
    m.TimerConnection->setInterval(50);
    m.TimerConnection->start();
    // Tickets and silence start no read: the connection stays as it is.
    int ticks = 0;
    // Counts the timer's own signals instead of waiting a fixed time, so a slow machine gets its
    // four ticks as well.
    const QMetaObject::Connection counting =
        QObject::connect(m.TimerConnection, &QTimer::timeout, m.TimerConnection, [&ticks] { ++ticks; });
    PumpUntil([&ticks] { return ticks >= 4; }, 30000);
    // The slot refers to the local counter, while the timer runs on through the rest of the test.
    QObject::disconnect(counting);
    ASSERT_GE(ticks, 4);
    EXPECT_TRUE(m.Client().TcpClient().Connected());
    // Still empty: the ticks have dispatched nothing, not even an error from a read that found no
    // data.
    EXPECT_EQ(m.Client().LastServerResponseText(), QString());

    // Sent with no request pending, so it can only be picked up by the timer. Its text ends up as
    // the last response, as a reply's would.
    Fake->Push({csServerDatabasesChanged, 0, 0, QByteArray("pushed"), ListJson({"pushed.frle"}), {}});
    PumpUntil([] { return FLServerData().ServerFiles.Count() == 1; }, 5000);
    ASSERT_EQ(FLServerData().ServerFiles.Count(), 1);
    EXPECT_EQ(m.Client().LastServerResponseText(), QStringLiteral("pushed"));

    // A push ahead of the reply is dispatched as a push; the request still gets its reply.
    Fake->SetHandler(csGetFile, [](const FakePacket&) {
        FakeReply r;
        r.PushesFirst.push_back({csServerDatabasesChanged, 0, 0, {}, ListJson({"a.frle", "b.frle"}), {}});
        r.Packet.Text = "the reply";
        r.DelayMs = 300; // several ticks of the timer pass while the request waits
        return r;
    });
    // Two files show that the push was dispatched, while the text shows that Request ended with
    // the reply and not with the push that came first.
    EXPECT_TRUE(Request(csGetFile, QStringLiteral("db.frle")));
    EXPECT_EQ(m.Client().LastServerResponseText(), QStringLiteral("the reply"));
    EXPECT_EQ(FLServerData().ServerFiles.Count(), 2);
    EXPECT_TRUE(m.Client().TcpClient().Connected());
    m.TimerConnection->stop();
}

TEST_F(TransportTest, ARequestWhileAnotherWaitsSendsNothing)
{
    StartFake();
    TfrmManager& m = Connect();
    Fake->SetHandler(csGetFile, [](const FakePacket&) { return FakeReply(); });
    // The reply waits until the second request was tried, so that try comes from inside the wait.
    Fake->HoldAnswers(csGetFile);
    bool nestedAborted = false;
    // Runs from the event loop that the outer request keeps going while it waits; that is how a
    // click could start a second request in the program.
    QTimer::singleShot(0, &m, [&] {
        try {
            Request(csCloseFile, QStringLiteral("db.frle"));
        } catch (const EAbort&) {
            nestedAborted = true;
        }
        // Must come after the nested attempt. Earlier, the outer request might be over before the
        // second was tried; without it the reply would stay held.
        Fake->ReleaseAnswers();
    });
    // The refused second request must not disturb the first, which still gets its reply.
    EXPECT_TRUE(Request(csGetFile, QStringLiteral("db.frle")));
    EXPECT_TRUE(nestedAborted);
    for (const FakePacket& p : Fake->Requests()) EXPECT_NE(p.Code, uint32_t(csCloseFile));
}

TEST_F(TransportTest, TicketsAreNoInput)
{
    StartFake();
    // A bare TLS client without manager or key agreement, so nothing but the handshake has passed
    // over the connection.
    TTlsClient client;
    client.Host = QStringLiteral("localhost");
    client.Port = Fake->Port();
    client.ReadTimeout = kTestReadTimeout;
    client.Connect();
    // The server's tickets arrive after the handshake: readable socket, no application bytes.
    EXPECT_FALSE(client.WaitForInput(300));
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(Fake->Statistics().Handshakes, 1);
}

TEST_F(TransportTest, SilentConnectionCheckOnADroppedConnection)
{
    StartFake();
    TfrmManager& m = Connect();
    ServerSignedOn = true;
    Fake->CloseConnections();
    // Waits until the server has really closed; otherwise the client might still find the
    // connection in order.
    ASSERT_TRUE(Fake->WaitQueueEmpty());
    PumpUntil([&] {
        m.Client().TcpClient().CheckForDisconnect(false);
        return !m.Client().TcpClient().Connected();
    }, 5000);
    // With true the check stays silent: it raises EAbort, which handlers let pass, and shows no
    // dialog, as the last line of the test confirms.
    EXPECT_THROW(m.CheckConnection(true), EAbort);
    EXPECT_EQ(m.Client().LastServerResult(), 1);
    EXPECT_EQ(m.Client().LastServerResponseText(), fl::WinErrorText(fl::WinErrorUnexpNetErr));
    EXPECT_EQ(m.LastServerResponse(), QStringLiteral("Not connected to server."));
    EXPECT_FALSE(ServerSignedOn);
    // Gives a reconnection time to reach the server, so that the unchanged count of accepted
    // connections means something.
    WaitMs(100);
    EXPECT_EQ(Fake->Statistics().Accepted, 1); // no reconnection
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(TransportTest, LastServerResponseTexts)
{
    TfrmManager& m = Create();
    struct Case {
        uint32_t Result;
        const char* Text;
        const char* Expected;
    };
    // Three kinds of result are covered: a fixed text that ignores the reply's ("x" never shows
    // for 1 to 4), the reply's text with a fixed one as fallback (0 and 9), and numbers without a
    // text of their own. Result 5 stands last because it also aborts the connection and shows a
    // dialog.
    const Case cases[] = {
        {0, "", "Access is denied."},
        {0, "done", "done"},
        {1, "x", "Not connected to server."},
        {2, "x", "Object not found on the server."},
        {3, "x", "Object was locked by a different user. Please try again later."},
        {4, "x", "Access denied."},
        {6, "x", "Object was corrupted."},
        {7, "x", "User already exists."},
        {8, "x", "This operation requires an administrator account."},
        {9, "", "Internal server error."},
        {9, "disk full", "disk full"},
        {16, "x", "Registration error."},
        {17, "x", "The folder already exists."},
        {18, "x", "The folder is not empty."},
        // Results without a text of their own: the reply's text, else the number.
        {42, "x", "x"},
        {42, "", "Error code: 42"},
        {20, "", "Error code: 20"},
        {23, "", "Error code: 23"},
        {49, "", "Error code: 49"},
        {5, "stopped", "The server is not running."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Result);
        TCSDataPacket p;
        p.dwRequestType = csGetFile;
        p.dwResult = c.Result;
        p.SetPacketText(QString::fromUtf8(c.Text));
        // Goes straight to the dispatcher, so no server is needed. The packet is used up by it,
        // which the size of 0 below shows.
        m.Client().DispatchServerResponse(p);
        EXPECT_EQ(p.dwTextSize, 0u); // finalized
        EXPECT_EQ(m.LastServerResponse(), QString::fromUtf8(c.Expected));
        EXPECT_EQ(m.Client().ServerResult(), c.Result == 0);
    }
    // Result 5 ended the connection with the server's text under IDS_2.
    EXPECT_TRUE(ServerConnectAborted);
    ASSERT_FALSE(Dialogs.empty());
    EXPECT_EQ(Dialogs.back().Title, QStringLiteral("Unable to log in to Ferrolock Keep Enterprise Server."));
    EXPECT_EQ(Dialogs.back().Text, QStringLiteral("stopped"));
}

TEST_F(TransportTest, DispatchNeverRaisesOnHostileListsAndKeepsMissingArrays)
{
    TfrmManager& m = Create();
    // Feeds a reply into the dispatcher as if it had been received and decoded, so the lists can
    // be tested without a connection.
    auto dispatch = [&](uint32_t code, uint32_t result, const QByteArray& data) {
        TCSDataPacket p;
        p.dwRequestType = code;
        p.dwResult = result;
        p.SetPacketData(data);
        m.Client().DispatchServerResponse(p);
    };
    dispatch(csGetServerDatabases, 0,
             R"({"files":[{"name":"a.frle","id":"F1"}],"users":[{"name":"u","id":"U1","roles":"1"}],"groups":[{"name":"g","id":"G1"}]})");
    EXPECT_TRUE(m.Client().ServerResult());
    // Broken JSON, an array where an object is expected, and no data at all. The result code says
    // success each time, yet the call must count as failed.
    for (const QByteArray& junk : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray()}) {
        dispatch(csGetServerDatabases, 0, junk);
        EXPECT_FALSE(m.Client().ServerResult());
    }
    // Wrong member types read as empty, wrong element types are skipped.
    dispatch(csServerDatabasesChanged, 0, R"({"users":[7,{"name":3,"id":"U2","roles":true},{"name":"v","id":"U3","roles":2}]})");
    TFLServerData& d = FLServerData();
    // Of the three elements the number 7 is skipped. The name 3 reads as empty and the roles true
    // as 0, but that user is still kept.
    ASSERT_EQ(d.ServerUsers.Count(), 2);
    EXPECT_EQ(d.ServerUsers.GetItem(0)->Name, QString());
    EXPECT_EQ(d.ServerUsers.GetItem(0)->Roles, 0u);
    EXPECT_EQ(d.ServerUsers.GetItem(1)->Roles, 2u);
    // The reply held nothing but users, so files and groups keep what the first reply brought.
    EXPECT_EQ(d.ServerFiles.Count(), 1);
    EXPECT_EQ(d.ServerGroups.Count(), 1);
    // A failed push reply changes nothing.
    dispatch(csServerDatabasesChanged, 4, R"({"files":[]})");
    EXPECT_EQ(d.ServerFiles.Count(), 1);
}

// ---------------------------------------------------------------------------------------------
// Certificates

TEST_F(TransportTest, TrustedChainAsksNothing)
{
    StartFake();
    Connect();
    EXPECT_TRUE(Dialogs.empty());
    // Filled when the user accepts a doubtful certificate, as the next test shows; a chain that
    // verifies leaves it empty.
    EXPECT_TRUE(Manager->Client().CertChainEngine().TrustedFingerPrint.isEmpty());
}

TEST_F(TransportTest, DoubtfulCertificatesArePutToTheUser)
{
    struct Case {
        const char* Name;
        FakeCertKind Kind;
        QString Host;
        QString ChainText;
        QString LastError;
    };
    // The last case has a trusted chain but is reached by address while the certificate names
    // localhost, so the chain text reports no error and the reason stands in the details.
    const Case cases[] = {
        {"unknown CA", FakeCertKind::UnknownCa, QStringLiteral("localhost"),
         QStringLiteral("The certificate is based on an untrusted root."), QStringLiteral("Error Code: 0x00000020")},
        {"expired", FakeCertKind::Expired, QStringLiteral("localhost"),
         QStringLiteral("This certificate is not time valid."), QStringLiteral("Error Code: 0x00000001")},
        {"address against a name", FakeCertKind::Trusted, QStringLiteral("127.0.0.1"),
         QStringLiteral("No error found for this certificate."),
         QStringLiteral("The certificate's CN name does not match the passed value.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        UseCertificates(c.Kind);
        StartFake();
        Dialogs.clear();
        int viewed = 0;
        OnDialog = [&](TTaskDialog& d) {
            // "View Certificate" shows the certificate and keeps the warning open.
            QTimer::singleShot(0, [&] {
                PumpUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
                if (QWidget* w = QApplication::activeModalWidget()) {
                    ++viewed;
                    w->close();
                }
            });
            // ClickButton(10) blocks in the certificate's window, so the callback queued above has
            // to close it from inside that window's loop. False means that the warning itself
            // stays open.
            EXPECT_FALSE(d.ClickButton(10));
            EXPECT_EQ(d.DefaultButton, 10);
            return int(mrYes);
        };
        // The decision lives in the manager. Without a new one, an acceptance from the case before
        // could suppress the question.
        Manager.reset();
        TfrmManager& m = Connect(c.Host);
        EXPECT_TRUE(m.Client().TcpClient().Connected());
        ASSERT_EQ(Dialogs.size(), 1u);
        EXPECT_EQ(viewed, 1);
        EXPECT_EQ(Dialogs[0].Caption, QStringLiteral("Invalid Server Certificate"));
        EXPECT_EQ(Dialogs[0].Title, QStringLiteral("Cannot verify the peer certificate."));
        EXPECT_EQ(Dialogs[0].Text, c.ChainText + QStringLiteral("\r\n\r\nDo you still want to connect to the server?"));
        EXPECT_EQ(Dialogs[0].Expanded, c.LastError);
        const QString thumbprint = m.Client().CertChainEngine().TrustedFingerPrint;
        EXPECT_EQ(thumbprint.size(), 64);
        // The same manager connects again without asking.
        OnDialog = nullptr;
        // If the question came again, this answer would refuse the connection. Connecting with the
        // count still at 1 shows that the remembered certificate was used.
        Answer = mrCancel;
        m.DoDisconnect();
        m.Client().OpenServerConnection(c.Host, Fake->Port());
        EXPECT_EQ(Dialogs.size(), 1u);
        // Nothing of the decision reaches the disk.
        QDirIterator it(Home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // Skips files of 4 MiB and more, to keep the search short.
            if (f.size() < (4 << 20) && f.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(f.readAll().contains(thumbprint.toLatin1())) << f.fileName().toStdString();
            }
        }
        // A new manager asks again; "Disconnect" fails the handshake and ends reconnection.
        Manager.reset();
        Answer = mrCancel;
        ServerConnectAborted = false;
        TfrmManager& again = Create();
        EXPECT_THROW(again.Client().OpenServerConnection(c.Host, Fake->Port()), ESocketError);
        EXPECT_EQ(Dialogs.size(), 2u);
        EXPECT_TRUE(ServerConnectAborted);
        EXPECT_FALSE(again.Client().TcpClient().Connected());
        // Back to the starting values, so that the next case is not affected by this refusal.
        ServerConnectAborted = false;
        Answer = mrOk;
        Manager.reset();
        Fake.reset();
    }
}

TEST_F(TransportTest, AServerThatGaveUpDuringTheCertificateWarningIsAConnectionError)
{
    // SIGPIPE at its default, as in a program that did not ignore it: a write or read that is not
    // guarded ends this test program.
    struct sigaction dfl {}, old {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGPIPE, &dfl, &old);
    sigset_t pipe, oldMask;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // A blocked SIGPIPE would merely stay pending and the test would pass without proving
    // anything, so it is unblocked as well as set to its default.
    pthread_sigmask(SIG_UNBLOCK, &pipe, &oldMask);
    // Puts the handler and the mask back in its destructor, so it also works when an ASSERT leaves
    // the test early. It is declared after the two values it points to and is therefore destroyed
    // before them.
    struct Restore {
        struct sigaction* Old;
        sigset_t* Mask;
        ~Restore()
        {
            sigaction(SIGPIPE, Old, nullptr);
            pthread_sigmask(SIG_SETMASK, Mask, nullptr);
        }
    } restore{&old, &oldMask};

    UseCertificates(FakeCertKind::UnknownCa);
    StartFake();
    // The user reads the warning; meanwhile the server gives up the handshake and closes. Then
    // the user clicks "Connect".
    OnDialog = [this](TTaskDialog& d) {
        // The second dialog, the connection error, is just confirmed; the server is closed only
        // while the certificate warning is open.
        if (d.Caption != QLatin1String("Invalid Server Certificate")) return int(mrOk);
        Fake->CloseConnections();
        // The connection has to be closed before the answer is given, or the handshake could still
        // succeed.
        EXPECT_TRUE(Fake->WaitQueueEmpty());
        return int(mrYes);
    };
    TfrmManager& m = Create();
    // Takes the whole sign-on path, which reports failure by its result and a dialog, where
    // OpenServerConnection would raise.
    EXPECT_FALSE(m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    // The program lives and says what happened.
    ASSERT_EQ(Dialogs.size(), 2u);
    EXPECT_EQ(Dialogs[1].Title, QStringLiteral("Could not connect to the Enterprise Server."));
    EXPECT_FALSE(ServerSignedOn);
    EXPECT_FALSE(m.Client().TcpClient().Connected());
    // A later check of the connection reads nothing more from it.
    EXPECT_THROW(m.CheckConnection(true), EAbort);
}

TEST_F(TransportTest, ATls12OnlyServerIsRefused)
{
    FakeEnterpriseServer::Config config;
    config.Tls12Only = true;
    StartFake(config);
    TfrmManager& m = Create();
    // Fails in the handshake, before the certificate is put to the user; hence no dialog is
    // expected.
    EXPECT_THROW(m.Client().OpenServerConnection(QStringLiteral("localhost"), Fake->Port()), ESocketError);
    EXPECT_TRUE(Dialogs.empty());
    EXPECT_FALSE(m.Client().TcpClient().Connected());
}

TEST_F(TransportTest, ProbeAnswersOverUdpOnTheSamePort)
{
    struct Case {
        FakeEnterpriseServer::Probe Mode;
        bool Answer;
    };
    // Junk counts as an answer here, since the client class just hands over the bytes received.
    // Silent shows the other end: after 300 ms Receive returns nothing.
    for (const Case& c : {Case{FakeEnterpriseServer::Probe::Json, true}, Case{FakeEnterpriseServer::Probe::Junk, true},
                          Case{FakeEnterpriseServer::Probe::Silent, false}}) {
        FakeEnterpriseServer::Config config;
        config.ProbeMode = c.Mode;
        StartFake(config);
        TUdpClient udp;
        udp.Host = QStringLiteral("127.0.0.1");
        udp.Port = Fake->Port();
        udp.ReceiveTimeout = 300;
        ASSERT_TRUE(udp.Connect());
        udp.Send("HLO");
        const QByteArray reply = udp.Receive();
        EXPECT_EQ(!reply.isEmpty(), c.Answer);
        if (c.Mode == FakeEnterpriseServer::Probe::Json) {
            EXPECT_EQ(QJsonDocument::fromJson(reply).object().value("server_version").toString(), QStringLiteral("19.0.1"));
        }
        // The fake counts a probe even when it stays silent, so this tells a probe that was not
        // answered from one that did not arrive.
        PumpUntil([&] { return Fake->Statistics().Probes == 1; }, 5000);
        EXPECT_EQ(Fake->Statistics().Probes, 1);
        Fake.reset();
    }
}

TEST_F(TransportTest, IPv6ByOption)
{
    FakeEnterpriseServer::Config config;
    config.IPv6 = true;
    // Only the address is in question here, not the certificate.
    FakeEnterpriseServer::Config loopback = config;
    loopback.Tls = false;
    // A trial start without TLS finds out whether the machine has an IPv6 loopback. The trial
    // server is gone at the end of the condition, before the real one starts.
    if (!FakeEnterpriseServer(loopback).Start()) GTEST_SKIP() << "no IPv6 loopback";
    StartFake(config);
    // The value 2 demands IPv6 even for a host name; with 0 the form of the host decides, as the
    // end of the test shows.
    Options().ServerIPV = 2;
    TfrmManager& m = Create();
    try {
        m.Client().OpenServerConnection(QStringLiteral("localhost"), Fake->Port());
    } catch (const ESocketError& e) {
        // The name may have no IPv6 address on this machine.
        GTEST_SKIP() << e.Message().toStdString();
    }
    EXPECT_EQ(m.Client().TcpClient().IPVersion, TIPVersion::v6);
    EXPECT_TRUE(Request(csGetFile, QStringLiteral("db.frle")));
    // Without the option a host with ":" is an IPv6 address.
    Options().ServerIPV = 0;
    m.Client().TcpClient().Host = QStringLiteral("::1");
    // InitTcpClient works out the version from the current host each time, so going from "::1"
    // back to "localhost" must also turn v6 back into v4.
    m.Client().InitTcpClient();
    EXPECT_EQ(m.Client().TcpClient().IPVersion, TIPVersion::v6);
    m.Client().TcpClient().Host = QStringLiteral("localhost");
    m.Client().InitTcpClient();
    EXPECT_EQ(m.Client().TcpClient().IPVersion, TIPVersion::v4);
}

TEST_F(TransportTest, TheWarningWindowStaysOpenWhileTheCertificateIsViewed)
{
    // Removes the fixture's presenter, so that the real window is shown; the other tests never get
    // to see it.
    TTaskDialog::SetPresenter(nullptr);
    TTaskDialog d;
    d.Caption = QStringLiteral("Invalid Server Certificate");
    d.Text = QStringLiteral("text");
    d.ExpandedText = QStringLiteral("details");
    d.Buttons = {{QStringLiteral("View Certificate"), 10}, {QStringLiteral("Connect"), mrYes}};
    int viewed = 0;
    d.OnButtonClicked = [&](TTaskDialog&, int result, bool& canClose) {
        if (result == 10) {
            ++viewed;
            // Without this the click would end the dialog with result 10, and the user could not
            // decide after looking at the certificate.
            canClose = false;
        }
    };
    // Works on the topmost modal window and finds the button by its caption. It returns false when
    // there is no window or no such button.
    auto click = [](const QString& caption) {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return false;
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == caption) {
                b->click();
                return true;
            }
        return false;
    };
    bool stillOpen = false;
    bool detailsHidden = false;
    // Queued before Execute, which blocks until the window closes, so the clicks run inside its
    // event loop.
    QTimer::singleShot(0, [&] {
        PumpUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
        if (QWidget* w = QApplication::activeModalWidget())
            if (QLabel* l = w->findChild<QLabel*>(QStringLiteral("ExpandedText")))
                detailsHidden = !l->isVisible() && l->text() == QStringLiteral("details");
        click(QStringLiteral("View Certificate"));
        // Read between the two clicks: the window has to survive the first, and the second has to
        // close it or Execute would not return.
        stillOpen = QApplication::activeModalWidget() != nullptr;
        click(QStringLiteral("Connect"));
    });
    d.Execute(nullptr);
    EXPECT_EQ(viewed, 1);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(detailsHidden);
    EXPECT_EQ(d.ModalResult, int(mrYes));
}
