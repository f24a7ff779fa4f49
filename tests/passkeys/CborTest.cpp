/*
 * Pins down the CBOR decoder and encoder byte by byte. Tables drive most of it: hex input is
 * decoded, compared through ToString and encoded again, while items built in code are compared
 * with their expected bytes. Further tests cover lookups, the base64 front ends, the text form,
 * malformed or deeply nested input and the read-only memory stream under the decoder. Error rows
 * compare the complete message, so the wording of the decoder's exceptions is part of what is
 * checked.
 */
#include "passkeys/cbor.h"
#include "passkeys/flBase64Url.h"

#include "PasskeyTestUtil.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Decodes, requires that every byte was used, and gives the item.
TCborItemPtr DecodeAll(const QByteArray& bytes)
{
    // Starts at -1, a value no input length can equal, so a decoder that never sets it is noticed.
    // The check is non-fatal because GoogleTest's ASSERT macros cannot be used in a function that
    // returns a value; the item is returned either way.
    qint64 used = -1;
    TCborItemPtr item = TCborDecoding::DecodeData(bytes, used);
    EXPECT_EQ(used, bytes.size());
    return item;
}

// The template argument is the exception class the caller expects. Its handler comes first, so the
// plain message is returned only for that class or one derived from it; any other std::exception
// gets a prefix and the comparison fails. Success gives "no exception".
template <class E>
QString DecodeError(const QByteArray& bytes)
{
    try {
        TCborDecoding::DecodeData(bytes);
    } catch (const E& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QStringLiteral("other exception: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no exception");
}

} // namespace

// RFC 8949 Appendix A: each example decoded (checked through its text form) and encoded again.
// Re-encoding gives the input unless the row names another form: NaN is always written as a
// double, widened floats go back to their shortest form, indefinite items come back definite
// (indefinite arrays are flattened, as this decoder does), and tags are not supported.
TEST(Cbor, Rfc8949AppendixA)
{
    struct Row {
        const char* hex;
        const char* text;      // ToString of the decoded item, or the error message
        const char* reencoded; // nullptr: same as hex; "" : decoding fails with text
    };
    // In 1903e8 the lead byte 0x19 announces two argument bytes, 0x03e8 = 1000. Byte strings print
    // as unpadded base64url, so 01020304 becomes AQIDBA, and characters outside ASCII print as
    // UTF-16 escapes, with a surrogate pair for the four-byte UTF-8 example. Tags and undefined
    // (f7) are refused by their lead byte, which the message repeats. The negative number
    // 3bffffffffffffffff is -2^64, which does not fit a signed 64-bit value.
    const Row rows[] = {
        {"00", "0", nullptr},
        {"01", "1", nullptr},
        {"0a", "10", nullptr},
        {"17", "23", nullptr},
        {"1818", "24", nullptr},
        {"1819", "25", nullptr},
        {"1864", "100", nullptr},
        {"1903e8", "1000", nullptr},
        {"1a000f4240", "1000000", nullptr},
        {"1b000000e8d4a51000", "1000000000000", nullptr},
        {"1bffffffffffffffff", "18446744073709551615", nullptr},
        {"c249010000000000000000", "Error code $C2 + not implemented", ""},
        {"3bffffffffffffffff", "Only negative values allowed", ""},
        {"c349010000000000000000", "Error code $C3 + not implemented", ""},
        {"20", "-1", nullptr},
        {"29", "-10", nullptr},
        {"3863", "-100", nullptr},
        {"3903e7", "-1000", nullptr},
        {"f90000", "0", nullptr},
        {"f98000", "-0", nullptr},
        {"f93c00", "1", nullptr},
        {"fb3ff199999999999a", "1.1", nullptr},
        {"f93e00", "1.5", nullptr},
        {"f97bff", "65504", nullptr},
        {"fa47c35000", "100000", nullptr},
        {"fa7f7fffff", "3.4028234663852886e+38", nullptr},
        {"fb7e37e43c8800759c", "1e+300", nullptr},
        {"f90001", "5.960464477539063e-08", nullptr},
        {"f90400", "6.103515625e-05", nullptr},
        {"f9c400", "-4", nullptr},
        {"fbc010666666666666", "-4.1", nullptr},
        {"f97c00", "Infinity", nullptr},
        {"f97e00", "NaN", "fb7ff8000000000000"},
        {"f9fc00", "-Infinity", nullptr},
        {"fa7f800000", "Infinity", "f97c00"},
        {"fa7fc00000", "NaN", "fb7ff8000000000000"},
        {"faff800000", "-Infinity", "f9fc00"},
        {"fb7ff0000000000000", "Infinity", "f97c00"},
        {"fb7ff8000000000000", "NaN", nullptr},
        {"fbfff0000000000000", "-Infinity", "f9fc00"},
        {"f4", "false", nullptr},
        {"f5", "true", nullptr},
        {"f6", "null", nullptr},
        {"f7", "Error code $F7 + not implemented", ""},
        {"f0", "16", nullptr},
        {"f8ff", "255", nullptr},
        {"c074323031332d30332d32315432303a30343a30305a", "Error code $C0 + not implemented", ""},
        {"c11a514b67b0", "Error code $C1 + not implemented", ""},
        {"c1fb41d452d9ec200000", "Error code $C1 + not implemented", ""},
        {"d74401020304", "Error code $D7 + not implemented", ""},
        {"d818456449455446", "Error code $D8 + not implemented", ""},
        {"d82076687474703a2f2f7777772e6578616d706c652e636f6d", "Error code $D8 + not implemented", ""},
        {"40", "\"\"", nullptr},
        {"4401020304", "\"AQIDBA\"", nullptr},
        {"60", "\"\"", nullptr},
        {"6161", "\"a\"", nullptr},
        {"6449455446", "\"IETF\"", nullptr},
        {"62225c", "\"\\\"\\\\\"", nullptr},
        {"62c3bc", "\"\\u00FC\"", nullptr},
        {"63e6b0b4", "\"\\u6C34\"", nullptr},
        {"64f0908591", "\"\\uD800\\uDD51\"", nullptr},
        {"80", "[]", nullptr},
        {"83010203", "[1, 2, 3]", nullptr},
        {"8301820203820405", "[1, [2, 3], [4, 5]]", nullptr},
        {"98190102030405060708090a0b0c0d0e0f101112131415161718181819",
         "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25]", nullptr},
        {"a0", "{}", nullptr},
        {"a201020304", "{\"1\":2,\"3\":4}", nullptr},
        {"a26161016162820203", "{\"a\":1,\"b\":[2, 3]}", nullptr},
        {"826161a161626163", "[\"a\", {\"b\":\"c\"}]", nullptr},
        {"a56161614161626142616361436164614461656145", "{\"a\":\"A\",\"b\":\"B\",\"c\":\"C\",\"d\":\"D\",\"e\":\"E\"}",
         nullptr},
        {"5f42010243030405ff", "\"AQIDBAU\"", "450102030405"},
        {"7f657374726561646d696e67ff", "\"streaming\"", "6973747265616d696e67"},
        {"9fff", "[]", "80"},
        {"9f018202039f0405ffff", "[1, 2, 3, 4, 5]", "850102030405"},
        {"9f01820203820405ff", "[1, 2, 3, 4, 5]", "850102030405"},
        {"83018202039f0405ff", "[1, [2, 3], [4, 5]]", "8301820203820405"},
        {"83019f0203ff820405", "[1, [2, 3], [4, 5]]", "8301820203820405"},
        {"9f0102030405060708090a0b0c0d0e0f101112131415161718181819ff",
         "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25]",
         "98190102030405060708090a0b0c0d0e0f101112131415161718181819"},
        {"bf61610161629f0203ffff", "{\"a\":1,\"b\":[2, 3]}", "a26161016162820203"},
        {"826161bf61626163ff", "[\"a\", {\"b\":\"c\"}]", "826161a161626163"},
        {"bf6346756ef563416d7421ff", "{\"Fun\":true,\"Amt\":-2}", "a26346756ef563416d7421"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hex);
        const QByteArray input = Hex(row.hex);
        // The pointer is tested before it is dereferenced, since nullptr is a normal value here
        // and means that the bytes come back unchanged.
        if (row.reencoded && !*row.reencoded) {
            try {
                TCborDecoding::DecodeData(input);
                // Non-fatal, so the remaining rows still run.
                ADD_FAILURE() << "decoded";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), QString::fromUtf8(row.text));
            }
            continue;
        }
        TCborItemPtr item = DecodeAll(input);
        // Stops the whole test on a null item, because the next lines dereference it.
        ASSERT_TRUE(item);
        EXPECT_EQ(item->ToString(), QString::fromUtf8(row.text));
        // toHex() writes lower-case digits, so the hex in the table must be lower case as well.
        EXPECT_EQ(item->Encoded().toHex(), QByteArray(row.reencoded ? row.reencoded : row.hex));
    }
}

// Items built in code encode to the RFC's bytes (shortest forms, floats by exactness).
TEST(Cbor, EncodesBuiltItems)
{
    // These short factories hide the item classes, so a row shows only a value and its bytes. The
    // rows capture them by reference and may therefore be called only while this test body is
    // running.
    auto uint = [](uint64_t v) { return std::make_unique<TCborUINTItem>(v); };
    auto neg = [](int64_t v) { return std::make_unique<TCborNegIntItem>(v); };
    auto flt = [](double v) { return std::make_unique<TCborFloat>(v); };
    auto text = [](const char* v) { return std::make_unique<TCborUtf8String>(QString::fromUtf8(v)); };
    // Holds a function instead of a finished item, so each item is built inside the loop, where a
    // failure is reported together with its row's hex.
    struct Row {
        std::function<TCborItemPtr()> make;
        const char* hex;
    };
    // The values sit on both sides of each size change: 23 fits in the lead byte, 24 needs one
    // more, 256 two, 65536 four and 2^32 eight. Negative numbers store -1 - n, so -24 gives 23
    // (0x37), -25 gives 24 (0x38 0x18), and the lowest int64 gives 2^63 - 1. Floats take the
    // narrowest width that holds the value exactly: 1.5 is a half, 100000 a single and 1.1 a
    // double.
    const Row rows[] = {
        {[&] { return uint(0); }, "00"},
        {[&] { return uint(23); }, "17"},
        {[&] { return uint(24); }, "1818"},
        {[&] { return uint(255); }, "18ff"},
        {[&] { return uint(256); }, "190100"},
        {[&] { return uint(65536); }, "1a00010000"},
        {[&] { return uint(0x100000000ull); }, "1b0000000100000000"},
        {[&] { return uint(std::numeric_limits<uint64_t>::max()); }, "1bffffffffffffffff"},
        {[&] { return neg(-1); }, "20"},
        {[&] { return neg(-7); }, "26"},
        {[&] { return neg(-24); }, "37"},
        {[&] { return neg(-25); }, "3818"},
        {[&] { return neg(-257); }, "390100"},
        {[&] { return neg(std::numeric_limits<int64_t>::min()); }, "3b7fffffffffffffff"},
        {[&] { return std::make_unique<TCborByteString>(QByteArray()); }, "40"},
        {[&] { return std::make_unique<TCborByteString>(QByteArray(24, 'x')); }, "5818787878787878787878787878787878787878787878787878"},
        {[&] { return text("\xc3\xbc"); }, "62c3bc"},
        {[&] { return flt(0.0); }, "f90000"},
        {[&] { return flt(-0.0); }, "f98000"},
        {[&] { return flt(1.5); }, "f93e00"},
        {[&] { return flt(65504.0); }, "f97bff"},
        {[&] { return flt(65520.0); }, "fa477ff000"},     // rounds to infinity as a half: single
        {[&] { return flt(100000.0); }, "fa47c35000"},
        {[&] { return flt(1.1); }, "fb3ff199999999999a"},
        {[&] { return flt(3.4028234663852886e+38); }, "fa7f7fffff"},
        {[&] { return flt(1.0e+300); }, "fb7e37e43c8800759c"},
        {[&] { return flt(5.960464477539063e-8); }, "f90001"},
        {[&] { return flt(2.98023223876953125e-8); }, "fa33000000"}, // half of the smallest subnormal
        {[&] { return flt(0.00006103515625); }, "f90400"},
        {[&] { return flt(-4.1); }, "fbc010666666666666"},
        {[&] { return flt(INFINITY); }, "f97c00"},
        {[&] { return flt(-INFINITY); }, "f9fc00"},
        {[&] { return flt(NAN); }, "fb7ff8000000000000"},
        {[&] { return std::make_unique<TCborBoolean>(true); }, "f5"},
        {[&] { return std::make_unique<TCborBoolean>(false); }, "f4"},
        {[&] { return std::make_unique<TCborNULL>(); }, "f6"},
        {[&] { return std::make_unique<TCborSimpleValue>(16); }, "f0"},
        {[&] { return std::make_unique<TCborSimpleValue>(19); }, "f3"},
        {[&] { return std::make_unique<TCborSimpleValue>(32); }, "f820"},
        {[&] {
             auto arr = std::make_unique<TCborArr>();
             arr->Add(uint(1));
             auto inner = std::make_unique<TCborArr>();
             inner->Add(uint(2));
             inner->Add(neg(-3));
             // Add takes over the inner array, so inner must not be used after this line. The
             // expected 8201820222 reads as an array of two holding 1 and an array of two holding
             // 2 and -3 (0x22).
             arr->Add(std::move(inner));
             return arr;
         },
         "8201820222"},
        {[&] {
             // Insertion order kept, duplicate keys kept.
             auto map = std::make_unique<TCborMap>();
             // An encoder that sorted its keys would put 6161 before 6162, and one that merged
             // duplicates would start with a2 instead of a3.
             map->Add(text("b"), uint(1));
             map->Add(text("a"), uint(2));
             map->Add(text("b"), uint(3));
             return map;
         },
         "a3616201616102616203"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hex);
        EXPECT_EQ(row.make()->Encoded().toHex(), QByteArray(row.hex));
    }

    // A map of 23 pairs has the inline count, one of 24 the one-byte form.
    TCborMap map;
    // The keys run from 0 to 22, which makes 23 pairs, the largest count that fits in the lead
    // byte: 0xA0 + 23 = 0xB7.
    for (int i = 0; i < 23; ++i)
        map.Add(uint(uint64_t(i)), uint(0));
    EXPECT_EQ(uint8_t(map.Encoded().at(0)), 0xB7);
    // The 24th pair moves the count into its own byte: 0xB8, then 0x18 = 24.
    map.Add(uint(23), uint(0));
    EXPECT_EQ(map.Encoded().left(2).toHex(), QByteArray("b818"));
}

TEST(Cbor, EncoderRefusals)
{
    // Already holds a byte, so the check after the loop can tell untouched output from output that
    // was cleared or extended.
    QByteArray out("x");
    // In CBOR, 20 to 23 are false, true, null and undefined, 24 to 27 announce following bytes, 28
    // to 30 are reserved and 31 is the break. None may be written as a plain simple value. The
    // neighbours 19 and 32 are encoded in the table of built items.
    for (int v = 20; v <= 31; ++v) {
        try {
            // Construction and encoding share one statement, so the refusal is accepted from
            // either of them.
            TCborSimpleValue(uint8_t(v)).CBOREncode(out);
            ADD_FAILURE() << v;
        } catch (const ECBorNotImplmented& e) {
            EXPECT_EQ(e.Message(), "Simple val type within the defined range of floats and other types");
        }
    }
    EXPECT_EQ(out, QByteArray("x")); // nothing of a refused item is written
    try {
        // Zero belongs to the unsigned item. Here the constructor itself must refuse, so no item
        // with a wrong sign can reach the encoder.
        TCborNegIntItem bad(0);
        ADD_FAILURE();
    } catch (const ECborDecodeError& e) {
        EXPECT_EQ(e.Message(), "Only negative values allowed");
    }
}

// The Part's own decoding vectors and lookups.
TEST(Cbor, DecodingVectorsAndLookups)
{
    // The inner array 820203 is merged into the indefinite one, giving three numbers instead of a
    // number and an array.
    EXPECT_EQ(DecodeAll(Hex("9f01820203ff"))->ToString(), "[1, 2, 3]");
    // Integers and arrays are accepted inside an indefinite array, but a text item is refused,
    // even though the same item is fine in an array with a count.
    EXPECT_EQ(DecodeError<ECborDecodeError>(Hex("9f6161ff")), "Error decoding the array");
    // Two chunks, 01 and 0203, are joined in order into one byte string.
    auto bytes = DecodeAll(Hex("5f4101420203ff"));
    EXPECT_EQ(CborCast<TCborByteString>(bytes.get()).ToBytes().toHex(), "010203");
    // The decoded item is a temporary that lives until the end of this statement. The reference
    // from CborCast must not be kept beyond it, which is why longer checks hold the item in a
    // variable first.
    EXPECT_EQ(CborCast<TCborByteString>(DecodeAll(Hex("40")).get()).Value().size(), 0);
    // The template argument also fixes the exception class here, which the table tests do not
    // check: their handlers take any Exception.
    EXPECT_EQ(DecodeError<ECBorNotImplmented>(Hex("c100")), "Error code $C1 + not implemented");
    EXPECT_EQ(DecodeError<ECBorNotImplmented>(Hex("ff")), "Error code $FF + not implemented");
    EXPECT_EQ(DecodeError<ECBorNotImplmented>(Hex("1c")), "Error code $1C + not implemented");

    // Non-shortest forms are accepted as they come.
    EXPECT_EQ(CborCast<TCborUINTItem>(DecodeAll(Hex("1b0000000000000001")).get()).Value(), 1u);
    // The largest argument that still fits: -1 - (2^63 - 1) = -2^63, the lowest int64.
    EXPECT_EQ(CborCast<TCborNegIntItem>(DecodeAll(Hex("3b7fffffffffffffff")).get()).Value(),
              std::numeric_limits<int64_t>::min());
    // In the two-byte form the value 20 stays a plain simple value and does not become the boolean
    // false, which is f4. The encoder refuses this same value, so such an item can be read but not
    // written again.
    EXPECT_EQ(CborCast<TCborSimpleValue>(DecodeAll(Hex("f814")).get()).Value(), 20);
    // An indefinite chunk may itself be an indefinite string of the same class.
    EXPECT_EQ(DecodeAll(Hex("7f61617f6162ff6163ff"))->ToString(), "\"abc\"");

    // Duplicate keys stay; lookups by text and by the decimal text of integer keys.
    auto item = DecodeAll(Hex("a4010a010b2014616b6163"));
    // map refers into item, so item must stay alive for all the lookups below. The pairs are 1 to
    // 10, 1 to 11, -1 to 1 and "k" to "c", at indexes 0 to 3.
    const TCborMap& map = CborCast<TCborMap>(item.get());
    EXPECT_EQ(map.Count(), 4);
    EXPECT_EQ(map.IndexOfName("1"), 0);
    // With two entries for key 1 the first wins: 10, not 11.
    EXPECT_EQ(CborCast<TCborUINTItem>(map.GetValueByName("1")).Value(), 10u);
    EXPECT_EQ(map.IndexOfName("-1"), 2);
    EXPECT_EQ(map.IndexOfName("k"), 3);
    // Names are compared with case. A name that is not found gives -1 here and a null pointer from
    // GetValueByName, so callers have to test before using the result.
    EXPECT_EQ(map.IndexOfName("K"), -1);
    EXPECT_EQ(map.GetValueByName("2"), nullptr);

    // Bytes after the first item are not read.
    qint64 used = 0;
    auto one = TCborDecoding::DecodeData(Hex("0102"), used);
    EXPECT_EQ(one->ToString(), "1");
    // Reports how far decoding got, which lets a caller find data that follows the item. The
    // authenticator data tests depend on this kind of split between a key and the bytes after it.
    EXPECT_EQ(used, 1);
    QByteArray rest;
    auto first = TCborDecoding::DecodeBase64UrlEx(fl::Base64UrlEncode(Hex("0102")), rest);
    EXPECT_EQ(first->ToString(), "1");
    EXPECT_EQ(rest.toHex(), "02");
    // rest still holds 02 from the call above, so this also shows that leftovers are cleared when
    // nothing follows the item.
    EXPECT_EQ(TCborDecoding::DecodeBase64UrlEx(fl::Base64UrlEncode(Hex("01")), rest)->ToString(), "1");
    EXPECT_TRUE(rest.isEmpty());

    // Base64 and base64url front ends; "-_" and "+/" both reach the same bytes.
    EXPECT_EQ(TCborDecoding::DecodeBase64("Qvv/")->ToString(), "\"-_8\"");
    // Qvv_ decodes to 42 fb ff: a byte string of length 2 holding fb ff, which prints as -_8.
    EXPECT_EQ(TCborDecoding::DecodeBase64Url("Qvv_")->ToString(), "\"-_8\"");
    // Padding is accepted although the URL form normally leaves it out. The single byte 0x40 is an
    // empty byte string.
    EXPECT_EQ(TCborDecoding::DecodeBase64Url("QA==")->ToString(), "\"\"");
    // The base64 front ends turn empty text into a null item, whereas DecodeData throws a read
    // error for empty bytes. Callers of the front ends need a null check as well as an exception
    // handler.
    EXPECT_EQ(TCborDecoding::DecodeBase64Url(""), nullptr);
    EXPECT_EQ(TCborDecoding::DecodeBase64(""), nullptr);
    EXPECT_EQ(TCborDecoding::Decode(nullptr), nullptr);
    EXPECT_THROW(TCborDecoding::DecodeBase64Url("Q*=="), Exception);
    // Five characters can never be valid base64: one character left over after a group of four
    // carries only 6 bits, less than a byte.
    EXPECT_THROW(TCborDecoding::DecodeBase64Url("QQQQQ"), Exception);
}

// Map keys are always printed between quotes, whatever their type, so the number -7 appears as
// "-7". A byte-string key brings its own quotes along, which is why they are doubled in the
// expected text. The slash is escaped too, and control or non-ASCII characters without a short
// form use four upper-case hex digits.
TEST(Cbor, TextForm)
{
    auto map = std::make_unique<TCborMap>();
    map->Add(std::make_unique<TCborUtf8String>(QString::fromUtf8("k\b\t\n\f\r\"/\\\x01\xc3\xa9")),
             std::make_unique<TCborNULL>());
    map->Add(std::make_unique<TCborByteString>(Hex("fbff")), std::make_unique<TCborBoolean>(false));
    map->Add(std::make_unique<TCborNegIntItem>(-7), std::make_unique<TCborFloat>(0.5));
    EXPECT_EQ(map->ToString(),
              "{\"k\\b\\t\\n\\f\\r\\\"\\/\\\\\\u0001\\u00E9\":null,\"\"-_8\"\":false,\"-7\":0.5}");
}

// Outside input: every malformed form fails cleanly with the decoder's errors.
TEST(Cbor, RejectsMalformedInput)
{
    struct Row {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    // Every 0x81 opens an array with one element, which is the next 0x81. The data also ends too
    // early, so the expected message shows that the depth limit is reached before the end of the
    // input.
    const QByteArray deepArrays(10000, char(0x81));
    // Every array opened here is closed again, so nothing but the depth limit can refuse this
    // input.
    const QByteArray deepIndefinite = QByteArray(10000, char(0x9F)) + QByteArray(10000, char(0xFF));
    QByteArray deepMaps;
    // Each a101 is a map with one pair whose key is 1 and whose value is the next map, so the
    // nesting runs through the values.
    for (int i = 0; i < 10000; ++i)
        deepMaps += Hex("a101");
    // Chunks that are themselves indefinite strings recurse as well, so they need the same limit
    // as arrays and maps.
    const QByteArray deepChunks(10000, char(0x5F));
    // Declared sizes are not to be believed: 4G or 2^64 - 1 elements with hardly any bytes behind
    // them must end in an ordinary read error. In bf01ff the break stands where a value is due, so
    // it is reported as an unknown code and does not end the map. Chunks must have the same class
    // as the string around them. The value 3b8000000000000000 is -2^63 - 1, one below the signed
    // 64-bit range.
    const Row rows[] = {
        {"empty", QByteArray(), "Stream read error"},
        {"uint8 cut", Hex("18"), "Stream read error"},
        {"uint16 cut", Hex("1901"), "Stream read error"},
        {"uint64 cut", Hex("1b00000000000000"), "Stream read error"},
        {"negative cut", Hex("3a0000"), "Stream read error"},
        {"half cut", Hex("f900"), "Stream read error"},
        {"double cut", Hex("fb3ff19999"), "Stream read error"},
        {"simple cut", Hex("f8"), "Stream read error"},
        {"bytes cut", Hex("4401020304").left(4), "Stream read error"},
        {"text cut", Hex("6449455446").left(3), "Stream read error"},
        {"bytes 4G length", Hex("5affffffff00"), "Stream read error"},
        {"bytes 2^64-1 length", Hex("5bffffffffffffffff00"), "Stream read error"},
        {"text 2^63 length", Hex("7b800000000000000000"), "Stream read error"},
        {"array 4G count", Hex("9affffffff01"), "Stream read error"},
        {"array 2^64-1 count", Hex("9bffffffffffffffff"), "Stream read error"},
        {"map 4G count", Hex("baffffffff0101"), "Stream read error"},
        {"map 2^64-1 count", Hex("bbffffffffffffffff"), "Stream read error"},
        {"array items missing", Hex("830102"), "Stream read error"},
        {"map value missing", Hex("a20102 03"), "Stream read error"},
        {"indefinite array no break", Hex("9f0102"), "Stream read error"},
        {"indefinite map no break", Hex("bf0102"), "Stream read error"},
        {"indefinite map value missing", Hex("bf01ff"), "Error code $FF + not implemented"},
        {"indefinite bytes no break", Hex("5f4101"), "Stream read error"},
        {"indefinite bytes text chunk", Hex("5f6161ff"), "Invalid class typecast"},
        {"indefinite text bytes chunk", Hex("7f4100ff"), "Invalid class typecast"},
        {"indefinite bytes integer chunk", Hex("5f01ff"), "Invalid class typecast"},
        {"indefinite text array chunk", Hex("7f80ff"), "Invalid class typecast"},
        {"indefinite bytes chunk cut", Hex("5f4301"), "Stream read error"},
        {"indefinite array map item", Hex("9fa0ff"), "Error decoding the array"},
        {"indefinite array float item", Hex("9ff93c00ff"), "Error decoding the array"},
        {"tag inside array", Hex("82c001"), "Error code $C0 + not implemented"},
        {"break at top", Hex("ff"), "Error code $FF + not implemented"},
        {"reserved 1F", Hex("1f"), "Error code $1F + not implemented"},
        {"reserved 3C", Hex("3c"), "Error code $3C + not implemented"},
        {"reserved 5C", Hex("5c"), "Error code $5C + not implemented"},
        {"reserved 7E", Hex("7e"), "Error code $7E + not implemented"},
        {"reserved 9C", Hex("9c"), "Error code $9C + not implemented"},
        {"reserved BE", Hex("be"), "Error code $BE + not implemented"},
        {"reserved FC", Hex("fc"), "Error code $FC + not implemented"},
        {"negative beyond 64 bits", Hex("3b8000000000000000"), "Only negative values allowed"},
        {"arrays 10000 deep", deepArrays, "CBOR nesting too deep"},
        {"indefinite arrays 10000 deep", deepIndefinite, "CBOR nesting too deep"},
        {"maps 10000 deep", deepMaps, "CBOR nesting too deep"},
        {"indefinite chunks 10000 deep", deepChunks, "CBOR nesting too deep"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            // The item is discarded; only the exception matters. The handler takes Exception, so a
            // failure of an unrelated type, such as a failed allocation, would escape and fail the
            // test.
            TCborDecoding::DecodeData(row.bytes);
            ADD_FAILURE() << "decoded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(row.message));
        }
    }
    // Nesting up to the bound still decodes.
    QByteArray deepest(TCborDecoding::MaxDepth, char(0x81));
    // The innermost array needs one element, otherwise the input would end too early and fail for
    // a different reason than depth.
    deepest += char(0x01);
    EXPECT_NO_THROW(DecodeAll(deepest));
    // One more level than above, again with a proper element inside, so depth is the only
    // difference between the accepted and the refused input.
    EXPECT_THROW(TCborDecoding::DecodeData(QByteArray(TCborDecoding::MaxDepth + 1, char(0x81)) + char(0x01)),
                 ECborDecodeError);
}

TEST(Cbor, WrapStreamIsReadOnly)
{
    const char data[] = "\x01\x02\x03";
    // The array holds four bytes with its terminator; the length of 3 keeps that last zero out of
    // the stream.
    TWrapMemoryStream s(data, 3);
    EXPECT_THROW(s.Write(data, 1), Exception);
    uint8_t buf[4];
    // Read gives what is left, 3 of the 4 bytes asked for, without an error. ReadBuffer must
    // deliver the full amount, so at the end of the data it throws even for one byte.
    EXPECT_EQ(s.Read(buf, 4), 3);
    EXPECT_THROW(s.ReadBuffer(buf, 1), ECborReadError);
    // A stream positioned mid-buffer decodes from there.
    s.SetPosition(1);
    EXPECT_EQ(TCborDecoding::Decode(&s)->ToString(), "2");
    // Only the byte at index 1 was consumed, so the stream stands at the 03 and a further item
    // could be decoded from there.
    EXPECT_EQ(s.Position(), 2);
}
