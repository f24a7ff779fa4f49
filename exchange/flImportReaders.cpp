/*
 * Reads the exports of other password managers, and the program's own XML, into a tree of folders
 * and entries. RunImportRoute picks the way for a format number: a converter that first writes an
 * exchange document, which is then loaded, or a reader here that fills the run's target directly.
 * Text formats go through DecodeImportText and the CSV functions, which keep finding a record and
 * splitting it apart. After reading, PrepareImportedItems settles fingerprints and duplicates, and
 * LandImportedItems moves the result into its destination. File contents are wiped from memory
 * where a reader is done with them.
 */
#include "exchange/flImportReaders.h"
#include "exchange/flImportReadersShared.h"

#include "exchange/Common.XML.h"
#include "exchange/flFormatSettings.h"
#include "model/flCollectionXml.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flOldXml.h"
#include "model/flPassFile.h"
#include "model/flCurFile.h"
#include "model/flXmlParser.h"
#include "platform/flAnsi.h"
#include "platform/flDateTime.h"
#include "platform/flWipe.h"
#include "services/flUtilities.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>
#include <QXmlStreamReader>

#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

const QString txtImported = QStringLiteral("Passwords successfully imported!");
const QString txtImportError = QStringLiteral("Import Error");
const QString IDS_410 = QStringLiteral("Not all passwords imported!");

// A function and not a constant, so that the text is looked up at the moment an error is raised.
QString InvalidDataText()
{
    return LangText("TImportReaders", "txtInvalidData");
}

QStringList ImportFormatTexts()
{
    // One format a line, in the order of the format numbers.
    return LangText("TfrmImportWizard", "txtFormats").split(QLatin1Char('\n'));
}

// A null result is not an error: it tells RunImportRoute that the format has no converter and must
// be looked for among the direct readers.
TConvertProc ImportFormatConverter(int format)
{
    switch (format) {
    case ifmPasswordSafe: return &ConvertFromPasswordSafe;
    case ifmStickyPassword: return &ConvertFromStickyPassword;
    case ifmAnyPassword: return &ConvertFromAnyPassword;
    case ifmRoboForm: return &ConvertFromRoboForm;
    case ifmMSecure: return &ConvertFromMSecure;
    case ifmKeeper: return &ConvertFromKeeper;
    case ifmDashlane: return &ConvertFromDashLane;
    case ifmPasswordAgent: return &ConvertFromPasswordAgent;
    case ifmSplashID: return &ConvertFromSplashID;
    default: return nullptr;
    }
}

// ---------------------------------------------------------------- text

namespace {

// Offset of the first byte that breaks UTF-8 (overlong forms, surrogates and values above
// U+10FFFF included), or -1.
qsizetype InvalidUtf8Offset(const QByteArray& bytes, qsizetype from)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = from;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        // lo and hi limit only the second byte, where the special cases of UTF-8 show. After E0 it
        // must be at least A0, otherwise the form is overlong; after ED at most 9F, so that ED A0
        // 80, the surrogate U+D800, is refused. F0 and F4 are limited in the same way. Later bytes
        // need only lie in 80 to BF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) len = 3, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) len = 3;
        else if (c == 0xED) len = 3, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) len = 3;
        else if (c == 0xF0) len = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) len = 4, hi = 0x8F;
        else return i;
        // A sequence cut off by the end of the data is reported at its first byte. The offset
        // counts from the start of the array even if the check began behind a byte-order mark.
        if (i + len > n) return i;
        if (p[i + 1] < lo || p[i + 1] > hi) return i;
        for (int k = 2; k < len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
        i += len;
    }
    return -1;
}

[[noreturn]] void RaiseInvalidUtf8(qsizetype offset)
{
    throw EEncodingError(LangText("TImportReaders", "txtNotUtf8").arg(offset));
}

[[noreturn]] void RaiseNul(qsizetype offset)
{
    throw EEncodingError(
        LangText("TImportReaders", "txtNul").arg(offset));
}

QString DecodeUtf16(const QByteArray& bytes, qsizetype from, bool bigEndian)
{
    // Two bytes make one unit, so an odd number of bytes means the text was cut; this is refused
    // instead of dropping the last byte.
    const qsizetype count = (bytes.size() - from) / 2;
    if ((bytes.size() - from) % 2 != 0)
        throw EEncodingError(QStringLiteral("The UTF-16 text ends inside a character (byte offset %1).")
                                 .arg(bytes.size() - 1));
    QString text(count, Qt::Uninitialized);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + from;
    for (qsizetype i = 0; i < count; ++i) {
        // Puts each unit together from its bytes, whatever the byte order of the machine: 41 00
        // read as little-endian and 00 41 read as big-endian both give 0041, the letter A.
        const char16_t u = bigEndian ? char16_t((p[2 * i] << 8) | p[2 * i + 1]) : char16_t(p[2 * i] | (p[2 * i + 1] << 8));
        if (u == 0) {
            // The text decoded so far may hold passwords and is lost to the caller once the
            // exception leaves, so it is wiped here.
            fl::SecureClear(text);
            RaiseNul(from + 2 * i);
        }
        text[i] = QChar(u);
    }
    return text;
}

QString DecodeUtf8From(const QByteArray& bytes, qsizetype from)
{
    return QString::fromUtf8(QByteArrayView(bytes).sliced(from));
}

} // namespace

// Bytes are judged in a fixed order: UTF-16 marks, zero bytes, the UTF-8 mark, then the whole
// content as UTF-8. With BomOrUtf8Only the marks are not looked at here. Content that is not valid
// UTF-8 raises an error for BomElseUtf8 and is read in the ANSI code page otherwise.
QString DecodeImportText(const QByteArray& bytes, TTextDecoding decoding)
{
    const qsizetype nul = bytes.indexOf('\0');
    const bool utf8Bom = bytes.startsWith("\xEF\xBB\xBF");
    if (decoding != TTextDecoding::BomOrUtf8Only) {
        // This has to precede the test for zero bytes, since ordinary UTF-16 text is full of them
        // and would be refused.
        if (bytes.startsWith("\xFF\xFE")) return DecodeUtf16(bytes, 2, false);
        if (bytes.startsWith("\xFE\xFF")) return DecodeUtf16(bytes, 2, true);
    }
    if (nul >= 0) RaiseNul(nul);
    if (decoding != TTextDecoding::BomOrUtf8Only && utf8Bom) {
        const qsizetype bad = InvalidUtf8Offset(bytes, 3);
        if (bad >= 0) RaiseInvalidUtf8(bad);
        // The mark takes three bytes and is not part of the text; left in, it would stick to the
        // first column name or value.
        return DecodeUtf8From(bytes, 3);
    }
    const qsizetype bad = InvalidUtf8Offset(bytes, 0);
    // Valid UTF-8 wins even when the caller allows ANSI, so a UTF-8 file without a mark keeps its
    // accented letters.
    if (bad < 0) return DecodeUtf8From(bytes, 0);
    if (decoding == TTextDecoding::BomElseUtf8) RaiseInvalidUtf8(bad);
    return fl::FromAnsi(bytes);
}

namespace import_detail {

// Reads a whole file; the bytes are the caller's to wipe.
QByteArray ReadWholeFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(LangText("TImportReaders", "txtCannotOpen").arg(fileName, file.errorString()));
    return file.readAll();
}

// The raw bytes are wiped on return, also when decoding raises. The decoded text is a second copy,
// and wiping that one is up to the caller.
QString ReadText(const QString& fileName, TTextDecoding decoding)
{
    QByteArray bytes = ReadWholeFile(fileName);
    fl::ScopedWipe wipe(bytes);
    return DecodeImportText(bytes, decoding);
}

[[noreturn]] void RaiseListIndex(qsizetype index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// Returns a reference into the list, valid only as long as the list is neither changed nor
// destroyed.
const QString& ValueAt(const QStringList& values, qsizetype index)
{
    if (index < 0 || index >= values.size()) RaiseListIndex(index);
    return values.at(index);
}

// Lets a reader check the width of a record once and then index it freely. The number reported is
// the first index that is missing: a record of 4 values where 6 are needed reports 4.
void Need(const QStringList& values, qsizetype count)
{
    if (values.size() < count) RaiseListIndex(values.size());
}

bool Same(QStringView a, QStringView b)
{
    // Case folding keeps the length, so texts of different lengths never match; names of one
    // folder list mostly differ at their end ("Folder 1", "Folder 2"), which is looked at first.
    if (a.size() != b.size()) return false;
    // Must come before the look at the last characters, since back() needs a text that is not
    // empty.
    if (a.isEmpty()) return true;
    const QChar x = a.back(), y = b.back();
    // Half of a surrogate pair cannot be case-folded by itself, so such endings are left to the
    // full comparison.
    if (x != y && !x.isSurrogate() && !y.isSurrogate() && x.toCaseFolded() != y.toCaseFolded()) return false;
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace import_detail

using namespace import_detail;

// Cuts one record off the text without splitting it, so that a line break inside a quoted value
// stays in the record. pos moves behind the break and line counts breaks for error messages. The
// result is false only when nothing is left; an empty line gives true with an empty record, which
// callers skip.
bool ReadCSVRecord(const QString& text, qsizetype& pos, const TFieldListSettings& settings, QString& record, int& line)
{
    const qsizetype n = text.size();
    if (pos >= n) {
        record.clear();
        return false;
    }
    const qsizetype start = pos;
    const int startLine = line;
    bool atValueStart = true, inQuotes = false;
    qsizetype end = -1;
    for (qsizetype i = pos; i < n; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == settings.QuoteChar) {
                // Two qualifiers in a row stand for one in the value, so both are passed over and
                // the value stays open.
                if (i + 1 < n && text.at(i + 1) == settings.QuoteChar) {
                    ++i;
                } else {
                    inQuotes = false;
                    atValueStart = true; // text after a closing qualifier starts a value
                }
            } else if (c == QLatin1Char('\n')) {
                ++line;
            }
            continue;
        }
        if (c == QLatin1Char('\n')) {
            end = i;
            break;
        }
        // A qualifier opens a quoted value only where a value starts; in ab"c it is an ordinary
        // character, and a line break after it ends the record.
        if (atValueStart && settings.HasQuote && c == settings.QuoteChar) {
            inQuotes = true;
            atValueStart = false;
        } else {
            atValueStart = c == settings.Delimiter;
        }
    }
    if (end < 0) {
        // The end of the text inside quotes means a qualifier was never closed. The message names
        // the line where the record began, because the scan has run on to the end of the file by
        // then.
        if (inQuotes)
            throw Exception(LangText("TImportReaders", "txtOpenQuote").arg(startLine));
        end = n;
        pos = n;
    } else {
        pos = end + 1;
        ++line;
    }
    qsizetype len = end - start;
    // Takes off the carriage return of a CRLF break. Only one is removed, and only from the end of
    // the record.
    if (len > 0 && text.at(start + len - 1) == QLatin1Char('\r')) --len;
    record = text.mid(start, len);
    return true;
}

// Splits a record into values. With StrictDelimiter only the delimiter separates; without it
// characters 1 to 32 do so too, so with a semicolon "a b;c" gives a, b and c, but strictly read "a
// b" and c. An empty record gives an empty list, which callers must expect before they index it.
QStringList SplitCSVRecord(const QString& record, const TFieldListSettings& settings)
{
    QStringList values;
    const qsizetype n = record.size();
    const bool blanks = !settings.StrictDelimiter;
    auto isBlank = [&](qsizetype i) { return record.at(i).unicode() >= 1 && record.at(i).unicode() <= 32; };
    qsizetype i = 0;
    if (blanks)
        while (i < n && isBlank(i)) ++i;
    values.reserve(16);
    while (i < n) {
        QString value;
        if (settings.HasQuote && record.at(i) == settings.QuoteChar) {
            ++i;
            // Runs between qualifiers are taken whole; a doubled qualifier stands for one.
            qsizetype from = i;
            while (i < n) {
                // For "a""b" the first run adds a, the doubled qualifier adds one quote, and the
                // second run adds b. Setting from to -1 marks a value that was closed; otherwise
                // the rest of the record is added after the loop.
                if (record.at(i) == settings.QuoteChar) {
                    value.append(record.constData() + from, i - from);
                    if (i + 1 < n && record.at(i + 1) == settings.QuoteChar) {
                        value += settings.QuoteChar;
                        i += 2;
                        from = i;
                        continue;
                    }
                    ++i;
                    from = -1;
                    break;
                }
                ++i;
            }
            if (from >= 0) value.append(record.constData() + from, i - from);
        } else {
            const qsizetype from = i;
            while (i < n && record.at(i) != settings.Delimiter && !(blanks && isBlank(i))) ++i;
            value = record.mid(from, i - from);
        }
        values.append(value);
        if (blanks)
            while (i < n && isBlank(i)) ++i;
        if (i < n && record.at(i) == settings.Delimiter) {
            // A delimiter at the very end announces one more, empty value: "a;b;" has three.
            // Without this line the last column would be missing and later reads by index would
            // fail.
            if (i == n - 1) values.append(QString());
            ++i;
            if (blanks)
                while (i < n && isBlank(i)) ++i;
        }
    }
    return values;
}

// ---------------------------------------------------------------- folders

TInfo2Item* FindImportFolder(const TInfo2Items& list, const QString& name)
{
    // The first folder with the name wins, and entries of that name are passed over. The pointer
    // remains the list's property.
    for (const auto& item : list)
        if (item->IsGroup() && Same(item->ID(), name)) return item.get();
    return nullptr;
}

namespace {

// Walks down from root by folder name and creates what is missing, so a second call with the same
// path finds the folders of the first. Names are trimmed and compared without regard to case; a
// path of nothing but empty parts gives root itself. The reference belongs to the tree and must
// not outlive it.
TInfo2Items& ForcePath(TInfo2Items& root, const QStringList& parts)
{
    TInfo2Items* list = &root;
    for (const QString& raw : parts) {
        const QString name = raw.trimmed();
        if (name.isEmpty()) continue; // "a//b" lands in b inside a
        TInfo2Item* folder = FindImportFolder(*list, name);
        if (!folder) {
            folder = list->Add();
            folder->SetIsGroup(true);
            folder->SetID(name);
            folder->SetImageIndex(kFolderImageIndex);
        }
        list = &folder->SubItems();
    }
    return *list;
}

} // namespace

TInfo2Items& ForceEntryPath(TInfo2Items& root, const QString& path)
{
    return ForcePath(root, path.split(QLatin1Char('\\')));
}

TInfo2Items& ForceTopFolder(TInfo2Items& root, const QString& name)
{
    // The name is passed as a single part, so a backslash or ">>" in it stays in the folder name
    // instead of making a subfolder.
    return ForcePath(root, {name});
}

TInfo2Items& ForceMatesoPath(TInfo2Items& root, const QString& path)
{
    // Blanks around the separator do no harm, since ForcePath trims each part: "A >> B" is B
    // inside A.
    return ForcePath(root, path.split(QStringLiteral(">>")));
}

// ---------------------------------------------------------------- generic CSV

QString ImportFieldName(TImportField field)
{
    // One field a line, in the order of TImportField (the first, "not assigned", is empty).
    const QStringList names = LangText("TfrmImportWizard", "txtFields").split(QLatin1Char('\n'));
    const int i = int(field);
    // A number outside the enumeration, or a language text with too few lines, gives an empty name
    // instead of an index error.
    return i >= 0 && i < kImportFieldCount ? names.value(i) : QString();
}

// Guesses the field from words contained anywhere in the column name, without regard to case. The
// rules are tried from top to bottom, so a column "Password Modified" becomes the password and not
// the date; a new rule has to be placed with that in mind.
TImportField AutoAssignField(const QString& csvName)
{
    struct Rule {
        std::initializer_list<const char*> words;
        TImportField field;
    };
    static const Rule rules[] = {
        {{"Title"}, ifDescription},
        {{"Username", "User Name", "Benutzer"}, ifLogin},
        {{"Password", "Passwort", "Kennwort"}, ifPassword},
        {{"URL"}, ifURL},
        {{"Comment", "Note", "Kommentar"}, ifComments},
        {{"Modified"}, ifModified},
        {{"Expiry", "Expire"}, ifExpired},
        {{"Tags"}, ifTags},
        {{"Category"}, ifCategory},
    };
    for (const Rule& rule : rules)
        for (const char* word : rule.words)
            if (csvName.contains(QLatin1String(word), Qt::CaseInsensitive)) return rule.field;
    return ifUndefined;
}

QList<TEntry> AssignCSVColumnsFromFile(const QString& fileName, const TFieldListSettings& settings, bool automatic)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(LangText("TImportReaders", "txtCannotOpen").arg(fileName, file.errorString()));
    // Only the first line, up to its first line break.
    QByteArray first;
    char c;
    while (file.getChar(&c) && c != '\r' && c != '\n') first.append(c);
    file.close();
    QString line = QString::fromUtf8(first);
    fl::SecureClear(first);
    TFieldListSettings strict = settings;
    // Split strictly whatever the settings say, so that a heading such as "User Name" remains one
    // column and the indexes after it do not shift.
    strict.StrictDelimiter = true;
    const QStringList values = SplitCSVRecord(line, strict);
    fl::SecureClear(line);
    QList<TEntry> rows;
    for (qsizetype i = 0; i < values.size(); ++i) {
        TEntry row;
        // The index is the position of the value within a record; ImportCSVFile later reads its
        // values by it.
        row.CsvIndex = int(i);
        row.CsvName = values.at(i).trimmed();
        row.FlField = automatic ? AutoAssignField(row.CsvName) : ifUndefined;
        rows.append(row);
    }
    return rows;
}

// Makes one entry from each record by the given assignment. Several rows may name the same field,
// and then the later one replaces the earlier, except for custom fields, which are added one by
// one.
void ImportCSVFile(TImportRun& run, const QList<TEntry>& assignment, bool firstLineNames)
{
    QString text = ReadText(run.FileName, TTextDecoding::BomElseUtf8);
    fl::ScopedWipe wipeText(text);
    qsizetype pos = 0;
    int line = 1;
    QString record;
    fl::ScopedWipe wipeRecord(record);
    // The heading is read as a full record, so quoted line breaks inside it are passed over
    // correctly as well.
    if (firstLineNames) ReadCSVRecord(text, pos, run.FieldList, record, line);
    const exch::TFormatSettings& fs = exch::UserFormatSettings();
    while (ReadCSVRecord(text, pos, run.FieldList, record, line)) {
        if (record.isEmpty()) continue;
        const QStringList values = SplitCSVRecord(record, run.FieldList);
        if (values.isEmpty()) continue;
        auto entry = std::make_unique<TInfo2Item>();
        ++run.RunningNumber;
        // The entry is held back until all columns are read, because the column with the folder
        // path may come after the others.
        TInfo2Items* folder = run.Target;
        try {
            for (const TEntry& row : assignment) {
                if (row.FlField == ifUndefined) continue;
                // A record shorter than the assignment expects raises a list index error here and
                // so ends the import.
                const QString value = ValueAt(values, row.CsvIndex).trimmed();
                double date = 0;
                switch (row.FlField) {
                case ifDescription: entry->SetID(value); break;
                case ifLogin: entry->SetLogin(value); break;
                case ifPassword: entry->SetPass(value); break;
                case ifURL: entry->SetURL(value); break;
                case ifModified:
                    // A date that cannot be read does not stop the import; the entry then counts
                    // as modified now.
                    entry->SetCDate(exch::TryStrToDateTime(value, date, fs) ? date : fl::Now());
                    break;
                case ifExpired: entry->SetEDate(exch::TryStrToDateTime(value, date, fs) ? date : 2147483647.0); break;
                case ifSequence: entry->SetTemplate(value); break;
                case ifAuthor: entry->SetAuthor(value); break;
                case ifComments: entry->SetComment(value); break;
                case ifCategory: entry->SetCategory(value); break;
                case ifTags: entry->SetTags(value); break;
                case ifUUID: entry->SetFingerPrint(value); break;
                case ifCustomField: {
                    // The column's own heading becomes the name of the custom field.
                    TPswField* field = entry->Fields().Add();
                    field->SetName(row.CsvName);
                    field->SetValue(value);
                    break;
                }
                case ifEntryPath: folder = &ForceEntryPath(*run.Target, value); break;
                default: break;
                }
            }
        } catch (...) {
            // The partly filled entry is filed before the error goes on, so the tree shows how far
            // the import came and agrees with RunningNumber, which already counts this entry.
            folder->AddItem(std::move(entry));
            throw;
        }
        folder->AddItem(std::move(entry));
    }
}

// ---------------------------------------------------------------- own XML and converted files

void ImportOwnXMLFile(TImportRun& run)
{
    QByteArray bytes = ReadWholeFile(run.FileName);
    fl::ScopedWipe wipe(bytes);
    {
        // Our reader keeps whatever it parsed of a document cut short; a partial import must not
        // be reported as success.
        QXmlStreamReader check(bytes);
        while (!check.atEnd()) check.readNext();
        if (check.hasError()) throw Exception(LangText("TImportReaders", "txtInvalidXML"));
    }
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    // The file is loaded into a collection of its own and moved over only afterwards, so an
    // exception during loading leaves the target as it was.
    TInfo2Items read(nullptr, run.Target->PassFile());
    LoadCollectionFromXmlFile(stream, read);
    while (read.Count() > 0) run.Target->AddItem(read.Extract(read[0]));
}

// Runs in two steps: the converter writes an exchange document into memory, and
// LoadExchangeDocument reads it into the target. The document holds the passwords in plain text,
// therefore it is wiped on every way out.
void ImportConvertedFile(TImportRun& run, TConvertProc convert)
{
    {
        // UTF-16 without a byte-order mark would otherwise reach the converters as single bytes.
        QByteArray bytes = ReadWholeFile(run.FileName);
        fl::ScopedWipe wipe(bytes);
        const qsizetype nul = bytes.indexOf('\0');
        // Files that start with a UTF-16 mark are let through, because zero bytes are normal
        // there.
        if (nul >= 0 && !bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF")) RaiseNul(nul);
    }
    QByteArray document;
    fl::ScopedWipe wipe(document);
    {
        // The buffer writes straight into document. The inner block ends its life before document
        // is read.
        QBuffer out(&document);
        out.open(QIODevice::WriteOnly);
        convert(run.FileName, &out);
    }
    LoadExchangeDocument(*run.Target, document);
}


// ---------------------------------------------------------------- foreign XML

namespace import_detail {

std::shared_ptr<TXmlDomDocument> LoadXmlFile(const QString& fileName)
{
    QByteArray bytes = ReadWholeFile(fileName);
    fl::ScopedWipe wipe(bytes);
    return LoadXmlDocument(bytes);
}

int IntOf(const QString& text)
{
    // A missing or unreadable number becomes 0. The Kaspersky import relies on this, as it takes a
    // parent number of 0 or less to mean the top level.
    return VarToIntDef(QVariant(text.trimmed()), 0);
}

} // namespace import_detail

namespace {

IXMLNode ChildCI(const IXMLNode& node, const QString& name)
{
    for (int i = 0; i < node.ChildCount(); ++i)
        if (Same(node.Child(i).NodeName(), name)) return node.Child(i);
    return {};
}

QString ChildTextCI(const IXMLNode& node, const QString& name)
{
    return ChildCI(node, name).Text();
}

// An index the entry does not have is ignored. Callers set the info class first and then fill
// fields by position.
void SetStandardField(TInfo2Item* entry, int index, const QString& value)
{
    if (index >= 0 && index < entry->Fields().Count()) entry->Fields()[index]->SetValue(value);
}

void SetNamedField(TInfo2Item* entry, const char* name, const QString& value)
{
    // The result of GetField is used directly, so the name must be one for which the entry yields
    // a field.
    entry->Fields().GetField(QLatin1String(name))->SetValue(value);
}

// Reads year, month and day from fixed positions: "19800415" is 15 April 1980, and whatever
// follows is ignored. A part that is no number becomes 0, which makes no valid date, and the
// present moment is returned instead.
TDateTime KasperskyDate(const QString& text)
{
    bool ok = false;
    int y = text.mid(0, 4).toInt(&ok);
    if (!ok) y = 0;
    int m = text.mid(4, 2).toInt(&ok);
    if (!ok) m = 0;
    int d = text.mid(6, 2).toInt(&ok);
    if (!ok) d = 0;
    TDateTime result;
    return fl::TryEncodeDate(y, m, d, result) ? result : fl::Now();
}

// Month first, then a four-digit year: "092027" becomes 28 September 2027. Day 28 exists in every
// month, so no month needs a case of its own.
TDateTime KasperskyCardExpiry(const QString& text)
{
    bool ok = false;
    int m = text.mid(0, 2).toInt(&ok);
    if (!ok) m = 0;
    int y = text.mid(2, 4).toInt(&ok);
    if (!ok) y = 0;
    TDateTime result;
    return fl::TryEncodeDate(y, m, 28, result) ? result : fl::Now();
}

QString MonthYearText(TDateTime date, QChar separator)
{
    int y, m, d;
    fl::DecodeDate(date, y, m, d);
    // Pads the month to two digits and the year to four, so September 2027 with a slash reads
    // "09/2027".
    return QStringLiteral("%1%2%3").arg(m, 2, 10, QLatin1Char('0')).arg(separator).arg(y, 4, 10, QLatin1Char('0'));
}

} // namespace

// Every whole pair of hexadecimal digits is one character code; codes of 0 are dropped.
QString DecodeHexText(const QString& text)
{
    // "4142" gives "AB". A single digit left at the end is ignored, and so is a pair that is not
    // hexadecimal.
    QString result;
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        bool ok = false;
        const uint code = text.mid(i, 2).toUInt(&ok, 16);
        if (ok && code > 0) result += QChar(char16_t(code));
    }
    return result;
}

// Works in two phases. First every group and entry is created at the top level while its parent
// number is noted; then each one is moved into its group. A group may thus appear in the file
// after its own members.
void ImportKasperskyFile(TImportRun& run)
{
    const auto doc = LoadXmlFile(run.FileName);
    const IXMLNode database = doc->DocumentElement().FindChild(QStringLiteral("Database"));
    if (!database) throw Exception(InvalidDataText());
    TInfo2Items& top = *run.Target;
    // Both maps are keyed by the address of the item, which ties them to this run. groupNumber
    // holds only groups, parentNumber also the entries.
    std::unordered_map<const TInfo2Item*, int> groupNumber, parentNumber;
    const IXMLNode logins = database.FindChild(QStringLiteral("Logins"));
    auto each = [&](const QString& listName, auto&& f) {
        const IXMLNode list = database.FindChild(listName);
        for (int i = 0; i < list.ChildCount(); ++i) f(list.Child(i));
    };
    for (const char* groups : {"Groups", "SecureMemoGroups"})
        each(QLatin1String(groups), [&](const IXMLNode& n) {
            TInfo2Item* folder = top.Add();
            folder->SetIsGroup(true);
            folder->SetID(n.Attribute(QStringLiteral("Name")));
            folder->SetImageIndex(kFolderImageIndex);
            // Account groups and memo groups go into the same map, so findGroup searches both
            // kinds by one number.
            groupNumber[folder] = IntOf(n.Attribute(QStringLiteral("ID")));
            parentNumber[folder] = IntOf(n.Attribute(QStringLiteral("ParentID")));
            folder->SetCreated(ParseXmlDateTime(n.Attribute(QStringLiteral("CreatedDate"))));
            folder->SetCDate(ParseXmlDateTime(n.Attribute(QStringLiteral("ModifiedDate"))));
        });
    each(QStringLiteral("Accounts"), [&](const IXMLNode& n) {
        TInfo2Item* entry = top.Add();
        ++run.RunningNumber;
        entry->SetTemplate(kDefaultAutoTypeTemplate);
        entry->SetID(n.Attribute(QStringLiteral("Name")));
        parentNumber[entry] = IntOf(n.Attribute(QStringLiteral("ParentID")));
        entry->SetCreated(ParseXmlDateTime(n.Attribute(QStringLiteral("CreatedDate"))));
        entry->SetCDate(ParseXmlDateTime(n.Attribute(QStringLiteral("ModifiedDate"))));
        entry->SetURL(n.Attribute(QStringLiteral("Link")));
        entry->SetComment(n.Attribute(QStringLiteral("Comments")));
        const int days = IntOf(n.Attribute(QStringLiteral("ExpirationDays")));
        // The export gives a period and not a date: 90 days run from the date of the last change.
        // Without a positive number the expiry date is not set.
        if (days > 0) entry->SetEDate(entry->CDate() + days);
        const IXMLNode links = n.FindChild(QStringLiteral("LoginLinks"));
        if (links.ChildCount() > 0) {
            // Login name and password are not stored with the account. The first link names a
            // record in Logins, whose ID is then searched for; further links are not followed.
            const int source = IntOf(links.Child(0).Attribute(QStringLiteral("SourceLoginID")));
            if (source > 0)
                for (int i = 0; i < logins.ChildCount(); ++i) {
                    const IXMLNode login = logins.Child(i);
                    if (IntOf(login.Attribute(QStringLiteral("ID"))) != source) continue;
                    entry->SetLogin(login.Attribute(QStringLiteral("Name")));
                    entry->SetPass(login.Attribute(QStringLiteral("Password")));
                    entry->SetTemplate(kDefaultAutoTypeTemplate);
                    break;
                }
        }
    });
    const QChar separator = exch::UserFormatSettings().DateSeparator;
    each(QStringLiteral("Identities"), [&](const IXMLNode& n) {
        TInfo2Item* identity = top.Add();
        ++run.RunningNumber;
        identity->SetInfoClass(icIdentity);
        identity->SetImageIndex(52);
        identity->SetCDate(fl::Now());
        identity->SetID(n.Attribute(QStringLiteral("Name")));
        const int parent = IntOf(n.Attribute(QStringLiteral("ParentID")));
        parentNumber[identity] = parent;
        const IXMLNode roles = n.FindChild(QStringLiteral("RoleValues"));
        for (int i = 0; i < roles.ChildCount(); ++i) {
            const IXMLNode role = roles.Child(i);
            if (!role.HasAttribute(QStringLiteral("Name"))) continue;
            const QString value = role.Attribute(QStringLiteral("Name"));
            // Translates the role type of the export into a position among the identity's standard
            // fields; type 24, for example, fills field 7. Types without a case are dropped.
            switch (IntOf(role.Attribute(QStringLiteral("RoleType")))) {
            case 2: SetStandardField(identity, 2, value); break;
            case 4: SetStandardField(identity, 3, value); break;
            case 6:
                // This field takes the date as the text of a whole day number, so the fraction
                // with the time of day is cut off first.
                SetStandardField(identity, 13, QString::number(qint64(std::floor(KasperskyDate(value)))));
                break;
            case 8: SetStandardField(identity, 11, value); break;
            case 20: SetStandardField(identity, 1, value); break;
            case 24: SetStandardField(identity, 7, value); break;
            case 25: SetStandardField(identity, 8, value); break;
            case 26: SetStandardField(identity, 9, value); break;
            case 27: SetStandardField(identity, 5, value); break;
            case 28: SetStandardField(identity, 6, value); break;
            case 32: SetStandardField(identity, 4, value); break;
            default: break;
            }
        }
        // Cards and bank accounts are nested inside an identity. Each becomes an entry of its own
        // and takes over the identity's parent number, so it ends up in the same group.
        auto readCards = [&](const QString& listName, TInfoClass kind, int image,
                             const std::initializer_list<std::pair<int, int>>& map) {
            const IXMLNode list = n.FindChild(listName);
            for (int c = 0; c < list.ChildCount(); ++c) {
                const IXMLNode card = list.Child(c);
                TInfo2Item* entry = top.Add();
                ++run.RunningNumber;
                try {
                    entry->SetInfoClass(kind);
                    entry->SetImageIndex(image);
                    entry->SetCDate(fl::Now());
                    // A provisional expiry 360 days ahead; for credit cards role type 40 replaces
                    // it with the real one.
                    entry->SetEDate(fl::Now() + 360);
                    entry->SetID(card.Attribute(QStringLiteral("Name")));
                    parentNumber[entry] = parent;
                    const IXMLNode values = card.FindChild(QStringLiteral("RoleValues"));
                    for (int i = 0; i < values.ChildCount(); ++i) {
                        const IXMLNode role = values.Child(i);
                        const int type = IntOf(role.Attribute(QStringLiteral("RoleType")));
                        const QString value = role.Attribute(QStringLiteral("Name"));
                        if (kind == icCreditCard && type == 40) {
                            entry->SetEDate(KasperskyCardExpiry(value));
                            // The text is made from the date that was just set, so the field and
                            // the expiry date agree even if the value could not be read.
                            SetStandardField(entry, 3, MonthYearText(entry->EDate(), separator));
                            continue;
                        }
                        for (const auto& [role_, field] : map)
                            if (role_ == type) SetStandardField(entry, field, value);
                    }
                } catch (const std::exception&) {
                    // One unreadable card does not stop the others.
                }
            }
        };
        // Each pair is a role type and the standard field it fills: {38, 2} puts type 38 into
        // field 2. Type 40 is missing from the list because it is handled separately as the
        // expiry.
        readCards(QStringLiteral("CreditCards"), icCreditCard, 49, {{38, 2}, {39, 4}, {42, 1}, {44, 5}, {46, 7}});
        readCards(QStringLiteral("BankAccounts"), icECCard, 60,
                  {{47, 3}, {48, 1}, {50, 2}, {51, 4}, {52, 7}, {54, 5}, {55, 0}, {56, 9}});
    });
    each(QStringLiteral("SecureMemos"), [&](const IXMLNode& n) {
        TInfo2Item* memo = top.Add();
        ++run.RunningNumber;
        memo->SetInfoClass(icInformation);
        memo->SetID(n.Attribute(QStringLiteral("Name")));
        parentNumber[memo] = IntOf(n.Attribute(QStringLiteral("ParentID")));
        memo->SetCreated(ParseXmlDateTime(n.Attribute(QStringLiteral("CreatedDate"))));
        memo->SetCDate(ParseXmlDateTime(n.Attribute(QStringLiteral("ModifiedDate"))));
        SetStandardField(memo, 0, DecodeHexText(n.Text()));
    });
    // Depth first, first match; no recursion, so a long parent chain cannot exhaust the stack.
    auto findGroup = [&](int number) -> TInfo2Item* {
        // Two parallel stacks hold the open lists and the next index in each; they are pushed and
        // popped together.
        std::vector<const TInfo2Items*> stack{&top};
        std::vector<int> index{0};
        while (!stack.empty()) {
            const TInfo2Items* list = stack.back();
            int& i = index.back();
            if (i >= list->Count()) {
                stack.pop_back();
                index.pop_back();
                continue;
            }
            // The index is advanced before anything is pushed. i refers into the vector, and a
            // push_back may move its storage.
            TInfo2Item* item = (*list)[i++];
            const auto g = groupNumber.find(item);
            if (g != groupNumber.end() && g->second == number) return item;
            if (item->IsGroup()) {
                stack.push_back(&item->SubItems());
                index.push_back(0);
            }
        }
        return nullptr;
    };
    // Counts down because a move takes the item out of the top level; the items still to come keep
    // their positions.
    for (int i = top.Count() - 1; i >= 0; --i) {
        TInfo2Item* item = top[i];
        const int parent = parentNumber.count(item) ? parentNumber[item] : 0;
        if (parent <= 0) continue;
        // A folder whose parent is itself or below it stays at the top level (the move refuses).
        if (TInfo2Item* group = findGroup(parent); group && group != item) item->SetCollection(&group->SubItems());
    }
    // Removes folders at the top level that received nothing, again from the end so that a
    // deletion does not shift what remains. Empty folders further down are kept.
    for (int i = top.Count() - 1; i >= 0; --i)
        if (top[i]->IsGroup() && top[i]->SubItems().Count() == 0) top.Delete(i);
}


void ImportAmPFile(TImportRun& run)
{
    QString text = ReadText(run.FileName, TTextDecoding::BomElseAnsi);
    fl::ScopedWipe wipe(text);
    QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype first = 0;
    for (; first < lines.size(); ++first) {
        QString& l = lines[first];
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        // The XML part starts at a line that holds exactly this tag; everything above it is
        // dropped. The carriage return is taken off first, or the comparison would fail in files
        // with CRLF breaks.
        if (l == QLatin1String("<AmP_FILE>")) break;
    }
    if (first >= lines.size()) throw Exception(InvalidDataText());
    QByteArray xml = lines.mid(first).join(QLatin1Char('\n')).toUtf8();
    // Each line is a separate copy of a part of the file, which wiping text does not reach.
    for (QString& l : lines) fl::SecureClear(l);
    fl::ScopedWipe wipeXml(xml);
    const auto doc = LoadXmlDocument(xml);
    const IXMLNode root = doc->DocumentElement();
    if (!root || root.NodeName() != QLatin1String("AmP_FILE")) throw Exception(InvalidDataText());
    const exch::TFormatSettings& fs = exch::UserFormatSettings();
    for (int d = 0; d < root.ChildCount(); ++d) {
        const IXMLNode data = root.Child(d);
        if (!Same(data.NodeName(), QStringLiteral("DATA"))) continue;
        TInfo2Item* current = nullptr;
        for (int r = 0; r < data.ChildCount(); ++r) {
            const IXMLNode rec = data.Child(r);
            for (int f = 0; f < rec.ChildCount(); ++f) {
                const IXMLNode field = rec.Child(f);
                const QString name = field.NodeName();
                const QString value = field.Text();
                if (Same(name, QStringLiteral("Kategorie"))) {
                    // A "Kategorie" element starts a new entry, in the top-level folder of that
                    // name, which is created when it is missing. Later elements fill this entry
                    // until the next category.
                    TInfo2Item* folder = FindImportFolder(*run.Target, value);
                    if (!folder) {
                        folder = run.Target->Add();
                        folder->SetIsGroup(true);
                        folder->SetID(value);
                        folder->SetImageIndex(kFolderImageIndex);
                    }
                    current = folder->SubItems().Add();
                    ++run.RunningNumber;
                    continue;
                }
                // Values that come before the first category of a DATA element belong to no entry
                // and are skipped.
                if (!current) continue;
                if (Same(name, QStringLiteral("Bezeichnung"))) current->SetID(value);
                else if (Same(name, QStringLiteral("Benutzername"))) current->SetLogin(value);
                else if (Same(name, QStringLiteral("Passwort1"))) current->SetPass(value);
                else if (Same(name, QStringLiteral("URL_Programm"))) current->SetURL(value);
                else if (Same(name, QStringLiteral("Kommentar"))) current->SetComment(value);
                else if (Same(name, QStringLiteral("Ablaufdatum")) && !value.isEmpty()) {
                    double date = 0;
                    // An expiry text that cannot be read sets today's date; an empty one does not
                    // get here and leaves the entry without a date from the file.
                    current->SetEDate(exch::TryStrToDateTime(value, date, fs) ? date : fl::Date());
                }
            }
        }
    }
}

void ImportSafeInCloudFile(TImportRun& run)
{
    const auto doc = LoadXmlFile(run.FileName);
    const IXMLNode root = doc->DocumentElement();
    if (!root) throw Exception(InvalidDataText());
    for (int i = 0; i < root.ChildCount(); ++i) {
        const IXMLNode card = root.Child(i);
        if (!Same(card.NodeName(), QStringLiteral("card"))) continue;
        ++run.RunningNumber;
        TInfo2Item* entry = run.Target->Add();
        // The number in the substitute name is the position among all child elements and not only
        // the cards, so such names may have gaps.
        entry->SetID(card.HasAttribute(QStringLiteral("title")) ? card.Attribute(QStringLiteral("title"))
                                                                 : QStringLiteral("item_%1").arg(i));
        if (Same(card.Attribute(QStringLiteral("type")), QStringLiteral("note"))) {
            entry->SetInfoClass(icInformation);
            // A note takes its text from the notes child alone; its other fields are not looked
            // at.
            SetStandardField(entry, 0, ChildTextCI(card, QStringLiteral("notes")));
            continue;
        }
        const QString symbol = card.Attribute(QStringLiteral("symbol"));
        TInfoClass kind = icPassword;
        if (Same(symbol, QStringLiteral("bank"))) kind = icECCard;
        else if (Same(symbol, QStringLiteral("credit_card"))) kind = icCreditCard;
        else if (Same(symbol, QStringLiteral("cd"))) kind = icLicense;
        // The class is set before the fields are filled, since the positions used below belong to
        // the chosen class.
        if (kind != icPassword) entry->SetInfoClass(kind);
        for (int f = 0; f < card.ChildCount(); ++f) {
            const IXMLNode field = card.Child(f);
            if (!field.HasAttribute(QStringLiteral("name"))) continue;
            const QString name = field.Attribute(QStringLiteral("name"));
            const QString value = field.Text();
            // The names compared are the German labels of the export, and Same makes their case
            // irrelevant. A label that is not listed for the kind of card is dropped.
            auto is = [&](const char16_t* n) { return Same(name, QString::fromUtf16(n)); };
            switch (kind) {
            case icECCard:
                if (is(u"Bank")) SetStandardField(entry, 3, value);
                else if (is(u"Halter")) SetStandardField(entry, 1, value);
                else if (is(u"IBAN")) SetStandardField(entry, 5, value);
                else if (is(u"Telefon")) SetStandardField(entry, 7, value);
                else if (is(u"Login")) entry->SetLogin(value);
                else if (is(u"Passwort")) entry->SetPass(value);
                else if (is(u"URL")) entry->SetURL(value);
                break;
            case icCreditCard:
                if (is(u"Nummer")) SetStandardField(entry, 2, value);
                else if (is(u"Eigentümer")) SetStandardField(entry, 1, value), entry->SetLogin(value);
                else if (is(u"CVV")) SetStandardField(entry, 4, value);
                else if (is(u"PIN")) SetStandardField(entry, 9, value);
                else if (is(u"Sperrnummer")) SetStandardField(entry, 5, value);
                break;
            case icLicense:
                // Some license values are stored twice, in the standard field and in the general
                // login, password or URL, so that they are found in either place.
                if (is(u"E-Mail")) SetStandardField(entry, 11, value), entry->SetLogin(value);
                else if (is(u"Passwort")) SetStandardField(entry, 8, value), entry->SetPass(value);
                else if (is(u"Schlüssel")) SetStandardField(entry, 3, value);
                else if (is(u"URL")) SetStandardField(entry, 5, value), entry->SetURL(value);
                break;
            default:
                if (is(u"Login")) entry->SetLogin(value);
                else if (is(u"Passwort")) entry->SetPass(value);
                else if (is(u"URL")) entry->SetURL(value);
                break;
            }
        }
        if (kind == icPassword) entry->SetComment(ChildTextCI(card, QStringLiteral("notes")));
    }
}

// ---------------------------------------------------------------- 1Password and Bitwarden

void Import1PasswordFile(TImportRun& run)
{
    QString text = ReadText(run.FileName, TTextDecoding::BomElseAnsi);
    fl::ScopedWipe wipe(text);
    TInfo2Item* current = nullptr;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0) end = text.size();
        QStringView line = QStringView(text).mid(pos, end - pos);
        pos = end + 1;
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // A line with "uuid=" starts a new entry; its value is not kept. The lines after it fill
        // that entry until the next such line.
        if (line.startsWith(QLatin1String("uuid="))) {
            ++run.RunningNumber;
            current = run.Target->Add();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        // A pair before the first "uuid=" shows that the file has another layout, and the import
        // is broken off.
        if (!current) throw EAbort();
        const QString key = line.left(eq).toString();
        // Only the first equals sign separates, so "password=a=b" gives the value "a=b". Values
        // are cut after 65535 characters.
        const QString value = line.mid(eq + 1).left(65535).toString();
        if (Same(key, QStringLiteral("title"))) current->SetID(value);
        else if (Same(key, QStringLiteral("username"))) current->SetLogin(value);
        else if (Same(key, QStringLiteral("password"))) current->SetPass(value);
        else if (Same(key, QStringLiteral("notes"))) current->SetComment(value);
        else if (Same(key, QStringLiteral("tags"))) current->SetTags(value);
        else if (Same(key, QStringLiteral("website"))) current->SetURL(value);
    }
}

namespace {

// Follows a dotted path through nested objects: "login.username" is the member username of the
// member login. Undefined comes back as soon as a step meets something that is no object, so
// callers need no checks of their own.
QJsonValue JsonPath(const QJsonObject& object, const QString& path)
{
    QJsonValue value = object;
    for (const QString& part : path.split(QLatin1Char('.'))) {
        if (!value.isObject()) return QJsonValue(QJsonValue::Undefined);
        value = value.toObject().value(part);
    }
    return value;
}

void SetText(const QJsonObject& object, const QString& path, const std::function<void(const QString&)>& set)
{
    const QJsonValue v = JsonPath(object, path);
    // The setter is called only for a string. A null or a missing member thus leaves the entry's
    // value as it was instead of emptying it.
    if (v.isString()) set(v.toString());
}

// An integer from a JSON number or a string of digits.
bool JsonInt(const QJsonObject& object, const QString& path, int& result)
{
    const QJsonValue v = JsonPath(object, path);
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Refuses fractions such as 12.5 and sizes above 1e9, so the cast to int is exact and
        // cannot overflow.
        if (d != std::floor(d) || std::fabs(d) > 1e9) return false;
        result = int(d);
        return true;
    }
    if (v.isString()) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty()) return false;
        for (QChar c : s)
            if (!c.isDigit()) return false;
        bool ok = false;
        result = s.toInt(&ok);
        return ok;
    }
    return false;
}

} // namespace

// Folders are created first, because items refer to them by id; each item is then filed and filled
// by its type number.
void ImportBitwardenFile(TImportRun& run)
{
    QByteArray bytes = ReadWholeFile(run.FileName);
    fl::ScopedWipe wipe(bytes);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw Exception(QStringLiteral("%1 (byte offset %2)").arg(error.errorString()).arg(error.offset));
    if (!doc.isObject()) throw Exception(InvalidDataText());
    const QJsonObject root = doc.object();
    // An encrypted export has no readable values and is refused instead of being imported as empty
    // entries.
    if (root.value(QStringLiteral("encrypted")).toBool(false)) throw Exception(InvalidDataText());
    TInfo2Items& top = *run.Target;
    // Marks where the folders of this run begin, so that findFolder does not match one that was in
    // the target before.
    const int firstNew = top.Count();
    for (const QJsonValue f : root.value(QStringLiteral("folders")).toArray()) {
        const QJsonObject folderObj = f.toObject();
        TInfo2Item* folder = top.Add();
        folder->SetIsGroup(true);
        folder->SetImageIndex(kFolderImageIndex);
        SetText(folderObj, QStringLiteral("name"), [&](const QString& s) { folder->SetID(s); });
        // The folder's id is kept as its fingerprint, which is what findFolder compares with the
        // folderId of an item.
        SetText(folderObj, QStringLiteral("id"), [&](const QString& s) { folder->SetFingerPrint(s); });
    }
    auto findFolder = [&](const QJsonValue& id) -> TInfo2Items& {
        if (id.isString())
            for (int i = firstNew; i < top.Count(); ++i)
                if (top[i]->IsGroup() && Same(top[i]->FingerPrint(), id.toString())) return top[i]->SubItems();
        // An item without a folder, or with an id that no folder has, is put at the top level and
        // not lost.
        return top;
    };
    const exch::TFormatSettings& fs = exch::UserFormatSettings();
    (void)fs;
    for (const QJsonValue v : root.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        TInfo2Items& folder = findFolder(item.value(QStringLiteral("folderId")));
        folder.AddItem(std::make_unique<TInfo2Item>());
        TInfo2Item* entry = folder[folder.Count() - 1];
        ++run.RunningNumber;
        SetText(item, QStringLiteral("name"), [&](const QString& s) { entry->SetID(s); });
        SetText(item, QStringLiteral("id"), [&](const QString& s) { entry->SetFingerPrint(s); });
        SetText(item, QStringLiteral("notes"), [&](const QString& s) { entry->SetComment(s); });
        int type = 0;
        // An item without a usable type keeps its name, id and notes and remains an ordinary
        // entry.
        if (!JsonInt(item, QStringLiteral("type"), type)) continue;
        switch (type) {
        case 1: {
            for (const QJsonValue fv : item.value(QStringLiteral("fields")).toArray()) {
                const QJsonObject fo = fv.toObject();
                TPswField* field = entry->Fields().Add();
                field->SetName(fo.value(QStringLiteral("name")).toString());
                field->SetValue(fo.value(QStringLiteral("value")).toString());
            }
            for (const QJsonValue uv : JsonPath(item, QStringLiteral("login.uris")).toArray()) {
                const QJsonValue uri = uv.toObject().value(QStringLiteral("uri"));
                // All addresses are kept in the list, while the first one, after StripURLParams,
                // also becomes the main URL.
                if (uri.isString()) entry->AddURL(uri.toString());
            }
            if (!entry->URLs().isEmpty()) entry->SetURL(StripURLParams(entry->URLs().first()));
            SetText(item, QStringLiteral("login.username"), [&](const QString& s) { entry->SetLogin(s); });
            SetText(item, QStringLiteral("login.password"), [&](const QString& s) { entry->SetPass(s); });
            SetText(item, QStringLiteral("login.totp"), [&](const QString& s) { entry->SetSecret(s); });
            break;
        }
        case 2:
            entry->SetInfoClass(icInformation);
            entry->SetImageIndex(131);
            // The notes were stored as the comment above. For this type they are the actual
            // content, so the comment is emptied and the text goes into the information field.
            entry->SetComment(QString());
            SetText(item, QStringLiteral("notes"),
                    [&](const QString& s) { SetNamedField(entry, "IDS_InformationText", s); });
            break;
        case 3: {
            entry->SetInfoClass(icCreditCard);
            entry->SetImageIndex(126);
            SetText(item, QStringLiteral("card.cardholderName"), [&](const QString& s) { SetNamedField(entry, "IDS_CardHolder", s); });
            SetText(item, QStringLiteral("card.number"), [&](const QString& s) { SetNamedField(entry, "IDS_CardNumber", s); });
            SetText(item, QStringLiteral("card.code"), [&](const QString& s) { SetNamedField(entry, "IDS_CardCode", s); });
            int month = 0, year = 0;
            // The expiry is set only if month and year can both be read. Day 28 is used because it
            // is valid in every month.
            if (JsonInt(item, QStringLiteral("card.expMonth"), month) && JsonInt(item, QStringLiteral("card.expYear"), year)) {
                TDateTime date;
                // A month such as 13 passes JsonInt but makes no date; it raises an error and ends
                // the import.
                if (!fl::TryEncodeDate(year, month, 28, date))
                    throw Exception(QStringLiteral("Invalid argument to date encode"));
                entry->SetEDate(date);
                SetNamedField(entry, "IDS_CardExpires", MonthYearText(date, QLatin1Char('/')));
            }
            break;
        }
        case 4: {
            entry->SetInfoClass(icIdentity);
            entry->SetImageIndex(129);
            static const std::pair<const char*, const char*> map[] = {
                {"identity.firstName", "IDS_IdentityFirstName"}, {"identity.lastName", "IDS_IdentityLastName"},
                {"identity.address1", "IDS_IdentityAddress1"},   {"identity.address2", "IDS_IdentityAddress2"},
                {"identity.city", "IDS_IdentityCity"},           {"identity.state", "IDS_IdentityState"},
                {"identity.postalCode", "IDS_IdentityZIP"},      {"identity.country", "IDS_IdentityCountry"},
                {"identity.company", "IDS_IdentityCompany"},     {"identity.email", "IDS_IdentityEmail"},
                {"identity.phone", "IDS_IdentityPhone"},         {"identity.username", "IDS_IdentityName"}};
            for (const auto& [path, field] : map) {
                const char* const name = field; // a structured binding cannot be captured portably
                SetText(item, QLatin1String(path), [&](const QString& s) { SetNamedField(entry, name, s); });
            }
            break;
        }
        default: break;
        }
    }
}

// ---------------------------------------------------------------- fixed CSV layouts

namespace {

// The records of a text after its first one (skipped or taken as header by the caller).
class TRecordReader {
public:
    // With lineEnds each line feed ends a record, even inside quotes; otherwise ReadCSVRecord
    // decides and quoted breaks are kept. The text is held by reference and must outlive the
    // reader, while the settings are copied.
    TRecordReader(const QString& text, const TFieldListSettings& settings, bool lineEnds)
        : FText(text), FSettings(settings), FLineEnds(lineEnds) {}
    ~TRecordReader() { fl::SecureClear(FRecord); }
    // False at the end; empty lines are skipped.
    bool Next(QString*& record)
    {
        for (;;) {
            if (FLineEnds) {
                if (FPos >= FText.size()) return false;
                qsizetype end = FText.indexOf(QLatin1Char('\n'), FPos);
                if (end < 0) end = FText.size();
                qsizetype len = end - FPos;
                if (len > 0 && FText.at(FPos + len - 1) == QLatin1Char('\r')) --len;
                FRecord = FText.mid(FPos, len);
                // After a last line without a break this is one more than the size of the text,
                // which the test at the top of the loop covers.
                FPos = end + 1;
            } else if (!ReadCSVRecord(FText, FPos, FSettings, FRecord, FLine)) {
                return false;
            }
            // The caller gets a pointer to the reader's own buffer, which the following call
            // overwrites.
            record = &FRecord;
            // The first record is returned even when it is empty. Otherwise an empty heading line
            // would be skipped and the first data line taken for the heading.
            if (!FRecord.isEmpty() || FFirst) {
                FFirst = false;
                return true;
            }
        }
    }

private:
    const QString& FText;
    TFieldListSettings FSettings;
    bool FLineEnds;
    qsizetype FPos = 0;
    int FLine = 1;
    bool FFirst = true;
    QString FRecord;
};

struct THeader {
    QStringList Names;
    int IndexOf(const QString& name) const
    {
        // Compares trimmed names without regard to case; if a name occurs twice, the first column
        // counts.
        for (qsizetype i = 0; i < Names.size(); ++i)
            if (Same(Names.at(i).trimmed(), name)) return int(i);
        return -1;
    }
};

// Shared frame of the fixed layouts: decodes the file, consumes the first record, and calls
// perRecord for each later one that has values. The first record is skipped even if header is
// false, so a file in such a layout must have a heading line. Since empty lists are filtered out,
// perRecord may rely on one value being there, but not on more.
void ReadFixedLayout(TImportRun& run, TTextDecoding decoding, bool lineEnds, bool header,
                     const std::function<void(const QStringList&, const THeader&)>& perRecord)
{
    QString text = ReadText(run.FileName, decoding);
    fl::ScopedWipe wipe(text);
    TFieldListSettings recordSettings = run.FieldList;
    TRecordReader reader(text, recordSettings, lineEnds);
    QString* record = nullptr;
    THeader head;
    if (!reader.Next(record)) {
        // Layouts that look up columns by name can do nothing without a heading, so an empty file
        // ends the import; for the others it simply has no entries.
        if (header) throw EAbort();
        return;
    }
    if (header) {
        const QString trimmed = record->trimmed();
        if (trimmed.isEmpty()) throw EAbort();
        TFieldListSettings own;
        // The heading is split at semicolons, whatever delimiter the run has set for its records.
        own.Delimiter = QLatin1Char(';');
        own.StrictDelimiter = true;
        head.Names = SplitCSVRecord(trimmed, own);
    }
    while (reader.Next(record)) {
        const QStringList values = SplitCSVRecord(*record, run.FieldList);
        if (values.isEmpty()) continue;
        perRecord(values, head);
    }
}

QString Custom3Value(const QStringList& values, const THeader& head, const QString& name, const QString& def)
{
    const int i = head.IndexOf(name);
    // A column that is absent from the heading gives the default. A column that is there while the
    // record is too short raises an error, as the record is damaged.
    if (i < 0) return def;
    return ValueAt(values, i).trimmed();
}

} // namespace

// Comma-separated, double-quoted, split only at delimiters (a blank inside a value stays in it).
static void UseStrictCommaQuoted(TFieldListSettings& settings)
{
    // Changes the settings passed in, which are the run's own, so it has to be called before the
    // file is read.
    settings.Delimiter = QLatin1Char(',');
    settings.QuoteChar = QLatin1Char('"');
    settings.HasQuote = true;
    settings.StrictDelimiter = true;
}

void ImportLastPassFile(TImportRun& run)
{
    UseStrictCommaQuoted(run.FieldList);
    ReadFixedLayout(run, TTextDecoding::BomElseUtf8, false, false, [&](const QStringList& v, const THeader&) {
        Need(v, 6);
        TInfo2Item* entry = run.Target->Add();
        ++run.RunningNumber;
        // The running number was raised just before, so an unnamed seventh entry is called "Entry
        // #7".
        entry->SetID(v[5].isEmpty() ? QStringLiteral("Entry #%1").arg(run.RunningNumber) : v[5]);
        entry->SetURL(v[0]);
        entry->SetLogin(v[1]);
        entry->SetPass(v[2]);
        entry->SetSecret(v[3]);
        entry->SetComment(v[4]);
        entry->SetCategory(v[5]);
    });
}

void ImportZohoFile(TImportRun& run)
{
    UseStrictCommaQuoted(run.FieldList);
    ReadFixedLayout(run, TTextDecoding::BomElseUtf8, false, false, [&](const QStringList& v, const THeader&) {
        // Checked before the entry is added, so a record that is too short leaves no empty entry
        // behind.
        Need(v, 6);
        TInfo2Item* entry = run.Target->Add();
        ++run.RunningNumber;
        entry->SetID(v[0]);
        entry->SetURL(v[1]);
        // A one-time secret of nothing but blanks counts as none and is not set.
        if (!v[2].trimmed().isEmpty()) entry->SetSecret(v[2].trimmed());
        entry->SetComment(v[3]);
        entry->SetLogin(v[4]);
        entry->SetPass(v[5]);
    });
}

// Uses the record reader directly and not ReadFixedLayout, which would split the heading at
// semicolons. The first column tells the kind of entry, and the other columns are found by their
// names in the heading.
void ImportBitDefenderFile(TImportRun& run)
{
    UseStrictCommaQuoted(run.FieldList);
    QString text = ReadText(run.FileName, TTextDecoding::BomElseUtf8);
    fl::ScopedWipe wipe(text);
    TRecordReader reader(text, run.FieldList, false);
    QString* record = nullptr;
    if (!reader.Next(record)) return;
    TFieldListSettings own;
    own.StrictDelimiter = true;
    THeader head{SplitCSVRecord(*record, own)};
    while (reader.Next(record)) {
        const QStringList v = SplitCSVRecord(*record, run.FieldList);
        if (v.isEmpty()) continue;
        auto value = [&](const char* name) {
            const int i = head.IndexOf(QLatin1String(name));
            // A column missing from the heading or from a short record gives an empty text, since
            // each kind of entry uses only some of the columns.
            return i >= 0 && i < v.size() ? v.at(i) : QString();
        };
        TInfo2Item* entry = run.Target->Add();
        ++run.RunningNumber;
        const QString kindText = v.at(0);
        TInfoClass kind = icPassword;
        if (kindText == QLatin1String("CreditCard")) kind = icCreditCard;
        else if (kindText == QLatin1String("Identity")) kind = icIdentity;
        else if (kindText == QLatin1String("Note")) kind = icInformation;
        if (kind != icPassword) entry->SetInfoClass(kind);
        switch (kind) {
        case icCreditCard: {
            entry->SetID(value("cardName"));
            SetNamedField(entry, "IDS_CardHolder", value("name"));
            SetNamedField(entry, "IDS_CardNumber", value("number"));
            SetNamedField(entry, "IDS_CardCode", value("securityCode"));
            SetNamedField(entry, "IDS_CardPIN", value("pinCode"));
            int y, m, d;
            // Today's year and month are the defaults, so a card with only a month gets the
            // current year. The day is fixed at 1 further down.
            fl::DecodeDate(fl::Date(), y, m, d);
            bool ok = false;
            // The result goes into a separate constant first, because a failed conversion returns
            // 0 and would overwrite the default.
            const int month = value("expirationDateMonth").trimmed().toInt(&ok);
            if (ok) m = month;
            const int year = value("expirationDateYear").trimmed().toInt(&ok);
            if (ok) y = year;
            TDateTime date;
            if (!fl::TryEncodeDate(y, m, 1, date)) throw Exception(QStringLiteral("Invalid argument to date encode"));
            entry->SetEDate(date);
            break;
        }
        case icIdentity: {
            entry->SetID(value("title"));
            static const std::pair<const char*, const char*> map[] = {
                {"IDS_IdentityFirstName", "firstName"}, {"IDS_IdentityLastName", "lastName"},
                {"IDS_IdentityCountry", "country"},     {"IDS_IdentityZIP", "zip"},
                {"IDS_IdentityCity", "city"},           {"IDS_IdentityAddress1", "street"},
                {"IDS_IdentityAddress2", "street2"},    {"IDS_IdentityCompany", "company"},
                {"IDS_IdentityState", "region"},        {"IDS_IdentityEmail", "email"},
                {"IDS_IdentityPhone", "phoneNumber"}};
            for (const auto& [field, column] : map) SetNamedField(entry, field, value(column));
            break;
        }
        case icInformation:
            entry->SetID(value("title"));
            SetNamedField(entry, "IDS_InformationText", value("text"));
            break;
        default:
            entry->SetID(value("title"));
            entry->SetURL(value("url"));
            entry->SetLogin(value("username"));
            entry->SetPass(value("password"));
            break;
        }
        entry->SetComment(value("notes"));
        entry->SetImageIndex(InfoClassToImageIndex(kind));
    }
}

// Each record becomes an entry in the folder its path names. Known columns fill the matching
// properties, and the rest are kept as custom fields under their heading.
void ImportMatesoFile(TImportRun& run)
{
    run.FieldList.Delimiter = QLatin1Char(';');
    run.FieldList.StrictDelimiter = true;
    TFieldListSettings records = run.FieldList;
    records.QuoteChar = QLatin1Char('"');
    records.HasQuote = true;
    const TFieldListSettings saved = run.FieldList;
    run.FieldList = records;
    // The destructor puts the settings back even if a record raises an error. The copy was made
    // after delimiter and strict splitting were set, so only the qualifier settings return to
    // their former state.
    struct Restore {
        TImportRun& r;
        TFieldListSettings s;
        ~Restore() { r.FieldList = s; }
    } restore{run, saved};
    ReadFixedLayout(run, TTextDecoding::BomElseUtf8, false, true, [&](const QStringList& v, const THeader& head) {
        QString path = Custom3Value(v, head, QStringLiteral("V7 Ordnerpfad"), QString());
        // The organisational unit serves as the path when the folder column is absent or empty;
        // with neither, the entry lands at the top level.
        if (path.isEmpty()) path = Custom3Value(v, head, QStringLiteral("Organisationseinheit"), QString());
        TInfo2Item* entry = ForceMatesoPath(*run.Target, path).Add();
        ++run.RunningNumber;
        // A provisional name, replaced when the record has a description that is not blank.
        entry->SetID(QStringLiteral("Entry #%1").arg(run.RunningNumber));
        // Goes only as far as both heading and record reach, so a record shorter or longer than
        // the heading is read without an index error.
        for (qsizetype i = 0; i < head.Names.size() && i < v.size(); ++i) {
            const QString name = head.Names.at(i).trimmed();
            // These columns say where the entry goes. Without the exception they would be stored a
            // second time as custom fields.
            if (Same(name, QStringLiteral("V7 Ordnerpfad")) || Same(name, QStringLiteral("V7 Ordnerpfad*")) ||
                Same(name, QStringLiteral("Organisationseinheit")) || Same(name, QStringLiteral("Organisational unit")))
                continue;
            const QString value = v.at(i);
            if (value.trimmed().isEmpty()) continue;
            if (Same(name, QStringLiteral("Beschreibung")) || Same(name, QStringLiteral("Description"))) entry->SetID(value);
            else if (Same(name, QStringLiteral("Benutzername"))) entry->SetLogin(value);
            else if (Same(name, QStringLiteral("Passwort"))) entry->SetPass(value);
            else if (Same(name, QStringLiteral("Internetadresse")) || Same(name, QStringLiteral("Hostname")))
                entry->SetURL(value);
            else if (Same(name, QStringLiteral("Kommentare")) || Same(name, QStringLiteral("Kommentar")) ||
                     Same(name, QStringLiteral("Comments")))
                entry->SetComment(value);
            else if (Same(name, QStringLiteral("2FA Token"))) entry->SetSecret(value);
            else if (Same(name, QStringLiteral("DataTags"))) entry->SetTags(value);
            else {
                // A column with no counterpart is kept in this way instead of being dropped.
                TPswField* field = entry->Fields().Add();
                field->SetName(name);
                field->SetValue(value);
            }
        }
    });
}

void ImportCustom1File(TImportRun& run)
{
    run.FieldList.StrictDelimiter = true;
    // Quotes do not protect line breaks in this layout: each line is one record.
    ReadFixedLayout(run, TTextDecoding::BomOrUtf8Only, true, false, [&](const QStringList& v, const THeader&) {
        // Eight fixed columns: kind, folder, name, login, password, URL, comment and tags.
        Need(v, 8);
        TInfo2Item* entry = ForceTopFolder(*run.Target, v[1].trimmed()).Add();
        ++run.RunningNumber;
        if (Same(v[0], QStringLiteral("RDP"))) {
            entry->SetInfoClass(icRDP);
            entry->SetImageIndex(123);
        } else if (Same(v[0], QStringLiteral("Info"))) {
            entry->SetInfoClass(icInformation);
            entry->SetImageIndex(131);
            // For an information entry the seventh column is its content; it is also stored as the
            // comment below.
            SetStandardField(entry, 0, v[6]);
        }
        entry->SetID(v[2]);
        entry->SetLogin(v[3]);
        entry->SetPass(v[4]);
        entry->SetURL(v[5]);
        entry->SetComment(v[6]);
        entry->SetTags(v[7]);
    });
}

namespace {

// Common settings of two layouts: semicolons with double quotes, split strictly. The qualifier
// settings apply only while the file is read and are put back by the destructor of Restore, also
// after an error.
void RunCustom23(TImportRun& run, const std::function<void(const QStringList&, const THeader&)>& perRecord)
{
    run.FieldList.Delimiter = QLatin1Char(';');
    run.FieldList.StrictDelimiter = true;
    const TFieldListSettings saved = run.FieldList;
    run.FieldList.QuoteChar = QLatin1Char('"');
    run.FieldList.HasQuote = true;
    struct Restore {
        TImportRun& r;
        TFieldListSettings s;
        ~Restore() { r.FieldList = s; }
    } restore{run, saved};
    ReadFixedLayout(run, TTextDecoding::BomElseUtf8, false, true, perRecord);
}

} // namespace

void ImportCustom2File(TImportRun& run)
{
    RunCustom23(run, [&](const QStringList& v, const THeader&) {
        Need(v, 5);
        // A record without a folder name is passed over without being counted.
        if (v[0].trimmed().isEmpty()) return;
        TInfo2Item* entry = ForceTopFolder(*run.Target, v[0].trimmed()).Add();
        ++run.RunningNumber;
        entry->SetID(v[1]);
        const QString type = v[4];
        // The middle columns change their meaning with the type: for an information entry the
        // third is the category and the fourth the content, otherwise they are login and password.
        if (Same(type, QStringLiteral("Information"))) {
            entry->SetInfoClass(icInformation);
            entry->SetCategory(v[2]);
            SetStandardField(entry, 0, v[3]);
        } else {
            if (Same(type, QStringLiteral("Putty"))) entry->SetInfoClass(icPuTTy);
            else if (Same(type, QStringLiteral("RDP"))) entry->SetInfoClass(icRDP);
            entry->SetLogin(v[2]);
            entry->SetPass(v[3]);
            entry->SetComment(v[0]);
        }
        entry->SetTags(v[4]);
    });
}

void ImportCustom3File(TImportRun& run)
{
    RunCustom23(run, [&](const QStringList& v, const THeader& head) {
        if (v[0].trimmed().isEmpty()) return;
        const QString name = ValueAt(v, 1);
        // Every value is read before the entry is made, so a short record adds nothing.
        const QString type = Custom3Value(v, head, QStringLiteral("Eintragstyp"), QStringLiteral("Kennwort"));
        // An information entry does not ask for user, password, notes or URL, so those columns
        // cannot raise an error for it.
        const bool info = Same(type, QStringLiteral("Information"));
        const QString content = info ? Custom3Value(v, head, QStringLiteral("Inhalt"), QString()) : QString();
        const QString user = info ? QString() : Custom3Value(v, head, QStringLiteral("Benutzer"), QString());
        const QString pass = info ? QString() : Custom3Value(v, head, QStringLiteral("Kennwort"), QString());
        const QString notes = info ? QString() : Custom3Value(v, head, QStringLiteral("Anmerkungen"), QString());
        const QString url = info ? QString() : Custom3Value(v, head, QStringLiteral("Standard-URL/Datei"), QString());
        const QString category = Custom3Value(v, head, QStringLiteral("Kategorie"), QString());
        // From here on nothing is read from the record any more, so the folder too is created only
        // for a complete one.
        TInfo2Item* entry = ForceTopFolder(*run.Target, v[0].trimmed()).Add();
        ++run.RunningNumber;
        entry->SetID(name.isEmpty() ? QStringLiteral("Eintrag #%1").arg(run.RunningNumber) : name);
        if (info) {
            entry->SetInfoClass(icInformation);
            SetStandardField(entry, 0, content);
        } else {
            entry->SetLogin(user);
            entry->SetPass(pass);
            entry->SetComment(notes);
            entry->SetURL(url);
        }
        entry->SetCategory(category);
    });
}

// ---------------------------------------------------------------- routes

void RunImportRoute(int format, TImportRun& run)
{
    // A format with a converter takes this way and returns; the table below is only for formats
    // that are read directly. A new format must be entered in one of the two places.
    if (TConvertProc convert = ImportFormatConverter(format)) {
        // The lambda adapts the converter to the signature that RunImporter expects of a reader,
        // so both ways run under the same frame.
        RunImporter(run, [convert](TImportRun& r) { ImportConvertedFile(r, convert); });
        return;
    }
    void (*reader)(TImportRun&) = nullptr;
    switch (format) {
    case ifmOwnXML: reader = &ImportOwnXMLFile; break;
    case ifmKaspersky: reader = &ImportKasperskyFile; break;
    case ifmKeePass: reader = &ImportKeePassFile; break;
    case ifmAmP: reader = &ImportAmPFile; break;
    case ifm1Password: reader = &Import1PasswordFile; break;
    case ifmLastPass: reader = &ImportLastPassFile; break;
    case ifmSafeInCloud: reader = &ImportSafeInCloudFile; break;
    case ifmZoho: reader = &ImportZohoFile; break;
    case ifmCustom1: reader = &ImportCustom1File; break;
    case ifmMateso: reader = &ImportMatesoFile; break;
    case ifmCustom2: reader = &ImportCustom2File; break;
    case ifmCustom3: reader = &ImportCustom3File; break;
    case ifmBitDefender: reader = &ImportBitDefenderFile; break;
    case ifmBitwarden: reader = &ImportBitwardenFile; break;
    // An unknown format number raises an error before RunImporter is started.
    default: throw Exception(LangText("TImportReaders", "txtNotReadHere"));
    }
    RunImporter(run, reader);
}

// ---------------------------------------------------------------- after reading

namespace {

bool IsGuidText(const QString& text)
{
    // Text that is not a valid identifier parses to a null QUuid, and that is what is tested here.
    return !text.isEmpty() && !QUuid::fromString(text).isNull();
}

void CollectFingerprints(const TInfo2Items& list, QSet<QString>& into)
{
    std::vector<const TInfo2Items*> stack{&list};
    while (!stack.empty()) {
        const TInfo2Items* l = stack.back();
        stack.pop_back();
        for (const auto& item : *l) {
            // Stored in upper case because a set compares exactly, while the same identifier may
            // be written in either case.
            if (!item->FingerPrint().isEmpty()) into.insert(item->FingerPrint().toUpper());
            if (item->IsGroup()) stack.push_back(&item->SubItems());
        }
    }
}

} // namespace

// Gives every imported item a fingerprint that occurs neither in the database nor twice in the
// import. The first walk replaces unusable or known ones or drops the item; the second resolves
// repeats among the imported items themselves.
void PrepareImportedItems(TInfo2Items& items, const TPassFile* database, bool skipDuplicates)
{
    QSet<QString> known;
    if (database) {
        // The trash and the templates count too, so an item the user has deleted is also
        // recognised as a duplicate.
        CollectFingerprints(database->Passwords(), known);
        CollectFingerprints(database->TrashCan(), known);
        CollectFingerprints(database->InfoTemplates(), known);
    }
    std::vector<TInfo2Items*> stack{&items};
    while (!stack.empty()) {
        TInfo2Items* list = stack.back();
        stack.pop_back();
        // One pass that also drops the duplicates: deleting them one by one is quadratic.
        list->DeleteIf([&](TInfo2Item* item) {
            const QString& finger = item->FingerPrint();
            if (!IsGuidText(finger)) {
                // A missing or malformed fingerprint cannot identify a duplicate, so such an item
                // is kept even with skipDuplicates and gets a new one.
                item->SetFingerPrint(NewFingerPrint());
            } else if (known.contains(finger.toUpper())) {
                // Returning true removes the item. For a folder this happens before its content is
                // put on the stack, so what is in it goes with it and is not examined.
                if (skipDuplicates)
                    return true;
                item->SetFingerPrint(NewFingerPrint());
            }
            if (item->IsGroup()) {
                stack.push_back(&item->SubItems());
            } else if (item->Template().isEmpty() && item->HasLogin() && item->HasPass()) {
                item->SetTemplate(kDefaultAutoTypeTemplate);
            }
            return false;
        });
    }
    // No two items of the database may share one: an earlier item of the collection keeps it.
    QSet<QString> seen;
    // Each pair is a list and the next index in it. This keeps the order of the tree, folders
    // before their content, which decides who counts as the earlier item.
    std::vector<std::pair<TInfo2Items*, int>> walk{{&items, 0}};
    while (!walk.empty()) {
        auto& [list, index] = walk.back();
        if (index >= list->Count()) {
            walk.pop_back();
            continue;
        }
        // The index is raised before any push_back, which may move the pairs and leave the bound
        // names referring to nothing.
        TInfo2Item* item = (*list)[index++];
        QString key = item->FingerPrint().toUpper();
        // A loop and not a single test, so that the new fingerprint is checked as well before it
        // is accepted.
        while (seen.contains(key) || known.contains(key)) {
            item->SetFingerPrint(NewFingerPrint());
            key = item->FingerPrint().toUpper();
        }
        seen.insert(key);
        if (item->IsGroup()) walk.push_back({&item->SubItems(), 0});
    }
}

// Counts entries at every depth but not the folders: a folder with two entries and an empty
// subfolder gives 2.
int CountImportedEntries(const TInfo2Items& items)
{
    int count = 0;
    std::vector<const TInfo2Items*> stack{&items};
    while (!stack.empty()) {
        const TInfo2Items* l = stack.back();
        stack.pop_back();
        for (const auto& item : *l) {
            if (item->IsGroup()) stack.push_back(&item->SubItems());
            else ++count;
        }
    }
    return count;
}

// Moves one item into target. A folder whose name already exists there is not moved itself: its
// content is merged into the existing folder, level by level, and the emptied folder remains in
// its old collection. Everything else is moved whole, so an entry never replaces another of the
// same name.
void MergeImportedItem(TInfo2Item* item, TInfo2Items& target)
{
    TInfo2Item* match = item->IsGroup() ? FindImportFolder(target, item->ID()) : nullptr;
    if (!match) {
        item->SetCollection(&target);
        return;
    }
    struct Frame {
        TInfo2Items* from;
        TInfo2Items* into;
        int next;
    };
    // One frame for each pair of folders being merged. It starts at the last child, since moving a
    // child takes it out of from and would shift the ones behind it.
    std::vector<Frame> frames{{&item->SubItems(), &match->SubItems(), item->SubItems().Count() - 1}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next < 0) {
            frames.pop_back();
            continue;
        }
        // Both values are taken out of the frame first, because the push_back below may move the
        // frames and make f invalid.
        TInfo2Item* child = (*f.from)[f.next--];
        TInfo2Items* into = f.into;
        if (TInfo2Item* m = child->IsGroup() ? FindImportFolder(*into, child->ID()) : nullptr) {
            frames.push_back({&child->SubItems(), &m->SubItems(), child->SubItems().Count() - 1});
        } else {
            child->SetCollection(into);
        }
    }
}

// Moves the items from last to first, because those that leave the list would shift the ones after
// them. Folders that were merged stay behind, so the list need not be empty afterwards and its
// owner still has to dispose of it.
void LandImportedItems(TInfo2Items& items, TInfo2Items& target)
{
    for (int i = items.Count() - 1; i >= 0; --i)
        if (i < items.Count()) MergeImportedItem(items[i], target);
}
