/*
 * Runs one SFTP session on libssh. Connect checks the host key, logs in and opens the SFTP
 * channel, and the other operations need that channel. Downloads keep several reads in flight,
 * while uploads write a temporary file that Replace moves over the old one. Where the server
 * cannot replace in one step, the old database waits under a kept name, and RestoreKept brings it
 * back from Put's clean-up, List or Get if the save was cut. Most failures go through Fail, which
 * throws, and TStallWatch cuts the socket when a transfer stands still.
 */
#include "storage/flInternetProgressSftp.h"

#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flRandom.h"
#include "services/flProgress.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "storage/flInternetProgressInternal.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

// libssh reads an SFTP packet that has begun to arrive to its end without returning (a read
// answer spans several channel packets), and blocks on a full window when writing: a server
// that stops mid-packet would hold the transfer for ever. This watch cuts the connection when
// nothing moved for the stall limit, so that the waiting call fails at once.
class TStallWatch {
public:
    // The descriptor is only borrowed, so the session has to stay open for as long as the watch
    // lives.
    explicit TStallWatch(socket_t fd) : FFd(fd)
    {
        // Comes before the thread starts: with FLast still 0 the first check would see a huge gap
        // and cut the connection at once.
        Moved();
        FThread = std::thread([this] {
            const auto limit = std::chrono::milliseconds(qint64(RemoteTimeouts().StallSec) * 1000);
            std::unique_lock<std::mutex> lock(FMutex);
            while (!FStop) {
                // Wakes every 100 ms to compare times, so a stall is noticed up to about that much
                // after the limit. The destructor's notify ends the wait early.
                FWake.wait_for(lock, std::chrono::milliseconds(100));
                if (FStop) break;
                if (Now() - FLast.load() > limit.count()) {
                    // Set before the shutdown, so that the call that fails because of it already
                    // finds Fired() true.
                    FFired = true;
                    ::shutdown(FFd, SHUT_RDWR);
                    break;
                }
            }
        });
    }
    // The flag is set under the lock, so the thread cannot miss it between its test and its wait.
    // The join is required: destroying a running std::thread ends the program.
    ~TStallWatch()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    // The transferring thread calls this after each piece of progress while the watch thread reads
    // the value, hence the atomic.
    void Moved() { FLast = Now(); }
    bool Fired() const { return FFired; }

private:
    // The steady clock does not jump when the system time is set, so a clock change cannot look
    // like a stall.
    static qint64 Now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    socket_t FFd;
    std::atomic<qint64> FLast{0};
    std::atomic<bool> FFired{false};
    // Read and written only with FMutex held, unlike the two atomics above.
    bool FStop = false;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::thread FThread;
};

// The order is fixed: the host key is checked before Authenticate, so no password goes to a host
// the user has refused. When a step throws, the half-open session stays in the members until the
// next Disconnect.
void TSftpClient::Connect(TFileStorageItem& item)
{
    Disconnect();
    // Kept as a pointer, since Put may reconnect through it during clean-up; the item has to
    // outlive the session's use.
    FItem = &item;
    FSession = ssh_new();
    if (!FSession) throw Exception(LangText("TfrmInternetDlg", "txtOutOfMemory"));
    const QByteArray host = item.Host.trimmed().toUtf8();
    const unsigned port = unsigned(item.Port ? item.Port : 22);
    const QByteArray user = item.Username.toUtf8();
    // libssh takes whole seconds here, so the value is rounded up: 1500 ms becomes 2, and 0
    // becomes 1.
    long timeout = qMax(1, (RemoteTimeouts().ConnectMs + 999) / 1000);
    ssh_options_set(FSession, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(FSession, SSH_OPTIONS_PORT, &port);
    ssh_options_set(FSession, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(FSession, SSH_OPTIONS_TIMEOUT, &timeout);
    // No user configuration files, known-hosts files or agents: the location is the source.
    const int no = 0;
    ssh_options_set(FSession, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(FSession, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(FSession, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    // Requests are small packets: held back behind an unacknowledged one, they would leave
    // the server idle until the acknowledgement comes.
    const int nodelay = 1;
    ssh_options_set(FSession, SSH_OPTIONS_NODELAY, &nodelay);
    if (ssh_connect(FSession) != SSH_OK) Fail();
    CheckHostKey(item);
    Authenticate(item);
    // From here on the limit is for a silent server and no longer for connecting.
    long stall = RemoteTimeouts().StallSec;
    ssh_options_set(FSession, SSH_OPTIONS_TIMEOUT, &stall);
    FSftp = sftp_new(FSession);
    if (!FSftp || sftp_init(FSftp) != SSH_OK) Fail();
}

// The SFTP part uses a channel of the session, so it is freed first. Setting both pointers to null
// allows a second call.
void TSftpClient::Disconnect()
{
    if (FSftp) sftp_free(FSftp);
    FSftp = nullptr;
    if (FSession) {
        ssh_disconnect(FSession);
        ssh_free(FSession);
    }
    FSession = nullptr;
}

// An empty path lists the login folder. When an old database was brought back, the folder is read
// again so that the result shows its new name; the second pass finds that name present and does
// not restore it again.
QList<TRemoteFileItem> TSftpClient::List(const QString& path)
{
    QList<TRemoteFileItem> items;
    sftp_dir dir = sftp_opendir(FSftp, (path.isEmpty() ? QStringLiteral(".") : path).toUtf8().constData());
    if (!dir) Fail();
    auto close = qScopeGuard([&] { sftp_closedir(dir); });
    int count = 0;
    while (sftp_attributes a = sftp_readdir(FSftp, dir)) {
        TRemoteFileItem i;
        i.Name = QString::fromUtf8(a->name);
        i.Size = int64_t(a->size);
        i.IsFolder = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
        i.Modified = a->mtime ? fl::QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(a->mtime).toLocalTime()) : 0;
        sftp_attributes_free(a);
        // The attributes are already released at this point, and the guard closes the folder when
        // this throws.
        if (++count > 1000000) throw Exception(LangText("TfrmInternetDlg", "txtListingTooLarge"));
        items.append(i);
    }
    // sftp_readdir returns null both at the end and on an error; only the end-of-folder flag tells
    // a full listing from a cut one.
    if (!sftp_dir_eof(dir)) Fail();
    close.dismiss();
    sftp_closedir(dir);
    // A database that a cut save left only under its kept name is listed under its own again.
    bool restored = false;
    for (const TRemoteFileItem& i : items) {
        const QString base = KeptBaseName(i.Name);
        if (base.isEmpty()) continue;
        // A kept copy beside a database of its own name is no loss, so only a missing one is
        // restored.
        const bool present = std::any_of(items.begin(), items.end(), [&](const TRemoteFileItem& o) { return o.Name == base; });
        if (!present && RestoreKept(SftpRemotePath(path, base))) restored = true;
    }
    return restored ? List(path) : items;
}

// Downloads through a window of parallel reads, which are answered in the order they were asked.
// The local file is committed only after the byte count has been checked.
void TSftpClient::Get(const QString& remote, const QString& local)
{
    sftp_file f = sftp_open(FSftp, remote.toUtf8().constData(), O_RDONLY, 0);
    if (!f) {
        // The look for a kept copy runs requests of its own: the open's answer is what counts.
        const int openError = sftp_get_error(FSftp);
        if (openError == SSH_FX_NO_SUCH_FILE && RestoreKept(remote))
            f = sftp_open(FSftp, remote.toUtf8().constData(), O_RDONLY, 0);
        // If nothing could be restored, the first answer, no such file, is reported. After a lost
        // connection the plain Fail below reports that instead.
        if (!f && openError == SSH_FX_NO_SUCH_FILE && sftp_get_error(FSftp) != SSH_FX_CONNECTION_LOST)
            Fail(openError);
    }
    if (!f) Fail();
    // Stays true until the local file is committed, so every exception in between drops the
    // session, which may still have unread answers under way.
    bool broken = true;
    auto close = qScopeGuard([&] {
        // A failed session is dropped without waiting for the server again.
        if (broken) CutSocket();
        sftp_close(f);
        if (broken) Disconnect();
    });
    // Stays 0 when the server gives no size; the reads then go one at a time and the final count
    // is not compared.
    int64_t total = 0;
    if (sftp_attributes a = sftp_fstat(f)) {
        total = int64_t(a->size);
        sftp_attributes_free(a);
    }
    fl::AtomicFileWriter writer(local, true);
    if (Dialog) Dialog->WorkBegin(total);
    GrantWindow(total);
    // Several large reads in flight: the round trip is paid once, and the server (whose cost is
    // per request) handles few of them. A server that answers a read with fewer bytes than
    // asked (its own limit) gets the rest asked again and smaller reads from then on.
    struct TRead {
        uint32_t Id;
        uint64_t Offset;
        uint32_t Size;
    };
    // libssh takes channel packets of at most 32 KiB: an answer (13 bytes of header and the data)
    // of four whole packets.
    constexpr uint32_t kFirstBlock = 4 * 32768 - 13;
    // Tested before a read is added, so it can be passed by one block: 16 blocks are 2,096,944
    // bytes, still below 2,097,152, and a 17th is sent.
    constexpr uint64_t kInFlight = 2 * 1024 * 1024;
    uint32_t block = kFirstBlock;
    std::deque<TRead> reads, refills;
    // Next is the offset to ask for, done the bytes received, inFlight the bytes asked for and
    // unanswered, and written the local file's position.
    uint64_t next = 0, done = 0, inFlight = 0, written = 0;
    // Large enough for every answer, because blocks only shrink and a refill is smaller than the
    // read it completes.
    QByteArray buffer(int(block), Qt::Uninitialized);
    // Lets sftp_async_read return SSH_AGAIN, so that AwaitRead can handle events and Cancel while
    // it waits.
    sftp_file_set_nonblocking(f);
    bool eof = false;
    auto begin = [&](uint64_t offset, uint32_t size) {
        // A read starts at the handle's current offset, which a refill may have moved back, so it
        // is set for each one.
        if (sftp_seek64(f, offset) != 0) Fail();
        const int id = sftp_async_read_begin(f, size);
        if (id < 0) Fail();
        reads.push_back({uint32_t(id), offset, size});
        inFlight += size;
    };
    auto request = [&] {
        while (!refills.empty() && inFlight < kInFlight) {
            begin(refills.front().Offset, refills.front().Size);
            refills.pop_front();
        }
        // Without a known size one read at a time, until the end shows.
        while (!eof && inFlight < kInFlight && (total <= 0 ? reads.empty() : next < uint64_t(total) + block)) {
            // With a known size the requests run past the end by up to one block. For 300,000
            // bytes they start at 0, 131,059, 262,118 and 393,177, and the last one meets the end
            // of the file.
            begin(next, block);
            next += block;
        }
    };
    // Declared after the guard and so destroyed before it: the watch thread has ended by the time
    // the guard closes the connection.
    TStallWatch watch(ssh_get_fd(FSession));
    request();
    while (!reads.empty()) {
        const TRead r = reads.front();
        reads.pop_front();
        inFlight -= r.Size;
        const int n = AwaitRead(f, buffer.data(), r.Size, r.Id);
        if (n < 0 && watch.Fired()) throw Exception(LangText("TfrmInternetDlg", "txtStoppedSending"));
        if (n < 0) Fail();
        watch.Moved();
        if (n == 0) {
            // Stops new reads, while those already sent are still collected.
            eof = true;
            continue;
        }
        // Asked for 131,059 bytes at offset 0 and given 65,536, this queues the missing 65,523 at
        // offset 65,536 and lowers the block to 65,536.
        if (uint32_t(n) < r.Size && (total <= 0 || r.Offset + uint64_t(n) < uint64_t(total))) {
            // A short read before the end: the rest again, and reads of this size from now on.
            refills.push_back({0, r.Offset + uint64_t(n), r.Size - uint32_t(n)});
            block = qMin(block, uint32_t(n));
        }
        // Refills arrive after later blocks, so the local position is moved whenever an answer
        // does not follow the last write.
        if (written != r.Offset && !writer.device().seek(qint64(r.Offset)))
            throw Exception(LangText("TfrmInternetDlg", "txtCannotWrite").arg(local, writer.device().errorString()));
        if (writer.device().write(buffer.constData(), n) != n)
            throw Exception(LangText("TfrmInternetDlg", "txtCannotWrite").arg(local, writer.device().errorString()));
        written = r.Offset + uint64_t(n);
        done += uint64_t(n);
        if (Dialog) Dialog->Work(int64_t(done));
        request();
    }
    if (total > 0 && done != uint64_t(total)) throw Exception(LangText("TfrmInternetDlg", "txtEndedEarly"));
    if (done == 0) throw ERemoteFailure(EmptyFileFailure());
    writer.commit();
    // Set last: now the guard only closes the remote file, and the session remains usable.
    broken = false;
    if (Dialog) Dialog->WorkEnd();
}

// Writes the whole file under a temporary name and then lets Replace swap it in. The clean-up
// guard uses f, kept and ok to see how far the save got.
void TSftpClient::Put(const QString& local, const QString& remotePath)
{
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly)) throw Exception(LangText("TfrmInternetDlg", "txtCannotOpenFile").arg(local, file.errorString()));
    // Without a slash this is -1, which makes the folder empty and the name the whole path.
    const int slash = int(remotePath.lastIndexOf(QLatin1Char('/')));
    const QString folder = remotePath.left(slash + 1);
    const QString temp = folder + TempRemoteName(remotePath.mid(slash + 1));
    const QByteArray tempBytes = temp.toUtf8();
    sftp_file f = sftp_open(FSftp, tempBytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!f) Fail();
    // Until it is renamed or removed; what is left goes with the next save here.
    const QString leftKey = FItem ? LeftPartsKey(*FItem) + temp : QString();
    if (FItem) LeftParts().insert(leftKey);
    bool ok = false;
    // The old database's name while it waits for the new one (see Replace).
    QByteArray kept;
    // Runs on every way out; after success it has nothing left to do. Otherwise it first undoes
    // the save over the current session and, if that fails, over a new one.
    auto cleanup = qScopeGuard([&] {
        if (f) sftp_close(f);
        if (ok) return;
        const QByteArray target = remotePath.toUtf8();
        // A temporary file that is already missing counts as removed.
        auto gone = [&] { return sftp_unlink(FSftp, tempBytes.constData()) == SSH_OK ||
                                 sftp_get_error(FSftp) == SSH_FX_NO_SUCH_FILE; };
        auto undo = [&] {
            // The old database back under its name, then the new one's temporary file away.
            if (!kept.isEmpty() && sftp_rename(FSftp, kept.constData(), target.constData()) != SSH_OK) return false;
            // The old name is in place again, so the second attempt below must not restore it once
            // more.
            kept.clear();
            return gone();
        };
        if (FSftp && undo()) {
            LeftParts().remove(leftKey);
            return;
        }
        if (!FItem) return;
        // A cut session: the same over a fresh connection (also after Cancel).
        const bool aborted = GAbort;
        GAbort = false;
        // The guard may run while another exception is under way, where a second one escaping
        // would end the program. If this fails, the entry stays in LeftParts for a later save.
        try {
            Connect(*FItem);
            if (!kept.isEmpty()) RestoreKept(remotePath);
            if (gone()) LeftParts().remove(leftKey);
        } catch (...) {
        }
        GAbort = aborted;
    });
    const int64_t total = file.size();
    if (Dialog) Dialog->WorkBegin(total);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    int64_t done = 0;
    TStallWatch watch(ssh_get_fd(FSession));
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) throw Exception(file.errorString());
        if (n == 0) break;
        qint64 off = 0;
        while (off < n) {
            // May take fewer bytes than offered, so the loop goes on from off until the chunk is
            // gone.
            const ssize_t w = sftp_write(f, buffer.constData() + off, size_t(n - off));
            if (w <= 0 && watch.Fired()) throw Exception(LangText("TfrmInternetDlg", "txtStoppedAnswering"));
            if (w <= 0) Fail();
            off += w;
            watch.Moved();
        }
        done += n;
        if (Dialog) Dialog->Work(done);
        // Between chunks the window handles its events, and a Cancel that came in is acted on in
        // the next line.
        QCoreApplication::processEvents();
        if (GAbort) throw EAbort();
    }
    // The server may report a failed write only now, so the answer counts. The handle is gone
    // either way, and f is cleared before Fail so that the guard does not close it twice.
    if (sftp_close(f) != SSH_NO_ERROR) {
        f = nullptr;
        Fail();
    }
    f = nullptr;
    // Kept and ok are passed by reference, because the guard needs their state even when Replace
    // throws halfway.
    Replace(tempBytes, remotePath, folder, kept, ok);
    LeftParts().remove(leftKey);
    RemoveLeftParts(remotePath);
    if (Dialog) Dialog->WorkEnd();
}

// Follows a finished save, so failures are passed over in silence. The first part deletes
// remembered files of this server and account in whatever folder; the second looks for old ones of
// this database only.
void TSftpClient::RemoveLeftParts(const QString& remotePath)
{
    if (!FItem) return;
    const QString prefix = LeftPartsKey(*FItem);
    for (auto it = LeftParts().begin(); it != LeftParts().end();) {
        if (it->startsWith(prefix)) {
            // Here the key's remainder is the full remote path, so no folder has to be added.
            const QByteArray path = it->mid(prefix.size()).toUtf8();
            if (sftp_unlink(FSftp, path.constData()) == SSH_OK || sftp_get_error(FSftp) == SSH_FX_NO_SUCH_FILE) {
                it = LeftParts().erase(it);
                continue;
            }
        }
        ++it;
    }
    const int slash = int(remotePath.lastIndexOf(QLatin1Char('/')));
    const QString folder = remotePath.left(slash + 1), name = remotePath.mid(slash + 1);
    // The server's clock: the time of the file just written.
    sftp_attributes t = sftp_stat(FSftp, remotePath.toUtf8().constData());
    if (!t) return;
    const qint64 now = qint64(t->mtime);
    sftp_attributes_free(t);
    sftp_dir dir = sftp_opendir(FSftp, (folder.isEmpty() ? QStringLiteral(".") : folder).toUtf8().constData());
    if (!dir) return;
    // Names are collected first and deleted after the folder is closed, so that it does not change
    // while it is being read.
    QStringList dead;
    while (sftp_attributes a = sftp_readdir(FSftp, dir)) {
        const QString entry = QString::fromUtf8(a->name);
        // Both times come from the server. With an age of 120 seconds, a part file last written at
        // 1000 is dead once the new database is stamped 1121.
        if (IsPartNameOf(entry, name) && qint64(a->mtime) + DeadPartAgeSec() < now) dead << entry;
        sftp_attributes_free(a);
    }
    sftp_closedir(dir);
    for (const QString& entry : dead) sftp_unlink(FSftp, (folder + entry).toUtf8().constData());
}

// Renames the newest kept copy back to the database's name. True means that the rename succeeded;
// an existing database is left alone and gives false.
bool TSftpClient::RestoreKept(const QString& remotePath)
{
    const int slash = int(remotePath.lastIndexOf(QLatin1Char('/')));
    const QString folder = remotePath.left(slash + 1), name = remotePath.mid(slash + 1);
    const QByteArray target = remotePath.toUtf8();
    if (sftp_attributes a = sftp_stat(FSftp, target.constData())) {
        sftp_attributes_free(a);
        return false;
    }
    QString newest;
    uint64_t newestTime = 0;
    sftp_dir dir = sftp_opendir(FSftp, (folder.isEmpty() ? QStringLiteral(".") : folder).toUtf8().constData());
    if (!dir) return false;
    while (sftp_attributes a = sftp_readdir(FSftp, dir)) {
        const QString entry = QString::fromUtf8(a->name);
        // On equal times the entry listed later wins.
        if (IsKeptNameOf(entry, name) && (newest.isEmpty() || a->mtime >= newestTime)) {
            newest = entry;
            newestTime = a->mtime;
        }
        sftp_attributes_free(a);
    }
    sftp_closedir(dir);
    if (newest.isEmpty()) return false;
    return sftp_rename(FSftp, (folder + newest).toUtf8().constData(), target.constData()) == SSH_OK;
}

void TSftpClient::Delete(const QString& path)
{
    if (sftp_unlink(FSftp, path.toUtf8().constData()) != SSH_OK) Fail();
}

// Called before the first read request, so that the server may send many answers without waiting
// for window updates.
void TSftpClient::GrantWindow(int64_t total)
{
    // The file size plus 1 MiB, held between 4 and 64 MiB: 10 MiB gives 11, an unknown size 4, and
    // 100 MiB gives 64.
    const auto grant = uint32_t(qBound<int64_t>(int64_t(4) << 20, total + (int64_t(1) << 20), int64_t(64) << 20));
    // Room for all the read may copy; pages never written cost nothing.
    std::unique_ptr<char[]> sink(new (std::nothrow) char[grant]);
    // The larger window is only a gain in speed, so without the memory the download simply goes
    // on.
    if (!sink) return;
    // The read is made for its size and waits just 1 ms. Nothing has been requested yet, so 0
    // bytes is the expected result; data or an error here means that the session is out of order.
    if (ssh_channel_read_timeout(FSftp->channel, sink.get(), grant, 0, 1) != 0) Fail();
}

// Returns the byte count, 0 at the end of the file or a negative value on error. It limits the
// wait for an answer that has not begun to arrive; one that stops midway blocks inside libssh and
// is left to TStallWatch.
int TSftpClient::AwaitRead(sftp_file f, char* buffer, uint32_t size, uint32_t id)
{
    QElapsedTimer idle;
    idle.start();
    for (;;) {
        const int n = sftp_async_read(f, buffer, size, id);
        if (n != SSH_AGAIN) return n;
        if (GAbort) throw EAbort();
        if (idle.elapsed() > qint64(RemoteTimeouts().StallSec) * 1000)
            throw Exception(LangText("TfrmInternetDlg", "txtStoppedSending"));
        pollfd p{ssh_get_fd(FSession), POLLIN, 0};
        ::poll(&p, 1, 10);
        QCoreApplication::processEvents();
    }
}

// Tells a registered probe which stage of the save has been reached; with none set it does
// nothing.
void TSftpClient::Step(const char* name)
{
    if (SftpSaveStepProbe()) SftpSaveStepProbe()(name);
}

// Tries three ways in turn: the server's atomic rename, a plain rename, and finally moving the old
// database aside first. It sets ok once the new file is in place and throws when no way works.
void TSftpClient::Replace(const QByteArray& temp, const QString& remotePath, const QString& folder, QByteArray& kept, bool& ok)
{
    Step("uploaded");
    const QByteArray target = remotePath.toUtf8();
    if (sftp_extension_supported(FSftp, "posix-rename@openssh.com", "1")) {
        const int status = PosixRename(temp, target);
        if (status == SSH_FX_OK) {
            ok = true;
            Step("replaced");
            return;
        }
        // A negative result means that no proper answer was read, so the channel cannot be used
        // further. A positive one is the server's refusal, and the plain rename is tried.
        if (status < 0) Fail();
    }
    // Many servers refuse this when the target exists, but it is enough for a first save.
    if (sftp_rename(FSftp, temp.constData(), target.constData()) == SSH_OK) {
        ok = true;
        Step("replaced");
        return;
    }
    // A lost connection is no refusal: the steps below could not succeed, and the guard in Put has
    // to reconnect.
    if (sftp_get_error(FSftp) == SSH_FX_CONNECTION_LOST || sftp_get_error(FSftp) == SSH_FX_NO_CONNECTION) Fail();
    const QString name = remotePath.mid(remotePath.lastIndexOf(QLatin1Char('/')) + 1);
    const QByteArray keptName =
        (folder + QStringLiteral(".%1.%2.old").arg(name, QString::fromLatin1(fl::RandomBytes(6).toHex()))).toUtf8();
    if (sftp_rename(FSftp, target.constData(), keptName.constData()) != SSH_OK) Fail();
    // Recorded right after the rename, since from here until the next one no file stands under the
    // database's name and the clean-up must know what to bring back.
    kept = keptName;
    Step("kept");
    if (sftp_rename(FSftp, temp.constData(), target.constData()) != SSH_OK) Fail();
    // Set before the probe runs, so that an exception from there no longer undoes a finished save.
    ok = true;
    kept.clear();
    Step("replaced");
    // The new database is in place: a kept copy left behind by a cut here does no harm.
    sftp_unlink(FSftp, keptName.constData());
}

// Builds the extended request by hand and reads the answer directly from the channel. No other
// request may be outstanding, or its answer would be read here. Returns the server's status, or -1
// when sending or reading failed or the answer does not fit.
int TSftpClient::PosixRename(const QByteArray& from, const QByteArray& to)
{
    static const QByteArray kName = "posix-rename@openssh.com";
    // SFTP numbers are big-endian: 300 goes out as the bytes 0, 0, 1 and 44.
    auto u32 = [](QByteArray& out, uint32_t v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        out.append(b, 4);
    };
    auto str = [&](QByteArray& out, const QByteArray& v) {
        u32(out, uint32_t(v.size()));
        out.append(v);
    };
    // The top byte is fixed and the lower 24 bits come from the session's counter, so a count of 5
    // gives 0x7f000005.
    const uint32_t id = 0x7f000000u | (FSftp->id_counter++ & 0xffffffu);
    QByteArray body;
    body.append(char(SSH_FXP_EXTENDED));
    u32(body, id);
    str(body, kName);
    str(body, from);
    str(body, to);
    QByteArray packet;
    u32(packet, uint32_t(body.size()));
    packet.append(body);
    if (ssh_channel_write(FSftp->channel, packet.constData(), uint32_t(packet.size())) != int(packet.size())) return -1;
    QByteArray head(4, 0);
    if (!ReadChannel(head.data(), 4)) return -1;
    const uint32_t length = (uint32_t(uchar(head[0])) << 24) | (uint32_t(uchar(head[1])) << 16) |
                            (uint32_t(uchar(head[2])) << 8) | uint32_t(uchar(head[3]));
    // A status answer needs at least 9 bytes: one for the type, four for the id and four for the
    // code. The upper bound keeps a garbled length from causing a huge allocation.
    if (length < 9 || length > 256 * 1024) return -1;
    QByteArray reply(int(length), 0);
    if (!ReadChannel(reply.data(), int(length))) return -1;
    const auto at = [&](int i) { return uint32_t(uchar(reply[i])); };
    const uint32_t replyId = (at(1) << 24) | (at(2) << 16) | (at(3) << 8) | at(4);
    if (uchar(reply[0]) != SSH_FXP_STATUS || replyId != id) return -1;
    return int((at(5) << 24) | (at(6) << 16) | (at(7) << 8) | at(8));
}

// Fills exactly size bytes or returns false. The timer restarts with every piece, so the stall
// limit applies to silence and not to the whole read.
bool TSftpClient::ReadChannel(char* data, int size)
{
    QElapsedTimer idle;
    idle.start();
    int done = 0;
    while (done < size) {
        const int n = ssh_channel_read_timeout(FSftp->channel, data + done, uint32_t(size - done), 0, 100);
        if (n < 0 || (n == 0 && ssh_channel_is_eof(FSftp->channel))) return false;
        if (n > 0) {
            done += n;
            idle.restart();
        } else if (idle.elapsed() > qint64(RemoteTimeouts().StallSec) * 1000) {
            return false;
        }
    }
    return true;
}

// Shuts the connection down but leaves the descriptor open, because libssh still owns it and
// closes it in Disconnect.
void TSftpClient::CutSocket()
{
    // Every further read and write fails at once instead of waiting for a stalled peer.
    if (FSession && ssh_get_fd(FSession) >= 0) ::shutdown(ssh_get_fd(FSession), SHUT_RDWR);
}

// Always throws. A caller passes a code when later requests have already replaced the session's
// last one; a negative value means to ask the session.
void TSftpClient::Fail(int sftpCode)
{
    QString text = FSession ? QString::fromUtf8(ssh_get_error(FSession)) : QString();
    int code = FSession ? ssh_get_error_code(FSession) : SSH_FATAL;
    const int status = sftpCode >= 0 ? sftpCode : FSftp ? sftp_get_error(FSftp) : SSH_FX_OK;
    if (FSftp) {
        const int e = status;
        if (e != SSH_FX_OK) {
            code = e;
            static const char* const texts[] = {"OK", "End of file", "No such file", "Permission denied",
                                                "Failure", "Bad message", "No connection", "Connection lost",
                                                "Operation unsupported", "Invalid handle", "No such path",
                                                "File already exists", "Write protected", "No media"};
            // A known status gives its fixed text: 2 becomes "No such file". The general "Failure"
            // gives way to libssh's own message if there is one.
            if (e >= 0 && e < int(std::size(texts)) && (text.isEmpty() || e != SSH_FX_FAILURE))
                text = QString::fromLatin1(texts[e]);
        }
    }
    if (text.isEmpty()) text = LangText("TfrmInternetDlg", "txtSFTPFailed");
    LastError = text;
    // Never 0, so an error without a code still reads as an error.
    LastCode = code ? code : -1;
    TRemoteFailure failure;
    failure.Raw = text;
    if (FSftp && status != SSH_FX_OK) failure.SftpCode = status;
    throw ERemoteFailure(failure);
}

// Compares the SHA-256 fingerprint with the location's. Each libssh object is released before the
// next step that can throw.
void TSftpClient::CheckHostKey(TFileStorageItem& item)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(FSession, &key) != SSH_OK) Fail();
    unsigned char* hash = nullptr;
    size_t len = 0;
    const int rc = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len);
    ssh_key_free(key);
    if (rc != 0) Fail();
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
    ssh_clean_pubkey_hash(&hash);
    const QString fingerprint = QString::fromLatin1(text);
    ssh_string_free_char(text);
    if (item.HostFingerprint.isEmpty()) {
        item.HostFingerprint = fingerprint; // first use
        return;
    }
    if (item.HostFingerprint == fingerprint) return;
    // A changed key needs an explicit Yes, which replaces the stored fingerprint; anything else
    // ends the connect as a Cancel.
    if (MessageDlg(QApplication::activeWindow(), ProgramTitle(),
                   LangText("TfrmInternetDlg", "txtHostFingerprintChanged"),
                   TDialogIcon::Question, tcbYes | tcbNo, mrNo) != mrYes)
        throw EAbort();
    item.HostFingerprint = fingerprint;
}

// Tries the key first and then the password. Authentication value 1 leaves out the key and 2 the
// password; other values allow both.
void TSftpClient::Authenticate(TFileStorageItem& item)
{
    ssh_userauth_none(FSession, nullptr);
    // Starts as denied, so that a location where neither way applies ends in the log-in message
    // below.
    int rc = SSH_AUTH_DENIED;
    if (item.Authentication != 1 && !item.PrivateKey.isEmpty()) {
        ssh_key key = nullptr;
        const QByteArray phrase = item.KeyPassword.toUtf8();
        // An unreadable key or a wrong pass phrase: go on without the key.
        if (ssh_pki_import_privkey_file(QFile::encodeName(item.PrivateKey).constData(),
                                        phrase.isEmpty() ? nullptr : phrase.constData(), nullptr, nullptr,
                                        &key) == SSH_OK) {
            rc = ssh_userauth_publickey(FSession, nullptr, key);
            ssh_key_free(key);
        }
    }
    if (rc == SSH_AUTH_SUCCESS) return;
    if (item.Authentication != 2) {
        const QByteArray pass = item.Password.toUtf8();
        rc = ssh_userauth_password(FSession, nullptr, pass.constData());
        if (rc == SSH_AUTH_SUCCESS) return;
    }
    // An error is a fault of the session and not a refusal, so it is reported in libssh's words.
    if (rc == SSH_AUTH_ERROR) Fail();
    // A reason like the others, joined after what failed.
    LastError = LangText("TfrmInternetDlg", "txtWhyLogin").arg(item.Username);
    LastCode = -1;
    throw Exception(LastError);
}

// Returned by reference so that a caller can set it. There is one probe for the whole process,
// empty until then.
std::function<void(const char*)>& SftpSaveStepProbe()
{
    static std::function<void(const char*)> probe;
    return probe;
}

// Joins with one slash whether or not the path ends in one: "/data/" and "db" give "/data/db".
QString SftpRemotePath(const QString& path, const QString& name)
{
    QString result = path + QLatin1Char('/') + name;
    while (result.contains(QStringLiteral("//"))) result.replace(QStringLiteral("//"), QStringLiteral("/"));
    return result;
}
