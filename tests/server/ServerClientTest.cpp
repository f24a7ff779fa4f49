// The server client on its own, with no manager and no window: key agreement, a password
// sign-on with its user record, requests and pushes against the fake enterprise server.
#include "SessionTestEnv.h"

#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "server/flServerClient.h"
#include "server/flServerData.h"
#include "server/flSharedLinks.h"
#include "services/flModalDialogs.h"
#include "shell/flSharedLinkSeams.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <vector>

using fltest::FakePacket;
using fltest::FakeReply;
using namespace fl::server;

namespace {

struct Received {
    uint32_t Code;
    uint32_t Result;
    QString Text;
    QByteArray Data;
};

class ServerClientTest : public SessionTest {
protected:
    void SetUp() override
    {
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
        Client.reset();
        SessionTest::TearDown();
    }

    void SignOn()
    {
        Client->OpenServerConnection(QStringLiteral("localhost"), Fake->Port());
        ASSERT_TRUE(Client->SignOnWithPassword(1, QStringLiteral("anna"), QStringLiteral("secret"), QString(), false))
            << Client->LastServerResponse().toStdString();
        ASSERT_TRUE(ServerSignedOn);
    }

    // Reads what the server pushed until a packet of that code arrived.
    bool AwaitPacket(uint32_t code)
    {
        auto arrived = [&] {
            for (const Received& r : Packets)
                if (r.Code == code) return true;
            return false;
        };
        PumpUntil([&] {
            if (Client->TcpClient().InputWaiting()) Client->ReadWaitingFrames();
            return arrived();
        }, 10000);
        return arrived();
    }

    std::unique_ptr<TServerClient> Client;
    std::vector<Received> Packets;
};

TEST_F(ServerClientTest, AgreesOnTheKeyAndSignsOnWithAPassword)
{
    Client->OpenServerConnection(QStringLiteral("localhost"), Fake->Port());
    ASSERT_TRUE(Client->TcpClient().Connected());
    const fltest::FakeKey agreed = Fake->TransportKey();
    EXPECT_TRUE(std::equal(agreed.begin(), agreed.end(), Client->TransportKey().begin()));
    EXPECT_FALSE(Client->TransportKey() == fl::BuiltinEmptyPasswordKey());

    // A wrong password is refused with the server's text, and the refusal ends the connection.
    QString refusal;
    Client->OnRefused = [&](const QString& text) {
        refusal = text;
        Client->Disconnect();
    };
    EXPECT_FALSE(Client->SignOnWithPassword(1, QStringLiteral("anna"), QStringLiteral("wrong"), QString(), false));
    EXPECT_EQ(Client->LastServerResult(), 4);
    EXPECT_EQ(refusal, QStringLiteral("Invalid user name or password."));
    EXPECT_TRUE(ServerConnectAborted);
    EXPECT_FALSE(ServerSignedOn);
    EXPECT_FALSE(Client->TcpClient().Connected());
    EXPECT_TRUE(Fake->SignedOnUsers().empty());

    ServerConnectAborted = false;
    Client->OpenServerConnection(QStringLiteral("localhost"), Fake->Port());
    ASSERT_TRUE(Client->SignOnWithPassword(1, QStringLiteral("anna"), QStringLiteral("secret"), QStringLiteral("123"),
                                           true))
        << Client->LastServerResponse().toStdString();
    EXPECT_TRUE(ServerSignedOn);
    EXPECT_EQ(Fake->SignedOnUsers(), std::vector<QByteArray>{QByteArray("anna")});
    // The reply's user record is the client's; the owner is not asked.
    EXPECT_EQ(Client->ServerUser().Name, QStringLiteral("anna"));
    EXPECT_EQ(Client->ServerUser().FullName, QStringLiteral("Anna Berg"));
    EXPECT_EQ(Client->ServerUser().Roles, 3u);
    EXPECT_TRUE(Packets.empty());
    // The client description travels with the sign-on.
    const std::vector<QByteArray> descriptions = Fake->Descriptions();
    ASSERT_FALSE(descriptions.empty());
    const QJsonObject info = QJsonDocument::fromJson(descriptions.back()).object();
    EXPECT_EQ(info.value(QStringLiteral("token")).toString(), Options().DeviceUuid);
    EXPECT_EQ(info.value(QStringLiteral("code")).toString(), QStringLiteral("123"));
    EXPECT_EQ(info.value(QStringLiteral("trust")).toString(), QStringLiteral("-1"));
}

TEST_F(ServerClientTest, ARequestGetsItsReplyOrTheRefusalsText)
{
    SignOn();
    TCSDataPacket list;
    list.dwRequestType = csGetServerDatabases;
    ASSERT_TRUE(Client->ServerRequest(list)) << Client->LastServerResponse().toStdString();
    ASSERT_EQ(Packets.size(), 1u);
    EXPECT_EQ(Packets[0].Code, csGetServerDatabases);
    const QJsonArray files = QJsonDocument::fromJson(Packets[0].Data).object().value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("team.frle"));
    EXPECT_FALSE(Client->RequestPending());

    // A refusal: false, with the server's result and its own words.
    Fake->SetHandler(csGetServerDatabases, [](const FakePacket&) {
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
    Client->OnHoldRequest = [](const TCSDataPacket&, uint32_t) { return QStringLiteral("held"); };
    TCSDataPacket held;
    held.dwRequestType = csUpdateItem;
    held.SetPacketText(QStringLiteral("team.frle"));
    EXPECT_FALSE(Client->ServerRequest(held));
    EXPECT_EQ(Client->LastServerResponse(), QStringLiteral("held"));
    EXPECT_EQ(Fake->Requests().size(), sent);
}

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
        TModalDialogGuard dialog;
        Fake->Push({csUpdateItem, 0, 0, QByteArray("team.frle"), QByteArray("<item/>"), {}});
        PumpUntil([&] {
            if (Client->TcpClient().InputWaiting()) Client->ReadWaitingFrames();
            return Client->QueuedPushes() == 1;
        }, 10000);
        ASSERT_EQ(Client->QueuedPushes(), 1);
        EXPECT_TRUE(Packets.empty());
        EXPECT_FALSE(Client->DispatchQueuedPushes());
        EXPECT_TRUE(Packets.empty());
    }
    EXPECT_TRUE(Client->DispatchQueuedPushes());
    EXPECT_EQ(Client->QueuedPushes(), 0);
    ASSERT_EQ(Packets.size(), 1u);
    EXPECT_EQ(Packets[0].Code, csUpdateItem);
    EXPECT_EQ(Packets[0].Text, QStringLiteral("team.frle"));
    EXPECT_EQ(Packets[0].Data, QByteArray("<item/>"));
}

TEST_F(ServerClientTest, APushAheadOfAReplyIsDeliveredAndTheRequestKeepsItsReply)
{
    SignOn();
    Fake->SetHandler(csGetFile, [](const FakePacket&) {
        FakeReply r;
        r.PushesFirst.push_back({csServerDatabasesChanged, 0, 0, QByteArray("first"), QByteArray("{}"), {}});
        r.Packet.Text = "the reply";
        return r;
    });
    TCSDataPacket p;
    p.dwRequestType = csGetFile;
    p.SetPacketText(QStringLiteral("db.frle"));
    ASSERT_TRUE(Client->ServerRequest(p));
    EXPECT_EQ(Client->LastServerResponseText(), QStringLiteral("the reply"));
    ASSERT_EQ(Packets.size(), 2u);
    EXPECT_EQ(Packets[0].Code, csServerDatabasesChanged);
    EXPECT_EQ(Packets[0].Text, QStringLiteral("first"));
    EXPECT_EQ(Packets[1].Code, csGetFile);
}

TEST_F(ServerClientTest, WithoutAConnectionARequestSendsNothing)
{
    bool lost = false;
    Client->OnConnectionLost = [&] { lost = true; };
    TCSDataPacket p;
    p.dwRequestType = csGetServerDatabases;
    EXPECT_THROW(Client->ServerRequest(p), EAbort);
    EXPECT_EQ(Client->LastServerResult(), int32_t(csrNotConnected));
    EXPECT_TRUE(Fake->Requests().empty());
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
    EXPECT_FALSE(Client->ServerRequest(q));
    EXPECT_TRUE(lost);
    EXPECT_FALSE(Client->ServerResult());
}

TEST_F(ServerClientTest, ASharedLinkIsFetchedDecodedAndItsEntryRevealedOnce)
{
    const QString dbName = QStringLiteral("team.frld");
    TPassFile db;
    TInfo2Item* router = db.Passwords().AddEntry(icPassword);
    router->SetID(QStringLiteral("router"));
    router->SetLogin(QStringLiteral("admin"));
    router->SetPass(QStringLiteral("r0uter!"));
    const QString routerId = router->FingerPrint();
    Fake->SetDatabase(dbName, db.SaveToBytes(false, TKey256{}));
    SignOn();

    TSharedLink link;
    link.ID = QStringLiteral("L-router");
    link.UUID = QString(40, QLatin1Char('7'));
    link.EntryID = routerId;
    link.Created = fl::Now();
    link.Expires = link.Created + 3.0;
    link.AccessMax = 1;
    link.Proto = slpFlServer;
    link.DBName = dbName;
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("FLServerInfo"));
    doc.appendChild(root);
    link.SaveToXML(root);
    TCSDataPacket create;
    create.dwRequestType = csCreateSharedLink;
    create.SetPacketText(dbName);
    create.SetPacketData(doc.toByteArray(-1));
    ASSERT_TRUE(Client->ServerRequest(create)) << Client->LastServerResponse().toStdString();
    Packets.clear();

    // The fetch asks by the identifier under its own code and decodes the server's copy.
    std::unique_ptr<TSharedLink> fetched = Client->FetchSharedLink(csCanOpenSharedSecret, link.UUID, true);
    ASSERT_TRUE(fetched);
    const fltest::FakePacket asked = Fake->Requests().back();
    EXPECT_EQ(asked.Code, csCanOpenSharedSecret);
    EXPECT_EQ(asked.Text, link.UUID.toUtf8());
    EXPECT_EQ(fetched->UUID, link.UUID);
    EXPECT_EQ(fetched->EntryID, routerId);
    EXPECT_EQ(fetched->Author, QStringLiteral("ANNA-ID"));
    EXPECT_EQ(fetched->AccessMax - fetched->AccessCount, 1);
    EXPECT_TRUE(Client->LastServerData().isEmpty());
    // An unknown link raises with the server's text.
    try {
        Client->FetchSharedLink(csCanOpenSharedSecret, QString(40, QLatin1Char('0')), true);
        ADD_FAILURE() << "an unknown link was fetched";
    } catch (const Exception& e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
        EXPECT_EQ(QString::fromUtf8(e.what()), Client->LastServerResponseText());
    }

    // The reveal: the entry alone, read-only, in no database, registered as the revealed one.
    ASSERT_TRUE(Client->RevealSharedSecret(link.UUID, QString())) << Client->LastServerResponse().toStdString();
    TInfo2Item* revealed = Client->SharedInfoItem();
    ASSERT_NE(revealed, nullptr);
    EXPECT_EQ(revealed->GetLogin(), QStringLiteral("admin"));
    EXPECT_EQ(revealed->GetPass(), QStringLiteral("r0uter!"));
    EXPECT_EQ(revealed->PassFile(), nullptr);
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

TEST_F(ServerClientTest, AfterTheServerDroppedTheConnectionTheClientSignsOnAgain)
{
    Client->TcpClient().Host = QStringLiteral("localhost");
    Client->TcpClient().Port = uint16_t(Fake->Port());
    Client->BeginSignOn();
    Client->ConnectForSignOn();
    ASSERT_TRUE(Client->SignOnWithPassword(1, QStringLiteral("anna"), QStringLiteral("secret"), QString(), false))
        << Client->LastServerResponse().toStdString();
    ASSERT_TRUE(ServerSignedOn);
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
    Fake->SetHandler(csGetServerDatabases, nullptr);

    Fake->CloseConnections();
    PumpUntil([&] { return Fake->SignedOnUsers().empty(); }, 10000);
    ASSERT_TRUE(Fake->SignedOnUsers().empty());
    TCSDataPacket failing;
    failing.dwRequestType = csGetServerDatabases;
    bool failed = false;
    try {
        failed = !Client->ServerRequest(failing);
    } catch (const EAbort&) {
        failed = true;
    }
    EXPECT_TRUE(failed);

    // A new sign-on to the same address: the last attempt's outcome is forgotten, a new key agreed.
    Client->BeginSignOn();
    EXPECT_FALSE(ServerSignedOn);
    EXPECT_EQ(Client->LastServerResult(), 0);
    EXPECT_TRUE(Client->LastServerResponseText().isEmpty());
    Client->ConnectForSignOn();
    const fltest::FakeKey agreed = Fake->TransportKey();
    EXPECT_TRUE(std::equal(agreed.begin(), agreed.end(), Client->TransportKey().begin()));
    EXPECT_FALSE(Client->TransportKey() == firstKey);
    ASSERT_TRUE(Client->SignOnWithPassword(1, QStringLiteral("anna"), QStringLiteral("secret"), QString(), false))
        << Client->LastServerResponse().toStdString();
    EXPECT_TRUE(ServerSignedOn);
    EXPECT_FALSE(ServerConnectAborted);
    EXPECT_EQ(Fake->SignedOnUsers(), std::vector<QByteArray>{QByteArray("anna")});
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
        EXPECT_THROW(TServerClient::CheckAddress(host, port), Exception);
    }
    EXPECT_NO_THROW(TServerClient::CheckAddress(QStringLiteral("localhost"), Fake->Port()));
}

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
    PumpUntil([&] { return Fake->SignedOnUsers().empty(); }, 10000);
    EXPECT_TRUE(Fake->SignedOnUsers().empty());

    // A request afterwards sends nothing.
    const size_t sent = Fake->Requests().size();
    TCSDataPacket p;
    p.dwRequestType = csGetServerDatabases;
    EXPECT_THROW(Client->ServerRequest(p), EAbort);
    EXPECT_EQ(Fake->Requests().size(), sent);
}

} // namespace
