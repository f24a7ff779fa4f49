#pragma once
// Very long texts (a description or a comment of a megabyte) in widgets that show only their start:
// Qt lays out and shapes the whole text of a label or a list cell on every size query and paint,
// which costs seconds for such a text. These routines hand Qt only the start that shows.
#include <QString>
#include <QStyledItemDelegate>

class QFont;

// Texts up to this many characters are always given whole.
constexpr qsizetype kLongTextChars = 512;

// The start of text that a box at most width pixels wide and height pixels high shows exactly as
// it shows the whole text, drawn with font on one line per paragraph (wrap false: cut or elided at
// the right) or word-wrapped (wrap true), from the top. Paragraphs end at line breaks; each is
// kept whole, or cut once its kept part reaches past width (wrapped: past height); one paragraph
// more than shows is kept so that an ellipsis still marks the rest. A text of at most
// kLongTextChars characters comes back unchanged. Wrapped, a paragraph keeps at most 16 384
// characters: one whose start has no break opportunity that long shows that start alone.
QString LongTextShownStart(const QString& text, const QFont& font, int width, int height, bool wrap);

// The entry lists' cells: a one-line text is laid out only as far as the cell shows it. A text
// with line breaks is given whole: where Qt places its lines depends on all of them. Nothing is
// kept between paints (a cell may show a password).
class TLongTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    mutable bool FSizing = false;
};
