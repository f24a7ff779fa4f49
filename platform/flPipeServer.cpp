#include "platform/flPipeServer.h"
#include "platform/flLanguageData.h"

#include "platform/flHeap.h"
#include "platform/flInstance.h"

#include <QDir>
#include <QCoreApplication>
#include <QEvent>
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

// Lets go of a payload: wiped unless someone else still holds it (a reply buffer kept for the next
// reply holds only cipher text by then).
void Release(QByteArray& bytes)
{
    if (bytes.isDetached()) Wipe(bytes);
    else bytes = QByteArray();
}

// Wipes and empties a buffer that is used again, keeping its memory: taking fresh pages for every
// large message costs more than the message's whole handling. A buffer someone else still shares
// is only let go of (writing to it would copy it).
void Recycle(QByteArray& bytes)
{
    if (!bytes.isDetached()) {
        bytes = QByteArray();
        return;
    }
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.truncate(0);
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

// A reply waiting to go out: start block, pieces of the payload, end block, sent one pipe message
// at a time straight from the payload.
struct TOutgoing {
    QByteArray Payload;
    int Stage = 0; // 0 start block, 1 pieces, 2 end block
    qsizetype At = 0;
};

struct TPipeServer::TConnection {
    // A message the GUI thread still had when the server stopped is wiped with the connection.
    ~TConnection() { Release(Message); }
    HPIPE Id = 0;
    int Fd = -1;
    int WakeFd = -1;
    std::thread Thread;
    // The message being collected and handed over; its memory is kept for the next one. The
    // GUI thread reads it only while the worker waits for it.
    QByteArray Message;
    std::mutex WriteLock; // the GUI thread fills Queue, the worker empties it
    std::deque<TOutgoing> Queue;
    bool Closed = false;     // under WriteLock; the descriptors are gone once set
    bool Delivering = false; // under WriteLock; the worker flushes by itself when the handler is done
    std::atomic<bool> Finished {false};
    // The hand-over of one message to the GUI thread; one at a time per connection.
    std::mutex DeliveryLock;
    std::condition_variable DeliveryDone;
    bool Done = false;
    bool Cancelled = false; // stopping: no handler runs any more
};

class TPipeServer::TMessageEvent : public QEvent {
public:
    static QEvent::Type Kind()
    {
        static const QEvent::Type kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    explicit TMessageEvent(std::shared_ptr<TConnection> c) : QEvent(Kind()), Connection(std::move(c)) {}
    std::shared_ptr<TConnection> Connection;
};

class TPipeServer::TNotify : public QObject {
public:
    explicit TNotify(TPipeServer* server) : QObject(server), Server(server) {}
    bool event(QEvent* e) override
    {
        if (e->type() != TMessageEvent::Kind()) return QObject::event(e);
        auto* m = static_cast<TMessageEvent*>(e);
        Server->Handle(*m->Connection);
        return true;
    }
    TPipeServer* Server;
};

TPipeServer::TPipeServer(QObject* owner) : QObject(owner), FAllowedUid(::geteuid()), FNotify(new TNotify(this)) {}

TPipeServer::~TPipeServer()
{
    Stop();
}

void TPipeServer::SetFolder(const QString& folder)
{
    if (FActive) throw EPipeError(LangText("flPipeServer", "txtFolderWhileActive"));
    FFolder = folder;
}

QString TPipeServer::SocketPath() const
{
    if (FFolder.isEmpty()) return FPipeName;
    return FFolder.endsWith(QLatin1Char('/')) ? FFolder + FPipeName : FFolder + QLatin1Char('/') + FPipeName;
}

void TPipeServer::SetPipeName(const QString& name)
{
    if (FActive) throw EPipeError(LangText("flPipeServer", "txtNameWhileActive"));
    if (name.isEmpty() || name.size() > 256 || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/')))
        throw EPipeError(LangText("flPipeServer", "txtInvalidName").arg(name));
    const QString old = FPipeName;
    FPipeName = name;
    if (SocketPath().toLocal8Bit().size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
        FPipeName = old;
        throw EPipeError(LangText("flPipeServer", "txtNameTooLong").arg(name));
    }
}

void TPipeServer::SetActive(bool value)
{
    if (value == FActive) return;
    if (!value) {
        Stop();
        return;
    }
    if (FPipeName.isEmpty()) throw EPipeError(LangText("flPipeServer", "txtNoName"));
    const QByteArray path = SocketPath().toLocal8Bit();
    if (path.size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        throw EPipeError(LangText("flPipeServer", "txtNameTooLong").arg(FPipeName));
    // Only a socket is ours to replace: a link or file at the path may belong to someone else.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            throw EPipeError(LangText("flPipeServer", "txtNotASocket")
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
        for (const auto& [id, c] : FConnections) {
            std::lock_guard<std::mutex> dl(c->DeliveryLock);
            c->Cancelled = true;
            c->DeliveryDone.notify_all();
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

// Writes what is queued, several pipe messages per call, until the socket would block; false when
// the peer is gone. Never on two threads at once for one connection.
bool TPipeServer::FlushQueue(TConnection& conn)
{
    TConnection* c = &conn;
    static const QByteArray start = PipeControlBlock(PipeControlStart);
    static const QByteArray end = PipeControlBlock(PipeControlEnd);
    constexpr int kBatch = 32;
    std::unique_lock<std::mutex> l(c->WriteLock);
    while (!c->Queue.empty()) {
        // The queue only grows at its end meanwhile: the entries gathered stay where they are.
        iovec iov[kBatch];
        mmsghdr msgs[kBatch];
        int count = 0;
        for (auto it = c->Queue.begin(); it != c->Queue.end() && count < kBatch; ++it) {
            int stage = it->Stage;
            qsizetype at = it->At;
            while (count < kBatch && stage < 3) {
                if (stage == 1 && at >= it->Payload.size()) stage = 2;
                if (stage == 1) {
                    const qsizetype n = std::min<qsizetype>(PipePieceSize, it->Payload.size() - at);
                    iov[count] = {const_cast<char*>(it->Payload.constData() + at), size_t(n)};
                    at += n;
                } else {
                    iov[count] = {const_cast<char*>((stage == 0 ? start : end).constData()), PipeControlLength};
                    ++stage;
                }
                ++count;
            }
        }
        for (int i = 0; i < count; ++i) {
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        l.unlock();
        // MSG_NOSIGNAL: a host that went away must not end the client.
        const int sent = ::sendmmsg(c->Fd, msgs, unsigned(count), MSG_NOSIGNAL | MSG_DONTWAIT);
        l.lock();
        if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // Step the queue past what went out.
        for (int i = 0; i < sent; ++i) {
            TOutgoing& out = c->Queue.front();
            if (out.Stage == 1 && out.At >= out.Payload.size()) out.Stage = 2;
            if (out.Stage == 0) {
                out.Stage = 1;
            } else if (out.Stage == 1) {
                out.At += qsizetype(iov[i].iov_len);
            } else {
                Release(out.Payload);
                c->Queue.pop_front();
            }
        }
        if (sent < count) return true; // the socket is full; the rest waits for room
    }
    return true;
}

bool TPipeServer::Deliver(const std::shared_ptr<TConnection>& c, bool pending)
{
    {
        std::lock_guard<std::mutex> l(c->DeliveryLock);
        if (c->Cancelled) return false;
        c->Done = false;
    }
    {
        // Replies queued meanwhile go out when the handler is done, without a wake-up.
        std::lock_guard<std::mutex> l(c->WriteLock);
        c->Delivering = true;
    }
    QCoreApplication::postEvent(FNotify, new TMessageEvent(c));
    // Waits on the socket rather than for the GUI thread: a host sends its next request only after
    // the reply, which the handler sends itself, so the wake-up that brings the request mostly
    // finds the handler done, and the GUI thread wakes nobody. Only what cannot go on without the
    // handler (a request or hang-up, stopping) waits for it.
    bool done = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> l(c->DeliveryLock);
            if (c->Done || c->Cancelled) {
                done = c->Done;
                break;
            }
        }
        pollfd fds[3] = {{c->Fd, POLLIN, 0}, {c->WakeFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        if (!pending && ::poll(fds, 3, -1) < 0 && errno != EINTR) fds[0].revents = POLLERR;
        if (fds[1].revents & POLLIN) {
            uint64_t n;
            (void)!::read(c->WakeFd, &n, sizeof n);
        }
        if (pending || fds[0].revents || fds[2].revents) {
            std::unique_lock<std::mutex> l(c->DeliveryLock);
            c->DeliveryDone.wait(l, [&] { return c->Done || c->Cancelled; });
            done = c->Done;
            break;
        }
    }
    std::lock_guard<std::mutex> l(c->WriteLock);
    c->Delivering = false;
    return done;
}

void TPipeServer::Handle(TConnection& c)
{
    {
        std::lock_guard<std::mutex> l(c.DeliveryLock);
        if (c.Cancelled) return;
    }
    try {
        // A copy: the handler may stop the server, which clears OnPipeMessage meanwhile.
        const auto handler = OnPipeMessage;
        if (handler) handler(c.Id, c.Message);
    } catch (...) {
        // The host then gets no reply; nothing reaches the worker.
    }
    {
        std::lock_guard<std::mutex> l(c.DeliveryLock);
        c.Done = true;
        c.DeliveryDone.notify_all();
    }
    // What the socket did not take of a reply is the worker's to send: it must wake for it.
    bool leftover;
    {
        std::lock_guard<std::mutex> l(c.WriteLock);
        leftover = !c.Queue.empty() && !c.Closed;
        if (leftover) {
            const uint64_t one = 1;
            (void)!::write(c.WakeFd, &one, sizeof one);
        }
    }
}

namespace {

// Room for n more bytes at the end, growing geometrically so that collecting stays linear.
void Reserve(QByteArray& buffer, qsizetype more)
{
    const qsizetype needed = buffer.size() + more;
    if (needed > buffer.capacity()) {
        buffer.reserve(std::max(needed, buffer.capacity() * 2));
        AdviseHugePages(buffer.constData(), size_t(buffer.capacity()));
    }
}

} // namespace

TPipeCollector::TResult TPipeCollector::Feed(const char* data, int64_t size)
{
    if (size > PipeMaxMessage) return pcTooLarge; // dropped with whatever was collected
    const qsizetype got = qsizetype(size);
    const uint32_t kind = PipeControlKind(QByteArray::fromRawData(data, got));
    if (kind == PipeControlStart) {
        fl::Recycle(FCollection);
        FCollecting = true;
        return pcMore;
    }
    if (kind == PipeControlEnd) {
        if (!FCollecting) return pcMore;
        FCollecting = false;
        return pcComplete;
    }
    if (kind != 0) {
        fl::Recycle(FCollection);
        FCollecting = false;
        return pcMore;
    }
    if (FCollecting) {
        if (FCollection.size() + got > PipeMaxCollection) return pcTooLarge;
        Reserve(FCollection, got);
        FCollection.append(data, got);
        return pcMore;
    }
    fl::Recycle(FCollection);
    FCollection.append(data, got);
    return pcComplete;
}

void TPipeCollector::Recycle()
{
    fl::Recycle(FCollection);
}

void TPipeServer::Serve(std::shared_ptr<TConnection> c)
{
    QByteArray& collection = c->Message;
    TPipeCollector collector(collection);
    bool handedOver = false; // the stop came while the GUI thread had the message: it is not ours
    bool running = true;
    // Room to read a few messages with one call (a request's start block, pieces and end block
    // come together), each slot one byte larger than the bound: a message that fills it is too
    // large. Kept for the connection's life, so no message costs an allocation; only the pages
    // messages reach are ever taken.
    constexpr int kBatch = 4;
    constexpr qsizetype kSlot = PipeMaxMessage + 1;
    QByteArray in(kSlot * kBatch, Qt::Uninitialized);
    qsizetype used[kBatch] = {};
    const auto flush = [&c]() { return FlushQueue(*c); };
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
            iovec iov[kBatch];
            mmsghdr msgs[kBatch] = {};
            for (int i = 0; i < kBatch; ++i) {
                iov[i] = {in.data() + i * kSlot, size_t(kSlot)};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            // MSG_TRUNC: each message's real length even when it does not fit.
            const int count = ::recvmmsg(c->Fd, msgs, kBatch, MSG_TRUNC | MSG_DONTWAIT, nullptr);
            if (count < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
                closed = true;
                break;
            }
            if (count == 0) break;
            bool delivered = false;
            bool empty = false;
            for (int i = 0; i < count && running && !closed; ++i) {
                const qsizetype got = qsizetype(msgs[i].msg_len);
                const char* data = in.constData() + i * kSlot;
                if (got == 0) {
                    // An empty message, or the peer is gone: the next poll tells.
                    if (fds[0].revents & (POLLHUP | POLLERR)) closed = true;
                    empty = true;
                    continue;
                }
                used[i] = std::max(used[i], std::min(got, kSlot));
                const TPipeCollector::TResult result = collector.Feed(data, got);
                if (result == TPipeCollector::pcTooLarge) {
                    closed = true;
                    break;
                }
                if (result != TPipeCollector::pcComplete) continue;
                // Messages read with this one and not yet handled: the hand-over must not wait
                // for the socket to bring more.
                const bool pending = i + 1 < count;
                running = Deliver(c, pending);
                delivered = true;
                handedOver = !running;
                if (running) collector.Recycle();
                // The reply goes out before the next request is handled.
                if (running && !flush()) closed = true;
            }
            // The socket is empty for now, unless the wait for the handler ended with a new request.
            if ((count < kBatch && !delivered) || empty) break;
        }
        if (closed) break;
    }
    for (int i = 0; i < kBatch; ++i) OPENSSL_cleanse(in.data() + i * kSlot, size_t(used[i]));
    if (!handedOver) Wipe(collection);
    {
        std::lock_guard<std::mutex> l(c->WriteLock);
        c->Closed = true;
        for (auto& q : c->Queue) Release(q.Payload);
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
    std::unique_lock<std::mutex> l(c->WriteLock);
    if (c->Closed) return false;
    c->Queue.push_back(TOutgoing{payload, 0, 0});
    if (c->Delivering) {
        // Its worker waits for the handler on this thread and writes nothing meanwhile: the reply
        // goes out from here at once; what the socket does not take, the worker sends later.
        l.unlock();
        FlushQueue(*c);
        return true;
    }
    const uint64_t one = 1;
    (void)!::write(c->WakeFd, &one, sizeof one);
    return true;
}

} // namespace fl
