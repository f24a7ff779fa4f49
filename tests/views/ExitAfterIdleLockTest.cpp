// Ending the client after an idle lock that cancelled a view's dialog and an unlock, and while the
// idle rules would lock during the close's own save question.
#include "EntryOpsEnv.h"

#include "platform/flIdleTime.h"
#include "platform/flWait.h"
#include "services/flModalDialogs.h"
#include "tests/support/PumpEvents.h"

#include <QDialog>
#include <QEventLoop>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

namespace {
class ExitIdleSource : public fl::IIdleSource {
public:
    bool IdleMilliseconds(uint32_t& ms) override
    {
        ms = Ms;
        return true;
    }
    uint32_t Ms = 0;
};
} // namespace

class ExitAfterIdleLockTest : public EntryOpsTest {
protected:
    void SetUp() override
    {
        EntryOpsTest::SetUp();
        TfrmMain::TickProbe() = [this] { return Clock; };
        TfrmMain::IdleSourceProbe() = [this] { return &Idle; };
    }
    void TearDown() override
    {
        TfrmMain::TickProbe() = nullptr;
        TfrmMain::IdleSourceProbe() = nullptr;
        EntryOpsTest::TearDown();
    }
    uint32_t Clock = 1000000;
    ExitIdleSource Idle;
};

TEST_F(ExitAfterIdleLockTest, ExitAfterAnIdleLockThatCancelledADialogAndAnUnlockEndsTheClient)
{
    Options().IdleMinimizeT = 300;
    Options().CloseAsMinimize = true; // Exit still ends the client
    ASSERT_NE(Open(QStringLiteral("exit.frld"), 2), nullptr);
    Main().ShowMainWindow();
    SelectFolder(&Db()->Passwords());
    SelectEntries({Top(QStringLiteral("Entry 0"))});
    // The test's loop stands for the program's message loop; the editor runs one deeper and holds
    // the modal-dialog counter, as the entry editor does.
    const QScopedValueRollback<int> level(TfrmMain::MessageLoopLevel(), 1);
    int result = -1;
    TEntryEditors editors;
    editors.ModifyEntry = [&](QWidget* owner, IEntryEditingView*, TInfo2Item*, bool) {
        TModalDialogGuard modal;
        QDialog editor(owner);
        // The session goes idle while the editor is open; the timer ticks as it does, every 5 s.
        QTimer::singleShot(0, &editor, [&] { Idle.Ms = 300001; });
        result = editor.exec();
        return result == QDialog::Accepted;
    };
    SetEntryEditors(editors);
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, &Main(), [&] {
        Clock += 5000;
        Main().TimerAutoMinimizeTimer();
    });
    ticks.start(5);
    // Each step runs in the loop, which then turns until the step's outcome shows.
    const auto run = [](const std::function<void()>& step, const std::function<bool()>& done) {
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done()) loop.quit();
        });
        check.start(5);
        QTimer::singleShot(0, &loop, step);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        return done();
    };
    ASSERT_TRUE(run([&] { Trigger("acModify"); }, [&] { return View()->IsLocked(); }));
    EXPECT_EQ(result, QDialog::Rejected);
    // The user comes back: the window is opened and the database unlocked.
    Idle.Ms = 0;
    ASSERT_TRUE(run(
        [&] {
            Main().Action(QStringLiteral("acRestore"))->trigger();
            Login(QStringLiteral("pw"));
        },
        [&] { return View()->IsLoaded(); }));
    View()->SetModified(false);
    EXPECT_TRUE(run(
        [&] {
            // From the menu: its own loop runs while the command does.
            QEventLoop menu;
            QTimer::singleShot(0, &menu, [&] {
                Main().Action(QStringLiteral("acExit"))->trigger();
                menu.quit();
            });
            menu.exec();
        },
        [&] { return Main().IsClosed(); }));
    ticks.stop();
    EXPECT_TRUE(Main().IsClosed());
    EXPECT_FALSE(Main().isMinimized());
    EXPECT_FALSE(ClosingModalDialogs());
}

// The session goes idle past its limit while Exit asks whether to save: a tick of the idle rules
// must not cancel the question and lock (which left the client running, locked, with the flag that
// closes dialogs unasked still set); the answer decides. A refused close measures the idle time
// again, so the still idle session locks then.
TEST_F(ExitAfterIdleLockTest, TheIdleRulesWaitWhileExitAsksWhetherToSave)
{
    Options().IdleMinimizeT = 300;
    Options().AutoMinimizeT = 60;
    Options().AutoMinimizeLock = true;
    const QScopedValueRollback<int> level(TfrmMain::MessageLoopLevel(), 1);
    const struct {
        const char* Name;
        bool DoNotSave; // else Cancel
        bool ByWindow;  // the window's close button, else File > Exit
    } cases[] = {{"Exit, cancel", false, false}, {"Exit, do not save", true, false}, {"close button, do not save", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool answerDoNotSave = c.DoNotSave;
        Idle.Ms = 0;
        ASSERT_NE(Open(QStringLiteral("exit-question.frld"), 2), nullptr);
        Main().ShowMainWindow();
        View()->SetModified(true);
        int questions = 0, shown = -1;
        bool lockedDuringTheQuestion = true, closingDuringTheQuestion = true;
        TTaskDialog::SetPresenter([&](TTaskDialog&) {
            ++questions;
            // The question as a real modal window; the session is idle past both limits now and
            // the timer's tick arrives.
            QDialog question(&Main());
            QTimer::singleShot(0, &question, [&] {
                Idle.Ms = 300001;
                Clock += 120000;
                Main().TimerAutoMinimizeTimer();
                QCoreApplication::processEvents();
                lockedDuringTheQuestion = View()->IsLocked();
                closingDuringTheQuestion = ClosingModalDialogs();
                if (question.isVisible())
                    question.accept();
            });
            shown = question.exec();
            return answerDoNotSave ? int(mrNo) : int(mrCancel);
        });
        QEventLoop loop;
        QObject::connect(&Main(), &TfrmMain::Closed, &loop, &QEventLoop::quit);
        QTimer::singleShot(0, &loop, [&] {
            if (c.ByWindow)
                Main().close();
            else
                Main().Action(QStringLiteral("acExit"))->trigger();
            if (!Main().IsClosed())
                loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        TTaskDialog::SetPresenter(nullptr);
        EXPECT_EQ(questions, 1);
        EXPECT_FALSE(lockedDuringTheQuestion);
        EXPECT_FALSE(closingDuringTheQuestion);
        EXPECT_EQ(shown, QDialog::Accepted) << "the question was answered, not cancelled";
        EXPECT_FALSE(ClosingModalDialogs());
        EXPECT_FALSE(Main().isMinimized());
        EXPECT_EQ(Main().IsClosed(), answerDoNotSave);
        if (!answerDoNotSave) {
            EXPECT_FALSE(View()->IsLocked());
            // The session is still idle: once the timer runs again its next tick locks. Only a
            // running timer ticks at the shorter interval.
            View()->SetModified(false);
            Main().AutoMinimizeTimer()->setInterval(1);
            PumpUntil([&] { return View()->IsLocked(); }, 20000);
            EXPECT_TRUE(View()->IsLocked()) << "the idle rules apply again";
        }
        Frm.reset();
    }
}

// A close whose save fails is not carried out; the idle rules then apply again as after a
// refusal, so the client does not stay open without its auto-lock.
TEST_F(ExitAfterIdleLockTest, AFailedCloseStartsTheIdleRulesAgain)
{
    Options().IdleMinimizeT = 300;
    ASSERT_NE(Open(QStringLiteral("exit-fails.frld"), 2), nullptr);
    Main().ShowMainWindow();
    View()->SetModified(true);
    QStringList asked;
    TTaskDialog::SetPresenter([&](TTaskDialog& d) {
        asked << d.Title;
        return int(mrYes); // "Save"; the failure box has only OK
    });
    TfrmMain::SaveStepProbe() = [](const char*) { throw Exception(QStringLiteral("The disk is full.")); };
    auto restore = qScopeGuard([] {
        TfrmMain::SaveStepProbe() = nullptr;
        TTaskDialog::SetPresenter(nullptr);
    });
    Main().Action(QStringLiteral("acExit"))->trigger();
    TfrmMain::SaveStepProbe() = nullptr;
    ASSERT_EQ(asked.size(), 2) << J(asked);
    EXPECT_TRUE(asked[1].contains(QStringLiteral("exit-fails.frld"))) << J(asked);
    EXPECT_FALSE(Main().IsClosed());
    ASSERT_FALSE(View()->IsLocked());
    EXPECT_TRUE(View()->Modified()) << "the changes stay";

    Idle.Ms = 300001;
    Main().AutoMinimizeTimer()->setInterval(1);
    PumpUntil([&] { return View()->IsLocked(); }, 20000);
    EXPECT_TRUE(View()->IsLocked()) << "the idle rules apply again";
}

// File > Exit with two changed databases while the first tab is selected: each question about
// saving comes with its own database's tab in front, the last tab first.
TEST_F(ExitAfterIdleLockTest, ExitAsksAboutEachChangedDatabaseWithItsTabInFront)
{
    ASSERT_NE(Open(QStringLiteral("first.frld"), 1), nullptr);
    TMainView* first = View();
    ASSERT_NE(Open(QStringLiteral("second.frld"), 1), nullptr);
    TMainView* second = View();
    ASSERT_NE(first, second);
    Main().ShowMainWindow();
    first->SetModified(true);
    second->SetModified(true);
    Main().PageControl()->setCurrentIndex(1);
    ASSERT_EQ(ActiveView(), first);
    QStringList inFront;
    TTaskDialog::SetPresenter([&](TTaskDialog&) {
        IDatabaseView* active = ActiveView();
        const QWidget* current = Main().PageControl()->currentWidget();
        inFront << (active && active->Widget() && current && current->isAncestorOf(active->Widget())
                        ? active->TabCaption()
                        : QStringLiteral("?"));
        return int(mrNo);
    });
    Main().Action(QStringLiteral("acExit"))->trigger();
    TTaskDialog::SetPresenter(nullptr);
    EXPECT_EQ(J(inFront), "second.frld\nfirst.frld");
    EXPECT_TRUE(Main().IsClosed());
}
