// The external file formats, the resources of program files and the archive's member checks.
#include "FileToolsTestEnv.h"

#include "model/FileFunctions.h"
#include "model/flCipherCore.h"

#include <QBuffer>
#include <QDir>

#include <zip.h>

#include <sys/stat.h>

using namespace ftest;

namespace {

// Gives each test a temporary folder of its own, removed with the fixture. Frde and Decrypt are
// opposite directions over that folder: both read a named file and return the result in memory, so
// a test can alter the bytes with WriteAll in between. Both derive the key from the password
// through ExtFileKey, so the same password text leads to the same key on both sides.
class FormatsTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const QString& name) const { return Dir.filePath(name); }

    // Exceptions from EncryptFrde pass straight through to the test. The buffer writes into out,
    // which is declared first and therefore outlives it.
    QByteArray Frde(const QString& source, const QString& password)
    {
        QByteArray out;
        QBuffer b(&out);
        b.open(QIODevice::WriteOnly);
        fl::EncryptFrde(source, b, fl::ExtFileKey(password));
        return out;
    }

    // The failure tests rely on exceptions leaving this helper unchanged, since the exception type
    // is what they compare.
    QByteArray Decrypt(const QString& frde, const QString& password)
    {
        QByteArray out;
        QBuffer b(&out);
        b.open(QIODevice::WriteOnly);
        fl::DecryptFrde(frde, b, fl::ExtFileKey(password));
        return out;
    }
};

// Checks the format from outside as well as by round trip: the stream is taken apart with the
// general cipher and zlib helpers first, and only then given to DecryptFrde. A change made alike
// in the writer and the reader would pass the round trip but fail the first part.
TEST_F(FormatsTest, FrdeIsTheCipherStreamOfAFastZlibStreamAndRoundTrips)
{
    // The sizes sit around the 1 MiB slice: nothing, a few bytes, less than one slice, exactly one
    // slice, sixteen slices, and seventeen slices plus 7 bytes, which is 17825799 bytes.
    const struct {
        const char* Name;
        QByteArray Data;
    } cases[] = {{"empty", {}},
                 {"text", "report\nline two\n"},
                 {"mixed", MixedBytes(300000)},
                 // Large files are deflated in 1 MiB slices on several cores and joined into one stream.
                 {"one slice", MixedBytes(1 << 20)},
                 {"whole batches", MixedBytes(16 << 20)},
                 {"batches and a rest", MixedBytes((17 << 20) + 7)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteAll(Path(QString::fromLatin1(c.Name)), c.Data);
        const QByteArray frde = Frde(Path(QString::fromLatin1(c.Name)), QStringLiteral("Secret 1"));
        // The format itself: D(K, frde) is a zlib stream (RFC 1950 header, fastest level).
        const TKey256 key = fl::ExtFileKey(QStringLiteral("Secret 1"));
        const QByteArray z = AESCryptBytes(frde, key.data(), 32, etAES_ECB, false);
        // Has to be an ASSERT, because the two header bytes are read next and a shorter result
        // would be indexed past its end.
        ASSERT_GE(z.size(), 2);
        EXPECT_EQ(uint8_t(z[0]), 0x78);
        EXPECT_EQ(uint8_t(z[1]), 0x01);
        // Padding adds 1 to 16 bytes, so a stream that already fills its blocks grows by a whole
        // one: 20 bytes become 32, and 32 bytes become 48.
        EXPECT_EQ(frde.size(), 16 * (z.size() / 16 + 1));
        // QBuffer takes a pointer to a modifiable array, hence the copy of the const z.
        QByteArray zcopy = z, inflated;
        QBuffer zin(&zcopy), zout(&inflated);
        zin.open(QIODevice::ReadOnly);
        zout.open(QIODevice::WriteOnly);
        DecompressStream(zin, zout);
        EXPECT_EQ(inflated, c.Data);
        WriteAll(Path(QStringLiteral("x.frde")), frde);
        EXPECT_EQ(Decrypt(Path(QStringLiteral("x.frde")), QStringLiteral("Secret 1")), c.Data);
    }
}

// Callers tell the two failures apart by exception type: EExtWrongPassword when whole blocks do
// not decrypt to something valid, a plain Exception with the format text when there is not even
// one block.
TEST_F(FormatsTest, FrdeFailuresTellAWrongPasswordFromAnInvalidFile)
{
    WriteAll(Path(QStringLiteral("a.txt")), "some text to keep");
    WriteAll(Path(QStringLiteral("a.txt.frde")), Frde(Path(QStringLiteral("a.txt")), QStringLiteral("right")));
    EXPECT_THROW(Decrypt(Path(QStringLiteral("a.txt.frde")), QStringLiteral("wrong")), EExtWrongPassword);
    QByteArray cut = ReadAll(Path(QStringLiteral("a.txt.frde")));
    // Removing 16 bytes takes off exactly one cipher block. The length stays a multiple of 16, so
    // the loss shows only in the decrypted content and is reported like a wrong password.
    WriteAll(Path(QStringLiteral("cut.frde")), cut.left(cut.size() - 16));
    EXPECT_THROW(Decrypt(Path(QStringLiteral("cut.frde")), QStringLiteral("right")), EExtWrongPassword);
    // Lengths 0 and 15 are the two ends of the range below one 16-byte block.
    for (const QByteArray& tiny : {QByteArray(), QByteArray(15, 'x')}) {
        WriteAll(Path(QStringLiteral("tiny.frde")), tiny);
        // Written out instead of EXPECT_THROW because both the type and the message matter.
        // Handlers are tried in order, so the specific one stands first; behind Exception it would
        // never be reached if it derives from that class.
        try {
            Decrypt(Path(QStringLiteral("tiny.frde")), QStringLiteral("right"));
            ADD_FAILURE() << "a stream shorter than a block decrypted";
        } catch (const EExtWrongPassword&) {
            ADD_FAILURE() << "a short stream is a format error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid file format."));
        }
    }
}

// The payload is encrypted twice with the same key: the inner stream holds the padded content, and
// the outer one holds the 14 marker bytes followed by that inner stream. A reader can thus test
// the marker before it touches the content.
TEST_F(FormatsTest, StubPayloadIsTheMarkerFollowedByACompleteInnerStream)
{
    const QByteArray plain = "a.txt content";
    const TKey256 key = fl::ExtFileKey(QStringLiteral("pw"));
    const QByteArray payload = fl::MakeStubPayload(plain, key);
    // The 13 bytes of text pad to an inner stream of 16. With the marker that makes 30, which pads
    // to 32, and the formula gives 16 * (13 / 16 + 2) = 32.
    EXPECT_EQ(payload.size(), 16 * (plain.size() / 16 + 2));
    const QByteArray outer = AESCryptBytes(payload, key.data(), 32, etAES_ECB, false);
    ASSERT_EQ(outer.left(14), QByteArray(reinterpret_cast<const char*>(flcore::kPayloadMarker), 14));
    // Outer padding is already gone here, so 30 - 14 leaves the 16 bytes of the inner stream,
    // whose own padding is still in place.
    EXPECT_EQ(outer.size() - 14, 16 * (plain.size() / 16 + 1));
    EXPECT_EQ(AESCryptBytes(outer.mid(14), key.data(), 32, etAES_ECB, false), plain);
}

// The code page decides which bytes are hashed, so the same password in UTF-8 would give another
// key. Characters without a 1252 code are refused instead of being replaced, as replacement would
// let different passwords share a key.
TEST_F(FormatsTest, KeyTakesThePasswordInTheAnsiCodePageAndRefusesWhatItCannotHold)
{
    // The key is the 32-byte LMD digest of the 1252 bytes.
    const QString euro = QStringLiteral("\u20ACuro");
    uint8_t expected[32];
    // In code page 1252 the euro sign is the single byte 0x80, so the five-letter word is not
    // involved: four characters give four bytes. In UTF-8 the sign alone would take three.
    const char bytes[] = {char(0x80), 'u', 'r', 'o'};
    flcore::LMDHash(expected, 32, bytes, 4);
    const TKey256 key = fl::ExtFileKey(euro);
    EXPECT_EQ(0, memcmp(key.data(), expected, 32));
    EXPECT_NO_THROW(fl::CheckEncryptionPassword(euro));
    // The literal question mark has to pass too. A check that merely searched the converted text
    // for the usual replacement character would refuse this password.
    EXPECT_NO_THROW(fl::CheckEncryptionPassword(QStringLiteral("Gr\u00FC\u00DFe ?")));
    EXPECT_THROW(fl::CheckEncryptionPassword(QStringLiteral("\u043F\u0430\u0440\u043E\u043B\u044C")), Exception);
}

// Resources live behind the program image. The test first builds a good file through
// ReplaceResource and then damages copies of it in three ways, restoring the rest from whole each
// time.
TEST_F(FormatsTest, ResourcesAreAddedReplacedAndCheckedOnRead)
{
    const QString prog = Path(QStringLiteral("prog"));
    const QByteArray image = RandomBytes(5000);
    WriteAll(prog, image);
    QFile::setPermissions(prog, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Name and language together identify a record. Languages 1031 and 0 therefore coexist under
    // one name, while the second write for language 0 replaces the first, which leaves two records
    // after three calls.
    ReplaceResource(prog, "TEMPLATE", 1031, QByteArray(48, 'p'));
    ReplaceResource(prog, "TEMPLATE", 0, "payload one");
    ReplaceResource(prog, "TEMPLATE", 0, "payload two, longer");
    EXPECT_EQ(ResourceData(prog, "TEMPLATE", 1031), QByteArray(48, 'p'));
    EXPECT_EQ(ResourceData(prog, "TEMPLATE", 0), QByteArray("payload two, longer"));
    EXPECT_EQ(ReadResources(prog).Records.size(), 2u);
    // The image must stay byte for byte at the front, and the executable bit must survive the
    // rewrite, or the program could no longer be started.
    EXPECT_EQ(ReadAll(prog).left(image.size()), image);
    EXPECT_TRUE(QFileInfo(prog).permissions() & QFileDevice::ExeOwner);

    // A flipped data byte fails the digest; a cut file or a bent directory is refused.
    const QByteArray whole = ReadAll(prog);
    const qsizetype at = whole.indexOf("payload two");
    QByteArray flipped = whole;
    // XOR with 1 changes one bit and keeps the length, so the directory still leads to the record
    // and only the digest can reveal the change.
    flipped[at] = char(flipped[at] ^ 1);
    WriteAll(prog, flipped);
    EXPECT_TRUE(ResourceData(prog, "TEMPLATE", 0).isEmpty());
    WriteAll(prog, whole.left(whole.size() - 1));
    EXPECT_TRUE(ReadResources(prog).Records.empty());
    QByteArray bent = whole;
    // Addresses byte 16 of the last 32 bytes in the file. The data and the directory themselves
    // are untouched; only the pointer to the directory is off.
    bent[bent.size() - 32 + 16] = char(bent[bent.size() - 32 + 16] + 1); // the directory offset
    WriteAll(prog, bent);
    QFile f(prog);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    flcore::TOverlay overlay;
    EXPECT_EQ(flcore::ReadOverlay(f.handle(), overlay), flcore::TOverlayStatus::Damaged);
    std::string error;
    // An update must not build on a directory it cannot read. It reports false and leaves the file
    // exactly as it was, which the byte comparison after it confirms.
    EXPECT_FALSE(flcore::UpdateOverlayResource(QFile::encodeName(prog).toStdString(), flcore::kRtRcData, "X", 0,
                                               nullptr, 0, error));
    EXPECT_EQ(ReadAll(prog), bent);
}

// BuildZip gets absolute paths and stores them relative to root, so unpacking into another folder
// recreates a/b below it. The return value of ExtractZip counts the files, here 2.
TEST_F(FormatsTest, ZipKeepsNestedFoldersBelowTheRoot)
{
    const QString root = Path(QStringLiteral("root"));
    QDir().mkpath(root + QStringLiteral("/a/b"));
    WriteAll(root + QStringLiteral("/top.txt"), "top");
    WriteAll(root + QStringLiteral("/a/b/deep.bin"), RandomBytes(70000));
    fl::TTempZip zip;
    fl::BuildZip(zip.fileName(), root, {root + QStringLiteral("/top.txt"), root + QStringLiteral("/a/b/deep.bin")});
    const QString out = Path(QStringLiteral("out"));
    QDir().mkpath(out);
    EXPECT_EQ(fl::ExtractZip(zip.fileName(), out, {}), 2);
    EXPECT_EQ(ReadAll(out + QStringLiteral("/top.txt")), "top");
    // RandomBytes is called a second time for the comparison, which works because the same size
    // yields the same bytes.
    EXPECT_EQ(ReadAll(out + QStringLiteral("/a/b/deep.bin")), RandomBytes(70000));
    // In Qt's permission flags the low two hex digits hold the group and other bits, so the mask
    // 0x0077 demands that nobody but the owner has access to the extracted file.
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/a/b/deep.bin")).permissions() & 0x0077, 0);
    // The name is copied before Erase, so the last check does not depend on what the object
    // reports afterwards.
    const QString zipName = zip.fileName();
    EXPECT_TRUE(QFileInfo(zipName).fileName().startsWith(QStringLiteral("frdz")));
    EXPECT_TRUE(zipName.endsWith(QStringLiteral(".zip")));
    zip.Erase();
    EXPECT_FALSE(QFileInfo::exists(zipName));
}

// One bad member must stop the whole archive before the first write, so names and types have to be
// checked ahead of extraction. The cases cover climbing out, absolute paths, backslashes as
// separators, a drive letter and a symbolic link.
TEST_F(FormatsTest, ZipMembersThatLeaveTheRootRefuseTheWholeArchive)
{
    const struct {
        const char* Name;
        bool Link;
    } cases[] = {{"../x", false}, {"/tmp/fl-absolute-x", false}, {"a\\..\\x", false},
                 {"C:/x", false}, {"sub/../../x", false}, {"link", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new area for each case keeps the folder listings exact. A member like ../x would land
        // here beside root, which is why the area is listed as well as root.
        QTemporaryDir area;
        const QString root = area.filePath(QStringLiteral("root"));
        QDir().mkpath(root);
        const QString zipFile = area.filePath(QStringLiteral("hostile.zip"));
        int err = 0;
        zip_t* z = zip_open(QFile::encodeName(zipFile).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr);
        // A harmless member first: nothing at all may be written.
        zip_file_add(z, "first.txt", zip_source_buffer(z, "ok", 2, 0), 0);
        const char* target = "../../etc/passwd";
        // A zip link member stores its target as content, and the target text is 16 bytes long.
        // The final 0 leaves the buffers with the caller until zip_close, which string literals
        // satisfy.
        const zip_int64_t idx = zip_file_add(z, c.Name, zip_source_buffer(z, c.Link ? target : "bad", c.Link ? 16 : 3, 0), 0);
        ASSERT_GE(idx, 0);
        // Zip keeps the Unix mode in the upper 16 bits of the external attributes, hence the
        // shift. Without this the member would be an ordinary file containing a path.
        if (c.Link) zip_file_set_external_attributes(z, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
        ASSERT_EQ(zip_close(z), 0);
        // The callback agrees to everything, so the refusal cannot come from it.
        EXPECT_THROW(fl::ExtractZip(zipFile, root, [](const QString&) { return true; }), Exception);
        EXPECT_TRUE(Entries(root).isEmpty());
        EXPECT_EQ(Entries(area.path()), QStringList({QStringLiteral("hostile.zip"), QStringLiteral("root")}));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/fl-absolute-x")));
    }
}

// Here the archive is harmless, with the plain member sub/x.txt, and the obstacle is already on
// disk: sub below root is a link to another folder. Checking member names is not enough for this;
// extraction has to look at the existing folders too.
TEST_F(FormatsTest, ExtractionDoesNotFollowAFolderLinkOutOfTheRoot)
{
    const QString root = Path(QStringLiteral("root")), outside = Path(QStringLiteral("outside"));
    QDir().mkpath(root);
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/sub")));
    const QString src = Path(QStringLiteral("src"));
    QDir().mkpath(src + QStringLiteral("/sub"));
    WriteAll(src + QStringLiteral("/sub/x.txt"), "x");
    fl::TTempZip zip;
    fl::BuildZip(zip.fileName(), src, {src + QStringLiteral("/sub/x.txt")});
    EXPECT_THROW(fl::ExtractZip(zip.fileName(), root, {}), Exception);
    EXPECT_TRUE(Entries(outside).isEmpty());
}

} // namespace
