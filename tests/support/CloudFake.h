#pragma once
// The cloud services' stand-in (tests/fakes/cloud_fake) for the connector tests: a per-run test
// authority, one fake process per service on 127.0.0.1, its recorded requests and its knobs, and
// the connectors' origins pointed at it for the test's duration.
#include "TestAuthority.h"
#include "platform/flHttpClient.h"
#include "services/flCloudRegistrations.h"
#include "storage/flCloudStorage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QMutex>
#include <QUrlQuery>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#ifndef FL_CLOUD_FAKE
#error "FL_CLOUD_FAKE must name tests/fakes/cloud_fake/cloud_fake.py"
#endif

namespace fltest {

// One recorded request.
struct CloudRequest {
    QString Role;
    QString Method;
    QString Target; // path and query as sent
    QList<QPair<QString, QString>> Headers;
    QByteArray Body;
    qint64 Length = 0;
    QString Sha256;
    int Peer = 0; // the client's port: one connection, one port
    QString Header(const QString& name) const
    {
        for (const auto& h : Headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
        return QString();
    }
    bool HasHeader(const QString& name) const
    {
        for (const auto& h : Headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
        return false;
    }
};

// One fake service process.
class CloudFake {
public:
    // service: dropbox, google, graph, box or hidrive; callback: the registered redirect address
    // its sign-in page sends the browser to (empty: the one the request names).
    explicit CloudFake(const QString& service, const QString& callback = QString()) : FService(service)
    {
        TestAuthority& ca = TestAuthority::Instance();
        QStringList args{QStringLiteral(FL_CLOUD_FAKE), QStringLiteral("--service"), service,
                         QStringLiteral("--cert"), ca.CertFile(), QStringLiteral("--key"), ca.KeyFile()};
        if (!callback.isEmpty()) args << QStringLiteral("--callback") << callback;
        // Its output is kept for the scan for secrets (and its errors shown when it ends).
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(QStringLiteral("python3"), args);
        if (!FProcess.waitForStarted(60000)) return;
        QElapsedTimer t;
        t.start();
        while (!FProcess.canReadLine() && t.elapsed() < 60000) FProcess.waitForReadyRead(1000);
        const QJsonObject ports = QJsonDocument::fromJson(FProcess.readLine()).object();
        for (auto it = ports.begin(); it != ports.end(); ++it) FPorts[it.key()] = it.value().toInt();
    }
    ~CloudFake()
    {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(10000)) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
        Output();
        if (!FErr.isEmpty()) std::fwrite(FErr.constData(), 1, size_t(FErr.size()), stderr);
    }
    // Everything the process wrote after its ports, to standard output and error.
    QByteArray Output() const
    {
        FOut += FProcess.readAllStandardOutput();
        FErr += FProcess.readAllStandardError();
        return FOut + FErr;
    }
    // What a client sent it that must stay secret: bearer tokens, and the codes, tokens and client
    // secrets of form bodies.
    QStringList SecretsSent() const
    {
        QStringList out;
        for (const CloudRequest& r : Requests()) {
            const QString auth = r.Header(QStringLiteral("Authorization"));
            if (auth.startsWith(u"Bearer ")) out << auth.mid(7);
            if (!r.Header(QStringLiteral("Content-Type")).contains(u"x-www-form-urlencoded")) continue;
            const QUrlQuery form(QString::fromUtf8(r.Body));
            for (const char* key : {"code", "client_secret", "refresh_token", "access_token", "token"})
                if (form.hasQueryItem(QLatin1String(key)))
                    out << form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
        }
        return out;
    }
    bool Ok() const { return !FPorts.empty(); }
    QString Origin(const QString& role) const
    {
        auto it = FPorts.find(role);
        return it == FPorts.end() ? QString() : QStringLiteral("https://127.0.0.1:%1").arg(it->second);
    }
    qint64 Pid() const { return FProcess.processId(); }

    fl::HttpResponse Control(const QString& what, const QByteArray& body = QByteArray(), const QString& query = QString()) const
    {
        fl::HttpClient client;
        client.ExtraCaPem = TestAuthority::Instance().CaPem();
        client.TimeoutMs = 120000;
        client.ConnectTimeoutMs = 60000;
        fl::HttpRequest r = client.NewRequest("POST", Origin(FPorts.begin()->first) + QStringLiteral("/__control/") + what +
                                                          (query.isEmpty() ? QString() : QStringLiteral("?") + query));
        r.Body = body;
        r.MaxBodyBytes = 512ll * 1024 * 1024;
        return fl::HttpPerform(r);
    }
    QList<CloudRequest> Requests() const
    {
        QList<CloudRequest> out;
        for (const QJsonValue& v : QJsonDocument::fromJson(Control(QStringLiteral("requests")).Body).array()) {
            const QJsonObject o = v.toObject();
            CloudRequest r;
            r.Role = o.value(u"role").toString();
            r.Method = o.value(u"method").toString();
            r.Target = o.value(u"target").toString();
            for (const QJsonValue& h : o.value(u"headers").toArray())
                r.Headers.append({h.toArray().at(0).toString(), h.toArray().at(1).toString()});
            r.Body = o.value(u"body").toString().toLatin1();
            r.Length = o.value(u"length").toInteger();
            r.Sha256 = o.value(u"sha256").toString();
            r.Peer = o.value(u"peer").toInt();
            out.append(r);
        }
        return out;
    }
    void ClearRequests() const { Control(QStringLiteral("clear")); }
    void Knob(const QJsonObject& knob) const { Control(QStringLiteral("knob"), QJsonDocument(knob).toJson()); }
    void ClearKnobs() const { Control(QStringLiteral("knobs-clear")); }
    // Stores a file (or a folder) in the service; folder "" is the connector's root.
    QString Put(const QString& folder, const QString& name, const QByteArray& data, bool isFolder = false) const
    {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("folder"), QString::fromLatin1(QUrl::toPercentEncoding(folder)));
        q.addQueryItem(QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(name)));
        if (isFolder) q.addQueryItem(QStringLiteral("folder_item"), QStringLiteral("1"));
        return QJsonDocument::fromJson(Control(QStringLiteral("put"), data, q.toString(QUrl::FullyEncoded)).Body)
            .object()
            .value(u"id")
            .toString();
    }
    void Bulk(const QString& folder, int count, const QString& prefix = QStringLiteral("db")) const
    {
        Control(QStringLiteral("bulk"), QByteArray(),
                QStringLiteral("folder=%1&count=%2&prefix=%3")
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(folder)))
                    .arg(count)
                    .arg(prefix));
    }
    QByteArray Get(const QString& folder, const QString& name) const
    {
        return Control(QStringLiteral("get"), QByteArray(),
                       QStringLiteral("folder=%1&name=%2")
                           .arg(QString::fromLatin1(QUrl::toPercentEncoding(folder)),
                                QString::fromLatin1(QUrl::toPercentEncoding(name))))
            .Body;
    }
    QStringList List(const QString& folder) const
    {
        QStringList out;
        for (const QJsonValue& v :
             QJsonDocument::fromJson(Control(QStringLiteral("list"), QByteArray(),
                                             QStringLiteral("folder=%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(folder))))
                                         .Body)
                 .array())
            out << v.toString();
        return out;
    }
    // A valid pair of tokens, as a location would have stored them.
    std::pair<QString, QString> Tokens() const
    {
        const QJsonObject o = QJsonDocument::fromJson(Control(QStringLiteral("token")).Body).object();
        return {o.value(u"access_token").toString(), o.value(u"refresh_token").toString()};
    }
    void RevokeAll() const { Control(QStringLiteral("revoke-all")); }

private:
    QString FService;
    mutable QProcess FProcess;
    mutable QByteArray FOut, FErr;
    std::map<QString, int> FPorts;
};

// For one test: the client's messages (qDebug and the rest) and its standard error (the process's
// and its children's), kept to be scanned for secrets and shown when the test ends.
class OutputScan {
public:
    OutputScan() : FFile(QDir::temp().filePath(QStringLiteral("fl-stderr-XXXXXX")).toLocal8Bit())
    {
        Messages().clear();
        FPrevious = qInstallMessageHandler(&Collect);
        std::fflush(stderr);
        const int fd = mkstemp(FFile.data());
        FSaved = dup(2);
        dup2(fd, 2);
        close(fd);
    }
    ~OutputScan()
    {
        qInstallMessageHandler(FPrevious);
        const QByteArray err = StdErr();
        dup2(FSaved, 2);
        close(FSaved);
        unlink(FFile.constData());
        std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
    }
    QByteArray StdErr() const
    {
        std::fflush(stderr);
        QFile f(QString::fromLocal8Bit(FFile));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The secrets (those the fakes were sent, and extra) found in the messages, the standard error
    // and the fakes' output, each with where it was found; empty when none.
    std::string Leaks(const QList<const CloudFake*>& fakes, QStringList secrets = {}) const
    {
        QList<QPair<QString, QByteArray>> places{{QStringLiteral("stderr"), StdErr()}};
        {
            QMutexLocker lock(&Mutex());
            places.append({QStringLiteral("messages"), Messages().join(u'\n').toUtf8()});
        }
        for (const CloudFake* fake : fakes) {
            secrets << fake->SecretsSent();
            places.append({QStringLiteral("fake"), fake->Output()});
        }
        secrets.removeDuplicates();
        QStringList found;
        for (const QString& secret : secrets)
            for (const auto& place : places)
                if (secret.size() >= 6 && place.second.contains(secret.toUtf8())) found << place.first + QStringLiteral(": ") + secret;
        return found.join(QStringLiteral("; ")).toStdString();
    }

private:
    static QMutex& Mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& Messages()
    {
        static QStringList list;
        return list;
    }
    static QtMessageHandler& Previous()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
    static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            QMutexLocker lock(&Mutex());
            Messages() << text;
        }
        if (Previous()) Previous()(type, context, text);
    }
    QByteArray FFile;
    int FSaved = -1;
    QtMessageHandler& FPrevious = Previous();
};

// The connectors' origins, registrations and time-outs aimed at fakes for one test, and put back.
class CloudOriginsGuard {
public:
    CloudOriginsGuard() : FOrigins(CloudOrigins()), FTimeouts(CloudTimeouts())
    {
        CloudOrigins().ExtraTrustAnchors = TestAuthority::Instance().CaPem();
    }
    ~CloudOriginsGuard()
    {
        CloudOrigins() = FOrigins;
        CloudTimeouts() = FTimeouts;
        fl::ResetCloudRegistrations();
    }

private:
    TCloudOrigins FOrigins;
    TCloudTimeouts FTimeouts;
};

// Callback addresses of the sign-in tests: nothing listens there; the window catches them.
inline QString TestCallback(const QString& service)
{
    return QStringLiteral("https://127.0.0.1:1/callback/") + service;
}

// Points the origins of a service at its fake and its registration's callback at TestCallback.
inline void AimAt(const QString& service, const CloudFake& fake)
{
    TCloudOrigins& o = CloudOrigins();
    fl::TCloudService kind = fl::TCloudService::Dropbox;
    if (service == u"dropbox") {
        o.DropboxApi = fake.Origin(QStringLiteral("api"));
        o.DropboxContent = fake.Origin(QStringLiteral("content"));
        o.DropboxWeb = fake.Origin(QStringLiteral("web"));
    } else if (service == u"google") {
        kind = fl::TCloudService::GoogleDrive;
        o.GoogleApis = fake.Origin(QStringLiteral("apis"));
        o.GoogleAccounts = fake.Origin(QStringLiteral("accounts"));
        o.GoogleOAuth = fake.Origin(QStringLiteral("oauth"));
    } else if (service == u"graph") {
        kind = fl::TCloudService::OneDrive;
        o.Graph = fake.Origin(QStringLiteral("graph"));
        o.MicrosoftLogin = fake.Origin(QStringLiteral("login"));
    } else if (service == u"box") {
        kind = fl::TCloudService::Box;
        o.BoxApi = fake.Origin(QStringLiteral("api"));
        o.BoxAccount = fake.Origin(QStringLiteral("account"));
        o.BoxUpload = fake.Origin(QStringLiteral("upload"));
    } else {
        kind = fl::TCloudService::HiDrive;
        o.HiDriveApi = fake.Origin(QStringLiteral("api"));
        o.HiDriveWeb = fake.Origin(QStringLiteral("web"));
    }
    fl::TCloudRegistration reg = fl::CloudRegistration(kind);
    // Box and HiDrive send no redirect address: the callback is the registration's.
    if (kind != fl::TCloudService::Box && kind != fl::TCloudService::HiDrive) reg.RedirectURI = TestCallback(service);
    reg.CallbackURI = TestCallback(service);
    fl::SetCloudRegistration(kind, reg);
}

} // namespace fltest
