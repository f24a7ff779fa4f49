#pragma once
// A small SNTP client (RFC 4330): one 48-byte request over UDP, the reply's clock corrected by
// half the round trip. Used for the access-hours rule of a database; blocks for at most
// ReceiveTimeout milliseconds.
#include "platform/flDateTime.h"

#include <QString>
#include <cstdint>

class TSntpClient {
public:
    QString Host;
    uint16_t Port = 123;
    int ReceiveTimeout = 3000; // milliseconds

    // The server's current time as a local date-time; 0 when there was no usable answer
    // (LastError says why).
    TDateTime DateTime();
    const QString& LastError() const { return FLastError; }

private:
    QString FLastError;
};
