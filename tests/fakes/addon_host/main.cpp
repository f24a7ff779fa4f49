// A browser add-on's native host as the client's add-on pipe expects it: its own AES-256-CBC
// message cipher, its own multi-part framing, the key derived from the pipe name. Driven line by
// line on stdin; every command answers one line on stdout:
//   req <base64>      the plaintext encrypted and sent framed (start block, pieces, end block)
//   raw <base64>      the plaintext encrypted and sent as one unframed message
//   bytes <base64>    those bytes sent as one message as they are
//   count16 <base64>  as req, with 16 in the final block's count byte
//   flood <n>         a start block and n pieces of 65,534 bytes, no end
//   big <n>           one unframed message of n bytes, the send buffer enlarged for it: "sent",
//                     or "refused <errno>" when the system does not take a message that large
//   key <hex>         use another key from now on
//   recv <ms>         waits for one framed reply: "reply <base64 plaintext> <piece sizes,...>",
//                     "undecryptable <length>", "none" or "closed"
//   bench <n> <base64>  n framed requests, each waiting for its reply; "done <replies> <ms>"
//   quit
#include "model/FileFunctions.h"
#include "platform/flHeap.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

int Fd = -1;
unsigned char Key[32];

QByteArray Control(uint32_t kind)
{
    QByteArray b(16, '\0');
    const uint32_t words[4] = {16, 0x4347414D, kind, 0x4347414D};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i) b[w * 4 + i] = char((words[w] >> (8 * i)) & 0xFF);
    return b;
}

// One context per direction and mode, keyed once: a host sending many requests does not set
// the key up again for each.
EVP_CIPHER_CTX* Context(bool encrypt, bool ecb)
{
    static EVP_CIPHER_CTX* contexts[2][2] = {};
    static unsigned char keyed[2][2][32];
    EVP_CIPHER_CTX*& ctx = contexts[encrypt][ecb];
    if (!ctx) ctx = EVP_CIPHER_CTX_new();
    if (std::memcmp(keyed[encrypt][ecb], Key, 32) != 0 || !EVP_CIPHER_CTX_cipher(ctx)) {
        EVP_CipherInit_ex(ctx, ecb ? EVP_aes_256_ecb() : EVP_aes_256_cbc(), nullptr, Key, nullptr, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        std::memcpy(keyed[encrypt][ecb], Key, 32);
    }
    return ctx;
}

// In place; length a multiple of 16.
void CryptInPlace(unsigned char* data, int length, bool encrypt, const unsigned char* iv, bool ecb)
{
    EVP_CIPHER_CTX* ctx = Context(encrypt, ecb);
    EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1);
    int n = 0;
    EVP_CipherUpdate(ctx, data, &n, data, length);
}

// Into out, whose memory is used again (fresh pages for every large request would cost more than
// the request's whole round trip).
void EncryptInto(QByteArray& out, const QByteArray& plain, int finalCount = -1)
{
    const int whole = int(plain.size() / 16 * 16);
    if (16 + whole + 16 > out.capacity()) {
        out.reserve(16 + whole + 16);
        fl::AdviseHugePages(out.constData(), size_t(out.capacity()));
    }
    out.resize(16 + whole + 16);
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    std::memset(p + 16 + whole, 0, 16);
    // Block 0: a changing value encrypted on its own; it chains block 1.
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(p, &tick, sizeof tick);
    RAND_bytes(p + 8, 8);
    CryptInPlace(p, 16, true, nullptr, true);
    std::memcpy(p + 16, plain.constData(), size_t(plain.size()));
    p[16 + whole + 15] = static_cast<unsigned char>(finalCount >= 0 ? finalCount : plain.size() - whole);
    unsigned char iv[16];
    std::memcpy(iv, p, 16);
    CryptInPlace(p + 16, whole + 16, true, iv, false);
}

QByteArray Encrypt(const QByteArray& plain, int finalCount = -1)
{
    QByteArray out;
    EncryptInto(out, plain, finalCount);
    return out;
}

// Decrypts data where it lies; the plain text's length, -1 when it cannot be decrypted. The plain
// text starts 16 bytes in.
int DecryptInPlace(QByteArray& data)
{
    if (data.size() < 32 || data.size() % 16) return -1;
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    unsigned char iv[16];
    std::memcpy(iv, p, 16);
    CryptInPlace(p + 16, int(data.size() - 16), false, iv, false);
    const int count = p[data.size() - 1];
    if (count > 15) return -1;
    return int(data.size() - 32 + count);
}

// The plaintext; null when the reply cannot be decrypted.
QByteArray Decrypt(QByteArray data)
{
    const int size = DecryptInPlace(data);
    if (size < 0) return QByteArray();
    QByteArray out = data.mid(16, size);
    if (out.isNull()) out = QByteArray("");
    return out;
}

bool SendMessage(const QByteArray& m)
{
    return ::send(Fd, m.constData(), size_t(m.size()), MSG_NOSIGNAL) == m.size();
}

// Start block, pieces, end block; several pipe messages per call.
void SendFramed(const QByteArray& payload)
{
    static const QByteArray start = Control(0x424D5453), end = Control(0x424D5445);
    std::vector<iovec> iov;
    iov.push_back({const_cast<char*>(start.constData()), 16});
    for (qsizetype at = 0; at < payload.size(); at += 65534)
        iov.push_back({const_cast<char*>(payload.constData() + at), size_t(std::min<qsizetype>(65534, payload.size() - at))});
    iov.push_back({const_cast<char*>(end.constData()), 16});
    std::vector<mmsghdr> msgs(iov.size());
    for (size_t i = 0; i < iov.size(); ++i) {
        msgs[i] = {};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    size_t done = 0;
    while (done < msgs.size()) {
        const int n = ::sendmmsg(Fd, msgs.data() + done, unsigned(msgs.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return;
        done += size_t(n);
    }
}

// One pipe message; empty null on time-out, "closed" reported through closed.
QByteArray ReadMessage(int timeoutMs, bool& closed)
{
    static QByteArray buffer(4 << 20, '\0');
    ssize_t size = ::recv(Fd, buffer.data(), size_t(buffer.size()), MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p {Fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return QByteArray();
        size = ::recv(Fd, buffer.data(), size_t(buffer.size()), MSG_TRUNC | MSG_DONTWAIT);
    }
    if (size <= 0) {
        closed = true;
        return QByteArray();
    }
    return QByteArray(buffer.constData(), qsizetype(std::min<ssize_t>(size, buffer.size())));
}

// One framed reply read straight into payload (its memory used again); false on time-out, a
// closed connection or anything but a framed reply. The messages already there come with one
// call, and the call waits for the first of them itself.
bool ReceiveInto(QByteArray& payload, int timeoutMs)
{
    static const QByteArray start = Control(0x424D5453), end = Control(0x424D5445);
    static int timeoutSet = -1;
    if (timeoutSet != timeoutMs) {
        const timeval tv {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        timeoutSet = timeoutMs;
    }
    // Room for the largest piece the client sends in each slot, so a message is never cut.
    constexpr qsizetype room = 65536;
    constexpr int kSlots = 8;
    bool open = false;
    payload.truncate(0);
    for (;;) {
        if (payload.capacity() - payload.size() < room * kSlots) {
            payload.reserve(std::max(payload.size() + room * kSlots, payload.capacity() * 2));
            fl::AdviseHugePages(payload.constData(), size_t(payload.capacity()));
        }
        const qsizetype at = payload.size();
        payload.resize(at + room * kSlots);
        iovec iov[kSlots];
        mmsghdr msgs[kSlots] = {};
        for (int i = 0; i < kSlots; ++i) {
            iov[i] = {payload.data() + at + i * room, size_t(room)};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = ::recvmmsg(Fd, msgs, kSlots, MSG_WAITFORONE, nullptr);
        if (got <= 0) return false;
        // Each message in its turn, its bytes moved up behind the payload collected so far.
        qsizetype put = at;
        for (int i = 0; i < got; ++i) {
            const qsizetype size = qsizetype(msgs[i].msg_len);
            if (size == 0) return false;
            const char* m = payload.constData() + at + i * room;
            if (size == 16 && std::memcmp(m, start.constData(), 16) == 0) {
                open = true;
                put = 0;
            } else if (size == 16 && std::memcmp(m, end.constData(), 16) == 0) {
                if (open) {
                    payload.truncate(put);
                    return true;
                }
            } else if (!open) {
                return false;
            } else {
                if (m != payload.constData() + put) std::memmove(payload.data() + put, m, size_t(size));
                put += size;
            }
        }
        payload.truncate(put);
    }
}

// One framed reply: the payload and the sizes of its pieces.
std::string Receive(int timeoutMs, QByteArray* plainOut = nullptr)
{
    QByteArray payload;
    QStringList pieces;
    bool open = false;
    for (;;) {
        bool closed = false;
        const QByteArray m = ReadMessage(timeoutMs, closed);
        if (closed) return "closed";
        if (m.isNull()) return "none";
        static const QByteArray start = Control(0x424D5453), end = Control(0x424D5445);
        if (m == start) {
            open = true;
            payload.clear();
            pieces.clear();
            continue;
        }
        if (m == end) {
            if (!open) continue;
            const QByteArray plain = Decrypt(payload);
            if (plain.isNull()) return "undecryptable " + std::to_string(payload.size());
            if (plainOut) {
                *plainOut = plain;
                return "reply";
            }
            return "reply " + plain.toBase64().toStdString() + " " + pieces.join(QLatin1Char(',')).toStdString();
        }
        if (!open) return "unframed " + std::to_string(m.size());
        payload += m;
        pieces << QString::number(m.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <socket> <pipe name>\n", argv[0]);
        return 2;
    }
    LMDKeyFromPassword(Key, 32, QString::fromUtf8(argv[2]));
    Fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
    if (::connect(Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::cout << "noconnect" << std::endl;
        return 1;
    }
    std::cout << "connected" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList parts = QString::fromStdString(line).split(QLatin1Char(' '));
        const QString cmd = parts.value(0);
        const QByteArray arg = QByteArray::fromBase64(parts.value(1).toLatin1());
        if (cmd == QLatin1String("req")) {
            SendFramed(Encrypt(arg));
            std::cout << "sent" << std::endl;
        } else if (cmd == QLatin1String("count16")) {
            SendFramed(Encrypt(arg, 16));
            std::cout << "sent" << std::endl;
        } else if (cmd == QLatin1String("flood")) {
            // A collection that never ends: pieces of 65,534 bytes until the client closes.
            SendMessage(Control(0x424D5453));
            const QByteArray piece(65534, 'x');
            int sent = 0;
            for (int i = 0; i < parts.value(1).toInt(); ++i, ++sent)
                if (!SendMessage(piece)) break;
            std::cout << "flooded " << sent << std::endl;
        } else if (cmd == QLatin1String("big")) {
            const int n = parts.value(1).toInt();
            int buffer = n + 65536;
            ::setsockopt(Fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            const QByteArray m(n, 'b');
            if (::send(Fd, m.constData(), size_t(n), MSG_NOSIGNAL) == n) std::cout << "sent" << std::endl;
            else std::cout << "refused " << errno << std::endl;
        } else if (cmd == QLatin1String("raw")) {
            SendMessage(Encrypt(arg));
            std::cout << "sent" << std::endl;
        } else if (cmd == QLatin1String("bytes")) {
            SendMessage(arg);
            std::cout << "sent" << std::endl;
        } else if (cmd == QLatin1String("key")) {
            const QByteArray k = QByteArray::fromHex(parts.value(1).toLatin1());
            std::memcpy(Key, k.constData(), std::min<size_t>(32, size_t(k.size())));
            std::cout << "ok" << std::endl;
        } else if (cmd == QLatin1String("recv")) {
            std::cout << Receive(parts.value(1).toInt()) << std::endl;
        } else if (cmd == QLatin1String("bench")) {
            const int n = parts.value(1).toInt();
            const QByteArray request = QByteArray::fromBase64(parts.value(2).toLatin1());
            // The buffers are used again from one request to the next, as a host would.
            static QByteArray out, reply;
            QElapsedTimer t;
            t.start();
            int replies = 0;
            for (int i = 0; i < n; ++i) {
                EncryptInto(out, request);
                SendFramed(out);
                if (ReceiveInto(reply, 10000) && DecryptInPlace(reply) >= 0) ++replies;
            }
            std::cout << "done " << replies << " " << t.nsecsElapsed() / 1000000.0 << std::endl;
        } else if (cmd == QLatin1String("quit")) {
            break;
        } else {
            std::cout << "unknown" << std::endl;
        }
    }
    ::close(Fd);
    return 0;
}
