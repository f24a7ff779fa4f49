// One search over a database of 100 000 entries held in memory: the query is parsed once, then
// every entry and folder is tested, as the search box of a database view does it.
#include "model/flAttachments.h"
#include "model/flPassFile.h"
#include "model/flSearchEntry.h"

#include <QString>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kFolders = 100;
constexpr int kPerFolder = 1000;

// 100 folders of 1000 entries; user names, URLs and every third comment protected as usual.
std::unique_ptr<TPassFile> MakeDatabase()
{
    static const char* const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
    static const char* const categories[] = {"Finance", "Work", "Private", "Shopping", "Travel"};
    auto db = std::make_unique<TPassFile>();
    int n = 0;
    for (int f = 0; f < kFolders; ++f) {
        TInfo2Item* folder = db->Passwords().Add();
        folder->SetIsGroup(true);
        folder->SetID(QStringLiteral("Folder %1").arg(f));
        for (int i = 0; i < kPerFolder; ++i, ++n) {
            const TInfoClass kind = n % 10 == 0 ? icCustom : n % 10 == 1 ? icInformation : icPassword;
            TInfo2Item* e = folder->SubItems().AddEntry(kind);
            e->SetID(QStringLiteral("Entry %1 %2").arg(n).arg(QLatin1String(words[n % 8])));
            e->SetLogin(QStringLiteral("user%1@example.com").arg(n));
            e->SetURL(QStringLiteral("https://site%1.example.com/login").arg(n));
            if (n % 3 == 0)
                e->SetComment(QStringLiteral("Account opened in %1, see the %2 notes").arg(2000 + n % 25).arg(QLatin1String(words[(n / 3) % 8])));
            e->SetCategory(QLatin1String(categories[n % 5]));
            e->SetCDate(fl::EncodeDate(2020 + n % 5, 1 + n % 12, 1 + n % 28));
            if (kind == icCustom)
                e->Fields().Add()->SetName(QStringLiteral("PIN %1").arg(n % 7));
            if (kind == icInformation)
                e->Fields()[0]->SetValue(QStringLiteral("Some longer text of note %1").arg(n));
            if (n % 50 == 0)
                e->Attachments().Add()->Data = QByteArray(1000 + n % 5000, 'a');
        }
    }
    return db;
}

const TPassFile& Database()
{
    static const std::unique_ptr<TPassFile> db = MakeDatabase();
    return *db;
}

int CountMatches(const TSearchEntryEngine& engine, const TInfo2Items& list)
{
    int count = 0;
    for (const auto& item : list) {
        if (engine.IsMatch(item.get()))
            ++count;
        if (item->IsGroup())
            count += CountMatches(engine, item->SubItems());
    }
    return count;
}

void RunSearch(benchmark::State& state, const char* query)
{
    const TPassFile& db = Database();
    const QString text = QString::fromUtf8(query);
    int matches = 0;
    for (auto _ : state) {
        const TSearchEntryEngine engine(text);
        matches = CountMatches(engine, db.Passwords());
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = matches;
    state.counters["entries"] = kFolders * kPerFolder;
}

} // namespace

// A word found nowhere: every entry's user name, URL and comment is decrypted and searched.
BENCHMARK_CAPTURE(RunSearch, missing_word, "invoice")->Unit(benchmark::kMillisecond);
// The acceptance query: words, OR, NOT and a field qualifier.
BENCHMARK_CAPTURE(RunSearch, words_or_not, "bravo OR \"see the echo\" NOT type:info")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunSearch, user_name, "user99999@")->Unit(benchmark::kMillisecond);
// Field terms only: nothing is decrypted.
BENCHMARK_CAPTURE(RunSearch, date_and_size, "date:2020-01-01..2020-12-31 size:>2000")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
