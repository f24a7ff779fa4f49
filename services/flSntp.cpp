/*
 * Asks a time server for its clock in one UDP exchange and returns the machine's own time
 * corrected by the measured offset. DateTime resolves Host, sends a request stamped with ToNtp,
 * then waits until a matching reply arrives or the time runs out. NtpToUnixMs turns the reply's
 * stamps back into Unix milliseconds for the offset. Each failure sets FLastError and returns 0.
 */
#include "services/flSntp.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>
#include <QtEndian>

namespace {

// Seconds between 1900-01-01 (NTP era 0) and 1970-01-01.
constexpr int64_t kNtpUnixDelta = 2208988800LL;

uint64_t ToNtp(qint64 unixMs)
{
    const uint64_t secs = static_cast<uint64_t>(unixMs / 1000 + kNtpUnixDelta);
    // The fraction counts in units of 1/2^32 second: 1500 ms gives one whole second and 500 * 2^32
    // / 1000 = 0x80000000, a half.
    const uint64_t frac = (static_cast<uint64_t>(unixMs % 1000) << 32) / 1000;
    return (secs << 32) | frac;
}

double NtpToUnixMs(uint64_t ntp)
{
    uint64_t secs = ntp >> 32;
    // Era 1 starts in 2036: small second counts belong to it.
    int64_t unixSecs = static_cast<int64_t>(secs) - kNtpUnixDelta;
    // Second count 0 becomes -2208988800 + 4294967296 = 2085978496, a moment in 2036 instead of
    // 1900.
    if (secs < 0x80000000ULL)
        unixSecs += 0x100000000LL;
    const double frac = static_cast<double>(ntp & 0xFFFFFFFFULL) / 4294967296.0;
    return (static_cast<double>(unixSecs) + frac) * 1000.0;
}

} // namespace

TDateTime TSntpClient::DateTime()
{
    FLastError.clear();
    QHostAddress address;
    if (!address.setAddress(Host)) {
        const QHostInfo info = QHostInfo::fromName(Host);
        // The first IPv4 address wins; without one, the first address of the list is kept.
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol || address.isNull())
                address = a;
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                break;
        }
        if (address.isNull()) {
            FLastError = QStringLiteral("Host not found: ") + Host;
            return 0;
        }
    }
    QUdpSocket socket;
    if (!socket.bind(address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::AnyIPv6)
                                                                         : QHostAddress(QHostAddress::AnyIPv4),
                     0)) {
        FLastError = socket.errorString();
        return 0;
    }
    unsigned char request[48] = {};
    request[0] = 0x23; // no leap warning, version 4, client mode
    const qint64 sentMs = QDateTime::currentMSecsSinceEpoch();
    // Kept for the whole wait: a server echoes this stamp, which ties a reply to this request.
    const uint64_t origin = ToNtp(sentMs);
    qToBigEndian(origin, request + 40);
    if (socket.writeDatagram(reinterpret_cast<const char*>(request), sizeof request, address, Port) != 48) {
        FLastError = socket.errorString();
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    while (true) {
        // Each wait gets only the time that is left, so unrelated datagrams cannot prolong it.
        const qint64 left = ReceiveTimeout - timer.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left))) {
            FLastError = QStringLiteral("Time-out");
            return 0;
        }
        while (socket.hasPendingDatagrams()) {
            unsigned char reply[68];
            QHostAddress from;
            quint16 fromPort = 0;
            const qint64 size =
                socket.readDatagram(reinterpret_cast<char*>(reply), sizeof reply, &from, &fromPort);
            const qint64 receivedMs = QDateTime::currentMSecsSinceEpoch();
            // Only the server's answer to this request counts.
            if (size < 48 || fromPort != Port || !(from.isEqual(address, QHostAddress::TolerantConversion)))
                continue;
            const int mode = reply[0] & 7;
            const int stratum = reply[1];
            if ((mode != 4 && mode != 5) || qFromBigEndian<uint64_t>(reply + 24) != origin)
                continue;
            if (stratum == 0) { // kiss-o'-death: the server refuses to serve
                FLastError = QStringLiteral("Refused by the server");
                return 0;
            }
            const double t2 = NtpToUnixMs(qFromBigEndian<uint64_t>(reply + 32));
            const double t3 = NtpToUnixMs(qFromBigEndian<uint64_t>(reply + 40));
            // A zero stamp must not reach the offset, as NtpToUnixMs would read it as a date in
            // 2036.
            if (qFromBigEndian<uint64_t>(reply + 40) == 0) {
                FLastError = QStringLiteral("Empty time stamp");
                return 0;
            }
            // Sent at 1000, stamped 6020 twice by the server, received at 1040: (5020 + 4980) / 2
            // = 5000, so the time now is 6040.
            const double offset = ((t2 - static_cast<double>(sentMs)) + (t3 - static_cast<double>(receivedMs))) / 2;
            const qint64 nowMs = static_cast<qint64>(static_cast<double>(receivedMs) + offset);
            return fl::QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(nowMs));
        }
    }
}
