// Three users and a shared secret, each in a manager of its own against the fake server: the
// owner's wizard registers the link, supervisors follow the approval link, recipients follow the
// reveal link. The dialogs run offscreen, driven by the test.
#include "SessionTestEnv.h"

#include "../fakes/FakeEditingView.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "platform/flDateTime.h"
#include "server/flSharedLinkForms.h"
#include "server/flSharedLinks.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesLaunch.h"
#include "shell/flSharedLink.h"

#include <QCheckBox>
#include <QDomDocument>
#include <QRegularExpression>
#include <QToolButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <cmath>

using namespace fl::server;

namespace {

// SetUp stores the database under this name on the fake, and the approval dialog must show it
// again as the database of the link.
const QString kFlowDb = QStringLiteral("vault.frld");

// Looks through the top-level rows by exact text in column 0 and gives nullptr when there is no
// match. RunWizard uses the result at once, so the names it passes have to be in the user
// directory that SetUp fills.
QTreeWidgetItem* RowNamed(QTreeWidget* tree, const QString& name)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == name) return tree->topLevelItem(i);
    return nullptr;
}

} // namespace

// Fixture for the path from wizard to reveal. SetUp puts one database on the fake and gives the
// owner a local copy of it; RunWizard registers a link as anna and hands back its four addresses;
// Follow then takes one of those addresses to the manager of another user. Dialogs are answered by
// presenters, which have to be installed before the call that opens the dialog.
class SharedSecretFlowTest : public SessionTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, then the fake server, because the users and the database
        // below are stored on the running fake.
        SessionTest::SetUp();
        StartFake();
        TFLServerData& dir = FLServerData();
        // Each name is registered twice: on the fake, so that the user can sign on, and in the
        // client's directory, which supplies names for the dialogs. "anna" becomes the ID ANNA-ID
        // and the full name "Full anna", the forms that the expectations further down spell out.
        // Otto gets no part in the link and serves as the outsider.
        for (const char* name : {"anna", "sam", "sue", "sky", "rita", "ron", "otto"}) {
            fltest::FakeUser u = Anna();
            u.Json = UserJson(QString::fromLatin1(name));
            Fake->SetUser(name, u);
            TFLServerUser* d = dir.ServerUsers.Add();
            d->Name = QString::fromLatin1(name);
            d->ID = d->Name.toUpper() + QStringLiteral("-ID");
            d->FullName = QStringLiteral("Full ") + d->Name;
        }
        TPassFile db;
        db.FingerPrint = QStringLiteral("{DB-VAULT}");
        // Four supervisors, with anna among them on purpose: she is the issuer, so the wizard must
        // offer just the other three.
        db.DBSupervisors = {QStringLiteral("SAM-ID"), QStringLiteral("SUE-ID"), QStringLiteral("SKY-ID"),
                            QStringLiteral("ANNA-ID")};
        // The shared entry sits one level down, inside the group Mail, so the comparisons with
        // FullPath run on a nested entry.
        TInfo2Item* mail = db.Passwords().AddEntry(icPassword);
        mail->SetIsGroup(true);
        mail->SetID(QStringLiteral("Mail"));
        TInfo2Item* imap = mail->SubItems().AddEntry(icPassword);
        imap->SetID(QStringLiteral("imap"));
        imap->SetLogin(QStringLiteral("postmaster"));
        imap->SetPass(QStringLiteral("s3cret-imap"));
        imap->SetURL(QStringLiteral("https://mail.example"));
        // The same bytes go to the fake and into OwnerDb, so the entry has one fingerprint on both
        // sides and the server can find what the owner shares.
        const QByteArray container = db.SaveToBytes(false, TKey256{});
        Fake->SetDatabase(kFlowDb, container);
        OwnerDb = fltest::ReadPlainContainer(container);
        // The view only borrows the file; OwnerDb keeps the ownership.
        OwnerView.File = OwnerDb.get();
        // The last part of the path is the name under which the fake knows the database, and the
        // location marks it as one held on a server.
        OwnerView.Cur.LocalFileName = Home.filePath(QStringLiteral("Network/") + kFlowDb);
        OwnerView.Cur.Location = flFRDServer;
        // The local db ends with SetUp, so the pointer imap must not be kept. The entry is looked
        // up again by fingerprint in OwnerDb, which lives as long as the fixture.
        Entry = OwnerDb->FindItem(imap->FingerPrint());
    }
    void TearDown() override
    {
        // Presenters are static and outlast a test, while their lambdas hold references to its
        // local variables. Clearing them here also covers a test that an ASSERT ended early;
        // otherwise a later dialog could call into a stack frame that is gone.
        TfrmCreateSharedLink::SetPresenter(nullptr);
        TfrmSelectUsers::SetPresenter(nullptr);
        TfrmApproveSharedLink::SetPresenter(nullptr);
        TfrmOpenSharedLink::SetPresenter(nullptr);
        SessionTest::TearDown();
    }
    // Follows a link as the main window does once signed on to the link's server.
    void Follow(const char* user, const QString& url)
    {
        // The state carries the address and port of the fake, the same ones the wizard's client
        // links name, so the decision for such a link has to be slAct.
        TSharedLinkState state{true, QStringLiteral("127.0.0.1"), int(Fake->Port()), 1};
        const TSharedLinkDecision d = DecideSharedLink(url, state);
        // A failed ASSERT leaves Follow but not the test that called it; the caller goes on with
        // nothing opened or approved.
        ASSERT_EQ(d.Verdict, slAct) << url.toStdString();
        // Only the action "open" is told apart; whatever else passes the verdict goes to the
        // approval.
        if (d.Link.Action == QLatin1String("open")) As(user).OpenSharedSecret(d.Link.LinkId);
        else As(user).ApproveSharedSecret(d.Link.LinkId);
    }
    // Anna's wizard: client protocol, rita and ron, approval 2 of sam, sue and sky.
    bool RunWizard(TSharedLink& link, bool twoFactor, QString links[4])
    {
        // Adding recipients in the wizard opens this second dialog, so its presenter has to stand
        // before the wizard runs. No button is clicked in it, therefore the presenter returns
        // Accepted itself instead of the dialog's result.
        TfrmSelectUsers::SetPresenter([](TfrmSelectUsers& p) {
            for (const char* n : {"rita", "ron"}) RowNamed(p.vtUsers, QString::fromLatin1(n))->setSelected(true);
            return int(QDialog::Accepted);
        });
        TfrmCreateSharedLink::SetPresenter([&](TfrmCreateSharedLink& w) {
            // Choosing the client protocol decides which links the result page shows: the
            // fl-server ones, links[1] and links[3], rather than the https ones.
            w.btnFlServer->click();
            w.btnAdd->click();
            EXPECT_EQ(w.lblRecipients->text(), QStringLiteral("Number of recipients: 2"));
            w.btnNext->click();
            EXPECT_EQ(w.vtSupervisors->topLevelItemCount(), 3); // anna herself left out
            w.chkApproval->setChecked(true);
            // The 2 set here and the three ticks below come back as QuorumN 2 and QuorumM 3 in the
            // stored link.
            w.seQuorumN->setValue(2);
            for (int i = 0; i < 3; ++i) w.vtSupervisors->topLevelItem(i)->setCheckState(0, Qt::Checked);
            w.btnNext->click();
            // This box ends up in the Options of the link; the second test checks that it arrives
            // as kSharedLinkNeedsCode.
            w.chk2FA->setChecked(twoFactor);
            w.mmNotes->setPlainText(QStringLiteral("for the audit"));
            // The third Next leads to the result page. From there the way back is closed and the
            // same button reads Finish, so the last click of this presenter ends the wizard.
            w.btnNext->click();
            EXPECT_EQ(w.Page(), TfrmCreateSharedLink::pgResult);
            EXPECT_EQ(w.btnNext->text(), QStringLiteral("Finish"));
            EXPECT_FALSE(w.btnBack->isEnabled());
            // The order matters to the callers: 0 is the web reveal link, 1 the client reveal
            // link, 2 the web approval link, 3 the client approval link.
            for (int i = 0; i < 4; ++i) links[i] = w.LinkText(i);
            EXPECT_EQ(w.edRevealLink->text(), links[1]);
            EXPECT_EQ(w.edApproveLink->text(), links[3]);
            // Each copy button puts its own link on the clipboard, as text and as HTML.
            for (QPushButton* b : {w.btnCopyApprove, w.btnCopyReveal}) {
                b->click();
                const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
                // The two buttons are tried one after the other, so the second round also shows
                // that the new link replaces the one left on the clipboard by the first.
                const QString expected = b == w.btnCopyApprove ? links[3] : links[1];
                EXPECT_EQ(mime->text(), expected);
                EXPECT_TRUE(mime->hasHtml());
                // Only the part after the last slash, the identifier, is looked for in the HTML,
                // so the check does not depend on how the markup writes the rest of the address.
                EXPECT_TRUE(mime->html().contains(expected.mid(expected.lastIndexOf(QLatin1Char('/')) + 1)));
            }
            // The clipboard is shared by the whole test process; a link left on it could be taken
            // for the result of a later test.
            QGuiApplication::clipboard()->clear();
            w.btnNext->click();
            return w.result();
        });
        // Both presenters run inside this call. The link comes back through the reference, and the
        // return value tells whether the wizard was finished.
        return ShowCreateSharedLink(As("anna"), &OwnerView, Entry, link);
    }

    // Owns the copy that OwnerView.File and Entry point into. Being declared before them, it is
    // destroyed after them.
    std::unique_ptr<TPassFile> OwnerDb;
    FakeEditingView OwnerView;
    // Not owned; points into OwnerDb.
    TInfo2Item* Entry = nullptr;
};

// Walks one link through its whole life: registered by anna, approved by two of three supervisors,
// opened by rita, then refused to rita and otto. The steps build on each other, since the reveal
// needs both approvals and the refusals need the one opening to be used up.
TEST_F(SharedSecretFlowTest, OwnerRegistersSupervisorsApproveRecipientsOpen)
{
    TSharedLink link;
    QString links[4];
    ASSERT_TRUE(RunWizard(link, false, links));
    const QString port = QString::number(Fake->Port());
    // Reveal links carry the UUID and approval links the UUIA. The web pair uses port 8443, the
    // client pair the port on which the fake listens.
    EXPECT_EQ(links[0], QStringLiteral("https://127.0.0.1:8443/shared/open/") + link.UUID);
    EXPECT_EQ(links[1], QStringLiteral("fl-server://127.0.0.1:") + port + QStringLiteral("/shared/open/") + link.UUID);
    EXPECT_EQ(links[2], QStringLiteral("https://127.0.0.1:8443/shared/approve/") + link.UUIA);
    EXPECT_EQ(links[3], QStringLiteral("fl-server://127.0.0.1:") + port + QStringLiteral("/shared/approve/") + link.UUIA);
    // Registered as sent.
    ASSERT_EQ(Fake->SharedLinkCount(), 1u);
    QDomDocument stored;
    ASSERT_TRUE(stored.setContent(Fake->SharedLinkXml(link.UUID)));
    // The stored XML is read back with the client's own LoadFromXML, so the checks compare fields
    // and do not depend on how the XML is laid out.
    TSharedLink onServer;
    onServer.LoadFromXML(stored.documentElement());
    // Recipients and approvers travel as comma-separated IDs, not names; the approval dialog
    // further down has to turn them back into "rita, ron".
    EXPECT_EQ(onServer.Scope, QStringLiteral("RITA-ID,RON-ID"));
    EXPECT_EQ(onServer.Approvers, QStringLiteral("SAM-ID,SUE-ID,SKY-ID"));
    EXPECT_EQ(onServer.QuorumN, 2);
    EXPECT_EQ(onServer.QuorumM, 3);
    EXPECT_EQ(onServer.Proto, slpFlServer);
    EXPECT_EQ(onServer.EntryPath, Entry->FullPath());
    EXPECT_EQ(onServer.EntryUser, QStringLiteral("postmaster"));
    EXPECT_EQ(onServer.Notes, QStringLiteral("for the audit"));
    EXPECT_EQ(onServer.Author, QStringLiteral("ANNA-ID"));

    // Two supervisors approve through the approval link; the first asks for two more hours.
    for (const char* supervisor : {"sam", "sue"}) {
        SCOPED_TRACE(supervisor);
        // The string_view makes this a comparison of text; == on two const char pointers would
        // compare addresses.
        bool extend = std::string_view(supervisor) == "sam";
        TfrmApproveSharedLink::SetPresenter([&](TfrmApproveSharedLink& d) {
            EXPECT_EQ(d.edIssuer->text(), QStringLiteral("anna (Full anna)"));
            EXPECT_EQ(d.edRecipients->text(), QStringLiteral("rita, ron"));
            EXPECT_EQ(d.edProtocol->text(), QStringLiteral("fl-server"));
            EXPECT_EQ(d.edDatabase->text(), kFlowDb);
            EXPECT_EQ(d.mmNotes->toPlainText(), QStringLiteral("for the audit"));
            EXPECT_EQ(d.lblQuorum->text(), QStringLiteral("This secret requires approval from 2 of 3 designated supervisors."));
            // The spin box gets 2 in both rounds and only the check box differs. Sam's answer
            // therefore carries 2 hours as 120 minutes, while sue's carries 0 although the box
            // beside it holds a number.
            d.chkExtend->setChecked(extend);
            d.seExtend->setValue(2);
            d.btnApprove->click();
            return d.result();
        });
        Follow(supervisor, links[3]);
        EXPECT_EQ(Shown.last(), QStringLiteral("Request successfully approved."));
        // back() is the latest approval packet, which is the one this round has just sent.
        EXPECT_EQ(SignOns(csApproveSharedSecret).back().Data,
                  extend ? QByteArray("{\"approved\":true,\"extends\":120}") : QByteArray("{\"approved\":true,\"extends\":0}"));
    }

    // The recipient opens: first page, Open, the rows; the manager's copy is gone afterwards.
    QStringList rows;
    // Open is clicked twice: the first click fetches the secret and turns the button into OK, the
    // second closes the dialog. The rows have to be read between the two.
    TfrmOpenSharedLink::SetPresenter([&](TfrmOpenSharedLink& d) {
        EXPECT_EQ(d.lblShared->text(), QStringLiteral("User anna (Full anna) has shared a secret with you."));
        EXPECT_EQ(d.lblTimes->text(), QStringLiteral("You may open this secret up to 1 time."));
        EXPECT_TRUE(d.lblExpires->text().startsWith(QStringLiteral("Access to the secret expires on ")));
        EXPECT_EQ(d.lblPath->text(), Entry->FullPath());
        d.btnOpen->click();
        for (const auto& r : d.Rows()) rows << r.Caption + QLatin1Char('=') + r.Shown;
        EXPECT_EQ(d.btnOpen->text(), QStringLiteral("OK"));
        d.btnOpen->click();
        return d.result();
    });
    Follow("rita", links[1]);
    // The mask is twelve asterisks although the password s3cret-imap has eleven characters, so it
    // does not give away the length.
    EXPECT_EQ(rows, (QStringList{"User name=postmaster", "Password=************", "URL=https://mail.example"}));
    EXPECT_EQ(As("rita").SharedInfoItem(), nullptr);

    // A second opening is refused with the server's text; Open stays disabled.
    auto refused = [&](const char* user, const QString& text) {
        // Starts as false so that the check after Follow also fails if the dialog never came up.
        bool openDisabled = false;
        TfrmOpenSharedLink::SetPresenter([&](TfrmOpenSharedLink& d) {
            d.btnOpen->click();
            openDisabled = !d.btnOpen->isEnabled();
            EXPECT_EQ(d.Revealed(), nullptr);
            // With Open disabled, Cancel is the way out. Unlike a cancelled approval, this one
            // reaches the caller without an exception.
            d.btnCancel->click();
            return d.result();
        });
        Follow(user, links[1]);
        EXPECT_TRUE(openDisabled);
        EXPECT_EQ(Shown.last(), text);
    };
    refused("rita", QStringLiteral("The shared secret has already been opened the allowed number of times."));
    // The link is used up by now, yet otto gets the text about the scope: the scope is judged
    // before the number of openings.
    refused("otto", QStringLiteral("This shared secret was not shared with you."));
}

// Two things about a link with the two-factor box ticked: a supervisor who cancels leaves no
// answer on the server, and the demand for a code is stored with the link.
TEST_F(SharedSecretFlowTest, ACancelledApprovalSendsNothingAndTheCodeRuleTravels)
{
    TSharedLink link;
    QString links[4];
    ASSERT_TRUE(RunWizard(link, true, links));
    TfrmApproveSharedLink::SetPresenter([](TfrmApproveSharedLink& d) {
        d.btnCancel->click();
        return d.result();
    });
    // Cancel leaves ApproveSharedSecret as an EAbort, which passes through Follow. It must not be
    // taken for a rejection, so the lists of both packet kinds have to be empty.
    EXPECT_THROW(Follow("sam", links[3]), EAbort);
    EXPECT_TRUE(SignOns(csApproveSharedSecret).empty());
    EXPECT_TRUE(SignOns(csRejectSharedSecret).empty());
    // The code the link asks for goes with the opening.
    QDomDocument stored;
    ASSERT_TRUE(stored.setContent(Fake->SharedLinkXml(link.UUID)));
    TSharedLink onServer;
    onServer.LoadFromXML(stored.documentElement());
    // Compared as a whole value, so a further option set by mistake would fail as well.
    EXPECT_EQ(onServer.Options, kSharedLinkNeedsCode);
}

// The reveal page of each kind of entry: its rows in order, passwords masked, empty values left out.
TEST_F(SharedSecretFlowTest, RevealRowsFollowTheKindOfEntry)
{
    // One field added to an entry beyond its standard ones. The default kind suits ordinary custom
    // fields; the Category row overrides it to show that a field with a standard role gets no row.
    struct Custom {
        QString Name;
        TFieldType Type;
        QString Value;
        TFieldKind Kind = fkCustom;
    };
    // One entry and the rows expected for it. Fields pairs a position in the entry's field list
    // with a value. Customs and Expiry have defaults so that most cases can stop after Rows; a
    // case with an expiry but no custom fields writes {} in between.
    struct Case {
        TInfoClass Kind;
        std::vector<std::pair<int, QString>> Fields;
        QString Url;
        QStringList Rows; // caption=shown; captions of standard fields as the entry names them
        std::vector<Custom> Customs = {};
        TDateTime Expiry = kNoDate;
    };
    // Day numbers count from 30 December 1899; a date row shows the day alone, in the short format.
    const auto day = [](qint64 n) { return QLocale().toString(QDate(1899, 12, 30).addDays(n), QLocale::ShortFormat); };
    // Today with half a day added. The expiry thus carries a time of day that its row must drop:
    // 45000.5 has to be shown as day 45000.
    const TDateTime noon = std::floor(fl::Now()) + 0.5;
    const QString today = day(qint64(std::floor(fl::Now())));
    // Rows are written as caption=shown, so a leading "=" means a row without a caption. Day 45000
    // is 15 March 2023. Among custom dates 0, 1 and 2147483647 give no row, while 2, 1 January
    // 1900, is the first that does. A text field turns CR and LF into one space each, so "a\r\nb"
    // reads "a  b", whereas a memo keeps its breaks. A document of 2048 bytes reads 2.00 KB.
    const std::vector<Case> cases = {
        {icTeamViewer, {{0, "5"}}, "123 456 789", {"Partner ID=123 456 789", "Password=************"}},
        {icTeamViewer, {{0, "1"}}, "987", {"Partner ID=987", "Password=************", "Mode=File transfer"}},
        {icDocument, {{0, "2048"}}, "", {"Name=doc", "Size=2.00 KB", "=To view the document, click here."}},
        {icPasskey, {{3, "example.com"}}, "https://example.com", {"User name=u", "URL=https://example.com", "Relying Party ID=example.com"}},
        {icPassword, {}, "", {"User name=u", "Password=************"}}, // no TOTP secret, no row
        {icCreditCard,
         {{0, "1"}, {1, "Jo Roe"}, {2, "4111111111111111"}, {4, "123"}, {9, "4321"}},
         "",
         {"Type=" + CreditCardIssuerName("1"), "Holder=Jo Roe", "Number=" + FormatCardNumber("4111111111111111"),
          "Code=************", "PIN=************"}},
        {icLicense, {{0, "Suite"}, {11, "a@b"}, {3, "KEY-1"}, {8, "lic"}, {9, "1"}}, "", // day 1 is no date
         {"Product=Suite", "Email=a@b", "Key=KEY-1", "Password=************"}},
        {icIdentity, {{0, "Jo"}, {1, "jo@x"}, {3, "Roe"}, {16, "12b"}}, "",
         {"Name=Jo", "Last name=Roe", "Email=jo@x", "House number=12b"}},
        {icECCard, {{0, "Jo"}, {5, "DE89370400440532013000"}, {9, "1234"}}, "",
         {"Holder=Jo", "IBAN=" + FormatIBAN("DE89370400440532013000"), "Password=************", "PIN=************"}},
        {icPuTTy, {{0, "0"}, {2, "kp"}}, "host.example",
         {"Host=host.example", "User name=u", "Password=************", "Protocol=" + PuTTYProtocolName("0"),
          "Key password=************"}},
        // Custom fields after user, password and URL, in their order, each by the row of its type;
        // fields of a standard role, empty values and dates of no day are left out.
        {icPassword, {}, "https://x.example",
         {"User name=u", "Password=************", "URL=https://x.example", "PIN=************", "Vault=************",
          "Notes=line one\r\nline two", "Renewal=" + day(45000), "Portal=https://portal.example",
          "Card=" + FormatCardNumber("4111111111111111"), "Account=" + FormatIBAN("DE89370400440532013000"),
          "Floor=3", "Room=a  b"},
         {{"PIN", ftPassword, "1234"},
          {"Vault", ftProtected, "v-secret"},
          {"Notes", ftMemo, "line one\r\nline two"},
          {"Renewal", ftDate, "45000"},
          {"Zero day", ftDate, "0"},
          {"No day", ftDate, "2147483647"},
          {"Portal", ftURL, "https://portal.example"},
          {"Card", ftCardNumber, "4111111111111111"},
          {"Account", ftIBAN, "DE89370400440532013000"},
          {"Floor", ftNumber, "3"},
          {"Empty", ftText, ""},
          {"Room", ftText, "a\r\nb"},
          {"Category", ftText, "office", fkCategory}}},
        {icCustom, {}, "", {"User name=u", "Password=************", "Since=" + day(2)}, {{"Since", ftDate, "2"}, {"Before", ftDate, "1"}}},
        // Remote desktop: the address gets its two backslashes.
        {icRDP, {}, "server01", {"User name=u", "Password=************", "URL=\\\\server01"}},
        // An information entry is its memo alone, without a caption.
        {icInformation, {{0, "first\r\nsecond"}}, "", {"=first\r\nsecond"}},
        // Dates: a licence's purchase day when above 1, its expiry as a grey day; an identity's
        // birth date as a day, today when the field holds no number.
        {icLicense, {{0, "Suite"}, {9, "45000"}}, "", {"Product=Suite", "Purchase date=" + day(45000), "Expiry date=" + day(qint64(noon))}, {}, noon},
        {icIdentity, {{0, "Jo"}, {13, "45000"}}, "", {"Name=Jo", "Birth date=" + day(45000)}},
        {icIdentity, {{0, "Jo"}, {13, "soon"}}, "", {"Name=Jo", "Birth date=" + today}},
        // A banking card's expiry: a grey day after its last field, only when one is set.
        {icECCard, {{0, "Jo"}, {8, "L-7"}, {9, "1234"}}, "", {"Holder=Jo", "Password=************", "Legitimacy ID=L-7", "PIN=************", "Expiry date=" + day(qint64(noon))}, {}, noon},
        {icECCard, {{0, "Jo"}}, "", {"Holder=Jo", "Password=************"}, {}, 1.0},
    };
    TPassFile db;
    db.FingerPrint = QStringLiteral("{DB-KINDS}");
    std::vector<QString> ids;
    // Entries are created in the order of the table and their fingerprints collected alongside, so
    // ids[i] belongs to cases[i] in the loop below.
    for (const Case& c : cases) {
        TInfo2Item* e = db.Passwords().AddEntry(c.Kind);
        e->SetID(QStringLiteral("doc"));
        // The other kinds get no login, which is why "User name=u" appears in the expectations of
        // these five only.
        if (c.Kind == icPassword || c.Kind == icPasskey || c.Kind == icPuTTy || c.Kind == icCustom || c.Kind == icRDP)
            e->SetLogin(QStringLiteral("u"));
        e->SetPass(QStringLiteral("pw"));
        e->SetURL(c.Url);
        // Positions refer to the standard fields that AddEntry has given this kind. They are
        // filled before custom fields are added, so n cannot hit one of those.
        for (const auto& [n, v] : c.Fields) e->GetFields()[n]->SetValue(v);
        for (const Custom& f : c.Customs) {
            TPswField* field = e->GetFields().Add();
            field->SetName(f.Name);
            field->SetType_(f.Type);
            field->SetKindDirect(f.Kind);
            field->SetValue(f.Value);
        }
        e->SetEDate(c.Expiry);
        ids.push_back(e->FingerPrint());
    }
    // Saved once, after the last entry is filled: the fake gets the bytes as they are now, and
    // later changes to db would not reach it.
    Fake->SetDatabase(QStringLiteral("kinds.frld"), db.SaveToBytes(false, TKey256{}));
    TCurFile file;
    file.LocalFileName = Home.filePath(QStringLiteral("Network/kinds.frld"));
    file.Location = flFRDServer;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Rows are compared for many kinds in one test; the index in the trace tells which case
        // failed.
        SCOPED_TRACE(int(i));
        TSharedLink link;
        // The case number padded with zeros to 40 digits, so case 7 gives 39 zeros and a 7. Each
        // link gets an identifier of its own.
        link.UUID = QStringLiteral("%1").arg(i, 40, 10, QLatin1Char('0'));
        link.EntryID = ids[i];
        link.InfoClass = cases[i].Kind;
        ASSERT_TRUE(As("anna").CreateSharedLink(file, db.FindItem(ids[i]), link));
        // Anna registers and rita fetches, so the rows are built from what came back from the
        // server and not from the entry in db.
        std::unique_ptr<TSharedLink> fetched = As("rita").CanOpenSharedSecret(link.UUID);
        ASSERT_TRUE(fetched);
        // The form is built directly and OpenSecret called in place of a click on Open, so no
        // presenter is involved. It is rebuilt for each case and starts without rows.
        TfrmOpenSharedLink form(As("rita"), *fetched);
        form.OpenSecret();
        QStringList rows;
        for (const auto& r : form.Rows()) rows << r.Caption + QLatin1Char('=') + r.Shown;
        // An EXPECT, so a wrong row does not keep the remaining cases from running, whereas the
        // ASSERTs above end the test.
        EXPECT_EQ(rows, cases[i].Rows);
    }
}

// Looks at the widgets behind the rows: the password is readable only between press and release,
// and the one-time code comes with the seconds it has left.
TEST_F(SharedSecretFlowTest, PasswordRowShowsTheValueOnlyWhilePressedAndTheCodeWithItsSeconds)
{
    TPassFile db;
    TInfo2Item* e = db.Passwords().AddEntry(icPassword);
    e->SetPass(QStringLiteral("hunter2"));
    // Without a secret there would be no TOTP row, as the plain password case of the test above
    // shows.
    e->SetSecret(QStringLiteral("JBFHX9CSUMMI2IFV"));
    Fake->SetDatabase(QStringLiteral("totp.frld"), db.SaveToBytes(false, TKey256{}));
    TCurFile file;
    file.LocalFileName = Home.filePath(QStringLiteral("Network/totp.frld"));
    file.Location = flFRDServer;
    TSharedLink link;
    link.UUID = QString(40, QLatin1Char('7'));
    link.EntryID = e->FingerPrint();
    ASSERT_TRUE(As("anna").CreateSharedLink(file, e, link));
    std::unique_ptr<TSharedLink> fetched = As("rita").CanOpenSharedSecret(link.UUID);
    ASSERT_TRUE(fetched);
    TfrmOpenSharedLink form(As("rita"), *fetched);
    form.OpenSecret();
    QWidget* password = nullptr;
    QWidget* totp = nullptr;
    // Rows are found by caption, as their positions depend on which values the entry has.
    for (const auto& r : form.Rows()) {
        if (r.Caption == QLatin1String("Password")) password = r.Panel;
        if (r.Caption == QLatin1String("TOTP")) totp = r.Panel;
    }
    ASSERT_TRUE(password && totp);
    // Child widgets are found by object name, so renaming edValue or btnReveal in the form has to
    // be followed here.
    auto* value = password->findChild<QLineEdit*>(QStringLiteral("edValue"));
    auto* reveal = password->findChild<QToolButton*>(QStringLiteral("btnReveal"));
    ASSERT_TRUE(value && reveal);
    EXPECT_EQ(value->text(), QStringLiteral("************"));
    // setDown changes the state of the button without emitting a signal, so pressed is emitted by
    // hand.
    reveal->setDown(true);
    emit reveal->pressed();
    EXPECT_EQ(value->text(), QStringLiteral("hunter2"));
    // The test does not take the down state back, so the masking has to follow the released signal
    // itself.
    emit reveal->released();
    EXPECT_EQ(value->text(), QStringLiteral("************"));
    const QString code = totp->findChild<QLineEdit*>(QStringLiteral("edValue"))->text();
    // The code depends on the clock, so only its shape is checked: six digits, a space and 1 to 30
    // in brackets, such as "123456 [7]". Neither 0 nor 31 would match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{6} \\[([1-9]|[12]\\d|30)\\]$")).match(code).hasMatch()) << code.toStdString();
    // The shown seconds go stale at once, so the timer has to be running as soon as the row is
    // there.
    EXPECT_TRUE(form.TimerTOTP->isActive());
}
