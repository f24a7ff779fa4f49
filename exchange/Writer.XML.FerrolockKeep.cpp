/*
 * Builds the exchange document in memory as a tree of groups and items and serialises it on
 * request. The writer works like a cursor: AddSubGroup steps into a new group, the item methods
 * append to the current group, and AddCustomField appends to the item started last. StartItem
 * opens every item and resets the custom field container, so one item has to be finished before
 * the next is started. Optional texts and dates are mostly left out when empty or zero.
 * SaveToStream writes whatever the tree holds at that moment.
 */
#include "exchange/Writer.XML.FerrolockKeep.h"


#include "platform/flDateTime.h"
#include "platform/flProductName.h"
#include "platform/flWipe.h"
#include "exchange/flFormatSettings.h"
#include "platform/flFloatFormat.h"

#include <QBuffer>

#include <cmath>
#include <QObject>

const QString kExchangeNamespace = QStringLiteral("https://www.norvane.com/schemas/passwordfile/7.0/passwordfile.xsd");

namespace {

// Entry kinds as their ordinals in the database model.
enum : int { kindPassword = 0, kindCreditCard = 1, kindLicense = 2, kindIdentity = 3, kindInformation = 4, kindRDP = 8 };

// Values for the VISIBLE element of a custom field. A third value, kVisibleUnstated, makes
// AddCustomField leave that element out.
const int kVisibleShown = -1;
const int kVisibleHidden = 0;

// These patterns go into the FMT attribute to describe the text beside them. The text itself comes
// from FormatDateTimeDMY and FormatDateDMY, so a change to one side needs the same change to the
// other.
const QString kDateTimeFormat = QStringLiteral("dd.mm.yyyy hh:mm:ss");
const QString kDateFormat = QStringLiteral("dd.mm.yyyy");

// Pads with zeros to a fixed width: Two(5) gives "05" and Four(987) gives "0987". Longer numbers
// are not cut.
QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }
QString Four(int v) { return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0')); }

// Drops the time of day, so 45000.75 gives "45000". Going through qint64 keeps a decimal separator
// or exponent out of the text.
QString WholeDays(double value) { return QString::number(qint64(std::trunc(value))); }

} // namespace

// Sets up the fixed frame of the document. No group is created yet, so FCurrentGroupNode stays
// null until the first AddSubGroup or the first item.
TFerrolockKeepXML::TFerrolockKeepXML()
{
    FXML = TXmlDomDocument::Create();
    FPasswordFileNode = FXML->CreateDocumentElement(QStringLiteral("PASSWORDFILE"));
    FPasswordFileNode.SetAttribute(QStringLiteral("xmlns"), kExchangeNamespace);
    IXMLNode header = FPasswordFileNode.AddChild(QStringLiteral("HEADER"));
    header.AddChild(QStringLiteral("APPLICATION")).SetText(fl::kProductName);
    header.AddChild(QStringLiteral("VERSION")).SetText(QStringLiteral("10.0.0"));
    FPasswordsNode = FPasswordFileNode.AddChild(QStringLiteral("PASSWORDS"));
}

IFerrolockKeepXMLPtr TFerrolockKeepXML::New() { return std::make_shared<TFerrolockKeepXML>(); }

void TFerrolockKeepXML::AddTextIfNotEmpty(const IXMLNode& parent, const QString& name, const QString& value)
{
    if (!value.isEmpty())
        parent.AddChild(name).SetText(value);
}

// Common start of all entry kinds. It writes the elements they share and returns the item, to
// which the caller adds its dates and custom fields. DESCRIPTION and TYPE are written even if the
// description is empty.
IXMLNode TFerrolockKeepXML::StartItem(int kind, const QString& Description, const QString& Username,
                                      const QString& Password, const QString& URL, const QString& Category,
                                      const QString& Comment)
{
    // The import reads only the content of the first group below PASSWORDS, so an item written
    // before any group gets an unnamed top group of its own.
    if (!FCurrentGroupNode)
        AddSubGroup(QString(), QString(), QString(), 0);
    IXMLNode item = FCurrentGroupNode.AddChild(QStringLiteral("ITEM"));
    // Without this reset, AddCustomField would find the previous item's CUSTOMFIELDS node and put
    // the new item's fields there.
    FCurrentCustomFieldsNode = IXMLNode();
    item.AddChild(QStringLiteral("DESCRIPTION")).SetText(Description);
    item.AddChild(QStringLiteral("TYPE")).SetText(QString::number(kind));
    // An information item ends here, so user name, password, URL, category and comment are not
    // written for this kind.
    if (kind == kindInformation)
        return item;
    AddTextIfNotEmpty(item, QStringLiteral("USERNAME"), Username);
    AddTextIfNotEmpty(item, QStringLiteral("PASSWORD"), Password);
    // The template types both the user name and the password, so it is written only when both are
    // present.
    if (!Username.isEmpty() && !Password.isEmpty())
        item.AddChild(QStringLiteral("TEMPLATE")).SetText(QStringLiteral("<USER><TAB><PASS><ENTER>"));
    AddTextIfNotEmpty(item, QStringLiteral("URL"), URL);
    AddTextIfNotEmpty(item, QStringLiteral("CATEGORY"), Category);
    AddTextIfNotEmpty(item, QStringLiteral("COMMENT"), Comment);
    return item;
}

// Zero stands for no date and writes no element at all. FMT tells how the text is to be read back.
void TFerrolockKeepXML::AddDateTime(const IXMLNode& item, const QString& name, double value)
{
    if (value == 0)
        return;
    IXMLNode n = item.AddChild(name);
    n.SetAttribute(QStringLiteral("FMT"), kDateTimeFormat);
    n.SetText(exch::FormatDateTimeDMY(value, exch::UserFormatSettings()));
}

// Like AddDateTime but without the time of day, which suits expiry dates.
void TFerrolockKeepXML::AddDate(const IXMLNode& item, const QString& name, double value)
{
    if (value == 0)
        return;
    IXMLNode n = item.AddChild(name);
    n.SetAttribute(QStringLiteral("FMT"), kDateFormat);
    n.SetText(exch::FormatDateDMY(value));
}

IXMLNode TFerrolockKeepXML::AddCreditCard(const QString& Description, const QString& OwnerName,
                                          const QString& Number, const QString& ServiceURL, const QString& Comment,
                                          const QString& Category, const QString& SecurityCode, const QString& PIN,
                                          const QString& BlockingPhone, double LastModified, double Expires)
{
    // The holder and the card number take the places of user name and password, so they appear as
    // USERNAME and PASSWORD and again as custom fields below.
    IXMLNode item = StartItem(kindCreditCard, Description, OwnerName, Number, ServiceURL, Category, Comment);
    AddDateTime(item, QStringLiteral("LASTMODIFIED"), LastModified);
    auto field = [&](const char* name, const QString& value) {
        if (!value.isEmpty())
            AddCustomField(item, QLatin1String(name), value, kVisibleShown);
    };
    field("IDS_CardCode", SecurityCode);
    field("IDS_CardHolder", OwnerName);
    field("IDS_CardNumber", Number);
    field("IDS_CardPIN", PIN);
    field("IDS_CardPhone", BlockingPhone);
    int y, m, d, h, n, s, ms;
    // Only month and year are used from the decoded parts, so any day in May 2027 gives "05/2027".
    fl::DecodeDateTime(Expires, y, m, d, h, n, s, ms);
    // The slash is literal here, whatever the locale's date separator.
    AddCustomField(item, QStringLiteral("IDS_CardExpires"), Two(m) + QLatin1Char('/') + Four(y), kVisibleShown);
    return item;
}

IXMLNode TFerrolockKeepXML::AddIdentity(const QString& Description, const QString& Username,
                                        const QString& Password, const QString& URL, const QString& Comment,
                                        const QString& Category, double LastModified, double BirthDate,
                                        double ExpiryDate, const QString& Email, const QString& FirstName,
                                        const QString& LastName, const QString& Company, const QString& Street,
                                        const QString& Address2, const QString& City, const QString& State,
                                        const QString& ZIP, const QString& Country, const QString& Phone,
                                        const QString& Mobile, const QString& Fax, const QString& HouseNumber)
{
    // The parameters up to Category fill the common elements, and the personal data goes into
    // custom fields named by the IDS_ identifiers.
    IXMLNode item = StartItem(kindIdentity, Description, Username, Password, URL, Category, Comment);
    AddDateTime(item, QStringLiteral("LASTMODIFIED"), LastModified);
    AddDate(item, QStringLiteral("EXPIRYDATE"), ExpiryDate);
    auto field = [&](const char* name, const QString& value) {
        if (!value.isEmpty())
            AddCustomField(item, QLatin1String(name), value, kVisibleShown);
    };
    field("IDS_IdentityName", Username);
    field("IDS_IdentityEmail", Email);
    field("IDS_IdentityFirstName", FirstName);
    field("IDS_IdentityLastName", LastName);
    field("IDS_IdentityCompany", Company);
    field("IDS_IdentityAddress1", Street);
    field("IDS_IdentityAddress2", Address2);
    field("IDS_IdentityCity", City);
    field("IDS_IdentityState", State);
    field("IDS_IdentityZIP", ZIP);
    field("IDS_IdentityCountry", Country);
    field("IDS_IdentityPhone", Phone);
    field("IDS_IdentityMobile", Mobile);
    field("IDS_IdentityFax", Fax);
    field("IDS_IdentityHouseNumber", HouseNumber);
    // The birth date is written as a bare day number without FMT, unlike EXPIRYDATE above: 32874.5
    // becomes "32874".
    AddCustomField(item, QStringLiteral("IDS_IdentityBirthDate"), WholeDays(BirthDate), kVisibleShown);
    return item;
}

// The content goes into a custom field rather than COMMENT, because StartItem returns early for
// this kind. The field is marked as hidden and is written even when the content is empty. The
// category parameter is ignored.
IXMLNode TFerrolockKeepXML::AddInformation(const QString& Description, const QString& /*Category*/,
                                           const QString& Content, double Created, double LastModified)
{
    IXMLNode item = StartItem(kindInformation, Description, QString(), QString(), QString(), QString(), QString());
    AddDateTime(item, QStringLiteral("LASTMODIFIED"), LastModified);
    AddDateTime(item, QStringLiteral("CREATED"), Created);
    AddCustomField(item, QStringLiteral("IDS_InformationText"), Content, kVisibleHidden);
    return item;
}

// Overload for callers that hold dates as numbers. Each date is optional, and a 0 leaves its
// element out.
IXMLNode TFerrolockKeepXML::AddPassword(const QString& Description, const QString& Username,
                                        const QString& Password, const QString& URL, const QString& Comment,
                                        const QString& Category, double LastModified, double ExpiryDate,
                                        double Created, double LastAccessed)
{
    IXMLNode item = StartItem(kindPassword, Description, Username, Password, URL, Category, Comment);
    AddDateTime(item, QStringLiteral("LASTMODIFIED"), LastModified);
    AddDate(item, QStringLiteral("EXPIRYDATE"), ExpiryDate);
    AddDateTime(item, QStringLiteral("CREATED"), Created);
    AddDateTime(item, QStringLiteral("LASTACCESSED"), LastAccessed);
    return item;
}

// Overload for callers that have the modification date as text. Its parameter order differs from
// the other overload: Custom comes before Comment, and Category is last.
IXMLNode TFerrolockKeepXML::AddPassword(const QString& Description, const QString& Username,
                                        const QString& Password, const QString& URL, const QString& Custom,
                                        const QString& Comment, const QString& LastModified,
                                        const QString& Category)
{
    IXMLNode item = StartItem(kindPassword, Description, Username, Password, URL, Category, Comment);
    if (!Custom.isEmpty())
        AddCustomField(item, QStringLiteral("Imported customfield"), Custom, kVisibleShown);
    // The element is created before the text is examined, so an empty LastModified leaves an empty
    // LASTMODIFIED element, where the other overload would write none.
    WriteLastModified(item.AddChild(QStringLiteral("LASTMODIFIED")), LastModified);
    return item;
}

IXMLNode TFerrolockKeepXML::AddRemoteDesktopConnection(const QString& Description, const QString& Username,
                                                       const QString& Password, const QString& URL,
                                                       const QString& Comment, const QString& Category,
                                                       double LastModified)
{
    IXMLNode item = StartItem(kindRDP, Description, Username, Password, URL, Category, Comment);
    AddDateTime(item, QStringLiteral("LASTMODIFIED"), LastModified);
    return item;
}

// The registered name and the licence key fill USERNAME and PASSWORD. The separate UserName and
// Password parameters go only into custom fields.
IXMLNode TFerrolockKeepXML::AddSoftwareLicense(const QString& Description, const QString& Product,
                                               const QString& Version, const QString& RegisteredName,
                                               const QString& EmailAddress, const QString& LicenseKey,
                                               const QString& AdditionalKey, const QString& DownloadURL,
                                               const QString& UserName, const QString& Password,
                                               double LastModified, double Created, double LastAccessed,
                                               double PurchaseDate, double Expires, const QString& OrderNumber,
                                               const QString& Category, const QString& Comments)
{
    IXMLNode item = StartItem(kindLicense, Description, RegisteredName, LicenseKey, DownloadURL, Category, Comments);
    AddDateTime(item, QStringLiteral("LASTMODIFIED"), LastModified);
    AddDate(item, QStringLiteral("EXPIRYDATE"), Expires);
    AddDateTime(item, QStringLiteral("CREATED"), Created);
    AddDateTime(item, QStringLiteral("LASTACCESSED"), LastAccessed);
    // These fields state no visibility, so their FIELD nodes have no VISIBLE element.
    auto field = [&](const char* name, const QString& value) {
        if (!value.isEmpty())
            AddCustomField(item, QLatin1String(name), value, kVisibleUnstated);
    };
    field("IDS_LicenseProduct", Product);
    field("IDS_LicenseVersion", Version);
    field("IDS_LicenseName", RegisteredName);
    field("IDS_LicenseKey", LicenseKey);
    field("IDS_LicenseAdditionalKey", AdditionalKey);
    field("IDS_LicenseURL", DownloadURL);
    field("IDS_LicenseUserName", UserName);
    field("IDS_LicensePassword", Password);
    // The test is needed because WholeDays(0) returns "0", which is not empty and would pass the
    // check inside field.
    if (PurchaseDate != 0)
        field("IDS_LicensePurchaseDate", WholeDays(PurchaseDate));
    field("IDS_LicenseOrderNumber", OrderNumber);
    field("IDS_LicenseEmail", EmailAddress);
    if (Expires != 0) {
        int y, m, d, h, n, s, ms;
        fl::DecodeDateTime(Expires, y, m, d, h, n, s, ms);
        // Month, day and year are joined with the user's date separator, unlike the fixed slash of
        // a credit card. With "/" as separator, 7 March 2027 gives "03/07/2027".
        const QChar sep = exch::UserFormatSettings().DateSeparator;
        field("IDS_LicenseExpires", Two(m) + sep + Two(d) + sep + Four(y));
    }
    return item;
}

// Creates the group below the current one, or below PASSWORDS if there is none, and makes it
// current. Two calls in a row therefore nest the second group in the first. To get siblings, call
// SetCurrentGroup with the parent in between. Attributes with empty values are omitted.
IXMLNode TFerrolockKeepXML::AddSubGroup(const QString& Name, const QString& Category, const QString& Comments,
                                        double LastModified)
{
    IXMLNode parent = FCurrentGroupNode ? FCurrentGroupNode : FPasswordsNode;
    IXMLNode group = parent.AddChild(QStringLiteral("GROUP"));
    if (!Name.isEmpty())
        group.SetAttribute(QStringLiteral("NAME"), Name);
    if (!Category.isEmpty())
        group.SetAttribute(QStringLiteral("category"), Category);
    if (!Comments.isEmpty())
        group.SetAttribute(QStringLiteral("comments"), Comments);
    // The date is written as a plain number with the user's decimal separator, not as formatted
    // date text with FMT.
    if (LastModified != 0)
        group.SetAttribute(QStringLiteral("lastmod"), fl::FloatToStrGeneral(LastModified, exch::UserFormatSettings().DecimalSeparator));
    // This has to be tested before FCurrentGroupNode is replaced below, since a null current group
    // is what identifies a new top group.
    if (!FCurrentGroupNode)
        FRootGroupNode = group;
    FCurrentGroupNode = group;
    return group;
}

// The container is created with an item's first field and reused until StartItem clears it. Node
// matters only for that first field: later ones go to the existing container whatever Node is
// passed. Names are not compared, so adding one twice gives two FIELD nodes.
void TFerrolockKeepXML::AddCustomField(const IXMLNode& Node, const QString& Name, const QString& Value, int Visible)
{
    if (!FCurrentCustomFieldsNode)
        FCurrentCustomFieldsNode = Node.AddChild(QStringLiteral("CUSTOMFIELDS"));
    IXMLNode field = FCurrentCustomFieldsNode.AddChild(QStringLiteral("FIELD"));
    field.AddChild(QStringLiteral("NAME")).SetText(Name);
    field.AddChild(QStringLiteral("VALUE")).SetText(Value);
    if (Visible != kVisibleUnstated)
        field.AddChild(QStringLiteral("VISIBLE")).SetText(QString::number(Visible));
}

// Serialises the tree in its current state and does not change it. A null stream, a failed write
// and a partial write all end in the same exception.
void TFerrolockKeepXML::SaveToStream(QIODevice* Stream)
{
    QByteArray bytes = FXML->SaveToUtf8();
    // An empty memory buffer takes the document itself rather than a copy of it.
    if (auto* buffer = qobject_cast<QBuffer*>(Stream);
        buffer && buffer->isWritable() && buffer->pos() == 0 && buffer->buffer().isEmpty()) {
        // The swap leaves bytes holding the buffer's former empty array, so this path has no
        // second copy to clear.
        buffer->buffer().swap(bytes);
        // Moves the position to the end, where an ordinary write would have left it.
        buffer->seek(buffer->buffer().size());
        return;
    }
    const qint64 written = Stream ? Stream->write(bytes) : -1;
    const bool complete = written == bytes.size();
    // Cleared before the result is checked, so that the plain document is wiped on the failure
    // path too.
    fl::SecureClear(bytes);
    if (!complete)
        throw Exception(LangText("TImportReaders", "txtWriteError"));
}

// Selects the group that receives the following items and subgroups. With a null node, the next
// item or subgroup starts a new group directly below PASSWORDS. FRootGroupNode is left as it is.
void TFerrolockKeepXML::SetCurrentGroup(const IXMLNode& Group) { FCurrentGroupNode = Group; }

// Stores the categories as Base64 of their UTF-8 form, in lines of 76 characters. For example, 100
// bytes become 136 characters, split into lines of 76 and 60. The line break goes before every
// line but the first, so none follows the last. Each call adds another CATEGORIES element.
void TFerrolockKeepXML::WriteCategories(const QString& PlaintextCategories)
{
    QByteArray utf8 = PlaintextCategories.toUtf8();
    const QByteArray base64 = utf8.toBase64();
    fl::SecureClear(utf8);
    QString text;
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        if (i > 0)
            text += QLatin1String("\r\n");
        text += QString::fromLatin1(base64.mid(i, 76));
    }
    FPasswordFileNode.AddChild(QStringLiteral("CATEGORIES")).SetText(text);
}

// Recognised text is rewritten in the fixed day, month, year form and marked with FMT. Text that
// cannot be parsed with the user's settings is kept unchanged and gets no FMT, so the attribute's
// absence shows that the format is unknown.
void TFerrolockKeepXML::WriteLastModified(const IXMLNode& LastModifiedNode, const QString& LastModified)
{
    if (LastModified.isEmpty())
        return;
    const exch::TFormatSettings& fs = exch::UserFormatSettings();
    double value = 0;
    if (exch::TryStrToDateTime(LastModified, value, fs)) {
        LastModifiedNode.SetAttribute(QStringLiteral("FMT"), kDateTimeFormat);
        LastModifiedNode.SetText(exch::FormatDateTimeDMY(value, fs));
    } else {
        LastModifiedNode.SetText(LastModified);
    }
}

// Looks at direct children only and returns the first match, or a null node if there is none.
// Element and group names are compared without regard to case. The HasAttribute test keeps unnamed
// groups, which AddSubGroup writes without NAME, from matching an empty name.
IXMLNode FindChildGroup(const IXMLNode& parent, const QString& name)
{
    for (int i = 0; i < parent.ChildCount(); ++i) {
        const IXMLNode child = parent.Child(i);
        if (SameTextAZ(child.NodeName(), QStringLiteral("GROUP")) && child.HasAttribute(QStringLiteral("NAME")) &&
            SameTextAZ(child.Attribute(QStringLiteral("NAME")), name))
            return child;
    }
    return IXMLNode();
}
