// The advanced search: the criteria over a database built in code, the wildcard rule, and the
// dialog run from the view's two commands on an opened database.
#include "../support/HeaderNeed.h"
#include "../support/LanguageChecks.h"
#include "EntryOpsEnv.h"
#include "ViewFixture.h"

#include "model/flAttachments.h"
#include "services/flIniFile.h"
#include "shell/flMainFrameClipboard.h"
#include "views/flMainViewDisplay.h"
#include "views/flSearchPass.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <set>

using namespace viewtest;

namespace {

// Checks the search from the bottom up: first the mask comparison on plain strings, then the
// criteria scanned over a database built in code, then the sorting of the result model, and last
// the dialog opened by the view's commands. The criteria tests need no dialog: they fill a
// criteria object and compare the names found. The dialog tests go through RunDialog, which runs a
// step inside the open dialog and returns once it is closed, so the effects on the view are
// checked after it.
TEST(SearchPassMask, OnlyStarAndQuestionMarkAreWildcards)
{
    // A mask must cover the whole value: aXbXcX fails *b*c because an X is left after the c. The
    // mississippi rows need a matcher that goes back after a false start, since the first three s
    // letters cannot begin a match for s?p and only the fourth can.
    struct TCase {
        const char* Value;
        const char* Mask;
        bool Match;
    } cases[] = {
        {"abc", "a*c", true},        {"abc", "a?c", true},          {"ABC", "abc", true},
        {"abc", "ab", false},        {"abc", "*", true},            {"", "*", true},
        {"", "?", false},            {"ab", "a?b", false},          {"aXbXc", "*b*c", true},
        {"aXbXcX", "*b*c", false},   {"a[b]c", "a[b]c", true},      {"abc", "a[b]c", false},
        {"b", "[abc]", false},       {"[abc]", "[abc]", true},      {"a\\bc", "a\\b?", true},
        {"a.c", "a.c", true},        {"abc", "a.c", false},         {"a+b", "a+b", true},
        {"x{2}", "x{2}", true},      {"xx", "x{2}", false},         {"ÄRGER", "ärger", true},
        {"mississippi", "*sip*", true}, {"mississippi", "m*s?p*i", true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MatchesWildcardMask(QString::fromUtf8(c.Value), QString::fromUtf8(c.Mask)), c.Match)
            << c.Value << " / " << c.Mask;
}

class SearchPassCriteriaTest : public TDisplayTestBase {
protected:
    // Built while the test object is constructed, so it exists before SetUp adds to it, and each
    // test gets a fresh database.
    std::unique_ptr<TFixtureDb> F = BuildFixture();
    TInfo2Item* Bracket = nullptr;
    void SetUp() override
    {
        TDisplayTestBase::SetUp();
        Bracket = AddEntry(F->Db->Passwords(), icPassword, "a[b]c", "E-BRACKET");
        // A stored importance of 2 is what the criterion value 3 finds in the table below.
        Bracket->SetImportance(2);
        F->Mail->SetTags("Work, Mail");
        // Gives the passkey a known password, so that its absence from the password case is due to
        // its kind and not to an empty field.
        F->ByKind[icPasskey]->SetPass(kPlainPassword);
        TAttachment* a = F->ByKind[icDocument]->Attachments().Add();
        a->FileName = "scan.pdf";
        // 3000 bytes lie between 2 KB (2048) and 3 KB (3072), so the size case with 2 finds this
        // entry and the one with 3 finds nothing.
        a->Data = QByteArray(3000, 'x');
        // This is the entry named Office, the one hit expected when only items with a history are
        // asked for.
        ASSERT_NE(F->ByKind[icLicense]->AddToHistory(F->ByKind[icLicense]->HistoryItems()), nullptr);
        // Only the dated kinds take part in the date cases: the rest get an old date.
        for (TInfo2Item* item : {F->Work, F->Projects, F->Home, F->Deep, F->Expired, Bracket})
            item->SetCDate(fl::EncodeDateTime(2020, 1, 1, 0, 0, 0));
    }
    // Without a scope the scan starts at the top level of the database. The names come back as a
    // set, which drops order and repeats, so tests that care about order call Scan themselves.
    std::set<QString> Run(const TSearchPassCriteria& c, const TInfo2Items* scope = nullptr)
    {
        std::vector<TInfo2Item*> hits;
        TSearchPassMatcher(c).Scan(scope ? *scope : F->Db->Passwords(), hits);
        std::set<QString> names;
        for (const TInfo2Item* item : hits)
            names.insert(item->ID());
        return names;
    }
};

TEST_F(SearchPassCriteriaTest, CriteriaTable)
{
    using S = std::set<QString>;
    // Set changes only what its case is about; the other criteria keep their defaults, which
    // restrict nothing.
    struct TCase {
        const char* Name;
        std::function<void(TSearchPassCriteria&)> Set;
        S Expected;
    };
    const TDateTime today = fl::Date();
    const TCase cases[] = {
        {"containment ignores case", [](auto& c) { c.Description = "MAI"; }, S{"Mail"}},
        {"mask matches the whole name", [](auto& c) { c.Description = "m*"; }, S{"Mail", "Me"}},
        {"question mark is one character", [](auto& c) { c.Description = "?e"; }, S{"Me"}},
        {"literal bracket, contained", [](auto& c) { c.Description = "[b]"; }, S{"a[b]c"}},
        {"literal bracket in a mask", [](auto& c) { c.Description = "a[b]*"; }, S{"a[b]c"}},
        {"bracket is no character class", [](auto& c) { c.Description = "[ab]*"; }, S{}},
        {"user name contained", [](auto& c) { c.UserName = "ANNA"; }, S{"Mail", "Key"}},
        {"user name mask", [](auto& c) { c.UserName = "anna?"; }, S{}},
        {"url mask", [](auto& c) { c.URL = "host?"; }, S{"Desktop"}},
        {"comments", [](auto& c) { c.Comments = "SECOND line"; }, S{"Mail"}},
        {"tags", [](auto& c) { c.Tags = "mail"; }, S{"Mail"}},
        {"password is case-sensitive", [](auto& c) { c.Password = "pl4in"; }, S{}},
        {"password contained, passkeys never", [](auto& c) { c.Password = "Pl4in"; }, S{"Mail", "Giro"}},
        {"password takes no wildcards", [](auto& c) { c.Password = "Pl4in*"; }, S{}},
        {"other fields contained", [](auto& c) { c.CustomFields = "4711"; }, S{"Mail"}},
        {"other fields mask", [](auto& c) { c.CustomFields = "4111*1"; }, S{"Visa"}},
        {"importance high", [](auto& c) { c.Importance = 1; }, S{"Mail"}},
        {"importance low", [](auto& c) { c.Importance = 3; }, S{"a[b]c"}},
        {"category contained, any case", [](auto& c) { c.Category = "Ab"; },
         S{"Work", "Deep entry", "Mail", "Old"}},
        {"modified between",
         [](auto& c) {
             // The entries that SetUp dated 2020 fall before the lower bound, which leaves the two
             // kinds dated inside this span.
             c.UseCDateAfter = c.UseCDateBefore = true;
             c.CDateAfter = fl::EncodeDateTime(2024, 3, 10, 0, 0, 0);
             c.CDateBefore = fl::EncodeDateTime(2024, 3, 12, 0, 0, 0);
         },
         S{"Shell", "Remote"}},
        {"modified after, to the second",
         [](auto& c) {
             c.UseCDateAfter = true;
             c.CDateAfter = fl::EncodeDateTime(2024, 3, 14, 10, 30, 0);
         },
         S{"Key", "Mail"}},
        {"expired before today, never-expiring left out",
         [today](auto& c) {
             c.UseEDateBefore = true;
             c.EDateBefore = today;
         },
         S{"Old"}},
        {"expired after, never-expiring left out",
         [today](auto& c) {
             // Old is found both here and by the bound before today, so its expiry date lies
             // within the last twenty days.
             c.UseEDateAfter = true;
             c.EDateAfter = today - 20;
         },
         S{"Old"}},
        {"attachments larger than 2 KB", [](auto& c) { c.UseAttachments = true; c.AttachmentsKB = 2; },
         S{"Scan"}},
        {"attachments larger than 3 KB", [](auto& c) { c.UseAttachments = true; c.AttachmentsKB = 3; }, S{}},
        {"with history", [](auto& c) { c.WithHistory = true; }, S{"Office"}},
        {"no kind checked", [](auto& c) { c.Kinds.fill(false); }, S{}},
        {"kinds and mask together",
         [](auto& c) {
             // The default has the kinds switched on, so they are cleared first and two are put
             // back. The mask * would fit folders as well, yet none is expected: the kind filter
             // and the mask must both let an item through.
             c.Kinds.fill(false);
             c.Kinds[icCreditCard] = c.Kinds[icIdentity] = true;
             c.Description = "*";
         },
         S{"Visa", "Me"}},
        {"sub-folders left out", [](auto& c) { c.SubFolders = false; c.Description = "deep"; }, S{}},
        {"sub-folders searched", [](auto& c) { c.Description = "deep"; }, S{"Deep entry"}},
    };
    for (const TCase& test : cases) {
        // A fresh object for each case keeps one case's settings out of the next.
        TSearchPassCriteria c;
        test.Set(c);
        EXPECT_EQ(Run(c), test.Expected) << test.Name;
    }
}

TEST_F(SearchPassCriteriaTest, EmptyCriteriaFindEveryUsableItemFoldersIncluded)
{
    TSearchPassCriteria c;
    const std::set<QString> all = Run(c);
    // The count works only while the found items have different names, because Run collects them
    // in a set.
    EXPECT_EQ(all.size(), size_t(4 + kInfoClassCount + 2)); // 3 folders and Deep, the kinds, Old, a[b]c
    EXPECT_TRUE(all.count("Work") && all.count("Projects") && all.count("  Home  ") && all.count("Deep entry"));
    EXPECT_FALSE(all.count("Trashed") || all.count("Server template"));
    // A folder's scan starts at that folder.
    EXPECT_EQ(Run(c, &F->Work->SubItems()), (std::set<QString>{"Projects", "Deep entry"}));
    // The content comes before the folder itself.
    std::vector<TInfo2Item*> hits;
    // Uses the raw list because the order matters here: Deep sits inside Projects, so it has to
    // come out first.
    TSearchPassMatcher(c).Scan(F->Work->SubItems(), hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0], F->Deep);
}

TEST_F(SearchPassCriteriaTest, SortPutsFoldersFirstAndComparesByColumn)
{
    TSearchPassModel model;
    // Work is the only folder here and stays in row 0 under both sort columns, although its name
    // would put it last.
    model.SetItems({F->Mail, F->Work, F->ByKind[icIdentity], F->Expired});
    model.sort(TSearchPassModel::colDescription, Qt::AscendingOrder);
    QStringList order;
    for (int i = 0; i < model.rowCount(); ++i)
        order << model.Item(i)->ID();
    EXPECT_EQ(order, (QStringList{"Work", "Mail", "Me", "Old"}));
    model.sort(TSearchPassModel::colModified, Qt::AscendingOrder);
    // Expired carries the 2020 date from SetUp, so it is the oldest entry and comes right after
    // the folder.
    EXPECT_EQ(model.Item(1), F->Expired);
    EXPECT_EQ(model.Item(3), F->Mail);
    // Rows are read after the second sort: row 0 is the folder Work, row 3 is Mail with its user
    // name.
    EXPECT_EQ(model.data(model.index(0, TSearchPassModel::colPath), Qt::DisplayRole).toString(), "Work");
    EXPECT_EQ(model.data(model.index(3, TSearchPassModel::colUserName), Qt::DisplayRole).toString(), "anna");
}

// ---- The dialog from the view ----

class SearchPassDialogTest : public EntryOpsTest {
protected:
    void SetUp() override
    {
        EntryOpsTest::SetUp();
        // The probe outlives the test, so the previous one is kept here and put back in TearDown;
        // the lambda set below captures this and must not remain once the fixture is gone.
        SavedNotice = TfrmSearchPass::NoticeProbe();
        TfrmSearchPass::NoticeProbe() = [this](QWidget*, const QString& text) { Notices << text; };
    }
    void TearDown() override
    {
        TfrmSearchPass::NoticeProbe() = SavedNotice;
        EntryOpsTest::TearDown();
    }
    // Triggers the command; the step runs on the open dialog, which it must close.
    void RunDialog(const char* action, const std::function<void(TfrmSearchPass&)>& step)
    {
        bool ran = false;
        // Queued before the command is triggered, because Trigger does not return until the dialog
        // closes. The step therefore runs from the dialog's own event loop. If no dialog came up,
        // ran stays false and the check after Trigger reports it.
        QTimer::singleShot(0, [&] {
            TfrmSearchPass* form = ActiveSearchPass();
            if (!form)
                return;
            ran = true;
            step(*form);
            // Closes a dialog that the step left open, also after a failed ASSERT, which leaves
            // only the step. Otherwise Trigger would keep waiting.
            if (form->isVisible())
                form->reject();
        });
        ASSERT_TRUE(Trigger(action)) << action;
        EXPECT_TRUE(ran) << action;
        EXPECT_EQ(ActiveSearchPass(), nullptr);
    }
    // Reads the rows in the order the model shows them, so comparisons also cover the sorting.
    QStringList Hits(TfrmSearchPass& form)
    {
        QStringList names;
        for (int i = 0; i < form.FModel->rowCount(); ++i)
            names << form.FModel->Item(i)->ID();
        return names;
    }
    std::function<void(QWidget*, const QString&)> SavedNotice;
    QStringList Notices;
};

// Widths stored narrower than any header: each column opens at least as wide as its header, in
// every language, and grows again when the language changes with the dialog open.
TEST_F(SearchPassDialogTest, ColumnsOpenWideEnoughForTheirHeadersInEveryLanguage)
{
    ASSERT_TRUE(Open("widths.frld", 2));
    TFLIniFile* ini = OptionsIniFile();
    ASSERT_TRUE(ini);
    // Leaves out the first and the last column as well as hidden ones.
    auto fits = [](TfrmSearchPass& form) {
        QHeaderView* header = form.vtEntries->header();
        for (int c = 1; c + 1 < TSearchPassModel::colCount; ++c) {
            if (header->isSectionHidden(c)) continue;
            const QString text = form.FModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(text)) << text.toStdString();
            EXPECT_GE(header->sectionSize(c), HeaderNeed(header, c)) << text.toStdString();
        }
    };
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        // Written again for each language, because the dialog stores its list layout when it
        // closes and the next pass would otherwise start from columns already widened.
        for (int c = 1; c < TSearchPassModel::colCount; ++c)
            ini->WriteInteger(QStringLiteral("Search"), QStringLiteral("wm%1").arg(c), 24);
        const fl::test::TLanguageScope scope(language);
        RunDialog("acSearchAdvanced", [&](TfrmSearchPass& form) {
            fits(form);
            // Switches to a language that differs from the current one: Spanish, or French when
            // Spanish is being tested.
            LangDispatcher().SetActiveLanguage(language == langSpanish ? langFrench : langSpanish);
            // Lets queued events run, so that the header is measured after it has taken in the new
            // texts.
            QApplication::processEvents();
            fits(form);
            LangDispatcher().SetActiveLanguage(language);
        });
    }
}

TEST_F(SearchPassDialogTest, AdvancedSearchFindsAndLocatesTheChosenEntry)
{
    ASSERT_TRUE(Open("search.frld", 6));
    TInfo2Item* sub = AddFolder(Db()->Passwords(), "Sub");
    TInfo2Item* inner = sub->SubItems().AddEntry(icPassword);
    inner->SetID("Entry inner");
    // The items were added to the database directly, so the tree has to be rebuilt before a folder
    // is selected in it.
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());
    RunDialog("acSearchAdvanced", [&](TfrmSearchPass& form) {
        EXPECT_EQ(form.windowTitle(), "Search Entries");
        // The folder box carries the address of the item list as its data, so comparing pointers
        // shows which folder will be searched.
        EXPECT_EQ(form.cbGroup->currentData().value<void*>(), &Db()->Passwords());
        EXPECT_EQ(form.chkTypes->count(), kInfoClassCount);
        // The mask ignores case and searches sub-folders, so it finds the six entries from Open
        // and the one inside Sub, seven in total. The folder Sub does not fit the mask.
        form.edtDescription->setText("entry*");
        // Enter outside the list starts the search.
        QTest::keyClick(form.edtDescription, Qt::Key_Return);
        EXPECT_EQ(Hits(form), (QStringList{"Entry 0", "Entry 1", "Entry 2", "Entry 3", "Entry 4", "Entry 5",
                                           "Entry inner"}));
        EXPECT_EQ(form.lblStatus->text(), "7 passwords found.");
        // Enter in the list opens the entry editor on the selected hit, over the dialog; a
        // cancelled editor changes nothing and the dialog stays open.
        QStringList edited;
        // The handler returns false, which stands for a cancelled editor; that is why FModified
        // must still be false afterwards.
        EntryEditorRegistry().Set(&TEntryEditors::ModifyEntry,
                                  [&](QWidget* owner, IEntryEditingView* view, TInfo2Item* item, bool readOnly) {
                                      edited << item->ID();
                                      EXPECT_EQ(owner, &form);
                                      EXPECT_EQ(view, static_cast<IEntryEditingView*>(View()));
                                      EXPECT_FALSE(readOnly);
                                      return false;
                                  });
        form.vtEntries->setCurrentIndex(form.FModel->index(2, 0));
        QTest::keyClick(form.vtEntries, Qt::Key_Return);
        EXPECT_EQ(edited, QStringList{"Entry 2"});
        EXPECT_TRUE(Notices.isEmpty()) << Notices.join('|').toStdString();
        EXPECT_FALSE(form.FModified);
        EXPECT_TRUE(form.isVisible());
        // Row 6 is the seventh hit, Entry inner. This local index hides the item pointer of the
        // same name until the lambda ends; the checks after the dialog use the pointer again.
        const QModelIndex inner = form.FModel->index(6, 0);
        form.vtEntries->selectionModel()->setCurrentIndex(inner, QItemSelectionModel::ClearAndSelect |
                                                                     QItemSelectionModel::Rows);
        form.UpdateActions();
        EXPECT_TRUE(form.pmiOpen->isEnabled());
        // No URL was set on this entry, so there is nothing to copy.
        EXPECT_FALSE(form.pmiCopyURL->isEnabled());
        // Opening the hit is what makes the view go to it, as the checks after RunDialog show.
        form.pmiOpen->trigger();
    });
    // The hit is shown in its folder.
    EXPECT_EQ(D()->ActiveInfoItem(), inner);
    EXPECT_EQ(D()->ActiveInfoItems(), &sub->SubItems());
    // Going to a hit and cancelling an editor are not changes to the database.
    EXPECT_FALSE(View()->Modified());
}

// Folders are listed among the hits; the count names passwords and counts only the entries.
TEST_F(SearchPassDialogTest, TheFoundCountCountsTheEntriesOnly)
{
    ASSERT_TRUE(Open("count.frld", 3));
    AddFolder(Db()->Passwords(), "Imported");
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());
    RunDialog("acSearchAdvanced", [&](TfrmSearchPass& form) {
        // An empty description lists four rows but reports three passwords, since the folder is
        // not counted. Finding just the folder gives a count of zero, while finding no row at all
        // gives a different message.
        const struct {
            const char* description;
            QStringList hits;
            const char* status;
        } cases[] = {
            {"", {"Imported", "Entry 0", "Entry 1", "Entry 2"}, "3 passwords found."},
            {"Entry 1", {"Entry 1"}, "1 password found."},
            {"Imported", {"Imported"}, "0 passwords found."},
            {"nowhere", {}, "No entries matching your search criteria could be found!"},
        };
        for (const auto& c : cases) {
            form.edtDescription->setText(QString::fromLatin1(c.description));
            form.bbnSearch->click();
            EXPECT_EQ(Hits(form), c.hits) << c.description;
            EXPECT_EQ(form.lblStatus->text(), QString::fromLatin1(c.status)) << c.description;
        }
    });
}

TEST_F(SearchPassDialogTest, FolderSearchStartsInTheCurrentFolderAndCloseReturnsNothing)
{
    ASSERT_TRUE(Open("folder.frld", 3));
    // The three entries from Open stay at the top level, outside Sub, so a search that begins in
    // the wrong folder would list them too.
    TInfo2Item* sub = AddFolder(Db()->Passwords(), "Sub");
    sub->SubItems().AddEntry(icPassword)->SetID("Inside");
    View()->BuildTree();
    SelectFolder(&sub->SubItems());
    // Kept to show after the dialog that closing it without opening a hit leaves the view on the
    // same item.
    TInfo2Item* before = D()->ActiveInfoItem();
    RunDialog("acFolderSearch", [&](TfrmSearchPass& form) {
        EXPECT_EQ(form.cbGroup->currentData().value<void*>(), &sub->SubItems());
        form.bbnSearch->click();
        EXPECT_EQ(Hits(form), QStringList{"Inside"});
        // "Properties" on a hit: a confirmed editor marks the database modified.
        QStringList edited;
        // Returns true this time, as a confirmed editor does, which sets FModified in the dialog.
        EntryEditorRegistry().Set(&TEntryEditors::ModifyEntry, [&](QWidget*, IEntryEditingView*, TInfo2Item* item, bool) {
            edited << item->ID();
            return true;
        });
        form.vtEntries->setCurrentIndex(form.FModel->index(0, 0));
        form.pmiModify->trigger();
        EXPECT_EQ(edited, QStringList{"Inside"});
        EXPECT_TRUE(form.FModified);
        // No kind checked: nothing found.
        form.CheckTypes(1);
        form.bbnSearch->click();
        EXPECT_EQ(form.FModel->rowCount(), 0);
        EXPECT_EQ(form.lblStatus->text(), "No entries matching your search criteria could be found!");
        // Checks the kinds again, so that the test after the reset can tell that they were kept.
        form.CheckTypes(2);
        // "New search" goes back to the top level and keeps the kinds.
        form.edtDescription->setText("x");
        form.bbnClearClick();
        EXPECT_EQ(form.cbGroup->currentIndex(), 0);
        EXPECT_TRUE(form.edtDescription->text().isEmpty());
        EXPECT_EQ(form.chkTypes->item(0)->checkState(), Qt::Checked);
        form.bbnClose->click();
    });
    // The change made in the editor reaches the view even though the dialog was left through its
    // close button.
    EXPECT_TRUE(View()->Modified());
    EXPECT_EQ(D()->ActiveInfoItem(), before);
    EXPECT_EQ(D()->ActiveInfoItems(), &sub->SubItems());
}

TEST_F(SearchPassDialogTest, ListLayoutRoundTripsThroughTheOptionsFile)
{
    ASSERT_TRUE(Open("layout.frld", 2));
    ASSERT_NE(OptionsIniFile(), nullptr);
    // The step does not close the dialog, so RunDialog rejects it; the layout has to be stored on
    // that way out too.
    RunDialog("acSearchAdvanced", [&](TfrmSearchPass& form) {
        QHeaderView* header = form.vtEntries->header();
        header->setSectionHidden(TSearchPassModel::colComments, true);
        header->resizeSection(TSearchPassModel::colURL, 222);
        // moveSection works with positions on screen, so the column is first translated to its
        // current position.
        header->moveSection(header->visualIndex(TSearchPassModel::colPath), 2);
        header->setSortIndicator(TSearchPassModel::colDescription, Qt::DescendingOrder);
    });
    // The keys end in the column number: vm7 holds whether the comments column is shown, pm6 the
    // position of the path column. The fallback values differ from the expected ones, so a key
    // that was never written fails the check.
    EXPECT_FALSE(OptionsIniFile()->ReadBool("Search", "vm7", true));
    EXPECT_EQ(OptionsIniFile()->ReadInteger("Search", "pm6", -1), 2);
    // Qt's value for descending order is 1.
    EXPECT_EQ(OptionsIniFile()->ReadInteger("Search", "sdm", -1), 1);
    RunDialog("acSearchAdvanced", [&](TfrmSearchPass& form) {
        QHeaderView* header = form.vtEntries->header();
        EXPECT_TRUE(header->isSectionHidden(TSearchPassModel::colComments));
        EXPECT_FALSE(header->isSectionHidden(TSearchPassModel::colTags));
        EXPECT_EQ(header->sectionSize(TSearchPassModel::colURL), 222);
        EXPECT_EQ(header->visualIndex(TSearchPassModel::colPath), 2);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
        form.bbnSearch->click();
        // The sort direction read back from the file applies to new results as well, so Entry 1
        // comes before Entry 0.
        EXPECT_EQ(Hits(form), (QStringList{"Entry 1", "Entry 0"}));
    });
}

TEST_F(SearchPassDialogTest, PopupCommandsFollowTheFirstSelectedHitAndCopyThroughTheClipboardRoutine)
{
    ASSERT_TRUE(Open("copy.frld", 3));
    TInfo2Item* bob = Top("Entry 1");
    bob->SetLogin("bob");
    bob->SetPass("Secret-1");
    bob->SetURL("https://b.example");
    // bobby also contains BOB when case is ignored, so the search gives two hits that differ in
    // whether they have a URL.
    Top("Entry 2")->SetLogin("bobby");
    Top("Entry 2")->SetURL(QString());
    // Silences the notice and grants the access prompt, so the copy commands run through without
    // waiting for anyone.
    ClipboardCopyHooks().Notification = [](const QString&) {};
    SetAccessPermissionPrompt([] { return true; });
    ResetCopyAttempts();
    RunDialog("acSearchAdvanced", [&](TfrmSearchPass& form) {
        form.edtUserName->setText("BOB");
        form.bbnSearch->click();
        // Stops the step on failure, because the checks below rely on these two rows.
        ASSERT_EQ(Hits(form), (QStringList{"Entry 1", "Entry 2"}));
        // The first row is selected after a search.
        form.UpdateActions();
        EXPECT_EQ(form.FItem, bob);
        EXPECT_TRUE(form.pmiCopyPass->isEnabled() && form.pmiCopyUser->isEnabled() && form.pmiCopyURL->isEnabled());
        form.pmiCopyPass->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "Secret-1");
        form.pmiCopyUser->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "bob");
        form.pmiCopyURL->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://b.example");
        form.vtEntries->selectionModel()->setCurrentIndex(form.FModel->index(1, 0), QItemSelectionModel::ClearAndSelect |
                                                                                       QItemSelectionModel::Rows);
        // No UpdateActions call comes before this check: the change of selection alone has to
        // update FItem and the commands.
        EXPECT_EQ(form.FItem, Top("Entry 2"));
        EXPECT_FALSE(form.pmiCopyURL->isEnabled() || form.pmiOpenURL->isEnabled());
        // This clears the selection but leaves the current index on the second row, so the empty
        // FItem shows that the dialog follows the selected row and not the current one.
        form.vtEntries->selectionModel()->clearSelection();
        EXPECT_EQ(form.FItem, nullptr);
        EXPECT_FALSE(form.pmiOpen->isEnabled() || form.pmiModify->isEnabled());
    });
    // The clipboard, the prompt and the hooks are shared beyond this test, so they are put back
    // here for the tests that follow.
    ClearClipboardOnExit();
    SetAccessPermissionPrompt(nullptr);
    ClipboardCopyHooks() = TClipboardCopyHooks();
    ResetCopyAttempts();
}

} // namespace
