/*
 * Open connects to the server and listens on loopback, Start launches the thread, and that thread
 * loops over poll and Pump until the destructor stops it. Pump carries bytes both ways through two
 * buffers. Open has to succeed before Start. From then on the sockets and buffers belong to the
 * thread, and other threads share only the two atomic flags with it.
 */
#include "storage/flFtpDataRelay.h"

#include "services/flProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TDataRelay::~TDataRelay()
{
    // The thread is stopped and joined before anything is closed, as it would otherwise work on
    // closed or reused descriptors. Its poll waits at most 50 ms, so the flag is soon seen.
    FStop = true;
    if (FThread.joinable()) FThread.join();
    if (FCurl >= 0) ::close(FCurl);
    if (FServer >= 0) ::close(FServer);
    if (FListener >= 0) ::close(FListener);
}

bool TDataRelay::Open(const curl_sockaddr& server, int timeoutMs, curl_sockaddr& redirect)
{
    FServer = ::socket(server.family, server.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, server.protocol);
    if (FServer < 0 || !ConnectServer(server, timeoutMs)) return false;
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FListener < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the zeroed address is 0, so the system picks a free one; getsockname reads it
    // back for the redirect.
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListener, 4) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    redirect.family = AF_INET;
    redirect.socktype = SOCK_STREAM;
    redirect.protocol = IPPROTO_TCP;
    redirect.addrlen = sizeof a;
    std::memcpy(&redirect.addr, &a, sizeof a);
    return true;
}

void TDataRelay::Start(curl_socket_t curlSocket)
{
    // Bound here, so that its address is known when its connection comes: by then libcurl may
    // have sent a small file and closed it.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(curlSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(curlSocket, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        FCurlAddress = a;
    FThread = std::thread([this] {
        while (!FStop) {
            pollfd fds[3];
            int n = 0;
            if (FListener >= 0) fds[n++] = {FListener, POLLIN, 0};
            // POLLOUT is asked for only with bytes pending: an idle socket is nearly always
            // writable and poll would return at once.
            if (FCurl >= 0) fds[n++] = {FCurl, short(POLLIN | (FToCurl.isEmpty() ? 0 : POLLOUT)), 0};
            const short toServer = short((FServerEof ? 0 : POLLIN) | (FToServer.isEmpty() || FServerEnded ? 0 : POLLOUT));
            // With nothing to wait for the server is left out altogether, because poll reports a
            // hang-up even for an empty event mask.
            if (FServer >= 0 && toServer) fds[n++] = {FServer, toServer, 0};
            ::poll(fds, nfds_t(n), 50);
            Pump();
        }
    });
}

// Moves what can be moved without waiting.
void TDataRelay::Pump()
{
    char buffer[64 * 1024];
    if (FCurl < 0 && FListener >= 0) Accept();
    // The cap on rounds brings a busy transfer back to the thread's loop, where FStop is checked.
    for (int round = 0; round < 64; ++round) {
        bool moved = false;
        // Above 1 MiB waiting for a slow server, reading pauses and TCP holds libcurl back. One
        // read may overshoot the limit by up to 64 KiB.
        if (FCurl >= 0 && !FCurlEof && FToServer.size() < 1024 * 1024) {
            const ssize_t n = ::recv(FCurl, buffer, sizeof buffer, 0);
            if (n > 0) {
                // Once the server has ended the upload the rest goes nowhere.
                if (!FServerEnded) FToServer.append(buffer, n);
                moved = true;
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                FCurlEof = true;
            }
        }
        if (FServer >= 0 && !FToServer.isEmpty() && !FServerEnded) {
            // MSG_NOSIGNAL turns a broken connection into an error code instead of a SIGPIPE. A
            // partial send removes just the bytes taken.
            const ssize_t n = ::send(FServer, FToServer.constData(), size_t(FToServer.size()), MSG_NOSIGNAL);
            if (n > 0) {
                FToServer.remove(0, n);
                moved = true;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                EndedByServer();
            }
        }
        // The server reads this half-close as the end of the file, so it waits until the buffer is
        // empty. Replies can still be received afterwards.
        if (FCurlEof && FToServer.isEmpty() && !FShutDown && FServer >= 0 && !FServerEnded) {
            ::shutdown(FServer, SHUT_WR);
            FShutDown = true;
        }
        if (FServer >= 0 && !FServerEof) {
            const ssize_t n = ::recv(FServer, buffer, sizeof buffer, 0);
            if (n > 0) {
                FToCurl.append(buffer, n);
                moved = true;
            } else if (n == 0) {
                // Only its sending side: a server may close that early and still take the file.
                FServerEof = true;
            } else if (errno != EAGAIN && errno != EINTR) {
                FServerEof = true;
                // Reset while the file was still coming.
                if (!FCurlEof || !FToServer.isEmpty()) EndedByServer();
            }
        }
        if (FCurl >= 0 && !FToCurl.isEmpty()) {
            const ssize_t n = ::send(FCurl, FToCurl.constData(), size_t(FToCurl.size()), MSG_NOSIGNAL);
            if (n > 0) {
                FToCurl.remove(0, n);
                moved = true;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                FToCurl.clear();
            }
        }
        // The server's end and its last bytes passed on: libcurl sees the connection close.
        if (FServerEof && FToCurl.isEmpty() && FCurlEof && FCurl >= 0) {
            ::close(FCurl);
            FCurl = -1;
        }
        if (!moved) break;
    }
}

void TDataRelay::Accept()
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(FListener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // Port 0 means Start could not learn the address, and then no connection is taken. A stranger
    // is closed while the listener stays open for the next try.
    if (FCurlAddress.sin_port == 0 || peer.sin_port != FCurlAddress.sin_port ||
        peer.sin_addr.s_addr != FCurlAddress.sin_addr.s_addr) {
        ::close(fd);
        return;
    }
    FCurl = fd;
    ::close(FListener);
    FListener = -1;
}

bool TDataRelay::ConnectServer(const curl_sockaddr& address, int timeoutMs)
{
    if (::connect(FServer, reinterpret_cast<const sockaddr*>(&address.addr), address.addrlen) == 0) return true;
    if (errno != EINPROGRESS) return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs && !GAbort) {
        pollfd p{FServer, POLLOUT, 0};
        // Writable means the connect has finished, well or badly; SO_ERROR tells which.
        if (::poll(&p, 1, 10) > 0) {
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(FServer, SOL_SOCKET, SO_ERROR, &error, &len);
            return error == 0;
        }
        QCoreApplication::processEvents();
    }
    return false;
}

void TDataRelay::EndedByServer()
{
    // From here Pump keeps reading from libcurl but discards the bytes, so libcurl can reach its
    // own end.
    FServerEnded = true;
    FToServer.clear();
}
