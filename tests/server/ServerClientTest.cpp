// The server client on its own, with no manager and no window: key agreement, a password
// sign-on with its user record, requests and pushes against the fake enterprise server.
#include "SessionTestEnv.h"

#include "identity/flOidc.h"
#include "identity/flOidcProviders.h"
#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "server/flServerClient.h"
#include "server/flServerData.h"
#include "server/flSharedLinks.h"
#include "services/flModalDialogs.h"
#include "services/flUtilities.h"
#include "shell/flSharedLinkSeams.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <vector>

using fltest::FakePacket;
using fltest::FakeReply;
using namespace fl::server;

namespace {

// One packet as it reached the owner. It holds values of its own instead of pointers into the
// packet, so a test can still compare them after the packet's buffers have been wiped.
struct Received {
    uint32_t Code;
    uint32_t Result;
    QString Text;
    QByteArray Data;
};

// Gives a test a fake server that knows the user anna, and a client connected to nothing yet.
// ServerSignedOn and ServerConnectAborted live outside the client, which is why some tests reset
// the second one by hand between attempts.
class ServerClientTest : public SessionTest {
protected:
    void SetUp() override
    {
        // The base goes first and StartFake second, because the next line already uses Fake.
        SessionTest::SetUp();
        StartFake();
        Fake->SetUser("anna", Anna());
        Client = std::make_unique<TServerClient>();
        // What the client leaves to its owner arrives here, copied before the packet is wiped.
        Client->OnPacket = [this](TCSDataPacket& p, uint32_t code) {
            Packets.push_back({code, p.dwResult, p.GetPacketText(), p.GetPacketData()});
        };
    }
    void TearDown() override
    {
        // The client goes while the fake server and the base's state still exist. Its OnPacket
        // also writes into Packets, which is declared after Client and would be destroyed before
        // it if the members were left to their destructors.
        Client.reset();
        SessionTest::TearDown();
    }

    void SignOn()
    {
        // The connection must be open before the sign-on, because opening it is also what agrees
        // on the transport key.
        Client->OpenServerConnection(QStringLiteral("localhost"), Fake->Port());
        ASSERT_TRUE(Client->SignOnWithPassword(1, QStringLiteral("anna"), QStringLiteral("secret"), QString(), false))
            << Client->LastServerResponse().toStdString();
        // The return value and the global flag are checked separately: the first is the client's
        // answer to its caller, the second is what code outside the client sees.
        ASSERT_TRUE(ServerSignedOn);
    }

    // Reads what the server pushed until a packet of that code arrived.
    bool AwaitPacket(uint32_t code)
    {
        // Searches everything collected so far, not just what is new. A packet of the same code
        // from an earlier step satisfies it at once, so clear Packets before waiting for a second
        // one.
        auto arrived = [&] {
            for (const Received& r : Packets)
                if (r.Code == code) return true;
            return false;
        };
        ReadUntil(arrived);
        // Asked again because ReadUntil does not say whether the condition came true or the wait
        // ran out.
        return arrived();
    }

    // Reads the frames as they come until done holds (or the wait runs out).
    void ReadUntil(const std::function<bool()>& done)
    {
        // Frames are read before done is asked, so a packet that has just arrived counts in the
        // same round. Without waiting input nothing is read and only the condition is checked.
        PumpUntil([&] {
            if (Client->TcpClient().InputWaiting()) Client->ReadWaitingFrames();
            return done();
        }, 10000);
    }

    std::unique_ptr<TServerClient> Client;
    // In order of arrival, which some tests rely on. Replies to the client's requests land here as
    // well as pushes.
    std::vector<Received> Packets;
};

// Runs two connections with one client: a refused sign-on, then an accepted one. The second part
// therefore also shows that a refusal leaves nothing behind that blocks a later attempt.
TEST_F(ServerClientTest, AgreesOnTheKeyAndSignsOnWithAPassword)
{
    Client->OpenServerConnection(QStringLiteral("localhost"), Fake->Port());
    ASSERT_TRUE(Client->TcpClient().Connected());
    // The server's side of the key is read from the fake and compared byte by byte, as the two
    // sides use different key types.
    const fltest::FakeKey agreed = Fake->TransportKey();
    EXPECT_TRUE(std::equal(agreed.begin(), agreed.end(), Client->TransportKey().begin()));
    // Equal keys alone would also be seen if both ends fell back to one fixed key. This rules out
    // the built-in one.
    EXPECT_FALSE(Client->TransportKey() == fl::BuiltinEmptyPasswordKey());

    // A wrong password is refused with the server's text, and the refusal ends the connection.
    QString refusal;
    // The disconnect is made by this handler. The closed connection checked below thus shows that
    // the client called OnRefused, and that ending the connection from inside the callback works.
    Client->OnRefused = [&](const QString& text) {
        refusal = text;
        Client->Disconnect();
    };
    EXPECT_FALSE(Client->SignOnWithPassword(1, QStringLiteral("anna"), QStringLiteral("wrong"), QString(), false));
    // 4 is the result that goes with a refusal throughout these tests; the handlers further down
    // set the same number.
    EXPECT_EQ(Client->LastServerResult(), 4);
    EXPECT_EQ(refusal, QStringLiteral("Invalid user name or password."));
    EXPECT_TRUE(ServerConnectAborted);
    EXPECT_FALSE(ServerSignedOn);
    EXPECT_FALSE(Client->TcpClient().Connected());
    EXPECT_TRUE(Fake->SignedOnUsers().empty());

    // The refused attempt left the flag true. It is cleared by hand so that the second attempt
    // starts without it.
    ServerConnectAborted = false;
    Client->OpenServerConnection(QStringLiteral("localhost"), Fake->Port());
    ASSERT_TRUE(Client->SignOnWithPassword(1, QStringLiteral("anna"), QStringLiteral("secret"), QStringLiteral("123"),
                                           true))
        << Client->LastServerResponse().toStdString();
    EXPECT_TRUE(ServerSignedOn);
    // Comparing the whole list shows that anna is signed on exactly once and that the refused
    // attempt added no entry.
    EXPECT_EQ(Fake->SignedOnUsers(), std::vector<QByteArray>{QByteArray("anna")});
    // The reply's user record is the client's; the owner is not asked.
    EXPECT_EQ(Client->ServerUser().Name, QStringLiteral("anna"));
    EXPECT_EQ(Client->ServerUser().FullName, QStringLiteral("Anna Berg"));
    EXPECT_EQ(Client->ServerUser().Roles, 3u);
    EXPECT_TRUE(Packets.empty());
    // The client description travels with the sign-on.
    const std::vector<QByteArray> descriptions = Fake->Descriptions();
    ASSERT_FALSE(descriptions.empty());
    // The last description is taken because the refused attempt came earlier and may have left one
    // as well.
    const QJsonObject info = QJsonDocument::fromJson(descriptions.back()).object();
    EXPECT_EQ(info.value(QStringLiteral("token")).toString(), Options().DeviceUuid);
    EXPECT_EQ(info.value(QStringLiteral("code")).toString(), QStringLiteral("123"));
    // The flag passed as true in the sign-on travels as the text "-1", not as "true" or "1".
    EXPECT_EQ(info.value(QStringLiteral("trust")).toString(), QStringLiteral("-1"));
}

// Follows the possible outcomes of one call: an answer, a refusal by the server, and a request the
// owner stops before it is sent. What tells them apart is the return value, the last result and
// text, and the number of requests the fake has seen.
TEST_F(ServerClientTest, ARequestGetsItsReplyOrTheRefusalsText)
{
    SignOn();
    TCSDataPacket list;
    list.dwRequestType = csGetServerDatabases;
    ASSERT_TRUE(Client->ServerRequest(list)) << Client->LastServerResponse().toStdString();
    // A successful reply does two things: it makes ServerRequest return true, and it is handed to
    // OnPacket under the request's own code.
    ASSERT_EQ(Packets.size(), 1u);
    EXPECT_EQ(Packets[0].Code, csGetServerDatabases);
    const QJsonArray files = QJsonDocument::fromJson(Packets[0].Data).object().value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("team.frle"));
    // By the time the call returns the request is settled, so another one may follow at once.
    EXPECT_FALSE(Client->RequestPending());

    // A refusal: false, with the server's result and its own words.
    Fake->SetHandler(csGetServerDatabases, [](const FakePacket&) {
        // A handler replaces the fake's own answer for its code, so the same request that
        // succeeded above is now refused.
        FakeReply r;
        r.Packet.Result = 4;
        r.Packet.Text = "No list for you";
        return r;
    });
    TCSDataPacket again;
    again.dwRequestType = csGetServerDatabases;
    EXPECT_FALSE(Client->ServerRequest(again));
    EXPECT_EQ(Client->LastServerResult(), 4);
    EXPECT_EQ(Client->LastServerResponseText(), QStringLiteral("No list for you"));

    // The owner may hold a request back: nothing is sent, the request fails with its text.
    const size_t sent = Fake->Requests().size();
    // The hook returns a text for whatever it is asked about. The lock going out further down is
    // therefore the client's decision by request code, not the hook's.
    Client->OnHoldRequest = [](const TCSDataPacket&, uint32_t) { return QStringLiteral("held"); };
    TCSDataPacket held;
    held.dwRequestType = csUpdateItem;
    held.SetPacketText(QStringLiteral("team.frle"));
    EXPECT_FALSE(Client->ServerRequest(held));
    EXPECT_EQ(Client->LastServerResponse(), QStringLiteral("held"));
    // The unchanged count proves that the request stopped inside the client; a false return alone
    // could also have come from the server.
    EXPECT_EQ(Fake->Requests().size(), sent);
    // Only changes are held: a lock carries no values and goes out (an edit may begin).
    TCSDataPacket lock;
    lock.dwRequestType = csLockItem;
    lock.SetPacketText(QStringLiteral("team.frle"));
    // The return value is ignored on purpose: whether the lock is granted does not matter here,
    // just that the request reached the server.
    Client->ServerRequest(lock);
    EXPECT_EQ(Fake->Requests().size(), sent + 1);
}

// A change whose reply cannot be read may stand on the server: the owner hears of it with the
// database's name, so that the view is read again. A refusal, a readable reply and a request
// that changes nothing tell nothing.
TEST_F(ServerClientTest, AChangeWhoseReplyCannotBeReadIsToldToTheOwner)
{
    // Pairs of database name and request code, in the order in which the owner was told.
    std::vector<std::pair<QString, uint32_t>> told;
    // Answers with a frame whose body is encrypted under a key the client does not have. The
    // client gets a reply, but cannot tell whether the change was made.
    const auto garbled = [](const FakePacket& request) {
        fltest::FakeKey wrongKey{};
        wrongKey.fill(0x11);
        // The length 4 is given explicitly because the literal contains zero bytes, and a
        // QByteArray built from the bare pointer would end at the first of them.
        const QByteArray rest =
            QByteArray("\x04\0\0\0", 4) + fltest::FakeCodec::Encrypt(fltest::FakeCodec::EncodeBody(request), wrongKey);
        FakeReply r;
        // The stated size is eight more than the length of rest. With 32 bytes of ciphertext, rest
        // has 4 + 32 = 36 bytes and the frame says 44.
        r.Raw = fltest::FakeCodec::RawFrame(fltest::FakeCodec::Magic, uint32_t(8 + rest.size()), rest);
        return r;
    };
    // A refusal can be read, so the client knows that the change was not made and the owner needs
    // no warning.
    const auto refused = [](const FakePacket&) {
        FakeReply r;
        r.Packet.Result = 4;
        r.Packet.Text = "Access denied";
        return r;
    };
    struct Case {
        const char* Name;
        uint32_t Code;
        fltest::FakeEnterpriseServer::Handler Reply; // null: the fake's own answer
        // Whether the owner must hear of it. That takes both conditions at once: a request that
        // changes something, and a reply that cannot be read.
        bool Told;
    };
    // The rows vary one condition at a time. The update appears with a garbled, a refused and a
    // normal reply, and the lock repeats the garbled reply for a request that changes nothing.
    const Case cases[] = {
        {"a garbled update reply", csUpdateItem, garbled, true},
        {"a garbled reply to a move to the recycle bin", csMoveToTrash, garbled, true},
        {"a refused update", csUpdateItem, refused, false},
        {"an update answered", csUpdateItem, nullptr, false},
        {"a garbled reply to a lock", csLockItem, garbled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case signs on anew and disconnects at its end, so whatever a garbled reply does to
        // the connection cannot reach the next case.
        SignOn();
        told.clear();
        Client->OnChangeReplyUnreadable = [&](const QString& name, uint32_t code) { told.emplace_back(name, code); };
        Fake->SetHandler(c.Code, c.Reply);
        TCSDataPacket p;
        p.dwRequestType = c.Code;
        p.SetPacketText(QStringLiteral("team.frle"));
        // An unreadable reply may end the call with an exception or with a false return. The case
        // accepts both and looks only at what the owner was told.
        try {
            Client->ServerRequest(p);
        } catch (const std::exception&) {
        }
        // The whole list is compared, so a second notice for the same change would fail just as a
        // missing one or a wrong name would.
        const std::vector<std::pair<QString, uint32_t>> expected =
            c.Told ? std::vector<std::pair<QString, uint32_t>>{{QStringLiteral("team.frle"), c.Code}}
                   : std::vector<std::pair<QString, uint32_t>>{};
        EXPECT_EQ(told, expected);
        // Handlers hang on the request code. Taking this one out gives the code back to the fake's
        // own answer and keeps cases independent of their order.
        Fake->SetHandler(c.Code, nullptr);
        Client->Disconnect();
    }
}

// Delivers one push directly and holds a second one back. A push that arrives during a dialog is
// read off the connection but stays in the client's queue until DispatchQueuedPushes hands it out.
TEST_F(ServerClientTest, APushReachesTheOwnerAndWaitsWhileADialogIsOpen)
{
    SignOn();
    Fake->Push({csServerDatabasesChanged, 0, 0, QByteArray("pushed"), QByteArray("{\"files\":[]}"), {}});
    ASSERT_TRUE(AwaitPacket(csServerDatabasesChanged));
    EXPECT_EQ(Packets.back().Text, QStringLiteral("pushed"));
    EXPECT_EQ(Packets.back().Data, QByteArray("{\"files\":[]}"));

    // Another user's change waits while a dialog is open, and comes once it closed.
    Packets.clear();
    {
        // The guard stands for an open dialog for as long as it lives. The braces end it before
        // the dispatch below.
        TModalDialogGuard dialog;
        Fake->Push({csUpdateItem, 0, 0, QByteArray("team.frle"), QByteArray("<item/>"), {}});
        // Waits on the queue's length, because a push held back adds nothing to Packets that could
        // be waited for.
        ReadUntil([&] { return Client->QueuedPushes() == 1; });
        ASSERT_EQ(Client->QueuedPushes(), 1);
        EXPECT_TRUE(Packets.empty());
        // Dispatching during the dialog is allowed but does nothing: it returns false, and the
        // push stays queued for the call after the guard is gone.
        EXPECT_FALSE(Client->DispatchQueuedPushes());
        EXPECT_TRUE(Packets.empty());
    }
    // Returns true once the queue could be handed out. The checks below show that the push was
    // delivered once, with its text and data intact after the wait.
    EXPECT_TRUE(Client->DispatchQueuedPushes());
    EXPECT_EQ(Client->QueuedPushes(), 0);
    ASSERT_EQ(Packets.size(), 1u);
    EXPECT_EQ(Packets[0].Code, csUpdateItem);
    EXPECT_EQ(Packets[0].Text, QStringLiteral("team.frle"));
    EXPECT_EQ(Packets[0].Data, QByteArray("<item/>"));
}

// A push may come between a request and its reply. The client must not take the first frame that
// arrives for the answer, but read on until its own code comes.
TEST_F(ServerClientTest, APushAheadOfAReplyIsDeliveredAndTheRequestKeepsItsReply)
{
    SignOn();
    Fake->SetHandler(csGetFile, [](const FakePacket&) {
        FakeReply r;
        // PushesFirst go out ahead of the reply, so the client meets this packet while its request
        // is still pending.
        r.PushesFirst.push_back({csServerDatabasesChanged, 0, 0, QByteArray("first"), QByteArray("{}"), {}});
        r.Packet.Text = "the reply";
        return r;
    });
    TCSDataPacket p;
    p.dwRequestType = csGetFile;
    p.SetPacketText(QStringLiteral("db.frle"));
    ASSERT_TRUE(Client->ServerRequest(p));
    // The last response text is the reply's. Had the push been taken for the answer, "first" would
    // stand here.
    EXPECT_EQ(Client->LastServerResponseText(), QStringLiteral("the reply"));
    // Both packets reach the owner in the order they were sent, the push before the reply.
    ASSERT_EQ(Packets.size(), 2u);
    EXPECT_EQ(Packets[0].Code, csServerDatabasesChanged);
    EXPECT_EQ(Packets[0].Text, QStringLiteral("first"));
    EXPECT_EQ(Packets[1].Code, csGetFile);
}

// Tells two failures apart. Without a connection the request raises EAbort and no loss is
// reported; when the connection ends during the request, the call returns false and
// OnConnectionLost runs.
TEST_F(ServerClientTest, WithoutAConnectionARequestSendsNothing)
{
    bool lost = false;
    Client->OnConnectionLost = [&] { lost = true; };
    TCSDataPacket p;
    p.dwRequestType = csGetServerDatabases;
    EXPECT_THROW(Client->ServerRequest(p), EAbort);
    EXPECT_EQ(Client->LastServerResult(), int32_t(csrNotConnected));
    EXPECT_TRUE(Fake->Requests().empty());
    // There was no connection to lose, so the owner must not be told of a loss.
    EXPECT_FALSE(lost);

    // The server closing the connection during a request is reported to the owner.
    SignOn();
    Fake->SetHandler(csGetServerDatabases, [](const FakePacket&) {
        FakeReply r;
        r.Close = true;
        return r;
    });
    TCSDataPacket q;
    q.dwRequestType = csGetServerDatabases;
    // No exception this time, unlike the request without a connection above: the request had gone
    // out before the connection ended.
    EXPECT_FALSE(Client->ServerRequest(q));
    EXPECT_TRUE(lost);
    EXPECT_FALSE(Client->ServerResult());
}

// Takes one link through its life: created, fetched, opened once, refused the second time. The
// link allows a single opening, so the order of the calls matters.
TEST_F(ServerClientTest, ASharedLinkIsFetchedDecodedAndItsEntryRevealedOnce)
{
    const QString dbName = QStringLiteral("team.frld");
    TPassFile db;
    TInfo2Item* router = db.Passwords().AddEntry(icPassword);
    router->SetID(QStringLiteral("router"));
    router->SetLogin(QStringLiteral("admin"));
    router->SetPass(QStringLiteral("r0uter!"));
    // The fingerprint identifies the entry both here and in the server's copy of the database; the
    // link refers to the entry by it.
    const QString routerId = router->FingerPrint();
    Fake->SetDatabase(dbName, db.SaveToBytes(false, TKey256{}));
    SignOn();

    TSharedLink link;
    link.ID = QStringLiteral("L-router");
    link.UUID = QString(40, QLatin1Char('7'));
    link.EntryID = routerId;
    link.Created = fl::Now();
    link.Expires = link.Created + 3.0;
    // One opening in total. The fetch below must not use it up, the first reveal does, and the
    // second reveal is then refused.
    link.AccessMax = 1;
    link.Proto = slpFlServer;
    link.DBName = dbName;
    TCSDataPacket create = TServerClient::CreateSharedLinkRequest(dbName, link);
    ASSERT_TRUE(Client->ServerRequest(create)) << Client->LastServerResponse().toStdString();
    // The reply to the creation went to the owner. Clearing it here lets the later check for an
    // empty list speak for the fetch and the reveal alone.
    Packets.clear();

    // The fetch asks by the identifier under its own code and decodes the server's copy.
    std::unique_ptr<TSharedLink> fetched = Client->FetchSharedLink(csCanOpenSharedSecret, link.UUID, true);
    ASSERT_TRUE(fetched);
    const fltest::FakePacket asked = Fake->Requests().back();
    EXPECT_EQ(asked.Code, csCanOpenSharedSecret);
    EXPECT_EQ(asked.Text, link.UUID.toUtf8());
    EXPECT_EQ(fetched->UUID, link.UUID);
    EXPECT_EQ(fetched->EntryID, routerId);
    // The test set no author on the link, so this value was filled in on the way through the
    // server.
    EXPECT_EQ(fetched->Author, QStringLiteral("ANNA-ID"));
    // Fetching does not count as opening: with AccessMax 1 and AccessCount 0, 1 - 0 = 1 opening is
    // left.
    EXPECT_EQ(fetched->AccessMax - fetched->AccessCount, 1);
    // The fetched bytes do not stay in the client once they have been decoded.
    EXPECT_TRUE(Client->LastServerData().isEmpty());
    // An unknown link raises with the server's text.
    try {
        // Unlike RevealSharedSecret, which returns false on a refusal, FetchSharedLink raises, so
        // its result need not be tested for a refused link.
        Client->FetchSharedLink(csCanOpenSharedSecret, QString(40, QLatin1Char('0')), true);
        ADD_FAILURE() << "an unknown link was fetched";
    } catch (const Exception& e) {
        // Checked first because two empty texts would also pass the comparison that follows.
        EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
        EXPECT_EQ(QString::fromUtf8(e.what()), Client->LastServerResponseText());
    }

    // The reveal: the entry alone, read-only, in no database, registered as the revealed one.
    ASSERT_TRUE(Client->RevealSharedSecret(link.UUID, QString())) << Client->LastServerResponse().toStdString();
    // The item belongs to the client. The refused reveal below makes SharedInfoItem null, so this
    // pointer must not be used after that call.
    TInfo2Item* revealed = Client->SharedInfoItem();
    ASSERT_NE(revealed, nullptr);
    EXPECT_EQ(revealed->GetLogin(), QStringLiteral("admin"));
    EXPECT_EQ(revealed->GetPass(), QStringLiteral("r0uter!"));
    EXPECT_EQ(revealed->PassFile(), nullptr);
    // Compared for equality instead of testing one bit, so an additional right would fail the test
    // too.
    EXPECT_EQ(revealed->AccessAllowFlag(), uint32_t(arRead));
    EXPECT_TRUE(IsRevealedSharedEntry(revealed));
    // The fetch and the reveal are the client's own: nothing reached the owner.
    EXPECT_TRUE(Packets.empty());

    // The one opening is used up: the refusal ends the revealed entry too.
    EXPECT_FALSE(Client->RevealSharedSecret(link.UUID, QString()));
    EXPECT_EQ(Client->SharedInfoItem(), nullptr);
    EXPECT_EQ(Client->LastServerResponseText(),
              QStringLiteral("The shared secret has already been opened the allowed number of times."));
}

// Signs on through the separate steps BeginSignOn, ConnectForSignOn and SignOnWithPassword, loses
// the connection from the server's side, and repeats the same steps with the same client.
TEST_F(ServerClientTest, AfterTheServerDroppedTheConnectionTheClientSignsOnAgain)
{
    // ConnectForSignOn takes no address and uses the one stored here. The second sign-on relies on
    // it still being there after the connection was dropped.
    Client->TcpClient().Host = QStringLiteral("localhost");
    Client->TcpClient().Port = uint16_t(Fake->Port());
    // Must come before the connect: it clears the outcome of the last attempt, which would
    // otherwise be mixed up with the new one.
    Client->BeginSignOn();
    Client->ConnectForSignOn();
    ASSERT_TRUE(Client->SignOnWithPassword(1, QStringLiteral("anna"), QStringLiteral("secret"), QString(), false))
        << Client->LastServerResponse().toStdString();
    ASSERT_TRUE(ServerSignedOn);
    // A copy, taken to be compared with the key of the second connection.
    const TKey256 firstKey = Client->TransportKey();
    // A refusal first, so that the last outcome is one to forget.
    Fake->SetHandler(csGetServerDatabases, [](const FakePacket&) {
        FakeReply r;
        r.Packet.Result = 4;
        r.Packet.Text = "No list for you";
        return r;
    });
    TCSDataPacket refused;
    refused.dwRequestType = csGetServerDatabases;
    EXPECT_FALSE(Client->ServerRequest(refused));
    ASSERT_EQ(Client->LastServerResult(), 4);
    // Puts the fake's own answer back; the request at the end of the reconnect has to succeed.
    Fake->SetHandler(csGetServerDatabases, nullptr);

    Fake->CloseConnections();
    // The fake learns of the closed connections through the event loop, so the test pumps until
    // its list of users is empty.
    PumpUntil([&] { return Fake->SignedOnUsers().empty(); }, 10000);
    ASSERT_TRUE(Fake->SignedOnUsers().empty());
    TCSDataPacket failing;
    failing.dwRequestType = csGetServerDatabases;
    bool failed = false;
    // Whether the client has already noticed the drop depends on timing. If it has, the request
    // raises EAbort; if not, the call returns false. Both count as failed.
    try {
        failed = !Client->ServerRequest(failing);
    } catch (const EAbort&) {
        failed = true;
    }
    EXPECT_TRUE(failed);

    // A new sign-on to the same address: the last attempt's outcome is forgotten, a new key agreed.
    Client->BeginSignOn();
    // BeginSignOn alone clears the flag, before any new connection is made.
    EXPECT_FALSE(ServerSignedOn);
    EXPECT_EQ(Client->LastServerResult(), 0);
    EXPECT_TRUE(Client->LastServerResponseText().isEmpty());
    Client->ConnectForSignOn();
    const fltest::FakeKey agreed = Fake->TransportKey();
    EXPECT_TRUE(std::equal(agreed.begin(), agreed.end(), Client->TransportKey().begin()));
    // The old key must not be used again: a new connection means a new agreement.
    EXPECT_FALSE(Client->TransportKey() == firstKey);
    ASSERT_TRUE(Client->SignOnWithPassword(1, QStringLiteral("anna"), QStringLiteral("secret"), QString(), false))
        << Client->LastServerResponse().toStdString();
    EXPECT_TRUE(ServerSignedOn);
    EXPECT_FALSE(ServerConnectAborted);
    EXPECT_EQ(Fake->SignedOnUsers(), std::vector<QByteArray>{QByteArray("anna")});
    // The requests before the drop may have left packets here; the count below is to cover the new
    // session only.
    Packets.clear();
    TCSDataPacket list;
    list.dwRequestType = csGetServerDatabases;
    ASSERT_TRUE(Client->ServerRequest(list)) << Client->LastServerResponse().toStdString();
    ASSERT_EQ(Packets.size(), 1u);
    EXPECT_EQ(Packets[0].Code, csGetServerDatabases);

    // An address that cannot be one is refused before anything is sent.
    for (const auto& [host, port] : std::vector<std::pair<QString, int>>{
             {QString(), 1}, {QStringLiteral("bad host"), 1}, {QStringLiteral("localhost"), 0},
             {QStringLiteral("localhost"), 65536}}) {
        SCOPED_TRACE(host.toStdString() + ":" + std::to_string(port));
        // Covers an empty host, a host with a space, and the ports just outside 1 to 65535. The
        // upper one matters because a port is stored in 16 bits, where 65536 would become 0.
        EXPECT_THROW(TServerClient::CheckAddress(host, port), Exception);
    }
    EXPECT_NO_THROW(TServerClient::CheckAddress(QStringLiteral("localhost"), Fake->Port()));
}

// The counterpart of the reconnect test: here the user ends the session, and the client must stay
// disconnected.
TEST_F(ServerClientTest, ASignOffEndsTheSessionForGood)
{
    SignOn();
    ASSERT_EQ(Fake->SignedOnUsers().size(), 1u);
    Client->SignOff();
    EXPECT_FALSE(ServerSignedOn);
    // Ended by the user: nothing reconnects.
    EXPECT_TRUE(ServerConnectAborted);
    EXPECT_FALSE(Client->TcpClient().Connected());
    EXPECT_FALSE(Client->RequestPending());
    // The client's side is closed as soon as SignOff returns, but the fake notices it only when
    // the event loop runs.
    PumpUntil([&] { return Fake->SignedOnUsers().empty(); }, 10000);
    EXPECT_TRUE(Fake->SignedOnUsers().empty());

    // A request afterwards sends nothing.
    const size_t sent = Fake->Requests().size();
    TCSDataPacket p;
    p.dwRequestType = csGetServerDatabases;
    EXPECT_THROW(Client->ServerRequest(p), EAbort);
    EXPECT_EQ(Fake->Requests().size(), sent);
}

// The change requests as the client builds and sends them, checked in the server's copy of the
// database: each names the database, carries what the server applies and marks its object.
TEST_F(ServerClientTest, ChangesOfADatabaseReachTheServersCopy)
{
    const QString dbName = QStringLiteral("team.frld");
    TPassFile db;
    // The rights requests name the database by this fingerprint and not by its file name, so it
    // needs a known value.
    db.FingerPrint = QStringLiteral("{DB-TEAM}");
    TInfo2Item* work = db.Passwords().AddEntry(icPassword);
    // The start is a folder "Work" holding "mail", with "router" beside it at the top level. The
    // steps move, rename and delete within this small tree.
    work->SetIsGroup(true);
    work->SetID(QStringLiteral("Work"));
    TInfo2Item* mail = work->SubItems().AddEntry(icPassword);
    mail->SetID(QStringLiteral("mail"));
    TInfo2Item* router = db.Passwords().AddEntry(icPassword);
    router->SetID(QStringLiteral("router"));
    router->SetPass(QStringLiteral("old"));
    Fake->SetDatabase(dbName, db.SaveToBytes(false, TKey256{}));
    SignOn();

    // Reads the server's stored bytes anew at each call, so a check sees what the server has
    // applied and not the local db, which the steps leave unchanged.
    auto server = [&] { return fltest::ReadPlainContainer(Fake->Database(dbName)); };
    // Gives the name of the folder an item lies in, or "?" when there is no item or no list, so
    // that a missing item fails a comparison instead of crashing.
    auto parentName = [](const TInfo2Item* item) {
        const TInfo2Items* list = item ? item->Collection() : nullptr;
        return list ? list->ID() : QStringLiteral("?");
    };
    // The new entry lives in a database of its own, so that db does not contain it. The reference
    // below is valid for as long as scratch exists.
    TPassFile scratch;
    TInfo2Item& fresh = *scratch.Passwords().AddEntry(icPassword);
    fresh.SetID(QStringLiteral("fresh"));
    fresh.SetPass(QStringLiteral("s3cret"));
    // A copy outside any list. Assign carries the fingerprint over, which the update step relies
    // on: its request must name the router although it is built from this copy.
    TInfo2Item changed(nullptr);
    changed.Assign(*router);
    changed.SetPass(QStringLiteral("new"));
    TFRDAccessRights right;
    right.ID = QStringLiteral("R-1");

    // The steps run in order against one server copy and build on each other. After the rename,
    // "move into a folder" expects "Office", although the local work item is still called "Work".
    struct Step {
        const char* Name;
        std::function<TChangeRequest()> Build;
        // The object the request must name, empty for the create, category, unlock and rights
        // steps.
        QString LockedObject;
        std::function<void(const TPassFile&)> Check;
    };
    const std::vector<Step> steps = {
        {"create in a folder", [&] { return TServerClient::CreateItemRequest(dbName, work, fresh); }, QString(),
         [&](const TPassFile& s) {
             const TInfo2Item* added = s.FindItem(fresh.FingerPrint());
             ASSERT_NE(added, nullptr);
             EXPECT_EQ(added->GetPass(), QStringLiteral("s3cret"));
             EXPECT_EQ(parentName(added), QStringLiteral("Work"));
         }},
        {"update", [&] { return TServerClient::UpdateItemRequest(dbName, changed); }, router->FingerPrint(),
         [&](const TPassFile& s) { EXPECT_EQ(s.FindItem(router->FingerPrint())->GetPass(), QStringLiteral("new")); }},
        {"rename folder", [&] { return TServerClient::RenameFolderRequest(dbName, *work, QStringLiteral("Office")); },
         work->FingerPrint(),
         [&](const TPassFile& s) { EXPECT_EQ(s.FindItem(work->FingerPrint())->ID(), QStringLiteral("Office")); }},
        {"move to the top", [&] { return TServerClient::MoveItemRequest(dbName, *mail, nullptr); }, mail->FingerPrint(),
         [&](const TPassFile& s) { EXPECT_EQ(s.FindItem(mail->FingerPrint())->Collection(), &s.Passwords()); }},
        {"move into a folder", [&] { return TServerClient::MoveItemRequest(dbName, *mail, work); }, mail->FingerPrint(),
         [&](const TPassFile& s) { EXPECT_EQ(parentName(s.FindItem(mail->FingerPrint())), QStringLiteral("Office")); }},
        {"trash two",
         [&] {
             // A list request names its objects in one string, each fingerprint followed by a line
             // break. The restore below keeps the trailing break even with a single entry.
             return TServerClient::ItemListRequest(dbName, csMoveToTrash, {mail->FingerPrint(), router->FingerPrint()},
                                                   QStringLiteral("old"));
         },
         mail->FingerPrint() + QStringLiteral("\r\n") + router->FingerPrint() + QStringLiteral("\r\n"),
         [&](const TPassFile& s) {
             // The search is limited to Passwords, because the two entries still exist in the
             // recycle bin, where the count of 2 finds them.
             EXPECT_EQ(s.FindItemIn(s.Passwords(), mail->FingerPrint()), nullptr);
             EXPECT_EQ(s.FindItemIn(s.Passwords(), router->FingerPrint()), nullptr);
             EXPECT_EQ(s.TrashCan().Count(), 2);
         }},
        {"restore one", [&] { return TServerClient::ItemListRequest(dbName, csRestoreFromTrash, {router->FingerPrint()}, {}); },
         router->FingerPrint() + QStringLiteral("\r\n"),
         [&](const TPassFile& s) {
             EXPECT_NE(s.FindItemIn(s.Passwords(), router->FingerPrint()), nullptr);
             // Two entries went in and one came out, so mail is still there: 2 - 1 = 1.
             EXPECT_EQ(s.TrashCan().Count(), 1);
         }},
        {"add category", [&] { return TServerClient::CategoryRequest(dbName, csAddCategory, QStringLiteral("Bank")); },
         QString(), [&](const TPassFile& s) { EXPECT_EQ(s.Categories, QStringList{QStringLiteral("Bank")}); }},
        {"clear categories", [&] { return TServerClient::CategoryRequest(dbName, csClearCategories, QStringLiteral("x")); },
         QString(), [&](const TPassFile& s) { EXPECT_TRUE(s.Categories.isEmpty()); }},
        {"lock", [&] { return TServerClient::LockItemRequest(dbName, *router); }, router->FingerPrint(),
         [&](const TPassFile&) { EXPECT_EQ(Fake->LockHolder(router->FingerPrint()), QByteArray("anna")); }},
        {"unlock", [&] { return TServerClient::UnlockItemRequest(dbName, *router); }, QString(),
         [&](const TPassFile&) { EXPECT_TRUE(Fake->LockHolder(router->FingerPrint()).isEmpty()); }},
        {"add permission", [&] { return TServerClient::AddPermissionRequest(db.FingerPrint, right); }, QString(),
         [&](const TPassFile&) { EXPECT_EQ(Fake->Rights()[right.ID], right.SaveToJSON()); }},
        {"revoke", [&] { return TServerClient::RevokePermissionRequest(db.FingerPrint, {router->FingerPrint()}); },
         QString(), [&](const TPassFile&) { EXPECT_EQ(Fake->Revoked(), QStringList{router->FingerPrint()}); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        TChangeRequest request = step.Build();
        // Read before SendChange, which empties the packet's data, so the checks after it do not
        // depend on a packet already used.
        const uint32_t code = request.Packet.dwRequestType;
        // The object a push echoing the change names (the lock's grant is checked against it).
        EXPECT_EQ(request.Object, step.LockedObject);
        ASSERT_TRUE(Client->SendChange(request)) << Client->LastServerResponse().toStdString();
        // The packet's copies of the secrets are wiped once sent.
        EXPECT_EQ(request.Packet.lpData, nullptr);
        // The rights requests name the database by its fingerprint.
        const bool rights = code == csAddPermission || code == csRevokePermission;
        EXPECT_EQ(Fake->Requests().back().Code, code);
        EXPECT_EQ(QString::fromUtf8(Fake->Requests().back().Text), rights ? db.FingerPrint : dbName);
        std::unique_ptr<TPassFile> copy = server();
        ASSERT_TRUE(copy);
        step.Check(*copy);
    }
    // A seal request names the seal and the entry; the access goes out without waiting.
    TChangeRequest seal = TServerClient::SealRequest(dbName, QStringLiteral("S-1=") + router->FingerPrint(), nullptr);
    EXPECT_EQ(seal.Packet.dwRequestType, csBreakSeal);
    EXPECT_EQ(seal.Packet.GetPacketDataString(), QStringLiteral("S-1=") + router->FingerPrint());
    EXPECT_FALSE(TServerClient::AccessItemRequest(dbName, *router).Wait);

    // A change that cannot go out leaves no object marked and no result.
    Client->SignOff();
    // SignOff left the flag true. With it cleared, the failure below comes from the missing
    // connection and not from the aborted state.
    ServerConnectAborted = false;
    TChangeRequest late = TServerClient::UpdateItemRequest(dbName, changed);
    EXPECT_THROW(Client->SendChange(late), EAbort);
    EXPECT_TRUE(Client->LockedObject().isEmpty());
    EXPECT_FALSE(Client->ServerResult());
    // The wipe also happens when the send raises, so the secrets do not stay in memory because of
    // a failure.
    EXPECT_EQ(late.Packet.lpData, nullptr);
}

// The sign-ons with an identity provider's token or a passkey: the token travels in the buffer
// the server reads it from, and a token the server does not know is refused.
TEST_F(ServerClientTest, TokenAndPasskeySignOnsCarryTheirToken)
{
    // The three tokens are registered for the same user; "forged" below is left out, which is what
    // makes it unknown to the server.
    Fake->SetToken("id-token", "anna");
    Fake->SetToken("access-token", "anna");
    Fake->SetToken("cred-1", "anna");
    // These bits tell SignOnWithOidc which kind of answer the provider gave. With the ID token bit
    // the ID token is sent, with the code bit alone the access token.
    const uint32_t idToken = ResponseTypeBit(TResponseType::rtIdToken);
    const uint32_t codeOnly = ResponseTypeBit(TResponseType::rtCode);
    struct Case {
        const char* Name;
        uint32_t Code;
        std::function<bool(TServerClient&)> SignOn;
        QByteArray Data, Data2;
        bool Accepted;
    };
    // Both OpenID tokens would be accepted for anna, so a successful sign-on does not show which
    // one was sent. The expected Data2 does: "id-token" in one row, "access-token" in the other.
    const std::vector<Case> cases = {
        {"entra", csSignOnAzure,
         [](TServerClient& c) { return c.SignOnWithAzure("ANNA-ID", "id-token", QString(), false); }, "ANNA-ID",
         "id-token", true},
        {"entra, unknown token", csSignOnAzure,
         [](TServerClient& c) { return c.SignOnWithAzure("ANNA-ID", "forged", QString(), false); }, "ANNA-ID", "forged",
         false},
        {"openid, id token", csSignOnOidc,
         [&](TServerClient& c) { return c.SignOnWithOidc("P-1", "id-token", "access-token", idToken, {}, false); },
         "P-1", "id-token", true},
        {"openid, code only", csSignOnOidc,
         [&](TServerClient& c) { return c.SignOnWithOidc("P-1", QString(), "access-token", codeOnly, {}, false); },
         "P-1", "access-token", true},
        {"passkey", csSignOnPasskeyAssertion,
         [](TServerClient& c) { return c.SignOnWithPasskey(R"({"id":"cred-1"})", QStringLiteral("c"), true); },
         R"({"id":"cred-1"})", QByteArray(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The SignOff that closes the previous case sets the flag, so it is cleared before the
        // next connection.
        ServerConnectAborted = false;
        Client->OnRefused = [&](const QString&) { Client->Disconnect(); };
        Client->OpenServerConnection(QStringLiteral("localhost"), Fake->Port());
        EXPECT_EQ(c.SignOn(*Client), c.Accepted) << Client->LastServerResponse().toStdString();
        EXPECT_EQ(ServerSignedOn, c.Accepted);
        const fltest::FakePacket sent = Fake->Requests().back();
        // A sign-on request carries its code combined with the marker bits, so comparing it with
        // the plain code would fail.
        EXPECT_EQ(sent.Code, c.Code | csSignOnMarker);
        EXPECT_EQ(sent.Data, c.Data);
        EXPECT_EQ(sent.Data2, c.Data2);
        // Every sign-on carries the client description.
        EXPECT_EQ(QJsonDocument::fromJson(sent.Text).object().value(QStringLiteral("token")).toString(),
                  Options().DeviceUuid);
        if (c.Accepted) EXPECT_EQ(Client->ServerUser().Name, QStringLiteral("anna"));
        else EXPECT_EQ(Client->LastServerResponseText(), QStringLiteral("Invalid token."));
        // Runs for the refused case too, whose connection its handler has already closed.
        Client->SignOff();
    }
}

// A provider whose configuration does not load: the sign-in raises with the connector's reason
// and the cached files go, so that the next attempt fetches them anew.
TEST_F(ServerClientTest, AFailedProviderSignInDropsTheCachedConfiguration)
{
    TOidcConnector oidc;
    // The endpoint is on this machine, so the test does not depend on an outside network.
    oidc.DiscoveryEndpoint = QStringLiteral("https://127.0.0.1:1/.well-known/openid-configuration");
    oidc.ConfigFile = DataFolder() + QStringLiteral("/provider_config.json");
    oidc.PublicKeysFile = DataFolder() + QStringLiteral("/provider_keys.json");
    // Both files must exist beforehand, or finding them gone at the end would prove nothing. Their
    // content is not JSON, so the connector cannot take its configuration from them.
    for (const QString& name : {oidc.ConfigFile, oidc.PublicKeysFile}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not json");
    }
    try {
        TServerClient::SignInAtOidcProvider(oidc);
        ADD_FAILURE() << "signed in without a configuration";
    } catch (const Exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), oidc.LastError);
        // Without this, an empty message equal to an empty LastError would pass.
        EXPECT_FALSE(oidc.LastError.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(oidc.ConfigFile));
    EXPECT_FALSE(QFile::exists(oidc.PublicKeysFile));
}

// The server's information is the client's to read: the desktop sign-on follows the server's
// package and target, and a server too old says so; nothing reaches the owner.
TEST_F(ServerClientTest, TheServersInformationSetsTheDesktopSignOnOrRefusesAnOldServer)
{
    SignOn();
    // Cleared so that the values found later can only have come from the push.
    Options().SSPIPackage = 0;
    Options().SSPITarget.clear();
    // Takes its own condition to wait for, because this packet is handled inside the client and
    // never appears in Packets.
    auto push = [&](const QByteArray& json, const std::function<bool()>& read) {
        Fake->Push({csServerInfo, 0, 0, QByteArray(), json, {}});
        ReadUntil(read);
    };
    // The package arrives as the text "2" and is stored as the number 2.
    push(R"({"server_version":"19.2.0","sspi_package":"2","sspi_target":"HTTP/vault@CORP"})",
         [] { return Options().SSPIPackage == 2; });
    EXPECT_EQ(Options().SSPIPackage, 2);
    EXPECT_EQ(Options().SSPITarget, QStringLiteral("HTTP/vault@CORP"));
    EXPECT_TRUE(Client->ServerResult());

    // 18.9.9 is below 19.0.0 although its later parts are larger, because the first part decides.
    // The push also carries another target, so that taking it over by mistake would show.
    push(R"({"server_version":"18.9.9","sspi_target":"other"})", [&] { return !Client->ServerResult(); });
    EXPECT_FALSE(Client->ServerResult());
    EXPECT_TRUE(Client->LastServerResponseText().contains(QStringLiteral("19.0.0")))
        << Client->LastServerResponseText().toStdString();
    // Refused before anything of it was taken.
    EXPECT_EQ(Options().SSPITarget, QStringLiteral("HTTP/vault@CORP"));
    EXPECT_TRUE(Packets.empty());
}

// The requests of the session besides changes as they go out: the code and each buffer's bytes.
QByteArray Buffer(const uint8_t* bytes, uint32_t size)
{
    // A null pointer gives an empty array, so an unset buffer equals an expected empty one. The
    // size is passed explicitly, which keeps zero bytes inside the data, as in the local policy's
    // number.
    return bytes ? QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size)) : QByteArray();
}

// A plain TEST without the fixture: these builders are static and need neither a server nor a
// connection.
TEST(ServerClientPackets, EachRequestCarriesItsCodeAndBuffers)
{
    TSharedLink approved;
    approved.UUIA = QStringLiteral("{UUIA-1}");
    approved.IsApproved = true;
    approved.ExtendMinutes = 30;
    // Approval and minutes keep their defaults, which the rejection row expects as false and 0.
    TSharedLink rejected;
    rejected.UUIA = QStringLiteral("{UUIA-2}");
    struct Case {
        const char* Name;
        TCSDataPacket Packet;
        uint32_t Code;
        QByteArray Text, Data;
    };
    // The umlaut is written as its two UTF-8 bytes. The literal is split after them because "c" is
    // a hex digit, and the escape would otherwise swallow it.
    Case cases[] = {
        {"providers", TServerClient::OidcProvidersRequest(), csGetOidcProviders, {}, {}},
        {"databases", TServerClient::ServerDatabasesRequest(), csGetServerDatabases, {}, {}},
        {"download", TServerClient::GetFileRequest(QStringLiteral("team.frle")), csGetFile, "team.frle", {}},
        {"close", TServerClient::CloseFileRequest(QStringLiteral("Bücher.frld")), csCloseFile, "B\xC3\xBC" "cher.frld", {}},
        {"print", TServerClient::AnnouncementRequest(csStartPrinting, QStringLiteral("team.frle"), QStringLiteral("audit")),
         csStartPrinting, "team.frle", "audit"},
        {"export without reason", TServerClient::AnnouncementRequest(csStartExport, QStringLiteral("team.frle"), QString()),
         csStartExport, "team.frle", {}},
        {"approval", TServerClient::SharedSecretAnswerRequest(approved), csApproveSharedSecret, "{UUIA-1}",
         R"({"approved":true,"extends":30})"},
        {"rejection", TServerClient::SharedSecretAnswerRequest(rejected), csRejectSharedSecret, "{UUIA-2}",
         R"({"approved":false,"extends":0})"},
        {"passkey options", TServerClient::PasskeyOptionsRequest(QStringLiteral("U-7")), csCreatePasskey1, "U-7", {}},
        {"passkey stored", TServerClient::StorePasskeyRequest(QStringLiteral("U-7"), QStringLiteral(R"({"id":"c-1"})")),
         csCreatePasskey2, "U-7", R"({"id":"c-1"})"},
        {"passkey deleted", TServerClient::DeletePasskeyRequest(QStringLiteral("U-7"), QStringLiteral("c-1")),
         csDeletePasskey, "U-7", "c-1"},
        // 45000.5 as a little-endian double.
        {"local policy", TServerClient::LocalPolicyRequest(QStringLiteral("tok-1"), 45000.5), csRequestLocalPolicy,
         "tok-1", QByteArray::fromHex("0000000010f9e540")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Packet.dwRequestType, c.Code);
        EXPECT_EQ(c.Packet.dwResult, 0u);
        EXPECT_EQ(Buffer(c.Packet.lpText, c.Packet.dwTextSize), c.Text);
        // For the local policy these are the raw bytes of a number: 45000.5 is 0x40E5F91000000000
        // as a double, and written lowest byte first it gives 00 00 00 00 10 F9 E5 40.
        EXPECT_EQ(Buffer(c.Packet.lpData, c.Packet.dwDataSize), c.Data);
        // None of these requests uses the second data buffer, so it has to stay unset.
        EXPECT_EQ(c.Packet.lpData2, nullptr);
        EXPECT_EQ(c.Packet.dwDataSize2, 0u);
    }

    // The server password's change: both passwords as setting strings, on two lines.
    const TCSDataPacket change =
        TServerClient::ChangePasswordRequest(QStringLiteral("old-Pass1"), QStringLiteral("neu-Päss2"));
    EXPECT_EQ(change.dwRequestType, csChangePassword);
    const QStringList lines = change.GetPacketText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    // The lines are decrypted before comparing, because the packet carries the encrypted setting
    // strings and not the passwords themselves. The umlaut in the new one shows that text beyond
    // ASCII survives.
    EXPECT_EQ(DecryptSettingString(lines[0]), QStringLiteral("old-Pass1"));
    EXPECT_EQ(DecryptSettingString(lines[1]), QStringLiteral("neu-Päss2"));
    // Both passwords travel in the text buffer; the data buffer stays empty.
    EXPECT_EQ(change.dwDataSize, 0u);

    // A new link: the database's name, and the link as one line of XML under "FLServerInfo".
    TSharedLink link;
    link.ID = QStringLiteral("L-1");
    link.UUID = QString(40, QLatin1Char('7'));
    link.EntryID = QStringLiteral("{E-1}");
    // The angle brackets and the ampersand have to be escaped in the XML. Reading the same note
    // back below shows that they are.
    link.Notes = QStringLiteral("for <Bert> & co");
    link.AccessMax = 3;
    const TCSDataPacket create = TServerClient::CreateSharedLinkRequest(QStringLiteral("team.frle"), link);
    EXPECT_EQ(create.dwRequestType, csCreateSharedLink);
    EXPECT_EQ(Buffer(create.lpText, create.dwTextSize), QByteArray("team.frle"));
    const QByteArray xml = create.GetPacketData();
    EXPECT_TRUE(xml.startsWith("<FLServerInfo")) << xml.constData();
    EXPECT_FALSE(xml.contains('\n'));
    // The XML is checked by reading it back instead of comparing it as text, so the order of its
    // attributes may change without breaking the test.
    const std::unique_ptr<TSharedLink> read = SharedLinkFromXml(QString::fromUtf8(xml));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ID, link.ID);
    EXPECT_EQ(read->UUID, link.UUID);
    EXPECT_EQ(read->EntryID, link.EntryID);
    EXPECT_EQ(read->Notes, link.Notes);
    EXPECT_EQ(read->AccessMax, 3);
}

} // namespace
