// The Additional and Conditional access pages: TOTP code and settings, the sequence composer,
// the warning controls and the duplicate question for new entries.
#include "DialogTestEnv.h"
#include "EditorTestEnv.h"

#include "editor/flEditorCallouts.h"
#include "shell/autotype/flEditAutoTemplate.h"
#include "editor/flTotpSettings.h"
#include "services/XPStdCtrls.h"
#include "services/flLocalPolicy.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>
#include <stdexcept>

namespace {
// Readable as Base32, so a case that uses it and expects no code fails because of its settings,
// not the secret.
const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");

// Fixture for tests that open the entry editor on entries of the test database. The hooks that
// tests install often capture their local variables by reference, so TearDown removes the sequence
// editor and the clipboard routine before the base class cleans up. The web form editor is not
// among them: a test that sets it must reset it itself.
class BehaviourPagesTest : public EditorTest {
protected:
    void TearDown() override
    {
        SetSequenceEditor(nullptr);
        SetCopyFieldToClipboard(nullptr);
        EditorTest::TearDown();
    }
    // The URL and user name are empty by default, which keeps such an entry out of the duplicate
    // check.
    TInfo2Item* AddPassword(const QString& id, const QString& url = {}, const QString& login = {})
    {
        TInfo2Item* e = db->Passwords().AddEntry(icPassword);
        e->SetID(id);
        e->SetURL(url);
        e->SetLogin(login);
        return e;
    }
};

} // namespace

// Must stay outside the unnamed namespaces: declared inside one, it would be a different function
// with internal linkage and the calls would not link.
QString ReferenceOTP(const QString& secret, int stepsBack, int digits, int period, int alg);

namespace {
// The model's code of the step now, or of the one before when the step rolled over meanwhile.
bool IsCurrentCode(const QString& shown, const QString& secret, int digits, int period, int alg)
{
    // With a period of 30, a code shown at second 29 and checked at second 31 no longer matches
    // step 0 but does match step 1. An older code fails, so a field that stopped updating is still
    // noticed.
    return shown == ReferenceOTP(secret, 0, digits, period, alg) ||
           shown == ReferenceOTP(secret, 1, digits, period, alg);
}
} // namespace

TEST_F(BehaviourPagesTest, TotpShowsTheModelsCodeAndNothingForAnInvalidSecret)
{
    struct Case {
        QString Secret;
        int Alg, Digits, Period;
        bool Code;
    };
    // Each row without a code breaks one thing only, the secret or a single setting, and keeps the
    // others valid.
    const Case cases[] = {
        {kSecret, 0, 6, 30, true},
        {kSecret, 2, 8, 60, true},
        {"0189 !!", 0, 6, 30, false},     // nothing of Base32 in it
        {kSecret, 0, 0, 30, false},  // digits out of range
        {kSecret, 0, 6, 0, false},   // period out of range
        {kSecret, 9, 6, 30, false},  // no such algorithm
        {"", 0, 6, 30, false},
    };
    for (const Case& c : cases) {
        TInfo2Item* e = AddPassword("otp");
        e->SetSecret(c.Secret);
        e->SetTotpAlg(uint8_t(c.Alg));
        e->SetTotpDigits(uint8_t(c.Digits));
        e->SetTotpPeriod(uint16_t(c.Period));
        // Messages collects over the whole test; emptied here, the check after the editor closes
        // speaks for this case alone.
        Messages.clear();
        EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
            SCOPED_TRACE(c.Secret.toStdString());
            f.PageControl1->setCurrentWidget(f.tsAdditional);
            const QString shown = f.edtTOTP->text();
            if (c.Code)
                EXPECT_TRUE(IsCurrentCode(shown, c.Secret, c.Digits, c.Period, c.Alg)) << shown.toStdString();
            else
                EXPECT_TRUE(shown.isEmpty());
            // The timer depends on the secret being present, not on its being usable: for "0189
            // !!" it runs although the field stays empty.
            EXPECT_EQ(f.TimerTOTP->isActive(), !c.Secret.isEmpty());
            // The timer's ticks stay silent too.
            f.TimerTOTPTimer();
            // Ticks are called by hand so that the test need not wait for the timer's interval.
            f.TimerTOTPTimer();
            EXPECT_EQ(f.edtTOTP->text().isEmpty(), !c.Code);
            f.btnOK->click();
        }));
        EXPECT_TRUE(Messages.isEmpty());
    }
}

TEST_F(BehaviourPagesTest, TotpCopyGoesThroughTheClipboardRoutineOnlyWithACode)
{
    std::vector<int> kinds;
    // Records the kind passed for each copy instead of touching the clipboard.
    SetCopyFieldToClipboard([&](TInfo2Item*, int kind, const QString&) { kinds.push_back(kind); });
    TInfo2Item* good = AddPassword("good");
    good->SetSecret(kSecret);
    TInfo2Item* bad = AddPassword("bad");
    bad->SetSecret("###");
    for (TInfo2Item* e : {good, bad})
        Modify(e, [](TfrmNewModPasswd& f) {
            f.acTOTPRightButton->trigger();
            f.btnOK->click();
        });
    // One call for two entries: "###" is a secret but gives no code, so triggering the action on
    // the second entry copies nothing.
    EXPECT_EQ(kinds, std::vector<int>{6});
}

TEST_F(BehaviourPagesTest, TotpSettingsDialog)
{
    TInfo2Item* e = AddPassword("otp");
    e->SetTotpAlg(7); // outside the list: kept unless one is picked
    // Masked with the eye unless the database shows secrets; values held to their limits.
    for (bool showPass : {false, true}) {
        // The two rounds start from opposite states, so the one click on the eye button is tested
        // as a toggle in both directions.
        db->LastShowEditPass = showPass;
        OnModal<TfrmTotpSettings>([&](TfrmTotpSettings* d) {
            EXPECT_EQ(d->edtSecret->PasswordCharXP(), showPass ? QChar() : QChar(u'*'));
            EXPECT_EQ(d->cbAlgorithm->currentIndex(), -1);
            d->btnShowSecret->click();
            EXPECT_EQ(d->edtSecret->PasswordCharXP(), showPass ? QChar(u'*') : QChar());
            // Only the second round types a leading space, which must survive in the stored
            // secret.
            d->edtSecret->SetText(showPass ? " " + kSecret : kSecret);
            // The text goes straight into the inner line edit, past the stepping logic. Values out
            // of range are corrected rather than refused: 400 is stored as 300 and 2 as 4.
            d->nbPeriod->findChild<QLineEdit*>()->setText("400");
            d->nbDigits->findChild<QLineEdit*>()->setText("2");
            d->Button1->click();
        });
        // ASSERT, because the values below mean nothing if the dialog was not accepted.
        ASSERT_TRUE(EditTotpSettings(e));
        EXPECT_EQ(e->Secret(), showPass ? " " + kSecret : kSecret); // kept as typed
        EXPECT_EQ(e->TotpAlg(), 7);
        EXPECT_EQ(e->TotpPeriod(), 300);
        EXPECT_EQ(e->TotpDigits(), 4);
    }
    // Arrows step by 10 seconds and 1 digit, page keys by 30 and 2; the lower limits hold.
    OnModal<TfrmTotpSettings>([&](TfrmTotpSettings* d) {
        d->nbPeriod->findChild<QLineEdit*>()->setText("5");
        d->nbPeriod->stepBy(1);
        // A plain step from 5 would give 15; 20 shows that the value was first raised to the lower
        // limit of 10.
        EXPECT_EQ(d->nbPeriod->IntValue(), 20);
        QKeyEvent page(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
        // sendEvent delivers at once and does not take ownership, so an event on the stack is fine
        // here; 20 plus 30 gives 50.
        QApplication::sendEvent(d->nbPeriod, &page);
        EXPECT_EQ(d->nbPeriod->IntValue(), 50);
        d->nbDigits->stepBy(1);
        // Starts from the 4 stored by the loop above and goes up by one digit.
        EXPECT_EQ(d->nbDigits->IntValue(), 5);
        // Restore changes only the controls. The dialog is then left through Button2, so the entry
        // keeps algorithm 7 and period 300.
        d->btnRestore->click();
        EXPECT_EQ(d->cbAlgorithm->currentText(), "SHA1");
        EXPECT_EQ(d->nbPeriod->IntValue(), 30);
        EXPECT_EQ(d->nbDigits->IntValue(), 6);
        d->Button2->click();
    });
    EXPECT_FALSE(EditTotpSettings(e));
    EXPECT_EQ(e->TotpAlg(), 7);
    EXPECT_EQ(e->TotpPeriod(), 300);

    // From the editor: OK shows the code at once; an emptied secret stops the timer.
    e->SetTotpAlg(0);
    // These settings must agree with the arguments given to IsCurrentCode further down; the loop
    // left a period of 300 and 4 digits.
    e->SetTotpPeriod(30);
    e->SetTotpDigits(6);
    EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        EXPECT_TRUE(f.TimerTOTP->isActive());
        EXPECT_TRUE(f.btnTotpSettings->isEnabled());
        // Each handler is queued before the click that opens its dialog, since the click returns
        // only once the dialog is closed.
        OnModal<TfrmTotpSettings>([](TfrmTotpSettings* d) {
            d->edtSecret->SetText(QString());
            d->Button1->click();
        });
        f.btnTotpSettings->click();
        EXPECT_TRUE(f.edtTOTP->text().isEmpty());
        EXPECT_FALSE(f.TimerTOTP->isActive());
        OnModal<TfrmTotpSettings>([](TfrmTotpSettings* d) {
            d->edtSecret->SetText(kSecret);
            d->Button1->click();
        });
        f.btnTotpSettings->click();
        EXPECT_TRUE(IsCurrentCode(f.edtTOTP->text(), kSecret, 6, 30, 0));
        EXPECT_TRUE(f.TimerTOTP->isActive());
        f.btnOK->click();
    }));
    // The secret typed last replaces the one with the leading space that the loop had stored.
    EXPECT_EQ(e->Secret(), kSecret);
}

TEST_F(BehaviourPagesTest, ComposeSelectsAnExistingSequenceOrAddsANewOne)
{
    TInfo2Item* e = AddPassword("seq");
    // The order matters: the names reach the sequence editor as "PIN\nBranch", one per line in
    // field order.
    AddField(e->Fields(), "PIN", ftText, "1");
    AddField(e->Fields(), "Branch", ftText, "2");
    Modify(e, [&](TfrmNewModPasswd& f) {
        // Without a stand-in the shell's sequence editor opens, offering the entry's fields;
        // closed, it changes nothing.
        const int before = f.cbAutoComplete->count();
        f.ckbAutoComplete->setChecked(true);
        EXPECT_TRUE(f.btnCompose->isEnabled());
        // Shows that the dialog really opened; otherwise the unchanged count below would also pass
        // if the button did nothing.
        bool shellEditor = false;
        OnModal<TfrmCreateTemplate>([&](TfrmCreateTemplate* editor) {
            shellEditor = true;
            editor->AddElement(QStringLiteral("<TAB>"));
            editor->btnClose->click();
        });
        f.btnCompose->click();
        EXPECT_TRUE(shellEditor);
        EXPECT_TRUE(Messages.isEmpty()) << Messages.join("|").toStdString();
        EXPECT_EQ(f.cbAutoComplete->count(), before);

        QString offered, started;
        QString answer = "<user><tab><pass><enter>";
        // The answer is captured by reference and read at each call, so assigning a new one
        // changes what the next click returns.
        SetSequenceEditor([&](QString& sequence, const QString& names) {
            offered = names;
            started = sequence;
            sequence = answer;
            return true;
        });
        f.btnCompose->click();
        EXPECT_EQ(offered, "PIN\nBranch");
        EXPECT_EQ(f.cbAutoComplete->count(), before); // same in another letter case
        // The composed text matched an existing line except for letter case, so that line is
        // selected and keeps its own spelling.
        EXPECT_EQ(f.cbAutoComplete->currentText(), "<USER><TAB><PASS><ENTER>");
        answer = "<PIN><ENTER>";
        f.btnCompose->click();
        // The second call starts from the line the first one selected, not from an empty sequence.
        EXPECT_EQ(started, "<USER><TAB><PASS><ENTER>");
        EXPECT_EQ(f.cbAutoComplete->count(), before + 1);
        EXPECT_EQ(f.cbAutoComplete->currentText(), "<PIN><ENTER>");
        // Switching the box off and on again must not lose the chosen line, as the stored template
        // shows at the end.
        f.ckbAutoComplete->setChecked(false);
        EXPECT_FALSE(f.btnCompose->isEnabled());
        EXPECT_FALSE(f.cbAutoComplete->isEnabled());
        f.ckbAutoComplete->setChecked(true);
        f.btnOK->click();
    });
    EXPECT_EQ(e->Template(), "<PIN><ENTER>");
}

TEST_F(BehaviourPagesTest, WarningControlsFollowTheBoxAndTheLevel)
{
    TInfo2Item* e = AddPassword("warn");
    Modify(e, [&](TfrmNewModPasswd& f) {
        EXPECT_FALSE(f.chkShowWarning->isChecked());
        EXPECT_FALSE(f.memWarningMessage->isEnabled());
        EXPECT_FALSE(f.lblSeverityLvl->isEnabled());
        EXPECT_FALSE(f.edtWarningVerification->isEnabled());
        f.chkShowWarning->setChecked(true);
        EXPECT_TRUE(f.memWarningMessage->isEnabled());
        // Ticking the box on an entry without a warning starts at the first level, where no
        // verification text is asked for.
        EXPECT_TRUE(f.rbWarningLevel1->isChecked());
        EXPECT_FALSE(f.edtWarningVerification->isEnabled()); // critical not chosen
        f.rbWarningLevel4->setChecked(true);
        EXPECT_TRUE(f.edtWarningVerification->isEnabled());
        // The verification field needs both the box and level 4; the box alone switches it off
        // while the level stays chosen.
        f.chkShowWarning->setChecked(false);
        EXPECT_FALSE(f.edtWarningVerification->isEnabled());
        f.chkShowWarning->setChecked(true);
        f.memWarningMessage->setPlainText("Careful");
        f.edtWarningVerification->setText("I understand");
        f.btnOK->click();
    });
    EXPECT_EQ(e->WarnMsg(), "Careful");
    // The fourth button is stored as 3, one less than its number. It also shows that the level
    // outlived the box being switched off and on.
    EXPECT_EQ(e->WarnLvl(), 3);
    EXPECT_EQ(e->WarnVerify(), "I understand");
}

TEST_F(BehaviourPagesTest, DuplicateCheckTable)
{
    // The matching entry lies inside a group, so the check has to search below the top level to
    // find it.
    TInfo2Item* folder = db->Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetID("folder");
    TInfo2Item* nested = folder->SubItems().AddEntry(icPassword);
    nested->SetID("nested");
    nested->SetURL("https://Example.com/login");
    nested->SetLogin("Alice");
    AddPassword("other", "https://other.org", "bob");
    TInfo2Item* edited = AddPassword("edited", "https://self.net", "me");
    struct Case {
        QString Url, Login;
        bool Unique;
    };
    // Unique is the expected result of CheckDuplicateEntry, which returns true when no other entry
    // has both the same URL and the same user name.
    const Case cases[] = {
        {"https://example.com/LOGIN", "alice", false}, // letter case ignored, found in a folder
        {"https://example.com/login", "", true},      // empty user name never counts
        {"", "alice", true},                           // empty URL never counts
        {"https://example.com/login", "alice2", true},
        {"https://other.org", "BOB", false},
        {"https://self.net", "me", true}, // the edited entry itself does not count
    };
    Modify(edited, [&](TfrmNewModPasswd& f) {
        for (const Case& c : cases) {
            // The values are set on the editor's item directly, so the whole table runs in one
            // open editor without saving between rows.
            f.FTempItem->SetURL(c.Url);
            f.FTempItem->SetLogin(c.Login);
            EXPECT_EQ(f.CheckDuplicateEntry(), c.Unique) << c.Url.toStdString() << " " << c.Login.toStdString();
        }
    });
    // A new entry asks; No keeps the editor open on the URL row, Yes saves.
    TInfo2Item* fresh = db->Passwords().AddEntry(icPassword);
    // Matches the entry "other" in both URL and user name, with the URL in another letter case, so
    // saving has to raise the question.
    auto fill = [](TfrmNewModPasswd& f) {
        f.edtDescription->setText("fresh");
        f.edtURL->setText("https://OTHER.org");
        f.edtUser->setText("bob");
    };
    // The reply given to the next question; it must be set before OK is clicked.
    Answer = mrNo;
    EXPECT_FALSE(AddNew(fresh, [&](TfrmNewModPasswd& f) {
        fill(f);
        f.btnOK->click();
        EXPECT_TRUE(f.isVisible());
        // Without an active window Qt may report no focus widget at all, so that case is accepted
        // too.
        EXPECT_TRUE(f.edtURL->hasFocus() || QApplication::focusWidget() == nullptr);
    }));
    // Checked before the second attempt, which asks the same question again.
    EXPECT_EQ(Messages.size(), 1);
    Answer = mrYes;
    EXPECT_TRUE(AddNew(fresh, [&](TfrmNewModPasswd& f) {
        fill(f);
        f.btnOK->click();
    }));
    // The description typed in the editor is stored as the entry's ID.
    EXPECT_EQ(fresh->ID(), "fresh");
}

TEST_F(BehaviourPagesTest, WebFormDataButtonFollowsTheAddOnBoxAndTakesTheTitle)
{
    TInfo2Item* e = AddPassword("web", "https://example.com", "alice");
    e->SetWndTitle("Old");
    // Declared outside the editor's callback because the hook writes to it and stays registered
    // until it is reset below.
    TInfo2Item* edited = nullptr;
    Modify(e, [&](TfrmNewModPasswd& f) {
        f.chkDoAddon->setChecked(false);
        EXPECT_FALSE(f.btnWebFormData->isEnabled());
        f.chkDoAddon->setChecked(true);
        EXPECT_TRUE(f.btnWebFormData->isEnabled());
        // Not registered: a wiring fault that names itself, never a message; nothing changes.
        try {
            // Called directly rather than through click(): Qt does not support exceptions thrown
            // out of a slot that a signal invoked.
            f.btnWebFormDataClick();
            // Reached only if nothing was thrown. The caught e below hides the entry of the same
            // name inside its block.
            ADD_FAILURE() << "no logic_error";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "WebFormEditor is not registered");
        }
        EXPECT_TRUE(Messages.isEmpty());
        EXPECT_EQ(f.cbWndTitle->currentText(), "Old");
        SetWebFormEditor([&](TInfo2Item* item) {
            edited = item;
            item->SetWndTitle("Sign in");
            item->SetLoginId("user");
            return true;
        });
        f.btnWebFormData->click();
        // The hook receives the very item the editor works on, so its changes are part of what OK
        // stores.
        EXPECT_EQ(edited, f.FTempItem);
        // The title box has to be refreshed from the item after the hook returns true; otherwise
        // it would still show "Old".
        EXPECT_EQ(f.cbWndTitle->currentText(), "Sign in");
        EXPECT_TRUE(f.FModified);
        f.btnOK->click();
    });
    // The fixture's TearDown does not remove this hook, and it refers to a local variable of this
    // test.
    SetWebFormEditor(nullptr);
    EXPECT_EQ(e->WndTitle(), "Sign in");
    EXPECT_EQ(e->LoginId(), "user");
    // Read-only: the button stays off.
    Modify(e, [&](TfrmNewModPasswd& f) { EXPECT_FALSE(f.btnWebFormData->isEnabled()); }, true);
}

TEST_F(BehaviourPagesTest, PolicyGatesTotpSettingsAndSecondPasswords)
{
    TInfo2Item* withSecret = AddPassword("with secret");
    withSecret->SetSecret(kSecret);
    TInfo2Item* without = AddPassword("without");
    // The policy is shared by the whole program, so the test puts the three values back before it
    // checks anything.
    LocalPolicy().Active = true;
    LocalPolicy().ActionPolicy->ReadTOTPSecrets = false;
    LocalPolicy().ActionPolicy->SecondPassEnabled = false;
    // Each flag starts as the opposite of what is expected, so the test also fails if an editor
    // never opens and its callback does not run.
    bool secretEnabled = true, emptyEnabled = false, eyeEnabled = true;
    Modify(withSecret, [&](TfrmNewModPasswd& f) {
        secretEnabled = f.btnTotpSettings->isEnabled();
        // Either control being enabled counts, so the check passes only when both are off.
        eyeEnabled = f.chkSecondEye->isEnabled() || f.pnlSecondEye->isEnabled();
    });
    // The rule against reading secrets locks the settings only where a secret exists; an entry
    // without one can still be given its first.
    Modify(without, [&](TfrmNewModPasswd& f) { emptyEnabled = f.btnTotpSettings->isEnabled(); });
    LocalPolicy().Active = false;
    LocalPolicy().ActionPolicy->ReadTOTPSecrets = true;
    LocalPolicy().ActionPolicy->SecondPassEnabled = true;
    EXPECT_FALSE(secretEnabled);
    EXPECT_TRUE(emptyEnabled);
    EXPECT_FALSE(eyeEnabled);
}
