// The key agreement object: its secret against OpenSSL's own tool, and its failures.
#include "server/flDiffieHellman.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the tool to its end, for at most 60 seconds. A program that does not start, hangs, crashes
// or returns a nonzero code gives false, and out is filled only on success.
bool RunOpenSsl(const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
    if (out) *out = p.readAllStandardOutput();
    return true;
}

} // namespace

// The tool makes the peer's key pair and TECDH its own. Each side then derives from its private
// key and the other's public key, and the two results have to be equal.
TEST(ECDH, SecretMatchesOpenSslDeriveOnEachCurve)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) GTEST_SKIP() << "no openssl program";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString peerKey = dir.filePath(QStringLiteral("peer.key"));
    const QString peerPub = dir.filePath(QStringLiteral("peer.pub"));
    const QString ownPub = dir.filePath(QStringLiteral("own.pub"));
    struct Case {
        int Nid;
        const char* Curve;
        int Bytes;
    };
    // The secret is as long as a field element rounded up to whole bytes: 256 bits give 32, 384
    // give 48, and 163 give 21 because 20 bytes hold only 160 bits. In hex that is two digits a
    // byte, so 42 for the last curve.
    for (const Case& c : {Case{415, "prime256v1", 32}, Case{715, "secp384r1", 48}, Case{684, "c2pnb163v1", 21}}) {
        SCOPED_TRACE(c.Curve);
        ASSERT_TRUE(RunOpenSsl({"genpkey", "-algorithm", "EC", "-pkeyopt",
                                QStringLiteral("ec_paramgen_curve:%1").arg(QLatin1String(c.Curve)), "-out", peerKey}));
        ASSERT_TRUE(RunOpenSsl({"pkey", "-in", peerKey, "-pubout", "-out", peerPub}));
        QFile pub(peerPub);
        ASSERT_TRUE(pub.open(QIODevice::ReadOnly));

        TECDH own;
        // The curve has to be set before Initialize makes the key pair, and the peer's key must
        // lie on the same curve.
        own.NID = c.Nid;
        own.Initialize();
        own.SetPeerKey(QString::fromUtf8(pub.readAll()));
        const QString secret = own.GetCommonSecret();
        EXPECT_EQ(secret.size(), 2 * c.Bytes);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(secret).hasMatch());

        QFile mine(ownPub);
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mine.write(own.GetPublicKey().toUtf8());
        // Closing flushes the key to disk before the tool opens the file.
        mine.close();
        QByteArray derived;
        ASSERT_TRUE(RunOpenSsl({"pkeyutl", "-derive", "-inkey", peerKey, "-peerkey", ownPub}, &derived));
        // The tool writes raw bytes, so they are turned into the upper-case hex that
        // GetCommonSecret returns.
        EXPECT_EQ(secret, QString::fromLatin1(derived.toHex().toUpper()));
    }
}

TEST(ECDH, FailuresCarryTheirTexts)
{
    TECDH a;
    EXPECT_EQ(a.NID, 684);
    a.NID = 415;
    a.Initialize();
    EXPECT_TRUE(a.GetPublicKey().startsWith(QStringLiteral("-----BEGIN PUBLIC KEY-----")));
    // An empty text is accepted without an exception and leaves the object without a peer key. The
    // error comes later, when the secret is asked for.
    a.SetPeerKey(QString());
    EXPECT_FALSE(a.HasPeerKey());
    try {
        (void)a.GetCommonSecret();
        ADD_FAILURE() << "a secret without a peer key";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Peer public key not available"));
    }
    // An object that was never initialized throws as well.
    TECDH none;
    EXPECT_THROW((void)none.GetCommonSecret(), Exception);

    // A curve OpenSSL cannot use for this: OpenSSL's own text.
    TECDH x;
    x.NID = 1034;
    try {
        x.Initialize();
        ADD_FAILURE() << "X25519 passed as an EC curve";
    } catch (const ESSLError& e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
    // Keys on another curve, too long texts and texts without a key are refused.
    TECDH other;
    other.NID = 715;
    other.Initialize();
    EXPECT_THROW(a.SetPeerKey(other.GetPublicKey()), ESSLError);
    EXPECT_THROW(a.SetPeerKey(QString(5000, QLatin1Char('A'))), ESSLError);
    EXPECT_THROW(a.SetPeerKey(QStringLiteral("-----BEGIN PUBLIC KEY-----\nbm8=\n-----END PUBLIC KEY-----\n")), ESSLError);
    // None of the three refused texts may leave a peer key behind.
    EXPECT_FALSE(a.HasPeerKey());
    TECDH b;
    b.NID = 415;
    b.Initialize();
    // After the refusals the object still works with its first key pair: a and b exchange public
    // keys and reach the same secret.
    a.SetPeerKey(b.GetPublicKey());
    b.SetPeerKey(a.GetPublicKey());
    EXPECT_EQ(a.GetCommonSecret(), b.GetCommonSecret());
}
