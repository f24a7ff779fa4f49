#pragma once
// The clear-text export formats (CSV, text, HTML) and the two exports through the model's
// writers (generic XML, encrypted database). Every file goes through a 0600 temporary file beside
// the target that replaces it only when complete: a failure leaves no file and an existing
// target as it was.
#include "model/flKeyTypes.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>
#include <QStringList>
#include <functional>

class QIODevice;
class TInfo2Item;
class TInfo2Items;
class TPassFile;
class TPswField;
struct TCurFile;

// Which entries of the walked collection are written (the entries card of the wizard).
struct TExportScope {
    bool All = true;             // "All entries in the database"
    bool CurrentView = false;    // "Entries in the active view"
    bool Recursive = false;      // "Include sub-folders"
    bool SelectedEntries = false; // "Selected entries only"
    bool IsInExportScope(const TInfo2Item& item) const;
    // A folder of the walk is descended into.
    bool Descends() const { return All || Recursive; }
};

struct TCsvOptions {
    // Field codes 1..13 of the checked fields, in column order, and their captions.
    QList<int> Fields;
    QStringList Captions;
    QString Delimiter = QStringLiteral(";"); // first character; empty: ","
    QString Qualifier = QStringLiteral("\""); // first character; empty: the double quote
    bool FirstLine = true;
    bool IncludePaths = false;
};

// The print-layout flags the text export follows.
struct TTextOptions {
    QString Title;          // "PrintLayout"/"Title"
    QString DatabaseName;   // the database's display name (its file-name part is written)
    QString DatabaseComments;
    bool Description = true, Importance = true, Password = true, CreationDate = true, ExpiryDate = true,
         UserName = true, URL = true, Comment = true, Category = true;
};

struct THtmlOptions {
    QString AppTitle;
    QString LocalFileName; // the database's local file (its name is the heading)
    QString DisplayName;
};

// Joins one CSV line: values with the qualifier, the delimiter or a character 1..32 are
// qualified (inner qualifiers doubled); one empty value gives two qualifiers.
QString JoinCsvLine(const QStringList& values, QChar delimiter, QChar qualifier);
// The value of a CSV field code for an entry.
QString CsvFieldValue(const TInfo2Item& entry, int code);

// The name of the folder that owns the collection, the root's name at the top.
QString GetFolderName(const TInfo2Items& collection);
// The root's name and the folders from the top down to the owner, joined by "\".
QString GetFolderPath(const TInfo2Items& collection);
// Trimmed; a ":" appended unless empty or already there.
QString FormatFieldLabel(const QString& text);
// A date field that holds a day number, as the date the chosen language writes (empty for a day
// number that names no date); false for any other field or value, which shows as it is. The
// report and the HTML export, which people read, show date fields through this one routine.
bool DateFieldText(const TPswField& field, QStringView value, QString& text);

// Writers onto an open device (UTF-8; the text and CSV without byte-order mark, HTML with one).
void WriteCSV(QIODevice& out, TInfo2Items& collection, const TExportScope& scope, const TCsvOptions& options);
void WriteText(QIODevice& out, TInfo2Items& collection, const TExportScope& scope, const TTextOptions& options);
void WriteHTML(QIODevice& out, TInfo2Items& collection, const TExportScope& scope, const THtmlOptions& options);

// Writes a target through a secret temporary file; the writer fills the device. Raises with the
// file name when the target cannot be written; the target is replaced only on success.
void WriteExportFile(const QString& target, const std::function<void(QIODevice&)>& writer);

// The database's entry tree as generic collection XML, folders and entries asked by the filter.
using TExportFilter = std::function<bool(const TInfo2Item& item)>;
void ExportXMLFile(const QString& target, TPassFile& database, const TExportFilter& filter);
// A new encrypted container holding the database under its own key; the filter decides which
// entries and folders remain. No member of an old target survives.
void ExportEncryptedDatabaseFile(const QString& target, TPassFile& database, const TKey256& key,
                                 const TExportFilter& filter);

// Tests: called after every block the writers hand to the file (bytes so far); a hook that ends
// the process leaves a half-written temporary file only.
void SetExportWriteHook(void (*hook)(qint64 written));
