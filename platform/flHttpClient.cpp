/*
 * Performs HTTP and HTTPS requests with libcurl and reports failures in the returned HttpResponse.
 * HttpPerform checks the request, sets up an easy handle and drives it through a multi handle,
 * borrowed from the request's session or made for this call, so that it can watch the abort flag
 * and pump Qt events while it waits. The callbacks share one Transfer on its stack, which ties
 * request to response and notes why a callback stopped the transfer. HttpClient copies its
 * settings into new requests and passes them to HttpPerform.
 */
#include "platform/flHttpClient.h"
#include "platform/flLanguageData.h"
#include "platform/flCurlTls.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QUrl>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <vector>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fl {

// Of several headers with the same name the first wins. A missing header and one with an empty
// value both give an empty array.
QByteArray HttpResponse::Header(const QByteArray& name) const
{
    for (const auto& h : Headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

namespace {

// Lives on HttpPerform's stack and owns neither Request nor Response. The flags keep the cause of
// a stop, since libcurl reports a refused body and a failed sink with the same code.
struct Transfer {
    const HttpRequest* Request = nullptr;
    HttpResponse* Response = nullptr;
    bool TooLarge = false;
    bool SinkFailed = false;
    bool SourceFailed = false;
    // Plain HTTP: what the server had sent and libcurl had not read when the connection of this
    // transfer (its local port) was closed.
    bool Plain = false;
    long LocalPort = -1;
    QByteArray Unread;
};

// The transfer whose libcurl call runs on this thread, for the socket-close callback.
thread_local Transfer* t_running = nullptr;

// Restores the earlier pointer instead of clearing it, so a request started from inside a callback
// of another one leaves the outer transfer in place.
struct Running {
    Transfer* Previous;
    explicit Running(Transfer* t) : Previous(t_running) { t_running = t; }
    ~Running() { t_running = Previous; }
};

// libcurl calls this once the connection stands and before the request goes out. The local port is
// what lets CloseSocket recognise this transfer's socket among others.
int NoteConnection(void* user, char*, char*, int, int localPort)
{
    static_cast<Transfer*>(user)->LocalPort = localPort;
    return CURL_PREREQFUNC_OK;
}

// A server that answers an upload early and resets the connection leaves its answer unread when
// libcurl's next write fails first: it is taken from the socket before it is closed.
int CloseSocket(void*, curl_socket_t fd)
{
    Transfer* t = t_running;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // Over TLS the unread bytes would be encrypted and of no use, so this is limited to plain HTTP
    // with a known port.
    if (t && t->Plain && t->LocalPort >= 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        (local.ss_family == AF_INET || local.ss_family == AF_INET6)) {
        const in_port_t port = local.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(local).sin_port
                                                          : reinterpret_cast<const sockaddr_in6&>(local).sin6_port;
        // A call may also close pooled connections of earlier requests; their ports differ and
        // their data is not collected.
        if (ntohs(port) == t->LocalPort) {
            char buffer[16384];
            ssize_t n;
            // MSG_DONTWAIT keeps the close from blocking on a silent server. The size is tested
            // before a read, so Unread can pass 256 KiB by less than one buffer.
            while (t->Unread.size() < 256 * 1024 && (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                t->Unread.append(buffer, qsizetype(n));
        }
    }
    // With a close callback set, libcurl leaves the closing to it, so this must run on every path
    // or the descriptor leaks.
    return ::close(fd);
}

// Returning anything but n makes libcurl end the transfer with CURLE_WRITE_ERROR; the flag set
// beforehand tells HttpPerform which cause it was.
size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (QIODevice* sink = t->Request->BodySink) {
        if (sink->write(data, qint64(n)) != qint64(n)) {
            t->SinkFailed = true;
            return 0;
        }
        return n;
    }
    // The limit holds for bodies kept in memory, not for a sink, and 0 or less means none. With a
    // limit of 1000 and 900 bytes held, a piece of 200 is refused whole and the 900 remain.
    const qint64 limit = t->Request->MaxBodyBytes;
    if (limit > 0 && t->Response->Body.size() + qint64(n) > limit) {
        t->TooLarge = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    t->Response->Body.append(data, qsizetype(n));
    return n;
}

size_t WriteHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    QByteArray line(data, qsizetype(n));
    line = line.trimmed();
    // A status line starts the headers of a new response (redirects, 100 Continue).
    if (line.startsWith("HTTP/")) {
        // Headers therefore end up holding those of the last response alone, not of the redirects
        // before it.
        t->Response->Headers.clear();
        // In "HTTP/1.1 404 Not Found" the first two parts and their spaces take 8 + 3 + 2 = 13
        // characters, which leaves "Not Found". A line without a reason gives an empty text.
        const QList<QByteArray> parts = line.split(' ');
        t->Response->StatusText =
            parts.size() > 2 ? QString::fromLatin1(line.mid(parts[0].size() + parts[1].size() + 2)) : QString();
        return n;
    }
    // The blank line that ends the headers has no colon and is skipped here, as is a line with an
    // empty name.
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        t->Response->Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return n;
}

// The final answer in what was left unread (status line, headers, as much of the body as came), as
// if libcurl had read it; false when it holds none.
bool ReadUnreadAnswer(Transfer& t)
{
    // Each round cuts one header block off this copy; it ends at a final answer or at a block that
    // is incomplete or not HTTP/1.
    QByteArray rest = t.Unread;
    for (;;) {
        const qsizetype end = rest.indexOf("\r\n\r\n");
        if (!rest.startsWith("HTTP/1.") || end < 0) return false;
        const QByteArray head = rest.left(end);
        rest.remove(0, end + 4);
        // Takes the three characters after the first space: "HTTP/1.1 413 Too Large" gives 413,
        // and text that is no number gives 0 and is refused below.
        const int status = head.mid(head.indexOf(' ') + 1, 3).toInt();
        // Interim answers such as 100 Continue come before the final one and have no body, so the
        // next block follows directly.
        if (status >= 100 && status < 200) continue;
        if (status < 200 || status > 599) return false;
        // Splitting at the line feed leaves a carriage return that WriteHeader trims. The status
        // line comes first and clears whatever headers were there.
        for (const QByteArray& line : head.split('\n'))
            WriteHeader(const_cast<char*>(line.constData()), 1, size_t(line.size()), &t);
        t.Response->Status = status;
        bool sized = false;
        const qsizetype length = t.Response->Header("Content-Length").toLongLong(&sized);
        // With a Content-Length of 10 and 25 bytes left over, 10 are kept; without a length
        // everything that came is the body. A request with a sink gets status and headers but no
        // body.
        if (!t.Request->BodySink) t.Response->Body = sized ? rest.left(length) : rest;
        return true;
    }
}

// A read of 0 bytes tells libcurl that the body is complete, so an error has to be reported
// separately through the abort code.
size_t ReadBody(char* buffer, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = t->Request->BodySource->read(buffer, qint64(size * count));
    if (n < 0) {
        t->SourceFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return size_t(n);
}

// A non-zero result ends the transfer with CURLE_ABORTED_BY_CALLBACK, which MapError turns into
// Aborted. OnProgress asks for the same by returning false.
int Progress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->Request->Abort && t->Request->Abort->load())
        return 1;
    if (t->Request->OnProgress && !t->Request->OnProgress(downTotal, downNow, upTotal, upNow))
        return 1;
    return 0;
}

// Adds the request's extra trust anchors to the store libcurl has already filled.
CURLcode AddTrustAnchors(CURL*, void* sslCtx, void* user)
{
    const auto* pem = static_cast<const QByteArray*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
    BIO* bio = BIO_new_mem_buf(pem->constData(), int(pem->size()));
    if (!bio)
        return CURLE_OUT_OF_MEMORY;
    // One PEM text may hold several certificates; the loop ends at the first read that yields
    // none.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        // The store takes a reference of its own, so the one from reading must be released here.
        X509_free(cert);
    }
    // The read that ended the loop left an entry in this thread's OpenSSL error queue, which a
    // later TLS call could mistake for its own failure.
    ERR_clear_error();
    BIO_free(bio);
    return CURLE_OK;
}

void GlobalInit()
{
    // curl_global_init belongs before other libcurl use and must run once; call_once makes threads
    // that arrive together wait for it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpError MapError(CURLcode code, bool tooLarge)
{
    switch (code) {
    case CURLE_OK:
        return HttpError::None;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Timeout;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpError::Aborted;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return HttpError::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return HttpError::Tls;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpError::BadRequest;
    // A failed sink gives this code too, so tooLarge decides between the two.
    case CURLE_WRITE_ERROR:
        return tooLarge ? HttpError::TooLarge : HttpError::Other;
    default:
        return HttpError::Other;
    }
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Builds the answer for requests that fail before a transfer starts: Status and headers keep their
// defaults.
HttpResponse Fail(HttpError error, const QString& text)
{
    HttpResponse r;
    r.Error = error;
    r.ErrorText = text;
    return r;
}

} // namespace

// The multi handle keeps finished connections open for the next request. Busy is a plain bool
// without a lock, so a session must not be used from two threads at once.
struct HttpSession {
    std::unique_ptr<CURLM, MultiDeleter> Multi{curl_multi_init()};
    bool Busy = false;
};

// Blocks until the transfer ends, fails or is aborted. An HTTP status such as 404 is no failure
// here: Error stays None and Status tells the caller.
HttpResponse HttpPerform(const HttpRequest& request)
{
    const QUrl url(request.Url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return Fail(HttpError::BadRequest, LangText("flHttpClient", "txtInvalidURL"));
    // A request already cancelled returns before any handle is made or connection opened.
    if (request.Abort && request.Abort->load())
        return Fail(HttpError::Aborted, LangText("flHttpClient", "txtAborted"));

    GlobalInit();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    // A session's connections serve one request at a time; a request started while another of the
    // same session waits (from a pumped event) gets connections of its own.
    HttpSession* session = request.Session && !request.Session->Busy && request.Session->Multi ? request.Session.get() : nullptr;
    std::unique_ptr<CURLM, MultiDeleter> ownMulti(session ? nullptr : curl_multi_init());
    CURLM* multi = session ? session->Multi.get() : ownMulti.get();
    if (!easy || !multi)
        return Fail(HttpError::Other, LangText("flHttpClient", "txtOutOfMemory"));
    if (session)
        session->Busy = true;
    // Clears Busy on every way out, including the early returns for a missing file or a bad
    // header; otherwise the session would be passed over from then on.
    struct BusyGuard {
        HttpSession* S;
        ~BusyGuard()
        {
            if (S)
                S->Busy = false;
        }
    } busyGuard{session};

    HttpResponse response;
    Transfer transfer;
    transfer.Request = &request;
    transfer.Response = &response;
    // libcurl writes a detailed message here during the transfer. It stays empty when there is
    // none, and the error text below tests for that.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* c = easy.get();

    const QByteArray urlBytes = url.toEncoded();
    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leaves TLS once it was used.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, scheme == u"https" ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.FollowRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which would affect the other threads of
    // the process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // This machine is never reached through a proxy; the environment's exceptions still apply.
    QByteArray noProxy = qgetenv("no_proxy");
    if (noProxy.isEmpty())
        noProxy = qgetenv("NO_PROXY");
    noProxy = noProxy.isEmpty() ? QByteArray("127.0.0.1,localhost,::1") : noProxy + ",127.0.0.1,localhost,::1";
    curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(request.ConnectTimeoutMs));
    // For libcurl 0 means no limit on the whole transfer; the stall limit below can then still end
    // a dead one.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(request.TimeoutMs));
    if (request.StallTimeoutSec > 0) {
        // Less than 1 byte per second over the given time counts as a stall and ends in
        // CURLE_OPERATION_TIMEDOUT.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(request.StallTimeoutSec));
    }
    if (request.Http11) {
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        // Sets TLS 1.2 as the lowest version and leaves the highest to the TLS library.
        curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_DEFAULT));
    }
    // PeerCheck takes precedence: when it is set, ExtraCaPem is not used.
    if (request.PeerCheck) {
        InstallTlsPeerCheck(c, request.PeerCheck);
    } else if (!request.ExtraCaPem.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, AddTrustAnchors);
        // libcurl keeps this pointer and hands it to AddTrustAnchors, so the request must stay
        // unchanged until the transfer ends.
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &request.ExtraCaPem);
    }
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    transfer.Plain = scheme == u"http";
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, NoteConnection);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
    // No Transfer is passed, because a pooled connection can be closed long after the Transfer
    // that opened it is gone; CloseSocket looks at t_running instead.
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Progress is switched off by default in libcurl, and without this line neither Abort nor
    // OnProgress would be asked during a transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // Whatever libcurl can decode; a file body is stored as sent, so its size can be checked.
    if (!request.BodySink)
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // Files move in larger pieces: fewer writes and callbacks per megabyte.
    if (request.BodySink)
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024);
    if (request.BodySource || !request.Mime.isEmpty())
        curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);

    const QByteArray userAgent = request.UserAgent.toUtf8();
    if (!userAgent.isEmpty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.constData());

    // The body comes from one source, chosen in the order Mime, BodySource, Body. GET and HEAD
    // send none, even if one is set.
    const QByteArray method = request.Method.toUpper();
    struct MimeDeleter {
        void operator()(curl_mime* m) const { curl_mime_free(m); }
    };
    std::unique_ptr<curl_mime, MimeDeleter> mime;
    std::vector<QByteArray> mimeStrings; // kept alive until the transfer ends
    if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // Besides sending HEAD this tells libcurl not to wait for a body, which a custom method
        // name alone would not do.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (!request.Mime.isEmpty()) {
        mime.reset(curl_mime_init(c));
        for (const HttpMimePart& p : request.Mime) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, p.Name.constData());
            if (!p.FileName.isEmpty()) {
                // The file's content is read while sending, so a missing file is caught here,
                // where the text can name it.
                if (!QFile::exists(p.FileName))
                    return Fail(HttpError::Other, LangText("flHttpClient", "txtCannotOpen").arg(p.FileName));
                const QByteArray path = QFile::encodeName(p.FileName);
                if (curl_mime_filedata(part, path.constData()) != CURLE_OK)
                    return Fail(HttpError::Other, LangText("flHttpClient", "txtCannotOpen").arg(p.FileName));
                // filedata sets the local name as the part's file name; the caller's wins.
                curl_mime_filename(part, p.RemoteName.isEmpty() ? nullptr : p.RemoteName.constData());
            } else {
                // The explicit size allows zero bytes in the data, and libcurl makes its own copy.
                curl_mime_data(part, p.Data.constData(), size_t(p.Data.size()));
                if (!p.RemoteName.isEmpty())
                    curl_mime_filename(part, p.RemoteName.constData());
            }
            if (!p.ContentType.isEmpty())
                curl_mime_type(part, p.ContentType.constData());
        }
        // CURLOPT_MIMEPOST implies POST; a custom request changes just the word sent, so PUT
        // carries the same body.
        if (method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    } else if (request.BodySource) {
        // Streamed: POST with a read callback; other methods as custom requests of the same.
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        if (method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
        // Sending starts at the device's current position: 1000 bytes with the position at 200
        // announce 800. The source must therefore know its size.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.BodySource->size() - request.BodySource->pos()));
        curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadBody);
        curl_easy_setopt(c, CURLOPT_READDATA, &transfer);
    } else {
        if (method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.Body.size()));
        // libcurl does not copy this body, so request.Body has to stay alive and unchanged. The
        // size set above lets it contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.constData());
    }

    // A plain pointer, because appending can return a new head; until headerList takes it over,
    // each early return in the loop has to free it.
    curl_slist* rawList = nullptr;
    for (const auto& h : request.Headers) {
        // A line break in a header would let a value smuggle in headers of its own.
        if (h.first.isEmpty() || h.first.contains(':') || h.first.contains('\r') || h.first.contains('\n') ||
            h.second.contains('\r') || h.second.contains('\n')) {
            curl_slist_free_all(rawList);
            return Fail(HttpError::BadRequest, LangText("flHttpClient", "txtInvalidHeader"));
        }
        // "Name;" is libcurl's way to send a header with an empty value.
        const QByteArray line = h.second.isEmpty() ? h.first + ';' : h.first + ": " + h.second;
        // On failure the result is null and the old list still exists, so it is kept in rawList
        // until the append has succeeded.
        curl_slist* next = curl_slist_append(rawList, line.constData());
        if (!next) {
            curl_slist_free_all(rawList);
            return Fail(HttpError::Other, LangText("flHttpClient", "txtOutOfMemory"));
        }
        rawList = next;
    }
    // A name with a colon and no value removes the header libcurl would add itself. Multipart
    // bodies are left out because their Content-Type carries the boundary, and a type named by the
    // caller is kept.
    if (request.NoDefaultContentType && request.Mime.isEmpty()) {
        bool named = false;
        for (const auto& h : request.Headers)
            named = named || h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        if (!named)
            rawList = curl_slist_append(rawList, "Content-Type:");
    }
    // No "Expect: 100-continue" round trip before a body.
    rawList = curl_slist_append(rawList, "Expect:");
    // libcurl refers to this list without copying it, so it must live until the transfer is over.
    std::unique_ptr<curl_slist, ListDeleter> headerList(rawList);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());

    curl_multi_add_handle(multi, c);
    // Events can be pumped only when a Qt application object exists; without one the loop waits in
    // the longer steps.
    const bool pump = request.PumpEvents && QCoreApplication::instance() != nullptr;
    CURLcode result = CURLE_OK;
    bool aborted = false;
    for (;;) {
        int running = 0;
        CURLMcode mc;
        {
            // Set just around the libcurl call and not around processEvents, where other requests
            // may run on this thread.
            const Running r(&transfer);
            mc = curl_multi_perform(multi, &running);
        }
        if (mc != CURLM_OK) {
            // A failure of the multi handle itself has no CURLcode, so it is treated like a broken
            // connection, including the look for an unread answer.
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int left = 0;
            // Busy keeps other requests out of this multi handle, so the finished transfer found
            // here is this one.
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE)
                    result = msg->data.result;
            break;
        }
        if (request.Abort && request.Abort->load()) {
            aborted = true;
            break;
        }
        // Returns early on socket activity. The limit bounds how late Abort is noticed, and the 10
        // ms while pumping keep the user interface responsive.
        curl_multi_poll(multi, nullptr, 0, pump ? 10 : 100, nullptr);
        if (pump)
            QCoreApplication::processEvents();
    }
    {
        // Removing the handle can close its connection, so t_running is set again for CloseSocket.
        // This has to come before ReadUnreadAnswer, which uses what was collected there.
        const Running r(&transfer);
        curl_multi_remove_handle(multi, c);
    }

    long status = 0;
    // Stays 0 when libcurl has not read any status line, which is the condition for trying the
    // unread bytes.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.Status = int(status);
    // The server answered before it had the whole request and closed: its answer, not a broken
    // connection, is what happened (the transfer still failed).
    if (status == 0 && !aborted && (result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR))
        ReadUnreadAnswer(transfer);
    // Error remains set even when an answer was recovered, so a caller may see a Status such as
    // 413 together with a failure.
    response.Error = aborted ? HttpError::Aborted : MapError(result, transfer.TooLarge);
    if (response.Error != HttpError::None) {
        // Prefers the detailed message and falls back to libcurl's general text for the code. The
        // causes noted by the callbacks then replace either, as they are more exact.
        response.ErrorText = aborted ? LangText("flHttpClient", "txtAborted")
                             : errorBuffer[0] ? QString::fromUtf8(errorBuffer)
                                              : QString::fromUtf8(curl_easy_strerror(result));
        if (transfer.TooLarge)
            response.ErrorText = LangText("flHttpClient", "txtTooLarge");
        else if (transfer.SinkFailed)
            response.ErrorText = LangText("flHttpClient", "txtCannotWriteReceived").arg(request.BodySink->errorString());
        else if (transfer.SourceFailed)
            response.ErrorText = LangText("flHttpClient", "txtCannotReadToSend").arg(request.BodySource->errorString());
        else if (result == CURLE_OPERATION_TIMEDOUT && request.StallTimeoutSec > 0 && !errorBuffer[0])
            response.ErrorText = LangText("flHttpClient", "txtServerStopped");
    }
    return response;
}

// Copies the settings at this moment, so later changes to the client do not reach the request.
// FSession is shared, so requests from one client reuse the same connections.
HttpRequest HttpClient::NewRequest(const QByteArray& method, const QString& url) const
{
    HttpRequest r;
    r.Method = method;
    r.Url = url;
    r.UserAgent = UserAgent;
    r.ConnectTimeoutMs = ConnectTimeoutMs;
    r.TimeoutMs = TimeoutMs;
    r.Abort = Abort;
    r.PumpEvents = PumpEvents;
    r.StallTimeoutSec = StallTimeoutSec;
    r.Http11 = Http11;
    r.ExtraCaPem = ExtraCaPem;
    r.Session = FSession;
    return r;
}

std::shared_ptr<HttpSession> NewHttpSession()
{
    // Must come first, because constructing HttpSession already creates a multi handle.
    GlobalInit();
    return std::make_shared<HttpSession>();
}

void HttpClient::EnableConnectionReuse()
{
    // A second call keeps the existing session and with it the open connections.
    if (!FSession)
        FSession = NewHttpSession();
}

HttpResponse HttpClient::Get(const QString& url, const HttpHeaders& headers) const
{
    HttpRequest r = NewRequest("GET", url);
    r.Headers = headers;
    return HttpPerform(r);
}

HttpResponse HttpClient::Post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                              const HttpHeaders& headers) const
{
    HttpRequest r = NewRequest("POST", url);
    r.Body = body;
    // The type goes in front of the caller's headers; a Content-Type among those is added to it
    // and does not replace it.
    if (!contentType.isEmpty())
        r.Headers.append({"Content-Type", contentType});
    r.Headers += headers;
    return HttpPerform(r);
}

} // namespace fl
