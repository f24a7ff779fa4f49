// The folder tree model: root nodes, folders, lazily made Types and Categories children, texts,
// pictures, lookups and the folder sort.
#include "views/flViewModels.h"

#include "model/flPassFile.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "views/flViewImages.h"
#include "views/flViewTexts.h"

#include <QHash>
#include <QPointer>
#include <algorithm>

// ---- registry of live views ----

namespace {
// Built on first use and shared by both registry functions. QPointer turns null when its QObject
// is destroyed, so a stale entry yields null rather than a dangling pointer.
QHash<int, QPointer<QObject>>& LiveViews()
{
    static QHash<int, QPointer<QObject>> views;
    return views;
}
int g_NextViewId = 1;
} // namespace

// Ids count up from 1, and each call takes a new one: registering the same view twice gives two
// ids that both resolve to it.
int RegisterLiveView(QObject* view)
{
    const int id = g_NextViewId++;
    LiveViews().insert(id, view);
    return id;
}

// Returns null both for an id that was never handed out and for a view that has since been
// destroyed, so callers need only one check.
QObject* LiveViewById(int id)
{
    const auto it = LiveViews().constFind(id);
    return it == LiveViews().constEnd() ? nullptr : it->data();
}

// ---- TFolderTreeModel ----

TFolderTreeModel::TFolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
TFolderTreeModel::~TFolderTreeModel() = default;

void FillFolderTree(TPassFile* database, TFolderTreeModel& tree, bool withFavoriteFolders)
{
    tree.FillFolderTree(database, withFavoriteFolders);
}

// Appends a node without telling attached views, so callers must already be inside a model reset
// or a begin/end insert pair, or be filling a detached parent. The returned pointer stays good
// when the vector grows, because each node has its own heap allocation.
TFolderTreeModel::TNode* TFolderTreeModel::AddNode(TNode* parent, TInfo2Items* entries, TViewMode mode,
                                                    uint8_t infoClass, const QString& category)
{
    auto node = std::make_unique<TNode>();
    node->Data.Entries = entries;
    node->Data.Mode = mode;
    node->Data.InfoClass = infoClass;
    node->Data.Category = category;
    node->Parent = parent;
    // Taken before the push, so the first child gets row 0 and the value matches its position in
    // the vector.
    node->Row = int(parent->Children.size());
    parent->Children.push_back(std::move(node));
    return parent->Children.back().get();
}

// Recurses depth first and makes nodes for groups alone. Each node points at the item's live
// SubItems collection instead of copying it, so the item must outlive the node.
void TFolderTreeModel::AddFolderChildren(TNode* parent, TInfo2Items& collection)
{
    for (const auto& owned : collection) {
        TInfo2Item* item = owned.get();
        if (!item->IsGroup())
            continue;
        TNode* child = AddNode(parent, &item->SubItems(), vmNormal);
        AddFolderChildren(child, item->SubItems());
    }
}

// Adds favourites as a flat list in the order of Favorites, without descending into their
// subfolders. Fingerprints that match nothing or match a plain entry are skipped, as are expired
// folders while HideExpiredList is on.
void TFolderTreeModel::AddFavoriteFolders(TPassFile* database, TNode* parent)
{
    for (const QString& finger : database->Favorites) {
        TInfo2Item* item = database->FindItem(finger);
        if (!item || !item->IsGroup())
            continue;
        if (Options().HideExpiredList && item->Expired())
            continue;
        AddNode(parent, &item->SubItems(), vmFavorites);
    }
}

// Rebuilds everything inside a model reset, since clearing the root frees all nodes and every
// earlier index becomes invalid. A null database leaves an empty tree. Otherwise the top rows are
// favourites 0, password root 1, trash 2, templates 3, types 4 and categories 5.
void TFolderTreeModel::FillFolderTree(TPassFile* database, bool withFavoriteFolders)
{
    beginResetModel();
    FRoot.Children.clear();
    FDatabase = database;
    if (database) {
        TNode* favorites = AddNode(&FRoot, &database->Passwords(), vmFavorites);
        if (withFavoriteFolders)
            AddFavoriteFolders(database, favorites);
        TNode* root = AddNode(&FRoot, &database->Passwords(), vmNormal);
        AddFolderChildren(root, database->Passwords());
        AddNode(&FRoot, &database->TrashCan(), vmTrash);
        AddNode(&FRoot, &database->InfoTemplates(), vmTemplates);
        // InfoClass 255 marks the heading node itself, as opposed to a child for one concrete
        // class. The lazy flag makes hasChildren answer true until FillLazyChildren creates the
        // rows.
        AddNode(&FRoot, &database->Passwords(), vmTypes, 255)->HasLazyChildren = true;
        AddNode(&FRoot, &database->Passwords(), vmCategories, 255)->HasLazyChildren = true;
    }
    endResetModel();
}

void TFolderTreeModel::Clear()
{
    FillFolderTree(nullptr, false);
}

// Works just on top-level nodes flagged as lazy. The flag stays set, so a later call drops the old
// children and builds them again from the current database.
void TFolderTreeModel::FillLazyChildren(const QModelIndex& index)
{
    TNode* node = Node(index);
    if (!node || !node->HasLazyChildren || !FDatabase || node->Parent != &FRoot)
        return;
    if (!node->Children.empty()) {
        beginRemoveRows(index, 0, int(node->Children.size()) - 1);
        node->Children.clear();
        endRemoveRows();
    }
    // Collected before touching the tree because beginInsertRows needs the final row count up
    // front.
    std::vector<std::pair<uint8_t, QString>> children;
    if (node->Data.Mode == vmTypes) {
        // InfoClasses is a bit mask with one bit per class: a value of 5 (binary 101) gives
        // children for classes 0 and 2.
        for (int k = 0; k < kInfoClassCount; ++k)
            if (FDatabase->InfoClasses & (1u << k))
                children.emplace_back(uint8_t(k), QString());
    } else {
        for (const QString& name : FDatabase->Categories)
            children.emplace_back(uint8_t(0), name);
    }
    // An empty list would announce the range 0 to -1, which beginInsertRows does not accept.
    if (children.empty())
        return;
    beginInsertRows(index, 0, int(children.size()) - 1);
    // Children inherit the heading's collection and mode; only the class or the category name
    // tells them apart.
    for (const auto& [kind, category] : children)
        AddNode(node, node->Data.Entries, node->Data.Mode, kind, category);
    endInsertRows();
}

// Removes the node and its whole subtree from the tree, leaving the database items alone.
void TFolderTreeModel::DeleteNode(const QModelIndex& index)
{
    TNode* node = Node(index);
    if (!node)
        return;
    TNode* parent = node->Parent;
    beginRemoveRows(index.parent(), node->Row, node->Row);
    parent->Children.erase(parent->Children.begin() + node->Row);
    // Later siblings move up by one, and IndexOf builds indexes from Row, so the rows must be
    // right before endRemoveRows lets views query the model.
    Renumber(parent->Children);
    endRemoveRows();
}

void TFolderTreeModel::RebuildChildren(const QModelIndex& index)
{
    TNode* node = Node(index);
    if (!node || !node->Data.Entries)
        return;
    if (!node->Children.empty()) {
        beginRemoveRows(index, 0, int(node->Children.size()) - 1);
        node->Children.clear();
        endRemoveRows();
    }
    // Built under a temporary parent outside the model, so the row count is known before the
    // insertion is announced.
    TNode scratch;
    AddFolderChildren(&scratch, *node->Data.Entries);
    if (scratch.Children.empty())
        return;
    beginInsertRows(index, 0, int(scratch.Children.size()) - 1);
    for (auto& child : scratch.Children) {
        // The new top nodes still point at the temporary parent, which dies with this call. Deeper
        // nodes need no change, as moving the unique_ptr leaves their parent's address the same.
        child->Parent = node;
        node->Children.push_back(std::move(child));
    }
    Renumber(node->Children);
    endInsertRows();
}

// Null stands for an invalid index or one from another model, whose internal pointer must not be
// cast to TNode.
TFolderTreeModel::TNode* TFolderTreeModel::Node(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<TNode*>(index.internalPointer());
}

TNodeFolder* TFolderTreeModel::NodeData(const QModelIndex& index) const
{
    TNode* node = Node(index);
    return node ? &node->Data : nullptr;
}

// The hidden root maps to the invalid index, which is how Qt addresses the top level.
QModelIndex TFolderTreeModel::IndexOf(const TNode* node) const
{
    if (!node || node == &FRoot)
        return {};
    return createIndex(node->Row, 0, const_cast<TNode*>(node));
}

// Counts steps up to the hidden root: -1 for an invalid index, 0 for a top-level node, 1 for a
// folder directly below it.
int TFolderTreeModel::Level(const QModelIndex& index) const
{
    int level = -1;
    for (const TNode* node = Node(index); node && node != &FRoot; node = node->Parent)
        ++level;
    return level;
}

TInfo2Item* TFolderTreeModel::OwnerOf(const TNodeFolder* data)
{
    return data && data->Entries ? data->Entries->Owner() : nullptr;
}

QString TFolderTreeModel::GetFolderCellText(const QModelIndex& index) const
{
    const TNodeFolder* data = NodeData(index);
    if (!data)
        return SharedText(GetRootFolderName(), "My Passwords");
    const TInfo2Item* owner = OwnerOf(data);
    switch (data->Mode) {
    case vmNormal: return owner ? owner->ID().trimmed() : SharedText(GetRootFolderName(), "My Passwords");
    case vmTrash: return ViewText("IDS_923");
    case vmFavorites: return owner ? owner->ID().trimmed() : ViewText("IDS_742");
    case vmSearch: return ViewText("IDS_SearchResults");
    case vmTypes:
        // 255 selects the heading's own caption; other values are named by class.
        return data->InfoClass == 255 ? ViewText("IDS_39") : InfoClassToStr(TInfoClass(data->InfoClass));
    case vmCategories: return data->Category.isEmpty() ? ViewText("IDS_887") : data->Category;
    case vmTemplates: return ViewText("IDS_Templates");
    }
    return QString();
}

int TFolderTreeModel::GetFolderImageIndex(const QModelIndex& index) const
{
    const TNode* node = Node(index);
    if (!node)
        return kDatabaseImageIndex;
    const TNodeFolder& data = node->Data;
    // A node whose collection has an owning item shows that item's image; the mode decides only
    // for the rest.
    if (const TInfo2Item* owner = OwnerOf(&data))
        return GetEntryImageIndex(FDatabase, *owner);
    switch (data.Mode) {
    case vmTrash: return 47;
    case vmFavorites: return 26;
    case vmTypes: return data.InfoClass == 255 ? 30 : InfoClassToImageIndex(TInfoClass(data.InfoClass));
    // Category children cycle through six images, 113 to 118, by row: row 7 gives 7 % 6 + 113 =
    // 114.
    case vmCategories: return data.InfoClass == 255 ? 72 : node->Row % 6 + 113;
    case vmTemplates: return 41;
    default: return kDatabaseImageIndex;
    }
}

// Visits parents before their children, in row order. When the visitor returns false, that result
// passes up through every level and ends the whole walk. The visitor must not add or remove nodes,
// as the child vectors are being iterated.
void TFolderTreeModel::Walk(const std::function<bool(const QModelIndex&)>& visit) const
{
    std::function<bool(const TNode*)> walk = [&](const TNode* node) {
        for (const auto& child : node->Children) {
            if (!visit(IndexOf(child.get())))
                return false;
            if (!walk(child.get()))
                return false;
        }
        return true;
    };
    walk(&FRoot);
}

QModelIndex TFolderTreeModel::FindFolderNode(const TInfo2Items* collection) const
{
    QModelIndex found;
    Walk([&](const QModelIndex& index) {
        const TNodeFolder* data = NodeData(index);
        // The mode check is needed because favourites, types and categories nodes point at the
        // same collections as the normal folders.
        if (data->Mode == vmNormal && data->Entries == collection) {
            found = index;
            return false;
        }
        return true;
    });
    return found;
}

// An empty fingerprint means the password root. The match ignores case and mode, so a folder also
// listed under favourites is found there first, that branch being row 0.
QModelIndex TFolderTreeModel::FindFolderNodeByFinger(const QString& fingerprint) const
{
    if (fingerprint.isEmpty())
        return FDatabase ? FindFolderNode(&FDatabase->Passwords()) : QModelIndex();
    QModelIndex found;
    Walk([&](const QModelIndex& index) {
        const TInfo2Item* owner = OwnerOf(NodeData(index));
        if (owner && owner->FingerPrint().compare(fingerprint, Qt::CaseInsensitive) == 0) {
            found = index;
            return false;
        }
        return true;
    });
    return found;
}

// Because parents come first, a mode shared by a heading and its children yields the heading.
QModelIndex TFolderTreeModel::FindModeNode(TViewMode mode) const
{
    QModelIndex found;
    Walk([&](const QModelIndex& index) {
        if (NodeData(index)->Mode == mode) {
            found = index;
            return false;
        }
        return true;
    });
    return found;
}

void TFolderTreeModel::Renumber(std::vector<std::unique_ptr<TNode>>& nodes)
{
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->Row = int(i);
}

// Sort key 0 is the item's index, 1 its ID and 2 its category; other values leave the tree
// untouched.
void TFolderTreeModel::SortTree(int treeSort, Qt::SortOrder order)
{
    if (treeSort < 0 || treeSort > 2)
        return;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // Persistent indexes are remembered by node, since sorting changes rows while the nodes keep
    // their addresses.
    std::vector<TNode*> persistentNodes;
    persistentNodes.reserve(size_t(before.size()));
    for (const QModelIndex& index : before)
        persistentNodes.push_back(Node(index));
    auto compare = [&](const TNode* a, const TNode* b) {
        const TInfo2Item* fa = OwnerOf(&a->Data);
        const TInfo2Item* fb = OwnerOf(&b->Data);
        // Nodes without an owning item compare as equal to everything, and the stable sort then
        // keeps such neighbours in their existing order.
        if (!fa || !fb)
            return 0;
        int result = 0;
        switch (treeSort) {
        // Indexes 2 and 5 give -3, putting the first ahead; descending order turns this into 3.
        case 0: result = fa->Index() - fb->Index(); break;
        case 1: result = CompareViewText(fa->ID(), fb->ID()); break;
        case 2: result = CompareViewText(fa->Category(), fb->Category()); break;
        }
        return order == Qt::DescendingOrder ? -result : result;
    };
    std::function<void(TNode*)> sortBelow = [&](TNode* node) {
        std::stable_sort(node->Children.begin(), node->Children.end(),
                         [&](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; });
        Renumber(node->Children);
        for (auto& child : node->Children)
            sortBelow(child.get());
    };
    sortBelow(&FRoot);
    QModelIndexList after;
    after.reserve(before.size());
    // IndexOf now reads the renumbered rows, so selections and expanded folders follow their
    // nodes.
    for (TNode* node : persistentNodes)
        after.push_back(node ? IndexOf(node) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

const std::vector<std::unique_ptr<TFolderTreeModel::TNode>>& TFolderTreeModel::ChildrenOf(const TNode* node) const
{
    return node ? node->Children : FRoot.Children;
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const auto& children = ChildrenOf(Node(parent));
    // ChildrenOf treats a null node as the root, so without this check a parent from another model
    // would return top-level rows.
    if (parent.isValid() && !Node(parent))
        return {};
    if (row >= int(children.size()))
        return {};
    return createIndex(row, 0, children[size_t(row)].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const
{
    const TNode* node = Node(child);
    if (!node || !node->Parent || node->Parent == &FRoot)
        return {};
    return IndexOf(node->Parent);
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt convention, only column 0 has children.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(ChildrenOf(Node(parent)).size());
}

int TFolderTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const
{
    const TNode* node = Node(parent);
    // Lets a view offer to expand the node while rowCount is still 0.
    if (node && node->HasLazyChildren)
        return true;
    return rowCount(parent) > 0;
}

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const
{
    if (!Node(index))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return GetFolderCellText(index);
    case Qt::DecorationRole:
        return FImages ? QVariant(FImages->Icon(GetFolderImageIndex(index))) : QVariant();
    default: return {};
    }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const
{
    if (!Node(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Renaming is limited to normal folders below the top level, which excludes the password root
    // and the entries under favourites.
    if (FEditable && Level(index) > 0 && NodeData(index)->Mode == vmNormal)
        f |= Qt::ItemIsEditable;
    if (FDragEnabled)
        f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}
