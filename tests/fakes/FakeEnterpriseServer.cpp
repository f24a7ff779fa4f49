#include "FakeEnterpriseServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gssapi/gssapi.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "model/FileFunctions.h"
#include "platform/flDateTime.h"

#include <QDir>
#include <QFile>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <csignal>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <ctime>
#include <unistd.h>

namespace fltest {

namespace {

// A handshake not done by then is given up, as a server does.
constexpr int kHandshakeSeconds = 30;
// How long a write waits for a reader that takes nothing.
constexpr int kSendWaitMs = 5000;

// Numbers travel low byte first whatever the host's own order: 0x19001 is written as 01 90 01 00.
void PutU32(QByteArray& b, uint32_t v)
{
    const char c[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    b.append(c, 4);
}

// Moves pos only when four bytes were there, so calls can be chained with && over one buffer and
// the first short read ends the chain.
bool GetU32(const QByteArray& b, qsizetype& pos, uint32_t& v)
{
    if (pos + 4 > b.size()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + pos);
    v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    pos += 4;
    return true;
}

// Room for n bytes in b, taken in huge pages where the system offers them on request: a large
// fresh buffer faulted in 4 KiB at a time costs the fake more than its work.
void Room(QByteArray& b, qsizetype n)
{
    // reserve comes first because the advice applies to the address range the buffer really got.
    // The start is rounded up and the end down to 2 MiB borders, so that only whole huge pages
    // inside the buffer are named; a buffer holding none, or a request under 4 MiB, is left alone.
    b.reserve(n);
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const auto from = (reinterpret_cast<uintptr_t>(b.constData()) + kHuge - 1) & ~(kHuge - 1);
    const auto to = (reinterpret_cast<uintptr_t>(b.constData()) + size_t(b.capacity())) & ~(kHuge - 1);
    if (n >= qsizetype(2 * kHuge) && to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Reads a 32-bit length and then that many bytes. The length is compared with what is left in b
// before room is taken, so a frame that announces more than it holds fails without a large
// allocation. On failure pos may already stand behind the length, so the caller must give up on
// the buffer.
bool GetBuf(const QByteArray& b, qsizetype& pos, QByteArray& out)
{
    uint32_t n = 0;
    if (!GetU32(b, pos, n) || pos + qsizetype(n) > b.size()) return false;
    out.clear();
    Room(out, n);
    out.append(b.constData() + pos, n);
    pos += n;
    return true;
}

// With padding off the output is exactly as long as the input, so n has to be a multiple of 16 and
// no final call is needed to flush a block. The mode is CBC, so a long text can be encrypted in
// several calls when each is given the last cipher block of the one before as its iv; EncryptInto
// relies on that.
bool AesCbc(const FakeKey& key, const uint8_t* iv, const char* in, qsizetype n, char* out, bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) == 1;
    if (ok) EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0;
    ok = ok && EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out), &len,
                                reinterpret_cast<const unsigned char*>(in), int(n)) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok && len == n;
}

using PKeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Gives an empty pointer when OpenSSL refuses the curve or fails to generate; Answer tests for
// that before it writes the public half.
PKeyPtr NewEcKey(int nid)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, nid) == 1)
        EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return PKeyPtr(key, EVP_PKEY_free);
}

QByteArray PublicPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* p = nullptr;
    // p points into the BIO's own memory, so the text is copied into pem before the BIO is freed.
    const long n = BIO_get_mem_data(bio, &p);
    QByteArray pem(p, n);
    BIO_free(bio);
    return pem;
}

// The shared secret as upper-case hexadecimal, or empty when the peer's key does not fit.
QByteArray DeriveHex(EVP_PKEY* own, const QByteArray& peerPem)
{
    BIO* bio = BIO_new_mem_buf(peerPem.constData(), int(peerPem.size()));
    EVP_PKEY* peer = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    QByteArray hex;
    // A PEM text that did not parse leaves peer null, then no context is made and the empty result
    // tells HandleFrame to keep the old key.
    EVP_PKEY_CTX* ctx = peer ? EVP_PKEY_CTX_new(own, nullptr) : nullptr;
    size_t len = 0;
    // A peer key on another curve is refused by set_peer. The derive call without a buffer only
    // asks for the size; the second one, below, writes the secret and may lower len, which is why
    // the result is cut to it.
    if (ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
        EVP_PKEY_derive(ctx, nullptr, &len) == 1) {
        QByteArray secret(qsizetype(len), '\0');
        if (EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(secret.data()), &len) == 1)
            hex = secret.left(qsizetype(len)).toHex().toUpper();
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    // Failures here leave entries in this thread's OpenSSL error queue. SSL_get_error looks at
    // that queue, so a leftover would make the next read or write on a healthy TLS connection look
    // fatal.
    ERR_clear_error();
    return hex;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Codec

QByteArray FakeCodec::EncodeBody(const FakePacket& p)
{
    QByteArray b;
    // The 20 bytes are five 32-bit fields: code, result and one length before each of the three
    // buffers. A packet with 5 bytes of text and 100 of data takes 125 bytes. DecodeRest reads the
    // fields back in the same order.
    Room(b, 20 + p.Text.size() + p.Data.size() + p.Data2.size());
    PutU32(b, p.Code);
    PutU32(b, p.Result);
    PutU32(b, uint32_t(p.Text.size()));
    b += p.Text;
    PutU32(b, uint32_t(p.Data.size()));
    b += p.Data;
    PutU32(b, uint32_t(p.Data2.size()));
    b += p.Data2;
    return b;
}

namespace {

// One random block, the whole blocks of the text, and one last block that is there even when
// nothing is left over. So 0 and 15 bytes give 32, while 16 and 20 bytes give 48.
qsizetype CipherSize(qsizetype plainSize) { return 16 + plainSize / 16 * 16 + 16; }

// Encrypts into out (CipherSize bytes) straight from plain: a random first block (encrypted once)
// is the chaining value; the last block carries the count of its valid bytes in byte 15.
void EncryptInto(const QByteArray& plain, const FakeKey& key, char* out)
{
    uint8_t first[16];
    RAND_bytes(first, 16);
    uint8_t zero[16] = {};
    // For 20 bytes of text, whole is 16: one block goes out as it is, the other 4 bytes go into
    // the last block and its byte 15 becomes 4. The remainder is at most 15 bytes, so text and
    // count never meet in byte 15.
    const qsizetype whole = plain.size() / 16 * 16;
    // The encrypted random block opens the output and is the iv for what follows. The receiver
    // takes it as it stands and need not decrypt it, which is why Decrypt starts 16 bytes in.
    AesCbc(key, zero, reinterpret_cast<const char*>(first), 16, out, true);
    AesCbc(key, reinterpret_cast<const uint8_t*>(out), plain.constData(), whole, out + 16, true);
    char last[16] = {};
    std::memcpy(last, plain.constData() + whole, size_t(plain.size() - whole));
    last[15] = char(plain.size() - whole);
    // Chained to the block before it: the first block when the plain text is shorter than one.
    AesCbc(key, reinterpret_cast<const uint8_t*>(out + whole), last, 16, out + 16 + whole, true);
}

} // namespace

QByteArray FakeCodec::Encrypt(const QByteArray& plain, const FakeKey& key)
{
    QByteArray out;
    // Room only reserves; the resize that follows makes the bytes exist, since EncryptInto writes
    // through a bare pointer and checks no size.
    Room(out, CipherSize(plain.size()));
    out.resize(CipherSize(plain.size()));
    EncryptInto(plain, key, out.data());
    return out;
}

bool FakeCodec::Decrypt(const QByteArray& cipher, const FakeKey& key, QByteArray& plain)
{
    // The random block and the counted last block are both always present, so 32 bytes is the
    // least a cipher text can have.
    if (cipher.size() < 32 || cipher.size() % 16 != 0) return false;
    plain.clear();
    Room(plain, cipher.size() - 16);
    plain.resize(cipher.size() - 16);
    if (!AesCbc(key, reinterpret_cast<const uint8_t*>(cipher.constData()), cipher.constData() + 16, cipher.size() - 16,
                plain.data(), false))
        return false;
    // Undoes the padding of EncryptInto: 48 cipher bytes decrypt to 32, and a count of 4 leaves 32
    // - 16 + 4 = 20 bytes of text.
    const int count = uint8_t(plain[plain.size() - 1]);
    // A last block holds at most 15 bytes of text. Under a wrong key this byte is as good as
    // random, and 240 of its 256 values end here; the others are left to the parsing of the body.
    if (count > 15) return false;
    plain.truncate(plain.size() - 16 + count);
    return true;
}

QByteArray FakeCodec::Compress(const QByteArray& plain)
{
    // compressBound is the largest size zlib can need for this input, so one call to compress2
    // suffices. That call sets n to the size really used, and the buffer is then cut to it.
    uLongf n = compressBound(uLong(plain.size()));
    QByteArray z;
    Room(z, qsizetype(n));
    z.resize(qsizetype(n));
    compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(plain.constData()),
              uLong(plain.size()), 1);
    z.resize(qsizetype(n));
    return z;
}

// Makes a zlib stream of head followed by that many zero bytes without ever holding the plain
// text, so the stream can unpack to far more than was allocated here. A count of zero or less adds
// nothing behind head.
QByteArray FakeCodec::CompressWithZeros(const QByteArray& head, int64_t zeros)
{
    z_stream s{};
    deflateInit(&s, 9);
    QByteArray out;
    std::vector<char> zero(1 << 20, 0);
    char chunk[65536];
    // A chunk that came back full may mean zlib has more to give, so deflate is called again;
    // space left over means the input has been taken in. The same loop drains the end of the
    // stream when called with Z_FINISH.
    auto feed = [&](const char* p, size_t n, int flush) {
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
        s.avail_in = uInt(n);
        do {
            s.next_out = reinterpret_cast<Bytef*>(chunk);
            s.avail_out = sizeof chunk;
            deflate(&s, flush);
            out.append(chunk, qsizetype(sizeof chunk - s.avail_out));
        } while (s.avail_out == 0);
    };
    feed(head.constData(), size_t(head.size()), Z_NO_FLUSH);
    // The zeros are fed from one block of 1 MiB. For 1,572,864 zeros the first turn feeds
    // 1,048,576, the second the remaining 524,288, and the counter then falls below zero and ends
    // the loop.
    for (; zeros > 0; zeros -= int64_t(zero.size()))
        feed(zero.data(), size_t(std::min<int64_t>(zeros, int64_t(zero.size()))), Z_NO_FLUSH);
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&s);
    return out;
}

// True only when the stream reached its proper end. The size is looked at after each chunk, so the
// output stops growing within 64 KiB of the limit.
bool FakeCodec::Inflate(const QByteArray& z, QByteArray& plain, size_t limit)
{
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return false;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.constData()));
    s.avail_in = uInt(z.size());
    plain.clear();
    Room(plain, z.size() + 65536);
    char chunk[65536];
    int rc = Z_OK;
    // Input that is cut short uses up its bytes with Z_OK, and the next call can make no progress
    // and returns Z_BUF_ERROR. That ends the loop, and the result is false.
    while (rc == Z_OK) {
        s.next_out = reinterpret_cast<Bytef*>(chunk);
        s.avail_out = sizeof chunk;
        rc = inflate(&s, Z_NO_FLUSH);
        plain.append(chunk, qsizetype(sizeof chunk - s.avail_out));
        if (size_t(plain.size()) > limit || (rc == Z_BUF_ERROR && s.avail_in == 0)) break;
    }
    inflateEnd(&s);
    return rc == Z_STREAM_END;
}

// Bit 4 asks for encryption, bit 2 for compression. The two data buffers together must exceed 2
// MiB for the latter: 2,097,152 bytes give 4 and one byte more gives 6. The text is not counted.
// The sum is made in 64 bits so that it cannot wrap.
uint32_t FakeCodec::DefaultFlags(const FakePacket& p)
{
    return 4 | (uint64_t(p.Data.size()) + uint64_t(p.Data2.size()) > 0x200000u ? 2 : 0);
}

// Compression comes before encryption, since cipher text does not shrink. The step is kept apart
// from FrameOfBody because its result depends on no key: PreparedDownload stores it and only the
// encryption is done again for each connection.
QByteArray FakeCodec::PackBody(const FakePacket& p, uint32_t flags)
{
    QByteArray body = EncodeBody(p);
    if (flags & 2) body = Compress(body);
    return body;
}

// Flags of 0 mean that DefaultFlags chooses, which includes encryption. A frame that truly carries
// flags 0 can therefore be made only by calling FrameOfBody directly.
QByteArray FakeCodec::EncodeFrame(const FakePacket& p, const FakeKey& key, uint32_t flags)
{
    if (flags == 0) flags = DefaultFlags(p);
    return FrameOfBody(PackBody(p, flags), key, flags);
}

// The body must already be in the form the flags announce: bit 2 is only written into the head
// here, nothing is compressed.
QByteArray FakeCodec::FrameOfBody(const QByteArray& packed, const FakeKey& key, uint32_t flags)
{
    // One buffer: the body is encrypted straight behind the head (a large reply costs the fake
    // no second copy, so the client's figures carry less of the fake's time).
    const bool encrypt = flags & 5;
    const qsizetype bodySize = encrypt ? CipherSize(packed.size()) : packed.size();
    QByteArray frame;
    Room(frame, 12 + bodySize);
    PutU32(frame, Magic);
    // The length counts the 12 bytes of the head too. A packed body of 100 bytes encrypts to 16 +
    // 96 + 16 = 128, so the field says 140.
    PutU32(frame, uint32_t(12 + bodySize));
    PutU32(frame, flags);
    if (!encrypt) {
        frame += packed;
        return frame;
    }
    // resize keeps the 12 bytes of head already written, and stays within the room taken above, so
    // nothing is copied.
    frame.resize(12 + bodySize);
    EncryptInto(packed, key, frame.data() + 12);
    return frame;
}

// Expects the frame without its magic and length, so flags come first. The steps of sending are
// undone in reverse: decrypt, inflate, then take the fields apart. GetBuf copies what it reads, so
// the packet does not depend on rest afterwards. Bytes behind the last field are not looked at.
bool FakeCodec::DecodeRest(const QByteArray& rest, const FakeKey& key, FakePacket& out)
{
    qsizetype pos = 0;
    uint32_t flags = 0;
    if (!GetU32(rest, pos, flags)) return false;
    // A view: rest outlives it.
    QByteArray body = QByteArray::fromRawData(rest.constData() + 4, rest.size() - 4);
    if (flags & 5) {
        QByteArray plain;
        if (!Decrypt(body, key, plain)) return false;
        // From here body owns its bytes instead of viewing those of rest.
        body = plain;
    }
    if (flags & 2) {
        QByteArray plain;
        // The limit leaves room for two data buffers of 0x10000000 bytes, 64 KiB of text and the
        // 20 bytes of number fields.
        if (!Inflate(body, plain, size_t(0x10000000) * 2 + 0x10000 + 20)) return false;
        body = plain;
    }
    out = FakePacket();
    out.Flags = flags;
    pos = 0;
    // The packet format holds at most 65,535 bytes of text; a longer one is no packet.
    return GetU32(body, pos, out.Code) && GetU32(body, pos, out.Result) && GetBuf(body, pos, out.Text) &&
           out.Text.size() <= 0xFFFF && GetBuf(body, pos, out.Data) && GetBuf(body, pos, out.Data2);
}

// Takes magic and length as given and compares neither with rest, so a test can build heads that
// contradict what follows them.
QByteArray FakeCodec::RawFrame(uint32_t magic, uint32_t length, const QByteArray& rest)
{
    QByteArray b;
    PutU32(b, magic);
    PutU32(b, length);
    return b + rest;
}

// ---------------------------------------------------------------------------------------------
// Certificates

namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Builds one certificate from the subject name to the signature. Without an issuer it signs itself
// with its own key, as a root does. The two day counts are relative to now, and negative ones lie
// in the past.
X509Ptr MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca, const QString& dns,
                 long notBeforeDays, long notAfterDays)
{
    X509Ptr cert(X509_new(), X509_free);
    // Version numbers count from zero, so 2 stands for X.509 v3, the version that may carry the
    // extensions added below.
    X509_set_version(cert.get(), 2);
    uint8_t serial[8];
    RAND_bytes(serial, sizeof serial);
    // With the top bit set, the encoded integer would need a zero byte in front to stay positive;
    // cleared, it fits in 8 bytes.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfterDays * 86400L);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // The issuer name is copied at this call, so for a self-signed certificate the subject must
    // already be filled in.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    auto add = [&](int nid, const QByteArray& value) {
        if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.constData())) {
            X509_add_ext(cert.get(), ext, -1);
            X509_EXTENSION_free(ext);
        }
    };
    if (ca) {
        add(NID_basic_constraints, "critical,CA:TRUE");
        add(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add(NID_basic_constraints, "CA:FALSE");
        add(NID_ext_key_usage, "serverAuth");
        // Clients that find a subject alternative name match the host against it and not against
        // the CN, so the DNS name has to be here as well.
        add(NID_subject_alt_name, "DNS:" + dns.toUtf8());
    }
    // The signature covers all the fields, so it comes last; a change made after it would spoil
    // the certificate.
    X509_sign(cert.get(), issuer ? issuerKey : key, EVP_sha256());
    return cert;
}

void WritePem(const QString& file, const std::function<void(BIO*)>& write)
{
    BIO* bio = BIO_new_file(QFile::encodeName(file).constData(), "w");
    write(bio);
    BIO_free(bio);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

// Writes the CA, the server's certificate and its key as three PEM files. The kind decides who
// signs the server's certificate and when it is valid; the names of the files stay the same.
FakeCertificateSet MakeFakeCertificates(const QString& folder, FakeCertKind kind, const QString& dnsName)
{
    QDir().mkpath(folder);
    FakeCertificateSet set;
    set.CaFile = folder + QStringLiteral("/ca.pem");
    set.ChainFile = folder + QStringLiteral("/server.pem");
    set.KeyFile = folder + QStringLiteral("/server.key");
    PKeyPtr caKey = NewEcKey(NID_X9_62_prime256v1);
    X509Ptr ca = MakeCert(caKey.get(), "Fake Test CA", nullptr, nullptr, true, {}, -1, 30);
    PKeyPtr otherKey = NewEcKey(NID_X9_62_prime256v1);
    X509Ptr other = MakeCert(otherKey.get(), "Fake Unknown CA", nullptr, nullptr, true, {}, -1, 30);
    PKeyPtr serverKey = NewEcKey(NID_X9_62_prime256v1);
    const bool expired = kind == FakeCertKind::Expired;
    // For UnknownCa the second CA signs, while the CA file still receives the first one. A client
    // that trusts only that file then finds no issuer for the server's certificate.
    X509* issuer = kind == FakeCertKind::UnknownCa ? other.get() : ca.get();
    EVP_PKEY* issuerKey = kind == FakeCertKind::UnknownCa ? otherKey.get() : caKey.get();
    // An expired certificate ran from 20 to 10 days ago. The others start a day back, so a small
    // difference between clocks does not make them not yet valid.
    X509Ptr server = MakeCert(serverKey.get(), dnsName.toUtf8().constData(), issuer, issuerKey, false, dnsName,
                              expired ? -20 : -1, expired ? -10 : 30);
    WritePem(set.CaFile, [&](BIO* b) { PEM_write_bio_X509(b, ca.get()); });
    WritePem(set.ChainFile, [&](BIO* b) { PEM_write_bio_X509(b, server.get()); });
    WritePem(set.KeyFile, [&](BIO* b) { PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return set;
}

// ---------------------------------------------------------------------------------------------
// Server

struct FakeEnterpriseServer::Conn {
    int Fd = -1;
    SSL* Ssl = nullptr;
    // Received bytes that do not yet form a whole frame; Service cuts complete frames off its
    // front.
    QByteArray In;
    // All bytes read on this connection, never lowered when frames are consumed, because
    // CutAfterBytes is compared with it.
    int64_t Received = 0;
    // Encrypts the frames in both directions. It starts as the configured initial key and is
    // replaced when the key agreement's second step succeeds, so two connections may hold
    // different keys.
    FakeKey Key{};
    // The server's half of the key agreement, made by the first step and needed by the second.
    PKeyPtr Own{nullptr, EVP_PKEY_free};
    gss_ctx_id_t Gss = GSS_C_NO_CONTEXT;
    // Set once the GSS context is complete; after that a further round is answered with the user's
    // description instead of being fed to the context.
    bool GssDone = false;
    QByteArray GssName;
    QByteArray User; // signed on as
    // The TLS handshake runs a step whenever the socket is ready, so a peer that says nothing
    // keeps no other client waiting; one that is not done by the deadline is dropped.
    bool Handshaking = false;
    // The handshake is waiting to send, so Run polls this socket for POLLOUT instead of POLLIN.
    bool WantWrite = false;
    std::chrono::steady_clock::time_point HandshakeDeadline;
    // SSL_shutdown writes a close-notify, so it must run while the socket is still open.
    // SSL_set_fd does not hand over the descriptor, so it is closed separately at the end. The
    // write can raise SIGPIPE: whoever destroys a connection has to have that signal blocked.
    ~Conn()
    {
        OM_uint32 minor = 0;
        if (Gss != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &Gss, GSS_C_NO_BUFFER);
        if (Ssl) {
            SSL_shutdown(Ssl);
            SSL_free(Ssl);
        }
        if (Fd >= 0) ::close(Fd);
    }
};

FakeEnterpriseServer::FakeEnterpriseServer(Config config) : FConfig(std::move(config)) {}

FakeEnterpriseServer::~FakeEnterpriseServer() { Stop(); }

// Builds the TLS context, the listening socket, the UDP socket on the same port and the wake pipe,
// and only then starts the thread. On an early false, what was opened is already in the members,
// and Stop releases it.
bool FakeEnterpriseServer::Start()
{
    if (FConfig.Tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        FCtx = ctx;
        if (FConfig.Tls12Only) {
            SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
            SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
        } else {
            SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
        }
        SSL_CTX_set_num_tickets(ctx, FConfig.SendTickets ? 2 : 0);
        // A partial write lets SSL_write report each record it has sent, so SendBytes can count
        // its progress and wait for the reader in between.
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (SSL_CTX_use_certificate_chain_file(ctx, QFile::encodeName(FConfig.ChainFile).constData()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, QFile::encodeName(FConfig.KeyFile).constData(), SSL_FILETYPE_PEM) != 1)
            return false;
    }
    const int family = FConfig.IPv6 ? AF_INET6 : AF_INET;
    // Shared by the steps below: bindTo fills it in, getsockname overwrites it with the address
    // really bound, and the port is read from there.
    sockaddr_storage addr{};
    socklen_t len = 0;
    auto bindTo = [&](int fd, uint16_t port) {
        if (FConfig.IPv6) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
            a6->sin6_family = AF_INET6;
            a6->sin6_addr = in6addr_loopback;
            a6->sin6_port = htons(port);
            len = sizeof(sockaddr_in6);
        } else {
            auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
            a4->sin_family = AF_INET;
            a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a4->sin_port = htons(port);
            len = sizeof(sockaddr_in);
        }
        return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    };
    FListen = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 lets the system pick a free port; the real number is read back afterwards.
    if (FListen < 0 || !bindTo(FListen, FConfig.Port) || ::listen(FListen, 8) != 0) return false;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(FConfig.IPv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                               : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    FUdp = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Probes are expected at the same number as the TCP port, so the UDP socket can only be bound
    // once that port is known. If another socket holds this number for UDP, Start fails.
    if (FUdp < 0 || !bindTo(FUdp, FPort)) return false;
    // Neither end may block: Run reads the pipe until it is empty, and Wake must return even when
    // it is full.
    if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    FNewestKey = FConfig.InitialKey;
    FThread = std::thread([this] { Run(); });
    return true;
}

// The thread is joined before the connections and descriptors are touched, since it uses them
// without the lock. Everything released is reset to -1 or null, so the call the destructor makes
// after an explicit Stop finds nothing left to release.
void FakeEnterpriseServer::Stop()
{
    if (FThread.joinable()) {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        // An answer held in HandleFrame waits on this condition and also looks at FStop; without
        // the signal the join would take as long as the hold. Wake does the same for a thread that
        // sits in poll.
        FChanged.notify_all();
        Wake();
        FThread.join();
    }
    {
        // A connection the client already dropped gets its TLS close-notify written into a broken
        // socket: SIGPIPE is held back on this (the test's) thread meanwhile, as on the server's.
        sigset_t pipe, old;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
        FConns.clear();
        const timespec none{0, 0};
        // A SIGPIPE raised meanwhile is pending and would be delivered the moment the old mask
        // returns, so it is taken off first.
        while (sigtimedwait(&pipe, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    for (int* fd : {&FListen, &FUdp, &FWake[0], &FWake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (FCtx) SSL_CTX_free(static_cast<SSL_CTX*>(FCtx));
    FCtx = nullptr;
}

void FakeEnterpriseServer::Wake()
{
    // The byte only makes poll return. When the pipe is full the write fails without harm, because
    // the bytes in it already wake the thread. Before Start there is no pipe and nothing is
    // written.
    if (FWake[1] >= 0) (void)!::write(FWake[1], "w", 1);
}

// The top byte of a code is dropped here and likewise when a request is looked up, so codes that
// differ only there share one handler. A second call for the same code replaces the first, and
// DatabaseAnswer stands aside for a code that has a handler.
void FakeEnterpriseServer::SetHandler(uint32_t code, Handler handler)
{
    std::lock_guard lock(FMutex);
    FHandlers[code & 0xFFFFFF] = std::move(handler);
}

// Only queues the packet. The server's thread sends it on the newest connection whose handshake is
// done, under that connection's key; if there is none on that pass, the packet is discarded, so
// connect first.
void FakeEnterpriseServer::Push(const FakePacket& packet)
{
    {
        std::lock_guard lock(FMutex);
        FOutgoing.push_back(packet);
    }
    Wake();
}

// The bytes go out as they are, without framing or the transport key, after the packets that were
// queued for the same pass.
void FakeEnterpriseServer::SendRaw(const QByteArray& bytes)
{
    {
        std::lock_guard lock(FMutex);
        FOutgoingRaw.push_back(bytes);
    }
    Wake();
}

// The request is carried out after the queued packets of the same pass, so a Push followed by this
// call still reaches the client before the connection ends.
void FakeEnterpriseServer::CloseConnections()
{
    {
        std::lock_guard lock(FMutex);
        FCloseRequested = true;
    }
    Wake();
}

// Compared with the name a connection signed on as, so several connections of one user all end.
void FakeEnterpriseServer::CloseConnectionsOf(const QByteArray& user)
{
    {
        std::lock_guard lock(FMutex);
        FCloseUsers.push_back(user);
    }
    Wake();
}

// Waits until the queued packets, raw bytes and closes have been dealt with; false when ms runs
// out first. FFlushing is needed because Run empties the queues before it writes: without it the
// wait could end while the bytes are still on their way.
bool FakeEnterpriseServer::WaitQueueEmpty(int ms)
{
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] {
        return FOutgoing.empty() && FOutgoingRaw.empty() && FUserPushes.empty() && !FCloseRequested &&
               FCloseUsers.empty() && !FFlushing;
    });
}

std::vector<FakePacket> FakeEnterpriseServer::Requests() const
{
    std::lock_guard lock(FMutex);
    return FRequests;
}

FakeEnterpriseServer::Stats FakeEnterpriseServer::Statistics() const
{
    std::lock_guard lock(FMutex);
    return FStats;
}

// With nth 0 each request of that code is held, with nth 2 only the second one counted from this
// call. A hold ends after ms at the latest. It happens on the server's thread, so the other
// connections get no service meanwhile.
void FakeEnterpriseServer::HoldAnswers(uint32_t code, int ms, int nth)
{
    std::lock_guard lock(FMutex);
    FHeldCode = code & 0xFFFFFF;
    FHoldMs = ms;
    FHoldNth = nth;
    FHoldSeen = 0;
    FHoldArrived = false;
}

void FakeEnterpriseServer::ReleaseAnswers()
{
    {
        std::lock_guard lock(FMutex);
        // No longer equal to the code that is waiting, which ends the wait in HandleFrame, and
        // later requests are not held either.
        FHeldCode = 0;
    }
    FChanged.notify_all();
}

bool FakeEnterpriseServer::AnswerHeld() const
{
    std::lock_guard lock(FMutex);
    return FHoldArrived;
}

// Counts the requests recorded since the server began, not since this call. A request is recorded
// before it is answered, so true does not mean that the client has its reply.
bool FakeEnterpriseServer::WaitForRequests(size_t n, int ms) const
{
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FRequests.size() >= n; });
}

// The key set most recently on any connection: the initial key when a client is accepted, the
// derived one when an agreement completes.
FakeKey FakeEnterpriseServer::TransportKey() const
{
    std::lock_guard lock(FMutex);
    return FNewestKey;
}

// One pass waits in poll, then accepts, answers probes, serves the ready connections, sends what
// the test queued and carries out the closes it asked for. FConns is changed only here and in
// Accept while the thread runs, so reading it on this thread needs no lock, while each change
// takes it for the sake of the test's thread.
void FakeEnterpriseServer::Run()
{
    // A client that went away must not end the test program: SIGPIPE stays blocked on this
    // thread (it is directed at the writing thread) and is taken off again below.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    auto drainPipe = [&pipe] {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) > 0) {
        }
    };
    // Reads the calling thread's own CPU clock, so it gives the server's figure only when run on
    // this thread. It is taken once at the start of a pass, and the work of the current pass shows
    // up with the next one.
    auto cpu = [this] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        std::lock_guard lock(FMutex);
        FStats.CpuMs = double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    while (!FStop) {
        cpu();
        // The three fixed descriptors come first, so connection i is found at index i + 3.
        std::vector<pollfd> fds{{FListen, POLLIN, 0}, {FUdp, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        for (auto& c : FConns) fds.push_back({c->Fd, short(c->WantWrite ? POLLOUT : POLLIN), 0});
        // TLS may have read and decrypted more than Service took. poll cannot see those bytes, so
        // they make this pass go without waiting. Otherwise the wait ends after 200 ms, which also
        // lets handshake deadlines be noticed on silent sockets.
        bool pending = false;
        for (auto& c : FConns)
            if (c->Ssl && SSL_pending(c->Ssl) > 0) pending = true;
        ::poll(fds.data(), fds.size(), pending ? 0 : 200);
        if (FStop) break;
        if (fds[2].revents & POLLIN) {
            char drain[64];
            while (::read(FWake[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) Accept();
        if (fds[1].revents & POLLIN) ServeUdp();
        for (size_t i = 0; i < FConns.size();) {
            Conn& c = *FConns[i];
            // The list can have changed since poll: Accept appends connections without an entry in
            // fds, and an erase moves the later ones down. With A, B and C, once A is gone B
            // stands at index 0 while entry 3 is still A's, so the descriptors differ and B waits
            // for the next pass, when poll reports it again.
            const bool readable = (i + 3 < fds.size() && fds[i + 3].fd == c.Fd && fds[i + 3].revents) ||
                                  (c.Ssl && SSL_pending(c.Ssl) > 0);
            // Handshake is called even when the socket is quiet, because that is where the
            // deadline is checked.
            const bool alive = c.Handshaking ? Handshake(c, readable) : !readable || Service(c);
            if (!alive) {
                // FLocks holds plain pointers to connections, so they go before the connection
                // does. ReleaseLocks takes FMutex itself and therefore has to be called before the
                // lock below.
                ReleaseLocks(&c);
                // The test's thread reads the list (SignedOnUsers): changes to it are made under the lock.
                std::lock_guard lock(FMutex);
                // The number of requests seen so far, which places the sign-off in the order of
                // the requests.
                if (!c.User.isEmpty()) FSignOffs.push_back(FRequests.size());
                FConns.erase(FConns.begin() + qsizetype(i));
                continue;
            }
            ++i;
        }
        // What the test queued goes out on the newest connection, between requests.
        std::deque<FakePacket> pushes;
        std::deque<QByteArray> raws;
        bool close = false;
        {
            // The queues are swapped out under the lock and sent without it. A slow reader can
            // stall a write for seconds, and the test's thread must be able to use the server
            // meanwhile.
            std::lock_guard lock(FMutex);
            pushes.swap(FOutgoing);
            raws.swap(FOutgoingRaw);
            close = std::exchange(FCloseRequested, false);
            // The queue counts as empty only once what it held has been written to the socket.
            FFlushing = true;
        }
        // The newest connection whose handshake is done.
        auto newest = FConns.end();
        // Accept appends at the end, so the last match is the newest.
        for (auto it = FConns.begin(); it != FConns.end(); ++it)
            if (!(*it)->Handshaking) newest = it;
        if (newest != FConns.end()) {
            Conn& c = **newest;
            bool alive = true;
            // Once a write has failed, alive stays false and the remaining packets are not tried.
            for (const FakePacket& p : pushes) alive = alive && SendBytes(c, FakeCodec::EncodeFrame(p, c.Key));
            for (const QByteArray& r : raws) alive = alive && SendBytes(c, r);
            if (!alive) {
                ReleaseLocks(&c);
                std::lock_guard lock(FMutex);
                FConns.erase(newest);
            }
        }
        {
            std::vector<std::pair<QByteArray, FakePacket>> userPushes;
            {
                std::lock_guard lock(FMutex);
                // These go to all connections signed on as the named user, each encrypted under
                // its own key, unlike the packets above that go to the newest one only.
                userPushes.swap(FUserPushes);
            }
            for (const auto& [user, p] : userPushes)
                for (auto& c : FConns)
                    if (c->User == user && !c->Handshaking) SendBytes(*c, FakeCodec::EncodeFrame(p, c->Key));
        }
        if (close) {
            for (auto& c : FConns) ReleaseLocks(c.get());
            std::lock_guard lock(FMutex);
            FConns.clear();
        }
        std::vector<QByteArray> closeUsers;
        {
            std::lock_guard lock(FMutex);
            closeUsers.swap(FCloseUsers);
        }
        for (const QByteArray& user : closeUsers)
            for (size_t i = 0; i < FConns.size();) {
                // The index moves on only when nothing was erased; after an erase the next
                // connection has taken this place.
                if (FConns[i]->User != user) {
                    ++i;
                    continue;
                }
                ReleaseLocks(FConns[i].get());
                std::lock_guard lock(FMutex);
                FConns.erase(FConns.begin() + qsizetype(i));
            }
        drainPipe();
        {
            // Cleared only now that writes and closes are done; the notification that follows lets
            // WaitQueueEmpty look again.
            std::lock_guard lock(FMutex);
            FFlushing = false;
        }
        FChanged.notify_all();
    }
}

// Takes one connection per call; if more are waiting, the listening socket stays readable and the
// next pass takes them. With TLS a connection joins the list still shaking hands, without it the
// connection can be used at once. If the first handshake step fails, it is destroyed without ever
// being listed.
void FakeEnterpriseServer::Accept()
{
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
        std::lock_guard lock(FMutex);
        ++FStats.Accepted;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Never blocks: one connection must not hold up the others (writes wait in SendBytes).
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto c = std::make_unique<Conn>();
    c->Fd = fd;
    c->Key = FConfig.InitialKey;
    {
        std::lock_guard lock(FMutex);
        FNewestKey = c->Key;
    }
    if (FCtx) {
        c->Ssl = SSL_new(static_cast<SSL_CTX*>(FCtx));
        SSL_set_fd(c->Ssl, fd);
        c->Handshaking = true;
        c->HandshakeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHandshakeSeconds);
        // The ClientHello is often there already.
        if (!Handshake(*c, true)) return;
    }
    // The lock guards the list against SignedOnUsers on the test's thread; the slower work above
    // is done without it.
    std::lock_guard lock(FMutex);
    FConns.push_back(std::move(c));
}

// Runs one step and returns whether the connection is to be kept, which is true both when the
// handshake is complete and when it needs more from the peer and still has time.
bool FakeEnterpriseServer::Handshake(Conn& c, bool ready)
{
    // Returns false so that it can stand behind ||: it runs, and counts the failure, only when the
    // deadline test before it has failed.
    auto failed = [this, &c] {
        ERR_clear_error();
        c.Handshaking = false;
        std::lock_guard lock(FMutex);
        ++FStats.FailedHandshakes;
        return false;
    };
    if (!ready) return std::chrono::steady_clock::now() < c.HandshakeDeadline || failed();
    const int r = SSL_accept(c.Ssl);
    if (r == 1) {
        c.Handshaking = c.WantWrite = false;
        std::lock_guard lock(FMutex);
        ++FStats.Handshakes;
        return true;
    }
    // Asked before anything clears the error queue, since the answer depends on it.
    const int e = SSL_get_error(c.Ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return failed();
    c.WantWrite = e == SSL_ERROR_WANT_WRITE;
    return std::chrono::steady_clock::now() < c.HandshakeDeadline || failed();
}

void FakeEnterpriseServer::ServeUdp()
{
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    char buffer[512];
    const ssize_t n = ::recvfrom(FUdp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // A probe is exactly the three bytes HLO; anything else is neither answered nor counted. The
    // count comes before the mode is looked at, so a silent server still shows that it was asked.
    if (n != 3 || std::memcmp(buffer, "HLO", 3) != 0) return;
    {
        std::lock_guard lock(FMutex);
        ++FStats.Probes;
    }
    QByteArray reply;
    switch (FConfig.ProbeMode) {
    case Probe::Silent: return;
    case Probe::Junk: reply = QByteArray("\x01\xff{not json", 11); break;
    case Probe::Json: reply = FConfig.ProbeReply; break;
    }
    ::sendto(FUdp, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr*>(&from), len);
}

// Returns true once all bytes are handed to the socket, in pieces of up to 1 MiB because SSL_write
// takes an int. False means that the connection is beyond use: part of a frame may have gone out,
// and nothing sensible can follow it.
bool FakeEnterpriseServer::SendBytes(Conn& c, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const int piece = int(std::min<qsizetype>(bytes.size() - done, 1 << 20));
        const int w = c.Ssl ? SSL_write(c.Ssl, bytes.constData() + done, piece)
                            : int(::send(c.Fd, bytes.constData() + done, size_t(piece), MSG_NOSIGNAL));
        if (w > 0) {
            done += w;
            continue;
        }
        // The socket does not block: a full send buffer waits for the reader, as long as a
        // blocking write would have (a reader gone for that long is dropped).
        const int e = c.Ssl ? SSL_get_error(c.Ssl, w) : 0;
        // TLS may need to read before it can go on writing, so both wants lead to another try, and
        // the poll below waits for the matching direction. Errno is read here, before later calls
        // can change it.
        const bool retry = c.Ssl ? (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ)
                                 : (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
        ERR_clear_error();
        if (!retry) return false;
        pollfd p{c.Fd, short(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        // The wait starts anew after each bit of progress, so a slow reader is not cut off, only
        // one that takes nothing for the whole time.
        if (::poll(&p, 1, kSendWaitMs) <= 0) return false;
    }
    return true;
}

// Does one read and then handles the frames that are complete; false ends the connection. If more
// than the buffer holds has come in, the rest is picked up on the next pass, through poll or
// SSL_pending.
bool FakeEnterpriseServer::Service(Conn& c)
{
    char buffer[65536];
    const int r = c.Ssl ? SSL_read(c.Ssl, buffer, sizeof buffer) : int(::recv(c.Fd, buffer, sizeof buffer, 0));
    if (r <= 0) {
        // A ticket, a partial record, or nothing yet.
        if (c.Ssl && SSL_get_error(c.Ssl, r) == SSL_ERROR_WANT_READ) return true;
        if (!c.Ssl && r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
        ERR_clear_error();
        return false;
    }
    c.In.append(buffer, r);
    c.Received += r;
    // A negative setting turns this off. With 100, a connection that has received exactly 100
    // bytes is still served; the read that goes beyond ends it before the frames it brought are
    // handled.
    if (FConfig.CutAfterBytes >= 0 && c.Received > FConfig.CutAfterBytes) return false;
    // Every complete frame in turn; a broken head ends the connection.
    while (c.In.size() >= 8) {
        qsizetype pos = 0;
        uint32_t magic = 0, length = 0;
        GetU32(c.In, pos, magic);
        GetU32(c.In, pos, length);
        // The length includes the 12 bytes of the head, so a smaller one cannot be right. The
        // upper bound is tested before room for the frame is taken.
        if (magic != FakeCodec::Magic || length < 12 || length > 0x10000000u) return false;
        if (c.In.size() < qsizetype(length)) {
            // The announced length is known before the body has come in, so the buffer is grown
            // once instead of step by step while a large frame arrives.
            if (c.In.capacity() < qsizetype(length)) {
                QByteArray grown;
                Room(grown, qsizetype(length));
                grown.append(c.In);
                c.In.swap(grown);
            }
            break;
        }
        // Skips magic and length; flags come first in what remains, as DecodeRest expects. This is
        // a view into c.In, so the frame may be removed only after HandleFrame has returned.
        const QByteArray rest = QByteArray::fromRawData(c.In.constData() + 8, length - 8);
        const bool handled = HandleFrame(c, rest);
        c.In.remove(0, length);
        if (!handled) return false;
    }
    return true;
}

// Decodes, records and answers one request; false ends the connection. The order on the wire is
// the reply's PushesFirst, then the reply, then the pushes caused by the request.
bool FakeEnterpriseServer::HandleFrame(Conn& c, const QByteArray& rest)
{
    using Clock = std::chrono::steady_clock;
    // Adds up the time from decoding to the finished answer, including a hold, and the time of
    // encoding. The reply's DelayMs and the socket writes are left out.
    auto busy = [this](Clock::time_point since) {
        std::lock_guard lock(FMutex);
        FStats.BusyMs += std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    };
    const Clock::time_point start = Clock::now();
    FakePacket request;
    if (!FakeCodec::DecodeRest(rest, c.Key, request)) return false;
    {
        std::lock_guard lock(FMutex);
        // Recorded before the answer is worked out, so a request that is held, refused or dropped
        // is on the list too.
        FRequests.push_back(request);
    }
    FChanged.notify_all();
    {
        std::unique_lock lock(FMutex);
        const uint32_t code = request.Code & 0xFFFFFF;
        if (FHeldCode == code && (FHoldNth == 0 || ++FHoldSeen == FHoldNth)) {
            FHoldArrived = true;
            // The wait gives up the mutex, so ReleaseAnswers and Stop can take it and change what
            // the condition looks at.
            FChanged.wait_for(lock, std::chrono::milliseconds(FHoldMs), [&] { return FHeldCode != code || FStop; });
        }
    }
    std::vector<FakePacket> pushes;
    FakeReply reply;
    bool dropped = false;
    // Each of these returns true when it has filled the reply, and the rest are then not asked.
    // Answer comes last and gives a reply for any code.
    if (!ServerDatabasesAnswer(c, request, reply) && !LinksAnswer(c, request, reply) &&
        !DatabaseAnswer(c, request, reply, pushes, dropped))
        reply = Answer(c, request);
    if (dropped) return false;
    const uint32_t requestCode = request.Code & 0xFFFFFF;
    // Results 0 and 23 both count as signed on, also when a handler made the reply. From then on
    // pushes, rules and lock messages use this name.
    if ((requestCode == 0x19001 || requestCode == 0x19647) && (reply.Packet.Result == 0 || reply.Packet.Result == 23) &&
        !reply.NoReply && !reply.Close) {
        std::lock_guard lock(FMutex);
        c.User = request.Data;
    }
    busy(start);
    if (reply.DelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
    for (const FakePacket& p : reply.PushesFirst)
        if (!SendBytes(c, FakeCodec::EncodeFrame(p, c.Key))) return false;
    // Raw bytes take the place of the normal frame and are sent before Close is looked at, so a
    // reply can be part of a frame followed by the end of the connection.
    if (!reply.Raw.isEmpty() && !SendBytes(c, reply.Raw)) return false;
    if (reply.Close) return false;
    if (!reply.Raw.isEmpty()) return true;
    if (reply.NoReply) return true;
    // A reply that names no code answers under the request's own, top byte included.
    if (reply.Packet.Code == 0) reply.Packet.Code = request.Code;
    // Kept because the lines below may replace c.Key while this reply still has to go out under
    // the old one.
    const FakeKey replyKey = c.Key;
    // The agreement's second step is answered under the old key; then the new one holds.
    if ((request.Code & 0xFFFFFF) == 0x19602 && reply.Packet.Result == 0 && c.Own) {
        const QByteArray hex = DeriveHex(c.Own.get(), request.Data);
        // A peer key that cannot be used leaves the old key in force, although the reply still
        // reports success.
        if (!hex.isEmpty()) {
            FakeKey next{};
            LMDKeyFromPassword(next.data(), 32, QString::fromLatin1(hex));
            c.Key = next;
            std::lock_guard lock(FMutex);
            FNewestKey = next;
        }
    }
    const Clock::time_point encoding = Clock::now();
    // A ready-made body only needs encrypting; the fields of the packet are then not encoded, so
    // they must agree with it.
    const QByteArray frame = reply.Body.isEmpty() ? FakeCodec::EncodeFrame(reply.Packet, replyKey, reply.Packet.Flags)
                                                  : FakeCodec::FrameOfBody(reply.Body, replyKey, reply.BodyFlags);
    busy(encoding);
    if (!SendBytes(c, frame)) return false;
    ReplyWritten(request.Code);
    bool echo = false;
    {
        std::lock_guard lock(FMutex);
        echo = FEcho;
    }
    // Sent after the reply, so a client that gets an echo of its own change has had its answer
    // first.
    SendPushes(c, pushes, echo);
    return true;
}

// The test's handler comes first, then sign-on, key agreement, identity providers and account
// requests. A code nobody knows is answered with success and empty buffers.
FakeReply FakeEnterpriseServer::Answer(Conn& c, const FakePacket& request)
{
    const uint32_t code = request.Code & 0xFFFFFF;
    Handler handler;
    {
        std::lock_guard lock(FMutex);
        auto it = FHandlers.find(code);
        // Copied under the lock and called outside it, so a handler may itself call methods that
        // take the lock, such as Push.
        if (it != FHandlers.end()) handler = it->second;
    }
    if (handler) return handler(request);
    FakeReply reply;
    if (SignOnAnswer(c, request, reply)) return reply;
    if (code == 0x19601) {
        switch (FConfig.Agreement) {
        case KeyAgreement::Refuse:
            reply.Packet.Result = 9;
            reply.Packet.Text = "Key agreement refused.";
            return reply;
        case KeyAgreement::BadPem:
            reply.Packet.Text = QByteArray::number(FConfig.Curve);
            reply.Packet.Data = "-----BEGIN PUBLIC KEY-----\nbm90IGEga2V5\n-----END PUBLIC KEY-----\n";
            return reply;
        case KeyAgreement::HugePem:
            reply.Packet.Text = QByteArray::number(FConfig.Curve);
            reply.Packet.Data = QByteArray(5000, 'A');
            return reply;
        case KeyAgreement::ForeignCurve:
        case KeyAgreement::Normal: break;
        }
        // The text goes on naming the configured curve, but the key lies on another: P-256 when
        // P-384 is configured, otherwise P-384.
        const int keyCurve = FConfig.Agreement == KeyAgreement::ForeignCurve
                                 ? (FConfig.Curve == NID_secp384r1 ? NID_X9_62_prime256v1 : NID_secp384r1)
                                 : FConfig.Curve;
        // Kept for the second step. Asking for the first step again replaces it, and a secret is
        // then derived from the newer key.
        c.Own = NewEcKey(keyCurve);
        reply.Packet.Text = QByteArray::number(FConfig.Curve);
        if (c.Own) reply.Packet.Data = PublicPem(c.Own.get());
        std::lock_guard lock(FMutex);
        FStats.ServerPem = reply.Packet.Data;
        return reply;
    }
    // Only records the client's key and reports success; HandleFrame derives the shared key,
    // because it has to happen around the sending of this reply.
    if (code == 0x19602) {
        std::lock_guard lock(FMutex);
        FStats.ClientPem = request.Data;
        return reply;
    }
    if (code == 0x19630) {
        std::lock_guard lock(FMutex);
        if (FOidcProviders.isEmpty()) {
            reply.Packet.Result = 2;
            reply.Packet.Text = "No identity providers are configured.";
        } else {
            reply.Packet.Data = FOidcProviders;
        }
        return reply;
    }
    if (AccountAnswer(c, request, reply)) return reply;
    // Anything else: success, nothing in the buffers.
    return reply;
}

} // namespace fltest

namespace fltest {

void FakeEnterpriseServer::SetUser(const QByteArray& name, FakeUser user)
{
    std::lock_guard lock(FMutex);
    FUsers[name] = std::move(user);
}

void FakeEnterpriseServer::SetOidcProviders(const QByteArray& xml)
{
    std::lock_guard lock(FMutex);
    FOidcProviders = xml;
}

// Passkeys use the same table: for them the token is the credential's id in the client's response.
void FakeEnterpriseServer::SetToken(const QByteArray& token, const QByteArray& user)
{
    std::lock_guard lock(FMutex);
    FTokens[token] = user;
}

std::vector<QByteArray> FakeEnterpriseServer::Descriptions() const
{
    std::lock_guard lock(FMutex);
    return FDescriptions;
}

int FakeEnterpriseServer::SspiContinues() const
{
    std::lock_guard lock(FMutex);
    return FSspiContinues;
}

std::vector<QByteArray> FakeEnterpriseServer::SspiNames() const
{
    std::lock_guard lock(FMutex);
    return FSspiNames;
}

namespace {

FakeReply Refusal(uint32_t result, const QByteArray& text)
{
    FakeReply r;
    r.Packet.Result = result;
    r.Packet.Text = text;
    return r;
}

// Text that is not JSON, or has no string named code, gives an empty result, which UserAnswer
// takes as no code given.
QByteArray CodeOfDescription(const QByteArray& description)
{
    const QJsonDocument doc = QJsonDocument::fromJson(description);
    return doc.object().value(QLatin1String("code")).toString().toUtf8();
}

} // namespace

// Turns the scripted result of a user into a reply, once the caller has accepted the name,
// password or token. A result that asks for a second step is lifted when the request's description
// carries an acceptable code, and the user's JSON is then returned as success.
FakeReply FakeEnterpriseServer::UserAnswer(const QByteArray& name, const FakePacket& request)
{
    FakeUser user;
    {
        std::lock_guard lock(FMutex);
        auto it = FUsers.find(name);
        if (it == FUsers.end()) return Refusal(4, "Unknown user.");
        user = it->second;
    }
    FakeReply r;
    const QByteArray code = CodeOfDescription(request.Text);
    // If the user has a Code, it must match; without one any non-empty code will do. With Code
    // 123456 and result 21, a request without a code gets the 21, one with 000000 is refused with
    // 4, and one with 123456 succeeds.
    const bool answered = !code.isEmpty() && (user.Code.isEmpty() || code == user.Code);
    switch (user.Result) {
    case 0: break;
    case 21:
        if (answered) break;
        if (!code.isEmpty()) return Refusal(4, "Invalid code.");
        r.Packet.Result = 21;
        r.Packet.Text = user.Text;
        r.Packet.Data = user.TrustAllowed ? "true" : "false";
        return r;
    // Unlike 21, a wrong code is not refused here: the same question is sent again.
    case 22:
        if (answered) break;
        r.Packet.Result = 22;
        r.Packet.Text = user.Text;
        r.Packet.Data = user.Png;
        r.Packet.Data2 = user.Secret;
        return r;
    case 33:
    case 34:
        if (answered) break;
        r.Packet.Result = user.Result;
        r.Packet.Data = user.Options;
        return r;
    // Carries the user's JSON as a success does, and HandleFrame treats the connection as signed
    // on.
    case 23:
        r.Packet.Result = 23;
        r.Packet.Data = user.Json;
        return r;
    default: return Refusal(user.Result, user.Text);
    }
    r.Packet.Data = user.Json;
    return r;
}

// Runs one round of a GSS sign-on; its state lives in the connection between requests. The first
// round returns the acceptor's token, later ones return tokens with result 49 until the context is
// complete, and the description of the user ends it.
FakeReply FakeEnterpriseServer::GssAnswer(Conn& c, const FakePacket& request, bool first)
{
    OM_uint32 minor = 0;
    // A new start on the same connection throws the earlier context away; its tokens would not fit
    // the new exchange.
    if (first && c.Gss != GSS_C_NO_CONTEXT) {
        gss_delete_sec_context(&minor, &c.Gss, GSS_C_NO_BUFFER);
        c.GssDone = false;
    }
    if (!c.GssDone) {
        gss_buffer_desc input{size_t(request.Data.size()), const_cast<char*>(request.Data.constData())};
        gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
        gss_name_t source = GSS_C_NO_NAME;
#if defined(__SANITIZE_ADDRESS__)
        // gss-ntlmssp never frees the digests it fetches from OpenSSL; that is not ours to find.
        __lsan::ScopedDisabler ntlmDigests;
#endif
        const OM_uint32 major = gss_accept_sec_context(&minor, &c.Gss, GSS_C_NO_CREDENTIAL, &input,
                                                       GSS_C_NO_CHANNEL_BINDINGS, &source, nullptr, &output, nullptr,
                                                       nullptr, nullptr);
        // Copied first, because the next call frees the memory the library allocated.
        const QByteArray token(static_cast<const char*>(output.value), int(output.length));
        gss_release_buffer(&minor, &output);
        if (GSS_ERROR(major)) {
            if (source != GSS_C_NO_NAME) gss_release_name(&minor, &source);
            return Refusal(4, "Authentication failed.");
        }
        if (major == GSS_S_COMPLETE) {
            // The name can only be relied on once the context is complete, so it is read here and
            // kept for the final round.
            c.GssDone = true;
            gss_buffer_desc shown = GSS_C_EMPTY_BUFFER;
            gss_display_name(&minor, source, &shown, nullptr);
            c.GssName = QByteArray(static_cast<const char*>(shown.value), int(shown.length));
            gss_release_buffer(&minor, &shown);
            std::lock_guard lock(FMutex);
            FSspiNames.push_back(c.GssName);
        }
        if (source != GSS_C_NO_NAME) gss_release_name(&minor, &source);
        // A final token of the acceptor (SPNEGO's closing message) still goes to the client, with
        // result 49; the description is answered on the next round.
        if (first || !c.GssDone || !token.isEmpty()) {
            // Leaves with the token and waits for the client's next round. When the context was
            // completed in a later round without a token, control goes on below and the
            // description is the answer of this same round.
            FakeReply r;
            if (!first) {
                r.Packet.Result = 49;
                std::lock_guard lock(FMutex);
                ++FSspiContinues;
            }
            r.Packet.Data = token;
            return r;
        }
    }
    FakeReply r;
    std::lock_guard lock(FMutex);
    // A name without a scripted user is still signed on, since the context was accepted, and gets
    // a JSON object holding only its name.
    auto it = FUsers.find(c.GssName);
    r.Packet.Data = it != FUsers.end() ? it->second.Json
                                        : QJsonDocument(QJsonObject{{"name", QString::fromUtf8(c.GssName)}})
                                              .toJson(QJsonDocument::Compact);
    return r;
}

// Returns true when reply holds the answer. False leaves the request to the rest of Answer, which
// happens when the test has set up nothing for that way of signing on.
bool FakeEnterpriseServer::SignOnAnswer(Conn& c, const FakePacket& request, FakeReply& reply)
{
    const uint32_t code = request.Code & 0xFFFFFF;
    switch (code) {
    case 0x19001:
    case 0x19647:
    case 0x19612:
    case 0x19621:
    case 0x19631:
    case 0x19642: {
        std::lock_guard lock(FMutex);
        // Recorded before the request is judged, so the descriptions of refused sign-ons are kept
        // as well.
        FDescriptions.push_back(request.Text);
        break;
    }
    default: break;
    }
    auto userOfToken = [this](const QByteArray& token, QByteArray& user) {
        std::lock_guard lock(FMutex);
        auto it = FTokens.find(token);
        if (it == FTokens.end()) return false;
        user = it->second;
        return true;
    };
    switch (code) {
    case 0x19001:
    case 0x19647: {
        FakeUser user;
        {
            std::lock_guard lock(FMutex);
            // With no users set at all the request is passed on; as soon as one is set, an unknown
            // name or a wrong password is refused. The lock ends with this block because
            // UserAnswer takes it again.
            if (FUsers.empty()) return false;
            auto it = FUsers.find(request.Data);
            if (it == FUsers.end() || it->second.Password != request.Data2) {
                reply = Refusal(4, "Invalid user name or password.");
                return true;
            }
        }
        reply = UserAnswer(request.Data, request);
        return true;
    }
    case 0x19611:
    case 0x19612:
        if (!FConfig.Gssapi) return false;
        reply = GssAnswer(c, request, code == 0x19611);
        return true;
    case 0x19621:
    case 0x19631: {
        QByteArray user;
        if (!userOfToken(request.Data2, user)) {
            // An empty token with a code is passed on when the test has set no tokens; in the
            // other cases an unknown token is refused.
            if (request.Data2.isEmpty() && !CodeOfDescription(request.Text).isEmpty()) {
                std::lock_guard lock(FMutex);
                if (FTokens.empty()) return false;
            }
            reply = Refusal(4, "Invalid token.");
            return true;
        }
        reply = UserAnswer(user, request);
        return true;
    }
    case 0x19641: {
        std::lock_guard lock(FMutex);
        if (FTokens.empty()) return false;
        reply.Packet.Data = R"({"publicKey":{"challenge":"Y2hhbGxlbmdl","rpId":"localhost"}})";
        return true;
    }
    case 0x19642: {
        // Data that is not a JSON object yields an empty id, which is then looked up like any
        // other.
        const QJsonObject response = QJsonDocument::fromJson(request.Data).object();
        QByteArray user;
        if (!userOfToken(response.value(QLatin1String("id")).toString().toUtf8(), user)) {
            reply = Refusal(4, "Unknown passkey.");
            return true;
        }
        reply = UserAnswer(user, request);
        return true;
    }
    default: return false;
    }
}

} // namespace fltest

// ---- Shared databases: the requests of the controller change the server's copy ----
#include "model/flIconItems.h"
#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "model/flXmlParser.h"

#include <QBuffer>

namespace fltest {

// One database of the server and, for each user, the last download made from it. A prepared
// download may be reused only for the same secret, code and Data2, and all are dropped when the
// database changes. Its body is packed but not encrypted, so it suits a connection with any key.
struct FakeEnterpriseServer::SharedDb {
    QString Name;
    std::unique_ptr<TPassFile> Db;
    struct Prepared {
        QString Secret;
        uint32_t Code = 0;
        QByteArray Data2;
        QByteArray Data;
        QByteArray Body;
        uint32_t Flags = 0;
    };
    std::map<QByteArray, Prepared> Downloads; // by user; cleared on every change
};

// An exception from the loader becomes a null pointer, so damaged bytes sent by a client end in an
// error reply and not in the end of the thread. Callers have to test for null.
std::unique_ptr<TPassFile> ReadPlainContainer(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    try {
        return LoadPassFileWithPassword(b, QString(), nullptr);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Lists come with line ends of either kind: the split is at the line feed, and trimming removes a
// carriage return. Blank lines vanish, so "a", an empty line and "b" give two entries.
QStringList ListOf(const QByteArray& text)
{
    QStringList out;
    for (const QString& l : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QString f = l.trimmed();
        if (!f.isEmpty()) out << f;
    }
    return out;
}

// A group takes its whole subtree along, so that a lookup cannot find an entry whose folder was
// deleted. For a removal it must run before the item is extracted, while the pointer is still
// good.
void Index(TPassFile& db, TInfo2Item* item, bool add)
{
    if (add) db.AddToIndex(item);
    else db.DeleteFromIndex(item);
    if (item->IsGroup())
        for (const auto& sub : item->SubItems()) Index(db, sub.get(), add);
}

} // namespace

// Names are compared in lower case throughout. A container that cannot be read is stored with a
// null database, which the methods using it test for. Replacing a database also drops its prepared
// downloads.
void FakeEnterpriseServer::SetDatabase(const QString& name, const QByteArray& container)
{
    auto shared = std::make_shared<SharedDb>();
    shared->Name = name;
    shared->Db = ReadPlainContainer(container);
    std::lock_guard lock(FMutex);
    FDatabases[name.toLower()] = shared;
}

// Gives the live object without taking the lock, and the server's thread changes the same object
// while it answers. It stays owned by the server and lasts until SetDatabase replaces it. After a
// change through this pointer, TouchDatabase has to be called.
TPassFile* FakeEnterpriseServer::SharedDatabase(const QString& name) const
{
    auto it = FDatabases.find(name.toLower());
    return it == FDatabases.end() ? nullptr : it->second->Db.get();
}

void FakeEnterpriseServer::TouchDatabase(const QString& name)
{
    // Without this, PreparedDownload would go on handing out the state before the change.
    if (auto it = FDatabases.find(name.toLower()); it != FDatabases.end()) it->second->Downloads.clear();
}

// Takes no lock, though FDatabases is otherwise guarded by FMutex. False means that the database
// is unknown or unreadable. Saving, encrypting and packing are done once and reused, which leaves
// only the encryption for the transport to a repeated download.
bool FakeEnterpriseServer::PreparedDownload(const QString& name, const QByteArray& user, const QString& secret,
                                            uint32_t code, const QByteArray& data2, FakeReply& reply)
{
    auto it = FDatabases.find(name.toLower());
    if (it == FDatabases.end() || !it->second->Db) return false;
    SharedDb& shared = *it->second;
    // Creates an empty entry for a user seen for the first time; the empty body then leads to a
    // new preparation. There is one entry per user, so a request with another secret or code
    // overwrites it.
    SharedDb::Prepared& p = shared.Downloads[user];
    if (p.Body.isEmpty() || p.Secret != secret || p.Code != code || p.Data2 != data2) {
        // The copy carries the server's time of the download: an offline change is later
        // checked against it (an item changed on the server after it is newer than the copy).
        // A prepared download is made again after every change, so its time stays right.
        shared.Db->ServerTime = fl::Now();
        const TPassFile& db = *shared.Db;
        // Encrypted for the user who asks, under the database's own key settings.
        TCurFile settings;
        settings.KDFType = db.KDFType;
        settings.KDFSalt = db.FingerPrint;
        settings.KDFIterations = db.KDFIterations;
        FakePacket packet;
        packet.Code = code;
        packet.Data = db.SaveToBytes(true, settings.KeyFromPassword(secret, nullptr));
        packet.Data2 = data2;
        p.Secret = secret;
        p.Code = code;
        p.Data2 = data2;
        p.Data = packet.Data;
        // Stored with the body, because the head of the frame must announce the same flags the
        // body was packed with.
        p.Flags = FakeCodec::DefaultFlags(packet);
        p.Body = FakeCodec::PackBody(packet, p.Flags);
    }
    reply.Packet.Code = code;
    reply.Packet.Data = p.Data;
    reply.Packet.Data2 = p.Data2;
    reply.Body = p.Body;
    reply.BodyFlags = p.Flags;
    return true;
}

QByteArray FakeEnterpriseServer::UserOf(const Conn& c) { return c.User; }

// Saved under the lock, so the copy cannot fall in the middle of a change. Empty when the database
// is unknown or could not be read.
QByteArray FakeEnterpriseServer::Database(const QString& name) const
{
    std::lock_guard lock(FMutex);
    auto it = FDatabases.find(name.toLower());
    if (it == FDatabases.end() || !it->second->Db) return QByteArray();
    return it->second->Db->SaveToBytes(false, TKey256{});
}

// Rules are tried in the order they were added and the first match wins, so a narrow rule must
// come before a wide one.
void FakeEnterpriseServer::AddRule(FakeRule rule)
{
    std::lock_guard lock(FMutex);
    FRules.push_back(std::move(rule));
}

void FakeEnterpriseServer::ClearRules()
{
    std::lock_guard lock(FMutex);
    FRules.clear();
}

void FakeEnterpriseServer::SetEcho(bool echo)
{
    std::lock_guard lock(FMutex);
    FEcho = echo;
}

// Reaches the connections signed on under this name when the server's thread gets to it; if there
// are none, the packet is lost.
void FakeEnterpriseServer::PushToUser(const QByteArray& user, const FakePacket& packet)
{
    {
        std::lock_guard lock(FMutex);
        FUserPushes.emplace_back(user, packet);
    }
    Wake();
}

std::map<QString, QByteArray> FakeEnterpriseServer::Rights() const
{
    std::lock_guard lock(FMutex);
    return FRights;
}

QStringList FakeEnterpriseServer::Revoked() const
{
    std::lock_guard lock(FMutex);
    return FRevoked;
}

// Locks are filed under the lower-case fingerprint and belong to a connection; the name given is
// that of its user.
QByteArray FakeEnterpriseServer::LockHolder(const QString& fingerprint) const
{
    std::lock_guard lock(FMutex);
    auto it = FLocks.find(fingerprint.toLower());
    return it == FLocks.end() ? QByteArray() : it->second->User;
}

std::vector<size_t> FakeEnterpriseServer::SignOffs() const
{
    std::lock_guard lock(FMutex);
    return FSignOffs;
}

// In the order the connections were accepted. A user with two connections appears twice, and one
// not signed on is left out.
std::vector<QByteArray> FakeEnterpriseServer::SignedOnUsers() const
{
    std::lock_guard lock(FMutex);
    std::vector<QByteArray> out;
    for (const auto& c : FConns)
        if (!c->User.isEmpty()) out.push_back(c->User);
    return out;
}

// Must run before the connection is destroyed, since FLocks keeps its bare address and LockHolder
// follows it. Takes FMutex, so the caller must not hold it.
void FakeEnterpriseServer::ReleaseLocks(Conn* c)
{
    std::lock_guard lock(FMutex);
    for (auto it = FLocks.begin(); it != FLocks.end();) it = it->second == c ? FLocks.erase(it) : std::next(it);
}

// Each copy is encoded separately because the connections have different keys. The sender is left
// out unless echo is on, and connections not signed on get nothing.
void FakeEnterpriseServer::SendPushes(Conn& from, const std::vector<FakePacket>& pushes, bool echo)
{
    for (const FakePacket& p : pushes)
        for (auto& c : FConns)
            if ((c.get() != &from || echo) && !c->User.isEmpty()) SendBytes(*c, FakeCodec::EncodeFrame(p, c->Key));
}

// Applies a request to the server's copy of a database and collects the pushes that tell the
// others. True means that reply is filled, or that dropped asks for the connection to end. False
// passes the request on, which is also what happens when the database is unknown.
bool FakeEnterpriseServer::DatabaseAnswer(Conn& c, const FakePacket& request, FakeReply& reply,
                                          std::vector<FakePacket>& pushes, bool& dropped)
{
    const uint32_t code = request.Code & 0xFFFFFF;
    // These three codes name the database by its fingerprint in Text; the others name it by its
    // name.
    const bool rights = code == 0x19036 || code == 0x19038 || code == 0x19039;
    if (!rights && (code < 0x19101 || code > 0x193FF)) return false;
    // Held until the method returns, so nothing called below may take FMutex again. The pushes are
    // only collected for that reason as well; HandleFrame sends them later without the lock.
    std::unique_lock lock(FMutex);
    if (FHandlers.count(code)) return false;
    std::shared_ptr<SharedDb> shared;
    const QString name = QString::fromUtf8(request.Text);
    if (rights) {
        for (const auto& [key, db] : FDatabases)
            if (db->Db && db->Db->FingerPrint.compare(name, Qt::CaseInsensitive) == 0) shared = db;
    } else if (auto it = FDatabases.find(name.toLower()); it != FDatabases.end()) {
        shared = it->second;
    }
    if (!shared || !shared->Db) return false;
    TPassFile& db = *shared->Db;
    shared->Downloads.clear(); // whatever the request does to the database
    // Finds the first rule for this code that fits the user and the object. An empty user or
    // fingerprint in a rule fits all.
    auto refusal = [&](const QString& object, FakeRule& out) {
        for (const FakeRule& r : FRules)
            if ((r.User.isEmpty() || r.User == c.User) && r.Code == code &&
                (r.Fingerprint.isEmpty() || r.Fingerprint.compare(object, Qt::CaseInsensitive) == 0)) {
                out = r;
                return true;
            }
        return false;
    };
    const QString object = QString::fromUtf8(request.Data2);
    const bool isList = code == 0x19115 || code == 0x19133 || code == 0x19134;
    FakeRule rule;
    // A refusal comes before any change to the data. The list requests are left out here, because
    // their rules are applied to each item in turn.
    if (!isList && refusal(object, rule)) {
        if (rule.Drop) {
            dropped = true;
            return true;
        }
        reply.Packet.Result = rule.Result;
        reply.Packet.Text = rule.Text;
        return true;
    }
    auto push = [&](const QByteArray& data, const QByteArray& data2) {
        FakePacket p;
        p.Code = code;
        p.Text = request.Text;
        p.Data = data;
        p.Data2 = data2;
        pushes.push_back(p);
    };
    // Returns true because an error is also an answer; the cases below can then leave with a
    // single return.
    auto fail = [&](uint32_t result, const QByteArray& text) {
        reply.Packet.Result = result;
        reply.Packet.Text = text;
        return true;
    };
    // No fingerprint means the top level. Null means that the folder does not exist or that the
    // item is an entry, which the callers report as not found.
    auto folderOf = [&](const QString& f) -> TInfo2Items* {
        if (f.isEmpty()) return &db.Passwords();
        TInfo2Item* folder = db.Passwords().FindByFinger(f, true);
        return folder && folder->IsGroup() ? &folder->SubItems() : nullptr;
    };
    switch (code) {
    case 0x19101:
    case 0x1910C: {
        std::unique_ptr<TPassFile> in = ReadPlainContainer(request.Data);
        TInfo2Item* local = db.FindItem(object);
        if (!in || in->Passwords().Count() < 1) return fail(6, "Object corrupted.");
        if (!local) return fail(2, "Object not found.");
        // The first code replaces the item's content as a whole, the second copies only its
        // properties.
        if (code == 0x19101) local->Assign(*in->Passwords()[0]);
        else in->Passwords()[0]->CopyPropsTo(*local);
        push(request.Data, request.Data2);
        return true;
    }
    case 0x19102:
    case 0x19107: {
        std::unique_ptr<TPassFile> in = ReadPlainContainer(request.Data);
        if (!in || in->Passwords().Count() < 1) return fail(6, "Object corrupted.");
        // A replayed create of an item it holds already changes nothing.
        if (db.FindItem(in->Passwords()[0]->FingerPrint())) return true;
        TInfo2Items* target = folderOf(object);
        if (!target) return fail(2, "Object not found.");
        TInfo2Item* added = target->Add();
        added->Assign(*in->Passwords()[0]);
        // Done after Assign, since only then are the fingerprint and any items beneath it those
        // that later lookups ask for.
        Index(db, added, true);
        push(request.Data, request.Data2);
        return true;
    }
    case 0x19103: {
        if (!db.FindItem(object)) return fail(2, "Object not found.");
        // The same connection may lock an item again. Another connection is refused even when the
        // same user holds the lock, because locks are tied to connections.
        auto it = FLocks.find(object.toLower());
        if (it != FLocks.end() && it->second != &c)
            return fail(3, "The item is locked by " + it->second->User + ".");
        FLocks[object.toLower()] = &c;
        reply.Packet.Data2 = request.Data2;
        return true;
    }
    case 0x19104: {
        // Only the holder's own lock is removed; the request succeeds in any case.
        auto it = FLocks.find(object.toLower());
        if (it != FLocks.end() && it->second == &c) FLocks.erase(it);
        return true;
    }
    case 0x19108: {
        TInfo2Item* folder = db.FindItem(object);
        if (!folder || !folder->IsGroup()) return fail(2, "Object not found.");
        folder->SubItems().SetID(QString::fromUtf8(request.Data));
        push(request.Data, request.Data2);
        return true;
    }
    case 0x19109: {
        TInfo2Item* item = db.Passwords().FindByFinger(object, true);
        TInfo2Items* target = folderOf(QString::fromUtf8(request.Data));
        if (!item || !target) return fail(2, "Object not found.");
        // Tested before the move, so a refused one changes nothing and pushes nothing.
        if (!CanPlaceItemIn(item, target)) return fail(4, "Access denied");
        item->SetCollection(target);
        push(request.Data, request.Data2);
        return true;
    }
    case 0x1910A: {
        bool ok = false;
        const uint32_t crc = object.toUInt(&ok);
        if (!ok) return fail(6, "Object corrupted.");
        // An icon already held under this number is not loaded again, but the push still goes out
        // and the request succeeds.
        if (db.IconItems().FindIcon(crc) < 0) {
            QByteArray bytes = request.Data;
            QBuffer b(&bytes);
            b.open(QIODevice::ReadOnly);
            TIconItem* icon = db.IconItems().Add();
            try {
                icon->LoadFromStream(b);
            } catch (...) {
                // The icon was appended before it was loaded, so on failure the last one is taken
                // off and the list is as before.
                db.IconItems().Delete(db.IconItems().Count() - 1);
                return fail(6, "Object corrupted.");
            }
        }
        push(request.Data, request.Data2);
        return true;
    }
    case 0x1910B: {
        const int index = db.IconItems().FindIcon(object.toUInt());
        if (index < 0) return fail(2, "Object not found.");
        // The icon is marked and not removed, so it keeps its place in the list.
        db.IconItems()[index]->Hidden = true;
        push(QByteArray(), request.Data2);
        return true;
    }
    case 0x19115:
    case 0x19133:
    case 0x19134: {
        // Only the items really dealt with are listed, so reply and push name those and not all
        // that were asked for. If A is allowed and B refused, the reply is a success with A in
        // Data2 and B's text in Data; with B alone it is a refusal. Items not found are passed
        // over in silence.
        QStringList done;
        QByteArray error;
        FakeRule refused;
        bool anyRefused = false;
        for (const QString& f : ListOf(request.Data2)) {
            if (refusal(f, rule)) {
                error = rule.Text;
                refused = rule;
                anyRefused = true;
                continue;
            }
            // A restore looks for the item in the trash can only; the two deletions look in the
            // whole database.
            TInfo2Item* item = code == 0x19134 ? db.TrashCan().FindByFinger(f, true) : db.FindItem(f);
            if (!item) continue;
            if (code == 0x19134) {
                TInfo2Items* home = item->GetOriginalCollection();
                // An item whose old folder is gone, or lies in the trash itself, returns to the
                // top level. It is put back into the index afterwards, as the deletion had taken
                // it out.
                item->SetCollection(home && !home->IsTrash() ? home : &db.Passwords());
                Index(db, item, true);
            } else if (code == 0x19115 || item->Collection() == &db.TrashCan()) {
                // Removal for good, either asked for outright or because the item is already in
                // the trash. The index lets go first, since it must not keep an item that has left
                // its collection.
                Index(db, item, false);
                item->Collection()->Extract(item);
            } else {
                Index(db, item, false);
                item->SetCollection(&db.TrashCan());
            }
            done << f;
        }
        // Nothing done: a refusal of the whole request.
        if (anyRefused && done.isEmpty()) {
            if (refused.Drop) {
                dropped = true;
                return true;
            }
            return fail(refused.Result, refused.Text);
        }
        const QByteArray list = done.join(QStringLiteral("\r\n")).toUtf8();
        reply.Packet.Text = request.Text;
        reply.Packet.Data = error;
        reply.Packet.Data2 = list;
        // If nothing was done, there is nothing for the other clients to apply.
        if (!done.isEmpty()) push(QByteArray(), list);
        return true;
    }
    case 0x19130: {
        std::unique_ptr<TPassFile> in = ReadPlainContainer(request.Data);
        if (!in) return fail(6, "Object corrupted.");
        in->CopyPropsTo(db);
        return true;
    }
    case 0x19200: {
        const QString category = QString::fromUtf8(request.Data);
        // A category differing only in case counts as present, while the removal below asks for
        // the exact spelling.
        if (!db.Categories.contains(category, Qt::CaseInsensitive)) db.Categories << category;
        return true;
    }
    case 0x19201: db.Categories.removeAll(QString::fromUtf8(request.Data)); return true;
    case 0x19202: db.Categories.clear(); return true;
    case 0x19210: {
        TXmlParser parser;
        parser.LoadFromBytes(request.Data);
        TGenTemplate* tpl = db.GenTemplates().FindById(object);
        if (!tpl) tpl = db.GenTemplates().Add();
        tpl->LoadFromXml(parser.Root());
        // Set after loading, so the id the request names holds whatever the XML says.
        tpl->ID = object;
        push(request.Data, request.Data2);
        return true;
    }
    case 0x19211: {
        for (int i = 0; i < db.GenTemplates().Count(); ++i)
            if (db.GenTemplates()[i]->ID == object) {
                db.GenTemplates().Delete(i);
                break;
            }
        push(QByteArray(), request.Data2);
        return true;
    }
    case 0x19330: {
        QByteArray bytes = request.Data;
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        TIconItem* icon = db.IconItems().FindByName(object);
        if (!icon) icon = db.IconItems().Add();
        try {
            icon->LoadFromStream(b);
        } catch (...) {
            return fail(6, "Object corrupted.");
        }
        return true;
    }
    case 0x19332: {
        TIconItem* icon = db.IconItems().FindByName(object);
        if (!icon) return fail(2, "Object not found.");
        for (int i = 0; i < db.IconItems().Count(); ++i)
            if (db.IconItems()[i] == icon) db.IconItems().Delete(i);
        return true;
    }
    case 0x19036: FRights[QString::fromUtf8(request.Data)] = request.Data2; return true;
    case 0x19038: FRights.erase(QString::fromUtf8(request.Data)); return true;
    case 0x19039: FRevoked << ListOf(request.Data); return true;
    case 0x19301:
    case 0x19302: {
        // Takes what stands before the first equals sign, so "abc=xyz" gives abc; without the sign
        // it is the whole text. An empty id matches no record.
        const QString id = QString::fromUtf8(request.Data).section(QLatin1Char('='), 0, 0);
        for (const auto& record : db.AccessPermissions())
            if (!id.isEmpty() && record->ID == id) record->SealStatus = code == 0x19301 ? 2 : 4;
        return true;
    }
    default: return false;
    }
}

} // namespace fltest
