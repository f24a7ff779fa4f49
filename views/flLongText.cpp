#include "views/flLongText.h"

#include <QFontMetrics>

#include <algorithm>

namespace {

constexpr qsizetype kLongWrapChars = qsizetype(1) << 14;

bool IsParagraphEnd(QChar c)
{
    return c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// How many characters of the paragraph text[from, to) to keep: all when they fit, else a start
// that reaches past the box, grown by doubling so that the measuring costs about what the kept
// part costs. A surrogate pair is never split.
qsizetype KeptLength(const QString& text, qsizetype from, qsizetype to, const QFontMetrics& metrics, int width,
                     int height, bool wrap, int& usedHeight)
{
    const qsizetype length = to - from;
    qsizetype keep = std::min(length, kLongTextChars);
    for (;;) {
        if (keep < length && text.at(from + keep - 1).isHighSurrogate())
            ++keep;
        const QString part = text.mid(from, keep);
        if (wrap) {
            usedHeight = metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 24), Qt::TextWordWrap, part).height();
            // A run without a break opportunity stays on one line however long it is: past this
            // many characters its end is not looked for (what follows it is not shown then).
            if (keep >= length || usedHeight > height || keep >= kLongWrapChars)
                return keep;
        } else {
            usedHeight = metrics.lineSpacing();
            if (keep >= length || metrics.horizontalAdvance(part) > width)
                return keep;
        }
        keep = std::min(length, keep * 2);
    }
}

} // namespace

QString LongTextShownStart(const QString& text, const QFont& font, int width, int height, bool wrap)
{
    if (text.size() <= kLongTextChars)
        return text;
    const QFontMetrics metrics(font);
    QString shown;
    int used = 0;
    qsizetype from = 0;
    while (from < text.size()) {
        // A paragraph that starts below the box is the one kept beyond what shows.
        const bool shows = used <= height;
        qsizetype to = from;
        while (to < text.size() && !IsParagraphEnd(text.at(to)))
            ++to;
        int paragraphHeight = 0;
        const qsizetype keep = KeptLength(text, from, to, metrics, width, height - used, wrap, paragraphHeight);
        shown += QStringView(text).mid(from, keep);
        used += paragraphHeight;
        if (to < text.size())
            shown += text.at(to); // the line break itself
        from = to + 1;
        if (!shows)
            break;
    }
    return shown;
}

QSize TLongTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    FSizing = true;
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    FSizing = false;
    return size;
}

void TLongTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Only the start shows when the text is cut or elided at its end.
    if (FSizing || option->text.size() <= kLongTextChars ||
        (option->textElideMode != Qt::ElideRight && option->textElideMode != Qt::ElideNone))
        return;
    // A cell of several lines is placed by the height of all of them: such a text is given whole.
    if (std::any_of(option->text.cbegin(), option->text.cend(), IsParagraphEnd))
        return;
    option->text = LongTextShownStart(option->text, option->font, option->rect.width(), option->rect.height(), false);
}
