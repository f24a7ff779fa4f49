#pragma once
// A WebDAV listing as one line of text, every field of every item, so that two readers' results
// compare as strings.
#include "storage/flWebDAVAPI.h"

#include <QString>

inline QString WebDavListing(const TWebDavItems& items)
{
    QString out;
    for (int i = 0; i < items.Count(); ++i) {
        const TWebDavItem* it = items.Item(i);
        out += QStringLiteral("[%1|%2|%3|%4|%5]")
                   .arg(it->FileName)
                   .arg(it->IsFolder)
                   .arg(it->Size)
                   .arg(it->Tag)
                   .arg(it->Modified, 0, 'f', 8);
    }
    return out;
}
