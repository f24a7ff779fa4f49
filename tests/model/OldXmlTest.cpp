/*
 * Tests the reader of the older XML database files with a stored unencrypted file checked value by
 * value, a file encrypted here section by section, and damaged copies of the stored one. A load
 * fills a TPassFile together with an entry list, or a list alone when the database pointer is
 * null. The loader takes a path, so files made here go through a temporary directory first.
 * Refusals arrive as exceptions, which the tests tell apart by type.
 */
#include "model/FileFunctions.h"
#include "model/flOldXml.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "model/flProtectedValues.h"

#include "../support/FileBytes.h"
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

namespace {

// FL_TEST_DATA_DIR must be a string literal, because it is joined with the folder name at compile
// time.
QString Fixture(const char* name)
{
    return QStringLiteral(FL_TEST_DATA_DIR "/frlx/") + QLatin1String(name);
}

TEST(OldXml, PlainFileLoadsEntriesFoldersAndDatabaseParts)
{
    TPassFile db;
    ASSERT_TRUE(LoadOldXmlPassFile(&db, db.Passwords(), Fixture("plain.frlx"), TKey256{}));
    EXPECT_EQ(db.Comments, QStringLiteral("Old comments"));
    EXPECT_EQ(db.FingerPrint, QStringLiteral("11111111-2222-3333-4444-555555555555"));
    ASSERT_EQ(db.Passwords().Count(), 3);
    const TInfo2Item* mail = db.Passwords()[0];
    EXPECT_EQ(mail->ID(), QStringLiteral("Mail & more"));
    EXPECT_EQ(mail->GetPass(), QStringLiteral("p<w"));
    EXPECT_EQ(mail->GetLogin(), QStringLiteral("alice"));
    EXPECT_EQ(mail->Importance(), 1) << "7 is out of range";
    EXPECT_EQ(mail->Template(), kDefaultAutoTypeTemplate);
    EXPECT_EQ(mail->URLs(), QStringList{QStringLiteral("https://alt.example")});
    EXPECT_EQ(mail->Fields().Find(QStringLiteral("Custom"))->GetValue(), QStringLiteral("v1"));
    EXPECT_FALSE(mail->Fields().Find(QStringLiteral("Custom"))->Visible());
    const TPswField* pass = mail->Fields().Find(QStringLiteral("PASS"));
    ASSERT_NE(pass, nullptr) << "kind 2 names the field";
    EXPECT_EQ(pass->Type_(), ftPassword);
    EXPECT_EQ(mail->HistoryCount(), 1);
    // Dates count days from 30 December 1899 with the time as a fraction: 31 December 2020 is day
    // 44196, and 23:59:59 adds 86399/86400.
    const TDateTime expected = QDate(1899, 12, 30).daysTo(QDate(2020, 12, 31)) + (23 * 3600 + 59 * 60 + 59) / 86400.0;
    EXPECT_DOUBLE_EQ(mail->CDate(), expected);
    EXPECT_EQ(mail->EDate(), QDate(1899, 12, 30).daysTo(QDate(2030, 2, 1)));

    const TInfo2Item* only = db.Passwords()[1];
    EXPECT_TRUE(only->Template().isEmpty());
    EXPECT_GT(only->CDate(), 44000) << "31 February falls back to now";
    EXPECT_EQ(only->TANs()[0]->Amount, 125000);
    EXPECT_EQ(only->TANs()[0]->Comment, QStringLiteral("rent"));
    const TInfo2Item* folder = db.Passwords()[2];
    EXPECT_TRUE(folder->IsGroup());
    EXPECT_EQ(folder->SubItems()[0]->InfoClass(), icLicense);
    EXPECT_EQ(db.TrashCan().Count(), 1);
    EXPECT_EQ(db.Categories, (QStringList{QStringLiteral("A"), QStringLiteral("B")})) << "kept sorted";

    // With a null database the entry list is still filled, and it gets the same three top-level
    // items.
    TInfo2Items listOnly;
    ASSERT_TRUE(LoadOldXmlPassFile(nullptr, listOnly, Fixture("plain.frlx"), TKey256{}));
    EXPECT_EQ(listOnly.Count(), 3);
}

TEST(OldXml, EncryptedSectionsAndWrongKey)
{
    QTemporaryDir dir;
    const TKey256 key = DatabaseKeyFromPassword(QStringLiteral("letmein"), kdfLMD, QString(), 4096);
    // Sections are encrypted one by one while the header stays readable, so the encrypted flag and
    // the hint can be read before a key is known.
    auto section = [&](const char* xml) { return CryptStringWithKey(QString::fromUtf8(xml), key.data(), 32, true); };
    // The favorites are turned into Base64 of CRLF-separated lines before encryption, unlike the
    // other two sections, which are encrypted XML.
    const QString text =
        QStringLiteral("<PASSWORDFILE><HEADER><ENCRYPTED>1</ENCRYPTED><HINT>h</HINT></HEADER>"
                       "<PASSWORDS>%1</PASSWORDS><INFOTEMPLATES>%2</INFOTEMPLATES>"
                       "<FAVORITES>%3</FAVORITES></PASSWORDFILE>")
            .arg(section("<GROUP><ENTRY><DESCRIPTION>Bank</DESCRIPTION><USERNAME>u</USERNAME>"
                         "<PASSWORD>p</PASSWORD></ENTRY></GROUP>"),
                 section("<GROUP><ENTRY><DESCRIPTION>T</DESCRIPTION></ENTRY></GROUP>"),
                 CryptStringWithKey(QString::fromLatin1(QByteArray("fav1\r\nfav2").toBase64()), key.data(), 32, true));
    const QString path = dir.filePath(QStringLiteral("enc.frlx"));
    {
        // The inner block closes the file, which flushes it before the type detection opens the
        // path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    EXPECT_EQ(DetectFileType(path), ftFRLX);
    auto db = LoadDatabaseFile(path, ftFRLX, key);
    ASSERT_EQ(db->Passwords().Count(), 1);
    EXPECT_EQ(db->Passwords()[0]->GetPass(), QStringLiteral("p"));
    EXPECT_EQ(db->InfoTemplates().Count(), 1);
    EXPECT_EQ(db->Favorites, (QStringList{QStringLiteral("fav1"), QStringLiteral("fav2")}));

    TInfo2Items list;
    EXPECT_NO_THROW(LoadOldXmlPassFileWithPassword(nullptr, list, path, QStringLiteral("letmein")));
    try {
        TInfo2Items wrong;
        LoadOldXmlPassFileWithPassword(nullptr, wrong, path, QStringLiteral("nope"));
        // Reached when the wrong password was accepted; without it the test would then pass in
        // silence.
        FAIL();
    } catch (const EInvalidPassword& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid password."));
    }
}

TEST(OldXml, DatesAndDamagedFiles)
{
    // The second argument is the fallback for unusable text. Being -1, it stays distinct from 0,
    // the valid result for 30.12.1899.
    EXPECT_EQ(ParseDateTimeText(QStringLiteral("31.12.2020 24:00:00"), -1), -1);
    EXPECT_EQ(ParseDateTimeText(QStringLiteral("01.13.2020 10:00:00"), -1), -1);
    EXPECT_EQ(ParseDateText(QStringLiteral("30.12.1899"), -1), 0);
    EXPECT_EQ(ParseDateText(QString(), -1), -1);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.frlx"));
    const QByteArray good = ReadAll(Fixture("plain.frlx"));
    // Either outcome of the load is accepted, since a changed byte may still leave readable XML.
    // An exception not derived from Exception would escape and fail the test.
    auto attempt = [&](const QByteArray& bytes) {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
        TPassFile db;
        try {
            LoadOldXmlPassFile(&db, db.Passwords(), path, TKey256{});
        } catch (const Exception&) {
        }
    };
    for (int cut = 0; cut < good.size(); cut += 23) attempt(good.left(cut));
    for (int i = 0; i < good.size(); i += 17) {
        QByteArray bad = good;
        // Flipping 0x20 swaps the case of an ASCII letter and turns '<' (0x3C) into the control
        // character 0x1C, so both names and markup can be hit.
        bad[i] = char(bad[i] ^ 0x20);
        attempt(bad);
    }
    for (const char* bad : {"", "<PASSWORDFILE/>", "<PASSWORDFILE><HEADER/></PASSWORDFILE>",
                            "<PASSWORDFILE><HEADER/><PASSWORDS/></PASSWORDFILE>"}) {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bad);
        f.close();
        // Even a document that has both sections is refused while its PASSWORDS element is empty.
        TInfo2Items list;
        EXPECT_THROW(LoadOldXmlPassFile(nullptr, list, path, TKey256{}), EInvalidFileFormat) << bad;
    }
}

} // namespace
