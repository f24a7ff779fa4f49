#pragma once
// A list of entries with a check box in its first column, as the tool dialogs show them: the
// checks kept beside the entries and counted, so that a whole list of 100 000 rows can be
// checked, inverted and sorted without a signal per row.
#include <QAbstractTableModel>
#include <functional>
#include <vector>

class IEntryEditingView;
class TInfo2Item;

class TCheckedItemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TCheckedItemsModel(IEntryEditingView* view, int columns, QObject* parent);

    void Clear();
    void Append(TInfo2Item* item);
    // Adds the rows unchecked, in one insertion.
    void Append(const std::vector<TInfo2Item*>& items);
    // Replaces the rows, each checked or not.
    void SetItems(std::vector<TInfo2Item*> items, bool checked);
    const std::vector<TInfo2Item*>& Items() const { return FItems; }
    TInfo2Item* ItemAt(int row) const { return FItems.at(size_t(row)); }
    int Count() const { return int(FItems.size()); }

    bool Checked(int row) const { return FChecked.at(size_t(row)); }
    // notify false: the caller sends ChecksChanged once after a batch.
    void SetChecked(int row, bool checked, bool notify = true);
    void SetAllChecked(bool checked);
    void InvertChecks();
    int CheckedCount() const { return FCheckedCount; }
    void NotifyChecks() { emit ChecksChanged(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void ChecksChanged();

protected:
    // Stable sort of the rows, their checks going along; folders stay before entries.
    void SortRows(const std::function<bool(const TInfo2Item&, const TInfo2Item&)>& less);
    QVariant CheckState(int row) const { return Checked(row) ? Qt::Checked : Qt::Unchecked; }

    IEntryEditingView* FView;

private:
    int FColumns;
    std::vector<TInfo2Item*> FItems;
    std::vector<char> FChecked;
    int FCheckedCount = 0;
};
