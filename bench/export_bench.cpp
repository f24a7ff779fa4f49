// Export of 100,000 entries in each format (through the secret temporary file), and the report
// of 1,000 entries with every field laid out and written as PDF, and laid out again after one
// change.
#include "BenchGuiApp.h"

#include "exchange/forms/flExportWriters.h"
#include "exchange/forms/flReportLayout.h"
#include "model/flAttachments.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "model/flZipFile.h"
#include "platform/flDateTime.h"
#include "platform/flRandom.h"

#include <QBuffer>
#include <QTemporaryDir>

namespace {

// Folders of 100 entries, each with user, URL, comment, category, tags and a custom field; every
// tenth with two TANs and an attachment.
std::unique_ptr<TPassFile> MakeDatabase(int entries)
{
    auto db = std::make_unique<TPassFile>();
    TInfo2Items* folder = nullptr;
    const TDateTime when = fl::EncodeDateTime(2024, 5, 6, 7, 8, 9);
    for (int i = 0; i < entries; ++i) {
        // Index 0 meets the condition, so folder is set before the first entry needs it. Entry 250
        // goes into Folder 2.
        if (i % 100 == 0) {
            TInfo2Item* f = db->Passwords().Add();
            f->SetIsGroup(true);
            f->SetID(QStringLiteral("Folder %1").arg(i / 100));
            folder = &f->SubItems();
        }
        TInfo2Item* e = folder->AddEntry(icPassword);
        e->SetID(QStringLiteral("Entry number %1").arg(i));
        // The semicolon, like the line break in the comment below, is a character that a format
        // such as CSV may have to quote. The product stays within int for 100 000 entries: 99 999
        // gives 791 892 081.
        e->SetPass(QStringLiteral("p@ss;word-%1").arg(i * 7919));
        e->SetLogin(QStringLiteral("user%1@example.com").arg(i));
        e->SetURL(QStringLiteral("https://site%1.example/login").arg(i % 977));
        e->SetComment(QStringLiteral("A comment\r\nwith two lines %1").arg(i));
        e->SetCategory(QStringLiteral("Category %1").arg(i % 13));
        e->SetTags(QStringLiteral("tag%1").arg(i % 7));
        e->SetCDate(when);
        // Dates count in days, so even entries get a date 400 days after when, and odd ones a
        // fixed large value.
        e->SetEDate(i % 2 ? 2147483647.0 : when + 400);
        TPswField* field = e->Fields().Add();
        field->SetName(QStringLiteral("PIN"));
        // Always four digits, 1000 to 9999, starting again at entry 9000.
        field->SetValue(QString::number(1000 + i % 9000));
        if (i % 10 == 0) {
            for (int t = 1; t <= 2; ++t) {
                TTANItem* tan = e->TANs().Add();
                tan->SNumber = QString::number(t);
                tan->SetValue(QString::number(100000 + t));
            }
            // Only the file name is set; the attachment is given no content here.
            e->Attachments().Add()->FileName = QStringLiteral("file%1.pdf").arg(i);
        }
    }
    return db;
}

// The 100 000 entries are built on the first call and kept until the program ends. The export
// benchmarks call this once ahead of their loop, so that the building is not timed. All callers
// share the one database, so a change made to it is seen by the later ones.
TPassFile& Big()
{
    static std::unique_ptr<TPassFile> db = MakeDatabase(100000);
    return *db;
}

// One directory serves the whole run and is removed with its files at exit. The name depends on
// the extension alone, so each pass writes to the same path again.
QString Target(const char* ext)
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("export") + QLatin1String(ext));
}

void BM_ExportCSV(benchmark::State& state)
{
    TCsvOptions o;
    // Fields and Captions run in parallel: code 1 gets the caption "1", and so on up to 13.
    for (int code = 1; code <= 13; ++code) o.Fields << code, o.Captions << QString::number(code);
    o.IncludePaths = true;
    Big();
    for (auto _ : state)
        WriteExportFile(Target(".csv"), [&](QIODevice& d) { WriteCSV(d, Big().Passwords(), TExportScope{}, o); });
}
BENCHMARK(BM_ExportCSV)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportText(benchmark::State& state)
{
    TTextOptions o;
    Big();
    for (auto _ : state)
        WriteExportFile(Target(".txt"), [&](QIODevice& d) { WriteText(d, Big().Passwords(), TExportScope{}, o); });
}
BENCHMARK(BM_ExportText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportHTML(benchmark::State& state)
{
    THtmlOptions o;
    Big();
    for (auto _ : state)
        WriteExportFile(Target(".html"), [&](QIODevice& d) { WriteHTML(d, Big().Passwords(), TExportScope{}, o); });
}
BENCHMARK(BM_ExportHTML)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportXML(benchmark::State& state)
{
    Big();
    for (auto _ : state) ExportXMLFile(Target(".xml"), Big(), {});
}
BENCHMARK(BM_ExportXML)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportFRLE(benchmark::State& state)
{
    TKey256 key{};
    key.fill(7);
    Big();
    // The filter accepts every entry, so the whole database is written.
    for (auto _ : state) ExportEncryptedDatabaseFile(Target(".frle"), Big(), key, [](const TInfo2Item&) { return true; });
}
BENCHMARK(BM_ExportFRLE)->Unit(benchmark::kMillisecond)->Iterations(3);

// Sets only the fonts, the titles and the time; everything else stays at the defaults of
// TReportSettings. Now is the moment of the call, so it differs between runs.
TReportSettings AllFields()
{
    TReportSettings s;
    s.TitleFont = QFont(QStringLiteral("DejaVu Sans"), 16);
    s.GroupFont = QFont(QStringLiteral("DejaVu Sans"), 12);
    s.EntryFont = QFont(QStringLiteral("DejaVu Sans"), 9);
    s.AppTitle = QStringLiteral("Ferrolock Keep");
    s.DatabaseName = QStringLiteral("bench.frld");
    s.Now = QDateTime::currentDateTime();
    return s;
}

void BM_ReportLayoutAndPdf(benchmark::State& state)
{
    static std::unique_ptr<TPassFile> db = MakeDatabase(1000);
    (void)TReport{}; // fonts and the PDF engine loaded before timing
    for (auto _ : state) {
        // A new report for each pass, so no layout is carried over from the pass before.
        TReport report;
        report.Generate(db->Passwords(), AllFields());
        // The PDF goes to memory, which keeps the disk out of the measurement.
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        report.WritePdf(pdf);
        // Assigned, not added up, so the counter shows the pages of a single report.
        state.counters["pages"] = report.PageCount();
    }
}
BENCHMARK(BM_ReportLayoutAndPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReportRelayoutAfterOneChange(benchmark::State& state)
{
    static std::unique_ptr<TPassFile> db = MakeDatabase(1000);
    TReport report;
    TReportSettings s = AllFields();
    // The first layout is done before the loop. The same report object is then generated again, so
    // whatever it keeps between calls is there for the timed passes.
    report.Generate(db->Passwords(), s);
    int margin = 20;
    for (auto _ : state) {
        // Flips between 25 and 20, starting with 25, so each pass differs from the layout before
        // it in the left margin.
        s.MarginLeft = (margin = margin == 20 ? 25 : 20);
        report.Generate(db->Passwords(), s);
    }
}
BENCHMARK(BM_ReportRelayoutAfterOneChange)->Unit(benchmark::kMillisecond)->Iterations(3);

// "--write-exports=DIR" writes each format of the large database into DIR instead of timing, so
// the files of two builds can be compared byte for byte. Random bytes come from a fixed sequence;
// run it under a frozen clock (faketime) for the encrypted files, whose headers and zip entries
// carry the time of writing.
int WriteExports(const QString& dir)
{
    // The start value must not be zero, since an xorshift state of zero stays zero. The lambda
    // below holds this variable by reference, so it may not stay installed after this function
    // returns.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    fl::SetRandomSource([&state](void* buffer, std::size_t size) {
        auto* p = static_cast<uint8_t*>(buffer);
        for (std::size_t i = 0; i < size; ++i) {
            // One xorshift step for each byte, of which the lowest eight bits are used. The output
            // therefore depends only on how many bytes were drawn before, not on how the requests
            // were split.
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            p[i] = static_cast<uint8_t>(state);
        }
    });
    // Fingerprints are the system's GUIDs: numbered instead.
    int number = 0;
    // A std::function, so that the lambda can call itself by name. Numbers follow the tree, a
    // folder before its contents: the first folder gets 1, its entries 2 to 101, the next folder
    // 102. Each is padded to 12 decimal digits.
    const std::function<void(TInfo2Items&)> renumber = [&](TInfo2Items& list) {
        for (const auto& item : list) {
            item->SetFingerPrint(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(++number, 12, 10, QLatin1Char('0')));
            if (item->IsGroup()) renumber(item->SubItems());
        }
    };
    renumber(Big().Passwords());
    // Lies far above the 101 000 numbers handed out to folders and entries, so it equals none of
    // them.
    Big().FingerPrint = QStringLiteral("{00000000-0000-0000-0000-999999999999}");
    TCsvOptions csv;
    for (int code = 1; code <= 13; ++code) csv.Fields << code, csv.Captions << QString::number(code);
    csv.IncludePaths = true;
    WriteExportFile(dir + QStringLiteral("/export.csv"),
                    [&](QIODevice& d) { WriteCSV(d, Big().Passwords(), TExportScope{}, csv); });
    TTextOptions text;
    WriteExportFile(dir + QStringLiteral("/export.txt"),
                    [&](QIODevice& d) { WriteText(d, Big().Passwords(), TExportScope{}, text); });
    THtmlOptions html;
    WriteExportFile(dir + QStringLiteral("/export.html"),
                    [&](QIODevice& d) { WriteHTML(d, Big().Passwords(), TExportScope{}, html); });
    ExportXMLFile(dir + QStringLiteral("/export.xml"), Big(), {});

    TKey256 key{};
    key.fill(7);
    Big().SaveToFile(dir + QStringLiteral("/clear.frld"), false, key);
    // Returns false for entries at index 0, 3, 6 and so on, so every third entry is left out and
    // the rest are kept: of the indexes 0 to 99 it drops 34 and keeps 66. Folders always pass.
    const auto everyThird = [](const TInfo2Item& item) { return item.IsGroup() || item.Index() % 3 != 0; };
    // Two modes, each plain and packed, make four variants: ecb-plain, ecb-z, cbc-plain and cbc-z.
    // Each variant gets four files: db, export, part and saved.
    for (const TEncryptionType mode : {etAES_ECB, etAES_CBC}) {
        for (const bool packed : {false, true}) {
            // Mode and packing are set on the database itself and not passed to the writers, so
            // this has to come before the calls below.
            Big().EncType = mode;
            Big().Compressed = packed;
            const QString kind = QStringLiteral("%1-%2").arg(mode == etAES_CBC ? "cbc" : "ecb", packed ? "z" : "plain");
            SavePassFileToFile(dir + QStringLiteral("/db-%1.frld").arg(kind), key, Big());
            ExportEncryptedDatabaseFile(dir + QStringLiteral("/export-%1.frle").arg(kind), Big(), key,
                                        [](const TInfo2Item&) { return true; });
            ExportEncryptedDatabaseFile(dir + QStringLiteral("/part-%1.frle").arg(kind), Big(), key, everyThird);
            // The save of a container that holds documents: they stay, the database member is new.
            TCurFile cur;
            cur.LocalFileName = dir + QStringLiteral("/saved-%1.frle").arg(kind);
            cur.FileType = ftFRLE;
            cur.Key = key;
            {
                // The inner braces end the archive object's life before SaveDatabaseFile works on
                // the same path.
                TZipArchive zip(cur.LocalFileName, TZipArchive::zmCreate);
                zip.Add(QByteArray("document-1"), QByteArray(70000, 'd'));
                // Placed between two documents, so the save has members to keep both before and
                // after the one it renews.
                zip.Add(kZipDatabaseMember, QByteArray("old"));
                zip.Add(QByteArray("document-2"), QByteArray(1000, 'e'));
                zip.Commit();
            }
            SaveDatabaseFile(cur, Big());
        }
    }
    // Big() outlives this function, so the settings of the last variant are not left behind in it.
    Big().EncType = etAES_ECB;
    Big().Compressed = false;
    // Has to happen before state goes out of scope, as the installed lambda refers to it.
    fl::SetRandomSource(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QLatin1StringView flag("--write-exports=");
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // The first matching argument decides: the files are written and no benchmark runs.
        // Everything after the equals sign is the directory, so --write-exports=out gives "out".
        if (arg.startsWith(flag)) {
            TBenchGuiApp app(argc, argv);
            return WriteExports(arg.mid(flag.size()));
        }
    }
    return RunGuiBenchmarks(argc, argv);
}
