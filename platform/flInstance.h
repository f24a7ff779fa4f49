#pragma once
// One running instance per user: an advisory lock file decides which process is the running
// instance, and that instance listens on a per-user local socket through which later starts
// hand over their command line. Both live in the user's 0700 runtime folder; the socket is 0600
// and every peer is checked (same uid through SO_PEERCRED, and the same program file).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace fl {

class TInstanceLock {
public:
    enum TState { Acquired, HeldByOther, Failed };
    TInstanceLock() = default;
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Creates the file (0600) when needed and takes an exclusive lock without waiting.
    TState Acquire(const QString& fileName);
    void Release();
    bool Held() const { return FFd >= 0; }

private:
    int FFd = -1;
};

// One hand-over: a message number (0x004A for a command line, 0x1630 for a command), its first
// parameter and, for a command line, the 1,024-byte text block.
struct TInstanceRequest {
    uint32_t Msg = 0;
    uint32_t WParam = 0;
    QByteArray Data;
};
constexpr int MaxInstanceRequestData = 4096;
QByteArray EncodeInstanceRequest(const TInstanceRequest& request);
// Complete request at the start of buffer: true and the bytes it used. False when more bytes are
// needed; raises Exception when the header is impossible.
bool DecodeInstanceRequest(const QByteArray& buffer, TInstanceRequest& request, int& used);

// The uid and pid of the process on the other end of a connected AF_UNIX socket.
bool PeerCredentials(int fd, uid_t& uid, pid_t& pid);
// The program file of a process (the target of /proc/<pid>/exe); empty when unreadable.
QString ProcessExecutable(pid_t pid);

class TInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit TInstanceServer(QObject* parent = nullptr);
    ~TInstanceServer() override;

    // The caller holds the instance lock, so a socket file left by a crashed run is ours to remove.
    bool Listen(const QString& socketPath, QString* errorText = nullptr);
    void Close();
    QString SocketPath() const;

    // The program peers must run; by default this process's own program file. Empty: any program
    // of the same user.
    void SetAllowedProgram(const QString& path) { FAllowedProgram = path; }
    // The uid peers must have; by default the effective uid.
    void SetAllowedUid(uid_t uid) { FAllowedUid = uid; }
    // How long a peer may take to send its whole request (10 s by default).
    void SetPeerTimeout(int ms) { FPeerTimeoutMs = ms; }

    // Runs on the GUI thread for each accepted request; its result goes back to the sender.
    std::function<int32_t(const TInstanceRequest&)> Handler;

signals:
    void PeerRefused(const QString& reason);

private:
    void Accept();
    void ReadFrom(QLocalSocket* socket);

    QLocalServer* FServer = nullptr;
    QString FAllowedProgram;
    uid_t FAllowedUid;
    int FPeerTimeoutMs = 10000;
};

// The later start's side: connects, sends the request and waits (blocking, at most timeoutMs in
// all) until the running instance answered. False when no instance could be reached or its
// socket belongs to another user.
bool SendInstanceRequest(const QString& socketPath, const TInstanceRequest& request, int timeoutMs,
                         int32_t* result = nullptr);

} // namespace fl
