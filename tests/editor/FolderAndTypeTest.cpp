// The folder properties and the change of entry type: on a real database saved and reloaded,
// and with a recording server controller.
#include "EditorTestEnv.h"
#include "editor/flChangeType.h"
#include "editor/flGroupProperties.h"
#include "model/FileFunctions.h"
#include "model/flAccessRights.h"
#include "model/flProtectedValues.h"
#include "platform/flDateTime.h"
#include "services/flEntryPrompts.h"
#include <stdexcept>
#include <QPushButton>

#include <QComboBox>
#include <QMenu>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

using namespace fl;

namespace {
// What EDate holds once the expiry box is unchecked and the form accepted.
// FolderExtendMenuAndNever compares with it exactly.
constexpr TDateTime kNeverExpires = 2147483647.0;

// Also records which item each request was for, and answers the folder steps.
class ItemRecordingManager : public RecordingManager {
public:
    QStringList Log; // "lock:<id>", "unlock:<id>", "update:<id>", "folder:<id>", "category:<name>"
    // Each field is matched against the item's ID. While a field is empty it hits no named item,
    // but an item with an empty ID would be refused or would throw, so items used with this
    // manager need an ID.
    QString RefuseLockOf, RefuseUpdateOf, ThrowOnUpdateOf;
    bool FolderAnswer = true;
    bool LockItem(const TCurFile& f, TInfo2Item* item) override
    {
        // The base result is dropped: the answer depends on RefuseLockOf alone, and the log line
        // is written for a refused lock too.
        RecordingManager::LockItem(f, item);
        Log << "lock:" + item->ID();
        return item->ID() != RefuseLockOf;
    }
    bool UnlockItem(const TCurFile& f, TInfo2Item* item) override
    {
        RecordingManager::UnlockItem(f, item);
        Log << "unlock:" + item->ID();
        return true;
    }
    bool UpdateItem(const TCurFile& f, TInfo2Item* item) override
    {
        RecordingManager::UpdateItem(f, item);
        Log << "update:" + item->ID();
        // Thrown after the log line, so the log still shows the update that failed.
        if (item->ID() == ThrowOnUpdateOf)
            throw Exception("connection lost");
        return item->ID() != RefuseUpdateOf;
    }
    bool UpdateFolder(const TCurFile&, TInfo2Item* folder) override
    {
        Log << "folder:" + folder->ID();
        return FolderAnswer;
    }
    bool AddCategory(const TCurFile&, const QString& name) override
    {
        Log << "category:" + name;
        return true;
    }
};

// Answers the second password question of an entry with Give and counts how often it was put; the
// other two prompts always succeed.
class SecondPasswordPrompts : public IEntryPrompts {
public:
    bool Give = false;
    int Asked = 0;
    bool AskEntrySecondPassword(TInfo2Item*) override { ++Asked; return Give; }
    bool AskDatabaseSecondPassword(TPassFile*) override { return true; }
    bool ExecuteSealQuery(TInfo2Item*) override { return true; }
};

class FolderAndTypeTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Registered for each test, but the log is checked just in those that set
        // view.Cur.Location to flFRDServer.
        SetEditingManager(&server);
    }
    void TearDown() override
    {
        // The hooks hold lambdas that may refer to locals of the test body, and the entry prompts
        // point to such a local. Both are dropped here so that the next test does not call into a
        // dead frame.
        SetGroupPropsShownHook(nullptr);
        SetChangeTypeShownHook(nullptr);
        SetSecondPasswordDialog(nullptr);
        SetEntryPrompts(nullptr);
        EditorTest::TearDown();
    }
    TInfo2Item* AddFolder(TInfo2Items& into, const QString& name)
    {
        TInfo2Item* f = into.Add();
        f->SetIsGroup(true);
        f->SetID(name);
        return f;
    }
    TInfo2Item* AddEntry(TInfo2Items& into, TInfoClass kind, const QString& name)
    {
        TInfo2Item* e = into.AddEntry(kind);
        e->SetID(name);
        return e;
    }
    // Opens the folder properties; the script drives the form.
    bool Props(TInfo2Item* folder, std::function<void(TfrmGroupProps&)> script)
    {
        // Stays installed until the next call or TearDown. A failed ASSERT inside the script
        // leaves the script alone, not the test, and the check after it still closes the form.
        SetGroupPropsShownHook([script](TfrmGroupProps& f) {
            script(f);
            // accept() can leave the form open, for instance after Cancel on the sub-item
            // question. Without this reject the modal call would not return.
            if (f.isVisible())
                f.reject();
        });
        return ExecuteGroupProperties(nullptr, &view, folder);
    }
    // Works like Props for the type change form: the result is that of ExecuteChangeType, and a
    // form the script leaves open is rejected.
    bool Change(std::vector<TInfo2Item*> items, std::function<void(TfrmChangeType&)> script)
    {
        SetChangeTypeShownHook([script](TfrmChangeType& f) {
            script(f);
            if (f.isVisible())
                f.reject();
        });
        return ExecuteChangeType(&view, items);
    }
    // Looks at direct children only and returns the first with exactly this ID, or null. The
    // folder itself must not be null.
    static TInfo2Item* Child(TInfo2Item* folder, const QString& id)
    {
        for (const auto& item : folder->SubItems())
            if (item->ID() == id)
                return item.get();
        return nullptr;
    }
    ItemRecordingManager server;
};

// ---- Folder properties ----

TEST(ExtendExpiry, WholeDaysAndCalendarMonthsFromMidnight)
{
    // The tag is a number of days, except that 30 means one calendar month: 31 January gives 28 or
    // 29 February, where 30 days would reach March. 91 from 31 January 2027 gives 2 May, while
    // three months would end in April. The time of day is cut off, so 1 January 18:00 (+ 0.75)
    // plus 1 is 2 January at midnight.
    struct Case {
        TDateTime today;
        int tag;
        TDateTime expected;
    } cases[] = {
        {EncodeDate(2027, 1, 1) + 0.75, 1, EncodeDate(2027, 1, 2)},
        {EncodeDate(2027, 1, 1), 5, EncodeDate(2027, 1, 6)},
        {EncodeDate(2027, 1, 1), 14, EncodeDate(2027, 1, 15)},
        {EncodeDate(2027, 1, 31), 30, EncodeDate(2027, 2, 28)},
        {EncodeDate(2028, 1, 31), 30, EncodeDate(2028, 2, 29)},
        {EncodeDate(2027, 1, 1) + 0.5, 91, EncodeDate(2027, 4, 2)},
        {EncodeDate(2027, 1, 31), 91, EncodeDate(2027, 5, 2)},
        {EncodeDate(2027, 1, 1), 182, EncodeDate(2027, 7, 2)},
        {EncodeDate(2028, 2, 29), 365, EncodeDate(2029, 2, 28)},
    };
    // The tag is printed to find the failing row; 30 and 91 occur twice, so the dates in the
    // message tell those apart.
    for (const Case& c : cases)
        EXPECT_EQ(ExtendExpiryDate(c.today, c.tag), c.expected) << c.tag;
}

// Runs the menu both ways: a period checks the box and sets the date, "Never" unchecks it. Each
// result is then read from the folder after accept.
TEST_F(FolderAndTypeTest, FolderExtendMenuAndNever)
{
    TInfo2Item* work = AddFolder(db->Passwords(), "Work");
    EXPECT_TRUE(Props(work, [](TfrmGroupProps& f) {
        // Pins the current day, so the expected date does not depend on the clock.
        f.Today = [] { return EncodeDate(2027, 1, 1); };
        EXPECT_FALSE(f.dtExpiresOn->Checked());
        // Actions are found by their English text. If none matches, nothing is triggered and the
        // expectation on the check box fails.
        for (QAction* a : f.popExtendExpiry->actions())
            if (a->text() == "3 months")
                a->trigger();
        EXPECT_TRUE(f.dtExpiresOn->Checked());
        // "3 months" adds 91 days, so 1 January leads to 2 April and not to 1 April.
        EXPECT_EQ(f.dtExpiresOn->Date(), EncodeDate(2027, 4, 2));
        f.accept();
    }));
    EXPECT_EQ(work->EDate(), EncodeDate(2027, 4, 2));
    // The second opening also proves that the stored date is loaded back into the form as a
    // checked box.
    EXPECT_TRUE(Props(work, [](TfrmGroupProps& f) {
        EXPECT_TRUE(f.dtExpiresOn->Checked());
        for (QAction* a : f.popExtendExpiry->actions())
            if (a->text() == "Never")
                a->trigger();
        EXPECT_FALSE(f.dtExpiresOn->Checked());
        f.accept();
    }));
    EXPECT_EQ(work->EDate(), kNeverExpires);
}

// Walks one folder tree through the outcomes of the sub-item question: not asked, Yes, Cancel and
// No. Work holds Sub and Mail, and Sub holds Old and Locked. The steps build on each other, so
// their order matters.
TEST_F(FolderAndTypeTest, FolderSubItemQuestionAndSavedValues)
{
    TInfo2Item* work = AddFolder(db->Passwords(), "Work");
    work->SetCategory("Work");
    work->SetTags("a");
    TInfo2Item* sub = AddFolder(work->SubItems(), "Sub");
    TInfo2Item* mail = AddEntry(work->SubItems(), icPassword, "Mail");
    TInfo2Item* old = AddEntry(sub->SubItems(), icPassword, "Old");
    old->SetEDate(EncodeDate(2001, 1, 1));
    TInfo2Item* locked = AddEntry(sub->SubItems(), icPassword, "Locked");
    for (TInfo2Item* e : {mail, old, locked}) {
        e->SetCategory("Old");
        e->SetTags("t");
        e->SetImportance(1);
    }
    Reload();
    // Items are looked up again after a reload; the pointers taken before it are not used any
    // more.
    work = Find("Work");
    ASSERT_NE(work, nullptr);
    // Rights come with the session, not with the file.
    Child(Child(work, "Sub"), "Locked")->SetAccessDenyFlag(arModify);

    // Only the case of the category, the name and the comment changed: no question.
    EXPECT_TRUE(Props(work, [](TfrmGroupProps& f) {
        // The count goes down through subfolders: Sub is the one folder, Mail, Old and Locked are
        // the passwords, and Old expired in 2001.
        EXPECT_EQ(f.lblContains->text(), "1 folder, 3 passwords [1 expired]");
        EXPECT_EQ(f.windowTitle(), "Work Properties");
        f.cbCategory->setCurrentText("work");
        f.memComments->setPlainText("note");
        f.accept();
    }));
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_EQ(work->GetComment(), "note");

    // Cancel after a real change asks nothing and changes nothing.
    EXPECT_FALSE(Props(work, [](TfrmGroupProps& f) {
        f.cbCategory->setCurrentText("Home");
        f.reject();
    }));
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_EQ(work->Category(), "work");

    // A real change of category and importance asks; Yes passes on only those values.
    Answer = mrYes;
    EXPECT_TRUE(Props(work, [](TfrmGroupProps& f) {
        f.cbCategory->setCurrentText("Home");
        // The folder still has its default importance here, which differs from 0, so this counts
        // as a change.
        f.cbImportance->setCurrentIndex(0);
        f.accept();
    }));
    ASSERT_EQ(Messages.size(), 1);
    // Only changed values are listed. Tags and expiry were left alone and therefore neither appear
    // here nor reach the sub-items.
    EXPECT_EQ(Messages[0], "The following parameters have been changed:  Category\nImportance\nDo you want to "
                           "apply the change to all sub-items?");
    EXPECT_TRUE(db->Categories.contains("Home"));
    Reload();
    work = Find("Work");
    sub = Child(work, "Sub");
    // Covers a direct child, an entry one level deeper and the subfolder itself, read after a
    // reload so that the stored values are compared.
    for (TInfo2Item* e : {Child(work, "Mail"), Child(sub, "Old"), sub}) {
        EXPECT_EQ(e->Category(), "Home") << e->ID().toStdString();
        EXPECT_EQ(e->Importance(), 0) << e->ID().toStdString();
    }
    // The folder's own tags are "a". Mail keeping "t" shows that an unchanged value is not copied
    // down along with the changed ones.
    EXPECT_EQ(Child(work, "Mail")->Tags(), "t");
    EXPECT_EQ(Child(sub, "Old")->EDate(), EncodeDate(2001, 1, 1));
    // The denied arModify right keeps this entry as it was, although Old in the same subfolder was
    // changed.
    EXPECT_EQ(Child(sub, "Locked")->Category(), "Old");
    EXPECT_EQ(Child(sub, "Locked")->Importance(), 1);
    EXPECT_TRUE(db->Categories.contains("Home"));

    // Cancel on the question keeps the dialog open; No changes only the folder.
    Messages.clear();
    Answer = mrCancel;
    // Has to be read inside the script: once the script returns, Props rejects the open form.
    bool stayed = false;
    Props(work, [&](TfrmGroupProps& f) {
        f.edtTags->setText("x");
        f.accept();
        stayed = f.isVisible();
    });
    EXPECT_TRUE(stayed);
    Answer = mrNo;
    EXPECT_TRUE(Props(work, [](TfrmGroupProps& f) {
        // The cancelled attempt stored nothing, so "x" still differs from the folder's "a" and is
        // a change again.
        f.edtTags->setText("x");
        f.accept();
    }));
    EXPECT_EQ(work->Tags(), "x");
    EXPECT_EQ(Child(work, "Mail")->Tags(), "t");
}

// The same kind of edit that raises the question in the test before must pass silently here, as
// there is nothing to pass the values on to.
TEST_F(FolderAndTypeTest, EmptyFolderNeverAsks)
{
    TInfo2Item* empty = AddFolder(db->Passwords(), "Empty");
    EXPECT_TRUE(Props(empty, [](TfrmGroupProps& f) {
        f.cbCategory->setCurrentText("Other");
        f.cbImportance->setCurrentIndex(2);
        f.accept();
    }));
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_EQ(empty->Category(), "Other");
    EXPECT_EQ(empty->Importance(), 2);
}

// Takes a folder from no second password to having one, then through a failed and a successful
// removal. Each step needs the hash left by the one before.
TEST_F(FolderAndTypeTest, FolderSecondPasswordSetAndRemove)
{
    TInfo2Item* vault = AddFolder(db->Passwords(), "Vault");
    SecondPasswordPrompts prompts;
    SetEntryPrompts(&prompts);
    // Stands in for the password dialog and confirms with a fixed password, from which the
    // expected hash is computed below.
    SetSecondPasswordDialog([](QWidget*, const QString&, QString& password) {
        password = "s3cond";
        return true;
    });
    EXPECT_TRUE(Props(vault, [](TfrmGroupProps& f) {
        EXPECT_FALSE(f.btnSecondEye->isEnabled());
        f.chkSecondEye->click();
        EXPECT_TRUE(f.chkSecondEye->isChecked());
        EXPECT_TRUE(f.btnSecondEye->isEnabled());
        f.accept();
    }));
    QString hash;
    TKey128 key{};
    // The comparison rests on MakeSecondPassKey giving the same hash for the same password each
    // time.
    MakeSecondPassKey("s3cond", hash, key);
    EXPECT_EQ(vault->Hash(), hash);
    EXPECT_TRUE(vault->SecondEye());
    // The cache is looked up by hash, and setting the password has already put the key there.
    EXPECT_TRUE(SecondPassKeyCache().Contains(hash));
    Reload();
    vault = Find("Vault");
    EXPECT_EQ(vault->Hash(), hash);

    // Not given: the box stays checked and the hash stays.
    prompts.Give = false;
    EXPECT_TRUE(Props(vault, [](TfrmGroupProps& f) {
        EXPECT_TRUE(f.chkSecondEye->isChecked());
        // The click would clear the box, but the form checks it again because the prompt answered
        // false.
        f.chkSecondEye->click();
        EXPECT_TRUE(f.chkSecondEye->isChecked());
        f.accept();
    }));
    // One question in total: neither setting the password nor opening the protected folder asked
    // for it, just the attempt to clear the box.
    EXPECT_EQ(prompts.Asked, 1);
    EXPECT_EQ(vault->Hash(), hash);
    // Given and "Remove" confirmed.
    prompts.Give = true;
    // Removal takes two consents: the password prompt has to succeed and the warning has to be
    // answered with Yes.
    Answer = mrYes;
    EXPECT_TRUE(Props(vault, [](TfrmGroupProps& f) {
        f.chkSecondEye->click();
        EXPECT_FALSE(f.chkSecondEye->isChecked());
        f.accept();
    }));
    EXPECT_TRUE(Messages.contains("Remove Second Password|The Second Password is used to prevent uncontrolled access "
                                  "to sensitive information of this entry. If you remove your Second Password, this "
                                  "entry will be accessible in normal mode."));
    EXPECT_TRUE(vault->Hash().isEmpty());
    EXPECT_FALSE(vault->SecondEye());
}

// Checks the sequence of server requests around the dialog, and that a lock is given back on each
// way out after it was obtained.
TEST_F(FolderAndTypeTest, ServerFolderLockedUpdatedAndUnlocked)
{
    // Switches the editor to the server path; with another location these requests are not what is
    // under test.
    view.Cur.Location = flFRDServer;
    TInfo2Item* work = AddFolder(db->Passwords(), "Work");
    AddEntry(work->SubItems(), icPassword, "Mail")->SetCategory("Old");
    EXPECT_TRUE(Props(work, [](TfrmGroupProps& f) {
        f.cbCategory->setCurrentText("Brand new");
        f.accept();
    }));
    EXPECT_TRUE(Messages.isEmpty()); // never the sub-item question
    // The lock comes before the dialog and its release comes last. The new category is sent ahead
    // of the folder that uses it.
    EXPECT_EQ(server.Log, QStringList({"lock:Work", "category:Brand new", "folder:Work", "unlock:Work"}));
    EXPECT_EQ(Child(work, "Mail")->Category(), "Old");

    // A refused update: a warning, false, and the lock is still released; Cancel also unlocks.
    server.Log.clear();
    server.FolderAnswer = false;
    EXPECT_FALSE(Props(work, [](TfrmGroupProps& f) { f.accept(); }));
    // The warning shows the manager's own response text.
    EXPECT_EQ(Messages, QStringList({server.Response}));
    EXPECT_FALSE(Props(work, [](TfrmGroupProps& f) { f.reject(); }));
    // The first three steps belong to the refused update, the last two to Cancel. Accepting
    // without an edit still sends the folder, but no category, since "Brand new" was registered by
    // the first run.
    EXPECT_EQ(server.Log, QStringList({"lock:Work", "folder:Work", "unlock:Work", "lock:Work", "unlock:Work"}));

    // A lock that cannot be taken: no dialog.
    server.Log.clear();
    server.RefuseLockOf = "Work";
    bool shown = false;
    EXPECT_FALSE(Props(work, [&](TfrmGroupProps&) { shown = true; }));
    EXPECT_FALSE(shown);
    // No unlock follows, because the lock was never obtained.
    EXPECT_EQ(server.Log, QStringList({"lock:Work"}));
    // The early exit must leave the count of modal dialogs balanced as well.
    EXPECT_EQ(ModalDialogCount(), 0);
}

// Covers three things on one folder: the editor entry points before registration, the fallback
// picture, and a form opened without rights.
TEST_F(FolderAndTypeTest, FolderRightsPictureAndSeam)
{
    TInfo2Item* work = AddFolder(db->Passwords(), "Work");
    work->SetImageIndex(9999);
    // Empties the table of editors. Calling through it must then throw and not show a message;
    // RegisterEntryEditors fills it again.
    SetEntryEditors({});
    EXPECT_THROW(EntryEditors().ExecuteGroupProperties(nullptr, &view, work), std::logic_error);
    EXPECT_THROW(EntryEditors().ExecuteChangeType(&view, {work}), std::logic_error);
    EXPECT_TRUE(Messages.isEmpty());
    RegisterEntryEditors();
    // Both rights are denied at once, so the checks below do not tell which flag disables which
    // control. The form can still be opened and accepted.
    work->SetAccessDenyFlag(arModify | arSecondPass);
    bool shown = false;
    EXPECT_TRUE(Props(work, [&](TfrmGroupProps& f) {
        shown = true;
        EXPECT_EQ(f.imgIcon->property("ImageIndex").toInt(), 3); // out of range: the folder picture
        EXPECT_TRUE(f.PassIDEdit->isReadOnly());
        EXPECT_TRUE(f.memComments->isReadOnly());
        EXPECT_FALSE(f.btnChangeIcon->isEnabled());
        EXPECT_FALSE(f.btnDefIcon->isEnabled());
        EXPECT_FALSE(f.btnSelCat->isEnabled());
        EXPECT_FALSE(f.cbCategory->isEnabled());
        EXPECT_FALSE(f.chkSecondEye->isEnabled());
        EXPECT_EQ(f.property("HelpKeyword").toString(), "group-properties");
        f.accept();
    }));
    EXPECT_TRUE(shown);
    // Leaves the table empty. Props and Change call the functions directly and do not depend on
    // it.
    SetEntryEditors({});
}

// Drives the category list and the icon picker from inside the folder form, then checks what
// reached the folder, the database and the modified counter.
TEST_F(FolderAndTypeTest, FolderIconAndCategoriesGoThroughTheirDialogs)
{
    TInfo2Item* work = AddFolder(db->Passwords(), "Work");
    db->Categories = QStringList{"Bank"};
    // The picker deletes this one, so the database's icons change.
    AddCustomIcons(1);
    // Starts at a value that differs from the expected 3, so a picker that was never opened is
    // noticed.
    int pickerIndexIn = -2;
    const int modifiedBefore = view.ModifiedCalls;
    EXPECT_TRUE(Props(work, [&](TfrmGroupProps& f) {
        // The answer has to be prepared before the click, because the click opens the list editor.
        AnswerListEditor(
            [](TfrmIgnoreSites* d) {
                EXPECT_EQ(d->windowTitle(), "Edit categories");
                EXPECT_EQ(d->Label1->text(), "Categories");
                EXPECT_EQ(d->property("HelpKeyword").toString(), "edit-categories");
            },
            "Travel");
        f.btnSelCat->click();
        EXPECT_EQ(f.cbCategory->currentText(), "Travel");
        // "Bank" from the database and the newly entered "Travel".
        EXPECT_EQ(f.cbCategory->count(), 2);
        AnswerIconPicker(5, &pickerIndexIn, true);
        f.btnChangeIcon->click();
        EXPECT_EQ(pickerIndexIn, 3) << "no icon of its own is passed as the folder picture";
        EXPECT_EQ(f.FImageIndex, 5);
        f.accept();
    }));
    EXPECT_EQ(db->Categories, QStringList({"Bank", "Travel"}));
    EXPECT_EQ(work->Category(), "Travel");
    EXPECT_EQ(work->ImageIndex(), 5);
    // A lower bound: one notification for the category list and one for the deleted icon, while
    // further calls are allowed.
    EXPECT_GE(view.ModifiedCalls - modifiedBefore, 2) << "edited list and changed icons are kept";
}

// ---- Change of entry type ----

struct TypeVector {
    // Used for the trace and as the ID of the created entry. Names must differ, as the entry is
    // searched by it after the reload.
    const char* name;
    TInfoClass from;
    TInfoClass to;
    // prepare fills the new entry before the conversion; check sees the same entry object
    // afterwards.
    std::function<void(TInfo2Item&)> prepare;
    std::function<void(const TInfo2Item&)> check;
};

// Runs each conversion on a fresh entry through the real form. The vectors hold what is special to
// a pair of kinds, and the loop checks what holds for all of them.
TEST_F(FolderAndTypeTest, ChangeTypeVectors)
{
    const TypeVector vectors[] = {
        {"no expiry to credit card", icPassword, icCreditCard,
         [](TInfo2Item& e) {
             e.SetLogin("Ann");
             e.SetPass("4111");
             e.SetURL("https://bank.example");
         },
         [](const TInfo2Item& e) {
             // An entry without expiry gets one twelve months from today. DateOf drops a time of
             // day on both sides before comparing.
             const TDateTime expected = IncMonth(Date(), 12);
             EXPECT_EQ(DateOf(e.EDate()), DateOf(expected));
             // The card field carries the same date as month and year: an expiry on 15 March 2028
             // reads "03/2028".
             EXPECT_EQ(e.Fields().Find("IDS_CardExpires")->GetValue(),
                       DateTimeToQDateTime(expected).date().toString("MM/yyyy"));
             EXPECT_EQ(e.Fields().Find("IDS_CardHolder")->GetValue(), "Ann");
             EXPECT_EQ(e.Fields().Find("IDS_CardNumber")->GetValue(), "4111");
             EXPECT_EQ(e.Fields().Find("IDS_CardURL")->GetValue(), "https://bank.example");
             EXPECT_EQ(e.Fields().Find("IDS_CardType")->GetValue(), "0");
         }},
        {"remote desktop strips the scheme", icPassword, icRDP,
         [](TInfo2Item& e) { e.SetURL("rdp://server01:3389"); },
         [](const TInfo2Item& e) { EXPECT_EQ(e.GetURL(), "server01:3389"); }},
        {"remote desktop keeps a URL without scheme", icPassword, icRDP,
         [](TInfo2Item& e) { e.SetURL("server01"); },
         [](const TInfo2Item& e) { EXPECT_EQ(e.GetURL(), "server01"); }},
        {"credit card to password with localized names", icCreditCard, icPassword,
         [](TInfo2Item& e) { e.Fields().Find("IDS_CardHolder")->SetValue("Ann"); },
         [](const TInfo2Item& e) {
             // All ten fields of the card are kept, the unfilled ones included.
             EXPECT_EQ(e.Fields().Count(), 10);
             const QString holder = dmStorage->TranslateOrDefault("IDS_CardHolder");
             // Guards the lookup below: if the translation merely returned the key, finding the
             // field would prove nothing about the renaming.
             EXPECT_NE(holder, "IDS_CardHolder");
             ASSERT_NE(e.Fields().Find(holder), nullptr);
             EXPECT_EQ(e.Fields().Find(holder)->GetValue(), "Ann");
             for (const auto& f : e.Fields())
                 EXPECT_TRUE(f->Visible());
         }},
        {"banking card to password keeps the PIN", icECCard, icPassword,
         [](TInfo2Item& e) { e.Fields().Find("IDS_ECPIN")->SetValue("1234"); },
         [](const TInfo2Item& e) {
             const TPswField* pin = e.Fields().Find(dmStorage->TranslateOrDefault("IDS_ECPIN"));
             // A failed ASSERT leaves this check function alone; the loop goes on with the next
             // vector.
             ASSERT_NE(pin, nullptr);
             EXPECT_EQ(pin->GetValue(), "1234");
             // A field with content becomes visible, whereas the empty hidden one is dropped.
             EXPECT_TRUE(pin->Visible());
             // The empty hidden phone field is dropped.
             EXPECT_EQ(e.Fields().Find(dmStorage->TranslateOrDefault("IDS_ECPhone")), nullptr);
             EXPECT_EQ(e.Fields().Count(), 9);
         }},
        {"information takes the comment", icPassword, icInformation,
         [](TInfo2Item& e) { e.SetComment("memo"); },
         [](const TInfo2Item& e) { EXPECT_EQ(e.Fields().Find("IDS_InformationText")->GetValue(), "memo"); }},
    };
    for (const TypeVector& v : vectors) {
        SCOPED_TRACE(v.name);
        TInfo2Item* e = AddEntry(db->Passwords(), v.from, v.name);
        v.prepare(*e);
        // Gives the entry a history first, so that the zero count afterwards shows the conversion
        // cleared it.
        e->AddToHistory(e->HistoryItems());
        // The fingerprint must survive, since other items refer to an entry by it, as InfoTemplate
        // does for templates.
        const QString finger = e->FingerPrint();
        // Compared after the conversion to show that no helper entry stays behind in the list.
        const int count = db->Passwords().Count();
        EXPECT_TRUE(Change({e}, [&](TfrmChangeType& f) {
            EXPECT_FALSE(f.btnOK->isEnabled());
            // The kind is used directly as the row of the combo box, so the order of the rows has
            // to match TInfoClass.
            f.cbNewType->setCurrentIndex(v.to);
            EXPECT_TRUE(f.btnOK->isEnabled());
            f.btnOK->click();
        }));
        EXPECT_EQ(e->InfoClass(), v.to);
        EXPECT_EQ(e->FingerPrint(), finger);
        EXPECT_EQ(e->HistoryCount(), 0);
        EXPECT_EQ(db->Passwords().Count(), count);
        v.check(*e);
    }
    Reload();
    EXPECT_EQ(Find("banking card to password keeps the PIN")->InfoClass(), icPassword);
}

// The grid shows translated texts but works with the fields' internal names. This test checks both
// sides, and that a pick from the list reaches the conversion.
TEST_F(FolderAndTypeTest, ChangeTypeGridShowsFieldTextsAndMapsTheirNames)
{
    TInfo2Item* card = AddEntry(db->Passwords(), icCreditCard, "card texts");
    card->Fields().Find("IDS_CardNumber")->SetValue("4111");
    EXPECT_TRUE(Change({card}, [](TfrmChangeType& f) {
        int holderRow = -1, numberRow = -1;
        for (int row = 0; row < f.vleFieldNames->rowCount(); ++row) {
            // The internal name lies in the user role; the text of the cell is for display.
            const QString name = f.vleFieldNames->item(row, 0)->data(Qt::UserRole).toString();
            if (name == "IDS_CardHolder") holderRow = row;
            if (name == "IDS_CardNumber") numberRow = row;
        }
        ASSERT_GE(holderRow, 0);
        ASSERT_GE(numberRow, 0);
        EXPECT_EQ(f.vleFieldNames->item(holderRow, 0)->text(), "Card Holder");
        // Chosen before the cell editor is created, because the pick list has to offer the fields
        // of the new kind.
        f.cbNewType->setCurrentIndex(icLicense);
        // Picking a text in the value cell keeps the field's own name behind it.
        const QModelIndex cell = f.vleFieldNames->model()->index(numberRow, 1);
        QAbstractItemDelegate* delegate = f.vleFieldNames->itemDelegate();
        // The delegate is called by hand, without starting an edit in the table, so the test owns
        // the editor and must delete it while its parent, the viewport, still exists.
        std::unique_ptr<QWidget> editor(delegate->createEditor(f.vleFieldNames->viewport(), {}, cell));
        auto* box = qobject_cast<QComboBox*>(editor.get());
        ASSERT_NE(box, nullptr);
        // Searches by internal name, not by displayed text. The text is checked after setModelData
        // has written it to the cell.
        box->setCurrentIndex(box->findData(QStringLiteral("IDS_LicenseKey")));
        delegate->setModelData(box, f.vleFieldNames->model(), cell);
        EXPECT_EQ(f.vleFieldNames->item(numberRow, 1)->text(), "License Key");
        f.btnOK->click();
    }));
    // The licence key row took the card number over, name and all (the mapped field is copied whole).
    EXPECT_EQ(card->InfoClass(), icLicense);
    EXPECT_EQ(card->Fields().Find("IDS_LicenseKey"), nullptr);
    ASSERT_NE(card->Fields().Find("IDS_CardNumber"), nullptr);
    EXPECT_EQ(card->Fields().Find("IDS_CardNumber")->GetValue(), "4111");
}

// Maps an extra field to a name the target lacks, once for a licence and once for a password
// entry, starting from two equal cards.
TEST_F(FolderAndTypeTest, ChangeTypeMappingRows)
{
    TInfo2Item* card = AddEntry(db->Passwords(), icCreditCard, "card");
    TPswField* note = card->Fields().Add();
    note->SetName("Note");
    note->SetValue("n1");
    TInfo2Item* copy = AddEntry(db->Passwords(), icCreditCard, "copy");
    // Takes over the contents of card, so the copy then needs a fingerprint and an ID of its own
    // to remain a separate entry.
    copy->Assign(*card);
    copy->SetFingerPrint(NewFingerPrint());
    copy->SetID("copy");

    // A missing target name is skipped for a licence...
    EXPECT_TRUE(Change({card}, [](TfrmChangeType& f) {
        // Ten fields of the card kind plus the added "Note".
        EXPECT_EQ(f.vleFieldNames->rowCount(), 11);
        f.cbNewType->setCurrentIndex(icLicense);
        EXPECT_TRUE(f.PickList().contains("IDS_LicenseKey"));
        // The row is found although "note" differs in case from "Note". An unknown target name is
        // accepted here and dropped during the conversion.
        EXPECT_TRUE(f.SetMapping("note", "Missing"));
        f.btnOK->click();
    }));
    EXPECT_EQ(card->Fields().Find("Missing"), nullptr);
    EXPECT_EQ(card->Fields().Count(), 13);
    // ...and created for a password entry, where it then carries the old field's name.
    EXPECT_TRUE(Change({copy}, [](TfrmChangeType& f) {
        f.cbNewType->setCurrentIndex(icPassword);
        f.SetMapping("Note", "Extra");
        f.btnOK->click();
    }));
    int notes = 0;
    for (const auto& field : copy->Fields())
        if (field->Name() == "Note") {
            ++notes;
            EXPECT_EQ(field->GetValue(), "n1");
        }
    // One "Note" is carried over like the other fields; the second is the created "Extra", which
    // took the name along with the value.
    EXPECT_EQ(notes, 2);
    // The copy's eleven fields plus the one created for the mapping.
    EXPECT_EQ(copy->Fields().Count(), 12);
}

// Looks at the state of the form for mixed kinds, then converts a list in which one entry already
// has the target kind.
TEST_F(FolderAndTypeTest, ChangeTypeChoicesAndSeveralEntries)
{
    TInfo2Item* a = AddEntry(db->Passwords(), icPassword, "a");
    TInfo2Item* b = AddEntry(db->Passwords(), icRDP, "b");
    b->SetCDate(EncodeDate(2020, 1, 1));
    // An empty list returns false without a form; no hook is set yet that could close one.
    EXPECT_FALSE(ExecuteChangeType(&view, {}));

    // The custom kind without templates keeps "Convert" disabled.
    EXPECT_FALSE(Change({a, b}, [](TfrmChangeType& f) {
        EXPECT_EQ(f.lblType->text(), "Multiple types");
        EXPECT_EQ(f.lblDescription->text(), "2 objects");
        // One row per kind with icCustom as the last, which lets the tests use the kind as the row
        // index.
        EXPECT_EQ(f.cbNewType->count(), icCustom + 1);
        EXPECT_TRUE(f.cbTemplates->isHidden());
        f.cbNewType->setCurrentIndex(icCustom);
        // This database has no template, and the custom kind cannot be applied without one. The
        // template box appears all the same.
        EXPECT_FALSE(f.btnOK->isEnabled());
        EXPECT_FALSE(f.cbTemplates->isHidden());
        f.reject();
    }));
    EXPECT_EQ(a->InfoClass(), icPassword);

    // Entries already of the chosen kind stay as they are.
    a->SetURL("ssh://host");
    EXPECT_TRUE(Change({a, b}, [](TfrmChangeType& f) {
        f.cbNewType->setCurrentIndex(icRDP);
        f.btnOK->click();
    }));
    EXPECT_EQ(a->InfoClass(), icRDP);
    EXPECT_EQ(a->GetURL(), "host");
    // The old creation date is the marker that b was passed over and not rebuilt.
    EXPECT_EQ(b->CDate(), EncodeDate(2020, 1, 1));
    EXPECT_EQ(db->Passwords().Count(), 2);
    EXPECT_EQ(ModalDialogCount(), 0);
}

// Converts to a user-defined kind and checks which values come from the template and which from
// the entry.
TEST_F(FolderAndTypeTest, ChangeTypeToCustomTemplate)
{
    TInfo2Item* templ = db->InfoTemplates().AddEntry(icCustom);
    templ->SetID("Router");
    templ->SetIsTemplate(true);
    templ->SetCategory("Net");
    TPswField* ip = templ->Fields().Add();
    ip->SetName("IP");
    ip->SetValue("10.0.0.1");
    TPswField* user = templ->Fields().Add();
    user->SetKind(fkUser);
    user->SetValue("admin");
    TInfo2Item* e = AddEntry(db->Passwords(), icPassword, "box");
    TPswField* addr = e->Fields().Add();
    addr->SetName("Address");
    addr->SetValue("192.168.1.1");
    EXPECT_TRUE(Change({e}, [](TfrmChangeType& f) {
        f.cbNewType->setCurrentIndex(icCustom);
        EXPECT_TRUE(f.cbTemplates->isVisibleTo(&f));
        // Enabled without a pick by the test: with one template present the form already has its
        // choice.
        EXPECT_TRUE(f.btnOK->isEnabled());
        EXPECT_TRUE(f.PickList().contains("IP"));
        f.SetMapping("Address", "IP");
        f.btnOK->click();
    }));
    EXPECT_EQ(e->InfoClass(), icCustom);
    EXPECT_EQ(e->InfoTemplate(), templ->FingerPrint());
    // The entry had no login, so the template's user value fills in.
    EXPECT_EQ(e->GetLogin(), "admin");
    // The template's category "Net" is not passed on to the entry.
    EXPECT_EQ(e->Category(), "");
    ASSERT_NE(e->Fields().Find("IP"), nullptr);
    EXPECT_EQ(e->Fields().Find("IP")->GetValue(), "192.168.1.1");
}

// Checks the order of requests for several entries and the release of locks after a refused
// update, a refused lock and an exception.
TEST_F(FolderAndTypeTest, ChangeTypeServerLockOrder)
{
    view.Cur.Location = flFRDServer;
    TInfo2Item* a = AddEntry(db->Passwords(), icPassword, "a");
    TInfo2Item* b = AddEntry(db->Passwords(), icPassword, "b");
    TInfo2Item* c = AddEntry(db->Passwords(), icPassword, "c");
    const auto toCard = [](TfrmChangeType& f) {
        f.cbNewType->setCurrentIndex(icCreditCard);
        f.btnOK->click();
    };

    // A refused update leaves that entry unconverted; every lock is released afterwards.
    server.RefuseUpdateOf = "b";
    EXPECT_TRUE(Change({a, b, c}, toCard));
    // All locks are taken before the first update and released after the last. The refusal for b
    // does not stop c, and the call as a whole still returns true.
    EXPECT_EQ(server.Log, QStringList({"lock:a", "lock:b", "lock:c", "update:a", "update:b", "update:c", "unlock:a",
                                       "unlock:b", "unlock:c"}));
    EXPECT_EQ(Messages, QStringList({server.Response}));
    EXPECT_EQ(a->InfoClass(), icCreditCard);
    EXPECT_EQ(b->InfoClass(), icPassword);
    EXPECT_EQ(c->InfoClass(), icCreditCard);

    // A refused lock releases those taken and shows no dialog.
    server.Log.clear();
    server.RefuseLockOf = "b";
    bool shown = false;
    // The first part turned a into a card; it is set back so that it is due for conversion again.
    a->SetInfoClass(icPassword);
    EXPECT_THROW(Change({a, b, c}, [&](TfrmChangeType&) { shown = true; }), EAbort);
    EXPECT_FALSE(shown);
    // Locking stops at b: c is not tried, a is released, and b needs no release.
    EXPECT_EQ(server.Log, QStringList({"lock:a", "lock:b", "unlock:a"}));

    // An exception during the conversion: the locks go back, the counter too, no scratch entry.
    server.Log.clear();
    // Lifts the refusal so that the run gets as far as the update, where it is made to fail.
    server.RefuseLockOf.clear();
    server.ThrowOnUpdateOf = "a";
    EXPECT_THROW(Change({a}, toCard), Exception);
    EXPECT_EQ(server.Log, QStringList({"lock:a", "update:a", "unlock:a"}));
    // The failed update leaves the entry with its old kind, and the list still holds the three
    // entries from the start.
    EXPECT_EQ(a->InfoClass(), icPassword);
    EXPECT_EQ(db->Passwords().Count(), 3);
    EXPECT_EQ(ModalDialogCount(), 0);
}
} // namespace
