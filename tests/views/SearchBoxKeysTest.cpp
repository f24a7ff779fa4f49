// The keys of a search box over a result list, as the quick search and the global search share them.
#include "views/flSearchBoxKeys.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Feeds single keys to SearchBoxKey with a real list in a shown window and watches what it does to
// the shared state. The result tells whether the key was used up, while the abort flag and the two
// counters show which action ran. Box builds a new description for each call, but it refers to the
// fixture's own members, so effects carry over from one key to the next.
class SearchBoxKeysTest : public ::testing::Test {
protected:
    SearchBoxKeysTest()
    {
        for (const char* text : {"one", "two"})
            model.appendRow(new QStandardItem(QString::fromLatin1(text)));
        list = new QTreeView(&window);
        list->setModel(&model);
        list->setFocusPolicy(Qt::StrongFocus);
        // A child widget only counts as visible once its window is shown, and Down is refused when
        // the list is hidden.
        window.show();
    }
    TSearchBox Box() { return {abort, list, &window, [this] { ++searches; }, [this] { ++clears; }}; }

    QWidget window;
    QStandardItemModel model;
    QTreeView* list = nullptr;
    bool abort = false;
    int searches = 0, clears = 0;
};

TEST_F(SearchBoxKeysTest, ReturnSearchesEscapeStopsThenClearsOtherKeysPass)
{
    // Qt reports the main Return key and the keypad Enter key as different codes, so both are
    // tried.
    EXPECT_TRUE(SearchBoxKey(Qt::Key_Return, Box()));
    EXPECT_TRUE(SearchBoxKey(Qt::Key_Enter, Box()));
    EXPECT_EQ(searches, 2);
    // A running search (abort cleared) stops first; the next Escape clears the box.
    EXPECT_TRUE(SearchBoxKey(Qt::Key_Escape, Box()));
    EXPECT_TRUE(abort);
    EXPECT_EQ(clears, 0);
    EXPECT_TRUE(SearchBoxKey(Qt::Key_Escape, Box()));
    EXPECT_EQ(clears, 1);
    for (int key : {Qt::Key_Up, Qt::Key_A, Qt::Key_Tab})
        EXPECT_FALSE(SearchBoxKey(key, Box())) << key;
    EXPECT_EQ(searches, 2);
    EXPECT_EQ(clears, 1);
}

TEST_F(SearchBoxKeysTest, DownStopsTheSearchAndSelectsTheFirstResult)
{
    // Starts on the second row, so that the move to the first one is a visible change.
    list->selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(SearchBoxKey(Qt::Key_Down, Box()));
    EXPECT_TRUE(abort);
    EXPECT_EQ(list->currentIndex(), model.index(0, 0));
    EXPECT_TRUE(list->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_FALSE(list->selectionModel()->isRowSelected(1, QModelIndex()));

    // An empty list takes the stop and nothing to select.
    abort = false;
    model.clear();
    EXPECT_TRUE(SearchBoxKey(Qt::Key_Down, Box()));
    EXPECT_TRUE(abort);
}

TEST_F(SearchBoxKeysTest, DownIsLeftToTheBoxWhenTheResultsCannotTakeIt)
{
    const struct {
        const char* Why;
        std::function<void(QTreeView*)> Make, Undo;
    } cases[] = {
        {"disabled", [](QTreeView* l) { l->setEnabled(false); }, [](QTreeView* l) { l->setEnabled(true); }},
        {"hidden", [](QTreeView* l) { l->hide(); }, [](QTreeView* l) { l->show(); }},
        {"no focus", [](QTreeView* l) { l->setFocusPolicy(Qt::NoFocus); },
         [](QTreeView* l) { l->setFocusPolicy(Qt::StrongFocus); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        c.Make(list);
        EXPECT_FALSE(SearchBoxKey(Qt::Key_Down, Box()));
        EXPECT_FALSE(abort) << "a running search goes on";
        c.Undo(list);
    }
    // With the last state undone the same key is taken again, so the refusals came from those
    // states and not from the fixture.
    EXPECT_TRUE(SearchBoxKey(Qt::Key_Down, Box()));
}

} // namespace
