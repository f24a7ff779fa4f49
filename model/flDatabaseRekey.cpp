#include "model/flDatabaseRekey.h"
#include "platform/flLanguageData.h"

#include "model/FileFunctions.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "model/flZipFile.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flSysError.h"
#include "platform/flWipe.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

void Step(const char* name)
{
    if (RekeyStepProbe()) RekeyStepProbe()(name);
}

[[noreturn]] void Refuse(const QString& why) { throw EFLException(why); }

// Whether the folder takes the file the new database is written to: a refusal is told in the
// user's language with the system's reason, before any document is re-keyed.
void CheckCanCreate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) Refuse(LangText("Model", "txtCannotCreateFile").arg(path, fl::SysErrorMessage(errno)));
    ::close(fd);
    ::unlink(native.constData());
}

QString WithExtension(const QString& path, const QString& extension)
{
    const QFileInfo info(path);
    return info.path() + u'/' + info.completeBaseName() + extension;
}

// The plain content of a document member under a key; the caller wipes it.
QByteArray DecryptMember(const QByteArray& data, const TKey256& key, TEncryptionType mode)
{
    return StreamBytes(data, [&](QIODevice& in, QIODevice& out) { DecryptDocumentStream(in, out, key, mode); });
}

void WriteSingleFile(const QString& temp, const TCurFile& ANew, const TPassFile& db)
{
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Refuse(LangText("Model", "txtCannotCreateFile").arg(temp, f.errorString()));
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    try {
        SavePassFileToStream(f, db, ANew.Key);
    } catch (const Exception&) {
        if (f.error() != QFileDevice::NoError)
            Refuse(LangText("Model", "txtCannotWriteFile").arg(temp, f.errorString()));
        throw;
    }
    // A full disk or a file-size limit fails a buffered write silently.
    errno = 0;
    if (!f.flush() || f.error() != QFileDevice::NoError) {
        const int err = errno;
        Refuse(LangText("Model", "txtCannotWriteFile").arg(temp, err ? fl::SysErrorMessage(err) : f.errorString()));
    }
    f.close();
}

// Reads the written file back with the new key: the header names the new scheme and the
// database's fingerprint, the database loads whole, and every document of the old container
// (but those dropped) is there and decrypts to the same bytes.
void Verify(const QString& temp, TFileType type, const TCurFile& AOld, const TCurFile& ANew, const TPassFile& db,
            const QStringList& drops)
{
    TCurFile header;
    header.FileType = type;
    header.GetInfoFromFile(temp);
    if (header.KDFType != ANew.KDFType || header.EncType != ANew.EncType ||
        header.KDFIterations != ANew.KDFIterations || header.KDFSalt != db.FingerPrint ||
        header.AuthType != ANew.AuthType)
        Refuse(QStringLiteral("The written file does not carry the new authentication settings."));
    const auto loaded = LoadDatabaseFile(temp, type, ANew.Key);
    if (loaded->FingerPrint != db.FingerPrint)
        Refuse(QStringLiteral("The written file does not hold this database."));
    if (type != ftFRLE) return;

    TZipArchive written(temp, TZipArchive::zmRead);
    const QByteArray dbMember = kZipDatabaseMember.toLatin1();
    const QByteArray journal = kZipJournalMember.toLatin1();
    QSet<QByteArray> seen;
    for (int i = 0; i < written.Count(); ++i) {
        const QByteArray name = written.RawName(i);
        if (name == dbMember || name == journal) continue;
        seen.insert(name);
        QByteArray plain = DecryptMember(written.Read(i), ANew.Key, ANew.EncType);
        fl::SecureClear(plain);
    }
    if (!QFileInfo::exists(AOld.LocalFileName)) return;
    TZipArchive old(AOld.LocalFileName, TZipArchive::zmRead);
    for (int i = 0; i < old.Count(); ++i) {
        const QByteArray name = old.RawName(i);
        if (name == dbMember || name == journal || drops.contains(old.Name(i))) continue;
        if (!seen.contains(name)) Refuse(QStringLiteral("A document is missing from the written file."));
        QByteArray before = DecryptMember(old.Read(i), AOld.Key, AOld.EncType);
        QByteArray after = DecryptMember(written.Read(written.IndexOf(old.Name(i))), ANew.Key, ANew.EncType);
        const bool same = before == after;
        fl::SecureClear(before);
        fl::SecureClear(after);
        if (!same) Refuse(QStringLiteral("A document differs in the written file."));
    }
}

} // namespace

std::function<void(const char*)>& RekeyStepProbe()
{
    static std::function<void(const char*)> probe;
    return probe;
}

QString RekeyTempFileName(const QString& ALocalFileName) { return ALocalFileName + QStringLiteral(".tmpdb"); }

void RemoveRekeyTempFiles(const QString& ALocalFileName, TFileType AFileType)
{
    QFile::remove(RekeyTempFileName(ALocalFileName));
    if (AFileType == ftFRLE) QFile::remove(WithExtension(ALocalFileName, QStringLiteral(".tmpdb")));
}

void CommitDatabaseKey(const TCurFile& AOld, TCurFile& ANew, const TPassFile& ADatabase, const QStringList& ADropMembers)
{
    // The header is written from the database's fields and the key from the record's: they must
    // agree, and the salt must be the fingerprint the header will carry, or the file never opens.
    if (ADatabase.KDFType != ANew.KDFType || ADatabase.EncType != ANew.EncType ||
        ADatabase.KDFIterations != ANew.KDFIterations || ADatabase.AuthType != ANew.AuthType)
        Refuse(QStringLiteral("The database and its new key disagree; the database was not saved."));
    if (ANew.KDFType == kdfPBKDF2 && ANew.KDFSalt != ADatabase.FingerPrint)
        Refuse(LangText("Model", "txtKeyNotOfDatabase"));
    TFileType type = AOld.FileType;
    QString target = AOld.LocalFileName;
    if (type == ftFRL) {
        type = ftFRLD;
        target = WithExtension(target, QStringLiteral(".frld"));
    }
    if (type != ftFRLD && type != ftFRLE) Refuse(LangText("Model", "txtCannotSaveType"));

    QString temp = type == ftFRLE ? RekeyTempFileName(target) : SaveTempFileName(target);
    QFile::remove(temp);
    // A file that stays there (the folder takes no changes) is no reason of its own: the new file
    // goes under another name, whose creation says why the folder refuses it.
    const QString extension = u'.' + QFileInfo(temp).suffix();
    const QString first = temp; // the other names keep the one they stand in for
    for (int n = 1; QFileInfo::exists(temp); ++n) temp = WithExtension(first, u'.' + QString::number(n) + extension);
    Step("stale-removed");
    try {
        CheckCanCreate(temp);
        if (type == ftFRLE) {
            TCurFile into = ANew;
            into.LocalFileName = temp;
            QString error;
            if (AOld.FileType == ftFRLE && QFileInfo::exists(AOld.LocalFileName)) {
                if (!ReencryptDocumentsInDB(AOld, into, error)) Refuse(error);
            }
            SavePassFileToZip(temp, ANew.Key, ADatabase, ADropMembers);
        } else {
            WriteSingleFile(temp, ANew, ADatabase);
        }
        Step("written");
        Verify(temp, type, AOld, ANew, ADatabase, ADropMembers);
        Step("verified");
        fl::ReplaceFileDurably(temp, target);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    ANew.FileType = type;
    ANew.LocalFileName = target;
    Step("replaced");
}
