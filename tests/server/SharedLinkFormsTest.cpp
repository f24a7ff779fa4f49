// The shared-secret dialogs on their own: the picker over the server directory, the wizard's
// pages and rules, the approval dialog's fields and the reveal rows of every kind of entry.
#include "ManagerTestEnv.h"

#include "../fakes/FakeEditingView.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "server/flServerData.h"
#include "server/flSharedLinkForms.h"
#include "server/flSharedLinks.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The view whose database the picker leaves its own user out of.
struct OwnView : IStorageView {
    // Not owned; the fixture points it at its own database.
    TPassFile* Db = nullptr;
    TPassFile* WorkingFile() const override { return Db; }
    bool IsServerDatabase() const override { return true; }
};

// Reads the top-level rows in the order the tree holds them, so comparing the list checks the
// sorting as well as the content.
QStringList TreeNames(const QTreeWidget* tree, int column = 0)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(column);
    return out;
}

// Users and groups are added out of alphabetical order ("ops" before "dev", "carol" before "bob"),
// so a sorted list in a test is the picker's work and not the directory's.
void FillDirectory()
{
    TFLServerData& d = FLServerData();
    // The directory is global, so entries from an earlier test are dropped before new ones are
    // added.
    d.Clear();
    struct U {
        const char *Name, *Id, *Full, *Mail;
        uint32_t Roles;
    } users[] = {
        {"root", "ROOT-ID", "Root", "root@corp", 1},                                   // administrator by role
        {"builtin", "3e1c7d24-5f0b-4c63-a1e8-0d2f7b9c4a61", "Built-in", "b@corp", 0}, // by id
        {"anna", "ANNA-ID", "Anna Berg", "anna@corp", 0},                              // the database's own user
        {"carol", "CAROL-ID", "Carol Diaz", "carol@corp", 0},
        {"bob", "BOB-ID", "Bob Eng", "bob@corp", 0},
        {"sam", "SAM-ID", "Sam Super", "sam@corp", 0},
        {"sue", "SUE-ID", "Sue Super", "sue@corp", 0},
    };
    for (const U& u : users) {
        TFLServerUser* x = d.ServerUsers.Add();
        x->Name = QString::fromLatin1(u.Name);
        x->ID = QString::fromLatin1(u.Id);
        x->FullName = QString::fromLatin1(u.Full);
        x->Email = QString::fromLatin1(u.Mail);
        x->Roles = u.Roles;
    }
    for (const char* g : {"ops", "dev"}) {
        TFLServerGroup* x = d.ServerGroups.Add();
        x->Name = QString::fromLatin1(g);
        // "dev" gets the id "DEV-GID", a form the user ids do not share, so a scope can mix both
        // kinds.
        x->ID = QString::fromLatin1(g).toUpper() + QStringLiteral("-GID");
        x->Description = QStringLiteral("Team ") + QString::fromLatin1(g);
    }
}

} // namespace

class SharedLinkFormsTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        FillDirectory();
        // Lower case on purpose: the directory holds "ANNA-ID", so the picker leaves this user out
        // only if ids are compared without regard to case.
        Db.UserID = QStringLiteral("anna-id");
        Db.FingerPrint = QStringLiteral("{DB}");
        View.Db = &Db;
        SetCurrentView(&View);
    }
    void TearDown() override
    {
        // The current view is cleared while View still exists, so no pointer to it is left behind
        // once the fixture is gone.
        SetCurrentView(nullptr);
        FLServerData().Clear();
        TfrmSelectUsers::SetPresenter(nullptr);
        ManagerTest::TearDown();
    }
    TPassFile Db;
    OwnView View;
};

// Of the seven users root, builtin and anna are left out, which leaves four; with the two groups,
// mode 0 shows six rows.
TEST_F(SharedLinkFormsTest, PickerModesLeaveAdministratorsAndTheOwnUserOutWithGroupsFirst)
{
    struct Case {
        int Mode;
        QString Caption, Third;
        QStringList Rows;
    } cases[] = {
        {0, "Users and Groups", "Full Name or Description", {"dev", "ops", "bob", "carol", "sam", "sue"}},
        {1, "Users", "Full Name", {"bob", "carol", "sam", "sue"}},
        {2, "Groups", "Description", {"dev", "ops"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        TfrmSelectUsers form;
        form.SetMode(c.Mode);
        EXPECT_EQ(form.windowTitle(), c.Caption);
        EXPECT_EQ(form.vtUsers->headerItem()->text(2), c.Third);
        EXPECT_EQ(TreeNames(form.vtUsers), c.Rows);
        EXPECT_EQ(form.cbType->currentIndex(), c.Mode);
    }
    // Descending by name keeps the groups in front; the type box switches the mode.
    TfrmSelectUsers form;
    // Only the order inside each kind is reversed: ops before dev, then sue down to bob.
    form.vtUsers->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(TreeNames(form.vtUsers), (QStringList{"ops", "dev", "sue", "sam", "carol", "bob"}));
    form.cbType->setCurrentIndex(2);
    EXPECT_EQ(form.Mode(), 2);
    // The descending order outlives the change of mode; a fresh form in mode 2 lists dev first.
    EXPECT_EQ(TreeNames(form.vtUsers), (QStringList{"ops", "dev"}));
}

TEST_F(SharedLinkFormsTest, PickerFiltersAfterThePauseAndReturnsTheSelectionInOrder)
{
    TfrmSelectUsers form;
    form.SetMode(0);
    // The cache key identifies the icon's content, so a different key later proves that the icon
    // was exchanged without comparing pixels.
    const qint64 emptyIcon = form.btnClearFilter->icon().cacheKey();
    EXPECT_FALSE(form.btnClearFilter->isEnabled());
    form.edFilter->setText(QStringLiteral("TEAM D"));
    // Setting the text raises no key event, so a key release is sent by hand to stand for the
    // typing.
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_D, Qt::NoModifier, QStringLiteral("D"));
    QApplication::sendEvent(form.edFilter, &up);
    // Nothing filtered yet: the timer waits 250 ms after the last key.
    EXPECT_EQ(form.vtUsers->topLevelItemCount(), 6);
    EXPECT_TRUE(form.TimerFilter->isActive());
    EXPECT_EQ(form.TimerFilter->interval(), 250);
    EXPECT_TRUE(form.btnClearFilter->isEnabled());
    EXPECT_NE(form.btnClearFilter->icon().cacheKey(), emptyIcon);
    // Emits the timer's signal directly, so the test need not wait. This does not stop the timer
    // by itself; the check for an inactive timer below shows that the handler does.
    QMetaObject::invokeMethod(form.TimerFilter, "timeout", Qt::DirectConnection);
    // "TEAM D" is found in "Team dev" but not in "Team ops", and no user has it.
    EXPECT_EQ(TreeNames(form.vtUsers), QStringList{"dev"}); // description, without regard to case
    EXPECT_FALSE(form.TimerFilter->isActive());
    // Clearing works at once, without the pause that typing has.
    form.btnClearFilter->click();
    EXPECT_EQ(form.vtUsers->topLevelItemCount(), 6);
    EXPECT_FALSE(form.btnClearFilter->isEnabled());

    EXPECT_FALSE(form.btnOK->isEnabled());
    // The rows are dev, ops, bob, carol, sam, sue, so index 3 is carol. She is selected before
    // dev, and the result must keep that order rather than the order of the rows.
    form.vtUsers->topLevelItem(3)->setSelected(true); // carol
    form.vtUsers->topLevelItem(0)->setSelected(true); // dev
    EXPECT_TRUE(form.btnOK->isEnabled());
    const QList<TFLServerObject*> chosen = form.SelectedObjects();
    // Stops the test on a wrong size, since the checks below index the list.
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0]->Name, QStringLiteral("carol"));
    EXPECT_EQ(chosen[1]->Name, QStringLiteral("dev"));
}

TEST_F(SharedLinkFormsTest, ApprovalDialogShowsTheLinkAndSetsTheAnswer)
{
    TSharedLink link;
    // Differs in case from the directory's "ANNA-ID" but must still be shown as anna.
    link.Author = QStringLiteral("anna-id");
    link.Proto = slpFlServer;
    // One user and one group; both ids must be turned into names for the recipients field.
    link.Scope = QStringLiteral("BOB-ID,OPS-GID");
    link.Notes = QStringLiteral("vendor access");
    link.DBName = QStringLiteral("team.frld");
    link.InfoClass = icPassword;
    link.EntryPath = QStringLiteral("Mail\\imap");
    link.EntryUser = QStringLiteral("admin");
    link.QuorumN = 2;
    link.QuorumM = 3;
    // The extension is entered in hours, so 2 becomes 120 minutes. It is stored for a rejection as
    // well as for an approval, while cancelling leaves it at 0 even with the box checked.
    struct Case {
        int Button; // 0 approve, 1 reject, 2 cancel
        bool Extend;
        int Result;
        bool Approved;
        int Minutes;
    } cases[] = {{0, true, 6, true, 120}, {1, false, 7, false, 0}, {1, true, 7, false, 120}, {2, true, 2, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Button);
        TSharedLink l;
        // Each round gets a fresh copy, because the dialog writes its answer into the link it is
        // given.
        link.AssignTo(l);
        // The presenter stands in for running the dialog: it fills the fields, clicks one button
        // and returns the result which that click set.
        TfrmApproveSharedLink::SetPresenter([&](TfrmApproveSharedLink& d) {
            EXPECT_EQ(d.edIssuer->text(), QStringLiteral("anna (Anna Berg)"));
            EXPECT_EQ(d.edProtocol->text(), QStringLiteral("fl-server"));
            EXPECT_EQ(d.edRecipients->text(), QStringLiteral("bob, ops"));
            EXPECT_EQ(d.edPath->text(), link.EntryPath);
            EXPECT_EQ(d.edAccount->text(), QStringLiteral("admin"));
            EXPECT_EQ(d.lblQuorum->text(), QStringLiteral("This secret requires approval from 2 of 3 designated supervisors."));
            EXPECT_TRUE(d.btnApprove->isDefault());
            EXPECT_FALSE(d.seExtend->isEnabled());
            // The box is checked first because the hours field is disabled until then.
            d.chkExtend->setChecked(c.Extend);
            d.seExtend->setValue(2);
            (c.Button == 0 ? d.btnApprove : c.Button == 1 ? d.btnReject : d.btnCancel)->click();
            return d.result();
        });
        EXPECT_EQ(ShowApproveSharedLink(l), c.Result);
        EXPECT_EQ(l.IsApproved, c.Approved);
        EXPECT_EQ(l.ExtendMinutes, c.Minutes);
    }
    // The presenter captures locals of this test by reference, so it is removed before they go out
    // of scope.
    TfrmApproveSharedLink::SetPresenter(nullptr);
    TSharedLink anyone;
    TfrmApproveSharedLink unknown(anyone);
    EXPECT_EQ(unknown.edIssuer->text(), QStringLiteral("<Unknown>"));
    EXPECT_EQ(unknown.edRecipients->text(), QStringLiteral("Anyone with link"));
    // An issuer the link does not name, or the directory does not know, reads as unknown in both
    // dialogs; a known one by name.
    TfrmManager& m = Create();
    const std::pair<QString, QString> issuers[] = {
        {QString(), QStringLiteral("<Unknown>")},
        {QStringLiteral("GONE-ID"), QStringLiteral("<Unknown>")},
        {link.Author, QStringLiteral("anna (Anna Berg)")},
    };
    for (const auto& [author, name] : issuers) {
        SCOPED_TRACE(author.toStdString());
        TSharedLink l;
        link.AssignTo(l);
        // Set after the copy, so the rounds differ in the issuer alone.
        l.Author = author;
        TfrmApproveSharedLink approve(l);
        EXPECT_EQ(approve.edIssuer->text(), name);
        TfrmOpenSharedLink reveal(m, l);
        EXPECT_EQ(reveal.lblShared->text(), QStringLiteral("User %1 has shared a secret with you.").arg(name));
    }
}

// The wizard's rules from the database, without a server: the pages and what they allow.
class SharedLinkWizardTest : public SharedLinkFormsTest {
protected:
    // Tests set the rules in Db first, then build the wizard and look at its opening state. Each
    // call adds another entry to Db, and Entry points to the newest one.
    std::unique_ptr<TfrmCreateSharedLink> Wizard()
    {
        View2.File = &Db;
        View2.Cur.LocalFileName = Home.filePath(QStringLiteral("team.frld"));
        View2.Cur.Location = flFRDServer;
        Entry = Db.Passwords().AddEntry(icPassword);
        Entry->SetID(QStringLiteral("router"));
        return std::make_unique<TfrmCreateSharedLink>(Create(), &View2, Entry, Link);
    }
    FakeEditingView View2;
    TInfo2Item* Entry = nullptr;
    // FillSharedLink writes into this link, so the test reads the wizard's result here.
    TSharedLink Link;
};

TEST_F(SharedLinkWizardTest, TheDatabaseRulesSetProtocolApprovalAndLimits)
{
    // The database counts its lifetime in minutes and the wizard in hours: 14400 / 60 = 240 and
    // 1440 / 60 = 24. A lifetime of 0 sets no rule, which leaves 72 hours with a limit of 240. In
    // the last row the limit of 24 pulls the 72 down.
    struct Case {
        uint8_t Channels;
        int32_t LifeTime;
        int ProtocolShown;
        int Lifetime, LifetimeMax;
    } cases[] = {
        {3, 0, 1, 72, 240},
        {1, 14400, 0, 240, 240}, // browser only; 240 hours raise the default
        {2, 1440, 1, 24, 24},    // the box keeps its value within its bounds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Channels));
        Db.Channels = c.Channels;
        Db.LifeTime = c.LifeTime;
        auto w = Wizard();
        EXPECT_EQ(w->Protocol(), c.ProtocolShown);
        // Channels is a set of bits: 1 allows https, 2 allows the client protocol and 3 allows
        // both.
        EXPECT_EQ(w->btnHttps->isEnabled(), bool(c.Channels & 1));
        EXPECT_EQ(w->btnFlServer->isEnabled(), bool(c.Channels & 2));
        EXPECT_EQ(w->seLifeTime->value(), c.Lifetime);
        EXPECT_EQ(w->seLifeTime->maximum(), c.LifetimeMax);
        EXPECT_FALSE(w->btnBack->isEnabled());
        EXPECT_EQ(w->btnNext->text(), QStringLiteral("Next >"));
    }
}

TEST_F(SharedLinkWizardTest, TheBrowserProtocolSkipsRecipientsBothWays)
{
    Db.Channels = 1;
    auto w = Wizard();
    w->btnHttps->click();
    // One click on the protocol leads straight to the approval page, past the recipients.
    EXPECT_EQ(w->Page(), TfrmCreateSharedLink::pgApproval);
    w->btnNext->click();
    EXPECT_EQ(w->Page(), TfrmCreateSharedLink::pgOptions);
    EXPECT_FALSE(w->chk2FA->isEnabled()); // a code is for the client protocol only
    w->btnBack->click();
    // The first step back leads from the options to the approval page, the second to the protocol
    // page, again without the recipients.
    w->btnBack->click();
    EXPECT_EQ(w->Page(), TfrmCreateSharedLink::pgProtocol);
}

TEST_F(SharedLinkWizardTest, TooFewSupervisorsAskForTheAdministratorAndKeepNextDisabled)
{
    // Two of the four entries count: " SAM-ID " needs trimming and "sue-id" ignores case, while
    // the unknown id and the empty one are dropped.
    Db.DBSupervisors = {QStringLiteral(" SAM-ID "), QStringLiteral("sue-id"), QStringLiteral("GONE-ID"), QString()};
    Db.ApprovalRequired = 1;
    auto w = Wizard();
    EXPECT_TRUE(w->chkApproval->isChecked());
    // Approval demanded by the database is checked and locked, so the author of a link cannot
    // switch it off.
    EXPECT_FALSE(w->chkApproval->isEnabled());
    w->btnFlServer->click();
    ASSERT_EQ(w->Page(), TfrmCreateSharedLink::pgRecipients);
    EXPECT_EQ(w->lblRecipients->text(), QStringLiteral("Add at least one recipient to continue."));
    EXPECT_FALSE(w->btnNext->isEnabled());
    // Recipients come from the picker in users mode.
    int pickerMode = -1;
    TfrmSelectUsers::SetPresenter([&](TfrmSelectUsers& p) {
        pickerMode = p.Mode();
        // In users mode the first row is bob, so each click on Add offers the same user.
        p.vtUsers->topLevelItem(0)->setSelected(true);
        return int(QDialog::Accepted);
    });
    w->btnAdd->click();
    w->btnAdd->click(); // the same user once only
    EXPECT_EQ(pickerMode, 1);
    EXPECT_EQ(w->lblRecipients->text(), QStringLiteral("Number of recipients: 1"));
    w->btnNext->click();
    ASSERT_EQ(w->Page(), TfrmCreateSharedLink::pgApproval);
    EXPECT_EQ(TreeNames(w->vtSupervisors), (QStringList{"sam", "sue"}));
    // The first row has both boxes checked and still fails, because two supervisors can never make
    // three. The second has enough people but too few checked. The third meets the quorum exactly,
    // which is sufficient.
    struct Case {
        int N, Checked;
        QString Label;
        bool Next;
    } cases[] = {
        {3, 2,
         "There are not enough supervisors assigned to the database. Please contact your Ferrolock Keep Enterprise "
         "Server administrator.",
         false},
        {2, 1, "Select at least 2 supervisors to continue.", false},
        {2, 2, "Selected supervisors (M): 2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.N);
        // The label and button are read only after the quorum and both boxes are set, so leftovers
        // from the row before do not matter.
        w->seQuorumN->setValue(c.N);
        for (int i = 0; i < 2; ++i)
            w->vtSupervisors->topLevelItem(i)->setCheckState(0, i < c.Checked ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(w->lblApprovalInfo->text(), c.Label);
        EXPECT_EQ(w->btnNext->isEnabled(), c.Next);
    }
    w->FillSharedLink();
    // The ids are written as the directory spells them, not as the database rule did with its
    // blanks and lower case.
    EXPECT_EQ(Link.Approvers, QStringLiteral("SAM-ID,SUE-ID"));
    EXPECT_EQ(Link.QuorumN, 2);
    // M is the number of checked supervisors, N the number that must approve.
    EXPECT_EQ(Link.QuorumM, 2);
    EXPECT_EQ(Link.Scope, QStringLiteral("BOB-ID"));
    EXPECT_EQ(Link.UUID.size(), 40);
    EXPECT_EQ(Link.UUIA.size(), 40);
    EXPECT_NE(Link.UUID, Link.UUIA);
    EXPECT_EQ(Link.UUID, Link.UUID.toLower());
    EXPECT_EQ(Link.EntryID, Entry->FingerPrint());
    EXPECT_EQ(Link.DBID, QStringLiteral("{DB}"));
    // Dates count in days, so the default of 72 hours is 3.0. The small tolerance allows for
    // rounding in the subtraction.
    EXPECT_NEAR(Link.Expires - Link.Created, 72 / 24.0, 1e-9);
}
