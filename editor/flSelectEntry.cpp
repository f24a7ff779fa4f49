/*
 * Shows a database's folders and entries as a lazily filled tree and lets the user choose one
 * entry. SetDatabase builds the top level of nodes, and fetchMore adds a folder's level when the
 * view or Preselect asks for it. Each model index carries a raw TNode pointer, so nodes must stay
 * at their address until the next reset, and their Row must match their position whenever indexes
 * are built. The nodes only borrow their items from the database, which has to outlive the model's
 * use of it. The dialog needs SetView before Preselect, because an empty model has nothing to
 * find.
 */
#include "editor/flSelectEntry.h"

#include "editor/flDialogButtons.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "services/flModalDialogs.h"
#include "services/flDialogTemplate.h"
#include "services/flIconCatalogue.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flEditingSeams.h"

#include <QCollator>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPixmap>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

namespace {
// Image indexes from here on mean the database's own icons, counted from 0: index 137 is custom
// icon 2.
constexpr int kFirstCustomImage = 135;
}

// One row of the tree. Nodes are held through unique_ptr, so sorting or growing Children moves the
// pointers but not the nodes that model indexes refer to.
struct TSelectEntryModel::TNode {
    TInfo2Item* Item = nullptr; // nullptr for the root
    TNode* Parent = nullptr;
    // Position in the parent's Children. It is stored so that parent() and FindChild() can build
    // an index without searching, and SortChildren renews it.
    int Row = 0;
    // Tells a folder that was read and gave no rows from one not read yet; both have empty
    // Children.
    bool Loaded = false;
    std::vector<std::unique_ptr<TNode>> Children;
};

TSelectEntryModel::TSelectEntryModel(QObject* parent) : QAbstractItemModel(parent), FRoot(std::make_unique<TNode>())
{
}

// Defined here because destroying FRoot needs the complete TNode, which the header only declares.
TSelectEntryModel::~TSelectEntryModel() = default;

bool TSelectEntryModel::IsListed(const TInfo2Item& item)
{
    if (item.IsLink())
        return false;
    // Folders skip the read check, but like entries they must still be of one of the two kinds
    // below.
    if (!item.IsGroup() && !item.CanRead(false))
        return false;
    return item.InfoClass() == icPassword || item.InfoClass() == icCustom;
}

void TSelectEntryModel::SetDatabase(TPassFile* database)
{
    // Replacing the root frees every old node, so the swap happens inside a model reset, which
    // makes views drop the indexes that point to them.
    beginResetModel();
    FDatabase = database;
    FRoot = std::make_unique<TNode>();
    if (database)
        LoadChildren(FRoot.get(), database->Passwords());
    endResetModel();
}

// Reads one level only and sends no model signals. The caller passes a node without children and
// announces the new rows itself: SetDatabase by a reset, fetchMore by an insertion.
void TSelectEntryModel::LoadChildren(TNode* node, const TInfo2Items& items)
{
    node->Loaded = true;
    for (const auto& item : items) {
        if (!IsListed(*item))
            continue;
        auto child = std::make_unique<TNode>();
        child->Item = item.get();
        child->Parent = node;
        node->Children.push_back(std::move(child));
    }
    SortChildren(node, false);
}

// Computes the keys, sorts a list of positions by them, moves the nodes into that order and
// renumbers the rows. Recursion enters only loaded folders; the others are sorted when they are
// read, by the column and order in force then.
void TSelectEntryModel::SortChildren(TNode* node, bool recursive)
{
    auto& kids = node->Children;
    const size_t n = kids.size();
    if (n > 1) {
        // One key per node: decrypting inside the comparison would decrypt each text log n times.
        std::vector<QString> keys(n);
        std::vector<int> kinds(n);
        std::vector<uint8_t> groups(n);
        for (size_t i = 0; i < n; ++i) {
            const TInfo2Item& it = *kids[i]->Item;
            groups[i] = it.IsGroup();
            switch (FSortColumn) {
            case colType: kinds[i] = int(it.InfoClass()); break;
            case colUsername: keys[i] = it.GetLogin(); break;
            case colURL: keys[i] = it.GetURL(); break;
            default: keys[i] = it.ID(); break;
            }
        }
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseSensitive);
        // Collation keys compare much faster than texts once a list is long.
        std::vector<QCollatorSortKey> sortKeys;
        if (FSortColumn != colType) {
            sortKeys.reserve(n);
            for (const QString& k : keys)
                sortKeys.push_back(collator.sortKey(k));
        }
        const int factor = FSortOrder == Qt::AscendingOrder ? 1 : -1;
        // Holds old positions in their new order: 2, 0, 1 puts the former third node first.
        // Sorting numbers leaves the keys, which are looked up by old position, untouched.
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), size_t(0));
        // Stability keeps the present order among equals, so sorting by name and then by type
        // leaves the names in order within each type.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (groups[a] != groups[b])
                return groups[a] > groups[b]; // folders first in either direction
            int c;
            if (FSortColumn == colType)
                c = kinds[a] < kinds[b] ? -1 : kinds[a] > kinds[b] ? 1 : 0;
            else
                c = sortKeys[a].compare(sortKeys[b]);
            // Ascending, a smaller key gives -1 * 1 < 0 and goes first; descending, -1 * -1 = 1
            // does not. Equal keys give 0 and so false both ways, as a strict ordering requires.
            return c * factor < 0;
        });
        std::vector<std::unique_ptr<TNode>> sorted;
        sorted.reserve(n);
        for (size_t i : order)
            sorted.push_back(std::move(kids[i]));
        kids = std::move(sorted);
        // User names and URLs are protected values; the names are not.
        if (FSortColumn == colUsername || FSortColumn == colURL)
            for (QString& k : keys)
                WipeString(k);
    }
    // Runs for lists of one node too, which skip the sort but still need a row number and the
    // descent into loaded folders.
    for (size_t i = 0; i < kids.size(); ++i) {
        kids[i]->Row = int(i);
        if (recursive && kids[i]->Loaded)
            SortChildren(kids[i].get(), true);
    }
}

TSelectEntryModel::TNode* TSelectEntryModel::NodeOf(const QModelIndex& index) const
{
    // An invalid index stands for the root, as usual in Qt models, so callers get a node in either
    // case.
    return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : FRoot.get();
}

TInfo2Item* TSelectEntryModel::ItemAt(const QModelIndex& index) const
{
    return index.isValid() ? NodeOf(index)->Item : nullptr;
}

bool TSelectEntryModel::IsLoaded(const QModelIndex& index) const
{
    return NodeOf(index)->Loaded;
}

// Searches the loaded children only and loads nothing. A folder must be fetched before its content
// can be found.
QModelIndex TSelectEntryModel::FindChild(const QModelIndex& parent, const TInfo2Item* item) const
{
    const TNode* node = NodeOf(parent);
    for (const auto& child : node->Children)
        if (child->Item == item)
            return createIndex(child->Row, 0, child.get());
    return QModelIndex();
}

QModelIndex TSelectEntryModel::index(int row, int column, const QModelIndex& parent) const
{
    const TNode* node = NodeOf(parent);
    if (row < 0 || row >= int(node->Children.size()) || column < 0 || column >= kColumnCount)
        return QModelIndex();
    return createIndex(row, column, node->Children[size_t(row)].get());
}

QModelIndex TSelectEntryModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    const TNode* p = NodeOf(child)->Parent;
    // Top-level nodes report an invalid parent, because the root itself has no index.
    if (!p || p == FRoot.get())
        return QModelIndex();
    return createIndex(p->Row, 0, const_cast<TNode*>(p));
}

int TSelectEntryModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 carries children, the Qt convention for trees; the index returned by parent()
    // follows it too.
    if (parent.column() > 0)
        return 0;
    return int(NodeOf(parent)->Children.size());
}

int TSelectEntryModel::columnCount(const QModelIndex&) const
{
    return kColumnCount;
}

// Answers for an unread folder from the item's own count. Relying on rowCount would give 0 there,
// and the view would offer no way to expand it.
bool TSelectEntryModel::hasChildren(const QModelIndex& parent) const
{
    const TNode* node = NodeOf(parent);
    if (node == FRoot.get())
        return !node->Children.empty();
    if (parent.column() > 0 || !node->Item->IsGroup())
        return false;
    // A folder with any content shows its button, even when nothing of it will be listed.
    return node->Loaded ? !node->Children.empty() || node->Item->SubItems().Count() > 0
                        : node->Item->SubItems().Count() > 0;
}

bool TSelectEntryModel::canFetchMore(const QModelIndex& parent) const
{
    const TNode* node = NodeOf(parent);
    return node != FRoot.get() && !node->Loaded && node->Item->IsGroup();
}

void TSelectEntryModel::fetchMore(const QModelIndex& parent)
{
    TNode* node = NodeOf(parent);
    if (node == FRoot.get() || node->Loaded || !node->Item->IsGroup())
        return;
    // beginInsertRows must know the number of rows before they appear, so the level is read into a
    // temporary node first.
    TNode tmp;
    LoadChildren(&tmp, node->Item->SubItems());
    // Set even when nothing was listed; otherwise canFetchMore would keep returning true for such
    // a folder.
    node->Loaded = true;
    if (tmp.Children.empty())
        return;
    beginInsertRows(parent, 0, int(tmp.Children.size()) - 1);
    node->Children = std::move(tmp.Children);
    // The children still point to the temporary node, which ends with this function. They need
    // their real parent before endInsertRows lets views ask for it.
    for (auto& c : node->Children)
        c->Parent = node;
    endInsertRows();
}

QVariant TSelectEntryModel::data(const QModelIndex& index, int role) const
{
    const TInfo2Item* item = ItemAt(index);
    if (!item)
        return QVariant();
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case colName: return item->ID();
        case colType: return EntryTypeCaption(*item);
        case colUsername: return item->IsGroup() ? QString() : item->GetLogin();
        case colURL: return item->IsGroup() ? QString() : item->GetURL();
        default: return QVariant();
        }
    }
    if (role == Qt::DecorationRole && index.column() == colName) {
        const int image = GetEntryImageIndex(FDatabase, *item);
        // A view's image source takes the index as it is, custom icons included. The lookup below
        // serves only a model without such a source.
        if (FImages)
            return FImages(image);
        if (image >= kFirstCustomImage && FDatabase) {
            const int custom = image - kFirstCustomImage;
            // A custom index beyond the list, or a picture that cannot be made, gives no icon.
            // Index 140 is custom icon 5 and needs at least six icons.
            if (custom < FDatabase->IconItems().Count()) {
                const QImage picture = IconItemToBitmap(*FDatabase->IconItems()[custom], 16, 16);
                if (!picture.isNull())
                    return QPixmap::fromImage(picture);
            }
            return QVariant();
        }
        return CatalogueIcon(TIconSet::Entry, image);
    }
    return QVariant();
}

QVariant TSelectEntryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // One text holds the column titles, separated by line breaks in TColumn order; value() gives
    // an empty title when a line is lacking.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
        return LangText("TfrmSelectEntry", "vtEntries.Columns").split(u'\n').value(section);
    return QVariant();
}

Qt::ItemFlags TSelectEntryModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TSelectEntryModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= kColumnCount)
        return;
    // Kept for folders that are read later, so that they arrive in the same order as the visible
    // ones.
    FSortColumn = column;
    FSortOrder = order;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // Remembers the nodes behind the view's persistent indexes, such as selection and expanded
    // folders. Their rows change in the sort but the nodes stay: an index at row 3, column 1 whose
    // node moves to the top becomes row 0, column 1.
    std::vector<std::pair<TNode*, int>> nodes;
    nodes.reserve(size_t(before.size()));
    for (const QModelIndex& idx : before)
        nodes.emplace_back(NodeOf(idx), idx.column());
    SortChildren(FRoot.get(), true);
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& [node, col] : nodes)
        after.append(createIndex(node->Row, col, node));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// ---- TfrmSelectEntry ----

TfrmSelectEntry::TfrmSelectEntry(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSelectEntry"));
    setProperty("HelpKeyword", QStringLiteral("select-entry"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* form = new QVBoxLayout(this);
    FModel = new TSelectEntryModel(this);
    vtEntries = new QTreeView(this);
    vtEntries->setObjectName(QStringLiteral("vtEntries"));
    vtEntries->setModel(FModel);
    vtEntries->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtEntries->setSelectionMode(QAbstractItemView::SingleSelection);
    vtEntries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vtEntries->setUniformRowHeights(true);
    vtEntries->setSortingEnabled(true);
    // Enabling sorting already sorts by the header's current indicator; this fixes the start at
    // names, ascending.
    vtEntries->sortByColumn(0, Qt::AscendingOrder);
    vtEntries->setColumnWidth(0, 220);
    vtEntries->setColumnWidth(1, 110);
    vtEntries->setColumnWidth(2, 150);
    form->addWidget(vtEntries, 1);
    AddOkCancelButtons(this, form, btnOK, "btnOK", btnCancel, "btnCancel");
    // Connected after setModel, which gives the view a new selection model.
    connect(vtEntries->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmSelectEntry::UpdateActions);
    // A reset clears the selection without selectionChanged, so OK would otherwise keep its old
    // state.
    connect(FModel, &QAbstractItemModel::modelReset, this, &TfrmSelectEntry::UpdateActions);
    connect(vtEntries, &QTreeView::doubleClicked, this, &TfrmSelectEntry::vtEntriesDblClick);
    resize(640, 440);
    UpdateActions();
    siLang.OnChangeLanguage = [this] {
        emit FModel->headerDataChanged(Qt::Horizontal, 0, FModel->columnCount() - 1);
        if (FModel->rowCount() > 0) // the type column
            emit FModel->layoutChanged();
    };
    siLang.Attach(this);
}

TfrmSelectEntry::~TfrmSelectEntry()
{
    // The child widgets are destroyed after this class's own part of the object, so their late
    // signals must no longer reach its slots.
    disconnect(vtEntries->selectionModel(), nullptr, this, nullptr);
    disconnect(FModel, nullptr, this, nullptr);
}

void TfrmSelectEntry::SetView(IStorageView* view)
{
    FCurrentFrame = view;
    // The lambda keeps the raw view pointer, so the view must outlive this use of the model. A
    // null view fails the cast and ends with no image source and an empty tree.
    if (auto* editing = dynamic_cast<IEntryEditingView*>(view))
        FModel->SetImageSource([editing](int index) { return editing->imlMainSmall(index); });
    else
        FModel->SetImageSource(nullptr);
    FModel->SetDatabase(view ? view->WorkingFile() : nullptr);
}

void TfrmSelectEntry::Preselect(const TInfo2Item* item)
{
    if (!item)
        return;
    // Collected from the item upwards and walked backwards: for an entry E in folder B in folder A
    // the list is E, B, A and the search goes A, B, E.
    std::vector<const TInfo2Item*> chain;
    for (const TInfo2Item* p = item; p; p = p->ParentItem())
        chain.push_back(p);
    QModelIndex parent;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const QModelIndex node = FModel->FindChild(parent, *it);
        if (!node.isValid())
            return;
        if (*it == item) {
            // Whole rows must be selected, because SelectedEntry asks for selectedRows, which
            // ignores partly selected ones.
            vtEntries->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
            vtEntries->scrollTo(node);
            return;
        }
        // The next FindChild sees loaded children only, so the folder is read before the search
        // goes down into it.
        if (FModel->canFetchMore(node))
            FModel->fetchMore(node);
        vtEntries->expand(node);
        parent = node;
    }
}

TInfo2Item* TfrmSelectEntry::SelectedEntry() const
{
    const QModelIndexList rows = vtEntries->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    TInfo2Item* item = FModel->ItemAt(rows.first());
    return item && !item->IsGroup() ? item : nullptr;
}

void TfrmSelectEntry::UpdateActions()
{
    btnOK->setEnabled(SelectedEntry() != nullptr);
}

void TfrmSelectEntry::vtEntriesDblClick(const QModelIndex&)
{
    // On a folder this leaves OK disabled, so the double click does not close the dialog.
    UpdateActions();
    if (btnOK->isEnabled())
        btnOK->click();
}

// On cancel AItem keeps its value. The chosen item belongs to the database, not to the form, so
// the pointer outlives the dialog.
bool SelectEntry(IStorageView* AView, TInfo2Item*& AItem)
{
    TModalDialogGuard modal;
    TfrmSelectEntry form(nullptr);
    form.SetView(AView);
    form.Preselect(AItem);
    form.UpdateActions();
    CenterOnMainForm(&form);
    if (form.exec() != QDialog::Accepted)
        return false;
    AItem = form.SelectedEntry();
    return true;
}
