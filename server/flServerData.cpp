/*
 * Holds the server's directory of databases, users and groups in memory, fills it from JSON and
 * resolves identifiers to names. LoadFromJson replaces the lists that the JSON carries; the
 * lookups then search users before groups and hand out plain pointers into those lists, so a
 * result must not be kept across a load or a clear. The class tables describe the same fields by
 * property name, each derived class adding to its base's table. FLServerData gives the whole
 * program one shared instance.
 */
#include "server/flServerData.h"

#include "platform/flHeap.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

#include <cstring>
#include <iterator>

// Identifiers that differ only in case get the same hash, such as "AB-1" and "ab-1". Different
// ones may collide, so a match still needs a comparison that ignores case.
uint32_t ServerIdHash(const QString& id)
{
    // The hash of id.toCaseFolded(); a short ASCII id (the usual kind) is folded on the stack.
    char16_t folded[64];
    const qsizetype n = id.size();
    bool ascii = n <= qsizetype(std::size(folded));
    // Stops at the first character outside ASCII; the partly filled buffer is then ignored. An
    // identifier of 65 characters skips the loop altogether.
    for (qsizetype i = 0; ascii && i < n; ++i) {
        const char16_t c = id.at(i).unicode();
        ascii = c < 0x80;
        folded[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    }
    // Both ways must agree for the same folded text. They do, because ASCII folding only lowers A
    // to Z and Qt hashes a view and a string of equal content alike.
    const size_t h = ascii ? qHash(QStringView(folded, n)) : qHash(id.toCaseFolded());
    // Mixes the upper half into the lower, so no bits of a 64-bit hash are simply dropped. The
    // cast keeps the shift by 32 defined where size_t has 32 bits.
    return uint32_t(h ^ (uint64_t(h) >> 32));
}

const TClassInfo& TFLServerObject::StaticClassInfo()
{
    using T = TFLServerObject;
    // Built once, on the first call; later calls return the same table.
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

// Copies field by field, so a new field has to be added here as well as to the class table.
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
    // The list is emptied before it is refilled, so o must be a different object; assigning a user
    // to itself would lose its credentials.
    FLCredentials.Clear();
    for (int i = 0; i < o.FLCredentials.Count(); ++i) o.FLCredentials.GetItem(i)->AssignTo(*FLCredentials.Add());
}

// Either sign is enough: the lowest bit of Roles (set in 5, not in 4) or the identifier of the
// super admin role, in upper or lower case.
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

// An identifier found in both lists yields the user; one found in neither yields null.
TFLServerObject* TFLServerData::FindUserOrGroupByID(const QString& id) const
{
    if (TFLServerUser* u = ServerUsers.FindById(id)) return u;
    return ServerGroups.FindById(id);
}

QString TFLServerData::UserOrGroupName(const QString& id) const
{
    // Both texts go into a single arg call, so a "%2" inside a name is not taken for a
    // placeholder.
    if (const TFLServerUser* u = ServerUsers.FindById(id)) return QStringLiteral("%1 (%2)").arg(u->Name, u->FullName);
    if (const TFLServerGroup* g = ServerGroups.FindById(id)) return g->Name;
    return QString();
}

// Accepts commas and semicolons, blanks around identifiers and empty parts. Unknown identifiers
// are left out without notice: "u1; x,,g1" with x unknown gives the names of u1 and g1 only, so
// the result can be shorter than the input.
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

// The texts of a loaded directory share large blocks instead of taking one allocation each (a
// directory is hundreds of thousands of short texts). Each is still an ordinary string: a copy
// shares its block, a change detaches it, and a block goes with the last text that uses it.
class TSharedTexts {
public:
    QString Take(QString text)
    {
        const qsizetype n = text.size();
        if (n == 0 || n > kLongest) return text;
        // The extra unit is for the terminator: with 10 units left, a text of 10 characters needs
        // 11 and starts a new block.
        if (FFree < n + 1) NewBlock();
        // Written where no text of the block lies yet, so no holder of the block sees it change.
        char16_t* at = FNext;
        std::memcpy(at, text.constData(), size_t(n) * sizeof(char16_t));
        at[n] = u'\0'; // each text stays terminated, as strings are
        FNext += n + 1;
        FFree -= n + 1;
        QString::DataPointer slice = FBlock.data_ptr(); // one more holder of the block
        // Start and length are changed in this holder only; FBlock still spans the whole block.
        slice.setBegin(at);
        slice.size = n;
        return QString(std::move(slice));
    }

private:
    void NewBlock()
    {
        // Assigning drops only this object's hold on the old block; texts cut from it keep it
        // alive. The new block may stay uninitialized because each slice is written before it is
        // handed out.
        FBlock = QString(kBlock, Qt::Uninitialized);
        // Fetched through the data pointer because QString::data() could detach and so move the
        // text.
        FNext = FBlock.data_ptr().data();
        FFree = kBlock;
    }
    // Small enough that a text kept after the directory is gone holds little with it.
    static constexpr qsizetype kBlock = 16384;
    // Such a text needs at most 513 units, so a new block has room for it, and at most 512 of
    // 16384 units stay unused at a block's end.
    static constexpr qsizetype kLongest = 512;
    QString FBlock;
    char16_t* FNext = nullptr;
    qsizetype FFree = 0;
};

// A missing key and a value that is not a string both give an empty text.
QString Str(const QJsonObject& o, const char* key, TSharedTexts& texts)
{
    const auto it = o.constFind(QLatin1String(key));
    return it != o.constEnd() && it.value().isString() ? texts.Take(it.value().toString()) : QString();
}

// "roles" comes as decimal text; a plain number is taken as well; anything else is 0.
uint32_t Roles(const QJsonObject& o)
{
    const QJsonValue v = o.value(QLatin1String("roles"));
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The range is checked before the cast, since converting a double outside it is undefined.
        // 3.7 becomes 3, -1 becomes 0.
        return d >= 0 && d <= 4294967295.0 ? uint32_t(d) : 0;
    }
    bool ok = false;
    const uint32_t n = v.toString().trimmed().toUInt(&ok);
    return ok ? n : 0;
}

} // namespace

// A list is replaced only if its key holds an array: JSON with just "users" leaves files and
// groups alone, while an empty array empties its list.
void TFLServerData::LoadFromJson(const QJsonObject& json)
{
    // A large directory is a great many small objects on a fresh heap: taken in large steps.
    fl::THeapBulkScope heap;
    TSharedTexts texts;
    int made = 0;
    auto advise = [&] {
        // True for each 1024th record, counted across all three lists: 2500 records advise the
        // heap twice, at 1024 and 2048.
        if ((++made & 1023) == 0) heap.Advise();
    };
    if (const QJsonValue files = json.value(QLatin1String("files")); files.isArray()) {
        ServerFiles.Clear();
        for (const QJsonValue& v : files.toArray()) {
            // Skipped before Add, so a malformed entry leaves no blank record behind.
            if (!v.isObject()) continue;
            const QJsonObject o = v.toObject();
            TFLServerFile* f = ServerFiles.Add();
            advise();
            f->Name = Str(o, "name", texts);
            f->ID = Str(o, "id", texts);
            f->RightsString = Str(o, "rights", texts);
            f->Comments = Str(o, "comments", texts);
        }
    }
    if (const QJsonValue users = json.value(QLatin1String("users")); users.isArray()) {
        ServerUsers.Clear();
        for (const QJsonValue& v : users.toArray()) {
            if (!v.isObject()) continue;
            const QJsonObject o = v.toObject();
            TFLServerUser* u = ServerUsers.Add();
            advise();
            u->Name = Str(o, "name", texts);
            u->ID = Str(o, "id", texts);
            u->FullName = Str(o, "fullname", texts);
            u->Email = Str(o, "email", texts);
            // Phone, sign-on settings and passkeys are not read here and keep their defaults;
            // GetUserInfo fills them, in the separate record of the signed-on user.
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
            g->Name = Str(o, "name", texts);
            g->ID = Str(o, "id", texts);
            g->Description = Str(o, "description", texts);
            g->Email = Str(o, "email", texts);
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
    // Created on the first call. The language guards that creation against concurrent callers, but
    // not later use of the data.
    static TFLServerData data;
    return data;
}
