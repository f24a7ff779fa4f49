#pragma once
// Node records of the folder tree and the entry list, the list modes, the fixed fingerprints of
// the virtual folders, and the registry of live views that entries name in their Tag.
#include "model/flInfoItems.h"

#include <QObject>
#include <QString>
#include <cstdint>

enum TViewMode : int32_t { vmNormal, vmTrash, vmFavorites, vmSearch, vmTypes, vmCategories, vmTemplates };
constexpr int kViewModeCount = 7;

// Data of a folder-tree node.
struct TNodeFolder {
    TInfo2Items* Entries = nullptr;
    TViewMode Mode = vmNormal;
    uint8_t InfoClass = 0; // the kind of a Types child; 255 on the Types and Categories nodes
    QString Category;      // the name of a Categories child
};

// Data of an entry-list node; a group header holds no entry.
struct TNodeEntry {
    TInfo2Item* Entry = nullptr;
    int32_t GroupID = 0; // kind of a type group; -1 for "Folder" and "(No Category)"; 0 a named category
    QString GroupCaption;
};

inline const QString TrashNodeFingerprint = QStringLiteral("5767381E-A421-4E2E-837C-0874080F6B97");
inline const QString FavoritesNodeFingerprint = QStringLiteral("D79395CD-2920-4553-B233-45E622F38502");
inline const QString TemplatesNodeFingerprint = QStringLiteral("92439F47-6686-4767-8121-322BFE0A14E7");

// Entry-list columns.
enum TEntryColumn : int {
    colIcon, colImportance, colDescription, colNumber, colURL, colUsername, colPassword, colType, colModified,
    colExpiry, colCategory, colComments, colAccessed, colLocation
};
constexpr int kEntryColumnCount = 14;

// Views register themselves; an entry's Tag holds the id of the view that listed it (0: none),
// so a closed view is never reached through an entry.
int RegisterLiveView(QObject* view);
// The view of that id, or null once it is gone.
QObject* LiveViewById(int id);
