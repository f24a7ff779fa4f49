// The Entra ID connector's sign-in in the web engine's window: the authorize page at the fake
// authority redirects to the native-client address, and the finished load of that address ends
// the window after the code exchange.
#include "identity/flGraph.h"
#include "platform/web/flWebEngine.h"
#include "platform/web/flWebSignInWindow.h"
#include "tests/fakes/FakeEntra.h"
#include "tests/support/PrivateHome.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

// The web engine frees some of its objects through a base of another size and leaves blocks of
// libraries it unloads: in this one program those two checks are off.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

namespace {

// The command lines of every process the test can read (the engine's helpers among them).
QByteArray AllCommandLines()
{
    QByteArray all;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll() + '\n';
    }
    return all;
}

class EnvGuard {
public:
    EnvGuard()
    {
        for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "QTWEBENGINE_DISABLE_SANDBOX",
                              "QTWEBENGINE_CHROMIUM_FLAGS"})
            FSaved.append({v, qEnvironmentVariableIsSet(v) ? std::optional<QByteArray>(qgetenv(v)) : std::nullopt});
    }
    ~EnvGuard()
    {
        for (const auto& [name, value] : FSaved)
            value ? qputenv(name, *value) : qunsetenv(name);
    }

private:
    QList<QPair<const char*, std::optional<QByteArray>>> FSaved;
};

TEST(EntraWebSignIn, TheFinishedLoadOfTheNativeClientAddressEndsTheWindow)
{
    EnvGuard env;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    UsePrivateHome(home);
    // Root runs of the CI container need the engine's sandbox off; the GPU is not there.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");

    fltest::FakeEntra fake;
    ASSERT_TRUE(fake.Start());
    // The run's CA in the private home's NSS database, where the engine looks for it.
    const QString ca = home.filePath(QStringLiteral("ca.pem"));
    QFile f(ca);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(fake.CaPem());
    f.close();
    ASSERT_TRUE(fl::TrustAuthorityForWebEngine(ca, QStringLiteral("FlEntraTestCA")));

    TGraphEndpoints& e = GraphEndpoints();
    e.Authority = fake.Authority();
    e.GraphRoot = fake.GraphRoot();
    e.ApplicationId = fake.ClientId;
    e.ExtraCaPem = fake.CaPem();
    fl::RegisterWebSignIn();
    bool windowShown = false;
    // A window that never ends would hang the run: after a generous bound the user closes it.
    QTimer watch;
    watch.setInterval(100);
    int ticks = 0;
    QByteArray commandLines;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = qobject_cast<fl::TWebSignInWindow*>(w); s && s->isVisible()) {
                windowShown = true;
                commandLines += AllCommandLines();
                if (++ticks > 1200)
                    s->reject();
            }
    });
    watch.start();

    {
        TFLGraphConnector c;
        c.ConfigFile = home.filePath(QStringLiteral("OIDC/organizations_config.json"));
        c.PublicKeysFile = home.filePath(QStringLiteral("OIDC/organizations_keys.json"));
        c.ProfileFolder = home.filePath(QStringLiteral("WebSignIn"));
        ASSERT_TRUE(c.LoadConfig(QStringLiteral("organizations"))) << c.LastError.toStdString();
        bool ok = false;
        try {
            ok = c.LoginAsUser();
        } catch (const EAbort&) {
            ADD_FAILURE() << "sign-in ended without OK: " << c.LastError.toStdString();
        }
        EXPECT_TRUE(ok);
        EXPECT_TRUE(windowShown);
        EXPECT_FALSE(c.refresh_token.isEmpty());
        EXPECT_TRUE(c.ValidateIdToken()) << c.LastError.toStdString();
        EXPECT_EQ(c.Me.id, fake.UserOid);
        // No sign-in value ever stood in a command line.
        commandLines += AllCommandLines();
        EXPECT_FALSE(commandLines.isEmpty());
        for (const QString& secret : {c.State(), c.Nonce(), c.code, c.refresh_token, c.id_token.left(60), c.access_token})
            EXPECT_FALSE(commandLines.contains(secret.toLatin1())) << secret.toStdString();
        EXPECT_FALSE(commandLines.contains("code-1"));
        // The browser profile lives in a private folder.
        EXPECT_EQ(QFileInfo(c.ProfileFolder).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup),
                  QFileDevice::Permissions());
    }
    GraphEndpoints() = TGraphEndpoints();
    fl::SetWebSignInRunner({});
    fl::SetWebSignInShower({});
}

} // namespace
