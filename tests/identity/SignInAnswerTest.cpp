#include "identity/flSignInAnswer.h"

#include <QUrl>
#include <gtest/gtest.h>

// The address a navigation reached is the redirect address when a browser would take it for the
// same: scheme and host in any case, the default port written or not, an empty path or "/".
TEST(SignInAnswer, SameRedirectTarget)
{
    const struct {
        const char* Url;
        const char* Redirect;
        bool Same;
    } cases[] = {
        {"https://login.example/common/oauth2/nativeclient?code=c", "https://login.example/common/oauth2/nativeclient", true},
        {"HTTPS://LOGIN.Example/common/oauth2/nativeclient#code=c", "https://login.example/common/oauth2/nativeclient", true},
        {"https://login.example:443/cb?code=c", "https://login.example/cb", true},
        {"https://login.example/cb?code=c", "https://login.example:443/cb", true},
        {"http://127.0.0.1:80/cb", "http://127.0.0.1/cb", true},
        {"http://127.0.0.1/cb", "http://127.0.0.1:80/cb", true},
        {"http://127.0.0.1:45999?code=c", "http://127.0.0.1:45999/", true},
        {"http://127.0.0.1:45999/#code=c", "http://127.0.0.1:45999", true},
        {"http://127.0.0.1:443/cb", "http://127.0.0.1/cb", false},
        {"https://login.example:80/cb", "https://login.example/cb", false},
        {"http://127.0.0.1:45998/cb", "http://127.0.0.1:45999/cb", false},
        {"http://login.example/cb", "https://login.example/cb", false},
        {"https://login.example.evil.test/cb", "https://login.example/cb", false},
        {"https://login.example/CB", "https://login.example/cb", false},
        {"https://login.example/cb/more", "https://login.example/cb", false},
        {"https://login.example/", "https://login.example/cb", false},
        {"https://login.example/cb", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameRedirectTarget(QUrl(QString::fromLatin1(c.Url)), QUrl(QString::fromLatin1(c.Redirect))), c.Same)
            << c.Url << " against " << c.Redirect;
}

// The answer is read after the later of the first "?" and the first "#": a fragment answer
// ignores the query before it, and a "?" inside the fragment starts the answer there. Names are
// decoded, values come as they were sent and are decoded on request.
TEST(SignInAnswer, NameValuePairsAfterTheLaterMark)
{
    const TRedirectAnswer a(QUrl(QStringLiteral("https://x.test/cb?state=q&error=x&code=old#state=f&error=&a%5Fb=1&code=c%2B1&msg=User+said%20no&&flag")));
    EXPECT_EQ(a.Raw(QStringLiteral("state")), QStringLiteral("f"));
    EXPECT_EQ(a.Raw(QStringLiteral("code")), QStringLiteral("c%2B1"));
    EXPECT_EQ(a.Value(QStringLiteral("code")), QStringLiteral("c+1"));
    EXPECT_EQ(a.Value(QStringLiteral("msg")), QStringLiteral("User said no"));
    EXPECT_EQ(a.Raw(QStringLiteral("a_b")), QStringLiteral("1"));
    EXPECT_TRUE(a.Has(QStringLiteral("error")));
    EXPECT_TRUE(a.Raw(QStringLiteral("error")).isEmpty()) << "the query's error is not part of the answer";
    EXPECT_TRUE(a.Has(QStringLiteral("flag")));
    EXPECT_FALSE(a.Has(QStringLiteral("id_token")));
    EXPECT_FALSE(a.Has(QString()));

    const TRedirectAnswer query(QUrl(QStringLiteral("https://x.test/cb?code=q1&state=s")));
    EXPECT_EQ(query.Raw(QStringLiteral("code")), QStringLiteral("q1"));
    const TRedirectAnswer fragmentFirst(QUrl(QStringLiteral("https://x.test/cb#id_token=t?code=c")));
    EXPECT_EQ(fragmentFirst.Raw(QStringLiteral("code")), QStringLiteral("c"));
    EXPECT_FALSE(fragmentFirst.Has(QStringLiteral("id_token")));

    const TRedirectAnswer none(QUrl(QStringLiteral("https://x.test/cb")));
    EXPECT_FALSE(none.Has(QStringLiteral("code")));
    EXPECT_TRUE(none.Value(QStringLiteral("code")).isEmpty());
}

TEST(SignInAnswer, FormEncodingKeepsTheUnreservedCharacters)
{
    EXPECT_EQ(SignInFormEncode(QStringLiteral("a-b._~ c/d?e=f&g+ä")), QStringLiteral("a-b._~+c%2Fd%3Fe%3Df%26g%2B%C3%A4"));
}
