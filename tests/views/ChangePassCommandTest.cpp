// The view's "Change authentication" command: the policy's minimum age first, then the wizard,
// then the commit; the view ends on the new key, saved, or on the old one when the commit fails.
#include "EntryOpsEnv.h"

#include "services/flLocalPolicy.h"
#include "services/XPStdCtrls.h"
#include "shell/login/flChangePass.h"

#include <QAction>
#include <QComboBox>
#include <QTimer>

namespace {

// Runs the real wizard form instead of a replacement, with a timer filling it in. It also keeps a
// copy of the program-wide policy, because the cases change it.
class ChangePassCommandTest : public EntryOpsTest {
protected:
    void SetUp() override
    {
        EntryOpsTest::SetUp();
        SavedPolicy.Assign(LocalPolicy());
    }
    void TearDown() override
    {
        // The rules a case set must not reach the next test of the program.
        LocalPolicy().Assign(SavedPolicy);
        // The presenter set by a case refers to that case's local list, which is gone after the
        // case.
        SetPolicyDenialPresenter(nullptr);
        EntryOpsTest::TearDown();
    }
    // Answers the wizard's three pages once it shows.
    void AnswerWizard(const QString& oldPassword, const QString& newPassword)
    {
        // The answers have to be queued before the command starts, since the wizard is run from
        // inside it. Until the form exists the call queues itself again, and Guard as the context
        // object ends this when it is destroyed.
        QTimer::singleShot(0, &Guard, [=, this] {
            TfrmChangePass* form = ChangePassForm();
            if (!form) {
                AnswerWizard(oldPassword, newPassword);
                return;
            }
            WizardShown = true;
            form->edbOldPassword->SetText(oldPassword);
            form->btnNextClick();
            form->edbNewPassword->SetText(newPassword);
            form->edbRetypeNew->SetText(newPassword);
            form->btnNextClick();
            form->btnNextClick();
            // A form that is still open after the last page would keep the command waiting, so it
            // is closed and the checks of the case can fail normally.
            if (form->isVisible()) form->reject();
        });
    }
    bool WizardShown = false;
    TPolicyContainer SavedPolicy;
};

TEST_F(ChangePassCommandTest, NewKeyInPlaceAndViewSaved)
{
    ASSERT_NE(Open(QStringLiteral("change.frld")), nullptr);
    const QString path = View()->CurFile.LocalFileName;
    // The view starts out modified, so an unmodified view afterwards shows that the command has
    // saved.
    View()->SetModified(true);
    AnswerWizard(QStringLiteral("pw"), QStringLiteral("Brand-New-Key-77"));
    View()->Action(QStringLiteral("acChangeListAccessKey"))->trigger();
    Pump();
    ASSERT_TRUE(WizardShown);
    EXPECT_FALSE(View()->Modified());
    EXPECT_EQ(View()->CurFile.KDFIterations, 16384);
    EXPECT_EQ(View()->CurFile.EncType, etAES_CBC);
    EXPECT_EQ(Options().LastAuthType, 0);
    // A fresh record is read from the disk, without the key the view holds. Opening it with the
    // new password proves what was written, and the key derived on the way must match the view's.
    TCurFile rec = LocalRecord(path);
    rec.FileType = ftFRLD;
    auto db = OpenDatabaseWithPassword(rec, QStringLiteral("Brand-New-Key-77"), nullptr);
    EXPECT_EQ(rec.Key, View()->CurFile.Key);
    EXPECT_EQ(db->Passwords().Count(), 4);
    // The old password must no longer open the file.
    TCurFile old = LocalRecord(path);
    old.FileType = ftFRLD;
    EXPECT_ANY_THROW(OpenDatabaseWithPassword(old, QStringLiteral("pw"), nullptr));
}

TEST_F(ChangePassCommandTest, MinimumAgeRefusesBeforeTheWizard)
{
    ASSERT_NE(Open(QStringLiteral("young.frld")), nullptr);
    // A password of age 0 with a minimum age of 3 leaves the 3 days named in the message.
    Db()->MPHistoryItems().AddNew(QStringLiteral("pw"), 12); // set just now
    LocalPolicy().Active = true;
    LocalPolicy().MasterPassword->MinAge = 3;
    QStringList denials;
    SetPolicyDenialPresenter([&](const QString&, const QString& text) { denials << text; });
    AnswerWizard(QStringLiteral("pw"), QStringLiteral("Brand-New-Key-77"));
    View()->Action(QStringLiteral("acChangeListAccessKey"))->trigger();
    Pump();
    EXPECT_FALSE(WizardShown);
    ASSERT_EQ(denials.size(), 1);
    EXPECT_EQ(denials[0], QStringLiteral("You will be able to change the authentication settings in 3 days."));
    // The iteration count is unchanged, whereas a completed change ends at 16384 as in the case
    // above.
    EXPECT_EQ(View()->CurFile.KDFIterations, 1000);
}

} // namespace
