// Sign-on mode 0 against a Kerberos realm the test starts on loopback (its own configuration,
// database, keytab and credential cache) and an NTLM user file: Kerberos, Negotiate, NTLM and
// Negotiate falling back to NTLM. Joining a Windows domain is beyond a test machine.
#include "SessionTestEnv.h"

#include "../fakes/FakeKerberosRealm.h"

#include "platform/flSysError.h"
#include "server/flWindowsAuth.h"

#include <QBuffer>
#include <QProcess>
#include <QTextStream>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <pwd.h>
#include <unistd.h>

using fltest::FakeEnterpriseServer;
using namespace fl::server;

namespace {

// Looks the account up by the real user id, so the name does not depend on USER or LOGNAME. An id
// without a passwd entry gives "root". The passwd record is static storage of the C library, so
// the name is copied out before returning.
QString LocalUser()
{
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
}

// Changes environment variables of this process and puts them back when it is destroyed. As a
// member of the fixture it lasts for one test, since gtest builds a new fixture object per test.
class ScopedEnv {
public:
    void Set(const char* name, const QByteArray& value)
    {
        // Only the first Set of a name saves the old state. KRB5CCNAME is set in SetUp and again
        // in WithTicket; saving twice would restore the test's own path. The bool is needed
        // because qgetenv returns an empty array both for an unset and for an empty variable.
        if (!FSaved.contains(name)) FSaved.insert(name, {qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // A variable that did not exist before is removed again, not left behind as an empty one.
        for (auto it = FSaved.begin(); it != FSaved.end(); ++it) {
            if (it->first)
                qputenv(it.key().constData(), it->second);
            else
                qunsetenv(it.key().constData());
        }
    }

private:
    QMap<QByteArray, std::pair<bool, QByteArray>> FSaved;
};

} // namespace

// The realm is started once and shared by all tests of the suite, while the environment, the NTLM
// file and the fake server are made anew for each test.
class DesktopSignOnTest : public SessionTest {
protected:
    static void SetUpTestSuite()
    {
        RealmHome = std::make_unique<QTemporaryDir>();
        Realm = std::make_unique<fltest::LoopbackRealm>();
        // A realm that does not start is no failure here: the result is kept in RealmUp and SetUp
        // turns it into a skip with the realm's error text.
        RealmUp = Realm->Start(RealmHome->filePath(QStringLiteral("realm")));
    }
    static void TearDownTestSuite()
    {
        // The realm's files lie inside RealmHome, so the realm is stopped and released before the
        // directory is deleted.
        if (Realm) Realm->Stop();
        Realm.reset();
        RealmHome.reset();
    }
    void SetUp() override
    {
        SessionTest::SetUp();
        // GTEST_SKIP returns from SetUp, so nothing below runs and the test body is not entered.
        if (!RealmUp) GTEST_SKIP() << Realm->Error.toStdString();
        Env.Set("KRB5_CONFIG", QFile::encodeName(Realm->Dir + "/krb5.conf"));
        Env.Set("KRB5_KTNAME", QFile::encodeName("FILE:" + Realm->Dir + "/service.keytab"));
        // The fixture writes nothing to this path, so a test starts without a ticket until it
        // calls WithTicket.
        Env.Set("KRB5CCNAME", QFile::encodeName("FILE:" + Home.filePath("empty.ccache")));
        // The NTLM identity of both sides: a 0600 file of the test.
        NtlmFile = Home.filePath(QStringLiteral("ntlm.users"));
        QFile f(NtlmFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One line in the form domain:user:password. The user is the account running the test,
        // which the NTLM test later looks for in the name the server saw.
        f.write(QStringLiteral("FLTEST:%1:Ntlm-Pw-1\n").arg(LocalUser()).toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        Options().SignOnMode = 0;
        // The failure test expects this target at the end of the dialog's expanded text.
        Options().SSPITarget = QStringLiteral("host/localhost");
        FakeEnterpriseServer::Config config;
        config.Gssapi = true;
        StartFake(config);
    }
    void TearDown() override
    {
        SessionTest::TearDown();
    }
    // Has to run before Signed(), which uses the cache named in the environment. A failed
    // assertion leaves only this helper, not the calling test, and the cache without a ticket then
    // stays in force.
    void WithTicket()
    {
        const QString cache = Home.filePath(QStringLiteral("alice.ccache"));
        ASSERT_TRUE(Realm->Kinit(cache)) << Realm->Error.toStdString();
        Env.Set("KRB5CCNAME", QFile::encodeName("FILE:" + cache));
    }
    void WithNtlmFile() { Env.Set("NTLM_USER_FILE", QFile::encodeName(NtlmFile)); }
    // A sign-on through gss-ntlmssp, which never frees the digests it fetches from OpenSSL.
    TfrmManager& SignedThroughNtlm()
    {
#if defined(__SANITIZE_ADDRESS__)
        // LeakSanitizer ignores what this thread allocates while the object lives, so the scope is
        // kept to the sign-on and leaks elsewhere in the test are still reported.
        __lsan::ScopedDisabler ntlmDigests;
#endif
        return Signed();
    }

    static inline std::unique_ptr<QTemporaryDir> RealmHome;
    static inline std::unique_ptr<fltest::LoopbackRealm> Realm;
    static inline bool RealmUp = false;
    ScopedEnv Env;
    QString NtlmFile;
};

TEST_F(DesktopSignOnTest, KerberosAndNegotiateSignOnWithTheUsersTicket)
{
    WithTicket();
    // With a ticket in the cache both packages have to end in Kerberos, which is why the checks
    // below are the same for the two rounds.
    for (int package : {spKerberos, spNegotiate}) {
        SCOPED_TRACE(package);
        Options().SSPIPackage = package;
        TfrmManager& m = Signed();
        ASSERT_TRUE(ServerSignedOn) << Shown.join(QLatin1Char('|')).toStdString()
                                    << (Dialogs.empty() ? std::string() : Dialogs.back().Expanded.toStdString());
        EXPECT_EQ(m.ServerInfo().AuthType, atIntegrated);
        EXPECT_EQ(m.Client().ServerUser().Name, QStringLiteral("alice@FLTEST.LOCAL"));
        ASSERT_NE(m.Client().SSPIAuthenticator(), nullptr);
        EXPECT_EQ(m.Client().SSPIAuthenticator()->LastPackageUsed(), QStringLiteral("Kerberos"));
        EXPECT_TRUE(m.Client().SSPIAuthenticator()->UsedConfiguredTarget());
        const auto first = SignOns(csSignOnSspiFirst);
        ASSERT_EQ(first.size(), 1u);
        // The code on the wire is the request code with the marker bits added by OR.
        EXPECT_EQ(first[0].Code, csSignOnSspiFirst | csSignOnMarker);
        // The first packet carries the account name in Data2 and the opening token in Data.
        EXPECT_EQ(first[0].Data2, GetWindowsAccountName().toUtf8());
        EXPECT_FALSE(first[0].Data.isEmpty());
        // The continuation carries the description.
        ASSERT_FALSE(SignOns(csSignOnSspiNext).empty());
        // Text that is no valid JSON object would parse to an empty one with size 0, so this also
        // checks that the description can be parsed.
        EXPECT_EQ(QJsonDocument::fromJson(SignOns(csSignOnSspiNext).back().Text).object().size(), 7);
        // The next round gets a new manager and a new fake server, because it again expects
        // exactly one first packet.
        Manager.reset();
        Fake.reset();
        FakeEnterpriseServer::Config config;
        config.Gssapi = true;
        StartFake(config);
    }
}

TEST_F(DesktopSignOnTest, NtlmWithAUserFileOnBothSides)
{
    WithNtlmFile();
    Options().SSPIPackage = spNTLM;
    TfrmManager& m = SignedThroughNtlm();
    ASSERT_TRUE(ServerSignedOn) << (Dialogs.empty() ? std::string() : Dialogs.back().Expanded.toStdString());
    EXPECT_EQ(m.Client().SSPIAuthenticator()->LastPackageUsed(), QStringLiteral("NTLM"));
    // NTLM takes no configured target and asks for no mutual authentication.
    EXPECT_FALSE(m.Client().SSPIAuthenticator()->UsedConfiguredTarget());
    EXPECT_EQ(m.Client().SSPIAuthenticator()->LastRequestFlags(), 0u);
    ASSERT_FALSE(Fake->SspiNames().empty());
    // Both names are put in upper case and only containment is asked, so neither a domain around
    // the user name nor its case matters.
    EXPECT_TRUE(Fake->SspiNames().back().toUpper().contains(LocalUser().toUpper().toUtf8()));
}

TEST_F(DesktopSignOnTest, NegotiateFallsBackToNtlmThroughAnExtraRound)
{
    WithNtlmFile(); // no Kerberos ticket in the cache
    Options().SSPIPackage = spNegotiate;
    TfrmManager& m = SignedThroughNtlm();
    ASSERT_TRUE(ServerSignedOn) << (Dialogs.empty() ? std::string() : Dialogs.back().Expanded.toStdString());
    EXPECT_EQ(m.Client().SSPIAuthenticator()->LastPackageUsed(), QStringLiteral("NTLM"));
    // Lower bounds, not exact counts: at least one request from the server to continue and at
    // least two continuation packets from the client.
    EXPECT_GE(Fake->SspiContinues(), 1);
    EXPECT_GE(SignOns(csSignOnSspiNext).size(), 2u);
}

TEST_F(DesktopSignOnTest, KerberosWithoutATicketNamesTheErrorPackageAndTarget)
{
    Options().SSPIPackage = spKerberos;
    Signed();
    EXPECT_FALSE(ServerSignedOn);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Title, QStringLiteral("Could not connect to the Enterprise Server."));
    EXPECT_TRUE(Dialogs[0].Expanded.startsWith(QStringLiteral("SSPI error: "))) << Dialogs[0].Expanded.toStdString();
    // Only the start and the end of the text are fixed. The part between them is left open.
    EXPECT_TRUE(Dialogs[0].Expanded.endsWith(QStringLiteral("\r\nKerberos host/localhost"))) << Dialogs[0].Expanded.toStdString();
    // The sign-on fails on the client before any token exists, so the server must not have seen a
    // first packet.
    EXPECT_TRUE(SignOns(csSignOnSspiFirst).empty());
}

TEST(SSPIAuthenticator, UnknownPackagesAndOversizedServerTokensAreRefused)
{
    // Values on both sides of the known packages. The number itself appears in the message, so 3
    // gives "QuerySecurityPackageInfo failed for 3: ...".
    for (int package : {-1, 3, 9}) {
        try {
            TSSPIAuthenticator a(package);
            ADD_FAILURE() << package;
        } catch (const EOSError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("QuerySecurityPackageInfo failed for %1: The requested security "
                                                  "package does not exist. (0x80090305)")
                                       .arg(package));
        }
    }
    TSSPIAuthenticator a(spKerberos);
    QBuffer big;
    // 65536 bytes is one more than a 16-bit length can express (65535).
    big.setData(QByteArray(65536, 'x'));
    big.open(QIODevice::ReadOnly);
    EXPECT_THROW(a.SetServerContext(big), EOSError);
    QBuffer atEnd;
    atEnd.setData(QByteArray("abc"));
    atEnd.open(QIODevice::ReadOnly);
    // The token is read from the buffer's current position to its end. At position 3 of "abc"
    // nothing is left, which gives an empty token and no error; at position 1 it is "bc",
    // replacing the earlier token.
    atEnd.seek(3);
    a.SetServerContext(atEnd);
    EXPECT_TRUE(a.ServerToken().isEmpty());
    atEnd.seek(1);
    a.SetServerContext(atEnd);
    EXPECT_EQ(a.ServerToken(), QByteArray("bc"));
}
