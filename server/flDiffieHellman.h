#pragma once
// Elliptic-curve Diffie-Hellman over OpenSSL: the key agreement from which a server connection
// gets its transport key.
#include "platform/flExceptions.h"

#include <QString>
#include <cstdint>

typedef struct evp_pkey_st EVP_PKEY;

// A failed OpenSSL call: the code of OpenSSL's error queue and its text.
class ESSLError : public Exception {
public:
    ESSLError(uint32_t code, const QString& message) : Exception(message), FErrorCode(code) {}
    uint32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    uint32_t FErrorCode;
};

class TECDH {
public:
    // The largest public key text a peer may send.
    static constexpr int MaxPeerKeyText = 4096;

    TECDH();
    ~TECDH();
    TECDH(const TECDH&) = delete;
    TECDH& operator=(const TECDH&) = delete;

    // OpenSSL curve number; the own key is made on it by Initialize.
    int NID = 684;

    // A new key pair on NID; ESSLError with OpenSSL's text when the curve cannot be used.
    void Initialize();
    // The peer's PEM public key; the empty text leaves none. A text above MaxPeerKeyText bytes,
    // one that holds no key, or a key that is not on the own key's curve or fails OpenSSL's
    // public-key check raises ESSLError.
    void SetPeerKey(const QString& APeerPublicKey);
    // The own public key as PEM (SubjectPublicKeyInfo).
    QString GetPublicKey() const;
    // The shared secret, two upper-case hexadecimal digits per byte.
    QString GetCommonSecret() const;
    bool HasPeerKey() const { return FPeer != nullptr; }

private:
    EVP_PKEY* FOwn = nullptr;
    EVP_PKEY* FPeer = nullptr;
};
