// Certificate reading through OpenSSL and the certificate dialog.
#include "server/flCheckCertificate.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIODevice>
#include <QLabel>
#include <QVBoxLayout>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>

void TX509Free::operator()(X509* cert) const { X509_free(cert); }

namespace {

struct TBioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using TBioPtr = std::unique_ptr<BIO, TBioFree>;

// A key-only PEM block must not ask for a pass phrase on the terminal.
int NoPassphrase(char*, int, int, void*) { return 0; }

TX509Ptr ReadPem(const QByteArray& data)
{
    TBioPtr bio(BIO_new_mem_buf(data.constData(), static_cast<int>(data.size())));
    if (!bio)
        return nullptr;
    return TX509Ptr(PEM_read_bio_X509(bio.get(), nullptr, NoPassphrase, nullptr));
}

TX509Ptr ReadDer(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    TX509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(data.size())));
    // Trailing bytes mean the data was something else that happened to start like a certificate.
    if (cert && p != reinterpret_cast<const unsigned char*>(data.constData()) + data.size())
        return nullptr;
    return cert;
}

TX509Ptr ReadPkcs12(const QByteArray& data, const QString& password)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(data.size()));
    if (!p12)
        return nullptr;
    QByteArray pass = password.toUtf8();
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    PKCS12_parse(p12, pass.constData(), &key, &cert, &chain);
    OPENSSL_cleanse(pass.data(), static_cast<size_t>(pass.size()));
    EVP_PKEY_free(key);
    sk_X509_pop_free(chain, X509_free);
    PKCS12_free(p12);
    return TX509Ptr(cert);
}

QString NameText(const X509_NAME* name)
{
    TBioPtr bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* buf = nullptr;
    long len = BIO_get_mem_data(bio.get(), &buf);
    return QString::fromUtf8(buf, static_cast<qsizetype>(len));
}

QDateTime AsnTime(const ASN1_TIME* t)
{
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

QString Fingerprint(const X509& cert, const EVP_MD* md)
{
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(&cert, md, buf, &len) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(buf), len).toHex(':').toUpper());
}

} // namespace

TX509Ptr LoadCertificateFromBytes(const QByteArray& data, const QString& password)
{
    if (data.isEmpty() || data.size() > INT_MAX)
        return nullptr;
    if (TX509Ptr cert = ReadPem(data))
        return cert;
    if (TX509Ptr cert = ReadDer(data))
        return cert;
    return ReadPkcs12(data, password);
}

TX509Ptr LoadCertificateFromStream(QIODevice& stream, const QString& password)
{
    return LoadCertificateFromBytes(stream.readAll(), password);
}

TCertificateInfo GetCertificateInfo(const X509& cert)
{
    TCertificateInfo info;
    info.Subject = NameText(X509_get_subject_name(&cert));
    info.Issuer = NameText(X509_get_issuer_name(&cert));
    if (const ASN1_INTEGER* serial = X509_get0_serialNumber(&cert)) {
        if (BIGNUM* bn = ASN1_INTEGER_to_BN(serial, nullptr)) {
            char* hex = BN_bn2hex(bn);
            info.SerialNumber = QString::fromLatin1(hex);
            OPENSSL_free(hex);
            BN_free(bn);
        }
    }
    info.NotBefore = AsnTime(X509_get0_notBefore(&cert));
    info.NotAfter = AsnTime(X509_get0_notAfter(&cert));
    info.Sha1 = Fingerprint(cert, EVP_sha1());
    info.Sha256 = Fingerprint(cert, EVP_sha256());
    return info;
}

void ViewCertificate(const X509& cert, QWidget* owner, bool /*enableAddToStore*/, const QString& title)
{
    // There is no system store to add to; the flag is accepted for the callers' sake.
    const TCertificateInfo info = GetCertificateInfo(cert);
    QDialog dlg(owner);
    dlg.setObjectName(QStringLiteral("frmCertificate"));
    dlg.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dlg);
    auto* form = new QFormLayout;
    auto add = [&](const QString& caption, const QString& value, const char* name) {
        auto* label = new QLabel(value, &dlg);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        form->addRow(caption, label);
    };
    const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'");
    add(QStringLiteral("Subject:"), info.Subject, "lblSubject");
    add(QStringLiteral("Issuer:"), info.Issuer, "lblIssuer");
    add(QStringLiteral("Valid from:"), info.NotBefore.toString(fmt), "lblValidFrom");
    add(QStringLiteral("Valid to:"), info.NotAfter.toString(fmt), "lblValidTo");
    add(QStringLiteral("Serial number:"), info.SerialNumber, "lblSerial");
    add(QStringLiteral("SHA-1 fingerprint:"), info.Sha1, "lblSha1");
    add(QStringLiteral("SHA-256 fingerprint:"), info.Sha256, "lblSha256");
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons);
    dlg.resize(560, dlg.sizeHint().height());
    dlg.exec();
}
