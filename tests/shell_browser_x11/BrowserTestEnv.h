#pragma once
// A fresh user with the shared data module, loopback web servers, and the browser window taken
// down after each test.
#include "../shell/ShellTestEnv.h"
#include "../support/PumpEvents.h"

#include "shell/browser/web/flBrowserView.h"
#include "shell/browser/web/flMainBrowser.h"
#include "shell/flPageControlBrowser.h"

#include <QDir>
#include <QHash>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineView>

// The web engine frees some of its objects through a base of another size and leaves blocks of
// libraries it unloads: in this one program those two checks are off. The browser's own logic
// (settings, tab texts, fill data) runs with every check in the other suites' code it shares.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0:detect_leaks=0"; }

namespace fltest {

// Pages by path; a held path answers only when released. Counts the requests of every path.
class TLoopbackWeb : public QObject {
public:
    struct TPage {
        QByteArray Type = "text/html; charset=utf-8";
        QByteArray Body;
    };
    explicit TLoopbackWeb(bool tls = false, const QString& certFile = QString(), const QString& keyFile = QString())
    {
        if (tls) {
            auto* server = new QSslServer(this);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            QFile c(certFile), k(keyFile);
            c.open(QIODevice::ReadOnly);
            k.open(QIODevice::ReadOnly);
            config.setLocalCertificate(QSslCertificate(c.readAll()));
            config.setPrivateKey(QSslKey(k.readAll(), QSsl::Ec));
            server->setSslConfiguration(config);
            FServer = server;
        } else {
            FServer = new QTcpServer(this);
        }
        FServer->listen(QHostAddress::LocalHost);
        connect(FServer, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = FServer->nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString Url(const QString& path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(qobject_cast<QSslServer*>(FServer) ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(FServer->serverPort())
            .arg(path);
    }
    QHash<QByteArray, TPage> Pages;
    QHash<QByteArray, int> Requests;
    QSet<QByteArray> Held;
    void Release(const QByteArray& path)
    {
        Held.remove(path);
        const auto waiting = std::move(FWaiting);
        for (const auto& [socket, p] : waiting)
            if (socket) Send(socket, p);
    }

private:
    void Answer(QTcpSocket* socket)
    {
        FBuffer[socket] += socket->readAll();
        if (!FBuffer[socket].contains("\r\n\r\n")) return;
        const QByteArray path = FBuffer[socket].split(' ').value(1);
        FBuffer.remove(socket);
        ++Requests[path];
        if (Held.contains(path)) {
            FWaiting.push_back({socket, path});
            return;
        }
        Send(socket, path);
    }
    void Send(QTcpSocket* socket, const QByteArray& path)
    {
        QByteArray head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n", body;
        if (Pages.contains(path)) {
            head = "HTTP/1.1 200 OK\r\nContent-Type: " + Pages[path].Type + "\r\nCache-Control: no-store\r\n";
            body = Pages[path].Body;
        }
        socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
    QTcpServer* FServer;
    QHash<QTcpSocket*, QByteArray> FBuffer;
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> FWaiting;
};

inline QByteArray Html(const QString& title, const QString& body = QString(), const QString& head = QString())
{
    return QStringLiteral("<!doctype html><html><head><title>%1</title>%3</head><body>%2</body></html>")
        .arg(title, body, head)
        .toUtf8();
}

} // namespace fltest

class BrowserTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Root runs of the CI container need the engine's sandbox off; the GPU is not there. The
        // client itself never turns the sandbox off.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        StartDataModule();
        SavedSettings = flMainBrowser::BrowserSettings();
        SavedViews = BrowserDatabaseViews();
        BrowserDatabaseViews() = [] { return std::vector<IDatabaseView*>(); };
    }
    void TearDown() override
    {
        flMainBrowser::CloseBrowserWindow();
        // A window closed by the user goes with the next turn of the event loop.
        PumpUntil([] { return false; }, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        flMainBrowser::BrowserSettings() = SavedSettings;
        BrowserDatabaseViews() = SavedViews;
        ShellTest::TearDown();
    }
    static TfrmBrowser* Window() { return flMainBrowser::BrowserWindow(); }
    static TBrowserView* Active() { return flMainBrowser::ActiveBrowserView(); }
    // Waits until the view finished loading the address (at most 30 s).
    static bool LoadedAt(TBrowserView* v, const QString& url)
    {
        auto done = [&] { return v->LastLoaded().toString() == url && !v->IsNavigating(); };
        PumpUntil(done, 30000);
        return done();
    }

    TBrowserSettings SavedSettings;
    TBrowserViewsSource SavedViews;
};
