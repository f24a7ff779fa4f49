#pragma once
// A TCP client speaking TLS 1.3 (OpenSSL) for the GUI thread, and a UDP client for probes.
// Every wait (connect, handshake, read, write) keeps processing events and is bounded by its
// time-out, so a blocking request never freezes the windows.
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

typedef struct x509_st X509;
struct stack_st_X509;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

// A failure of the socket layer: refused or timed-out connect, a read or write that failed, ran
// out of time or found the peer gone, and every failed TLS handshake. ErrorCode is the errno
// (ETIMEDOUT for time-outs, ECONNRESET for a close by the peer, EPROTO for TLS failures).
class ESocketError : public Exception {
public:
    ESocketError(int errorCode, const QString& message) : Exception(message), FErrorCode(errorCode) {}
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

enum class TIPVersion { v4, v6 };

class TTlsClient {
public:
    // Called for each certificate of the server's chain, from the top down to depth 0, with
    // OpenSSL's own verdict and error; returns whether the certificate is accepted.
    using TVerifyCallback =
        std::function<bool(X509* cert, int depth, bool preverified, int error, stack_st_X509* untrusted)>;

    TTlsClient();
    ~TTlsClient();
    TTlsClient(const TTlsClient&) = delete;
    TTlsClient& operator=(const TTlsClient&) = delete;

    QString Host;
    uint16_t Port = 0;
    uint32_t ConnectTimeout = 10000; // ms, for the connect and for each handshake wait
    uint32_t ReadTimeout = 10000;    // ms, for each wait of a read or write
    TIPVersion IPVersion = TIPVersion::v4;
    bool UseTls = true;              // false: plain TCP (tests of the framing only)
    TVerifyCallback OnVerify;
    // A wait ends early with ESocketError when this is set (the program is closing).
    const std::atomic<bool>* Abort = nullptr;

    // Connects and completes the handshake; ESocketError on any failure (left disconnected).
    void Connect();
    // Closes without raising; buffered input is dropped.
    void Disconnect() noexcept;
    // Up, or closed by the peer with received bytes still to be read.
    bool Connected() const { return FFd >= 0 && (!FPeerClosed || FInPos < FInEnd); }
    // Looks whether the peer closed the connection (reading what is already there). When it did,
    // the client disconnects and, with raiseWhenClosed, raises ESocketError.
    void CheckForDisconnect(bool raiseWhenClosed = true);
    // True when decrypted application bytes wait to be read. TLS records that carry none (the
    // server's session tickets) are consumed here and do not count.
    bool InputWaiting();
    // Waits (pumping events) until input is waiting or ms passed; true when it is.
    bool WaitForInput(uint32_t ms);
    // Reads exactly n bytes; each wait is bounded by ReadTimeout.
    void ReadBytes(void* buffer, size_t n);
    // Reads what is there, at least one byte, at most max; waits as ReadBytes does.
    size_t ReadSome(void* buffer, size_t max);
    void Write(const void* data, size_t n);
    void Write(const QByteArray& data) { Write(data.constData(), size_t(data.size())); }
    void ClearInput() { FInPos = FInEnd = 0; }
    int Socket() const { return FFd; }

private:
    void ConnectSocket();
    void Handshake();
    // One non-blocking read into FIn when it is read out; 1 bytes are there, 0 nothing yet, -1
    // the peer closed.
    int FillOnce();
    // Wipes and frees the input buffer.
    void ReleaseInput() noexcept;
    // One non-blocking read into the caller's buffer, with the same results.
    int ReadDirect(void* buffer, size_t max);
    void WaitReady(bool forWrite, uint32_t timeoutMs, const char* what);
    [[noreturn]] void FailClosed();

    int FFd = -1;
    SSL_CTX* FCtx = nullptr;
    SSL* FSsl = nullptr;
    bool FPeerClosed = false;
    // Received bytes: read from FInPos, filled up to FInEnd. Made once and kept for the
    // connection; refilled only when read out, so it holds one read at most.
    std::unique_ptr<char[]> FIn;
    size_t FInSize = 0;
    size_t FInPos = 0;
    size_t FInEnd = 0;
};

// A UDP client: one datagram out, one back within a time-out (pumping events while it waits).
class TUdpClient {
public:
    TUdpClient() = default;
    ~TUdpClient() { Disconnect(); }
    TUdpClient(const TUdpClient&) = delete;
    TUdpClient& operator=(const TUdpClient&) = delete;

    QString Host;
    uint16_t Port = 0;
    TIPVersion IPVersion = TIPVersion::v4;
    uint32_t ReceiveTimeout = 2000;

    // False when the host does not resolve for the IP version or no socket could be made.
    bool Connect();
    void Disconnect() noexcept;
    bool Connected() const { return FFd >= 0; }
    void Send(const QByteArray& datagram);
    // One datagram, or empty when none came within ReceiveTimeout.
    QByteArray Receive();

private:
    int FFd = -1;
};
