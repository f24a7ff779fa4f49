#include "platform/flSysError.h"

#include <cerrno>
#include <cstring>

namespace fl {

QString SysErrorMessage(int errorCode)
{
    char buffer[256];
    // GNU strerror_r returns the message, which need not be in buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

void RaiseOSError(int errorCode)
{
    if (errorCode == 0) errorCode = errno;
    throw EOSError(errorCode, SysErrorMessage(errorCode));
}

} // namespace fl
