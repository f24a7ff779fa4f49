#include "storage/flInternetProgress.h"

#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flRandom.h"
#include "server/flCheckCertificate.h"
#include "services/flProgress.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"
#include "storage/flFtpDataRelay.h"
#include "storage/flWebDAVAPI.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>
#include <curl/curl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <fcntl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <QElapsedTimer>

namespace {

constexpr qint64 kMaxListing = 64ll * 1024 * 1024;

TCertificateTrustPrompt& TrustPrompt()
{
    static TCertificateTrustPrompt prompt;
    return prompt;
}

QWidget* MainWindowWidget()
{
    return MainWindow();
}

bool AskTrust(const QString& host, const QByteArray& der)
{
    if (const TCertificateTrustPrompt& p = TrustPrompt()) return p(host, der);
    TTaskDialog d;
    d.Caption = ProgramTitle();
    d.Title = CertificateTrustTitle(host, der);
    d.Text = LangText("TfrmInternetDlg", "txtTrustCertificate")
                 .arg(fl::FormatFingerprint(fl::CertificateSha256Hex(der)));
    d.MainIcon = TDialogIcon::Warning;
    d.CommonButtons = tcbYes | tcbNo;
    d.DefaultButton = mrNo;
    d.Buttons.push_back({LangText("TfrmInternetDlg", "txtViewCertificate"), 100, true});
    d.OnButtonClicked = [der](TTaskDialog&, int result, bool& canClose) {
        if (result != 100) return;
        canClose = false;
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        if (X509* cert = d2i_X509(nullptr, &p, long(der.size()))) {
            ViewCertificate(*cert, QApplication::activeWindow(), false, LangText("TfrmInternetDlg", "txtServerCertificate"));
            X509_free(cert);
        }
    };
    d.Execute(QApplication::activeWindow());
    return d.ModalResult == mrYes;
}

QByteArray PinOf(const TFileStorageItem& item)
{
    if (item.HostFingerprint.startsWith(QLatin1String("sha256:"))) return item.HostFingerprint.mid(7).toLatin1();
    return {};
}

// Runs an attempt with the location's pin; a refused certificate asks once, and Yes pins it and
// runs the attempt again.
template <class F>
bool WithTrust(TFileStorageItem& item, fl::TlsPeerCheck& check, F attempt)
{
    check.ExtraCaPem = RemoteExtraCaPem();
    check.PinnedSha256 = PinOf(item);
    check.RefusedDer.clear();
    check.PinMismatch = false;
    if (attempt()) return true;
    if (check.RefusedDer.isEmpty()) return false;
    // The host name without a path some WebDAV addresses carry.
    if (!AskTrust(item.Host.trimmed().section(QLatin1Char('/'), 0, 0), check.RefusedDer)) return false;
    const QByteArray pin = fl::CertificateSha256Hex(check.RefusedDer);
    item.HostFingerprint = QStringLiteral("sha256:") + QString::fromLatin1(pin);
    check.PinnedSha256 = pin;
    check.RefusedDer.clear();
    check.PinMismatch = false;
    return attempt();
}

QString TempRemoteName(const QString& name)
{
    return QStringLiteral(".%1.%2.part").arg(name, QString::fromLatin1(fl::RandomBytes(6).toHex()));
}

// ".<name>.<12 hex digits><suffix>": the name, or nothing for other entries.
QString HiddenBaseName(const QString& entry, QLatin1String suffix)
{
    const int tail = 13 + int(suffix.size());
    if (entry.size() < tail + 2 || !entry.startsWith(QLatin1Char('.')) || !entry.endsWith(suffix)) return {};
    const int dot = int(entry.size()) - tail;
    if (entry[dot] != QLatin1Char('.')) return {};
    for (int i = dot + 1; i < dot + 13; ++i)
        if (!isxdigit(entry[i].toLatin1())) return {};
    return entry.mid(1, dot - 1);
}
// ".<name>.<12 hex digits>.old": where an SFTP save keeps the old database of that name.
QString KeptBaseName(const QString& entry)
{
    return HiddenBaseName(entry, QLatin1String(".old"));
}
bool IsKeptNameOf(const QString& entry, const QString& name)
{
    return !name.isEmpty() && KeptBaseName(entry) == name;
}
// ".<name>.<12 hex digits>.part": the temporary file of a save of that name.
bool IsPartNameOf(const QString& entry, const QString& name)
{
    return !name.isEmpty() && HiddenBaseName(entry, QLatin1String(".part")) == name;
}

// Temporary files of saves that could not be removed after they failed (the server or the
// connection was gone), by server and account: the next save there removes them.
QSet<QString>& LeftParts()
{
    static QSet<QString> parts;
    return parts;
}
QString LeftPartsKey(const TFileStorageItem& item)
{
    return QStringLiteral("%1|%2|%3|%4|").arg(int(item.ServerType)).arg(item.Host.trimmed()).arg(item.Port).arg(item.Username);
}
// Another program's save that nothing wrote to for this long is dead: ours give up far earlier.
qint64 DeadPartAgeSec()
{
    return 2 * qMax<qint64>(RemoteTimeouts().StallSec, 60);
}

TRemoteFailure EmptyFileFailure()
{
    TRemoteFailure f;
    f.Raw = QStringLiteral("the file on the server is empty (0 bytes), so it holds no database; the local copy was "
                           "left as it was");
    return f;
}

// What is known of any failure: a protocol client's own, a WebDAV status line, or a text.
TRemoteFailure FailureOf(const std::exception& e)
{
    if (const auto* r = dynamic_cast<const ERemoteFailure*>(&e)) return r->Failure;
    TRemoteFailure f;
    f.Raw = QString::fromUtf8(e.what());
    static const QRegularExpression status(QStringLiteral("^HTTP/\\S+ (\\d{3})\\b"));
    const QRegularExpressionMatch m = status.match(f.Raw);
    if (m.hasMatch()) {
        f.ReplyCode = m.captured(1).toInt();
        f.Reply = f.Raw;
    }
    return f;
}

QString ServerName(const TFileStorageItem& location)
{
    // The host without a path some WebDAV addresses carry, with the port when one is set.
    const QString host = location.Host.trimmed().section(QLatin1Char('/'), 0, 0);
    return location.Port ? host + QLatin1Char(':') + QString::number(location.Port) : host;
}

QString FailureText(const std::exception& e, TRemoteOp op, const QString& file, const TFileStorageItem& location)
{
    if (dynamic_cast<const EAbort*>(&e)) return EAbort().Message();
    TRemoteFailure f = FailureOf(e);
    if (f.Raw == EAbort().Message()) return f.Raw;
    f.Op = op;
    f.FileName = file;
    f.Host = ServerName(location);
    return RemoteFailureText(f);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// FTP on libcurl

struct CurlEasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

class TFtpClient {
public:
    TFileStorageItem* Item = nullptr;
    TfrmInternetDlg* Dialog = nullptr;
    fl::TlsPeerCheck Tls;

    // Logs in and changes into the location's path.
    void Connect()
    {
        Fresh();
        QString error;
        const bool ok = WithTrust(*Item, Tls, [&] {
            Reset();
            curl_easy_setopt(c(), CURLOPT_NOBODY, 1L);
            const QByteArray url = FolderUrl();
            curl_easy_setopt(c(), CURLOPT_URL, url.constData());
            return Perform(error, false);
        });
        if (!ok) Raise(error);
    }
    QByteArray List()
    {
        Reset();
        QByteArray data;
        FSink = nullptr;
        FBuffer = &data;
        const QByteArray url = FolderUrl();
        curl_easy_setopt(c(), CURLOPT_URL, url.constData());
        QString error;
        if (!Perform(error, false)) Raise(error);
        return data;
    }
    void Get(const QString& remote, const QString& local)
    {
        CheckName(remote);
        fl::AtomicFileWriter writer(local, true);
        Reset();
        FSink = &writer.device();
        const QByteArray url = FileUrl(remote);
        curl_easy_setopt(c(), CURLOPT_URL, url.constData());
        QString error;
        if (!Perform(error, true)) Raise(error);
        // A database is never empty: an empty file would only replace the local copy with nothing.
        if (writer.device().size() == 0) throw ERemoteFailure(EmptyFileFailure());
        writer.commit();
    }
    void Put(const QString& local, const QString& remote)
    {
        CheckName(remote);
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly)) throw Exception(LangText("TfrmInternetDlg", "txtCannotOpenFile").arg(local, file.errorString()));
        // Sent under a temporary name and renamed over the database only when complete.
        const QString temp = TempRemoteName(remote);
        Reset();
        FSource = &file;
        const QByteArray url = FileUrl(temp);
        curl_easy_setopt(c(), CURLOPT_URL, url.constData());
        curl_easy_setopt(c(), CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c(), CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
        std::unique_ptr<curl_slist, CurlListDeleter> post(
            curl_slist_append(curl_slist_append(nullptr, ("RNFR " + temp).toUtf8().constData()),
                              ("RNTO " + remote).toUtf8().constData()));
        curl_easy_setopt(c(), CURLOPT_POSTQUOTE, post.get());
        // Until it is renamed or removed; what is left goes with the next save here.
        const QString leftKey = LeftPrefix() + temp;
        LeftParts().insert(leftKey);
        QString error;
        FRelayData = true;
        const bool ok = Perform(error, true);
        FRelayData = false;
        curl_easy_setopt(c(), CURLOPT_POSTQUOTE, nullptr);
        FSource = nullptr;
        if (!ok) {
            // The partial file goes over a fresh connection (also after Cancel); the database
            // stays as it was.
            const bool aborted = GAbort;
            GAbort = false;
            Fresh();
            QString ignored;
            const TRemoteFailure failure = LastFailure;
            if (Command("DELE " + temp, ignored) || LastFailure.ReplyCode == 550) LeftParts().remove(leftKey);
            GAbort = aborted;
            LastFailure = failure;
            Raise(error);
        }
        LeftParts().remove(leftKey);
        RemoveLeftParts(remote);
    }
    void Delete(const QString& name)
    {
        CheckName(name);
        QString error;
        if (!Command("DELE " + name, error)) Raise(error);
    }

private:
    CURL* c() const { return FEasy.get(); }

    QString LeftPrefix() const { return LeftPartsKey(*Item) + Item->Path.trimmed() + QLatin1Char('\n'); }
    // After a save: the temporary files that failed saves of this program left in the folder, and
    // those of the same database that nothing has written to for long (a save cut off in an
    // earlier run), by the folder's machine listing. Failures here do not touch the saved
    // database and are not reported.
    void RemoveLeftParts(const QString& name)
    {
        const TRemoteFailure failure = LastFailure;
        auto keep = qScopeGuard([&] { LastFailure = failure; });
        const QString prefix = LeftPrefix();
        QString ignored;
        for (auto it = LeftParts().begin(); it != LeftParts().end();) {
            if (it->startsWith(prefix) && (Command("DELE " + it->mid(prefix.size()), ignored) || LastFailure.ReplyCode == 550)) {
                it = LeftParts().erase(it);
                continue;
            }
            ++it;
        }
        Reset();
        QByteArray listing;
        FBuffer = &listing;
        const QByteArray url = FolderUrl();
        curl_easy_setopt(c(), CURLOPT_URL, url.constData());
        curl_easy_setopt(c(), CURLOPT_CUSTOMREQUEST, "MLSD");
        if (!Perform(ignored, false)) return;
        // "fact=value;fact=value; name", times in UTC; the server's clock is the saved file's time.
        QHash<QString, qint64> modified;
        for (QByteArray line : listing.split('\n')) {
            if (line.endsWith('\r')) line.chop(1);
            const qsizetype space = line.indexOf(' ');
            if (space < 0) continue;
            qint64 when = -1;
            for (const QByteArray& fact : line.left(space).split(';'))
                if (fact.toLower().startsWith("modify=")) {
                    QDateTime t = QDateTime::fromString(QString::fromLatin1(fact.mid(7, 14)), QStringLiteral("yyyyMMddHHmmss"));
                    t.setTimeSpec(Qt::UTC);
                    if (t.isValid()) when = t.toSecsSinceEpoch();
                }
            if (when >= 0) modified.insert(QString::fromUtf8(line.mid(space + 1)), when);
        }
        const auto now = modified.constFind(name);
        if (now == modified.cend()) return;
        for (auto i = modified.cbegin(); i != modified.cend(); ++i)
            if (IsPartNameOf(i.key(), name) && i.value() + DeadPartAgeSec() < *now) Command("DELE " + i.key(), ignored);
    }
    // The multi handle keeps the logged-in connection between the steps of one operation (connect,
    // then list, get, put or delete), so that the server sees one session and one log-in.
    // Declared first: the easy handle goes before it.
    std::unique_ptr<CURLM, CurlMultiDeleter> FMulti;
    std::unique_ptr<CURL, CurlEasyDeleter> FEasy;
    QIODevice* FSink = nullptr;
    QIODevice* FSource = nullptr;
    QByteArray* FBuffer = nullptr;
    // The data connection of an upload runs through the relay (see TDataRelay).
    bool FRelayData = false;
    std::unique_ptr<TDataRelay> FRelay;
    bool FTooLarge = false;
    bool FBegun = false;
    char FErrorBuffer[CURL_ERROR_SIZE] = {};

    // A new connection for what follows.
    void Fresh()
    {
        FEasy.reset();
        FMulti.reset(curl_multi_init());
        FEasy.reset(curl_easy_init());
    }

    static void CheckName(const QString& name)
    {
        if (!IsSafeRemoteName(name)) throw Exception(LangText("TfrmInternetDlg", "txtInvalidFileName").arg(name));
    }

    QByteArray FolderUrl() const
    {
        const TServerType t = Item->ServerType;
        const int port = Item->Port ? Item->Port : DefaultServerPort(t);
        QString path = Item->Path.trimmed();
        QByteArray encoded;
        // A leading "/" is the server's root, not the login folder.
        if (path.startsWith(QLatin1Char('/'))) encoded = "/%2F";
        else encoded = "/";
        for (const QString& seg : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            encoded += QUrl::toPercentEncoding(seg) + "/";
        QString host = Item->Host.trimmed();
        if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))) host = QLatin1Char('[') + host + QLatin1Char(']');
        return (t == stFTPS ? QByteArray("ftps://") : QByteArray("ftp://")) + QUrl::toPercentEncoding(host, "[]:") + ":" +
               QByteArray::number(port) + encoded;
    }
    QByteArray FileUrl(const QString& name) const { return FolderUrl() + QUrl::toPercentEncoding(name); }

    void Reset()
    {
        curl_easy_reset(c());
        FSink = nullptr;
        FSource = nullptr;
        FBuffer = nullptr;
        FTooLarge = false;
        FBegun = false;
        FErrorBuffer[0] = 0;
        FReply.clear();
        const QByteArray user = Item->Username.toUtf8();
        const QByteArray pass = Item->Password.toUtf8();
        curl_easy_setopt(c(), CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c(), CURLOPT_PASSWORD, pass.constData());
        curl_easy_setopt(c(), CURLOPT_PROTOCOLS_STR, "ftp,ftps");
        curl_easy_setopt(c(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c(), CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c(), CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(c(), CURLOPT_TCP_KEEPALIVE, 0L);
        curl_easy_setopt(c(), CURLOPT_ERRORBUFFER, FErrorBuffer);
        curl_easy_setopt(c(), CURLOPT_CONNECTTIMEOUT_MS, long(RemoteTimeouts().ConnectMs));
        curl_easy_setopt(c(), CURLOPT_SERVER_RESPONSE_TIMEOUT, long(RemoteTimeouts().StallSec));
        curl_easy_setopt(c(), CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c(), CURLOPT_LOW_SPEED_TIME, long(RemoteTimeouts().StallSec));
        curl_easy_setopt(c(), CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
        if (!Item->Passive) curl_easy_setopt(c(), CURLOPT_FTPPORT, "-");
        else curl_easy_setopt(c(), CURLOPT_FTPPORT, nullptr);
        curl_easy_setopt(c(), CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(c(), CURLOPT_BUFFERSIZE, 512L * 1024);
        curl_easy_setopt(c(), CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
        curl_easy_setopt(c(), CURLOPT_WRITEFUNCTION, &TFtpClient::Write);
        curl_easy_setopt(c(), CURLOPT_WRITEDATA, this);
        curl_easy_setopt(c(), CURLOPT_READFUNCTION, &TFtpClient::Read);
        curl_easy_setopt(c(), CURLOPT_READDATA, this);
        curl_easy_setopt(c(), CURLOPT_HEADERFUNCTION, &TFtpClient::ReplyLine);
        curl_easy_setopt(c(), CURLOPT_HEADERDATA, this);
        curl_easy_setopt(c(), CURLOPT_OPENSOCKETFUNCTION, &TFtpClient::OpenSocket);
        curl_easy_setopt(c(), CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(c(), CURLOPT_XFERINFOFUNCTION, &TFtpClient::Progress);
        curl_easy_setopt(c(), CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(c(), CURLOPT_NOPROGRESS, 0L);
        if (Item->ServerType == stFTPS || Item->ServerType == stFTPES) {
            // Encrypted control and data channels, or nothing: never clear text.
            curl_easy_setopt(c(), CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
            curl_easy_setopt(c(), CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
            curl_easy_setopt(c(), CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
            fl::InstallTlsPeerCheck(c(), &Tls);
            if (!Item->SSLCertFile.isEmpty()) {
                FCert = QFile::encodeName(Item->SSLCertFile);
                FKey = QFile::encodeName(Item->SSLCertKey.isEmpty() ? Item->SSLCertFile : Item->SSLCertKey);
                curl_easy_setopt(c(), CURLOPT_SSLCERT, FCert.constData());
                curl_easy_setopt(c(), CURLOPT_SSLKEY, FKey.constData());
            }
        }
    }
    QByteArray FCert, FKey;

    bool Command(const QString& command, QString& error)
    {
        Reset();
        std::unique_ptr<curl_slist, CurlListDeleter> quote(curl_slist_append(nullptr, command.toUtf8().constData()));
        // After the changes into the location's folder.
        curl_easy_setopt(c(), CURLOPT_POSTQUOTE, quote.get());
        curl_easy_setopt(c(), CURLOPT_NOBODY, 1L);
        const QByteArray url = FolderUrl();
        curl_easy_setopt(c(), CURLOPT_URL, url.constData());
        const bool ok = Perform(error, false);
        curl_easy_setopt(c(), CURLOPT_POSTQUOTE, nullptr);
        return ok;
    }

    bool Perform(QString& error, bool transfer)
    {
        CURLM* multi = FMulti.get();
        auto end = qScopeGuard([&] { curl_multi_remove_handle(multi, c()); });
        curl_multi_add_handle(multi, c());
        CURLcode result = CURLE_OK;
        const bool pump = QCoreApplication::instance() != nullptr;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg* m = curl_multi_info_read(multi, &left))
                    if (m->msg == CURLMSG_DONE) result = m->data.result;
                break;
            }
            curl_multi_poll(multi, nullptr, 0, 10, nullptr);
            if (pump) QCoreApplication::processEvents();
        }
        const bool cut = FRelay && FRelay->ServerEnded();
        FRelay.reset();
        if (result == CURLE_OK) {
            if (transfer && Dialog) Dialog->WorkEnd();
            return true;
        }
        if (result == CURLE_ABORTED_BY_CALLBACK) error = EAbort().Message();
        else if (FTooLarge) error = LangText("TfrmInternetDlg", "txtListingTooLarge");
        else if (result == CURLE_OPERATION_TIMEDOUT) error = LangText("TfrmInternetDlg", "txtNoAnswerInTime");
        else error = FErrorBuffer[0] ? QString::fromUtf8(FErrorBuffer) : QString::fromUtf8(curl_easy_strerror(result));
        LastFailure = TRemoteFailure();
        LastFailure.Raw = error;
        LastFailure.UploadCut = cut;
        if (result != CURLE_ABORTED_BY_CALLBACK && !FTooLarge) {
            LastFailure.CurlCode = int(result);
            long code = 0;
            curl_easy_getinfo(c(), CURLINFO_RESPONSE_CODE, &code);
            // Only a refusal counts as the server's word on the failure.
            if (code >= 400) {
                LastFailure.ReplyCode = int(code);
                if (FReply.left(3).toInt() == code) LastFailure.Reply = FReply;
            }
        }
        return false;
    }
    [[noreturn]] void Raise(const QString& error)
    {
        if (error == EAbort().Message()) throw EAbort();
        throw ERemoteFailure(LastFailure);
    }
    static size_t ReplyLine(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<TFtpClient*>(user);
        const size_t n = size * count;
        // The server's reply lines; the last complete one ("452 Insufficient storage") is kept.
        const QString line = QString::fromUtf8(data, qsizetype(qMin<size_t>(n, 1024))).trimmed();
        if (line.size() >= 3 && line[0].isDigit() && line[1].isDigit() && line[2].isDigit()) self->FReply = line;
        return n;
    }
public:
    TRemoteFailure LastFailure;
private:
    QString FReply;

    static size_t Write(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<TFtpClient*>(user);
        const size_t n = size * count;
        if (self->FSink) return self->FSink->write(data, qint64(n)) == qint64(n) ? n : 0;
        if (self->FBuffer) {
            if (self->FBuffer->size() + qint64(n) > kMaxListing) {
                self->FTooLarge = true;
                return 0;
            }
            self->FBuffer->append(data, qsizetype(n));
        }
        return n;
    }
    static curl_socket_t OpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address)
    {
        auto* self = static_cast<TFtpClient*>(user);
        // The data connection goes to another port than the control connection.
        int port = 0;
        if (address->family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_port);
        if (address->family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_port);
        const int controlPort = self->Item->Port ? self->Item->Port : DefaultServerPort(self->Item->ServerType);
        if (purpose == CURLSOCKTYPE_IPCXN && self->FRelayData && !self->FRelay && port != controlPort) {
            auto relay = std::make_unique<TDataRelay>();
            curl_sockaddr to = *address;
            if (relay->Open(*address, RemoteTimeouts().ConnectMs, to)) {
                const curl_socket_t s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (s != CURL_SOCKET_BAD) {
                    *address = to;
                    relay->Start(s);
                    self->FRelay = std::move(relay);
                    return s;
                }
            }
        }
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }
    static size_t Read(char* buffer, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<TFtpClient*>(user);
        if (!self->FSource) return 0;
        // The server will not take more: the transfer ends, and the server's reply is read.
        if (self->FRelay && self->FRelay->ServerEnded()) return 0;
        const qint64 n = self->FSource->read(buffer, qint64(size * count));
        return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
    }
    static int Progress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow)
    {
        auto* self = static_cast<TFtpClient*>(user);
        // Cancel stops FTP transfers too.
        if (GAbort) return 1;
        const bool up = self->FSource != nullptr;
        const curl_off_t total = up ? upTotal : downTotal;
        const curl_off_t now = up ? upNow : downNow;
        if (self->Dialog && (self->FSink || self->FSource)) {
            if (!self->FBegun && (total > 0 || now > 0)) {
                self->FBegun = true;
                self->Dialog->WorkBegin(total);
            }
            if (self->FBegun) self->Dialog->Work(now);
        }
        return GAbort ? 1 : 0;
    }
};

// ---------------------------------------------------------------------------------------------
// SFTP on libssh

// libssh reads an SFTP packet that has begun to arrive to its end without returning (a read
// answer spans several channel packets), and blocks on a full window when writing: a server
// that stops mid-packet would hold the transfer for ever. This watch cuts the connection when
// nothing moved for the stall limit, so that the waiting call fails at once.
class TStallWatch {
public:
    explicit TStallWatch(socket_t fd) : FFd(fd)
    {
        Moved();
        FThread = std::thread([this] {
            const auto limit = std::chrono::milliseconds(qint64(RemoteTimeouts().StallSec) * 1000);
            std::unique_lock<std::mutex> lock(FMutex);
            while (!FStop) {
                FWake.wait_for(lock, std::chrono::milliseconds(100));
                if (FStop) break;
                if (Now() - FLast.load() > limit.count()) {
                    FFired = true;
                    ::shutdown(FFd, SHUT_RDWR);
                    break;
                }
            }
        });
    }
    ~TStallWatch()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    void Moved() { FLast = Now(); }
    bool Fired() const { return FFired; }

private:
    static qint64 Now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    socket_t FFd;
    std::atomic<qint64> FLast{0};
    std::atomic<bool> FFired{false};
    bool FStop = false;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::thread FThread;
};

class TSftpClient {
public:
    TfrmInternetDlg* Dialog = nullptr;
    ~TSftpClient() { Disconnect(); }
    int State() const { return FSftp ? 3 : 0; }

    void Connect(TFileStorageItem& item)
    {
        Disconnect();
        FItem = &item;
        FSession = ssh_new();
        if (!FSession) throw Exception(LangText("TfrmInternetDlg", "txtOutOfMemory"));
        const QByteArray host = item.Host.trimmed().toUtf8();
        const unsigned port = unsigned(item.Port ? item.Port : 22);
        const QByteArray user = item.Username.toUtf8();
        long timeout = qMax(1, (RemoteTimeouts().ConnectMs + 999) / 1000);
        ssh_options_set(FSession, SSH_OPTIONS_HOST, host.constData());
        ssh_options_set(FSession, SSH_OPTIONS_PORT, &port);
        ssh_options_set(FSession, SSH_OPTIONS_USER, user.constData());
        ssh_options_set(FSession, SSH_OPTIONS_TIMEOUT, &timeout);
        // No user configuration files, known-hosts files or agents: the location is the source.
        const int no = 0;
        ssh_options_set(FSession, SSH_OPTIONS_PROCESS_CONFIG, &no);
        ssh_options_set(FSession, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
        ssh_options_set(FSession, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
        // Requests are small packets: held back behind an unacknowledged one, they would leave
        // the server idle until the acknowledgement comes.
        const int nodelay = 1;
        ssh_options_set(FSession, SSH_OPTIONS_NODELAY, &nodelay);
        if (ssh_connect(FSession) != SSH_OK) Fail();
        CheckHostKey(item);
        Authenticate(item);
        long stall = RemoteTimeouts().StallSec;
        ssh_options_set(FSession, SSH_OPTIONS_TIMEOUT, &stall);
        FSftp = sftp_new(FSession);
        if (!FSftp || sftp_init(FSftp) != SSH_OK) Fail();
    }
    void Disconnect()
    {
        if (FSftp) sftp_free(FSftp);
        FSftp = nullptr;
        if (FSession) {
            ssh_disconnect(FSession);
            ssh_free(FSession);
        }
        FSession = nullptr;
    }
    QList<TRemoteFileItem> List(const QString& path)
    {
        QList<TRemoteFileItem> items;
        sftp_dir dir = sftp_opendir(FSftp, (path.isEmpty() ? QStringLiteral(".") : path).toUtf8().constData());
        if (!dir) Fail();
        auto close = qScopeGuard([&] { sftp_closedir(dir); });
        int count = 0;
        while (sftp_attributes a = sftp_readdir(FSftp, dir)) {
            TRemoteFileItem i;
            i.Name = QString::fromUtf8(a->name);
            i.Size = int64_t(a->size);
            i.IsFolder = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
            i.Modified = a->mtime ? fl::QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(a->mtime).toLocalTime()) : 0;
            sftp_attributes_free(a);
            if (++count > 1000000) throw Exception(LangText("TfrmInternetDlg", "txtListingTooLarge"));
            items.append(i);
        }
        if (!sftp_dir_eof(dir)) Fail();
        close.dismiss();
        sftp_closedir(dir);
        // A database that a cut save left only under its kept name is listed under its own again.
        bool restored = false;
        for (const TRemoteFileItem& i : items) {
            const QString base = KeptBaseName(i.Name);
            if (base.isEmpty()) continue;
            const bool present = std::any_of(items.begin(), items.end(), [&](const TRemoteFileItem& o) { return o.Name == base; });
            if (!present && RestoreKept(SftpRemotePath(path, base))) restored = true;
        }
        return restored ? List(path) : items;
    }
    void Get(const QString& remote, const QString& local)
    {
        sftp_file f = sftp_open(FSftp, remote.toUtf8().constData(), O_RDONLY, 0);
        if (!f) {
            // The look for a kept copy runs requests of its own: the open's answer is what counts.
            const int openError = sftp_get_error(FSftp);
            if (openError == SSH_FX_NO_SUCH_FILE && RestoreKept(remote))
                f = sftp_open(FSftp, remote.toUtf8().constData(), O_RDONLY, 0);
            if (!f && openError == SSH_FX_NO_SUCH_FILE && sftp_get_error(FSftp) != SSH_FX_CONNECTION_LOST)
                Fail(openError);
        }
        if (!f) Fail();
        bool broken = true;
        auto close = qScopeGuard([&] {
            // A failed session is dropped without waiting for the server again.
            if (broken) CutSocket();
            sftp_close(f);
            if (broken) Disconnect();
        });
        int64_t total = 0;
        if (sftp_attributes a = sftp_fstat(f)) {
            total = int64_t(a->size);
            sftp_attributes_free(a);
        }
        fl::AtomicFileWriter writer(local, true);
        if (Dialog) Dialog->WorkBegin(total);
        GrantWindow(total);
        // Several large reads in flight: the round trip is paid once, and the server (whose cost is
        // per request) handles few of them. A server that answers a read with fewer bytes than
        // asked (its own limit) gets the rest asked again and smaller reads from then on.
        struct TRead {
            uint32_t Id;
            uint64_t Offset;
            uint32_t Size;
        };
        // libssh takes channel packets of at most 32 KiB: an answer (13 bytes of header and the data)
        // of four whole packets.
        constexpr uint32_t kFirstBlock = 4 * 32768 - 13;
        constexpr uint64_t kInFlight = 2 * 1024 * 1024;
        uint32_t block = kFirstBlock;
        std::deque<TRead> reads, refills;
        uint64_t next = 0, done = 0, inFlight = 0, written = 0;
        QByteArray buffer(int(block), Qt::Uninitialized);
        sftp_file_set_nonblocking(f);
        bool eof = false;
        auto begin = [&](uint64_t offset, uint32_t size) {
            if (sftp_seek64(f, offset) != 0) Fail();
            const int id = sftp_async_read_begin(f, size);
            if (id < 0) Fail();
            reads.push_back({uint32_t(id), offset, size});
            inFlight += size;
        };
        auto request = [&] {
            while (!refills.empty() && inFlight < kInFlight) {
                begin(refills.front().Offset, refills.front().Size);
                refills.pop_front();
            }
            // Without a known size one read at a time, until the end shows.
            while (!eof && inFlight < kInFlight && (total <= 0 ? reads.empty() : next < uint64_t(total) + block)) {
                begin(next, block);
                next += block;
            }
        };
        TStallWatch watch(ssh_get_fd(FSession));
        request();
        while (!reads.empty()) {
            const TRead r = reads.front();
            reads.pop_front();
            inFlight -= r.Size;
            const int n = AwaitRead(f, buffer.data(), r.Size, r.Id);
            if (n < 0 && watch.Fired()) throw Exception(LangText("TfrmInternetDlg", "txtStoppedSending"));
            if (n < 0) Fail();
            watch.Moved();
            if (n == 0) {
                eof = true;
                continue;
            }
            if (uint32_t(n) < r.Size && (total <= 0 || r.Offset + uint64_t(n) < uint64_t(total))) {
                // A short read before the end: the rest again, and reads of this size from now on.
                refills.push_back({0, r.Offset + uint64_t(n), r.Size - uint32_t(n)});
                block = qMin(block, uint32_t(n));
            }
            if (written != r.Offset && !writer.device().seek(qint64(r.Offset)))
                throw Exception(LangText("TfrmInternetDlg", "txtCannotWrite").arg(local, writer.device().errorString()));
            if (writer.device().write(buffer.constData(), n) != n)
                throw Exception(LangText("TfrmInternetDlg", "txtCannotWrite").arg(local, writer.device().errorString()));
            written = r.Offset + uint64_t(n);
            done += uint64_t(n);
            if (Dialog) Dialog->Work(int64_t(done));
            request();
        }
        if (total > 0 && done != uint64_t(total)) throw Exception(LangText("TfrmInternetDlg", "txtEndedEarly"));
        if (done == 0) throw ERemoteFailure(EmptyFileFailure());
        writer.commit();
        broken = false;
        if (Dialog) Dialog->WorkEnd();
    }
    void Put(const QString& local, const QString& remotePath)
    {
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly)) throw Exception(LangText("TfrmInternetDlg", "txtCannotOpenFile").arg(local, file.errorString()));
        const int slash = int(remotePath.lastIndexOf(QLatin1Char('/')));
        const QString folder = remotePath.left(slash + 1);
        const QString temp = folder + TempRemoteName(remotePath.mid(slash + 1));
        const QByteArray tempBytes = temp.toUtf8();
        sftp_file f = sftp_open(FSftp, tempBytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!f) Fail();
        // Until it is renamed or removed; what is left goes with the next save here.
        const QString leftKey = FItem ? LeftPartsKey(*FItem) + temp : QString();
        if (FItem) LeftParts().insert(leftKey);
        bool ok = false;
        // The old database's name while it waits for the new one (see Replace).
        QByteArray kept;
        auto cleanup = qScopeGuard([&] {
            if (f) sftp_close(f);
            if (ok) return;
            const QByteArray target = remotePath.toUtf8();
            auto gone = [&] { return sftp_unlink(FSftp, tempBytes.constData()) == SSH_OK ||
                                     sftp_get_error(FSftp) == SSH_FX_NO_SUCH_FILE; };
            auto undo = [&] {
                // The old database back under its name, then the new one's temporary file away.
                if (!kept.isEmpty() && sftp_rename(FSftp, kept.constData(), target.constData()) != SSH_OK) return false;
                kept.clear();
                return gone();
            };
            if (FSftp && undo()) {
                LeftParts().remove(leftKey);
                return;
            }
            if (!FItem) return;
            // A cut session: the same over a fresh connection (also after Cancel).
            const bool aborted = GAbort;
            GAbort = false;
            try {
                Connect(*FItem);
                if (!kept.isEmpty()) RestoreKept(remotePath);
                if (gone()) LeftParts().remove(leftKey);
            } catch (...) {
            }
            GAbort = aborted;
        });
        const int64_t total = file.size();
        if (Dialog) Dialog->WorkBegin(total);
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        int64_t done = 0;
        TStallWatch watch(ssh_get_fd(FSession));
        for (;;) {
            const qint64 n = file.read(buffer.data(), buffer.size());
            if (n < 0) throw Exception(file.errorString());
            if (n == 0) break;
            qint64 off = 0;
            while (off < n) {
                const ssize_t w = sftp_write(f, buffer.constData() + off, size_t(n - off));
                if (w <= 0 && watch.Fired()) throw Exception(LangText("TfrmInternetDlg", "txtStoppedAnswering"));
                if (w <= 0) Fail();
                off += w;
                watch.Moved();
            }
            done += n;
            if (Dialog) Dialog->Work(done);
            QCoreApplication::processEvents();
            if (GAbort) throw EAbort();
        }
        if (sftp_close(f) != SSH_NO_ERROR) {
            f = nullptr;
            Fail();
        }
        f = nullptr;
        Replace(tempBytes, remotePath, folder, kept, ok);
        LeftParts().remove(leftKey);
        RemoveLeftParts(remotePath);
        if (Dialog) Dialog->WorkEnd();
    }
    // After a save: the temporary files that failed saves of this program left on the server, and
    // those of the same database that nothing has written to for long (a save cut off in an
    // earlier run). Failures here do not touch the saved database and are not reported.
    void RemoveLeftParts(const QString& remotePath)
    {
        if (!FItem) return;
        const QString prefix = LeftPartsKey(*FItem);
        for (auto it = LeftParts().begin(); it != LeftParts().end();) {
            if (it->startsWith(prefix)) {
                const QByteArray path = it->mid(prefix.size()).toUtf8();
                if (sftp_unlink(FSftp, path.constData()) == SSH_OK || sftp_get_error(FSftp) == SSH_FX_NO_SUCH_FILE) {
                    it = LeftParts().erase(it);
                    continue;
                }
            }
            ++it;
        }
        const int slash = int(remotePath.lastIndexOf(QLatin1Char('/')));
        const QString folder = remotePath.left(slash + 1), name = remotePath.mid(slash + 1);
        // The server's clock: the time of the file just written.
        sftp_attributes t = sftp_stat(FSftp, remotePath.toUtf8().constData());
        if (!t) return;
        const qint64 now = qint64(t->mtime);
        sftp_attributes_free(t);
        sftp_dir dir = sftp_opendir(FSftp, (folder.isEmpty() ? QStringLiteral(".") : folder).toUtf8().constData());
        if (!dir) return;
        QStringList dead;
        while (sftp_attributes a = sftp_readdir(FSftp, dir)) {
            const QString entry = QString::fromUtf8(a->name);
            if (IsPartNameOf(entry, name) && qint64(a->mtime) + DeadPartAgeSec() < now) dead << entry;
            sftp_attributes_free(a);
        }
        sftp_closedir(dir);
        for (const QString& entry : dead) sftp_unlink(FSftp, (folder + entry).toUtf8().constData());
    }
    // A database a cut save left only under its kept name goes back under its own: when the name
    // is missing, the newest ".<name>.<12 hex digits>.old" of the folder is renamed back.
    // True when one was.
    bool RestoreKept(const QString& remotePath)
    {
        const int slash = int(remotePath.lastIndexOf(QLatin1Char('/')));
        const QString folder = remotePath.left(slash + 1), name = remotePath.mid(slash + 1);
        const QByteArray target = remotePath.toUtf8();
        if (sftp_attributes a = sftp_stat(FSftp, target.constData())) {
            sftp_attributes_free(a);
            return false;
        }
        QString newest;
        uint64_t newestTime = 0;
        sftp_dir dir = sftp_opendir(FSftp, (folder.isEmpty() ? QStringLiteral(".") : folder).toUtf8().constData());
        if (!dir) return false;
        while (sftp_attributes a = sftp_readdir(FSftp, dir)) {
            const QString entry = QString::fromUtf8(a->name);
            if (IsKeptNameOf(entry, name) && (newest.isEmpty() || a->mtime >= newestTime)) {
                newest = entry;
                newestTime = a->mtime;
            }
            sftp_attributes_free(a);
        }
        sftp_closedir(dir);
        if (newest.isEmpty()) return false;
        return sftp_rename(FSftp, (folder + newest).toUtf8().constData(), target.constData()) == SSH_OK;
    }
    void Delete(const QString& path)
    {
        if (sftp_unlink(FSftp, path.toUtf8().constData()) != SSH_OK) Fail();
    }
    QString LastError;
    int LastCode = 0;

private:
    ssh_session FSession = nullptr;
    sftp_session FSftp = nullptr;
    TFileStorageItem* FItem = nullptr; // the location of the last connect

    // libssh opens the channel with a small window and adds to it only as data is read, half of
    // 1.28 MB at a time: the server sends that half, then waits for the next while the client
    // catches up, and the two take turns. A read asking for more than the window adds what it
    // asks for at once; nothing is in flight here, so it returns without data. The window is only
    // the server's permission: what arrives stays bounded by the reads in flight. Beyond the
    // grant libssh's own additions go on.
    void GrantWindow(int64_t total)
    {
        const auto grant = uint32_t(qBound<int64_t>(int64_t(4) << 20, total + (int64_t(1) << 20), int64_t(64) << 20));
        // Room for all the read may copy; pages never written cost nothing.
        std::unique_ptr<char[]> sink(new (std::nothrow) char[grant]);
        if (!sink) return;
        if (ssh_channel_read_timeout(FSftp->channel, sink.get(), grant, 0, 1) != 0) Fail();
    }

    // One answer of a read in flight, with Cancel and the stall limit; events keep running.
    int AwaitRead(sftp_file f, char* buffer, uint32_t size, uint32_t id)
    {
        QElapsedTimer idle;
        idle.start();
        for (;;) {
            const int n = sftp_async_read(f, buffer, size, id);
            if (n != SSH_AGAIN) return n;
            if (GAbort) throw EAbort();
            if (idle.elapsed() > qint64(RemoteTimeouts().StallSec) * 1000)
                throw Exception(LangText("TfrmInternetDlg", "txtStoppedSending"));
            pollfd p{ssh_get_fd(FSession), POLLIN, 0};
            ::poll(&p, 1, 10);
            QCoreApplication::processEvents();
        }
    }
    static void Step(const char* name)
    {
        if (SftpSaveStepProbe()) SftpSaveStepProbe()(name);
    }

    // Puts the complete temporary file in place of the database. The server's atomic rename
    // (posix-rename@openssh.com) replaces it in one step, and so does a plain rename on servers
    // that overwrite. A server that refuses to overwrite gets the old file renamed to a kept name
    // first; it is deleted only once the new one is in place, so a cut leaves the old database
    // under one of the two names (the undo and RestoreKept put it back).
    void Replace(const QByteArray& temp, const QString& remotePath, const QString& folder, QByteArray& kept, bool& ok)
    {
        Step("uploaded");
        const QByteArray target = remotePath.toUtf8();
        if (sftp_extension_supported(FSftp, "posix-rename@openssh.com", "1")) {
            const int status = PosixRename(temp, target);
            if (status == SSH_FX_OK) {
                ok = true;
                Step("replaced");
                return;
            }
            if (status < 0) Fail();
        }
        if (sftp_rename(FSftp, temp.constData(), target.constData()) == SSH_OK) {
            ok = true;
            Step("replaced");
            return;
        }
        if (sftp_get_error(FSftp) == SSH_FX_CONNECTION_LOST || sftp_get_error(FSftp) == SSH_FX_NO_CONNECTION) Fail();
        const QString name = remotePath.mid(remotePath.lastIndexOf(QLatin1Char('/')) + 1);
        const QByteArray keptName =
            (folder + QStringLiteral(".%1.%2.old").arg(name, QString::fromLatin1(fl::RandomBytes(6).toHex()))).toUtf8();
        if (sftp_rename(FSftp, target.constData(), keptName.constData()) != SSH_OK) Fail();
        kept = keptName;
        Step("kept");
        if (sftp_rename(FSftp, temp.constData(), target.constData()) != SSH_OK) Fail();
        ok = true;
        kept.clear();
        Step("replaced");
        // The new database is in place: a kept copy left behind by a cut here does no harm.
        sftp_unlink(FSftp, keptName.constData());
    }

    // The posix-rename@openssh.com request, sent and answered on the channel directly (libssh has
    // no call for it); nothing else is in flight then. The status code, or -1 when the connection
    // failed.
    int PosixRename(const QByteArray& from, const QByteArray& to)
    {
        static const QByteArray kName = "posix-rename@openssh.com";
        auto u32 = [](QByteArray& out, uint32_t v) {
            const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            out.append(b, 4);
        };
        auto str = [&](QByteArray& out, const QByteArray& v) {
            u32(out, uint32_t(v.size()));
            out.append(v);
        };
        const uint32_t id = 0x7f000000u | (FSftp->id_counter++ & 0xffffffu);
        QByteArray body;
        body.append(char(SSH_FXP_EXTENDED));
        u32(body, id);
        str(body, kName);
        str(body, from);
        str(body, to);
        QByteArray packet;
        u32(packet, uint32_t(body.size()));
        packet.append(body);
        if (ssh_channel_write(FSftp->channel, packet.constData(), uint32_t(packet.size())) != int(packet.size())) return -1;
        QByteArray head(4, 0);
        if (!ReadChannel(head.data(), 4)) return -1;
        const uint32_t length = (uint32_t(uchar(head[0])) << 24) | (uint32_t(uchar(head[1])) << 16) |
                                (uint32_t(uchar(head[2])) << 8) | uint32_t(uchar(head[3]));
        if (length < 9 || length > 256 * 1024) return -1;
        QByteArray reply(int(length), 0);
        if (!ReadChannel(reply.data(), int(length))) return -1;
        const auto at = [&](int i) { return uint32_t(uchar(reply[i])); };
        const uint32_t replyId = (at(1) << 24) | (at(2) << 16) | (at(3) << 8) | at(4);
        if (uchar(reply[0]) != SSH_FXP_STATUS || replyId != id) return -1;
        return int((at(5) << 24) | (at(6) << 16) | (at(7) << 8) | at(8));
    }
    bool ReadChannel(char* data, int size)
    {
        QElapsedTimer idle;
        idle.start();
        int done = 0;
        while (done < size) {
            const int n = ssh_channel_read_timeout(FSftp->channel, data + done, uint32_t(size - done), 0, 100);
            if (n < 0 || (n == 0 && ssh_channel_is_eof(FSftp->channel))) return false;
            if (n > 0) {
                done += n;
                idle.restart();
            } else if (idle.elapsed() > qint64(RemoteTimeouts().StallSec) * 1000) {
                return false;
            }
        }
        return true;
    }

    void CutSocket()
    {
        // Every further read and write fails at once instead of waiting for a stalled peer.
        if (FSession && ssh_get_fd(FSession) >= 0) ::shutdown(ssh_get_fd(FSession), SHUT_RDWR);
    }

    // sftpCode: the status of the request that failed, when later requests may have replaced it.
    [[noreturn]] void Fail(int sftpCode = -1)
    {
        QString text = FSession ? QString::fromUtf8(ssh_get_error(FSession)) : QString();
        int code = FSession ? ssh_get_error_code(FSession) : SSH_FATAL;
        const int status = sftpCode >= 0 ? sftpCode : FSftp ? sftp_get_error(FSftp) : SSH_FX_OK;
        if (FSftp) {
            const int e = status;
            if (e != SSH_FX_OK) {
                code = e;
                static const char* const texts[] = {"OK", "End of file", "No such file", "Permission denied",
                                                    "Failure", "Bad message", "No connection", "Connection lost",
                                                    "Operation unsupported", "Invalid handle", "No such path",
                                                    "File already exists", "Write protected", "No media"};
                if (e >= 0 && e < int(std::size(texts)) && (text.isEmpty() || e != SSH_FX_FAILURE))
                    text = QString::fromLatin1(texts[e]);
            }
        }
        if (text.isEmpty()) text = LangText("TfrmInternetDlg", "txtSFTPFailed");
        LastError = text;
        LastCode = code ? code : -1;
        TRemoteFailure failure;
        failure.Raw = text;
        if (FSftp && status != SSH_FX_OK) failure.SftpCode = status;
        throw ERemoteFailure(failure);
    }

    void CheckHostKey(TFileStorageItem& item)
    {
        ssh_key key = nullptr;
        if (ssh_get_server_publickey(FSession, &key) != SSH_OK) Fail();
        unsigned char* hash = nullptr;
        size_t len = 0;
        const int rc = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len);
        ssh_key_free(key);
        if (rc != 0) Fail();
        char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
        ssh_clean_pubkey_hash(&hash);
        const QString fingerprint = QString::fromLatin1(text);
        ssh_string_free_char(text);
        if (item.HostFingerprint.isEmpty()) {
            item.HostFingerprint = fingerprint; // first use
            return;
        }
        if (item.HostFingerprint == fingerprint) return;
        if (MessageDlg(QApplication::activeWindow(), ProgramTitle(),
                       LangText("TfrmInternetDlg", "txtHostFingerprintChanged"),
                       TDialogIcon::Question, tcbYes | tcbNo, mrNo) != mrYes)
            throw EAbort();
        item.HostFingerprint = fingerprint;
    }

    void Authenticate(TFileStorageItem& item)
    {
        ssh_userauth_none(FSession, nullptr);
        int rc = SSH_AUTH_DENIED;
        if (item.Authentication != 1 && !item.PrivateKey.isEmpty()) {
            ssh_key key = nullptr;
            const QByteArray phrase = item.KeyPassword.toUtf8();
            // An unreadable key or a wrong pass phrase: go on without the key.
            if (ssh_pki_import_privkey_file(QFile::encodeName(item.PrivateKey).constData(),
                                            phrase.isEmpty() ? nullptr : phrase.constData(), nullptr, nullptr,
                                            &key) == SSH_OK) {
                rc = ssh_userauth_publickey(FSession, nullptr, key);
                ssh_key_free(key);
            }
        }
        if (rc == SSH_AUTH_SUCCESS) return;
        if (item.Authentication != 2) {
            const QByteArray pass = item.Password.toUtf8();
            rc = ssh_userauth_password(FSession, nullptr, pass.constData());
            if (rc == SSH_AUTH_SUCCESS) return;
        }
        if (rc == SSH_AUTH_ERROR) Fail();
        // A reason like the others, joined after what failed.
        LastError = LangText("TfrmInternetDlg", "txtWhyLogin").arg(item.Username);
        LastCode = -1;
        throw Exception(LastError);
    }
};

// ---------------------------------------------------------------------------------------------

std::function<void(const char*)>& SftpSaveStepProbe()
{
    static std::function<void(const char*)> probe;
    return probe;
}

TRemoteTimeouts& RemoteTimeouts()
{
    static TRemoteTimeouts t;
    return t;
}

QByteArray& RemoteExtraCaPem()
{
    static QByteArray pem;
    return pem;
}

void SetCertificateTrustPrompt(TCertificateTrustPrompt prompt)
{
    TrustPrompt() = std::move(prompt);
}

namespace {

bool Has(const QString& text, const char* part)
{
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

// The failure in the user's terms, or nothing when no more can be said than the library's text.
QString Explain(const TRemoteFailure& f)
{
    const QString auth = LangText("TfrmInternetDlg", "txtWhyAuth");
    const QString room = LangText("TfrmInternetDlg", "txtWhyRoom");
    const QString broken = LangText("TfrmInternetDlg", "txtWhyBroken");
    const QString notFound = LangText("TfrmInternetDlg", "txtWhyNotFound");
    const QString folder = LangText("TfrmInternetDlg", "txtWhyFolder");
    const QString denied = LangText("TfrmInternetDlg", "txtWhyDenied");
    const bool http = f.Reply.startsWith(QLatin1String("HTTP/"));
    // No room only where the server says so: by its code (below) or in the words of its answer.
    if (f.Op == TRemoteOp::Upload &&
        (Has(f.Reply, "no space") || Has(f.Reply, "disk full") || Has(f.Reply, "quota") ||
         Has(f.Reply, "insufficient storage") || Has(f.Reply, "storage allocation")))
        return room;
    // An upload cut off without an answer: the connection went, whatever the cause was. An
    // answer is read by its code, the same whether it came before the body was in or after.
    if (f.UploadCut && f.ReplyCode == 0) return broken;
    if (f.ReplyCode >= 400 && http) {
        switch (f.ReplyCode) {
        case 401: return auth;
        case 403: return denied;
        case 404: return f.Op == TRemoteOp::Download ? notFound : folder;
        case 405: return LangText("TfrmInternetDlg", "txtWhyNotAllowed");
        case 409: return LangText("TfrmInternetDlg", "txtWhyNoFolder");
        case 412:
        case 423: return LangText("TfrmInternetDlg", "txtWhyLocked");
        case 413: return LangText("TfrmInternetDlg", "txtWhyTooLarge");
        case 507: return room;
        default:
            return f.ReplyCode >= 500 ? LangText("TfrmInternetDlg", "txtWhyServerFailure")
                                      : LangText("TfrmInternetDlg", "txtWhyRefused");
        }
    }
    if (f.ReplyCode >= 400) {
        // FTP replies.
        switch (f.ReplyCode) {
        case 421: return LangText("TfrmInternetDlg", "txtWhyClosed");
        case 425:
        case 426: return LangText("TfrmInternetDlg", "txtWhyDataConnection");
        case 430:
        case 530: return auth;
        case 450: return LangText("TfrmInternetDlg", "txtWhyBusy");
        case 451: return LangText("TfrmInternetDlg", "txtWhyHandling");
        case 452:
        case 552: return room;
        case 553: return LangText("TfrmInternetDlg", "txtWhyFileName");
        case 550:
            if (f.CurlCode == CURLE_REMOTE_FILE_NOT_FOUND) return notFound;
            if (f.CurlCode == CURLE_REMOTE_ACCESS_DENIED) return folder;
            if (f.CurlCode == CURLE_QUOTE_ERROR)
                return LangText("TfrmInternetDlg", "txtWhyReplace");
            return denied;
        default: break;
        }
    }
    switch (f.CurlCode) {
    case 0: break;
    case CURLE_COULDNT_RESOLVE_HOST: return LangText("TfrmInternetDlg", "txtWhyResolve");
    case CURLE_COULDNT_CONNECT: return LangText("TfrmInternetDlg", "txtWhyConnect");
    case CURLE_OPERATION_TIMEDOUT: return LangText("TfrmInternetDlg", "txtWhyTimeout");
    case CURLE_LOGIN_DENIED: return auth;
    case CURLE_USE_SSL_FAILED:
        return LangText("TfrmInternetDlg", "txtWhyNoTLS");
    case CURLE_SSL_CONNECT_ERROR: return LangText("TfrmInternetDlg", "txtWhyTLSSetup");
    case CURLE_PEER_FAILED_VERIFICATION:
        return Has(f.Raw, "subject name") || Has(f.Raw, "host name")
                   ? LangText("TfrmInternetDlg", "txtWhyCertName")
                   : LangText("TfrmInternetDlg", "txtWhyCertVerify");
    case CURLE_REMOTE_FILE_NOT_FOUND: return notFound;
    case CURLE_REMOTE_ACCESS_DENIED: return folder;
    case CURLE_REMOTE_DISK_FULL: return room;
    case CURLE_UPLOAD_FAILED: return LangText("TfrmInternetDlg", "txtWhyUploadRefused");
    case CURLE_QUOTE_ERROR: return LangText("TfrmInternetDlg", "txtWhyReplace");
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT: return LangText("TfrmInternetDlg", "txtWhyAnswer");
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return LangText("TfrmInternetDlg", "txtWhyPassive");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return broken;
    default: break;
    }
    switch (f.SftpCode) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH: return f.Op == TRemoteOp::List ? folder : notFound;
    case SSH_FX_PERMISSION_DENIED: return denied;
    case SSH_FX_CONNECTION_LOST:
    case SSH_FX_NO_CONNECTION: return broken;
    case SSH_FX_FILE_ALREADY_EXISTS: return LangText("TfrmInternetDlg", "txtWhyInTheWay");
    case SSH_FX_WRITE_PROTECT: return LangText("TfrmInternetDlg", "txtWhyWriteProtected");
    case SSH_FX_OP_UNSUPPORTED: return LangText("TfrmInternetDlg", "txtWhyUnsupported");
    case 14: // no space on the file system
    case 15: return room; // quota exceeded
    case SSH_FX_FAILURE: return LangText("TfrmInternetDlg", "txtWhyFailure");
    default: break;
    }
    // Texts of the libraries where no code says more.
    if (Has(f.Raw, "rewind"))
        return LangText("TfrmInternetDlg", "txtWhyRewind");
    if (Has(f.Raw, "Connection refused") || Has(f.Raw, "Couldn't connect"))
        return LangText("TfrmInternetDlg", "txtWhyConnect");
    if (Has(f.Raw, "resolve")) return LangText("TfrmInternetDlg", "txtWhyResolve");
    if (Has(f.Raw, "Timeout") || Has(f.Raw, "timed out")) return LangText("TfrmInternetDlg", "txtWhyTimeout");
    if (Has(f.Raw, "Socket error") || Has(f.Raw, "disconnect") || Has(f.Raw, "reset by peer") ||
        Has(f.Raw, "errno: 115") || Has(f.Raw, "response reading failed"))
        return broken;
    if (Has(f.Raw, "subject name") || Has(f.Raw, "does not match target host"))
        return LangText("TfrmInternetDlg", "txtWhyCertName");
    if (Has(f.Raw, "SSL level")) return LangText("TfrmInternetDlg", "txtWhyNoTLS");
    if (Has(f.Raw, "certificate")) return LangText("TfrmInternetDlg", "txtWhyCertVerify");
    if (Has(f.Raw, "SSL") || Has(f.Raw, "TLS")) return LangText("TfrmInternetDlg", "txtWhyTLSSetup");
    return {};
}

} // namespace

QString RemoteFailureText(const TRemoteFailure& f)
{
    const QString host = f.Host.isEmpty() ? LangText("TfrmInternetDlg", "txtTheServer") : f.Host;
    QString lead;
    switch (f.Op) {
    case TRemoteOp::Connect: lead = LangText("TfrmInternetDlg", "txtCannotConnect").arg(host); break;
    case TRemoteOp::Download: lead = LangText("TfrmInternetDlg", "txtCannotDownload").arg(f.FileName, host); break;
    case TRemoteOp::Upload: lead = LangText("TfrmInternetDlg", "txtCannotUpload").arg(f.FileName, host); break;
    case TRemoteOp::Delete: lead = LangText("TfrmInternetDlg", "txtCannotDelete").arg(f.FileName, host); break;
    case TRemoteOp::List: lead = LangText("TfrmInternetDlg", "txtCannotList").arg(f.FileName, host); break;
    }
    const QString why = Explain(f);
    QString text = LangText("TfrmInternetDlg", "txtFailureReason").arg(lead, why.isEmpty() ? f.Raw : why);
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    // The server's own words stay: they may say more than any rule here.
    if (!f.Reply.isEmpty()) text += u'\n' + LangText("TfrmInternetDlg", "txtServerAnswered").arg(f.Reply);
    return text;
}

QString CertificateTrustTitle(const QString& host, const QByteArray& der)
{
    QString title = LangText("TfrmInternetDlg", "txtCertNotVerified").arg(host);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* cert = d2i_X509(nullptr, &p, long(der.size()));
    if (!cert) return title;
    const QByteArray name = host.toUtf8();
    const bool matches = X509_check_host(cert, name.constData(), size_t(name.size()), 0, nullptr) == 1 ||
                         X509_check_ip_asc(cert, name.constData(), 0) == 1;
    if (!matches) {
        // The names the certificate was issued for, as the user may know them.
        QStringList names;
        if (auto* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr))) {
            for (int i = 0; i < sk_GENERAL_NAME_num(sans) && names.size() < 5; ++i) {
                const GENERAL_NAME* g = sk_GENERAL_NAME_value(sans, i);
                if (g->type == GEN_DNS)
                    names << QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName)),
                                               ASN1_STRING_length(g->d.dNSName));
                else if (g->type == GEN_IPADD && ASN1_STRING_length(g->d.iPAddress) == 4) {
                    const unsigned char* a = ASN1_STRING_get0_data(g->d.iPAddress);
                    names << QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
                }
            }
            GENERAL_NAMES_free(sans);
        }
        if (names.isEmpty()) {
            char cn[256] = {};
            if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn) > 0)
                names << QString::fromUtf8(cn);
        }
        title += QLatin1Char(' ') +
                 (names.isEmpty() ? LangText("TfrmInternetDlg", "txtCertNameMismatch").arg(host)
                                  : LangText("TfrmInternetDlg", "txtCertIssuedFor")
                                        .arg(names.join(QStringLiteral(", ")), host));
    }
    X509_free(cert);
    return title;
}

bool IsSafeRemoteName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (QChar ch : name)
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            return false;
    return true;
}

int DefaultServerPort(TServerType type)
{
    switch (type) {
    case stFTP:
    case stFTPES: return 21;
    case stFTPS: return 990;
    case stSFTP: return 22;
    default: return 0;
    }
}

QString SftpRemotePath(const QString& path, const QString& name)
{
    QString result = path + QLatin1Char('/') + name;
    while (result.contains(QStringLiteral("//"))) result.replace(QStringLiteral("//"), QStringLiteral("/"));
    return result;
}

QString WebDavBaseUrl(const TFileStorageItem& location)
{
    QString host = location.Host.trimmed();
    const bool tls = location.ServerType != stWebDAV;
    QString url = (tls ? QStringLiteral("https://") : QStringLiteral("http://"));
    if (location.Port != 0) {
        // With a path in the address the port goes after the host name.
        const int slash = int(host.indexOf(QLatin1Char('/')));
        if (slash >= 0) host.insert(slash, QLatin1Char(':') + QString::number(location.Port));
        else host += QLatin1Char(':') + QString::number(location.Port);
    }
    return url + host;
}

namespace {

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

int MonthOf(const QByteArray& m)
{
    for (int i = 0; i < 12; ++i)
        if (m.toLower() == kMonths[i]) return i + 1;
    return 0;
}

bool ParseUnixLine(const QByteArray& line, const QDate& today, TRemoteFileItem& item)
{
    // "-rw-r--r--   1 user group  1234 Jan 02 12:00 name" or with a year in place of the time
    static const QByteArray kinds = "-dlbcps";
    if (line.size() < 10 || !kinds.contains(line[0])) return false;
    QList<QByteArray> parts;
    int pos = 0;
    const int n = int(line.size());
    // Eight fields, then the name as the rest of the line.
    for (int field = 0; field < 8 && pos < n; ++field) {
        while (pos < n && line[pos] == ' ') ++pos;
        int start = pos;
        while (pos < n && line[pos] != ' ') ++pos;
        parts.append(line.mid(start, pos - start));
    }
    if (parts.size() < 8) return false;
    QByteArray name = pos < n ? line.mid(pos + 1) : QByteArray();
    // The group may be missing: the month is the sixth field, or the fifth.
    int monthField = -1;
    if (MonthOf(parts[5])) monthField = 5;
    else if (MonthOf(parts[4])) monthField = 4;
    if (monthField < 0) return false;
    if (monthField == 4) name = name.isEmpty() ? parts[7] : parts[7] + ' ' + name;
    if (name.isEmpty()) return false;
    const QByteArray size = parts[monthField - 1];
    const int month = MonthOf(parts[monthField]);
    const int day = parts[monthField + 1].toInt();
    const QByteArray yt = parts[monthField + 2];
    int year = today.year(), hour = 0, minute = 0;
    if (yt.contains(':')) {
        hour = yt.left(yt.indexOf(':')).toInt();
        minute = yt.mid(yt.indexOf(':') + 1).toInt();
        // No year: within the last twelve months.
        if (QDate(year, month, qMax(1, day)) > today.addDays(1)) --year;
    } else {
        year = yt.toInt();
    }
    if (line[0] == 'l') {
        const int arrow = int(name.indexOf(" -> "));
        if (arrow >= 0) name = name.left(arrow);
    }
    item.Name = QString::fromUtf8(name);
    item.IsFolder = line[0] == 'd';
    item.Size = size.toLongLong();
    TDateTime dt = 0;
    if (fl::TryEncodeDateTime(year, month, qMax(1, day), hour, minute, 0, 0, dt)) item.Modified = dt;
    return true;
}

bool ParseDosLine(const QByteArray& line, TRemoteFileItem& item)
{
    // "01-02-21  10:30AM       1234 name" or "<DIR>"
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() < 4) return false;
    const QList<QByteArray> d = f[0].split('-');
    if (d.size() != 3) return false;
    bool okM = false, okD = false, okY = false;
    const int month = d[0].toInt(&okM), day = d[1].toInt(&okD);
    int year = d[2].toInt(&okY);
    if (!okM || !okD || !okY) return false;
    if (year < 100) year += year < 70 ? 2000 : 1900;
    QByteArray t = f[1].toUpper();
    const bool pm = t.endsWith("PM"), am = t.endsWith("AM");
    if (pm || am) t.chop(2);
    const int colon = int(t.indexOf(':'));
    if (colon < 0) return false;
    int hour = t.left(colon).toInt();
    const int minute = t.mid(colon + 1).toInt();
    if (pm && hour < 12) hour += 12;
    if (am && hour == 12) hour = 0;
    // The name: everything after the size or <DIR> field, spaces kept.
    int pos = 0;
    for (int field = 0; field < 3; ++field) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        while (pos < line.size() && line[pos] != ' ') ++pos;
    }
    while (pos < line.size() && line[pos] == ' ') ++pos;
    item.IsFolder = f[2].toUpper() == "<DIR>";
    bool okSize = false;
    item.Size = item.IsFolder ? 0 : f[2].toLongLong(&okSize);
    if (!item.IsFolder && !okSize) return false;
    item.Name = QString::fromUtf8(line.mid(pos));
    TDateTime dt = 0;
    if (fl::TryEncodeDateTime(year, month, day, hour, minute, 0, 0, dt)) item.Modified = dt;
    return true;
}

} // namespace

bool ParseFtpListing(const QByteArray& listing, QList<TRemoteFileItem>& items)
{
    bool recognised = false;
    // Once per listing: every look-up of the local date consults the time-zone files.
    const QDate today = QDate::currentDate();
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith("total ")) continue;
        TRemoteFileItem item;
        if (ParseUnixLine(line, today, item) || ParseDosLine(line, item)) {
            recognised = true;
            items.append(item);
        }
    }
    return recognised || listing.trimmed().isEmpty();
}

// ---------------------------------------------------------------------------------------------
// The dialog

TfrmInternetDlg::TfrmInternetDlg(QWidget* owner) : QDialog(owner ? owner : MainWindowWidget())
{
    setObjectName(QStringLiteral("frmInternetDlg"));
    setWindowTitle(ProgramTitle());
    setWindowModality(Qt::NonModal);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(LangText("TfrmInternetDlg", "txtPleaseWait"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(ProgressBar1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnCancel);
    layout->addLayout(bottom);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    GAbort = false;
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
}

void TfrmInternetDlg::UpdateTexts()
{
    Label1->setText(siLang.Tx(FUpload ? QStringLiteral("txtUploading") : QStringLiteral("txtDownloading")));
}

TfrmInternetDlg::~TfrmInternetDlg() = default;

void TfrmInternetDlg::showEvent(QShowEvent* e)
{
    UpdateTexts();
    QDialog::showEvent(e);
}

void TfrmInternetDlg::reject()
{
    // Escape is Cancel; the routine closes the window when the transfer has stopped.
    btnCancelClick();
}

void TfrmInternetDlg::btnCancelClick()
{
    GAbort = true;
    btnCancel->setEnabled(false);
    QCoreApplication::processEvents();
}

void TfrmInternetDlg::WorkBegin(int64_t total)
{
    ProgressBar1->setValue(0);
    if (total > 0) {
        // The bar counts in kilobytes so that large files fit an int.
        ProgressBar1->setRange(0, int(qMin<int64_t>(total / 1024 + 1, INT_MAX)));
        FScale = 1024;
    } else {
        ProgressBar1->setRange(0, 0);
    }
    FEventsTimer.invalidate();
    QCoreApplication::processEvents();
}

void TfrmInternetDlg::Work(int64_t count)
{
    // Libraries report every few kilobytes: the bar and the event loop (Cancel) are served at
    // most every 20 ms, which is as often as anyone sees, instead of thousands of times a second.
    if (FEventsTimer.isValid() && FEventsTimer.elapsed() < 20) return;
    FEventsTimer.start();
    if (ProgressBar1->maximum() > 0) ProgressBar1->setValue(int(qMin<int64_t>(count / FScale, ProgressBar1->maximum())));
    QCoreApplication::processEvents();
}

void TfrmInternetDlg::WorkEnd()
{
    if (ProgressBar1->maximum() > 0) ProgressBar1->setValue(ProgressBar1->maximum());
    QCoreApplication::processEvents();
}

bool TfrmInternetDlg::ConnectFTP(TFileStorageItem& AServer)
{
    try {
        if (!FFtp) FFtp = std::make_unique<TFtpClient>();
        FFtp->Item = &AServer;
        FFtp->Dialog = this;
        FFtp->Connect();
        return true;
    } catch (const std::exception& e) {
        FLastError = QString::fromUtf8(e.what());
        FLastFailure = FailureOf(e);
        return false;
    }
}

bool TfrmInternetDlg::ConnectSFTP(TFileStorageItem& AServer)
{
    FFileStorageItem = &AServer;
    try {
        if (!FSftp) FSftp = std::make_unique<TSftpClient>();
        FSftp->Dialog = this;
        FSftp->Connect(AServer);
        QCoreApplication::processEvents();
        return FSftp->State() == 3;
    } catch (const std::exception& e) {
        FLastError = QString::fromUtf8(e.what());
        FLastFailure = FailureOf(e);
        return false;
    }
}

bool TfrmInternetDlg::ConnectWebDAV(TFileStorageItem& AServer)
{
    FFileStorageItem = &AServer;
    try {
        if (!FWebDav) {
            FWebDav = std::make_unique<TWebDAVStorage>();
            FWebDav->OnTransferBegin = [this](QObject*, TWorkMode, int64_t length, bool&) { WorkBegin(length); };
            FWebDav->OnTransfer = [this](QObject*, TWorkMode, int64_t, int64_t count, bool& abort) {
                Work(count);
                abort = GAbort;
            };
            FWebDav->OnTransferEnd = [this](QObject*, TWorkMode) { WorkEnd(); };
        }
        FWebDav->UseSSL = AServer.ServerType != stWebDAV;
        FWebDav->Host = WebDavBaseUrl(AServer);
        FWebDav->UserName = AServer.Username;
        FWebDav->Password = AServer.Password;
        FWebDav->ConnectTimeoutMs = RemoteTimeouts().ConnectMs;
        FWebDav->StallTimeoutSec = RemoteTimeouts().StallSec;
        QString error;
        const bool ok = WithTrust(AServer, FWebDav->Tls, [&] {
            try {
                FWebDav->Connect();
                return true;
            } catch (const EAbort&) {
                throw;
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
                return false;
            }
        });
        if (!ok) throw Exception(error);
        FWebDav->ForceDirectories(AServer.Path);
        return FWebDav->Connected();
    } catch (const std::exception& e) {
        FLastError = QString::fromUtf8(e.what());
        FLastFailure = FailureOf(e);
        return false;
    }
}

bool TfrmInternetDlg::ListDirOnServer(TFileStorageItem& AServer, QList<TRemoteFileItem>*& AList)
{
    try {
        return ListDir(AServer, AList);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        if (QString::fromUtf8(e.what()) == QLatin1String("Invalid server type.")) throw;
        throw Exception(FailureText(e, TRemoteOp::List, AServer.Path.trimmed().isEmpty() ? QStringLiteral("/") : AServer.Path.trimmed(), AServer));
    }
}

bool TfrmInternetDlg::ListDir(TFileStorageItem& AServer, QList<TRemoteFileItem>*& AList)
{
    if (!FList) FList = std::make_unique<QList<TRemoteFileItem>>();
    FList->clear();
    AList = FList.get();
    QList<TRemoteFileItem> raw;
    bool recognised = true;
    switch (AServer.ServerType) {
    case stFTP:
    case stFTPS:
    case stFTPES:
        if (!ConnectFTP(AServer)) throw ERemoteFailure(FLastFailure);
        recognised = ParseFtpListing(FFtp->List(), raw);
        break;
    case stSFTP:
        if (!ConnectSFTP(AServer)) throw ERemoteFailure(FLastFailure);
        FFileList.clear();
        raw = FSftp->List(AServer.Path);
        break;
    case stWebDAV:
    case stWebDAVs: {
        if (!ConnectWebDAV(AServer)) throw ERemoteFailure(FLastFailure);
        const TWebDavItems* items = FWebDav->CurrentFolder();
        for (int i = 0; items && i < items->Count(); ++i) {
            const TWebDavItem* it = items->Item(i);
            if (it->IsFolder) continue;
            raw.append(TRemoteFileItem{it->FileName, it->Size, it->Modified, false});
        }
        break;
    }
    default: throw Exception(LangText("TfrmInternetDlg", "txtInvalidServerType"));
    }
    // A lying server: names that could leave the folder are not offered.
    for (const TRemoteFileItem& i : raw)
        if (IsSafeRemoteName(i.Name)) FList->append(i);
    return recognised;
}

// ---------------------------------------------------------------------------------------------
// Routines

namespace {

enum class TProto { Ftp, Sftp, WebDav };

bool RunTransfer(TProto proto, bool upload, TFileStorageItem* storage, const QString& local, const QString& remote,
                 bool silent, QString& error)
{
    if (!storage) {
        error = LangText("TfrmInternetDlg", "txtNoStorageLocation");
        return false;
    }
    TfrmInternetDlg dlg;
    dlg.FUpload = upload;
    dlg.Label2->setText(QFileInfo(local).fileName());
    QWidget* main = MainWindowWidget();
    auto enable = qScopeGuard([main] {
        if (main) main->setEnabled(true);
    });
    try {
        if (!IsSafeRemoteName(remote)) throw Exception(LangText("TfrmInternetDlg", "txtInvalidFileName").arg(remote));
        bool connected = false;
        switch (proto) {
        case TProto::Ftp: connected = dlg.ConnectFTP(*storage); break;
        case TProto::Sftp: connected = dlg.ConnectSFTP(*storage); break;
        case TProto::WebDav: connected = dlg.ConnectWebDAV(*storage); break;
        }
        if (!connected) {
            if (dlg.FLastError == EAbort().Message()) throw EAbort();
            throw ERemoteFailure(dlg.FLastFailure);
        }
        dlg.ProgressBar1->setValue(0);
        if (!silent) {
            dlg.show();
            if (main) main->setEnabled(false);
            dlg.setEnabled(true);
            QCoreApplication::processEvents();
        }
        switch (proto) {
        case TProto::Ftp:
            if (upload) dlg.FFTP()->Put(local, remote);
            else dlg.FFTP()->Get(remote, local);
            break;
        case TProto::Sftp: {
            const QString path = SftpRemotePath(storage->Path, remote);
            try {
                if (upload) dlg.FSFTP()->Put(local, path);
                else dlg.FSFTP()->Get(path, local);
            } catch (const EAbort&) {
                dlg.SFTPResult = -1;
                throw;
            } catch (...) {
                dlg.SFTPResult = dlg.FSFTP()->LastCode ? dlg.FSFTP()->LastCode : -1;
                throw;
            }
            break;
        }
        case TProto::WebDav:
            if (upload) {
                try {
                    dlg.FWebDAV()->Upload(local, remote);
                } catch (const EAbort&) {
                    throw;
                } catch (const std::exception& e) {
                    if (!dlg.FWebDAV()->LastUploadCut()) throw;
                    TRemoteFailure f = FailureOf(e);
                    f.UploadCut = true;
                    f.Reply = dlg.FWebDAV()->LastStatusLine();
                    f.ReplyCode = f.Reply.isEmpty() ? 0 : f.Reply.section(QLatin1Char(' '), 1, 1).toInt();
                    throw ERemoteFailure(f);
                }
            } else {
                // The client writes only a complete body; an empty one is refused before it
                // replaces the local copy.
                dlg.FWebDAV()->Download(remote, local);
            }
            break;
        }
        return true;
    } catch (const std::exception& e) {
        error = FailureText(e, upload ? TRemoteOp::Upload : TRemoteOp::Download, remote, *storage);
        return false;
    }
}

} // namespace

bool FtpDownloadFile(TFileStorageItem* s, const QString& local, const QString& remote, bool silent, QString& error)
{
    return RunTransfer(TProto::Ftp, false, s, local, remote, silent, error);
}
bool SftpDownloadFile(TFileStorageItem* s, const QString& local, const QString& remote, bool silent, QString& error)
{
    return RunTransfer(TProto::Sftp, false, s, local, remote, silent, error);
}
bool WebDavDownloadFile(TFileStorageItem* s, const QString& local, const QString& remote, bool silent, QString& error)
{
    return RunTransfer(TProto::WebDav, false, s, local, remote, silent, error);
}
bool FtpUploadFile(TFileStorageItem* s, const QString& local, const QString& remote, QString& error, bool silent)
{
    return RunTransfer(TProto::Ftp, true, s, local, remote, silent, error);
}
bool SftpUploadFile(TFileStorageItem* s, const QString& local, const QString& remote, QString& error, bool silent)
{
    return RunTransfer(TProto::Sftp, true, s, local, remote, silent, error);
}
bool WebDavUploadFile(TFileStorageItem* s, const QString& local, const QString& remote, QString& error, bool silent)
{
    return RunTransfer(TProto::WebDav, true, s, local, remote, silent, error);
}

bool FtpDeleteFile(TFileStorageItem* s, const QString& name, QString& error)
{
    if (!s) return false;
    TfrmInternetDlg dlg;
    try {
        if (!dlg.ConnectFTP(*s)) throw ERemoteFailure(dlg.FLastFailure);
        dlg.FFTP()->Delete(name);
        return true;
    } catch (const std::exception& e) {
        error = FailureText(e, TRemoteOp::Delete, name, *s);
        return false;
    }
}

bool SftpDeleteFile(TFileStorageItem* s, const QString& name, QString& error)
{
    if (!s) return false;
    TfrmInternetDlg dlg;
    try {
        if (!dlg.ConnectSFTP(*s)) throw ERemoteFailure(dlg.FLastFailure);
        // The name as the caller gave it; a bare name lies in the location's folder.
        dlg.FSFTP()->Delete(name.contains(QLatin1Char('/')) ? name : SftpRemotePath(s->Path, name));
        return true;
    } catch (const std::exception& e) {
        error = FailureText(e, TRemoteOp::Delete, name, *s);
        return false;
    }
}

TInternetRoutines InternetProgressRoutines()
{
    TInternetRoutines r;
    r.FtpDownload = &FtpDownloadFile;
    r.SftpDownload = &SftpDownloadFile;
    r.WebDavDownload = &WebDavDownloadFile;
    r.FtpUpload = &FtpUploadFile;
    r.SftpUpload = &SftpUploadFile;
    r.WebDavUpload = &WebDavUploadFile;
    r.FtpDelete = &FtpDeleteFile;
    r.SftpDelete = &SftpDeleteFile;
    r.ListDir = [](TFileStorageItem& location, QList<TRemoteFileItem>& list) {
        TfrmInternetDlg dlg;
        QList<TRemoteFileItem>* items = nullptr;
        const bool ok = dlg.ListDirOnServer(location, items);
        if (items) list = *items;
        return ok;
    };
    return r;
}
