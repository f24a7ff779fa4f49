// The fake server's side of server databases: the list by user, the download encrypted for the
// user who asks, the documents of entries, the import, and the print and export log.
#include "FakeEnterpriseServer.h"

#include "model/flCurFile.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fltest {

// Held through FExtras, null until a setter or the first database request creates it, and guarded
// by FMutex.
struct FakeEnterpriseServer::DatabaseExtras {
    struct Access {
        QString Rights;
        QString Comment;
    };
    // An empty map means no restriction at all. The first grant for one user therefore shuts out
    // users who have none.
    std::map<QByteArray, std::map<QString, Access>> Grants; // user -> lower-case name -> access
    // Below 0 nothing is sent. From 0 up, the value goes out with each download as "mirror_status"
    // in Data2.
    int MirrorStatus = -1;
    std::map<QString, QByteArray> Documents; // lower-case fingerprint
    // Request code and data of 0x19310 and 0x19311, in order of arrival, including those a rule
    // refused.
    std::vector<std::pair<uint32_t, QByteArray>> Announcements;
    // Counts from one: 3 runs the hook after the third counted reply. Zero or less turns it off.
    int HookAt = 0;
    int Replies = 0;
    std::function<void()> Hook;
};

namespace {

FakeReply Fail(uint32_t result, const QByteArray& text)
{
    FakeReply r;
    r.Packet.Result = result;
    r.Packet.Text = text;
    return r;
}

// Indexes the item before its children, so one call on an imported group covers everything below
// it.
void IndexAll(TPassFile& db, TInfo2Item* item)
{
    db.AddToIndex(item);
    if (item->IsGroup())
        for (const auto& sub : item->SubItems()) IndexAll(db, sub.get());
}

} // namespace

// A second call for the same user and database replaces the first. The name is lower-cased because
// the list and the access test look it up that way.
void FakeEnterpriseServer::SetAccess(const QByteArray& user, const QString& database, const QString& rights,
                                     const QString& comment)
{
    std::lock_guard lock(FMutex);
    if (!FExtras) FExtras = std::make_shared<DatabaseExtras>();
    FExtras->Grants[user][database.toLower()] = {rights, comment};
}

void FakeEnterpriseServer::SetMirrorStatus(int status)
{
    std::lock_guard lock(FMutex);
    if (!FExtras) FExtras = std::make_shared<DatabaseExtras>();
    FExtras->MirrorStatus = status;
}

void FakeEnterpriseServer::SetDocument(const QString& fingerprint, const QByteArray& data)
{
    std::lock_guard lock(FMutex);
    if (!FExtras) FExtras = std::make_shared<DatabaseExtras>();
    FExtras->Documents[fingerprint.toLower()] = data;
}

// Takes FMutex itself, so LinksAnswer releases its lock before calling this. A missing document
// gives an empty array.
QByteArray FakeEnterpriseServer::Document(const QString& fingerprint) const
{
    std::lock_guard lock(FMutex);
    if (!FExtras) return QByteArray();
    auto it = FExtras->Documents.find(fingerprint.toLower());
    return it == FExtras->Documents.end() ? QByteArray() : it->second;
}

std::vector<std::pair<uint32_t, QByteArray>> FakeEnterpriseServer::Announcements() const
{
    std::lock_guard lock(FMutex);
    return FExtras ? FExtras->Announcements : std::vector<std::pair<uint32_t, QByteArray>>{};
}

// Resetting the count makes k start from this call, whatever was answered earlier.
void FakeEnterpriseServer::SetAfterReplyHook(int k, std::function<void()> hook)
{
    std::lock_guard lock(FMutex);
    if (!FExtras) FExtras = std::make_shared<DatabaseExtras>();
    FExtras->HookAt = k;
    FExtras->Replies = 0;
    FExtras->Hook = std::move(hook);
}

void FakeEnterpriseServer::ReplyWritten(uint32_t requestCode)
{
    // Only requests with all four top bits set count: 0xF0019003 does, 0x00019003 does not.
    if ((requestCode & 0xF0000000u) != 0xF0000000u) return;
    // The hook is copied under the lock but called after its release, so it can use the server's
    // own setters, which lock FMutex.
    std::function<void()> hook;
    {
        std::lock_guard lock(FMutex);
        if (!FExtras) return;
        ++FExtras->Replies;
        // Compared for equality, so the hook runs once: with k = 2, the second reply triggers it
        // and the third does not.
        if (FExtras->HookAt > 0 && FExtras->Replies == FExtras->HookAt) hook = FExtras->Hook;
    }
    if (hook) hook();
}

bool FakeEnterpriseServer::ServerDatabasesAnswer(Conn& c, const FakePacket& request, FakeReply& reply)
{
    const uint32_t code = request.Code & 0xFFFFFF;
    std::lock_guard lock(FMutex);
    // A handler registered for this code goes first: returning false here leaves the request to
    // the caller with the reply untouched.
    if (auto h = FHandlers.find(code); h != FHandlers.end() && h->second) return false;
    if (!FExtras) FExtras = std::make_shared<DatabaseExtras>();
    DatabaseExtras& x = *FExtras;
    const QByteArray user = UserOf(c);
    const QString name = QString::fromUtf8(request.Text);
    // Shared by the download and meant to agree with the list: no grants at all opens every
    // database, otherwise the user needs a grant for this name.
    auto granted = [&](const QString& db) {
        if (x.Grants.empty()) return true;
        auto u = x.Grants.find(user);
        return u != x.Grants.end() && u->second.count(db.toLower());
    };
    switch (code) {
    case 0x19504: {
        QJsonArray files;
        // No grants set: every user may open every database, and the list says so (a reply
        // without the list is no answer the client can read).
        if (x.Grants.empty())
            for (const auto& [key, db] : FDatabases)
                files.append(QJsonObject{{"name", db->Name}, {"id", db->Name.toUpper()}, {"rights", "rw"},
                                         {"comments", ""}});
        // With no grants this finds nothing, so the list is filled by one of the two loops and not
        // by both.
        auto u = x.Grants.find(user);
        if (u != x.Grants.end())
            for (const auto& [db, access] : u->second) {
                // A grant may name a database the server does not hold. It is still listed, under
                // its lower-case key: "Sales" shows as "sales" with id "SALES".
                auto it = FDatabases.find(db);
                const QString shown = it != FDatabases.end() ? it->second->Name : db;
                files.append(QJsonObject{{"name", shown}, {"id", shown.toUpper()}, {"rights", access.Rights},
                                         {"comments", access.Comment}});
            }
        reply.Packet.Data = QJsonDocument(QJsonObject{{"files", files}}).toJson(QJsonDocument::Compact);
        return true;
    }
    case 0x19003: {
        // Existence is tested before access, so a missing database answers 2 even to a user
        // without a grant.
        TPassFile* db = SharedDatabase(name);
        if (!db) {
            reply = Fail(2, "Object not found.");
            return true;
        }
        if (!granted(name)) {
            reply = Fail(4, "Access denied");
            return true;
        }
        auto u = FUsers.find(user);
        // The password is read at download time, so a change made through 0x19082 counts from the
        // next download on.
        const QString secret = u != FUsers.end() ? QString::fromUtf8(u->second.Password) : QString();
        const QByteArray data2 =
            x.MirrorStatus >= 0
                ? QJsonDocument(QJsonObject{{"mirror_status", x.MirrorStatus}}).toJson(QJsonDocument::Compact)
                : QByteArray();
        // Gets the full request code with its upper bits, not the masked one used for the switch.
        PreparedDownload(name, user, secret, request.Code, data2, reply);
        return true;
    }
    case 0x19034: reply.NoReply = true; return true;
    case 0x19400:
        // A document belongs to an entry; without one it is plain traffic.
        if (request.Data2.isEmpty()) return false;
        // Keyed by the lower-case fingerprint in Data2, so sending the same one again replaces the
        // document.
        x.Documents[QString::fromUtf8(request.Data2).toLower()] = request.Data;
        reply.Packet.Text = request.Text;
        return true;
    case 0x19401: {
        auto it = x.Documents.find(QString::fromUtf8(request.Data2).toLower());
        if (it == x.Documents.end()) {
            reply = Fail(2, "Object not found.");
            return true;
        }
        reply.Packet.Text = request.Text;
        reply.Packet.Data = it->second;
        return true;
    }
    case 0x1910D: {
        TPassFile* db = SharedDatabase(name);
        std::unique_ptr<TPassFile> in = ReadPlainContainer(request.Data);
        // A missing database and an unreadable container give the same answer, 6.
        if (!db || !in) {
            reply = Fail(6, "Object corrupted.");
            return true;
        }
        // Without Data2 the items go to the top level. Otherwise Data2 names a group, and anything
        // else is refused before the database is changed.
        TInfo2Items* target = &db->Passwords();
        if (!request.Data2.isEmpty()) {
            TInfo2Item* folder = db->FindItem(QString::fromUtf8(request.Data2));
            if (!folder || !folder->IsGroup()) {
                reply = Fail(2, "Object not found.");
                return true;
            }
            target = &folder->SubItems();
        }
        // Items are added, then filled, then indexed. Indexing comes last because it walks the
        // sub-items the new item holds after Assign.
        for (const auto& item : in->Passwords()) {
            TInfo2Item* added = target->Add();
            added->Assign(*item);
            IndexAll(*db, added);
        }
        TouchDatabase(name);
        return true;
    }
    case 0x19310:
    case 0x19311:
        // Recorded before the rules are tried, so a test sees refused announcements too.
        x.Announcements.emplace_back(code, request.Data);
        // The first matching rule decides, and a rule with an empty user applies to everyone. With
        // no match the reply stays as it was passed in.
        for (const FakeRule& r : FRules)
            if ((r.User.isEmpty() || r.User == user) && r.Code == code) {
                reply = Fail(r.Result, r.Text);
                return true;
            }
        return true;
    default: return false;
    }
}

} // namespace fltest
