// The fake server's shared links: registration keeps the link as sent, the fetches give it back
// with its issuer, openings and status, supervisors' approvals count up to the quorum, and the
// reveal gives the entry (and its document) to the users of the link's scope while it is
// available, asking for a code when the link wants one.
#include "FakeEnterpriseServer.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace fltest {

namespace {

// Replaces the whole reply, so fields such as Data have to be set after the call.
FakeReply Refuse(uint32_t result, const QByteArray& text)
{
    FakeReply r;
    r.Packet.Result = result;
    r.Packet.Text = text;
    return r;
}

// Days since 1899-12-30, local time, as the client writes its dates.
double NowDays()
{
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    // The whole part counts days and the fraction is the time of day, so 1.5 is noon on
    // 1899-12-31.
    return double(base.msecsTo(QDateTime::currentDateTime())) / 86400000.0;
}

// A comma-delimited id list, quotes taken off.
QStringList Ids(const QString& text)
{
    QStringList out;
    for (QString id : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        id = id.trimmed();
        // Quotes come off only as a pair. The text "a", b,,"c" gives a, b and c, and a quoted
        // empty id is dropped by the next test.
        if (id.size() >= 2 && id.startsWith(QLatin1Char('"')) && id.endsWith(QLatin1Char('"'))) id = id.mid(1, id.size() - 2);
        if (!id.isEmpty()) out << id;
    }
    return out;
}

} // namespace

// Links are appended by registration and stay in that order. No status is stored: StatusOf works
// it out from the counts and the clock each time it is asked.
struct FakeEnterpriseServer::LinkStore {
    struct Link {
        // A vector instead of a map, so that LinkXml can write the attributes back in the order
        // they came.
        std::vector<std::pair<QString, QString>> Attrs; // as sent, in order
        QString Data, Notes;
        // Name of the database given at registration, where the reveal later looks for the entry.
        QString Database;
        // User ids. An approver can be in one of the two lists only, and only once.
        QStringList ApprovedBy, RejectedBy;
        // Counts successful reveals. Refused attempts leave it unchanged.
        int Openings = 0;
        // Set by the server from the signed-on user. LinkXml writes this in place of any author
        // the client sent.
        QString Author;

        QString Attr(const QString& name) const
        {
            for (const auto& [n, v] : Attrs)
                if (n == name) return v;
            return QString();
        }
        int Int(const QString& name, int fallback) const
        {
            bool ok = false;
            const int v = Attr(name).toInt(&ok);
            return ok ? v : fallback;
        }
    };
    std::vector<Link> Links;
    uint16_t RestPort = 8443;
    std::map<QString, QStringList> Groups; // lower-case group id -> member ids
    QByteArray Code = "123456";

// The root's name is not checked. Each child must be consumed to its end tag, by reading or
// skipping it, or the loop would step into its content. On failure the link may be half filled, so
// the caller must drop it.
static bool ParseLink(const QByteArray& xml, Link& link)
{
    QXmlStreamReader r(xml);
    if (!r.readNextStartElement()) return false;
    for (const QXmlStreamAttribute& a : r.attributes()) link.Attrs.emplace_back(a.name().toString(), a.value().toString());
    while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("Data")) link.Data = r.readElementText();
        else if (r.name() == QLatin1String("Notes")) link.Notes = r.readElementText();
        else r.skipCurrentElement();
    }
    // The loop also ends on malformed XML, and only this test tells that from the normal end of
    // the root.
    return !r.hasError();
}

// 1 pending approval, 2 approved, 3 available, 4 consumed, 5 rejected, 7 expired.
static int StatusOf(const Link& link)
{
    const int n = link.Int(QStringLiteral("QuorumN"), 0);
    const int m = link.Int(QStringLiteral("QuorumM"), 0);
    const bool approval = link.Int(QStringLiteral("ApprovalRequired"), 0) != 0;
    // The order of the tests sets which state wins: a link both used up and expired reports 4, and
    // one expired while pending reports 7. Without AccessMax, one opening is allowed.
    if (link.Openings >= link.Int(QStringLiteral("AccessMax"), 1)) return 4;
    const double expires = link.Attr(QStringLiteral("Expires")).toDouble();
    // A missing or unreadable date reads as 0, and values up to 1.0 mean the link does not expire.
    if (expires > 1.0 && NowDays() > expires) return 7;
    if (approval) {
        // Rejected once the approvers left cannot reach the quorum. With M = 3 and N = 2, one
        // rejection leaves two, which is still enough. A second leaves one, and the link is
        // rejected.
        if (m - int(link.RejectedBy.size()) < n) return 5;
        return int(link.ApprovedBy.size()) >= n ? 2 : 1;
    }
    return 3;
}

static QByteArray LinkXml(const Link& link)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("FLServerInfo"));
    // These three are the server's to state and are written below. Copying the client's as well
    // would put the same attribute in twice.
    for (const auto& [n, v] : link.Attrs)
        if (n != QLatin1String("Author") && n != QLatin1String("AccessCount") && n != QLatin1String("Status"))
            w.writeAttribute(n, v);
    w.writeAttribute(QStringLiteral("Author"), link.Author);
    // Left out while the link has not been opened, instead of being written as 0.
    if (link.Openings) w.writeAttribute(QStringLiteral("AccessCount"), QString::number(link.Openings));
    w.writeAttribute(QStringLiteral("Status"), QString::number(StatusOf(link)));
    if (!link.Data.isEmpty()) w.writeTextElement(QStringLiteral("Data"), link.Data);
    if (!link.Notes.isEmpty()) w.writeTextElement(QStringLiteral("Notes"), link.Notes);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

};

// Only reported to clients, as "portrest" in the answer to a registration, so it affects links
// registered afterwards.
void FakeEnterpriseServer::SetRestPort(uint16_t port)
{
    std::lock_guard lock(FMutex);
    if (!FLinkStore) FLinkStore = std::make_shared<LinkStore>();
    FLinkStore->RestPort = port;
}

// Replaces the group's earlier members. The id is lower-cased because the reveal looks groups up
// that way.
void FakeEnterpriseServer::SetGroupMembers(const QString& groupId, const QStringList& userIds)
{
    std::lock_guard lock(FMutex);
    if (!FLinkStore) FLinkStore = std::make_shared<LinkStore>();
    FLinkStore->Groups[groupId.toLower()] = userIds;
}

void FakeEnterpriseServer::SetLinkCode(const QByteArray& code)
{
    std::lock_guard lock(FMutex);
    if (!FLinkStore) FLinkStore = std::make_shared<LinkStore>();
    FLinkStore->Code = code;
}

// Gives the same XML a client's fetch would get at this moment, with the status worked out now.
// Empty when no link has that UUID.
QByteArray FakeEnterpriseServer::SharedLinkXml(const QString& uuid) const
{
    std::lock_guard lock(FMutex);
    if (!FLinkStore) return QByteArray();
    for (const auto& link : FLinkStore->Links)
        if (link.Attr(QStringLiteral("UUID")).compare(uuid, Qt::CaseInsensitive) == 0) return LinkStore::LinkXml(link);
    return QByteArray();
}

size_t FakeEnterpriseServer::SharedLinkCount() const
{
    std::lock_guard lock(FMutex);
    return FLinkStore ? FLinkStore->Links.size() : 0;
}

bool FakeEnterpriseServer::LinksAnswer(Conn& c, const FakePacket& request, FakeReply& reply)
{
    const uint32_t code = request.Code & 0xFFFFFF;
    // Tested before locking, so requests of other kinds pass through without waiting for the
    // mutex.
    if (code < 0x19320 || code > 0x19329) return false;
    // A unique_lock, because the reveal has to release it before the function ends.
    std::unique_lock lock(FMutex);
    if (auto h = FHandlers.find(code); h != FHandlers.end() && h->second) return false;
    if (!FLinkStore) FLinkStore = std::make_shared<LinkStore>();
    LinkStore& store = *FLinkStore;
    // The signed-on user's id, from the user information the sign-on sent.
    QString userId;
    // Stays empty when the user is unknown or the stored JSON has no "id" string.
    if (auto u = FUsers.find(UserOf(c)); u != FUsers.end())
        userId = QJsonDocument::fromJson(u->second.Json).object().value(QStringLiteral("id")).toString();
    const QString id = QString::fromUtf8(request.Text);
    // An empty id must match nothing, since a link lacking the attribute would otherwise compare
    // equal to it. The pointer leads into store.Links and is good only until a link is added or
    // the lock is released.
    auto find = [&](const char* attr) -> LinkStore::Link* {
        for (auto& link : store.Links)
            if (!id.isEmpty() && link.Attr(QString::fromLatin1(attr)).compare(id, Qt::CaseInsensitive) == 0) return &link;
        return nullptr;
    };
    switch (code) {
    case 0x19320: {
        LinkStore::Link link;
        // A link without a UUID counts as unreadable, because the reveal could not find it again.
        if (!LinkStore::ParseLink(request.Data, link) || link.Attr(QStringLiteral("UUID")).isEmpty()) {
            reply = Refuse(6, "The shared link is not readable.");
            return true;
        }
        // In a registration the request text names the database. In the other cases the same
        // variable holds a link id.
        if (!SharedDatabase(id)) {
            reply = Refuse(2, "Object not found.");
            return true;
        }
        link.Database = id;
        link.Author = userId;
        const bool ipv6 = FConfig.IPv6;
        // Built before the link is moved into the store, because the move takes the attributes it
        // reads.
        reply.Packet.Text = QJsonDocument(QJsonObject{{"servername", ipv6 ? "::1" : "127.0.0.1"},
                                                      {"portnumber", int(FPort)},
                                                      {"portrest", int(store.RestPort)},
                                                      {"uuid", link.Attr(QStringLiteral("UUID"))},
                                                      {"uuia", link.Attr(QStringLiteral("UUIA"))}})
                                .toJson(QJsonDocument::Compact);
        store.Links.push_back(std::move(link));
        return true;
    }
    case 0x19325:
    case 0x19328: {
        LinkStore::Link* link = find(code == 0x19325 ? "UUIA" : "UUID");
        if (!link) {
            reply = Refuse(2, "Object not found.");
            return true;
        }
        reply.Packet.Data = LinkStore::LinkXml(*link);
        return true;
    }
    case 0x19326:
    case 0x19327: {
        LinkStore::Link* link = find("UUIA");
        if (!link) {
            reply = Refuse(2, "Object not found.");
            return true;
        }
        if (!Ids(link->Attr(QStringLiteral("Approvers"))).contains(userId, Qt::CaseInsensitive)) {
            reply = Refuse(4, "Access denied");
            return true;
        }
        // Once the quorum is reached or out of reach, the remaining approvers are refused here.
        if (LinkStore::StatusOf(*link) != 1) {
            reply = Refuse(4, "The shared secret is not waiting for approval.");
            return true;
        }
        // The code picks the list, but both lists are searched, so nobody can approve and then
        // reject, or answer twice.
        QStringList& answered = code == 0x19326 ? link->ApprovedBy : link->RejectedBy;
        if (link->ApprovedBy.contains(userId, Qt::CaseInsensitive) || link->RejectedBy.contains(userId, Qt::CaseInsensitive)) {
            reply = Refuse(4, "You have already answered this request.");
            return true;
        }
        answered << userId;
        // Empty or unreadable data gives 0, which leaves the expiry alone.
        const int extends = QJsonDocument::fromJson(request.Data).object().value(QStringLiteral("extends")).toInt();
        if (code == 0x19326 && extends > 0) {
            // The extension is in minutes and the date in days: 720 minutes add 0.5.
            const double expires = link->Attr(QStringLiteral("Expires")).toDouble() + extends / 1440.0;
            // Rewrites the attribute itself, so StatusOf and LinkXml both see the new date.
            // Seventeen digits let a double survive the trip through text.
            for (auto& [n, v] : link->Attrs)
                if (n == QLatin1String("Expires")) v = QString::number(expires, 'g', 17);
        }
        return true;
    }
    case 0x19329: {
        LinkStore::Link* link = find("UUID");
        if (!link) {
            reply = Refuse(2, "Object not found.");
            return true;
        }
        const QStringList scope = Ids(link->Attr(QStringLiteral("Scope")));
        // An empty scope means everyone. Otherwise an id in it may be the user's own or that of a
        // group the user belongs to.
        bool inScope = scope.isEmpty() || scope.contains(userId, Qt::CaseInsensitive);
        for (const QString& g : scope)
            if (auto it = store.Groups.find(g.toLower()); it != store.Groups.end())
                inScope = inScope || it->second.contains(userId, Qt::CaseInsensitive);
        if (!inScope) {
            reply = Refuse(4, "This shared secret was not shared with you.");
            return true;
        }
        // Only approved (2) and available (3) get past this switch.
        switch (LinkStore::StatusOf(*link)) {
        case 1: reply = Refuse(4, "The shared secret is waiting for approval."); return true;
        case 4: reply = Refuse(4, "The shared secret has already been opened the allowed number of times."); return true;
        case 5: reply = Refuse(4, "The shared secret was rejected."); return true;
        case 7: reply = Refuse(4, "The shared secret has expired."); return true;
        default: break;
        }
        // Only the lowest bit of Options asks for the code: 5 does, 4 does not.
        if ((link->Int(QStringLiteral("Options"), 0) & 1) && request.Data != store.Code) {
            reply = Refuse(21, "Enter the one-time code of your authenticator app.");
            reply.Packet.Data = "false";
            return true;
        }
        // The entry is looked up now, not at registration, so the user gets its present content,
        // or answer 2 if it is gone.
        TPassFile* db = SharedDatabase(link->Database);
        TInfo2Item* entry = db ? db->FindItem(link->Attr(QStringLiteral("EntryID"))) : nullptr;
        if (!entry) {
            reply = Refuse(2, "Object not found.");
            return true;
        }
        // Counted only after every check has passed. With AccessMax 1, this makes the next status
        // 4.
        ++link->Openings;
        // The entry travels alone in a database of its own, so nothing else from the shared one
        // goes along.
        TPassFile one;
        one.Passwords().Add()->Assign(*entry);
        reply.Packet.Data = one.SaveToBytes(false, TKey256{});
        // Both values are read while the lock is held, because entry points into the shared
        // database, which others may change after the unlock.
        const bool document = entry->InfoClass() == icDocument;
        const QString fingerprint = entry->FingerPrint();
        // Document() locks FMutex itself, so the lock must be given up first.
        lock.unlock();
        if (document) reply.Packet.Data2 = Document(fingerprint);
        return true;
    }
    default:
        // 0x19321 to 0x19324: nothing the client sends.
        return false;
    }
}

} // namespace fltest
