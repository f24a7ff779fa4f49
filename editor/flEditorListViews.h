#pragma once
// Pieces the entry editor's list pages share: a list view of our own in place of a page's
// placeholder list, the page's tool bar switched on, and the selected rows of a list.
#include <QAbstractItemView>
#include <QList>

class QAbstractItemModel;
class QToolBar;
class QTreeView;
class QWidget;

// A report-style list over the model where the placeholder stood (same name and place); grid
// draws cell lines. The placeholder is deleted.
QTreeView* ReplaceListView(QWidget* old, QAbstractItemModel* model, QAbstractItemView::SelectionMode mode, bool grid);
// The page's tool bar, enabled and showing texts; null when the page has none.
QToolBar* PageToolBar(QWidget* page);
// The selected rows in ascending order.
QList<int> SelectedListRows(const QTreeView* list);
// The focused row when it is selected, else the first selected one; -1 without a selection.
int ActiveListRow(const QTreeView* list);
