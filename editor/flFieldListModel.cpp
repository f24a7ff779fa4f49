/*
 * A table model over fields that it points to but does not own. SetFields and Reload copy the
 * pointers out of a TPswFields, and the row calls and the sort then change only this copy. The
 * list kind decides the columns and how values are masked. Text for a cell goes from data through
 * CellText to ShownValue, where stars take the place of a value. A row has to be removed before
 * its field is freed, and a change to the collection shows only after Reload or a matching row
 * call.
 */
#include "editor/flFieldListModel.h"

#include "model/flProtectedValues.h"
#include "services/_langman.h"
#include "services/flIconCatalogue.h"

#include <QCollator>
#include <algorithm>

namespace {

const QString kStars = QStringLiteral("********");

bool IsSecretType(TFieldType type)
{
    return type == ftPassword || type == ftProtected;
}

} // namespace

bool FieldHasValue(const TPswField& field)
{
    // This copy may be a secret, so it is wiped once the answer has been taken from it.
    QString v = field.GetValue();
    const bool has = !v.isEmpty();
    WipeString(v);
    return has;
}

QString FieldKindText(TFieldKind kind)
{
    // A missing dmStorage gives an empty text and so leads to the fallback below; a kind outside
    // fkCustom to fkTags then stays empty.
    QString text = dmStorage ? dmStorage->FieldKindToStr(kind) : QString();
    // Without the data module's texts: the model's own, one line per kind.
    if (text.isEmpty() && kind >= fkCustom && kind <= fkTags)
        text = LangText("TFieldListModel", "Kinds.Items").split(u'\n').value(int(kind));
    return text;
}

// One direction serves all lists, so a sort in one list also turns the next sort in another.
int& FieldSortDirection()
{
    static int direction = 1;
    return direction;
}

TFieldListModel::TFieldListModel(TListKind kind, QObject* parent) : QAbstractTableModel(parent), FKind(kind) {}

void TFieldListModel::SetFields(TPswFields* fields)
{
    FFields = fields;
    Reload();
}

// The reset makes views drop their selection, and the rows return to the collection's order, which
// undoes a sort.
void TFieldListModel::Reload()
{
    beginResetModel();
    FRows.clear();
    if (FFields)
        for (const auto& f : *FFields)
            FRows.push_back(f.get());
    endResetModel();
}

// Adds the row to this list only; the collection is left as it is. With 3 rows present, the new
// one is announced as row 3 before it is stored.
void TFieldListModel::AppendRow(TPswField* field)
{
    const int row = int(FRows.size());
    beginInsertRows(QModelIndex(), row, row);
    FRows.push_back(field);
    endInsertRows();
}

void TFieldListModel::RemoveRow(int row)
{
    if (row < 0 || row >= int(FRows.size()))
        return;
    beginRemoveRows(QModelIndex(), row, row);
    FRows.erase(FRows.begin() + row);
    endRemoveRows();
}

void TFieldListModel::UpdateRow(int row)
{
    if (row < 0 || row >= int(FRows.size()) || !FRows[size_t(row)])
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

TPswField* TFieldListModel::FieldAt(int row) const
{
    return row >= 0 && row < int(FRows.size()) ? FRows[size_t(row)] : nullptr;
}

int TFieldListModel::RowOf(const TPswField* field) const
{
    const auto it = std::find(FRows.begin(), FRows.end(), field);
    return it == FRows.end() ? -1 : int(it - FRows.begin());
}

// With no rows the last index would be row -1, so the signal is sent only when there is something
// to repaint.
void TFieldListModel::SetMasked(bool masked)
{
    if (masked == FMasked)
        return;
    FMasked = masked;
    if (!FRows.empty())
        emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, columnCount() - 1));
}

// With masking on, an empty password shows eight stars among the custom fields but nothing in the
// other two kinds. Custom fields and elements mask only the secret types with a fixed number of
// stars; global fields mask every type, with one star for each character of the stored value.
QString TFieldListModel::ShownValue(const TPswField& field) const
{
    switch (FKind) {
    case lkCustomFields:
        // Also an empty secret shows the stars here.
        if (FMasked && IsSecretType(field.Type_()))
            return kStars;
        return field.AsString();
    case lkElements:
        if (FMasked && IsSecretType(field.Type_()) && FieldHasValue(field))
            return kStars;
        return field.AsString();
    case lkGlobalFields:
        if (FMasked)
            return FieldHasValue(field) ? QString(field.StoredValue().size(), u'*') : QString();
        // A date field holds a day number; it is shown as that day's date.
        return field.Type_() == ftDate ? field.AsString() : field.GetValue();
    }
    return QString();
}

QString TFieldListModel::CellText(int row, int column) const
{
    const TPswField* f = FieldAt(row);
    if (!f)
        return QString();
    if (column == 0)
        return f->Name();
    switch (FKind) {
    case lkCustomFields:
        return column == 1 ? TdmStorage::FieldTypeToStr(f->Type_()) : column == 2 ? ShownValue(*f) : QString();
    case lkElements:
        switch (column) {
        case 1: return FieldKindText(f->Kind());
        case 2: return TdmStorage::FieldTypeToStr(f->Type_());
        case 3: return ShownValue(*f);
        default: return QString();
        }
    case lkGlobalFields:
        return column == 1 ? ShownValue(*f) : QString();
    }
    return QString();
}

// The direction turns before the sort: from its initial 1 the first call works with -1, so "b"
// comes before "a", and the second call reverses that. The keys are the shown texts, so masked
// values compare as stars and numbers as text.
void TFieldListModel::SortByColumn(int column)
{
    FSortColumn = column;
    int& direction = FieldSortDirection();
    direction = -direction;
    const int factor = direction;
    std::vector<std::pair<QString, TPswField*>> keyed;
    keyed.reserve(FRows.size());
    for (int r = 0; r < int(FRows.size()); ++r)
        keyed.emplace_back(CellText(r, column), FRows[size_t(r)]);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    emit layoutAboutToBeChanged();
    // Views keep selected and current cells as persistent indexes, which hold row numbers. They
    // are taken with the old row order before anything moves.
    const QModelIndexList before = persistentIndexList();
    std::vector<TPswField*> oldRows = FRows;
    // Equal keys compare as 0 in both directions, so a stable sort keeps their previous order.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        return collator.compare(a.first, b.first) * factor < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) {
        // Without masking, a key can hold a secret in plain text, so each is wiped after use.
        WipeString(keyed[i].first);
        FRows[i] = keyed[i].second;
    }
    QModelIndexList after;
    // An index follows its field: if the field of row 0 now stands in row 3, the index moves to
    // row 3 in the same column.
    for (const QModelIndex& idx : before)
        after.append(index(RowOf(oldRows[size_t(idx.row())]), idx.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

int TFieldListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FRows.size());
}

// A valid parent has no columns or rows, which keeps the table flat.
int TFieldListModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return FKind == lkElements ? 4 : FKind == lkCustomFields ? 3 : 2;
}

QVariant TFieldListModel::data(const QModelIndex& index, int role) const
{
    const TPswField* f = index.isValid() ? FieldAt(index.row()) : nullptr;
    if (!f)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index.row(), index.column());
    case Qt::CheckStateRole:
        if (Checkable() && index.column() == 0)
            return f->Visible() ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::DecorationRole:
        if (FKind == lkElements && index.column() == 0)
            return CatalogueIcon(TIconSet::Main, TdmStorage::FieldKindToImageIndex(f->Kind()));
        return QVariant();
    default:
        return QVariant();
    }
}

bool TFieldListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TPswField* f = index.isValid() ? FieldAt(index.row()) : nullptr;
    if (!f || role != Qt::CheckStateRole || !Checkable() || index.column() != 0)
        return false;
    // The check is asked before the field changes; with no function set, the change is allowed.
    if (FCheckAllowed && !FCheckAllowed()) {
        // The mark goes back to what the field says.
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return false;
    }
    // Only the full check mark makes the field visible; a partial one counts as unchecked.
    f->SetVisible(Qt::CheckState(value.toInt()) == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TFieldListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (Checkable() && index.column() == 0)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

// The titles of a kind are one text with a line for each column, so a translation must keep the
// column order of CellText. A missing line gives an empty title.
QVariant TFieldListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section < 0 || section >= columnCount())
        return QVariant();
    switch (FKind) {
    case lkCustomFields: return LangText("TFieldListModel", "Fields.Columns").split(u'\n').value(section);
    case lkElements: return LangText("TFieldListModel", "Elements.Columns").split(u'\n').value(section);
    case lkGlobalFields: return LangText("TFieldListModel", "Globals.Columns").split(u'\n').value(section);
    }
    return QVariant();
}
