/*
 * Keeps one OpenSSL key for a passkey and converts it between base64url DER text, a COSE map and
 * signatures, next to the word tables and credential descriptors that the WebAuthn JSON needs. A
 * key that is generated or loaded from text lands in FKey, and the text getters, EncodeCoseKey and
 * SignAuthData read it from there, so one of those steps must come first. CoseKeyToPublicKey and
 * VerifySignature work on keys passed in or returned and leave FKey alone. Failures go through
 * Fail, which records FLastError and throws; those two methods catch the exception and report a
 * null key or false instead.
 */
#include "passkeys/flPasskeys.h"

#include "passkeys/cbor.h"
#include "passkeys/flBase64Url.h"
#include "platform/flRandom.h"

#include <QCryptographicHash>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>

#include <utility>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

// ---------------------------------------------------------------------------------------------
// Option codes and words

namespace {

// The code is the 1-based position of the word in its list, so "preferred" in kVerificationWords
// gives 2. Case is ignored, and 0 is left free to mean an unknown or empty word.
int CodeOf(const QString& word, std::initializer_list<const char*> words)
{
    int code = 1;
    for (const char* w : words) {
        if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return code;
        ++code;
    }
    return 0;
}

QString WordOf(int code, std::initializer_list<const char*> words)
{
    // Code 0 and codes past the end give a null string, so a result of CodeOf can be passed back
    // without a check by the caller.
    if (code < 1 || code > int(words.size()))
        return QString();
    return QString::fromLatin1(*(words.begin() + (code - 1)));
}

// The order of the words in these three lists is the numbering of the codes. Inserting or moving a
// word changes the meaning of every code after it; new words belong at the end.
const std::initializer_list<const char*> kAttachmentWords = {"platform", "cross-platform"};
const std::initializer_list<const char*> kVerificationWords = {"required", "preferred", "discouraged"};
const std::initializer_list<const char*> kConveyanceWords = {"none", "indirect", "direct"};

struct TransportName {
    uint32_t bit;
    const char* name;
};
// One table serves both directions, so a transport added here is written and read alike. Its order
// is also the order of names in the JSON array.
const TransportName kTransports[] = {{trUSB, "usb"},           {trNFC, "nfc"},           {trBLE, "ble"},
                                     {trSmartCard, "smart-card"}, {trInternal, "internal"}, {trHybrid, "hybrid"}};

} // namespace

int AuthAttachmentCode(const QString& word) { return CodeOf(word, kAttachmentWords); }
QString AuthAttachmentWord(int code) { return WordOf(code, kAttachmentWords); }
int UserVerificationCode(const QString& word) { return CodeOf(word, kVerificationWords); }
QString UserVerificationWord(int code) { return WordOf(code, kVerificationWords); }
int AttestationConveyanceCode(const QString& word) { return CodeOf(word, kConveyanceWords); }
QString AttestationConveyanceWord(int code) { return WordOf(code, kConveyanceWords); }

// Bits without a table entry are dropped, and a mask of 0 gives an empty array rather than a
// missing one.
TJsonNode TransportsToJson(uint32_t transports)
{
    TJsonNode a = TJsonNode::Array();
    for (const TransportName& t : kTransports)
        if (transports & t.bit)
            a.Append(t.name);
    return a;
}

// Unknown names and values that are not strings match no entry and are skipped; a repeated name
// sets the same bit again.
uint32_t TransportsFromJson(const QJsonArray& names)
{
    uint32_t bits = 0;
    for (const QJsonValue& v : names) {
        const QString name = v.toString();
        for (const TransportName& t : kTransports)
            if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
                bits |= t.bit;
    }
    return bits;
}

QString CredentialIdFromGuid(const QUuid& guid)
{
    // The hash is taken over the text form, braces and upper case included, not over the 16 raw
    // bytes. Any change to this formatting would give a different id for the same GUID.
    const QByteArray text = guid.toString(QUuid::WithBraces).toUpper().toUtf8();
    return fl::Base64UrlEncode(QCryptographicHash::hash(text, QCryptographicHash::Sha1));
}

QString NewCredentialId()
{
    QByteArray raw = fl::RandomBytes(16);
    // Fixes the version and variant bits so the random bytes form a valid random GUID: 0xAB in
    // byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF. The other 122 bits stay random.
    raw[6] = char((uint8_t(raw[6]) & 0x0F) | 0x40); // version 4
    raw[8] = char((uint8_t(raw[8]) & 0x3F) | 0x80); // RFC 4122 variant
    return CredentialIdFromGuid(QUuid::fromRfc4122(raw));
}

void TEvpPkeyDeleter::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

// ---------------------------------------------------------------------------------------------
// Credential descriptors

void TFLCredential::AssignTo(TFLCredential& Dest) const
{
    Dest.FId = FId;
    Dest.FType = FType;
    Dest.FTransports = FTransports;
    Dest.FAlg = FAlg;
    Dest.FPK = FPK;
    Dest.FCreated = FCreated;
    Dest.FUsed = FUsed;
    Dest.FSignCnt = FSignCnt;
    Dest.FIs2FA = FIs2FA;
}

// Only the descriptor part goes out: the key, algorithm, dates and signature counter stay behind.
TJsonNode TFLCredential::ToJson() const
{
    TJsonNode o = TJsonNode::Object();
    o.Add(QStringLiteral("id"), FId);
    o.Add(QStringLiteral("type"), FType);
    o.Add(QStringLiteral("transports"), TransportsToJson(FTransports));
    return o;
}

void TFLCredential::FromJson(const QJsonObject& json)
{
    // Both values are read before a field is written, so an exception while reading leaves the
    // credential as it was.
    const QString type = JsonRequired(json, QStringLiteral("type")).toString();
    const QString id = JsonRequired(json, QStringLiteral("id")).toString();
    FType = type;
    FId = id;
    // A missing "transports" member reads as an empty array and clears the mask, since transports
    // are optional in a descriptor.
    FTransports = TransportsFromJson(json.value(QStringLiteral("transports")).toArray());
}

TFLCredential* TFLCredentials::Add()
{
    // Each item is allocated on its own and owned by the list, so the returned pointer survives
    // later additions and ends with the item's removal. The caller must not delete it.
    FItems.push_back(std::make_unique<TFLCredential>());
    return FItems.back().get();
}

// Returns the first match in insertion order. The pointer is borrowed from the list, nullptr when
// no id matches.
TFLCredential* TFLCredentials::FindById(const QString& id) const
{
    for (const auto& item : FItems)
        if (item->Id().compare(id, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// OpenSSL helpers

namespace {

// These deleters let the smart pointers below release OpenSSL objects when CheckOpenSSL throws
// halfway through an operation.
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct ParamBldDeleter {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamDeleter {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter>;
using Params = std::unique_ptr<OSSL_PARAM, ParamDeleter>;

// The pointer is borrowed from the array and must not be used after the array is changed or
// destroyed.
const uint8_t* Bytes(const QByteArray& a)
{
    return reinterpret_cast<const uint8_t*>(a.constData());
}

// Big-endian bytes of a BIGNUM without leading zeros (one zero byte for 0).
QByteArray BnBytes(const BIGNUM* bn)
{
    QByteArray out(qsizetype(BN_num_bytes(bn)), Qt::Uninitialized);
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Curve name of a COSE EC2 curve id, or nullptr.
const char* CurveName(uint64_t crv)
{
    switch (crv) {
    case 1: return "prime256v1";
    case 2: return "secp384r1";
    case 3: return "secp521r1";
    case 8: return "secp256k1";
    default: return nullptr;
    }
}

bool IsEdKey(EVP_PKEY* key)
{
    // Ed25519 and Ed448 hash the message as part of the scheme, so signing and verification must
    // pass a null digest for these keys.
    const int id = EVP_PKEY_get_base_id(key);
    return id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448;
}

// Wipes and frees a DER buffer that OpenSSL allocated.
void FreeSecretDer(unsigned char* der, int len)
{
    // Accepts the state after a failed encoding as well: a null pointer or a length of zero or
    // less skips the wipe, and OPENSSL_free ignores null.
    if (der && len > 0)
        OPENSSL_cleanse(der, size_t(len));
    OPENSSL_free(der);
}

// A decoder of one key type, made once per thread: OpenSSL's automatic detection probes every
// decoder it has and costs far more than the signature the key is loaded for.
class TKeyDecoder {
public:
    // The context is bound to the address of FOut for its whole life, and each decode stores its
    // key there.
    explicit TKeyDecoder(const char* keyType)
        : FCtx(OSSL_DECODER_CTX_new_for_pkey(&FOut, "DER", "type-specific", keyType, OSSL_KEYMGMT_SELECT_KEYPAIR,
                                             nullptr, nullptr))
    {
    }
    ~TKeyDecoder() { OSSL_DECODER_CTX_free(FCtx); }
    // A copy would free the same context twice, and its context would still write into the FOut of
    // the first object.
    TKeyDecoder(const TKeyDecoder&) = delete;
    TKeyDecoder& operator=(const TKeyDecoder&) = delete;
    // The key, or nullptr (the error queue cleared) when the bytes are not one of this type.
    EVP_PKEY* Decode(const unsigned char* data, long len)
    {
        // A null context makes this decoder report no match, so DecodePrivateKeyDer moves on to
        // its next choice.
        if (!FCtx || len <= 0)
            return nullptr;
        FOut = nullptr;
        size_t left = size_t(len);
        // Bytes left over after the key count as a failure too, and a key already built from the
        // front part is freed.
        if (OSSL_DECODER_from_data(FCtx, &data, &left) != 1 || left != 0) {
            EVP_PKEY_free(FOut);
            FOut = nullptr;
            ERR_clear_error();
        }
        // Hands ownership to the caller and empties FOut, so the next decode cannot free or return
        // the same key.
        return std::exchange(FOut, nullptr);
    }

private:
    EVP_PKEY* FOut = nullptr;
    OSSL_DECODER_CTX* FCtx;
};

// SEC1 EC and PKCS#1 RSA keys through the typed decoders, anything else automatically.
EVP_PKEY* DecodePrivateKeyDer(EVP_PKEY** unused, const unsigned char** data, long len)
{
    (void)unused;
    // Per-thread instances need no lock, although Decode changes the decoder's state.
    thread_local TKeyDecoder ec("EC");
    thread_local TKeyDecoder rsa("RSA");
    // Decode gets its own copy of the pointer, so a failed attempt leaves *data at the start for
    // the next one.
    for (TKeyDecoder* decoder : {&ec, &rsa})
        if (EVP_PKEY* key = decoder->Decode(*data, len))
            return key;
    // Reached for PKCS#8 data, for example an Ed25519 key, which has no type-specific encoding.
    return d2i_AutoPrivateKey(nullptr, data, len);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TFLPasskeyBase

TFLPasskeyBase::TFLPasskeyBase()
    : FExcludeCredentials(std::make_unique<TFLCredentials>()), FAllowCredentials(std::make_unique<TFLCredentials>())
{
    FTimeout = 60000;
}

TFLPasskeyBase::~TFLPasskeyBase()
{
    ClearKeys();
}

// Resets the request data but not FKey; a loaded key stays until ClearKeys or another load
// replaces it.
void TFLPasskeyBase::Initialize()
{
    FChallenge.clear();
    FUserId.clear();
    FDisplayName.clear();
    FUserName.clear();
    FRelyingPartyId.clear();
    FRelyingPartyName.clear();
    FCoseAlgorithm = COSE_ALG_ES256;
    FExcludeCredentials->Clear();
    FAllowCredentials->Clear();
    FTimeout = 60000;
}

void TFLPasskeyBase::ClearKeys()
{
    FKey.reset();
}

// This is the set SetCoseAlgorithm accepts, and it is narrower than what VerifySignature can
// check: RS384 signatures can be verified, but RS384 cannot be selected here.
bool TFLPasskeyBase::IsSupportedAlgorithm(int alg)
{
    return alg == COSE_ALG_ES256 || alg == COSE_ALG_ES384 || alg == COSE_ALG_RS256;
}

void TFLPasskeyBase::SetCoseAlgorithm(int value)
{
    // An unsupported value is replaced by ES256 without an error, so a caller that cares must read
    // the algorithm back.
    FCoseAlgorithm = IsSupportedAlgorithm(value) ? value : COSE_ALG_ES256;
}

void TFLPasskeyBase::Fail(const QString& message)
{
    // The message is stored before the throw so that it is still available after a caller swallows
    // the exception. Control never returns from here, and callers rely on that instead of adding a
    // return.
    FLastError = message;
    throw EPasskeyError(message);
}

void TFLPasskeyBase::CheckOpenSSL(bool ok)
{
    if (ok)
        return;
    // ERR_get_error takes the oldest entry in the thread's queue. That is why operations clear the
    // queue before they start: a leftover from earlier work would otherwise be reported as the
    // reason.
    FLastErrorCode = ERR_get_error();
    QString text;
    if (FLastErrorCode != 0) {
        char buf[256];
        ERR_error_string_n(FLastErrorCode, buf, sizeof buf);
        text = QString::fromLatin1(buf);
    } else {
        // A failure that left no reason in the queue still fails the operation.
        text = QStringLiteral("OpenSSL operation failed.");
    }
    // Drops the remaining entries, which belong to the same failure and would confuse the next
    // operation.
    ERR_clear_error();
    Fail(text);
}

// Shared by both getters; i2d selects the private or the public encoding. Without a key the result
// is a null string, not an error.
QString TFLPasskeyBase::KeyText(int (*i2d)(const EVP_PKEY*, unsigned char**))
{
    if (!FKey)
        return QString();
    ERR_clear_error();
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer itself, which makes this method responsible for
    // freeing it.
    const int len = i2d(FKey.get(), &der);
    // An empty text here would be stored as the passkey's key: fail instead.
    CheckOpenSSL(len > 0 && der);
    QByteArray bytes(reinterpret_cast<const char*>(der), len);
    FreeSecretDer(der, len);
    const QString text = fl::Base64UrlEncode(bytes);
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    return text;
}

// Shared by both setters. FKey is replaced only after the text has been decoded and parsed, so bad
// input leaves the previous key in place.
void TFLPasskeyBase::LoadKeyText(const QString& value, EVP_PKEY* (*d2i)(EVP_PKEY**, const unsigned char**, long))
{
    ERR_clear_error();
    QByteArray der;
    try {
        der = fl::Base64UrlDecode(value);
    } catch (const Exception& e) {
        // Raised again through Fail so that FLastError holds the decoding error too.
        Fail(e.Message());
    }
    const unsigned char* p = Bytes(der);
    // The parser may advance p, which is why it gets a separate pointer and der keeps its start
    // for the wipe.
    EVP_PKEY* key = d2i(nullptr, &p, long(der.size()));
    // The wipe comes before the check because CheckOpenSSL throws when the key could not be
    // parsed.
    OPENSSL_cleanse(der.data(), size_t(der.size()));
    CheckOpenSSL(key);
    FKey.reset(key);
}

QString TFLPasskeyBase::GetPrivateKeyString()
{
    // EC and RSA keys come out in their type-specific encoding, the form that DecodePrivateKeyDer
    // tries first.
    return KeyText(i2d_PrivateKey);
}

void TFLPasskeyBase::SetPrivateKeyString(const QString& value)
{
    LoadKeyText(value, DecodePrivateKeyDer);
}

QString TFLPasskeyBase::GetPublicKeyString()
{
    return KeyText(i2d_PUBKEY);
}

void TFLPasskeyBase::SetPublicKeyString(const QString& value)
{
    // Empty text means no key. Both setters fill the same FKey, so loading a public key also
    // discards a private one, and signing then fails.
    if (value.isEmpty()) {
        ClearKeys();
        return;
    }
    LoadKeyText(value, d2i_PUBKEY);
}

void TFLPasskeyBase::GenerateKeyPair()
{
    // The old key goes first, so a failed generation leaves no key rather than one that may not
    // fit FCoseAlgorithm.
    ClearKeys();
    ERR_clear_error();
    EVP_PKEY* key = nullptr;
    switch (FCoseAlgorithm) {
    case COSE_ALG_ES256:
    case COSE_ALG_ES384: {
        PkeyCtx ctx(CheckOpenSSL(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)));
        CheckOpenSSL(EVP_PKEY_keygen_init(ctx.get()) == 1);
        // The parameter constructor takes a non-const char pointer, hence the local arrays. They
        // are only referenced, so they must live until EVP_PKEY_CTX_set_params has run; the size 0
        // lets OpenSSL measure the string.
        char curve[] = "prime256v1";
        char curve384[] = "secp384r1";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                             FCoseAlgorithm == COSE_ALG_ES256 ? curve : curve384, 0),
            OSSL_PARAM_construct_end()};
        CheckOpenSSL(EVP_PKEY_CTX_set_params(ctx.get(), params) == 1);
        CheckOpenSSL(EVP_PKEY_keygen(ctx.get(), &key) == 1);
        break;
    }
    case COSE_ALG_RS256: {
        PkeyCtx ctx(CheckOpenSSL(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)));
        CheckOpenSSL(EVP_PKEY_keygen_init(ctx.get()) == 1);
        CheckOpenSSL(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) == 1);
        CheckOpenSSL(EVP_PKEY_keygen(ctx.get(), &key) == 1);
        break;
    }
    case COSE_ALG_EDDSA: {
        PkeyCtx ctx(CheckOpenSSL(EVP_PKEY_CTX_new_from_name(nullptr, "ED25519", nullptr)));
        CheckOpenSSL(EVP_PKEY_keygen_init(ctx.get()) == 1);
        CheckOpenSSL(EVP_PKEY_keygen(ctx.get(), &key) == 1);
        break;
    }
    default:
        Fail(QStringLiteral("Unsupported COSE Alorithm."));
    }
    FKey.reset(CheckOpenSSL(key));
}

// Writes the public part of FKey as a COSE_Key map. Label 1 (key type) goes in first because
// CoseKeyToPublicKey needs it to interpret the negative labels, whose meaning differs per key
// type.
QByteArray TFLPasskeyBase::EncodeCoseKey()
{
    ERR_clear_error();
    if (!FKey)
        Fail(QStringLiteral("No private key asigned."));
    auto uint = [](uint64_t v) { return std::make_unique<TCborUINTItem>(v); };
    auto neg = [](int64_t v) { return std::make_unique<TCborNegIntItem>(v); };
    auto bytes = [](const QByteArray& v) { return std::make_unique<TCborByteString>(v); };
    TCborMap map;
    EVP_PKEY* key = FKey.get();
    auto bnParam = [&](const char* name) {
        BIGNUM* bn = nullptr;
        CheckOpenSSL(EVP_PKEY_get_bn_param(key, name, &bn) == 1);
        // The BIGNUM is allocated by OpenSSL for the caller, so it is wrapped at once.
        return Bn(bn);
    };
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_EC: {
        char group[64] = {};
        CheckOpenSSL(EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) == 1);
        uint64_t crv = 0;
        // Searches CurveName backwards: a group named "secp384r1" matches at 2. An id added to
        // CurveName must be added to this list as well, or such keys can be read but not written.
        for (uint64_t c : {1, 2, 3, 8})
            if (qstrcmp(group, CurveName(c)) == 0)
                crv = c;
        if (crv == 0)
            Fail(QStringLiteral("Unsupported COSE Alorithm."));
        const Bn x = bnParam(OSSL_PKEY_PARAM_EC_PUB_X);
        const Bn y = bnParam(OSSL_PKEY_PARAM_EC_PUB_Y);
        // Coordinates keep their full field length, leading zeros included.
        const int len = (EVP_PKEY_get_bits(key) + 7) / 8;
        // For P-521 the length is (521 + 7) / 8 = 66 bytes.
        QByteArray xb(len, Qt::Uninitialized), yb(len, Qt::Uninitialized);
        // BN_bn2binpad fills the front with zeros; a coordinate that happens to start with a zero
        // byte would otherwise come out one byte short.
        CheckOpenSSL(BN_bn2binpad(x.get(), reinterpret_cast<unsigned char*>(xb.data()), len) == len);
        CheckOpenSSL(BN_bn2binpad(y.get(), reinterpret_cast<unsigned char*>(yb.data()), len) == len);
        map.Add(uint(1), uint(2));
        // The item holds negative integers only, so an unset algorithm of 0 falls back to the
        // usual one for the key type.
        map.Add(uint(3), neg(FCoseAlgorithm < 0 ? FCoseAlgorithm : COSE_ALG_ES256));
        map.Add(neg(-1), uint(crv));
        map.Add(neg(-2), bytes(xb));
        map.Add(neg(-3), bytes(yb));
        break;
    }
    case EVP_PKEY_RSA: {
        const Bn n = bnParam(OSSL_PKEY_PARAM_RSA_N);
        const Bn e = bnParam(OSSL_PKEY_PARAM_RSA_E);
        map.Add(uint(1), uint(3));
        map.Add(uint(3), neg(FCoseAlgorithm < 0 ? FCoseAlgorithm : COSE_ALG_RS256));
        // RSA numbers have no fixed width and are written without padding: an exponent of 65537
        // becomes 01 00 01.
        map.Add(neg(-1), bytes(BnBytes(n.get())));
        map.Add(neg(-2), bytes(BnBytes(e.get())));
        break;
    }
    case EVP_PKEY_ED25519: {
        size_t len = 0;
        // The first call only asks for the length, the second fills the buffer.
        CheckOpenSSL(EVP_PKEY_get_raw_public_key(key, nullptr, &len) == 1);
        QByteArray raw(qsizetype(len), Qt::Uninitialized);
        CheckOpenSSL(EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &len) == 1);
        map.Add(uint(1), uint(1));
        map.Add(uint(3), neg(COSE_ALG_EDDSA));
        map.Add(neg(-1), uint(6));
        map.Add(neg(-2), bytes(raw.left(qsizetype(len))));
        break;
    }
    default:
        Fail(QStringLiteral("Unsupported COSE Alorithm."));
    }
    return map.Encoded();
}

// Builds a public key from a COSE_Key map in two passes: collect the fields, then construct by key
// type. Exceptions end as nullptr with FLastError set, but an unsupported key type or Edwards
// curve returns nullptr without touching FLastError. alg may already be filled in when the result
// is null.
TEvpPkey TFLPasskeyBase::CoseKeyToPublicKey(const QByteArray& coseKey, int& alg)
{
    alg = 0;
    ERR_clear_error();
    try {
        // item owns the whole tree; map and the k and v pointers below are valid only while it
        // lives.
        TCborItemPtr item = TCborDecoding::DecodeData(coseKey);
        const TCborMap& map = CborCast<TCborMap>(item.get());
        uint64_t kty = 0, crv = 0;
        QByteArray x, y, n, e;
        for (int i = 0; i < map.Count(); ++i) {
            const TCborItem* k = map.GetName(i);
            TCborItem* v = map.GetValue(i);
            int64_t label;
            if (k->CBorType() == majUnsignedInt) {
                const uint64_t u = static_cast<const TCborUINTItem*>(k)->Value();
                // Skipping large labels before the cast matters: 2^64 - 1 would turn into -1 and
                // be taken for the curve or modulus.
                if (u > 3)
                    continue;
                label = int64_t(u);
            } else if (k->CBorType() == majNegInt) {
                label = static_cast<const TCborNegIntItem*>(k)->Value();
            } else {
                continue;
            }
            switch (label) {
            case 1: kty = CborCast<TCborUINTItem>(v).Value(); break;
            case 3: {
                const int64_t a = CborCast<TCborNegIntItem>(v).Value();
                // The value is negative by type, so only the lower bound can overflow an int; such
                // an algorithm becomes 0, the same as a missing one.
                alg = a < INT32_MIN ? 0 : int(a);
                break;
            }
            case -1:
                // Relies on label 1 having been met already. In a map that lists -1 first, kty is
                // still 0 and the value is ignored.
                if (kty == 1 || kty == 2)
                    crv = CborCast<TCborUINTItem>(v).Value();
                else if (kty == 3)
                    n = CborCast<TCborByteString>(v).Value();
                break;
            case -2:
                if (kty == 1 || kty == 2) {
                    x = CborCast<TCborByteString>(v).Value();
                } else if (kty == 3) {
                    // The exponent is accepted as an integer as well as a byte string; 65537 is
                    // turned into 01 00 01, so the code below sees one form.
                    if (v->CBorType() == majUnsignedInt) {
                        Bn b(BN_new());
                        CheckOpenSSL(b.get());
                        CheckOpenSSL(BN_set_word(b.get(), static_cast<TCborUINTItem*>(v)->Value()) == 1);
                        e = BnBytes(b.get());
                    } else {
                        e = CborCast<TCborByteString>(v).Value();
                    }
                }
                break;
            case -3:
                if (kty == 2)
                    y = CborCast<TCborByteString>(v).Value();
                break;
            default:
                break;
            }
        }

        if (kty == 1) {
            int type = crv == 6 ? EVP_PKEY_ED25519 : crv == 7 ? EVP_PKEY_ED448 : 0;
            if (!type)
                return nullptr;
            // OpenSSL checks the length of the raw key against the type and fails on a mismatch.
            return TEvpPkey(CheckOpenSSL(EVP_PKEY_new_raw_public_key(type, nullptr, Bytes(x), size_t(x.size()))));
        }
        if (kty == 2) {
            const char* curve = CurveName(crv);
            if (!curve)
                Fail(QStringLiteral("Invalid kty."));
            // The point must lie on the curve; coordinates may be shorter than the field but
            // not longer.
            PkeyCtx gctx(CheckOpenSSL(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)));
            // CurveName has already rejected other ids, so the last branch can only be curve 3,
            // with 66 bytes.
            const int fieldLen = crv == 1 || crv == 8 ? 32 : crv == 2 ? 48 : 66;
            Bn bx(CheckOpenSSL(BN_bin2bn(Bytes(x), int(x.size()), nullptr)));
            Bn by(CheckOpenSSL(BN_bin2bn(Bytes(y), int(y.size()), nullptr)));
            // An uncompressed point is the tag byte 0x04, then x, then y, both at full width: 1 +
            // 2 * 32 = 65 bytes for curve 1.
            QByteArray point(1 + 2 * fieldLen, Qt::Uninitialized);
            point[0] = 0x04;
            auto* pp = reinterpret_cast<unsigned char*>(point.data());
            // Pads a short coordinate at the front, so 31 bytes of x still end at offset 32. A
            // number too big for the field returns -1 and fails the check.
            CheckOpenSSL(BN_bn2binpad(bx.get(), pp + 1, fieldLen) == fieldLen);
            CheckOpenSSL(BN_bn2binpad(by.get(), pp + 1 + fieldLen, fieldLen) == fieldLen);
            ParamBld bld(CheckOpenSSL(OSSL_PARAM_BLD_new()));
            CheckOpenSSL(OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve, 0) == 1);
            // The builder keeps only a reference to the point, which must stay alive until
            // OSSL_PARAM_BLD_to_param copies it.
            CheckOpenSSL(OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pp, size_t(point.size())) == 1);
            Params params(CheckOpenSSL(OSSL_PARAM_BLD_to_param(bld.get())));
            CheckOpenSSL(EVP_PKEY_fromdata_init(gctx.get()) == 1);
            EVP_PKEY* key = nullptr;
            CheckOpenSSL(EVP_PKEY_fromdata(gctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) == 1);
            // Ownership is taken before the curve check, so the key is freed if that check throws.
            TEvpPkey result(CheckOpenSSL(key));
            PkeyCtx check(CheckOpenSSL(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)));
            CheckOpenSSL(EVP_PKEY_public_check(check.get()) == 1);
            return result;
        }
        if (kty == 3) {
            // A map without an exponent gets 65537, the common RSA value.
            if (e.isEmpty())
                e = QByteArray::fromHex("010001");
            Bn bn(CheckOpenSSL(BN_bin2bn(Bytes(n), int(n.size()), nullptr)));
            Bn be(CheckOpenSSL(BN_bin2bn(Bytes(e), int(e.size()), nullptr)));
            ParamBld bld(CheckOpenSSL(OSSL_PARAM_BLD_new()));
            CheckOpenSSL(OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) == 1);
            CheckOpenSSL(OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()) == 1);
            Params params(CheckOpenSSL(OSSL_PARAM_BLD_to_param(bld.get())));
            PkeyCtx ctx(CheckOpenSSL(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)));
            CheckOpenSSL(EVP_PKEY_fromdata_init(ctx.get()) == 1);
            EVP_PKEY* key = nullptr;
            CheckOpenSSL(EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) == 1);
            return TEvpPkey(CheckOpenSSL(key));
        }
        return nullptr;
    } catch (const Exception& ex) {
        FLastError = ex.Message();
    } catch (const std::exception& ex) {
        FLastError = QString::fromUtf8(ex.what());
    }
    // Reached only from the catch blocks; it keeps this failure from surfacing in a later
    // operation.
    ERR_clear_error();
    return nullptr;
}

// Signs the authenticator data followed by the client data hash, as WebAuthn defines. The caller
// supplies the hash already computed. FSignature changes only on success.
void TFLPasskeyBase::SignAuthData(const QByteArray& authData, const QByteArray& clientDataHash)
{
    ERR_clear_error();
    if (!FKey)
        Fail(QStringLiteral("No private key asigned."));
    const QByteArray message = authData + clientDataHash;
    const EVP_MD* md = nullptr;
    // Edwards keys keep the null digest. Other keys use SHA-256 unless the algorithm is ES384.
    if (!IsEdKey(FKey.get()))
        md = FCoseAlgorithm == COSE_ALG_ES384 ? EVP_sha384() : EVP_sha256();
    MdCtx ctx(CheckOpenSSL(EVP_MD_CTX_new()));
    CheckOpenSSL(EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, FKey.get()) == 1);
    size_t len = 0;
    // Without an output buffer this returns the maximum size, not the final one.
    CheckOpenSSL(EVP_DigestSign(ctx.get(), nullptr, &len, Bytes(message), size_t(message.size())) == 1);
    QByteArray sig(qsizetype(len), Qt::Uninitialized);
    CheckOpenSSL(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, Bytes(message),
                                size_t(message.size()))
                 == 1);
    // A DER-encoded ECDSA signature varies in length: for P-256 the maximum is 72 bytes and the
    // result is often 70 or 71. The unused tail must not become part of the signature.
    sig.truncate(qsizetype(len));
    FSignature = sig;
}

// Checks signature over signedData with a key the caller keeps owning. An error thrown on the way
// and a mismatch both give false, with the reason in FLastError.
bool TFLPasskeyBase::VerifySignature(EVP_PKEY* key, int coseAlg, const QByteArray& signedData, const QByteArray& signature)
{
    ERR_clear_error();
    try {
        if (!key)
            Fail(QStringLiteral("No public key asigned."));
        const EVP_MD* md = EVP_sha256();
        bool pss = false;
        // The algorithm number chooses the digest and the RSA padding, while the key itself
        // decides the signature scheme. ES256 and RS256 need no case, because the initial values
        // already fit them.
        switch (coseAlg) {
        case COSE_ALG_ES384: md = EVP_sha384(); break;
        case COSE_ALG_RS384: md = EVP_sha384(); break;
        case COSE_ALG_PS384: md = EVP_sha384(); pss = true; break;
        case COSE_ALG_ES512: md = EVP_sha512(); break;
        case COSE_ALG_RS512: md = EVP_sha512(); break;
        case COSE_ALG_PS512: md = EVP_sha512(); pss = true; break;
        case COSE_ALG_PS256: pss = true; break;
        case COSE_ALG_EDDSA:
        case COSE_ALG_ED25519: md = nullptr; break;
        default: break;
        }
        // Without a digest OpenSSL would pick a default one for EC and RSA keys, so EdDSA
        // algorithms only ever verify with EdDSA keys.
        if (!md && !IsEdKey(key))
            Fail(QStringLiteral("Key does not match the COSE algorithm."));
        MdCtx ctx(CheckOpenSSL(EVP_MD_CTX_new()));
        EVP_PKEY_CTX* pctx = nullptr;
        // pctx belongs to ctx and is not freed separately.
        CheckOpenSSL(EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, key) == 1);
        if (pss) {
            CheckOpenSSL(EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) > 0);
            // WebAuthn's PSS algorithms use a salt as long as the digest, 32 bytes for PS256;
            // another salt length is rejected.
            CheckOpenSSL(EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) > 0);
        }
        int rc;
        if (md) {
            CheckOpenSSL(EVP_DigestVerifyUpdate(ctx.get(), signedData.constData(), size_t(signedData.size())) == 1);
            rc = EVP_DigestVerifyFinal(ctx.get(), Bytes(signature), size_t(signature.size()));
        } else {
            // Edwards signatures are verified in a single call, since OpenSSL offers no
            // incremental update for them.
            rc = EVP_DigestVerify(ctx.get(), Bytes(signature), size_t(signature.size()), Bytes(signedData),
                                  size_t(signedData.size()));
        }
        ERR_clear_error();
        // Only 1 means valid. A mismatch gives 0 and a malformed signature can give a negative
        // value, so a plain test for non-zero would accept the latter.
        if (rc != 1) {
            FLastError = QStringLiteral("Invalid signature.");
            return false;
        }
        return true;
    } catch (const Exception& ex) {
        FLastError = ex.Message();
    }
    ERR_clear_error();
    return false;
}
