// Sign-in at a real OpenID Connect provider (tests/peers/oidc) in the web sign-in window,
// offscreen: the provider's login and consent pages are filled in by the test, the connector
// catches the redirect, exchanges or validates, refreshes, asks the user-info endpoint and signs
// out. Nothing secret may show in messages, standard error or any process's command line.
#include "../support/PrivateHome.h"
#include "../support/TestAuthority.h"
#include "OidcLoginFrameEnv.h"
#include "identity/flOidcKinds.h"
#include "platform/web/flWebEngine.h"
#include "platform/web/flWebSignInWindow.h"

#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#ifndef FL_OIDC_PEER_DIR
#error "FL_OIDC_PEER_DIR must name tests/peers/oidc"
#endif

// The web engine frees some of its objects through a base of another size and leaves blocks of
// libraries it unloads: in this one program those two checks are off. The connector's own checks
// run with every sanitizer check in identity_tests.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

using namespace fltest;

namespace {

// The provider process, its address and what it wrote.
struct Peer {
    QProcess Process;
    QString Issuer;
    QByteArray Out;
    int RedirectPort = 0;
};

QStringList& Messages()
{
    static QStringList list;
    return list;
}
QMutex& MessagesLock()
{
    static QMutex m;
    return m;
}
void Collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&MessagesLock());
    Messages() << text;
}

template <typename F> bool WaitFor(F done, int ms = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

fl::TWebSignInWindow* VisibleSignInWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<fl::TWebSignInWindow*>(w); s && s->isVisible()) return s;
    return nullptr;
}

// Plays the user on the provider's pages: signs in as the given login and consents.
class ProviderPages {
public:
    explicit ProviderPages(QString login) : FLogin(std::move(login))
    {
        FTimer.setInterval(100);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start();
    }
    int Logins = 0;
    int Consents = 0;
    QUrl LastUrl;

private:
    void Tick()
    {
        fl::TWebSignInWindow* w = VisibleSignInWindow();
        if (!w || FAsking) return;
        QWebEnginePage* page = w->WebBrowser()->page();
        LastUrl = page->url();
        FAsking = true;
        QPointer<QWebEnginePage> guard(page);
        page->runJavaScript(
            QStringLiteral("document.querySelector('input[name=login]') ? 'login' :"
                           " (document.querySelector('input[name=prompt][value=consent]') ? 'consent' : '')"),
            [this, guard](const QVariant& v) {
                FAsking = false;
                if (!guard) return;
                const QString what = v.toString();
                const QString key = guard->url().toString() + what;
                if (what.isEmpty() || key == FDone) return;
                FDone = key;
                if (what == QLatin1String("login")) {
                    ++Logins;
                    guard->runJavaScript(QStringLiteral("document.querySelector('input[name=login]').value='%1';"
                                                        "document.querySelector('input[name=password]').value='any';"
                                                        "document.querySelector('form').submit();")
                                             .arg(FLogin));
                } else {
                    ++Consents;
                    guard->runJavaScript(QStringLiteral("document.querySelector('form').submit();"));
                }
            });
    }
    QString FLogin;
    QString FDone;
    bool FAsking = false;
    QTimer FTimer;
};

class OidcPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "QTWEBENGINE_DISABLE_SANDBOX",
                                "QTWEBENGINE_CHROMIUM_FLAGS"})
            SavedEnv.append({var, qgetenv(var), qEnvironmentVariableIsSet(var)});
        Home = new QTemporaryDir;
        UsePrivateHome(*Home);
        // Root runs of the CI container need the engine's sandbox off; the GPU is not there.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        // The test authority in the private home's NSS database, where the web engine looks.
        fl::TrustAuthorityForWebEngine(TestAuthority::Instance().CaFile());
        // A loopback port nobody listens on: the redirect is caught before it loads.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        TheP = new Peer;
        TheP->RedirectPort = probe.serverPort();
        probe.close();
        TheP->Process.setProgram(QStringLiteral("node"));
        TheP->Process.setWorkingDirectory(QStringLiteral(FL_OIDC_PEER_DIR));
        TheP->Process.setArguments({QStringLiteral(FL_OIDC_PEER_DIR "/server.js"), "--cert", TestAuthority::Instance().CertFile(),
                                    "--key", TestAuthority::Instance().KeyFile(), "--redirect-port",
                                    QString::number(TheP->RedirectPort)});
        TheP->Process.setProcessChannelMode(QProcess::MergedChannels);
        TheP->Process.start();
        WaitFor([] {
            TheP->Out += TheP->Process.readAll();
            return (TheP->Out.contains("READY ") && TheP->Out.indexOf('\n', TheP->Out.indexOf("READY ")) > 0) ||
                   TheP->Process.state() == QProcess::NotRunning;
        }, 60000);
        const qsizetype at = TheP->Out.indexOf("READY ");
        if (at >= 0)
            TheP->Issuer = QStringLiteral("https://127.0.0.1:%1").arg(TheP->Out.mid(at + 6, TheP->Out.indexOf('\n', at) - at - 6).trimmed().toInt());
    }
    static void TearDownTestSuite()
    {
        if (TheP) {
            TheP->Process.closeWriteChannel();
            if (!TheP->Process.waitForFinished(10000)) TheP->Process.kill();
            TheP->Process.waitForFinished(10000);
        }
        delete TheP;
        TheP = nullptr;
        for (const auto& e : SavedEnv) {
            if (e.Set) qputenv(e.Name, e.Value);
            else qunsetenv(e.Name);
        }
        SavedEnv.clear();
        delete Home;
        Home = nullptr;
    }
    void SetUp() override
    {
        ASSERT_FALSE(TheP->Issuer.isEmpty())
            << "the OpenID Connect provider did not start (scripts/install-deps.sh runs npm ci in tests/peers/oidc): "
            << TheP->Out.toStdString();
        FSavedEnv = OidcEnvironment();
        OidcEnvironment().ExtraTrustAnchors = TestAuthority::Instance().CaPem();
        Windows = 0;
        fl::SetWebSignInRunner([this](const fl::TWebSignInRequest& r) {
            ++Windows;
            return fl::RunWebSignIn(r);
        });
        fl::SetWebSignInShower(&fl::ShowWebSignIn);
        {
            QMutexLocker lock(&MessagesLock());
            Messages().clear();
        }
        FPreviousHandler = qInstallMessageHandler(&Collect);
        std::fflush(stderr);
        FErrFile = QDir::temp().filePath(QStringLiteral("fl-oidc-stderr-XXXXXX")).toLocal8Bit();
        const int fd = mkstemp(FErrFile.data());
        FSavedErr = dup(2);
        dup2(fd, 2);
        close(fd);
    }
    void TearDown() override
    {
        // Whatever the test signed in with must not show anywhere.
        std::fflush(stderr);
        QByteArray err;
        {
            QFile f(QString::fromLocal8Bit(FErrFile));
            if (f.open(QIODevice::ReadOnly)) err = f.readAll();
        }
        dup2(FSavedErr, 2);
        close(FSavedErr);
        unlink(FErrFile.constData());
        qInstallMessageHandler(FPreviousHandler);
        TheP->Out += TheP->Process.readAll();
        QByteArray places = err + TheP->Out;
        {
            QMutexLocker lock(&MessagesLock());
            places += Messages().join(u'\n').toUtf8();
        }
        QDirIterator procs(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (procs.hasNext()) {
            QFile cmd(procs.next() + QStringLiteral("/cmdline"));
            if (cmd.open(QIODevice::ReadOnly)) places += cmd.readAll();
        }
        for (const QString& secret : std::as_const(Secrets))
            if (secret.size() >= 8) {
                EXPECT_FALSE(places.contains(secret.toUtf8())) << "a secret showed: " << secret.left(4).toStdString();
            }
        std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<fl::TWebSignInWindow*>(w)) w->close();
        WaitFor([] { return VisibleSignInWindow() == nullptr; }, 30000);
        fl::SetWebSignInRunner({});
        fl::SetWebSignInShower({});
        OidcEnvironment() = FSavedEnv;
    }

    std::unique_ptr<TOidcConnector> Make(const QString& clientId = QStringLiteral("fl-public"))
    {
        std::unique_ptr<TOidcConnector> o = NewOidcConnector(QStringLiteral("OIDC"));
        o->DiscoveryEndpoint = TheP->Issuer + QStringLiteral("/.well-known/openid-configuration");
        o->ClientId = clientId;
        o->RedirectURI = QStringLiteral("http://127.0.0.1:%1/cb").arg(TheP->RedirectPort);
        o->ConfigFile = FDir.filePath(QStringLiteral("OIDC/peer_config.json"));
        o->PublicKeysFile = FDir.filePath(QStringLiteral("OIDC/peer_keys.json"));
        return o;
    }
    void Remember(const TOidcConnector& o)
    {
        Secrets << o.code << o.id_token << o.access_token << o.refresh_token;
    }

    static inline QTemporaryDir* Home = nullptr;
    static inline Peer* TheP = nullptr;
    struct SavedVar {
        const char* Name;
        QByteArray Value;
        bool Set;
    };
    static inline QList<SavedVar> SavedEnv;
    int Windows = 0;
    QStringList Secrets;
    QTemporaryDir FDir;

private:
    TOidcEnvironment FSavedEnv;
    QtMessageHandler FPreviousHandler = nullptr;
    QByteArray FErrFile;
    int FSavedErr = -1;
};

} // namespace

// The default {code, id_token}: the fragment's id token is checked (signature, issuer, audience,
// nonce) and names the user; the code is not exchanged.
TEST_F(OidcPeerTest, DefaultCodeAndIdTokenFromTheFragment)
{
    for (const char* client : {"fl-public", "fl-es256", "fl-eddsa", "fl-ps256"}) {
        SCOPED_TRACE(client);
        auto o = Make(QString::fromLatin1(client));
        ASSERT_TRUE(o->LoadConfig()) << o->LastError.toStdString();
        EXPECT_EQ(o->issuer, TheP->Issuer);
        ProviderPages pages(QStringLiteral("alice"));
        ASSERT_TRUE(o->Login()) << o->LastError.toStdString();
        Remember(*o);
        EXPECT_EQ(pages.Logins, 1);
        EXPECT_FALSE(o->id_token.isEmpty());
        EXPECT_FALSE(o->code.isEmpty()) << "the code came with the id token";
        EXPECT_TRUE(o->access_token.isEmpty()) << "no token request";
        EXPECT_TRUE(o->refresh_token.isEmpty()) << "no token request";
        ASSERT_TRUE(o->ValidateTokens()) << o->LastError.toStdString();
        EXPECT_EQ(o->user_id, "alice");
        EXPECT_EQ(o->UserName, "alice@example.test");
        // The same token for another client fails its audience.
        auto other = Make(QStringLiteral("fl-other"));
        ASSERT_TRUE(other->LoadConfig());
        other->id_token = o->id_token;
        EXPECT_FALSE(other->ValidateIdToken());
        EXPECT_EQ(other->LastError, "Invalid ID Token. It was issued for another application (audience).");
    }
}

// {code}: the code is exchanged with the PKCE verifier, the refresh token kept; the next Login
// refreshes without a window; an unknown refresh token opens it; the access token proves itself
// at the user-info endpoint.
TEST_F(OidcPeerTest, CodeFlowRefreshAndUserInfo)
{
    auto o = Make();
    o->ResponseTypes = ResponseTypeBit(TResponseType::rtCode);
    ASSERT_TRUE(o->LoadConfig()) << o->LastError.toStdString();
    {
        ProviderPages pages(QStringLiteral("bob"));
        ASSERT_TRUE(o->Login()) << o->LastError.toStdString();
    }
    Remember(*o);
    EXPECT_EQ(Windows, 1);
    EXPECT_FALSE(o->refresh_token.isEmpty());
    EXPECT_FALSE(o->access_token.isEmpty());
    ASSERT_TRUE(o->ValidateTokens()) << o->LastError.toStdString();
    EXPECT_EQ(o->user_id, "bob");
    o->user_id.clear();
    o->UserName.clear();
    ASSERT_TRUE(o->ValidateAccessToken()) << o->LastError.toStdString();
    EXPECT_EQ(o->user_id, "bob");
    EXPECT_EQ(o->UserName, "bob@example.test");

    // A later sign-in with the stored refresh token: no window.
    auto next = Make();
    next->ResponseTypes = ResponseTypeBit(TResponseType::rtCode);
    next->refresh_token = o->refresh_token;
    ASSERT_TRUE(next->LoadConfig());
    ASSERT_TRUE(next->Login()) << next->LastError.toStdString();
    Remember(*next);
    EXPECT_EQ(Windows, 1);
    EXPECT_TRUE(next->LoggedIn());
    ASSERT_TRUE(next->ValidateTokens()) << next->LastError.toStdString();
    EXPECT_EQ(next->user_id, "bob");

    // An unknown refresh token: the window opens.
    auto unknown = Make();
    unknown->ResponseTypes = ResponseTypeBit(TResponseType::rtCode);
    unknown->refresh_token = QStringLiteral("not-a-refresh-token-of-this-provider");
    ASSERT_TRUE(unknown->LoadConfig());
    {
        ProviderPages pages(QStringLiteral("bob"));
        ASSERT_TRUE(unknown->Login()) << unknown->LastError.toStdString();
    }
    Remember(*unknown);
    EXPECT_EQ(Windows, 2);
    EXPECT_NE(unknown->refresh_token, "not-a-refresh-token-of-this-provider");
    EXPECT_FALSE(unknown->LastError.contains(QLatin1String("not-a-refresh")));
}

// Sign-out opens the provider's sign-out page in a window that stays, and forgets the tokens.
TEST_F(OidcPeerTest, LogoutOpensTheSignOutPageAndClearsTokens)
{
    auto o = Make();
    ASSERT_TRUE(o->LoadConfig());
    {
        ProviderPages pages(QStringLiteral("carol"));
        ASSERT_TRUE(o->Login()) << o->LastError.toStdString();
    }
    Remember(*o);
    ASSERT_TRUE(o->LoggedIn());
    o->Logout();
    EXPECT_FALSE(o->LoggedIn());
    EXPECT_TRUE(o->id_token.isEmpty());
    EXPECT_TRUE(o->access_token.isEmpty());
    EXPECT_TRUE(o->refresh_token.isEmpty());
    fl::TWebSignInWindow* w = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        w = VisibleSignInWindow();
        return w && w->WebBrowser()->url().toString().startsWith(TheP->Issuer + QStringLiteral("/session/end"));
    }));
    EXPECT_FALSE(w->isModal());
    // The provider's page asks whether to sign out.
    bool asked = false;
    ASSERT_TRUE(WaitFor([&] {
        w->WebBrowser()->page()->runJavaScript(QStringLiteral("document.forms.length"),
                                               [&](const QVariant& v) { asked = asked || v.toInt() > 0; });
        return asked;
    }));
    QPointer<fl::TWebSignInWindow> guard(w);
    w->close();
    EXPECT_TRUE(WaitFor([&] { return guard.isNull(); }, 30000)) << "the sign-out window frees itself when closed";
}

// A provider that does not answer the sign-in page: the window reports the failed load without
// the address's query.
TEST_F(OidcPeerTest, UnreachableAuthorizationPageEndsWithTheError)
{
    auto o = Make();
    ASSERT_TRUE(o->LoadConfig());
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    o->authorization_endpoint = QStringLiteral("https://127.0.0.1:%1/auth").arg(port);
    EXPECT_FALSE(o->Login());
    EXPECT_TRUE(o->LastError.endsWith(QStringLiteral("\r\nhttps://127.0.0.1:%1/auth").arg(port))) << o->LastError.toStdString();
    EXPECT_FALSE(o->LastError.contains(QLatin1String("state="))) << o->LastError.toStdString();
}

// The user closes the sign-in window once the provider's page has loaded: the sign-in was
// cancelled, which is what the message says (not that an address could not be opened).
TEST_F(OidcPeerTest, ClosingTheSignInWindowCancelsTheSignIn)
{
    auto o = Make();
    ASSERT_TRUE(o->LoadConfig());
    struct State {
        bool Asking = false, Closed = false;
    };
    auto state = std::make_shared<State>();
    QTimer user;
    user.setInterval(100);
    QObject::connect(&user, &QTimer::timeout, [state] {
        fl::TWebSignInWindow* w = VisibleSignInWindow();
        if (!w || state->Asking || state->Closed) return;
        state->Asking = true;
        QPointer<fl::TWebSignInWindow> guard(w);
        w->WebBrowser()->page()->runJavaScript(QStringLiteral("document.querySelector('input[name=login]') ? 'login' : ''"),
                                               [state, guard](const QVariant& v) {
                                                   state->Asking = false;
                                                   if (!guard || state->Closed || v.toString() != QLatin1String("login")) return;
                                                   state->Closed = true;
                                                   guard->close();
                                               });
    });
    user.start();
    EXPECT_FALSE(o->Login());
    user.stop();
    EXPECT_TRUE(state->Closed) << "the provider's page loaded and the window was closed";
    EXPECT_EQ(o->LastError, QStringLiteral("The sign-in was canceled: the sign-in window was closed."));
    EXPECT_FALSE(o->LoggedIn());
}

// ---------------------------------------------------------------------------------------------
// A local database whose authentication is OpenID Connect, opened through the log-in frame: the
// manager signs in at the provider (the connector kinds as the client fills them at start) and
// derives the key from the user's id and name.
TEST_F(OidcPeerTest, LocalOidcDatabaseOpensThroughTheLoginFrameForItsUserOnly)
{
    InitDataFolder();
    OidcLoginFrameEnv env({QStringLiteral("peer-1"), QStringLiteral("Peer"), TheP->Issuer, QStringLiteral("fl-public"),
                           QStringLiteral("http://127.0.0.1:%1/cb").arg(TheP->RedirectPort)},
                          FDir.filePath(QStringLiteral("frlkeep.cfg")));
    QStringList& warnings = env.Warnings;

    // alice's database: the key of her id followed by her name.
    TPassFile db;
    const TCurFile record = OidcLoginFrameEnv::SaveDatabase(FDir.filePath(QStringLiteral("oidc.frld")),
                                                            QStringLiteral("alicealice@example.test"), db);

    struct Case {
        const char* Login;
        bool Opens;
    };
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    auto restoreData = qScopeGuard([&savedData] {
        qputenv("XDG_DATA_HOME", savedData);
        InitDataFolder();
    });
    for (const Case& c : {Case{"alice", true}, Case{"bob", false}}) {
        SCOPED_TRACE(c.Login);
        // Each user on a computer of their own: no provider session carries over.
        qputenv("XDG_DATA_HOME", QFile::encodeName(FDir.filePath(QString::fromLatin1(c.Login))));
        InitDataFolder();
        OpeningTab tab(QStringLiteral("oidc.frld"));
        QWidget owner;
        TLoginLocalFrame frame(&owner, &tab);
        frame.LoadFileObject(record);
        EXPECT_EQ(frame.cbAuthenticationType->currentIndex(), int(atOidc));
        EXPECT_TRUE(frame.cbAuthenticationType->model()->index(int(atOidc), 0).flags() & Qt::ItemIsEnabled);
        warnings.clear();
        {
            ProviderPages pages(QString::fromLatin1(c.Login));
            frame.btnOKClick();
            EXPECT_EQ(pages.Logins, 1) << "the provider asked the user";
        }
        if (c.Opens) {
            ASSERT_NE(tab.Opened, nullptr) << warnings.join('|').toStdString();
            EXPECT_EQ(tab.Opened->FingerPrint, db.FingerPrint);
            EXPECT_EQ(tab.Record.AuthType, atOidc);
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('|').toStdString();
        } else {
            // Another user's key opens nothing: a failed log-in like a wrong password.
            EXPECT_EQ(tab.Opened, nullptr);
            EXPECT_TRUE(frame.IsBlocked());
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("The master password and/or key file are incorrect")))
                << warnings[0].toStdString();
        }
    }
}
