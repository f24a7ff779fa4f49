// The client under a real window manager (openbox) while another program's window holds the
// keyboard: a later start's -lock, Lock all, the tray's minimize, the end of a paste, the view's
// pick and the top bar's drag leave that program the keyboard and put nothing of the client in
// front of it.
#include "../views/EntryOpsEnv.h"

#include "platform/flX11Foreground.h"
#include "platform/flX11Windows.h"
#include "services/_langman.h"
#include "services/flProgress.h"
#include "shell/autotype/AutoCompleteModeUnit.h"
#include "shell/flMainFrameAutoType.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameTray.h"
#include "views/flMainViewAutoComplete.h"
#include "views/flViewLookups.h"
#include "views/topbar/flTopBar.h"
#include "views/topbar/flTopBarDrag.h"

#include "../support/ActivateWindow.h"
#include "../support/AutoTypeTargetForm.h"
#include "../support/FakeKeyboard.h"
#include "../support/FakeMouse.h"
#include "../support/PumpEvents.h"
#include "../support/X11Focus.h"
#include "../support/WindowManager.h"
#include "../support/X11Atom.h"
#include "../support/X11WindowWatch.h"

#include <QCursor>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cstring>

namespace {

// Whether the form's window holds the keyboard, its switch come to rest.
bool KeyboardIn(uint32_t window)
{
    const fl::TX11KeyboardTarget now = fl::X11KeyboardTarget();
    return fl::X11KeyboardIn(now, window) && fl::X11KeyboardSettled(now);
}

// The notice that a typing stopped because the focus was not in its window; closes it.
bool TakeFocusLeftNotice()
{
    bool shown = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() &&
                                                        box->text() == LangText("flMainFrameAutoType", "txtFocusLeft")) {
            shown = true;
            box->close();
        }
    return shown;
}

// A database view on a real X server, as an X11 session runs it.
class OnXServer : public EntryOpsTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        EntryOpsTest::SetUp();
    }
};

// A database view on a real X server under openbox; another program's form holds the keyboard.
class UnderWindowManager : public OnXServer {
protected:
    void SetUp() override
    {
        OnXServer::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(Openbox.Start()) << "the window manager (openbox) did not start";
        Options().DragDelay = 20;
        Options().OpenURLonAutoComplete = false;
        ResetCopyAttempts();
    }
    void TearDown() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        TrayAvailableProbe() = nullptr;
        ForgetTopBar();
        if (View()) View()->SetModified(false);
        EntryOpsTest::TearDown();
    }
    // Everything the client asked of the server so far has been dealt with by the manager.
    void Settle()
    {
        X11WindowWatch::FlushToolkit();
        ASSERT_TRUE(WindowManager::HandledEverythingBefore());
    }
    static uint32_t TopLevel(const QWidget* w) { return fl::X11TopLevelOf(uint32_t(w->winId())); }

    WindowManager Openbox;
    FakeMouse Mouse;
};

// A later start's -lock, and Lock all, while the user types in another program, with the client
// in the main window or in the top bar, with and without a tray: the database locks, the program
// keeps the keyboard throughout, nothing of the client stays on screen, and a window that was
// hidden is not even mapped. The next restore shows the main window with the unlock frame.
using TopBarSwitch = UnderWindowManager;

TEST_F(TopBarSwitch, LockFromALaterStartHidesEverythingAlsoInTheTopBar)
{
    RegisterTopBar();
    const struct {
        const char* Name;
        bool TopBar;
        bool ByLaterStart;
        bool Tray;
    } cases[] = {{"-lock, top bar", true, true, true},
                 {"-lock, top bar, no tray", true, true, false},
                 {"-lock, main window", false, true, true},
                 {"-lock, main window, no tray", false, true, false},
                 {"Lock all, top bar", true, false, true},
                 {"Lock all, top bar, no tray", true, false, false}};
    TargetForm form;
    ASSERT_NE(form.Window, 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TrayAvailableProbe() = [tray = c.Tray] { return tray; };
        TMainView* view = Open(QStringLiteral("team.frld"));
        ASSERT_NE(view, nullptr);
        Main().ShowMainWindow();
        PumpUntil([&] { return X11WindowWatch::Viewable(Mouse.Conn(), uint32_t(Main().winId())); }, 20000);
        TfrmTopBar* bar = nullptr;
        if (c.TopBar) {
            Main().TopBarMode();
            bar = TopBarForm();
            ASSERT_NE(bar, nullptr);
            PumpUntil([&] { return X11WindowWatch::Viewable(Mouse.Conn(), uint32_t(bar->winId())); }, 20000);
            ASSERT_FALSE(Main().isVisible());
        }
        // The client's own activations (a shown window's, also one put off until it is exposed)
        // are over before the user goes to the form, and the form keeps the keyboard after them.
        QWidget* shown = bar ? static_cast<QWidget*>(bar) : &Main();
        PumpUntil([&] { return shown->windowHandle() && shown->windowHandle()->isExposed(); }, 20000);
        PumpUntil(
            [&] {
                X11WindowWatch::FlushToolkit();
                WindowManager::HandledEverythingBefore();
                Pump();
                X11WindowWatch::FlushToolkit();
                WindowManager::HandledEverythingBefore();
                if (KeyboardIn(form.Window)) return true;
                form.Activate();
                return false;
            },
            30000);
        ASSERT_TRUE(KeyboardIn(form.Window));
        X11WindowWatch main(uint32_t(Main().winId()));
        if (c.ByLaterStart)
            Main().WMInstanceCommand(1);
        else
            Main().Action(QStringLiteral("acLockAll"))->trigger();
        PumpUntil([&] { return view->IsLocked() && !Main().LockPending(); }, 20000);
        ASSERT_TRUE(view->IsLocked());
        Pump();
        Settle();
        main.Read();
        EXPECT_EQ(main.Focused, 0) << "the main window took the keyboard";
        if (c.TopBar) {
            EXPECT_EQ(main.Maps, 0) << "the hidden main window was mapped";
        }
        EXPECT_FALSE(main.Viewable()) << "the main window stays off the screen";
        if (bar && TopBarForm() == bar) {
            EXPECT_FALSE(X11WindowWatch::Viewable(Mouse.Conn(), uint32_t(bar->winId()))) << "the bar goes";
        }
        EXPECT_TRUE(KeyboardIn(form.Window)) << "the program keeps the keyboard";
        Main().Action(QStringLiteral("acRestore"))->trigger();
        EXPECT_TRUE(Main().isVisible());
        EXPECT_FALSE(TopBarActive && TopBarForm() && TopBarForm()->isVisible())
            << "the main window comes back, not the bar";
        view->SetModified(false);
        Frm->FreeTopBar();
        Pump();
        Frm.reset();
        TopBarActive = false;
        IsMinimized = false;
        if (HasFailure()) break;
    }
}

// Ctrl+L in the active main window without a tray: the window waits off the screen (minimized,
// with its taskbar button) however long the window manager and the client take to answer each
// other, and comes back with the unlock frame only when the user restores it.
TEST_F(TopBarSwitch, CtrlLInTheMainWindowWithoutATrayLeavesItOffTheScreen)
{
    TrayAvailableProbe() = [] { return false; };
    Main().resize(800, 500);
    Main().move(0, 0);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        TMainView* view = Open(QStringLiteral("team.frld"));
        ASSERT_NE(view, nullptr);
        Main().ShowMainWindow();
        PumpUntil([&] { return X11WindowWatch::Viewable(Mouse.Conn(), uint32_t(Main().winId())); }, 20000);
        ASSERT_TRUE(ActivateUntilActive(Main(), 20000));
        Settle();
        // A changed database: the lock saves it before the view empties.
        view->SetModified(true);
        FakeKeyboard keys;
        keys.Chord({XK_Control_L}, 'l');
        PumpUntil([&] { return view->IsLocked() && !Main().LockPending(); }, 20000);
        ASSERT_TRUE(view->IsLocked());
        // Whatever the client still had to say, and the window manager's answers to it.
        for (int i = 0; i < 3; ++i) {
            Pump();
            Settle();
        }
        EXPECT_FALSE(X11WindowWatch::Viewable(Mouse.Conn(), uint32_t(Main().winId())))
            << "the locked main window stayed on the screen";
        EXPECT_TRUE(Main().isMinimized());
        Main().Action(QStringLiteral("acRestore"))->trigger();
        PumpUntil([&] { return X11WindowWatch::Viewable(Mouse.Conn(), uint32_t(Main().winId())); }, 20000);
        EXPECT_TRUE(X11WindowWatch::Viewable(Mouse.Conn(), uint32_t(Main().winId())));
        view->SetModified(false);
        Frm.reset();
        IsMinimized = false;
        if (HasFailure()) break;
    }
}

// The end of a paste after the user clicked into its progress window and then into another
// program: the toolkit still counts the progress window active for a moment, but the program has
// the keyboard and keeps it.
using PasteEnd = UnderWindowManager;

TEST_F(PasteEnd, AProgramClickedIntoAfterTheProgressWindowKeepsTheKeyboard)
{
    TProgressPacer::Clock() = [now = qint64(0)]() mutable { return now += 1000; };
    const auto clock = qScopeGuard([] { TProgressPacer::Clock() = nullptr; });
    TargetForm form({QStringLiteral("Another program"), QStringLiteral("--at=700,500")});
    ASSERT_NE(form.Window, 0u);
    ASSERT_NE(Open(QStringLiteral("paste.frld"), 8), nullptr);
    Main().resize(600, 400);
    Main().move(0, 0);
    Main().show();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Box %1").arg(round));
        D()->BuildTree();
        SelectFolder(&Db()->Passwords());
        SelectEntries(TopEntries(0, 4));
        FocusEntryList();
        ASSERT_TRUE(Trigger("acCopy"));
        SelectFolder(&folder->SubItems());
        FocusEntryList();
        Settle();
        X11WindowWatch main(uint32_t(Main().winId()));
        bool clicked = false;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            TfrmProgress* p = ProgressWindow();
            if (clicked || !p || !p->isVisible()) return;
            clicked = true;
            // Into the progress window, then into the program, while the paste still runs.
            PumpUntil([&] { return X11WindowWatch::Viewable(Mouse.Conn(), uint32_t(p->winId())); }, 20000);
            Mouse.ClickAt(p->mapToGlobal(p->rect().center()));
            PumpUntil([&] { return QApplication::activeWindow() == p; }, 10000);
            Mouse.ClickAt(form.ThirdField);
            PumpUntil([&] { return KeyboardIn(form.Window); }, 10000);
        });
        watch.start();
        ASSERT_TRUE(Trigger("acPaste"));
        watch.stop();
        ASSERT_TRUE(clicked) << "the progress showed";
        ASSERT_EQ(folder->SubItems().Count(), 4) << "the paste ran";
        Pump();
        Settle();
        main.Read();
        EXPECT_EQ(main.Focused, 0) << "the main window took the keyboard";
        EXPECT_TRUE(KeyboardIn(form.Window)) << "the program keeps the keyboard";
        if (HasFailure()) break;
    }
}

// A view of a database with one entry to type from.
class TypingUnderWindowManager : public UnderWindowManager {
protected:
    void SetUp() override
    {
        UnderWindowManager::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(Open(QStringLiteral("pick.frld"), 0), nullptr);
        Entry = Db()->Passwords().AddEntry(icPassword);
        Entry->SetID(QStringLiteral("Mail"));
        Entry->SetFingerPrint(QStringLiteral("E-MAIL"));
        Entry->SetLogin(QStringLiteral("ines.lindqvist"));
        Entry->SetPass(QStringLiteral("p4ss"));
        // Clicked into the form's last field: the user name goes there, Enter ends it.
        Entry->SetTemplate(QStringLiteral("<USER><ENTER>"));
        Db()->RebuildIndex();
        View()->BuildTree();
    }
    void TearDown() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        EndDesktopDrag();
        Bar.reset();
        ViewAutoTypeHooks() = TViewAutoTypeHooks();
        TakeFocusLeftNotice();
        UnderWindowManager::TearDown();
    }
    TInfo2Item* Entry = nullptr;
    std::unique_ptr<TfrmTopBar> Bar;
};

// F6 in the view, then a click into another program's form: the sequence goes there, the main
// window comes back behind the form and the form keeps the keyboard.
TEST_F(TypingUnderWindowManager, AfterThePickTheTargetStaysInFrontOfTheMainWindow)
{
    Main().resize(800, 500);
    Main().move(0, 0);
    Main().show();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        TargetForm form;
        ASSERT_NE(form.Window, 0u);
        ASSERT_TRUE(ActivateUntilActive(Main(), 20000));
        View()->LocateInfoItem(Entry);
        ASSERT_TRUE(Trigger("acAutoCompletion"));
        PumpUntil([] { return AutoCompleteModeForm && AutoCompleteModeForm->isVisible(); }, 20000);
        ASSERT_FALSE(Main().isVisible()) << "the main window waits hidden";
        Mouse.ClickAt(form.ThirdField);
        PumpUntil([&] { return Main().isVisible(); }, 20000);
        ASSERT_TRUE(Main().isVisible());
        // The typing is over once the main window is back.
        Settle();
        const std::vector<uint32_t> order = X11WindowWatch::StackingOrder();
        const auto at = [&](uint32_t w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
        ASSERT_TRUE(X11WindowWatch::Viewable(Mouse.Conn(), uint32_t(Main().winId())));
        EXPECT_LT(at(TopLevel(&Main())), at(fl::X11TopLevelOf(form.Window))) << "the main window covers the form";
        EXPECT_TRUE(KeyboardIn(form.Window)) << "the form keeps the keyboard";
        const QJsonObject report = form.ReportWhen(
            [](const QJsonObject& r) { return r.value(QStringLiteral("enters")).toInt() > 0; }, 20000);
        EXPECT_EQ(report.value(QStringLiteral("field")).toString(), QStringLiteral("ines.lindqvist"));
        if (HasFailure()) break;
    }
}

// The top bar's user-name button dropped onto a form, while another program takes the keyboard a
// moment after the drop: that program gets nothing; the form gets the whole value or, when the
// focus was gone before the typing ended, the user is told.
TEST_F(TypingUnderWindowManager, ADropTypesOnlyIntoTheWindowUnderTheDropPoint)
{
    // Long enough for the other program to come between the drop's clicks and its first key.
    Options().DragDelay = 300;
    Bar = std::make_unique<TfrmTopBar>(nullptr);
    Bar->InitTopBar(Db());
    Bar->move(300, 600);
    Bar->show();
    PumpUntil([this] { return X11WindowWatch::Viewable(Mouse.Conn(), uint32_t(Bar->winId())); }, 20000);
    Bar->DoLocateInfoItem(Entry);
    ASSERT_EQ(Bar->SelectedItem(), Entry);
    for (const int afterMs : {50, 200, 350, 450, 600}) {
        SCOPED_TRACE(afterMs);
        TargetForm form;
        TargetForm other({QStringLiteral("Another program"), QStringLiteral("--at=700,40")});
        ASSERT_NE(form.Window, 0u);
        ASSERT_NE(other.Window, 0u);
        // Where the button really is: the toolkit's idea of the bar's place may be stale.
        const QPoint button = fl::X11WindowRect(uint32_t(Bar->winId())).topLeft() +
                              Bar->tbUser->mapTo(Bar.get(), Bar->tbUser->rect().center());
        Mouse.MoveTo(button);
        PumpUntil([&] { return Bar->tbUser->underMouse(); }, 10000);
        Mouse.Button(1, true);
        PumpUntil([&] { return Bar->FDragStarted; }, 10000);
        ASSERT_TRUE(Bar->FDragStarted);
        Mouse.MoveTo(form.ThirdField);
        // The drag begins once the pointer left the drag rectangle 200 ms after the press.
        PumpUntil([] { return DesktopDragWindow() != nullptr; }, 20000);
        ASSERT_NE(DesktopDragWindow(), nullptr);
        other.TakeFocusAfter(afterMs);
        Mouse.Button(1, false);
        PumpUntil([this] { return !Bar->FDragging && DesktopDragWindow() == nullptr; }, 20000);
        // The typing is over, and the other program has taken the keyboard after the drop.
        const QJsonObject intruded =
            other.ReportWhen([](const QJsonObject& r) { return r.value(QStringLiteral("took")).toBool(); });
        ASSERT_TRUE(intruded.value(QStringLiteral("took")).toBool());
        EXPECT_EQ(intruded.value(QStringLiteral("user")).toString(), QString()) << "typed into the other program";
        EXPECT_EQ(intruded.value(QStringLiteral("field")).toString(), QString());
        const bool told = TakeFocusLeftNotice();
        const QJsonObject typed = form.Report();
        if (!told) {
            EXPECT_EQ(typed.value(QStringLiteral("field")).toString(), QStringLiteral("ines.lindqvist"))
                << "neither typed whole nor told";
        }
        if (HasFailure()) break;
    }
}

// A window manager that announces the active window but never names the form: once the wait is
// over, the focus alone decides, and only the window under the point is typed into.
class TypingWithoutActiveWindow : public OnXServer {
protected:
    void SetUp() override
    {
        OnXServer::SetUp();
        if (IsSkipped()) return;
        // The manager says it announces the active window, and names none.
        C = xcb_connect(nullptr, nullptr);
        Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
        Supported = InternAtom(C, "_NET_SUPPORTED");
        Active = InternAtom(C, "_NET_ACTIVE_WINDOW");
        const xcb_window_t none = XCB_WINDOW_NONE;
        xcb_change_property(C, XCB_PROP_MODE_REPLACE, Root, Supported, XCB_ATOM_ATOM, 32, 1, &Active);
        xcb_change_property(C, XCB_PROP_MODE_REPLACE, Root, Active, XCB_ATOM_WINDOW, 32, 1, &none);
        std::free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
        Options().DragDelay = 20;
        ASSERT_NE(Open(QStringLiteral("plain.frld"), 0), nullptr);
        Entry = Db()->Passwords().AddEntry(icPassword);
        Entry->SetID(QStringLiteral("Mail"));
        Entry->SetLogin(QStringLiteral("ines.lindqvist"));
        Db()->RebuildIndex();
    }
    void TearDown() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        TakeFocusLeftNotice();
        if (View()) View()->SetModified(false);
        if (C) {
            xcb_delete_property(C, Root, Supported);
            xcb_delete_property(C, Root, Active);
            std::free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
            xcb_disconnect(C);
        }
        EntryOpsTest::TearDown();
    }
    TInfo2Item* Entry = nullptr;
    xcb_connection_t* C = nullptr;
    xcb_window_t Root = 0;
    xcb_atom_t Supported = XCB_ATOM_NONE, Active = XCB_ATOM_NONE;
};

TEST_F(TypingWithoutActiveWindow, TheFocusAloneDecidesOnceTheWaitIsOver)
{
    for (const bool focusElsewhere : {false, true}) {
        SCOPED_TRACE(focusElsewhere ? "the focus in another program" : "the focus in the form");
        TargetForm form;
        TargetForm other({QStringLiteral("Another program"), QStringLiteral("--at=700,40")});
        ASSERT_NE(form.Window, 0u);
        ASSERT_NE(other.Window, 0u);
        RaiseAndFocus(focusElsewhere ? other.Window : form.Window);
        ClickAndTypeAtPoint(Entry, form.ThirdField, Entry->GetLogin());
        const QJsonObject intruded = other.Report();
        EXPECT_EQ(intruded.value(QStringLiteral("user")).toString(), QString()) << "typed into the other program";
        EXPECT_EQ(intruded.value(QStringLiteral("field")).toString(), QString());
        const bool told = TakeFocusLeftNotice();
        const QJsonObject typed = form.Report();
        if (focusElsewhere) {
            EXPECT_TRUE(told) << "the user is told why nothing was typed";
        } else {
            EXPECT_FALSE(told);
            EXPECT_EQ(typed.value(QStringLiteral("field")).toString(), QStringLiteral("ines.lindqvist"));
        }
        if (HasFailure()) break;
    }
}

// A loaded machine's manager gives the clicked form the keyboard only after the first wait is
// over, the keyboard meanwhile nowhere: the keys still go to the form once it has it.
TEST_F(TypingWithoutActiveWindow, AFormThatGetsTheKeyboardLateStillGetsTheKeys)
{
    TargetForm form;
    ASSERT_NE(form.Window, 0u);
    xcb_set_input_focus(C, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_NONE, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
    form.TakeFocusAfter(3000);
    ClickAndTypeAtPoint(Entry, form.ThirdField, Entry->GetLogin());
    EXPECT_FALSE(TakeFocusLeftNotice()) << "the typing gave up before the form had the keyboard";
    const QJsonObject typed = form.ReportWhen(
        [](const QJsonObject& r) { return !r.value(QStringLiteral("field")).toString().isEmpty(); }, 20000);
    EXPECT_EQ(typed.value(QStringLiteral("field")).toString(), QStringLiteral("ines.lindqvist"));
}

// The focus in the form, no window named active: the keys go by the focus alone. The manager
// naming the form active after the first key is the same window, not the focus leaving.
TEST_F(TypingWithoutActiveWindow, AFormNamedActiveInTheMiddleOfATypingGetsTheWholeValue)
{
    TargetForm form;
    ASSERT_NE(form.Window, 0u);
    RaiseAndFocus(form.Window);
    form.NameActiveAt(1);
    ClickAndTypeAtPoint(Entry, form.ThirdField, Entry->GetLogin());
    EXPECT_FALSE(TakeFocusLeftNotice()) << "the typing stopped when the form was named active";
    const QJsonObject typed = form.ReportWhen(
        [](const QJsonObject& r) { return r.value(QStringLiteral("field")).toString().size() >= 14; }, 20000);
    EXPECT_EQ(typed.value(QStringLiteral("field")).toString(), QStringLiteral("ines.lindqvist"));
}

} // namespace
