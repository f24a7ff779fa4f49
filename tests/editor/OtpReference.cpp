// The model's TOTP routine by time step, kept apart: its exception names clash with the
// editor headers.
#include "model/flOTPAuth.h"

QString ReferenceOTP(const QString& secret, int stepsBack, int digits, int period, int alg)
{
    return TflOTPAuthenticator::GetOTP(secret, CurrentTimeStep(period) - stepsBack, digits, period,
                                       TOTPAlgorithm(alg));
}
