/*
 * Converts between the binary authenticator data of WebAuthn and a parsed object. Both
 * constructors end in Parse, which walks the buffer once with a running offset: a fixed 37-byte
 * head, then the credential block and the extensions if their flag bits are set. A failed check
 * throws out of the constructor, so no half-filled object reaches the caller. The static builders
 * go the other way, with the shortest one writing the head that the others extend.
 */
#include "passkeys/flAuthData.h"

#include "passkeys/flBase64Url.h"
#include "passkeys/flJson.h"

#include <cstring>

namespace {

uint32_t BigEndian32(const uint8_t* p)
{
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void PutBigEndian(QByteArray& out, uint32_t v, int bytes)
{
    // Writes the highest wanted byte first: 0x0102 with bytes = 2 gives 01 02. Bits above the
    // requested width are dropped, so callers check the range.
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

TAuthData::TAuthData(const QByteArray& AFromData)
{
    Parse(AFromData);
}

TAuthData::TAuthData(const uint8_t* AData, qint64 ALen)
{
    // A null pointer or non-positive length becomes an empty array, which Parse then rejects by
    // its size check.
    Parse(AData && ALen > 0 ? QByteArray(reinterpret_cast<const char*>(AData), qsizetype(ALen)) : QByteArray());
}

void TAuthData::Parse(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const qint64 size = data.size();
    // 32 bytes of hash, 1 of flags and 4 of counter; the unchecked reads below rely on this.
    if (size < 37)
        throw EAuthDataException(QStringLiteral("Error at least 37 bytes required"));
    FRPIdHash = data.left(32);
    FFlags = p[32];
    FSignCnt = BigEndian32(p + 33);
    qint64 pos = 37;

    if (HasAttestedData()) {
        // 16 bytes of AAGUID plus the 2-byte id length must be there before either is read.
        if (size < pos + 18)
            throw EAuthDataException(QStringLiteral("Error no memory for attestation data"));
        std::memcpy(FAAGuid, p + pos, 16);
        // Big-endian: bytes 01 02 mean an id of 258 bytes.
        FCredIDLen = uint16_t((p[pos + 16] << 8) | p[pos + 17]);
        pos += 18;
        if (size < pos + FCredIDLen)
            throw EAuthDataException(QStringLiteral("Bad attestation data - data too short"));
        FCredID = data.mid(qsizetype(pos), FCredIDLen);
        if (FCredIDLen > 0)
            FCredentialId = fl::Base64UrlEncode(FCredID);
        pos += FCredIDLen;

        // The key may be absent, but bytes that follow the id are read as the key before
        // extensions are considered.
        if (pos < size) {
            qint64 used = 0;
            TCborItemPtr item = TCborDecoding::DecodeData(p + pos, size - pos, used);
            // Throws unless the item is a map. It runs while item still owns the object, and makes
            // the static_cast below valid.
            CborCast<TCborMap>(item.get());
            FCoseMap.reset(static_cast<TCborMap*>(item.release()));
            // used is the encoded length of this one item, so extension bytes that follow stay out
            // of the key.
            FCosePublicKey = data.mid(qsizetype(pos), qsizetype(used));
            if (FCoseMap->IndexOfName(QStringLiteral("1")) < 0 || FCoseMap->IndexOfName(QStringLiteral("3")) < 0
                || FCoseMap->IndexOfName(QStringLiteral("-1")) < 0)
                throw EAuthDataException(
                    QStringLiteral("Credential public key does not contain the fields \"1\", \"3\" or \"-1\""));
            // The cast also rejects a key type that is not an unsigned integer.
            const auto& kty = CborCast<TCborUINTItem>(FCoseMap->GetValueByName(QStringLiteral("1")));
            if (kty.Value() < 1 || kty.Value() > 3)
                throw EAuthDataException(QStringLiteral("Cose type not in the expected range"));
            pos += used;
        }
    }

    if (HasExtensions()) {
        const qint64 rest = size - pos;
        FExtensions = TCborDecoding::DecodeData(rest > 0 ? p + pos : nullptr, rest);
    }
}

QUuid TAuthData::AAUID() const
{
    const uint8_t* b = FAAGuid;
    return QUuid(uint(b[0] | (b[1] << 8) | (b[2] << 16) | (uint(b[3]) << 24)), ushort(b[4] | (b[5] << 8)),
                 ushort(b[6] | (b[7] << 8)), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

QString TAuthData::AAUIDText() const
{
    return AAUID().toString(QUuid::WithBraces).toUpper();
}

QString TAuthData::ToString() const
{
    TJsonNode o = TJsonNode::Object();
    o.Add(QStringLiteral("aauid"), AAUIDText());
    o.Add(QStringLiteral("UserPresent"), UserPresent() ? "true" : "false");
    o.Add(QStringLiteral("UserVerified"), UserVerified() ? "true" : "false");
    o.Add(QStringLiteral("sigCnt"), QString::number(FSignCnt));
    o.Add(QStringLiteral("hash"), fl::Base64UrlEncode(FRPIdHash));
    // The key map goes in as its diagnostic text, a string and not a nested object.
    if (FCoseMap)
        o.Add(QStringLiteral("cred"), FCoseMap->ToString());
    return QString::fromUtf8(o.ToJson());
}

QByteArray TAuthData::Build(const QByteArray& rpIdHash, uint8_t flags, uint32_t signCount)
{
    if (rpIdHash.size() != 32)
        throw EAuthDataException(QStringLiteral("Relying-party hash must be 32 bytes"));
    QByteArray out = rpIdHash;
    // Both bits are cleared because nothing follows the head yet; the longer builders set them
    // again when they append data.
    out.append(char(flags & ~(FlagAttestedData | FlagExtensions)));
    PutBigEndian(out, signCount, 4);
    return out;
}

QByteArray TAuthData::Build(const QByteArray& rpIdHash, uint8_t flags, uint32_t signCount, const QByteArray& aaguid,
                            const QByteArray& credentialId, const QByteArray& coseKey, const QByteArray& extensions)
{
    if (aaguid.size() != 16)
        throw EAuthDataException(QStringLiteral("AAGUID must be 16 bytes"));
    // The length field has two bytes, so 65535 is the longest id.
    if (credentialId.size() > 0xFFFF)
        throw EAuthDataException(QStringLiteral("Credential id too long"));
    QByteArray out = Build(rpIdHash, flags, signCount);
    // Byte 32 is the flags byte, right after the hash. Flags 0x05 become 0x45 here, or 0xC5 with
    // extensions.
    out[32] = char(uint8_t(out[32]) | FlagAttestedData | (extensions.isEmpty() ? 0 : FlagExtensions));
    out += aaguid;
    PutBigEndian(out, uint32_t(credentialId.size()), 2);
    out += credentialId;
    out += coseKey;
    out += extensions;
    return out;
}

QByteArray TAuthData::BuildWithExtensions(const QByteArray& rpIdHash, uint8_t flags, uint32_t signCount,
                                          const QByteArray& extensions)
{
    QByteArray out = Build(rpIdHash, flags, signCount);
    // With no extensions the flag stays clear and the result is the bare 37 bytes.
    if (!extensions.isEmpty()) {
        out[32] = char(uint8_t(out[32]) | FlagExtensions);
        out += extensions;
    }
    return out;
}
