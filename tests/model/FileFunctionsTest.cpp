/*
 * Checks the model's key derivation, AES streams, Base64, zlib, CRC and wiping against fixed
 * vectors, plain OpenSSL or Qt results, and the code's own inverse. Test data made by Pattern goes
 * through a stream function, mostly by way of RunStream, and the bytes that come out are compared.
 * The AES tests lean on Encrypt and Decrypt for the tested code and on Evp with WithCountBlock as
 * the independent counterpart. Tests that need a known leading block replace the shared random
 * source through fl::SetRandomSource and must put it back with nullptr, or later tests would run
 * on fixed bytes.
 */
#include "CipherTestUtil.h"
#include "model/FileFunctions.h"
#include "model/flBuiltinKeys.h"
#include "platform/flRandom.h"

#include <gtest/gtest.h>
#include <QTemporaryFile>
#include <openssl/evp.h>

namespace {

// 64 hex digits give 32 bytes. The helpers take the length from the array, so this key means
// AES-256 and the 16-byte one below AES-128.
const QByteArray kKey32 = Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const QByteArray kKey16 = Hex("2b7e151628aed2a6abf7158809cf4f3c");

// The last argument of AESCryptBytes picks the direction, true here and false in Decrypt; for the
// rest the two helpers are the same, so a test can swap keys and modes freely.
QByteArray Encrypt(const QByteArray& data, TEncryptionType mode, const QByteArray& key = kKey32)
{
    return AESCryptBytes(data, key.constData(), int(key.size()), mode, true);
}
QByteArray Decrypt(const QByteArray& data, TEncryptionType mode, const QByteArray& key = kKey32)
{
    return AESCryptBytes(data, key.constData(), int(key.size()), mode, false);
}

// Plain OpenSSL, no padding: the independent reference.
QByteArray Evp(const QByteArray& data, const QByteArray& key, bool cbc, const QByteArray& iv, bool encrypt)
{
    // A key that is not 16 bytes long is taken as AES-256, and OpenSSL then reads 32 bytes from
    // its pointer, so callers must pass exactly 16 or 32 bytes.
    const EVP_CIPHER* c = key.size() == 16 ? (cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb())
                                           : (cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // ECB has no initialisation vector, which is why callers pass {} for iv in that mode. In CBC
    // iv must hold 16 bytes.
    EVP_CipherInit_ex(ctx, c, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                      cbc ? reinterpret_cast<const unsigned char*>(iv.constData()) : nullptr, encrypt ? 1 : 0);
    // With OpenSSL's default padding, encrypting would add a block and decrypting would try to
    // strip one, and neither would match the count block the streams use. Data must therefore be a
    // multiple of 16 bytes long.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // One spare block, since EVP_CipherUpdate may in general write up to a block more than it was
    // given. The real length, n + m, is cut to size at the end.
    QByteArray out(data.size() + 16, Qt::Uninitialized);
    int n = 0, m = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + m);
    return out;
}

// Plain text of the final-block layout: data, zero fill, count of the remainder in the last byte.
QByteArray WithCountBlock(const QByteArray& data)
{
    QByteArray p = data;
    const int rem = int(data.size() % 16);
    // The fill and the count together complete a block: 5 bytes of data get 10 zeros and a 5,
    // making 16. Data of 16 bytes gets a whole further block of 15 zeros and a 0, making 32, so
    // there is a count to read even when nothing is left over.
    p.append(QByteArray(15 - rem, '\0'));
    p.append(char(rem));
    return p;
}

// Used in place of EXPECT_THROW because the message matters too. An exception of another type is
// not caught here and reaches gtest, which fails the test.
void ExpectCipherError(const std::function<void()>& fn)
{
    try {
        fn();
        ADD_FAILURE() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.Message(), "Invalid file format.");
    }
}

} // namespace

TEST(Lmd, CheckValuesAndPrefixes)
{
    QByteArray d32(32, 0), d16(16, 0), d256(256, 0);
    LMDHash(d32.data(), 32, "abc", 3);
    LMDHash(d16.data(), 16, "abc", 3);
    LMDHash(d256.data(), 256, "abc", 3);
    EXPECT_EQ(d32.toHex(), "2aa17baa76a4c4cd4b73a5f934b4cc1a6492b853fc94eb88eeb34e7ce128867b");
    // A shorter digest is the start of a longer one: 16 bytes equal the first half of the 32, and
    // the 256-byte digest begins with the same 32.
    EXPECT_EQ(d16, d32.left(16));
    EXPECT_EQ(d256.left(32), d32);

    // Password keys use the ANSI bytes: "é" is the single byte 0xE9, not its UTF-8 pair.
    QByteArray fromPass(32, 0), fromBytes(32, 0), empty(32, 0), none(32, 0);
    LMDKeyFromPassword(fromPass.data(), 32, QStringLiteral("caf\u00e9"));
    LMDHash(fromBytes.data(), 32, "caf\xe9", 4);
    EXPECT_EQ(fromPass, fromBytes);
    // A null QString must give the same key as hashing zero bytes from a null pointer, so an empty
    // password has a defined key and does not fail.
    LMDKeyFromPassword(empty.data(), 32, QString());
    LMDHash(none.data(), 32, nullptr, 0);
    EXPECT_EQ(empty, none);
    EXPECT_NE(empty, d32);

    // Inputs around the 8-byte key mix and the 256-byte digest ring give distinct digests.
    QByteArray a(32, 0), b(32, 0);
    // The two inputs differ in the lowest bit of byte 299 alone. At 300 bytes they run 44 past the
    // 256-byte ring and end in half of an 8-byte step, so a digest that dropped the tail would
    // come out equal.
    const QByteArray long1 = Pattern(300), long2 = long1.left(299) + char(long1.at(299) ^ 1);
    LMDHash(a.data(), 32, long1.constData(), long1.size());
    LMDHash(b.data(), 32, long2.constData(), long2.size());
    EXPECT_NE(a, b);
}

TEST(Pbkdf2, Rfc6070VectorsAndDefaultIterations)
{
    // The hex string also sets how much key is asked for. 25 bytes need a second 20-byte SHA-1
    // block that is cut short, and 16 bytes cut the first one. The inputs with a zero byte inside
    // carry explicit lengths, because a plain C string would end there.
    struct Case { QByteArray pass, salt; int iter; const char* hex; };
    const Case cases[] = {
        {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case& c : cases) {
        const QByteArray want = Hex(c.hex);
        QByteArray out(want.size(), 0);
        PBKDF2HMACSHA1(out.data(), int(out.size()), c.pass.constData(), int(c.pass.size()), c.salt.constData(),
                       int(c.salt.size()), c.iter);
        EXPECT_EQ(out.toHex(), want.toHex()) << c.iter;
    }
    // An iteration count of 0 stands for the default: the result equals the 4096-iteration vector
    // above.
    QByteArray zero(20, 0);
    PBKDF2HMACSHA1(zero.data(), 20, "password", 8, "salt", 4, 0);
    EXPECT_EQ(zero.toHex(), "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633");

    // Text form: UTF-8 bytes of password and salt.
    QByteArray viaText(32, 0), viaBytes(32, 0);
    // The a-umlaut takes two bytes in UTF-8, so the password is 5 bytes long here.
    // LMDKeyFromPassword would make one byte of it, so the two text forms must not be
    // interchanged.
    PBKDF2KeyFromPassword(viaText.data(), 32, QStringLiteral("p\u00e4ss"), QStringLiteral("FINGERPRINT"), 3);
    const QByteArray p = QStringLiteral("p\u00e4ss").toUtf8();
    PBKDF2HMACSHA1(viaBytes.data(), 32, p.constData(), int(p.size()), "FINGERPRINT", 11, 3);
    EXPECT_EQ(viaText, viaBytes);
}

TEST(Aes, BlockPrimitivesMatchFips197)
{
    const QByteArray pt = Hex("00112233445566778899aabbccddeeff");
    struct Case { const char* key; const char* ct; int rounds; };
    for (const Case& c : {Case{"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
                          Case{"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                               "8ea2b7ca516745bfeafc49904b496089", 14}}) {
        const QByteArray key = Hex(c.key);
        // The direction is fixed when the key is expanded, and AESCryptBlock takes no flag for it.
        // Hence two contexts for one key, told apart only by the last argument below.
        TAESContext enc, dec;
        AESExpandKey(key.constData(), int(key.size()), enc, true);
        AESExpandKey(key.constData(), int(key.size()), dec, false);
        EXPECT_EQ(enc.Rounds, c.rounds);
        QByteArray block = pt;
        // The block is overwritten in place, so the second call starts from the cipher text the
        // first one left and must bring back pt.
        AESCryptBlock(enc, reinterpret_cast<uint8_t*>(block.data()));
        EXPECT_EQ(block.toHex(), c.ct);
        AESCryptBlock(dec, reinterpret_cast<uint8_t*>(block.data()));
        EXPECT_EQ(block, pt);

        // CBC step: XOR then encrypt; decrypt then XOR.
        const QByteArray chain = Pattern(16, 7);
        QByteArray b2 = pt;
        // For a single block the chain value plays the part of the initialisation vector, so
        // OpenSSL's CBC with chain as its vector must give the same 16 bytes.
        AESCryptBlockCBC(enc, reinterpret_cast<const uint8_t*>(chain.constData()), reinterpret_cast<uint8_t*>(b2.data()));
        EXPECT_EQ(b2, Evp(pt, key, true, chain, true));
        // The chain block is passed as const in both directions. Here b2 holds the cipher text
        // from the call above, and the same chain has to be given again to undo the XOR.
        AESCryptBlockCBC(dec, reinterpret_cast<const uint8_t*>(chain.constData()), reinterpret_cast<uint8_t*>(b2.data()));
        EXPECT_EQ(b2, pt);
    }
    TAESContext bad;
    // 20 bytes is neither of the key lengths used above and must be refused rather than cut or
    // filled up.
    EXPECT_THROW(AESExpandKey("01234567890123456789", 20, bad, true), ECipherException);
}

TEST(AesStream, LengthsRoundTripsAndCountBlock)
{
    for (int n : {0, 1, 15, 16, 17, 31, 32, 33, 1000}) {
        const QByteArray data = Pattern(n, n + 3);
        const QByteArray ecb = Encrypt(data, etAES_ECB);
        const QByteArray cbc = Encrypt(data, etAES_CBC);
        // There is at least one block, the one with the count, and CBC adds its leading block. So
        // 15 bytes give 16 in ECB and 32 in CBC, while 16 bytes give 32 and 48.
        EXPECT_EQ(ecb.size(), 16 * (n / 16 + 1)) << n;
        EXPECT_EQ(cbc.size(), 16 * (n / 16 + 2)) << n;
        EXPECT_EQ(AESStreamSize(n, etAES_ECB), ecb.size());
        EXPECT_EQ(AESStreamSize(n, etAES_CBC), cbc.size());
        EXPECT_EQ(Decrypt(ecb, etAES_ECB), data) << n;
        EXPECT_EQ(Decrypt(cbc, etAES_CBC), data) << n;
        EXPECT_EQ(Decrypt(Encrypt(data, etAES_ECB, kKey16), etAES_ECB, kKey16), data);
        // In place: the same bytes as the stream (CBC: the same after its random leading block).
        QByteArray inPlace = data;
        AESEncryptInPlace(inPlace, kKey32.constData(), 32, etAES_ECB);
        EXPECT_EQ(inPlace, ecb) << n;
        inPlace = data;
        AESEncryptInPlace(inPlace, kKey32.constData(), 32, etAES_CBC);
        // Fatal for this test, unlike the checks around it: with a wrong size the decryption that
        // follows would say nothing useful.
        ASSERT_EQ(inPlace.size(), cbc.size()) << n;
        EXPECT_EQ(Decrypt(inPlace, etAES_CBC), data) << n;
        // The final block holds the remainder count in its last byte.
        const QByteArray last = Evp(ecb.right(16), kKey32, false, {}, false);
        // ECB blocks do not depend on each other, so the last one can be decrypted alone. For 33
        // bytes it holds a 1, for 32 bytes a 0. The cast to uint8_t keeps a large byte from
        // showing as a negative number.
        EXPECT_EQ(int(uint8_t(last.at(15))), n % 16) << n;
    }
}

TEST(AesStream, CbcOfTheSameDataDiffersInEveryBlock)
{
    const QByteArray data = Pattern(100);
    const QByteArray a = Encrypt(data, etAES_CBC), b = Encrypt(data, etAES_CBC);
    ASSERT_EQ(a.size(), b.size());
    // 100 bytes make 8 blocks: the leading one, six whole ones and the final one. The random
    // leading block feeds the next block and that one the next, so the difference has to reach the
    // end.
    for (int i = 0; i < a.size(); i += 16) EXPECT_NE(a.mid(i, 16), b.mid(i, 16)) << i;
    EXPECT_EQ(Decrypt(a, etAES_CBC), Decrypt(b, etAES_CBC));
    // ECB has no leading block: the same data gives the same stream.
    EXPECT_EQ(Encrypt(data, etAES_ECB), Encrypt(data, etAES_ECB));
}

TEST(AesStream, CrossCheckWithPlainEvp)
{
    for (int n : {0, 5, 16, 77, 4096 + 3}) {
        for (const QByteArray& key : {kKey16, kKey32}) {
            const QByteArray data = Pattern(n, n);
            // Ours -> plain EVP.
            const QByteArray ecb = Encrypt(data, etAES_ECB, key);
            // The reference returns its output unstripped, so this compares the zero fill and the
            // count as well as the data.
            EXPECT_EQ(Evp(ecb, key, false, {}, false), WithCountBlock(data));
            const QByteArray cbc = Encrypt(data, etAES_CBC, key);
            // The first 16 bytes of the stream serve as the initialisation vector just as they
            // stand, without being decrypted first. The rest is ordinary CBC.
            EXPECT_EQ(Evp(cbc.mid(16), key, true, cbc.left(16), false), WithCountBlock(data));
            // Plain EVP -> ours; the leading block is any 16 bytes.
            EXPECT_EQ(Decrypt(Evp(WithCountBlock(data), key, false, {}, true), etAES_ECB, key), data);
            const QByteArray iv = Pattern(16, 99);
            EXPECT_EQ(Decrypt(iv + Evp(WithCountBlock(data), key, true, iv, true), etAES_CBC, key), data);
        }
    }
}

TEST(AesStream, LeadingBlockIsTheEncryptedRandomBlock)
{
    const QByteArray r = Pattern(16, 42);
    // The copy is capped at 16 because r holds no more than that. The lambda refers to r, so the
    // source has to be put back before r goes out of scope.
    fl::SetRandomSource([&](void* p, std::size_t n) { memcpy(p, r.constData(), std::min<std::size_t>(n, 16)); });
    const QByteArray cbc = Encrypt("x", etAES_CBC);
    fl::SetRandomSource(nullptr);
    // The random bytes do not appear in the stream themselves. They are encrypted as one ECB block
    // under the data key, and the result leads the stream.
    EXPECT_EQ(cbc.left(16), Evp(r, kKey32, false, {}, true));
}

TEST(AesStream, BadInputIsRefusedWithInvalidFileFormat)
{
    // The leading block is random: fix it, since a wrong key passes the final-block check for
    // about one leading block in 250 (the format carries no checksum).
    fl::SetRandomSource([](void* p, std::size_t n) { memset(p, 0x5A, n); });
    const QByteArray good = Encrypt(Pattern(40), etAES_CBC);
    fl::SetRandomSource(nullptr);
    const QByteArray goodEcb = Encrypt(Pattern(40), etAES_ECB);
    // Even empty data encrypts to one block, so a stream of zero bytes cannot be a valid one.
    ExpectCipherError([] { Decrypt({}, etAES_ECB); });
    ExpectCipherError([] { Decrypt(Pattern(15), etAES_ECB); });
    ExpectCipherError([] { Decrypt({}, etAES_CBC); });
    // CBC needs two whole blocks, the leading one and the final one. 16 bytes hold just the first,
    // and 31 are still 15 bytes of a second.
    ExpectCipherError([] { Decrypt(Pattern(16), etAES_CBC); });
    ExpectCipherError([] { Decrypt(Pattern(31), etAES_CBC); });
    // Wrong key: the final block's count or padding does not hold.
    const QByteArray otherKey = Hex("000102030405060708090a0b0c0d0e0f000102030405060708090a0b0c0d0e0f");
    ExpectCipherError([&] { Decrypt(good, etAES_CBC, otherKey); });
    ExpectCipherError([&] { Decrypt(goodEcb, etAES_ECB, otherKey); });
    // A final block whose count exceeds 15 writes nothing of that block.
    QByteArray plain = Pattern(16);
    // Same shape as a real final block but with a count of 16, one more than the largest
    // remainder. The cipher text is made with Evp, since our own encryption would not write such a
    // count.
    plain.append(QByteArray(15, '\0')).append(char(16));
    QByteArray out;
    QBuffer src(&plain), dst(&out);
    QByteArray cipher = Evp(plain, kKey32, false, {}, true);
    QBuffer csrc(&cipher);
    csrc.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    ExpectCipherError([&] { AESStreamECB(csrc, dst, kKey32.constData(), 32, false); });
    EXPECT_EQ(out, Pattern(16)); // the whole block before it, nothing of the final block
    // Bytes beyond the last multiple of 16 are not read.
    EXPECT_EQ(Decrypt(good + "xyz", etAES_CBC), Pattern(40));
    // 15 extra bytes are the most that leave the number of blocks as it was: 40 bytes encrypt to
    // 48, and 63 still hold three blocks.
    EXPECT_EQ(Decrypt(goodEcb + "abcdefghijklmno", etAES_ECB), Pattern(40));
}

TEST(AesStream, ProgressEvery64KiBAndCancelRaisesEAbort)
{
    const QByteArray data = Pattern(200000);
    std::vector<std::pair<int64_t, int64_t>> reports;
    const QByteArray enc = RunStream(data, [&](QIODevice& s, QIODevice& d) {
        AESStreamCBC(s, d, kKey32.constData(), 32, true,
                     [&](int64_t pos, int64_t total, bool&) { reports.emplace_back(pos, total); });
    });
    // 200000 bytes pass the 65536 mark three times, at 65536, 131072 and 196608. The remaining
    // 3392 bytes bring no report of their own, so the last position stays below the total.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0], std::make_pair(int64_t(65536), int64_t(200000)));
    EXPECT_EQ(reports[2].first, 196608);
    EXPECT_EQ(Decrypt(enc, etAES_CBC), data);

    // Cancel at the first report: EAbort after the block that crossed the threshold.
    QByteArray in = data, out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    EXPECT_THROW(AESStreamECB(src, dst, kKey32.constData(), 32, true, [](int64_t, int64_t, bool& abort) { abort = true; }),
                 EAbort);
    // ECB has no leading block, so bytes read and bytes written agree here. What was written
    // before the cancel stays in the destination, and a caller has to discard it.
    EXPECT_EQ(out.size(), 65536);
    EXPECT_EQ(out, Encrypt(data, etAES_ECB).left(65536));
}

TEST(AesStream, FileStreamsAcrossChunkBoundaries)
{
    // Non-memory streams go through a 1 MiB scratch buffer: cover several chunks and mixed pairs.
    const QByteArray data = Pattern(3 * 1048576 + 21, 5);
    QTemporaryFile plainFile, cipherFile, backFile;
    ASSERT_TRUE(plainFile.open() && cipherFile.open() && backFile.open());
    plainFile.write(data);
    // Writing left the position at the end of the file, and the stream functions read from where
    // the source stands. Without this the source would look empty.
    plainFile.seek(0);
    AESStreamCBC(plainFile, cipherFile, kKey32.constData(), 32, true);
    cipherFile.seek(0);
    AESStreamCBC(cipherFile, backFile, kKey32.constData(), 32, false);
    backFile.seek(0);
    EXPECT_EQ(backFile.readAll(), data);
    cipherFile.seek(0);
    // The same cipher text, now from a memory source into a memory destination, must decrypt to
    // the same data as it did from file to file.
    const QByteArray viaMemory = RunStream(cipherFile.readAll(), [](QIODevice& s, QIODevice& d) {
        AESStreamCBC(s, d, kKey32.constData(), 32, false);
    });
    EXPECT_EQ(viaMemory, data);
    // Reading starts at the source's position.
    plainFile.seek(data.size() - 21);
    QByteArray tail;
    QBuffer tailBuf(&tail);
    tailBuf.open(QIODevice::WriteOnly);
    AESStreamECB(plainFile, tailBuf, kKey32.constData(), 32, true);
    // The 21 bytes from the position onward are encrypted as a complete stream of their own, two
    // blocks long with a count of 5.
    EXPECT_EQ(Decrypt(tail, etAES_ECB), data.right(21));
    // Memory source into a file destination.
    QTemporaryFile outFile;
    ASSERT_TRUE(outFile.open());
    QByteArray mem = Encrypt(data, etAES_ECB);
    QBuffer memSrc(&mem);
    memSrc.open(QIODevice::ReadOnly);
    AESStreamECB(memSrc, outFile, kKey32.constData(), 32, false);
    outFile.seek(0);
    EXPECT_EQ(outFile.readAll(), data);
}

TEST(AesStream, BuiltInKeyStreamUsesTheSettingStringKey)
{
    const QByteArray data = Pattern(20);
    const QByteArray ours = RunStream(data, [](QIODevice& s, QIODevice& d) { AESStreamBuiltInKey(s, d, true); });
    const TKey128& k = fl::BuiltinSettingStringKey();
    const QByteArray key(reinterpret_cast<const char*>(k.data()), 16);
    // An exact comparison works because ECB is deterministic. It pins down three things at once:
    // the mode, the 16-byte key length and which built-in key is used.
    EXPECT_EQ(ours, Encrypt(data, etAES_ECB, key));
    EXPECT_EQ(RunStream(ours, [](QIODevice& s, QIODevice& d) { AESStreamBuiltInKey(s, d, false); }), data);
}

TEST(Base64, RoundTripAndStrictness)
{
    // The lengths 44, 45 and 46 end in one, no and two padding characters: 44 is 14 groups of
    // three and 2 bytes over, 46 is 15 groups and 1 over.
    for (int n : {0, 1, 2, 3, 44, 45, 46, 1000}) {
        const QByteArray data = Pattern(n);
        const QByteArray text = RunStream(data, [](QIODevice& s, QIODevice& d) { Base64EncodeStream(s, d); });
        EXPECT_EQ(text, data.toBase64()) << n;
        EXPECT_EQ(Base64Encode(data), text);
        EXPECT_EQ(RunStream(text, [](QIODevice& s, QIODevice& d) { Base64DecodeStream(s, d); }), data);
        EXPECT_EQ(Base64Decode(text), data);
    }
    // Larger than one read chunk, with padding at the very end.
    const QByteArray big = Pattern(88 * 4096 + 1000);
    EXPECT_EQ(RunStream(big.toBase64(), [](QIODevice& s, QIODevice& d) { Base64DecodeStream(s, d); }), big);

    // The cases cover line breaks even at the very end, lengths that are not a multiple of four,
    // padding anywhere but at the end, spaces, the '-' of the URL alphabet, and bytes above 127.
    for (const char* bad : {"QUJD\n", "QUJ", "Q", "QU=D", "Q===", "=QUJ", "QQ==QUJD", "QUJD-A==", "QU JD", "QUJD\r\n",
                            "Zm9v,mFy", "Zm9v.mFy", "Zm9\xc3\xa4"}) {
        try {
            RunStream(bad, [](QIODevice& s, QIODevice& d) { Base64DecodeStream(s, d); });
            ADD_FAILURE() << "accepted " << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid Base64 Character") << bad;
        }
        // The decoder that works on a whole array has to be as strict as the stream one.
        EXPECT_THROW(Base64Decode(bad), Exception) << bad;
    }
}

// 786432 bytes make exactly 1048576 characters. 786430 and 786431 reach that length through
// padding, while 786429 stays one group of four below it and 786433 goes one above.
TEST(Base64, LargeTextsDecodeInTwoHalvesAsOneAndFailWhereverTheFaultIs)
{
    // Around 1 MiB of text (where the halves start) and each padding; the halves meet at a
    // multiple of eight characters.
    for (int n : {786429, 786430, 786431, 786432, 786433, 1000000, 1000001, 1000002}) {
        const QByteArray data = Pattern(n);
        const QByteArray text = data.toBase64();
        // Three bytes for each four characters, up to two more than the data needs when the text
        // is padded. The returned count gives the true length.
        QByteArray out(text.size() / 4 * 3, Qt::Uninitialized);
        const int64_t got = Base64DecodeInto(text.constData(), text.size(), out.data());
        out.truncate(got);
        EXPECT_EQ(out, data) << n;
        EXPECT_EQ(Base64Decode(text), data) << n;
    }
    const QByteArray text = Pattern(1500000).toBase64();
    // 1500000 bytes make 2000000 characters without padding, so the meeting point is 1000000 and
    // the text has no '=' but the ones put in below.
    const qsizetype half = text.size() / 8 * 4;
    // A bad character at the start, just before and at the meeting point, at the end; padding
    // in the middle of either half.
    const std::pair<qsizetype, char> faults[] = {{0, '*'},        {half - 1, '*'},    {half, '*'},
                                                 {half + 1, '\n'}, {text.size() - 1, '!'}, {half - 2, '='},
                                                 {half + 6, '='}, {text.size() / 4, '='}};
    for (const auto& [at, c] : faults) {
        QByteArray bad = text;
        // Each fault goes into a fresh copy, so one bad character alone must cause the failure,
        // whichever half it lies in.
        bad[at] = c;
        QByteArray out(bad.size() / 4 * 3, Qt::Uninitialized);
        try {
            Base64DecodeInto(bad.constData(), bad.size(), out.data());
            ADD_FAILURE() << "accepted a fault at " << at;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid Base64 Character") << at;
        }
    }
}

// Texts long enough to be decoded sixteen characters at a time: every length up to a few
// hundred characters, and every byte value put at places in, between and after those runs.
TEST(Base64, EveryByteAtEveryPlaceDecodesOrFailsAsTheAlphabetSays)
{
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int n = 0; n <= 300; ++n) {
        QByteArray data(n, Qt::Uninitialized);
        for (int i = 0; i < n; ++i)
            data[i] = char((i * 97 + n * 31 + 7) & 0xFF);
        const QByteArray text = data.toBase64();
        ASSERT_EQ(Base64Decode(text), data) << n;
        // One byte more than the room the decoder may use, filled with a marker. Padded text can
        // leave up to two bytes of that room without data, so the marker is checked past the room
        // and not past the data.
        QByteArray out(text.size() / 4 * 3 + 1, '\x5a');
        ASSERT_EQ(Base64DecodeBuffer(text.constData(), text.size(), reinterpret_cast<uint8_t*>(out.data())), data.size()) << n;
        ASSERT_EQ(out.left(data.size()), data) << n;
        // Nothing is written beyond the room a caller gives.
        ASSERT_EQ(out.at(out.size() - 1), '\x5a') << n;
    }
    const QByteArray text = QByteArray(60, '\x3c').toBase64() + "QUJDRA=="; // 88 characters, padded at the end
    // The places lie within and on either side of the 16-character runs, at 15, 16 and 17 for
    // example. They stay below 80, before the final group with the padding, so a '=' put at one of
    // them is an error as well.
    for (int at : {0, 5, 15, 16, 17, 31, 32, 47, 63, 64, 70, 79}) {
        for (int c = 0; c < 256; ++c) {
            QByteArray changed = text;
            changed[at] = char(c);
            if (alphabet.contains(char(c))) {
                // A changed character from the alphabet still gives valid text, just other bytes,
                // and Qt's decoder says which.
                EXPECT_EQ(Base64Decode(changed), QByteArray::fromBase64(changed)) << at << " " << c;
            } else {
                EXPECT_THROW(Base64Decode(changed), Exception) << at << " " << c;
                QByteArray out(changed.size() / 4 * 3, Qt::Uninitialized);
                EXPECT_THROW(Base64DecodeBuffer(changed.constData(), changed.size(), reinterpret_cast<uint8_t*>(out.data())),
                             Exception)
                    << at << " " << c;
            }
        }
    }
}

TEST(Base64, DecodeStringGivesEmptyOnAnyFailure)
{
    EXPECT_EQ(Base64DecodeString(QString()), QString());
    EXPECT_EQ(Base64DecodeString(QString::fromLatin1(QStringLiteral("h\u00e9llo").toUtf8().toBase64())),
              QStringLiteral("h\u00e9llo"));
    EXPECT_EQ(Base64DecodeString("not base64!"), QString());
    EXPECT_EQ(Base64DecodeString("QUJ"), QString());
    // The Base64 is valid here and decodes to two bytes. The failure comes one step later, when
    // they are turned into text.
    EXPECT_EQ(Base64DecodeString(QString::fromLatin1(QByteArray("\xff\xfe").toBase64())), QString()); // not UTF-8
}

TEST(Zlib, LevelsRoundTripAndHeaders)
{
    const QByteArray data = Pattern(300000) + QByteArray(300000, 'a');
    // Indexed by level. Levels 0 and 1 share a header, so it cannot tell them apart; the size
    // check below does that for level 0, which stores the data and so comes out larger than its
    // input.
    const char* headers[] = {"7801", "7801", "789c", "78da"};
    for (int level = 0; level <= 3; ++level) {
        const QByteArray z = RunStream(data, [&](QIODevice& s, QIODevice& d) { CompressStream(s, d, {}, level); });
        EXPECT_EQ(z.left(2).toHex(), headers[level]) << level;
        if (level == 0) {
            EXPECT_GT(z.size(), data.size());
        }
        EXPECT_EQ(RunStream(z, [](QIODevice& s, QIODevice& d) { DecompressStream(s, d); }), data);
    }
}

TEST(Zlib, StopsAtTheStreamEndAndReportsProgress)
{
    const QByteArray data = Pattern(700000);
    QByteArray z = RunStream(data, [](QIODevice& s, QIODevice& d) { CompressStream(s, d, {}, 0); });
    z += "TAIL";
    QBuffer src(&z);
    src.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer dst(&out);
    dst.open(QIODevice::WriteOnly);
    std::vector<std::pair<int64_t, int64_t>> reports;
    DecompressStream(src, dst, [&](int64_t pos, int64_t total, bool&) { reports.emplace_back(pos, total); });
    EXPECT_EQ(out, data);
    // The decompressor may read ahead of the stream's end, but it must leave the source positioned
    // right behind it, so that a caller can go on reading.
    EXPECT_EQ(src.readAll(), "TAIL"); // what follows the zlib stream is left unread
    ASSERT_GE(reports.size(), 2u);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].first, reports[i - 1].first);
    // Positions count decompressed bytes, not bytes read, and the last report stands at the full
    // 700000. The total must never fall behind the position, or a progress bar would pass its end.
    EXPECT_EQ(reports.back().first, data.size());
    for (const auto& r : reports) EXPECT_GE(r.second, r.first);
}

TEST(Zlib, DamageTruncationCapAndCancel)
{
    const QByteArray data = Pattern(100000);
    const QByteArray z = RunStream(data, [](QIODevice& s, QIODevice& d) { CompressStream(s, d, {}, 2); });
    QByteArray damaged = z;
    // Bytes 10 and 11 lie behind the two-byte header, so the damage has to be found in the
    // compressed data and not at the first look.
    damaged[10] = char(damaged[10] ^ 0x55);
    damaged[11] = char(damaged[11] ^ 0x55);
    EXPECT_THROW(RunStream(damaged, [](QIODevice& s, QIODevice& d) { DecompressStream(s, d); }), EZDecompressionError);
    // A stream that ends too early must raise an error rather than return the part that could be
    // read.
    EXPECT_THROW(RunStream(z.left(z.size() / 2), [](QIODevice& s, QIODevice& d) { DecompressStream(s, d); }),
                 EZDecompressionError);
    EXPECT_THROW(RunStream("not zlib", [](QIODevice& s, QIODevice& d) { DecompressStream(s, d); }), EZDecompressionError);
    try {
        // The last argument caps the output. 99999 is one byte short of the data and fails, while
        // the cap of exactly 100000 further down passes, so the limit itself is still allowed.
        RunStream(z, [](QIODevice& s, QIODevice& d) { DecompressStream(s, d, {}, 99999); });
        ADD_FAILURE();
    } catch (const EZDecompressionError& e) {
        EXPECT_EQ(e.Message(), "Out of memory.");
    }
    EXPECT_EQ(RunStream(z, [](QIODevice& s, QIODevice& d) { DecompressStream(s, d, {}, 100000); }), data);

    const QByteArray big = Pattern(600000);
    int reports = 0;
    EXPECT_THROW(RunStream(big, [&](QIODevice& s, QIODevice& d) {
                     CompressStream(s, d, [&](int64_t pos, int64_t total, bool& abort) {
                         ++reports;
                         // The first report comes at 256 KiB of source. The data would reach a
                         // second at 524288, so a count of 1 at the end shows that the abort took
                         // effect at once.
                         EXPECT_EQ(pos, 262144);
                         EXPECT_EQ(total, 600000);
                         abort = true;
                     }, 1);
                 }),
                 EAbort);
    EXPECT_EQ(reports, 1);
}

TEST(DocumentCodec, RoundTripBothModes)
{
    const QByteArray doc = Pattern(70000);
    TKey256 key;
    std::copy(kKey32.begin(), kKey32.end(), key.begin());
    for (TEncryptionType mode : {etAES_ECB, etAES_CBC}) {
        const QByteArray enc = RunStream(doc, [&](QIODevice& s, QIODevice& d) { EncryptDocumentStream(s, d, key, mode); });
        // Level 0 zlib inside the cipher stream.
        const QByteArray inner = Decrypt(enc, mode);
        // Decrypt uses kKey32 by default, the same bytes that were copied into key, so what comes
        // out is the zlib stream as it was before encryption.
        EXPECT_EQ(inner.left(2).toHex(), "7801");
        EXPECT_EQ(RunStream(enc, [&](QIODevice& s, QIODevice& d) { DecryptDocumentStream(s, d, key, mode); }), doc);
        QByteArray source = doc;
        QBuffer in(&source);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = EncryptDocumentBytes(in, key, mode);
        // In CBC the two results differ through their random leading blocks, so the decrypted
        // content is compared. ECB allows the direct comparison of the bytes that follows.
        EXPECT_EQ(Decrypt(bytes, mode), inner);
        if (mode == etAES_ECB) {
            EXPECT_EQ(bytes, enc);
        }
    }
    // A mode outside the enum's two values writes nothing and raises nothing, so a caller sees
    // just an empty result.
    EXPECT_TRUE(RunStream(doc, [&](QIODevice& s, QIODevice& d) {
                    EncryptDocumentStream(s, d, key, static_cast<TEncryptionType>(7));
                }).isEmpty());
}

TEST(Crc32, OwnPolynomialTableAndStream)
{
    const uint32_t* t = MakeCRC32Table();
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 0x7674cad0u);
    EXPECT_EQ(t[2], 0xece995a0u);
    // Index 128 has only its top bit set. In a right-shifting table it goes through seven plain
    // shifts and one XOR, so this entry is the polynomial itself.
    EXPECT_EQ(t[128], 0xF10C2104u);
    EXPECT_EQ(t[255], 0x8c247848u);
    QByteArray digits("xx123456789");
    QBuffer b(&digits);
    b.open(QIODevice::ReadOnly);
    // Skips the two x characters: the sum runs from the current position, and including them would
    // give another value.
    b.seek(2);
    EXPECT_EQ(StreamCRC32(b), 0x414baaa8u);
    EXPECT_EQ(BufferCRC32("123456789", 9), 0x414baaa8u);
    // The third argument carries the sum so far, so the digits taken as 5 and then 4 bytes must
    // equal the 9 taken at once.
    EXPECT_EQ(BufferCRC32("6789", 4, BufferCRC32("12345", 5)), 0x414baaa8u);
}

TEST(KeyRoutines, SecondPasswordDatabaseKeyXorAndDates)
{
    QString hash;
    TKey128 key{};
    MakeSecondPassKey("secret", hash, key);
    EXPECT_EQ(hash, "e5e9fa1ba31ecd1ae84f75caaa474f3a663f05f4");
    QByteArray lmd(16, 0);
    LMDHash(lmd.data(), 16, "secret", 6);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(key.data()), 16), lmd);
    // Both outputs still hold the values for "secret" here, so this shows that an empty password
    // clears them and does not leave the old ones standing.
    MakeSecondPassKey(QString(), hash, key);
    EXPECT_TRUE(hash.isEmpty());
    EXPECT_EQ(key, TKey128{});

    // An empty password skips the derivation: the built-in key comes back although PBKDF2, a salt
    // and a count are given.
    EXPECT_EQ(DatabaseKeyFromPassword(QString(), kdfPBKDF2, "FP", 1), fl::BuiltinEmptyPasswordKey());
    TKey256 lmdKey{};
    LMDKeyFromPassword(lmdKey.data(), 32, "pw");
    EXPECT_EQ(DatabaseKeyFromPassword("pw", kdfLMD, "FP", 1), lmdKey);
    TKey256 pbk{};
    PBKDF2KeyFromPassword(pbk.data(), 32, "pw", "FP", 16384);
    EXPECT_EQ(DatabaseKeyFromPassword("pw", kdfPBKDF2, "FP", 16384), pbk);
    TKey256 file{};
    file.fill(0xFF);
    // With a key file the derived key is XORed with the file's key. XOR with 0xFF flips each bit,
    // so the result must be the complement of the built-in key for the empty password.
    TKey256 x = DatabaseKeyFromPassword(QString(), kdfLMD, QString(), 0, &file);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(x[i], uint8_t(~fl::BuiltinEmptyPasswordKey()[i]));
    try {
        DatabaseKeyFromPassword("pw", static_cast<TKDFType>(5), "FP", 1);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unknown KDF type.");
    }

    const double t = 45000.5;
    // The times are in days, so 0.9 / 86400 is nine tenths of a second. Less than a second apart
    // counts as equal; 1.1 seconds gives -1 or 1 by order.
    EXPECT_EQ(CompareDateTimeSecond(t, t + 0.9 / 86400), 0);
    EXPECT_EQ(CompareDateTimeSecond(t, t + 1.1 / 86400), -1);
    EXPECT_EQ(CompareDateTimeSecond(t + 1.1 / 86400, t), 1);
}

TEST(Wipes, KeyAndBytesStreamUseThePattern)
{
    const uint8_t v = WipePattern()[0];
    // The pattern is one repeated byte, which lets the checks below compare with the single value
    // v.
    for (int i = 0; i < kWipePatternSize; ++i) ASSERT_EQ(WipePattern()[i], v);
    TKey256 k;
    // One more than the pattern byte, wrapped to 8 bits, differs from it whatever its value, so
    // the check cannot pass unless the wipe really wrote.
    k.fill(uint8_t(v + 1));
    WipeKey256(k);
    for (uint8_t b : k) EXPECT_EQ(b, v);

    QByteArray secret = Pattern(5000);
    QBuffer stream(&secret);
    stream.open(QIODevice::ReadWrite);
    // The wipe must begin at byte 0 whatever the position. If it started at 123, the first bytes
    // would keep their content and the last check would fail.
    stream.seek(123);
    WipeBytesStream(stream);
    EXPECT_EQ(secret.size(), 8192); // grown to the next multiple of 4096
    EXPECT_EQ(secret, QByteArray(8192, char(v)));
}

namespace {

// Feeds data in pieces of the given size (0: whole) to a writer, each piece from its own copy.
template <class Writer>
std::vector<QByteArray> FeedInPieces(Writer& w, const QByteArray& data, int piece)
{
    std::vector<QByteArray> pieces;
    // Piece size 0 makes one step of the whole length. Empty data gives no pieces at all, so the
    // writer gets just the Finish call.
    const int step = piece > 0 ? piece : std::max<int>(1, int(data.size()));
    for (int at = 0; at < data.size(); at += step) pieces.push_back(data.mid(at, step));
    // The non-const data() detaches each piece from data, so a writer that clears what it was
    // given cannot spoil the original the caller compares with.
    for (QByteArray& p : pieces) w.Write(p.data(), p.size());
    w.Finish();
    // Handed back so that the caller can look at what the writer left in its input buffers.
    return pieces;
}

} // namespace

TEST(StreamWriters, PiecesGiveTheBytesOfTheWhole)
{
    const QByteArray random = Pattern(16, 77);
    // Encrypt and the writer must draw the same leading block, or their CBC output could not be
    // compared. The source stays fixed through both and is put back once Finish has run.
    const auto fixRandom = [&] {
        fl::SetRandomSource([&](void* p, std::size_t n) { memcpy(p, random.constData(), std::min<std::size_t>(n, 16)); });
    };
    for (const int size : {0, 1, 15, 16, 17, 47, 48, 1000, 70001}) {
        const QByteArray data = Pattern(size, size + 3);
        for (const int piece : {1, 5, 16, 33, 4096, 0}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", pieces of " << piece);
            for (const TEncryptionType mode : {etAES_ECB, etAES_CBC}) {
                fixRandom();
                const QByteArray whole = Encrypt(data, mode);
                QByteArray out;
                TAESStreamWriter w(kKey32.constData(), 32, mode, [&](const char* d, int64_t n) { out.append(d, n); });
                const std::vector<QByteArray> pieces = FeedInPieces(w, data, piece);
                fl::SetRandomSource(nullptr);
                EXPECT_EQ(out, whole);
                // Pieces shorter than a block are all kept for later: none may stay readable.
                if (piece > 0 && piece < 16) {
                    for (const QByteArray& p : pieces) EXPECT_EQ(p, QByteArray(p.size(), '\0'));
                }
            }
            QByteArray text;
            TBase64StreamWriter b([&](const char* d, int64_t n) { text.append(d, n); });
            FeedInPieces(b, data, piece);
            EXPECT_EQ(text, Base64Encode(data));
            // The size worked out beforehand must match what the writer produced, for empty input
            // as well as for padded text.
            EXPECT_EQ(Base64Size(data.size()), text.size());
        }
    }
    // Any range of the text, as a zip member is read.
    for (int size = 0; size <= 10; ++size) {
        const QByteArray data = Pattern(size, 5);
        const QByteArray text = Base64Encode(data);
        for (int from = 0; from <= text.size(); ++from) {
            for (int count = 0; from + count <= text.size(); ++count) {
                // A question mark is not in the Base64 alphabet, so a place that was not written
                // shows up in the comparison.
                QByteArray part(count, '?');
                // Ranges may start and end within a group of four: 5 bytes make 8 characters, and
                // 2 characters from place 3 take the end of one group and the start of the next.
                // Empty ranges, even at the very end, are valid.
                Base64EncodeRange(data.constData(), data.size(), from, part.data(), count);
                EXPECT_EQ(part, text.mid(from, count)) << size << " " << from << " " << count;
            }
        }
    }
}
