// Other users' changes pushed by the enterprise server into an open 100 000-entry database shown
// in the database display: 10 000 pushes (6 000 updates, 2 000 creates in 100 folders, 1 000
// moves, 1 000 deletes). Measured: from the first frame on the client's socket until the view is
// consistent (every change applied and every posted redraw handled), the dispatcher alone on the
// same packets, and the memory the run leaves held. Offscreen, against the fake server over TLS.
#include "BenchDatabase.h"
#include "BenchGuiApp.h"

#include "../tests/fakes/FakeDatabaseTab.h"
#include "../tests/fakes/FakeEnterpriseServer.h"
#include "../tests/fakes/FakeServerStart.h"
#include "model/flCSDataPacket.h"
#include "platform/flTlsClient.h"
#include "server/flManager.h"
#include "server/flServerCodes.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "views/flMainViewDisplay.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>

namespace {

using namespace fl::server;
using Clock = std::chrono::steady_clock;

// Plays a fake server, a signed-on manager and a real display against each other on one thread.
// MakePushes derives the packets and the expected result from a freshly generated database, and
// Consistent compares the database with that result afterwards. One case sends the packets through
// the socket and drives the manager's timer handler and the event loop by hand; the other gives
// ready packets straight to the dispatcher. In both, OnFindServerFrame leads the manager to the
// view by this name, and the hook is cleared before that pass's view is destroyed.
const QString kDb = QStringLiteral("bench.frld");

// The open database as the manager reaches it; the redraws go to the display as the view's own
// change messages do: queued by fingerprint, one posted event taking the whole batch.
class TBenchView : public FakeDatabaseTab {
public:
    TBenchView(std::unique_ptr<TPassFile> db, int port) : FakeDatabaseTab(kDb, flFRDServer), Loaded(std::move(db))
    {
        Cur.FLServer = QStringLiteral("localhost");
        Cur.ServerPort = port;
        Loaded->RebuildIndex();
        Display = std::make_unique<TMainViewDisplay>();
        Display->resize(1280, 900);
        Display->show();
        Display->SetDatabase(Loaded.get(), &Cur);
        Display->LoadImageLists();
        Display->BuildTree();
        Display->SelectItem(Loaded->Passwords()[0]->FingerPrint(), QString());
        // Handles the events left by building and showing the display now, so that they don't fall
        // into the measured time.
        QCoreApplication::processEvents();
    }
    TPassFile* Database() const override { return Loaded.get(); }
    void PostEntryChanged(TInfo2Item* item) override { Post(false, item->FingerPrint()); }
    void PostFolderChanged(TInfo2Items* collection) override
    {
        // The top-level collection has no owner and is queued under an empty string, which the
        // handler below turns back into Passwords().
        Post(true, collection->Owner() ? collection->Owner()->FingerPrint() : QString());
    }
    // Queues fingerprints instead of pointers, because a later push may delete the item before the
    // redraw runs; FindItem then returns null and the change is dropped.
    void Post(bool folder, const QString& finger)
    {
        Changes.emplace_back(folder, finger);
        // A longer queue means a timer is already pending. Ten changes between two turns of the
        // event loop thus cost one ApplyChanges.
        if (Changes.size() > 1) return;
        // With Display as the context object, Qt drops a pending call when the display is
        // destroyed, so the captured this is not used after that.
        QTimer::singleShot(0, Display.get(), [this] {
            std::vector<std::pair<bool, QString>> taken;
            // Empties the queue before the work starts, so a change posted during ApplyChanges
            // counts as the first again and gets its own timer.
            taken.swap(Changes);
            std::vector<TInfo2Item*> entries;
            std::vector<TInfo2Items*> folders;
            QSet<TInfo2Item*> seenEntries;
            QSet<TInfo2Items*> seenFolders;
            for (const auto& [isFolder, f] : taken) {
                if (isFolder) {
                    TInfo2Item* owner = f.isEmpty() ? nullptr : Loaded->FindItem(f);
                    // An empty fingerprint gives the top level, a known one the owner's sub-items;
                    // an unknown one gives null and is skipped.
                    TInfo2Items* c = owner ? &owner->SubItems() : f.isEmpty() ? &Loaded->Passwords() : nullptr;
                    if (c && !seenFolders.contains(c)) {
                        seenFolders.insert(c);
                        folders.push_back(c);
                    }
                } else if (TInfo2Item* i = Loaded->FindItem(f); i && !seenEntries.contains(i)) {
                    // An entry changed several times in one batch is passed on once, at the place
                    // of its first change.
                    seenEntries.insert(i);
                    entries.push_back(i);
                }
            }
            Display->ApplyChanges(entries, folders);
        });
    }
    // Goes to the display at once, unlike the queued changes: after the deletion its fingerprint
    // would find nothing.
    void DeleteNodeEntry(TInfo2Item* item) override { Display->DeleteNodeEntry(item); }
    void DeleteNodeFolder(TInfo2Items* collection) override { Display->DeleteNodeFolder(collection); }
    void BuildTree() override { Display->BuildTree(); }
    // Declared before Display and so destroyed after it, since the display works on a raw pointer
    // to this database.
    std::unique_ptr<TPassFile> Loaded;
    std::unique_ptr<TMainViewDisplay> Display;
    std::vector<std::pair<bool, QString>> Changes;
};

// A push carries an entry as a small database of its own, with a copy of the entry as its only
// top-level item.
QByteArray OneEntry(const TInfo2Item& item)
{
    TPassFile db;
    db.Passwords().Add()->Assign(item);
    return db.SaveToBytes(false, TKey256{});
}

struct TPushes {
    // In sending order. The lists below hold the fingerprints that Consistent looks up, and the
    // final packet must belong to the last element of Deleted, because the wait loop watches for
    // it.
    std::vector<fltest::FakePacket> Packets;
    QStringList Updated, Created, Moved, Deleted;
    QString MoveTarget;
};

// The 10 000 changes over the bench database's fingerprints.
TPushes MakePushes(const TPassFile& db)
{
    TPushes p;
    // Text names the database. Data2 is the entry concerned, or for a create the folder that
    // receives it; Data is the serialized entry, the move target's fingerprint, or empty for a
    // delete.
    auto packet = [](uint32_t code, const QByteArray& data, const QString& object) {
        fltest::FakePacket f;
        f.Code = code;
        f.Text = kDb.toUtf8();
        f.Data = data;
        f.Data2 = object.toUtf8();
        return f;
    };
    const TInfo2Items& top = db.Passwords();
    for (int n = 0; n < 6000; ++n) {
        // Walks across the 100 folders first: n = 5999 is entry 59 of folder 99. Updates thus use
        // entries 0 to 59, deletes 800 to 810 and moves 900 to 910, so no entry is touched twice,
        // and each of the first 99 folders needs at least 911 entries.
        const TInfo2Item* e = top[n % 100]->SubItems()[n / 100];
        TInfo2Item copy(nullptr);
        copy.Assign(*e);
        // Changes the copy only; the open database keeps its old password until the push is
        // applied.
        copy.SetPass(QStringLiteral("pushed-%1").arg(n));
        p.Updated << e->FingerPrint();
        p.Packets.push_back(packet(csUpdateItem, OneEntry(copy), e->FingerPrint()));
    }
    for (int n = 0; n < 2000; ++n) {
        TInfo2Item fresh(nullptr);
        fresh.SetFingerPrint(QStringLiteral("{PUSHED-%1}").arg(n));
        fresh.SetID(QStringLiteral("Pushed %1").arg(n));
        p.Created << fresh.FingerPrint();
        p.Packets.push_back(packet(csCreateItem, OneEntry(fresh), top[n % 100]->FingerPrint()));
    }
    p.MoveTarget = top[99]->FingerPrint();
    for (int n = 0; n < 1000; ++n) {
        // n % 99 leaves out folder 99, the move target, so each move really changes the parent. n
        // = 999 gives entry 910 of folder 9.
        const TInfo2Item* e = top[n % 99]->SubItems()[900 + n / 99];
        p.Moved << e->FingerPrint();
        fltest::FakePacket m = packet(csMoveItem, p.MoveTarget.toUtf8(), e->FingerPrint());
        p.Packets.push_back(m);
    }
    for (int n = 0; n < 1000; ++n) {
        const TInfo2Item* e = top[n % 99]->SubItems()[800 + n / 99];
        p.Deleted << e->FingerPrint();
        p.Packets.push_back(packet(csEntryDeleted, QByteArray(), e->FingerPrint()));
    }
    return p;
}

bool Consistent(const TPassFile& db, const TPushes& p)
{
    for (const QString& f : p.Deleted)
        if (db.FindItem(f)) return false;
    for (const QString& f : p.Created)
        if (!db.FindItem(f)) return false;
    const TInfo2Item* target = db.FindItem(p.MoveTarget);
    for (const QString& f : p.Moved) {
        const TInfo2Item* e = db.FindItem(f);
        if (!e || e->ParentItem() != target) return false;
    }
    // The text belongs to the last of the 6000 updates and has to follow that loop's count.
    return db.FindItem(p.Updated.last())->GetPass() == QStringLiteral("pushed-5999");
}

long RssKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second field of statm is the resident size in pages, taken here as 4 KiB each: 25600
    // pages give 102400 KiB.
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}

struct TBenchServer {
    TBenchServer()
    {
        Certs = fltest::MakeFakeCertificates(Dir.path(), fltest::FakeCertKind::Trusted);
        // Set before the manager connects, so that the TLS client can find the CA that signed the
        // fake server's certificate.
        qputenv("SSL_CERT_FILE", QFile::encodeName(Certs.CaFile));
        Fake = std::make_unique<fltest::FakeEnterpriseServer>(fltest::TrustedFakeConfig(Certs));
        Fake->Start();
        fltest::FakeUser user;
        user.Password = "secret";
        user.Json = QJsonDocument(QJsonObject{{"name", "bench"}, {"id", "BENCH-ID"}}).toJson(QJsonDocument::Compact);
        Fake->SetUser("bench", user);
        Options().SignOnMode = 1;
        Manager = std::make_unique<TfrmManager>(nullptr, &Settings, nullptr);
        Manager->Client().TcpClient().ReadTimeout = 60000;
        Manager->ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("bench"),
                                 QStringLiteral("secret"));
        // From here on the socket is served only when a benchmark calls the handler itself, not
        // whenever the event loop runs.
        Manager->TimerConnection->stop();
    }
    // Members are destroyed in reverse order: the manager goes first, while the server, the
    // settings it points to and the certificate directory still exist.
    QTemporaryDir Dir;
    fltest::FakeCertificateSet Certs;
    TSettingsContainer Settings;
    std::unique_ptr<fltest::FakeEnterpriseServer> Fake;
    std::unique_ptr<TfrmManager> Manager;
};

void BM_TenThousandPushesIntoAnOpenView(benchmark::State& state)
{
    TBenchServer s;
    if (!s.Manager->ServerSignedOn()) {
        state.SkipWithError("not signed on");
        return;
    }
    // Summed from Clock, apart from the library's own time, which also takes in the destruction of
    // the view at the end of each pass.
    double firstFrameToConsistent = 0, growthMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The pushes alter the database, so each pass needs a new one.
        TBenchView view(GenerateBenchDatabase(false), s.Fake->Port());
        s.Manager->OnFindServerFrame = [&](const QString& n) -> IDatabaseView* {
            return n == kDb ? &view : nullptr;
        };
        const TPushes pushes = MakePushes(*view.Loaded);
        // Hands free heap pages back to the system first. With the same call before the second
        // reading, the difference shows memory still held, not memory freed but kept by the
        // allocator. The packets already exist here and don't count as growth.
        malloc_trim(0);
        const long before = RssKiB();
        for (const auto& p : pushes.Packets) s.Fake->PushToUser("bench", p);
        // Blocks until the first bytes have arrived, so the clock doesn't include the wait for the
        // server to start sending.
        s.Manager->Client().TcpClient().WaitForInput(60000);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        // The last push is a delete: once it is applied, nothing waits and every redraw ran, the
        // view is what the server made it.
        const QString last = pushes.Deleted.last();
        for (;;) {
            // Takes in what the socket holds; the next call runs the redraws this has posted. Both
            // happen on this thread, so an empty Changes below means the redraw has finished too.
            s.Manager->TimerConnectionTimer();
            QCoreApplication::processEvents();
            if (view.Changes.empty() && !view.Loaded->FindItem(last) && s.Fake->WaitQueueEmpty(0) &&
                !s.Manager->Client().TcpClient().InputWaiting())
                break;
        }
        firstFrameToConsistent += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        if (!Consistent(*view.Loaded, pushes)) state.SkipWithError("the view is not what the pushes made it");
        malloc_trim(0);
        growthMiB += double(RssKiB() - before) / 1024.0;
        // The lambda refers to the local view, which is about to go out of scope.
        s.Manager->OnFindServerFrame = nullptr;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["first_frame_to_consistent_s"] = firstFrameToConsistent / n;
    state.counters["growth_MiB"] = growthMiB / n;
}
BENCHMARK(BM_TenThousandPushesIntoAnOpenView)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DispatcherAlone(benchmark::State& state)
{
    TBenchServer s;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TBenchView view(GenerateBenchDatabase(false), s.Fake->Port());
        s.Manager->OnFindServerFrame = [&](const QString& n) -> IDatabaseView* {
            return n == kDb ? &view : nullptr;
        };
        const TPushes pushes = MakePushes(*view.Loaded);
        // Converted ahead of the timing, so neither the socket nor the text conversion counts as
        // dispatch time.
        std::vector<TCSDataPacket> packets(pushes.Packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            packets[i].dwRequestType = pushes.Packets[i].Code;
            packets[i].SetPacketText(QString::fromUtf8(pushes.Packets[i].Text));
            packets[i].SetPacketData(pushes.Packets[i].Data);
            packets[i].SetPacketData2(pushes.Packets[i].Data2);
        }
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        // The event loop doesn't run in here, so the queued redraws pile up in Changes and stay
        // out of the measured time.
        for (TCSDataPacket& p : packets) s.Manager->Client().DispatchServerResponse(p);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        if (!Consistent(*view.Loaded, pushes)) state.SkipWithError("the pushes were not all applied");
        // Lets the posted redraw run untimed while the view still exists.
        QCoreApplication::processEvents();
        s.Manager->OnFindServerFrame = nullptr;
        state.ResumeTiming();
    }
    state.counters["dispatch_s"] = seconds / double(state.iterations());
}
BENCHMARK(BM_DispatcherAlone)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
