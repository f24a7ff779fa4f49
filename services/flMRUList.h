#pragma once
// Recent and favourite databases of the manager.
#include "model/flCommonTypes.h"
#include "platform/flDateTime.h"
#include "platform/flPersistent.h"

#include <QString>

class TMRUItem : public TPersistent {
public:
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    void Assign(const TMRUItem& source);

    QString UUID;
    QString FileName;
    TFileLocation Location = flLocal;
    QString FileStorageUUID;
    QString Path;
    TDateTime Opened = 0;
    int32_t Size = 0;
    bool IsFavorited = false;
    QString LastNodeFinger;
    QString LastItemFinger;
};

class TMRUItems : public TOwnedCollection<TMRUItem> {
public:
    // First item whose Path names the same database (SameLocationPath).
    TMRUItem* FindByDisplayName(const QString& path) const;
    // First item of that storage location whose Path equals the file name, both without regard to case.
    TMRUItem* FindItem(const QString& fileStorageUuid, const QString& fileName) const;
};
