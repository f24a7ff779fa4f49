/*
 * Supplies the manager's location tree and file lists with their rows, texts, icons and order, and
 * decides which file names a type filter lets through. Both models are flat: rows are appended one
 * at a time, and Node turns a row number into its record or null, which the other methods use as
 * their range check. Changes are announced to the views through Qt's begin and end calls or
 * dataChanged, so rows must not be altered around them. Sorting happens on request in Sort, not
 * while rows are added. Icons are built once and kept in a cache shared by the rows of a list.
 */
#include "server/flManagerLists.h"

#include "services/_langman.h"
#include "services/flFileStorage.h"
#include "services/flIconCatalogue.h"
#include "services/flUtilities.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <algorithm>

// Works on the text from the last dot, in lower case: "Data.FRLD" gives ".frld", which passes mode
// 1 but not mode 0. Mode 2 takes the remaining extensions that begin with .frl, such as ".frl3",
// and mode 3 those that begin with .bck. A name without a dot passes in no mode, nor does a name
// under an unknown mode.
bool FileNameFilterMatch(const QString& fileName, int mode)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot).toLower();
    switch (mode) {
    case 0: return ext == QLatin1String(".frle");
    case 1: return ext == QLatin1String(".frld") || ext == QLatin1String(".frle");
    case 2:
        return ext.startsWith(QLatin1String(".frl")) && ext != QLatin1String(".frld") &&
               ext != QLatin1String(".frle");
    case 3: return ext.startsWith(QLatin1String(".bck"));
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Location tree

int TLocationTreeModel::rowCount(const QModelIndex& parent) const
{
    // Qt asks for children of each row too. Answering zero for a valid parent keeps the tree flat;
    // the full count would make each row contain the whole list again.
    return parent.isValid() ? 0 : Count();
}

QVariant TLocationTreeModel::data(const QModelIndex& index, int role) const
{
    const TNodeLocation* node = Node(index.row());
    if (!node) return {};
    const bool header = IsLocationHeader(node->ID);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return node->Caption;
    case Qt::DecorationRole:
        if (header || node->ImageIndex < 0) return {};
        return CatalogueIcon(TIconSet::Storage, node->ImageIndex);
    case Qt::FontRole:
        if (header) {
            QFont f = QApplication::font();
            f.setPointSizeF(f.pointSizeF() + 1);
            return f;
        }
        return {};
    case Qt::ForegroundRole: {
        // The palette is read at each request, so the colours follow a change of theme at the next
        // repaint.
        const QPalette pal = QApplication::palette();
        if (header) {
            // Muted, yet readable on the light and the dark palette.
            QColor c = pal.color(QPalette::WindowText);
            c.setAlpha(150);
            return c;
        }
        if (node->ID == LocationIdServer && FServerOffline) return pal.color(QPalette::PlaceholderText);
        if (node->ID == LocationIdAddStorage) return pal.color(QPalette::Link);
        return {};
    }
    case Qt::UserRole:
        return uint(node->ID);
    default:
        return {};
    }
}

// Stores a new name both in the location itself and in the caption shown by the tree; changing one
// alone would let them drift apart. OnRenamed runs last, when both already hold the new text.
bool TLocationTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TNodeLocation* node = Node(index.row());
    if (role != Qt::EditRole || !node || !node->Data || !IsEditableLocationId(node->ID)) return false;
    const QString text = value.toString();
    // Blanks only keep the old name; otherwise the text counts as typed.
    if (text.trimmed().isEmpty()) return false;
    node->Data->Title = text;
    node->Caption = text;
    emit dataChanged(index, index);
    if (OnRenamed) OnRenamed(index.row());
    return true;
}

Qt::ItemFlags TLocationTreeModel::flags(const QModelIndex& index) const
{
    const TNodeLocation* node = Node(index.row());
    if (!node) return Qt::NoItemFlags;
    // A header stays enabled so that it is not drawn greyed out, but it cannot be selected.
    if (IsLocationHeader(node->ID)) return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The same condition as in setData, so an editor does not open on a row whose text would then
    // be refused.
    if (node->Data && IsEditableLocationId(node->ID)) f |= Qt::ItemIsEditable;
    return f;
}

void TLocationTreeModel::Clear()
{
    beginResetModel();
    FNodes.clear();
    endResetModel();
}

void TLocationTreeModel::Add(const TNodeLocation& node)
{
    beginInsertRows(QModelIndex(), Count(), Count());
    FNodes.push_back(node);
    endInsertRows();
}

const TNodeLocation* TLocationTreeModel::Node(int row) const
{
    return row >= 0 && row < Count() ? &FNodes[size_t(row)] : nullptr;
}

TNodeLocation* TLocationTreeModel::Node(int row)
{
    return row >= 0 && row < Count() ? &FNodes[size_t(row)] : nullptr;
}

void TLocationTreeModel::RemoveRow(int row)
{
    if (!Node(row)) return;
    beginRemoveRows(QModelIndex(), row, row);
    FNodes.erase(FNodes.begin() + row);
    endRemoveRows();
}

void TLocationTreeModel::NodeChanged(int row)
{
    if (Node(row)) emit dataChanged(index(row), index(row));
}

void TLocationTreeModel::SetServerOffline(bool offline)
{
    // An unchanged state causes no repaint.
    if (FServerOffline == offline) return;
    FServerOffline = offline;
    // Only the colour depends on this state, so the views are told of that role alone. An empty
    // model is skipped because it has no first and last row to name.
    if (Count()) emit dataChanged(index(0), index(Count() - 1), {Qt::ForegroundRole});
}

// ---------------------------------------------------------------------------------------------
// File lists

TFileListModel::TFileListModel(TKind kind, QObject* parent) : QAbstractTableModel(parent), FKind(kind) {}

int TFileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

int TFileListModel::columnCount(const QModelIndex& parent) const
{
    // The recent list ends at the size column; the other lists add rights and comments.
    return parent.isValid() ? 0 : FKind == lkRecent ? 4 : 6;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole && section == 3) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (section) {
    case 0: return LangText("TfrmManager", "txtColName");
    case 1: return LangText("TfrmManager", "txtColLocation");
    case 2: return FKind == lkRecent ? LangText("TfrmManager", "txtColOpened") : LangText("TfrmManager", "txtColModified");
    case 3: return LangText("TfrmManager", "txtColSize");
    case 4: return LangText("TfrmManager", "txtColRights");
    case 5: return LangText("TfrmManager", "txtColComments");
    default: return {};
    }
}

QIcon TFileListModel::FileIcon(const TNodeFile& node) const
{
    if (FKind == lkRecent) {
        // The favourite state beside the database picture, as one image.
        const QString key = node.IsFavorited ? QStringLiteral("*fav") : QStringLiteral("*plain");
        auto it = FIconCache.constFind(key);
        if (it != FIconCache.constEnd()) return *it;
        // One image holds two 16-pixel pictures side by side: the favourite state from x = 0 and
        // the file from x = 16.
        QPixmap pm(32, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.drawPixmap(0, 0, CatalogueIcon(TIconSet::Main, node.IsFavorited ? 51 : 50).pixmap(16, 16));
        QFileIconProvider provider;
        QIcon file = provider.icon(QFileIconProvider::File);
        if (file.isNull()) file = CatalogueIcon(TIconSet::Main, 98);
        p.drawPixmap(16, 0, file.pixmap(16, 16));
        // The painter must let go of the pixmap before an icon is made from it.
        p.end();
        return FIconCache.insert(key, QIcon(pm)).value();
    }
    // Files share an icon by extension, so "a.txt" and "b.TXT" use one entry and the first of them
    // asked for settles the picture. Folders use "/", which cannot occur in a file name and so
    // never meets an extension.
    const QString key = node.IsFolder ? QStringLiteral("/") : QFileInfo(node.Name).suffix().toLower();
    auto it = FIconCache.constFind(key);
    if (it != FIconCache.constEnd()) return *it;
    QFileIconProvider provider;
    QIcon icon;
    if (node.IsFolder) {
        icon = provider.icon(QFileIconProvider::Folder);
    } else {
        const QString path = node.Location + node.Name;
        // A file that exists locally gets the icon the desktop gives it; a remote one without a
        // local copy gets the general file picture.
        icon = QFileInfo::exists(path) ? provider.icon(QFileInfo(path)) : provider.icon(QFileIconProvider::File);
    }
    // Without an icon theme (a bare desktop) the catalogue's folder and file pictures stand in.
    if (icon.isNull())
        icon = node.IsFolder ? CatalogueIcon(TIconSet::Entry, 3) : CatalogueIcon(TIconSet::Main, 97);
    return FIconCache.insert(key, icon).value();
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const
{
    const TNodeFile* node = Node(index.row());
    if (!node) return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (column) {
        case 0: return node->Name;
        case 1: return node->Location;
        case 2: return DateTimeToDisplayStr(node->Date);
        case 3: return node->IsFolder ? QString() : TdmStorage::BytesToString(node->Size);
        case 4: return node->Rights;
        case 5: return node->Comments;
        default: return {};
        }
    case Qt::DecorationRole:
        return column == 0 ? QVariant(FileIcon(*node)) : QVariant();
    case Qt::TextAlignmentRole:
        return column == 3 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    default:
        return {};
    }
}

void TFileListModel::Clear()
{
    beginResetModel();
    FNodes.clear();
    endResetModel();
}

void TFileListModel::Add(const TNodeFile& node)
{
    beginInsertRows(QModelIndex(), Count(), Count());
    FNodes.push_back(node);
    endInsertRows();
}

// Updates the first file of that name, ignoring case, and returns false when there is none. The
// row keeps its place even if the list is sorted by size or date.
bool TFileListModel::UpdateFile(const QString& name, uint32_t size, TDateTime date)
{
    for (size_t i = 0; i < FNodes.size(); ++i) {
        TNodeFile& n = FNodes[i];
        if (n.IsFolder || n.Name.compare(name, Qt::CaseInsensitive) != 0) continue;
        n.Size = size;
        n.Date = date;
        emit dataChanged(index(int(i), 0), index(int(i), columnCount() - 1));
        return true;
    }
    return false;
}

void TFileListModel::RemoveRow(int row)
{
    if (!Node(row)) return;
    beginRemoveRows(QModelIndex(), row, row);
    FNodes.erase(FNodes.begin() + row);
    endRemoveRows();
}

// The pointer leads into the vector, so it must not be kept across Add, RemoveRow, Clear or Sort.
const TNodeFile* TFileListModel::Node(int row) const
{
    return row >= 0 && row < Count() ? &FNodes[size_t(row)] : nullptr;
}

// Grouping comes before the column. Folders precede files in ascending order; in the recent list
// plain entries precede favourites, so a descending sort brings the favourites to the top. Equal
// rows give false both ways, as the sort requires, and an unknown column makes the rows of a group
// equal.
bool TFileListModel::Less(const TNodeFile& a, const TNodeFile& b, int column, TKind kind)
{
    if (kind == lkRecent) {
        if (a.IsFavorited != b.IsFavorited) return !a.IsFavorited;
    } else if (a.IsFolder != b.IsFolder) {
        return a.IsFolder;
    }
    switch (column) {
    case 0: return QString::localeAwareCompare(a.Name, b.Name) < 0;
    case 1: return QString::localeAwareCompare(a.Location, b.Location) < 0;
    case 2: return a.Date < b.Date;
    case 3: return a.Size < b.Size;
    case 4: return QString::localeAwareCompare(a.Rights, b.Rights) < 0;
    case 5: return QString::localeAwareCompare(a.Comments, b.Comments) < 0;
    default: return false;
    }
}

void TFileListModel::Sort(int column, bool descending)
{
    emit layoutAboutToBeChanged();
    const TKind kind = FKind;
    // Row numbers are sorted instead of the records, because the way from old to new rows is
    // needed afterwards to move the selection.
    std::vector<int> order(FNodes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [this, column, kind](int a, int b) {
        return Less(FNodes[size_t(a)], FNodes[size_t(b)], column, kind);
    });
    // Reversing turns the whole result round, groups included: folders first becomes folders last,
    // and rows that compare equal swap their order too.
    if (descending) std::reverse(order.begin(), order.end());
    std::vector<TNodeFile> sorted;
    sorted.reserve(FNodes.size());
    std::vector<int> newRow(FNodes.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(FNodes[size_t(order[i])]));
        // Notes the new place of each old row. An order of 2, 0, 1 means old row 2 is now row 0,
        // old row 0 is row 1 and old row 1 is row 2.
        newRow[size_t(order[i])] = int(i);
    }
    FNodes = std::move(sorted);
    // The selection follows its rows.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    for (const QModelIndex& i : from) to << index(newRow[size_t(i.row())], i.column());
    // Without this step the selection and current row would stay on their old numbers and point to
    // other files. It has to happen between the two layout signals.
    changePersistentIndexList(from, to);
    emit layoutChanged();
}
