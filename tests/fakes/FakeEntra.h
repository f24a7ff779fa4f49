/*
 * Plays a whole sign-in and directory read through one local HTTPS listener. Start() has to
 * succeed before any address is handed to a client, because the port is known only then. Each
 * socket collects bytes in its own buffer, Parse cuts complete requests out of it, and Handle
 * answers from an override, a login page, Token or Graph. Authorize stores a code with its
 * challenge and nonce, Token redeems it for tokens, and Graph checks the access token. Tests steer
 * the answers through the public fields, which are read at each request, and look at Requests
 * afterwards.
 */
#pragma once
// A fake Microsoft identity platform and Graph on 127.0.0.1 over TLS, for the Entra ID connector's
// tests and bench: a CA made for the run signs the server's certificate (the client trusts it
// through its extra trust anchors only). It serves tenant discovery, the key set (each key with
// its certificate in "x5c"), an authorize page that redirects to the native-client address with
// code, id token and state, the token endpoint (code with PKCE, refresh, client credentials) and
// Graph's me, users, groups, memberOf, members, deleted items and organization, paged with next
// links. HTTP/1.1 with keep-alive, run by the calling thread's event loop.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace fltest {

// PEM and DER helpers around OpenSSL for the fake's keys and certificates.
struct FakePki {
    // The callback writes into a memory BIO. The bytes are copied out before BIO_free, because the
    // data pointer leads into the BIO's own buffer.
    static QByteArray Pem(const std::function<void(BIO*)>& write)
    {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        QByteArray out(data, size);
        BIO_free(bio);
        return out;
    }
    // A certificate for key, signed by issuerKey under issuerName (self-signed when both null).
    static X509* Certificate(EVP_PKEY* key, const char* cn, EVP_PKEY* issuerKey, X509* issuer, bool ca, const char* san)
    {
        // The caller owns the returned certificate and must free it with X509_free. The keys and
        // the issuer remain the caller's as well.
        X509* cert = X509_new();
        // The field counts from zero, so 2 means version 3, the version that allows extensions.
        X509_set_version(cert, 2);
        // Shared by all calls, so certificates made in one run, the two signed by the same CA key
        // included, get different serial numbers.
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
        // Starting an hour in the past keeps a small clock difference from making the certificate
        // not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        // Without an issuer the certificate names itself, which together with signing by its own
        // key makes it self-signed.
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
        // X509_add_ext stores a copy, so the extension made here is freed straight away.
        auto add = [&](int nid, const char* value) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        };
        // Chain checks rely on these two: the CA may sign certificates, while the others may only
        // make digital signatures.
        add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
        add(NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
        if (san)
            add(NID_subject_alt_name, san);
        // Signing comes last because the signature covers every field and extension set above. A
        // later change would invalidate it.
        X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
        return cert;
    }
    static QByteArray Der(X509* cert)
    {
        unsigned char* der = nullptr;
        // Given a null pointer, i2d_X509 allocates the buffer itself, so it has to go back through
        // OPENSSL_free once copied.
        const int len = i2d_X509(cert, &der);
        QByteArray out(reinterpret_cast<const char*>(der), len);
        OPENSSL_free(der);
        return out;
    }
    // The unpadded URL-safe form that JWT parts and PKCE challenges use. The "x5c" entries need
    // ordinary base64 and do not go through here.
    static QByteArray B64Url(const QByteArray& data)
    {
        return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    }
    static QByteArray SignRs256(EVP_PKEY* key, const QByteArray& data)
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // For an RSA key the default padding is PKCS #1 v1.5, which is what RS256 calls for, so
        // none is set.
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
        size_t len = 0;
        // The first call, without a buffer, only asks for the largest possible size. The second
        // signs and sets the real length, to which the result is cut. A 2048-bit key gives 256
        // bytes.
        EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        QByteArray sig(qsizetype(len), '\0');
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        sig.truncate(qsizetype(len));
        return sig;
    }
};

class FakeEntra {
public:
    struct Request {
        QByteArray Method;
        QByteArray Target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> Headers;
        QByteArray Body;
        // Ignores case, as HTTP header names do, and returns the first match. A missing header and
        // an empty one look the same.
        QByteArray Header(const QByteArray& name) const
        {
            for (const auto& h : Headers)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            return {};
        }
        // Leaves out the query, so an override keyed by path applies whatever parameters are sent.
        QString Path() const { return QUrl(QString::fromLatin1(Target)).path(); }
        QUrlQuery Query() const { return QUrlQuery(QUrl(QString::fromLatin1(Target)).query()); }
        // In a form body a plus means a space, but QUrlQuery leaves it as it is, so it is replaced
        // first. A real plus arrives as %2B and survives: a+b%2Bc reads as "a b+c".
        QUrlQuery Form() const { return QUrlQuery(QString::fromLatin1(QByteArray(Body).replace('+', ' '))); }
    };
    struct Reply {
        Reply() = default;
        Reply(int status, const QByteArray& body, const QByteArray& contentType = "application/json",
              const QList<QPair<QByteArray, QByteArray>>& headers = {})
            : Status(status), Body(body), ContentType(contentType), Headers(headers)
        {
        }
        int Status = 200;
        QByteArray Body;
        // When empty, no Content-Type header is written.
        QByteArray ContentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> Headers;
        bool NoReply = false; // a provider that stalls
    };

    static constexpr const char* kTenant = "6f1e2d3c-4b5a-4978-8a1b-2c3d4e5f6a7b";
    QString ClientId = QStringLiteral("0a1b2c3d-1111-4222-8333-444455556666");
    // Claims of the signed-in user.
    QString UserOid = QStringLiteral("u-oid-1");
    QString UserName = QStringLiteral("ann@corp.test");
    QString DisplayName = QStringLiteral("Ann Example");
    int PageSize = 2;
    // Graph collections by path ("/v1.0/users"); listed in pages of PageSize.
    QMap<QString, QJsonArray> Collections;
    QJsonObject MeJson;
    QJsonArray Organization;
    // Replies that replace the normal answer, by path.
    QHash<QString, Reply> Overrides;
    // Filled in order of arrival, before a request is answered, so it also holds those that got an
    // override or no reply.
    QList<Request> Requests;
    // Counts accepted connections, not requests, so it shows whether a client reuses one.
    int Connections = 0;
    // Refresh tokens and whether they are still valid.
    QHash<QString, bool> RefreshTokens;

    // Prepares the CA, the server certificate signed by it and the first token key, but does not
    // listen yet. That is left to Start().
    FakeEntra()
    {
        FCaKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        FCa = FakePki::Certificate(FCaKey, "Fake Entra test CA", nullptr, nullptr, true, nullptr);
        EVP_PKEY* tlsKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509* tls = FakePki::Certificate(tlsKey, "127.0.0.1", FCaKey, FCa, false, "IP:127.0.0.1,DNS:localhost");
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Certificate and key pass to Qt as PEM text, so the OpenSSL objects can be freed as soon
        // as the configuration is set.
        config.setLocalCertificate(QSslCertificate(FakePki::Pem([&](BIO* b) { PEM_write_bio_X509(b, tls); }), QSsl::Pem));
        config.setPrivateKey(QSslKey(FakePki::Pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, tlsKey, nullptr, nullptr, 0, nullptr, nullptr); }),
                                     QSsl::Ec, QSsl::Pem));
        FServer.setSslConfiguration(config);
        X509_free(tls);
        EVP_PKEY_free(tlsKey);
        // At least one key must exist from here on, because Kid() and IdToken() take the last one
        // without checking.
        RotateKey();
        QObject::connect(&FServer, &QSslServer::pendingConnectionAvailable, &FServer, [this] { Accept(); });
    }
    ~FakeEntra()
    {
        for (auto& k : FKeys)
            EVP_PKEY_free(k.Key);
        X509_free(FCa);
        EVP_PKEY_free(FCaKey);
    }
    // The class frees raw OpenSSL pointers in its destructor, so a copy would free them a second
    // time.
    FakeEntra(const FakeEntra&) = delete;
    FakeEntra& operator=(const FakeEntra&) = delete;

    // Port 0 lets the system choose a free one, so several fakes can run side by side. False means
    // listening failed.
    bool Start() { return FServer.listen(QHostAddress::LocalHost, 0); }
    QString Origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(FServer.serverPort()); }
    QString Authority() const { return Origin() + QStringLiteral("/login"); }
    QString GraphRoot() const { return Origin() + QStringLiteral("/graph"); }
    QByteArray CaPem() const { return FakePki::Pem([&](BIO* b) { PEM_write_bio_X509(b, FCa); }); }
    QString Kid() const { return FKeys.last().Kid; }
    // A new signing key: later tokens carry its kid, the key set lists it after the old ones.
    void RotateKey()
    {
        // Earlier keys stay in the list, so tokens signed before the change can still be checked
        // against the key set.
        Key k;
        k.Key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
        X509* cert = FakePki::Certificate(k.Key, "token signer", nullptr, nullptr, false, nullptr);
        k.Der = FakePki::Der(cert);
        X509_free(cert);
        // Numbered by position: the first key is kid-1, and the next call adds kid-2.
        k.Kid = QStringLiteral("kid-%1").arg(FKeys.size() + 1);
        FKeys.append(k);
    }
    // A key in the set without its certificate (the id token of that kid cannot be checked).
    bool OmitX5c = false;

    // Names the tenant itself, while the discovery answer carries the "{tenantid}" template, so a
    // client has to fill that in before comparing.
    QString Issuer() const { return Authority() + QStringLiteral("/%1/v2.0").arg(QLatin1String(kTenant)); }
    // An id token for the current key; claims changed by the caller.
    QString IdToken(const QString& nonce, const std::function<void(QJsonObject&)>& change = {}) const
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QJsonObject claims{{"iss", Issuer()}, {"aud", ClientId}, {"exp", now + 3600}, {"nbf", now - 60}, {"iat", now},
                           {"tid", QLatin1String(kTenant)}, {"oid", UserOid}, {"preferred_username", UserName},
                           {"name", DisplayName}, {"sub", "pairwise-sub"}};
        if (!nonce.isEmpty())
            claims.insert(QStringLiteral("nonce"), nonce);
        // Runs after the defaults are set and before signing, so a token with altered claims still
        // has a valid signature. A test can thus reach the claim checks alone, for instance with
        // an expired "exp".
        if (change)
            change(claims);
        const QByteArray header = QJsonDocument(QJsonObject{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", Kid()}}).toJson(QJsonDocument::Compact);
        // The signature covers these exact bytes, header and claims joined by a dot, so the same
        // string is both signed and sent.
        const QByteArray input = FakePki::B64Url(header) + "." + FakePki::B64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
        return QString::fromLatin1(input + "." + FakePki::B64Url(FakePki::SignRs256(FKeys.last().Key, input)));
    }
    // The authorize page's answer goes to this address (the native client's) with these pairs.
    std::function<QString(const QUrlQuery& authorize)> AuthorizeFragment;
    QString IssuedAccessToken = QStringLiteral("at-1");
    // Told every id token the token endpoint hands out (a peer that must accept it learns it here).
    std::function<void(const QString& idToken)> OnTokenIssued;
    // Changes the claims of the id tokens the token endpoint hands out.
    std::function<void(QJsonObject& claims)> TokenClaims;

private:
    struct Key {
        // Owned by the list entry and freed in the destructor of FakeEntra.
        EVP_PKEY* Key = nullptr;
        QByteArray Der;
        QString Kid;
    };
    // What the authorize request leaves for the token request: the challenge to check the verifier
    // against, and the nonce to put into the id token.
    struct Code {
        QString Challenge;
        QString Nonce;
    };

    void Accept()
    {
        // Loops until nothing is pending, since several connections may be waiting by the time the
        // signal is handled.
        while (QTcpSocket* socket = FServer.nextPendingConnection()) {
            ++Connections;
            // Kept alive by the handler's capture, so the start of a request that arrives in
            // pieces is still there at the next read.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                Request request;
                // One read may bring several requests or only part of one. The loop answers each
                // complete one in order and leaves the rest in the buffer.
                while (Parse(*buffer, request)) {
                    Requests.append(request);
                    const Reply reply = Handle(request);
                    // The connection stays open and silent, so the client runs into its own
                    // timeout. Later requests in the buffer are still handled.
                    if (reply.NoReply)
                        continue;
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.Status) + " " + Reason(reply.Status) + "\r\n";
                    for (const auto& h : reply.Headers)
                        out += h.first + ": " + h.second + "\r\n";
                    if (!reply.ContentType.isEmpty())
                        out += "Content-Type: " + reply.ContentType + "\r\n";
                    // The connection is not closed after the reply, so the length is the only
                    // thing that tells the client where the body ends.
                    out += "Content-Length: " + QByteArray::number(reply.Body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
                    socket->write(out + reply.Body);
                }
            });
            // Deleting the socket also drops the read handler and, with it, the buffer.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
    static QByteArray Reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        default: return "Status";
        }
    }
    static bool Parse(QByteArray& data, Request& request)
    {
        // Until the blank line has arrived, neither the buffer nor the request is touched.
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // Splitting at LF leaves a CR at each line's end, which trimmed() removes.
        const QList<QByteArray> lines = data.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request = Request();
        request.Method = first.value(0);
        request.Target = first.value(1);
        // Stays 0 without a Content-Length header, and the request then ends at the blank line.
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            if (line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // The 4 is the blank line's CR LF CR LF. With the headers ending at 100 and a body of 20,
        // 124 bytes are needed. If fewer are there, the buffer is kept and parsed again from the
        // start next time.
        if (data.size() < end + 4 + length)
            return false;
        request.Body = data.mid(end + 4, length);
        // Removes just this request, so one that follows it directly stays for the next call.
        data.remove(0, end + 4 + length);
        return true;
    }
    static Reply Json(const QJsonObject& o, int status = 200)
    {
        return Reply(status, QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    static Reply Error(int status, const char* error, const char* description)
    {
        return Json(QJsonObject{{"error", error}, {"error_description", description}}, status);
    }

    Reply Handle(const Request& r)
    {
        const QString path = r.Path();
        // Comes before all normal handling, so an override also skips its effects: no code is
        // spent and no Graph token is checked.
        if (Overrides.contains(path))
            return Overrides.value(path);
        const QString login = QStringLiteral("/login");
        // Only the start and the end of the path are compared, so any tenant name in between gets
        // the same document.
        if (path.startsWith(login + QStringLiteral("/")) && path.endsWith(QLatin1String("/v2.0/.well-known/openid-configuration"))) {
            const QString a = Authority();
            return Json(QJsonObject{{"issuer", a + "/{tenantid}/v2.0"},
                                    {"authorization_endpoint", a + "/common/oauth2/v2.0/authorize"},
                                    {"token_endpoint", a + "/common/oauth2/v2.0/token"},
                                    {"jwks_uri", a + "/common/discovery/v2.0/keys"},
                                    {"end_session_endpoint", a + "/common/oauth2/v2.0/logout"}});
        }
        if (path == login + QStringLiteral("/common/discovery/v2.0/keys")) {
            QJsonArray keys;
            for (const Key& k : FKeys) {
                QJsonObject jwk{{"kty", "RSA"}, {"use", "sig"}, {"kid", k.Kid}};
                // The standard for "x5c" asks for ordinary base64 of the DER bytes, unlike the
                // other encoded values here.
                if (!OmitX5c)
                    jwk.insert(QStringLiteral("x5c"), QJsonArray{QString::fromLatin1(k.Der.toBase64())});
                keys.append(jwk);
            }
            return Json(QJsonObject{{"keys", keys}});
        }
        if (path == login + QStringLiteral("/common/oauth2/v2.0/authorize")) {
            const QUrlQuery q = r.Query();
            // Holds characters with a meaning of their own in URLs and forms, such as "code-1/+=",
            // so the sign-in works only if the code is encoded and decoded properly on the way.
            const QString code = QStringLiteral("code-%1/+=").arg(FCodes.size() + 1);
            FCodes.insert(code, Code{q.queryItemValue(QStringLiteral("code_challenge")), q.queryItemValue(QStringLiteral("nonce"))});
            // The code is already stored at this point, so a custom fragment does not stop a token
            // request from redeeming it. The default sends the state back in its encoded form, so
            // special characters in it cannot split the fragment.
            QString fragment = AuthorizeFragment
                ? AuthorizeFragment(q)
                : QStringLiteral("code=%1&id_token=%2&state=%3&session_state=s1")
                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(code)), IdToken(q.queryItemValue(QStringLiteral("nonce"))),
                           q.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded));
            // The answer is only a redirect: the empty content type leaves that header out, and
            // the Location is added next.
            Reply reply(302, {}, {});
            reply.Headers.append({"Location", (Authority() + QStringLiteral("/common/oauth2/nativeclient#") + fragment).toLatin1()});
            return reply;
        }
        if (path == login + QStringLiteral("/common/oauth2/nativeclient"))
            return Reply(200, "<html><body></body></html>", "text/html");
        if (path.startsWith(login) && path.endsWith(QLatin1String("/oauth2/v2.0/token")))
            return Token(r);
        if (path.startsWith(QStringLiteral("/graph/")))
            return Graph(r);
        return Reply(404, "<html><body>Not found</body></html>", "text/html");
    }

    Reply Tokens(const QString& nonce)
    {
        // Used tokens stay in the map, marked false, so its size keeps growing here and the names
        // do not repeat: "rt-1&=+", then "rt-2&=+".
        const QString refresh = QStringLiteral("rt-%1&=+").arg(RefreshTokens.size() + 1);
        RefreshTokens.insert(refresh, true);
        const QString idToken = IdToken(nonce, TokenClaims);
        // Called before the reply is built, so the peer knows the token by the time the client can
        // present it.
        if (OnTokenIssued)
            OnTokenIssued(idToken);
        return Json(QJsonObject{{"token_type", "Bearer"}, {"expires_in", 3600}, {"access_token", IssuedAccessToken},
                                {"refresh_token", refresh}, {"id_token", idToken}});
    }

    Reply Token(const Request& r)
    {
        const QUrlQuery form = r.Form();
        const QString grant = form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded);
        if (grant == QLatin1String("authorization_code")) {
            const QString code = form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
            if (!FCodes.contains(code))
                return Error(400, "invalid_grant", "AADSTS70000: The provided authorization code is invalid.");
            // Taking the code removes it before the verifier is checked, so a wrong verifier
            // spends it too, and a second try gets the invalid code error.
            const Code c = FCodes.take(code);
            const QByteArray verifier = form.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded).toLatin1();
            const QByteArray challenge = FakePki::B64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
            // PKCE's S256 rule: base64url of the verifier's SHA-256 must equal the challenge sent
            // to authorize. A sign-in that sent no challenge is refused.
            if (c.Challenge.isEmpty() || challenge != c.Challenge.toLatin1())
                return Error(400, "invalid_grant", "AADSTS501481: The code verifier does not match the code challenge.");
            return Tokens(c.Nonce);
        }
        if (grant == QLatin1String("refresh_token")) {
            const QString token = form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
            // A token that was never issued and one already used or switched off by the test get
            // the same answer.
            if (!RefreshTokens.value(token, false))
                return Error(400, "invalid_grant", "AADSTS700082: The refresh token has expired due to inactivity.");
            // Each refresh token works once. The client has to keep the new one from this reply.
            RefreshTokens.insert(token, false);
            // A refresh has no authorize request behind it, so the new id token carries no nonce.
            return Tokens(QString());
        }
        if (grant == QLatin1String("client_credentials")) {
            // The expected value contains an ampersand, so it arrives whole only if the client
            // encodes it in the form.
            if (form.queryItemValue(QStringLiteral("client_secret"), QUrl::FullyDecoded) != QLatin1String("s3cr&t"))
                return Error(401, "invalid_client", "AADSTS7000215: Invalid client secret provided.");
            // An app sign-in has no user, so it gets neither a refresh token nor an id token.
            return Json(QJsonObject{{"token_type", "Bearer"}, {"access_token", QStringLiteral("app-token")}});
        }
        return Error(400, "unsupported_grant_type", "AADSTS70003: unsupported grant type.");
    }

    Reply Graph(const Request& r)
    {
        // Compared with IssuedAccessToken as it is now, so changing that field makes a token
        // handed out earlier fail with 401, which a test can use to force a refresh.
        if (r.Header("Authorization") != "Bearer " + IssuedAccessToken.toLatin1()
            && r.Header("Authorization") != "Bearer app-token")
            return Json(QJsonObject{{"error", QJsonObject{{"code", "InvalidAuthenticationToken"}, {"message", "Access token is empty."}}}}, 401);
        // Cuts the prefix so that the rest matches the keys of Collections: "/graph/v1.0/users"
        // becomes "/v1.0/users".
        const QString path = r.Path().mid(int(qstrlen("/graph")));
        if (path == QLatin1String("/v1.0/me"))
            return Json(MeJson);
        if (path == QLatin1String("/v1.0/organization"))
            return Json(QJsonObject{{"value", Organization}});
        const QString key = path;
        // A path stored as a collection is listed. Any other path is tried as a collection
        // followed by an id.
        if (!Collections.contains(key)) {
            // A single object of a collection: /v1.0/users/<id>.
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            const QString id = QUrl::fromPercentEncoding(path.mid(slash + 1).toLatin1());
            // An unknown collection gives an empty array, so it ends in the same 404 as an unknown
            // id.
            for (const QJsonValue& v : Collections.value(path.left(slash)))
                if (v.toObject().value(QLatin1String("id")).toString() == id)
                    return Json(v.toObject());
            return Json(QJsonObject{{"error", QJsonObject{{"code", "Request_ResourceNotFound"}, {"message", "Resource does not exist."}}}}, 404);
        }
        const QJsonArray all = Collections.value(key);
        // The token is simply the index of the first item to send. Without one it reads as 0, the
        // first page.
        const int skip = r.Query().queryItemValue(QStringLiteral("$skiptoken")).toInt();
        QJsonArray page;
        // With 5 items and a page size of 2, the calls start at 0, 2 and 4 and return 2, 2 and 1
        // items.
        for (int i = skip; i < all.size() && i < skip + PageSize; ++i)
            page.append(all.at(i));
        QJsonObject o{{"@odata.context", "https://graph/$metadata"}, {"value", page}};
        // The missing link is what tells a client to stop. With 4 items, the page starting at 2
        // has none, because 2 + 2 is not below 4, so no empty page follows.
        if (skip + PageSize < all.size())
            o.insert(QStringLiteral("@odata.nextLink"), GraphRoot() + key + QStringLiteral("?$skiptoken=%1").arg(skip + PageSize));
        return Json(o);
    }

    QSslServer FServer;
    EVP_PKEY* FCaKey = nullptr;
    X509* FCa = nullptr;
    // The last entry signs new tokens, and the whole list makes up the key set.
    QList<Key> FKeys;
    // Codes issued by authorize and not yet presented to the token endpoint.
    QHash<QString, Code> FCodes;
};

} // namespace fltest
