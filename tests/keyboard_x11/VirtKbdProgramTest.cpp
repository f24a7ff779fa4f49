/*
 * Runs the keyboard program as a separate process on the X server and a private D-Bus daemon, and
 * checks typing by mouse click, the second start and the placement of the window. The fixture sets
 * the private home and the bus address in its own environment first, because the programs it
 * starts inherit them. Tests then find the window by its title over a plain xcb connection, click
 * with XTEST, and end the keyboard with a bus signal. Positions pass between test and program
 * through the registry file, and waiting is done by polling with a time limit.
 */
#include "automation/flAutomationProxy.h"
#include "services/flRegistry.h"
#include "shell/keyboard/VirtualKbd.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "../support/PrivateHome.h"

#include <cstdlib>

namespace {

// WindowsTitled compares the whole title, so this has to match the program's window title to the
// letter.
const QString kTitle = QStringLiteral("Ferrolock Keep 19 - Virtual Keyboard");

// Takes the keyboard's broadcasts off the bus.
class SignalLog : public QObject {
    Q_OBJECT
public:
    // In order of arrival and with repeats kept, so that a test can count how often a value came.
    QList<int> States;
public slots:
    void Keyboard(int wParam) { States << wParam; }
};

// The display as a user's mouse sees it.
class Display {
public:
    // With no name given, xcb takes the display from DISPLAY, the one the started programs inherit
    // too.
    Display() : FConn(xcb_connect(nullptr, nullptr))
    {
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
    }
    ~Display() { xcb_disconnect(FConn); }
    QSize ScreenSize() const
    {
        // The setup data belongs to the connection and must not be freed, unlike the replies
        // below. It describes the screen as it was when the connection was made.
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data;
        return QSize(s->width_in_pixels, s->height_in_pixels);
    }
    // Viewable top-level windows with the title.
    QList<xcb_window_t> WindowsTitled(const QString& title)
    {
        QList<xcb_window_t> found;
        // Only direct children of the root are listed. A window that a window manager has placed
        // inside a frame is not among them and would not be found.
        auto* tree = xcb_query_tree_reply(FConn, xcb_query_tree(FConn, FRoot), nullptr);
        if (!tree) return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attr = xcb_get_window_attributes_reply(FConn, xcb_get_window_attributes(FConn, children[i]), nullptr);
            // A window can vanish between the listing and this request; the reply is then null and
            // the window is passed over.
            const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attr);
            if (!viewable) continue;
            // The length counts units of four bytes, so up to 1024 bytes of title are fetched. The
            // value has no terminating zero, hence the explicit length when the string is built.
            auto* name = xcb_get_property_reply(
                FConn, xcb_get_property(FConn, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr);
            if (name && QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                          xcb_get_property_value_length(name)) == title)
                found << children[i];
            std::free(name);
        }
        std::free(tree);
        return found;
    }
    QRect Geometry(xcb_window_t w)
    {
        auto* g = xcb_get_geometry_reply(FConn, xcb_get_geometry(FConn, w), nullptr);
        // The geometry reply places a window relative to its parent; translating its origin (0, 0)
        // to the root gives the place on the screen. If either reply fails, the result is an empty
        // rectangle.
        auto* t = xcb_translate_coordinates_reply(FConn, xcb_translate_coordinates(FConn, w, FRoot, 0, 0), nullptr);
        QRect r;
        if (g && t) r = QRect(t->dst_x, t->dst_y, g->width, g->height);
        std::free(g);
        std::free(t);
        return r;
    }
    xcb_window_t Focus()
    {
        auto* f = xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr);
        const xcb_window_t w = f ? f->focus : 0;
        std::free(f);
        return w;
    }
    void Click(const QPoint& p)
    {
        // Detail 0 makes the motion absolute, in root coordinates. The button events carry no
        // position and act where the pointer now is, so the move has to come first.
        xcb_test_fake_input(FConn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, FRoot, int16_t(p.x()), int16_t(p.y()), 0);
        xcb_test_fake_input(FConn, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(FConn, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(FConn);
        // The reply is thrown away; asking for it is a round trip. The server handles one
        // connection's requests in order, so the click has been processed there when this returns.
        std::free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr));
    }

private:
    xcb_connection_t* FConn;
    xcb_window_t FRoot = 0;
};

// Polls until the condition holds or the time is up. The condition is tested before the clock, so
// it is tried at least once. Events are processed between tries because bus signals and the end of
// a QProcess reach this process through its event loop.
bool WaitFor(const std::function<bool()>& done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

class VirtKbdProgramTest : public ::testing::Test {
protected:
    QTemporaryDir Home;
    QProcess Daemon;
    QString Address;
    Display X;
    std::vector<std::unique_ptr<QProcess>> Programs;

    void SetUp() override
    {
        UsePrivateHome(Home);
        TFLRegistry::SetDefaultFileName(QString());
        // A private bus of our own, as dbus-run-session gives one; nothing reaches the user's.
        Daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        ASSERT_TRUE(Daemon.waitForStarted(10000));
        // The daemon prints its address as one line on standard output once it listens; reading
        // earlier would give an empty address.
        ASSERT_TRUE(Daemon.waitForReadyRead(10000));
        Address = QString::fromUtf8(Daemon.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", Address.toUtf8());
    }
    void TearDown() override
    {
        // The programs go first and the daemon last, so none of them loses its bus while running.
        // Programs that a test has already closed are left alone.
        for (auto& p : Programs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        Programs.clear();
        // Qt keeps connections by name, and connectToBus returns an existing one whatever address
        // is passed. Without this, the next test would get the connection to this test's daemon
        // instead of its own.
        QDBusConnection::disconnectFromBus(QStringLiteral("kbd-test"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kbd-send"));
        Daemon.terminate();
        Daemon.waitForFinished(5000);
    }
    QDBusConnection Bus() { return QDBusConnection::connectToBus(Address, QStringLiteral("kbd-test")); }

    // The fixture owns the process; the returned pointer is valid until TearDown clears the list.
    QProcess* Start(const QString& program, const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // In a build with LeakSanitizer a reported leak changes the exit code, which CloseKeyboard
        // expects to be 0.
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" FL_LSAN_SUPPRESSIONS_FILE));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(program, args);
        // EXPECT, since ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_TRUE(p->waitForStarted(10000));
        Programs.push_back(std::move(p));
        return Programs.back().get();
    }
    QProcess* StartKeyboard(const QStringList& args = {}) { return Start(QStringLiteral(FL_VIRTKBD_PROGRAM), args); }

    xcb_window_t WaitForKeyboardWindow()
    {
        xcb_window_t w = 0;
        // The result is not needed: after a timeout w is still 0, which callers check for.
        WaitFor([&] {
            const auto found = X.WindowsTitled(kTitle);
            w = found.isEmpty() ? 0 : found.first();
            return w != 0;
        });
        return w;
    }

    // Closes the keyboard through its bus signal and waits for its end.
    void CloseKeyboard(QProcess* kbd)
    {
        ASSERT_TRUE(fl::BroadcastKeyboardMessage(QDBusConnection::connectToBus(Address, QStringLiteral("kbd-send")), 0));
        ASSERT_TRUE(WaitFor([kbd] { return kbd->state() == QProcess::NotRunning; }));
        EXPECT_EQ(kbd->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(kbd->exitCode(), 0) << kbd->readAllStandardError().toStdString();
    }

    void StorePosition(int left, int top)
    {
        TFLRegistry reg;
        reg.WriteInteger(QStringLiteral("Virtual Keyboard"), QStringLiteral("PosLeft"), left);
        reg.WriteInteger(QStringLiteral("Virtual Keyboard"), QStringLiteral("PosTop"), top);
        // The keyboard reads the position in another process, so it has to be in the file before
        // that starts.
        reg.Flush();
    }
};

// The centre of a key on the screen: the program lays its keys out as this process's form does
// for the same window size.
QPoint KeyCentre(const QRect& window, int row, int column)
{
    TfrmVirtualKbd local(nullptr, nullptr, fl::TKeyboardLayouts::FromNames(QStringLiteral("us")));
    // Has to be set before show(). The form then gets its layout as a shown one does, but no
    // second keyboard window appears on the display.
    local.setAttribute(Qt::WA_DontShowOnScreen);
    local.show();
    local.resize(window.size());
    QCoreApplication::processEvents();
    // A key centred at (50, 80) in a window at (100, 200) gives (150, 280).
    return window.topLeft() + local.Button(row, column)->geometry().center();
}

} // namespace

TEST_F(VirtKbdProgramTest, ClicksTypeIntoTheFocusedProgramWhichKeepsTheFocus)
{
    QProcess* receiver = Start(QStringLiteral(FL_KEY_RECEIVER_PROGRAM), {});
    QString output;
    auto readReceiver = [&] {
        // Reading empties the process's buffer, so the pieces are collected and the search covers
        // everything received so far.
        output += QString::fromUtf8(receiver->readAllStandardOutput());
        return output;
    };
    ASSERT_TRUE(WaitFor([&] { return readReceiver().contains(QStringLiteral("ready ")); }));
    // From "ready 4194310" and a line end this takes 4194310. Text that is no number gives 0,
    // which the next check rejects.
    const xcb_window_t receiverWindow =
        xcb_window_t(output.section(QStringLiteral("ready "), 1).section(QLatin1Char('\n'), 0, 0).toULongLong());
    ASSERT_NE(receiverWindow, 0u);

    auto log = std::make_unique<SignalLog>();
    QDBusConnection bus = Bus();
    // Connected before the keyboard starts, or its first signal could be missed. No sender is
    // named, so the log also hears the request that CloseKeyboard sends.
    ASSERT_TRUE(bus.connect(QString(), fl::kKeyboardSignalPath, fl::kKeyboardSignalInterface, fl::kKeyboardSignalName,
                            log.get(), SLOT(Keyboard(int))));
    QProcess* kbd = StartKeyboard({QStringLiteral("100:200")});
    const xcb_window_t window = WaitForKeyboardWindow();
    ASSERT_NE(window, 0u);
    // It notes the foreground window before it announces itself; the receiver holds the focus.
    ASSERT_TRUE(WaitFor([&] { return log->States.contains(1); })) << "the keyboard announces itself";
    ASSERT_TRUE(WaitFor([&] { return X.Focus() == receiverWindow; }));
    const QRect g = X.Geometry(window);
    EXPECT_EQ(g.topLeft(), QPoint(100, 200));

    X.Click(KeyCentre(g, 2, 1)); // A
    // The line end belongs to the search: without it "text:a" would also match the later
    // "text:aA".
    ASSERT_TRUE(WaitFor([&] { return readReceiver().contains(QStringLiteral("text:a\n")); })) << output.toStdString();
    X.Click(KeyCentre(g, 3, 0)); // Shift, latched
    X.Click(KeyCentre(g, 2, 1));
    ASSERT_TRUE(WaitFor([&] { return readReceiver().contains(QStringLiteral("text:aA\n")); })) << output.toStdString();
    X.Click(KeyCentre(g, 2, 1)); // the latch ended with the character
    ASSERT_TRUE(WaitFor([&] { return readReceiver().contains(QStringLiteral("text:aAa\n")); })) << output.toStdString();
    EXPECT_EQ(X.Focus(), receiverWindow) << "the receiver kept the focus";

    // The bus signal with 0 closes it; it stores its place and says it is gone.
    CloseKeyboard(kbd);
    EXPECT_TRUE(WaitFor([&] { return log->States.count(0) >= 2; })) << "the request and the keyboard's own 0";
    TFLRegistry reg;
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Virtual Keyboard"), QStringLiteral("PosLeft"), -1), 100);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Virtual Keyboard"), QStringLiteral("PosTop"), -1), 200);
    EXPECT_GT(reg.ReadInteger(QStringLiteral("Virtual Keyboard"), QStringLiteral("PosWidth"), -1), 0);
}

TEST_F(VirtKbdProgramTest, ASecondStartShowsNoSecondWindow)
{
    QProcess* first = StartKeyboard();
    // Waiting for the window settles which of the two processes is the one already running.
    ASSERT_NE(WaitForKeyboardWindow(), 0u);
    QProcess* second = StartKeyboard();
    ASSERT_TRUE(WaitFor([second] { return second->state() == QProcess::NotRunning; }));
    EXPECT_EQ(second->exitCode(), 0);
    // The second start ends only once the first has answered its hand-over: nothing is pending.
    EXPECT_EQ(X.WindowsTitled(kTitle).size(), 1);
    EXPECT_EQ(first->state(), QProcess::Running);
    CloseKeyboard(first);
    EXPECT_TRUE(X.WindowsTitled(kTitle).isEmpty());
}

TEST_F(VirtKbdProgramTest, PlacementFromTheArgument)
{
    const QSize screen = X.ScreenSize();
    struct Case {
        const char* Argument;
        bool Stored; // the stored position stays
    };
    // The first is taken as given. The second lies beyond the screen and is pulled back until the
    // window just fits: on 1024 by 768 a window of 400 by 150 lands at (624, 618). The last two
    // are not accepted, and the stored (300, 400) applies.
    for (const Case& c : {Case{"100:200", false}, Case{"5000:5000", false}, Case{"abc:200", true}, Case{"0:200", true}}) {
        // Stored anew in each round, because the keyboard writes its own position when it closes.
        StorePosition(300, 400);
        QProcess* kbd = StartKeyboard({QString::fromLatin1(c.Argument)});
        const xcb_window_t window = WaitForKeyboardWindow();
        ASSERT_NE(window, 0u) << c.Argument;
        const QRect g = X.Geometry(window);
        if (c.Stored) {
            EXPECT_EQ(g.topLeft(), QPoint(300, 400)) << c.Argument;
        } else if (QByteArray(c.Argument) == "100:200") {
            EXPECT_EQ(g.topLeft(), QPoint(100, 200)) << c.Argument;
        } else {
            EXPECT_EQ(g.topLeft(), QPoint(screen.width() - g.width(), screen.height() - g.height())) << c.Argument;
        }
        CloseKeyboard(kbd);
        // The process may end before the server has removed its window; the next round would then
        // find the old one by its title.
        ASSERT_TRUE(WaitFor([this] { return X.WindowsTitled(kTitle).isEmpty(); }));
    }
}

#include "VirtKbdProgramTest.moc"
