/*
 * Checks the collections that sit beside the main data: password history, generator templates,
 * icons, attachments and server entries. The XML cases parse a byte literal with the Parse helper,
 * hand the parser's root to a collection's LoadFromXml, and compare fields or the exact bytes from
 * SaveToXml. Icons and attachments also make the trip through streams and files. The expected byte
 * strings pin the stored format, so a change in writing order or escaping shows up here.
 */
#include "model/flAttachments.h"
#include "model/flIconItems.h"
#include "model/flPassFileItems.h"
#include "model/flXmlParser.h"
#include "platform/flExceptions.h"

#include <QFileInfo>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The caller must hold the returned pointer for as long as it uses Root(), because the nodes
// belong to the parser.
std::unique_ptr<TXmlParser> Parse(const QByteArray& xml)
{
    auto parser = std::make_unique<TXmlParser>();
    parser->LoadFromBytes(xml);
    return parser;
}

} // namespace

TEST(MPHistory, AddNewKeepsTheNewestAndHashes)
{
    TMPHistoryItems history;
    // A null password is refused: nothing is added, and the age stays 0.
    EXPECT_EQ(history.AddNew(QString(), 3), nullptr);
    EXPECT_EQ(history.GetPassAge(), 0);
    TMPHistoryItem* last = nullptr;
    // Five adds with a limit of 3 push out pw1 and pw2. The oldest survivor, pw3, stands at index
    // 0.
    for (int i = 1; i <= 5; ++i)
        last = history.AddNew(QStringLiteral("pw%1").arg(i), 3);
    ASSERT_EQ(history.Count(), 3);
    EXPECT_EQ(history[0]->Hash, TMPHistoryItems::GetHash(QStringLiteral("pw3")));
    EXPECT_EQ(history.GetPassAge(), last->Created);
    // A limit of 0 returns null and also drops the three entries already held.
    EXPECT_EQ(history.AddNew(QStringLiteral("x"), 0), nullptr);
    EXPECT_EQ(history.Count(), 0);
    const QString hash = TMPHistoryItems::GetHash(QStringLiteral("abc"));
    // This is the SHA-1 of "abc" as lower-case hex. The lookup below passes it in upper case, so
    // FindByHash must ignore case.
    EXPECT_EQ(hash, QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    history.AddNew(QStringLiteral("abc"), 5);
    EXPECT_NE(history.FindByHash(hash.toUpper()), nullptr);
}

TEST(GenTemplates, XmlWritesOnlyWhatDiffersAndReadsBack)
{
    TGenTemplates list;
    TGenTemplate* t = list.Add();
    t->TemplateName = QStringLiteral("A & \"B\"");
    t->ID = QStringLiteral("ID1");
    QByteArray out;
    list.SaveToXml(out);
    // excludechars is written even though it holds the default, because an entry without that
    // element reads back with no excluded characters, as the bare template below shows.
    EXPECT_EQ(out, QByteArray("<gentemplates><gentemplate name=\"A &amp; &quot;B&quot;\" id=\"ID1\">"
                              "<excludechars>oO0LlI1,\xC2\xB4`&apos;&quot;|</excludechars></gentemplate>"
                              "</gentemplates>"));
    t->Lower = false;
    t->MaxLength = 16;
    t->Additional = true;
    t->AdditionalText = QStringLiteral("#");
    out.clear();
    list.SaveToXml(out);
    auto parser = Parse(out);
    TGenTemplates read;
    read.LoadFromXml(parser->Root());
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read[0]->TemplateName, t->TemplateName);
    EXPECT_FALSE(read[0]->Lower);
    EXPECT_TRUE(read[0]->Upper);
    EXPECT_EQ(read[0]->MaxLength, 16);
    EXPECT_EQ(read[0]->AdditionalText, QStringLiteral("#"));
    EXPECT_EQ(read[0]->ExcludeChars, kDefaultExcludeChars);
    EXPECT_EQ(read.FindById(QStringLiteral("id1")), read[0]);

    // Loading replaces the previous entries. A template without an id gets a new one of 36
    // characters.
    auto bare = Parse("<gentemplates><gentemplate name=\"x\"/></gentemplates>");
    read.LoadFromXml(bare->Root());
    EXPECT_TRUE(read[0]->ExcludeChars.isEmpty());
    EXPECT_EQ(read[0]->ID.size(), 36);
}

TEST(IconItems, ChecksumFormatsAndNames)
{
    // The checksum is the inverted CRC-32 masked with 0x80FFFFFF. Empty input has CRC 0, which
    // gives 0x80FFFFFF; "123456789" has CRC 0xCBF43926, inverted 0x340BC6D9, masked 0x000BC6D9.
    EXPECT_EQ(IconChecksum(QByteArray()), 0x80FFFFFFu);
    EXPECT_EQ(IconChecksum("123456789"), (~0xCBF43926u) & 0x80FFFFFFu);
    EXPECT_EQ(TIconItems::DetectImageFormat(QByteArray("GIF89a")), ifGif);
    EXPECT_EQ(TIconItems::DetectImageFormat(QByteArray("B")), ifUnknown);
    EXPECT_EQ(TIconItems::DetectImageFormat(QByteArray("BM")), ifBitmap);
    EXPECT_EQ(TIconItems::DetectImageFormat(QByteArray("\xFF\xD8\xFF", 3)), ifJpeg);
    // The explicit length is needed because the signature starts with a zero byte, which would
    // otherwise end the string.
    EXPECT_EQ(TIconItems::DetectImageFormat(QByteArray("\0\0\1\0", 4)), ifIcon);

    // The crc is stored as a signed decimal, so -5 stands for 0xFFFFFFFB. Names are made unique
    // without regard to case, and a nameless third icon becomes ico_3.
    auto parser = Parse("<iconitems><icon name=\"Logo\" crc=\"-5\"><small>eJwDAAAAAAE=</small></icon>"
                        "<icon name=\"logo\"/><icon/><icon name=\"H\" hidden=\"1\"><small>!!</small></icon>"
                        "</iconitems>");
    TIconItems icons;
    icons.LoadFromXml(parser->Root());
    ASSERT_EQ(icons.Count(), 4);
    EXPECT_EQ(icons[0]->Name, QStringLiteral("Logo"));
    EXPECT_EQ(icons[0]->CRC, static_cast<uint32_t>(-5));
    EXPECT_EQ(icons[1]->Name, QStringLiteral("logo (2)"));
    EXPECT_EQ(icons[2]->Name, QStringLiteral("ico_3"));
    EXPECT_TRUE(icons[3]->Hidden);
    EXPECT_TRUE(icons[3]->SmallData.isEmpty());
    QByteArray out;
    icons.SaveToXml(out);
    EXPECT_TRUE(out.contains("<icon name=\"H\" hidden=\"1\"></icon>"));
    EXPECT_TRUE(out.startsWith("<iconitems><icon name=\"Logo\" crc=\"-5\"><small>eJwDAAAAAAE=</small><large></large>"));

    // Unreadable text in large raises an exception, whereas in small, as with "!!" above, it just
    // leaves the data empty.
    auto bad = Parse("<iconitems><icon><large>@@@@</large></icon></iconitems>");
    EXPECT_THROW(icons.LoadFromXml(bad->Root()), Exception);
}

TEST(IconItems, TransferFormAndPictures)
{
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    TIconItem icon(nullptr);
    icon.Name = QStringLiteral("Big <one>");
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        picture.save(&b, "PNG");
    }
    QBuffer source(&png);
    source.open(QIODevice::ReadOnly);
    icon.UpdateIcons(source);
    // The large picture keeps the source bytes unchanged. The small one is scaled to 16x16, and
    // the checksum covers the small one.
    EXPECT_EQ(icon.LargePicture(), png);
    EXPECT_EQ(QImage::fromData(icon.SmallPicture()).size(), QSize(16, 16));
    EXPECT_EQ(icon.CRC, IconChecksum(icon.SmallPicture()));
    EXPECT_EQ(icon.GetBitmap().size(), QSize(32, 32));

    QByteArray doc;
    QBuffer out(&doc);
    out.open(QIODevice::WriteOnly);
    icon.SaveToStream(out);
    EXPECT_TRUE(doc.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><icon name=\"Big &lt;one&gt;\" crc=\""));
    TIconItem copy(nullptr);
    QBuffer in(&doc);
    in.open(QIODevice::ReadOnly);
    copy.LoadFromStream(in);
    EXPECT_EQ(copy.Name, icon.Name);
    EXPECT_EQ(copy.CRC, icon.CRC);
    EXPECT_EQ(copy.LargePicture(), png);
}

TEST(Attachments, ContentIsHeldCompressed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    // 100000 equal bytes shrink to under 1000 only if Data holds the compressed form. TotalSize
    // adds up those compressed sizes, not the file sizes.
    QByteArray content(100000, 'z');
    {
        // The block closes the file, so the content is on disk before LoadFromFile reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    TAttachments list;
    TAttachment* a = list.Add();
    a->FileName = QStringLiteral("A.bin");
    a->LoadFromFile(path);
    EXPECT_LT(a->Data.size(), 1000);
    EXPECT_EQ(list.TotalSize(), static_cast<uint32_t>(a->Data.size()));
    // The times count in days, so 1e-6 allows a difference of about 0.09 seconds.
    EXPECT_NEAR(a->LastModified, fl::QDateTimeToDateTime(QFileInfo(path).lastModified()), 1e-6);
    const QString back = dir.filePath(QStringLiteral("b.bin"));
    a->SaveToFile(back);
    QFile f(back);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    EXPECT_EQ(list.Find(QStringLiteral("a.BIN")), a);
}

TEST(ServerItems, URLsAndHost)
{
    TServerItem s(nullptr);
    s.ServerType = stFTPS;
    s.SetHost(QStringLiteral("H"));
    s.Port = QStringLiteral("990");
    s.Path = QStringLiteral("/db");
    // FTPS also uses the ftp scheme. The display name leaves out the port and ends with a slash.
    EXPECT_EQ(s.CombineURL(QStringLiteral("a.frld")), QStringLiteral("ftp://H:990/db/a.frld"));
    EXPECT_EQ(s.GetDisplayName(), QStringLiteral("ftp://H/db/"));
    s.ServerType = stFTP;
    s.Port.clear();
    s.Path.clear();
    EXPECT_EQ(s.CombineURL(QStringLiteral("x.frld")), QStringLiteral("ftp://H/x.frld"));
    // SetHost cuts the scheme off but keeps the path. A port must then go between host and path:
    // dav.example:8443/remote.
    s.SetHost(QStringLiteral("https://dav.example/remote"));
    EXPECT_EQ(s.Host(), QStringLiteral("dav.example/remote"));
    s.Port = QStringLiteral("8443");
    EXPECT_EQ(s.CombineURL(QStringLiteral("x.frld")), QStringLiteral("ftp://dav.example:8443/remote/x.frld"));
    s.Port.clear();
    TServerItems list;
    list.Add()->Assign(s);
    EXPECT_NE(list.FindByURL(QStringLiteral("FTP://dav.example/remote/file.frld")), nullptr);
    // Pins the position of an entry in the table, so inserting a service before it breaks this
    // check.
    EXPECT_EQ(WebDAVServices()[11].Name, QStringLiteral("Nextcloud"));
    EXPECT_STREQ(kServerTypeCaptions[stSFTP], "SFTP (per SSH2)");
}
