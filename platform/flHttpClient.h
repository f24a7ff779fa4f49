#pragma once
// A small blocking HTTP(S) client on libcurl. Only http and https are spoken, TLS peers and host
// names are always verified, and while a request waits the calling thread keeps processing its Qt
// events, so a GUI thread stays responsive and can abort the request.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QIODevice;

namespace fl {

struct TlsPeerCheck;
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

enum class HttpError {
    None,       // a response arrived (whatever its status)
    Timeout,    // connect or overall time-out
    Aborted,    // the abort flag was set
    Connect,    // name resolution or connection failed
    Tls,        // TLS handshake or certificate check failed
    TooLarge,   // the body exceeded MaxBodyBytes
    BadRequest, // unusable URL or scheme
    Other,
};

// One part of a multipart/form-data body: inline data, or a file streamed from disk.
struct HttpMimePart {
    QByteArray Name;
    QByteArray Data;        // used when FileName is empty
    QString FileName;       // local file sent as the part's content
    QByteArray ContentType; // empty: none of its own
    QByteArray RemoteName;  // the part's "filename"; empty: none
};

// Connections kept open between the requests of one client.
struct HttpSession;
// A session of its own for a series of requests (HttpRequest::Session).
std::shared_ptr<HttpSession> NewHttpSession();

struct HttpRequest {
    QByteArray Method = "GET"; // GET, POST, PUT, DELETE, PATCH, HEAD, …
    QString Url;
    HttpHeaders Headers;
    QByteArray Body; // sent for every method but GET and HEAD
    QString UserAgent;
    int ConnectTimeoutMs = 10000;
    int TimeoutMs = 30000; // whole transfer; 0 for none
    bool FollowRedirects = false;
    qint64 MaxBodyBytes = 64ll * 1024 * 1024;
    // Set by someone else (a Cancel button) to end the request early.
    const std::atomic_bool* Abort = nullptr;
    // Process the thread's Qt events while waiting.
    bool PumpEvents = true;
    // Ends the transfer when no byte moved for that many seconds; 0 for no such limit.
    int StallTimeoutSec = 0;
    // HTTP/1.1 only, TLS 1.2 or newer.
    bool Http11 = false;
    // Sends no Content-Type at all when the headers name none (libcurl would add a form type).
    bool NoDefaultContentType = false;
    // The body read from this device instead of Body (open for reading; its size is sent).
    QIODevice* BodySource = nullptr;
    // A multipart/form-data body (replaces Body and BodySource when not empty).
    QList<HttpMimePart> Mime;
    // The response body written to this device instead of HttpResponse::Body (not size-capped).
    QIODevice* BodySink = nullptr;
    // Bytes to receive and received, bytes to send and sent; answer false to abort.
    std::function<bool(qint64 downTotal, qint64 downNow, qint64 upTotal, qint64 upNow)> OnProgress;
    // Trust anchors in PEM added to the system store for this request (verification stays on).
    QByteArray ExtraCaPem;
    // A server-certificate check that may be pinned (replaces ExtraCaPem; must outlive the call).
    TlsPeerCheck* PeerCheck = nullptr;
    // Shares open connections with other requests of the same session.
    std::shared_ptr<HttpSession> Session;
};

struct HttpResponse {
    HttpError Error = HttpError::None;
    QString ErrorText;
    int Status = 0;
    QString StatusText;  // reason phrase of the final status line; HTTP/2 sends none
    HttpHeaders Headers; // of the final response, names as the server sent them
    QByteArray Body;

    bool Ok() const { return Error == HttpError::None; }
    // First header of that name (case-insensitive); empty when absent.
    QByteArray Header(const QByteArray& name) const;
};

// Runs one request to completion, failure, time-out or abort. Never throws for transfer errors.
HttpResponse HttpPerform(const HttpRequest& request);

// Request defaults shared by a series of calls (user agent, time-outs, abort flag).
class HttpClient {
public:
    QString UserAgent;
    int ConnectTimeoutMs = 10000;
    int TimeoutMs = 30000;
    const std::atomic_bool* Abort = nullptr;
    bool PumpEvents = true;
    int StallTimeoutSec = 0;
    bool Http11 = false;
    QByteArray ExtraCaPem;
    // Keep connections open between this client's requests.
    void EnableConnectionReuse();

    HttpResponse Get(const QString& url, const HttpHeaders& headers = {}) const;
    HttpResponse Post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                      const HttpHeaders& headers = {}) const;
    // A request filled with this client's defaults, to adjust before HttpPerform.
    HttpRequest NewRequest(const QByteArray& method, const QString& url) const;

private:
    std::shared_ptr<HttpSession> FSession;
};

} // namespace fl
