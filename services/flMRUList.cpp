/*
 * Describes a recent-database entry as a table of named properties, copies entries through that
 * table, and finds them by linear scan, by path alone or by storage and path.
 */
#include "services/flMRUList.h"

#include "services/flUtilities.h"

const TClassInfo& TMRUItem::StaticClassInfo()
{
    using T = TMRUItem;
    // Built once, on the first call; every later call returns the same object.
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TMRUItem"))
                                       .String(QStringLiteral("UUID"), &T::UUID)
                                       .String(QStringLiteral("FileName"), &T::FileName)
                                       .Enumeration(QStringLiteral("Location"), &T::Location, FileLocationNames())
                                       .String(QStringLiteral("FileStorageUUID"), &T::FileStorageUUID)
                                       .String(QStringLiteral("Path"), &T::Path)
                                       .DateTime(QStringLiteral("Opened"), &T::Opened)
                                       .Integer(QStringLiteral("Size"), &T::Size)
                                       .Boolean(QStringLiteral("IsFavorited"), &T::IsFavorited)
                                       .String(QStringLiteral("LastNodeFinger"), &T::LastNodeFinger)
                                       .String(QStringLiteral("LastItemFinger"), &T::LastItemFinger)
                                       .Build();
    return info;
}

void TMRUItem::Assign(const TMRUItem& source)
{
    // The copy goes by the property table, so a new field must also be registered in
    // StaticClassInfo to be carried over.
    AssignProperties(ObjectRefOf(this), ObjectRefOf(const_cast<TMRUItem*>(&source)));
}

// The result still belongs to the collection, so it must not be deleted; null means no match.
TMRUItem* TMRUItems::FindByDisplayName(const QString& path) const
{
    for (const auto& item : *this)
        if (SameLocationPath(item->Path, path)) return item.get();
    return nullptr;
}

TMRUItem* TMRUItems::FindItem(const QString& fileStorageUuid, const QString& fileName) const
{
    // The fileName argument is compared with Path, not with the FileName field, and both tests
    // must hold: "DB.x" finds "db.X" only under the same storage.
    for (const auto& item : *this)
        if (item->FileStorageUUID.compare(fileStorageUuid, Qt::CaseInsensitive) == 0 &&
            item->Path.compare(fileName, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}
