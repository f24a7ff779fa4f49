// The main window's system-wide hot keys on a real X server, pressed on a fake keyboard (XTest):
// show and hide, typing the selected entry's fields through a recording auto-type service with
// the copy checks in front, the wait for held modifiers, and the grabs given back at the end.
#include "tests/support/X11Atom.h"
#include "../shell/ShellTestEnv.h"

#include "../fakes/FakeHotKeyPeers.h"
#include "model/flAccessRights.h"
#include "model/flPassFile.h"
#include "platform/flWait.h"
#include "platform/flX11HotKeys.h"
#include "platform/flX11Windows.h"
#include "services/flTaskDialog.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameHotKeys.h"
#include "shell/flMainFrameTray.h"

#include <QAction>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTabWidget>

#include "../support/FakeKeyboard.h"

#include <cstdlib>
#include <cstring>

namespace {

// Drives a real TfrmMain with key presses injected into the X server and checks what its hot key
// handlers did. FakeDesktop works over its own X connection, so the server sees it as a separate
// client; it also publishes the window that counts as active. The fixture swaps the permission
// prompt, the task dialog and the view factory for recorders, and the tests read the outcome from
// Typer, Asked, Shown and Tab. Presses arrive asynchronously, so the event loop has to be pumped
// before a result is checked. A typing service has to be set before the TfrmMain is built, because
// the window takes its grabs during construction.
constexpr uint16_t kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;

// The keyboard, and the window manager that names the active window.
class FakeDesktop {
public:
    FakeDesktop() : FConn(xcb_connect(nullptr, nullptr))
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data;
        FRoot = screen->root;
        Window = xcb_generate_id(FConn);
        xcb_create_window(FConn, XCB_COPY_FROM_PARENT, Window, FRoot, 0, 0, 80, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const char* title = "Sign in - Example";
        xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, Window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(std::strlen(title)), title);
        xcb_map_window(FConn, Window);
        FActive = Atom("_NET_ACTIVE_WINDOW");
        // Window managers announce the active window through this root property; the fixture
        // writes it itself, so the tests get a known window id.
        xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, FRoot, FActive, XCB_ATOM_WINDOW, 32, 1, &Window);
        Sync();
    }
    ~FakeDesktop()
    {
        // The property goes first, so the root window does not name a destroyed window, and Sync
        // makes the server finish both requests before the connection closes.
        xcb_delete_property(FConn, FRoot, FActive);
        xcb_destroy_window(FConn, Window);
        Sync();
        xcb_disconnect(FConn);
    }
    void Key(uint32_t keysym, bool press) { Keyboard.Key(keysym, press); }
    // With release false the modifiers stay down, and the caller has to let them go through Key.
    void Chord(std::initializer_list<uint32_t> modifiers, uint32_t keysym, bool release = true)
    {
        Keyboard.Chord(modifiers, keysym, release);
    }

    // Takes the notification area's selection, as a panel with a tray does.
    void OwnTray()
    {
        // The suffix 0 is the screen number. The ownership ends with Window, so the destructor
        // gives the tray up as well.
        xcb_set_selection_owner(FConn, Window, Atom("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
        Sync();
    }

    xcb_window_t Window = 0;

private:
    xcb_atom_t Atom(const char* name) { return InternAtom(FConn, name); }
    // A round trip: waiting for the reply flushes the queued requests and proves that the server
    // has handled the earlier ones on this connection. The reply is allocated by xcb and belongs
    // to the caller, hence the free.
    void Sync() { std::free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr)); }

    xcb_connection_t* FConn;
    FakeKeyboard Keyboard;
    xcb_window_t FRoot = 0;
    xcb_atom_t FActive = XCB_ATOM_NONE;
};

// Returns true only if the condition was met; a timeout gives false.
bool PumpEventsUntil(const std::function<bool()>& done, uint32_t ms = 3000)
{
    return fl::WaitPumping(done, ms) == fl::TWaitResult::Done;
}

class HotKeysX11 : public ShellTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        // Created only after the skip check, so a null Desktop tells TearDown that the rest of the
        // setup never ran.
        Desktop = std::make_unique<FakeDesktop>();
        ShellTest::SetUp();
        StartDataModule();
        ResetCopyAttempts();
        // Refuses every request, so a press that triggers the prompt raises Asked and must type
        // nothing.
        SetAccessPermissionPrompt([this] {
            ++Asked;
            return false;
        });
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Shown << d.Text;
            return mrOk;
        });
        SetViewFactory([this](const TCurFile&, QWidget* parent) {
            // The parent widget owns the view. Tab and the entry pointers refer to the latest view
            // and its database, so they are usable only while that main window lives.
            Tab = new HotKeyTab(parent);
            const HotKeyEntries e = FillHotKeyDatabase(Tab->Db);
            User = e.User;
            Other = e.NoSecret;
            NoRead = e.NoRead;
            return Tab;
        });
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skip in SetUp; the base class was not set up then
        // and must not be torn down.
        if (!Desktop) return;
        Desktop.reset();
        // The service and the handlers below point into this fixture, so they are detached before
        // it is destroyed.
        SetAutoTypeService(nullptr);
        SetAccessPermissionPrompt(nullptr);
        TTaskDialog::SetPresenter(nullptr);
        ResetCopyAttempts();
        IsMinimized = false;
        ShellTest::TearDown();
    }
    void OpenTab(TfrmMain& frm)
    {
        // The view factory runs in here, so Tab is null before this call. The new tab is page 1,
        // because page 0 is the Home tab.
        frm.InitializeTab(TCurFile());
        frm.PageControl()->setCurrentIndex(1);
    }
    // Presses Shift+Ctrl+Alt+P (type the selected entry's password) and lets the client work.
    void TypePassword()
    {
        Desktop->Chord({XK_Shift_L, XK_Control_L, XK_Alt_L}, 'p');
        // A fixed wait instead of a condition, since several callers expect that nothing happens,
        // and no event would signal that.
        fl::SleepPumping(400, nullptr, 10);
    }

    std::unique_ptr<FakeDesktop> Desktop;
    RecordingTyper Typer;
    HotKeyTab* Tab = nullptr;
    TInfo2Item *User = nullptr, *Other = nullptr, *NoRead = nullptr;
    int Asked = 0;
    QStringList Shown;
};

TEST_F(HotKeysX11, CtrlAltRMinimizesAndRestores)
{
    TfrmMain frm;
    frm.ShowMainWindow();
    QAction* minimize = frm.Action(QStringLiteral("acMinimize"));
    int minimizeRuns = 0;
    QObject::connect(minimize, &QAction::triggered, [&minimizeRuns] { ++minimizeRuns; });

    Desktop->Chord({XK_Control_L, XK_Alt_L}, 'r');
    ASSERT_TRUE(PumpEventsUntil([&] { return minimizeRuns == 1 && IsMinimized && frm.isMinimized(); }));
    Desktop->Chord({XK_Control_L, XK_Alt_L}, 'r');
    ASSERT_TRUE(PumpEventsUntil([&] { return !IsMinimized && frm.isVisible() && !frm.isMinimized(); }));
    // Still 1 after the second press: restoring does not go through acMinimize again.
    EXPECT_EQ(minimizeRuns, 1);
}

TEST_F(HotKeysX11, TypingKeysAreGrabbedOnlyWhereTypingWorksAndGivenBackAtTheEnd)
{
    fl::TX11HotKeys other;
    ASSERT_TRUE(other.Available()) << other.Reason().toStdString();
    const struct {
        int Id;
        uint16_t Key;
    } keys[] = {{hkShowHide, kCtrl | kAlt | 'R'},          {hkTopBar, kCtrl | kAlt | 'T'},
                {hkFindUser, kCtrl | kAlt | 'U'},          {hkFindPass, kCtrl | kAlt | 'P'},
                {hkFindAuto, kCtrl | kAlt | 'A'},          {hkFindTOTP, kCtrl | kAlt | 'O'},
                {hkSelectedUser, kShift | kCtrl | kAlt | 'U'}, {hkSelectedPass, kShift | kCtrl | kAlt | 'P'},
                {hkSelectedAuto, kShift | kCtrl | kAlt | 'A'}, {hkSelectedTOTP, kShift | kCtrl | kAlt | 'O'}};
    // Finds the grabs by trying to take them from a second client: the server refuses a
    // combination that another client holds. A free one is given back at once, so the probe leaves
    // no grab behind. Ctrl+Alt+R, for instance, is 0x4000 | 0x8000 | 0x52 = 0xC052. Ids are
    // shifted by 1000 to keep them apart from the window's own.
    auto takenByClient = [&] {
        QList<int> taken;
        for (const auto& k : keys) {
            EXPECT_EQ(HotKeyOption(k.Id), k.Key) << k.Id;
            if (other.Register(1000 + k.Id, k.Key)) other.Unregister(1000 + k.Id);
            else taken << k.Id;
        }
        return taken;
    };
    {
        // The own X11 service where nothing can be typed (a Wayland session), no top bar.
        const QByteArray session = qgetenv("XDG_SESSION_TYPE");
        qputenv("XDG_SESSION_TYPE", "wayland");
        {
            // The inner scope destroys the window, and with it its grab, before the next part
            // probes again.
            TfrmMain frm;
            EXPECT_EQ(takenByClient(), QList<int>{hkShowHide});
        }
        // A null value means the variable was not set, which differs from being set to an empty
        // string.
        if (session.isNull())
            qunsetenv("XDG_SESSION_TYPE");
        else
            qputenv("XDG_SESSION_TYPE", session);
    }
    SetAutoTypeService(&Typer);
    {
        TfrmMain frm;
        // The list follows the order of the keys table. hkTopBar is absent: a typing service alone
        // does not cause that key to be grabbed.
        EXPECT_EQ(takenByClient(), QList<int>({hkShowHide, hkFindUser, hkFindPass, hkFindAuto, hkFindTOTP,
                                                   hkSelectedUser, hkSelectedPass, hkSelectedAuto, hkSelectedTOTP}));
    }
    // After the destruction another program can have every combination.
    EXPECT_TRUE(takenByClient().isEmpty());

    // A combination another program holds is left to it; the others still work.
    ASSERT_TRUE(other.Register(2000, kShift | kCtrl | kAlt | 'U'));
    {
        TfrmMain frm;
        frm.ShowMainWindow();
        QAction* minimize = frm.Action(QStringLiteral("acMinimize"));
        int minimizeRuns = 0;
        QObject::connect(minimize, &QAction::triggered, [&minimizeRuns] { ++minimizeRuns; });
        Desktop->Chord({XK_Control_L, XK_Alt_L}, 'r');
        EXPECT_TRUE(PumpEventsUntil([&] { return minimizeRuns == 1; }));
    }
    other.Unregister(2000);
}

TEST_F(HotKeysX11, SelectedPasswordIsTypedOnlyAfterTheChecksAndTheRelease)
{
    SetAutoTypeService(&Typer);
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);

    // An entry without read right: nothing, and the refusal says why.
    Tab->Selected = NoRead;
    TypePassword();
    EXPECT_TRUE(Typer.Typed.isEmpty());
    EXPECT_EQ(Shown.size(), 1);

    // The rapid-access guard: another entry within 4 s asks; refused, nothing.
    ResetCopyAttempts();
    // Typed without a question, as Asked is still 0 when the next entry is tried. That next press
    // raises it to 1, is refused, and leaves Typed at one item.
    Tab->Selected = User;
    TypePassword();
    ASSERT_EQ(Typer.Typed, QStringList{QStringLiteral("pa55-word")});
    Tab->Selected = Other;
    TypePassword();
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(Typer.Typed.size(), 1);

    // Ctrl or Alt held on for 2.5 s after the key: nothing.
    fl::SleepPumping(4100, nullptr, 20);
    Typer.Typed.clear();
    Tab->Selected = User;
    int polls = 0; // the wait asks the server's key map
    // Counts the queries but passes on the real key state, so the behaviour under test is
    // unchanged.
    HotKeyHooks().ModifiersDown = [&polls] {
        ++polls;
        return fl::X11ModifierKeysDown();
    };
    for (uint32_t held : {XK_Control_L, XK_Alt_L}) {
        polls = 0;
        Desktop->Chord({XK_Shift_L, XK_Control_L, XK_Alt_L}, 'p', false);
        // Releases the other two modifiers, so each pass tests one held key alone: first Ctrl,
        // then Alt.
        for (uint32_t m : {XK_Shift_L, XK_Control_L, XK_Alt_L})
            if (m != held) Desktop->Key(m, false);
        fl::SleepPumping(2500, nullptr, 10);
        Desktop->Key(held, false);
        // Leaves time after the late release to show that the abandoned press is not typed
        // afterwards.
        fl::SleepPumping(200, nullptr, 10);
        EXPECT_TRUE(Typer.Typed.isEmpty()) << "held " << std::hex << held;
        // Tells a handler that waited apart from a hot key that never arrived, since both leave
        // Typed empty.
        EXPECT_GT(polls, 50) << "the handler waited for the release";
    }
    // The hook refers to the local counter, so it must be removed before the test returns.
    HotKeyHooks() = THotKeyHooks();
    // Released in time: typed.
    TypePassword();
    EXPECT_EQ(Typer.Typed, QStringList{QStringLiteral("pa55-word")});

    // The Home tab: nothing.
    Typer.Typed.clear();
    frm.PageControl()->setCurrentIndex(0);
    TypePassword();
    EXPECT_TRUE(Typer.Typed.isEmpty());
}

TEST_F(HotKeysX11, FillKeysHandTheActiveWindowToTheView)
{
    SetAutoTypeService(&Typer);
    TfrmMain frm;
    OpenTab(frm);
    // The window is never shown here; the grab works regardless. The view records the active
    // window's id and the command id, separated by a space.
    Desktop->Chord({XK_Control_L, XK_Alt_L}, 'u');
    ASSERT_TRUE(PumpEventsUntil([&] { return !Tab->FindAndFill.isEmpty(); }));
    EXPECT_EQ(Tab->FindAndFill, QStringList{QStringLiteral("%1 %2").arg(Desktop->Window).arg(hkFindUser)});
}

TEST_F(HotKeysX11, LockHidesTheWindowOnlyWhenATrayCanBringItBack)
{
    TrayAvailableProbe() = nullptr; // the desktop's own answer
    // The order matters: once taken, the tray selection stays owned until Desktop is destroyed, so
    // the case without a tray has to come first.
    for (bool tray : {false, true}) {
        if (tray) Desktop->OwnTray();
        // Without a tray this merely pumps briefly, and its result is ignored; the assertion below
        // decides in both cases.
        PumpEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, tray ? 3000 : 1);
        ASSERT_EQ(QSystemTrayIcon::isSystemTrayAvailable(), tray);
        TfrmMain frm;
        frm.ShowMainWindow();
        OpenTab(frm);
        frm.Action(QStringLiteral("acLockAll"))->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(Tab->Locked);
        // Without a tray the locked window stays visible but minimized, so it can still be
        // reached; with one it is hidden and not minimized.
        EXPECT_EQ(frm.isVisible(), !tray) << "tray " << tray;
        EXPECT_EQ(frm.isMinimized(), !tray) << "tray " << tray;
    }
}

} // namespace
