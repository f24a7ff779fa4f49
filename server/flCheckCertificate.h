#pragma once
// Certificates kept in entries (reading one from the bytes of an attachment, showing it) and the
// check of the enterprise server's certificate chain.
#include <QDateTime>
#include <QString>
#include <memory>

class QIODevice;
class QWidget;
typedef struct x509_st X509;
struct stack_st_X509;
#include <cstdint>

struct TX509Free {
    void operator()(X509* cert) const;
};
using TX509Ptr = std::unique_ptr<X509, TX509Free>;

// What the certificate dialog shows.
struct TCertificateInfo {
    QString Subject;
    QString Issuer;
    QString SerialNumber; // hexadecimal, upper case
    QDateTime NotBefore;  // UTC
    QDateTime NotAfter;   // UTC
    QString Sha1;         // fingerprints as "AB:CD:…"
    QString Sha256;
};

// Reads one certificate from the stream's position to its end: PEM first, then DER, then a
// PKCS#12 bundle opened with the password. Null when the data holds no certificate (a key
// file, for example).
TX509Ptr LoadCertificateFromStream(QIODevice& stream, const QString& password);
TX509Ptr LoadCertificateFromBytes(const QByteArray& data, const QString& password);

TCertificateInfo GetCertificateInfo(const X509& cert);

// Shows the certificate in a modal dialog with the given title.
void ViewCertificate(const X509& cert, QWidget* owner, bool enableAddToStore, const QString& title);

// Bits of a chain's trust status, as the certificate-error texts number them.
enum : uint32_t {
    ceNotTimeValid = 0x01,
    ceRevoked = 0x04,
    ceNotSignatureValid = 0x08,
    ceNotValidForUsage = 0x10,
    ceUntrustedRoot = 0x20,
    ceRevocationStatusUnknown = 0x40,
};

// The SHA-256 thumbprint of a certificate, upper-case hexadecimal without separators.
QString CertificateThumbprint(const X509& cert);

// Judges the server's certificate: the chain is built from the system's trust store (OpenSSL's
// default paths; SSL_CERT_FILE is honoured) with the presented certificates as untrusted helpers,
// for the purpose of a TLS server, and checked against ServerName.
class TFLCertChainEngine {
public:
    TFLCertChainEngine() = default;
    TFLCertChainEngine(const TFLCertChainEngine&) = delete;
    TFLCertChainEngine& operator=(const TFLCertChainEngine&) = delete;

    QString ServerName;         // host the certificate must name; none when empty
    QString TrustedFingerPrint; // the thumbprint the user accepted in this run; never stored
    QString LastError;          // message of the last failed check

    // True when the chain is trusted and names ServerName; otherwise false with LastError.
    // chainResult receives the trust-status bits above (0 when the chain is good).
    bool VerifyCert(X509* cert, stack_st_X509* untrusted, uint32_t& chainResult);
    // The certificate of the last check; null before the first.
    X509* Current() const { return FCurrent.get(); }
    // Shows the last checked certificate; false when there is none.
    bool ViewCertLastVerified(QWidget* owner, bool enableAddToStore, const QString& title) const;

private:
    TX509Ptr FCurrent;
};
