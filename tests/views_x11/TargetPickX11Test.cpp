// The target pick on a real X server: the pointer grab that takes the next click anywhere, the
// descent to the client window under a point, and the picture that follows the pointer.
#include "platform/flX11Windows.h"
#include "services/flImageLists.h"
#include "views/flViewPointerPick.h"
#include "views/topbar/flTopBarDrag.h"

#include "../support/FakeMouse.h"
#include "../support/PumpEvents.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWindow>
#include <QWidget>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <QObject>

namespace {

QWidget* ShowAt(const QRect& r)
{
    auto* w = new QWidget;
    w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    w->setGeometry(r);
    w->show();
    PumpUntil([w] { return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }, 3000);
    return w;
}

TEST(TargetPickX11, TheNextLeftClickAnywhereIsReportedWithItsPoint)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    FakeMouse mouse;
    QObject owner;
    auto* pick = new TPointerPick(&owner);
    QList<QPoint> clicks;
    int ended = 0;
    pick->OnLeftButtonDown = [&](const QPoint& p) { clicks << p; };
    pick->OnCaptureChanged = [&] { ++ended; };
    ASSERT_TRUE(pick->Begin());
    PumpUntil([] { return false; }, 200);

    // A right click is not the pick; a left click over the bare desktop is.
    mouse.MoveTo(QPoint(300, 250));
    mouse.Click(3);
    mouse.Click(1);
    PumpUntil([&] { return !clicks.isEmpty(); }, 3000);
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0], QPoint(300, 250));
    EXPECT_EQ(ended, 0) << "the picker ends the capture itself";

    // Given back quietly: no report, and the pointer is free for synthesised input.
    pick->ReleaseQuietly();
    EXPECT_EQ(ended, 0);
    xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
        mouse.Conn(),
        xcb_grab_pointer(mouse.Conn(), 0, mouse.Root(), XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, XCB_GRAB_STATUS_SUCCESS) << "our grab is gone";
    std::free(r);
    xcb_ungrab_pointer(mouse.Conn(), XCB_CURRENT_TIME);
    xcb_flush(mouse.Conn());

    // Released by someone else: reported once.
    ASSERT_TRUE(pick->Begin());
    QWidget::mouseGrabber()->releaseMouse();
    PumpUntil([&] { return ended > 0; }, 2000);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(pick->Active());
}

TEST(TargetPickX11, TheWindowUnderAPointIsTheClientBelowAnyFrame)
{
    // A top-level window standing for a window manager's frame, with a native child as client.
    QWidget* frame = ShowAt(QRect(200, 200, 300, 200));
    auto* client = new QWidget(frame);
    client->setAttribute(Qt::WA_NativeWindow);
    client->setGeometry(20, 30, 200, 100);
    client->show();
    PumpUntil([] { return false; }, 200);

    // Without the client mark, the top-level window.
    EXPECT_EQ(fl::X11ClientWindowAt(QPoint(250, 260)), uint32_t(frame->winId()));
    // Marked as a client (WM_STATE): the descent stops there.
    FakeMouse x;
    const char name[] = "WM_STATE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(x.Conn(), xcb_intern_atom(x.Conn(), 0, uint16_t(std::strlen(name)), name), nullptr);
    ASSERT_NE(atom, nullptr);
    const uint32_t state[2] = {1, 0};
    xcb_change_property(x.Conn(), XCB_PROP_MODE_REPLACE, xcb_window_t(client->winId()), atom->atom, atom->atom, 32, 2,
                        state);
    std::free(atom);
    xcb_flush(x.Conn());
    std::free(xcb_get_input_focus_reply(x.Conn(), xcb_get_input_focus(x.Conn()), nullptr));
    EXPECT_EQ(fl::X11ClientWindowAt(QPoint(250, 260)), uint32_t(client->winId()));
    // Beside the client, inside the frame: still the frame.
    EXPECT_EQ(fl::X11ClientWindowAt(QPoint(480, 380)), uint32_t(frame->winId()));
    // The bare desktop.
    EXPECT_EQ(fl::X11ClientWindowAt(QPoint(5, 5)), 0u);
    delete frame;
}

TEST(TargetPickX11, TheDragPictureFollowsThePointer)
{
    TSvgImageList images;
    FakeMouse mouse;
    mouse.MoveTo(QPoint(100, 100));
    ASSERT_TRUE(BeginDesktopDrag(images, 49));
    QWidget* w = DesktopDragWindow();
    ASSERT_NE(w, nullptr);
    for (const QPoint p : {QPoint(320, 240), QPoint(640, 500), QPoint(10, 900)}) {
        mouse.MoveTo(p);
        PumpUntil([w, p] { return w->geometry().topLeft() == p + QPoint(16, 0); }, 2000);
        EXPECT_EQ(w->geometry().topLeft(), p + QPoint(16, 0));
        // Input passes through it: the window under its own picture is not the picture.
        EXPECT_NE(fl::X11ClientWindowAt(p + QPoint(20, 4)), uint32_t(w->winId()));
    }
    EndDesktopDrag();
    EXPECT_EQ(DesktopDragWindow(), nullptr);
}

} // namespace
