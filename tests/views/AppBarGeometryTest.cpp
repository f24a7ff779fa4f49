// The docked desktop toolbar's rectangles as functions of the work area, and the bar's auto-hide
// rules and slide on the offscreen platform.
#include "platform/flX11AppBar.h"
#include "views/topbar/flAppBar.h"
#include "views/topbar/flAppBarGeometry.h"

#include "../support/PumpEvents.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>

namespace {

const QSize kDefaults(800, 30);
const QRect kPrimary(0, 0, 1280, 1024);
// A second monitor right of the first, below a 24-pixel panel: its work area starts nowhere
// near 0.
const QRect kOffset(1280, 24, 1024, 744);

struct TRectCase {
    const char* Name;
    TAppBarEdge Side;
    QRect WorkArea;
    bool AutoHide;
    QRect Initial;  // InitializeBar's rectangle, thickness 30
    QRect Reserved; // the strip the desktop keeps free
    QRect Bar;      // where the shown window goes
    QRect Hidden;   // the strip a hidden bar keeps
    QRect Updated;  // after a position change, the window being 40 thick when shown
};

const TRectCase kRectCases[] = {
    {"top", abeTop, kPrimary, false, {0, 0, 1280, 30}, {0, 0, 1280, 30}, {0, 0, 1280, 30}, {0, 0, 1280, 2},
     {0, 0, 1280, 40}},
    {"top_autohide", abeTop, kPrimary, true, {0, 0, 1280, 30}, {0, 0, 1280, 2}, {0, 0, 1280, 30}, {0, 0, 1280, 2},
     {0, 0, 1280, 30}},
    {"bottom", abeBottom, kPrimary, false, {0, 994, 1280, 30}, {0, 994, 1280, 30}, {0, 994, 1280, 30},
     {0, 1022, 1280, 2}, {0, 984, 1280, 40}},
    {"bottom_autohide", abeBottom, kPrimary, true, {0, 994, 1280, 30}, {0, 1022, 1280, 2}, {0, 994, 1280, 30},
     {0, 1022, 1280, 2}, {0, 994, 1280, 30}},
    {"left_offset", abeLeft, kOffset, false, {1280, 24, 30, 744}, {1280, 24, 30, 744}, {1280, 24, 30, 744},
     {1280, 24, 2, 744}, {1280, 24, 40, 744}},
    {"left_offset_autohide", abeLeft, kOffset, true, {1280, 24, 30, 744}, {1280, 24, 2, 744}, {1280, 24, 30, 744},
     {1280, 24, 2, 744}, {1280, 24, 30, 744}},
    {"right_offset", abeRight, kOffset, false, {2274, 24, 30, 744}, {2274, 24, 30, 744}, {2274, 24, 30, 744},
     {2302, 24, 2, 744}, {2264, 24, 40, 744}},
    {"right_offset_autohide", abeRight, kOffset, true, {2274, 24, 30, 744}, {2302, 24, 2, 744},
     {2274, 24, 30, 744}, {2302, 24, 2, 744}, {2274, 24, 30, 744}},
    {"top_offset_autohide", abeTop, kOffset, true, {1280, 24, 1024, 30}, {1280, 24, 1024, 2},
     {1280, 24, 1024, 30}, {1280, 24, 1024, 2}, {1280, 24, 1024, 30}},
    {"bottom_offset", abeBottom, kOffset, false, {1280, 738, 1024, 30}, {1280, 738, 1024, 30},
     {1280, 738, 1024, 30}, {1280, 766, 1024, 2}, {1280, 728, 1024, 40}},
};

// Test names carry the case's name only.
void PrintTo(const TRectCase& c, std::ostream* os) { *os << c.Name; }

class AppBarRects : public ::testing::TestWithParam<TRectCase> {};

TEST_P(AppBarRects, FollowTheWorkArea)
{
    const TRectCase& c = GetParam();
    const QRect initial = AppBarInitialRect(c.Side, c.WorkArea, 30, QRect(5, 6, 7, 8), kDefaults);
    EXPECT_EQ(initial, c.Initial);
    const TAppBarPlacement placed = AppBarPlace(c.Side, initial, c.WorkArea, c.AutoHide, kDefaults);
    EXPECT_EQ(placed.Reserved, c.Reserved);
    EXPECT_EQ(placed.Bar, c.Bar);
    EXPECT_TRUE(c.WorkArea.contains(placed.Reserved));
    EXPECT_EQ(AppBarHiddenRect(c.Side, placed.Bar), c.Hidden);
    // The window as the desktop finds it: shown and 40 thick, or down to its strip when hidden.
    QRect current = placed.Bar;
    if (c.Side == abeLeft || c.Side == abeRight) current.setWidth(40);
    else current.setHeight(40);
    if (c.AutoHide) current = c.Hidden;
    const QRect updated = AppBarUpdateRect(c.Side, c.WorkArea, c.AutoHide, kDefaults, current);
    EXPECT_EQ(updated, c.Updated);
    EXPECT_TRUE(c.WorkArea.contains(updated));
}

INSTANTIATE_TEST_SUITE_P(Edges, AppBarRects, ::testing::ValuesIn(kRectCases),
                         [](const ::testing::TestParamInfo<TRectCase>& i) { return std::string(i.param.Name); });

TEST(AppBarPlace, StretchesAcrossTheWorkAreaWithoutAutoHide)
{
    // A narrower rectangle handed to a top bar still reserves the whole width of the work area.
    const TAppBarPlacement p = AppBarPlace(abeTop, QRect(100, 24, 300, 30), kOffset, false, kDefaults);
    EXPECT_EQ(p.Reserved, QRect(1280, 24, 1024, 30));
    EXPECT_EQ(p.Bar, p.Reserved);
    // A left bar handed a short rectangle still spans the height.
    const TAppBarPlacement l = AppBarPlace(abeLeft, QRect(1280, 100, 30, 50), kOffset, false, kDefaults);
    EXPECT_EQ(l.Reserved, QRect(1280, 24, 30, 744));
}

TEST(AppBarPlace, FloatingAndUnknownBars)
{
    EXPECT_EQ(AppBarInitialRect(abeFloating, kPrimary, 30, QRect(40, 50, 7, 8), kDefaults), QRect(40, 50, 800, 30));
    EXPECT_TRUE(AppBarInitialRect(abeUnknown, kPrimary, 30, QRect(40, 50, 7, 8), kDefaults).isEmpty());
    const TAppBarPlacement p = AppBarPlace(abeFloating, QRect(40, 50, 7, 8), kPrimary, false, kDefaults);
    EXPECT_EQ(p.Bar, QRect(40, 50, 800, 30));
    EXPECT_EQ(AppBarUpdateRect(abeFloating, kPrimary, false, kDefaults, QRect(40, 50, 7, 8)), QRect(40, 50, 800, 30));
}

TEST(AppBarSlide, GrowsIn200AndShrinksIn400Milliseconds)
{
    const QRect shown(0, 994, 1280, 30), hidden(0, 1022, 1280, 2);
    const TAppBarSlide out = AppBarSlidePlan(hidden, shown);
    EXPECT_TRUE(out.Growing);
    EXPECT_EQ(out.DurationMs, 200);
    // Sliding out starts below the screen edge at the shown size and rises to the shown place.
    EXPECT_EQ(out.Start, QRect(0, 1022, 1280, 30));
    EXPECT_EQ(AppBarSlidePoint(out, 0), QPoint(0, 1022));
    EXPECT_EQ(AppBarSlidePoint(out, 100), QPoint(0, 1008));
    EXPECT_EQ(AppBarSlidePoint(out, 200), shown.topLeft());
    EXPECT_EQ(AppBarSlidePoint(out, 999), shown.topLeft());

    const TAppBarSlide in = AppBarSlidePlan(shown, hidden);
    EXPECT_FALSE(in.Growing);
    EXPECT_EQ(in.DurationMs, 400);
    EXPECT_EQ(in.Start, shown);
    EXPECT_EQ(AppBarSlidePoint(in, 400), QPoint(0, 1022));

    // A top bar slides in upwards; its last position leaves the 2-pixel strip on screen.
    const TAppBarSlide up = AppBarSlidePlan(QRect(0, 0, 1280, 30), QRect(0, 0, 1280, 2));
    EXPECT_EQ(AppBarSlidePoint(up, 400), QPoint(0, -28));
}

TEST(AppBarWorkArea, OwnStripDoesNotCountAgainstTheBar)
{
    const QRect screen(0, 0, 1280, 1024);
    // Another panel of 24 at the top and our bar of 30 below it.
    EXPECT_EQ(AppBarWorkAreaWithoutOwnStrip(QRect(0, 54, 1280, 970), screen, abeTop, 30), QRect(0, 24, 1280, 1000));
    EXPECT_EQ(AppBarWorkAreaWithoutOwnStrip(QRect(0, 0, 1280, 994), screen, abeBottom, 30), screen);
    // Nothing reserved yet: the available area as it is.
    EXPECT_EQ(AppBarWorkAreaWithoutOwnStrip(QRect(0, 24, 1280, 1000), screen, abeTop, 0), QRect(0, 24, 1280, 1000));
    // A reservation the desktop has not applied yet is not taken off twice.
    EXPECT_EQ(AppBarWorkAreaWithoutOwnStrip(screen, screen, abeTop, 30), screen);
}

TEST(AppBarStrut, MeasuredFromTheRootWindowsEdges)
{
    // Two monitors side by side: a root window of 2304 x 1024; the second monitor's work area
    // starts at (1280, 24).
    const QSize root(2304, 1024);
    struct TCase {
        int Edge;
        QRect Reserved;
        std::array<uint32_t, 12> Strut;
    };
    const TCase cases[] = {
        // A left bar on the second monitor reserves up to its inner side, counted from x = 0.
        {0, QRect(1280, 24, 30, 744), {1310, 0, 0, 0, 24, 767, 0, 0, 0, 0, 0, 0}},
        {2, QRect(2274, 24, 30, 744), {0, 30, 0, 0, 0, 0, 24, 767, 0, 0, 0, 0}},
        {1, QRect(1280, 24, 1024, 30), {0, 0, 54, 0, 0, 0, 0, 0, 1280, 2303, 0, 0}},
        // The bottom of the smaller second monitor lies 256 above the root window's bottom.
        {3, QRect(1280, 738, 1024, 30), {0, 0, 0, 286, 0, 0, 0, 0, 0, 0, 1280, 2303}},
        {1, QRect(0, 0, 1280, 2), {0, 0, 2, 0, 0, 0, 0, 0, 0, 1279, 0, 0}},
        {1, QRect(), {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(fl::X11StrutPartial(c.Edge, c.Reserved, root), c.Strut) << c.Edge << " " << c.Reserved.x();
}

// The bar itself on the offscreen platform: the rectangles land on the window, the hide and
// show checks follow the pointer.
class TRecordingBar : public TAppDeskBar {
public:
    using TAppDeskBar::TAppDeskBar;
    std::vector<std::pair<int, int>> Notifications;
    using TAppDeskBar::HideBar;
    using TAppDeskBar::ShowBar;

protected:
    void WMAppBarNotify(int wParam, int lParam) override
    {
        Notifications.emplace_back(wParam, lParam);
        TAppDeskBar::WMAppBarNotify(wParam, lParam);
    }
};

class AppBarWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
        Bar = std::make_unique<TRecordingBar>(nullptr, true);
        Bar->InitializeMonitor(0);
    }
    QRect Area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // A window that is not ours takes the activation, as another program's would.
    void ActivateForeignWindow()
    {
        Foreign.setGeometry(400, 400, 100, 100);
        Foreign.show();
        Foreign.activateWindow();
        PumpUntil([&] { return QApplication::activeWindow() == &Foreign; }, 2000);
    }
    std::unique_ptr<TRecordingBar> Bar;
    QWidget Foreign;
};

TEST_F(AppBarWindow, ConstructorDefaults)
{
    TAppDeskBar plain(nullptr, false);
    EXPECT_FALSE(plain.Registered());
    EXPECT_EQ(plain.Side(), abeFloating);
    EXPECT_FALSE(plain.AutoHide());
    EXPECT_TRUE(plain.AlwaysOnTop());
    EXPECT_FALSE(plain.Hiding());
    EXPECT_EQ(plain.DefaultBarWidth(), plain.logicalDpiY() * 800 / 96);
    EXPECT_EQ(plain.DefaultBarHeight(), plain.logicalDpiY() * 30 / 96);
    EXPECT_TRUE(plain.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(Bar->Registered());
    EXPECT_TRUE(Bar->Hiding());
    EXPECT_EQ(Bar->WorkArea(), Area());
}

TEST_F(AppBarWindow, DockedBarTakesItsRectangle)
{
    Bar->SetDefaultBarHeight(30);
    Bar->InitializeBar(abeBottom, false, true);
    Bar->show();
    const QRect a = Area();
    const QRect expected(a.left(), a.top() + a.height() - 30, a.width(), 30);
    EXPECT_EQ(Bar->geometry(), expected);
    EXPECT_EQ(Bar->BarRect(), expected);
    EXPECT_EQ(Bar->ReservedRect(), expected);
    // The desktop reports a position change after the window grew: the thickness follows it.
    Bar->resize(a.width(), 36);
    Bar->SendAppBarNotify(ABN_POSCHANGED, 0);
    EXPECT_EQ(Bar->geometry(), QRect(a.left(), a.top() + a.height() - 36, a.width(), 36));
    // Floating again: no strip is kept.
    Bar->InitializeBar(abeFloating, false, false);
    EXPECT_TRUE(Bar->ReservedRect().isEmpty());
    EXPECT_EQ(Bar->size(), QSize(Bar->DefaultBarWidth(), Bar->DefaultBarHeight()));
    EXPECT_FALSE(Bar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(AppBarWindow, AutoHideSlidesInWhenThePointerIsAwayAndOutOnTheStrip)
{
    Bar->SetDefaultBarHeight(30);
    Bar->InitializeBar(abeTop, true, true);
    Bar->show();
    const QRect a = Area();
    const QRect shown(a.left(), a.top(), a.width(), 30), strip(a.left(), a.top(), a.width(), 2);
    EXPECT_EQ(Bar->geometry(), shown);
    EXPECT_EQ(Bar->ReservedRect(), strip);
    EXPECT_FALSE(Bar->Hiding());
    // The pointer is away and none of our windows is active: the bar slides to its strip.
    ActivateForeignWindow();
    PumpUntil([&] { return Bar->Hiding() && !Bar->Sliding(); }, 5000);
    EXPECT_TRUE(Bar->Hiding());
    EXPECT_EQ(Bar->geometry(), strip);

    // The pointer touches the strip: out again after the show check.
    QCursor::setPos(strip.center());
    QEnterEvent enter(QPointF(5, 1), QPointF(5, 1), QPointF(strip.center()));
    QCoreApplication::sendEvent(Bar.get(), &enter);
    PumpUntil([&] { return !Bar->Hiding() && !Bar->Sliding(); }, 5000);
    EXPECT_FALSE(Bar->Hiding());
    EXPECT_EQ(Bar->geometry(), shown);

    // It stays out while the pointer is on it, longer than the hide check.
    QCursor::setPos(shown.center());
    WaitMs(TAppDeskBar::kHideTimerMs * 2);
    EXPECT_FALSE(Bar->Hiding());
}

TEST_F(AppBarWindow, OwnWindowsInTheForegroundKeepTheBarOut)
{
    QWidget mainForm;
    Bar = std::make_unique<TRecordingBar>(&mainForm, true);
    Bar->InitializeMonitor(0);
    Bar->InitializeBar(abeTop, true, true);
    Bar->show();
    // A drop-down of the bar (a window whose parent is the bar) is in the foreground.
    auto* dropDown = new QWidget(Bar.get(), Qt::Window); // the bar owns it
    dropDown->setGeometry(300, 300, 50, 50);
    dropDown->show();
    dropDown->activateWindow();
    PumpUntil([&] { return QApplication::activeWindow() == dropDown; }, 2000);
    ASSERT_EQ(QApplication::activeWindow(), dropDown);
    WaitMs(TAppDeskBar::kHideTimerMs * 2);
    EXPECT_FALSE(Bar->Hiding());
    // The main form too.
    mainForm.setGeometry(300, 300, 50, 50);
    mainForm.show();
    mainForm.activateWindow();
    PumpUntil([&] { return QApplication::activeWindow() == &mainForm; }, 2000);
    WaitMs(TAppDeskBar::kHideTimerMs * 2);
    EXPECT_FALSE(Bar->Hiding());
    // Another program's window: in it goes.
    ActivateForeignWindow();
    PumpUntil([&] { return Bar->Hiding() && !Bar->Sliding(); }, 5000);
    EXPECT_TRUE(Bar->Hiding());
    Bar.reset();
}

TEST_F(AppBarWindow, SlideRunsFromTheEventLoop)
{
    Bar->SetDefaultBarHeight(30);
    Bar->InitializeBar(abeTop, true, true);
    Bar->show();
    bool finishedHidden = false;
    QObject::connect(Bar.get(), &TAppDeskBar::SlideFinished, Bar.get(), [&](bool hidden) { finishedHidden = hidden; });
    Bar->HideBar();
    // HideBar returns at once; the window moves while events are processed.
    EXPECT_TRUE(Bar->Sliding());
    EXPECT_EQ(Bar->geometry().height(), 30);
    PumpUntil([&] { return !Bar->Sliding(); }, 5000);
    EXPECT_TRUE(finishedHidden);
    EXPECT_EQ(Bar->geometry().height(), 2);
}

TEST_F(AppBarWindow, ActivationRules)
{
    Bar->SetDefaultBarHeight(30);
    Bar->InitializeBar(abeTop, true, true);
    Bar->show();
    QCursor::setPos(Bar->geometry().center());
    // A click on the hidden bar brings it out and keeps it out.
    Bar->HideBar();
    PumpUntil([&] { return !Bar->Sliding(); }, 5000);
    Bar->PostActivate(WA_CLICKACTIVE);
    PumpUntil([&] { return !Bar->Hiding() && !Bar->Sliding(); }, 5000);
    EXPECT_FALSE(Bar->Hiding());
    QCursor::setPos(QPoint(Area().center()));
    WaitMs(TAppDeskBar::kHideTimerMs * 2);
    EXPECT_FALSE(Bar->Hiding());
    // Losing the activation to our own main form keeps it out; to a foreign window hides it.
    Bar->PostActivate(WA_INACTIVE, Bar.get());
    WaitMs(50);
    EXPECT_FALSE(Bar->Hiding());
    Bar->PostActivate(WA_INACTIVE);
    PumpUntil([&] { return Bar->Hiding() && !Bar->Sliding(); }, 5000);
    EXPECT_TRUE(Bar->Hiding());
}

TEST_F(AppBarWindow, FloatingBarIgnoresDesktopNotificationsAndTimers)
{
    Bar->InitializeBar(abeFloating, true, true);
    Bar->move(100, 100);
    Bar->show();
    const QRect before = Bar->geometry();
    Bar->SendAppBarNotify(ABN_POSCHANGED, 0);
    Bar->PostActivate(WA_INACTIVE);
    WaitMs(TAppDeskBar::kHideTimerMs * 2);
    EXPECT_EQ(Bar->geometry(), before);
    EXPECT_FALSE(Bar->Sliding());
}

TEST_F(AppBarWindow, FullScreenWindowKeepsAnAlwaysOnTopBarOnTop)
{
    Bar->InitializeBar(abeTop, false, true);
    Bar->show();
    Bar->SendAppBarNotify(ABN_FULLSCREENAPP, 1);
    EXPECT_TRUE(Bar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    Bar->SendAppBarNotify(ABN_FULLSCREENAPP, 0);
    EXPECT_TRUE(Bar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // A bar that is not always on top is not put on top when the full-screen window closes.
    Bar->SetAlwaysOnTop(false);
    Bar->SendAppBarNotify(ABN_FULLSCREENAPP, 0);
    EXPECT_FALSE(Bar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

} // namespace
