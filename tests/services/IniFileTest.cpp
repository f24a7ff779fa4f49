#include "services/flIniFile.h"
#include "platform/flExceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TFLIniFile FromBytes(const QByteArray& bytes)
{
    TFLIniFile ini;
    ini.SetBytes(bytes);
    return ini;
}

QByteArray Utf16LE(const QString& s)
{
    QByteArray out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    return out;
}

} // namespace

// Reading and writing back without changes gives the same bytes, whatever the file looks like.
TEST(IniFile, UnchangedFilesComeBackByteForByte)
{
    const QByteArray cases[] = {
        QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\n  y =  two words  \r\n"),
        QByteArray("; comment\n\n[A]\nno equals sign\nx=1\n[A]\nx=2"),        // duplicate section, no final break
        QByteArray("[W]\nname=caf\xE9 \x80 \x81\n"),                              // Windows-1252 incl. an unassigned byte
        QByteArray("\xEF\xBB\xBF[U]\nname=\xE2\x82\xAC\n"),                       // UTF-8 with BOM
        QByteArray("[U]\nname=\xC3\xA9t\xC3\xA9\n"),                              // UTF-8 without BOM
        Utf16LE(QStringLiteral("[U]\r\nname=\u20AC\r\n")),                        // UTF-16 with BOM
        Utf16LE(QStringLiteral("\uFEFF; twice marked\r\n[U]\r\n")),                 // a second mark is text
        QByteArray(""),
    };
    for (const QByteArray& bytes : cases) {
        const TFLIniFile ini = FromBytes(bytes);
        EXPECT_EQ(ini.Bytes(), bytes) << bytes.toHex().constData();
    }
}

TEST(IniFile, EncodingsDecodeTheValues)
{
    EXPECT_EQ(FromBytes("[W]\nname=caf\xE9 \x80\n").ReadString("w", "NAME", {}), QStringLiteral("caf\u00E9 \u20AC"));
    EXPECT_EQ(FromBytes("\xEF\xBB\xBF[U]\nname=\xE2\x82\xAC\n").ReadString("U", "name", {}), QStringLiteral("\u20AC"));
    EXPECT_EQ(FromBytes("[U]\nname=\xC3\xA9\n").ReadString("U", "name", {}), QStringLiteral("\u00E9"));
    const TFLIniFile utf16 = FromBytes(Utf16LE(QStringLiteral("[U]\r\nname=\u20AC\r\n")));
    EXPECT_EQ(utf16.Encoding(), TFLIniFile::TEncoding::Utf16LE);
    EXPECT_EQ(utf16.ReadString("U", "name", {}), QStringLiteral("\u20AC"));
}

TEST(IniFile, LookupsIgnoreCaseAndTrimButKeepValuesRaw)
{
    const TFLIniFile ini = FromBytes("[Options]\n  ClipDel =  30 \nText=\"quoted\" ; not a comment\n"
                                     "; Hidden=1\n[options]\nClipDel=99\n");
    EXPECT_EQ(ini.ReadInteger("OPTIONS", "clipdel", 0), 30); // the first section of a name wins
    EXPECT_EQ(ini.ReadString("Options", "Text", {}), QStringLiteral("\"quoted\" ; not a comment"));
    EXPECT_FALSE(ini.ValueExists("Options", "Hidden"));
    EXPECT_EQ(ini.ReadString("Options", "Missing", "def"), QStringLiteral("def"));
    EXPECT_EQ(ini.ReadSections(), QStringList{"Options"});
}

TEST(IniFile, IntegerAndBooleanReads)
{
    struct Case {
        const char* text;
        int def;
        int expected;
    } cases[] = {
        {"42", 0, 42},       {"-7", 0, -7},          {"+5", 0, 5},          {"$1F", 0, 31},
        {"0x10", 0, 16},     {"abc", 9, 9},          {"", 9, 9},            {"12abc", 9, 9},
        {"2147483647", 0, 2147483647}, {"2147483648", 9, 9}, {"-2147483648", 0, -2147483647 - 1},
        {"$FFFFFFFF", 0, -1}, {"1.5", 9, 9},
    };
    for (const Case& c : cases) {
        const TFLIniFile ini = FromBytes(QByteArray("[S]\nk=") + c.text + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "k", c.def), c.expected) << c.text;
    }
    const TFLIniFile ini = FromBytes("[S]\nr=3\nb0=0\nb2=2\nbt=true\n");
    EXPECT_EQ(ini.ReadInteger("S", "r", 7, 0, 2), 7); // outside the range: the default
    EXPECT_EQ(ini.ReadInteger("S", "r", 7, 0, 3), 3);
    EXPECT_FALSE(ini.ReadBool("S", "b0", true));
    EXPECT_TRUE(ini.ReadBool("S", "b2", false));
    EXPECT_FALSE(ini.ReadBool("S", "bt", false)); // not a number: the default
}

TEST(IniFile, WritesKeepTheRestOfTheFile)
{
    TFLIniFile ini = FromBytes("; head\r\n[A]\r\n  x = 1 \r\nunknown=keep\r\n\r\n; tail of A\r\n[B]\r\ny=2");
    ini.WriteInteger("a", "X", 5);      // existing key: takes the written form
    ini.WriteString("A", "new", "v");   // new key after the section's last key
    ini.WriteBool("B", "z", true);      // after a last line without a line break
    ini.WriteString("C", "k", "c");     // new section at the end
    EXPECT_EQ(ini.Bytes(), QByteArray("; head\r\n[A]\r\nX=5\r\nunknown=keep\r\nnew=v\r\n\r\n; tail of A\r\n"
                                      "[B]\r\ny=2\r\nz=1\r\n\r\n[C]\r\nk=c\r\n"));
    ini.EraseSection("b");
    ini.DeleteKey("A", "unknown");
    EXPECT_EQ(ini.Bytes(), QByteArray("; head\r\n[A]\r\nX=5\r\nnew=v\r\n\r\n; tail of A\r\n[C]\r\nk=c\r\n"));
    EXPECT_EQ(ini.ReadSection("A"), (QStringList{"X", "new"}));
}

TEST(IniFile, NewFileIsAnsiAndSwitchesToUtf8OnlyForTextTheCodePageLacks)
{
    TFLIniFile ini;
    ini.WriteString("S", "k", QStringLiteral("caf\u00E9"));
    EXPECT_EQ(ini.Bytes(), QByteArray("[S]\nk=caf\xE9\n"));
    ini.WriteString("S", "path", QStringLiteral("/home/\u7528\u6237"));
    const QByteArray bytes = ini.Bytes();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(FromBytes(bytes).ReadString("S", "path", {}), QStringLiteral("/home/\u7528\u6237"));
    EXPECT_EQ(FromBytes(bytes).ReadString("S", "k", {}), QStringLiteral("caf\u00E9"));

    // Code-page text whose bytes also form UTF-8 ("\xC3\xA9") would read back as other text.
    TFLIniFile twofold;
    twofold.WriteString("S", "k", QStringLiteral("\u00C3\u00A9t\u00C3\u00A9"));
    const QByteArray image = twofold.Bytes();
    EXPECT_TRUE(image.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(FromBytes(image).ReadString("S", "k", {}), QStringLiteral("\u00C3\u00A9t\u00C3\u00A9"));
}

// Keys made of file names or URLs, and values with line breaks, cannot add keys or sections.
TEST(IniFile, NamesAndValuesCannotBreakTheFile)
{
    TFLIniFile ini;
    const QString hostile[] = {
        QStringLiteral("db=1.fl"), QStringLiteral("[Options]"), QStringLiteral("a]b"), QStringLiteral(";x"),
        QStringLiteral(" padded "), QStringLiteral("50%.fl"), QStringLiteral("two\nlines"),
    };
    int n = 0;
    for (const QString& key : hostile) ini.WriteInteger("FailedLogins", key, ++n);
    ini.WriteString("Session", "tab_0", QStringLiteral("x\n[Options]\nAutoSave=0"));
    const TFLIniFile back = FromBytes(ini.Bytes());
    EXPECT_EQ(back.ReadSections(), (QStringList{"FailedLogins", "Session"}));
    EXPECT_EQ(back.ReadSection("FailedLogins"), QStringList(std::begin(hostile), std::end(hostile)));
    n = 0;
    for (const QString& key : hostile) EXPECT_EQ(back.ReadInteger("FailedLogins", key, 0), ++n);
    EXPECT_EQ(back.ReadString("Session", "tab_0", {}), QStringLiteral("x [Options] AutoSave=0"));
    // Plain names are stored as they are, and a stray "%" of another writer reads literally.
    EXPECT_EQ(TFLIniFile::EncodeName("Creation Date"), QStringLiteral("Creation Date"));
    EXPECT_EQ(TFLIniFile::EncodeName(" a=b]\n"), QStringLiteral("%20a%3Db%5D%0A"));
    EXPECT_EQ(FromBytes("[S]\n100%=1\n").ReadSection("S"), QStringList{"100%"});
}

TEST(IniFile, FileOnDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("frlkeep.cfg");
    TFLIniFile ini(path);
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_FALSE(QFile::exists(path)); // a missing file is not created by reading
    ini.WriteInteger("Options", "ClipDel", 30);
    ini.UpdateFile();
    EXPECT_EQ(TFLIniFile(path).ReadInteger("Options", "ClipDel", 0), 30);
}

TEST(IniFile, UnreadableFileRaises)
{
    QTemporaryDir dir;
    // A folder in place of the file cannot be read, whatever the rights of the user.
    const QString folder = dir.filePath("frlkeep.cfg");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_THROW(TFLIniFile{folder}, Exception);
}

// Any 8-bit file, however odd, comes back unchanged when nothing is written.
TEST(IniFile, ArbitraryBytesRoundTrip)
{
    const char alphabet[] = "[]=; \t\r\naZ9%\xE9\xC3\xA9\x80\xFF";
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (int n = 0; n < 2000; ++n) {
        QByteArray bytes;
        const int len = int(next() >> 16) % 64;
        for (int i = 0; i < len; ++i) bytes += alphabet[(next() >> 16) % (sizeof alphabet - 1)];
        if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) continue;
        TFLIniFile ini;
        ini.SetBytes(bytes);
        ASSERT_EQ(ini.Bytes(), bytes) << bytes.toHex().constData();
    }
}
