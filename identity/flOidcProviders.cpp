/*
 * Keeps the list of sign-on providers and converts it between the server's XML, the raw property
 * in the user's settings and a JSON form. LoadOidcProvidersFromXml checks a reply, reads it into a
 * temporary list and stores that through WriteOidcProviders; ReadOidcProviders later brings it
 * back as records. The settings form follows the property table in StaticClassInfo, while the XML
 * and JSON forms are written field by field, so a new field has to be added in each place. Records
 * belong to their list, and the pointers handed out by Add and the Find methods do not outlive
 * them there.
 */
#include "identity/flOidcProviders.h"

#include "model/flModelUtils.h"
#include "model/flPropertyXml.h"
#include "model/flXmlParser.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QVariant>

namespace {

const QStringList& ResponseTypeMembers()
{
    // The order must follow TResponseType, as a name's position is its bit: rtIdToken at index 1
    // is bit 1, value 2.
    static const QStringList names = {QStringLiteral("rtCode"), QStringLiteral("rtIdToken"), QStringLiteral("rtToken")};
    return names;
}

QVariant Attr(const TXmlNode& element, const char* name)
{
    // An absent attribute reads as a null value, which every converter turns into its default.
    const QString n = QLatin1String(name);
    // Keeps a missing attribute apart from one that is present but empty; just the missing one
    // becomes null.
    if (!element.HasAttribute(n))
        return {};
    return element.GetAttribute(n);
}

QString StrAttr(const TXmlNode& element, const char* name, const QString& def = QString())
{
    return VariantToStrDef(Attr(element, name), def);
}

// The document reader decodes the five named entities only; the scopes' line breaks arrive as
// character references.
QString DecodeCharRefs(const QString& text)
{
    // Most texts hold no reference and return here without the regular expression being run.
    if (!text.contains(QLatin1String("&#")))
        return text;
    // Takes up to seven decimal or six hexadecimal digits, enough for the highest code point,
    // 1114111 or 10FFFF, and too few to overflow the conversion below.
    static const QRegularExpression kRef(QStringLiteral("&#(?:([0-9]{1,7})|[xX]([0-9a-fA-F]{1,6}));"));
    QString out;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = kRef.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        bool ok = false;
        // Exactly one group takes part in a match: a non-empty group 1 means decimal, otherwise
        // group 2 holds hexadecimal digits. &#13; and &#xD; both give 13.
        const uint code = m.capturedLength(1) ? m.captured(1).toUInt(&ok) : m.captured(2).toUInt(&ok, 16);
        out += text.mid(at, m.capturedStart() - at);
        // Zero, surrogates and values above 10FFFF are no characters, so &#xD800; stays in the
        // text as written.
        if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            const char32_t c = code;
            out += QString::fromUcs4(&c, 1);
        } else {
            out += m.captured();
        }
        at = m.capturedEnd();
    }
    // Adds what follows the last match; without a match, at is still 0 and the whole text is
    // returned.
    return out + text.mid(at);
}

} // namespace

QString ResponseTypeName(TResponseType t)
{
    static const char* const kNames[] = {"code", "id_token", "token"};
    // The ordinal is used as an index without a check, so t must be one of the three enumerators
    // and the table must keep their order.
    return QLatin1String(kNames[int(t)]);
}

TOidcProvider::TOidcProvider(TOidcProviders* owner) : Id(NewFingerPrint())
{
    // Hands this very object to a unique_ptr, so with an owner it must come from new and the
    // caller must not delete it. The base class is named because TOidcProviders::Add() hides the
    // overload that takes a record.
    if (owner)
        owner->TOwnedCollection<TOidcProvider>::Add(std::unique_ptr<TOidcProvider>(this));
}

const TClassInfo& TOidcProvider::StaticClassInfo()
{
    using T = TOidcProvider;
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TOidcProvider"))
                                       .String(QStringLiteral("ProviderName"), &T::ProviderName)
                                       .String(QStringLiteral("DisplayName"), &T::DisplayName)
                                       .DateTime(QStringLiteral("LastAccessed"), &T::LastAccessed)
                                       .String(QStringLiteral("Id"), &T::Id)
                                       .String(QStringLiteral("DiscoveryEndpoint"), &T::DiscoveryEndpoint)
                                       .String(QStringLiteral("ClientId"), &T::ClientId)
                                       .String(QStringLiteral("RedirectURI"), &T::RedirectURI)
                                       .String(QStringLiteral("ClientSecret"), &T::ClientSecret)
                                       .String(QStringLiteral("UserIdClaim"), &T::UserIdClaim)
                                       .String(QStringLiteral("UserNameClaim"), &T::UserNameClaim)
                                       .Object(QStringLiteral("Scopes"), &T::Scopes)
                                       .Set(QStringLiteral("ResponseTypes"), &T::ResponseTypes, ResponseTypeMembers())
                                       .String(QStringLiteral("BaseAPI"), &T::BaseAPI)
                                       .Build();
    return info;
}

void TOidcProvider::Assign(const TOidcProvider& source)
{
    // Every field, the id too: the record holds no link to its list.
    *this = source;
}

void TOidcProvider::LoadFromXML(const TXmlNode& element)
{
    // Every field is assigned, so a missing attribute also replaces a constructor default: Id and
    // both claims become empty, not a fresh id or "sub". ProviderName falls back to "OIDC".
    Id = StrAttr(element, "Id");
    ProviderName = StrAttr(element, "ProviderName", QStringLiteral("OIDC"));
    DiscoveryEndpoint = StrAttr(element, "DiscoveryEndpoint");
    ClientId = StrAttr(element, "ClientId");
    ClientSecret = StrAttr(element, "ClientSecret");
    DisplayName = StrAttr(element, "DisplayName");
    LastAccessed = VariantToFloatDef(Attr(element, "LastAccessed"), 0);
    RedirectURI = StrAttr(element, "RedirectURI");
    UserIdClaim = StrAttr(element, "UserIdClaim");
    UserNameClaim = StrAttr(element, "UserNameClaim");
    BaseAPI = StrAttr(element, "BaseAPI");
    // A missing value gives 3, which is code plus id_token. The mask drops unknown bits: 11 is
    // binary 1011, and 11 & 7 leaves 3.
    ResponseTypes = TResponseTypes(VariantToIntDef(Attr(element, "ResponseTypes"), 3)) & kAllResponseTypes;
    const QString scopes = DecodeCharRefs(StrAttr(element, "Scopes"));
    // A list's text: lines ended by CR LF (a lone CR or LF ends one too), the last one optionally.
    static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
    // CR LF comes first in the pattern so that the pair counts as one break and leaves no empty
    // scope in between.
    Scopes = scopes.split(kLineBreak);
    // Splitting "openid", CR LF, "profile", CR LF gives a third, empty piece, which goes here. An
    // empty text splits into one empty piece, so it ends as an empty list.
    if (!Scopes.isEmpty() && Scopes.last().isEmpty())
        Scopes.removeLast();
}

void TOidcProvider::SaveToXML(TXmlNode& element) const
{
    // Empty fields are skipped below, so without this an element used before would keep their old
    // values.
    element.Attributes().Clear();
    auto put = [&element](const char* name, const QString& value) { element.SetAttribute(QLatin1String(name), value); };
    auto putSet = [&put](const char* name, const QString& value) {
        if (!value.isEmpty())
            put(name, value);
    };
    put("Id", Id);
    // Written even when empty, because LoadFromXML would turn a missing one into "OIDC".
    put("ProviderName", ProviderName);
    putSet("DiscoveryEndpoint", DiscoveryEndpoint);
    putSet("ClientId", ClientId);
    putSet("ClientSecret", ClientSecret);
    putSet("DisplayName", DisplayName);
    // Values up to 1 count as never accessed and are left out; LoadFromXML then gives 0.
    if (LastAccessed > 1)
        put("LastAccessed", FloatToStr(LastAccessed, CommaFormatSettings));
    putSet("RedirectURI", RedirectURI);
    putSet("UserIdClaim", UserIdClaim);
    putSet("UserNameClaim", UserNameClaim);
    putSet("BaseAPI", BaseAPI);
    put("ResponseTypes", QString::number(ResponseTypes));
    QString text;
    // Each scope ends with CR LF, the last one too; LoadFromXML drops the empty piece this
    // produces.
    for (const QString& s : Scopes)
        text += s + QStringLiteral("\r\n");
    put("Scopes", text);
}

void TOidcProvider::SaveToJSON(TJsonNode& object) const
{
    QString scope;
    for (const QString& s : Scopes)
        scope += s + QStringLiteral("\r\n");
    // Turns the line form into the space-separated form OAuth uses: openid and profile become
    // "openid profile", the trailing space being trimmed.
    scope = scope.replace(QStringLiteral("\r\n"), QStringLiteral(" "), Qt::CaseInsensitive).trimmed();
    QString types;
    // The fixed order makes the text independent of how the set was built: 3 gives "code
    // id_token". The client secret, the claims, BaseAPI and LastAccessed are not part of the JSON
    // form.
    for (TResponseType t : {TResponseType::rtCode, TResponseType::rtIdToken, TResponseType::rtToken})
        if (ResponseTypes & ResponseTypeBit(t))
            types += ResponseTypeName(t) + QLatin1Char(' ');
    object.Add(QStringLiteral("id"), Id);
    object.Add(QStringLiteral("provider_class"), ProviderName);
    object.Add(QStringLiteral("display_name"), DisplayName);
    object.Add(QStringLiteral("discovery_endpoint"), DiscoveryEndpoint);
    object.Add(QStringLiteral("client_id"), ClientId);
    object.Add(QStringLiteral("redirect_uri"), RedirectURI);
    object.Add(QStringLiteral("scope"), scope);
    object.Add(QStringLiteral("response_type"), types.trimmed());
}

TOidcProvider* TOidcProviders::Add()
{
    return TOwnedCollection<TOidcProvider>::Add(std::make_unique<TOidcProvider>());
}

namespace {

template <class Field>
TOidcProvider* FindBy(const TOidcProviders& list, const QString& text, Field field)
{
    // The field is passed as a pointer to member, so one loop serves all three searches. The
    // returned record still belongs to the list.
    for (const auto& p : list)
        if ((*p).*field == text || ((*p).*field).compare(text, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

} // namespace

TOidcProvider* TOidcProviders::FindById(const QString& text) const { return FindBy(*this, text, &TOidcProvider::Id); }
TOidcProvider* TOidcProviders::FindByClientId(const QString& text) const
{
    return FindBy(*this, text, &TOidcProvider::ClientId);
}
TOidcProvider* TOidcProviders::FindByName(const QString& text) const
{
    return FindBy(*this, text, &TOidcProvider::DisplayName);
}

QString TOidcProviders::GetUniqueName(const QString& base) const
{
    // FindByName ignores case, so for the base Corp an existing corp_1 makes the result Corp_2.
    // Nothing is reserved: the name stays free until a record takes it.
    for (int i = 1;; ++i) {
        const QString name = QStringLiteral("%1_%2").arg(base).arg(i);
        if (!FindByName(name))
            return name;
    }
}

void TOidcProviders::LoadFromXML(const TXmlNode& node)
{
    // Comes before the lookup, so a node without the child leaves an empty list and not the old
    // one.
    Clear();
    const TXmlNode* list = node.GetChildNode(u"OidcProviders");
    if (!list)
        return;
    // The children's element names are not checked; each child becomes a record, with defaults for
    // whatever it lacks.
    for (const TXmlNode* child : list->ChildNodes())
        Add()->LoadFromXML(*child);
}

void TOidcProviders::SaveToXML(TXmlNode& node) const
{
    TXmlNode* list = node.AddChild(QStringLiteral("OidcProviders"));
    for (const auto& p : *this)
        p->SaveToXML(*list->AddChild(QStringLiteral("OidcProvider")));
}

void TOidcProviders::SaveToJSON(TJsonNode& object) const
{
    TJsonNode array = TJsonNode::Array();
    for (const auto& p : *this) {
        TJsonNode item = TJsonNode::Object();
        p->SaveToJSON(item);
        array.Append(std::move(item));
    }
    object.Add(QStringLiteral("providers"), std::move(array));
}

namespace {

// The settings form leaves out empty texts, so records are read into blank ones: a new record's
// defaults (a fresh id, "OIDC", "sub") would otherwise replace values that were empty when saved.
struct TBlankRecords {
    using ItemType = TOidcProvider;
    // Borrowed, not owned: the list must outlive this adapter, which passes each call on and
    // changes just what Add returns.
    TOidcProviders* List;
    int Count() const { return List->Count(); }
    TOidcProvider* Items(int i) const { return List->Items(i); }
    void Clear() { List->Clear(); }
    TOidcProvider* Add()
    {
        TOidcProvider* p = List->Add();
        // These four are the texts a new record starts with; its other texts are empty already.
        p->ProviderName.clear();
        p->Id.clear();
        p->UserIdClaim.clear();
        p->UserNameClaim.clear();
        return p;
    }
};

} // namespace

void ReadOidcProviders(const TRawProperty& raw, TOidcProviders& list)
{
    // Empties the list even if reading raw then adds nothing.
    list.Clear();
    TBlankRecords records{&list};
    // Reading goes through the adapter so that new records come from its Add; it lives on the
    // stack and serves this one call.
    ReadRawProperty(raw, ObjectRefOf(&records));
}

void WriteOidcProviders(TRawProperty& raw, const TOidcProviders& list)
{
    // No adapter is needed, as blanking matters just when records are added. The cast is there
    // because ObjectRefOf is given a pointer to a non-const list.
    WriteRawProperty(raw, ObjectRefOf(const_cast<TOidcProviders*>(&list)));
}

bool LoadOidcProvidersFromXml(TRawProperty& raw, const QByteArray& xml)
{
    // The program's own parser forgives what it cannot read; a damaged reply must not empty the list.
    QXmlStreamReader check(xml);
    bool root = false;
    // The loop also ends on an error, since atEnd is true then as well; hasError below tells a
    // damaged document from a finished one.
    while (!check.atEnd())
        if (check.readNext() == QXmlStreamReader::StartElement) root = true;
    if (!root || check.hasError()) return false;
    TXmlParser parser;
    parser.LoadFromBytes(xml);
    // Filled apart from raw, which is replaced in one step at the end; the early return above
    // therefore leaves it as it was.
    TOidcProviders providers;
    providers.LoadFromXML(*parser.Root());
    // Must follow LoadFromXML, which reads from the parser's tree; by now the records hold what is
    // needed.
    parser.SecureClear();
    WriteOidcProviders(raw, providers);
    return true;
}
