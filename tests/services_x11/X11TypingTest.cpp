/*
 * Sends real key events through the X server to a window of this same process and compares what
 * arrives with what was sent. Typing runs on a second thread while the GUI thread keeps handling
 * events, and the result is read after the join. Typing tests are skipped unless Qt runs on xcb;
 * the clipboard test needs a platform with a PRIMARY selection.
 */
#include "platform/flX11Typing.h"
#include "tests/services/QtPrint.h"
#include "services/flUtilitiesClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Returns silently on timeout, so callers check the outcome themselves. A condition that stays
// false turns it into a plain wait.
void PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

// Types "aB3$ü" and Enter into a fresh window; gives the text the window received.
QString TypeIntoTestWindow(int& returns, bool& ok, QString& error)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(edit);
    returns = 0;
    QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++returns; });
    window.resize(300, 80);
    window.show();
    window.activateWindow();
    edit->setFocus();
    // Activation is answered asynchronously by the window system, so events must be handled before
    // the window can have the focus.
    PumpUntil([&] { return window.isActiveWindow(); }, 3000);

    // Read here because widgets may be used only on the GUI thread.
    const uint32_t id = uint32_t(window.winId());
    std::atomic_bool finished = false;
    // Typing runs beside the GUI thread, which must read the events while they arrive.
    std::thread typist([&] {
        ok = fl::TypeTextIntoWindow(id, QStringLiteral("aB3$ü"), &error);
        finished = true;
    });
    // The typing call can return before its events are handled, so the wait also needs Enter, the
    // last key. If typing fails, no Enter comes and the full 10 s pass.
    PumpUntil([&] { return finished.load() && returns > 0; }, 10000);
    typist.join();
    // Leaves time for surplus keys, such as a second Enter, to show up.
    PumpUntil([] { return false; }, 100);
    return edit->text();
}

TEST(X11Typing, WindowReceivesExactlyTheText)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    int returns = 0;
    bool ok = false;
    QString error;
    const QString text = TypeIntoTestWindow(returns, ok, error);
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(text, QStringLiteral("aB3$ü"));
    EXPECT_EQ(returns, 1);
}

TEST(X11Typing, CapsLockDoesNotChangeTheText)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    constexpr uint32_t XK_Caps_Lock = 0xffe5;
    fl::TX11Typer caps;
    ASSERT_TRUE(caps.PressKeysym(XK_Caps_Lock)) << caps.Reason().toStdString();
    int returns = 0;
    bool ok = false;
    QString error;
    const QString text = TypeIntoTestWindow(returns, ok, error);
    // Caps Lock is state of the whole X server, so it is toggled back before an assertion can
    // leave the test.
    caps.PressKeysym(XK_Caps_Lock);
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(text, QStringLiteral("aB3$ü"));
}

TEST(X11Typing, FindsTheWindowOfAProcess)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    QWidget window;
    window.resize(100, 50);
    window.show();
    PumpUntil([&] { return window.isVisible(); }, 2000);
    QCoreApplication::processEvents();
    fl::TX11Typer typer;
    ASSERT_TRUE(typer.Available()) << typer.Reason().toStdString();
    EXPECT_NE(typer.FindWindowOfProcess(QCoreApplication::applicationPid()), 0u);
    // This number is far above the largest process id Linux assigns, so no window can belong to
    // it; 0 means none found.
    EXPECT_EQ(typer.FindWindowOfProcess(0x7ffffff0), 0u);
}

TEST(X11Typing, WaylandSessionSaysItCannot)
{
    const QByteArray old = qgetenv("XDG_SESSION_TYPE");
    // Set before the typer is constructed, so that it meets a Wayland session from the start.
    qputenv("XDG_SESSION_TYPE", "wayland");
    fl::TX11Typer typer;
    EXPECT_FALSE(typer.Available());
    EXPECT_TRUE(typer.Reason().contains(QStringLiteral("Wayland")));
    QString error;
    EXPECT_FALSE(fl::TypeTextIntoWindow(1, QStringLiteral("x"), &error));
    EXPECT_FALSE(error.isEmpty());
    qputenv("XDG_SESSION_TYPE", old);
}

TEST(X11Clipboard, SecretNeverReachesPrimary)
{
    QClipboard* clip = QGuiApplication::clipboard();
    if (!clip->supportsSelection())
        GTEST_SKIP() << "no PRIMARY selection on this platform";
    // PRIMARY gets known text first; otherwise an overwrite by the copy could not be noticed.
    clip->setText(QStringLiteral("selected by the user"), QClipboard::Selection);
    CopyTextToClipboard(QStringLiteral("pa55word"));
    QCoreApplication::processEvents();
    EXPECT_EQ(clip->text(QClipboard::Selection), QStringLiteral("selected by the user"));
    EXPECT_EQ(clip->text(QClipboard::Clipboard), QStringLiteral("pa55word"));
    // Clipboard managers that know this hint keep the text out of their history.
    EXPECT_EQ(clip->mimeData()->data(PasswordManagerHintMime), QByteArray("secret"));
    EXPECT_TRUE(ClearClipboardIfOurs());
}
