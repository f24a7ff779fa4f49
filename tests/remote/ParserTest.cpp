// The reply and listing parsers and the naming rules of the remote transfers, on recorded input.
#include "../support/WebDavListing.h"
#include "storage/flInternetProgress.h"
#include "storage/flWebDAVAPI.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Builds a whole listing reply around the fragments that Response makes. Those fragments write "$"
// where the namespace prefix belongs, so one fragment can be reused under "D" or "d"; a fragment
// that skips this function keeps its "$" as it is.
QByteArray Multistatus(const QByteArray& responses, const char* prefix = "D")
{
    QByteArray p(prefix);
    // The length of the declaration matters: it takes 38 bytes before the line break, and the
    // reader comparison further down removes it with mid(38) to put another one in front. Change
    // the text here and those calls cut in the wrong place.
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + p + ":multistatus xmlns:" + p + "=\"DAV:\">" +
                      responses + "</" + p + ":multistatus>";
    // Runs over the joined text, so it reaches the fragments as well: "<$:href>" becomes
    // "<D:href>" or "<d:href>". A "$" meant as content, for instance in a file name, would be
    // replaced too.
    body.replace("$", p);
    return body;
}

// Makes one response element with a single propstat of status 200. Both arguments go in without
// escaping, which lets the tests pass raw markup such as "&amp;", a comment or a CDATA section
// inside the href.
QByteArray Response(const QByteArray& href, const QByteArray& props)
{
    return "<$:response><$:href>" + href + "</$:href><$:propstat><$:prop>" + props +
           "</$:prop><$:status>HTTP/1.1 200 OK</$:status></$:propstat></$:response>";
}

// The listed folder's own entry. The parser passes over the first response whatever it holds, so
// test replies put this one first; without it the first file under test would vanish from the
// result.
const QByteArray kSelf = Response("/dav/db/", "<$:resourcetype><$:collection/></$:resourcetype>");

// The fields of a parsed item that a table row can state as constants. They are copies, so they
// stay valid after the list they were read from is gone.
struct ParsedItem {
    QString Name;
    bool Folder;
    int64_t Size;
    QString Tag;
    // Tells just whether a date was read. The value itself is local time and so differs between
    // machines; DatesInLocalTime checks it against a computed one.
    bool HasDate;
};

// Runs ParsePropfindReply on a fresh list and copies the items out in the order of the reply. An
// exception from the parser is not caught here, so it would fail the calling test.
std::vector<ParsedItem> Parse(const QByteArray& body)
{
    TWebDavItems items(nullptr);
    ParsePropfindReply(body, items);
    std::vector<ParsedItem> out;
    for (int i = 0; i < items.Count(); ++i) {
        const TWebDavItem* it = items.Item(i);
        out.push_back({it->FileName, it->IsFolder, it->Size, it->Tag, it->Modified != 0});
    }
    return out;
}

} // namespace

TEST(WebDavParser, RecordedReplies)
{
    // Covers two decodings at once: "%20" in the href becomes a blank in the name, and the tag
    // "abc""d" in its quotes comes out as abc"d, with the outer quotes gone and the doubled inner
    // quote made single.
    const QByteArray file = Response("/dav/db/Family%20One.frle",
                                     "<$:getcontentlength>1234</$:getcontentlength><$:getetag>\"abc\"\"d\"</$:getetag>"
                                     "<$:getlastmodified>Wed, 21 Oct 2015 07:28:00 GMT</$:getlastmodified>");
    // Each row pairs a reply with the items it must give. Some rules are easy to miss: elements
    // without a prefix give nothing, a folder's size stays 0 even where the reply says 99, "n/a"
    // as a size reads as 0, and an entry with an empty href is dropped. In the row that puts the
    // file first, the file is the one skipped and the folder itself is listed as "db".
    struct Case {
        const char* Name;
        QByteArray Body;
        std::vector<ParsedItem> Expected;
    } cases[] = {
        {"file with quoted etag and date", Multistatus(kSelf + file), {{"Family One.frle", false, 1234, "abc\"d", true}}},
        {"lower-case prefix", Multistatus(kSelf + file, "d"), {{"Family One.frle", false, 1234, "abc\"d", true}}},
        {"no prefix gives nothing",
         "<multistatus xmlns=\"DAV:\"><response><href>/dav/db/</href></response><response><href>/dav/db/a</href>"
         "</response></multistatus>",
         {}},
        {"only the folder itself", Multistatus(kSelf), {}},
        {"the first response is skipped even when it is a file", Multistatus(file + kSelf), {{"db", true, 0, "", false}}},
        {"missing date and size, unquoted etag, folder",
         Multistatus(kSelf + Response("/dav/db/a.frle", "<$:getetag>xyz</$:getetag>") +
                     Response("/dav/db/sub/", "<$:resourcetype><$:collection/></$:resourcetype>"
                                              "<$:getcontentlength>99</$:getcontentlength>") +
                     Response("/dav/db/b", "<$:getcontentlength>n/a</$:getcontentlength>")),
         {{"a.frle", false, 0, "xyz", false}, {"sub", true, 0, "", false}, {"b", false, 0, "", false}}},
        {"empty href skipped", Multistatus(kSelf + Response("", "")), {}},
        {"whole-URL href", Multistatus(kSelf + Response("https://h:1/dav/db/x.frle", "")), {{"x.frle", false, 0, "", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<ParsedItem> got = Parse(c.Body);
        // Must stop the test on a mismatch, since the loop below indexes both vectors by the size
        // of the first. A longer result would otherwise read past the end of Expected.
        ASSERT_EQ(got.size(), c.Expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Name, c.Expected[i].Name);
            EXPECT_EQ(got[i].Folder, c.Expected[i].Folder);
            EXPECT_EQ(got[i].Size, c.Expected[i].Size);
            EXPECT_EQ(got[i].Tag, c.Expected[i].Tag);
            EXPECT_EQ(got[i].HasDate, c.Expected[i].HasDate);
        }
    }
}

// Dates are the server's UTC instant in local wall time, in the forms servers send.
TEST(WebDavParser, DatesInLocalTime)
{
    // 07:28:05 UTC is converted with the zone of the machine that runs the test, so the expected
    // value is right in any zone. A fixed wall time would hold just where the offset on that day
    // is zero.
    const QDateTime instant(QDate(2015, 10, 21), QTime(7, 28, 5), QTimeZone::utc());
    const QDateTime local = instant.toLocalTime();
    // Four spellings of the same instant: the usual form, two blanks after the comma, no weekday
    // with a lower-case month, and no zone name. The last must still be read as UTC, not as local
    // time.
    for (const char* text : {"Wed, 21 Oct 2015 07:28:05 GMT", "Wed,  21 Oct 2015 07:28:05 GMT", "21 oct 2015 07:28:05 GMT",
                             "Wed, 21 Oct 2015 07:28:05"}) {
        SCOPED_TRACE(text);
        TWebDavItems items(nullptr);
        ParsePropfindReply(Multistatus(kSelf + Response("/dav/db/a.frle", QByteArray("<$:getlastmodified>") + text +
                                                                             "</$:getlastmodified>")),
                           items);
        // Guards the access to item 0 below: a reply whose date broke the parsing might give no
        // item at all.
        ASSERT_EQ(items.Count(), 1);
        int y, m, d, h, mi, s, ms;
        fl::DecodeDateTime(items.Item(0)->Modified, y, m, d, h, mi, s, ms);
        // Both sides are rebuilt from plain date and time fields, so wall times are compared. The
        // milliseconds are decoded because the call needs a place for them, but they play no part
        // in the check.
        EXPECT_EQ(QDateTime(QDate(y, m, d), QTime(h, mi, s)), QDateTime(local.date(), local.time()));
    }
    // A day out of range, an unknown month and a text that is no date. The file must stay in the
    // listing with Modified at 0, the value for an unknown date; a bad date is no reason to drop
    // the entry or refuse the reply.
    for (const char* bad : {"Wed, 32 Oct 2015 07:28:05 GMT", "Wed, 21 Foo 2015 07:28:05 GMT", "yesterday"}) {
        TWebDavItems items(nullptr);
        ParsePropfindReply(Multistatus(kSelf + Response("/dav/db/a.frle", QByteArray("<$:getlastmodified>") + bad +
                                                                             "</$:getlastmodified>")),
                           items);
        ASSERT_EQ(items.Count(), 1);
        EXPECT_EQ(items.Item(0)->Modified, 0) << bad;
    }
}

TEST(WebDavParser, DamagedRepliesAndDocumentTypesAreRefused)
{
    // The first body ends inside the root's start tag: 38 bytes of declaration and a line break
    // leave 21 of the 60 bytes, which is "<D:multistatus xmlns:". The two with a DOCTYPE would be
    // well-formed otherwise; the declaration alone is the reason to refuse them, before any entity
    // is expanded or an outside file is read.
    const QByteArray bodies[] = {
        Multistatus(kSelf).left(60),
        "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
        "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>&b;</D:href></D:response></D:multistatus>",
        "<?xml version=\"1.0\"?><!DOCTYPE m SYSTEM \"file:///etc/passwd\"><D:multistatus xmlns:D=\"DAV:\"/>",
        "\x00\x01 not xml",
    };
    for (const QByteArray& body : bodies) {
        SCOPED_TRACE(body.toStdString());
        TWebDavItems items(nullptr);
        EXPECT_THROW(ParsePropfindReply(body, items), Exception);
        // A refused reply must leave the list empty, so that a caller who handles the exception
        // cannot take half a listing for a whole one.
        EXPECT_EQ(items.Count(), 0);
    }
}

TEST(WebDavParser, PathRules)
{
    // A slash at the end marks a folder and is not a segment of its own: "/dav/a/b/" and
    // "/dav/a/b" both end in "b", and the parent of "x/y/z/" is "x/y/" with its slash kept. With
    // one segment the parent is empty. IncludeSlash leaves an empty path empty, because "/" would
    // turn it into the root.
    EXPECT_EQ(WebDavLastSegment(QStringLiteral("/dav/a/b/")), QStringLiteral("b"));
    EXPECT_EQ(WebDavLastSegment(QStringLiteral("/dav/a/b")), QStringLiteral("b"));
    EXPECT_EQ(WebDavParentPath(QStringLiteral("x/y/z/")), QStringLiteral("x/y/"));
    EXPECT_EQ(WebDavParentPath(QStringLiteral("z/")), QString());
    EXPECT_EQ(IncludeSlash(QString()), QString());
    EXPECT_EQ(IncludeSlash(QStringLiteral("a")), QStringLiteral("a/"));
}

TEST(RemoteNames, DefaultPortsAndUrls)
{
    // One table serves two functions: DefaultServerPort is checked for all rows, WebDavBaseUrl for
    // those with a URL. Port is the one set in the location, and 0 means none was set.
    struct Case {
        TServerType Type;
        int Port;
        const char* Host;
        // 0 for the WebDAV types: they have no default of their own, and a URL without a port
        // leaves the choice to its scheme.
        int DefaultPort;
        // The expected base address; null for the FTP and SFTP types, which have none.
        const char* WebDavUrl;
    } cases[] = {
        {stFTP, 0, "h", 21, nullptr},
        {stFTPES, 0, "h", 21, nullptr},
        {stFTPS, 0, "h", 990, nullptr},
        {stSFTP, 0, "h", 22, nullptr},
        {stWebDAV, 0, "h.example", 0, "http://h.example"},
        {stWebDAVs, 0, "h.example", 0, "https://h.example"},
        {stWebDAVs, 8443, "h.example", 0, "https://h.example:8443"},
        // A path in the address: the port goes after the host name.
        {stWebDAVs, 8443, "cloud.example/remote.php/dav", 0, "https://cloud.example:8443/remote.php/dav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Host);
        EXPECT_EQ(DefaultServerPort(c.Type), c.DefaultPort);
        // Has to come before the URL check, as QString::fromLatin1 on a null pointer would give an
        // empty text to compare with.
        if (!c.WebDavUrl) continue;
        TFileStorageItem item;
        item.ServerType = c.Type;
        item.Port = c.Port;
        item.Host = QString::fromLatin1(c.Host);
        EXPECT_EQ(WebDavBaseUrl(item), QString::fromLatin1(c.WebDavUrl));
    }
    // The folder and the name are joined with exactly one slash: none is added after "/" or
    // "/dbs/", one is added after "dbs". A relative folder stays relative and gets no slash in
    // front.
    EXPECT_EQ(SftpRemotePath(QStringLiteral("/"), QStringLiteral("a.frle")), QStringLiteral("/a.frle"));
    EXPECT_EQ(SftpRemotePath(QStringLiteral("/dbs/"), QStringLiteral("a.frle")), QStringLiteral("/dbs/a.frle"));
    EXPECT_EQ(SftpRemotePath(QStringLiteral("dbs"), QStringLiteral("a.frle")), QStringLiteral("dbs/a.frle"));
}

TEST(RemoteNames, ListingsOfUnixAndDosServersAndUnsafeNames)
{
    // Eight lines that must give six items: the "total" line and the garbage are passed over. The
    // Unix lines come with and without a group column, so the name cannot be found by counting
    // columns from a fixed layout. Blanks inside names are kept, and a link is listed under its
    // own name, without " -> target" and with its own size of 5.
    const QByteArray listing = "total 12\r\n"
                               "-rw-r--r--   1 user group     1234 Jan 02  2021 Family.frle\r\n"
                               "drwxr-xr-x   2 user group     4096 Mar 03 10:15 sub dir\r\n"
                               "-rw-------   1 ftp       99 Dec 31 23:59 no group.frle\r\n"
                               "lrwxrwxrwx   1 u g 5 Feb 01 2020 link.frle -> target\r\n"
                               "01-02-21  10:30PM            2048 Dos Name.frle\r\n"
                               "12-24-99  08:00AM       <DIR>          Folder\r\n"
                               "garbage line\r\n";
    QList<TRemoteFileItem> items;
    ASSERT_TRUE(ParseFtpListing(listing, items));
    struct Expected {
        const char* Name;
        int64_t Size;
        bool Folder;
    } expected[] = {{"Family.frle", 1234, false}, {"sub dir", 4096, true},  {"no group.frle", 99, false},
                    {"link.frle", 5, false},      {"Dos Name.frle", 2048, false}, {"Folder", 0, true}};
    // Checked before the loop, which reads the items by the index of the expected ones.
    ASSERT_EQ(items.size(), qsizetype(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(items[qsizetype(i)].Name, QString::fromLatin1(expected[i].Name));
        EXPECT_EQ(items[qsizetype(i)].Size, expected[i].Size);
        EXPECT_EQ(items[qsizetype(i)].IsFolder, expected[i].Folder);
    }
    // Items 0 and 4 are the same day in the two styles: "Jan 02  2021" and "01-02-21", which is
    // month, day, year. 10:30PM must become hour 22. An entry such as "Mar 03 10:15" names no
    // year, so a fixed expected date would not suit it.
    int y, m, d, h, mi, s, ms;
    fl::DecodeDateTime(items[0].Modified, y, m, d, h, mi, s, ms);
    EXPECT_EQ(QDate(y, m, d), QDate(2021, 1, 2));
    fl::DecodeDateTime(items[4].Modified, y, m, d, h, mi, s, ms);
    EXPECT_EQ(QDate(y, m, d), QDate(2021, 1, 2));
    EXPECT_EQ(h, 22);
    // Unreadable lines between good ones are tolerated above, but a text in which no line can be
    // read makes the call return false, so that it is not taken for an empty folder.
    QList<TRemoteFileItem> none;
    EXPECT_FALSE(ParseFtpListing("this is no listing\n", none));

    // A name from a server becomes part of a local path, so it must be one plain segment: not
    // empty, not "." or "..", with neither kind of slash and without control characters.
    for (const char* bad : {"", ".", "..", "a/b", "..\\x", "a\nb", "tab\there"})
        EXPECT_FALSE(IsSafeRemoteName(QString::fromLatin1(bad))) << bad;
    // Built from a QChar because a C string ends at its first zero: written in the list above,
    // this name would arrive as the empty one and test nothing new.
    EXPECT_FALSE(IsSafeRemoteName(QString(QChar(0)) + QStringLiteral("x")));
    EXPECT_TRUE(IsSafeRemoteName(QStringLiteral("Family (2).frle")));
}

namespace {

// Every field of every item, or the error, as one text: the two readers must give the same.
QString Outcome(void (*parse)(const QByteArray&, TWebDavItems&), const QByteArray& body)
{
    // A new list for each run, so nothing is carried over from the other reader.
    TWebDavItems items(nullptr);
    try {
        parse(body, items);
    } catch (const Exception& e) {
        // The item count is part of the text: two readers that fail with the same message still
        // differ if one of them has already stored items. Exceptions of another type are not
        // caught and fail the test.
        return QStringLiteral("error: ") + QString::fromUtf8(e.what()) + QStringLiteral(" items ") +
               QString::number(items.Count());
    }
    return WebDavListing(items);
}

} // namespace

// Replies are read straight from their bytes when they are plain, else by the general reader:
// both must give the same listing (or the same error) for every reply, cut ones included.
TEST(WebDavParser, PlainReaderReadsAsTheGeneralReader)
{
    const QByteArray file = Response("/dav/db/a%20b.frle",
                                     "<$:getcontentlength>77</$:getcontentlength><$:getetag>\"e\"</$:getetag>"
                                     "<$:getlastmodified>Tue, 01 Mar 2022 10:00:00 GMT</$:getlastmodified>");
    QByteArray listing;
    // Varies the entries by remainders so that fields are missing in many combinations: multiples
    // of 7 are folders, multiples of 3 have no size, multiples of 5 no date. Entry 1 is "f1.frle"
    // with size 13, dated 02 Jan at 11:00; entry 35 is a folder without a date. Days stay within
    // 01 to 09 and hours within 10 to 19, so the two-digit fields remain valid. The 200 here is
    // also the number of "[" expected at the end of the test, which shows that the readers agree
    // on a listing and not on an error.
    for (int i = 0; i < 200; ++i)
        listing += Response("/dav/db/f" + QByteArray::number(i) + (i % 7 == 0 ? "/" : ".frle"),
                            (i % 7 == 0 ? QByteArray("<$:resourcetype><$:collection/></$:resourcetype>")
                                        : QByteArray("<$:resourcetype/>")) +
                                (i % 3 ? "<$:getcontentlength>" + QByteArray::number(i * 13) + "</$:getcontentlength>"
                                       : QByteArray()) +
                                (i % 5 ? QByteArray("<$:getlastmodified>Mon, 0") + QByteArray::number(1 + i % 9) +
                                             " Jan 2024 1" + QByteArray::number(i % 10) + ":00:00 GMT</$:getlastmodified>"
                                       : QByteArray()) +
                                "<$:getetag>\"t" + QByteArray::number(i) + "\"</$:getetag>");
    // Legal but unusual layout: single quotes, a ">" inside an attribute value, elements within
    // the text of an href, a second href, a property given twice and a blank href. No expected
    // listing is written down; what counts is that both readers settle these cases alike.
    const QByteArray pretty =
        "<?xml version='1.0' encoding='UTF-8' standalone=\"yes\"?>\n<d:multistatus xmlns:d='DAV:' a=\"x>y\">\n"
        "  <d:response><d:href>/s/</d:href></d:response>\n"
        "  <d:response>\n    <d:href>/s/<d:x/>in<d:y>no</d:y>side</d:href>\n    <d:href>/s/second</d:href>\n"
        "    <d:propstat><d:prop><d:getetag>one</d:getetag><d:resourcetype><d:collection/></d:resourcetype></d:prop>"
        "<d:prop><d:getetag>two</d:getetag></d:prop></d:propstat>\n"
        "    <d:propstat><d:prop><d:getcontentlength>5</d:getcontentlength></d:prop></d:propstat>\n  </d:response>\n"
        "  <d:response><d:href>  </d:href></d:response>\n</d:multistatus>\n";
    QByteArray deep = "<D:multistatus xmlns:D=\"DAV:\">";
    // Start tags without end tags: the readers meet deep nesting and an unfinished document in one
    // body.
    for (int i = 0; i < 70; ++i) deep += "<D:x>";
    const QByteArray bodies[] = {
        Multistatus(kSelf + file),
        Multistatus(kSelf + file, "d"),
        Multistatus(kSelf + listing),
        pretty,
        "<multistatus><response><href>/a/</href></response><response><href>/a/b</href></response></multistatus>",
        // What the plain reader leaves to the general one.
        Multistatus(kSelf + Response("/dav/db/x&amp;y", "<$:getetag>&quot;q&quot;</$:getetag>")),
        Multistatus(kSelf + "<!-- note -->" + file),
        Multistatus(kSelf + Response("/dav/db/<![CDATA[c]]>d", "")),
        Multistatus(kSelf + Response("/dav/db/cr\r\nlf", "")),
        Multistatus(kSelf + Response("/dav/db/\xc3\xa9t\xc3\xa9", "")),
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><D:multistatus xmlns:D=\"DAV:\">" + kSelf +
            Response("/dav/db/x", "") + "</D:multistatus>",
        "<?xml version=\"1.1\"?>" + Multistatus(kSelf + file).mid(38),
        Multistatus(kSelf + Response("/dav/db/x", "<a:b:getetag>z</a:b:getetag>")),
        "<?xml version=\"1.0\"?><?pi x?>" + Multistatus(kSelf + file).mid(38),
        // Names of the declaration in another case: no XML (only the encoding's name may vary).
        "<?xml version=\"1.0\" encodIng=\"utf-8\"?>" + Multistatus(kSelf + file).mid(38),
        "<?XML version=\"1.0\"?>" + Multistatus(kSelf + file).mid(38),
        "<?xml version=\"1.0\" standalone=\"YES\"?>" + Multistatus(kSelf + file).mid(38),
        // An attribute name with two prefixes.
        Multistatus(kSelf + file).replace("xmlns:D=\"DAV:\"", "xmlns:D=\"DAV:\" a:b:c=\"1\""),
        // Faults.
        deep,
        "<D:multistatus xmlns:D=\"DAV:\" a=\"1\" a=\"2\"></D:multistatus>",
        Multistatus(kSelf) + "<D:multistatus/>",
        Multistatus(kSelf) + "trailing",
        "<D:multistatus><D:response></D:multistatus></D:response>",
        "",
        "   ",
    };
    for (const QByteArray& body : bodies) {
        SCOPED_TRACE(body.left(200).toStdString());
        // Compares the two entry points on the whole body first; the loop below repeats it on its
        // beginnings.
        EXPECT_EQ(Outcome(&ParsePropfindReply, body), Outcome(&ParsePropfindReplyStream, body));
        // Cut anywhere: the same listing or the same error.
        for (qsizetype cut = 1; cut < body.size(); cut += qMax<qsizetype>(29, body.size() / 24))
            ASSERT_EQ(Outcome(&ParsePropfindReply, body.left(cut)), Outcome(&ParsePropfindReplyStream, body.left(cut)))
                << "cut at " << cut;
    }
    // The plain reader does read the plain replies (a listing of many items through it).
    EXPECT_EQ(Outcome(&ParsePropfindReply, Multistatus(kSelf + listing)).count(u'['), 200);
}

// What the libraries and servers say of a failure, in the user's terms: what failed, which file
// on which server, and the server's own reply where there is one.
TEST(RemoteFailures, LibraryTextsBecomeTheUsersTerms)
{
    // Feeds RemoteFailureText with failures as the transfers would record them, so no server is
    // needed.
    struct Case {
        const char* Name;
        TRemoteFailure Failure;
        // A part that the text must contain, not the whole of it, so a row can state just the
        // words it is about.
        const char* Says;
        const char* Hides; // a library text that must not be shown; null: none
    };
    // Fills a failure for one fixed file and host. Rows leave out what their protocol does not
    // supply: 0 for no libcurl error or no reply code, an empty reply text, and -1 for no SFTP
    // status.
    auto f = [](TRemoteOp op, int curl, int reply, const char* replyText, int sftp, const char* raw) {
        TRemoteFailure r;
        r.Op = op;
        r.FileName = QStringLiteral("db.frle");
        r.Host = QStringLiteral("files.example:2121");
        r.CurlCode = curl;
        r.ReplyCode = reply;
        r.Reply = QString::fromUtf8(replyText);
        r.SftpCode = sftp;
        r.Raw = QString::fromUtf8(raw);
        return r;
    };
    // Marks a failure as an upload that ended before the whole body was sent. It works on its own
    // copy, so it can be wrapped around f within a row; the two WebDAV 500 rows differ in this
    // flag alone and must read the same.
    auto cut = [](TRemoteFailure r) {
        r.UploadCut = true;
        return r;
    };
    // The reason may come from the libcurl code, the server's reply code, the words of the reply,
    // the SFTP status or the raw text. The operation matters too: a 550 speaks of a missing file
    // for a download and of a missing folder for a listing. A 552 means no room by its code, a 426
    // because its text names the full disk, and a 500 does not mean it at all.
    const Case cases[] = {
        {"FTP disk full after the upload", f(TRemoteOp::Upload, CURLE_PARTIAL_FILE, 452, "452 Insufficient storage space", -1, "server did not report OK, got 452"),
         "Could not store \"db.frle\" on files.example:2121: the server has no room for the file (its disk is full or "
         "the account's quota is used up).\nThe server answered: 452 Insufficient storage space",
         "did not report OK"},
        {"FTP connection gone while reading", f(TRemoteOp::Download, CURLE_RECV_ERROR, 0, "", -1, "response reading failed (errno: 115)"),
         "Could not download \"db.frle\" from files.example:2121: the connection to the server broke off.", "errno"},
        {"FTPES without TLS on the server", f(TRemoteOp::Download, CURLE_USE_SSL_FAILED, 0, "", -1, "Requested SSL level failed"),
         "the server offers no encrypted connection (TLS), and nothing is sent without one", "SSL level"},
        {"FTP log-in refused", f(TRemoteOp::Download, CURLE_LOGIN_DENIED, 530, "530 Login incorrect.", -1, "Access denied: 530"),
         "the server refused the user name or password.\nThe server answered: 530 Login incorrect.", "Access denied"},
        {"FTP file missing", f(TRemoteOp::Download, CURLE_REMOTE_FILE_NOT_FOUND, 550, "550 db.frle: No such file or directory", -1, "RETR response: 550"),
         "the file does not exist on the server.\nThe server answered: 550 db.frle: No such file", "RETR"},
        {"FTP folder missing", f(TRemoteOp::List, CURLE_REMOTE_ACCESS_DENIED, 550, "550 /dbs: No such file or directory", -1, "Server denied you to change to the given directory"),
         "Could not list the folder \"db.frle\" on files.example:2121: the folder does not exist", "denied you"},
        {"WebDAV upload that had to be sent again", f(TRemoteOp::Upload, 0, 0, "", -1, "necessary data rewind wasn't possible"),
         "the server asked for the file to be sent again", "rewind"},
        {"WebDAV quota", f(TRemoteOp::Upload, 0, 507, "HTTP/1.1 507 Insufficient Storage", -1, "HTTP/1.1 507 Insufficient Storage"),
         "the server has no room for the file (its disk is full or the account's quota is used up).\nThe server answered: "
         "HTTP/1.1 507 Insufficient Storage", nullptr},
        {"WebDAV file missing", f(TRemoteOp::Download, 0, 404, "HTTP/1.1 404 Not Found", -1, "HTTP/1.1 404 Not Found"),
         "the file does not exist on the server.\nThe server answered: HTTP/1.1 404 Not Found", nullptr},
        {"WebDAV wrong password", f(TRemoteOp::Download, 0, 401, "HTTP/1.1 401 Unauthorized", -1, "HTTP/1.1 401 Unauthorized"),
         "the server refused the user name or password", nullptr},
        {"SFTP file missing", f(TRemoteOp::Download, 0, 0, "", 2, "No such file"), "the file does not exist on the server.", nullptr},
        {"SFTP connection refused", f(TRemoteOp::Upload, 0, 0, "", -1, "Connection refused"),
         "the server did not accept the connection (are address and port right?)", "Connection refused"},
        {"SFTP session cut", f(TRemoteOp::Upload, 0, 0, "", -1, "Socket error: disconnected"), "the connection to the server broke off",
         "Socket error"},
        {"certificate for another name", f(TRemoteOp::Download, CURLE_PEER_FAILED_VERIFICATION, 0, "", -1, "SSL: no alternative certificate subject name matches target host name 'x'"),
         "the server's certificate was issued for another name than the server's", "alternative"},
        // No room only where the server says so; a cut without an answer is a broken connection,
        // and one answer reads the same whether it came before the whole body or after it.
        {"FTPES session gone mid-upload", cut(f(TRemoteOp::Upload, CURLE_SEND_ERROR, 0, "", -1, "Failed sending data to the peer")),
         "Could not store \"db.frle\" on files.example:2121: the connection to the server broke off.", "room"},
        {"FTP abort that names the full disk", cut(f(TRemoteOp::Upload, CURLE_UPLOAD_FAILED, 426, "426 Transfer aborted. No space left on device", -1, "")),
         "the server has no room for the file", nullptr},
        {"FTP quota by code", cut(f(TRemoteOp::Upload, CURLE_UPLOAD_FAILED, 552, "552 Transfer aborted. File too large", -1, "")),
         "the server has no room for the file", nullptr},
        {"WebDAV 500 mid-body", cut(f(TRemoteOp::Upload, 0, 500, "HTTP/1.1 500 Internal Server Error", -1, "HTTP/1.1 500 Internal Server Error")),
         "Could not store \"db.frle\" on files.example:2121: the server reported a failure of its own.\n", "room"},
        {"WebDAV 500 after the body", f(TRemoteOp::Upload, 0, 500, "HTTP/1.1 500 Internal Server Error", -1, "HTTP/1.1 500 Internal Server Error"),
         "Could not store \"db.frle\" on files.example:2121: the server reported a failure of its own.\n", "room"},
        {"WebDAV closed mid-body without an answer", cut(f(TRemoteOp::Upload, 0, 0, "", -1, "Send failure: Broken pipe")),
         "the connection to the server broke off.", "room"},
        {"a text of our own stays", f(TRemoteOp::Delete, 0, 0, "", -1, "the server refused the log-in of \"ann\""),
         "Could not delete \"db.frle\" on files.example:2121: the server refused the log-in of \"ann\".", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString text = RemoteFailureText(c.Failure);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.Says))) << text.toStdString();
        // Searched for in the whole text, including the line with the server's answer. In the rows
        // about a broken connection or a 500 the word is "room", which guards against blaming a
        // full disk without evidence.
        if (c.Hides) {
            EXPECT_FALSE(text.contains(QString::fromUtf8(c.Hides))) << text.toStdString();
        }
    }
}
