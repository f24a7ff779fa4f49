/*
 * Records which entries were created, changed or deleted offline and stores these records with the
 * database. Updates and deletions first drop the earlier records of the same fingerprint, then
 * append a new pending one. Loading and saving look at the database file on disk to choose between
 * a zip member and a side file, so on a save the database must already be in place. The remembered
 * database name is the target of Save and leads a temporary file back to the right side file.
 */
#include "server/flOfflineRecorder.h"

#include "model/flDatabaseFiles.h"
#include "model/flCurFile.h"
#include "model/flPassFileIO.h"
#include "model/flZipFile.h"

#include <QBuffer>
#include <QFileInfo>

// The names stand in the order of the TOfflineAction values; keep both in step, since the class
// description gets only this list to name them.
const QStringList& OfflineActionNames()
{
    static const QStringList names{QStringLiteral("oaCreate"), QStringLiteral("oaUpdate"), QStringLiteral("oaDelete")};
    return names;
}

const QStringList& OfflineItemStatusNames()
{
    static const QStringList names{QStringLiteral("oiPending"), QStringLiteral("oiPosted"), QStringLiteral("oiFailed")};
    return names;
}

const TClassInfo& TOfflineItem::StaticClassInfo()
{
    using T = TOfflineItem;
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TOfflineItem"))
                                       .Enumeration(QStringLiteral("Action"), &T::Action, OfflineActionNames())
                                       .String(QStringLiteral("GUID"), &T::GUID)
                                       .DateTime(QStringLiteral("Time"), &T::Time)
                                       .Enumeration(QStringLiteral("Status"), &T::Status, OfflineItemStatusNames())
                                       .Build();
    return info;
}

// Copies field by field, so a new field of the item has to be added here as well as in the class
// description.
void TOfflineItem::Assign(const TOfflineItem& source)
{
    Action = source.Action;
    GUID = source.GUID;
    Time = source.Time;
    Status = source.Status;
}

// Only the items are described here; the remembered database name is not, so it has to be set
// again by InitDB or LoadFromFile.
const TClassInfo& TOfflineRecorder::StaticClassInfo()
{
    using T = TOfflineRecorder;
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TOfflineRecorder"))
                                       .Inherit<TCustomSettingsContainer>()
                                       .Object(QStringLiteral("OfflineItems"), &T::OfflineItems)
                                       .Build();
    return info;
}

namespace {

// A missing file, a folder or a failing detection all count as no zip, which sends the journal to
// the side file.
bool IsZipDatabase(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile()) return false;
    try {
        return DetectFileType(fileName) == ftFRLE;
    } catch (...) {
        return false;
    }
}

// Compares absolute paths as text, so neither file has to exist, but links are not resolved and
// case matters.
bool SameFile(const QString& a, const QString& b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

QString TOfflineRecorder::SideFileName(const QString& databaseFile) const
{
    QString base = databaseFile;
    // "db.temp" of "db.frld" is db.offline; a database itself named "x.temp" saves through
    // "x.temp.temp", whose journal must still be x.offline.
    if (!FDatabaseFileName.isEmpty() && SameFile(SaveTempFileName(FDatabaseFileName), databaseFile))
        base = FDatabaseFileName;
    // Only the last extension is dropped: "dir/my.db.frld" gives "dir/my.db.offline".
    const QFileInfo info(base);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".offline");
}

// Records with the status oiPosted or oiFailed do not count; a single pending one is enough.
bool TOfflineRecorder::MustPostToServer() const
{
    for (const auto& item : OfflineItems)
        if (item->Status == oiPending) return true;
    return false;
}

// The name is remembered even when the file does not exist yet, so that a later Save knows its
// target. The result of the load is not passed on.
void TOfflineRecorder::InitDB(const QString& fileName)
{
    FDatabaseFileName = fileName;
    if (QFileInfo::exists(fileName)) LoadFromFile(fileName);
}

bool TOfflineRecorder::LoadFromFile(const QString& fileName)
{
    FDatabaseFileName = fileName;
    FModified = false;
    try {
        if (IsZipDatabase(fileName)) {
            TZipArchive zip(fileName, TZipArchive::zmRead);
            const int index = zip.IndexOf(kZipJournalMember);
            if (index < 0) return true;
            // QBuffer works on this array without copying it, so bytes must live as long as the
            // buffer.
            QByteArray bytes = zip.Read(index);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            LoadFromStream(buffer);
            return true;
        }
        const QString side = SideFileName(fileName);
        if (!QFileInfo::exists(side)) return true;
        // The base load shares the file with readers and notes a side file it could not read,
        // so that the next save keeps it beside the new one.
        const bool loaded = TCustomSettingsContainer::LoadFromFile(side);
        // Cleared again after the base load, so that a journal just read counts as unmodified
        // whatever the load did to the flag.
        FModified = false;
        return loaded && UnreadableFile().isEmpty();
    } catch (...) {
        FModified = false;
        return false;
    }
}

void TOfflineRecorder::SaveToFile(const QString& fileName)
{
    if (IsZipDatabase(fileName)) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // The journal is written to memory before the archive is opened, so a failure here leaves
        // the database untouched.
        SaveToStream(buffer);
        TZipArchive zip(fileName, TZipArchive::zmModify);
        const int index = zip.IndexOf(kZipJournalMember);
        // The old member goes first, or the archive would hold two of the same name.
        if (index >= 0) zip.Delete(index);
        zip.Add(kZipJournalMember, buffer.data(), true);
        zip.Commit();
        // Cleared only after Commit, so a save that throws leaves the journal marked as modified.
        FModified = false;
        return;
    }
    // Written in place, a kill in the middle would lose every record: the base writes a
    // temporary file, flushes it and renames it over the side file.
    TCustomSettingsContainer::SaveToFile(SideFileName(fileName));
}

void TOfflineRecorder::Save() { SaveToFile(FDatabaseFileName); }

bool TOfflineRecorder::RemoveRecords(const QString& fingerPrint)
{
    bool created = false;
    // Runs from the end because Delete moves the later items down, and a forward loop would skip
    // the one after each removal.
    for (int i = OfflineItems.Count() - 1; i >= 0; --i) {
        const TOfflineItem* item = OfflineItems.Items(i);
        if (item->GUID.compare(fingerPrint, Qt::CaseInsensitive) != 0) continue;
        if (item->Action == oaCreate) created = true;
        OfflineItems.Delete(i);
    }
    return created;
}

// Does not look for earlier records: an update or deletion removes them before the call, and an
// insertion relies on its fingerprint being new.
void TOfflineRecorder::Append(TOfflineAction action, const QString& fingerPrint)
{
    TOfflineItem* item = OfflineItems.Add();
    item->Action = action;
    item->GUID = fingerPrint;
    item->Time = fl::Now();
    item->Status = oiPending;
    FModified = true;
}

void TOfflineRecorder::RecordInsert(const QString& fingerPrint) { Append(oaCreate, fingerPrint); }

// An entry created offline stays a creation when it is changed: insert X, then update X leaves one
// oaCreate with the later time, not an oaUpdate.
void TOfflineRecorder::RecordUpdate(const QString& fingerPrint)
{
    Append(RemoveRecords(fingerPrint) ? oaCreate : oaUpdate, fingerPrint);
}

// Whether a creation was removed does not matter here: insert X, then delete X leaves one
// oaDelete.
void TOfflineRecorder::RecordDelete(const QString& fingerPrint)
{
    RemoveRecords(fingerPrint);
    Append(oaDelete, fingerPrint);
}
