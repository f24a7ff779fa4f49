#pragma once
// The node records and item models of the manager: the storage-location tree and the six lists
// (Recent, Favorites and the file lists of the local, cloud, internet and server cards).
#include "platform/flDateTime.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class TFileStorageItem;
class TMRUItem;
class TCloudItem;

// The headers and the two pseudo ids of the Home card's pages (no node of their own).
enum : uint32_t {
    LocationIdRecent = 2,
    LocationIdFavorites = 3,
    LocationIdHeaderStorage = 256,
    LocationIdHeaderBackup = 512,
};

inline bool IsLocationHeader(uint32_t id) { return id == LocationIdHeaderStorage || id == LocationIdHeaderBackup; }
// Internet and cloud locations: the user may rename, edit and remove them.
inline bool IsEditableLocationId(uint32_t id) { return id >= 276 && id <= 282; }

struct TNodeLocation {
    uint32_t ID = 0;
    QString UUID;
    QString Caption;
    int32_t ImageIndex = -1;
    TFileStorageItem* Data = nullptr; // belongs to the settings container
};

struct TNodeFile {
    QString Name;
    QString Location;
    TDateTime Date = 0;
    uint32_t Size = 0;
    bool IsFavorited = false;
    bool IsFolder = false;
    TMRUItem* Data = nullptr;
    QString Rights;
    QString Comments;
    TCloudItem* CloudItem = nullptr;
};

// The file-type filter of the lists by mode: 0 ".frle"; 1 ".frld" or ".frle"; 2 the older
// ".frl…" kinds; 3 backups ".bck…"; any other mode lets nothing pass.
bool FileNameFilterMatch(const QString& fileName, int mode);

// The location tree: a flat list of nodes. Headers are enabled but not selectable; internet and
// cloud nodes can be renamed in place.
class TLocationTreeModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void Clear();
    void Add(const TNodeLocation& node);
    const TNodeLocation* Node(int row) const;
    TNodeLocation* Node(int row);
    int Count() const { return int(FNodes.size()); }
    void RemoveRow(int row);
    // The size and date of the file row of that name (case-insensitive); false when none.
    bool UpdateFile(const QString& name, uint32_t size, TDateTime date);
    // The node changed (caption or image): repaint it.
    void NodeChanged(int row);
    // Drawing state: the server location works offline.
    void SetServerOffline(bool offline);
    // A node was renamed in place (row).
    std::function<void(int row)> OnRenamed;

private:
    std::vector<TNodeLocation> FNodes;
    bool FServerOffline = false;
};

// Rows of TNodeFile. A Recent/Favorites list has the columns Name, Storage location, Opened and
// Size; a file list Name, Storage location, Modified, Size, Rights and Comments.
class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TKind { lkRecent, lkFiles };
    explicit TFileListModel(TKind kind, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The header texts in the current language.
    void RetranslateHeaders() { emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1); }

    TKind Kind() const { return FKind; }
    void Clear();
    void Add(const TNodeFile& node);
    void RemoveRow(int row);
    // The size and date of the file row of that name (case-insensitive); false when none.
    bool UpdateFile(const QString& name, uint32_t size, TDateTime date);
    const TNodeFile* Node(int row) const;
    int Count() const { return int(FNodes.size()); }

    // Recent lists put rows that are no favourite first, file lists folders; then the column
    // decides. Descending reverses the whole order.
    void Sort(int column, bool descending);
    static bool Less(const TNodeFile& a, const TNodeFile& b, int column, TKind kind);

private:
    QIcon FileIcon(const TNodeFile& node) const;

    TKind FKind;
    std::vector<TNodeFile> FNodes;
    mutable QHash<QString, QIcon> FIconCache; // by suffix; "/" for folders
};
