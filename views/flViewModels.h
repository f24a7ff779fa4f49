#pragma once
// Item models of the database view: the folder tree (database folders and the virtual folders)
// and the entry list (entries and folders, optionally under group headers). Texts and pictures
// are made on demand from the model objects; hidden expired entries stay nodes the list does not
// show.
#include "views/flViewNodes.h"

#include <QAbstractItemModel>
#include <QSet>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TPassFile;
class TViewImageList;

// ---------------------------------------------------------------------------------------------
// Folder tree

class TFolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct TNode {
        TNodeFolder Data;
        TNode* Parent = nullptr;
        int Row = 0;
        bool HasLazyChildren = false; // Types and Categories: children made at each expansion
        std::vector<std::unique_ptr<TNode>> Children;
    };

    explicit TFolderTreeModel(QObject* parent = nullptr);
    ~TFolderTreeModel() override;

    void SetImages(const TViewImageList* images) { FImages = images; }
    TPassFile* Database() const { return FDatabase; }

    // The root nodes of a database (nothing more without one); favourite folders under Favorites
    // only when asked (the top bar asks, the view does not).
    void FillFolderTree(TPassFile* database, bool withFavoriteFolders);
    void Clear();
    // Types and Categories: drops the old children and makes them anew from the database.
    void FillLazyChildren(const QModelIndex& index);
    // Removes a node and everything below it.
    void DeleteNode(const QModelIndex& index);
    // Children of a folder node made again from its collection.
    void RebuildChildren(const QModelIndex& index);

    TNodeFolder* NodeData(const QModelIndex& index) const;
    TNode* Node(const QModelIndex& index) const;
    QModelIndex IndexOf(const TNode* node) const;
    int Level(const QModelIndex& index) const;
    // The folder that owns a node's collection (null for the root and virtual folders).
    static TInfo2Item* OwnerOf(const TNodeFolder* data);

    QString GetFolderCellText(const QModelIndex& index) const;
    int GetFolderImageIndex(const QModelIndex& index) const;

    // Lookups of the view (tree order, first match).
    QModelIndex FindFolderNode(const TInfo2Items* collection) const;
    QModelIndex FindFolderNodeByFinger(const QString& fingerprint) const;
    QModelIndex FindModeNode(TViewMode mode) const;
    // All nodes in tree order (pre-order).
    void Walk(const std::function<bool(const QModelIndex&)>& visit) const;

    // Sorts siblings that stand for folders by "TreeSort" (0 own order, 1 name, 2 category) in
    // the direction; other nodes keep their places. A failing comparison counts as equal.
    void SortTree(int treeSort, Qt::SortOrder order);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // In-place renaming of real folders; OnNewText stores the name (false cancels the edit).
    void SetEditable(bool editable) { FEditable = editable; }
    std::function<bool(const QModelIndex& index, const QString& text)> OnNewText;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Nodes may be dragged and dropped on (the view decides what a drag carries and accepts).
    void SetDragEnabled(bool enabled) { FDragEnabled = enabled; }

private:
    TNode* AddNode(TNode* parent, TInfo2Items* entries, TViewMode mode, uint8_t infoClass = 0,
                   const QString& category = {});
    void AddFolderChildren(TNode* parent, TInfo2Items& collection);
    void AddFavoriteFolders(TPassFile* database, TNode* parent);
    const std::vector<std::unique_ptr<TNode>>& ChildrenOf(const TNode* node) const;
    static void Renumber(std::vector<std::unique_ptr<TNode>>& nodes);

    TPassFile* FDatabase = nullptr;
    const TViewImageList* FImages = nullptr;
    TNode FRoot;
    bool FEditable = false;
    bool FDragEnabled = false;
};

// Free routines shared with the top bar.
void FillFolderTree(TPassFile* database, TFolderTreeModel& tree, bool withFavoriteFolders);

// ---------------------------------------------------------------------------------------------
// Entry list

class TEntryListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct TNode {
        TNodeEntry Data;
        TNode* Parent = nullptr;
        int Row = 0;
        int Id = 0; // place among all nodes
        bool Hidden = false;
        std::vector<TNode*> Children; // shown children of a group header
    };

    explicit TEntryListModel(QObject* parent = nullptr);
    ~TEntryListModel() override;

    void SetImages(const TViewImageList* images) { FImages = images; }
    void SetDatabase(TPassFile* database) { FDatabase = database; }
    TPassFile* Database() const { return FDatabase; }
    void SetMode(TViewMode mode) { FMode = mode; }
    TViewMode Mode() const { return FMode; }
    // 0 none, 1 by type, 2 by category.
    void SetGroupMode(int groupMode) { FGroupMode = groupMode; }
    int GroupMode() const { return FGroupMode; }
    // The view id that filled entries record in their Tag.
    void SetViewId(int id) { FViewId = id; }

    int Total() const { return FTotal; }
    int Hidden() const { return FHidden; }

    // Filling: everything between BeginFill and EndFill is one reset of the list.
    void Clear();
    void BeginFill();
    void EndFill();
    bool Filling() const { return FFilling; }
    // Adds an item (under its group header, by the grouping) and counts it; hidden when asked.
    TNode* AddItem(TInfo2Item* item, bool hidden, int groupMode);
    // Appends items as shown top-level rows outside a fill (search results arriving).
    void AppendItems(const std::vector<TInfo2Item*>& items, const std::vector<bool>& hidden);

    // The fillers of the folder node kinds.
    void PopulateEntries(TInfo2Items* collection, bool hideExpired);
    // Drops favourites whose item is gone (the database is not marked modified).
    void PopulateFavorites(bool hideExpired);
    void PopulateTypes(int infoClass, bool hideExpired);
    void PopulateCategories(const QString& category, bool hideExpired);
    void PopulateTemplates();

    TNode* FindTypeGroupNode(int groupId, bool create);
    TNode* FindCategoryGroupNode(const QString& category, bool create);

    TNode* Node(const QModelIndex& index) const;
    TNodeEntry* NodeData(const QModelIndex& index) const;
    TInfo2Item* ItemAt(const QModelIndex& index) const;
    // How many of the rows first..last below parent hold an item (what ItemAt of their first
    // column gives), without making an index for each.
    int ItemRows(const QModelIndex& parent, int first, int last) const;
    QModelIndex IndexOf(const TNode* node, int column = 0) const;
    // The shown node of an item, or an invalid index.
    QModelIndex FindNodeByEntry(const TInfo2Item* item) const;
    QModelIndex FindEntryNodeByFinger(const QString& fingerprint) const;
    // Shown nodes in order (headers followed by their children).
    void Walk(const std::function<bool(const QModelIndex&)>& visit) const;
    // Every node, hidden ones too.
    int NodeCount() const { return int(FNodes.size()); }

    // Cell texts and picture indexes as the list shows them.
    QString CellText(const TNode* node, int column) const;
    int CellImage(const TNode* node, int column) const;
    // Position of an item for "#": in the favourites its place there, else in its collection.
    int ItemNumber(const TInfo2Item* item) const;
    // Comparison of two nodes for a column (before the direction is applied).
    int CompareNodes(const TNode* a, const TNode* b, int column) const;

    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Repaints the row of an item.
    void UpdateItem(const TInfo2Item* item);
    // Removes an item's node (hidden ones too); with dropEmptyHeader also the group header it
    // leaves without children.
    void DeleteItem(const TInfo2Item* item, bool dropEmptyHeader = false);
    // Removes the nodes of many items in one reset; with dropEmptyHeaders also the group
    // headers left without children.
    void DeleteItems(const QSet<const TInfo2Item*>& items, bool dropEmptyHeaders);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Items waiting in the transfer list (by fingerprint): their rows are painted ghosted and
    // answer true for CutOrCopyRole.
    static constexpr int CutOrCopyRole = Qt::UserRole + 41;
    void SetCutMarks(const QSet<QString>& fingerprints);
    bool IsCutMarked(const TInfo2Item* item) const;

    // Header captions (column 13 changes with the mode).
    void SetHeaderText(int column, const QString& text);
    QString HeaderText(int column) const;
    // After a change of language: the captions of the columns and of the program's group headers.
    void UpdateTexts();
    // Nodes may be dragged and dropped on (the view decides what a drag carries and accepts).
    void SetDragEnabled(bool enabled) { FDragEnabled = enabled; }

private:
    void LoadHeaderTexts();
    struct TSortKeys;
    void SortNodes(std::vector<TNode*>& nodes, int column, Qt::SortOrder order, TSortKeys& keys) const;
    TNode* NewNode(TNode* parent);
    // A node of an item under a header (null: at the top), counted and shown unless hidden.
    TNode* AddItemNode(TNode* parent, TInfo2Item* item, bool hidden);
    void ResetCounts();
    // A removed item's node stays in place, dead: no item, hidden, no header.
    void ForgetNode(TNode& node);

    TPassFile* FDatabase = nullptr;
    const TViewImageList* FImages = nullptr;
    TViewMode FMode = vmNormal;
    int FGroupMode = 0;
    int FViewId = 0;
    int FTotal = 0;
    int FHidden = 0;
    bool FFilling = false;
    int FSortColumn = 1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    std::deque<TNode> FNodes;    // every node, hidden ones too
    std::vector<TNode*> FTop;    // shown top-level nodes
    QString FHeaders[kEntryColumnCount];
    QHash<QString, int> FFavoritePos; // made while the favourites are shown
    QSet<QString> FCutMarks;
    bool FDragEnabled = false;
};

// Text comparison of the list and the tree: the collation of the user's locale, case-sensitive.
int CompareViewText(const QString& a, const QString& b);

// Collation keys of texts, side by side in one block: strcmp of two keys orders their texts as
// CompareViewText does. Texts of plain ASCII use a table of the collation's weights where the
// collation allows it, which is many times faster to make. A null text gets no key.
class TCollationKeys {
public:
    explicit TCollationKeys(const std::vector<const QString*>& texts);
    const char* Key(size_t index) const;
    bool UsedAsciiTable() const { return FAscii; }

private:
    std::vector<char> FArena;
    std::vector<int64_t> FOffset;
    bool FAscii = false;
};
