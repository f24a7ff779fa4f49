/*
 * Runs the HTTP client against servers on the loopback address and checks both what arrives there
 * and what comes back. Calls go through Get and Post or through a request filled in by hand and
 * given to HttpPerform; either way the outcome is one response holding an error kind, a status,
 * headers and a body. The later tests force failures: silence, abort, a closed port, refused
 * input, an untrusted certificate and a connection reset during an upload.
 */
#include "platform/flHttpClient.h"
#include "tests/fakes/FakeEarlyAnswerServer.h"
#include "tests/fakes/FakeHttpServer.h"

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

using fltest::FakeHttpReply;
using fltest::FakeHttpRequest;
using fltest::FakeHttpServer;

TEST(HttpClient, RequestsAndResponses)
{
    // Echoes method, path and body, so that one comparison of the response body shows what the
    // server received.
    FakeHttpServer server([](const FakeHttpRequest& r) {
        FakeHttpReply reply;
        reply.Status = r.Path == "/fail" ? 500 : 201;
        reply.Body = r.Method + ' ' + r.Path + ' ' + r.Body;
        reply.Headers.append(qMakePair(QByteArray("X-Answer"), QByteArray("42")));
        return reply;
    });
    ASSERT_TRUE(server.Start());
    fl::HttpClient client;
    client.UserAgent = QStringLiteral("Ferrolock Keep");

    // The %20 must reach the server still encoded. An empty header value needs care because
    // libcurl drops a custom header with nothing after its colon unless it is written in a special
    // form.
    fl::HttpResponse r = client.Get(server.BaseUrl() + QStringLiteral("/items?q=a%20b"), {{"X-Key", "abc"}, {"X-Empty", ""}});
    ASSERT_TRUE(r.Ok()) << r.ErrorText.toStdString();
    EXPECT_EQ(r.Status, 201);
    EXPECT_EQ(r.Body, "GET /items?q=a%20b ");
    // The server sent X-Answer, so the lookup has to ignore case.
    EXPECT_EQ(r.Header("x-answer"), "42");
    ASSERT_EQ(server.Requests.size(), 1);
    EXPECT_EQ(server.Requests[0].Header("X-Key"), "abc");
    EXPECT_TRUE(server.Requests[0].HasHeader("X-Empty"));
    EXPECT_EQ(server.Requests[0].Header("User-Agent"), "Ferrolock Keep");

    r = client.Post(server.BaseUrl() + QStringLiteral("/post"), "{\"a\":1}", "application/json");
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.Body, "POST /post {\"a\":1}");
    EXPECT_EQ(server.Requests.last().Header("Content-Type"), "application/json");
    EXPECT_FALSE(server.Requests.last().HasHeader("Expect"));

    fl::HttpRequest put = client.NewRequest("PUT", server.BaseUrl() + QStringLiteral("/put"));
    put.Body = "data";
    r = fl::HttpPerform(put);
    EXPECT_EQ(r.Body, "PUT /put data");

    // A status of the server is a response, not a transfer error.
    r = client.Get(server.BaseUrl() + QStringLiteral("/fail"));
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Status, 500);
}

TEST(HttpClient, TimeOutAbortAndRefusal)
{
    FakeHttpServer silent([](const FakeHttpRequest&) {
        FakeHttpReply reply;
        reply.NoReply = true;
        return reply;
    });
    ASSERT_TRUE(silent.Start());

    fl::HttpClient client;
    client.TimeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    fl::HttpResponse r = client.Get(silent.BaseUrl());
    EXPECT_EQ(r.Error, fl::HttpError::Timeout);
    EXPECT_FALSE(r.ErrorText.isEmpty());

    // The flag is set by a timer: the wait keeps the event loop running.
    std::atomic_bool abort{false};
    // The limit lies well above the 10 seconds checked below, so a wait that ignored the flag
    // could not pass.
    client.TimeoutMs = 20000;
    client.Abort = &abort;
    QTimer::singleShot(100, [&abort] { abort = true; });
    clock.restart();
    r = client.Get(silent.BaseUrl());
    EXPECT_EQ(r.Error, fl::HttpError::Aborted);
    EXPECT_LT(clock.elapsed(), 10000);
    // Already set: nothing is sent at all.
    const qsizetype before = silent.Requests.size();
    r = client.Get(silent.BaseUrl());
    EXPECT_EQ(r.Error, fl::HttpError::Aborted);
    EXPECT_EQ(silent.Requests.size(), before);

    // The server picks a port and is destroyed at the end of the block, which leaves a port number
    // where nothing listens any more.
    quint16 closedPort = 0;
    {
        FakeHttpServer gone([](const FakeHttpRequest&) { return FakeHttpReply(); });
        ASSERT_TRUE(gone.Start());
        closedPort = gone.Port();
    }
    // The flag is still true and would end the next request as Aborted before it tried to connect.
    client.Abort = nullptr;
    r = client.Get(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    EXPECT_EQ(r.Error, fl::HttpError::Connect);
}

TEST(HttpClient, RefusesUnsafeRequestsAndOversizedBodies)
{
    FakeHttpServer server([](const FakeHttpRequest&) {
        FakeHttpReply reply;
        reply.Body = QByteArray(1000, 'x');
        return reply;
    });
    ASSERT_TRUE(server.Start());
    fl::HttpClient client;
    EXPECT_EQ(client.Get(QStringLiteral("ftp://127.0.0.1/")).Error, fl::HttpError::BadRequest);
    EXPECT_EQ(client.Get(QStringLiteral("file:///etc/passwd")).Error, fl::HttpError::BadRequest);
    EXPECT_EQ(client.Get(QStringLiteral("not a url")).Error, fl::HttpError::BadRequest);
    // A line break inside a value would start a second header line on the wire. The empty request
    // list below shows that the refusal came before anything was sent.
    EXPECT_EQ(client.Get(server.BaseUrl(), {{"X-A", "1\r\nX-Injected: 1"}}).Error, fl::HttpError::BadRequest);
    EXPECT_TRUE(server.Requests.isEmpty());

    fl::HttpRequest small = client.NewRequest("GET", server.BaseUrl());
    small.MaxBodyBytes = 100;
    EXPECT_EQ(fl::HttpPerform(small).Error, fl::HttpError::TooLarge);
    // The limit is inclusive: a body of 1000 bytes passes at 1000.
    small.MaxBodyBytes = 1000;
    EXPECT_EQ(fl::HttpPerform(small).Body.size(), 1000);
}

namespace {

// A self-signed certificate for 127.0.0.1 in PEM, with its key.
std::pair<QByteArray, QByteArray> SelfSigned()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Validity starts a minute in the past and lasts an hour from now, so the dates give no ground
    // for refusal.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, and the certificate is signed with its own key: that
    // makes it self-signed.
    X509_set_issuer_name(cert, name);
    // The address matches the one the client connects to, which leaves the missing trust as the
    // reason to refuse.
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
    // The certificate takes a copy of the extension, so the original is freed here.
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    // Signing comes after all fields are set, because the signature covers them; a later change
    // would invalidate it.
    X509_sign(cert, key, EVP_sha256());
    const auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // The data pointer belongs to the BIO, so the bytes are copied out before it is freed.
        QByteArray out(data, size);
        BIO_free(bio);
        return out;
    };
    const QByteArray certPem = pem([&](BIO* b) { PEM_write_bio_X509(b, cert); });
    const QByteArray keyPem = pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(cert);
    EVP_PKEY_free(key);
    return {certPem, keyPem};
}

} // namespace

TEST(HttpClient, UntrustedCertificateIsRefused)
{
    const auto [certPem, keyPem] = SelfSigned();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(certPem, QSsl::Pem));
    config.setPrivateKey(QSslKey(keyPem, QSsl::Ec, QSsl::Pem));
    QSslServer server;
    server.setSslConfiguration(config);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    bool served = false;
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            // The flag turns true only when decrypted request bytes arrive, so false at the end
            // means that the client gave up before sending its request.
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, &served] {
                served = true;
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                s->disconnectFromHost();
            });
        }
    });

    fl::HttpClient client;
    // Generous: a loaded machine under the sanitizers makes the handshake slow.
    client.TimeoutMs = 60000;
    client.ConnectTimeoutMs = 60000;
    const fl::HttpResponse r = client.Get(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort()));
    EXPECT_EQ(r.Error, fl::HttpError::Tls) << r.ErrorText.toStdString();
    EXPECT_FALSE(served);
    EXPECT_TRUE(r.ErrorText.contains(QStringLiteral("certificate"))) << r.ErrorText.toStdString();
}

// A server that answers an upload before it has the body and resets the connection: when
// libcurl's write fails before it read the answer, the answer is still what the server said. A
// reset without an answer stays a broken connection.
TEST(HttpClient, AnAnswerSentBeforeTheBodyWasInIsReadThoughTheNextWriteFailed)
{
    // Status 0 with empty texts is what a response holds when no answer was read. In the second
    // case the interim 100 must be skipped and the 507 reported.
    const struct {
        const char* Name;
        QByteArray Answer;
        int Status;
        QString StatusText;
        QByteArray Body;
    } cases[] = {
        {"answered", "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n"
                     "Connection: close\r\n\r\ndisk full\n",
         500, QStringLiteral("Internal Server Error"), "disk full\n"},
        {"after an interim answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 507 Insufficient Storage\r\nContent-Length: 0\r\n\r\n",
         507, QStringLiteral("Insufficient Storage"), ""},
        {"not answered", "", 0, QString(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fltest::FakeEarlyAnswerServer server(c.Answer, true);
        ASSERT_NE(server.Port(), 0);
        for (int attempt = 0; attempt < 5; ++attempt) {
            SCOPED_TRACE(attempt);
            server.Hold();
            // The body is 8 << 20 = 8388608 bytes, handed out in pieces, with the reset meant to
            // fall before the second one.
            fltest::ResetBeforeSecondPiece body(server, 8 << 20);
            fl::HttpRequest r;
            r.Method = "PUT";
            r.Url = QStringLiteral("http://127.0.0.1:%1/dbs/db.frle").arg(server.Port());
            r.BodySource = &body;
            const fl::HttpResponse response = fl::HttpPerform(r);
            // Without a reset the write would not fail and the checks below would prove nothing,
            // so the test stops here.
            ASSERT_TRUE(body.Reset) << "the server did not reset the connection " << server.Puts << " " << server.Closed;
            EXPECT_FALSE(response.Ok());
            // The error stays even when an answer was read. A caller that wants the server's
            // verdict must look at Status too: the first case gives Error Other together with
            // Status 500.
            EXPECT_EQ(response.Error, fl::HttpError::Other) << response.ErrorText.toStdString();
            EXPECT_EQ(response.Status, c.Status) << response.ErrorText.toStdString();
            EXPECT_EQ(response.StatusText, c.StatusText);
            EXPECT_EQ(response.Body, c.Body);
            if (c.Status) {
                // Gives 10 for the first case and 0 for the second, where the header has to come
                // from the final answer.
                EXPECT_EQ(response.Header("content-length"), QByteArray::number(c.Body.size()));
            }
        }
    }
}
