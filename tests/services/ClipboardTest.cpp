/*
 * Checks the clipboard, favicon and add-on helpers from outside: a test calls a helper, then reads
 * the result back from the system clipboard, a byte array, a saved file or a JSON object. The
 * clipboard tests share the one clipboard of the QGuiApplication, so an application object must
 * exist before they run, and each copies its own text before it checks anything. Settings changed
 * for a test, such as the wipe probe, the server port and the favicon address, are put back at its
 * end.
 */
#include "services/flUtilitiesClipboard.h"

#include "QtPrint.h"
#include "services/flOptions.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/support/PumpEvents.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

QClipboard* Clip()
{
    return QGuiApplication::clipboard();
}

} // namespace

TEST(Clipboard, SecretCarriesHintAndStaysOffPrimary)
{
    const bool selection = Clip()->supportsSelection();
    // A known text goes into the selection first, so the later comparison can show that the secret
    // did not replace it. Platforms without a selection skip both steps.
    if (selection)
        Clip()->setText(QStringLiteral("primary before"), QClipboard::Selection);
    CopyTextToClipboard(QStringLiteral("s3cr3t-ü"));
    const QMimeData* data = Clip()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("s3cr3t-ü"));
    EXPECT_TRUE(data->hasFormat(PasswordManagerHintMime));
    EXPECT_EQ(data->data(PasswordManagerHintMime), QByteArray("secret"));
    if (selection) {
        EXPECT_EQ(Clip()->text(QClipboard::Selection), QStringLiteral("primary before"));
    }
    EXPECT_TRUE(ClipboardHoldsOurText());
    EXPECT_TRUE(ClearClipboardIfOurs());
    EXPECT_TRUE(Clip()->text().isEmpty());
    EXPECT_FALSE(ClipboardHoldsOurText());
}

TEST(Clipboard, SecretBufferIsWipedWhenTheClipboardLetsGo)
{
    // Static, because the probe lambda captures nothing and could not reach ordinary locals. The
    // probe copies the buffer's characters into seen, so they can be compared after the buffer is
    // gone.
    static QString seen;
    static int probes = 0;
    SetClipboardWipeProbeForTest([](const QChar* buffer, qsizetype length) {
        seen = QString(buffer, length);
        ++probes;
    });
    CopyTextToClipboard(QStringLiteral("wipe-me"));
    Clip()->setText(QStringLiteral("someone else")); // replacing our data releases it
    // Taken out before the assertions: a failing ASSERT_EQ leaves the function at once and would
    // keep the probe set for later tests.
    SetClipboardWipeProbeForTest(nullptr);
    ASSERT_EQ(probes, 1);
    // Seven NUL characters, one for each character of "wipe-me". The comparison includes the
    // length, so an empty buffer would fail too.
    EXPECT_EQ(seen, QString(7, QChar(0)));
}

TEST(Clipboard, DelayedClearOnlyWhileTheContentIsOurs)
{
    CopyTextToClipboard(QStringLiteral("first secret"));
    ClearClipboardAfter(50);
    PumpUntil([] { return Clip()->text().isEmpty(); }, 30000);
    EXPECT_TRUE(Clip()->text().isEmpty());

    // Someone else copies in between: their content stays.
    CopyTextToClipboard(QStringLiteral("second secret"));
    ClearClipboardAfter(50);
    Clip()->setText(QStringLiteral("user's own text"));
    WaitMs(200);
    EXPECT_EQ(Clip()->text(), QStringLiteral("user's own text"));
    EXPECT_FALSE(ClearClipboardIfOurs());
    EXPECT_EQ(Clip()->text(), QStringLiteral("user's own text"));

    // A second copy replaces the pending clear: the new secret is cleared on the new schedule.
    CopyTextToClipboard(QStringLiteral("third"));
    ClearClipboardAfter(5000);
    ClearClipboardAfter(50);
    PumpUntil([] { return Clip()->text().isEmpty(); }, 30000);
    EXPECT_TRUE(Clip()->text().isEmpty());
}

TEST(HtmlClipboard, OffsetsOfTheTenByteFragment)
{
    const QByteArray data = BuildHtmlClipboardData(QStringLiteral("0123456789"));
    // The header lines take 13 + 20 + 18 + 24 + 22 + 2 = 99 bytes. "<html>" and "<body>" with
    // their line ends add 16, so StartFragment is 115, where the start marker itself begins. The
    // marker's 20 bytes and the ten digits lead to 145, and 18 + 2 + 9 + 7 more to 181.
    const QByteArray expected = "Version:1.0\r\nStartHTML:00000099\r\nEndHTML:00000181\r\n"
                                "StartFragment:00000115\r\nEndFragment:00000145\r\n\r\n"
                                "<html>\r\n<body>\r\n<!--StartFragment-->0123456789<!--EndFragment-->\r\n"
                                "</body>\r\n</html>";
    EXPECT_EQ(data, expected);
    EXPECT_EQ(data.size(), 181);
    EXPECT_EQ(data.indexOf("<!--StartFragment-->"), 115);
    EXPECT_EQ(data.indexOf("<!--EndFragment-->"), 145);
}

TEST(HtmlClipboard, OffsetsCountAnsiBytesAndIgnoreMarkersInTheFragment)
{
    // "é" is one byte in the ANSI code page; a marker text inside the fragment moves nothing.
    const QString fragment = QStringLiteral("é<!--EndFragment-->x");
    const QByteArray data = BuildHtmlClipboardData(fragment);
    // The fragment has 1 + 18 + 1 = 20 bytes. In UTF-8 "é" would take two, and the offset would
    // read 156.
    EXPECT_TRUE(data.contains("EndFragment:00000155\r\n")); // 115 + 20 + 20 bytes
    EXPECT_TRUE(data.contains(QByteArray("EndHTML:") + QByteArray::number(99 + 16 + 20 + 20 + 18 + 2 + 9 + 7).rightJustified(8, '0')));
    EXPECT_EQ(data.size(), 99 + 16 + 20 + 20 + 18 + 2 + 9 + 7);
}

TEST(HtmlClipboard, ServerLinkAsTextAndWebLink)
{
    // The port of the sign-on settings, not the default one, is what the web form replaces.
    const int signOnPort = Options().ServerPort;
    Options().ServerPort = 25000;
    // The guard puts the port back on each way out, including the early return of a failing
    // ASSERT_NE.
    auto restore = qScopeGuard([signOnPort] { Options().ServerPort = signOnPort; });
    const QString link = QStringLiteral("FL-Server://keep.example.com:25000/link/abc");
    CopyServerLinkToClipboard(link);
    const QMimeData* data = Clip()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), link);
    EXPECT_FALSE(data->hasFormat(PasswordManagerHintMime));
    const QByteArray windowsFormat = data->data(HtmlFormatMime);
    EXPECT_TRUE(windowsFormat.startsWith("Version:1.0\r\nStartHTML:00000099\r\n"));
    // Only the href is rewritten, to https and port 8714; the visible text keeps the link as it
    // was copied.
    EXPECT_TRUE(windowsFormat.contains(
        "<a href=\"https://keep.example.com:8714/link/abc\">FL-Server://keep.example.com:25000/link/abc</a>"));
    EXPECT_TRUE(data->html().contains(QStringLiteral("href=\"https://keep.example.com:8714/link/abc\"")));
}

TEST(Favicon, RequestAndStatusHandling)
{
    // The handler holds these three by reference: it records the requested path here, and changing
    // status and reason later changes the next reply.
    QByteArray path;
    int status = 200;
    QByteArray reason = "OK";
    fltest::FakeHttpServer server([&](const fltest::FakeHttpRequest& r) {
        path = r.Path;
        fltest::FakeHttpReply reply;
        reply.Status = status;
        reply.Reason = reason;
        reply.Body = status == 200 ? QByteArray("\x89PNG icon") : QByteArray("nope");
        return reply;
    });
    ASSERT_TRUE(server.Start());
    SetFaviconServiceURL(server.BaseUrl());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("icon.png"));
    QString error;

    ASSERT_TRUE(DownloadFavicon(QStringLiteral("https://login.example.com/a/b?c=d"), file, error)) << error.toStdString();
    EXPECT_TRUE(path.startsWith("/faviconV2?client=SOCIAL&type=FAVICON&fallback_opts=TYPE,SIZE,URL&url="));
    EXPECT_TRUE(path.endsWith("&size=64"));
    // The recorded path has no scheme or host, so a dummy one is put in front to make a URL that
    // can be parsed.
    const QUrlQuery query(QUrl(QString::fromLatin1("http://h" + path)));
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded).contains(QStringLiteral("example.com")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\x89PNG icon"));

    status = 404;
    reason = "Not Found";
    EXPECT_FALSE(DownloadFavicon(QStringLiteral("https://example.com"), file, error));
    EXPECT_EQ(error, QStringLiteral("Not Found (404)"));
    SetFaviconServiceURL(DefaultFaviconServiceURL);
}

TEST(AddOnHelpers, InputTypesAndJsonMembers)
{
    for (const char* t : {"text", "EMAIL", "password", "Tel", "url"})
        EXPECT_TRUE(IsTextInputType(QString::fromLatin1(t))) << t;
    // The empty string and "texts" show that the whole type must match, not just its beginning.
    for (const char* t : {"hidden", "number", "", "texts"})
        EXPECT_FALSE(IsTextInputType(QString::fromLatin1(t))) << t;

    QJsonObject o{{QStringLiteral("a"), 1}};
    JsonSetString(o, QStringLiteral("a"), QStringLiteral("x"));
    // Member names are case-sensitive: "a" has its number replaced by "x", while "A" becomes a
    // second member, hence the size of 2.
    JsonSetInteger(o, QStringLiteral("A"), 7);
    EXPECT_EQ(o.value(QStringLiteral("a")).toString(), QStringLiteral("x"));
    EXPECT_EQ(o.value(QStringLiteral("A")).toInteger(), 7);
    EXPECT_EQ(o.size(), 2);
}
