// The five connectors against their fakes: sign-in, listing pages, upload as update or create,
// download, delete, each checked against the requests the fake recorded.
#include "FakeBrowser.h"
#include "platform/flExceptions.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fltest;

namespace {

// Fills the block with a repeatable pattern: byte i is seed + 7 * i, cut to eight bits, so 'a'
// (97) gives 97, 104, 111 and so on. As 7 is odd, the values repeat only after 256 bytes, which
// shows up shifted or swapped parts of a transfer. Two seeds differ at every position, so content
// from an earlier upload cannot pass for the later one.
QByteArray Bytes(int size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char(seed + i * 7);
    return b;
}

// Returns void because ASSERT_TRUE needs that. A failed open ends only this helper, and the
// calling test runs on with no file written. The data is flushed when f goes out of scope, so the
// file is complete before the caller uploads it.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that cannot be opened reads as an empty array, the same as an empty file. The callers
// compare with content that is not empty, so a download that wrote nothing still fails its check.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One expected request: method, host role and a pattern for the target; optional body pattern
// and header checks.
struct Expect {
    QString Method;
    QString Role;
    // Literal "?", "+", "{" and "(" must be escaped here. An unescaped "." matches any character,
    // so "/v1.0/" is slightly looser than it looks.
    QString Target; // regular expression, anchored
    QString Body;   // regular expression, anchored; empty: not checked
};

// Compares the two lists position by position, so the order of the requests is part of what is
// tested. A differing count stops only this helper, not the test that called it; callers that
// index into the list afterwards therefore assert its size once more.
void CheckRequests(const QList<CloudRequest>& got, const std::vector<Expect>& want)
{
    // The lambda is run only when the sizes differ, and then prints every recorded request, which
    // shows at once which one is missing or extra.
    ASSERT_EQ(got.size(), qsizetype(want.size())) << [&] {
        std::string s;
        for (const CloudRequest& r : got) s += (r.Method + " " + r.Role + " " + r.Target + "\n").toStdString();
        return s;
    }();
    for (size_t i = 0; i < want.size(); ++i) {
        const CloudRequest& r = got[qsizetype(i)];
        const Expect& e = want[i];
        // Adds the index and the address of the request to every failure inside the loop; without
        // it a mismatch in a list of nine would not say which entry it belongs to.
        SCOPED_TRACE(QStringLiteral("request %1: %2 %3").arg(i).arg(r.Method, r.Target).toStdString());
        EXPECT_EQ(r.Method, e.Method);
        EXPECT_EQ(r.Role, e.Role);
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(e.Target)).match(r.Target).hasMatch())
            << r.Target.toStdString();
        if (!e.Body.isEmpty()) {
            // Latin-1 turns each byte into exactly one character, so a body with file content can
            // be matched as well. "." does not match a line break here; multi-line upload bodies
            // are therefore left unchecked in the tables and matched separately in the tests.
            EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(e.Body)).match(QString::fromLatin1(r.Body)).hasMatch())
                << r.Body.toStdString();
        }
        // The authorization pages are the browser's requests, the rest the connector's.
        if (!r.Target.contains(QStringLiteral("authorize")) && !r.Target.contains(QStringLiteral("/auth?"))) {
            // Google's sign-in page is recognized by "/auth?", the other pages and the fake's
            // decision page by "authorize". Dropbox's "/2/auth/token/revoke" contains neither, so
            // it has to carry the connector's agent like any other call.
            EXPECT_EQ(r.Header(QStringLiteral("User-Agent")), QStringLiteral("FerrolockKeep/19.0"));
        }
    }
}

// Shared ground for the end-to-end tests. GoogleTest builds a new instance for each test, so each
// gets its own temporary directory, removed with its files when the instance is destroyed. Fakes,
// browsers and connectors are locals of the test bodies and are gone before these members are.
class ConnectorTest : public ::testing::Test {
protected:
    // Runs before each TEST_F body, so both limits are in place before a connector is created. The
    // plain TESTs in this file do not pass through here.
    void SetUp() override
    {
        CloudTimeouts().StallSec = 3;
        CloudTimeouts().ConnectMs = 60000;
    }
    // Only builds the path and creates nothing. A file found there after Download was therefore
    // written by the connector.
    QString Local(const QString& name) const { return Dir.filePath(name); }
    CloudOriginsGuard Origins;
    QTemporaryDir Dir;
};

} // namespace

// Checks each kind through both ways to its name, the created object and the static lookup, so the
// two cannot drift apart when a kind is added or renamed.
TEST(CloudFactory, KindsNamesAndUnknownOrdinals)
{
    const struct {
        int kind;
        const char* name;
    } rows[] = {{cstDropbox, "Dropbox"},
                {cstGoogleDrive, "Google Drive"},
                {cstOneDrive, "Microsoft OneDrive"},
                {cstOneDriveForBusiness, "Microsoft OneDrive for Business"},
                {cstBox, "Box"},
                {cstHiDrive, "HiDrive"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<TFlCloudStorage> s = TCloudStorageFactory::CreateStorage(row.kind);
        EXPECT_EQ(int(s->StorageType()), row.kind);
        EXPECT_EQ(s->DisplayName(), QString::fromLatin1(row.name));
        EXPECT_EQ(TCloudStorageFactory::GetDisplayName(row.kind), QString::fromLatin1(row.name));
    }
    // None of these values is a known kind. Looking up the name falls back to a word that can be
    // shown, while creating a connector throws, so a caller with a stored ordinal has to expect
    // the exception.
    for (int kind : {6, -1, 100}) {
        EXPECT_EQ(TCloudStorageFactory::GetDisplayName(kind), QStringLiteral("Unknown"));
        try {
            TCloudStorageFactory::CreateStorage(kind);
            // Reached only if creation did not throw. An exception of another type is not caught
            // below and fails the test through GoogleTest.
            ADD_FAILURE() << "created kind " << kind;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unsupported cloud storage type"));
        }
    }
    // The business kind signs in at the organizations tenant and ends with the account prompt.
    auto business = TCloudStorageFactory::CreateStorage(cstOneDriveForBusiness);
    // The address is asked for without BeginAuthorization having been called; this check covers
    // only the tenant in the path and the trailing prompt.
    const QString url = business->AuthorizeURL();
    EXPECT_TRUE(url.contains(QStringLiteral("/organizations/oauth2/v2.0/authorize?"))) << url.toStdString();
    EXPECT_TRUE(url.endsWith(QStringLiteral("&prompt=select_account")));
    // Location ids to connectors.
    EXPECT_EQ(CreateCloudConnector(LocationIdInternet), nullptr);
    EXPECT_EQ(CreateCloudConnector(LocationIdOneDrive4B)->CloudDisplayName(), QStringLiteral("Microsoft OneDrive for Business"));
    EXPECT_EQ(CreateCloudConnector(LocationIdOneDrive)->CloudDisplayName(), QStringLiteral("Microsoft OneDrive"));
}

// Fixes the exact spelling that the request patterns further down rely on. A space becomes "+",
// "~" becomes "%7E", while "!$'()*-.@_" stay as they are. Other characters are escaped byte by
// byte in UTF-8, so U+00DF turns into "%C3%9F".
TEST(CloudText, EncodingAndAsciiJson)
{
    const struct {
        const char16_t* in;
        const char* encoded;
    } rows[] = {
        {u"My Database.frle", "My+Database.frle"},
        {u"a&b=c/d?e#f", "a%26b%3Dc%2Fd%3Fe%23f"},
        {u"!$'()*-.@_~", "!$'()*-.@_%7E"},
        {u"Stra\u00DFe", "Stra%C3%9Fe"},
        {u"https://www.googleapis.com/auth/drive.file", "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file"},
    };
    for (const auto& row : rows) {
        const QString in = QString::fromUtf16(row.in);
        EXPECT_EQ(CloudURLEncode(in), QLatin1String(row.encoded));
        // The way back must give the original text for every row, so a change to the encoder's set
        // of plain characters also has to suit the decoder.
        EXPECT_EQ(CloudURLDecode(QLatin1String(row.encoded)), in);
    }
    // "%20" is never produced by the encoder in the rows above, yet the decoder has to read it as
    // a space just like "+".
    EXPECT_EQ(CloudURLDecode(QStringLiteral("My%20Database.frle")), QStringLiteral("My Database.frle"));
    EXPECT_EQ(CloudJsonString(QString::fromUtf16(u"a\"b\\c\u00E9\n\u20AC\x7f")),
              QStringLiteral("\"a\\\"b\\\\c\\u00e9\\u000a\\u20ac\x7f\""));
}

// Builds a small tree, root, "A", "b.frle", to fix how paths are put together from parent to child
// and how items are looked up.
TEST(CloudItems, PathsFoldersAndLookup)
{
    TCloudItem root;
    // Marking an item as a folder is what gives it a child list; SubItems() is used right after
    // this. An item that was never a folder returns null there, as the copy at the end shows.
    root.SetIsFolder(true);
    // The nameless root gives "/" alone, yet adds no second slash to its children: "A" below it is
    // "/A" and not "//A".
    EXPECT_EQ(root.GetFullPath(), QStringLiteral("/"));
    TCloudItem* a = root.SubItems()->Add();
    a->Name = QStringLiteral("A");
    a->SetIsFolder(true);
    TCloudItem* b = a->SubItems()->Add();
    b->Name = QStringLiteral("b.frle");
    b->Id = QStringLiteral("ID-b");
    EXPECT_EQ(a->GetFullPath(), QStringLiteral("/A"));
    EXPECT_EQ(b->GetFullPath(), QStringLiteral("/A/b.frle"));
    // Names and ids are both found without regard to case. This is what lets an upload of "MY
    // DATABASE.frle" find the existing "My Database.frle" and replace it.
    EXPECT_EQ(a->SubItems()->FindByName(QStringLiteral("B.FRLE")), b);
    EXPECT_EQ(a->SubItems()->FindById(QStringLiteral("id-B")), b);
    EXPECT_EQ(a->SubItems()->FindByName(QStringLiteral("c")), nullptr);
    // Clearing the flag keeps the children; Assign copies no children.
    a->SetIsFolder(false);
    EXPECT_NE(a->SubItems(), nullptr);
    TCloudItem copy;
    copy.Assign(*b);
    EXPECT_EQ(copy.Id, b->Id);
    EXPECT_EQ(copy.SubItems(), nullptr);
}

namespace {

// Stands in for a server's answer in the tests that replace Transport. Status 200 is the default,
// and no headers are set, so those connectors have to work from status and body alone.
fl::HttpResponse JsonAnswer(const QByteArray& body, int status = 200)
{
    fl::HttpResponse r;
    r.Status = status;
    r.Body = body;
    return r;
}

} // namespace

// A service that never stops paging, or pages more items than a listing takes, ends the listing
// with an error instead of filling the memory; each page is one request.
TEST(CloudLimits, EndlessListingsAreCutOff)
{
    // A page of 5000 files with the ids f0 to f4999 that always promises another page. The same
    // page is sent each time, so repeated ids have to count again; if they were merged, the item
    // limit would not be reached.
    QByteArray bigPage = "{\"files\":[";
    for (int i = 0; i < 5000; ++i) bigPage += QByteArray(i ? "," : "") + "{\"id\":\"f" + QByteArray::number(i) + "\",\"name\":\"n\"}";
    bigPage += "],\"nextPageToken\":\"more\"}";
    struct Case {
        const char* Name;
        int Kind;
        QByteArray Page;
        // The exact number of calls, so stopping too early fails as well as too late. For full
        // pages it is the first page beyond the limit: were the limit 20000, four pages would fill
        // it and the fifth would be refused, 20000 / 5000 + 1 = 5. The empty pages add no items
        // and run into the page limit instead. The total of 9e18 still fits a signed 64-bit
        // number, so that row tests paging and not the number's range.
        int Requests;
        const char* Error;
    } cases[] = {
        {"empty pages forever", cstDropbox, "{\"entries\":[],\"cursor\":\"c\",\"has_more\":true}", kCloudMaxListingPages,
         "The folder listing of the server does not end."},
        {"full pages forever", cstGoogleDrive, bigPage, kCloudMaxListedItems / 5000 + 1,
         "The folder holds more items than the client lists."},
        {"a total that is never reached", cstBox, "{\"total_count\":9e18,\"entries\":[]}", kCloudMaxListingPages,
         "The folder listing of the server does not end."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TFlCloudStorage> storage = TCloudStorageFactory::CreateStorage(c.Kind);
        int requests = 0;
        // Replaces the network for this connector. Each page asked for comes through here, which
        // is why counting calls counts pages, and no fake server or sign-in is needed.
        storage->Transport = [&](fl::HttpRequest&) {
            ++requests;
            return JsonAnswer(c.Page);
        };
        EXPECT_FALSE(storage->ListFolder(storage->RootFolder()));
        EXPECT_EQ(storage->LastError(), QString::fromLatin1(c.Error));
        EXPECT_EQ(requests, c.Requests);
        // Holds after the failure too: the items of the page that would go over the limit must not
        // be left in the folder.
        EXPECT_LE(storage->RootFolder()->SubItems()->Count(), kCloudMaxListedItems);
    }
}

// Numbers beyond what their fields hold: a size is refused, a time or a token lifetime is left
// out (a plain cast of such a number is undefined).
TEST(CloudLimits, NumbersBeyondTheirFields)
{
    // Listed tells the two outcomes apart: true where the bad number is dropped and the item kept,
    // false where it makes the whole listing fail. 1e300 lies far beyond any 64-bit integer, and
    // -1e19 is below the signed 64-bit minimum of about -9.22e18.
    struct Case {
        const char* Name;
        int Kind;
        QByteArray Answer;
        bool Listed;
    } cases[] = {
        {"Dropbox size", cstDropbox, "{\"entries\":[{\".tag\":\"file\",\"id\":\"a\",\"name\":\"a\",\"size\":1e300}]}", false},
        {"OneDrive size", cstOneDrive, "{\"value\":[{\"id\":\"a\",\"name\":\"a\",\"size\":-1e19}]}", false},
        {"HiDrive time", cstHiDrive, "{\"id\":\"h\",\"members\":[{\"id\":\"a\",\"name\":\"a\",\"mtime\":1e300}]}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TFlCloudStorage> storage = TCloudStorageFactory::CreateStorage(c.Kind);
        storage->Transport = [&](fl::HttpRequest&) { return JsonAnswer(c.Answer); };
        EXPECT_EQ(storage->ListFolder(storage->RootFolder()), c.Listed) << storage->LastError().toStdString();
        if (c.Listed) {
            // Must be an ASSERT, since the next line reads item 0 and the list could be empty.
            ASSERT_EQ(storage->RootFolder()->SubItems()->Count(), 1);
            // 0 stands for "no time known"; the item itself is listed as usual.
            EXPECT_EQ(storage->RootFolder()->SubItems()->Items(0)->LastModified, 0);
        } else {
            EXPECT_EQ(storage->LastError(), QStringLiteral("The answer of the server has no valid \"size\"."));
        }
    }
    std::unique_ptr<TFlCloudStorage> box = TCloudStorageFactory::CreateStorage(cstBox);
    // Set by hand because no sign-in has taken place that could have supplied one.
    box->Refresh_Token = QStringLiteral("RT");
    box->Transport = [](fl::HttpRequest&) { return JsonAnswer("{\"access_token\":\"AT\",\"expires_in\":1e300}"); };
    EXPECT_TRUE(box->RefreshAccess());
    EXPECT_EQ(box->Access_Token, QStringLiteral("AT"));
    // The lifetime of 1e300 is dropped, the expiry stays 0, and the new access token is taken all
    // the same; an unusable lifetime is no reason to fail the refresh.
    EXPECT_EQ(box->Token_Expires, 0);
}

// Walks one connector through a series of addresses. Continue lets the browser go on, Cancel ends
// the sign-in on the provider's refusal, and Block rejects an answer that does not belong to this
// sign-in. The same object is used throughout, so a refused answer must not disturb the state
// checked at the end.
TEST(CloudSignIn, RedirectCatcherActsOnlyOnTheRegisteredAddress)
{
    CloudOriginsGuard origins;
    auto s = TCloudStorageFactory::CreateStorage(cstDropbox);
    s->CallbackURI = QStringLiteral("https://example.test/cb");
    // Creates the random state that the answers are compared with, so it has to run before State()
    // is read.
    s->BeginAuthorization();
    const QString state = s->State();
    // Elsewhere, even with a code: the browser goes on and nothing ends.
    EXPECT_EQ(s->CatchRedirect(QUrl(QStringLiteral("https://other.test/cb?code=1&state=") + state)), fl::TWebNavigation::Continue);
    // A path that merely starts with the registered one is another address; the comparison is of
    // the whole path, not a prefix.
    EXPECT_EQ(s->CatchRedirect(QUrl(QStringLiteral("https://example.test/cb/x?code=1&state=") + state)), fl::TWebNavigation::Continue);
    EXPECT_EQ(s->CatchRedirect(QUrl(QStringLiteral("http://example.test/cb?code=1&state=") + state)), fl::TWebNavigation::Continue);
    // The plain http address is not the registered https one and is noted as an error although the
    // browser goes on. The message shows the address without its query, so neither code nor state
    // appears in it.
    EXPECT_EQ(s->LastError(), QStringLiteral("Error opening \"http://example.test/cb\""));
    // A refusal, also with a code next to it, and read from the later of "?" and "#".
    EXPECT_EQ(s->CatchRedirect(QUrl(QStringLiteral("https://example.test/cb?x=1#code=2&error=access_denied&error_description=The+user+denied"))),
              fl::TWebNavigation::Cancel);
    // The text comes from error_description, with "+" read as a space. The refused address carries
    // no state at all, so a refusal is accepted before the state is compared.
    EXPECT_EQ(s->LastError(), QStringLiteral("The user denied"));
    // Another sign-in's answer is not taken.
    EXPECT_EQ(s->CatchRedirect(QUrl(QStringLiteral("https://example.test/cb?code=1&state=forged"))), fl::TWebNavigation::Block);
    // A rejected answer must not put its code into a message that may be shown to the user.
    EXPECT_FALSE(s->LastError().contains(QStringLiteral("code=")));
    // Names are decoded and a pair given twice counts with its last value, as the other sign-ins read it.
    EXPECT_EQ(s->CatchRedirect(QUrl(QStringLiteral("https://example.test/cb?code=1&state=") + state + QStringLiteral("&state=forged"))),
              fl::TWebNavigation::Block);
    EXPECT_TRUE(s->LastError().startsWith(QStringLiteral("The sign-in answer"))) << s->LastError().toStdString();
    // Host in other case and the explicit default port 443 still mean the registered address. The
    // empty error is overridden by the later "access_denied", and "error%5Fdescription" is read as
    // "error_description" only if names are decoded too.
    EXPECT_EQ(s->CatchRedirect(QUrl(QStringLiteral("https://EXAMPLE.test:443/cb?error=&error=access_denied&error%5Fdescription=Denied+twice"))),
              fl::TWebNavigation::Cancel);
    EXPECT_EQ(s->LastError(), QStringLiteral("Denied twice"));
    // The address carries state and the PKCE challenge.
    const QString url = s->AuthorizeURL();
    // After all the rejected answers the address still carries the state from BeginAuthorization,
    // so asking for it does not start a new sign-in.
    EXPECT_TRUE(url.contains(QStringLiteral("&state=") + state));
    EXPECT_TRUE(url.contains(QStringLiteral("&code_challenge_method=S256")));
    // 32 random bytes are 256 bits; at six bits per character that makes 43 characters without
    // padding, the {43} in the address patterns below.
    EXPECT_EQ(QByteArray::fromBase64(state.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
}

// A sign-in window the user closes says the sign-in was canceled, in the active language; a
// refusal keeps the provider's words and a forged answer its own.
TEST_F(ConnectorTest, ClosingTheSignInWindowSaysTheSignInWasCancelled)
{
    CloudFake fake(QStringLiteral("dropbox"));
    ASSERT_TRUE(fake.Ok());
    AimAt(QStringLiteral("dropbox"), fake);
    FakeBrowser browser;
    auto s = TCloudStorageFactory::CreateStorage(cstDropbox);
    // Decision and Variant steer the fake page, and Says is the expected start of the error. The
    // first two rows differ only in language, and the last two make sure that the cancel text does
    // not replace a more exact reason.
    struct Case {
        const char* Decision;
        const char* Variant;
        int Language;
        const char* Says;
    } cases[] = {
        {"allow", "elsewhere", langEnglish, "The sign-in was canceled: the sign-in window was closed."},
        {"allow", "elsewhere", langGerman, "Die Anmeldung wurde abgebrochen: Das Anmeldefenster wurde geschlossen."},
        {"deny", "", langEnglish, "The user denied"},
        {"allow", "badstate", langEnglish, "The sign-in answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Decision) + " " + c.Variant);
        browser.Decision = QString::fromLatin1(c.Decision);
        browser.Variant = QString::fromLatin1(c.Variant);
        // Has to be active before Login, because the message is put together while the sign-in
        // fails.
        ASSERT_TRUE(LanguageData().SetActiveLanguage(c.Language));
        EXPECT_FALSE(s->Login());
        // Switched back before the checks, so a failed one leaves no German behind. As the German
        // row still has to match below, the message is fixed when it is made and not translated
        // when it is read.
        LanguageData().SetActiveLanguage(langEnglish);
        EXPECT_FALSE(s->LoggedIn());
        // Only the beginning is compared, since some messages go on after it.
        EXPECT_TRUE(s->LastError().startsWith(QString::fromUtf8(c.Says))) << s->LastError().toStdString();
    }
}

// Covers sign-in, paging, upload, download, folders, deletion and revocation in one run. The
// fake's record is copied and cleared between the stages, so each stage is checked against its own
// list.
TEST_F(ConnectorTest, DropboxRequestsEndToEnd)
{
    CloudFake fake(QStringLiteral("dropbox"));
    ASSERT_TRUE(fake.Ok());
    AimAt(QStringLiteral("dropbox"), fake);
    fake.Bulk(QString(), 250);
    // Makes the fake cut the 250 files into pages of 100, 100 and 50, which gives one list_folder
    // and two continue requests.
    fake.Knob({{"match", "POST /2/files/list_folder"}, {"page_size", 100}});
    FakeBrowser browser;
    auto s = TCloudStorageFactory::CreateStorage(cstDropbox);
    ASSERT_TRUE(s->Login()) << s->LastError().toStdString();
    EXPECT_TRUE(s->LoggedIn());
    EXPECT_TRUE(s->Access_Token.startsWith(QStringLiteral("AT-")));
    ASSERT_NO_THROW(s->RefreshAppFolder());
    // For Dropbox the root itself serves as the app folder, so no request searches for a folder or
    // creates one, unlike with the other services below.
    EXPECT_EQ(s->AppFolder(), s->RootFolder());
    EXPECT_EQ(s->AppFolder()->SubItems()->Count(), 250);
    // Copied before the record is cleared; the copy is checked further down, together with the
    // requests of the file operations.
    const QList<CloudRequest> signIn = fake.Requests();
    fake.ClearRequests();

    WriteFile(Local("My Database.frle"), Bytes(3000, 'a'));
    ASSERT_NE(s->Upload(s->AppFolder(), Local("My Database.frle")), nullptr) << s->LastError().toStdString();
    // The second file differs from the first only in case. In the same directory a file system
    // that ignores case would take both for one file, hence a directory of its own.
    QTemporaryDir other;
    const QString upper = other.filePath(QStringLiteral("MY DATABASE.frle"));
    WriteFile(upper, Bytes(5000, 'b'));
    TCloudItem* updated = s->Upload(s->AppFolder(), upper);
    ASSERT_NE(updated, nullptr) << s->LastError().toStdString();
    // The item keeps the name the service already had, not the spelling of the uploaded file, and
    // the count below rises to 251 and not 252: the second upload was an update.
    EXPECT_EQ(updated->Name, QStringLiteral("My Database.frle"));
    EXPECT_EQ(updated->Size, 5000);
    EXPECT_EQ(s->AppFolder()->SubItems()->Count(), 251);
    EXPECT_EQ(fake.Get(QString(), QStringLiteral("My Database.frle")), Bytes(5000, 'b'));
    ASSERT_TRUE(s->Download(updated, Local("copy.frle"))) << s->LastError().toStdString();
    EXPECT_EQ(ReadFile(Local("copy.frle")), Bytes(5000, 'b'));
    TCloudItem* folder = s->CreateFolder(s->RootFolder(), QStringLiteral("B"));
    ASSERT_NE(folder, nullptr) << s->LastError().toStdString();
    // The parent is the folder just created, so the request must carry the full path "/B/C".
    EXPECT_NE(s->CreateFolder(folder, QStringLiteral("C")), nullptr);
    EXPECT_EQ(s->CreateFolder(s->RootFolder(), QStringLiteral("b")), nullptr); // refused: it exists
    ASSERT_TRUE(s->Delete(updated));
    EXPECT_TRUE(s->TestTokens());
    // Taken before RevokeToken, whose request is checked on its own at the end.
    const QList<CloudRequest> files = fake.Requests();

    // Sign-in address, code exchange with the verifier, three listing pages with the cursors.
    const QUrl start = browser.Started.value(0);
    // value(0) gives an empty address if no browser was started, so this check fails instead of
    // the test crashing.
    EXPECT_EQ(start.toString(QUrl::RemoveQuery), fake.Origin("web") + "/oauth2/authorize");
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(
                                       "client_id=[a-z0-9]{15}&response_type=code&redirect_uri=https%3A%2F%2F127\\.0\\.0\\.1%3A1%2F"
                                       "callback%2Fdropbox&scope=&state=[A-Za-z0-9_-]{43}&code_challenge=[A-Za-z0-9_-]{43}"
                                       "&code_challenge_method=S256"))
                    .match(start.query(QUrl::FullyEncoded))
                    .hasMatch())
        << start.query(QUrl::FullyEncoded).toStdString();
    CheckRequests(signIn, {
        {"GET", "web", "/oauth2/authorize\\?.*", ""},
        {"GET", "web", "/__authorize/decide\\?.*", ""},
        {"POST", "api", "/oauth2/token",
         "client_id=[a-z0-9]{15}&code=C-[A-Za-z0-9_-]+&redirect_uri=https%3A%2F%2F127\\.0\\.0\\.1%3A1%2Fcallback%2Fdropbox"
         "&grant_type=authorization_code&client_secret=[a-z0-9]{15}&code_verifier=[A-Za-z0-9_-]{43}"},
        {"POST", "api", "/2/files/list_folder",
         "\\{\"include_deleted\":false,\"include_non_downloadable_files\":false,\"include_media_info\":false,"
         "\"include_has_explicit_shared_members\":false,\"recursive\":false,\"path\":\"\"\\}"},
        {"POST", "api", "/2/files/list_folder/continue", "\\{\"cursor\":\"cur-[0-9a-f]+\"\\}"},
        {"POST", "api", "/2/files/list_folder/continue", "\\{\"cursor\":\"cur-[0-9a-f]+\"\\}"},
    });
    // The helper above cannot stop this test on a wrong count, and the lines below index up to
    // entry 5.
    ASSERT_EQ(signIn.size(), 6);
    EXPECT_EQ(signIn[2].Header("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(signIn[3].Header("Authorization"), QStringLiteral("Bearer ") + s->Access_Token);
    EXPECT_EQ(signIn[3].Header("Content-Type"), QStringLiteral("application/json"));
    EXPECT_EQ(signIn[3].Header("Accept"), QStringLiteral("application/json"));
    EXPECT_NE(signIn[4].Body, signIn[5].Body); // each continue carries the previous answer's cursor
    // The pages come over one kept connection.
    EXPECT_EQ(signIn[3].Peer, signIn[4].Peer);
    // Together with the line above: equal peers for all three pages mean the connection was reused
    // and not opened anew for each page.
    EXPECT_EQ(signIn[4].Peer, signIn[5].Peer);

    // Eight requests for eight calls. The one for "/b" is in the list although CreateFolder
    // returned null, so the refusal came from the server and not from a look at the local list.
    // Deletion names the file by id, folder creation by path.
    CheckRequests(files, {
        {"POST", "content", "/2/files/upload", ""},
        {"POST", "content", "/2/files/upload", ""},
        {"POST", "content", "/2/files/download", ""},
        {"POST", "api", "/2/files/create_folder_v2", "\\{\"path\":\"/B\",\"autorename\":false\\}"},
        {"POST", "api", "/2/files/create_folder_v2", "\\{\"path\":\"/B/C\",\"autorename\":false\\}"},
        {"POST", "api", "/2/files/create_folder_v2", "\\{\"path\":\"/b\",\"autorename\":false\\}"},
        {"POST", "api", "/2/files/delete_v2", "\\{\"path\":\"id[0-9]+\"\\}"},
        {"POST", "api", "/2/check/user", "\\{\"query\":\"test\"\\}"},
    });
    ASSERT_EQ(files.size(), 8);
    EXPECT_EQ(files[0].Header("Dropbox-API-Arg"),
              QStringLiteral("{\"path\":\"/My Database.frle\",\"mode\":\"overwrite\",\"autorename\":false,\"mute\":false}"));
    // The update goes out under the local spelling and relies on the service to match names
    // without regard to case; "overwrite" is what makes it replace the content. Creation and
    // update are the same request here, whereas Drive and Box address an update by id.
    EXPECT_EQ(files[1].Header("Dropbox-API-Arg"),
              QStringLiteral("{\"path\":\"/MY DATABASE.frle\",\"mode\":\"overwrite\",\"autorename\":false,\"mute\":false}"));
    EXPECT_EQ(files[0].Header("Content-Type"), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(files[0].Length, 3000);
    // The download has no body; what to fetch is stated in the Dropbox-API-Arg header, by id.
    EXPECT_FALSE(files[2].HasHeader("Content-Type"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{\"path\":\"id[0-9]+\"\\}$")).match(files[2].Header("Dropbox-API-Arg")).hasMatch());

    // Revocation ends the grant and forgets the tokens.
    fake.ClearRequests();
    s->RevokeToken();
    EXPECT_TRUE(s->Access_Token.isEmpty());
    EXPECT_FALSE(s->LoggedIn());
    CheckRequests(fake.Requests(), {{"POST", "api", "/2/auth/token/revoke", ""}});
    EXPECT_FALSE(s->TestTokens()); // no token: no request
    // Still only the revocation: TestTokens answered false without asking the server.
    EXPECT_EQ(fake.Requests().size(), 1);
}

namespace {

// Signs in through the fake page, finds or creates the app folder, and leaves the records of the
// file operations that follow to the caller.
std::unique_ptr<TFlCloudStorage> SignedIn(int kind, FakeBrowser& browser)
{
    // Only the login happens here; each caller runs RefreshAppFolder itself. The browser parameter
    // is not used, but it obliges the caller to have one alive before the sign-in starts.
    auto s = TCloudStorageFactory::CreateStorage(kind);
    // EXPECT and not ASSERT, because the function returns a value. After a failed login the caller
    // still gets the connector and fails at its next step.
    EXPECT_TRUE(s->Login()) << s->LastError().toStdString();
    (void)browser;
    return s;
}

} // namespace

// The app folder is a named folder here, so the root is listed first to find its id and then the
// folder itself. An update has to change the existing item in place.
TEST_F(ConnectorTest, GoogleDriveRequestsEndToEnd)
{
    CloudFake fake(QStringLiteral("google"));
    ASSERT_TRUE(fake.Ok());
    AimAt(QStringLiteral("google"), fake);
    fake.Bulk(QStringLiteral("Ferrolock Keep"), 250);
    FakeBrowser browser;
    auto s = SignedIn(cstGoogleDrive, browser);
    ASSERT_NO_THROW(s->RefreshAppFolder());
    EXPECT_EQ(s->AppFolder()->SubItems()->Count(), 250);
    const QString start = browser.Started.value(0).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(start.startsWith(fake.Origin("accounts") + "/o/oauth2/v2/auth?client_id=418305927761-") ) << start.toStdString();
    EXPECT_TRUE(start.contains("&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file&state="));
    const QString refresh = s->Refresh_Token;
    // The encoder's rules are visible here: quotes and parentheses stay, spaces become "+", "="
    // becomes "%3D" and "," becomes "%2C". The page size is part of the request, so the fake needs
    // no setting for it: 250 files give page tokens 100 and 200.
    const QString q = "q='id[0-9]+'\\+in\\+parents\\+and\\+trashed%3Dfalse&fields=nextPageToken%2Cfiles\\(id%2Cname%2CmimeType%2Csize%2CmodifiedTime\\)&pageSize=100";
    CheckRequests(fake.Requests(), {
        {"GET", "accounts", "/o/oauth2/v2/auth\\?.*", ""},
        {"GET", "accounts", "/__authorize/decide\\?.*", ""},
        {"POST", "oauth", "/token", "client_id=[0-9]{12}-[a-z0-9]{32}\\.apps\\.googleusercontent\\.com&code=C-[A-Za-z0-9_-]+"
                                    "&redirect_uri=https%3A%2F%2F127\\.0\\.0\\.1%3A1%2Fcallback%2Fgoogle&grant_type=authorization_code"
                                    "&client_secret=GOCSPX-[A-Za-z0-9]{28}&code_verifier=[A-Za-z0-9_-]{43}"},
        {"GET", "apis", "/drive/v3/files\\?q='root'\\+in\\+parents\\+and\\+trashed%3Dfalse&fields=.*&pageSize=100", ""},
        {"GET", "apis", "/drive/v3/files\\?" + q, ""},
        {"GET", "apis", "/drive/v3/files\\?" + q + "&pageToken=100", ""},
        {"GET", "apis", "/drive/v3/files\\?" + q + "&pageToken=200", ""},
    });
    fake.ClearRequests();
    WriteFile(Local("New.frle"), Bytes(700, 'n'));
    // Drive answers uploads with a few default fields unless asked for more (as the fake does):
    // the size check needs the size.
    TCloudItem* created = s->Upload(s->AppFolder(), Local("New.frle"));
    ASSERT_NE(created, nullptr) << s->LastError().toStdString();
    EXPECT_EQ(created->Size, 700);
    EXPECT_GT(created->LastModified, 0);
    QTemporaryDir other;
    WriteFile(other.filePath("NEW.frle"), Bytes(900, 'm'));
    // Returns the very item of the first upload, so pointers held by a caller stay valid across an
    // update. The name is matched without regard to case, and the count stays at 251.
    EXPECT_EQ(s->Upload(s->AppFolder(), other.filePath("NEW.frle")), created) << s->LastError().toStdString();
    EXPECT_EQ(created->Size, 900);
    EXPECT_EQ(s->AppFolder()->SubItems()->Count(), 251);
    ASSERT_TRUE(s->Download(created, Local("back.frle"))) << s->LastError().toStdString();
    EXPECT_EQ(ReadFile(Local("back.frle")), Bytes(900, 'm'));
    ASSERT_TRUE(s->Delete(created));
    ASSERT_TRUE(s->RefreshAccess());
    EXPECT_EQ(s->Refresh_Token, refresh); // Google's refresh token lives on
    const QList<CloudRequest> files = fake.Requests();
    // The first upload posts a form with metadata and content; the second patches the file by its
    // id and sends only the bytes. Both ask for the same four fields, which the checks of size and
    // time above depend on.
    CheckRequests(files, {
        {"POST", "apis", "/upload/drive/v3/files\\?uploadType=multipart&fields=id,name,size,modifiedTime", ""},
        {"PATCH", "apis", "/upload/drive/v3/files/id[0-9]+\\?uploadType=media&fields=id,name,size,modifiedTime", ""},
        {"GET", "apis", "/drive/v3/files/id[0-9]+\\?alt=media", ""},
        {"DELETE", "apis", "/drive/v3/files/id[0-9]+", ""},
        {"POST", "oauth", "/token", "client_id=[^&]+&client_secret=[^&]+&refresh_token=RT-[0-9a-f]+&grant_type=refresh_token"},
    });
    ASSERT_EQ(files.size(), 5);
    EXPECT_TRUE(files[0].Header("Content-Type").startsWith("multipart/form-data; boundary="));
    // The metadata part has to come before the file part and name the parent by id. "." must match
    // line breaks here, since the pattern spans both parts of the form.
    EXPECT_TRUE(QRegularExpression("Content-Disposition: form-data; name=\"metadata\"\r\nContent-Type: application/json\r\n\r\n"
                                   "\\{\"name\":\"New.frle\",\"parents\":\\[\"id[0-9]+\"\\]\\}\r\n.*name=\"file\"; filename=\"New.frle\"",
                                   QRegularExpression::DotMatchesEverythingOption)
                    .match(QString::fromLatin1(files[0].Body))
                    .hasMatch())
        << files[0].Body.left(400).toStdString();
    EXPECT_EQ(files[1].Header("Content-Type"), "application/octet-stream");
    // Exactly the 900 bytes of the file, so the update wraps nothing around the content.
    EXPECT_EQ(files[1].Length, 900);
    EXPECT_NE(files[0].Header("Accept"), "application/json"); // the prepared headers are gone
}

// The app folder does not exist at first, which tests its creation as well. The download takes two
// steps, and paging follows the links the service hands out.
TEST_F(ConnectorTest, OneDriveRequestsEndToEnd)
{
    CloudFake fake(QStringLiteral("graph"));
    ASSERT_TRUE(fake.Ok());
    AimAt(QStringLiteral("graph"), fake);
    // Applies only to listings by item id; the listing of Documents has another address and is not
    // cut into pages.
    fake.Knob({{"match", "GET /v1.0/me/drive/items/"}, {"page_size", 100}});
    FakeBrowser browser;
    auto s = SignedIn(cstOneDrive, browser);
    ASSERT_NO_THROW(s->RefreshAppFolder()); // created in Documents
    fake.Bulk(QStringLiteral("Ferrolock Keep"), 250);
    // The folder is known by now, so this second call goes straight to its children by id, in
    // three pages, without searching Documents again. The first call lists the new, still empty
    // folder once, which makes four listings by id in all.
    ASSERT_NO_THROW(s->RefreshAppFolder());
    EXPECT_EQ(s->AppFolder()->SubItems()->Count(), 250);
    const QString start = browser.Started.value(0).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(start.startsWith(fake.Origin("login") + "/common/oauth2/v2.0/authorize?client_id=5b8e2c71-")) << start.toStdString();
    EXPECT_TRUE(start.contains("&scope=Files.ReadWrite+offline_access&state="));
    EXPECT_TRUE(start.endsWith("&prompt=select_account"));
    const QList<CloudRequest> listing = fake.Requests();
    CheckRequests(listing, {
        {"GET", "login", "/common/oauth2/v2.0/authorize\\?.*", ""},
        {"GET", "login", "/__authorize/decide\\?.*", ""},
        {"POST", "login", "/common/oauth2/v2.0/token",
         "client_id=[0-9a-f-]{36}&code=C-[A-Za-z0-9_-]+&redirect_uri=https%3A%2F%2F127\\.0\\.0\\.1%3A1%2Fcallback%2Fgraph"
         "&grant_type=authorization_code&code_verifier=[A-Za-z0-9_-]{43}"},
        {"GET", "graph", "/v1.0/me/drive/special/documents/children", ""},
        {"POST", "graph", "/v1.0/me/drive/special/documents/children",
         "\\{\"name\":\"Ferrolock Keep\",\"folder\":\\{\\},\"@microsoft.graph.conflictBehavior\":\"fail\"\\}"},
        {"GET", "graph", "/v1.0/me/drive/items/id[0-9]+/children", ""},
        {"GET", "graph", "/v1.0/me/drive/items/id[0-9]+/children", ""},
        {"GET", "graph", "/v1.0/me/drive/items/id[0-9]+/children\\?\\$skiptoken=100", ""},
        {"GET", "graph", "/v1.0/me/drive/items/id[0-9]+/children\\?\\$skiptoken=200", ""},
    });
    fake.ClearRequests();
    WriteFile(Local("My Database.frle"), Bytes(1234, 'o'));
    TCloudItem* item = s->Upload(s->AppFolder(), Local("My Database.frle"));
    ASSERT_NE(item, nullptr) << s->LastError().toStdString();
    ASSERT_TRUE(s->Download(item, Local("back.frle"))) << s->LastError().toStdString();
    EXPECT_EQ(ReadFile(Local("back.frle")), Bytes(1234, 'o'));
    ASSERT_TRUE(s->Delete(item));
    ASSERT_TRUE(s->RefreshAccess()) << s->LastError().toStdString();
    const QList<CloudRequest> files = fake.Requests();
    // The file name is part of the path here, so its space is sent as "%20" and not as the "+"
    // used in queries. One Download gives two requests: the first asks for a download address, the
    // second fetches it from another host.
    CheckRequests(files, {
        {"PUT", "graph", "/v1.0/me/drive/items/id[0-9]+:/My%20Database\\.frle:/content", ""},
        {"GET", "graph", "/v1.0/me/drive/items/id[0-9]+\\?select=@microsoft\\.graph\\.downloadUrl", ""},
        {"GET", "download", "/dl/id[0-9]+\\?tempauth=[0-9a-f]+", ""},
        {"DELETE", "graph", "/v1.0/me/drive/items/id[0-9]+", ""},
        {"POST", "login", "/common/oauth2/v2.0/token",
         "client_id=[0-9a-f-]{36}&client_secret=&refresh_token=RT-[0-9a-f]+&redirect_uri=https%3A%2F%2F127\\.0\\.0\\.1%3A1%2F"
         "callback%2Fgraph&grant_type=refresh_token&scope=Files.ReadWrite\\+offline_access"},
    });
    ASSERT_EQ(files.size(), 5);
    EXPECT_TRUE(files[1].HasHeader("Authorization"));
    // The token must not reach the download host.
    EXPECT_FALSE(files[2].HasHeader("Authorization")); // the download address carries its own
}

// Paging goes by offset, and a download is answered with a redirect to another host. Folders and
// files are deleted at different addresses.
TEST_F(ConnectorTest, BoxRequestsEndToEnd)
{
    CloudFake fake(QStringLiteral("box"), TestCallback(QStringLiteral("box")));
    ASSERT_TRUE(fake.Ok());
    AimAt(QStringLiteral("box"), fake);
    // 230 files in pages of 100 give the offsets 0, 100 and 200; the last page holds 30.
    fake.Bulk(QStringLiteral("Ferrolock Keep"), 230);
    FakeBrowser browser;
    auto s = SignedIn(cstBox, browser);
    ASSERT_NO_THROW(s->RefreshAppFolder());
    EXPECT_EQ(s->AppFolder()->SubItems()->Count(), 230);
    const QString start = browser.Started.value(0).toString(QUrl::FullyEncoded);
    // The origin is taken literally through escape(), since its dots would otherwise match any
    // character.
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(
                                       QRegularExpression::escape(fake.Origin("account")) +
                                       "/api/oauth2/authorize\\?client_id=[a-z0-9]{32}&response_type=code&redirect_uri="
                                       "&state=[A-Za-z0-9_-]{43}&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256"))
                    .match(start)
                    .hasMatch())
        << start.toStdString();
    const QString items = "/2\\.0/folders/id[0-9]+/items\\?fields=id,name,type,size,modified_at&limit=100&offset=";
    CheckRequests(fake.Requests(), {
        {"GET", "account", "/api/oauth2/authorize\\?.*", ""},
        {"GET", "account", "/__authorize/decide\\?.*", ""},
        {"POST", "api", "/oauth2/token", "client_id=[a-z0-9]{32}&code=C-[A-Za-z0-9_-]+&redirect_uri=&grant_type=authorization_code"
                                         "&client_secret=[A-Za-z0-9]{32}&code_verifier=[A-Za-z0-9_-]{43}"},
        {"GET", "api", "/2\\.0/folders/0/items\\?fields=id,name,type,size,modified_at&limit=100&offset=0", ""},
        {"GET", "api", items + "0", ""},
        {"GET", "api", items + "100", ""},
        {"GET", "api", items + "200", ""},
    });
    fake.ClearRequests();
    WriteFile(Local("Box.frle"), Bytes(4321, 'x'));
    TCloudItem* item = s->Upload(s->AppFolder(), Local("Box.frle"));
    ASSERT_NE(item, nullptr) << s->LastError().toStdString();
    QTemporaryDir other;
    WriteFile(other.filePath("box.FRLE"), Bytes(4000, 'y'));
    // Same item again although the local name differs in case: the upload found it in the list and
    // replaced its content by id.
    EXPECT_EQ(s->Upload(s->AppFolder(), other.filePath("box.FRLE")), item);
    ASSERT_TRUE(s->Download(item, Local("back.frle"))) << s->LastError().toStdString();
    EXPECT_EQ(ReadFile(Local("back.frle")), Bytes(4000, 'y'));
    TCloudItem* folder = s->CreateFolder(s->AppFolder(), "Sub");
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(s->Delete(folder));
    ASSERT_TRUE(s->Delete(item));
    ASSERT_TRUE(s->RefreshAccess()) << s->LastError().toStdString();
    const QList<CloudRequest> files = fake.Requests();
    // Seven calls, eight requests: the single Download is recorded twice, once at the API and once
    // at the host it was redirected to. Only the deletion of the folder asks for "recursive", so
    // its content goes with it.
    CheckRequests(files, {
        {"POST", "upload", "/api/2\\.0/files/content", ""},
        {"POST", "upload", "/api/2\\.0/files/id[0-9]+/content", ""},
        {"GET", "api", "/2\\.0/files/id[0-9]+/content", ""},
        {"GET", "download", "/d/id[0-9]+", ""},
        {"POST", "api", "/2\\.0/folders", "\\{\"name\":\"Sub\",\"parent\":\\{\"id\":\"id[0-9]+\"\\}\\}"},
        {"DELETE", "api", "/2\\.0/folders/id[0-9]+\\?recursive=true", ""},
        {"DELETE", "api", "/2\\.0/files/id[0-9]+", ""},
        {"POST", "api", "/oauth2/token", "client_id=[a-z0-9]{32}&client_secret=[A-Za-z0-9]{32}&refresh_token=RT-[0-9a-f]+"
                                         "&grant_type=refresh_token"},
    });
    ASSERT_EQ(files.size(), 8);
    // The attributes with name and parent have to stand before the file part; the pattern fails if
    // the order is reversed.
    EXPECT_TRUE(QRegularExpression("name=\"attributes\"\r\n\r\n\\{\"name\":\"Box.frle\",\"parent\":\\{\"id\":\"id[0-9]+\"\\}\\}\r\n"
                                   ".*name=\"file\"; filename=\"Box.frle\"",
                                   QRegularExpression::DotMatchesEverythingOption)
                    .match(QString::fromLatin1(files[0].Body))
                    .hasMatch())
        << files[0].Body.left(400).toStdString();
    // An update already names its file by the id in the address, so the attributes part belongs to
    // creation alone.
    EXPECT_FALSE(files[1].Body.contains("name=\"attributes\""));
    // The redirect to the download host carries no authorization.
    EXPECT_TRUE(files[2].HasHeader("Authorization"));
    EXPECT_FALSE(files[3].HasHeader("Authorization"));
}

// This service lists a folder with all its members in one answer, so there is no paging to test.
// Ids of folders are known only after a listing, which makes the order of the first calls matter.
TEST_F(ConnectorTest, HiDriveRequestsEndToEnd)
{
    // None of the sign-in requests checked below carries a redirect_uri, so the fake is given the
    // callback address up front.
    CloudFake fake(QStringLiteral("hidrive"), TestCallback(QStringLiteral("hidrive")));
    ASSERT_TRUE(fake.Ok());
    AimAt(QStringLiteral("hidrive"), fake);
    fake.Bulk(QStringLiteral("Ferrolock Keep"), 150);
    fake.Put(QStringLiteral("Ferrolock Keep"), QStringLiteral("My Database.frle"), "abc");
    FakeBrowser browser;
    auto s = SignedIn(cstHiDrive, browser);
    // Uploading into the home folder before any listing sends an empty folder id.
    WriteFile(Local("Early.frle"), Bytes(10, 'e'));
    // The request is still sent, as the list below shows with "dir_id=" left empty, and the upload
    // reports the failure as null. Listing the home folder is what supplies its id.
    EXPECT_EQ(s->Upload(s->RootFolder(), Local("Early.frle")), nullptr);
    ASSERT_NO_THROW(s->RefreshAppFolder());
    // The 150 bulk files and the one put in by name, all from a single request.
    EXPECT_EQ(s->AppFolder()->SubItems()->Count(), 151);
    EXPECT_NE(s->AppFolder()->SubItems()->FindByName("My Database.frle"), nullptr);
    const QString start = browser.Started.value(0).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(
                                       QRegularExpression::escape(fake.Origin("web")) +
                                       "/client/authorize\\?client_id=[0-9a-f]{32}&response_type=code&scope=admin,rw"
                                       "&state=[A-Za-z0-9_-]{43}&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256"))
                    .match(start)
                    .hasMatch())
        << start.toStdString();
    const QString fields = "fields=name,id,path,type,size,mtime,members\\.name,members\\.id,members\\.type,members\\.size,members\\.mtime";
    CheckRequests(fake.Requests(), {
        {"GET", "web", "/client/authorize\\?.*", ""},
        {"GET", "web", "/__authorize/decide\\?.*", ""},
        {"POST", "web", "/oauth2/token", "code=C-[A-Za-z0-9_-]+&client_id=[0-9a-f]{32}&client_secret=[0-9a-f]{32}"
                                         "&grant_type=authorization_code&code_verifier=[A-Za-z0-9_-]{43}"},
        {"POST", "api", "/2\\.1/file\\?dir_id=&name=Early\\.frle", ""},
        {"GET", "api", "/2\\.1/dir/home\\?" + fields, ""},
        {"GET", "api", "/2\\.1/dir\\?pid=id[0-9]+&" + fields, ""},
    });
    fake.ClearRequests();
    TCloudItem* item = s->AppFolder()->SubItems()->FindByName("My Database.frle");
    QTemporaryDir other;
    WriteFile(other.filePath("my database.frle"), Bytes(2222, 'h'));
    // The request carries the folder's id and the local, lower-case name, and PUT instead of POST
    // marks it as an update. The service has to match the name without regard to case, which the
    // next line proves by reading the content under the original spelling.
    EXPECT_EQ(s->Upload(s->AppFolder(), other.filePath("my database.frle")), item);
    EXPECT_EQ(fake.Get("Ferrolock Keep", "My Database.frle"), Bytes(2222, 'h'));
    ASSERT_TRUE(s->Download(item, Local("back.frle"))) << s->LastError().toStdString();
    EXPECT_EQ(ReadFile(Local("back.frle")), Bytes(2222, 'h'));
    TCloudItem* folder = s->CreateFolder(s->AppFolder(), "A B");
    ASSERT_NE(folder, nullptr) << s->LastError().toStdString();
    // The space travels as "+" in the query and must come back as a space in the item's name.
    EXPECT_EQ(folder->Name, "A B");
    ASSERT_TRUE(s->Delete(folder));
    ASSERT_TRUE(s->Delete(item));
    // Five calls, five requests: the download comes directly from the API, without a second host.
    // As with Box, only deleting a folder is recursive.
    CheckRequests(fake.Requests(), {
        {"PUT", "api", "/2\\.1/file\\?dir_id=id[0-9]+&name=my\\+database\\.frle", ""},
        {"GET", "api", "/2\\.1/file\\?pid=id[0-9]+", ""},
        {"POST", "api", "/2\\.1/dir\\?pid=id[0-9]+&path=A\\+B", ""},
        {"DELETE", "api", "/2\\.1/dir\\?pid=id[0-9]+&recursive=true", ""},
        {"DELETE", "api", "/2\\.1/file\\?pid=id[0-9]+", ""},
    });
}
