#pragma once
// The client side of OpenID Connect for one configured identity provider: discovery (cached for
// the day), the interactive sign-in in the web sign-in window, the token requests, the id-token
// and access-token checks and the sign-out. The provider kinds (flOidcKinds.h) add directory
// queries.
#include "identity/flOidcProviders.h"
#include "passkeys/flPasskeys.h"
#include "platform/flExceptions.h"
#include "platform/flHttpClient.h"
#include "platform/flWebSignIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

// The error of an operation a connector kind does not provide.
FL_DECLARE_EXCEPTION_TEXT(EAbstractError, Exception) // "Abstract Error"

class TOidcGroups;

// One directory object.
class TOidcObject {
public:
    virtual ~TOidcObject() = default;
    QString id;
    QStringList MemberOf;
    QString name;
    QString Type_;
};

class TOidcUser : public TOidcObject {
public:
    bool Enabled = true;
    QString LastName;
    QString Email;
    QString Department;
    QString MobilePhone;
    QString FirstName;
};

// A list of directory records that owns them.
template <typename T> class TOidcList {
public:
    T& Add()
    {
        FItems.push_back(std::make_unique<T>());
        return *FItems.back();
    }
    int Count() const { return int(FItems.size()); }
    T& GetItem(int i) const { return *FItems.at(size_t(i)); }
    void SetItem(int i, const T& item) { *FItems.at(size_t(i)) = item; }
    T& operator[](int i) const { return GetItem(i); }
    void Clear() { FItems.clear(); }
    // The first item whose id equals id without regard to case; nullptr when none.
    T* FindByObjectId(const QString& id) const
    {
        for (const auto& item : FItems)
            if (item->id.compare(id, Qt::CaseInsensitive) == 0) return item.get();
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

class TOidcUsers : public TOidcList<TOidcUser> {};

class TOidcGroup : public TOidcObject {
public:
    TOidcGroup();
    ~TOidcGroup() override;
    TOidcGroup(const TOidcGroup& other);
    TOidcGroup& operator=(const TOidcGroup& other);
    TOidcGroups& SubGroups() const { return *FSubGroups; }
    TOidcUsers& Members() const { return *FMembers; }
    QString Description;
    QString Email;
    bool SecurityEnabled = true;

private:
    std::unique_ptr<TOidcGroups> FSubGroups;
    std::unique_ptr<TOidcUsers> FMembers;
};

class TOidcGroups : public TOidcList<TOidcGroup> {};

// How long the connectors wait and whom they trust besides the system store; the tests change it
// and put it back. (The Graph root of the Entra kind is GraphEndpoints' in flGraph.h.)
struct TOidcEnvironment {
    int ConnectTimeoutMs = 30000;
    int TimeoutMs = 60000;
    // Extra trust anchors (PEM) for the HTTP client; verification stays on.
    QByteArray ExtraTrustAnchors;
};
TOidcEnvironment& OidcEnvironment();

class TOidcConnector : public QObject {
public:
    explicit TOidcConnector(QObject* owner = nullptr);
    ~TOidcConnector() override;

    // Directory operations; the base has none of them (the kinds provide them).
    virtual void ReadUser(const QJsonObject& json, TOidcUser& user);
    virtual void ReadGroup(const QJsonObject& json, TOidcGroup& group);
    virtual std::unique_ptr<TOidcUser> GetUserInfo();
    virtual std::unique_ptr<TOidcUser> GetUser(const QString& id);
    virtual std::unique_ptr<TOidcUsers> GetUsers(const QString& search);
    virtual std::unique_ptr<TOidcGroup> GetGroup(const QString& id);
    virtual std::unique_ptr<TOidcGroups> GetGroups(const QString& search);
    virtual bool GetMemberOf(TOidcObject& object);
    virtual bool GetMemberUsers(TOidcGroup& group);
    virtual bool GetSubGroups(TOidcGroup& group);
    // The kind's name (the class-level name of its class).
    static QString DisplayName() { return QStringLiteral("OIDC"); }
    virtual QString KindName() const { return DisplayName(); }

    // One element after another of a directory array.
    void ReadUsers(const QJsonArray& json, TOidcUsers& users);
    void ReadGroups(const QJsonArray& json, TOidcGroups& groups);

    // Configuration.
    QString DiscoveryEndpoint;
    QString ClientId;
    QString RedirectURI;
    QString ClientSecret;
    QString UserIdClaim = QStringLiteral("sub");
    QString UserNameClaim = QStringLiteral("preferred_username");
    QString BaseAPI;
    QStringList Scopes{QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("offline_access")};
    TResponseTypes ResponseTypes = ResponseTypeBit(TResponseType::rtCode) | ResponseTypeBit(TResponseType::rtIdToken);
    bool HasResponseType(TResponseType t) const { return (ResponseTypes & ResponseTypeBit(t)) != 0; }
    // Cache files of the discovery document and the key set.
    QString ConfigFile;
    QString PublicKeysFile;
    // The sign-in window's browser profile (a private folder); empty: off the record.
    QString ProfileFolder;

    // Discovery results.
    QString authorization_endpoint;
    QString token_endpoint;
    QString jwks_uri;
    QString end_session_endpoint;
    QString userinfo_endpoint;
    QString issuer;
    QStringList SupportedScopes;

    // Sign-in values.
    QString code;
    QString id_token;
    QString access_token;
    QString refresh_token;
    QString UserName;
    QString user_id;
    QString LastError;
    bool LoggedIn() const { return FLoggedIn; }

    // Raised by the directory listings after each page.
    std::function<void(TOidcConnector* sender)> OnProgress;

    bool LoadConfig();
    // The PEM public key of the provider key with that id; empty when there is none.
    QString LoadPublicKey(const QString& kid);
    bool Login();
    bool GetAccessToken();
    bool RefreshToken();
    bool GetApplicationToken();
    bool ValidateTokens();
    bool ValidateIdToken();
    bool ValidateAccessToken();
    void Logout();
    // The claims of the id token (else the access token) as JSON text, ASCII only.
    QString GetClaims();

    // "code" and "id_token" as requested (form-encoded), and the scopes.
    QString ResponseTypeString() const;
    QString ScopeString() const;
    // The authorization request of the current sign-in.
    QString AuthorizationUrl() const;
    // The sign-in window's handler of every navigation (also the provider's redirects).
    fl::TWebNavigation BrowserBeforeNavigate(const QUrl& url);
    fl::TWebNavigation BrowserNavigateError(const QUrl& url, int code);
    // Starts a sign-in: fresh state, nonce and PKCE verifier.
    void BeginSignIn();

    // An address as it may be shown: without user, query and fragment.
    static QString ShownUrl(const QUrl& url);

protected:
    // The cache files' defaults: the temporary folder and the kind's name.
    void SetDefaultCacheFiles(const QString& kind);
    // Kind-specific parts of the requests.
    virtual QString ExtraAuthorizationParams() const { return QString(); }
    virtual QString ExtraApplicationTokenParams() const { return QString(); }
    // The issuer an id token must name, given its claims.
    virtual QString ExpectedIssuer(const QJsonObject& claims) const;

    // Runs body; a failure it raises goes to LastError and failed is the result.
    template <typename F, typename R = std::invoke_result_t<F&>> R Caught(F body, R failed = R())
    {
        return CatchInto(LastError, body, std::move(failed));
    }

    // The directory headers.
    fl::HttpHeaders SetApiHeaders() const;
    fl::HttpResponse Get(const QString& url, const fl::HttpHeaders& headers, qint64 cap) const;
    // GET of an address that must be https (else raises notHttps); a transfer failure raises too.
    fl::HttpResponse GetHttps(const QString& url, const fl::HttpHeaders& headers, qint64 cap, const QString& notHttps) const;
    fl::HttpResponse PostForm(const QString& url, const QString& body) const;
    // A transfer failure as a message (no query or fragment of the address).
    static QString TransferError(const fl::HttpResponse& r, const QString& url);
    static bool StatusOk(int status) { return status >= 200 && status <= 399; }
    // A refusal without a body: its status text, else "HTTP" and the code.
    static QString StatusLine(const fl::HttpResponse& r);
    static QString CompactJson(const QJsonDocument& doc);

    // Directory request failure styles.
    enum class TFailStyle { M, EM, J, S };
    // GET url with the directory headers; the body as JSON when it succeeded, else raises with
    // the style's message.
    QJsonDocument ApiGet(const QString& url, TFailStyle style) const;
    // Reads pages: each page's array at arrayPath goes to add; the next page's address is at
    // nextPath (empty: one page). OnProgress after each page when progress is set.
    void ListPages(QString url, const QString& arrayPath, const QString& nextPath, TFailStyle style,
                   const std::function<void(const QJsonArray&)>& add, bool progress);
    // The kinds' directory steps (flOidcKinds.cpp). One record: the answer at url read by the
    // kind's reader; objectOnly: any other answer than an object is a failure.
    template <typename T> std::unique_ptr<T> GetRecord(const QString& url, TFailStyle style, bool objectOnly);
    // Every page of a listing into list, which starts empty; OnProgress after each page.
    template <typename L>
    void ReadPagesInto(L& list, const QString& url, const QString& arrayPath, const QString& nextPath, TFailStyle style);
    // The same into a new list; a failure goes to LastError and the result is empty.
    template <typename L>
    std::unique_ptr<L> GetList(const QString& url, const QString& arrayPath, const QString& nextPath, TFailStyle style);
    // The groups object belongs to, from the first page of its memberships.
    void ReadMemberOf(TOidcObject& object, const QString& url, const QString& arrayPath, TFailStyle style);
    // Percent-encodes what a URL cannot carry in a search text or an id.
    static QString UrlPart(const QString& text);
    static QJsonValue JsonPath(const QJsonObject& json, const QString& path);
    static void ReadText(const QJsonObject& json, const QString& path, QString& field);
    static void ReadBool(const QJsonObject& json, const QString& path, bool& field);

    // Reads a token endpoint's answer into the tokens (only the access token for client
    // credentials); false when it holds none.
    bool HandleTokenReply(const fl::HttpResponse& r, const QString& url, bool clientCredentials);
    // Posts a grant to the token endpoint and reads the answer; the body is wiped afterwards.
    bool RequestTokens(QString body, bool clientCredentials);
    // The user-info endpoint's answer as an object; statusCounts: a refusal raises its text.
    QJsonObject GetUserInfoObject(const fl::HttpHeaders& headers, bool statusCounts);

    static constexpr qint64 TokenReplyCap = 1024 * 1024;
    static constexpr qint64 DirectoryPageCap = 16 * 1024 * 1024;

private:
    bool ParseConfig(const QByteArray& data, bool* badJson = nullptr);
    TEvpPkey LoadKey(const QString& kid);
    bool RunSignInWindow();
    void WriteCache(const QString& path, const QByteArray& data);

    fl::HttpClient FHttp;
    QString FState;
    QString FNonce;
    QString FCodeVerifier;
    // The id token answers a request of this sign-in that carried its nonce (the browser's or the
    // code exchange): it must carry that nonce. A refreshed one answers none.
    bool FIdTokenAnswersSignIn = false;
    bool FConfigLoaded = false;
    bool FLoggedIn = false;
};

