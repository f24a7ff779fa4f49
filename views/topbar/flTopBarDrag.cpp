/*
 * Shows one picture that follows the mouse pointer across the desktop. BeginDesktopDrag() creates
 * the window, whose own timer moves it until EndDesktopDrag() deletes it. The global pointer to it
 * is the only state of the drag, so one picture can exist at a time. The insert-data point is kept
 * separately and outlives the drag.
 */
#include "views/topbar/flTopBarDrag.h"

#include "model/flEstimateQuality.h"
#include "services/flImageLists.h"

#include <QCursor>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {

// Polls the pointer: no hook sees the pointer over other programs' windows, and a poll works
// whoever holds the pointer grab.
constexpr int kFollowIntervalMs = 15;

class TDesktopDragWindow : public QLabel {
public:
    TDesktopDragWindow(const QPixmap& picture, int index, QPoint offset) : Index(index), Offset(offset)
    {
        setObjectName(QStringLiteral("DesktopDragImage"));
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                       Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setPixmap(picture);
        // The size is in logical pixels: a 32-pixel picture at ratio 2 gives a 16-pixel window. A
        // null picture still gets 16 by 16.
        setFixedSize(picture.isNull() ? QSize(16, 16) : picture.size() / picture.devicePixelRatio());
        Follow();
        connect(&FTimer, &QTimer::timeout, this, [this] { Follow(); });
        FTimer.start(kFollowIntervalMs);
    }
    void Follow()
    {
        const QPoint target = QCursor::pos() + Offset;
        // With the pointer at (100, 200) and an offset of (6, 0) the window goes to (106, 200); a
        // resting pointer causes no move.
        if (pos() != target) move(target);
    }
    const int Index;
    const QPoint Offset;

private:
    QTimer FTimer;
};

QPointer<TDesktopDragWindow> GDragWindow;

} // namespace

bool BeginDesktopDrag(const TSvgImageList& AImages, int AIndex, QPoint AOffset)
{
    if (GDragWindow) return false;
    GDragWindow = new TDesktopDragWindow(AImages.Pixmap(AIndex), AIndex, AOffset);
    GDragWindow->show();
    GDragWindow->raise();
    return true;
}

void EndDesktopDrag()
{
    if (!GDragWindow) return;
    // Gone at once, so a second drag may begin in the same event.
    delete GDragWindow.data();
    GDragWindow = nullptr;
}

QWidget* DesktopDragWindow() { return GDragWindow.data(); }

// -1 stands for no drag, as 0 is a valid image index.
int DesktopDragImageIndex() { return GDragWindow ? GDragWindow->Index : -1; }

QPoint& InsertDataPoint()
{
    static QPoint point;
    return point;
}
