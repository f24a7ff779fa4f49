/*
 * Opens and saves databases in their several container kinds, picked by file type. Opening with a
 * password derives the key from the file's own settings, loads the content, and then tries to tie
 * the key to the database's fingerprint. A TCurFile carries key, salt, type and file name from
 * opening to saving, so its fields have to stay in step with each other and with the file on disk.
 * SaveDatabaseFile builds the result in a temporary file and replaces the target only once that
 * file is complete. The last two functions keep encrypted string lists.
 */
#include "model/flPassFileIO.h"
#include "model/flDatabaseRekey.h"
#include "platform/flLanguageData.h"

#include "model/flModelUtils.h"

#include "model/FileFunctions.h"
#include "model/flCurFile.h"
#include "model/flLegacyFile.h"
#include "model/flOldXml.h"
#include "model/flPassFile.h"
#include "model/flZipFile.h"
#include "platform/flAnsi.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flSysError.h"
#include "platform/flWipe.h"

#include <QBuffer>
#include <openssl/crypto.h>
#include <cerrno>
#include <cstring>
#include <QFile>
#include <QFileInfo>

namespace {

// Holds a reference, so it wipes the caller's own variable, also when an exception leaves the
// scope. Declare it after the key: locals are destroyed in reverse order, and the key must still
// exist when the guard runs.
struct KeyWipe {
    TKey256& k;
    ~KeyWipe() { WipeKey256(k); }
};

void ReplaceFile(const QString& temp, const QString& target)
{
    fl::ReplaceFileDurably(temp, target);
}

} // namespace

TKey256 MakeFileKey(const QString& APassword, const TKey256* AExternalKey, TKDFType AKDFType, const QString& ASalt,
                    int AIterations)
{
    return DatabaseKeyFromPassword(APassword, AKDFType, ASalt, AIterations, AExternalKey);
}

bool SameKey256(const TKey256& A, const TKey256& B)
{
    // Constant time: how long the comparison takes says nothing about where the keys differ.
    return CRYPTO_memcmp(A.data(), B.data(), A.size()) == 0;
}

std::unique_ptr<TPassFile> LoadPassFileFromStream(QIODevice& AStream, const TKey256& AKey)
{
    auto db = std::make_unique<TPassFile>();
    // Reading starts at the first byte wherever earlier use left the stream.
    AStream.seek(0);
    db->LoadFromStream(AStream, AKey);
    // Has to follow the reading, since it completes what was read. If either call throws, the
    // unique_ptr frees the half-filled database.
    db->Loaded();
    return db;
}

// Derives the key with kdfLMD and fixed settings, without asking the stream for its own. A
// database keyed with PBKDF2 has to go through OpenDatabaseWithPassword instead.
std::unique_ptr<TPassFile> LoadPassFileWithPassword(QIODevice& AStream, const QString& APassword,
                                                    const TKey256* AExternalKey)
{
    TKey256 key = MakeFileKey(APassword, AExternalKey, kdfLMD, QString(), 4096);
    KeyWipe wipe{key};
    return LoadPassFileFromStream(AStream, key);
}

std::unique_ptr<TPassFile> LoadPassFileFromFile(const QString& AFileName, const TKey256& AKey)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFLException(LangText("Model", "txtCannotOpenFile").arg(AFileName, f.errorString()));
    return LoadPassFileFromStream(f, AKey);
}

static std::unique_ptr<TPassFile> LoadFromArchive(const TZipArchive& zip, const TKey256& key)
{
    QByteArray member = zip.Read(kZipDatabaseMember);
    // The buffer reads from member without copying it, so member must be declared first and
    // outlive it.
    QBuffer b(&member);
    b.open(QIODevice::ReadOnly);
    return LoadPassFileFromStream(b, key);
}

std::unique_ptr<TPassFile> LoadPassFileFromZipStream(QIODevice& AZipStream, const TKey256& AKey)
{
    AZipStream.seek(0);
    TZipArchive zip(AZipStream.readAll());
    return LoadFromArchive(zip, AKey);
}

std::unique_ptr<TPassFile> LoadPassFileFromZipFile(const QString& AFileName, const TKey256& AKey)
{
    TZipArchive zip(AFileName, TZipArchive::zmRead);
    return LoadFromArchive(zip, AKey);
}

void SavePassFileToStream(QIODevice& AStream, const TPassFile& APassFile, const TKey256& AKey)
{
    APassFile.SaveToStream(AStream, true, AKey);
}

void SavePassFileToFile(const QString& AFileName, const TKey256& AKey, const TPassFile& APassFile)
{
    fl::AtomicFileWriter writer(AFileName, true);
    SavePassFileToStream(writer.device(), APassFile, AKey);
    // An exception while writing skips this call, so an incomplete result is not committed.
    writer.commit();
}

// Exchanges the database member and removes the members listed in ADropMembers; other members are
// left alone. A file that does not exist yet passes the type check.
void SavePassFileToZip(const QString& AZipFileName, const TKey256& AKey, const TPassFile& APassFile,
                       const QStringList& ADropMembers)
{
    // Never replace a database of another kind: its content would be lost.
    if (QFileInfo::exists(AZipFileName) && DetectFileType(AZipFileName) != ftFRLE)
        throw EInvalidFileFormat(QStringLiteral("\"%1\" is not a zip container.").arg(AZipFileName));
    // The zip entry states its size before its bytes, so the cipher text is made first; the
    // member's Base64 text is made from it while the container is written.
    QByteArray head, cipher, tail;
    APassFile.SaveEncryptedParts(AKey, head, cipher, tail);
    const int64_t textSize = Base64Size(cipher.size());
    TZipArchive zip(AZipFileName, TZipArchive::zmModify);
    const int old = zip.IndexOf(kZipDatabaseMember);
    // The old member goes first, otherwise the archive would hold two under one name.
    if (old >= 0) zip.Delete(old);
    for (const QString& member : ADropMembers) {
        if (member == kZipDatabaseMember) continue;
        // Looked up afresh for each name, because a deletion may shift the positions. Names the
        // archive does not hold are ignored.
        const int index = zip.IndexOf(member);
        if (index >= 0) zip.Delete(index);
    }
    // The callback copies any range of the member, which is head, Base64 text and tail end to end.
    // With lengths 100, 400 and 20, a request for 50 bytes from 90 takes 10 from the head and 40
    // from the text; one for 30 from 490 takes 10 from the text and the whole tail. It refers to
    // head, cipher and tail, so these must stay unchanged until Commit returns.
    zip.AddGenerated(kZipDatabaseMember.toLatin1(), head.size() + textSize + tail.size(),
                     [&](int64_t from, char* out, int64_t count) {
                         auto part = [&](const char* data, int64_t size) {
                             if (count > 0 && from < size) {
                                 const int64_t n = std::min(count, size - from);
                                 std::memcpy(out, data + from, size_t(n));
                                 out += n, from += n, count -= n;
                             }
                             // Makes from relative to the next piece. It turns negative only when
                             // the request is already filled, and then count is 0 and the later
                             // pieces copy nothing.
                             from -= size;
                         };
                         part(head.constData(), head.size());
                         if (count > 0 && from < textSize) {
                             const int64_t n = std::min(count, textSize - from);
                             Base64EncodeRange(cipher.constData(), cipher.size(), from, out, n);
                             out += n, from += n, count -= n;
                         }
                         from -= textSize;
                         part(tail.constData(), tail.size());
                     });
    zip.Commit();
}

std::unique_ptr<TPassFile> LoadDatabaseFile(const QString& AFileName, TFileType AFileType, const TKey256& AKey)
{
    switch (AFileType) {
    case ftFRLD: return LoadPassFileFromFile(AFileName, AKey);
    case ftFRL: return LoadLegacyPassFileFromFile(AFileName, AKey);
    case ftFRLE: return LoadPassFileFromZipFile(AFileName, AKey);
    case ftFRLX: {
        auto db = std::make_unique<TPassFile>();
        LoadOldXmlPassFile(db.get(), db->Passwords(), AFileName, AKey);
        // The stream loaders call Loaded themselves; this branch fills the database directly and
        // has to do it here.
        db->Loaded();
        return db;
    }
    default: break;
    }
    throw EInvalidFileFormat();
}

std::unique_ptr<TPassFile> OpenDatabaseWithPassword(TCurFile& ACurFile, const QString& APassword,
                                                    const TKey256* AExternalKey)
{
    if (ACurFile.FileType == ftFRLD || ACurFile.FileType == ftFRLE) {
        ACurFile.GetInfoFromFile(ACurFile.LocalFileName);
    } else {
        // Sets the derivation explicitly, so that a value left in ACurFile from another file is
        // not used for the key.
        ACurFile.KDFType = kdfLMD;
    }
    TKey256 key = ACurFile.KeyFromPassword(APassword, AExternalKey);
    KeyWipe wipe{key};
    auto db = LoadDatabaseFile(ACurFile.LocalFileName, ACurFile.FileType, key);
    // Stored only after loading succeeded: if that throws, ACurFile keeps the key it had.
    ACurFile.Key = key;
    try {
        RebindKeyToFingerPrint(ACurFile, *db, APassword, AExternalKey);
    } catch (const Exception&) {
        // The database is open; only its save is refused until the key can follow the fingerprint.
    }
    return db;
}

// Makes the database's fingerprint the salt of a PBKDF2 key, which SaveDatabaseFile insists on.
// The work is done on a copy, and ACurFile takes over salt and key together at the end, so a
// failure leaves the old pair intact. Other derivations, read-only files and keys already bound
// are left as they are.
void RebindKeyToFingerPrint(TCurFile& ACurFile, const TPassFile& APassFile, const QString& APassword,
                            const TKey256* AExternalKey)
{
    if (ACurFile.IsReadOnly || ACurFile.KDFType != kdfPBKDF2 || ACurFile.KDFSalt == APassFile.FingerPrint)
        return;
    TCurFile bound = ACurFile;
    bound.KDFSalt = APassFile.FingerPrint;
    bound.Key = bound.KeyFromPassword(APassword, AExternalKey);
    struct BoundWipe {
        TCurFile& r;
        ~BoundWipe() { WipeKey256(r.Key); }
    } wipeBound{bound};
    // Only a zip container is rewritten here. For other types just ACurFile changes, and the file
    // on disk stays under its old key until the next save.
    const bool documentsFollow = ACurFile.FileType == ftFRLE && !SameKey256(bound.Key, ACurFile.Key);
    if (documentsFollow && QFileInfo::exists(ACurFile.LocalFileName)) {
        // Documents are keyed with the database key: rewrite the container under the new key as a
        // whole, its database member with the fingerprint the key is now made from.
        const QString temp = SaveTempFileName(ACurFile.LocalFileName);
        TCurFile target = bound;
        target.LocalFileName = temp;
        // SavePassFileToZip modifies an archive that already exists, so members of a leftover
        // temporary file could otherwise end up in the database.
        QFile::remove(temp);
        try {
            QString error;
            if (!ReencryptDocumentsInDB(ACurFile, target, error)) throw EFLException(error);
            SavePassFileToZip(temp, bound.Key, APassFile);
            ReplaceFile(temp, ACurFile.LocalFileName);
        } catch (...) {
            QFile::remove(temp);
            throw;
        }
    }
    // Must come after the replacement: set earlier, a failed rewrite would leave ACurFile with a
    // key that does not open the file on disk.
    ACurFile.KDFSalt = bound.KDFSalt;
    ACurFile.Key = bound.Key;
}

// Names a file in the target's own folder: "my.db.frld" gives "my.db.temp". A target already
// called "base.temp" would get its own name, so it becomes "base.temp.temp".
QString SaveTempFileName(const QString& ATarget)
{
    const QFileInfo info(ATarget);
    QString temp = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".temp");
    if (QFileInfo(temp).absoluteFilePath() == info.absoluteFilePath()) temp = ATarget + QStringLiteral(".temp");
    return temp;
}

void SaveDatabaseFile(TCurFile& ACurFile, TPassFile& APassFile)
{
    SaveDatabaseFile(ACurFile, APassFile, TSaveDatabaseExtras{});
}

// On failure the temporary file is removed, and ACurFile still describes the previous file,
// because its type and name change only after the replacement.
void SaveDatabaseFile(TCurFile& ACurFile, TPassFile& APassFile, const TSaveDatabaseExtras& AExtras)
{
    // The key was made from ACurFile's salt, while the file would carry this database's
    // fingerprint. If they differ, the password would later yield another key than the one the
    // file was written with.
    if (APassFile.KDFType == kdfPBKDF2 && ACurFile.KDFType == kdfPBKDF2 && ACurFile.KDFSalt != APassFile.FingerPrint)
        throw EFLException(LangText("Model", "txtKeyNotOfDatabase"));
    TFileType type = ACurFile.FileType;
    QString target = ACurFile.LocalFileName;
    if (type == ftFRL && APassFile.KDFType != kdfLMD) {
        // The legacy header cannot say PBKDF2: such a file could never be opened again.
        type = ftFRLD;
        // Only the last suffix is exchanged: "my.db.old" is saved as "my.db.frld".
        target = QFileInfo(target).path() + u'/' + QFileInfo(target).completeBaseName() + QStringLiteral(".frld");
    }
    if (type != ftFRLD && type != ftFRL && type != ftFRLE)
        throw EFLException(LangText("Model", "txtCannotSaveType"));
    const QString temp = SaveTempFileName(target);
    // QFile::copy does not overwrite, so a leftover temporary file would make the copy below fail.
    QFile::remove(temp);
    try {
        if (type == ftFRLE) {
            // Documents and the journal stay in the copy; only the database member changes.
            if (QFileInfo::exists(target) && !QFile::copy(target, temp))
                throw EFLException(LangText("Model", "txtCannotCreate").arg(temp));
            SavePassFileToZip(temp, ACurFile.Key, APassFile, AExtras.DropMembers);
        } else {
            QFile f(temp);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EFLException(LangText("Model", "txtCannotCreateFile").arg(temp, f.errorString()));
            // Narrowed to the owner before the first byte of content is written.
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            try {
                if (type == ftFRL)
                    SaveLegacyPassFile(f, ACurFile.Key, APassFile);
                else
                    SavePassFileToStream(f, APassFile, ACurFile.Key);
            } catch (const Exception&) {
                // The system's reason (full disk, file too large) says more than the stream's.
                if (f.error() != QFileDevice::NoError)
                    throw EFLException(LangText("Model", "txtCannotWriteFile").arg(temp, f.errorString()));
                throw;
            }
            // A full disk or a file-size limit fails a buffered write silently: a cut-off file
            // must never replace the database.
            errno = 0;
            if (!f.flush() || f.error() != QFileDevice::NoError) {
                // Copied at once, since later calls may change errno. It was cleared before the
                // flush, so a value other than 0 comes from there; with 0 the device's own text is
                // used.
                const int err = errno;
                throw EFLException(LangText("Model", "txtCannotWriteFile")
                                       .arg(temp, err ? fl::SysErrorMessage(err) : f.errorString()));
            }
            f.close();
        }
        // Runs when the temporary file is complete and closed but the target is still the old one.
        // An exception from it cancels the save.
        if (AExtras.BeforeReplace) AExtras.BeforeReplace(temp);
        ReplaceFile(temp, target);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    // A change of authentication whose commit failed may have left its re-keyed documents beside
    // the database, under a key that was never applied: the saved file makes them useless.
    RemoveRekeyTempFiles(target, type);
    // After a switch from the legacy type, later saves go to the new file in its new type.
    ACurFile.FileType = type;
    ACurFile.LocalFileName = target;
}

// Writes one string per line, so a string must not contain a line break: it would come back as
// several.
void SaveStringsEncrypted(const QStringList& AStrings, const QString& AFileName)
{
    QString text;
    for (const QString& s : AStrings) text += s + QStringLiteral("\r\n");
    const QByteArray out =
        StreamBytes(fl::ToAnsi(text), [](QIODevice& in, QIODevice& b) { AESStreamBuiltInKey(in, b, true); });
    fl::AtomicWriteFile(AFileName, out, true);
}

void LoadStringsEncrypted(QStringList& AStrings, const QString& AFileName)
{
    // Cleared before the file is looked for, so a missing file yields an empty list and no error.
    AStrings.clear();
    if (!QFileInfo::exists(AFileName)) return;
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFLException(LangText("Model", "txtCannotOpenFile").arg(AFileName, f.errorString()));
    QByteArray plain;
    {
        QBuffer b(&plain);
        b.open(QIODevice::WriteOnly);
        AESStreamBuiltInKey(f, b, false);
    }
    QString text;
    // A byte order mark selects UTF-8 or UTF-16; text without one, as SaveStringsEncrypted writes
    // it, is read as ANSI. For UTF-16 the two mark bytes are left out of the length: 12 bytes give
    // (12 - 2) / 2 = 5 code units.
    if (plain.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(plain.mid(3));
    else if (plain.startsWith("\xFF\xFE"))
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(plain.constData() + 2), (plain.size() - 2) / 2);
    else
        text = fl::FromAnsi(plain);
    AStrings = SplitLines(text);
}
