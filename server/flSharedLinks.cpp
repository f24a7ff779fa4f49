/*
 * Turns a shared link into XML attributes and child elements and back, and settles its status from
 * the opening count and the clock. Saving leaves out values equal to what loading supplies for a
 * missing item, so the defaults in the two methods form a pair and must change together. The
 * helpers in the unnamed namespace absorb missing or malformed values; only text that fails to
 * parse as XML raises an exception. Parsing does not update the status, so a caller that wants the
 * current state calls UpdateStatus after loading.
 */
#include "server/flSharedLinks.h"

#include "platform/flExceptions.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

// Day counts go out with "." whatever the locale; a "," from an older writer is read as well.
QString LinkDateText(TDateTime AValue) { return QString::number(AValue, 'g', 17); }

TDateTime LinkReadDate(const QDomElement& AItem, const QString& AName)
{
    QString text = AItem.attribute(AName).trimmed();
    if (text.isEmpty())
        return 0;
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Unparsable text gives 0, the same result as a missing date.
    return ok ? value : 0;
}

int32_t LinkReadInt(const QDomElement& AItem, const QString& AName, int32_t ADefault)
{
    if (!AItem.hasAttribute(AName))
        return ADefault;
    bool ok = false;
    const int value = AItem.attribute(AName).trimmed().toInt(&ok);
    // An attribute that is present but empty, not numeric or beyond the int range also gives
    // ADefault.
    return ok ? value : ADefault;
}

bool LinkReadBool(const QDomElement& AItem, const QString& AName)
{
    const QString text = AItem.attribute(AName).trimmed();
    if (text.isEmpty())
        return false;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const int value = text.toInt(&ok);
    // Any nonzero number counts as true, "-1" included; words other than "true" give false.
    return ok && value != 0;
}

void LinkSetText(QDomElement& AItem, const QString& AName, const QString& AValue)
{
    // An empty value leaves AItem untouched, so an attribute already there under this name
    // survives.
    if (!AValue.isEmpty())
        AItem.setAttribute(AName, AValue);
}

void LinkSetInt(QDomElement& AItem, const QString& AName, int32_t AValue, int32_t ADefault)
{
    if (AValue != ADefault)
        AItem.setAttribute(AName, QString::number(AValue));
}

void LinkAddChild(QDomElement& AItem, const QString& AName, const QString& AValue)
{
    if (AValue.isEmpty())
        return;
    // QDomDocument is a shared handle, so the node is created in AItem's own document, which must
    // exist.
    QDomDocument doc = AItem.ownerDocument();
    QDomElement child = doc.createElement(AName);
    child.appendChild(doc.createTextNode(AValue));
    // Appends without replacing: saving twice onto one element leaves two children, and
    // LinkChildText reads the first.
    AItem.appendChild(child);
}

QString LinkChildText(const QDomElement& AItem, const QString& AName)
{
    return AItem.firstChildElement(AName).text();
}

template <typename E>
E LinkReadOrdinal(const QDomElement& AItem, const QString& AName, int AMax)
{
    const int value = LinkReadInt(AItem, AName, 0);
    // The range is checked on the int, before the cast. With an 8-bit enum a direct cast would
    // turn 257 into 1; here it falls back to ordinal 0.
    return static_cast<E>(value >= 0 && value <= AMax ? value : 0);
}

} // namespace

QString SharedLinkProtocolName(TSharedLinkProtocol AProto)
{
    return AProto == slpFlServer ? QStringLiteral("fl-server") : QStringLiteral("https");
}

void TSharedLink::AssignTo(TSharedLink& ADest) const
{
    // Copies all fields, including those that SaveToXML does not write.
    if (&ADest != this)
        ADest = *this;
}

void TSharedLink::SaveToXML(QDomElement& AItem) const
{
    LinkSetText(AItem, QStringLiteral("ID"), ID);
    LinkSetText(AItem, QStringLiteral("UUIA"), UUIA);
    LinkSetText(AItem, QStringLiteral("UUID"), UUID);
    LinkSetInt(AItem, QStringLiteral("Type"), Type, 0);
    LinkSetText(AItem, QStringLiteral("Author"), Author);
    LinkSetText(AItem, QStringLiteral("DBID"), DBID);
    LinkSetText(AItem, QStringLiteral("EntryID"), EntryID);
    // A day count of 1.0 or less is treated as unset and omitted; it then loads as 0.
    if (Created > 1.0)
        AItem.setAttribute(QStringLiteral("Created"), LinkDateText(Created));
    if (Expires > 1.0)
        AItem.setAttribute(QStringLiteral("Expires"), LinkDateText(Expires));
    // The omitted value is 1 because LoadFromXML reads a missing AccessMax as 1; an AccessMax of 0
    // is therefore written out.
    LinkSetInt(AItem, QStringLiteral("AccessMax"), AccessMax, 1);
    LinkSetInt(AItem, QStringLiteral("AccessCount"), AccessCount, 0);
    if (IncludeTOTP)
        AItem.setAttribute(QStringLiteral("IncludeTOTP"), QStringLiteral("1"));
    LinkAddChild(AItem, QStringLiteral("Data"), Data);
    LinkSetInt(AItem, QStringLiteral("InfoClass"), InfoClass, 0);
    LinkSetInt(AItem, QStringLiteral("Proto"), Proto, 0);
    LinkSetText(AItem, QStringLiteral("DBName"), DBName);
    LinkSetText(AItem, QStringLiteral("EntryPath"), EntryPath);
    LinkSetText(AItem, QStringLiteral("EntryUser"), EntryUser);
    if (ApprovalRequired)
        AItem.setAttribute(QStringLiteral("ApprovalRequired"), QStringLiteral("1"));
    LinkSetInt(AItem, QStringLiteral("Status"), Status, 0);
    LinkSetText(AItem, QStringLiteral("Scope"), Scope);
    LinkSetText(AItem, QStringLiteral("Approvers"), Approvers);
    LinkSetInt(AItem, QStringLiteral("Options"), Options, 0);
    // Compared with 0, the value loading assumes, not with the member's initial 1. A fresh link
    // thus writes QuorumN="1" and QuorumM="2".
    LinkSetInt(AItem, QStringLiteral("QuorumN"), QuorumN, 0);
    LinkSetInt(AItem, QStringLiteral("QuorumM"), QuorumM, 0);
    LinkAddChild(AItem, QStringLiteral("Notes"), Notes);
}

void TSharedLink::LoadFromXML(const QDomElement& AItem)
{
    ID = AItem.attribute(QStringLiteral("ID"));
    UUIA = AItem.attribute(QStringLiteral("UUIA"));
    UUID = AItem.attribute(QStringLiteral("UUID"));
    // The upper bound is the last enumerator, so a type added after it would load as ordinal 0
    // until the bound is raised.
    Type = LinkReadOrdinal<TSharedLinkType>(AItem, QStringLiteral("Type"), sltFile);
    Author = AItem.attribute(QStringLiteral("Author"));
    DBID = AItem.attribute(QStringLiteral("DBID"));
    EntryID = AItem.attribute(QStringLiteral("EntryID"));
    Created = LinkReadDate(AItem, QStringLiteral("Created"));
    Expires = LinkReadDate(AItem, QStringLiteral("Expires"));
    AccessMax = LinkReadInt(AItem, QStringLiteral("AccessMax"), 1);
    AccessCount = LinkReadInt(AItem, QStringLiteral("AccessCount"), 0);
    // A missing attribute means false, although a new link starts with true; saving therefore has
    // to write "1" explicitly.
    IncludeTOTP = LinkReadBool(AItem, QStringLiteral("IncludeTOTP"));
    Data = LinkChildText(AItem, QStringLiteral("Data"));
    InfoClass = LinkReadOrdinal<TInfoClass>(AItem, QStringLiteral("InfoClass"), kInfoClassCount - 1);
    Proto = LinkReadOrdinal<TSharedLinkProtocol>(AItem, QStringLiteral("Proto"), slpFlServer);
    DBName = AItem.attribute(QStringLiteral("DBName"));
    EntryPath = AItem.attribute(QStringLiteral("EntryPath"));
    EntryUser = AItem.attribute(QStringLiteral("EntryUser"));
    ApprovalRequired = LinkReadBool(AItem, QStringLiteral("ApprovalRequired"));
    Status = LinkReadOrdinal<TSharedLinkStatus>(AItem, QStringLiteral("Status"), slsExpired);
    Scope = AItem.attribute(QStringLiteral("Scope"));
    Approvers = AItem.attribute(QStringLiteral("Approvers"));
    Options = LinkReadInt(AItem, QStringLiteral("Options"), 0);
    QuorumN = LinkReadInt(AItem, QStringLiteral("QuorumN"), 0);
    QuorumM = LinkReadInt(AItem, QStringLiteral("QuorumM"), 0);
    Notes = LinkChildText(AItem, QStringLiteral("Notes"));
}

void TSharedLink::UpdateStatus(TDateTime ANow)
{
    // In 64 bits: both counts come from the server and may lie at the ends of their range.
    if (int64_t(AccessMax) - AccessCount < 1)
        Status = slsConsumed;
    else if (ANow > Expires && (Status == slsPending || Status == slsAvailable))
        Status = slsExpired;
}

std::unique_ptr<TSharedLink> SharedLinkFromXml(const QString& text)
{
    QDomDocument doc;
    if (!doc.setContent(text)) throw Exception(LangText("TfrmManager", "txtSecretUnreadable"));
    auto link = std::make_unique<TSharedLink>();
    // The root element's name is not checked; a well-formed document without the expected items
    // yields a link with the loading defaults.
    link->LoadFromXML(doc.documentElement());
    return link;
}
