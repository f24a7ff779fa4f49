// Long texts in the entry list's cells and the details title: what is drawn from the start the
// view hands Qt is, pixel for pixel, what is drawn from the whole text.
#include "views/flLongText.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <gtest/gtest.h>

namespace {

// Appends numbered words until the text holds at least size characters. The length is checked
// before each append, so the result may run over by part of a piece: Words(10) gives "0alpha
// 1Bravo ", 14 characters. The running number makes the pieces differ, so a text cut or shifted at
// the wrong place draws other pixels.
QString Words(int size, const char* separator = " ")
{
    static const char* const words[] = {"alpha", "Bravo", "charlie", "Delta&echo", "foxtrot", "<golf>", "hotel"};
    QString text;
    for (int n = 0; text.size() < size; ++n)
        text += QString::number(n) + QLatin1String(words[n % 7]) + QLatin1String(separator);
    return text;
}

struct TLongTextCase {
    const char* Name;
    QString Text;
};

std::vector<TLongTextCase> LongTexts()
{
    QString emoji;
    // Each round adds one character of two UTF-16 units and one plain unit, 2100 units in all,
    // with a blank at every fifth round. A cut by units could therefore fall inside a pair.
    for (int i = 0; i < 700; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x94\x91") + QLatin1Char(i % 5 ? 'k' : ' ');
    return {
        {"words", Words(20000)},
        {"no blank", QString(40000, QLatin1Char('W'))},
        {"many lines", Words(20000, "\n")},
        {"line breaks CR LF", Words(20000, "\r\n")},
        {"short line then a long one", QStringLiteral("short\n") + Words(20000)},
        {"long line then short ones", QString(600, QLatin1Char('x')) + QStringLiteral("\nb").repeated(300)},
        {"surrogate pairs", emoji},
        {"right to left", QString(2000, QChar(0x05D0)) + QStringLiteral(" ") + Words(3000)},
    };
}

// Calls the delegate directly, without a view, so the option fields that a view would fill are set
// by hand. Two calls with the same text and size differ only in the delegate, which is why the
// images can be compared whole.
QImage PaintCell(const QStyledItemDelegate& delegate, const QString& text, const QSize& size)
{
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(text));
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    option.textElideMode = Qt::ElideRight; // as the lists elide
    delegate.paint(&painter, option, model.index(0, 0));
    return image;
}

QImage PaintWrapped(const QString& text, const QFont& font)
{
    QLabel label;
    label.setFont(font);
    label.setWordWrap(true);
    label.setFixedSize(420, 80);
    label.setText(text);
    return label.grab().toImage();
}

TEST(LongTextTest, ShortTextsStayWhole)
{
    // The 20 characters leave room for the overrun of the last word and the four characters of the
    // ending; the next line checks that it was enough.
    const QString text = Words(int(kLongTextChars) - 20) + QStringLiteral("\nend");
    ASSERT_LE(text.size(), kLongTextChars);
    // A 10 by 10 area cannot show this text, yet it must come back uncut, line break included.
    EXPECT_EQ(LongTextShownStart(text, QApplication::font(), 10, 10, false), text);
    EXPECT_EQ(LongTextShownStart(text, QApplication::font(), 10, 10, true), text);
}

TEST(LongTextTest, ListCellDrawsTheStartAsTheWholeText)
{
    const QStyledItemDelegate whole;
    const TLongTextDelegate cut;
    for (const QSize size : {QSize(300, 20), QSize(900, 20), QSize(300, 60)}) {
        for (const TLongTextCase& c : LongTexts()) {
            SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
            // Texts with a line feed, CR LF ones too, are held only to the equal picture below,
            // not to a shorter start.
            if (!c.Text.contains(QLatin1Char('\n'))) { // the point: less is laid out
                const QString shown = LongTextShownStart(c.Text, QApplication::font(), size.width(), size.height(), false);
                EXPECT_LT(shown.size(), c.Text.size());
            }
            EXPECT_EQ(PaintCell(cut, c.Text, size), PaintCell(whole, c.Text, size));
        }
    }
}

TEST(LongTextTest, WrappedTitleDrawsTheStartAsTheWholeText)
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    for (const TLongTextCase& c : LongTexts()) {
        SCOPED_TRACE(c.Name);
        // The start is asked for the font the label uses and for a height of 160, twice that of
        // the label, so the label's area lies within it.
        const QString shown = LongTextShownStart(c.Text, font, 420, 160, true);
        // Unlike in the cell test, texts with line breaks must get shorter here too.
        EXPECT_LT(shown.size(), c.Text.size());
        EXPECT_EQ(PaintWrapped(shown, font), PaintWrapped(c.Text, font));
    }
}

} // namespace
