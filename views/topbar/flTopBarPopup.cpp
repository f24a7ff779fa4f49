/*
 * Runs the drop-down windows of a bar: placement under a control, hiding on deactivation and
 * resizing at the edges. Two free functions do the geometry from plain numbers, and the form feeds
 * them live sizes and screen data. Activation changes stamp a tick that the next opening compares
 * with the clock, so a click that closes the popup does not also reopen it. The combo at the end
 * either hands its opening to a callback or shows its own list.
 */
#include "views/topbar/flTopBarPopup.h"

#include "platform/flWait.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

// Both bounds of each band are inclusive: with a width of 200 and g = 8, x = 8 is still left and x
// = 192 is already right. Corners need two bands at once, so they are tested before the single
// edges.
Qt::Edges PopupHitTest(const QSize& size, const QPoint& p, int g)
{
    const int w = size.width(), h = size.height(), x = p.x(), y = p.y();
    const bool left = x >= 0 && x <= g, right = x >= w - g && x <= w;
    const bool top = y >= 0 && y <= g, bottom = y >= h - g && y <= h;
    if (left && top) return Qt::TopEdge | Qt::LeftEdge;
    if (left && bottom) return Qt::BottomEdge | Qt::LeftEdge;
    if (right && top) return Qt::TopEdge | Qt::RightEdge;
    if (right && bottom) return Qt::BottomEdge | Qt::RightEdge;
    if (left) return Qt::LeftEdge;
    if (right) return Qt::RightEdge;
    if (bottom) return Qt::BottomEdge;
    if (top) return Qt::TopEdge;
    return {};
}

QPoint PopupPosition(const QPoint& anchor, int controlHeight, const QSize& size, int screenHeight)
{
    QPoint at = anchor;
    // With a screen height of 1080, a popup height of 200 and a control height of 24, an anchor at
    // y = 900 passes the limit of 880 and moves to 676, so the popup ends at 876, the control's
    // top. x is never adjusted.
    if (at.y() >= screenHeight - size.height()) at.setY(at.y() - (controlHeight + size.height()));
    return at;
}

namespace {
// Scale of a widget's screen against 96 pixels per inch.
int Scaled(const QWidget* w, int value)
{
    const QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInch() : 96.0;
    // Adding 0.5 rounds to nearest: 2 at 120 dpi gives 3. The floor of 1 keeps a small measure
    // from vanishing.
    return qMax(1, int(value * dpi / 96.0 + 0.5));
}

Qt::CursorShape EdgeCursor(Qt::Edges e)
{
    // Corners are compared exactly and first, because a corner value would also satisfy the
    // single-edge masks below.
    if (e == (Qt::TopEdge | Qt::LeftEdge) || e == (Qt::BottomEdge | Qt::RightEdge)) return Qt::SizeFDiagCursor;
    if (e == (Qt::TopEdge | Qt::RightEdge) || e == (Qt::BottomEdge | Qt::LeftEdge)) return Qt::SizeBDiagCursor;
    if (e & (Qt::LeftEdge | Qt::RightEdge)) return Qt::SizeHorCursor;
    if (e & (Qt::TopEdge | Qt::BottomEdge)) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

// The popup's one-pixel border.
class TPopupBorder : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(o);
            QPainter p(w);
            p.setPen(w->palette().color(QPalette::Mid));
            // A one-pixel pen draws the right and bottom lines just outside the given rectangle,
            // so it is shrunk by one to stay visible.
            p.drawRect(w->rect().adjusted(0, 0, -1, -1));
        }
        // Returning false lets the widget go on to handle its own paint event.
        return false;
    }
};
} // namespace

// Returns a reference to one shared function, so assigning to it changes the clock for every
// popup.
std::function<uint32_t()>& TTopBarPopupForm::TickProbe()
{
    static std::function<uint32_t()> probe = [] { return fl::GetTickCount32(); };
    return probe;
}

TTopBarPopupForm::TTopBarPopupForm(QWidget* AOwner, QAbstractItemView* ATree)
    : QWidget(AOwner ? AOwner->window() : nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
      FParent(AOwner), FTree(ATree)
{
    setObjectName(QStringLiteral("TopBarPopup"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setMouseTracking(true);
    installEventFilter(new TPopupBorder(this));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    if (FTree) {
        FTree->setParent(this);
        FTree->setFrameShape(QFrame::NoFrame);
        // Changing a widget's parent hides it, so the tree must be shown again.
        FTree->show();
        layout->addWidget(FTree);
    }
}

int TTopBarPopupForm::GripSize() const { return Scaled(FParent ? FParent : this, 8); }

void TTopBarPopupForm::Popup()
{
    // Unsigned subtraction stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (TickProbe()() - FHideTick < kPopupReopenGuardMs) {
        if (OnReopenRefused) OnReopenRefused();
        return;
    }
    const int pad = Scaled(FParent ? FParent : this, 2);
    layout()->setContentsMargins(pad, pad, pad, pad);
    QPoint anchor;
    int controlHeight = 0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (FParent) {
        anchor = FParent->mapToGlobal(QPoint(0, FParent->height()));
        controlHeight = FParent->height();
        if (FParent->screen()) screen = FParent->screen();
    }
    // QRect's bottom() is the last row inside the rectangle, hence the added one.
    const int screenHeight = screen ? screen->geometry().bottom() + 1 : 0;
    move(PopupPosition(anchor, controlHeight, size(), screenHeight));
    // Must be set before show(), which reads it to decide whether the window takes the activation.
    setAttribute(Qt::WA_ShowWithoutActivating, !FActivates);
    show();
    raise();
    if (FActivates) activateWindow();
}

void TTopBarPopupForm::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) ActivationChanged(isActiveWindow());
}

void TTopBarPopupForm::ActivationChanged(bool active)
{
    // Stamped on gaining as well as losing the activation, and even when the popup stays open.
    FHideTick = TickProbe()();
    const bool wasActive = FWasActive;
    // Updated even when FKeepOpen prevents hiding, so the popup must become active again before a
    // later loss can hide it.
    FWasActive = active;
    if (!active && wasActive && !FKeepOpen) hide();
}

bool TTopBarPopupForm::StartResize(const QPoint& localPos)
{
    const Qt::Edges edges = PopupHitTest(size(), localPos, GripSize());
    if (!edges) return false;
    // The window manager resizes; without one (or offscreen) nothing happens.
    if (QWindow* w = windowHandle()) w->startSystemResize(edges);
    // True means an edge was hit, even if no resize began, so the press is consumed either way.
    return true;
}

void TTopBarPopupForm::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && StartResize(e->position().toPoint())) {
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

void TTopBarPopupForm::mouseMoveEvent(QMouseEvent* e)
{
    setCursor(EdgeCursor(PopupHitTest(size(), e->position().toPoint(), GripSize())));
    QWidget::mouseMoveEvent(e);
}

// ---- TComboBoxEx ----

void TComboBoxEx::showPopup()
{
    if (Tag() == 100) {
        // The folder tree opens instead of the list.
        if (OnFolderDropDown) OnFolderDropDown();
        return;
    }
    // Runs before the width is read and the list opens, so the handler can still change ListWidth
    // or the items.
    if (OnDropDown) OnDropDown();
    if (ListWidth > 0 && view()) view()->setMinimumWidth(ListWidth);
    QComboBox::showPopup();
}
