// The advanced search's criteria and result list: matching one item, scanning a folder, the
// row texts and the sort order.
#include "views/flSearchPass.h"

#include "model/flAttachments.h"
#include "model/flFields.h"
#include "model/flPassFile.h"
#include "platform/flWipe.h"
#include "services/flUtilities.h"

#include <QCollator>
#include <QIcon>
#include <algorithm>

namespace {

// Greedy match with one back-tracking point: the last "*" seen.
bool GlobMatch(const QString& value, const QString& mask)
{
    // Linear scan instead of recursion. With value "abcbd" and mask "a*bd", "b" first matches at
    // index 1, "d" fails against "c", the scan returns to just after the star, and the second try
    // from index 3 reaches the end of both.
    const qsizetype n = value.size(), m = mask.size();
    qsizetype i = 0, j = 0, star = -1, mark = 0;
    while (i < n) {
        // The star is excluded here first, because a "*" in the value would otherwise consume the
        // mask's star as an ordinary character.
        if (j < m && mask[j] != u'*' && (mask[j] == u'?' || mask[j] == value[i])) {
            ++i;
            ++j;
        } else if (j < m && mask[j] == u'*') {
            // The star starts out matching nothing; mark remembers the value position from which
            // the rest of the mask is tried.
            star = j++;
            mark = i;
        } else if (star >= 0) {
            // On a mismatch the last star swallows one more character of the value and the mask
            // restarts just behind it. Earlier stars need no retry, since the last one can absorb
            // whatever they could.
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    // The value is used up, so only stars, which may match nothing, can remain in the mask. An
    // empty value thus matches "*" but not "?".
    while (j < m && mask[j] == u'*')
        ++j;
    return j == m;
}

bool IsMaskText(const QString& text) { return text.contains(u'*') || text.contains(u'?'); }

} // namespace

bool MatchesWildcardMask(const QString& value, const QString& mask)
{
    return GlobMatch(value.toCaseFolded(), mask.toCaseFolded());
}

// ---------------------------------------------------------------------------------------------

bool TSearchPassMatcher::TText::Matches(const QString& value) const
{
    const QString folded = value.toCaseFolded();
    // A mask has to cover the whole value, while plain text may occur anywhere in it: "bank" finds
    // "My bank", "bank*" does not, "*bank*" does.
    return Mask ? GlobMatch(folded, Folded) : folded.contains(Folded);
}

TSearchPassMatcher::TSearchPassMatcher(const TSearchPassCriteria& criteria) : C(criteria)
{
    // Folding the criterion here leaves only the item's value to fold for each test. An empty
    // source stays empty, so its test is skipped by Applies().
    auto prepare = [](TText& text, const QString& source) {
        text.Folded = source.toCaseFolded();
        text.Mask = IsMaskText(source);
    };
    prepare(FDescription, C.Description);
    prepare(FUserName, C.UserName);
    prepare(FURL, C.URL);
    prepare(FCustomFields, C.CustomFields);
    prepare(FComments, C.Comments);
    prepare(FTags, C.Tags);
    FCategory = C.Category;
}

// All criteria that apply must hold; the first one that fails ends the test. With nothing filled
// in, every item is a hit.
bool TSearchPassMatcher::IsHit(const TInfo2Item& item) const
{
    // Cheap tests first; decrypted values are wiped right after their test.
    if (C.UseCDateAfter && !(item.CDate() >= C.CDateAfter))
        return false;
    if (C.UseCDateBefore && !(C.CDateBefore >= item.CDate()))
        return false;
    // An item that never expires has no expiry date to compare.
    const bool expires = item.EDate() != kNoDate;
    // With either expiry box checked, an item without an expiry date is never a hit, whatever the
    // limits are.
    if (C.UseEDateAfter && !(expires && item.EDate() >= C.EDateAfter))
        return false;
    if (C.UseEDateBefore && !(expires && C.EDateBefore >= item.EDate()))
        return false;
    // The criterion is one above the stored importance because 0 means any: a choice of 1 accepts
    // only items with importance 0.
    if (C.Importance > 0 && C.Importance != item.Importance() + 1)
        return false;
    // The category is a plain substring here; "*" and "?" have no special meaning.
    if (!FCategory.isEmpty() && !item.Category().contains(FCategory, Qt::CaseInsensitive))
        return false;
    if (C.UseAttachments) {
        const uint64_t total = item.AttachmentsCount() > 0 ? item.Attachments().TotalSize() : 0;
        // The total must exceed the limit: with 10 KB, 10240 bytes fail and 10241 pass. A limit of
        // 0 therefore asks for any attachment data at all. The 64-bit product cannot overflow.
        if (!(total > uint64_t(std::max(0, C.AttachmentsKB)) * 1024u))
            return false;
    }
    if (C.WithHistory && item.HistoryCount() < 1)
        return false;
    if (FDescription.Applies() && !FDescription.Matches(item.ID()))
        return false;
    if (FTags.Applies() && !FTags.Matches(item.Tags()))
        return false;

    // Takes the decrypted text by value so that the wiper works on this function's own string,
    // after the result has been computed.
    auto plainTest = [](const TText& text, QString plain) {
        fl::ScopedWipe<QString> wipe(plain);
        return text.Matches(plain);
    };
    if (FUserName.Applies() && !plainTest(FUserName, item.GetLogin()))
        return false;
    if (FURL.Applies() && !plainTest(FURL, item.GetURL()))
        return false;
    if (FComments.Applies() && !plainTest(FComments, item.GetComment()))
        return false;
    if (!C.Password.isEmpty()) {
        // Readability is asked before GetPass is called; passkeys and items whose password can't
        // be read are never hits once a password is given.
        if (item.InfoClass() == icPasskey || !item.CanReadPass())
            return false;
        QString plain = item.GetPass();
        fl::ScopedWipe<QString> wipe(plain);
        // Unlike the other texts, the password is compared with its case and without masks, so "*"
        // and "?" are searched for literally.
        if (!plain.contains(C.Password, Qt::CaseSensitive))
            return false;
    }
    if (FCustomFields.Applies()) {
        bool found = false;
        // One matching field is enough. Only the values are tested, not the field names.
        for (const auto& field : item.GetFields()) {
            if (plainTest(FCustomFields, field->GetValue())) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

void TSearchPassMatcher::Scan(const TInfo2Items& collection, std::vector<TInfo2Item*>& hits) const
{
    for (const auto& owned : collection) {
        TInfo2Item* item = owned.get();
        // Descending comes before the tests of the folder itself, so a folder whose own kind is
        // unchecked still has its content searched.
        if (item->IsGroup() && C.SubFolders)
            Scan(item->SubItems(), hits);
        const int kind = int(item->InfoClass());
        // The range check must precede the lookup in Kinds, which has exactly kInfoClassCount
        // elements.
        if (!item->CanUse() || kind < 0 || kind >= kInfoClassCount || !C.Kinds[size_t(kind)])
            continue;
        if (IsHit(*item))
            hits.push_back(item);
    }
}

// ---------------------------------------------------------------------------------------------

void TSearchPassModel::SetItems(std::vector<TInfo2Item*> items)
{
    // The list keeps bare pointers that data() and sort() follow, so the items must stay alive
    // until the list is replaced. The reset makes attached views drop their old indexes.
    beginResetModel();
    FItems = std::move(items);
    endResetModel();
}

// The table is flat: a valid parent is a cell, and cells have no children.
int TSearchPassModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FItems.size()); }

int TSearchPassModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

namespace {

QString ColumnText(const TInfo2Item& item, int column)
{
    switch (column) {
    case TSearchPassModel::colDescription: return item.ID();
    case TSearchPassModel::colModified: return DateTimeToDisplayStr(item.CDate());
    case TSearchPassModel::colExpiry: return ExpiryDateToStr(item);
    case TSearchPassModel::colUserName: return item.GetLogin();
    case TSearchPassModel::colURL: return item.GetURL();
    case TSearchPassModel::colPath: return item.FullPath();
    case TSearchPassModel::colComments: return item.GetComment();
    case TSearchPassModel::colTags: return item.Tags();
    default: return QString();
    }
}

} // namespace

QVariant TSearchPassModel::data(const QModelIndex& index, int role) const
{
    const TInfo2Item* item = index.isValid() ? Item(index.row()) : nullptr;
    if (!item)
        return {};
    if (role == Qt::DisplayRole) {
        QString text = ColumnText(*item, index.column());
        // The pair "\r\n" is replaced before the single "\n"; the other way round would leave a
        // stray "\r" in the one-line cell.
        if (index.column() == colComments)
            text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\n', u' ');
        return text;
    }
    if (role == Qt::DecorationRole && Images) {
        if (index.column() == colImportance) {
            // Only importance 0 and 2 get an image; the middle value 1 leaves the cell empty.
            if (item->Importance() == 0)
                return Images(120);
            if (item->Importance() == 2)
                return Images(121);
        } else if (index.column() == colDescription) {
            return Images(GetEntryImageIndex(Database, *item));
        }
    }
    return {};
}

QVariant TSearchPassModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Indexed by section, so the order has to follow the column enum.
    static const char* const ids[colCount] = {"colImportance", "colDescription", "colModified",
                                              "colExpiry",     "colUserName",    "colURL",
                                              "colPath",       "colComments",    "colTags"};
    return section >= 0 && section < colCount ? LangText("TfrmSearchPass", ids[section]) : QVariant();
}

int TSearchPassModel::Compare(const TInfo2Item& a, const TInfo2Item& b, int column)
{
    // This test comes before the column is looked at, so a folder and an entry never compare as
    // equal.
    if (a.IsGroup() != b.IsGroup())
        return a.IsGroup() ? -1 : 1;
    auto dates = [](TDateTime x, TDateTime y) { return x < y ? -1 : (x > y ? 1 : 0); };
    switch (column) {
    case colImportance: return a.Importance() - b.Importance();
    case colModified: return dates(a.CDate(), b.CDate());
    case colExpiry: return dates(a.EDate(), b.EDate());
    case colDescription:
    case colUserName:
    case colURL:
    case colPath:
    case colComments: {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseSensitive);
        return collator.compare(ColumnText(a, column), ColumnText(b, column));
    }
    default: return 0;
    }
}

// Sorts a list of keys, writes the items back in that order, then moves the persistent indexes so
// that selection and current row stay with their items.
void TSearchPassModel::sort(int column, Qt::SortOrder order)
{
    // Keys made once: user names, URLs and comments are decrypted for each row, not each pair.
    struct TKey {
        TInfo2Item* Item;
        QCollatorSortKey Text;
    };
    const bool textColumn = column == colDescription || column == colUserName || column == colURL ||
                            column == colPath || column == colComments;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::vector<TKey> keys;
    keys.reserve(FItems.size());
    for (TInfo2Item* item : FItems) {
        QString text;
        // An item whose text can't be obtained keeps an empty key instead of aborting the whole
        // sort.
        try {
            if (textColumn)
                text = ColumnText(*item, column);
        } catch (...) {
        }
        keys.push_back({item, collator.sortKey(text)});
    }
    auto compare = [&](const TKey& a, const TKey& b) {
        try {
            // Mixed pairs and the columns without text keys go through Compare; the prepared keys
            // are used only between two folders or two entries.
            if (a.Item->IsGroup() != b.Item->IsGroup() || !textColumn)
                return Compare(*a.Item, *b.Item, column);
            return a.Text.compare(b.Text);
        } catch (...) {
            return 0; // a failing comparison counts as equal
        }
    };
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // The persistent indexes hold old row numbers, so the former order is needed to tell which
    // item each one meant.
    std::vector<TInfo2Item*> old = FItems;
    std::stable_sort(keys.begin(), keys.end(), [&](const TKey& a, const TKey& b) {
        // Descending swaps the arguments rather than reversing the result, so equal rows keep
        // their previous order in both directions.
        return order == Qt::AscendingOrder ? compare(a, b) < 0 : compare(b, a) < 0;
    });
    for (size_t i = 0; i < keys.size(); ++i)
        FItems[i] = keys[i].Item;
    QModelIndexList after;
    for (const QModelIndex& index : before) {
        const auto it = std::find(FItems.begin(), FItems.end(), old[size_t(index.row())]);
        after << this->index(int(it - FItems.begin()), index.column());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
