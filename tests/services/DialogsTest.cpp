/*
 * Drives the program's dialogs and status windows with real Qt events and checks what they leave
 * behind. A test usually plants a timer first and then enters a modal loop or a loop of progress
 * updates; the timer's step runs inside that loop and plays the user. The modal counter, the abort
 * flags, the progress and wait windows and the installed handlers are shared by the whole process.
 * Tests therefore close their windows and take their handlers out before they end, or the next one
 * would start from the wrong state.
 */
#include "services/flModalDialogs.h"
#include "services/flAbout.h"
#include "services/flDialogTemplate.h"
#include "services/flProgress.h"
#include "services/flRatingPrompt.h"
#include "services/flWaitScreen.h"

#include "QtPrint.h"
#include "platform/flExceptions.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include "services/flResources.h"
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>

namespace {

// Runs a step once the next modal loop is running.
void WhenModal(std::function<void()> step)
{
    // A zero timer fires only when events are processed, so this must be called before the loop
    // that blocks is entered. The step then has to end that loop itself, or the test would not get
    // past it.
    QTimer::singleShot(0, std::move(step));
}

// A key pressed and released on a widget, as the keyboard delivers it.
void SendKey(QWidget* to, int code)
{
    // Both halves are sent because a button reacts to Space on the release. sendEvent delivers at
    // once and does not need the window to be the active one.
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
    QApplication::sendEvent(to, &release);
}

// A left click into the middle of a widget.
void ClickInto(QWidget* at)
{
    const QPoint p = at->rect().center();
    // The last button argument is the state after the event: left is held during the press, and
    // none is held at the release.
    QMouseEvent press(QEvent::MouseButtonPress, p, at->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(at, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, at->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(at, &release);
}

// Runs a progress loop until the window stops it; bounded, so that a way out that does not stop
// the work fails instead of hanging. Returns the steps run, or -1 when nothing stopped it.
int StepsUntilAborted()
{
    // Returned from the handler, so 0 is a valid result when the very first step is stopped.
    // Callers check for at least 0, not for more than 0.
    int done = 0;
    try {
        for (; done < 2000; ++done) {
            UpdateProgress(QString(), QString(), done % 100, 100);
            // Turns a request to stop, made by the window while the loop runs, into the EAbort
            // caught below.
            CheckProgressAbort();
        }
    } catch (const EAbort&) {
        return done;
    }
    return -1;
}

// Stands for a derived form that puts a panel of its own at the top of the layout, and opens the
// template's header to the test.
class TPanelFirstDialog : public TfrmDialogTemplate {
public:
    TPanelFirstDialog()
    {
        Panel = new QFrame(this);
        FormLayout()->insertWidget(0, Panel); // a derived form's own top panel
    }
    QFrame* Panel;
    QFrame* Header() const { return FHeader; }
};

} // namespace

TEST(ModalDialogCounter, NeverBelowZero)
{
    // The counts below are absolute, so the test needs a counter that starts at zero.
    ASSERT_EQ(ModalDialogCount(), 0);
    // The surplus call must be forgotten, not remembered as a debt: after it, two begins and one
    // end still have to give 1.
    EndModalDialog();
    EXPECT_EQ(ModalDialogCount(), 0);
    BeginModalDialog();
    BeginModalDialog();
    EndModalDialog();
    EXPECT_EQ(ModalDialogCount(), 1);
    EndModalDialog();
    EXPECT_EQ(ModalDialogCount(), 0);
}

TEST(DialogTemplate, CounterRisesWhileModalAndFallsAfter)
{
    TfrmDialogTemplate dialog;
    // Stays -1 if the step never ran, which the check for 1 would then report.
    int during = -1;
    WhenModal([&] {
        during = ModalDialogCount();
        dialog.accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(during, 1);
    EXPECT_EQ(ModalDialogCount(), 0);
}

TEST(DialogTemplate, CounterFallsWhenTheDialogEndsByException)
{
    // Exceptions must not cross Qt's event loop, so the failure comes from the code that shows
    // the dialog: the counter still falls with the scope that raised it.
    auto showAndFail = [] {
        // Declared before the dialog, so unwinding destroys the dialog first and lowers the
        // counter last. The count of 1 below comes from this guard alone, as show() without a
        // modal loop adds nothing.
        TModalDialogGuard guard;
        TfrmDialogTemplate dialog;
        dialog.show();
        EXPECT_EQ(ModalDialogCount(), 1);
        throw EAbort();
    };
    EXPECT_THROW(showAndFail(), EAbort);
    EXPECT_EQ(ModalDialogCount(), 0);
}

TEST(DialogTemplate, HeaderStaysAboveTheFormsOwnTopPanel)
{
    TPanelFirstDialog dialog;
    // Before the first show the form's own panel holds index 0. Showing the dialog has to bring
    // the header in front of it, which is why the same index is checked again afterwards.
    EXPECT_EQ(dialog.FormLayout()->indexOf(dialog.Panel), 0);
    dialog.show();
    EXPECT_EQ(dialog.FormLayout()->indexOf(dialog.Header()), 0);
    EXPECT_EQ(dialog.Header()->height(), 80);
    EXPECT_EQ(dialog.Header()->palette().color(QPalette::Window), HeaderColor());
    dialog.hide();
}

TEST(ProgressWindow, CancelStopsTheWorkWithTheSilentAbort)
{
    ShowProgress(QStringLiteral("Uploading"), QStringLiteral("file.fl"), 0, 100);
    TfrmProgress* window = ProgressWindow();
    ASSERT_NE(window, nullptr);
    int done = 0;
    // The click comes while the work below is running. The button is the timer's context, so the
    // click is dropped if the window is gone by then.
    QTimer::singleShot(30, window->btnCancel, &QPushButton::click);
    auto work = [&] {
        // Has no end of its own: only the exception from CheckProgressAbort leaves this loop.
        for (;;) {
            ++done;
            UpdateProgress(QString(), QString(), done % 100, 100);
            CheckProgressAbort();
        }
    };
    EXPECT_THROW(work(), EAbort);
    EXPECT_GT(done, 0);
    // The flags stay set after the exception, so outer code can still see that the user cancelled;
    // CloseProgress clears the abort flag and removes the window.
    EXPECT_TRUE(GAbort);
    EXPECT_TRUE(GTransferCancel);
    CloseProgress();
    EXPECT_FALSE(GAbort);
    EXPECT_EQ(ProgressWindow(), nullptr);
}

TEST(ProgressWindow, BarModesAndUpdatesWithoutWindow)
{
    UpdateProgress(QStringLiteral("nobody"), QString(), 1, 2); // no window: nothing happens
    EXPECT_EQ(ProgressWindow(), nullptr);

    ShowProgress(QStringLiteral("Working"), QString(), 0, 0);
    TfrmProgress* window = ProgressWindow();
    // A total of 0 gives the bar a maximum of 0, which Qt draws as a busy indicator without a
    // percentage.
    EXPECT_EQ(window->ProgressBar1->maximum(), 0); // marquee
    EXPECT_EQ(window->Label2->text(), QStringLiteral("Please wait..."));
    // An empty text means "leave as it is", so the first label keeps "Working". The total of 10
    // turns the busy indicator into a normal bar.
    UpdateProgress(QString(), QStringLiteral("step 2"), 3, 10);
    EXPECT_EQ(window->ProgressBar1->maximum(), 10);
    EXPECT_EQ(window->ProgressBar1->value(), 3);
    EXPECT_EQ(window->Label1->text(), QStringLiteral("Working"));
    EXPECT_EQ(window->Label2->text(), QStringLiteral("step 2"));
    EXPECT_FALSE(window->btnIgnore->isVisible());

    // Closing by the frame aborts and only hides.
    window->close();
    EXPECT_TRUE(GAbort);
    // Closing only hides: the work still holds on to the window until it notices the abort and
    // calls CloseProgress itself.
    EXPECT_EQ(ProgressWindow(), window);
    CloseProgress();
}

// The window does not take the keyboard while the work runs, but once the user clicks into it, its
// own keys stop the work as its buttons and its frame do: none of them only hides the window while
// the work goes on without a Cancel on screen.
TEST(ProgressWindow, EveryWayOutOfTheWindowStopsTheWork)
{
    // The expected visibility is part of each case: ways that press Cancel leave the window up,
    // while Escape and the frame hide it. All of them must stop the work.
    const struct {
        const char* Name;
        std::function<void(TfrmProgress*)> Act;
        bool StaysOnScreen; // Cancel keeps the window until the work closes it
    } cases[] = {
        {"Cancel clicked", [](TfrmProgress* w) { ClickInto(w->btnCancel); }, true},
        {"Space on Cancel", [](TfrmProgress* w) { SendKey(w->btnCancel, Qt::Key_Space); }, true},
        {"Enter in the window",
         [](TfrmProgress* w) { SendKey(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return); }, true},
        {"Escape", [](TfrmProgress* w) { SendKey(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Escape); },
         false},
        {"closed by its frame", [](TfrmProgress* w) { w->close(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ShowProgress(QStringLiteral("Pasting"), QStringLiteral("Entry 1"), 0, 100);
        TfrmProgress* window = ProgressWindow();
        ASSERT_NE(window, nullptr);
        // The user clicked into it: it has the keyboard.
        window->activateWindow();
        window->btnCancel->setFocus();
        // Planted before the work starts, so the action happens during one of its steps. The
        // window is the context, so the action cannot run on a destroyed window.
        QTimer::singleShot(0, window, [&c, window] { c.Act(window); });
        EXPECT_GE(StepsUntilAborted(), 0) << "the work went on";
        EXPECT_EQ(ProgressWindow(), window) << "the window stays until the work closes it";
        EXPECT_EQ(window->isVisible(), c.StaysOnScreen);
        CloseProgress();
        // A flag left set would stop the next case's work at once and make it pass without its
        // action.
        EXPECT_FALSE(GAbort);
    }
}

// The window shows without taking the keyboard. A click into it (beside its button) gives it the
// keyboard before any button has the focus: Return then presses Cancel all the same, whether the
// window is fresh or in its error state with Ignore shown.
TEST(ProgressWindow, ReturnRightAfterAClickIntoTheWindowPressesCancel)
{
    // Where the window's keys go: its focused widget, else the window itself.
    const auto pressReturn = [](TfrmProgress* w) { SendKey(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return); };

    ShowProgress(QStringLiteral("Pasting"), QStringLiteral("Entry 1"), 0, 100);
    TfrmProgress* window = ProgressWindow();
    ASSERT_NE(window, nullptr);
    ClickInto(window->Label2);
    // Makes sure of the starting point: a click on a label gives no widget the focus, so Return
    // goes to the window itself.
    ASSERT_EQ(window->focusWidget(), nullptr);
    QTimer::singleShot(0, window, [&] { pressReturn(window); });
    EXPECT_GE(StepsUntilAborted(), 0) << "Return was lost";
    EXPECT_TRUE(GTransferCancel);
    EXPECT_TRUE(window->isVisible()) << "Cancel keeps the window until the work closes it";
    CloseProgress();

    ShowProgress(QStringLiteral("Copy"), QString(), 1, 3);
    window = ProgressWindow();
    ASSERT_NE(window, nullptr);
    ClickInto(window->ProgressBar1);
    bool stoppedAtOnce = false;
    // Runs while ShowProgressError waits for an answer. If Ignore is not visible the window is not
    // in its error state, and the flag stays false.
    QTimer::singleShot(0, window, [&] {
        if (!window->btnIgnore->isVisible()) return;
        pressReturn(window);
        stoppedAtOnce = GAbort;
    });
    EXPECT_THROW(ShowProgressError(QStringLiteral("Failed"), QString()), EAbort);
    // The exception alone proves little, since running into the time limit throws EAbort as well.
    // This flag shows that Return itself stopped the work.
    EXPECT_TRUE(stoppedAtOnce);
    CloseProgress();
}

TEST(ProgressWindow, ErrorStateIgnoreAbortAndTimeOut)
{
    ShowProgress(QStringLiteral("Copy"), QString(), 1, 3);
    TfrmProgress* window = ProgressWindow();

    // Ignore is the one answer after which ShowProgressError returns normally and the work may go
    // on. The bar keeps its error look and the button is hidden again.
    QTimer::singleShot(20, window->btnIgnore, &QPushButton::click);
    EXPECT_NO_THROW(ShowProgressError(QStringLiteral("Failed"), QStringLiteral("disk full")));
    EXPECT_TRUE(window->BarInError());
    EXPECT_FALSE(window->btnIgnore->isVisible());
    EXPECT_EQ(window->Label2->text(), QStringLiteral("disk full"));

    QTimer::singleShot(20, window->btnCancel, &QPushButton::click);
    EXPECT_THROW(ShowProgressError(QStringLiteral("Failed"), QString()), EAbort);
    EXPECT_FALSE(window->btnIgnore->isVisible());

    // With no answer the wait ends by itself and counts as an abort. The limit is shared by the
    // process, so it is set back right after.
    SetProgressErrorTimeout(50);
    EXPECT_THROW(ShowProgressError(QStringLiteral("Failed"), QString()), EAbort);
    SetProgressErrorTimeout(30000);
    CloseProgress();
}

TEST(WaitWindow, TextCancelAndHide)
{
    ShowWaitScreenEx(QStringLiteral("Sending"), true);
    TfrmWaitScreen* window = WaitScreen();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->pnlBottom->isHidden());
    // A second call reuses the open window: the empty text keeps "Sending", and false hides the
    // panel with the button.
    ShowWaitScreenEx(QString(), false);
    EXPECT_EQ(WaitScreen(), window);
    EXPECT_EQ(window->Label1->text(), QStringLiteral("Sending"));
    EXPECT_TRUE(window->pnlBottom->isHidden());
    // click() needs an enabled button, not a visible one, so it works although the panel is
    // hidden. The button then disables itself, so one cancel request is enough.
    window->btnCancel->click();
    EXPECT_TRUE(GWaitCancel);
    EXPECT_FALSE(window->btnCancel->isEnabled());

    QWidget main;
    // The main window was already disabled by someone else before the wait screen is hidden, so
    // hiding it must not enable the window.
    main.setEnabled(false);
    SetMainForm(&main);
    HideWaitScreen();
    EXPECT_FALSE(main.isEnabled());
    EXPECT_FALSE(GWaitCancel);
    EXPECT_EQ(WaitScreen(), nullptr);
    // The main window here is a local object, so the shared pointer is cleared before it goes out
    // of scope.
    SetMainForm(nullptr);
}

TEST(VirtualKeyboardLink, ClickAndBroadcast)
{
    // Static, so that the hooks can count without capturing anything.
    static int shown = 0, hidden = 0;
    TVirtualKeyboardLink::SetKeyboardHooks([](QWidget*, QWidget*) { ++shown; },
                                           [](QWidget*, QWidget*) { ++hidden; });
    TfrmDialogTemplate dialog;
    auto* link = new TVirtualKeyboardLink(&dialog);
    dialog.FormLayout()->addWidget(link);
    dialog.show();
    // The link reacts to the release alone, so no press is sent.
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(link, &click);
    EXPECT_EQ(link->Tag(), 1);
    EXPECT_EQ(shown, 1);
    // The text follows the keyboard's broadcast and not the click, so the link stays right when
    // the keyboard is opened or closed elsewhere.
    emit TKeyboardBroadcast::Instance().KeyboardVisibilityChanged(1);
    EXPECT_EQ(link->text(), QStringLiteral("Hide virtual keyboard"));
    // Hiding the dialog while its link has the keyboard open must close the keyboard as well.
    dialog.hide();
    EXPECT_EQ(hidden, 1);
    // The closing broadcast resets both the text and the tag, so the next click would open the
    // keyboard again.
    emit TKeyboardBroadcast::Instance().KeyboardVisibilityChanged(0);
    EXPECT_EQ(link->text(), QStringLiteral("Show virtual keyboard"));
    EXPECT_EQ(link->Tag(), 0);
    TVirtualKeyboardLink::SetKeyboardHooks(nullptr, nullptr);
}

TEST(AboutBox, TextsAndNoticeLink)
{
    QStringList opened;
    // Records the address and reports success, so no browser starts during the test.
    SetOpenURLHandler([&](const QString& url) {
        opened << url;
        return true;
    });
    // The test supplies its own address, which the click on the label must pass to the handler
    // unchanged.
    MakerInfo().MakerURL = QStringLiteral("https://maker.test/");
    TfrmAbout about;
    about.show();
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Ferrolock Keep 19"));
    EXPECT_TRUE(about.VersionLabel->text().startsWith(QStringLiteral("Program version: ")));
    EXPECT_TRUE(about.VersionLabel->text().endsWith(QStringLiteral(" (64-bit)")));
    EXPECT_FALSE(about.imgFerrolockKeep->IsEmpty());
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(about.Label2, &click);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://maker.test/")});
    about.hide();
    MakerInfo().MakerURL.clear();
    SetOpenURLHandler(nullptr);
}

TEST(RatingPrompt, ScoreLeadsToTheRightCard)
{
    TfrmRatingPrompt prompt;
    prompt.show();
    EXPECT_EQ(prompt.CardPanel1->currentWidget(), prompt.Card1);
    EXPECT_FALSE(prompt.btnNext->isEnabled());
    EXPECT_FALSE(prompt.btnBack->isEnabled());

    // The radio buttons are found by object name, rbScore followed by the score, so a renamed
    // button would break this lookup.
    auto choose = [&](int score) { prompt.findChild<QRadioButton*>(QStringLiteral("rbScore%1").arg(score))->click(); };
    // 8 and 9 lie on the two sides of the limit: 8 leads to Card3 and 9 to Card2.
    choose(8);
    EXPECT_EQ(prompt.Score(), 8);
    ASSERT_TRUE(prompt.btnNext->isEnabled());
    prompt.btnNext->click();
    EXPECT_EQ(prompt.CardPanel1->currentWidget(), prompt.Card3);
    EXPECT_EQ(prompt.btnNext->text(), QStringLiteral("Finish"));
    EXPECT_TRUE(prompt.btnBack->isEnabled());
    prompt.btnBack->click();
    // Going back keeps the choice, so the user can change it or go on with it.
    EXPECT_EQ(prompt.Score(), 8); // kept
    EXPECT_EQ(prompt.btnNext->text(), QStringLiteral("Next >"));
    choose(9);
    prompt.btnNext->click();
    EXPECT_EQ(prompt.CardPanel1->currentWidget(), prompt.Card2);
    prompt.hide();
}

TEST(RatingPrompt, LinksSetTheResultEvenWhenTheBrowserIsMissing)
{
    QStringList opened, warnings;
    SetOpenURLHandler([&](const QString& url) {
        opened << url;
        return true;
    });
    TfrmRatingPrompt::SetWarningHandler([&](QWidget*, const QString& text) { warnings << text; });
    const QByteArray oldPath = qgetenv("PATH");
    // With a search path that leads nowhere no browser program can be found, so the first button
    // below has to fail with a warning.
    qputenv("PATH", "/nonexistent-fl-path");

    bool result = false;
    // Planted before ShowRatingPrompt, which blocks in its modal loop; the step finds the prompt
    // as the active modal window because the function does not hand it out earlier.
    WhenModal([&] {
        auto* prompt = qobject_cast<TfrmRatingPrompt*>(QApplication::activeModalWidget());
        ASSERT_NE(prompt, nullptr);
        EXPECT_GT(ModalDialogCount(), 0);
        prompt->btnChrome->click();
        prompt->btnCapterra->click();
        // Cancel closes the prompt, but the result is still true: following a link has already
        // settled it.
        prompt->btnCancel->click();
    });
    result = ShowRatingPrompt();
    // Put back before the checks, so a failing one cannot leave the process without its search
    // path.
    qputenv("PATH", oldPath);
    EXPECT_TRUE(result);
    // Only the second link reaches the handler; the first one ended in the single warning below,
    // which carries the system's text for a file not found.
    EXPECT_EQ(opened, QStringList{MakerInfo().CapterraURL});
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], qt_error_string(ENOENT));
    EXPECT_EQ(ModalDialogCount(), 0);
    TfrmRatingPrompt::SetWarningHandler(nullptr);
    SetOpenURLHandler(nullptr);
}
