// Certificate reading through OpenSSL and the certificate dialog.
#include "server/flCheckCertificate.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIODevice>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "platform/flExceptions.h"
#include "services/flLangTexts.h"
#include "services/flNamedObjects.h"

#include <QHostAddress>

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
    // The BIO reads the array in place, so data must outlive it. The cast to int fits because
    // LoadCertificateFromBytes turns larger sizes away.
    TBioPtr bio(BIO_new_mem_buf(data.constData(), static_cast<int>(data.size())));
    if (!bio)
        return nullptr;
    return TX509Ptr(PEM_read_bio_X509(bio.get(), nullptr, NoPassphrase, nullptr));
}

TX509Ptr ReadDer(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    // d2i_X509 moves p past what it parsed: a 900-byte certificate in 905 bytes of data leaves p
    // five short of the end, and the result is null.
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
    // Failure shows in cert rather than in the return value: the three pointers start out null,
    // and a wrong password leaves cert null, which becomes the null result.
    PKCS12_parse(p12, pass.constData(), &key, &cert, &chain);
    OPENSSL_cleanse(pass.data(), static_cast<size_t>(pass.size()));
    // The caller gets just the certificate; the private key and the other certificates of the
    // bundle are freed. These calls accept null.
    EVP_PKEY_free(key);
    sk_X509_pop_free(chain, X509_free);
    PKCS12_free(p12);
    return TX509Ptr(cert);
}

QString NameText(const X509_NAME* name)
{
    TBioPtr bio(BIO_new(BIO_s_mem()));
    // Without ESC_MSB, letters beyond ASCII come out as UTF-8 instead of as escapes such as \C3\BC
    // for "ü".
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* buf = nullptr;
    // buf points into the BIO's own memory and has no terminator, so the text is copied by length
    // while bio is alive.
    long len = BIO_get_mem_data(bio.get(), &buf);
    return QString::fromUtf8(buf, static_cast<qsizetype>(len));
}

QDateTime AsnTime(const ASN1_TIME* t)
{
    struct tm tm {};
    // A missing or malformed time gives an invalid QDateTime, which the dialog shows as empty
    // text.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    // tm counts years from 1900 and months from 0: 125 and 0 stand for January 2025.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

QString Fingerprint(const X509& cert, const EVP_MD* md)
{
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(&cert, md, buf, &len) != 1)
        return {};
    // The 20 bytes of a SHA-1 become 59 characters: 40 digits and 19 colons.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(buf), len).toHex(':').toUpper());
}

} // namespace

TX509Ptr LoadCertificateFromBytes(const QByteArray& data, const QString& password)
{
    // Sizes above INT_MAX would not survive the cast in ReadPem.
    if (data.isEmpty() || data.size() > INT_MAX)
        return nullptr;
    if (TX509Ptr cert = ReadPem(data))
        return cert;
    if (TX509Ptr cert = ReadDer(data))
        return cert;
    // The bundle is tried last and is the one form that uses the password.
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
        // BN_bn2hex writes whole bytes in upper case, so serial number 10 reads "0A". Its string
        // and the BIGNUM each need their own release call.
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
    auto* layout = new QVBoxLayout(&dlg);
    auto* form = new QFormLayout;
    // Each row's caption is "<value label>.Label"; the row needs a caption label to take it.
    auto add = [&](const QString& value, const char* name) {
        auto* label = Named(new QLabel(value, &dlg), name);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        auto* caption = new QLabel(&dlg);
        caption->setObjectName(QString::fromLatin1(name) + QStringLiteral("Caption"));
        caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        form->addRow(caption, label);
    };
    // The quoted UTC is literal text; the times are in UTC already and are not converted.
    const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'");
    add(info.Subject, "lblSubject");
    add(info.Issuer, "lblIssuer");
    add(info.NotBefore.toString(fmt), "lblValidFrom");
    add(info.NotAfter.toString(fmt), "lblValidTo");
    add(info.SerialNumber, "lblSerial");
    add(info.Sha1, "lblSha1");
    add(info.Sha256, "lblSha256");
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("btnClose"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons);
    TLangTexts siLang(QStringLiteral("TfrmCertificate"), &LangDispatcher());
    // Attached once the rows and the button carry their names; the title is set afterwards, so
    // that the caller's one stands.
    siLang.Attach(&dlg);
    // Without a title of the caller's the dialog says what it shows.
    dlg.setWindowTitle(title.isEmpty() ? siLang.Tx(QStringLiteral("txtCertificate")) : title);
    dlg.resize(560, dlg.sizeHint().height());
    dlg.exec();
}

// The same digest as TCertificateInfo::Sha256 but without colons, 64 characters, so the two texts
// never compare equal.
QString CertificateThumbprint(const X509& cert)
{
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(&cert, EVP_sha256(), buf, &len) != 1) return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(buf), int(len)).toHex().toUpper());
}

namespace {

// Lives on VerifyCert's stack and reaches CollectErrors through the context. A wrong host has no
// trust-status bit, hence the separate flag.
struct TVerifyState {
    uint32_t Bits = 0;
    bool HostMismatch = false;
};

int StateIndex()
{
    // OpenSSL hands out a new slot on each call, so it is asked once per process and the number is
    // kept.
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Several OpenSSL errors share a bit. One that is not listed counts as an untrusted root, so it
// still fails the check.
uint32_t ErrorBits(int error)
{
    switch (error) {
    case X509_V_OK: return 0;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return ceNotTimeValid;
    case X509_V_ERR_CERT_REVOKED: return ceRevoked;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return ceNotSignatureValid;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED: return ceNotValidForUsage;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED: return ceUntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_CRL: return ceRevocationStatusUnknown;
    // Names add no bit: CollectErrors sets HostMismatch for a wrong host or address.
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH: return 0;
    default: return ceUntrustedRoot;
    }
}

// Notes every problem of the chain and goes on, so that the status holds them all.
int CollectErrors(int ok, X509_STORE_CTX* ctx)
{
    auto* state = static_cast<TVerifyState*>(X509_STORE_CTX_get_ex_data(ctx, StateIndex()));
    const int error = X509_STORE_CTX_get_error(ctx);
    // OpenSSL also calls back with ok set for certificates that pass; those add nothing.
    if (!ok && state) {
        if (error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH)
            state->HostMismatch = true;
        state->Bits |= ErrorBits(error);
    }
    return 1;
}

struct TStoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct TStoreCtxFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};

} // namespace

// Failures are thrown and caught within the function, which turns them into LastError and false. A
// chain that is good apart from the name returns false with chainResult 0, so callers must look at
// the return value as well. LastError is not cleared on success and means something only after
// false.
bool TFLCertChainEngine::VerifyCert(X509* cert, stack_st_X509* untrusted, uint32_t& chainResult)
{
    chainResult = 0;
    try {
        FCurrent.reset();
        if (!cert) throw Exception(LangText("TfrmCertificate", "txtNoCertificate"));
        // The caller keeps its own reference; this second one lets FCurrent show the certificate
        // after the check, even a failed one.
        X509_up_ref(cert);
        FCurrent.reset(cert);
        std::unique_ptr<X509_STORE, TStoreFree> store(X509_STORE_new());
        std::unique_ptr<X509_STORE_CTX, TStoreCtxFree> ctx(X509_STORE_CTX_new());
        if (!store || !ctx || X509_STORE_set_default_paths(store.get()) != 1 ||
            X509_STORE_CTX_init(ctx.get(), store.get(), cert, untrusted) != 1) {
            ERR_clear_error();
            throw Exception(LangText("TfrmCertificate", "txtNoChain"));
        }
        TVerifyState state;
        // The state and the callback must be in place before X509_verify_cert, which calls
        // CollectErrors as it walks the chain.
        X509_STORE_CTX_set_ex_data(ctx.get(), StateIndex(), &state);
        X509_STORE_CTX_set_verify_cb(ctx.get(), CollectErrors);
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
        // A certificate issued for client authentication alone is reported as an invalid purpose,
        // bit 0x10.
        X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
        if (!ServerName.isEmpty()) {
            const QByteArray host = ServerName.toUtf8();
            QHostAddress ip;
            // An IP address is matched against the certificate's address entries and a name
            // against its host names, so the two need different calls. Length 0 tells OpenSSL to
            // measure the name itself.
            if (ip.setAddress(ServerName))
                X509_VERIFY_PARAM_set1_ip_asc(param, host.constData());
            else
                X509_VERIFY_PARAM_set1_host(param, host.constData(), 0);
        }
        X509_verify_cert(ctx.get());
        ERR_clear_error();
        chainResult = state.Bits;
        // Expired (0x01) and untrusted (0x20) combine to 0x21 and read "00000021". The bits are
        // judged before the name, so with both problems the message gives the code.
        if (chainResult != 0)
            throw Exception(LangText("TfrmCertificate", "txtErrorCode")
                                .arg(QString::number(chainResult, 16).toUpper().rightJustified(8, QLatin1Char('0'))));
        if (state.HostMismatch)
            throw Exception(LangText("TfrmCertificate", "txtNameMismatch"));
        return true;
    } catch (const std::exception& e) {
        LastError = QString::fromUtf8(e.what());
        return false;
    }
}

bool TFLCertChainEngine::ViewCertLastVerified(QWidget* owner, bool enableAddToStore, const QString& title) const
{
    // Null before the first check and after one that was given no certificate.
    if (!FCurrent) return false;
    ViewCertificate(*FCurrent, owner, enableAddToStore, title);
    return true;
}
