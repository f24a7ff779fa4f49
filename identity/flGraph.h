#pragma once
// Sign-in at Microsoft Entra ID (authorization code with an id token, in the sign-in window),
// tokens, id-token validation against the tenant's certificates, and the directory queries of
// Microsoft Graph v1.0.
#include "identity/flJose.h"
#include "platform/flHttpClient.h"
#include "platform/flPersistent.h"
#include "platform/flWebSignIn.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <type_traits>

// The fixed origins of the identity platform and of Graph, and the maker's application id: one
// table, read when a connector is made.
struct TGraphEndpoints {
    QString Authority = QStringLiteral("https://login.microsoftonline.com");
    QString GraphRoot = QStringLiteral("https://graph.microsoft.com");
    // The application (client) id the maker registered with the identity platform.
    QString ApplicationId = QStringLiteral("00000000-0000-0000-0000-000000000000");
    // Extra trust anchors in PEM for the HTTP client (verification stays on); empty normally.
    QByteArray ExtraCaPem;
    int ConnectTimeoutMs = 30000;
    int CallTimeoutMs = 60000;
};
TGraphEndpoints& GraphEndpoints();

// A tenant that may stand in a URL: a GUID, a domain name, "common", "organizations" or
// "consumers".
bool IsValidTenant(const QString& tenant);

class TAzureObject {
public:
    virtual ~TAzureObject() = default;
    QString id;
    QString onPremisesSamAccountName;
    QString onPremisesSecurityIdentifier;
    QStringList MemberOf;
};

class TAzureUser : public TAzureObject {
public:
    bool accountEnabled = true;
    QString department;
    QString displayName;
    QString givenName;
    QString mail;
    QString mobilePhone;
    QString surname;
    QString userPrincipalName;
    QString userType;
    // Present members replace the record's values (Booleans only from JSON true or false).
    void Read(const QJsonObject& json);
};

class TAzureUsers;
class TAzureGroups;

class TAzureGroup : public TAzureObject {
public:
    TAzureGroup();
    ~TAzureGroup() override;
    QString displayName;
    QString description;
    QString mail;
    bool securityEnabled = false;
    TAzureUsers& Members() { return *FMembers; }
    TAzureGroups& SubGroups() { return *FSubGroups; }
    void Read(const QJsonObject& json);

private:
    std::unique_ptr<TAzureUsers> FMembers;
    std::unique_ptr<TAzureGroups> FSubGroups;
};

struct TAzureOrganization {
    QString id;
    QString displayName;
};

template <class Item>
class TAzureList : public TOwnedCollection<Item> {
public:
    Item* GetItem(int index) const { return this->Items(index); }
    // First item whose id equals id without regard to case; nullptr when none.
    Item* FindByAzureId(const QString& id) const
    {
        for (const auto& p : *this)
            if (p->id.compare(id, Qt::CaseInsensitive) == 0)
                return p.get();
        return nullptr;
    }
};
class TAzureUsers : public TAzureList<TAzureUser> {};
class TAzureGroups : public TAzureList<TAzureGroup> {};

class TFLGraphConnector {
public:
    TFLGraphConnector();
    ~TFLGraphConnector();
    TFLGraphConnector(const TFLGraphConnector&) = delete;
    TFLGraphConnector& operator=(const TFLGraphConnector&) = delete;

    // offline_access, openid, profile, User.Read (sorted without regard to case, no duplicates).
    QStringList Scopes;
    TAzureUser Me;
    TAzureOrganization Organization;
    TAzureUsers DeletedUsers;
    TAzureGroups DeletedGroups;
    std::function<void(TFLGraphConnector*)> OnProgress;
    QString ConfigFile;
    QString PublicKeysFile;
    // The sign-in window's browser profile (a private folder); empty: off the record.
    QString ProfileFolder;

    QString client_id;
    QString client_secret;
    QString tenant_id;
    QString code;
    QString id_token;
    QString access_token;
    QString refresh_token;
    QString authorization_endpoint;
    QString token_endpoint;
    QString end_session_endpoint;
    QString jwks_uri;
    // Issuer of the id tokens, "{tenantid}" standing for the token's tenant.
    QString issuer;
    QString LastError;
    // Sign-in values of the current attempt (new random values for every attempt).
    const QString& State() const { return FState; }
    const QString& Nonce() const { return FNonce; }

    bool LoadConfig(const QString& tenant);
    // Refresh, else the sign-in window; raises EAbort when the user does not complete it.
    bool LoginAsUser();
    bool LoginAsApp(const QString& tenant);
    // Token requests of the navigation handler; they raise on failure.
    bool GetAccessToken();
    bool GetApplicationToken();
    bool RefreshToken();
    bool ValidateIdToken();
    bool ValidateAccessToken();
    // The PEM certificate of the key with that id; empty when there is none.
    QString LoadPublicKey(const QString& keyId);
    void Logout();

    // The native-client address every request names as its redirect URI.
    QString RedirectUri() const;
    // After each completed navigation of the sign-in window: Ok or Cancel end it.
    fl::TWebNavigation BrowserNavigateComplete(const QUrl& url);
    // A failed navigation: LastError holds the code and the address (without query and fragment).
    void BrowserNavigateError(const QUrl& url, int statusCode);
    // The authorization address of a new sign-in attempt (new state, nonce and PKCE verifier).
    QString NewAuthorizeUrl();

    // Directory queries.
    TAzureUsers* GetUsers(const QString& query = QString());
    TAzureUser* GetUser(const QString& id);
    TAzureGroups* GetGroups(const QString& query = QString());
    TAzureGroup* GetGroup(const QString& id);
    bool GetMemberOf(TAzureObject& object);
    bool GetMemberUsers(TAzureGroup& group);
    bool GetSubGroups(TAzureGroup& group);
    bool GetDeletedUsers();
    bool GetDeletedGroups();
    bool GetOrganization();

    static const QString UserSelect;
    static const QString GroupSelect;

private:
    enum class TPage { Users, Groups, Ids };
    fl::HttpResponse Send(const QByteArray& method, const QString& url, const QByteArray& body,
                          const fl::HttpHeaders& headers, qint64 cap);
    QJsonObject ReadTokenReply(const fl::HttpResponse& r, bool checkStatus);
    QByteArray FetchCached(const QString& file, const QString& url, bool& fromCache, bool& usable);
    QString ScopeText() const;
    fl::HttpHeaders ApiHeaders() const;
    void NewAttempt();
    // Pages through a listing; each element goes to add.
    void List(const QString& firstUrl, const std::function<void(const QJsonObject&)>& add);
    QJsonObject GetObject(const QString& url, bool apiHeaders);
    // The list is replaced by every page of a listing.
    template <typename L> void ReadInto(L& list, const QString& url);
    // A new list or record from the directory; a failure goes to LastError and the result is null.
    template <typename L> L* NewList(const QString& url);
    template <typename T> T* NewRecord(const QString& url);
    // Runs body; a failure it raises goes to LastError and failed is the result.
    template <typename F, typename R = std::invoke_result_t<F&>> R Caught(F body, R failed = R());

    TGraphEndpoints FEndpoints;
    fl::HttpClient FHttp;
    QString FState;
    QString FNonce;
    QString FVerifier;
    // The nonce the current id token must carry (a refreshed token carries none).
    QString FExpectedNonce;
    bool FConfigLoaded = false;
    fl::TKeyFileCache FKeys;
};
