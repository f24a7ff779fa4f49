#pragma once
// WebAuthn authenticator data: relying-party hash, flags, signature counter and, when present,
// the attested credential data (AAGUID, credential id, COSE public key) and the extensions.
#include "passkeys/cbor.h"
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>

FL_DECLARE_EXCEPTION(EAuthDataException, Exception)

class TAuthData {
public:
    enum : uint8_t {
        FlagUserPresent = 0x01,
        FlagUserVerified = 0x04,
        FlagBackupEligible = 0x08,
        FlagBackupState = 0x10,
        FlagAttestedData = 0x40,
        FlagExtensions = 0x80,
    };

    // Parses the bytes; raises EAuthDataException or the CBOR errors on malformed data.
    explicit TAuthData(const QByteArray& AFromData);
    TAuthData(const uint8_t* AData, qint64 ALen);
    virtual ~TAuthData() = default;

    bool UserPresent() const { return FFlags & FlagUserPresent; }
    bool UserVerified() const { return FFlags & FlagUserVerified; }
    bool HasAttestedData() const { return FFlags & FlagAttestedData; }
    bool HasExtensions() const { return FFlags & FlagExtensions; }
    uint8_t Flags() const { return FFlags; }
    QByteArray RPIDHash() const { return FRPIdHash; }
    uint32_t SigCount() const { return FSignCnt; }
    // The 16 bytes as they stand, so the first three GUID fields read them little-endian.
    QUuid AAUID() const;
    // Braced upper-case text form of the AAGUID.
    QString AAUIDText() const;
    QByteArray CredID() const { return FCredID; }
    QString CredentialId() const { return FCredentialId; }
    void SetCredentialId(const QString& value) { FCredentialId = value; }
    // Exactly the bytes of the encoded COSE key (empty when absent).
    QByteArray CosePublicKey() const { return FCosePublicKey; }
    const TCborMap* CoseMap() const { return FCoseMap.get(); }
    const TCborItem* Extensions() const { return FExtensions.get(); }

    // {"aauid", "UserPresent", "UserVerified", "sigCnt", "hash"[, "cred"]}, all string values.
    virtual QString ToString() const;

    // Writes authenticator data in the layout Parse reads. With attested data the credential id
    // length must fit 16 bits; coseKey and extensions are appended as they stand (CBOR bytes).
    // The AT and ED flags are set from what is given, the other bits come from flags.
    static QByteArray Build(const QByteArray& rpIdHash, uint8_t flags, uint32_t signCount);
    static QByteArray Build(const QByteArray& rpIdHash, uint8_t flags, uint32_t signCount, const QByteArray& aaguid,
                            const QByteArray& credentialId, const QByteArray& coseKey,
                            const QByteArray& extensions = QByteArray());
    static QByteArray BuildWithExtensions(const QByteArray& rpIdHash, uint8_t flags, uint32_t signCount,
                                          const QByteArray& extensions);

private:
    void Parse(const QByteArray& data);

    QByteArray FRPIdHash;
    uint8_t FFlags = 0;
    uint32_t FSignCnt = 0;
    uint8_t FAAGuid[16] = {};
    uint16_t FCredIDLen = 0;
    QByteArray FCredID;
    std::unique_ptr<TCborMap> FCoseMap;
    TCborItemPtr FExtensions;
    QString FCredentialId;
    QByteArray FCosePublicKey;
};
