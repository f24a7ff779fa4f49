// "Discover Identity Providers": the provider list asked of the server named in the frame on a
// connection of its own, stored in the user settings and shown in the provider box.
#include "SessionTestEnv.h"

#include "identity/flOidcProviders.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace fl::server;

namespace {

// The display names of the providers stored in the settings, in list order.
QStringList Stored(const TSettingsContainer& settings)
{
    TOidcProviders list;
    ReadOidcProviders(settings.OidcProviders, list);
    QStringList names;
    for (const auto& p : list) names << p->DisplayName;
    return names;
}

const QByteArray kProviders =
    R"(<Providers><OidcProviders><OidcProvider Id="p-1" ProviderName="OIDC" DisplayName="Corp SSO"/>)"
    R"(<OidcProvider Id="p-2" ProviderName="Auth0" DisplayName="Partner"/>)"
    R"(<OidcProvider Id="p-3" ProviderName="OIDC" DisplayName="Lab"/></OidcProviders></Providers>)";

QStringList Texts(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

} // namespace

class ProviderDiscoveryTest : public SessionTest {
protected:
    TLoginServerFrame& Frame(TfrmManager& m)
    {
        m.ShowServerView();
        TLoginServerFrame& f = *m.LoginFrameServer;
        f.SelectMode(3);
        f.ModeDisplay();
        f.edServer->setText(QStringLiteral("localhost"));
        f.edPort->setText(QString::number(Fake->Port()));
        return f;
    }
    std::vector<uint32_t> Codes() const
    {
        std::vector<uint32_t> out;
        for (const fltest::FakePacket& p : Fake->Requests()) out.push_back(p.Code & 0xFFFFFF);
        return out;
    }
};

TEST_F(ProviderDiscoveryTest, ProvidersArriveWithoutKeyAgreementAndTheBoxSelectsByIdNameOrFirst)
{
    StartFake().SetUser("anna", Anna());
    Fake->SetOidcProviders(kProviders);
    TfrmManager& m = Signed();
    ASSERT_TRUE(ServerSignedOn);
    QStringList notices;
    m.OnNotify = [&notices](const QString& text) { notices << text; };
    const size_t before = Fake->Requests().size();
    TLoginServerFrame& f = Frame(m);
    struct Case {
        QString OidcID, ServerIdP, Selected, StoredId;
    };
    const Case cases[] = {
        {"P-2", "Lab", "Partner", "p-2"},          // the stored id first, without regard to case
        {"", "Lab", "Lab", "p-3"},                 // then the remembered name
        {"gone", "Nobody", "Corp SSO", "p-1"},     // else the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Selected.toStdString());
        Settings.OidcID = c.OidcID;
        Options().ServerIdP = c.ServerIdP;
        f.btnGetProviders->click();
        EXPECT_EQ(Texts(f.cbIdentityProvider), (QStringList{"Corp SSO", "Partner", "Lab"}));
        EXPECT_EQ(f.cbIdentityProvider->currentText(), c.Selected);
        EXPECT_EQ(Settings.OidcID, c.StoredId);
        EXPECT_TRUE(f.btnGetProviders->isEnabled());
    }
    // A port box without a number asks the port of the options.
    Options().ServerPort = Fake->Port();
    f.edPort->setText(QStringLiteral("x"));
    Settings.OidcProviders = TRawProperty();
    f.btnGetProviders->click();
    EXPECT_EQ(Stored(Settings), (QStringList{"Corp SSO", "Partner", "Lab"}));
    // Each request on a connection of its own under the built-in key: no agreement, no sign-on.
    const std::vector<uint32_t> codes = Codes();
    EXPECT_EQ(std::vector<uint32_t>(codes.begin() + long(before), codes.end()),
              std::vector<uint32_t>(4, csGetOidcProviders));
    EXPECT_EQ(Fake->TransportKey(), EmptyKey());
    // The session that was up is closed as the user's own ending: no notice, no reconnection.
    EXPECT_FALSE(ServerSignedOn);
    EXPECT_TRUE(ServerConnectAborted);
    EXPECT_FALSE(m.Client().TcpClient().Connected());
    WaitMs(50);
    EXPECT_FALSE(m.TimerReconnectFLServer->isActive());
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
    // Choosing another provider stores its id.
    f.cbIdentityProvider->setCurrentIndex(1);
    EXPECT_EQ(Settings.OidcID, QStringLiteral("p-2"));
}

TEST_F(ProviderDiscoveryTest, FailuresLeaveTheBoxAndNoConnection)
{
    StartFake();
    Fake->SetOidcProviders(kProviders);
    TfrmManager& m = Create();
    TLoginServerFrame& f = Frame(m);
    f.btnGetProviders->click();
    ASSERT_EQ(f.cbIdentityProvider->count(), 3);
    const TRawProperty stored = Settings.OidcProviders;
    ASSERT_EQ(Stored(Settings).size(), 3);
    Settings.OidcID = QStringLiteral("p-2");
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
        QStringList Shown;
        int Accepted; // connections the attempt made
    };
    const uint16_t port = Fake->Port();
    const Case cases[] = {
        {"refused", [&] { Fake->SetOidcProviders({}); }, {"No identity providers are configured."}, 1},
        {"damaged document", [&] { Fake->SetOidcProviders(kProviders.left(60)); }, {}, 1},
        {"nothing listening", [&] { Fake.reset(); }, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Shown.clear();
        c.Arrange();
        const int accepted = Fake ? Fake->Statistics().Accepted : 0;
        EXPECT_FALSE(m.GetOidcProviders(QStringLiteral("localhost"), port));
        EXPECT_EQ(Shown, c.Shown);
        if (Fake) {
            EXPECT_EQ(Fake->Statistics().Accepted - accepted, c.Accepted);
        }
        EXPECT_EQ(Settings.OidcProviders.Xml, stored.Xml);
        EXPECT_EQ(Settings.OidcID, QStringLiteral("p-2"));
        EXPECT_FALSE(m.Client().TcpClient().Connected());
        EXPECT_FALSE(m.TimerReconnectFLServer->isActive());
    }
    // An implausible server is never asked.
    Shown.clear();
    EXPECT_FALSE(m.GetOidcProviders(QStringLiteral("local host"), port));
    EXPECT_FALSE(m.GetOidcProviders(QStringLiteral("localhost"), 0));
    EXPECT_TRUE(Shown.isEmpty());
}
