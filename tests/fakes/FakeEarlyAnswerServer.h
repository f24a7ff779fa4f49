#pragma once
// A WebDAV server on 127.0.0.1 whose disk is full: it answers an upload (PUT) at once with its
// failure and closes the connection without reading the body, which resets it under the client's
// feet. Any other request (the PROPFIND of connecting) gets an empty folder listing. It runs on a
// thread of its own with plain sockets, so that nothing reads the body behind its back. Held, it
// answers only once released, so that a test can choose the moment.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QIODevice>
#include <QThread>
#include <atomic>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fltest {

class FakeEarlyAnswerServer {
public:
    // The answer to an upload, given once that many bytes of its body are in (or when released).
    explicit FakeEarlyAnswerServer(QByteArray putReply, bool held = false, qint64 bodyRead = 0)
        : FPutReply(std::move(putReply)), FHeld(held), FBodyRead(bodyRead)
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 8) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        FPort = ntohs(a.sin_port);
        if (::pipe2(FStop, O_CLOEXEC) != 0) {
            FPort = 0;
            return;
        }
        FThread = std::thread([this] { Serve(); });
    }
    ~FakeEarlyAnswerServer()
    {
        if (FThread.joinable()) {
            const char c = 0;
            (void)!::write(FStop[1], &c, 1);
            FThread.join();
        }
        for (const int fd : {FListen, FStop[0], FStop[1]})
            if (fd >= 0) ::close(fd);
    }
    FakeEarlyAnswerServer(const FakeEarlyAnswerServer&) = delete;
    FakeEarlyAnswerServer& operator=(const FakeEarlyAnswerServer&) = delete;

    quint16 Port() const { return FPort; }
    // Holds the answer to the next upload until released.
    void Hold() { FHeld = true; }
    void Release() { FHeld = false; }
    // Uploads answered so far, and their connections closed.
    std::atomic_int Puts{0};
    std::atomic_int Closed{0};

    // Whether this process holds a connection to the server that the server has reset.
    bool ClientSawReset() const
    {
        QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
            // A reset connection has no peer any more: it is known by its own port.
            const int fd = name.toInt();
            sockaddr_in own{};
            socklen_t len = sizeof own;
            if (FUploadPort == 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len) != 0 ||
                own.sin_family != AF_INET || ntohs(own.sin_port) != FUploadPort)
                continue;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP))) return true;
        }
        return false;
    }

private:
    // Waits for fd to become readable; false when the server is stopping.
    bool WaitReadable(int fd) const
    {
        pollfd p[2] = {{fd, POLLIN, 0}, {FStop[0], POLLIN, 0}};
        while (::poll(p, 2, -1) < 0)
            if (errno != EINTR) return false;
        return !(p[1].revents & POLLIN);
    }

    void Serve()
    {
        while (WaitReadable(FListen)) {
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Converse(fd);
        }
    }

    // The requests of one connection, until the client closes it or an upload ends it.
    void Converse(int fd)
    {
        QByteArray in;
        for (;;) {
            qsizetype end;
            while ((end = in.indexOf("\r\n\r\n")) < 0) {
                if (!Receive(fd, in)) {
                    ::close(fd);
                    return;
                }
            }
            const QByteArray head = in.left(end);
            in.remove(0, end + 4);
            if (head.startsWith("PUT ")) {
                sockaddr_in peer{};
                socklen_t len = sizeof peer;
                if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) FUploadPort = ntohs(peer.sin_port);
                // As a server whose disk fills up: part of the body is written before it fails.
                for (qint64 bodyIn = in.size(); bodyIn < FBodyRead;) {
                    in.clear();
                    if (!Receive(fd, in)) break;
                    bodyIn += in.size();
                }
                while (FHeld) {
                    pollfd p{FStop[0], POLLIN, 0};
                    if (::poll(&p, 1, 1) == 1) break;
                }
                // Answered before the body is read, then closed.
                ++Puts;
                SendAll(fd, FPutReply);
                int unsent = 1;
                while (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0) std::this_thread::yield();
                // A reset, also when no byte of the body has come in yet.
                const linger reset{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(fd);
                ++Closed;
                return;
            }
            qsizetype length = 0;
            for (const QByteArray& line : head.split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            while (in.size() < length) {
                if (!Receive(fd, in)) {
                    ::close(fd);
                    return;
                }
            }
            in.remove(0, length);
            static const QByteArray listing =
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/</D:href>"
                "<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop>"
                "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
            SendAll(fd, "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml; charset=utf-8\r\nContent-Length: " +
                            QByteArray::number(listing.size()) + "\r\n\r\n" + listing);
        }
    }

    bool Receive(int fd, QByteArray& in) const
    {
        if (!WaitReadable(fd)) return false;
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        in.append(buffer, n);
        return true;
    }

    static void SendAll(int fd, const QByteArray& data)
    {
        for (qsizetype sent = 0; sent < data.size();) {
            const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += n;
        }
    }

    QByteArray FPutReply;
    std::atomic_bool FHeld;
    const qint64 FBodyRead;
    std::atomic_int FUploadPort{0};
    int FListen = -1;
    int FStop[2] = {-1, -1};
    quint16 FPort = 0;
    std::thread FThread;
};

// A request body given in small pieces; before the second one it lets the held server answer and
// waits until the server has reset the connection, so that libcurl's next write fails with the
// answer still unread.
class ResetBeforeSecondPiece : public QIODevice {
public:
    ResetBeforeSecondPiece(FakeEarlyAnswerServer& server, qint64 size) : FServer(server), FSize(size)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return FSize; }
    bool Reset = false;

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (FPieces++ == 1) {
            FServer.Release();
            QElapsedTimer waited;
            waited.start();
            while (!(Reset = FServer.Closed > FClosedBefore && FServer.ClientSawReset()) && waited.elapsed() < 60000)
                QThread::msleep(1);
        }
        const qint64 n = qMin(qMin(max, qint64(4096)), FSize - pos());
        memset(data, 'z', size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    FakeEarlyAnswerServer& FServer;
    const qint64 FSize;
    const int FClosedBefore = FServer.Closed;
    int FPieces = 0;
};

} // namespace fltest
