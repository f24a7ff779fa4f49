#include "platform/flWinErrors.h"

namespace fl {

QString WinErrorText(uint32_t code)
{
    switch (code) {
    case WinErrorFileNotFound: return QStringLiteral("The system cannot find the file specified.");
    case WinErrorAccessDenied: return QStringLiteral("Access is denied.");
    case WinErrorInvalidData: return QStringLiteral("The data is invalid.");
    case WinErrorBadLength: return QStringLiteral("The program issued a command but the command length is incorrect.");
    case WinErrorUnexpNetErr: return QStringLiteral("An unexpected network error occurred.");
    case WinErrorInvalidParameter: return QStringLiteral("The parameter is incorrect.");
    case WinErrorNotConnected: return QStringLiteral("This network connection does not exist.");
    default: return QStringLiteral("System error %1.").arg(code);
    }
}

} // namespace fl
