// The decoy cursors: six pointers drawn around the real one over the keys while "Emulate fake
// cursors" is on, all from the same bundled picture the keys use as their cursor.
#include "shell/keyboard/VirtualKbd.h"

#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QSvgRenderer>

#include <cmath>

namespace {
constexpr int kDecoys = 6;

// Fills with transparent first because a new QPixmap starts with undefined content, which would
// show around the drawn shape.
QPixmap CursorPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QSvgRenderer svg(QStringLiteral(":/VKBD_CURSOR"));
    QPainter p(&pixmap);
    svg.render(&p);
    return pixmap;
}
} // namespace

// Built on the first call and then shared; it needs a running QGuiApplication, since it renders a
// pixmap.
QCursor VirtualKeyboardCursor()
{
    static const QCursor cursor(CursorPicture(32), 3, 2);
    return cursor;
}

// Covers the key area and lets every mouse event through to the keys below.
class TDecoyLayer : public QWidget {
public:
    explicit TDecoyLayer(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("DecoyLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // Spreads the decoys on a widening spiral: each sits a twelfth of the parent's diagonal
    // further out and 30 degrees further round than the one before. For a 400 x 300 area the
    // diagonal is 500, so a is 41 and the radii run 41, 82, ... 246.
    void InitGeometry()
    {
        const QSize area = parentWidget()->size();
        const int a = int(std::sqrt(double(area.height()) * area.height() + double(area.width()) * area.width()) * 0.5 / 6);
        double radius = a, angle = M_PI / 6;
        for (int i = 0; i < kDecoys; ++i) {
            FRadius[i] = radius;
            FAngle[i] = angle;
            radius += a;
            angle += M_PI / 6;
        }
    }

    // Each call lets the radius drift by -1, 0 or 1, not below the picture size, and turns each
    // decoy by half a degree. An area no larger than the picture leaves the list empty, which also
    // avoids a remainder by zero.
    void Scatter(const QPoint& mouse)
    {
        const int c = int(std::lround(32 * logicalDpiX() / 96.0));
        const int w = width(), h = height();
        FPoints.clear();
        if (w <= c || h <= c) return;
        auto* random = QRandomGenerator::global();
        for (int i = 0; i < kDecoys; ++i) {
            FRadius[i] = std::max<double>(c, FRadius[i] + int(random->bounded(3)) - 1);
            FAngle[i] += M_PI / 360;
            // Adding w - c is one full period of the remainder, so the result is the pointer less
            // the offset, wrapped to keep the picture inside the right edge. With w 400, h 300, c
            // 32, pointer 100 and offset 24: 444 % 368 = 76.
            const int x = (w + mouse.x() - c - int(std::lround(std::sqrt(double(w) / h) * FRadius[i] * std::sin(FAngle[i])))) % (w - c);
            const int y = (h + mouse.y() - c - int(std::lround(std::sqrt(double(h) / w) * FRadius[i] * std::cos(FAngle[i])))) % (h - c);
            FPoints.append(QPoint(x, y));
        }
        FSize = c;
        update();
    }

    const QList<QPoint>& Points() const { return FPoints; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Tests the option again, so points kept from an earlier Scatter are not painted once it
        // is off.
        if (!EmulateCursors || FPoints.isEmpty()) return;
        QPainter p(this);
        const QPixmap picture = CursorPicture(FSize);
        for (const QPoint& pt : FPoints) p.drawPixmap(pt, picture);
    }

private:
    double FRadius[kDecoys] = {};
    double FAngle[kDecoys] = {};
    QList<QPoint> FPoints;
    int FSize = 32;
};

QWidget* NewDecoyLayer(TfrmVirtualKbd*, QWidget* parent) { return new TDecoyLayer(parent); }

void TfrmVirtualKbd::InitScatterGeometry()
{
    static_cast<TDecoyLayer*>(FDecoyLayer)->InitGeometry();
}

void TfrmVirtualKbd::DrawDecoys(const QPoint& mouse)
{
    if (!EmulateCursors) return;
    static_cast<TDecoyLayer*>(FDecoyLayer)->Scatter(mouse);
}
