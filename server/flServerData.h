#pragma once
// The client's copy of the enterprise server's directory: the databases the user may see, the
// server's users and its groups. Filled from the database-list replies, read by the dialogs that
// pick users and groups. It is a settings container by class but lives in memory only.
#include "model/flAccessRights.h"
#include "passkeys/flPasskeys.h"
#include "platform/flPersistent.h"
#include "services/flCustomContainer.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>


class TFLServerObject : public TPersistent {
public:
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    QString Name;
    QString ID;
};

class TFLServerFile : public TFLServerObject {
public:
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    void Assign(const TFLServerFile& other);
    QString RightsString;
    QString Comments;
};

class TFLServerUser : public TFLServerObject {
public:
    TFLServerUser();
    ~TFLServerUser() override;
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    void Assign(const TFLServerUser& other);
    // Bit 0 of Roles, or the built-in administrator's id.
    bool IsSuperAdmin() const;

    QString FullName;
    QString Email;
    QString Phone;
    uint32_t Roles = 0;
    int32_t AuthType = 0; // TAuthenticationType
    uint32_t AuthMode = 0;
    // The user's passkeys (filled from the sign-on reply only; never written anywhere).
    TFLCredentials FLCredentials;
    bool CanPassword = false;
    bool CanPasskey = false;
};

class TFLServerGroup : public TFLServerObject {
public:
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    void Assign(const TFLServerGroup& other);
    QString Description;
    QString Email;
};

// The hash under which an id is indexed: that of its case-folded form.
uint32_t ServerIdHash(const QString& id);

// A collection with a lookup by id: an index of the items' positions by the hash of their
// case-folded ids, built on the first lookup after a change, that keeps the first of several
// items with the same id. It holds no copies of the ids.
template <class Item>
class TFLServerCollection : public TOwnedCollection<Item> {
public:
    using Base = TOwnedCollection<Item>;
    Item* Add()
    {
        FIndexed = false;
        return Base::Add();
    }
    void Clear()
    {
        FIndexed = false;
        FIndex = {};
        Base::Clear();
    }
    void Delete(int index)
    {
        FIndexed = false;
        Base::Delete(index);
    }
    Item* GetItem(int index) const { return Base::Items(index); }
    void SetItem(int index, const Item& value) { Base::SetItems(index, value); }
    // The first item whose ID equals id without regard to case; nullptr otherwise.
    Item* FindById(const QString& id) const
    {
        if (!FIndexed) Reindex();
        const uint32_t hash = ServerIdHash(id);
        bool stale = false;
        if (Item* hit = Probe(id, hash, stale)) return hit;
        // An id changed after the index was made: look again from a fresh index.
        if (!stale) return nullptr;
        Reindex();
        return Probe(id, hash, stale);
    }
    // Call after changing ids of items already looked up.
    void Reindex() const
    {
        const size_t count = size_t(Base::Count());
        size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        FIndex.assign(capacity, TSlot{});
        const size_t mask = capacity - 1;
        // From the first to the last: an id already there keeps its earlier item.
        for (size_t i = 0; i < count; ++i) {
            const QString& id = Base::Items(int(i))->ID;
            const uint32_t hash = ServerIdHash(id);
            for (size_t at = hash & mask;; at = (at + 1) & mask) {
                TSlot& slot = FIndex[at];
                if (slot.Position == 0) {
                    slot = {hash, uint32_t(i + 1)};
                    break;
                }
                if (slot.Hash == hash && Base::Items(int(slot.Position - 1))->ID.toCaseFolded() == id.toCaseFolded())
                    break;
            }
        }
        FIndexed = true;
    }

private:
    struct TSlot {
        uint32_t Hash = 0;
        uint32_t Position = 0; // one more than the item's index; 0 is a free slot
    };
    Item* Probe(const QString& id, uint32_t hash, bool& stale) const
    {
        const size_t mask = FIndex.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const TSlot& slot = FIndex[at];
            if (slot.Position == 0) return nullptr;
            if (slot.Hash != hash) continue;
            Item* item = Base::Items(int(slot.Position - 1));
            if (!item) {
                stale = true;
                continue;
            }
            if (item->ID.compare(id, Qt::CaseInsensitive) == 0) return item;
            if (ServerIdHash(item->ID) != hash) stale = true;
        }
    }

    mutable std::vector<TSlot> FIndex;
    mutable bool FIndexed = false;
};

class TFLServerFiles : public TFLServerCollection<TFLServerFile> {};
class TFLServerUsers : public TFLServerCollection<TFLServerUser> {};
class TFLServerGroups : public TFLServerCollection<TFLServerGroup> {};

class TFLServerData : public TCustomSettingsContainer {
public:
    TFLServerData();
    ~TFLServerData() override;
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    TFLServerFiles ServerFiles;
    TFLServerUsers ServerUsers;
    TFLServerGroups ServerGroups;

    // The user with that id, else the group with that id, else nullptr.
    TFLServerObject* FindUserOrGroupByID(const QString& id) const;
    // "Name (FullName)" for a user, the name of a group, else empty.
    QString UserOrGroupName(const QString& id) const;
    // Names of the ids (separated by "," or ";") that are found, in order, joined by ", ".
    QString UserOrGroupNames(const QString& ids) const;
    // Replaces each collection whose array ("files", "users", "groups") the reply holds. Members
    // of another type than expected read as empty; elements that are no objects are skipped.
    void LoadFromJson(const QJsonObject& json);
    void Clear();
};

// The one directory of the run.
TFLServerData& FLServerData();
