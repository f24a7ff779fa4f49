#pragma once
// The lists of the entry editor's TANs and Versions pages: rows in display order over the
// working copy's TANs and versions; sorting and deleting rows never copies an item.
#include "model/flFields.h"

#include <QAbstractTableModel>
#include <QString>
#include <QVector>
#include <functional>

class TInfo2Item;

// The sort state of the TAN lists, shared by every editor of the run: column and direction.
struct TTanSortState {
    int Column = 0;
    int Direction = 1;
};
TTanSortState& TanSortState();

class TTanListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetRows(const QVector<TTANItem*>& rows);
    void AppendRow(TTANItem* tan);
    void RemoveRow(int row);
    TTANItem* Tan(int row) const;
    const QVector<TTANItem*>& Rows() const { return FRows; }
    // Reorders the rows by the comparison (which returns less than 0 for "before").
    void SortRows(const std::function<int(const TTANItem*, const TTANItem*)>& compare);
    void SetMasked(bool masked) { FMasked = masked; }
    bool Masked() const { return FMasked; }
    // Repaints one row from its TAN.
    void RowChanged(int row);
    // The texts of a row: number, value (or six stars), used, amount, code, comment.
    QString Text(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVector<TTANItem*> FRows;
    bool FMasked = true;
};

class THistoryListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    struct TRow {
        TInfo2Item* Version;
        int Differences;
    };
    void SetRows(const QVector<TRow>& rows);
    void RemoveRow(int row);
    TInfo2Item* Version(int row) const;
    void RowChanged(int row);
    QString Text(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVector<TRow> FRows;
};

// The TAN file choosers; tests replace them. Each returns the file name (empty for Cancel) and
// the chosen filter, counted from 1.
struct TTanFileDialogs {
    std::function<QString(QWidget* owner, const QString& proposed, int& filter)> Save;
    std::function<QString(QWidget* owner, int& filter)> Open;
};
void SetTanFileDialogs(TTanFileDialogs dialogs);
