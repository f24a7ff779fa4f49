#pragma once
// The directory data of the signed-in enterprise server: its users and groups, as the server
// client fills them after sign-in. The dialogs that pick a user or group read it through the
// manager (IManager::ServerData).
#include <QString>
#include <vector>

struct TFLServerUser {
    QString Id;
    QString Name;
    QString FullName;
    QString Email;
    bool IsSuperAdmin = false;
};

struct TFLServerGroup {
    QString Id;
    QString Name;
    QString Description;
    QString Email;
};

class TFLServerUsers {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const TFLServerUser& GetItem(int index) const { return FItems.at(static_cast<size_t>(index)); }
    void Add(const TFLServerUser& user) { FItems.push_back(user); }
    void Clear() { FItems.clear(); }
    // Ids compare without regard to case; null when absent.
    const TFLServerUser* FindById(const QString& id) const
    {
        for (const TFLServerUser& u : FItems)
            if (u.Id.compare(id, Qt::CaseInsensitive) == 0)
                return &u;
        return nullptr;
    }

private:
    std::vector<TFLServerUser> FItems;
};

class TFLServerGroups {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const TFLServerGroup& GetItem(int index) const { return FItems.at(static_cast<size_t>(index)); }
    void Add(const TFLServerGroup& group) { FItems.push_back(group); }
    void Clear() { FItems.clear(); }
    // Ids compare without regard to case; null when absent.
    const TFLServerGroup* FindById(const QString& id) const
    {
        for (const TFLServerGroup& g : FItems)
            if (g.Id.compare(id, Qt::CaseInsensitive) == 0)
                return &g;
        return nullptr;
    }

private:
    std::vector<TFLServerGroup> FItems;
};

struct TFLServerData {
    TFLServerUsers Users;
    TFLServerGroups Groups;
};
