/*
 * Builds a throwaway Kerberos realm on disk and runs its KDC as a child process. Start writes the
 * two configuration files, points an environment at them, creates the database, principals and
 * keytab with the admin tools, then launches the KDC. Kinit and the setup tools depend on that
 * environment, so Start must come first. A failing step returns false and leaves its reason in
 * Error, and Stop ends the child.
 */
#pragma once
// A Kerberos realm of its own on loopback for the desktop sign-on: configuration, KDC profile,
// database, the user "alice" and the service host/localhost with its keytab, and krb5kdc in the
// foreground. The master key and the passwords go through stdin.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fltest {

inline const char* const kRealm = "FLTEST.LOCAL";

// Binds to port 0 so the kernel picks an unused loopback port, then reads the choice back with
// getsockname. The socket is closed before returning so that the KDC can bind the same number;
// nothing reserves it in between.
inline uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Searches fixed directories rather than PATH, the first match winning. An empty result means not
// installed, which Start tests before it writes any file.
inline QString Program(const QString& name)
{
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/"})
        if (QFile::exists(QString::fromLatin1(dir) + name)) return QString::fromLatin1(dir) + name;
    return {};
}

// A Kerberos realm of its own: KDC, database, the user "alice" and the service host/localhost.
class LoopbackRealm {
public:
    bool Start(const QString& dir)
    {
        Dir = dir;
        QDir().mkpath(dir);
        if (Program("krb5kdc").isEmpty() || Program("kdb5_util").isEmpty() || Program("kadmin.local").isEmpty() ||
            Program("kinit").isEmpty())
            return Fail("the Kerberos programs are not installed");
        Port = FreePort();
        // The limit of 1 makes clients try TCP first, the protocol FreePort probed. With the
        // lookups and canonicalization off, localhost keeps its name and matches the
        // host/localhost principal.
        Write(dir + "/krb5.conf", QStringLiteral("[libdefaults]\n default_realm = %1\n dns_lookup_kdc = false\n"
                                                 " dns_lookup_realm = false\n rdns = false\n"
                                                 " dns_canonicalize_hostname = false\n udp_preference_limit = 1\n"
                                                 "[realms]\n %1 = {\n  kdc = 127.0.0.1:%2\n }\n"
                                                 "[domain_realm]\n localhost = %1\n")
                                      .arg(QLatin1String(kRealm))
                                      .arg(Port));
        // Each placeholder fills every place it occurs: with dir /tmp/r, %3 gives /tmp/r/principal
        // and /tmp/r/stash.
        Write(dir + "/kdc.conf", QStringLiteral("[kdcdefaults]\n kdc_ports = %2\n kdc_tcp_ports = %2\n"
                                                "[realms]\n %1 = {\n  database_name = %3/principal\n"
                                                "  key_stash_file = %3/stash\n  acl_file = %3/kadm5.acl\n"
                                                "  kdc_ports = %2\n  kdc_tcp_ports = %2\n }\n"
                                                "[logging]\n kdc = FILE:%3/kdc.log\n")
                                     .arg(QLatin1String(kRealm))
                                     .arg(Port)
                                     .arg(dir));
        Write(dir + "/kadm5.acl", QString());
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert("KRB5_CONFIG", dir + "/krb5.conf");
        Env.insert("KRB5_KDC_PROFILE", dir + "/kdc.conf");
        // The master key and the passwords go through stdin, never the command line.
        if (!Run("kdb5_util", {"create", "-s", "-r", kRealm}, "Master-Key-1\nMaster-Key-1\n")) return false;
        if (!Run("kadmin.local", {"-q", "addprinc alice"}, "Alice-Pw-1\nAlice-Pw-1\n")) return false;
        if (!Run("kadmin.local", {"-q", "addprinc -randkey host/localhost"}, {})) return false;
        // The principal must already exist here, since ktadd extracts its keys into the keytab.
        if (!Run("kadmin.local", {"-q", "ktadd -k " + dir + "/service.keytab host/localhost"}, {})) return false;
        Kdc.setProcessEnvironment(Env);
        Kdc.setProgram(Program("krb5kdc"));
        // Without -n the KDC would detach, and Stop would no longer hold the process that serves.
        Kdc.setArguments({"-n"});
        Kdc.start();
        if (!Kdc.waitForStarted(10000)) return Fail("krb5kdc did not start");
        return true;
    }
    void Stop()
    {
        if (Kdc.state() != QProcess::NotRunning) {
            Kdc.terminate();
            if (!Kdc.waitForFinished(5000)) Kdc.kill();
            Kdc.waitForFinished(5000);
        }
    }
    // kinit alice into cache (retried while the KDC comes up).
    bool Kinit(const QString& cache)
    {
        QProcessEnvironment env = Env;
        env.insert("KRB5CCNAME", "FILE:" + cache);
        // A started KDC may not be listening yet, so up to 50 tries run with 100 ms pauses, about
        // 5 seconds plus the run time of kinit. Error keeps the last failed try's message, even
        // when a later one succeeds.
        for (int i = 0; i < 50; ++i) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(Program("kinit"), {QStringLiteral("alice@%1").arg(QLatin1String(kRealm))});
            p.write("Alice-Pw-1\n");
            p.closeWriteChannel();
            p.waitForFinished(10000);
            if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
            Error = QString::fromLocal8Bit(p.readAllStandardError());
            QThread::msleep(100);
        }
        return false;
    }

    QString Dir;
    uint16_t Port = 0;
    QString Error;
    QProcessEnvironment Env;
    QProcess Kdc;

private:
    bool Fail(const QString& why)
    {
        Error = why;
        return false;
    }
    static void Write(const QString& path, const QString& text)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.toUtf8());
    }
    bool Run(const char* program, const QStringList& args, const QByteArray& input)
    {
        QProcess p;
        p.setProcessEnvironment(Env);
        p.start(Program(QString::fromLatin1(program)), args);
        p.write(input);
        // End of input keeps a tool that asks for more from waiting until the time-out.
        p.closeWriteChannel();
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return Fail(QString::fromLatin1(program) + ": " + QString::fromLocal8Bit(p.readAllStandardError()));
        return true;
    }
};


} // namespace fltest
