/*
 * Takes the single-instance lock and carries requests from a later start to the running one over a
 * local socket. Accept checks who connected, then ReadFrom gathers bytes until
 * DecodeInstanceRequest finds a whole request. Handler runs, its 32-bit result goes back and the
 * connection ends. Partial bytes, busy mark and timer are kept on the socket object itself, so
 * peers do not mix. Listen relies on the caller already holding the lock, because it removes an
 * existing socket file.
 */
#include "platform/flInstance.h"
#include "platform/flLanguageData.h"

#include "platform/flExceptions.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fl {

namespace {
// Three little-endian 32-bit fields: Msg at offset 0, WParam at 4 and the data length at 8.
constexpr int HeaderSize = 12;
}

// ---------------------------------------------------------------------------------------------

TInstanceLock::~TInstanceLock() { Release(); }

TInstanceLock::TState TInstanceLock::Acquire(const QString& fileName)
{
    // An flock belongs to the open file, so opening the same file again in this process would
    // clash with our own lock and report HeldByOther.
    Release();
    const QByteArray name = QFile::encodeName(fileName);
    // O_CLOEXEC keeps the descriptor out of programs executed later, which could otherwise hold
    // the lock after this process ended; O_NOFOLLOW makes the open fail on a symbolic link.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, so it is saved first.
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? HeldByOther : Failed;
    }
    FFd = fd;
    return Acquired;
}

// The file stays on disk: the lock, not the file's presence, marks a running instance.
void TInstanceLock::Release()
{
    if (FFd < 0) return;
    ::flock(FFd, LOCK_UN);
    ::close(FFd);
    FFd = -1;
}

// ---------------------------------------------------------------------------------------------

QByteArray EncodeInstanceRequest(const TInstanceRequest& request)
{
    QByteArray out(HeaderSize, '\0');
    qToLittleEndian<uint32_t>(request.Msg, out.data());
    qToLittleEndian<uint32_t>(request.WParam, out.data() + 4);
    qToLittleEndian<uint32_t>(uint32_t(request.Data.size()), out.data() + 8);
    out += request.Data;
    return out;
}

bool DecodeInstanceRequest(const QByteArray& buffer, TInstanceRequest& request, int& used)
{
    if (buffer.size() < HeaderSize) return false;
    const uint32_t length = qFromLittleEndian<uint32_t>(buffer.constData() + 8);
    // Checked before the length is converted to int, so the sums below cannot overflow. With 1,024
    // data bytes a request is whole at 12 + 1024 = 1036 bytes; at 1035 the answer is false, and
    // request and used are unchanged.
    if (length > uint32_t(MaxInstanceRequestData)) throw Exception(LangText("flInstance", "txtBadHandOver"));
    if (buffer.size() < HeaderSize + int(length)) return false;
    request.Msg = qFromLittleEndian<uint32_t>(buffer.constData());
    request.WParam = qFromLittleEndian<uint32_t>(buffer.constData() + 4);
    request.Data = buffer.mid(HeaderSize, int(length));
    used = HeaderSize + int(length);
    return true;
}

// The kernel supplies these values, not the peer; on failure uid and pid keep their old values.
bool PeerCredentials(int fd, uid_t& uid, pid_t& pid)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    uid = cred.uid;
    pid = cred.pid;
    return true;
}

QString ProcessExecutable(pid_t pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

// ---------------------------------------------------------------------------------------------

TInstanceServer::TInstanceServer(QObject* parent)
    : QObject(parent), FAllowedProgram(ProcessExecutable(::getpid())), FAllowedUid(::geteuid())
{
}

TInstanceServer::~TInstanceServer() { Close(); }

bool TInstanceServer::Listen(const QString& socketPath, QString* errorText)
{
    Close();
    QLocalServer::removeServer(socketPath);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(socketPath)) {
        if (errorText) *errorText = FServer->errorString();
        delete FServer;
        FServer = nullptr;
        return false;
    }
    ::chmod(QFile::encodeName(socketPath).constData(), 0600);
    connect(FServer, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
    return true;
}

void TInstanceServer::Close()
{
    if (!FServer) return;
    // close() clears the server's name, so the path is taken first.
    const QString path = FServer->fullServerName();
    FServer->close();
    delete FServer;
    FServer = nullptr;
    QLocalServer::removeServer(path);
}

QString TInstanceServer::SocketPath() const { return FServer ? FServer->fullServerName() : QString(); }

void TInstanceServer::Accept()
{
    // ReadFrom may run a handler that calls Close(), so FServer is tested again on each pass.
    while (FServer && FServer->hasPendingConnections()) {
        QLocalSocket* socket = FServer->nextPendingConnection();
        uid_t uid = 0;
        pid_t pid = 0;
        QString reason;
        if (!PeerCredentials(int(socket->socketDescriptor()), uid, pid))
            reason = QStringLiteral("peer credentials unreadable");
        else if (uid != FAllowedUid)
            reason = QStringLiteral("peer of uid %1").arg(uid);
        else if (!FAllowedProgram.isEmpty() && ProcessExecutable(pid) != FAllowedProgram)
            reason = QStringLiteral("peer program %1").arg(ProcessExecutable(pid));
        if (!reason.isEmpty()) {
            socket->abort();
            socket->deleteLater();
            emit PeerRefused(reason);
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        // A peer that never completes its request does not keep the connection; once the request
        // is complete the peer waits for the answer however long the handler takes.
        auto* timer = new QTimer(socket);
        timer->setObjectName(QStringLiteral("fl_peer_timeout"));
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
        timer->start(FPeerTimeoutMs);
        // Bytes that came before readyRead was connected may raise no further signal, so they are
        // read now.
        if (socket->bytesAvailable() > 0) ReadFrom(socket);
    }
}

void TInstanceServer::ReadFrom(QLocalSocket* socket)
{
    if (socket->property("fl_busy").toBool()) return; // a nested event loop of the handler
    QByteArray buffer = socket->property("fl_buffer").toByteArray() + socket->readAll();
    TInstanceRequest request;
    int used = 0;
    try {
        if (!DecodeInstanceRequest(buffer, request, used)) {
            socket->setProperty("fl_buffer", buffer);
            return;
        }
    } catch (const Exception&) {
        socket->abort();
        return;
    }
    socket->setProperty("fl_buffer", QByteArray());
    // Never cleared: a connection serves one request, and later bytes are ignored.
    socket->setProperty("fl_busy", true);
    if (auto* timer = socket->findChild<QTimer*>(QStringLiteral("fl_peer_timeout"))) timer->stop();
    // The handler may run an event loop or close the server, and either can delete the socket.
    QPointer<QLocalSocket> guard(socket);
    int32_t result = 0;
    if (Handler) {
        try {
            result = Handler(request);
        } catch (...) {
            // An exception must not pass into Qt's event loop; the sender gets 0, the same as with
            // no Handler.
            result = 0;
        }
    }
    if (!guard) return;
    QByteArray reply(4, '\0');
    qToLittleEndian<int32_t>(result, reply.data());
    socket->write(reply);
    socket->flush();
    socket->disconnectFromServer();
}

// ---------------------------------------------------------------------------------------------

bool SendInstanceRequest(const QString& socketPath, const TInstanceRequest& request, int timeoutMs,
                         int32_t* result)
{
    QElapsedTimer clock;
    clock.start();
    // One time budget covers all the waits: of 1000 ms, a connect that took 300 leaves 700. The
    // floor of 1 matters because Qt takes -1 as no time limit.
    auto left = [&] { return std::max(1, timeoutMs - int(clock.elapsed())); };
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(left())) return false;
    // The socket lies in our private folder; still make sure no other user answers.
    uid_t uid = 0;
    pid_t pid = 0;
    if (!PeerCredentials(int(socket.socketDescriptor()), uid, pid) || uid != ::geteuid()) {
        socket.abort();
        return false;
    }
    socket.write(EncodeInstanceRequest(request));
    if (!socket.waitForBytesWritten(left())) return false;
    QByteArray reply;
    while (reply.size() < 4) {
        // The request is already out, so false here does not mean that the handler did not run.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left())) return false;
        reply += socket.read(4 - reply.size());
    }
    if (result) *result = qFromLittleEndian<int32_t>(reply.constData());
    socket.disconnectFromServer();
    return true;
}

} // namespace fl
