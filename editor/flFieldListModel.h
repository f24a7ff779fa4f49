#pragma once
// The lists of fields of the editors (an entry's custom fields, a template's elements, a
// database's global fields). A row refers to its field; every text is made when it is asked
// for, so no row or role keeps a plain value, and a masked value never leaves the model.
#include "model/flFields.h"

#include <QAbstractTableModel>
#include <functional>
#include <vector>

// Caption of a field role, also before the main window has filled its captions.
QString FieldKindText(TFieldKind kind);

// The field's value is not empty (the decrypted copy is wiped at once).
bool FieldHasValue(const TPswField& field);

// The sort direction of the entry editor's lists: reversed before every sort and shared by every
// editor of the run, so the first click on any header sorts descending.
int& FieldSortDirection();

class TFieldListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TListKind {
        lkCustomFields, // Name, Type, Value; check box = Visible
        lkElements,     // Name, Field kind, Data type, Default value; role picture
        lkGlobalFields  // Name, Value; check box = Visible
    };

    explicit TFieldListModel(TListKind kind, QObject* parent = nullptr);

    TListKind Kind() const { return FKind; }
    // Rows in collection order (nullptr: no rows).
    void SetFields(TPswFields* fields);
    TPswFields* Fields() const { return FFields; }
    // Rebuilds the rows from the collection's order.
    void Reload();
    void AppendRow(TPswField* field);
    void RemoveRow(int row);
    void UpdateRow(int row);
    TPswField* FieldAt(int row) const;
    int RowOf(const TPswField* field) const;

    bool Masked() const { return FMasked; }
    void SetMasked(bool masked);
    // Consulted before a check box changes a field's visibility; false keeps the mark as it is.
    void SetCheckAllowed(std::function<bool()> allowed) { FCheckAllowed = std::move(allowed); }

    // The shown text of a cell.
    QString CellText(int row, int column) const;
    QString ShownValue(const TPswField& field) const;
    // Sorts the rows (never the collection) by a column with the locale's case-sensitive
    // comparison, after reversing FieldSortDirection. Each row's text is made once per sort.
    void SortByColumn(int column);
    int SortColumn() const { return FSortColumn; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool Checkable() const { return FKind != lkElements; }

    TListKind FKind;
    TPswFields* FFields = nullptr;
    std::vector<TPswField*> FRows;
    bool FMasked = true;
    int FSortColumn = -1;
    std::function<bool()> FCheckAllowed;
};
