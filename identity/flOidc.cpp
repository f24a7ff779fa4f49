/*
 * Runs an OpenID Connect sign-in and the directory requests that follow it. LoadConfig fills the
 * endpoints and has to come before Login, which tries the refresh token and otherwise opens the
 * sign-in window; BrowserBeforeNavigate picks the answer out of the redirect and GetAccessToken
 * exchanges a code. Login only obtains tokens, and ValidateTokens must then judge them. State,
 * nonce and code verifier tie these steps to one sign-in, and LastError carries the message of a
 * failure. Directory listings go through ListPages and ApiGet with the access token.
 */
#include "identity/flOidc.h"
#include "platform/flLanguageData.h"

#include "identity/flJose.h"
#include "identity/flSignInAnswer.h"
#include "platform/flFileUtils.h"
#include "platform/flUserAgent.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>
#include <openssl/pem.h>
#include <stdexcept>

// ---- directory records ------------------------------------------------------------------------

TOidcGroup::TOidcGroup() : FSubGroups(std::make_unique<TOidcGroups>()), FMembers(std::make_unique<TOidcUsers>()) {}
TOidcGroup::~TOidcGroup() = default;

// Delegates to the default constructor first, because the assignment works on both lists and needs
// them to exist.
TOidcGroup::TOidcGroup(const TOidcGroup& other) : TOidcGroup()
{
    *this = other;
}

// Copies deeply: each subgroup is assigned through this same operator, so the whole tree below is
// duplicated and the two groups share no list. The self test is needed because Clear would empty
// the source before it is read.
TOidcGroup& TOidcGroup::operator=(const TOidcGroup& other)
{
    if (this == &other) return *this;
    TOidcObject::operator=(other);
    Description = other.Description;
    Email = other.Email;
    SecurityEnabled = other.SecurityEnabled;
    FSubGroups->Clear();
    for (int i = 0; i < other.SubGroups().Count(); ++i) FSubGroups->Add() = other.SubGroups()[i];
    FMembers->Clear();
    for (int i = 0; i < other.Members().Count(); ++i) FMembers->Add() = other.Members()[i];
    return *this;
}

// One instance for the whole process, made at the first call. The connector's constructor copies
// its values, so a change reaches only connectors made afterwards.
TOidcEnvironment& OidcEnvironment()
{
    static TOidcEnvironment environment;
    return environment;
}

// ---- helpers ----------------------------------------------------------------------------------

namespace {

bool IsHttpsAddress(const QString& url)
{
    const QUrl u(url);
    return u.isValid() && u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !u.host().isEmpty();
}

// A claim or member value as text (strings as they are, numbers without a fraction as integers).
QString ValueText(const QJsonValue& v)
{
    if (v.isString()) return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // 42.0 becomes "42", so a numeric id reads as it was written and not in exponent form.
        // Other numbers get 17 digits, enough to bring back the same double: 0.1 becomes
        // "0.10000000000000001".
        if (d == double(qint64(d))) return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isObject()) return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // Null and a missing member both end here as empty text. HandleTokenReply relies on this for
    // tokens the reply does not hold.
    return QString();
}

// JSON text with every character above 127 written as a \u escape.
QString AsciiJson(const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() > 127 || c.unicode() < 32)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The size is tested before reading, so an oversized file is never loaded. LoadConfig and LoadKey
// catch the exception and treat it as a missing cache.
QByteArray ReadWholeFile(const QString& path, qint64 cap)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("Cannot open file \"%1\".").arg(path));
    if (f.size() > cap) throw Exception(QStringLiteral("The file \"%1\" is too large.").arg(path));
    return f.readAll();
}

// Goes by the local calendar day, not by age: a file written at 23:59 is out of date one minute
// later, one from early morning serves until midnight.
bool CacheFromToday(const QString& path)
{
    const QFileInfo fi(path);
    return fi.exists() && fi.lastModified().date() == QDate::currentDate();
}

} // namespace

// ---- connector --------------------------------------------------------------------------------

TOidcConnector::TOidcConnector(QObject* owner) : QObject(owner)
{
    FHttp.UserAgent = fl::kBrowserUserAgent;
    FHttp.Http11 = true;
    FHttp.ConnectTimeoutMs = OidcEnvironment().ConnectTimeoutMs;
    FHttp.TimeoutMs = OidcEnvironment().TimeoutMs;
    FHttp.ExtraCaPem = OidcEnvironment().ExtraTrustAnchors;
    FHttp.EnableConnectionReuse();
    SetDefaultCacheFiles(DisplayName());
}

// A kind of "Abc" gives abc_config.json and abc_keys.json in the temporary folder. Connectors of
// one kind share both files, so connectors with different discovery addresses need different
// names: LoadConfig takes today's file without asking where it came from.
void TOidcConnector::SetDefaultCacheFiles(const QString& kind)
{
    const QString temp = QDir::tempPath() + QLatin1Char('/');
    ConfigFile = temp + kind.toLower() + QStringLiteral("_config.json");
    PublicKeysFile = temp + kind.toLower() + QStringLiteral("_keys.json");
}

TOidcConnector::~TOidcConnector()
{
    // Tokens do not outlive the connector in freed memory.
    for (QString* s : {&code, &id_token, &access_token, &refresh_token, &ClientSecret, &FCodeVerifier}) {
        // detach gives the string a buffer of its own, so the fill does not write into data that
        // another QString shares.
        s->detach();
        s->fill(QChar(0));
    }
}

// What depends on the provider's directory has no general form, so the base raises EAbstractError
// until an override takes its place. ReadUsers and ReadGroups below depend on ReadUser and
// ReadGroup in the same way.
void TOidcConnector::ReadUser(const QJsonObject&, TOidcUser&) { throw EAbstractError(); }
void TOidcConnector::ReadGroup(const QJsonObject&, TOidcGroup&) { throw EAbstractError(); }
std::unique_ptr<TOidcUser> TOidcConnector::GetUser(const QString&) { throw EAbstractError(); }
std::unique_ptr<TOidcUsers> TOidcConnector::GetUsers(const QString&) { throw EAbstractError(); }
std::unique_ptr<TOidcGroup> TOidcConnector::GetGroup(const QString&) { throw EAbstractError(); }
std::unique_ptr<TOidcGroups> TOidcConnector::GetGroups(const QString&) { throw EAbstractError(); }
bool TOidcConnector::GetMemberOf(TOidcObject&) { throw EAbstractError(); }
bool TOidcConnector::GetMemberUsers(TOidcGroup&) { throw EAbstractError(); }
bool TOidcConnector::GetSubGroups(TOidcGroup&) { throw EAbstractError(); }

// Appends to users and does not clear it, so several pages can gather in one list. When an entry
// is refused, the records added before it stay.
void TOidcConnector::ReadUsers(const QJsonArray& json, TOidcUsers& users)
{
    for (const QJsonValue& v : json) {
        if (!v.isObject()) throw Exception(LangText("TIdentityTexts", "txtDirEntryNotJson"));
        ReadUser(v.toObject(), users.Add());
    }
}

// Same rules as ReadUsers: it appends, and an exception leaves the earlier groups in place.
void TOidcConnector::ReadGroups(const QJsonArray& json, TOidcGroups& groups)
{
    for (const QJsonValue& v : json) {
        if (!v.isObject()) throw Exception(LangText("TIdentityTexts", "txtDirEntryNotJson"));
        ReadGroup(v.toObject(), groups.Add());
    }
}

QString TOidcConnector::ShownUrl(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

// For requests that failed before a usable reply came, that is when Ok() is false. An HTTP error
// status is another matter and is tested by the callers with StatusOk.
QString TOidcConnector::TransferError(const fl::HttpResponse& r, const QString& url)
{
    const QString where = ShownUrl(QUrl(url));
    switch (r.Error) {
    case fl::HttpError::Timeout: return LangText("TIdentityTexts", "txtTimeout").arg(where);
    case fl::HttpError::TooLarge: return LangText("TIdentityTexts", "txtTooLarge").arg(where);
    case fl::HttpError::Tls: return LangText("TIdentityTexts", "txtCertRefused").arg(where);
    case fl::HttpError::Connect: return LangText("TIdentityTexts", "txtCannotConnect").arg(where);
    case fl::HttpError::Aborted: return LangText("TIdentityTexts", "txtAborted");
    case fl::HttpError::BadRequest: return LangText("TIdentityTexts", "txtInvalidAddress").arg(where);
    default: return LangText("TIdentityTexts", "txtRequestFailed").arg(where);
    }
}

// Neither the scheme nor the result is checked here. Callers use GetHttps, or test the address
// themselves as LoadKey does.
fl::HttpResponse TOidcConnector::Get(const QString& url, const fl::HttpHeaders& headers, qint64 cap) const
{
    fl::HttpRequest request = FHttp.NewRequest("GET", url);
    request.Headers = headers;
    request.MaxBodyBytes = cap;
    return fl::HttpPerform(request);
}

fl::HttpResponse TOidcConnector::GetHttps(const QString& url, const fl::HttpHeaders& headers, qint64 cap,
                                          const QString& notHttps) const
{
    // The test comes before the request is built, because the headers may hold the bearer token.
    // The caller supplies the message, as only it knows what the address was for. An HTTP error
    // status is returned, not raised, so each caller can read the body first.
    if (!IsHttpsAddress(url)) throw Exception(notHttps);
    const fl::HttpResponse r = Get(url, headers, cap);
    if (!r.Ok()) throw Exception(TransferError(r, url));
    return r;
}

QString TOidcConnector::StatusLine(const fl::HttpResponse& r)
{
    // A reply may come without a reason text; then the number stands alone, as "HTTP 404".
    return r.StatusText.isEmpty() ? QStringLiteral("HTTP %1").arg(r.Status) : r.StatusText;
}

QString TOidcConnector::CompactJson(const QJsonDocument& doc)
{
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

// The body must already be form-encoded; it goes out as it is. The reply is limited to the same
// cap as the other sign-in documents.
fl::HttpResponse TOidcConnector::PostForm(const QString& url, const QString& body) const
{
    fl::HttpRequest request = FHttp.NewRequest("POST", url);
    request.Headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.Body = body.toUtf8();
    request.MaxBodyBytes = TokenReplyCap;
    return fl::HttpPerform(request);
}

void TOidcConnector::WriteCache(const QString& path, const QByteArray& data)
{
    const QFileInfo fi(path);
    fl::EnsurePrivateDirectory(fi.absolutePath());
    fl::AtomicWriteFile(path, data, true);
}

// ---- discovery --------------------------------------------------------------------------------

bool TOidcConnector::ParseConfig(const QByteArray& data, bool* badJson)
{
    // Fills the endpoints from a discovery document, cached or fresh. badJson is only ever set to
    // true, so the caller must start it at false.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        if (badJson) *badJson = true;
        return false;
    }
    const QJsonObject o = doc.object();
    // Every endpoint the document names must be https: the tokens travel to them.
    static const char* const names[] = {"authorization_endpoint", "token_endpoint", "jwks_uri",
                                        "end_session_endpoint", "userinfo_endpoint"};
    QString* fields[] = {&authorization_endpoint, &token_endpoint, &jwks_uri, &end_session_endpoint, &userinfo_endpoint};
    // A pass of its own before anything is stored: a document with one address that is not https
    // changes no field, not even those listed before it.
    for (const char* name : names) {
        const QJsonValue v = o.value(QLatin1String(name));
        if (v.isString() && !IsHttpsAddress(v.toString())) {
            LastError = LangText("TIdentityTexts", "txtConfigNotHttps")
                            .arg(QLatin1String(name));
            return false;
        }
    }
    // names and fields run in parallel, so both need the same order and the count here must follow
    // them. A member the document lacks leaves its field as it was.
    for (int i = 0; i < 5; ++i) {
        const QJsonValue v = o.value(QLatin1String(names[i]));
        if (v.isString()) *fields[i] = v.toString();
    }
    if (o.value(QLatin1String("issuer")).isString()) issuer = o.value(QLatin1String("issuer")).toString();
    if (o.contains(QLatin1String("scopes_supported"))) {
        SupportedScopes.clear();
        for (const QJsonValue& v : o.value(QLatin1String("scopes_supported")).toArray()) SupportedScopes << ValueText(v);
    }
    // Only the authorization endpoint is indispensable. Others may be empty and are tested where
    // they are used, as in LoadKey, GetUserInfoObject and Logout.
    return !authorization_endpoint.isEmpty();
}

bool TOidcConnector::LoadConfig()
{
    // Once loaded, the configuration stays for the life of the connector, even past midnight.
    if (FConfigLoaded) return true;
    if (CacheFromToday(ConfigFile)) {
        // A damaged or refused cache file is no error: it falls through to the download below.
        try {
            FConfigLoaded = ParseConfig(ReadWholeFile(ConfigFile, TokenReplyCap));
        } catch (const std::exception&) {
            FConfigLoaded = false;
        }
        if (FConfigLoaded) return true;
    }
    return Caught([&] {
        const fl::HttpResponse r =
            GetHttps(DiscoveryEndpoint, {}, TokenReplyCap,
                     LangText("TIdentityTexts", "txtDiscoveryNotHttps").arg(ShownUrl(QUrl(DiscoveryEndpoint))));
        // An error status with a body goes on, since the body may still hold the document. Without
        // a body the status is all there is to report.
        if (!StatusOk(r.Status) && r.Body.isEmpty()) {
            LastError = StatusLine(r);
            return false;
        }
        // Stored before it is parsed. A stored reply that is no JSON object fails at the next
        // LoadConfig, which then downloads again.
        WriteCache(ConfigFile, r.Body);
        bool badJson = false;
        FConfigLoaded = ParseConfig(r.Body, &badJson);
        // A page in place of the document (an error status) says nothing; a damaged document does.
        if (badJson && StatusOk(r.Status))
            LastError = LangText("TIdentityTexts", "txtConfigNotJson")
                            .arg(ShownUrl(QUrl(DiscoveryEndpoint)));
        return FConfigLoaded;
    });
}

// ---- keys -------------------------------------------------------------------------------------

TEvpPkey TOidcConnector::LoadKey(const QString& kid)
{
    // Shared by the cached and the fresh key set. An unknown kid gives an empty key, while a
    // malformed set or key raises EJoseError; both uses below turn the exception into "no key
    // here".
    auto fromFile = [&](const QByteArray& data) -> TEvpPkey {
        QJsonObject jwk;
        if (!fl::TJwkSet::Parse(data).Find(kid, jwk)) return TEvpPkey();
        return fl::KeyFromJwk(jwk);
    };
    if (CacheFromToday(PublicKeysFile)) {
        try {
            TEvpPkey key = fromFile(ReadWholeFile(PublicKeysFile, TokenReplyCap));
            if (key) return key;
        } catch (const std::exception&) {
        }
    }
    // A key missing from today's file (a rotated key) is fetched once more.
    if (!IsHttpsAddress(jwks_uri)) return TEvpPkey();
    // Get is used instead of GetHttps because a failed download must yield an empty key, which
    // ValidateIdToken reports as a missing key, and not an exception.
    const fl::HttpResponse r = Get(jwks_uri, {}, TokenReplyCap);
    if (!r.Ok()) {
        LastError = TransferError(r, jwks_uri);
        return TEvpPkey();
    }
    // Tested before WriteCache, so an error page never replaces a key file that still serves other
    // keys.
    if (!StatusOk(r.Status)) return TEvpPkey();
    WriteCache(PublicKeysFile, r.Body);
    try {
        return fromFile(r.Body);
    } catch (const std::exception&) {
        return TEvpPkey();
    }
}

// Gives the key as PEM text, or empty text when no key has this kid.
QString TOidcConnector::LoadPublicKey(const QString& kid)
{
    return Caught([&] {
        TEvpPkey key = LoadKey(kid);
        if (!key) return QString();
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key.get());
        char* data = nullptr;
        // data points into the bio's own memory, so the text has to be copied before BIO_free.
        const long size = BIO_get_mem_data(bio, &data);
        const QString pem = QString::fromLatin1(data, int(size));
        BIO_free(bio);
        return pem;
    });
}

// ---- sign-in ----------------------------------------------------------------------------------

QString TOidcConnector::ResponseTypeString() const
{
    // With both types set, the value is "code id_token" before encoding.
    QStringList types;
    if (HasResponseType(TResponseType::rtCode)) types << QStringLiteral("code");
    if (HasResponseType(TResponseType::rtIdToken)) types << QStringLiteral("id_token");
    return SignInFormEncode(types.join(QLatin1Char(' ')));
}

QString TOidcConnector::ScopeString() const
{
    return SignInFormEncode(Scopes.join(QLatin1Char(' ')).trimmed());
}

// Draws fresh values for one sign-in: the state recognises the redirect, the nonce the id token,
// and the verifier proves at the token endpoint that the code is ours. Must run before
// AuthorizationUrl, which puts the first two and a hash of the third into the address.
void TOidcConnector::BeginSignIn()
{
    FState = fl::RandomToken();
    FNonce = fl::RandomToken();
    FCodeVerifier = fl::RandomToken();
    FIdTokenAnswersSignIn = false;
    code.clear();
}

QString TOidcConnector::AuthorizationUrl() const
{
    // response_mode=fragment asks for the answer behind "#", a part that browsers do not send to
    // the redirect server.
    QString url = authorization_endpoint + QStringLiteral("?client_id=") + SignInFormEncode(ClientId) +
                  QStringLiteral("&response_type=") + ResponseTypeString() + QStringLiteral("&redirect_uri=") +
                  SignInFormEncode(RedirectURI) + QStringLiteral("&scope=") + ScopeString() + QStringLiteral("&state=") + FState +
                  QStringLiteral("&nonce=") + FNonce + QStringLiteral("&response_mode=fragment");
    // The code is bound to this sign-in: whoever catches it cannot exchange it.
    if (HasResponseType(TResponseType::rtCode))
        url += QStringLiteral("&code_challenge=") + fl::PkceChallenge(FCodeVerifier) +
               QStringLiteral("&code_challenge_method=S256");
    // Appended as it is, so an override has to begin its text with "&" itself.
    return url + ExtraAuthorizationParams();
}

// Judges each page before the window opens it. Continue lets the window go on, Ok ends the sign-in
// with tokens, Cancel ends it with the reason in LastError.
fl::TWebNavigation TOidcConnector::BrowserBeforeNavigate(const QUrl& url)
{
    // Set in advance, so that a page that fails without another message still names its address.
    // The branches below replace it with something more precise.
    LastError = QStringLiteral("Error opening \"%1\"").arg(ShownUrl(url));
    // Only the configured redirect address ends the sign-in; the provider's own pages (which may
    // carry parameters of the same names) go on.
    if (!SameRedirectTarget(url, QUrl(RedirectURI))) return fl::TWebNavigation::Continue;
    const TRedirectAnswer answer(url);
    // Without the test for an empty FState, a redirect that carries no state would match once the
    // sign-in is over.
    if (FState.isEmpty() || answer.Raw(QStringLiteral("state")) != FState) {
        // An answer to another sign-in, or a forged one.
        LastError = LangText("TIdentityTexts", "txtForeignAnswer");
        // A refused answer uses up the state; a second redirect in the same window finds it empty
        // and is refused as well.
        FState.clear();
        return fl::TWebNavigation::Cancel;
    }
    if (!answer.Raw(QStringLiteral("error")).isEmpty()) {
        // Takes the most readable text the provider gave: the description, then "message", then
        // the bare error code.
        QString message = answer.Value(QStringLiteral("error_description"));
        if (message.isEmpty()) message = answer.Value(QStringLiteral("message"));
        if (message.isEmpty()) message = answer.Value(QStringLiteral("error"));
        LastError = message + QStringLiteral("\r\n") + ShownUrl(url);
        FState.clear();
        return fl::TWebNavigation::Cancel;
    }
    bool done = false;
    bool ok = false;
    if (answer.Has(QStringLiteral("id_token"))) {
        // A token that came straight from the browser must carry this sign-in's nonce; the flag
        // makes ValidateIdToken ask for it.
        id_token = answer.Raw(QStringLiteral("id_token"));
        FIdTokenAnswersSignIn = true;
        done = ok = true;
    }
    if (answer.Has(QStringLiteral("code"))) {
        code = answer.Raw(QStringLiteral("code"));
        // The code is exchanged only when no id token came with it. With both in the answer the
        // code is kept in its field and the window ends on the id token.
        if (HasResponseType(TResponseType::rtCode) && id_token.isEmpty()) {
            done = true;
            // The exchange sends FState, FNonce and the verifier, so the state may be cleared only
            // after this call.
            ok = GetAccessToken();
        }
    }
    // The redirect address without a token or a code decides nothing: the window goes on and the
    // state stays valid.
    if (!done) return fl::TWebNavigation::Continue;
    // Later navigations of this window belong to no sign-in.
    FState.clear();
    return ok ? fl::TWebNavigation::Ok : fl::TWebNavigation::Cancel;
}

fl::TWebNavigation TOidcConnector::BrowserNavigateError(const QUrl& url, int code)
{
    // The code is shown as eight hex digits of its 32-bit form, so -105 appears as FFFFFF97.
    LastError = QStringLiteral("%1").arg(quint32(code), 8, 16, QLatin1Char('0')).toUpper() + QStringLiteral("\r\n") +
                ShownUrl(url);
    return fl::TWebNavigation::Cancel;
}

// Opens the registered window and waits for it. The handlers refer to local variables by
// reference, so the runner must not call them after it has returned.
bool TOidcConnector::RunSignInWindow()
{
    const fl::TWebSignInRunner& runner = fl::WebSignInRunner();
    // The client registers the sign-in window (a stand-in that loads the web module) and checks
    // it at start: a missing one is a wiring fault.
    if (!runner)
        throw std::logic_error("WebSignInRunner is not registered");
    fl::TWebSignInRequest request;
    // Strict mode makes QUrl refuse a malformed address instead of repairing it.
    request.StartUrl = QUrl(AuthorizationUrl(), QUrl::StrictMode);
    request.ProfileFolder = ProfileFolder;
    // Whether an answer or a failed page ended the window: a window that ends otherwise after a
    // page began to load was closed by the user.
    bool answered = false, navigated = false;
    request.OnNavigate = [this, &answered, &navigated](const QUrl& url) {
        navigated = true;
        const fl::TWebNavigation n = BrowserBeforeNavigate(url);
        // Stays true once set: a later harmless navigation must not hide that an answer already
        // decided the result.
        answered = answered || n != fl::TWebNavigation::Continue;
        return n;
    };
    request.OnCompleted = [this, &answered](const QUrl& url, int error) {
        // A navigation the handler stopped ends as "aborted": no failure of the provider's page.
        constexpr int abortedByClient = -3;
        // Cancel and Ok both stop the navigation, and the browser reports that stop as an abort.
        // Treating it as a failure would overwrite the message BrowserBeforeNavigate has just set.
        if (error == 0 || error == abortedByClient) return fl::TWebNavigation::Continue;
        answered = true;
        return BrowserNavigateError(url, error);
    };
    const bool ok = runner(request);
    // BrowserBeforeNavigate leaves "Error opening" in LastError at each page. When the user simply
    // closes the window that text would be misleading, so it is replaced; the message of a real
    // answer or failed page is kept.
    if (!ok && !answered && navigated) LastError = LangText("TIdentityTexts", "txtSignInCancelled");
    return ok;
}

// Gets tokens without the window if the refresh token still works, and through the window
// otherwise. LoadConfig must have run before, or the endpoint test below fails.
bool TOidcConnector::Login()
{
    id_token.clear();
    access_token.clear();
    if (RefreshToken()) {
        FLoggedIn = true;
        return true;
    }
    // The refresh was impossible or refused, so the old token is dropped before a new sign-in
    // starts.
    refresh_token.clear();
    if (!IsHttpsAddress(authorization_endpoint)) {
        LastError = LangText("TIdentityTexts", "txtConfigNotLoaded");
        FLoggedIn = false;
        return false;
    }
    BeginSignIn();
    FLoggedIn = RunSignInWindow();
    // State and verifier have done their work. FNonce must stay, because ValidateIdToken compares
    // it with the token after Login has returned.
    FState.clear();
    FCodeVerifier.clear();
    return FLoggedIn;
}

// ---- token requests ---------------------------------------------------------------------------

bool TOidcConnector::HandleTokenReply(const fl::HttpResponse& r, const QString& url, bool clientCredentials)
{
    // The checks run from the outside in: transfer, empty error reply, JSON form, the provider's
    // own error, status. Tokens held so far are untouched until all of these have passed.
    if (!r.Ok()) {
        LastError = TransferError(r, url);
        return false;
    }
    if (!StatusOk(r.Status) && r.Body.isEmpty()) {
        LastError = StatusLine(r);
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.Body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        LastError = LangText("TIdentityTexts", "txtAnswerNotJson").arg(ShownUrl(QUrl(url)));
        return false;
    }
    const QJsonObject o = doc.object();
    // Tested before the status, so a description counts as a refusal even in a reply with status
    // 200.
    if (o.contains(QLatin1String("error_description"))) {
        LastError = ValueText(o.value(QLatin1String("error_description")));
        return false;
    }
    if (!StatusOk(r.Status)) {
        // A refusal without a description: its "error" code, never the body (it may echo a token).
        const QString e = ValueText(o.value(QLatin1String("error")));
        LastError = e.isEmpty() ? QStringLiteral("%1 (%2)").arg(r.StatusText).arg(r.Status) : e;
        return false;
    }
    // An application token has no user: only the access token is replaced, and a user's id token
    // and refresh token stay as they are.
    if (clientCredentials) {
        access_token.clear();
        if (!o.contains(QLatin1String("access_token"))) return false;
        access_token = ValueText(o.value(QLatin1String("access_token")));
        return true;
    }
    refresh_token.clear();
    id_token.clear();
    access_token.clear();
    // All three come from the same reply. One that is missing becomes empty, so tokens of
    // different replies never mix.
    refresh_token = ValueText(o.value(QLatin1String("refresh_token")));
    id_token = ValueText(o.value(QLatin1String("id_token")));
    access_token = ValueText(o.value(QLatin1String("access_token")));
    // A refreshed token answers no sign-in; the code exchange marks its own token below.
    FIdTokenAnswersSignIn = false;
    return !id_token.isEmpty() || !access_token.isEmpty();
}

// body is taken by value because it may hold the client secret, the code or the refresh token;
// this copy is overwritten with zeros before it is freed. The endpoint is passed twice, once to
// send to and once for the messages.
bool TOidcConnector::RequestTokens(QString body, bool clientCredentials)
{
    const bool ok = Caught([&] { return HandleTokenReply(PostForm(token_endpoint, body), token_endpoint, clientCredentials); });
    body.fill(QChar(0));
    return ok;
}

bool TOidcConnector::GetAccessToken()
{
    if (code.isEmpty()) return false;
    // The code goes in as answer.Raw gave it, with no second encoding. The verifier matches the
    // challenge in AuthorizationUrl. The flag below is set after the request because
    // HandleTokenReply resets it.
    const bool ok = RequestTokens(QStringLiteral("client_id=") + SignInFormEncode(ClientId) + QStringLiteral("&code=") + code +
                                      QStringLiteral("&redirect_uri=") + SignInFormEncode(RedirectURI) +
                                      QStringLiteral("&grant_type=authorization_code&scope=") + ScopeString() +
                                      QStringLiteral("&state=") + SignInFormEncode(FState) + QStringLiteral("&nonce=") + SignInFormEncode(FNonce) +
                                      (FCodeVerifier.isEmpty() ? QString() : QStringLiteral("&code_verifier=") + SignInFormEncode(FCodeVerifier)),
                                  false);
    // The exchange sent this sign-in's nonce: its id token answers this sign-in as the browser's would.
    if (!FNonce.isEmpty()) FIdTokenAnswersSignIn = true;
    return ok;
}

// Exchanges the refresh token for new ones. Success leaves FIdTokenAnswersSignIn false, so
// ValidateIdToken asks the new id token for no nonce.
bool TOidcConnector::RefreshToken()
{
    if (refresh_token.isEmpty()) return false;
    return RequestTokens(QStringLiteral("client_id=") + SignInFormEncode(ClientId) + QStringLiteral("&refresh_token=") +
                             SignInFormEncode(refresh_token) + QStringLiteral("&redirect_uri=") + SignInFormEncode(RedirectURI) +
                             QStringLiteral("&grant_type=refresh_token&scope=") + ScopeString(),
                         false);
}

// Signs in as the application itself, with the client secret and without a window or a user.
// BaseAPI names the service the token is meant for.
bool TOidcConnector::GetApplicationToken()
{
    return RequestTokens(QStringLiteral("client_id=") + SignInFormEncode(ClientId) + QStringLiteral("&client_secret=") +
                             SignInFormEncode(ClientSecret) + QStringLiteral("&redirect_uri=") + SignInFormEncode(RedirectURI) +
                             QStringLiteral("&audience=") + SignInFormEncode(BaseAPI) + QStringLiteral("&grant_type=client_credentials") +
                             ExtraApplicationTokenParams(),
                         true);
}

// ---- validation -------------------------------------------------------------------------------

bool TOidcConnector::ValidateTokens()
{
    // The id token comes first and is required when its response type is set: if it is missing,
    // validation fails and does not fall back to the access token. With the code type alone, an id
    // token from the exchange is still the one checked.
    if (HasResponseType(TResponseType::rtIdToken) || !id_token.isEmpty()) return ValidateIdToken();
    if (HasResponseType(TResponseType::rtCode) || !access_token.isEmpty()) return ValidateAccessToken();
    LastError = LangText("TIdentityTexts", "txtUnsupportedResponseType");
    return false;
}

// The base expects the configured issuer and ignores the claims. An override that reads them must
// bear in mind that ValidateIdToken calls it before the signature is checked.
QString TOidcConnector::ExpectedIssuer(const QJsonObject&) const
{
    return issuer;
}

// Checks form, claims, key and signature in this order. The claims come before the key because
// they cost nothing, while LoadKey may need a download.
bool TOidcConnector::ValidateIdToken()
{
    if (id_token.isEmpty()) {
        LastError = LangText("TIdentityTexts", "txtEmptyIdToken");
        return false;
    }
    // The message says which check failed, so that a wrong client id, issuer or clock can be told
    // apart from a forged token.
    fl::TJoseToken token;
    try {
        token = fl::ParseCompactJws(id_token.toUtf8());
    } catch (const std::exception&) {
        LastError = fl::IdTokenRefusal(QStringLiteral("unreadable"));
        return false;
    }
    try {
        // An empty Nonce in the check means "do not compare". When an answer to a sign-in is at
        // hand but FNonce is empty, a text that is not empty is set instead, so that a token
        // without a nonce fails.
        fl::TIdTokenCheck check;
        check.Issuer = ExpectedIssuer(token.Claims);
        check.ClientId = ClientId;
        // A token that answers this sign-in, from the browser or the token endpoint, must carry its nonce.
        if (FIdTokenAnswersSignIn) check.Nonce = FNonce.isEmpty() ? QStringLiteral("\x01") : FNonce;
        // Preset because an empty issuer ends the test below before CheckIdTokenClaims could write
        // a reason.
        QString reason = QStringLiteral("issuer");
        if (check.Issuer.isEmpty() || !fl::CheckIdTokenClaims(token.Claims, check, &reason)) {
            LastError = fl::IdTokenRefusal(reason);
            return false;
        }
        TEvpPkey key = LoadKey(token.Kid());
        if (!key) {
            LastError = fl::IdTokenRefusal(QStringLiteral("key"));
            return false;
        }
        if (!fl::VerifyJws(token, key.get())) {
            LastError = fl::IdTokenRefusal(QStringLiteral("signature"));
            return false;
        }
        // The names count only once the token has proved itself.
        if (token.Claims.contains(UserNameClaim)) UserName = ValueText(token.Claims.value(UserNameClaim));
        if (token.Claims.contains(UserIdClaim)) user_id = ValueText(token.Claims.value(UserIdClaim));
        return true;
    } catch (const std::exception& e) {
        // An exception from the key import or the key download matches none of the named checks,
        // so its own text follows the general message.
        LastError = fl::IdTokenRefusal(QString()) + QLatin1Char(' ') + QString::fromUtf8(e.what());
    }
    return false;
}

// The access token is not taken apart here: it counts as valid when the user-info endpoint accepts
// it. An error status must raise for that, hence the true in the call.
bool TOidcConnector::ValidateAccessToken()
{
    if (access_token.isEmpty()) {
        LastError = LangText("TIdentityTexts", "txtEmptyAccessToken");
        return false;
    }
    return Caught([&] {
        const QJsonObject o = GetUserInfoObject(
            {{"Accept", "application/json"}, {"Authorization", QByteArray("Bearer ") + access_token.toUtf8()}}, true);
        if (o.contains(UserNameClaim)) UserName = ValueText(o.value(UserNameClaim));
        if (o.contains(UserIdClaim)) user_id = ValueText(o.value(UserIdClaim));
        return true;
    });
}

// Shows the claims without checking signature or expiry, so the result is for display and not for
// decisions. On failure the message itself is returned in place of the JSON.
QString TOidcConnector::GetClaims()
{
    try {
        const QString token = id_token.isEmpty() ? access_token : id_token;
        const fl::TJoseToken t = fl::ParseCompactJws(token.toUtf8());
        return AsciiJson(QJsonDocument(t.Claims).toJson(QJsonDocument::Compact));
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// With statusCounts an error status raises the most telling text there is: the status line for an
// empty body, the JSON body if it parses, else a text like "Unauthorized (401)". Without it the
// status is ignored and only the body's form counts.
QJsonObject TOidcConnector::GetUserInfoObject(const fl::HttpHeaders& headers, bool statusCounts)
{
    const fl::HttpResponse r =
        GetHttps(userinfo_endpoint, headers, TokenReplyCap, LangText("TIdentityTexts", "txtNoUserInfo"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.Body, &error);
    if (statusCounts && !StatusOk(r.Status)) {
        if (r.Body.isEmpty()) throw Exception(StatusLine(r));
        if (error.error == QJsonParseError::NoError) throw Exception(CompactJson(doc));
        throw Exception(QStringLiteral("%1 (%2)").arg(r.StatusText).arg(r.Status));
    }
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Exception(LangText("TIdentityTexts", "txtAnswerNotJson").arg(ShownUrl(QUrl(userinfo_endpoint))));
    return doc.object();
}

std::unique_ptr<TOidcUser> TOidcConnector::GetUserInfo()
{
    return Caught([&] {
        GetUserInfoObject(SetApiHeaders(), false);
        return std::make_unique<TOidcUser>();
    });
}

// The provider's page is shown only when its address is known and a window is registered; the
// tokens go in either case. The refresh token has to go too, or the next Login would sign the same
// user in without asking.
void TOidcConnector::Logout()
{
    if (!end_session_endpoint.isEmpty() && fl::WebSignInShower()) {
        fl::TWebSignInRequest request;
        request.StartUrl = QUrl(end_session_endpoint);
        request.ProfileFolder = ProfileFolder;
        fl::WebSignInShower()(request);
    }
    id_token.clear();
    access_token.clear();
    refresh_token.clear();
    FLoggedIn = false;
}

// ---- directory requests -----------------------------------------------------------------------

fl::HttpHeaders TOidcConnector::SetApiHeaders() const
{
    // Built anew for each request, so a token renewed between two pages is used at once.
    return {{"Accept", "application/json"},
            {"Authorization", QByteArray("Bearer ") + access_token.toUtf8()},
            {"ConsistencyLevel", "eventual"},
            {"Content-Type", "application/json"}};
}

// Escapes a value for use inside a directory address, byte by byte in UTF-8: "a/b é" becomes
// "a%2Fb%20%C3%A9". The single quote is not escaped, so a caller that puts the value between
// quotes has to deal with quotes inside it.
QString TOidcConnector::UrlPart(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QString out;
    for (const char ch : utf8) {
        const auto c = uchar(ch);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '&' || c == '#' || c == '?' || c == '%' || c == '+' || c == '/' ||
            c == '\\' || c == '<' || c == '>')
            out += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QLatin1Char(char(c));
    }
    return out;
}

namespace {
// The fixed parts of the directory addresses hold blanks and quotes that no URL may carry.
QString SendableUrl(const QString& url)
{
    // "%" is left alone, because values that went through UrlPart already hold escapes that must
    // not be escaped again.
    QString out = url;
    out.replace(QLatin1Char(' '), QStringLiteral("%20"));
    out.replace(QLatin1Char('"'), QStringLiteral("%22"));
    return out;
}
} // namespace

// Fetches one directory page. The style decides what an error says. For a 404 with a JSON body, S
// gives "Not Found (404)" without reading the body, J gives the whole body, and the rest give its
// "message" text, or status and number when there is none.
QJsonDocument TOidcConnector::ApiGet(const QString& url, TFailStyle style) const
{
    const QString sendable = SendableUrl(url);
    // The bearer token never travels in clear.
    const fl::HttpResponse r = GetHttps(sendable, SetApiHeaders(), DirectoryPageCap,
                                        LangText("TIdentityTexts", "txtDirectoryNotHttps").arg(ShownUrl(QUrl(sendable))));
    const bool failed = !StatusOk(r.Status);
    const QString statusText = r.StatusText.isEmpty() ? QStringLiteral("HTTP") : r.StatusText;
    if (failed && style == TFailStyle::S) throw Exception(QStringLiteral("%1 (%2)").arg(statusText).arg(r.Status));
    // With an empty body these two styles give the bare status text. It has to happen before the
    // parsing below, where an empty body counts as an error and gets the number added.
    if (failed && r.Body.isEmpty() && (style == TFailStyle::EM || style == TFailStyle::J)) throw Exception(statusText);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.Body, &error);
    if (error.error != QJsonParseError::NoError) {
        if (failed) throw Exception(QStringLiteral("%1 (%2)").arg(statusText).arg(r.Status));
        throw Exception(LangText("TIdentityTexts", "txtDirectoryNotJson").arg(ShownUrl(QUrl(sendable))));
    }
    if (failed && style == TFailStyle::J) throw Exception(CompactJson(doc));
    if (failed) {
        const QJsonValue message = doc.object().value(QLatin1String("message"));
        if (message.isString()) throw Exception(message.toString());
        throw Exception(QStringLiteral("%1 (%2)").arg(statusText).arg(r.Status));
    }
    return doc;
}

// Follows a dotted path: "a.b" reads member b of object a. A dot is always a separator, so a
// member with a dot in its own name cannot be reached. A step that is missing or no object gives
// Undefined, which the readers below tell apart from null.
QJsonValue TOidcConnector::JsonPath(const QJsonObject& json, const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('.'));
    QJsonObject o = json;
    for (int i = 0; i < parts.size() - 1; ++i) {
        const QJsonValue v = o.value(parts.at(i));
        if (!v.isObject()) return QJsonValue(QJsonValue::Undefined);
        o = v.toObject();
    }
    return o.value(parts.last());
}

// A missing member leaves the field as it was, whereas an explicit null sets it to empty text.
void TOidcConnector::ReadText(const QJsonObject& json, const QString& path, QString& field)
{
    const QJsonValue v = JsonPath(json, path);
    if (!v.isUndefined()) field = ValueText(v);
}

// Only a real JSON boolean counts; null or the text "true" leaves the field unchanged.
void TOidcConnector::ReadBool(const QJsonObject& json, const QString& path, bool& field)
{
    const QJsonValue v = JsonPath(json, path);
    if (v.isBool()) field = v.toBool();
}

void TOidcConnector::ListPages(QString url, const QString& arrayPath, const QString& nextPath, TFailStyle style,
                               const std::function<void(const QJsonArray&)>& add, bool progress)
{
    // Each round handles one page, and url is empty again unless that page named a next one. With
    // an empty nextPath the loop ends after the first page.
    while (!url.isEmpty()) {
        const QJsonDocument doc = ApiGet(url, style);
        const QJsonObject o = doc.object();
        const QJsonValue items = JsonPath(o, arrayPath);
        // A reply that is not an object, or has no array at the path, is raised with its full
        // text, since it usually explains itself.
        if (!doc.isObject() || !items.isArray()) throw Exception(CompactJson(doc));
        // Entries are handed over page by page, so when a later page fails the caller already
        // holds those of the earlier ones.
        add(items.toArray());
        url.clear();
        if (!nextPath.isEmpty()) {
            const QJsonValue next = JsonPath(o, nextPath);
            if (next.isString()) url = next.toString();
            // The next page stays with the directory the listing began at.
            if (!url.isEmpty() && !IsHttpsAddress(url)) throw Exception(LangText("TIdentityTexts", "txtNextPageNotHttps"));
        }
        // Called after the page has been added, so the handler sees its entries already in place.
        if (progress && OnProgress) OnProgress(this);
    }
}

