#pragma once
// Certificates kept in entries: reading one from the bytes of an attachment and showing it.
#include <QDateTime>
#include <QString>
#include <memory>

class QIODevice;
class QWidget;
typedef struct x509_st X509;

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
