/*
 * Generates a P-256 root and a leaf certificate on the first call of Instance() and hands out the
 * paths of their PEM files in a temporary folder. The constructor does all the work: NewCert fills
 * the common fields, AddExt adds the extensions, the root's key signs both, and Pem and Write turn
 * the results into files. The root's private key is freed without being written, so nothing more
 * can be signed with it afterwards.
 */
#pragma once
// A per-run test certificate authority made with OpenSSL, and a server certificate for 127.0.0.1
// and localhost signed by it, for the tests' TLS peers and fakes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace fltest {

// A test authority and a server certificate for 127.0.0.1 and localhost signed by it, in PEM
// files of a private folder. Made once per test program.
class TestAuthority {
public:
    static TestAuthority& Instance()
    {
        static TestAuthority ca;
        return ca;
    }
    QString CertFile() const { return FDir.filePath(QStringLiteral("server.pem")); }
    QString KeyFile() const { return FDir.filePath(QStringLiteral("server.key")); }
    QString CaFile() const { return FDir.filePath(QStringLiteral("ca.pem")); }
    const QByteArray& CaPem() const { return FCaPem; }

private:
    TestAuthority()
    {
        EVP_PKEY* caKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509* ca = NewCert(caKey, "Ferrolock Test CA", 1);
        // Issuer equal to subject makes the root self-issued; it is signed with its own key below.
        X509_set_issuer_name(ca, X509_get_subject_name(ca));
        AddExt(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
        AddExt(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
        // Signing comes last because the signature covers the names, dates and extensions set
        // before it.
        X509_sign(ca, caKey, EVP_sha256());
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509* leaf = NewCert(key, "127.0.0.1", 2);
        X509_set_issuer_name(leaf, X509_get_subject_name(ca));
        AddExt(ca, leaf, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        AddExt(ca, leaf, NID_ext_key_usage, "serverAuth");
        X509_sign(leaf, caKey, EVP_sha256());
        FCaPem = Pem([&](BIO* b) { PEM_write_bio_X509(b, ca); });
        Write(CaFile(), FCaPem);
        Write(CertFile(), Pem([&](BIO* b) { PEM_write_bio_X509(b, leaf); }));
        Write(KeyFile(), Pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); }));
        X509_free(ca);
        X509_free(leaf);
        EVP_PKEY_free(caKey);
        EVP_PKEY_free(key);
    }
    static X509* NewCert(EVP_PKEY* key, const char* cn, long serial)
    {
        X509* cert = X509_new();
        // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
        // Valid from an hour ago, which tolerates a slightly slow clock, until 172800 seconds (two
        // days) from now.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 86400);
        X509_set_pubkey(cert, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        return cert;
    }
    static void AddExt(X509* issuer, X509* cert, int nid, const char* value)
    {
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // X509_add_ext stores a copy, so the extension made here is still ours to free.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    template <typename F> static QByteArray Pem(F write)
    {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // data points into the BIO's own memory, so the bytes are copied before BIO_free.
        QByteArray out(data, size);
        BIO_free(bio);
        return out;
    }
    static void Write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(data);
    }
    // Removes the folder when the static instance is destroyed at program exit; the paths handed
    // out hold until then.
    QTemporaryDir FDir;
    QByteArray FCaPem;
};

} // namespace fltest
