// The clean-up of old passwords: the filter over a fixture tree, the bulk actions on a real
// database saved and reloaded, the server path with a recording controller, and the export.
#include "DialogTestEnv.h"
#include "EditorTestEnv.h"
#include "editor/flOldPasswords.h"
#include "platform/flDateTime.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include "services/flUtilities.h"
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeView>
#include <set>
#include <sys/stat.h>

using namespace fl;

namespace {
// Tests the choice of entries for a clean-up and the window that acts on them. Fixture builds a
// tree whose entries are named after the criterion they meet; FilterCleanUpEntries or the window
// TfrmOldPasswords picks from it, CheckRows ticks rows, and the actions are triggered without a
// user. Questions are answered from Answer and their texts gathered in Messages. The tree has to
// be filled before a window is created, and tests that do not want the seal to count switch
// AccessPolicy off after Fixture, which switches it on.
constexpr TDateTime kNever = 2147483647.0;

// The view's delete as the view does it on a local database: into the recycle bin, trimmed.
class DeletingView : public FakeEditingView {
public:
    std::set<QString> Received; // ids: the entries may be freed by the trimming
    QString Reason;
    // Set by the tests of the server path, where changes go through the editing manager and a
    // deletion asks for a reason.
    bool Server = false;
    bool IsServerDatabase() const override { return Server; }
    // Notes the IDs before anything is moved, as the trimming at the end may free the entries.
    // With a recycle bin that keeps 0 entries, the pointers put into deleted no longer refer to
    // live objects on return, so a caller must not read through them.
    void DeleteEntries(const std::vector<TInfo2Item*>& items, const QString& reason,
                       std::vector<TInfo2Item*>& deleted) override
    {
        // Received describes the latest call alone. Being a set, it says which entries arrived but
        // not in what order.
        Received.clear();
        for (TInfo2Item* item : items)
            Received.insert(item->ID());
        Reason = reason;
        for (TInfo2Item* item : items) {
            item->SetCollection(&File->TrashCan());
            deleted.push_back(item);
        }
        File->ApplyRecycleBinSettings();
        SetModified(true);
    }
};

class CleanUpTest : public EditorTest {
protected:
    void SetUp() override
    {
        // The base class has to run first, because db is taken from it. cleanView keeps a plain
        // pointer, so a test that replaces or reloads db must set File again.
        EditorTest::SetUp();
        cleanView.File = db.get();
        today = Date();
    }
    TInfo2Item* Entry(const QString& name, TInfo2Items* list = nullptr)
    {
        TInfo2Item* e = AddEntry(list ? *list : db->Passwords(), icPassword, name);
        // The defaults meet no criterion: an expiry date far ahead, last used today, no
        // attachment, icon or history. A test entry then differs in just what its caller changes.
        // The login is derived from the name, for example "oldused-user", which the export test
        // looks for.
        e->SetEDate(kNever);
        e->SetLastAccessed(today);
        e->SetLogin(name + QStringLiteral("-user"));
        return e;
    }
    static void Attach(TInfo2Item* e, int storedBytes)
    {
        // The bytes go straight into Data, so the stored size is exactly the number given. The
        // size criterion is measured on this: 10 KB is 10 * 1024 = 10240 bytes, which att10
        // reaches and att9 misses by one.
        TAttachment* a = e->Attachments().Add();
        a->FileName = QStringLiteral("file.bin");
        a->Data = QByteArray(storedBytes, 'x');
    }
    // The fixture: every criterion hit by exactly the entries named after it.
    void Fixture()
    {
        Entry(QStringLiteral("plain"));
        Entry(QStringLiteral("expired"))->SetEDate(today - 5);
        // A date of 0 stands for no expiry. Compared as a plain number it would lie before today,
        // so this entry catches a filter that forgets to leave 0 out.
        Entry(QStringLiteral("noexpiry0"))->SetEDate(0);
        // A last access of 0 means never used. It also counts as not used since a given day, so
        // this entry turns up under both criteria.
        Entry(QStringLiteral("unused"))->SetLastAccessed(0);
        Entry(QStringLiteral("oldused"))->SetLastAccessed(today - 200);
        Attach(Entry(QStringLiteral("att10")), 10240);
        Attach(Entry(QStringLiteral("att9")), 10239);
        Entry(QStringLiteral("icon"))->SetImageCustom(true);
        TInfo2Item* history = Entry(QStringLiteral("history"));
        history->AddToHistory(history->HistoryItems());
        TInfo2Item* folder = AddFolder(db->Passwords(), QStringLiteral("Folder"));
        // Lies one level down, so it is found only if the filter goes into folders. It is both
        // expired and never used, which makes it the one expected result when those two criteria
        // are joined by AND.
        TInfo2Item* nested = Entry(QStringLiteral("nested"), &folder->SubItems());
        nested->SetEDate(today - 1);
        nested->SetLastAccessed(0);
        // This entry and the sealed one below are expired and never used as well. They would
        // appear in several expected sets if the filter did not pass over entries that may not be
        // read.
        TInfo2Item* unreadable = Entry(QStringLiteral("unreadable"));
        unreadable->SetEDate(today - 5);
        unreadable->SetLastAccessed(0);
        unreadable->SetAccessDenyFlag(arRead);
        TInfo2Item* sealed = Entry(QStringLiteral("sealed"));
        sealed->SetEDate(today - 5);
        sealed->SetLastAccessed(0);
        db->AccessPolicy = true;
        db->UserID = QStringLiteral("me");
        TFRDAccessRights* seal = db->AccessPermissions().Add();
        seal->Issuer = QStringLiteral("boss");
        seal->SealStatus = ssSealed;
        seal->ItemAllowRights << sealed->FingerPrint() + QStringLiteral("=8192");
        // Never used, and in the recycle bin: not visited.
        Entry(QStringLiteral("binned"))->SetLastAccessed(0);
        // The entry just added is the last in the list, so Count() - 1 finds it before it is moved
        // to the recycle bin.
        db->Passwords().GetItems(db->Passwords().Count() - 1)->SetCollection(&db->TrashCan());
    }
    static std::set<QString> Ids(const std::vector<TInfo2Item*>& items)
    {
        std::set<QString> out;
        for (TInfo2Item* i : items)
            out.insert(i->ID());
        return out;
    }
    // Looks at the top level and one level of folders, which is as deep as the fixture goes. The
    // recycle bin is left out, so null also tells a test that an entry was deleted. With equal IDs
    // the first one wins.
    TInfo2Item* FindAnywhere(const QString& id) const
    {
        for (const auto& item : db->Passwords()) {
            if (item->ID() == id)
                return item.get();
            if (item->IsGroup())
                for (const auto& sub : item->SubItems())
                    if (sub->ID() == id)
                        return sub.get();
        }
        return nullptr;
    }
    void CheckRows(TfrmOldPasswords& form, const QStringList& ids)
    {
        // Sets the tick of every row, so rows not named are cleared, and an ID that is not listed
        // has no effect. UpdateActions then brings the enabled state of the actions in line with
        // the new ticks.
        for (int r = 0; r < form.Model->rowCount(); ++r)
            form.Model->SetChecked(r, ids.contains(form.Model->Entry(r)->ID()));
        form.UpdateActions();
    }
    QStringList RowIds(TfrmOldPasswords& form)
    {
        QStringList out;
        for (int r = 0; r < form.Model->rowCount(); ++r)
            out << form.Model->Entry(r)->ID();
        return out;
    }

    // Stands beside the inherited plain view, which has no delete of its own. Tests choose between
    // the two by the view they hand to the window.
    DeletingView cleanView;
    TDateTime today = 0;
};

TEST_F(CleanUpTest, FilterCasesOverTheFixtureTree)
{
    Fixture();
    struct TCase {
        const char* Name;
        std::function<void(TCleanUpFilter&)> Set;
        std::set<QString> Expected;
    };
    // The expiry limits work on two dates, today - 5 for "expired" and today - 1 for "nested". A
    // limit of today - 1 still takes nested, as the day itself counts, and today - 7 takes
    // neither. A filter without criteria gives nothing in both modes, so AND over an empty set
    // must not mean that everything matches.
    const std::vector<TCase> cases = {
        {"AND without criterion", [](TCleanUpFilter& f) { f.AndMode = true; }, {}},
        {"OR without criterion", [](TCleanUpFilter&) {}, {}},
        {"expired before today (never and none not)",
         [&](TCleanUpFilter& f) { f.Expired = true, f.ExpiredBefore = today; }, {"expired", "nested"}},
        {"expired before yesterday is inclusive of that day",
         [&](TCleanUpFilter& f) { f.Expired = true, f.ExpiredBefore = today - 1; }, {"expired", "nested"}},
        {"expired before a week ago", [&](TCleanUpFilter& f) { f.Expired = true, f.ExpiredBefore = today - 7; }, {}},
        {"attachments 10 KB: 10240 stored bytes match, 10239 not",
         [](TCleanUpFilter& f) { f.Attachments = true, f.AttachmentsKB = 10; }, {"att10"}},
        {"attachments 0 KB: any attachment", [](TCleanUpFilter& f) { f.Attachments = true, f.AttachmentsKB = 0; },
         {"att10", "att9"}},
        {"custom icon", [](TCleanUpFilter& f) { f.CustomIcon = true; }, {"icon"}},
        {"never used", [](TCleanUpFilter& f) { f.NeverUsed = true; }, {"unused", "nested"}},
        {"not used after 90 days ago: never-used ones too",
         [&](TCleanUpFilter& f) { f.NotUsed = true, f.NotUsedAfter = today - 90; }, {"unused", "nested", "oldused"}},
        {"with change history", [](TCleanUpFilter& f) { f.WithHistory = true; }, {"history"}},
        {"AND expired and never used",
         [&](TCleanUpFilter& f) { f.AndMode = true, f.Expired = true, f.ExpiredBefore = today, f.NeverUsed = true; },
         {"nested"}},
        {"OR icon or history", [](TCleanUpFilter& f) { f.CustomIcon = true, f.WithHistory = true; },
         {"icon", "history"}},
        {"AND icon and history", [](TCleanUpFilter& f) { f.AndMode = true, f.CustomIcon = f.WithHistory = true; },
         {}},
    };
    for (const TCase& c : cases) {
        // A fresh filter for each case, so criteria do not carry over. Fields that a case leaves
        // alone keep their defaults, which include OR mode.
        TCleanUpFilter f;
        c.Set(f);
        EXPECT_EQ(Ids(FilterCleanUpEntries(db->Passwords(), f)), c.Expected) << c.Name;
    }
    // The flag is set before the call. Without it this filter would return unused and nested, so
    // the empty result shows that the walk heeds the flag.
    std::atomic<bool> cancel{true};
    TCleanUpFilter all;
    all.NeverUsed = true;
    EXPECT_TRUE(FilterCleanUpEntries(db->Passwords(), all, &cancel).empty());
}

TEST_F(CleanUpTest, WindowStartsWithTheNotUsedFilterAndChecksAllFromTheHeader)
{
    Fixture();
    TfrmOldPasswords form(&cleanView, false);
    form.show();
    QApplication::processEvents();
    EXPECT_TRUE(form.chkShowNotUsed->isChecked());
    EXPECT_FALSE(form.chkShowExpired->isChecked());
    EXPECT_TRUE(form.rbOR->isChecked());
    EXPECT_EQ(form.dtNotUsedAfter->date(), QDate::currentDate().addDays(-90));
    EXPECT_EQ(form.dtExpiredBefore->date(), QDate::currentDate().addDays(10));
    EXPECT_FALSE(form.dtExpiredBefore->isEnabled());
    EXPECT_EQ(form.seAttachments->value(), 10);
    EXPECT_EQ(form.seAttachments->maximum(), 10000000);
    // A step of 10 adds 100 (10 to 110) while a step of -1 takes off 1 (110 to 109), so the box
    // treats a page step differently from a single one.
    form.seAttachments->stepBy(10); // Page Up
    EXPECT_EQ(form.seAttachments->value(), 110);
    form.seAttachments->stepBy(-1);
    EXPECT_EQ(form.seAttachments->value(), 109);
    // Sorted by description.
    EXPECT_EQ(RowIds(form), (QStringList{"nested", "oldused", "unused"}));
    EXPECT_EQ(form.StatusPanel0->text(), QStringLiteral("Matching entries: 3 of total %1").arg(db->PasswordsCount()));
    // Deleting needs ticked rows, exporting just needs rows in the list.
    EXPECT_FALSE(form.acDelete->isEnabled());
    EXPECT_TRUE(form.acExport->isEnabled());
    form.HeaderClick(0);
    EXPECT_EQ(form.Model->CheckedEntries().size(), 3u);
    EXPECT_TRUE(form.acDelete->isEnabled());
    form.HeaderClick(0);
    EXPECT_TRUE(form.Model->CheckedEntries().empty());
    // The list is already sorted upwards by this column, so the first click turns the order round.
    // Column 0 sorts nothing: its click ticks or clears the rows.
    form.HeaderClick(1); // descending
    EXPECT_EQ(RowIds(form), (QStringList{"unused", "oldused", "nested"}));

    // The list follows a change of a criterion at once. With the last criterion gone nothing
    // matches, and export goes off with the rows.
    form.chkShowNotUsed->setChecked(false);
    EXPECT_EQ(form.StatusPanel0->text(), QStringLiteral("No matching entries found"));
    EXPECT_FALSE(form.acExport->isEnabled());
    // The expiry limit still stands at today + 10. nested, expired yesterday and never used, meets
    // both criteria; unused has the far expiry date and expired has been used.
    form.rbAND->setChecked(true);
    form.chkShowExpired->setChecked(true);
    form.chkShowNeverUsed->setChecked(true);
    EXPECT_EQ(RowIds(form), QStringList{"nested"});
    // The right to delete is checked apart from the ticks. CheckRows comes afterwards because it
    // also refreshes the actions.
    db->CanDelete = false;
    CheckRows(form, {"nested"});
    EXPECT_FALSE(form.acDelete->isEnabled());
    EXPECT_TRUE(form.acModify->isEnabled());
}

TEST_F(CleanUpTest, BulkActionsOnARealDatabaseSurviveSaveAndReload)
{
    // Two runs over the same steps: a bin that keeps up to 1000 entries retains the deleted ones,
    // one that keeps 0 loses them together with the entry that was there before.
    for (int keep : {1000, 0}) {
        SCOPED_TRACE(keep);
        db = std::make_unique<TPassFile>();
        // The old database is gone once db is replaced, so both views must be pointed at the new
        // one before they are used.
        view.File = cleanView.File = db.get();
        db->RecycleKeepNumber = keep;
        Fixture();
        db->AccessPolicy = false;
        TInfo2Item* att = FindAnywhere(QStringLiteral("att10"));
        // Gives att10 an icon and a history on top of its attachment, so that one entry is changed
        // by all three bulk actions. Index 3 and a name are set so that the reset has something to
        // clear.
        att->SetImageCustom(true);
        att->SetImageIndex(3);
        att->SetImageName(QStringLiteral("mine"));
        att->AddToHistory(att->HistoryItems());
        const int trashBefore = db->TrashCan().Count();
        {
            // The window lives in its own block because its list points to entries of db. It must
            // be gone before Reload replaces the database.
            TfrmOldPasswords form(&cleanView, false);
            form.chkShowNotUsed->setChecked(false);
            form.chkAttachments->setChecked(true);
            form.chkWithIcon->setChecked(true);
            form.chkWithHistory->setChecked(true);
            form.chkShowNeverUsed->setChecked(true);
            CheckRows(form, {"att10", "history", "icon"});
            // Runs the action with No first: the attachment must survive and FModified stay false,
            // since a refused question is not a change.
            Answer = mrNo;
            form.acDeleteAttach->trigger();
            EXPECT_EQ(att->AttachmentsCount(), 1) << "No keeps the attachments";
            EXPECT_FALSE(form.FModified);
            Answer = mrYes;
            Messages.clear();
            form.acDeleteAttach->trigger();
            form.acDeleteHistory->trigger();
            form.acResetIcon->trigger();
            EXPECT_EQ(Messages, (QStringList{
                                    "Are you sure you want to delete all file attachments from the selected entries?",
                                    "Are you sure you want to delete the change history for the selected entries?",
                                    "Are you sure you want to reset the icon for the selected entries?"}));
            EXPECT_TRUE(form.FModified);
            // Moves the ticks to other entries, so the deletion hits unused and nested while those
            // just changed stay to be checked after the reload.
            CheckRows(form, {"unused", "nested"});
            Messages.clear();
            form.acDelete->trigger();
            EXPECT_EQ(Messages, QStringList{"Do you want to delete the selected item(s)?"});
            EXPECT_EQ(cleanView.Received, (std::set<QString>{"unused", "nested"}));
            EXPECT_FALSE(RowIds(form).contains(QStringLiteral("unused")));
            EXPECT_FALSE(RowIds(form).contains(QStringLiteral("nested")));
        }
        Reload();
        cleanView.File = db.get();
        // The earlier pointer belonged to the database before the reload, so the entry is looked
        // up again by its ID.
        att = FindAnywhere(QStringLiteral("att10"));
        ASSERT_NE(att, nullptr);
        EXPECT_EQ(att->AttachmentsCount(), 0);
        EXPECT_EQ(att->HistoryCount(), 0);
        EXPECT_EQ(FindAnywhere(QStringLiteral("history"))->HistoryCount(), 0);
        // A reset clears three things together: the custom flag, the index (3 becomes -1 for
        // att10) and the name. Checked after the reload, so a part that was cleared in memory but
        // not saved would show.
        for (TInfo2Item* e : {att, FindAnywhere(QStringLiteral("icon"))}) {
            EXPECT_FALSE(e->ImageCustom());
            EXPECT_EQ(e->ImageIndex(), -1);
            EXPECT_TRUE(e->ImageName().isEmpty());
        }
        EXPECT_EQ(FindAnywhere(QStringLiteral("unused")), nullptr);
        EXPECT_EQ(FindAnywhere(QStringLiteral("nested")), nullptr);
        EXPECT_NE(FindAnywhere(QStringLiteral("att9")), nullptr);
        std::set<QString> trash;
        for (const auto& t : db->TrashCan())
            trash.insert(t->ID());
        if (keep)
            EXPECT_EQ(trash, (std::set<QString>{"binned", "unused", "nested"}));
        else
            EXPECT_TRUE(trash.empty()) << trashBefore;
    }
}

TEST_F(CleanUpTest, ServerBulkChangeSendsCopiesAndStopsAtARefusal)
{
    Fixture();
    db->AccessPolicy = false;
    cleanView.Server = true;
    cleanView.Cur.Location = flFRDServer;
    // The server will refuse the change itself. The third request must still follow the refused
    // one, and the action then ends without going on to the next entry.
    manager.UpdateAnswer = false;
    TfrmOldPasswords form(&cleanView, false);
    form.chkShowNotUsed->setChecked(false);
    form.chkWithIcon->setChecked(true);
    form.chkAttachments->setChecked(true);
    CheckRows(form, {"icon", "att10"});
    form.acResetIcon->trigger();
    // In list order: att10 first; refused, so it stays as it was and icon is never reached.
    EXPECT_EQ(manager.Requests, (std::vector<int>{0x19103, 0x19101, 0x19104}));
    EXPECT_TRUE(FindAnywhere(QStringLiteral("icon"))->ImageCustom());
    EXPECT_TRUE(Messages.contains(QStringLiteral("Refused by the server.")));
    EXPECT_FALSE(form.FModified);
    EXPECT_TRUE(form.isEnabled());

    manager.Requests.clear();
    manager.UpdateAnswer = true;
    // The rows are still ticked after the refusal, so the same action can simply be repeated. Two
    // entries at three requests each make the 6 expected below.
    form.acResetIcon->trigger();
    EXPECT_EQ(manager.Requests.size(), 6u);
    EXPECT_FALSE(FindAnywhere(QStringLiteral("icon"))->ImageCustom());
    EXPECT_TRUE(form.FModified);

    // A refused lock ends the action silently.
    manager.Requests.clear();
    manager.LockAnswer = false;
    Messages.clear();
    form.acDeleteAttach->trigger();
    // With the lock refused, the two requests that would follow it are not sent, and the
    // attachment stays in the local entry.
    EXPECT_EQ(manager.Requests, std::vector<int>{0x19103});
    EXPECT_EQ(FindAnywhere(QStringLiteral("att10"))->AttachmentsCount(), 1);
}

TEST_F(CleanUpTest, ServerDeleteAsksForTheReasonAndHandsItToTheViewsDelete)
{
    class ReasonManager : public RecordingManager {
    public:
        int AskDeleteReason(const QString& caption, QString& reason) override
        {
            Caption = caption;
            // Fills in a reason even when the answer will be No, so the return value alone has to
            // decide whether the deletion goes on.
            reason = QStringLiteral("old stuff");
            return Result;
        }
        QString Caption;
        int Result = mrYes;
    } reasons;
    // Takes the place of the fixture's manager for this test, so that the deletion's question ends
    // up in the override above.
    SetEditingManager(&reasons);
    Fixture();
    db->AccessPolicy = false;
    cleanView.Server = true;
    TfrmOldPasswords form(&cleanView, false);
    form.chkShowNeverUsed->setChecked(true);
    CheckRows(form, {"unused"});
    reasons.Result = mrNo;
    form.acDelete->trigger();
    EXPECT_TRUE(cleanView.Received.empty());
    reasons.Result = mrYes;
    form.acDelete->trigger();
    EXPECT_EQ(reasons.Caption, QStringLiteral("Do you want to delete the selected item(s)?"));
    EXPECT_EQ(cleanView.Reason, QStringLiteral("old stuff"));
    EXPECT_EQ(cleanView.Received, std::set<QString>{"unused"});
    // The reason dialog carries the question itself, so the ordinary message box must not ask a
    // second time.
    EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(CleanUpTest, ExportWritesTheListWithoutItsFirstColumnAsAPrivateFile)
{
    Fixture();
    db->AccessPolicy = false;
    FindAnywhere(QStringLiteral("oldused"))->SetURL(QStringLiteral("https://example.org/a;b"));
    TfrmOldPasswords form(&cleanView, false);
    form.show();
    QApplication::processEvents();
    QStringList proposals;
    const QString target = dir.filePath(QStringLiteral("out.csv"));
    // Stands in for the file dialog and notes the name it was offered. The probe is shared by all
    // windows and refers to local variables here, so it has to be cleared before the test ends.
    TfrmOldPasswords::SaveDialogProbe() = [&](QWidget*, const QString& proposed) {
        proposals << proposed;
        return target;
    };
    ::umask(022);
    form.acExport->trigger();
    // The second export shows that the chosen file becomes the next proposal. It also writes over
    // the file left by the first.
    form.acExport->trigger();
    // A file that cannot be written is reported, nothing else happens.
    TfrmOldPasswords::SaveDialogProbe() = [&](QWidget*, const QString&) {
        return dir.filePath(QStringLiteral("missing/folder/out.csv"));
    };
    Messages.clear();
    form.acExport->trigger();
    TfrmOldPasswords::SaveDialogProbe() = nullptr;
    EXPECT_EQ(Messages.size(), 1);
    // First in the user's documents, then the file chosen last.
    EXPECT_EQ(proposals, (QStringList{QDir(GetUserFilesFolder()).filePath("Clean Up Passwords.csv"), target}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // With a umask of 022 a file created in the usual way would get 0666 less 022, that is 0644.
    // Finding 0600 shows that the export narrows the rights itself.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Lines end in CR LF, so splitting at the LF leaves a "\r" at the end of each, as in the
    // expected header.
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), 4);
    // Values with a blank or ";" are quoted, as every delimited text of the program is.
    EXPECT_EQ(lines[0], QByteArray("Description;Modified;\"Expires on\";\"User name\";URL;Path;\"Last accessed\";"
                                   "\"Frequency of use\";Attachments\r"));
    // Rows come in the order of the list, so nested precedes oldused. Whether a path stands before
    // the name is left open.
    EXPECT_TRUE(lines[1].startsWith("Folder\\nested;") || lines[1].startsWith("nested;")) << lines[1].constData();
    EXPECT_TRUE(lines[2].startsWith("oldused;")) << lines[2].constData();
    EXPECT_TRUE(lines[2].contains(";oldused-user;\"https://example.org/a;b\";")) << lines[2].constData();
}

TEST_F(CleanUpTest, EditOpenURLAndAViewWithoutDeleteChangeOnlyWhatTheyReport)
{
    Fixture();
    db->AccessPolicy = false;
    TfrmOldPasswords form(&view, false); // the plain view has no delete of its own
    form.chkShowNeverUsed->setChecked(true);
    CheckRows(form, {"unused", "nested"});
    const qsizetype messages = Messages.size();
    try {
        // Called directly and not through trigger(), because Qt does not support exceptions thrown
        // out of a slot that a signal has called. The question has been answered by then, which
        // accounts for the one extra message.
        form.acDeleteExecute();
        ADD_FAILURE() << "a view without a delete deleted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "IEntryEditingView::DeleteEntries is not implemented");
    }
    EXPECT_EQ(Messages.size(), messages + 1); // only the question
    EXPECT_EQ(form.Model->rowCount(), 3); // the seal no longer counts without the access policy
    EXPECT_FALSE(form.FModified);

    // "Edit" opens the first checked entry in list order; only a confirmed edit counts.
    QStringList edited;
    bool answer = false;
    SetEditorShownHook([&](TfrmNewModPasswd& editor) {
        // Marks a read-only editor with "/ro", so the comparison below also proves that the entry
        // was opened for editing. The button is picked by answer, which the test changes between
        // the two calls.
        edited << editor.FItem->ID() + (editor.FReadOnly ? "/ro" : "");
        (answer ? editor.btnOK : editor.btnCancel)->click();
    });
    form.acModify->trigger();
    EXPECT_FALSE(form.FModified);
    answer = true;
    form.acModify->trigger();
    EXPECT_TRUE(form.FModified);
    // The ticks were given as unused, nested, yet nested is opened both times: the order of the
    // list decides.
    EXPECT_EQ(edited, (QStringList{"nested", "nested"}));
    SetEditorShownHook(nullptr);

    QStringList opened;
    TfrmOldPasswords::OpenURLProbe() = [&](TInfo2Item* e, const QString& url) { opened << e->ID() + " " + url; };
    form.acOpenURL->trigger(); // nested has no URL: nothing opens
    // Just this entry is ticked next, as the action works on the first ticked one and nested would
    // come before it.
    FindAnywhere(QStringLiteral("unused"))->SetURL(QStringLiteral("https://old.example"));
    CheckRows(form, {"unused"});
    form.acOpenURL->trigger();
    TfrmOldPasswords::OpenURLProbe() = nullptr;
    EXPECT_EQ(opened, QStringList{"unused https://old.example"});
}

TEST_F(CleanUpTest, ShowCleanUpPasswordsReturnsWhetherEntriesChanged)
{
    Fixture();
    db->AccessPolicy = false;
    // The handler is set up before the call, since ShowCleanUpPasswords does not return until the
    // window closes. Closing without a change must give false.
    OnModal<TfrmOldPasswords>([](TfrmOldPasswords* form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Clean Up Passwords"));
        form->acClose->trigger();
    });
    EXPECT_FALSE(ShowCleanUpPasswords(&cleanView, false));
    Answer = mrYes;
    // The second run starts with the expiry filter, which makes the entry "expired" available to
    // tick. The deletion, not the closing, turns the result to true.
    OnModal<TfrmOldPasswords>([this](TfrmOldPasswords* form) {
        EXPECT_TRUE(form->chkShowExpired->isChecked()) << "asked to start with the expiry filter";
        CheckRows(*form, {"expired"});
        form->acDelete->trigger();
        form->acClose->trigger();
    });
    EXPECT_TRUE(ShowCleanUpPasswords(&cleanView, true));
    EXPECT_EQ(cleanView.Received, std::set<QString>{"expired"});
}

} // namespace
