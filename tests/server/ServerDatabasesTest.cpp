// Server databases against the fake server: the list, the download encrypted for the signed-on
// user, opening online and offline, closing, documents, import, the print and export log, the
// reason prompt, and the posting of offline changes.
#include "SessionTestEnv.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "platform/flDateTime.h"
#include "platform/flSysError.h"
#include "server/flConfirmReason.h"
#include "server/flOfflineRecorder.h"
#include "server/flServerSync.h"
#include "services/flProgress.h"
#include "shell/flMainFrame.h"

#include "../fakes/FakeDatabaseTab.h"

#include <fcntl.h>
#include <QBuffer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace fl::server;

namespace {

// An open server database as the manager's dispatcher looks it up.
class OpenTab : public FakeDatabaseTab {
public:
    explicit OpenTab(const QString& name) : FakeDatabaseTab(name, flFRDServer) {}
    // The interface hands out a database that may be changed from a const method, hence the cast.
    // The pointer is good for as long as the tab lives.
    TPassFile* Database() const override { return const_cast<TPassFile*>(&Db); }
};

// The first argument turns encryption off: the fake server holds its databases in this plain form,
// and the tests read them back with ReadPlainContainer. The bytes are a snapshot, so later changes
// to the object do not reach them.
QByteArray Plain(const TPassFile& db) { return db.SaveToBytes(false, TKey256{}); }

// A device that takes one byte less than it is given.
class ShortDevice : public QIODevice {
public:
    ShortDevice() { open(QIODevice::ReadWrite); }
    QByteArray Bytes;

protected:
    qint64 readData(char*, qint64) override { return 0; }
    qint64 writeData(const char* data, qint64 len) override
    {
        // Ten bytes offered give nine taken. The guard keeps an empty write at 0, since QIODevice
        // reads -1 as an error rather than as a short write.
        const qint64 n = len > 0 ? len - 1 : 0;
        Bytes.append(data, n);
        return n;
    }
};

} // namespace

class ServerDatabasesTest : public SessionTest {
protected:
    // Gives the fake server two users and two databases made from the same Team object. Anna may
    // write team.frle and only read ops.FRLD. Team stays behind as the tests' reference for
    // fingerprints, key settings and passwords.
    void SetUp() override
    {
        SessionTest::SetUp();
        InitDataFolder();
        StartFake();
        Fake->SetUser("anna", Anna());
        fltest::FakeUser bert = Anna();
        bert.Password = "other-secret";
        bert.Json = UserJson(QStringLiteral("bert"));
        Fake->SetUser("bert", bert);
        Team.FingerPrint = QStringLiteral("{DB-TEAM}");
        Team.KDFType = kdfPBKDF2;
        Team.KDFIterations = 1000;
        TInfo2Item* folder = Team.Passwords().AddEntry(icPassword);
        folder->SetIsGroup(true);
        folder->SetID(QStringLiteral("Mail"));
        TInfo2Item* imap = folder->SubItems().AddEntry(icPassword);
        imap->SetID(QStringLiteral("imap"));
        imap->SetPass(QStringLiteral("pw-imap"));
        TInfo2Item* doc = Team.Passwords().AddEntry(icDocument);
        doc->SetID(QStringLiteral("contract.pdf"));
        // The entries were added straight to the tree, so the index is rebuilt before the database
        // is written out.
        Team.RebuildIndex();
        Fake->SetDatabase(QStringLiteral("team.frle"), Plain(Team));
        // Last written for another server: its header names that one.
        Team.FLServer = QStringLiteral("elsewhere.example");
        Team.ServerPort = 1;
        Fake->SetDatabase(QStringLiteral("ops.FRLD"), Plain(Team));
        // The foreign header belongs in the ops.FRLD bytes alone. Team is cleared again because
        // later tests save offline copies from it.
        Team.FLServer.clear();
        Team.ServerPort = 0;
        Fake->SetAccess("anna", QStringLiteral("team.frle"), QStringLiteral("rw"), QStringLiteral("Team vault"));
        Fake->SetAccess("anna", QStringLiteral("ops.FRLD"), QStringLiteral("r"), QStringLiteral("Operations"));
        // The list comes from the fake's grants, not the environment's fixed answer.
        Fake->SetHandler(csGetServerDatabases, nullptr);
    }
    void TearDown() override
    {
        // The presenters are set on the class, not on a dialog, and most capture a test's local
        // variables by reference. Left in place they would outlive those variables and reach into
        // the next test.
        TfrmConfirmReason::SetPresenter(nullptr);
        TfrmServerSync::SetPresenter(nullptr);
        SessionTest::TearDown();
    }

    // Names a database by its server name and its place in the offline folder. Server address,
    // port, key and key settings stay unset here; a download or the test itself has to supply
    // them.
    TCurFile Record(const QString& name) const
    {
        TCurFile f;
        f.Location = flFRDServer;
        f.LocalFileName = Manager->OfflineFolder() + name;
        f.RemoteFileName = name;
        f.DisplayFileName = QStringLiteral("frlserver://localhost/data/db/") + name;
        return f;
    }

    TfrmManager& SignedOn()
    {
        TfrmManager& m = Signed();
        // An ASSERT cannot be used here, as it returns without a value and this function has to
        // return a reference.
        EXPECT_TRUE(ServerSignedOn);
        return m;
    }

    // Gives the requests of one kind in the order the fake logged them. The top byte of a code
    // holds flags, so it is masked off: 0xF0019101 and 0x00019101 both count as 0x19101. The
    // packets are copies and do not change when more requests arrive.
    std::vector<fltest::FakePacket> Logged(uint32_t code) const
    {
        std::vector<fltest::FakePacket> out;
        for (const fltest::FakePacket& p : Fake->Requests())
            if ((p.Code & 0xFFFFFF) == code) out.push_back(p);
        return out;
    }

    TPassFile Team;
};

TEST_F(ServerDatabasesTest, ListShowsNamesRightsAndComments)
{
    TfrmManager& m = SignedOn();
    ASSERT_TRUE(m.GetServerDatabases());
    QStringList rows;
    for (const auto& f : FLServerData().ServerFiles) rows << f->Name + "|" + f->RightsString + "|" + f->Comments;
    // Sorting leaves the order of the reply out of the check.
    rows.sort();
    EXPECT_EQ(rows, QStringList({"ops.FRLD|r|Operations", "team.frle|rw|Team vault"}));
}

// A reply the server accepted whose body cannot be read says so, with the reason, wherever the
// request's outcome is shown: "Access is denied." (an empty reply's text) would name another
// fault. A refusal keeps its own text.
TEST_F(ServerDatabasesTest, AGarbledReplySaysItCouldNotBeRead)
{
    TfrmManager& m = SignedOn();
    struct Case {
        const char* Name;
        uint32_t Result;
        QByteArray Data;
        QString Expected;
    };
    const QString unreadable =
        QStringLiteral("The server's reply could not be read: The server's database list is not a JSON object.");
    // Result 0 means accepted, so the body is read and its fault reported, even for an empty body.
    // The last case carries the same unreadable body with a refusal: the result code has to be
    // looked at before the body is.
    const Case cases[] = {
        {"not JSON", 0, "not json", unreadable},
        {"an array", 0, "[1,2]", unreadable},
        {"cut short", 0, R"({"files":[{"name":"team.frle")", unreadable},
        {"empty", 0, "", unreadable},
        {"refused", 4, "not json", QStringLiteral("Access denied.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The case is captured by value, so the handler does not depend on the loop that installed
        // it.
        Fake->SetHandler(csGetServerDatabases, [c](const fltest::FakePacket&) {
            fltest::FakeReply r;
            r.Packet.Result = c.Result;
            r.Packet.Data = c.Data;
            return r;
        });
        EXPECT_FALSE(m.GetServerDatabases());
        EXPECT_EQ(m.LastServerResponse(), c.Expected);
        EXPECT_TRUE(m.Client().TcpClient().Connected()) << "a reply that cannot be read ends no session";
    }
    // The next good reply is read as before.
    Fake->SetHandler(csGetServerDatabases, nullptr);
    EXPECT_TRUE(m.GetServerDatabases()) << m.LastServerResponse().toStdString();
}

TEST_F(ServerDatabasesTest, DownloadOpensOnlineWithTheUsersKeyAndWipesTheStream)
{
    struct Case {
        const char* name;
        int mirror;
        TFileType type;
        bool readOnly;
    };
    // The third case opens the first database again after a read-only one, so a read-only state
    // kept from the download before would show.
    const Case cases[] = {
        {"team.frle", -1, ftFRLE, false},
        {"ops.FRLD", 2, ftFRLD, true}, // the XML container's extension in capitals; a read-only mirror
        {"team.frle", 1, ftFRLE, false},
    };
    TfrmManager& m = SignedOn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake->SetMirrorStatus(c.mirror);
        TCurFile f = Record(QString::fromLatin1(c.name));
        // Download and opening are two steps: GetFLServerFile leaves the encrypted bytes in the
        // manager's stream, and OpenOnlineFile decrypts them and empties it. The sizes before and
        // after pin down that handover.
        ASSERT_TRUE(m.GetFLServerFile(f)) << m.LastServerResponse().toStdString();
        EXPECT_GT(m.ServerStreamSize(), 0);
        EXPECT_EQ(f.FLServer, QStringLiteral("localhost"));
        EXPECT_EQ(f.ServerPort, Fake->Port());
        std::unique_ptr<TPassFile> db = m.OpenOnlineFile(f);
        ASSERT_TRUE(db);
        EXPECT_EQ(m.ServerStreamSize(), 0);
        EXPECT_EQ(f.FileType, c.type);
        EXPECT_EQ(f.IsReadOnly, c.readOnly);
        // Whatever the header says, the record is of the session's server (pushes go by it).
        EXPECT_EQ(f.FLServer, QStringLiteral("localhost"));
        EXPECT_EQ(f.ServerPort, Fake->Port());
        EXPECT_EQ(db->FingerPrint, Team.FingerPrint);
        // Fingerprints are saved with the entries, so one taken from Team finds the same entry in
        // the database read from the download.
        ASSERT_TRUE(db->FindItem(Team.Passwords()[0]->SubItems()[0]->FingerPrint()));
        EXPECT_EQ(db->FindItem(Team.Passwords()[0]->SubItems()[0]->FingerPrint())->GetPass(), QStringLiteral("pw-imap"));
        EXPECT_EQ(db->ServerUser, QStringLiteral("anna"));
        // The record's key is the user's, under the database's own settings.
        TCurFile expected;
        // The salt is the database's fingerprint and the password is Anna's. With the same type
        // and the 1000 iterations from Team this must give the key that the opening left in the
        // record.
        expected.KDFType = Team.KDFType;
        expected.KDFSalt = Team.FingerPrint;
        expected.KDFIterations = Team.KDFIterations;
        EXPECT_TRUE(SameKey256(f.Key, expected.KeyFromPassword(QStringLiteral("secret"), nullptr)));
    }
    const auto downloads = Logged(csGetFile);
    // One request per case: opening works from the stream and does not download again. The second
    // request shows that the name is sent in its own spelling, capitals included.
    ASSERT_EQ(downloads.size(), 3u);
    EXPECT_EQ(downloads[1].Text, QByteArray("ops.FRLD"));
}

TEST_F(ServerDatabasesTest, FailedDownloadsAndOpeningsLeaveNoStream)
{
    TfrmManager& m = SignedOn();
    // Nothing arrived.
    Fake->SetHandler(csGetFile, [](const fltest::FakePacket&) { return fltest::FakeReply(); });
    TCurFile f = Record(QStringLiteral("team.frle"));
    ASSERT_TRUE(m.GetFLServerFile(f));
    try {
        m.OpenOnlineFile(f);
        ADD_FAILURE() << "an empty download opened";
    } catch (const Exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Could not receive database from the server."));
    }
    // Encrypted for another user's secret: the loader's error, and the stream is gone.
    const QByteArray foreign = [&] {
        // Same type, salt and iterations as Anna's key, with another password: the wrong secret is
        // the one reason for the opening to fail.
        TCurFile k;
        k.KDFType = Team.KDFType;
        k.KDFSalt = Team.FingerPrint;
        k.KDFIterations = Team.KDFIterations;
        return Team.SaveToBytes(true, k.KeyFromPassword(QStringLiteral("not-annas"), nullptr));
    }();
    Fake->SetHandler(csGetFile, [foreign](const fltest::FakePacket&) {
        fltest::FakeReply r;
        r.Packet.Data = foreign;
        return r;
    });
    ASSERT_TRUE(m.GetFLServerFile(f));
    EXPECT_GT(m.ServerStreamSize(), 0);
    EXPECT_THROW(m.OpenOnlineFile(f), std::exception);
    // The stream must be emptied on the way out of an exception too, or this user's next opening
    // could start from the bytes of a failed one.
    EXPECT_EQ(m.ServerStreamSize(), 0);
    // A refusal: false with the server's text, nothing kept.
    Fake->SetHandler(csGetFile, [](const fltest::FakePacket&) {
        fltest::FakeReply r;
        r.Packet.Result = 4;
        r.Packet.Text = "Access denied";
        return r;
    });
    EXPECT_FALSE(m.GetFLServerFile(f));
    EXPECT_EQ(m.ServerStreamSize(), 0);
}

TEST_F(ServerDatabasesTest, ADatabaseNotGrantedIsRefused)
{
    // The database exists on the server, but no SetAccess names it for Anna, so the refusal is
    // about rights and not about a missing file.
    Fake->SetDatabase(QStringLiteral("board.frle"), Plain(Team));
    TfrmManager& m = SignedOn();
    TCurFile f = Record(QStringLiteral("board.frle"));
    EXPECT_FALSE(m.GetFLServerFile(f));
    EXPECT_EQ(m.ServerStreamSize(), 0);
}

TEST_F(ServerDatabasesTest, CloseAnnouncesWithoutWaitingAndNothingWhileDisconnected)
{
    TfrmManager& m = SignedOn();
    const TCurFile f = Record(QStringLiteral("team.frle"));
    const size_t before = Fake->Requests().size();
    // The fake never answers 0x19034: a wait for a reply would not come back.
    m.CloseFile(f);
    // CloseFile returns before the server has seen the packet. Reading the log at once would race
    // with its arrival, so the test first waits until one more request than before is there.
    ASSERT_TRUE(Fake->WaitForRequests(before + 1));
    ASSERT_EQ(Logged(csCloseFile).size(), 1u);
    EXPECT_EQ(Logged(csCloseFile)[0].Text, QByteArray("team.frle"));
    // The session is gone: the socket is closed, so nothing can have left.
    m.LogoffServer();
    // Closing without a connection must return quietly. The check after it shows that it did not
    // sign on or connect again just to announce the closing.
    m.CloseFile(f);
    EXPECT_FALSE(m.Client().TcpClient().Connected());
}

TEST_F(ServerDatabasesTest, OfflineCopies)
{
    TfrmManager& m = Create();
    // The offline copy the save routine keeps: a zip container keyed like the server's database.
    TCurFile f = Record(QStringLiteral("team.frle"));
    QDir().mkpath(m.OfflineFolder());
    Options().SignOnMode = 1;
    // The key settings go into a second record. The one handed to OpenOfflineFile has neither
    // settings nor key, so the manager has to find them out from the copy itself.
    TCurFile keyed = f;
    keyed.KDFType = Team.KDFType;
    keyed.KDFSalt = Team.FingerPrint;
    keyed.KDFIterations = Team.KDFIterations;
    // Signed off, the stored secret is empty: the copy is keyed with the empty secret.
    SavePassFileToZip(f.LocalFileName, keyed.KeyFromPassword(QString(), nullptr), Team);
    std::unique_ptr<TPassFile> db = m.OpenOfflineFile(f);
    ASSERT_TRUE(db);
    // Opening sets the flag in the caller's record; the later server calls go by it.
    EXPECT_TRUE(f.Offline);
    EXPECT_EQ(db->FingerPrint, Team.FingerPrint);

    TCurFile xml = Record(QStringLiteral("ops.frld"));
    // The same content under the same key, saved as an XML file instead of a zip container. The
    // format is then the one thing left to refuse.
    SavePassFileToFile(xml.LocalFileName, keyed.KeyFromPassword(QString(), nullptr), Team);
    try {
        m.OpenOfflineFile(xml);
        ADD_FAILURE() << "an XML copy opened offline";
    } catch (const Exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("FRLE format required"));
    }
    TCurFile none = Record(QStringLiteral("gone.frle"));
    try {
        m.OpenOfflineFile(none);
        ADD_FAILURE() << "a missing copy opened";
    } catch (const Exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), fl::SysErrorMessage(ENOENT));
    }
    // No refresh offline, and no progress window for it.
    TCurFile offline = f;
    offline.Offline = true;
    EXPECT_FALSE(m.RefreshFile(offline));
    // The window may not exist yet or may exist hidden; both are fine.
    EXPECT_TRUE(!ProgressWindow() || !ProgressWindow()->isVisible());
}

TEST_F(ServerDatabasesTest, SelectOfflineFileIgnoresCase)
{
    TfrmManager& m = SignedOn();
    // The list has to be loaded before a name can be selected in the view.
    ASSERT_TRUE(m.GetServerDatabases());
    m.SelectLocation(LocationIdServer);
    QApplication::processEvents();
    m.SelectOfflineFile(QStringLiteral("TEAM.FRLE"));
    ASSERT_TRUE(m.vtServerFiles->currentIndex().isValid());
    EXPECT_EQ(m.vtServerFiles->currentIndex().data().toString(), QStringLiteral("team.frle"));
    // The selection is cleared first, so that the row chosen above cannot be taken for the result
    // of a name that matches nothing.
    m.vtServerFiles->setCurrentIndex(QModelIndex());
    m.SelectOfflineFile(QStringLiteral("nothing.frle"));
    EXPECT_FALSE(m.vtServerFiles->currentIndex().isValid());
}

TEST_F(ServerDatabasesTest, DocumentsRoundTrip)
{
    TfrmManager& m = SignedOn();
    OpenTab tab(QStringLiteral("team.frle"));
    // A document's reply names its database, and the manager asks this callback for the open view
    // of that name before it writes anything. The callback points to a local tab, so it is good
    // for this test alone.
    m.OnFindServerFrame = [&](const QString& name) -> IDatabaseView* {
        return name.compare(QStringLiteral("team.frle"), Qt::CaseInsensitive) == 0 ? &tab : nullptr;
    };
    TCurFile f = Record(QStringLiteral("team.frle"));
    TInfo2Item* doc = Team.Passwords()[1];
    QByteArray big(1024 * 1024, '\0');
    // The second term shifts the pattern from block to block: byte 0 is 0, while byte 256 is 7936
    // + 1, which is 1 as a char. Neighbouring 256-byte blocks therefore differ, and a block lost
    // or sent twice shows up.
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 31 + (i >> 8));
    // The big content goes first, so the empty one has to replace a stored document of a megabyte
    // and not just leave it alone.
    for (const QByteArray& content : {big, QByteArray()}) {
        SCOPED_TRACE(content.size());
        QByteArray sent = content;
        QBuffer up(&sent);
        up.open(QIODevice::ReadOnly);
        up.seek(up.size()); // the whole stream goes, wherever it stands
        ASSERT_TRUE(m.CreateDocument(f, doc, up));
        EXPECT_EQ(Fake->Document(doc->FingerPrint()), content);
        // The buffer starts with text longer than the empty document. Writing from the start
        // without cutting the old content off would leave it standing in the second round.
        QByteArray received("old content that must go");
        QBuffer down(&received);
        down.open(QIODevice::ReadWrite);
        ASSERT_TRUE(m.LoadDocument(f, doc, down));
        EXPECT_EQ(received, content);
        // The stream is rewound, so the caller can read the document without a seek.
        EXPECT_EQ(down.pos(), 0);
    }
    // A stream that takes one byte less than the reply holds.
    ShortDevice shortDevice;
    Fake->SetDocument(doc->FingerPrint(), QByteArray("0123456789"));
    // The device takes nine of the ten bytes. A document cut short must be reported as a failure,
    // not as loaded.
    EXPECT_FALSE(m.LoadDocument(f, doc, shortDevice));
    // A reply naming no open database is not written anywhere.
    m.OnFindServerFrame = [](const QString&) -> IDatabaseView* { return nullptr; };
    QByteArray untouched("keep");
    QBuffer other(&untouched);
    other.open(QIODevice::ReadWrite);
    EXPECT_FALSE(m.LoadDocument(f, doc, other));
    // The old content is still there, so the view is looked up before the target stream is
    // cleared.
    EXPECT_EQ(untouched, QByteArray("keep"));
    // Offline: the upload waits for the posting, the download fails; nothing is sent.
    const size_t before = Fake->Requests().size();
    TCurFile offline = f;
    offline.Offline = true;
    QBuffer again(&untouched);
    again.open(QIODevice::ReadWrite);
    // An offline upload reports success although nothing leaves the client, because the posting
    // sends the document later. A download has nothing to fall back on here and fails. The request
    // count confirms that both stayed local.
    EXPECT_TRUE(m.CreateDocument(offline, doc, again));
    EXPECT_FALSE(m.LoadDocument(offline, doc, again));
    EXPECT_EQ(Fake->Requests().size(), before);
}

TEST_F(ServerDatabasesTest, ImportAddsTheCollectionBelowTheFolder)
{
    TfrmManager& m = SignedOn();
    // A collection without an owner, as the entries do not belong to a database yet.
    TInfo2Items imported(nullptr);
    for (const char* name : {"vpn", "wiki"}) imported.AddEntry(icPassword)->SetID(QString::fromLatin1(name));
    TCurFile f = Record(QStringLiteral("team.frle"));
    TInfo2Item* mail = Team.Passwords()[0];
    ASSERT_TRUE(m.MakeImport(f, &imported, mail));
    // The result is read from the fake's own bytes, so it shows what the server stored and not
    // what the client believes.
    std::unique_ptr<TPassFile> server = fltest::ReadPlainContainer(Fake->Database(QStringLiteral("team.frle")));
    TInfo2Item* folder = server->FindItem(mail->FingerPrint());
    ASSERT_TRUE(folder);
    QStringList names;
    for (const auto& item : folder->SubItems()) names << item->ID();
    // Not sorted on purpose of the check: the entry already in the folder comes first, then the
    // imported ones in their own order.
    EXPECT_EQ(names, QStringList({"imap", "vpn", "wiki"}));
    TCurFile offline = f;
    offline.Offline = true;
    EXPECT_FALSE(m.MakeImport(offline, &imported, nullptr));
}

TEST_F(ServerDatabasesTest, PrintAndExportAreAnnouncedWithTheirReasonsWhateverTheAnswer)
{
    TfrmManager& m = SignedOn();
    const TCurFile f = Record(QStringLiteral("team.frle"));
    EXPECT_TRUE(m.StartPrinting(f, QStringLiteral("audit copy")));
    fltest::FakeRule refuse;
    refuse.Code = csStartExport;
    Fake->AddRule(refuse);
    // The announcement returns true even though the fake's rule refuses it; the refusal is visible
    // in ServerResult alone. Printing or exporting must not depend on the server's answer.
    EXPECT_TRUE(m.StartExport(f, QStringLiteral("migration")));
    EXPECT_FALSE(m.Client().ServerResult());
    const auto log = Fake->Announcements();
    ASSERT_EQ(log.size(), 2u);
    // The codes are cast to uint32_t so that the pairs have the type of the logged ones. The
    // refused export is in the log as well, with its reason.
    EXPECT_EQ(log[0], std::make_pair(uint32_t(csStartPrinting), QByteArray("audit copy")));
    EXPECT_EQ(log[1], std::make_pair(uint32_t(csStartExport), QByteArray("migration")));
}

TEST_F(ServerDatabasesTest, ReasonPromptByModeAndRequiredFlag)
{
    TfrmManager& m = Create();
    struct Case {
        std::function<int(QString&)> ask;
        bool reasonDelete;
        const char* title;
        const char* ok;
        const char* label;
        bool required;
    };
    const char* binTitle = "Confirm moving to Recycle Bin on the Ferrolock Keep Enterprise Server.";
    // The four prompts take different first arguments and use different titles. Wrapped to one
    // signature, they can run through the same checks below.
    auto del = [&](QString& r) { return m.AskDeleteReason(QStringLiteral("Delete 3 entries?"), r); };
    auto bin = [&](QString& r) { return m.AskDeleteGroupReason(QStringLiteral("Delete 3 entries?"), r); };
    auto print = [&](QString& r) { return m.AskPrintReason(QStringLiteral("team.frle"), r); };
    auto exp = [&](QString& r) { return m.AskExportReason(QStringLiteral("team.frle"), r); };
    // For the two deletions the database's ReasonDelete flag decides whether a reason is required.
    // Printing and exporting need one even though the flag is off in their cases.
    const Case cases[] = {
        {del, true, "Confirm deletion.", "Delete", "Reason for deletion (required):", true},
        {del, false, "Confirm deletion.", "Delete", "Reason for deletion (optional):", false},
        {bin, true, binTitle, "Move to", "Reason for deletion (required):", true},
        {bin, false, binTitle, "Move to", "Reason for deletion (optional):", false},
        {print, false, "Confirm printing entries.", "Print", "Reason for printing (required):", true},
        {exp, false, "Confirm exporting entries.", "Export", "Reason for exporting (required):", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + c.label);
        OpenTab tab(QStringLiteral("team.frle"));
        tab.Db.ReasonDelete = c.reasonDelete;
        // The prompt takes the flag from the database of the active view, so the view is set
        // before asking. It is reset at the end of the round, because the tab dies there.
        SetActiveView(&tab);
        // The checks inside the presenter run only if the dialog comes up. Without this flag a
        // prompt that skipped the dialog would pass them all unseen.
        bool shown = false;
        TfrmConfirmReason::SetPresenter([&](TfrmConfirmReason& f) {
            shown = true;
            EXPECT_EQ(f.lblTitle->text(), QString::fromUtf8(c.title));
            EXPECT_EQ(f.btnOK->text(), QString::fromUtf8(c.ok));
            EXPECT_EQ(f.lblReason->text(), QString::fromUtf8(c.label));
            EXPECT_EQ(f.lblReason->font().bold(), c.required);
            EXPECT_EQ(f.edReason->maxLength(), 255);
            // Blanks count as no reason.
            f.edReason->setText(QStringLiteral("   "));
            EXPECT_EQ(f.btnOK->isEnabled(), !c.required);
            f.edReason->setText(QStringLiteral("  expired  "));
            EXPECT_TRUE(f.btnOK->isEnabled());
            return TfrmConfirmReason::ResultOk;
        });
        QString reason;
        // The prompt returns 6 for a confirmed dialog and 2 when a required reason is missing. The
        // reason comes back trimmed: "  expired  " is handed over as "expired".
        EXPECT_EQ(c.ask(reason), 6);
        EXPECT_TRUE(shown);
        EXPECT_EQ(reason, QStringLiteral("expired"));
        // A required reason left blank is no OK.
        TfrmConfirmReason::SetPresenter([](TfrmConfirmReason& f) {
            f.edReason->setText(QStringLiteral(" "));
            return TfrmConfirmReason::ResultOk;
        });
        // This presenter answers OK although the button would be disabled, so the blank is checked
        // again after the dialog. If the reason is required, the caller's text stays as it was; if
        // optional, the answer counts and the text becomes empty.
        QString blank = QStringLiteral("unchanged");
        EXPECT_EQ(c.ask(blank), c.required ? 2 : 6);
        EXPECT_EQ(blank, c.required ? QStringLiteral("unchanged") : QString());
        SetActiveView(nullptr);
    }
}

TEST_F(ServerDatabasesTest, ATrashInAServerDatabaseSendsTheTypedReason)
{
    TfrmManager& m = SignedOn();
    OpenTab tab(QStringLiteral("team.frle"));
    tab.Db.ReasonDelete = true;
    SetActiveView(&tab);
    TfrmConfirmReason::SetPresenter([](TfrmConfirmReason& f) {
        f.edReason->setText(QStringLiteral("left the company"));
        return TfrmConfirmReason::ResultOk;
    });
    QString reason;
    // A failed prompt would leave the reason empty and make the checks after it pointless, so the
    // test stops here.
    ASSERT_EQ(m.AskDeleteReason(QStringLiteral("Delete imap?"), reason), 6);
    const QString imap = Team.Passwords()[0]->SubItems()[0]->FingerPrint();
    // The prompt itself sends nothing. The caller passes the typed reason on with the
    // fingerprints, and it has to turn up in the data of the one delete request.
    EXPECT_TRUE(m.DeleteItems(Record(QStringLiteral("team.frle")), {imap}, reason));
    const auto deletes = Logged(csDeleteItems);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_TRUE(deletes[0].Data.contains("left the company")) << deletes[0].Data.toStdString();
    SetActiveView(nullptr);
}

// ---- Posting offline changes ----

class ServerSyncTest : public ServerDatabasesTest {
protected:
    // The offline copy (zip container with documents and journal) after the offline session:
    // "wiki" created (a document entry with its file), "imap" updated, the folder's second entry
    // deleted; "smtp" updated offline while the server changed it later.
    void SetUp() override
    {
        ServerDatabasesTest::SetUp();
        TInfo2Item* mail = Team.Passwords()[0];
        TInfo2Item* smtp = mail->SubItems().AddEntry(icPassword);
        smtp->SetID(QStringLiteral("smtp"));
        // The dates drive the rules. The copy was taken at 45100. The server changed smtp at
        // 45200, later than the copy, so the two sides conflict; imap stands at 45000 on the
        // server and can be overwritten by the offline change of 45300.
        smtp->SetCDate(45000.0);
        TInfo2Item* old = mail->SubItems().AddEntry(icPassword);
        old->SetID(QStringLiteral("old"));
        mail->SubItems()[0]->SetCDate(45000.0);
        Team.ServerTime = 45100.0;
        Team.RebuildIndex();
        // The server's database as it is now: smtp changed there after the copy was taken.
        Server = fltest::ReadPlainContainer(Plain(Team));
        // Server was read back from Team's bytes and is an object of its own with the same
        // fingerprints. Changing it here leaves Team as the state before the server's change.
        Server->FindItem(smtp->FingerPrint())->SetCDate(45200.0);
        Server->FindItem(smtp->FingerPrint())->SetPass(QStringLiteral("server-side"));
        Fake->SetDatabase(QStringLiteral("team.frle"), Plain(*Server));
        // Offline changes.
        Offline = Record(QStringLiteral("team.frle"));
        Offline.FileType = ftFRLE;
        Offline.KDFType = Team.KDFType;
        Offline.KDFSalt = Team.FingerPrint;
        Offline.KDFIterations = Team.KDFIterations;
        // Derived from Anna's password and the database's own settings, so the same sign-on opens
        // both the offline copy and the server's download.
        Offline.Key = Offline.KeyFromPassword(QStringLiteral("secret"), nullptr);
        TInfo2Item* wiki = Team.Passwords().AddEntry(icDocument);
        wiki->SetID(QStringLiteral("wiki.pdf"));
        mail->SubItems()[0]->SetPass(QStringLiteral("pw-imap-2"));
        mail->SubItems()[0]->SetCDate(45300.0);
        smtp->SetPass(QStringLiteral("offline-side"));
        smtp->SetCDate(45300.0);
        // The fingerprint is copied before the next line takes the entry out of the tree and
        // destroys it; the pointer must not be used afterwards.
        OldFinger = old->FingerPrint();
        mail->SubItems().Extract(old).reset();
        Team.RebuildIndex();
        QDir().mkpath(QFileInfo(Offline.LocalFileName).path());
        // The container has to be on disk first: the document and the journal are then stored in
        // the same file. Saving it afterwards would be working against content already added to
        // it.
        SavePassFileToZip(Offline.LocalFileName, Offline.Key, Team);
        QByteArray pdf("%PDF-1.4 wiki");
        QBuffer b(&pdf);
        b.open(QIODevice::ReadOnly);
        Offline.SaveDocumentToDB(*wiki, b);
        Journal.InitDB(Offline.LocalFileName);
        // One insert, two updates and one delete, matching the changes made to Team above. The
        // journal holds fingerprints alone, so the posting takes the entries' content from the
        // offline copy.
        Journal.RecordInsert(wiki->FingerPrint());
        Journal.RecordUpdate(mail->SubItems()[0]->FingerPrint());
        Journal.RecordUpdate(smtp->FingerPrint());
        Journal.RecordDelete(OldFinger);
        Journal.Save();
        WikiFinger = wiki->FingerPrint();
        ImapFinger = mail->SubItems()[0]->FingerPrint();
        SmtpFinger = smtp->FingerPrint();
    }

    // Parses the fake's current bytes anew, so it shows changes made since the last call. The
    // entries belong to the returned object; keep it for as long as they are used.
    std::unique_ptr<TPassFile> ServerNow() const
    {
        return fltest::ReadPlainContainer(Fake->Database(QStringLiteral("team.frle")));
    }

    TOfflineItemStatus StatusOf(const QString& finger) const
    {
        for (const auto& item : Journal.OfflineItems)
            if (item->GUID.compare(finger, Qt::CaseInsensitive) == 0) return item->Status;
        // A fingerprint that is not in the journal also gives oiPending, so ask for recorded ones.
        return oiPending;
    }

    // The server's database as the client gets it. The fake has its own bytes, so a test that
    // changes this object must also hand it to SetDatabase, or the two would disagree.
    std::unique_ptr<TPassFile> Server;
    TCurFile Offline;
    TOfflineRecorder Journal;
    QString WikiFinger, ImapFinger, SmtpFinger, OldFinger;
};

TEST_F(ServerSyncTest, RowsFollowTheRulesAndPostSendsReplayedChanges)
{
    TfrmManager& m = SignedOn();
    OpenTab tab(QStringLiteral("team.frle"));
    m.OnFindServerFrame = [&](const QString&) -> IDatabaseView* { return &tab; };
    int shown = 0;
    QStringList rows;
    // The presenter takes the place of the visible dialog. It notes name, action, status and check
    // mark of the rows and returns without pressing the post button, so what is unchecked stays
    // unposted.
    TfrmServerSync::SetPresenter([&](TfrmServerSync& f) {
        ++shown;
        for (const auto& r : f.Rows())
            rows << r.Node->text(0) + "|" + r.Node->text(2) + "|" + r.Node->text(7) + "|" +
                        (r.Node->checkState(0) == Qt::Checked ? "on" : "off");
        return 2;
    });
    // Silent: everything checked goes; the unchecked update keeps the dialog for the user.
    TCurFile cur = Offline;
    // A record marked offline sends no documents, so the flag is cleared before posting.
    cur.Offline = false;
    m.ExecuteServerSync(Server.get(), cur, &Journal, true);
    EXPECT_EQ(shown, 1);
    // By the time the dialog appears the three checked changes have been sent and their rows are
    // gone. What is left is the smtp conflict, unchecked, for the user to decide.
    EXPECT_EQ(rows, QStringList({"smtp|Update|Pending|off"}));
    EXPECT_EQ(StatusOf(WikiFinger), oiPosted);
    EXPECT_EQ(StatusOf(ImapFinger), oiPosted);
    EXPECT_EQ(StatusOf(OldFinger), oiPosted);
    EXPECT_EQ(StatusOf(SmtpFinger), oiPending);
    // On the wire: replayed changes, the delete with its reason, the document after its entry.
    QStringList wire;
    for (const auto& p : Fake->Requests()) {
        const uint32_t code = p.Code & 0xFFFFFF;
        if (code == csCreateItem || code == csUpdateItem || code == csDeleteItems || code == csCreateDocument) {
            // All four top bits mark a request as a replayed change, as opposed to one made while
            // online.
            EXPECT_EQ(p.Code & 0xF0000000u, 0xF0000000u) << std::hex << p.Code;
            wire << QString::number(code, 16);
        }
        if (code == csDeleteItems) {
            EXPECT_TRUE(p.Data.contains("Synchronization with offline database"));
            EXPECT_TRUE(QString::fromUtf8(p.Data2).contains(OldFinger));
        }
    }
    // Sorted, the list tells which requests went out but not in what order. The four codes are all
    // different, so there was a single update; a posted smtp would have added a second one.
    wire.sort();
    EXPECT_EQ(wire, QStringList({"19101", "19102", "19115", "19400"}));
    EXPECT_EQ(Fake->Document(WikiFinger), QByteArray("%PDF-1.4 wiki"));
    std::unique_ptr<TPassFile> now = ServerNow();
    ASSERT_TRUE(now->FindItem(WikiFinger));
    EXPECT_EQ(now->FindItem(ImapFinger)->GetPass(), QStringLiteral("pw-imap-2"));
    // The conflicting entry was not posted, so the server keeps its own later password.
    EXPECT_EQ(now->FindItem(SmtpFinger)->GetPass(), QStringLiteral("server-side"));
    EXPECT_FALSE(now->FindItem(OldFinger));
    // The backup keeps the offline copy as it was; the statuses are on disk at once.
    EXPECT_TRUE(QFileInfo::exists(OfflineBackupFileName(Offline.LocalFileName)));
    // In Qt's permission bits 0x0070 stands for the group and 0x0007 for others. The backup holds
    // the user's passwords, so nobody but the owner may have access to it.
    EXPECT_EQ(QFile::permissions(OfflineBackupFileName(Offline.LocalFileName)) & 0x0077, 0);
    // A second recorder reads the file, so the statuses are checked on disk and not in the memory
    // of the first. The three posted ones are wiki, imap and the deleted entry.
    TOfflineRecorder reread;
    reread.InitDB(Offline.LocalFileName);
    int posted = 0;
    for (const auto& item : reread.OfflineItems) posted += item->Status == oiPosted;
    EXPECT_EQ(posted, 3);
}

TEST_F(ServerSyncTest, SilentPostingWithEverythingPostedShowsNothing)
{
    // Without the later server change the update is checked as well.
    Server->FindItem(SmtpFinger)->SetCDate(45000.0);
    // The date of smtp is now 45000, before the copy's 45100, so there is no conflict. Its
    // password on the server is still "server-side", and finding "offline-side" later proves that
    // the update went through.
    Fake->SetDatabase(QStringLiteral("team.frle"), Plain(*Server));
    TfrmManager& m = SignedOn();
    OpenTab tab(QStringLiteral("team.frle"));
    m.OnFindServerFrame = [&](const QString&) -> IDatabaseView* { return &tab; };
    int shown = 0;
    // The comma expression counts the call and returns 2; the count must stay at 0.
    TfrmServerSync::SetPresenter([&](TfrmServerSync&) { return ++shown, 2; });
    TCurFile cur = Offline;
    cur.Offline = false;
    EXPECT_TRUE(m.ExecuteServerSync(Server.get(), cur, &Journal, true));
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(Journal.MustPostToServer());
    EXPECT_EQ(ServerNow()->FindItem(SmtpFinger)->GetPass(), QStringLiteral("offline-side"));
    // The replay state has to end with the posting, so that it does not carry over to changes made
    // online.
    EXPECT_FALSE(m.Client().SendingOffline());
}

TEST_F(ServerSyncTest, ARefusedRowIsFailedAndShownAndCanBePostedAgain)
{
    Server->FindItem(SmtpFinger)->SetCDate(45000.0);
    Fake->SetDatabase(QStringLiteral("team.frle"), Plain(*Server));
    fltest::FakeRule refuse;
    refuse.Code = csUpdateItem;
    // The rule is aimed at one fingerprint. The update of smtp has the same code and must still be
    // accepted: one refused row does not stop the others.
    refuse.Fingerprint = ImapFinger;
    Fake->AddRule(refuse);
    TfrmManager& m = SignedOn();
    OpenTab tab(QStringLiteral("team.frle"));
    m.OnFindServerFrame = [&](const QString&) -> IDatabaseView* { return &tab; };
    QStringList rows;
    TfrmServerSync::SetPresenter([&](TfrmServerSync& f) {
        // Noted before anything is posted again, so the list shows the state after the silent run:
        // the refused row alone, marked as failed.
        for (const auto& r : f.Rows()) rows << r.Node->text(0) + "|" + r.Node->text(7);
        // Accepted this time: checked again and posted.
        Fake->ClearRules();
        f.Rows()[0].Node->setCheckState(0, Qt::Checked);
        // The click posts before it returns, so the row is sent while the dialog is still being
        // presented.
        f.btnPost->click();
        return 2;
    });
    TCurFile cur = Offline;
    cur.Offline = false;
    // True, although the first attempt was refused: the second one inside the dialog left nothing
    // open.
    EXPECT_TRUE(m.ExecuteServerSync(Server.get(), cur, &Journal, true));
    EXPECT_EQ(rows, QStringList({"imap|Failed"}));
    EXPECT_EQ(StatusOf(ImapFinger), oiPosted);
    EXPECT_EQ(ServerNow()->FindItem(ImapFinger)->GetPass(), QStringLiteral("pw-imap-2"));
}

TEST_F(ServerSyncTest, NothingRecordedIsNothingToPost)
{
    TfrmManager& m = SignedOn();
    TOfflineRecorder empty;
    TCurFile cur = Offline;
    int shown = 0;
    TfrmServerSync::SetPresenter([&](TfrmServerSync&) { return ++shown, 2; });
    const size_t before = Fake->Requests().size();
    // The posting is not silent here, yet an empty journal opens no dialog and sends nothing. It
    // still counts as success.
    EXPECT_TRUE(m.ExecuteServerSync(Server.get(), cur, &empty, false));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(Fake->Requests().size(), before);
}

// ---- A posting killed after each reply ----

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file; the caller has to
// check for that.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves this helper but not the test that called it. The file is closed when the
// helper returns, so the child process started later reads the complete bytes.
void PutFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Signs on, downloads the database and posts the journal of the offline copy: the client the kill
// test starts as a process of its own (the environment names the copy and the server's port).
void PostAsClient(TfrmManager& m, const QString& offlineFile)
{
    TCurFile cur;
    cur.Location = flFRDServer;
    cur.LocalFileName = offlineFile;
    cur.RemoteFileName = QFileInfo(offlineFile).fileName();
    cur.FileType = ftFRLE;
    // The key settings come from the copy's header and must be there before the key is derived in
    // the next line.
    cur.GetInfoFromFile(offlineFile);
    cur.Key = cur.KeyFromPassword(QStringLiteral("secret"), nullptr);
    // The download writes server, type and key into its record. Working on a copy keeps the
    // offline copy's own record as it is for the posting.
    TCurFile download = cur;
    ASSERT_TRUE(m.GetFLServerFile(download)) << m.LastServerResponse().toStdString();
    std::unique_ptr<TPassFile> server = m.OpenOnlineFile(download);
    TOfflineRecorder journal;
    // The journal is read from disk, so changes that an earlier process marked as posted are known
    // to this one.
    journal.InitDB(offlineFile);
    // Returns at once, since a dialog waiting for a user would hang the process.
    TfrmServerSync::SetPresenter([](TfrmServerSync&) { return 2; });
    m.ExecuteServerSync(server.get(), cur, &journal, true);
    TfrmServerSync::SetPresenter(nullptr);
}

} // namespace

TEST(ServerSyncChild, PostsTheJournalOfTheNamedCopy)
{
    // In an ordinary run the variable is missing and the test is skipped. The kill test sets it
    // for the process it starts.
    const QString file = QString::fromLocal8Bit(qgetenv("FL_SYNC_CHILD_FILE"));
    if (file.isEmpty()) GTEST_SKIP() << "the kill test's client process";
    TdmStorage storage;
    Options().SignOnMode = 1;
    Options().ReconnectAuto = false;
    Options().DeviceUuid = QStringLiteral("5f2b9c0e1d");
    TSettingsContainer settings;
    TfrmManager m(nullptr, &settings, nullptr);
    // The fake server runs in the parent process, so the child reaches it through the port that
    // the environment names.
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), qEnvironmentVariableIntValue("FL_SYNC_CHILD_PORT"),
                                  QStringLiteral("anna"), QStringLiteral("secret")));
    PostAsClient(m, file);
}

TEST_F(ServerSyncTest, KilledAfterEachReplyAndRestartedPostsEveryChangeOnce)
{
    // Takes away the conflict, so all four recorded changes are checked and posted without a
    // dialog.
    Server->FindItem(SmtpFinger)->SetCDate(45000.0);
    // Both starting states are kept as bytes and put back in every round; otherwise a round would
    // begin with changes the previous one had already posted.
    const QByteArray serverStart = Plain(*Server);
    const QByteArray offlineStart = FileBytes(Offline.LocalFileName);
    ASSERT_FALSE(offlineStart.isEmpty());
    TfrmManager& m = SignedOn();
    // Delete, two updates, the create and its document: five replies to replayed changes.
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(k);
        Fake->SetDatabase(QStringLiteral("team.frle"), serverStart);
        Fake->SetDocument(WikiFinger, QByteArray());
        PutFileBytes(Offline.LocalFileName, offlineStart);
        QFile::remove(OfflineBackupFileName(Offline.LocalFileName));
        // The log runs on through the whole test. From this index on it holds the requests of the
        // killed child and of the restarted client together.
        const size_t from = Fake->Requests().size();
        // Zero until the fork has returned. The hook tests for that, because kill with a process
        // id of 0 would signal the whole process group, this test included.
        std::atomic<pid_t> child{0};
        Fake->SetAfterReplyHook(k, [&child] {
            if (child > 0) ::kill(child, SIGKILL);
        });
        // Everything the child needs is made before the fork: it only executes.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("FL_SYNC_CHILD_FILE=" + QFile::encodeName(Offline.LocalFileName).toStdString());
        env.push_back("FL_SYNC_CHILD_PORT=" + std::to_string(Fake->Port()));
        // execve expects an array of pointers ended by a null pointer. The pointers lead into the
        // strings of env, so env must not grow or change after this.
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // On Linux this path leads to the running program, so the child is the same test binary,
        // and the filter limits it to the posting client.
        char program[] = "/proc/self/exe";
        char name[] = "server_tests";
        char filter[] = "--gtest_filter=ServerSyncChild.*";
        char* argv[] = {name, filter, nullptr};
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child's own test lines would read as a test of this run that never ended.
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execve(program, argv, envp.data());
            ::_exit(127);
        }
        // Stored at once: the child still has to start and sign on before a first replayed change
        // can be answered.
        child = pid;
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The hook is removed before the restart. It still knows the dead child's process id,
        // which the system may give to another process.
        Fake->SetAfterReplyHook(0, {});
        // Death by SIGKILL proves that the child got as far as reply k. An ordinary exit would
        // mean fewer replies than expected or a program that did not start.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // Restarted: what the journal still holds is posted again.
        PostAsClient(m, Offline.LocalFileName);
        std::map<uint32_t, int> sent;
        std::map<QString, int> updates;
        const std::vector<fltest::FakePacket> log = Fake->Requests();
        for (size_t i = from; i < log.size(); ++i) {
            const fltest::FakePacket& p = log[i];
            const uint32_t code = p.Code & 0xFFFFFF;
            ++sent[code];
            // An update carries the entry's fingerprint in Data2, which keeps the two updates
            // apart.
            if (code == csUpdateItem) ++updates[QString::fromUtf8(p.Data2)];
        }
        // One request across both processes: what was answered before the kill is not sent again,
        // and what was not yet sent follows after the restart. With k = 1 the child got one
        // answer, and the remaining changes are left to the restarted client.
        EXPECT_EQ(sent[csCreateItem], 1);
        EXPECT_EQ(sent[csDeleteItems], 1);
        // Looks at updates that were sent at all; a missing one shows in the passwords below. The
        // document's uploads are not counted, and its content is compared instead.
        for (const auto& [finger, n] : updates) EXPECT_EQ(n, 1) << finger.toStdString();
        std::unique_ptr<TPassFile> now = ServerNow();
        ASSERT_TRUE(now->FindItem(WikiFinger));
        EXPECT_EQ(Fake->Document(WikiFinger), QByteArray("%PDF-1.4 wiki"));
        EXPECT_EQ(now->FindItem(ImapFinger)->GetPass(), QStringLiteral("pw-imap-2"));
        EXPECT_EQ(now->FindItem(SmtpFinger)->GetPass(), QStringLiteral("offline-side"));
        EXPECT_FALSE(now->FindItem(OldFinger));
    }
}
