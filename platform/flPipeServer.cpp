#include "platform/flPipeServer.h"

#include "platform/flInstance.h"

#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <utility>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fl {

namespace {

void PutWord(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}

uint32_t GetWord(const char* p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(p[i]);
    return v;
}

void Wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

QString Errno(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QByteArray PipeControlBlock(uint32_t kind)
{
    QByteArray b(16, '\0');
    PutWord(b.data(), PipeControlLength);
    PutWord(b.data() + 4, PipeControlMagic);
    PutWord(b.data() + 8, kind);
    PutWord(b.data() + 12, PipeControlMagic);
    return b;
}

uint32_t PipeControlKind(const QByteArray& m)
{
    if (m.size() != 16 || GetWord(m.constData()) != PipeControlLength || GetWord(m.constData() + 4) != PipeControlMagic ||
        GetWord(m.constData() + 12) != PipeControlMagic)
        return 0;
    const uint32_t kind = GetWord(m.constData() + 8);
    // Any other kind still is a control block: it discards what was collected.
    return kind ? kind : 1;
}

std::vector<QByteArray> PipeFrames(const QByteArray& payload)
{
    std::vector<QByteArray> frames;
    frames.push_back(PipeControlBlock(PipeControlStart));
    for (qsizetype at = 0; at < payload.size(); at += PipePieceSize) frames.push_back(payload.mid(at, PipePieceSize));
    frames.push_back(PipeControlBlock(PipeControlEnd));
    return frames;
}

struct TPipeServer::TConnection {
    HPIPE Id = 0;
    int Fd = -1;
    int WakeFd = -1;
    std::thread Thread;
    std::mutex WriteLock; // the GUI thread fills Queue, the worker empties it
    std::deque<QByteArray> Queue;
    bool Closed = false; // under WriteLock; the descriptors are gone once set
    std::atomic<bool> Finished {false};
};

struct TPipeServer::TDelivery {
    std::mutex Lock;
    std::condition_variable Cond;
    bool Done = false;
    bool Cancelled = false;
};

TPipeServer::TPipeServer(QObject* owner) : QObject(owner), FAllowedUid(::geteuid()), FNotify(new QObject(this)) {}

TPipeServer::~TPipeServer()
{
    Stop();
}

void TPipeServer::SetFolder(const QString& folder)
{
    if (FActive) throw EPipeError(QStringLiteral("Cannot change the pipe folder while the server is active."));
    FFolder = folder;
}

QString TPipeServer::SocketPath() const
{
    if (FFolder.isEmpty()) return FPipeName;
    return FFolder.endsWith(QLatin1Char('/')) ? FFolder + FPipeName : FFolder + QLatin1Char('/') + FPipeName;
}

void TPipeServer::SetPipeName(const QString& name)
{
    if (FActive) throw EPipeError(QStringLiteral("Cannot change the pipe name while the server is active."));
    if (name.isEmpty() || name.size() > 256 || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/')))
        throw EPipeError(QStringLiteral("Invalid pipe name \"%1\".").arg(name));
    const QString old = FPipeName;
    FPipeName = name;
    if (SocketPath().toLocal8Bit().size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
        FPipeName = old;
        throw EPipeError(QStringLiteral("The pipe name \"%1\" is too long.").arg(name));
    }
}

void TPipeServer::SetActive(bool value)
{
    if (value == FActive) return;
    if (!value) {
        Stop();
        return;
    }
    if (FPipeName.isEmpty()) throw EPipeError(QStringLiteral("No pipe name."));
    const QByteArray path = SocketPath().toLocal8Bit();
    if (path.size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        throw EPipeError(QStringLiteral("The pipe name \"%1\" is too long.").arg(FPipeName));
    // Only a socket is ours to replace: a link or file at the path may belong to someone else.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            throw EPipeError(QStringLiteral("Cannot create the pipe: \"%1\" exists and is not a socket.")
                                 .arg(QString::fromLocal8Bit(path)));
        if (::unlink(path.constData()) != 0) throw EPipeError(Errno("Cannot replace the pipe"));
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) throw EPipeError(Errno("Cannot create the pipe"));
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.constData(), 0600) != 0 ||
        ::listen(fd, 16) != 0) {
        const QString error = Errno("Cannot create the pipe");
        ::close(fd);
        throw EPipeError(error);
    }
    FStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FStopFd < 0) {
        const QString error = Errno("Cannot create the pipe");
        ::close(fd);
        ::unlink(path.constData());
        throw EPipeError(error);
    }
    FListenFd = fd;
    FStopping = false;
    FActive = true;
    FListener = std::thread(&TPipeServer::Listen, this);
}

void TPipeServer::Stop()
{
    if (!FActive) return;
    {
        std::lock_guard<std::mutex> l(FLock);
        FStopping = true;
        // A worker waiting for the GUI thread would wait for ever: the GUI thread is here.
        for (const auto& d : FDeliveries) {
            std::lock_guard<std::mutex> dl(d->Lock);
            d->Cancelled = true;
            d->Cond.notify_all();
        }
    }
    const uint64_t one = 1;
    (void)!::write(FStopFd, &one, sizeof one);
    if (FListener.joinable()) FListener.join();
    std::map<HPIPE, std::shared_ptr<TConnection>> connections;
    {
        std::lock_guard<std::mutex> l(FLock);
        connections.swap(FConnections);
    }
    for (auto& [id, c] : connections)
        if (c->Thread.joinable()) c->Thread.join();
    ::close(FListenFd);
    ::close(FStopFd);
    FListenFd = FStopFd = -1;
    // Only our own socket is removed; something put there meanwhile stays.
    const QByteArray path = SocketPath().toLocal8Bit();
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.constData());
    FActive = false;
}

int TPipeServer::ConnectionCount() const
{
    std::lock_guard<std::mutex> l(FLock);
    return int(std::count_if(FConnections.begin(), FConnections.end(),
                             [](const auto& p) { return !p.second->Finished.load(); }));
}

void TPipeServer::Listen()
{
    for (;;) {
        pollfd fds[2] = {{FListenFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        uid_t uid = uid_t(-1);
        pid_t pid = 0;
        if (!PeerCredentials(fd, uid, pid) || uid != FAllowedUid.load()) {
            ::close(fd);
            QMetaObject::invokeMethod(this, [this, uid] { emit PeerRefused(uid); }, Qt::QueuedConnection);
            continue;
        }
        auto c = std::make_shared<TConnection>();
        c->Fd = fd;
        c->WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (c->WakeFd < 0) {
            ::close(fd);
            continue;
        }
        std::vector<std::shared_ptr<TConnection>> finished;
        {
            std::lock_guard<std::mutex> l(FLock);
            if (FStopping) {
                ::close(fd);
                ::close(c->WakeFd);
                return;
            }
            // Workers of peers that left are joined here, so they do not pile up.
            for (auto it = FConnections.begin(); it != FConnections.end();)
                if (it->second->Finished.load()) {
                    finished.push_back(it->second);
                    it = FConnections.erase(it);
                } else {
                    ++it;
                }
            c->Id = FNextPipe++;
            FConnections[c->Id] = c;
            c->Thread = std::thread(&TPipeServer::Serve, this, c);
        }
        for (auto& f : finished)
            if (f->Thread.joinable()) f->Thread.join();
    }
}

bool TPipeServer::Deliver(const std::shared_ptr<TConnection>& c, QByteArray message)
{
    auto d = std::make_shared<TDelivery>();
    {
        std::lock_guard<std::mutex> l(FLock);
        if (FStopping) return false;
        FDeliveries.push_back(d);
    }
    QMetaObject::invokeMethod(
        FNotify,
        [d, handler = OnPipeMessage, id = c->Id, message = std::move(message)]() mutable {
            {
                std::lock_guard<std::mutex> l(d->Lock);
                if (d->Cancelled) return;
            }
            try {
                if (handler) handler(id, message);
            } catch (...) {
                // The host then gets no reply; nothing reaches the worker.
            }
            Wipe(message);
            std::lock_guard<std::mutex> l(d->Lock);
            d->Done = true;
            d->Cond.notify_all();
        },
        Qt::QueuedConnection);
    bool cancelled;
    {
        std::unique_lock<std::mutex> l(d->Lock);
        d->Cond.wait(l, [&] { return d->Done || d->Cancelled; });
        cancelled = d->Cancelled && !d->Done;
    }
    std::lock_guard<std::mutex> l(FLock);
    FDeliveries.erase(std::remove(FDeliveries.begin(), FDeliveries.end(), d), FDeliveries.end());
    return !cancelled;
}

void TPipeServer::Serve(std::shared_ptr<TConnection> c)
{
    QByteArray collection;
    bool collecting = false;
    bool running = true;
    // Writes what is queued until the socket would block; false when the peer is gone.
    const auto flush = [&c]() {
        for (;;) {
            QByteArray front;
            {
                std::lock_guard<std::mutex> l(c->WriteLock);
                if (c->Queue.empty()) return true;
                front = c->Queue.front();
            }
            // MSG_NOSIGNAL: a host that went away must not end the client.
            const ssize_t n = ::send(c->Fd, front.constData(), size_t(front.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            std::lock_guard<std::mutex> l(c->WriteLock);
            Wipe(c->Queue.front());
            c->Queue.pop_front();
        }
    };
    while (running) {
        bool wantWrite;
        {
            std::lock_guard<std::mutex> l(c->WriteLock);
            wantWrite = !c->Queue.empty();
        }
        pollfd fds[3] = {{c->Fd, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {c->WakeFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[2].revents) break;
        if (fds[1].revents & POLLIN) {
            uint64_t n;
            (void)!::read(c->WakeFd, &n, sizeof n);
        }
        if (((fds[0].revents & POLLOUT) || (fds[1].revents & POLLIN)) && !flush()) break;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // Every message that is there already, each handled in order.
        bool closed = false;
        while (running && !closed) {
            const ssize_t size = ::recv(c->Fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
            if (size < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
                closed = true;
                break;
            }
            if (size == 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
                closed = true;
                break;
            }
            if (size > PipeMaxMessage) {
                closed = true; // dropped with whatever was collected
                break;
            }
            QByteArray m(qsizetype(std::max<ssize_t>(size, 1)), Qt::Uninitialized);
            const ssize_t got = ::recv(c->Fd, m.data(), size_t(m.size()), MSG_DONTWAIT);
            if (got < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
                closed = true;
                break;
            }
            m.truncate(got);
            if (got == 0) {
                if (fds[0].revents & (POLLHUP | POLLERR)) closed = true;
                break;
            }
            const uint32_t kind = PipeControlKind(m);
            bool delivered = false;
            if (kind == PipeControlStart) {
                Wipe(collection);
                collecting = true;
            } else if (kind == PipeControlEnd) {
                if (collecting) {
                    collecting = false;
                    running = Deliver(c, std::exchange(collection, QByteArray()));
                    delivered = true;
                }
            } else if (kind != 0) {
                Wipe(collection);
                collecting = false;
            } else if (collecting) {
                if (collection.size() + m.size() > PipeMaxCollection) {
                    closed = true;
                    break;
                }
                collection += m;
            } else {
                running = Deliver(c, std::move(m));
                delivered = true;
            }
            Wipe(m);
            // The reply goes out before the next request is read.
            if (delivered && running && !flush()) closed = true;
        }
        if (closed) break;
    }
    Wipe(collection);
    {
        std::lock_guard<std::mutex> l(c->WriteLock);
        c->Closed = true;
        for (auto& q : c->Queue) Wipe(q);
        c->Queue.clear();
        ::close(c->Fd);
        ::close(c->WakeFd);
        c->Fd = c->WakeFd = -1;
    }
    c->Finished = true;
}

bool TPipeServer::SendStream(HPIPE pipe, const QByteArray& payload)
{
    if (pipe == 0) return false;
    std::shared_ptr<TConnection> c;
    {
        std::lock_guard<std::mutex> l(FLock);
        const auto it = FConnections.find(pipe);
        if (it == FConnections.end()) return false;
        c = it->second;
    }
    std::lock_guard<std::mutex> l(c->WriteLock);
    if (c->Closed) return false;
    for (QByteArray& f : PipeFrames(payload)) c->Queue.push_back(std::move(f));
    const uint64_t one = 1;
    (void)!::write(c->WakeFd, &one, sizeof one);
    return true;
}

} // namespace fl
