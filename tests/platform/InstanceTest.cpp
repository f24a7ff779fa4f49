/*
 * Checks how a later start of the program finds the running one and hands its request over. A file
 * lock decides who is first, a framed message carries the request, and a local socket server
 * passes it to a handler whose return value travels back to the sender. The server answers only
 * peers with the allowed program and uid. Client and server share one process here, so the
 * server's thread must keep pumping events while another thread sends.
 */
#include "platform/flInstance.h"
#include "platform/flExceptions.h"
#include "platform/flWait.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include "../support/OtherUid.h"

#include <thread>
#include <unistd.h>

using namespace fl;

TEST(InstanceLock, SecondHolderIsRefusedUntilReleased)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("instance.lock"));
    TInstanceLock first, second;
    EXPECT_EQ(first.Acquire(file), TInstanceLock::Acquired);
    EXPECT_EQ(second.Acquire(file), TInstanceLock::HeldByOther);
    first.Release();
    EXPECT_EQ(second.Acquire(file), TInstanceLock::Acquired);
    // A missing directory gives Failed and not HeldByOther, so a caller can tell an error from a
    // running instance.
    EXPECT_EQ(TInstanceLock().Acquire(dir.filePath(QStringLiteral("missing/x.lock"))), TInstanceLock::Failed);
}

TEST(InstanceRequest, FramingRoundTripAndHostileHeaders)
{
    TInstanceRequest in{0x4A, 7, QByteArray(1024, 'x')};
    const QByteArray wire = EncodeInstanceRequest(in);
    TInstanceRequest out;
    int used = 0;
    // One byte short is no error: false means that more data is needed.
    EXPECT_FALSE(DecodeInstanceRequest(wire.left(wire.size() - 1), out, used));
    ASSERT_TRUE(DecodeInstanceRequest(wire + "tail", out, used));
    // The count of used bytes leaves out the tail, so the caller knows where the next data begins.
    EXPECT_EQ(used, wire.size());
    EXPECT_EQ(out.Msg, 0x4Au);
    EXPECT_EQ(out.WParam, 7u);
    EXPECT_EQ(out.Data, in.Data);
    // Only the first 12 bytes are given, so the throw must come from the header, without waiting
    // for the payload.
    QByteArray huge = wire.left(12);
    huge[10] = char(0x7F); // length far beyond the limit
    EXPECT_THROW(DecodeInstanceRequest(huge, out, used), Exception);
}

namespace {
// The server runs on this (GUI) thread; the later start's blocking call runs on another.
struct ServerFixture {
    // Declared first because path is built from it, and so that the directory outlives the server,
    // as members are destroyed in reverse order.
    QTemporaryDir dir;
    TInstanceServer server;
    QString path = dir.filePath(QStringLiteral("s.sock"));
    std::vector<TInstanceRequest> received;
    QStringList refused;
    ServerFixture()
    {
        server.Handler = [this](const TInstanceRequest& r) {
            received.push_back(r);
            return int32_t(r.WParam + 100);
        };
        QObject::connect(&server, &TInstanceServer::PeerRefused, [this](const QString& why) { refused << why; });
        EXPECT_TRUE(server.Listen(path));
    }
    bool Send(const TInstanceRequest& r, int32_t* result)
    {
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread t([&] {
            ok = SendInstanceRequest(path, r, 3000, result);
            done = true;
        });
        // Joining at once would block the thread the server needs for its answer. The 5000 ms
        // exceed the sender's own 3000, and ok is read only after the join.
        WaitPumping([&] { return done.load(); }, 5000);
        t.join();
        return ok;
    }
};
} // namespace

TEST(InstanceServer, HandsOverAndAnswersSameUserSameProgram)
{
    ServerFixture f;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(f.path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int32_t result = 0;
    ASSERT_TRUE(f.Send({0x1630, 1, {}}, &result));
    EXPECT_EQ(result, 101);
    ASSERT_EQ(f.received.size(), 1u);
    EXPECT_EQ(f.received[0].Msg, 0x1630u);
    EXPECT_TRUE(f.refused.isEmpty());
}

TEST(InstanceServer, SenderWaitsForASlowHandlerButAStalledPeerIsDropped)
{
    ServerFixture f;
    // Far shorter than the handler's 800 ms, so the first part passes only if the time spent in
    // the handler does not count against the peer.
    f.server.SetPeerTimeout(200);
    // The running instance may open a database (and ask for its password) before it answers.
    f.server.Handler = [](const TInstanceRequest& r) {
        SleepPumping(800);
        return int32_t(r.WParam);
    };
    int32_t result = -1;
    EXPECT_TRUE(f.Send({0x1630, 5, {}}, &result));
    EXPECT_EQ(result, 5);

    QLocalSocket stalled;
    stalled.connectToServer(f.path);
    ASSERT_TRUE(stalled.waitForConnected(1000));
    stalled.write(QByteArray(5, '\x30')); // less than a header
    stalled.flush();
    WaitPumping([&] { return stalled.state() == QLocalSocket::UnconnectedState; }, 3000);
    EXPECT_EQ(stalled.state(), QLocalSocket::UnconnectedState);
}

TEST(InstanceServer, RefusesOtherProgramAndOtherUid)
{
    ServerFixture f;
    int32_t result = -1;
    f.server.SetAllowedProgram(QStringLiteral("/usr/bin/true"));
    EXPECT_FALSE(f.Send({0x1630, 1, {}}, &result));
    // Allows this program again, so that the second refusal can come only from the uid.
    f.server.SetAllowedProgram(ProcessExecutable(::getpid()));
    f.server.SetAllowedUid(::geteuid() + 1);
    EXPECT_FALSE(f.Send({0x1630, 1, {}}, &result));
    EXPECT_TRUE(f.received.empty());
    ASSERT_EQ(f.refused.size(), 2);
    EXPECT_TRUE(f.refused[0].contains(QStringLiteral("program")));
    EXPECT_TRUE(f.refused[1].contains(QStringLiteral("uid")));
}

TEST(InstanceServer, ProcessOfAnotherUidCannotConnect)
{
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another uid needs root; the uid check is shown above";
    ServerFixture f;
    EXPECT_EQ(ConnectAsOtherUid(QFile::encodeName(f.path)), 0) << "a process of another uid reached the socket";
}
