/*
 * Saves databases in the legacy binary format, loads them back and checks how wrong keys, foreign
 * versions and damaged bytes are refused. Fill and SaveToBytes produce a current file, Fixture
 * assembles one by hand for a chosen version, and LoadBytes feeds either to the loader. The tests
 * share one layout: 15 bytes of magic, 4 bytes of checksum, a plain header component, then a
 * payload encrypted in two layers. The last tests go through real files in a temporary directory,
 * with type detection, loading and saving by path.
 */
#include "model/FileFunctions.h"
#include "model/flBuiltinKeys.h"
#include "model/flComponentStream.h"
#include "model/flLegacyFile.h"
#include "model/flPassFile.h"
#include "model/flCurFile.h"
#include "model/flPassFileIO.h"
#include "model/flProtectedValues.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Tests derive the key anew for saving and for loading, so equal passwords must give equal keys
// here. That is why the other arguments are fixed.
TKey256 KeyOf(const char* password)
{
    return DatabaseKeyFromPassword(QString::fromLatin1(password), kdfLMD, QString(), 4096);
}

// Puts at least one object into each collection that the round-trip test looks at. That test finds
// them again by position, so the order of the Add calls matters: in the folder, index 0 is the
// empty subfolder and index 1 the card.
void Fill(TPassFile& db)
{
    db.FingerPrint = QStringLiteral("5C0E6B5E-9F2A-4C1D-8E3B-7A6F5D4C3B2A");
    db.Hint = QStringLiteral("my hint");
    db.Comments = QStringLiteral("Kommentar ä");
    db.KeepHistory = false;
    db.MaxHistory = 3;
    // A half is exact in binary, so the value can be compared with EXPECT_EQ after the round trip.
    db.LastModified = 45123.5;
    db.Categories = {QStringLiteral("A"), QStringLiteral("B")};
    db.Favorites = {QStringLiteral("F1")};
    db.PolicyExcludeBadChars = QString();
    TInfo2Item* folder = db.Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("Folder"));
    folder->SubItems().Add()->SetIsGroup(true); // an empty folder: no SubItems written
    TInfo2Item* e = folder->SubItems().AddEntry(icCreditCard);
    e->SetID(QStringLiteral("Card"));
    e->SetPass(QStringLiteral("pw"));
    // Relies on AddEntry having created at least one field for a credit card; the custom PIN field
    // is added separately below.
    e->GetFields()[0]->SetValue(QStringLiteral("4111"));
    TPswField* custom = e->Fields().Add();
    custom->SetName(QStringLiteral("PIN"));
    custom->SetValue(QStringLiteral("1234"));
    TTANItem* tan = e->TANs().Add();
    tan->SNumber = QStringLiteral("7");
    tan->SetValue(QStringLiteral("999"));
    // 50000 is above 32767, so it does not fit a signed 16-bit integer and needs a wider value
    // form in the stream.
    tan->Amount = 50000;
    TAttachment* att = e->Attachments().Add();
    att->FileName = QStringLiteral("a.txt");
    att->Data = QByteArray("compressed");
    TInfo2Item* trashed = db.TrashCan().Add();
    trashed->SetID(QStringLiteral("gone"));
    // Links the trashed item to the folder it came from. The round trip must keep both
    // fingerprints, or the link would point nowhere.
    trashed->SetSourceID(folder->FingerPrint());
    TIconItem* icon = db.IconItems().Add();
    icon->Name = QStringLiteral("ico");
    icon->LargeData = QByteArray("large");
    // The top bit is set here and in Attr below. A reader that passes these through a signed
    // 32-bit integer must still give back the same unsigned value.
    icon->CRC = 0xDEADBEEF;
    TGenTemplate* gen = db.GenTemplates().Add();
    gen->TemplateName = QStringLiteral("gen");
    gen->Lower = false;
    gen->MaxLength = 16;
    TFRDAccessRights* right = db.AccessPermissions().Add();
    right->UserID = QStringLiteral("bob");
    right->Attr = 0x80000001u;
    right->ItemAllowRights = {QStringLiteral("X=1")};
    db.MPHistoryItems().AddNew(QStringLiteral("old"), 5);
}

QByteArray SaveToBytes(TPassFile& db, const TKey256& key)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    SaveLegacyPassFile(b, key, db);
    return out;
}

// Takes the bytes by value because QBuffer wants a non-const array, and the caller's copy stays as
// it was. Exceptions of the loader pass through, which the tests on wrong keys and damage rely on.
std::unique_ptr<TPassFile> LoadBytes(QByteArray bytes, const TKey256& key)
{
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    return LoadLegacyPassFile(b, key);
}

TEST(LegacyFile, RichDatabaseRoundTripsAndHeaderBytes)
{
    TPassFile db;
    Fill(db);
    const TKey256 key = KeyOf("secret");
    const QByteArray file = SaveToBytes(db, key);
    EXPECT_EQ(file.left(15), QByteArray("\x0e" "FRL File v.8.0"));
    // 15 bytes of magic plus 4 of checksum make 19. The checksum covers all that follows it, the
    // plain header as well as the encrypted payload.
    const QByteArray body = file.mid(19);
    const uint32_t crc = BufferCRC32(body.constData(), body.size());
    EXPECT_EQ(file.mid(15, 4), QByteArray(reinterpret_cast<const char*>(&crc), 4));
    // The signature can be read without a key, so the header lies in front of the encrypted part.
    // ReadLegacyHeader below depends on this: it gets no key and still returns hint and comment.
    EXPECT_EQ(file.mid(19, 4), QByteArray("TPF0"));
    EXPECT_EQ(file.mid(23, 16), QByteArray("\x0fTPassFileHeader"));

    int version = 0;
    QString hint, comment;
    QByteArray copy = file;
    QBuffer head(&copy);
    head.open(QIODevice::ReadOnly);
    EXPECT_TRUE(ReadLegacyHeader(head, version, hint, comment));
    EXPECT_EQ(version, 8);
    EXPECT_EQ(hint, QStringLiteral("my hint"));
    EXPECT_EQ(comment, QStringLiteral("Kommentar ä"));

    auto back = LoadBytes(file, key);
    EXPECT_TRUE(back->NeedConversion);
    EXPECT_EQ(back->Hint, db.Hint);
    EXPECT_EQ(back->Comments, db.Comments);
    EXPECT_EQ(back->FingerPrint, db.FingerPrint);
    EXPECT_FALSE(back->KeepHistory);
    EXPECT_EQ(back->MaxHistory, 3);
    EXPECT_EQ(back->LastModified, 45123.5);
    EXPECT_EQ(back->Categories, db.Categories);
    EXPECT_EQ(back->Favorites, db.Favorites);
    ASSERT_EQ(back->Passwords().Count(), 1);
    const TInfo2Item* folder = back->Passwords()[0];
    ASSERT_EQ(folder->SubItems().Count(), 2);
    EXPECT_EQ(folder->SubItems()[0]->SubItems().Count(), 0);
    const TInfo2Item* e = folder->SubItems()[1];
    // Compares the loaded card with the one still in memory, so a difference that the single
    // checks below do not name can show up too.
    EXPECT_EQ(e->CountDifferences(*db.Passwords()[0]->SubItems()[1]), 0);
    EXPECT_EQ(e->Fields().Find(QStringLiteral("PIN"))->GetValue(), QStringLiteral("1234"));
    EXPECT_EQ(e->Attachments()[0]->Data, QByteArray("compressed"));
    EXPECT_EQ(e->TANs()[0]->Amount, 50000);
    EXPECT_EQ(back->TrashCan()[0]->SourceID(), folder->FingerPrint());
    ASSERT_EQ(back->IconItems().Count(), 1);
    EXPECT_TRUE(back->IconItems()[0]->SmallData.isEmpty());
    EXPECT_EQ(back->IconItems()[0]->LargeData, QByteArray("large"));
    EXPECT_EQ(back->IconItems()[0]->CRC, 0xDEADBEEFu);
    EXPECT_FALSE(back->GenTemplates()[0]->Lower);
    EXPECT_EQ(back->GenTemplates()[0]->MaxLength, 16);
    EXPECT_EQ(back->AccessPermissions()[0]->Attr, 0x80000001u);
    EXPECT_EQ(back->AccessPermissions()[0]->ItemAllowRights, QStringList{QStringLiteral("X=1")});
    EXPECT_EQ(back->MPHistoryItems().Count(), 1);

    // A changed checksum does not stop the loader, but the head read reports damage.
    QByteArray crcFlip = file;
    // Index 16 is the second of the checksum bytes 15 to 18; magic, header and payload stay
    // intact.
    crcFlip[16] = char(crcFlip[16] ^ 1);
    EXPECT_NO_THROW(LoadBytes(crcFlip, key));
    QBuffer hb(&crcFlip);
    hb.open(QIODevice::ReadOnly);
    EXPECT_FALSE(ReadLegacyHeader(hb, version, hint, comment));
    // The earlier call left 8 in version. A file with good magic but a wrong checksum must reset
    // it to 0.
    EXPECT_EQ(version, 0);
}

TEST(LegacyFile, WrongPasswordAndUnsupportedVersions)
{
    TPassFile db;
    Fill(db);
    const QByteArray file = SaveToBytes(db, KeyOf("secret"));
    try {
        LoadBytes(file, KeyOf("wrong"));
        // FAIL records the failure and returns from the test; it throws nothing, so the catch
        // below cannot swallow it.
        FAIL();
    } catch (const EInvalidPassword& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid password."));
    }
    // Each text has 14 characters, so the length byte in front stays right and only the text is
    // wrong. Versions 9 and 3 lie just outside the range 4 to 8 that the tests here load.
    for (const char* magic : {"FRL File v.9.0", "FRL File v.3.0", "Something else"}) {
        QByteArray other = file;
        other.replace(1, 14, magic);
        try {
            LoadBytes(other, KeyOf("secret"));
            FAIL() << magic;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unsupported version")) << magic;
        }
    }
    QByteArray zero = file;
    // The text behind the length byte is still valid, so this shows that the length byte itself is
    // checked.
    zero[0] = 0;
    try {
        LoadBytes(zero, KeyOf("secret"));
        FAIL() << "first byte 0";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unsupported version"));
    }

    TPassFile pbkdf;
    pbkdf.KDFType = kdfPBKDF2;
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    // The legacy writer refuses PBKDF2 databases. SaveDatabaseFile deals with that case by
    // changing the container, as the last test shows.
    EXPECT_THROW(SaveLegacyPassFile(b, KeyOf("x"), pbkdf), EFLException);
}

// ---- fixtures of older versions, assembled byte by byte from the file layout -------------------
// Older writers used other value forms: 32-bit integers for small values, double dates, long
// strings, an item order index, and the header's "Template".

struct Raw {
    QByteArray b;
    // Keeps the low 8 bits and returns the object itself, so that calls can be chained; the other
    // writers build on it.
    Raw& u8(int v) { b.append(char(uint8_t(v))); return *this; }
    // Writes the low byte first: 9 becomes 09 00 00 00. The cast to unsigned makes the shift well
    // defined for negative values, and a checksum with its top bit set keeps its bits.
    Raw& i32(int32_t v) { for (int i = 0; i < 4; ++i) u8(uint8_t(uint32_t(v) >> (8 * i))); return *this; }
    // The length takes one byte, so the text may have at most 255 bytes; 256 would be written as
    // length 0. vlstr has a 4-byte length for longer text.
    Raw& sstr(const QByteArray& s) { u8(int(s.size())); b.append(s); return *this; }
    Raw& name(const char* n) { return sstr(n); }
    Raw& vstr(const QByteArray& s) { u8(6); return sstr(s); }
    Raw& vlstr(const QByteArray& s) { u8(12); i32(int32_t(s.size())); b.append(s); return *this; }
    Raw& vint32(int32_t v) { u8(4); return i32(v); }
    Raw& vdouble(double d) { u8(21); b.append(reinterpret_cast<const char*>(&d), 8); return *this; }
    Raw& vident(const char* s) { u8(7); return sstr(s); }
};

// nameBytes: the length byte and the 14 characters that lead the plain payload.
QByteArray Fixture(int version, const TKey256& key, const QByteArray& nameBytes = QByteArray("\x0e" "Ferrolock Keep"))
{
    Raw header;
    header.b = "TPF0";
    header.sstr("TPassFileHeader").sstr("");
    // The header is plain, but hint and fingerprint are encrypted one by one with the setting
    // cipher, so the reader has to decrypt these values itself.
    header.name("Hint").vstr(EncryptSettingString(QStringLiteral("hint v%1").arg(version)).toLatin1());
    header.name("Comment").vstr("");
    header.name("FingerPrint").vstr(EncryptSettingString(QStringLiteral("FP-%1").arg(version)).toLatin1());
    header.name("Template").vstr("old");
    // The first zero ends the property list, the second the list of child components. The database
    // component below closes in the same way.
    header.u8(0).u8(0);

    Raw db;
    // The name takes 15 bytes, so the first 16-byte block ends with the T of the signature and PF0
    // opens the second. A replacement for nameBytes should keep that length.
    db.b.append(nameBytes);
    db.b.append("TPF0");
    db.sstr("TPassFile").sstr("");
    db.name("Passwords").u8(14);
    db.vint32(0).u8(1); // order index, then the item
    db.name("ID").vlstr("Entry of version " + QByteArray::number(version));
    // The password has its own encryption inside the payload, which is encrypted as a whole
    // further down.
    db.name("Pass").vstr(EncryptProtectedString(QStringLiteral("pw%1").arg(version)).toLatin1());
    db.name("CDate").vdouble(40000.25);
    db.name("Importance").vint32(3);
    db.name("InfoClass").vident("icLicense");
    db.name("Expired").u8(8);
    db.name("Group").vint32(2);
    // Ends the property list of this one item; the next zero closes the collection around it.
    db.u8(0);
    db.u8(0); // end of collection
    // A string list is an opening 1, the strings, and a closing 0. The load test expects this
    // entry to survive beside the default that loading adds.
    db.name("Templates.Strings").u8(1).vstr("<PASS>").u8(0);
    db.name("MaxHistory").vint32(9);
    db.name("BackupLocation").vident("flLocal");
    db.u8(0).u8(0);

    TKey256 builtin = fl::BuiltinEmptyPasswordKey();
    // The order of the layers matters: the built-in key goes on first and the user's key around
    // it, so a reader has to take off the user's key first. Only the payload is encrypted; the
    // header is put in front afterwards.
    const QByteArray inner = AESCryptBytes(db.b, builtin.data(), 32, etAES_ECB, true);
    const QByteArray payload = AESCryptBytes(inner, key.data(), 32, etAES_ECB, true);
    const QByteArray body = header.b + payload;
    Raw file;
    // The length 14 fits only versions of one digit; 10 would make the text 15 characters long. u8
    // returns a reference, so the append goes into the file's own buffer.
    file.u8(14).b.append(QStringLiteral("FRL File v.%1.0").arg(version).toLatin1());
    file.i32(int32_t(BufferCRC32(body.constData(), body.size())));
    file.b.append(body);
    return file.b;
}

TEST(LegacyFile, OlderVersionsRead)
{
    const TKey256 key = KeyOf("old");
    for (int version = 4; version <= 7; ++version) {
        QByteArray file = Fixture(version, key);
        if (version == 6) file.replace(1, 14, "frl file v.6.0"); // case does not matter
        auto db = LoadBytes(file, key);
        EXPECT_EQ(db->Hint, QStringLiteral("hint v%1").arg(version));
        EXPECT_EQ(db->FingerPrint, QStringLiteral("FP-%1").arg(version));
        ASSERT_EQ(db->Passwords().Count(), 1);
        const TInfo2Item* e = db->Passwords()[0];
        EXPECT_EQ(e->ID(), QStringLiteral("Entry of version %1").arg(version));
        EXPECT_EQ(e->GetPass(), QStringLiteral("pw%1").arg(version));
        EXPECT_EQ(e->CDate(), 40000.25);
        EXPECT_EQ(e->Importance(), 3);
        EXPECT_EQ(e->InfoClass(), icLicense);
        EXPECT_EQ(db->MaxHistory, 9);
        EXPECT_TRUE(db->Templates.contains(QStringLiteral("<PASS>")));
        EXPECT_TRUE(db->Templates.contains(kDefaultAutoTypeTemplate)) << "added by the load step";
    }
}

TEST(LegacyFile, TruncatedAndFlippedFilesFailCleanly)
{
    TPassFile db;
    db.Passwords().Add()->SetID(QStringLiteral("e"));
    const TKey256 key = KeyOf("k");
    const QByteArray file = SaveToBytes(db, key);
    // The header has no fixed length, so it is parsed to find where the payload starts. Position
    // counts from the start of body, hence the 19 added for magic and checksum.
    const qsizetype headerEnd = 19 + [&] {
        const QByteArray body = file.mid(19);
        fl::dfm::TComponentReader r(body);
        TPassFileHeader h;
        h.ReadFrom(r);
        return r.Position();
    }();
    const qsizetype payloadSize = file.size() - headerEnd;
    // The block arithmetic below divides offsets by 16 and is right only if the payload consists
    // of whole cipher blocks.
    ASSERT_EQ(payloadSize % 16, 0);

    // What a damaged file must fail with, by where the damage lies. A load either returns a whole
    // database or raises; the caller never sees a half-read one.
    struct Refusal {
        const char* type;
        QString message; // empty: the reader's own text, not checked
    };
    // Turns the outcome of a load into a comparable pair. The specific exceptions are caught
    // before Exception, or it would take them all. A successful load reports the entry's ID; with
    // any other number of entries the text is empty and does not match the expected "e".
    auto refusal = [&](const QByteArray& bytes) -> Refusal {
        try {
            auto loaded = LoadBytes(bytes, key);
            return {"loaded", loaded->Passwords().Count() == 1 ? loaded->Passwords()[0]->ID() : QString()};
        } catch (const EInvalidPassword& e) {
            return {"EInvalidPassword", e.Message()};
        } catch (const ECipherException& e) {
            return {"ECipherException", e.Message()};
        } catch (const EReadError& e) {
            return {"EReadError", QString()};
        } catch (const Exception& e) {
            return {"Exception", e.Message()};
        }
    };
    // Examples: a cut at 14 lacks a magic byte, one at 17 ends inside the checksum, one at
    // headerEnd leaves zero blocks and counts as whole, and one at headerEnd + 17 ends one byte
    // into the second block.
    auto expectCut = [&](qsizetype cut) -> Refusal {
        if (cut < 15) return {"Exception", QStringLiteral("Unsupported version")};
        if (cut < headerEnd) return {"EReadError", QString()};
        // A payload cut to whole blocks decrypts to garbage; one cut inside a block is no cipher text.
        if ((cut - headerEnd) % 16 == 0) return {"EInvalidPassword", QStringLiteral("Invalid password.")};
        return {"ECipherException", QStringLiteral("Invalid file format.")};
    };
    // 3 and 16 share no factor, so in any 48 bytes of payload the cuts reach each offset within a
    // block. The loop starts with the empty file and stops short of the full one.
    for (qsizetype cut = 0; cut < file.size(); cut += 3) {
        const Refusal got = refusal(file.left(cut));
        Refusal want = expectCut(cut);
        // The whole blocks before an in-block cut decrypt; about once in 256 the last of them
        // passes the final-block check by chance, and then the inner layer reads as a wrong key.
        if (std::string(want.type) == "ECipherException" && std::string(got.type) == "EInvalidPassword")
            want = {"EInvalidPassword", QStringLiteral("Invalid password.")};
        EXPECT_STREQ(got.type, want.type) << "cut at " << cut;
        if (!want.message.isEmpty()) {
            EXPECT_EQ(got.message, want.message) << "cut at " << cut;
        }
    }

    // A changed byte garbles one block of each cipher layer. The first two plain blocks hold the
    // product name and the stream signature, the last block of each layer its length: damage
    // there reads as a wrong key. Elsewhere the component reader fails with its own error, unless
    // only text content changed (the checksum is not checked): then the database loads whole.
    const qsizetype blocks = payloadSize / 16;
    // Returns every outcome that is acceptable for a changed byte at this offset, since in the
    // header and the middle blocks it depends on whether structure or text was hit.
    auto expectFlip = [&](qsizetype i) -> std::vector<Refusal> {
        const Refusal whole{"loaded", QStringLiteral("e")};
        if (i < 15) return {{"Exception", QStringLiteral("Unsupported version")}};
        if (i < 19) return {whole};
        if (i < headerEnd) return {{"EReadError", QString()}, whole};
        const qsizetype block = (i - headerEnd) / 16;
        // The inner text is already whole blocks, so the outer layer adds a last block of its own
        // and the final two blocks both hold a length. With 10 blocks, 0, 1, 8 and 9 read as a
        // wrong key and 2 to 7 reach the component reader.
        if (block <= 1 || block >= blocks - 2) return {{"EInvalidPassword", QStringLiteral("Invalid password.")}};
        return {{"EReadError", QString()}, whole};
    };
    for (qsizetype i = 0; i < file.size(); i += 2) {
        QByteArray bad = file;
        // Flips two bits, so the byte does change. Neither is the 0x20 that separates upper from
        // lower case, which matters because the magic is accepted in any case.
        bad[i] = char(bad[i] ^ 0x41);
        const Refusal got = refusal(bad);
        bool matched = false;
        for (const Refusal& want : expectFlip(i))
            matched = matched || (std::string(got.type) == want.type &&
                                  (want.message.isEmpty() || got.message == want.message));
        EXPECT_TRUE(matched) << "byte " << i << ": " << got.type << " " << got.message.toStdString();
        // The quick head read refuses every damaged byte: the magic, or the checksum over the rest.
        QBuffer b(&bad);
        b.open(QIODevice::ReadOnly);
        // Starts with a value that neither outcome uses, to prove that the call sets it: -1 for
        // bad magic, 0 for a bad checksum.
        int v = 99;
        QString h, c;
        EXPECT_FALSE(ReadLegacyHeader(b, v, h, c)) << "byte " << i;
        EXPECT_EQ(v, i < 15 ? -1 : 0) << "byte " << i;
    }
}

TEST(LegacyFile, PayloadOfAnotherProgramNameOpens)
{
    const TKey256 key = KeyOf("old");
    const auto own = LoadBytes(Fixture(8, key), key);
    // Both names fill 15 bytes, so the signature stays at the same offset. The second has length 9
    // and zero padding; without the explicit size, QByteArray would stop at the first zero.
    for (const QByteArray& name : {QByteArray("\x0e" "Old Program v1"), QByteArray("\x09" "Safe 2003\0\0\0\0\0", 15)}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.frl"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Fixture(8, key, name));
        // Closing flushes the buffered bytes to disk before the path is opened again for detection
        // and loading.
        f.close();
        ASSERT_EQ(DetectFileType(path), ftFRL);
        const auto other = LoadDatabaseFile(path, ftFRL, key);
        EXPECT_EQ(other->Hint, own->Hint);
        EXPECT_EQ(other->FingerPrint, own->FingerPrint);
        EXPECT_EQ(other->MaxHistory, own->MaxHistory);
        EXPECT_EQ(other->Templates, own->Templates);
        ASSERT_EQ(other->Passwords().Count(), 1);
        const TInfo2Item* a = other->Passwords()[0];
        const TInfo2Item* b = own->Passwords()[0];
        EXPECT_EQ(a->ID(), b->ID());
        EXPECT_EQ(a->GetPass(), b->GetPass());
        EXPECT_EQ(a->CDate(), b->CDate());
        EXPECT_EQ(a->Importance(), b->Importance());
        EXPECT_EQ(a->InfoClass(), b->InfoClass());
        try {
            // Accepting other program names must not weaken the key check: a wrong key still has
            // to be told from an unfamiliar name.
            LoadDatabaseFile(path, ftFRL, KeyOf("wrong"));
            FAIL() << "a wrong key was taken";
        } catch (const EInvalidPassword& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid password."));
        }
    }
}

// OlderVersionsRead passes such a file straight to the loader. Here it also has to get past type
// detection and the loader that works by path, either of which could reject lower case on its own.
TEST(LegacyFile, LowerCaseMagicOpensThroughTheNormalRoad)
{
    const TKey256 key = KeyOf("six");
    QByteArray file = Fixture(6, key);
    file.replace(1, 14, "frl file v.6.0");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lower.frl6"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    const TFileType type = DetectFileType(path);
    ASSERT_EQ(type, ftFRL);
    const auto db = LoadDatabaseFile(path, type, key);
    EXPECT_EQ(db->Hint, QStringLiteral("hint v6"));
    ASSERT_EQ(db->Passwords().Count(), 1);
    EXPECT_EQ(db->Passwords()[0]->ID(), QStringLiteral("Entry of version 6"));
    EXPECT_EQ(db->Passwords()[0]->GetPass(), QStringLiteral("pw6"));
}

TEST(SaveDatabaseFile, LegacyWithPbkdf2BecomesXmlContainer)
{
    QTemporaryDir dir;
    TCurFile cur;
    cur.FileType = ftFRL;
    cur.LocalFileName = dir.filePath(QStringLiteral("old.frl"));
    cur.Key = KeyOf("pw");
    TPassFile db;
    db.Passwords().Add()->SetID(QStringLiteral("x"));
    // With the default key derivation the legacy type is kept, which gives the baseline for the
    // second save.
    SaveDatabaseFile(cur, db);
    EXPECT_EQ(DetectFileType(cur.LocalFileName), ftFRL);
    EXPECT_EQ(LoadDatabaseFile(cur.LocalFileName, ftFRL, cur.Key)->Passwords()[0]->ID(), QStringLiteral("x"));

    db.KDFType = kdfPBKDF2;
    SaveDatabaseFile(cur, db);
    // cur is updated by the save: type and path now name the new container, and a caller must go
    // on with these values instead of the old path.
    EXPECT_EQ(cur.FileType, ftFRLD);
    EXPECT_EQ(cur.LocalFileName, dir.filePath(QStringLiteral("old.frld")));
    EXPECT_EQ(DetectFileType(cur.LocalFileName), ftFRLD);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("old.temp"))));
}

} // namespace
