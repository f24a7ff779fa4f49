#pragma once
// Another user of a shared database of the fake enterprise server: the command-driven client
// program, signed on as that user with the database open in its own view.
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace fltest {

class ClientProcess {
public:
    // Generous: each client is a whole sanitizer-built program.
    static constexpr int kBoundMs = 60000;

    ClientProcess(int port, const QString& user, const QString& caFile, const QString& database)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SSL_CERT_FILE"), caFile);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QStringLiteral(FL_TEST_CLIENT),
                       {QStringLiteral("--port"), QString::number(port), QStringLiteral("--user"), user,
                        QStringLiteral("--password"), QStringLiteral("secret"), QStringLiteral("--database"), database});
        Ready = ReadLine();
    }
    ~ClientProcess()
    {
        if (FProcess.state() == QProcess::NotRunning) return;
        FProcess.write("quit\n");
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(kBoundMs)) FProcess.kill();
        FProcess.waitForFinished(kBoundMs);
    }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // The next line it prints; empty when it printed none within the bound.
    QString ReadLine()
    {
        QDeadlineTimer deadline(kBoundMs);
        while (!FProcess.canReadLine()) {
            if (FProcess.state() == QProcess::NotRunning || deadline.hasExpired()) return QString();
            FProcess.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        return QString::fromUtf8(FProcess.readLine()).trimmed();
    }
    QString Command(const QString& line)
    {
        FProcess.write(line.toUtf8() + '\n');
        return ReadLine();
    }
    QStringList Dump()
    {
        FProcess.write("dump\n");
        QStringList out;
        for (QString l = ReadLine(); !l.isEmpty() && l != QLatin1String("end"); l = ReadLine()) out << l;
        return out;
    }

    QString Ready;

private:
    QProcess FProcess;
};

} // namespace fltest
