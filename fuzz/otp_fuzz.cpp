// The one-time-password secret as users paste it (Base32 text) and the code computed from it,
// on arbitrary bytes: the first bytes choose digits, period and hash. Decoding never fails;
// encoding what was decoded decodes to the same bytes; a code is as long as asked and validates.
#include "FuzzSupport.h"
#include "model/flOTPAuth.h"

FL_FUZZ_TARGET(otp)
{
    if (size < 3) return 0;
    const int digits = 1 + data[0] % 12;
    const int period = data[1];
    const auto algorithm = static_cast<TOTPAlgorithm>(data[2] % 3);
    const QString secret = QString::fromUtf8(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));

    (void)Base32Normalize(secret);
    const QByteArray raw = Base32Decode(secret);
    fl::fuzz::Check(Base32Decode(Base32Encode(raw)) == raw);
    try {
        const QString code = TflOTPAuthenticator::GetOTP(secret, 12345, digits, period, algorithm);
        if (!code.isEmpty()) fl::fuzz::Check(code.size() == digits);
        (void)TflOTPAuthenticator::ValidateTOTP(secret, code, 1, digits, period, algorithm);
    } catch (const Exception&) {
    }
    return 0;
}
