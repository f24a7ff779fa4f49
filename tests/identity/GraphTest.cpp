/*
 * Drives TFLGraphConnector against a local fake identity provider and Graph service, through
 * sign-in, id token checks, caching of discovery data and keys, paged directory queries and error
 * reporting. The fixture points the process-wide endpoints at the fake and replaces the sign-in
 * window with a callback that fetches the authorize page and hands its redirect to the connector.
 * A test shapes the fake's answers first, then calls the connector and compares its fields,
 * LastError and the fake's request log. Endpoints and callback are global state, so they are set
 * before the connector is made and put back after each test.
 */
#include "identity/flGraph.h"
#include "identity/flJose.h"
#include "platform/flExceptions.h"
#include "tests/fakes/FakeEntra.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using fltest::FakeEntra;

class Graph : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with endpoints
        // that were never redirected.
        ASSERT_TRUE(Fake.Start());
        ASSERT_TRUE(Dir.isValid());
        // The reference changes the shared settings in place, so connectors a test creates later,
        // such as those in DayCache, reach the fake as well.
        TGraphEndpoints& e = GraphEndpoints();
        e.Authority = Fake.Authority();
        e.GraphRoot = Fake.GraphRoot();
        e.ApplicationId = Fake.ClientId;
        e.ExtraCaPem = Fake.CaPem();
        // The sign-in window as the user would drive it: the authorize page is fetched and its
        // redirect handed to the connector as the completed navigation.
        fl::SetWebSignInRunner([this](const fl::TWebSignInRequest& request) {
            // Counted before anything can fail, so a window that ends in an error or a cancel
            // counts too.
            ++Windows;
            StartUrls.append(request.StartUrl);
            fl::HttpClient http;
            // This client stands in for the browser and has its own certificate setting, so the
            // fake's CA has to be given to it separately from the endpoints.
            http.ExtraCaPem = Fake.CaPem();
            const fl::HttpResponse r = http.Get(request.StartUrl.toString(QUrl::FullyEncoded));
            const QByteArray location = r.Header("Location");
            // Without a redirect there is no completed navigation to report, and the sign-in
            // counts as not finished.
            if (location.isEmpty() || !request.OnCompleted)
                return false;
            // Both Cancel and a window left open come back as false; nothing here waits for a
            // second navigation.
            return request.OnCompleted(QUrl::fromEncoded(location), 0) == fl::TWebNavigation::Ok;
        });
        // Both cache files lie in the test's temporary folder, so each test starts without a
        // cache. The OIDC subfolder does not exist yet: a test that writes a cache file itself has
        // to create it first.
        C = std::make_unique<TFLGraphConnector>();
        C->ConfigFile = Dir.filePath(QStringLiteral("OIDC/organizations_config.json"));
        C->PublicKeysFile = Dir.filePath(QStringLiteral("OIDC/organizations_keys.json"));
    }
    void TearDown() override
    {
        // The connector goes first, while the endpoints and the callback it was set up with are
        // still in place.
        C.reset();
        GraphEndpoints() = TGraphEndpoints();
        // The callback captures this fixture, so it must not stay registered once the fixture is
        // gone.
        fl::SetWebSignInRunner({});
    }
    // Matches the end of the path, because the fake serves under prefixes such as
    // /login/organizations/v2.0. The count covers the whole test so far, so later checks compare
    // it with an earlier count.
    int RequestsTo(const QString& suffix) const
    {
        int n = 0;
        for (const auto& r : Fake.Requests)
            n += r.Path().endsWith(suffix) ? 1 : 0;
        return n;
    }
    // Builds the address where a sign-in ends, with the answer in the fragment. The text is
    // appended as it stands, so callers percent-encode values themselves, as in "Try%20again".
    QUrl Redirect(const QString& fragment) const
    {
        return QUrl(Fake.Authority() + QStringLiteral("/common/oauth2/nativeclient#") + fragment);
    }
    // Even numbers give enabled accounts and odd ones disabled: User(1) is off, User(2) is on. The
    // listing test relies on this to see both values arrive.
    static QJsonObject User(int i)
    {
        return QJsonObject{{"id", QStringLiteral("u%1").arg(i)}, {"displayName", QStringLiteral("User %1").arg(i)},
                           {"accountEnabled", i % 2 == 0}, {"userPrincipalName", QStringLiteral("u%1@corp.test").arg(i)}};
    }

    // Members are destroyed in reverse order, so the fake and the folder outlive the connector
    // declared after them.
    FakeEntra Fake;
    QTemporaryDir Dir;
    std::unique_ptr<TFLGraphConnector> C;
    int Windows = 0;
    QList<QUrl> StartUrls;
};

// Follows one complete sign-in: the parameters of the authorize URL, the exchange of the code, the
// claims copied to Me, the cache permissions, and a second sign-in that uses the refresh token.
TEST_F(Graph, SignInAtTheAuthorizePageValidatesTheTokenAndTheNextSignInIsSilent)
{
    // The configuration supplies the authorize and token addresses, so it is loaded before the
    // sign-in.
    ASSERT_TRUE(C->LoadConfig(QStringLiteral("organizations"))) << C->LastError.toStdString();
    ASSERT_TRUE(C->LoginAsUser()) << C->LastError.toStdString();
    ASSERT_EQ(Windows, 1);
    const QUrlQuery q(StartUrls[0].query());
    EXPECT_EQ(q.queryItemValue(QStringLiteral("client_id")), Fake.ClientId);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("response_type"), QUrl::FullyDecoded), QLatin1String("code id_token"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), C->RedirectUri());
    // A space in a query may be written as "+", which QUrlQuery does not decode, so it is replaced
    // before the scopes are compared.
    EXPECT_EQ(q.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded).replace(QLatin1Char('+'), QLatin1Char(' ')),
              QLatin1String("offline_access openid profile User.Read"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("code_challenge_method")), QLatin1String("S256"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("prompt")), QLatin1String("select_account"));
    // 32 random bytes each, not a tick count.
    EXPECT_EQ(q.queryItemValue(QStringLiteral("state")).size(), 43);
    // Unpadded base64url carries 6 bits a character: 32 bytes are 256 bits, and 256 / 6 = 42.67
    // rounds up to 43.
    EXPECT_EQ(q.queryItemValue(QStringLiteral("nonce")).size(), 43);
    EXPECT_NE(q.queryItemValue(QStringLiteral("state")), q.queryItemValue(QStringLiteral("nonce")));
    EXPECT_EQ(RequestsTo(QStringLiteral("/oauth2/v2.0/token")), 1); // the code, with its verifier
    EXPECT_FALSE(C->refresh_token.isEmpty());
    EXPECT_EQ(C->access_token, Fake.IssuedAccessToken);

    ASSERT_TRUE(C->ValidateIdToken()) << C->LastError.toStdString();
    EXPECT_EQ(C->Me.id, Fake.UserOid);
    EXPECT_EQ(C->Me.userPrincipalName, Fake.UserName);
    EXPECT_EQ(C->Me.displayName, Fake.DisplayName);
    EXPECT_EQ(C->tenant_id, QLatin1String(FakeEntra::kTenant));
    // The cache files are private.
    EXPECT_EQ(QFile(C->ConfigFile).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    // The folder is checked for access by others only, while the file above must be closed to the
    // group as well.
    EXPECT_EQ(QFileInfo(QFileInfo(C->ConfigFile).absolutePath()).permissions() & (QFile::ExeOther | QFile::ReadOther),
              QFileDevice::Permissions());

    // With the refresh token the next sign-in needs no window.
    ASSERT_TRUE(C->LoginAsUser());
    // The count is still 1 from the first sign-in, which shows that the second one never called
    // the window callback.
    EXPECT_EQ(Windows, 1);
    EXPECT_TRUE(C->ValidateIdToken()) << C->LastError.toStdString();
    // Each attempt gets new values.
    const QString state = C->State();
    C->NewAuthorizeUrl();
    EXPECT_NE(C->State(), state);
}

// Covers the way back from a refused refresh token: RefreshToken fails with the provider's error,
// while LoginAsUser goes on to the window and succeeds.
TEST_F(Graph, ExpiredRefreshTokenFailsAndTheSignInOpensTheWindow)
{
    // The value false makes the fake refuse this token as expired. The "&" in it would split the
    // form body in two fields if it were sent unencoded.
    Fake.RefreshTokens.insert(QStringLiteral("old&token"), false);
    C->refresh_token = QStringLiteral("old&token");
    EXPECT_FALSE(C->RefreshToken());
    EXPECT_TRUE(C->LastError.contains(QLatin1String("AADSTS700082"))) << C->LastError.toStdString();
    // The token went out form-encoded, whole.
    EXPECT_TRUE(Fake.Requests.last().Body.contains("refresh_token=old%26token&")) << Fake.Requests.last().Body.toStdString();
    EXPECT_TRUE(C->LoginAsUser());
    EXPECT_EQ(Windows, 1);
    // A user who closes the window ends the sign-in without a message.
    Fake.AuthorizeFragment = [](const QUrlQuery&) { return QStringLiteral("error=access_denied"); };
    // The sign-in above left a working refresh token. Unless it is cleared, the next call would
    // renew silently and never reach the access_denied answer.
    C->refresh_token.clear();
    // The callback returns false for the cancelled window, and LoginAsUser turns that into EAbort
    // rather than a false result with an error text.
    EXPECT_THROW(C->LoginAsUser(), EAbort);
}

// Feeds single redirects straight to BrowserNavigateComplete, without the window callback, and
// checks for each what happens to the window, the id token and LastError.
TEST_F(Graph, RedirectCasesAndTheMendedState)
{
    // The "&" in the secret is a separator in form bodies, so the secret has to be encoded
    // wherever it is sent in one.
    C->client_secret = QStringLiteral("s3cr&t");
    // The nonce "n" is not the one the connector generates, yet the "id token" row expects Ok:
    // this step compares the state, and the nonce is left to ValidateIdToken.
    const QString idToken = Fake.IdToken(QStringLiteral("n"));
    // Open means the window stays for another try, Ok that the sign-in is complete, Cancel that it
    // ends without success.
    enum Expect { Open, Ok, Cancel };
    const struct {
        const char* Name;
        // A function rather than a fixed URL, because the state is known only after
        // NewAuthorizeUrl has run for the row.
        std::function<QUrl(const QString& state)> Url;
        Expect Result;
        bool TakesIdToken;
        // Looked for as a part of LastError, not compared with the whole text.
        const char* Error;
    } cases[] = {
        {"another address", [&](const QString& s) { return QUrl(Fake.Origin() + "/elsewhere#id_token=" + idToken + "&state=" + s); }, Open, false, ""},
        {"another host", [&](const QString& s) { return QUrl("https://127.0.0.2/login/common/oauth2/nativeclient#id_token=" + idToken + "&state=" + s); }, Open, false, ""},
        {"cancel sub-code", [&](const QString& s) { return Redirect("error=access_denied&error_subcode=Cancel&state=" + s); }, Cancel, false, ""},
        {"wrong state with an id token", [&](const QString&) { return Redirect("id_token=" + idToken + "&state=forged"); }, Cancel, false, ""},
        {"no state with an id token", [&](const QString&) { return Redirect("id_token=" + idToken); }, Cancel, false, ""},
        {"state in other case", [&](const QString& s) { return Redirect("id_token=" + idToken + "&state=" + s.toUpper()); }, Cancel, false, ""},
        {"id token", [&](const QString& s) { return Redirect("id_token=" + idToken + "&state=" + s); }, Ok, true, ""},
        {"error leaves the window open", [&](const QString& s) { return Redirect("error=server_error&error_description=Try%20again&state=" + s); }, Open, false, "Try again"},
        {"error text form-decoded", [&](const QString& s) { return Redirect("error=server_error&error_description=Try+again%21+%2B1&state=" + s); }, Open, false, "Try again! +1"},
        {"unknown code is caught", [&](const QString& s) { return Redirect("code=bogus&state=" + s); }, Open, false, "AADSTS70000"},
        {"admin consent", [&](const QString& s) { return Redirect(QStringLiteral("tenant=%1&admin_consent=True&state=").arg(FakeEntra::kTenant) + s); }, Ok, false, ""},
        {"admin consent for a bad tenant", [&](const QString& s) { return Redirect("tenant=..%2Fx&admin_consent=True&state=" + s); }, Open, false, "Invalid tenant."},
    };
    for (const auto& c : cases) {
        // Every row gets a new state and cleared results, so neither a token nor an error from the
        // row before can satisfy its checks.
        C->NewAuthorizeUrl();
        C->id_token.clear();
        C->LastError.clear();
        const fl::TWebNavigation r = C->BrowserNavigateComplete(c.Url(C->State()));
        // Whatever is neither Ok nor Cancel counts as a window left open.
        const Expect got = r == fl::TWebNavigation::Ok ? Ok : r == fl::TWebNavigation::Cancel ? Cancel : Open;
        EXPECT_EQ(got, c.Result) << c.Name;
        EXPECT_EQ(C->id_token == idToken, c.TakesIdToken) << c.Name;
        EXPECT_TRUE(C->LastError.contains(QLatin1String(c.Error))) << c.Name << ": " << C->LastError.toStdString();
    }
    // The token comes from the accepted admin consent. The row with the bad tenant runs after it
    // and must leave the token in place.
    EXPECT_EQ(C->access_token, QLatin1String("app-token"));

    // A failed navigation names the address without its query and fragment.
    C->BrowserNavigateError(QUrl(Fake.Origin() + "/x?code=secret#id_token=secret2"), -3);
    // The error code is printed as unsigned 32-bit hex: -3 becomes 2^32 - 3 = FFFFFFFD. The
    // address follows on its own line, cut before "?code=", so no code or token ends up in the
    // message.
    EXPECT_EQ(C->LastError, QLatin1String("FFFFFFFD\r\n") + Fake.Origin() + "/x");
}

// Changes one claim at a time in an otherwise good token, then goes on to the nonce, the
// signature, a key without certificate and an empty token. Each refusal has its own message.
TEST_F(Graph, IdTokenChecks)
{
    ASSERT_TRUE(C->LoadConfig(QStringLiteral("organizations")));
    // Read once for all rows. An expiry at now - 1 is past whenever its row runs, so passing means
    // no tolerance for late tokens; now + 120 leaves ample time for the loop to reach its row
    // while the token is still not valid.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const char* const audience = "Invalid ID Token. It was issued for another application (audience).";
    const char* const issuer = "Invalid ID Token. It was not issued by this identity provider (issuer).";
    const struct {
        const char* Name;
        // Edits the claims before the fake signs them, so the signature stays good and only the
        // changed claim can cause the refusal.
        std::function<void(QJsonObject&)> Change;
        const char* Error; // null: valid
    } cases[] = {
        {"as issued", {}, nullptr},
        {"audience in other case", [&](QJsonObject& c) { c["aud"] = Fake.ClientId.toUpper(); }, audience},
        {"audience array holding the client", [&](QJsonObject& c) { c["aud"] = QJsonArray{"x", Fake.ClientId}; }, nullptr},
        {"another audience", [](QJsonObject& c) { c["aud"] = "other-app"; }, audience},
        {"expired 1 s ago", [&](QJsonObject& c) { c["exp"] = now - 1; },
         "Invalid ID Token. It has expired or names no expiry time (is the computer's clock right?)."},
        {"not yet valid", [&](QJsonObject& c) { c["nbf"] = now + 120; },
         "Invalid ID Token. It is not valid yet (is the computer's clock right?)."},
        {"issuer of another tenant", [&](QJsonObject& c) { c["iss"] = Fake.Authority() + "/11111111-2222-3333-4444-555555555555/v2.0"; }, issuer},
        {"issuer of another authority", [](QJsonObject& c) { c["iss"] = "https://login.example/" + c["tid"].toString() + "/v2.0"; }, issuer},
    };
    for (const auto& c : cases) {
        // Me is emptied for each row; otherwise the id from an accepted token would still be there
        // when a refused one is checked.
        C->Me = TAzureUser();
        // A token without a nonce passes here because no authorize URL has been made on this
        // connector yet. After NewAuthorizeUrl below, the nonce has to match.
        C->id_token = Fake.IdToken(QString(), c.Change);
        C->LastError.clear();
        EXPECT_EQ(C->ValidateIdToken(), c.Error == nullptr) << c.Name;
        EXPECT_EQ(C->LastError, c.Error ? QString::fromUtf8(c.Error) : QString()) << c.Name;
        // Nothing of a refused token reaches the user record.
        EXPECT_EQ(C->Me.id, !c.Error ? Fake.UserOid : QString()) << c.Name;
    }
    // An id token from the sign-in window must carry the nonce sent with it.
    C->NewAuthorizeUrl();
    // The state is right, so the redirect is accepted; the foreign nonce shows up only when the
    // token is validated.
    EXPECT_EQ(C->BrowserNavigateComplete(Redirect("id_token=" + Fake.IdToken("other-nonce") + "&state=" + C->State())),
              fl::TWebNavigation::Ok);
    EXPECT_FALSE(C->ValidateIdToken());
    EXPECT_EQ(C->LastError, QStringLiteral("Invalid ID Token. It does not belong to this sign-in (nonce)."));
    C->NewAuthorizeUrl();
    C->BrowserNavigateComplete(Redirect("id_token=" + Fake.IdToken(C->Nonce()) + "&state=" + C->State()));
    EXPECT_TRUE(C->ValidateIdToken()) << C->LastError.toStdString();
    // A changed byte of the signature.
    QByteArray t = C->id_token.toLatin1();
    // Swapping A and B stays within the base64url alphabet, so the token still decodes and the
    // signature check itself has to fail. The very last character is avoided since some of its
    // bits may be unused.
    t[t.size() - 5] = t[t.size() - 5] == 'A' ? 'B' : 'A';
    C->id_token = QString::fromLatin1(t);
    EXPECT_FALSE(C->ValidateIdToken());
    EXPECT_EQ(C->LastError, QStringLiteral("Invalid ID Token. Its signature is not valid (signature)."));
    // A key without its certificate gives no key (the token otherwise sound, this sign-in's).
    QFile::remove(C->PublicKeysFile);
    // With the key file removed just above, the key has to come from the fake again, which now
    // leaves out the certificate.
    Fake.OmitX5c = true;
    // The token before has a damaged signature, so a new one is issued with the current nonce,
    // leaving the missing key as the only reason to refuse it.
    C->id_token = Fake.IdToken(C->Nonce());
    EXPECT_FALSE(C->ValidateIdToken());
    EXPECT_TRUE(C->LoadPublicKey(Fake.Kid()).isEmpty());
    EXPECT_FALSE(C->ValidateIdToken());
    EXPECT_EQ(C->LastError, QStringLiteral("Invalid ID Token. The identity provider publishes no key for its signature (key id)."));
    // An empty token is refused silently: the result is false and an earlier error text survives.
    C->id_token.clear();
    C->LastError = QStringLiteral("kept");
    EXPECT_FALSE(C->ValidateIdToken());
    EXPECT_EQ(C->LastError, QLatin1String("kept"));
}

// The cache is valid for the calendar day, not for 24 hours: a file from 23:59 yesterday is stale
// even just after midnight, while one from 00:01 today still serves late in the evening.
TEST_F(Graph, DayCache)
{
    const QString discovery = QStringLiteral("/.well-known/openid-configuration");
    const QString keys = QStringLiteral("/discovery/v2.0/keys");
    // Written yesterday 23:59: fetched again.
    QDir().mkpath(QFileInfo(C->ConfigFile).absolutePath());
    // These addresses differ from the fake's, so the endpoint a connector ends up with tells
    // whether it read the file or made a request.
    const QByteArray cached = R"({"authorization_endpoint":"https://cached.test/a","token_endpoint":"https://cached.test/t"})";
    auto writeAt = [](const QString& file, const QByteArray& data, const QDateTime& when) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        // Data still buffered would be written on closing and set the modification time to now, so
        // it is flushed before the time is changed.
        f.flush();
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    writeAt(C->ConfigFile, cached, QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59)));
    ASSERT_TRUE(C->LoadConfig(QStringLiteral("organizations")));
    EXPECT_EQ(RequestsTo(discovery), 1);
    EXPECT_EQ(C->authorization_endpoint, Fake.Authority() + "/common/oauth2/v2.0/authorize");
    // Written today 00:01: used without a request.
    writeAt(C->ConfigFile, cached, QDateTime(QDate::currentDate(), QTime(0, 1)));
    // C has already loaded its configuration and would not look at the file again, so a new
    // connector is needed.
    TFLGraphConnector today;
    today.ConfigFile = C->ConfigFile;
    ASSERT_TRUE(today.LoadConfig(QStringLiteral("organizations")));
    // Still the one request made for yesterday's file.
    EXPECT_EQ(RequestsTo(discovery), 1);
    EXPECT_EQ(today.authorization_endpoint, QLatin1String("https://cached.test/a"));
    // Loaded once per connector.
    EXPECT_TRUE(today.LoadConfig(QStringLiteral("common")));

    // A 404 with an HTML body: false, LastError unchanged.
    QFile::remove(C->ConfigFile);
    // Overrides are keyed by the full path on the server, including the /login prefix and the
    // tenant.
    Fake.Overrides.insert(QStringLiteral("/login/organizations/v2.0/.well-known/openid-configuration"),
                          FakeEntra::Reply{404, "<html><body>Not Found</body></html>", "text/html", {}});
    TFLGraphConnector missing;
    missing.ConfigFile = C->ConfigFile;
    missing.LastError = QStringLiteral("before");
    EXPECT_FALSE(missing.LoadConfig(QStringLiteral("organizations")));
    EXPECT_EQ(missing.LastError, QLatin1String("before"));

    // A rotated key id downloads the key set once.
    C->id_token = Fake.IdToken(QString());
    ASSERT_TRUE(C->ValidateIdToken()) << C->LastError.toStdString();
    // Taken after the first validation, which may itself download the keys, so that only later
    // downloads are counted.
    const int before = RequestsTo(keys);
    EXPECT_TRUE(C->ValidateIdToken());
    EXPECT_EQ(RequestsTo(keys), before);
    // The new token names a key id the cached set lacks. That causes one download; the second
    // validation finds the key, giving before + 1 rather than before + 2.
    Fake.RotateKey();
    C->id_token = Fake.IdToken(QString());
    EXPECT_TRUE(C->ValidateIdToken()) << C->LastError.toStdString();
    EXPECT_TRUE(C->ValidateIdToken());
    EXPECT_EQ(RequestsTo(keys), before + 1);
}

// The tenant becomes a part of the discovery URL's path, so anything that could change that path
// has to be refused before a request is made.
TEST_F(Graph, OnlyTenantsThatMayStandInAUrlAreLoaded)
{
    // Accepted are the shared tenant words, domain names with a dot, and a bare GUID, here in
    // upper case.
    for (const char* good : {"common", "organizations", "consumers", "contoso.onmicrosoft.com", "corp.example",
                             "6F1E2D3C-4B5A-4978-8A1B-2C3D4E5F6A7B"})
        EXPECT_TRUE(IsValidTenant(QLatin1String(good))) << good;
    // Refused are an empty name, path steps, separators, spaces and percent escapes, but also a
    // GUID in braces and a single label without a dot.
    for (const char* bad : {"", "..", "a/b", "common?x=1", "corp.example/", "{6f1e2d3c-4b5a-4978-8a1b-2c3d4e5f6a7b}",
                            "host", "a b.test", "x.test#", "%2e%2e"})
        EXPECT_FALSE(IsValidTenant(QLatin1String(bad))) << bad;
    const int before = int(Fake.Requests.size());
    EXPECT_FALSE(C->LoadConfig(QStringLiteral("../../common")));
    EXPECT_EQ(C->LastError, QLatin1String("Invalid tenant."));
    // The unchanged log shows that the refusal came before any request went out.
    EXPECT_EQ(Fake.Requests.size(), before);
}

// Runs the queries against collections held by the fake and checks paging, order, request headers,
// id encoding and where each result is stored.
TEST_F(Graph, DirectoryQueriesPageInOrder)
{
    // The token the fake accepts is set directly, so these queries need no sign-in.
    C->access_token = Fake.IssuedAccessToken;
    QJsonArray users;
    for (int i = 1; i <= 5; ++i)
        users.append(User(i));
    // Collection keys start at /v1.0, without the /graph prefix that the request targets and the
    // override keys carry.
    Fake.Collections.insert(QStringLiteral("/v1.0/users"), users);
    Fake.Collections.insert(QStringLiteral("/v1.0/groups"),
                            QJsonArray{QJsonObject{{"id", "g1"}, {"displayName", "Staff"}, {"securityEnabled", true}},
                                       QJsonObject{{"id", "g 2&#?%"}, {"displayName", "Odd"}}});
    Fake.Collections.insert(QStringLiteral("/v1.0/users/u1/memberOf"),
                            QJsonArray{QJsonObject{{"id", "g1"}}, QJsonObject{{"id", "g2"}}, QJsonObject{{"id", "g3"}}});
    Fake.Collections.insert(QStringLiteral("/v1.0/groups/g1/members/microsoft.graph.user"), QJsonArray{User(7), User(8), User(9)});
    Fake.Collections.insert(QStringLiteral("/v1.0/groups/g1/members/microsoft.graph.group"), QJsonArray{QJsonObject{{"id", "sub"}}});
    Fake.Collections.insert(QStringLiteral("/v1.0/directory/deletedItems/microsoft.graph.user"), QJsonArray{User(4)});
    Fake.Collections.insert(QStringLiteral("/v1.0/directory/deletedItems/microsoft.graph.group"), QJsonArray{});
    Fake.Organization = QJsonArray{QJsonObject{{"id", "org-1"}, {"displayName", "Corp"}}};
    int pages = 0;
    // Called once per page received, so the counter shows how many pages a listing took.
    C->OnProgress = [&pages](TFLGraphConnector*) { ++pages; };

    // The caller owns the returned list; a null pointer means failure, with the reason in
    // LastError.
    std::unique_ptr<TAzureUsers> list(C->GetUsers(QStringLiteral("$filter=startswith(displayName,'U')")));
    ASSERT_TRUE(list) << C->LastError.toStdString();
    // The fake hands out two entries a page, so five users arrive as 2 + 2 + 1.
    EXPECT_EQ(pages, 3);
    ASSERT_EQ(list->Count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list->GetItem(i)->id, QStringLiteral("u%1").arg(i + 1));
    EXPECT_FALSE(list->GetItem(0)->accountEnabled);
    EXPECT_TRUE(list->GetItem(1)->accountEnabled);
    // The search ignores case: "U3" finds the entry with the id "u3".
    EXPECT_EQ(list->FindByAzureId(QStringLiteral("U3")), list->GetItem(2));
    // The fragment follows the selection with one "&", as composed.
    const auto& first = Fake.Requests[Fake.Requests.size() - 3];
    // The listing took three requests, so the third from the end is its first page. The entry is
    // read before further calls add to the log.
    EXPECT_TRUE(first.Target.endsWith("userType,onPremisesSamAccountName,onPremisesSecurityIdentifier&$filter=startswith(displayName,'U')"))
        << first.Target.toStdString();
    EXPECT_EQ(first.Header("ConsistencyLevel"), "eventual");
    EXPECT_EQ(first.Header("Authorization"), "Bearer " + Fake.IssuedAccessToken.toLatin1());

    // Ids that a URL cannot carry are encoded.
    std::unique_ptr<TAzureGroup> odd(C->GetGroup(QStringLiteral("g 2&#?%")));
    // In the target the space becomes %20, "&" %26, "#" %23, "?" %3F and "%" %25. Left raw, the
    // "#" would cut off the rest of the address.
    ASSERT_TRUE(odd) << C->LastError.toStdString();
    EXPECT_EQ(odd->displayName, QLatin1String("Odd"));
    EXPECT_TRUE(Fake.Requests.last().Target.startsWith("/graph/v1.0/groups/g%202%26%23%3F%25?$select=")) << Fake.Requests.last().Target.toStdString();

    TAzureUser u1;
    u1.id = QStringLiteral("u1");
    // The old entry must disappear: GetMemberOf replaces the list instead of adding to it.
    u1.MemberOf = {QStringLiteral("stale")};
    pages = 0;
    EXPECT_TRUE(C->GetMemberOf(u1));
    EXPECT_EQ(u1.MemberOf, QStringList({QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3")}));
    // Three memberships fill two pages, 2 + 1; the counter was reset before the call.
    EXPECT_EQ(pages, 2);
    std::unique_ptr<TAzureGroups> groups(C->GetGroups());
    ASSERT_TRUE(groups);
    // The group belongs to the list, so this reference is valid only while groups is alive.
    // Members and subgroups are stored in the group itself.
    TAzureGroup& g1 = *groups->GetItem(0);
    EXPECT_TRUE(g1.securityEnabled);
    EXPECT_TRUE(C->GetMemberUsers(g1));
    ASSERT_EQ(g1.Members().Count(), 3);
    EXPECT_EQ(g1.Members().GetItem(2)->id, QLatin1String("u9"));
    EXPECT_TRUE(C->GetSubGroups(g1));
    EXPECT_EQ(g1.SubGroups().GetItem(0)->id, QLatin1String("sub"));
    // Deleted objects go into the connector's own lists, and the return value reports success
    // only. An empty collection, as for the groups below, is a success with no entries.
    EXPECT_TRUE(C->GetDeletedUsers());
    EXPECT_EQ(C->DeletedUsers.Count(), 1);
    EXPECT_TRUE(C->GetDeletedGroups());
    EXPECT_EQ(C->DeletedGroups.Count(), 0);
    EXPECT_TRUE(C->GetOrganization());
    EXPECT_EQ(C->Organization.displayName, QLatin1String("Corp"));
    // The organization request leaves out the ConsistencyLevel header that the user listing sends.
    EXPECT_FALSE(Fake.Requests.last().Header("ConsistencyLevel").size());
    std::unique_ptr<TAzureUser> one(C->GetUser(QStringLiteral("u2")));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->userPrincipalName, QLatin1String("u2@corp.test"));

    // The signed-in user from Graph, with the names the listings leave out.
    Fake.MeJson = QJsonObject{{"id", "me-1"}, {"givenName", "Ann"}, {"surname", "Example"}, {"accountEnabled", false}};
    // Reads the signed-in user with the access token and fills Me from the reply, so a token that
    // is refused makes the call fail.
    ASSERT_TRUE(C->ValidateAccessToken()) << C->LastError.toStdString();
    EXPECT_EQ(C->Me.givenName, QLatin1String("Ann"));
    EXPECT_EQ(C->Me.surname, QLatin1String("Example"));
    EXPECT_FALSE(C->Me.accountEnabled);
    C->access_token = QStringLiteral("wrong");
    EXPECT_FALSE(C->ValidateAccessToken());
    EXPECT_TRUE(C->LastError.contains(QLatin1String("InvalidAuthenticationToken"))) << C->LastError.toStdString();
    // An organization reply without entries.
    C->access_token = Fake.IssuedAccessToken;
    Fake.Organization = QJsonArray();
    // The request itself succeeds here, but without an entry there is no organization to store, so
    // the result is false.
    EXPECT_FALSE(C->GetOrganization());
}

// Crosses eight operations with four kinds of bad answer, leaving out one pair that is no failure,
// which makes 31 combinations.
TEST_F(Graph, FailureStylesCaughtOrRaised)
{
    C->access_token = Fake.IssuedAccessToken;
    Fake.Collections.insert(QStringLiteral("/v1.0/users"), QJsonArray{User(1), User(2), User(3)});
    // Caught calls return false or null and put the message in LastError; Raised ones throw an
    // Exception with the same message. Callers of the membership queries therefore have to expect
    // an exception.
    enum Style { Caught, Raised };
    TAzureGroup group;
    group.id = QStringLiteral("g1");
    TAzureUser user;
    user.id = QStringLiteral("u1");
    const struct {
        const char* Name;
        QString Path;
        Style How;
        // Reduces each operation to success or failure. The calls that return an object wrap it in
        // a unique_ptr, so an unexpected success does not leak.
        std::function<bool()> Call;
    } ops[] = {
        {"GetUsers", "/graph/v1.0/users", Caught, [&] { return std::unique_ptr<TAzureUsers>(C->GetUsers()) != nullptr; }},
        {"GetGroups", "/graph/v1.0/groups", Caught, [&] { return std::unique_ptr<TAzureGroups>(C->GetGroups()) != nullptr; }},
        {"GetUser", "/graph/v1.0/users/u1", Caught, [&] { return std::unique_ptr<TAzureUser>(C->GetUser("u1")) != nullptr; }},
        {"GetDeletedUsers", "/graph/v1.0/directory/deletedItems/microsoft.graph.user", Caught, [&] { return C->GetDeletedUsers(); }},
        {"GetOrganization", "/graph/v1.0/organization", Caught, [&] { return C->GetOrganization(); }},
        {"GetMemberOf", "/graph/v1.0/users/u1/memberOf", Raised, [&] { return C->GetMemberOf(user); }},
        {"GetMemberUsers", "/graph/v1.0/groups/g1/members/microsoft.graph.user", Raised, [&] { return C->GetMemberUsers(group); }},
        {"GetSubGroups", "/graph/v1.0/groups/g1/members/microsoft.graph.group", Raised, [&] { return C->GetSubGroups(group); }},
    };
    const struct {
        const char* Name;
        FakeEntra::Reply Reply;
        // The reply body serves as the message where there is one, otherwise the status text, as
        // "Unauthorized" for 401. JSON that cannot be parsed gets a fixed text instead.
        QString Message;
    } failures[] = {
        {"status without a body", {401, "", "", {}}, QStringLiteral("Unauthorized")},
        {"status with a JSON body", {403, R"({"error":{"code":"Authorization_RequestDenied"}})", "application/json", {}},
         QStringLiteral(R"({"error":{"code":"Authorization_RequestDenied"}})")},
        {"no value array", {200, R"({"values":[]})", "application/json", {}}, QStringLiteral(R"({"values":[]})")},
        {"damaged JSON", {200, R"({"value":[)", "application/json", {}}, QStringLiteral("The reply is not a JSON object.")},
    };
    for (const auto& op : ops)
        for (const auto& f : failures) {
            if (QLatin1String(op.Name) == QLatin1String("GetUser") && QLatin1String(f.Name) == QLatin1String("no value array"))
                continue; // a single record needs no array
            // Only the path under test is overridden; what the previous operation left behind is
            // removed first.
            Fake.Overrides.clear();
            Fake.Overrides.insert(op.Path, f.Reply);
            C->LastError.clear();
            if (op.How == Caught) {
                EXPECT_FALSE(op.Call()) << op.Name << " / " << f.Name;
                EXPECT_EQ(C->LastError, f.Message) << op.Name << " / " << f.Name;
            } else {
                try {
                    op.Call();
                    // Reached only when the call returns normally, whatever its result, since
                    // these operations have to report a bad answer by throwing.
                    ADD_FAILURE() << op.Name << " / " << f.Name << " did not raise";
                } catch (const Exception& e) {
                    EXPECT_EQ(e.Message(), f.Message) << op.Name << " / " << f.Name;
                }
            }
        }
    // A next link away from Graph is not followed with the token.
    Fake.Overrides.clear();
    // The first page is good, but its next link leads to another port outside the Graph root. The
    // whole listing then fails, and the entry already read is not returned.
    Fake.Overrides.insert(QStringLiteral("/graph/v1.0/users"),
                          {200, R"({"value":[{"id":"a"}],"@odata.nextLink":"https://127.0.0.1:1/steal"})", "application/json", {}});
    EXPECT_EQ(C->GetUsers(), nullptr);
    EXPECT_EQ(C->LastError, QLatin1String("The next page is not on Graph."));
    // A failed listing empties the connector's list first.
    C->DeletedUsers.Add()->id = QStringLiteral("old");
    // The list was given an old entry just above, so a count of 0 after the failed call proves
    // that it was emptied.
    Fake.Overrides.insert(QStringLiteral("/graph/v1.0/directory/deletedItems/microsoft.graph.user"), {500, "", "", {}});
    EXPECT_FALSE(C->GetDeletedUsers());
    EXPECT_EQ(C->DeletedUsers.Count(), 0);
}

// A discovery answer that cannot be used must leave the connector's endpoint as it was and give an
// error. A new connector without a cache file is used each time, so the request really goes out.
TEST_F(Graph, BadDiscoveryAnswersFailClearlyAndChangeNothing)
{
    const QString path = QStringLiteral("/login/organizations/v2.0/.well-known/openid-configuration");
    const struct {
        const char* Name;
        FakeEntra::Reply Reply;
        // A part of the message, compared without regard to case.
        const char* Error;
    } cases[] = {
        {"damaged JSON", {200, R"({"authorization_endpoint":)", "application/json", {}}, ""},
        {"50 MiB", {200, QByteArray(50 * 1024 * 1024, ' '), "application/json", {}}, "large"},
        {"plain http endpoint", {200, R"({"authorization_endpoint":"http://127.0.0.1/a"})", "application/json", {}}, "not https"},
    };
    for (const auto& c : cases) {
        Fake.Overrides.insert(path, c.Reply);
        QFile::remove(C->ConfigFile);
        TFLGraphConnector g;
        g.ConfigFile = C->ConfigFile;
        // Remembers the value before the call, so the check holds whatever a new connector starts
        // with.
        const QString endpoint = g.authorization_endpoint;
        EXPECT_FALSE(g.LoadConfig(QStringLiteral("organizations"))) << c.Name;
        EXPECT_EQ(g.authorization_endpoint, endpoint) << c.Name;
        EXPECT_TRUE(g.LastError.contains(QLatin1String(c.Error), Qt::CaseInsensitive)) << c.Name << ": " << g.LastError.toStdString();
    }
    // A provider that stalls: the call ends with an error after its time-out, the cache stays.
    GraphEndpoints().CallTimeoutMs = 1500;
    FakeEntra::Reply stall;
    // The request is accepted but never answered, so only the shortened time-out ends the call.
    // TearDown restores the normal limit with the other endpoint settings.
    stall.NoReply = true;
    Fake.Overrides.insert(path, stall);
    TFLGraphConnector g;
    g.ConfigFile = C->ConfigFile;
    QFile::remove(C->ConfigFile);
    EXPECT_FALSE(g.LoadConfig(QStringLiteral("organizations")));
    EXPECT_FALSE(g.LastError.isEmpty());
    // The file was removed before the call, so finding none shows that a failed load writes no
    // cache for later connectors to pick up.
    EXPECT_FALSE(QFile::exists(C->ConfigFile));
}

} // namespace
