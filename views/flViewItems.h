#pragma once
// Small questions and chores about items that several view commands share.
#include "model/flInfoItems.h"
#include "model/flPassFile.h"

// True when the item or a folder above it lies in the recycle bin.
inline bool ItemInRecycleBin(const TInfo2Item* item)
{
    for (const TInfo2Item* p = item; p; p = p->ParentItem())
        if (p->Collection() && p->Collection()->IsTrash())
            return true;
    return false;
}

// Adds the item and everything below it to the database's index, or takes them out.
inline void IndexItemTree(TPassFile* db, TInfo2Item* item, bool add)
{
    add ? db->AddToIndex(item) : db->DeleteFromIndex(item);
    if (item->IsGroup())
        for (const auto& sub : item->SubItems())
            IndexItemTree(db, sub.get(), add);
}
