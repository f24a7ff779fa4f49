// The docked desktop toolbar on a real X server: the dock window and its struts read back through
// xcb, the work area a window manager derives from them, the auto-hide slide driven by the
// pointer, and the full-screen notifications.
#include "platform/flX11AppBar.h"
#include "platform/flX11Windows.h"
#include "views/topbar/flAppBar.h"

#include "../support/WindowManager.h"

#include "../support/FakeMouse.h"
#include "../support/PumpEvents.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>

namespace {

// Docks itself while being shown, before its window is mapped, as the top bar does.
class TDockingBar : public TAppDeskBar {
public:
    TDockingBar(TAppBarEdge side, bool autoHide, bool asAppBar = true)
        : TAppDeskBar(nullptr, asAppBar), FDockSide(side), FDockAutoHide(autoHide)
    {
        InitializeMonitor(0);
        SetDefaultBarHeight(30);
    }
    std::vector<std::pair<int, int>> Notifications;
    // The full-screen notifications only (lParam of each).
    std::vector<int> FullScreen() const
    {
        std::vector<int> r;
        for (const auto& [w, l] : Notifications)
            if (w == ABN_FULLSCREENAPP) r.push_back(l);
        return r;
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        TAppDeskBar::showEvent(e);
        InitializeBar(FDockSide, FDockAutoHide, true);
    }
    void WMAppBarNotify(int wParam, int lParam) override
    {
        Notifications.emplace_back(wParam, lParam);
        TAppDeskBar::WMAppBarNotify(wParam, lParam);
    }

private:
    TAppBarEdge FDockSide;
    bool FDockAutoHide;
};

uint32_t Window(const QWidget& w) { return uint32_t(w.winId()); }

// Where the X server has the window, as other programs see it.
QRect ServerRect(const QWidget& w) { return fl::X11WindowRect(Window(w)); }

std::unique_ptr<TDockingBar> ShowDocked(TAppBarEdge side, bool autoHide)
{
    auto bar = std::make_unique<TDockingBar>(side, autoHide);
    bar->show();
    PumpUntil([&] { return bar->windowHandle() && bar->windowHandle()->isExposed(); }, 10000);
    return bar;
}

bool HasAtom(const std::vector<QByteArray>& atoms, const char* name)
{
    for (const QByteArray& a : atoms)
        if (a == name) return true;
    return false;
}

struct TStrutCase {
    const char* Name;
    TAppBarEdge Side;
};

// Test names carry the case's name only.
void PrintTo(const TStrutCase& c, std::ostream* os) { *os << c.Name; }

class AppBarStrut : public ::testing::TestWithParam<TStrutCase> {};

TEST_P(AppBarStrut, HoldsTheBarsHeightAndTheMonitorsSpan)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(screen, QRect(0, 0, 1280, 1024)) << "run on a 1280x1024 screen (scripts/with-xserver.sh)";
    const bool top = GetParam().Side == abeTop;
    auto bar = ShowDocked(GetParam().Side, false);
    ASSERT_TRUE(bar->Registered());

    EXPECT_TRUE(HasAtom(fl::X11AtomListProperty(Window(*bar), "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DOCK"));
    const std::vector<uint32_t> partial = fl::X11CardinalProperty(Window(*bar), "_NET_WM_STRUT_PARTIAL");
    ASSERT_EQ(partial.size(), 12u);
    // left, right, top, bottom; then the start and end of each along its edge.
    const std::vector<uint32_t> expected = top ? std::vector<uint32_t>{0, 0, 30, 0, 0, 0, 0, 0, 0, 1279, 0, 0}
                                               : std::vector<uint32_t>{0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1279};
    EXPECT_EQ(partial, expected);
    const std::vector<uint32_t> strut = fl::X11CardinalProperty(Window(*bar), "_NET_WM_STRUT");
    EXPECT_EQ(strut, std::vector<uint32_t>(expected.begin(), expected.begin() + 4));
    const QRect where = top ? QRect(0, 0, 1280, 30) : QRect(0, 994, 1280, 30);
    PumpUntil([&] { return ServerRect(*bar) == where; }, 5000);
    EXPECT_EQ(ServerRect(*bar), where);

    // Gone with the bar.
    const uint32_t window = Window(*bar);
    bar.reset();
    PumpUntil([&] { return fl::X11CardinalProperty(window, "_NET_WM_STRUT_PARTIAL").empty(); }, 5000);
    EXPECT_TRUE(fl::X11CardinalProperty(window, "_NET_WM_STRUT_PARTIAL").empty());
}

INSTANTIATE_TEST_SUITE_P(Edges, AppBarStrut, ::testing::Values(TStrutCase{"top", abeTop}, TStrutCase{"bottom", abeBottom}),
                         [](const ::testing::TestParamInfo<TStrutCase>& i) { return std::string(i.param.Name); });

TEST(AppBarFloating, IsNoDockAndReservesNothing)
{
    // Floating from the start, as the top bar is created when it is not docked.
    auto bar = std::make_unique<TDockingBar>(abeFloating, false, false);
    bar->show();
    PumpUntil([&] { return bar->windowHandle() && bar->windowHandle()->isExposed(); }, 10000);
    EXPECT_FALSE(bar->Docked());
    EXPECT_FALSE(HasAtom(fl::X11AtomListProperty(Window(*bar), "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DOCK"));
    EXPECT_TRUE(fl::X11CardinalProperty(Window(*bar), "_NET_WM_STRUT_PARTIAL").empty());
    EXPECT_EQ(bar->size(), QSize(bar->DefaultBarWidth(), bar->DefaultBarHeight()));
    // A tool window without a task bar entry, on top.
    EXPECT_TRUE(HasAtom(fl::X11AtomListProperty(Window(*bar), "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_UTILITY"));
    const std::vector<QByteArray> state = fl::X11AtomListProperty(Window(*bar), "_NET_WM_STATE");
    EXPECT_TRUE(HasAtom(state, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(HasAtom(state, "_NET_WM_STATE_ABOVE"));
}

// Sets a property of atoms or windows from a connection of the test's own.
void SetProperty32(xcb_connection_t* c, xcb_window_t w, const char* name, xcb_atom_t type, uint32_t value)
{
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    ASSERT_NE(a, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a->atom, type, 32, 1, &value);
    std::free(a);
}

xcb_atom_t AtomOf(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = a ? a->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(a);
    return atom;
}

// A full-screen window that becomes active while the watching connection is busy waiting for a
// reply of its own (setting a dock mark): the event it read then is still reported.
TEST(AppBarWatch, FullScreenSeenThoughItsEventArrivedDuringARoundTrip)
{
    fl::TX11AppBar x11;
    ASSERT_TRUE(x11.Valid());
    std::vector<bool> seen;
    x11.WatchFullScreen([&](bool opened) { seen.push_back(opened); });
    PumpUntil([] { return false; }, 50);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    SetProperty32(c, w, "_NET_WM_STATE", XCB_ATOM_ATOM, AtomOf(c, "_NET_WM_STATE_FULLSCREEN"));
    xcb_map_window(c, w);
    SetProperty32(c, screen->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, w);
    // Once this returns the server has sent the watcher its property event.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    // The watcher's own round trip reads that event off the socket before the event loop runs.
    QWidget other;
    other.winId();
    x11.SetDockType(uint32_t(other.winId()), false);
    PumpUntil([&] { return !seen.empty(); }, 3000);
    EXPECT_EQ(seen, std::vector<bool>{true});

    xcb_delete_property(c, screen->root, AtomOf(c, "_NET_ACTIVE_WINDOW"));
    xcb_destroy_window(c, w);
    xcb_flush(c);
    xcb_disconnect(c);
    PumpUntil([&] { return seen.size() >= 2; }, 3000);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

// The window on top of the manager's stacking order (bottom to top).
uint32_t TopOfStack()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char* name = "_NET_CLIENT_LIST_STACKING";
    uint32_t top = 0;
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
    if (a && a->atom) {
        xcb_get_property_reply_t* p =
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, a->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        if (p && p->format == 32 && xcb_get_property_value_length(p) >= 4) {
            const auto* w = static_cast<const uint32_t*>(xcb_get_property_value(p));
            top = w[xcb_get_property_value_length(p) / 4 - 1];
        }
        std::free(p);
    }
    std::free(a);
    xcb_disconnect(c);
    return top;
}

class AppBarWithWindowManager : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Manager.Start()) << "the window manager (openbox) did not start"; }
    static std::vector<uint32_t> WorkArea()
    {
        std::vector<uint32_t> w = fl::X11CardinalProperty(0, "_NET_WORKAREA");
        w.resize(4);
        return w;
    }
    WindowManager Manager;
};

TEST_F(AppBarWithWindowManager, WorkAreaShrinksByTheDockedBar)
{
    ASSERT_EQ(WorkArea(), (std::vector<uint32_t>{0, 0, 1280, 1024}));
    {
        auto bar = ShowDocked(abeTop, false);
        PumpUntil([&] { return WorkArea()[1] == 30; }, 10000);
        EXPECT_EQ(WorkArea(), (std::vector<uint32_t>{0, 30, 1280, 994}));
        // The window manager leaves the dock where it docked, and off task bars.
        EXPECT_EQ(ServerRect(*bar), QRect(0, 0, 1280, 30));
        EXPECT_TRUE(HasAtom(fl::X11AtomListProperty(Window(*bar), "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DOCK"));
        EXPECT_TRUE(HasAtom(fl::X11AtomListProperty(Window(*bar), "_NET_WM_STATE"), "_NET_WM_STATE_SKIP_TASKBAR"));
    }
    PumpUntil([&] { return WorkArea()[1] == 0; }, 10000);
    EXPECT_EQ(WorkArea(), (std::vector<uint32_t>{0, 0, 1280, 1024}));
    {
        auto bar = ShowDocked(abeBottom, false);
        PumpUntil([&] { return WorkArea()[3] == 994; }, 10000);
        EXPECT_EQ(WorkArea(), (std::vector<uint32_t>{0, 0, 1280, 994}));
        EXPECT_EQ(ServerRect(*bar), QRect(0, 994, 1280, 30));
    }
}

// A bar docked before any window manager runs: the manager that starts later reserves its strip.
TEST(AppBarManagerStartingLater, ReservesTheStripOfTheBarDockedBefore)
{
    auto bar = ShowDocked(abeTop, false);
    ASSERT_TRUE(bar->windowHandle()->isExposed());
    WindowManager manager;
    ASSERT_TRUE(manager.Start()) << "the window manager (openbox) did not start";
    const auto workArea = [] {
        std::vector<uint32_t> w = fl::X11CardinalProperty(0, "_NET_WORKAREA");
        w.resize(4);
        return w;
    };
    PumpUntil([&] { return workArea()[1] == 30; }, 10000);
    EXPECT_EQ(workArea(), (std::vector<uint32_t>{0, 30, 1280, 994}));
    EXPECT_EQ(ServerRect(*bar), QRect(0, 0, 1280, 30));
    bar.reset();
}

TEST_F(AppBarWithWindowManager, AutoHideFollowsThePointer)
{
    FakeMouse mouse;
    mouse.MoveTo(QPoint(640, 500));
    auto bar = ShowDocked(abeTop, true);
    // Only the strip is reserved while the bar auto-hides.
    PumpUntil([&] { return WorkArea()[1] == 2; }, 10000);
    EXPECT_EQ(WorkArea(), (std::vector<uint32_t>{0, 2, 1280, 1022}));

    // The pointer is elsewhere: the bar goes to its 2-pixel strip.
    PumpUntil([&] { return bar->Hiding() && !bar->Sliding() && ServerRect(*bar) == QRect(0, 0, 1280, 2); }, 10000);
    EXPECT_TRUE(bar->Hiding());
    EXPECT_EQ(ServerRect(*bar), QRect(0, 0, 1280, 2));

    // The pointer touches the strip: it comes out.
    mouse.MoveTo(QPoint(640, 0));
    PumpUntil([&] { return !bar->Hiding() && !bar->Sliding() && ServerRect(*bar) == QRect(0, 0, 1280, 30); }, 10000);
    EXPECT_FALSE(bar->Hiding());
    EXPECT_EQ(ServerRect(*bar), QRect(0, 0, 1280, 30));

    // The pointer leaves it: back to the strip.
    mouse.MoveTo(QPoint(640, 600));
    PumpUntil([&] { return bar->Hiding() && !bar->Sliding() && ServerRect(*bar) == QRect(0, 0, 1280, 2); }, 10000);
    EXPECT_EQ(ServerRect(*bar), QRect(0, 0, 1280, 2));
}

TEST_F(AppBarWithWindowManager, ClickIntoTheDockedBarGivesItTheKeyboard)
{
    FakeMouse mouse;
    auto bar = std::make_unique<TDockingBar>(abeTop, false);
    auto* edit = new QLineEdit(bar.get());
    edit->setGeometry(10, 3, 200, 24);
    bar->show();
    PumpUntil([&] { return bar->windowHandle() && bar->windowHandle()->isExposed(); }, 10000);
    QWidget other;
    other.setGeometry(300, 300, 200, 200);
    other.show();
    other.activateWindow();
    PumpUntil([&] { return QApplication::activeWindow() == &other; }, 10000);
    mouse.ClickAt(QPoint(50, 15));
    PumpUntil([&] { return QApplication::activeWindow() == bar.get() && edit->hasFocus(); }, 10000);
    EXPECT_EQ(QApplication::activeWindow(), bar.get());
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(AppBarWithWindowManager, ClickedHiddenBarStaysOutUntilDeactivated)
{
    FakeMouse mouse;
    mouse.MoveTo(QPoint(640, 500));
    auto bar = std::make_unique<TDockingBar>(abeTop, true);
    auto* edit = new QLineEdit(bar.get());
    edit->setGeometry(10, 3, 200, 24);
    bar->show();
    QWidget other;
    other.setGeometry(300, 300, 200, 200);
    other.show();
    other.activateWindow();
    PumpUntil([&] { return bar->Hiding() && !bar->Sliding() && ServerRect(*bar) == QRect(0, 0, 1280, 2); }, 10000);
    ASSERT_EQ(ServerRect(*bar), QRect(0, 0, 1280, 2));

    // A click on the strip: out it comes, and it keeps the activation.
    mouse.ClickAt(QPoint(50, 1));
    PumpUntil([&] { return !bar->Hiding() && !bar->Sliding() && QApplication::activeWindow() == bar.get(); }, 10000);
    ASSERT_EQ(QApplication::activeWindow(), bar.get());
    // The pointer leaves; the active bar stays out past the hide check.
    mouse.MoveTo(QPoint(640, 600));
    WaitMs(TAppDeskBar::kHideTimerMs * 3);
    EXPECT_FALSE(bar->Hiding());
    EXPECT_EQ(ServerRect(*bar), QRect(0, 0, 1280, 30));
    // Another window takes the activation: in it goes.
    other.activateWindow();
    PumpUntil([&] { return bar->Hiding() && !bar->Sliding() && ServerRect(*bar) == QRect(0, 0, 1280, 2); }, 10000);
    EXPECT_EQ(ServerRect(*bar), QRect(0, 0, 1280, 2));
}

TEST_F(AppBarWithWindowManager, FullScreenWindowOpeningAndClosing)
{
    auto bar = ShowDocked(abeBottom, false);
    ASSERT_TRUE(bar->AlwaysOnTop());
    {
        QWidget fullScreen;
        fullScreen.showFullScreen();
        fullScreen.activateWindow();
        PumpUntil([&] { return !bar->FullScreen().empty(); }, 10000);
        EXPECT_EQ(bar->FullScreen(), std::vector<int>{1});
        EXPECT_TRUE(HasAtom(fl::X11AtomListProperty(Window(*bar), "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"));
    }
    PumpUntil([&] { return bar->FullScreen().size() >= 2; }, 10000);
    EXPECT_EQ(bar->FullScreen(), (std::vector<int>{1, 0}));
    EXPECT_TRUE(HasAtom(fl::X11AtomListProperty(Window(*bar), "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"));
    // Raised again: the top of the manager's stacking order.
    PumpUntil([&] { return TopOfStack() == Window(*bar); }, 5000);
    EXPECT_EQ(TopOfStack(), Window(*bar));
}

} // namespace
