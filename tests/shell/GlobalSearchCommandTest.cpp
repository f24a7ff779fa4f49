/*
 * Checks that the global search action and its title bar button follow whether a database is
 * loaded, and that both end in the registered ShowGlobalSearch routine. A fake view stands for the
 * database: the test adds its tab, marks it loaded and lets the main window update its commands.
 * Last, it empties the registration and expects a named error.
 */
#include "ShellTestEnv.h"
#include "../fakes/FakeShellPeers.h"

#include "services/flTaskDialog.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrame.h"

#include <QTabWidget>
#include <stdexcept>
#include <QToolButton>

TEST_F(ShellTest, GlobalSearchIsEnabledWithAnOpenDatabaseAndOpensTheRegisteredWindow)
{
    FakeViewLog log;
    FakeView* view = nullptr;
    // Keeps the created view so the test can change its load state later; log and view are
    // declared before frm and so outlive it.
    SetViewFactory([&](const TCurFile& f, QWidget* parent) { return view = new FakeView(f, parent, log); });
    StartDataModule();
    int shown = 0;
    TEntryToolRoutines routines;
    routines.ShowGlobalSearch = [&shown] {
        ++shown;
        return false;
    };
    SetEntryToolRoutines(routines);
    TfrmMain frm;
    QAction* search = frm.Action(QStringLiteral("acGlobalSearch"));
    auto* button = frm.TitleBar()->findChild<QToolButton*>(QStringLiteral("FSearchButtonItem"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(search->isEnabled()) << "nothing is open";
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(search->shortcut(), QKeySequence(QStringLiteral("Shift+Ctrl+F")));

    TCurFile file;
    file.DisplayFileName = file.LocalFileName = QStringLiteral("/data/Work.frld");
    frm.InitializeTab(file);
    frm.PageControl()->setCurrentIndex(1);
    EXPECT_FALSE(search->isEnabled()) << "a tab whose database is not open yet";
    ASSERT_NE(view, nullptr);
    view->FLoaded = true;
    // Setting FLoaded is a bare assignment, so the page change handler is called by hand to update
    // the commands.
    frm.PageControl1Change();
    EXPECT_TRUE(search->isEnabled());
    EXPECT_TRUE(button->isEnabled());
    // Enabled on the Home tab too while a database is open.
    frm.PageControl()->setCurrentIndex(0);
    EXPECT_TRUE(search->isEnabled());
    search->trigger();
    button->click();
    EXPECT_EQ(shown, 2);

    // Without the editing layer's registration the routine names what is missing.
    SetEntryToolRoutines({});
    try {
        EntryToolRoutines().ShowGlobalSearch();
        // Reached only if the call returns without throwing.
        ADD_FAILURE() << "no logic_error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "ShowGlobalSearch is not registered");
    }
}
