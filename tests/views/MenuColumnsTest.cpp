// The column widget of a menu: columns from the break marks, the size the menu gives it, hover,
// click and keys through the open menu's own window, and a list rebuilt by its own item.
#include "views/flMenuColumns.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <memory>
#include <vector>

namespace {

// A menu "Before" / "Items" ▸ / "After" whose sub-menu shows its items in columns.
struct TMenuChain {
    // Owns the sub-menu made by addMenu, so Sub stays valid as long as the chain lives.
    QMenu Top;
    QMenu* Sub = nullptr;
    TMenuColumns* Columns = nullptr;

    // ABreaks lists the indexes of the items that get a break mark: 6 items with {0, 3} give the
    // columns 0-2 and 3-5.
    explicit TMenuChain(int ACount, const QList<int>& ABreaks = {})
    {
        Top.addAction(QStringLiteral("Before"));
        Sub = Top.addMenu(QStringLiteral("Items"));
        Top.addAction(QStringLiteral("After"));
        Columns = TMenuColumns::Install(Sub);
        for (int i = 0; i < ACount; ++i) Columns->AddItem(QStringLiteral("Item %1").arg(i), ABreaks.contains(i));
    }
    // Opens the menu and its sub-menu as a user does.
    void Open()
    {
        // popup returns at once, unlike exec, so the test can go on while the menu is open. Making
        // the entry active then opens its sub-menu.
        Top.popup(QPoint(10, 10));
        Top.setActiveAction(Sub->menuAction());
    }
    // Null until the sub-menu has a native window, so call Open first. Events sent to this window
    // take Qt's own way through the open popup instead of going straight to the widget.
    QWindow* SubWindow() const { return Sub->windowHandle(); }
    // The middle of an item's cell in the sub-menu's window.
    QPoint At(int AIndex) const { return Columns->mapTo(Sub, Columns->CellRect(AIndex).center()); }
};

std::string KeyName(Qt::Key AKey) { return QKeySequence(AKey).toString().toStdString(); }

// The columns as the cells show them: items grouped by the left edge of their cells, left to right.
QList<QList<int>> ShownColumns(const TMenuColumns& AColumns)
{
    // The map is sorted by its key, so values() gives the columns from left to right, and items
    // are added in index order. Cells with left edges 0, 0, 80, 80 give {{0, 1}, {2, 3}}. Hidden
    // items have a null rectangle and are left out.
    QMap<int, QList<int>> byLeft;
    for (int i = 0; i < AColumns.Items().size(); ++i)
        if (!AColumns.CellRect(i).isNull()) byLeft[AColumns.CellRect(i).left()] << i;
    return byLeft.values();
}

// Every shown column is a run of items stacked from the top without gaps, all as wide as the
// column; columns do not overlap and the widget's size holds them all.
void ExpectCleanColumns(const TMenuColumns& AColumns)
{
    const QList<QList<int>> columns = ShownColumns(AColumns);
    const QRect area(QPoint(0, 0), AColumns.sizeHint());
    // Lets the first column start at 0. right() is the last pixel inside a cell, so a column may
    // begin directly after the previous one but not on its last pixel.
    int previousRight = -1;
    for (int c = 0; c < columns.size(); ++c) {
        int top = 0;
        const QRect first = AColumns.CellRect(columns[c].first());
        EXPECT_GT(first.left(), previousRight) << "column " << c;
        for (int i : columns[c]) {
            const QRect cell = AColumns.CellRect(i);
            EXPECT_EQ(cell.top(), top) << "item " << i;
            EXPECT_EQ(cell.width(), first.width()) << "item " << i;
            EXPECT_TRUE(area.contains(cell)) << "item " << i;
            EXPECT_EQ(AColumns.ColumnOf(i), c) << "item " << i;
            // bottom() is also inside the cell: one 20 high at top 0 ends at 19, and the next must
            // start at 20. A gap or an overlap fails the check of top.
            top = cell.bottom() + 1;
        }
        previousRight = first.right();
    }
    // Catches columns that are counted but show no item.
    EXPECT_EQ(AColumns.ColumnCount(), columns.size());
}

TEST(MenuColumns, BreakMarksStartColumns)
{
    // Breaks and Hidden hold item indexes; Columns holds the expected items of each column. Hidden
    // items keep their index, so with item 3 of 6 hidden the rest are still 0, 1, 2, 4 and 5.
    const struct {
        const char* Name;
        int Count;
        QList<int> Breaks, Hidden;
        QList<QList<int>> Columns;
    } cases[] = {
        {"no marks: one column", 5, {}, {}, {{0, 1, 2, 3, 4}}},
        {"a mark on the first item adds nothing", 5, {0}, {}, {{0, 1, 2, 3, 4}}},
        {"marks every second item", 6, {0, 2, 4}, {}, {{0, 1}, {2, 3}, {4, 5}}},
        {"the first item starts a column unmarked", 5, {3}, {}, {{0, 1, 2}, {3, 4}}},
        {"marks in a row give one-item columns", 4, {1, 2, 3}, {}, {{0}, {1}, {2}, {3}}},
        {"a hidden item's mark is not seen", 6, {3}, {3}, {{0, 1, 2, 4, 5}}},
        {"a hidden first item: the next shown one starts", 4, {2}, {0}, {{1}, {2, 3}}},
        {"no items", 0, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMenuColumns columns;
        for (int i = 0; i < c.Count; ++i) columns.AddItem(QStringLiteral("Item %1").arg(i), c.Breaks.contains(i));
        // Hidden only after all items were added, so the layout has to follow a change of an
        // item's visibility.
        for (int i : c.Hidden) columns.Items()[i]->setVisible(false);
        EXPECT_EQ(ShownColumns(columns), c.Columns);
        for (int i : c.Hidden) {
            EXPECT_TRUE(columns.CellRect(i).isNull());
            EXPECT_EQ(columns.ColumnOf(i), -1);
        }
        ExpectCleanColumns(columns);
        if (c.Count == 0) {
            EXPECT_TRUE(columns.sizeHint().isEmpty());
        }
    }
}

TEST(MenuColumns, AColumnIsAsWideAsItsWidestItemAndAMarkSetLaterMovesTheItem)
{
    TMenuColumns columns;
    for (int i = 0; i < 4; ++i) columns.AddItem(QStringLiteral("Item %1").arg(i), i == 2);
    // Measured before the long text is set; items 2 and 3 form the second column, so widening item
    // 3 must widen the cell of item 2 as well.
    const int narrow = columns.CellRect(2).width();
    columns.Items()[3]->setText(QStringLiteral("An item with a much longer text than the others"));
    EXPECT_GT(columns.CellRect(2).width(), narrow);
    EXPECT_EQ(columns.CellRect(2).width(), columns.CellRect(3).width());
    // The width belongs to one column: the first does not grow with the second.
    EXPECT_LT(columns.CellRect(0).width(), columns.CellRect(2).width());

    // The mark is set on the item, not through the widget, and the widget must still lay out
    // again: {0, 1}, {2, 3} becomes {0}, {1}, {2, 3}.
    TMenuColumns::SetColumnBreak(columns.Items()[1], true);
    EXPECT_EQ(ShownColumns(columns), (QList<QList<int>>{{0}, {1}, {2, 3}}));
    EXPECT_TRUE(TMenuColumns::IsColumnBreak(columns.Items()[1]));
    ExpectCleanColumns(columns);
}

TEST(MenuColumns, TheOpenMenuShowsEveryColumnAndFollowsARebuild)
{
    // Columns 0-4, 5-9 and 10-11.
    TMenuChain chain(12, {0, 5, 10});
    ASSERT_EQ(TMenuColumns::Of(chain.Sub), chain.Columns);
    EXPECT_EQ(TMenuColumns::Of(&chain.Top), nullptr);
    chain.Open();
    ASSERT_TRUE(chain.Sub->isVisible());
    ASSERT_TRUE(chain.Columns->isVisible());
    EXPECT_EQ(chain.Columns->size(), chain.Columns->sizeHint());
    EXPECT_TRUE(chain.Sub->rect().contains(chain.Columns->geometry()));
    EXPECT_EQ(chain.Columns->ColumnCount(), 3);

    // Rebuilt while open: the menu grows with its widget.
    const QSize before = chain.Sub->size();
    // Items 12-14 fill the third column up to five and the mark on 15 starts a fourth with 15-19.
    // No column gets longer than five items, so the growth shows in the width.
    for (int i = 12; i < 20; ++i) chain.Columns->AddItem(QStringLiteral("Item %1").arg(i), i == 15);
    EXPECT_EQ(chain.Columns->ColumnCount(), 4);
    EXPECT_GT(chain.Sub->width(), before.width());
    EXPECT_EQ(chain.Columns->size(), chain.Columns->sizeHint());
    EXPECT_TRUE(chain.Sub->rect().contains(chain.Columns->geometry()));

    // Rebuilt while closed: the next opening has the new size.
    chain.Top.hide();
    chain.Columns->Clear();
    for (int i = 0; i < 3; ++i) chain.Columns->AddItem(QStringLiteral("Item %1").arg(i));
    chain.Open();
    ASSERT_TRUE(chain.Columns->isVisible());
    EXPECT_EQ(chain.Columns->ColumnCount(), 1);
    EXPECT_EQ(chain.Columns->size(), chain.Columns->sizeHint());
    // The earlier size was taken with three columns, so a single one must be narrower.
    EXPECT_LT(chain.Sub->width(), before.width());
}

TEST(MenuColumns, HoverHighlightsTheCellAndAClickTriggersItsItemAndClosesTheMenus)
{
    TMenuChain chain(9, {0, 3, 6});
    QSignalSpy hovered(chain.Columns->Items()[4], &QAction::hovered);
    chain.Open();
    ASSERT_TRUE(chain.Sub->isVisible());

    QTest::mouseMove(chain.SubWindow(), chain.At(4));
    EXPECT_EQ(chain.Columns->Current(), 4);
    EXPECT_EQ(hovered.count(), 1);
    // Drawn by the style as a chosen menu item: the highlight colour behind the cell's free end.
    const QImage picture = chain.Columns->grab().toImage();
    const QColor highlight = chain.Columns->palette().color(QPalette::Active, QPalette::Highlight);
    // Takes the colour 6 pixels in from the cell's right edge at half height. The picture is in
    // device pixels, so the point is multiplied by the ratio: at ratio 2, x = 100 is read at 200.
    const auto shade = [&](int AIndex) {
        const QRect cell = chain.Columns->CellRect(AIndex);
        const qreal ratio = picture.devicePixelRatio();
        return picture.pixelColor(QPoint(cell.right() - 6, cell.center().y()) * ratio);
    };
    EXPECT_EQ(shade(4), highlight);
    // Items 1 and 7 lie in the columns on either side, in the same row as item 4.
    EXPECT_NE(shade(1), highlight);
    EXPECT_NE(shade(7), highlight);

    // One spy for each item, so the check shows that item 4 fired once and that no other item
    // fired with it. The spies are held by pointer because a QObject can be neither copied nor
    // moved.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAction* item : chain.Columns->Items()) spies.push_back(std::make_unique<QSignalSpy>(item, &QAction::triggered));
    QTest::mouseClick(chain.SubWindow(), Qt::LeftButton, {}, chain.At(4));
    for (size_t i = 0; i < spies.size(); ++i) EXPECT_EQ(spies[i]->count(), i == 4 ? 1 : 0) << i;
    // The click lands on a widget inside the menu, yet the whole chain has to close, as with an
    // ordinary menu item.
    EXPECT_FALSE(chain.Sub->isVisible());
    EXPECT_FALSE(chain.Top.isVisible());
}

TEST(MenuColumns, TheReleaseOfTheOpeningClickAndDisabledItemsTriggerNothing)
{
    TMenuChain chain(6, {0, 3});
    chain.Columns->Items()[1]->setEnabled(false);
    QSignalSpy first(chain.Columns->Items()[0], &QAction::triggered);
    QSignalSpy disabled(chain.Columns->Items()[1], &QAction::triggered);
    chain.Open();

    // A release without a press here (the click that opened the menu) chooses nothing.
    QTest::mouseRelease(chain.Columns, Qt::LeftButton, {}, chain.Columns->CellRect(0).center());
    EXPECT_EQ(first.count(), 0);
    EXPECT_TRUE(chain.Sub->isVisible());

    QTest::mouseMove(chain.SubWindow(), chain.At(1));
    // A disabled item does not become the current one; -1 means that none is.
    EXPECT_EQ(chain.Columns->Current(), -1);
    QTest::mouseClick(chain.SubWindow(), Qt::LeftButton, {}, chain.At(1));
    EXPECT_EQ(disabled.count(), 0);
    // A click on a disabled item leaves the menu open.
    EXPECT_TRUE(chain.Sub->isVisible());

    // The keys pass over it.
    QTest::keyClick(chain.SubWindow(), Qt::Key_Down);
    // With no current item, Down starts at the first one; the next Down goes from 0 past the
    // disabled 1 to 2.
    EXPECT_EQ(chain.Columns->Current(), 0);
    QTest::keyClick(chain.SubWindow(), Qt::Key_Down);
    EXPECT_EQ(chain.Columns->Current(), 2);
}

TEST(MenuColumns, KeysMoveAcrossCellsAndColumns)
{
    // Columns 0-2, 3-5, 6-7 (the last one shorter).
    TMenuChain chain(8, {0, 3, 6});
    chain.Open();
    ASSERT_TRUE(chain.Sub->isVisible());
    // Each step starts from the item where the one before it ended. Down and Up run on into the
    // neighbouring column (2 to 3, 3 to 2). Right and Left keep the row: from 4, the second row,
    // to 7 and back. Right in the last column stays at 7. New steps must be worked out from the
    // step before them, so an insertion changes the ones that follow.
    const struct {
        Qt::Key Key;
        int Current;
    } steps[] = {
        {Qt::Key_Down, 0},  {Qt::Key_Down, 1},  {Qt::Key_Down, 2}, {Qt::Key_Down, 3},  {Qt::Key_Down, 4},
        {Qt::Key_Right, 7}, {Qt::Key_Right, 7}, {Qt::Key_Left, 4}, {Qt::Key_Up, 3},    {Qt::Key_Up, 2},
        {Qt::Key_End, 7},   {Qt::Key_Home, 0},  {Qt::Key_Right, 3}, {Qt::Key_Right, 6}, {Qt::Key_Tab, 7},
        {Qt::Key_Backtab, 6},
    };
    for (const auto& s : steps) {
        // Through the menu's window: the keys reach the widget as the menu's focus widget.
        QTest::keyClick(chain.SubWindow(), s.Key);
        EXPECT_EQ(chain.Columns->Current(), s.Current) << KeyName(s.Key);
        EXPECT_TRUE(chain.Sub->isVisible()) << KeyName(s.Key);
    }

    // The last step, Backtab, left item 6 current, so Return must trigger that one.
    QSignalSpy chosen(chain.Columns->Items()[6], &QAction::triggered);
    QTest::keyClick(chain.SubWindow(), Qt::Key_Return);
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_FALSE(chain.Sub->isVisible());
    EXPECT_FALSE(chain.Top.isVisible());
}

TEST(MenuColumns, EscapeAndLeftInTheFirstColumnCloseOnlyTheSubMenu)
{
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Left}) {
        SCOPED_TRACE(KeyName(key));
        // A fresh chain for each key, since the key closes the sub-menu. The spies are declared
        // after it and so go before the items they watch.
        TMenuChain chain(4, {0, 2});
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QAction* item : chain.Columns->Items()) spies.push_back(std::make_unique<QSignalSpy>(item, &QAction::triggered));
        chain.Open();
        // Makes item 0 current first: the keys are tried with a chosen item in the first column,
        // and closing must not trigger it.
        QTest::keyClick(chain.SubWindow(), Qt::Key_Down);
        ASSERT_EQ(chain.Columns->Current(), 0);
        QTest::keyClick(chain.SubWindow(), key);
        EXPECT_FALSE(chain.Sub->isVisible());
        EXPECT_TRUE(chain.Top.isVisible());
        for (const auto& spy : spies) EXPECT_EQ(spy->count(), 0);
    }
}

TEST(MenuColumns, AnItemMayRebuildTheListFromItsOwnHandler)
{
    TMenuChain chain(3);
    QAction outside(QStringLiteral("Owned elsewhere"));
    // Becomes the fourth item, after the three that AddItem made, but the widget does not own it.
    chain.Columns->addAction(&outside);
    // Turns null when the action is deleted, so the test can ask whether it is gone without
    // touching freed memory.
    QPointer<QAction> owned = chain.Columns->Items()[1];
    int rebuilt = 0;
    QObject::connect(owned, &QAction::triggered, chain.Columns, [&] {
        // Runs while the cleared item is still sending its triggered signal. Deleting it right
        // here would destroy the sender in the middle of its own signal, so the deletion has to
        // wait.
        chain.Columns->Clear();
        for (int i = 0; i < 5; ++i) chain.Columns->AddItem(QStringLiteral("New %1").arg(i), i == 3);
        ++rebuilt;
    });
    chain.Open();
    QTest::mouseClick(chain.SubWindow(), Qt::LeftButton, {}, chain.At(1));
    EXPECT_EQ(rebuilt, 1);
    // Only the five new items count; the foreign one was dropped from the list as well. The mark
    // on item 3 gives the columns 0-2 and 3-4.
    EXPECT_EQ(chain.Columns->Items().size(), 5);
    EXPECT_EQ(chain.Columns->ColumnCount(), 2);
    EXPECT_FALSE(outside.associatedObjects().contains(chain.Columns));

    // The owned items go once the event loop runs; one owned elsewhere stays.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The test never returns to an event loop, so the deferred deletions were delivered by hand
    // above; without that the old item would still exist here.
    EXPECT_TRUE(owned.isNull());
    EXPECT_EQ(outside.text(), QStringLiteral("Owned elsewhere"));
}

} // namespace
