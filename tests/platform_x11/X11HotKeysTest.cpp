/*
 * Runs the global hot keys, the window lookups and the modifier query against a live X server. Key
 * presses are faked through FakeKeyboard, and windows are created over a separate xcb connection,
 * so the code under test sees them as another client's. Requests on that connection are followed
 * by a round trip before the result is queried elsewhere. Root window properties outlive a test's
 * connection while the server stays up, so the tests delete the ones they set.
 */
#include "platform/flX11HotKeys.h"
#include "platform/flX11Typing.h"
#include "platform/flX11Windows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "../support/FakeKeyboard.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The X server resets when its last client leaves; holding one connection for the whole run
// keeps it up between the tests (and waits out a reset left by an earlier test program).
class DisplayKeeper : public ::testing::Environment {
public:
    void SetUp() override
    {
        // These tests run on the virtual X server whatever session started them.
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        // Tries for about five seconds, 50 times 100 ms. xcb_connect returns an object even when
        // it fails, and that object has to be released with xcb_disconnect too.
        for (int i = 0; i < 50; ++i) {
            FConn = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(FConn)) return;
            xcb_disconnect(FConn);
            FConn = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    void TearDown() override
    {
        if (FConn) xcb_disconnect(FConn);
    }

private:
    xcb_connection_t* FConn = nullptr;
};

// Registered during static initialisation, before the tests run; googletest owns the environment
// and deletes it.
const auto* const g_keeper = ::testing::AddGlobalTestEnvironment(new DisplayKeeper);

// Modifier bits lie above the key code in the low byte: kCtrl | kAlt | 'R' is 0x4000 | 0x8000 |
// 0x52 = 0xC052.
constexpr uint16_t kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;

class Recorder : public QObject {
public:
    std::vector<int> ids;
    bool event(QEvent* e) override
    {
        if (e->type() == fl::THotKeyEvent::EventType()) {
            ids.push_back(static_cast<fl::THotKeyEvent*>(e)->Id());
            return true;
        }
        return QObject::event(e);
    }
};

// The count is the total since the recorder was made, not the number of new events, so callers
// pass 1, 2, 3 in turn. Events are delivered only while this loop processes them.
bool WaitFor(const Recorder& r, size_t count, int ms = 2000)
{
    QElapsedTimer t;
    t.start();
    while (r.ids.size() < count && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return r.ids.size() >= count;
}

} // namespace

TEST(X11HotKeys, GrabbedCombinationReachesItsWindowWhateverTheLockKeys)
{
    fl::TX11HotKeys keys;
    ASSERT_TRUE(keys.Available()) << keys.Reason().toStdString();
    Recorder window;
    ASSERT_TRUE(keys.Register(1, kCtrl | kAlt | 'R', &window));
    // The same key with Shift added must stay a combination of its own: the chords below expect id
    // 1 without Shift and id 2 with it.
    ASSERT_TRUE(keys.Register(2, kShift | kCtrl | kAlt | 'R', &window));
    FakeKeyboard kb;

    kb.Chord({XK_Control_L, XK_Alt_L}, 'r');
    ASSERT_TRUE(WaitFor(window, 1));
    EXPECT_EQ(window.ids.back(), 1);

    kb.Chord({XK_Shift_L, XK_Control_L, XK_Alt_L}, 'r');
    ASSERT_TRUE(WaitFor(window, 2));
    EXPECT_EQ(window.ids.back(), 2);

    // X matches a key grab against the exact modifier state, and Num Lock and Caps Lock are part
    // of that state. A grab for Ctrl+Alt alone would miss this chord.
    kb.Tap(XK_Num_Lock);
    kb.Tap(XK_Caps_Lock);
    kb.Chord({XK_Control_L, XK_Alt_L}, 'r');
    // The result is kept and asserted only after both locks are switched back, since a failing
    // ASSERT leaves the test at once and would leave them on for the next one.
    const bool withLocks = WaitFor(window, 3);
    kb.Tap(XK_Num_Lock);
    kb.Tap(XK_Caps_Lock);
    ASSERT_TRUE(withLocks);
    EXPECT_EQ(window.ids.back(), 1);

    keys.Unregister(1);
    kb.Chord({XK_Control_L, XK_Alt_L}, 'r');
    // Three ids are recorded so far, so a fourth could only come from the removed grab. The wait
    // is short because it runs to its end when the test passes.
    EXPECT_FALSE(WaitFor(window, 4, 300));
}

TEST(X11HotKeys, CombinationHeldByAnotherClientIsRefused)
{
    fl::TX11HotKeys first, second;
    ASSERT_TRUE(first.Available()) << first.Reason().toStdString();
    EXPECT_TRUE(first.Register(7, kCtrl | kAlt | 'T'));
    // The X server grants a key combination to one client at a time, so the second object is
    // refused until the first lets go.
    EXPECT_FALSE(second.Register(7, kCtrl | kAlt | 'T'));
    first.Unregister(7);
    EXPECT_TRUE(second.Register(7, kCtrl | kAlt | 'T'));
    EXPECT_FALSE(second.Register(8, kCtrl | 0xFF)); // a key code without a key
}

TEST(X11Windows, TitlesOfMappedTopLevelWindows)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto make = [&](const char* title, bool map) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(std::strlen(title)), title);
        if (map) xcb_map_window(c, w);
    };
    make("Zeta window", true);
    make("Alpha window", true);
    make("Alpha window", true);
    make("Hidden window", false);
    // xcb only queues requests. Waiting for any reply sends them and proves that the server has
    // handled all the earlier ones, so the windows exist before another connection lists them.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const QStringList titles = fl::X11WindowTitles();
    EXPECT_TRUE(titles.contains("Alpha window"));
    EXPECT_TRUE(titles.contains("Zeta window"));
    EXPECT_FALSE(titles.contains("Hidden window"));
    // Two mapped windows carry this title, but the list names it once; the next check needs the
    // titles sorted, as Zeta was created first.
    EXPECT_EQ(titles.count("Alpha window"), 1);
    EXPECT_LT(titles.indexOf("Alpha window"), titles.indexOf("Zeta window"));
    xcb_disconnect(c);
}

// The window titles and the window of a process come from the same list: the manager's client
// list when there is one, else the mapped top-level windows that are not override-redirect.
TEST(X11Windows, TopLevelWindowsForTitlesAndProcesses)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto atom = [&](const char* name) {
        // The 0 for only_if_exists makes the server create the atom when no client has used the
        // name yet.
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_atom_t pidAtom = atom("_NET_WM_PID"), clientList = atom("_NET_CLIENT_LIST");
    auto make = [&](uint32_t pid, bool map, uint32_t overrideRedirect) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (map) xcb_map_window(c, w);
        return w;
    };
    // These process ids lie far above the highest one Linux hands out, so no real program's window
    // can match them.
    const xcb_window_t shown = make(0x7ffffff1, true, 0);
    const xcb_window_t hidden = make(0x7ffffff2, false, 0);
    const xcb_window_t popup = make(0x7ffffff3, true, 1);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    fl::TX11Typer typer;
    ASSERT_TRUE(typer.Available()) << typer.Reason().toStdString();
    const std::vector<uint32_t> mapped = fl::X11TopLevelWindows(c, screen->root);
    EXPECT_NE(std::find(mapped.begin(), mapped.end(), shown), mapped.end());
    EXPECT_EQ(std::find(mapped.begin(), mapped.end(), hidden), mapped.end());
    EXPECT_EQ(std::find(mapped.begin(), mapped.end(), popup), mapped.end());
    EXPECT_EQ(typer.FindWindowOfProcess(0x7ffffff1), shown);
    EXPECT_EQ(typer.FindWindowOfProcess(0x7ffffff2), 0u);
    // The popup is mapped but override-redirect, which window managers leave alone, so it is no
    // top-level window here and its process has none.
    EXPECT_EQ(typer.FindWindowOfProcess(0x7ffffff3), 0u);

    // A window manager's list is taken as it stands, mapped or not.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, clientList, XCB_ATOM_WINDOW, 32, 1, &hidden);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // The test plays the window manager: the list on the root window now names only the unmapped
    // window, and that replaces the search through mapped ones. The typer made earlier must follow
    // the change as well.
    EXPECT_EQ(fl::X11TopLevelWindows(c, screen->root), std::vector<uint32_t>{hidden});
    EXPECT_EQ(typer.FindWindowOfProcess(0x7ffffff2), hidden);
    EXPECT_EQ(typer.FindWindowOfProcess(0x7ffffff1), 0u);
    // The property would stay on the root window after this connection closes and hide the real
    // windows from later tests.
    xcb_delete_property(c, screen->root, clientList);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

TEST(X11Windows, ActiveWindowTitleAndHeldModifiers)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    // Longer than the 255 characters the title is cut to, as checked below.
    const std::string title(300, 'x');
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()),
                        title.data());
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    ASSERT_NE(atom, nullptr);
    // Removes a value that may be left on the root window, so that the next check starts with no
    // active window named.
    xcb_delete_property(c, screen->root, atom->atom);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_EQ(fl::X11ActiveWindow(), 0u) << "no window manager names one";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_WINDOW, 32, 1, &w);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_EQ(fl::X11ActiveWindow(), w);
    EXPECT_EQ(fl::X11WindowTitle(w), QString(255, QLatin1Char('x')));
    xcb_delete_property(c, screen->root, atom->atom);
    std::free(atom);

    FakeKeyboard kb;
    EXPECT_FALSE(fl::X11ModifierKeysDown());
    // Each key is pressed and released alone, so one that is not recognised shows by its keysym,
    // and one that stays down fails the second check.
    for (uint32_t m : {XK_Control_L, XK_Alt_L, XK_Shift_L}) {
        kb.Key(m, true);
        EXPECT_TRUE(fl::X11ModifierKeysDown()) << std::hex << m;
        kb.Key(m, false);
        EXPECT_FALSE(fl::X11ModifierKeysDown()) << std::hex << m;
    }
    xcb_disconnect(c);
}
