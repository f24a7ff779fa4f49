/*
 * Gives tests a manager that signs on to a fake server with test certificates and records what it
 * shows. SetUp prepares certificates, options and account, but not the server: a test calls
 * StartFake before Signed, As or SignOns, which dereference Fake. Signed reuses the fixture's
 * single manager, while As keeps one per user name. Task dialogs go to a presenter that records
 * them and answers from OnDialog, or from Answer when no callback is set. TearDown destroys the
 * managers before the fake, then resets the sign-on state that outlives a test.
 */
#pragma once
// The manager against the fake enterprise server with test certificates, the dialogs and
// notifications it shows recorded, and the two-factor dialogs answered by the test.
#include "ManagerTestEnv.h"

#include "../fakes/FakeEnterpriseServer.h"
#include "../fakes/FakeServerStart.h"
#include "../support/PumpEvents.h"
#include "../support/ServerTimers.h"
#include "model/flBuiltinKeys.h"
#include "model/flCSDataPacket.h"
#include "platform/flTlsClient.h"
#include "server/flLoginServer.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "server/flSignOnConnectors.h"
#include "server/flTwoFactorActivate.h"
#include "server/flTwoFactorCode.h"
#include "services/_langman.h"
#include "services/flUtilities.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <memory>
#include <optional>
#include <string>

class SessionTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        // Created only when no dmStorage exists yet; otherwise Storage stays null and the reset in
        // TearDown does nothing.
        if (!dmStorage) Storage = std::make_unique<TdmStorage>();
        const QString folder = Home.filePath(QStringLiteral("certs"));
        Certs = fltest::MakeFakeCertificates(folder, fltest::FakeCertKind::Trusted);
        FCertFile.emplace(Certs.CaFile);
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            // Recorded before OnDialog runs, so a callback already finds its own dialog at the
            // back of Dialogs.
            Dialogs.push_back({d.Caption, d.Title, d.Text, d.ExpandedText});
            Shown << (d.Title.isEmpty() ? d.Text : d.Title);
            return OnDialog ? OnDialog(d) : Answer;
        });
        Options().DeviceUuid = QStringLiteral("5f2b9c0e1d");
        Options().ReconnectInterval = 1;
        Options().SignOnMode = 1;
        Options().ServerAddress = QStringLiteral("localhost");
        // Letters outside ASCII in the user and host names take the sign-on data through text
        // encoding.
        Account.UserName = QStringLiteral("j\u00fcrgen");
        Account.HostName = QStringLiteral("desk\u00e9");
        Account.DnsDomain = QStringLiteral("corp.example");
        // The override gets a pointer to a fixture member, so TearDown clears it before the member
        // is destroyed.
        SetAccountInfoOverride(&Account);
    }
    void TearDown() override
    {
        Users.clear();
        Manager.reset();
        Fake.reset();
        // These flags and the server directory are global, so values left by one test would reach
        // the next.
        fl::server::ServerSignedOn = false;
        fl::server::ServerConnectAborted = false;
        fl::server::ServerTrustDevice = true;
        FLServerData().Clear();
        TfrmTwoFactorCode::SetPresenter(nullptr);
        TfrmTwoFactorActivate::SetPresenter(nullptr);
        SetAccountInfoOverride(nullptr);
        Storage.reset();
        FCertFile.reset();
        ManagerTest::TearDown();
    }

    // A manager of its own per user, signed on to the fake with the password "secret".
    TfrmManager& As(const char* name)
    {
        // The first use of a name inserts a null pointer that is filled in place; a second call
        // returns the same manager without connecting again. A failed connection is only recorded,
        // and the manager is still returned.
        auto& m = Users[name];
        if (!m) {
            m = std::make_unique<TfrmManager>(nullptr, &Settings, Ini.get());
            EXPECT_TRUE(m->ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QString::fromLatin1(name),
                                           QStringLiteral("secret")));
        }
        return *m;
    }
    std::map<std::string, std::unique_ptr<TfrmManager>> Users;

    static fltest::FakeKey EmptyKey()
    {
        fltest::FakeKey k{};
        const TKey256& b = fl::BuiltinEmptyPasswordKey();
        // Copied element by element because the fake has a key type of its own.
        std::copy(b.begin(), b.end(), k.begin());
        return k;
    }

    fltest::FakeEnterpriseServer& StartFake(fltest::FakeEnterpriseServer::Config config = {})
    {
        // These three fields replace whatever the caller put in them; the rest of the config is
        // kept.
        config.ChainFile = Certs.ChainFile;
        config.KeyFile = Certs.KeyFile;
        config.InitialKey = EmptyKey();
        Fake = std::make_unique<fltest::FakeEnterpriseServer>(config);
        EXPECT_TRUE(Fake->Start());
        Fake->SetHandler(fl::server::csGetServerDatabases, [](const fltest::FakePacket&) {
            fltest::FakeReply r;
            QJsonArray a;
            for (const char* f : {"team.frle", "ops.frle"})
                a.append(QJsonObject{{"name", f}, {"id", QString::fromLatin1(f).toUpper()}, {"rights", "rw"}});
            r.Packet.Data = QJsonDocument(QJsonObject{{"files", a}}).toJson(QJsonDocument::Compact);
            return r;
        });
        return *Fake;
    }

    // The id follows the name, "anna" giving "ANNA-ID", but the full name and mail address are
    // fixed for every name.
    QByteArray UserJson(const QString& name) const
    {
        QJsonObject o{{"name", name},
                                         {"id", name.toUpper() + QStringLiteral("-ID")},
                                         {"fullname", QStringLiteral("Anna Berg")},
                                         {"email", QStringLiteral("anna@corp.example")},
                                         {"roles", 3},
                                         {"authtype", 0},
                                         {"canpassword", true},
                                         {"servername", QStringLiteral("localhost")},
                                         {"passkeys", QJsonArray{QJsonObject{{"id", "cred-1"}, {"type", "public-key"}}}}};
        // There is no port before StartFake, so JSON built earlier lacks this item.
        if (Fake) o.insert(QStringLiteral("serverport"), int(Fake->Port()));
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }

    // A user "anna" with password "secret".
    fltest::FakeUser Anna(uint32_t result = 0)
    {
        fltest::FakeUser u;
        u.Password = "secret";
        u.Json = UserJson(QStringLiteral("anna"));
        u.Result = result;
        return u;
    }

    TfrmManager& Signed(const QString& password = QStringLiteral("secret"))
    {
        TfrmManager& m = Manager ? *Manager : Create();
        // The result is not checked here, so a test may also use this for a sign-on that is
        // refused and check the state itself.
        m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), password);
        return m;
    }

    // The sign-on requests the fake logged (the marker kept), in order.
    std::vector<fltest::FakePacket> SignOns(uint32_t code) const
    {
        std::vector<fltest::FakePacket> out;
        // The marker sits in the top byte, which the mask drops: 0x01000005 matches code 5. A code
        // wider than 24 bits would match nothing.
        for (const fltest::FakePacket& p : Fake->Requests())
            if ((p.Code & 0xFFFFFF) == code) out.push_back(p);
        return out;
    }

    struct Dialog {
        QString Caption, Title, Text, Expanded;
    };
    std::vector<Dialog> Dialogs;
    std::function<int(TTaskDialog&)> OnDialog;
    fltest::FakeCertificateSet Certs;
    std::unique_ptr<fltest::FakeEnterpriseServer> Fake;
    std::unique_ptr<TdmStorage> Storage;
    TAccountInfo Account;

private:
    std::optional<fltest::TrustedCertFile> FCertFile;
    // A lost link or a pushed change is read at once rather than at the next whole second.
    fltest::ScopedServerTimers ServerTimers{0, 20};
};
