/*
 * Walks a database's item tree for entries that match a search text and serves the hits as a flat,
 * three-column Qt model. The search builds a list of item pointers, SetResults hands such a list
 * to the model, and views read it through index and data. The model deletes none of these items,
 * so replace or clear the list before they are destroyed. A row number is a position in that list,
 * which is why sorting reorders the list itself.
 */
#include "views/topbar/flTopBarSearch.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flSearchEntry.h"
#include "services/flUtilities.h"
#include "views/flViewImages.h"
#include "views/flViewModels.h"

#include <algorithm>
#include <functional>

namespace {
void CollectMatches(const TInfo2Items& items, const TSearchEntryEngine& engine, bool hideExpired,
                    std::vector<TInfo2Item*>& out)
{
    // Depth first, so hits come out in tree order; a group adds only what lies below it.
    for (int i = 0; i < items.Count(); ++i) {
        TInfo2Item* item = items.GetItems(i);
        if (item->IsGroup()) {
            CollectMatches(item->SubItems(), engine, hideExpired, out);
            continue;
        }
        if (!item->CanRead(true)) continue;
        if (hideExpired && item->Expired()) continue;
        if (engine.IsMatch(item)) out.push_back(item);
    }
}
} // namespace

std::vector<TInfo2Item*> FindTopBarSearchResults(TPassFile* database, const QString& text, bool hideExpired)
{
    std::vector<TInfo2Item*> results;
    const QString query = text.trimmed();
    // Blanks trim to an empty query, which ends here before an engine is built.
    if (!database || query.isEmpty()) return results;
    TSearchEntryEngine engine(query);
    CollectMatches(database->Passwords(), engine, hideExpired, results);
    return results;
}

TTopBarSearchModel::TTopBarSearchModel(QObject* parent) : QAbstractItemModel(parent) {}

void TTopBarSearchModel::SetResults(std::vector<TInfo2Item*> results)
{
    beginResetModel();
    FResults = std::move(results);
    endResetModel();
}

TInfo2Item* TTopBarSearchModel::ItemAt(const QModelIndex& index) const
{
    // The model check keeps a row of another model, such as a proxy, from picking an unrelated
    // entry. The row check catches a stale index: row 5 with 3 results gives null.
    if (!index.isValid() || index.model() != this || index.row() >= int(FResults.size())) return nullptr;
    return FResults[size_t(index.row())];
}

QModelIndex TTopBarSearchModel::IndexOf(const TInfo2Item* item) const
{
    const auto it = std::find(FResults.begin(), FResults.end(), item);
    return it == FResults.end() ? QModelIndex() : index(int(it - FResults.begin()), 0);
}

QModelIndex TTopBarSearchModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= int(FResults.size()) || column < 0 || column > 2) return {};
    return createIndex(row, column);
}

QModelIndex TTopBarSearchModel::parent(const QModelIndex&) const { return {}; }

int TTopBarSearchModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FResults.size()); }

int TTopBarSearchModel::columnCount(const QModelIndex&) const { return 3; }

QString TTopBarSearchModel::CellText(const TInfo2Item* item, int column) const
{
    switch (column) {
    case 0: return item->ID();
    case 1: return item->GetLogin();
    case 2: return item->GetURL();
    default: return QString();
    }
}

QVariant TTopBarSearchModel::data(const QModelIndex& index, int role) const
{
    const TInfo2Item* item = ItemAt(index);
    if (!item) return {};
    if (role == Qt::DisplayRole) return CellText(item, index.column());
    if (role == Qt::DecorationRole && index.column() == 0 && FImages)
        return FImages->Icon(GetEntryImageIndex(FDatabase, *item));
    return {};
}

QVariant TTopBarSearchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case 0: return LangText("frmTopBar", "colDescription");
    case 1: return LangText("frmTopBar", "colUsername");
    case 2: return LangText("frmTopBar", "colURL");
    default: return {};
    }
}

void TTopBarSearchModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column > 2) return;
    emit layoutAboutToBeChanged();
    // Persistent indexes (selection, current cell) store row numbers, so their items must be
    // looked up before FResults is reordered.
    const QModelIndexList before = persistentIndexList();
    std::vector<TInfo2Item*> persistent;
    for (const QModelIndex& i : before) persistent.push_back(ItemAt(i));
    // Each text once (user names and URLs are decrypted).
    std::vector<std::pair<QString, TInfo2Item*>> keyed;
    keyed.reserve(FResults.size());
    for (TInfo2Item* item : FResults) keyed.emplace_back(CellText(item, column), item);
    // Descending flips the comparison instead of reversing the list, so entries with equal text
    // keep their previous relative order in both directions.
    std::stable_sort(keyed.begin(), keyed.end(), [order](const auto& a, const auto& b) {
        const int c = CompareViewText(a.first, b.first);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) FResults[i] = keyed[i].second;
    QModelIndexList after;
    // Entry i of after must replace entry i of before, hence an invalid index rather than a
    // skipped one. If an item moves from row 0 to row 2, its index (0, 1) becomes (2, 1).
    for (size_t i = 0; i < persistent.size(); ++i) {
        const QModelIndex at = IndexOf(persistent[i]);
        after.push_back(at.isValid() ? index(at.row(), before[int(i)].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}
