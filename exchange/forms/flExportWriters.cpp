/*
 * Turns a tree of entries into CSV, plain text or HTML on an open device, and saves a database as
 * XML or as an encrypted container. The three text formats share one path: refresh the date
 * formats, walk the folders recursively, read stored values through TPlainValues and send the text
 * through TBlockWriter, whose Flush() has to be the last call. WriteExportFile wraps a writer so
 * that the target changes only on commit; the XML export uses it too, while the encrypted export
 * fills a temporary folder and replaces the target itself. The date formats and the write hook are
 * shared by all exports.
 */
#include "exchange/forms/flExportWriters.h"

#include "model/flAttachments.h"
#include "model/flCollectionXml.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "model/flProtectedValues.h"
#include "model/flXmlParser.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flLanguageData.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flGlobalTexts.h"
#include "services/flStorageView.h"
#include "services/flUtilities.h"
#include "shell/flEntryDisplayTexts.h"
#include "shell/flMainFrame.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QTemporaryDir>

namespace {

// Null means no hook; each place that reports progress tests it before the call.
void (*GWriteHook)(qint64) = nullptr;

// Collects text and hands it to the device in UTF-8 blocks; the copies are wiped. The text
// buffer is kept for the whole write, so a block costs one conversion and no regrowing.
class TBlockWriter {
public:
    // The 1024 spare characters take the piece that crosses the block limit, so short pieces do
    // not make the buffer grow.
    explicit TBlockWriter(QIODevice& device) : FDevice(device) { FText.reserve(kBlock + 1024); }
    // Only wipes, it does not write: text still buffered when the object goes is dropped. After an
    // exception that is what is wanted; on success the writer must call Flush() first.
    ~TBlockWriter() { fl::SecureClear(FText); }
    // Goes to the device directly, past the text buffer, so it has to be called before any text is
    // streamed.
    void Bom() { Raw(QByteArray("\xEF\xBB\xBF", 3)); }
    TBlockWriter& operator<<(QStringView text)
    {
        FText.append(text);
        return Next();
    }
    TBlockWriter& operator<<(QLatin1StringView text)
    {
        FText.append(text);
        return Next();
    }
    TBlockWriter& operator<<(QChar c)
    {
        FText.append(c);
        return Next();
    }
    // Escaped for XML, blanks kept.
    TBlockWriter& Escaped(QStringView text)
    {
        AppendXmlEncodedExact(FText, text);
        return Next();
    }
    // Converts the buffer, wipes the UTF-16 text, writes the UTF-8 bytes and then wipes those too.
    // An empty buffer returns early, so a closing call writes no empty block and does not trigger
    // the hook.
    void Flush()
    {
        if (FText.isEmpty()) return;
        QByteArray bytes = FText.toUtf8();
        fl::SecureZero(FText.data(), std::size_t(FText.size()) * sizeof(QChar));
        // Sets the length only; the reserved capacity stays for the next block.
        FText.resize(0);
        Raw(bytes);
        fl::SecureZero(bytes.data(), std::size_t(bytes.size()));
    }

private:
    // Runs after a whole piece has been appended, so a block ends between pieces. A surrogate pair
    // inside one piece is therefore not split by the conversion to UTF-8.
    TBlockWriter& Next()
    {
        if (FText.size() >= kBlock) Flush();
        return *this;
    }
    void Raw(const QByteArray& bytes)
    {
        // A short write counts as a failure, just like an error return. The exception leaves the
        // writer before the target file is committed.
        if (FDevice.write(bytes) != bytes.size()) throw Exception(LangText("TfrmExportWizard", "txtWriteError"));
        FWritten += bytes.size();
        if (GWriteHook) GWriteHook(FWritten);
    }
    static constexpr qsizetype kBlock = 64 * 1024;
    QIODevice& FDevice;
    QString FText;
    qint64 FWritten = 0;
};

// The protected values of many entries read in a row: the key schedules and buffers are kept,
// and each value is wiped when its slot is read again or the reader goes.
class TPlainValues {
public:
    // The view points into slot 0 and holds until the next Pass() call. Each kind of value has its
    // own slot, so a password view survives the reading of a login or a comment.
    QStringView Pass(const TInfo2Item& entry)
    {
        entry.ReadPass(FReader, FSlot[0]);
        return FSlot[0].View();
    }
    // The login is the one value here taken from Effective(); URL and comment come from the entry
    // itself.
    QStringView Login(const TInfo2Item& entry) { return Read(entry.Effective()->StoredLogin(), nullptr, 1); }
    QStringView URL(const TInfo2Item& entry) { return Read(entry.StoredURL(), nullptr, 2); }
    QStringView Comment(const TInfo2Item& entry) { return Read(entry.StoredComment(), nullptr, 3); }
    QStringView Field(const TPswField& field)
    {
        field.ReadValue(FReader, FSlot[4]);
        return FSlot[4].View();
    }
    QStringView TAN(const TTANItem& tan) { return Read(tan.Value, nullptr, 5); }

private:
    QStringView Read(const QString& stored, const TKey128* key, int slot)
    {
        FReader.Read(stored, key, FSlot[slot]);
        return FSlot[slot].View();
    }
    TProtectedValueReader FReader;
    // One slot for each kind, 0 to 5, in the order password, login, URL, comment, field, TAN. A
    // new kind needs a slot of its own, or its reading would overwrite a view still in use.
    TPlainText FSlot[6];
};

const QLatin1StringView kCRLF("\r\n");

// A shared text, or its English form before the main window has filled it.
QString Txt(const QString& text, const char* english)
{
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}

// A text of the wizard's own, in the active language.
QString WizardText(const char* id) { return LangText("TfrmExportWizard", id); }

// The formats of one export, looked up once: a date-time of the model is local time already, so
// no time-zone lookup is needed for each value. Formatting through the locale is slow next to the
// rest of a row, and exported entries share few distinct days and times, so each day's and each
// time's text is made once per export.
struct TDateFormats {
    explicit TDateFormats(const QLocale& locale = QLocale())
        : Locale(locale), Date(Locale.dateFormat(QLocale::ShortFormat)), Time(TimeFormatWithoutZone(Locale))
    {
        Importance[0] = Txt(strSHigh, "High");
        Importance[1] = Txt(strSMedium, "Medium");
        Importance[2] = Txt(strSLow, "Low");
    }
    QString DayText(int y, int m, int d)
    {
        // The key is the date as decimal digits: 7 March 2024 gives (2024 * 100 + 3) * 100 + 7 =
        // 20240307. Month and day stay below 100, so two days cannot share a key.
        return Cached(Days, (qint64(y) * 100 + m) * 100 + d, [&] { return Locale.toString(QDate(y, m, d), Date); });
    }
    QString TimeText(int h, int n, int s, int ms)
    {
        // The key is the milliseconds since midnight: 13:05:09.250 gives ((13 * 60 + 5) * 60 + 9)
        // * 1000 + 250 = 47109250.
        return Cached(Times, ((qint64(h) * 60 + n) * 60 + s) * 1000 + ms,
                      [&] { return Locale.toString(QTime(h, n, s, ms), Time); });
    }
    // Must stay declared before Date and Time: members are initialised in declaration order, and
    // both of their initialisers read Locale.
    QLocale Locale;
    QString Date, Time;
    QString Importance[3];

private:
    // Calls make only when the key is not cached yet. The text is returned by value, so results
    // handed out earlier stay valid when the cache is cleared.
    template <class F>
    static QString Cached(QHash<qint64, QString>& cache, qint64 key, F make)
    {
        auto it = cache.constFind(key);
        if (it != cache.constEnd()) return *it;
        // Bounds the memory of an export with very many distinct times; after the clearing, texts
        // are simply made again.
        if (cache.size() >= 100000) cache.clear();
        return *cache.insert(key, make());
    }
    QHash<qint64, QString> Days, Times;
};

// One object for the whole module, built with the default locale on first use and replaced by
// RefreshFormats. Exports share it without a lock, so they have to run one after another.
TDateFormats& Formats()
{
    static TDateFormats formats;
    return formats;
}

// Each export reads the formats as they are when it starts: the text and HTML files are read by
// people, in the chosen language's conventions; a CSV file is read by other programs, in the
// system's regional formats whatever language the program shows.
void RefreshFormats(const QLocale& locale) { Formats() = TDateFormats(locale); }

QString DateText(TDateTime value)
{
    int y, m, d, h, n, s, ms;
    // Values below 1, among them a zero date, and values that do not decode give an empty text, so
    // callers need no check of their own.
    if (value < 1 || !fl::DecodeDateTime(value, y, m, d, h, n, s, ms)) return QString();
    return Formats().DayText(y, m, d);
}

// The short date, and the long time unless it is midnight.
QString DateTimeText(TDateTime value)
{
    int y, m, d, h, n, s, ms;
    if (value < 1 || !fl::DecodeDateTime(value, y, m, d, h, n, s, ms)) return QString();
    TDateFormats& f = Formats();
    QString text = f.DayText(y, m, d);
    // 1.0 / 86400 is one second as a fraction of a day. A time part of 0.5 (noon) is appended; a
    // part under one second counts as midnight and leaves the date alone.
    if (fl::TimeOf(value) >= 1.0 / 86400) text += QLatin1Char(' ') + f.TimeText(h, n, s, ms);
    return text;
}

QString ImportanceWord(int importance)
{
    // The range check keeps the index inside the array: 0 is high, 1 medium, 2 low, and other
    // numbers give an empty text.
    return importance >= 0 && importance <= 2 ? Formats().Importance[importance] : QString();
}

// The test for entries in the CSV, text and HTML walks: an entry whose password cannot be read is
// left out entirely, not written with a blank password.
bool Writable(const TInfo2Item& entry, const TExportScope& scope)
{
    return entry.CanReadPass() && scope.IsInExportScope(entry);
}

QString HtmlEscape(const QString& text) { return XMLEscapeValue(text); }

// One value of a CSV line, handed to put in pieces: enclosed in the qualifier when it holds the
// qualifier, the delimiter, a blank or a control character, the qualifier doubled inside.
template <typename Put> void PutCsvField(QStringView v, QChar delimiter, QChar qualifier, Put put)
{
    bool quote = false;
    for (const QChar c : v) {
        // The loop stops at the first character that needs quoting. Line breaks lie in the range 1
        // to 32, so a value of several lines is enclosed and stays one field.
        if (c == qualifier || c == delimiter || (c.unicode() >= 1 && c.unicode() <= 32)) {
            quote = true;
            break;
        }
    }
    if (!quote) {
        put(v);
        return;
    }
    const QStringView q(&qualifier, 1);
    put(q);
    qsizetype start = 0;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != qualifier) continue;
        // The piece ends with the qualifier that was found, and the put after it adds the second
        // one.
        put(v.mid(start, i + 1 - start));
        put(q);
        start = i + 1;
    }
    put(v.mid(start));
    put(q);
}

} // namespace

// Entries that are not groups pass in each case. Only a group met with SelectedEntries set, and
// All and CurrentView both off, depends on Recursive. Passing here does not mean a group is
// walked: with CurrentView alone a group passes, but Descends() is false.
bool TExportScope::IsInExportScope(const TInfo2Item& item) const
{
    if (All || CurrentView) return true;
    if (!SelectedEntries || !item.IsGroup()) return true;
    return Recursive;
}

QString JoinCsvLine(const QStringList& values, QChar delimiter, QChar qualifier)
{
    // A line with a single empty value would otherwise look like a blank line. An empty list still
    // gives an empty line.
    if (values.size() == 1 && values[0].isEmpty()) return QString(2, qualifier);
    QString line;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i) line += delimiter;
        PutCsvField(values[i], delimiter, qualifier, [&line](QStringView part) { line += part; });
    }
    return line;
}

// Dates and the importance word use the formats of the export started last, or the default locale
// if there was none; this function does not refresh them. Unknown codes give an empty text.
QString CsvFieldValue(const TInfo2Item& entry, int code)
{
    switch (code) {
    case 1: return entry.ID();
    case 2: return ImportanceWord(entry.Importance());
    case 3: return entry.GetPass();
    case 4: return DateTimeText(entry.CDate());
    // kNoDate marks an entry without an expiry date, which becomes an empty field.
    case 5: return entry.EDate() == double(kNoDate) ? QString() : DateTimeText(entry.EDate());
    case 6: return entry.GetLogin();
    case 7: return entry.GetURL();
    case 8: {
        QString c = entry.GetComment();
        // Only the pair CR LF becomes a blank. A lone line feed stays and makes PutCsvField
        // enclose the value.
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

// Climbs from the owner to the folder above it through the list each folder lies in, putting every
// name in front. For Work inside Mail the list grows from Work to Mail, Work, and the root's name
// goes in front last. A collection without an owner gives the root's name alone.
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

bool DateFieldText(const TPswField& field, QStringView value, QString& text)
{
    // A date field may also hold a text (a licence's expiry, a card's "MM/yyyy"): that stays.
    bool whole = false;
    if (field.Type_() != ftDate) return false;
    // The number itself is not used; the parse only tells a day number from other text. "45000"
    // passes, while "12/2027" and an empty value return false and leave text untouched.
    [[maybe_unused]] const qint64 day = value.trimmed().toLongLong(&whole);
    if (!whole) return false;
    text = DayNumberToDateText(value);
    return true;
}

// ---- CSV ----

namespace {

// One value of a CSV line, streamed.
void CsvValue(TBlockWriter& w, QStringView v, QChar delimiter, QChar qualifier)
{
    PutCsvField(v, delimiter, qualifier, [&w](QStringView part) { w << part; });
}

// Filled by brace initialisation in WriteCSV, so the order of the members is part of its use. The
// references must outlive the object.
struct TCsvRow {
    TBlockWriter& W;
    const TExportScope& Scope;
    const TCsvOptions& O;
    QChar Delimiter, Qualifier;
    TPlainValues Plain;
    QString Scratch;

    // The value of a field code, as CsvFieldValue gives it.
    QStringView Value(const TInfo2Item& entry, int code)
    {
        switch (code) {
        case 1: return entry.ID();
        case 3: return Plain.Pass(entry);
        case 6: return Plain.Login(entry);
        case 7: return Plain.URL(entry);
        case 8: {
            const QStringView c = Plain.Comment(entry);
            if (!c.contains(QLatin1String("\r\n"))) return c;
            // Setting the length to zero would leave the previous characters in the buffer, so
            // they are overwritten first.
            fl::SecureZero(Scratch.data(), std::size_t(Scratch.size()) * sizeof(QChar));
            Scratch.resize(0);
            Scratch.append(c);
            Scratch.replace(QLatin1String("\r\n"), QLatin1String(" "));
            return Scratch;
        }
        case 9: return entry.Category();
        case 10: return entry.Tags();
        case 11: return entry.Author();
        case 12: return entry.Template();
        case 13: return entry.FingerPrint();
        // Codes 2, 4 and 5 give texts made on the spot. Scratch keeps them alive, since the
        // returned view owns nothing.
        default:
            Scratch = CsvFieldValue(entry, code);
            return Scratch;
        }
    }

    // Writes the rows of a subfolder at the place where the folder stands in the list, through a
    // recursive call. Groups have no row of their own.
    void Rows(TInfo2Items& collection)
    {
        // Local to each call because the path belongs to one list. It is looked up at the first
        // written entry, so a list that writes none does not ask for it.
        QString location;
        bool located = false;
        const qsizetype columns = O.Fields.size() + (O.IncludePaths ? 1 : 0);
        for (const auto& owned : collection) {
            TInfo2Item* item = owned.get();
            if (item->IsGroup()) {
                if (Scope.Descends() && Scope.IsInExportScope(*item)) Rows(item->SubItems());
                continue;
            }
            if (!Writable(*item, Scope)) continue;
            if (O.IncludePaths && !located) {
                // Every entry of one list has the same path.
                location = item->GetLocation();
                located = true;
            }
            // The only column is either the path or the first field. An empty one is written as
            // two qualifiers, the same rule as in JoinCsvLine; with two or more columns the
            // delimiters already mark the line.
            if (columns == 1) {
                const QStringView v = O.IncludePaths ? QStringView(location) : Value(*item, O.Fields[0]);
                // One empty value still makes a line.
                if (v.isEmpty())
                    W << Qualifier << Qualifier;
                else
                    CsvValue(W, v, Delimiter, Qualifier);
            } else {
                for (qsizetype i = 0; i < O.Fields.size(); ++i) {
                    if (i) W << Delimiter;
                    CsvValue(W, Value(*item, O.Fields[i]), Delimiter, Qualifier);
                }
                if (O.IncludePaths) {
                    if (!O.Fields.isEmpty()) W << Delimiter;
                    CsvValue(W, location, Delimiter, Qualifier);
                }
            }
            W << kCRLF;
        }
    }
    // Also runs when a write fails, so the last comment kept in Scratch is wiped then too.
    ~TCsvRow() { fl::SecureClear(Scratch); }
};

} // namespace

void WriteCSV(QIODevice& out, TInfo2Items& collection, const TExportScope& scope, const TCsvOptions& options)
{
    // Has to come before the rows, whose dates and importance words read the shared formats.
    RefreshFormats(QLocale::system());
    const QChar delimiter = options.Delimiter.isEmpty() ? QLatin1Char(',') : options.Delimiter[0];
    const QChar qualifier = options.Qualifier.isEmpty() ? QLatin1Char('"') : options.Qualifier[0];
    TBlockWriter w(out);
    if (options.FirstLine) {
        QStringList header = options.Captions;
        // The path caption goes last because Rows writes the path after the fields.
        if (options.IncludePaths) header << WizardText("txtCSVPath");
        w << JoinCsvLine(header, delimiter, qualifier) << kCRLF;
    }
    TCsvRow rows{w, scope, options, delimiter, qualifier, {}, {}};
    rows.Rows(collection);
    // Sends the last partial block; without it the end of the file would be missing.
    w.Flush();
}

// ---- Text ----

namespace {

// The labels of the text export, looked up once per export.
struct TTextLabels {
    QString Description = WizardText("txtField1") + QLatin1String(": ");
    QString Password = WizardText("txtField3") + QLatin1String(": ");
    QString Modified = WizardText("txtField4") + QLatin1String(": ");
    QString None = WizardText("txtNone");
};

// One plain reader and one set of labels serve the whole recursion, so subfolders do not set them
// up again.
void WriteTextEntries(TBlockWriter& w, TInfo2Items& collection, const TExportScope& scope, const TTextOptions& o,
                      TPlainValues& plain, const TTextLabels& l)
{
    const QLatin1StringView indent("     ");
    for (const auto& owned : collection) {
        TInfo2Item* item = owned.get();
        if (item->IsGroup()) {
            // Descends() is enough here: whenever it is true, IsInExportScope() is true for groups
            // as well.
            if (scope.Descends()) WriteTextEntries(w, item->SubItems(), scope, o, plain, l);
            continue;
        }
        if (!Writable(*item, scope)) continue;
        if (o.Description) w << indent << l.Description << item->ID() << kCRLF;
        if (o.Importance) {
            const QString word = ImportanceWord(item->Importance());
            // An importance outside 0 to 2 has no word, and then the whole line is left out. The
            // other lines are written even when their value is empty.
            if (!word.isEmpty()) w << indent << Txt(strSImportance, "Importance") << QLatin1String(" ") << word << kCRLF;
        }
        if (o.Password) w << indent << l.Password << plain.Pass(*item) << kCRLF;
        // The CreationDate option writes CDate() under the Modified label, as a day without a
        // time.
        if (o.CreationDate) w << indent << l.Modified << DateText(item->CDate()) << kCRLF;
        if (o.ExpiryDate)
            w << indent << Txt(strSExpiryDate, "Expiry date") << QLatin1String(" ")
              << (item->EDate() == double(kNoDate) ? l.None : DateText(item->EDate())) << kCRLF;
        if (o.UserName) w << indent << Txt(strSUsername, "User name") << QLatin1String(" ") << plain.Login(*item) << kCRLF;
        if (o.URL) w << indent << Txt(strSURL, "URL") << QLatin1String(" ") << plain.URL(*item) << kCRLF;
        if (o.Comment) w << indent << Txt(strSComments, "Comments") << QLatin1String(" ") << plain.Comment(*item) << kCRLF;
        if (o.Category) w << indent << Txt(strSCategory, "Category") << QLatin1String(" ") << item->Category() << kCRLF;
        // A blank line ends each entry.
        w << kCRLF;
    }
}

} // namespace

void WriteText(QIODevice& out, TInfo2Items& collection, const TExportScope& scope, const TTextOptions& options)
{
    RefreshFormats(QLocale());
    TBlockWriter w(out);
    const QLatin1StringView indent("     ");
    w << indent << options.Title << kCRLF;
    w << WizardText("txtPassListName") << QLatin1Char(':') << kCRLF;
    w << indent << QFileInfo(options.DatabaseName).fileName() << kCRLF;
    w << kCRLF;
    w << WizardText("txtPassListDescr") << QLatin1Char(':') << kCRLF;
    w << indent << options.DatabaseComments << kCRLF;
    w << kCRLF << kCRLF;
    TPlainValues plain;
    const TTextLabels labels;
    WriteTextEntries(w, collection, scope, options, plain, labels);
    w.Flush();
}

// ---- HTML ----

namespace {

// The labels are kept already escaped, because Row() writes them as they are.
struct THtmlLabels {
    QString Type, Password, User, URL, Modified, Accessed, Expiry, Importance, Comments, Category, Tags, Secret,
        Attachment;
};

// Only the value is escaped here. A label must arrive escaped; escaping it again would show the
// &nbsp; of NbspLabel as text.
void Row(TBlockWriter& w, const QString& label, QStringView value)
{
    w << QLatin1String("<tr>\r\n<td>") << label << QLatin1String("</td><td class=\"mono\">");
    w.Escaped(value) << QLatin1String("</td>\r\n</tr>\r\n");
}

void Spacer(TBlockWriter& w) { w << QLatin1String("<tr></tr><tr></tr>\r\n"); }

// Kinds not named here get no password, user or URL row.
bool HasCredentials(TInfoClass kind)
{
    return kind == icPassword || kind == icECCard || kind == icRDP || kind == icPuTTy || kind == icTeamViewer ||
           kind == icCustom;
}

QString FieldLabel(const TInfo2Item& entry, const TPswField& field)
{
    const TInfoClass kind = entry.InfoClass();
    // For the kinds icPassword and icCustom the field name is the label itself; for the others it
    // is an identifier that DataModuleText turns into text. The result is not escaped yet.
    const QString name = kind == icPassword || kind == icCustom ? field.Name() : DataModuleText(field.Name());
    return FormatFieldLabel(name);
}

// A field's value as the report shows it: the two date fields of their kinds and every date field
// that holds a day number as dates, as the printed report writes them.
QStringView FieldValue(const TInfo2Item& entry, const TPswField& field, TPlainValues& plain, QString& scratch)
{
    const TInfoClass kind = entry.InfoClass();
    const QStringView value = plain.Field(field);
    // These two fields are recognised by kind and name, before the general check by field type
    // gets its turn.
    if ((kind == icLicense && field.Name() == QLatin1String("IDS_LicensePurchaseDate")) ||
        (kind == icIdentity && field.Name() == QLatin1String("IDS_IdentityBirthDate"))) {
        bool ok = false;
        const double day = value.trimmed().toDouble(&ok);
        scratch = DateText(ok ? day : fl::DateOf(fl::Now()));
        return scratch;
    }
    if (DateFieldText(field, value, scratch)) return scratch;
    return value;
}

void WriteHTMLFolder(TBlockWriter& w, TInfo2Items& collection, const TExportScope& scope, const THtmlLabels& l,
                     TPlainValues& plain)
{
    // The count has to be brought up to date before it is tested. With a count of zero nothing is
    // written, not even the folder's heading.
    collection.UpdateItemsCount();
    if (collection.ItemsCount() == 0) return;
    w << QLatin1String("<tr>\r\n<td colspan=\"2\"><h1>") << HtmlEscape(GetFolderName(collection))
      << QLatin1String("</h1><h3>") << HtmlEscape(Txt(GlobalTexts().strSGroup, "Folder")) << QLatin1String(": ")
      << HtmlEscape(GetFolderPath(collection)) << QLatin1String("</h3></td>\r\n</tr>\r\n");
    Spacer(w);
    QString scratch;
    for (const auto& owned : collection) {
        TInfo2Item* item = owned.get();
        if (item->IsGroup()) {
            // A subfolder continues the same table with its own heading row, at its place in the
            // list.
            if (scope.Descends()) WriteHTMLFolder(w, item->SubItems(), scope, l, plain);
            continue;
        }
        if (!Writable(*item, scope)) continue;
        const TInfoClass kind = item->InfoClass();
        Spacer(w);
        w << QLatin1String("<tr>\r\n<td colspan=\"2\"><h2>");
        w.Escaped(item->ID()) << QLatin1String("</h2></td>\r\n</tr>\r\n");
        Row(w, l.Type, InfoClassToStr(kind));
        if (HasCredentials(kind)) {
            Row(w, l.Password, plain.Pass(*item));
            if (kind != icTeamViewer) Row(w, l.User, plain.Login(*item));
            Row(w, l.URL, plain.URL(*item));
        }
        Row(w, l.Modified, DateText(item->CDate()));
        if (item->LastAccessed() > 1) Row(w, l.Accessed, DateText(item->LastAccessed()));
        if (kind == icPassword || kind == icCustom) {
            // The expiry can carry a time, unlike the modified and accessed rows, which show the
            // day only.
            Row(w, l.Expiry, item->EDate() == double(kNoDate) ? QString() : DateTimeText(item->EDate()));
            Row(w, l.Importance, EntryImportanceText(*item));
        }
        // The comment's line breaks become HTML breaks.
        w << QLatin1String("<tr>\r\n<td>") << l.Comments << QLatin1String("</td><td class=\"mono\">");
        const QStringView comment = plain.Comment(*item);
        qsizetype start = 0;
        // For "a\r\nb" the break is found at 1: "a" and the break tag are written, start becomes
        // 3, and "b" follows after the loop. The pieces are escaped one by one because escaping
        // the joined text would turn the tag into visible text.
        for (qsizetype at; (at = comment.indexOf(QLatin1String("\r\n"), start)) >= 0; start = at + 2)
            w.Escaped(comment.mid(start, at - start)) << QLatin1String("<br />");
        w.Escaped(comment.mid(start)) << QLatin1String("</td>\r\n</tr>\r\n");
        Row(w, l.Category, item->Category());
        Row(w, l.Tags, item->Tags());
        if (!item->Secret().isEmpty()) Row(w, l.Secret, item->Secret());
        const TPswFields& fields = item->GetFields();
        for (int i = 0; i < fields.Count(); ++i) {
            const TPswField& f = *fields[i];
            if (kind == icLicense && f.Name() == QLatin1String("IDS_LicenseProtected")) continue;
            // Field names can hold any characters, so the label is escaped here before Row()
            // writes it unchanged.
            Row(w, HtmlEscape(FieldLabel(*item, f)), FieldValue(*item, f, plain, scratch));
        }
        for (int i = 0; i < item->TANs().Count(); ++i) {
            const TTANItem& t = *item->TANs()[i];
            Row(w, HtmlEscape(QStringLiteral("TAN #%1:").arg(t.SNumber)), plain.TAN(t));
        }
        const TAttachments& files = item->Attachments();
        // Only the names of the attachments are written, not their contents.
        for (int i = 0; i < files.Count(); ++i) Row(w, l.Attachment, files[i]->FileName);
        Spacer(w);
    }
    fl::SecureClear(scratch);
    Spacer(w);
    Spacer(w);
}

QString NbspLabel(const QString& text)
{
    QString l = HtmlEscape(FormatFieldLabel(text));
    // Must follow the escaping, or the ampersand of &nbsp; would itself be escaped. "Last
    // modified" becomes "Last&nbsp;modified:" and does not wrap in its cell.
    l.replace(QLatin1Char(' '), QLatin1String("&nbsp;"));
    return l;
}

} // namespace

void WriteHTML(QIODevice& out, TInfo2Items& collection, const TExportScope& scope, const THtmlOptions& o)
{
    RefreshFormats(QLocale());
    THtmlLabels l;
    // FormatFieldLabel adds a colon only where none stands, so "Type:" and "Password" both end
    // with exactly one.
    auto label = [](const QString& t) { return HtmlEscape(FormatFieldLabel(t)); };
    l.Type = label(Txt(GlobalTexts().strSType, "Type:"));
    l.Password = label(Txt(GlobalTexts().strSPassword, "Password"));
    l.User = label(Txt(strSUsername, "User name"));
    l.URL = QStringLiteral("URL:");
    l.Modified = NbspLabel(Txt(strSLastModified, "Last modified"));
    l.Accessed = label(Txt(GlobalTexts().strSLastAccessed, "Last accessed:"));
    l.Expiry = NbspLabel(Txt(strSExpiryDate, "Expiry date"));
    l.Importance = label(Txt(strSImportance, "Importance"));
    l.Comments = label(Txt(strSComments, "Comments"));
    l.Category = label(Txt(strSCategory, "Category"));
    l.Tags = QStringLiteral("Tags:");
    l.Secret = NbspLabel(Txt(GlobalTexts().strs2FASecret, "2FA Secret"));
    l.Attachment = QStringLiteral("Attachment:");

    TBlockWriter w(out);
    // Has to be the first output, since the mark only counts at the very start of the file.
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
    TPlainValues plain;
    // All folders share the one table opened above; the recursion writes rows only.
    WriteHTMLFolder(w, collection, scope, l, plain);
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

namespace {

// Hands writes on to the file and tells the write hook how much it holds.
class THookedDevice : public QIODevice {
public:
    explicit THookedDevice(QIODevice& target) : FTarget(target) { open(QIODevice::WriteOnly); }

protected:
    // QIODevice requires this function; the device is for writing only, so reading reports an
    // error.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        const qint64 n = FTarget.write(data, size);
        // A partial write is reported as a failure, and neither the count nor the hook sees it.
        if (n != size) return -1;
        FWritten += n;
        if (GWriteHook) GWriteHook(FWritten);
        return n;
    }

private:
    QIODevice& FTarget;
    qint64 FWritten = 0;
};

} // namespace

void ExportXMLFile(const QString& target, TPassFile& database, const TExportFilter& filter)
{
    WriteExportFile(target, [&](QIODevice& device) {
        TCollectionXmlFilter f;
        // Adapts the one-argument filter to the model's callback. Without a filter f stays empty
        // and no item is asked about.
        if (filter) f = [&](TInfo2Items&, TInfo2Item& item, bool& allow) { allow = filter(item); };
        THookedDevice hooked(device);
        SaveCollectionToXmlFile(hooked, database.Passwords(), f);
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
        throw Exception(LangText("TfrmExportWizard", "txtNoPath").arg(QDir::toNativeSeparators(target)));
    // QTemporaryDir replaces the X characters with a unique suffix and deletes the folder with its
    // contents when it goes, so a failed export leaves no partial container behind.
    QTemporaryDir work(folder.filePath(QStringLiteral(".fl-export-XXXXXX")));
    if (!work.isValid())
        throw Exception(LangText("TfrmExportWizard", "txtCannotCreate").arg(QDir::toNativeSeparators(target),
                                                                                  work.errorString()));
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString temp = work.filePath(info.fileName());
    // The event is the export's only while it writes: removed again on every path.
    struct TRemove {
        TPassFile& Db;
        ~TRemove() { Db.OnExportItemEvent = {}; }
    } remove{database};
    // Clears an earlier handler as well, so an export without a filter is not narrowed by it.
    database.OnExportItemEvent = {};
    if (filter)
        database.OnExportItemEvent = [&](TPassFile*, TInfo2Item* item, bool& allow) { allow = item && filter(*item); };
    SavePassFileToZip(temp, key, database);
    // Set before the move, so the container is already limited to its owner when it appears under
    // the target name.
    QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner);
    // The container is written by path and not block by block, so the hook is called once, with
    // the full size.
    if (GWriteHook) GWriteHook(QFileInfo(temp).size());
    // The last step: an exception anywhere above leaves an existing target as it was.
    fl::ReplaceFileDurably(temp, target);
}

// Passing null switches the hook off.
void SetExportWriteHook(void (*hook)(qint64 written)) { GWriteHook = hook; }
