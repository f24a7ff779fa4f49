// The socket client's input over plain TCP: however the reader's requests fall against what one
// read brings, the bytes come out whole and in order, and the peer's close counts only once every
// byte before it was read.
#include "platform/flTlsClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// Bytes that differ from their neighbours at every offset a slip of one could land on.
QByteArray TlsPattern(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 131 + i / 251) & 0xff);
    return b;
}

// Accepts one connection on 127.0.0.1, writes the bytes and closes.
class TWritingPeer {
public:
    explicit TWritingPeer(QByteArray bytes)
    {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FListen, 1) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        Port = ntohs(a.sin_port);
        FThread = std::thread([this, bytes = std::move(bytes)] {
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0)
                return;
            const char* p = bytes.constData();
            size_t n = size_t(bytes.size());
            while (n > 0) {
                const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
                if (w <= 0)
                    break;
                p += w;
                n -= size_t(w);
            }
            ::close(fd);
        });
    }
    ~TWritingPeer()
    {
        Join();
        if (FListen >= 0)
            ::close(FListen);
    }
    // Returns once every byte is with the kernel and the socket is closed.
    void Join()
    {
        if (FThread.joinable())
            FThread.join();
    }
    uint16_t Port = 0;

private:
    int FListen = -1;
    std::thread FThread;
};

void ConnectPlain(TTlsClient& c, uint16_t port)
{
    c.Host = QStringLiteral("127.0.0.1");
    c.Port = port;
    c.UseTls = false;
    c.ReadTimeout = 20000;
    c.Connect();
}

} // namespace

TEST(TlsClientInput, BytesComeOutWholeAndInOrderHoweverTheReadsFall)
{
    struct TCase {
        const char* Name;
        qsizetype Total;
        std::vector<qsizetype> Reads; // repeated until every byte is read
    };
    const TCase cases[] = {
        {"frame heads and small bodies", 1 << 20, {8, 1, 517, 4096, 3}},
        {"a head, then more than the buffer holds", 3 << 20, {8, 700000}},
        {"one record, then a few bytes", 1 << 20, {16384, 5, 16383}},
        {"one read for everything", 600000, {600000}},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        const QByteArray expected = TlsPattern(t.Total);
        TWritingPeer peer(expected);
        ASSERT_NE(peer.Port, 0);
        TTlsClient c;
        ConnectPlain(c, peer.Port);
        QByteArray got(t.Total, '\0');
        qsizetype at = 0;
        for (size_t i = 0; at < t.Total; ++i) {
            const qsizetype n = std::min(t.Reads[i % t.Reads.size()], t.Total - at);
            ASSERT_TRUE(c.WaitForInput(20000)) << "at " << at;
            c.CheckForDisconnect(true);
            c.ReadBytes(got.data() + at, size_t(n));
            at += n;
        }
        EXPECT_TRUE(got == expected);
        // Every byte read and the peer gone: the close shows now.
        peer.Join();
        EXPECT_THROW(c.CheckForDisconnect(true), ESocketError);
        EXPECT_FALSE(c.Connected());
    }
}

TEST(TlsClientInput, ACloseBehindUnreadBytesLeavesThemToBeRead)
{
    const QByteArray expected = TlsPattern(1000);
    TWritingPeer peer(expected);
    ASSERT_NE(peer.Port, 0);
    TTlsClient c;
    ConnectPlain(c, peer.Port);
    peer.Join(); // the bytes and the close both wait on the socket
    ASSERT_TRUE(c.WaitForInput(20000));
    QByteArray got(1000, '\0');
    qsizetype at = 0;
    for (const qsizetype part : {600, 399, 1}) {
        EXPECT_NO_THROW(c.CheckForDisconnect(true));
        EXPECT_TRUE(c.Connected());
        EXPECT_TRUE(c.InputWaiting());
        c.ReadBytes(got.data() + at, size_t(part));
        at += part;
    }
    EXPECT_TRUE(got == expected);
    EXPECT_FALSE(c.InputWaiting());
    EXPECT_THROW(c.CheckForDisconnect(true), ESocketError);
    EXPECT_FALSE(c.Connected());
}
