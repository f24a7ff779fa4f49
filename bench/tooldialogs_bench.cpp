// The database tools over large databases: the security check from Next to all rows listed
// (without and with breach lookups against a loopback range server), the duplicate search, search
// and replace, the common properties of many entries and the shared-entries list.
#include "BenchDictionary.h"
#include "BenchGuiApp.h"
#include "model/flAccessRights.h"
#include "model/flDictionary.h"
#include "model/flPassFile.h"
#include "shell/flEditingSeams.h"
#include "tests/fakes/FakeEditingView.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tooldialogs/flMultipleObjects.h"
#include "tooldialogs/flSearchAndReplace.h"
#include "tooldialogs/flSearchDuplicates.h"
#include "tooldialogs/flSecurityCheck.h"
#include "tooldialogs/flShares.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSemaphore>
#include <QStackedWidget>
#include <QThread>
#include <atomic>
#include <benchmark/benchmark.h>

namespace {

// 100 folders of n/100 entries; every fifth entry shares user name, password and URL with
// four others (20 000 of 100 000 in groups), the rest are distinct.
struct Database {
    TPassFile Db;
    FakeEditingView View;
    explicit Database(int n)
    {
        // The view keeps the address of the member Db, so a Database must stay where it was built;
        // a copy's view would still point at the first one's data.
        View.File = &Db;
        Db.KeepHistory = true;
        Db.UserID = QStringLiteral("me");
        int k = 0;
        for (int f = 0; f < 100; ++f) {
            TInfo2Item* folder = Db.Passwords().Add();
            folder->SetIsGroup(true);
            folder->SetID(QStringLiteral("Folder %1").arg(f));
            // Integer division: n should be a multiple of 100, or the remainder is dropped and the
            // row counts checked below no longer fit.
            for (int i = 0; i < n / 100; ++i, ++k) {
                TInfo2Item* e = folder->SubItems().AddEntry(icPassword);
                // Entries 0, 5, 10, 15 and 20 get key 0, entries 25 to 45 in steps of five get key
                // 1, and so on. With 100 000 entries that makes 4 000 groups of five, with keys 0
                // to 3999. The other keys start above 100 000, so they never meet a group's key.
                const int key = k % 5 == 0 ? k / 25 : 100000 + k;
                // Scatters the titles so that they are not in sorted order: k = 1 gives 7919, k =
                // 13 gives 102947 - 100003 = 2944. As 100003 is prime, no number repeats for k
                // below it, and the product still fits an int at 100 000 entries.
                e->SetID(QStringLiteral("Entry %1 Alpha").arg((k * 7919) % 100003));
                e->SetLogin(QStringLiteral("user%1").arg(key));
                e->SetPass(QStringLiteral("Pass-%1-word").arg(key));
                e->SetURL(QStringLiteral("https://site%1.example.com/login").arg(key));
                e->SetComment(QStringLiteral("Comment of entry %1").arg(k));
            }
        }
    }
};

// Points at the database that lives in main, shared by the benchmarks that do not build their own.
// Whatever a benchmark changes there is seen by those that run after it.
Database* GDb = nullptr;
QString GDictionary; // the program's dictionary, beside the bench programs' folder

void RunSecurityCheck(benchmark::State& state, bool dictionary)
{
    // The open dictionary outlasts a benchmark, so each run chooses its own, and the order or
    // filter of the benchmarks does not matter.
    OpenPasswordDictionary(dictionary ? GDictionary : QStringLiteral("/nonexistent/passwords.dic"));
    if (dictionary && !PasswordDictionaryAvailable()) {
        state.SkipWithError("no dictionary");
        return;
    }
    TfrmSecurityCheck form;
    form.LoadFromView(&GDb->View, &GDb->Db.Passwords());
    // Without this the run would also time breach lookups, which have their own benchmark below.
    form.chkPowned->setChecked(false);
    for (auto _ : state) {
        form.btnNextClick();
        // The count is read straight after the click, so this relies on btnNextClick returning
        // only when every entry has been rated.
        if (form.ResultsModel->Count() != 100000)
            state.SkipWithError("not all rated");
        state.PauseTiming();
        form.btnBackClick();
        state.ResumeTiming();
    }
}

// As shipped: with the program's dictionary.
void BM_SecurityCheckNextToAllRows100k(benchmark::State& state) { RunSecurityCheck(state, true); }
BENCHMARK(BM_SecurityCheckNextToAllRows100k)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SecurityCheckNextToAllRows100kNoDictionary(benchmark::State& state) { RunSecurityCheck(state, false); }
BENCHMARK(BM_SecurityCheckNextToAllRows100kNoDictionary)->Unit(benchmark::kMillisecond)->Iterations(2);

// The range server runs on a thread of its own, as a real one runs in another process: served
// by the bench's own event loop it would answer only when the client pumps events.
class TRangeServerThread : public QThread {
public:
    // Raised on the server's thread, reset and read on the benchmark's, hence atomic.
    std::atomic<int> Requests{0};
    // Written before the semaphore is released and read after it is acquired; empty means the
    // server did not start.
    QString Authority;

    bool StartServer()
    {
        start();
        FReady.acquire();
        return !Authority.isEmpty();
    }
    ~TRangeServerThread() override
    {
        // The thread sits in exec() even when the server failed to start, so it must be told to
        // quit. Waiting here keeps the members alive until run() has returned.
        quit();
        wait();
    }

protected:
    void run() override
    {
        // Built inside run() so that the server belongs to this thread and its connections are
        // handled by the exec() below.
        fltest::FakeHttpServer server([this](const fltest::FakeHttpRequest&) {
            ++Requests;
            fltest::FakeHttpReply reply;
            reply.Body = "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n";
            return reply;
        });
        if (server.Start())
            Authority = server.Authority();
        // Released on failure too, otherwise StartServer would wait for ever.
        FReady.release();
        exec();
    }

private:
    QSemaphore FReady;
};

void BM_SecurityCheck1000LookupsLoopback(benchmark::State& state)
{
    OpenPasswordDictionary(GDictionary);
    Database small(1000);
    TRangeServerThread server;
    if (!server.StartServer()) {
        state.SkipWithError("no server");
        return;
    }
    // The service is a global setting. It is put back at the end, since the server used here is
    // gone once the benchmark returns.
    const TBreachedPasswordService saved = BreachedPasswordService();
    TBreachedPasswordService service;
    service.Scheme = QStringLiteral("http");
    service.Host = server.Authority;
    SetBreachedPasswordService(service);
    TfrmSecurityCheck::PwnedPauseMs() = 0;
    TfrmSecurityCheck form;
    form.LoadFromView(&small.View, &small.Db.Passwords());
    int asked = 0;
    for (auto _ : state) {
        // Reset on each pass, so the reported figure is that of the last pass and not a sum.
        server.Requests = 0;
        form.btnNextClick();
        state.PauseTiming();
        asked = server.Requests;
        // The 1 000 entries hold 840 different passwords: 800 single ones and 40 shared by five
        // entries each. Fewer than 200 requests is taken as a sign that the lookups did not run.
        if (form.ResultsModel->Count() != 1000 || asked < 200)
            state.SkipWithError("lookups missing");
        form.btnBackClick();
        state.ResumeTiming();
    }
    state.counters["lookups"] = double(asked);
    TfrmSecurityCheck::PwnedPauseMs() = 3000;
    SetBreachedPasswordService(saved);
}
BENCHMARK(BM_SecurityCheck1000LookupsLoopback)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DuplicatesOrAllThree100k(benchmark::State& state)
{
    TfrmSearhDuplicates form(&GDb->View);
    form.chkUserName->setChecked(true);
    form.chkPassword->setChecked(true);
    form.chkURL->setChecked(true);
    form.rbOR->setChecked(true);
    for (auto _ : state) {
        form.acFindExecute();
        // 4 000 groups of five entries. User name, password and URL are built from the same key,
        // so matching on any one of them finds the same groups.
        if (form.Model->RowCount() != 20000)
            state.SkipWithError("not 20 000 rows");
    }
}
BENCHMARK(BM_DuplicatesOrAllThree100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The grouping alone, without the window.
void BM_DuplicateGroupingOnlyOrAllThree100k(benchmark::State& state)
{
    TDuplicateCriteria criteria{true, true, true, false};
    for (auto _ : state) {
        const std::vector<TInfo2Item*> entries = CollectDuplicateCandidates(GDb->Db, true);
        const std::vector<TDuplicateGroup> groups = FindDuplicateGroups(entries, criteria);
        if (groups.size() != 4000)
            state.SkipWithError("not 4 000 groups");
    }
}
BENCHMARK(BM_DuplicateGroupingOnlyOrAllThree100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchAllSixFieldsIgnoringCase100k(benchmark::State& state)
{
    TfrmSearchAndReplace form(&GDb->View);
    form.LoadFromView();
    for (int i = 0; i < 6; ++i)
        form.clbOptions->item(i)->setCheckState(Qt::Checked);
    form.chkMatchCase->setChecked(false);
    // The titles contain "Alpha", so the capitals find all 100 000 entries only if case is really
    // ignored.
    form.edtSearchFor->setText(QStringLiteral("ALPHA"));
    for (auto _ : state) {
        form.btnSearchClick();
        if (form.Model->Count() != 100000)
            state.SkipWithError("not all found");
    }
}
BENCHMARK(BM_SearchAllSixFieldsIgnoringCase100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Replace10kCheckedWithHistory(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Replacing changes the titles, so each pass gets a new database, built off the clock. The
        // shared one must keep its "Alpha" for the search benchmark.
        Database db(10000);
        TfrmSearchAndReplace form(&db.View);
        form.LoadFromView();
        form.edtSearchFor->setText(QStringLiteral("Alpha"));
        form.btnSearchClick();
        form.edtReplaceWith->setText(QStringLiteral("Beta"));
        // Answers the confirmation with Yes, as nobody is there to click; the presenter is removed
        // again after the replacement.
        TTaskDialog::SetPresenter([](TTaskDialog&) { return int(mrYes); });
        state.ResumeTiming();
        form.acReplaceExecute();
        state.PauseTiming();
        TTaskDialog::SetPresenter(nullptr);
        if (form.Model->CheckedCount() != 0)
            state.SkipWithError("not all replaced");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Replace10kCheckedWithHistory)->Unit(benchmark::kMillisecond)->Iterations(2);

// Takes entries in folder order, so 10 000 are the first ten folders of the shared database.
// Returns fewer if it runs out; the pointers remain owned by the database.
std::vector<TInfo2Item*> FirstEntries(int n)
{
    std::vector<TInfo2Item*> items;
    for (const auto& folder : GDb->Db.Passwords())
        for (const auto& e : folder->SubItems()) {
            if (int(items.size()) == n)
                return items;
            items.push_back(e.get());
        }
    return items;
}

void BM_CommonPropertiesOpen10k(benchmark::State& state)
{
    const std::vector<TInfo2Item*> items = FirstEntries(10000);
    for (auto _ : state) {
        TfrmMultipleObjects form;
        form.FCurrentFrame = &GDb->View;
        form.LoadFromItems(items);
        benchmark::DoNotOptimize(form.FMultiURLs);
    }
}
BENCHMARK(BM_CommonPropertiesOpen10k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CommonPropertiesOk10k(benchmark::State& state)
{
    const std::vector<TInfo2Item*> items = FirstEntries(10000);
    // Stands in for the user: types a tag and accepts the dialog. Cleared after the loop so that
    // it does not act on dialogs opened later.
    TfrmMultipleObjects::RunProbe() = [](TfrmMultipleObjects& f) {
        f.edtTags->setText(QStringLiteral("bench"));
        return int(QDialog::Accepted);
    };
    for (auto _ : state)
        ExecuteMultipleObjects(&GDb->View, items);
    TfrmMultipleObjects::RunProbe() = {};
}
BENCHMARK(BM_CommonPropertiesOk10k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Shares10kListedSorted(benchmark::State& state)
{
    const std::vector<TInfo2Item*> items = FirstEntries(10000);
    TFRDAccessUsers& rights = GDb->Db.AccessPermissions();
    // One right for each entry, spread over 50 users, so that every user holds 200 of them.
    for (size_t i = 0; i < items.size(); ++i) {
        TFRDAccessRights* r = rights.Add();
        r->ID = QString::number(i);
        r->UserID = QStringLiteral("u%1").arg(i % 50);
        r->Issuer = QStringLiteral("ME");
        r->ItemAllowRights = {items[i]->FingerPrint() + QStringLiteral("=8195")};
    }
    // The shared view poses as a server database for this benchmark only; the rights and the
    // location are both undone after the loop.
    GDb->View.Cur.Location = flFRDServer;
    for (auto _ : state) {
        TfrmShares form(&GDb->View);
        if (form.Model->rowCount() != 10000)
            state.SkipWithError("not all listed");
    }
    rights.Clear();
    GDb->View.Cur.Location = flLocal;
}
BENCHMARK(BM_Shares10kListedSorted)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    TBenchGuiApp start(argc, argv);
    OpenBenchDictionary(argv[0]);
    // Found relative to the program's path: for /build/bench/prog it is
    // /build/bench/../apps/passwords.dic. A bare program name is resolved against the current
    // directory.
    GDictionary = QFileInfo(QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() +
                            QStringLiteral("/../apps/passwords.dic")).absoluteFilePath();
    // Declared after the application object, so it is built once that exists and destroyed before
    // it.
    Database db(100000);
    GDb = &db;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
