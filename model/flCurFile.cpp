/*
 * Fills a record from the plain header of a database file and keeps encrypted documents as members
 * of the zip container named by LocalFileName. Header bytes go through ReadProbe, which cuts them
 * at the closing tag, to ReadHeaderBytes, which parses them and sets the fields. KeyFromPassword
 * works from those fields, so the header has to be read before a key is derived. The document
 * methods open the container anew on each call; loading and saving use Key and EncType as they
 * stand at that moment.
 */
#include "model/flCurFile.h"
#include "platform/flLanguageData.h"

#include "model/FileFunctions.h"
#include "model/flInfoItems.h"
#include "model/flXmlParser.h"
#include "model/flZipFile.h"
#include "platform/flWipe.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

const QString kZipDatabaseMember = QStringLiteral("_database.frld");
const QString kZipJournalMember = QStringLiteral(".offline");

namespace {

constexpr int kProbeStep = 8192;
const QByteArray kHeaderEnd = QByteArrayLiteral("</header>");

// Reads from the device's position in steps until the header's end tag or the limit.
QByteArray ReadProbe(QIODevice& device)
{
    QByteArray buffer;
    while (buffer.size() < kHeaderProbeLimit) {
        const QByteArray chunk = device.read(qMin<int64_t>(kProbeStep, kHeaderProbeLimit - buffer.size()));
        if (chunk.isEmpty()) break;
        // The search starts 9 bytes, the length of the tag, before the new chunk, so a tag cut by
        // a chunk border is still found: with 8192 bytes held and a tag starting at 8190, it runs
        // from 8183.
        const qsizetype from = qMax<qsizetype>(0, buffer.size() - kHeaderEnd.size());
        buffer.append(chunk);
        const qsizetype end = buffer.indexOf(kHeaderEnd, from);
        if (end >= 0) {
            // The root element stays unclosed after this cut, so the parser has to accept input
            // that ends here.
            buffer.truncate(end + kHeaderEnd.size());
            break;
        }
    }
    return buffer;
}

// Saving, loading, finding and deleting all take the member name from here, so they agree on it.
QString DocumentMember(const TInfo2Item& item)
{
    return item.GetDocumentNameInDB();
}

} // namespace

// Blanks around the number are dropped; empty, non-numeric or overflowing text gives def, so " 42
// " is 42 and "42x" is def.
int HeaderTextToInt(const QString& text, int def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

// Tries the two words in any case, then a number, where nonzero is true: "TRUE" and "-1" give
// true, "0" gives false, "yes" gives def.
bool HeaderTextToBool(const QString& text, bool def)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v != 0 : def;
}

void TCurFile::ReadHeaderBytes(const QByteArray& buffer)
{
    TXmlParser parser;
    parser.LoadFromBytes(buffer);
    const TXmlNode* root = parser.Root();
    if (!root || !root->HasChildNodes()) throw EInvalidFileFormat();
    const TXmlNode* header = root->GetChildNode(u"header");
    if (!header) throw EInvalidFileFormat();
    // Nothing is assigned before both checks have passed, so a rejected buffer leaves the record
    // as it was.
    AuthType = TAuthenticationType(HeaderTextToInt(header->GetChildValue(u"authtype"), 0));
    EncType = TEncryptionType(HeaderTextToInt(header->GetChildValue(u"enctype"), 0));
    KDFType = TKDFType(HeaderTextToInt(header->GetChildValue(u"kdftype"), 0));
    // KeyFromPassword hands this text on as the salt, so it is kept exactly as read.
    KDFSalt = header->GetChildValue(u"fingerprint");
    KDFIterations = HeaderTextToInt(header->GetChildValue(u"kdfiterations"), 4096);
    Offline = HeaderTextToBool(header->GetChildValue(u"offline"), false);
    Comments = header->GetChildValue(u"comments");
    Hint = header->GetChildValue(u"hint");
    FLServer = header->GetChildValue(u"flserver");
    ServerUser = header->GetChildValue(u"serveruser");
    ServerPort = HeaderTextToInt(header->GetChildValue(u"serverport"), 0);
    ServerTime = XmlToDateTime(XmlTrimmed(header->GetChildValue(u"servertime")), 0);
}

void TCurFile::GetInfoFromStream(QIODevice& AStream)
{
    // The destructor rewinds on the way out, also when ReadHeaderBytes throws.
    struct Rewind {
        QIODevice& d;
        ~Rewind() { d.seek(0); }
    } rewind{AStream};
    AStream.seek(0);
    ReadHeaderBytes(ReadProbe(AStream));
}

void TCurFile::GetInfoFromFile(const QString& AFileName)
{
    QByteArray buffer;
    if (FileType == ftFRLD) {
        QFile f(AFileName);
        if (!f.open(QIODevice::ReadOnly))
            throw EFLException(LangText("Model", "txtCannotOpenFile").arg(AFileName, f.errorString()));
        buffer = ReadProbe(f);
    } else if (FileType == ftFRLE) {
        TZipArchive zip(AFileName, TZipArchive::zmRead);
        QByteArray member = zip.Read(kZipDatabaseMember, kHeaderProbeLimit);
        QBuffer b(&member);
        b.open(QIODevice::ReadOnly);
        buffer = ReadProbe(b);
    } else {
        return;
    }
    ReadHeaderBytes(buffer);
}

TKey256 TCurFile::KeyFromPassword(const QString& APassword, const TKey256* AExternalKey) const
{
    return DatabaseKeyFromPassword(APassword, KDFType, KDFSalt, KDFIterations, AExternalKey);
}

bool TCurFile::IsDocumentInDB(const TInfo2Item& AItem) const
{
    TZipArchive zip(LocalFileName, TZipArchive::zmRead);
    return zip.IndexOf(DocumentMember(AItem)) >= 0;
}

void TCurFile::LoadDocumentFromDB(const TInfo2Item& AItem, QIODevice& AStream) const
{
    // Declared outside the block so that the archive is gone before decryption starts writing to
    // the caller's stream.
    QByteArray data;
    {
        TZipArchive zip(LocalFileName, TZipArchive::zmRead);
        data = zip.Read(DocumentMember(AItem));
    }
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    DecryptDocumentStream(source, AStream, Key, EncType);
}

void TCurFile::SaveDocumentToDB(const TInfo2Item& AItem, QIODevice& AStream) const
{
    // Never replace a database of another kind by an archive that holds one document.
    if (QFileInfo::exists(LocalFileName) && DetectFileType(LocalFileName) != ftFRLE)
        throw EInvalidFileFormat(
            QStringLiteral("\"%1\" is not a database that can hold documents.").arg(LocalFileName));
    // Encryption comes before the archive is opened for change, so a failure here leaves the
    // container untouched.
    const QByteArray encrypted = EncryptDocumentBytes(AStream, Key, EncType);
    TZipArchive zip(LocalFileName, TZipArchive::zmModify);
    zip.Add(DocumentMember(AItem), encrypted);
    zip.Commit();
}

void TCurFile::DeleteDocumentFromDB(const TInfo2Item& AItem) const
{
    // A missing file or member counts as already deleted; both cases return without a commit.
    if (!QFileInfo::exists(LocalFileName)) return;
    TZipArchive zip(LocalFileName, TZipArchive::zmModify);
    const int i = zip.IndexOf(DocumentMember(AItem));
    if (i < 0) return;
    zip.Delete(i);
    zip.Commit();
}

bool ReencryptDocumentsInDB(const TCurFile& AOld, const TCurFile& ANew, QString& AError)
{
    if (AOld.FileType != ftFRLE) return true;
    try {
        TZipArchive source(AOld.LocalFileName, TZipArchive::zmRead);
        TZipArchive target(ANew.LocalFileName, TZipArchive::zmCreate);
        // Negative when there is no database member; no index matches then and every member is
        // carried over.
        const int dbIndex = source.IndexOf(kZipDatabaseMember);
        for (int i = 0; i < source.Count(); ++i) {
            if (i == dbIndex) continue;
            // Raw bytes are passed on undecoded, because the check after a rekey looks up the old
            // raw names among the new ones.
            const QByteArray rawName = source.RawName(i);
            QByteArray data = source.Read(i);
            // The journal is keyed with its own key material, not the database key.
            if (rawName == kZipJournalMember.toLatin1()) {
                target.Add(rawName, data, true);
                continue;
            }
            QByteArray plain;
            // Declared after plain, so it runs while plain still exists; the clear text is wiped
            // after each member, also when encryption throws.
            fl::ScopedWipe<QByteArray> wipePlain(plain);
            {
                QBuffer in(&data);
                in.open(QIODevice::ReadOnly);
                QBuffer out(&plain);
                out.open(QIODevice::WriteOnly);
                DecryptDocumentStream(in, out, AOld.Key, AOld.EncType);
            }
            QBuffer in(&plain);
            in.open(QIODevice::ReadOnly);
            target.Add(rawName, EncryptDocumentBytes(in, ANew.Key, ANew.EncType));
        }
        // Reached only once the loop has handled every member; an earlier exception skips the
        // commit and becomes the error text below.
        target.Commit();
        return true;
    } catch (const std::exception& e) {
        AError = QString::fromUtf8(e.what());
        return false;
    }
}
