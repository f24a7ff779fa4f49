#pragma once
// Published properties: declared property tables that let generic code (the encrypted settings
// containers) read and write an object's stored values by name and type kind. A class declares
// its table once; inherited properties come first, in declaration order.
//
//   const TClassInfo& TFoo::StaticClassInfo() {
//       static const TClassInfo info = TClassBuilder<TFoo>("TFoo").Inherit<TBase>()
//           .Integer("Count", &TFoo::FCount, 12)       // declared default 12: omitted when 12
//           .String("Name", &TFoo::FName)
//           .Build();
//       return info;
//   }
//
// Types that cannot derive from TPersistent (other layers' collections) get a specialisation of
// ClassInfoOf<T>() and, for collections, of TCollectionTraits<T>.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// Type kinds by their stored ordinals; the settings files carry these numbers.
enum TTypeKind : uint8_t {
    tkUnknown = 0,
    tkInteger = 1,
    tkChar = 2,
    tkEnumeration = 3,
    tkFloat = 4,
    tkString = 5,
    tkSet = 6,
    tkClass = 7,
    tkMethod = 8,
    tkWChar = 9,
    tkLString = 10,
    tkWString = 11,
    tkVariant = 12,
    tkArray = 13,
    tkRecord = 14,
    tkInterface = 15,
    tkInt64 = 16,
    tkDynArray = 17,
    tkUString = 18,
};

struct TClassInfo;
struct TCollectionInfo;

// What an object-valued property holds.
struct TObjectRef {
    // Raw: a QString holding the element's inner XML as written, kept verbatim (for objects
    // whose classes live in a layer that the container cannot link).
    enum TShape { None, Persistent, Collection, StringList, Raw };
    TShape Shape = None;
    void* Object = nullptr;                         // points to the described type exactly
    const TClassInfo* Class = nullptr;              // Persistent
    const TCollectionInfo* CollectionType = nullptr; // Collection
    bool IsNil() const { return Shape == None || Object == nullptr; }
};

struct TCollectionInfo {
    std::function<int(void*)> Count;
    std::function<TObjectRef(void*, int)> Item;
    std::function<void(void*)> Clear;
    std::function<TObjectRef(void*)> Add;
};

struct TPropInfo {
    QString Name;
    TTypeKind Kind = tkUnknown;
    bool Stored = true;       // false: lives for the run only, never written
    bool Writable = true;
    std::optional<int64_t> Default; // ordinals only; without one an ordinal is always written
    const QStringList* Names = nullptr; // enumeration or set members by ordinal / bit
    int64_t MinValue = INT64_MIN, MaxValue = INT64_MAX; // range of an ordinal

    std::function<int64_t(const void*)> GetOrd;
    std::function<void(void*, int64_t)> SetOrd;
    std::function<double(const void*)> GetFloat;
    std::function<void(void*, double)> SetFloat;
    std::function<QString(const void*)> GetStr;
    std::function<void(void*, const QString&)> SetStr;
    std::function<int64_t(const void*)> GetInt64;
    std::function<void(void*, int64_t)> SetInt64;
    std::function<TObjectRef(void*)> GetObject;

    bool IsOrdinal() const
    {
        return Kind == tkInteger || Kind == tkChar || Kind == tkEnumeration || Kind == tkWChar || Kind == tkSet;
    }
    bool IsString() const { return Kind == tkString || Kind == tkLString || Kind == tkWString || Kind == tkUString; }
};

struct TClassInfo {
    QString ClassName;
    std::vector<TPropInfo> Properties; // inherited first, in declaration order

    // Case-insensitive lookup; nullptr when the class has no such property.
    const TPropInfo* Find(const QString& name) const;
};

// Base of the classes that declare their own table; the virtual accessor gives the run-time class.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    virtual const TClassInfo& ClassInfo() const = 0;
    // Pointer to the run-time object, which the run-time class's accessors expect.
    void* MostDerived() { return dynamic_cast<void*>(this); }
};

template <class T>
const TClassInfo& ClassInfoOf()
{
    return T::StaticClassInfo();
}

// Collections: Count(), Items(i) → Item*, Clear(), Add() → Item*, and ItemType. Another
// layer's collection gets an explicit specialisation with the same members.
template <class C, class = void>
struct TCollectionTraits {};
template <class C>
struct TCollectionTraits<C, std::void_t<typename C::ItemType>> {
    using ItemType = typename C::ItemType;
    static int Count(const C& c) { return c.Count(); }
    static ItemType* Item(C& c, int i) { return c.Items(i); }
    static void Clear(C& c) { c.Clear(); }
    static ItemType* Add(C& c) { return c.Add(); }
};

template <class T, class = void>
struct TIsCollection : std::false_type {};
template <class T>
struct TIsCollection<T, std::void_t<typename TCollectionTraits<T>::ItemType>> : std::true_type {};

template <class T>
TObjectRef ObjectRefOf(T* object);

// An object property kept as its XML text.
struct TRawProperty {
    QString Xml;
};

template <class C>
const TCollectionInfo& CollectionInfoOf()
{
    using Tr = TCollectionTraits<C>;
    static const TCollectionInfo info{
        [](void* c) { return Tr::Count(*static_cast<C*>(c)); },
        [](void* c, int i) { return ObjectRefOf(Tr::Item(*static_cast<C*>(c), i)); },
        [](void* c) { Tr::Clear(*static_cast<C*>(c)); },
        [](void* c) { return ObjectRefOf(Tr::Add(*static_cast<C*>(c))); },
    };
    return info;
}

template <class T>
TObjectRef ObjectRefOf(T* object)
{
    TObjectRef r;
    if (!object) return r;
    if constexpr (std::is_same_v<T, QStringList>) {
        r.Shape = TObjectRef::StringList;
        r.Object = object;
    } else if constexpr (std::is_same_v<T, TRawProperty>) {
        r.Shape = TObjectRef::Raw;
        r.Object = &object->Xml;
    } else if constexpr (TIsCollection<T>::value) {
        r.Shape = TObjectRef::Collection;
        r.Object = object;
        r.CollectionType = &CollectionInfoOf<T>();
    } else if constexpr (std::is_base_of_v<TPersistent, T>) {
        r.Shape = TObjectRef::Persistent;
        r.Object = object->MostDerived();
        r.Class = &object->ClassInfo();
    } else {
        r.Shape = TObjectRef::Persistent;
        r.Object = object;
        r.Class = &ClassInfoOf<T>();
    }
    return r;
}

// A collection that owns its items, in index order.
template <class Item>
class TOwnedCollection {
public:
    using ItemType = Item;
    TOwnedCollection() = default;
    TOwnedCollection(const TOwnedCollection&) = delete;
    TOwnedCollection& operator=(const TOwnedCollection&) = delete;
    virtual ~TOwnedCollection() = default;

    int Count() const { return int(FItems.size()); }
    Item* Items(int index) const { return index >= 0 && index < Count() ? FItems[size_t(index)].get() : nullptr; }
    void SetItems(int index, const Item& value)
    {
        if (Item* it = Items(index)) it->Assign(value);
    }
    Item* Add()
    {
        FItems.push_back(std::make_unique<Item>());
        return FItems.back().get();
    }
    // Takes over an item made outside the collection.
    Item* Add(std::unique_ptr<Item> item)
    {
        FItems.push_back(std::move(item));
        return FItems.back().get();
    }
    void Delete(int index)
    {
        if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
    }
    // Index of the item, or -1.
    int IndexOf(const Item* item) const
    {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].get() == item) return int(i);
        return -1;
    }
    // Moves the item at one index to another, as the list's own Move does.
    void Move(int from, int to)
    {
        if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
        auto item = std::move(FItems[size_t(from)]);
        FItems.erase(FItems.begin() + from);
        FItems.insert(FItems.begin() + to, std::move(item));
    }
    void Clear() { FItems.clear(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<Item>> FItems;
};

// Builds the table of T. Accessors are stored type-erased and always receive a T*.
template <class T>
class TClassBuilder {
public:
    explicit TClassBuilder(const QString& className) { FInfo.ClassName = className; }

    // Copies the properties of a base class, adjusting the object pointer.
    template <class Base>
    TClassBuilder& Inherit()
    {
        static_assert(std::is_base_of_v<Base, T>);
        for (TPropInfo p : ClassInfoOf<Base>().Properties) {
            auto up = [](void* o) -> void* { return static_cast<Base*>(static_cast<T*>(o)); };
            auto cup = [](const void* o) -> const void* { return static_cast<const Base*>(static_cast<const T*>(o)); };
            Wrap(p.GetOrd, cup);
            Wrap(p.GetFloat, cup);
            Wrap(p.GetStr, cup);
            Wrap(p.GetInt64, cup);
            WrapSet(p.SetOrd, up);
            WrapSet(p.SetFloat, up);
            WrapSet(p.SetStr, up);
            WrapSet(p.SetInt64, up);
            if (p.GetObject) p.GetObject = [g = p.GetObject, up](void* o) { return g(up(o)); };
            FInfo.Properties.push_back(std::move(p));
        }
        return *this;
    }

    // Signed or unsigned integers of up to 32 bits, and bytes (kind 1).
    template <class V>
    TClassBuilder& Integer(const QString& name, V T::*field, std::optional<int64_t> def = std::nullopt,
                           bool stored = true)
    {
        static_assert(std::is_integral_v<V> && sizeof(V) <= 4);
        TPropInfo& p = Ordinal(name, tkInteger, field, def, stored);
        p.MinValue = int64_t(std::numeric_limits<V>::min());
        p.MaxValue = int64_t(std::numeric_limits<V>::max());
        return *this;
    }
    TClassBuilder& Boolean(const QString& name, bool T::*field, std::optional<bool> def = std::nullopt,
                           bool stored = true)
    {
        TPropInfo& p = Ordinal(name, tkEnumeration, field, def ? std::optional<int64_t>(*def) : std::nullopt, stored);
        p.Names = &BooleanNames();
        p.MinValue = 0;
        p.MaxValue = 1;
        return *this;
    }
    // An enumeration stored by member name; names lists the members in ordinal order.
    template <class E>
    TClassBuilder& Enumeration(const QString& name, E T::*field, const QStringList& names,
                               std::type_identity_t<std::optional<E>> def = std::nullopt, bool stored = true)
    {
        TPropInfo& p = Ordinal(name, tkEnumeration, field, def ? std::optional<int64_t>(int64_t(*def)) : std::nullopt,
                               stored);
        p.Names = &names;
        p.MinValue = 0;
        p.MaxValue = names.size() - 1;
        return *this;
    }
    // A set held as a bit mask (bit n = member n), stored as member names separated by ",".
    template <class V>
    TClassBuilder& Set(const QString& name, V T::*field, const QStringList& names,
                       std::optional<int64_t> def = std::nullopt, bool stored = true)
    {
        TPropInfo& p = Ordinal(name, tkSet, field, def, stored);
        p.Names = &names;
        return *this;
    }
    TClassBuilder& Char(const QString& name, char16_t T::*field, std::optional<int64_t> def = std::nullopt)
    {
        Ordinal(name, tkWChar, field, def, true);
        return *this;
    }
    TClassBuilder& Float(const QString& name, double T::*field, bool stored = true)
    {
        TPropInfo p = Base(name, tkFloat, stored);
        p.GetFloat = [field](const void* o) { return static_cast<const T*>(o)->*field; };
        p.SetFloat = [field](void* o, double v) { static_cast<T*>(o)->*field = v; };
        FInfo.Properties.push_back(std::move(p));
        return *this;
    }
    // Date-times are floating-point days.
    TClassBuilder& DateTime(const QString& name, double T::*field, bool stored = true)
    {
        return Float(name, field, stored);
    }
    TClassBuilder& Int64(const QString& name, int64_t T::*field, bool stored = true)
    {
        TPropInfo p = Base(name, tkInt64, stored);
        p.GetInt64 = [field](const void* o) { return static_cast<const T*>(o)->*field; };
        p.SetInt64 = [field](void* o, int64_t v) { static_cast<T*>(o)->*field = v; };
        FInfo.Properties.push_back(std::move(p));
        return *this;
    }
    TClassBuilder& String(const QString& name, QString T::*field, bool stored = true)
    {
        TPropInfo p = Base(name, tkUString, stored);
        p.GetStr = [field](const void* o) { return static_cast<const T*>(o)->*field; };
        p.SetStr = [field](void* o, const QString& v) { static_cast<T*>(o)->*field = v; };
        FInfo.Properties.push_back(std::move(p));
        return *this;
    }
    // A string with accessor functions (a setter that normalises, a getter that decrypts).
    TClassBuilder& String(const QString& name, std::function<QString(const T&)> get,
                          std::function<void(T&, const QString&)> set, bool stored = true)
    {
        TPropInfo p = Base(name, tkUString, stored);
        p.Writable = bool(set);
        p.GetStr = [get](const void* o) { return get(*static_cast<const T*>(o)); };
        if (set) p.SetStr = [set](void* o, const QString& v) { set(*static_cast<T*>(o), v); };
        FInfo.Properties.push_back(std::move(p));
        return *this;
    }
    // An owned object (persistent object, collection or string list) reached through a getter.
    template <class V>
    TClassBuilder& Object(const QString& name, V* (*get)(T&), bool stored = true)
    {
        TPropInfo p = Base(name, tkClass, stored);
        p.GetObject = [get](void* o) { return ObjectRefOf(get(*static_cast<T*>(o))); };
        FInfo.Properties.push_back(std::move(p));
        return *this;
    }
    template <class V>
    TClassBuilder& Object(const QString& name, std::unique_ptr<V> T::*field, bool stored = true)
    {
        TPropInfo p = Base(name, tkClass, stored);
        p.GetObject = [field](void* o) { return ObjectRefOf((static_cast<T*>(o)->*field).get()); };
        FInfo.Properties.push_back(std::move(p));
        return *this;
    }
    template <class V>
    TClassBuilder& Object(const QString& name, V T::*field, bool stored = true)
    {
        TPropInfo p = Base(name, tkClass, stored);
        p.GetObject = [field](void* o) { return ObjectRefOf(&(static_cast<T*>(o)->*field)); };
        FInfo.Properties.push_back(std::move(p));
        return *this;
    }
    // Marks the last property read-only (never written, never read).
    TClassBuilder& ReadOnly()
    {
        FInfo.Properties.back().Writable = false;
        return *this;
    }

    TClassInfo Build() { return std::move(FInfo); }

    static const QStringList& BooleanNames()
    {
        static const QStringList names = {QStringLiteral("False"), QStringLiteral("True")};
        return names;
    }

private:
    static TPropInfo Base(const QString& name, TTypeKind kind, bool stored)
    {
        TPropInfo p;
        p.Name = name;
        p.Kind = kind;
        p.Stored = stored;
        return p;
    }
    template <class V>
    TPropInfo& Ordinal(const QString& name, TTypeKind kind, V T::*field, std::optional<int64_t> def, bool stored)
    {
        TPropInfo p = Base(name, kind, stored);
        p.Default = def;
        p.GetOrd = [field](const void* o) { return int64_t(static_cast<const T*>(o)->*field); };
        p.SetOrd = [field](void* o, int64_t v) { static_cast<T*>(o)->*field = static_cast<V>(v); };
        FInfo.Properties.push_back(std::move(p));
        return FInfo.Properties.back();
    }
    template <class F, class Up>
    static void Wrap(F& f, Up up)
    {
        if (f) f = [g = f, up](const void* o) { return g(up(o)); };
    }
    template <class F, class Up>
    static void WrapSet(F& f, Up up)
    {
        if (f) f = [g = f, up](void* o, auto v) { g(up(o), v); };
    }

    TClassInfo FInfo;
};

// Copies every published property of source into target; both must be of the same class.
// Owned objects are copied into the target's own objects (collections item by item).
void AssignProperties(const TObjectRef& target, const TObjectRef& source);
