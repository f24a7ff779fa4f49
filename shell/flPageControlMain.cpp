/*
 * Paints a tab bar by hand, with close buttons on its closable tabs, and installs that bar in a
 * tab widget. AdjustedTabRect is the shared geometry from which the button, the caption and the
 * drawing start, while HasCloseButton decides alike whether room is reserved, a click counts and a
 * cross is painted. Mouse moves keep FHotIndex, which painting reads to highlight one button. A
 * left release over a button sends WM_CLOSE_TAB to the window; no tab is removed here, that is
 * left to the receiver.
 */
#include "shell/flPageControlMain.h"
#include "platform/flMessages.h"
#include "shell/flMessageIds.h"
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace {
// The platform's small close button is 16 pixels wide at 96 dpi; the caption keeps 18 free.
constexpr int CloseButtonWidth = 16;
constexpr int CloseButtonMargin = 2;
constexpr int CaptionLeftInset = 4;
// The button's width plus its margin, 16 + 2, so that the caption ends where the button begins.
constexpr int CaptionRightInset = 18;
constexpr int ImageInset = 4;
constexpr int SelectedGrow = 2;

bool Vertical(QTabBar::Shape s)
{
    return s == QTabBar::RoundedWest || s == QTabBar::RoundedEast || s == QTabBar::TriangularWest ||
           s == QTabBar::TriangularEast;
}
bool West(QTabBar::Shape s) { return s == QTabBar::RoundedWest || s == QTabBar::TriangularWest; }
bool North(QTabBar::Shape s) { return s == QTabBar::RoundedNorth || s == QTabBar::TriangularNorth; }

// Trailing blanks only widen a tab; cutting in the middle must not keep them and lose letters.
QString WithoutTrailingBlanks(QString s)
{
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}
} // namespace

TTabControlStyleHookMain::TTabControlStyleHookMain(QWidget* parent) : TTabControlStyleHookMain(parent, false) {}

TTabControlStyleHookMain::TTabControlStyleHookMain(QWidget* parent, bool firstTabClosable)
    : QTabBar(parent), FFirstTabClosable(firstTabClosable)
{
    // Without tracking, move events come only while a button is held, and the highlight would not
    // follow a plain hover.
    setMouseTracking(true);
    setElideMode(Qt::ElideMiddle);
}

int TTabControlStyleHookMain::CurrentPPI() const { return logicalDpiX(); }

int TTabControlStyleHookMain::Scale(int pixels) const
{
    // MulDiv: rounded to the nearest pixel.
    return (pixels * CurrentPPI() + 48) / 96;
}

int TTabControlStyleHookMain::CloseGlyphPPI() const { return qRound(0.75 * CurrentPPI()); }

bool TTabControlStyleHookMain::HasCloseButton(int index) const
{
    // The range test comes first, so -1 or an index past the end answers false even when the first
    // tab is closable.
    return index >= 0 && index < count() && (FFirstTabClosable || index > 0);
}

QRect TTabControlStyleHookMain::AdjustedTabRect(int index, int grow) const
{
    QRect r = tabRect(index);
    // Scrolled wholly out of view on the left: nothing to draw or hit.
    if (!r.isValid() || r.right() < 0) return {};
    if (!Vertical(shape())) {
        // On a horizontal bar only the selected tab changes, growing at both top and bottom; its
        // left and right edges stay, so the button and the caption keep their place across the
        // bar.
        if (index == currentIndex()) r.adjust(0, -grow, 0, grow);
    } else if (index == currentIndex()) {
        r.setLeft(r.left() - grow);
    } else {
        // On a vertical bar the other tabs also give up some width at the right, which makes the
        // selected one stand out further.
        r.setRight(r.right() - grow);
    }
    return r;
}

QRect TTabControlStyleHookMain::CloseButtonRect(int index) const
{
    const QRect r = AdjustedTabRect(index, SelectedGrow);
    if (r.isNull()) return {};
    const int w = Scale(CloseButtonWidth);
    // QRect's right() is the last pixel inside, hence the + 1. A tab covering 0 to 99 at 96 dpi
    // gets a button from 82 to 97, leaving pixels 98 and 99 as the margin.
    return QRect(r.right() + 1 - Scale(CloseButtonMargin) - w, r.top(), w, r.height());
}

QRect TTabControlStyleHookMain::CaptionRect(int index) const
{
    const QRect t = AdjustedTabRect(index, Scale(SelectedGrow));
    // A vertical tab draws its caption rotated about the tab's centre, so these insets do not
    // apply to it.
    if (t.isNull() || Vertical(shape())) return t;
    QRect r = t;
    if (HasCloseButton(index)) r.adjust(Scale(CaptionLeftInset), 0, -Scale(CaptionRightInset), 0);
    // The caption starts after the tab's image.
    if (!tabIcon(index).isNull())
        r.setLeft(qMax(r.left(), t.left() + Scale(ImageInset) + iconSize().width() + Scale(ImageInset)));
    return r;
}

QString TTabControlStyleHookMain::DisplayedCaption(int index) const
{
    QFont f = font();
    // The weight must match the one DrawTab sets, or the text would be cut for a width other than
    // the one it is drawn with.
    if (index == currentIndex()) f.setWeight(QFont::DemiBold);
    const QString text = WithoutTrailingBlanks(tabText(index));
    if (Vertical(shape())) return text;
    // The insets can exceed a very narrow tab, so a negative width is raised to 0.
    return QFontMetrics(f).elidedText(text, Qt::ElideMiddle, qMax(0, CaptionRect(index).width()));
}

QSize TTabControlStyleHookMain::tabSizeHint(int index) const
{
    QSize hint = QTabBar::tabSizeHint(index);
    if (Vertical(shape()) || !HasCloseButton(index)) return hint;
    QFont f = font();
    // Measured semibold for unselected tabs too, so that selecting a tab does not change the width
    // it needs.
    f.setWeight(QFont::DemiBold);
    int need = Scale(CaptionLeftInset) + QFontMetrics(f).horizontalAdvance(WithoutTrailingBlanks(tabText(index))) +
               Scale(CaptionRightInset);
    // Must agree with CaptionRect: for a 60 pixel text and a 16 pixel image at 96 dpi, 4 + 60 + 18
    // + 4 + 16 = 102, which leaves exactly 60 between the caption's left edge at 24 and the
    // button.
    if (!tabIcon(index).isNull()) need += Scale(ImageInset) + iconSize().width();
    hint.setWidth(qMax(hint.width(), need));
    return hint;
}

int TTabControlStyleHookMain::CloseButtonAt(const QPoint& pos) const
{
    for (int i = 0; i < count(); ++i)
        if (HasCloseButton(i) && CloseButtonRect(i).contains(pos)) return i;
    return -1;
}

void TTabControlStyleHookMain::SetHotIndex(int index)
{
    // Move events come in quick succession; the bar is repainted only when another button, or
    // none, becomes hot.
    if (index == FHotIndex) return;
    FHotIndex = index;
    update();
}

void TTabControlStyleHookMain::enterEvent(QEnterEvent* e)
{
    QTabBar::enterEvent(e);
    FHotIndex = -1;
}

void TTabControlStyleHookMain::leaveEvent(QEvent* e)
{
    QTabBar::leaveEvent(e);
    if (FHotIndex >= 0) SetHotIndex(-1);
}

void TTabControlStyleHookMain::mouseMoveEvent(QMouseEvent* e)
{
    QTabBar::mouseMoveEvent(e);
    SetHotIndex(CloseButtonAt(e->position().toPoint()));
}

void TTabControlStyleHookMain::mousePressEvent(QMouseEvent* e)
{
    // Selecting a tab only to close it would open its database first.
    FPressedOnButton = e->button() == Qt::LeftButton && CloseButtonAt(e->position().toPoint()) >= 0;
    // The base class does not see this press, so it neither changes the current tab nor begins a
    // drag.
    if (FPressedOnButton) {
        e->accept();
        return;
    }
    QTabBar::mousePressEvent(e);
}

void TTabControlStyleHookMain::mouseReleaseEvent(QMouseEvent* e)
{
    // Copied and cleared before other code runs, so the flag cannot carry over into a later press.
    const bool pressedOnButton = FPressedOnButton;
    FPressedOnButton = false;
    // The base class was not told of a press on a button, so it is not told of the matching
    // release either.
    if (pressedOnButton)
        e->accept();
    else
        QTabBar::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton) return;
    const QPoint pos = e->position().toPoint();
    const int index = CloseButtonAt(pos);
    if (index < 0) return;
    // The owner may ask to save first and closes the tab before this returns.
    const QPointer<TTabControlStyleHookMain> self(this);
    fl::SendPrivateMessage(window(), WM_CLOSE_TAB, index, 0);
    // After a close, the remaining tabs may have moved under a mouse that stayed still, so the
    // position is tested again instead of keeping the old index. The guard covers an owner that
    // destroyed this bar while handling the message.
    if (self) SetHotIndex(CloseButtonAt(pos));
}

void TTabControlStyleHookMain::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    if (drawBase()) {
        QStyleOptionTabBarBase base;
        base.initFrom(this);
        base.shape = shape();
        base.documentMode = documentMode();
        QStyleOptionTab overlapOpt;
        overlapOpt.shape = shape();
        const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, &overlapOpt, this);
        // The base line is a strip along the side that faces the page: with tabs on top, a bar 30
        // high and an overlap of 2, it starts at y = 28.
        if (parentWidget() && overlap > 0) {
            if (North(shape()))
                base.rect.setRect(0, height() - overlap, width(), overlap);
            else if (!Vertical(shape()))
                base.rect.setRect(0, 0, width(), overlap);
            else if (West(shape()))
                base.rect.setRect(width() - overlap, 0, overlap, height());
            else
                base.rect.setRect(0, 0, overlap, height());
        }
        for (int i = 0; i < count(); ++i) base.tabBarRect |= tabRect(i);
        base.selectedTabRect = tabRect(currentIndex());
        p.drawPrimitive(QStyle::PE_FrameTabBarBase, base);
    }
    // The selected tab last, on top of its neighbours.
    for (int i = 0; i < count(); ++i)
        if (i != currentIndex() && isTabVisible(i)) DrawTab(p, i);
    // The current index is -1 when the bar has no tabs.
    if (currentIndex() >= 0) DrawTab(p, currentIndex());
}

void TTabControlStyleHookMain::DrawTab(QPainter& p, int index)
{
    const QRect r = AdjustedTabRect(index, Scale(SelectedGrow));
    if (r.isNull()) return;
    QStyleOptionTab opt;
    initStyleOption(&opt, index);
    // Switched before any colour is read, so the caption's pen below also takes the disabled
    // colour.
    if (!(opt.state & QStyle::State_Enabled)) opt.palette.setCurrentColorGroup(QPalette::Disabled);
    const bool selected = index == currentIndex();
    // Background: the platform's tab in its normal, hot or selected state.
    opt.text.clear();
    // Text and image are removed from the option because both are drawn separately below, at this
    // class's own positions.
    opt.icon = QIcon();
    style()->drawControl(QStyle::CE_TabBarTabShape, &opt, &p, this);

    const QIcon icon = tabIcon(index);
    if (!icon.isNull()) {
        const QSize is = iconSize();
        const int inset = Scale(ImageInset);
        QRect ir(QPoint(), is);
        if (!Vertical(shape()))
            ir.moveTo(r.left() + inset, r.top() + (r.height() - is.height()) / 2 - (selected && North(shape()) ? 1 : 0));
        else if (West(shape()))
            ir.moveTo(r.left() + (r.width() - is.width()) / 2, r.bottom() + 1 - inset - is.height());
        else
            ir.moveTo(r.left() + (r.width() - is.width()) / 2, r.top() + inset);
        const QIcon::Mode mode = (opt.state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled;
        p.drawPixmap(ir, icon.pixmap(is, devicePixelRatio(), mode, selected ? QIcon::On : QIcon::Off));
    }

    p.save();
    QFont f = font();
    if (selected) f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(opt.palette.color(foregroundRole()));
    p.setBrush(Qt::NoBrush);
    if (Vertical(shape())) {
        p.translate(r.center());
        p.rotate(West(shape()) ? -90 : 90);
        // In the rotated system the tab's height runs along the text, so width and height are
        // swapped and the rectangle is centred on the new origin.
        const QRect tr(-r.height() / 2, -r.width() / 2, r.height(), r.width());
        p.drawText(tr, Qt::AlignCenter | Qt::TextSingleLine, DisplayedCaption(index));
    } else {
        p.drawText(CaptionRect(index), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, DisplayedCaption(index));
    }
    // Undoes the rotation and the font before the button is drawn in the bar's own coordinates.
    p.restore();

    if (HasCloseButton(index)) DrawCloseButton(p, index);
}

void TTabControlStyleHookMain::DrawCloseButton(QPainter& p, int index)
{
    const QRect br = CloseButtonRect(index);
    if (br.height() <= 0) return;
    // A glyph at three quarters of the control's dpi.
    const int glyph = (CloseButtonWidth * CloseGlyphPPI() + 48) / 96;
    QRect g(0, 0, glyph, glyph);
    g.moveCenter(br.center());
    QColor fg = palette().color(foregroundRole());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (index == FHotIndex) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xC4, 0x2B, 0x1C));
        p.drawRoundedRect(QRectF(g), glyph / 6.0, glyph / 6.0);
        fg = Qt::white;
    } else if (index != currentIndex()) {
        // Buttons on unselected tabs are faded until the mouse is over them.
        fg.setAlphaF(0.45);
    }
    QPen pen(fg, qMax(1.0, glyph / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The margin keeps the cross inside the highlight: a 12 pixel glyph loses 3.36 on each side,
    // leaving a cross about 5.3 wide.
    const qreal m = glyph * 0.28;
    const QRectF c = QRectF(g).adjusted(m, m, -m, -m);
    p.drawLine(c.topLeft(), c.bottomRight());
    p.drawLine(c.topRight(), c.bottomLeft());
    p.restore();
}

namespace flPageControlMain {

TPageControl::TPageControl(QWidget* parent) : TPageControl(parent, new TTabControlStyleHookMain) {}

TPageControl::TPageControl(QWidget* parent, TTabControlStyleHookMain* hook) : QTabWidget(parent)
{
    // Must happen before a tab is added, as QTabWidget requires; the widget then owns the hook.
    setTabBar(hook);
}

// The unchecked cast relies on the constructor, which accepts no other kind of bar; a derived
// class that calls setTabBar again must keep to that type.
TTabControlStyleHookMain* TPageControl::StyleHook() const { return static_cast<TTabControlStyleHookMain*>(tabBar()); }

} // namespace flPageControlMain
