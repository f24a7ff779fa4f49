// Two users, each a command-driven client process, on one shared database of the fake enterprise
// server: every change one of them makes reaches the other's open view, and both copies stay
// equal to the server's.
#include "../server_client/CanonicalDump.h"
#include "ClientProcess.h"

#include "../fakes/FakeEnterpriseServer.h"
#include "../fakes/FakeServerStart.h"
#include "model/flBuiltinKeys.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using fltest::ClientProcess;

const QString kDb = QStringLiteral("Team.frle");
constexpr int kBoundMs = ClientProcess::kBoundMs;

class TwoUsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        const fltest::FakeCertificateSet certs =
            fltest::MakeFakeCertificates(Dir.filePath(QStringLiteral("certs")), fltest::FakeCertKind::Trusted);
        CaFile = certs.CaFile;
        Fake = std::make_unique<fltest::FakeEnterpriseServer>(fltest::TrustedFakeConfig(certs));
        ASSERT_TRUE(Fake->Start());
        for (const char* name : {"anna", "bert"}) {
            fltest::FakeUser u;
            u.Password = "secret";
            u.Json = QByteArray(R"({"name":")") + name + R"(","id":")" + QByteArray(name).toUpper() + R"(-ID"})";
            Fake->SetUser(name, u);
        }
        // Mail (with imap and a Work folder) and a router entry at the top.
        TPassFile db;
        db.FingerPrint = NewFingerPrint();
        db.KDFType = kdfPBKDF2;
        db.KDFIterations = 1000;
        TInfo2Item* mail = db.Passwords().AddEntry(icPassword);
        mail->SetIsGroup(true);
        mail->SetID(QStringLiteral("Mail"));
        mail->SubItems().SetID(QStringLiteral("Mail"));
        TInfo2Item* work = mail->SubItems().AddEntry(icPassword);
        work->SetIsGroup(true);
        work->SetID(QStringLiteral("Work"));
        work->SubItems().SetID(QStringLiteral("Work"));
        TInfo2Item* imap = mail->SubItems().AddEntry(icPassword);
        imap->SetID(QStringLiteral("imap"));
        imap->SetPass(QStringLiteral("pw-imap"));
        db.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("router"));
        Fake->SetDatabase(kDb, db.SaveToBytes(false, TKey256{}));
    }
    void TearDown() override { Fake.reset(); }

    QStringList ServerDump() const { return fltest::CanonicalDump(Fake->Database(kDb)); }
    // Asks the client for its dump until it equals the server's copy (or the bound passes).
    static bool CatchesUp(ClientProcess& c, const QStringList& server)
    {
        QDeadlineTimer deadline(kBoundMs);
        while (!deadline.hasExpired())
            if (c.Dump() == server) return true;
        return false;
    }

    QTemporaryDir Dir;
    QString CaFile;
    std::unique_ptr<fltest::FakeEnterpriseServer> Fake;
};

} // namespace

TEST_F(TwoUsersTest, EachChangeOfOneUserReachesTheOthersView)
{
    ClientProcess a(Fake->Port(), QStringLiteral("anna"), CaFile, kDb);
    ClientProcess b(Fake->Port(), QStringLiteral("bert"), CaFile, kDb);
    ASSERT_TRUE(a.Ready.startsWith(QLatin1String("ready "))) << a.Ready.toStdString();
    ASSERT_TRUE(b.Ready.startsWith(QLatin1String("ready "))) << b.Ready.toStdString();
    const QStringList initial = ServerDump();
    ASSERT_FALSE(initial.isEmpty());
    ASSERT_EQ(a.Dump(), initial);
    ASSERT_EQ(b.Dump(), initial);

    // Anna's commands in order, each one the change the server pushes to Bert.
    const QStringList steps{
        "entry webmail Mail", "update webmail changed", "rename webmail webmail2", // entry
        "folder Shop /",      "rename Shop Shops",      "update Shops Retail",     // folder
        "move webmail2 Shops", "move Shops Mail",                                  // moves
        "trash webmail2 old", "restore webmail2", "delete webmail2 gone",          // entry's end
        "trash Shops",        "restore Shops",    "delete Shops",                  // folder's end
    };
    QStringList before = initial;
    for (const QString& step : steps) {
        SCOPED_TRACE(step.toStdString());
        const QString reply = a.Command(step);
        ASSERT_TRUE(reply.startsWith(QLatin1String("ok"))) << reply.toStdString();
        const QStringList server = ServerDump();
        EXPECT_NE(server, before) << "the server's copy took the change";
        EXPECT_EQ(a.Dump(), server);
        EXPECT_TRUE(CatchesUp(b, server)) << b.Dump().join('\n').toStdString() << "\n--- server\n"
                                          << server.join('\n').toStdString();
        before = server;
    }
}

TEST_F(TwoUsersTest, AReconnectedViewIsReadAgainBeforeItsNextEditGoesOut)
{
    ClientProcess a(Fake->Port(), QStringLiteral("anna"), CaFile, kDb);
    ClientProcess b(Fake->Port(), QStringLiteral("bert"), CaFile, kDb);
    ASSERT_TRUE(a.Ready.startsWith(QLatin1String("ready "))) << a.Ready.toStdString();
    ASSERT_TRUE(b.Ready.startsWith(QLatin1String("ready "))) << b.Ready.toStdString();
    ASSERT_EQ(b.Dump(), ServerDump());
    auto serverRouter = [this] {
        std::unique_ptr<TPassFile> db = fltest::ReadPlainContainer(Fake->Database(kDb));
        const TInfo2Item* router = nullptr;
        if (db)
            for (const auto& item : db->Passwords())
                if (item->ID() == QLatin1String("router")) router = item.get();
        return router ? QStringList{router->GetPass(), router->Tags()} : QStringList();
    };

    // Bert's connection drops; meanwhile Anna changes the router entry, which Bert never hears of.
    Fake->CloseConnectionsOf("bert");
    ASSERT_TRUE(Fake->WaitQueueEmpty());
    ASSERT_TRUE(a.Command(QStringLiteral("update router pw-anna")).startsWith(QLatin1String("ok")));
    const QStringList changed = ServerDump();
    ASSERT_EQ(serverRouter(), (QStringList{"pw-anna", ""}));

    // Bert's edit reconnects him; it may not carry his old copy of the entry back.
    const QString first = b.Command(QStringLiteral("tag router bert-tag"));
    // The reconnect succeeds without asking anything: the edit is sent or refused until the view is read again.
    ASSERT_TRUE(first.startsWith(QLatin1String("ok")) || first.startsWith(QLatin1String("error "))) << first.toStdString();
    EXPECT_EQ(serverRouter().value(0), QStringLiteral("pw-anna")) << first.toStdString();
    // His view is read again: it shows Anna's change.
    const QString annas = changed.filter(QStringLiteral("|router|")).value(0);
    ASSERT_TRUE(annas.endsWith(QLatin1String("|pw-anna|")));
    QDeadlineTimer deadline(kBoundMs);
    QStringList seen;
    while (!seen.contains(annas) && !deadline.hasExpired()) seen = b.Dump();
    EXPECT_TRUE(seen.contains(annas)) << seen.join('\n').toStdString();
    // His next edit carries her values along with his.
    if (!first.startsWith(QLatin1String("ok"))) {
        ASSERT_TRUE(b.Command(QStringLiteral("tag router bert-tag")).startsWith(QLatin1String("ok")));
    }
    EXPECT_EQ(serverRouter(), (QStringList{"pw-anna", "bert-tag"}));
    EXPECT_EQ(a.Dump(), ServerDump());
}
