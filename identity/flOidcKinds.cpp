/*
 * Turns directory questions (one user, a listing, a group's members, an object's groups) into each
 * provider's own web addresses and the JSON answers into user and group records. NewOidcConnector
 * picks the class by kind name; its query methods append a path to BaseAPI and hand the result to
 * GetRecord, GetList, ReadPagesInto or ReadMemberOf, while the kind's ReadUser and ReadGroup know
 * the JSON field names. BaseAPI must therefore be set, with its closing slash, before a query
 * runs. GetRecord and GetList make new objects, whereas the other two empty and refill an object
 * of the caller.
 */
#include "identity/flOidcKinds.h"

#include "identity/flGraph.h"
#include "identity/flSignInAnswer.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace {

QString Quoted(const QString& text)
{
    // Adds the quotes and nothing else; callers pass a constant or text that has been through
    // UrlPart.
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool IsGroup(const TOidcObject& object)
{
    // The pointer form of the cast gives null for another type instead of throwing, so callers
    // treat whatever is not a group as a user.
    return dynamic_cast<const TOidcGroup*>(&object) != nullptr;
}

// Where a directory keeps a listing's items and the next page's address.
struct TOidcPaging {
    // Users and Groups are separate because one provider may name the array after its content;
    // each query picks the one that fits the records it reads.
    QString Users;
    QString Groups;
    QString Next;
};
const TOidcPaging& PingPaging()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const TOidcPaging paging{QStringLiteral("_embedded.users"), QStringLiteral("_embedded.groups"),
                                    QStringLiteral("_links.next.href")};
    return paging;
}
const TOidcPaging& GraphPaging()
{
    // Graph puts the items of users and groups alike under "value". The dot in "@odata.nextLink"
    // is part of that key's name, while the dots in PingPaging's paths step into nested objects.
    static const TOidcPaging paging{QStringLiteral("value"), QStringLiteral("value"), QStringLiteral("@odata.nextLink")};
    return paging;
}

} // namespace

// ---- directory steps --------------------------------------------------------------------------

template <typename T> std::unique_ptr<T> TOidcConnector::GetRecord(const QString& url, TFailStyle style, bool objectOnly)
{
    // Exceptions from the request and from the check below are raised inside the function given to
    // Caught. With objectOnly false, an answer that is not an object reaches the reader as an
    // empty object, because QJsonDocument::object() returns one in that case.
    return Caught([&] {
        const QJsonDocument doc = ApiGet(url, style);
        if (objectOnly && !doc.isObject()) throw Exception(CompactJson(doc));
        auto record = std::make_unique<T>();
        // The choice has to be made at compile time: ReadUser does not take a group nor ReadGroup
        // a user, so an ordinary if would not compile. A type other than TOidcUser goes to
        // ReadGroup.
        if constexpr (std::is_same_v<T, TOidcUser>) ReadUser(doc.object(), *record);
        else ReadGroup(doc.object(), *record);
        return record;
    });
}

template <typename L>
void TOidcConnector::ReadPagesInto(L& list, const QString& url, const QString& arrayPath, const QString& nextPath,
                                   TFailStyle style)
{
    // The list is emptied before the request, so a repeated call does not double the items. If the
    // listing fails, the old content is already gone and the list holds whatever the callback had
    // added by then. There is no Caught here: GetList wraps this call, and the member queries call
    // it directly.
    list.Clear();
    ListPages(url, arrayPath, nextPath, style,
              [&](const QJsonArray& a) {
                  // The list type decides the reader, so arrayPath must lead to items of that same
                  // type.
                  if constexpr (std::is_same_v<L, TOidcUsers>) ReadUsers(a, list);
                  else ReadGroups(a, list);
              },
              true);
}

template <typename L>
std::unique_ptr<L> TOidcConnector::GetList(const QString& url, const QString& arrayPath, const QString& nextPath,
                                           TFailStyle style)
{
    return Caught([&] {
        // The list belongs to this function until it is returned, so an exception destroys a
        // half-filled one and the caller gets no partial result.
        auto list = std::make_unique<L>();
        ReadPagesInto(*list, url, arrayPath, nextPath, style);
        return list;
    });
}

void TOidcConnector::ReadMemberOf(TOidcObject& object, const QString& url, const QString& arrayPath, TFailStyle style)
{
    // Cleared first so that a second call replaces the earlier memberships instead of adding to
    // them.
    object.MemberOf.clear();
    // One page only: a next link is not followed.
    ListPages(url, arrayPath, QString(), style,
              [&](const QJsonArray& a) {
                  // Entries are read as full groups into a temporary list, and just their ids are
                  // kept in MemberOf; names and descriptions are dropped with the list.
                  TOidcGroups read;
                  ReadGroups(a, read);
                  for (int i = 0; i < read.Count(); ++i) object.MemberOf << read[i].id;
              },
              false);
}

// ---- generic provider -------------------------------------------------------------------------

TCustomOidcConnector::TCustomOidcConnector(QObject* owner) : TOidcConnector(owner)
{
    // Each kind makes this call itself: while the base constructor runs, a virtual KindName would
    // not yet reach the derived class, so the base could not learn the name there.
    SetDefaultCacheFiles(DisplayName());
}

// A generic provider has no known directory layout, so the readers leave the records as they are.
void TCustomOidcConnector::ReadUser(const QJsonObject&, TOidcUser&) {}
void TCustomOidcConnector::ReadGroup(const QJsonObject&, TOidcGroup&) {}
// Null means that this kind offers no listing, which differs from an empty list; callers must test
// for it.
std::unique_ptr<TOidcUsers> TCustomOidcConnector::GetUsers(const QString&) { return nullptr; }
std::unique_ptr<TOidcGroups> TCustomOidcConnector::GetGroups(const QString&) { return nullptr; }
// False says that the question is not supported and leaves the object untouched, so its earlier
// content says nothing about this call.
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
    // Given and family name sit in a nested "name" object, hence the dotted paths.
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
    return GetRecord<TOidcUser>(BaseAPI + QStringLiteral("users/") + UrlPart(id) + QStringLiteral("?include=memberOfGroupIDs"),
                                TFailStyle::M, false);
}

std::unique_ptr<TOidcUsers> TPingOidcConnector::GetUsers(const QString& search)
{
    QString url = BaseAPI + QStringLiteral("users?");
    // "sw" is the filter's starts-with operator: the search jo gives filter=username sw "jo". An
    // empty search adds no filter and lists the users without one.
    if (!search.isEmpty()) url += QStringLiteral("filter=username sw ") + Quoted(UrlPart(search));
    return GetList<TOidcUsers>(url, PingPaging().Users, PingPaging().Next, TFailStyle::M);
}

std::unique_ptr<TOidcGroup> TPingOidcConnector::GetGroup(const QString& id)
{
    return GetRecord<TOidcGroup>(BaseAPI + QStringLiteral("groups/") + UrlPart(id), TFailStyle::M, false);
}

std::unique_ptr<TOidcGroups> TPingOidcConnector::GetGroups(const QString& search)
{
    QString url = BaseAPI + QStringLiteral("groups?");
    if (!search.isEmpty()) url += QStringLiteral("&filter=name sw ") + Quoted(UrlPart(search));
    return GetList<TOidcGroups>(url, PingPaging().Groups, PingPaging().Next, TFailStyle::M);
}

bool TPingOidcConnector::GetMemberOf(TOidcObject& object)
{
    // The "DIRECT" filter leaves out memberships inherited through nested groups. Groups and users
    // share the rest of the path, so the object's type picks just the first part.
    ReadMemberOf(object,
                 BaseAPI + (IsGroup(object) ? QStringLiteral("groups/") : QStringLiteral("users/")) + UrlPart(object.id) +
                     QStringLiteral("/memberOfGroups?expand=group&filter=type eq ") + Quoted(QStringLiteral("DIRECT")),
                 QStringLiteral("_embedded.groupMemberships"), TFailStyle::M);
    // True says that the kind supports the question, not that a group was found; an object without
    // groups ends with an empty MemberOf.
    return true;
}

bool TPingOidcConnector::GetMemberUsers(TOidcGroup& group)
{
    // Members are found from the other side, by asking for the users whose groups include this id:
    // for the id g1 the filter is memberOfGroups[id eq "g1"]. The result goes straight into the
    // group's own list, so group.id must be filled beforehand.
    ReadPagesInto(group.Members(),
                  BaseAPI + QStringLiteral("users?filter=memberOfGroups[id eq ") + Quoted(UrlPart(group.id)) + QLatin1Char(']'),
                  PingPaging().Users, PingPaging().Next, TFailStyle::EM);
    return true;
}

bool TPingOidcConnector::GetSubGroups(TOidcGroup& group)
{
    // The same filter as in GetMemberUsers, put to the groups listing: it finds the groups that
    // are themselves members of this one.
    ReadPagesInto(group.SubGroups(),
                  BaseAPI + QStringLiteral("groups?filter=memberOfGroups[id eq ") + Quoted(UrlPart(group.id)) + QLatin1Char(']'),
                  PingPaging().Groups, PingPaging().Next, TFailStyle::EM);
    return true;
}

// ---- Auth0 ------------------------------------------------------------------------------------

TAuth0OidcConnector::TAuth0OidcConnector(QObject* owner) : TOidcConnector(owner)
{
    SetDefaultCacheFiles(DisplayName());
    // Set after the base constructor has run, so these replace whatever it chose for the two
    // claims.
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
    // Auth0 reports the opposite of Enabled: blocked true gives Enabled false. When the field is
    // missing or not a boolean, Enabled keeps its value, so absence is not taken for either state.
    const QJsonValue blocked = json.value(QLatin1String("blocked"));
    if (blocked.isBool()) user.Enabled = !blocked.toBool();
}

void TAuth0OidcConnector::ReadGroup(const QJsonObject&, TOidcGroup&) {}

std::unique_ptr<TOidcUser> TAuth0OidcConnector::GetUser(const QString& id)
{
    // Auth0 ids join the connection and the user with a bar, which may not stand bare in a path:
    // auth0|42 becomes auth0%7C42.
    return GetRecord<TOidcUser>(BaseAPI + QStringLiteral("users/") + QString::fromLatin1(QUrl::toPercentEncoding(id)),
                                TFailStyle::S, true);
}

std::unique_ptr<TOidcUsers> TAuth0OidcConnector::GetUsers(const QString& search)
{
    QString url = BaseAPI + QStringLiteral("users?");
    // The star after the text makes it a prefix search: ann gives
    // q=username:ann*&search_engine=v3. The star stays outside UrlPart, as it is an operator and
    // not part of the name.
    if (!search.isEmpty()) url += QStringLiteral("q=username:%1*&search_engine=v3").arg(UrlPart(search));
    // One answer, an array, without pages.
    return Caught([&] {
        const QJsonDocument doc = ApiGet(url, TFailStyle::S);
        // An answer that is not an array, such as an object describing an error, becomes the
        // exception's text instead of passing for an empty listing.
        if (!doc.isArray()) throw Exception(CompactJson(doc));
        auto users = std::make_unique<TOidcUsers>();
        ReadUsers(doc.array(), *users);
        // Called once, after the whole answer has been read, and just when a handler is set.
        if (OnProgress) OnProgress(this);
        return users;
    });
}

std::unique_ptr<TOidcGroups> TAuth0OidcConnector::GetGroups(const QString&)
{
    // Throws where TCustomOidcConnector returns null, and does so outside Caught, so the exception
    // goes straight to the caller.
    throw Exception(QStringLiteral("Groups are not supported."));
}

bool TAuth0OidcConnector::GetMemberOf(TOidcObject&) { return false; }
bool TAuth0OidcConnector::GetMemberUsers(TOidcGroup&) { return false; }
bool TAuth0OidcConnector::GetSubGroups(TOidcGroup&) { return false; }

// ---- Entra ID over OpenID Connect -------------------------------------------------------------

const QString TEntraOidcConnector::UserSelect = QStringLiteral(
    "$select=accountEnabled,displayName,id,department,mail,mobilePhone,userPrincipalName,userType");
// Like UserSelect, this is a query fragment without a leading "?" or "&": the addresses below end
// in "?" before it, and whatever follows must bring its own "&".
const QString TEntraOidcConnector::GroupSelect =
    QStringLiteral("$select=description,displayName,id,groupTypes,securityEnabled,securityIdentifier");

TEntraOidcConnector::TEntraOidcConnector(QObject* owner) : TOidcConnector(owner)
{
    SetDefaultCacheFiles(DisplayName());
    // In Entra ID "oid" is the user's object id, the same value the directory gives as "id", while
    // "sub" differs from one application to the next. Using "sub" here would break the match
    // between a signed-in user and GetUser.
    UserIdClaim = QStringLiteral("oid");
    UserNameClaim = QStringLiteral("name");
    // Appended to the scopes already in the list, not replacing them; the directory queries below
    // need these permissions.
    Scopes << QStringLiteral("User.Read") << QStringLiteral("Directory.Read.All");
    // The closing slash is required, because the queries append "users" or "groups" directly.
    BaseAPI = GraphEndpoints().GraphRoot + QStringLiteral("/v1.0/");
}

QString TEntraOidcConnector::ExtraApplicationTokenParams() const
{
    // When an application signs in as itself, Entra takes no single permissions but the resource's
    // "/.default" scope, which stands for those already granted. The leading "&" lets the text
    // follow other parameters.
    return QStringLiteral("&scope=") + SignInFormEncode(GraphEndpoints().GraphRoot + QStringLiteral("/.default"));
}

QString TEntraOidcConnector::ExpectedIssuer(const QJsonObject& claims) const
{
    // An issuer without the placeholder belongs to one fixed tenant and is expected exactly as it
    // stands; the claims are not looked at.
    if (!issuer.contains(QLatin1String("{tenantid}"))) return issuer;
    // A missing claim, or one that is not text, reads as an empty string. That fails the GUID test
    // below, so the result is empty rather than the unfilled template.
    const QString tid = claims.value(QLatin1String("tid")).toString();
    // A tenant id is a GUID; anything else could widen the issuer into another one.
    static const QRegularExpression guid(QStringLiteral("^[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}$"));
    if (!guid.match(tid).hasMatch()) return QString();
    // Works on a copy, since replace changes its string in place and the stored issuer must keep
    // its placeholder for the next token, which may come from another tenant.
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
    // The id is filled into the literal alone, before the parts are joined, so a percent sign in
    // BaseAPI is not taken for a placeholder.
    return GetRecord<TOidcUser>(BaseAPI + QStringLiteral("users/%1?").arg(UrlPart(id)) + UserSelect, TFailStyle::J, true);
}

// The search is an OData query fragment: it goes in as composed.
std::unique_ptr<TOidcUsers> TEntraOidcConnector::GetUsers(const QString& search)
{
    const QString url = BaseAPI + QStringLiteral("users?") + UserSelect;
    // The search follows the field selection as a further parameter: $top=5 gives
    // users?$select=...&$top=5. Unlike the Ping and Auth0 searches, it does not pass through
    // UrlPart, so the caller must encode it.
    return GetList<TOidcUsers>(search.isEmpty() ? url : url + QLatin1Char('&') + search, GraphPaging().Users,
                               GraphPaging().Next, TFailStyle::M);
}

std::unique_ptr<TOidcGroup> TEntraOidcConnector::GetGroup(const QString& id)
{
    return GetRecord<TOidcGroup>(BaseAPI + QStringLiteral("groups/%1?").arg(UrlPart(id)) + GroupSelect, TFailStyle::J, true);
}

std::unique_ptr<TOidcGroups> TEntraOidcConnector::GetGroups(const QString& search)
{
    const QString url = BaseAPI + QStringLiteral("groups?") + GroupSelect;
    // The search is an OData fragment here too, added unchanged behind the "&".
    return GetList<TOidcGroups>(search.isEmpty() ? url : url + QLatin1Char('&') + search, GraphPaging().Groups,
                                GraphPaging().Next, TFailStyle::M);
}

bool TEntraOidcConnector::GetMemberOf(TOidcObject& object)
{
    // Graph's memberOf covers direct memberships, so no filter is needed as in the Ping query. The
    // arg call applies to whichever of the two literals was chosen.
    ReadMemberOf(object,
                 BaseAPI + (IsGroup(object) ? QStringLiteral("groups/%1/memberOf") : QStringLiteral("users/%1/memberOf"))
                               .arg(UrlPart(object.id)),
                 GraphPaging().Groups, TFailStyle::J);
    return true;
}

bool TEntraOidcConnector::GetMemberUsers(TOidcGroup& group)
{
    // A Graph group can hold users, groups, devices and more in one member list. The type at the
    // end of the path narrows it to users, so ReadUsers does not meet other objects.
    ReadPagesInto(group.Members(),
                  BaseAPI + QStringLiteral("groups/%1/members/microsoft.graph.user?").arg(UrlPart(group.id)) + UserSelect,
                  GraphPaging().Users, GraphPaging().Next, TFailStyle::J);
    return true;
}

bool TEntraOidcConnector::GetSubGroups(TOidcGroup& group)
{
    // The counterpart of GetMemberUsers: the same member list narrowed to groups, read into the
    // group's own SubGroups.
    ReadPagesInto(group.SubGroups(),
                  BaseAPI + QStringLiteral("groups/%1/members/microsoft.graph.group?").arg(UrlPart(group.id)) + GroupSelect,
                  GraphPaging().Groups, GraphPaging().Next, TFailStyle::J);
    return true;
}

// ---- kinds -------------------------------------------------------------------------------------

std::unique_ptr<TOidcConnector> NewOidcConnector(const QString& kindName)
{
    auto is = [&kindName](const QString& name) { return kindName.compare(name, Qt::CaseInsensitive) == 0; };
    // No owner is passed: the unique_ptr alone must delete the connector, and a QObject parent
    // would delete it a second time.
    if (is(TCustomOidcConnector::DisplayName())) return std::make_unique<TCustomOidcConnector>();
    if (is(TPingOidcConnector::DisplayName())) return std::make_unique<TPingOidcConnector>();
    if (is(TAuth0OidcConnector::DisplayName())) return std::make_unique<TAuth0OidcConnector>();
    if (is(TEntraOidcConnector::DisplayName())) return std::make_unique<TEntraOidcConnector>();
    // A new kind needs a line above, or its name ends here; callers must be ready for null.
    return nullptr;
}
