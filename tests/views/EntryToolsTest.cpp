// The entry tools over the client's real database views: the global search over the tabs (locked
// tabs contribute nothing, a chosen hit brings its tab forward with the entry selected) and the
// sequence list on a view's database.
#include "ViewTestEnv.h"

#include "../editor/DialogTestEnv.h"
#include "editor/flAddTemplateUnit.h"
#include "editor/flGlobalSearch.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeView>

// These tests run two entry tools over views opened from real files, driving each tool's modal
// dialog through a handler given to OnModal before the blocking call that opens it. The first
// opens three databases, locks one and picks a hit from another; the second deletes a sequence and
// checks the view's file and modified mark.
TEST_F(ViewTest, GlobalSearchFindsInOpenTabsAndShowsTheChosenHit)
{
    Options().SearchDelay = 0;
    Options().HideExpiredSearch = true;
    std::map<QString, TMainView*> views;
    for (const char* name : {"alpha.frld", "bravo.frle", "charlie.frld"}) {
        Main().OpenFileObject(LocalRecord(Write({name, atPasswordOnly, "k", false, 3})));
        Login(QStringLiteral("k"));
        ASSERT_TRUE(View() && View()->IsLoaded()) << name;
        views[QString::fromLatin1(name)] = View();
    }
    views["charlie.frld"]->LockView();
    Pump();
    Main().SelectFrame(views["alpha.frld"]);
    ASSERT_EQ(View(), views["alpha.frld"]);

    QStringList paths;
    OnModal<TfrmGlobalSearch>([&paths](TfrmGlobalSearch* d) {
        d->edtSearch->setText(QStringLiteral("Entry 1"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // The rows are read right after this call without pumping, so the search must have
        // finished by then; SearchDelay at 0 allows that.
        QApplication::sendEvent(d->edtSearch, &enter);
        for (int r = 0; r < d->Model()->rowCount(); ++r)
            paths << d->Model()->index(r, 4).data().toString();
        // Paths are collected in row order and sorted only after the dialog has closed, so a
        // position in the list is also the model row.
        const int bravo = paths.indexOf(QStringLiteral("bravo.frle\\Entry 1"));
        if (bravo < 0) {
            // The dialog has to end here too, or ShowGlobalSearch would not return.
            d->btnCancel->click();
            return;
        }
        d->vtEntries->setCurrentIndex(d->Model()->index(bravo, 0));
        d->btnOk->click();
    });
    EXPECT_TRUE(ShowGlobalSearch());
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"alpha.frld\\Entry 1", "bravo.frle\\Entry 1"})) << "the locked tab gives nothing";
    Pump();
    EXPECT_EQ(View(), views["bravo.frle"]) << "its tab is the selected one";
    ASSERT_NE(View()->ActiveEntry(), nullptr);
    EXPECT_EQ(View()->ActiveEntry()->ID(), QStringLiteral("Entry 1"));
}

TEST_F(ViewTest, SequenceListEditsTheViewsDatabaseAndMarksItModified)
{
    Main().OpenFileObject(LocalRecord(Write({"seq.frld", atPasswordOnly, "k", false, 1})));
    Login(QStringLiteral("k"));
    TMainView* view = View();
    ASSERT_TRUE(view && view->IsLoaded());
    view->WorkingFile()->Templates = {QStringLiteral("<USER><TAB><PASS><ENTER>"), QStringLiteral("<PASS><ENTER>")};
    ASSERT_FALSE(view->Modified());
    OnModal<TfrmAddTemplate>([](TfrmAddTemplate* d) {
        // Row 1 is the second template, so the one with the user field is left.
        d->SelectRow(1);
        d->acDelete->trigger();
        d->bbnOk->click();
    });
    EXPECT_TRUE(ExecuteAutoSequences(view));
    EXPECT_EQ(view->WorkingFile()->Templates, QStringList{QStringLiteral("<USER><TAB><PASS><ENTER>")});
    EXPECT_TRUE(view->Modified());
}
