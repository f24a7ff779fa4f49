/*
 * Puts the program's own certificate check into a libcurl transfer. InstallTlsPeerCheck registers
 * SetupContext, which libcurl calls with the TLS context before the handshake; that adds the extra
 * CAs and sets VerifyPeer as the verifier. VerifyPeer leaves a refused certificate in the shared
 * TlsPeerCheck for the caller. Only the pointer is stored, so the check must outlive the
 * transfers.
 */
#include "platform/flCurlTls.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace fl {

namespace {

QByteArray LeafDer(X509* cert)
{
    if (!cert) return {};
    const int len = i2d_X509(cert, nullptr);
    if (len <= 0) return {};
    QByteArray der(len, Qt::Uninitialized);
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    // i2d_X509 moves the pointer past what it wrote, hence the separate p.
    i2d_X509(cert, &p);
    return der;
}

int VerifyPeer(X509_STORE_CTX* ctx, void* arg)
{
    auto* check = static_cast<TlsPeerCheck*>(arg);
    const QByteArray der = LeafDer(X509_STORE_CTX_get0_cert(ctx));
    // With a pin the fingerprint alone decides and the chain is not verified, so a self-signed
    // certificate can match.
    if (!check->PinnedSha256.isEmpty()) {
        if (!der.isEmpty() && CertificateSha256Hex(der) == check->PinnedSha256.toLower()) {
            X509_STORE_CTX_set_error(ctx, X509_V_OK);
            return 1;
        }
        check->PinMismatch = true;
        check->RefusedDer = der;
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    const int ok = X509_verify_cert(ctx);
    if (ok <= 0) check->RefusedDer = der;
    return ok;
}

CURLcode SetupContext(CURL*, void* sslCtx, void* user)
{
    auto* check = static_cast<TlsPeerCheck*>(user);
    auto* ctx = static_cast<SSL_CTX*>(sslCtx);
    if (!check->ExtraCaPem.isEmpty()) {
        X509_STORE* store = SSL_CTX_get_cert_store(ctx);
        BIO* bio = BIO_new_mem_buf(check->ExtraCaPem.constData(), int(check->ExtraCaPem.size()));
        if (!bio) return CURLE_OUT_OF_MEMORY;
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            // The store takes its own reference, so ours is freed.
            X509_STORE_add_cert(store, cert);
            X509_free(cert);
        }
        // Reading past the last certificate leaves an error queued, which later TLS calls could
        // take for their own.
        ERR_clear_error();
        BIO_free(bio);
    }
    SSL_CTX_set_cert_verify_callback(ctx, VerifyPeer, check);
    return CURLE_OK;
}

} // namespace

void InstallTlsPeerCheck(void* curlEasy, TlsPeerCheck* check)
{
    CURL* c = static_cast<CURL*>(curlEasy);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // A pinned certificate stands for the host the user accepted it for.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, check->PinnedSha256.isEmpty() ? 2L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, SetupContext);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, check);
}

QByteArray CertificateSha256Hex(const QByteArray& der)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(der.constData(), size_t(der.size()), md, &len, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(md), int(len)).toHex();
}

QString FormatFingerprint(const QByteArray& hexSha256)
{
    // "ab01" becomes "AB:01".
    return QString::fromLatin1(QByteArray::fromHex(hexSha256).toHex(':').toUpper());
}

} // namespace fl
