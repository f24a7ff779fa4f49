// Shared secrets against the fake server: an owner registers a link for one entry, supervisors
// answer it, recipients open it (once, with a code where asked, inside its scope only).
#include "SessionTestEnv.h"

#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "server/flSharedLinks.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flSharedLinkSeams.h"
#include "services/flStorageView.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QDomDocument>
#include <QLabel>
#include <QLineEdit>

using namespace fl::server;

namespace {

// Used for the database on the fake, the end of the local path and the DBName of the link; the
// registration packet must carry it too.
const QString kLinkDb = QStringLiteral("team.frld");

} // namespace

// Works on the managers directly, without the wizard or the approval and reveal dialogs. Link
// builds a link, Register sends it as anna, and the tests then call the manager methods of the
// other users and compare the return value, the last message shown and the packets the fake
// received.
class SharedSecretTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        StartFake();
        for (const char* name : {"anna", "sam", "sue", "rita", "otto"}) {
            fltest::FakeUser u = Anna();
            u.Json = UserJson(QString::fromLatin1(name));
            Fake->SetUser(name, u);
        }
        // This database exists only during SetUp. The tests keep the fingerprints of its two
        // entries, which is what a link names, and no pointers to them.
        TPassFile db;
        db.FingerPrint = QStringLiteral("{DB-TEAM}");
        TInfo2Item* router = db.Passwords().AddEntry(icPassword);
        router->SetID(QStringLiteral("router"));
        router->SetLogin(QStringLiteral("admin"));
        router->SetPass(QStringLiteral("r0uter!"));
        RouterId = router->FingerPrint();
        TInfo2Item* doc = db.Passwords().AddEntry(icDocument);
        doc->SetID(QStringLiteral("contract.pdf"));
        DocId = doc->FingerPrint();
        Fake->SetDatabase(kLinkDb, db.SaveToBytes(false, TKey256{}));
        // The content of a document is kept on the fake apart from the database, under the
        // fingerprint of its entry. The 17 is the length of the text without its closing zero.
        Fake->SetDocument(DocId, QByteArray("%PDF-1.4 contract", 17));
        File.LocalFileName = Home.filePath(QStringLiteral("Network/") + kLinkDb);
        File.Location = flFRDServer;
    }
    void TearDown() override
    {
        SessionTest::TearDown();
    }

    // A link as the wizard fills it: client protocol, identifiers drawn fresh.
    TSharedLink Link(const QString& entryId, bool approval, const QString& scope, int options = 0) const
    {
        TSharedLink l;
        l.ID = QStringLiteral("L-") + entryId;
        // The UUID is a hash of the entry, scope and options, in hex and padded with zeros on the
        // left: a hash of 1a2b gives 36 zeros and 1a2b. Equal arguments give the same UUID within
        // a run, and approval is not part of it, so links that differ only in that would collide.
        l.UUID = QString::fromLatin1(QByteArray::number(qHash(entryId + scope + QString::number(options)), 16)
                                         .rightJustified(40, '0'));
        if (approval) {
            // Replaces the first character and keeps the length of 40. The hash fills at most 16
            // digits, so the UUID starts with 0 and the two identifiers differ.
            l.UUIA = QStringLiteral("a") + l.UUID.mid(1);
            l.ApprovalRequired = true;
            // Two of two: both supervisors have to approve before the link opens.
            l.QuorumN = 2;
            l.QuorumM = 2;
            l.Approvers = QStringLiteral("SAM-ID,SUE-ID");
        }
        l.EntryID = entryId;
        l.Created = fl::Now();
        // Times are counted in days, so this is three days.
        l.Expires = l.Created + 3.0;
        l.AccessMax = 1;
        l.Proto = slpFlServer;
        // An empty scope leaves the link open to whoever is signed on; the tests that are not
        // about the scope rely on that.
        l.Scope = scope;
        l.Options = options;
        l.DBName = kLinkDb;
        return l;
    }
    // Registers through Anna's manager.
    void Register(const TSharedLink& link)
    {
        TfrmManager& a = As("anna");
        TPassFile db;
        // A stand-alone entry is enough here, because the server finds the secret by link.EntryID.
        // The tests later read the router's login and password, not anything of this entry.
        TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
        ASSERT_TRUE(a.CreateSharedLink(File, entry, link)) << a.LastServerResponse().toStdString();
    }
    // Packets of one kind in the order they were sent, so back() is the latest.
    std::vector<fltest::FakePacket> Sent(uint32_t code) const { return SignOns(code); }

    TCurFile File;
    QString RouterId, DocId;
};

TEST_F(SharedSecretTest, RegistrationSendsTheLinkAndAnswersWithTheIdentifiers)
{
    // With approval, so that the link has both a UUID and a UUIA to find again in the reply.
    const TSharedLink link = Link(RouterId, true, QStringLiteral("RITA-ID"));
    Register(link);
    const auto sent = Sent(csCreateSharedLink);
    ASSERT_EQ(sent.size(), 1u);
    // The packet names the database in its text part and carries the link as XML in its data part.
    EXPECT_EQ(sent[0].Text, kLinkDb.toUtf8());
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(sent[0].Data));
    EXPECT_EQ(doc.documentElement().tagName(), QStringLiteral("FLServerInfo"));
    TSharedLink back;
    back.LoadFromXML(doc.documentElement());
    EXPECT_EQ(back.UUID, link.UUID);
    EXPECT_EQ(back.Approvers, link.Approvers);

    // The reply holds what an address is made of: the host, the client port, the web port and both
    // identifiers.
    const QJsonObject reply = QJsonDocument::fromJson(As("anna").LastServerResponse().toUtf8()).object();
    EXPECT_EQ(reply.value("servername").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(reply.value("portnumber").toInt(), int(Fake->Port()));
    EXPECT_EQ(reply.value("portrest").toInt(), 8443);
    EXPECT_EQ(reply.value("uuid").toString(), link.UUID);
    EXPECT_EQ(reply.value("uuia").toString(), link.UUIA);

    // The supervisor's copy carries the issuer and the server's status.
    std::unique_ptr<TSharedLink> fetched = As("sam").CanApproveSharedSecret(link.UUIA);
    ASSERT_TRUE(fetched);
    // Link() sets no Author, so the issuer has been filled in on the way to the supervisor.
    EXPECT_EQ(fetched->Author, QStringLiteral("ANNA-ID"));
    EXPECT_EQ(fetched->Status, slsPendingApproval);
    EXPECT_EQ(fetched->EntryID, RouterId);

    // Offline nothing is sent.
    TCurFile offline = File;
    offline.Offline = true;
    TPassFile db;
    EXPECT_FALSE(As("anna").CreateSharedLink(offline, db.Passwords().AddEntry(icPassword), link));
    // Still the one packet from the start of the test, so the refusal came before anything was
    // sent.
    EXPECT_EQ(Sent(csCreateSharedLink).size(), 1u);
}

// The scope is empty, so the missing approvals are the one thing that keeps rita out. She tries
// before the first answer and again after the second approval.
TEST_F(SharedSecretTest, SupervisorsAnswerUpToTheQuorumAndOnlyThenTheLinkOpens)
{
    const TSharedLink link = Link(RouterId, true, QString());
    Register(link);
    TfrmManager& rita = As("rita");
    EXPECT_EQ(rita.OpenSharedSecret(link.UUID, QString()), nullptr);
    EXPECT_EQ(Shown.last(), QStringLiteral("The shared secret is waiting for approval."));

    // One answer and its outcome, run in order against the same link. Sam's second row depends on
    // his first having been counted.
    struct Answer {
        const char* User;
        bool Approve;
        int Extend;
        uint32_t Code;
        QString Shown;
        bool Ok;
    } answers[] = {
        {"rita", true, 0, csApproveSharedSecret, QStringLiteral("Access denied"), false}, // no supervisor
        {"sam", true, 120, csApproveSharedSecret, QStringLiteral("Request successfully approved."), true},
        {"sam", true, 0, csApproveSharedSecret, QStringLiteral("You have already answered this request."), false},
        {"sue", true, 0, csApproveSharedSecret, QStringLiteral("Request successfully approved."), true},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.User);
        std::unique_ptr<TSharedLink> l = As(a.User).CanApproveSharedSecret(link.UUIA);
        // The request can be fetched even by rita, who is no supervisor; she is turned away when
        // she answers.
        ASSERT_TRUE(l);
        // The answer travels in the fetched copy: IsApproved picks approval or rejection, and
        // ExtendMinutes is the time asked for.
        l->IsApproved = a.Approve;
        l->ExtendMinutes = a.Extend;
        EXPECT_EQ(As(a.User).ApproveSharedSecret(*l), a.Ok);
        EXPECT_EQ(Shown.last(), a.Shown);
        // Refused answers were sent as well, so the latest packet belongs to this row in each
        // case.
        const fltest::FakePacket last = Sent(a.Code).back();
        EXPECT_EQ(last.Text, link.UUIA.toUtf8());
        EXPECT_EQ(last.Data, "{\"approved\":true,\"extends\":" + QByteArray::number(a.Extend) + "}");
    }
    std::unique_ptr<TSharedLink> approved = rita.CanOpenSharedSecret(link.UUID);
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->Status, slsApproved);
    // 120 minutes are 120/1440, about 0.083 of a day, on top of the original expiry. The tolerance
    // of 1e-6 day is under a tenth of a second.
    EXPECT_NEAR(approved->Expires, link.Expires + 120.0 / 1440.0, 1e-6); // the extension counted
    // The link allows one opening, so this also shows that the early refused attempt was not
    // counted.
    TInfo2Item* revealed = rita.OpenSharedSecret(link.UUID, QString());
    ASSERT_NE(revealed, nullptr);
    EXPECT_EQ(revealed->GetPass(), QStringLiteral("r0uter!"));
}

// One rejection is enough to end a link that wants two approvals; sam is never asked.
TEST_F(SharedSecretTest, ARejectionSendsItsExtensionAndEndsTheLink)
{
    const TSharedLink link = Link(RouterId, true, QString());
    Register(link);
    std::unique_ptr<TSharedLink> l = As("sue").CanApproveSharedSecret(link.UUIA);
    ASSERT_TRUE(l);
    l->IsApproved = false;
    l->ExtendMinutes = 60;
    // The same method sends both kinds of answer. With IsApproved false it uses the rejection
    // packet, and true means that the server took the answer.
    EXPECT_TRUE(As("sue").ApproveSharedSecret(*l));
    EXPECT_EQ(Shown.last(), QStringLiteral("Request has been rejected."));
    EXPECT_EQ(Sent(csRejectSharedSecret).back().Data, QByteArray("{\"approved\":false,\"extends\":60}"));
    EXPECT_EQ(As("rita").CanOpenSharedSecret(link.UUID)->Status, slsRejected);
}

TEST_F(SharedSecretTest, TheRecipientOpensOnceAndOnlyInsideTheScope)
{
    // The scope below mixes a user ID with a group ID. Sue is covered only through her membership
    // in G-OPS.
    Fake->SetGroupMembers(QStringLiteral("G-OPS"), {QStringLiteral("SUE-ID")});
    const TSharedLink link = Link(RouterId, false, QStringLiteral("RITA-ID,G-OPS"));
    Register(link);

    // Outside the scope: the server's text, nothing revealed, no opening counted.
    EXPECT_EQ(As("otto").OpenSharedSecret(link.UUID, QString()), nullptr);
    EXPECT_EQ(Shown.last(), QStringLiteral("This shared secret was not shared with you."));

    TfrmManager& rita = As("rita");
    std::unique_ptr<TSharedLink> fetched = rita.CanOpenSharedSecret(link.UUID);
    ASSERT_TRUE(fetched);
    // Otto's refused attempt has left the one opening in place.
    EXPECT_EQ(fetched->AccessMax - fetched->AccessCount, 1);
    TInfo2Item* revealed = rita.OpenSharedSecret(link.UUID, QString());
    ASSERT_NE(revealed, nullptr);
    EXPECT_EQ(revealed->GetLogin(), QStringLiteral("admin"));
    // The revealed entry belongs to no database, so its rights come from the flag it carries
    // itself, which is reading alone.
    EXPECT_EQ(revealed->PassFile(), nullptr);
    EXPECT_EQ(revealed->AccessAllowFlag(), uint32_t(arRead));
    EXPECT_TRUE(revealed->CanRead(true));
    // The link can still be fetched after its last opening; its status tells that it is used up.
    EXPECT_EQ(rita.CanOpenSharedSecret(link.UUID)->Status, slsConsumed);

    // A group member inside the scope is refused too now: the one opening is used up.
    EXPECT_EQ(As("sue").OpenSharedSecret(link.UUID, QString()), nullptr);
    EXPECT_EQ(Shown.last(), QStringLiteral("The shared secret has already been opened the allowed number of times."));
    EXPECT_EQ(rita.OpenSharedSecret(link.UUID, QString()), nullptr);
    EXPECT_EQ(rita.SharedInfoItem(), nullptr); // the refused reply ended the earlier reveal

    // Unknown identifiers and a lost session are shown, nil returned.
    EXPECT_FALSE(rita.CanOpenSharedSecret(QStringLiteral("0123")));
    EXPECT_EQ(Shown.last(), QStringLiteral("Object not found."));
    rita.ServerLogoff();
    // The message has to be the one for a lost session and not "Object not found.", which a
    // signed-on user gets for an unknown identifier.
    EXPECT_FALSE(rita.CanApproveSharedSecret(link.UUIA));
    EXPECT_EQ(Shown.last(), QStringLiteral("Operation aborted"));
}

TEST_F(SharedSecretTest, ACodeIsAskedWithoutTrustAndACancelLeavesNothing)
{
    const TSharedLink link = Link(RouterId, false, QString(), kSharedLinkNeedsCode);
    Register(link);
    TfrmManager& rita = As("rita");
    // The cancelled round comes first. The link allows one opening, so the second round can
    // succeed only if the cancel used nothing up.
    struct Case {
        bool Enter;
        bool Revealed;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Enter);
        // Set to true before each round, so that the check below notices if the code dialog leaves
        // the choice changed.
        ServerTrustDevice = true;
        QString prompt;
        // Starts as true, the opposite of what is expected, so the check fails if the dialog never
        // appears.
        bool trustOffered = true;
        const int shownBefore = Shown.size();
        TfrmTwoFactorCode::SetPresenter([&](TfrmTwoFactorCode& d) {
            prompt = d.lblPrompt->text();
            trustOffered = d.chkTrustThisDevice->isEnabled();
            // The code is typed in both rounds; the returned result alone decides whether it is
            // sent.
            d.edtCode->setText(QStringLiteral("123456"));
            return c.Enter ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        TInfo2Item* revealed = rita.OpenSharedSecret(link.UUID, QString());
        EXPECT_EQ(revealed != nullptr, c.Revealed);
        EXPECT_EQ(prompt, QStringLiteral("Enter the one-time code of your authenticator app."));
        EXPECT_FALSE(trustOffered);
        EXPECT_TRUE(ServerTrustDevice); // the sign-on's choice is back
        if (!c.Enter) {
            EXPECT_EQ(Shown.size(), shownBefore); // a cancel shows nothing
        }
    }
    const auto sent = Sent(csOpenSharedSecret);
    // Each round first opens without a code and is asked for one. The cancelled round stops there
    // with one packet, the second adds another with the code: 1 + 2 = 3, and the last carries it.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].Data, QByteArray("123456"));
}

TEST_F(SharedSecretTest, ARevealedDocumentStaysInMemoryUntilCleared)
{
    const TSharedLink link = Link(DocId, false, QString());
    Register(link);
    TfrmManager& rita = As("rita");
    TInfo2Item* revealed = rita.OpenSharedSecret(link.UUID, QString());
    ASSERT_NE(revealed, nullptr);
    EXPECT_EQ(revealed->InfoClass(), icDocument);
    // The very bytes that SetUp stored under DocId, held by the manager beside the revealed entry.
    EXPECT_EQ(rita.SharedDocument(), QByteArray("%PDF-1.4 contract"));
    // The entry and the content of the document are dropped together. The pointer in revealed must
    // not be used from here on.
    rita.ClearSharedSecret();
    EXPECT_EQ(rita.SharedInfoItem(), nullptr);
    EXPECT_TRUE(rita.SharedDocument().isEmpty());
}

// A revealed entry belongs to no database, so copying from it must not be judged by whichever
// database happens to be in view.
TEST_F(SharedSecretTest, ARevealedEntryAnswersByItsOwnFlagsNotByTheActiveDatabase)
{
    const TSharedLink link = Link(RouterId, false, QString());
    Register(link);
    TfrmManager& rita = As("rita");
    TInfo2Item* revealed = rita.OpenSharedSecret(link.UUID, QString());
    ASSERT_NE(revealed, nullptr);
    EXPECT_TRUE(IsRevealedSharedEntry(revealed));
    // The active view's database would refuse an entry that stands in none of its folders.
    struct OtherView : IStorageView {
        TPassFile Db;
        // The interface method is const but hands out a file that can be changed, hence the cast.
        TPassFile* WorkingFile() const override { return const_cast<TPassFile*>(&Db); }
        bool IsServerDatabase() const override { return true; }
    } other;
    other.Db.AccessPolicy = true;
    // The current view is kept as a plain pointer to a local object. It is reset right after the
    // copy, and no ASSERT stands in between that could leave the test with the pointer still set.
    SetCurrentView(&other);
    const int shown = Shown.size();
    CopyFieldToClipboard(revealed, cfkText, QStringLiteral("r0uter!"));
    SetCurrentView(nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("r0uter!"));
    // A refusal would show a message, so an unchanged count means that the copy went through
    // without one.
    EXPECT_EQ(Shown.size(), shown);
    QGuiApplication::clipboard()->clear();
    rita.ClearSharedSecret();
    // After clearing, SharedInfoItem gives null, and null does not count as a revealed entry.
    EXPECT_FALSE(IsRevealedSharedEntry(rita.SharedInfoItem()));
}
