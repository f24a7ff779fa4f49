// The offline journal: one record per item by the merge rules, where it lives beside or inside
// the database, what its file holds, and that a save killed at any step never leaves a change
// in the database without its record.
#include "server/flOfflineRecorder.h"

#include "model/FileFunctions.h"
#include "model/flBuiltinKeys.h"
#include "model/flCurFile.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "model/flZipFile.h"
#include "platform/flFileUtils.h"
#include "../support/SaveKillPoints.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum TOp { Ins, Upd, Del };
struct TStep {
    TOp op;
    const char* finger;
};
// The expected records are listed in journal order, because the position of a record is checked as
// well as its action.
struct TMergeCase {
    const char* name;
    std::vector<TStep> steps;
    std::vector<std::pair<TOfflineAction, const char*>> expected;
};

void Apply(TOfflineRecorder& journal, const TStep& step)
{
    const QString finger = QString::fromLatin1(step.finger);
    switch (step.op) {
    case Ins: journal.RecordInsert(finger); break;
    case Upd: journal.RecordUpdate(finger); break;
    case Del: journal.RecordDelete(finger); break;
    }
}

// The table fixes these rules: an insert adds a record even if one exists, an update after a
// create stays a create, and a delete replaces either with a single delete. A merged record moves
// to the end: after Ins a, Upd b, Upd a the journal reads update b, create a. Fingerprints match
// without regard to case and the later spelling is kept, so "ab" then "AB" leaves one record "AB".
TEST(OfflineRecorder, MergeTable)
{
    const std::vector<TMergeCase> cases = {
        {"create", {{Ins, "a"}}, {{oaCreate, "a"}}},
        {"update", {{Upd, "a"}}, {{oaUpdate, "a"}}},
        {"create then updates", {{Ins, "a"}, {Upd, "a"}, {Upd, "a"}}, {{oaCreate, "a"}}},
        {"update then update", {{Upd, "a"}, {Upd, "a"}}, {{oaUpdate, "a"}}},
        {"create then delete", {{Ins, "a"}, {Del, "a"}}, {{oaDelete, "a"}}},
        {"update then delete", {{Upd, "a"}, {Del, "a"}}, {{oaDelete, "a"}}},
        {"second create", {{Ins, "a"}, {Ins, "a"}}, {{oaCreate, "a"}, {oaCreate, "a"}}},
        {"case of the fingerprint", {{Ins, "ab"}, {Upd, "AB"}}, {{oaCreate, "AB"}}},
        {"last change at the end", {{Ins, "a"}, {Upd, "b"}, {Upd, "a"}}, {{oaUpdate, "b"}, {oaCreate, "a"}}},
        {"delete then create", {{Del, "a"}, {Ins, "a"}}, {{oaDelete, "a"}, {oaCreate, "a"}}},
        {"others untouched", {{Upd, "a"}, {Ins, "b"}, {Del, "a"}}, {{oaCreate, "b"}, {oaDelete, "a"}}},
    };
    for (const TMergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TOfflineRecorder journal;
        for (const TStep& step : c.steps) Apply(journal, step);
        EXPECT_TRUE(journal.Modified());
        // This has to stop the test, because the loop below indexes the expected list by journal
        // position and a longer journal would run past its end.
        ASSERT_EQ(journal.OfflineItems.Count(), int(c.expected.size()));
        for (int i = 0; i < journal.OfflineItems.Count(); ++i) {
            const TOfflineItem* item = journal.OfflineItems.Items(i);
            EXPECT_EQ(item->Action, c.expected[size_t(i)].first) << i;
            EXPECT_EQ(item->GUID, QString::fromLatin1(c.expected[size_t(i)].second)) << i;
            EXPECT_EQ(item->Status, oiPending) << i;
        }
    }
}

TEST(OfflineRecorder, MergedRecordTakesTheTimeOfTheLastChangeAndIsPendingAgain)
{
    TOfflineRecorder journal;
    journal.RecordInsert(QStringLiteral("a"));
    // Time and status are overwritten by hand so that the merge can be seen to renew both.
    journal.OfflineItems.Items(0)->Time = 1.0;
    journal.OfflineItems.Items(0)->Status = oiPosted;
    journal.RecordUpdate(QStringLiteral("a"));
    ASSERT_EQ(journal.OfflineItems.Count(), 1);
    // Since 1.0 was planted, a value this large can only come from RecordUpdate. The coarse bound
    // spares the test an exact clock.
    EXPECT_GT(journal.OfflineItems.Items(0)->Time, 40000.0);
    EXPECT_EQ(journal.OfflineItems.Items(0)->Action, oaCreate);
    EXPECT_EQ(journal.OfflineItems.Items(0)->Status, oiPending);
}

TEST(OfflineRecorder, MustPostOnlyWhileARecordIsPending)
{
    TOfflineRecorder journal;
    EXPECT_FALSE(journal.MustPostToServer());
    journal.RecordUpdate(QStringLiteral("a"));
    journal.RecordUpdate(QStringLiteral("b"));
    EXPECT_TRUE(journal.MustPostToServer());
    // Posted and failed records both count as settled, so with one of each nothing is left to
    // post. The delete of "b" then turns its failed record pending again.
    journal.OfflineItems.Items(0)->Status = oiPosted;
    journal.OfflineItems.Items(1)->Status = oiFailed;
    EXPECT_FALSE(journal.MustPostToServer());
    journal.RecordDelete(QStringLiteral("b"));
    EXPECT_TRUE(journal.MustPostToServer());
    journal.ClearOfflineItems();
    EXPECT_FALSE(journal.MustPostToServer());
}

// Undoes the container format without the recorder's help: a clear header of fixed size, then an
// AES-CBC payload. The key comes from the built-in key material with the salt and iteration count
// read from the header, so no password is needed. Input shorter than the header gives an empty
// array instead of a read past its end.
QByteArray Decrypt(const QByteArray& file)
{
    if (file.size() < TEncryptHeader::Size) return {};
    const TEncryptHeader header = TEncryptHeader::FromBytes(reinterpret_cast<const uint8_t*>(file.constData()));
    const TKey256 key = DeriveContainerKey(fl::BuiltinSettingsContainerKeyMaterial(), header.KDFSalt, header.Iterations);
    QByteArray payload = file.mid(TEncryptHeader::Size), plain;
    QBuffer in(&payload), out(&plain);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    AESStreamCBC(in, out, key.data(), int(key.size()), false);
    return plain;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers check the
// size or the content.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(OfflineRecorder, SideFileIsPrivateAndHoldsTheContainerText)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("db.frld"));
    {
        // The block closes the file, and so flushes it, before the journal is set up on it.
        QFile file(db);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<passwordfile/>");
    }
    TOfflineRecorder journal;
    journal.InitDB(db);
    EXPECT_EQ(journal.OfflineItems.Count(), 0);
    EXPECT_FALSE(journal.Modified());
    journal.RecordInsert(QStringLiteral("F-1"));
    // Fixed times replace the recorded ones so that the exact text can be compared below, where
    // 45678.5 appears with a decimal comma as 45678,5.
    journal.OfflineItems.Items(0)->Time = 45678.5;
    journal.OfflineItems.Items(0)->Status = oiFailed;
    journal.RecordDelete(QStringLiteral("F-2"));
    journal.OfflineItems.Items(1)->Time = 45679.25;

    // The save routine hands over its temporary file: the journal is the database's own.
    journal.SaveToFile(SaveTempFileName(db));
    EXPECT_FALSE(journal.Modified());
    const QString side = dir.filePath(QStringLiteral("db.offline"));
    ASSERT_TRUE(QFile::exists(side));
    // The listing shows that no visible temporary file is left behind and that the journal was not
    // named after the temporary file. QDir::Files leaves hidden files out.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("db.frld"), QStringLiteral("db.offline")}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(side).constData(), &st), 0);
    // The mask strips the file type from st_mode and keeps the nine permission bits; 0600 is read
    // and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QByteArray bytes = ReadFile(side);
    ASSERT_GT(bytes.size(), TEncryptHeader::Size);
    EXPECT_EQ(bytes.left(4), QByteArray::fromHex("19200cf1"));
    // The whole text is compared, so element order, kind numbers and number format are all fixed.
    // A change to the writer fails here even if the recorder could still read its own output.
    EXPECT_EQ(Decrypt(bytes),
              QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TOfflineRecorder>"
                                "<p name=\"Version\" kind=\"1\">0</p><p name=\"OfflineItems\" kind=\"7\">"
                                "<ci><p name=\"Action\" kind=\"3\">oaCreate</p><p name=\"GUID\" kind=\"18\">F-1</p>"
                                "<p name=\"Time\" kind=\"4\">45678,5</p><p name=\"Status\" kind=\"3\">oiFailed</p></ci>"
                                "<ci><p name=\"Action\" kind=\"3\">oaDelete</p><p name=\"GUID\" kind=\"18\">F-2</p>"
                                "<p name=\"Time\" kind=\"4\">45679,25</p><p name=\"Status\" kind=\"3\">oiPending</p></ci>"
                                "</p></TOfflineRecorder>"));

    TOfflineRecorder again;
    // This record must vanish: InitDB replaces what the journal held, so the count below is 2 and
    // not 3, and Modified is cleared.
    again.RecordUpdate(QStringLiteral("stale"));
    again.InitDB(db);
    EXPECT_FALSE(again.Modified());
    ASSERT_EQ(again.OfflineItems.Count(), 2);
    EXPECT_EQ(again.OfflineItems.Items(0)->Status, oiFailed);
    EXPECT_EQ(again.OfflineItems.Items(1)->Action, oaDelete);
    EXPECT_DOUBLE_EQ(again.OfflineItems.Items(1)->Time, 45679.25);
    // F-1 was saved as failed, so it is F-2 alone, still pending, that makes this true.
    EXPECT_TRUE(again.MustPostToServer());
}

TEST(OfflineRecorder, SideFileNames)
{
    TOfflineRecorder journal;
    EXPECT_EQ(journal.SideFileName(QStringLiteral("/d/db.frld")), QStringLiteral("/d/db.offline"));
    EXPECT_EQ(journal.SideFileName(QStringLiteral("/d/db.temp")), QStringLiteral("/d/db.offline"));
    // Only the last extension is replaced, so a dot inside the name survives.
    EXPECT_EQ(journal.SideFileName(QStringLiteral("/d/my.db.frl")), QStringLiteral("/d/my.db.offline"));
    // A database named "x.temp" saves through "x.temp.temp"; its journal stays x.offline.
    journal.InitDB(QStringLiteral("/d/x.temp"));
    // Replacing the last extension of "x.temp.temp" alone would give "x.temp.offline". InitDB has
    // told the journal the database's real name, and the result follows that.
    EXPECT_EQ(journal.SideFileName(SaveTempFileName(QStringLiteral("/d/x.temp"))), QStringLiteral("/d/x.offline"));
}

TEST(OfflineRecorder, LoadingMissingAndDamagedJournals)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("db.frld"));
    TOfflineRecorder journal;
    EXPECT_TRUE(journal.LoadFromFile(db)) << "no side file: nothing to load";
    EXPECT_EQ(journal.DatabaseFileName(), db);

    QFile side(dir.filePath(QStringLiteral("db.offline")));
    ASSERT_TRUE(side.open(QIODevice::WriteOnly));
    // The first four bytes are those a real side file starts with, as checked above, so the file
    // cannot be refused for them; the damage lies in what follows.
    side.write(QByteArray::fromHex("19200cf101000100") + QByteArray(200, 'x'));
    side.close();
    journal.RecordUpdate(QStringLiteral("kept"));
    EXPECT_FALSE(journal.LoadFromFile(db));
    // RecordUpdate had set Modified, yet the failed load leaves it false. A caller that saves only
    // when Modified is set, as SaveWithJournal does, therefore does not write over the damaged
    // file.
    EXPECT_FALSE(journal.Modified());
}

// The database member is mere filler, which is enough because the journal test only adds its own
// member beside it. Returning the path lets the caller create the file and name it in one step.
QString MakeZip(const QString& path)
{
    TZipArchive zip(path, TZipArchive::zmCreate);
    zip.Add(kZipDatabaseMember, QByteArrayLiteral("database"));
    zip.Add(QStringLiteral("doc1"), QByteArrayLiteral("document"));
    zip.Commit();
    return path;
}

// Saving twice is the point: if the second save added a member instead of replacing the first, the
// archive would hold two journals. The other members must come through both saves.
TEST(OfflineRecorder, ZipDatabaseKeepsOneJournalMember)
{
    QTemporaryDir dir;
    const QString db = MakeZip(dir.filePath(QStringLiteral("db.frle")));
    TOfflineRecorder journal;
    journal.InitDB(db);
    EXPECT_EQ(journal.OfflineItems.Count(), 0);
    journal.RecordInsert(QStringLiteral("one"));
    journal.Save();
    journal.RecordUpdate(QStringLiteral("two"));
    journal.Save();
    EXPECT_FALSE(journal.Modified());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("db.offline"))));
    {
        TZipArchive zip(db, TZipArchive::zmRead);
        // The three are the database, doc1 and the journal.
        EXPECT_EQ(zip.Count(), 3);
        int journals = 0;
        // Counted by name, since a zip archive can hold two members of the same name; each
        // comparison adds 0 or 1.
        for (int i = 0; i < zip.Count(); ++i) journals += zip.Name(i) == kZipJournalMember;
        EXPECT_EQ(journals, 1);
        EXPECT_EQ(zip.Read(QStringLiteral("doc1")), QByteArrayLiteral("document"));
        EXPECT_TRUE(Decrypt(zip.Read(kZipJournalMember)).contains("<p name=\"GUID\" kind=\"18\">two</p>"));
    }
    TOfflineRecorder again;
    ASSERT_TRUE(again.LoadFromFile(db));
    ASSERT_EQ(again.OfflineItems.Count(), 2);
    EXPECT_EQ(again.OfflineItems.Items(1)->GUID, QStringLiteral("two"));
}

// ---- A save killed at each step ----

const QString kPassword = QStringLiteral("Offline 7");

// Uses the same password from which SaveWithJournal derives its key, so the two must change
// together.
std::unique_ptr<TPassFile> OpenDb(const QString& path)
{
    TCurFile cur;
    cur.FileType = ftFRLD;
    cur.LocalFileName = path;
    return OpenDatabaseWithPassword(cur, kPassword, nullptr);
}

// The save routine's order: database temporary file, journal beside it, then the database moved.
void SaveWithJournal(TPassFile& db, const QString& path, TOfflineRecorder& journal)
{
    TCurFile cur;
    cur.FileType = ftFRLD;
    cur.LocalFileName = path;
    cur.KDFType = kdfPBKDF2;
    cur.KDFSalt = db.FingerPrint;
    // A PBKDF2 key depends on its salt, so the type and the salt, here the database's fingerprint,
    // are set on cur before the key is derived.
    cur.Key = cur.KeyFromPassword(kPassword, nullptr);
    TSaveDatabaseExtras extras;
    extras.BeforeReplace = [&](const QString& temp) {
        fltest::SaveReachedDatabaseTemp();
        // The journal is written while the old database is still in place. A kill between the two
        // steps can leave a record whose change is not in the database, but not a change without
        // its record. The temporary name is mapped back to the database's own journal by the
        // recorder.
        if (journal.Modified()) journal.SaveToFile(temp);
    };
    SaveDatabaseFile(cur, db, extras);
}

// For each kill point a first save leaves one item and one record on disk. A second save with two
// changes then runs in a child process that is killed on the way, and the parent reads both files
// back and compares them with the outcome expected for that point.
TEST(OfflineRecorderCrash, KilledSaveNeverLeavesAChangeWithoutItsRecord)
{
    for (const fltest::TSaveKillPoint killAt : fltest::SaveKillPoints(true)) {
        SCOPED_TRACE(fltest::SaveKillPointName(killAt));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("db.frld"));
        QString oldFinger, newFinger;
        {
            auto db = std::make_unique<TPassFile>();
            db->KDFType = kdfPBKDF2;
            db->EncType = etAES_CBC;
            TInfo2Item* first = db->Passwords().Add();
            first->SetID(QStringLiteral("First"));
            oldFinger = first->FingerPrint();
            TOfflineRecorder journal;
            journal.InitDB(path);
            journal.RecordInsert(oldFinger);
            SaveWithJournal(*db, path, journal);
        }
        auto db = OpenDb(path);
        ASSERT_EQ(db->Passwords().Count(), 1);
        TOfflineRecorder journal;
        journal.InitDB(path);
        ASSERT_EQ(journal.OfflineItems.Count(), 1);
        TInfo2Item* second = db->Passwords().Add();
        second->SetID(QStringLiteral("Second"));
        newFinger = second->FingerPrint();
        journal.RecordInsert(newFinger);
        db->Passwords()[0]->SetID(QStringLiteral("First changed"));
        // The first item's create from the earlier save is merged with this update. Its record
        // stays a create but moves behind the new item's, which gives the order checked at the
        // end.
        journal.RecordUpdate(oldFinger);

        // The child saves from its own copy of memory but to the same folder, so the parent sees
        // just what reached the disk.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Armed in the child only; the first save, made in the parent, must run to its end.
            fltest::ArmSaveKill(killAt, true);
            // The child must not leave this block. An exception reaching gtest would let it run
            // the remaining tests as well, and unwinding would destroy its copy of dir and with it
            // the folder the parent is about to read. Hence the catch-all and _exit, which runs no
            // destructors.
            try {
                SaveWithJournal(*db, path, journal);
            } catch (...) {
            }
            ::_exit(3); // never killed
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Exit code 3 would mean that the save finished without meeting the kill point, so the
        // case would prove nothing. Another signal would be a crash, not the planned kill.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        TOfflineRecorder after;
        ASSERT_TRUE(after.LoadFromFile(path)) << "the journal always loads";
        auto reopened = OpenDb(path);
        // Both files held one entry before the second save, so a count of 2 tells the new state
        // from the old.
        const bool newJournal = after.OfflineItems.Count() == 2;
        const bool newDatabase = reopened->Passwords().Count() == 2;
        const fltest::TSaveKillOutcome expected = fltest::SaveKillOutcome(killAt, true);
        EXPECT_EQ(newJournal, expected.NewJournal);
        EXPECT_EQ(newDatabase, expected.NewDatabase);
        // Every change that reached the database has its pending record.
        if (newDatabase) {
            // New database with old journal is the one forbidden pairing; the reverse is allowed.
            ASSERT_TRUE(newJournal);
            EXPECT_EQ(reopened->Passwords()[0]->ID(), QStringLiteral("First changed"));
        }
        if (newJournal) {
            EXPECT_EQ(after.OfflineItems.Items(0)->GUID, newFinger);
            EXPECT_EQ(after.OfflineItems.Items(1)->GUID, oldFinger);
            EXPECT_EQ(after.OfflineItems.Items(1)->Action, oaCreate);
            EXPECT_TRUE(after.MustPostToServer());
        } else {
            // The old journal is still whole, with the single record of the first save.
            EXPECT_EQ(after.OfflineItems.Items(0)->GUID, oldFinger);
        }
    }
}

} // namespace
