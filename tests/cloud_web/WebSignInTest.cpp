// The sign-in window on the web engine, offscreen: cloud locations added from the Home tab's
// card, the user's consent or refusal on the service's page, and answers that end nothing.
#include "../views/ViewTestEnv.h"
#include "../cloud/FakeBrowser.h"

#include "platform/web/flWebEngine.h"
#include "platform/web/flWebSignInWindow.h"
#include "services/flTaskDialog.h"

#include <QProcess>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace fltest;

// The web engine frees some of its objects through a base of another size and leaves blocks of
// libraries it unloads: in this one program those two checks are off. The connectors and the
// manager run with every check in the cloud suite.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

namespace {

// The test authority where the web engine looks for it (the private home's NSS database).
void TrustTestAuthorityInNss() { fl::TrustAuthorityForWebEngine(TestAuthority::Instance().CaFile()); }

fl::TWebSignInWindow* SignInWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<fl::TWebSignInWindow*>(w); s && s->isVisible()) return s;
    return nullptr;
}

// Acts on the service's page once it shows the form: fills in the user, sets the decision and the
// page's variant, and submits. closeAfterMs > 0 closes the window that stays open afterwards.
class PageDriver {
public:
    PageDriver(const QString& decision, const QString& variant, bool closeAfter)
        : FDecision(decision), FVariant(variant), FCloseAfter(closeAfter)
    {
        FTimer.setInterval(50);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start();
    }
    bool Submitted = false;
    bool Closed = false;
    QSize WindowSize;

private:
    void Tick()
    {
        fl::TWebSignInWindow* w = SignInWindow();
        if (!w) return;
        WindowSize = w->size();
        QWebEnginePage* page = w->WebBrowser()->page();
        if (Submitted) {
            // The page the window stayed on: once loaded, the user closes the window.
            if (FCloseAfter && ++FAfter > 40 && !Closed) {
                Closed = true;
                w->reject();
            }
            return;
        }
        if (FAsking) return;
        FAsking = true;
        page->runJavaScript(QStringLiteral("document.getElementById('allow') ? 1 : 0"), [this, page](const QVariant& v) {
            FAsking = false;
            if (v.toInt() != 1 || Submitted) return;
            Submitted = true;
            page->runJavaScript(QStringLiteral("document.querySelector('input[name=user]').value='alice';"
                                               "document.querySelector('input[name=decision]').value='%1';"
                                               "document.querySelector('input[name=variant]').value='%2';"
                                               "document.getElementById('f').submit();")
                                    .arg(FDecision, FVariant));
        });
    }
    QString FDecision, FVariant;
    bool FCloseAfter;
    bool FAsking = false;
    int FAfter = 0;
    QTimer FTimer;
};

class WebSignInTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // Root runs of the CI container need the engine's sandbox off; the GPU is not there.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        TrustTestAuthorityInNss();
        SetCloudConnectorFactory([](uint32_t id) { return CreateCloudConnector(id); });
        SetCloudSignIn(&SignInCloudLocation);
        // A sign-in window is there (the client registers the web engine's).
        SetWebView2Version(QStringLiteral("test"));
        fl::RegisterWebSignIn();
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Shown << d.Text;
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        TTaskDialog::SetPresenter(nullptr);
        fl::SetWebSignInRunner({});
        fl::SetWebSignInShower({});
        SetCloudConnectorFactory({});
        SetCloudSignIn({});
        SetWebView2Version(QString());
        ViewTest::TearDown();
    }
    int TokenRequests(const CloudFake& fake) const
    {
        int n = 0;
        for (const CloudRequest& r : fake.Requests()) n += r.Target == u"/oauth2/token";
        return n;
    }
    CloudOriginsGuard Origins;
    QStringList Shown;
    OutputScan Scan;
};

} // namespace

TEST_F(WebSignInTest, DropboxAddedFromTheHomeCardTwiceThenRefusedAndForged)
{
    CloudFake fake(QStringLiteral("dropbox"));
    ASSERT_TRUE(fake.Ok());
    AimAt(QStringLiteral("dropbox"), fake);
    TfrmManager& m = Manager();
    const qsizetype before = AppSettings->StorageLocations.Count();
    {
        PageDriver driver(QStringLiteral("allow"), QString(), false);
        m.AddCloudLocation(LocationIdDropbox);
        EXPECT_TRUE(driver.Submitted);
        EXPECT_GE(driver.WindowSize.width(), 640);
        EXPECT_GE(driver.WindowSize.height(), 800);
    }
    ASSERT_EQ(AppSettings->StorageLocations.Count(), before + 1) << Shown.join('|').toStdString();
    TFileStorageItem* first = AppSettings->StorageLocations.Items(int(before));
    EXPECT_EQ(first->Title, QStringLiteral("Dropbox"));
    EXPECT_TRUE(first->AccessToken.startsWith(QStringLiteral("AT-")));
    EXPECT_TRUE(first->LoggedIn);
    // The browser profile lives in a private folder of the user's data.
    const QFileInfo profile(DataFolder() + QStringLiteral("/WebSignIn"));
    EXPECT_TRUE(profile.isDir());
    EXPECT_EQ(profile.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther), 0);
    {
        PageDriver driver(QStringLiteral("allow"), QString(), false);
        m.AddCloudLocation(LocationIdDropbox);
    }
    ASSERT_EQ(AppSettings->StorageLocations.Count(), before + 2);
    EXPECT_EQ(AppSettings->StorageLocations.Items(int(before + 1))->Title, QStringLiteral("Dropbox (2)"));
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();

    // Refused on the service's page: its reason, nothing added.
    {
        PageDriver driver(QStringLiteral("deny"), QString(), false);
        m.AddCloudLocation(LocationIdDropbox);
    }
    EXPECT_EQ(Shown, QStringList{QStringLiteral("The user denied")});
    EXPECT_EQ(AppSettings->StorageLocations.Count(), before + 2);

    // A forged state and a page that goes elsewhere with a code end nothing: the window stays
    // until the user closes it, and no code is exchanged.
    const int tokens = TokenRequests(fake);
    for (const char* variant : {"badstate", "elsewhere"}) {
        SCOPED_TRACE(variant);
        PageDriver driver(QStringLiteral("allow"), QString::fromLatin1(variant), true);
        m.AddCloudLocation(LocationIdDropbox);
        EXPECT_TRUE(driver.Closed);
        EXPECT_EQ(AppSettings->StorageLocations.Count(), before + 2);
    }
    EXPECT_EQ(TokenRequests(fake), tokens);
    for (const QString& text : Shown) EXPECT_FALSE(text.contains(QStringLiteral("code="))) << text.toStdString();
    // No code, token or secret in a message, the standard error or the fake's output.
    EXPECT_EQ(Scan.Leaks({&fake}, {first->AccessToken, first->RefreshToken,
                                   fl::CloudRegistration(fl::TCloudService::Dropbox).ClientSecret}),
              "");
}

TEST_F(WebSignInTest, EveryOtherKindIsAddedFromTheHomeCard)
{
    const struct {
        const char* service;
        uint32_t id;
        const char* title;
        bool registeredCallback; // the service sends the browser to the registration's address
    } rows[] = {
        {"google", LocationIdGoogleDrive, "Google Drive", false},
        {"graph", LocationIdOneDrive, "Microsoft OneDrive", false},
        {"graph", LocationIdOneDrive4B, "Microsoft OneDrive for Business", false},
        {"box", LocationIdBox, "Box", true},
        {"hidrive", LocationIdHiDrive, "HiDrive", true},
    };
    TfrmManager& m = Manager();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.service);
        const QString service = QString::fromLatin1(row.service);
        CloudFake fake(service, row.registeredCallback ? TestCallback(service) : QString());
        ASSERT_TRUE(fake.Ok());
        AimAt(service, fake);
        const qsizetype before = AppSettings->StorageLocations.Count();
        {
            PageDriver driver(QStringLiteral("allow"), QString(), false);
            m.AddCloudLocation(row.id);
            EXPECT_TRUE(driver.Submitted);
        }
        ASSERT_EQ(AppSettings->StorageLocations.Count(), before + 1) << Shown.join('|').toStdString();
        TFileStorageItem* added = AppSettings->StorageLocations.Items(int(before));
        EXPECT_EQ(added->Title, QString::fromLatin1(row.title));
        EXPECT_TRUE(added->AccessToken.startsWith(QStringLiteral("AT-")));
        EXPECT_TRUE(added->RefreshToken.startsWith(QStringLiteral("RT-")));
        // The app folder was found or made.
        if (service != u"dropbox") { EXPECT_TRUE(fake.List(QString()).contains(QStringLiteral("Ferrolock Keep"))); }
        EXPECT_EQ(Scan.Leaks({&fake}, {added->AccessToken, added->RefreshToken}), "");
    }
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}
