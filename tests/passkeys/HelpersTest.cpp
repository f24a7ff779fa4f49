/*
 * Pins down the passkey helpers for Base64 in both alphabets, for JSON that is written in a fixed
 * member order, and for lookups by dotted path. The expected texts and bytes are written out by
 * hand, so encoding and decoding are checked against fixed values and not merely against each
 * other. Bad input must surface as an exception.
 */
#include "passkeys/flBase64Url.h"
#include "passkeys/flJson.h"

#include "PasskeyTestUtil.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

TEST(PasskeyHelpers, Base64Url)
{
    // These bytes split into the six-bit values 62, 63, 60, 0, 63 and 32, so the text holds both
    // characters in which the two alphabets differ. Four bytes also leave a short last group,
    // which is where padding matters.
    const QByteArray bytes = QByteArray::fromHex("fbff00fe");
    EXPECT_EQ(fl::Base64UrlEncode(bytes), "-_8A_g");
    EXPECT_EQ(fl::Base64UrlEncode(QByteArray()), "");
    for (const char* text : {"-_8A_g", "-_8A_g==", "+/8A/g", "+/8A/g=="})
        EXPECT_EQ(fl::Base64UrlDecode(QString::fromLatin1(text)), bytes) << text;
    EXPECT_EQ(fl::Base64Decode("+/8A/g=="), bytes);
    EXPECT_TRUE(fl::Base64UrlDecode("").isEmpty());
    // One or five characters leave a single character in the last group: six bits, too few for a
    // byte.
    for (const char* bad : {"A", "AB=C", "AB C", "A\xc3\xa9", "-_8A_g=x", "AAAAA"}) {
        EXPECT_THROW(fl::Base64UrlDecode(QString::fromUtf8(bad)), Exception) << bad;
    }
    EXPECT_THROW(fl::Base64Decode("-_8A"), Exception);
}

// The strict mode takes only the one spelling of each value; what the lenient mode forgives fails.
TEST(PasskeyHelpers, Base64UrlStrictModeHasOneSpellingPerValue)
{
    const auto strict = fl::TBase64Url::Strict;
    EXPECT_EQ(fl::Base64UrlDecode("-_8A_g", strict), QByteArray::fromHex("fbff00fe"));
    EXPECT_EQ(fl::Base64UrlDecode("_-8", strict), QByteArray::fromHex("ffef"));
    EXPECT_EQ(fl::Base64UrlDecode("QQ", strict), QByteArray("A"));
    EXPECT_TRUE(fl::Base64UrlDecode("", strict).isEmpty());
    // QQ and QR carry the same byte 0x41 in their first eight bits; R only sets one of the four
    // spare bits, which must be zero here.
    const struct {
        const char* Text;
        const char* Why;
    } refused[] = {
        {"-_8A_g==", "padding"},     {"+/8A/g", "standard alphabet"}, {"QR", "low bits of a 2-character group"},
        {"_-9", "low bits of a 3-character group"}, {"A", "length"},  {"AB C", "blank"},
        {"A\xc3\xa9", "beyond ASCII"}, {"QQ=x", "misplaced ="},
    };
    for (const auto& r : refused)
        EXPECT_THROW(fl::Base64UrlDecode(QString::fromUtf8(r.Text), strict), Exception) << r.Why;
    // The lenient mode takes the spellings the strict one refuses for the same bytes.
    EXPECT_EQ(fl::Base64UrlDecode("-_8A_g=="), QByteArray::fromHex("fbff00fe"));
    EXPECT_EQ(fl::Base64UrlDecode("+/8A/g"), QByteArray::fromHex("fbff00fe"));
}

// Members stay in the order they were added; the ASCII form escapes like client data needs.
TEST(PasskeyHelpers, OrderedJson)
{
    TJsonNode o = TJsonNode::Object();
    o.Add("type", "webauthn.get");
    o.Add("challenge", "q-_w");
    o.Add("origin", QString::fromUtf8("https://b\xc3\xbc.example/\x01"));
    o.Add("crossOrigin", false);
    // Add returns a reference to the stored node, so the array is filled in place after it has
    // joined the object.
    TJsonNode& nested = o.Add("z", TJsonNode::Array());
    nested.Append(1);
    nested.Append(qint64(-1) << 40);
    nested.Append(0.5);
    nested.Append(TJsonNode());
    EXPECT_EQ(o.ToJson(true), "{\"type\":\"webauthn.get\",\"challenge\":\"q-_w\",\"origin\":\"https://b\\u00FC.example/\\u0001\","
                              "\"crossOrigin\":false,\"z\":[1,-1099511627776,0.5,null]}");
    // Without the ASCII rule only control characters are escaped.
    EXPECT_TRUE(o.ToJson(false).contains("\"https://b\xc3\xbc.example/\\u0001\""));
    // Parsed back by Qt it is the same data.
    const QJsonObject back = QJsonDocument::fromJson(o.ToJson(true)).object();
    EXPECT_EQ(back.value("origin").toString(), QString::fromUtf8("https://b\xc3\xbc.example/\x01"));

    const QJsonObject root = QJsonDocument::fromJson(R"({"a":{"b":{"c":5}},"d":[1]})").object();
    EXPECT_EQ(JsonPath(root, "a.b.c").toInt(), 5);
    EXPECT_TRUE(JsonPath(root, "a.x.c").isUndefined());
    // Path steps name object members only, so 0 does not index the array.
    EXPECT_TRUE(JsonPath(root, "d.0").isUndefined());
    EXPECT_EQ(JsonRequired(root, "a.b").toObject().value("c").toInt(), 5);
    // The message must carry the full path, which EXPECT_THROW could not check.
    try {
        JsonRequired(root, "a.b.x");
        ADD_FAILURE();
    } catch (const EJSONException& e) {
        EXPECT_EQ(e.Message(), "Value 'a.b.x' not found.");
    }
}
