// The entry list's owner-drawn header: the accent colour of the style behind white captions, a
// separator at the right edge of each column and the sort arrow in the separator colour.
#include "views/flMainViewDisplay.h"

#include "services/flTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

TViewHeader::TViewHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("vtEntriesHeader"));
    setHighlightSections(false);
    // Any change of the other columns changes what is left for the stretching one.
    connect(this, &QHeaderView::sectionResized, this, [this](int logical) {
        if (logical != FStretch) KeepStretchReadable();
    });
    connect(this, &QHeaderView::sectionCountChanged, this, [this] { KeepStretchReadable(); });
}

void TViewHeader::SetStretchSection(int logicalIndex)
{
    FStretch = logicalIndex;
    setSectionResizeMode(logicalIndex, QHeaderView::Stretch);
    KeepStretchReadable();
}

int TViewHeader::ReadableWidth(int logicalIndex) const
{
    // The title whole, and room for a few words of the values (more for the stretching column,
    // which holds the names).
    const int chars = logicalIndex == FStretch ? 16 : 6;
    return std::max({minimumSectionSize(), sectionSizeFromContents(logicalIndex).width(),
                     fontMetrics().averageCharWidth() * chars});
}

void TViewHeader::resizeEvent(QResizeEvent* e)
{
    QHeaderView::resizeEvent(e);
    KeepStretchReadable();
}

void TViewHeader::KeepStretchReadable()
{
    if (FKeeping || FStretch < 0 || FStretch >= count() || isSectionHidden(FStretch))
        return;
    FKeeping = true;
    int others = 0;
    for (int i = 0; i < count(); ++i)
        if (i != FStretch && !isSectionHidden(i))
            others += sectionSize(i);
    const int readable = ReadableWidth(FStretch);
    // A stretching section never gets less than the header's minimum, which is no readable width:
    // without room it stops stretching and the list scrolls.
    if (viewport()->width() - others >= readable) {
        if (sectionResizeMode(FStretch) != QHeaderView::Stretch)
            setSectionResizeMode(FStretch, QHeaderView::Stretch);
    } else {
        if (sectionResizeMode(FStretch) != QHeaderView::Interactive)
            setSectionResizeMode(FStretch, QHeaderView::Interactive);
        if (sectionSize(FStretch) < readable)
            resizeSection(FStretch, readable);
    }
    FKeeping = false;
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
