// Signing on to the fake enterprise server: the probe, the sign-in frame in mode 1, the client
// description and the user record, refusals and connect failures.
#include "SessionTestEnv.h"

#include "server/flWindowsAuth.h"
#include "services/XPStdCtrls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using fltest::FakeEnterpriseServer;
using fltest::FakePacket;
using fltest::FakeReply;
using namespace fl::server;

namespace {

// Finds the entry by its mode number, since its position and its translated text say nothing
// reliable about the mode. Gives -1 when the mode is not offered, which would clear the selection
// of the box.
int ItemOfMode(const QComboBox* box, int mode) { return box->findData(mode); }

} // namespace

TEST_F(SessionTest, ModeOneThroughTheFrameSignsOnAndListsTheDatabases)
{
    // The account must be known to the fake before the click below signs on.
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = Create();
    m.ShowServerView();
    QApplication::processEvents();
    TLoginServerFrame& f = *m.LoginFrameServer;
    ASSERT_TRUE(f.isVisible());
    f.edServer->setText(QStringLiteral("localhost"));
    // The fake's port is known only once it runs, so it is asked for and never written as a
    // constant.
    f.edPort->setText(QString::number(Fake->Port()));
    f.cbAuthMode->setCurrentIndex(ItemOfMode(f.cbAuthMode, 1));
    f.edLogin->setText(QStringLiteral("anna"));
    f.edPassword->SetText(QStringLiteral("secret"));
    // The checks below follow with no event loop between, so the sign-on has to be complete when
    // the click returns.
    f.btnOK->click();

    ASSERT_TRUE(ServerSignedOn) << Shown.join(QLatin1Char('|')).toStdString();
    // A lower bound only: the test needs a probe to have happened and leaves the number of tries
    // open.
    EXPECT_GE(Fake->Statistics().Probes, 1);
    const std::vector<FakePacket> signOn = SignOns(csSignOnPassword);
    ASSERT_EQ(signOn.size(), 1u);
    // The packet's code is the command combined with the marker bit, so comparing with the bare
    // command would fail.
    EXPECT_EQ(signOn[0].Code, csSignOnPassword | csSignOnMarker);
    EXPECT_EQ(signOn[0].Data, QByteArray("anna"));
    EXPECT_EQ(signOn[0].Data2, QByteArray("secret"));
    EXPECT_EQ(SignOns(csGetServerDatabases).size(), 1u);

    // The description: seven string members in order, ASCII bytes only.
    const QByteArray description = signOn[0].Text;
    // The cast matters where char is signed: a byte such as 0xFC would be negative there and pass
    // as smaller than 128.
    for (char c : description) EXPECT_LT(static_cast<unsigned char>(c), 128u) << description.toStdString();
    const QJsonObject info = QJsonDocument::fromJson(description).object();
    // Unreadable JSON also yields an empty object, so this stops the test before the checks by
    // key.
    ASSERT_FALSE(info.isEmpty()) << description.toStdString();
    const QStringList order = {"token", "code", "trust", "description", "user", "platform", "version"};
    // The order is checked in the raw bytes, because QJsonObject sorts its keys and loses it. Each
    // key must be found further on than the one before. A missing key gives -1, which is not
    // greater than the starting -1, so even a missing first key fails.
    int at = -1;
    for (const QString& key : order) {
        const int next = int(description.indexOf('"' + key.toLatin1() + "\":"));
        EXPECT_GT(next, at) << key.toStdString();
        at = next;
        // Sent as strings throughout: the trust flag is "0" and not the number 0.
        EXPECT_TRUE(info.value(key).isString()) << key.toStdString();
    }
    // Together with the loop over the seven names this rules out any extra member.
    EXPECT_EQ(info.size(), 7);
    EXPECT_EQ(info.value("token").toString(), QStringLiteral("5f2b9c0e1d"));
    EXPECT_EQ(info.value("code").toString(), QString());
    EXPECT_EQ(info.value("trust").toString(), QStringLiteral("0"));
    EXPECT_EQ(info.value("user").toString(), GetUserSamName());
    // Looks for the six characters of the JSON escape for "ü", which is how such a letter fits the
    // ASCII rule above. Lower case first, as the hex digits may come in either case.
    EXPECT_TRUE(description.toLower().contains("\\u00fc")) << description.toStdString();

    // The user record and the options the reply carries.
    EXPECT_EQ(m.Client().ServerUser().Name, QStringLiteral("anna"));
    EXPECT_EQ(m.Client().ServerUser().ID, QStringLiteral("ANNA-ID"));
    EXPECT_EQ(m.Client().ServerUser().FullName, QStringLiteral("Anna Berg"));
    EXPECT_EQ(m.Client().ServerUser().Roles, 3u);
    EXPECT_TRUE(m.Client().ServerUser().CanPassword);
    // Must hold before GetItem(0) on the next line may be used.
    ASSERT_EQ(m.Client().ServerUser().FLCredentials.Count(), 1);
    EXPECT_EQ(m.Client().ServerUser().FLCredentials.GetItem(0)->Id(), QStringLiteral("cred-1"));
    // What was typed into the frame is in the options after a successful sign-on, including the
    // mode.
    EXPECT_EQ(Options().ServerAddress, QStringLiteral("localhost"));
    EXPECT_EQ(Options().ServerPort, int(Fake->Port()));
    EXPECT_EQ(Options().ServerLogin, QStringLiteral("anna"));
    EXPECT_EQ(Options().SignOnMode, 1);

    // The frame is hidden only later through the event loop. The wait can run out after five
    // seconds without failing, hence the separate check after it.
    PumpUntil([&] { return f.isHidden(); }, 5000);
    EXPECT_TRUE(f.isHidden());
    EXPECT_TRUE(Captions().contains(QStringLiteral("FL Enterprise Server (localhost:%1)").arg(Fake->Port())))
        << Captions().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Names(m.vtServerFiles), (QStringList{"ops.frle", "team.frle"}));
    EXPECT_EQ(m.GetServerStatus(), QStringLiteral("online"));
    EXPECT_EQ(f.edPassword->TextLength(), 0);
    // The secret is kept only as a setting string.
    EXPECT_FALSE(m.StoredServerPassword().isEmpty());
    // The stored form must not show the password, yet GetServerPassword has to give it back
    // unchanged.
    EXPECT_FALSE(m.StoredServerPassword().contains(QStringLiteral("secret")));
    EXPECT_EQ(m.GetServerPassword(), QStringLiteral("secret"));
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(SessionTest, WrongPasswordIsRefusedWithTheServersTextAndNoReconnect)
{
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = Signed(QStringLiteral("wrong"));
    EXPECT_FALSE(ServerSignedOn);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Title, QStringLiteral("Unable to log in to Ferrolock Keep Enterprise Server."));
    EXPECT_EQ(Dialogs[0].Text, QStringLiteral("Invalid user name or password."));
    // A refusal by the server counts as an abort of the connecting, so the reconnect timer must
    // stay idle.
    EXPECT_TRUE(ServerConnectAborted);
    EXPECT_FALSE(m.Client().TcpClient().Connected());
    // Gives a timer that starts late the chance to do so; checked at once, the next line could
    // pass too early.
    WaitMs(50);
    EXPECT_FALSE(m.TimerReconnectFLServer->isActive());
    EXPECT_EQ(m.GetServerStatus(), QStringLiteral("Disconnected"));
}

TEST_F(SessionTest, ProbeRepliesAreCheckedAndStored)
{
    struct Case {
        const char* Name;
        QByteArray Reply;
        bool SignsOn;
        QString Expanded;
    };
    const QString tooOld = QStringLiteral(
        "This version of Ferrolock Keep requires Ferrolock Keep Enterprise Server version 19.0.1 or higher. Please "
        "contact your server administrator.");
    const QString tooNew = QStringLiteral(
        "This version of Ferrolock Keep is not compatible with Ferrolock Keep Enterprise Server. Please update your "
        "client to version 19.0.1 or higher.");
    // The first row lies just under the required 19.0.1. The second meets it, so its refusal comes
    // from min_client_version alone and shows the other text. The third signs on and carries three
    // values that must reach the options.
    const Case cases[] = {
        {"old server", R"({"server_version":"19.0.0"})", false, tooOld},
        {"new client needed", R"({"server_version":"19.0.1","min_client_version":"19.0.1"})", false, tooNew},
        {"stored", R"({"server_version":"19.2.0","ipv":1,"sspi_package":2,"sspi_target":"HTTP/vault@CORP"})", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeEnterpriseServer::Config config;
        config.ProbeReply = c.Reply;
        StartFake(config).SetUser("anna", Anna());
        // The list gathers across turns, and each refused case expects exactly one dialog.
        Dialogs.clear();
        Signed();
        EXPECT_EQ(ServerSignedOn, c.SignsOn);
        if (!c.SignsOn) {
            ASSERT_EQ(Dialogs.size(), 1u);
            EXPECT_EQ(Dialogs[0].Title, QStringLiteral("Could not connect to the Enterprise Server."));
            EXPECT_EQ(Dialogs[0].Expanded, c.Expanded);
            // The refusal must come before the password is sent, so no sign-on packet may have
            // arrived.
            EXPECT_TRUE(SignOns(csSignOnPassword).empty());
        } else {
            EXPECT_EQ(Options().ServerIPV, 1);
            EXPECT_EQ(Options().SSPIPackage, 2);
            EXPECT_EQ(Options().SSPITarget, QStringLiteral("HTTP/vault@CORP"));
        }
        // The manager goes first, while the server it is connected to still exists. The next turn
        // then starts with a new pair.
        Manager.reset();
        Fake.reset();
    }
}

TEST_F(SessionTest, SilentJunkOrHugeProbesChangeNothing)
{
    struct Case {
        const char* Name;
        FakeEnterpriseServer::Probe Mode;
        QByteArray Reply;
    };
    // The last reply is readable JSON with 61,440 bytes of filler as its target; had it been
    // accepted, the target in the options would have changed.
    const Case cases[] = {
        {"silence", FakeEnterpriseServer::Probe::Silent, {}},
        {"junk", FakeEnterpriseServer::Probe::Junk, {}},
        {"60 KiB", FakeEnterpriseServer::Probe::Json,
         R"({"server_version":"1.0","sspi_package":2,"sspi_target":")" + QByteArray(60 * 1024, 'x') + R"("})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A marker value set anew in each turn, so any write by the probe shows.
        Options().SSPITarget = QStringLiteral("kept");
        FakeEnterpriseServer::Config config;
        config.ProbeMode = c.Mode;
        // An empty reply leaves the fake's own default in place instead of overwriting it with
        // nothing.
        if (!c.Reply.isEmpty()) config.ProbeReply = c.Reply;
        StartFake(config).SetUser("anna", Anna());
        Signed();
        EXPECT_EQ(Options().SSPITarget, QStringLiteral("kept"));
        // Without a usable answer the sign-on still goes ahead, and the server stays marked as
        // unchecked. For the oversized reply only the untouched option is asserted.
        if (c.Mode != FakeEnterpriseServer::Probe::Json) {
            EXPECT_TRUE(ServerSignedOn);
            EXPECT_FALSE(Manager->Client().ServerInfoChecked());
        }
        Manager.reset();
        Fake.reset();
    }
}

TEST_F(SessionTest, OnlyTheIPv6ProbeAnswersAndIsFoundAfterIPv4)
{
    FakeEnterpriseServer::Config config;
    config.IPv6 = true;
    config.ProbeReply = R"({"server_version":"19.0.1","ipv":2})";
    // Only the address is in question here, not the certificate.
    FakeEnterpriseServer::Config loopback = config;
    // A trial server without TLS finds out whether the machine can listen on IPv6 at all. It is a
    // temporary and is gone before the real fake starts.
    loopback.Tls = false;
    if (!FakeEnterpriseServer(loopback).Start()) GTEST_SKIP() << "no IPv6 loopback";
    StartFake(config);
    TfrmManager& m = Create();
    // The IPv4 probe of the address finds nobody (it has no IPv4 form); the IPv6 one answers.
    m.Client().TcpClient().Host = QStringLiteral("::1");
    m.Client().TcpClient().Port = Fake->Port();
    m.Client().CheckServerInfo();
    EXPECT_TRUE(m.Client().ServerInfoChecked());
    EXPECT_EQ(Fake->Statistics().Probes, 1);
    // Taken from "ipv":2 in the reply; the probe client on the next line must have settled on IPv6
    // as well.
    EXPECT_EQ(Options().ServerIPV, 2);
    EXPECT_EQ(m.Client().UdpClient().IPVersion, TIPVersion::v6);
    // A second check of the same server does not probe again.
    m.Client().CheckServerInfo();
    // Still one: the result of the first check is reused for the same host and port.
    EXPECT_EQ(Fake->Statistics().Probes, 1);
}

TEST_F(SessionTest, NothingListeningShowsTheSocketErrorAndTheFirewallHint)
{
    StartFake();
    // Starting a fake and dropping it yields a port that was free a moment ago and now has no
    // listener.
    const uint16_t port = Fake->Port();
    Fake.reset();
    TfrmManager& m = Create();
    EXPECT_FALSE(m.ConnectToServer(QStringLiteral("localhost"), port, QStringLiteral("anna"), QStringLiteral("x")));
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Title, QStringLiteral("Could not connect to the Enterprise Server."));
    EXPECT_EQ(Dialogs[0].Text, QStringLiteral("Error code: 111\r\n\r\nPlease make sure that your firewall allows the "
                                              "connection to Ferrolock Keep Enterprise Server."));
    EXPECT_FALSE(m.TimerReconnectFLServer->isActive());
}

TEST_F(SessionTest, TheServerCardNamesWhereTheConnectionGoesAlsoAfterAFailedConnect)
{
    StartFake();
    // The port of a server that is already gone, used below for the failing attempt.
    const uint16_t dead = Fake->Port();
    Fake.reset();
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = Create();
    m.ShowServerView();
    QApplication::processEvents();
    TLoginServerFrame& f = *m.LoginFrameServer;
    // Both attempts go through this one path and differ only in the port, so a different heading
    // can come only from that.
    auto signIn = [&](uint16_t port) {
        f.edServer->setText(QStringLiteral("localhost"));
        f.edPort->setText(QString::number(port));
        f.cbAuthMode->setCurrentIndex(ItemOfMode(f.cbAuthMode, 1));
        f.edLogin->setText(QStringLiteral("anna"));
        f.edPassword->SetText(QStringLiteral("secret"));
        f.btnOK->click();
        QApplication::processEvents();
    };
    const QString card = QStringLiteral("ONLINE - FL Enterprise Server [localhost:%1]");
    signIn(Fake->Port());
    ASSERT_TRUE(ServerSignedOn);
    EXPECT_EQ(m.HeaderCaption(), card.arg(Fake->Port()));
    m.LogoffServer();
    QApplication::processEvents();
    // Logging off must bring the frame back, as the second attempt is typed into it.
    ASSERT_FALSE(f.isHidden());
    // Nothing listens there: the attempt fails, and the card names it, not the port before.
    signIn(dead);
    EXPECT_FALSE(ServerSignedOn);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Title, QStringLiteral("Could not connect to the Enterprise Server."));
    // The heading follows the last attempt and not the last success.
    EXPECT_EQ(m.HeaderCaption(), card.arg(dead));
    // Shown again, it still does.
    m.SelectLocation(LocationIdHome);
    // Leaving for Home and coming back builds the view again, which must not bring back the
    // earlier port.
    m.ShowServerView();
    EXPECT_EQ(m.HeaderCaption(), card.arg(dead));
}

TEST_F(SessionTest, ImplausibleHostOrPortIsNeverContacted)
{
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = Create();
    // One character more than the 253 that a DNS name may have.
    const QString longHost(254, QLatin1Char('a'));
    // The ports are held as int so that bad values arrive unchanged. Squeezed into 16 bits, 70000
    // would become 4464 and look valid.
    for (const auto& [host, port] : {std::pair{QStringLiteral("local\nhost"), int(Fake->Port())},
                                     std::pair{longHost, int(Fake->Port())},
                                     std::pair{QStringLiteral("localhost"), 0},
                                     std::pair{QStringLiteral("localhost"), 70000}}) {
        EXPECT_FALSE(m.ConnectToServer(host, port, QStringLiteral("anna"), QStringLiteral("secret")));
    }
    // Nothing may reach the fake, neither a connection nor a probe, although the first two cases
    // carry its real port. The four dialogs show that each attempt was still reported.
    EXPECT_EQ(Fake->Statistics().Accepted, 0);
    EXPECT_EQ(Fake->Statistics().Probes, 0);
    EXPECT_EQ(Dialogs.size(), 4u);
}

TEST_F(SessionTest, MissingProviderOrWebAuthnSaysWhatIsMissing)
{
    StartFake().SetUser("anna", Anna());
    struct Case {
        int Mode;
        QString Expanded;
    };
    const Case cases[] = {{3, QStringLiteral("OIDC connector initialization failed.")},
                          {5, QStringLiteral("OS does not support WebAuthn.")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        // Set before Signed(), which signs on in the mode the options hold.
        Options().SignOnMode = c.Mode;
        Dialogs.clear();
        Signed();
        EXPECT_FALSE(ServerSignedOn);
        ASSERT_EQ(Dialogs.size(), 1u);
        EXPECT_EQ(Dialogs[0].Title, QStringLiteral("Could not connect to the Enterprise Server."));
        EXPECT_EQ(Dialogs[0].Expanded, c.Expanded);
    }
}

TEST_F(SessionTest, WaitingSharedLinksOfThisServerOpenOnceSignedOn)
{
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = Create();
    QStringList opened;
    m.OnOpenSharedLink = [&](const QString& link) { opened << link; };
    // Host and port must both match the server signed on to; the other link differs in both.
    const QString mine = QStringLiteral("fl-server://localhost:%1/share/abc").arg(Fake->Port());
    m.AddSharedLinkToOpen(QStringLiteral("fl-server://elsewhere.example:25019/share/x"));
    m.AddSharedLinkToOpen(mine);
    m.AddSharedLinkToOpen(mine); // kept once
    // The foreign link and one copy of the own link; adding it a second time changed nothing.
    EXPECT_EQ(m.SharedLinksToOpen().size(), 2);
    m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret"));
    // The links are opened through the event loop after the connect has returned, so the test has
    // to pump for them.
    PumpUntil([&] { return !opened.isEmpty(); }, 5000);
    EXPECT_EQ(opened, QStringList{mine});
    // The foreign link is dropped too, without having been opened; it does not wait for a later
    // sign-on.
    EXPECT_TRUE(m.SharedLinksToOpen().isEmpty());
}
