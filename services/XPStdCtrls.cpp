/*
 * A password edit that keeps its text in its own character buffer and wipes that buffer before
 * freeing it. Typed, pasted and input-method text enters through Insert and deletions go through
 * RemoveRange; both, like SetText, end in Changed, which refits the scroll bars, brings the caret
 * into view and emits textChanged. Painting, hit testing and measuring use DisplayText, a masked
 * copy with the same length and line breaks, so an index into it is also an index into FBuffer.
 * FCursor and FAnchor are such indexes, and the selection is the span between them.
 */
#include "services/XPStdCtrls.h"

#include "platform/flWipe.h"
#include "services/flUtilitiesClipboard.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <cstring>

namespace {

// One probe for all controls. ReleaseBuffer calls it after the block is zeroed and before it is
// deleted, so a test can still read the memory; null turns it off.
TPasswordEditXP::TFreeProbe GFreeProbe = nullptr;

// Screen readers get the control's role, name and state, never its text.
class TPasswordEditAccessible : public QAccessibleWidget {
public:
    explicit TPasswordEditAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::EditableText) {}
    QString text(QAccessible::Text t) const override
    {
        // The value is where an edit would normally report its contents, so it is answered with
        // nothing; the other kinds of text come from the base class.
        if (t == QAccessible::Value)
            return {};
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.passwordEdit = true;
        s.editable = true;
        return s;
    }
};

QAccessibleInterface* PasswordEditFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TPasswordEditXP") && object && object->isWidgetType())
        return new TPasswordEditAccessible(static_cast<QWidget*>(object));
    // Null lets Qt go on to its other factories for objects of other classes.
    return nullptr;
}

constexpr qsizetype InitialCapacity = 128;

} // namespace

TPasswordEditXP::TPasswordEditXP(QWidget* owner) : QWidget(owner), FBlink(new QTimer(this))
{
    // The static's initialiser runs once per process, so the factory is installed with the first
    // control and not again for each later one.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(PasswordEditFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Gives FBuffer a block at once, so the other methods can read it without a null test even
    // while the text is empty.
    Reserve(InitialCapacity);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                        Qt::ImhNoPredictiveText);
    setContextMenuPolicy(Qt::NoContextMenu);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The flash time covers a full on and off cycle, and each timeout flips the caret once, hence
    // the half: 1000 ms gives 500. A time of zero or less also gives 500.
    FBlink->setInterval(QApplication::cursorFlashTime() > 0 ? QApplication::cursorFlashTime() / 2 : 500);
    connect(FBlink, &QTimer::timeout, this, [this] {
        FCursorVisible = !FCursorVisible;
        update();
    });
}

TPasswordEditXP::~TPasswordEditXP()
{
    SecureClear();
    ReleaseBuffer();
}

void TPasswordEditXP::SetFreeProbeForTest(TFreeProbe probe)
{
    GFreeProbe = probe;
}

void TPasswordEditXP::ReleaseBuffer()
{
    if (!FBuffer)
        return;
    // Covers the whole capacity and not just FLength, and has to come before the delete, after
    // which the memory may no longer be touched.
    fl::SecureZero(FBuffer, size_t(FCapacity) * sizeof(char16_t));
    if (GFreeProbe)
        GFreeProbe(FBuffer, FCapacity);
    delete[] FBuffer;
    FBuffer = nullptr;
    FCapacity = 0;
    FLength = 0;
}

// Grows the buffer by doubling and never shrinks it: with a capacity of 128, a request for 300
// goes through 256 to 512. The new block starts zeroed, and the old one is wiped before it is
// freed, which a plain reallocation would not do. FBuffer may change here, so pointers into it
// must be taken afterwards.
void TPasswordEditXP::Reserve(qsizetype capacity)
{
    if (capacity <= FCapacity)
        return;
    qsizetype newCapacity = qMax<qsizetype>(FCapacity * 2, InitialCapacity);
    while (newCapacity < capacity)
        newCapacity *= 2;
    auto* fresh = new char16_t[size_t(newCapacity)]();
    if (FBuffer) {
        std::memcpy(fresh, FBuffer, size_t(FLength) * sizeof(char16_t));
        fl::SecureZero(FBuffer, size_t(FCapacity) * sizeof(char16_t));
        delete[] FBuffer;
    }
    FBuffer = fresh;
    FCapacity = newCapacity;
}

QString TPasswordEditXP::Text() const
{
    return QString(reinterpret_cast<const QChar*>(FBuffer), FLength);
}

void TPasswordEditXP::SetText(const QString& text)
{
    // Setting the same text again leaves the caret and selection where they are and emits no
    // signal.
    if (text.size() == FLength &&
        std::memcmp(text.constData(), FBuffer, size_t(FLength) * sizeof(char16_t)) == 0)
        return;
    Reserve(text.size() + 1);
    // Wiping first matters when the new text is shorter: without it the end of the old text would
    // remain behind the new one. The text is taken as it is, without Insert's filter and
    // regardless of FReadOnly.
    fl::SecureZero(FBuffer, size_t(FLength) * sizeof(char16_t));
    std::memcpy(FBuffer, text.constData(), size_t(text.size()) * sizeof(char16_t));
    FLength = text.size();
    FCursor = FAnchor = FLength;
    Changed();
}

// Overwrites the characters but keeps their number, so Text() afterwards returns a run of "P" as
// long as the old text. It does not go through Changed, so textChanged is not emitted.
void TPasswordEditXP::SecureClear()
{
    if (FLength == 0)
        return;
    for (qsizetype i = 0; i < FLength; ++i)
        FBuffer[i] = u'P';
    FCursor = FAnchor = FLength;
    update();
}

void TPasswordEditXP::SetPasswordCharXP(QChar ch)
{
    if (ch != FPasswordCharXP) {
        // Masked and in clear the text has another width: a scroll kept from the other state
        // would hide its beginning. It shows from its start; the next key brings the caret back
        // into view.
        FScrollX = 0;
        if (FHScroll)
            FHScroll->setValue(0);
    }
    FPasswordCharXP = ch;
    update();
}

void TPasswordEditXP::SetMultiline(bool value)
{
    if (value == FMultiline)
        return;
    FMultiline = value;
    // Switching the mode resets both flags to match it, so a different choice has to be made after
    // this call.
    FWantTabs = value;
    FWantReturns = value;
    setSizePolicy(QSizePolicy::Expanding, value ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    UpdateScrollBars();
    updateGeometry();
    update();
}

void TPasswordEditXP::SetScrollBars(TScrollStyle value)
{
    if (value == FScrollBars)
        return;
    FScrollBars = value;
    UpdateScrollBars();
}

// Creates or deletes the bars to match the style, places them and then fits their ranges to the
// text. A vertical bar needs multiline mode; a horizontal one does not.
void TPasswordEditXP::UpdateScrollBars()
{
    const bool vertical = FMultiline && (FScrollBars == ssVertical || FScrollBars == ssBoth);
    const bool horizontal = FScrollBars == ssHorizontal || FScrollBars == ssBoth;
    auto make = [this](QScrollBar*& bar, Qt::Orientation orientation, bool wanted, int& offset) {
        if (wanted && !bar) {
            bar = new QScrollBar(orientation, this);
            bar->setCursor(Qt::ArrowCursor);
            bar->setFocusPolicy(Qt::NoFocus);
            // offset refers to the member FScrollX or FScrollY, not to a local variable, so
            // holding it by reference stays valid for as long as the control lives.
            connect(bar, &QScrollBar::valueChanged, this, [this, &offset](int v) {
                offset = v;
                update();
            });
            bar->show();
        } else if (!wanted && bar) {
            delete bar;
            bar = nullptr;
        }
    };
    make(FVScroll, Qt::Vertical, vertical, FScrollY);
    make(FHScroll, Qt::Horizontal, horizontal, FScrollX);

    QStyleOptionFrame opt;
    opt.initFrom(this);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QRect inner = rect().adjusted(frame, frame, -frame, -frame);
    // QRect::right() is the last pixel inside, hence the + 1: with inner spanning 0 to 99 and an
    // extent of 16 the bar starts at 84 and fills 84 to 99. When both bars are shown, each stops
    // short of the corner.
    if (FVScroll)
        FVScroll->setGeometry(inner.right() - extent + 1, inner.top(), extent,
                              inner.height() - (FHScroll ? extent : 0));
    if (FHScroll)
        FHScroll->setGeometry(inner.left(), inner.bottom() - extent + 1, inner.width() - (FVScroll ? extent : 0),
                              extent);

    if (!FVScroll && !FHScroll)
        return;
    // TextRect subtracts the size of the bars, so their geometry has to be set before this call.
    const QRect r = TextRect();
    const QFontMetrics fm(font());
    QString shown = DisplayText();
    int lines = 0, widest = 0;
    for (QStringView line : QStringView(shown).split(QLatin1Char('\n'))) {
        widest = qMax(widest, fm.horizontalAdvance(line.toString()));
        ++lines;
    }
    fl::SecureClear(shown);
    if (FVScroll) {
        // The range is the part that does not fit: 10 lines of 16 pixels in a height of 100 give 0
        // to 60, and text that fits gives 0. A value beyond the new range is clamped by the bar,
        // and valueChanged then carries it back into FScrollY.
        FVScroll->setRange(0, qMax(0, lines * fm.lineSpacing() - r.height()));
        FVScroll->setPageStep(r.height());
        FVScroll->setValue(FScrollY);
    }
    if (FHScroll) {
        FHScroll->setRange(0, qMax(0, widest + 2 - r.width()));
        FHScroll->setPageStep(r.width());
        FHScroll->setValue(FScrollX);
    }
}

void TPasswordEditXP::SetTextHint(const QString& hint)
{
    FTextHint = hint;
    update();
}

void TPasswordEditXP::SelectAll()
{
    FAnchor = 0;
    FCursor = FLength;
    update();
}

// Replaces the selection with the text after filtering it. Line breaks are dropped in single-line
// mode and stored as "\n" otherwise; other control characters except the tab are dropped. A
// read-only control ignores the call.
void TPasswordEditXP::Insert(QStringView text)
{
    if (FReadOnly)
        return;
    DeleteSelection();
    QString filtered;
    for (QChar c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (!FMultiline)
                continue;
            c = QLatin1Char('\n');
        }
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
            continue;
        filtered.append(c);
    }
    if (filtered.isEmpty()) {
        fl::SecureClear(filtered);
        return;
    }
    const qsizetype n = filtered.size();
    // Comes before the pointer arithmetic below, as it may move the buffer.
    Reserve(FLength + n + 1);
    // Opens a gap at the caret; the two ranges can overlap, hence memmove. Inserting "bc" at 1
    // into "ad" moves "d" from 1 to 3, fills 1 and 2, and leaves the caret at 3.
    std::memmove(FBuffer + FCursor + n, FBuffer + FCursor, size_t(FLength - FCursor) * sizeof(char16_t));
    std::memcpy(FBuffer + FCursor, filtered.constData(), size_t(n) * sizeof(char16_t));
    FLength += n;
    FCursor += n;
    FAnchor = FCursor;
    fl::SecureClear(filtered);
    Changed();
}

// Deletes the characters from "from" up to but not including "to"; both must lie within 0 and
// FLength. An empty range or a read-only control changes nothing and emits nothing.
void TPasswordEditXP::RemoveRange(qsizetype from, qsizetype to)
{
    if (FReadOnly || from >= to)
        return;
    std::memmove(FBuffer + from, FBuffer + to, size_t(FLength - to) * sizeof(char16_t));
    const qsizetype removed = to - from;
    // Closing the gap leaves a second copy of the last characters: removing 1 to 3 from "abcdef"
    // gives "adefef", and the final two are zeroed here.
    fl::SecureZero(FBuffer + FLength - removed, size_t(removed) * sizeof(char16_t));
    FLength -= removed;
    FCursor = FAnchor = from;
    Changed();
}

void TPasswordEditXP::DeleteSelection()
{
    if (HasSelection())
        RemoveRange(qMin(FAnchor, FCursor), qMax(FAnchor, FCursor));
}

// Positions outside the text are clamped, so callers may pass FCursor - 1 at the start or FCursor
// + 1 at the end. With select the anchor stays put and the selection stretches to the caret.
void TPasswordEditXP::MoveCursor(qsizetype position, bool select)
{
    FCursor = qBound<qsizetype>(0, position, FLength);
    if (!select)
        FAnchor = FCursor;
    RestartBlink();
    update();
}

void TPasswordEditXP::Changed()
{
    // The bars need their new ranges before RestartBlink sets their values, or a bar would clamp
    // the new offset to the old range. The signal comes last, so its handlers see the finished
    // state.
    UpdateScrollBars();
    RestartBlink();
    update();
    emit textChanged();
}

// Each character except a line break is replaced by the mask character. With a null mask character
// the result is the text itself, which is why callers pass it to fl::SecureClear when done.
QString TPasswordEditXP::DisplayText() const
{
    QString shown(reinterpret_cast<const QChar*>(FBuffer), FLength);
    if (!FPasswordCharXP.isNull())
        for (qsizetype i = 0; i < shown.size(); ++i)
            if (shown[i] != QLatin1Char('\n'))
                shown[i] = FPasswordCharXP;
    return shown;
}

// Index of the first character of the line holding the position: in "ab\ncd", 4 gives 3. LineEnd
// gives the index of the closing line break, or FLength on the last line.
qsizetype TPasswordEditXP::LineStart(qsizetype position) const
{
    while (position > 0 && FBuffer[position - 1] != u'\n')
        --position;
    return position;
}

qsizetype TPasswordEditXP::LineEnd(qsizetype position) const
{
    while (position < FLength && FBuffer[position] != u'\n')
        ++position;
    return position;
}

QRect TPasswordEditXP::TextRect() const
{
    QStyleOptionFrame opt;
    opt.initFrom(this);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    const int right = FVScroll ? FVScroll->width() : 0;
    const int bottom = FHScroll ? FHScroll->height() : 0;
    return rect().adjusted(frame + 2 + FLeftMargin, frame + 1, -frame - 2 - FRightMargin - right, -frame - 1 - bottom);
}

QSize TPasswordEditXP::sizeHint() const
{
    const QFontMetrics fm(font());
    QStyleOptionFrame opt;
    opt.initFrom(this);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    const int lines = FMultiline ? 4 : 1;
    return QSize(fm.horizontalAdvance(QLatin1Char('x')) * 17 + 2 * frame + 4 + FLeftMargin + FRightMargin,
                 fm.height() * lines + 2 * frame + 4);
}

QSize TPasswordEditXP::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(QLatin1Char('x')) * 4, fm.height() + 4);
}

void TPasswordEditXP::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame opt;
    opt.initFrom(this);
    opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    if (hasFocus())
        opt.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &painter, this);

    const QRect r = TextRect();
    painter.setClipRect(r);
    const QFontMetrics fm(font());
    // The hint shows only while the control is empty and unfocused, so it never shares the space
    // with the caret.
    if (FLength == 0 && !FTextHint.isEmpty() && !hasFocus()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(r, Qt::AlignLeft | (FMultiline ? Qt::AlignTop : Qt::AlignVCenter), FTextHint);
    }
    QString shown = DisplayText();
    const int lineHeight = fm.lineSpacing();
    // Multiline text hangs from the top and follows FScrollY; a single line is centred and ignores
    // it.
    const int top = FMultiline ? r.top() - FScrollY : r.top() + (r.height() - fm.height()) / 2;
    const qsizetype selFrom = qMin(FAnchor, FCursor), selTo = qMax(FAnchor, FCursor);
    qsizetype lineStart = 0;
    int line = 0;
    // The <= gives empty text one pass, so its caret is drawn, and gives a text ending in a line
    // break a last, empty line.
    while (lineStart <= shown.size()) {
        qsizetype lineEnd = shown.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = shown.size();
        const QStringView lineText = QStringView(shown).mid(lineStart, lineEnd - lineStart);
        const int y = top + line * lineHeight;
        const int x0 = r.left() - FScrollX;
        // Clamps the selection to this line. For 1 to 4 in "ab\ncd" the first line gets 1 to 2 and
        // the second 3 to 4; a line outside the selection gets a equal to b and no highlight.
        const qsizetype a = qBound(lineStart, selFrom, lineEnd), b = qBound(lineStart, selTo, lineEnd);
        if (a < b) {
            const int xa = x0 + fm.horizontalAdvance(lineText.left(a - lineStart).toString());
            const int xb = x0 + fm.horizontalAdvance(lineText.left(b - lineStart).toString());
            painter.fillRect(QRect(xa, y, xb - xa, fm.height()), palette().color(QPalette::Highlight));
        }
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QPoint(x0, y + fm.ascent()), lineText.toString());
        if (hasFocus() && FCursorVisible && FCursor >= lineStart && FCursor <= lineEnd) {
            const int xc = x0 + fm.horizontalAdvance(lineText.left(FCursor - lineStart).toString());
            painter.fillRect(QRect(xc, y, 1, fm.height()), palette().color(QPalette::Text));
        }
        if (lineEnd >= shown.size())
            break;
        lineStart = lineEnd + 1;
        ++line;
    }
    fl::SecureClear(shown);
}

// Finds the caret position nearest to a point in widget coordinates. A point below the last line
// counts as on that line, and one to the right of the text gives the line's end.
qsizetype TPasswordEditXP::PositionAt(const QPoint& point) const
{
    const QRect r = TextRect();
    const QFontMetrics fm(font());
    QString shown = DisplayText();
    qsizetype lineStart = 0;
    if (FMultiline) {
        int line = qMax(0, (point.y() - r.top() + FScrollY) / qMax(1, fm.lineSpacing()));
        while (line-- > 0) {
            const qsizetype next = shown.indexOf(QLatin1Char('\n'), lineStart);
            if (next < 0)
                break;
            lineStart = next + 1;
        }
    }
    qsizetype lineEnd = shown.indexOf(QLatin1Char('\n'), lineStart);
    if (lineEnd < 0)
        lineEnd = shown.size();
    const int x = point.x() - r.left() + FScrollX;
    qsizetype best = lineEnd;
    for (qsizetype i = lineStart; i <= lineEnd; ++i) {
        const int w = fm.horizontalAdvance(QStringView(shown).mid(lineStart, i - lineStart).toString());
        // The first boundary at or past x is compared with the one before it. With boundaries at 8
        // and 16, an x of 11 goes to 8 and 13 goes to 16; the exact middle, 12, goes to 16.
        if (w >= x) {
            best = i;
            if (i > lineStart) {
                const int prev =
                    fm.horizontalAdvance(QStringView(shown).mid(lineStart, i - 1 - lineStart).toString());
                if (x - prev < w - x)
                    best = i - 1;
            }
            break;
        }
    }
    fl::SecureClear(shown);
    return best;
}

bool TPasswordEditXP::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // QWidget::event uses Tab to move the focus before keyPressEvent sees it, so a wanted tab
        // has to be caught here. Tab with Ctrl or Alt is left to the base class.
        if (ke->key() == Qt::Key_Tab && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            if (FWantTabs) {
                Insert(u"\t");
                return true;
            }
        }
    }
    return QWidget::event(e);
}

void TPasswordEditXP::keyPressEvent(QKeyEvent* e)
{
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    if (e == QKeySequence::SelectAll) {
        SelectAll();
        return;
    }
    if (e == QKeySequence::Paste) {
        QString pasted = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
        Insert(pasted);
        fl::SecureClear(pasted);
        return;
    }
    if (e == QKeySequence::Copy || e == QKeySequence::Cut) {
        // Only text the user chose to show in clear can leave the control, and then as a secret.
        if (FPasswordCharXP.isNull() && HasSelection()) {
            const qsizetype from = qMin(FAnchor, FCursor), to = qMax(FAnchor, FCursor);
            QString part(reinterpret_cast<const QChar*>(FBuffer + from), to - from);
            CopyTextToClipboard(part);
            fl::SecureClear(part);
            // In a read-only control RemoveRange refuses the deletion, so Cut then acts as Copy.
            if (e == QKeySequence::Cut)
                DeleteSelection();
        }
        return;
    }
    switch (e->key()) {
    case Qt::Key_Backspace:
        if (HasSelection())
            DeleteSelection();
        else if (FCursor > 0)
            RemoveRange(FCursor - 1, FCursor);
        return;
    case Qt::Key_Delete:
        if (HasSelection())
            DeleteSelection();
        else if (FCursor < FLength)
            RemoveRange(FCursor, FCursor + 1);
        return;
    case Qt::Key_Left:
        // Without Shift, an existing selection collapses to its left edge instead of the caret
        // moving one step; Key_Right does the same with the right edge.
        MoveCursor(!shift && HasSelection() ? qMin(FAnchor, FCursor) : FCursor - 1, shift);
        return;
    case Qt::Key_Right:
        MoveCursor(!shift && HasSelection() ? qMax(FAnchor, FCursor) : FCursor + 1, shift);
        return;
    case Qt::Key_Home:
        MoveCursor(e->modifiers() & Qt::ControlModifier ? 0 : LineStart(FCursor), shift);
        return;
    case Qt::Key_End:
        MoveCursor(e->modifiers() & Qt::ControlModifier ? FLength : LineEnd(FCursor), shift);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (FMultiline) {
            // The column counts characters, not pixels, and is cut to the length of the target
            // line. In "ab\ncdef" with the caret at 6 the column is 3, and Up lands on 2, the end
            // of "ab". On the first line Up goes to the start of the text, and on the last line
            // Down goes to its end.
            const qsizetype column = FCursor - LineStart(FCursor);
            qsizetype target;
            if (e->key() == Qt::Key_Up) {
                const qsizetype start = LineStart(FCursor);
                if (start == 0)
                    return MoveCursor(0, shift);
                const qsizetype prevStart = LineStart(start - 1);
                target = qMin(prevStart + column, start - 1);
            } else {
                const qsizetype end = LineEnd(FCursor);
                if (end >= FLength)
                    return MoveCursor(FLength, shift);
                target = qMin(end + 1 + column, LineEnd(end + 1));
            }
            MoveCursor(target, shift);
            return;
        }
        e->ignore();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (FMultiline && FWantReturns) {
            Insert(u"\n");
            return;
        }
        e->ignore(); // the dialog's default button
        return;
    default:
        break;
    }
    QString typed = e->text();
    // Keys held with Ctrl or Meta are shortcuts and not input. Keys without printable text are
    // ignored, so the parent can handle them.
    if (!typed.isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
        typed.at(0).isPrint()) {
        Insert(typed);
        fl::SecureClear(typed);
        return;
    }
    fl::SecureClear(typed);
    e->ignore();
}

void TPasswordEditXP::inputMethodEvent(QInputMethodEvent* e)
{
    if (!e->commitString().isEmpty()) {
        QString committed = e->commitString();
        Insert(committed);
        fl::SecureClear(committed);
    }
    e->accept();
}

QVariant TPasswordEditXP::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(inputMethodHints());
    case Qt::ImCursorRectangle: {
        const QRect r = TextRect();
        return QRect(r.left(), r.top(), 1, QFontMetrics(font()).height());
    }
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
        return QString(); // the input method gets no text of ours
    // Zero is the one position that fits the empty surrounding text given above.
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void TPasswordEditXP::mousePressEvent(QMouseEvent* e)
{
    // A plain click also sets the anchor here; dragging then moves only the caret away from it,
    // which makes the selection.
    if (e->button() == Qt::LeftButton)
        MoveCursor(PositionAt(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
}

void TPasswordEditXP::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton)
        MoveCursor(PositionAt(e->position().toPoint()), true);
}

void TPasswordEditXP::mouseDoubleClickEvent(QMouseEvent*)
{
    SelectAll();
}

void TPasswordEditXP::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    RestartBlink();
}

void TPasswordEditXP::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    FBlink->stop();
    // Hides the caret even if the timer stopped in its visible phase.
    FCursorVisible = false;
    update();
}

// Shows the caret at once after a move or edit, restarts its timer if focused, and scrolls just
// far enough to bring it into view.
void TPasswordEditXP::RestartBlink()
{
    FCursorVisible = true;
    if (hasFocus())
        FBlink->start();
    // Keep the cursor in view.
    const QRect r = TextRect();
    const QFontMetrics fm(font());
    const qsizetype start = FMultiline ? LineStart(FCursor) : 0;
    QString shown = DisplayText();
    const int x = fm.horizontalAdvance(QStringView(shown).mid(start, FCursor - start).toString());
    fl::SecureClear(shown);
    // Two pixels are kept for the caret at the right edge: with a width of 100 and the caret at
    // 150, the offset becomes 52 and the caret is drawn at 98. The horizontal bar's range adds the
    // same 2, so it can reach this offset.
    if (x - FScrollX > r.width() - 2)
        FScrollX = x - r.width() + 2;
    else if (x < FScrollX)
        FScrollX = x;
    if (FMultiline) {
        int line = 0;
        for (qsizetype i = 0; i < FCursor; ++i)
            if (FBuffer[i] == u'\n')
                ++line;
        const int y = line * fm.lineSpacing();
        if (y + fm.height() - FScrollY > r.height())
            FScrollY = y + fm.height() - r.height();
        else if (y < FScrollY)
            FScrollY = y;
    }
    // The bars follow offsets changed here, just as the offsets follow the bars when the user
    // drags them.
    if (FVScroll)
        FVScroll->setValue(FScrollY);
    if (FHScroll)
        FHScroll->setValue(FScrollX);
}

// Places the visible child widgets by their "align" property and reserves their widths as text
// margins. Children without the property, such as the scroll bars, are left where they are.
void TPasswordEditXP::UpdateMargins()
{
    // Child controls (embedded buttons) sit at the edges: property "align" "left" or "right".
    int left = 0, right = 0;
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || w->isHidden())
            continue;
        const QString align = w->property("align").toString();
        const QMargins m = w->contentsMargins();
        if (align == QLatin1String("right")) {
            // The width is added before the move, so later children stack inwards: in a control
            // 200 wide, two buttons of 20 without margins land at 180 and 160. On the left the
            // move comes first for the same effect.
            right += w->width() + m.left() + m.right();
            w->move(width() - right, (height() - w->height()) / 2);
        } else if (align == QLatin1String("left")) {
            w->move(left, (height() - w->height()) / 2);
            left += w->width() + m.left() + m.right();
        }
    }
    if (left != FLeftMargin || right != FRightMargin) {
        FLeftMargin = left;
        FRightMargin = right;
        update();
    }
}

void TPasswordEditXP::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Margins come first, because the scroll ranges are computed from TextRect, which depends on
    // them.
    UpdateMargins();
    UpdateScrollBars();
}

void TPasswordEditXP::childEvent(QChildEvent* e)
{
    QWidget::childEvent(e);
    // Qt reports a child as added while it may still be under construction, so the layout waits
    // for the event loop, when its size and "align" property can be read.
    if (e->added() || e->removed())
        QTimer::singleShot(0, this, [this] { UpdateMargins(); });
}
