#include "exchange/flImportReaders.h"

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

QString InvalidDataText()
{
    return QStringLiteral("The data is invalid.");
}

QStringList ImportFormatTexts()
{
    return {
        QStringLiteral("Ferrolock Keep XML Format (*.xml)"),
        QStringLiteral("CSV Files (*.csv)"),
        QStringLiteral("Ferrolock Keep Format (*.frle;*.frld;*.frl8;*.frl7;*.frl6;*.frl;*.frlx;*.bckd;*.bckx)"),
        QStringLiteral("Kaspersky Password Manager XML Format (*.xml)"),
        QStringLiteral("KeePass Password Safe XML Format (*.xml)"),
        QStringLiteral("Password Safe  Halverd XML Format (*.xml)"),
        QStringLiteral("Alle meine Passworte XML Format (*.xml)"),
        QStringLiteral("Sticky Passwords XML-Format (*.xml)"),
        QStringLiteral("Agilebits 1Password Text-Format (*.txt)"),
        QStringLiteral("LastPass CSV Format (*.csv)"),
        QStringLiteral("AnyPassword CSV Format (*.csv)"),
        QStringLiteral("RoboForm CSV Format (*.csv)"),
        QStringLiteral("mSecure CSV Format (*.csv)"),
        QStringLiteral("Keeper CSV Format (*.csv)"),
        QStringLiteral("Dashlane CSV Format (*.csv)"),
        QStringLiteral("Password Agent XML Format (*.xml)"),
        QStringLiteral("SafeInCloud XML Format (*.xml)"),
        QStringLiteral("SplashID CSV Format (*.csv)"),
        QStringLiteral("Zoho Vault CSV Format (*.csv)"),
        QStringLiteral("Custom 1 (*.csv)"),
        QStringLiteral("Password Safe Mateso CSV (*.csv)"),
        QStringLiteral("Custom 2 (*.csv)"),
        QStringLiteral("Custom 3 (*.csv)"),
        QStringLiteral("BitDefender (*.csv)"),
        QStringLiteral("Bitwarden (*.json)"),
    };
}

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
    throw EEncodingError(QStringLiteral("The text is not valid UTF-8 (byte offset %1).").arg(offset));
}

[[noreturn]] void RaiseNul(qsizetype offset)
{
    throw EEncodingError(
        QStringLiteral("The text holds a NUL character (byte offset %1); UTF-16 text needs a byte-order mark.")
            .arg(offset));
}

QString DecodeUtf16(const QByteArray& bytes, qsizetype from, bool bigEndian)
{
    const qsizetype count = (bytes.size() - from) / 2;
    if ((bytes.size() - from) % 2 != 0)
        throw EEncodingError(QStringLiteral("The UTF-16 text ends inside a character (byte offset %1).")
                                 .arg(bytes.size() - 1));
    QString text(count, Qt::Uninitialized);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + from;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = bigEndian ? char16_t((p[2 * i] << 8) | p[2 * i + 1]) : char16_t(p[2 * i] | (p[2 * i + 1] << 8));
        if (u == 0) {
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

QString DecodeImportText(const QByteArray& bytes, TTextDecoding decoding)
{
    const qsizetype nul = bytes.indexOf('\0');
    const bool utf8Bom = bytes.startsWith("\xEF\xBB\xBF");
    if (decoding != TTextDecoding::BomOrUtf8Only) {
        if (bytes.startsWith("\xFF\xFE")) return DecodeUtf16(bytes, 2, false);
        if (bytes.startsWith("\xFE\xFF")) return DecodeUtf16(bytes, 2, true);
    }
    if (nul >= 0) RaiseNul(nul);
    if (decoding != TTextDecoding::BomOrUtf8Only && utf8Bom) {
        const qsizetype bad = InvalidUtf8Offset(bytes, 3);
        if (bad >= 0) RaiseInvalidUtf8(bad);
        return DecodeUtf8From(bytes, 3);
    }
    const qsizetype bad = InvalidUtf8Offset(bytes, 0);
    if (bad < 0) return DecodeUtf8From(bytes, 0);
    if (decoding == TTextDecoding::BomElseUtf8) RaiseInvalidUtf8(bad);
    return fl::FromAnsi(bytes);
}

namespace {

// Reads a whole file; the bytes are the caller's to wipe.
QByteArray ReadWholeFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    return file.readAll();
}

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

const QString& ValueAt(const QStringList& values, qsizetype index)
{
    if (index < 0 || index >= values.size()) RaiseListIndex(index);
    return values.at(index);
}

void Need(const QStringList& values, qsizetype count)
{
    if (values.size() < count) RaiseListIndex(values.size());
}

bool Same(QStringView a, QStringView b)
{
    // Case folding keeps the length, so texts of different lengths never match; names of one
    // folder list mostly differ at their end ("Folder 1", "Folder 2"), which is looked at first.
    if (a.size() != b.size()) return false;
    if (a.isEmpty()) return true;
    const QChar x = a.back(), y = b.back();
    if (x != y && !x.isSurrogate() && !y.isSurrogate() && x.toCaseFolded() != y.toCaseFolded()) return false;
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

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
        if (atValueStart && settings.HasQuote && c == settings.QuoteChar) {
            inQuotes = true;
            atValueStart = false;
        } else {
            atValueStart = c == settings.Delimiter;
        }
    }
    if (end < 0) {
        if (inQuotes)
            throw Exception(QStringLiteral("A quoted value that begins in line %1 is not closed.").arg(startLine));
        end = n;
        pos = n;
    } else {
        pos = end + 1;
        ++line;
    }
    qsizetype len = end - start;
    if (len > 0 && text.at(start + len - 1) == QLatin1Char('\r')) --len;
    record = text.mid(start, len);
    return true;
}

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
    for (const auto& item : list)
        if (item->IsGroup() && Same(item->ID(), name)) return item.get();
    return nullptr;
}

namespace {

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
    return ForcePath(root, {name});
}

TInfo2Items& ForceMatesoPath(TInfo2Items& root, const QString& path)
{
    return ForcePath(root, path.split(QStringLiteral(">>")));
}

// ---------------------------------------------------------------- generic CSV

QString ImportFieldName(TImportField field)
{
    static const char* const names[kImportFieldCount] = {
        "", "Description", "Importance", "Username", "Password", "URL", "Modified", "Expires", "Sequence",
        "Author", "Comments", "Category", "Tags", "UUID", "<Custom Field>", "<Entry Path>"};
    const int i = int(field);
    return i >= 0 && i < kImportFieldCount ? QString::fromLatin1(names[i]) : QString();
}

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
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    // Only the first line, up to its first line break.
    QByteArray first;
    char c;
    while (file.getChar(&c) && c != '\r' && c != '\n') first.append(c);
    file.close();
    QString line = QString::fromUtf8(first);
    fl::SecureClear(first);
    TFieldListSettings strict = settings;
    strict.StrictDelimiter = true;
    const QStringList values = SplitCSVRecord(line, strict);
    fl::SecureClear(line);
    QList<TEntry> rows;
    for (qsizetype i = 0; i < values.size(); ++i) {
        TEntry row;
        row.CsvIndex = int(i);
        row.CsvName = values.at(i).trimmed();
        row.FlField = automatic ? AutoAssignField(row.CsvName) : ifUndefined;
        rows.append(row);
    }
    return rows;
}

void ImportCSVFile(TImportRun& run, const QList<TEntry>& assignment, bool firstLineNames)
{
    QString text = ReadText(run.FileName, TTextDecoding::BomElseUtf8);
    fl::ScopedWipe wipeText(text);
    qsizetype pos = 0;
    int line = 1;
    QString record;
    fl::ScopedWipe wipeRecord(record);
    if (firstLineNames) ReadCSVRecord(text, pos, run.FieldList, record, line);
    const exch::TFormatSettings& fs = exch::UserFormatSettings();
    while (ReadCSVRecord(text, pos, run.FieldList, record, line)) {
        if (record.isEmpty()) continue;
        const QStringList values = SplitCSVRecord(record, run.FieldList);
        if (values.isEmpty()) continue;
        auto entry = std::make_unique<TInfo2Item>();
        ++run.RunningNumber;
        TInfo2Items* folder = run.Target;
        try {
            for (const TEntry& row : assignment) {
                if (row.FlField == ifUndefined) continue;
                const QString value = ValueAt(values, row.CsvIndex).trimmed();
                double date = 0;
                switch (row.FlField) {
                case ifDescription: entry->SetID(value); break;
                case ifLogin: entry->SetLogin(value); break;
                case ifPassword: entry->SetPass(value); break;
                case ifURL: entry->SetURL(value); break;
                case ifModified:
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
        if (check.hasError()) throw Exception(QStringLiteral("Invalid XML format"));
    }
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    TInfo2Items read(nullptr, run.Target->PassFile());
    LoadCollectionFromXmlFile(stream, read);
    while (read.Count() > 0) run.Target->AddItem(read.Extract(read[0]));
}

void ImportConvertedFile(TImportRun& run, TConvertProc convert)
{
    {
        // UTF-16 without a byte-order mark would otherwise reach the converters as single bytes.
        QByteArray bytes = ReadWholeFile(run.FileName);
        fl::ScopedWipe wipe(bytes);
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0 && !bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF")) RaiseNul(nul);
    }
    QByteArray document;
    fl::ScopedWipe wipe(document);
    {
        QBuffer out(&document);
        out.open(QIODevice::WriteOnly);
        convert(run.FileName, &out);
    }
    LoadExchangeDocument(*run.Target, document);
}

namespace {

// Reads the exchange document entry by entry: the document's structure from the fast walker,
// each entry (and each folder's start tag) parsed on its own by the program's own XML parser
// and read by the same routine as the whole-document reader uses.
class TExchangeReader {
public:
    explicit TExchangeReader(const QByteArray& document) : FDocument(document), FWalker(document)
    {
        FWalker.RequirePlain();
    }
    ~TExchangeReader() { FParser.SecureClear(); }
    void Read(TInfo2Items& target);

private:
    QByteArrayView Slice(qsizetype from, qsizetype to) const
    {
        return QByteArrayView(FDocument.constData() + from, to - from);
    }
    // Reads on to the end of the element just started; the offset after it.
    qsizetype SkipElement()
    {
        const int depth = FWalker.Depth();
        for (;;) {
            const TXmlStreamWalker::TEvent e = FWalker.Next();
            if (e == TXmlStreamWalker::xeDone) throw TXmlFastWalker::Unsure();
            if (e == TXmlStreamWalker::xeEnd && FWalker.Depth() < depth) return FWalker.Position();
        }
    }
    void ReadLevel(TInfo2Items& into, int depth);

    const QByteArray& FDocument;
    TXmlFastWalker FWalker;
    TXmlParser FParser;
};

void TExchangeReader::Read(TInfo2Items& target)
{
    if (FWalker.Next() != TXmlStreamWalker::xeStart) throw TXmlFastWalker::Unsure();
    bool header = false, passwords = false;
    for (;;) {
        const TXmlStreamWalker::TEvent e = FWalker.Next();
        if (e == TXmlStreamWalker::xeText) continue;
        if (e != TXmlStreamWalker::xeStart) break;
        const QStringView name = FWalker.Name();
        if (!header && name.compare(u"header", Qt::CaseInsensitive) == 0) {
            header = true;
            const qsizetype begin = FWalker.TagBegin();
            FParser.LoadFromBytes(Slice(begin, SkipElement()));
            const TXmlNode* encrypted = FParser.Root()->GetChildNode(u"encrypted");
            // Sections encrypted on their own are left to the whole-document reader.
            if (HeaderTextToBool(encrypted ? encrypted->Value : QString(), false)) throw TXmlFastWalker::Unsure();
        } else if (!passwords && name.compare(u"passwords", Qt::CaseInsensitive) == 0) {
            if (!header) throw TXmlFastWalker::Unsure();
            passwords = true;
            // The first element inside is the top group, whose content is read.
            const int depth = FWalker.Depth();
            bool group = false;
            for (;;) {
                const TXmlStreamWalker::TEvent c = FWalker.Next();
                if (c == TXmlStreamWalker::xeEnd && FWalker.Depth() < depth) break;
                if (c != TXmlStreamWalker::xeStart) continue;
                if (group) {
                    SkipElement();
                    continue;
                }
                group = true;
                ReadLevel(target, 0);
            }
            if (!group) throw TXmlFastWalker::Unsure();
        } else {
            SkipElement();
        }
    }
    if (!header || !passwords || FWalker.Depth() != 0 || FWalker.Next() != TXmlStreamWalker::xeDone)
        throw TXmlFastWalker::Unsure();
}

void TExchangeReader::ReadLevel(TInfo2Items& into, int depth)
{
    // Neighbouring entries are parsed together inside a wrapper element, a few hundred at a
    // time: the parser's set-up costs more than a small entry.
    constexpr qsizetype kBatchBytes = 256 * 1024;
    qsizetype batchBegin = -1, batchEnd = -1;
    QByteArray batch;
    auto flush = [&] {
        if (batchBegin < 0) return;
        batch.clear();
        batch.reserve(batchEnd - batchBegin + 7);
        batch.append("<B>").append(Slice(batchBegin, batchEnd)).append("</B>");
        batchBegin = -1;
        FParser.LoadFromBytes(batch);
        fl::SecureClear(batch);
        for (const TXmlNode* node : FParser.Root()->ChildNodes()) {
            TInfo2Item* item = into.Add();
            LoadOldXmlItem(*item, *node);
            if (const TXmlNode* h = node->GetChildNode(u"hitems"))
                for (const TXmlNode* hn : h->ChildNodes()) LoadOldXmlItem(*item->HistoryItems().Add(), *hn);
        }
    };
    const int level = FWalker.Depth();
    for (;;) {
        const TXmlStreamWalker::TEvent e = FWalker.Next();
        if (e == TXmlStreamWalker::xeEnd && FWalker.Depth() < level) break;
        if (e != TXmlStreamWalker::xeStart) continue;
        const qsizetype begin = FWalker.TagBegin();
        const QByteArrayView tag = Slice(begin, FWalker.Position());
        if (tag.contains('=')) {
            FParser.LoadFromBytes(tag);
            const TXmlNode* node = FParser.Root();
            if (node->HasAttribute(u"name")) {
                const QString id = node->GetAttribute(u"name"), finger = node->GetAttribute(u"fingerprint");
                flush();
                TInfo2Item* folder = into.Add();
                folder->SetIsGroup(true);
                folder->SetID(id);
                folder->SetFingerPrint(finger.isEmpty() ? NewFingerPrint() : finger);
                ReadLevel(folder->SubItems(), depth + 1);
                continue;
            }
        }
        const qsizetype end = SkipElement();
        if (batchBegin < 0) batchBegin = begin;
        batchEnd = end;
        if (batchEnd - batchBegin >= kBatchBytes) flush();
    }
    flush();
}

} // namespace

void LoadExchangeDocument(TInfo2Items& target, const QByteArray& document)
{
    // What the fast reading set before it gave up is undone, dates of the folders above included.
    const int count = target.Count();
    std::vector<std::pair<TInfo2Item*, TDateTime>> above;
    for (TInfo2Item* p = target.Owner(); p; p = p->ParentItem()) above.emplace_back(p, p->CDate());
    try {
        TExchangeReader reader(document);
        reader.Read(target);
        return;
    } catch (const TXmlFastWalker::Unsure&) {
        while (target.Count() > count) target.Delete(target.Count() - 1);
        for (const auto& [item, date] : above) item->SetCDate(date);
    }
    LoadOldXmlPassStreamWithPassword(nullptr, target, document, QString());
}

// ---------------------------------------------------------------- foreign XML

namespace {

std::shared_ptr<TXmlDomDocument> LoadXmlFile(const QString& fileName)
{
    QByteArray bytes = ReadWholeFile(fileName);
    fl::ScopedWipe wipe(bytes);
    return LoadXmlDocument(bytes);
}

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

int IntOf(const QString& text)
{
    return VarToIntDef(QVariant(text.trimmed()), 0);
}

void SetStandardField(TInfo2Item* entry, int index, const QString& value)
{
    if (index >= 0 && index < entry->Fields().Count()) entry->Fields()[index]->SetValue(value);
}

void SetNamedField(TInfo2Item* entry, const char* name, const QString& value)
{
    entry->Fields().GetField(QLatin1String(name))->SetValue(value);
}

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
    return QStringLiteral("%1%2%3").arg(m, 2, 10, QLatin1Char('0')).arg(separator).arg(y, 4, 10, QLatin1Char('0'));
}

} // namespace

// Every whole pair of hexadecimal digits is one character code; codes of 0 are dropped.
QString DecodeHexText(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        bool ok = false;
        const uint code = text.mid(i, 2).toUInt(&ok, 16);
        if (ok && code > 0) result += QChar(char16_t(code));
    }
    return result;
}

void ImportKasperskyFile(TImportRun& run)
{
    const auto doc = LoadXmlFile(run.FileName);
    const IXMLNode database = doc->DocumentElement().FindChild(QStringLiteral("Database"));
    if (!database) throw Exception(InvalidDataText());
    TInfo2Items& top = *run.Target;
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
        if (days > 0) entry->SetEDate(entry->CDate() + days);
        const IXMLNode links = n.FindChild(QStringLiteral("LoginLinks"));
        if (links.ChildCount() > 0) {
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
            switch (IntOf(role.Attribute(QStringLiteral("RoleType")))) {
            case 2: SetStandardField(identity, 2, value); break;
            case 4: SetStandardField(identity, 3, value); break;
            case 6:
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
    for (int i = top.Count() - 1; i >= 0; --i) {
        TInfo2Item* item = top[i];
        const int parent = parentNumber.count(item) ? parentNumber[item] : 0;
        if (parent <= 0) continue;
        // A folder whose parent is itself or below it stays at the top level (the move refuses).
        if (TInfo2Item* group = findGroup(parent); group && group != item) item->SetCollection(&group->SubItems());
    }
    for (int i = top.Count() - 1; i >= 0; --i)
        if (top[i]->IsGroup() && top[i]->SubItems().Count() == 0) top.Delete(i);
}

namespace {

void ReadKeePassUrl(TInfo2Item* entry, const QString& value)
{
    auto after = [&](const QString& marker) -> QString {
        const qsizetype at = value.indexOf(marker, 0, Qt::CaseInsensitive);
        if (at < 0) return QString();
        const qsizetype from = at + marker.size();
        const qsizetype blank = value.indexOf(QLatin1Char(' '), from);
        return value.mid(from, blank < 0 ? -1 : blank - from).trimmed();
    };
    if (value.contains(QLatin1String("mstsc.exe"), Qt::CaseInsensitive)) {
        entry->SetInfoClass(icRDP);
        entry->SetImageIndex(123);
        if (value.contains(QLatin1String("v:"))) {
            const qsizetype from = value.indexOf(QLatin1String("v:")) + 2;
            const qsizetype blank = value.indexOf(QLatin1Char(' '), from);
            entry->SetURL(value.mid(from, blank < 0 ? -1 : blank - from).trimmed());
        }
    } else if (value.contains(QLatin1String("TeamViewer.exe"), Qt::CaseInsensitive)) {
        entry->SetInfoClass(icTeamViewer);
        entry->SetImageIndex(124);
        if (value.contains(QLatin1String("-id "), Qt::CaseInsensitive)) entry->SetURL(after(QStringLiteral("-id ")));
        if (value.contains(QLatin1String("-password "), Qt::CaseInsensitive))
            entry->SetPass(after(QStringLiteral("-password ")));
    } else {
        entry->SetURL(value);
    }
}

void ReadKeePassString(TInfo2Item* item, const QString& k, const QString& v)
{
    if (Same(k, QStringLiteral("Notes"))) item->SetComment(v);
    else if (Same(k, QStringLiteral("Password"))) item->SetPass(v);
    else if (Same(k, QStringLiteral("UserName"))) item->SetLogin(v);
    else if (Same(k, QStringLiteral("Title"))) item->SetID(v);
    else if (Same(k, QStringLiteral("TimeOtp-Secret-Base32"))) item->SetSecret(v);
    else if (Same(k, QStringLiteral("URL"))) ReadKeePassUrl(item, v);
    else {
        TPswField* field = item->Fields().Add();
        field->SetName(k);
        field->SetValue(v);
    }
}

QString KeePassSequence(QString sequence)
{
    sequence.replace(QLatin1Char('{'), QLatin1Char('<'));
    sequence.replace(QLatin1Char('}'), QLatin1Char('>'));
    sequence.replace(QLatin1String("<USERNAME>"), QLatin1String("<USER>"), Qt::CaseInsensitive);
    sequence.replace(QLatin1String("<PASSWORD>"), QLatin1String("<PASS>"), Qt::CaseInsensitive);
    sequence.replace(QLatin1String("<DELAY "), QLatin1String("<DELAY="), Qt::CaseInsensitive);
    return sequence;
}

void ReadKeePassNodes(TImportRun& run, TInfo2Items& into, const IXMLNode& parent)
{
    // The document's nesting is capped when it is parsed, so this recursion is bounded.
    for (int c = 0; c < parent.ChildCount(); ++c) {
        const IXMLNode node = parent.Child(c);
        const bool group = Same(node.NodeName(), QStringLiteral("Group"));
        if (!group && !Same(node.NodeName(), QStringLiteral("Entry"))) continue;
        TInfo2Item* item = into.Add();
        item->SetIsGroup(group);
        if (const IXMLNode times = node.FindChild(QStringLiteral("Times"))) {
            item->SetCDate(ParseXmlDateTime(GetChildNodeText(times, QStringLiteral("LastModificationTime"))));
            item->SetCreated(ParseXmlDateTime(GetChildNodeText(times, QStringLiteral("CreationTime"))));
            item->SetLastAccessed(ParseXmlDateTime(GetChildNodeText(times, QStringLiteral("LastAccessTime"))));
            if (VarToBoolDef(QVariant(GetChildNodeText(times, QStringLiteral("Expires")).trimmed()), false))
                item->SetEDate(ParseXmlDateTime(GetChildNodeText(times, QStringLiteral("ExpiryTime"))));
            item->SetUsageCount(IntOf(GetChildNodeText(times, QStringLiteral("UsageCount"))));
        }
        if (group) {
            item->SetImageIndex(kFolderImageIndex);
            item->SetID(GetChildNodeText(node, QStringLiteral("Name")));
            item->SetComment(GetChildNodeText(node, QStringLiteral("Notes")));
            ReadKeePassNodes(run, item->SubItems(), node);
            continue;
        }
        item->SetTemplate(kDefaultAutoTypeTemplate);
        for (int i = 0; i < node.ChildCount(); ++i) {
            const IXMLNode child = node.Child(i);
            if (Same(child.NodeName(), QStringLiteral("String"))) {
                const IXMLNode key = child.FindChild(QStringLiteral("Key"));
                const IXMLNode value = child.FindChild(QStringLiteral("Value"));
                if (!key || !value) continue;
                ReadKeePassString(item, key.Text(), value.Text());
            } else if (child.NodeName() == QLatin1String("AutoType")) {
                const QString sequence = GetChildNodeText(child, QStringLiteral("DefaultSequence"));
                if (sequence.isEmpty()) continue;
                item->SetTemplate(KeePassSequence(sequence));
            }
        }
        ++run.RunningNumber;
    }
}

} // namespace

void ImportKeePassTree(TImportRun& run)
{
    const auto doc = LoadXmlFile(run.FileName);
    const IXMLNode root = doc->DocumentElement().FindChild(QStringLiteral("Root"));
    if (!root) throw Exception(InvalidDataText());
    ReadKeePassNodes(run, *run.Target, root);
}

namespace {

// The values of a "Times" element; each one the first child of its name.
struct TKeePassTimes {
    enum { tmModified, tmCreated, tmAccessed, tmExpires, tmExpiry, tmUsage, tmCount };
    bool Seen = false;
    bool Has[tmCount] = {};
    QString Text[tmCount];

    static int Index(QStringView name)
    {
        static const char16_t* const kNames[tmCount] = {u"LastModificationTime", u"CreationTime", u"LastAccessTime",
                                                        u"Expires", u"ExpiryTime", u"UsageCount"};
        for (int i = 0; i < tmCount; ++i)
            if (name == QStringView(kNames[i])) return i;
        return -1;
    }
    // As the tree reader sets them; the modification date goes to the caller, which sets it
    // once the whole subtree stands.
    void Apply(TInfo2Item* item, double& modified) const
    {
        modified = ParseXmlDateTime(Text[tmModified]);
        item->SetCreated(ParseXmlDateTime(Text[tmCreated]));
        item->SetLastAccessed(ParseXmlDateTime(Text[tmAccessed]));
        if (VarToBoolDef(QVariant(Text[tmExpires].trimmed()), false)) item->SetEDate(ParseXmlDateTime(Text[tmExpiry]));
        item->SetUsageCount(IntOf(Text[tmUsage]));
    }
    void Wipe()
    {
        for (QString& t : Text) fl::SecureClear(t);
    }
};

struct TKeePassGroup {
    TInfo2Item* Item = nullptr;
    size_t Slot = 0;
    TKeePassTimes Times;
    bool NameSeen = false, NotesSeen = false;
    QString Name, Notes;
};

// One "String" or "AutoType" child of an entry, in document order.
struct TKeePassValue {
    bool Sequence = false;
    QString Key, Value;
};

struct TKeePassEntry {
    TKeePassTimes Times;
    std::vector<TKeePassValue> Values;
    // The "String" or "AutoType" element being read.
    bool KeySeen = false, ValueSeen = false, SequenceSeen = false;
    QString Key, Value, Sequence;
    void Reset()
    {
        Times.Wipe();
        Times = TKeePassTimes();
        for (TKeePassValue& v : Values) {
            fl::SecureClear(v.Key);
            fl::SecureClear(v.Value);
        }
        Values.clear();
        fl::SecureClear(Key);
        fl::SecureClear(Value);
        fl::SecureClear(Sequence);
    }
};

// Reads the document as a stream into the same items, in the same order and with the same values
// as the tree reader. Dates of modification raise the dates of the folders above, so they are set
// last, in the order the tree reader set them (each folder before its content).
template <class Walker>
class TKeePassStreamReader {
public:
    TKeePassStreamReader(TImportRun& run, const QByteArray& bytes) : FRun(run), FWalker(bytes) {}
    ~TKeePassStreamReader()
    {
        FEntry.Reset();
        for (TKeePassGroup& g : FGroups) WipeGroup(g);
    }
    void Read();

private:
    enum TKind { fkSkip, fkDocument, fkList, fkGroup, fkEntry, fkTimes, fkString, fkAutoType, fkText };
    struct TFrame {
        TKind Kind;
        TInfo2Items* List = nullptr; // fkList, fkGroup
        QString* Text = nullptr;     // fkText
        TKeePassTimes* Times = nullptr;
    };
    void Start(QStringView name);
    void End();
    bool StartItem(QStringView name, TInfo2Items& list);
    static void WipeGroup(TKeePassGroup& g)
    {
        g.Times.Wipe();
        fl::SecureClear(g.Name);
        fl::SecureClear(g.Notes);
    }

    TImportRun& FRun;
    Walker FWalker;
    std::vector<TFrame> FFrames;
    std::deque<TKeePassGroup> FGroups;
    TKeePassEntry FEntry;
    // Every item in the order the tree reader visited it, with its modification date if it has one.
    std::vector<std::pair<TInfo2Item*, std::optional<double>>> FDates;
    bool FRootSeen = false;
};

template <class Walker>
void TKeePassStreamReader<Walker>::Read()
{
    FFrames.reserve(32);
    for (;;) {
        switch (FWalker.Next()) {
        case TXmlStreamWalker::xeStart: Start(FWalker.Name()); break;
        case TXmlStreamWalker::xeEnd: End(); break;
        case TXmlStreamWalker::xeText:
            if (FFrames.back().Kind == fkText) *FFrames.back().Text += FWalker.Text();
            break;
        case TXmlStreamWalker::xeDone:
            if (!FRootSeen) throw Exception(InvalidDataText());
            for (const auto& [item, date] : FDates)
                if (date) item->SetCDate(*date);
            return;
        }
    }
}

template <class Walker>
bool TKeePassStreamReader<Walker>::StartItem(QStringView name, TInfo2Items& list)
{
    if (Same(name, u"Group")) {
        TInfo2Item* item = list.Add();
        item->SetIsGroup(true);
        TKeePassGroup& g = FGroups.emplace_back();
        g.Item = item;
        g.Slot = FDates.size();
        FDates.emplace_back(item, std::nullopt);
        FFrames.push_back({fkGroup, &item->SubItems()});
        return true;
    }
    if (Same(name, u"Entry")) {
        FEntry.Reset();
        FFrames.push_back({fkEntry, &list});
        return true;
    }
    return false;
}

template <class Walker>
void TKeePassStreamReader<Walker>::Start(QStringView name)
{
    if (FFrames.empty()) {
        FFrames.push_back({fkDocument});
        return;
    }
    TFrame& top = FFrames.back();
    switch (top.Kind) {
    case fkDocument:
        if (!FRootSeen && name == u"Root") {
            FRootSeen = true;
            FFrames.push_back({fkList, FRun.Target});
            return;
        }
        break;
    case fkList:
        if (StartItem(name, *top.List)) return;
        break;
    case fkGroup: {
        TKeePassGroup& g = FGroups.back();
        if (StartItem(name, *top.List)) return;
        if (!g.Times.Seen && name == u"Times") {
            g.Times.Seen = true;
            FFrames.push_back({fkTimes, nullptr, nullptr, &g.Times});
            return;
        }
        if (!g.NameSeen && name == u"Name") {
            g.NameSeen = true;
            FFrames.push_back({fkText, nullptr, &g.Name});
            return;
        }
        if (!g.NotesSeen && name == u"Notes") {
            g.NotesSeen = true;
            FFrames.push_back({fkText, nullptr, &g.Notes});
            return;
        }
        break;
    }
    case fkEntry:
        if (Same(name, u"String")) {
            FEntry.KeySeen = FEntry.ValueSeen = false;
            fl::SecureClear(FEntry.Key);
            fl::SecureClear(FEntry.Value);
            FFrames.push_back({fkString});
            return;
        }
        if (name == u"AutoType") {
            FEntry.SequenceSeen = false;
            fl::SecureClear(FEntry.Sequence);
            FFrames.push_back({fkAutoType});
            return;
        }
        if (!FEntry.Times.Seen && name == u"Times") {
            FEntry.Times.Seen = true;
            FFrames.push_back({fkTimes, nullptr, nullptr, &FEntry.Times});
            return;
        }
        break;
    case fkTimes: {
        const int i = TKeePassTimes::Index(name);
        if (i >= 0 && !top.Times->Has[i]) {
            top.Times->Has[i] = true;
            FFrames.push_back({fkText, nullptr, &top.Times->Text[i]});
            return;
        }
        break;
    }
    case fkString:
        if (!FEntry.KeySeen && name == u"Key") {
            FEntry.KeySeen = true;
            FFrames.push_back({fkText, nullptr, &FEntry.Key});
            return;
        }
        if (!FEntry.ValueSeen && name == u"Value") {
            FEntry.ValueSeen = true;
            FFrames.push_back({fkText, nullptr, &FEntry.Value});
            return;
        }
        break;
    case fkAutoType:
        if (!FEntry.SequenceSeen && name == u"DefaultSequence") {
            FEntry.SequenceSeen = true;
            FFrames.push_back({fkText, nullptr, &FEntry.Sequence});
            return;
        }
        break;
    case fkSkip:
    case fkText: break;
    }
    FFrames.push_back({fkSkip});
}

template <class Walker>
void TKeePassStreamReader<Walker>::End()
{
    const TFrame frame = FFrames.back();
    FFrames.pop_back();
    switch (frame.Kind) {
    case fkGroup: {
        TKeePassGroup& g = FGroups.back();
        TInfo2Item* item = g.Item;
        if (g.Times.Seen) {
            double modified = 0;
            g.Times.Apply(item, modified);
            FDates[g.Slot].second = modified;
        }
        item->SetImageIndex(kFolderImageIndex);
        item->SetID(g.Name);
        item->SetComment(g.Notes);
        WipeGroup(g);
        FGroups.pop_back();
        break;
    }
    case fkEntry: {
        TInfo2Item* item = frame.List->Add();
        item->SetIsGroup(false);
        std::optional<double> modified;
        if (FEntry.Times.Seen) {
            double value = 0;
            FEntry.Times.Apply(item, value);
            modified = value;
        }
        FDates.emplace_back(item, modified);
        item->SetTemplate(kDefaultAutoTypeTemplate);
        for (TKeePassValue& v : FEntry.Values) {
            if (v.Sequence) {
                if (!v.Value.isEmpty()) item->SetTemplate(KeePassSequence(v.Value));
                continue;
            }
            ReadKeePassString(item, v.Key, v.Value);
        }
        FEntry.Reset();
        ++FRun.RunningNumber;
        break;
    }
    case fkString:
        if (FEntry.KeySeen && FEntry.ValueSeen) FEntry.Values.push_back({false, FEntry.Key, FEntry.Value});
        break;
    case fkAutoType: FEntry.Values.push_back({true, QString(), FEntry.Sequence}); break;
    default: break;
    }
}

} // namespace

void ImportKeePassFile(TImportRun& run)
{
    QByteArray bytes = ReadWholeFile(run.FileName);
    fl::ScopedWipe wipe(bytes);
    // A file that fails part way leaves the collection as it was, as when nothing was read.
    TInfo2Items& target = *run.Target;
    const int count = target.Count();
    const int number = run.RunningNumber;
    auto undo = [&] {
        while (target.Count() > count) target.Delete(target.Count() - 1);
        run.RunningNumber = number;
    };
    try {
        try {
            TKeePassStreamReader<TXmlFastWalker> reader(run, bytes);
            reader.Read();
            return;
        } catch (const TXmlFastWalker::Unsure&) {
            undo();
        }
        TKeePassStreamReader<TXmlStreamWalker> reader(run, bytes);
        reader.Read();
    } catch (...) {
        undo();
        throw;
    }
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
        if (l == QLatin1String("<AmP_FILE>")) break;
    }
    if (first >= lines.size()) throw Exception(InvalidDataText());
    QByteArray xml = lines.mid(first).join(QLatin1Char('\n')).toUtf8();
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
                if (!current) continue;
                if (Same(name, QStringLiteral("Bezeichnung"))) current->SetID(value);
                else if (Same(name, QStringLiteral("Benutzername"))) current->SetLogin(value);
                else if (Same(name, QStringLiteral("Passwort1"))) current->SetPass(value);
                else if (Same(name, QStringLiteral("URL_Programm"))) current->SetURL(value);
                else if (Same(name, QStringLiteral("Kommentar"))) current->SetComment(value);
                else if (Same(name, QStringLiteral("Ablaufdatum")) && !value.isEmpty()) {
                    double date = 0;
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
        entry->SetID(card.HasAttribute(QStringLiteral("title")) ? card.Attribute(QStringLiteral("title"))
                                                                 : QStringLiteral("item_%1").arg(i));
        if (Same(card.Attribute(QStringLiteral("type")), QStringLiteral("note"))) {
            entry->SetInfoClass(icInformation);
            SetStandardField(entry, 0, ChildTextCI(card, QStringLiteral("notes")));
            continue;
        }
        const QString symbol = card.Attribute(QStringLiteral("symbol"));
        TInfoClass kind = icPassword;
        if (Same(symbol, QStringLiteral("bank"))) kind = icECCard;
        else if (Same(symbol, QStringLiteral("credit_card"))) kind = icCreditCard;
        else if (Same(symbol, QStringLiteral("cd"))) kind = icLicense;
        if (kind != icPassword) entry->SetInfoClass(kind);
        for (int f = 0; f < card.ChildCount(); ++f) {
            const IXMLNode field = card.Child(f);
            if (!field.HasAttribute(QStringLiteral("name"))) continue;
            const QString name = field.Attribute(QStringLiteral("name"));
            const QString value = field.Text();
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
        if (line.startsWith(QLatin1String("uuid="))) {
            ++run.RunningNumber;
            current = run.Target->Add();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        if (!current) throw EAbort();
        const QString key = line.left(eq).toString();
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
    if (v.isString()) set(v.toString());
}

// An integer from a JSON number or a string of digits.
bool JsonInt(const QJsonObject& object, const QString& path, int& result)
{
    const QJsonValue v = JsonPath(object, path);
    if (v.isDouble()) {
        const double d = v.toDouble();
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
    if (root.value(QStringLiteral("encrypted")).toBool(false)) throw Exception(InvalidDataText());
    TInfo2Items& top = *run.Target;
    const int firstNew = top.Count();
    for (const QJsonValue f : root.value(QStringLiteral("folders")).toArray()) {
        const QJsonObject folderObj = f.toObject();
        TInfo2Item* folder = top.Add();
        folder->SetIsGroup(true);
        folder->SetImageIndex(kFolderImageIndex);
        SetText(folderObj, QStringLiteral("name"), [&](const QString& s) { folder->SetID(s); });
        SetText(folderObj, QStringLiteral("id"), [&](const QString& s) { folder->SetFingerPrint(s); });
    }
    auto findFolder = [&](const QJsonValue& id) -> TInfo2Items& {
        if (id.isString())
            for (int i = firstNew; i < top.Count(); ++i)
                if (top[i]->IsGroup() && Same(top[i]->FingerPrint(), id.toString())) return top[i]->SubItems();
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
            if (JsonInt(item, QStringLiteral("card.expMonth"), month) && JsonInt(item, QStringLiteral("card.expYear"), year)) {
                TDateTime date;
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
            for (const auto& [path, field] : map)
                SetText(item, QLatin1String(path), [&](const QString& s) { SetNamedField(entry, field, s); });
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
                FPos = end + 1;
            } else if (!ReadCSVRecord(FText, FPos, FSettings, FRecord, FLine)) {
                return false;
            }
            record = &FRecord;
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
        for (qsizetype i = 0; i < Names.size(); ++i)
            if (Same(Names.at(i).trimmed(), name)) return int(i);
        return -1;
    }
};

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
        if (header) throw EAbort();
        return;
    }
    if (header) {
        const QString trimmed = record->trimmed();
        if (trimmed.isEmpty()) throw EAbort();
        TFieldListSettings own;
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
    if (i < 0) return def;
    return ValueAt(values, i).trimmed();
}

} // namespace

// Comma-separated, double-quoted, split only at delimiters (a blank inside a value stays in it).
static void UseStrictCommaQuoted(TFieldListSettings& settings)
{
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
        Need(v, 6);
        TInfo2Item* entry = run.Target->Add();
        ++run.RunningNumber;
        entry->SetID(v[0]);
        entry->SetURL(v[1]);
        if (!v[2].trimmed().isEmpty()) entry->SetSecret(v[2].trimmed());
        entry->SetComment(v[3]);
        entry->SetLogin(v[4]);
        entry->SetPass(v[5]);
    });
}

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
            fl::DecodeDate(fl::Date(), y, m, d);
            bool ok = false;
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

void ImportMatesoFile(TImportRun& run)
{
    run.FieldList.Delimiter = QLatin1Char(';');
    run.FieldList.StrictDelimiter = true;
    TFieldListSettings records = run.FieldList;
    records.QuoteChar = QLatin1Char('"');
    records.HasQuote = true;
    const TFieldListSettings saved = run.FieldList;
    run.FieldList = records;
    struct Restore {
        TImportRun& r;
        TFieldListSettings s;
        ~Restore() { r.FieldList = s; }
    } restore{run, saved};
    ReadFixedLayout(run, TTextDecoding::BomElseUtf8, false, true, [&](const QStringList& v, const THeader& head) {
        QString path = Custom3Value(v, head, QStringLiteral("V7 Ordnerpfad"), QString());
        if (path.isEmpty()) path = Custom3Value(v, head, QStringLiteral("Organisationseinheit"), QString());
        TInfo2Item* entry = ForceMatesoPath(*run.Target, path).Add();
        ++run.RunningNumber;
        entry->SetID(QStringLiteral("Entry #%1").arg(run.RunningNumber));
        for (qsizetype i = 0; i < head.Names.size() && i < v.size(); ++i) {
            const QString name = head.Names.at(i).trimmed();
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
    ReadFixedLayout(run, TTextDecoding::BomOrUtf8Only, true, false, [&](const QStringList& v, const THeader&) {
        Need(v, 8);
        TInfo2Item* entry = ForceTopFolder(*run.Target, v[1].trimmed()).Add();
        ++run.RunningNumber;
        if (Same(v[0], QStringLiteral("RDP"))) {
            entry->SetInfoClass(icRDP);
            entry->SetImageIndex(123);
        } else if (Same(v[0], QStringLiteral("Info"))) {
            entry->SetInfoClass(icInformation);
            entry->SetImageIndex(131);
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
        if (v[0].trimmed().isEmpty()) return;
        TInfo2Item* entry = ForceTopFolder(*run.Target, v[0].trimmed()).Add();
        ++run.RunningNumber;
        entry->SetID(v[1]);
        const QString type = v[4];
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
        const bool info = Same(type, QStringLiteral("Information"));
        const QString content = info ? Custom3Value(v, head, QStringLiteral("Inhalt"), QString()) : QString();
        const QString user = info ? QString() : Custom3Value(v, head, QStringLiteral("Benutzer"), QString());
        const QString pass = info ? QString() : Custom3Value(v, head, QStringLiteral("Kennwort"), QString());
        const QString notes = info ? QString() : Custom3Value(v, head, QStringLiteral("Anmerkungen"), QString());
        const QString url = info ? QString() : Custom3Value(v, head, QStringLiteral("Standard-URL/Datei"), QString());
        const QString category = Custom3Value(v, head, QStringLiteral("Kategorie"), QString());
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
    if (TConvertProc convert = ImportFormatConverter(format)) {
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
    default: throw Exception(QStringLiteral("This format is not read here."));
    }
    RunImporter(run, reader);
}

// ---------------------------------------------------------------- after reading

namespace {

bool IsGuidText(const QString& text)
{
    return !text.isEmpty() && !QUuid::fromString(text).isNull();
}

void CollectFingerprints(const TInfo2Items& list, QSet<QString>& into)
{
    std::vector<const TInfo2Items*> stack{&list};
    while (!stack.empty()) {
        const TInfo2Items* l = stack.back();
        stack.pop_back();
        for (const auto& item : *l) {
            if (!item->FingerPrint().isEmpty()) into.insert(item->FingerPrint().toUpper());
            if (item->IsGroup()) stack.push_back(&item->SubItems());
        }
    }
}

} // namespace

void PrepareImportedItems(TInfo2Items& items, const TPassFile* database, bool skipDuplicates)
{
    QSet<QString> known;
    if (database) {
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
                item->SetFingerPrint(NewFingerPrint());
            } else if (known.contains(finger.toUpper())) {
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
    std::vector<std::pair<TInfo2Items*, int>> walk{{&items, 0}};
    while (!walk.empty()) {
        auto& [list, index] = walk.back();
        if (index >= list->Count()) {
            walk.pop_back();
            continue;
        }
        TInfo2Item* item = (*list)[index++];
        QString key = item->FingerPrint().toUpper();
        while (seen.contains(key) || known.contains(key)) {
            item->SetFingerPrint(NewFingerPrint());
            key = item->FingerPrint().toUpper();
        }
        seen.insert(key);
        if (item->IsGroup()) walk.push_back({&item->SubItems(), 0});
    }
}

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
    std::vector<Frame> frames{{&item->SubItems(), &match->SubItems(), item->SubItems().Count() - 1}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next < 0) {
            frames.pop_back();
            continue;
        }
        TInfo2Item* child = (*f.from)[f.next--];
        TInfo2Items* into = f.into;
        if (TInfo2Item* m = child->IsGroup() ? FindImportFolder(*into, child->ID()) : nullptr) {
            frames.push_back({&child->SubItems(), &m->SubItems(), child->SubItems().Count() - 1});
        } else {
            child->SetCollection(into);
        }
    }
}

void LandImportedItems(TInfo2Items& items, TInfo2Items& target)
{
    for (int i = items.Count() - 1; i >= 0; --i)
        if (i < items.Count()) MergeImportedItem(items[i], target);
}
