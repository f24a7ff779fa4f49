// Second passwords: set, change and remove them in the entry editor on a saved and reloaded
// database, the set dialog's checks, and the ask routines with the run's key cache.
#include "DialogTestEnv.h"
#include "EditorTestEnv.h"

#include "editor/flAskSecondPassword.h"
#include "editor/flSealQuery.h"
#include "editor/flSecondPassword.h"
#include "model/FileFunctions.h"
#include "model/flProtectedValues.h"
#include "services/XPStdCtrls.h"
#include "services/flEntryPrompts.h"

#include <QCheckBox>
#include <QLabel>

namespace {
// Gives the hash an entry stores for a second password and, on request, the key made along with
// it. MakeSecondPassKey fills both in one call, so a test can compare the hash with the entry's
// and use the key to decrypt. Leave keyOut null when the hash alone matters.
QString HashOf(const QString& password, TKey128* keyOut = nullptr)
{
    QString hash;
    TKey128 key{};
    MakeSecondPassKey(password, hash, key);
    if (keyOut)
        *keyOut = key;
    return hash;
}

// Answers the next set dialog: types the passwords and presses OK (or Cancel).
void AnswerSetDialog(const QString& password, bool ok = true)
{
    // Must be called before the click that opens the dialog. That click returns after the dialog
    // has closed, so an answer prepared later would come too late.
    OnModal<TfrmSecondPassword>([password, ok](TfrmSecondPassword* d) {
        // Both fields get the same text, so the check for matching passwords passes and what
        // happens next depends on the text itself and the button pressed.
        d->edbNewPassword->SetText(password);
        d->edbRetypeNew->SetText(password);
        (ok ? d->btnOK : d->bbnCancel)->click();
    });
}

class SecondPasswordTest : public EditorTest {
protected:
    // The database comes from the base fixture, so that runs first. The registration puts in place
    // the prompts that the tests later reach through EntryPrompts().
    void SetUp() override
    {
        EditorTest::SetUp();
        RegisterSecondPasswordPrompts();
    }
    // Prompts and seal query are set through global functions and would outlive the test. A seal
    // query may hold references to a test's local variables, so it has to go before another test
    // can call it.
    void TearDown() override
    {
        SetEntryPrompts(nullptr);
        SetSealQuery(nullptr);
        EditorTest::TearDown();
    }
    // Adds an entry with a password and one custom field, "PIN", so tests can follow both kinds of
    // protected value. Tests that are about the hash alone pass empty strings for the two.
    TInfo2Item* AddSecret(const QString& id, const QString& password, const QString& field)
    {
        TInfo2Item* e = db->Passwords().AddEntry(icPassword);
        e->SetID(id);
        e->SetPass(password);
        AddField(e->Fields(), "PIN", ftText, field);
        return e;
    }
};
} // namespace

// Takes one entry from the built-in key to a second password and back, with a reload after both
// steps, so the checks see what was written to the file and not what the editor left in memory.
TEST_F(SecondPasswordTest, SetSaveReloadAndRemoveOnARealFile)
{
    AddSecret("bank", "pw-bank", "4711");
    // Without a key argument the built-in key is used. This confirms the starting state; otherwise
    // the later checks that this call fails would prove little.
    const QString builtInPass = Find("bank")->StoredPass();
    ASSERT_EQ(DecryptProtectedString(builtInPass), "pw-bank");

    EXPECT_TRUE(Modify(Find("bank"), [&](TfrmNewModPasswd& f) {
        f.PageControl1->setCurrentWidget(f.tsSecurity);
        EXPECT_TRUE(f.chkSecondEye->isEnabled());
        EXPECT_FALSE(f.btnSecondEye->isEnabled());
        // The blanks are deliberate. The key below is made from "second-A" without them, so
        // decryption succeeds only if the dialog trimmed its input before making the key.
        AnswerSetDialog("  second-A  ");
        f.chkSecondEye->click();
        EXPECT_TRUE(f.chkSecondEye->isChecked());
        EXPECT_TRUE(f.btnSecondEye->isEnabled());
        f.btnOK->click();
    }));
    Reload();
    TKey128 key{};
    const QString hash = HashOf("second-A", &key); // stored trimmed
    // Looked up again by ID, because the entry pointers from before the reload belong to the old
    // state.
    TInfo2Item* bank = Find("bank");
    ASSERT_NE(bank, nullptr);
    // Only the stored side is lowered, so the comparison relies on HashOf giving lower case.
    EXPECT_EQ(bank->Hash().toLower(), hash);
    // The password and the custom field open only with the new key.
    EXPECT_EQ(DecryptProtectedString(bank->StoredPass(), &key), "pw-bank");
    // Tests that the plain text does not come out, without fixing what decryption with the wrong
    // key returns instead.
    EXPECT_NE(DecryptProtectedString(bank->StoredPass()), "pw-bank");
    const QString storedField = bank->Fields()[0]->StoredValue();
    EXPECT_EQ(DecryptProtectedString(storedField, &key), "4711");
    EXPECT_NE(DecryptProtectedString(storedField), "4711");

    // Unticking with "Remove" stores them under the built-in key again.
    Answer = mrYes;
    // The answer set above is given to the question that the untick raises. Changes are made in
    // the editor and reach the file with its OK button and the following reload.
    EXPECT_TRUE(Modify(bank, [&](TfrmNewModPasswd& f) {
        EXPECT_TRUE(f.chkSecondEye->isChecked());
        f.chkSecondEye->click();
        EXPECT_FALSE(f.chkSecondEye->isChecked());
        EXPECT_FALSE(f.btnSecondEye->isEnabled());
        f.btnOK->click();
    }));
    // The recorded message holds title and text parted by a bar. Just the beginning of the text is
    // compared, so its later wording is free to change.
    EXPECT_TRUE(Messages.join("\n").contains("Remove Second Password|The Second Password is used"));
    Reload();
    bank = Find("bank");
    // Hash and flag must both be cleared. A leftover hash would still call for a second password
    // although the values are back under the built-in key.
    EXPECT_TRUE(bank->Hash().isEmpty());
    EXPECT_FALSE(bank->SecondEye());
    EXPECT_EQ(DecryptProtectedString(bank->StoredPass()), "pw-bank");
    EXPECT_EQ(DecryptProtectedString(bank->Fields()[0]->StoredValue()), "4711");
}

// Covers the two ways to back out: cancelling the set dialog, and cancelling the question on
// removal. It then changes a password that was set in the same editor session.
TEST_F(SecondPasswordTest, CancelAfterTickingAndRefusedRemovalKeepTheirState)
{
    AddSecret("mail", "pw-mail", "x");
    EXPECT_TRUE(Modify(Find("mail"), [&](TfrmNewModPasswd& f) {
        // Cancel is pressed although both fields are filled, so a typed password must not slip
        // through. The tick is taken back and the button stays disabled.
        AnswerSetDialog("ignored", false);
        f.chkSecondEye->click();
        EXPECT_FALSE(f.chkSecondEye->isChecked());
        EXPECT_FALSE(f.btnSecondEye->isEnabled());
        // FTempItem is the copy the editor works on. It is checked here before OK, and the saved
        // entry is checked after the reload.
        EXPECT_TRUE(f.FTempItem->Hash().isEmpty());
        f.btnOK->click();
    }));
    Reload();
    EXPECT_TRUE(Find("mail")->Hash().isEmpty());
    EXPECT_EQ(DecryptProtectedString(Find("mail")->StoredPass()), "pw-mail");

    // A protected entry: "Cancel" on the removal question keeps the box ticked and the key.
    const QString hash = HashOf("second-B");
    // The first click ticks the box and uses up the prepared dialog answer. The second click
    // raises the removal question, which is why the answer to it is set between the two.
    EXPECT_TRUE(Modify(Find("mail"), [&](TfrmNewModPasswd& f) {
        AnswerSetDialog("second-B");
        f.chkSecondEye->click();
        Answer = mrCancel;
        f.chkSecondEye->click();
        EXPECT_TRUE(f.chkSecondEye->isChecked());
        EXPECT_EQ(f.FTempItem->Hash(), hash);
        // "Change second password" asks the current one first.
        OnModal<TfrmSecondPassword>([&](TfrmSecondPassword* d) {
            // The current password is asked for as soon as the working copy has a hash, even
            // though "second-B" was never saved with the entry.
            EXPECT_TRUE(d->edbOldPassword->isEnabled());
            d->edbOldPassword->SetText("second-B");
            d->edbNewPassword->SetText("second-C");
            d->edbRetypeNew->SetText("second-C");
            d->btnOK->click();
        });
        f.btnSecondEye->click();
        EXPECT_EQ(f.FTempItem->Hash(), HashOf("second-C"));
        f.btnOK->click();
    }));
    // The entry went from the built-in key to B and then to C within one session. Opening it with
    // C's key shows that the values were carried through both changes.
    TKey128 key{};
    HashOf("second-C", &key);
    EXPECT_EQ(DecryptProtectedString(Find("mail")->StoredPass(), &key), "pw-mail");
}

TEST_F(SecondPasswordTest, SetDialogChecksInOrder)
{
    // An empty Message marks a case that must be accepted. Otherwise Message is the one text
    // expected, the dialog must stay open, and Result is empty.
    struct Case {
        QString OldHash, Current, New, Confirm, Message, Result;
    };
    const QString old = HashOf("old-one");
    const Case cases[] = {
        {"", "", "abc", "abc", "", "abc"},
        {"", "", "  abc ", "  abc ", "", "abc"},                                // returned trimmed
        {"", "", "  abc ", "abc", "The entered new passwords do not match.", ""}, // blanks count here
        {"", "", "   ", "   ", "Please enter a non-empty new password.", ""},
        {old, "", "new", "new", "Please enter the current password.", ""},
        {old, "old-two", "new", "new", "Invalid password.", ""},
        {old, " old-one ", "new", "new", "", "new"},                             // current is trimmed
        {old, "OLD-ONE", "new", "new", "Invalid password.", ""},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so messages of an earlier case cannot count for this one.
        TMessageRecorder messages;
        bool oldEnabled = false, stayedOpen = false;
        OnModal<TfrmSecondPassword>([&](TfrmSecondPassword* d) {
            oldEnabled = d->edbOldPassword->isEnabled() && d->labPassword->isEnabled();
            d->edbOldPassword->SetText(c.Current);
            d->edbNewPassword->SetText(c.New);
            d->edbRetypeNew->SetText(c.Confirm);
            d->btnOK->click();
            // A refused OK leaves the dialog open. It then has to be cancelled here, or
            // ExecuteSecondPassword would not return and the test would hang.
            stayedOpen = d->isVisible();
            if (stayedOpen)
                d->bbnCancel->click();
        });
        QString result;
        const bool ok = ExecuteSecondPassword(c.OldHash, result);
        SCOPED_TRACE(c.New.toStdString() + "/" + c.Confirm.toStdString());
        // The field for the current password is enabled exactly when there is an old hash to check
        // it against.
        EXPECT_EQ(oldEnabled, !c.OldHash.isEmpty());
        EXPECT_EQ(ok, c.Message.isEmpty());
        EXPECT_EQ(stayedOpen, !c.Message.isEmpty());
        EXPECT_EQ(messages.Texts.join("|"), c.Message);
        EXPECT_EQ(result, c.Result);
    }
}

// The ask dialog is stricter than the set dialog, which trims: here a trailing blank makes the
// password wrong. A password once accepted also serves other entries with the same hash.
TEST_F(SecondPasswordTest, AskRefusesATrailingBlankAndSharedPasswordsAreAskedOnce)
{
    TKey128 key{};
    const QString hash = HashOf("shared-D", &key);
    TInfo2Item* first = AddSecret("first", "", "");
    TInfo2Item* second = AddSecret("second", "", "");
    for (TInfo2Item* e : {first, second}) {
        e->SetHash(hash);
        e->SetSecondEye(true);
    }
    TMessageRecorder messages;
    int shown = 0;
    QString named;
    // The handler answers one dialog with two attempts, the first refused and the second accepted.
    // The counter tells later whether another dialog was opened.
    OnModal<TfrmAskSecondPassword>([&](TfrmAskSecondPassword* d) {
        ++shown;
        named = d->Label2->toolTip();
        d->edbPassword->SetText("shared-D ");
        d->bbnOk->click();
        EXPECT_TRUE(d->isVisible());
        d->edbPassword->SetText("shared-D");
        d->bbnOk->click();
    });
    EXPECT_TRUE(EntryPrompts()->AskEntrySecondPassword(first));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(named, "first");
    EXPECT_EQ(messages.Texts, QStringList{"Invalid password."});
    // The other entry with the same second password opens without a question.
    EXPECT_TRUE(EntryPrompts()->AskEntrySecondPassword(second));
    // The count stays at 1, so the second entry was opened with the key remembered from the first,
    // found by their common hash.
    EXPECT_EQ(shown, 1);

    // Cancel refuses.
    TInfo2Item* other = AddSecret("other", "", "");
    // This hash has not been answered before, so the remembered key does not help and the dialog
    // appears. The hash alone is enough for that; SetSecondEye is not called here.
    other->SetHash(HashOf("other-E"));
    OnModal<TfrmAskSecondPassword>([](TfrmAskSecondPassword* d) { d->bbnCancel->click(); });
    EXPECT_FALSE(AskEntrySecondPassword(other));
}

TEST_F(SecondPasswordTest, LinksNameTheirMasterAndCyclesDoNotRecurse)
{
    TInfo2Item* master = AddSecret("the master", "", "");
    master->SetHash(HashOf("master-F"));
    TInfo2Item* link = db->Passwords().AddEntry(icPassword);
    link->SetID("Link -> the master");
    link->SetIsLink(true);
    // The link has no hash of its own and refers to its master by fingerprint. The question must
    // therefore come from the master's hash and show the master's name.
    link->SetLinkedItem(master->FingerPrint());
    QString named;
    OnModal<TfrmAskSecondPassword>([&](TfrmAskSecondPassword* d) {
        named = d->Label2->toolTip();
        d->edbPassword->SetText("master-F");
        d->bbnOk->click();
    });
    EXPECT_TRUE(AskEntrySecondPassword(link));
    EXPECT_EQ(named, "the master");

    // Two links pointing at each other answer for themselves.
    TInfo2Item* a = db->Passwords().AddEntry(icPassword);
    TInfo2Item* b = db->Passwords().AddEntry(icPassword);
    a->SetIsLink(true);
    b->SetIsLink(true);
    a->SetLinkedItem(b->FingerPrint());
    b->SetLinkedItem(a->FingerPrint());
    // Following the links without a stop would go from a to b and back forever. Neither has a
    // hash, so the answer is yes without a dialog.
    EXPECT_TRUE(AskEntrySecondPassword(a));

    // A database without a hash is never asked; one with a hash is, by the check of the file.
    EXPECT_TRUE(AskDatabaseSecondPassword(db.get()));
    db->Hash = HashOf("database-G");
    int shown = 0;
    OnModal<TfrmAskSecondPassword>([&](TfrmAskSecondPassword* d) {
        ++shown;
        d->edbPassword->SetText("database-G");
        d->bbnOk->click();
    });
    // Asked once through the prompts and once directly. Both ways share the remembered keys, so
    // one dialog serves the two calls.
    EXPECT_TRUE(EntryPrompts()->AskDatabaseSecondPassword(db.get()));
    EXPECT_TRUE(AskDatabaseSecondPassword(db.get()));
    EXPECT_EQ(shown, 1);
}

TEST_F(SecondPasswordTest, SealQueryAsksThroughItsDialogUnlessAStandInAnswers)
{
    TInfo2Item* e = AddSecret("sealed", "", "");
    // The seal query dialog itself; Cancel refuses.
    bool shown = false;
    OnModal<TfrmSealQuery>([&](TfrmSealQuery* d) {
        shown = true;
        d->reject();
    });
    EXPECT_FALSE(EntryPrompts()->ExecuteSealQuery(e));
    EXPECT_TRUE(shown);
    // A stand-in answers in its place.
    TInfo2Item* asked = nullptr;
    // The replacement keeps a reference to the local variable asked, and TearDown removes it
    // again. Returning true lets the query pass without a dialog.
    SetSealQuery([&](TInfo2Item* entry) {
        asked = entry;
        return true;
    });
    EXPECT_TRUE(EntryPrompts()->ExecuteSealQuery(e));
    EXPECT_EQ(asked, e);
}
