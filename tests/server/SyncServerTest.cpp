// Synchronising a local database with one kept on the enterprise server: the server side changes
// only through its requests, and what the server refuses changes nothing on either side.
#include "SessionTestEnv.h"
#include "SyncFixture.h"

#include "../fakes/FakeDatabaseTab.h"
#include "model/flCurFile.h"
#include "model/flPassFileIO.h"
#include "platform/flExceptions.h"
#include "server/flSyncDialog.h"
#include "shell/flEditingSeams.h"

#include <QBuffer>
#include <QTemporaryDir>

using namespace flsync;
using namespace syncfixture;

namespace {

// The fake server, the view and the lookup in OnFindServerFrame share this name. The lookup
// ignores case, so the dialog may ask for it in other letter case.
const QString kSyncDb = QStringLiteral("team.frld");
const QString kReason = QStringLiteral("Synchronizing with another database");

// The server database open in a view: the downloaded copy, changed through the manager first.
class ServerSyncTab : public FakeDatabaseTab {
public:
    // The view parses the same container bytes the fake serves, so both start equal but are
    // separate objects. A change shows up in both places only if the request was accepted and the
    // view's copy was changed too. File points into Loaded, which therefore has to stay alive as
    // long as the tab is used.
    ServerSyncTab(const QByteArray& container, int port) : FakeDatabaseTab(kSyncDb, flFRDServer)
    {
        Cur.FLServer = QStringLiteral("localhost");
        Cur.ServerPort = port;
        Loaded = fltest::ReadPlainContainer(container);
        File = Loaded.get();
    }
    TPassFile* Database() const override { return Loaded.get(); }
    // As the view does: the server takes it first, a refusal keeps nothing here.
    TInfo2Item* DoCreateNewEntry(TInfo2Items* target, std::unique_ptr<TInfo2Item> entry) override
    {
        // The raw pointer is kept because entry is null after the move, and it is needed for the
        // request, for taking the item out again and for the return value.
        TInfo2Item* added = entry.get();
        target->AddItem(std::move(entry));
        IManager* manager = EditingManager();
        const bool ok = added->IsGroup() ? manager->CreateFolder(Cur, target->Owner(), added)
                                         : manager->CreateItem(Cur, target->Owner(), added);
        if (!ok) {
            // The refusal text becomes the message of the exception. With result 4 it is "Access
            // denied.", the line the refusal test looks for in the dialog's log.
            const QString response = manager->LastServerResponse();
            // Undoes AddItem. The index needs no undoing, because AddToIndex runs only after the
            // server has accepted the item.
            target->Extract(added);
            throw Exception(response);
        }
        Loaded->AddToIndex(added);
        return added;
    }
    std::unique_ptr<TPassFile> Loaded;
};

// A repeatable pattern, so that a document can be compared byte for byte after its trip. With seed
// 1 byte 0 is 7, byte 1 is 138 and byte 251 is 121 (32881 + 7 + 1, low 8 bits); seed 2 starts with
// 14, so the two documents cannot be mistaken for each other.
QByteArray Bytes(int seed, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 7 + i / 251) & 0xFF);
    return bytes;
}

} // namespace

// Db1 is the local side, held by Local; the server side exists as bytes in the fake and as a
// parsed copy in Server. The tests drive the sync dialog between Local and Server, then compare
// the requests in the fake's log and the state of all three databases.
class SyncServerTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        ASSERT_TRUE(Dir.isValid());
        StartFake();
        Fake->SetUser("anna", Anna());
        // The first database: the fixture, a folder the server lacks, and a document.
        FillFirst(Db1);
        // F-NOTES does not exist in the second database, so copying Wifi there forces a folder to
        // be created first.
        TInfo2Item* notes = Folder(Db1.Passwords(), "Notes", "F-NOTES");
        Entry(notes->SubItems(), "Wifi", "E-WIFI", kDay);
        Entry(Db1.Passwords(), "scan.pdf", "D-SCAN", kDay, icDocument);
        Local.File = &Db1;
        Local.Cur.LocalFileName = Dir.filePath(QStringLiteral("local.frle"));
        Local.Cur.FileType = ftFRLE;
        Local.Cur.Key.fill(0x5A);
        Local.Cur.EncType = etAES_CBC;
        Scan = Bytes(1, 70000);
        QBuffer buffer(&Scan);
        buffer.open(QIODevice::ReadOnly);
        // The document goes in through Cur, so the file name, type, key and encryption have to be
        // set before this. FindItem's result is dereferenced, so the D-SCAN entry must already
        // exist too.
        Local.Cur.SaveDocumentToDB(*Db1.FindItem("D-SCAN"), buffer);
        // The second on the server, with a document of its own.
        TPassFile second;
        second.FingerPrint = QStringLiteral("{DB-TEAM}");
        FillSecond(second);
        Entry(second.Passwords(), "manual.pdf", "D-MANUAL", kDay, icDocument);
        const QByteArray container = second.SaveToBytes(false, TKey256{});
        Fake->SetDatabase(kSyncDb, container);
        Manual = Bytes(2, 5000);
        // The fake keeps documents apart from the database container, under the fingerprint of
        // their entry.
        Fake->SetDocument(QStringLiteral("D-MANUAL"), Manual);

        TfrmManager& manager = Signed();
        ASSERT_TRUE(manager.ServerSignedOn());
        Server = std::make_unique<ServerSyncTab>(container, Fake->Port());
        manager.OnFindServerFrame = [this](const QString& n) -> IDatabaseView* {
            return n.compare(kSyncDb, Qt::CaseInsensitive) == 0 ? Server.get() : nullptr;
        };
        SetEditingManager(&manager);
        // Requests made up to here, such as those of signing on, lie below this index and are left
        // out by Changes().
        Logged = Fake->Requests().size();
    }
    void TearDown() override
    {
        // The manager is taken out of the editing code first, then the view goes, and only then
        // does the base class tear down what both were using.
        SetEditingManager(nullptr);
        Server.reset();
        SessionTest::TearDown();
    }

    // The change requests since the set-up: code, then the object (second data buffer).
    QStringList Changes() const
    {
        QStringList out;
        const std::vector<fltest::FakePacket> all = Fake->Requests();
        for (size_t i = Logged; i < all.size(); ++i) {
            // Drops the top byte, so a request carrying the offline marker counts as well:
            // 0xF0019101 becomes 0x19101.
            const uint32_t code = all[i].Code & 0xFFFFFF;
            if ((code >= 0x19101 && code <= 0x19115) || code == 0x19400 || code == 0x19401)
                out << QStringLiteral("%1 %2").arg(code, 0, 16).arg(QString::fromUtf8(all[i].Data2));
        }
        return out;
    }
    // Parses the fake's current bytes anew on each call, so the result shows what the server holds
    // now and not what the view believes.
    std::unique_ptr<TPassFile> ServerCopy() const { return fltest::ReadPlainContainer(Fake->Database(kSyncDb)); }
    QByteArray LocalDocument(const QString& finger)
    {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        Local.Cur.LoadDocumentFromDB(*Db1.FindItem(finger), buffer);
        return buffer.data();
    }

    QTemporaryDir Dir;
    TPassFile Db1;
    FakeEditingView Local;
    std::unique_ptr<ServerSyncTab> Server;
    QByteArray Scan, Manual;
    size_t Logged = 0;
};

TEST_F(SyncServerTest, TheServerSideChangesThroughItsRequests)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&Local, Server.get());
    dialog.CompareDatabases();
    dialog.RecommendedActions();
    // Moved on the server, the folder path of Wifi made there by name, the diary deleted there.
    SyncRow(dialog, "E-SHOP")->Action = saMoveInSecond;
    // E-SHOP has two rows, one in group -3 and one in group -2. SyncRow returns the first, so
    // these two lines change the move; the -2 row keeps its recommended action 126.
    SyncRow(dialog, "E-SHOP")->Checked = true;
    // The folder itself is skipped while Wifi inside it stays checked, so copying Wifi has to make
    // the folder on the way.
    SyncRow(dialog, "F-NOTES")->Checked = false;
    SyncRow(dialog, "E-DIARY")->Action = saDelete;
    const std::vector<QString> planned{
        "-3|Web\\Shop|92|1|Shop2",
        "-1|Web\\OnlyIn1|5|1|",
        "-1|Old|135|1|",
        "-1|Notes|5|0|",
        "-1|Notes\\Wifi|5|1|",
        "-1|scan.pdf|5|1|",
        "-1||3|1|Private",
        "-1||135|1|Private\\Diary",
        "-1||3|1|manual.pdf",
        "-2|Web\\Bank|127|1|Web\\Bank",
        "-2|Web\\Shop|126|1|Shop2",
        "-2|Web\\Same|15|0|Web\\Same",
    };
    // Stops here if the plan differs, because the counts below rest on it: 12 rows, of which Notes
    // and Same are unchecked, leaving 10 steps.
    ASSERT_EQ(SyncRows(dialog), planned);
    dialog.Synchronize();

    const QString log = dialog.LogText();
    EXPECT_EQ(log.count(QStringLiteral("\nOK")), 10) << log.toStdString();
    EXPECT_EQ(dialog.AppliedCount(), 10);

    // One request per server step, in the list's order; the folder of Wifi first.
    const QStringList changes = Changes();
    // Ten steps give nine requests. Old, Private and the second Shop row change just the local
    // side and send nothing; Wifi sends two (folder, entry) and scan.pdf two (entry, document);
    // the other five send one each.
    ASSERT_EQ(changes.size(), 9) << changes.join('\n').toStdString();
    EXPECT_EQ(changes[0], QStringLiteral("19109 E-SHOP"));
    EXPECT_EQ(changes[1], QStringLiteral("19102 F-WEB"));
    // The object is empty because the folder goes to the top level. For 19102 the object is the
    // parent's fingerprint, as with F-WEB above, so scan.pdf at the top level has an empty one
    // too.
    EXPECT_EQ(changes[2], QStringLiteral("19107 "));
    ASSERT_TRUE(changes[3].startsWith(QStringLiteral("19102 "))) << changes[3].toStdString();
    // Cuts off "19102 " and leaves the parent's fingerprint. It is new, not F-NOTES, and known
    // only at run time, so it is kept for the check of Wifi's parent below.
    const QString notesOnServer = changes[3].mid(6);
    EXPECT_EQ(notesOnServer.size(), 36);
    EXPECT_EQ(changes[4], QStringLiteral("19102 "));
    EXPECT_EQ(changes[5], QStringLiteral("19400 D-SCAN"));
    EXPECT_EQ(changes[6], QStringLiteral("19115 E-DIARY"));
    EXPECT_EQ(changes[7], QStringLiteral("19401 D-MANUAL"));
    EXPECT_EQ(changes[8], QStringLiteral("19101 E-BANK"));
    for (const fltest::FakePacket& p : Fake->Requests()) {
        if ((p.Code & 0xFFFFFF) == 0x19115) {
            EXPECT_EQ(QString::fromUtf8(p.Data), kReason);
        }
    }

    // The server's database, and its copy in the view, hold the changes.
    std::unique_ptr<TPassFile> server = ServerCopy();
    // The same checks run on the server's bytes and on the view's copy, so a change that reached
    // just one of them fails.
    for (TPassFile* db : {server.get(), Server->Loaded.get()}) {
        ASSERT_NE(db->FindItem("E-SHOP"), nullptr);
        EXPECT_EQ(db->FindItem("E-SHOP")->FullPath(), QStringLiteral("Web\\Shop2"));
        EXPECT_EQ(db->FindItem("E-ONLY1")->FullPath(), QStringLiteral("Web\\OnlyIn1"));
        EXPECT_EQ(db->FindItem("E-WIFI")->FullPath(), QStringLiteral("Notes\\Wifi"));
        EXPECT_EQ(db->FindItem("E-WIFI")->ParentItem()->FingerPrint(), notesOnServer);
        EXPECT_EQ(db->FindItem("E-BANK")->Importance(), 2);
        EXPECT_EQ(db->FindItem("E-DIARY"), nullptr);
        EXPECT_EQ(db->FindItem("D-SCAN")->FullPath(), QStringLiteral("scan.pdf"));
    }
    EXPECT_EQ(Fake->Document(QStringLiteral("D-SCAN")), Scan);
    // The local side changed in memory.
    EXPECT_EQ(LocalDocument(QStringLiteral("D-MANUAL")), Manual);
    // The local entry stays in Web and takes the name from the second database, whose date is two
    // days later (kDay + 2 against kDay).
    EXPECT_EQ(Db1.FindItem("E-SHOP")->FullPath(), QStringLiteral("Web\\Shop2"));
    EXPECT_EQ(Db1.FindItem("E-OLD")->Collection(), &Db1.TrashCan());
    EXPECT_EQ(Db1.FindItem("F-PRIV")->FullPath(), QStringLiteral("Private"));

    // What is left: the skipped row, and the two Notes folders of different fingerprints.
    const std::vector<QString> left{
        "-3|Notes\\Wifi|92|0|Notes\\Wifi",
        "-1|Notes|5|1|",
        "-1||3|1|Notes",
        "-2|Web\\Same|127|0|Web\\Same",
    };
    EXPECT_EQ(SyncRows(dialog), left);
}

TEST_F(SyncServerTest, WhatTheServerRefusesChangesNeitherSide)
{
    // The rule for 0x19102 names F-WEB, so it stops OnlyIn1 but not scan.pdf, whose parent is the
    // top level. That entry gets through and the refusal comes at its document.
    Fake->AddRule({QByteArray(), 0x19101, QStringLiteral("E-BANK")});
    Fake->AddRule({QByteArray(), 0x19102, QStringLiteral("F-WEB")});
    Fake->AddRule({QByteArray(), 0x19115, QStringLiteral("E-DIARY")});
    Fake->SetHandler(0x19400, [](const fltest::FakePacket&) {
        fltest::FakeReply reply;
        // Result 4 reads as "Access denied." whatever text the reply carries, which is why the log
        // is not expected to show the sentence below.
        reply.Packet.Result = 4;
        reply.Packet.Text = "Documents are not allowed here.";
        return reply;
    });
    const int bankBefore = Server->Loaded->FindItem("E-BANK")->Importance();
    const double bankDate = Server->Loaded->FindItem("E-BANK")->CDate();

    TfrmSyncFiles dialog;
    dialog.Prepare(&Local, Server.get());
    dialog.CompareDatabases();
    // RecommendedActions is not called here. OnlyIn1 and scan.pdf run with the action the
    // comparison gave them; Bank and Diary get theirs by hand.
    dialog.UncheckAll();
    for (const char* finger : {"E-BANK", "E-ONLY1", "D-SCAN", "E-DIARY"})
        SyncRow(dialog, finger)->Checked = true;
    SyncRow(dialog, "E-BANK")->Action = saUpdateSecond;
    SyncRow(dialog, "E-DIARY")->Action = saDelete;
    dialog.Synchronize();

    const QString log = dialog.LogText();
    for (const char* lines : {
             "Copying item \"Web\\OnlyIn1\" from Database #1 to Database #2...\nAccess denied.",
             "Copying item \"scan.pdf\" from Database #1 to Database #2...\nAccess denied.",
             "Updating item \"Web\\Bank\" from Database #1 to Database #2...\nAccess denied.",
             "Deleting item \"Private\\Diary\" from Database #2...\nAccess denied.",
         })
        EXPECT_TRUE(log.contains(QString::fromUtf8(lines))) << lines << "\n" << log.toStdString();
    EXPECT_EQ(dialog.AppliedCount(), 0);
    // The entry went up, its document was refused, and the entry was taken back.
    const QStringList changes = Changes();
    const qsizetype upload = changes.indexOf(QStringLiteral("19400 D-SCAN"));
    // Also guards the index upload - 1 below: a missing upload gives -1 and stops the test here.
    ASSERT_GE(upload, 1) << changes.join('\n').toStdString();
    EXPECT_EQ(changes[upload - 1], QStringLiteral("19102 "));
    ASSERT_GT(changes.size(), upload + 1);
    // The delete that takes the entry back passes, since the rule for 0x19115 names E-DIARY only.
    EXPECT_EQ(changes[upload + 1], QStringLiteral("19115 D-SCAN"));

    // Neither the server, nor its copy in the view, nor the local database changed.
    std::unique_ptr<TPassFile> server = ServerCopy();
    for (TPassFile* db : {server.get(), Server->Loaded.get()}) {
        EXPECT_EQ(db->FindItem("E-BANK")->Importance(), bankBefore);
        EXPECT_EQ(db->FindItem("E-ONLY1"), nullptr);
        EXPECT_EQ(db->FindItem("E-DIARY")->FullPath(), QStringLiteral("Private\\Diary"));
        // The entry whose document the server refused is taken back.
        EXPECT_EQ(db->FindItem("D-SCAN"), nullptr);
    }
    EXPECT_DOUBLE_EQ(Server->Loaded->FindItem("E-BANK")->CDate(), bankDate);
    EXPECT_EQ(Db1.FindItem("E-BANK")->Importance(), 2);
    EXPECT_TRUE(Fake->Document(QStringLiteral("D-SCAN")).isEmpty());
    // Still listed, as before.
    for (const char* finger : {"E-BANK", "E-ONLY1", "D-SCAN", "E-DIARY"})
        EXPECT_NE(SyncRow(dialog, finger), nullptr) << finger;
    // Compares pointers: the row must still refer to the live item in the view's copy, not to one
    // that was removed or replaced.
    EXPECT_EQ(SyncRow(dialog, "E-DIARY")->Entry2, Server->Loaded->FindItem("E-DIARY"));
}
