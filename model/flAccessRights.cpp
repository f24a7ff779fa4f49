/*
 * Converts rights masks and permission records to text, JSON and XML and back, and keeps the
 * records in a list that owns them. Loading from JSON changes just the fields it finds, while
 * loading from XML replaces all the stored data of a record, so the two differ on a record already
 * filled in. String lists travel as arrays in JSON but as one delimited text in XML, so the
 * quoting and the splitting functions must stay in step. Validity limits are day numbers, and 1 or
 * less means no limit.
 */
#include "model/flAccessRights.h"

#include "model/flModelUtils.h"
#include "model/flXmlParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

const QString SuperAdminRoleId = QStringLiteral("3E1C7D24-5F0B-4C63-A1E8-0D2F7B9C4A61");

// Each letter has a fixed place, so 0x2005 (arUse, arRead, arInsert) gives "R-I------------", and
// arUse alone gives "X" followed by 14 dashes.
QString RightsToString(uint32_t rights)
{
    if (!(rights & arUse))
        return QString();
    static const struct { uint32_t bit; char letter; } places[15] = {
        {arRead, 'R'},    {arModify, 'M'}, {arInsert, 'I'},  {arDelete, 'D'}, {arRightC, 'C'},
        {arAddonFill, 'F'}, {arAddonSuggest, 'A'}, {arRightP, 'P'}, {arRightE, 'E'}, {arRightS, 'S'},
        {arRightY, 'Y'},  {arRightG, 'G'}, {arShare, 'H'},   {arSeal, 'L'},   {arSecondPass, 'N'},
    };
    QString result(15, QLatin1Char('-'));
    for (int i = 0; i < 15; ++i) {
        if (rights & places[i].bit)
            result[i] = QLatin1Char(places[i].letter);
    }
    if (!(rights & arRead))
        result[0] = QLatin1Char('X');
    return result;
}

QString StringListToDelimitedText(const QStringList& list, QChar delimiter, QChar quote)
{
    // Without the pair of quotes, a list holding one empty item would give empty text, which reads
    // back as a list without items.
    if (list.size() == 1 && list.first().isEmpty())
        return QString(2, quote);
    QString result;
    for (int i = 0; i < list.size(); ++i) {
        const QString& s = list[i];
        bool needsQuote = false;
        for (QChar c : s) {
            if (c.unicode() <= ' ' || c == quote || c == delimiter) {
                needsQuote = true;
                break;
            }
        }
        if (i > 0)
            result.append(delimiter);
        if (needsQuote) {
            // Inner quotes are doubled before the outer ones are added, so a"b becomes "a""b".
            QString quoted = s;
            quoted.replace(quote, QString(2, quote));
            result.append(quote).append(quoted).append(quote);
        } else {
            result.append(s);
        }
    }
    return result;
}

QStringList DelimitedTextToStringList(const QString& text, QChar delimiter, QChar quote)
{
    QStringList result;
    const qsizetype n = text.size();
    qsizetype p = 0;
    // NUL is left out on purpose: it ends the text instead of separating items.
    auto isBlank = [&](qsizetype i) { return i < n && text[i].unicode() >= 1 && text[i].unicode() <= ' '; };
    while (isBlank(p))
        ++p;
    while (p < n) {
        QString item;
        if (text[p] == quote) {
            ++p;
            while (p < n) {
                if (text[p] == quote) {
                    // Two quotes in a row stand for one quote in the item, and a single one closes
                    // it. If no closing quote follows, the item runs to the end of the text.
                    if (p + 1 < n && text[p + 1] == quote) {
                        item.append(quote);
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item.append(text[p++]);
            }
        } else {
            const qsizetype start = p;
            while (p < n && text[p].unicode() > ' ' && text[p] != delimiter)
                ++p;
            item = text.mid(start, p - start);
        }
        result.append(item);
        while (isBlank(p))
            ++p;
        if (p < n && text[p] == delimiter) {
            // A delimiter in last place is followed by an empty item that the outer loop would not
            // reach: "a," gives "a" and an empty item.
            if (p + 1 == n)
                result.append(QString());
            do {
                ++p;
            } while (isBlank(p));
        } else if (p < n && text[p].unicode() == 0) {
            // The unquoted scan stops at NUL without advancing p, so without this break the loop
            // would append empty items endlessly.
            break;
        }
    }
    return result;
}

TFRDAccessRights::TFRDAccessRights(TFRDAccessUsers* collection)
    : ID(NewFingerPrint()), Issuer(SuperAdminRoleId), FCollection(collection)
{
}

// Copies the ID too, so both records then answer to the same fingerprint. FCollection is left
// alone: dest stays with the collection it belongs to.
void TFRDAccessRights::AssignTo(TFRDAccessRights& dest) const
{
    if (&dest == this)
        return;
    dest.ID = ID;
    dest.UserID = UserID;
    dest.Attr = Attr;
    dest.AttrDeny = AttrDeny;
    dest.ItemAllowRights = ItemAllowRights;
    dest.ItemDenyRights = ItemDenyRights;
    dest.ExpiryDate = ExpiryDate;
    dest.ValidFrom = ValidFrom;
    dest.Issuer = Issuer;
    dest.SealStatus = SealStatus;
    dest.Approvers = Approvers;
}

// Both limits are inclusive: with ValidFrom 45000 and ExpiryDate 45010, the times 45000.0 and
// 45010.0 are active, 45010.5 is not.
bool TFRDAccessRights::IsActive(TDateTime time) const
{
    if (ExpiryDate > 1 && time > ExpiryDate)
        return false;
    if (ValidFrom > 1 && time < ValidFrom)
        return false;
    return true;
}

namespace {

// The time of day is cut off, not rounded: 45000.75 gives "45000".
QString DayNumberText(TDateTime value)
{
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

QJsonArray ToJsonArray(const QStringList& list)
{
    QJsonArray array;
    for (const QString& s : list)
        array.append(s);
    return array;
}

// Leaves value untouched and returns false when the key is missing or holds something other than a
// string, a JSON number included.
bool JsonString(const QJsonObject& json, const char* key, QString& value)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isString())
        return false;
    value = v.toString();
    return true;
}

// A missing key or a value that is no array keeps the old list; an empty array clears it. Items
// that are not strings are skipped.
void JsonList(const QJsonObject& json, const char* key, QStringList& list)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isArray())
        return;
    list.clear();
    for (const QJsonValue& item : v.toArray()) {
        if (item.isString())
            list.append(item.toString());
    }
}

// Rights words need 64 bits here because they arrive unsigned from JSON and signed from XML.
// "4294044927" and "-922369" both become 0xFFF1ECFF once cast to uint32_t.
qint64 ToInt64Def(const QString& text, qint64 def)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : def;
}

int32_t ToInt32Def(const QString& text, int32_t def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

} // namespace

QByteArray TFRDAccessRights::SaveToJSON() const
{
    // QJsonObject sorts its keys; peers read the members in this order, so the object is written
    // member by member and only the values go through Qt's writer.
    QByteArray out("{");
    auto member = [&out](const char* key, const QJsonValue& value) {
        if (out.size() > 1)
            out.append(',');
        out.append('"').append(key).append("\":");
        // A QJsonDocument holds an array or an object at its top level, so the value is wrapped in
        // an array and the outer brackets are cut off again: ["a"] becomes "a", with its escaping
        // done.
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out.append(text.mid(1, text.size() - 2));
    };
    member("Id", ID);
    member("UserId", UserID);
    member("Attr", QString::number(Attr));
    member("AttrDeny", QString::number(AttrDeny));
    member("Issuer", Issuer);
    member("ValidFrom", DayNumberText(ValidFrom));
    member("ExpiryDate", DayNumberText(ExpiryDate));
    member("SealStatus", QString::number(SealStatus));
    member("ItemAllowRights", ToJsonArray(ItemAllowRights));
    member("ItemDenyRights", ToJsonArray(ItemDenyRights));
    member("Approvers", ToJsonArray(Approvers));
    out.append('}');
    return out;
}

// Fields whose key is absent keep their values, so this can update a record in part. A number
// string that cannot be parsed sets its field to 0.
void TFRDAccessRights::LoadFromJSON(const QJsonObject& json)
{
    QString s;
    if (JsonString(json, "Id", s))
        ID = s;
    if (JsonString(json, "UserId", s))
        UserID = s;
    if (JsonString(json, "Attr", s))
        Attr = static_cast<uint32_t>(ToInt64Def(s, 0));
    if (JsonString(json, "AttrDeny", s))
        AttrDeny = static_cast<uint32_t>(ToInt64Def(s, 0));
    if (JsonString(json, "Issuer", s))
        Issuer = s;
    if (JsonString(json, "ValidFrom", s))
        ValidFrom = ToInt32Def(s, 0);
    if (JsonString(json, "ExpiryDate", s))
        ExpiryDate = ToInt32Def(s, 0);
    if (JsonString(json, "SealStatus", s))
        SealStatus = static_cast<uint8_t>(ToInt32Def(s, 0));
    JsonList(json, "ItemAllowRights", ItemAllowRights);
    JsonList(json, "ItemDenyRights", ItemDenyRights);
    JsonList(json, "Approvers", Approvers);
}

// Values that equal the empty state are left out, and LoadFromXML restores them as defaults.
void TFRDAccessRights::SaveToXML(TXmlNode* node) const
{
    if (!node)
        return;
    node->SetAttribute(QStringLiteral("Id"), ID);
    if (!UserID.isEmpty())
        node->SetAttribute(QStringLiteral("UserId"), UserID);
    // The cast writes masks with the top bit set as negative numbers, unlike SaveToJSON.
    if (Attr != 0)
        node->SetAttribute(QStringLiteral("Attr"), QString::number(static_cast<int32_t>(Attr)));
    if (AttrDeny != 0)
        node->SetAttribute(QStringLiteral("AttrDeny"), QString::number(static_cast<int32_t>(AttrDeny)));
    if (!Issuer.isEmpty())
        node->SetAttribute(QStringLiteral("Issuer"), Issuer);
    if (ValidFrom > 1)
        node->SetAttribute(QStringLiteral("ValidFrom"), DayNumberText(ValidFrom));
    if (ExpiryDate > 1)
        node->SetAttribute(QStringLiteral("ExpiryDate"), DayNumberText(ExpiryDate));
    if (SealStatus != 0)
        node->SetAttribute(QStringLiteral("SealStatus"), QString::number(SealStatus));
    if (!ItemAllowRights.isEmpty())
        node->AddChild(QStringLiteral("ItemsAllow"))->Value = StringListToDelimitedText(ItemAllowRights);
    if (!ItemDenyRights.isEmpty())
        node->AddChild(QStringLiteral("ItemsDeny"))->Value = StringListToDelimitedText(ItemDenyRights);
    if (!Approvers.isEmpty())
        node->AddChild(QStringLiteral("Approvers"))->Value = StringListToDelimitedText(Approvers);
}

// Nothing of the old data survives apart from the collection pointer; a list whose child node is
// missing becomes empty.
void TFRDAccessRights::LoadFromXML(const TXmlNode* node)
{
    if (!node)
        return;
    ID = node->GetAttribute(QStringLiteral("Id"));
    UserID = node->GetAttribute(QStringLiteral("UserId"));
    Attr = static_cast<uint32_t>(ToInt64Def(node->GetAttribute(QStringLiteral("Attr")), 0));
    AttrDeny = static_cast<uint32_t>(ToInt64Def(node->GetAttribute(QStringLiteral("AttrDeny")), 0));
    Issuer = node->GetAttribute(QStringLiteral("Issuer"));
    // An empty issuer does not survive a round trip: SaveToXML omits it and it comes back as
    // SuperAdminRoleId.
    if (Issuer.isEmpty())
        Issuer = SuperAdminRoleId;
    ValidFrom = std::trunc(StrToFloatDef(node->GetAttribute(QStringLiteral("ValidFrom")), 0, CommaFormatSettings));
    ExpiryDate = std::trunc(StrToFloatDef(node->GetAttribute(QStringLiteral("ExpiryDate")), 0, CommaFormatSettings));
    SealStatus = static_cast<uint8_t>(ToInt32Def(node->GetAttribute(QStringLiteral("SealStatus")), 0));
    auto list = [node](const char* name) {
        const TXmlNode* child = node->GetChildNode(QString::fromLatin1(name));
        return child ? DelimitedTextToStringList(child->Value) : QStringList();
    };
    ItemAllowRights = list("ItemsAllow");
    ItemDenyRights = list("ItemsDeny");
    Approvers = list("Approvers");
}

// The collection owns the returned record. Its address stays valid while others are added, since
// the vector moves just the pointers, but ends with Delete, Clear or Assign.
TFRDAccessRights* TFRDAccessUsers::Add()
{
    FItems.push_back(std::make_unique<TFRDAccessRights>(this));
    TFRDAccessRights* item = FItems.back().get();
    // RightsToString shows this mask as "RMIDCFA--SY----".
    item->Attr = 0xFFF1ECFFu;
    return item;
}

// The index must lie in 0..Count()-1. The record is destroyed and later ones move down by one.
void TFRDAccessUsers::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
}

void TFRDAccessUsers::Assign(const TFRDAccessUsers& source)
{
    // Assigning to itself would otherwise clear the very records about to be copied.
    if (&source == this)
        return;
    FItems.clear();
    for (const auto& item : source.FItems) {
        FItems.push_back(std::make_unique<TFRDAccessRights>(this));
        // Overwrites the fresh ID from the constructor with the source's, so FindByFingerPrint
        // finds the copy under the same ID.
        item->AssignTo(*FItems.back());
    }
}

// Compares UserID, not ID, ignoring case. If several records share a user, the first in list order
// wins.
TFRDAccessRights* TFRDAccessUsers::FindByID(const QString& userId) const
{
    for (const auto& item : FItems) {
        if (item->UserID.compare(userId, Qt::CaseInsensitive) == 0)
            return item.get();
    }
    return nullptr;
}

// This is the lookup by the record's own ID, also ignoring case; it returns null when nothing
// matches.
TFRDAccessRights* TFRDAccessUsers::FindByFingerPrint(const QString& id) const
{
    for (const auto& item : FItems) {
        if (item->ID.compare(id, Qt::CaseInsensitive) == 0)
            return item.get();
    }
    return nullptr;
}
