#pragma once
// Real views against the fake enterprise server: anna ("secret") is its user, the options point
// at it, and every task dialog goes to Present (recorded in Shown and answered with Answer unless
// a suite presents otherwise).
#include "../views/ViewTestEnv.h"

#include "../fakes/FakeEnterpriseServer.h"
#include "../fakes/FakeServerStart.h"
#include "model/flBuiltinKeys.h"
#include "server/flServerData.h"
#include "services/flModalDialogs.h"
#include "services/flTaskDialog.h"
#include "../support/ServerTimers.h"

#include <optional>

class FakeServerViewTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        const fltest::FakeCertificateSet certs =
            fltest::MakeFakeCertificates(Home.filePath(QStringLiteral("certs")), fltest::FakeCertKind::Trusted);
        CertFile.emplace(certs.CaFile);
        TTaskDialog::SetPresenter([this](TTaskDialog& d) { return Present(d); });
        Fake = std::make_unique<fltest::FakeEnterpriseServer>(fltest::TrustedFakeConfig(certs));
        ASSERT_TRUE(Fake->Start());
        fltest::FakeUser anna;
        anna.Password = "secret";
        anna.Json = R"({"name":"anna","id":"ANNA-ID"})";
        Fake->SetUser("anna", anna);
        Options().ServerAddress = QStringLiteral("localhost");
        Options().ServerPort = Fake->Port();
        Options().SignOnMode = 1;
        Options().ReconnectAuto = false;
    }
    void TearDown() override
    {
        // A held answer never outlives the test: the views close while the fake serves again.
        if (Fake) Fake->ReleaseAnswers();
        Frm.reset();
        Fake.reset();
        fl::server::ServerSignedOn = false;
        fl::server::ServerConnectAborted = false;
        FLServerData().Clear();
        TTaskDialog::SetPresenter(nullptr);
        CertFile.reset();
        ViewTest::TearDown();
    }

    virtual int Present(TTaskDialog& d)
    {
        Shown << d.Text;
        return Answer;
    }

    // An online server database of anna's; its offline copy lives in the local "Network" folder.
    TCurFile ServerRecord(const QString& name = QStringLiteral("Team.frle")) const
    {
        TCurFile f;
        f.DisplayFileName = QStringLiteral("fl-server://localhost:%1/").arg(Fake->Port()) + name;
        f.LocalFileName = LocalCopyFolders().Network + QLatin1Char('/') + name;
        f.RemoteFileName = name;
        f.Location = flFRDServer;
        f.FileStorageUUID = ServerStorageUUID;
        f.ServerUser = QStringLiteral("CORP\\anna");
        return f;
    }
    // The record of the fake server's database name, as a tab of the signed-on server holds it.
    TCurFile ServerTabRecord(const QString& name, bool offline = false) const
    {
        TCurFile record;
        record.DisplayFileName = QStringLiteral("fl-server://localhost:%1/").arg(Fake->Port()) + name;
        record.LocalFileName = Path(name);
        record.RemoteFileName = name;
        record.Location = flFRDServer;
        record.FileStorageUUID = ServerStorageUUID;
        record.FileType = ftFRLD;
        record.FLServer = QStringLiteral("localhost");
        record.ServerPort = Fake->Port();
        record.Offline = offline;
        return record;
    }

    // Requests of that code (low 24 bits) the fake received.
    size_t Logged(uint32_t code) const
    {
        size_t n = 0;
        for (const fltest::FakePacket& p : Fake->Requests()) n += (p.Code & 0xFFFFFF) == code;
        return n;
    }

    std::unique_ptr<fltest::FakeEnterpriseServer> Fake;
    QStringList Shown;
    int Answer = mrOk;
    // A lost link or a pushed change is read at once rather than at the next whole second.
    fltest::ScopedServerTimers ServerTimers{0, 20};

private:
    std::optional<fltest::TrustedCertFile> CertFile;
};
