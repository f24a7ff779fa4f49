// Documents and icons: import and save of a 256 MiB document into a zip container (time and
// peak memory), and the icon picker opened over 1 000 custom icons.
#include "editor/flDocumentEntry.h"
#include "editor/flImagesEditor.h"
#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "BenchGuiApp.h"
#include "services/flUtilities.h"
#include "tests/fakes/FakeEditingView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Measures two jobs of the editing forms: importing a large document and saving it, and opening
// the icon picker over many custom icons. main points GDir at the application's temporary
// directory, writes the document there and notes the peak memory, and only then runs the
// benchmarks. The forms work on a fake view over a database that each benchmark fills itself.
QTemporaryDir* GDir = nullptr;
QString GDocument;
constexpr qint64 kDocSize = 256LL * 1024 * 1024;

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A high-water mark that does not fall again when memory is freed, in KiB on Linux.
    return usage.ru_maxrss;
}

void MakeDocument()
{
    GDocument = GDir->filePath("big.bin");
    QFile f(GDocument);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    uint32_t x = 12345;
    for (qint64 done = 0; done < kDocSize; done += block.size()) {
        // Bytes that do not compress, as most real documents.
        for (char& c : block) {
            // Unsigned arithmetic wraps modulo 2^32, and the top byte is used because the low bits
            // of such a generator repeat after short periods. x carries over from block to block,
            // so the blocks are not copies of one another, while the fixed start gives the same
            // file on every run.
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        f.write(block);
    }
}

void BM_ImportAndSave256MiB(benchmark::State& state)
{
    TPassFile db;
    FakeEditingView view;
    view.File = &db;
    view.Cur.LocalFileName = GDir->filePath("db.frle");
    view.Cur.FileType = ftFRLE;
    view.Cur.Key[0] = 3;
    view.Cur.EncType = etAES_CBC;
    TInfo2Item* doc = db.Passwords().AddEntry(icDocument);
    doc->SetFingerPrint("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    for (auto _ : state) {
        TfrmDocumentEntry form(nullptr, &view);
        // Each pass has a new form but the same entry, so from the second pass on the import goes
        // into an entry that has been through a save.
        form.FTempItem = doc;
        form.LoadContentFromFile(GDocument);
        form.SaveContent();
    }
    // 256 MiB for each pass, divided by the elapsed wall-clock time: 3 passes in 6 s show 128.
    state.counters["MiB/s"] = benchmark::Counter(double(kDocSize) / (1024 * 1024) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportAndSave256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PickerWith1000Icons(benchmark::State& state)
{
    TPassFile db;
    FakeEditingView view;
    view.File = &db;
    for (int i = 0; i < 1000; ++i) {
        TIconItem* icon = db.IconItems().Add();
        icon->Name = QStringLiteral("icon %1").arg(i);
        QImage image(64, 64, QImage::Format_ARGB32);
        // The hue has to stay within 0 to 359, so icon 360 has the colour of icon 0.
        image.fill(QColor::fromHsv(i % 360, 200, 200));
        icon->SetIcon(image.scaled(16, 16), true);
        icon->SetIcon(image, false);
    }
    for (auto _ : state) {
        TfrmImageLstEditor form(nullptr, &view);
        // Made current before show(), so that the page with the custom icons is the one that
        // opens.
        form.PageControl->setCurrentWidget(form.tsCustom);
        form.show();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PickerWith1000Icons)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    TBenchGuiApp start(argc, argv);
    GDir = &start.Dir;
    MakeDocument();
    // Read after the document is written, so the second reading shows how far the benchmarks
    // raised the peak.
    const long before = PeakKiB();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fprintf(stderr, "peak memory: %.0f MiB before, %.0f MiB after (document %lld MiB)\n", before / 1024.0,
                 PeakKiB() / 1024.0, kDocSize / (1024 * 1024));
    return 0;
}
