#pragma once
// Shared pieces of the OpenID Connect connector tests: a TLS fake provider on loopback that
// answers by path, and the connectors' environment aimed at it for one test.
#include "../fakes/FakeHttpServer.h"
#include "../support/TestAuthority.h"
#include "identity/flOidc.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>

namespace fltest {

// The connectors trust the test authority and wait shortly; put back afterwards.
class OidcEnvironmentGuard {
public:
    explicit OidcEnvironmentGuard(int timeoutMs = 60000) : FSaved(OidcEnvironment())
    {
        OidcEnvironment().ExtraTrustAnchors = TestAuthority::Instance().CaPem();
        OidcEnvironment().TimeoutMs = timeoutMs;
        OidcEnvironment().ConnectTimeoutMs = 10000;
    }
    ~OidcEnvironmentGuard() { OidcEnvironment() = FSaved; }

private:
    TOidcEnvironment FSaved;
};

// Answers by the path without its query (or the whole target when a route names one).
class FakeProvider {
public:
    FakeProvider()
        : FServer([this](const FakeHttpRequest& r) { return Answer(r); })
    {
        Started = FServer.StartTls(TestAuthority::Instance().CertFile(), TestAuthority::Instance().KeyFile());
    }
    QString Base() const { return FServer.BaseUrl(); }
    void Route(const QByteArray& target, FakeHttpReply reply) { FRoutes[target] = std::move(reply); }
    static FakeHttpReply Json(const QJsonObject& o, int status = 200, const QByteArray& reason = "OK")
    {
        FakeHttpReply r;
        r.Status = status;
        r.Reason = reason;
        r.Body = QJsonDocument(o).toJson(QJsonDocument::Compact);
        r.Headers = {{"Content-Type", "application/json"}};
        return r;
    }
    static FakeHttpReply Raw(int status, const QByteArray& reason, const QByteArray& body)
    {
        FakeHttpReply r;
        r.Status = status;
        r.Reason = reason;
        r.Body = body;
        return r;
    }
    // A discovery document whose endpoints lie on this fake.
    QJsonObject Discovery() const
    {
        return {{"issuer", Base()},
                {"authorization_endpoint", Base() + "/auth"},
                {"token_endpoint", Base() + "/token"},
                {"jwks_uri", Base() + "/jwks"},
                {"userinfo_endpoint", Base() + "/me"},
                {"end_session_endpoint", Base() + "/session/end"},
                {"scopes_supported", QJsonArray{"openid", "profile"}}};
    }
    QList<FakeHttpRequest>& Requests() { return FServer.Requests; }
    int Count(const QByteArray& path) const
    {
        int n = 0;
        for (const FakeHttpRequest& r : FServer.Requests) n += r.Path.split('?').value(0) == path;
        return n;
    }
    bool Started = false;

private:
    FakeHttpReply Answer(const FakeHttpRequest& r)
    {
        auto it = FRoutes.find(r.Path);
        if (it == FRoutes.end()) it = FRoutes.find(r.Path.split('?').value(0));
        if (it == FRoutes.end()) return Raw(404, "Not Found", QByteArray());
        return it->second;
    }
    FakeHttpServer FServer;
    std::map<QByteArray, FakeHttpReply> FRoutes;
};

} // namespace fltest
