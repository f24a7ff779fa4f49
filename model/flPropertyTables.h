#pragma once
// Explicit tables of the stored properties of the model's classes, in declaration order. The
// legacy component stream and the generic collection XML both walk them; a property's Stored
// test says whether it is written (its default or its class's stored rule excludes it).
#include "platform/flPersistent.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class TInfo2Item;
class TInfo2Items;
class TPswField;
class TTANItem;
class TAttachment;
class TIconItem;
class TFRDAccessRights;
class TPlainText;
class TProtectedValueReader;

namespace fl::dfm {
class TComponentWriter;
class TComponentReader;
} // namespace fl::dfm

enum TPropKind : uint8_t {
    pkInteger,    // signed or unsigned, up to 32 bits (bytes and words too)
    pkBoolean,
    pkEnum,       // written as a member name
    pkDateTime,   // floating-point days
    pkCurrency,   // signed 64-bit count of 1/10000, as a floating-point amount
    pkString,
    pkStrings,    // string list
    pkCollection,
    pkPicture,    // an old picture property: read and dropped
};

struct TPropTable;

// Access to a collection held by a property.
struct TCollectionAccess {
    const TPropTable& (*ItemTable)();
    int (*Count)(void* list);
    void* (*Item)(void* list, int index);
    void (*Clear)(void* list);
    void* (*Add)(void* list);
};

struct TPropDef {
    QString Name;
    TPropKind Kind = pkInteger;
    const QStringList* Names = nullptr; // members of an enumeration
    bool Published = true;              // false: read from older files only, never written
    std::function<bool(const void*)> Stored;
    std::function<int64_t(const void*)> GetOrd;
    std::function<void(void*, int64_t)> SetOrd;
    std::function<double(const void*)> GetFloat;
    std::function<void(void*, double)> SetFloat;
    // Strings as the object holds them (protected values in their protected form).
    std::function<QString(const void*)> GetStr;
    std::function<void(void*, const QString&)> SetStr;
    // Plain form of a protected value, for the generic XML; unset for ordinary strings.
    std::function<QString(const void*)> GetPlain;
    std::function<void(void*, const QString&)> SetPlain;
    // GetPlain through a reader that keeps its key schedules (many values written in a row).
    std::function<void(const void*, TProtectedValueReader&, TPlainText&)> ReadPlain;
    std::function<QStringList(const void*)> GetList;
    std::function<void(void*, const QStringList&)> SetList;
    std::function<void*(void*)> GetCollection;
    const TCollectionAccess* Collection = nullptr;

    // Type-kind number of the generic XML.
    TTypeKind XmlKind() const;
};

struct TPropTable {
    QString ClassName;
    std::vector<TPropDef> Props;
    // Binary properties of the component stream (not published, not in the XML).
    std::function<void(fl::dfm::TComponentWriter&, const void*)> WriteBinary;
    std::function<bool(fl::dfm::TComponentReader&, const QString&, void*)> ReadBinary;
    // Run after an object's properties were read from the component stream.
    std::function<void(void*)> AfterRead;

    // Case-insensitive lookup, published or not.
    const TPropDef* Find(const QString& name) const;
};

const TPropTable& Info2ItemTable();
const TPropTable& PswFieldTable();
const TPropTable& TANItemTable();
const TPropTable& AttachmentTable();
const TPropTable& IconItemTable();
const TPropTable& AccessRightsTable();

const TCollectionAccess& Info2ItemsAccess();
const TCollectionAccess& PswFieldsAccess();
const TCollectionAccess& IconItemsAccess();
const TCollectionAccess& AccessUsersAccess();

// Member names of the model's enumerations in ordinal order.
const QStringList& InfoClassNames();
const QStringList& AutoCompleteMethodNames();
const QStringList& FieldKindNames();
const QStringList& FieldTypeNames();
const QStringList& AuthenticationTypeNames();
const QStringList& EncryptionTypeNames();
const QStringList& KDFTypeNames();

// Component stream of an object's properties (written in table order; no terminator).
void WriteObjectProps(fl::dfm::TComponentWriter& writer, const TPropTable& table, const void* object);
// Reads properties up to the empty name that ends the list. An unknown name raises EReadError.
void ReadObjectProps(fl::dfm::TComponentReader& reader, const TPropTable& table, void* object);

// Table builder helpers for tables of other units (the database object).
namespace fl::props {
template <class T>
TPropDef Ord(const QString& name, TPropKind kind, int64_t (*get)(const T&), void (*set)(T&, int64_t),
             std::function<bool(const T&)> stored, const QStringList* names = nullptr)
{
    TPropDef d;
    d.Name = name;
    d.Kind = kind;
    d.Names = names;
    d.GetOrd = [get](const void* o) { return get(*static_cast<const T*>(o)); };
    d.SetOrd = [set](void* o, int64_t v) { set(*static_cast<T*>(o), v); };
    d.Stored = [stored](const void* o) { return stored(*static_cast<const T*>(o)); };
    return d;
}
} // namespace fl::props

class TPassFile;
class TMPHistoryItem;
class TGenTemplate;

// The database object's stored properties in declaration order.
const TPropTable& PassFileTable();
const TPropTable& MPHistoryItemTable();
const TPropTable& GenTemplateTable();
