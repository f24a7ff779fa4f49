// A TLS peer that gives up while the client still judges its certificate (the user reads the
// certificate warning): the client's next read reports a connection error, and SIGPIPE, left at
// its default disposition here, never ends the program.
#include "platform/flBrokenPipe.h"
#include "platform/flTlsClient.h"

#include "../support/TestAuthority.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

namespace {

// Accepts one connection and runs the server's side of the handshake until told to give up; then
// closes the socket without a word, as a server does whose handshake time ran out.
class TGivingUpPeer {
public:
    TGivingUpPeer()
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FListen, 1) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe2(FWake, O_CLOEXEC) != 0)
            return;
        Port = ntohs(a.sin_port);
        FThread = std::thread([this] { Run(); });
    }
    ~TGivingUpPeer()
    {
        GiveUp();
        if (FThread.joinable()) FThread.join();
        for (int fd : {FListen, FWake[0], FWake[1]})
            if (fd >= 0) ::close(fd);
    }
    void GiveUp()
    {
        if (FWake[1] >= 0) (void)!::write(FWake[1], "x", 1);
    }
    void WaitClosed()
    {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [this] { return FClosed; });
    }
    uint16_t Port = 0;

private:
    void Run()
    {
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        const fltest::TestAuthority& ca = fltest::TestAuthority::Instance();
        SSL_CTX_use_certificate_chain_file(ctx, ca.CertFile().toLocal8Bit().constData());
        SSL_CTX_use_PrivateKey_file(ctx, ca.KeyFile().toLocal8Bit().constData(), SSL_FILETYPE_PEM);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        for (bool wake = false; fd >= 0 && !wake;) {
            const int r = SSL_accept(ssl);
            const int e = SSL_get_error(ssl, r);
            if (r == 1 || (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)) break;
            pollfd p[2] = {{fd, short(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0}, {FWake[0], POLLIN, 0}};
            ::poll(p, 2, -1);
            wake = p[1].revents != 0;
        }
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        if (fd >= 0) ::close(fd);
        std::lock_guard lock(FMutex);
        FClosed = true;
        FChanged.notify_all();
    }

    int FListen = -1;
    int FWake[2] = {-1, -1};
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FClosed = false;
};

// SIGPIPE at its default for the test's time, and not blocked: a write to the closed peer that is
// not guarded ends the test program.
class TDefaultSigPipe {
public:
    TDefaultSigPipe()
    {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(SIGPIPE, &dfl, &FOld);
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipe, &FOldMask);
    }
    ~TDefaultSigPipe()
    {
        sigaction(SIGPIPE, &FOld, nullptr);
        pthread_sigmask(SIG_SETMASK, &FOldMask, nullptr);
    }

private:
    struct sigaction FOld {};
    sigset_t FOldMask;
};

bool HungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, -1) > 0 && (p.revents & (POLLHUP | POLLERR | POLLIN));
}

} // namespace

TEST(TlsClientPeerClose, APeerThatGaveUpDuringTheCertificateQuestionIsAConnectionError)
{
    TDefaultSigPipe dfl;
    // Each round: the question, the peer gone, the user's "Connect", then the client's reads and
    // writes as the request after the sign-on makes them.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        TGivingUpPeer peer;
        ASSERT_NE(peer.Port, 0);
        TTlsClient c;
        c.Host = QStringLiteral("127.0.0.1");
        c.Port = peer.Port;
        // OpenSSL asks once per problem of a certificate; the user is asked once.
        bool asked = false;
        c.OnVerify = [&](X509*, int depth, bool, int, stack_st_X509*) {
            if (depth == 0 && !asked) {
                asked = true;
                // The warning is on the screen; meanwhile the server gives up and closes.
                peer.GiveUp();
                peer.WaitClosed();
            }
            return true;
        };
        bool connected = false;
        try {
            c.Connect();
            connected = true;
        } catch (const ESocketError&) {
            // The handshake may notice the close itself: the same error, reported.
        }
        ASSERT_TRUE(asked);
        if (!connected) {
            EXPECT_FALSE(c.Connected());
            continue;
        }
        // The first request goes out; the closed peer answers it with a reset.
        try {
            c.Write(QByteArray(64, 'k'));
        } catch (const ESocketError&) {
        }
        if (c.Socket() >= 0) {
            ASSERT_TRUE(HungUp(c.Socket()));
        }
        // Then the check before the next request reads: the close is an error, and the program lives.
        if (c.Connected()) {
            EXPECT_THROW(c.CheckForDisconnect(true), ESocketError);
        }
        EXPECT_FALSE(c.Connected());
        char byte = 0;
        EXPECT_THROW(c.ReadBytes(&byte, 1), ESocketError);
        EXPECT_THROW(c.Write("more", 4), ESocketError);
    }
}

TEST(TlsClientPeerClose, EveryProgramIgnoresBrokenPipesFromItsStart)
{
    // In a child: the routine of the programs' first line, then a write into a pipe whose reader
    // is gone. Without the routine the child dies of SIGPIPE.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &dfl, nullptr);
        fl::IgnoreBrokenPipes();
        const ssize_t w = ::write(fds[1], "x", 1);
        ::_exit(w < 0 && errno == EPIPE ? 0 : 3);
    }
    ::close(fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
