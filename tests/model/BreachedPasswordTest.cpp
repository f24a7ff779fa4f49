/*
 * Checks the lookup of a password in a breach range service against a local fake server.
 * IsPasswordBreached hashes the password, asks for the first five hex digits and searches the
 * answer for the other 35. It returns the count, 0 when the suffix is not listed, or -1 when no
 * valid answer came. The service settings are global, so the fixture points them at the fake
 * server and puts the old ones back after each test.
 */
#include "model/flDictionary.h"
#include "tests/fakes/FakeHttpServer.h"

#include <gtest/gtest.h>

using fltest::FakeHttpReply;
using fltest::FakeHttpRequest;
using fltest::FakeHttpServer;

namespace {

// SHA-1 of "password": 5BAA6 1E4C9B93F3F0682250B6CF8331B7EE68FD8.
const QByteArray KHitLine = "1E4C9B93F3F0682250B6CF8331B7EE68FD8:9659365";
// The second suffix differs from the one searched for in its last digit alone, 0 instead of 8, so
// a comparison that stops early would report the wrong line.
const QByteArray KOtherLines = "003D68EB55068C33ACE09247EE4C639306B:3\r\n"
                               "1E4C9B93F3F0682250B6CF8331B7EE68FD0:0\r\n";

class BreachedCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the assertion, because TearDown runs even when SetUp fails and would
        // otherwise store empty settings.
        FSaved = BreachedPasswordService();
        ASSERT_TRUE(FServer.Start());
        TBreachedPasswordService s;
        s.Scheme = QStringLiteral("http");
        s.Host = FServer.Authority();
        s.ApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
        s.UserAgent = QStringLiteral("Ferrolock Keep");
        s.TimeoutMs = 30000; // a loaded machine must not turn answers into time-outs
        SetBreachedPasswordService(s);
    }
    void TearDown() override { SetBreachedPasswordService(FSaved); }

    FakeHttpReply FReply;
    // The handler reads FReply when a request arrives, so a test can change the answer at any time
    // before its call. FReply is declared first so that it outlives the server that uses it.
    FakeHttpServer FServer{[this](const FakeHttpRequest&) { return FReply; }};
    TBreachedPasswordService FSaved;
};

} // namespace

TEST_F(BreachedCheck, OnlyThePrefixLeavesAndTheKeyIsSent)
{
    FReply.Body = KOtherLines + KHitLine + "\r\n";
    EXPECT_EQ(IsPasswordBreached(QStringLiteral("password")), 9659365);
    ASSERT_EQ(FServer.Requests.size(), 1);
    const FakeHttpRequest& r = FServer.Requests[0];
    EXPECT_EQ(r.Method, "GET");
    EXPECT_EQ(r.Path, "/range/5BAA6");
    EXPECT_EQ(r.Header("hibp-api-key"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(r.Header("User-Agent"), "Ferrolock Keep");
    EXPECT_TRUE(r.Body.isEmpty());
}

TEST_F(BreachedCheck, ResultsOfTheRangeService)
{
    // The server error carries a matching line in its body, which shows that the status decides
    // before the body is read. A malformed count gives -1 and not 0, so it can't pass for a miss.
    const struct {
        const char* Name;
        FakeHttpReply Reply;
        int Expected;
    } cases[] = {
        {"hit, last line without line end", {200, KOtherLines + KHitLine, {}, false, false}, 9659365},
        {"miss: the suffix is not listed", {200, KOtherLines, {}, false, false}, 0},
        {"empty range", {200, "", {}, false, false}, 0},
        {"count is not a number", {200, "1E4C9B93F3F0682250B6CF8331B7EE68FD8:many\r\n", {}, false, false}, -1},
        {"negative count", {200, "1E4C9B93F3F0682250B6CF8331B7EE68FD8:-4\r\n", {}, false, false}, -1},
        {"server error", {500, KHitLine, {}, false, false}, -1},
        {"unavailable", {503, "", {}, false, false}, -1},
        {"not found", {404, "", {}, false, false}, -1},
        {"rate limited", {429, "", {}, false, false}, -1},
        {"connection dropped", {200, "", {}, false, true}, -1},
        {"time-out", {200, "", {}, true, false}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FReply = c.Reply;
        TBreachedPasswordService s = BreachedPasswordService();
        // The case without a reply has to wait out the whole time limit, so it gets a short one.
        s.TimeoutMs = c.Reply.NoReply ? 300 : 30000;
        SetBreachedPasswordService(s);
        EXPECT_EQ(IsPasswordBreached(QStringLiteral("password")), c.Expected);
    }
}

TEST_F(BreachedCheck, NoKeyHeaderWithoutKey)
{
    TBreachedPasswordService s = BreachedPasswordService();
    s.ApiKey.clear();
    SetBreachedPasswordService(s);
    FReply.Body = KHitLine;
    EXPECT_EQ(IsPasswordBreached(QStringLiteral("password")), 9659365);
    ASSERT_EQ(FServer.Requests.size(), 1);
    // Without a key the header is left out, not sent empty.
    EXPECT_FALSE(FServer.Requests[0].HasHeader("hibp-api-key"));
}

TEST_F(BreachedCheck, FailuresWithoutAService)
{
    TBreachedPasswordService s = BreachedPasswordService();
    // Plain HTTP is refused for anything but this machine.
    s.Host = QStringLiteral("example.invalid");
    SetBreachedPasswordService(s);
    EXPECT_EQ(IsPasswordBreached(QStringLiteral("password")), -1);

    s.Host = QStringLiteral("127.0.0.1/evil");
    SetBreachedPasswordService(s);
    EXPECT_EQ(IsPasswordBreached(QStringLiteral("password")), -1);

    // Nobody listening.
    const quint16 port = FServer.Port();
    FakeHttpServer other([](const FakeHttpRequest&) { return FakeHttpReply(); });
    // Port 1 is used unless the fake server itself got it, then port 2.
    s.Host = QStringLiteral("127.0.0.1:%1").arg(port == 1 ? 2 : 1);
    SetBreachedPasswordService(s);
    EXPECT_EQ(IsPasswordBreached(QStringLiteral("password")), -1);
    // Covers the three attempts above: none of them reached the running server.
    EXPECT_TRUE(FServer.Requests.isEmpty());
}
