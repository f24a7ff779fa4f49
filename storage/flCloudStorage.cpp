#include "storage/flCloudStorage.h"

#include "identity/flSignInAnswer.h"
#include "passkeys/flBase64Url.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flUrlEncoding.h"
#include "platform/flWait.h"
#include "services/flUtilities.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QDir>
#include <QUrl>
#include <cmath>

namespace {

constexpr qint64 kMaxJsonAnswer = 16ll * 1024 * 1024;

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Items

TCloudItem::~TCloudItem() = default;

void TCloudItem::Assign(const TCloudItem& source)
{
    Id = source.Id;
    Name = source.Name;
    Path = source.Path;
    Size = source.Size;
    LastModified = source.LastModified;
    SetIsFolder(source.FIsFolder);
    ContentHash = source.ContentHash;
}

void TCloudItem::SetIsFolder(bool value)
{
    if (value == FIsFolder) return;
    FIsFolder = value;
    if (value && !FSubItems) FSubItems = std::make_unique<TCloudItems>(this);
}

QString TCloudItem::GetFullPath() const
{
    QString path;
    for (const TCloudItem* item = this; item; item = item->FCollection ? item->FCollection->ParentItem() : nullptr)
        if (!item->Name.isEmpty()) path.prepend(QLatin1Char('/') + item->Name);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

TCloudItem* TCloudItems::Add()
{
    FItems.push_back(std::make_unique<TCloudItem>(this));
    return FItems.back().get();
}

void TCloudItems::Adopt(std::unique_ptr<TCloudItem> item)
{
    item->FCollection = this;
    FItems.push_back(std::move(item));
}

std::unique_ptr<TCloudItem> TCloudItems::Take(TCloudItem* item)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == item) {
            std::unique_ptr<TCloudItem> taken = std::move(*it);
            FItems.erase(it);
            return taken;
        }
    return nullptr;
}

TCloudItem* TCloudItems::FindByName(const QString& name) const
{
    for (const auto& item : FItems)
        if (SameText(item->Name, name)) return item.get();
    return nullptr;
}

TCloudItem* TCloudItems::FindById(const QString& id) const
{
    for (const auto& item : FItems)
        if (SameText(item->Id, id)) return item.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Shared settings and text helpers

TCloudOrigins& CloudOrigins()
{
    static TCloudOrigins origins;
    return origins;
}

TCloudTimeouts& CloudTimeouts()
{
    static TCloudTimeouts timeouts;
    return timeouts;
}

QString CloudURLEncode(const QString& text)
{
    return fl::FormUrlEncode(text, "!$'()*-.@_");
}

QString CloudURLDecode(const QString& text)
{
    return fl::FormUrlDecode(text);
}

QString CloudJsonString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        if (u == '"')
            out += QStringLiteral("\\\"");
        else if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u < 32 || u > 127)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    return out + QLatin1Char('"');
}

// ---------------------------------------------------------------------------------------------
// The base

TFlCloudStorage::TFlCloudStorage(TCloudStorageType type, fl::TCloudService service) : FType(type)
{
    const fl::TCloudRegistration& reg = fl::CloudRegistration(service);
    ClientId = reg.ClientId;
    ClientSecret = reg.ClientSecret;
    RedirectURI = reg.RedirectURI;
    CallbackURI = reg.CallbackURI;
    FHTTPClient.UserAgent = QStringLiteral("FerrolockKeep/19.0");
    FHTTPClient.Http11 = true;
    FHTTPClient.ConnectTimeoutMs = CloudTimeouts().ConnectMs;
    FHTTPClient.TimeoutMs = 0; // a file may take long; a silent server ends it through the stall limit
    FHTTPClient.StallTimeoutSec = CloudTimeouts().StallSec;
    FHTTPClient.ExtraCaPem = CloudOrigins().ExtraTrustAnchors;
    FHTTPClient.EnableConnectionReuse();
    FState = QString::number(fl::GetTickCount32());
    FRootFolder = std::make_unique<TCloudItem>();
    FRootFolder->SetIsFolder(true);
}

TFlCloudStorage::~TFlCloudStorage() = default;

QString TFlCloudStorage::DisplayName() const
{
    return TCloudStorageFactory::GetDisplayName(FType);
}

void TFlCloudStorage::SetCloudTokens(const QString& access, const QString& refresh, TDateTime expires)
{
    Access_Token = access;
    Refresh_Token = refresh;
    Token_Expires = expires;
}

void TFlCloudStorage::Fail(const QString& message)
{
    throw Exception(message);
}

bool TFlCloudStorage::Guard(const std::function<bool()>& body)
{
    return CatchInto(FLastError, body, false);
}

TCloudItem* TFlCloudStorage::GuardItem(const std::function<TCloudItem*()>& body)
{
    TCloudItem* result = nullptr;
    Guard([&] {
        result = body();
        return result != nullptr;
    });
    return result;
}

QString TFlCloudStorage::ScopeText() const
{
    return CloudURLEncode(FScopes.join(QLatin1Char(' ')));
}

void TFlCloudStorage::BeginAuthorization()
{
    FState = fl::RandomToken();
    FCodeVerifier = fl::RandomToken();
    FCode.clear();
}

QString TFlCloudStorage::AuthorizationExtras() const
{
    return QStringLiteral("&state=") + FState + QStringLiteral("&code_challenge=") + fl::PkceChallenge(FCodeVerifier) +
           QStringLiteral("&code_challenge_method=S256");
}

QString TFlCloudStorage::GetAuthorizeURL()
{
    return FAuthorizationEndpoint + QStringLiteral("?client_id=") + CloudURLEncode(ClientId) +
           QStringLiteral("&response_type=code") + QStringLiteral("&redirect_uri=") + CloudURLEncode(RedirectURI) +
           QStringLiteral("&scope=") + ScopeText() + AuthorizationExtras();
}

QString TFlCloudStorage::GetTokenRequestBody()
{
    QString body = QStringLiteral("client_id=") + CloudURLEncode(ClientId) + QStringLiteral("&code=") + FCode +
                   QStringLiteral("&redirect_uri=") + CloudURLEncode(RedirectURI) +
                   QStringLiteral("&grant_type=authorization_code");
    if (!ClientSecret.isEmpty()) body += QStringLiteral("&client_secret=") + CloudURLEncode(ClientSecret);
    return body + QStringLiteral("&code_verifier=") + FCodeVerifier;
}

void TFlCloudStorage::PrepareRequest()
{
    RemoveHeaders();
    SetContentType("application/json");
    SetHeader("Accept", QStringLiteral("application/json"));
    SetHeader("Authorization", QStringLiteral("Bearer ") + Access_Token);
}

void TFlCloudStorage::PrepareFor(const TCloudRequest& request)
{
    if (request.Bare) {
        RemoveHeaders();
        SetContentType(request.ContentType);
        SetHeader("Authorization", QStringLiteral("Bearer ") + Access_Token);
    } else {
        PrepareRequest();
    }
    FHeaders += request.Headers;
}

void TFlCloudStorage::RemoveHeaders()
{
    FHeaders.clear();
    FContentType.clear();
}

void TFlCloudStorage::SetHeader(const QByteArray& name, const QString& value)
{
    FHeaders.append({name, value.toUtf8()});
}

fl::HttpRequest TFlCloudStorage::NewRequest(const QByteArray& method, const QString& url)
{
    fl::HttpRequest r = FHTTPClient.NewRequest(method, url);
    if (!FContentType.isEmpty()) r.Headers.append({"Content-Type", FContentType});
    r.Headers += FHeaders;
    r.NoDefaultContentType = true;
    r.FollowRedirects = true;
    r.MaxBodyBytes = kMaxJsonAnswer;
    return r;
}

fl::HttpResponse TFlCloudStorage::Perform(fl::HttpRequest& request, bool transfer)
{
    FTransferAborted = false;
    if (transfer && FOnDataTransfer) {
        const bool sending = request.BodySource || !request.Mime.isEmpty();
        request.OnProgress = [this, sending](qint64 downTotal, qint64 downNow, qint64 upTotal, qint64 upNow) {
            if (FTransferAborted) return false;
            bool abort = false;
            if (sending)
                FOnDataTransfer(this, upTotal, upNow, abort);
            else
                FOnDataTransfer(this, downTotal, downNow, abort);
            if (abort) FTransferAborted = true;
            return !abort;
        };
    }
    fl::HttpResponse response = Transport ? Transport(request) : fl::HttpPerform(request);
    if (FTransferAborted) throw Exception(LangText("TFlCloudStorage", "txtTransferAborted"));
    if (!response.Ok()) throw Exception(response.ErrorText);
    return response;
}

fl::HttpResponse TFlCloudStorage::Send(const QByteArray& method, const QString& url, const QByteArray& body)
{
    fl::HttpRequest r = NewRequest(method, url);
    r.Body = body;
    fl::HttpResponse response = Perform(r, false);
    CheckResponse(response);
    return response;
}

fl::HttpResponse TFlCloudStorage::Send(const TCloudRequest& request)
{
    PrepareFor(request);
    return Send(request.Method, request.Url, request.Body);
}

fl::HttpResponse TFlCloudStorage::SendFile(const QByteArray& method, const QString& url, const QString& localFileName)
{
    QFile file(localFileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail(LangText("TFlCloudStorage", "txtCannotOpenFileReason").arg(QDir::toNativeSeparators(localFileName), file.errorString()));
    fl::HttpRequest r = NewRequest(method, url);
    r.BodySource = &file;
    fl::HttpResponse response = Perform(r, true);
    CheckResponse(response);
    return response;
}

fl::HttpResponse TFlCloudStorage::SendForm(const QByteArray& method, const QString& url,
                                           const QList<fl::HttpMimePart>& parts)
{
    for (const fl::HttpMimePart& p : parts)
        if (!p.FileName.isEmpty() && !QFileInfo(p.FileName).isReadable())
            Fail(LangText("TFlCloudStorage", "txtCannotOpenFile").arg(QDir::toNativeSeparators(p.FileName)));
    fl::HttpRequest r = NewRequest(method, url);
    r.Mime = parts;
    fl::HttpResponse response = Perform(r, true);
    CheckResponse(response);
    return response;
}

void TFlCloudStorage::Receive(const QByteArray& method, const QString& url, const QByteArray& body,
                              const QString& localFileName)
{
    fl::AtomicFileWriter writer(localFileName, true);
    fl::HttpRequest r = NewRequest(method, url);
    r.Body = body;
    r.BodySink = &writer.device();
    fl::HttpResponse response = Perform(r, true);
    writer.device().flush();
    if (response.Status < 200 || response.Status > 399) {
        // The error answer went into the temporary file.
        QFile answer(writer.tempPath());
        if (answer.open(QIODevice::ReadOnly)) response.Body = answer.read(64 * 1024);
        CheckResponse(response);
    }
    bool numeric = false;
    const qint64 expected = response.Header("Content-Length").toLongLong(&numeric);
    if (numeric && expected != writer.device().size())
        Fail(ChooseCountForms(LangText("TFlCloudStorage", "txtDownloadEnded"), {writer.device().size(), expected}).arg(writer.device().size()).arg(expected));
    writer.commit();
}

void TFlCloudStorage::CheckResponse(const fl::HttpResponse& response)
{
    if (response.Status >= 200 && response.Status <= 399) return;
    if (!response.Body.isEmpty()) {
        FLastError = GetErrorText(response.Body);
        throw Exception(FLastError);
    }
    throw Exception(QStringLiteral("%1 (%2)").arg(response.StatusText).arg(response.Status));
}

QString TFlCloudStorage::GetErrorText(const QByteArray& body) const
{
    if (body.isEmpty()) return QString();
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        if (o.value(u"error_description").isString()) return o.value(u"error_description").toString();
        if (o.value(u"error_summary").isString()) return o.value(u"error_summary").toString();
        if (o.value(u"error").isObject() && o.value(u"error").toObject().value(u"message").isString())
            return o.value(u"error").toObject().value(u"message").toString();
        if (o.value(u"error").isString()) return o.value(u"error").toString();
    }
    return QString::fromUtf8(body);
}

QJsonObject TFlCloudStorage::ParseAnswer(const fl::HttpResponse& response) const
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.Body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Exception(LangText("TFlCloudStorage", "txtInvalidJson"));
    return doc.object();
}

namespace {
// A member that must be a string when present.
bool OptionalString(const QJsonObject& o, const char* name, QString& value)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull()) return false;
    if (!v.isString())
        throw Exception(LangText("TFlCloudStorage", "txtInvalidValue").arg(QLatin1String(name)));
    value = v.toString();
    return true;
}
} // namespace

bool TFlCloudStorage::TakeTokens(const QJsonObject& answer, bool keepRefreshToken)
{
    // Everything is read and checked first: a damaged answer changes nothing.
    QString access, refresh;
    const bool hasRefresh = OptionalString(answer, "refresh_token", refresh);
    if (!OptionalString(answer, "access_token", access) || access.isEmpty())
        throw Exception(LangText("TFlCloudStorage", "txtNoAccessToken"));
    const QJsonValue expires = answer.value(u"expires_in");
    if (!keepRefreshToken) Refresh_Token = hasRefresh ? refresh : QString();
    Access_Token = access;
    // Whole seconds of a plausible lifetime (a cast of anything beyond 64 bits is undefined).
    const double seconds = expires.toDouble();
    if (expires.isDouble() && seconds >= 0 && seconds <= 1e12 && seconds == std::floor(seconds))
        Token_Expires = fl::Now() + seconds / 86400.0;
    return !Access_Token.isEmpty();
}

bool TFlCloudStorage::RequestToken()
{
    if (FCode.isEmpty()) return false;
    return Guard([this] {
        RemoveHeaders();
        SetContentType("application/x-www-form-urlencoded");
        const fl::HttpResponse r = Send("POST", FTokenEndpoint, GetTokenRequestBody().toUtf8());
        return TakeTokens(ParseAnswer(r));
    });
}

bool TFlCloudStorage::TestTokens()
{
    if (Access_Token.isEmpty()) return false;
    return Guard([this] {
        Send(Request(TCloudCall::TestTokens, nullptr, QString()));
        return true;
    });
}

bool TFlCloudStorage::RefreshAccess()
{
    if (Refresh_Token.isEmpty()) return false;
    return Guard([this] {
        RemoveHeaders();
        SetContentType("application/x-www-form-urlencoded");
        const QString body = QStringLiteral("client_id=") + CloudURLEncode(ClientId) + QStringLiteral("&client_secret=") +
                             CloudURLEncode(ClientSecret) + QStringLiteral("&refresh_token=") +
                             CloudURLEncode(Refresh_Token) + QStringLiteral("&grant_type=refresh_token");
        return TakeTokens(ParseAnswer(Send("POST", FTokenEndpoint, body.toUtf8())), FKeepRefreshToken);
    });
}

void TFlCloudStorage::RevokeToken()
{
    Access_Token.clear();
    Refresh_Token.clear();
    Token_Expires = 0;
    FLoggedIn = false;
}

fl::TWebNavigation TFlCloudStorage::CatchRedirect(const QUrl& url)
{
    if (!url.isValid()) return fl::TWebNavigation::Continue;
    // Never the query or fragment: they carry codes and tokens.
    FLastError = LangText("TFlCloudStorage", "txtErrorOpening")
                     .arg(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString());
    if (CallbackURI.isEmpty() || !SameRedirectTarget(url, QUrl(CallbackURI))) return fl::TWebNavigation::Continue;
    const TRedirectAnswer answer(url);
    if (!answer.Value(QStringLiteral("error")).isEmpty()) {
        for (const char* name : {"error_description", "message", "error"}) {
            const QString v = answer.Value(QLatin1String(name));
            if (!v.isEmpty()) {
                FLastError = v;
                break;
            }
        }
        return fl::TWebNavigation::Cancel;
    }
    if (!answer.Has(QStringLiteral("code"))) return fl::TWebNavigation::Block;
    // An answer to another sign-in (or a forged one) is not taken.
    if (FState.isEmpty() || answer.Raw(QStringLiteral("state")) != FState) {
        FLastError = LangText("TFlCloudStorage", "txtForeignSignIn");
        return fl::TWebNavigation::Block;
    }
    // The code goes to the token request as it came.
    FCode = answer.Raw(QStringLiteral("code"));
    FState.clear(); // later navigations are ignored
    return RequestToken() ? fl::TWebNavigation::Ok : fl::TWebNavigation::Cancel;
}

bool TFlCloudStorage::Login()
{
    Access_Token.clear();
    if (RefreshAccess()) {
        FLoggedIn = true;
        return true;
    }
    Refresh_Token.clear();
    const fl::TWebSignInRunner& runner = fl::WebSignInRunner();
    if (!runner) {
        FLastError = LangText("TFlCloudStorage", "txtNoSignInWindow");
        FLoggedIn = false;
        return false;
    }
    BeginAuthorization();
    fl::TWebSignInRequest request;
    request.StartUrl = QUrl(GetAuthorizeURL());
    request.ProfileFolder = ProfileFolder;
    // Whether the callback ended the window: a window that ends otherwise after a page began to
    // load was closed by the user, which is no failure to open anything.
    bool answered = false, navigated = false;
    request.OnNavigate = [this, &answered, &navigated](const QUrl& url) {
        navigated = true;
        const fl::TWebNavigation n = CatchRedirect(url);
        answered = answered || n != fl::TWebNavigation::Continue;
        return n;
    };
    const bool ok = runner(request);
    if (!ok && !answered && navigated) FLastError = LangText("TIdentityTexts", "txtSignInCancelled");
    FCode.clear();
    FCodeVerifier.clear();
    FLoggedIn = ok && !Access_Token.isEmpty();
    return FLoggedIn;
}

void TFlCloudStorage::Logout()
{
    Access_Token.clear();
    Refresh_Token.clear();
    Token_Expires = 0;
    FLoggedIn = false;
}

void TFlCloudStorage::SetCloudTransferEvent(std::function<void(int64_t, int64_t, bool&)> event)
{
    if (!event) {
        FOnDataTransfer = nullptr;
        return;
    }
    FOnDataTransfer = [event](TFlCloudStorage*, int64_t total, int64_t done, bool& abort) { event(total, done, abort); };
}

void TFlCloudStorage::CloudSignOut()
{
    RevokeToken();
    Logout();
}

// ---------------------------------------------------------------------------------------------
// Factory

std::unique_ptr<TFlCloudStorage> TCloudStorageFactory::CreateStorage(int storageType)
{
    switch (storageType) {
    case cstDropbox: return std::make_unique<TFlDropboxStorage>();
    case cstGoogleDrive: return std::make_unique<TFlGoogleDriveStorage>();
    case cstOneDrive: return std::make_unique<TFlOneDriveStorage>();
    case cstOneDriveForBusiness: {
        auto storage = std::make_unique<TFlOneDriveStorage>();
        storage->SetForBusiness(true);
        return storage;
    }
    case cstBox: return std::make_unique<TFlBoxStorage>();
    case cstHiDrive: return std::make_unique<TFlHiDriveStorage>();
    default: throw Exception(LangText("TFlCloudStorage", "txtUnsupportedType"));
    }
}

QString TCloudStorageFactory::GetDisplayName(int storageType)
{
    switch (storageType) {
    case cstDropbox: return QStringLiteral("Dropbox");
    case cstGoogleDrive: return QStringLiteral("Google Drive");
    case cstOneDrive: return QStringLiteral("Microsoft OneDrive");
    case cstOneDriveForBusiness: return QStringLiteral("Microsoft OneDrive for Business");
    case cstBox: return QStringLiteral("Box");
    case cstHiDrive: return QStringLiteral("HiDrive");
    default: return LangText("TFlCloudStorage", "txtUnknown");
    }
}

std::unique_ptr<TStorageConnector> CreateCloudConnector(uint32_t locationId)
{
    int kind = -1;
    switch (locationId) {
    case LocationIdDropbox: kind = cstDropbox; break;
    case LocationIdGoogleDrive: kind = cstGoogleDrive; break;
    case LocationIdOneDrive: kind = cstOneDrive; break;
    case LocationIdBox: kind = cstBox; break;
    case LocationIdHiDrive: kind = cstHiDrive; break;
    case LocationIdOneDrive4B: kind = cstOneDriveForBusiness; break;
    default: return nullptr;
    }
    std::unique_ptr<TFlCloudStorage> storage = TCloudStorageFactory::CreateStorage(kind);
    storage->ProfileFolder = DataFolder() + QStringLiteral("/WebSignIn");
    return storage;
}
