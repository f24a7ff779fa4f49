#pragma once
// The server-certificate check of libcurl connections that may be pinned: the chain and host
// name are verified against the system store; a certificate the user accepted once is known by
// its SHA-256 fingerprint and then accepted alone. A failed chain check keeps the certificate,
// so that the caller can show it and ask.
#include <QByteArray>
#include <QString>

namespace fl {

struct TlsPeerCheck {
    // Trust anchors in PEM added to the system store for this connection.
    QByteArray ExtraCaPem;
    // Lower-case hex SHA-256 of the one certificate accepted for this host; empty: none.
    QByteArray PinnedSha256;
    // Filled when the certificate was refused: its DER bytes.
    QByteArray RefusedDer;
    bool PinMismatch = false;
};

// Sets the TLS options of a curl easy handle (CURL*) so that the check applies; the check must
// outlive the transfer.
void InstallTlsPeerCheck(void* curlEasy, TlsPeerCheck* check);

// Lower-case hex SHA-256 of DER bytes.
QByteArray CertificateSha256Hex(const QByteArray& der);
// "AA:BB:..." for display.
QString FormatFingerprint(const QByteArray& hexSha256);

} // namespace fl
