/*
 * Computes and checks one-time passwords from Base32 secrets. A secret is normalized and decoded
 * to key bytes, the counter or current time step is run through an HMAC, and four bytes of the
 * result are reduced to the wanted digits. GetOTP and ValidateTOTP both rest on CalculateOTP, so
 * its argument errors reach their callers as exceptions. Key and HMAC buffers are wiped after use.
 */
#include "model/flOTPAuth.h"

#include "platform/flRandom.h"

#include <QDateTime>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

// The order has to agree with Base32Index: letters are 0 to 25, "2" to "7" are 26 to 31.
const char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int Base32Index(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= '2' && u <= '7')
        return 26 + (u - '2');
    return -1;
}

} // namespace

// Characters outside the alphabet, such as "-", "0" or "1", are dropped without an error, so a
// mistyped secret yields a different key.
QString Base32Normalize(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        ushort u = c.unicode();
        if (u >= 'a' && u <= 'z')
            u = u - 'a' + 'A';
        if (u == '=' || u <= 32)
            continue;
        if (Base32Index(QChar(u)) >= 0)
            result.append(QChar(u));
    }
    return result;
}

QByteArray Base32Decode(const QString& text)
{
    const QString clean = Base32Normalize(text);
    QByteArray out;
    out.reserve(clean.size() * 5 / 8 + 1);
    uint32_t buffer = 0;
    int bits = 0;
    for (QChar c : clean) {
        buffer = (buffer << 5) | uint32_t(Base32Index(c));
        bits += 5;
        if (bits >= 8) {
            out.append(char((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
        // Keeps only the bits not yet written, fewer than 8, so the buffer cannot overflow.
        buffer &= (1u << bits) - 1;
    }
    // Left-over bits are padding and are dropped: "MY" holds 10 bits, of which 8 give "f" and 2
    // are lost.
    return out;
}

QString Base32Encode(const QByteArray& data)
{
    QString out;
    out.reserve((data.size() * 8 + 4) / 5);
    uint32_t buffer = 0;
    int bits = 0;
    for (char ch : data) {
        buffer = (buffer << 8) | uint8_t(ch);
        bits += 8;
        while (bits >= 5) {
            out.append(QLatin1Char(kBase32Alphabet[(buffer >> (bits - 5)) & 0x1F]));
            bits -= 5;
        }
        buffer &= (1u << bits) - 1;
    }
    // The last bits are filled with zeros on the right; no "=" is added. "f" (0x66) gives "M" and
    // leaves binary 110, which becomes 11000, or "Y".
    if (bits > 0)
        out.append(QLatin1Char(kBase32Alphabet[(buffer << (5 - bits)) & 0x1F]));
    return out;
}

// The period must not be zero; callers check it first. With 30, second 59 lies in step 1.
int64_t CurrentTimeStep(int period)
{
    return QDateTime::currentSecsSinceEpoch() / period;
}

uint32_t TflOTPAuthenticator::CalculateOTP(const QString& secret, int64_t counter, int digits, int period,
                                           TOTPAlgorithm algorithm)
{
    if (digits < 4)
        throw EArgumentException(QStringLiteral("ADigits must be >= 4"));
    if (period <= 0)
        throw EArgumentException(QStringLiteral("APeriod must be > 0"));
    // A negative counter asks for the current time step.
    if (counter < 0)
        counter = CurrentTimeStep(period);
    QByteArray key = Base32Decode(secret);
    if (key.isEmpty())
        throw EArgumentException(QStringLiteral("Secret is empty or invalid Base32."));

    unsigned char message[8];
    // The counter goes in with its highest byte first, whatever the machine's byte order.
    for (int i = 7; i >= 0; --i) {
        message[i] = uint8_t(uint64_t(counter) & 0xFF);
        counter = int64_t(uint64_t(counter) >> 8);
    }

    const EVP_MD* md = nullptr;
    switch (algorithm) {
    case oaSHA1: md = EVP_sha1(); break;
    case oaSHA256: md = EVP_sha256(); break;
    case oaSHA512: md = EVP_sha512(); break;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    // An algorithm value outside the switch leaves md null, and the length check below then raises
    // the error.
    if (md) {
        if (!HMAC(md, key.constData(), key.size(), message, sizeof message, mac, &macLen))
            macLen = 0;
    }
    OPENSSL_cleanse(key.data(), size_t(key.size()));
    if (macLen < 20) {
        OPENSSL_cleanse(mac, sizeof mac);
        throw EInvalidOpException(QStringLiteral("Invalid HMAC output."));
    }

    // The last byte's low four bits pick an offset of 0 to 15, so the read ends at byte 18 at
    // most, within the 20 required above. Masking with 0x7F keeps the value below 2 to the power
    // of 31.
    const unsigned offset = mac[macLen - 1] & 0x0F;
    const uint32_t value = (uint32_t(mac[offset] & 0x7F) << 24) | (uint32_t(mac[offset + 1]) << 16)
                           | (uint32_t(mac[offset + 2]) << 8) | uint32_t(mac[offset + 3]);
    OPENSSL_cleanse(mac, sizeof mac);
    // The value has ten digits at most, and 10 to the power of 10 would overflow the 32-bit
    // modulus. With 6 digits, 1234567890 gives 567890.
    if (digits >= 10)
        return value;
    uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    return value % modulus;
}

uint32_t TflOTPAuthenticator::CalculateOTP(const QString& secret, int64_t counter)
{
    return CalculateOTP(secret, counter, 6, 30, oaSHA1);
}

QString TflOTPAuthenticator::GetOTP(const QString& secret, int64_t counter, int digits, int period,
                                    TOTPAlgorithm algorithm)
{
    // The number loses its leading zeros, so 1234 is padded to "001234".
    return QString::number(CalculateOTP(secret, counter, digits, period, algorithm))
        .rightJustified(digits, QLatin1Char('0'));
}

QString TflOTPAuthenticator::GetOTP(const QString& secret, int64_t counter)
{
    return GetOTP(secret, counter, 6, 30, oaSHA1);
}

bool TflOTPAuthenticator::ValidateTOTP(const QString& secret, const QString& token, int delta, int digits,
                                       int period, TOTPAlgorithm algorithm)
{
    bool ok = false;
    const qlonglong number = token.trimmed().toLongLong(&ok);
    if (!ok || number < 0)
        return false;
    if (period <= 0)
        throw EArgumentException(QStringLiteral("APeriod must be > 0"));
    const int64_t step = CurrentTimeStep(period);
    // A delta of 1 also accepts the steps just before and after, to allow for clocks that differ;
    // a negative delta accepts nothing.
    for (int c = -delta; c <= delta; ++c) {
        if (CalculateOTP(secret, step + c, digits, period, algorithm) == uint64_t(number))
            return true;
    }
    return false;
}

QString TflOTPAuthenticator::GenerateOTPSecret(int bytesLength)
{
    // The default of 20 bytes gives 32 characters.
    if (bytesLength <= 0)
        bytesLength = 20;
    QByteArray bytes = fl::RandomBytes(bytesLength);
    const QString result = Base32Encode(bytes);
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    return result;
}
