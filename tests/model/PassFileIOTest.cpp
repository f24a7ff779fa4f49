#include "model/FileFunctions.h"
#include "model/flCurFile.h"
#include "model/flDatabaseRekey.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "model/flZipFile.h"
#include "../support/FileBytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TKey256 Key(uint8_t v)
{
    TKey256 k;
    k.fill(v);
    return k;
}

TEST(PassFileIO, ZipContainerKeepsOtherMembers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db.frle"));
    TPassFile db;
    db.Passwords().Add()->SetID(QStringLiteral("one"));
    SavePassFileToZip(path, Key(1), db);
    {
        TZipArchive z(path, TZipArchive::zmRead);
        ASSERT_EQ(z.Count(), 1);
        EXPECT_EQ(z.Name(0), kZipDatabaseMember);
    }
    {
        TZipArchive z(path, TZipArchive::zmModify);
        z.Add(QStringLiteral("0123abcd"), QByteArray("document"));
        z.Add(kZipJournalMember, QByteArray("journal"), true);
        z.Commit();
    }
    db.Passwords()[0]->SetID(QStringLiteral("two"));
    TCurFile cur;
    cur.FileType = ftFRLE;
    cur.LocalFileName = path;
    cur.Key = Key(1);
    SaveDatabaseFile(cur, db); // through the ".temp" copy
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("db.temp"))));
    TZipArchive z(path, TZipArchive::zmRead);
    EXPECT_EQ(z.Count(), 3);
    EXPECT_EQ(z.Read(QStringLiteral("0123abcd")), QByteArray("document"));
    EXPECT_EQ(z.Read(kZipJournalMember), QByteArray("journal"));
    EXPECT_EQ(LoadPassFileFromZipFile(path, Key(1))->Passwords()[0]->ID(), QStringLiteral("two"));
    QFile zf(path);
    zf.open(QIODevice::ReadOnly);
    EXPECT_EQ(LoadPassFileFromZipStream(zf, Key(1))->Passwords()[0]->ID(), QStringLiteral("two"));
    EXPECT_THROW(LoadPassFileFromZipFile(path, Key(2)), Exception);

    // Not a zip container: refused, untouched.
    const QString frld = dir.filePath(QStringLiteral("x.frld"));
    SavePassFileToFile(frld, Key(1), db);
    const QByteArray before = ReadAll(frld);
    EXPECT_THROW(SavePassFileToZip(frld, Key(1), db), EInvalidFileFormat);
    EXPECT_EQ(ReadAll(frld), before);
    EXPECT_EQ(LoadDatabaseFile(frld, DetectFileType(frld), Key(1))->Passwords()[0]->ID(), QStringLiteral("two"));

    // A container without the database member fails without a database.
    const QString empty = dir.filePath(QStringLiteral("empty.frle"));
    {
        TZipArchive e(empty, TZipArchive::zmCreate);
        e.Add(QStringLiteral("doc"), QByteArray("d"));
        e.Commit();
    }
    EXPECT_THROW(LoadPassFileFromZipFile(empty, Key(1)), EZipException);
}

TEST(PassFileIO, GeneratedZipMembersReadBackAndAFailingOneLeavesTheContainer)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.frle"));
    QByteArray big(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char(i * 131 + i / 977);
    const auto from = [](const QByteArray& bytes) {
        return [bytes](int64_t at, char* out, int64_t count) {
            ASSERT_LE(at + count, bytes.size());
            memcpy(out, bytes.constData() + at, size_t(count));
        };
    };
    {
        TZipArchive z(path, TZipArchive::zmCreate);
        z.Add(QByteArray("a"), QByteArray("first"));
        z.AddGenerated("big", big.size(), from(big));
        z.AddGenerated("empty", 0, from(QByteArray()));
        z.Add(QByteArray("z"), QByteArray("last"));
        z.Commit();
    }
    const QByteArray written = ReadAll(path);
    {
        TZipArchive z(path, TZipArchive::zmRead);
        ASSERT_EQ(z.Count(), 4);
        EXPECT_EQ(z.Name(1), QStringLiteral("big"));
        EXPECT_EQ(z.Read(QStringLiteral("a")), QByteArray("first"));
        EXPECT_EQ(z.Read(QStringLiteral("big")), big);
        EXPECT_EQ(z.Read(QStringLiteral("empty")), QByteArray());
        EXPECT_EQ(z.Read(QStringLiteral("z")), QByteArray("last"));
    }
    // A member whose making fails: no container is written, the old one stays as it was.
    {
        TZipArchive z(path, TZipArchive::zmModify);
        z.AddGenerated("big", 100, [](int64_t, char*, int64_t) { throw EFLException(QStringLiteral("disk gone")); });
        EXPECT_THROW(z.Commit(), EZipException);
    }
    EXPECT_EQ(ReadAll(path), written);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("c.frle")});
}

// A change of authentication may leave a ".tmpdb" beside a database; a save removes its own
// (also under the name earlier builds gave a zip container's) and never a neighbour's.
TEST(PassFileIO, ASaveRemovesOnlyItsOwnReKeyTemporary)
{
    QTemporaryDir dir;
    TPassFile db;
    db.Passwords().Add()->SetID(QStringLiteral("one"));
    TCurFile zip;
    zip.FileType = ftFRLE;
    zip.LocalFileName = dir.filePath(QStringLiteral("x.frle"));
    zip.Key = Key(1);
    SavePassFileToZip(zip.LocalFileName, zip.Key, db);
    TCurFile single = zip;
    single.FileType = ftFRLD;
    single.LocalFileName = dir.filePath(QStringLiteral("x.frld"));
    SavePassFileToFile(single.LocalFileName, single.Key, db);
    const QString zipTemp = RekeyTempFileName(zip.LocalFileName);
    const QString singleTemp = RekeyTempFileName(single.LocalFileName);
    const QString olderZipTemp = dir.filePath(QStringLiteral("x.tmpdb"));
    ASSERT_NE(zipTemp, singleTemp);
    auto leave = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left by a change");
    };
    leave(zipTemp);
    leave(olderZipTemp);
    leave(singleTemp);

    SaveDatabaseFile(single, db);
    EXPECT_FALSE(QFile::exists(singleTemp));
    EXPECT_TRUE(QFile::exists(zipTemp)) << "the zip container's";
    EXPECT_TRUE(QFile::exists(olderZipTemp)) << "the zip container's, as an earlier build named it";

    SaveDatabaseFile(zip, db);
    EXPECT_FALSE(QFile::exists(zipTemp));
    EXPECT_FALSE(QFile::exists(olderZipTemp));
    EXPECT_EQ(LoadPassFileFromZipFile(zip.LocalFileName, Key(1))->Passwords()[0]->ID(), QStringLiteral("one"));
}

TEST(PassFileIO, EmptyPasswordKeyAndRefusedKinds)
{
    TPassFile db;
    db.Passwords().Add()->SetID(QStringLiteral("pushed"));
    QByteArray bytes;
    {
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        SavePassFileToStream(b, db, MakeFileKey(QString(), nullptr, kdfLMD, QString(), 4096));
    }
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    EXPECT_EQ(LoadPassFileWithPassword(b, QString(), nullptr)->Passwords()[0]->ID(), QStringLiteral("pushed"));
    EXPECT_THROW(MakeFileKey(QStringLiteral("x"), nullptr, TKDFType(5), QString(), 1), Exception);
    EXPECT_TRUE(SameKey256(Key(3), Key(3)));
    EXPECT_FALSE(SameKey256(Key(3), Key(4)));

    QTemporaryDir dir;
    TCurFile cur;
    cur.FileType = ftFRLX;
    cur.LocalFileName = dir.filePath(QStringLiteral("a.frlx"));
    EXPECT_THROW(SaveDatabaseFile(cur, db), EFLException);
    EXPECT_THROW(LoadDatabaseFile(cur.LocalFileName, ftUnknown, Key(1)), EInvalidFileFormat);
}

TEST(PassFileIO, EncryptedStringLists)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db.fav"));
    SaveStringsEncrypted({}, path);
    EXPECT_EQ(ReadAll(path).size(), 16);
    QStringList list{QStringLiteral("stale")};
    LoadStringsEncrypted(list, path);
    EXPECT_TRUE(list.isEmpty());

    SaveStringsEncrypted({QStringLiteral("A-1"), QStringLiteral("Zeichen ä"), QStringLiteral("東")}, path);
    EXPECT_FALSE(ReadAll(path).contains("A-1"));
    LoadStringsEncrypted(list, path);
    EXPECT_EQ(list, (QStringList{QStringLiteral("A-1"), QStringLiteral("Zeichen ä"), QStringLiteral("?")}));

    LoadStringsEncrypted(list, dir.filePath(QStringLiteral("missing.fav")));
    EXPECT_TRUE(list.isEmpty());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("garbage!");
    f.close();
    EXPECT_THROW(LoadStringsEncrypted(list, path), ECipherException);
    EXPECT_TRUE(list.isEmpty());
}

// What opening a file gave: the kind of refusal, or the entries read (name and password).
QString OpenedAs(const QString& path, const TKey256& key)
{
    try {
        const auto db = LoadDatabaseFile(path, DetectFileType(path), key);
        QStringList entries;
        for (int i = 0; i < db->Passwords().Count(); ++i)
            entries << db->Passwords()[i]->ID() + QLatin1Char('=') + db->Passwords()[i]->GetPass();
        return QStringLiteral("entries ") + entries.join(QLatin1Char(' '));
    } catch (const EInvalidFileFormat&) {
        return QStringLiteral("refused: file format");
    } catch (const EInvalidPassword&) {
        return QStringLiteral("refused: password");
    } catch (const ECipherException&) {
        return QStringLiteral("refused: cipher");
    } catch (const EZDecompressionError&) {
        return QStringLiteral("refused: inflate");
    } catch (const EZipException&) {
        return QStringLiteral("refused: zip");
    } catch (const Exception& e) {
        if (e.Message() == QStringLiteral("Invalid Base64 Character"))
            return QStringLiteral("refused: base64");
        return QStringLiteral("unexpected failure: ") + e.Message();
    }
}

// The XML container carries no checksum: its clear header holds settings only, so a damaged header
// is refused or gives the entries as saved; a compressed payload is guarded by zlib's check, so any
// damage to it is refused. An uncompressed payload has no such guard (a damaged cipher block may
// still parse), so there only the header and the frame are damaged. The zip container's CRC covers
// the whole database member; what lies outside it (times, attributes) is harmless.
TEST(PassFileIO, DamagedContainersOfEveryKindFailCleanly)
{
    QTemporaryDir dir;
    const QString probe = dir.filePath(QStringLiteral("probe"));
    auto write = [&](const QByteArray& bytes) {
        QFile f(probe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    for (const bool compressed : {false, true})
        for (const bool zip : {false, true}) {
            TPassFile db;
            db.Compressed = compressed;
            // Long texts, so that much of the payload is what a user would miss.
            db.Passwords().Add()->SetID(QStringLiteral("entry").repeated(60));
            db.Passwords()[0]->SetPass(QStringLiteral("secret").repeated(60));
            db.Passwords().Add()->SetID(QStringLiteral("other"));
            const QString source = dir.filePath(zip ? QStringLiteral("a.frle") : QStringLiteral("a.frld"));
            QFile::remove(source);
            if (zip)
                SavePassFileToZip(source, Key(9), db);
            else
                SavePassFileToFile(source, Key(9), db);
            const QByteArray good = ReadAll(source);
            const QString saved = OpenedAs(source, Key(9));
            ASSERT_EQ(saved, QStringLiteral("entries %1=%2 other=")
                                 .arg(QStringLiteral("entry").repeated(60), QStringLiteral("secret").repeated(60)));
            // The Base64 payload of the XML container, where only zlib's check can see a damage.
            const qsizetype payloadFrom = good.indexOf("<data>") + 6;
            const qsizetype payloadTo = good.indexOf("</data>");
            ASSERT_TRUE(zip || (payloadFrom > 6 && payloadTo > payloadFrom));

            auto attempt = [&](const QByteArray& bytes, bool harmlessPossible, const QString& what) {
                write(bytes);
                // The header read must not crash or read out of bounds (sanitizers); a refusal is fine.
                try {
                    TCurFile cur;
                    cur.FileType = DetectFileType(probe);
                    cur.GetInfoFromFile(probe);
                } catch (const Exception&) {
                }
                const QString outcome = OpenedAs(probe, Key(9));
                if (harmlessPossible && outcome == saved) return;
                EXPECT_TRUE(outcome.startsWith(QStringLiteral("refused: ")))
                    << (zip ? "zip" : "xml") << (compressed ? ", compressed: " : ", plain: ") << what.toStdString()
                    << " gave " << outcome.toStdString();
            };
            const int step = qMax(1, int(good.size() / 60));
            // A file cut anywhere misses its payload's end or the zip directory; only the closing
            // tags after a whole payload may be missing.
            for (int cut = 0; cut < good.size(); ++cut) {
                const bool afterPayload = !zip && cut >= payloadTo;
                if (cut % step && !afterPayload) continue;
                attempt(good.left(cut), afterPayload, QStringLiteral("cut at %1").arg(cut));
            }
            for (int i = 0; i < good.size(); ++i) {
                const bool inPayload = !zip && i >= payloadFrom && i < payloadTo;
                if (inPayload && !compressed) continue;
                if (i % (inPayload ? 7 : step)) continue; // 7: every offset within a Base64 quad
                QByteArray bad = good;
                bad[i] = char(bad[i] ^ 0x10);
                attempt(bad, !inPayload, QStringLiteral("byte %1 changed").arg(i));
            }
        }
}

} // namespace
