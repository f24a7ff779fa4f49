// The entry list's owner-drawn header: the accent colour of the style behind white captions, a
// separator at the right edge of each column and the sort arrow in the separator colour.
#include "views/flMainViewDisplay.h"

#include "services/flTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

TViewHeader::TViewHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("vtEntriesHeader"));
    setHighlightSections(false);
}

QColor TViewHeader::BackgroundColor()
{
    return DarkStyle() ? QColor(3, 10, 20) : QColor(13, 78, 136);
}

QColor TViewHeader::LineColor()
{
    return QColor(162, 174, 187);
}

void TViewHeader::paintEvent(QPaintEvent* e)
{
    // The free area right of the last column gets the background too.
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), BackgroundColor());
    painter.end();
    QHeaderView::paintEvent(e);
}

void TViewHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    painter->save();
    painter->fillRect(rect, BackgroundColor());
    painter->setPen(LineColor());
    painter->drawLine(rect.right(), rect.top() + 1, rect.right(), rect.bottom() - 1);

    const double scale = logicalDpiX() / 96.0;
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    const QVariant align = model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole) : QVariant();
    QRect textRect = rect.adjusted(int(std::lround(2 * scale)) + 2, 0, -2, 0);
    const bool glyph = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex &&
                       rect.width() > int(std::lround(40 * scale));
    const int glyphSize = 8;
    if (glyph)
        textRect.setRight(textRect.right() - glyphSize - 8);
    painter->setPen(Qt::white);
    const int flags = (align.isValid() ? align.toInt() & Qt::AlignHorizontal_Mask : int(Qt::AlignLeft)) |
                      int(Qt::AlignVCenter);
    painter->drawText(textRect, flags, fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));

    if (glyph) {
        const int x = rect.right() - glyphSize - 6;
        const int y = rect.center().y();
        QPainterPath arrow;
        if (sortIndicatorOrder() == Qt::AscendingOrder) {
            arrow.moveTo(x, y + glyphSize / 4);
            arrow.lineTo(x + glyphSize, y + glyphSize / 4);
            arrow.lineTo(x + glyphSize / 2, y - glyphSize / 4);
        } else {
            arrow.moveTo(x, y - glyphSize / 4);
            arrow.lineTo(x + glyphSize, y - glyphSize / 4);
            arrow.lineTo(x + glyphSize / 2, y + glyphSize / 4);
        }
        arrow.closeSubpath();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(arrow, LineColor());
    }
    painter->restore();
}
