/*
 * Turns a Windows error number into text from the language data, never asking the operating
 * system, so a number gives its text on a platform that has no such errors too.
 */
#include "platform/flWinErrors.h"
#include "platform/flLanguageData.h"

namespace fl {

QString WinErrorText(uint32_t code)
{
    switch (code) {
    case WinErrorInvalidFunction: return LangText("flWinErrors", "txtInvalidFunction");
    case WinErrorPathNotFound: return LangText("flWinErrors", "txtPathNotFound");
    case WinErrorNotReady: return LangText("flWinErrors", "txtNotReady");
    case WinErrorBadCommand: return LangText("flWinErrors", "txtBadCommand");
    case WinErrorCancelled: return LangText("flWinErrors", "txtCancelled");
    case WinErrorRequestAborted: return LangText("flWinErrors", "txtRequestAborted");
    case WinErrorTimeout: return LangText("flWinErrors", "txtTimeout");
    case WinErrorFileNotFound: return LangText("flWinErrors", "txtFileNotFound");
    case WinErrorAccessDenied: return LangText("flWinErrors", "txtAccessDenied");
    case WinErrorInvalidData: return LangText("flWinErrors", "txtInvalidData");
    case WinErrorBadLength: return LangText("flWinErrors", "txtBadLength");
    case WinErrorUnexpNetErr: return LangText("flWinErrors", "txtUnexpNetErr");
    case WinErrorInvalidParameter: return LangText("flWinErrors", "txtInvalidParameter");
    case WinErrorNotConnected: return LangText("flWinErrors", "txtNotConnected");
    // Numbers without a case end here, 0 included, so a caller has to sort out success before
    // asking. The number itself goes into the text in decimal: code 6 puts in 6.
    default: return LangText("flWinErrors", "txtSystemError").arg(code);
    }
}

} // namespace fl
