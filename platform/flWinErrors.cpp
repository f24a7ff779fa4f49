#include "platform/flWinErrors.h"

namespace fl {

QString WinErrorText(uint32_t code)
{
    switch (code) {
    case WinErrorInvalidFunction: return QStringLiteral("Incorrect function.");
    case WinErrorPathNotFound: return QStringLiteral("The system cannot find the path specified.");
    case WinErrorNotReady: return QStringLiteral("The device is not ready.");
    case WinErrorBadCommand: return QStringLiteral("The device does not recognize the command.");
    case WinErrorCancelled: return QStringLiteral("The operation was canceled by the user.");
    case WinErrorRequestAborted: return QStringLiteral("The request was aborted.");
    case WinErrorTimeout: return QStringLiteral("This operation returned because the timeout period expired.");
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
