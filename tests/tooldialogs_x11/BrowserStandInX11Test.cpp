// The built-in browser as the shipped client reaches it: the stand-in registered at start loads the
// web module, which opens the real window; from then on the module's routines answer directly.
// The window runs in a child process of this program: the web engine needs two sanitizer checks
// off (it frees some objects through a base of another size and keeps blocks of libraries it
// unloads), and those stay on for every other test here.
// The child gets a session bus of its own, as a desktop session gives the client one. Without
// any, the first widget's accessibility bridge has libdbus fork a helper to look for a bus; with
// the engine's threads already allocating, the forked copy of this sanitized program could wait
// forever on an allocator lock held at the fork by one of those threads (the sanitizer's
// allocator, unlike the C library's, is not made safe across fork), and the child's GUI thread
// with it, waiting for the bus.
#include "../support/ChildTest.h"
#include "../fakes/FakeLogind.h"
#include "apps/client/flClientParts.h"
#include "apps/client/flWebParts.h"
#include "platform/flWait.h"
#include "shell/flBrowserSeams.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

QWidget* BrowserWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmBrowser")) return w;
    return nullptr;
}

int TabCount(QWidget* window)
{
    auto* tabs = window ? window->findChild<QTabWidget*>(QStringLiteral("PageControl1")) : nullptr;
    return tabs ? tabs->count() : -1;
}

bool Shown(QWidget* window)
{
    return fl::WaitPumping([window] { return window->isVisible() && window->windowHandle() &&
                                             window->windowHandle()->isExposed(); },
                           60000) == fl::TWaitResult::Done;
}

} // namespace

// Started by BrowserStandIn.OpensTheWindowThroughTheModule in a process of its own.
TEST(BrowserStandInChild, OpensTheWindow)
{
    if (qEnvironmentVariableIsEmpty("FL_BROWSER_STANDIN_CHILD")) GTEST_SKIP() << "the stand-in test's browser process";
    RegisterClientParts();
    const bool loadedBefore = WebModuleLoaded();
    EXPECT_FALSE(BrowserWindow());
    // The stand-in: loads the module and hands the call over to the window's routine.
    ASSERT_TRUE(ShowBrowser(nullptr));
    ASSERT_TRUE(WebModuleLoaded()) << qPrintable(WebModuleError());
    EXPECT_FALSE(loadedBefore);
    // The window's widgets reached the session bus the parent gave: nothing was forked to find one.
    EXPECT_TRUE(QDBusConnection::sessionBus().isConnected());
    QPointer<QWidget> window = BrowserWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(Shown(window));
    EXPECT_EQ(TabCount(window), 1);
    // Now the module's own routine answers: a second tab in the same window.
    ASSERT_TRUE(ShowBrowser(nullptr));
    EXPECT_EQ(BrowserWindow(), window.data());
    EXPECT_EQ(TabCount(window), 2);
    EXPECT_TRUE(OpenBrowserUri(QStringLiteral("about:blank")));
    EXPECT_EQ(TabCount(window), 3);
    // The main window's teardown frees it.
    CloseBrowserWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_FALSE(BrowserWindow());
    ResetClientParts();
}

TEST(BrowserStandIn, OpensTheWindowThroughTheModule)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.filePath(QString::fromLatin1(var));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(var), path);
    }
    env.insert(QStringLiteral("FL_BROWSER_STANDIN_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    // As the client's main: the engine, loaded later, shares its contexts.
    env.insert(QStringLiteral("FL_TEST_SHARE_GL_CONTEXTS"), QStringLiteral("1"));
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty()) asan += QLatin1Char(':');
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral("new_delete_type_mismatch=0:detect_leaks=0"));
    // Only test processes turn the engine's sandbox off (root runs of the CI container).
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    ExpectChildTestPasses(QCoreApplication::applicationFilePath(), QStringLiteral("BrowserStandInChild.*"), env);
}
