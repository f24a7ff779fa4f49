/*
 * Turns a key press into calls on the caller's TSearchBox. The link to a running search is the
 * AbortSearch flag, which is shared by reference.
 */
#include "views/flSearchBoxKeys.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QItemSelectionModel>

bool SearchBoxKey(int key, const TSearchBox& box)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        box.SearchNow();
        return true;
    case Qt::Key_Escape:
        if (!box.AbortSearch)
            box.AbortSearch = true;
        else
            box.Clear();
        return true;
    case Qt::Key_Down: {
        QAbstractItemView* list = box.Results;
        // This test comes before the stop: when the list cannot take the focus, the search goes on
        // and the caller gets the key back as not handled.
        if (!list->isEnabled() || !list->isVisibleTo(box.Window) || list->focusPolicy() == Qt::NoFocus)
            return false;
        // The running search sees the stop while the pending events run.
        box.AbortSearch = true;
        QCoreApplication::processEvents();
        list->setFocus();
        if (list->model() && list->model()->rowCount() > 0)
            list->selectionModel()->setCurrentIndex(list->model()->index(0, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
    }
    default: return false;
    }
}
