#pragma once
// The width a header section needs to show its text whole: the toolkit's size hint, whose room for
// the sort arrow counts only in the section the arrow shows in.
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStyle>

inline int HeaderNeed(const QHeaderView* header, int section)
{
    if (!header->isSortIndicatorShown() || header->sortIndicatorSection() == section)
        return header->sectionSizeHint(section);
    const QString text = header->model()->headerData(section, header->orientation()).toString();
    return header->fontMetrics().horizontalAdvance(text) +
           2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
}
