/*
 * Checks the packet frame in both directions: its byte layout, its flags and its limits. A frame
 * is magic, total length and flags, four bytes each in little-endian order, followed by a body
 * that may be compressed and then encrypted. Encode and Decode drive the packet class itself,
 * while PlainBody, PlainFrame and CompressedFrame build the same layout by hand, so that the tests
 * can compare bytes and feed in bodies the class would not write. Decoding must hold every
 * announced size against its limit and against the bytes that are really there.
 */
#include "CipherTestUtil.h"
#include "model/FileFunctions.h"
#include "model/flCSDataPacket.h"

#include <gtest/gtest.h>
#include <QtEndian>
#include <random>
#include <zlib.h>

namespace {

TKey256 SessionKey()
{
    TKey256 k;
    for (int i = 0; i < 32; ++i) k[i] = uint8_t(i * 7 + 1);
    return k;
}

QByteArray Encode(const TCSDataPacket& p, uint32_t mode, const TKey256& key = SessionKey())
{
    QByteArray frame;
    QBuffer b(&frame);
    b.open(QIODevice::ReadWrite);
    p.SaveToStream(b, key, mode);
    // SaveToStream leaves the stream rewound, so a caller can send it on without seeking.
    EXPECT_EQ(b.pos(), 0);
    return frame;
}

uint32_t U32At(const QByteArray& b, int at)
{
    return qFromLittleEndian<uint32_t>(b.constData() + at);
}

// What the frame reader hands over: everything after magic and length.
void Decode(TCSDataPacket& p, const QByteArray& frame, const TKey256& key = SessionKey())
{
    // Drops magic and length, so the flags word at offset 8 is the first thing LoadFromStream
    // reads.
    QByteArray rest = frame.mid(8);
    QBuffer b(&rest);
    b.open(QIODevice::ReadWrite);
    p.LoadFromStream(b, key);
}

// Builds a body without the packet class: request type, result, then text and two data blocks,
// each behind its own 32-bit size. Five words make 20 bytes when the three blocks are empty. The
// tests cut bodies at offsets counted from this layout, so a change here moves those cuts.
QByteArray PlainBody(uint32_t req, uint32_t res, const QByteArray& text, const QByteArray& d1, const QByteArray& d2)
{
    QByteArray out;
    auto put = [&](uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    put(req);
    put(res);
    put(uint32_t(text.size()));
    out += text;
    put(uint32_t(d1.size()));
    out += d1;
    put(uint32_t(d2.size()));
    out += d2;
    return out;
}

QByteArray PlainFrame(const QByteArray& body)
{
    // The zero fill also sets the flags word to 0, meaning a plain body. The length counts the 12
    // header bytes too.
    QByteArray f(12, '\0');
    qToLittleEndian<uint32_t>(kCSFrameMagic, f.data());
    qToLittleEndian<uint32_t>(uint32_t(12 + body.size()), f.data() + 4);
    return f + body;
}

} // namespace

TEST(CSDataPacket, EmptyPacketFrameSizes)
{
    TCSDataPacket p;
    p.SetPacketText(QString());
    EXPECT_EQ(p.lpText, nullptr);
    EXPECT_EQ(p.dwTextSize, 0u);
    struct Case { uint32_t mode; int size; };
    // The empty body has 20 bytes, so a plain frame is 12 + 20 = 32. ECB pads the body to 32 and
    // gives 44; CBC needs another 16-byte block and gives 60. Mode 5 sets both encryption flags,
    // and its size of 60 shows that CBC wins.
    for (const Case& c : {Case{0, 32}, Case{csfEncryptCBC, 60}, Case{csfEncryptECB, 44}, Case{5, 60}}) {
        const QByteArray f = Encode(p, c.mode);
        EXPECT_EQ(f.size(), c.size) << c.mode;
        EXPECT_EQ(U32At(f, 0), kCSFrameMagic);
        EXPECT_EQ(U32At(f, 4), uint32_t(c.size));
        EXPECT_EQ(U32At(f, 8), c.mode);
        TCSDataPacket q;
        Decode(q, f);
        EXPECT_EQ(q.dwTextSize + q.dwDataSize + q.dwDataSize2 + q.dwRequestType + q.dwResult, 0u);
    }
    EXPECT_EQ(Encode(p, 0).mid(12), QByteArray(20, '\0'));
}

TEST(CSDataPacket, FullPacketRoundTripsUnderEveryFlagSet)
{
    TCSDataPacket p;
    p.dwRequestType = 0x01019101;
    p.dwResult = 200;
    p.SetPacketText(QStringLiteral("r\u00e9ponse"));
    p.SetPacketDataString(QStringLiteral("{\"a\":1}"));
    p.SetPacketData2(Pattern(5000));
    const QByteArray body = PlainBody(0x01019101, 200, QStringLiteral("r\u00e9ponse").toUtf8(), "{\"a\":1}", Pattern(5000));
    // Runs through the eight combinations of the three flag bits, including those with both
    // encryption flags set.
    for (uint32_t mode = 0; mode < 8; ++mode) {
        const QByteArray f = Encode(p, mode);
        EXPECT_EQ(U32At(f, 4), uint32_t(f.size()));
        // The body is byte-exact: check it through the plain stream routines.
        QByteArray inner = f.mid(12);
        // Undone in reverse order of writing: the body is compressed first and encrypted last. CBC
        // is tested before ECB because it takes precedence when both are set.
        if (mode & csfEncryptCBC)
            inner = AESCryptBytes(inner, SessionKey().data(), 32, etAES_CBC, false);
        else if (mode & csfEncryptECB)
            inner = AESCryptBytes(inner, SessionKey().data(), 32, etAES_ECB, false);
        if (mode & csfCompress) {
            EXPECT_EQ(inner.left(2).toHex(), "7801"); // zlib, fastest level
            inner = RunStream(inner, [](QIODevice& s, QIODevice& d) { DecompressStream(s, d); });
        }
        EXPECT_EQ(inner, body) << mode;

        TCSDataPacket q;
        Decode(q, f);
        EXPECT_EQ(q.dwRequestType, 0x01019101u);
        EXPECT_EQ(q.dwResult, 200u);
        EXPECT_EQ(q.GetPacketText(), QStringLiteral("r\u00e9ponse"));
        EXPECT_EQ(q.GetPacketDataString(), "{\"a\":1}");
        EXPECT_EQ(q.GetPacketData2(), Pattern(5000));
    }
}

TEST(CSDataPacket, DecoderSizeLimits)
{
    TCSDataPacket p;
    Decode(p, PlainFrame(PlainBody(1, 0, QByteArray(65535, 't'), {}, {})));
    EXPECT_EQ(p.dwTextSize, 65535u);

    // The three bodies break one limit each. The text is one byte over 65535. Cutting "ok" at 12 +
    // 2 = 14 puts the new word where the first data size belongs, 0x10000001 and so one above the
    // limit. Cutting at 12 + 4 + 1 = 17 puts 0xFFFFFFFF in place of the second data size. The
    // explicit length 4 is needed because the literal contains zero bytes.
    for (const QByteArray& body : {PlainBody(1, 0, QByteArray(65536, 't'), {}, {}),
                                   PlainBody(1, 0, "ok", {}, {}).left(14) + QByteArray("\x01\x00\x00\x10", 4),
                                   PlainBody(1, 0, {}, "d", {}).left(17) + QByteArray("\xff\xff\xff\xff", 4)}) {
        TCSDataPacket q;
        try {
            Decode(q, PlainFrame(body));
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Out of memory.");
        }
        q.Finalize(); // whatever was filled is released
    }
    // The limit itself on the text passes through an encrypted frame too.
    TCSDataPacket big;
    big.SetPacketText(QString(65535, QLatin1Char('x')));
    TCSDataPacket back;
    Decode(back, Encode(big, csfEncryptCBC | csfCompress));
    EXPECT_EQ(back.dwTextSize, 65535u);
}

TEST(CSDataPacket, ShortAndHostileBodies)
{
    // A body shorter than its sizes announce is refused before the buffer is allocated; a body
    // that ends after a complete buffer reads the missing size words as 0.
    QByteArray body = PlainBody(7, 8, "hello", {}, {});
    // The body has 12 + 5 + 8 = 25 bytes, and 16 remain: the text size still says 5 but four
    // letters follow.
    body.chop(9); // drop "o" and both later size words
    TCSDataPacket p;
    try {
        Decode(p, PlainFrame(body));
        ADD_FAILURE() << "a cut text was accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The data is invalid."));
    }
    QByteArray huge = PlainBody(7, 8, "hi", {}, {});
    huge.chop(8);
    // This size is exactly the highest one allowed, so the limit does not stop it and the check
    // against the remaining bytes has to.
    huge += QByteArray::fromHex("00000010"); // data size 0x10000000 with nothing behind it
    EXPECT_THROW(Decode(p, PlainFrame(huge)), Exception);
    QByteArray ends = PlainBody(7, 8, "hello", {}, {});
    ends.chop(8); // both later size words
    TCSDataPacket r;
    Decode(r, PlainFrame(ends));
    EXPECT_EQ(r.dwRequestType, 7u);
    EXPECT_EQ(r.GetPacketText(), QStringLiteral("hello"));
    EXPECT_EQ(r.GetPacketData(), QByteArray());

    TCSDataPacket full;
    full.SetPacketText("text");
    full.SetPacketData(Pattern(100));
    const QByteArray cbc = Encode(full, csfEncryptCBC);
    TKey256 wrong = SessionKey();
    wrong[0] ^= 1;
    TCSDataPacket q;
    EXPECT_THROW(Decode(q, cbc, wrong), ECipherException);
    // The body is 124 bytes, padded to 128, plus 16 in front, so 144. Cutting 20 leaves 124, which
    // is no multiple of the 16-byte block. The next case keeps a single block with no encrypted
    // data behind it.
    EXPECT_THROW(Decode(q, cbc.left(cbc.size() - 20)), ECipherException);
    EXPECT_THROW(Decode(q, cbc.left(12 + 16)), ECipherException);

    QByteArray zipped = Encode(full, csfCompress);
    // Offset 20 of the frame is byte 8 of the zlib stream, past its two header bytes, so the
    // damage hits the compressed data and not the frame head.
    zipped[20] = char(zipped[20] ^ 0xFF);
    zipped[21] = char(zipped[21] ^ 0xFF);
    EXPECT_THROW(Decode(q, zipped), EZDecompressionError);
}

// A frame whose body is the zlib stream of plain (flags 2, no encryption).
QByteArray CompressedFrame(const QByteArray& plain)
{
    // Compresses whatever it is given, so the inflated body may be longer than its own size words
    // say. The frame length counts the compressed bytes.
    QByteArray in = plain, z;
    QBuffer src(&in), dst(&z);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    CompressStream(src, dst, {}, 1);
    QByteArray f(12, '\0');
    qToLittleEndian<uint32_t>(kCSFrameMagic, f.data());
    qToLittleEndian<uint32_t>(uint32_t(12 + z.size()), f.data() + 4);
    qToLittleEndian<uint32_t>(csfCompress, f.data() + 8);
    return f + z;
}

TEST(CSDataPacket, CompressedBodiesInflateOnlyAsFarAsTheirSizesAnnounce)
{
    struct Case {
        const char* Name;
        QByteArray Plain;
        QString Error;
    };
    // 12 + 1 + 4 + 16 + 4 = 37 bytes, a complete body in itself, so whatever is appended to it is
    // surplus.
    const QByteArray small = PlainBody(3, 0, "t", QByteArray(16, 'd'), {});
    const Case cases[] = {
        // 4 MiB of zeros behind a body of 37 bytes: stopped after the first piece.
        {"bomb", small + QByteArray(4 << 20, '\0'), QStringLiteral("The data is invalid.")},
        {"one byte more", small + QByteArray(1, '\0'), QStringLiteral("The data is invalid.")},
        {"text above its limit", PlainBody(3, 0, QByteArray(65536, 't'), {}, {}), QStringLiteral("Out of memory.")},
        {"second data above its limit",
         PlainBody(3, 0, {}, "d", {}).left(17) + QByteArray("\x01\x00\x00\x10", 4) + QByteArray(1 << 20, 'x'),
         QStringLiteral("Out of memory.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TCSDataPacket p;
        try {
            Decode(p, CompressedFrame(c.Plain));
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Error);
        }
    }
    // Exactly what the sizes announce, over many pieces, and a body that ends after its text.
    TCSDataPacket big;
    big.SetPacketText("big");
    big.SetPacketData(Pattern(3 << 20));
    big.SetPacketData2(Pattern(5 << 20));
    TCSDataPacket back;
    Decode(back, Encode(big, csfEncryptCBC | csfCompress));
    EXPECT_EQ(back.GetPacketData(), Pattern(3 << 20));
    EXPECT_EQ(back.GetPacketData2(), Pattern(5 << 20));
    QByteArray ends = PlainBody(7, 8, "hello", {}, {});
    ends.chop(8);
    TCSDataPacket r;
    Decode(r, CompressedFrame(ends));
    EXPECT_EQ(r.GetPacketText(), QStringLiteral("hello"));
}

TEST(CSDataPacket, BuffersStreamsAndFinalize)
{
    TCSDataPacket p;
    QByteArray payload = Pattern(300);
    QBuffer in(&payload);
    in.open(QIODevice::ReadOnly);
    in.seek(100);
    // The stream stands at 100, yet the full 300 bytes arrive: the data is taken from the start
    // and not from the current position.
    p.PacketDataFromStream(in);
    EXPECT_EQ(p.GetPacketData(), payload);

    QByteArray out;
    QBuffer outBuf(&out);
    outBuf.open(QIODevice::ReadWrite);
    p.PacketDataToStream(outBuf);
    EXPECT_EQ(out, payload);
    EXPECT_EQ(outBuf.pos(), 0);

    TCSDataPacket none;
    // Set to 0 first, so the result code checked below must come from the failed call. Having no
    // data to write counts as a failure, not as an empty success.
    none.dwResult = 0;
    QByteArray sink;
    QBuffer sinkBuf(&sink);
    sinkBuf.open(QIODevice::WriteOnly);
    EXPECT_THROW(none.PacketDataToStream(sinkBuf), EAbort);
    EXPECT_EQ(none.dwResult, kCSResultWriteFailed);

    QBuffer readOnly(&sink);
    readOnly.open(QIODevice::ReadOnly);
    // A failed write also releases the packet's data, so the call can't simply be repeated with
    // the same packet.
    EXPECT_THROW(p.PacketDataToStream(readOnly), EAbort);
    EXPECT_EQ(p.dwDataSize, 0u);
    EXPECT_EQ(p.lpData, nullptr);

    p.dwRequestType = 5;
    p.SetPacketText("t");
    p.SetPacketData2String("d2");
    p.Finalize();
    EXPECT_EQ(p.dwRequestType | p.dwResult | p.dwTextSize | p.dwDataSize | p.dwDataSize2, 0u);
    EXPECT_TRUE(p.lpText == nullptr && p.lpData == nullptr && p.lpData2 == nullptr);

    TCSDataPacket moved(std::move(none));
    EXPECT_EQ(moved.dwResult, kCSResultWriteFailed);
}

TEST(CSDataPacket, FrameHeadCheck)
{
    struct Case { uint32_t magic, length; TCSFrameHeadCheck want; };
    // The length must cover at least the 12-byte head and may reach 0x10000000 inclusive; 11 and
    // 0x10000001 are the nearest values outside. The last case has a valid length, so the magic
    // alone decides.
    for (const Case& c : {Case{kCSFrameMagic, 32, TCSFrameHeadCheck::Ok},
                          Case{kCSFrameMagic, 12, TCSFrameHeadCheck::Ok},
                          Case{kCSFrameMagic, 0x10000000, TCSFrameHeadCheck::Ok},
                          Case{kCSFrameMagic, 0, TCSFrameHeadCheck::BadLength},
                          Case{kCSFrameMagic, 11, TCSFrameHeadCheck::BadLength},
                          Case{kCSFrameMagic, 0x10000001, TCSFrameHeadCheck::BadLength},
                          Case{0x1400F10C, 32, TCSFrameHeadCheck::BadMagic}})
        EXPECT_EQ(CheckCSFrameHead(c.magic, c.length), c.want) << c.length;
}

// A large compressed body is deflated in parts on several threads; whatever the parts and where
// the packet's buffers cross them, the frame must hold one zlib stream that any inflater reads
// back to the exact body, with the right checksum.
TEST(CSDataPacket, LargeBodiesCompressIntoOneZlibStream)
{
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(47);
    auto noise = [&](int n) {
        QByteArray b(n, '\0');
        for (char& c : b) c = char(random());
        return b;
    };
    constexpr int MiB = 1 << 20;
    struct Case {
        int text, data, data2;
        bool noisy;
    };
    // The sizes lie close to whole MiB on purpose. In the second case 20 bytes of size words and
    // fields plus 3 MiB - 20 of data make a body of exactly 3 MiB, while others run a few bytes
    // over or let the text push the data across a boundary.
    for (const Case& c : {Case{0, MiB, 0, false}, Case{0, 3 * MiB - 20, 0, true}, Case{1000, 2 * MiB + 1, MiB + MiB / 2, true},
                          Case{0, 0, 5 * MiB + 3, false}, Case{60000, MiB - 7, MiB + 9, false}}) {
        TCSDataPacket p;
        p.dwRequestType = 0x19504;
        const QByteArray text(c.text, 't');
        const QByteArray data = c.noisy ? noise(c.data) : Pattern(c.data);
        const QByteArray data2 = c.noisy ? noise(c.data2) : Pattern(c.data2);
        p.SetPacketText(QString::fromLatin1(text));
        p.SetPacketData(data);
        p.SetPacketData2(data2);
        const QByteArray body = PlainBody(0x19504, 0, text, data, data2);
        for (uint32_t mode : {uint32_t(csfCompress), uint32_t(csfCompress | csfEncryptCBC)}) {
            const QByteArray f = Encode(p, mode);
            QByteArray inner = f.mid(12);
            if (mode & csfEncryptCBC) inner = AESCryptBytes(inner, SessionKey().data(), 32, etAES_CBC, false);
            ASSERT_EQ(inner.left(2).toHex(), "7801");
            // The spare byte lets a body that is one too long show up in the comparison.
            // uncompress stores the real size in plainSize and also verifies the checksum at the
            // end of the stream.
            QByteArray plain(body.size() + 1, '\0');
            uLongf plainSize = uLongf(plain.size());
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &plainSize,
                                 reinterpret_cast<const Bytef*>(inner.constData()), uLong(inner.size())),
                      Z_OK)
                << c.data << " " << mode;
            plain.truncate(qsizetype(plainSize));
            // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
            EXPECT_TRUE(plain == body) << c.data << " " << mode;
            if (c.noisy) {
                // Noise can't be made smaller, so growth has to stay under one percent.
                EXPECT_LT(inner.size(), body.size() + body.size() / 100); // stored, barely grown
            }

            TCSDataPacket q;
            Decode(q, f);
            EXPECT_TRUE(q.GetPacketData() == data && q.GetPacketData2() == data2 && q.GetPacketText().size() == c.text);
        }
    }
}
