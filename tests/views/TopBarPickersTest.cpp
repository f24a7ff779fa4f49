// The top bar's pickers, search and field buttons on a database opened in a real view: folder
// tree with favourite folders, the entry lists of every kind of node, the expired-entry options,
// the stored entry, the search, the drop-down window, the enabling of the buttons and the TAN menu.
#include "EntryOpsEnv.h"

#include "model/flFields.h"
#include "platform/flDateTime.h"
#include "server/flServerData.h"
#include "views/flMainViewDisplay.h"
#include "views/flMenuColumns.h"
#include "views/flViewModels.h"
#include "views/topbar/flTopBar.h"
#include "views/topbar/flTopBarPopup.h"
#include "views/topbar/flTopBarSearch.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {

// The fixture opens a database in a real view, fills it with a small tree and puts a parentless
// bar on top. The tests call the bar's handlers directly and read the result from its pickers.
// Folders and entries get fixed fingerprints, so the view's stored node and item can be compared
// with literals. The raw item pointers refer into the open database and mean nothing once it is
// closed.
class TopBarPickersTest : public EntryOpsTest {
protected:
    void SetUp() override
    {
        EntryOpsTest::SetUp();
        // A fatal failure here ends SetUp and googletest skips the test body, but TearDown still
        // runs. Bar is then null, which its reset tolerates.
        ASSERT_NE(Open(QStringLiteral("bar.frld"), 0), nullptr);
        TPassFile& db = *Db();
        Work = Folder(db.Passwords(), "Work", "F-WORK");
        // Zeta goes in before Alpha, so a picker that kept insertion order would fail the expected
        // "Alpha, Zeta".
        Zeta = Entry(Work->SubItems(), icPassword, "Zeta", "E-ZETA");
        Alpha = Entry(Work->SubItems(), icPassword, "Alpha", "E-ALPHA");
        Alpha->SetCategory(QStringLiteral("abc"));
        Projects = Folder(Work->SubItems(), "Projects", "F-PROJ");
        Deep = Entry(Projects->SubItems(), icPassword, "Deep", "E-DEEP");
        // Differs from Alpha's category in case only. The categories root must still list both
        // entries.
        Deep->SetCategory(QStringLiteral("ABC"));
        Folder(db.Passwords(), "Home", "F-HOME");
        Mail = Entry(db.Passwords(), icPassword, "Mail", "E-MAIL");
        Mail->SetLogin(QStringLiteral("anna.lindqvist"));
        Mail->SetPass(QStringLiteral("s3cret"));
        Mail->SetURL(QStringLiteral("https://mail.example"));
        Mail->SetCategory(QStringLiteral("Mail"));
        Mail->SetTemplate(QStringLiteral("<USER><TAB><PASS><ENTER>"));
        TPswField* pin = Mail->Fields().Add();
        pin->SetName(QStringLiteral("PIN"));
        pin->SetValue(QStringLiteral("4711"));
        Card = Entry(db.Passwords(), icCreditCard, "Card", "E-CARD");
        Old = Entry(db.Passwords(), icPassword, "Old", "E-OLD");
        // Ten days before today, which makes this the one expired entry and so the one the hide
        // options remove from the expected lists.
        Old->SetEDate(fl::Date() - 10);
        Old->SetCategory(QStringLiteral("abc"));
        Note = Entry(db.Passwords(), icInformation, "Note", "E-NOTE");
        // Field 0 is used without being added, so a new entry of this kind must come with at least
        // one field. For Mail the PIN field has to be added first.
        Note->Fields()[0]->SetValue(QStringLiteral("some text"));
        // No expected list names this entry, so it fails a test as soon as a picker or the search
        // reaches into the recycle bin.
        Entry(db.TrashCan(), icPassword, "Trashed", "E-TRASH");
        // A deliberate mix: a folder, which becomes a child node of the favourites root, two
        // entries, which go to the entry picker, and a fingerprint that matches nothing and has to
        // be skipped.
        db.Favorites = {QStringLiteral("F-WORK"), QStringLiteral("E-MAIL"), QStringLiteral("E-OLD"),
                        QStringLiteral("MISSING")};
        // Runs after the last fingerprint is set and before the bar is filled, so that the index
        // matches the finished tree.
        db.RebuildIndex();
        // The options outlive a test, and the hide-expired test leaves both of these on. Setting
        // them here keeps the results independent of the order in which the tests run.
        Options().HideExpiredList = false;
        Options().HideExpiredSearch = false;
        // Every slot gets the same column, so the expected order is alphabetical whichever root or
        // folder is clicked.
        View()->Display->SortColumns.fill(2); // by description
        Bar = std::make_unique<TfrmTopBar>(nullptr);
        Bar->InitTopBar(&db);
    }
    void TearDown() override
    {
        // The bar goes first because it holds pointers to the database and its items, which the
        // base class may take down next.
        Bar.reset();
        EntryOpsTest::TearDown();
    }
    // Neither this helper nor Entry calls AddToIndex. Items they create rely on the RebuildIndex
    // at the end of SetUp, so a test that adds more of them later has to index them itself.
    static TInfo2Item* Folder(TInfo2Items& list, const char* name, const char* finger)
    {
        TInfo2Item* f = AddFolder(list, QString::fromLatin1(name));
        f->SetFingerPrint(QString::fromLatin1(finger));
        return f;
    }
    static TInfo2Item* Entry(TInfo2Items& list, TInfoClass kind, const char* name, const char* finger)
    {
        TInfo2Item* e = list.AddEntry(kind);
        e->SetID(QString::fromLatin1(name));
        e->SetFingerPrint(QString::fromLatin1(finger));
        return e;
    }
    // The captions of the entry picker in order.
    QStringList Entries() const
    {
        QStringList out;
        for (int i = 0; i < Bar->cbEntry->count(); ++i) out << Bar->cbEntry->itemText(i);
        return out;
    }
    // Searches the top-level rows for the first node of the given mode and returns an invalid
    // index if there is none. The result is a plain, non-persistent index, so fetch it again after
    // InitTrees instead of keeping it.
    QModelIndex Root(TViewMode mode) const
    {
        TFolderTreeModel* m = Bar->FFolderModel;
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->NodeData(m->index(r, 0))->Mode == mode) return m->index(r, 0);
        return {};
    }
    // Goes straight to the handler, so the drop-down tree does not have to be visible.
    void Click(const QModelIndex& node) { Bar->vtFoldersNodeClick(node); }

    std::unique_ptr<TfrmTopBar> Bar;
    TInfo2Item *Work = nullptr, *Projects = nullptr, *Zeta = nullptr, *Alpha = nullptr, *Deep = nullptr,
               *Mail = nullptr, *Card = nullptr, *Old = nullptr, *Note = nullptr;
};

// One favourites list feeds two places: its folders become child nodes, its entries fill the
// picker. Clicking such a child does not stay under the favourites but jumps to the folder's node
// in the database tree.
TEST_F(TopBarPickersTest, AFavouriteFolderOpensItsOwnNodeAndTheFavouritesListOnlyEntries)
{
    const QModelIndex favorites = Root(vmFavorites);
    ASSERT_TRUE(favorites.isValid());
    ASSERT_EQ(Bar->FFolderModel->rowCount(favorites), 1) << "only the favourite that is a folder";
    Click(favorites);
    EXPECT_EQ(J(Entries()), "Mail\nOld") << "entries only; the folder and the missing one are skipped";
    EXPECT_EQ(Bar->SelectedItem(), Mail) << "the first one is chosen";
    // A click also writes the chosen node into the view's CurFile, the same state from which
    // InitTrees restores the selection.
    EXPECT_EQ(View()->CurFile.CurrentNodeFinger, FavoritesNodeFingerprint);

    Click(Bar->FFolderModel->index(0, 0, favorites));
    const QModelIndex shown = Bar->SelectedFolderNode();
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(Bar->FFolderModel->NodeData(shown)->Mode, vmNormal) << "the folder's own node in the database tree";
    EXPECT_EQ(TFolderTreeModel::OwnerOf(Bar->FFolderModel->NodeData(shown)), Work);
    EXPECT_EQ(Bar->SelectedCollection(), &Work->SubItems());
    EXPECT_EQ(J(Entries()), "Alpha\nZeta") << "its direct entries, by description";
    EXPECT_EQ(View()->CurFile.CurrentNodeFinger, QStringLiteral("F-WORK"));
    EXPECT_EQ(View()->CurFile.CurrentItemFinger, QStringLiteral("E-ALPHA"));
    EXPECT_EQ(Bar->cbFolder->currentText(), QStringLiteral("Work"));
}

// In top-bar mode the favourites command opens the bar's favourites; the view's tree stays put.
TEST_F(TopBarPickersTest, TheFavouritesCommandReachesTheTopBarInTopBarMode)
{
    // Starts on another root so that the later move to the favourites can only come from the
    // command.
    Click(Root(vmTypes));
    ASSERT_NE(Bar->SelectedFolderNode(), Root(vmFavorites));
    const QModelIndex viewNode = View()->Display->SelectedFolderNode();
    TopBarActive = true;
    SetTopBarForm(Bar.get());
    const bool triggered = Trigger("acFavorites");
    // The global form pointer and the flag are cleared before the first assertion after the
    // trigger. A fatal assertion returns at once and would otherwise leave the pointer on a bar
    // that TearDown destroys.
    SetTopBarForm(nullptr);
    TopBarActive = false;
    ASSERT_TRUE(triggered);
    EXPECT_EQ(Bar->SelectedFolderNode(), Root(vmFavorites));
    EXPECT_EQ(J(Entries()), "Mail\nOld");
    EXPECT_EQ(View()->Display->SelectedFolderNode(), viewNode);
    // Without the top bar the view selects its own favourites node.
    ASSERT_TRUE(Trigger("acFavorites"));
    const QModelIndex own = View()->Display->SelectedFolderNode();
    ASSERT_TRUE(own.isValid());
    EXPECT_EQ(View()->Display->CurrentListMode, vmFavorites);
}

TEST_F(TopBarPickersTest, TheTypesAndCategoriesRootsListEveryEntryAndHaveNoChildren)
{
    const QModelIndex types = Root(vmTypes), categories = Root(vmCategories);
    Click(types);
    EXPECT_EQ(J(Entries()), "Alpha\nCard\nDeep\nMail\nNote\nOld\nZeta") << "every kind, every folder";
    Click(categories);
    // The seven entries less Card, Note and Zeta, which were given no category.
    EXPECT_EQ(J(Entries()), "Alpha\nDeep\nMail\nOld") << "every entry that has a category";
    // Expanding gives a model that fills its children on demand the chance to do so. The row
    // counts are read only afterwards, so children added late would be noticed.
    Bar->vtFolders->expand(types);
    Bar->vtFolders->expand(categories);
    EXPECT_EQ(Bar->FFolderModel->rowCount(types), 0);
    EXPECT_EQ(Bar->FFolderModel->rowCount(categories), 0);
    EXPECT_FALSE(Bar->FFolderModel->hasChildren(types));
    EXPECT_FALSE(Bar->FFolderModel->hasChildren(categories));
}

TEST_F(TopBarPickersTest, HideExpiredListAndHideExpiredSearchLeaveTheExpiredEntryOut)
{
    // Each row holds the expected picker contents for one setting, and the rows differ by Old
    // alone. The Root column has just the direct entries of the database, so Alpha, Zeta and Deep,
    // which lie in folders, are absent.
    const struct {
        bool Hide;
        const char* Favorites;
        const char* Types;
        const char* Categories;
        const char* Root;
    } cases[] = {{false, "Mail\nOld", "Alpha\nCard\nDeep\nMail\nNote\nOld\nZeta", "Alpha\nDeep\nMail\nOld",
                  "Card\nMail\nNote\nOld"},
                 {true, "Mail", "Alpha\nCard\nDeep\nMail\nNote\nZeta", "Alpha\nDeep\nMail", "Card\nMail\nNote"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hide);
        Options().HideExpiredList = c.Hide;
        // The option was changed behind the bar's back, so the trees are set up again. The roots
        // are looked up anew after that because earlier indexes may no longer hold.
        Bar->InitTrees();
        Click(Root(vmFavorites));
        EXPECT_EQ(J(Entries()), c.Favorites);
        Click(Root(vmTypes));
        EXPECT_EQ(J(Entries()), c.Types);
        Click(Root(vmCategories));
        EXPECT_EQ(J(Entries()), c.Categories);
        Click(Root(vmNormal));
        EXPECT_EQ(J(Entries()), c.Root);
    }
    for (const bool hide : {false, true}) {
        Options().HideExpiredSearch = hide;
        // QLineEdit reports a change only when the text differs. Without the clear, the second
        // pass would set "Old" over "Old" and no new search would run.
        Bar->edtSearch->clear();
        Bar->edtSearch->setText(QStringLiteral("Old"));
        // HideExpiredList is still on from the loop above, yet the first pass finds the entry. The
        // search therefore follows its own option and not the one for the lists.
        EXPECT_EQ(Bar->FSearchModel->rowCount(), hide ? 0 : 1) << hide;
    }
}

TEST_F(TopBarPickersTest, TheStoredEntryIsChosenAndTheFirstOneWhenItIsGone)
{
    // The stored position consists of three parts: the list mode, the node fingerprint and the
    // item fingerprint. The mode has to be the normal one for the node to be looked up among the
    // folders.
    View()->Display->CurrentListMode = vmNormal;
    View()->CurFile.CurrentNodeFinger = QStringLiteral("f-work"); // folders match without case
    // Zeta is second by description, so getting it back proves that the stored entry was used and
    // not the default of the first one.
    View()->CurFile.CurrentItemFinger = QStringLiteral("E-ZETA");
    Bar->InitTrees();
    EXPECT_EQ(Bar->SelectedCollection(), &Work->SubItems());
    EXPECT_EQ(Bar->SelectedItem(), Zeta);
    EXPECT_EQ(Bar->cbEntry->currentText(), QStringLiteral("Zeta"));

    View()->CurFile.CurrentNodeFinger = QStringLiteral("F-WORK");
    // The folder still resolves and only the entry does not. The fallback is Alpha, first in
    // sorted order, although Zeta comes first in the folder's own list.
    View()->CurFile.CurrentItemFinger = QStringLiteral("GONE");
    Bar->InitTrees();
    EXPECT_EQ(Bar->SelectedCollection(), &Work->SubItems());
    EXPECT_EQ(Bar->SelectedItem(), Alpha) << "the first entry of the folder";
}

TEST_F(TopBarPickersTest, SearchFindsReadableEntriesAndBlanksFindNothing)
{
    Bar->edtSearch->setText(QStringLiteral("deep"));
    ASSERT_EQ(Bar->FSearchModel->rowCount(), 1);
    ASSERT_NE(Bar->FSearchForm, nullptr);
    EXPECT_TRUE(Bar->FSearchForm->isVisible());
    EXPECT_EQ(Bar->FSearchModel->Results().front(), Deep);
    // Enter locates the result in its folder.
    Bar->edtSearchKeyDown(Qt::Key_Return);
    // Enter hides the drop-down and moves both pickers: the folder changes to Projects, where the
    // result lies, and the entry to Deep.
    EXPECT_FALSE(Bar->FSearchForm->isVisible());
    EXPECT_EQ(Bar->SelectedItem(), Deep);
    EXPECT_EQ(Bar->SelectedCollection(), &Projects->SubItems());

    Bar->edtSearch->setText(QStringLiteral("   "));
    EXPECT_EQ(Bar->FSearchModel->rowCount(), 0) << "blanks only";
    EXPECT_FALSE(Bar->FSearchForm->isVisible()) << "no results: the drop-down is hidden";
    // Folders are never results; the recycle bin is not searched.
    EXPECT_TRUE(FindTopBarSearchResults(Db(), QStringLiteral("Work"), false).empty());
    EXPECT_TRUE(FindTopBarSearchResults(Db(), QStringLiteral("Trashed"), false).empty());
}

TEST_F(TopBarPickersTest, ButtonsFollowTheEntryKind)
{
    // Packs the state into one string, a digit for each control in the order listed: six actions,
    // a blank, three tool buttons. A failed comparison then shows the whole pattern at once.
    auto enabled = [this] {
        QString s;
        for (QAction* a : {Bar->acUser, Bar->acPassword, Bar->acCopyURL, Bar->acAutocomplete, Bar->acInsertData,
                           Bar->acModifyPassword})
            s += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        s += QLatin1Char(' ');
        for (QToolButton* b : {Bar->tbCustomFields, Bar->tbTAN, Bar->tbGlobalFields})
            s += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s.toStdString();
    };
    // Added before Mail is located, because the buttons are worked out at that moment. It is the
    // sole TAN in the database, so the TAN digit is 1 for Mail alone.
    Mail->TANs().Add()->SetValue(QStringLiteral("123"));
    // Mail has a PIN field and a TAN but there is no global field yet, hence "110". Card gives
    // "000011 100": insert data, modify and custom fields. Note has a filled field 0, and still
    // its custom fields button stays off.
    const struct {
        TInfo2Item* Entry;
        const char* Enabled;
        const char* UserHint;
    } cases[] = {
        // user, pass, URL, auto-complete, insert data, modify | custom fields, TAN, global fields
        {nullptr, "000000 000", nullptr},
        {Mail, "111111 110", "User name"},
        {Card, "000011 100", "Card holder"},
        {Note, "000011 000", "User name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Entry ? c.Entry->ID().toStdString() : "none");
        if (c.Entry) Bar->DoLocateInfoItem(c.Entry);
        else {
            // The row without an entry clears the selection by hand and then recalculates, as
            // there is no item to locate.
            Bar->FSelectedItem = nullptr;
            Bar->UpdateButtons();
        }
        EXPECT_EQ(enabled(), c.Enabled);
        if (c.UserHint) {
            EXPECT_EQ(Bar->acUser->toolTip(), QString::fromLatin1(c.UserHint));
        }
    }
    // A global field enables its button.
    Db()->GlobalFields().Add()->SetValue(QStringLiteral("g"));
    // Global fields belong to the database and not to the entry, so the button comes on although
    // Note, the last case, is still selected. The field was added directly to the model, so the
    // bar has to be told to update.
    Bar->UpdateButtons();
    EXPECT_TRUE(Bar->tbGlobalFields->isEnabled());
    // A text button shows the entry's user name fitted to the length.
    Options().TopBarLengthTextButton = 10;
    // The property marks the button as one that shows text. It and the length have to be set
    // before the entry is located, since the caption is made then.
    Bar->tbUser->setProperty("TextButton", true);
    Bar->DoLocateInfoItem(Mail);
    // The login has 14 characters. With a length of 10, seven are kept and three dots follow.
    EXPECT_EQ(Bar->acUser->text(), QStringLiteral("anna.li..."));
    Bar->DoLocateInfoItem(Card);
    // Card has no user name to show, so the placeholder is used: six characters padded with four
    // blanks to the length of 10.
    EXPECT_EQ(Bar->acUser->text(), QStringLiteral("<USER>    "));
}

TEST_F(TopBarPickersTest, FolderKeysWalkTheTreeAndDeletionsFollowTheManager)
{
    const QModelIndex root = Root(vmNormal);
    Click(root);
    // Tree order, expanded or not: the root, then Home and Work (by description), Projects below Work.
    QStringList walked;
    // Home comes before Work although Work was added first, and the fourth step leaves the folders
    // for the recycle bin.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Bar->cbFolderKeyDown(Qt::Key_Down));
        walked << Bar->cbFolder->currentText();
    }
    EXPECT_EQ(J(walked), "Home\nWork\nProjects\nRecycle Bin") << "the Trash root follows the folders";
    EXPECT_TRUE(Bar->cbFolderKeyDown(Qt::Key_Up));
    EXPECT_EQ(Bar->SelectedCollection(), &Projects->SubItems());
    EXPECT_EQ(J(Entries()), "Deep");

    // The manager took Deep away, then the Projects folder.
    Bar->DeleteEntry(Deep);
    // Deep was the last entry of Projects, so the picker is now empty while the folder itself
    // stays selected.
    EXPECT_EQ(Bar->cbEntry->count(), 0);
    // The folder is named by the address of its sub-item list, the same pointer that
    // SelectedCollection returns. After the node is gone the selection moves up to Work and the
    // picker refills.
    Bar->DeleteFolderNode(&Projects->SubItems());
    EXPECT_FALSE(Bar->FindFolderNode(&Projects->SubItems()).isValid());
    EXPECT_EQ(Bar->SelectedCollection(), &Work->SubItems()) << "its parent is shown";
    EXPECT_EQ(J(Entries()), "Alpha\nZeta");
}

TEST(TopBarFitTextButtonCaption, LongTextsAreCutAndShortOnesPadded)
{
    // Every caption comes out exactly Length characters long. A longer text keeps Length minus
    // three characters and gets three dots, so "abcde" at 4 becomes "a...". A text of exactly ten
    // is left alone, and an empty one becomes blanks only.
    const struct {
        int Length;
        const char* Text;
        const char* Caption;
    } cases[] = {{10, "abcdefghijkl", "abcdefg..."}, {10, "abc", "abc       "}, {10, "abcdefghij", "abcdefghij"},
                 {4, "abcde", "a..."},               {20, "", "                    "}};
    TfrmTopBar bar;
    for (const auto& c : cases) {
        // Set after the bar was built and changed for each row, so the length has to be read on
        // every call and must not be cached.
        Options().TopBarLengthTextButton = c.Length;
        EXPECT_EQ(bar.FitTextButtonCaption(QString::fromLatin1(c.Text)), QString::fromLatin1(c.Caption)) << c.Text;
    }
    // Otherwise the 20 from the last row would carry over into later tests.
    Options().TopBarLengthTextButton = 10;
}

TEST_F(TopBarPickersTest, TheTANMenuListsUnusedTANsInColumnsOfTwentyAndMarksOneUsed)
{
    // 45 items give two full columns of twenty and a third with five, which covers both the column
    // break and a short last column.
    for (int i = 0; i < 45; ++i) Mail->TANs().Add()->SetValue(QStringLiteral("v%1").arg(i));
    Bar->DoLocateInfoItem(Mail);
    // Opened as the user opens it: the TAN menu fills itself, then "Active TAN (…)" opens.
    Bar->pmTANs->popup(QPoint(20, 20));
    Bar->pmTANs->setActiveAction(Bar->miActiveTAN->menuAction());
    ASSERT_TRUE(Bar->miActiveTAN->isVisible());
    TMenuColumns* columns = TMenuColumns::Of(Bar->miActiveTAN);
    ASSERT_NE(columns, nullptr);
    ASSERT_TRUE(columns->isVisible());
    QList<QAction*> items = columns->Items();
    ASSERT_EQ(items.size(), 45);
    // The numbers are kept now because the menu texts checked later name TANs that will by then
    // have moved or dropped out of the menu.
    const QString first = Mail->TANs()[0]->SNumber, second = Mail->TANs()[1]->SNumber;
    EXPECT_EQ(items[8]->text(), QStringLiteral("TAN #%1").arg(Mail->TANs()[8]->SNumber));

    // Three columns left to right, items 0-19, 20-39 and 40-44, each from the top, all inside
    // the open sub-menu.
    EXPECT_EQ(columns->ColumnCount(), 3);
    EXPECT_TRUE(Bar->miActiveTAN->rect().contains(columns->geometry()));
    for (int i = 0; i < 45; ++i) {
        // Integer division finds the top item of the column: for item 27, 27 / 20 * 20 is 20.
        const QRect cell = columns->CellRect(i), head = columns->CellRect(i / 20 * 20);
        EXPECT_TRUE(columns->rect().contains(cell)) << i;
        EXPECT_EQ(cell.left(), head.left()) << i;
        // QRect::bottom() is the last pixel row inside the rectangle, so adding 1 demands that
        // cells touch without a gap or an overlap.
        EXPECT_EQ(cell.top(), i % 20 == 0 ? 0 : columns->CellRect(i - 1).bottom() + 1) << i;
    }
    EXPECT_LT(columns->CellRect(0).right(), columns->CellRect(20).left());
    EXPECT_LT(columns->CellRect(20).right(), columns->CellRect(40).left());
    // No TAN has been chosen yet, so the first unused one counts as active. It is checked in the
    // list and named by the mark command.
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(Bar->acMarkTANasUsed->text(), QStringLiteral("Mark TAN #%1 as used").arg(first));

    // A click on the eighth TAN makes it the active one and closes the menus.
    const QPoint eighth = columns->mapTo(Bar->miActiveTAN, columns->CellRect(7).center());
    // The click is sent to the sub-menu's window and not to the column widget, so it takes the
    // menu's own mouse handling as a user's click would. That is why the cell's centre was mapped
    // to menu coordinates first.
    QTest::mouseClick(Bar->miActiveTAN->windowHandle(), Qt::LeftButton, {}, eighth);
    EXPECT_EQ(Mail->TANs().GetActiveTAN(), Mail->TANs()[7]);
    EXPECT_FALSE(Bar->miActiveTAN->isVisible());
    EXPECT_FALSE(Bar->pmTANs->isVisible());
    items = columns->Items();
    ASSERT_EQ(items.size(), 45);
    EXPECT_TRUE(items[7]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());

    // Marking it used hands over to the first unused one. The columns still start at list
    // positions 20 and 40, so the second one now holds 20 items.
    const TDateTime before = Mail->CDate();
    // Cleared here so that the modified state seen after the trigger can only come from marking
    // the TAN.
    View()->SetModified(false);
    Bar->acMarkTANasUsed->trigger();
    EXPECT_GE(Mail->TANs()[7]->Used, 1.0);
    EXPECT_GE(Mail->CDate(), before);
    EXPECT_TRUE(View()->Modified());
    // The active one falls back to the first unused TAN of the list, number 0, and not to the one
    // after the TAN just marked.
    EXPECT_EQ(Mail->TANs().GetActiveTAN(), Mail->TANs()[0]);
    // The items are read again because the marked TAN has left the menu; the earlier list still
    // describes 45 of them.
    items = columns->Items();
    ASSERT_EQ(items.size(), 44);
    EXPECT_TRUE(items[0]->isChecked());
    // With list item 7 gone, menu position 18 is list item 19 and stays in the first column, while
    // 19 is list item 20 and starts the second. Positions 38 and 39 are list items 39 and 40, at
    // the next break. The columns hold 19, 20 and 5 items.
    EXPECT_EQ(columns->ColumnOf(18), 0);
    EXPECT_EQ(columns->ColumnOf(19), 1);
    EXPECT_EQ(columns->ColumnOf(38), 1);
    EXPECT_EQ(columns->ColumnOf(39), 2);

    Bar->acMarkTANasUsed->trigger();
    EXPECT_GE(Mail->TANs()[0]->Used, 1.0);
    // Items 0 and 7 are used now, so the next active one is item 1, whose number was kept in
    // "second".
    EXPECT_EQ(Bar->acCopyTAN->text(), QStringLiteral("Copy TAN #%1 to clipboard").arg(second));
    EXPECT_EQ(columns->Items().size(), 43);
    View()->SetModified(false);
}

TEST(TopBarPopup, ResizingEdgesAndPlacement)
{
    const QSize size(300, 200);
    const int g = 8;
    // The grip is 8 wide and includes its limit: x up to 8 is the left edge, x from 292 the right,
    // y from 192 the bottom. Where two grips meet, both edges are returned. The point (9,9) lies
    // just inside both and hits nothing.
    const struct {
        QPoint Point;
        Qt::Edges Edges;
    } hits[] = {{{0, 0}, Qt::TopEdge | Qt::LeftEdge},
                {{8, 195}, Qt::BottomEdge | Qt::LeftEdge},
                {{295, 8}, Qt::TopEdge | Qt::RightEdge},
                {{300, 200}, Qt::BottomEdge | Qt::RightEdge},
                {{4, 100}, Qt::LeftEdge},
                {{292, 100}, Qt::RightEdge},
                {{150, 192}, Qt::BottomEdge},
                {{150, 3}, Qt::TopEdge},
                {{150, 100}, {}},
                {{9, 9}, {}}};
    for (const auto& h : hits)
        EXPECT_EQ(PopupHitTest(size, h.Point, g), h.Edges) << h.Point.x() << "," << h.Point.y();
    // Below the control; above it when the popup would reach the screen's bottom.
    EXPECT_EQ(PopupPosition(QPoint(100, 30), 24, size, 1024), QPoint(100, 30));
    // The point is the lower left corner of the control and 24 its height. 823 + 200 = 1023 stays
    // below the screen height of 1024. One pixel further reaches it, and the popup moves above the
    // control: 824 - 24 - 200 = 600.
    EXPECT_EQ(PopupPosition(QPoint(100, 823), 24, size, 1024), QPoint(100, 823));
    EXPECT_EQ(PopupPosition(QPoint(100, 824), 24, size, 1024), QPoint(100, 600));
}

TEST(TopBarPopup, TheClickThatClosedItDoesNotReopenIt)
{
    uint32_t now = 10000;
    auto saved = TTopBarPopupForm::TickProbe();
    // Replaces the clock with a local variable captured by reference, so the test sets the time
    // without waiting. The saved probe has to go back before "now" leaves scope.
    TTopBarPopupForm::TickProbe() = [&now] { return now; };
    // Declared before the popup, so it is destroyed after it; the popup is built with a pointer to
    // this widget.
    QWidget owner;
    // Created without a parent. The popup takes the tree over as its child, checked below, and Qt
    // then deletes it together with the popup.
    auto* tree = new QTreeView;
    TTopBarPopupForm popup(&owner, tree);
    int refused = 0;
    popup.OnReopenRefused = [&refused] { ++refused; };
    // Hidden 150 ticks ago counts as the same click, so the popup stays closed and the refusal is
    // reported once. At 250 ticks it opens and the count does not change; the limit lies between
    // the two.
    popup.FHideTick = now - 150;
    popup.Popup();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(refused, 1);
    popup.FHideTick = now - 250;
    popup.Popup();
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(tree->parentWidget(), &popup);
    // The checks above are all of the EXPECT kind, which carry on after a failure. An ASSERT in
    // between could return before this line and leave the probe pointing at a dead variable.
    TTopBarPopupForm::TickProbe() = saved;
}

// A manager signed on to the enterprise server or not, as the test says.
class SignedOnManager : public TfrmManager {
public:
    using TfrmManager::TfrmManager;
    bool ServerSignedOn() const override { return SignedOn; }
    // Static because the factory creates the manager and the tests hold no pointer to it at that
    // point. The value is shared by all instances and outlives a test, so TearDown switches it
    // off.
    static inline bool SignedOn = false;
};

// Opens one local database under a manager whose sign-on state the tests control, and fills the
// shared server directory with five files. Two of these should appear in the database box, two are
// refused for their names and one is the database already open.
class TopBarServerListTest : public EntryOpsTest {
protected:
    void SetUp() override
    {
        EntryOpsTest::SetUp();
        // Installed before Open, so that the manager in use during the tests is one that answers
        // from the flag.
        SetManagerFactory([](QWidget* parent) -> IManager* { return new SignedOnManager(parent); });
        ASSERT_NE(Open(QStringLiteral("bar.frld"), 1), nullptr);
        // Given to the last directory file under a different name, so leaving that file out has to
        // work by its ID and not by comparing names.
        const QString own = Db()->FingerPrint;
        // The server's directory as the sign-on left it.
        const std::pair<QString, QString> files[] = {{QStringLiteral("team.frld"), QStringLiteral("S-1")},
                                                     {QStringLiteral("../evil"), QStringLiteral("S-2")},
                                                     {QStringLiteral("a\\b"), QStringLiteral("S-3")},
                                                     {QStringLiteral("Alpha.frld"), QStringLiteral("S-4")},
                                                     {QStringLiteral("shown in a tab"), own}};
        for (const auto& [name, id] : files) {
            TFLServerFile* f = FLServerData().ServerFiles.Add();
            f->Name = name;
            f->ID = id;
        }
    }
    void TearDown() override
    {
        // The directory is shared by the whole program, so files left in it would show up in the
        // database box of later tests.
        FLServerData().ServerFiles.Clear();
        SignedOnManager::SignedOn = false;
        EntryOpsTest::TearDown();
    }
    // Adds "(open)" to items that have a view behind them. A database that is merely listed by the
    // server has none, and the suffix makes that visible in the expected strings.
    QStringList Items(const TfrmTopBar& bar) const
    {
        QStringList out;
        for (int i = 0; i < bar.cbDatabases->count(); ++i)
            out << bar.cbDatabases->itemText(i) + (bar.DatabaseItemView(i) ? QStringLiteral(" (open)") : QString());
        return out;
    }
};

TEST_F(TopBarServerListTest, ServerDatabasesAreListedOnlyWhileSignedOnAndUnsafeNamesNever)
{
    TfrmTopBar bar;
    SignedOnManager::SignedOn = false;
    bar.InitTopBar(Db());
    EXPECT_EQ(J(Items(bar)), "bar.frld (open)");
    SignedOnManager::SignedOn = true;
    // Changing the flag does not reach a bar that is already filled; the box is rebuilt by this
    // call.
    bar.FillDatabases();
    EXPECT_EQ(J(Items(bar)), "Alpha.frld\nbar.frld (open)\nteam.frld")
        << "sorted; names with a separator or a dot segment and databases shown in a tab are left out";
    EXPECT_EQ(bar.cbDatabases->currentText(), QStringLiteral("bar.frld")) << "the active view's database";
}

// A server database picked in the box that does not open (here its offline copy is missing)
// leaves the box on the database the bar shows, whose entries the pickers and buttons still hold.
TEST_F(TopBarServerListTest, ADatabaseThatDoesNotOpenLeavesTheBoxOnTheShownOne)
{
    SignedOnManager::SignedOn = true;
    // Manager() is typed as the general interface, and the offline switch is a member of the
    // concrete form class.
    auto* manager = dynamic_cast<TfrmManager*>(Main().Manager());
    ASSERT_NE(manager, nullptr);
    manager->SetServerOffline(true);
    TfrmTopBar bar;
    bar.InitTopBar(Db());
    ASSERT_EQ(J(Items(bar)), "Alpha.frld\nbar.frld (open)\nteam.frld");
    ASSERT_EQ(bar.cbDatabases->currentText(), QStringLiteral("bar.frld"));
    const int tabs = Tabs();
    const int team = bar.cbDatabases->findText(QStringLiteral("team.frld"));
    {
        // Moving the box must not start the selection handler by signal. The test calls the
        // handler itself afterwards, so the exception arrives directly in the check instead of
        // passing through Qt's signal delivery.
        const QSignalBlocker block(bar.cbDatabases);
        bar.cbDatabases->setCurrentIndex(team);
    }
    EXPECT_ANY_THROW(bar.cbDatabasesSelect());
    // Lets events the handler may have queued run first, so the checks see the final state of the
    // box and the tabs.
    Pump();
    EXPECT_EQ(Tabs(), tabs);
    EXPECT_EQ(bar.cbDatabases->currentText(), QStringLiteral("bar.frld"));
    // The failed choice must not have replaced the working file, or the pickers would show entries
    // of one database under the name of another.
    EXPECT_EQ(bar.WorkingFile, Db());
    EXPECT_EQ(bar.DatabaseItemView(team), nullptr) << "still a server database not open";
    EXPECT_TRUE(bar.cbDatabases->isEnabled());
    manager->SetServerOffline(false);
}

TEST(TopBarServerNames, NamesThatWouldLeaveTheLocalCopyFolderAreRefused)
{
    // Dots are refused only as a complete path segment: "a..b" and a leading dot pass.
    for (const char* good : {"team.frld", "Team DB", "a..b", ".hidden"}) EXPECT_TRUE(IsSafeServerDatabaseName(QString::fromLatin1(good))) << good;
    // Both kinds of slash are refused on every platform, as are the empty name, a single blank and
    // the bare dot segments.
    for (const char* bad : {"", " ", ".", "..", "../x", "a/b", "a\\b", "..\\..\\x", "/etc/passwd"})
        EXPECT_FALSE(IsSafeServerDatabaseName(QString::fromLatin1(bad))) << bad;
}

} // namespace
