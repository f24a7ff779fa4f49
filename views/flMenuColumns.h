#pragma once
// Menu items side by side in columns. Qt's menus stack their items in one column and wrap only at
// the height of the screen, so a menu that asks for columns holds one widget item instead: this
// widget lays its items out in columns (a new column at each item marked as a column break) and
// draws each one as a menu item of the current style. Hover, click and the arrow keys work as in
// a menu; a click closes the menu and the menus it was opened from, then triggers the item.
#include <QList>
#include <QRect>
#include <QWidget>

class QAction;
class QMenu;
class QStyleOptionMenuItem;
class QWidgetAction;

class TMenuColumns : public QWidget {
    Q_OBJECT
public:
    // Puts an empty column widget into AMenu as its widget item and returns it (AMenu owns it).
    static TMenuColumns* Install(QMenu* AMenu);
    // The column widget that Install put into AMenu, or null.
    static TMenuColumns* Of(const QMenu* AMenu);
    // An item marked so starts a new column; the first shown item always does. A break on a hidden
    // item is not seen.
    static void SetColumnBreak(QAction* AItem, bool ABreak);
    static bool IsColumnBreak(const QAction* AItem);

    explicit TMenuColumns(QWidget* AParent = nullptr);

    // Adds an item that this widget owns (Clear deletes it). Items owned elsewhere may be added
    // with addAction.
    QAction* AddItem(const QString& AText, bool AColumnBreak = false);
    // Removes every item. The owned ones are deleted once control is back in the event loop, so an
    // item's own triggered handler may rebuild the list.
    void Clear();
    // The items in order: the widget's actions(), real QActions that code may trigger or read.
    QList<QAction*> Items() const { return actions(); }
    // Where the item at AIndex is drawn, in this widget's coordinates (empty while it is hidden).
    QRect CellRect(int AIndex) const;
    // The column of the item at AIndex counted from the first (left) one; -1 while it is hidden.
    int ColumnOf(int AIndex) const;
    int ColumnCount() const;
    // The highlighted item, -1 for none.
    int Current() const { return FCurrent; }
    void SetCurrent(int AIndex);
    // What a click on the item does: closes the menus that show it, then triggers the item.
    void TriggerItem(int AIndex);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* AEvent) override;
    void actionEvent(QActionEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;

private:
    void Invalidate();
    void EnsureLayout() const;
    QStyleOptionMenuItem ItemOption(const QAction* AItem, int AIndex) const;
    QSize ItemSize(const QAction* AItem) const;
    bool Selectable(int AIndex) const;
    int ItemAt(const QPoint& APoint) const;
    // The next selectable item from AFrom in list order (AStep +1 or -1), wrapping when the style
    // wraps menu selections; -1 for none.
    int Step(int AFrom, int AStep) const;
    // The selectable item of the column beside the one of AFrom (ADirection +1 right, -1 left)
    // nearest in height to it; -1 for none.
    int Beside(int AFrom, int ADirection) const;

    QWidgetAction* FHost = nullptr;
    int FCurrent = -1;
    // A press or a drag with a button held happened here, so a release over an item triggers it.
    bool FArmed = false;
    bool FPressed = false;
    // Layout, recomputed after any change of the items, the font or the style.
    mutable bool FLayoutValid = false;
    mutable QList<QRect> FCells;
    mutable QList<int> FColumns;
    mutable int FColumnCount = 0;
    mutable QSize FSize;
    mutable bool FHasCheckable = false;
    mutable int FMaxIconWidth = 0;
    mutable int FTabWidth = 0;
};
