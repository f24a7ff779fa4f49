// The floating top bar dragged by its panel with real pointer input on an X server: it follows the
// pointer while the button is down and, dropped partly off the screen, comes back onto it.
#include "platform/flX11Windows.h"
#include "services/flUtilitiesForms.h"
#include "views/topbar/flTopBar.h"

#include "../support/WindowManager.h"

#include "../support/FakeMouse.h"
#include "../support/PumpEvents.h"
#include "../topbar_form/TopBarEnv.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>

namespace {

struct TDragSetting {
    const char* Name;
    bool WithWindowManager;
};

void PrintTo(const TDragSetting& s, std::ostream* os) { *os << s.Name; }

class TopBarDragX11 : public TopBarTest, public ::testing::WithParamInterface<TDragSetting> {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
        TopBarTest::SetUp();
        if (GetParam().WithWindowManager) {
            ASSERT_TRUE(Manager.Start()) << "the window manager (openbox) did not start";
        }
        // Narrow enough to be dragged around a 1280-pixel screen.
        Options().TopBarDatabaseWidth = Options().TopBarFolderWidth = Options().TopBarPasswordWidth = 100;
        Options().ShowSearchBox = false;
        // Floating, as the main window's switch makes it.
        Bar = std::make_unique<TfrmTopBar>(nullptr, false);
        Bar->InitializeMonitor(0);
        Bar->InitTopBar(nullptr);
        Bar->move(200, 300);
        Bar->show();
        PumpUntil([this] { return Bar->windowHandle() && Bar->windowHandle()->isExposed(); }, 10000);
        PumpUntil([this] { return ServerRect().topLeft() == QPoint(200, 300); }, 5000);
    }
    void TearDown() override
    {
        // A failed drag leaves no button down for the suites after this one.
        if (Pressed) Mouse.Button(1, false);
        TopBarTest::TearDown();
    }
    // Where the X server has the bar, as other programs see it.
    QRect ServerRect() const { return fl::X11WindowRect(uint32_t(Bar->winId())); }
    // A point of the panel itself (no control on it), leftmost or rightmost, nearest mid-height.
    std::optional<QPoint> PanelPoint(bool rightmost) const
    {
        const QRect r = Bar->Panel1->rect();
        std::optional<QPoint> found;
        for (int x = r.left() + 1; x < r.right(); ++x)
            for (int y = r.top() + 1; y < r.bottom(); ++y) {
                if (Bar->Panel1->childAt(x, y)) continue;
                if (!found || (rightmost ? x > found->x() : x < found->x()) ||
                    (x == found->x() && std::abs(y - r.center().y()) < std::abs(found->y() - r.center().y())))
                    found = QPoint(x, y);
            }
        // Where the bar really is: Qt's idea of its position may be stale.
        if (found) found = ServerRect().topLeft() + Bar->Panel1->mapTo(Bar.get(), *found);
        return found;
    }
    // Presses on the panel at `from` and moves the pointer in steps to `to`, button still down.
    void PressAndMove(const QPoint& from, const QPoint& to)
    {
        Mouse.MoveTo(from);
        PumpUntil([this] { return Bar->Panel1->underMouse(); }, 5000);
        Mouse.Button(1, true);
        Pressed = true;
        PumpUntil([this] { return Bar->InMove; }, 3000);
        ASSERT_TRUE(Bar->InMove) << "the press on the panel starts the drag";
        // Each step waits until the bar has followed the pointer.
        const QPoint start = ServerRect().topLeft();
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            const QPoint step = (to - from) * i / steps;
            Mouse.MoveTo(from + step);
            PumpUntil([&] { return ServerRect().topLeft() == start + step; }, 5000);
        }
    }

    void Release()
    {
        Mouse.Button(1, false);
        Pressed = false;
    }

    WindowManager Manager;
    FakeMouse Mouse;
    bool Pressed = false;
};

TEST_P(TopBarDragX11, DraggedPartlyOffTheScreenIsPulledBack)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry(), QRect(0, 0, 1280, 1024)) << "run on a 1280x1024 screen (scripts/with-xserver.sh)";
    ASSERT_EQ(GetTotalMonitorWidth(), 1280);
    const QRect available = screen->availableGeometry();
    const QSize size = Bar->size();
    ASSERT_LT(size.width(), 1000);
    ASSERT_EQ(ServerRect(), QRect(QPoint(200, 300), size));
    const struct {
        const char* Name;
        bool PressAtRight; // which end of the panel the bar is held by
        int DraggedLeft;   // where the drag takes the bar's left edge
        int PointerY;      // and the pointer's height
        QPoint Expected;   // where the release leaves the bar
    } drags[] = {
        // Half past the right edge and past the bottom: back flush with both.
        {"right-bottom", false, 1280 - size.width() / 2, 1020, {1280 - size.width(), 1024 - size.height()}},
        // Half past the left edge and past the top: back in the corner.
        {"left-top", true, -size.width() / 2, 2, {0, 0}},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.Name);
        const QPoint before = ServerRect().topLeft();
        const std::optional<QPoint> press = PanelPoint(d.PressAtRight);
        ASSERT_TRUE(press) << "no free point on the panel";
        const QPoint to(press->x() + d.DraggedLeft - before.x(), d.PointerY);
        ASSERT_TRUE(screen->geometry().contains(to));
        PressAndMove(*press, to);
        if (HasFatalFailure()) return;

        // The bar follows the pointer, partly off the screen, as long as the button is down.
        const QPoint dragged = before + to - *press;
        PumpUntil([&] { return ServerRect().topLeft() == dragged; }, 5000);
        EXPECT_EQ(Bar->pos(), dragged);
        EXPECT_EQ(ServerRect(), QRect(dragged, size));
        EXPECT_FALSE(screen->geometry().contains(ServerRect())) << "not yet pulled back";

        Release();
        PumpUntil([&] { return !Bar->InMove && ServerRect().topLeft() == d.Expected; }, 5000);
        EXPECT_FALSE(Bar->InMove);
        EXPECT_EQ(Bar->pos(), d.Expected);
        EXPECT_EQ(ServerRect(), QRect(d.Expected, size));
        EXPECT_TRUE(available.contains(ServerRect())) << "inside the available area " << available.x() << ","
                                                      << available.y() << " " << available.width() << "x"
                                                      << available.height();
        EXPECT_NE(Bar->pos(), before) << "the drag moved the bar";
        // Still where it was dropped a moment later (no late move by anyone).
        WaitMs(200);
        EXPECT_EQ(ServerRect(), QRect(d.Expected, size));
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, TopBarDragX11,
                         ::testing::Values(TDragSetting{"bare", false}, TDragSetting{"openbox", true}),
                         [](const ::testing::TestParamInfo<TDragSetting>& i) { return std::string(i.param.Name); });

} // namespace
