// Signing on to the fake enterprise server over loopback: from ConnectToServer to signed on in
// mode 1 (probe, TLS, key agreement, user and password) and in mode 0 with Kerberos against a
// realm of its own. Offscreen.
#include "BenchGuiApp.h"

#include "../tests/fakes/FakeEnterpriseServer.h"
#include "../tests/fakes/FakeServerStart.h"
#include "../tests/fakes/FakeKerberosRealm.h"
#include "server/flManager.h"
#include "server/flWindowsAuth.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Times a complete sign-on of a TfrmManager to a fake enterprise server that runs in the same
// process. The struct makes the certificates, starts the server with one user and builds the
// manager, and SignOn then connects as that user. Each benchmark sets the sign-on mode in the
// global options before it builds the struct, and logs off with the clock stopped so that the next
// pass signs on from the start. The Kerberos run also needs its realm and environment variables in
// place first.
struct TSignOnBench {
    explicit TSignOnBench(bool gssapi)
    {
        Certs = fltest::MakeFakeCertificates(Dir.filePath("certs"), fltest::FakeCertKind::Trusted);
        qputenv("SSL_CERT_FILE", QFile::encodeName(Certs.CaFile));
        fltest::FakeEnterpriseServer::Config config = fltest::TrustedFakeConfig(Certs);
        config.Gssapi = gssapi;
        Fake = std::make_unique<fltest::FakeEnterpriseServer>(config);
        Fake->Start();
        fltest::FakeUser anna;
        anna.Password = "secret";
        anna.Json = R"({"name":"anna","id":"ANNA"})";
        Fake->SetUser("anna", anna);
        Options().ServerAddress = QStringLiteral("localhost");
        Options().ReconnectAuto = false;
        Manager = std::make_unique<TfrmManager>(nullptr, &Settings, nullptr);
        Manager->OnNotify = [](const QString&) {};
    }
    bool SignOn()
    {
        const bool ok = Manager->ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"),
                                                 QStringLiteral("secret"));
        return ok;
    }
    QTemporaryDir Dir;
    fltest::FakeCertificateSet Certs;
    // The manager is given a pointer to these settings. Members are destroyed in reverse order, so
    // the manager, declared last, goes before the server and the settings it uses.
    TSettingsContainer Settings;
    std::unique_ptr<fltest::FakeEnterpriseServer> Fake;
    std::unique_ptr<TfrmManager> Manager;
};

void BM_SignOnModeOne(benchmark::State& state)
{
    Options().SignOnMode = 1;
    TSignOnBench b(false);
    for (auto _ : state) {
        if (!b.SignOn()) {
            state.SkipWithError("sign-on failed");
            break;
        }
        state.PauseTiming();
        b.Manager->LogoffServer();
        state.ResumeTiming();
    }
}
// The 30 sign-ons of a repetition share one server and manager; the function runs anew for each of
// the three repetitions.
BENCHMARK(BM_SignOnModeOne)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_SignOnKerberos(benchmark::State& state)
{
    QTemporaryDir home;
    fltest::LoopbackRealm realm;
    if (!realm.Start(home.filePath("realm"))) {
        state.SkipWithError(realm.Error.toUtf8().constData());
        return;
    }
    // Client and server share this process and so one environment: the keytab serves the accepting
    // side, the ticket cache set below the side that signs on.
    qputenv("KRB5_CONFIG", QFile::encodeName(realm.Dir + "/krb5.conf"));
    qputenv("KRB5_KTNAME", QFile::encodeName("FILE:" + realm.Dir + "/service.keytab"));
    const QString cache = home.filePath("alice.ccache");
    if (!realm.Kinit(cache)) {
        realm.Stop();
        state.SkipWithError(realm.Error.toUtf8().constData());
        return;
    }
    qputenv("KRB5CCNAME", QFile::encodeName("FILE:" + cache));
    Options().SignOnMode = 0;
    Options().SSPIPackage = spKerberos;
    Options().SSPITarget = QStringLiteral("host/localhost");
    {
        // The inner block ends the manager and the server while the realm is still running;
        // realm.Stop() comes after it.
        TSignOnBench b(true);
        b.SignOn(); // the first ticket for the service is fetched from the KDC once
        b.Manager->LogoffServer();
        for (auto _ : state) {
            if (!b.SignOn()) {
                state.SkipWithError("sign-on failed");
                break;
            }
            state.PauseTiming();
            b.Manager->LogoffServer();
            state.ResumeTiming();
        }
    }
    realm.Stop();
}
BENCHMARK(BM_SignOnKerberos)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
