/*
 * Holds a flat table of entries with a check mark for each row. FItems and FChecked run in
 * parallel by row, and FCheckedCount must equal the number of set marks. Changed marks are
 * announced through dataChanged and ChecksChanged, while added, replaced or reordered rows go
 * through the insert or reset brackets Qt requires.
 */
#include "tooldialogs/flCheckedItemsModel.h"

#include "model/flInfoItems.h"

#include <algorithm>
#include <numeric>

TCheckedItemsModel::TCheckedItemsModel(IEntryEditingView* view, int columns, QObject* parent)
    : QAbstractTableModel(parent), FView(view), FColumns(columns)
{
}

void TCheckedItemsModel::Clear() { SetItems({}, false); }

void TCheckedItemsModel::Append(TInfo2Item* item)
{
    const int row = Count();
    beginInsertRows({}, row, row);
    FItems.push_back(item);
    // New rows start unchecked, so FCheckedCount stays right and ChecksChanged is not sent.
    FChecked.push_back(0);
    endInsertRows();
}

void TCheckedItemsModel::Append(const std::vector<TInfo2Item*>& items)
{
    if (items.empty())
        return;
    // The last row is inclusive: with 3 rows, adding 2 announces 3 to 4. An empty list would put
    // the last row before the first, hence the early return.
    const int row = Count();
    beginInsertRows({}, row, row + int(items.size()) - 1);
    FItems.insert(FItems.end(), items.begin(), items.end());
    FChecked.resize(FItems.size(), 0);
    endInsertRows();
}

void TCheckedItemsModel::SetItems(std::vector<TInfo2Item*> items, bool checked)
{
    beginResetModel();
    FItems = std::move(items);
    FChecked.assign(FItems.size(), char(checked));
    FCheckedCount = checked ? Count() : 0;
    endResetModel();
    emit ChecksChanged();
}

void TCheckedItemsModel::SetChecked(int row, bool checked, bool notify)
{
    char& c = FChecked.at(size_t(row));
    // Counts only a real change, so setting the same mark twice does not shift the count. A row
    // out of range has already thrown in at().
    if (bool(c) != checked)
        FCheckedCount += checked ? 1 : -1;
    c = checked;
    emit dataChanged(index(row, 0), index(row, FColumns - 1));
    if (notify)
        emit ChecksChanged();
}

void TCheckedItemsModel::SetAllChecked(bool checked)
{
    std::fill(FChecked.begin(), FChecked.end(), char(checked));
    FCheckedCount = checked ? Count() : 0;
    if (!FItems.empty())
        emit dataChanged(index(0, 0), index(Count() - 1, 0), {Qt::CheckStateRole});
    emit ChecksChanged();
}

void TCheckedItemsModel::InvertChecks()
{
    for (char& c : FChecked)
        c = !c;
    // With 5 rows and 2 checked, 3 are checked afterwards.
    FCheckedCount = Count() - FCheckedCount;
    if (!FItems.empty())
        emit dataChanged(index(0, 0), index(Count() - 1, 0), {Qt::CheckStateRole});
    emit ChecksChanged();
}

// Sorts row numbers first so that each mark can move with its item. Groups come before other
// entries; within each kind less decides, which must be a strict weak ordering, and ties keep
// their order.
void TCheckedItemsModel::SortRows(const std::function<bool(const TInfo2Item&, const TInfo2Item&)>& less)
{
    std::vector<size_t> order(FItems.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const TInfo2Item& a = *FItems[x];
        const TInfo2Item& b = *FItems[y];
        if (a.IsGroup() != b.IsGroup())
            return a.IsGroup();
        return less(a, b);
    });
    beginResetModel();
    std::vector<TInfo2Item*> items;
    std::vector<char> checked;
    items.reserve(order.size());
    checked.reserve(order.size());
    for (size_t i : order) {
        items.push_back(FItems[i]);
        checked.push_back(FChecked[i]);
    }
    FItems = std::move(items);
    FChecked = std::move(checked);
    endResetModel();
}

int TCheckedItemsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int TCheckedItemsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FColumns; }

bool TCheckedItemsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != 0)
        return false;
    // A partial check state counts as unchecked.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TCheckedItemsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
