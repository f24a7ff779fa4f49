// A server database's local copy with offline changes, saved through the view's Save command
// (the main window's save routine with the view's journal) by a child process that kills itself
// at each step of the save: afterwards the journal always loads and every change the database
// holds has its pending record.
#include "../views/ViewTestEnv.h"

#include "../support/SaveKillPoints.h"
#include "server/flOfflineRecorder.h"
#include "views/flMainView.h"

#include <QProcess>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("Offline 7");

TKey256 KeyOf(const TPassFile& db)
{
    TCurFile rec;
    rec.KDFType = db.KDFType;
    rec.KDFSalt = db.FingerPrint;
    rec.KDFIterations = db.KDFIterations;
    return rec.KeyFromPassword(kPassword, nullptr);
}

TInfo2Item* ByName(const TPassFile& db, const QString& name)
{
    for (const auto& item : db.Passwords())
        if (item->ID() == name) return item.get();
    return nullptr;
}

const TOfflineItem* RecordOf(const TOfflineRecorder& journal, const QString& fingerPrint)
{
    for (int i = 0; i < journal.OfflineItems.Count(); ++i)
        if (journal.OfflineItems.Items(i)->GUID == fingerPrint) return journal.OfflineItems.Items(i);
    return nullptr;
}

} // namespace

// The child: opens the local copy offline in a view, makes three changes through the view's
// commands and saves with the user's Save, armed to die at the step its parent names.
class OfflineSaveCrashChild : public ViewTest {};

TEST_F(OfflineSaveCrashChild, Run)
{
    const QString path = qEnvironmentVariable("FL_OFFLINE_SAVE_CHILD");
    if (path.isEmpty()) GTEST_SKIP() << "started by OfflineSaveCrashTest";
    const auto point = fltest::TSaveKillPoint(qEnvironmentVariableIntValue("FL_OFFLINE_SAVE_KILL_AT"));
    Options().StoreServerFile = true;
    TCurFile record;
    record.DisplayFileName = QStringLiteral("fl-server://localhost:1/") + QFileInfo(path).fileName();
    record.LocalFileName = path;
    record.RemoteFileName = QFileInfo(path).fileName();
    record.Location = flFRDServer;
    record.FileStorageUUID = ServerStorageUUID;
    record.FileType = path.endsWith(QLatin1String(".frle")) ? ftFRLE : ftFRLD;
    record.Offline = true;
    record.GetInfoFromFile(path);
    record.Offline = true;
    record.Key = record.KeyFromPassword(kPassword, nullptr);
    std::unique_ptr<TPassFile> db = LoadDatabaseFile(path, record.FileType, record.Key);
    ASSERT_TRUE(db);
    Main().InitializeTab(record);
    TMainView* view = View();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->LoadWorkingFile(record, db));
    TPassFile& working = *view->Database();

    auto fresh = std::make_unique<TInfo2Item>(nullptr);
    fresh->SetID(QStringLiteral("webmail"));
    ASSERT_NE(view->DoCreateNewEntry(&working.Passwords(), std::move(fresh)), nullptr);
    TInfo2Item* imap = ByName(working, QStringLiteral("imap"));
    ASSERT_NE(imap, nullptr);
    imap->SetPass(QStringLiteral("changed"));
    view->DoUpdateEntry(imap);
    ASSERT_EQ(view->DeleteEntries({ByName(working, QStringLiteral("router"))}, true), 1);
    Pump();
    view->UpdateActions();
    QAction* save = view->CatalogueAction("acSaveList");
    ASSERT_TRUE(save && save->isEnabled());

    TfrmMain::SaveStepProbe() = [](const char* step) {
        if (qstrcmp(step, "temp-written") == 0) fltest::SaveReachedDatabaseTemp();
    };
    fltest::ArmSaveKill(point, record.FileType == ftFRLD);
    save->trigger();
    ::_exit(3); // the save ended without being killed
}

TEST(OfflineSaveCrashTest, TheJournalAlwaysLoadsAndEveryChangeHasItsRecord)
{
    for (const QString& name : {QStringLiteral("Team.frld"), QStringLiteral("Team.frle")}) {
        const bool sideJournal = name.endsWith(QLatin1String(".frld"));
        for (const fltest::TSaveKillPoint point : fltest::SaveKillPoints(sideJournal)) {
            SCOPED_TRACE(name.toStdString() + ": " + fltest::SaveKillPointName(point));
            QTemporaryDir dir;
            const QString path = dir.filePath(name);
            // The copy as last saved: "router" was made offline before and waits to be posted.
            TPassFile db;
            db.FingerPrint = NewFingerPrint();
            db.KDFType = kdfPBKDF2;
            db.KDFIterations = 1000;
            TInfo2Item* imap = db.Passwords().AddEntry(icPassword);
            imap->SetID(QStringLiteral("imap"));
            imap->SetPass(QStringLiteral("pw-imap"));
            TInfo2Item* router = db.Passwords().AddEntry(icPassword);
            router->SetID(QStringLiteral("router"));
            const QString imapId = imap->FingerPrint(), routerId = router->FingerPrint();
            const TKey256 key = KeyOf(db);
            if (sideJournal) SavePassFileToFile(path, key, db);
            else SavePassFileToZip(path, key, db);
            {
                TOfflineRecorder journal;
                journal.InitDB(path);
                journal.RecordInsert(routerId);
                journal.SaveToFile(path);
            }

            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("FL_OFFLINE_SAVE_CHILD"), path);
            env.insert(QStringLiteral("FL_OFFLINE_SAVE_KILL_AT"), QString::number(int(point)));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            child.setProcessEnvironment(env);
            // The child's own test lines would read as a test of this run that never ended.
            child.setStandardOutputFile(QProcess::nullDevice());
            child.setStandardErrorFile(QProcess::nullDevice());
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=OfflineSaveCrashChild.Run")});
            ASSERT_TRUE(child.waitForStarted());
            ASSERT_TRUE(child.waitForFinished(180000));
            ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "exit code " << child.exitCode();

            TOfflineRecorder after;
            ASSERT_TRUE(after.LoadFromFile(path)) << "the journal always loads";
            std::unique_ptr<TPassFile> reopened = LoadDatabaseFile(path, sideJournal ? ftFRLD : ftFRLE, key);
            ASSERT_TRUE(reopened);
            const TInfo2Item* webmail = ByName(*reopened, QStringLiteral("webmail"));
            const bool newDatabase = webmail != nullptr;
            const bool newJournal = after.OfflineItems.Count() == 3;
            const fltest::TSaveKillOutcome expected = fltest::SaveKillOutcome(point, sideJournal);
            EXPECT_EQ(newDatabase, expected.NewDatabase);
            EXPECT_EQ(newJournal, expected.NewJournal);
            ASSERT_TRUE(newJournal || after.OfflineItems.Count() == 1) << after.OfflineItems.Count();

            // Each change the database holds, with the record that posts it.
            struct Change {
                bool inDatabase;
                QString fingerPrint;
                TOfflineAction action;
            };
            const TInfo2Item* imapNow = reopened->FindItem(imapId);
            ASSERT_NE(imapNow, nullptr);
            const Change changes[] = {
                {newDatabase, webmail ? webmail->FingerPrint() : QString(), oaCreate},
                {imapNow->GetPass() == QLatin1String("changed"), imapId, oaUpdate},
                {reopened->FindItem(routerId) == nullptr, routerId, oaDelete},
                // Still there: the earlier save's create, or the delete of a journal saved
                // ahead of its database (posting it finds the entry).
                {reopened->FindItem(routerId) != nullptr, routerId, newJournal ? oaDelete : oaCreate},
            };
            for (const Change& c : changes) {
                if (!c.inDatabase) continue;
                const TOfflineItem* record = RecordOf(after, c.fingerPrint);
                ASSERT_NE(record, nullptr) << "a change without its record";
                EXPECT_EQ(record->Action, c.action);
                EXPECT_EQ(record->Status, oiPending);
            }
        }
    }
}
