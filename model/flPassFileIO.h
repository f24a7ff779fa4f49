#pragma once
// Opening and saving a database of each file kind with a given 32-byte key, the zip container's
// database member, and the encrypted string-list file kept beside a database (".fav").
#include "model/flDatabaseFiles.h"
#include "model/flKeyTypes.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QIODevice;
class TPassFile;
struct TCurFile;

TKey256 MakeFileKey(const QString& APassword, const TKey256* AExternalKey, TKDFType AKDFType, const QString& ASalt,
                    int AIterations);
bool SameKey256(const TKey256& A, const TKey256& B);

// Each returns a loaded database (its Loaded step run) or raises; nothing half-built escapes.
std::unique_ptr<TPassFile> LoadPassFileFromStream(QIODevice& AStream, const TKey256& AKey);
std::unique_ptr<TPassFile> LoadPassFileWithPassword(QIODevice& AStream, const QString& APassword,
                                                    const TKey256* AExternalKey);
std::unique_ptr<TPassFile> LoadPassFileFromFile(const QString& AFileName, const TKey256& AKey);
std::unique_ptr<TPassFile> LoadPassFileFromZipStream(QIODevice& AZipStream, const TKey256& AKey);
std::unique_ptr<TPassFile> LoadPassFileFromZipFile(const QString& AFileName, const TKey256& AKey);

void SavePassFileToStream(QIODevice& AStream, const TPassFile& APassFile, const TKey256& AKey);
// Through a temporary file beside the target; secret mode 0600.
void SavePassFileToFile(const QString& AFileName, const TKey256& AKey, const TPassFile& APassFile);
// Replaces the "_database.frld" member and keeps every other member. A file at the path that is
// not a zip container raises and is left as it was.
// Members named in ADropMembers are left out of the written container.
void SavePassFileToZip(const QString& AZipFileName, const TKey256& AKey, const TPassFile& APassFile,
                       const QStringList& ADropMembers = {});

// Reader by file kind ("the upper-case XML reader" for ftFRLX); ftUnknown is refused.
std::unique_ptr<TPassFile> LoadDatabaseFile(const QString& AFileName, TFileType AFileType, const TKey256& AKey);
// The open road's reader with a password and an optional key file: the record's header values
// are read again from its local file (a legacy or upper-case XML file keeps kdfLMD), the key is
// made from them and stored in Key, and the database is read by its kind. Then
// RebindKeyToFingerPrint, so the next save writes a header that opens with the same password.
std::unique_ptr<TPassFile> OpenDatabaseWithPassword(TCurFile& ACurFile, const QString& APassword,
                                                    const TKey256* AExternalKey);
// The header's fingerprint is the salt of a PBKDF2 key. A file whose header carried none was
// keyed with the empty salt and has a new fingerprint after loading: the record's salt becomes
// that fingerprint and Key is made again from the password. A zip container's documents are
// re-encrypted at once (the container is replaced durably), so they follow the key. A read-only
// record, another key derivation, or a salt that already matches leaves everything as it was.
void RebindKeyToFingerPrint(TCurFile& ACurFile, const TPassFile& APassFile, const QString& APassword,
                            const TKey256* AExternalKey);
// Writer by the record's kind, through "<local name>.temp" moved over the database. Under PBKDF2
// a record whose salt is not the database's fingerprint is refused before anything is written:
// the file would not open again. ftFRLX and
// ftUnknown are refused. A legacy database whose key derivation the legacy layout cannot record
// (PBKDF2) is written as ".frld" beside it; the record's FileType and LocalFileName follow.
void SaveDatabaseFile(TCurFile& ACurFile, TPassFile& APassFile);
// What a caller adds to the writer's steps: zip members to leave out of the new container, and a
// step that runs once the temporary file is complete and before it replaces the database (it may
// add to the temporary file; raising leaves the database as it was).
struct TSaveDatabaseExtras {
    QStringList DropMembers;
    std::function<void(const QString& ATempFileName)> BeforeReplace;
};
void SaveDatabaseFile(TCurFile& ACurFile, TPassFile& APassFile, const TSaveDatabaseExtras& AExtras);
// The temporary file of a save beside ATarget: the extension becomes ".temp"; a database that is
// itself named "*.temp" gets another ".temp" so the two never coincide.
QString SaveTempFileName(const QString& ATarget);

void SaveStringsEncrypted(const QStringList& AStrings, const QString& AFileName);
// Clears the list; reads the file when it exists.
void LoadStringsEncrypted(QStringList& AStrings, const QString& AFileName);
