/*
 * Runs one FTP, FTPS or FTPES session on a libcurl easy handle that a multi handle drives. Connect
 * has to come first, because Fresh creates both handles there; the later operations reuse the
 * connection held by the multi handle. An operation calls Reset, sets its URL and its own sink,
 * source or buffer, and passes control to Perform, from which curl calls the static callbacks with
 * this object as user pointer. Perform reports a failure by its return value and in LastFailure,
 * and Raise turns that into an exception. An upload also keeps the shared LeftParts set up to
 * date, so that a temporary file it could not delete is tried again after a later save.
 */
#include "storage/flInternetProgressFtp.h"

#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "services/flProgress.h"
#include "services/flUtilities.h"
#include "storage/flInternetProgressInternal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// 67,108,864 bytes. Write checks it before appending, so a listing buffer never grows beyond it.
constexpr qint64 kMaxListing = 64ll * 1024 * 1024;

} // namespace

// Starting with new handles means that no cached connection is reused and the log-in really takes
// place. With NOBODY and a folder URL curl changes into the folder but transfers no listing, so a
// wrong path already fails here.
void TFtpClient::Connect()
{
    Fresh();
    QString error;
    const bool ok = WithTrust(*Item, Tls, [&] {
        // Inside the attempt, because WithTrust may run it twice: the second run needs an empty
        // error buffer and no reply left from the first.
        Reset();
        curl_easy_setopt(c(), CURLOPT_NOBODY, 1L);
        const QByteArray url = FolderUrl();
        curl_easy_setopt(c(), CURLOPT_URL, url.constData());
        return Perform(error, false);
    });
    if (!ok) Raise(error);
}

QByteArray TFtpClient::List()
{
    Reset();
    QByteArray data;
    FSink = nullptr;
    // Points at a local of this method. The pointer stays set after the return, but every
    // operation begins with Reset, which drops it before curl can write again.
    FBuffer = &data;
    const QByteArray url = FolderUrl();
    curl_easy_setopt(c(), CURLOPT_URL, url.constData());
    QString error;
    if (!Perform(error, false)) Raise(error);
    return data;
}

// The sink has to be set after Reset, which clears it. A failed transfer and an empty file both
// throw before commit is reached.
void TFtpClient::Get(const QString& remote, const QString& local)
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

// Uploads under the temporary name and lets curl rename it in the same session. On failure the
// partial file is deleted and the first error raised; on success older leftovers are cleared as
// well.
void TFtpClient::Put(const QString& local, const QString& remote)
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
    // Curl compares the bytes it sent with this size. An upload that Read ended early therefore
    // counts as failed, and the rename commands after it are not sent.
    curl_easy_setopt(c(), CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    // Curl keeps only the pointer to this list, so it has to live until Perform returns. The two
    // commands must stay in this order, and their bare names are relative to the folder curl has
    // changed into.
    std::unique_ptr<curl_slist, CurlListDeleter> post(
        curl_slist_append(curl_slist_append(nullptr, ("RNFR " + temp).toUtf8().constData()),
                          ("RNTO " + remote).toUtf8().constData()));
    curl_easy_setopt(c(), CURLOPT_POSTQUOTE, post.get());
    // Until it is renamed or removed; what is left goes with the next save here.
    const QString leftKey = LeftPrefix() + temp;
    // Entered before the first byte is sent, so that the name is already known however the
    // transfer ends.
    LeftParts().insert(leftKey);
    QString error;
    // Lets OpenSocket put the relay into the data connection of this one transfer. It is off again
    // before the clean-up commands run.
    FRelayData = true;
    const bool ok = Perform(error, true);
    FRelayData = false;
    // The list is freed when this method returns while the easy handle lives on, so the handle
    // must not keep the pointer.
    curl_easy_setopt(c(), CURLOPT_POSTQUOTE, nullptr);
    FSource = nullptr;
    if (!ok) {
        // The partial file goes over a fresh connection (also after Cancel); the database
        // stays as it was.
        const bool aborted = GAbort;
        // With the flag still set, Progress would stop the DELE at once. It is put back below so
        // that callers still see the Cancel.
        GAbort = false;
        Fresh();
        QString ignored;
        // A failing DELE overwrites LastFailure, but Raise has to report why the upload failed.
        const TRemoteFailure failure = LastFailure;
        // A 550 reply is taken to mean that the file is not there, so the entry can go. After any
        // other failure it stays for the next save.
        if (Command("DELE " + temp, ignored) || LastFailure.ReplyCode == 550) LeftParts().remove(leftKey);
        GAbort = aborted;
        LastFailure = failure;
        Raise(error);
    }
    LeftParts().remove(leftKey);
    RemoveLeftParts(remote);
}

// The name goes into the command line as it is, so CheckName must first refuse separators and
// control characters such as a line break, which would end the command early.
void TFtpClient::Delete(const QString& name)
{
    CheckName(name);
    QString error;
    if (!Command("DELE " + name, error)) Raise(error);
}

// Works in two passes: first the names this process remembers for the folder, then old temporary
// files of the same database found in the MLSD listing.
void TFtpClient::RemoveLeftParts(const QString& name)
{
    const TRemoteFailure failure = LastFailure;
    // The save has already succeeded, so failures in here must not show up as its LastFailure.
    auto keep = qScopeGuard([&] { LastFailure = failure; });
    const QString prefix = LeftPrefix();
    QString ignored;
    for (auto it = LeftParts().begin(); it != LeftParts().end();) {
        // Without the prefix, the key is just the temporary name. Erasing returns the next
        // position, so the iterator moves on only for entries that stay.
        if (it->startsWith(prefix) && (Command("DELE " + it->mid(prefix.size()), ignored) || LastFailure.ReplyCode == 550)) {
            it = LeftParts().erase(it);
            continue;
        }
        ++it;
    }
    // Also drops the NOBODY and POSTQUOTE options of the commands above; with NOBODY still set no
    // listing would arrive.
    Reset();
    QByteArray listing;
    FBuffer = &listing;
    const QByteArray url = FolderUrl();
    curl_easy_setopt(c(), CURLOPT_URL, url.constData());
    // Takes the place of curl's own LIST command. A server that refuses it ends the clean-up
    // quietly.
    curl_easy_setopt(c(), CURLOPT_CUSTOMREQUEST, "MLSD");
    if (!Perform(ignored, false)) return;
    // "fact=value;fact=value; name", times in UTC; the server's clock is the saved file's time.
    QHash<QString, qint64> modified;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        // The first space ends the facts; later ones belong to the name.
        // "modify=20240102030405;type=file; my db" gives the name "my db".
        const qsizetype space = line.indexOf(' ');
        if (space < 0) continue;
        qint64 when = -1;
        for (const QByteArray& fact : line.left(space).split(';'))
            if (fact.toLower().startsWith("modify=")) {
                // Skips the seven characters of "modify=" and takes 14 digits, which leaves out a
                // fraction such as ".123".
                QDateTime t = QDateTime::fromString(QString::fromLatin1(fact.mid(7, 14)), QStringLiteral("yyyyMMddHHmmss"));
                t.setTimeSpec(Qt::UTC);
                if (t.isValid()) when = t.toSecsSinceEpoch();
            }
        if (when >= 0) modified.insert(QString::fromUtf8(line.mid(space + 1)), when);
    }
    // The time of the file just saved serves as the present. If the listing lacks it, there is
    // nothing to measure age against and nothing is deleted.
    const auto now = modified.constFind(name);
    if (now == modified.cend()) return;
    // With a stall limit of 60 seconds or less the age is 120 seconds: a part file stamped 1000
    // goes when the saved file is stamped 1121, but stays at 1120.
    for (auto i = modified.cbegin(); i != modified.cend(); ++i)
        if (IsPartNameOf(i.key(), name) && i.value() + DeadPartAgeSec() < *now) Command("DELE " + i.key(), ignored);
}

// The easy handle goes before the multi handle it was used with. Replacing the multi handle closes
// its cached connection, and the new easy handle has no options until Reset runs.
void TFtpClient::Fresh()
{
    FEasy.reset();
    FMulti.reset(curl_multi_init());
    FEasy.reset(curl_easy_init());
}

void TFtpClient::CheckName(const QString& name)
{
    if (!IsSafeRemoteName(name)) throw Exception(LangText("TfrmInternetDlg", "txtInvalidFileName").arg(name));
}

// The folder's URL always ends in "/", so FileUrl only has to append a name. For plain FTP with
// port 0 and path "/a b/c" the part after the host is ":21/%2Fa%20b/c/"; an empty path gives "/",
// the login folder.
QByteArray TFtpClient::FolderUrl() const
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
    // An IPv6 address needs brackets, or its colons would be read as the port separator: "::1"
    // becomes "[::1]".
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))) host = QLatin1Char('[') + host + QLatin1Char(']');
    // Only stFTPS is encrypted from the first byte. FTPES keeps the ftp scheme and switches to TLS
    // on the open connection, which Reset makes compulsory.
    return (t == stFTPS ? QByteArray("ftps://") : QByteArray("ftp://")) + QUrl::toPercentEncoding(host, "[]:") + ":" +
           QByteArray::number(port) + encoded;
}

// Brings the handle to one known state before each request. curl_easy_reset wipes the options but
// leaves live connections alone, so the log-in survives. Whatever a caller sets itself must be set
// after this call.
void TFtpClient::Reset()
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
    // The star matches every host, so proxies named in environment variables are ignored too.
    curl_easy_setopt(c(), CURLOPT_NOPROXY, "*");
    // Binary mode: a text transfer could rewrite line ends and damage a database.
    curl_easy_setopt(c(), CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(c(), CURLOPT_TCP_KEEPALIVE, 0L);
    curl_easy_setopt(c(), CURLOPT_ERRORBUFFER, FErrorBuffer);
    curl_easy_setopt(c(), CURLOPT_CONNECTTIMEOUT_MS, long(RemoteTimeouts().ConnectMs));
    curl_easy_setopt(c(), CURLOPT_SERVER_RESPONSE_TIMEOUT, long(RemoteTimeouts().StallSec));
    // Together with the next option: less than one byte per second over the stall limit ends the
    // transfer with the timeout result that Perform words as no answer in time.
    curl_easy_setopt(c(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c(), CURLOPT_LOW_SPEED_TIME, long(RemoteTimeouts().StallSec));
    curl_easy_setopt(c(), CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
    // "-" asks for active mode on the machine's default address; a null pointer selects passive
    // mode.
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
        // The lower and the upper bound both name TLS 1.2, so no other version is negotiated.
        curl_easy_setopt(c(), CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
        fl::InstallTlsPeerCheck(c(), &Tls);
        if (!Item->SSLCertFile.isEmpty()) {
            FCert = QFile::encodeName(Item->SSLCertFile);
            // Without a key file of its own the certificate file is named as the key too, for a
            // file that holds both.
            FKey = QFile::encodeName(Item->SSLCertKey.isEmpty() ? Item->SSLCertFile : Item->SSLCertKey);
            curl_easy_setopt(c(), CURLOPT_SSLCERT, FCert.constData());
            curl_easy_setopt(c(), CURLOPT_SSLKEY, FKey.constData());
        }
    }
}

// Sends one raw command in the location's folder without a data transfer. A refusal comes back as
// false with the text in error and does not throw, so that clean-up code can ignore it.
bool TFtpClient::Command(const QString& command, QString& error)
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

// Drives one request to its end while the window stays responsive. It returns false after filling
// error and LastFailure, and leaves throwing to the caller; transfer only decides whether the
// dialog is told of a successful end.
bool TFtpClient::Perform(QString& error, bool transfer)
{
    CURLM* multi = FMulti.get();
    // Runs on every way out, because a handle still attached could not be added for the next
    // request. The connection itself stays with the multi handle.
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
        // Polling for at most 10 ms keeps events flowing, which is how a Cancel gets in. A handler
        // run from here must not start another operation on this client, whose handle is in use.
        if (pump) QCoreApplication::processEvents();
    }
    // Has to be read before the relay is destroyed on the next line.
    const bool cut = FRelay && FRelay->ServerEnded();
    FRelay.reset();
    if (result == CURLE_OK) {
        if (transfer && Dialog) Dialog->WorkEnd();
        return true;
    }
    // The order matters: an oversized listing reaches curl as a plain write error, so FTooLarge is
    // asked before the general text. The EAbort text is also the mark by which Raise recognises a
    // Cancel.
    if (result == CURLE_ABORTED_BY_CALLBACK) error = EAbort().Message();
    else if (FTooLarge) error = LangText("TfrmInternetDlg", "txtListingTooLarge");
    else if (result == CURLE_OPERATION_TIMEDOUT) error = LangText("TfrmInternetDlg", "txtNoAnswerInTime");
    else error = FErrorBuffer[0] ? QString::fromUtf8(FErrorBuffer) : QString::fromUtf8(curl_easy_strerror(result));
    LastFailure = TRemoteFailure();
    LastFailure.Raw = error;
    LastFailure.UploadCut = cut;
    // A Cancel and the listing limit are this program's own endings, so neither a curl code nor a
    // server reply is recorded for them.
    if (result != CURLE_ABORTED_BY_CALLBACK && !FTooLarge) {
        LastFailure.CurlCode = int(result);
        long code = 0;
        curl_easy_getinfo(c(), CURLINFO_RESPONSE_CODE, &code);
        // Only a refusal counts as the server's word on the failure.
        if (code >= 400) {
            LastFailure.ReplyCode = int(code);
            // The kept line must carry the code curl reports: with 550, "550 No such file" is
            // stored and a stray "226 Done" is not.
            if (FReply.left(3).toInt() == code) LastFailure.Reply = FReply;
        }
    }
    return false;
}

void TFtpClient::Raise(const QString& error)
{
    if (error == EAbort().Message()) throw EAbort();
    throw ERemoteFailure(LastFailure);
}

// Curl passes the server's replies through its header callback. Only the first 1024 bytes are
// decoded, but the full count is returned, since any other value would make curl fail the request.
size_t TFtpClient::ReplyLine(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<TFtpClient*>(user);
    const size_t n = size * count;
    // The server's reply lines; the last complete one ("452 Insufficient storage") is kept.
    const QString line = QString::fromUtf8(data, qsizetype(qMin<size_t>(n, 1024))).trimmed();
    if (line.size() >= 3 && line[0].isDigit() && line[1].isDigit() && line[2].isDigit()) self->FReply = line;
    return n;
}

// Returning less than n makes curl stop with a write error. The sink comes before the buffer, and
// with neither set the data is dropped.
size_t TFtpClient::Write(char* data, size_t size, size_t count, void* user)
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

curl_socket_t TFtpClient::OpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address)
{
    auto* self = static_cast<TFtpClient*>(user);
    // The data connection goes to another port than the control connection.
    int port = 0;
    if (address->family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_port);
    if (address->family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_port);
    const int controlPort = self->Item->Port ? self->Item->Port : DefaultServerPort(self->Item->ServerType);
    // Only the first data connection of an upload gets a relay; the port tells it from the control
    // connection.
    if (purpose == CURLSOCKTYPE_IPCXN && self->FRelayData && !self->FRelay && port != controlPort) {
        auto relay = std::make_unique<TDataRelay>();
        // Work is done on a copy: address changes only once the relay is open and a socket exists,
        // so otherwise the direct connection below still has the server's address.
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

size_t TFtpClient::Read(char* buffer, size_t size, size_t count, void* user)
{
    auto* self = static_cast<TFtpClient*>(user);
    if (!self->FSource) return 0;
    // The server will not take more: the transfer ends, and the server's reply is read.
    if (self->FRelay && self->FRelay->ServerEnded()) return 0;
    const qint64 n = self->FSource->read(buffer, qint64(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}

// Curl also calls this during log-in and between commands; a result other than zero ends the
// request. Commands and listings have neither sink nor source and so show no progress.
int TFtpClient::Progress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow)
{
    auto* self = static_cast<TFtpClient*>(user);
    // Cancel stops FTP transfers too.
    if (GAbort) return 1;
    const bool up = self->FSource != nullptr;
    const curl_off_t total = up ? upTotal : downTotal;
    const curl_off_t now = up ? upNow : downNow;
    if (self->Dialog && (self->FSink || self->FSource)) {
        // The first calls carry only zeros, so the dialog is started once a total or some bytes
        // are known, and once per request.
        if (!self->FBegun && (total > 0 || now > 0)) {
            self->FBegun = true;
            self->Dialog->WorkBegin(total);
        }
        if (self->FBegun) self->Dialog->Work(now);
    }
    // Asked again, so that a Cancel during the dialog calls takes effect now and not at the next
    // call.
    return GAbort ? 1 : 0;
}

// FTPES shares port 21 with plain FTP because its encryption starts after connecting; FTPS has a
// port of its own.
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
