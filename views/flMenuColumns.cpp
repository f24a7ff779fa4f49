/*
 * Lays out a menu's items in several columns inside one widget, which a QWidgetAction places in
 * the menu as a single entry. The widget's own actions are the items, and a dynamic property on an
 * action starts a new column. Cell positions are computed on demand and cached until an action,
 * the style, the font or the direction changes, and painting, hit tests and key steps all read
 * that cache. Mouse and keys move one shared highlight and choose an item through the same trigger
 * path, which closes the menu first; keys without a use here go back to the menu.
 */
#include "views/flMenuColumns.h"

#include <QActionEvent>
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QWidgetAction>

#include <cstdlib>

namespace {

// Dynamic property of an item that starts a new column.
constexpr char kColumnBreak[] = "MenuBreak";

// Accepting one of these keys at the ShortcutOverride stage makes Qt deliver it as a normal key
// press instead of running a shortcut bound to it.
bool IsNavigationKey(int AKey)
{
    switch (AKey) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: return true;
    default: return false;
    }
}

} // namespace

// The menu owns the host action and the host owns the widget, so the returned pointer lives no
// longer than the menu and the caller must not delete it.
TMenuColumns* TMenuColumns::Install(QMenu* AMenu)
{
    auto* columns = new TMenuColumns;
    auto* host = new QWidgetAction(AMenu);
    host->setObjectName(QStringLiteral("MenuColumnsItem"));
    host->setDefaultWidget(columns);
    columns->FHost = host;
    AMenu->addAction(host);
    return columns;
}

// Gives the first columns widget among the menu's actions, or null for a null menu and for one
// without such a widget.
TMenuColumns* TMenuColumns::Of(const QMenu* AMenu)
{
    if (!AMenu) return nullptr;
    for (QAction* a : AMenu->actions())
        if (auto* host = qobject_cast<QWidgetAction*>(a))
            if (auto* columns = qobject_cast<TMenuColumns*>(host->defaultWidget())) return columns;
    return nullptr;
}

void TMenuColumns::SetColumnBreak(QAction* AItem, bool ABreak)
{
    AItem->setProperty(kColumnBreak, ABreak);
    // A dynamic property sends no change event of its own.
    for (QObject* o : AItem->associatedObjects())
        if (auto* columns = qobject_cast<TMenuColumns*>(o)) columns->Invalidate();
}

bool TMenuColumns::IsColumnBreak(const QAction* AItem) { return AItem->property(kColumnBreak).toBool(); }

TMenuColumns::TMenuColumns(QWidget* AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("MenuColumns"));
    // Without tracking, move events come only while a button is held, and plain hovering would
    // highlight nothing.
    setMouseTracking(true);
    // The menu hands the focus to its widget item when it is chosen by keyboard.
    setFocusPolicy(Qt::StrongFocus);
}

// The new action is a child of this widget, which is how Clear knows that it may delete it.
QAction* TMenuColumns::AddItem(const QString& AText, bool AColumnBreak)
{
    auto* item = new QAction(AText, this);
    item->setProperty(kColumnBreak, AColumnBreak);
    addAction(item);
    return item;
}

void TMenuColumns::Clear()
{
    // A copy, because removeAction changes the widget's own list during the loop.
    const QList<QAction*> items = actions();
    for (QAction* item : items) {
        removeAction(item);
        // Actions with another parent are only taken out. Deletion is deferred, so an item whose
        // own handler calls Clear stays valid until control is back in the event loop.
        if (item->parent() == this) item->deleteLater();
    }
}

// ---------------------------------------------------------------------------------------------
// Layout

void TMenuColumns::Invalidate()
{
    FLayoutValid = false;
    updateGeometry();
    update();
    // A menu measures its widget items again only after one of its own actions changed.
    if (FHost) FHost->setData(FHost->data().toInt() + 1);
}

// Measuring and painting share this option so that both see the same item. The check, icon and tab
// values must already be set, which the first pass of EnsureLayout does.
QStyleOptionMenuItem TMenuColumns::ItemOption(const QAction* AItem, int AIndex) const
{
    QStyleOptionMenuItem opt;
    opt.initFrom(this);
    // initFrom copies the state of the whole widget, such as focus and hover; an item gets just
    // the flags set below.
    opt.state = QStyle::State_None;
    if (window()->isActiveWindow()) opt.state |= QStyle::State_Active;
    if (isEnabled() && AItem->isEnabled())
        opt.state |= QStyle::State_Enabled;
    else
        opt.palette.setCurrentColorGroup(QPalette::Disabled);
    // Attributes set on the item's own font win; the others come from the widget.
    opt.font = AItem->font().resolve(font());
    opt.fontMetrics = QFontMetrics(opt.font);
    if (AIndex == FCurrent)
        opt.state |= QStyle::State_Selected | (FPressed ? QStyle::State_Sunken : QStyle::State_None);
    opt.menuHasCheckableItems = FHasCheckable;
    if (!AItem->isCheckable()) {
        opt.checkType = QStyleOptionMenuItem::NotCheckable;
    } else {
        const QActionGroup* group = AItem->actionGroup();
        opt.checkType = group && group->isExclusive() ? QStyleOptionMenuItem::Exclusive
                                                      : QStyleOptionMenuItem::NonExclusive;
        opt.checked = AItem->isChecked();
    }
    opt.menuItemType = AItem->isSeparator() ? QStyleOptionMenuItem::Separator : QStyleOptionMenuItem::Normal;
    if (AItem->isIconVisibleInMenu()) opt.icon = AItem->icon();
    opt.text = AItem->text();
    opt.reservedShortcutWidth = FTabWidth;
    opt.maxIconWidth = FMaxIconWidth;
    opt.menuRect = rect();
    return opt;
}

// Measures the label up to the tab: of "Open\tCtrl+O" just "Open" counts here. The shortcut part
// is added once per column, so that shortcuts line up. The style then turns this bare content size
// into the full item size.
QSize TMenuColumns::ItemSize(const QAction* AItem) const
{
    const QStyleOptionMenuItem opt = ItemOption(AItem, -1);
    QSize size;
    if (AItem->isSeparator() && AItem->text().isEmpty()) {
        size = QSize(2, 2);
    } else {
        const QString text = AItem->text().section(QLatin1Char('\t'), 0, 0);
        size.setWidth(
            opt.fontMetrics.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, text).width());
        size.setHeight(qMax(opt.fontMetrics.height(), fontMetrics().height()));
        if (!opt.icon.isNull()) {
            QStyleOption base;
            base.initFrom(this);
            size.setHeight(qMax(size.height(), style()->pixelMetric(QStyle::PM_SmallIconSize, &base, this)));
        }
    }
    return style()->sizeFromContents(QStyle::CT_MenuItem, &opt, size, this);
}

// Works in two passes: first the widths that all items share, then the cells. Example with a tab
// width of 30 and a gap of 4: items of 80x20 and 60x20, then a break item of 50x20. The first
// column becomes 80 + 30 = 110 wide, the second starts at x = 114 and is 50 + 30 = 80 wide, and
// the total is 194x40.
void TMenuColumns::EnsureLayout() const
{
    if (FLayoutValid) return;
    FLayoutValid = true;
    const QList<QAction*> items = actions();
    // Both lists keep the indices of actions(). A hidden item holds its place with a null cell and
    // column -1.
    FCells = QList<QRect>(items.size());
    FColumns = QList<int>(items.size(), -1);
    FColumnCount = 0;

    // What every item of a menu shares: room for check marks, icons and shortcut texts.
    QStyleOption base;
    base.initFrom(this);
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, &base, this);
    FHasCheckable = false;
    FMaxIconWidth = 0;
    FTabWidth = 0;
    for (const QAction* item : items) {
        if (!item->isVisible() || item->isSeparator()) continue;
        FHasCheckable |= item->isCheckable();
        if (!item->icon().isNull()) FMaxIconWidth = qMax(FMaxIconWidth, icon + 4);
        const qsizetype tab = item->text().indexOf(QLatin1Char('\t'));
        if (tab >= 0) FTabWidth = qMax(FTabWidth, fontMetrics().horizontalAdvance(item->text().mid(tab + 1)));
    }

    // Items stack down a column; a break moves on to the next one. All cells of a column share
    // its widest width.
    const int gap = style()->pixelMetric(QStyle::PM_MenuHMargin, &base, this);
    int x = 0, y = 0, width = 0, height = 0, first = 0;
    auto closeColumn = [&](int end) {
        width += FTabWidth;
        for (int j = first; j < end; ++j)
            if (FColumns[j] >= 0) FCells[j].setWidth(width);
    };
    for (int i = 0; i < items.size(); ++i) {
        const QAction* item = items[i];
        // A hidden item takes no space, and a break set on it has no effect.
        if (!item->isVisible()) continue;
        // The first visible item opens the first column, even if it carries a break itself;
        // otherwise an empty column would come before it.
        if (FColumnCount == 0) {
            FColumnCount = 1;
            first = i;
        } else if (IsColumnBreak(item)) {
            // Must run before x moves on: it adds the tab width to width, and the next column
            // starts behind that widened value.
            closeColumn(i);
            x += width + gap;
            y = 0;
            width = 0;
            first = i;
            ++FColumnCount;
        }
        const QSize size = ItemSize(item);
        FCells[i] = QRect(QPoint(x, y), size);
        FColumns[i] = FColumnCount - 1;
        y += size.height();
        height = qMax(height, y);
        width = qMax(width, size.width());
    }
    if (FColumnCount > 0) closeColumn(int(items.size()));
    // In a right-to-left layout the cells are then mirrored within the total width: in a width of
    // 194, a cell from 0 to 109 moves to 194 - 109 - 1 = 84.
    FSize = FColumnCount > 0 ? QSize(x + width, height) : QSize(0, 0);
    if (isRightToLeft())
        for (QRect& cell : FCells)
            if (!cell.isNull()) cell.moveLeft(FSize.width() - cell.right() - 1);
}

QSize TMenuColumns::sizeHint() const
{
    EnsureLayout();
    return FSize;
}

QSize TMenuColumns::minimumSizeHint() const { return sizeHint(); }

// An index out of range gives a null rectangle, and updating that repaints nothing, so callers may
// pass -1 for "no highlight".
QRect TMenuColumns::CellRect(int AIndex) const
{
    EnsureLayout();
    return AIndex >= 0 && AIndex < FCells.size() ? FCells[AIndex] : QRect();
}

int TMenuColumns::ColumnOf(int AIndex) const
{
    EnsureLayout();
    return AIndex >= 0 && AIndex < FColumns.size() ? FColumns[AIndex] : -1;
}

int TMenuColumns::ColumnCount() const
{
    EnsureLayout();
    return FColumnCount;
}

// ---------------------------------------------------------------------------------------------
// Highlight and triggering

bool TMenuColumns::Selectable(int AIndex) const
{
    // Some styles let disabled items be highlighted, so a selectable item is not always one that
    // can be triggered; TriggerItem tests that itself.
    const QList<QAction*> items = actions();
    if (AIndex < 0 || AIndex >= items.size() || CellRect(AIndex).isNull()) return false;
    const QAction* item = items[AIndex];
    return !item->isSeparator() &&
           (item->isEnabled() || style()->styleHint(QStyle::SH_Menu_AllowActiveAndDisabled, nullptr, this));
}

// Gaps between columns and the space below a short column give -1. A separator's index is returned
// as well, and callers filter it through Selectable.
int TMenuColumns::ItemAt(const QPoint& APoint) const
{
    EnsureLayout();
    for (int i = 0; i < FCells.size(); ++i)
        if (FCells[i].contains(APoint)) return i;
    return -1;
}

// An index that cannot be selected clears the highlight. Staying on the same item returns early,
// so moving within a cell does not send hover again.
void TMenuColumns::SetCurrent(int AIndex)
{
    if (!Selectable(AIndex)) AIndex = -1;
    if (AIndex == FCurrent) return;
    update(CellRect(FCurrent));
    FCurrent = AIndex;
    update(CellRect(FCurrent));
    // As a menu does: hovering shows the item's status tip.
    if (FCurrent >= 0) actions()[FCurrent]->hover();
}

void TMenuColumns::TriggerItem(int AIndex)
{
    const QList<QAction*> items = actions();
    if (AIndex < 0 || AIndex >= items.size() || items[AIndex]->isSeparator() || !items[AIndex]->isEnabled()) return;
    // Closing the menus can run handlers that delete the item, so it is tested again before it
    // fires. After the host's trigger no member of this widget is used.
    QPointer<QAction> item = items[AIndex];
    FArmed = FPressed = false;
    // A widget item that fires closes its menu and the menus it was opened from.
    if (FHost) FHost->trigger();
    if (item) item->trigger();
}

// A negative AFrom starts outside the list: stepping +1 begins at item 0, stepping -1 at the last.
// Wrapping needs a real start and a style that allows it: from item 3 of 4, Down then goes on at
// 0. At most count tries are made, so the loop ends even if nothing is selectable.
int TMenuColumns::Step(int AFrom, int AStep) const
{
    const int count = int(actions().size());
    if (count == 0) return -1;
    const bool wrap = style()->styleHint(QStyle::SH_Menu_SelectionWrap, nullptr, this);
    int i = AFrom < 0 ? (AStep > 0 ? -1 : count) : AFrom;
    for (int n = 0; n < count; ++n) {
        i += AStep;
        if (i < 0 || i >= count) {
            if (!wrap || AFrom < 0) return -1;
            i = i < 0 ? count - 1 : 0;
        }
        if (Selectable(i)) return i;
    }
    return -1;
}

// Picks the selectable item of the neighbouring column whose centre is nearest in height. On a tie
// the earlier item wins: from 30, centres at 10 and 50 are both 20 away, and the first one found
// stays.
int TMenuColumns::Beside(int AFrom, int ADirection) const
{
    const int column = ColumnOf(AFrom) + ADirection;
    const int middle = CellRect(AFrom).center().y();
    int best = -1, bestDistance = 0;
    for (int i = 0; i < FCells.size(); ++i) {
        // Left of the first column the wanted column is -1, which hidden items carry too;
        // Selectable rejects those, so the result is -1.
        if (FColumns[i] != column || !Selectable(i)) continue;
        const int distance = std::abs(FCells[i].center().y() - middle);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Events

bool TMenuColumns::event(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::ShortcutOverride) {
        // The menu's keys stay with the menu, as in a menu of its own.
        if (IsNavigationKey(static_cast<QKeyEvent*>(AEvent)->key())) {
            AEvent->accept();
            return true;
        }
    } else if (AEvent->type() == QEvent::KeyPress) {
        // Tab moves down and Backtab up, as in a menu (not to the next widget).
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            keyPressEvent(static_cast<QKeyEvent*>(AEvent));
            return true;
        }
    }
    return QWidget::event(AEvent);
}

void TMenuColumns::actionEvent(QActionEvent* AEvent)
{
    // Items added or removed move the others: the highlight would land on another one.
    if (AEvent->type() != QEvent::ActionChanged) FCurrent = -1;
    // A changed text, icon or visibility can alter the shared widths and so move other cells,
    // hence the whole layout is dropped.
    Invalidate();
    QWidget::actionEvent(AEvent);
}

void TMenuColumns::changeEvent(QEvent* AEvent)
{
    switch (AEvent->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange: Invalidate(); break;
    default: break;
    }
    QWidget::changeEvent(AEvent);
}

void TMenuColumns::paintEvent(QPaintEvent* AEvent)
{
    EnsureLayout();
    const QList<QAction*> items = actions();
    QPainter painter(this);
    for (int i = 0; i < items.size(); ++i) {
        const QRect& cell = FCells[i];
        if (cell.isNull() || !AEvent->rect().intersects(cell)) continue;
        QStyleOptionMenuItem opt = ItemOption(items[i], i);
        opt.rect = cell;
        // Keeps the style from drawing into neighbouring cells.
        painter.setClipRect(cell);
        style()->drawControl(QStyle::CE_MenuItem, &opt, &painter, this);
    }
}

void TMenuColumns::mouseMoveEvent(QMouseEvent* AEvent)
{
    SetCurrent(ItemAt(AEvent->position().toPoint()));
    // Dragging in with the button held arms the release, so one press, drag and release can open
    // the menu and choose an item.
    if (AEvent->buttons() != Qt::NoButton) FArmed = true;
    // Until the menu has chosen its widget item it sees the motion too, so the menu it was opened
    // from keeps the item that opened it chosen.
    const auto* menu = qobject_cast<const QMenu*>(parentWidget());
    if (menu && menu->activeAction() != FHost)
        AEvent->ignore();
    else
        AEvent->accept();
}

void TMenuColumns::mousePressEvent(QMouseEvent* AEvent)
{
    // Kept here: the menu would take a press before any motion for a click beside it and close.
    FArmed = FPressed = true;
    SetCurrent(ItemAt(AEvent->position().toPoint()));
    // SetCurrent repaints nothing when the item was already highlighted by hovering, and the
    // pressed look would not show.
    update(CellRect(FCurrent));
    AEvent->accept();
}

void TMenuColumns::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // The release of the click that opened the menu is not a choice.
    const bool armed = FArmed;
    FArmed = FPressed = false;
    // The item under the release counts, not the one that was pressed.
    const int index = ItemAt(AEvent->position().toPoint());
    if (armed && Selectable(index))
        TriggerItem(index);
    else
        update(CellRect(FCurrent));
    AEvent->accept();
}

void TMenuColumns::leaveEvent(QEvent* AEvent)
{
    SetCurrent(-1);
    QWidget::leaveEvent(AEvent);
}

void TMenuColumns::keyPressEvent(QKeyEvent* AEvent)
{
    // Mirrored columns run to the left, so the arrows are swapped once here and the code below
    // thinks in column order.
    int key = AEvent->key();
    if (isRightToLeft()) {
        if (key == Qt::Key_Left)
            key = Qt::Key_Right;
        else if (key == Qt::Key_Right)
            key = Qt::Key_Left;
    }
    if (key == Qt::Key_Space && style()->styleHint(QStyle::SH_Menu_SpaceActivatesItem, nullptr, this))
        key = Qt::Key_Return;
    int next = -1;
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Tab: next = Step(FCurrent, +1); break;
    case Qt::Key_Up:
    case Qt::Key_Backtab: next = Step(FCurrent, -1); break;
    case Qt::Key_Home: next = Step(-1, +1); break;
    case Qt::Key_End: next = Step(-1, -1); break;
    // Without a highlight, Right enters at the first selectable item, while Left yields -1 and is
    // left to the menu.
    case Qt::Key_Right: next = FCurrent < 0 ? Step(-1, +1) : Beside(FCurrent, +1); break;
    case Qt::Key_Left: next = FCurrent < 0 ? -1 : Beside(FCurrent, -1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepted before triggering, since that closes the menu. With nothing highlighted, Enter
        // only highlights the first selectable item.
        if (FCurrent >= 0) {
            AEvent->accept();
            TriggerItem(FCurrent);
            return;
        }
        next = Step(-1, +1);
        break;
    default: break;
    }
    if (next >= 0) {
        SetCurrent(next);
        AEvent->accept();
        return;
    }
    // Esc, Left in the first column and the rest go to the menu: it closes itself or goes back to
    // the menu it was opened from.
    AEvent->ignore();
}

void TMenuColumns::showEvent(QShowEvent* AEvent)
{
    // Keys reach an open menu through its focus widget.
    if (window()->windowType() == Qt::Popup) setFocus(Qt::PopupFocusReason);
    QWidget::showEvent(AEvent);
}

void TMenuColumns::hideEvent(QHideEvent* AEvent)
{
    // The next opening starts without a highlight, and a press whose release never came here does
    // not arm it.
    FCurrent = -1;
    FArmed = FPressed = false;
    QWidget::hideEvent(AEvent);
}
