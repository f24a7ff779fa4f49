// The import's readers on large sources: generic and LastPass CSV of 100 000 rows, KeePass XML of
// 100 000 entries in 100 folders, Password Safe XML of 100 000 entries through the exchange
// document, and landing 100 000 entries into a database of 100 000 with "Skip duplicates".
// Each benchmark reports the process's peak resident memory so far (VmHWM, MiB).
#include "exchange/flImportReaders.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

namespace {

// Times the import's readers and the landing of their entries on generated data. Each source is
// built and written on the first call of its function, and later calls return the same path. The
// benchmarks make that call before their loop, so building isn't timed, though its memory counts
// in the reported peak. Each timed pass imports into a new, empty list, checks the result text and
// counts the entries, and Finish puts that count and the peak into the counters.
constexpr int kRows = 100000;

// One temporary folder for all sources, made on first use and removed when the program ends.
QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

// The path comes back even when the file can't be opened, so a result from here doesn't prove that
// the file exists.
QString WriteFile(const char* name, const QByteArray& bytes)
{
    const QString path = Dir().filePath(QLatin1String(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
}

// Reads the kernel's high-water mark, given in KiB: 204800 becomes 200 MiB. The mark doesn't fall
// when memory is freed, so a benchmark's figure includes the sources and imports that ran before
// it in the process. Without the proc file the result is 0.
double PeakMiB()
{
    long peak = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atol(line + 6);
        std::fclose(f);
    }
    return peak / 1024.0;
}

// Covers the hard cases of CSV: a comma and a doubled quote inside quoted fields, and a note that
// runs over a line break. A record therefore takes two lines, and a reader that splits at line
// ends would get the wrong count.
const QString& GenericCsv()
{
    static const QString path = [] {
        QByteArray t = "Title,User Name,Password,URL,Notes,Last Modified,Folder\r\n";
        // Row 123 has the title "Eintrag 123, Konto", a password read as pa"ss123 and the folder
        // Ordner 23\Unter, as 123 % 100 is 23. The rows thus spread over 100 folders.
        for (int i = 0; i < kRows; ++i)
            t += QStringLiteral("\"Eintrag %1, Konto\",benutzer%1,\"pa\"\"ss%1\",https://site%1.example,\"Zeile 1\r\nZeile 2\",03/05/2021 14:07,Ordner %2\\Unter\r\n")
                     .arg(i)
                     .arg(i % 100)
                     .toUtf8();
        return WriteFile("generic.csv", t);
    }();
    return path;
}

// The password holds a comma and is quoted for that reason, and the totp column is empty in each
// row. Row 123 goes to Group 23.
const QString& LastPassCsv()
{
    static const QString path = [] {
        QByteArray t = "url,username,password,totp,extra,name,grouping,fav\r\n";
        for (int i = 0; i < kRows; ++i)
            t += QStringLiteral("https://site%1.example,user%1,\"pw,%1\",,\"note %1\",Entry %1,Group %2,0\r\n")
                     .arg(i)
                     .arg(i % 100)
                     .toUtf8();
        return WriteFile("lastpass.csv", t);
    }();
    return path;
}

// The entries sit inside their group's element, so the group is known from the nesting and not
// from a field as in the CSV sources.
const QString& KeePassXml()
{
    static const QString path = [] {
        QByteArray t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeePassFile><Root>";
        for (int g = 0; g < 100; ++g) {
            t += QStringLiteral("<Group><Name>Gruppe %1</Name>").arg(g).toUtf8();
            // The number is g * 1000 + i, so entry 5 of group 2 is 2005. The 1000 equals kRows /
            // 100; with another kRows the two must be changed together, or numbers repeat or leave
            // gaps.
            for (int i = 0; i < kRows / 100; ++i)
                t += QStringLiteral("<Entry><Times><LastModificationTime>2021-03-04T05:06:07Z</LastModificationTime>"
                                    "<Expires>False</Expires></Times>"
                                    "<String><Key>Title</Key><Value>Eintrag %1</Value></String>"
                                    "<String><Key>UserName</Key><Value>user%1</Value></String>"
                                    "<String><Key>Password</Key><Value>p&lt;w%1</Value></String>"
                                    "<String><Key>URL</Key><Value>https://site%1.example</Value></String></Entry>")
                         .arg(g * 1000 + i)
                         .toUtf8();
            t += "</Group>";
        }
        t += "</Root></KeePassFile>";
        return WriteFile("keepass.xml", t);
    }();
    return path;
}

// In Password Safe a dot in the group separates levels, so entry 123 belongs to Gruppe 23 below
// Bank.
const QString& PasswordSafeXml()
{
    static const QString path = [] {
        QByteArray t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<passwordsafe delimiter=\";\">";
        for (int i = 0; i < kRows; ++i)
            t += QStringLiteral("<entry id=\"%1\"><group>Bank.Gruppe %2</group><title>Eintrag %1</title>"
                                "<username>user%1</username><password>pw%1</password>"
                                "<url>https://site%1.example</url><notes>note %1</notes>"
                                "<ctimex>2018-07-08T09:10:11</ctimex></entry>")
                     .arg(i)
                     .arg(i % 100)
                     .toUtf8();
        t += "</passwordsafe>";
        return WriteFile("passwordsafe.xml", t);
    }();
    return path;
}

// Called after the loop, so the peak covers the passes just run; the entry count is that of the
// last pass.
void Finish(benchmark::State& state, int entries)
{
    state.counters["entries"] = entries;
    state.counters["peak_MiB"] = PeakMiB();
}

// The columns are assigned once, before the clock runs; the timed part is reading the file with
// that assignment.
void BM_GenericCsv(benchmark::State& state)
{
    const QString path = GenericCsv();
    TFieldListSettings s;
    s.StrictDelimiter = true;
    QList<TEntry> rows = AssignCSVColumnsFromFile(path, s, true);
    // The list has one element per CSV column, and index 6 is the seventh, Folder. It is set by
    // hand to the entry path; a change in the header's column order must be followed here.
    rows[6].FlField = ifEntryPath;
    int entries = 0;
    for (auto _ : state) {
        // A new list per pass keeps the entries from adding up. Counting them and freeing the list
        // are part of the measured time.
        TInfo2Items items;
        TImportRun run;
        run.FileName = path;
        run.Target = &items;
        run.FieldList = s;
        RunImporter(run, [&](TImportRun& r) { ImportCSVFile(r, rows, true); });
        if (run.ResultText != txtImported) state.SkipWithError("generic CSV failed");
        entries = CountImportedEntries(items);
    }
    Finish(state, entries);
}
BENCHMARK(BM_GenericCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs one import format by its number. The source comes as a function and not as a path, so a
// file is built when its benchmark runs and not while the benchmarks are being registered.
void BM_Route(benchmark::State& state, int format, const QString& (*file)())
{
    const QString path = file();
    int entries = 0;
    for (auto _ : state) {
        TInfo2Items items;
        TImportRun run;
        run.FileName = path;
        run.Target = &items;
        RunImportRoute(format, run);
        if (run.ResultText != txtImported) state.SkipWithError(run.ResultText.toUtf8().constData());
        entries = CountImportedEntries(items);
    }
    Finish(state, entries);
}
BENCHMARK_CAPTURE(BM_Route, LastPass, int(ifmLastPass), &LastPassCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Route, KeePass, int(ifmKeePass), &KeePassXml)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Route, PasswordSafe, int(ifmPasswordSafe), &PasswordSafeXml)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// 100 000 imported entries (half of them already in the database) checked against a database of
// 100 000 and landed.
void BM_LandSkippingDuplicates(benchmark::State& state)
{
    // Both lists are rebuilt off the clock in each pass, because landing changes the database and
    // a second landing would meet its own entries.
    int landed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<TPassFile>();
        for (int i = 0; i < kRows; ++i) db->Passwords().Add()->SetID(QStringLiteral("E%1").arg(i));
        TInfo2Items items(nullptr, db.get());
        for (int i = 0; i < kRows; ++i) {
            TInfo2Item* e = items.Add();
            // Every second import takes the fingerprint of the database entry at the same index,
            // which makes 50 000 of the 100 000 known to the database.
            if (i % 2 == 0) e->SetFingerPrint(db->Passwords()[i]->FingerPrint());
        }
        state.ResumeTiming();
        PrepareImportedItems(items, db.get(), true);
        LandImportedItems(items, db->Passwords());
        // The index is rebuilt inside the clock, as part of what landing costs.
        db->RebuildIndex();
        state.PauseTiming();
        // The growth of the database: from 100 000 to 150 000 entries gives 50 000 landed.
        landed = db->Passwords().Count() - kRows;
        db.reset();
        state.ResumeTiming();
    }
    Finish(state, landed);
}
BENCHMARK(BM_LandSkippingDuplicates)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
