#include "server/flSharedLinks.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

// Day counts go out with "." whatever the locale; a "," from an older writer is read as well.
QString DateText(TDateTime AValue) { return QString::number(AValue, 'g', 17); }

TDateTime ReadDate(const QDomElement& AItem, const QString& AName)
{
    QString text = AItem.attribute(AName).trimmed();
    if (text.isEmpty())
        return 0;
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0;
}

int32_t ReadInt(const QDomElement& AItem, const QString& AName, int32_t ADefault)
{
    if (!AItem.hasAttribute(AName))
        return ADefault;
    bool ok = false;
    const int value = AItem.attribute(AName).trimmed().toInt(&ok);
    return ok ? value : ADefault;
}

bool ReadBool(const QDomElement& AItem, const QString& AName)
{
    const QString text = AItem.attribute(AName).trimmed();
    if (text.isEmpty())
        return false;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value != 0;
}

void SetText(QDomElement& AItem, const QString& AName, const QString& AValue)
{
    if (!AValue.isEmpty())
        AItem.setAttribute(AName, AValue);
}

void SetInt(QDomElement& AItem, const QString& AName, int32_t AValue, int32_t ADefault)
{
    if (AValue != ADefault)
        AItem.setAttribute(AName, QString::number(AValue));
}

void AddChild(QDomElement& AItem, const QString& AName, const QString& AValue)
{
    if (AValue.isEmpty())
        return;
    QDomDocument doc = AItem.ownerDocument();
    QDomElement child = doc.createElement(AName);
    child.appendChild(doc.createTextNode(AValue));
    AItem.appendChild(child);
}

QString ChildText(const QDomElement& AItem, const QString& AName)
{
    return AItem.firstChildElement(AName).text();
}

template <typename E>
E ReadOrdinal(const QDomElement& AItem, const QString& AName, int AMax)
{
    const int value = ReadInt(AItem, AName, 0);
    return static_cast<E>(value >= 0 && value <= AMax ? value : 0);
}

} // namespace

QString SharedLinkProtocolName(TSharedLinkProtocol AProto)
{
    return AProto == slpFlServer ? QStringLiteral("fl-server") : QStringLiteral("https");
}

void TSharedLink::AssignTo(TSharedLink& ADest) const
{
    if (&ADest != this)
        ADest = *this;
}

void TSharedLink::SaveToXML(QDomElement& AItem) const
{
    SetText(AItem, QStringLiteral("ID"), ID);
    SetText(AItem, QStringLiteral("UUIA"), UUIA);
    SetText(AItem, QStringLiteral("UUID"), UUID);
    SetInt(AItem, QStringLiteral("Type"), Type, 0);
    SetText(AItem, QStringLiteral("Author"), Author);
    SetText(AItem, QStringLiteral("DBID"), DBID);
    SetText(AItem, QStringLiteral("EntryID"), EntryID);
    if (Created > 1.0)
        AItem.setAttribute(QStringLiteral("Created"), DateText(Created));
    if (Expires > 1.0)
        AItem.setAttribute(QStringLiteral("Expires"), DateText(Expires));
    SetInt(AItem, QStringLiteral("AccessMax"), AccessMax, 1);
    SetInt(AItem, QStringLiteral("AccessCount"), AccessCount, 0);
    if (IncludeTOTP)
        AItem.setAttribute(QStringLiteral("IncludeTOTP"), QStringLiteral("1"));
    AddChild(AItem, QStringLiteral("Data"), Data);
    SetInt(AItem, QStringLiteral("InfoClass"), InfoClass, 0);
    SetInt(AItem, QStringLiteral("Proto"), Proto, 0);
    SetText(AItem, QStringLiteral("DBName"), DBName);
    SetText(AItem, QStringLiteral("EntryPath"), EntryPath);
    SetText(AItem, QStringLiteral("EntryUser"), EntryUser);
    if (ApprovalRequired)
        AItem.setAttribute(QStringLiteral("ApprovalRequired"), QStringLiteral("1"));
    SetInt(AItem, QStringLiteral("Status"), Status, 0);
    SetText(AItem, QStringLiteral("Scope"), Scope);
    SetText(AItem, QStringLiteral("Approvers"), Approvers);
    SetInt(AItem, QStringLiteral("Options"), Options, 0);
    SetInt(AItem, QStringLiteral("QuorumN"), QuorumN, 0);
    SetInt(AItem, QStringLiteral("QuorumM"), QuorumM, 0);
    AddChild(AItem, QStringLiteral("Notes"), Notes);
}

void TSharedLink::LoadFromXML(const QDomElement& AItem)
{
    ID = AItem.attribute(QStringLiteral("ID"));
    UUIA = AItem.attribute(QStringLiteral("UUIA"));
    UUID = AItem.attribute(QStringLiteral("UUID"));
    Type = ReadOrdinal<TSharedLinkType>(AItem, QStringLiteral("Type"), sltFile);
    Author = AItem.attribute(QStringLiteral("Author"));
    DBID = AItem.attribute(QStringLiteral("DBID"));
    EntryID = AItem.attribute(QStringLiteral("EntryID"));
    Created = ReadDate(AItem, QStringLiteral("Created"));
    Expires = ReadDate(AItem, QStringLiteral("Expires"));
    AccessMax = ReadInt(AItem, QStringLiteral("AccessMax"), 1);
    AccessCount = ReadInt(AItem, QStringLiteral("AccessCount"), 0);
    IncludeTOTP = ReadBool(AItem, QStringLiteral("IncludeTOTP"));
    Data = ChildText(AItem, QStringLiteral("Data"));
    InfoClass = ReadOrdinal<TInfoClass>(AItem, QStringLiteral("InfoClass"), kInfoClassCount - 1);
    Proto = ReadOrdinal<TSharedLinkProtocol>(AItem, QStringLiteral("Proto"), slpFlServer);
    DBName = AItem.attribute(QStringLiteral("DBName"));
    EntryPath = AItem.attribute(QStringLiteral("EntryPath"));
    EntryUser = AItem.attribute(QStringLiteral("EntryUser"));
    ApprovalRequired = ReadBool(AItem, QStringLiteral("ApprovalRequired"));
    Status = ReadOrdinal<TSharedLinkStatus>(AItem, QStringLiteral("Status"), slsExpired);
    Scope = AItem.attribute(QStringLiteral("Scope"));
    Approvers = AItem.attribute(QStringLiteral("Approvers"));
    Options = ReadInt(AItem, QStringLiteral("Options"), 0);
    QuorumN = ReadInt(AItem, QStringLiteral("QuorumN"), 0);
    QuorumM = ReadInt(AItem, QStringLiteral("QuorumM"), 0);
    Notes = ChildText(AItem, QStringLiteral("Notes"));
}

void TSharedLink::UpdateStatus(TDateTime ANow)
{
    if (AccessMax - AccessCount < 1)
        Status = slsConsumed;
    else if (ANow > Expires && (Status == slsPending || Status == slsAvailable))
        Status = slsExpired;
}
