#include "server/flServerData.h"

#include "platform/flHeap.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

const TClassInfo& TFLServerObject::StaticClassInfo()
{
    using T = TFLServerObject;
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TFLServerObject"))
                                       .String(QStringLiteral("Name"), &T::Name)
                                       .String(QStringLiteral("ID"), &T::ID)
                                       .Build();
    return info;
}

const TClassInfo& TFLServerFile::StaticClassInfo()
{
    using T = TFLServerFile;
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TFLServerFile"))
                                       .Inherit<TFLServerObject>()
                                       .String(QStringLiteral("RightsString"), &T::RightsString)
                                       .String(QStringLiteral("Comments"), &T::Comments)
                                       .Build();
    return info;
}

void TFLServerFile::Assign(const TFLServerFile& o)
{
    Name = o.Name;
    ID = o.ID;
    RightsString = o.RightsString;
    Comments = o.Comments;
}

TFLServerUser::TFLServerUser() = default;
TFLServerUser::~TFLServerUser() = default;

const TClassInfo& TFLServerUser::StaticClassInfo()
{
    using T = TFLServerUser;
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TFLServerUser"))
                                       .Inherit<TFLServerObject>()
                                       .String(QStringLiteral("FullName"), &T::FullName)
                                       .String(QStringLiteral("Email"), &T::Email)
                                       .String(QStringLiteral("Phone"), &T::Phone)
                                       .Integer(QStringLiteral("Roles"), &T::Roles)
                                       .Integer(QStringLiteral("AuthType"), &T::AuthType)
                                       .Integer(QStringLiteral("AuthMode"), &T::AuthMode)
                                       .Boolean(QStringLiteral("CanPassword"), &T::CanPassword)
                                       .Boolean(QStringLiteral("CanPasskey"), &T::CanPasskey)
                                       .Build();
    return info;
}

void TFLServerUser::Assign(const TFLServerUser& o)
{
    Name = o.Name;
    ID = o.ID;
    FullName = o.FullName;
    Email = o.Email;
    Phone = o.Phone;
    Roles = o.Roles;
    AuthType = o.AuthType;
    AuthMode = o.AuthMode;
    CanPassword = o.CanPassword;
    CanPasskey = o.CanPasskey;
    FLCredentials.Clear();
    for (int i = 0; i < o.FLCredentials.Count(); ++i) o.FLCredentials.GetItem(i)->AssignTo(*FLCredentials.Add());
}

bool TFLServerUser::IsSuperAdmin() const
{
    return (Roles & 1u) != 0 || ID.compare(SuperAdminRoleId, Qt::CaseInsensitive) == 0;
}

const TClassInfo& TFLServerGroup::StaticClassInfo()
{
    using T = TFLServerGroup;
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TFLServerGroup"))
                                       .Inherit<TFLServerObject>()
                                       .String(QStringLiteral("Description"), &T::Description)
                                       .String(QStringLiteral("Email"), &T::Email)
                                       .Build();
    return info;
}

void TFLServerGroup::Assign(const TFLServerGroup& o)
{
    Name = o.Name;
    ID = o.ID;
    Description = o.Description;
    Email = o.Email;
}

TFLServerData::TFLServerData() = default;
TFLServerData::~TFLServerData() = default;

const TClassInfo& TFLServerData::StaticClassInfo()
{
    using T = TFLServerData;
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TFLServerData"))
                                       .Inherit<TCustomSettingsContainer>()
                                       .Object(QStringLiteral("ServerFiles"), &T::ServerFiles)
                                       .Object(QStringLiteral("ServerUsers"), &T::ServerUsers)
                                       .Object(QStringLiteral("ServerGroups"), &T::ServerGroups)
                                       .Build();
    return info;
}

TFLServerObject* TFLServerData::FindUserOrGroupByID(const QString& id) const
{
    if (TFLServerUser* u = ServerUsers.FindById(id)) return u;
    return ServerGroups.FindById(id);
}

QString TFLServerData::UserOrGroupName(const QString& id) const
{
    if (const TFLServerUser* u = ServerUsers.FindById(id)) return QStringLiteral("%1 (%2)").arg(u->Name, u->FullName);
    if (const TFLServerGroup* g = ServerGroups.FindById(id)) return g->Name;
    return QString();
}

QString TFLServerData::UserOrGroupNames(const QString& ids) const
{
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QStringList names;
    for (const QString& part : ids.split(separators, Qt::SkipEmptyParts)) {
        const QString id = part.trimmed();
        if (id.isEmpty()) continue;
        if (const TFLServerObject* o = FindUserOrGroupByID(id)) names << o->Name;
    }
    return names.join(QStringLiteral(", "));
}

namespace {

QString Str(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// "roles" comes as decimal text; a plain number is taken as well; anything else is 0.
uint32_t Roles(const QJsonObject& o)
{
    const QJsonValue v = o.value(QLatin1String("roles"));
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d >= 0 && d <= 4294967295.0 ? uint32_t(d) : 0;
    }
    bool ok = false;
    const uint32_t n = v.toString().trimmed().toUInt(&ok);
    return ok ? n : 0;
}

} // namespace

void TFLServerData::LoadFromJson(const QJsonObject& json)
{
    // A large directory is a great many small objects on a fresh heap: taken in large steps.
    fl::THeapBulkScope heap;
    int made = 0;
    auto advise = [&] {
        if ((++made & 1023) == 0) heap.Advise();
    };
    if (const QJsonValue files = json.value(QLatin1String("files")); files.isArray()) {
        ServerFiles.Clear();
        for (const QJsonValue& v : files.toArray()) {
            if (!v.isObject()) continue;
            const QJsonObject o = v.toObject();
            TFLServerFile* f = ServerFiles.Add();
            advise();
            f->Name = Str(o, "name");
            f->ID = Str(o, "id");
            f->RightsString = Str(o, "rights");
            f->Comments = Str(o, "comments");
        }
    }
    if (const QJsonValue users = json.value(QLatin1String("users")); users.isArray()) {
        ServerUsers.Clear();
        for (const QJsonValue& v : users.toArray()) {
            if (!v.isObject()) continue;
            const QJsonObject o = v.toObject();
            TFLServerUser* u = ServerUsers.Add();
            advise();
            u->Name = Str(o, "name");
            u->ID = Str(o, "id");
            u->FullName = Str(o, "fullname");
            u->Email = Str(o, "email");
            u->Roles = Roles(o);
        }
    }
    if (const QJsonValue groups = json.value(QLatin1String("groups")); groups.isArray()) {
        ServerGroups.Clear();
        for (const QJsonValue& v : groups.toArray()) {
            if (!v.isObject()) continue;
            const QJsonObject o = v.toObject();
            TFLServerGroup* g = ServerGroups.Add();
            advise();
            g->Name = Str(o, "name");
            g->ID = Str(o, "id");
            g->Description = Str(o, "description");
            g->Email = Str(o, "email");
        }
    }
}

void TFLServerData::Clear()
{
    ServerFiles.Clear();
    ServerUsers.Clear();
    ServerGroups.Clear();
}

TFLServerData& FLServerData()
{
    static TFLServerData data;
    return data;
}
