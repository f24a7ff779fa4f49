// The display over a database built in code: selection by fingerprints, history, quick search
// and the details panel.
#include "ViewFixture.h"

#include "model/flAccessRights.h"
#include "platform/flExceptions.h"
#include "services/WarningStorage.h"
#include "services/flOptions.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flEntryToolSeams.h"
#include "views/flMainViewDisplay.h"
#include "views/flViewNodes.h"
#include "../support/LanguageChecks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QSplitter>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace viewtest;

namespace {

// Drives a TMainViewDisplay directly, with no main window, over a database built in memory anew
// for each test, and reads the result back from the display's own models and widgets. The tests
// move the display with SelectItem, header signals, key handlers or mouse clicks, then look at the
// tree through Folder, at the list through Listed and at the details panel through Rows. The
// display works on the database and on Cur by pointer, so a test can change an entry through F and
// see the effect, and both must outlive the display. Options, clipboard hooks and the static
// probes are shared by the whole process, so whatever a test replaces has to be put back.
class DisplayTest : public TDisplayTestBase {
protected:
    // Declared before D so that it is destroyed after it. The initializer runs when the test
    // object is constructed, before SetUp.
    std::unique_ptr<TFixtureDb> F = BuildFixture();
    TCurFile Cur;
    std::unique_ptr<TMainViewDisplay> D;
    void SetUp() override
    {
        TDisplayTestBase::SetUp();
        // Options are global and are set before the display is made, so that it starts from known
        // values. Expired entries stay in folder lists but are left out of searches; tests that
        // need it otherwise change the option and select the folder again.
        Options().SearchDelay = 200;
        Options().HideExpiredList = false;
        Options().HideExpiredSearch = true;
        Options().GroupMode = 0;
        D = std::make_unique<TMainViewDisplay>();
        D->resize(1200, 800);
        // The database has to be in place before BuildTree, which fills the tree from it and
        // leaves the root folder selected and listed. Tests can therefore check the root without
        // selecting anything first.
        D->SetDatabase(F->Db.get(), &Cur);
        D->LoadImageLists();
        D->BuildTree();
    }
    void TearDown() override
    {
        // The display goes first, while the options, the database and Cur it points to still
        // exist. The options then return to their defaults, so that a changed GroupMode or
        // SearchDelay does not reach the next test.
        D.reset();
        Options() = TOptionValues();
        TDisplayTestBase::TearDown();
    }
    TNodeFolder* Folder() { return D->FolderModel()->NodeData(D->SelectedFolderNode()); }
    // Searches "item" over 50 new folders of 20 entries each, with the walk letting events run
    // after every folder. The action is posted before the search starts, so it runs at the
    // walk's first pause whatever the machine's speed; the number of entries added.
    int SearchInterruptedBy(const std::function<void()>& action)
    {
        // Makes 50 x 20 = 1000 matching entries. The folders are named "Box 0" to "Box 49", which
        // do not contain the search text, so they add no matches and are not part of the total.
        int total = 0;
        for (int i = 0; i < 50; ++i) {
            TInfo2Item* folder = AddFolder(F->Home->SubItems(), QString("Box %1").arg(i), QString("B-%1").arg(i));
            for (int j = 0; j < 20; ++j, ++total)
                AddEntry(folder->SubItems(), icPassword, QString("item %1-%2").arg(i).arg(j), {});
        }
        D->SearchPumpInterval = 0;
        bool ran = false;
        // The lambda refers to the local variable ran, so the queued call has to run before this
        // function returns. With the display as its context object, Qt drops the call if the
        // display is destroyed first.
        QMetaObject::invokeMethod(
            D.get(),
            [&ran, action] {
                ran = true;
                action();
            },
            Qt::QueuedConnection);
        D->edtSearch->setText("item");
        const int searches = D->SearchCount;
        D->PopulateSearchResults();
        // Taken before the processEvents below, which would run a still pending action and set ran
        // as well. Without this copy, a walk that never paused would look the same as one that
        // did.
        const bool ranDuringWalk = ran;
        QCoreApplication::processEvents(); // never leaves the action behind for a later test
        // One more search than before: the action may stop the walk but must not start another
        // one.
        EXPECT_EQ(D->SearchCount, searches + 1);
        EXPECT_TRUE(ranDuringWalk) << "the walk let pending events run";
        return total;
    }
    // Gives the names in the order the list shows them, which the sorting tests rely on. Group
    // headers have no item, ItemAt returns null for them, and they are skipped.
    QStringList Listed()
    {
        QStringList names;
        D->EntryModel()->Walk([&](const QModelIndex& index) {
            if (const TInfo2Item* item = D->EntryModel()->ItemAt(index))
                names << item->ID();
            return true;
        });
        return names;
    }
    // Replaces the selection with the item's row and calls the change handler directly, so the
    // details panel is up to date on return. The item must be in the current list. If it is not,
    // the assertion leaves this helper alone and the test runs on with a failure recorded.
    void Select(TInfo2Item* item)
    {
        const QModelIndex index = D->FindEntryNode(item);
        ASSERT_TRUE(index.isValid());
        D->vtEntries->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                    QItemSelectionModel::Rows);
        D->vtEntriesChange();
    }
    struct TRow {
        QString Caption;
        int Kind;
        QString Text;
    };
    // Reads the panel back from its widgets, in the order the rows were added to it. A row needs a
    // lblCaption and either a lblValue, whose DetailKind property gives the kind, or a memValue.
    // The memo has no such label, so its kind is given here as 7.
    QList<TRow> Rows()
    {
        QList<TRow> rows;
        for (QWidget* row : D->ScrollBoxContent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!row->objectName().startsWith("DetailRow"))
                continue;
            auto* caption = row->findChild<QLabel*>("lblCaption");
            auto* value = row->findChild<QLabel*>("lblValue");
            auto* memo = row->findChild<QTextEdit*>("memValue");
            rows.append({caption->text(), value ? value->property("DetailKind").toInt() : 7,
                         value ? value->text() : memo->toPlainText()});
        }
        return rows;
    }
    QList<int> Kinds()
    {
        QList<int> kinds;
        for (const TRow& r : Rows())
            kinds << r.Kind;
        return kinds;
    }
};

TEST_F(DisplayTest, BuildTreeShowsTheRootAndRemembersIt)
{
    EXPECT_EQ(Folder()->Entries, &F->Db->Passwords());
    EXPECT_EQ(Cur.CurrentNodeFinger, QString());
    EXPECT_EQ(D->edtPath->currentText(), QString("My Passwords"));
    // Folders are rows of the list as well, and setup switched off the hiding of expired entries,
    // so the number of names equals the collection's Count.
    EXPECT_EQ(Listed().size(), F->Db->Passwords().Count());
}

TEST_F(DisplayTest, SelectItemByFixedAndFolderFingerprints)
{
    // The lower-case "f-work" and "e-0" show that fingerprints match in either case. In the
    // "F-HOME" case the entry wins over the group: E-DEEP lies in Projects, so Projects is shown
    // although Home was asked for.
    const struct {
        QString Group, Item;
        TViewMode Mode;
        TInfo2Items* Entries;
        QString Selected;
    } cases[] = {
        {FavoritesNodeFingerprint, "E-DEEP", vmFavorites, &F->Db->Passwords(), ""},
        {TrashNodeFingerprint.toLower(), "", vmTrash, &F->Db->TrashCan(), ""},
        {TemplatesNodeFingerprint, "T-1", vmTemplates, &F->Db->InfoTemplates(), "Server template"},
        {"F-HOME", "E-DEEP", vmNormal, &F->Projects->SubItems(), "Deep entry"},
        {"f-work", "", vmNormal, &F->Work->SubItems(), ""},
        {"", "e-0", vmNormal, &F->Db->Passwords(), "Mail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.Group + "/" + c.Item).toStdString());
        // Otherwise an entry left selected by the case before could pass for the result of this
        // one.
        D->vtEntries->clearSelection();
        D->SelectItem(c.Group, c.Item);
        ASSERT_NE(Folder(), nullptr);
        EXPECT_EQ(Folder()->Mode, c.Mode);
        EXPECT_EQ(Folder()->Entries, c.Entries);
        EXPECT_EQ(D->CurrentListMode, c.Mode);
        const TInfo2Item* active = D->ActiveInfoItem();
        EXPECT_EQ(active ? active->ID() : QString(), c.Selected);
    }
    // A favourite folder shown from the favourites switches to the folder's own node.
    D->SelectItem("F-WORK", "");
    EXPECT_EQ(Cur.CurrentNodeFinger, QString("F-WORK"));
}

TEST_F(DisplayTest, BackForwardUpAndHistoryKeepsAFolderOnceInARow)
{
    D->SelectItem("F-WORK", "");
    D->SelectItem("F-WORK", "");
    D->SelectItem("F-PROJECTS", "");
    // Root, Work and Projects make three. The second visit to Work adds nothing, and the folder on
    // show is itself part of the back list; without it the count would be two.
    EXPECT_EQ(D->FHistoryBack.size(), 3);
    D->Action("acBackGroup")->trigger();
    EXPECT_EQ(Folder()->Entries, &F->Work->SubItems());
    EXPECT_TRUE(D->Action("acForwardGroup")->isEnabled());
    D->Action("acForwardGroup")->trigger();
    EXPECT_EQ(Folder()->Entries, &F->Projects->SubItems());
    EXPECT_TRUE(D->FHistoryForward.isEmpty());
    // Up goes by the tree and not by the history: Work is the parent of Projects.
    D->Action("acUpGroup")->trigger();
    EXPECT_EQ(Folder()->Entries, &F->Work->SubItems());
    // Types is recorded as the root's collection: Back leads to a real folder only.
    D->ShowFolderNode(D->FindModeNode(vmTypes));
    D->Action("acBackGroup")->trigger();
    EXPECT_EQ(Folder()->Entries, &F->Work->SubItems());
}

TEST_F(DisplayTest, HeaderClicksToggleAndANewColumnStartsAscending)
{
    // Calling the signal runs the connected handler at once, with no need for a visible header or
    // a mouse position.
    D->vtEntriesHeader->sectionClicked(colDescription);
    EXPECT_EQ(D->ListSortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(D->SortColumns[vmNormal], colDescription);
    EXPECT_EQ(Listed().first(), QString("  Home  "));
    D->vtEntriesHeader->sectionClicked(colDescription);
    EXPECT_EQ(D->ListSortOrder(), Qt::DescendingOrder);
    // Folders are not kept on top when the order is reversed: Home, first in ascending order,
    // comes last although the list holds entries too.
    EXPECT_EQ(Listed().last(), QString("  Home  "));
    EXPECT_TRUE(D->Action("acSortDesc")->isChecked());
    D->vtEntriesHeader->sectionClicked(colModified);
    EXPECT_EQ(D->ListSortOrder(), Qt::AscendingOrder);
    EXPECT_TRUE(D->Action("acByModified")->isChecked());
    // The column is kept per list mode.
    D->SelectItem(TrashNodeFingerprint, "");
    EXPECT_EQ(D->vtEntriesHeader->sortIndicatorSection(), 1);
    // The location column is shown for the trash, as it is for search results, and hidden again
    // once a normal folder is selected.
    EXPECT_FALSE(D->vtEntriesHeader->isSectionHidden(colLocation));
    EXPECT_EQ(D->EntryModel()->HeaderText(colLocation), QString("Original location"));
    D->SelectItem("", "");
    EXPECT_TRUE(D->vtEntriesHeader->isSectionHidden(colLocation));
    // Grouping by category puts headers into the list.
    D->Action("acGroupCategory")->trigger();
    EXPECT_EQ(Options().GroupMode, 2);
    // The first row is now a category header, which has a valid index but no item behind it.
    EXPECT_EQ(D->EntryModel()->ItemAt(D->EntryModel()->index(0, 0)), nullptr);
}

TEST_F(DisplayTest, MovingNonEmptyFoldersAsksFirst)
{
    QStringList asked;
    bool answer = false;
    // The probe is static and the replacement refers to the local variables asked and answer, so
    // the saved one has to return before they go out of scope.
    auto saved = TMainViewDisplay::ConfirmProbe();
    TMainViewDisplay::ConfirmProbe() = [&](QWidget*, const QString& text) {
        asked << text;
        return answer;
    };
    // Empty folders and plain entries: no question.
    EXPECT_NO_THROW(D->ConfirmMoveFolders({F->Home, F->Mail}));
    EXPECT_TRUE(asked.isEmpty());
    // Work now holds three items at all depths: the folder Projects, and in it "Deep entry" and
    // "Second". The count in the question therefore includes subfolders and what is inside them.
    AddEntry(F->Projects->SubItems(), icPassword, "Second", {});
    // Refusing is reported by throwing EAbort, which stops the caller's move; accepting simply
    // returns.
    EXPECT_THROW(D->ConfirmMoveFolders({F->Work}), EAbort);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QString("The folder \"Work\" is not empty and contains 3 subitems. Are you sure you want "
                                "to move it?"));
    answer = true;
    // Home gains one entry, so the two folders together contain 3 + 1 = 4 items. With several
    // folders the question gives the sum and no names.
    AddEntry(F->Home->SubItems(), icPassword, "Third", {});
    EXPECT_NO_THROW(D->ConfirmMoveFolders({F->Work, F->Home}));
    EXPECT_EQ(asked[1], QString("The folders are not empty and contain 4 subitems. Are you sure you want to move them?"));
    // A name that looks like a placeholder is shown as it is.
    F->Work->SetID(QStringLiteral("50%d %s off"));
    EXPECT_NO_THROW(D->ConfirmMoveFolders({F->Work}));
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[2], QString("The folder \"50%d %s off\" is not empty and contains 3 subitems. Are you sure you "
                                "want to move it?"));
    // Switched off by the user: no question.
    Module->WarningStorage->Warnings()[wnMovingFolders]->Checked = true;
    // If the question were asked in spite of the switch, this answer would make the call throw and
    // the list of questions grow to four.
    answer = false;
    EXPECT_NO_THROW(D->ConfirmMoveFolders({F->Work}));
    EXPECT_EQ(asked.size(), 3);
    TMainViewDisplay::ConfirmProbe() = saved;
}

TEST_F(DisplayTest, FolderMenuShowsOnlyEnabledCommands)
{
    // The rectangles of tree nodes come from the laid out view, so it is shown before visualRect
    // is used to place the menu.
    D->show();
    D->SelectItem("F-WORK", "");
    const QModelIndex work = D->SelectedFolderNode();
    const QRect rect = D->vtFolders->visualRect(work);
    emit D->vtFolders->customContextMenuRequested(rect.center());
    QStringList names;
    for (QAction* a : D->pmGroups->actions())
        if (!a->isSeparator())
            names << (a->menu() ? "menu" : a->objectName());
    // Closed here so that the visibility check at the end tells whether the second request opened
    // the menu, not whether the first one left it open.
    D->pmGroups->hide();
    EXPECT_TRUE(names.contains("acExpandAll"));
    EXPECT_FALSE(names.contains("acCollapseAll")) << "the node is collapsed";
    EXPECT_TRUE(names.contains("menu"));
    // The virtual nodes without a menu of their own show none.
    emit D->vtFolders->customContextMenuRequested(D->vtFolders->visualRect(D->FindModeNode(vmTypes)).center());
    EXPECT_FALSE(D->pmGroups->isVisible());
}

// ---- quick search ----

TEST_F(DisplayTest, KeystrokesWithinTheDelaySearchOnce)
{
    // A delay long enough that a stalled machine cannot use up half of it between a keystroke
    // and the look at the timer.
    Options().SearchDelay = 1000;
    D->show();
    for (const char* text : {"M", "Ma", "Mai"}) {
        D->edtSearch->setText(text);
        D->edtSearchChange(D->edtSearch);
        // Each keystroke starts the whole delay again.
        ASSERT_TRUE(D->TimerSearch->isActive());
        // The wait below ends with 500 ms or less on the timer. More than 500 ms after the next
        // keystroke is therefore possible only if the timer was started again.
        EXPECT_GT(D->TimerSearch->remainingTime(), 500) << text;
        // Half the delay passes before the next keystroke; no events run, so the timer cannot
        // search meanwhile.
        while (D->TimerSearch->remainingTime() > 500) QThread::msleep(5);
    }
    // No events have run yet, so the timer had no chance to fire. A count of zero shows that the
    // change handler does not search by itself.
    EXPECT_EQ(D->SearchCount, 0);
    // Waiting here runs the event loop, which lets the timer fire and start the one search, with
    // the last text "Mai".
    QTRY_COMPARE_WITH_TIMEOUT(D->SearchCount, 1, 10000);
    // No second search is due.
    EXPECT_FALSE(D->TimerSearch->isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(D->SearchCount, 1);
    EXPECT_EQ(D->CurrentListMode, vmSearch);
    EXPECT_EQ(Listed(), QStringList{"Mail"});
    EXPECT_FALSE(D->vtEntriesHeader->isSectionHidden(colLocation));
    EXPECT_EQ(D->edtPath->currentText(), QString("Search Results"));
    EXPECT_EQ(D->lblDetailHeader->text(), QString("Search Results"));
}

TEST_F(DisplayTest, ZeroDelaySearchesOnEnterOnly)
{
    Options().SearchDelay = 0;
    D->edtSearch->setText("Deep");
    D->edtSearchChange(D->edtSearch);
    EXPECT_FALSE(D->TimerSearch->isActive()) << "no search is due";
    // Gives a search that was queued by mistake the chance to run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(D->SearchCount, 0);
    EXPECT_TRUE(D->edtSearchKeyUp(Qt::Key_Return));
    EXPECT_EQ(D->SearchCount, 1);
    EXPECT_EQ(Listed(), QStringList{"Deep entry"});
    // A blank query never searches.
    D->edtSearch->setText("   ");
    // Enter is handled as before, but the count stays at 1 because a query of blanks is dropped
    // before a search starts.
    D->edtSearchKeyUp(Qt::Key_Return);
    EXPECT_EQ(D->SearchCount, 1);
}

TEST_F(DisplayTest, ScopeUseRightFoldersAndExpired)
{
    // The root is the selected node here, so this search covers the normal folders and must not
    // reach into the trash. The trash is searched once its own node is selected.
    D->edtSearch->setText("Trashed");
    D->edtSearchKeyUp(Qt::Key_Return);
    EXPECT_TRUE(Listed().isEmpty());
    D->SelectItem(TrashNodeFingerprint, "");
    D->edtSearchKeyUp(Qt::Key_Return);
    EXPECT_EQ(Listed(), QStringList{"Trashed"});
    // Any other node searches the whole database; folders match as well as their entries.
    D->SelectItem("F-PROJECTS", "");
    // Projects holds just "Deep entry", so finding Work and Office shows that the search is not
    // limited to the selected folder.
    D->edtSearch->setText("o");
    D->edtSearchKeyUp(Qt::Key_Return);
    const QStringList all = Listed();
    EXPECT_TRUE(all.contains("Work"));
    EXPECT_TRUE(all.contains("Projects"));
    EXPECT_TRUE(all.contains("Office"));
    EXPECT_FALSE(all.contains("Old")) << "expired matches are hidden";
    // A match left out because it has expired is still counted, which lets the display say how
    // many are hidden.
    EXPECT_EQ(D->EntryModel()->Hidden(), 1);
    // Entries the user may not use are never listed.
    F->ByKind[icLicense]->SetAccessDenyFlag(arUse);
    D->edtSearchKeyUp(Qt::Key_Return);
    EXPECT_FALSE(Listed().contains("Office"));
}

TEST_F(DisplayTest, EscapeTwiceClearsAndDownSelectsTheFirstResult)
{
    D->show();
    QApplication::setActiveWindow(D.get());
    D->edtSearch->setText("e");
    D->edtSearchKeyUp(Qt::Key_Return);
    ASSERT_FALSE(Listed().isEmpty());
    // The first Escape marks the search as aborted, even though it has already finished, and keeps
    // the text. The second one clears the text and brings back the list of the folder.
    D->edtSearchKeyUp(Qt::Key_Escape);
    EXPECT_EQ(D->edtSearch->text(), QString("e"));
    EXPECT_TRUE(D->SearchAborted());
    D->edtSearchKeyUp(Qt::Key_Escape);
    EXPECT_TRUE(D->edtSearch->text().isEmpty());
    EXPECT_EQ(D->CurrentListMode, vmNormal);
    EXPECT_EQ(Listed().size(), F->Db->Passwords().Count());

    D->edtSearch->setText("Deep");
    D->edtSearchKeyUp(Qt::Key_Return);
    // Down both picks the first row and ends the search, so that later results cannot move the
    // list under the selection.
    EXPECT_TRUE(D->edtSearchKeyUp(Qt::Key_Down));
    EXPECT_EQ(D->ActiveInfoItem(), F->Deep);
    EXPECT_TRUE(D->SearchAborted());
    // Selecting a result makes its folder the current one for the next refresh.
    D->vtEntriesChange();
    EXPECT_EQ(Cur.CurrentNodeFinger, QString("F-PROJECTS"));
}

TEST_F(DisplayTest, AnotherFolderNodeStopsTheSearchAndKeepsItsList)
{
    // The folder changes from inside the walk, while PopulateSearchResults is still on the call
    // stack. After its pause the walk has to notice this before it adds another match, or "item"
    // entries would end up among those of Projects.
    SearchInterruptedBy([this] { D->SelectItem("F-PROJECTS", ""); });
    EXPECT_TRUE(D->SearchAborted());
    EXPECT_EQ(Listed(), QStringList{"Deep entry"}) << "the walk added nothing to the folder's list";
}

TEST_F(DisplayTest, AbortedSearchKeepsWhatItFound)
{
    const int total = SearchInterruptedBy([this] { D->edtSearchKeyUp(Qt::Key_Escape); });
    EXPECT_TRUE(D->SearchAborted());
    // How many matches are found before the first pause depends on the order of the walk, so the
    // test asks for fewer than all 1000 and no exact number.
    EXPECT_LT(Listed().size(), total);
}

// ---- details panel ----

TEST_F(DisplayTest, DetailRowsByKind)
{
    // Kinds are the DetailKind numbers from top to bottom. Read against the captions and texts
    // checked further down, 4 is a user name, 2 a masked value, 3 a URL, 18 the TOTP code, 7 the
    // comment, 16 a card number and 17 an IBAN; 0 is plain text such as the importance. A new or
    // moved row changes these lists.
    const struct {
        TInfoClass Kind;
        QList<int> Kinds;
    } cases[] = {
        {icPassword, {4, 2, 3, 2, 18, 0, 0, 0, 0, 7}},
        {icCreditCard, {0, 16, 2}},
        {icECCard, {17, 2}},
        {icEncryptedFile, {}},
        {icDocument, {0, 0}},
        {icRDP, {4, 3, 0}},
        {icTeamViewer, {1, 1, 0}},
        {icPasskey, {4, 0, 0}},
        {icInformation, {}},
    };
    for (const auto& c : cases) {
        TInfo2Item* entry = F->ByKind[c.Kind];
        SCOPED_TRACE(entry->ID().toStdString());
        Select(entry);
        EXPECT_EQ(D->lblDetailHeader->text(), entry->ID());
        // Collected for the failure message, so that a wrong list of numbers comes with the
        // captions and texts that caused it.
        QStringList shown;
        for (const TRow& r : Rows())
            shown << QString("%1=%2(%3)").arg(r.Caption, r.Text).arg(r.Kind);
        EXPECT_EQ(Kinds(), c.Kinds) << shown.join(" | ").toStdString();
    }
    Select(F->Mail);
    const QList<TRow> rows = Rows();
    QStringList captions;
    for (const TRow& r : rows)
        captions << r.Caption;
    EXPECT_EQ(captions, (QStringList{"User name", "Password", "URL", "PIN", "TOTP", "Importance", "Author",
                                     "Last modified", "Category", "Comments"}));
    EXPECT_EQ(rows[5].Text, QString("High"));
    EXPECT_EQ(rows[9].Text, QString("first line\nsecond line"));
    EXPECT_EQ(D->lblType->text(), QString("Password"));
    // Card numbers and IBANs in groups of four; an RDP host with two backslashes.
    Select(F->ByKind[icCreditCard]);
    EXPECT_EQ(Rows()[1].Text, QString("4111 1111 1111 1111"));
    Select(F->ByKind[icECCard]);
    EXPECT_EQ(Rows()[0].Text, QString("DE44 5001 0517 5407 3249 31"));
    Select(F->ByKind[icRDP]);
    EXPECT_EQ(Rows()[1].Text, QString("\\\\host1"));
    Select(F->ByKind[icDocument]);
    // The size is written with the system's decimal sign, "2.00 KB" or "2,00 KB", so the expected
    // text is built from the same locale.
    EXPECT_EQ(Rows()[0].Text, QLocale::system().toString(2.0, 'f', 2) + " KB");
    // The information text fills the comment box instead of rows.
    Select(F->ByKind[icInformation]);
    // The display is not shown in this test, so isVisible would be false for every widget in it.
    // isVisibleTo asks whether the box would appear if the display did.
    EXPECT_TRUE(D->memComments->isVisibleTo(D.get()));
    EXPECT_EQ(D->memComments->toPlainText(), QString("Just some information"));
}

// One moment and one custom date field, in each language: the list's "Modified" column and the
// details panel's "Last modified" as the language writes a date and time (no time zone's empty
// brackets), the date field as a date in the panel and on the clipboard, never its day number.
TEST_F(DisplayTest, DatesAndDateFieldsReadAsEachLanguageWritesThem)
{
    TInfo2Item* entry = F->Mail;
    entry->SetCDate(fl::EncodeDateTime(2026, 12, 16, 20, 55, 23));
    TPswField* renewal = entry->Fields().Add();
    renewal->SetName("Renewal");
    renewal->SetType_(ftDate);
    // A date field keeps its day as a number in text form. This is the raw value that must not
    // appear in the panel or on the clipboard.
    const QString dayNumber = QString::number(qint64(fl::EncodeDate(2026, 12, 16)));
    renewal->SetValue(dayNumber);
    TPswField* unset = entry->Fields().Add(); // a date field that holds no day: no row
    unset->SetName("Unset");
    unset->SetType_(ftDate);
    unset->SetValue("0");
    // Both tables are indexed by language - 1, so their order has to follow the language numbers,
    // which start at 1.
    const char* const moment[] = {"16 Dec 2026 20:55:23", "16.12.26 20:55:23", "16/12/2026 20:55:23",
                                  "16/12/26 20:55:23", "16-12-2026 20:55:23"};
    const char* const day[] = {"16 Dec 2026", "16.12.26", "16/12/2026", "16/12/26", "16-12-2026"};
    ClipboardCopyHooks().Notification = [](const QString&) {};
    // English as a "C" system writes it; another system's English keeps its own region.
    const bool exactEnglish = QLocale::system().language() == QLocale::C;
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        const fl::test::TLanguageScope scope(language);
        Select(entry);
        D->ShowDetails(); // the same selection keeps its panel; rebuilt as a language change does
        const QModelIndex index = D->FindEntryNode(entry);
        // Reads the list's own cell through the model, so that the panel can be compared with what
        // the list really shows.
        const QString listed = index.siblingAtColumn(colModified).data().toString();
        QString lastModified, date;
        bool unsetShown = false;
        for (const TRow& r : Rows()) {
            if (r.Caption.startsWith("Renewal"))
                date = r.Text;
            unsetShown = unsetShown || r.Caption.startsWith("Unset");
            // Accepts the 24-hour and the 12-hour form, since the English of some systems writes
            // 20:55:23 as 8:55:23 PM.
            if (r.Text.contains("20:55:23") || r.Text.contains("8:55:23"))
                lastModified = r.Text;
        }
        EXPECT_EQ(lastModified, listed);
        // The pattern finds a pair of round or square brackets with nothing but blanks inside, or
        // a blank at the end of the text.
        EXPECT_FALSE(listed.contains(QRegularExpression("[(\\[]\\s*[)\\]]|\\s$"))) << listed.toStdString();
        EXPECT_FALSE(unsetShown);
        EXPECT_NE(date, dayNumber);
        if (language != langEnglish || exactEnglish) {
            EXPECT_EQ(listed, QString::fromUtf8(moment[language - 1]));
            EXPECT_EQ(date, QString::fromUtf8(day[language - 1]));
        }
        // Its copy button copies what it shows.
        QToolButton* copy = nullptr;
        // A copy button knows its row through the ValueLabel property. Kind 5 is the date field,
        // and the unset one has no row, so there is one such button.
        for (QToolButton* b : D->ScrollBoxContent->findChildren<QToolButton*>("btnCopy"))
            if (auto* label = qobject_cast<QLabel*>(b->property("ValueLabel").value<QObject*>());
                label && label->property("DetailKind").toInt() == 5)
                copy = b;
        ASSERT_TRUE(copy);
        // Clears the count of copies in every round, so that the copies made for one language do
        // not add to those of the next.
        ResetCopyAttempts();
        copy->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), date);
    }
    ClearClipboardOnExit();
    ClipboardCopyHooks() = TClipboardCopyHooks();
    ResetCopyAttempts();
}

TEST_F(DisplayTest, NoPlainSecretInAnyWidgetOfThePanel)
{
    Select(F->Mail);
    int passwordRows = 0;
    for (const TRow& r : Rows())
        if (r.Kind == 2) {
            ++passwordRows;
            // The password and the PIN show the same twelve asterisks, so the mask says nothing
            // about the length of the value.
            EXPECT_EQ(r.Text, QString(12, '*'));
        }
    EXPECT_EQ(passwordRows, 2);
    // Goes through all descendants, including objects that are not widgets, and also reads
    // tooltips, accessible names and dynamic properties. A secret kept in one of those for a
    // button's use would be found as well.
    for (QObject* o : D->pnlDetails->findChildren<QObject*>()) {
        QStringList texts;
        if (auto* l = qobject_cast<QLabel*>(o))
            texts << l->text() << l->toolTip();
        if (auto* t = qobject_cast<QTextEdit*>(o))
            texts << t->toPlainText();
        if (auto* w = qobject_cast<QWidget*>(o))
            texts << w->toolTip() << w->accessibleName();
        for (const QByteArray& name : o->dynamicPropertyNames())
            texts << o->property(name).toString();
        for (const QString& text : texts) {
            EXPECT_FALSE(text.contains(kPlainPassword)) << o->objectName().toStdString();
            EXPECT_FALSE(text.contains("4711")) << o->objectName().toStdString();
            // Compared without regard to case, because the secret in other letters would still be
            // the secret.
            EXPECT_FALSE(text.contains(kTotpSecret, Qt::CaseInsensitive)) << o->objectName().toStdString();
        }
    }
    // Reveal shows the value while held and counts two uses.
    const int uses = F->Mail->UsageCount();
    auto* reveal = D->ScrollBoxContent->findChildren<QToolButton*>("btnReveal").value(0);
    ASSERT_NE(reveal, nullptr);
    D->RevealDetailValue(reveal);
    EXPECT_EQ(Rows()[1].Text, kPlainPassword);
    D->HideDetailValue(reveal);
    EXPECT_EQ(Rows()[1].Text, QString(12, '*'));
    EXPECT_EQ(F->Mail->UsageCount(), uses + 2);
}

TEST_F(DisplayTest, SameSelectionKeepsThePanelAndUrlClickGoesToTheOpener)
{
    int rebuilt = 0;
    QObject::connect(D.get(), &TMainViewDisplay::SelectionChanged, [&] { ++rebuilt; });
    Select(F->Mail);
    D->vtEntriesChange();
    // Select already calls the change handler, so this was at least the second call for the same
    // entry. SelectionChanged counts rebuilds of the panel, not calls of the handler.
    EXPECT_EQ(rebuilt, 1);
    Select(F->ByKind[icCreditCard]);
    EXPECT_EQ(rebuilt, 2);

    Select(F->Mail);
    QStringList opened;
    auto saved = OpenEntryURLRoutine();
    // Takes the place of the real opener, so no browser starts, and records entry, address and
    // wait time. A plain click gives a wait of 0, hence the "/0" at the end of the expected text.
    SetOpenEntryURLRoutine([&](TInfo2Item* entry, const QString& url, uint32_t wait) {
        opened << entry->ID() + "=" + url + "/" + QString::number(wait);
        return true;
    });
    QLabel* url = nullptr;
    for (QLabel* l : D->ScrollBoxContent->findChildren<QLabel*>("lblValue"))
        if (l->property("DetailKind").toInt() == 3)
            url = l;
    ASSERT_NE(url, nullptr);
    QTest::mouseClick(url, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"Mail=https://mail.example/0"});
    SetOpenEntryURLRoutine(saved);
}

TEST_F(DisplayTest, LockedSecondPasswordHidesPasswordAndCustomFields)
{
    // The hash marks the entry as having a second password, and nothing in this test unlocks it.
    // The rows for the password and the custom field must then be missing altogether, not just
    // masked.
    F->Mail->SetHash("locked");
    Select(F->Mail);
    QStringList captions;
    for (const TRow& r : Rows())
        captions << r.Caption;
    EXPECT_FALSE(captions.contains("Password"));
    EXPECT_FALSE(captions.contains("PIN"));
    F->ByKind[icECCard]->SetHash("locked");
    Select(F->ByKind[icECCard]);
    EXPECT_TRUE(Kinds().contains(2)) << "banking cards still show a masked password row";
}

TEST_F(DisplayTest, SecondsLeftFromTheInjectedClock)
{
    auto saved = TMainViewDisplay::UnixTimeProbe();
    // 1700000007 % 30 is 27, so 3 seconds are left and the label reads "[3]". Adding those 3 gives
    // 1700000010, a multiple of 30, where the label must read "[30]" and not "[0]".
    int64_t now = 1700000007; // some moment inside a period
    TMainViewDisplay::UnixTimeProbe() = [&now] { return now; };
    Select(F->Mail);
    // Index 4 is the code's label: user name, password, URL and PIN come before it.
    auto* value = D->ScrollBoxContent->findChildren<QLabel*>("lblValue").value(4);
    auto* remaining = D->ScrollBoxContent->findChild<QLabel*>("lblRemaining");
    ASSERT_NE(value, nullptr);
    ASSERT_NE(remaining, nullptr);
    // The label stays empty until the first tick, which the test gives by calling the timer's
    // handler itself.
    EXPECT_TRUE(remaining->text().isEmpty());
    D->TimerTOTPTimer(value);
    EXPECT_EQ(remaining->text(), QString("[%1]").arg(30 - now % 30));
    now += 30 - now % 30; // a new code starts
    D->TimerTOTPTimer(value);
    EXPECT_EQ(remaining->text(), QString("[30]"));
    EXPECT_EQ(value->text().size(), 6);
    TMainViewDisplay::UnixTimeProbe() = saved;
}

TEST_F(DisplayTest, NodesOfDeletedItemsGo)
{
    Options().HideExpiredList = true;
    D->SelectItem("", "");
    // Counts the visible rows; the expired entry is not among them but in Hidden.
    const int rows = D->EntryModel()->rowCount();
    D->DeleteNodeEntry(F->Mail);
    D->DeleteNodeEntry(F->Expired); // a hidden one
    // Removing Mail takes away one row, while removing the hidden entry changes just the hidden
    // count, from 1 to 0. Total covers both kinds, so it now equals the rows that are left.
    EXPECT_EQ(D->EntryModel()->rowCount(), rows - 1);
    EXPECT_FALSE(D->FindEntryNode(F->Mail).isValid());
    EXPECT_EQ(D->EntryModel()->Hidden(), 0);
    EXPECT_EQ(D->EntryModel()->Total(), rows - 1);
    // A deleted folder's node goes and its parent is shown.
    D->SelectItem("F-PROJECTS", "");
    // Takes the node out of the display and leaves the folder itself alone, which is why its
    // collection can still be looked up on the next line.
    D->DeleteNodeFolder(&F->Projects->SubItems());
    EXPECT_FALSE(D->FindFolderNode(&F->Projects->SubItems()).isValid());
    EXPECT_EQ(Folder()->Entries, &F->Work->SubItems());
}

// A click moves the tree's current node before its selection: list and details show the folder
// clicked, not the one before it.
TEST_F(DisplayTest, AFolderClickedIsTheOneListedAndDescribed)
{
    D->show();
    // Projects lies inside Work, and a node under a collapsed parent has no rectangle to click on.
    D->vtFolders->expandAll();
    D->SelectItem("", "");
    ASSERT_EQ(D->lblDetailHeader->text(), QString("My Passwords"));
    for (TInfo2Item* folder : {F->Work, F->Projects}) {
        SCOPED_TRACE(folder->ID().toStdString());
        const QModelIndex node = D->FindFolderNode(&folder->SubItems());
        ASSERT_TRUE(node.isValid());
        D->vtFolders->scrollTo(node);
        // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
        // tree widget. A display lagging one step behind would describe "My Passwords" for Work
        // and "Work" for Projects.
        QTest::mouseClick(D->vtFolders->viewport(), Qt::LeftButton, {}, D->vtFolders->visualRect(node).center());
        EXPECT_EQ(Folder()->Entries, &folder->SubItems());
        EXPECT_EQ(D->lblDetailHeader->text(), folder->ID());
        EXPECT_EQ(D->edtPath->currentText(), folder->ID());
    }
}

// The name column takes what the others leave, but never less than a readable width: without
// room the list scrolls sideways; with room again the column stretches.
TEST_F(DisplayTest, TheNameColumnStaysReadableWhateverTheOthersTake)
{
    D->show();
    // Gives the list most of the width. The events run afterwards let the layout settle before the
    // columns are measured.
    D->Splitter1->setSizes({100, 1000, 100});
    QApplication::processEvents();
    TViewHeader* h = D->vtEntriesHeader;
    const int readable = h->ReadableWidth(colDescription);
    EXPECT_GE(readable, D->fontMetrics().horizontalAdvance(QStringLiteral("Description")));
    // Two and a half times the smallest section size, in whole pixels: a minimum of 30 would ask
    // for at least 75.
    EXPECT_GE(readable, 5 * h->minimumSectionSize() / 2);
    // The two columns together take 1800 pixels, more than the whole display, so nothing would be
    // left over for the name column.
    h->resizeSection(colURL, 900);
    h->resizeSection(colUsername, 900);
    QApplication::processEvents();
    EXPECT_GE(h->sectionSize(colDescription), readable);
    // Room again: the column takes the rest.
    h->resizeSection(colURL, 60);
    h->resizeSection(colUsername, 60);
    QApplication::processEvents();
    int others = 0;
    for (int i = 0; i < h->count(); ++i)
        if (i != colDescription && !h->isSectionHidden(i))
            others += h->sectionSize(i);
    // An exact match: the visible columns together fill the viewport, with neither a gap nor a
    // scroll range.
    EXPECT_EQ(h->sectionSize(colDescription), h->viewport()->width() - others);
    EXPECT_GT(h->sectionSize(colDescription), readable);
}

TEST_F(DisplayTest, FolderSummaryCountsAndSeveralEntries)
{
    Options().HideExpiredList = true;
    D->SelectItem("", "");
    // With no entry selected the panel describes the folder. Its total includes the expired entry,
    // which is also reported as hidden.
    D->vtEntries->clearSelection();
    D->vtEntriesChange();
    const int total = F->Db->Passwords().Count();
    EXPECT_EQ(D->lblDetailHeader->text(), QString("My Passwords"));
    EXPECT_EQ(D->lblType->text(), QString("%1 items (1 hidden)").arg(total));
    EXPECT_FALSE(D->btnFavorite->isVisible());
    // A folder entry: counts of what is below it.
    Select(F->Work);
    EXPECT_EQ(D->lblType->text(), QString("Folder"));
    const QList<TRow> rows = Rows();
    ASSERT_GE(rows.size(), 3);
    // "Deep entry" is not directly in Work but in its subfolder Projects, so the count has to go
    // down through the levels.
    EXPECT_EQ(rows[1].Text, QString("1")); // passwords below
    EXPECT_EQ(rows[2].Text, QString("1")); // folders below
    // Two entries.
    D->vtEntries->selectionModel()->select(D->FindEntryNode(F->Mail),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    D->vtEntriesChange();
    EXPECT_EQ(D->lblDetailHeader->text(), QString("Multiple elements selected"));
    EXPECT_EQ(D->lblType->text(), QString("2 items"));
    EXPECT_TRUE(Rows().isEmpty());
}

} // namespace

namespace {

TEST_F(DisplayTest, CopyButtonsGoThroughTheClipboardRoutine)
{
    QStringList notices;
    ClipboardCopyHooks().Notification = [&](const QString& text) { notices << text; };
    int asked = 0;
    SetAccessPermissionPrompt([&] {
        ++asked;
        return true;
    });
    ResetCopyAttempts();
    Select(F->Mail);
    // Password and PIN share kind 2. Keeping the first button found makes sure that the one
    // clicked below belongs to the password.
    QHash<int, QToolButton*> copyByKind;
    for (QToolButton* b : D->ScrollBoxContent->findChildren<QToolButton*>("btnCopy"))
        if (auto* label = qobject_cast<QLabel*>(b->property("ValueLabel").value<QObject*>()))
            if (!copyByKind.contains(label->property("DetailKind").toInt())) // the first row of a kind
                copyByKind.insert(label->property("DetailKind").toInt(), b);
    ASSERT_TRUE(copyByKind.contains(2) && copyByKind.contains(3));
    copyByKind[2]->click();
    // The label shows asterisks, yet the copy is the real value, so the button takes it from the
    // entry and not from the text on screen.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kPlainPassword);
    EXPECT_TRUE(ClipboardHoldsOurText());
    // The running timer belongs to the clipboard routine, so a copied password is not left without
    // a pending timeout.
    EXPECT_TRUE(ClipboardTimer()->isActive());
    copyByKind[3]->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("https://mail.example"));
    EXPECT_EQ(notices.size(), 2);
    EXPECT_EQ(LastCopiedEntryFingerprint(), F->Mail->FingerPrint());
    EXPECT_EQ(asked, 0); // one entry: no question
    ClearClipboardOnExit();
    EXPECT_FALSE(ClipboardHoldsOurText());
    // The prompt and the notification hook refer to local variables of this test, so both are
    // taken out before it ends.
    SetAccessPermissionPrompt(nullptr);
    ClipboardCopyHooks() = TClipboardCopyHooks();
    ResetCopyAttempts();
}

} // namespace
