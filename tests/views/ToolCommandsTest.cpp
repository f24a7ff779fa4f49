// The view's database tool commands with fakes at the seams of the other layers, the
// re-protection of entries after a change of second password, and its reminder.
#include "ToolsEnv.h"

#include "shell/flShellInterfaces.h"

#include "tests/support/PumpEvents.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

// Runs the view's commands against faked dialogs and a faked server. A test opens a database
// through the fixture, installs lambdas that take the dialogs' place, triggers an action or calls
// its handler, and then reads the recorders: Asked for message boxes, Log for the lambdas,
// Tools.Calls for the server. Answer decides how a message box is closed. The recorders
// accumulate, so a test either clears them between phases or counts on the earlier records.
// Re-protection is judged by the hash an item carries and by whether its password still opens
// under the expected second password.
TEST_F(ToolsTest, ApplySecondPasswordReprotectsOnlyWhatCarriesTheOldHashAndSurvivesReopen)
{
    // The number is how many entries the database starts with: "Entry 0", "Entry 1" and so on,
    // with the passwords "secret 0", "secret 1". With 0 it holds just what the test adds.
    ASSERT_NE(Open(QStringLiteral("second.frld"), 0), nullptr);
    // Noted before the save, because Reopen needs the file name later.
    const QString path = View()->CurFile.LocalFileName;
    const TSecond oldS = MakeSecond(QStringLiteral("old second 1"));
    const TSecond newS = MakeSecond(QStringLiteral("new second 1"));
    const TSecond otherS = MakeSecond(QStringLiteral("other second 1"));
    TInfo2Items& top = Db()->Passwords();
    TInfo2Item* alpha = Add(top, QStringLiteral("Alpha"), QStringLiteral("alpha-pass"));
    TInfo2Item* folder = Folder(top, QStringLiteral("Folder"));
    TInfo2Item* gamma = Add(folder->SubItems(), QStringLiteral("Gamma"), QStringLiteral("gamma-pass"));
    TInfo2Item* link = Add(top, QStringLiteral("Link"));
    TInfo2Item* fixed = Add(top, QStringLiteral("Fixed"), QStringLiteral("rho"));
    TInfo2Item* noSecond = Add(top, QStringLiteral("NoSecond"), QStringLiteral("sigma"));
    TInfo2Item* other = Add(top, QStringLiteral("Other"), QStringLiteral("omega"));
    TInfo2Item* plain = Add(top, QStringLiteral("Plain"), QStringLiteral("nu"));
    // Six items carry the old hash, but only alpha, the folder and gamma are expected to move. The
    // other three each have a reason to stay: a link, a denied change, a denied second password.
    for (TInfo2Item* i : {alpha, folder, gamma, link, fixed, noSecond})
        ASSERT_TRUE(i->ModifySecondKey(oldS.Hash, oldS.Key));
    ASSERT_TRUE(other->ModifySecondKey(otherS.Hash, otherS.Key));
    // The link and the denied rights are set after the second keys, so the setup does not depend
    // on how ModifySecondKey treats such items.
    link->SetIsLink(true);
    link->SetLinkedItem(alpha->FingerPrint());
    fixed->SetAccessDenyFlag(arModify);
    noSecond->SetAccessDenyFlag(arSecondPass);
    View()->BuildTree();

    // The hashes compare without regard to case.
    View()->ApplySecondPassword(nullptr, oldS.Hash.toUpper(), newS.Hash);
    // With both keys known the run asks nothing; the question whether to apply a change comes from
    // the properties commands that call it. J joins a list with line breaks, which makes the
    // recorded messages readable on failure.
    EXPECT_TRUE(Asked.isEmpty()) << J(Asked);
    // The run is over when the call returns: the view is enabled again and the progress window is
    // gone, so the checks can follow without pumping events.
    EXPECT_TRUE(View()->isEnabled());
    EXPECT_EQ(ProgressWindow(), nullptr);
    EXPECT_TRUE(Opens(alpha, newS, QStringLiteral("alpha-pass")));
    EXPECT_TRUE(Opens(gamma, newS, QStringLiteral("gamma-pass")));
    // A folder has no password here, so its hash is all there is to compare.
    EXPECT_EQ(folder->Hash(), newS.Hash);
    // The link keeps the old hash although alpha, the entry it points to, has moved to the new
    // one.
    EXPECT_EQ(link->Hash(), oldS.Hash);
    EXPECT_TRUE(Opens(fixed, oldS, QStringLiteral("rho")));
    EXPECT_TRUE(Opens(noSecond, oldS, QStringLiteral("sigma")));
    EXPECT_TRUE(Opens(other, otherS, QStringLiteral("omega")));
    // An entry without a second password is not given one: its empty hash does not match the old
    // hash that was passed.
    EXPECT_TRUE(plain->Hash().isEmpty());
    EXPECT_EQ(plain->GetPass(), QStringLiteral("nu"));

    // Marked by hand, so that the save does not depend on whether the run has marked the database.
    View()->SetModified(true);
    ASSERT_TRUE(View()->acSaveListExecute());
    Reopen(path);
    // Everything is looked up again by name, since the earlier pointers belong to the database as
    // it was before the reopening.
    TInfo2Items& again = Db()->Passwords();
    EXPECT_TRUE(Opens(again.Find(QStringLiteral("Alpha")), newS, QStringLiteral("alpha-pass")));
    TInfo2Item* folderAgain = again.Find(QStringLiteral("Folder"));
    ASSERT_NE(folderAgain, nullptr);
    EXPECT_EQ(folderAgain->Hash(), newS.Hash);
    EXPECT_TRUE(Opens(folderAgain->SubItems().Find(QStringLiteral("Gamma")), newS, QStringLiteral("gamma-pass")));
    EXPECT_TRUE(Opens(again.Find(QStringLiteral("Fixed")), oldS, QStringLiteral("rho")));
    EXPECT_TRUE(Opens(again.Find(QStringLiteral("Other")), otherS, QStringLiteral("omega")));
    EXPECT_EQ(again.Find(QStringLiteral("Link"))->Hash(), oldS.Hash);
}

TEST_F(ToolsTest, ApplySecondPasswordBelowAFolderAndAfterCancelKeepsWhatWasDone)
{
    ASSERT_NE(Open(QStringLiteral("cancel.frld"), 0), nullptr);
    const TSecond oldS = MakeSecond(QStringLiteral("old second 2"));
    const TSecond newS = MakeSecond(QStringLiteral("new second 2"));
    TInfo2Item* outside = Add(Db()->Passwords(), QStringLiteral("Outside"), QStringLiteral("o"));
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Box"));
    QList<TInfo2Item*> inside;
    for (int i = 0; i < 6; ++i)
        inside << Add(folder->SubItems(), QStringLiteral("In %1").arg(i), QStringLiteral("p%1").arg(i));
    // The outside entry gets the same old hash, so only the start folder passed to the run can
    // keep it from being changed.
    for (TInfo2Item* i : inside + QList<TInfo2Item*>{outside})
        ASSERT_TRUE(i->ModifySecondKey(oldS.Hash, oldS.Key));
    View()->BuildTree();

    // Cancel pressed while the third item is announced: the first two stay re-protected.
    QTimer cancel;
    // A zero interval fires whenever events are processed, so Cancel gets its chance each time the
    // run lets events through between two items.
    cancel.setInterval(0);
    QObject::connect(&cancel, &QTimer::timeout, [] {
        // The timer can tick before the window exists, hence the null test. At value 3 the items 0
        // and 1 are done and item 2 is announced but unchanged, which gives new, new, old, old,
        // old, old.
        if (TfrmProgress* p = ProgressWindow(); p && p->ProgressBar1->value() >= 3)
            p->btnCancel->click();
    });
    cancel.start();
    View()->ApplySecondPassword(folder, oldS.Hash, newS.Hash);
    // Stopped before the second run, which would otherwise be cancelled at the same point.
    cancel.stop();
    QStringList hashes;
    for (TInfo2Item* i : inside)
        hashes << (i->Hash() == newS.Hash ? QStringLiteral("new") : QStringLiteral("old"));
    EXPECT_EQ(J(hashes), J({"new", "new", "old", "old", "old", "old"}));
    // An item finished before the Cancel is complete: its password is still readable under the new
    // key.
    EXPECT_EQ(inside[1]->GetPass(), QStringLiteral("p1"));
    EXPECT_TRUE(Asked.isEmpty()) << J(Asked);
    EXPECT_TRUE(View()->isEnabled());
    EXPECT_EQ(ProgressWindow(), nullptr);

    // Run to the end: everything below the folder, nothing outside it.
    View()->ApplySecondPassword(folder, oldS.Hash, newS.Hash);
    // The same hashes are passed again. Items 0 and 1 no longer carry the old one and are left
    // alone, the remaining four are changed, so repeating the call completes a cancelled run.
    for (TInfo2Item* i : inside)
        EXPECT_EQ(i->Hash(), newS.Hash) << i->ID().toStdString();
    EXPECT_EQ(outside->Hash(), oldS.Hash);
}

// The folder's dialog changes the folder alone; answering Yes to the question that follows sends
// its entries through the re-protection. On a server database each entry needs the server's
// consent, and one refusal does not undo the entry accepted before it.
TEST_F(ToolsTest, FolderPropertiesRunItAndAServerRefusalKeepsTheOldSecondPassword)
{
    ASSERT_NE(Open(QStringLiteral("server-second.frld"), 0), nullptr);
    const TSecond oldS = MakeSecond(QStringLiteral("old second 6"));
    const TSecond newS = MakeSecond(QStringLiteral("new second 6"));
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Box"));
    TInfo2Item* a = Add(folder->SubItems(), QStringLiteral("A"), QStringLiteral("a"));
    TInfo2Item* b = Add(folder->SubItems(), QStringLiteral("B"), QStringLiteral("b"));
    for (TInfo2Item* i : {folder, a, b})
        ASSERT_TRUE(i->ModifySecondKey(oldS.Hash, oldS.Key));
    View()->BuildTree();
    TEntryEditors editors;
    // Plays a confirmed dialog that has already changed the folder. The view therefore has to know
    // the old hash from before the dialog, as the folder no longer carries it afterwards.
    editors.ExecuteGroupProperties = [&](QWidget*, IEntryEditingView*, TInfo2Item* f) {
        return f->ModifySecondKey(newS.Hash, newS.Key);
    };
    SetEntryEditors(editors);
    SelectFolder(&folder->SubItems());
    // Only the command itself runs as on a server database: the location is set once the entries
    // are in place and put back before the checks.
    View()->CurFile.Location = flFRDServer;
    // The fake server refuses the entry with this name and accepts the others.
    Tools.RefuseUpdate = QStringLiteral("B");
    Answer = mrYes;
    ASSERT_TRUE(Trigger("acGroupProps"));
    View()->CurFile.Location = flLocal;
    EXPECT_EQ(J(Asked), "You have changed the second password settings. | Do you want to apply the changes to all "
                        "subfolders and entries?");
    EXPECT_TRUE(Opens(a, newS, QStringLiteral("a")));
    // The refused entry must still open with the old second password; a new hash on a password
    // kept under the old key would make it unreadable.
    EXPECT_TRUE(Opens(b, oldS, QStringLiteral("b")));
    // One call for each entry, in list order. There is none for the folder, which the dialog had
    // changed itself.
    EXPECT_EQ(J(Tools.Calls), J({"UpdateItem A", "UpdateItem B"}));
}

// Both keys are needed to move a password from one to the other, so a missing one must end the
// call before the first item is touched.
TEST_F(ToolsTest, ApplySecondPasswordWithAMissingKeySaysInvalidKeyAndChangesNothing)
{
    ASSERT_NE(Open(QStringLiteral("nokey.frld"), 0), nullptr);
    const TSecond known = MakeSecond(QStringLiteral("known second 3"));
    // With false the hash exists but its key is not made known, as for a second password the user
    // has not entered.
    const TSecond unknown = MakeSecond(QStringLiteral("never entered 3"), false);
    TInfo2Item* a = Add(Db()->Passwords(), QStringLiteral("A"), QStringLiteral("a"));
    ASSERT_TRUE(a->ModifySecondKey(known.Hash, known.Key));
    TInfo2Item* b = Add(Db()->Passwords(), QStringLiteral("B"), QStringLiteral("b"));
    // The stored form is kept as well as the hash, so a password rewritten under an unchanged hash
    // would be noticed too.
    const QString storedA = a->StoredPass();
    const QString storedB = b->StoredPass();
    struct TCase {
        QString Old, New;
    };
    // The cases are a missing new key, a missing old key, and an empty old hash with a missing new
    // key. The empty hash stands for entries without a second password, so there b is the entry
    // that would be changed.
    for (const TCase& c : {TCase{known.Hash, unknown.Hash}, TCase{unknown.Hash, known.Hash}, TCase{QString(), unknown.Hash}}) {
        Asked.clear();
        View()->ApplySecondPassword(nullptr, c.Old, c.New);
        EXPECT_EQ(J(Asked), "Invalid key.");
        EXPECT_EQ(a->Hash(), known.Hash);
        EXPECT_EQ(a->StoredPass(), storedA);
        EXPECT_TRUE(b->Hash().isEmpty());
        EXPECT_EQ(b->StoredPass(), storedB);
        // The early return must leave the view as usable as a completed run does.
        EXPECT_TRUE(View()->isEnabled());
        EXPECT_EQ(ProgressWindow(), nullptr);
    }
}

// The reminder gets the folder being entered and looks along its path, here Top, Mid, Low. The
// phases build on each other: pages and folders are not cleared, so the later expectations contain
// the earlier results.
TEST_F(ToolsTest, SecondPasswordReminderPicksTheOutermostFolderAndCanBeSilenced)
{
    ASSERT_NE(Open(QStringLiteral("remind.frld"), 1), nullptr);
    QStringList pages;
    TDatabaseTools tools;
    // Both fakes record their target and return false, as a cancelled dialog would, so a prompt
    // has no follow-up that could disturb the next phase.
    tools.ExecuteFileProperties = [&](IEntryEditingView*, int page) {
        pages << QString::number(page);
        return false;
    };
    SetDatabaseTools(tools);
    QStringList folders;
    TEntryEditors editors;
    editors.ExecuteGroupProperties = [&](QWidget*, IEntryEditingView*, TInfo2Item* folder) {
        folders << folder->ID();
        return false;
    };
    SetEntryEditors(editors);
    TInfo2Item* top = Folder(Db()->Passwords(), QStringLiteral("Top"));
    TInfo2Item* mid = Folder(top->SubItems(), QStringLiteral("Mid"));
    TInfo2Item* low = Folder(mid->SubItems(), QStringLiteral("Low"));
    const TSecond topS = MakeSecond(QStringLiteral("top second 4"));
    // Only Top gets a second password, which leaves Mid and Low as candidates.
    ASSERT_TRUE(top->ModifySecondKey(topS.Hash, topS.Key));
    View()->BuildTree();

    // A database that does not require second passwords: no reminder.
    View()->PromptSecondPassword(&low->SubItems());
    EXPECT_TRUE(Asked.isEmpty());

    // Without its own second password the database itself is the target: its Security page.
    Db()->MustUseSecondPass = true;
    Answer = mrYes;
    View()->PromptSecondPassword(&low->SubItems());
    EXPECT_EQ(J(Asked), "Second password required. | Please set a second password for the corresponding object.");
    EXPECT_EQ(J(pages), "6");
    EXPECT_TRUE(folders.isEmpty());

    // With one: the outermost folder on the path without one ("Top" has one).
    Db()->Hash = topS.Hash;
    // The database now has a hash of its own, so it is no longer the target and the search moves
    // on to the folders.
    View()->PromptSecondPassword(&low->SubItems());
    // Top is protected already. Mid and Low are not, and Mid is chosen because it lies further
    // out, although the prompt was for Low.
    EXPECT_EQ(J(folders), "Mid");
    // The view also moves its selection to the folder whose properties it opens, so the user sees
    // which one is meant.
    EXPECT_EQ(D()->SelectedFolderNode(), D()->FindFolderNode(&mid->SubItems()));
    // A folder that may not be changed is passed over.
    mid->SetAccessDenyFlag(arModify);
    // Low gets the right explicitly, so the denial just set on its parent cannot decide the result
    // for it.
    low->SetAccessAllowFlag(arModify);
    View()->PromptSecondPassword(&low->SubItems());
    EXPECT_EQ(J(folders), "Mid\nLow");
    // Nothing left to protect on the path: no reminder.
    low->SetAccessDenyFlag(arSecondPass);
    Asked.clear();
    View()->PromptSecondPassword(&low->SubItems());
    EXPECT_TRUE(Asked.isEmpty());
    // Makes Low a target again. Without this the next phase would see no reminder whatever the
    // answer was.
    low->SetAccessDenyFlag(0);

    // Closing the dialog keeps the reminder; "Remind me later" silences it for the view.
    Answer = mrCancel;
    Asked.clear();
    View()->PromptSecondPassword(&low->SubItems());
    View()->PromptSecondPassword(&low->SubItems());
    // Two calls, two reminders: Cancel silences nothing.
    EXPECT_EQ(Asked.size(), 2);
    // This is the answer that "Remind me later" gives.
    Answer = mrRetry;
    View()->PromptSecondPassword(&low->SubItems());
    View()->PromptSecondPassword(&low->SubItems());
    // The third call still asks and is answered with "later", the fourth stays silent: 2 + 1 = 3.
    EXPECT_EQ(Asked.size(), 3);
    // Neither answer opened a folder's properties, so the list is as it was.
    EXPECT_EQ(J(folders), "Mid\nLow");
}

// One fake serves both properties commands. The flags ok and changeHash are captured by reference,
// so each phase sets what the dialog does next, and the view's follow-ups can be told apart.
TEST_F(ToolsTest, PropertiesPagesFollowUpsAndTheSecondPasswordQuestion)
{
    ASSERT_NE(Open(QStringLiteral("props.frld"), 2), nullptr);
    const TSecond newS = MakeSecond(QStringLiteral("database second 5"));
    QStringList pages;
    bool ok = false;
    bool changeHash = false;
    TDatabaseTools tools;
    tools.ExecuteFileProperties = [&](IEntryEditingView* view, int page) {
        pages << QString::number(page);
        if (changeHash)
            view->WorkingFile()->Hash = newS.Hash;
        // Set on a cancelled dialog too. The first phase thus shows that trimming the bin depends
        // on the dialog's result and not on the new number alone.
        view->WorkingFile()->RecycleKeepNumber = 1;
        return ok;
    };
    SetDatabaseTools(tools);
    for (int i = 0; i < 3; ++i)
        Db()->TrashCan().AddEntry(icPassword)->SetID(QStringLiteral("Binned %1").arg(i));

    // Cancelled: nothing follows.
    ASSERT_TRUE(Trigger("acFileProperties"));
    EXPECT_FALSE(View()->Modified());
    EXPECT_EQ(Db()->TrashCan().Count(), 3);
    // Confirmed without a new second password: the bin is trimmed, nothing is asked.
    ok = true;
    ASSERT_TRUE(Trigger("acRecycleBinSettings"));
    // The general command opens page 0, the one for the recycle bin page 1.
    EXPECT_EQ(J(pages), "0\n1");
    EXPECT_TRUE(View()->Modified());
    // Three binned entries were there and the number to keep is 1.
    EXPECT_EQ(Db()->TrashCan().Count(), 1);
    EXPECT_TRUE(Asked.isEmpty()) << J(Asked);

    // A new second password: asked; No protects nothing, Yes protects the entries.
    changeHash = true;
    Answer = mrNo;
    ASSERT_TRUE(Trigger("acFileProperties"));
    EXPECT_EQ(J(Asked), "You have changed the second password settings. | Do you want to apply the changes to all "
                        "subfolders and entries?");
    EXPECT_TRUE(Top(QStringLiteral("Entry 0"))->Hash().isEmpty());
    // The dialog had set the new hash although the question was answered with No. Cleared, so that
    // the next dialog changes it from empty to new again; otherwise there would be no change to
    // ask about.
    Db()->Hash.clear();
    Answer = mrYes;
    ASSERT_TRUE(Trigger("acFileProperties"));
    // The database had no second password before, so the old hash is empty and the entries that
    // match it are those without one.
    EXPECT_TRUE(Opens(Top(QStringLiteral("Entry 0")), newS, QStringLiteral("secret 0")));
    EXPECT_TRUE(Opens(Top(QStringLiteral("Entry 1")), newS, QStringLiteral("secret 1")));
}

// A tool reports through its return value whether it changed the database. The view marks the
// database and shows the content anew on true, and leaves the mark alone on false.
TEST_F(ToolsTest, ToolsThatChangedEntriesMarkModifiedAndShowTheChange)
{
    ASSERT_NE(Open(QStringLiteral("tools.frld"), 3), nullptr);
    bool changed = false;
    TDatabaseTools tools;
    // Each tool adds a top-level entry when it "changes" something.
    auto change = [&](IEntryEditingView* view, const char* name) {
        // Logged before the flag is looked at, so a tool that changes nothing still leaves its
        // trace.
        Log << QString::fromLatin1(name);
        if (changed) {
            TInfo2Item* e = view->WorkingFile()->Passwords().AddEntry(icPassword);
            e->SetID(QStringLiteral("Changed by %1").arg(QString::fromLatin1(name)));
            view->WorkingFile()->AddToIndex(e);
        }
        return changed;
    };
    tools.ExecuteSearchDuplicates = [&](IEntryEditingView* v) { return change(v, "duplicates"); };
    tools.ExecuteSearchAndReplace = [&](IEntryEditingView* v) {
        // A folder is added besides the entry, which makes it visible whether the folder tree is
        // rebuilt and not just the list.
        if (changed)
            AddFolder(v->WorkingFile()->Passwords(), QStringLiteral("Replaced"));
        return change(v, "replace");
    };
    tools.ExecuteSecurityCheck = [&](IEntryEditingView*, TInfo2Items* folder) {
        // A true comparison is written as "1", so "security 1" means the tool was given the
        // top-level list.
        Log << QStringLiteral("security %1").arg(folder == &Db()->Passwords());
    };
    tools.ExecuteShares = [&](IEntryEditingView*) { Log << QStringLiteral("shares"); };
    SetDatabaseTools(tools);
    TEntryDialogs dialogs;
    dialogs.ShowCleanUpPasswords = [&](IEntryEditingView* v, bool checkExpired) {
        // The command asks for the clean-up without the check for expired entries.
        EXPECT_FALSE(checkExpired);
        return change(v, "cleanup");
    };
    SetEntryDialogs(dialogs);
    TEntryEditors editors;
    // This fake changes nothing and only reports, so for the global fields just the mark can be
    // checked.
    editors.ExecuteGlobalFields = [&](TPassFile*) {
        Log << QStringLiteral("globals");
        return changed;
    };
    SetEntryEditors(editors);
    SelectFolder(&Db()->Passwords());

    // Nothing changed: nothing marked.
    for (const char* name : {"acSearchDuplicates", "acCheckOldPasswords", "acSearchAndReplace", "acGlobalFields"})
        ASSERT_TRUE(Trigger(name));
    EXPECT_FALSE(View()->Modified());
    // Changed: marked, and the list shows the change.
    changed = true;
    ASSERT_TRUE(Trigger("acSearchDuplicates"));
    EXPECT_TRUE(View()->Modified());
    // Three entries from the opening and one added by the tool.
    EXPECT_EQ(D()->FTotal(), 4);
    // Cleared after each tool, so the next mark must come from the next tool.
    View()->SetModified(false);
    ASSERT_TRUE(Trigger("acCheckOldPasswords"));
    EXPECT_TRUE(View()->Modified());
    EXPECT_EQ(D()->FTotal(), 5);
    View()->SetModified(false);
    ASSERT_TRUE(Trigger("acSearchAndReplace"));
    EXPECT_TRUE(View()->Modified());
    // A valid node means the tree has been rebuilt, since the folder was added directly to the
    // data.
    EXPECT_TRUE(D()->FindFolderNode(&Db()->Passwords().Find(QStringLiteral("Replaced"))->SubItems()).isValid());
    View()->SetModified(false);
    ASSERT_TRUE(Trigger("acGlobalFields"));
    EXPECT_TRUE(View()->Modified());
    // The security check gets the active folder; shared entries are only for a server database.
    ASSERT_TRUE(Trigger("acAnalyzePasswords"));
    EXPECT_FALSE(Trigger("acSharedEntries")); // its rule: a server database only
    View()->acSharedEntriesExecute();         // and its handler says the same
    View()->CurFile.Location = flFRDServer;
    ASSERT_TRUE(Trigger("acSharedEntries"));
    View()->CurFile.Location = flLocal;
    // The first four names come from the round without changes, the next four from the round with
    // them. Shared entries were tried three times but appear once, for the server database.
    EXPECT_EQ(J(Log), J({"duplicates", "cleanup", "replace", "globals", "duplicates", "cleanup", "replace", "globals",
                         "security 1", "shares"}));

    // Search results are searched again, so the change shows there too.
    D()->edtSearch->setText(QStringLiteral("Changed by"));
    D()->PopulateSearchResults();
    ASSERT_EQ(D()->CurrentListMode, vmSearch);
    // Remembered so that the check below can tell a new search from a list that was merely
    // redrawn.
    const int searches = D()->SearchCount;
    // Duplicates, clean-up and replace have each added one "Changed by" entry; the search after
    // the next tool finds a fourth.
    EXPECT_EQ(D()->FTotal(), 3);
    ASSERT_TRUE(Trigger("acSearchDuplicates"));
    EXPECT_EQ(D()->SearchCount, searches + 1);
    EXPECT_EQ(D()->CurrentListMode, vmSearch);
    EXPECT_EQ(D()->FTotal(), 4);
}

// The commands are refused in two ways, by a right missing from the database and by the local
// policy. Both must stop the handler before the password question or any dialog, with one message
// that names the reason.
TEST_F(ToolsTest, ARefusedRightOrPolicyOpensNothing)
{
    ASSERT_NE(Open(QStringLiteral("denied.frld"), 2), nullptr);
    TViewToolHooks& exchange = ViewToolHooks();
    exchange.AskMasterPassword = [&](IEntryEditingView*, int tag) {
        Log << QStringLiteral("ask %1").arg(tag);
        return true;
    };
    exchange.ExecutePrintEntries = [&](TInfo2Items*) { Log << QStringLiteral("print"); };
    exchange.ExecuteExportWizard = [&](IEntryEditingView*, TInfo2Items*) { Log << QStringLiteral("export"); };
    TViewToolHooks& sync = ViewToolHooks();
    sync.SelectSyncPartner = [&](IEntryEditingView*) -> IEntryEditingView* {
        Log << QStringLiteral("partner");
        // No partner chosen ends the synchronisation, so a hook for the synchronisation itself is
        // not needed here.
        return nullptr;
    };
    SelectFolder(&Db()->Passwords());
    struct TCase {
        const char* Action;
        uint32_t Right;   // taken from the database's rights (0: none)
        bool Policy;      // the local policy is active (it allows none of the three)
        const char* Said; // the refusal
    };
    const TCase cases[] = {
        {"acPrintList", arRightP, false, "Printing of entries is disabled"},
        {"acExportList", arRightE, false, "Export of entries is disabled in Ferrolock Keep Enterprise Server."},
        {"acSynchronize", arRightY, false, "Synchronizing of the database was disabled"},
        {"acPrintList", 0, true, "This feature is disabled."},
        {"acExportList", 0, true, "This feature is disabled."},
        {"acSynchronize", 0, true, "This feature is disabled."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Action);
        Asked.clear();
        Log.clear();
        // The database's rights count only in the first three cases. In the other three Right is
        // 0, so they are off and the refusal must come from the local policy.
        Db()->AccessPolicy = c.Right != 0;
        // Takes away just the right under test: with Right 0 the mask is all ones and nothing is
        // removed.
        Db()->AccessRights = 0xFFFFFFFFu & ~c.Right;
        LocalPolicy().Active = c.Policy;
        // The handler's own check, whatever state the action shows (its rule may hide it already).
        QAction* command = View()->Action(QString::fromLatin1(c.Action));
        // A disabled QAction does not emit its signal, so without this the handler might not run
        // at all and the empty log would prove nothing.
        command->setEnabled(true);
        command->trigger();
        EXPECT_TRUE(Log.isEmpty()) << J(Log);
        // An assertion that stops the test, because the next line reads the first message.
        ASSERT_EQ(Asked.size(), 1);
        EXPECT_TRUE(Asked[0].contains(QString::fromLatin1(c.Said))) << J(Asked);
    }
    // Allowed: the master password is asked with the command's tag before the dialog.
    Db()->AccessPolicy = false;
    LocalPolicy().Active = false;
    Log.clear();
    for (const char* name : {"acPrintList", "acExportList", "acSynchronize"})
        ASSERT_TRUE(Trigger(name));
    // Printing asks with tag 0 and exporting with tag 1. Synchronising goes straight to the choice
    // of partner without asking here.
    EXPECT_EQ(J(Log), J({"ask 0", "print", "ask 1", "export", "partner"}));
}

// What is printed depends on the display mode, the folder shown and the widget with the focus. The
// permission comes first in each case: the master password for a local database, a reason and the
// server's consent for a server database.
TEST_F(ToolsTest, PrintingAsksTheMasterPasswordOrTheServerAndPrintsTheRightEntries)
{
    ASSERT_NE(Open(QStringLiteral("print.frld"), 3), nullptr);
    bool password = false;
    TViewToolHooks& exchange = ViewToolHooks();
    exchange.AskMasterPassword = [&](IEntryEditingView*, int tag) {
        Log << QStringLiteral("ask %1").arg(tag);
        return password;
    };
    exchange.ExecutePrintEntries = [&](TInfo2Items* items) {
        // The top-level list has no owner, which is how it is told from a folder's list.
        Log << QStringLiteral("entries %1").arg(items->Owner() ? items->Owner()->ID() : QStringLiteral("root"));
    };
    exchange.ExecutePrintSelectedEntries = [&](const std::vector<TInfo2Item*>& items) {
        QStringList names;
        for (TInfo2Item* i : items)
            names << i->ID();
        Log << QStringLiteral("selected %1").arg(names.join(QLatin1Char(',')));
    };
    exchange.ExecutePrintFavorites = [&](IEntryEditingView*) { Log << QStringLiteral("favorites"); };
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Work"));
    Add(folder->SubItems(), QStringLiteral("Inside"), QStringLiteral("x"));
    View()->BuildTree();

    // A refused master password prints nothing.
    SelectFolder(&folder->SubItems());
    // Trigger reports that the action could run, not that something was printed.
    ASSERT_TRUE(Trigger("acPrintList"));
    EXPECT_EQ(J(Log), "ask 0");
    password = true;
    Log.clear();
    // The list prints the folder shown, the folder command its node, the favourites node the
    // favourites; in another mode the list prints the whole database. (The folder command's
    // enabling belongs to the context menu: run directly.)
    ASSERT_TRUE(Trigger("acPrintList"));
    View()->acPrintFolderExecute();
    SelectMode(vmFavorites);
    View()->acPrintFolderExecute();
    ASSERT_TRUE(Trigger("acPrintList"));
    // Four commands, each with its own password question: the list and the folder command on
    // "Work", the folder command on the favourites node, and the list in favourites mode, which
    // falls back to the whole database.
    EXPECT_EQ(J(Log), J({"ask 0", "entries Work", "ask 0", "entries Work", "ask 0", "favorites", "ask 0",
                         "entries root"}));

    // From the tree: the folder's own entry, nothing for the root.
    Log.clear();
    // (The action follows the list's entry; from the tree its handler runs directly.)
    SelectFolder(&folder->SubItems());
    // The focus decides whether the command means the folder in the tree or the entries selected
    // in the list.
    FocusOn(D()->vtFolders);
    View()->acPrintPasswordExecute();
    SelectFolder(&Db()->Passwords());
    FocusOn(D()->vtFolders);
    View()->acPrintPasswordExecute();
    // From the list: only the selected entries that may be read, in list order.
    Db()->AccessPolicy = true;
    // Of the three entries selected next, 0 and 2 remain. Selected alone, this one leaves nothing
    // to print.
    Top(QStringLiteral("Entry 1"))->SetAccessDenyFlag(arRead);
    SelectEntries(TopEntries(0, 3));
    FocusOn(D()->vtEntries);
    ASSERT_TRUE(Trigger("acPrintPassword"));
    SelectEntries({Top(QStringLiteral("Entry 1"))});
    ASSERT_TRUE(Trigger("acPrintPassword"));
    // The password is asked before it is known whether anything can be printed, so the root and
    // the unreadable entry each leave a bare "ask 0".
    EXPECT_EQ(J(Log), J({"ask 0", "selected Work", "ask 0", "ask 0", "selected Entry 0,Entry 2", "ask 0"}));

    // The top bar stands for the window: the list prints nothing.
    Log.clear();
    TopBarActive = true;
    ASSERT_TRUE(Trigger("acPrintList"));
    TopBarActive = false;
    // Not even the master password is asked while the top bar is active.
    EXPECT_TRUE(Log.isEmpty()) << J(Log);

    // A server database asks a reason and the server instead of the master password.
    Db()->AccessPolicy = false;
    View()->CurFile.Location = flFRDServer;
    SelectFolder(&folder->SubItems());
    // Three attempts follow: the reason refused, the reason given but the server refusing, and
    // both agreeing. They make one, two and two calls, and only the last one prints.
    Tools.ReasonAnswer = mrNo;
    ASSERT_TRUE(Trigger("acPrintList"));
    Tools.ReasonAnswer = mrYes;
    Tools.Accept = false;
    ASSERT_TRUE(Trigger("acPrintList"));
    Tools.Accept = true;
    ASSERT_TRUE(Trigger("acPrintList"));
    View()->CurFile.Location = flLocal;
    // There is no "ask" in the log: the server's consent takes the place of the master password.
    EXPECT_EQ(J(Log), "entries Work");
    EXPECT_EQ(J(Tools.Calls), J({"AskPrintReason print.frld", "AskPrintReason print.frld", "StartPrinting audit",
                                 "AskPrintReason print.frld", "StartPrinting audit"}));
}

// Import, export and synchronisation share this test because each acts only on a positive answer:
// the wizard's result, the password or server's consent, and the report that entries were changed.
TEST_F(ToolsTest, ImportExportAndSynchronizeFollowTheirAnswers)
{
    ASSERT_NE(Open(QStringLiteral("exchange.frld"), 2), nullptr);
    // Kept because View() returns the other database's view once the partner has been opened.
    TMainView* first = View();
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Target"));
    View()->BuildTree();
    bool imported = true;
    TViewToolHooks& exchange = ViewToolHooks();
    // The target is passed by reference, so a wizard could choose another folder. This fake keeps
    // the one it was given.
    exchange.ExecuteImportWizard = [&](IEntryEditingView* view, TInfo2Items*& target) {
        Log << QStringLiteral("import %1").arg(target->Owner() ? target->Owner()->ID() : QStringLiteral("root"));
        if (imported) {
            TInfo2Item* e = target->AddEntry(icPassword);
            e->SetID(QStringLiteral("Imported"));
            view->WorkingFile()->AddToIndex(e);
        }
        return imported;
    };
    exchange.AskMasterPassword = [&](IEntryEditingView*, int tag) {
        Log << QStringLiteral("ask %1").arg(tag);
        return true;
    };
    exchange.ExecuteExportWizard = [&](IEntryEditingView*, TInfo2Items* items) {
        Log << QStringLiteral("export %1").arg(items->Owner() ? items->Owner()->ID() : QStringLiteral("root"));
    };

    // Import: into the folder shown, which is shown again with what came in.
    SelectFolder(&folder->SubItems());
    ASSERT_TRUE(Trigger("acImportList"));
    EXPECT_TRUE(View()->Modified());
    EXPECT_EQ(D()->SelectedFolderNode(), D()->FindFolderNode(&folder->SubItems()));
    // Target was empty before, so the one row is the imported entry.
    EXPECT_EQ(D()->EntryModel()->rowCount(), 1);
    // Nothing imported: nothing marked; a read-only file opens no wizard.
    View()->SetModified(false);
    imported = false;
    ASSERT_TRUE(Trigger("acImportList"));
    EXPECT_FALSE(View()->Modified());
    View()->CurFile.IsReadOnly = true;
    // The action still runs on a read-only file, but its handler stops before the wizard: three
    // triggers, two "import" lines in the log.
    ASSERT_TRUE(Trigger("acImportList"));
    View()->CurFile.IsReadOnly = false;
    // Export: master password with tag 1, then the wizard on the folder shown; on a server
    // database the reason and the server's consent.
    ASSERT_TRUE(Trigger("acExportList"));
    View()->CurFile.Location = flFRDServer;
    Tools.Accept = false;
    ASSERT_TRUE(Trigger("acExportList"));
    Tools.Accept = true;
    ASSERT_TRUE(Trigger("acExportList"));
    View()->CurFile.Location = flLocal;
    // The local export asks with tag 1. The refused server export leaves nothing here, and the
    // accepted one exports without a password question.
    EXPECT_EQ(J(Log), J({"import Target", "import Target", "ask 1", "export Target", "export Target"}));
    EXPECT_EQ(J(Tools.Calls), J({"AskExportReason exchange.frld", "StartExport audit", "AskExportReason exchange.frld",
                                 "StartExport audit"}));

    // Synchronize: both databases rebuilt and marked when the synchronisation changed entries.
    first->SetModified(false);
    ASSERT_NE(Open(QStringLiteral("partner.frld"), 1), nullptr);
    TMainView* second = View();
    ASSERT_NE(first, second);
    bool synced = false;
    TViewToolHooks& sync = ViewToolHooks();
    // Answers with the other of the two views, whichever one asks.
    sync.SelectSyncPartner = [&](IEntryEditingView* view) -> IEntryEditingView* {
        return view == first ? static_cast<IEntryEditingView*>(second) : first;
    };
    sync.ExecuteSyncFiles = [&](IEntryEditingView* a, IEntryEditingView* b) {
        // Logs "sync 1 1" when the calling view comes first and the chosen partner second.
        Log << QStringLiteral("sync %1 %2").arg(a == first).arg(b == second);
        if (synced)
            AddFolder(b->WorkingFile()->Passwords(), QStringLiteral("Synced"));
        return synced;
    };
    Log.clear();
    // Called on the first view directly, because the partner was opened last and is now the
    // current view.
    first->acSynchronizeExecute();
    EXPECT_FALSE(first->Modified());
    EXPECT_FALSE(second->Modified());
    synced = true;
    first->acSynchronizeExecute();
    EXPECT_TRUE(first->Modified());
    // Only the second database received the folder, yet both are marked: the result does not say
    // which side was changed.
    EXPECT_TRUE(second->Modified());
    EXPECT_TRUE(second->Display->FindFolderNode(&second->WorkingFile()->Passwords().Find(QStringLiteral("Synced"))->SubItems())
                    .isValid());
    EXPECT_EQ(J(Log), J({"sync 1 1", "sync 1 1"}));
    // Both marks are cleared so that no database is left with unsaved changes at the end of the
    // test.
    first->SetModified(false);
    second->SetModified(false);
}

TEST_F(ToolsTest, TopBarSwitchKeepsTheAutoHideOption)
{
    ASSERT_NE(Open(QStringLiteral("topbar.frld"), 1), nullptr);
    int switched = 0;
    ViewToolHooks().TopBarMode = [&] {
        ++switched;
        // The fake switches the option off as a side effect, so finding it on afterwards means
        // that the view has put it back.
        Options().TopBarAutoHide = false;
    };
    Options().TopBarMode = 1;
    Options().TopBarAutoHide = true;
    ASSERT_TRUE(Trigger("acTopBar"));
    EXPECT_EQ(switched, 1);
    EXPECT_TRUE(Options().TopBarAutoHide);
}

// Without a stand-in the view's switch is the main window's: it asks the top bar's maker once.
TEST_F(ToolsTest, TopBarSwitchWithoutAStandInIsTheMainWindows)
{
    ASSERT_NE(Open(QStringLiteral("topbarmain.frld"), 1), nullptr);
    int made = 0;
    SetTopBarFactory([&made](bool) -> std::unique_ptr<ITopBar> {
        ++made;
        // No bar is made, which lets the test count the request without a real top bar taking
        // over.
        return nullptr;
    });
    ASSERT_TRUE(Trigger("acTopBar"));
    // The factory outlives this test but refers to its local counter, so it must be taken out
    // before the test returns.
    SetTopBarFactory({});
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(TopBarActive) << "a bar that did not come up leaves the main window";
}

// With more than one entry selected, the modify command goes to the dialog for common properties,
// which is handed only the entries that may be changed. Its result decides whether the database is
// marked.
TEST_F(ToolsTest, SeveralSelectedGoToTheCommonPropertiesWhichRefreshesAndMarks)
{
    ASSERT_NE(Open(QStringLiteral("several.frld"), 4), nullptr);
    SelectFolder(&Db()->Passwords());
    // The list in its order, as the tools read it.
    std::vector<TInfo2Item*> listed = View()->ViewListEntries();
    ASSERT_EQ(listed.size(), 4u);
    QStringList names;
    for (TInfo2Item* e : listed)
        names << e->ID();
    EXPECT_EQ(J(names), J({"Entry 0", "Entry 1", "Entry 2", "Entry 3"}));

    bool confirm = false;
    std::vector<TInfo2Item*> handed;
    TDatabaseTools tools;
    tools.ExecuteMultipleObjects = [&](IEntryEditingView*, const std::vector<TInfo2Item*>& items) {
        handed = items;
        // The category is changed even when the dialog will report false, so the missing mark
        // shows that the view goes by the result.
        for (TInfo2Item* e : items)
            e->SetCategory(QStringLiteral("Common"));
        return confirm;
    };
    SetDatabaseTools(tools);
    // An entry the item policy keeps from being changed is not handed over.
    Db()->AccessPolicy = true;
    // All rights are granted at the database, so only the flag on the entry itself can hold "Entry
    // 2" back.
    Db()->AccessRights = 0xFFFFFFFF;
    Top(QStringLiteral("Entry 2"))->SetAccessDenyFlag(arModify);
    SelectEntries(TopEntries(0, 3));
    ASSERT_TRUE(Trigger("acModify"));
    // Entries 0 to 2 were selected and 2 is left out, without stopping the command for the others.
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0]->ID(), QStringLiteral("Entry 0"));
    EXPECT_EQ(handed[1]->ID(), QStringLiteral("Entry 1"));
    EXPECT_FALSE(View()->Modified());
    confirm = true;
    SelectEntries(TopEntries(0, 2));
    ASSERT_TRUE(Trigger("acModify"));
    EXPECT_TRUE(View()->Modified());
    Db()->AccessPolicy = false;
}

// The re-protection after "Yes" shows a progress window of its own; once it is gone the main
// window is active again with the focus in the list, so Ctrl+Ins adds an entry without a click.
TEST_F(ToolsTest, AfterYesToTheSecondPasswordQuestionTheWindowAndListHaveTheFocusForCtrlIns)
{
    ASSERT_NE(Open(QStringLiteral("focus-second.frld"), 1), nullptr);
    const TSecond oldS = MakeSecond(QStringLiteral("old second 7"));
    const TSecond newS = MakeSecond(QStringLiteral("new second 7"));
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Box"));
    TInfo2Item* inside = Add(folder->SubItems(), QStringLiteral("Inside"), QStringLiteral("in"));
    for (TInfo2Item* i : {folder, inside})
        ASSERT_TRUE(i->ModifySecondKey(oldS.Hash, oldS.Key));
    View()->BuildTree();
    TEntryEditors editors;
    editors.ExecuteGroupProperties = [&](QWidget*, IEntryEditingView*, TInfo2Item* f) {
        return f->ModifySecondKey(newS.Hash, newS.Key);
    };
    int newEntries = 0;
    // Counts the request and returns false, as if the user had cancelled, so no entry is added.
    editors.EditNewEntry = [&](QWidget*, IEntryEditingView*, TInfo2Item*) {
        ++newEntries;
        return false;
    };
    SetEntryEditors(editors);
    TDatabaseTools tools;
    tools.ExecuteFileProperties = [&](IEntryEditingView* view, int) {
        // Gives a hash different from the current one, so the view has a change to ask about. The
        // database starts without one and gets the new hash.
        view->WorkingFile()->Hash = view->WorkingFile()->Hash == newS.Hash ? oldS.Hash : newS.Hash;
        return true;
    };
    SetDatabaseTools(tools);
    Main().resize(1000, 700);
    // A window has to be shown before it can be active or give a widget the focus.
    Main().show();
    const struct {
        const char* Name;
        const char* Action;
        const TInfo2Items* Folder;
    } cases[] = {{"folder properties", "acGroupProps", &folder->SubItems()},
                 {"database properties", "acFileProperties", &Db()->Passwords()}};
    // The order matters little to "Inside": the first case moves it to the new second password,
    // and the second looks for an empty old hash and passes it over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SelectFolder(c.Folder);
        // The list has the focus before the command, so the check is that it comes back there.
        FocusEntryList();
        Asked.clear();
        Answer = mrYes;
        ASSERT_TRUE(Trigger(c.Action));
        ASSERT_EQ(Asked.size(), 1) << J(Asked);
        EXPECT_EQ(ProgressWindow(), nullptr);
        // Nobody activates the window here: the client must have done it.
        PumpUntil([&] { return Main().isActiveWindow(); }, 10000);
        EXPECT_EQ(QApplication::activeWindow(), &Main());
        EXPECT_EQ(QApplication::focusWidget(), D()->vtEntries);
        const int before = newEntries;
        // QTest needs a widget to send the key to. If nothing has the focus, the main window takes
        // it and the test reports a failure instead of aborting.
        QWidget* focus = QApplication::focusWidget();
        // Sent to whatever really has the focus, so a focus left elsewhere would show as a missing
        // new entry.
        QTest::keyClick(focus ? focus : &Main(), Qt::Key_Insert, Qt::ControlModifier);
        EXPECT_EQ(newEntries, before + 1);
    }
    EXPECT_TRUE(Opens(inside, newS, QStringLiteral("in")));
}

// "Lock all" while the re-protection runs, and the user back before it ends: "Open" brings the
// window but unlocks nothing, so the lock still follows the run. Meanwhile nothing of the database
// is on screen, neither the view nor an entry's name in the progress window, and its Cancel is
// there again and stops the run.
TEST_F(ToolsTest, LockAllDuringTheReprotectionStillLocksAfterTheUserIsBack)
{
    ASSERT_NE(Open(QStringLiteral("back-second.frld"), 1), nullptr);
    const TSecond oldS = MakeSecond(QStringLiteral("old second 8"));
    const TSecond newS = MakeSecond(QStringLiteral("new second 8"));
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Box"));
    ASSERT_TRUE(folder->ModifySecondKey(oldS.Hash, oldS.Key));
    // Forty entries make the run long enough for the timer to lock, come back and watch before it
    // ends.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(Add(folder->SubItems(), QStringLiteral("Secret %1").arg(i), QStringLiteral("in"))
                        ->ModifySecondKey(oldS.Hash, oldS.Key));
    View()->BuildTree();
    TEntryEditors editors;
    editors.ExecuteGroupProperties = [&](QWidget*, IEntryEditingView*, TInfo2Item* f) {
        return f->ModifySecondKey(newS.Hash, newS.Key);
    };
    SetEntryEditors(editors);
    Main().resize(1000, 700);
    Main().show();
    // The cancelled round comes last, because the check at the end counts what it has left behind.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "then Cancel" : "the run goes to its end");
        // The lock of the first round has unloaded the database, so the second logs in again and
        // fetches the folder anew instead of using the old pointer.
        if (!View()->IsLoaded()) {
            Login(QStringLiteral("pw"));
            Pump();
            ASSERT_TRUE(View()->IsLoaded());
            View()->BuildTree();
            folder = Top(QStringLiteral("Box"));
            // The first round has moved everything to the new hash, so folder and entries are put
            // back under the old one to give the second round work to do.
            ASSERT_TRUE(folder->ModifySecondKey(oldS.Hash, oldS.Key));
            for (int i = 0; i < folder->SubItems().Count(); ++i)
                ASSERT_TRUE(folder->SubItems()[i]->ModifySecondKey(oldS.Hash, oldS.Key));
        }
        SelectFolder(&folder->SubItems());
        FocusEntryList();
        Answer = mrYes;
        int step = 0, stepsWhileBack = 0;
        QStringList shown;
        QTimer watch;
        watch.setInterval(0);
        // The run is watched from inside its own event processing. Each tick takes one step at
        // most: lock everything, bring the window back, then observe while the lock is waiting.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            TfrmProgress* p = ProgressWindow();
            if (!p)
                return;
            if (step == 0 && p->isVisible()) {
                // The step is advanced before the action is triggered, so a tick that arrives
                // during the action already sees the next step.
                step = 1;
                Main().Action(QStringLiteral("acLockAll"))->trigger();
            } else if (step == 1) {
                // Unlike the other steps this one does not ask for a visible progress window,
                // which may be hidden by the lock.
                step = 2;
                Main().Action(QStringLiteral("acRestore"))->trigger();
            } else if (step == 2 && p->isVisible() && View() && View()->LockWaits()) {
                // Counts the ticks at which the user is back and the lock still waits. Were it to
                // stay 0, the checks below for what is on screen would have looked at nothing.
                ++stepsWhileBack;
                if (View()->pnlMainBG->isVisible())
                    shown << QStringLiteral("the view");
                // The entries' names all contain "Secret", so this word in either label would give
                // one of them away.
                for (const QLabel* l : {p->Label1, p->Label2})
                    if (l->text().contains(QStringLiteral("Secret")))
                        shown << l->text();
                // Cancels on the second such tick, so the screen has been looked at once before,
                // and clicks only once.
                if (cancel && stepsWhileBack == 2)
                    p->btnCancel->click();
            }
        });
        watch.start();
        // Returns after the run has ended, so all the steps above happen within this call.
        ASSERT_TRUE(Trigger("acGroupProps"));
        watch.stop();
        EXPECT_EQ(step, 2) << "locked and back while the run went on";
        EXPECT_GT(stepsWhileBack, 0);
        EXPECT_EQ(J(shown), std::string()) << "nothing of the database while the lock waits";
        // The lock comes after the run, when events are processed again, so it has to be waited
        // for.
        PumpUntil([&] { return View()->IsLocked(); }, 10000);
        EXPECT_TRUE(View()->IsLocked()) << "the lock followed the run";
        EXPECT_TRUE(Main().isVisible() && !Main().isMinimized()) << "the user is back";
        EXPECT_EQ(ProgressWindow(), nullptr);
    }
    // The cancelled run left entries under the old second password; the whole run none.
    Login(QStringLiteral("pw"));
    Pump();
    ASSERT_TRUE(View()->IsLoaded());
    int old = 0;
    for (int i = 0; i < Top(QStringLiteral("Box"))->SubItems().Count(); ++i)
        if (Top(QStringLiteral("Box"))->SubItems()[i]->Hash() == oldS.Hash)
            ++old;
    // Only a lower bound, because the number of entries done before the Cancel depends on the
    // timing of the ticks.
    EXPECT_GT(old, 0) << "Cancel stopped the run";
}
