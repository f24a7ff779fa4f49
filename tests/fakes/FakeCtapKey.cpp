/*
 * Plays a FIDO2 security key in memory behind libfido2's open, close, read and write callbacks.
 * Opening looks the path up in a registry and yields the key object itself as the handle. Written
 * frames are joined into a message, run as a CTAP command and answered with frames queued in FOut,
 * from which reads take them. With touch held, the finished request waits as a closure until Touch
 * runs it or a cancel drops it. ClientPin hands out the token with which later requests prove that
 * the PIN was entered. FLock guards the state of one key, gRegistryLock the path map.
 */
#include "FakeCtapKey.h"

#include "passkeys/cbor.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <chrono>
#include <fido.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

namespace {

// Command codes are kept without the top bit: OnFrame strips it and Reply sets it again, so
// CmdCbor travels as 0x90.
constexpr uint8_t CmdInit = 0x06, CmdCbor = 0x10, CmdCancel = 0x11, CmdError = 0x3F;
constexpr uint8_t StOk = 0x00, StInvalidCbor = 0x12, StMissing = 0x14, StUnsupportedAlg = 0x26,
                  StCancelled = 0x2D, StNoCredentials = 0x2E, StPinInvalid = 0x31, StPinAuthInvalid = 0x33,
                  StPinRequired = 0x36, StInvalidOption = 0x2C;
const QByteArray Aaguid = QByteArray::fromHex("f1d0f1d0f1d0f1d0f1d0f1d0f1d0f1d0");

std::mutex gRegistryLock;
// Built on first use, so static initialisation order does not matter. Callers hold gRegistryLock.
std::map<QString, FakeCtapKey*>& Registry()
{
    static std::map<QString, FakeCtapKey*> r;
    return r;
}

// Filled by position, so the order must stay open, close, read, write.
const fido_dev_io_t gIo = {&FakeCtapKey::IoOpen, &FakeCtapKey::IoClose, &FakeCtapKey::IoRead,
                           &FakeCtapKey::IoWrite};

TCborItemPtr U(uint64_t v) { return std::make_unique<TCborUINTItem>(v); }
// CBOR has separate types for negative and unsigned integers, so the sign picks the item: -7
// becomes a negative item, 3 an unsigned one.
TCborItemPtr N(int64_t v) { return v < 0 ? TCborItemPtr(std::make_unique<TCborNegIntItem>(v)) : U(uint64_t(v)); }
TCborItemPtr B(const QByteArray& b) { return std::make_unique<TCborByteString>(b); }
TCborItemPtr T(const char* s) { return std::make_unique<TCborUtf8String>(s); }

// A CTAP answer is one status byte followed by optional CBOR; an error is the byte alone.
QByteArray Status(uint8_t st, const QByteArray& cbor = {}) { return QByteArray(1, char(st)) + cbor; }
QByteArray Sha256(const QByteArray& d) { return QCryptographicHash::hash(d, QCryptographicHash::Sha256); }

// A positive width pads with zeros on the left, 0 takes the natural length. A P-256 coordinate
// that happens to start with a zero byte would otherwise come out as 31 bytes instead of 32.
QByteArray BnBytes(EVP_PKEY* key, const char* name, int width)
{
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    const int n = width > 0 ? width : BN_num_bytes(bn);
    QByteArray out(n, 0);
    BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), n);
    BN_free(bn);
    return out;
}

// Builds the public key in COSE form. -257 gives an RSA key with modulus and exponent; any other
// value is written as a P-256 point, which serves both the -7 credentials and the -25 agreement
// key.
std::unique_ptr<TCborMap> CoseKey(EVP_PKEY* key, int alg)
{
    auto m = std::make_unique<TCborMap>();
    if (alg == -257) {
        m->Add(U(1), U(3));
        m->Add(U(3), N(alg));
        m->Add(N(-1), B(BnBytes(key, OSSL_PKEY_PARAM_RSA_N, 0)));
        m->Add(N(-2), B(BnBytes(key, OSSL_PKEY_PARAM_RSA_E, 0)));
    } else {
        m->Add(U(1), U(2));
        m->Add(U(3), N(alg));
        m->Add(N(-1), U(1));
        m->Add(N(-2), B(BnBytes(key, OSSL_PKEY_PARAM_EC_PUB_X, 32)));
        m->Add(N(-3), B(BnBytes(key, OSSL_PKEY_PARAM_EC_PUB_Y, 32)));
    }
    return m;
}

// The first EVP_DigestSign call only asks for the maximum size. An ECDSA signature is DER encoded
// and varies in length, so the buffer is cut to the length the second call reports.
QByteArray Sign(EVP_PKEY* key, const QByteArray& data)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    QByteArray sig(qsizetype(len), 0);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    EVP_MD_CTX_free(ctx);
    sig.resize(qsizetype(len));
    return sig;
}

// Without padding the output is as long as the input, which must therefore be whole 16-byte
// blocks: the PIN hash is one block, the token two.
QByteArray Aes256Cbc(const QByteArray& key, const QByteArray& data, bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const unsigned char iv[16] = {};
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()), iv,
                      encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    QByteArray out(data.size() + 16, 0);
    int n = 0, m = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(n + m);
    return out;
}

EVP_PKEY* PeerKey(const QByteArray& x, const QByteArray& y)
{
    // The leading 4 marks an uncompressed point: 1 + 32 + 32 = 65 bytes. The builder keeps only a
    // pointer to this buffer, so it must live until OSSL_PARAM_BLD_to_param has copied it.
    const QByteArray pub = QByteArray(1, 4) + x + y;
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.constData(), size_t(pub.size()));
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return key;
}

// Gives the raw shared secret, or empty bytes if the setup fails. ClientPin hashes it before using
// it as an AES key.
QByteArray Ecdh(EVP_PKEY* mine, EVP_PKEY* peer)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(mine, nullptr);
    size_t len = 0;
    QByteArray z;
    if (EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
        EVP_PKEY_derive(ctx, nullptr, &len) == 1) {
        z.resize(qsizetype(len));
        EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(z.data()), &len);
    }
    EVP_PKEY_CTX_free(ctx);
    return z;
}

// Most significant byte first, whatever the host's byte order: 258 becomes 00 00 01 02.
QByteArray Be32(uint32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

// A dynamic_cast of null is null, so a missing entry and one of the wrong type look the same to
// callers: null here, empty bytes from the two helpers below.
TCborMap* MapOf(TCborItem* item) { return dynamic_cast<TCborMap*>(item); }
QByteArray BytesOf(TCborItem* item)
{
    auto* b = dynamic_cast<TCborByteString*>(item);
    return b ? b->Value() : QByteArray();
}
QByteArray TextOf(TCborItem* item)
{
    auto* t = dynamic_cast<TCborUtf8String*>(item);
    return t ? t->Value() : QByteArray();
}

} // namespace

// The map holds the object's own address, and IoOpen passes it on as the handle, so the key must
// outlive every device opened on it. It is entered after the token is filled.
FakeCtapKey::FakeCtapKey(const QString& path) : FPath(path)
{
    FPinToken.resize(32);
    RAND_bytes(reinterpret_cast<unsigned char*>(FPinToken.data()), 32);
    std::lock_guard<std::mutex> g(gRegistryLock);
    Registry()[path] = this;
}

FakeCtapKey::~FakeCtapKey()
{
    {
        // The entry goes first, so no new open can find the key while its credentials are being
        // freed.
        std::lock_guard<std::mutex> g(gRegistryLock);
        Registry().erase(FPath);
    }
    for (auto& c : FCreds)
        EVP_PKEY_free(c.second.Key);
    // May still be null if no PIN command came; EVP_PKEY_free accepts that.
    EVP_PKEY_free(FAgreement);
}

fl::TWebAuthnDevice FakeCtapKey::Device() const { return {FPath, reinterpret_cast<const fido_dev_io*>(&gIo)}; }

void FakeCtapKey::SetPin(const QByteArray& pin)
{
    std::lock_guard<std::mutex> g(FLock);
    // The same form in which the host sends the PIN: the first 16 bytes of its SHA-256. Once this
    // is set, GetInfo reports a PIN and MakeCredential demands proof of it.
    FPinHash = Sha256(pin).left(16);
}

void FakeCtapKey::SetTouchMode(TouchMode mode)
{
    std::lock_guard<std::mutex> g(FLock);
    FTouch = mode;
}

FakeCtapKey::TSeen FakeCtapKey::Seen() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FSeen;
}

// The count rises when an assertion's answer is built, so a held request does not count until
// Touch. An unknown id gives 0.
uint32_t FakeCtapKey::Counter(const QByteArray& credentialId) const
{
    std::lock_guard<std::mutex> g(FLock);
    auto it = FCreds.find(credentialId);
    return it == FCreds.end() ? 0 : it->second.Counter;
}

// Runs the kept closure now, under FLock: only at this point is a held credential created or a
// held counter raised. Without a held request, as after a cancel or an earlier touch, nothing
// happens.
void FakeCtapKey::Touch()
{
    std::lock_guard<std::mutex> g(FLock);
    if (!FHeld)
        return;
    FHeld = false;
    Reply(FHeldCid, CmdCbor, FHeldAnswer());
}

void* FakeCtapKey::IoOpen(const char* path)
{
    std::lock_guard<std::mutex> g(gRegistryLock);
    auto it = Registry().find(QString::fromUtf8(path));
    return it == Registry().end() ? nullptr : it->second;
}

// The handle is borrowed from the registry, so there is nothing to release.
void FakeCtapKey::IoClose(void*) {}

// A negative timeout waits without limit; otherwise -1 reports that no frame came in time. The
// predicate looks at the queue first, so a reply queued before the read is returned at once.
int FakeCtapKey::IoRead(void* handle, unsigned char* buf, size_t len, int ms)
{
    auto* key = static_cast<FakeCtapKey*>(handle);
    std::unique_lock<std::mutex> g(key->FLock);
    auto ready = [key] { return !key->FOut.empty(); };
    if (ms < 0)
        key->FOutReady.wait(g, ready);
    else if (!key->FOutReady.wait_for(g, std::chrono::milliseconds(ms), ready))
        return -1;
    const QByteArray frame = key->FOut.front();
    key->FOut.pop_front();
    const size_t n = std::min(len, size_t(frame.size()));
    memcpy(buf, frame.constData(), n);
    return int(n);
}

int FakeCtapKey::IoWrite(void* handle, const unsigned char* buf, size_t len)
{
    auto* key = static_cast<FakeCtapKey*>(handle);
    // Report id first, then one 64-byte frame.
    if (len != 65)
        return -1;
    bool waiting;
    {
        std::lock_guard<std::mutex> g(key->FLock);
        const bool before = key->FHeld;
        key->OnFrame(buf + 1);
        waiting = key->FHeld && !before;
    }
    // Called after the lock is released: the callback may call Touch, which takes FLock again and
    // would deadlock on a plain mutex. Comparing FHeld before and after the frame makes it fire
    // only when a request starts waiting.
    if (waiting && key->OnWaiting)
        key->OnWaiting();
    return int(len);
}

// Joins frames into one message; the caller holds FLock. The top bit of byte 4 marks a first
// frame, whose 7-byte header leaves 57 bytes of data; a following frame has a 5-byte header and
// leaves 59. A message of 100 bytes thus arrives as 57 + 43, and std::min keeps the padding out.
void FakeCtapKey::OnFrame(const unsigned char* f)
{
    const uint32_t cid = uint32_t(f[0]) << 24 | uint32_t(f[1]) << 16 | uint32_t(f[2]) << 8 | f[3];
    if (f[4] & 0x80) {
        const uint8_t cmd = f[4] & 0x7F;
        const int bcnt = f[5] << 8 | f[6];
        // Handled before the assembly fields are touched. A cancel gets no reply of its own: the
        // held request is answered instead, and only if it came on the same channel.
        if (cmd == CmdCancel) {
            FSeen.Cancelled = true;
            if (FHeld && cid == FHeldCid) {
                FHeld = false;
                Reply(cid, CmdCbor, Status(StCancelled));
            }
            return;
        }
        FInCid = cid;
        FInCmd = cmd;
        FInLen = bcnt;
        FIn = QByteArray(reinterpret_cast<const char*>(f + 7), std::min(bcnt, 57));
    } else {
        // Drops frames of another channel and those that come after the message is complete.
        if (cid != FInCid || FIn.size() >= FInLen)
            return;
        FIn += QByteArray(reinterpret_cast<const char*>(f + 5), std::min(FInLen - int(FIn.size()), 59));
    }
    if (FIn.size() >= FInLen)
        OnMessage(FInCid, FInCmd, FIn);
}

void FakeCtapKey::OnMessage(uint32_t cid, uint8_t cmd, const QByteArray& data)
{
    if (cmd == CmdInit) {
        // The host's 8-byte nonce is echoed so that it can recognise its reply, then comes the new
        // channel number. With the five bytes below that makes 8 + 4 + 5 = 17, so r[16] is the
        // last byte, the capabilities.
        QByteArray r = data.left(8) + Be32(FNextCid++);
        r += QByteArray::fromHex("0201000004"); // protocol 2, version 1.0.0, CBOR
        r[16] = char(0x04 | 0x08);           // CBOR, no CTAP1 messages
        Reply(cid, CmdInit, r);
        return;
    }
    if (cmd != CmdCbor) {
        Reply(cid, CmdError, QByteArray(1, 0x01));
        return;
    }
    bool held = false;
    const QByteArray answer = Command(data, held);
    // Nothing is sent for a held request; the channel is kept because Touch and the cancel check
    // need it later.
    if (held)
        FHeldCid = cid;
    else
        Reply(cid, CmdCbor, answer);
}

// Splits an answer into 64-byte frames; callers hold FLock. The do-while sends one frame even for
// empty data. For 100 bytes the first frame takes 57 and the second, with sequence number 0, the
// other 43; exactly 57 bytes fit in one.
void FakeCtapKey::Reply(uint32_t cid, uint8_t cmd, const QByteArray& data)
{
    int off = 0, seq = 0;
    do {
        QByteArray frame = Be32(cid);
        if (off == 0) {
            frame += char(0x80 | cmd);
            frame += char(data.size() >> 8);
            frame += char(data.size() & 0xFF);
            frame += data.mid(0, 57);
            off = 57;
        } else {
            frame += char(seq++);
            frame += data.mid(off, 59);
            off += 59;
        }
        // Frames have a fixed size, so the rest is filled with zeros; the length in the first
        // frame tells the host where the data ends.
        frame.resize(64, 0);
        FOut.push_back(frame);
    } while (off < data.size());
    FOutReady.notify_all();
}

QByteArray FakeCtapKey::Command(const QByteArray& req, bool& held)
{
    if (req.isEmpty())
        return Status(StInvalidCbor);
    const QByteArray cbor = req.mid(1);
    // An Exception from the handlers becomes a status byte here, so that it does not unwind
    // through libfido2's C code that called IoWrite.
    try {
        switch (uint8_t(req[0])) {
        case 0x04: return GetInfo();
        case 0x01: return MakeCredential(cbor, held);
        case 0x02: return GetAssertion(cbor, held);
        case 0x06: return ClientPin(cbor);
        default: return Status(0x01);
        }
    } catch (const Exception&) {
        return Status(StInvalidCbor);
    }
}

QByteArray FakeCtapKey::GetInfo()
{
    TCborMap m;
    auto versions = std::make_unique<TCborArr>();
    versions->Add(T("FIDO_2_0"));
    m.Add(U(1), std::move(versions));
    m.Add(U(3), B(Aaguid));
    auto opts = std::make_unique<TCborMap>();
    opts->Add(T("rk"), std::make_unique<TCborBoolean>(true));
    opts->Add(T("up"), std::make_unique<TCborBoolean>(true));
    // The option is present even when false, which tells the host that PINs are supported but none
    // is set.
    opts->Add(T("clientPin"), std::make_unique<TCborBoolean>(!FPinHash.isEmpty()));
    m.Add(U(4), std::move(opts));
    m.Add(U(5), U(1200));
    auto protocols = std::make_unique<TCborArr>();
    // Only PIN protocol 1 is offered, which fits the 16-byte proofs in CheckPinAuth and the AES
    // use in ClientPin.
    protocols->Add(U(1));
    m.Add(U(6), std::move(protocols));
    return Status(StOk, m.Encoded());
}

// The proof is the first 16 bytes of an HMAC-SHA-256 over the client data hash, keyed with the
// token from ClientPin. It is therefore bound to this one request.
bool FakeCtapKey::CheckPinAuth(const QByteArray& pinAuth, const QByteArray& cdh)
{
    return pinAuth == QMessageAuthenticationCode::hash(cdh, FPinToken, QCryptographicHash::Sha256).left(16);
}

QByteArray FakeCtapKey::MakeCredential(const QByteArray& cbor, bool& held)
{
    TCborItemPtr item = TCborDecoding::DecodeData(reinterpret_cast<const uint8_t*>(cbor.constData()), cbor.size());
    TCborMap* m = MapOf(item.get());
    if (!m || !m->GetValueByName("1") || !MapOf(m->GetValueByName("2")) || !MapOf(m->GetValueByName("3")))
        return Status(StMissing);
    // Counted before the PIN checks, so a request refused for its PIN still shows in Seen.
    ++FSeen.MakeCredentials;
    const QByteArray cdh = BytesOf(m->GetValueByName("1"));
    const QByteArray rpId = TextOf(MapOf(m->GetValueByName("2"))->GetValueByName("id"));
    const QByteArray userId = BytesOf(MapOf(m->GetValueByName("3"))->GetValueByName("id"));
    FSeen.RpId = rpId;
    FSeen.PinAuth = m->GetValueByName("8") != nullptr;
    // Once a PIN is set, a new credential needs proof of it. GetAssertion has no such rule and
    // then answers with the verified flag clear.
    if (!FPinHash.isEmpty() && !FSeen.PinAuth)
        return Status(StPinRequired);
    if (FSeen.PinAuth && !CheckPinAuth(BytesOf(m->GetValueByName("8")), cdh))
        return Status(StPinAuthInvalid);
    int alg = 0;
    // The first supported entry in the caller's order wins: for -8, -257, -7 the result is -257.
    if (auto* params = dynamic_cast<TCborArr*>(m->GetValueByName("4")))
        for (int i = 0; i < params->Count() && alg == 0; ++i)
            if (auto* p = MapOf(params->GetItem(i)))
                if (auto* a = dynamic_cast<TCborNegIntItem*>(p->GetValueByName("alg")))
                    if (a->Value() == -7 || a->Value() == -257)
                        alg = int(a->Value());
    if (alg == 0)
        return Status(StUnsupportedAlg);
    if (auto* opts = MapOf(m->GetValueByName("7")))
        if (auto* uv = dynamic_cast<TCborBoolean*>(opts->GetValueByName("uv")); uv && uv->Value())
            return Status(StInvalidOption); // a 2.0 key with a PIN has no built-in verification
    const bool pinAuth = FSeen.PinAuth;
    // Captures copies, because with touch held this runs long after the request and its decoded
    // map are gone. The key pair is generated inside, so a cancelled request leaves no credential
    // behind.
    auto answer = [this, cdh, rpId, userId, alg, pinAuth]() {
        TCredential c;
        c.Key = alg == -257 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048))
                            : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        c.Alg = alg;
        c.RpId = rpId;
        c.UserId = userId;
        QByteArray id(32, 0);
        RAND_bytes(reinterpret_cast<unsigned char*>(id.data()), 32);
        QByteArray authData = Sha256(rpId);
        // User present, user verified if the PIN was proved, and credential data attached: 0x45
        // with a PIN, 0x41 without.
        authData += char(0x01 | (pinAuth ? 0x04 : 0) | 0x40);
        authData += Be32(0);
        authData += Aaguid;
        // High byte, then low byte of the id length: 00 20 for 32 bytes.
        authData += char(0);
        authData += char(id.size());
        authData += id;
        authData += CoseKey(c.Key, alg)->Encoded();
        TCborMap stmt;
        stmt.Add(T("alg"), N(alg));
        // Signed with the new credential's own private key (self attestation), over the
        // authenticator data followed by the client data hash.
        stmt.Add(T("sig"), B(Sign(c.Key, authData + cdh)));
        // The map's copy now owns the key pointer; the destructor frees it.
        FCreds[id] = c;
        TCborMap r;
        r.Add(U(1), T("packed"));
        r.Add(U(2), B(authData));
        r.Add(U(3), std::make_unique<TCborMap>(std::move(stmt)));
        return Status(StOk, r.Encoded());
    };
    // Both flags are needed: held keeps OnMessage from replying, FHeld lets Touch and cancel find
    // the request. The empty return value is not sent.
    if (FTouch == TouchHeld) {
        held = FHeld = true;
        FHeldAnswer = answer;
        return {};
    }
    return answer();
}

QByteArray FakeCtapKey::GetAssertion(const QByteArray& cbor, bool& held)
{
    TCborItemPtr item = TCborDecoding::DecodeData(reinterpret_cast<const uint8_t*>(cbor.constData()), cbor.size());
    TCborMap* m = MapOf(item.get());
    if (!m || !m->GetValueByName("1") || !m->GetValueByName("2"))
        return Status(StMissing);
    ++FSeen.Assertions;
    const QByteArray rpId = TextOf(m->GetValueByName("1"));
    const QByteArray cdh = BytesOf(m->GetValueByName("2"));
    FSeen.RpId = rpId;
    FSeen.AllowList.clear();
    if (auto* allow = dynamic_cast<TCborArr*>(m->GetValueByName("3")))
        for (int i = 0; i < allow->Count(); ++i)
            if (auto* d = MapOf(allow->GetItem(i)))
                FSeen.AllowList.push_back(BytesOf(d->GetValueByName("id")));
    FSeen.PinAuth = m->GetValueByName("6") != nullptr;
    if (FSeen.PinAuth && !CheckPinAuth(BytesOf(m->GetValueByName("6")), cdh))
        return Status(StPinAuthInvalid);
    QByteArray found;
    // Takes the first listed id that this key knows and that was made for the same relying party.
    // An absent or empty list finds nothing and ends in StNoCredentials.
    for (const QByteArray& id : FSeen.AllowList) {
        auto it = FCreds.find(id);
        if (it != FCreds.end() && it->second.RpId == rpId) {
            found = id;
            break;
        }
    }
    if (found.isEmpty())
        return Status(StNoCredentials);
    const bool pinAuth = FSeen.PinAuth;
    auto answer = [this, found, cdh, pinAuth]() {
        // A reference, so that the raised counter stays in the map. It is raised before the data
        // is built, since the signature covers the new value.
        TCredential& c = FCreds[found];
        ++c.Counter;
        QByteArray authData = Sha256(c.RpId);
        // No credential data follows here, so the data is 32 + 1 + 4 = 37 bytes and the flags are
        // 0x05 or 0x01.
        authData += char(0x01 | (pinAuth ? 0x04 : 0));
        authData += Be32(c.Counter);
        TCborMap r;
        auto cred = std::make_unique<TCborMap>();
        cred->Add(T("id"), B(found));
        cred->Add(T("type"), T("public-key"));
        r.Add(U(1), std::move(cred));
        r.Add(U(2), B(authData));
        r.Add(U(3), B(Sign(c.Key, authData + cdh)));
        auto user = std::make_unique<TCborMap>();
        user->Add(T("id"), B(c.UserId));
        r.Add(U(4), std::move(user));
        return Status(StOk, r.Encoded());
    };
    if (FTouch == TouchHeld) {
        held = FHeld = true;
        FHeldAnswer = answer;
        return {};
    }
    return answer();
}

QByteArray FakeCtapKey::ClientPin(const QByteArray& cbor)
{
    TCborItemPtr item = TCborDecoding::DecodeData(reinterpret_cast<const uint8_t*>(cbor.constData()), cbor.size());
    TCborMap* m = MapOf(item.get());
    auto* sub = m ? dynamic_cast<TCborUINTItem*>(m->GetValueByName("2")) : nullptr;
    if (!sub)
        return Status(StMissing);
    // Made on first use and kept between calls: the host derives its secret from the key sent in
    // case 2, and case 5 must use the same pair.
    if (!FAgreement)
        FAgreement = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    TCborMap r;
    switch (sub->Value()) {
    case 1: // getRetries
        r.Add(U(3), U(8));
        return Status(StOk, r.Encoded());
    case 2: { // getKeyAgreement
        auto k = CoseKey(FAgreement, -25);
        r.Add(U(1), std::move(k));
        return Status(StOk, r.Encoded());
    }
    case 5: { // getPINToken
        TCborMap* peer = MapOf(m->GetValueByName("3"));
        const QByteArray pinHashEnc = BytesOf(m->GetValueByName("6"));
        // The encrypted PIN hash is exactly one AES block.
        if (!peer || pinHashEnc.size() != 16)
            return Status(StMissing);
        EVP_PKEY* pk = PeerKey(BytesOf(peer->GetValueByName("-2")), BytesOf(peer->GetValueByName("-3")));
        // The host reaches the same 32 bytes from its private key and our public one.
        const QByteArray shared = Sha256(Ecdh(FAgreement, pk));
        EVP_PKEY_free(pk);
        if (FPinHash.isEmpty() || Aes256Cbc(shared, pinHashEnc, false) != FPinHash) {
            // A wrong PIN renews the key agreement.
            EVP_PKEY_free(FAgreement);
            // Null makes the next call generate a new pair, so the host has to fetch the key
            // agreement again before another try.
            FAgreement = nullptr;
            return Status(StPinInvalid);
        }
        // The same token goes out for the life of the object, encrypted with this exchange's
        // secret.
        r.Add(U(2), B(Aes256Cbc(shared, FPinToken, true)));
        return Status(StOk, r.Encoded());
    }
    default:
        return Status(0x01);
    }
}
