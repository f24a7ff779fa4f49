// Id-token validation with the same-day key file (RS256 by certificate through the Entra ID
// connector; RS256 and ES256 by JSON Web Key as the OpenID connector checks them), discovery from
// the same-day file, and 10,000 Graph users in 100 pages from the fake over one TLS connection.
#include "../tests/fakes/FakeEntra.h"
#include "identity/flGraph.h"
#include "identity/flJose.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>

namespace {

// Measures sign-in and directory work against a local fake server or a self-made key, with no
// outside network. The Graph benchmarks share the endpoints behind GraphEndpoints(): a fixture or
// the benchmark points them at its fake and puts the defaults back at the end. The key-file and
// discovery benchmarks first do one untimed run that writes the files, note how many requests the
// fake has seen, and report an error if the timed loop adds to them. The key-file validation
// without a connector signs its own token and checks it with the fl functions directly.
struct TEntraFixture {
    TEntraFixture()
    {
        Fake.Start();
        TGraphEndpoints& e = GraphEndpoints();
        e.Authority = Fake.Authority();
        e.GraphRoot = Fake.GraphRoot();
        e.ApplicationId = Fake.ClientId;
        e.ExtraCaPem = Fake.CaPem();
    }
    // The endpoints outlive the fixture, so they go back to their defaults before the fake they
    // point at is destroyed; otherwise the next benchmark would start with addresses of a stopped
    // server.
    ~TEntraFixture() { GraphEndpoints() = TGraphEndpoints(); }
    // Connectors prepared from one fixture get the same two file paths, so a later one reads what
    // an earlier one wrote. The folder goes away with the fixture.
    void Prepare(TFLGraphConnector& c) const
    {
        c.ConfigFile = Dir.filePath(QStringLiteral("organizations_config.json"));
        c.PublicKeysFile = Dir.filePath(QStringLiteral("organizations_keys.json"));
    }
    fltest::FakeEntra Fake;
    QTemporaryDir Dir;
};

void BM_GraphValidateIdTokenRS256(benchmark::State& state)
{
    TEntraFixture f;
    TFLGraphConnector c;
    f.Prepare(c);
    if (!c.LoadConfig(QStringLiteral("organizations")))
        state.SkipWithError("discovery failed");
    c.id_token = f.Fake.IdToken(QString());
    if (!c.ValidateIdToken()) // writes the same-day key file
        state.SkipWithError("validation failed");
    // Taken after the first validation, so the discovery and key download are already counted. An
    // equal count after the loop shows that no timed validation asked the fake for anything.
    const int downloads = int(f.Fake.Requests.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(c.ValidateIdToken());
    if (f.Fake.Requests.size() != downloads)
        state.SkipWithError("the key file was not used");
}
BENCHMARK(BM_GraphValidateIdTokenRS256)->Unit(benchmark::kMicrosecond);

// A token signed by key and its JWK, for the key-file validation of the OpenID connector.
struct TJwkToken {
    // The compact form: header, claims and signature, each base64url, joined by dots.
    QByteArray Token;
    // A JSON Web Key set that holds the public half of the signing key under the id k2, the same
    // id the token's header names.
    QByteArray KeyFile;
};

// Makes a new key pair, writes its public numbers as a JWK, signs the header and claims with the
// private half and drops the key. Token and key file therefore belong together and can't be mixed
// with those of another call.
TJwkToken MakeJwkToken(bool ec)
{
    // The key size goes through a variadic call that reads a size_t for RSA, so the cast is
    // needed: a plain int would have the wrong width.
    EVP_PKEY* key = ec ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256") : EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    QJsonObject jwk{{"kid", "k2"}, {"use", "sig"}};
    // Reads one public number of the key as big-endian bytes in base64url. The usual RSA exponent
    // 65537 takes three bytes, 01 00 01, and comes out as AQAB.
    auto param = [key](const char* name) {
        // Starting from null makes OpenSSL allocate the number, which is why it has to be freed
        // below.
        BIGNUM* bn = nullptr;
        EVP_PKEY_get_bn_param(key, name, &bn);
        QByteArray out(BN_num_bytes(bn), '\0');
        BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
        BN_free(bn);
        return QString::fromLatin1(fl::JoseBase64UrlEncode(out));
    };
    if (ec) {
        jwk.insert("kty", "EC");
        jwk.insert("crv", "P-256");
        jwk.insert("x", param(OSSL_PKEY_PARAM_EC_PUB_X));
        jwk.insert("y", param(OSSL_PKEY_PARAM_EC_PUB_Y));
    } else {
        jwk.insert("kty", "RSA");
        jwk.insert("n", param(OSSL_PKEY_PARAM_RSA_N));
        jwk.insert("e", param(OSSL_PKEY_PARAM_RSA_E));
    }
    // The token expires an hour after it is made, so a run of the loop has to end within that time
    // or the claims check fails.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject claims{{"iss", "https://idp.test"}, {"aud", "client-1"}, {"exp", now + 3600}, {"sub", "s"}, {"nonce", "n"}};
    // These exact bytes are signed and then reused as the front of the token. Serializing the JSON
    // a second time instead could change the bytes and break the signature.
    const QByteArray input = fl::JoseBase64UrlEncode(QJsonDocument(QJsonObject{{"alg", ec ? "ES256" : "RS256"}, {"kid", "k2"}}).toJson(QJsonDocument::Compact))
        + "." + fl::JoseBase64UrlEncode(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    QByteArray sig = fltest::FakePki::SignRs256(key, input); // SHA-256 signing; DER for ECDSA
    // A JWS carries an ES256 signature as r and s side by side, 32 bytes each, not as DER, whose
    // length varies. BN_bn2binpad fills from the left with zeros, so an r of 31 bytes still takes
    // 32 and s still starts at offset 32.
    if (ec) {
        // d2i_ECDSA_SIG moves the pointer it is given past the parsed bytes, so it gets a copy of
        // its own.
        const auto* p = reinterpret_cast<const unsigned char*>(sig.constData());
        ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, long(sig.size()));
        QByteArray raw(64, '\0');
        BN_bn2binpad(ECDSA_SIG_get0_r(s), reinterpret_cast<unsigned char*>(raw.data()), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(s), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
        ECDSA_SIG_free(s);
        sig = raw;
    }
    EVP_PKEY_free(key);
    // A key of another type and id stands first, so the token's key has to be found by its id:
    // taking the first key of the set would fail the signature check.
    const QJsonArray keys{QJsonObject{{"kid", "k1"}, {"kty", "OKP"}, {"crv", "Ed25519"}, {"x", "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"}}, jwk};
    return {input + "." + fl::JoseBase64UrlEncode(sig), QJsonDocument(QJsonObject{{"keys", keys}}).toJson()};
}

// Writes the key file once, then times the whole validation of one token. The flag picks the kind
// of key, ES256 for true and RS256 for false.
void ValidateWithKeyFile(benchmark::State& state, bool ec)
{
    QTemporaryDir dir;
    const TJwkToken t = MakeJwkToken(ec);
    const QString file = dir.filePath(QStringLiteral("idp_keys.json"));
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(t.KeyFile);
    // Closing flushes the buffered bytes, which must be in the file before the cache reads it.
    f.close();
    // These three values have to match the iss, aud and nonce claims that MakeJwkToken writes;
    // change them in both places.
    fl::TIdTokenCheck check;
    check.Issuer = QStringLiteral("https://idp.test");
    check.ClientId = QStringLiteral("client-1");
    check.Nonce = QStringLiteral("n");
    // Lives outside the loop, so the key file's first reading falls into the first pass and later
    // passes can use what was kept.
    fl::TKeyFileCache cache;
    for (auto _ : state) {
        // What a validation does: the token split, its key from the same-day key file (kept while
        // the file is unchanged), the signature and the claims checked.
        const fl::TJoseToken jws = fl::ParseCompactJws(t.Token);
        const bool ok = fl::VerifyJws(jws, cache.Key(file, jws.Kid(), false)) && fl::CheckIdTokenClaims(jws.Claims, check);
        if (!ok)
            state.SkipWithError("validation failed");
        benchmark::DoNotOptimize(ok);
    }
}
void BM_JwkValidateIdTokenRS256(benchmark::State& state) { ValidateWithKeyFile(state, false); }
void BM_JwkValidateIdTokenES256(benchmark::State& state) { ValidateWithKeyFile(state, true); }
BENCHMARK(BM_JwkValidateIdTokenRS256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JwkValidateIdTokenES256)->Unit(benchmark::kMicrosecond);

// The first connector fetches the configuration and leaves it in the file. Each timed pass then
// uses a new connector on the same paths, so nothing held in an earlier connector can shorten the
// load.
void BM_GraphLoadConfigSameDay(benchmark::State& state)
{
    TEntraFixture f;
    {
        TFLGraphConnector first;
        f.Prepare(first);
        if (!first.LoadConfig(QStringLiteral("organizations")))
            state.SkipWithError("discovery failed");
    }
    const int requests = int(f.Fake.Requests.size());
    for (auto _ : state) {
        // Making and destroying the connector stay outside the clock; the figure covers LoadConfig
        // alone.
        state.PauseTiming();
        auto c = std::make_unique<TFLGraphConnector>();
        f.Prepare(*c);
        state.ResumeTiming();
        benchmark::DoNotOptimize(c->LoadConfig(QStringLiteral("organizations")));
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    if (f.Fake.Requests.size() != requests)
        state.SkipWithError("the same-day file was not used");
}
BENCHMARK(BM_GraphLoadConfigSameDay)->Unit(benchmark::kMillisecond);

// The fake in a thread of its own, as a server would be in a process of its own.
struct TThreadedFake {
    // Creates and starts the fake on its own thread by a call through Context, which lives there.
    // The blocking call returns after Start, so the caller can read the fake's addresses at once,
    // and setup has run before the first request can arrive. The thread must already be running,
    // or the call would wait forever.
    explicit TThreadedFake(const std::function<void(fltest::FakeEntra&)>& setup)
    {
        Thread.start();
        Context.moveToThread(&Thread);
        QMetaObject::invokeMethod(&Context, [&] {
            Fake = new fltest::FakeEntra;
            setup(*Fake);
            Fake->Start();
        }, Qt::BlockingQueuedConnection);
    }
    // The fake is deleted on the thread that made it. Context is sent home from there too, because
    // Qt lets an object be moved away just from the thread it lives in. Only then is the thread
    // ended and waited for, as a QThread must not be destroyed while running.
    ~TThreadedFake()
    {
        QThread* home = QThread::currentThread();
        QMetaObject::invokeMethod(&Context, [this, home] {
            delete Fake;
            Context.moveToThread(home);
        }, Qt::BlockingQueuedConnection);
        Thread.quit();
        Thread.wait();
    }
    // Reads the counter on the fake's own thread, so the read can't collide with a connection
    // being counted.
    int Connections()
    {
        int n = 0;
        QMetaObject::invokeMethod(&Context, [&] { n = Fake->Connections; }, Qt::BlockingQueuedConnection);
        return n;
    }
    QThread Thread;
    QObject Context;
    fltest::FakeEntra* Fake = nullptr;
};

// Lists all users through one connector and checks each pass by its numbers: 10,000 users at 100 a
// page must give 100 progress calls. A listing cut short or paged differently is reported as an
// error.
void BM_Graph10000UsersIn100Pages(benchmark::State& state)
{
    QJsonArray users;
    // Ids are padded to eight digits, so user 42 gets 00000042.
    for (int i = 0; i < 10000; ++i)
        users.append(QJsonObject{{"id", QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'))}, {"accountEnabled", true},
                                 {"displayName", QStringLiteral("User %1").arg(i)}, {"mail", QStringLiteral("u%1@corp.test").arg(i)},
                                 {"userPrincipalName", QStringLiteral("u%1@corp.test").arg(i)}, {"userType", "Member"},
                                 {"department", "Sales"}, {"mobilePhone", "+1 555 0100"}});
    TThreadedFake f([&users](fltest::FakeEntra& fake) {
        fake.Collections.insert(QStringLiteral("/v1.0/users"), users);
        fake.PageSize = 100;
    });
    TGraphEndpoints& e = GraphEndpoints();
    e.Authority = f.Fake->Authority();
    e.GraphRoot = f.Fake->GraphRoot();
    e.ExtraCaPem = f.Fake->CaPem();
    TFLGraphConnector c;
    // The token is taken straight from the fake, so no sign-in comes before the listing.
    c.access_token = f.Fake->IssuedAccessToken;
    int pages = 0;
    c.OnProgress = [&pages](TFLGraphConnector*) { ++pages; };
    for (auto _ : state) {
        pages = 0;
        // The caller owns the returned list, and freeing it falls inside the timed pass.
        std::unique_ptr<TAzureUsers> list(c.GetUsers());
        if (!list || list->Count() != 10000 || pages != 100)
            state.SkipWithError("listing failed");
    }
    // Every listing of the run over the one connection of the connector.
    state.counters["connections"] = f.Connections();
    GraphEndpoints() = TGraphEndpoints();
}
BENCHMARK(BM_Graph10000UsersIn100Pages)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// The application object comes first and outlives the benchmarks, since the network and
// cross-thread calls in them rely on Qt's event handling.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
