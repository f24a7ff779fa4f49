// The grant-access wizard over fake directory data and the sealed-entry dialog with a recording
// server controller.
#include "DialogTestEnv.h"
#include "EditorTestEnv.h"
#include "editor/flGrantAccess.h"
#include "editor/flSealQuery.h"
#include "platform/flDateTime.h"
#include "server/flServerData.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>

namespace {

// Server controller that supplies an in-memory directory and writes down the seal requests it
// receives. The log lets a test check which request was sent, for which file and with which
// reason.
class DirectoryManager : public RecordingManager {
public:
    TFLServerData Data;
    QStringList Log; // "approval:<file>:<reason>", "break:<file>"
    // The reply given to approval and break requests alike. It starts as a refusal, so a test that
    // expects success has to set it.
    bool SealAnswer = false;
    const TFLServerData* ServerData() const override { return &Data; }
    bool RequestApproval(const TCurFile& file, TInfo2Item*, const QString& reason) override
    {
        Log << QStringLiteral("approval:%1:%2").arg(file.DisplayFileName, reason);
        return SealAnswer;
    }
    bool BreakSeal(const TCurFile& file, TInfo2Item*) override
    {
        Log << QStringLiteral("break:%1").arg(file.DisplayFileName);
        return SealAnswer;
    }
};

// Fixture with a small directory, a database holding one entry and a controller that serves both.
// The users are chosen for their edge cases: ids that differ in case, missing names or e-mail
// addresses, and one user with a role.
class GrantAccessTest : public EditorTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the database used below comes from it.
        EditorTest::SetUp();
        SetEditingManager(&directory);
        TFLServerData& d = directory.Data;
        auto user = [&d](const char* id, const char* name, const char* fullName, const char* email, uint32_t roles = 0) {
            TFLServerUser* u = d.ServerUsers.Add();
            u->ID = QString::fromLatin1(id);
            u->Name = QString::fromLatin1(name);
            u->FullName = QString::fromLatin1(fullName);
            u->Email = QString::fromLatin1(email);
            u->Roles = roles;
        };
        // The directory spells this id in capitals while the database below says "me", so finding
        // the signed-in user depends on ignoring case.
        user("ME", "me", "Myself", "me@x");
        user("root", "root", "", "r@x", 1);
        // Has neither full name nor e-mail, which shows in the approver list as a bare account
        // name and leads to a question when he is added as an approver.
        user("u-bob", "bob", "", "");
        user("u-alice", "alice", "Alice A", "alice@x");
        user("u-carol", "carol", "Carol C", "carol@x");
        TFLServerGroup* g = d.ServerGroups.Add();
        g->ID = QStringLiteral("g-devs");
        g->Name = QStringLiteral("devs");
        g->Description = QStringLiteral("Developers");
        db->UserID = QStringLiteral("me");
        db->CanSeal = true;
        // Of these five supervisors two are left as approvers: different case and surrounding
        // blanks are accepted, while the unknown id, the signed-in user and the empty text drop
        // out.
        db->DBSupervisors = QStringList{QStringLiteral("U-BOB"), QStringLiteral(" u-alice "), QStringLiteral("ghost"),
                                        QStringLiteral("me"), QString()};
        entry = AddEntry(db->Passwords(), icPassword, QStringLiteral("Mail"));
        ownFile.DisplayFileName = QStringLiteral("own");
        SetSealFileResolver([this](TPassFile*) { return &ownFile; });
    }
    void TearDown() override
    {
        // The resolver captures the fixture, so it is removed before the base class takes down the
        // rest.
        SetSealFileResolver(nullptr);
        EditorTest::TearDown();
    }
    // Looks up a recipient by account name, so tests do not depend on row numbers. Returns -1 if
    // the name is not listed.
    static int RowOf(TfrmGrantAccess& form, const QString& name)
    {
        for (int r = 0; r < form.UsersModel->rowCount(); ++r)
            if (form.UsersModel->Row(r).Texts.value(0) == name)
                return r;
        return -1;
    }
    // Seals the entry with a record of someone else's in the given status.
    void Seal(uint8_t status)
    {
        db->AccessPolicy = true;
        TFRDAccessRights* seal = db->AccessPermissions().Add();
        seal->Issuer = QStringLiteral("boss");
        seal->SealStatus = status;
        // The plus sign binds tighter than the stream operator, so one text of the form
        // fingerprint=8192 is appended. The same number is what the wizard writes when only its
        // use box is checked.
        seal->ItemAllowRights << entry->FingerPrint() + QStringLiteral("=8192");
    }

    DirectoryManager directory;
    // Belongs to the database's entry tree and is not freed here.
    TInfo2Item* entry = nullptr;
    TCurFile ownFile;
};

TEST_F(GrantAccessTest, RecipientsApproversAndTheButtonsOfBothCards)
{
    TfrmGrantAccess form(entry, &directory.Data);
    QStringList accounts, emails;
    for (int r = 0; r < form.UsersModel->rowCount(); ++r) {
        accounts << form.UsersModel->Row(r).Texts.value(0);
        emails << form.UsersModel->Row(r).Texts.value(2);
    }
    // Neither the signed-in user (ids without regard to case) nor the super administrator.
    EXPECT_EQ(accounts, (QStringList{"bob", "alice", "carol", "devs"}));
    // Groups follow the users in the same list and show this marker in the e-mail column.
    EXPECT_EQ(emails.last(), QStringLiteral("<Group>"));
    ASSERT_EQ(form.cbUser2->count(), 2);
    // The approvers are sorted by name, unlike the supervisor list they come from. The full name
    // follows in brackets, and is left out when it is empty, as for bob.
    EXPECT_EQ(form.cbUser2->itemText(0), QStringLiteral("alice (Alice A)"));
    EXPECT_EQ(form.cbUser2->itemText(1), QStringLiteral("bob"));
    ASSERT_NE(form.FMyUser, nullptr);
    EXPECT_EQ(form.FMyUser->ID, QStringLiteral("ME"));
    EXPECT_EQ(form.dtValidFrom->date(), QDate::currentDate());
    EXPECT_EQ(form.dtExpiryDate->date(), QDate::currentDate().addDays(30));
    EXPECT_TRUE(form.chkUse->isChecked());

    EXPECT_FALSE(form.btnNext->isEnabled()) << "nobody selected";
    EXPECT_FALSE(form.btnBack->isEnabled());
    // Next needs both a recipient and at least one access level, so each condition is taken away
    // in turn.
    form.SelectRecipient(RowOf(form, "devs"));
    EXPECT_TRUE(form.btnNext->isEnabled());
    form.chkUse->setChecked(false);
    EXPECT_FALSE(form.btnNext->isEnabled()) << "no access level";
    form.chkUse->setChecked(true);

    // A group: sealing cleared and disabled.
    form.chkSeal->setChecked(true);
    // On the first card this button moves on, and on the second the same button finishes, as its
    // caption shows. Sealing was checked just before, so the unchecked box below proves that
    // choosing a group cleared it.
    form.btnNextClick();
    EXPECT_EQ(form.CardPanel1->currentWidget(), form.cardSeal);
    EXPECT_EQ(form.btnNext->text(), QStringLiteral("Finish"));
    EXPECT_TRUE(form.btnBack->isEnabled());
    EXPECT_FALSE(form.chkSeal->isEnabled());
    EXPECT_FALSE(form.chkSeal->isChecked());
    EXPECT_FALSE(form.GroupBox1->isEnabled());

    // A user: sealing offered; without approver "Finish" stays disabled.
    form.btnBackClick();
    form.SelectRecipient(RowOf(form, "carol"));
    form.btnNextClick();
    EXPECT_TRUE(form.chkSeal->isEnabled());
    form.chkSeal->setChecked(true);
    // A sealed grant needs someone who can approve it, so Finish waits for the first approver.
    EXPECT_FALSE(form.btnNext->isEnabled());
    // bob has no e-mail: No keeps him out, Yes adds him, once.
    form.cbUser2->setCurrentIndex(1);
    Answer = mrNo;
    form.btnSealAddClick();
    EXPECT_EQ(form.ApproversModel->rowCount(), 0);
    EXPECT_EQ(Messages.value(0), QStringLiteral("bob has no email address defined and will not receive notification. "
                                                "Do you really want to add the user?"));
    Answer = mrYes;
    form.btnSealAddClick();
    form.btnSealAddClick();
    form.cbUser2->setCurrentIndex(0);
    form.btnSealAddClick();
    // Bob was added twice and alice once, which makes two rows: a repeated approver is not listed
    // again.
    EXPECT_EQ(form.ApproversModel->rowCount(), 2);
    EXPECT_TRUE(form.btnNext->isEnabled());
    form.lvSealApprovers->selectionModel()->select(form.ApproversModel->index(0, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(form.btnSealDelete->isEnabled());
    form.btnSealDeleteClick();
    ASSERT_EQ(form.ApproversModel->rowCount(), 1);
    // Row 0 was bob, the first one added, so alice remains.
    EXPECT_EQ(form.ApproversModel->Row(0).Id, QStringLiteral("u-alice"));

    // No seal right on the entry: never offered.
    db->CanSeal = false;
    // The seal right is evaluated when the second card opens, so the test goes back and forward to
    // see the change.
    form.btnBackClick();
    form.btnNextClick();
    EXPECT_FALSE(form.chkSeal->isEnabled());
}

TEST_F(GrantAccessTest, FinishWritesTheRecord)
{
    struct TCase {
        bool Read, Modify, Delete;
        QString Flags;
    };
    // The use box is checked by default, and that alone gives 8192. Reading adds 1, which makes
    // 8193, and modifying and deleting together add another 10, which makes 8203.
    for (const TCase& c : {TCase{false, false, false, "8192"}, TCase{true, true, true, "8203"},
                           TCase{true, false, false, "8193"}}) {
        OnModal<TfrmGrantAccess>([&](TfrmGrantAccess* form) {
            form->SelectRecipient(RowOf(*form, "carol"));
            form->chkRead->setChecked(c.Read);
            form->chkModify->setChecked(c.Modify);
            form->chkDelete->setChecked(c.Delete);
            // A click on a disabled button does nothing, so going through click also checks that
            // the button is enabled at each step.
            form->btnNext->click();
            form->chkSeal->setChecked(true);
            // Bob is added before alice, against the sorted order of the box, so the record shows
            // whether the order of adding is kept. Bob's missing e-mail raises a question here
            // too, which the fixture's initial answer has to let through.
            for (int i : {1, 0}) {
                form->cbUser2->setCurrentIndex(i);
                form->btnSealAdd->click();
            }
            form->btnNext->click();
        });
        // A new record for each case, so that flags or approvers from the previous pass cannot
        // make a check succeed.
        TFRDAccessRights rights;
        ASSERT_TRUE(ExecuteGrantAccess(entry, rights));
        EXPECT_EQ(rights.UserID, QStringLiteral("u-carol"));
        EXPECT_EQ(rights.Issuer, QStringLiteral("ME"));
        EXPECT_EQ(rights.ItemAllowRights, QStringList{entry->FingerPrint() + QLatin1Char('=') + c.Flags});
        // This is 8192, the same value that appears in the item's rights.
        EXPECT_EQ(rights.Attr, 0x2000u);
        EXPECT_EQ(rights.ValidFrom, fl::Date());
        // Dates are counted in days, so adding 30 matches the wizard's default expiry of 30 days
        // from today.
        EXPECT_EQ(rights.ExpiryDate, fl::Date() + 30);
        EXPECT_EQ(rights.SealStatus, 1);
        EXPECT_EQ(rights.Approvers, (QStringList{"u-bob", "u-alice"})); // in the order added
    }
    // Unchecked dates keep the record's defaults; no seal, no approvers.
    OnModal<TfrmGrantAccess>([&](TfrmGrantAccess* form) {
        form->SelectRecipient(RowOf(*form, "devs"));
        form->chkValidFrom->setChecked(false);
        form->chkExpiryDate->setChecked(false);
        form->btnNext->click();
        form->btnNext->click();
    });
    TFRDAccessRights rights;
    ASSERT_TRUE(ExecuteGrantAccess(entry, rights));
    EXPECT_EQ(rights.UserID, QStringLiteral("g-devs"));
    // Zero means that no date was set, as opposed to today's date, which the wizard would write if
    // the box were checked.
    EXPECT_EQ(rights.ValidFrom, 0);
    EXPECT_EQ(rights.ExpiryDate, 0);
    EXPECT_EQ(rights.SealStatus, 0);
    EXPECT_TRUE(rights.Approvers.isEmpty());
    // Cancel leaves the record alone.
    OnModal<TfrmGrantAccess>([](TfrmGrantAccess* form) { form->btnCancel->click(); });
    TFRDAccessRights untouched;
    EXPECT_FALSE(ExecuteGrantAccess(entry, untouched));
    EXPECT_TRUE(untouched.UserID.isEmpty());
}

TEST_F(GrantAccessTest, WithoutTheSignedInUserInTheDirectoryFinishWarnsAndStaysOpen)
{
    // Has to be changed before the form is built, because the form already knows its user when the
    // constructor returns.
    db->UserID = QStringLiteral("stranger");
    TfrmGrantAccess form(entry, &directory.Data);
    form.show();
    EXPECT_EQ(form.FMyUser, nullptr);
    form.SelectRecipient(0);
    form.btnNextClick();
    form.btnNextClick();
    EXPECT_TRUE(form.isVisible());
    // Exactly one message for two clicks: moving to the second card is still allowed, and the
    // warning comes when the wizard tries to finish without a user to name as issuer.
    EXPECT_EQ(Messages.size(), 1);
}

TEST_F(GrantAccessTest, SealQueryCardsAndResultsPerStatus)
{
    TCurFile here, other;
    here.DisplayFileName = QStringLiteral("entry's database");
    // If the dialog asked for the wrong database, this name would appear in the log instead of the
    // entry's own.
    other.DisplayFileName = QStringLiteral("active database");
    // The entry's own database is found, whichever view is active.
    SetSealFileResolver([&](TPassFile* database) { return database == db.get() ? &here : &other; });
    struct TCase {
        uint8_t Status;
        QString Caption;
        // -1 means that the width is not checked for this status.
        int Width;
        bool Answer;
        QStringList Log;
        // The return value tells whether the entry may be opened now. A successful request for
        // approval still returns false, because the approval has yet to be given; only breaking
        // the seal returns true.
        bool Result;
    };
    const std::vector<TCase> cases = {
        {1, "Request approval", 160, true, {"approval:entry's database:need it"}, false},
        {2, "OK", -1, true, {}, false},
        {3, "Break seal", 120, true, {"break:entry's database"}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Status);
        // The old record is removed first, so that a single seal decides the status in each pass.
        db->AccessPermissions().Clear();
        Seal(c.Status);
        directory.Log.clear();
        directory.SealAnswer = c.Answer;
        OnModal<TfrmSealQuery>([&](TfrmSealQuery* form) {
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Sealed access"));
            EXPECT_EQ(form->FSealStatus, c.Status);
            // Statuses 1 to 3 select cards 0 to 2.
            EXPECT_EQ(form->Cards->currentIndex(), c.Status - 1);
            EXPECT_EQ(form->bbnOk->text(), c.Caption);
            if (c.Width > 0) {
                EXPECT_EQ(form->bbnOk->width(), c.Width);
            }
            if (c.Status == 1) {
                // Asking for approval requires a reason, so the button stays disabled until some
                // text is entered.
                EXPECT_FALSE(form->bbnOk->isEnabled()) << "empty reason";
                form->reReasonForAccess->setPlainText(QStringLiteral("need it"));
            }
            EXPECT_TRUE(form->bbnOk->isEnabled());
            form->bbnOk->click();
        });
        EXPECT_EQ(ExecuteSealQuery(entry), c.Result);
        EXPECT_EQ(directory.Log, c.Log);
    }
}

TEST_F(GrantAccessTest, ARefusedSealRequestKeepsTheDialogOpenWithTheServersText)
{
    // These are the two statuses whose button sends a request to the server; status 2 sends none.
    for (uint8_t status : {uint8_t(1), uint8_t(3)}) {
        SCOPED_TRACE(status);
        db->AccessPermissions().Clear();
        Seal(status);
        directory.SealAnswer = false;
        directory.Response = QStringLiteral("Seal request rejected.");
        directory.Log.clear();
        Messages.clear();
        bool stayedOpen = false;
        OnModal<TfrmSealQuery>([&](TfrmSealQuery* form) {
            form->reReasonForAccess->setPlainText(QStringLiteral("why"));
            form->bbnOk->click();
            // Read between the two clicks: after the refusal the dialog must still be open, and
            // Cancel is what closes it.
            stayedOpen = form->isVisible();
            form->bbnCancel->click();
        });
        EXPECT_FALSE(ExecuteSealQuery(entry));
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(Messages, QStringList{"Seal request rejected."});
        EXPECT_EQ(directory.Log.size(), 1);
    }
    // A controller that refuses without a word (the manager's default): the box still says what
    // failed, for each of the two requests.
    RecordingManager plain;
    // With no text from the server the dialog has to supply its own message.
    plain.Response.clear();
    SetEditingManager(&plain);
    Messages.clear();
    OnModal<TfrmSealQuery>([&](TfrmSealQuery* form) {
        form->bbnOk->click();
        form->reReasonForAccess->setPlainText(QStringLiteral("why"));
        // The seal still has status 3 from the last pass of the loop, so the button above tried to
        // break it. Ending the dialog with mrRetry takes the approval path directly, which lets
        // one dialog produce both messages.
        form->done(mrRetry);
        form->bbnCancel->click();
    });
    EXPECT_FALSE(ExecuteSealQuery(entry));
    EXPECT_EQ(Messages, (QStringList{"The seal could not be broken on the server.",
                                     "The approval could not be requested from the server."}));
}

TEST_F(GrantAccessTest, RecipientsSortByColumnAndTypingSelects)
{
    TfrmGrantAccess form(entry, &directory.Data);
    form.show();
    form.vtUsers->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(form.UsersModel->Row(0).Texts.value(0), QStringLiteral("alice"));
    form.vtUsers->sortByColumn(1, Qt::DescendingOrder); // description: "Developers" before "Carol C"
    EXPECT_EQ(form.UsersModel->Row(0).Texts.value(0), QStringLiteral("devs"));
    // Leaves "C" as the start of a typed text. The next key follows within the input interval, so
    // it extends this text instead of starting a new one.
    form.vtUsers->keyboardSearch(QStringLiteral("C"));
    EXPECT_EQ(form.UsersModel->Row(form.SelectedRecipient()).Id, QStringLiteral("u-carol"));
    form.vtUsers->keyboardSearch(QStringLiteral("x")); // "cx" matches nobody: selection stays
    EXPECT_EQ(form.UsersModel->Row(form.SelectedRecipient()).Id, QStringLiteral("u-carol"));
}

} // namespace

