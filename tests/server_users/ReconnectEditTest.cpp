// A server database's view across a dropped link: the entry editor kept open saves what was typed
// once the link is back (asking when another user changed the entry meanwhile), the first edit
// after an automatic reconnect reads the view first, and a change whose reply could not be read
// leaves the view to be read from the server.
#include "ReconnectViewTest.h"

#include "platform/flTlsClient.h"
#include "server/flServerCodes.h"

#include <QLineEdit>
#include <cctype>
#include <QPushButton>

using namespace fl::server;

namespace {

const QString kQuestion = ReconnectViewTest::Question(QStringLiteral("router"));

} // namespace

class ReconnectEditTest : public ReconnectViewTest {
protected:
    void SetUp() override
    {
        ReconnectViewTest::SetUp();
        TPassFile db;
        db.FingerPrint = NewFingerPrint();
        TInfo2Item* router = db.Passwords().AddEntry(icPassword);
        router->SetID(QStringLiteral("router"));
        router->SetPass(QStringLiteral("pw"));
        db.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("imap"));
        db.RebuildIndex();
        RouterId = router->FingerPrint();
        Base = db.SaveToBytes(false, TKey256{});
        Fake->SetDatabase(kName, Base);
    }
    void TearDown() override
    {
        SetEditorShownHook(nullptr);
        ReconnectViewTest::TearDown();
    }

    // ID and password of the router entry: the server's copy, or the view's.
    QStringList ServerRouter() const
    {
        std::unique_ptr<TPassFile> db = ServerDatabase();
        const TInfo2Item* item = db ? db->FindItem(RouterId) : nullptr;
        return item ? QStringList{item->ID(), item->GetPass()} : QStringList();
    }
    QStringList ViewRouter(TMainView& view) const
    {
        const TInfo2Item* item = view.Database() ? view.Database()->FindItem(RouterId) : nullptr;
        return item ? QStringList{item->ID(), item->GetPass()} : QStringList();
    }
    // Another user's change of the router's password, made on the server.
    void OtherUserSetsPassword(const QString& password)
    {
        OtherUserChanges(RouterId, [&password](TInfo2Item& item) { item.SetPass(password); });
    }
    // The editor of the router, opened as a double-click opens it; edit runs while it is shown.
    bool EditRouter(TMainView& view, const std::function<void(TfrmNewModPasswd&)>& edit)
    {
        view.LocateInfoItem(view.Database()->FindItem(RouterId));
        bool shown = false;
        SetEditorShownHook([&](TfrmNewModPasswd& f) {
            shown = true;
            edit(f);
        });
        view.acModifyExecute();
        SetEditorShownHook(nullptr);
        return shown;
    }

    QString RouterId;
    QByteArray Base;
};

// The editor stays open across the cut; OK signs on again, reads the server's copy and saves what
// was typed. When another user changed the entry meanwhile the user chooses whose version stays.
TEST_F(ReconnectEditTest, TheEditorKeptOpenAcrossAReconnectSavesWhatWasTyped)
{
    TMainView* view = OpenShared();
    ASSERT_NE(view, nullptr);
    struct Case {
        const char* Name;
        QString Other;     // the other user's password, set while the link is down; empty: none
        int Choice;        // the answer to the question
        QStringList Saved; // the router on the server afterwards
    };
    const QString typed = QStringLiteral("router (typed)");
    const Case cases[] = {
        {"nobody else changed it", QString(), mrNone, {typed, "pw"}},
        {"another user did, the typed one is saved over it", "pw-other", kSaveTyped, {typed, "pw"}},
        {"another user did, theirs is kept", "pw-other", kKeepTheirs, {"router", "pw-other"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake->SetDatabase(kName, Base);
        view->RefreshFromServer();
        ASSERT_EQ(ViewRouter(*view), (QStringList{"router", "pw"}));
        Shown.clear();
        bool closedByOk = false;
        ASSERT_TRUE(EditRouter(*view, [&](TfrmNewModPasswd& f) {
            f.edtDescription->setText(typed);
            Cut();
            if (!c.Other.isEmpty()) OtherUserSetsPassword(c.Other);
            Answer = c.Choice;
            f.btnOK->click();
            closedByOk = !f.isVisible();
            if (f.isVisible()) {
                Answer = mrYes; // discard, so that the test goes on
                f.btnCancel->click();
            }
        }));
        EXPECT_TRUE(closedByOk) << Shown.join('|').toStdString();
        EXPECT_FALSE(Shown.contains(kRefusal));
        EXPECT_EQ(Shown, c.Other.isEmpty() ? QStringList() : QStringList{kQuestion});
        EXPECT_EQ(ServerRouter(), c.Saved);
        // The view is read once the editor is gone: it shows what the server holds.
        WaitForRead();
        EXPECT_EQ(ViewRouter(*view), c.Saved);
    }
}

// Closing the question goes back to the editor with the typed value still in it; the next OK
// asks again rather than refusing.
TEST_F(ReconnectEditTest, ClosingTheQuestionKeepsTheEditorAndItsInput)
{
    TMainView* view = OpenShared();
    ASSERT_NE(view, nullptr);
    int questions = 0;
    QString kept;
    ASSERT_TRUE(EditRouter(*view, [&](TfrmNewModPasswd& f) {
        f.edtDescription->setText(QStringLiteral("mine"));
        Cut();
        OtherUserSetsPassword(QStringLiteral("pw-other"));
        Answer = mrCancel;
        f.btnOK->click();
        questions += int(Shown.count(kQuestion));
        EXPECT_TRUE(f.isVisible());
        kept = f.edtDescription->text();
        Answer = kSaveTyped;
        f.btnOK->click();
        EXPECT_FALSE(f.isVisible());
    }));
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(kept, QStringLiteral("mine"));
    EXPECT_EQ(Shown.count(kQuestion), 2);
    EXPECT_FALSE(Shown.contains(kRefusal));
    EXPECT_EQ(ServerRouter(), (QStringList{"mine", "pw"}));
}

// Right after an automatic reconnect the view has not been read yet: the edit waits for that
// reading, so the editor shows the other user's change and its OK is not refused.
TEST_F(ReconnectEditTest, TheFirstEditAfterAnAutomaticReconnectWaitsForTheRead)
{
    Options().ReconnectAuto = true;
    // The reconnect waits until the other user's change is on the server, then runs at once.
    fltest::ScopedServerTimers reconnectLater(600000);
    TMainView* view = OpenShared();
    ASSERT_NE(view, nullptr);
    TfrmManager& m = Manager();
    Cut();
    OtherUserSetsPassword(QStringLiteral("pw-other"));
    ASSERT_TRUE(m.TimerReconnectFLServer->isActive());
    m.TimerReconnectFLServer->start(0);
    PumpUntil([] { return ServerSignedOn; }, 15000);
    ASSERT_TRUE(ServerSignedOn);
    // The state the reconnect leaves until its reading has run (an edit can come before it).
    m.TimerRefreshViews->stop();
    m.MarkServerViewsStale();
    m.TimerRefreshViews->stop();
    ASSERT_TRUE(m.IsStaleDatabase(kName));
    Shown.clear();
    QString shownPassword;
    bool closedByOk = false;
    ASSERT_TRUE(EditRouter(*view, [&](TfrmNewModPasswd& f) {
        shownPassword = f.FItem ? f.FItem->GetPass() : QString();
        f.edtDescription->setText(QStringLiteral("router (typed)"));
        f.btnOK->click();
        closedByOk = !f.isVisible();
        if (f.isVisible()) {
            Answer = mrYes;
            f.btnCancel->click();
        }
    }));
    EXPECT_EQ(shownPassword, QStringLiteral("pw-other"));
    EXPECT_TRUE(closedByOk);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
    EXPECT_EQ(ServerRouter(), (QStringList{"router (typed)", "pw-other"}));
    EXPECT_EQ(ViewRouter(*view), ServerRouter());
}

// The server applies the change but its reply arrives garbled: the database is marked to be read
// at once, the next OK finds the typed value on the server (nothing sent twice, nothing asked),
// and once the editor is closed the view shows what the server holds.
TEST_F(ReconnectEditTest, AGarbledUpdateReplyMakesTheViewReadTheServersCopy)
{
    TMainView* view = OpenShared();
    ASSERT_NE(view, nullptr);
    TfrmManager& m = Manager();
    std::unique_ptr<TPassFile> applied = fltest::ReadPlainContainer(Base);
    ASSERT_TRUE(applied);
    applied->FindItem(RouterId)->SetID(QStringLiteral("router (typed)"));
    const QByteArray appliedBytes = applied->SaveToBytes(false, TKey256{});
    fltest::FakeKey wrongKey{};
    wrongKey.fill(0x11);
    fltest::FakeEnterpriseServer* fake = Fake.get();
    Fake->SetHandler(csUpdateItem, [fake, appliedBytes, wrongKey](const fltest::FakePacket& request) {
        fake->SetDatabase(kName, appliedBytes);
        fltest::FakeReply r;
        const QByteArray rest =
            QByteArray("\x04\0\0\0", 4) + fltest::FakeCodec::Encrypt(fltest::FakeCodec::EncodeBody(request), wrongKey);
        r.Raw = fltest::FakeCodec::RawFrame(fltest::FakeCodec::Magic, uint32_t(8 + rest.size()), rest);
        return r;
    });
    const auto updates = [this] {
        int n = 0;
        for (const fltest::FakePacket& p : Fake->Requests()) n += (p.Code & 0xFFFFFF) == csUpdateItem;
        return n;
    };
    const int before = updates();
    bool staleAtOnce = false, closedByOk = false;
    ASSERT_TRUE(EditRouter(*view, [&](TfrmNewModPasswd& f) {
        f.edtDescription->setText(QStringLiteral("router (typed)"));
        f.btnOK->click();
        ASSERT_TRUE(f.isVisible());
        staleAtOnce = m.IsStaleDatabase(kName);
        // The client closes the broken link while the user reads the message.
        PumpUntil([&m] { return !m.Client().TcpClient().Connected(); }, 10000);
        f.btnOK->click();
        closedByOk = !f.isVisible();
        if (f.isVisible()) {
            Answer = mrYes;
            f.btnCancel->click();
        }
    }));
    ASSERT_EQ(Shown.size(), 1) << Shown.join('|').toStdString();
    EXPECT_TRUE(Shown[0].contains(QStringLiteral("could not be read"))) << Shown[0].toStdString();
    EXPECT_TRUE(staleAtOnce);
    EXPECT_TRUE(closedByOk);
    EXPECT_EQ(updates(), before + 1);
    EXPECT_EQ(ServerRouter(), (QStringList{"router (typed)", "pw"}));
    WaitForRead();
    EXPECT_EQ(ViewRouter(*view), ServerRouter());
}

// A download whose bytes were damaged on the way names the unreadable reply, not a Base64
// character (opening) or a newer version of the program (reading again).
TEST_F(ReconnectEditTest, AGarbledDownloadNamesTheUnreadableReply)
{
    TMainView* view = OpenShared();
    ASSERT_NE(view, nullptr);
    // The download as the server sends it (encrypted for anna), with bytes of no Base64 alphabet
    // in the middle of its longest Base64 run, as a damaged frame leaves them.
    std::unique_ptr<TPassFile> db = fltest::ReadPlainContainer(Base);
    ASSERT_TRUE(db);
    TCurFile k;
    k.KDFType = db->KDFType;
    k.KDFSalt = db->FingerPrint;
    k.KDFIterations = db->KDFIterations;
    QByteArray damaged = db->SaveToBytes(true, k.KeyFromPassword(QStringLiteral("secret"), nullptr));
    qsizetype bestStart = 0, bestLength = 0;
    for (qsizetype i = 0, start = 0; i <= damaged.size(); ++i) {
        const char ch = i < damaged.size() ? damaged[i] : '\0';
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '/') continue;
        if (i - start > bestLength) bestStart = start, bestLength = i - start;
        start = i + 1;
    }
    ASSERT_GT(bestLength, 64);
    for (int i = 0; i < 16; ++i) damaged[bestStart + bestLength / 2 + i] = char(0x80 + i);
    Fake->SetHandler(csGetFile, [damaged](const fltest::FakePacket&) {
        fltest::FakeReply r;
        r.Packet.Data = damaged;
        return r;
    });
    const QString expected = QStringLiteral("The reply of the server localhost:%1 could not be read.").arg(Fake->Port());

    Shown.clear();
    view->acRefreshExecute();
    EXPECT_EQ(Shown, QStringList{expected});
    EXPECT_EQ(ViewRouter(*view), (QStringList{"router", "pw"})) << "the view keeps what it had";

    TfrmManager& m = Manager();
    TCurFile record = ServerTabRecord(kName);
    ASSERT_TRUE(m.GetFLServerFile(record));
    try {
        m.OpenOnlineFile(record);
        ADD_FAILURE() << "a damaged download opened";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), expected);
    }
}
