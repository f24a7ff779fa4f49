/*
 * Checks how documents are stored in a zip container, how file headers are probed, how keys are
 * derived and how broken archives are handled. The fixture points a TCurFile at a path in a fresh
 * temporary directory, and its Save and Load helpers pass bytes through in-memory buffers. Results
 * are inspected from outside as well: libzip lists the members directly, so those checks do not
 * depend on TZipArchive. Tests that need extra members build and commit an archive first and only
 * then store documents into it. The header, key and archive tests work without the fixture.
 */
#include "model/FileFunctions.h"
#include "model/flBuiltinKeys.h"
#include "model/flCurFile.h"
#include "model/flInfoItems.h"
#include "model/flZipFile.h"
#include "../support/FileBytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <zip.h>

namespace {

// Members and their compression method, straight from libzip.
QMap<QString, int> Members(const QString& path)
{
    // An archive that cannot be opened gives an empty map, so callers see a wrong size instead of
    // a null handle. Entries are keyed by name, so two members with the same name would count as
    // one here.
    QMap<QString, int> out;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        out.insert(QString::fromLatin1(st.name), int(st.comp_method));
    }
    // Closes the handle without writing anything back, which fits an archive opened read-only.
    zip_discard(z);
    return out;
}

// Gives the same bytes for the same arguments, so expected content can be rebuilt instead of kept.
// With seed 1 the first bytes are 7, 138 and 13 (269 & 0xFF); the pattern repeats after 256 bytes
// because 131 is odd.
QByteArray Bytes(int n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) b[i] = char((i * 131 + seed * 7) & 0xFF);
    return b;
}

// GoogleTest makes a new fixture for each test, so every test starts with an empty directory and
// db.frle does not exist until something creates it. doc is a plain pointer obtained from list and
// is never deleted here.
struct Container : ::testing::Test {
    QTemporaryDir dir;
    TCurFile cur;
    TInfo2Items list;
    TInfo2Item* doc = nullptr;
    void SetUp() override
    {
        cur.LocalFileName = dir.filePath(QStringLiteral("db.frle"));
        cur.FileType = ftFRLE;
        cur.Key = TKey256{};
        // Keeps this key different from the fills 0x42 and 1 used in the re-encryption test, so
        // reading with the other key there is a real mismatch.
        cur.Key[0] = 7;
        cur.EncType = etAES_CBC;
        doc = list.AddEntry(icDocument);
        // Upper case with dashes on purpose: the storage test expects the member name to be the
        // same digits in lower case without dashes.
        doc->SetFingerPrint(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    }
    // QBuffer needs a pointer to a non-const array, hence the copy. Exceptions from
    // SaveDocumentToDB pass through, which the EXPECT_THROW checks rely on.
    void Save(TInfo2Item& item, const QByteArray& content)
    {
        QByteArray copy = content;
        QBuffer b(&copy);
        b.open(QIODevice::ReadOnly);
        cur.SaveDocumentToDB(item, b);
    }
    // Takes the container as a parameter, so one item can be read through a different path, key or
    // cipher mode than the fixture's own.
    QByteArray Load(const TCurFile& c, TInfo2Item& item)
    {
        QByteArray out;
        QBuffer b(&out);
        b.open(QIODevice::WriteOnly);
        c.LoadDocumentFromDB(item, b);
        return out;
    }
};

TEST_F(Container, DocumentsAreStoredMembersAndRoundTrip)
{
    const QByteArray content = Bytes(300000, 1);
    Save(*doc, content);
    // One byte longer than the first save, so the loaded content shows which of the two was kept.
    Save(*doc, content + "x"); // a second save replaces the member
    const auto members = Members(cur.LocalFileName);
    // Must be fatal: firstKey() and first() below are not valid on an empty map.
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members.firstKey(), QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f9"));
    EXPECT_EQ(members.first(), ZIP_CM_STORE);
    EXPECT_TRUE(cur.IsDocumentInDB(*doc));
    EXPECT_EQ(Load(cur, *doc), content + "x");
    EXPECT_EQ(QFile(cur.LocalFileName).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    cur.DeleteDocumentFromDB(*doc);
    EXPECT_FALSE(cur.IsDocumentInDB(*doc));
    cur.DeleteDocumentFromDB(*doc); // nothing to delete: no error
}

TEST_F(Container, OtherMembersSurviveAndNonZipFilesAreNotReplaced)
{
    {
        // The inner scope destroys this archive object before Save works on the same path.
        TZipArchive z(cur.LocalFileName, TZipArchive::zmCreate);
        z.Add(kZipDatabaseMember, QByteArray("<passwordfile/>"));
        z.Add(QStringLiteral("notes.bin"), QByteArray("keep me"), true);
        z.Add(kZipJournalMember, QByteArray("journal"), true);
        z.Commit();
    }
    Save(*doc, "doc");
    auto members = Members(cur.LocalFileName);
    // Three members from the block above plus the new document.
    EXPECT_EQ(members.size(), 4);
    TZipArchive z(cur.LocalFileName, TZipArchive::zmRead);
    EXPECT_EQ(z.Read(QStringLiteral("notes.bin")), QByteArray("keep me"));
    EXPECT_EQ(z.Read(kZipDatabaseMember), QByteArray("<passwordfile/>"));

    const QString frld = dir.filePath(QStringLiteral("plain.frld"));
    WriteAll(frld, "<passwordfile><header/></passwordfile>");
    // Only the path changes; FileType is still ftFRLE. The save therefore meets a file that is not
    // a zip and must refuse it without touching its bytes.
    cur.LocalFileName = frld;
    EXPECT_THROW(Save(*doc, "doc"), EInvalidFileFormat);
    EXPECT_EQ(ReadAll(frld), QByteArray("<passwordfile><header/></passwordfile>"));
    EXPECT_THROW(cur.IsDocumentInDB(*doc), EZipException);
}

TEST_F(Container, ReencryptKeepsEveryDocumentReadable)
{
    TInfo2Item* doc2 = list.AddEntry(icDocument);
    {
        TZipArchive z(cur.LocalFileName, TZipArchive::zmCreate);
        z.Add(kZipDatabaseMember, QByteArray("db"));
        z.Add(kZipJournalMember, QByteArray("journal"), true);
        z.Commit();
    }
    Save(*doc, Bytes(5000, 2));
    // An empty document is a case of its own: it must still exist after re-encryption and load as
    // zero bytes.
    Save(*doc2, QByteArray());
    TCurFile next = cur;
    next.LocalFileName = dir.filePath(QStringLiteral("new.frle"));
    next.Key.fill(0x42);
    next.EncType = etAES_ECB;
    QString error;
    ASSERT_TRUE(ReencryptDocumentsInDB(cur, next, error)) << error.toStdString();
    const auto members = Members(next.LocalFileName);
    // The database member is not carried into the new container, while the journal and both
    // documents are.
    EXPECT_FALSE(members.contains(kZipDatabaseMember));
    EXPECT_TRUE(members.contains(kZipJournalMember));
    EXPECT_EQ(Load(next, *doc), Bytes(5000, 2));
    EXPECT_EQ(Load(next, *doc2), QByteArray());
    // New file, old key and mode: loading has to throw, not hand back wrongly decrypted bytes.
    TCurFile oldKeyOnNew = next;
    oldKeyOnNew.Key = cur.Key;
    oldKeyOnNew.EncType = cur.EncType;
    EXPECT_THROW(Load(oldKeyOnNew, *doc), Exception);

    // A damaged document: false with the message, nothing written.
    TCurFile wrongKey = cur;
    // The failure is provoked by a wrong key for the source; the stored bytes themselves are
    // intact.
    wrongKey.Key.fill(1);
    TCurFile third = next;
    third.LocalFileName = dir.filePath(QStringLiteral("third.frle"));
    EXPECT_FALSE(ReencryptDocumentsInDB(wrongKey, third, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(third.LocalFileName));

    // The path still names the zip with its documents, so it is FileType alone that makes this
    // call succeed without writing a file.
    TCurFile frld = cur;
    frld.FileType = ftFRLD;
    EXPECT_TRUE(ReencryptDocumentsInDB(frld, third, error));
    EXPECT_FALSE(QFile::exists(third.LocalFileName));
}

// The text goes into the XML unescaped, so it must not hold markup characters. Comments come first
// in the header, which lets a long text push the later fields far into the file.
QByteArray HeaderFile(const QString& comments)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><passwordfile><header>"
                          "<comments>%1</comments><hint>think</hint><authtype>1</authtype><enctype>1</enctype>"
                          "<kdftype>1</kdftype><fingerprint>ABCD-1234</fingerprint>"
                          "<kdfiterations>250000</kdfiterations><offline>1</offline><serverport>25019</serverport>"
                          "<servertime>45000,5</servertime></header><data>")
               .arg(comments)
               .toUtf8()
           + Bytes(20000, 3).toBase64() + "</data></passwordfile>";
}

TEST(HeaderProbe, LongCommentsStillGiveSaltAndIterations)
{
    QByteArray file = HeaderFile(QString(10240, u'c'));
    QBuffer b(&file);
    b.open(QIODevice::ReadOnly);
    // Starts away from the beginning: the probe must find the header anyway and leave the stream
    // at 0.
    b.seek(100);
    TCurFile cur;
    cur.GetInfoFromStream(b);
    EXPECT_EQ(b.pos(), 0);
    EXPECT_EQ(cur.KDFSalt, QStringLiteral("ABCD-1234"));
    EXPECT_EQ(cur.KDFIterations, 250000);
    EXPECT_EQ(cur.KDFType, kdfPBKDF2);
    EXPECT_EQ(int(cur.AuthType), 1);
    EXPECT_EQ(cur.EncType, etAES_CBC);
    EXPECT_TRUE(cur.Offline);
    EXPECT_EQ(cur.ServerPort, 25019);
    // The header writes this number with a decimal comma, "45000,5".
    EXPECT_EQ(cur.ServerTime, 45000.5);
    EXPECT_EQ(cur.Hint, QStringLiteral("think"));
    EXPECT_EQ(cur.Comments.size(), 10240);
}

TEST(HeaderProbe, DefaultsMissingHeaderAndZipMember)
{
    QByteArray minimal = "<passwordfile><header><fingerprint>F</fingerprint></header><data>";
    QBuffer b(&minimal);
    b.open(QIODevice::ReadOnly);
    TCurFile cur;
    // Set to something other than the default, so the check below proves that probing resets the
    // field when the header lacks it.
    cur.KDFType = kdfPBKDF2;
    cur.GetInfoFromStream(b);
    EXPECT_EQ(cur.KDFIterations, 4096);
    EXPECT_EQ(cur.KDFType, kdfLMD);
    EXPECT_EQ(cur.AuthType, atPasswordOnly);

    // No bytes, a root without a header, and a root with data only. Each must throw and still
    // leave the position at 0.
    for (QByteArray bad : {QByteArray(), QByteArray("<passwordfile/>"), QByteArray("<passwordfile><data/>")}) {
        QBuffer bb(&bad);
        bb.open(QIODevice::ReadOnly);
        EXPECT_THROW(cur.GetInfoFromStream(bb), EInvalidFileFormat);
        EXPECT_EQ(bb.pos(), 0);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db.frle"));
    {
        TZipArchive z(path, TZipArchive::zmCreate);
        z.Add(kZipDatabaseMember, HeaderFile(QStringLiteral("zip")));
        z.Commit();
    }
    TCurFile zipCur;
    zipCur.FileType = ftFRLE;
    zipCur.GetInfoFromFile(path);
    EXPECT_EQ(zipCur.Comments, QStringLiteral("zip"));
    TCurFile legacy;
    legacy.FileType = ftFRL;
    legacy.GetInfoFromFile(path); // kinds without a readable header are left alone
    EXPECT_TRUE(legacy.Comments.isEmpty());
}

TEST(KeyFromPassword, ByKdfAndKeyFile)
{
    TCurFile cur;
    EXPECT_EQ(cur.KeyFromPassword(QString(), nullptr), fl::BuiltinEmptyPasswordKey());
    TKey256 ext;
    ext.fill(0xFF);
    // The key file is mixed in by XOR, so an all-0xFF key turns every byte into its complement.
    TKey256 k = cur.KeyFromPassword(QString(), &ext);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(k[size_t(i)], uint8_t(fl::BuiltinEmptyPasswordKey()[size_t(i)] ^ 0xFF));
    cur.KDFType = kdfPBKDF2;
    cur.KDFSalt = QStringLiteral("SALT");
    cur.KDFIterations = 1000;
    TKey256 expected;
    PBKDF2KeyFromPassword(expected.data(), 32, QStringLiteral("pw"), QStringLiteral("SALT"), 1000);
    EXPECT_EQ(cur.KeyFromPassword(QStringLiteral("pw"), nullptr), expected);
    // A KDF value that is not handled must raise an error, not fall back to another derivation.
    cur.KDFType = TKDFType(7);
    EXPECT_THROW(cur.KeyFromPassword(QStringLiteral("pw"), nullptr), Exception);
}

TEST(ZipArchive, DamagedArchivesFailCleanly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.frle"));
    {
        TZipArchive z(path, TZipArchive::zmCreate);
        z.Add(kZipDatabaseMember, Bytes(3000, 4));
        z.Add(QStringLiteral("0a1b"), Bytes(100, 5));
        z.Commit();
    }
    const QByteArray good = ReadAll(path);
    // Nothing is asserted about the outcome: damaged bytes may still read or may throw Exception.
    // A crash or an exception of another type fails the test.
    auto attempt = [](const QByteArray& bytes) {
        try {
            TZipArchive z(bytes);
            for (int i = 0; i < z.Count(); ++i) z.Read(i);
        } catch (const Exception&) {
        }
    };
    // Every region of the archive (local headers, data, central directory, end record) is hit.
    const int step = qMax(1, int(good.size() / 60));
    // An archive of 3300 bytes gives a step of 55 and so 60 cuts. The lower bound of 1 keeps the
    // loops moving for archives under 60 bytes.
    for (int cut = 0; cut < good.size(); cut += step) attempt(good.left(cut));
    for (int i = 0; i < good.size(); i += step) {
        QByteArray bad = good;
        // XOR with a non-zero mask always changes the byte.
        bad[i] = char(bad[i] ^ 0x5A);
        attempt(bad);
    }
    EXPECT_THROW(TZipArchive(QByteArray("not a zip")), EZipException);
}

} // namespace
