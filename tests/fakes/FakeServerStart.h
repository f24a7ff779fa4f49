#pragma once
// The fake enterprise server as the client tests start it: the test certificates of one folder,
// trusted through SSL_CERT_FILE while the guard lives, and the empty password's key as the
// first transport key.
#include "FakeEnterpriseServer.h"
#include "model/flBuiltinKeys.h"

#include <QFile>
#include <algorithm>

namespace fltest {

inline FakeEnterpriseServer::Config TrustedFakeConfig(const FakeCertificateSet& certs)
{
    FakeEnterpriseServer::Config config;
    config.ChainFile = certs.ChainFile;
    config.KeyFile = certs.KeyFile;
    const TKey256& empty = fl::BuiltinEmptyPasswordKey();
    std::copy(empty.begin(), empty.end(), config.InitialKey.begin());
    return config;
}

class TrustedCertFile {
public:
    explicit TrustedCertFile(const QString& caFile)
        : FHad(qEnvironmentVariableIsSet("SSL_CERT_FILE")), FOld(qgetenv("SSL_CERT_FILE"))
    {
        qputenv("SSL_CERT_FILE", QFile::encodeName(caFile));
    }
    ~TrustedCertFile()
    {
        if (FHad)
            qputenv("SSL_CERT_FILE", FOld);
        else
            qunsetenv("SSL_CERT_FILE");
    }
    TrustedCertFile(const TrustedCertFile&) = delete;
    TrustedCertFile& operator=(const TrustedCertFile&) = delete;

private:
    bool FHad;
    QByteArray FOld;
};

} // namespace fltest
