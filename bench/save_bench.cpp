// Saving a database of 100 000 entries as the view's "Save" does with "BackuponSave": the save
// routine (temporary copy, durable move) followed by numbered backup 1 with the rotation of seven
// backups; and each part alone. Files live in a temporary folder.
#include "BenchDatabase.h"

#include "model/flCurFile.h"
#include "model/flModelUtils.h"
#include "model/flPassFileIO.h"
#include "services/flFileStorage.h"
#include "shell/flMainFrame.h"
#include "views/flMainView.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct TSaveBench {
    QTemporaryDir Dir;
    std::unique_ptr<TPassFile> Db = GenerateBenchDatabase(true);
    TCurFile Cur;
    QString Base;
    TSaveBench()
    {
        Db->FingerPrint = NewFingerPrint();
        Db->KDFType = kdfLMD;
        Cur.DisplayFileName = Cur.LocalFileName = Dir.filePath(QStringLiteral("bench.frld"));
        Cur.FileType = ftFRLD;
        Cur.Location = flLocal;
        Cur.FileStorageUUID = LocalFilesStorageUUID;
        Cur.KDFType = kdfLMD;
        Cur.Key = MakeFileKey(QStringLiteral("bench"), nullptr, kdfLMD, QString(), 4096);
        QDir().mkpath(Dir.filePath(QStringLiteral("backups")));
        Base = Dir.filePath(QStringLiteral("backups/bench.frld"));
        // Start as a user does: a saved database and a full set of backups.
        TfrmMain::SaveDatabaseFile(Cur.DisplayFileName, Cur, Db.get(), nullptr);
        for (int i = 0; i < 7; ++i) WriteNumberedBackup(Cur, nullptr, Cur.LocalFileName, Base, 7);
    }
};

TSaveBench& Bench()
{
    static TSaveBench b;
    return b;
}

void BM_SaveWithNumberedBackup(benchmark::State& state)
{
    TSaveBench& b = Bench();
    for (auto _ : state) {
        if (!TfrmMain::SaveDatabaseFile(b.Cur.DisplayFileName, b.Cur, b.Db.get(), nullptr))
            state.SkipWithError("save failed");
        // Right after a successful save the database is unchanged: the view copies the file.
        WriteNumberedBackup(b.Cur, nullptr, b.Cur.LocalFileName, b.Base, 7);
    }
}
BENCHMARK(BM_SaveWithNumberedBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SaveOnly(benchmark::State& state)
{
    TSaveBench& b = Bench();
    for (auto _ : state)
        if (!TfrmMain::SaveDatabaseFile(b.Cur.DisplayFileName, b.Cur, b.Db.get(), nullptr))
            state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_NumberedBackupOfTheFile(benchmark::State& state)
{
    TSaveBench& b = Bench();
    for (auto _ : state) WriteNumberedBackup(b.Cur, nullptr, b.Cur.LocalFileName, b.Base, 7);
}
BENCHMARK(BM_NumberedBackupOfTheFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A changed database (backup by hand before saving): written from memory.
void BM_NumberedBackupOfChangedDatabase(benchmark::State& state)
{
    TSaveBench& b = Bench();
    for (auto _ : state) WriteNumberedBackup(b.Cur, b.Db.get(), b.Cur.LocalFileName, b.Base, 7);
}
BENCHMARK(BM_NumberedBackupOfChangedDatabase)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
