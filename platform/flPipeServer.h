#pragma once
// The browser add-ons' native host reaches the client through a per-user local socket that keeps
// message boundaries (AF_UNIX, SOCK_SEQPACKET), so the multi-part framing the host speaks stays
// byte for byte what it expects. A listener thread accepts peers of the allowed uid only; each
// connection gets a worker thread that collects framed messages and hands every complete one to
// the GUI thread, waiting until it has been handled. Replies are queued per connection and
// written by that connection's worker.
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace fl {

FL_DECLARE_EXCEPTION(EPipeError, Exception)

// One connected host; 0 is no connection. Numbers are never reused within a run.
using HPIPE = uint64_t;

// The 16-byte control block: length 16, "MAGC", kind, "MAGC" (little-endian words).
constexpr uint32_t PipeControlLength = 16;
constexpr uint32_t PipeControlMagic = 0x4347414D;
constexpr uint32_t PipeControlStart = 0x424D5453;
constexpr uint32_t PipeControlEnd = 0x424D5445;
constexpr int PipePieceSize = 65534;
QByteArray PipeControlBlock(uint32_t kind);
// The kind of a control block; 0 when the message is none.
uint32_t PipeControlKind(const QByteArray& message);

// Bounds of what one peer may make the client hold.
constexpr int64_t PipeMaxMessage = 1 << 20;       // one pipe message
constexpr int64_t PipeMaxCollection = 16 << 20;   // one multi-part message

// Puts together what one connection sends: a message outside a start and an end block stands on
// its own, the messages between them are one. The collection is the caller's buffer (the server
// hands it to the GUI thread); after a complete message the caller empties it (Recycle).
class TPipeCollector {
public:
    enum TResult { pcMore, pcComplete, pcTooLarge };
    explicit TPipeCollector(QByteArray& collection) : FCollection(collection) {}
    // One pipe message of size bytes. pcTooLarge: the message or the collection passed its
    // bound, and the connection must be dropped.
    TResult Feed(const char* data, int64_t size);
    // Wipes what was collected, keeping the buffer's memory when nobody else holds it.
    void Recycle();
    const QByteArray& Collection() const { return FCollection; }

private:
    QByteArray& FCollection;
    bool FCollecting = false;
};

class TPipeServer : public QObject {
    Q_OBJECT
public:
    explicit TPipeServer(QObject* owner = nullptr);
    // Deactivates first.
    ~TPipeServer() override;

    QString PipeName() const { return FPipeName; }
    // Raises EPipeError for an empty name, one of more than 256 characters, one holding "\" or "/",
    // one whose socket path would not fit an AF_UNIX address, and any change while active.
    void SetPipeName(const QString& name);
    // The private (0700) folder the socket is made in, with or without a trailing "/".
    QString Folder() const { return FFolder; }
    void SetFolder(const QString& folder);
    QString SocketPath() const;
    // The uid peers must have; the effective uid by default.
    void SetAllowedUid(uid_t uid) { FAllowedUid.store(uid); }

    bool Active() const { return FActive; }
    // Activating binds the socket (a socket left by an earlier run is replaced; anything else at
    // the path fails the start) and starts the listener; raises EPipeError with the reason.
    // Deactivating closes every connection, releases a worker waiting for the GUI thread and
    // joins all threads.
    void SetActive(bool value);

    // Runs on the GUI thread for every complete message; the sending worker waits meanwhile and
    // wipes the message afterwards (a handler keeping it keeps a copy).
    std::function<void(HPIPE pipe, const QByteArray& message)> OnPipeMessage;

    // Queues the payload as one multi-part message to the connection; false when it is gone.
    bool SendStream(HPIPE pipe, const QByteArray& payload);
    // Connected peers (tests).
    int ConnectionCount() const;

signals:
    // A peer of another uid was closed unanswered.
    void PeerRefused(uid_t uid);

private:
    struct TConnection;
    class TNotify;
    class TMessageEvent;
    void Listen();
    void Serve(std::shared_ptr<TConnection> c);
    // pending: messages already read wait behind this one.
    bool Deliver(const std::shared_ptr<TConnection>& c, bool pending);
    // On the GUI thread: hands the message to OnPipeMessage and releases the waiting worker.
    void Handle(TConnection& c);
    static bool FlushQueue(TConnection& c);
    void Stop();

    QString FPipeName;
    QString FFolder;
    std::atomic<uid_t> FAllowedUid;
    bool FActive = false;
    int FListenFd = -1;
    int FStopFd = -1; // an eventfd that turns readable once, for good, when stopping
    std::thread FListener;
    mutable std::mutex FLock; // guards FConnections and FStopping
    std::map<HPIPE, std::shared_ptr<TConnection>> FConnections;
    HPIPE FNextPipe = 1;
    bool FStopping = false;
    TNotify* FNotify = nullptr; // lives in the GUI thread; messages are posted to it
};

} // namespace fl
