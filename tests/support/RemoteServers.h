#pragma once
// Real FTP/FTPS/FTPES/SFTP (ProFTPD) and WebDAV (lighttpd) servers for the remote-storage tests,
// started on free 127.0.0.1 ports below a temporary folder with a per-run test authority and host
// key, and stopped with the object. Everything stays on loopback.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <pwd.h>
#include <sys/prctl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>

namespace remote_test {

// Distinct free ports: each is held until all are found, so no two are the same.
inline QList<int> FreeLoopbackPorts(int count)
{
    QList<int> ports, sockets;
    for (int i = 0; i < count; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        sockets << s;
        ports << ntohs(a.sin_port);
    }
    for (int s : sockets) ::close(s);
    return ports;
}

inline bool PortAccepts(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Waits (generously) until every port accepts a connection.
inline bool WaitForPorts(const QList<int>& ports, QProcess& process)
{
    for (int i = 0; i < 600; ++i) {
        bool all = true;
        for (int p : ports) all = all && PortAccepts(p);
        if (all) return true;
        if (process.state() == QProcess::NotRunning) return false;
        QThread::msleep(50);
    }
    return false;
}

// A file-size limit (bytes) for the servers started while it is set, 0 for none: past it their
// writes fail as on a full disk (EFBIG instead of ENOSPC). The stand-in for a full disk where a
// small file system cannot be mounted.
inline rlim_t& ServerFileSizeLimit()
{
    static rlim_t limit = 0;
    return limit;
}
// In a server's child process before exec: the server goes with the test program, and the limit.
inline void ServerChildSetup(rlim_t fileSizeLimit)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (fileSizeLimit == 0) return;
    // The write fails instead of the signal ending the server.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit r{fileSizeLimit, fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &r);
}

// A folder on a small file system of its own (tmpfs), filled to the last byte by Fill(): where a
// server with a full disk stores. Mounting needs the right to (root); Mounted says whether it
// worked. Unmounted with the object.
class FullDisk {
public:
    // mount false: the folder alone (where the servers stand in for a full disk otherwise).
    explicit FullDisk(const QString& folder, bool mount = true, int kb = 256) : Folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kb) + "k,mode=0777";
        Mounted = mount && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          options.constData()) == 0;
    }
    ~FullDisk()
    {
        if (Mounted) ::umount2(QFile::encodeName(Folder).constData(), MNT_DETACH);
    }
    // Takes every free byte (folders made before stay usable for new, empty files).
    void Fill()
    {
        // Never the disk the folder is on.
        if (!Mounted) return;
        QFile f(Folder + QStringLiteral("/filler"));
        if (!f.open(QIODevice::WriteOnly)) return;
        const QByteArray block(4096, 'f');
        while (f.write(block) == block.size() && f.flush()) {
        }
        // The last partial block too.
        const QByteArray byte(1, 'f');
        while (f.write(byte) == 1 && f.flush()) {
        }
    }
    QString Folder;
    bool Mounted = false;
};

inline QByteArray Run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    p.waitForStarted();
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

inline void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The test authority with its server certificates (for 127.0.0.1 only, so that "localhost" is a
// wrong host name) and a client certificate.
struct TestPki {
    QString Dir;
    QString CaCert, ServerCert, ServerKey, ServerPem, OtherCert, OtherKey, OtherPem, ClientCert, ClientKey;
    QByteArray CaPem;

    explicit TestPki(const QString& dir) : Dir(dir)
    {
        auto p = [&](const char* n) { return dir + QLatin1Char('/') + QLatin1String(n); };
        CaCert = p("ca.crt");
        const QString caKey = p("ca.key");
        Run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", CaCert, "-days",
                        "2", "-subj", "/CN=Remote Test CA"});
        auto issue = [&](const QString& name, const QString& ext, QString& cert, QString& key, QString* pem) {
            key = p((name + ".key").toLatin1().constData());
            cert = p((name + ".crt").toLatin1().constData());
            const QString csr = p((name + ".csr").toLatin1().constData());
            const QString extFile = p((name + ".ext").toLatin1().constData());
            WriteFile(extFile, ext.toLatin1());
            Run("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
                            "/CN=" + name});
            Run("openssl", {"x509", "-req", "-in", csr, "-CA", CaCert, "-CAkey", caKey, "-CAcreateserial", "-out",
                            cert, "-days", "2", "-extfile", extFile});
            if (pem) {
                *pem = p((name + ".pem").toLatin1().constData());
                WriteFile(*pem, ReadFile(cert) + ReadFile(key));
            }
        };
        issue("server", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n", ServerCert, ServerKey,
              &ServerPem);
        issue("other", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n", OtherCert, OtherKey, &OtherPem);
        issue("client", "extendedKeyUsage=clientAuth\n", ClientCert, ClientKey, nullptr);
        CaPem = ReadFile(CaCert);
    }
};

// lighttpd with mod_webdav below /dav/ (basic authentication) on an http and an https port.
class WebDavServer {
public:
    QString Root; // the server's document root; /dav/ is Root + "/dav"
    int HttpPort = 0, HttpsPort = 0;
    QString User = QStringLiteral("dav"), Password = QStringLiteral("s3cret pass");

    // extra: configuration lines added at the end (e.g. a throttle).
    WebDavServer(const QString& dir, const TestPki& pki, const QString& serverPem = {}, const QString& extra = {})
        : FDir(dir)
    {
        Root = dir + QStringLiteral("/www");
        QDir().mkpath(Root + QStringLiteral("/dav"));
        WriteFile(dir + "/users", (User + ":" + Password + "\n").toUtf8());
        // A port found free may be taken before the server binds it (a busy parallel run, where
        // it may also be another connection's own end, which nobody listens on): the server is
        // started again on other ports.
        for (int attempt = 0; attempt < 5 && !Started; ++attempt) {
            if (attempt > 0) Stop();
            const QList<int> free = FreeLoopbackPorts(2);
            HttpPort = free[0];
            HttpsPort = free[1];
            Start(dir, pki, serverPem, extra);
        }
    }
    ~WebDavServer() { Stop(); }
    void Stop()
    {
        if (FProcess.state() == QProcess::NotRunning) return;
        ::kill(pid_t(FProcess.processId()), SIGCONT);
        FProcess.terminate();
        if (!FProcess.waitForFinished(20000)) FProcess.kill();
        FProcess.waitForFinished(20000);
    }
    pid_t Pid() const { return pid_t(FProcess.processId()); }
    QString DavFolder() const { return Root + QStringLiteral("/dav"); }
    bool Started = false;

private:
    void Start(const QString& dir, const TestPki& pki, const QString& serverPem, const QString& extra)
    {
        const QString conf = QStringLiteral(
                                 "server.document-root = \"%1\"\n"
                                 "server.bind = \"127.0.0.1\"\n"
                                 "server.port = %2\n"
                                 "server.errorlog = \"%3/lighttpd.err\"\n"
                                 "server.max-request-size = 2097151\n"
                                 "server.modules = (\"mod_openssl\", \"mod_auth\", \"mod_authn_file\", \"mod_webdav\")\n"
                                 "mimetype.assign = ( \"\" => \"application/octet-stream\" )\n"
                                 "auth.backend = \"plain\"\n"
                                 "auth.backend.plain.userfile = \"%3/users\"\n"
                                 "auth.require = ( \"/dav/\" => ( \"method\" => \"basic\", \"realm\" => \"dav\", "
                                 "\"require\" => \"valid-user\" ) )\n"
                                 "$HTTP[\"url\"] =~ \"^/dav($|/)\" { webdav.activate = \"enable\"\n"
                                 "  webdav.is-readonly = \"disable\" }\n"
                                 "$SERVER[\"socket\"] == \"127.0.0.1:%4\" { ssl.engine = \"enable\"\n"
                                 "  ssl.pemfile = \"%5\" }\n")
                                 .arg(Root)
                                 .arg(HttpPort)
                                 .arg(dir)
                                 .arg(HttpsPort)
                                 .arg(serverPem.isEmpty() ? pki.ServerPem : serverPem) +
                             extra;
        WriteFile(dir + "/lighttpd.conf", conf.toUtf8());
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The server goes with the test program, also when that one is killed.
        FProcess.setChildProcessModifier([limit = ServerFileSizeLimit()] { ServerChildSetup(limit); });
        FProcess.start(QStringLiteral("/usr/sbin/lighttpd"), {"-D", "-f", dir + "/lighttpd.conf"});
        Started = FProcess.waitForStarted() && WaitForPorts({HttpPort, HttpsPort}, FProcess);
    }

    QString FDir;
    QProcess FProcess;
};

// ProFTPD with virtual users: FTP with explicit TLS on one port, implicit TLS on another, SFTP with
// password or key on a third and SFTP demanding publickey+password on a fourth.
class FtpServer {
public:
    int FtpPort = 0, ImplicitPort = 0, SftpPort = 0, SftpBothPort = 0, ClientCertPort = 0;
    QString Home;
    QString User = QStringLiteral("ftpuser"), Password = QStringLiteral("pa ss;word");
    QString HostKey, HostKeyPub, OtherHostKey;
    QString UserKey, UserKeyPassphrase = QStringLiteral("key phrase"), PlainUserKey;

    // extraGlobal: configuration lines for every port (e.g. a throttle).
    FtpServer(const QString& dir, const TestPki& pki, const QString& extraGlobal = {}) : FDir(dir)
    {
        Home = dir + QStringLiteral("/home");
        QDir().mkpath(Home);
        QDir().mkpath(dir + QStringLiteral("/keys"));
        HostKey = dir + QStringLiteral("/host_rsa");
        OtherHostKey = dir + QStringLiteral("/host_rsa_other");
        for (const QString& k : {HostKey, OtherHostKey})
            Run("ssh-keygen", {"-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-f", k});
        HostKeyPub = HostKey + QStringLiteral(".pub");
        UserKey = dir + QStringLiteral("/user_key");
        PlainUserKey = dir + QStringLiteral("/user_key_plain");
        Run("ssh-keygen", {"-q", "-t", "rsa", "-b", "2048", "-N", UserKeyPassphrase, "-f", UserKey});
        Run("ssh-keygen", {"-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", PlainUserKey});
        QByteArray keys = Run("ssh-keygen", {"-e", "-f", UserKey + ".pub"}) +
                          Run("ssh-keygen", {"-e", "-f", PlainUserKey + ".pub"});
        WriteFile(dir + "/keys/" + User, keys);
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        const QByteArray hash = Run("openssl", {"passwd", "-6", "-stdin"}, Password.toUtf8() + "\n").trimmed();
        WriteFile(dir + "/passwd", User.toUtf8() + ":" + hash + ":" + QByteArray::number(uid) + ":" +
                                       QByteArray::number(gid) + "::" + QFile::encodeName(Home) + ":/bin/false\n");
        WriteFile(dir + "/group", "ftpgroup:x:" + QByteArray::number(gid) + ":" + User.toUtf8() + "\n");
        QFile::setPermissions(dir + "/passwd", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::setPermissions(dir + "/group", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const passwd* pw = ::getpwuid(uid);
        const group* gr = ::getgrgid(gid);
        const QString tls = QStringLiteral("  TLSEngine on\n  TLSProtocol TLSv1.2 TLSv1.3\n"
                                           "  TLSRSACertificateFile %1\n  TLSRSACertificateKeyFile %2\n"
                                           "  TLSCACertificateFile %3\n  TLSLog %4/tls.log\n")
                                .arg(pki.ServerCert, pki.ServerKey, pki.CaCert, dir);
        const QString sftp = QStringLiteral("  SFTPEngine on\n  SFTPLog %1/sftp.log\n  SFTPHostKey %2\n"
                                            "  SFTPAuthorizedUserKeys file:%1/keys/%u\n"
                                            "  SFTPOptions IgnoreSFTPUploadPerms\n")
                                 .arg(dir, HostKey);
        QString conf = QStringLiteral(
                           "ModulePath /usr/lib/proftpd\nLoadModule mod_tls.c\nLoadModule mod_sftp.c\n"
                           "ServerType standalone\nDefaultServer on\nServerName \"test\"\n"
                           "DefaultAddress 127.0.0.1\nSocketBindTight on\nPort @0@\n"
                           "User %1\nGroup %2\nPidFile %3/proftpd.pid\nScoreboardFile %3/scoreboard\n"
                           "DelayTable %3/delay\nSystemLog %3/system.log\nWtmpLog off\nTransferLog none\n"
                           "UseIPv6 off\nUseReverseDNS off\nMaxInstances 60\nLogFormat logins \"%m\"\n"
                           "<Global>\n  ExtendedLog %3/logins.log AUTH logins\n  AuthOrder mod_auth_file.c\n  AuthUserFile %3/passwd\n"
                           "  AuthGroupFile %3/group\n  RequireValidShell off\n  UseFtpUsers off\n"
                           "  RootLogin on\n  DefaultRoot ~\n  AllowOverwrite on\n  Umask 077\n"
                           "  TimeoutIdle 600\n  AllowStoreRestart on\n  AllowRetrieveRestart on\n"
                           "  <Limit SITE_CHMOD>\n    AllowAll\n  </Limit>\n%4</Global>\n")
                           .arg(QString::fromLocal8Bit(pw ? pw->pw_name : "root"))
                           .arg(QString::fromLocal8Bit(gr ? gr->gr_name : "root"))
                           .arg(dir, extraGlobal);
        conf += tls + QStringLiteral("  TLSOptions NoSessionReuseRequired\n  TLSRequired off\n  TLSVerifyClient off\n");
        conf += QStringLiteral("<VirtualHost 127.0.0.1>\n  Port @1@\n") + tls +
                QStringLiteral("  TLSOptions UseImplicitSSL NoSessionReuseRequired\n  TLSVerifyClient off\n"
                               "</VirtualHost>\n");
        conf += QStringLiteral("<VirtualHost 127.0.0.1>\n  Port @2@\n") + tls +
                QStringLiteral("  TLSOptions NoSessionReuseRequired\n  TLSRequired on\n  TLSVerifyClient on\n"
                               "</VirtualHost>\n");
        conf += QStringLiteral("<VirtualHost 127.0.0.1>\n  Port @3@\n") + sftp +
                QStringLiteral("  SFTPAuthMethods publickey password\n</VirtualHost>\n");
        conf += QStringLiteral("<VirtualHost 127.0.0.1>\n  Port @4@\n") + sftp +
                QStringLiteral("  SFTPAuthMethods publickey+password\n</VirtualHost>\n");
        FConf = dir + QStringLiteral("/proftpd.conf");
        // A port found free may be taken by another program before the server binds it (a busy
        // parallel run): the server then ends at once, and starts again on other ports.
        for (int attempt = 0; attempt < 6; ++attempt) {
            const QList<int> free = FreeLoopbackPorts(5);
            int* ports[] = {&FtpPort, &ImplicitPort, &ClientCertPort, &SftpPort, &SftpBothPort};
            QString text = conf;
            for (int i = 0; i < 5; ++i) {
                *ports[i] = free[i];
                text.replace(QStringLiteral("Port @%1@\n").arg(i), QStringLiteral("Port %1\n").arg(free[i]));
            }
            WriteFile(FConf, text.toUtf8());
            if (Start()) break;
            Stop(); // still running when a port was another connection's own end
        }
    }
    ~FtpServer() { Stop(); }
    bool Start()
    {
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.setChildProcessModifier([limit = ServerFileSizeLimit()] { ServerChildSetup(limit); });
        FProcess.start(QStringLiteral("/usr/sbin/proftpd"), {"-n", "-q", "-c", FConf});
        Started = FProcess.waitForStarted() &&
                  WaitForPorts({FtpPort, ImplicitPort, SftpPort, SftpBothPort, ClientCertPort}, FProcess);
        return Started;
    }
    void Stop()
    {
        if (FProcess.state() == QProcess::NotRunning) return;
        // Session children belong to the server's process group.
        ::kill(-pid_t(FProcess.processId()), SIGCONT);
        ::kill(pid_t(FProcess.processId()), SIGCONT);
        FProcess.terminate();
        if (!FProcess.waitForFinished(20000)) FProcess.kill();
        FProcess.waitForFinished(20000);
    }
    // Restarts with another host key (the old one stays in HostKey's backup).
    bool RestartWithHostKey(const QString& key)
    {
        Stop();
        QByteArray conf = ReadFile(FConf);
        conf.replace(QFile::encodeName(FCurrentHostKey.isEmpty() ? HostKey : FCurrentHostKey), QFile::encodeName(key));
        FCurrentHostKey = key;
        WriteFile(FConf, conf);
        return Start();
    }
    pid_t Pid() const { return pid_t(FProcess.processId()); }
    // FTP log-ins so far (one "PASS" per session).
    int FtpLogins() const { return int(ReadFile(FDir + QStringLiteral("/logins.log")).split('\n').count("PASS")); }
    bool Started = false;

private:
    QString FDir, FConf, FCurrentHostKey;
    QProcess FProcess;
};

} // namespace remote_test
