// A WebDAV server that answers an upload before it has read the body and resets the connection
// (as lighttpd does on a full disk): its answer is named every time, whether libcurl read it before
// its next write failed or not.
#include "../fakes/FakeEarlyAnswerServer.h"
#include "services/flFileStorage.h"
#include "storage/flInternetProgress.h"
#include "storage/flWebDAVAPI.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QByteArray kFailure = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: 21\r\n"
                            "Connection: close\r\n\r\n<h1>500 - Error</h1>\n";

} // namespace

// The reset reaches the client between its check for an answer and its next write, every try.
TEST(WebDavEarlyAnswer, TheAnswerIsKeptWhenTheWriteAfterItFails)
{
    fltest::FakeEarlyAnswerServer server(kFailure, true);
    ASSERT_NE(server.Port(), 0);
    TWebDAVStorage dav;
    dav.UseSSL = false;
    dav.Host = QStringLiteral("http://127.0.0.1:%1").arg(server.Port());
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE(attempt);
        server.Hold();
        fltest::ResetBeforeSecondPiece body(server, 8 << 20);
        EXPECT_THROW(dav.Upload(body, QStringLiteral("db.frle")), std::exception);
        ASSERT_TRUE(body.Reset) << "the server did not reset the connection";
        EXPECT_TRUE(dav.LastUploadCut());
        EXPECT_EQ(dav.LastStatusLine(), QStringLiteral("HTTP/1.1 500 Internal Server Error"));
    }
}

// The save as the user makes it, against a server that fails once a few megabytes are in.
TEST(WebDavEarlyAnswer, ASaveRefusedMidFileNamesTheServersAnswerEveryTime)
{
    fltest::FakeEarlyAnswerServer server(kFailure, false, 4 << 20);
    ASSERT_NE(server.Port(), 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString local = dir.filePath(QStringLiteral("big.frle"));
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'z');
        for (int i = 0; i < 16; ++i) ASSERT_EQ(f.write(block), block.size());
    }
    TFileStorageItem location;
    location.ServerType = stWebDAV;
    location.Host = QStringLiteral("127.0.0.1");
    location.Port = server.Port();
    location.Path = QStringLiteral("/");
    location.Username = QStringLiteral("anna");
    location.Password = QStringLiteral("secret");
    const QString expected = QStringLiteral("Could not store \"big.frle\" on 127.0.0.1:%1: the server reported a failure of its own.\n"
                                            "The server answered: HTTP/1.1 500 Internal Server Error")
                                 .arg(server.Port());
    constexpr int kTries = 20;
    for (int i = 0; i < kTries; ++i) {
        SCOPED_TRACE(i);
        QString error;
        EXPECT_FALSE(WebDavUploadFile(&location, local, QStringLiteral("big.frle"), error, true));
        EXPECT_EQ(error.toStdString(), expected.toStdString());
    }
    EXPECT_EQ(server.Puts.load(), kTries);
}
