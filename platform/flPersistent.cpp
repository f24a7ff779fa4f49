/*
 * Looks up published properties by name and copies values between objects through the accessors in
 * their class table, recursing into owned objects and collection items.
 */
#include "platform/flPersistent.h"

const TPropInfo* TClassInfo::Find(const QString& name) const
{
    // Inherited properties come first, so a base property wins over a derived one of the same
    // name.
    for (const TPropInfo& p : Properties)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

void AssignProperties(const TObjectRef& target, const TObjectRef& source)
{
    // A nil or differently shaped side leaves the target unchanged, with no error.
    if (target.IsNil() || source.IsNil() || target.Shape != source.Shape) return;
    switch (target.Shape) {
    case TObjectRef::None:
        return;
    case TObjectRef::StringList:
        *static_cast<QStringList*>(target.Object) = *static_cast<const QStringList*>(source.Object);
        return;
    case TObjectRef::Raw:
        *static_cast<QString*>(target.Object) = *static_cast<const QString*>(source.Object);
        return;
    case TObjectRef::Collection: {
        const TCollectionInfo& t = *target.CollectionType;
        const TCollectionInfo& s = *source.CollectionType;
        // The source is counted only after this, so the two must be distinct collections.
        t.Clear(target.Object);
        const int n = s.Count(source.Object);
        for (int i = 0; i < n; ++i) AssignProperties(t.Add(target.Object), s.Item(source.Object, i));
        return;
    }
    case TObjectRef::Persistent:
        // Tables are compared by address: the accessors cast to one exact class.
        if (target.Class != source.Class) return;
        for (const TPropInfo& p : target.Class->Properties) {
            // A string property without a setter has an empty SetStr, which would throw when
            // called. Unstored properties are still copied.
            if (!p.Writable) continue;
            if (p.IsOrdinal()) p.SetOrd(target.Object, p.GetOrd(source.Object));
            else if (p.IsString()) p.SetStr(target.Object, p.GetStr(source.Object));
            else if (p.Kind == tkFloat) p.SetFloat(target.Object, p.GetFloat(source.Object));
            else if (p.Kind == tkInt64) p.SetInt64(target.Object, p.GetInt64(source.Object));
            else if (p.Kind == tkClass) AssignProperties(p.GetObject(target.Object), p.GetObject(source.Object));
        }
        return;
    }
}
