#include "views/flViewPointerPick.h"

#include <QMouseEvent>

TPointerPick::TPointerPick(QObject* owner) : QWidget(nullptr)
{
    setObjectName(QStringLiteral("PointerPick"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // One pixel outside every screen: mapped, so it can hold the grab, but never seen.
    setFixedSize(1, 1);
    move(-50, -50);
    FWatch.setInterval(100);
    connect(&FWatch, &QTimer::timeout, this, [this] { CheckGrab(); });
    // Freed with its owner (the view), though it is a window of its own.
    if (owner) connect(owner, &QObject::destroyed, this, [this] { delete this; });
}

TPointerPick::~TPointerPick()
{
    if (QWidget::mouseGrabber() == this) releaseMouse();
}

bool TPointerPick::Begin()
{
    show();
    grabMouse(Qt::CrossCursor);
    FActive = QWidget::mouseGrabber() == this;
    FPressed = false;
    if (FActive) FWatch.start();
    else hide();
    return FActive;
}

void TPointerPick::ReleaseQuietly()
{
    FWatch.stop();
    FActive = false;
    FPressed = false;
    if (QWidget::mouseGrabber() == this) releaseMouse();
    hide();
}

void TPointerPick::Release()
{
    const bool wasActive = FActive;
    ReleaseQuietly();
    if (wasActive && OnCaptureChanged) OnCaptureChanged();
}

void TPointerPick::CheckGrab()
{
    // Someone else released or took the grab: the capture has changed.
    if (FActive && QWidget::mouseGrabber() != this) Release();
}

void TPointerPick::mousePressEvent(QMouseEvent* e)
{
    if (FActive && e->button() == Qt::LeftButton) {
        FPressed = true;
        FPressPoint = e->globalPosition().toPoint();
    }
    e->accept();
}

void TPointerPick::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    if (!FActive || !FPressed || e->button() != Qt::LeftButton) return;
    FPressed = false;
    if (OnLeftButtonDown) OnLeftButtonDown(FPressPoint);
}
