/*
 * Sends text through the protected-string functions and checks the results against the raw AES
 * stream, and also tests the key settings, the key cache and the wipe and copy routines. Text
 * becomes UTF-8, then whole AES-ECB blocks, then Base64; reading goes the opposite way.
 * CryptStringWithKey uses the caller's key, while the ProtectedString functions take an optional
 * second key and fall back to the built-in one when reading. The built-in keys are shared by the
 * whole process, so a test that replaces them has to reset them.
 */
#include "CipherTestUtil.h"
#include "model/FileFunctions.h"
#include "model/flBuiltinKeys.h"
#include "model/flProtectedValues.h"

#include <gtest/gtest.h>
#include <QTemporaryFile>

namespace {
// Spreads one seed over 16 bytes in steps of 13, modulo 256: seed 3 gives 3, 16, 29 and so on up
// to 198. Neighbouring seeds differ in every byte.
TKey128 KeyOf(uint8_t seed)
{
    TKey128 k;
    for (int i = 0; i < 16; ++i) k[i] = uint8_t(seed + 13 * i);
    return k;
}
} // namespace

TEST(SettingString, RoundTripsAndLengths)
{
    const TKey128 k2 = KeyOf(3);
    TKey256 k32;
    k32.fill(0x5A);
    struct Case { QString text; int cipherBytes; };
    // Padding adds at least one byte, so 15 bytes fit in one block while 16 need a second. The
    // empty text is the exception: it gives an empty string, not a padding block.
    const Case cases[] = {
        {QString(), 0},
        {"a", 16},
        {"fifteen bytes!!", 16},
        {"sixteen bytes!!!", 32},
        {QStringLiteral("\u00dcn\u00efc\u00f8d\u00e9 \U0001F511 key"), 32}, // 21 UTF-8 bytes
    };
    for (const Case& c : cases) {
        const QString s = EncryptSettingString(c.text);
        // Base64 writes 4 characters for each started group of 3 bytes: 16 bytes give 4 * 6 = 24
        // characters, 32 give 4 * 11 = 44. With 16 bytes one is left over, hence the "==" below.
        const int chars = c.cipherBytes == 0 ? 0 : 4 * ((c.cipherBytes + 2) / 3);
        EXPECT_EQ(s.size(), chars) << c.text.toStdString();
        EXPECT_EQ(Base64Decode(s.toLatin1()).size(), c.cipherBytes);
        if (c.cipherBytes == 16) {
            EXPECT_TRUE(s.endsWith("=="));
        }
        EXPECT_EQ(DecryptSettingString(s), c.text);
        EXPECT_EQ(EncryptSettingString(c.text), s); // no IV: deterministic
        const QString withKey = CryptStringWithKey(c.text, k2.data(), 16, true);
        EXPECT_EQ(CryptStringWithKey(withKey, k2.data(), 16, false), c.text);
        EXPECT_EQ(CryptStringWithKey(CryptStringWithKey(c.text, k32.data(), 32, true), k32.data(), 32, false), c.text);
        EXPECT_EQ(DecryptProtectedString(EncryptProtectedString(c.text, &k2), &k2), c.text);
        if (!c.text.isEmpty()) {
            EXPECT_NE(withKey, s);
        }
    }
    // The encoding is the ECB stream of the UTF-8 bytes under the built-in key, then Base64.
    const TKey128& bk = fl::BuiltinSettingStringKey();
    const QByteArray plain = QStringLiteral("p\u00e4ss").toUtf8();
    EXPECT_EQ(EncryptSettingString(QStringLiteral("p\u00e4ss")).toLatin1(),
              Base64Encode(AESCryptBytes(plain, bk.data(), 16, etAES_ECB, true)));
    // Every length around the block edges, under the built-in and a caller's keys, equals the stream.
    for (int n = 1; n <= 49; ++n) {
        // The two-byte letter makes the byte count differ from the character count: n = 14 gives
        // 16 bytes, a full block, and n = 15 stays at 15. The cipher length follows the bytes.
        const QString text = QString(n, QLatin1Char('x')) + (n % 3 ? QStringLiteral("\u00e9") : QString());
        const QByteArray bytes = text.toUtf8();
        EXPECT_EQ(EncryptSettingString(text).toLatin1(), Base64Encode(AESCryptBytes(bytes, bk.data(), 16, etAES_ECB, true)))
            << n;
        EXPECT_EQ(CryptStringWithKey(text, k32.data(), 32, true).toLatin1(),
                  Base64Encode(AESCryptBytes(bytes, k32.data(), 32, etAES_ECB, true)))
            << n;
    }
}

TEST(SettingString, BadInputGivesEmptyOrRaisesUnderACallerKey)
{
    const TKey128 k = KeyOf(9);
    const QString good = EncryptSettingString("hello");
    const QString notMultipleOf16 = QString::fromLatin1(QByteArray(20, 'x').toBase64());
    const QString shortCipher = QString::fromLatin1(QByteArray(8, 'x').toBase64());
    // The first three break the Base64 text itself: a foreign character, a missing last character,
    // a trailing newline. The next two are valid Base64 of 20 and 8 bytes, which are not whole AES
    // blocks. The last starts with a character outside Latin-1.
    for (const QString& bad : {QString("not*base64"), good.left(good.size() - 1), good + "\n", notMultipleOf16, shortCipher,
                               QString(QChar(0x4e2d)) + good.mid(1)}) {
        EXPECT_EQ(DecryptSettingString(bad), QString()) << bad.toStdString();
        EXPECT_THROW(CryptStringWithKey(bad, k.data(), 16, false), Exception) << bad.toStdString();
        EXPECT_EQ(DecryptProtectedString(bad, &k), QString());
    }
    // Wrong key: refused, not garbage.
    EXPECT_THROW(CryptStringWithKey(CryptStringWithKey("hello", k.data(), 16, true), KeyOf(10).data(), 16, false),
                 ECipherException);
    // Decrypted bytes that are not UTF-8.
    const TKey128& bk = fl::BuiltinSettingStringKey();
    const QString latin = QString::fromLatin1(Base64Encode(AESCryptBytes("\xff\xfe\xfd", bk.data(), 16, etAES_ECB, true)));
    EXPECT_EQ(DecryptSettingString(latin), QString());
}

TEST(ProtectedString, SecondKeyAndFallbackToBuiltInKey)
{
    const TKey128 k = KeyOf(1);
    const QString underSecond = EncryptProtectedString("top secret", &k);
    EXPECT_EQ(DecryptProtectedString(underSecond), QString()); // key not known: empty
    EXPECT_EQ(DecryptProtectedString(underSecond, &k), "top secret");
    // Protected before the item had a second password: still reads with the key given.
    const QString underBuiltIn = EncryptSettingString("old value");
    EXPECT_EQ(DecryptProtectedString(underBuiltIn, &k), "old value");
    EXPECT_EQ(EncryptProtectedString("v"), EncryptSettingString("v"));
    EXPECT_EQ(DecryptProtectedString(QString(), &k), QString());
}

TEST(ProtectedString, BuiltInKeysAreSettings)
{
    const QString before = EncryptSettingString("shared between programs");
    ASSERT_TRUE(fl::SetBuiltinSettingStringKeyHex("00112233445566778899aabbccddeeff"));
    EXPECT_NE(EncryptSettingString("shared between programs"), before);
    EXPECT_EQ(DecryptSettingString(before), QString());
    // A 16-byte key needs 32 hex digits, so four are refused. The 64 digits of the next call have
    // the right length for 32 bytes, but g is not a hex digit.
    EXPECT_FALSE(fl::SetBuiltinSettingStringKeyHex("0011"));
    EXPECT_FALSE(fl::SetBuiltinEmptyPasswordKeyHex(QString(64, 'g')));
    ASSERT_TRUE(fl::SetBuiltinEmptyPasswordKeyHex(QString(64, 'a')));
    TKey256 empty;
    GetEmptyPasswordKey(empty);
    TKey256 allAA;
    allAA.fill(0xAA);
    EXPECT_EQ(empty, allAA);
    fl::ResetBuiltinKeys();
    EXPECT_EQ(DecryptSettingString(before), "shared between programs");
    GetEmptyPasswordKey(empty);
    EXPECT_EQ(empty, fl::kDefaultEmptyPasswordKey);
    EXPECT_NE(fl::kDefaultEmptyPasswordKey, TKey256{});
}

TEST(SecondPassKeyCache, AddKeepsTheFirstKey)
{
    QString hash;
    TKey128 key{};
    MakeSecondPassKey("cache test password", hash, key);
    TSecondPassKeyCache& cache = SecondPassKeyCache();
    EXPECT_FALSE(cache.Contains(hash));
    cache.Add(hash, key);
    // The same hash with another key has to change nothing, as the lookup below shows.
    cache.Add(hash, KeyOf(77));
    TKey128 found{};
    ASSERT_TRUE(cache.Find(hash, found));
    EXPECT_EQ(found, key);
    EXPECT_FALSE(cache.Find(hash.toUpper(), found)); // exact string compare
    EXPECT_EQ(&cache, &SecondPassKeyCache());
}

TEST(WipeRoutines, StringBytesStreamAndSecureCopy)
{
    QString text = QStringLiteral("secret text");
    // The copy shares its characters with text, as QString copies do until one is written to. The
    // wipe must work on data of its own, or the copy would be overwritten too.
    const QString shared = text;
    WipeString(text);
    ASSERT_EQ(text.size(), 11);
    for (QChar c : text) EXPECT_EQ(c, text.at(0));
    EXPECT_EQ(shared, "secret text");
    QString empty;
    WipeString(empty);
    EXPECT_TRUE(empty.isEmpty());

    QByteArray bytes = Pattern(5000);
    WipeBytes(bytes);
    EXPECT_EQ(bytes, QByteArray(5000, char(WipePattern()[0])));

    QByteArray mem = Pattern(9000);
    QBuffer memStream(&mem);
    memStream.open(QIODevice::ReadWrite);
    WipeStream(memStream);
    EXPECT_EQ(memStream.size(), 0);

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(Pattern(10000));
    WipeStream(file);
    EXPECT_EQ(file.size(), 0);

    QByteArray source = Pattern(3 * 1048576 + 5);
    QBuffer src(&source);
    src.open(QIODevice::ReadOnly);
    src.seek(1000);
    QByteArray copy;
    QBuffer dst(&copy);
    dst.open(QIODevice::WriteOnly);
    EXPECT_EQ(SecureCopyFrom(dst, src, 0), source.size()); // 0: the whole source from its start
    EXPECT_EQ(copy, source);
    src.seek(10);
    // Rewound together with the clear below; otherwise the next write would land 3 MiB into an
    // emptied array.
    dst.seek(0);
    copy.clear();
    EXPECT_EQ(SecureCopyFrom(dst, src, 7), 7);
    EXPECT_EQ(copy, source.mid(10, 7));
    // Three bytes are left but ten are asked for: this raises an exception instead of giving a
    // short copy.
    src.seek(source.size() - 3);
    EXPECT_THROW(SecureCopyFrom(dst, src, 10), Exception);
}
