#pragma once
// Runs a connection attempt to a local socket as another user (nobody), for the tests that show
// a process of another uid cannot reach the client. Needs root; callers skip otherwise.
#include "platform/flWait.h"

#include <QByteArray>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// 0 when nobody's connection was refused; 1 when it connected (and wrote `request`); 3 when the
// child could not switch to nobody; -1 when it did not end.
inline int ConnectAsOtherUid(const QByteArray& socketPath, const QByteArray& request = {})
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        ::strncpy(addr.sun_path, socketPath.constData(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(0);
        if (!request.isEmpty()) (void)!::write(fd, request.constData(), size_t(request.size()));
        ::_exit(1);
    }
    int status = -1;
    fl::WaitPumping([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 5000);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
