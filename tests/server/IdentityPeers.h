#pragma once
// The identity providers of the manager's sign-on tests, on loopback: the fake Entra ID for the
// Graph connector and a fake OpenID provider for the connector kinds. The sign-in window is
// played as the user completes it (or cancels it); provider sign-outs are counted.
#include "../fakes/FakeEntra.h"
#include "../identity/OidcFakes.h"
#include "../identity/TestSigner.h"
#include "identity/flGraph.h"
#include "identity/flOidcKinds.h"
#include "identity/flOidcProviders.h"
#include "platform/flHttpClient.h"
#include "platform/flWebSignIn.h"
#include "services/flSettingsContainer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUrlQuery>
#include <functional>

namespace fltest {

// The Graph connectors go to the fake Entra ID while this lives. The window fetches the authorize
// page and ends with the address it redirects to; a sign-out window only counts. Windows of other
// addresses go to the runner that was set before.
class EntraPeer {
public:
    EntraPeer() : FPrevious(fl::WebSignInRunner())
    {
        Started = Fake.Start();
        TGraphEndpoints& e = GraphEndpoints();
        e.Authority = Fake.Authority();
        e.GraphRoot = Fake.GraphRoot();
        e.ApplicationId = Fake.ClientId;
        e.ExtraCaPem = Fake.CaPem();
        fl::SetWebSignInRunner([this](const fl::TWebSignInRequest& request) {
            if (QUrl(Fake.Origin()).port() != request.StartUrl.port()) return FPrevious && FPrevious(request);
            if (request.StartUrl.path().endsWith(QLatin1String("/logout"))) {
                ++Logouts;
                return true;
            }
            ++Windows;
            fl::HttpClient http;
            http.ExtraCaPem = Fake.CaPem();
            const QByteArray location = http.Get(request.StartUrl.toString(QUrl::FullyEncoded)).Header("Location");
            return request.OnCompleted && request.OnCompleted(QUrl::fromEncoded(location), 0) == fl::TWebNavigation::Ok;
        });
    }
    ~EntraPeer()
    {
        fl::SetWebSignInRunner(FPrevious);
        GraphEndpoints() = TGraphEndpoints();
    }
    EntraPeer(const EntraPeer&) = delete;
    EntraPeer& operator=(const EntraPeer&) = delete;

    FakeEntra Fake;
    bool Started = false;
    int Windows = 0;
    int Logouts = 0;

private:
    fl::TWebSignInRunner FPrevious;
};

// One OpenID provider of the kind "OIDC" while this lives, with the connector kinds registered.
// The window answers the authorization request at the redirect address as Answer says; windows of
// other addresses go to the runner and shower that were set before.
class OidcPeer {
public:
    static inline const QString kRedirect = QStringLiteral("http://127.0.0.1:45999/cb");
    static inline const QString kClientId = QStringLiteral("client-1");
    enum class TAnswer { IdToken, Code, Refused };

    OidcPeer() : FPreviousRunner(fl::WebSignInRunner()), FPreviousShower(fl::WebSignInShower())
    {
        Discovery({"openid", "profile", "offline_access"});
        Fake.Route("/jwks", FakeProvider::Json({{"keys", QJsonArray{Signer.Jwk()}}}));
        Tokens(Sign(QString()));
        Fake.Route("/me", FakeProvider::Json({{"sub", UserId}, {"preferred_username", UserName}}));
        fl::SetWebSignInShower([this](const fl::TWebSignInRequest& request) {
            if (!Mine(request.StartUrl)) {
                if (FPreviousShower) FPreviousShower(request);
            } else if (request.StartUrl.path() == QLatin1String("/session/end")) {
                ++Logouts;
            }
        });
        fl::SetWebSignInRunner([this](const fl::TWebSignInRequest& request) {
            if (!Mine(request.StartUrl)) return FPreviousRunner && FPreviousRunner(request);
            ++Windows;
            const QUrlQuery q(request.StartUrl);
            const QString state = q.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded);
            ScopesAsked = q.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded).replace('+', ' ').split(' ');
            QString answer;
            switch (Answer) {
            case TAnswer::IdToken:
                answer = "id_token=" + Sign(q.queryItemValue(QStringLiteral("nonce"), QUrl::FullyDecoded), Audience);
                break;
            case TAnswer::Code:
                if (BeforeCode) BeforeCode(q.queryItemValue(QStringLiteral("nonce"), QUrl::FullyDecoded));
                answer = QStringLiteral("code=c-1");
                break;
            case TAnswer::Refused: answer = QStringLiteral("error=access_denied&error_description=Refused"); break;
            }
            return request.OnNavigate(QUrl(kRedirect + "#" + answer + "&state=" + state)) == fl::TWebNavigation::Ok;
        });
    }
    ~OidcPeer()
    {
        fl::SetWebSignInRunner(FPreviousRunner);
        fl::SetWebSignInShower(FPreviousShower);
    }
    OidcPeer(const OidcPeer&) = delete;
    OidcPeer& operator=(const OidcPeer&) = delete;

    // The discovery document lists these scopes as supported.
    void Discovery(const QStringList& supported)
    {
        QJsonObject d = Fake.Discovery();
        d["scopes_supported"] = QJsonArray::fromStringList(supported);
        Fake.Route("/.well-known/openid-configuration", FakeProvider::Json(d));
    }
    // The token endpoint's answer, with this id token (none when empty).
    void Tokens(const QString& idToken)
    {
        QJsonObject o{{"access_token", "oidc-access"}, {"refresh_token", "oidc-refresh"}, {"token_type", "Bearer"}};
        if (!idToken.isEmpty()) o["id_token"] = idToken;
        Fake.Route("/token", FakeProvider::Json(o));
    }
    // An id token of this provider for its client (with the nonce when one is given).
    QString Sign(const QString& nonce, const QString& audience = kClientId) const
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QJsonObject c{{"iss", Fake.Base()}, {"aud", audience}, {"sub", UserId}, {"preferred_username", UserName},
                      {"iat", now}, {"exp", now + 600}};
        if (!nonce.isEmpty()) c["nonce"] = nonce;
        return Signer.Sign(c);
    }
    // The provider record as the server sends it, stored as the settings' only provider.
    void Store(TSettingsContainer& settings, const QString& id, const QString& displayName, TResponseTypes types,
               const QStringList& scopes = {"openid", "profile", "offline_access"}) const
    {
        TOidcProviders list;
        TOidcProvider* p = list.Add();
        p->Id = id;
        p->DisplayName = displayName;
        p->ProviderName = QStringLiteral("oidc");
        p->DiscoveryEndpoint = Fake.Base() + QStringLiteral("/.well-known/openid-configuration");
        p->ClientId = kClientId;
        p->RedirectURI = kRedirect;
        p->UserNameClaim = QStringLiteral("preferred_username");
        p->UserIdClaim = QStringLiteral("sub");
        p->Scopes = scopes;
        p->ResponseTypes = types;
        WriteOidcProviders(settings.OidcProviders, list);
    }

    OidcEnvironmentGuard Env;
    FakeProvider Fake;
    TestSigner Signer{QStringLiteral("k1")};
    QString UserId = QStringLiteral("sub-9");
    QString UserName = QStringLiteral("anna.b");
    TAnswer Answer = TAnswer::IdToken;
    // The audience of the id tokens the browser carries.
    QString Audience = kClientId;
    // Called with the authorization request's nonce before a code is answered (the token
    // endpoint's id token may need it).
    std::function<void(const QString& nonce)> BeforeCode;
    QStringList ScopesAsked;
    int Windows = 0;
    int Logouts = 0;

private:
    bool Mine(const QUrl& url) const { return url.port() == QUrl(Fake.Base()).port(); }
    fl::TWebSignInRunner FPreviousRunner;
    fl::TWebSignInShower FPreviousShower;
};

} // namespace fltest
