#pragma once
// An HTTP/1.1 server on 127.0.0.1 for tests, run by the test thread's event loop (the client under
// test pumps events while it waits). Each request goes to a handler that gives the reply, no reply
// at all (to provoke a time-out) or a closed connection. StartTls serves HTTPS instead.
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace fltest {

struct FakeHttpRequest {
    QByteArray Method;
    QByteArray Path;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    QByteArray Header(const QByteArray& name) const
    {
        for (const auto& h : Headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    bool HasHeader(const QByteArray& name) const
    {
        for (const auto& h : Headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

struct FakeHttpReply {
    int Status = 200;
    QByteArray Body;
    QList<QPair<QByteArray, QByteArray>> Headers;
    bool NoReply = false;    // keep the connection open and silent
    bool CloseAtOnce = false; // drop the connection without a reply
    QByteArray Reason = "Fake"; // reason phrase of the status line
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeHttpReply(const FakeHttpRequest&)>;

    explicit FakeHttpServer(Handler handler) : FHandler(std::move(handler)) {}

    bool Start()
    {
        FServer = std::make_unique<QTcpServer>();
        QObject::connect(FServer.get(), &QTcpServer::newConnection, FServer.get(), [this] { Accept(); });
        return FServer->listen(QHostAddress::LocalHost, 0);
    }
    // HTTPS with the certificate and key of these PEM files.
    bool StartTls(const QString& certFile, const QString& keyFile)
    {
        QFile cert(certFile), key(keyFile);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) return false;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(cert.readAll()));
        const QByteArray keyPem = key.readAll();
        QSslKey privateKey(keyPem, QSsl::Ec);
        if (privateKey.isNull()) privateKey = QSslKey(keyPem, QSsl::Rsa);
        config.setPrivateKey(privateKey);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(config);
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, server.get(), [this] { Accept(); });
        FServer = std::move(server);
        FTls = true;
        return FServer->listen(QHostAddress::LocalHost, 0);
    }
    quint16 Port() const { return FServer ? FServer->serverPort() : 0; }
    QString BaseUrl() const { return QStringLiteral("%1://127.0.0.1:%2").arg(FTls ? "https" : "http").arg(Port()); }
    QString Authority() const { return QStringLiteral("127.0.0.1:%1").arg(Port()); }

    QList<FakeHttpRequest> Requests;
    // Leaves a connection open after a reply for the client's next request, unless the request
    // asked to close it; off: every reply closes its connection.
    bool KeepAlive = false;
    // Connections accepted so far (read from any thread).
    std::atomic_int Connections{0};

private:
    void Accept()
    {
        while (QTcpSocket* socket = FServer->nextPendingConnection()) {
            ++Connections;
            if (KeepAlive)
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                FakeHttpRequest request;
                if (!Parse(*buffer, request))
                    return;
                buffer->clear();
                Requests.append(request);
                const FakeHttpReply reply = FHandler(request);
                if (reply.NoReply)
                    return;
                if (reply.CloseAtOnce) {
                    socket->abort();
                    return;
                }
                QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.Status) + " " + reply.Reason + "\r\n";
                for (const auto& h : reply.Headers)
                    out += h.first + ": " + h.second + "\r\n";
                out += "Content-Length: " + QByteArray::number(reply.Body.size()) + "\r\n";
                const bool keep = KeepAlive && request.Header("Connection").compare("close", Qt::CaseInsensitive) != 0;
                out += (keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n") + reply.Body;
                socket->write(out);
                if (!keep)
                    socket->disconnectFromHost();
            });
        }
    }

    // True once a whole request (headers and Content-Length body) has arrived.
    static bool Parse(const QByteArray& data, FakeHttpRequest& request)
    {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = data.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.Method = first.value(0);
        request.Path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.Headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        if (data.size() < end + 4 + length)
            return false;
        request.Body = data.mid(end + 4, length);
        return true;
    }

    std::unique_ptr<QTcpServer> FServer;
    Handler FHandler;
    bool FTls = false;
};

// A FakeHttpServer with an event loop of its own thread: it answers while the thread under test
// blocks, and its handler (run on that thread) may block without stopping the test's thread.
class ThreadedFakeHttpServer {
public:
    explicit ThreadedFakeHttpServer(FakeHttpServer::Handler handler)
    {
        FContext.moveToThread(&FThread);
        FThread.start();
        QMetaObject::invokeMethod(
            &FContext,
            [this, handler = std::move(handler)]() mutable {
                FServer = new FakeHttpServer([this, handler](const FakeHttpRequest& r) {
                    ++Requests;
                    return handler(r);
                });
                FServer->Start();
                FBaseUrl = FServer->BaseUrl();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ThreadedFakeHttpServer() { Stop(); }
    // Closes the port; later requests are refused.
    void Stop()
    {
        if (!FThread.isRunning()) return;
        QMetaObject::invokeMethod(&FContext, [this] { delete FServer; FServer = nullptr; }, Qt::BlockingQueuedConnection);
        FThread.quit();
        FThread.wait();
    }
    QString BaseUrl() const { return FBaseUrl; }
    std::atomic_int Requests{0};

private:
    QThread FThread;
    QObject FContext;
    FakeHttpServer* FServer = nullptr;
    QString FBaseUrl;
};

} // namespace fltest
