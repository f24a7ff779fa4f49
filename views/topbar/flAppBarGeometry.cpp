#include "views/topbar/flAppBarGeometry.h"

#include <QPoint>

namespace {

// A rectangle from its four sides, right and bottom exclusive.
QRect Sides(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}
int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }

// The bar along an edge of the work area: width thick on the left or right, height thick at the
// top or bottom. A floating bar keeps its place at the default size.
QRect EdgeRect(TAppBarEdge side, const QRect& workArea, int width, int height, const QRect& currentBounds,
               const QSize& defaultSize)
{
    const int l = workArea.x(), t = workArea.y(), w = workArea.width(), h = workArea.height();
    switch (side) {
    case abeLeft: return Sides(l, t, l + width, t + h);
    case abeTop: return Sides(l, t, l + w, t + height);
    case abeRight: return Sides(l + w - width, t, l + w, t + h);
    case abeBottom: return Sides(l, t + h - height, l + w, t + h);
    case abeFloating: return QRect(currentBounds.topLeft(), defaultSize);
    case abeUnknown: break;
    }
    return {};
}

} // namespace

QRect AppBarInitialRect(TAppBarEdge side, const QRect& workArea, int thickness, const QRect& currentBounds,
                        const QSize& defaultSize)
{
    return EdgeRect(side, workArea, thickness, thickness, currentBounds, defaultSize);
}

TAppBarPlacement AppBarPlace(TAppBarEdge side, const QRect& r, const QRect& workArea, bool autoHide,
                             const QSize& defaultSize)
{
    int left = r.x(), top = r.y(), right = Right(r), bottom = Bottom(r);
    int width = 0, height = 0;
    if (autoHide) {
        width = height = kAppBarHiddenThickness;
    } else if (side == abeLeft || side == abeRight) {
        width = r.width();
        top = workArea.y();
        bottom = Bottom(workArea);
    } else if (side == abeTop || side == abeBottom) {
        height = r.height();
        left = workArea.x();
        right = Right(workArea);
    } else {
        width = defaultSize.width();
        height = defaultSize.height();
    }
    // The inner side follows from the outer one (no other bar moves ours: the work area already
    // leaves out what other docks reserve).
    switch (side) {
    case abeLeft: right = left + width; break;
    case abeTop: bottom = top + height; break;
    case abeRight: left = right - width; break;
    case abeBottom: top = bottom - height; break;
    default:
        left = r.x();
        top = r.y();
        right = left + defaultSize.width();
        bottom = top + defaultSize.height();
        break;
    }
    const QRect reserved = Sides(left, top, right, bottom);
    return {reserved, autoHide ? r : reserved};
}

QRect AppBarUpdateRect(TAppBarEdge side, const QRect& workArea, bool autoHide, const QSize& defaultSize,
                       const QRect& currentBounds)
{
    // With auto-hide the window may be down to its strip, so the default thickness counts; the
    // thickness of a docked bar is the default height on every edge, as when it was docked.
    const int width = autoHide ? defaultSize.height() : currentBounds.width();
    const int height = autoHide ? defaultSize.height() : currentBounds.height();
    return EdgeRect(side, workArea, width, height, currentBounds, defaultSize);
}

QRect AppBarHiddenRect(TAppBarEdge side, const QRect& barRect)
{
    int left = barRect.x(), top = barRect.y(), right = Right(barRect), bottom = Bottom(barRect);
    switch (side) {
    case abeLeft: right = left + kAppBarHiddenThickness; break;
    case abeTop: bottom = top + kAppBarHiddenThickness; break;
    case abeRight: left = right - kAppBarHiddenThickness; break;
    case abeBottom: top = bottom - kAppBarHiddenThickness; break;
    default: break;
    }
    return Sides(left, top, right, bottom);
}

TAppBarSlide AppBarSlidePlan(const QRect& current, const QRect& target)
{
    TAppBarSlide plan;
    plan.Growing = target.height() > current.height() || target.width() > current.width();
    const int dx = (target.x() + Right(target)) - (current.x() + Right(current));
    const int dy = (target.y() + Bottom(target)) - (current.y() + Bottom(current));
    plan.Delta = QPoint(dx, dy);
    plan.Start = plan.Growing ? target.translated(-dx, -dy) : current;
    plan.DurationMs = plan.Growing ? 200 : 400;
    return plan;
}

QPoint AppBarSlidePoint(const TAppBarSlide& plan, qint64 elapsedMs)
{
    if (plan.DurationMs <= 0) return plan.Start.topLeft() + plan.Delta;
    const qint64 t = qBound(qint64(0), elapsedMs, qint64(plan.DurationMs));
    return QPoint(plan.Start.x() + int(plan.Delta.x() * t / plan.DurationMs),
                  plan.Start.y() + int(plan.Delta.y() * t / plan.DurationMs));
}

QRect AppBarWorkAreaWithoutOwnStrip(const QRect& available, const QRect& screen, TAppBarEdge reservedSide,
                                    int reservedThickness)
{
    if (reservedThickness <= 0 || available.isEmpty()) return available;
    QRect r = available;
    switch (reservedSide) {
    case abeLeft:
        if (r.left() > screen.left()) r.setLeft(qMax(screen.left(), r.left() - reservedThickness));
        break;
    case abeTop:
        if (r.top() > screen.top()) r.setTop(qMax(screen.top(), r.top() - reservedThickness));
        break;
    case abeRight:
        if (r.right() < screen.right()) r.setRight(qMin(screen.right(), r.right() + reservedThickness));
        break;
    case abeBottom:
        if (r.bottom() < screen.bottom()) r.setBottom(qMin(screen.bottom(), r.bottom() + reservedThickness));
        break;
    default: break;
    }
    return r;
}
