/*
 * Puts a prompt beside and above the window of the calling program. SetForeignTransientParent ties
 * the two for the window manager, PlaceBesideWindow picks the screen and measures the prompt, and
 * BesidePosition does the arithmetic without touching a window.
 */
#include "shell/automation/flAutomationWindows.h"

#include "platform/flX11Windows.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

void BringPromptToFront(QWidget* window)
{
    window->raise();
    window->activateWindow();
}

void SetForeignTransientParent(QWidget* window, uint32_t parentWindow)
{
    if (!parentWindow || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    window->winId(); // the native window must exist first
    QWindow* foreign = QWindow::fromWinId(parentWindow);
    if (!foreign) return;
    // Freed with the prompt; the foreign window itself is never touched.
    foreign->QObject::setParent(window);
    // The winId call above has created the native window, so windowHandle is not null here.
    window->windowHandle()->setTransientParent(foreign);
}

void PlaceBesideWindow(QWidget* window, uint32_t parentWindow)
{
    const QRect target = fl::X11WindowRect(parentWindow);
    QScreen* screen = target.isEmpty() ? QGuiApplication::primaryScreen() : QGuiApplication::screenAt(target.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = window->frameSize().isValid() && !window->frameSize().isEmpty() ? window->frameSize() : window->size();
    window->move(BesidePosition(target, size, work));
}

QPoint BesidePosition(const QRect& target, const QSize& size, const QRect& work)
{
    if (target.isEmpty()) return work.center() - QPoint(size.width() / 2, size.height() / 2);
    // QRect::right() is the last column inside, hence the + 1: a target at 100,100 of 800x600 and
    // a 400x300 prompt give left 899 + 1 - 400 = 500 and top 250.
    int left = target.right() + 1 - size.width();
    int top = target.top() + (target.height() - size.height()) / 2;
    if (top + size.height() > work.bottom() + 1) top = work.bottom() + 1 - size.height();
    if (left + size.width() > work.right() + 1) left = work.right() + 1 - size.width();
    // Applied last, so a prompt larger than the work area keeps its top-left corner visible.
    top = qMax(top, work.top());
    left = qMax(left, work.left());
    return QPoint(left, top);
}
