// Commands on several selected entries (new kind, new passwords), the rights handed out on the
// server, the database's categories and sequences, and the custom order within a folder.
#include "shell/flSharedLinkSeams.h"
#include "ToolsEnv.h"

#include "model/flModelUtils.h"

#include <map>

namespace {
// Count of each character class: small letters, capitals, digits, ASCII punctuation, other.
std::array<int, 5> ClassCounts(const QString& s)
{
    // Value initialisation zeroes the five counters. "Ab1!" ends as {1,1,1,1,0} and
    // "O0l1I|'\"`,xyz" as {4,2,2,5,0}; their sum is the number of UTF-16 units in the string.
    std::array<int, 5> n{};
    for (QChar c : s) {
        // A space (32) and DEL (127) fail both bounds of the punctuation test and land in the last
        // counter, together with accented letters: the two such letters in the sixth password give
        // {5,0,0,1,2}.
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z') ++n[0];
        else if (u >= u'A' && u <= u'Z') ++n[1];
        else if (u >= u'0' && u <= u'9') ++n[2];
        else if (u > 32 && u < 127) ++n[3];
        else ++n[4];
    }
    return n;
}
} // namespace

// Runs the command over ten selected entries of mixed kinds, first answered No and then Yes, and
// compares each new password with the old one by length and class counts, since the random result
// itself can't be predicted.
TEST_F(ToolsTest, RegenerateKeepsEachPasswordsShapeAndLeavesEmptyOnesAlone)
{
    ASSERT_NE(Open(QStringLiteral("regen.frld"), 0), nullptr);
    // The fourth password holds all ten look-alike characters plus "xyz", so a regeneration that
    // kept old characters would show up there. The empty one and the one with non-ASCII letters
    // are the edge cases.
    const QStringList passwords = {
        QStringLiteral("Ab1!"),          QStringLiteral("correcthorse"), QStringLiteral("ZZZZ9999"),
        QStringLiteral("O0l1I|'\"`,xyz"), QStringLiteral(""),             QStringLiteral("s\u00e9same-\u00fc"),
        QStringLiteral("a-b_c{d}e[f]g"), QStringLiteral("P4ssw0rd!P4ssw0rd!P4ssw0rd!"),
    };
    QList<TInfo2Item*> items;
    for (int i = 0; i < passwords.size(); ++i)
        items << Add(Db()->Passwords(), QStringLiteral("R%1").arg(i), passwords[i]);
    // The link refers to the first entry by fingerprint. It is selected with the rest to show that
    // the command passes over it instead of giving it a password of its own.
    TInfo2Item* link = Add(Db()->Passwords(), QStringLiteral("Link"));
    link->SetIsLink(true);
    link->SetLinkedItem(items[0]->FingerPrint());
    TInfo2Item* fixed = Add(Db()->Passwords(), QStringLiteral("Fixed"), QStringLiteral("keep-me"));
    // Denies the modify right on this one entry, which must drop out of the command without ending
    // it for the others.
    fixed->SetAccessDenyFlag(arModify);
    // A date far in the past makes both outcomes visible: a regenerated entry must move away from
    // it, and a skipped one must still carry it exactly.
    const TDateTime old = fl::EncodeDateTime(2020, 1, 2, 3, 4, 5);
    for (TInfo2Item* i : items + QList<TInfo2Item*>{fixed}) {
        i->SetCDate(old);
        i->SetEDate(old);
    }
    SelectFolder(&Db()->Passwords());
    SelectEntries(items + QList<TInfo2Item*>{link, fixed});

    // "No" changes nothing.
    Answer = mrNo;
    ASSERT_TRUE(Trigger("acRegeneratePassword"));
    // One password is compared as a sample; the modified mark checked next stands for the rest of
    // the selection.
    EXPECT_EQ(items[0]->GetPass(), passwords[0]);
    EXPECT_FALSE(View()->Modified());
    // The joined text equals a single question, so ten selected entries lead to one prompt, not to
    // one per entry.
    EXPECT_EQ(J(Asked), "This generates new passwords for the selected entries. Are you sure you want to continue?");

    Answer = mrYes;
    ASSERT_TRUE(Trigger("acRegeneratePassword"));
    EXPECT_TRUE(View()->Modified());
    // These characters are easily confused in print, and a new password must not contain them. For
    // digits that leaves 2 to 9, so "ZZZZ9999" still has to come back with four digits.
    static const QString lookAlikes = QStringLiteral("\"',01IO`l|");
    for (int i = 0; i < passwords.size(); ++i) {
        SCOPED_TRACE(passwords[i].toStdString());
        const QString fresh = items[i]->GetPass();
        // An empty password counts as nothing to regenerate: no history entry is written and both
        // dates stay at the 2020 value. The checks below would not fit it, hence the continue.
        if (passwords[i].isEmpty()) {
            EXPECT_TRUE(fresh.isEmpty());
            EXPECT_EQ(items[i]->HistoryCount(), 0);
            EXPECT_EQ(items[i]->CDate(), old);
            EXPECT_EQ(items[i]->EDate(), old);
            continue;
        }
        EXPECT_EQ(fresh.size(), passwords[i].size());
        // Equal counts mean that the mix is kept, while the positions of the classes may change.
        EXPECT_EQ(ClassCounts(fresh), ClassCounts(passwords[i]));
        for (QChar c : fresh) {
            EXPECT_FALSE(lookAlikes.contains(c)) << fresh.toStdString();
        }
        // A short password can come out the same by pure chance, which would make the test fail
        // now and then. Those of 8 characters or fewer, such as "Ab1!" and "ZZZZ9999", are
        // therefore not compared.
        if (passwords[i].size() > 8) {
            EXPECT_NE(fresh, passwords[i]);
        }
        // The old state went into the history; new dates.
        ASSERT_EQ(items[i]->HistoryCount(), 1);
        // The history entry must hold the password from before the command, so that the user can
        // still get back to it.
        EXPECT_EQ(items[i]->HistoryItems()[0]->GetPass(), passwords[i]);
        EXPECT_GT(items[i]->CDate(), old);
        EXPECT_EQ(items[i]->EDate(), DefaultExpiryDate());
    }
    EXPECT_TRUE(link->IsLink());
    // The link got no history entry, so the command did not handle it as an entry of its own,
    // although its target was regenerated.
    EXPECT_EQ(link->HistoryCount(), 0);
    EXPECT_EQ(fixed->GetPass(), QStringLiteral("keep-me"));
    EXPECT_EQ(fixed->HistoryCount(), 0);
}

// Checks how far the loop gets when something stops it halfway: first a missing read right, then a
// refused update and a refused lock on the server. S0 comes before the obstacle in all three runs,
// S3 after it.
TEST_F(ToolsTest, RegenerateStopsAtARefusalAndAtTheServer)
{
    ASSERT_NE(Open(QStringLiteral("regen-stop.frld"), 0), nullptr);
    QList<TInfo2Item*> items;
    // S1 gets no password. It shows that the rights check comes before the test for an empty
    // password, and later that such an entry causes no server traffic.
    for (int i = 0; i < 4; ++i)
        items << Add(Db()->Passwords(), QStringLiteral("S%1").arg(i), i == 1 ? QString() : QStringLiteral("Pw-%1xyz").arg(i));
    SelectFolder(&Db()->Passwords());
    SelectEntries(items);
    Answer = mrYes;

    // The read check runs also for the entry without a password, and its refusal ends the command.
    Db()->AccessPolicy = true;
    items[1]->SetAccessDenyFlag(arRead);
    ASSERT_TRUE(Trigger("acRegeneratePassword"));
    // Two messages: the opening question and the refusal for S1. S0 had been changed by then and
    // stays changed, which is why the view is marked as modified.
    ASSERT_EQ(Asked.size(), 2) << J(Asked);
    EXPECT_NE(items[0]->GetPass(), QStringLiteral("Pw-0xyz"));
    EXPECT_EQ(items[2]->GetPass(), QStringLiteral("Pw-2xyz"));
    EXPECT_TRUE(View()->Modified());
    // The refusal has to be lifted again, or the server runs below would already end at S1.
    items[1]->SetAccessDenyFlag(0);
    Db()->AccessPolicy = false;

    // Server: an entry locked elsewhere ends the loop, one the server refuses is put back whole
    // (password, history, dates) and the server's text is shown.
    View()->CurFile.Location = flFRDServer;
    // The state of S2 and S3 is noted after the local run, because the checks compare with what
    // the entries held just before the server was asked.
    const QString before2 = items[2]->GetPass();
    const QString before3 = items[3]->GetPass();
    const TDateTime changed2 = items[2]->CDate();
    const TDateTime expires2 = items[2]->EDate();
    Tools.RefuseUpdate = QStringLiteral("S2");
    Asked.clear();
    ASSERT_TRUE(Trigger("acRegeneratePassword"));
    EXPECT_EQ(items[2]->GetPass(), before2);
    // A history entry left behind here would claim a change that the server never accepted.
    EXPECT_EQ(items[2]->HistoryCount(), 0);
    EXPECT_EQ(items[2]->CDate(), changed2);
    EXPECT_EQ(items[2]->EDate(), expires2);
    EXPECT_EQ(items[3]->GetPass(), before3);
    EXPECT_EQ(J(Asked), J({"This generates new passwords for the selected entries. Are you sure you want to continue?",
                           "Server says no."}));
    // S1 has an empty password and so appears in no call. S2 is unlocked even though its update
    // failed, and S3 is not reached. The connection is checked once, ahead of the first lock.
    EXPECT_EQ(J(Tools.Calls), J({"EnsureConnected", "LockItem S0", "UpdateItem S0", "UnlockItem S0", "LockItem S2",
                                 "UpdateItem S2", "UnlockItem S2"}));
    Tools.Calls.clear();
    Tools.RefuseUpdate.clear();
    // Now the lock itself is refused. No UpdateItem and no UnlockItem may follow for S2, since the
    // lock was not obtained, while S0 is regenerated a second time.
    Tools.RefuseLock = QStringLiteral("S2");
    const QString before0 = items[0]->GetPass();
    ASSERT_TRUE(Trigger("acRegeneratePassword"));
    EXPECT_NE(items[0]->GetPass(), before0);
    EXPECT_EQ(items[3]->GetPass(), before3);
    EXPECT_EQ(J(Tools.Calls), J({"EnsureConnected", "LockItem S0", "UpdateItem S0", "UnlockItem S0", "LockItem S2"}));
    View()->CurFile.Location = flLocal;
}

// Moves entries and folders within one list and follows the order as a string after each step. The
// steps build on each other, so a changed step shifts the expected order of those after it.
TEST_F(ToolsTest, MoveUpAndDownPassTheOtherKindAndSurviveSaveAndReopen)
{
    ASSERT_NE(Open(QStringLiteral("order.frld"), 0), nullptr);
    const QString path = View()->CurFile.LocalFileName;
    TInfo2Items& top = Db()->Passwords();
    Add(top, QStringLiteral("E0"));
    Folder(top, QStringLiteral("F1"));
    Folder(top, QStringLiteral("F2"));
    Add(top, QStringLiteral("E3"));
    Add(top, QStringLiteral("E4"));
    View()->BuildTree();
    SelectFolder(&top);
    // Selects the named item afresh before the command, so that a step doesn't depend on what the
    // previous one left selected.
    auto move = [&](const char* name, const char* action) {
        SelectEntries({top.Find(QString::fromLatin1(name))});
        return Trigger(action);
    };

    // The first cannot go up, the last not down: nothing changes, nothing is marked.
    ASSERT_TRUE(move("E0", "acMoveUp"));
    ASSERT_TRUE(move("E4", "acMoveDown"));
    EXPECT_EQ(Order(top), "E0,F1,F2,E3,E4");
    EXPECT_FALSE(View()->Modified());
    // An entry passes the folders and the next entry; a folder passes the entries up to the next
    // folder.
    ASSERT_TRUE(move("E3", "acMoveUp"));
    // E3 changes places with the nearest entry above it, E0, and so jumps over F1 and F2 in one
    // step; a plain swap with its neighbour would have given E0,F1,E3,F2,E4.
    EXPECT_EQ(Order(top), "E3,E0,F1,F2,E4");
    EXPECT_TRUE(View()->Modified());
    // The moved entry stays selected, so that the command can be repeated to move it further.
    EXPECT_EQ(D()->SelectedItems().value(0), top.Find(QStringLiteral("E3")));
    ASSERT_TRUE(move("F2", "acMoveUp"));
    // A folder looks for the nearest folder above it: F2 passes F1 and stops there, below the
    // entries E3 and E0.
    EXPECT_EQ(Order(top), "E3,E0,F2,F1,E4");
    ASSERT_TRUE(move("E0", "acMoveDown"));
    // Going down, E0 lands behind the next entry, E4, and leaves both folders above it.
    EXPECT_EQ(Order(top), "E3,F2,F1,E4,E0");
    ASSERT_TRUE(move("F2", "acMoveDown"));
    EXPECT_EQ(Order(top), "E3,F1,F2,E4,E0");
    // Only in a folder's own list.
    SelectMode(vmFavorites);
    // The method is called without the Trigger helper, so it is the command itself that must
    // decline in the favourites, where the shown order is not that of one folder.
    View()->acMoveUpExecute();
    EXPECT_EQ(Order(top), "E3,F1,F2,E4,E0");

    ASSERT_TRUE(View()->acSaveListExecute());
    Reopen(path);
    // The list is fetched anew through Db(), because the reference held in top belongs to the
    // database from before the reopening.
    EXPECT_EQ(Order(Db()->Passwords()), "E3,F1,F2,E4,E0");
}

// Replaces the type dialog by a function that writes down the IDs it is given and returns a chosen
// result. This shows both the filtering of the selection and what the command does with the
// answer.
TEST_F(ToolsTest, ChangeTypeGetsTheEntriesThatMayChange)
{
    ASSERT_NE(Open(QStringLiteral("kind.frld"), 3), nullptr);
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Folder"));
    TInfo2Item* link = Add(Db()->Passwords(), QStringLiteral("Link"));
    link->SetIsLink(true);
    link->SetLinkedItem(Top(QStringLiteral("Entry 0"))->FingerPrint());
    View()->BuildTree();
    // Captured by reference, so the same dialog can first act as cancelled and later as confirmed.
    bool convert = false;
    TEntryEditors editors;
    editors.ExecuteChangeType = [&](IEntryEditingView*, const std::vector<TInfo2Item*>& items) {
        QStringList names;
        for (TInfo2Item* i : items)
            names << i->ID();
        Log << names.join(QLatin1Char(','));
        return convert;
    };
    SetEntryEditors(editors);
    SelectFolder(&Db()->Passwords());
    Db()->AccessPolicy = true;
    Top(QStringLiteral("Entry 1"))->SetAccessDenyFlag(arModify);
    // Five items are selected out of order. The folder, the link and the entry without the modify
    // right fall away, and the other two reach the dialog in list order, as "Entry 0,Entry 2".
    SelectEntries({Top(QStringLiteral("Entry 2")), folder, link, Top(QStringLiteral("Entry 1")), Top(QStringLiteral("Entry 0"))});
    ASSERT_TRUE(Trigger("acChangeType"));
    // The dialog returned false, so the database must not count as changed.
    EXPECT_FALSE(View()->Modified());
    convert = true;
    ASSERT_TRUE(Trigger("acChangeType"));
    EXPECT_TRUE(View()->Modified());
    // Nothing that may change: no dialog. Refusals were silent.
    SelectEntries({folder, Top(QStringLiteral("Entry 1"))});
    ASSERT_TRUE(Trigger("acChangeType"));
    // Three runs but two lines: the last selection had nothing left after the filtering, so the
    // dialog was not opened.
    EXPECT_EQ(J(Log), J({"Entry 0,Entry 2", "Entry 0,Entry 2"}));
    EXPECT_TRUE(Asked.isEmpty()) << J(Asked);
}

// Puts a recording function in place of the wizard and calls the command for an ordinary entry, a
// folder and an entry without the share right. The first alone may reach the wizard.
TEST_F(ToolsTest, CreateSharedSecretRunsTheWizardAfterTheUseAndShareChecks)
{
    ASSERT_NE(Open(QStringLiteral("rights.frld"), 3), nullptr);
    View()->CurFile.Location = flFRDServer;
    QStringList wizard;
    SetSharedLinkRoutines({[&](IEntryEditingView* view, TInfo2Item* entry) {
                               EXPECT_EQ(view, static_cast<IEntryEditingView*>(View()));
                               wizard << entry->ID();
                               return true;
                           },
                           {}});
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Shared"));
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());
    SelectEntries({Top(QStringLiteral("Entry 1"))});
    View()->acCreateSharedLinkExecute();
    // A folder is never shared; an entry without the share right stops at the check.
    SelectEntries({folder});
    View()->acCreateSharedLinkExecute();
    Db()->AccessPolicy = true;
    // Use and read are granted expressly, so that the denied share right is what stops the command
    // here.
    Top(QStringLiteral("Entry 2"))->SetAccessAllowFlag(arUse | arRead);
    Top(QStringLiteral("Entry 2"))->SetAccessDenyFlag(arShare);
    SelectEntries({Top(QStringLiteral("Entry 2"))});
    // The direct call lets the EAbort reach the test. The folder above, in contrast, has to return
    // without an exception.
    EXPECT_THROW(View()->acCreateSharedLinkExecute(), EAbort);
    // The installed function refers to the local list, so it has to be removed before the test
    // ends.
    SetSharedLinkRoutines({});
    EXPECT_EQ(wizard, QStringList{QStringLiteral("Entry 1")});
}

// Follows a right from the dialog to the server and into the database's own list, then the way
// back by revoking. Server refusal, cancelling and a missing share right each have to leave things
// as they were.
TEST_F(ToolsTest, GrantAndRevokeAccessGoToTheServer)
{
    ASSERT_NE(Open(QStringLiteral("rights.frld"), 3), nullptr);
    View()->CurFile.Location = flFRDServer;
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Shared"));
    Add(folder->SubItems(), QStringLiteral("Inner"));
    View()->BuildTree();
    bool finish = true;
    TEntryDialogs dialogs;
    dialogs.ExecuteGrantAccess = [&](TInfo2Item* entry, TFRDAccessRights& rights) {
        // The rights must arrive blank. "bob" was filled in by an earlier run, so a record reused
        // between runs would fail here from the second call on.
        EXPECT_TRUE(rights.UserID.isEmpty());
        Log << QStringLiteral("grant %1").arg(entry->ID());
        rights.UserID = QStringLiteral("bob");
        return finish;
    };
    SetEntryDialogs(dialogs);
    SelectFolder(&Db()->Passwords());

    // Granted: the server gets it, the database keeps a copy.
    SelectEntries({Top(QStringLiteral("Entry 1")), Top(QStringLiteral("Entry 2"))});
    // The menus offer it for one entry; the command itself takes the whole selection.
    View()->acGrantAccessExecute();
    ASSERT_EQ(Db()->AccessPermissions().Count(), 1);
    EXPECT_EQ(Db()->AccessPermissions()[0]->UserID, QStringLiteral("bob"));
    // Refused by the server: its text, nothing kept. Cancelled: nothing sent.
    Tools.Accept = false;
    View()->acGrantAccessExecute();
    EXPECT_EQ(J(Asked), "Server says no.");
    // Still the one permission from the first run, so the local copy is made after the server has
    // accepted.
    EXPECT_EQ(Db()->AccessPermissions().Count(), 1);
    Tools.Accept = true;
    finish = false;
    View()->acGrantAccessExecute();
    // A folder is not granted.
    SelectEntries({folder});
    View()->acGrantAccessExecute();
    // One line for each of the three runs with two entries selected, and none for the folder.
    EXPECT_EQ(J(Log), J({"grant Entry 1", "grant Entry 1", "grant Entry 1"}));
    // The accepted and the refused run both got as far as the server; the cancelled one ended in
    // the dialog.
    EXPECT_EQ(J(Tools.Calls), J({"AddPermission Entry 1 bob", "AddPermission Entry 1 bob"}));

    // Revoke: asked first; all selected items in list order; a folder needs the share right on
    // what it holds, and one refusal sends nothing.
    Tools.Calls.clear();
    Asked.clear();
    Db()->AccessPolicy = true;
    // With the policy switched on, sharing must also be permitted for the database, or the
    // revoking below would be stopped for a different reason than the one under test.
    Db()->CanShare = true;
    SelectEntries({Top(QStringLiteral("Entry 2")), folder, Top(QStringLiteral("Entry 0"))});
    Answer = mrCancel;
    ASSERT_TRUE(Trigger("acRevokeAccess"));
    EXPECT_TRUE(Tools.Calls.isEmpty());
    EXPECT_EQ(J(Asked), "Revoke access rights | Are you sure you want to stop access of other Ferrolock Keep "
                        "Enterprise Server users to the selected entries?");
    Answer = mrYes;
    ASSERT_TRUE(Trigger("acRevokeAccess"));
    // One call carries the whole selection. The folder comes first although it was added last, and
    // Entry 0 precedes Entry 2 although it was selected after it.
    EXPECT_EQ(J(Tools.Calls), "RevokePermission Shared,Entry 0,Entry 2");
    // The right is missing on the entry inside the folder, not on a selected item, so the check
    // has to look into the folder.
    folder->SubItems()[0]->SetAccessDenyFlag(arShare);
    Tools.Calls.clear();
    Asked.clear();
    ASSERT_TRUE(Trigger("acRevokeAccess"));
    EXPECT_TRUE(Tools.Calls.isEmpty());
    // The question comes first, then the refusal. Entry 0 and Entry 2 would have been allowed, but
    // the command does not send a part of the selection.
    EXPECT_EQ(Asked.size(), 2) << J(Asked);
    View()->CurFile.Location = flLocal;
}

// Replaces the list editor and the sequence dialog by functions that log their call, then compares
// the category list, the server calls and the log.
TEST_F(ToolsTest, CategoriesAndSequencesEditTheDatabasesLists)
{
    ASSERT_NE(Open(QStringLiteral("lists.frld"), 1), nullptr);
    Db()->Categories = {QStringLiteral("Bank"), QStringLiteral("Zeta")};
    Top(QStringLiteral("Entry 0"))->SetCategory(QStringLiteral("Zeta"));
    bool ok = false;
    TEntryEditors editors;
    editors.ExecuteListEditor = [&](QStringList& list, const QString& caption, const QString& label, QString&,
                                    const QString& help) {
        Log << QStringLiteral("%1|%2|%3").arg(caption, label, help);
        // The list is changed even when the dialog then reports a cancel. The command must
        // therefore take over the result after a true return and not let the editor work directly
        // on the database's list.
        list = {QStringLiteral("Bank"), QStringLiteral("Mail")};
        return ok;
    };
    SetEntryEditors(editors);
    TEntryToolRoutines routines;
    routines.ExecuteAutoSequences = [&](IEntryEditingView*) {
        Log << QStringLiteral("sequences");
        return true;
    };
    SetEntryToolRoutines(routines);

    ASSERT_TRUE(Trigger("acEditCategories"));
    EXPECT_EQ(J(Db()->Categories), "Bank\nZeta");
    EXPECT_FALSE(View()->Modified());
    // A server database learns the difference; the entries keep their category text.
    ok = true;
    View()->CurFile.Location = flFRDServer;
    ASSERT_TRUE(Trigger("acEditCategories"));
    View()->CurFile.Location = flLocal;
    EXPECT_EQ(J(Db()->Categories), "Bank\nMail");
    EXPECT_TRUE(View()->Modified());
    // The old list Bank, Zeta against the new list Bank, Mail gives one addition and one removal;
    // Bank is in both and causes no call.
    EXPECT_EQ(J(Tools.Calls), J({"AddCategory Mail", "DeleteCategory Zeta"}));
    EXPECT_EQ(Top(QStringLiteral("Entry 0"))->Category(), QStringLiteral("Zeta"));
    // The view must accept input again once the dialog has closed.
    EXPECT_TRUE(View()->isEnabled());

    // The sequences go to the sequence dialog, never while the top bar stands in.
    ASSERT_TRUE(Trigger("acAutoSequences"));
    // With the top bar standing in, the command must return without opening the dialog, so the log
    // gains one "sequences" line from two calls.
    TopBarActive = true;
    ASSERT_TRUE(Trigger("acAutoSequences"));
    TopBarActive = false;
    EXPECT_EQ(J(Log), J({"Edit Categories|Categories|edit-categories", "Edit Categories|Categories|edit-categories",
                         "sequences"}));
}
