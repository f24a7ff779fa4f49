/*
 * Builds and reads the lists of the editor's pages. ReplaceListView swaps a placeholder for a tree
 * view set up as a flat, read-only table. ActiveListRow rests on SelectedListRows, so both see the
 * same selection.
 */
#include "editor/flEditorListViews.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLayout>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>

QTreeView* ReplaceListView(QWidget* old, QAbstractItemModel* model, QAbstractItemView::SelectionMode mode, bool grid)
{
    auto* list = new QTreeView(old->parentWidget());
    list->setObjectName(old->objectName());
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(mode);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setModel(model);
    list->header()->setSectionsClickable(true);
    list->header()->setStretchLastSection(true);
    // The width comes after setModel, because a header without sections ignores a resize.
    list->setColumnWidth(0, 180);
    if (grid)
        list->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(midlight);"
                                           " border-bottom: 1px solid palette(midlight); }"));
    // replaceWidget hands over the old layout item, not the widget, so the item is deleted here
    // and the placeholder below. Pointers to the placeholder are dead after that.
    if (QLayout* layout = old->parentWidget()->layout())
        delete layout->replaceWidget(old, list);
    delete old;
    return list;
}

QToolBar* PageToolBar(QWidget* page)
{
    QToolBar* bar = page->findChild<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (bar) {
        bar->setEnabled(true);
        bar->setToolTip(QString());
        bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    return bar;
}

QList<int> SelectedListRows(const QTreeView* list)
{
    QList<int> rows;
    if (!list || !list->selectionModel())
        return rows;
    // selectedRows gives no promised order, hence the sort.
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

int ActiveListRow(const QTreeView* list)
{
    const QList<int> rows = SelectedListRows(list);
    if (rows.isEmpty())
        return -1;
    const QModelIndex current = list->currentIndex();
    // With rows 2 and 5 selected and the focus on 7, the answer is 2.
    return current.isValid() && rows.contains(current.row()) ? current.row() : rows.first();
}
