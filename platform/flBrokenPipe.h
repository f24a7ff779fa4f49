#pragma once
// A peer that closes a socket, pipe or TLS connection is a connection error that the writer
// reports, never a signal that ends the program: each program ignores SIGPIPE from its first line,
// before any thread or connection exists, so every write (ours and the libraries') gets EPIPE.
// Header only, so the stub, which links no platform library, uses the same routine.
#include <csignal>

namespace fl {

inline void IgnoreBrokenPipes() noexcept
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace fl
