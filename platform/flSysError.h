#pragma once
// Failures of system calls, reported with the system's own text for the error number.
#include "platform/flExceptions.h"

class EOSError : public Exception {
public:
    EOSError(int errorCode, const QString& message) : Exception(message), FErrorCode(errorCode) {}
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

namespace fl {
// The system's message for an errno value.
QString SysErrorMessage(int errorCode);
// The same in the active language, for messages the user reads: our own text for the common
// reasons, else the system's translation where it has one, else its English text.
QString SysErrorText(int errorCode);
// SysErrorText as a sentence of its own, for a message that gives the reason after what failed:
// the system's texts end without a full stop.
QString SysErrorSentence(int errorCode);
// Raises EOSError with the message of errorCode (errno when 0).
[[noreturn]] void RaiseOSError(int errorCode = 0);
} // namespace fl
