/*
 * Checks how a location text is classified, where its local copy goes, how paths are expanded or
 * stored relative to the program, and how web addresses are reduced to the host that entries are
 * matched by. Most tests run a table of inputs with expected results through the functions. The
 * path functions read state that is not passed to them, such as the folder list, the program file
 * name and the environment, so a test sets it before its first call. The address tests follow one
 * chain: split off the host, shorten it to a base domain, make a mask of that, try the mask on
 * pages.
 */
#include "services/flUtilities.h"
#include "model/flInfoItems.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

struct SchemeCase {
    const char* text;
    TFileLocation kind;
};

// Every location kind from its texts, and back: the scheme of each kind selects it again.
TEST(LocationSchemes, KindOfEveryText)
{
    // The rows fix three rules: a scheme is recognised in any letter case, it is also found behind
    // other text, as in the "see this:" row, and an unknown scheme falls back to flLocal instead
    // of failing. Both fl-server and frds select flFRDServer.
    const SchemeCase cases[] = {
        {"/home/anna/db.frld", flLocal},
        {"%UserProfile%/Documents/db.frld", flLocal},
        {"https://www.dropbox.com/home", flInternet},
        {"http://h/db.frld", flInternet},
        {"FTP://h/db.frld", flInternet},
        {"sftp://h/db.frld", flInternet},
        {"ftps://h:990/db.frld", flInternet},
        {"ftpes://h/db.frld", flInternet},
        {"dav://h/db.frld", flInternet},
        {"davs://h/db.frld", flInternet},
        {"fl-server://srv:25019/data/db/Sales.frld", flFRDServer},
        {"FL-SERVER://srv:25019/data/db/Sales.frld", flFRDServer},
        {"frds://srv/data/db/x.frld", flFRDServer},
        {"Dropbox://Team/db.frld", flDropbox},
        {"dropbox://db.frld", flDropbox},
        {"GDrive://db.frld", flGoogleDrive},
        {"OneDrive://db.frld", flOneDrive},
        {"Box://db.frld", flBoxNet},
        {"HiDrive://db.frld", flHiDrive},
        {"see this: http://example.com/db.frld", flInternet},
        {"unknown://x/db.frld", flLocal},
    };
    // EXPECT_EQ goes on after a failure, so the text is streamed to tell which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(FileLocationFromText(QString::fromUtf8(c.text)), c.kind) << c.text;

    // Every kind that a text can name maps back from its written scheme.
    const struct {
        TFileLocation kind;
        QString scheme;
        // The expected result of FileLocationImageIndex. These kinds take 2 to 8; index 1 belongs
        // to flLocal, which has no scheme to write and is checked after the loop.
        int image;
    } kinds[] = {
        {flInternet, QStringLiteral("https://"), 3}, {flFRDServer, flScheme::Server, 2},
        {flDropbox, flScheme::Dropbox, 4},          {flGoogleDrive, flScheme::GDrive, 5},
        {flOneDrive, flScheme::OneDrive, 6},        {flBoxNet, flScheme::Box, 7},
        {flHiDrive, flScheme::HiDrive, 8},
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(FileLocationFromText(k.scheme + QStringLiteral("a/b.frld")), k.kind) << k.scheme.toStdString();
        EXPECT_EQ(FileLocationImageIndex(k.kind), k.image);
        // IsURLLocation is the wider test: it accepts the server and cloud schemes too, while
        // IsInternetURL further down refuses a Dropbox text.
        EXPECT_TRUE(IsURLLocation(k.scheme + QStringLiteral("x")));
    }
    EXPECT_EQ(FileLocationImageIndex(flLocal), 1);
    // A kind without an image gives -1, so a caller must check the result before using it as a
    // list index.
    EXPECT_EQ(FileLocationImageIndex(flUSB), -1);
    EXPECT_FALSE(IsInternetURL(QStringLiteral("Dropbox://x")));
    EXPECT_TRUE(IsInternetURL(QStringLiteral("x DAVS://y")));
}

// Gives each test its own folder list inside a fresh temporary directory. The expectations compare
// path texts, so no copy has to exist on disk.
class LocalCopyPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString base = dir.path();
        // The list is filled by position: Network, Internet, Dropbox, GoogleDrive, OneDrive, Box,
        // HiDrive. Swapping two entries would send one kind's copies into another kind's folder.
        LocalCopyFolders() = {base + "/Network", base + "/Internet", base + "/Dropbox", base + "/GoogleDrive",
                              base + "/OneDrive", base + "/Box",     base + "/HiDrive"};
    }
    // The list outlives the fixture. GoogleTest calls TearDown before the fixture is destroyed, so
    // the list is emptied before the directory it points into is removed.
    void TearDown() override { LocalCopyFolders() = {}; }
    QTemporaryDir dir;
};

TEST_F(LocalCopyPath, EachKindHasItsFolder)
{
    const QString b = dir.path();
    // Just the last segment survives: server, port and the folders data/db are dropped, which
    // leaves Sales.frld under Network. Two files of the same name from different remote folders
    // therefore get the same local path.
    EXPECT_EQ(GetLocalCopyPath("fl-server://srv:25019/data/db/Sales.frld"), b + "/Network/Sales.frld");
    EXPECT_EQ(GetLocalCopyPath("frds://srv/data/db/Sales.frld"), b + "/Network/Sales.frld");
    EXPECT_EQ(GetLocalCopyPath("https://h/dir/a.frld"), b + "/Internet/a.frld");
    EXPECT_EQ(GetLocalCopyPath("Dropbox://Team/a.frld"), b + "/Dropbox/a.frld");
    EXPECT_EQ(GetLocalCopyPath("GDrive://a.frld"), b + "/GoogleDrive/a.frld");
    EXPECT_EQ(GetLocalCopyPath("OneDrive://a.frld"), b + "/OneDrive/a.frld");
    EXPECT_EQ(GetLocalCopyPath("Box://a.frld"), b + "/Box/a.frld");
    EXPECT_EQ(GetLocalCopyPath("HiDrive://x/a.frld"), b + "/HiDrive/a.frld");
    // A location that ends with "/" is the kind's folder itself.
    EXPECT_EQ(GetLocalCopyPath("Dropbox://Team/"), b + "/Dropbox");
}

TEST_F(LocalCopyPath, RemoteNamesCannotLeaveTheFolder)
{
    // The last segment would become the file name, and ".." joined to the Dropbox folder would
    // name its parent. Such a name is refused with an exception, not cleaned up, so callers must
    // expect EArgumentException.
    EXPECT_THROW(GetLocalCopyPath("Dropbox://Team/.."), EArgumentException);
    EXPECT_THROW(GetLocalCopyPath("https://h/a/."), EArgumentException);
    // No "/" follows the scheme, so the whole rest is the name. Backslashes are refused on every
    // platform, also where the file system would allow them in a name.
    EXPECT_THROW(GetLocalCopyPath("Box://..\\..\\etc\\passwd"), EArgumentException);
    // System calls end a path at the NUL, so the file opened would be "a" and not the name that
    // was checked.
    EXPECT_THROW(GetLocalCopyPath(QStringLiteral("Box://a") + QChar(0) + "b"), EArgumentException);
    // The second argument has to be a single name; a separator in it is refused even though
    // "/x/a/b" would still lie below "/x".
    EXPECT_THROW(JoinPathChecked("/x", "a/b"), EArgumentException);
    // Two dots inside a longer name are ordinary characters, and a base that already ends with "/"
    // gets no second one.
    EXPECT_EQ(JoinPathChecked("/x/", "a..b"), "/x/a..b");
}

TEST(LocationPaths, ExpandAndProgramRelative)
{
    QTemporaryDir dir;
    SetProgramFileName(dir.path() + "/bin/FerrolockKeep");
    // The program file need not exist, but its folder must: ExpandLocationPath makes it the
    // current directory, and canonicalPath() is empty for a missing folder.
    QDir(dir.path()).mkpath("bin");
    const QString prog = dir.path() + "/bin";
    // The blanks show when trimming happens. With "/x" appended the text is first "  /srv/data
    // /x"; trimming that whole result takes the leading blanks but keeps the one before "/x".
    qputenv("FL_TEST_VAR", "  /srv/data ");
    EXPECT_EQ(ExpandEnvironmentText("%FL_TEST_VAR%"), "/srv/data");
    EXPECT_EQ(ExpandEnvironmentText("%fl_test_var%/x"), "/srv/data /x"); // names ignore case; only the ends are trimmed
    // An unknown variable keeps its text with both percent signs, and a single "%" without a
    // partner, as in the next check, is plain text.
    EXPECT_EQ(ExpandEnvironmentText("%NO_SUCH_VARIABLE_X%/a"), "%NO_SUCH_VARIABLE_X%/a");
    EXPECT_EQ(ExpandEnvironmentText("100% sure"), "100% sure");
    // UserProfile has to work where the system does not define it; the home folder then takes its
    // place.
    EXPECT_EQ(ExpandEnvironmentText("%UserProfile%/Documents"),
              qEnvironmentVariableIsSet("USERPROFILE") ? qEnvironmentVariable("USERPROFILE") + "/Documents"
                                                       : QDir::homePath() + "/Documents");

    EXPECT_EQ(ExpandLocationPath("db/a.frld"), prog + "/db/a.frld");
    // The system may report the current directory with symbolic links resolved, and the temporary
    // folder can lie behind one, so the canonical form is compared.
    EXPECT_EQ(QDir::currentPath(), QDir(prog).canonicalPath()); // stays at the program folder
    // The ".." is resolved against the program folder: bin/../data becomes data beside bin. That
    // folder was not created, so the target need not exist.
    EXPECT_EQ(ExpandLocationPath("../data/a.frld"), dir.path() + "/data/a.frld");
    EXPECT_EQ(ExpandLocationPath("https://h/a.frld"), "https://h/a.frld");

    // Same mount as the program: stored relative; URLs and relative texts unchanged.
    EXPECT_EQ(MakeProgramRelativePath(dir.path() + "/data/a.frld"), "../data/a.frld");
    // This reverses ExpandLocationPath: a path below the program folder loses that prefix, and one
    // beside it starts with "..", the same text that was expanded above.
    EXPECT_EQ(MakeProgramRelativePath(prog + "/a.frld"), "a.frld");
    EXPECT_EQ(MakeProgramRelativePath("Dropbox://a.frld"), "Dropbox://a.frld");
    EXPECT_EQ(MakeProgramRelativePath("x/a.frld"), "x/a.frld");
    // /proc is its own mount: stays absolute.
    EXPECT_EQ(MakeProgramRelativePath("/proc/self/status"), "/proc/self/status");
    // The program file name is shared by the whole process, so it is reset before the temporary
    // folder disappears.
    SetProgramFileName(QString());
}

TEST(UrlUtilities, BaseDomainTable)
{
    // The result is the scheme, or https if there is none, plus the registrable part of the host.
    // For shop.example.co.uk three labels stay because co.uk counts as one ending; for
    // a.b.example.com two stay. User, port and path are dropped, while the letter case of the host
    // is kept. A bare IPv6 address gains its brackets, and 127.1 stays as written.
    const struct {
        const char* url;
        const char* base;
    } cases[] = {
        {"anna@shop.example.co.uk:8080/a", "https://example.co.uk"},
        {"http://a.b.example.com/x", "http://example.com"},
        {"localhost", "https://localhost"},
        {"example.co.uk", "https://example.co.uk"},
        {"Shop.Example.COM", "https://Example.COM"},
        // The host is the real one: behind the user information, never the user name.
        {"https://user:pw@host.example.org/", "https://example.org"},
        {"http://192.168.1.1:x@evil.example/", "http://evil.example"},
        {"https://EXAMPLE.COM./login", "https://EXAMPLE.COM"},
        {"https://shop.example%2eco%2euk/", "https://example.co.uk"},
        {"https://evil.example\\@bank.example.com/", "https://evil.example"},
        {"https://WWW.BBC.CO.UK/news", "https://BBC.CO.UK"},
        {"", ""},
        {"   ", ""},
        // An address is its own domain, whole: with a port, a user, a path, without a scheme.
        {"http://10.0.0.1/", "http://10.0.0.1"},
        {"https://192.168.1.1:8443/login", "https://192.168.1.1"},
        {"127.0.0.1", "https://127.0.0.1"},
        {"http://admin@192.168.178.1/", "http://192.168.178.1"},
        {"http://127.1/", "http://127.1"},
        {"http://[::1]:8080/x", "http://[::1]"},
        {"https://user@[2001:DB8::42]/a", "https://[2001:DB8::42]"},
        {"fe80::1", "https://[fe80::1]"},
        // A name that only begins with digits stays a name.
        {"https://1.1.example.com/", "https://example.com"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetBaseDomainURL(c.url), QString::fromUtf8(c.base)) << c.url;
    EXPECT_EQ(GetBaseDomain("http://a.b.example.com/x"), "example.com");
    EXPECT_EQ(GetBaseDomain("http://127.0.0.1:8080/"), "127.0.0.1");
    EXPECT_EQ(GetBaseDomain("http://[::1]/"), "[::1]");
    // The subdomain is dropped before the stars are added, so a log-in captured on one host of a
    // site also fits the site's other hosts.
    EXPECT_EQ(MakeDomainWildcard("https://login.example.com/path"), "*example.com*");
}

// The mask a captured log-in gets: a name's covers the site's pages, an address's that address only.
TEST(UrlUtilities, DomainWildcardOfAnAddressMatchesThatAddressOnly)
{
    const struct {
        const char* captured;
        const char* page;
        bool matches;
    } cases[] = {
        {"http://192.168.1.1/login.cgi", "http://192.168.1.1/status", true},
        {"http://192.168.1.1/login.cgi", "http://192.168.1.1:8080/", true},
        {"http://192.168.1.1/login.cgi", "https://shop.evil.example/v1.1/login", false},
        {"http://192.168.1.1/login.cgi", "http://192.168.1.10/", false},
        {"http://192.168.1.1/login.cgi", "http://10.192.168.1.1/", false},
        {"http://192.168.1.1/login.cgi", "https://evil.example/go?to=http://192.168.1.1/", false},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:9000/app", true},
        {"http://127.0.0.1:8080/", "https://a.example/v0.1/", false},
        {"http://[::1]:8080/x", "http://[::1]:8080/y", true},
        {"http://[::1]:8080/x", "http://[::12]/", false},
        {"http://[::1]:8080/x", "https://evil.example/[::1]/", false},
        // A name still covers every page of its site.
        {"https://login.example.com/a", "https://www.example.com/b", true},
    };
    for (const auto& c : cases) {
        TInfo2Item entry;
        // The entry's main address is an unrelated site, so a match can come only from the mask
        // added next.
        entry.SetURL(QStringLiteral("https://unrelated.example.org/"));
        entry.AddURL(MakeDomainWildcard(QString::fromUtf8(c.captured)));
        EXPECT_EQ(entry.IsURLMatches(QString::fromUtf8(c.page)), c.matches)
            << c.captured << " on " << c.page << " mask " << entry.URLs().join(u' ').toStdString();
    }
}

// Crafted addresses against a router's and a site's entries: each is read by its real host, as a
// browser reads it, in the bridge, the side bar and the capture lookups alike.
TEST(UrlUtilities, CraftedAddressesAreMatchedByTheirRealHost)
{
    const char* const router = "http://192.168.1.1/";
    const char* const site = "https://bank.example.com/login";
    // The same site without a path, for the rows with "&" and ";" where a text cut short would
    // equal this address exactly.
    const char* const siteRoot = "https://bank.example.com/";
    const char* const intranet = "http://intranet/login";
    const char* const localhost = "http://localhost:8080/";
    // The comparison form is lower case, with encoded dots decoded and a trailing dot removed.
    // Numeric hosts become four decimal parts: 3232235777 is 192·2^24 + 168·2^16 + 1·2^8 + 1, and
    // 0xC0 is 192. A part such as 999 exceeds 255 and makes the host invalid. User information
    // runs to the last "@" before the path, so "a@b@" is dropped whole. An IPv6 zone belongs to
    // the host: with %eth0 it differs from the same address without a zone.
    const struct {
        const char* page;
        const char* host; // the real host's comparison form; empty: a host no browser reaches
        const char* entry;
        bool matches;
    } cases[] = {
        // User information.
        {"http://192.168.1.1:x@evil.example/", "evil.example", router, false},
        {"http://admin:pw@192.168.1.1/", "192.168.1.1", router, true},
        {"https://bank.example.com:x@evil.test/", "evil.test", site, false},
        // Cut at "&" or ";" the text would be the site's own address.
        {"https://bank.example.com&@evil.test/", "evil.test", siteRoot, false},
        {"https://bank.example.com;@evil.test/", "evil.test", siteRoot, false},
        {"https://bank.example.com/?@evil.test/", "bank.example.com", siteRoot, true},
        {"https://anna@bank.example.com/login", "bank.example.com", site, true},
        {"http://a@b@192.168.1.1/", "192.168.1.1", router, true},
        // Backslashes end the host as "/" does.
        {"http://evil.example\\@192.168.1.1/", "evil.example", router, false},
        {"http://192.168.1.1\\@evil.example/", "192.168.1.1", router, true},
        {"https://evil.test\\@bank.example.com/login", "evil.test", site, false},
        // Encoded dots.
        {"http://192%2e168%2e1%2e1/", "192.168.1.1", router, true},
        {"https://bank%2Eexample%2Ecom/x", "bank.example.com", site, true},
        {"https://example%2ecom.evil.test/", "example.com.evil.test", site, false},
        // Trailing dots.
        {"http://192.168.1.1./status", "192.168.1.1", router, true},
        {"https://EXAMPLE.COM./", "example.com", site, true},
        // Other ways of writing the router's address reach the router.
        {"http://0xC0.168.1.1/", "192.168.1.1", router, true},
        {"http://3232235777/", "192.168.1.1", router, true},
        {"http://192.168.1.1.evil.example/", "192.168.1.1.evil.example", router, false},
        {"http://192.168.1.10/", "192.168.1.10", router, false},
        {"http://999.168.1.1/", "", router, false},
        // IPv6 with zones.
        {"http://[FE80:0::1]:8080/", "[fe80::1]", "http://[fe80::1]/", true},
        {"http://[fe80::1%25eth0]/", "[fe80::1%eth0]", "http://[fe80::1]/", false},
        {"http://[fe80::1%25@evil.example]/", "", "http://[fe80::1]/", false},
        {"http://[fe80::1%25]@evil.example/", "evil.example", "http://[fe80::1]/", false},
        // Upper case and ports.
        {"HTTP://192.168.1.1:8080/", "192.168.1.1", router, true},
        {"HTTPS://WWW.EXAMPLE.COM:8443/A", "www.example.com", site, true},
        {"https://bank.example.com:x/", "", site, false},
        // A site's name elsewhere in the address is no host of that site.
        {"https://example.com.evil.test/", "example.com.evil.test", site, false},
        {"https://evil.test/?next=example.com", "evil.test", site, false},
        {"https://notexample.com/", "notexample.com", site, false},
        {"https://login.example.com/", "login.example.com", site, true},
        // A one-word host's mask is tied to that host as a name's is.
        {"http://intranet.evil.example/", "intranet.evil.example", intranet, false},
        {"http://evil.example/intranet", "evil.example", intranet, false},
        {"http://myintranet.example/", "myintranet.example", intranet, false},
        {"https://evil.example/?next=intranet", "evil.example", intranet, false},
        {"http://evil.example#localhost", "evil.example", localhost, false},
        {"http://evillocalhost/", "evillocalhost", localhost, false},
        {"http://localhost.evil.example:8080/", "localhost.evil.example", localhost, false},
        {"http://intranet/other", "intranet", intranet, true},
        {"HTTP://INTRANET:8443/", "intranet", intranet, true},
        {"http://wiki.intranet/", "wiki.intranet", intranet, true},
        {"http://localhost:8080/x", "localhost", localhost, true},
        {"https://localhost/", "localhost", localhost, true},
    };
    for (const auto& c : cases) {
        const QString page = QString::fromUtf8(c.page);
        const TURLParts parts = SplitURL(page);
        // An invalid split is compared as an empty host, whatever its Host field holds.
        EXPECT_EQ(parts.Valid ? parts.Host : QString(), QString::fromUtf8(c.host)) << c.page;
        TInfo2Item entry;
        entry.SetURL(QString::fromUtf8(c.entry));
        // The entry holds both the plain address and its mask. A row expecting false thus proves
        // that neither of them matches, and one expecting true that at least one does.
        entry.AddURL(MakeDomainWildcard(QString::fromUtf8(c.entry)));
        EXPECT_EQ(entry.IsURLMatches(page), c.matches) << c.page << " for " << c.entry;
    }
}

TEST(UrlUtilities, QueryHttpsAndCanonical)
{
    // The text is cut at the first "?", "#" or ";", so a session parameter behind a semicolon goes
    // as well.
    EXPECT_EQ(StripURLQuery("https://a.example.com/p?x=1#y"), "https://a.example.com/p");
    EXPECT_EQ(StripURLQuery("https://a.example.com/p;jsessionid=1"), "https://a.example.com/p");
    EXPECT_EQ(StripURLQuery("https://a.example.com/p"), "https://a.example.com/p");
    EXPECT_TRUE(IsHttpsURL("   HTTPS://example.com"));
    EXPECT_FALSE(IsHttpsURL("http://example.com"));

    // Traced: the scheme becomes lower case, "/./" vanishes, "b/.." cancels out, and the blank is
    // encoded, which leaves /a/c%20d. ICU_NO_META in the next check leaves the dots alone.
    EXPECT_EQ(CanonicalizeURL("HTTP://h/a/./b/../c d"), "http://h/a/c%20d");
    EXPECT_EQ(CanonicalizeURL("http://h/a/../b", ICU_NO_META), "http://h/a/../b");
    // The two flags go together: a blank is encoded by default, as the first check shows, so
    // decoding alone would not state that it should stay a blank.
    EXPECT_EQ(CanonicalizeURL("http://h/a%20b", ICU_DECODE | ICU_NO_ENCODE), "http://h/a b");
    // A text without a scheme gives an empty string, not an exception.
    EXPECT_EQ(CanonicalizeURL("no url"), "");
    const QString longUrl = "https://h/" + QString(5000, 'a');
    EXPECT_EQ(CanonicalizeURL(longUrl), longUrl); // no buffer limit

    EXPECT_TRUE(IsBrowsableURL("https://example.com/x"));
    EXPECT_TRUE(IsBrowsableURL("file:///tmp/a.html"));
    // Browsable is narrower than internet: ftp is refused although it counts as flInternet, and so
    // is http without a host.
    EXPECT_FALSE(IsBrowsableURL("ftp://example.com/"));
    EXPECT_FALSE(IsBrowsableURL("http://"));
}

} // namespace
