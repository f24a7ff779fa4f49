// The five connectors against their fakes: sign-in, listing pages, upload as update or create,
// download, delete, each checked against the requests the fake recorded.
#include "FakeBrowser.h"
#include "platform/flExceptions.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace fltest;

namespace {

QByteArray Bytes(int size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char(seed + i * 7);
    return b;
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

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
    QString Target; // regular expression, anchored
    QString Body;   // regular expression, anchored; empty: not checked
};

void CheckRequests(const QList<CloudRequest>& got, const std::vector<Expect>& want)
{
    ASSERT_EQ(got.size(), qsizetype(want.size())) << [&] {
        std::string s;
        for (const CloudRequest& r : got) s += (r.Method + " " + r.Role + " " + r.Target + "\n").toStdString();
        return s;
    }();
    for (size_t i = 0; i < want.size(); ++i) {
        const CloudRequest& r = got[qsizetype(i)];
        const Expect& e = want[i];
        SCOPED_TRACE(QStringLiteral("request %1: %2 %3").arg(i).arg(r.Method, r.Target).toStdString());
        EXPECT_EQ(r.Method, e.Method);
        EXPECT_EQ(r.Role, e.Role);
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(e.Target)).match(r.Target).hasMatch())
            << r.Target.toStdString();
        if (!e.Body.isEmpty())
            EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(e.Body)).match(QString::fromLatin1(r.Body)).hasMatch())
                << r.Body.toStdString();
        // The authorization pages are the browser's requests, the rest the connector's.
        if (!r.Target.contains(QStringLiteral("authorize")))
            EXPECT_EQ(r.Header(QStringLiteral("User-Agent")), QStringLiteral("FerrolockKeep/19.0"));
    }
}

class ConnectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CloudTimeouts().StallSec = 3;
        CloudTimeouts().ConnectMs = 60000;
    }
    QString Local(const QString& name) const { return Dir.filePath(name); }
    CloudOriginsGuard Origins;
    QTemporaryDir Dir;
};

} // namespace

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
    for (int kind : {6, -1, 100}) {
        EXPECT_EQ(TCloudStorageFactory::GetDisplayName(kind), QStringLiteral("Unknown"));
        try {
            TCloudStorageFactory::CreateStorage(kind);
            ADD_FAILURE() << "created kind " << kind;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unsupported cloud storage type"));
        }
    }
    // The business kind signs in at the organizations tenant and ends with the account prompt.
    auto business = TCloudStorageFactory::CreateStorage(cstOneDriveForBusiness);
    const QString url = business->AuthorizeURL();
    EXPECT_TRUE(url.contains(QStringLiteral("/organizations/oauth2/v2.0/authorize?"))) << url.toStdString();
    EXPECT_TRUE(url.endsWith(QStringLiteral("&prompt=select_account")));
    // Location ids to connectors.
    EXPECT_EQ(CreateCloudConnector(LocationIdInternet), nullptr);
    EXPECT_EQ(CreateCloudConnector(LocationIdOneDrive4B)->CloudDisplayName(), QStringLiteral("Microsoft OneDrive for Business"));
    EXPECT_EQ(CreateCloudConnector(LocationIdOneDrive)->CloudDisplayName(), QStringLiteral("Microsoft OneDrive"));
}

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
        EXPECT_EQ(CloudURLDecode(QLatin1String(row.encoded)), in);
    }
    EXPECT_EQ(CloudURLDecode(QStringLiteral("My%20Database.frle")), QStringLiteral("My Database.frle"));
    EXPECT_EQ(CloudJsonString(QString::fromUtf16(u"a\"b\\c\u00E9\n\u20AC\x7f")),
              QStringLiteral("\"a\\\"b\\\\c\\u00e9\\u000a\\u20ac\x7f\""));
}

TEST(CloudItems, PathsFoldersAndLookup)
{
    TCloudItem root;
    root.SetIsFolder(true);
    EXPECT_EQ(root.GetFullPath(), QStringLiteral("/"));
    TCloudItem* a = root.SubItems()->Add();
    a->Name = QStringLiteral("A");
    a->SetIsFolder(true);
    TCloudItem* b = a->SubItems()->Add();
    b->Name = QStringLiteral("b.frle");
    b->Id = QStringLiteral("ID-b");
    EXPECT_EQ(a->GetFullPath(), QStringLiteral("/A"));
    EXPECT_EQ(b->GetFullPath(), QStringLiteral("/A/b.frle"));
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

TEST(CloudSignIn, RedirectCatcherActsOnlyOnTheRegisteredAddress)
{
    CloudOriginsGuard origins;
    auto s = TCloudStorageFactory::CreateStorage(cstDropbox);
    s->CallbackURI = QStringLiteral("https://example.test/cb");
    s->BeginAuthorization();
    const QString state = s->State();
    // Elsewhere, even with a code: the browser goes on and nothing ends.
    EXPECT_EQ(s->CatchRedirect(QUrl(QStringLiteral("https://other.test/cb?code=1&state=") + state)), fl::TWebNavigation::Continue);
    EXPECT_EQ(s->CatchRedirect(QUrl(QStringLiteral("https://example.test/cb/x?code=1&state=") + state)), fl::TWebNavigation::Continue);
    EXPECT_EQ(s->CatchRedirect(QUrl(QStringLiteral("http://example.test/cb?code=1&state=") + state)), fl::TWebNavigation::Continue);
    EXPECT_EQ(s->LastError(), QStringLiteral("Error opening \"http://example.test/cb\""));
    // A refusal, also with a code next to it, and read from the later of "?" and "#".
    EXPECT_EQ(s->CatchRedirect(QUrl(QStringLiteral("https://example.test/cb?x=1#code=2&error=access_denied&error_description=The+user+denied"))),
              fl::TWebNavigation::Cancel);
    EXPECT_EQ(s->LastError(), QStringLiteral("The user denied"));
    // Another sign-in's answer is not taken.
    EXPECT_EQ(s->CatchRedirect(QUrl(QStringLiteral("https://example.test/cb?code=1&state=forged"))), fl::TWebNavigation::Block);
    EXPECT_FALSE(s->LastError().contains(QStringLiteral("code=")));
    // The address carries state and the PKCE challenge.
    const QString url = s->AuthorizeURL();
    EXPECT_TRUE(url.contains(QStringLiteral("&state=") + state));
    EXPECT_TRUE(url.contains(QStringLiteral("&code_challenge_method=S256")));
    EXPECT_EQ(QByteArray::fromBase64(state.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
}

TEST_F(ConnectorTest, DropboxRequestsEndToEnd)
{
    CloudFake fake(QStringLiteral("dropbox"));
    ASSERT_TRUE(fake.Ok());
    AimAt(QStringLiteral("dropbox"), fake);
    fake.Bulk(QString(), 250);
    fake.Knob({{"match", "POST /2/files/list_folder"}, {"page_size", 100}});
    FakeBrowser browser;
    auto s = TCloudStorageFactory::CreateStorage(cstDropbox);
    ASSERT_TRUE(s->Login()) << s->LastError().toStdString();
    EXPECT_TRUE(s->LoggedIn());
    EXPECT_TRUE(s->Access_Token.startsWith(QStringLiteral("AT-")));
    ASSERT_NO_THROW(s->RefreshAppFolder());
    EXPECT_EQ(s->AppFolder(), s->RootFolder());
    EXPECT_EQ(s->AppFolder()->SubItems()->Count(), 250);
    const QList<CloudRequest> signIn = fake.Requests();
    fake.ClearRequests();

    WriteFile(Local("My Database.frle"), Bytes(3000, 'a'));
    ASSERT_NE(s->Upload(s->AppFolder(), Local("My Database.frle")), nullptr) << s->LastError().toStdString();
    QTemporaryDir other;
    const QString upper = other.filePath(QStringLiteral("MY DATABASE.frle"));
    WriteFile(upper, Bytes(5000, 'b'));
    TCloudItem* updated = s->Upload(s->AppFolder(), upper);
    ASSERT_NE(updated, nullptr) << s->LastError().toStdString();
    EXPECT_EQ(updated->Name, QStringLiteral("My Database.frle"));
    EXPECT_EQ(updated->Size, 5000);
    EXPECT_EQ(s->AppFolder()->SubItems()->Count(), 251);
    EXPECT_EQ(fake.Get(QString(), QStringLiteral("My Database.frle")), Bytes(5000, 'b'));
    ASSERT_TRUE(s->Download(updated, Local("copy.frle"))) << s->LastError().toStdString();
    EXPECT_EQ(ReadFile(Local("copy.frle")), Bytes(5000, 'b'));
    TCloudItem* folder = s->CreateFolder(s->RootFolder(), QStringLiteral("B"));
    ASSERT_NE(folder, nullptr) << s->LastError().toStdString();
    EXPECT_NE(s->CreateFolder(folder, QStringLiteral("C")), nullptr);
    EXPECT_EQ(s->CreateFolder(s->RootFolder(), QStringLiteral("b")), nullptr); // refused: it exists
    ASSERT_TRUE(s->Delete(updated));
    EXPECT_TRUE(s->TestTokens());
    const QList<CloudRequest> files = fake.Requests();

    // Sign-in address, code exchange with the verifier, three listing pages with the cursors.
    const QUrl start = browser.Started.value(0);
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
    ASSERT_EQ(signIn.size(), 6);
    EXPECT_EQ(signIn[2].Header("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(signIn[3].Header("Authorization"), QStringLiteral("Bearer ") + s->Access_Token);
    EXPECT_EQ(signIn[3].Header("Content-Type"), QStringLiteral("application/json"));
    EXPECT_EQ(signIn[3].Header("Accept"), QStringLiteral("application/json"));
    EXPECT_NE(signIn[4].Body, signIn[5].Body); // each continue carries the previous answer's cursor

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
    EXPECT_EQ(files[1].Header("Dropbox-API-Arg"),
              QStringLiteral("{\"path\":\"/MY DATABASE.frle\",\"mode\":\"overwrite\",\"autorename\":false,\"mute\":false}"));
    EXPECT_EQ(files[0].Header("Content-Type"), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(files[0].Length, 3000);
    EXPECT_FALSE(files[2].HasHeader("Content-Type"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{\"path\":\"id[0-9]+\"\\}$")).match(files[2].Header("Dropbox-API-Arg")).hasMatch());

    // Revocation ends the grant and forgets the tokens.
    fake.ClearRequests();
    s->RevokeToken();
    EXPECT_TRUE(s->Access_Token.isEmpty());
    EXPECT_FALSE(s->LoggedIn());
    CheckRequests(fake.Requests(), {{"POST", "api", "/2/auth/token/revoke", ""}});
    EXPECT_FALSE(s->TestTokens()); // no token: no request
    EXPECT_EQ(fake.Requests().size(), 1);
}
