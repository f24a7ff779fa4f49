#include "identity/flOidcKinds.h"

#include "identity/flGraph.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace {

// A caught operation: its failure goes to LastError and the result is empty.
template <typename T, typename F> std::unique_ptr<T> Caught(QString& lastError, F body)
{
    try {
        return body();
    } catch (const Exception& e) {
        lastError = e.Message();
    } catch (const std::exception& e) {
        lastError = QString::fromUtf8(e.what());
    }
    return nullptr;
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// ---- generic provider -------------------------------------------------------------------------

TCustomOidcConnector::TCustomOidcConnector(QObject* owner) : TOidcConnector(owner)
{
    SetDefaultCacheFiles(DisplayName());
}

void TCustomOidcConnector::ReadUser(const QJsonObject&, TOidcUser&) {}
void TCustomOidcConnector::ReadGroup(const QJsonObject&, TOidcGroup&) {}
std::unique_ptr<TOidcUsers> TCustomOidcConnector::GetUsers(const QString&) { return nullptr; }
std::unique_ptr<TOidcGroups> TCustomOidcConnector::GetGroups(const QString&) { return nullptr; }
bool TCustomOidcConnector::GetMemberOf(TOidcObject&) { return false; }
bool TCustomOidcConnector::GetMemberUsers(TOidcGroup&) { return false; }
bool TCustomOidcConnector::GetSubGroups(TOidcGroup&) { return false; }

// ---- PingIdentity -----------------------------------------------------------------------------

TPingOidcConnector::TPingOidcConnector(QObject* owner) : TOidcConnector(owner)
{
    SetDefaultCacheFiles(DisplayName());
}

void TPingOidcConnector::ReadUser(const QJsonObject& json, TOidcUser& user)
{
    ReadText(json, QStringLiteral("id"), user.id);
    ReadText(json, QStringLiteral("username"), user.name);
    ReadText(json, QStringLiteral("type"), user.Type_);
    ReadText(json, QStringLiteral("email"), user.Email);
    ReadText(json, QStringLiteral("name.given"), user.FirstName);
    ReadText(json, QStringLiteral("name.family"), user.LastName);
    ReadText(json, QStringLiteral("mobilePhone"), user.MobilePhone);
    ReadBool(json, QStringLiteral("enabled"), user.Enabled);
}

void TPingOidcConnector::ReadGroup(const QJsonObject& json, TOidcGroup& group)
{
    ReadText(json, QStringLiteral("id"), group.id);
    ReadText(json, QStringLiteral("name"), group.name);
    ReadText(json, QStringLiteral("description"), group.Description);
}

std::unique_ptr<TOidcUser> TPingOidcConnector::GetUser(const QString& id)
{
    return Caught<TOidcUser>(LastError, [&] {
        const QJsonDocument doc =
            ApiGet(BaseAPI + QStringLiteral("users/") + UrlPart(id) + QStringLiteral("?include=memberOfGroupIDs"), TFailStyle::M);
        auto user = std::make_unique<TOidcUser>();
        ReadUser(doc.object(), *user);
        return user;
    });
}

std::unique_ptr<TOidcUsers> TPingOidcConnector::GetUsers(const QString& search)
{
    return Caught<TOidcUsers>(LastError, [&] {
        QString url = BaseAPI + QStringLiteral("users?");
        if (!search.isEmpty()) url += QStringLiteral("filter=username sw ") + Quoted(UrlPart(search));
        auto users = std::make_unique<TOidcUsers>();
        ListPages(url, QStringLiteral("_embedded.users"), QStringLiteral("_links.next.href"), TFailStyle::M,
                  [&](const QJsonArray& a) { ReadUsers(a, *users); }, true);
        return users;
    });
}

std::unique_ptr<TOidcGroup> TPingOidcConnector::GetGroup(const QString& id)
{
    return Caught<TOidcGroup>(LastError, [&] {
        const QJsonDocument doc = ApiGet(BaseAPI + QStringLiteral("groups/") + UrlPart(id), TFailStyle::M);
        auto group = std::make_unique<TOidcGroup>();
        ReadGroup(doc.object(), *group);
        return group;
    });
}

std::unique_ptr<TOidcGroups> TPingOidcConnector::GetGroups(const QString& search)
{
    return Caught<TOidcGroups>(LastError, [&] {
        QString url = BaseAPI + QStringLiteral("groups?");
        if (!search.isEmpty()) url += QStringLiteral("&filter=name sw ") + Quoted(UrlPart(search));
        auto groups = std::make_unique<TOidcGroups>();
        ListPages(url, QStringLiteral("_embedded.groups"), QStringLiteral("_links.next.href"), TFailStyle::M,
                  [&](const QJsonArray& a) { ReadGroups(a, *groups); }, true);
        return groups;
    });
}

bool TPingOidcConnector::GetMemberOf(TOidcObject& object)
{
    const bool isGroup = dynamic_cast<TOidcGroup*>(&object) != nullptr;
    const QString url = BaseAPI + (isGroup ? QStringLiteral("groups/") : QStringLiteral("users/")) + UrlPart(object.id) +
                        QStringLiteral("/memberOfGroups?expand=group&filter=type eq ") + Quoted(QStringLiteral("DIRECT"));
    object.MemberOf.clear();
    ListPages(url, QStringLiteral("_embedded.groupMemberships"), QString(), TFailStyle::M,
              [&](const QJsonArray& a) {
                  TOidcGroups read;
                  ReadGroups(a, read);
                  for (int i = 0; i < read.Count(); ++i) object.MemberOf << read[i].id;
              },
              false);
    return true;
}

bool TPingOidcConnector::GetMemberUsers(TOidcGroup& group)
{
    group.Members().Clear();
    ListPages(BaseAPI + QStringLiteral("users?filter=memberOfGroups[id eq ") + Quoted(UrlPart(group.id)) + QLatin1Char(']'),
              QStringLiteral("_embedded.users"), QStringLiteral("_links.next.href"), TFailStyle::EM,
              [&](const QJsonArray& a) { ReadUsers(a, group.Members()); }, true);
    return true;
}

bool TPingOidcConnector::GetSubGroups(TOidcGroup& group)
{
    group.SubGroups().Clear();
    ListPages(BaseAPI + QStringLiteral("groups?filter=memberOfGroups[id eq ") + Quoted(UrlPart(group.id)) + QLatin1Char(']'),
              QStringLiteral("_embedded.groups"), QStringLiteral("_links.next.href"), TFailStyle::EM,
              [&](const QJsonArray& a) { ReadGroups(a, group.SubGroups()); }, true);
    return true;
}

// ---- Auth0 ------------------------------------------------------------------------------------

TAuth0OidcConnector::TAuth0OidcConnector(QObject* owner) : TOidcConnector(owner)
{
    SetDefaultCacheFiles(DisplayName());
    UserIdClaim = QStringLiteral("sub");
    UserNameClaim = QStringLiteral("name");
}

void TAuth0OidcConnector::ReadUser(const QJsonObject& json, TOidcUser& user)
{
    ReadText(json, QStringLiteral("user_id"), user.id);
    ReadText(json, QStringLiteral("name"), user.name);
    ReadText(json, QStringLiteral("email"), user.Email);
    ReadText(json, QStringLiteral("given_name"), user.FirstName);
    ReadText(json, QStringLiteral("family_name"), user.LastName);
    const QJsonValue blocked = json.value(QLatin1String("blocked"));
    if (blocked.isBool()) user.Enabled = !blocked.toBool();
}

void TAuth0OidcConnector::ReadGroup(const QJsonObject&, TOidcGroup&) {}

std::unique_ptr<TOidcUser> TAuth0OidcConnector::GetUser(const QString& id)
{
    return Caught<TOidcUser>(LastError, [&] {
        const QJsonDocument doc =
            ApiGet(BaseAPI + QStringLiteral("users/") + QString::fromLatin1(QUrl::toPercentEncoding(id)), TFailStyle::S);
        if (!doc.isObject()) throw Exception(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
        auto user = std::make_unique<TOidcUser>();
        ReadUser(doc.object(), *user);
        return user;
    });
}

std::unique_ptr<TOidcUsers> TAuth0OidcConnector::GetUsers(const QString& search)
{
    return Caught<TOidcUsers>(LastError, [&] {
        QString url = BaseAPI + QStringLiteral("users?");
        if (!search.isEmpty()) url += QStringLiteral("q=username:%1*&search_engine=v3").arg(UrlPart(search));
        const QJsonDocument doc = ApiGet(url, TFailStyle::S);
        if (!doc.isArray()) throw Exception(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
        auto users = std::make_unique<TOidcUsers>();
        ReadUsers(doc.array(), *users);
        if (OnProgress) OnProgress(this);
        return users;
    });
}

std::unique_ptr<TOidcGroups> TAuth0OidcConnector::GetGroups(const QString&)
{
    throw Exception(QStringLiteral("Groups are not supported."));
}

bool TAuth0OidcConnector::GetMemberOf(TOidcObject&) { return false; }
bool TAuth0OidcConnector::GetMemberUsers(TOidcGroup&) { return false; }
bool TAuth0OidcConnector::GetSubGroups(TOidcGroup&) { return false; }

// ---- Entra ID over OpenID Connect -------------------------------------------------------------

const QString TEntraOidcConnector::UserSelect = QStringLiteral(
    "$select=accountEnabled,displayName,id,department,mail,mobilePhone,userPrincipalName,userType");
const QString TEntraOidcConnector::GroupSelect =
    QStringLiteral("$select=description,displayName,id,groupTypes,securityEnabled,securityIdentifier");

TEntraOidcConnector::TEntraOidcConnector(QObject* owner) : TOidcConnector(owner)
{
    SetDefaultCacheFiles(DisplayName());
    UserIdClaim = QStringLiteral("oid");
    UserNameClaim = QStringLiteral("name");
    Scopes << QStringLiteral("User.Read") << QStringLiteral("Directory.Read.All");
    BaseAPI = GraphEndpoints().GraphRoot + QStringLiteral("/v1.0/");
}

QString TEntraOidcConnector::ExtraApplicationTokenParams() const
{
    return QStringLiteral("&scope=") + UrlEncode(GraphEndpoints().GraphRoot + QStringLiteral("/.default"));
}

QString TEntraOidcConnector::ExpectedIssuer(const QJsonObject& claims) const
{
    if (!issuer.contains(QLatin1String("{tenantid}"))) return issuer;
    const QString tid = claims.value(QLatin1String("tid")).toString();
    // A tenant id is a GUID; anything else could widen the issuer into another one.
    static const QRegularExpression guid(QStringLiteral("^[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}$"));
    if (!guid.match(tid).hasMatch()) return QString();
    QString expected = issuer;
    return expected.replace(QLatin1String("{tenantid}"), tid);
}

void TEntraOidcConnector::ReadUser(const QJsonObject& json, TOidcUser& user)
{
    ReadText(json, QStringLiteral("id"), user.id);
    ReadText(json, QStringLiteral("displayName"), user.name);
    ReadText(json, QStringLiteral("mail"), user.Email);
    ReadText(json, QStringLiteral("givenName"), user.FirstName);
    ReadText(json, QStringLiteral("surname"), user.LastName);
    ReadText(json, QStringLiteral("mobilePhone"), user.MobilePhone);
    ReadText(json, QStringLiteral("department"), user.Department);
    ReadBool(json, QStringLiteral("accountEnabled"), user.Enabled);
}

void TEntraOidcConnector::ReadGroup(const QJsonObject& json, TOidcGroup& group)
{
    ReadText(json, QStringLiteral("id"), group.id);
    ReadText(json, QStringLiteral("displayName"), group.name);
    ReadText(json, QStringLiteral("description"), group.Description);
    ReadText(json, QStringLiteral("mail"), group.Email);
    ReadBool(json, QStringLiteral("securityEnabled"), group.SecurityEnabled);
}

std::unique_ptr<TOidcUser> TEntraOidcConnector::GetUser(const QString& id)
{
    return Caught<TOidcUser>(LastError, [&] {
        const QJsonDocument doc = ApiGet(BaseAPI + QStringLiteral("users/%1?").arg(UrlPart(id)) + UserSelect, TFailStyle::J);
        if (!doc.isObject()) throw Exception(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
        auto user = std::make_unique<TOidcUser>();
        ReadUser(doc.object(), *user);
        return user;
    });
}

std::unique_ptr<TOidcUsers> TEntraOidcConnector::GetUsers(const QString& search)
{
    return Caught<TOidcUsers>(LastError, [&] {
        // The search is an OData query fragment: it goes in as composed.
        QString url = BaseAPI + QStringLiteral("users?") + UserSelect;
        if (!search.isEmpty()) url += QLatin1Char('&') + search;
        auto users = std::make_unique<TOidcUsers>();
        ListPages(url, QStringLiteral("value"), QStringLiteral("@odata.nextLink"), TFailStyle::M,
                  [&](const QJsonArray& a) { ReadUsers(a, *users); }, true);
        return users;
    });
}

std::unique_ptr<TOidcGroup> TEntraOidcConnector::GetGroup(const QString& id)
{
    return Caught<TOidcGroup>(LastError, [&] {
        const QJsonDocument doc = ApiGet(BaseAPI + QStringLiteral("groups/%1?").arg(UrlPart(id)) + GroupSelect, TFailStyle::J);
        if (!doc.isObject()) throw Exception(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
        auto group = std::make_unique<TOidcGroup>();
        ReadGroup(doc.object(), *group);
        return group;
    });
}

std::unique_ptr<TOidcGroups> TEntraOidcConnector::GetGroups(const QString& search)
{
    return Caught<TOidcGroups>(LastError, [&] {
        QString url = BaseAPI + QStringLiteral("groups?") + GroupSelect;
        if (!search.isEmpty()) url += QLatin1Char('&') + search;
        auto groups = std::make_unique<TOidcGroups>();
        ListPages(url, QStringLiteral("value"), QStringLiteral("@odata.nextLink"), TFailStyle::M,
                  [&](const QJsonArray& a) { ReadGroups(a, *groups); }, true);
        return groups;
    });
}

bool TEntraOidcConnector::GetMemberOf(TOidcObject& object)
{
    const bool isGroup = dynamic_cast<TOidcGroup*>(&object) != nullptr;
    const QString url = BaseAPI + (isGroup ? QStringLiteral("groups/%1/memberOf") : QStringLiteral("users/%1/memberOf"))
                                      .arg(UrlPart(object.id));
    object.MemberOf.clear();
    // One page only: a next link is not followed.
    ListPages(url, QStringLiteral("value"), QString(), TFailStyle::J,
              [&](const QJsonArray& a) {
                  TOidcGroups read;
                  ReadGroups(a, read);
                  for (int i = 0; i < read.Count(); ++i) object.MemberOf << read[i].id;
              },
              false);
    return true;
}

bool TEntraOidcConnector::GetMemberUsers(TOidcGroup& group)
{
    group.Members().Clear();
    ListPages(BaseAPI + QStringLiteral("groups/%1/members/microsoft.graph.user?").arg(UrlPart(group.id)) + UserSelect,
              QStringLiteral("value"), QStringLiteral("@odata.nextLink"), TFailStyle::J,
              [&](const QJsonArray& a) { ReadUsers(a, group.Members()); }, true);
    return true;
}

bool TEntraOidcConnector::GetSubGroups(TOidcGroup& group)
{
    group.SubGroups().Clear();
    ListPages(BaseAPI + QStringLiteral("groups/%1/members/microsoft.graph.group?").arg(UrlPart(group.id)) + GroupSelect,
              QStringLiteral("value"), QStringLiteral("@odata.nextLink"), TFailStyle::J,
              [&](const QJsonArray& a) { ReadGroups(a, group.SubGroups()); }, true);
    return true;
}

// ---- registry ---------------------------------------------------------------------------------

namespace {
template <typename T> TOidcConnectorKind Kind()
{
    return {T::DisplayName(), [](QObject* owner) -> TOidcConnector* { return new T(owner); }};
}
} // namespace

void RegisterOidcConnectorClasses()
{
    UnregisterOidcConnectorClasses();
    AddOidcConnectorClass(Kind<TCustomOidcConnector>());
    AddOidcConnectorClass(Kind<TPingOidcConnector>());
    AddOidcConnectorClass(Kind<TAuth0OidcConnector>());
    AddOidcConnectorClass(Kind<TEntraOidcConnector>());
}
