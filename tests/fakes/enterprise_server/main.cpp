// The fake enterprise server as a program of its own, for trying the client by hand on this
// machine, and for the benches that measure the client without the server in its process.
// Settings come from a file that only its owner may read (mode 0600), one "key=value" a line:
// cert, key, port, curve, ipv6 (0/1), tls12 (0/1), probe (json/silent/junk), and any number of
//   user=NAME PASSWORD JSON          a user signing on with that password, answered with JSON
//   database=NAME FILE               a shared database: the container the model writes, in FILE
//   access=USER DATABASE RIGHTS [COMMENT]   a user's rights text and comment on a database
// (fields split at single spaces; the last one takes the rest of the line). Prints the port, then
// serves until stdin closes.
#include "../FakeEnterpriseServer.h"
#include "model/flBuiltinKeys.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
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
    struct Grant {
        QByteArray User, Database, Rights, Comment;
    };
    std::vector<std::pair<QByteArray, fltest::FakeUser>> users;
    std::vector<std::pair<QByteArray, QByteArray>> databases;
    std::vector<Grant> grants;
    // The value split into at most n fields, the last one keeping its spaces.
    const auto fields = [](const QByteArray& value, int n) {
        QList<QByteArray> out;
        qsizetype at = 0;
        while (int(out.size()) < n - 1) {
            const qsizetype sp = value.indexOf(' ', at);
            if (sp < 0) break;
            out << value.mid(at, sp - at);
            at = sp + 1;
        }
        out << value.mid(at);
        return out;
    };
    bool bad = false;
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
        else if (key == "user") {
            const QList<QByteArray> f = fields(value, 3);
            if (f.size() < 2) {
                bad = true;
                continue;
            }
            fltest::FakeUser user;
            user.Password = f[1];
            user.Json = f.size() > 2 ? f[2] : QByteArray("{\"name\":\"" + f[0] + "\"}");
            users.emplace_back(f[0], user);
        } else if (key == "database") {
            const QList<QByteArray> f = fields(value, 2);
            if (f.size() < 2) bad = true;
            else databases.emplace_back(f[0], f[1]);
        } else if (key == "access") {
            const QList<QByteArray> f = fields(value, 4);
            if (f.size() < 3) bad = true;
            else grants.push_back({f[0], f[1], f[2], f.size() > 3 ? f[3] : QByteArray()});
        }
    }
    if (bad) {
        std::fprintf(stderr, "%s: a user, database or access line lacks fields\n", argv[0]);
        return 2;
    }
    fltest::FakeEnterpriseServer server(config);
    for (auto& [name, user] : users)
        server.SetUser(name, user);
    for (const auto& [name, path] : databases) {
        QFile container(QString::fromLocal8Bit(path));
        if (!container.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path.constData());
            return 2;
        }
        server.SetDatabase(QString::fromUtf8(name), container.readAll());
        if (server.Database(QString::fromUtf8(name)).isEmpty()) {
            std::fprintf(stderr, "%s: %s holds no readable database\n", argv[0], path.constData());
            return 2;
        }
    }
    for (const Grant& g : grants)
        server.SetAccess(g.User, QString::fromUtf8(g.Database), QString::fromUtf8(g.Rights), QString::fromUtf8(g.Comment));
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
