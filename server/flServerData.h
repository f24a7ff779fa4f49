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

// A collection with a lookup by id: an index of case-folded ids, built on the first lookup after
// a change, that keeps the first of several items with the same id.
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
        const auto it = FIndex.constFind(id.toCaseFolded());
        Item* hit = it == FIndex.constEnd() ? nullptr : Base::Items(it.value());
        // An id changed after the index was made: look again from a fresh index.
        if (hit && hit->ID.compare(id, Qt::CaseInsensitive) != 0) {
            Reindex();
            const auto again = FIndex.constFind(id.toCaseFolded());
            hit = again == FIndex.constEnd() ? nullptr : Base::Items(again.value());
        }
        return hit;
    }
    // Call after changing ids of items already looked up.
    void Reindex() const
    {
        FIndex.clear();
        FIndex.reserve(Base::Count());
        // From the last to the first, so that the first of equal ids wins.
        for (int i = Base::Count() - 1; i >= 0; --i) FIndex[Base::Items(i)->ID.toCaseFolded()] = i;
        FIndexed = true;
    }

private:
    mutable QHash<QString, int> FIndex;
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
