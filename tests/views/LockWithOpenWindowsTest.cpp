// A lock that arrives while a window lists or holds entries of a database: the window closes
// (or lets that database's entries go) before the database is freed, and a command that hands
// an entry out finishes with it before its view locks. Run under the sanitizers, a read of a
// freed entry fails the test.
#include "ToolsEnv.h"

#include "../fakes/FakeHotKeyPeers.h"
#include "../support/OnModal.h"
#include "../support/PumpEvents.h"
#include "editor/flEntryTools.h"
#include "editor/flGlobalSearch.h"
#include "editor/flOldPasswords.h"
#include "editor/flPartialPassword.h"
#include "editor/flTanEditor.h"
#include "shell/flAutoTypeSeams.h"
#include "shell/flMainFrameClipboard.h"
#include "services/flModalDialogs.h"
#include "shell/flMainFrameHotKeys.h"
#include "tooldialogs/flDatabaseTools.h"
#include "views/topbar/flTopBar.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeView>

namespace {

// Long enough for a loaded machine; each wait ends as soon as its state holds.
constexpr int kStateWaitMs = 20000;

class LockWithOpenWindowsTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        RegisterDatabaseTools();
        RegisterEntryToolRoutines();
        RegisterEntryDialogs();
        IsMinimized = false;
        FSavedLockOnMinimize = Options().AutoLockOnMinimize;
        FSavedDelay = Options().SearchDelay;
        Options().AutoLockOnMinimize = true;
        Options().SearchDelay = 0;
    }
    void TearDown() override
    {
        IsMinimized = false;
        Options().AutoLockOnMinimize = FSavedLockOnMinimize;
        Options().SearchDelay = FSavedDelay;
        SetClosingModalDialogs(false);
        ToolsTest::TearDown();
    }
    // The window's own minimize button: the window manager minimizes it.
    void MinimizeMain() { Main().setWindowState(Main().windowState() | Qt::WindowMinimized); }
    // A main window of its own for each case, shown and not minimized.
    void FreshMain()
    {
        Frm.reset();
        IsMinimized = false;
    }
    static void Enter(QWidget* w)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    // Paints the list and reads every cell of it, as moving the mouse over the rows does.
    static void PaintRows(TfrmGlobalSearch* d)
    {
        d->vtEntries->viewport()->grab();
        for (int r = 0; r < d->Model()->rowCount(); ++r)
            for (int c = 0; c < d->Model()->columnCount(); ++c) {
                d->Model()->index(r, c).data(Qt::DisplayRole);
                d->Model()->index(r, c).data(Qt::ToolTipRole);
            }
    }
    static QStringList Paths(TfrmGlobalSearch* d)
    {
        QStringList paths;
        for (int r = 0; r < d->Model()->rowCount(); ++r) paths << d->Model()->index(r, 4).data().toString();
        return paths;
    }
    static void Search(TfrmGlobalSearch* d, const QString& text)
    {
        d->edtSearch->setText(text);
        Enter(d->edtSearch);
    }
    bool AllLocked(const std::vector<TMainView*>& views)
    {
        return std::all_of(views.begin(), views.end(), [](TMainView* v) { return v->IsLocked(); });
    }

private:
    bool FSavedLockOnMinimize = false;
    int FSavedDelay = 0;
};

} // namespace

// With "Lock whenever the program is minimized", the main window is minimized while the global
// search lists entries of two databases: the search closes before anything is locked, painting
// and choosing its rows reads no freed entry, and both databases lock once it has gone.
TEST_F(LockWithOpenWindowsTest, MinimizeWithTheGlobalSearchOpenClosesItBeforeTheDatabasesLock)
{
    std::vector<TMainView*> views;
    for (const char* name : {"alpha.frld", "bravo.frle"}) {
        views.push_back(Open(QString::fromLatin1(name)));
        ASSERT_TRUE(views.back() && views.back()->IsLoaded()) << name;
    }
    Main().show();
    int rowsBefore = 0;
    bool visibleAfter = true, lockedInside = true;
    OnModal<TfrmGlobalSearch>([&](TfrmGlobalSearch* d) {
        Search(d, QStringLiteral("Entry"));
        rowsBefore = d->Model()->rowCount();
        d->vtEntries->setCurrentIndex(d->Model()->index(0, 0));
        MinimizeMain();
        lockedInside = views[0]->IsLocked() || views[1]->IsLocked();
        visibleAfter = d->isVisible();
        PaintRows(d);
        // Enter on the chosen row, where the window could still take it.
        if (d->isVisible()) Enter(d->vtEntries);
        if (d->isVisible()) d->reject();
    });
    EXPECT_FALSE(EntryToolRoutines().ShowGlobalSearch()) << "cancelled by the lock, nothing chosen";
    EXPECT_EQ(rowsBefore, 8);
    EXPECT_FALSE(visibleAfter) << "the search closes first";
    EXPECT_FALSE(lockedInside) << "nothing locks while the search is still on the stack";
    PumpUntil([&] { return AllLocked(views); }, kStateWaitMs);
    EXPECT_TRUE(AllLocked(views)) << "the lock follows once the search has gone";
    EXPECT_FALSE(ClosingModalDialogs()) << "the next dialog is asked as usual";
}

// A database that goes while the search lists it (its view locks or reads it anew): its rows go
// at once, before anything paints them; the other database's rows stay and can be chosen. With
// every database gone nothing is left to choose.
TEST_F(LockWithOpenWindowsTest, ADatabaseThatGoesTakesItsRowsOutOfTheOpenGlobalSearch)
{
    TMainView* alpha = Open(QStringLiteral("alpha.frld"));
    TMainView* bravo = Open(QStringLiteral("bravo.frld"));
    ASSERT_TRUE(alpha && bravo && alpha->IsLoaded() && bravo->IsLoaded());
    QStringList before, afterAlpha;
    bool okAfterAll = true;
    int rowsAfterAll = -1;
    OnModal<TfrmGlobalSearch>([&](TfrmGlobalSearch* d) {
        Search(d, QStringLiteral("Entry 2"));
        before = Paths(d);
        d->vtEntries->setCurrentIndex(d->Model()->index(0, 0));
        alpha->LockView();
        afterAlpha = Paths(d);
        PaintRows(d);
        bravo->LockView();
        rowsAfterAll = d->Model()->rowCount();
        PaintRows(d);
        okAfterAll = d->btnOk->isEnabled();
        Enter(d->vtEntries);
        if (d->isVisible()) d->reject();
    });
    EXPECT_FALSE(EntryToolRoutines().ShowGlobalSearch());
    before.sort();
    EXPECT_EQ(before, (QStringList{"alpha.frld\\Entry 2", "bravo.frld\\Entry 2"}));
    EXPECT_EQ(afterAlpha, QStringList{"bravo.frld\\Entry 2"});
    EXPECT_EQ(rowsAfterAll, 0);
    EXPECT_FALSE(okAfterAll) << "no row left to choose";
    EXPECT_TRUE(alpha->IsLocked() && bravo->IsLocked());

    // Unlocked again, the remaining database's row is chosen as usual.
    Main().SelectFrame(bravo);
    Login(QStringLiteral("pw"));
    ASSERT_TRUE(bravo->IsLoaded());
    Main().SelectFrame(alpha);
    OnModal<TfrmGlobalSearch>([&](TfrmGlobalSearch* d) {
        Search(d, QStringLiteral("Entry 2"));
        d->vtEntries->setCurrentIndex(d->Model()->index(0, 0));
        Enter(d->vtEntries);
        if (d->isVisible()) d->reject();
    });
    EXPECT_TRUE(EntryToolRoutines().ShowGlobalSearch());
    Pump();
    EXPECT_EQ(View(), bravo);
    ASSERT_NE(bravo->ActiveEntry(), nullptr);
    EXPECT_EQ(bravo->ActiveEntry()->ID(), QStringLiteral("Entry 2"));
}

// Every other window that lists entries of the view's database, opened from the view: a
// minimize with "Lock whenever the program is minimized" cancels it, and the view locks once
// its command has returned.
TEST_F(LockWithOpenWindowsTest, MinimizeWithAnEntryListingToolOpenClosesItThenLocks)
{
    const char* const commands[] = {"acAnalyzePasswords", "acSearchDuplicates", "acSearchAndReplace",
                                    "acCheckOldPasswords", "acSearchAdvanced"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        FreshMain();
        TMainView* view = Open(QStringLiteral("tools.frld"));
        ASSERT_TRUE(view && view->IsLoaded());
        Main().show();
        bool seen = false, visibleAfter = true, lockedInside = true;
        OnModal<QDialog>([&](QDialog* d) {
            seen = true;
            MinimizeMain();
            lockedInside = view->IsLocked();
            visibleAfter = d->isVisible();
            if (d->isVisible()) d->reject();
        });
        ASSERT_TRUE(Trigger(command));
        PumpUntil([&] { return view->IsLocked(); }, kStateWaitMs);
        ASSERT_TRUE(seen) << "the command showed no dialog";
        EXPECT_FALSE(visibleAfter) << "the dialog closes first";
        EXPECT_FALSE(lockedInside) << "the database stays while the dialog is on the stack";
        EXPECT_TRUE(view->IsLocked());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// The top bar's field commands with their dialog open (the partial password, the active TAN's
// editor) when a lock arrives, from the view itself or as "Lock all": the lock waits for the
// command, its dialog is cancelled first, and the bar lets the locked database's entry go.
TEST_F(LockWithOpenWindowsTest, TopBarFieldCommandsFinishBeforeTheirViewLocks)
{
    struct TCommand {
        const char* Name;
        QAction* TfrmTopBar::*Action;
        const QMetaObject* Dialog;
    };
    const TCommand commands[] = {
        {"partial password", &TfrmTopBar::acPartialPassword, &TfrmPartialPassword::staticMetaObject},
        {"edit the active TAN", &TfrmTopBar::acEditActiveTAN, &TfrmTANEditor::staticMetaObject},
    };
    struct TWay {
        const char* Name;
        std::function<void(TfrmMain&, TMainView*)> Lock;
    };
    const TWay ways[] = {
        {"the view's lock", [](TfrmMain&, TMainView* v) { v->LockView(); }},
        {"Lock all", [](TfrmMain& m, TMainView*) { m.Action(QStringLiteral("acLockAll"))->trigger(); }},
    };
    for (const TCommand& command : commands)
        for (const TWay& way : ways) {
            SCOPED_TRACE(std::string(command.Name) + " by " + way.Name);
            FreshMain();
            TMainView* view = Open(QStringLiteral("bar.frld"));
            ASSERT_TRUE(view && view->IsLoaded());
            TInfo2Item* entry = Db()->Passwords().Find(QStringLiteral("Entry 1"));
            ASSERT_NE(entry, nullptr);
            entry->TANs().Add()->SetValue(QStringLiteral("tan-1"));
            SelectEntries({entry});
            TfrmTopBar bar(nullptr);
            bar.InitTopBar(Db());
            bar.FSelectedItem = entry;
            bar.UpdateButtons();
            bar.UpdateTANMenu();
            ASSERT_TRUE((bar.*command.Action)->isEnabled());

            bool seen = false, lockedInside = true, visibleAfter = true;
            OnModal<QDialog>([&](QDialog* d) {
                seen = command.Dialog->cast(d) != nullptr;
                way.Lock(Main(), view);
                lockedInside = view->IsLocked();
                visibleAfter = d->isVisible();
                if (d->isVisible()) d->reject();
            });
            (bar.*command.Action)->trigger();
            EXPECT_TRUE(seen) << "its own dialog came up";
            EXPECT_FALSE(lockedInside) << "the database stays while the command runs";
            EXPECT_FALSE(visibleAfter) << "the lock cancels the command's dialog";
            PumpUntil([&] { return view->IsLocked(); }, kStateWaitMs);
            EXPECT_TRUE(view->IsLocked());
            EXPECT_EQ(bar.FSelectedItem, nullptr) << "the bar keeps nothing of the locked database";
            EXPECT_EQ(bar.WorkingFile, nullptr);
            bar.UpdateButtons();
            bar.UpdateTANMenu();
            EXPECT_FALSE(bar.acPartialPassword->isEnabled());
        }
}

// The hot key that types the selected entry: a lock that arrives while it types (the typing
// waits, events run) follows once the typing has returned; the entry stays whole until then.
TEST_F(LockWithOpenWindowsTest, ALockWhileTheHotKeyTypesFollowsTheTyping)
{
    struct TLockingTyper : RecordingTyper {
        std::function<void()> Meanwhile;
        void RunAutoCompleteSequence(TInfo2Item* item, const QPoint& at) override
        {
            if (Meanwhile) Meanwhile();
            RecordingTyper::RunAutoCompleteSequence(item, at);
            Typed << item->GetPass();
        }
        void SendAutoCompleteText(TInfo2Item* item, const QString& text) override
        {
            if (Meanwhile) Meanwhile();
            Typed << item->GetLogin() + QLatin1Char('|') + text;
        }
    } typer;
    SetAutoTypeService(&typer);
    HotKeyHooks().ForegroundWindow = [] { return uint32_t(0x2a00007); };
    HotKeyHooks().ModifiersDown = [] { return false; };
    const auto restore = qScopeGuard([] {
        SetAutoTypeService(nullptr);
        HotKeyHooks() = THotKeyHooks();
    });
    for (int id : {int(hkSelectedAuto), int(hkSelectedUser)}) {
        SCOPED_TRACE(id);
        FreshMain();
        ResetCopyAttempts();
        TMainView* view = Open(QStringLiteral("keys.frld"));
        ASSERT_TRUE(view && view->IsLoaded());
        TInfo2Item* entry = Db()->Passwords().Find(QStringLiteral("Entry 1"));
        ASSERT_NE(entry, nullptr);
        entry->SetLogin(QStringLiteral("anna"));
        SelectEntries({entry});
        ASSERT_EQ(view->ActiveEntry(), entry);
        bool lockedInside = true;
        typer.Typed.clear();
        typer.Meanwhile = [&] {
            view->LockView();
            lockedInside = view->IsLocked();
        };
        Main().WMGlobalHotKey(id);
        typer.Meanwhile = nullptr;
        EXPECT_FALSE(lockedInside) << "the database stays while the hot key types";
        EXPECT_EQ(typer.Typed.last(), id == hkSelectedAuto ? QStringLiteral("secret 1") : QStringLiteral("anna|anna"));
        PumpUntil([&] { return view->IsLocked(); }, kStateWaitMs);
        EXPECT_TRUE(view->IsLocked()) << "the lock follows the typing";
    }
}
