#include "exchange/forms/flExportWriters.h"

#include "model/flAttachments.h"
#include "model/flCollectionXml.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flUtilities.h"
#include "shell/flEntryDisplayTexts.h"
#include "shell/flMainFrame.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

namespace {

void (*GWriteHook)(qint64) = nullptr;

// Collects text and hands it to the device in UTF-8 blocks; the copies are wiped.
class TBlockWriter {
public:
    explicit TBlockWriter(QIODevice& device) : FDevice(device) { FText.reserve(kBlock + 1024); }
    ~TBlockWriter() { fl::SecureClear(FText); }
    void Bom() { Raw(QByteArray("\xEF\xBB\xBF", 3)); }
    TBlockWriter& operator<<(QStringView text)
    {
        FText.append(text);
        if (FText.size() >= kBlock) Flush();
        return *this;
    }
    TBlockWriter& operator<<(QLatin1StringView text)
    {
        FText.append(text);
        if (FText.size() >= kBlock) Flush();
        return *this;
    }
    void Flush()
    {
        if (FText.isEmpty()) return;
        QByteArray bytes = FText.toUtf8();
        fl::SecureClear(FText);
        FText.clear();
        Raw(bytes);
        fl::SecureClear(bytes);
    }

private:
    void Raw(const QByteArray& bytes)
    {
        if (FDevice.write(bytes) != bytes.size()) throw Exception(QStringLiteral("Stream write error"));
        FWritten += bytes.size();
        if (GWriteHook) GWriteHook(FWritten);
    }
    static constexpr qsizetype kBlock = 64 * 1024;
    QIODevice& FDevice;
    QString FText;
    qint64 FWritten = 0;
};

const QLatin1StringView kCRLF("\r\n");

// A shared text, or its English form before the main window has filled it.
QString Txt(const QString& text, const char* english)
{
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}

// The regional formats, looked up once per export: a date-time of the model is local time
// already, so no time-zone lookup is needed for each value.
struct TDateFormats {
    TDateFormats() : Locale(QLocale::system()), Date(Locale.dateFormat(QLocale::ShortFormat))
    {
        // The long time without the zone.
        const QString format = Locale.timeFormat(QLocale::LongFormat);
        bool quoted = false;
        for (const QChar c : format) {
            if (c == QLatin1Char('\'')) quoted = !quoted;
            if (quoted || c != QLatin1Char('t')) Time += c;
        }
        while (Time.contains(QLatin1String("  "))) Time.replace(QLatin1String("  "), QLatin1String(" "));
        Time = Time.trimmed();
    }
    QLocale Locale;
    QString Date, Time;
};

TDateFormats& Formats()
{
    static TDateFormats formats;
    return formats;
}

// Each export reads the formats as they are when it starts.
void RefreshFormats() { Formats() = TDateFormats(); }

QString DateText(TDateTime value)
{
    int y, m, d, h, n, s, ms;
    if (value < 1 || !fl::DecodeDateTime(value, y, m, d, h, n, s, ms)) return QString();
    return Formats().Locale.toString(QDate(y, m, d), Formats().Date);
}

// The short date, and the long time unless it is midnight.
QString DateTimeText(TDateTime value)
{
    int y, m, d, h, n, s, ms;
    if (value < 1 || !fl::DecodeDateTime(value, y, m, d, h, n, s, ms)) return QString();
    const TDateFormats& f = Formats();
    QString text = f.Locale.toString(QDate(y, m, d), f.Date);
    if (fl::TimeOf(value) >= 1.0 / 86400) text += QLatin1Char(' ') + f.Locale.toString(QTime(h, n, s, ms), f.Time);
    return text;
}

QString ImportanceWord(int importance)
{
    switch (importance) {
    case 0: return Txt(strSHigh, "High");
    case 1: return Txt(strSMedium, "Medium");
    case 2: return Txt(strSLow, "Low");
    default: return QString();
    }
}

bool Writable(const TInfo2Item& entry, const TExportScope& scope)
{
    return entry.CanReadPass() && scope.IsInExportScope(entry);
}

QString HtmlEscape(const QString& text) { return XMLEscapeValue(text); }

} // namespace

bool TExportScope::IsInExportScope(const TInfo2Item& item) const
{
    if (All || CurrentView) return true;
    if (!SelectedEntries || !item.IsGroup()) return true;
    return Recursive;
}

QString JoinCsvLine(const QStringList& values, QChar delimiter, QChar qualifier)
{
    if (values.size() == 1 && values[0].isEmpty()) return QString(2, qualifier);
    QString line;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i) line += delimiter;
        const QString& v = values[i];
        bool quote = false;
        for (const QChar c : v) {
            if (c == qualifier || c == delimiter || (c.unicode() >= 1 && c.unicode() <= 32)) {
                quote = true;
                break;
            }
        }
        if (!quote) {
            line += v;
            continue;
        }
        line += qualifier;
        for (const QChar c : v) {
            if (c == qualifier) line += qualifier;
            line += c;
        }
        line += qualifier;
    }
    return line;
}

QString CsvFieldValue(const TInfo2Item& entry, int code)
{
    switch (code) {
    case 1: return entry.ID();
    case 2: return ImportanceWord(entry.Importance());
    case 3: return entry.GetPass();
    case 4: return DateTimeText(entry.CDate());
    case 5: return entry.EDate() == double(kNoDate) ? QString() : DateTimeText(entry.EDate());
    case 6: return entry.GetLogin();
    case 7: return entry.GetURL();
    case 8: {
        QString c = entry.GetComment();
        c.replace(QLatin1String("\r\n"), QLatin1String(" "));
        return c;
    }
    case 9: return entry.Category();
    case 10: return entry.Tags();
    case 11: return entry.Author();
    case 12: return entry.Template();
    case 13: return entry.FingerPrint();
    default: return QString();
    }
}

QString GetFolderName(const TInfo2Items& collection)
{
    if (const TInfo2Item* owner = collection.Owner()) return owner->ID();
    return GetRootFolderName();
}

QString GetFolderPath(const TInfo2Items& collection)
{
    QStringList names;
    for (const TInfo2Item* folder = collection.Owner(); folder;
         folder = folder->Collection() ? folder->Collection()->Owner() : nullptr)
        names.prepend(folder->ID());
    names.prepend(GetRootFolderName());
    return names.join(QLatin1Char('\\'));
}

QString FormatFieldLabel(const QString& text)
{
    QString t = text.trimmed();
    if (!t.isEmpty() && !t.endsWith(QLatin1Char(':'))) t += QLatin1Char(':');
    return t;
}

// ---- CSV ----

namespace {

void WriteCSVRows(TBlockWriter& w, TInfo2Items& collection, const TExportScope& scope, const TCsvOptions& o,
                  QChar delimiter, QChar qualifier)
{
    QStringList values;
    for (const auto& owned : collection) {
        TInfo2Item* item = owned.get();
        if (item->IsGroup()) {
            if (scope.Descends() && scope.IsInExportScope(*item))
                WriteCSVRows(w, item->SubItems(), scope, o, delimiter, qualifier);
            continue;
        }
        if (!Writable(*item, scope)) continue;
        values.clear();
        for (int code : o.Fields) values << CsvFieldValue(*item, code);
        if (o.IncludePaths) values << item->GetLocation();
        QString line = JoinCsvLine(values, delimiter, qualifier);
        w << line << kCRLF;
        fl::SecureClear(line);
        for (QString& v : values) fl::SecureClear(v);
    }
}

} // namespace

void WriteCSV(QIODevice& out, TInfo2Items& collection, const TExportScope& scope, const TCsvOptions& options)
{
    RefreshFormats();
    const QChar delimiter = options.Delimiter.isEmpty() ? QLatin1Char(',') : options.Delimiter[0];
    const QChar qualifier = options.Qualifier.isEmpty() ? QLatin1Char('"') : options.Qualifier[0];
    TBlockWriter w(out);
    if (options.FirstLine) {
        QStringList header = options.Captions;
        if (options.IncludePaths) header << QStringLiteral("Path");
        w << JoinCsvLine(header, delimiter, qualifier) << kCRLF;
    }
    WriteCSVRows(w, collection, scope, options, delimiter, qualifier);
    w.Flush();
}

// ---- Text ----

namespace {

void WriteTextEntries(TBlockWriter& w, TInfo2Items& collection, const TExportScope& scope, const TTextOptions& o)
{
    const QLatin1StringView indent("     ");
    for (const auto& owned : collection) {
        TInfo2Item* item = owned.get();
        if (item->IsGroup()) {
            if (scope.Descends()) WriteTextEntries(w, item->SubItems(), scope, o);
            continue;
        }
        if (!Writable(*item, scope)) continue;
        if (o.Description) w << indent << QLatin1String("Description: ") << item->ID() << kCRLF;
        if (o.Importance) {
            const QString word = ImportanceWord(item->Importance());
            if (!word.isEmpty()) w << indent << Txt(strSImportance, "Importance") << QLatin1String(" ") << word << kCRLF;
        }
        if (o.Password) {
            QString pass = item->GetPass();
            w << indent << QLatin1String("Password: ") << pass << kCRLF;
            fl::SecureClear(pass);
        }
        if (o.CreationDate) w << indent << QLatin1String("Modified: ") << DateText(item->CDate()) << kCRLF;
        if (o.ExpiryDate)
            w << indent << Txt(strSExpiryDate, "Expiry date") << QLatin1String(" ")
              << (item->EDate() == double(kNoDate) ? QStringLiteral("None") : DateText(item->EDate())) << kCRLF;
        if (o.UserName) w << indent << Txt(strSUsername, "User name") << QLatin1String(" ") << item->GetLogin() << kCRLF;
        if (o.URL) w << indent << Txt(strSURL, "URL") << QLatin1String(" ") << item->GetURL() << kCRLF;
        if (o.Comment) w << indent << Txt(strSComments, "Comments") << QLatin1String(" ") << item->GetComment() << kCRLF;
        if (o.Category) w << indent << Txt(strSCategory, "Category") << QLatin1String(" ") << item->Category() << kCRLF;
        w << kCRLF;
    }
}

} // namespace

void WriteText(QIODevice& out, TInfo2Items& collection, const TExportScope& scope, const TTextOptions& options)
{
    RefreshFormats();
    TBlockWriter w(out);
    const QLatin1StringView indent("     ");
    w << indent << options.Title << kCRLF;
    w << QLatin1String("Database name:") << kCRLF;
    w << indent << QFileInfo(options.DatabaseName).fileName() << kCRLF;
    w << kCRLF;
    w << QLatin1String("Database description:") << kCRLF;
    w << indent << options.DatabaseComments << kCRLF;
    w << kCRLF << kCRLF;
    WriteTextEntries(w, collection, scope, options);
    w.Flush();
}

// ---- HTML ----

namespace {

struct THtmlLabels {
    QString Type, Password, User, URL, Modified, Accessed, Expiry, Importance, Comments, Category, Tags, Secret,
        Attachment;
};

void Row(TBlockWriter& w, const QString& label, const QString& value)
{
    QString v = HtmlEscape(value);
    w << QLatin1String("<tr>\r\n<td>") << label << QLatin1String("</td><td class=\"mono\">") << v
      << QLatin1String("</td>\r\n</tr>\r\n");
    fl::SecureClear(v);
}

void Spacer(TBlockWriter& w) { w << QLatin1String("<tr></tr><tr></tr>\r\n"); }

bool HasCredentials(TInfoClass kind)
{
    return kind == icPassword || kind == icECCard || kind == icRDP || kind == icPuTTy || kind == icTeamViewer ||
           kind == icCustom;
}

QString FieldLabel(const TInfo2Item& entry, const TPswField& field)
{
    const TInfoClass kind = entry.InfoClass();
    const QString name = kind == icPassword || kind == icCustom ? field.Name() : DataModuleText(field.Name());
    return FormatFieldLabel(name);
}

QString FieldValue(const TInfo2Item& entry, const TPswField& field)
{
    const TInfoClass kind = entry.InfoClass();
    if ((kind == icLicense && field.Name() == QLatin1String("IDS_LicensePurchaseDate")) ||
        (kind == icIdentity && field.Name() == QLatin1String("IDS_IdentityBirthDate"))) {
        bool ok = false;
        const double day = field.GetValue().trimmed().toDouble(&ok);
        return DateText(ok ? day : fl::DateOf(fl::Now()));
    }
    return field.GetValue();
}

void WriteHTMLFolder(TBlockWriter& w, TInfo2Items& collection, const TExportScope& scope, const THtmlLabels& l)
{
    collection.UpdateItemsCount();
    if (collection.ItemsCount() == 0) return;
    w << QLatin1String("<tr>\r\n<td colspan=\"2\"><h1>") << HtmlEscape(GetFolderName(collection))
      << QLatin1String("</h1><h3>") << HtmlEscape(Txt(strSGroup, "Folder")) << QLatin1String(": ")
      << HtmlEscape(GetFolderPath(collection)) << QLatin1String("</h3></td>\r\n</tr>\r\n");
    Spacer(w);
    for (const auto& owned : collection) {
        TInfo2Item* item = owned.get();
        if (item->IsGroup()) {
            if (scope.Descends()) WriteHTMLFolder(w, item->SubItems(), scope, l);
            continue;
        }
        if (!Writable(*item, scope)) continue;
        const TInfoClass kind = item->InfoClass();
        Spacer(w);
        w << QLatin1String("<tr>\r\n<td colspan=\"2\"><h2>") << HtmlEscape(item->ID())
          << QLatin1String("</h2></td>\r\n</tr>\r\n");
        Row(w, l.Type, InfoClassToStr(kind));
        if (HasCredentials(kind)) {
            QString pass = item->GetPass();
            Row(w, l.Password, pass);
            fl::SecureClear(pass);
            if (kind != icTeamViewer) Row(w, l.User, item->GetLogin());
            Row(w, l.URL, item->GetURL());
        }
        Row(w, l.Modified, DateText(item->CDate()));
        if (item->LastAccessed() > 1) Row(w, l.Accessed, DateText(item->LastAccessed()));
        if (kind == icPassword || kind == icCustom) {
            Row(w, l.Expiry, item->EDate() == double(kNoDate) ? QString() : DateTimeText(item->EDate()));
            Row(w, l.Importance, EntryImportanceText(*item));
        }
        QString comment = HtmlEscape(item->GetComment());
        comment.replace(QLatin1String("\r\n"), QLatin1String("<br />"));
        w << QLatin1String("<tr>\r\n<td>") << l.Comments << QLatin1String("</td><td class=\"mono\">") << comment
          << QLatin1String("</td>\r\n</tr>\r\n");
        fl::SecureClear(comment);
        Row(w, l.Category, item->Category());
        Row(w, l.Tags, item->Tags());
        if (!item->Secret().isEmpty()) Row(w, l.Secret, item->Secret());
        const TPswFields& fields = item->GetFields();
        for (int i = 0; i < fields.Count(); ++i) {
            const TPswField& f = *fields[i];
            if (kind == icLicense && f.Name() == QLatin1String("IDS_LicenseProtected")) continue;
            QString value = FieldValue(*item, f);
            Row(w, HtmlEscape(FieldLabel(*item, f)), value);
            fl::SecureClear(value);
        }
        for (int i = 0; i < item->TANs().Count(); ++i) {
            const TTANItem& t = *item->TANs()[i];
            QString value = t.GetValue();
            Row(w, HtmlEscape(QStringLiteral("TAN #%1:").arg(t.SNumber)), value);
            fl::SecureClear(value);
        }
        const TAttachments& files = item->Attachments();
        for (int i = 0; i < files.Count(); ++i) Row(w, l.Attachment, files[i]->FileName);
        Spacer(w);
    }
    Spacer(w);
    Spacer(w);
}

QString NbspLabel(const QString& text)
{
    QString l = HtmlEscape(FormatFieldLabel(text));
    l.replace(QLatin1Char(' '), QLatin1String("&nbsp;"));
    return l;
}

} // namespace

void WriteHTML(QIODevice& out, TInfo2Items& collection, const TExportScope& scope, const THtmlOptions& o)
{
    RefreshFormats();
    THtmlLabels l;
    auto label = [](const QString& t) { return HtmlEscape(FormatFieldLabel(t)); };
    l.Type = label(Txt(strSType, "Type:"));
    l.Password = label(Txt(strSPassword, "Password"));
    l.User = label(Txt(strSUsername, "User name"));
    l.URL = QStringLiteral("URL:");
    l.Modified = NbspLabel(Txt(strSLastModified, "Last modified"));
    l.Accessed = label(Txt(strSLastAccessed, "Last accessed:"));
    l.Expiry = NbspLabel(Txt(strSExpiryDate, "Expiry date"));
    l.Importance = label(Txt(strSImportance, "Importance"));
    l.Comments = label(Txt(strSComments, "Comments"));
    l.Category = label(Txt(strSCategory, "Category"));
    l.Tags = QStringLiteral("Tags:");
    l.Secret = NbspLabel(Txt(strs2FASecret, "2FA Secret"));
    l.Attachment = QStringLiteral("Attachment:");

    TBlockWriter w(out);
    w.Bom();
    const char* head[] = {
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
        "<html>", "<head>"};
    for (const char* line : head) w << QLatin1String(line) << kCRLF;
    w << QLatin1String("<title>") << HtmlEscape(o.AppTitle) << QLatin1String("</title>") << kCRLF;
    const char* style[] = {
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />",
        "<meta name=\"generator\" content=\"Ferrolock Keep\" />",
        "<style>",
        "body, td, th { font-family: \"Microsoft Sans Serif\", \"Arial\", sans-serif; font-size: 9pt; }",
        "h1 { font-size: 32pt; font-weight: normal; margin-bottom: 10pt; }",
        "h2 { font-size: 14pt; margin-bottom: 0pt;}",
        "h3 { font-size: 10pt; font-weight: normal; border-bottom: 0.5pt solid black; margin-bottom: 0pt;}",
        "p.app, p.path {margin: 0px;}",
        "td, th { vertical-align: top; text-align: left;\t}",
        "th { font-family: \"Arial\", sans-serif; font-weight: bold;}",
        "th.first { width: 30%; }",
        "td.mono { font-family: \"Courier New\", Courier, monospace; font-size: 8pt; }",
        "table { margin-bottom:10pt; width: 100%; }",
        "</style>",
        "</head>",
        "<body>"};
    for (const char* line : style) w << QLatin1String(line) << kCRLF;
    w << QLatin1String("<h1>") << HtmlEscape(QFileInfo(o.LocalFileName).fileName()) << QLatin1String("</h1>") << kCRLF;
    w << QLatin1String("<p class=\"app\">") << HtmlEscape(o.AppTitle) << QLatin1String("</p>") << kCRLF;
    w << QLatin1String("<p class=\"path\">") << HtmlEscape(o.DisplayName) << QLatin1String("</p>") << kCRLF;
    w << QLatin1String("<table>") << kCRLF;
    WriteHTMLFolder(w, collection, scope, l);
    w << QLatin1String("</table>") << kCRLF << QLatin1String("</body>") << kCRLF << QLatin1String("</html>") << kCRLF;
    w.Flush();
}

// ---- Files ----

void WriteExportFile(const QString& target, const std::function<void(QIODevice&)>& writer)
{
    fl::AtomicFileWriter file(target, true);
    writer(file.device());
    file.commit();
}

void ExportXMLFile(const QString& target, TPassFile& database, const TExportFilter& filter)
{
    WriteExportFile(target, [&](QIODevice& device) {
        TCollectionXmlFilter f;
        if (filter) f = [&](TInfo2Items&, TInfo2Item& item, bool& allow) { allow = filter(item); };
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        SaveCollectionToXmlFile(buffer, database.Passwords(), f);
        QByteArray& bytes = buffer.buffer();
        // Handed on in blocks, so the write hook sees the file grow as with the other formats.
        constexpr qsizetype kBlock = 64 * 1024;
        for (qsizetype at = 0; at < bytes.size(); at += kBlock) {
            const QByteArray part = bytes.mid(at, kBlock);
            if (device.write(part) != part.size()) throw Exception(QStringLiteral("Stream write error"));
            if (GWriteHook) GWriteHook(at + part.size());
        }
        fl::SecureClear(bytes);
    });
}

void ExportEncryptedDatabaseFile(const QString& target, TPassFile& database, const TKey256& key,
                                 const TExportFilter& filter)
{
    // The container is made anew in a private folder beside the target, so nothing of an old
    // target is kept and nobody else can read it before it is complete.
    const QFileInfo info(target);
    QDir folder = info.absoluteDir();
    if (!folder.exists())
        throw Exception(QStringLiteral("Cannot create file \"%1\". The system cannot find the path specified.")
                                .arg(QDir::toNativeSeparators(target)));
    QTemporaryDir work(folder.filePath(QStringLiteral(".fl-export-XXXXXX")));
    if (!work.isValid())
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target),
                                                                                  work.errorString()));
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString temp = work.filePath(info.fileName());
    // The event is the export's only while it writes: removed again on every path.
    struct TRemove {
        TPassFile& Db;
        ~TRemove() { Db.OnExportItemEvent = {}; }
    } remove{database};
    database.OnExportItemEvent = {};
    if (filter)
        database.OnExportItemEvent = [&](TPassFile*, TInfo2Item* item, bool& allow) { allow = item && filter(*item); };
    SavePassFileToZip(temp, key, database);
    QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner);
    if (GWriteHook) GWriteHook(QFileInfo(temp).size());
    fl::ReplaceFileDurably(temp, target);
}

void SetExportWriteHook(void (*hook)(qint64 written)) { GWriteHook = hook; }
