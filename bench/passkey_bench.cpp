// Passkeys: the software authenticator's registration and assertion, the relying party's check of
// an assertion, and "webauthn.get" from a native host in another process (the fake host of the
// tests) against a running client with a database of 100 000 entries and one passkey, the prompt
// answered at once.
#include "BenchAddonClient.h"

#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "passkeys/flBase64Url.h"
#include "passkeys/flPasskeyClient.h"
#include "passkeys/flPasskeyServer.h"
#include "shell/flWebPromptSeams.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QByteArray CreationOptions(int alg, const char* attestation)
{
    // One arg() call fills all three places in a single pass, so inserted text is not scanned for
    // further markers. %2 stands without quotes to give a JSON number, as in "alg":-7.
    return QStringLiteral(R"({"publicKey":{"rp":{"id":"example.com","name":"Example"},"user":{"id":"dXNlci0x",)"
                          R"("name":"user"},"challenge":"%1","pubKeyCredParams":[{"type":"public-key","alg":%2}],)"
                          R"("attestation":"%3"}})")
        .arg(fl::Base64UrlEncode(QByteArray(32, 'c')), QString::number(alg), QLatin1String(attestation))
        .toUtf8();
}

// Names no credential, so the assertion code has to set the id and the private key on the client
// itself.
const QByteArray kRequestOptions = R"({"publicKey":{"challenge":"Z2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2c","rpId":"example.com"}})";

// A registered client: its key, id and counter, as an entry keeps them.
struct TPasskey {
    // MakePasskey fills these by position: private key, credential id, public key. All three are
    // QString, so a changed order would still compile and swap them silently.
    QString Key, Id, PublicKey;
    int Alg;
};

TPasskey MakePasskey(int alg)
{
    TFLPasskeyClient c;
    c.SetOrigin(QStringLiteral("https://example.com/"));
    c.LoadCredentialCreationOptions(CreationOptions(alg, "none"));
    c.GenerateCredential();
    return {c.PrivateKeyString(), c.CredentialId(), c.GetPublicKeyString(), alg};
}

// A new client in each pass keeps key generation inside the measured time and carries no state
// over. The || chain stops at the first step that fails.
void Registration(benchmark::State& state, int alg, const char* attestation)
{
    const QByteArray options = CreationOptions(alg, attestation);
    for (auto _ : state) {
        TFLPasskeyClient c;
        c.SetOrigin(QStringLiteral("https://example.com/"));
        if (!c.LoadCredentialCreationOptions(options) || !c.GenerateCredential() || !c.CreateRegistrationResponseJSON()) {
            // SkipWithError only marks the run as failed; the return is what leaves the loop.
            state.SkipWithError("registration failed");
            return;
        }
    }
}
void BM_RegistrationES256None(benchmark::State& state) { Registration(state, -7, "none"); }
BENCHMARK(BM_RegistrationES256None)->Unit(benchmark::kMillisecond);
void BM_RegistrationES256Direct(benchmark::State& state) { Registration(state, -7, "direct"); }
BENCHMARK(BM_RegistrationES256Direct)->Unit(benchmark::kMillisecond);

// Loading the options and the stored passkey, signing and building the response.
void Assertion(benchmark::State& state, int alg)
{
    const TPasskey key = MakePasskey(alg);
    for (auto _ : state) {
        TFLPasskeyClient c;
        c.SetOrigin(QStringLiteral("https://example.com/"));
        c.LoadAssertionOptions(kRequestOptions);
        // The stored key comes as a plain string, so its algorithm is passed along: -7 for ES256,
        // -257 for RS256.
        c.SetCoseAlgorithm(key.Alg);
        c.SetCredentialId(key.Id);
        c.SetPrivateKeyString(key.Key);
        if (!c.GenerateAssertion() || !c.CreateAuthenticationResponseJSON()) {
            state.SkipWithError("assertion failed");
            return;
        }
    }
}
void BM_AssertionES256(benchmark::State& state) { Assertion(state, -7); }
BENCHMARK(BM_AssertionES256)->Unit(benchmark::kMillisecond);
void BM_AssertionRS256(benchmark::State& state) { Assertion(state, -257); }
BENCHMARK(BM_AssertionRS256)->Unit(benchmark::kMillisecond);

// The response is signed once, and each pass checks the same bytes. This relies on the server
// accepting a repeated response; if it refuses one, the run ends with the server's own error text.
void BM_ValidateAuthentication(benchmark::State& state)
{
    const TPasskey key = MakePasskey(-7);
    TFLPasskeyServer server;
    server.Initialize();
    server.SetRelyingPartyId(QStringLiteral("example.com"));
    // Must be the same bytes as the challenge in kRequestOptions, which the client signs.
    server.SetChallenge(QByteArray(32, 'g'));
    TFLCredential* stored = server.AllowCredentials().Add();
    stored->SetId(key.Id);
    stored->SetPK(key.PublicKey);
    TFLPasskeyClient c;
    c.SetOrigin(QStringLiteral("https://example.com/"));
    c.LoadAssertionOptions(kRequestOptions);
    c.SetCredentialId(key.Id);
    c.SetPrivateKeyString(key.Key);
    c.GenerateAssertion();
    const QByteArray response = c.CreateAuthenticationResponseJSON()->ToJson();
    for (auto _ : state)
        if (!server.ValidateAuthentication(response)) {
            state.SkipWithError(server.LastError().toStdString().c_str());
            return;
        }
}
BENCHMARK(BM_ValidateAuthentication)->Unit(benchmark::kMillisecond);

// One passkey among the 100 000 entries; the prompt answers at once.
void AddBenchPasskey(TPassFile& db)
{
    const TPasskey key = MakePasskey(-7);
    TInfo2Item* entry = db.Passwords().AddEntry(icPasskey);
    entry->SetFingerPrint(NewFingerPrint());
    entry->SetID(QStringLiteral("Example passkey"));
    // Written to the entry's fields by position, so the order must match the field layout of
    // icPasskey. The first value repeats the algorithm given to MakePasskey above.
    const QString values[] = {"-7", "0", key.Id, "example.com", "Example", "dXNlci0x", key.Key};
    for (int i = 0; i < 7; ++i) entry->GetFields()[i]->SetValue(values[i]);
}

void AnswerPromptsAtOnce()
{
    TWebCredentialPrompts prompts;
    prompts.AskSelectPasskey = [](QWidget*, TFLPasskeyClient&, const std::vector<TPasskeyChoice>&, int& chosen) {
        chosen = 0;
        return 1;
    };
    SetWebCredentialPrompts(prompts);
}

TBenchAddonClient& Client()
{
    static TBenchAddonClient* client = new TBenchAddonClient(AddBenchPasskey, AnswerPromptsAtOnce); // lives until the process ends
    return *client;
}

void BM_WebAuthnGetOverTheBridge(benchmark::State& state)
{
    // mid(1) drops the opening brace of kRequestOptions, so its publicKey member continues the
    // object begun here and its last brace closes it.
    const QByteArray request = R"({"cmd":"webauthn.get","url":"https://example.com/login",)" + kRequestOptions.mid(1);
    ReportRoundTrips(state, Client(), 20, request);
}
BENCHMARK(BM_WebAuthnGetOverTheBridge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // _Exit runs no destructors and need not flush stdio, so results still in the buffer could be
    // lost without this.
    std::fflush(stdout);
    std::_Exit(0);
}
