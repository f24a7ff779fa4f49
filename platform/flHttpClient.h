#pragma once
// A small blocking HTTP(S) client on libcurl. Only http and https are spoken, TLS peers and host
// names are always verified, and while a request waits the calling thread keeps processing its Qt
// events, so a GUI thread stays responsive and can abort the request.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>

namespace fl {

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

    HttpResponse Get(const QString& url, const HttpHeaders& headers = {}) const;
    HttpResponse Post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                      const HttpHeaders& headers = {}) const;
    // A request filled with this client's defaults, to adjust before HttpPerform.
    HttpRequest NewRequest(const QByteArray& method, const QString& url) const;
};

} // namespace fl
