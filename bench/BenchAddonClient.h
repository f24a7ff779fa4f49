#pragma once
// What the add-on benches start with: a running client in a private home, signed in to a database
// of 100 000 entries, and the fake native host of the tests connected to it from another process.
#include "BenchDatabase.h"
#include "../tests/support/PasswordKey.h"

#include "model/flCurFile.h"
#include "model/flModelUtils.h"
#include "model/flPassFileIO.h"
#include "platform/flWait.h"
#include "server/flManager.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/login/flLoginCore.h"
#include "shell/login/flLoginLocal.h"
#include "tools/flOptionsFile.h"
#include "views/flMainView.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

struct TBenchAddonClient {
    QTemporaryDir Home;
    std::unique_ptr<TdmStorage> Dm;
    std::unique_ptr<TfrmMain> Frm;
    QProcess Host;

    // prepare changes the database before it is written; beforeWindow sets seams before the main
    // window exists.
    explicit TBenchAddonClient(const std::function<void(TPassFile&)>& prepare = {},
                               const std::function<void()>& beforeWindow = {})
    {
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = Home.filePath(QString::fromLatin1(var));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(var, QFile::encodeName(path));
        }
        const QString file = Home.filePath(QStringLiteral("bench.frld"));
        auto db = GenerateBenchDatabase(true);
        db->FingerPrint = NewFingerPrint();
        db->KDFType = kdfPBKDF2;
        db->KDFIterations = 1000;
        if (prepare) prepare(*db);
        SavePassFileToFile(file, PasswordKeyOf(*db, QString::fromLatin1(Password())), *db);
        MainFrameUnitInitialization();
        RegisterOptionsLoader();
        SetManagerFactory([](QWidget* parent) -> IManager* { return new TfrmManager(parent); });
        SetViewFactory([](const TCurFile& f, QWidget* parent) -> IDatabaseView* { return new TMainView(parent, f); });
        if (beforeWindow) beforeWindow();
        Dm = std::make_unique<TdmStorage>();
        Frm = std::make_unique<TfrmMain>();
        Options().LastFile = file;
        Frm->OpenCommandLineFile();
        if (auto* view = dynamic_cast<TMainView*>(ActiveView())) {
            view->LoginFrameLocal->edtPassword->SetText(QString::fromLatin1(Password()));
            view->LoginFrameLocal->btnOKClick();
        }
        Host.start(QStringLiteral(FL_ADDON_HOST), {GetPipeSocketPath(), GetPipeName()});
        Host.waitForStarted(10000);
        Line();
    }
    static const char* Password() { return "bench-password-Kx8"; }
    QString Line()
    {
        fl::WaitPumping([&] { return Host.canReadLine() || Host.state() == QProcess::NotRunning; }, 600000);
        return QString::fromUtf8(Host.readLine()).trimmed();
    }
    // n framed requests, each awaited; the host's milliseconds for all of them, -1 on a failure.
    double Run(int n, const QByteArray& request)
    {
        Host.write("bench " + QByteArray::number(n) + ' ' + request.toBase64() + '\n');
        const QStringList r = Line().split(QLatin1Char(' '));
        if (r.value(0) != QLatin1String("done") || r.value(1).toInt() != n) return -1;
        return r.value(2).toDouble();
    }
};

// Times n round trips of request per iteration on client's connection: the time per request and
// the requests per second.
inline void ReportRoundTrips(benchmark::State& state, TBenchAddonClient& client, int n, const QByteArray& request)
{
    double total = 0;
    int64_t count = 0;
    for (auto _ : state) {
        const double ms = client.Run(n, request);
        if (ms < 0) {
            state.SkipWithError("no reply");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        count += n;
    }
    state.counters["ms_per_request"] = total / double(count);
    state.counters["requests_per_s"] = double(count) / (total / 1000.0);
}
