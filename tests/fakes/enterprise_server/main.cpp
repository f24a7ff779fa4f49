// The fake enterprise server as a program of its own, for trying the client by hand on this
// machine. Settings come from a file that only its owner may read (mode 0600), one "key=value" a
// line: cert, key, port, curve, ipv6 (0/1), tls12 (0/1), probe (json/silent/junk). Prints the
// port, then serves until stdin closes.
#include "../FakeEnterpriseServer.h"
#include "model/flBuiltinKeys.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SETTINGS-FILE\n", argv[0]);
        return 2;
    }
    struct stat st {};
    if (::stat(argv[1], &st) != 0 || (st.st_mode & 077) != 0) {
        std::fprintf(stderr, "%s: the settings file must exist with mode 0600\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) return 2;
    fltest::FakeEnterpriseServer::Config config;
    config.InitialKey = fl::BuiltinEmptyPasswordKey();
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const qsizetype eq = line.indexOf('=');
        if (line.isEmpty() || line.startsWith('#') || eq < 0) continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "cert") config.ChainFile = QString::fromLocal8Bit(value);
        else if (key == "key") config.KeyFile = QString::fromLocal8Bit(value);
        else if (key == "port") config.Port = uint16_t(value.toUInt());
        else if (key == "curve") config.Curve = value.toInt();
        else if (key == "ipv6") config.IPv6 = value == "1";
        else if (key == "tls12") config.Tls12Only = value == "1";
        else if (key == "probe")
            config.ProbeMode = value == "silent" ? fltest::FakeEnterpriseServer::Probe::Silent
                               : value == "junk" ? fltest::FakeEnterpriseServer::Probe::Junk
                                                 : fltest::FakeEnterpriseServer::Probe::Json;
    }
    fltest::FakeEnterpriseServer server(config);
    if (!server.Start()) {
        std::fprintf(stderr, "%s: cannot start (certificate, key or port)\n", argv[0]);
        return 1;
    }
    std::printf("%u\n", unsigned(server.Port()));
    std::fflush(stdout);
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    server.Stop();
    return 0;
}
