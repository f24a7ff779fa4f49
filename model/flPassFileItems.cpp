/*
 * Keeps three kinds of owned lists that go with a database or the user settings: hashes of earlier
 * master passwords, password-generator templates and remote-server profiles. A collection owns its
 * items through unique pointers and hands out raw ones, which survive growth of the list but not
 * deletion, clearing or a new assignment. Templates travel to and from XML, and writing leaves out
 * values equal to the defaults, so a reader has to start from a freshly constructed template.
 * Server profiles become URLs through one shared clean-up step, and the lookups by display name or
 * URL compare against text built that same way.
 */
#include "model/flPassFileItems.h"

#include "model/flModelUtils.h"
#include "model/flProtectedValues.h"
#include "model/flXmlParser.h"
#include "model/flXmlText.h"
#include "platform/flExceptions.h"

#include <QCryptographicHash>
#include <QIODevice>

// ---- master-password history -------------------------------------------------------------

TMPHistoryItem* TMPHistoryItems::Add()
{
    FItems.push_back(std::make_unique<TMPHistoryItem>(this));
    return FItems.back().get();
}

void TMPHistoryItems::Assign(const TMPHistoryItems& source)
{
    // Without this test the clear below would destroy the source before it is copied.
    if (&source == this)
        return;
    FItems.clear();
    for (const auto& i : source.FItems) {
        // Going through Add gives the copy a back pointer to this collection instead of the
        // source's.
        TMPHistoryItem* item = Add();
        item->Hash = i->Hash;
        item->Created = i->Created;
    }
}

// The result depends on the password alone, so the same password gives the same hash again and
// FindByHash can recognise it.
QString TMPHistoryItems::GetHash(const QString& password)
{
    QString copy = password;
    // QString copies share their buffer. The copy gets its own here, so that the wipe below does
    // not reach the caller's password.
    copy.detach();
    QByteArray bytes = copy.toUtf8();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    WipeBytes(bytes);
    WipeString(copy);
    return hash;
}

TMPHistoryItem* TMPHistoryItems::AddNew(const QString& password, int maxEntries)
{
    if (password.isEmpty())
        return nullptr;
    TMPHistoryItem* item = Add();
    item->Hash = GetHash(password);
    item->Created = fl::Now();
    // The oldest records stand in front and go first. With maxEntries 3 and three records present,
    // the new one makes four and a single erase brings the list back to three. A limit of zero or
    // less empties the list, new record included.
    while (!FItems.empty() && Count() > maxEntries)
        FItems.erase(FItems.begin());
    // The loop may have destroyed the new record, so its address is compared here but not
    // followed.
    return !FItems.empty() && FItems.back().get() == item ? item : nullptr;
}

// Hashes read from XML are kept as written, in either case, hence the comparison without regard to
// case.
TMPHistoryItem* TMPHistoryItems::FindByHash(const QString& hash) const
{
    for (const auto& i : FItems) {
        if (i->Hash.compare(hash, Qt::CaseInsensitive) == 0)
            return i.get();
    }
    return nullptr;
}

// The result is a point in time and not a duration; a caller that wants an age has to subtract it
// from the present time.
TDateTime TMPHistoryItems::GetPassAge() const
{
    return FItems.empty() ? 0 : FItems.back()->Created;
}

// ---- password-generator templates --------------------------------------------------------

const QString kDefaultExcludeChars = QStringLiteral("oO0LlI1,\u00B4`'\"|");

// The target keeps its own ID, so taking over another template's settings does not leave two
// templates with one identity.
void TGenTemplate::Assign(const TGenTemplate& s)
{
    if (&s == this)
        return;
    TemplateName = s.TemplateName;
    UseOnlyChars = s.UseOnlyChars;
    UseOnlyText = s.UseOnlyText;
    Lower = s.Lower;
    LowerPos = s.LowerPos;
    Upper = s.Upper;
    UpperPos = s.UpperPos;
    Numbers = s.Numbers;
    NumbersPos = s.NumbersPos;
    Special = s.Special;
    SpecialPos = s.SpecialPos;
    Additional = s.Additional;
    AdditionalPos = s.AdditionalPos;
    AdditionalText = s.AdditionalText;
    ForcePwd = s.ForcePwd;
    Exclude2 = s.Exclude2;
    NoConsecutive = s.NoConsecutive;
    MaxLength = s.MaxLength;
    Rounds = s.Rounds;
    CheckDictionary = s.CheckDictionary;
    ExcludeChars = s.ExcludeChars;
}

// Flags and numbers without a child element keep the value the object already has, which for a new
// template is the default. The three texts are assigned in either case, so the constructor's
// ExcludeChars does not outlast a load from a real node.
void TGenTemplate::LoadFromXml(const TXmlNode* node)
{
    if (!node)
        return;
    TemplateName = node->GetAttribute(u"name");
    ID = node->GetAttribute(u"id");
    // A template stored without an id gets a fresh one, so that FindById has something to match.
    if (ID.isEmpty())
        ID = NewFingerPrint();
    auto boolChild = [node](const char16_t* name, bool& value) {
        if (const TXmlNode* c = node->GetChildNode(QStringView(name)))
            value = VariantToBoolDef(c->Value, value);
    };
    auto intChild = [node](const char16_t* name, int32_t& value) {
        if (const TXmlNode* c = node->GetChildNode(QStringView(name)))
            value = VariantToIntDef(c->Value, value);
    };
    boolChild(u"useonlychars", UseOnlyChars);
    boolChild(u"lower", Lower);
    boolChild(u"upper", Upper);
    boolChild(u"numbers", Numbers);
    boolChild(u"special", Special);
    boolChild(u"additional", Additional);
    boolChild(u"forcepwd", ForcePwd);
    boolChild(u"exclude2", Exclude2);
    boolChild(u"noconsecutive", NoConsecutive);
    boolChild(u"checkdictionary", CheckDictionary);
    intChild(u"lowerpos", LowerPos);
    intChild(u"upperpos", UpperPos);
    intChild(u"numberspos", NumbersPos);
    intChild(u"specialpos", SpecialPos);
    intChild(u"additionalpos", AdditionalPos);
    intChild(u"maxlength", MaxLength);
    intChild(u"rounds", Rounds);
    UseOnlyText = node->GetChildValue(u"useonlytext");
    AdditionalText = node->GetChildValue(u"additionaltext");
    ExcludeChars = node->GetChildValue(u"excludechars");
}

// Leaves out what equals the constructor's defaults. The literals below must agree with the
// initial values in the class: a default changed in one place alone would change the meaning of
// templates already stored.
void TGenTemplate::SaveToXml(QByteArray& out) const
{
    out.append("<gentemplate name=\"");
    AppendUtf8Escaped(out, TemplateName);
    out.append("\" id=\"");
    AppendUtf8Escaped(out, ID);
    out.append("\">");
    if (UseOnlyChars)
        out.append("<useonlychars>1</useonlychars>");
    if (!UseOnlyText.isEmpty())
        AppendTextElement(out, "useonlytext", UseOnlyText);
    auto flag = [&out](bool value, bool defaultValue, const char* name) {
        if (value != defaultValue)
            AppendIntElement(out, name, value ? 1 : 0);
    };
    // The five positions share the default 20: a LowerPos of 20 writes nothing, one of 35 writes a
    // lowerpos element.
    auto pos = [&out](int32_t value, const char* name) {
        if (value != 20)
            AppendIntElement(out, name, value);
    };
    flag(Lower, true, "lower");
    pos(LowerPos, "lowerpos");
    flag(Upper, true, "upper");
    pos(UpperPos, "upperpos");
    flag(Numbers, true, "numbers");
    pos(NumbersPos, "numberspos");
    flag(Special, true, "special");
    pos(SpecialPos, "specialpos");
    flag(Additional, false, "additional");
    pos(AdditionalPos, "additionalpos");
    if (!AdditionalText.isEmpty())
        AppendTextElement(out, "additionaltext", AdditionalText);
    flag(ForcePwd, false, "forcepwd");
    flag(Exclude2, false, "exclude2");
    if (!ExcludeChars.isEmpty())
        AppendTextElement(out, "excludechars", ExcludeChars);
    flag(NoConsecutive, false, "noconsecutive");
    // Zero is the default, and a negative value is left out as well, so it reads back as zero in a
    // new template.
    if (MaxLength > 0)
        AppendIntElement(out, "maxlength", MaxLength);
    if (Rounds != 10)
        AppendIntElement(out, "rounds", Rounds);
    flag(CheckDictionary, true, "checkdictionary");
    out.append("</gentemplate>");
}

TGenTemplate* TGenTemplates::Add()
{
    FItems.push_back(std::make_unique<TGenTemplate>(this));
    return FItems.back().get();
}

void TGenTemplates::Assign(const TGenTemplates& source)
{
    if (&source == this)
        return;
    FItems.clear();
    for (const auto& t : source.FItems) {
        TGenTemplate* copy = Add();
        copy->Assign(*t);
        // TGenTemplate::Assign leaves the ID out, so a full copy has to carry it over here.
        copy->ID = t->ID;
    }
}

// Of several templates whose names differ in case alone, the first in the list is returned.
TGenTemplate* TGenTemplates::Find(const QString& name) const
{
    for (const auto& t : FItems) {
        if (t->TemplateName.compare(name, Qt::CaseInsensitive) == 0)
            return t.get();
    }
    return nullptr;
}

TGenTemplate* TGenTemplates::FindById(const QString& id) const
{
    for (const auto& t : FItems) {
        if (t->ID.compare(id, Qt::CaseInsensitive) == 0)
            return t.get();
    }
    return nullptr;
}

void TGenTemplates::LoadFromXml(const TXmlNode* node)
{
    FItems.clear();
    if (!node)
        return;
    // The child's element name is not looked at; whatever stands below the node becomes a
    // template.
    for (const TXmlNode* child : node->ChildNodes())
        Add()->LoadFromXml(child);
}

void TGenTemplates::SaveToXml(QByteArray& out) const
{
    if (FItems.empty())
        return;
    // An estimate that saves repeated growth: three templates reserve 3 * 1024 + 32 = 3104 bytes
    // beyond the present content. The buffer still grows if they need more.
    out.reserve(out.size() + static_cast<qsizetype>(FItems.size()) * 1024 + 32);
    out.append("<gentemplates>");
    for (const auto& t : FItems)
        t->SaveToXml(out);
    out.append("</gentemplates>");
}

void TGenTemplates::SaveToXml(QIODevice& stream) const
{
    QByteArray out;
    SaveToXml(out);
    // A short write counts as a failure just like an error result.
    if (!out.isEmpty() && stream.write(out) != out.size())
        throw Exception(QStringLiteral("Stream write error"));
}

// ---- remote-storage server profiles ------------------------------------------------------

const char* const kServerTypeCaptions[8] = {"FTP",   "HTTP",  "SFTP (per SSH2)", "HTTPS", "FTPS (Implicit SSL)",
                                            "FTPES (Explicit SSL)", "WebDAV", "WebDAV (SSL)"};

// The table is built at the first call and shared afterwards, so a change made through the
// returned pointer is seen by later callers. Placeholders such as <%USERNAME%> are plain text here
// and are not replaced.
TWebDAVService* WebDAVServices()
{
    static const QString kAuto = QStringLiteral("Auto");
    static const QString kFolder = QStringLiteral("/Ferrolock Keep/");
    static TWebDAVService table[kWebDAVServiceCount] = {
        {QStringLiteral("Custom Server"), QString(), kAuto, QStringLiteral("/"), 0, stSFTP},
        {QStringLiteral("GMX MediaCenter"), QStringLiteral("webdav.mc.gmx.net"), kAuto,
         QStringLiteral("/Meine Dokumente/Ferrolock Keep/"), 1, stWebDAVs},
        {QStringLiteral("WEB.DE Online-Speicher"), QStringLiteral("webdav.smartdrive.web.de"), kAuto,
         QStringLiteral("/Meine Dokumente/Ferrolock Keep/"), 2, stWebDAVs},
        {QStringLiteral("MagentaCLOUD"), QStringLiteral("magentacloud.de/remote.php/webdav"), kAuto, kFolder, 3,
         stWebDAVs},
        {QStringLiteral("freenet Cloud"), QStringLiteral("webmail.freenet.de/webdav"), kAuto, kFolder, 4, stWebDAVs},
        {QStringLiteral("Strato HiDrive"), QStringLiteral("webdav.hidrive.strato.com"), kAuto,
         QStringLiteral("/users/<%USERNAME%>/Ferrolock Keep/"), 5, stWebDAVs},
        {QStringLiteral("Yandex Disk"), QStringLiteral("webdav.yandex.com"), kAuto, kFolder, 6, stWebDAVs},
        {QStringLiteral("pCloud"), QStringLiteral("webdav.pcloud.com"), kAuto, kFolder, 7, stWebDAVs},
        {QStringLiteral("w\u00F6lkli"), QStringLiteral("cloud.woelkli.com/remote.php/dav/files/"), kAuto, kFolder, 8,
         stWebDAVs},
        {QStringLiteral("mailbox.org Drive"), QStringLiteral("dav.mailbox.org/servlet/webdav.infostore/Userstore/"),
         kAuto, QStringLiteral("<%USERNAME%>/Ferrolock Keep/"), 9, stWebDAVs},
        {QStringLiteral("Koofr"), QStringLiteral("app.koofr.net/dav/Koofr"), kAuto, kFolder, 10, stWebDAVs},
        {QStringLiteral("Nextcloud"), QStringLiteral("<%HOSTNAME%>/<%PATH%>/remote.php/dav/files/<%USERNAME%>"), kAuto,
         kFolder, 11, stWebDAVs},
    };
    return table;
}

namespace {

QString SchemeOf(TServerType type)
{
    switch (type) {
    case stHTTP: return QStringLiteral("http://");
    case stSFTP: return QStringLiteral("sftp://");
    case stHTTPS: return QStringLiteral("https://");
    case stWebDAV: return QStringLiteral("dav://");
    case stWebDAVs: return QStringLiteral("davs://");
    default: return QStringLiteral("ftp://");
    }
}

// Squeezes repeated slashes before the scheme goes in front, as the scheme's own "//" would be
// squeezed too. Two passes reduce a run of up to four: "host////x" becomes "host//x" and then
// "host/x".
QString FinishURL(QString url, TServerType type)
{
    for (int pass = 0; pass < 2; ++pass)
        url.replace(QStringLiteral("//"), QStringLiteral("/"));
    url = SchemeOf(type) + url;
    url.replace(QStringLiteral("///"), QStringLiteral("//"));
    return url;
}

} // namespace

// The collection pointer is not copied, since the profile stays in the list it was added to.
void TServerItem::Assign(const TServerItem& s)
{
    if (&s == this)
        return;
    ServerType = s.ServerType;
    FHost = s.FHost;
    Port = s.Port;
    Path = s.Path;
    UserName = s.UserName;
    Passive = s.Passive;
    Password2 = s.Password2;
    PrivateKey = s.PrivateKey;
    KeyPassword = s.KeyPassword;
    HostFingerprint = s.HostFingerprint;
    Authentication = s.Authentication;
    SSLCertFile = s.SSLCertFile;
    SSLCertKey = s.SSLCertKey;
    SSLVersions = s.SSLVersions;
    ServiceID = s.ServiceID;
}

void TServerItem::SetHost(const QString& host)
{
    const qsizetype at = host.indexOf(QStringLiteral("://"));
    FHost = at >= 0 ? host.mid(at + 3) : host;
}

QString TServerItem::CombineURL(const QString& fileName) const
{
    // A host with the server's base folder ("dav.example/remote") takes the port after the host
    // name, where an address carries it, not after the folder.
    const qsizetype slash = FHost.indexOf(QLatin1Char('/'));
    QString url = slash >= 0 ? FHost.left(slash) : FHost;
    if (!Port.isEmpty())
        url += QLatin1Char(':') + Port;
    if (slash >= 0)
        url += FHost.mid(slash);
    url += QLatin1Char('/') + Path + QLatin1Char('/') + fileName;
    return FinishURL(url, ServerType);
}

// Port and user are left out, so profiles that differ in these alone share a display name, and
// FindByDisplayName returns the first of them.
QString TServerItem::GetDisplayName() const
{
    return FinishURL(FHost + QLatin1Char('/') + Path + QLatin1Char('/'), ServerType);
}

TServerItem* TServerItems::Add()
{
    FItems.push_back(std::make_unique<TServerItem>(this));
    return FItems.back().get();
}

void TServerItems::Assign(const TServerItems& source)
{
    if (&source == this)
        return;
    FItems.clear();
    for (const auto& s : source.FItems)
        Add()->Assign(*s);
}

TServerItem* TServerItems::FindByDisplayName(const QString& displayName) const
{
    for (const auto& s : FItems) {
        // The given text may go on after the profile's name, as a full file path does. With nested
        // folders the earlier profile wins, not the closer one.
        if (displayName.contains(s->GetDisplayName(), Qt::CaseInsensitive))
            return s.get();
    }
    return nullptr;
}

TServerItem* TServerItems::FindByURL(const QString& url) const
{
    for (const auto& s : FItems) {
        // An empty file name yields the base folder with a closing slash, so a profile for "/data"
        // does not match a file below "/database".
        if (url.contains(s->CombineURL(QString()), Qt::CaseInsensitive))
            return s.get();
    }
    return nullptr;
}
