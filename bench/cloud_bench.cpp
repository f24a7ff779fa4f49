// The cloud connectors on their fakes over TLS: 50 MiB up and down through each service beside
// curl on the same fake (throughput and the growth of the peak memory), the listing of an app
// folder of 10 000 files, and the Home tab's file list filled with them (offscreen client). Each
// service's fake is started once, untimed.
#include "../tests/support/CloudFake.h"

#include "model/flModelUtils.h"
#include "server/flManager.h"
#include "services/_langman.h"
#include "services/flRegistry.h"
#include "services/flSettingsContainer.h"
#include "shell/flMainFrame.h"
#include "tools/flOptionsFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// 50 MiB is 52,428,800 bytes, a whole number of the 1 MiB blocks BigFile writes, so the file has
// exactly this size. The byte rates and the size check in CurlDownload rely on that.
constexpr qint64 kFileSize = 50ll << 20;

// One row of the service table. Name keys the rig and selects the fake, while Kind selects the
// connector and the curl request.
struct TService {
    QString Name;
    int Kind;
    QString Folder; // where the fake keeps the app folder
};

// The position in this table is the benchmark argument, so a sixth row would also need
// DenseRange(0, 4) widened. FillCloudFiles takes row 0 as Dropbox.
const TService kServices[] = {
    {QStringLiteral("dropbox"), cstDropbox, QString()},
    {QStringLiteral("google"), cstGoogleDrive, QStringLiteral("Ferrolock Keep")},
    {QStringLiteral("graph"), cstOneDrive, QStringLiteral("Ferrolock Keep")},
    {QStringLiteral("box"), cstBox, QStringLiteral("Ferrolock Keep")},
    {QStringLiteral("hidrive"), cstHiDrive, QStringLiteral("Ferrolock Keep")},
};

// What the benchmarks of one service share. Members are destroyed in reverse order, so the
// connector goes before the fake it talks to. The tokens are kept for curl and for the Home tab's
// location.
struct TRig {
    std::unique_ptr<fltest::CloudFake> Fake;
    std::unique_ptr<TFlCloudStorage> Storage;
    QString Access;
    QString Refresh;
};

// Made on first use and removed with its files at exit. It holds the upload source and the
// download targets.
QTemporaryDir& Work()
{
    static QTemporaryDir dir;
    return dir;
}

// Writes the upload source once, as 50 blocks of 1 MiB; later calls find the file there and only
// return its path.
QString BigFile()
{
    const QString path = Work().filePath(QStringLiteral("Big.frle"));
    if (!QFileInfo::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        // The value wraps at 256, so i = 9 gives 279 and is stored as 23. As 31 is odd, each run
        // of 256 bytes holds every byte value once.
        for (int i = 0; i < block.size(); ++i) block[i] = char(i * 31);
        for (qint64 n = 0; n < kFileSize; n += block.size()) f.write(block);
    }
    return path;
}

// References into a std::map stay valid when other services are added, so callers may hold on to
// the TRig& they get.
std::map<QString, TRig>& Rigs()
{
    static std::map<QString, TRig> rigs;
    return rigs;
}

// A null Fake marks a service not started yet. The benchmarks call this before their timed loop,
// which keeps the start untimed. The folder is read last, once the tokens are set, because callers
// go straight to AppFolder() and its items.
TRig& Rig(const TService& s)
{
    TRig& r = Rigs()[s.Name];
    if (!r.Fake) {
        // The registrations' table must outlive the guard that puts it back at exit.
        (void)fl::CloudRegistration(fl::TCloudService::Dropbox);
        // One guard serves all services. It is made on the first call, ahead of the first AimAt,
        // so it exists before any address is changed.
        static fltest::CloudOriginsGuard guard;
        r.Fake = std::make_unique<fltest::CloudFake>(s.Name, fltest::TestCallback(s.Name));
        fltest::AimAt(s.Name, *r.Fake);
        r.Storage = TCloudStorageFactory::CreateStorage(s.Kind);
        const auto tokens = r.Fake->Tokens();
        r.Access = tokens.first;
        r.Refresh = tokens.second;
        r.Storage->Access_Token = tokens.first;
        r.Storage->Refresh_Token = tokens.second;
        r.Storage->RefreshAppFolder();
    }
    return r;
}

// Peak resident memory of this process, from Linux's status file. A line such as "VmHWM:   20480
// kB" loses its six-character label, is trimmed and cut at the space, giving 20480. Without such a
// line the result is 0.
qint64 PeakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

void Upload(benchmark::State& state)
{
    const TService& s = kServices[state.range(0)];
    TRig& r = Rig(s);
    const QString file = BigFile();
    // The peak never falls during the life of a process, so the counter shows only growth beyond
    // everything that ran before. A service measured after a hungrier one can show 0.
    const qint64 before = PeakKiB();
    for (auto _ : state)
        if (!r.Storage->Upload(r.Storage->AppFolder(), file)) state.SkipWithError(r.Storage->LastError().toUtf8().constData());
    // Three iterations count as 157,286,400 bytes.
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["peak_growth_MiB"] = double(PeakKiB() - before) / 1024.0;
    state.SetLabel(s.Name.toStdString());
}

void Download(benchmark::State& state)
{
    const TService& s = kServices[state.range(0)];
    TRig& r = Rig(s);
    // Puts the file there when no upload ran before, as when a filter selects only the downloads.
    // This happens ahead of the first peak reading and the timing.
    if (!r.Storage->AppFolder()->SubItems()->FindByName(QStringLiteral("Big.frle"))) r.Storage->Upload(r.Storage->AppFolder(), BigFile());
    TCloudItem* item = r.Storage->AppFolder()->SubItems()->FindByName(QStringLiteral("Big.frle"));
    const QString target = Work().filePath(QStringLiteral("down.frle"));
    const qint64 before = PeakKiB();
    for (auto _ : state)
        if (!r.Storage->Download(item, target)) state.SkipWithError(r.Storage->LastError().toUtf8().constData());
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["peak_growth_MiB"] = double(PeakKiB() - before) / 1024.0;
    state.SetLabel(s.Name.toStdString());
}

// curl on the same fake, sending what the connector sends to that service for the same file (an
// update of Big.frle, the connector's steady state). The token goes through stdin, never the
// command line.
QByteArray RunCurl(const TRig& r, QStringList args, bool authorize = true)
{
    QProcess curl;
    // Each prepend goes in front of the last, so the command line begins -sSf --cacert and then
    // the CA file. The -f turns an HTTP error status into a non-zero exit code, which the check
    // below depends on.
    args.prepend(fltest::TestAuthority::Instance().CaFile());
    args.prepend(QStringLiteral("--cacert"));
    args.prepend(QStringLiteral("-sSf"));
    // As the connector: no "Expect: 100-continue" round trip before a body.
    args << QStringLiteral("-H") << QStringLiteral("Expect:");
    // Makes curl read further options from stdin, where the authorization header is written below.
    args << QStringLiteral("-K") << QStringLiteral("-");
    curl.start(QStringLiteral("curl"), args);
    if (authorize) curl.write(QStringLiteral("header = \"Authorization: Bearer %1\"\n").arg(r.Access).toUtf8());
    // curl reads its options until end of input, so the channel must be closed even when no header
    // was written, or curl would wait forever.
    curl.closeWriteChannel();
    // -1 lifts QProcess's default limit of 30 seconds, which a slow transfer could exceed.
    curl.waitForFinished(-1);
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) return QByteArray();
    const QByteArray out = curl.readAllStandardOutput();
    // Callers take an empty result as failure. A transfer with -o prints nothing on success, so
    // "ok" stands in for its output.
    return out.isEmpty() ? QByteArrayLiteral("ok") : out;
}

// Finds the file in the listing the connector holds, or uploads it. The result can be null, so
// callers check it before the curl requests use its Id.
TCloudItem* EnsureBig(TRig& r)
{
    TCloudItem* item = r.Storage->AppFolder()->SubItems()->FindByName(QStringLiteral("Big.frle"));
    if (!item) item = r.Storage->Upload(r.Storage->AppFolder(), BigFile());
    return item;
}

// Google Drive and Box address the existing file by its Id, OneDrive and HiDrive the folder's Id
// plus the name, and Dropbox a path. The answer's body is discarded, so success comes back as
// "ok". A Kind without a case gives an empty result, which counts as failure.
QByteArray CurlUploadOnce(const TService& s, TRig& r, TCloudItem* item, const QString& file)
{
    const TCloudOrigins& o = CloudOrigins();
    // -T streams the file (--data-binary would read it whole first); the form's file part streams too.
    const QString data = QStringLiteral("@") + file;
    const QString octet = QStringLiteral("Content-Type: application/octet-stream");
    const QString out = QStringLiteral("/dev/null");
    switch (s.Kind) {
    case cstDropbox:
        // With -T curl would send a PUT, so the method has to be named.
        return RunCurl(r, {QStringLiteral("-o"), out, QStringLiteral("-H"),
                           QStringLiteral("Dropbox-API-Arg: {\"path\":\"/Big.frle\",\"mode\":\"overwrite\",\"autorename\":"
                                          "false,\"mute\":false}"),
                           QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"), octet, QStringLiteral("-T"), file,
                           o.DropboxContent + QStringLiteral("/2/files/upload")});
    case cstGoogleDrive:
        return RunCurl(r, {QStringLiteral("-o"), out, QStringLiteral("-X"), QStringLiteral("PATCH"), QStringLiteral("-H"),
                           octet, QStringLiteral("-T"), file,
                           o.GoogleApis + QStringLiteral("/upload/drive/v3/files/") + item->Id +
                               QStringLiteral("?uploadType=media")});
    case cstOneDrive:
        return RunCurl(r, {QStringLiteral("-o"), out, QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-H"), octet,
                           QStringLiteral("-T"), file,
                           o.Graph + QStringLiteral("/v1.0/me/drive/items/") + r.Storage->AppFolder()->Id +
                               QStringLiteral(":/Big.frle:/content")});
    case cstBox:
        // A multipart form, as the connector sends it.
        return RunCurl(r, {QStringLiteral("-o"), out, QStringLiteral("-F"),
                           QStringLiteral("file=") + data + QStringLiteral(";filename=Big.frle;type=application/octet-stream"),
                           o.BoxUpload + QStringLiteral("/api/2.0/files/") + item->Id + QStringLiteral("/content")});
    case cstHiDrive:
        return RunCurl(r, {QStringLiteral("-o"), out, QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-H"), octet,
                           QStringLiteral("-T"), file,
                           o.HiDriveApi + QStringLiteral("/2.1/file?dir_id=") + r.Storage->AppFolder()->Id +
                               QStringLiteral("&name=Big.frle")});
    }
    return QByteArray();
}

// Writes the content to target, overwriting the copy of the previous iteration. OneDrive takes two
// curl runs, and both fall within the measured time.
QByteArray CurlDownloadOnce(const TService& s, TRig& r, TCloudItem* item, const QString& target)
{
    const TCloudOrigins& o = CloudOrigins();
    switch (s.Kind) {
    case cstDropbox:
        return RunCurl(r, {QStringLiteral("-o"), target, QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                           QStringLiteral("Dropbox-API-Arg: {\"path\":\"%1\"}").arg(item->Id),
                           o.DropboxContent + QStringLiteral("/2/files/download")});
    case cstGoogleDrive:
        return RunCurl(r, {QStringLiteral("-o"), target,
                           o.GoogleApis + QStringLiteral("/drive/v3/files/") + item->Id + QStringLiteral("?alt=media")});
    case cstOneDrive: {
        // The item's download address first, then the content from the download host without the token.
        const QJsonObject answer =
            QJsonDocument::fromJson(RunCurl(r, {o.Graph + QStringLiteral("/v1.0/me/drive/items/") + item->Id +
                                                QStringLiteral("?select=@microsoft.graph.downloadUrl")}))
                .object();
        const QString address = answer.value(u"@microsoft.graph.downloadUrl").toString();
        // Covers a failed first request too: its empty output parses to an empty object, which has
        // no address.
        if (address.isEmpty()) return QByteArray();
        return RunCurl(r, {QStringLiteral("-o"), target, address}, false);
    }
    case cstBox:
        // Box answers with a redirect to its download host; curl keeps the token off the other host.
        return RunCurl(r, {QStringLiteral("-L"), QStringLiteral("-o"), target,
                           o.BoxApi + QStringLiteral("/2.0/files/") + item->Id + QStringLiteral("/content")});
    case cstHiDrive:
        return RunCurl(r, {QStringLiteral("-o"), target, o.HiDriveApi + QStringLiteral("/2.1/file?pid=") + item->Id});
    }
    return QByteArray();
}

// The counterpart of Upload. It has no memory counter because curl is a separate process, whose
// memory PeakKiB does not see.
void CurlUpload(benchmark::State& state)
{
    const TService& s = kServices[state.range(0)];
    TRig& r = Rig(s);
    const QString file = BigFile();
    TCloudItem* item = EnsureBig(r);
    if (!item) {
        state.SkipWithError("no file");
        return;
    }
    for (auto _ : state)
        if (CurlUploadOnce(s, r, item, file).isEmpty()) state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.SetLabel(s.Name.toStdString());
}

void CurlDownload(benchmark::State& state)
{
    const TService& s = kServices[state.range(0)];
    TRig& r = Rig(s);
    TCloudItem* item = EnsureBig(r);
    if (!item) {
        state.SkipWithError("no file");
        return;
    }
    const QString target = Work().filePath(QStringLiteral("curl.frle"));
    // The size is read afresh after each run, so a short file counts as a failure even if curl
    // reported success.
    for (auto _ : state)
        if (CurlDownloadOnce(s, r, item, target).isEmpty() || QFileInfo(target).size() != kFileSize)
            state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.SetLabel(s.Name.toStdString());
}

// The service's app folder with 10 000 more files, once.
TRig& BulkRig(const TService& s)
{
    TRig& r = Rig(s);
    static std::map<QString, bool> filled;
    // operator[] inserts false for a new name, so the first call for a service fills its folder
    // and later calls skip it.
    if (!filled[s.Name]) {
        r.Fake->Bulk(s.Folder, 10000, QStringLiteral("bulk"));
        filled[s.Name] = true;
    }
    return r;
}

void List10000(benchmark::State& state)
{
    const TService& s = kServices[state.range(0)];
    TRig& r = BulkRig(s);
    for (auto _ : state) r.Storage->RefreshAppFolder();
    // Can exceed 10 000, since Big.frle from the transfer benchmarks lies in the same app folder.
    state.counters["items"] = r.Storage->AppFolder()->SubItems()->Count();
    state.SetLabel(s.Name.toStdString());
}

// The client's main window with its Home tab; made on first use, gone before the application.
struct TClient {
    std::unique_ptr<TdmStorage> Dm;
    std::unique_ptr<TfrmMain> Main;
};
// A global outlives the QApplication in main, so main resets both members itself before the
// application goes.
std::unique_ptr<TClient> GClient;

// The Dropbox location's list on the Home tab filled from the listing the connector holds (what
// selecting the location shows once signed in): the listing itself is read once, untimed.
void FillCloudFiles(benchmark::State& state)
{
    TRig& r = BulkRig(kServices[0]);
    if (!GClient) {
        MainFrameUnitInitialization();
        RegisterOptionsLoader();
        // Set before TfrmMain is made, so that its manager is a TfrmManager, as the static_cast
        // below requires.
        SetManagerFactory([](QWidget* parent) -> IManager* { return new TfrmManager(parent); });
        SetCloudConnectorFactory([](uint32_t id) { return CreateCloudConnector(id); });
        TfrmMain::WarningProbe() = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
        GClient = std::make_unique<TClient>();
        GClient->Dm = std::make_unique<TdmStorage>();
        GClient->Main = std::make_unique<TfrmMain>();
    }
    auto& m = *static_cast<TfrmManager*>(GClient->Main->Manager());
    // Static, so a repeated run reuses the connected location instead of adding a second one to
    // the settings.
    static TFileStorageItem* location = nullptr;
    if (!location) {
        location = SettingsContainer().StorageLocations.Add();
        location->UUID = NewFingerPrint();
        location->LocationID = LocationIdDropbox;
        location->Title = QStringLiteral("Dropbox");
        location->AccessToken = r.Access;
        location->RefreshToken = r.Refresh;
        if (!m.LoginStorageItem(location)) {
            state.SkipWithError("the location did not connect");
            return;
        }
    }
    for (auto _ : state) m.FillCloudFileList(location, false);
    const int rows = m.vtCloudFiles->model()->rowCount();
    state.counters["rows"] = rows;
    // At least, not exactly, 10 000, because the folder may also hold Big.frle.
    if (rows < 10000) state.SkipWithError("the list is not filled");
}

} // namespace

// Wall-clock time is used, as the CPU time of this thread would miss waiting and the work of
// curl's processes.
BENCHMARK(Upload)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Download)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(CurlUpload)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CurlDownload)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
// Registered after the transfers, so in the default order those run before the folders are filled
// with 10 000 files.
BENCHMARK(List10000)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FillCloudFiles)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

int main(int argc, char** argv)
{
    // Must precede the QApplication, which picks its platform plugin when constructed. A value set
    // by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The client's settings and local copies below a temporary folder, never the user's.
    QTemporaryDir home;
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.path() + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(path);
        // Owner-only access is what the XDG rules demand of the runtime directory, and Qt checks
        // it.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(var, QFile::encodeName(path));
    }
    TFLRegistry::SetDefaultFileName(QString());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Null when a filter left out FillCloudFiles. The window goes before the storage module, and
    // the factories and the unit's set-up are undone only after both.
    if (GClient) {
        GClient->Main.reset();
        GClient->Dm.reset();
        SetCloudConnectorFactory({});
        SetManagerFactory({});
        MainFrameUnitFinalization();
    }
    // The fakes end while the application still exists.
    Rigs().clear();
    return 0;
}
