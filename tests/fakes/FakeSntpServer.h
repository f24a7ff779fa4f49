#pragma once
// A fake SNTP server on 127.0.0.1 for tests: answers each request with a fixed time (seconds
// since 1970), or stays silent. Runs on its own thread because the client blocks while it waits.
#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

class FakeSntpServer {
public:
    // answer false: receives requests but never replies.
    FakeSntpServer(int64_t unixSeconds, bool answer = true) : FSeconds(unixSeconds), FAnswer(answer)
    {
        FSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        timeval tv{0, 100000};
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        FThread = std::thread([this] { Run(); });
    }
    ~FakeSntpServer()
    {
        FStop = true;
        FThread.join();
        ::close(FSocket);
    }
    uint16_t Port() const { return FPort; }
    int Requests() const { return FRequests; }

private:
    void Run()
    {
        while (!FStop) {
            unsigned char buf[128];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(FSocket, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 48)
                continue;
            ++FRequests;
            if (!FAnswer)
                continue;
            unsigned char reply[48] = {};
            reply[0] = 0x24; // version 4, server
            reply[1] = 2;    // stratum
            std::memcpy(reply + 24, buf + 40, 8); // origin = the client's transmit time
            const uint64_t secs = static_cast<uint64_t>(FSeconds + 2208988800LL);
            for (int off : {32, 40}) {
                for (int i = 0; i < 4; ++i)
                    reply[off + i] = static_cast<unsigned char>(secs >> (24 - 8 * i));
            }
            ::sendto(FSocket, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    int64_t FSeconds;
    bool FAnswer;
    int FSocket = -1;
    uint16_t FPort = 0;
    std::atomic_bool FStop{false};
    std::atomic_int FRequests{0};
    std::thread FThread;
};
