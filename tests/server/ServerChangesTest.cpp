// Changes on a shared server database: the controller's requests against the fake server's copy,
// two users signed on at once (each change of one reaching the other's open database), refusals,
// hostile pushes, the wire form of the requests and the codes only the server sends.
#include "SessionTestEnv.h"

#include "model/flAccessRights.h"
#include "model/flIconItems.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flModelUtils.h"
#include "model/flPassFileIO.h"
#include "platform/flDateTime.h"
#include "platform/flFormat.h"
#include "platform/flWinErrors.h"
#include "shell/flMainFrame.h"

#include "../fakes/FakeDatabaseTab.h"
#include "services/flModalDialogs.h"

#include <QBuffer>
#include <QImage>

using namespace fl::server;

namespace {

const QString kDb = QStringLiteral("team.frld");

// An open server database as the manager reaches it.
class ServerTab : public FakeDatabaseTab {
public:
    ServerTab(const QByteArray& container, int port) : FakeDatabaseTab(kDb, flFRDServer)
    {
        Cur.FLServer = QStringLiteral("localhost");
        Cur.ServerPort = port;
        Loaded = fltest::ReadPlainContainer(container);
    }
    TPassFile* Database() const override { return Loaded.get(); }
    void PostEntryChanged(TInfo2Item*) override { ++Posts; }
    void PostFolderChanged(TInfo2Items*) override { ++Posts; }
    std::unique_ptr<TPassFile> Loaded;
    int Posts = 0;
};

// Every item in tree order: fingerprint, folder path, kind, name, user, password, category.
void DumpItems(const TInfo2Items& list, const QString& path, QStringList& out)
{
    for (const auto& item : list) {
        out << QStringList{item->FingerPrint(), path, item->IsGroup() ? "F" : "E", item->ID(), item->GetLogin(),
                           item->GetPass(), item->Category()}
                   .join(QLatin1Char('|'));
        if (item->IsGroup()) DumpItems(item->SubItems(), path + QLatin1Char('/') + item->ID(), out);
    }
}

void Walk(const TInfo2Items& list, const std::function<void(TInfo2Item*)>& visit)
{
    for (const auto& item : list) {
        visit(item.get());
        if (item->IsGroup()) Walk(item->SubItems(), visit);
    }
}

QString Dump(const TPassFile& db)
{
    QStringList out;
    DumpItems(db.Passwords(), QString(), out);
    out << QStringLiteral("--bin");
    DumpItems(db.TrashCan(), QString(), out);
    out << QStringLiteral("--icons");
    for (int i = 0; i < db.IconItems().Count(); ++i)
        out << QString::number(db.IconItems()[i]->CRC) + (db.IconItems()[i]->Hidden ? " hidden" : "");
    out << QStringLiteral("--templates");
    for (const auto& t : db.GenTemplates()) out << t->ID + QLatin1Char('|') + t->TemplateName;
    out << QStringLiteral("--categories") << db.Categories;
    out << QStringLiteral("--props") << db.Comments << db.Hint;
    return out.join(QLatin1Char('\n'));
}

QByteArray OneEntry(const TInfo2Item& item)
{
    TPassFile db;
    db.Passwords().Add()->Assign(item);
    return db.SaveToBytes(false, TKey256{});
}

QByteArray IconData(QRgb colour)
{
    TIconItem icon(nullptr);
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(colour);
    icon.SetIcon(small, true);
    icon.SetIcon(small.scaled(32, 32), false);
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    icon.SaveToStream(b);
    return b.data();
}

} // namespace

class ServerChangesTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        StartFake();
        Fake->SetUser("anna", Anna());
        fltest::FakeUser bert = Anna();
        bert.Json = UserJson(QStringLiteral("bert"));
        Fake->SetUser("bert", bert);
        // The shared database: Mail/Work folders, two entries in Mail, one at the top.
        TPassFile db;
        db.FingerPrint = QStringLiteral("{DB-TEAM}");
        TInfo2Item* mail = db.Passwords().AddEntry(icPassword);
        mail->SetIsGroup(true);
        mail->SetID(QStringLiteral("Mail"));
        TInfo2Item* work = mail->SubItems().AddEntry(icPassword);
        work->SetIsGroup(true);
        work->SetID(QStringLiteral("Work"));
        for (const char* name : {"imap", "smtp"}) {
            TInfo2Item* e = mail->SubItems().AddEntry(icPassword);
            e->SetID(QString::fromLatin1(name));
            e->SetPass(QStringLiteral("pw-") + QString::fromLatin1(name));
        }
        TInfo2Item* top = db.Passwords().AddEntry(icPassword);
        top->SetID(QStringLiteral("router"));
        Initial = db.SaveToBytes(false, TKey256{});
        Fake->SetDatabase(kDb, Initial);
    }
    void TearDown() override
    {
        SetActiveView(nullptr);
        B.reset();
        BTab.reset();
        ATab.reset();
        SessionTest::TearDown();
    }

    // Anna in the test's manager, Bert in a second one, each with the database open.
    void SignOnBoth()
    {
        TfrmManager& a = Signed();
        ASSERT_TRUE(a.ServerSignedOn());
        ATab = std::make_unique<ServerTab>(Initial, Fake->Port());
        a.OnFindServerFrame = [this](const QString& n) -> IDatabaseView* {
            return n.compare(kDb, Qt::CaseInsensitive) == 0 ? ATab.get() : nullptr;
        };
        B = std::make_unique<TfrmManager>(nullptr, &Settings, Ini.get());
        ASSERT_TRUE(B->ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("bert"),
                                       QStringLiteral("secret")));
        BTab = std::make_unique<ServerTab>(Initial, Fake->Port());
        B->OnFindServerFrame = [this](const QString& n) -> IDatabaseView* {
            return n.compare(kDb, Qt::CaseInsensitive) == 0 ? BTab.get() : nullptr;
        };
        SetActiveView(ATab.get());
    }
    QString ServerDump() const { return Dump(*fltest::ReadPlainContainer(Fake->Database(kDb))); }
    // Reads what the server pushed to Bert until his copy matches the server's.
    bool BCatchesUp(const std::function<bool()>& until = {})
    {
        auto done = [&] { return until ? until() : Dump(*BTab->Loaded) == ServerDump(); };
        PumpUntil(
            [&] {
                B->TimerConnectionTimer();
                return done();
            },
            10000);
        return done();
    }
    // Lets every frame the server sent Bert arrive and be handled.
    void BDrains()
    {
        ASSERT_TRUE(Fake->WaitQueueEmpty());
        for (int i = 0; i < 20; ++i) {
            B->TimerConnectionTimer();
            QCoreApplication::processEvents();
        }
    }
    TInfo2Item* A(const QString& name) const
    {
        std::function<TInfo2Item*(const TInfo2Items&)> find = [&](const TInfo2Items& l) -> TInfo2Item* {
            for (const auto& item : l) {
                if (item->ID() == name) return item.get();
                if (item->IsGroup())
                    if (TInfo2Item* f = find(item->SubItems())) return f;
            }
            return nullptr;
        };
        return find(ATab->Loaded->Passwords());
    }
    // The requests the fake logged with that code.
    std::vector<fltest::FakePacket> Sent(uint32_t code) const { return SignOns(code); }

    QByteArray Initial;
    std::unique_ptr<TfrmManager> B;
    std::unique_ptr<ServerTab> ATab, BTab;
};

TEST_F(ServerChangesTest, EachChangeOfOneUserReachesTheOther)
{
    SignOnBoth();
    const TCurFile& file = ATab->CurrentFile();
    TPassFile& a = *ATab->Loaded;
    TInfo2Item* mail = A(QStringLiteral("Mail"));
    TInfo2Item* work = A(QStringLiteral("Work"));
    ASSERT_TRUE(mail && work);

    // Entry created in a folder, then changed.
    TInfo2Item* entry = mail->SubItems().AddEntry(icPassword);
    entry->SetID(QStringLiteral("webmail"));
    entry->SetPass(QStringLiteral("s3cret"));
    a.AddToIndex(entry);
    ASSERT_TRUE(B->ServerSignedOn());
    ASSERT_TRUE(Manager->CreateItem(file, mail, entry)) << Manager->LastServerResponse().toStdString();
    EXPECT_TRUE(BCatchesUp());
    entry->SetPass(QStringLiteral("changed"));
    ASSERT_TRUE(Manager->UpdateItem(file, entry));
    EXPECT_TRUE(BCatchesUp());
    // Folder created, renamed, its properties changed; the entry moved into it.
    TInfo2Item* folder = a.Passwords().AddEntry(icPassword);
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("Shop"));
    a.AddToIndex(folder);
    ASSERT_TRUE(Manager->CreateFolder(file, nullptr, folder));
    EXPECT_TRUE(BCatchesUp());
    ASSERT_TRUE(Manager->RenameFolder(file, folder, QStringLiteral("Shops")));
    folder->SubItems().SetID(QStringLiteral("Shops"));
    EXPECT_TRUE(BCatchesUp());
    folder->SetCategory(QStringLiteral("Retail"));
    ASSERT_TRUE(Manager->UpdateFolder(file, folder));
    EXPECT_TRUE(BCatchesUp());
    ASSERT_TRUE(Manager->MoveItem(file, entry, folder));
    entry->SetCollection(&folder->SubItems());
    EXPECT_TRUE(BCatchesUp());
    // Into the recycle bin, back, and deleted for good: the replies change A's copy too.
    const QString entryId = entry->FingerPrint();
    ASSERT_TRUE(Manager->MoveToTrash(file, {entryId}, QStringLiteral("old")));
    EXPECT_NE(a.TrashCan().FindByFinger(entryId, true), nullptr);
    EXPECT_TRUE(BCatchesUp());
    ASSERT_TRUE(Manager->RestoreFromTrash(file, {entryId}));
    EXPECT_EQ(a.TrashCan().FindByFinger(entryId, true), nullptr);
    EXPECT_TRUE(BCatchesUp());
    ASSERT_TRUE(Manager->DeleteItems(file, {entryId}, QString()));
    EXPECT_EQ(a.FindItem(entryId), nullptr);
    EXPECT_TRUE(BCatchesUp());
    // A custom icon by its picture's CRC, and a generator template.
    TIconItem* icon = a.IconItems().Add();
    {
        QByteArray bytes = IconData(qRgb(200, 10, 10));
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        icon->LoadFromStream(b);
    }
    ASSERT_TRUE(Manager->AddImage(file, icon));
    EXPECT_TRUE(BCatchesUp());
    ASSERT_TRUE(Manager->DeleteImage(file, icon));
    icon->Hidden = true;
    EXPECT_TRUE(BCatchesUp());
    TGenTemplate* tpl = a.GenTemplates().Add();
    tpl->ID = QStringLiteral("{TPL-1}");
    tpl->TemplateName = QStringLiteral("Long");
    ASSERT_TRUE(Manager->AddGenTemplate(file, tpl));
    EXPECT_TRUE(BCatchesUp());
    ASSERT_TRUE(Manager->DeleteGenTemplate(file, tpl));
    a.GenTemplates().Delete(0);
    EXPECT_TRUE(BCatchesUp());
    EXPECT_EQ(Dump(a), ServerDump());

    // Categories, icons by name and the database's properties reach the server's copy.
    ASSERT_TRUE(Manager->AddCategory(file, QStringLiteral("Banking")));
    ASSERT_TRUE(Manager->AddCategory(file, QStringLiteral("Mail")));
    ASSERT_TRUE(Manager->DeleteCategory(file, QStringLiteral("Mail")));
    a.Comments = QStringLiteral("shared by the team");
    a.Hint = QStringLiteral("ask Anna");
    ASSERT_TRUE(Manager->UpdateDatabase(file, &a));
    TIconItem named(nullptr);
    {
        QByteArray bytes = IconData(qRgb(0, 90, 200));
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        named.LoadFromStream(b);
    }
    named.Name = QStringLiteral("bank");
    ASSERT_TRUE(Manager->UpdateIconItem(file, &named));
    std::unique_ptr<TPassFile> server = fltest::ReadPlainContainer(Fake->Database(kDb));
    EXPECT_EQ(server->Categories, QStringList({"Banking"}));
    EXPECT_EQ(server->Comments, a.Comments);
    EXPECT_EQ(server->Hint, a.Hint);
    ASSERT_NE(server->IconItems().FindByName(QStringLiteral("bank")), nullptr);
    ASSERT_TRUE(Manager->DeleteIconItem(file, QStringLiteral("bank")));
    ASSERT_TRUE(Manager->ClearCategories(file));
    server = fltest::ReadPlainContainer(Fake->Database(kDb));
    EXPECT_EQ(server->IconItems().FindByName(QStringLiteral("bank")), nullptr);
    EXPECT_TRUE(server->Categories.isEmpty());

    // An import pushed by the server merges into the folder of the same name in other case.
    TPassFile import;
    TInfo2Item* same = import.Passwords().AddEntry(icPassword);
    same->SetIsGroup(true);
    same->SetID(QStringLiteral("MAIL"));
    same->SubItems().AddEntry(icPassword)->SetID(QStringLiteral("pop3"));
    import.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("printer"));
    fltest::FakePacket p;
    p.Code = csMakeImport;
    p.Text = kDb.toUtf8();
    p.Data = import.SaveToBytes(false, TKey256{});
    Fake->PushToUser("bert", p);
    ASSERT_TRUE(BCatchesUp([&] { return BTab->Loaded->FindItem(same->SubItems()[0]->FingerPrint()) != nullptr; }));
    TPassFile& b = *BTab->Loaded;
    TInfo2Item* bMail = b.FindItem(mail->FingerPrint());
    ASSERT_NE(bMail, nullptr);
    EXPECT_EQ(b.FindItem(same->SubItems()[0]->FingerPrint())->Collection(), &bMail->SubItems());
    EXPECT_EQ(b.FindItem(same->FingerPrint()), nullptr); // merged, not added
    EXPECT_EQ(b.FindItem(import.Passwords()[1]->FingerPrint())->Collection(), &b.Passwords());
}

TEST_F(ServerChangesTest, EchoOfOwnChangesLeavesTheCopyAsItIs)
{
    SignOnBoth();
    Fake->SetEcho(true);
    const TCurFile& file = ATab->CurrentFile();
    TPassFile& a = *ATab->Loaded;
    TInfo2Item* mail = A(QStringLiteral("Mail"));
    TInfo2Item* entry = mail->SubItems().AddEntry(icPassword);
    entry->SetID(QStringLiteral("echoed"));
    a.AddToIndex(entry);
    ASSERT_TRUE(Manager->CreateItem(file, mail, entry));
    ASSERT_TRUE(Manager->MoveToTrash(file, {entry->FingerPrint()}, QString()));
    ASSERT_TRUE(Fake->WaitQueueEmpty());
    for (int i = 0; i < 20; ++i) {
        Manager->TimerConnectionTimer();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(Dump(a), ServerDump());
    EXPECT_TRUE(BCatchesUp());
}

TEST_F(ServerChangesTest, RefusalsLeaveTheCopyAsTheServerHasIt)
{
    SignOnBoth();
    const TCurFile& file = ATab->CurrentFile();
    const QString before = ServerDump();
    struct Op {
        const char* Name;
        uint32_t Code;
        std::function<bool(TfrmManager&)> Run;
    };
    TInfo2Item* imap = A(QStringLiteral("imap"));
    TInfo2Item* work = A(QStringLiteral("Work"));
    // Made for the requests only: a refused create leaves the local copy as it was.
    TInfo2Item fresh(nullptr);
    fresh.SetID(QStringLiteral("fresh"));
    TInfo2Item freshFolder(nullptr);
    freshFolder.SetIsGroup(true);
    freshFolder.SetID(QStringLiteral("Fresh"));
    const std::vector<Op> ops = {
        {"create", csCreateItem, [&](TfrmManager& m) { return m.CreateItem(file, work, &fresh); }},
        {"create folder", csCreateFolder, [&](TfrmManager& m) { return m.CreateFolder(file, nullptr, &freshFolder); }},
        {"update folder", csUpdateFolder, [&](TfrmManager& m) { return m.UpdateFolder(file, work); }},
        {"restore", csRestoreFromTrash, [&](TfrmManager& m) { return m.RestoreFromTrash(file, {imap->FingerPrint()}); }},
        {"update", csUpdateItem, [&](TfrmManager& m) { return m.UpdateItem(file, imap); }},
        {"rename", csRenameFolder, [&](TfrmManager& m) { return m.RenameFolder(file, work, QStringLiteral("W")); }},
        {"move", csMoveItem, [&](TfrmManager& m) { return m.MoveItem(file, imap, nullptr); }},
        {"trash", csMoveToTrash, [&](TfrmManager& m) { return m.MoveToTrash(file, {imap->FingerPrint()}, {}); }},
        {"delete", csDeleteItems, [&](TfrmManager& m) { return m.DeleteItems(file, {imap->FingerPrint()}, {}); }},
    };
    struct Refusal {
        uint32_t Result;
        bool Drop;
        const char* TextId; // the text LastServerResponse gives; null: the server's own
    };
    const std::vector<Refusal> refusals = {
        {2, false, "IDS_27"}, {3, false, "IDS_28"}, {4, false, "IDS_29"}, {9, false, nullptr}, {0, true, nullptr},
    };
    int round = 0;
    for (const Op& op : ops)
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(std::string(op.Name) + " result " + std::to_string(r.Result) + (r.Drop ? " dropped" : ""));
            // After a dropped connection: the notice of the loss comes first, then a new sign-on
            // (on a loaded machine a sign-on may time out: a few tries).
            for (int tries = 0; tries < 3 && !Manager->Client().TcpClient().Connected(); ++tries) {
                for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
                Signed();
            }
            ASSERT_TRUE(Manager->Client().TcpClient().Connected()) << Manager->LastServerResponse().toStdString();
            fltest::FakeRule rule;
            rule.User = "anna";
            rule.Code = op.Code;
            rule.Result = r.Result;
            rule.Text = "server says no";
            rule.Drop = r.Drop;
            Fake->ClearRules();
            Fake->AddRule(rule);
            const QString a = Dump(*ATab->Loaded);
            EXPECT_FALSE(op.Run(*Manager));
            const QString text = Manager->LastServerResponse();
            if (r.TextId) EXPECT_EQ(text, Manager->Text(r.TextId));
            else if (!r.Drop) EXPECT_EQ(text, QStringLiteral("server says no"));
            else EXPECT_FALSE(text.isEmpty());
            EXPECT_EQ(ServerDump(), before);
            EXPECT_EQ(Dump(*ATab->Loaded), a);
            ++round;
        }
    Fake->ClearRules();
    EXPECT_EQ(round, int(ops.size() * refusals.size()));
}

// Each refused request says what failed: the server's text, the text of its result, or the
// result's number; a connection lost before the reply says that, never what the request before
// it (the policy check's 20 after the database list) was answered.
TEST_F(ServerChangesTest, EveryRefusedRequestSaysWhatFailed)
{
    TfrmManager& a = Signed();
    ASSERT_TRUE(a.ServerSignedOn());
    ATab = std::make_unique<ServerTab>(Initial, Fake->Port());
    a.OnFindServerFrame = [this](const QString& n) -> IDatabaseView* {
        return n.compare(kDb, Qt::CaseInsensitive) == 0 ? ATab.get() : nullptr;
    };
    SetActiveView(ATab.get());
    const TCurFile& file = ATab->CurrentFile();
    TCurFile download = file;
    TInfo2Item* imap = A(QStringLiteral("imap"));
    TFRDAccessRights right;
    right.ID = NewFingerPrint();
    struct Op {
        const char* Name;
        uint32_t Code;
        std::function<bool()> Run;
    };
    const std::vector<Op> ops = {
        {"download", csGetFile, [&] { return a.GetFLServerFile(download); }},
        {"update", csUpdateItem, [&] { return a.UpdateItem(file, imap); }},
        {"database properties", csUpdateDatabase, [&] { return a.UpdateDatabase(file, ATab->Loaded.get()); }},
        {"grant access", csAddPermission, [&] { return a.AddPermission(imap, right); }},
        {"seal", csRequestApproval, [&] { return a.RequestApproval(file, imap, QStringLiteral("audit")); }},
    };
    struct Case {
        uint32_t Result;
        QByteArray Text;
        bool Close; // the connection ends instead of a reply
        QStringList Expected; // any of these
    };
    const std::vector<Case> cases = {
        {20, "", false, {"Error code: 20"}},
        {21, "", false, {"Error code: 21"}},
        {22, "", false, {"Error code: 22"}},
        {23, "", false, {"Error code: 23"}},
        {33, "", false, {"Error code: 33"}},
        {34, "", false, {"Error code: 34"}},
        {49, "", false, {"Error code: 49"}},
        {49, "Quota used up.", false, {"Quota used up."}},
        {4, "", false, {"Access denied."}},
        // Seen as a broken read or as the peer's close, whichever comes first.
        {0, "", true, {fl::WinErrorText(fl::WinErrorUnexpNetErr), fl::WinErrorText(fl::WinErrorNotConnected)}},
    };
    for (const Op& op : ops)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(op.Name) + " result " + std::to_string(c.Result) + (c.Close ? " closed" : ""));
            for (int tries = 0; tries < 3 && !a.Client().TcpClient().Connected(); ++tries) {
                for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
                Signed();
            }
            ASSERT_TRUE(a.Client().TcpClient().Connected()) << a.LastServerResponse().toStdString();
            // The list, then the policy check, which the fake answers "current" (20).
            ASSERT_TRUE(a.GetServerDatabases());
            Fake->SetHandler(op.Code, [c](const fltest::FakePacket&) {
                fltest::FakeReply r;
                r.Packet.Result = c.Result;
                r.Packet.Text = c.Text;
                r.Close = c.Close;
                return r;
            });
            EXPECT_FALSE(op.Run());
            const QString text = a.LastServerResponse();
            EXPECT_TRUE(c.Expected.contains(text)) << text.toStdString();
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(); // a lost connection is let go
        }
}

TEST_F(ServerChangesTest, LocksAndPartialDeletes)
{
    SignOnBoth();
    const TCurFile& file = ATab->CurrentFile();
    TInfo2Item* imap = A(QStringLiteral("imap"));
    ASSERT_TRUE(Manager->LockItem(file, imap));
    EXPECT_EQ(Fake->LockHolder(imap->FingerPrint()), QByteArray("anna"));
    // Bert's lock of the same entry is refused and says why.
    TInfo2Item* bImap = BTab->Loaded->FindItem(imap->FingerPrint());
    Shown.clear();
    EXPECT_FALSE(B->LockItem(BTab->CurrentFile(), bImap));
    EXPECT_EQ(Shown, QStringList({"Error locking the item.\r\nThe item is locked by anna."}));
    ASSERT_TRUE(Manager->UnlockItem(file, imap));
    EXPECT_TRUE(B->LockItem(BTab->CurrentFile(), bImap));
    // A lock granted for another object is no lock.
    Fake->SetHandler(csLockItem, [](const fltest::FakePacket&) {
        fltest::FakeReply r;
        r.Packet.Data2 = "{SOMETHING-ELSE}";
        return r;
    });
    Shown.clear();
    EXPECT_FALSE(Manager->LockItem(file, A(QStringLiteral("smtp"))));
    EXPECT_EQ(Shown.filter(QStringLiteral("Error locking the item.")).size(), 1);

    // Three deletes, one refused: the two done leave both copies, the call reports the text.
    TInfo2Item* mail = A(QStringLiteral("Mail"));
    const QStringList three{A(QStringLiteral("imap"))->FingerPrint(), A(QStringLiteral("smtp"))->FingerPrint(),
                            A(QStringLiteral("router"))->FingerPrint()};
    fltest::FakeRule rule;
    rule.Code = csDeleteItems;
    rule.Fingerprint = three[1];
    Fake->AddRule(rule);
    EXPECT_FALSE(Manager->DeleteItems(file, three, QStringLiteral("tidy")));
    EXPECT_EQ(Manager->LastServerResponse(), QStringLiteral("Access denied"));
    EXPECT_EQ(ATab->Loaded->FindItem(three[0]), nullptr);
    EXPECT_NE(ATab->Loaded->FindItem(three[1]), nullptr);
    EXPECT_EQ(ATab->Loaded->FindItem(three[2]), nullptr);
    EXPECT_EQ(Dump(*ATab->Loaded), ServerDump());
    EXPECT_TRUE(BCatchesUp());
    EXPECT_NE(mail, nullptr);
}

TEST_F(ServerChangesTest, HostilePushesChangeNothing)
{
    SignOnBoth();
    TPassFile& b = *BTab->Loaded;
    TInfo2Item* imap = b.FindItem(A(QStringLiteral("imap"))->FingerPrint());
    TInfo2Item* mail = b.FindItem(A(QStringLiteral("Mail"))->FingerPrint());
    TInfo2Item* work = b.FindItem(A(QStringLiteral("Work"))->FingerPrint());
    ASSERT_TRUE(imap && mail && work);
    TInfo2Item changed(nullptr);
    changed.Assign(*imap);
    changed.SetPass(QStringLiteral("hijacked"));
    const QByteArray stream = OneEntry(changed);
    // Bert may not read the Work folder: what is created in it stays out of his copy.
    work->SetAccessDenyFlag(arRead | arUse);
    TInfo2Item unreadable(nullptr);
    unreadable.SetID(QStringLiteral("hidden"));
    auto packet = [](uint32_t code, const QByteArray& text, const QByteArray& data, const QByteArray& data2) {
        fltest::FakePacket p;
        p.Code = code;
        p.Text = text;
        p.Data = data;
        p.Data2 = data2;
        return p;
    };
    const QByteArray db = kDb.toUtf8();
    const QByteArray id = imap->FingerPrint().toUtf8();
    struct Case {
        const char* Name;
        fltest::FakePacket Packet;
    };
    const std::vector<Case> cases = {
        {"unknown database", packet(csUpdateItem, "other.frld", stream, id)},
        {"unknown object", packet(csUpdateItem, db, stream, "{NOT-THERE}")},
        {"fingerprint mismatch", packet(csUpdateItem, db, stream, mail->FingerPrint().toUtf8())},
        {"no database", packet(csUpdateItem, db, QByteArray(), id)},
        {"cut short", packet(csUpdateItem, db, stream.left(stream.size() / 2), id)},
        {"garbage", packet(csCreateItem, db, QByteArray(5000, 'x'), QByteArray())},
        {"folder into its own child", packet(csMoveItem, db, work->FingerPrint().toUtf8(), mail->FingerPrint().toUtf8())},
        {"folder into itself", packet(csMoveItem, db, mail->FingerPrint().toUtf8(), mail->FingerPrint().toUtf8())},
        {"unreadable entry created", packet(csCreateItem, db, OneEntry(unreadable), work->FingerPrint().toUtf8())},
        {"rename to nothing", packet(csRenameFolder, db, QByteArray(), mail->FingerPrint().toUtf8())},
        {"folder deleted as entry", packet(csEntryDeleted, db, QByteArray(), mail->FingerPrint().toUtf8())},
        {"icon without number", packet(csAddImage, db, IconData(qRgb(1, 2, 3)), "twelve")},
        {"template without XML", packet(csAddGenTemplate, db, "<<<", "{T}")},
    };
    const QString before = Dump(b);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake->PushToUser("bert", c.Packet);
        BDrains();
        EXPECT_EQ(Dump(b), before);
    }
    // The same database name on another server takes no pushes.
    BTab->Cur.FLServer = QStringLiteral("elsewhere.example");
    Fake->PushToUser("bert", packet(csUpdateItem, db, stream, id));
    BDrains();
    EXPECT_EQ(Dump(b), before);
    BTab->Cur.FLServer = QStringLiteral("localhost");

    // A change that leaves an entry Bert may neither use nor read takes it away, nodes first.
    imap->SetAccessDenyFlag(arRead | arUse);
    const QString imapId = imap->FingerPrint();
    Fake->PushToUser("bert", packet(csUpdateItem, db, stream, id));
    BDrains();
    EXPECT_EQ(b.FindItem(imapId), nullptr);

    // While Bert's editor is open a pushed delete waits; it applies once the dialog closed.
    TInfo2Item* smtp = b.FindItem(A(QStringLiteral("smtp"))->FingerPrint());
    ASSERT_NE(smtp, nullptr);
    const QString smtpId = smtp->FingerPrint();
    const QString during = Dump(b);
    BeginModalDialog();
    Fake->PushToUser("bert", packet(csEntryDeleted, db, QByteArray(), smtpId.toUtf8()));
    Fake->PushToUser("bert", packet(csRenameFolder, db, "Post", mail->FingerPrint().toUtf8()));
    BDrains();
    EXPECT_EQ(Dump(b), during);
    EXPECT_EQ(B->Client().QueuedPushes(), 2);
    EndModalDialog();
    PumpUntil([&] { return B->Client().QueuedPushes() == 0; }, 10000);
    EXPECT_EQ(b.FindItem(smtpId), nullptr);
    EXPECT_EQ(mail->ID(), QStringLiteral("Post"));
}

// Folders pushed with an import or a new folder may repeat fingerprints below their top level, of
// items Bert holds or of items earlier in the same push: each known fingerprint keeps finding its
// item, the repeats stay out, and a later change reaches the item it names.
TEST_F(ServerChangesTest, PushedFoldersNeverRepeatAKnownFingerprint)
{
    SignOnBoth();
    TPassFile& b = *BTab->Loaded;
    TInfo2Item* imap = b.FindItem(A(QStringLiteral("imap"))->FingerPrint());
    TInfo2Item* work = b.FindItem(A(QStringLiteral("Work"))->FingerPrint());
    ASSERT_TRUE(imap && work);
    const QString imapId = imap->FingerPrint(), workId = work->FingerPrint();
    // A folder of the given name holding a copy of each item.
    auto folder = [](TInfo2Items& in, const QString& name, std::vector<const TInfo2Item*> copies) {
        TInfo2Item* f = in.AddEntry(icPassword);
        f->SetIsGroup(true);
        f->SetID(name);
        for (const TInfo2Item* c : copies) f->SubItems().AddEntry(icPassword)->Assign(*c);
        return f;
    };
    // Bert's entry under its own fingerprint with another password.
    TInfo2Item hijacked(nullptr);
    hijacked.Assign(*imap);
    hijacked.SetPass(QStringLiteral("hijacked"));
    // New entries, each pushed in one case only.
    std::vector<std::unique_ptr<TInfo2Item>> fresh;
    for (const char* id : {"{FRESH-1}", "{FRESH-2}"}) {
        fresh.push_back(std::make_unique<TInfo2Item>(nullptr));
        fresh.back()->SetID(QStringLiteral("fresh"));
        fresh.back()->SetFingerPrint(QString::fromLatin1(id));
    }
    auto count = [&] {
        int n = 0;
        Walk(b.Passwords(), [&](TInfo2Item*) { ++n; });
        return n;
    };
    struct Case {
        const char* Name;
        uint32_t Code;
        std::function<void(TPassFile&)> Make;
        int NewItems; // what the push adds to Bert's copy
    };
    const std::vector<Case> cases = {
        {"import: a held entry below a new folder", csMakeImport,
         [&](TPassFile& p) { folder(p.Passwords(), "Imp1", {&hijacked, fresh[0].get()}); }, 2},
        {"import: a held folder below a new folder", csMakeImport,
         [&](TPassFile& p) { folder(p.Passwords(), "Imp2", {work}); }, 1},
        {"import: one new entry twice in a folder", csMakeImport,
         [&](TPassFile& p) {
             TInfo2Item* f = folder(p.Passwords(), "Imp3", {});
             folder(f->SubItems(), "Inner", {fresh[1].get(), fresh[1].get()});
         },
         3},
        {"import: a new entry at the top and again in a folder", csMakeImport,
         [&](TPassFile& p) {
             TInfo2Item* top = p.Passwords().AddEntry(icPassword);
             top->SetID(QStringLiteral("top"));
             folder(p.Passwords(), "Imp4", {top});
         },
         2},
        {"import: a new folder merged into Mail repeats a held entry", csMakeImport,
         [&](TPassFile& p) {
             TInfo2Item* mail = folder(p.Passwords(), "mail", {});
             folder(mail->SubItems(), "Fresh", {&hijacked});
         },
         1},
        {"import: a folder holding its own fingerprint", csMakeImport,
         [&](TPassFile& p) {
             TInfo2Item* f = folder(p.Passwords(), "Imp5", {});
             folder(f->SubItems(), "Self", {})->SetFingerPrint(f->FingerPrint());
         },
         1},
        {"new folder: a held folder below it", csCreateFolder,
         [&](TPassFile& p) { folder(p.Passwords(), "Created", {work, &hijacked}); }, 1},
    };
    const QByteArray db = kDb.toUtf8();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPassFile pushed;
        c.Make(pushed);
        const int before = count();
        fltest::FakePacket p;
        p.Code = c.Code;
        p.Text = db;
        p.Data = pushed.SaveToBytes(false, TKey256{});
        Fake->PushToUser("bert", p);
        BDrains();
        EXPECT_EQ(count(), before + c.NewItems);
        Walk(b.Passwords(), [&](TInfo2Item* item) {
            EXPECT_EQ(b.FindItem(item->FingerPrint()), item) << item->ID().toStdString();
        });
        EXPECT_EQ(b.FindItem(imapId), imap);
        EXPECT_EQ(imap->GetPass(), QStringLiteral("pw-imap"));
        EXPECT_EQ(b.FindItem(workId), work);
    }
    // The pushed delete frees the entry it names and leaves no other of its fingerprint behind.
    fltest::FakePacket del;
    del.Code = csEntryDeleted;
    del.Text = db;
    del.Data2 = imapId.toUtf8();
    Fake->PushToUser("bert", del);
    BDrains();
    EXPECT_EQ(b.FindItem(imapId), nullptr);
    Walk(b.Passwords(), [&](TInfo2Item* item) { EXPECT_NE(item->GetPass(), QStringLiteral("hijacked")); });
}

TEST_F(ServerChangesTest, WireForms)
{
    SignOnBoth();
    const TCurFile& file = ATab->CurrentFile();
    TPassFile& a = *ATab->Loaded;
    TInfo2Item* imap = A(QStringLiteral("imap"));
    TInfo2Item* smtp = A(QStringLiteral("smtp"));
    TInfo2Item* mail = A(QStringLiteral("Mail"));
    TInfo2Item* work = A(QStringLiteral("Work"));

    // Lists: one element without CR LF, several joined by it; an empty reason sends no data.
    const QString imapId = imap->FingerPrint();
    ASSERT_TRUE(Manager->MoveToTrash(file, {imapId}, QString()));
    ASSERT_TRUE(Manager->RestoreFromTrash(file, {imapId}));
    TInfo2Item* extra = mail->SubItems().AddEntry(icPassword);
    a.AddToIndex(extra);
    ASSERT_TRUE(Manager->CreateItem(file, mail, extra));
    const QString extraId = extra->FingerPrint();
    const QString routerId = A(QStringLiteral("router"))->FingerPrint();
    ASSERT_TRUE(Manager->DeleteItems(file, {extraId, routerId}, QStringLiteral("gone")));
    const auto trash = Sent(csMoveToTrash);
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0].Text, kDb.toUtf8());
    EXPECT_EQ(trash[0].Data, QByteArray());
    EXPECT_EQ(trash[0].Data2, imapId.toUtf8());
    const auto deleted = Sent(csDeleteItems);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].Data, QByteArray("gone"));
    EXPECT_EQ(deleted[0].Data2, (extraId + "\r\n" + routerId).toUtf8());

    // An update two folders deep raises both folders' dates before the copy travels.
    TInfo2Item* deep = work->SubItems().AddEntry(icPassword);
    a.AddToIndex(deep);
    mail->SetCDate(1000.0);
    work->SetCDate(1000.0);
    ASSERT_TRUE(Manager->CreateItem(file, work, deep));
    const double start = fl::Now();
    ASSERT_TRUE(Manager->UpdateItem(file, deep));
    EXPECT_GE(mail->CDate(), start - 1.0 / 86400);
    EXPECT_GE(work->CDate(), start - 1.0 / 86400);
    const auto updates = Sent(csUpdateItem);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].Data2, deep->FingerPrint().toUtf8());
    EXPECT_GE(fltest::ReadPlainContainer(updates[0].Data)->Passwords()[0]->CDate(), start - 1.0 / 86400);
    // A top-level create sends no parent.
    TInfo2Item* top = a.Passwords().AddEntry(icPassword);
    ASSERT_TRUE(Manager->CreateItem(file, nullptr, top));
    EXPECT_EQ(Sent(csCreateItem).back().Data2, QByteArray());

    // A generator template: the declaration and the template's element, nothing else.
    TGenTemplate* tpl = a.GenTemplates().Add();
    tpl->ID = QStringLiteral("{TPL-9}");
    ASSERT_TRUE(Manager->AddGenTemplate(file, tpl));
    QByteArray element;
    tpl->SaveToXml(element);
    const auto templates = Sent(csAddGenTemplate);
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates[0].Data, "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + element);
    EXPECT_EQ(templates[0].Data2, QByteArray("{TPL-9}"));

    // An icon added and deleted names the same CRC.
    TIconItem* icon = a.IconItems().Add();
    {
        QByteArray bytes = IconData(qRgb(9, 9, 9));
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        icon->LoadFromStream(b);
    }
    ASSERT_TRUE(Manager->AddImage(file, icon));
    ASSERT_TRUE(Manager->DeleteImage(file, icon));
    ASSERT_EQ(Sent(csAddImage).size(), 1u);
    EXPECT_EQ(Sent(csAddImage)[0].Data2, Sent(csDeleteImage)[0].Data2);
    EXPECT_EQ(Sent(csAddImage)[0].Data2, QByteArray::number(icon->CRC));

    // Rights by the database's fingerprint; a revoke keeps the CR LF of its one entry.
    TFRDAccessRights* right = a.AccessPermissions().Add();
    right->ID = QStringLiteral("{R-1}");
    right->UserID = QStringLiteral("BERT-ID");
    ASSERT_TRUE(Manager->AddPermission(imap, *right));
    EXPECT_EQ(Fake->Rights().at(QStringLiteral("{R-1}")), right->SaveToJSON());
    EXPECT_EQ(Sent(csAddPermission)[0].Text, QByteArray("{DB-TEAM}"));
    ASSERT_TRUE(Manager->RevokePermission({imap}));
    EXPECT_EQ(Sent(csRevokePermission)[0].Data, (imap->FingerPrint() + "\r\n").toUtf8());
    ASSERT_TRUE(Manager->DeletePermission(*right));
    EXPECT_TRUE(Fake->Rights().empty());

    // A folder's seal covers its entries: approval asked (2), then broken (4).
    a.UserID = QStringLiteral("ANNA-ID");
    a.AccessPolicy = true;
    TFRDAccessRights* seal = a.AccessPermissions().Add();
    seal->ID = QStringLiteral("{SEAL-1}");
    seal->Issuer = QStringLiteral("BERT-ID");
    seal->SealStatus = 1;
    seal->ItemAllowRights = QStringList{mail->FingerPrint() + QStringLiteral("=1")};
    ASSERT_EQ(a.GetActiveSeal(smtp), seal);
    ASSERT_TRUE(Manager->RequestApproval(file, smtp, QStringLiteral("audit")));
    EXPECT_EQ(seal->SealStatus, 2);
    const auto approval = Sent(csRequestApproval);
    EXPECT_EQ(approval[0].Data, ("{SEAL-1}=" + smtp->FingerPrint()).toUtf8());
    EXPECT_EQ(approval[0].Data2, QByteArray("audit"));
    ASSERT_TRUE(Manager->BreakSeal(file, smtp));
    EXPECT_EQ(seal->SealStatus, 4);
    EXPECT_EQ(Sent(csBreakSeal)[0].Data2, QByteArray());

    // Offline, rights and seals send nothing.
    const size_t count = Fake->Requests().size();
    ATab->Cur.Offline = true;
    EXPECT_FALSE(Manager->AddPermission(imap, *right));
    EXPECT_FALSE(Manager->RevokePermission({imap}));
    EXPECT_FALSE(Manager->BreakSeal(ATab->CurrentFile(), smtp));
    EXPECT_FALSE(Manager->RequestApproval(ATab->CurrentFile(), smtp, QStringLiteral("x")));
    EXPECT_EQ(Fake->Requests().size(), count);
}

TEST_F(ServerChangesTest, DatabaseDeletedAndForcedSignOff)
{
    SignOnBoth();
    fltest::FakePacket deleted;
    deleted.Code = csDatabaseDeleted;
    deleted.Text = kDb.toUtf8();
    Shown.clear();
    Fake->PushToUser("bert", deleted);
    ASSERT_TRUE(BCatchesUp([&] { return !Shown.isEmpty(); }));
    EXPECT_EQ(Shown, QStringList({fl::Format(B->Text("IDS_40"), {kDb})}));
    PumpUntil([&] { return !B->Client().TcpClient().Connected(); }, 10000);
    EXPECT_FALSE(B->Client().TcpClient().Connected());

    int closed = 0;
    Manager->OnCloseServerTabs = [&] { ++closed; };
    fltest::FakePacket signOff;
    signOff.Code = csSignedOff;
    Fake->PushToUser("anna", signOff);
    PumpUntil(
        [&] {
            if (Manager->Client().TcpClient().Connected()) Manager->TimerConnectionTimer();
            return closed > 0 && !Manager->Client().TcpClient().Connected();
        },
        10000);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(Manager->ServerSignedOn());
}
