/*
 * Checks that wiping overwrites a buffer with zeros while keeping its length, and that clearing
 * also empties it. Qt's containers share buffers between copies, so the tests hold a second copy
 * or compare data pointers to see which buffer was written.
 */
#include "platform/flWipe.h"

#include <gtest/gtest.h>

TEST(Wipe, ByteArrayIsZeroedInPlaceAndSharedCopiesSurvive)
{
    QByteArray secret("top secret value");
    const QByteArray shared = secret; // implicitly shared with secret
    const char* before = secret.constData();
    fl::SecureWipe(secret);
    EXPECT_EQ(secret, QByteArray(16, '\0'));
    EXPECT_EQ(shared, "top secret value"); // the other holder's buffer is not touched
    EXPECT_NE(secret.constData(), before);  // we detached before overwriting

    QByteArray own("abc");
    own.reserve(64);
    const char* p = own.constData();
    fl::SecureWipe(own);
    EXPECT_EQ(own.constData(), p); // unshared: overwritten where it lies
    EXPECT_EQ(own, QByteArray(3, '\0'));
    fl::SecureClear(own);
    EXPECT_TRUE(own.isEmpty());
}

TEST(Wipe, StringAndScopedWipe)
{
    QString text = QStringLiteral("pässwörd");
    const QString copy = text;
    fl::SecureWipe(text);
    // The text is eight UTF-16 units long, and the length stays.
    EXPECT_EQ(text, QString(8, QChar(0)));
    EXPECT_EQ(copy, QStringLiteral("pässwörd"));

    QByteArray key("0123456789abcdef");
    {
        fl::ScopedWipe<QByteArray> guard(key);
    }
    // The guard's destructor ran at the closing brace and emptied the key as well.
    EXPECT_TRUE(key.isEmpty());

    fl::SecureBuffer buf(32);
    EXPECT_EQ(buf.size(), 32u);
    EXPECT_EQ(buf.data()[31], 0);
    buf.reset(8);
    EXPECT_EQ(buf.size(), 8u);
}
