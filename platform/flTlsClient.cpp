#include "platform/flTlsClient.h"
#include "platform/flLanguageData.h"

#include "platform/flWait.h"
#include "platform/flWipe.h"

#include <QHostAddress>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr size_t kDirectRead = 16 * 1024; // one TLS record

QString ErrnoText(int err)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(err, buffer, sizeof buffer));
}

[[noreturn]] void RaiseSocket(int err, const QString& what = QString())
{
    throw ESocketError(err, what.isEmpty() ? ErrnoText(err) : what);
}

// OpenSSL's first queued error as text (the queue is cleared), or fallback.
QString SslErrorText(const QString& fallback)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
}

bool IsIpLiteral(const QString& host)
{
    QHostAddress a;
    return a.setAddress(host);
}

// Writing to a socket the peer closed raises SIGPIPE, which would end the program. OpenSSL
// writes with write(2), also from inside a read, so the signal is held back on this thread around
// every call that may write and a signal that came meanwhile is taken off again. The programs
// ignore SIGPIPE anyway; this keeps the client safe where the disposition is the default.
class TNoSigPipe {
public:
    TNoSigPipe()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        FWasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &FOld);
    }
    ~TNoSigPipe()
    {
        if (!FWasPending) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec none{0, 0};
            while (sigtimedwait(&pipe, nullptr, &none) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
    }

private:
    sigset_t FOld;
    bool FWasPending = false;
};

int Ready(int fd, bool forWrite, int ms)
{
    pollfd p{fd, short(forWrite ? POLLOUT : POLLIN), 0};
    return ::poll(&p, 1, ms);
}

int VerifyThunk(int preverified, X509_STORE_CTX* store)
{
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* client = ssl ? static_cast<TTlsClient*>(SSL_get_app_data(ssl)) : nullptr;
    if (!client || !client->OnVerify) return preverified;
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    const int depth = X509_STORE_CTX_get_error_depth(store);
    const int error = X509_STORE_CTX_get_error(store);
    bool accepted = false;
    try {
        accepted = client->OnVerify(cert, depth, preverified != 0, error, X509_STORE_CTX_get0_untrusted(store));
    } catch (...) {
        accepted = false;
    }
    if (accepted) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    if (error == X509_V_OK) X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

} // namespace

TTlsClient::TTlsClient() = default;

TTlsClient::~TTlsClient() { Disconnect(); }

void TTlsClient::Disconnect() noexcept
{
    if (FSsl) {
        // A close notify when the socket still takes it; never waits.
        if (FFd >= 0 && !FPeerClosed) {
            TNoSigPipe guard;
            SSL_shutdown(FSsl);
        }
        SSL_free(FSsl);
        FSsl = nullptr;
    }
    if (FCtx) {
        SSL_CTX_free(FCtx);
        FCtx = nullptr;
    }
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    ERR_clear_error();
    FPeerClosed = false;
    ReleaseInput();
}

void TTlsClient::ReleaseInput() noexcept
{
    if (FIn) fl::SecureZero(FIn.get(), FInSize);
    FIn.reset();
    FInSize = FInPos = FInEnd = 0;
}

void TTlsClient::WaitReady(bool forWrite, uint32_t timeoutMs, const char* what)
{
    if (Ready(FFd, forWrite, 0) > 0) return;
    const fl::TWaitResult r =
        fl::WaitPumpingFd(FFd, forWrite, [&] { return Ready(FFd, forWrite, 0) > 0; }, timeoutMs, Abort);
    if (r == fl::TWaitResult::Done) return;
    if (r == fl::TWaitResult::Aborted) RaiseSocket(ECANCELED);
    RaiseSocket(ETIMEDOUT, QStringLiteral("%1 timed out.").arg(QString::fromLatin1(what)));
}

void TTlsClient::ConnectSocket()
{
    addrinfo hints{};
    hints.ai_family = IPVersion == TIPVersion::v6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const QByteArray host = Host.toUtf8();
    const QByteArray port = QByteArray::number(Port);
    const int rc = ::getaddrinfo(host.constData(), port.constData(), &hints, &list);
    if (rc != 0 || !list)
        RaiseSocket(rc == EAI_SYSTEM ? errno : EHOSTUNREACH,
                    LangText("flTlsClient", "txtHostNotFound").arg(Host, QString::fromLocal8Bit(gai_strerror(rc))));
    int lastError = ECONNREFUSED;
    for (addrinfo* a = list; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        FFd = fd;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
            try {
                WaitReady(true, ConnectTimeout, "Connect");
            } catch (...) {
                ::freeaddrinfo(list);
                ::close(fd);
                FFd = -1;
                throw;
            }
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err == 0) {
                ::freeaddrinfo(list);
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                return;
            }
            lastError = err;
        } else {
            lastError = errno;
        }
        ::close(fd);
        FFd = -1;
    }
    ::freeaddrinfo(list);
    RaiseSocket(lastError);
}

void TTlsClient::Handshake()
{
    FCtx = SSL_CTX_new(TLS_client_method());
    if (!FCtx) RaiseSocket(EPROTO, SslErrorText(LangText("flTlsClient", "txtNoTls")));
    SSL_CTX_set_min_proto_version(FCtx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(FCtx, TLS1_3_VERSION);
    // The system's trust store; SSL_CERT_FILE and SSL_CERT_DIR are honoured.
    SSL_CTX_set_default_verify_paths(FCtx);
    SSL_CTX_set_verify(FCtx, SSL_VERIFY_PEER, VerifyThunk);
    SSL_CTX_set_mode(FCtx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    FSsl = SSL_new(FCtx);
    if (!FSsl) RaiseSocket(EPROTO, SslErrorText(LangText("flTlsClient", "txtNoTls")));
    SSL_set_app_data(FSsl, this);
    const QByteArray host = Host.toUtf8();
    X509_VERIFY_PARAM* param = SSL_get0_param(FSsl);
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    if (IsIpLiteral(Host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.constData());
    } else {
        SSL_set_tlsext_host_name(FSsl, host.constData());
        X509_VERIFY_PARAM_set1_host(param, host.constData(), 0);
    }
    SSL_set_fd(FSsl, FFd);
    for (;;) {
        ERR_clear_error();
        int r = 0;
        {
            TNoSigPipe guard;
            r = SSL_connect(FSsl);
        }
        if (r == 1) return;
        const int e = SSL_get_error(FSsl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            WaitReady(e == SSL_ERROR_WANT_WRITE, ConnectTimeout, "TLS handshake");
            continue;
        }
        const long verify = SSL_get_verify_result(FSsl);
        QString text = SslErrorText(LangText("flTlsClient", "txtHandshakeFailed"));
        if (verify != X509_V_OK)
            text += QStringLiteral(" (%1)").arg(QString::fromLatin1(X509_verify_cert_error_string(verify)));
        RaiseSocket(EPROTO, text);
    }
}

void TTlsClient::Connect()
{
    Disconnect();
    try {
        ConnectSocket();
        if (UseTls) Handshake();
    } catch (...) {
        Disconnect();
        throw;
    }
}

void TTlsClient::FailClosed()
{
    FPeerClosed = true;
    RaiseSocket(ECONNRESET, LangText("flTlsClient", "txtClosedGracefully"));
}

int TTlsClient::FillOnce()
{
    if (FFd < 0 || FPeerClosed) return -1;
    // Only a buffer read out is filled, from its front: nothing ever moves or grows.
    if (FInPos < FInEnd) return 1;
    FInPos = FInEnd = 0;
    if (!FIn) {
        FIn = std::make_unique<char[]>(kChunk);
        FInSize = kChunk;
    }
    if (!UseTls) {
        const ssize_t r = ::recv(FFd, FIn.get(), FInSize, 0);
        if (r > 0) {
            FInEnd = size_t(r);
            return 1;
        }
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        return -1;
    }
    ERR_clear_error();
    int r = 0;
    {
        // A read writes too: a key update's answer, or the alert after a peer that went away.
        TNoSigPipe guard;
        r = SSL_read(FSsl, FIn.get(), int(FInSize));
    }
    if (r > 0) {
        FInEnd = size_t(r);
        return 1;
    }
    const int e = SSL_get_error(FSsl, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return 0;
    ERR_clear_error();
    return -1;
}

int TTlsClient::ReadDirect(void* buffer, size_t max)
{
    const int want = int(std::min<size_t>(max, 1u << 30));
    if (!UseTls) {
        const ssize_t r = ::recv(FFd, buffer, size_t(want), 0);
        if (r > 0) return int(r);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        return -1;
    }
    ERR_clear_error();
    int r = 0;
    {
        TNoSigPipe guard;
        r = SSL_read(FSsl, buffer, want);
    }
    if (r > 0) return r;
    const int e = SSL_get_error(FSsl, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return 0;
    ERR_clear_error();
    return -1;
}

void TTlsClient::CheckForDisconnect(bool raiseWhenClosed)
{
    if (FFd < 0) {
        if (raiseWhenClosed) RaiseSocket(ENOTCONN, LangText("flTlsClient", "txtNotConnected"));
        return;
    }
    // With unread bytes the connection is usable whatever came after them. Else what is readable
    // now is taken into the buffer; a close shows as end of stream.
    while (!FPeerClosed && FInPos == FInEnd && Ready(FFd, false, 0) > 0) {
        const int r = FillOnce();
        if (r < 0) FPeerClosed = true;
        if (r <= 0) break;
    }
    if (FPeerClosed && FInPos == FInEnd) {
        Disconnect();
        if (raiseWhenClosed) RaiseSocket(ECONNRESET, LangText("flTlsClient", "txtClosedGracefully"));
    }
}

bool TTlsClient::InputWaiting()
{
    if (FInPos < FInEnd) return true;
    if (FFd < 0 || FPeerClosed) return false;
    if (FSsl && SSL_pending(FSsl) > 0 && FillOnce() > 0) return true;
    while (Ready(FFd, false, 0) > 0) {
        const int r = FillOnce();
        if (r > 0) return true;
        if (r < 0) {
            FPeerClosed = true;
            return false;
        }
        // A record without application data (a session ticket): look again.
        if (!FSsl) return false;
    }
    return false;
}

bool TTlsClient::WaitForInput(uint32_t ms)
{
    if (InputWaiting()) return true;
    if (FFd < 0 || FPeerClosed) return false;
    return fl::WaitPumpingFd(FFd, false, [&] { return InputWaiting() || FFd < 0 || FPeerClosed; }, ms, Abort) ==
               fl::TWaitResult::Done &&
           InputWaiting();
}

size_t TTlsClient::ReadSome(void* buffer, size_t max)
{
    if (max == 0) return 0;
    // A large read with nothing buffered goes straight into the caller's memory.
    while (FInPos == FInEnd && max >= kDirectRead && FFd >= 0 && !FPeerClosed) {
        const int r = ReadDirect(buffer, max);
        if (r > 0) return size_t(r);
        if (r < 0) FailClosed();
        WaitReady(false, ReadTimeout, "Read");
    }
    while (FInPos == FInEnd) {
        if (FFd < 0) RaiseSocket(ENOTCONN, LangText("flTlsClient", "txtNotConnected"));
        const int r = FillOnce();
        if (r < 0) FailClosed();
        if (r == 0) WaitReady(false, ReadTimeout, "Read");
    }
    const size_t n = std::min(max, FInEnd - FInPos);
    std::memcpy(buffer, FIn.get() + FInPos, n);
    FInPos += n;
    return n;
}

void TTlsClient::ReadBytes(void* buffer, size_t n)
{
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
        const size_t got = ReadSome(p, n);
        p += got;
        n -= got;
    }
}

void TTlsClient::Write(const void* data, size_t n)
{
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        if (FFd < 0 || FPeerClosed) RaiseSocket(ENOTCONN, LangText("flTlsClient", "txtNotConnected"));
        const int piece = int(std::min<size_t>(n, 1u << 20));
        if (!UseTls) {
            const ssize_t w = ::send(FFd, p, size_t(piece), MSG_NOSIGNAL);
            if (w > 0) {
                p += w;
                n -= size_t(w);
                continue;
            }
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                WaitReady(true, ReadTimeout, "Write");
                continue;
            }
            const int err = w < 0 ? errno : EPIPE;
            FPeerClosed = true;
            RaiseSocket(err);
        }
        ERR_clear_error();
        int w = 0;
        {
            TNoSigPipe guard;
            w = SSL_write(FSsl, p, piece);
        }
        if (w > 0) {
            p += w;
            n -= size_t(w);
            continue;
        }
        const int e = SSL_get_error(FSsl, w);
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
            WaitReady(e == SSL_ERROR_WANT_WRITE, ReadTimeout, "Write");
            continue;
        }
        const int err = e == SSL_ERROR_SYSCALL && errno ? errno : EPIPE;
        ERR_clear_error();
        FPeerClosed = true;
        RaiseSocket(err);
    }
}

// ---------------------------------------------------------------------------------------------

bool TUdpClient::Connect()
{
    Disconnect();
    addrinfo hints{};
    hints.ai_family = IPVersion == TIPVersion::v6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    const QByteArray host = Host.toUtf8();
    const QByteArray port = QByteArray::number(Port);
    if (::getaddrinfo(host.constData(), port.constData(), &hints, &list) != 0 || !list) return false;
    for (addrinfo* a = list; a && FFd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            FFd = fd;
        else
            ::close(fd);
    }
    ::freeaddrinfo(list);
    return FFd >= 0;
}

void TUdpClient::Disconnect() noexcept
{
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

void TUdpClient::Send(const QByteArray& datagram)
{
    if (FFd < 0) RaiseSocket(ENOTCONN, LangText("flTlsClient", "txtNotConnected"));
    if (::send(FFd, datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL) != datagram.size())
        RaiseSocket(errno ? errno : EIO);
}

QByteArray TUdpClient::Receive()
{
    if (FFd < 0) return {};
    if (fl::WaitPumpingFd(FFd, false, [&] { return Ready(FFd, false, 0) > 0; }, ReceiveTimeout) !=
        fl::TWaitResult::Done)
        return {};
    QByteArray buffer(65536, '\0');
    const ssize_t r = ::recv(FFd, buffer.data(), size_t(buffer.size()), 0);
    if (r <= 0) return {};
    buffer.resize(r);
    return buffer;
}
