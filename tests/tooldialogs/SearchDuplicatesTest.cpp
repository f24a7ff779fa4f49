// The duplicate search: the grouping against a literal pairwise reference on random databases,
// the dialog's edge cases, deleting and the CSV export read back by Python's csv module.
#include "ToolTestEnv.h"
#include "tooldialogs/flSearchDuplicates.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include "services/flUtilities.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRadioButton>
#include <QTreeView>
#include <random>
#include <sys/stat.h>

namespace {

// The rounds exactly as the dialog's description gives them: marks kept in an array of the
// caller (initial marks as an earlier search left them), every pair compared.
struct RefGroup {
    // Serves as the key of the group as well as its title: heads with equal headers share one
    // group.
    QString Header;
    std::vector<TInfo2Item*> Rows;
    // Compares the header and the rows in order; rows are equal when they point to the same entry.
    bool operator==(const RefGroup&) const = default;
};

// Takes each entry in turn as head and compares it with those behind it; the matches go into the
// group named by the head's header. The caller must pass one mark per entry. The marks are changed
// and stay changed, so a caller can hand them to a second search or start with zeros.
std::vector<RefGroup> ReferenceRounds(const std::vector<TInfo2Item*>& e, const TDuplicateCriteria& c,
                                      std::vector<int>& marks)
{
    std::vector<RefGroup> groups;
    QStringList passwords;
    // Gives the number of a stored password, counted from 1 in the order of first use and blind to
    // letter case: after "k1" has become 1, "K1" is 1 too and "k2" becomes 2.
    auto number = [&](const QString& stored) {
        for (int k = 0; k < passwords.size(); ++k)
            if (passwords[k].compare(stored, Qt::CaseInsensitive) == 0)
                return k + 1;
        passwords << stored;
        return int(passwords.size());
    };
    // Builds the title from the criteria in use. "Username: ann / " is trimmed to "Username: ann
    // /", and cutting two characters leaves "Username: ann". An empty URL at the end leaves "URL:
    // " with its blank.
    auto header = [&](const TInfo2Item& a) {
        QString s;
        if (c.UserName)
            s += "Username: " + a.GetLogin() + " / ";
        if (c.Password)
            s += "Password #" + QString::number(number(a.StoredPass())) + " / ";
        if (c.URL)
            s += "URL: " + a.GetURL() + " / ";
        s = s.trimmed();
        if (s.size() > 2)
            s.chop(2);
        return s;
    };
    const size_t n = e.size();
    for (size_t i = 0; i < n; ++i) {
        TInfo2Item* A = e[i];
        // Clears the head's own mark even if an earlier head placed it, so one entry can be a row
        // of one group and the head of another. The mark stays cleared if nothing behind it
        // matches.
        marks[i] = 0;
        RefGroup* group = nullptr;
        bool aPlaced = false;
        for (size_t j = i + 1; j < n; ++j) {
            // An entry already placed under an earlier head is not offered to later ones, so a run
            // of equal entries gives one group and not one for each head.
            if (marks[j] == 20)
                continue;
            TInfo2Item* B = e[j];
            // Two empty values do not count as equal, so entries without a user name or URL are
            // not duplicates of each other for that reason.
            auto eq = [](const QString& a, const QString& b) { return !a.isEmpty() && a == b; };
            const bool u = eq(A->StoredLogin(), B->StoredLogin());
            // Compares with letter case, unlike the numbering: "k1" and "K1" do not match as a
            // pair, but their heads get the same header and so end in one group.
            const bool p = eq(A->StoredPass(), B->StoredPass());
            const bool w = eq(A->StoredURL(), B->StoredURL());
            bool match;
            if (c.AndMode) {
                // AND starts from true and each chosen criterion can only take it away; OR starts
                // from false and each can only add.
                match = true;
                if (c.UserName) match = match && u;
                if (c.Password) match = match && p;
                if (c.URL) match = match && w;
            } else {
                match = false;
                if (c.UserName) match = match || u;
                if (c.Password) match = match || p;
                if (c.URL) match = match || w;
            }
            if (!match)
                continue;
            if (!group) {
                // The header is built only once a first match is found, so an entry without
                // duplicates uses up no password number.
                const QString h = header(*A);
                for (RefGroup& g : groups)
                    if (g.Header == h)
                        group = &g;
                if (!group) {
                    groups.push_back({h, {}});
                    // The pointer into the vector stays valid for this round: a group is added
                    // only while it is still null, and the next head starts with null again.
                    group = &groups.back();
                }
            }
            // The head goes in before its first match and only once, however many matches follow.
            if (!aPlaced) {
                marks[i] = 20;
                group->Rows.push_back(A);
                aPlaced = true;
            }
            marks[j] = 20;
            group->Rows.push_back(B);
        }
    }
    return groups;
}

// Brings the result of the real search into the reference type, so both can be compared as a
// whole, with headers, groups and rows in order.
std::vector<RefGroup> AsRef(const std::vector<TDuplicateGroup>& groups)
{
    std::vector<RefGroup> out;
    for (const TDuplicateGroup& g : groups)
        out.push_back({g.Header, g.Rows});
    return out;
}

class SearchDuplicatesTest : public ToolTest {
protected:
    // The probes and the sort setting belong to the class and outlast each dialog. They are reset
    // here because probes set by tests refer to locals of those tests, and a sort left behind
    // would change the row order in the next test.
    void TearDown() override
    {
        TfrmSearhDuplicates::ConfirmProbe() = {};
        TfrmSearhDuplicates::SaveDialogProbe() = {};
        TfrmSearhDuplicates::SortColumn() = TDuplicatesModel::colType;
        TfrmSearhDuplicates::SortAscending() = true;
        ToolTest::TearDown();
    }
    TInfo2Item* Dup(const QString& name, const QString& user, const QString& pass, const QString& url,
                    TInfo2Items* list = nullptr)
    {
        // Only entries with a readable password take part; an own one unless given.
        TInfo2Item* e = Entry(name, list);
        e->SetLogin(user);
        // The name makes the default password distinct: "A" gets "A-pw", so such entries do not
        // match by password.
        e->SetPass(pass.isEmpty() ? name + "-pw" : pass);
        e->SetURL(url);
        return e;
    }
    // Runs a search in the dialog; the groups as "header: row, row".
    QStringList Search(TfrmSearhDuplicates& form, bool user, bool pass, bool url, bool andMode)
    {
        form.chkUserName->setChecked(user);
        form.chkPassword->setChecked(pass);
        form.chkURL->setChecked(url);
        (andMode ? form.rbAND : form.rbOR)->setChecked(true);
        // Runs the search directly, whatever state the Find action is in; the case with no
        // criterion checked depends on that.
        form.acFindExecute();
        QStringList out;
        for (const TDuplicateGroup& g : form.Model->Groups()) {
            QStringList names;
            for (TInfo2Item* e : g.Rows)
                names << e->ID();
            out << g.Header + ": " + names.join(", ");
        }
        return out;
    }
};

TEST_F(SearchDuplicatesTest, GroupingEqualsThePairwiseRoundsOnRandomDatabases)
{
    // Equal plain values must give equal stored values for the criteria to mean anything.
    TInfo2Item* probeA = Entry("a");
    TInfo2Item* probeB = Entry("b");
    probeA->SetLogin("same");
    probeB->SetLogin("same");
    ASSERT_EQ(probeA->StoredLogin(), probeB->StoredLogin());
    db->Passwords().Clear();

    // A fixed start value gives the same databases in every run. The generator is not started
    // again inside the loop, so the three rounds differ although "seed" is only their count.
    std::mt19937 rng(4711);
    const QStringList users{"", "ann", "bob", "cid", "dan"};
    // Stored passwords that differ only in letter case share a number (and so a header).
    const QStringList passes{"", "k1", "K1", "k2", "k3", "K3", "k4"};
    const QStringList urls{"", "https://a", "https://b", "https://c"};
    for (int seed = 0; seed < 3; ++seed) {
        db->Passwords().Clear();
        TInfo2Item* folder = Folder("sub");
        std::vector<TInfo2Item*> entries;
        for (int i = 0; i < 2000; ++i) {
            // Every seventh entry, 3, 10, 17 and so on, goes into the folder, so the search also
            // has to gather entries from below the top level.
            TInfo2Item* e = Entry(QString::number(i), i % 7 == 3 ? &folder->SubItems() : nullptr);
            e->SetLogin(users[int(rng() % users.size())]);
            // Writes the stored form directly, so the test decides its letter case.
            e->SetStoredPass(passes[int(rng() % passes.size())]);
            e->SetURL(urls[int(rng() % urls.size())]);
            // About a third of the entries carry the value the reference uses as its mark. A
            // search that read marks from the tags would skip them and differ from the reference.
            e->SetTag(int(rng() % 3 == 0 ? 20 : 0));
        }
        // Entries without a password are not gathered.
        const std::vector<TInfo2Item*> all = CollectDuplicateCandidates(*db, false);
        // One of seven passwords is empty, so about 1,714 of 2,000 entries should be gathered; the
        // bounds leave room for chance but fail if all or far too few come through.
        ASSERT_GT(all.size(), 1500u);
        ASSERT_LT(all.size(), 2000u);
        // The bits of the number choose the criteria: 1 is user name, 2 password, 4 URL. So 5
        // means user name and URL, and 1 to 7 cover every choice except none.
        for (int set = 1; set < 8; ++set)
            for (bool andMode : {true, false}) {
                TDuplicateCriteria c;
                c.UserName = set & 1;
                c.Password = set & 2;
                c.URL = set & 4;
                c.AndMode = andMode;
                std::vector<int> marks(all.size(), 0);
                const std::vector<RefGroup> expected = ReferenceRounds(all, c, marks);
                // Keeps the tags as they were before the searches, to prove at the end that
                // neither search changed one.
                std::vector<int> tags;
                for (TInfo2Item* e : all)
                    tags.push_back(e->Tag());
                const std::vector<RefGroup> first = AsRef(FindDuplicateGroups(all, c));
                ASSERT_EQ(first, expected) << "seed " << seed << " set " << set << " and " << andMode;
                // Two empty results would also be equal, so each combination has to yield at least
                // one group.
                ASSERT_FALSE(expected.empty());
                // A second search gives the same: the marks belong to one search.
                const std::vector<RefGroup> second = AsRef(FindDuplicateGroups(all, c));
                ASSERT_EQ(second, expected);
                for (size_t i = 0; i < all.size(); ++i)
                    ASSERT_EQ(all[i]->Tag(), tags[i]);
            }
    }
}

TEST_F(SearchDuplicatesTest, LiteralMarksInTagsWouldMissGroupsOnASecondSearch)
{
    // Why the marks are the search's own: with marks left from the first search the rounds miss
    // a pair a fresh search finds.
    Dup("P", "a", "p1", "w");
    // Q is the entry that links the two searches: it shares the user name with R and the URL with
    // P.
    Dup("Q", "b", "p2", "w");
    Dup("R", "b", "p3", "");
    const std::vector<TInfo2Item*> all = CollectDuplicateCandidates(*db, false);
    TDuplicateCriteria userOnly{true, false, false, true};
    std::vector<int> marks(all.size(), 0);
    ASSERT_EQ(ReferenceRounds(all, userOnly, marks).size(), 1u); // Q heads, and keeps its mark
    TDuplicateCriteria urlOnly{false, false, true, true};
    std::vector<int> fresh(all.size(), 0);
    // The first search leaves the marks 0, 20, 0: Q was marked as head, and R's mark was cleared
    // when its own turn came. Now P is compared with the others, Q is skipped because of its 20,
    // and the pair with URL "w" is lost.
    EXPECT_TRUE(ReferenceRounds(all, urlOnly, marks).empty());
    EXPECT_EQ(ReferenceRounds(all, urlOnly, fresh).size(), 1u);
    // The real search runs without marks from outside and finds the pair, as the reference does
    // with fresh marks.
    EXPECT_EQ(FindDuplicateGroups(all, urlOnly).size(), 1u);
}

TEST_F(SearchDuplicatesTest, DialogEdgeCases)
{
    TfrmSearhDuplicates form(&view);
    EXPECT_EQ(form.property("HelpKeyword").toString(), "duplicates-find");
    EXPECT_TRUE(form.rbAND->isChecked());
    EXPECT_FALSE(form.acFind->isEnabled());

    // AND of user name and password: same user, other passwords: nothing.
    Dup("A", "ann", "one", "");
    Dup("B", "ann", "two", "");
    EXPECT_TRUE(Search(form, true, true, false, true).isEmpty());
    EXPECT_FALSE(form.acExport->isEnabled());

    // OR of user name and URL: A,B share a user, B,C a URL: B in both groups.
    db->Passwords().Clear();
    Dup("A", "ann", "", "");
    Dup("B", "ann", "", "https://x");
    Dup("C", "cid", "", "https://x");
    // B is first placed under A by the user name, then heads its own group with C by the URL. The
    // first header ends in an empty URL, which with the separator added by Search reads "URL: : A,
    // B".
    EXPECT_EQ(Search(form, true, false, true, false),
              QStringList({"Username: ann / URL: : A, B", "Username: ann / URL: https://x: B, C"}));

    // Empty passwords never match (such entries are not even gathered); case variants of a
    // stored password share number and group.
    db->Passwords().Clear();
    // These two share a login but have no password, so they must not appear even in the later
    // search that includes the user name.
    Entry("E1")->SetLogin("same");
    Entry("E2")->SetLogin("same");
    Entry("P1")->SetStoredPass("abc");
    Entry("P2")->SetStoredPass("abc");
    Entry("Q1")->SetStoredPass("ABC");
    Entry("Q2")->SetStoredPass("ABC");
    Entry("R1")->SetStoredPass("xyz");
    Entry("R2")->SetStoredPass("xyz");
    // "abc" gets number 1 and "ABC" the same number, so Q1 and Q2 join the group of P1 although
    // they do not match it directly; "xyz" is the next number.
    EXPECT_EQ(Search(form, false, true, false, true),
              QStringList({"Password #1: P1, P2, Q1, Q2", "Password #2: R1, R2"}));
    EXPECT_EQ(Search(form, true, true, false, false).size(), 2);
    EXPECT_EQ(form.lvPasswords->model()->rowCount(), 2);
    // Every group is open with its rows laid out, also after a sort by a column.
    auto allOpen = [&form] {
        // Asks for both the open state and a rectangle with some area for each row, because a row
        // that is not laid out has an empty one. An empty list counts as a failure, so the check
        // cannot pass without groups.
        for (int g = 0; g < form.Model->rowCount(); ++g) {
            const QModelIndex group = form.Model->index(g, 0);
            for (int r = 0; r < form.Model->rowCount(group); ++r)
                if (!form.lvPasswords->isExpanded(group) || form.lvPasswords->visualRect(form.Model->index(r, 0, group)).isEmpty())
                    return false;
        }
        return form.Model->rowCount() > 0;
    };
    EXPECT_TRUE(allOpen());
    form.HeaderClicked(TDuplicatesModel::colDescription);
    EXPECT_TRUE(allOpen());

    // Expired duplicates stay out while expired entries are hidden from searches.
    db->Passwords().Clear();
    Dup("X1", "old", "", "")->SetEDate(1000);
    Dup("X2", "old", "", "")->SetEDate(1000);
    Dup("Y1", "new", "", "");
    Dup("Y2", "new", "", "");
    // The option is shared by the whole program, so it is set back below before the second search,
    // which then shows the old entries again.
    Options().HideExpiredSearch = true;
    EXPECT_EQ(Search(form, true, false, false, true), QStringList({"Username: new: Y1, Y2"}));
    Options().HideExpiredSearch = false;
    EXPECT_EQ(Search(form, true, false, false, true),
              QStringList({"Username: old: X1, X2", "Username: new: Y1, Y2"}));

    // Nothing checked: the list is emptied.
    EXPECT_TRUE(Search(form, false, false, false, true).isEmpty());
}

TEST_F(SearchDuplicatesTest, DeleteEachEntryOnceWithAllItsRows)
{
    Dup("A", "ann", "", "");
    TInfo2Item* b = Dup("B", "ann", "", "https://x");
    Dup("C", "cid", "", "https://x");
    TfrmSearhDuplicates form(&view);
    Search(form, true, false, true, false);
    // Three entries give four rows, because B stands in both groups.
    ASSERT_EQ(form.Model->RowCount(), 4);
    QString asked;
    TfrmSearhDuplicates::ConfirmProbe() = [&](QWidget*, const QString& text) {
        asked = text;
        return true;
    };
    // B is selected in both groups; it goes once.
    form.lvPasswords->selectAll();
    form.lvPasswords->selectionModel()->clearSelection();
    for (int g = 0; g < 2; ++g) {
        const QModelIndex group = form.Model->index(g, 0);
        for (int r = 0; r < form.Model->rowCount(group); ++r)
            if (form.Model->EntryAt(form.Model->index(r, 0, group)) == b)
                form.lvPasswords->selectionModel()->select(form.Model->index(r, 0, group),
                                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Two rows are selected but one entry is returned, so B is not handed to the view twice.
    ASSERT_EQ(form.SelectedEntries().size(), 1u);
    form.acDeleteExecute();
    EXPECT_EQ(asked, "Do you want to delete the selected item(s)?");
    EXPECT_EQ(view.DeletedIds, std::vector<QString>({"B"}));
    // Deleting moves the entry to the trash can and does not destroy it, so the pointer can still
    // be used for the checks below.
    EXPECT_EQ(b->Collection(), &db->TrashCan());
    EXPECT_TRUE(form.FModified);
    // Both of B's rows went; the groups left with one row stay as the list had them.
    EXPECT_EQ(form.Model->RowCount(), 2);
    for (const TDuplicateGroup& g : form.Model->Groups())
        for (TInfo2Item* e : g.Rows)
            EXPECT_NE(e, b);

    // Several rows: handed over from the last row up.
    Dup("D", "ann", "", "");
    Dup("E", "cid", "", "https://x");
    Search(form, true, false, true, false);
    ASSERT_EQ(form.Model->RowCount(), 4);
    form.acSelectAll->trigger();
    // Drops the "B" of the first delete, so the list shows only the order of the second.
    view.DeletedIds.clear();
    form.acDeleteExecute();
    // The rows stand as A, D in the first group and C, E in the second; taken from the end this
    // gives E, C, D, A. In this order a removed row does not shift those still to come.
    EXPECT_EQ(view.DeletedIds, std::vector<QString>({"E", "C", "D", "A"}));
    EXPECT_EQ(form.Model->RowCount(), 0);
}

// Group headers span the whole row, so they are not cut by the first column; a delete (and a
// sort) keeps the groups the user closed closed and the others open.
TEST_F(SearchDuplicatesTest, GroupHeadersSpanTheRowAndDeleteKeepsTheOpenGroups)
{
    Dup("A", "ann", "", "https://a");
    Dup("B", "ann", "", "https://a");
    TInfo2Item* c = Dup("C", "cid", "", "https://c");
    Dup("D", "cid", "", "https://c");
    Dup("E", "eve", "", "https://e");
    Dup("F", "eve", "", "https://e");
    TfrmSearhDuplicates form(&view);
    form.show();
    Search(form, true, false, false, false);
    ASSERT_EQ(form.Model->rowCount(), 3);
    for (int g = 0; g < 3; ++g) {
        EXPECT_TRUE(form.lvPasswords->isFirstColumnSpanned(g, {})) << g;
        EXPECT_TRUE(form.lvPasswords->isExpanded(form.Model->index(g, 0))) << g;
    }
    // Remembers the closed group by its header, which still identifies it if the delete changes
    // the row numbers.
    const QString closed = form.Model->Groups()[0].Header;
    form.lvPasswords->collapse(form.Model->index(0, 0));
    TfrmSearhDuplicates::ConfirmProbe() = [](QWidget*, const QString&) { return true; };
    const QModelIndex group = form.Model->index(1, 0);
    // Selects C alone, so its group keeps D and all three groups are still there after the delete.
    for (int r = 0; r < form.Model->rowCount(group); ++r)
        if (form.Model->EntryAt(form.Model->index(r, 0, group)) == c)
            form.lvPasswords->selectionModel()->select(form.Model->index(r, 0, group),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(form.SelectedEntries().size(), 1u);
    form.acDeleteExecute();
    ASSERT_EQ(form.Model->rowCount(), 3);
    for (int g = 0; g < 3; ++g) {
        // Expects exactly the group closed by hand to be closed. A rebuild that opens everything
        // again would fail here, and so would one that closes everything.
        const bool open = form.Model->Groups()[size_t(g)].Header != closed;
        EXPECT_EQ(form.lvPasswords->isExpanded(form.Model->index(g, 0)), open) << g;
        EXPECT_TRUE(form.lvPasswords->isFirstColumnSpanned(g, {})) << g;
    }
    // Sorting by a column orders rows inside the groups, so the first group is still the closed
    // one and the last is still open.
    form.HeaderClicked(TDuplicatesModel::colDescription);
    EXPECT_FALSE(form.lvPasswords->isExpanded(form.Model->index(0, 0)));
    EXPECT_TRUE(form.lvPasswords->isExpanded(form.Model->index(2, 0)));
}

TEST_F(SearchDuplicatesTest, DeleteOnAServerAsksTheReason)
{
    view.Server = true;
    view.Cur.Location = flFRDServer;
    Dup("A", "ann", "", "");
    Dup("B", "ann", "", "");
    TfrmSearhDuplicates form(&view);
    Search(form, true, false, false, true);
    form.lvPasswords->selectAll();
    // Cancelling the question for the reason must stop the delete before anything reaches the
    // view.
    manager.DeleteReasonAnswer = mrCancel;
    form.acDeleteExecute();
    EXPECT_TRUE(view.DeletedIds.empty());
    manager.DeleteReasonAnswer = mrYes;
    form.acDeleteExecute();
    // The reason given to the manager has to arrive at the view along with the entries.
    EXPECT_EQ(view.Reason, "cleanup");
    EXPECT_EQ(view.DeletedIds, std::vector<QString>({"B", "A"}));
    // A refusal of the view leaves the rows of what was not deleted.
    Dup("C", "cid", "", "");
    Dup("D", "cid", "", "");
    Search(form, true, false, false, true);
    form.lvPasswords->selectAll();
    view.Refuse = true;
    // The view refuses by an exception that passes through the handler. The rows must stay because
    // nothing was deleted, and the dialog must be enabled again on this path too.
    EXPECT_THROW(form.acDeleteExecute(), EAbort);
    EXPECT_EQ(form.Model->RowCount(), 2);
    EXPECT_TRUE(form.isEnabled());
}

TEST_F(SearchDuplicatesTest, CsvLineQuoting)
{
    struct Case {
        QStringList Fields;
        QByteArray Line;
    } cases[] = {
        {{"plain", "", "x"}, "plain;;x\r\n"},
        {{"two words", "a;b", "say \"hi\""}, "\"two words\";\"a;b\";\"say \"\"hi\"\"\"\r\n"},
        {{"tab\there", "nl\nx", "ü"}, "\"tab\there\";\"nl\nx\";\xc3\xbc\r\n"},
        {{"a", ""}, "a;\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DuplicateCsvLine(c.Fields), c.Line) << c.Fields.join('|').toStdString();
}

TEST_F(SearchDuplicatesTest, ExportReadBackByPythonCsv)
{
    TInfo2Item* a = Dup("Mail account", "ann", "", "https://m");
    a->SetLastAccessed(0);
    Dup("Plain", "ann", "", "");
    TfrmSearhDuplicates form(&view);
    Search(form, true, false, false, true);
    const QString file = dir.filePath("dups.csv");
    QString proposed;
    // Notes the proposed name and answers with a path in the test folder, so no file dialog opens
    // and nothing is written to the user's documents.
    TfrmSearhDuplicates::SaveDialogProbe() = [&](QWidget*, const QString& name) {
        proposed = name;
        return file;
    };
    form.acExportExecute();
    // In the user's documents (no export chose a folder yet), not where the program was started.
    EXPECT_EQ(proposed, QDir(GetUserFilesFolder()).filePath("Search Duplicate Entries.csv"));
    struct stat st{};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
    // The export may be read and written by its owner only, whatever other rights the folder would
    // allow.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    // One header line and two entries, each closed by CR and LF. The file must also start without
    // a byte order mark, which a reader would take as part of the first column name.
    EXPECT_EQ(bytes.count("\r\n"), 3);
    EXPECT_TRUE(bytes.contains("\"Mail account\";"));

    QProcess python;
    // The script reads the file twice: through the csv module, to see the cells as another program
    // would, and as raw lines cut at CR LF, to see the separators themselves. The empty newline
    // setting leaves line ends to the csv module.
    python.start("python3", {"-c",
                             "import csv,json,sys\n"
                             "raw=open(sys.argv[1],'rb').read()\n"
                             "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter=';'))\n"
                             "print(json.dumps({'rows':rows,'lines':[l.decode() for l in raw.split(b'\\r\\n')]}))",
                             file});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject out = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const QJsonArray rows = out["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toArray().toVariantList(),
              QVariantList({"Description", "Type", "User name", "URL", "Created", "Expires", "Last Accessed",
                            "Frequency of Use", "Attachments"}));
    for (int r = 1; r < 3; ++r) {
        const QJsonArray row = rows[r].toArray();
        // The header has nine cells but each entry has ten: its line ends with a separator, which
        // the reader takes as one more, empty cell.
        ASSERT_EQ(row.size(), 10);
        EXPECT_EQ(row[9].toString(), "");
        EXPECT_EQ(row[2].toString(), "ann");
        EXPECT_TRUE(out["lines"].toArray()[r].toString().endsWith(';'));
    }
    EXPECT_EQ(rows[1].toArray()[0].toString(), "Mail account");
    EXPECT_EQ(rows[1].toArray()[3].toString(), "https://m");
    EXPECT_EQ(rows[2].toArray()[3].toString(), "");
    // Empty texts: nothing between two separators.
    EXPECT_TRUE(out["lines"].toArray()[2].toString().contains(";;"));
}

TEST_F(SearchDuplicatesTest, ExportNeedsTheExportRight)
{
    db->AccessPolicy = true;
    Dup("A", "ann", "", "");
    Dup("B", "ann", "", "");
    TfrmSearhDuplicates form(&view);
    Search(form, true, false, false, true);
    bool asked = false;
    TfrmSearhDuplicates::SaveDialogProbe() = [&](QWidget*, const QString&) {
        asked = true;
        return QString();
    };
    // Takes away the export right alone and leaves all others, so the exception can only come from
    // that check.
    db->AccessRights = ~arRightE;
    EXPECT_THROW(form.acExportExecute(), Exception);
    // The right has to be checked before the user is asked for a file name.
    EXPECT_FALSE(asked);
}

TEST_F(SearchDuplicatesTest, SortInsideGroupsRemembered)
{
    Dup("b", "ann", "", "");
    Dup("c", "ann", "", "");
    Dup("a", "ann", "", "");
    {
        // The inner block ends the dialog's life before the last two checks, so they read what
        // outlasts it.
        TfrmSearhDuplicates form(&view);
        Search(form, true, false, false, true);
        form.HeaderClicked(TDuplicatesModel::colDescription);
        QStringList names;
        for (TInfo2Item* e : form.Model->Groups()[0].Rows)
            names << e->ID();
        EXPECT_EQ(names, QStringList({"a", "b", "c"}));
        // A second click on the same column turns the direction round, so "c" comes first.
        form.HeaderClicked(TDuplicatesModel::colDescription);
        EXPECT_EQ(form.Model->Groups()[0].Rows.front()->ID(), "c");
    }
    // Column and direction are kept by the class and not by the form, so the next dialog can start
    // with the last sort.
    EXPECT_EQ(TfrmSearhDuplicates::SortColumn(), TDuplicatesModel::colDescription);
    EXPECT_FALSE(TfrmSearhDuplicates::SortAscending());
}

} // namespace
