/*
 * Signs a user or an application in to Microsoft's identity platform with OAuth 2.0 and OpenID
 * Connect, then reads users, groups and the organization from Microsoft Graph. A sign-in makes
 * fresh state, nonce and verifier values, runs in a browser window whose navigations come back to
 * the connector, and leaves its tokens in the connector's members. Graph calls send the stored
 * access token, so a sign-in or refresh has to come first. The discovery document and the signing
 * keys are kept in files for the calendar day. Failures travel as exceptions; many calls turn them
 * into LastError and a failed result, others let them reach the caller.
 */
#include "identity/flGraph.h"
#include "platform/flLanguageData.h"

#include "identity/flJose.h"
#include "identity/flSignInAnswer.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flUserAgent.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <stdexcept>

namespace {

// Send gets these as the limit for a reply body; the small one also limits the cache files that
// are read back.
constexpr qint64 kSmallReply = 1024 * 1024;       // discovery, key set, token answers
constexpr qint64 kDirectoryPage = 16 * 1024 * 1024; // one page of a directory listing

// A reply without reason text shows its number, so a bare 503 reads "HTTP 503".
QString StatusText(const fl::HttpResponse& r)
{
    return r.StatusText.isEmpty() ? QStringLiteral("HTTP %1").arg(r.Status) : r.StatusText;
}

// Redirect codes count as success: 302 passes, 400 does not.
bool StatusOk(const fl::HttpResponse& r) { return r.Status >= 200 && r.Status <= 399; }

QString JsonText(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Broken JSON, an array and an empty body all end in the same exception, because isObject is false
// for each of them.
QJsonObject ParseObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (!doc.isObject())
        throw Exception(LangText("TIdentityTexts", "txtReplyNotJson"));
    return doc.object();
}

// Compares calendar days in local time, not an age: a file written at 23:59 is stale two minutes
// later, one written at 00:01 serves until midnight.
bool WrittenToday(const QString& file)
{
    const QFileInfo info(file);
    return info.exists() && info.lastModified().date() == QDate::currentDate();
}

void WriteCache(const QString& file, const QByteArray& data)
{
    const QString folder = QFileInfo(file).absolutePath();
    // The folder has to exist before the file can be written into it.
    fl::EnsurePrivateDirectory(folder);
    fl::AtomicWriteFile(file, data, true);
}

// Strict mode rejects a malformed address instead of repairing it, and the host test refuses an
// address that has a scheme but no server. QUrl lowers the scheme, so "HTTPS" passes too.
bool IsHttps(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

// The address without query and fragment, for messages.
QString Bare(const QUrl& url) { return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString(); }

// A missing name and a value of another type both give an empty text. Where the difference
// matters, callers ask contains() instead.
QString Str(const QJsonObject& o, const char* name) { return o.value(QLatin1String(name)).toString(); }

// The fields users and groups have in common. Graph sends null for an unset property, and null is
// not a string, so the field then keeps what it held.
void ReadObject(TAzureObject& o, const QJsonObject& json)
{
    auto take = [&json](const char* name, QString& field) {
        const QJsonValue v = json.value(QLatin1String(name));
        if (v.isString())
            field = v.toString();
    };
    take("id", o.id);
    take("onPremisesSamAccountName", o.onPremisesSamAccountName);
    take("onPremisesSecurityIdentifier", o.onPremisesSecurityIdentifier);
}

// Only a JSON string overwrites the field. LoadConfig relies on this to keep its default
// endpoints, and ValidateIdToken to keep values the token does not carry.
void Take(const QJsonObject& json, const char* name, QString& field)
{
    const QJsonValue v = json.value(QLatin1String(name));
    if (v.isString())
        field = v.toString();
}

void TakeBool(const QJsonObject& json, const char* name, bool& field)
{
    const QJsonValue v = json.value(QLatin1String(name));
    if (v.isBool())
        field = v.toBool();
}

} // namespace

// The connector's constructor builds its addresses from this one shared object, so a change has to
// be made before a connector is created to show up in them.
TGraphEndpoints& GraphEndpoints()
{
    static TGraphEndpoints endpoints;
    return endpoints;
}

// Tenants are put into URL paths without escaping, so this check is what keeps slashes, question
// marks and spaces out of those addresses.
bool IsValidTenant(const QString& tenant)
{
    if (tenant == QLatin1String("common") || tenant == QLatin1String("organizations") || tenant == QLatin1String("consumers"))
        return true;
    // 36 characters is a GUID without braces. The all-zero GUID counts as null, falls through to
    // the domain pattern and fails there for want of a dot.
    if (tenant.size() == 36 && !QUuid::fromString(tenant).isNull())
        return true;
    static const QRegularExpression kDomain(
        QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)+[A-Za-z]{2,63}$"));
    return kDomain.match(tenant).hasMatch();
}

// ---------------------------------------------------------------------------------------------
// Records

void TAzureUser::Read(const QJsonObject& json)
{
    // UserSelect does not ask for givenName and surname, so a reply to such a query leaves them as
    // they were, while /me can fill them.
    TakeBool(json, "accountEnabled", accountEnabled);
    Take(json, "department", department);
    Take(json, "displayName", displayName);
    Take(json, "givenName", givenName);
    Take(json, "mail", mail);
    Take(json, "mobilePhone", mobilePhone);
    Take(json, "surname", surname);
    Take(json, "userPrincipalName", userPrincipalName);
    Take(json, "userType", userType);
    ReadObject(*this, json);
}

// Both lists start empty; GetMemberUsers and GetSubGroups fill them with queries of their own.
TAzureGroup::TAzureGroup() : FMembers(std::make_unique<TAzureUsers>()), FSubGroups(std::make_unique<TAzureGroups>()) {}
// Defaulted here, where the list types are complete, as unique_ptr needs to delete them.
TAzureGroup::~TAzureGroup() = default;

void TAzureGroup::Read(const QJsonObject& json)
{
    Take(json, "description", description);
    Take(json, "displayName", displayName);
    Take(json, "mail", mail);
    TakeBool(json, "securityEnabled", securityEnabled);
    ReadObject(*this, json);
}

// ---------------------------------------------------------------------------------------------
// Connector

const QString TFLGraphConnector::UserSelect = QStringLiteral(
    "$select=accountEnabled,displayName,id,department,mail,mobilePhone,userPrincipalName,userType,"
    "onPremisesSamAccountName,onPremisesSecurityIdentifier");
// A property missing from this selection does not come back in the reply, so a new field in
// TAzureGroup::Read has to be added here as well.
const QString TFLGraphConnector::GroupSelect = QStringLiteral(
    "$select=description,displayName,id,groupTypes,onPremisesSamAccountName,onPremisesSecurityIdentifier,"
    "securityEnabled,securityIdentifier");

TFLGraphConnector::TFLGraphConnector() : FEndpoints(GraphEndpoints())
{
    // offline_access is what makes the server issue a refresh token, and openid an id token;
    // without the first, RefreshToken would have nothing to send.
    Scopes = {QStringLiteral("offline_access"), QStringLiteral("openid"), QStringLiteral("profile"),
              QStringLiteral("User.Read")};
    const QString temp = QDir::tempPath() + QLatin1Char('/');
    ConfigFile = temp + QStringLiteral("azure_config.json");
    PublicKeysFile = temp + QStringLiteral("azure_keys.json");
    client_id = FEndpoints.ApplicationId;
    const QString a = FEndpoints.Authority;
    // Defaults that hold until LoadConfig replaces them with the endpoints of the discovery
    // document.
    authorization_endpoint = a + QStringLiteral("/common/oauth2/v2.0/authorize");
    token_endpoint = a + QStringLiteral("/common/oauth2/v2.0/token");
    end_session_endpoint = a + QStringLiteral("/common/oauth2/v2.0/logout");
    jwks_uri = a + QStringLiteral("/common/discovery/v2.0/keys");
    // The placeholder stays in the text on purpose; ValidateIdToken puts the token's own tenant in
    // its place.
    issuer = a + QStringLiteral("/{tenantid}/v2.0");
    FHttp.UserAgent = fl::kBrowserUserAgent;
    FHttp.Http11 = true;
    FHttp.ConnectTimeoutMs = FEndpoints.ConnectTimeoutMs;
    FHttp.TimeoutMs = FEndpoints.CallTimeoutMs;
    FHttp.ExtraCaPem = FEndpoints.ExtraCaPem;
    FHttp.EnableConnectionReuse();
}

TFLGraphConnector::~TFLGraphConnector() = default;

// Runs the body and turns an exception into LastError and the given failed value. Only types
// derived from std::exception are caught. LastError is not cleared on success, so it means
// something only after a failure.
template <typename F, typename R> R TFLGraphConnector::Caught(F body, R failed)
{
    try {
        return body();
    } catch (const std::exception& e) {
        LastError = QString::fromUtf8(e.what());
        return failed;
    }
}

// The authorize request and the token request must carry the same redirect address, because the
// server compares them. BrowserNavigateComplete also recognises the end of a sign-in by it.
QString TFLGraphConnector::RedirectUri() const
{
    return FEndpoints.Authority + QStringLiteral("/common/oauth2/nativeclient");
}

fl::HttpResponse TFLGraphConnector::Send(const QByteArray& method, const QString& url, const QByteArray& body,
                                         const fl::HttpHeaders& headers, qint64 cap)
{
    fl::HttpRequest request = FHttp.NewRequest(method, url);
    request.Headers = headers;
    request.Body = body;
    request.MaxBodyBytes = cap;
    const fl::HttpResponse r = fl::HttpPerform(request);
    // The HTTP status is left to the callers, since an error reply often has a JSON body that says
    // more than the status.
    if (!r.Ok())
        throw Exception(r.ErrorText.isEmpty() ? LangText("TIdentityTexts", "txtFailed") : r.ErrorText);
    return r;
}

// Works on a copy, so Scopes keeps its order. The default scopes become "offline_access openid
// profile User.Read" before encoding.
QString TFLGraphConnector::ScopeText() const
{
    QStringList sorted = Scopes;
    sorted.sort(Qt::CaseInsensitive);
    sorted.removeDuplicates();
    return SignInFormEncode(sorted.join(QLatin1Char(' ')).trimmed());
}

// The order matters: GetObject and GetOrganization take just the first two entries for plain
// calls. Graph wants the ConsistencyLevel header for advanced directory queries such as $search
// and $count.
fl::HttpHeaders TFLGraphConnector::ApiHeaders() const
{
    return {{"Accept", "application/json"},
            {"Authorization", "Bearer " + access_token.toUtf8()},
            {"ConsistencyLevel", "eventual"},
            {"Content-Type", "application/json"}};
}

// The state ties the redirect to this attempt, the nonce ties the id token to it, and the verifier
// shows the token endpoint that the code is redeemed by the one who asked for it. Renewing them
// makes a late answer to an earlier attempt fail.
void TFLGraphConnector::NewAttempt()
{
    FState = fl::RandomToken();
    FNonce = fl::RandomToken();
    FVerifier = fl::RandomToken();
}

// An error status with a body does not throw: the body is returned and usable stays false, so the
// caller decides. Without a body there is nothing to read, and the status text is thrown.
QByteArray TFLGraphConnector::FetchCached(const QString& file, const QString& url, bool& fromCache, bool& usable)
{
    fromCache = false;
    usable = false;
    // Tested before anything is sent; the message names the address without its query.
    if (!IsHttps(url))
        throw Exception(LangText("TIdentityTexts", "txtAddressNotHttps").arg(Bare(QUrl(url))));
    const fl::HttpResponse r = Send("GET", url, {}, {}, kSmallReply);
    if (!StatusOk(r) && r.Body.isEmpty())
        throw Exception(StatusText(r));
    WriteCache(file, r.Body);
    usable = StatusOk(r);
    return r.Body;
}

bool TFLGraphConnector::LoadConfig(const QString& tenant)
{
    // Once a configuration is loaded, later calls return here whatever tenant they name.
    if (FConfigLoaded)
        return true;
    if (!IsValidTenant(tenant)) {
        LastError = LangText("TIdentityTexts", "txtInvalidTenant");
        return false;
    }
    // Parse: a JSON object whose https endpoints replace the defaults.
    auto parse = [this](const QByteArray& data) {
        const QJsonDocument doc = QJsonDocument::fromJson(data);
        if (!doc.isObject())
            return false;
        const QJsonObject o = doc.object();
        static const char* const kNames[] = {"authorization_endpoint", "token_endpoint", "jwks_uri", "end_session_endpoint"};
        // All four addresses are checked before the first is taken over, so a refused document
        // leaves the endpoints as they were. A name the document lacks passes and keeps its
        // default.
        for (const char* name : kNames)
            if (o.value(QLatin1String(name)).isString() && !IsHttps(Str(o, name))) {
                LastError = LangText("TIdentityTexts", "txtDiscoveryDocNotHttps");
                return false;
            }
        Take(o, "authorization_endpoint", authorization_endpoint);
        Take(o, "token_endpoint", token_endpoint);
        Take(o, "jwks_uri", jwks_uri);
        Take(o, "end_session_endpoint", end_session_endpoint);
        Take(o, "issuer", issuer);
        return true;
    };
    try {
        if (WrittenToday(ConfigFile)) {
            QFile f(ConfigFile);
            if (f.size() <= kSmallReply && f.open(QIODevice::ReadOnly))
                FConfigLoaded = parse(f.readAll());
        }
    } catch (...) {
        // An unreadable file of the day is no error in itself; the download below takes over.
        FConfigLoaded = false;
    }
    if (FConfigLoaded)
        return true;
    return Caught([&] {
        const QString url = FEndpoints.Authority + QStringLiteral("/%1/v2.0/.well-known/openid-configuration").arg(tenant);
        bool fromCache = false, usable = false;
        FConfigLoaded = parse(FetchCached(ConfigFile, url, fromCache, usable));
        return FConfigLoaded;
    });
}

// Looks in the day's file first and downloads the set only when the key id is not there, which is
// how a key introduced during the day is found. Gives the certificate as PEM, or an empty text on
// any failure, without setting LastError.
QString TFLGraphConnector::LoadPublicKey(const QString& keyId)
{
    auto parse = [&keyId](const QByteArray& data) -> QString {
        const QJsonDocument doc = QJsonDocument::fromJson(data);
        for (const QJsonValue& v : doc.object().value(QLatin1String("keys")).toArray()) {
            const QJsonObject k = v.toObject();
            if (Str(k, "kid").compare(keyId, Qt::CaseInsensitive) != 0)
                continue;
            const QByteArray der = fl::JwkCertificate(k);
            // A matching key without a certificate looks the same as a missing one, so the first
            // pass goes on to the download.
            return der.isEmpty() ? QString() : fl::CertificatePem(der);
        }
        return {};
    };
    try {
        QString result;
        if (WrittenToday(PublicKeysFile)) {
            QFile f(PublicKeysFile);
            if (f.size() <= kSmallReply && f.open(QIODevice::ReadOnly))
                result = parse(f.readAll());
        }
        if (result.isEmpty()) {
            bool fromCache = false, usable = false;
            const QByteArray data = FetchCached(PublicKeysFile, jwks_uri, fromCache, usable);
            if (usable)
                result = parse(data);
        }
        return result;
    } catch (...) {
        return {};
    }
}

// The token endpoint explains a refusal in error_description, so the body is read even under an
// error status. With checkStatus false, an empty error reply fails as "not JSON" instead of with
// its status text.
QJsonObject TFLGraphConnector::ReadTokenReply(const fl::HttpResponse& r, bool checkStatus)
{
    if (checkStatus && !StatusOk(r) && r.Body.isEmpty())
        throw Exception(StatusText(r));
    const QJsonObject o = ParseObject(r.Body);
    if (o.contains(QLatin1String("error_description")))
        throw Exception(Str(o, "error_description"));
    return o;
}

// Redeems the code from the redirect. It has to belong to the same attempt as NewAuthorizeUrl,
// because FVerifier must fit the challenge sent there. A refusal throws; false means the reply
// held no access token.
bool TFLGraphConnector::GetAccessToken()
{
    // The code goes back exactly as the redirect carried it.
    const QByteArray body = "client_id=" + SignInFormEncode(client_id).toLatin1() + "&code=" + code.toLatin1()
        + "&redirect_uri=" + SignInFormEncode(RedirectUri()).toLatin1() + "&grant_type=authorization_code" + "&scope="
        + ScopeText().toLatin1() + "&code_verifier=" + SignInFormEncode(FVerifier).toLatin1();
    const QJsonObject o = ReadTokenReply(
        Send("POST", token_endpoint, body, {{"Content-Type", "application/x-www-form-urlencoded"}}, kSmallReply), true);
    refresh_token = Str(o, "refresh_token");
    id_token = Str(o, "id_token");
    access_token = Str(o, "access_token");
    // The id token of a code exchange answers this attempt's request.
    FExpectedNonce = FNonce;
    return o.contains(QLatin1String("access_token"));
}

// Gets new tokens without a window. With no refresh token stored it returns false and leaves
// LastError alone; a failed request sets it.
bool TFLGraphConnector::RefreshToken()
{
    if (refresh_token.isEmpty())
        return false;
    return Caught([&] {
        const QByteArray body = "client_id=" + SignInFormEncode(client_id).toLatin1() + "&refresh_token="
            + SignInFormEncode(refresh_token).toLatin1() + "&redirect_uri=" + SignInFormEncode(RedirectUri()).toLatin1()
            + "&grant_type=refresh_token" + "&scope=" + ScopeText().toLatin1();
        const QJsonObject o = ReadTokenReply(
            Send("POST", token_endpoint, body, {{"Content-Type", "application/x-www-form-urlencoded"}}, kSmallReply), false);
        refresh_token = Str(o, "refresh_token");
        id_token = Str(o, "id_token");
        access_token = Str(o, "access_token");
        // A refreshed id token answers no sign-in request of ours.
        FExpectedNonce.clear();
        return !id_token.isEmpty() || !access_token.isEmpty();
    });
}

// The application signs in as itself with client_secret, with no user involved. tenant_id must be
// set before; the admin consent answer does that. The "/.default" scope asks for the permissions
// already granted to the application.
bool TFLGraphConnector::GetApplicationToken()
{
    if (!IsValidTenant(tenant_id))
        throw Exception(LangText("TIdentityTexts", "txtInvalidTenant"));
    const QByteArray body = "client_id=" + SignInFormEncode(client_id).toLatin1() + "&client_secret="
        + SignInFormEncode(client_secret).toLatin1() + "&redirect_uri=" + SignInFormEncode(RedirectUri()).toLatin1()
        + "&grant_type=client_credentials" + "&scope=" + SignInFormEncode(FEndpoints.GraphRoot + QStringLiteral("/.default")).toLatin1();
    const QString url = FEndpoints.Authority + QStringLiteral("/%1/oauth2/v2.0/token").arg(tenant_id);
    const QJsonObject o = ReadTokenReply(
        Send("POST", url, body, {{"Content-Type", "application/x-www-form-urlencoded"}}, kSmallReply), false);
    // This grant has no refresh token. An old one left here would let a later LoginAsUser renew
    // the earlier user's session.
    refresh_token.clear();
    access_token = Str(o, "access_token");
    return o.contains(QLatin1String("access_token"));
}

// The claims are checked first, as they need no key; then the key is found, the signature
// verified, and only then is anything copied into Me and tenant_id.
bool TFLGraphConnector::ValidateIdToken()
{
    if (id_token.isEmpty())
        return false;
    try {
        const fl::TJoseToken jws = fl::ParseCompactJws(id_token.toLatin1());
        const QString tid = Str(jws.Claims, "tid");
        fl::TIdTokenCheck check;
        check.Issuer = issuer;
        // With tid "abc", an issuer ending in "/{tenantid}/v2.0" becomes one ending in
        // "/abc/v2.0". A token without tid leaves the expected issuer empty, which is refused
        // below.
        if (issuer.contains(QLatin1String("{tenantid}")))
            check.Issuer = tid.isEmpty() ? QString() : QString(issuer).replace(QLatin1String("{tenantid}"), tid);
        check.ClientId = client_id;
        check.Nonce = FExpectedNonce;
        // Preset because an empty issuer skips CheckIdTokenClaims, which would otherwise give the
        // reason.
        QString reason = QStringLiteral("issuer");
        if (check.Issuer.isEmpty() || !fl::CheckIdTokenClaims(jws.Claims, check, &reason))
            throw Exception(fl::IdTokenRefusal(reason));
        // The day's key file serves without a download (its keys kept while it is unchanged);
        // a key id it does not hold fetches the set once.
        EVP_PKEY* key = WrittenToday(PublicKeysFile) ? FKeys.Key(PublicKeysFile, jws.Kid(), true) : nullptr;
        // Owns a downloaded key, so the plain pointer stays valid until VerifyJws is done. A key
        // from FKeys is not freed here.
        TEvpPkey fetched;
        if (!key) {
            const QString pem = LoadPublicKey(jws.Kid());
            if (pem.isEmpty())
                throw Exception(fl::IdTokenRefusal(QStringLiteral("key")));
            fetched = fl::KeyFromPem(pem.toLatin1());
            key = fetched.get();
        }
        if (!fl::VerifyJws(jws, key))
            throw Exception(fl::IdTokenRefusal(QStringLiteral("signature")));
        // The user's values only from a token whose signature holds.
        Take(jws.Claims, "preferred_username", Me.userPrincipalName);
        Take(jws.Claims, "oid", Me.id);
        Take(jws.Claims, "tid", tenant_id);
        Take(jws.Claims, "name", Me.displayName);
        return true;
    } catch (const fl::EJoseError&) {
        LastError = fl::IdTokenRefusal(QStringLiteral("unreadable"));
    } catch (const std::exception& e) {
        LastError = QString::fromUtf8(e.what());
    }
    return false;
}

// Tests the token by using it: Graph answers /me only for a token it accepts, and the reply fills
// Me on the way.
bool TFLGraphConnector::ValidateAccessToken()
{
    if (access_token.isEmpty())
        return false;
    return Caught([&] {
        Me.Read(GetObject(FEndpoints.GraphRoot + QStringLiteral("/v1.0/me"), false));
        return true;
    });
}

// Each call starts a new attempt, so an address made earlier no longer leads to an accepted
// answer. Only the verifier's S256 hash goes out; the verifier itself follows with the token
// request.
QString TFLGraphConnector::NewAuthorizeUrl()
{
    NewAttempt();
    return authorization_endpoint + QStringLiteral("?client_id=") + SignInFormEncode(client_id)
        + QStringLiteral("&response_type=code%20id_token&redirect_uri=") + SignInFormEncode(RedirectUri())
        + QStringLiteral("&scope=") + ScopeText() + QStringLiteral("&state=") + FState + QStringLiteral("&nonce=") + FNonce
        + QStringLiteral("&code_challenge=") + fl::PkceChallenge(FVerifier)
        + QStringLiteral("&code_challenge_method=S256&prompt=select_account");
}

namespace {

bool RunWindow(TFLGraphConnector& c, const QString& url, const QString& profile)
{
    const fl::TWebSignInRunner& run = fl::WebSignInRunner();
    // The client registers the sign-in window (a stand-in that loads the web module) and checks
    // it at start: a missing one is a wiring fault.
    if (!run)
        throw std::logic_error("WebSignInRunner is not registered");
    fl::TWebSignInRequest request;
    request.StartUrl = QUrl(url);
    request.Caption = QCoreApplication::applicationName();
    request.ProfileFolder = profile;
    // The connector is captured by reference and must outlive the window. A failed navigation is
    // recorded in LastError and cancels the sign-in.
    request.OnCompleted = [&c](const QUrl& u, int error) {
        if (error == 0)
            return c.BrowserNavigateComplete(u);
        c.BrowserNavigateError(u, error);
        return fl::TWebNavigation::Cancel;
    };
    return run(request);
}

} // namespace

// A working refresh token avoids the window. A window that ends without success raises EAbort
// instead of returning false, so callers must expect it.
bool TFLGraphConnector::LoginAsUser()
{
    if (RefreshToken())
        return true;
    if (!RunWindow(*this, NewAuthorizeUrl(), ProfileFolder))
        throw EAbort();
    return true;
}

bool TFLGraphConnector::LoginAsApp(const QString& tenant)
{
    if (ValidateAccessToken())
        return true;
    if (!IsValidTenant(tenant)) {
        LastError = LangText("TIdentityTexts", "txtInvalidTenant");
        return false;
    }
    // Of the new values this flow uses only the state. The administrator's consent comes back with
    // a tenant, and BrowserNavigateComplete then fetches the application token.
    NewAttempt();
    const QString url = FEndpoints.Authority + QStringLiteral("/%1/adminconsent?").arg(tenant) + QStringLiteral("client_id=")
        + SignInFormEncode(client_id) + QStringLiteral("&redirect_uri=") + SignInFormEncode(RedirectUri()) + QStringLiteral("&state=") + FState;
    return RunWindow(*this, url, ProfileFolder);
}

// Called for each finished navigation, and most of the flow happens here. An empty FState means no
// attempt is under way; it is refused explicitly, since an answer without state would otherwise
// equal it.
fl::TWebNavigation TFLGraphConnector::BrowserNavigateComplete(const QUrl& url)
{
    // Only the answer at our own redirect address ends the sign-in.
    if (!SameRedirectTarget(url, QUrl(RedirectUri())))
        return fl::TWebNavigation::Continue;
    // The answer's pairs; values decoded (the code is kept as it came).
    const TRedirectAnswer values(url);
    // A cancel changes nothing in the connector, so it is honoured before the state is looked at.
    if (values.Value(QStringLiteral("error_subcode")).compare(QLatin1String("cancel"), Qt::CaseInsensitive) == 0)
        return fl::TWebNavigation::Cancel;
    // Every answer must carry the state of this attempt; a forged one ends the sign-in unheard.
    if (FState.isEmpty() || values.Value(QStringLiteral("state")) != FState)
        return fl::TWebNavigation::Cancel;
    if (values.Has(QStringLiteral("error"))) {
        const QString text = values.Value(QStringLiteral("error_description"));
        LastError = text.isEmpty() ? values.Value(QStringLiteral("error")) : text;
        return fl::TWebNavigation::Continue;
    }
    fl::TWebNavigation result = fl::TWebNavigation::Continue;
    if (values.Has(QStringLiteral("id_token"))) {
        id_token = values.Value(QStringLiteral("id_token"));
        // The token is only stored here; ValidateIdToken later compares its nonce with this one.
        FExpectedNonce = FNonce;
        result = fl::TWebNavigation::Ok;
    }
    // Token requests fail into LastError here: nothing may be thrown across the event loop.
    if (values.Has(QStringLiteral("code"))) {
        code = values.Raw(QStringLiteral("code"));
        // If the answer also brought an id token, result is already Ok and stays so when the
        // exchange returns no access token. An exception gives Continue instead, with its text in
        // LastError.
        result = Caught([&] { return GetAccessToken() ? fl::TWebNavigation::Ok : result; }, fl::TWebNavigation::Continue);
    }
    if (values.Has(QStringLiteral("tenant")) && values.Has(QStringLiteral("admin_consent"))) {
        result = Caught(
            [&] {
                const QString tenant = values.Value(QStringLiteral("tenant"));
                // The tenant comes from the address and goes into the token URL, so it is checked
                // before it is stored.
                if (!IsValidTenant(tenant))
                    throw Exception(LangText("TIdentityTexts", "txtInvalidTenant"));
                tenant_id = tenant;
                return GetApplicationToken() ? fl::TWebNavigation::Ok : result;
            },
            fl::TWebNavigation::Continue);
    }
    return result;
}

void TFLGraphConnector::BrowserNavigateError(const QUrl& url, int statusCode)
{
    // The cast to unsigned gives negative codes eight hex digits: -5 shows as FFFFFFFB, 404 as
    // 00000194. The query is left out of the address because it can carry sign-in values.
    LastError = QStringLiteral("%1").arg(uint(statusCode), 8, 16, QLatin1Char('0')).toUpper() + QStringLiteral("\r\n")
        + Bare(url);
}

void TFLGraphConnector::Logout()
{
    if (!end_session_endpoint.isEmpty() && IsHttps(end_session_endpoint) && fl::WebSignInRunner()) {
        fl::TWebSignInRequest request;
        request.StartUrl = QUrl(end_session_endpoint);
        request.Caption = QCoreApplication::applicationName();
        // The same profile as at sign-in, so the page finds the session it has to end.
        request.ProfileFolder = ProfileFolder;
        fl::WebSignInRunner()(request);
    }
    // The tokens go whatever the window returned, and also when no window could be shown.
    id_token.clear();
    access_token.clear();
    refresh_token.clear();
}

// ---------------------------------------------------------------------------------------------
// Directory queries

QJsonObject TFLGraphConnector::GetObject(const QString& url, bool apiHeaders)
{
    const fl::HttpResponse r = Send("GET", url, {}, apiHeaders ? ApiHeaders() : ApiHeaders().mid(0, 2), kDirectoryPage);
    if (!StatusOk(r) && r.Body.isEmpty())
        throw Exception(StatusText(r));
    const QJsonObject o = ParseObject(r.Body);
    // Judged after parsing, so the exception carries Graph's own error object instead of a bare
    // status.
    if (!StatusOk(r))
        throw Exception(JsonText(o));
    return o;
}

// Follows the pages of a listing and hands over each record as it comes. If a later page fails,
// records of the earlier pages have already been added.
void TFLGraphConnector::List(const QString& firstUrl, const std::function<void(const QJsonObject&)>& add)
{
    // The closing slash is part of the test below; without it, a longer host name beginning with
    // the same text would pass.
    const QString root = FEndpoints.GraphRoot + QLatin1Char('/');
    QString url = firstUrl;
    while (!url.isEmpty()) {
        // The bearer token goes to Graph only, whatever a reply names as its next page.
        if (!url.startsWith(root))
            throw Exception(LangText("TIdentityTexts", "txtNextPageNotGraph"));
        fl::HttpResponse r = Send("GET", url, {}, ApiHeaders(), kDirectoryPage);
        if (!StatusOk(r) && r.Body.isEmpty())
            throw Exception(StatusText(r));
        const QJsonObject o = ParseObject(r.Body);
        // Frees the raw page, which can be 16 MB, before the records are built from the parsed
        // copy.
        r.Body.clear();
        if (!StatusOk(r) || !o.value(QLatin1String("value")).isArray())
            throw Exception(JsonText(o));
        for (const QJsonValue& v : o.value(QLatin1String("value")).toArray())
            add(v.toObject());
        // The last page has no such link, so the text is empty and the loop ends. At 100 records a
        // page, 250 records take three requests and three progress calls.
        url = Str(o, "@odata.nextLink");
        if (OnProgress)
            OnProgress(this);
    }
}

namespace {
// Keeps an id within its path segment. A guest's user name contains "#EXT#", and an unescaped #
// would cut the address there.
QString Id(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }
} // namespace

template <typename L> void TFLGraphConnector::ReadInto(L& list, const QString& url)
{
    // Cleared before the request, so a failure leaves an empty or partly filled list, not the
    // previous one.
    list.Clear();
    List(url, [&list](const QJsonObject& o) { list.Add()->Read(o); });
}

// The caller owns the returned list. On failure the unique_ptr frees what was read so far and the
// reason is in LastError; a listing without records is an empty list, not a failure.
template <typename L> L* TFLGraphConnector::NewList(const QString& url)
{
    auto list = std::make_unique<L>();
    return Caught([&] {
        ReadInto(*list, url);
        return list.release();
    });
}

// The caller owns the record, as with NewList.
template <typename T> T* TFLGraphConnector::NewRecord(const QString& url)
{
    return Caught([&] {
        auto record = std::make_unique<T>();
        record->Read(GetObject(url, true));
        return record.release();
    });
}

// The query is appended as it stands after an "&", so it must already be encoded and have no
// leading "&" or "?", for example "$top=5".
TAzureUsers* TFLGraphConnector::GetUsers(const QString& query)
{
    return NewList<TAzureUsers>(FEndpoints.GraphRoot + QStringLiteral("/v1.0/users?") + UserSelect
                                + (query.isEmpty() ? QString() : QLatin1Char('&') + query));
}

TAzureUser* TFLGraphConnector::GetUser(const QString& id)
{
    return NewRecord<TAzureUser>(FEndpoints.GraphRoot + QStringLiteral("/v1.0/users/%1?").arg(Id(id)) + UserSelect);
}

TAzureGroups* TFLGraphConnector::GetGroups(const QString& query)
{
    return NewList<TAzureGroups>(FEndpoints.GraphRoot + QStringLiteral("/v1.0/groups?") + GroupSelect
                                 + (query.isEmpty() ? QString() : QLatin1Char('&') + query));
}

TAzureGroup* TFLGraphConnector::GetGroup(const QString& id)
{
    return NewRecord<TAzureGroup>(FEndpoints.GraphRoot + QStringLiteral("/v1.0/groups/%1?").arg(Id(id)) + GroupSelect);
}

// Collects the ids of the direct memberships only. An object that is not a user is looked up as a
// group. Failures reach the caller as exceptions, so true is the only result.
bool TFLGraphConnector::GetMemberOf(TAzureObject& object)
{
    const bool user = dynamic_cast<TAzureUser*>(&object) != nullptr;
    object.MemberOf.clear();
    List(FEndpoints.GraphRoot + QString::fromLatin1(user ? "/v1.0/users/%1/memberOf" : "/v1.0/groups/%1/memberOf").arg(Id(object.id)),
         [&object](const QJsonObject& o) {
             TAzureGroup g;
             g.Read(o);
             object.MemberOf.append(g.id);
         });
    return true;
}

// The type at the end of the path makes Graph return only members that are users. Errors are
// thrown here, not put into LastError.
bool TFLGraphConnector::GetMemberUsers(TAzureGroup& group)
{
    ReadInto(group.Members(),
             FEndpoints.GraphRoot + QStringLiteral("/v1.0/groups/%1/members/microsoft.graph.user?").arg(Id(group.id)) + UserSelect);
    return true;
}

// Gives one level of nesting; deeper groups need a call for each group found.
bool TFLGraphConnector::GetSubGroups(TAzureGroup& group)
{
    ReadInto(group.SubGroups(),
             FEndpoints.GraphRoot + QStringLiteral("/v1.0/groups/%1/members/microsoft.graph.group?").arg(Id(group.id)) + GroupSelect);
    return true;
}

// Refills the connector's own list, so records from an earlier call are gone afterwards, even if
// this one fails.
bool TFLGraphConnector::GetDeletedUsers()
{
    return Caught([&] {
        ReadInto(DeletedUsers, FEndpoints.GraphRoot + QStringLiteral("/v1.0/directory/deletedItems/microsoft.graph.user?"));
        return true;
    });
}

bool TFLGraphConnector::GetDeletedGroups()
{
    return Caught([&] {
        ReadInto(DeletedGroups, FEndpoints.GraphRoot + QStringLiteral("/v1.0/directory/deletedItems/microsoft.graph.group?"));
        return true;
    });
}

bool TFLGraphConnector::GetOrganization()
{
    return Caught([&] {
        const fl::HttpResponse r = Send("GET", FEndpoints.GraphRoot + QStringLiteral("/v1.0/organization"), {},
                                        ApiHeaders().mid(0, 2), kDirectoryPage);
        if (!StatusOk(r) && r.Body.isEmpty())
            throw Exception(StatusText(r));
        const QJsonObject o = ParseObject(r.Body);
        const QJsonValue value = o.value(QLatin1String("value"));
        // An error reply has no "value" array, so this also catches error statuses and reports
        // their JSON.
        if (!value.isArray())
            throw Exception(JsonText(o));
        if (value.toArray().isEmpty())
            throw Exception(QStringLiteral("List index out of bounds (0)"));
        // Graph wraps the organization in an array; the first element is the one used.
        const QJsonObject first = value.toArray().first().toObject();
        Take(first, "id", Organization.id);
        Take(first, "displayName", Organization.displayName);
        return true;
    });
}
