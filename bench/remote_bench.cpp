// Internet-server locations against real servers on loopback (ProFTPD: FTP, FTPES, FTPS, SFTP;
// lighttpd: WebDAV over http and https), beside curl on the same server and file:
//  - 50 MiB down and up per protocol through the client's own routines (connect included), and
//    curl doing the same transfer as a child process (its start included);
//  - a folder of 10 000 files listed (connect, LIST or readdir, parse) against curl's fetch of
//    the same listing, for FTP and SFTP;
//  - WebDAV: connect, PROPFIND and parse of a folder of 10 000 files.
// Each figure is the median of five runs (FL_BENCH_RUNS). The servers inherit the bench's cores: run it
// whole under `taskset -c 0,1` so that neither side waits behind other work. Folders are below FL_BENCH_DIR (default /dev/shm, so that
// the disk does not take part). curl gets its secrets in a configuration on stdin, never on argv;
// its TLS versions are the client's.
#include "BenchGuiApp.h"
#include "../tests/support/RemoteServers.h"

#include "server/flManager.h"
#include "services/flFileStorage.h"
#include "storage/flInternetProgress.h"
#include "storage/flWebDAVAPI.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace remote_test;

namespace {

constexpr qint64 kFileSize = 50ll << 20;
constexpr int kListFiles = 10000;
// Runs per figure (FL_BENCH_RUNS, default 5); the median is reported.
int Runs()
{
    static const int runs = qMax(1, qEnvironmentVariableIntValue("FL_BENCH_RUNS") ?: 5);
    return runs;
}

enum class Proto { Ftp, Ftpes, Ftps, Sftp, WebDav, WebDavs };

struct TRig {
    QTemporaryDir* Dir = nullptr;
    TestPki* Pki = nullptr;
    FtpServer* Ftp = nullptr;
    WebDavServer* Dav = nullptr;
    QString Work; // the client's and curl's local files
};

TRig& Rig()
{
    static TRig r;
    return r;
}

const char* Name(Proto p)
{
    switch (p) {
    case Proto::Ftp: return "FTP";
    case Proto::Ftpes: return "FTPES";
    case Proto::Ftps: return "FTPS";
    case Proto::Sftp: return "SFTP";
    case Proto::WebDav: return "WebDAV http";
    case Proto::WebDavs: return "WebDAV https";
    }
    return "";
}

bool IsDav(Proto p) { return p == Proto::WebDav || p == Proto::WebDavs; }

// A location as the properties dialog stores it, on the folder "/<folder>/".
std::unique_ptr<TFileStorageItem> Location(Proto p, const QString& folder)
{
    const TRig& r = Rig();
    auto item = std::make_unique<TFileStorageItem>();
    TFileStorageItem& l = *item;
    l.LocationID = LocationIdInternet;
    l.UUID = QStringLiteral("bench-%1").arg(int(p));
    l.Title = QString::fromLatin1(Name(p));
    l.Host = QStringLiteral("127.0.0.1");
    l.Username = r.Ftp->User;
    l.Password = r.Ftp->Password;
    l.Path = QLatin1Char('/') + folder + QLatin1Char('/');
    l.Passive = true;
    switch (p) {
    case Proto::Ftp: l.ServerType = stFTP; l.Port = r.Ftp->FtpPort; break;
    case Proto::Ftpes: l.ServerType = stFTPES; l.Port = r.Ftp->FtpPort; break;
    case Proto::Ftps: l.ServerType = stFTPS; l.Port = r.Ftp->ImplicitPort; break;
    case Proto::Sftp: l.ServerType = stSFTP; l.Port = r.Ftp->SftpPort; break;
    case Proto::WebDav:
    case Proto::WebDavs:
        l.ServerType = p == Proto::WebDav ? stWebDAV : stWebDAVs;
        l.Host = QStringLiteral("127.0.0.1/dav");
        l.Port = p == Proto::WebDav ? r.Dav->HttpPort : r.Dav->HttpsPort;
        l.Username = r.Dav->User;
        l.Password = r.Dav->Password;
        break;
    }
    return item;
}

QString ServerFolder(Proto p, const QString& folder)
{
    return (IsDav(p) ? Rig().Dav->DavFolder() : Rig().Ftp->Home) + QLatin1Char('/') + folder;
}

// The same file or folder as curl addresses it (FTP: from the server's root as the client does).
QString CurlUrl(Proto p, const QString& folder, const QString& name)
{
    const TRig& r = Rig();
    switch (p) {
    case Proto::Ftp:
    case Proto::Ftpes:
        return QStringLiteral("ftp://127.0.0.1:%1").arg(r.Ftp->FtpPort) + QStringLiteral("/%2F") + folder + u'/' + name;
    case Proto::Ftps:
        return QStringLiteral("ftps://127.0.0.1:%1").arg(r.Ftp->ImplicitPort) + QStringLiteral("/%2F") + folder + u'/' +
               name;
    case Proto::Sftp: return QStringLiteral("sftp://127.0.0.1:%1/%2/%3").arg(r.Ftp->SftpPort).arg(folder, name);
    case Proto::WebDav: return QStringLiteral("http://127.0.0.1:%1/dav/%2/%3").arg(r.Dav->HttpPort).arg(folder, name);
    case Proto::WebDavs:
        return QStringLiteral("https://127.0.0.1:%1/dav/%2/%3").arg(r.Dav->HttpsPort).arg(folder, name);
    }
    return {};
}

QByteArray Quoted(const QString& s)
{
    QByteArray out = s.toUtf8();
    out.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + out + '"';
}

// curl with the user, the test authority and the TLS settings in a configuration on stdin; the
// listing (if asked for) comes back on stdout.
bool RunCurl(Proto p, const QStringList& args, QByteArray* out = nullptr)
{
    const TRig& r = Rig();
    QByteArray config = "user = " + Quoted((IsDav(p) ? r.Dav->User : r.Ftp->User) + QLatin1Char(':') +
                                           (IsDav(p) ? r.Dav->Password : r.Ftp->Password)) +
                        "\n";
    config += "cacert = " + Quoted(r.Pki->CaCert) + "\nsilent\nshow-error\nfail\nnoproxy = \"*\"\n";
    if (p == Proto::Ftpes) config += "ssl-reqd\n";
    // TLS as the client has it: FTPS and FTPES held to 1.2, WebDAV from 1.2 up.
    if (p == Proto::Ftpes || p == Proto::Ftps) config += "tlsv1.2\ntls-max = 1.2\n";
    if (p == Proto::WebDavs) config += "tlsv1.2\n";
    // The host key is checked by the client against the stored fingerprint; curl has no stored
    // one to compare with here.
    if (p == Proto::Sftp) config += "insecure\n";
    QProcess curl;
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-K"), QStringLiteral("-")} + args);
    curl.write(config);
    curl.closeWriteChannel();
    QByteArray collected;
    while (curl.state() != QProcess::NotRunning) {
        curl.waitForReadyRead(100);
        collected += curl.readAllStandardOutput();
    }
    collected += curl.readAllStandardOutput();
    if (out) *out = collected;
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed (%d): %s\n", curl.exitCode(), curl.readAllStandardError().constData());
        return false;
    }
    return true;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU seconds so far of this process and its reaped children (curl), and of the servers with their
// reaped session processes.
struct TCpu {
    double Client = 0, Server = 0;
};
double ProcCpu(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name: state is field 3; utime, stime, cutime, cstime are 14 to 17.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15) return 0;
    qint64 ticks = 0;
    for (int i = 11; i <= 14; ++i) ticks += fields[i].toLongLong();
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}
TCpu CpuNow()
{
    auto seconds = [](int who) {
        rusage u{};
        ::getrusage(who, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    TCpu c;
    c.Client = seconds(RUSAGE_SELF) + seconds(RUSAGE_CHILDREN);
    c.Server = ProcCpu(Rig().Ftp->Pid()) + ProcCpu(Rig().Dav->Pid());
    return c;
}

// One timed step: its run, what comes before each run and the (untimed) check after it; the
// medians of its wall and CPU seconds. A failed run or check makes Seconds negative.
struct TStep {
    TStep(std::function<bool()> run, std::function<void()> before = {}, std::function<bool()> check = {})
        : Run(std::move(run)), Before(std::move(before)), Check(std::move(check))
    {
    }
    std::function<bool()> Run;
    std::function<void()> Before;
    std::function<bool()> Check;
    double Seconds = 0;
    TCpu Cpu;
};

// ProFTPD's master sleeps about 0.4 s after each signal it gets (a session's end among them)
// before it accepts again: a run starting within that time would pay for the one before it. Runs
// against ProFTPD wait it out first.
int& SettleMs()
{
    static int ms = 0;
    return ms;
}

// Runs the steps in turn (a, b, a, b, ...) so that a change of the machine's load falls on all of
// them alike; each gets the median of its runs.
void TimeInTurn(const std::vector<TStep*>& steps)
{
    std::vector<std::vector<double>> wall(steps.size()), client(steps.size()), server(steps.size());
    std::vector<bool> failed(steps.size(), false);
    for (int i = 0; i < Runs(); ++i) {
        for (size_t k = 0; k < steps.size(); ++k) {
            TStep& s = *steps[k];
            if (failed[k]) continue;
            if (SettleMs() > 0) QThread::msleep(SettleMs());
            if (s.Before) s.Before();
            const TCpu c0 = CpuNow();
            QElapsedTimer t;
            t.start();
            const bool ok = s.Run();
            wall[k].push_back(double(t.nsecsElapsed()) / 1e9);
            // Session processes are reaped a moment after the client left.
            QThread::msleep(50);
            const TCpu c1 = CpuNow();
            client[k].push_back(c1.Client - c0.Client);
            server[k].push_back(c1.Server - c0.Server);
            if (!ok || (s.Check && !s.Check())) failed[k] = true;
        }
    }
    for (size_t k = 0; k < steps.size(); ++k) {
        steps[k]->Seconds = failed[k] ? -1 : Median(wall[k]);
        steps[k]->Cpu = {Median(client[k]), Median(server[k])};
    }
}

double Time(const std::function<bool()>& run)
{
    TStep s(run);
    TimeInTurn({&s});
    return s.Seconds;
}

QByteArray Sha(const QString& path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !h.addData(&f)) return {};
    return h.result();
}

void Setup()
{
    TRig& r = Rig();
    const QString base = qEnvironmentVariableIsEmpty("FL_BENCH_DIR") ? QStringLiteral("/dev/shm")
                                                                     : qEnvironmentVariable("FL_BENCH_DIR");
    r.Dir = new QTemporaryDir(base + QStringLiteral("/remote_bench-XXXXXX"));
    for (const char* sub : {"pki", "ftp", "dav", "work"}) QDir().mkpath(r.Dir->filePath(QLatin1String(sub)));
    r.Work = r.Dir->filePath(QStringLiteral("work"));
    r.Pki = new TestPki(r.Dir->filePath(QStringLiteral("pki")));
    r.Ftp = new FtpServer(r.Dir->filePath(QStringLiteral("ftp")), *r.Pki);
    r.Dav = new WebDavServer(r.Dir->filePath(QStringLiteral("dav")), *r.Pki);
    RemoteExtraCaPem() = r.Pki->CaPem;

    // The 50 MiB database, and the folders of 10 000 small ones.
    QFile big(r.Work + QStringLiteral("/big.frle"));
    big.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i) block[i] = char((i * 131 + 7) ^ (i >> 9));
    for (qint64 n = 0; n < kFileSize; n += block.size()) big.write(block);
    big.close();
    for (const QString& root : {r.Ftp->Home, r.Dav->DavFolder()}) {
        QDir().mkpath(root + QStringLiteral("/xfer"));
        QDir().mkpath(root + QStringLiteral("/many"));
        QFile::copy(big.fileName(), root + QStringLiteral("/xfer/big.frle"));
        for (int i = 0; i < kListFiles; ++i)
            WriteFile(root + QStringLiteral("/many/db%1.frle").arg(i, 5, 10, QLatin1Char('0')), QByteArray(64, 'x'));
    }
}

void Teardown()
{
    TRig& r = Rig();
    RemoteExtraCaPem().clear();
    delete r.Dav;
    delete r.Ftp;
    delete r.Pki;
    delete r.Dir;
    r = TRig();
}

void Row(const char* what, double ours, double theirs, double target, bool lowerIsBetter)
{
    const double ratio = theirs > 0 ? ours / theirs : 0;
    const bool met = lowerIsBetter ? ratio <= target : ratio >= target;
    std::printf("%-30s %10.2f %10.2f %8.2f  %s %.2f %s\n", what, ours, theirs, ratio, lowerIsBetter ? "<=" : ">=", target,
                ours < 0 || theirs < 0 ? "FAILED" : ours == 0 || theirs == 0 ? "skipped" : met ? "met" : "MISSED");
    std::fflush(stdout);
}

void Transfers(Proto p)
{
    SettleMs() = IsDav(p) ? 0 : 450;
    const TRig& r = Rig();
    const double mib = double(kFileSize) / (1 << 20);
    const QString big = r.Work + QStringLiteral("/big.frle");
    const QString down = r.Work + QStringLiteral("/down.frle");
    const QString curlDown = r.Work + QStringLiteral("/curl_down.frle");
    const QByteArray want = Sha(big);
    const auto location = Location(p, QStringLiteral("xfer"));
    TFileStorageItem& l = *location;
    QString error;
    auto download = [&]() {
        const bool ok = p == Proto::Sftp ? SftpDownloadFile(&l, down, QStringLiteral("big.frle"), true, error)
                        : IsDav(p)       ? WebDavDownloadFile(&l, down, QStringLiteral("big.frle"), true, error)
                                         : FtpDownloadFile(&l, down, QStringLiteral("big.frle"), true, error);
        if (!ok) std::fprintf(stderr, "%s download: %s\n", Name(p), error.toUtf8().constData());
        return ok;
    };
    auto upload = [&]() {
        const bool ok = p == Proto::Sftp ? SftpUploadFile(&l, big, QStringLiteral("up.frle"), error, true)
                        : IsDav(p)       ? WebDavUploadFile(&l, big, QStringLiteral("up.frle"), error, true)
                                         : FtpUploadFile(&l, big, QStringLiteral("up.frle"), error, true);
        if (!ok) std::fprintf(stderr, "%s upload: %s\n", Name(p), error.toUtf8().constData());
        return ok;
    };
    const QString name = QStringLiteral("big.frle");
    auto curlGet = [&]() {
        return RunCurl(p, {QStringLiteral("-o"), curlDown, CurlUrl(p, QStringLiteral("xfer"), name)});
    };
    auto curlPut = [&]() {
        return RunCurl(p, {QStringLiteral("-T"), big, CurlUrl(p, QStringLiteral("xfer"), QStringLiteral("curl_up.frle"))});
    };
    // Uploads start on a folder without their earlier file.
    auto clearUp = [&] {
        QFile::remove(ServerFolder(p, QStringLiteral("xfer/up.frle")));
        QFile::remove(ServerFolder(p, QStringLiteral("xfer/curl_up.frle")));
    };
    const double target = p == Proto::Sftp ? 1.5 : 0.9;
    // Every copy is checked against the original, outside the timing.
    auto same = [&](const QString& path) { return [&want, path] { return Sha(path) == want; }; };
    // Client and curl take turns; FL_BENCH_STEPS=down,curldown,up,curlup runs some of the four
    // (for profiling one side alone).
    const QStringList only = qEnvironmentVariable("FL_BENCH_STEPS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    TStep steps[4] = {{download, {}, same(down)},
                      {curlGet, {}, same(curlDown)},
                      {upload, clearUp, same(ServerFolder(p, QStringLiteral("xfer/up.frle")))},
                      {curlPut, clearUp, same(ServerFolder(p, QStringLiteral("xfer/curl_up.frle")))}};
    static const char* const tokens[4] = {"down", "curldown", "up", "curlup"};
    for (int pair : {0, 2}) {
        std::vector<TStep*> turn;
        for (int k : {pair, pair + 1})
            if (only.isEmpty() || only.contains(QLatin1String(tokens[k]))) turn.push_back(&steps[k]);
        if (!turn.empty()) TimeInTurn(turn);
    }
    const double oursDown = steps[0].Seconds, curlDownT = steps[1].Seconds, oursUp = steps[2].Seconds,
                 curlUpT = steps[3].Seconds;
    TCpu cpu[4] = {steps[0].Cpu, steps[1].Cpu, steps[2].Cpu, steps[3].Cpu};
    const QByteArray label = QByteArray(Name(p));
    auto rate = [mib](double t) { return t > 0 ? mib / t : t; };
    Row((label + " down MB/s").constData(), rate(oursDown), rate(curlDownT), target, false);
    Row((label + " up MB/s").constData(), rate(oursUp), rate(curlUpT), target, false);
    // Where the time goes: CPU seconds of the client (or curl) and of the server per transfer.
    std::printf("  CPU s down: client %.2f server %.2f, curl %.2f server %.2f; up: client %.2f server %.2f, curl %.2f "
                "server %.2f\n",
                cpu[0].Client, cpu[0].Server, cpu[1].Client, cpu[1].Server, cpu[2].Client, cpu[2].Server,
                cpu[3].Client, cpu[3].Server);
    std::fflush(stdout);
}

void Listing(Proto p)
{
    SettleMs() = IsDav(p) ? 0 : 450;
    const auto location = Location(p, QStringLiteral("many"));
    TFileStorageItem& l = *location;
    const TInternetRoutines routines = InternetProgressRoutines();
    auto ours = [&]() {
        QList<TRemoteFileItem> items;
        bool ok = false;
        try {
            ok = routines.ListDir(l, items);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s listing: %s\n", Name(p), e.what());
        }
        int files = 0;
        for (const TRemoteFileItem& i : items) files += i.IsFolder ? 0 : 1;
        if (files != kListFiles) std::fprintf(stderr, "%s listing: %d files\n", Name(p), files);
        return ok && files == kListFiles;
    };
    const double oursT = Time(ours);
    if (IsDav(p)) {
        static const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>";
        QByteArray reply;
        auto curl = [&]() {
            QByteArray& out = reply;
            return RunCurl(p,
                           {QStringLiteral("-X"), QStringLiteral("PROPFIND"), QStringLiteral("-H"),
                            QStringLiteral("Depth: 1"), QStringLiteral("-H"),
                            QStringLiteral("Content-Type: text/xml; charset=utf-8"), QStringLiteral("--data-binary"),
                            QString::fromLatin1(body), CurlUrl(p, QStringLiteral("many"), QString())},
                           &out) &&
                   out.count("<D:response") + out.count("<d:response") > kListFiles;
        };
        const double curlT = Time(curl);
        std::printf("%-30s %10.3f %10.3f %8.2f  (target: ours <= 0.40 s) %s\n",
                    (QByteArray(Name(p)) + " list 10000 s").constData(), oursT, curlT, curlT > 0 ? oursT / curlT : 0,
                    oursT < 0 ? "FAILED" : oursT <= 0.4 ? "met" : "MISSED");
        // The parse of the same reply alone, so that fetch and parse can be told apart.
        const double parseT = Time([&] {
            TWebDavItems items(nullptr);
            ParsePropfindReply(reply, items);
            return items.Count() == kListFiles;
        });
        std::printf("%-30s %10.3f  (of the listing above; reply %lld bytes)\n", "  WebDAV parse 10000 s", parseT,
                    qlonglong(reply.size()));
        std::fflush(stdout);
        return;
    }
    auto curl = [&]() {
        QByteArray out;
        return RunCurl(p, {CurlUrl(p, QStringLiteral("many"), QString())}, &out) && out.count('\n') >= kListFiles;
    };
    const double curlT = Time(curl);
    Row((QByteArray(Name(p)) + " list 10000 s").constData(), oursT, curlT, 1.2, true);
}

} // namespace

int main(int argc, char** argv)
{
    TBenchGuiApp app(argc, argv);
    Setup();
    if (!Rig().Ftp->Started || !Rig().Dav->Started) {
        std::fprintf(stderr, "The servers did not start.\n");
        Teardown();
        return 1;
    }
    SetInternetRoutines(InternetProgressRoutines());
    std::printf("%-30s %10s %10s %8s  target\n", QByteArray("figure (median of " + QByteArray::number(Runs()) + ")").constData(), "client", "curl", "ratio");
    // FL_BENCH_ONLY=FTP,SFTP,... (FTP FTPES FTPS SFTP DAV DAVS, LIST or FTPLIST SFTPLIST DAVLIST) picks some of the figures.
    const QStringList only = qEnvironmentVariable("FL_BENCH_ONLY").split(QLatin1Char(','), Qt::SkipEmptyParts);
    static const char* const tokens[] = {"FTP", "FTPES", "FTPS", "SFTP", "DAV", "DAVS"};
    for (Proto p : {Proto::Ftp, Proto::Ftpes, Proto::Ftps, Proto::Sftp, Proto::WebDav, Proto::WebDavs})
        if (only.isEmpty() || only.contains(QLatin1String(tokens[int(p)]))) Transfers(p);
    for (Proto p : {Proto::Ftp, Proto::Sftp, Proto::WebDav})
        if (only.isEmpty() || only.contains(QStringLiteral("LIST")) ||
            only.contains(QLatin1String(tokens[int(p)]) + QStringLiteral("LIST")))
            Listing(p);
    SetInternetRoutines({});
    Teardown();
    return 0;
}
