// The folder tree and entry list models over a database built in code.
#include "ViewFixture.h"

#include "services/flOptions.h"
#include "views/flViewImages.h"
#include "views/flViewModels.h"

#include <QAbstractItemModelTester>
#include <QTreeView>
#include <cstring>

using namespace viewtest;

namespace {

// Each test gets a new fixture object, and with it a new database and tree, so tests may change
// categories, classes and nodes freely.
class FolderTreeTest : public TDisplayTestBase {
protected:
    // Declared before Images and Tree so that it is destroyed after them: tree nodes point at item
    // lists inside this database, and Tree is given the address of Images.
    std::unique_ptr<TFixtureDb> F = BuildFixture();
    TViewImageList Images{16};
    TFolderTreeModel Tree;
    void SetUp() override
    {
        TDisplayTestBase::SetUp();
        Images.LoadCustomIcons(F->Db.get());
        Tree.SetImages(&Images);
        // The last argument decides whether favourite folders become children of the Favorites
        // node; here they are left out.
        FillFolderTree(F->Db.get(), Tree, false);
    }
    QModelIndex Root(int row) { return Tree.index(row, 0); }
    // Reads just the direct children that the model has at this moment, so nodes filled on demand
    // need FillLazyChildren() first.
    QStringList ChildTexts(const QModelIndex& parent)
    {
        QStringList texts;
        for (int i = 0; i < Tree.rowCount(parent); ++i)
            texts << Tree.GetFolderCellText(Tree.index(i, 0, parent));
        return texts;
    }
};

TEST_F(FolderTreeTest, RootNodesTextsAndIconsInDataModelOrder)
{
    // The loop and the other tests address the root nodes by row, for example 4 for Types and 5
    // for Categories. A wrong count must stop here, before NodeData() is read for a row that does
    // not exist.
    ASSERT_EQ(Tree.rowCount(), 6);
    struct Row {
        TViewMode Mode;
        const char* Text;
        int Image;
    };
    const Row expected[] = {{vmFavorites, "Favorites", 26}, {vmNormal, "My Passwords", 4},
                            {vmTrash, "Recycle Bin", 47},   {vmTemplates, "Templates", 41},
                            {vmTypes, "Types", 30},         {vmCategories, "Categories", 72}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Tree.NodeData(Root(i))->Mode, expected[i].Mode);
        EXPECT_EQ(Tree.GetFolderCellText(Root(i)), QString::fromLatin1(expected[i].Text));
        EXPECT_EQ(Tree.GetFolderImageIndex(Root(i)), expected[i].Image);
        EXPECT_FALSE(Tree.data(Root(i), Qt::DecorationRole).value<QIcon>().isNull());
    }
    EXPECT_EQ(Tree.NodeData(Root(4))->InfoClass, 255);
    // The view lists no favourite folders; the top bar does.
    EXPECT_EQ(Tree.rowCount(Root(0)), 0);
    // Folders below the root, names trimmed; the folder image is the folder's own.
    EXPECT_EQ(ChildTexts(Root(1)), (QStringList{"Work", "Home"}));
    const QModelIndex work = Tree.index(0, 0, Root(1));
    EXPECT_EQ(ChildTexts(work), QStringList{"Projects"});
    EXPECT_EQ(Tree.GetFolderImageIndex(work), 3);
    // An invalid index is read as the My Passwords node, not as an empty text.
    EXPECT_EQ(Tree.GetFolderCellText({}), QString("My Passwords"));
    // The custom icon follows the shared ones.
    EXPECT_EQ(Images.Count(), 136);
    // With 136 images the last valid index is 135, which is the custom icon; 136 is one past the
    // end and yields a null icon.
    EXPECT_EQ(Images.Pixmap(135).toImage().pixelColor(8, 8), QColor(200, 30, 30));
    EXPECT_TRUE(Images.Icon(136).isNull());
}

TEST_F(FolderTreeTest, FavoriteFoldersOnlyWhenAskedAndMissingOnesSkipped)
{
    // Fills a tree that SetUp() has already filled; the old nodes are replaced, not added to.
    FillFolderTree(F->Db.get(), Tree, true);
    ASSERT_EQ(Tree.rowCount(Root(0)), 1);
    const QModelIndex fav = Tree.index(0, 0, Root(0));
    EXPECT_EQ(Tree.NodeData(fav)->Mode, vmFavorites);
    // The favourite node shares the folder's own item list, so it shows the same contents as the
    // node under My Passwords; just its mode differs.
    EXPECT_EQ(Tree.NodeData(fav)->Entries, &F->Work->SubItems());
    EXPECT_EQ(Tree.GetFolderCellText(fav), QString("Work"));
}

TEST_F(FolderTreeTest, TypesFollowInfoClassesAndReexpansionAddsNoDuplicates)
{
    QTreeView view;
    view.setModel(&Tree);
    // The model does not fill this node by itself: children come from FillLazyChildren(), called
    // here each time the view reports an expansion.
    QObject::connect(&view, &QTreeView::expanded, &Tree, [&](const QModelIndex& i) { Tree.FillLazyChildren(i); });
    const QModelIndex types = Root(4);
    // Must be true before the first expansion, or the view would have nothing to expand and the
    // signal that fills the node would not come.
    EXPECT_TRUE(Tree.hasChildren(types));
    view.expand(types);
    EXPECT_EQ(Tree.rowCount(types), kInfoClassCount);
    view.collapse(types);
    view.expand(types);
    EXPECT_EQ(Tree.rowCount(types), kInfoClassCount);
    EXPECT_EQ(Tree.GetFolderImageIndex(Tree.index(1, 0, types)), 126); // credit card's default
    // InfoClasses is a bit set in which bit n stands for class n. Two bits are set, so the next
    // expansion must leave two rows, in class order.
    F->Db->InfoClasses = (1u << icPassword) | (1u << icDocument);
    view.collapse(types);
    view.expand(types);
    ASSERT_EQ(Tree.rowCount(types), 2);
    EXPECT_EQ(Tree.NodeData(Tree.index(1, 0, types))->InfoClass, icDocument);
}

TEST_F(FolderTreeTest, CategoryIconsFollowPositionNotName)
{
    // Seven names against a cycle of six icons: row 5 gets 113 + 5 = 118, and row 6 wraps round to
    // 113 again.
    F->Db->Categories = {"a", "b", "c", "d", "e", "f", "g"};
    const QModelIndex cats = Root(5);
    Tree.FillLazyChildren(cats);
    ASSERT_EQ(Tree.rowCount(cats), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Tree.GetFolderImageIndex(Tree.index(i, 0, cats)), 113 + i % 6);
    F->Db->Categories = {"g", "a"};
    // Filling again replaces the seven rows with the two current ones.
    Tree.FillLazyChildren(cats);
    EXPECT_EQ(ChildTexts(cats), (QStringList{"g", "a"}));
    EXPECT_EQ(Tree.GetFolderImageIndex(Tree.index(0, 0, cats)), 113);
}

TEST_F(FolderTreeTest, LookupsAndSortKeepVirtualNodesInPlace)
{
    EXPECT_EQ(Tree.FindFolderNodeByFinger("f-projects"), Tree.index(0, 0, Tree.index(0, 0, Root(1))));
    EXPECT_EQ(Tree.FindFolderNodeByFinger(""), Root(1));
    EXPECT_EQ(Tree.FindModeNode(vmTrash), Root(2));
    // This lookup goes by the address of the item list, not by name or fingerprint.
    EXPECT_EQ(Tree.FindFolderNode(&F->Db->Passwords()), Root(1));
    // Ascending by text turns the database order, Work then Home, around.
    Tree.SortTree(1, Qt::AscendingOrder);
    EXPECT_EQ(ChildTexts(Root(1)), (QStringList{"Home", "Work"}));
    Tree.SortTree(1, Qt::DescendingOrder);
    EXPECT_EQ(ChildTexts(Root(1)), (QStringList{"Work", "Home"}));
    // The root nodes take no part in sorting. Sorted descending by text, "Types" would have come
    // first and "Favorites" next to last.
    EXPECT_EQ(Tree.NodeData(Root(0))->Mode, vmFavorites);
    EXPECT_EQ(Tree.NodeData(Root(5))->Mode, vmCategories);
    Tree.SortTree(0, Qt::AscendingOrder);
    EXPECT_EQ(ChildTexts(Root(1)), (QStringList{"Work", "Home"}));
}

TEST_F(FolderTreeTest, ModelTesterAcceptsTheTree)
{
    // The tester listens to the model's signals and checks rows, parents and indexes after each
    // change, ending the run at the first contradiction. It must exist before the changes below,
    // which is why they need few checks of their own.
    QAbstractItemModelTester tester(&Tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Tree.FillLazyChildren(Root(4));
    Tree.FillLazyChildren(Root(5));
    Tree.SortTree(1, Qt::DescendingOrder);
    Tree.DeleteNode(Tree.index(1, 0, Root(1)));
    // Refilling after a sort and a deletion covers the change from a used tree to a new one;
    // Clear() then empties a tree that has nodes.
    FillFolderTree(F->Db.get(), Tree, true);
    Tree.Clear();
    EXPECT_EQ(Tree.rowCount(), 0);
}

// ---- entry list ----

class EntryListTest : public TDisplayTestBase {
protected:
    // Comes before List so that the database outlives the model that is given a pointer to it.
    std::unique_ptr<TFixtureDb> F = BuildFixture();
    TEntryListModel List;
    void SetUp() override
    {
        TDisplayTestBase::SetUp();
        List.SetDatabase(F->Db.get());
        // Options() is shared by all tests in the process. The value is set here and again in
        // TearDown(), so a test that changes it cannot affect the next.
        Options().HideExpiredList = false;
    }
    void TearDown() override
    {
        Options().HideExpiredList = false;
        TDisplayTestBase::TearDown();
    }
    // Finds the row by its item, not by position, so the checks hold whatever the sorting or
    // grouping.
    QString Cell(const TInfo2Item* item, int column)
    {
        const QModelIndex index = List.FindNodeByEntry(item);
        return List.data(index.siblingAtColumn(column)).toString();
    }
    // Lists the names in the order the model walks its rows. Group headers appear in brackets, so
    // the header "[Password]" cannot be mistaken for an entry of that name.
    QStringList Order()
    {
        QStringList names;
        List.Walk([&](const QModelIndex& index) {
            const TInfo2Item* item = List.ItemAt(index);
            // A header row has no item, so its text has to come from the node's caption.
            names << (item ? item->ID() : "[" + List.NodeData(index)->GroupCaption + "]");
            return true;
        });
        return names;
    }
};

TEST_F(EntryListTest, CellTexts)
{
    // The hash is what makes this entry count as locked by a second password; the password itself
    // is set further down.
    F->Deep->SetHash("locked-by-second-password");
    List.SetMode(vmFavorites);
    List.PopulateFavorites(false);
    EXPECT_EQ(Cell(F->Mail, colNumber), QString("2")); // position in Favorites + 1
    // Filling the list also writes to the database: fingerprints that lead to no item are removed
    // from Favorites. E-0 then stands at position 1 and is shown as 2.
    EXPECT_EQ(F->Db->Favorites, (QStringList{"F-WORK", "E-0"})); // the missing one dropped

    List.SetMode(vmNormal);
    // Outside the favourites the number column follows the item's own Index(), as the second case
    // below expects.
    List.PopulateEntries(&F->Db->Passwords(), false);
    const TInfo2Item* never = F->ByKind[icLicense];
    struct Case {
        const TInfo2Item* Item;
        int Column;
        QString Text;
    } cases[] = {
        {F->Mail, colDescription, "Mail"},
        {F->Mail, colNumber, QString::number(F->Mail->Index() + 1)},
        {F->Mail, colURL, "https://mail.example"},
        {F->Mail, colUsername, "anna"},
        {F->Mail, colPassword, kPlainPassword},
        {F->Mail, colType, "Password"},
        {F->Mail, colModified, QLocale::system().toString(QDate(2024, 5, 6), QLocale::ShortFormat)},
        {F->Mail, colCategory, "abc"},
        {never, colExpiry, ""},
        {F->ByKind[icDocument], colPassword, ""},
        {F->Work, colType, "Folder"},
        {F->Mail, colLocation, "\\"},
    };
    for (const Case& c : cases) {
        // All cases share one comparison line, so the trace has to tell which item and column
        // failed.
        SCOPED_TRACE(QString("%1 column %2").arg(c.Item->ID()).arg(c.Column).toStdString());
        EXPECT_EQ(Cell(c.Item, c.Column), c.Text);
    }
    // A second-password locked entry with a password shows 19 asterisks.
    List.PopulateEntries(&F->Projects->SubItems(), false);
    // Set after the list was filled, and the cell still shows it: texts are read from the item
    // when asked for, not stored in the row.
    F->Deep->SetPass("whatever");
    // "whatever" has 8 characters, yet 19 asterisks appear, so the mask does not give the length
    // away.
    EXPECT_EQ(Cell(F->Deep, colPassword), QString(19, '*'));
    EXPECT_EQ(Cell(F->Deep, colLocation), QString("\\Work\\Projects"));
    // In the recycle bin: where it was deleted from.
    List.PopulateEntries(&F->Db->TrashCan(), false);
    EXPECT_EQ(Cell(F->Trashed, colLocation), QString("\\Work"));
    // Group headers show only their caption.
    List.SetGroupMode(1);
    // The group mode takes effect when the list is filled, so SetGroupMode() has to come before
    // this call.
    List.PopulateEntries(&F->Db->Passwords(), false);
    const QModelIndex header = List.index(0, 0);
    // The checks below make sense just for a header row, and a null item is how the model marks
    // one.
    ASSERT_EQ(List.ItemAt(header), nullptr);
    for (int c = 0; c < kEntryColumnCount; ++c)
        EXPECT_EQ(List.data(header.siblingAtColumn(c)).toString().isEmpty(), c != colDescription) << c;
    // -1 stands for no image.
    EXPECT_EQ(List.CellImage(List.Node(header), colDescription), -1);
}

TEST_F(EntryListTest, ImagesAndExpiredLook)
{
    List.PopulateEntries(&F->Db->Passwords(), false);
    EXPECT_EQ(List.CellImage(List.Node(List.FindNodeByEntry(F->Mail)), colImportance), 120);
    EXPECT_EQ(List.CellImage(List.Node(List.FindNodeByEntry(F->Expired)), colImportance), 122);
    // Custom icons follow the 135 shared ones, so icon 0 becomes image 135 + 0.
    EXPECT_EQ(List.CellImage(List.Node(List.FindNodeByEntry(F->Mail)), colDescription), 135); // custom icon 0
    EXPECT_EQ(List.CellImage(List.Node(List.FindNodeByEntry(F->Work)), colDescription), 3);
    // An expired entry brings its own text colour. Others return an invalid value, which leaves
    // the choice to the view.
    EXPECT_TRUE(List.data(List.FindNodeByEntry(F->Expired), Qt::ForegroundRole).isValid());
    EXPECT_FALSE(List.data(List.FindNodeByEntry(F->Mail), Qt::ForegroundRole).isValid());
}

TEST_F(EntryListTest, FoldersFirstAscendingAndLastDescending)
{
    List.PopulateEntries(&F->Db->Passwords(), false);
    List.sort(colDescription, Qt::AscendingOrder);
    QStringList order = Order();
    // The list keeps the blanks around "  Home  ", while the folder tree trims them.
    EXPECT_EQ(order.mid(0, 2), (QStringList{"  Home  ", "Work"}));
    EXPECT_EQ(order[2], QString("Cert"));
    List.sort(colDescription, Qt::DescendingOrder);
    order = Order();
    // Descending turns the whole order round, folders included, so the two folders are now the
    // last two rows.
    EXPECT_EQ(order.mid(order.size() - 2), (QStringList{"Work", "  Home  "}));
    // Modified: dates compare; folders still lead ascending.
    List.sort(colModified, Qt::AscendingOrder);
    order = Order();
    EXPECT_EQ(order.indexOf("Visa") < order.indexOf("Office"), true);
    // The folder rule is applied before the dates: Work leads whatever its own date is.
    EXPECT_LT(order.indexOf("Work"), order.indexOf("Visa"));
    // "#" in the favourites mixes folders and entries by position.
    List.SetMode(vmFavorites);
    List.PopulateFavorites(false);
    // Favorites holds F-WORK at 0 and E-0 at 1, so the numbers 1 and 2 give Work, Mail, and
    // descending gives the reverse.
    List.sort(colNumber, Qt::AscendingOrder);
    EXPECT_EQ(Order(), (QStringList{"Work", "Mail"}));
    List.sort(colNumber, Qt::DescendingOrder);
    EXPECT_EQ(Order(), (QStringList{"Mail", "Work"}));
}

TEST_F(EntryListTest, PasswordSortComparesPlainTexts)
{
    // Home has no items of its own, so the list will hold just the ones added here.
    TInfo2Items& items = F->Home->SubItems();
    // Added as b, c, a, which is neither ascending nor descending, so a sort that did nothing
    // would fail.
    for (const char* pass : {"b", "c", "a"})
        AddEntry(items, icPassword, pass, QString("P-") + pass)->SetPass(QString("pw-") + pass);
    List.PopulateEntries(&items, false);
    List.sort(colPassword, Qt::DescendingOrder);
    EXPECT_EQ(Order(), (QStringList{"c", "b", "a"}));
}

TEST_F(EntryListTest, TextColumnsCompareByTheLocaleCaseSensitively)
{
    TInfo2Items& items = F->Home->SubItems();
    for (const char* name : {"b", "B", "a", "\u00e4"})
        AddEntry(items, icPassword, QString::fromUtf8(name), {});
    List.PopulateEntries(&items, false);
    List.sort(colDescription, Qt::AscendingOrder);
    // Not code-point order (which would put "B" first and "\u00e4" last); case still counts.
    EXPECT_EQ(Order(), (QStringList{"a", QString::fromUtf8("\u00e4"), "b", "B"}));
    // Case decides just between texts that are otherwise equal: "b" comes before "B", but both
    // come after "a".
    EXPECT_LT(CompareViewText("b", "B"), 0);
    // Grouping is looser than sorting: there "abc" and "ABC" fall under one header.
    EXPECT_NE(CompareViewText("abc", "ABC"), 0);
}

TEST(CollationKeysTest, KeysOrderTextsAsTheCollationDoes)
{
    // Random texts over letters of both cases, digits, blanks, punctuation and a control character.
    const QString alphabet = QStringLiteral("aAbBzZ09 -_.,!~'\"\t\u0001eE");
    // A fixed seed gives the same texts on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits, which is well defined.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    std::vector<QString> ascii;
    for (int i = 0; i < 400; ++i) {
        QString text;
        // Lengths run from 0 to 6, so empty texts occur, and short ones are likely to repeat and
        // test equal keys.
        for (int n = int(next() % 7); n > 0; --n)
            text += alphabet[int(next() % alphabet.size())];
        ascii.push_back(text);
    }
    // One text beyond ASCII is enough to turn the ASCII table off for the whole set, so the same
    // 400 texts are checked both ways.
    std::vector<QString> mixed = ascii;
    mixed.push_back(QString::fromUtf8("\u00c4rger"));
    for (const std::vector<QString>* texts : {&ascii, &mixed}) {
        std::vector<const QString*> refs;
        for (const QString& t : *texts)
            refs.push_back(&t);
        // A null entry is allowed and keeps its place: its key, at index texts->size(), is null
        // too.
        refs.push_back(nullptr);
        const TCollationKeys keys(refs);
        EXPECT_EQ(keys.UsedAsciiTable(), texts == &ascii);
        EXPECT_EQ(keys.Key(texts->size()), nullptr);
        // Each text is compared with every seventh one, about 23,000 pairs instead of 160,000. The
        // added text at index 400 is no multiple of 7, but it is still reached as i.
        for (size_t i = 0; i < texts->size(); ++i)
            for (size_t j = 0; j < texts->size(); j += 7) {
                const int byKey = std::strcmp(keys.Key(i), keys.Key(j));
                const int byCollator = CompareViewText((*texts)[i], (*texts)[j]);
                // strcmp and the collation promise just a sign, not a size. Each result is reduced
                // to -1, 0 or 1, so 5 and 1 count as the same answer.
                ASSERT_EQ((byKey > 0) - (byKey < 0), (byCollator > 0) - (byCollator < 0))
                    << (*texts)[i].toStdString() << " | " << (*texts)[j].toStdString();
            }
    }
}

TEST_F(EntryListTest, GroupingByTypeAndByCategory)
{
    // Mode 2 groups by category and mode 1, further down, by type.
    List.SetGroupMode(2);
    List.PopulateEntries(&F->Db->Passwords(), false);
    List.sort(colDescription, Qt::AscendingOrder);
    QStringList order = Order();
    // "abc" and "ABC" share one header, captioned as first met; no category goes to its own.
    EXPECT_EQ(order.count("[abc]"), 1);
    EXPECT_FALSE(order.contains("[ABC]"));
    EXPECT_TRUE(order.contains("[(No Category)]"));
    EXPECT_LT(order.indexOf("[abc]"), order.indexOf("Old"));
    // Headers are sorted as well, and "(" comes before letters.
    EXPECT_LT(order.indexOf("[(No Category)]"), order.indexOf("[abc]"));

    List.SetGroupMode(1);
    List.PopulateEntries(&F->Db->Passwords(), false);
    List.sort(colDescription, Qt::AscendingOrder);
    order = Order();
    EXPECT_EQ(order[0], QString("[Folder]"));
    EXPECT_EQ(order.mid(1, 2), (QStringList{"  Home  ", "Work"}));
    // Row 0 is the folder header and rows 1 and 2 are its two folders, so the next header must
    // stand at 3.
    EXPECT_EQ(order[3], QString("[Password]"));
    EXPECT_TRUE(order.contains("[PuTTY]"));
}

TEST_F(EntryListTest, HiddenExpiredStayNodesTheListDoesNotShow)
{
    List.PopulateEntries(&F->Db->Passwords(), true);
    EXPECT_FALSE(List.FindNodeByEntry(F->Expired).isValid());
    // Total() and NodeCount() still include the hidden entry; rowCount(), which the view uses, is
    // one lower.
    EXPECT_EQ(List.Hidden(), 1);
    EXPECT_EQ(List.Total(), F->Db->Passwords().Count());
    EXPECT_EQ(List.rowCount(), F->Db->Passwords().Count() - 1);
    EXPECT_EQ(List.NodeCount(), F->Db->Passwords().Count());
    // Types and categories: entries only, under their headers.
    List.PopulateCategories(QString(), false);
    EXPECT_FALSE(List.FindNodeByEntry(F->Work).isValid());
    EXPECT_FALSE(List.FindNodeByEntry(F->NoCategory).isValid());
    // This entry lies in Work\Projects, so the list is gathered from subfolders too and not just
    // from the top level.
    EXPECT_TRUE(List.FindNodeByEntry(F->Deep).isValid());
    List.PopulateTypes(icPassword, false);
    // The single top row is the type's header; the entries are its children and are counted one
    // level down.
    EXPECT_EQ(List.rowCount(), 1);
    EXPECT_EQ(List.rowCount(List.index(0, 0)), 3); // Mail, Deep entry, Old
}

TEST_F(EntryListTest, ModelTesterAcceptsTheList)
{
    // As with the tree, the tester checks the model after each step below: hidden rows, grouping,
    // deletion, appending and sorting.
    QAbstractItemModelTester tester(&List, QAbstractItemModelTester::FailureReportingMode::Fatal);
    List.SetGroupMode(1);
    List.PopulateEntries(&F->Db->Passwords(), true);
    List.sort(colDescription, Qt::DescendingOrder);
    List.DeleteItem(F->Mail);
    List.SetGroupMode(0);
    List.PopulateEntries(&F->Db->Passwords(), false);
    // This entry lies in a subfolder, so filling from the top-level list did not bring it in and
    // appending adds a new row.
    List.AppendItems({F->Deep}, {false});
    List.UpdateItem(F->Deep);
    List.sort(colPassword, Qt::AscendingOrder);
    List.PopulateTemplates();
    EXPECT_EQ(List.rowCount(), 1);
}

} // namespace
