// The entry list model: nodes of entries and group headers, fillers, cell texts and pictures,
// and the sort (keys made once per sort; passwords decrypted for that sort only and wiped).
#include "views/flViewModels.h"

#include "model/flPassFile.h"
#include "platform/flWipe.h"
#include "services/flGlobalTexts.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "views/flViewImages.h"
#include "views/flViewTexts.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <algorithm>
#include <cstring>
#include <optional>

#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <string>

namespace {

QString FolderGroupCaption()
{
    return GlobalTexts().strSGroup.isEmpty() ? QStringLiteral("Folder") : GlobalTexts().strSGroup;
}

// The fixed length shows that a password exists but not how long it is.
constexpr const char kPasswordMask[] = "*******************"; // 19

// The columns that sort by collation keys made ahead. The password column is not among them: its
// texts take their own path in sort and are wiped afterwards.
bool IsTextColumn(int column)
{
    switch (column) {
    case colDescription: case colURL: case colUsername: case colType: case colCategory: case colComments:
        return true;
    default: return false;
    }
}

// Gives the sign and not the difference, because a difference cut to an int would make close
// moments equal: 0.25 and 0.75 differ by 0.5, which becomes 0.
int CompareDates(TDateTime a, TDateTime b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

// The three captions set here have no id in LoadHeaderTexts, so a later UpdateTexts leaves them,
// or whatever SetHeaderText has put in their place, as they are.
TEntryListModel::TEntryListModel(QObject* parent) : QAbstractItemModel(parent)
{
    LoadHeaderTexts();
    FHeaders[colLocation] = ViewText("IDS_18");
    FHeaders[colImportance] = QStringLiteral("!");
    FHeaders[colNumber] = QStringLiteral("#");
}

// The ids stand in column order, so a new column needs its place in the table too. A null id
// leaves that caption alone.
void TEntryListModel::LoadHeaderTexts()
{
    // The location column's caption depends on the list's mode: its owner sets it.
    static const char* const ids[kEntryColumnCount] = {
        nullptr, nullptr, "colDescription", nullptr, "colURL", "colUsername", "colPassword", "colType",
        "colModified", "colExpiry", "colCategory", "colComments", "colAccessed", nullptr};
    for (int i = 0; i < kEntryColumnCount; ++i)
        if (ids[i])
            FHeaders[i] = ViewText(ids[i]);
}

// Renews the program's own texts in headers, group captions and cells by signals alone. The nodes
// are kept, so indexes held by the views stay valid.
void TEntryListModel::UpdateTexts()
{
    LoadHeaderTexts();
    emit headerDataChanged(Qt::Horizontal, 0, kEntryColumnCount - 1);
    // Group headers named by the program; a category header shows the user's own name.
    for (TNode* node : FTop) {
        if (node->Data.Entry)
            continue;
        // In type grouping the GroupID is -1 for folders and the class number otherwise, which is
        // enough to make the caption again. In the other modes just the -1 header, for items
        // without a category, has a caption of the program's own.
        if (FGroupMode == 1)
            node->Data.GroupCaption = node->Data.GroupID == -1 ? FolderGroupCaption()
                                                               : InfoClassToStr(TInfoClass(node->Data.GroupID));
        else if (node->Data.GroupID == -1)
            node->Data.GroupCaption = ViewText("IDS_770");
        else
            continue;
        const QModelIndex index = IndexOf(node);
        emit dataChanged(index, index.siblingAtColumn(kEntryColumnCount - 1));
    }
    // Cells that show program texts (the type column) are painted anew.
    if (!FTop.empty())
        emit dataChanged(index(0, 0), index(int(FTop.size()) - 1, kEntryColumnCount - 1));
    // dataChanged covers rows below a single parent, so the children of each header need a signal
    // of their own.
    for (const TNode* header : FTop)
        if (!header->Children.empty())
            emit dataChanged(IndexOf(header->Children.front()), IndexOf(header->Children.back(), kEntryColumnCount - 1));
}

TEntryListModel::~TEntryListModel() = default;

void TEntryListModel::SetHeaderText(int column, const QString& text)
{
    if (column < 0 || column >= kEntryColumnCount || FHeaders[column] == text)
        return;
    FHeaders[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString TEntryListModel::HeaderText(int column) const
{
    return column >= 0 && column < kEntryColumnCount ? FHeaders[column] : QString();
}

// ---- filling ----

void TEntryListModel::ResetCounts()
{
    FTotal = 0;
    FHidden = 0;
}

// A fill with nothing in it: the views see one model reset.
void TEntryListModel::Clear()
{
    BeginFill();
    EndFill();
}

// Starts a model reset and empties the list. Until EndFill, AppendItems and sort send no row or
// layout signals, because the reset covers them. A second call during a fill does nothing, and the
// calls do not nest: the first EndFill closes the fill. Node pointers taken earlier are invalid
// from here on.
void TEntryListModel::BeginFill()
{
    if (FFilling)
        return;
    FFilling = true;
    // Has to come before the first node goes, so that the views are told before the rows they know
    // disappear.
    beginResetModel();
    FTop.clear();
    FNodes.clear();
    FFavoritePos.clear();
    ResetCounts();
}

void TEntryListModel::EndFill()
{
    if (!FFilling)
        return;
    FFilling = false;
    endResetModel();
}

// Nodes are reached by pointer from FTop, Children, Parent and the model indexes, so FNodes must
// keep its elements in place while it grows. Id is the position in FNodes, and sort uses it as the
// index into its key arrays; removing a single element from FNodes would break that.
TEntryListModel::TNode* TEntryListModel::NewNode(TNode* parent)
{
    TNode& node = FNodes.emplace_back();
    node.Id = int(FNodes.size()) - 1;
    node.Parent = parent;
    return &node;
}

// Finds the header of an information class, or of the folders when groupId is -1. Without create,
// a missing header gives null. A new one goes to the end, and its final place comes from the sort.
TEntryListModel::TNode* TEntryListModel::FindTypeGroupNode(int groupId, bool create)
{
    for (TNode* node : FTop)
        if (!node->Data.Entry && node->Data.GroupID == groupId)
            return node;
    if (!create)
        return nullptr;
    TNode* header = NewNode(nullptr);
    header->Data.GroupID = groupId;
    header->Data.GroupCaption = groupId == -1 ? FolderGroupCaption() : InfoClassToStr(TInfoClass(groupId));
    header->Row = int(FTop.size());
    FTop.push_back(header);
    return header;
}

// Named categories are matched by caption without regard to case, so "Bank" and "bank" share one
// header, captioned by whichever came first. The header for items without a category is known by
// its GroupID -1 instead, which keeps it apart from a user category that happens to bear the same
// caption.
TEntryListModel::TNode* TEntryListModel::FindCategoryGroupNode(const QString& category, bool create)
{
    for (TNode* node : FTop) {
        if (node->Data.Entry)
            continue;
        if (category.isEmpty() ? node->Data.GroupID == -1
                               : node->Data.GroupID != -1 &&
                                     node->Data.GroupCaption.compare(category, Qt::CaseInsensitive) == 0)
            return node;
    }
    if (!create)
        return nullptr;
    TNode* header = NewNode(nullptr);
    if (category.isEmpty()) {
        header->Data.GroupID = -1;
        header->Data.GroupCaption = ViewText("IDS_770");
    } else {
        header->Data.GroupCaption = category;
    }
    // Row must equal the position in FTop, since IndexOf builds an index from it without
    // searching.
    header->Row = int(FTop.size());
    FTop.push_back(header);
    return header;
}

// The caller passes the grouping: favourites and templates give 0 and stay flat whatever
// FGroupMode is. In type grouping folders share the header -1; in category grouping they go by
// their own category, as entries do.
TEntryListModel::TNode* TEntryListModel::AddItem(TInfo2Item* item, bool hidden, int groupMode)
{
    TNode* parent = nullptr;
    if (groupMode == 1)
        parent = FindTypeGroupNode(item->IsGroup() ? -1 : int(item->InfoClass()), true);
    else if (groupMode == 2)
        parent = FindCategoryGroupNode(item->Category(), true);
    return AddItemNode(parent, item, hidden);
}

// A hidden item still gets a node and counts in FTotal, but it enters no sibling list and counts
// in FHidden as well. It therefore has no row and no valid index, while DeleteItem can still find
// it through FNodes.
TEntryListModel::TNode* TEntryListModel::AddItemNode(TNode* parent, TInfo2Item* item, bool hidden)
{
    TNode* node = NewNode(parent);
    node->Data.Entry = item;
    ++FTotal;
    // A view id of zero leaves the item's tag untouched.
    if (FViewId)
        item->SetTag(FViewId);
    if (hidden) {
        node->Hidden = true;
        ++FHidden;
        return node;
    }
    std::vector<TNode*>& siblings = parent ? parent->Children : FTop;
    node->Row = int(siblings.size());
    siblings.push_back(node);
    return node;
}

namespace {
// Every entry of a database's folders at any depth; folders are entered, not visited.
void ForEachEntry(TInfo2Items& collection, const std::function<void(TInfo2Item*)>& visit)
{
    for (const auto& owned : collection) {
        if (owned->IsGroup())
            ForEachEntry(owned->SubItems(), visit);
        else
            visit(owned.get());
    }
}
} // namespace

// Adds the items at the top level, without headers. The hidden list may be shorter than items;
// those beyond its end are shown.
void TEntryListModel::AppendItems(const std::vector<TInfo2Item*>& items, const std::vector<bool>& hidden)
{
    // beginInsertRows needs the exact range before the first node goes in. Three items with hidden
    // = {true} make two rows, and after four existing rows these are 4 and 5. When none is shown
    // there is no range to announce.
    int shown = 0;
    for (size_t i = 0; i < items.size(); ++i)
        shown += i < hidden.size() && hidden[i] ? 0 : 1;
    const int first = int(FTop.size());
    if (shown > 0 && !FFilling)
        beginInsertRows(QModelIndex(), first, first + shown - 1);
    for (size_t i = 0; i < items.size(); ++i)
        AddItemNode(nullptr, items[i], i < hidden.size() && hidden[i]);
    if (shown > 0 && !FFilling)
        endInsertRows();
}

// Shows the direct content of one folder, with subfolders as items of their own. A null collection
// gives an empty list.
void TEntryListModel::PopulateEntries(TInfo2Items* collection, bool hideExpired)
{
    BeginFill();
    if (collection) {
        for (const auto& item : *collection)
            AddItem(item.get(), hideExpired && item->Expired(), FGroupMode);
    }
    EndFill();
}

// Also tidies the database's own list: a fingerprint for which FindItem gives nothing is removed
// from Favorites. The walk runs backwards so that a removal leaves the positions still to come
// alone, which also means that nodes are made from the last favourite to the first.
void TEntryListModel::PopulateFavorites(bool hideExpired)
{
    BeginFill();
    if (FDatabase) {
        QStringList& favorites = FDatabase->Favorites;
        for (int i = favorites.size() - 1; i >= 0; --i) {
            TInfo2Item* item = FDatabase->FindItem(favorites[i]);
            if (!item) {
                favorites.removeAt(i);
                continue;
            }
            AddItem(item, hideExpired && item->Expired(), 0);
        }
    }
    EndFill();
}

// The value 255 takes every class. ForEachEntry does not pass folders on, so no folder header
// arises here, and type headers are made whatever FGroupMode is.
void TEntryListModel::PopulateTypes(int infoClass, bool hideExpired)
{
    BeginFill();
    if (FDatabase)
        ForEachEntry(FDatabase->Passwords(), [&](TInfo2Item* item) {
            if (infoClass == 255 || int(item->InfoClass()) == infoClass)
                AddItemNode(FindTypeGroupNode(int(item->InfoClass()), true), item, hideExpired && item->Expired());
        });
    EndFill();
}

// Entries without a category are left out, so their -1 header does not arise here. An empty
// argument takes all entries that have a category.
void TEntryListModel::PopulateCategories(const QString& category, bool hideExpired)
{
    BeginFill();
    if (FDatabase)
        ForEachEntry(FDatabase->Passwords(), [&](TInfo2Item* item) {
            if (item->Category().isEmpty())
                return;
            if (!category.isEmpty() && item->Category().compare(category, Qt::CaseInsensitive) != 0)
                return;
            AddItemNode(FindCategoryGroupNode(item->Category(), true), item, hideExpired && item->Expired());
        });
    EndFill();
}

void TEntryListModel::PopulateTemplates()
{
    BeginFill();
    if (FDatabase)
        for (const auto& item : FDatabase->InfoTemplates())
            AddItem(item.get(), false, 0);
    EndFill();
}

// ---- lookups ----

TEntryListModel::TNode* TEntryListModel::Node(const QModelIndex& index) const
{
    // An index of another model, such as a proxy, carries that model's pointer and must be turned
    // away before the cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<TNode*>(index.internalPointer());
}

// The pointer is good until BeginFill empties FNodes.
TNodeEntry* TEntryListModel::NodeData(const QModelIndex& index) const
{
    TNode* node = Node(index);
    return node ? &node->Data : nullptr;
}

TInfo2Item* TEntryListModel::ItemAt(const QModelIndex& index) const
{
    TNode* node = Node(index);
    return node ? node->Data.Entry : nullptr;
}

// Counts the entries and leaves out headers. The range is clipped to the rows that exist: with
// five rows, asking for 3 to 9 looks at rows 3 and 4.
int TEntryListModel::ItemRows(const QModelIndex& parent, int first, int last) const
{
    // The rows index() would reach below parent.
    const std::vector<TNode*>* rows = &FTop;
    if (parent.isValid()) {
        TNode* node = Node(parent);
        if (!node || parent.column() != 0)
            return 0;
        rows = &node->Children;
    }
    int count = 0;
    const int end = std::min(last, int(rows->size()) - 1);
    for (int row = std::max(first, 0); row <= end; ++row)
        if ((*rows)[size_t(row)]->Data.Entry)
            ++count;
    return count;
}

// Relies on Row being equal to the position among the siblings, so code that changes a sibling
// list must renumber it. A hidden or forgotten node has no position and gives an invalid index.
QModelIndex TEntryListModel::IndexOf(const TNode* node, int column) const
{
    if (!node || node->Hidden)
        return {};
    return createIndex(node->Row, column, const_cast<TNode*>(node));
}

// Visits the shown nodes in display order, each header before its children, until visit returns
// false. It goes two levels deep, which is all the model has.
void TEntryListModel::Walk(const std::function<bool(const QModelIndex&)>& visit) const
{
    for (TNode* node : FTop) {
        if (!visit(IndexOf(node)))
            return;
        for (TNode* child : node->Children)
            if (!visit(IndexOf(child)))
                return;
    }
}

// Hidden nodes are not walked, so an item filtered out of the list is reported as absent.
QModelIndex TEntryListModel::FindNodeByEntry(const TInfo2Item* item) const
{
    QModelIndex found;
    if (!item)
        return found;
    Walk([&](const QModelIndex& index) {
        if (Node(index)->Data.Entry == item) {
            found = index;
            return false;
        }
        return true;
    });
    return found;
}

QModelIndex TEntryListModel::FindEntryNodeByFinger(const QString& fingerprint) const
{
    QModelIndex found;
    Walk([&](const QModelIndex& index) {
        const TInfo2Item* item = Node(index)->Data.Entry;
        if (item && item->FingerPrint().compare(fingerprint, Qt::CaseInsensitive) == 0) {
            found = index;
            return false;
        }
        return true;
    });
    return found;
}

void TEntryListModel::UpdateItem(const TInfo2Item* item)
{
    const QModelIndex index = FindNodeByEntry(item);
    if (index.isValid())
        emit dataChanged(index, index.siblingAtColumn(kEntryColumnCount - 1));
}

// Goes through all of FNodes and does not stop at the first match, so hidden nodes and a second
// node of the same item are dealt with too. The nodes remain in FNodes as dead ones, which keeps
// each Id equal to its position.
void TEntryListModel::DeleteItem(const TInfo2Item* item, bool dropEmptyHeader)
{
    if (!item)
        return;
    for (TNode& node : FNodes) {
        if (node.Data.Entry != item)
            continue;
        if (!node.Hidden) {
            TNode* header = node.Parent;
            std::vector<TNode*>& siblings = header ? header->Children : FTop;
            beginRemoveRows(header ? IndexOf(header) : QModelIndex(), node.Row, node.Row);
            // The later siblings move up by one, so they are renumbered before endRemoveRows, when
            // the views start asking for indexes again.
            siblings.erase(siblings.begin() + node.Row);
            for (size_t i = size_t(node.Row); i < siblings.size(); ++i)
                siblings[i]->Row = int(i);
            endRemoveRows();
            // The header goes in a removal of its own, begun after the child's has ended, because
            // each begin must be closed by its end before the next row change.
            if (dropEmptyHeader && header && !header->Data.Entry && header->Children.empty()) {
                const int row = header->Row;
                beginRemoveRows(QModelIndex(), row, row);
                FTop.erase(FTop.begin() + row);
                for (size_t i = size_t(row); i < FTop.size(); ++i)
                    FTop[i]->Row = int(i);
                endRemoveRows();
            }
        } else {
            --FHidden;
        }
        // Comes last, because ForgetNode sets Hidden and the branches above need its earlier
        // value.
        ForgetNode(node);
    }
}

// ---- texts and pictures ----

int TEntryListModel::ItemNumber(const TInfo2Item* item) const
{
    // The number is zero-based and CellText adds 1. In the favourites view it is the place in
    // Favorites, or -1 when absent. While sort runs, FFavoritePos holds these places, so an item
    // costs one hash look-up; when that map is empty the list itself is searched.
    if (FMode == vmFavorites && FDatabase) {
        if (!FFavoritePos.isEmpty())
            return FFavoritePos.value(item->FingerPrint(), -1);
        return FDatabase->Favorites.indexOf(item->FingerPrint());
    }
    return item->Index();
}

QString TEntryListModel::CellText(const TNode* node, int column) const
{
    if (!node)
        return QString();
    const TInfo2Item* item = node->Data.Entry;
    // A header has text in the description column and nowhere else.
    if (!item)
        return column == colDescription ? node->Data.GroupCaption : QString();
    switch (column) {
    case colDescription: return item->ID();
    case colNumber: return QString::number(ItemNumber(item) + 1);
    case colURL: return item->GetURL();
    case colUsername: return item->GetLogin();
    case colPassword:
        // The real password is given out when the item can be read and its second key is at hand.
        // The password sort takes its texts from here too, so passwords that cannot be read all
        // sort as the same mask, and missing ones as empty text.
        if (item->CanRead(true) && item->IsSecondKeyAvailable())
            return item->GetPass();
        return item->HasPass() ? QString::fromLatin1(kPasswordMask) : QString();
    case colType: return item->IsGroup() ? FolderGroupCaption() : InfoClassToStr(item->InfoClass());
    case colModified: return DateTimeToDisplayStr(item->CDate());
    case colExpiry: return ExpiryDateToStr(*item);
    case colCategory: return item->Category();
    case colComments: return item->GetComment();
    case colAccessed: return DateTimeToDisplayStr(item->LastAccessed());
    case colLocation:
        if (item->Collection() && item->Collection()->IsTrash())
            return const_cast<TInfo2Item*>(item)->GetOriginalLoocation();
        return item->GetLocation();
    default: return QString();
    }
}

int TEntryListModel::CellImage(const TNode* node, int column) const
{
    const TInfo2Item* item = node ? node->Data.Entry : nullptr;
    if (!item)
        return -1;
    switch (column) {
    case colImportance:
        // Expiry goes before importance: an expired item shows 122 even when its importance is 0
        // or 2. An importance other than these two has no picture.
        if (item->Expired())
            return 122;
        return item->Importance() == 0 ? 120 : (item->Importance() == 2 ? 121 : -1);
    case colDescription: return GetEntryImageIndex(FDatabase, *item);
    case colUsername:
    case colPassword: return item->IsLink() ? 108 : -1;
    default: return -1;
    }
}

// ---- sorting ----

struct TEntryListModel::TSortKeys {
    std::unique_ptr<TCollationKeys> Text; // by node id
    std::vector<QString> Plain;           // passwords of this sort, wiped afterwards
    // Runs whenever the keys go out of scope in sort, so the texts collected for a password sort
    // are wiped on the way out.
    ~TSortKeys()
    {
        for (QString& text : Plain)
            fl::SecureClear(text);
    }
};

namespace {

// The collator of the user's locale with its default (case-sensitive) strength.
class TIcuCollator {
public:
    // When opening fails FCollator stays null, which operator bool reports. Test that before
    // calling Append or Compare, since both hand the pointer straight to ICU.
    TIcuCollator()
    {
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray name = QLocale().name().toLatin1();
        FCollator = ucol_open(name == "C" ? "" : name.constData(), &status);
        if (U_FAILURE(status) && FCollator) {
            ucol_close(FCollator);
            FCollator = nullptr;
        }
    }
    ~TIcuCollator()
    {
        if (FCollator)
            ucol_close(FCollator);
    }
    // A copy would close the same collator a second time.
    TIcuCollator(const TIcuCollator&) = delete;
    TIcuCollator& operator=(const TIcuCollator&) = delete;
    explicit operator bool() const { return FCollator != nullptr; }
    // Appends the key of the text (with its terminating zero) and returns its offset.
    int64_t Append(const QString& text, std::vector<char>& arena) const
    {
        const int64_t offset = int64_t(arena.size());
        const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
        // A first guess at the size. ucol_getSortKey returns the length it needs even when the
        // room is too small, so one more pass fits: ten characters get 56 bytes, and an answer of
        // 70 repeats the call with 70.
        size_t room = size_t(text.size()) * 4 + 16;
        for (;;) {
            arena.resize(size_t(offset) + room);
            const int32_t length = ucol_getSortKey(FCollator, chars, int32_t(text.size()),
                                                   reinterpret_cast<uint8_t*>(arena.data() + offset), int32_t(room));
            if (length > 0 && size_t(length) <= room) {
                // Gives back the unused room, so the next key starts right behind this one's
                // terminating zero.
                arena.resize(size_t(offset) + size_t(length));
                return offset;
            }
            // No key could be made. A lone zero stands in as an empty key, which sorts before the
            // others and keeps the offset valid.
            if (length <= 0) {
                arena.resize(size_t(offset));
                arena.push_back('\0');
                return offset;
            }
            room = size_t(length);
        }
    }

    UCollator* Handle() const { return FCollator; }
    int Compare(const QString& a, const QString& b) const
    {
        return int(ucol_strcoll(FCollator, reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                                reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size())));
    }

private:
    UCollator* FCollator = nullptr;
};

} // namespace

namespace {

// Made on first use and kept for the life of the program, so the locale in force at that moment
// decides the order.
const TIcuCollator& ViewIcuCollator()
{
    static const TIcuCollator collator;
    return collator;
}

// One byte of primary and one of tertiary weight per ASCII character, ranked from the
// collator's own keys of single characters. Usable when no contraction of the collation consists
// of ASCII characters only, every character has one weight (or none at all) and all share one
// secondary weight: then comparing these keys orders plain ASCII texts exactly as the collator.
struct TAsciiWeights {
    bool Usable = false;
    uint8_t Primary[128] = {};  // 0: ignorable; else rank + 2
    uint8_t Tertiary[128] = {}; // rank + 2

    // Each early return leaves Usable false, and the caller then has to use the collator's full
    // keys. The two weight tables are filled after all checks have passed.
    explicit TAsciiWeights(UCollator* collator)
    {
        if (!collator)
            return;
        UErrorCode status = U_ZERO_ERROR;
        USet* contractions = uset_openEmpty();
        USet* expansions = uset_openEmpty();
        ucol_getContractionsAndExpansions(collator, contractions, expansions, false, &status);
        bool asciiContraction = U_FAILURE(status);
        // An ASCII character that expands has more than one weight, which a single byte cannot
        // stand for.
        for (UChar32 c = 0; c < 128 && !asciiContraction; ++c)
            asciiContraction = uset_contains(expansions, c);
        UChar buffer[64];
        for (int32_t i = 0; !asciiContraction && i < uset_getItemCount(contractions); ++i) {
            UChar32 start = 0, end = 0;
            status = U_ZERO_ERROR;
            const int32_t length = uset_getItem(contractions, i, &start, &end, buffer, 64, &status);
            // A length of 0 means a range of single characters, while a string is a contraction.
            // One that contains a character from 128 up cannot occur in plain ASCII text, so it
            // does not count against the short keys.
            bool ascii = length > 0;
            for (int32_t j = 0; j < length && ascii; ++j)
                ascii = buffer[j] < 128;
            asciiContraction = ascii;
        }
        uset_close(contractions);
        uset_close(expansions);
        if (asciiContraction)
            return;
        // An empty primaries[c] marks an ignorable character: its weights stay 0 and the key
        // builder passes over it.
        std::vector<std::string> primaries[128];
        std::string tertiaries[128];
        std::string secondary;
        for (int c = 0; c < 128; ++c) {
            const UChar ch = UChar(c);
            uint8_t key[64];
            const int32_t length = ucol_getSortKey(collator, &ch, 1, key, sizeof key);
            if (length <= 0 || length > int32_t(sizeof key))
                return;
            // An ICU sort key separates its levels by the byte 1 and ends with 0, which the loop
            // leaves out. At the default strength three levels are expected: primary, secondary
            // and tertiary.
            std::vector<std::string> segments(1);
            for (int32_t i = 0; i < length - 1; ++i) {
                if (key[i] == 1)
                    segments.emplace_back();
                else
                    segments.back().push_back(char(key[i]));
            }
            if (segments.size() != 3)
                return;
            // Without a primary weight the character gets no byte in the short key. That is right
            // just when it has no lower weight either; otherwise the collator would see a
            // difference that the key loses.
            if (segments[0].empty()) {
                if (!segments[1].empty() || !segments[2].empty())
                    return;
                continue;
            }
            // The first character with weights sets the secondary weight and the others must match
            // it. That level then never decides between two texts of equal primaries, so the short
            // keys can omit it.
            if (secondary.empty())
                secondary = segments[1];
            if (segments[1] != secondary || segments[2].empty())
                return;
            primaries[c] = {segments[0]};
            tertiaries[c] = segments[2];
        }
        std::vector<std::string> ranks, tranks;
        for (int c = 0; c < 128; ++c)
            if (!primaries[c].empty()) {
                ranks.push_back(primaries[c][0]);
                tranks.push_back(tertiaries[c]);
            }
        // Once sorted and free of duplicates, a weight's position in the list is its rank.
        // Characters of equal primary weight, such as "a" and "A", share that rank and differ in
        // the tertiary one.
        for (auto* list : {&ranks, &tranks}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
        if (ranks.size() > 250 || tranks.size() > 250)
            return;
        for (int c = 0; c < 128; ++c) {
            if (primaries[c].empty())
                continue;
            // Ranks are shifted by 2 because 0 ends a key and 1 separates its levels. Rank 0
            // becomes 2, and the last of 250 ranks becomes 251, which still fits a byte.
            Primary[c] = uint8_t(std::lower_bound(ranks.begin(), ranks.end(), primaries[c][0]) - ranks.begin() + 2);
            Tertiary[c] = uint8_t(std::lower_bound(tranks.begin(), tranks.end(), tertiaries[c]) - tranks.begin() + 2);
        }
        Usable = true;
    }
};

const TAsciiWeights& ViewAsciiWeights()
{
    static const TAsciiWeights weights(ViewIcuCollator().Handle());
    return weights;
}

bool IsAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 128)
            return false;
    return true;
}

} // namespace

// Without a collator Qt's own locale-aware comparison takes over.
int CompareViewText(const QString& a, const QString& b)
{
    const TIcuCollator& collator = ViewIcuCollator();
    return collator ? collator.Compare(a, b) : QString::localeAwareCompare(a, b);
}

// Builds one zero-terminated key for each text, all in a single arena, so that a byte comparison
// of two keys gives the collator's order. A null text keeps the offset -1 and has no key. The
// short ASCII form serves either all the texts or none, since keys of the two forms cannot be
// compared with each other.
TCollationKeys::TCollationKeys(const std::vector<const QString*>& texts)
{
    FOffset.assign(texts.size(), -1);
    const TIcuCollator& collator = ViewIcuCollator();
    if (!collator)
        return;
    const TAsciiWeights& weights = ViewAsciiWeights();
    FAscii = weights.Usable && std::all_of(texts.begin(), texts.end(),
                                           [](const QString* t) { return !t || IsAscii(*t); });
    FArena.reserve(texts.size() * 24);
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString* text = texts[i];
        if (!text)
            continue;
        if (!FAscii) {
            FOffset[i] = collator.Append(*text, FArena);
            continue;
        }
        FOffset[i] = int64_t(FArena.size());
        // All primary bytes come first, then the separator 1, then the tertiary bytes. If "a" and
        // "b" had the ranks 0 and 1, "ab" would start with 2 3 1 and "a" with 2 1: the separator
        // is below any weight, so the shorter text comes first. Tertiary differences, such as
        // case, count when all primaries are equal.
        for (const QChar c : *text)
            if (const uint8_t p = weights.Primary[c.unicode()])
                FArena.push_back(char(p));
        FArena.push_back(char(1));
        for (const QChar c : *text)
            if (weights.Primary[c.unicode()])
                FArena.push_back(char(weights.Tertiary[c.unicode()]));
        FArena.push_back(char(0));
    }
}

// The pointer leads into the arena and is good as long as this object lives. An index out of
// range, or a text without a key, gives null.
const char* TCollationKeys::Key(size_t index) const
{
    const int64_t offset = index < FOffset.size() ? FOffset[index] : -1;
    return offset < 0 ? nullptr : FArena.data() + offset;
}

// Compares two nodes straight from their items. SortNodes comes here when at least one side is a
// header; two entries are compared there by values gathered beforehand.
int TEntryListModel::CompareNodes(const TNode* a, const TNode* b, int column) const
{
    const TInfo2Item* ia = a->Data.Entry;
    const TInfo2Item* ib = b->Data.Entry;
    if (ia && ib) {
        // For a folder against an entry this gives 0 - 1 = -1, so folders come first in ascending
        // order and last in descending order. The number column is exempt and follows the
        // positions alone.
        if (ia->IsGroup() != ib->IsGroup() && column != colNumber)
            return int(ib->IsGroup()) - int(ia->IsGroup());
        switch (column) {
        case colImportance: return ia->Importance() - ib->Importance();
        case colNumber: return ItemNumber(ia) - ItemNumber(ib);
        case colModified: return CompareDates(ia->CDate(), ib->CDate());
        case colExpiry: return CompareDates(ia->EDate(), ib->EDate());
        case colAccessed: return CompareDates(ia->LastAccessed(), ib->LastAccessed());
        default:
            if (IsTextColumn(column) || column == colPassword) {
                return CompareViewText(CellText(a, column), CellText(b, column));
            }
            return 0;
        }
    }
    // Headers keep an order of their own whatever column is sorted: by class number in type
    // grouping, where the folders' -1 against class 3 gives -4 and goes first, and by caption in
    // category grouping.
    if (FGroupMode == 1)
        return a->Data.GroupID - b->Data.GroupID;
    if (FGroupMode == 2)
        return CompareViewText(a->Data.GroupCaption, b->Data.GroupCaption);
    return 0;
}

// Gathers each node's value once, sorts these records, then writes the order back into nodes and
// renumbers Row. The keys must have been filled by sort for this very column, since they are
// looked up by node Id.
void TEntryListModel::SortNodes(std::vector<TNode*>& nodes, int column, Qt::SortOrder order, TSortKeys& keys) const
{
    // The comparison reads only this contiguous record, not the entries themselves.
    struct TKeyed {
        TNode* Node;
        const char* Key;
        uint64_t Prefix[2]; // the key's first sixteen bytes, most significant first
        double Value;
        int Folder; // -1 no entry (a header), 0 entry, 1 folder
    };
    const bool text = IsTextColumn(column);
    std::vector<TKeyed> keyed;
    keyed.reserve(nodes.size());
    for (TNode* node : nodes) {
        const TInfo2Item* item = node->Data.Entry;
        TKeyed k{node, nullptr, {0, 0}, 0, item ? (item->IsGroup() ? 1 : 0) : -1};
        if (item) {
            switch (column) {
            case colImportance: k.Value = item->Importance(); break;
            case colNumber: k.Value = ItemNumber(item); break;
            case colModified: k.Value = item->CDate(); break;
            case colExpiry: k.Value = item->EDate(); break;
            case colAccessed: k.Value = item->LastAccessed(); break;
            default:
                if (text && keys.Text && (k.Key = keys.Text->Key(size_t(node->Id)))) {
                    // Packs the bytes so that comparing two integers equals comparing the bytes in
                    // turn: byte 0 goes to the top of Prefix[0], byte 7 to its lowest eight bits
                    // and byte 8 to the top of Prefix[1]. A shorter key leaves zeros behind, which
                    // sort low just as its terminator does.
                    for (int i = 0; i < 16 && k.Key[i]; ++i)
                        k.Prefix[i / 8] |= uint64_t(uint8_t(k.Key[i])) << (56 - 8 * (i % 8));
                }
                break;
            }
        }
        keyed.push_back(k);
    }
    const bool desc = order == Qt::DescendingOrder;
    auto compare = [&](const TKeyed& a, const TKeyed& b) -> int {
        if (a.Folder < 0 || b.Folder < 0)
            return CompareNodes(a.Node, b.Node, column);
        if (a.Folder != b.Folder && column != colNumber)
            return b.Folder - a.Folder;
        if (text && keys.Text) {
            if (!a.Key || !b.Key)
                return 0;
            if (a.Prefix[0] != b.Prefix[0])
                return a.Prefix[0] < b.Prefix[0] ? -1 : 1;
            if (a.Prefix[1] != b.Prefix[1])
                return a.Prefix[1] < b.Prefix[1] ? -1 : 1;
            // Reached when the first sixteen bytes agree. strcmp takes bytes as unsigned, so it
            // continues the order of the prefixes.
            return std::strcmp(a.Key, b.Key);
        }
        if (text)
            return CompareViewText(CellText(a.Node, column), CellText(b.Node, column));
        // Passwords have no prepared collation keys. Their texts were fetched once by sort and are
        // compared here by reference, without asking the items again.
        if (column == colPassword)
            return CompareViewText(keys.Plain[size_t(a.Node->Id)], keys.Plain[size_t(b.Node->Id)]);
        switch (column) {
        case colImportance:
        case colNumber: return int(a.Value - b.Value);
        case colModified:
        case colExpiry:
        case colAccessed: return a.Value < b.Value ? -1 : (a.Value > b.Value ? 1 : 0);
        default: return 0;
        }
    };
    // Being stable, the sort keeps equal nodes in their earlier order, so sorting by one column
    // and then another nests the two. Descending tests c > 0 and does not reverse the finished
    // list, which would turn equal nodes around.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const TKeyed& a, const TKeyed& b) {
        const int c = compare(a, b);
        return desc ? c > 0 : c < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) {
        nodes[i] = keyed[i].Node;
        nodes[i]->Row = int(i);
    }
}

void TEntryListModel::sort(int column, Qt::SortOrder order)
{
    // The choice is stored even for a column that has no order of its own; the rows then stay as
    // they are.
    FSortColumn = column;
    FSortOrder = order;
    if (column < 0 || column >= kEntryColumnCount || column == colIcon || column == colLocation)
        return;
    if (!FFilling)
        emit layoutAboutToBeChanged();
    // Persistent indexes carry the old rows, so the node behind each is noted now and turned into
    // an index again after the sort. During a fill the model reset takes the place of all this.
    const QModelIndexList before = FFilling ? QModelIndexList() : persistentIndexList();
    std::vector<TNode*> persistentNodes;
    persistentNodes.reserve(size_t(before.size()));
    for (const QModelIndex& index : before)
        persistentNodes.push_back(Node(index));

    TSortKeys keys;
    // One map for the whole sort saves a search through the favourites for each item. It is
    // emptied at the end, because a later change of Favorites would make it stale.
    if (FMode == vmFavorites && column == colNumber && FDatabase) {
        FFavoritePos.clear();
        for (int i = 0; i < FDatabase->Favorites.size(); ++i)
            FFavoritePos.insert(FDatabase->Favorites[i], i);
    }
    if (IsTextColumn(column)) {
        // Both vectors have their full size from the start, so the pointers in refs stay valid.
        // Headers and hidden nodes keep a null there and get no key.
        std::vector<QString> texts(FNodes.size());
        std::vector<const QString*> refs(FNodes.size(), nullptr);
        for (TNode& node : FNodes)
            if (node.Data.Entry && !node.Hidden) {
                texts[size_t(node.Id)] = CellText(&node, column);
                refs[size_t(node.Id)] = &texts[size_t(node.Id)];
            }
        keys.Text = std::make_unique<TCollationKeys>(refs);
    } else if (column == colPassword) {
        // Indexed by node Id as well; the slots of headers and hidden nodes stay empty.
        keys.Plain.resize(FNodes.size());
        for (TNode& node : FNodes)
            if (node.Data.Entry && !node.Hidden)
                keys.Plain[size_t(node.Id)] = CellText(&node, column);
    }
    // The keys cover all shown nodes of the model, so the top level and the children of each
    // header are sorted with the same set.
    SortNodes(FTop, column, order, keys);

    for (TNode* node : FTop)
        if (!node->Children.empty())
            SortNodes(node->Children, column, order, keys);
    FFavoritePos.clear();

    if (!FFilling) {
        // changePersistentIndexList pairs old and new by position, so each old index needs its
        // answer in the same order, with its column kept. A node without a row gives an invalid
        // index.
        QModelIndexList after;
        after.reserve(before.size());
        for (int i = 0; i < before.size(); ++i)
            after.push_back(persistentNodes[size_t(i)] ? IndexOf(persistentNodes[size_t(i)], before[i].column())
                                                       : QModelIndex());
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }
}

// ---- QAbstractItemModel ----

QModelIndex TEntryListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= kEntryColumnCount)
        return {};
    const std::vector<TNode*>* rows = &FTop;
    if (parent.isValid()) {
        TNode* node = Node(parent);
        // Children hang on column 0 of their parent, as is usual in Qt. rowCount and columnCount
        // follow the same rule and must agree with this, or views would count rows that index
        // cannot give them.
        if (!node || parent.column() != 0)
            return {};
        rows = &node->Children;
    }
    if (row >= int(rows->size()))
        return {};
    return createIndex(row, column, (*rows)[size_t(row)]);
}

QModelIndex TEntryListModel::parent(const QModelIndex& child) const
{
    const TNode* node = Node(child);
    if (!node || !node->Parent)
        return {};
    // The parent's index is given in column 0, whatever column the child is in, to match the rule
    // in index.
    return IndexOf(node->Parent);
}

int TEntryListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(FTop.size());
    if (parent.column() != 0)
        return 0;
    const TNode* node = Node(parent);
    return node ? int(node->Children.size()) : 0;
}

int TEntryListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() && parent.column() != 0 ? 0 : kEntryColumnCount;
}

bool TEntryListModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant TEntryListModel::data(const QModelIndex& index, int role) const
{
    const TNode* node = Node(index);
    if (!node)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: return CellText(node, column);
    case CutOrCopyRole: return IsCutMarked(node->Data.Entry);
    case Qt::DecorationRole: {
        const int image = CellImage(node, column);
        if (image >= 0 && FImages && IsCutMarked(node->Data.Entry)) {
            // A cut item shows its usual picture in disabled look. Each available size is drawn in
            // that mode and gathered into a new icon, so a view still finds the size it wants.
            const QIcon icon = FImages->Icon(image);
            QIcon ghost;
            for (const QSize& size : icon.availableSizes())
                ghost.addPixmap(icon.pixmap(size, QIcon::Disabled));
            return ghost;
        }
        return image >= 0 && FImages ? QVariant(FImages->Icon(image)) : QVariant();
    }
    case Qt::ForegroundRole:
        // Cut items and expired ones share the disabled text colour, taken from the current
        // palette at each request.
        if (IsCutMarked(node->Data.Entry))
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        if (node->Data.Entry && node->Data.Entry->Expired())
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::FontRole:
        // A node without an entry is a group header, which is set off by a heavier font.
        if (!node->Data.Entry) {
            QFont font = QApplication::font();
            font.setWeight(QFont::DemiBold);
            return font;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (column == colImportance || column == colNumber)
            return int(Qt::AlignCenter);
        return {};
    default: return {};
    }
}

QVariant TEntryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kEntryColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return FHeaders[section];
    if (role == Qt::TextAlignmentRole && (section == colImportance || section == colNumber))
        return int(Qt::AlignCenter);
    return {};
}

void TEntryListModel::SetCutMarks(const QSet<QString>& fingerprints)
{
    // Nothing was marked and nothing will be, so a repaint is saved.
    if (FCutMarks.isEmpty() && fingerprints.isEmpty())
        return;
    // Stored before the test for an empty list, so the marks also hold for items filled in later.
    FCutMarks = fingerprints;
    if (FTop.empty())
        return;
    emit dataChanged(index(0, 0), index(int(FTop.size()) - 1, kEntryColumnCount - 1));
    for (const TNode* header : FTop)
        if (!header->Children.empty())
            emit dataChanged(IndexOf(header->Children.front()), IndexOf(header->Children.back(), kEntryColumnCount - 1));
}

// Marks go by fingerprint and not by pointer, so they survive a refill of the list. A header has
// no entry and is never marked.
bool TEntryListModel::IsCutMarked(const TInfo2Item* item) const
{
    return item && !FCutMarks.isEmpty() && FCutMarks.contains(item->FingerPrint());
}

Qt::ItemFlags TEntryListModel::flags(const QModelIndex& index) const
{
    // An invalid index stands for the free area of the view, which accepts drops while dragging is
    // enabled.
    if (!Node(index))
        return FDragEnabled ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FDragEnabled)
        f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}
