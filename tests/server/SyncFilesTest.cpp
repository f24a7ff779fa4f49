// Two open databases compared, their differences reviewed and applied to both.
#include "../fakes/FakeEditingView.h"
#include "SyncFixture.h"
#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "server/flSelectSync.h"
#include "server/flSyncDialog.h"

#include "model/flCurFile.h"
#include "model/flIconItems.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "services/flModalDialogs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace flsync;

namespace {

using namespace syncfixture;

// A view whose small pictures tell their index and their view apart: red and green hold the
// index, blue the view's tag.
class PaintedView : public FakeEditingView {
public:
    // Goes into the blue channel, so it has to lie between 0 and 255. The fixture uses 1 and 2.
    int Tag = 0;
    // Splits the index over two channels: 300 becomes red 44 and green 1, which Painted joins
    // again as 44 + 256 * 1 = 300. This works for indexes up to 65535.
    QIcon imlMainSmall(int index) const override
    {
        QPixmap picture(16, 16);
        picture.fill(QColor(index % 256, index / 256, Tag));
        return QIcon(picture);
    }
};

// The index and view tag a picture of PaintedView stands for; -1 for none.
std::pair<int, int> Painted(const QIcon& icon)
{
    if (icon.isNull())
        return {-1, -1};
    // One pixel is enough because the whole picture has a single colour.
    const QRgb pixel = icon.pixmap(16, 16).toImage().pixel(0, 0);
    return {qRed(pixel) + 256 * qGreen(pixel), qBlue(pixel)};
}

// Delivers the event synchronously, so its direct effects can be checked on return. The event may
// live on the stack because sendEvent does not take ownership.
void SendKey(QObject* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(target, &event);
}

// Every test gets two freshly filled databases and a view on each. The views hold plain pointers
// to the databases, which are declared first and therefore outlive them.
class SyncFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FillFirst(Db1);
        FillSecond(Db2);

        View1.File = &Db1;
        View1.Tag = 1;
        View1.Cur.LocalFileName = QStringLiteral("/tmp/first.frld");
        View2.File = &Db2;
        View2.Tag = 2;
        View2.Cur.LocalFileName = QStringLiteral("/tmp/second.frld");
    }

    static std::vector<QString> Rows(const TfrmSyncFiles& dialog) { return SyncRows(dialog); }
    // When an entry has two rows, as E-SHOP has one for its move and one for its changes, this
    // finds the moved row, which comes first.
    static TSyncNode* RowOf(const TfrmSyncFiles& dialog, const QString& finger) { return SyncRow(dialog, finger); }

    TPassFile Db1, Db2;
    PaintedView View1, View2;
};

} // namespace

// Each expected row reads: group, path in the first database, action, checked, path in the second.
// An entry that exists on one side only leaves the other path empty, as Old and Private do.
TEST_F(SyncFilesTest, ComparesThenRecommends)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    const std::vector<QString> compared{
        "-3|Web\\Shop|91|0|Shop2",
        "-1|Web\\OnlyIn1|5|1|",
        "-1|Old|5|1|",
        "-1||3|1|Private",
        "-1||3|1|Private\\Diary",
        "-2|Web\\Bank|127|0|Web\\Bank",
        "-2|Web\\Shop|126|0|Shop2",
        "-2|Web\\Same|127|0|Web\\Same",
    };
    EXPECT_EQ(Rows(dialog), compared);
    EXPECT_EQ(dialog.CountText(), QStringLiteral("8 differences found"));

    // Three things change against the plain comparison: Old turns from a copy into a deletion, the
    // modified Bank and Shop rows become checked, and Same becomes an unchecked Skip. The moved
    // row stays unchecked.
    dialog.RecommendedActions();
    const std::vector<QString> recommended{
        "-3|Web\\Shop|91|0|Shop2",
        "-1|Web\\OnlyIn1|5|1|",
        "-1|Old|135|1|",
        "-1||3|1|Private",
        "-1||3|1|Private\\Diary",
        "-2|Web\\Bank|127|1|Web\\Bank",
        "-2|Web\\Shop|126|1|Shop2",
        "-2|Web\\Same|15|0|Web\\Same",
    };
    EXPECT_EQ(Rows(dialog), recommended);

    // The tree shows what the rows hold, with the source side in green.
    QTreeWidgetItem* bank = dialog.ItemOf(RowOf(dialog, "E-BANK"));
    ASSERT_NE(bank, nullptr);
    // Columns 0 and 1 belong to the first database, 2 is the action, and 3 and 4 belong to the
    // second. Bank is newer in the first, so the first is the source.
    EXPECT_EQ(bank->text(2), QStringLiteral("Update"));
    EXPECT_TRUE(bank->text(1).endsWith(QStringLiteral(" (newer)")));
    EXPECT_TRUE(bank->text(4).endsWith(QStringLiteral(" (older)")));
    EXPECT_EQ(bank->foreground(0).color(), QColor(0, 128, 0));
    EXPECT_NE(bank->foreground(3).color(), QColor(0, 128, 0));
    EXPECT_EQ(dialog.ItemOf(RowOf(dialog, "E-OLD"))->foreground(0).color(), QColor(Qt::red));
    EXPECT_EQ(bank->checkState(0), Qt::Checked);
}

// Seven of the eight rows are applied: one move, two copies of the Private branch, one copy of
// OnlyIn1, one deletion and two updates. The checked Same row counts for nothing because its
// action is Skip.
TEST_F(SyncFilesTest, SynchronizeAppliesCheckedRowsAndComparesAgain)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    dialog.RecommendedActions();
    RowOf(dialog, "E-SHOP")->Checked = true; // the moved row; the modified one follows it
    RowOf(dialog, "E-SAME")->Checked = true; // a checked Skip
    dialog.Synchronize();

    EXPECT_EQ(dialog.AppliedCount(), 7);
    const QString log = dialog.LogText();
    // The move runs before the update of the same entry. That is why the update names it "Shop":
    // it has left Web by then but only gets the name Shop2 from the update. The loop checks that
    // each line is present, not their order.
    for (const char* line : {
             "Database #1: Moving item \"Web\\Shop\" to \"Shop2\"...\nOK",
             "Copying item \"Web\\OnlyIn1\" from Database #1 to Database #2...\nOK",
             "Deleting item \"Old\" from Database #1...\nOK",
             "Copying item \"Private\" from Database #2 to Database #1...\nOK",
             "Copying item \"Private\\Diary\" from Database #2 to Database #1...\nOK",
             "Updating item \"Web\\Bank\" from Database #1 to Database #2...\nOK",
             "Updating item \"Shop\" from Database #2 to Database #1...\nOK",
         })
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Same")));

    // What changed in both databases.
    TInfo2Item* diary = Db1.FindItem("E-DIARY");
    ASSERT_NE(diary, nullptr);
    EXPECT_EQ(diary->FullPath(), QStringLiteral("Private\\Diary"));
    EXPECT_EQ(Db2.FindItem("E-ONLY1")->FullPath(), QStringLiteral("Web\\OnlyIn1"));
    // Deleting moves the entry to the bin of its own database, so FindItem still finds it there.
    EXPECT_EQ(Db1.FindItem("E-OLD")->Collection(), &Db1.TrashCan());
    EXPECT_EQ(Db1.FindItem("E-SHOP")->FullPath(), QStringLiteral("Shop2"));
    EXPECT_EQ(Db2.FindItem("E-BANK")->Importance(), 2);

    // Only the skipped row is left.
    EXPECT_EQ(Rows(dialog), std::vector<QString>{"-2|Web\\Same|127|0|Web\\Same"});
    EXPECT_EQ(dialog.CountText(), QStringLiteral("1 difference found"));

    // A second run finds the same, history and attachments replaced rather than appended.
    dialog.CompareDatabases();
    EXPECT_EQ(Rows(dialog).size(), 1u);
}

// The second database already holds E-OLD in its bin, so a copy from the first cannot be added.
// The failure must leave neither a new entry nor a changed bin.
TEST_F(SyncFilesTest, AddIntoDatabaseWhoseBinHoldsTheEntryFailsAndKeepsNothing)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    // Only the one row is checked, so that the applied count and the log speak about this copy
    // alone.
    dialog.UncheckAll();
    TSyncNode* old = RowOf(dialog, "E-OLD");
    ASSERT_EQ(old->Action, saAddToSecond);
    old->Checked = true;
    const int before = Db2.Passwords().Count();
    dialog.Synchronize();
    EXPECT_EQ(dialog.AppliedCount(), 0);
    EXPECT_EQ(Db2.Passwords().Count(), before);
    EXPECT_EQ(Db2.FindItem("E-OLD")->Collection(), &Db2.TrashCan());
    const QString log = dialog.LogText();
    EXPECT_TRUE(log.startsWith(QStringLiteral("Copying item \"Old\" from Database #1 to Database #2...\n")));
    // A step that succeeds puts OK on the line after its heading. Here the heading is there but no
    // OK follows.
    EXPECT_FALSE(log.contains(QStringLiteral("\nOK")));
    EXPECT_EQ(old->Entry2, nullptr);
}

TEST_F(SyncFilesTest, ListCommandsAndActionEditor)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    TSyncEditLink& link = *dialog.EditLink();
    // Opens the editor on the action column and collects the values behind the items. The labels
    // would not do, since both update directions read "Update". EXPECT is used because ASSERT
    // cannot stand in a function that returns a value.
    auto offered = [&](TSyncNode* node) {
        std::vector<uint32_t> actions;
        EXPECT_TRUE(link.PrepareEdit(node, 2));
        for (int i = 0; i < link.Box()->count(); ++i)
            actions.push_back(link.Box()->itemData(i).toUInt());
        return actions;
    };
    struct Case {
        const char* finger;
        int group;
        std::vector<uint32_t> actions;
    };
    // A modified entry can be updated in either direction; a missing one can be copied to the side
    // that lacks it or deleted. Skip is not offered anywhere in these lists.
    const Case cases[] = {
        {"E-BANK", sgModified, {saUpdateSecond, saUpdateFirst}},
        {"E-ONLY1", sgMissing, {saAddToSecond, saDelete}},
        {"E-DIARY", sgMissing, {saAddToFirst, saDelete}},
    };
    for (const Case& c : cases) {
        TSyncNode* node = RowOf(dialog, c.finger);
        ASSERT_NE(node, nullptr) << c.finger;
        EXPECT_EQ(node->Parent->GroupKind, c.group) << c.finger;
        EXPECT_EQ(offered(node), c.actions) << c.finger;
        // The box opens on the action the row already has.
        EXPECT_EQ(link.Box()->currentData().toUInt(), node->Action) << c.finger;
    }
    TSyncNode* moved = dialog.Groups()[0]->Children[0].get();
    EXPECT_EQ(offered(moved), (std::vector<uint32_t>{saMoveInFirst, saMoveInSecond}));
    // Only column 2 of an entry's row can be edited: another column and a group's own row are both
    // refused.
    EXPECT_FALSE(link.PrepareEdit(moved, 0));
    EXPECT_FALSE(link.PrepareEdit(dialog.Groups()[0].get(), 2));

    // Choosing an item sets the row's action.
    TSyncNode* only = RowOf(dialog, "E-ONLY1");
    link.PrepareEdit(only, 2);
    link.BeginEdit();
    // For an entry that only the first database has, index 1 is saDelete, as listed in the cases
    // above.
    link.Box()->setCurrentIndex(1);
    link.EndEdit();
    EXPECT_EQ(only->Action, saDelete);

    // After "Reset actions" every row skips and the editor preselects nothing; checks stay.
    dialog.ResetActions();
    EXPECT_TRUE(RowOf(dialog, "E-DIARY")->Checked);
    for (const auto& group : dialog.Groups())
        for (const auto& node : group->Children)
            EXPECT_EQ(node->Action, saSkip);
    link.PrepareEdit(only, 2);
    // Skip has no item in the box, so there is nothing to preselect.
    EXPECT_EQ(link.Box()->currentIndex(), -1);
    // Confirming without a choice keeps Skip.
    link.BeginEdit();
    link.EndEdit();
    EXPECT_EQ(only->Action, saSkip);

    dialog.UncheckAll();
    EXPECT_FALSE(dialog.SynchronizeButton()->isEnabled());
    // With every row unchecked before, inverting has to check every one, which also enables the
    // button again.
    dialog.InvertChecks();
    EXPECT_TRUE(dialog.SynchronizeButton()->isEnabled());
    for (const auto& group : dialog.Groups())
        for (const auto& node : group->Children)
            EXPECT_TRUE(node->Checked);
}

TEST_F(SyncFilesTest, UnmodifiableEntriesAreNeverListed)
{
    // The database's run-time rights make every entry unmodifiable.
    Db2.CanModify = false;
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    // Without any group the loop below would pass without checking anything.
    ASSERT_FALSE(dialog.Groups().empty());
    // Every entry of the second database is out, so each of the first counts as missing.
    for (const auto& group : dialog.Groups())
        for (const auto& node : group->Children)
            EXPECT_EQ(node->Entry2, nullptr);
}

TEST_F(SyncFilesTest, PolicyWithoutSynchronizeRightStopsBeforeTheDialog)
{
    Db2.AccessPolicy = true;
    // Every right is granted except the one for synchronizing, so the refusal can come from that
    // bit alone.
    Db2.AccessRights = 0xFFFFFFFFu & ~arRightY;
    TfrmSyncFiles dialog;
    // The exception is caught by hand because its message is compared as well as its type.
    // Reaching the line after Prepare is the failure.
    try {
        dialog.Prepare(&View1, &View2);
        ADD_FAILURE() << "no exception";
    } catch (const EFLException& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Synchronizing of the database is disabled by the Ferrolock Keep Enterprise Server."));
    }
}

TEST_F(SyncFilesTest, ResizingSharesTheRestBetweenTheDatabaseColumns)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    QHeaderView* header = dialog.Tree()->header();
    // The three fixed columns take 90 + 70 + 80 = 240 pixels. With a list 700 pixels wide inside,
    // the two entry columns would get (700 - 240) / 2 = 230 each.
    header->resizeSection(1, 90);
    header->resizeSection(2, 70);
    header->resizeSection(4, 80);
    dialog.show();
    for (int width : {700, 1100}) {
        dialog.resize(width, 500);
        // Applies the new size to the list at once. Otherwise ResizeColumns could still work with
        // the old width of the viewport.
        dialog.layout()->activate();
        dialog.ResizeColumns();
        EXPECT_EQ(header->sectionSize(0), header->sectionSize(3));
        EXPECT_EQ(header->sectionSize(1), 90);
        EXPECT_EQ(header->sectionSize(2), 70);
        EXPECT_EQ(header->sectionSize(4), 80);
        // An odd remainder cannot be halved evenly, hence the tolerance of 2 pixels.
        EXPECT_NEAR(header->sectionSize(0) * 2 + 240, dialog.Tree()->viewport()->width(), 2);
    }
}

// Shown as the client shows it (the main window's size), every column is as wide as its texts
// and the two entry columns share the rest of the list.
TEST_F(SyncFilesTest, OpensWithEveryColumnAsWideAsItsTexts)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    dialog.setGeometry(QRect(40, 40, 1000, 700));
    dialog.show();
    QTreeWidget* tree = dialog.Tree();
    // QTreeWidget inherits sizeHintForColumn as a protected method, while the base class has it
    // public, so the call goes through a base pointer.
    const QAbstractItemView* view = tree;
    QHeaderView* header = tree->header();
    // The list takes its place once the dialog's layout ran.
    for (int i = 0; i < 200 && tree->viewport()->width() < 900; ++i)
        QApplication::processEvents();
    // The wait above gives up after 200 rounds, so this stops the test if the list never reached
    // its width.
    ASSERT_GE(tree->viewport()->width(), 900);
    for (int column = 0; column < 5; ++column)
        EXPECT_GE(header->sectionSize(column), view->sizeHintForColumn(column)) << column;
    EXPECT_EQ(header->sectionSize(0), header->sectionSize(3));
    int total = 0;
    for (int column = 0; column < 5; ++column) total += header->sectionSize(column);
    EXPECT_NEAR(total, tree->viewport()->width(), 2);
}

TEST_F(SyncFilesTest, PartnerPickerOffersOnlyOtherLoadedDatabases)
{
    TfrmSelectSync alone;
    // With no other view there is no partner to choose, so nothing is selected and the button
    // stays disabled.
    alone.FillDatabases(&View1, {});
    EXPECT_EQ(alone.GetSelectedView(), nullptr);
    EXPECT_FALSE(alone.SelectButton()->isEnabled());

    // This view has no File, so the picker must leave it out: only second.frld appears under the
    // second top-level item.
    FakeEditingView unloaded;
    TfrmSelectSync picker;
    picker.FillDatabases(&View1, {&View2, &unloaded});
    EXPECT_EQ(picker.GetSelectedView(), &View2);
    EXPECT_TRUE(picker.SelectButton()->isEnabled());
    ASSERT_EQ(picker.Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(picker.Tree()->topLevelItem(0)->text(0), QStringLiteral("First Database"));
    EXPECT_EQ(picker.Tree()->topLevelItem(1)->childCount(), 1);
    EXPECT_EQ(picker.Tree()->topLevelItem(1)->child(0)->text(0), QStringLiteral("second.frld"));
    // Without a storage location the folder stands in; a missing file shows no time and size.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("second.frld")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A file that really exists and has a size, to set against the path in /nowhere. Only its row
    // may show a time and a size.
    file.write(QByteArray(3000, 'x'));
    file.close();
    FakeEditingView present;
    present.File = &Db2;
    present.Cur.LocalFileName = file.fileName();
    // Changes the path for the next picker; the one filled above has already been checked.
    View2.Cur.LocalFileName = QStringLiteral("/nowhere/second.frld");
    TfrmSelectSync rows;
    rows.FillDatabases(&View1, {&View2, &present});
    QTreeWidgetItem* second = rows.Tree()->topLevelItem(1);
    ASSERT_EQ(second->childCount(), 2);
    EXPECT_EQ(second->child(0)->text(1), QStringLiteral("/nowhere"));
    EXPECT_TRUE(second->child(0)->text(2).isEmpty());
    EXPECT_TRUE(second->child(0)->text(3).isEmpty());
    EXPECT_EQ(second->child(1)->text(1), dir.path());
    EXPECT_FALSE(second->child(1)->text(2).isEmpty());
    EXPECT_FALSE(second->child(1)->text(3).isEmpty());
    // The last one added is selected.
    EXPECT_EQ(rows.GetSelectedView(), &present);

    // The starting view's row cannot be chosen.
    picker.Tree()->setCurrentItem(picker.Tree()->topLevelItem(0)->child(0));
    EXPECT_EQ(picker.GetSelectedView(), nullptr);
}

TEST_F(SyncFilesTest, ActionBoxKeysEditTheRowAndGoBackToTheList)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    dialog.show();
    QComboBox* box = dialog.EditLink()->Box();
    QTreeWidget* tree = dialog.Tree();
    TSyncNode* bank = RowOf(dialog, "E-BANK");
    TSyncNode* shop = RowOf(dialog, "E-SHOP");
    ASSERT_EQ(bank->Parent->GroupKind, sgModified);
    // Selects the row and presses Enter as a user would, then lets pending events run before it
    // reports whether the box is open.
    auto editWithEnter = [&](TSyncNode* node) {
        tree->setCurrentItem(dialog.ItemOf(node));
        SendKey(tree, QEvent::KeyPress, Qt::Key_Return);
        QApplication::processEvents();
        return box->isVisible();
    };

    // Enter on the selected row opens the box on that row; Enter in the box takes the choice.
    ASSERT_TRUE(editWithEnter(bank));
    EXPECT_EQ(box->currentData().toUInt(), saUpdateSecond);
    box->setCurrentIndex(box->findData(QVariant::fromValue(uint32_t(saUpdateFirst))));
    SendKey(box, QEvent::KeyPress, Qt::Key_Return);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(bank->Action, saUpdateFirst);
    EXPECT_EQ(dialog.ItemOf(bank)->text(2), QStringLiteral("Update"));

    // Esc cancels on its release; its press neither cancels nor closes the dialog.
    ASSERT_TRUE(editWithEnter(bank));
    // Makes a different choice first, so that the unchanged action after Esc shows that cancelling
    // drops it.
    box->setCurrentIndex(box->findData(QVariant::fromValue(uint32_t(saUpdateSecond))));
    // QDialog closes on the press of Esc. The press must therefore be kept from the dialog, and
    // the box waits for the release.
    SendKey(box, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(dialog.isVisible());
    SendKey(box, QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(bank->Action, saUpdateFirst);

    // Up and Down leave the box for the previous or next row, keeping the choice; with Shift they stay.
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool leaves;
    };
    // Each step starts from saUpdateFirst, picks saUpdateSecond and sends one key. Without Shift
    // the choice is kept and the neighbouring row becomes current; with Shift the box stays open.
    for (const Step& step : {Step{Qt::Key_Down, Qt::NoModifier, true}, Step{Qt::Key_Up, Qt::NoModifier, true},
                             Step{Qt::Key_Down, Qt::ShiftModifier, false}}) {
        ASSERT_TRUE(editWithEnter(bank));
        // The neighbour is determined before the key is sent, because the key itself moves the
        // current row.
        QTreeWidgetItem* expected = step.key == Qt::Key_Down ? tree->itemBelow(dialog.ItemOf(bank))
                                                             : tree->itemAbove(dialog.ItemOf(bank));
        box->setCurrentIndex(box->findData(QVariant::fromValue(uint32_t(saUpdateSecond))));
        SendKey(box, QEvent::KeyPress, step.key, step.modifiers);
        EXPECT_EQ(box->isVisible(), !step.leaves) << step.key;
        if (step.leaves) {
            EXPECT_EQ(bank->Action, saUpdateSecond);
            EXPECT_EQ(tree->currentItem(), expected);
        }
        // Closes the box that the Shift step leaves open. The action is then set back, so that the
        // next step cannot pass on the result of this one.
        SendKey(box, QEvent::KeyRelease, Qt::Key_Escape);
        bank->Action = saUpdateFirst;
    }

    // A click on the action column edits that row; elsewhere it does not.
    emit tree->itemClicked(dialog.ItemOf(shop), 0);
    QApplication::processEvents();
    EXPECT_FALSE(box->isVisible());
    emit tree->itemClicked(dialog.ItemOf(shop), 2);
    QApplication::processEvents();
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(tree->currentItem(), dialog.ItemOf(shop));
    EXPECT_EQ(box->currentData().toUInt(), shop->Action);
}

TEST_F(SyncFilesTest, ViewDifferencesComparesTheRowsTwoEntries)
{
    // What the comparison window would have been given. The two pictures are resolved to index and
    // view tag, which shows whose icons each function delivers.
    struct Shown {
        const TInfo2Item *Current, *Remote;
        std::pair<int, int> CurrentPicture, RemotePicture;
        const TPassFile* Database;
    };
    std::vector<Shown> shown;
    // The registry is shared beyond this test, so its editors are saved here and put back by the
    // guard below, whichever way the test ends.
    const TEntryEditors saved = EntryEditorRegistry().Registered();
    EntryEditorRegistry().Set(&TEntryEditors::ShowCompareDetails,
                              [&](const TInfo2Item* current, const TInfo2Item* remote, std::function<QIcon(int)> mine,
                                  std::function<QIcon(int)> theirs, const TPassFile* database) {
                                  // Asks the two functions for different indexes: 7 must come back
                                  // with tag 1 from the first view, 9 with tag 2 from the second.
                                  // Swapped functions would show up in the tags.
                                  shown.push_back({current, remote, Painted(mine(7)), Painted(theirs(9)), database});
                              });
    auto restore = qScopeGuard([&] { EntryEditorRegistry().Replace(saved); });

    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    struct Case {
        const char* finger;
        bool enabled;
    };
    // Only entries present in both databases can be compared. For the two others the command is
    // disabled, and neither calling it nor a double click may open anything.
    for (const Case& c : {Case{"E-BANK", true}, Case{"E-SHOP", true}, Case{"E-ONLY1", false}, Case{"E-DIARY", false}}) {
        const size_t before = shown.size();
        TSyncNode* node = RowOf(dialog, c.finger);
        dialog.Tree()->setCurrentItem(dialog.ItemOf(node));
        dialog.PopupMenuPopup();
        EXPECT_EQ(dialog.ViewDifferencesAction()->isEnabled(), c.enabled) << c.finger;
        dialog.ViewDifferences();
        emit dialog.Tree()->itemDoubleClicked(dialog.ItemOf(node), 0);
        // The command and the double click each open the comparison once, hence two more calls
        // when it is enabled.
        ASSERT_EQ(shown.size(), before + (c.enabled ? 2 : 0)) << c.finger;
        if (c.enabled) {
            EXPECT_EQ(shown.back().Current, node->Entry1);
            EXPECT_EQ(shown.back().Remote, node->Entry2);
            EXPECT_EQ(shown.back().CurrentPicture, std::make_pair(7, 1));
            EXPECT_EQ(shown.back().RemotePicture, std::make_pair(9, 2));
            EXPECT_EQ(shown.back().Database, &Db1);
        }
    }
    // The popup: the comparison, a separator, then the check commands.
    const QList<QAction*> items = dialog.PopupMenu()->actions();
    ASSERT_GE(items.size(), 5);
    EXPECT_EQ(items[0]->text(), QStringLiteral("View differences"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("Check all"));
    EXPECT_EQ(items[3]->text(), QStringLiteral("Uncheck all"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("Invert checks"));
}

TEST_F(SyncFilesTest, ColoursFollowTheActionsSourceAndTarget)
{
    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    // The grey is taken from the dialog's palette because it depends on the style; green and red
    // are fixed colours.
    const QColor green(0, 128, 0), red(Qt::red), grey = dialog.palette().color(QPalette::Disabled, QPalette::Text);
    struct Case {
        const char* finger;
        uint32_t action;
        QColor first, second;
    };
    // The source side is green and the target grey. A deletion is red on each side that has the
    // entry: both for Bank, only the first for OnlyIn1. Skip leaves both sides grey.
    const Case cases[] = {
        {"E-BANK", saUpdateFirst, grey, green},  {"E-BANK", saUpdateSecond, green, grey},
        {"E-SHOP", saMoveInFirst, grey, green},  {"E-SHOP", saMoveInSecond, green, grey},
        {"E-BANK", saDelete, red, red},          {"E-BANK", saSkip, grey, grey},
        {"E-ONLY1", saAddToSecond, green, grey}, {"E-ONLY1", saDelete, red, grey},
        {"E-DIARY", saAddToFirst, grey, green},
    };
    for (const Case& c : cases) {
        TSyncNode* node = RowOf(dialog, c.finger);
        // Setting the field alone does not touch the tree, so the colours are read only after the
        // repaint below.
        node->Action = c.action;
        dialog.CheckAll(); // repaints every row
        QTreeWidgetItem* row = dialog.ItemOf(node);
        for (int column : {0, 1})
            EXPECT_EQ(row->foreground(column).color(), c.first) << c.finger << " " << c.action << " " << column;
        for (int column : {3, 4})
            EXPECT_EQ(row->foreground(column).color(), c.second) << c.finger << " " << c.action << " " << column;
        EXPECT_EQ(row->toolTip(0), row->text(0));
        EXPECT_EQ(row->toolTip(3), row->text(3));
    }
}

TEST_F(SyncFilesTest, CustomIconsShowInTheirOwnColumnAndTravelWithTheUpdate)
{
    TIconItem* icon = Db1.IconItems().Add();
    icon->Name = QStringLiteral("mail-icon");
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::magenta);
    icon->SetIcon(picture, true);
    // A second icon that no entry uses. The count of 1 in the second database further down shows
    // that only the icon in use travels with the update.
    Db1.IconItems().Add()->Name = QStringLiteral("other");
    TInfo2Item* mail = Db1.FindItem("E-MAIL");
    // The flag, the index and the name together point to the first custom icon. Mail is not among
    // the differences of the plain fixture; these changes and the new date get it listed as
    // modified.
    mail->SetImageCustom(true);
    mail->SetImageIndex(0);
    mail->SetImageName(QStringLiteral("mail-icon"));
    mail->SetCDate(kDay + 3);

    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    TSyncNode* node = RowOf(dialog, "E-MAIL");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->Parent->GroupKind, sgModified);
    QTreeWidgetItem* row = dialog.ItemOf(node);
    // The tag shows that each side draws its icon through its own view: 1 for the first, 2 for the
    // second.
    EXPECT_EQ(Painted(row->icon(0)), std::make_pair(GetEntryImageIndex(&Db1, *mail), 1));
    EXPECT_GT(GetEntryImageIndex(&Db1, *mail), GetEntryImageIndex(&Db2, *node->Entry2));
    EXPECT_EQ(Painted(row->icon(3)), std::make_pair(GetEntryImageIndex(&Db2, *node->Entry2), 2));
    // The action column has a picture of its own, while the date column has none.
    EXPECT_FALSE(row->icon(2).isNull());
    EXPECT_TRUE(row->icon(1).isNull());

    dialog.UncheckAll();
    node->Action = saUpdateSecond;
    node->Checked = true;
    dialog.Synchronize();
    TInfo2Item* copied = Db2.FindItem("E-MAIL");
    ASSERT_EQ(Db2.IconItems().Count(), 1);
    EXPECT_EQ(Db2.IconItems()[0]->Name, QStringLiteral("mail-icon"));
    EXPECT_TRUE(copied->ImageCustom());
    // The index counts within the second database's own list, where the copied icon is the only
    // one.
    EXPECT_EQ(copied->ImageIndex(), 0);
    // After the update both sides agree, so the entry is no longer listed.
    EXPECT_EQ(RowOf(dialog, "E-MAIL"), nullptr);
}

TEST_F(SyncFilesTest, SealedAndUnmodifiableEntriesUnderAPolicyAreNeverListed)
{
    // The first database under an access policy: the user may do everything (synchronising too)
    // except changing Mail, and Bank is sealed by a supervisor.
    Db1.AccessPolicy = true;
    Db1.UserID = QStringLiteral("ME");
    TFRDAccessRights* grant = Db1.AccessPermissions().Add();
    grant->Issuer = QStringLiteral("ADMIN");
    grant->Attr = 0xFFFFFFFFu;
    // A denial for one entry takes precedence over the full rights granted above, so only Mail
    // becomes unmodifiable.
    grant->ItemDenyRights = QStringList{QStringLiteral("E-MAIL=%1").arg(arModify)};
    TFRDAccessRights* seal = Db1.AccessPermissions().Add();
    seal->Issuer = QStringLiteral("BOSS");
    // The seal grants nothing in general and only reading and use for Bank, which leaves Bank
    // without the right to modify.
    seal->Attr = 0;
    seal->SealStatus = ssSealed;
    seal->ItemAllowRights = QStringList{QStringLiteral("E-BANK=%1").arg(arRead | arUse)};
    // Without a difference, Mail would be absent for the wrong reason. Bank differs in the fixture
    // already.
    Db1.FindItem("E-MAIL")->SetImportance(4); // a difference that would be listed

    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    for (const char* finger : {"E-MAIL", "E-BANK"})
        EXPECT_EQ(RowOf(dialog, finger), nullptr) << finger;
    // The counter-check: an entry that neither grant restricts is still listed, so the policy has
    // not emptied the list.
    EXPECT_NE(RowOf(dialog, "E-SHOP"), nullptr);

    // Without the synchronise right the dialog never opens.
    grant->Attr &= ~arRightY;
    QObject guard; // a timer left pending would close the next test's dialog
    // Should the dialog open after all, its modal loop would block the test. The timer then closes
    // it, so the test fails instead of hanging.
    QTimer::singleShot(0, &guard, [] {
        if (QWidget* shown = QApplication::activeModalWidget())
            shown->close();
    });
    EXPECT_THROW(ExecuteSyncFiles(&View1, &View2), EFLException);
    EXPECT_EQ(ModalDialogCount(), 0);
    // The dialog built above is a top-level widget of the same type, so it is left out of the
    // search for a leftover one.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_TRUE(widget == &dialog || !dynamic_cast<TfrmSyncFiles*>(widget));
}

TEST_F(SyncFilesTest, DocumentsCopiedBetweenTwoContainersKeepTheirBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (PaintedView* view : {&View1, &View2}) {
        view->Cur.LocalFileName = dir.filePath(QStringLiteral("db%1.frle").arg(++n));
        view->Cur.FileType = ftFRLE;
        // The containers get different keys, bytes of 17 in the first and 34 in the second. A
        // document must therefore be decrypted with one and encrypted with the other; copied
        // cipher text would not read back.
        view->Cur.Key.fill(uint8_t(n * 17));
        view->Cur.EncType = etAES_CBC;
    }
    // A fixed seed gives the same bytes on every run, and different seeds keep the documents
    // apart.
    auto document = [](int seed, int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator random(seed);
        for (char& b : bytes)
            b = char(random.bounded(256));
        return bytes;
    };
    // Takes the bytes by value because QBuffer needs an array it may change, and the originals are
    // const and compared later.
    auto store = [](PaintedView& view, TInfo2Item* item, QByteArray bytes) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        view.Cur.SaveDocumentToDB(*item, buffer);
    };
    // Reads through the view's own container and key, so it returns what that database would give
    // its user.
    auto stored = [](PaintedView& view, const QString& finger) {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        view.Cur.LoadDocumentFromDB(*view.File->FindItem(finger), buffer);
        return buffer.data();
    };
    auto addDocument = [](TInfo2Items& list, const QString& name, const QString& finger, double date) {
        TInfo2Item* e = list.AddEntry(icDocument);
        e->SetID(name);
        e->SetFingerPrint(finger);
        e->SetCDate(date);
        return e;
    };
    // New in the first database (one byte past a cipher block, and empty), changed in the second.
    const QByteArray scan = document(1, 300 * 1024 + 1), contract = document(2, 4096), empty;
    store(View1, addDocument(Db1.Passwords(), "scan.pdf", "D-SCAN", kDay), scan);
    store(View1, addDocument(Db1.Passwords(), "empty.txt", "D-EMPTY", kDay), empty);
    store(View1, addDocument(Db1.Passwords(), "contract.pdf", "D-CONTRACT", kDay), document(3, 10));
    // The same fingerprint with a date one day later makes this the newer version, so the
    // recommended update runs from the second database to the first, against the direction of the
    // other copies.
    TInfo2Item* newer = addDocument(Db2.Passwords(), "contract.pdf", "D-CONTRACT", kDay + 1);
    newer->SetComment(QStringLiteral("signed"));
    store(View2, newer, contract);
    // Listed in the first database, but its document is missing from the container.
    addDocument(Db1.Passwords(), "lost.pdf", "D-LOST", kDay);

    TfrmSyncFiles dialog;
    dialog.Prepare(&View1, &View2);
    dialog.CompareDatabases();
    dialog.RecommendedActions();
    // Clears the checks but keeps the recommended actions, so only the four documents run, each in
    // its recommended direction.
    dialog.UncheckAll();
    for (const char* finger : {"D-SCAN", "D-EMPTY", "D-CONTRACT", "D-LOST"})
        RowOf(dialog, finger)->Checked = true;
    TSyncNode* lost = RowOf(dialog, "D-LOST");
    dialog.Synchronize();

    EXPECT_EQ(stored(View2, "D-SCAN"), scan);
    EXPECT_EQ(stored(View2, "D-EMPTY"), empty);
    EXPECT_EQ(stored(View1, "D-CONTRACT"), contract);
    EXPECT_EQ(Db1.FindItem("D-CONTRACT")->GetComment(), QStringLiteral("signed"));
    // The failed copy keeps nothing and stays listed.
    EXPECT_EQ(Db2.FindItem("D-LOST"), nullptr);
    // Three of the four checked rows succeed; the lost document fails without stopping the others.
    EXPECT_EQ(dialog.AppliedCount(), 3);
    const QString log = dialog.LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Copying item \"lost.pdf\" from Database #1 to Database #2...\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("Copying item \"lost.pdf\" from Database #1 to Database #2...\nOK")));
    // Looked up again and not reused from before, because the run compares the databases afresh
    // after applying rows.
    lost = RowOf(dialog, "D-LOST");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->Entry2, nullptr);
}
