/*
 * Checks that settings containers survive the trip from typed properties to XML, to an encrypted
 * file and back, and that bad input can't crash the reader or pass as valid. A test container
 * registers a property of each supported kind with the class description that drives both writing
 * and reading. The tests then look at the result from different sides: header bytes at fixed
 * offsets, a decryption done with OpenSSL alone, exact XML text, older data without a header, and
 * damaged files. Key material is process-wide, so the fixture resets it after each test.
 */
#include "model/FileFunctions.h"
#include "model/flBuiltinKeys.h"
#include "services/flCustomContainer.h"
#include "services/flLocalPolicy.h"

#include "../support/FileBytes.h"
#include "QtPrint.h"
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <sys/stat.h>

namespace {

enum TColour : uint8_t { clRed, clGreen, clBlue };
// The position in this list is the enumeration value, and for a set the bit number, so the order
// must follow TColour.
const QStringList& ColourNames()
{
    static const QStringList n = {"clRed", "clGreen", "clBlue"};
    return n;
}

class TKindsChild : public TPersistent {
public:
    static const TClassInfo& StaticClassInfo()
    {
        // Built once on the first call and then shared by all objects of the class.
        static const TClassInfo info = TClassBuilder<TKindsChild>("TKindsChild")
                                           .String("Label", &TKindsChild::Label)
                                           .Integer("Weight", &TKindsChild::Weight, 7)
                                           .Build();
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    QString Label;
    // Must agree with the default registered for Weight: a reader that finds no such element keeps
    // what the constructor set.
    int32_t Weight = 7;
};

class TKindsItems : public TOwnedCollection<TKindsChild> {};

// A container with a property of every kind the format carries.
class TKindsContainer : public TCustomSettingsContainer {
public:
    static const TClassInfo& StaticClassInfo()
    {
        using T = TKindsContainer;
        static const TClassInfo info = TClassBuilder<T>("TKindsContainer")
                                           .Inherit<TCustomSettingsContainer>()
                                           .Integer("Count", &T::Count, 12)
                                           .Integer("Small", &T::Small)
                                           .Integer("Big", &T::Big)
                                           .Char("Letter", &T::Letter)
                                           .Boolean("Flag", &T::Flag)
                                           .Enumeration("Colour", &T::Colour, ColourNames(), clRed)
                                           .Set("Colours", &T::Colours, ColourNames())
                                           .Float("Ratio", &T::Ratio)
                                           .DateTime("When", &T::When)
                                           .Int64("Huge", &T::Huge)
                                           .String("Name", &T::Name)
                                           .String("RunOnly", &T::RunOnly, false)
                                           .Object("Child", &T::Child)
                                           .Object("Items", &T::Items)
                                           .Object("Lines", &T::Lines)
                                           .Object("Foreign", &T::Foreign)
                                           .Build();
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    int32_t Count = 12;
    // Small and Big test the edges of the integer kind: 200 doesn't fit a signed byte, and
    // 4000000000 doesn't fit a signed 32-bit number.
    uint8_t Small = 0;
    uint32_t Big = 0;
    char16_t Letter = 0;
    bool Flag = false;
    TColour Colour = clRed;
    // One bit per colour, by enumeration value: 0b101 is clRed and clBlue.
    uint32_t Colours = 0;
    double Ratio = 0;
    double When = 0;
    int64_t Huge = 0;
    QString Name;
    // Registered with a final false, which keeps it out of the file and leaves it untouched by a
    // load.
    QString RunOnly;
    TKindsChild Child;
    TKindsItems Items;
    QStringList Lines;
    // Holds the inner XML of a property as text, for an object whose type this layer doesn't know.
    TRawProperty Foreign;
};

int FileModeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class ContainerTest : public ::testing::Test {
protected:
    // One test installs its own key material; left in place, it would change the key for the tests
    // that follow.
    void TearDown() override { fl::ResetBuiltinKeys(); }
    QTemporaryDir dir;
};

TEST_F(ContainerTest, HeaderBytesAtTheirOffsets)
{
    TKindsContainer c;
    const QString file = dir.path() + "/a.appdata";
    c.SaveToFile(file);
    const QByteArray b = ReadAll(file);
    // A header of 48 bytes and at least two cipher blocks must be present before the fixed offsets
    // below mean anything.
    ASSERT_GE(b.size(), 48 + 32);
    EXPECT_EQ(b.left(4), QByteArray::fromHex("19200CF1"));
    EXPECT_EQ(b.mid(4, 2), QByteArray::fromHex("0100"));  // CBC
    EXPECT_EQ(b.mid(6, 2), QByteArray::fromHex("0100"));  // PBKDF2
    EXPECT_NE(b.mid(8, 32), QByteArray(32, '\0'));        // salt
    EXPECT_EQ(b.mid(40, 2), QByteArray::fromHex("0000")); // compression
    EXPECT_EQ(b.mid(42, 2), QByteArray::fromHex("0100")); // data format
    // Little-endian 0x1000, so 4096 key-derivation rounds.
    EXPECT_EQ(b.mid(44, 4), QByteArray::fromHex("00100000"));
    // CBC payload: leading block, whole blocks, final block.
    const int n = c.BuildXml().size();
    // The final block is there even when the text fills whole blocks. For 100 bytes of XML, 100 /
    // 16 + 2 = 8 blocks, so the file has 48 + 128 = 176 bytes; 96 bytes of XML give the same size.
    EXPECT_EQ(b.size(), 48 + 16 * (n / 16 + 2));
    // The object keeps the header it wrote, including the new salt, which is what lets later saves
    // reuse it.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(c.Header().ToBytes().data()), 48), b.left(48));
}

TEST_F(ContainerTest, SaltKeptOnEverySave)
{
    const QString file = dir.path() + "/a.appdata";
    TKindsContainer c;
    c.SaveToFile(file);
    const QByteArray salt = ReadAll(file).mid(8, 32);
    c.Name = "changed";
    c.SaveToFile(file);
    EXPECT_EQ(ReadAll(file).mid(8, 32), salt);

    TKindsContainer loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    // The loaded object takes the salt over from the file, so saving it changes nothing there;
    // only a fresh container gets a salt of its own.
    loaded.SaveToFile(file);
    EXPECT_EQ(ReadAll(file).mid(8, 32), salt);

    TKindsContainer fresh;
    fresh.SaveToFile(dir.path() + "/b.appdata");
    EXPECT_NE(ReadAll(dir.path() + "/b.appdata").mid(8, 32), salt);
}

// The key that a fixture key material gives, checked against OpenSSL's own PBKDF2 and by
// decrypting a written file with plain EVP AES-256-CBC.
TEST_F(ContainerTest, FixtureKeyMaterialGivesTheIndependentKey)
{
    TKey256 material;
    // Distinct byte values make a swapped or shortened key material show up in the derived key.
    for (int i = 0; i < 32; ++i) material[i] = uint8_t(0xA0 + i);
    fl::SetBuiltinSettingsContainerKeyMaterial(material);
    TKey256 salt;
    for (int i = 0; i < 32; ++i) salt[i] = uint8_t(i * 7);

    unsigned char expected[32];
    ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(material.data()), 32, salt.data(), 32, 4096, 32,
                                     expected),
              1);
    const TKey256 key = DeriveContainerKey(material, salt, 4096);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(key.data()), 32), QByteArray(reinterpret_cast<char*>(expected), 32));
    EXPECT_EQ(DeriveContainerKey(material, salt, 0), key); // 0 iterations means 4096

    TKindsContainer c;
    c.Name = "fixture";
    const QString file = dir.path() + "/k.appdata";
    c.SaveToFile(file);
    const QByteArray bytes = ReadAll(file);
    // The salt is taken from the file itself, so the key can be rebuilt without asking the
    // container.
    const QByteArray fileSalt = bytes.mid(8, 32);
    unsigned char fileKey[32];
    PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(material.data()), 32,
                           reinterpret_cast<const unsigned char*>(fileSalt.constData()), 32, 4096, 32, fileKey);
    const QByteArray payload = bytes.mid(48);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The first 16 payload bytes serve as the initialisation vector, so decryption proper starts
    // at the block after them.
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, fileKey,
                       reinterpret_cast<const unsigned char*>(payload.constData()));
    // The final block doesn't use the padding OpenSSL expects, so its padding check would reject
    // the data.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    QByteArray plain(payload.size(), '\0');
    int len = 0, fin = 0;
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                      reinterpret_cast<const unsigned char*>(payload.constData()) + 16, int(payload.size()) - 16);
    EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &fin);
    EVP_CIPHER_CTX_free(ctx);
    plain.truncate(len + fin);
    // The last byte tells how many bytes of the final block belong to the text. With 100 bytes of
    // XML the plain data is 112 bytes long and ends in 4, so 112 - 16 + 4 = 100.
    const int count = uchar(plain.at(plain.size() - 1));
    const QByteArray text = plain.left(plain.size() - 16 + count);
    EXPECT_EQ(text, c.BuildXml());
    EXPECT_TRUE(text.contains("<p name=\"Name\" kind=\"18\">fixture</p>"));

    // Another key material cannot read the file.
    fl::ResetBuiltinKeys();
    TKindsContainer other;
    // A wrong key is reported as false, not as an exception, and none of the garbage reaches the
    // properties.
    EXPECT_FALSE(other.LoadFromFile(file));
    EXPECT_NE(other.Name, "fixture");
}

TEST_F(ContainerTest, EveryPropertyKindRoundTrips)
{
    TKindsContainer c;
    c.Count = 99;
    c.Small = 200;
    c.Big = 4000000000u;
    c.Letter = u'Z';
    c.Flag = true;
    c.Colour = clBlue;
    c.Colours = 0b101;
    c.Ratio = -0.125;
    c.When = 45678.5;
    c.Huge = -9000000000LL;
    c.Name = "  a <b> & \"c\" 'd'  ";
    c.RunOnly = "not stored";
    c.Child.Label = "child";
    c.Child.Weight = 3;
    c.Items.Add()->Label = "one";
    c.Items.Add()->Weight = 9;
    c.Lines = QStringList{"x", "y & z"};
    c.Foreign.Xml = "<ci><p name=\"Host\" kind=\"18\">h</p></ci>";

    const QByteArray xml = c.BuildXml();
    // The decimal separator in the file is a comma; a reader or writer that used a point would
    // break existing files.
    EXPECT_TRUE(xml.contains("<p name=\"When\" kind=\"4\">45678,5</p>"));
    EXPECT_TRUE(xml.contains("<p name=\"Colours\" kind=\"6\">clRed,clBlue</p>"));
    // A character is stored as its code, so Z becomes 90.
    EXPECT_TRUE(xml.contains("<p name=\"Letter\" kind=\"9\">90</p>"));
    // The blanks at both ends are already gone in the written text, so the loss happens on saving
    // and not only on loading.
    EXPECT_TRUE(xml.contains("<p name=\"Name\" kind=\"18\">a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;</p>"));
    EXPECT_FALSE(xml.contains("RunOnly"));

    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    c.SaveToStream(stream);
    // The stream stands at its end after saving and has to be rewound before the load.
    stream.seek(0);
    TKindsContainer r;
    // Set beforehand to show that a load leaves an unstored property alone instead of clearing it.
    r.RunOnly = "kept";
    r.LoadFromStream(stream);
    EXPECT_EQ(r.Count, 99);
    EXPECT_EQ(r.Small, 200);
    EXPECT_EQ(r.Big, 4000000000u);
    EXPECT_EQ(r.Letter, u'Z');
    EXPECT_TRUE(r.Flag);
    EXPECT_EQ(r.Colour, clBlue);
    EXPECT_EQ(r.Colours, 0b101u);
    EXPECT_EQ(r.Ratio, -0.125);
    EXPECT_EQ(r.When, 45678.5);
    EXPECT_EQ(r.Huge, -9000000000LL);
    EXPECT_EQ(r.Name, "a <b> & \"c\" 'd'"); // the blanks at the ends are lost
    EXPECT_EQ(r.RunOnly, "kept");
    EXPECT_EQ(r.Child.Label, "child");
    EXPECT_EQ(r.Child.Weight, 3);
    ASSERT_EQ(r.Items.Count(), 2);
    EXPECT_EQ(r.Items.Items(0)->Label, "one");
    // This item never had its weight set, so the value comes from the constructor's 7.
    EXPECT_EQ(r.Items.Items(0)->Weight, 7);
    EXPECT_EQ(r.Items.Items(1)->Weight, 9);
    EXPECT_EQ(r.Lines, (QStringList{"x", "y & z"}));
    EXPECT_EQ(r.Foreign.Xml, c.Foreign.Xml);
    // Writing the loaded object again must give identical text, which also covers the properties
    // not compared one by one.
    EXPECT_EQ(r.BuildXml(), xml);

    // A raw property becomes the owning layer's typed object and back, unchanged.
    TRawProperty raw;
    WriteRawProperty(raw, ObjectRefOf(&c.Items));
    TKindsItems typed;
    ReadRawProperty(raw, ObjectRefOf(&typed));
    ASSERT_EQ(typed.Count(), 2);
    EXPECT_EQ(typed.Items(0)->Label, "one");
    TRawProperty again;
    WriteRawProperty(again, ObjectRefOf(&typed));
    EXPECT_EQ(again.Xml, raw.Xml);
}

TEST_F(ContainerTest, DefaultsOmittedAndVersionAlwaysWritten)
{
    TPolicyContainer p;
    // Compares the whole text, so a change in property order, in a default or in the form of an
    // empty object fails here.
    EXPECT_EQ(QString::fromUtf8(p.BuildXml()),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><TPolicyContainer>"
              "<p name=\"Version\" kind=\"1\">0</p>"
              "<p name=\"Active\" kind=\"3\">False</p>"
              "<p name=\"MasterPassword\" kind=\"7\"><p name=\"MinAge\" kind=\"1\">1</p>"
              "<p name=\"MinLength\" kind=\"1\">8</p></p>"
              "<p name=\"AllowedLocations\" kind=\"7\"></p>"
              "<p name=\"ActionPolicy\" kind=\"7\"></p>"
              "<p name=\"OptionsPolicy\" kind=\"7\"></p>"
              "</TPolicyContainer>");

    // An omitted property keeps the constructor's value; an empty list element clears the list.
    TKindsContainer c;
    c.Count = 5;
    c.Lines = {"keep?"};
    // The root element is called X on purpose: its name isn't checked against the class.
    c.ApplyXml("<?xml version=\"1.0\"?><X><p name=\"Lines\" kind=\"7\"></p></X>");
    EXPECT_EQ(c.Count, 5);
    EXPECT_TRUE(c.Lines.isEmpty());
}

TEST_F(ContainerTest, UnknownNamesAndKindsAreIgnored)
{
    TKindsContainer c;
    c.Colour = clGreen;
    c.Colours = 0b010;
    c.ApplyXml("<TKindsContainer>"
               "<p name=\"Nonexistent\" kind=\"1\">5</p>"
               "<p name=\"colour\" kind=\"3\">clPurple</p>"
               "<p name=\"Colours\" kind=\"6\">clRed,clPurple</p>"
               "<p name=\"Name\" kind=\"12\">variant</p>"
               "<p name=\"Name\" kind=\"x\">no kind</p>"
               "<p name=\"Count\" kind=\"257\">42</p>"
               "<p name=\"Flag\" kind=\"3\">true</p>"
               "<p name=\"Child\" kind=\"7\"><p name=\"Label\" kind=\"18\">in</p><p name=\"Other\">x</p></p>"
               "</TKindsContainer>");
    EXPECT_EQ(c.Colour, clGreen);     // unknown member: kept
    // The stored set replaces the old one rather than adding to it: bit 1 set beforehand is gone,
    // and only clRed remains.
    EXPECT_EQ(c.Colours, 0b001u);     // unknown member left out
    EXPECT_EQ(c.Name, "");            // kinds outside the format are skipped
    // 257 is 0x101, whose low byte is 1, the integer kind.
    EXPECT_EQ(c.Count, 42);           // only the low byte of the kind counts
    // Lower case is accepted on reading although False is written with a capital.
    EXPECT_TRUE(c.Flag);
    // The nested element without a kind is skipped without losing the label read before it.
    EXPECT_EQ(c.Child.Label, "in");

    // A conversion failure stops the load; what came before stays applied.
    TKindsContainer d;
    EXPECT_THROW(d.ApplyXml("<X><p name=\"Small\" kind=\"1\">7</p><p name=\"Big\" kind=\"1\">abc</p>"
                            "<p name=\"Name\" kind=\"18\">late</p></X>"),
                 Exception);
    EXPECT_EQ(d.Small, 7);
    EXPECT_EQ(d.Name, "");

    // A payload that is no XML applies nothing and is no error.
    TKindsContainer e;
    e.ApplyXml("garbage without elements");
    EXPECT_EQ(e.Count, 12);
}

TEST_F(ContainerTest, LegacyDataIsReadAndRewritten)
{
    TKindsContainer c;
    c.Name = "legacy";
    QByteArray xml = c.BuildXml();
    const TKey256 material = fl::BuiltinSettingsContainerKeyMaterial();
    // The older layout is the bare XML encrypted in ECB mode with the key material itself, with no
    // header, salt or key derivation.
    const QByteArray legacy = AESCryptBytes(xml, material.data(), 32, etAES_ECB, true);
    const QString file = dir.path() + "/old.appdata";
    {
        // The inner scope closes the file, so all bytes are written before it is loaded.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(legacy);
    }
    TKindsContainer r;
    ASSERT_TRUE(r.LoadFromFile(file));
    EXPECT_EQ(r.Name, "legacy");
    // A signature of 0 marks data that came without a header; the next save then writes the
    // current format.
    EXPECT_EQ(r.Header().Signature, 0u);
    r.SaveToFile(file);
    EXPECT_EQ(ReadAll(file).left(4), QByteArray::fromHex("19200CF1"));
    TKindsContainer again;
    ASSERT_TRUE(again.LoadFromFile(file));
    EXPECT_EQ(again.Name, "legacy");
}

TEST_F(ContainerTest, FilesAreWrittenSafely)
{
    TKindsContainer c;
    EXPECT_FALSE(c.LoadFromFile(dir.path() + "/missing.appdata"));
    // The name is remembered even though the load failed, so a container can be tied to a file
    // that doesn't exist yet.
    EXPECT_EQ(c.FileName(), dir.path() + "/missing.appdata");
    EXPECT_FALSE(c.Modified());

    const QString file = dir.path() + "/s.appdata";
    c.SetModified(true);
    c.SaveToFile(file);
    EXPECT_FALSE(c.Modified());
    EXPECT_EQ(FileModeOf(file), 0600);
    EXPECT_FALSE(QFile::exists(dir.path() + "/s.~temp"));
    EXPECT_EQ(TCustomSettingsContainer::TempFileName("/a/b.appdata"), "/a/b.~temp");
    // Only a dot in the last path part starts an extension, so the one in the folder name stays.
    EXPECT_EQ(TCustomSettingsContainer::TempFileName("/a.d/b"), "/a.d/b.~temp");

    // A failing move (the target is a folder) raises, leaves the target as it was and no temp file.
    const QString blocked = dir.path() + "/blocked.appdata";
    // A folder that isn't empty can't be replaced by moving a file onto it, which makes the last
    // step of the save fail.
    QDir().mkpath(blocked + "/inner");
    EXPECT_THROW(c.SaveToFile(blocked), std::exception);
    EXPECT_TRUE(QFileInfo(blocked + "/inner").isDir());
    EXPECT_FALSE(QFile::exists(dir.path() + "/blocked.~temp"));

    // A damaged file gives false.
    QByteArray bytes = ReadAll(file);
    // Cutting 5 bytes leaves a payload that is no multiple of the 16-byte cipher block.
    bytes.truncate(bytes.size() - 5);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    TKindsContainer d;
    EXPECT_FALSE(d.LoadFromFile(file));
}

// Damaged and hostile files never crash and never pass for something they are not.
TEST_F(ContainerTest, HostileInputIsSurvived)
{
    TKindsContainer c;
    c.Name = "original";
    c.Items.Add()->Label = "x";
    QBuffer good;
    good.open(QIODevice::ReadWrite);
    c.SaveToStream(good);
    const QByteArray bytes = good.data();
    // The step of 23 keeps the test quick while still cutting inside the header as well as the
    // payload. Either a thrown exception or a quiet return is accepted, provided the name isn't
    // recovered.
    for (int len = 0; len < bytes.size(); len += 23) {
        QByteArray cut = bytes.left(len);
        QBuffer b(&cut);
        b.open(QIODevice::ReadOnly);
        TKindsContainer r;
        try {
            r.LoadFromStream(b);
        } catch (const std::exception&) {
        }
        EXPECT_NE(r.Name, "original") << len;
    }
    for (int pos = 48; pos < bytes.size(); pos += 19) {
        QByteArray flipped = bytes;
        // XOR with a non-zero value always changes the byte. No result is compared here, because a
        // flipped byte may still leave readable XML; the load just has to end normally or with a
        // standard exception.
        flipped[pos] = char(flipped[pos] ^ 0x5A);
        QBuffer b(&flipped);
        b.open(QIODevice::ReadOnly);
        TKindsContainer r;
        try {
            r.LoadFromStream(b);
        } catch (const std::exception&) {
        }
    }

    // Deep nesting inside a kept-as-XML property, and nesting where a class has no object.
    QString deep;
    // The elements are never closed, so the reader meets both great depth and a missing end.
    for (int i = 0; i < 3000; ++i) deep += "<a>";
    TKindsContainer r;
    r.ApplyXml(("<X><p name=\"Foreign\" kind=\"7\">" + deep + "</p><p name=\"Name\" kind=\"7\">" + deep +
                "</p></X>")
                   .toUtf8());
    EXPECT_TRUE(r.Foreign.Xml.startsWith("<a><a>"));
    // Name is a string, so an element of object kind finds no object to fill and its nested
    // content is passed over.
    EXPECT_EQ(r.Name, "");

    // Names no XML allows, kept inside a property held as XML, are left out rather than written
    // back into a file that could no longer be read past them.
    TKindsContainer broken;
    broken.ApplyXml(R"(<X><p name="Foreign" kind="7"><ok a="1"><x y="3"/></><1a/></ok></p></X>)");
    const QByteArray written = broken.BuildXml();
    // Qt's own reader acts as the judge here, since the container's reader tolerates input that
    // isn't well-formed.
    QXmlStreamReader strict(written);
    while (!strict.atEnd()) strict.readNext();
    EXPECT_FALSE(strict.hasError()) << written.toStdString();
    EXPECT_TRUE(written.contains(R"(kind="7"><ok a="1"><x y="3"></x></ok></p>)")) << written.toStdString();
    TKindsContainer reread;
    reread.ApplyXml(written);
    // Once the bad names are dropped, reading and writing again must not change the text any
    // further.
    EXPECT_EQ(reread.BuildXml(), written);

    // A header asking for billions of key-derivation rounds is refused at once, not worked through.
    for (const uint32_t rounds : {EncryptHeaderMaxIterations + 1, 0x7FFFFFFFu, 0xFFFFFFFDu}) {
        QByteArray hostile = bytes;
        // Puts the round count into header bytes 44 to 47, lowest byte first: 0x7FFFFFFF becomes
        // FF FF FF 7F. The first value tried lies just one above the limit and so pins the
        // boundary.
        for (int i = 0; i < 4; ++i) hostile[44 + i] = char(uint8_t(rounds >> (8 * i)));
        QBuffer b(&hostile);
        b.open(QIODevice::ReadOnly);
        TKindsContainer h;
        EXPECT_THROW(h.LoadFromStream(b), EInvalidFileFormat) << rounds;
        EXPECT_NE(h.Name, "original");
    }
}

TEST_F(ContainerTest, LockWaitsForTheMonitor)
{
    TKindsContainer c;
    ASSERT_TRUE(c.Lock());
    // A lock that wasn't re-entrant would hang here. Each Lock needs its own Unlock, hence the two
    // calls below.
    EXPECT_TRUE(c.Lock()); // re-entrant on the same thread
    c.Unlock();
    c.Unlock();
}

} // namespace
