#pragma once
// HMAC- and time-based one-time passwords (RFC 4226, RFC 6238) with Base32 secrets (RFC 4648).
#include "platform/flExceptions.h"
#include <QByteArray>
#include <QString>
#include <cstdint>

FL_DECLARE_EXCEPTION(EInvalidOpException, Exception)

enum TOTPAlgorithm : uint8_t { oaSHA1, oaSHA256, oaSHA512 };

QString Base32Normalize(const QString& text);
QByteArray Base32Decode(const QString& text);
QString Base32Encode(const QByteArray& data);
// Current Unix time (UTC) divided by the period.
int64_t CurrentTimeStep(int period);

class TflOTPAuthenticator {
public:
    TflOTPAuthenticator() = delete;

    // A negative counter stands for the current time step.
    static uint32_t CalculateOTP(const QString& secret, int64_t counter, int digits, int period,
                                 TOTPAlgorithm algorithm);
    static uint32_t CalculateOTP(const QString& secret, int64_t counter);
    static QString GetOTP(const QString& secret, int64_t counter, int digits, int period,
                          TOTPAlgorithm algorithm);
    static QString GetOTP(const QString& secret, int64_t counter);
    static bool ValidateTOTP(const QString& secret, const QString& token, int delta, int digits, int period,
                             TOTPAlgorithm algorithm);
    // Random secret of that many bytes (0 or less: 20) as Base32.
    static QString GenerateOTPSecret(int bytesLength);
};
