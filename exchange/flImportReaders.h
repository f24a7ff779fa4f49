#pragma once
// The readers behind the import wizard, free of any widget: each reads one source file into a
// temporary folder collection and reports by the wizard's result text. The wizard, the fuzz target
// and the benchmark share them.
#include "exchange/Converters.h"
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TInfo2Item;
class TInfo2Items;
class TPassFile;

// A text that does not decode (invalid UTF-8, a NUL character); names the byte offset.
FL_DECLARE_EXCEPTION(EEncodingError, Exception)
// A value read by a position the record does not have.
FL_DECLARE_EXCEPTION(EListError, Exception)

extern const QString txtImported;    // "Passwords successfully imported!"
extern const QString txtImportError; // "Import Error"
extern const QString IDS_410;        // "Not all passwords imported!"
// The text of the data error of the formats ("The data is invalid.").
QString InvalidDataText();

// The 25 source formats by their index in the wizard's format list.
enum TImportFormat {
    ifmOwnXML, ifmCSV, ifmDatabase, ifmKaspersky, ifmKeePass, ifmPasswordSafe, ifmAmP, ifmStickyPassword,
    ifm1Password, ifmLastPass, ifmAnyPassword, ifmRoboForm, ifmMSecure, ifmKeeper, ifmDashlane,
    ifmPasswordAgent, ifmSafeInCloud, ifmSplashID, ifmZoho, ifmCustom1, ifmMateso, ifmCustom2, ifmCustom3,
    ifmBitDefender, ifmBitwarden
};
constexpr int kImportFormatCount = 25;
// The exact texts of the format list (also the open dialog's filter names).
QStringList ImportFormatTexts();
// The converter of a format that goes through the exchange document; null for the others.
TConvertProc ImportFormatConverter(int format);

// How one record is split into values.
struct TFieldListSettings {
    QChar Delimiter = QLatin1Char(',');
    QChar QuoteChar = QLatin1Char('"');
    bool HasQuote = true;
    bool StrictDelimiter = false;
};

// One import: the source, the collection it fills, the running entry number, the splitting
// settings that stay for later imports of the same wizard, and the result text.
struct TImportRun {
    QString FileName;
    TInfo2Items* Target = nullptr;
    int RunningNumber = 0;
    TFieldListSettings FieldList;
    QString ResultText;
};

// ---- text and records ----
enum class TTextDecoding {
    BomElseUtf8,    // a byte-order mark decides, else strict UTF-8
    BomElseAnsi,    // a byte-order mark decides, else UTF-8 when valid, else the ANSI code page
    BomOrUtf8Only,  // the whole file decoded as UTF-8 when valid, else the ANSI code page
};
// Raises EEncodingError for invalid UTF-8 (where no fallback applies) and for a NUL character.
QString DecodeImportText(const QByteArray& bytes, TTextDecoding decoding);
// Reads the next record from pos: up to a line feed outside quotes, without it and without a
// carriage return right before it; a last line without a line break is read whole. False at the
// end of the text. A quoted value still open at the end raises, naming the line it began on.
bool ReadCSVRecord(const QString& text, qsizetype& pos, const TFieldListSettings& settings, QString& record,
                   int& line);
// Splits a record into values.
QStringList SplitCSVRecord(const QString& record, const TFieldListSettings& settings);

// ---- folders ----
// The first folder of that name (without regard to case); entries are never matched.
TInfo2Item* FindImportFolder(const TInfo2Items& list, const QString& name);
// The folder below root for a path of backslash-separated names (created as needed).
TInfo2Items& ForceEntryPath(TInfo2Items& root, const QString& path);
TInfo2Items& ForceTopFolder(TInfo2Items& root, const QString& name);
TInfo2Items& ForceMatesoPath(TInfo2Items& root, const QString& path);

// ---- the CSV column assignment ----
enum TImportField {
    ifUndefined, ifDescription, ifImportance, ifLogin, ifPassword, ifURL, ifModified, ifExpired, ifSequence,
    ifAuthor, ifComments, ifCategory, ifTags, ifUUID, ifCustomField, ifEntryPath
};
constexpr int kImportFieldCount = 16;
QString ImportFieldName(TImportField field);
struct TEntry {
    int CsvIndex = 0;
    QString CsvName;
    TImportField FlField = ifUndefined;
};
// The grid rows from the file's first line (the settings are the delimiter and qualifier in
// force); with automatic assignment the names choose the targets.
QList<TEntry> AssignCSVColumnsFromFile(const QString& fileName, const TFieldListSettings& settings, bool automatic);
// The target a column name gets by automatic assignment.
TImportField AutoAssignField(const QString& csvName);
// Imports the file with the assignment (raises; the runner reports).
void ImportCSVFile(TImportRun& run, const QList<TEntry>& assignment, bool firstLineNames);

// ---- helpers of the foreign formats ----
// Every whole pair of hexadecimal digits is a character code; codes of 0 are dropped.
QString DecodeHexText(const QString& text);

// ---- the routes ----
void ImportOwnXMLFile(TImportRun& run);
// The exchange document stays in memory between converter and reader.
void ImportConvertedFile(TImportRun& run, TConvertProc convert);
// Reads an exchange document's entries into target as the reader of the older XML database
// layout does (no database, empty password), entry by entry where the document is plain; the
// errors are that reader's.
void LoadExchangeDocument(TInfo2Items& target, const QByteArray& document);
void ImportKasperskyFile(TImportRun& run);
// Reads the file as a stream; a file that fails part way leaves the collection as it was.
void ImportKeePassFile(TImportRun& run);
// The same through a whole document tree: the reference the stream reader is held to.
void ImportKeePassTree(TImportRun& run);
void ImportAmPFile(TImportRun& run);
void ImportSafeInCloudFile(TImportRun& run);
void Import1PasswordFile(TImportRun& run);
void ImportBitwardenFile(TImportRun& run);
void ImportLastPassFile(TImportRun& run);
void ImportZohoFile(TImportRun& run);
void ImportBitDefenderFile(TImportRun& run);
void ImportMatesoFile(TImportRun& run);
void ImportCustom1File(TImportRun& run);
void ImportCustom2File(TImportRun& run);
void ImportCustom3File(TImportRun& run);

// Runs a reader by the result convention: txtImported when it ends, IDS_410 after an abort,
// txtImportError, ": " and the reason otherwise. Whatever was read stays in the collection.
template <class F>
void RunImporter(TImportRun& run, F&& reader);
// The reader of a format (not CSV, not database files) run by the result convention. An exception
// that leaves a converter is not caught.
void RunImportRoute(int format, TImportRun& run);

// ---- after reading ----
// Fingerprints: those the database already has are dropped ("Skip duplicates") or renewed, as are
// those an earlier item of the collection carries and those that are no GUID; entries with user
// name and password but no sequence get the default one.
void PrepareImportedItems(TInfo2Items& items, const TPassFile* database, bool skipDuplicates);
// Entries of all folders (folders not counted).
int CountImportedEntries(const TInfo2Items& items);
// Moves the collection's top-level items, from the last to the first, into target; a folder named
// like a folder of the target is merged into it.
void LandImportedItems(TInfo2Items& items, TInfo2Items& target);
void MergeImportedItem(TInfo2Item* item, TInfo2Items& target);

template <class F>
void RunImporter(TImportRun& run, F&& reader)
{
    try {
        reader(run);
        run.ResultText = txtImported;
    } catch (const EAbort&) {
        run.ResultText = IDS_410;
    } catch (const Exception& e) {
        run.ResultText = txtImportError + QStringLiteral(": ") + e.Message();
    } catch (const std::exception& e) {
        run.ResultText = txtImportError + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
}
