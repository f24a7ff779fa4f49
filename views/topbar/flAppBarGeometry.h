#pragma once
// The rectangles of a desktop toolbar as pure functions of the monitor's work area, so the
// docking rules can be checked without a window or a display.
#include <QRect>
#include <QSize>

enum TAppBarEdge { abeLeft = 0, abeTop = 1, abeRight = 2, abeBottom = 3, abeUnknown = 4, abeFloating = 5 };

// Docked at one of the four screen edges (not unknown, not floating).
constexpr bool AppBarDocked(TAppBarEdge edge)
{
    return edge == abeLeft || edge == abeTop || edge == abeRight || edge == abeBottom;
}

// Thickness of the reserved strip of a hidden auto-hide bar.
constexpr int kAppBarHiddenThickness = 2;

// The bar's rectangle when docking: T pixels thick along the edge across the whole work area.
// Floating: the current bounds with the default size; unknown: an empty rectangle.
QRect AppBarInitialRect(TAppBarEdge side, const QRect& workArea, int thickness, const QRect& currentBounds,
                        const QSize& defaultSize);

// The two rectangles that placing the bar yields: the strip reserved at the edge (`Reserved`, 2
// pixels thick with auto-hide, otherwise R's thickness stretched across the work area) and the
// rectangle the window then takes (`Bar`: the reserved one without auto-hide, R with it).
struct TAppBarPlacement {
    QRect Reserved;
    QRect Bar;
};
TAppBarPlacement AppBarPlace(TAppBarEdge side, const QRect& r, const QRect& workArea, bool autoHide,
                             const QSize& defaultSize);

// The rectangle after the desktop reports a position change: the thickness is the default one
// with auto-hide and the window's current one without it.
QRect AppBarUpdateRect(TAppBarEdge side, const QRect& workArea, bool autoHide, const QSize& defaultSize,
                       const QRect& currentBounds);

// The 2-pixel strip at the docked edge of the shown rectangle that a hidden bar keeps.
QRect AppBarHiddenRect(TAppBarEdge side, const QRect& barRect);

// The start rectangle and duration of a slide from `current` to `target`: a growing slide starts
// from the target shifted back by the move and lasts 200 ms, a shrinking one starts where the
// window is and lasts 400 ms. `Delta` is the move of the top-left corner over the whole slide.
struct TAppBarSlide {
    QRect Start;
    QPoint Delta;
    int DurationMs = 0;
    bool Growing = false;
};
TAppBarSlide AppBarSlidePlan(const QRect& current, const QRect& target);
// The top-left corner of the window `elapsedMs` into the slide (the start plus the proportional
// share of the move, rounded toward zero as integer division does).
QPoint AppBarSlidePoint(const TAppBarSlide& plan, qint64 elapsedMs);

// The monitor's work area without the strip this bar reserves itself: the desktop's available
// geometry shrinks by our own reservation, which the bar must not count against itself.
QRect AppBarWorkAreaWithoutOwnStrip(const QRect& available, const QRect& screen, TAppBarEdge reservedSide,
                                    int reservedThickness);
