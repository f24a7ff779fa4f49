/*
 * Makes an elliptic-curve key pair, takes the other side's public key and derives the secret both
 * share. Initialize creates the own key, GetPublicKey exports it for the peer, SetPeerKey checks
 * and keeps the peer's key, and GetCommonSecret needs both. OpenSSL failures pass through Check,
 * CheckPtr or RaiseSSL and become ESSLError, while smart pointers free the temporary objects on
 * every exit.
 */
#include "server/flDiffieHellman.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// A failed call raises with the first code of OpenSSL's queue (the queue is cleared). A
// failure that left no code raises too, with the name of the step, rather than going on with a
// missing object.
[[noreturn]] void RaiseSSL(const char* step)
{
    // Takes the oldest queued code, then drops the rest so that a later failure does not report a
    // leftover.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        throw ESSLError(uint32_t(code), QString::fromLatin1(buffer));
    }
    throw ESSLError(0, LangText("TfrmManager", "txtStepFailed").arg(QString::fromLatin1(step)));
}

// Only 1 counts as success, since OpenSSL calls may report failure as 0 or as a negative number.
void Check(int status, const char* step)
{
    if (status != 1) RaiseSSL(step);
}

// Hands the pointer back, so a call can be checked inside the constructor of the smart pointer
// that will own it.
template <class T>
T* CheckPtr(T* p, const char* step)
{
    if (!p) RaiseSSL(step);
    return p;
}

struct TEcCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct TEcKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct TEcBioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// Gives an empty text when OpenSSL has no group name for the key.
QString GroupName(const EVP_PKEY* key)
{
    char name[80] = {};
    size_t len = 0;
    if (EVP_PKEY_get_group_name(key, name, sizeof name, &len) != 1) return QString();
    return QString::fromLatin1(name, qsizetype(len));
}

} // namespace

TECDH::TECDH() = default;

TECDH::~TECDH()
{
    EVP_PKEY_free(FOwn);
    EVP_PKEY_free(FPeer);
}

void TECDH::Initialize()
{
    ERR_clear_error();
    std::unique_ptr<EVP_PKEY_CTX, TEcCtxFree> paramCtx(CheckPtr(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr),
                                                              "EVP_PKEY_CTX_new_id"));
    Check(EVP_PKEY_paramgen_init(paramCtx.get()), "EVP_PKEY_paramgen_init");
    // This call reports success as any positive number, so it is mapped to the 1 that Check
    // expects.
    Check(EVP_PKEY_CTX_set_ec_paramgen_curve_nid(paramCtx.get(), NID) > 0 ? 1 : 0, "EVP_PKEY_CTX_ctrl");
    EVP_PKEY* raw = nullptr;
    Check(EVP_PKEY_paramgen(paramCtx.get(), &raw), "EVP_PKEY_paramgen");
    std::unique_ptr<EVP_PKEY, TEcKeyFree> params(raw);
    std::unique_ptr<EVP_PKEY_CTX, TEcCtxFree> keyCtx(CheckPtr(EVP_PKEY_CTX_new(params.get(), nullptr), "EVP_PKEY_CTX_new"));
    Check(EVP_PKEY_keygen_init(keyCtx.get()), "EVP_PKEY_keygen_init");
    EVP_PKEY* key = nullptr;
    Check(EVP_PKEY_keygen(keyCtx.get(), &key), "EVP_PKEY_keygen");
    // The old key goes only after every step succeeded; a failed Initialize leaves the previous
    // pair in place.
    EVP_PKEY_free(FOwn);
    FOwn = key;
}

void TECDH::SetPeerKey(const QString& APeerPublicKey)
{
    // Dropped before the new text is examined, so a rejected key leaves no peer and HasPeerKey
    // returns false.
    EVP_PKEY_free(FPeer);
    FPeer = nullptr;
    if (APeerPublicKey.isEmpty()) return;
    const QByteArray pem = APeerPublicKey.toUtf8();
    if (pem.size() > MaxPeerKeyText) throw ESSLError(0, LangText("TfrmManager", "txtPeerKeyTooLarge"));
    ERR_clear_error();
    // The memory BIO reads straight from pem without copying it, so pem has to outlive bio.
    std::unique_ptr<BIO, TEcBioFree> bio(CheckPtr(BIO_new_mem_buf(pem.constData(), int(pem.size())), "BIO_new_mem_buf"));
    std::unique_ptr<EVP_PKEY, TEcKeyFree> peer(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!peer) RaiseSSL("PEM_read_bio_PUBKEY");
    // The curves are compared only if an own key exists, so Initialize has to run first for that
    // check to take part.
    if (EVP_PKEY_get_base_id(peer.get()) != EVP_PKEY_EC ||
        (FOwn && GroupName(peer.get()).compare(GroupName(FOwn), Qt::CaseInsensitive) != 0))
        throw ESSLError(0, LangText("TfrmManager", "txtPeerKeyCurve"));
    std::unique_ptr<EVP_PKEY_CTX, TEcCtxFree> check(CheckPtr(EVP_PKEY_CTX_new(peer.get(), nullptr), "EVP_PKEY_CTX_new"));
    Check(EVP_PKEY_public_check(check.get()), "EVP_PKEY_public_check");
    FPeer = peer.release();
}

QString TECDH::GetPublicKey() const
{
    if (!FOwn) throw Exception(LangText("TfrmManager", "txtNoPrivateKey"));
    ERR_clear_error();
    std::unique_ptr<BIO, TEcBioFree> bio(CheckPtr(BIO_new(BIO_s_mem()), "BIO_new"));
    Check(PEM_write_bio_PUBKEY(bio.get(), FOwn), "PEM_write_bio_PUBKEY");
    char buffer[4096];
    const int n = BIO_read(bio.get(), buffer, sizeof buffer);
    return n > 0 ? QString::fromUtf8(buffer, n) : QString();
}

QString TECDH::GetCommonSecret() const
{
    if (!FOwn) throw Exception(LangText("TfrmManager", "txtNoPrivateKey"));
    if (!FPeer) throw Exception(LangText("TfrmManager", "txtNoPeerKey"));
    ERR_clear_error();
    std::unique_ptr<EVP_PKEY_CTX, TEcCtxFree> ctx(CheckPtr(EVP_PKEY_CTX_new(FOwn, nullptr), "EVP_PKEY_CTX_new"));
    Check(EVP_PKEY_derive_init(ctx.get()), "EVP_PKEY_derive_init");
    Check(EVP_PKEY_derive_set_peer(ctx.get(), FPeer), "EVP_PKEY_derive_set_peer");
    size_t len = 0;
    // With a null buffer the call only reports the size needed; the second call writes the secret
    // and sets the length actually used.
    Check(EVP_PKEY_derive(ctx.get(), nullptr, &len), "EVP_PKEY_derive");
    QByteArray secret(qsizetype(len), '\0');
    Check(EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(secret.data()), &len), "EVP_PKEY_derive");
    secret.resize(qsizetype(len));
    // Leading zeros are kept: the bytes 0A FF become "0AFF".
    const QString hex = QString::fromLatin1(secret.toHex().toUpper());
    // A plain memset just before the memory is released could be optimised away; OPENSSL_cleanse
    // is not.
    OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    return hex;
}
