// After an unexpected loss the session notifies, reconnects on its timer and gives up after the
// configured attempts; a sign-off, a refusal or an open modal dialog leave it alone.
#include "SessionTestEnv.h"
#include "../support/ServerTimers.h"

#include "shell/flMessageIds.h"
#include "platform/flMessages.h"
#include "services/flModalDialogs.h"

using fltest::FakeEnterpriseServer;
using namespace fl::server;

namespace {

// Records the private messages posted to a widget.
class MessageSpy : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The cast below is valid only for this event type, so the type is compared first.
        if (e->type() == fl::TPrivateMessageEvent::EventType()) {
            auto& m = static_cast<fl::TPrivateMessageEvent&>(*e);
            Posted.push_back({m.Msg, m.WParam});
        }
        // False lets the event travel on to the widget; the spy only watches.
        return false;
    }
    // Message number and WParam of each event, in the order of delivery.
    std::vector<std::pair<uint32_t, intptr_t>> Posted;
};

} // namespace

class ReconnectTest : public SessionTest {
protected:
    // Needs a running fake, whose port it uses. OnNotify is set before connecting, so a notice
    // raised during the sign-on is recorded too. It does not check the result; the tests assert
    // ServerSignedOn themselves.
    TfrmManager& SignedWithNotices()
    {
        TfrmManager& m = Create();
        m.OnNotify = [this](const QString& text) { Notices << text; };
        m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret"));
        return m;
    }
    // Asks the running fake for its port, so it cannot be called once Fake has been reset; the
    // give-up test compares only the start of the text for that reason.
    QString Disconnected() const { return QStringLiteral("Disconnected from localhost:%1").arg(Fake->Port()); }
    QStringList Notices;
    // The lost link is taken up again within milliseconds.
    fltest::ScopedServerTimers Timers{50};
};

TEST_F(ReconnectTest, ADroppedConnectionIsNotifiedAndReconnected)
{
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = SignedWithNotices();
    ASSERT_TRUE(ServerSignedOn);
    Fake->CloseConnections();
    PumpUntil([&] { return Notices.contains(QStringLiteral("Reconnected to server.")); }, 15000);
    // Comparing the whole list also proves the order and that the first attempt was enough.
    EXPECT_EQ(Notices, (QStringList{Disconnected(), QStringLiteral("Reconnecting to server. Attempt #1"),
                                    QStringLiteral("Reconnected to server.")}));
    EXPECT_TRUE(ServerSignedOn);
    // One sign-on from the fixture's connect and one from the reconnection.
    EXPECT_EQ(SignOns(csSignOnPassword).size(), 2u);
    // The second sign-on used the stored identity.
    EXPECT_EQ(SignOns(csSignOnPassword)[1].Data2, QByteArray("secret"));
    EXPECT_EQ(SignOns(csGetServerDatabases).size(), 1u); // fetched again after the reconnect
    EXPECT_FALSE(m.AutoReconnecting());
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(ReconnectTest, ThreeFailedAttemptsEndWithTheGiveUpNotice)
{
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = SignedWithNotices();
    ASSERT_TRUE(ServerSignedOn);
    // CloseConnections would leave the server there to accept the next attempt; destroying the
    // fake makes every attempt fail.
    Fake.reset(); // the server goes away entirely
    PumpUntil([&] { return Notices.contains(QStringLiteral("Could not reconnect to server.")); }, 20000);
    // One loss, three attempts and the final notice make five. The assertion stops the test here
    // because the lines below index the list.
    ASSERT_EQ(Notices.size(), 5) << Notices.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Notices[0].startsWith(QStringLiteral("Disconnected from localhost:")));
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(Notices[i], QStringLiteral("Reconnecting to server. Attempt #%1").arg(i));
    EXPECT_EQ(Notices[4], QStringLiteral("Could not reconnect to server."));
    EXPECT_FALSE(m.TimerReconnectFLServer->isActive());
    // The counter is back at 0 after giving up, not left at 3.
    EXPECT_EQ(m.ReconnectCounter(), 0);
    // The attempts show no dialogs of their own.
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(ReconnectTest, AModalDialogKeepsTheTimerOff)
{
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = SignedWithNotices();
    ASSERT_TRUE(ServerSignedOn);
    {
        // Stands for an open modal dialog until the end of this block, without showing one.
        TModalDialogGuard modal;
        // The timer is started by the loss and runs out while the dialog is open: counted, since
        // its short wait may be over before the loss is seen here.
        int fired = 0;
        // The lambda writes to the local counter, so the connection has to be cut before that
        // counter goes out of scope.
        const QMetaObject::Connection counting =
            QObject::connect(m.TimerReconnectFLServer, &QTimer::timeout, &m, [&] { ++fired; });
        Fake->CloseConnections();
        // The notice and the timeout are separate events, so the wait covers both.
        PumpUntil([&] { return Notices.contains(Disconnected()) && fired > 0; }, 10000);
        QObject::disconnect(counting);
        // Exactly one timeout: while the dialog is open the timer is not started again.
        ASSERT_EQ(fired, 1);
        EXPECT_FALSE(m.TimerReconnectFLServer->isActive());
        EXPECT_EQ(Notices, QStringList{Disconnected()});
    }
    // Only the fixture's own sign-on reached the server; the timeout made no attempt.
    EXPECT_EQ(SignOns(csSignOnPassword).size(), 1u);
    EXPECT_FALSE(ServerSignedOn);
}

TEST_F(ReconnectTest, SignOffAndRefusalLeaveNoAttempt)
{
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = SignedWithNotices();
    ASSERT_TRUE(ServerSignedOn);
    m.LogoffServer();
    // Longer than the shortened delay set in the fixture, so a reconnection scheduled by mistake
    // would have shown up by now.
    WaitMs(100);
    EXPECT_FALSE(m.TimerReconnectFLServer->isActive());
    EXPECT_TRUE(Notices.isEmpty());
    EXPECT_EQ(m.vtServerFiles->model()->rowCount(), 0);
    // Signing off forgets the password, which leaves nothing to reconnect with.
    EXPECT_TRUE(m.StoredServerPassword().isEmpty());

    // The server refuses this password. The end of that link must not be taken for an unexpected
    // loss, which would raise a notice and start the timer.
    m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("wrong"));
    WaitMs(100);
    EXPECT_FALSE(ServerSignedOn);
    EXPECT_FALSE(m.TimerReconnectFLServer->isActive());
    EXPECT_TRUE(Notices.isEmpty());
}

TEST_F(ReconnectTest, AutoOfflineGoesOfflineAndTellsTheMainWindow)
{
    Options().AutoOffline = true;
    // With reconnecting off, going offline is the only reaction left to the loss.
    Options().ReconnectAuto = false;
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = SignedWithNotices();
    ASSERT_TRUE(ServerSignedOn);
    MessageSpy spy;
    m.installEventFilter(&spy);
    Fake->CloseConnections();
    PumpUntil([&] { return m.ServerOffline(); }, 10000);
    EXPECT_TRUE(m.ServerOffline());
    EXPECT_EQ(m.GetServerStatus(), QStringLiteral("offline"));
    // The message is posted, so it may arrive only after ServerOffline already answers true; hence
    // a second wait.
    PumpUntil([&] {
        for (const auto& [msg, w] : spy.Posted)
            if (msg == WM_SERVER_OFFLINE_CHANGED && w == 1) return true;
        return false;
    }, 5000);
    bool posted = false;
    // PumpUntil may also end by its time limit, so the record is searched once more for the
    // verdict. Other messages may stand in it as well.
    for (const auto& [msg, w] : spy.Posted) posted |= msg == WM_SERVER_OFFLINE_CHANGED && w == 1;
    EXPECT_TRUE(posted);
    EXPECT_FALSE(m.TimerReconnectFLServer->isActive());
    m.removeEventFilter(&spy);
}

// The clean-up of a lost link lets waiting events run; a sign-on among them keeps its session.
TEST_F(ReconnectTest, ASignOnWhileTheLostLinkIsCleanedUpStaysSignedOn)
{
    // Without automatic reconnection the second sign-on can only come from the call queued below.
    Options().ReconnectAuto = false;
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = Create();
    bool queued = false;
    m.OnNotify = [&](const QString& text) {
        Notices << text;
        // Queues one reconnection, at the first loss notice; later notices are merely recorded.
        if (text != Disconnected() || queued) return;
        queued = true;
        // A queued call runs from the event loop, not inside the notice, and so can fall into the
        // clean-up of the old link.
        QMetaObject::invokeMethod(&m, [&m] { m.ReconnectToServer(); }, Qt::QueuedConnection);
    };
    m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret"));
    ASSERT_TRUE(ServerSignedOn);
    Fake->CloseConnections();
    PumpUntil([&] { return SignOns(csSignOnPassword).size() == 2 && !m.AutoReconnecting(); }, 10000);
    ASSERT_TRUE(queued);
    ASSERT_EQ(SignOns(csSignOnPassword).size(), 2u);
    EXPECT_TRUE(ServerSignedOn);
    // The flag alone would not do: the clean-up of the old link must not have closed the new
    // connection either.
    EXPECT_TRUE(m.Client().TcpClient().Connected());
    EXPECT_EQ(SignOns(csGetServerDatabases).size(), 1u) << "the list fetched by the new sign-on";
    EXPECT_TRUE(Notices.contains(Disconnected()));
}

TEST_F(ReconnectTest, ConnectionCheckReconnectsUnlessSilent)
{
    Options().ReconnectAuto = false;
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = SignedWithNotices();
    ASSERT_TRUE(ServerSignedOn);
    Fake->CloseConnections();
    // The loss is noticed only while events run; checking earlier would still find the session
    // signed on.
    PumpUntil([&] { return !ServerSignedOn; }, 10000);
    // The silent check raises EAbort and sends no sign-on; the one with false below signs on with
    // the stored identity.
    EXPECT_THROW(m.CheckConnection(true), EAbort);
    EXPECT_EQ(SignOns(csSignOnPassword).size(), 1u);
    EXPECT_NO_THROW(m.CheckConnection(false));
    EXPECT_TRUE(ServerSignedOn);
    EXPECT_EQ(SignOns(csSignOnPassword).size(), 2u);
}

TEST_F(ReconnectTest, AServerDatabaseStepSignsOnAgainOrPromptsToReconnect)
{
    Options().ReconnectAuto = false;
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = SignedWithNotices();
    ASSERT_TRUE(ServerSignedOn);
    TCurFile online;
    // The location is the only field set, and it is what marks the record as a server database.
    online.Location = flFRDServer;
    Fake->CloseConnections();
    PumpUntil([&] { return !ServerSignedOn; }, 10000);
    EXPECT_NO_THROW(m.EnsureConnected(online));
    EXPECT_TRUE(ServerSignedOn);

    // Signed off by the user: no silent reconnect; the prompt names the failed step.
    m.LogoffServer();
    int buttons = 0;
    // Stands in for the user: notes how many buttons the prompt offers and answers Cancel, which
    // makes EnsureConnected raise EAbort.
    OnDialog = [&](TTaskDialog& d) {
        buttons = int(d.Buttons.size());
        return int(mrCancel);
    };
    EXPECT_THROW(m.EnsureConnected(online), EAbort);
    ASSERT_FALSE(Dialogs.empty());
    EXPECT_EQ(Dialogs.back().Title, QStringLiteral("Error locking the item."));
    EXPECT_EQ(Dialogs.back().Text, QStringLiteral("Not connected to server."));
    EXPECT_EQ(buttons, 1); // Reconnect
    EXPECT_FALSE(ServerSignedOn);
}
