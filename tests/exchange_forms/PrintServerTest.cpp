// Printing through a print server of our own: a private cupsd on a free loopback port with its
// own folders, a raw queue whose backend keeps the job in a file.
#include "ExportFixture.h"

#include <QElapsedTimer>
#include <QPrinter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// Runs the server as a child process whose files all lie in one temporary folder. Dir is declared
// before Server and so outlives it; the folder goes last.
class TPrivateCupsd {
public:
    // Also covers a test that an ASSERT ends before it reaches its own call of Stop.
    ~TPrivateCupsd() { Stop(); }
    // False with the reason when the server could not be started.
    bool Start(QString& why)
    {
        if (!QFileInfo(QStringLiteral("/usr/sbin/cupsd")).isExecutable()) {
            why = QStringLiteral("cupsd is not installed (scripts/install-deps.sh installs cups-daemon)");
            return false;
        }
        if (!Dir.isValid()) return false;
        const QString d = Dir.path();
        // The folders come first because the links and files below are put into them. Making
        // bin/backend creates bin on the way.
        for (const char* sub : {"spool", "cache", "state", "log", "tmp", "out", "bin/backend"}) QDir(d).mkpath(QString::fromUtf8(sub));
        // ServerBin is set to the private bin folder so that cupsd finds the test's backend there.
        // It looks for its helper programs and filters under the same folder, hence the two links.
        QFile::link(QStringLiteral("/usr/lib/cups/daemon"), d + QStringLiteral("/bin/daemon"));
        QFile::link(QStringLiteral("/usr/lib/cups/filter"), d + QStringLiteral("/bin/filter"));
        {
            // Port 0 lets the system choose a free port. The probe closes at the end of the block,
            // so cupsd can listen on that port itself.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) return false;
            Port = probe.serverPort();
        }
        Write(QStringLiteral("cupsd.conf"), QStringLiteral("Listen 127.0.0.1:%1\nBrowsing Off\nWebInterface No\n"
                                                         "DefaultAuthType None\nLogLevel info\n"
                                                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n")
                                                .arg(Port));
        // A single arg call replaces every %1 in the text with the folder.
        Write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1\nServerBin %1/bin\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                             "TempDir %1/tmp\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                             "PageLog %1/log/page_log\n")
                  .arg(d));
        // The scheme flfile in the URI names the backend program that receives the jobs, and flraw
        // is the name the print test selects.
        Write(QStringLiteral("printers.conf"), QStringLiteral("<Printer flraw>\nInfo raw\nDeviceURI flfile:%1/out/job.prn\n"
                                                            "State Idle\nAccepting Yes\nShared No\n</Printer>\n")
                                                   .arg(d));
        // Without arguments a backend lists its devices. With a job, the sixth argument is the
        // file to print, and when it is missing the data arrive on standard input. The output is
        // written as job.prn.part and renamed at the end, so job.prn never exists half written and
        // the test can wait for its mere existence.
        Write(QStringLiteral("bin/backend/flfile"),
              QStringLiteral("#!/bin/sh\nif [ $# -eq 0 ]; then echo 'direct flfile \"Unknown\" \"Job file\"'; exit 0; fi\n"
                             "out=\"${DEVICE_URI#flfile:}\"\n"
                             "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi && "
                             "mv \"$out.part\" \"$out\"\n"));
        QFile::setPermissions(d + QStringLiteral("/bin/backend/flfile"), QFile::ReadOwner | QFile::WriteOwner |
                                                                          QFile::ExeOwner | QFile::ReadOther |
                                                                          QFile::ExeOther | QFile::ReadGroup |
                                                                          QFile::ExeGroup);
        // With -f cupsd stays in the foreground, so the process started here is the server itself
        // and Stop can end it.
        QStringList args = {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/cupsd.conf"),
                            QStringLiteral("-s"), d + QStringLiteral("/cups-files.conf")};
        QString program = QStringLiteral("/usr/sbin/cupsd");
        if (::geteuid() == 0) {
            // Never as root: the server runs as the unprivileged account in its own folders.
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), d});
            QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                         QFile::ExeOther);
            args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), program} + args;
            // Set only now, because the list above still needed the path of cupsd from this
            // variable.
            program = QStringLiteral("setpriv");
        }
        Server.setProgram(program);
        Server.setArguments(args);
        Server.setProcessChannelMode(QProcess::MergedChannels);
        Server.start();
        if (!Server.waitForStarted(30000)) {
            why = Server.errorString();
            return false;
        }
        QElapsedTimer wait;
        wait.start();
        // A started process does not yet listen, so the port is tried until it answers. If the
        // server has ended, for instance over its configuration, the loop stops at once instead of
        // using up the 60 seconds.
        while (wait.elapsed() < 60000) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, Port);
            if (s.waitForConnected(500)) return true;
            if (Server.state() == QProcess::NotRunning) break;
            QThread::msleep(50);
        }
        why = QString::fromUtf8(Server.readAll()) + ReadLog();
        return false;
    }
    void Stop()
    {
        // Makes a second call harmless: the test stops the server itself and the destructor calls
        // Stop again.
        if (Server.state() == QProcess::NotRunning) return;
        Server.terminate();
        if (!Server.waitForFinished(30000)) {
            Server.kill();
            Server.waitForFinished(30000);
        }
    }
    QString JobFile() const { return Dir.path() + QStringLiteral("/out/job.prn"); }
    QString ReadLog() const { return QString::fromUtf8(ReadAll(Dir.path() + QStringLiteral("/log/error_log"))); }
    quint16 Port = 0;

private:
    void Write(const QString& name, const QString& text)
    {
        QFile f(Dir.path() + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    QTemporaryDir Dir;
    QProcess Server;
};


class PrintServerTest : public ExportTest {};

// The print system's client library keeps the server (and its connection) it used first for the
// whole process: an earlier print in the run would send this test's job elsewhere.
void ForgetCupsServer()
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process; otherwise there is
    // no server to forget. The handle adds a reference, which dlclose returns.
    if (void* cups = dlopen("libcups.so.2", RTLD_NOW | RTLD_NOLOAD)) {
        using TSetServer = void (*)(const char*);
        // A null name makes the library work out its default server again, which takes CUPS_SERVER
        // into account. The variable must therefore be set or restored before this function is
        // called.
        if (auto set = reinterpret_cast<TSetServer>(dlsym(cups, "cupsSetServer"))) set(nullptr);
        dlclose(cups);
    }
}

TEST_F(PrintServerTest, ThePrintedJobHoldsTheTextOfTheExportedPdf)
{
    TPrivateCupsd cups;
    QString why;
    ASSERT_TRUE(cups.Start(why)) << why.toStdString();
    // A null array means the variable was not set, which differs from set but empty; the restoring
    // code below depends on that.
    const QByteArray oldServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", QStringLiteral("127.0.0.1:%1").arg(cups.Port).toUtf8());
    ForgetCupsServer();
    ASSERT_NE(Open(QStringLiteral("printed.frld"), 0), nullptr);
    BuildExportFixture(*this, *Db());
    View()->BuildTree();
    const QString pdf = Out + QStringLiteral("/printed.pdf");
    TfrmHTMLReport::PdfFileDialogProbe() = [pdf](QWidget*, const QString&) { return pdf; };
    TfrmHTMLReport::PrintDialogProbe() = [](QWidget*, QPrinter& printer) {
        printer.setPrinterName(QStringLiteral("flraw"));
        return printer.isValid();
    };
    {
        TExchangeGrantScope grant(View(), TExchangeGrant::Print);
        // The callback is registered first, because the dialog opens only in ExecutePrintEntries
        // below. It must close the dialog itself.
        OnModal<TfrmHTMLReport>([&](TfrmHTMLReport* r) {
            // A time in the header would differ between the two outputs.
            r->chkPrintDateTime->setChecked(false);
            // Lays the report out at once, so the export doesn't show the state before the box was
            // unchecked.
            r->GeneratePrintOut(r->GetPrintCollection());
            r->acExport->trigger();
            Asked.clear();
            r->btnPrint->click();
            EXPECT_TRUE(Asked.isEmpty()) << Asked.join('|').toStdString();
            r->reject();
        });
        ExecutePrintEntries(&Db()->Passwords());
    }
    // Printing only hands the job to the server; the backend writes its file some time later.
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo::exists(cups.JobFile()) && wait.elapsed() < 60000) QThread::msleep(50);
    cups.Stop();
    if (oldServer.isNull())
        qunsetenv("CUPS_SERVER");
    else
        qputenv("CUPS_SERVER", oldServer);
    ForgetCupsServer();
    // A failed ASSERT leaves the test, so it waits until the environment is restored.
    ASSERT_TRUE(QFileInfo::exists(cups.JobFile())) << cups.ReadLog().toStdString();
    const QString printed = PdfText(cups.JobFile());
    // Two empty texts would be equal too, so the comparison below proves something only together
    // with this check.
    EXPECT_FALSE(printed.trimmed().isEmpty());
    EXPECT_TRUE(printed.contains(QStringLiteral("Current account")));
    EXPECT_EQ(printed, PdfText(pdf));
}

TEST_F(PrintServerTest, APrintFailureIsShownAndTheDialogStays)
{
    ASSERT_NE(Open(QStringLiteral("fails.frld"), 1), nullptr);
    TfrmHTMLReport::PrintDialogProbe() = [](QWidget*, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(QStringLiteral("no such printer here"));
        // Reports the dialog as accepted, so the failure has to show up in the printing itself.
        return true;
    };
    TExchangeGrantScope grant(View(), TExchangeGrant::Print);
    OnModal<TfrmHTMLReport>([&](TfrmHTMLReport* r) {
        Asked.clear();
        r->btnPrint->click();
        EXPECT_EQ(Asked.size(), 1);
        EXPECT_TRUE(r->isVisible());
        r->reject();
    });
    ExecutePrintEntries(&Db()->Passwords());
}

TEST_F(PrintServerTest, PrintToFileIsSecretToo)
{
    ASSERT_NE(Open(QStringLiteral("tofile.frld"), 2), nullptr);
    const QString file = Out + QStringLiteral("/printed to file.pdf");
    TfrmHTMLReport::PrintDialogProbe() = [file](QWidget*, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    };
    TExchangeGrantScope grant(View(), TExchangeGrant::Print);
    OnModal<TfrmHTMLReport>([](TfrmHTMLReport* r) {
        r->btnPrint->click();
        r->reject();
    });
    ExecutePrintEntries(&Db()->Passwords());
    // Octal 0600: the owner may read and write, nobody else. The file is written by the printer
    // here and not by the report's own export, so this second way has to end with the same mode.
    EXPECT_EQ(FileMode(file), 0600);
    EXPECT_TRUE(PdfText(file).contains(QStringLiteral("Entry 1")));
}

} // namespace
