#pragma once
// The system texts of the few Windows error numbers that the product shows to users. Peers and
// stored messages compare these texts, so they stay the Windows wording on every platform.
#include <QString>
#include <cstdint>

namespace fl {

enum : uint32_t {
    WinErrorInvalidFunction = 1, // ERROR_INVALID_FUNCTION
    WinErrorFileNotFound = 2,   // ERROR_FILE_NOT_FOUND
    WinErrorPathNotFound = 3,   // ERROR_PATH_NOT_FOUND
    WinErrorAccessDenied = 5,   // ERROR_ACCESS_DENIED
    WinErrorInvalidData = 13,   // ERROR_INVALID_DATA
    WinErrorNotReady = 21,      // ERROR_NOT_READY
    WinErrorBadCommand = 22,    // ERROR_BAD_COMMAND
    WinErrorBadLength = 24,     // ERROR_BAD_LENGTH
    WinErrorUnexpNetErr = 59,   // ERROR_UNEXP_NET_ERR
    WinErrorInvalidParameter = 87, // ERROR_INVALID_PARAMETER
    WinErrorCancelled = 1223,   // ERROR_CANCELLED
    WinErrorRequestAborted = 1235, // ERROR_REQUEST_ABORTED
    WinErrorTimeout = 1460,     // ERROR_TIMEOUT
    WinErrorNotConnected = 2250, // ERROR_NOT_CONNECTED
};

// The text of one of the numbers above; a generic text for any other.
QString WinErrorText(uint32_t code);

} // namespace fl
