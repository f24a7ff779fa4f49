// A database protected by an OpenID Connect provider, opened through the log-in frame against a
// fake provider whose sign-in window answers at once: an id token for another spelling of the
// client, or a sign-in the user cancels, counts as a failed log-in and says why.
#include "../identity/OidcFakes.h"
#include "../identity/TestSigner.h"
#include "OidcLoginFrameEnv.h"
#include "platform/flWebSignIn.h"

#include <QComboBox>
#include <QDateTime>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace fltest;

// Runs a table of sign-ins through TLoginLocalFrame and checks what each leaves behind. A fake
// provider serves the discovery document and the key set, and a runner set with SetWebSignInRunner
// takes the place of the sign-in window: it reads nonce and state from the start URL, signs an id
// token and hands the redirect to OnNavigate. The database is saved once, while every case gets
// its own tab and frame, so blocking and the error count start anew. The warnings list is shared
// by the cases and has to be cleared before the click.
TEST(IdentitySignInReason, FailedSignInCountsAsAWrongPasswordAndSaysWhy)
{
    OidcEnvironmentGuard env;
    FakeProvider fake;
    ASSERT_TRUE(fake.Started);
    TestSigner signer(QStringLiteral("k1"));
    fake.Route("/.well-known/openid-configuration", FakeProvider::Json(fake.Discovery()));
    fake.Route("/jwks", FakeProvider::Json({{"keys", QJsonArray{signer.Jwk()}}}));
    QTemporaryDir dir;
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    InitDataFolder();

    // The guards unwind in reverse order: the runner goes first, then the login environment, and
    // only then does this one set the data folder back, while dir still exists.
    auto restoreData = qScopeGuard([&savedData] {
        qputenv("XDG_DATA_HOME", savedData);
        InitDataFolder();
    });
    OidcLoginFrameEnv login({QStringLiteral("fake-1"), QStringLiteral("Fake"), fake.Base(), QStringLiteral("fl-bad"),
                             QStringLiteral("http://127.0.0.1:45997/cb")},
                            dir.filePath(QStringLiteral("frlkeep.cfg")));
    // The runner set in the loop refers to locals of this test, so it has to be cleared on every
    // way out, a failed ASSERT included.
    auto restoreRunner = qScopeGuard([] { fl::SetWebSignInRunner({}); });
    QStringList& warnings = login.Warnings;

    TPassFile db;
    const TCurFile record = OidcLoginFrameEnv::SaveDatabase(dir.filePath(QStringLiteral("idp.frld")),
                                                            QStringLiteral("u-17ann@example.test"), db);

    struct Case {
        const char* Name;
        const char* Audience;   // null: the user closes the window
        const char* Party;      // authorized party, when not null
        const char* Reason;     // in the warning; null: the database opens
    };
    const Case cases[] = {
        {"the client's own spelling", "fl-bad", nullptr, nullptr},
        {"audience in capitals", "FL-BAD", nullptr, "Invalid ID Token. It was issued for another application (audience)."},
        {"authorized party in other case", "fl-bad", "Fl-Bad",
         "Invalid ID Token. It was issued to another application (authorized party)."},
        {"window closed", nullptr, nullptr, "The sign-in was not completed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fl::SetWebSignInRunner([&](const fl::TWebSignInRequest& r) {
            // Returning false without any navigation is how the runner reports a window the user
            // closed.
            if (!c.Audience) return false;
            const QUrlQuery q(r.StartUrl);
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            QJsonObject claims{{"iss", fake.Base()}, {"aud", QString::fromLatin1(c.Audience)}, {"sub", "u-17"},
                               {"preferred_username", "ann@example.test"}, {"iat", now}, {"exp", now + 600},
                               {"nonce", q.queryItemValue(QStringLiteral("nonce"))}};
            if (c.Party) claims["azp"] = QString::fromLatin1(c.Party);
            // The state goes straight back into a URL, so it is read fully encoded and not decoded
            // in between.
            const QUrl back(QStringLiteral("http://127.0.0.1:45997/cb#id_token=%1&state=%2")
                                .arg(signer.Sign(claims), q.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded)));
            return r.OnNavigate(back) == fl::TWebNavigation::Ok;
        });
        OpeningTab tab(QStringLiteral("idp.frld"));
        QWidget owner;
        TLoginLocalFrame frame(&owner, &tab);
        frame.LoadFileObject(record);
        // Without this the click below could test a plain password log-in instead of the
        // provider's.
        ASSERT_EQ(frame.cbAuthenticationType->currentIndex(), int(atOidc));
        warnings.clear();
        frame.btnOKClick();
        // The case that must open shows that the setup works, so the failures of the others come
        // from the one value they change.
        if (!c.Reason) {
            EXPECT_NE(tab.Opened, nullptr) << warnings.join('|').toStdString();
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('|').toStdString();
            continue;
        }
        EXPECT_EQ(tab.Opened, nullptr);
        EXPECT_TRUE(frame.IsBlocked()) << "a failed sign-in blocks like a wrong password";
        EXPECT_EQ(frame.ErrorCounter(), 1);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].contains(QString::fromLatin1(c.Reason))) << warnings[0].toStdString();
        EXPECT_FALSE(warnings[0].contains(QStringLiteral("CAPS LOCK"))) << warnings[0].toStdString();
    }
}
