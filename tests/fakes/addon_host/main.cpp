// A browser add-on's native host as the client's add-on pipe expects it: its own AES-256-CBC
// message cipher, its own multi-part framing, the key derived from the pipe name. Driven line by
// line on stdin; every command answers one line on stdout:
//   req <base64>      the plaintext encrypted and sent framed (start block, pieces, end block)
//   raw <base64>      the plaintext encrypted and sent as one unframed message
//   bytes <base64>    those bytes sent as one message as they are
//   count16 <base64>  as req, with 16 in the final block's count byte
//   flood <n>         a start block and n pieces of 65,534 bytes, no end
//   key <hex>         use another key from now on
//   recv <ms>         waits for one framed reply: "reply <base64 plaintext> <piece sizes,...>",
//                     "undecryptable <length>", "none" or "closed"
//   bench <n> <base64>  n framed requests, each waiting for its reply; "done <replies> <ms>"
//   quit
#include "model/FileFunctions.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

QByteArray Crypt(const QByteArray& in, bool encrypt, const unsigned char* iv, bool ecb)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, ecb ? EVP_aes_256_ecb() : EVP_aes_256_cbc(), nullptr, Key, iv, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    QByteArray out(in.size() + 16, '\0');
    int n = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(in.constData()), int(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n);
    return out;
}

QByteArray Encrypt(const QByteArray& plain, int finalCount = -1)
{
    // Block 0: a changing value encrypted on its own; it chains block 1.
    QByteArray seed(16, '\0');
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(seed.data(), &tick, sizeof tick);
    RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()) + 8, 8);
    const QByteArray block0 = Crypt(seed, true, nullptr, true);
    const int whole = int(plain.size() / 16 * 16);
    QByteArray body = plain.left(whole);
    QByteArray last(16, '\0');
    std::memcpy(last.data(), plain.constData() + whole, size_t(plain.size() - whole));
    last[15] = char(finalCount >= 0 ? finalCount : plain.size() - whole);
    body += last;
    return block0 + Crypt(body, true, reinterpret_cast<const unsigned char*>(block0.constData()), false);
}

// The plaintext; null when the reply cannot be decrypted.
QByteArray Decrypt(const QByteArray& data)
{
    if (data.size() < 32 || data.size() % 16) return QByteArray();
    const QByteArray plain =
        Crypt(data.mid(16), false, reinterpret_cast<const unsigned char*>(data.constData()), false);
    const int count = uint8_t(plain.at(plain.size() - 1));
    if (count > 15) return QByteArray();
    QByteArray out = plain.left(plain.size() - 16 + count);
    if (out.isNull()) out = QByteArray("");
    return out;
}

bool SendMessage(const QByteArray& m)
{
    return ::send(Fd, m.constData(), size_t(m.size()), MSG_NOSIGNAL) == m.size();
}

void SendFramed(const QByteArray& payload)
{
    SendMessage(Control(0x424D5453));
    for (qsizetype at = 0; at < payload.size(); at += 65534) SendMessage(payload.mid(at, 65534));
    SendMessage(Control(0x424D5445));
}

// One pipe message; empty null on time-out, "closed" reported through closed.
QByteArray ReadMessage(int timeoutMs, bool& closed)
{
    pollfd p {Fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return QByteArray();
    const ssize_t size = ::recv(Fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (size <= 0) {
        closed = true;
        return QByteArray();
    }
    QByteArray m(size, '\0');
    ::recv(Fd, m.data(), size_t(size), 0);
    return m;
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
        if (m == Control(0x424D5453)) {
            open = true;
            payload.clear();
            pieces.clear();
            continue;
        }
        if (m == Control(0x424D5445)) {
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
            QElapsedTimer t;
            t.start();
            int replies = 0;
            for (int i = 0; i < n; ++i) {
                SendFramed(Encrypt(request));
                QByteArray reply;
                if (Receive(10000, &reply) == "reply") ++replies;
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
