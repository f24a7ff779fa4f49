// What an OpenID Connect provider answers, through the connector that signs in: the discovery
// document (read from today's cache file, as at every sign-in of the day), a token endpoint's
// answer and the key set (today's key file), the three parts of the input split at NUL bytes.
// The tokens of an answer that reads are validated; the keys come only from the file (no address
// is asked). A configuration that loads names https endpoints only; a refusal gives no tokens.
#include "FuzzSupport.h"
#include "identity/flOidc.h"

#include <QUrl>

namespace {

class TProbe : public TOidcConnector {
public:
    using TOidcConnector::HandleTokenReply;
};

bool HttpsOrEmpty(const QString& url)
{
    return url.isEmpty() || QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

FL_FUZZ_TARGET(oidc)
{
    const QList<QByteArray> parts = fl::fuzz::Bytes(data, size).split('\0');
    TProbe o;
    o.ClientId = QStringLiteral("client-1");
    o.ConfigFile = fl::fuzz::ScratchFile(QStringLiteral("oidc_config.json"), parts.value(0));
    o.PublicKeysFile = fl::fuzz::ScratchFile(QStringLiteral("oidc_keys.json"), parts.value(2));
    if (o.LoadConfig()) {
        for (const QString* url : {&o.authorization_endpoint, &o.token_endpoint, &o.jwks_uri, &o.end_session_endpoint,
                                   &o.userinfo_endpoint})
            fl::fuzz::Check(HttpsOrEmpty(*url));
        fl::fuzz::Check(!o.authorization_endpoint.isEmpty());
    }
    o.jwks_uri.clear();
    o.userinfo_endpoint.clear();

    fl::HttpResponse reply;
    reply.Status = 200;
    reply.StatusText = QStringLiteral("OK");
    reply.Body = parts.value(1);
    const QString url = QStringLiteral("https://issuer.example/token");
    if (o.HandleTokenReply(reply, url, false)) {
        fl::fuzz::Check(!o.id_token.isEmpty() || !o.access_token.isEmpty());
        o.UserName.clear();
        o.user_id.clear();
        o.LastError.clear();
        if (o.ValidateTokens()) fl::fuzz::Check(!o.id_token.isEmpty() && o.LastError.isEmpty());
        else fl::fuzz::Check(!o.LastError.isEmpty());
    }
    (void)o.HandleTokenReply(reply, url, true);
    reply.Status = 400;
    reply.StatusText = QStringLiteral("Bad Request");
    // A refusal never counts as tokens, whatever its body holds.
    fl::fuzz::Check(!o.HandleTokenReply(reply, url, false));
    return 0;
}
