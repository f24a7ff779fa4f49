// The strict reader of the add-on requests: order kept, anything doubtful refused.
#include "passkeys/flJson.h"

#include <gtest/gtest.h>

TEST(StrictJsonTest, KeepsOrderAndWritesBackTheSameText)
{
    const QByteArray text = R"({"z":1,"a":[true,false,null,-2.5,"\u00e9\n"],"m":{"y":"\"q\"","b":{}}})";
    const TJsonNode n = TJsonNode::Parse(text);
    EXPECT_EQ(n.NameAt(0), QStringLiteral("z"));
    EXPECT_EQ(n.Find(QStringLiteral("z"))->AsInteger(), 1);
    EXPECT_EQ(n.ToJson(), QByteArray(R"({"z":1,"a":[true,false,null,-2.5,")") + "\xC3\xA9" + R"(\n"],"m":{"y":"\"q\"","b":{}}})");
}

TEST(StrictJsonTest, RefusesWhatIsNotExactlyOneValidValue)
{
    QByteArray deep;
    for (int i = 0; i < 65; ++i) deep += '[';
    for (int i = 0; i < 65; ++i) deep += ']';
    QByteArray limit = deep.mid(1, 128);
    EXPECT_NO_THROW(TJsonNode::Parse(limit)); // 64 levels are fine
    for (const QByteArray& bad :
         {QByteArray(R"({"cmd":"a","cmd":"b"})"), QByteArray(R"({"a":1} x)"), QByteArray(R"({"a":1}{})"), deep,
          QByteArray(""), QByteArray(R"({"a":01})"), QByteArray(R"({"a":"tab	"})"), QByteArray("{\"a\":\"\xC3\"}"),
          QByteArray(R"({'a':1})"), QByteArray(R"({"a":1,})"), QByteArray(R"([1,])"), QByteArray("\xEF\xBB\xBF{}"),
          QByteArray(R"({"a":"\x"})"), QByteArray(R"({"a":tru})")})
        EXPECT_THROW(TJsonNode::Parse(bad), EJSONException) << bad.constData();
}

// A name given twice is found wherever the two stand, in small objects and in large ones (whose
// names the reader looks up in a set), also when they differ only in an escape.
TEST(StrictJsonTest, DuplicateNamesAreFoundInObjectsOfAnySize)
{
    const auto object = [](int members, const QByteArray& last) {
        QByteArray text = "{";
        for (int i = 0; i < members; ++i) text += "\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        return text + last + "}";
    };
    for (const int members : {1, 14, 15, 16, 17, 5000}) {
        SCOPED_TRACE(members);
        const TJsonNode n = TJsonNode::Parse(object(members, R"("last":true)"));
        ASSERT_EQ(n.Count(), members + 1);
        EXPECT_EQ(n.NameAt(members), QStringLiteral("last"));
        EXPECT_EQ(n.NameAt(members - 1), QStringLiteral("m%1").arg(members - 1));
        for (const QByteArray& twice : {QByteArray(R"("m0":0)"), "\"m" + QByteArray::number(members - 1) + "\":0",
                                        QByteArray(R"("\u006d0":0)")})
            EXPECT_THROW(TJsonNode::Parse(object(members, twice)), EJSONException) << twice.constData();
    }
}

TEST(StrictJsonTest, SetReplacesInPlaceAndRemoveTakesOut)
{
    TJsonNode n = TJsonNode::Parse(R"({"a":1,"b":2,"c":3})");
    n.Set(QStringLiteral("a"), TJsonNode("x"));
    n.Set(QStringLiteral("d"), TJsonNode(4));
    EXPECT_TRUE(n.Remove(QStringLiteral("b")));
    EXPECT_FALSE(n.Remove(QStringLiteral("b")));
    EXPECT_EQ(n.ToJson(), QByteArray(R"({"a":"x","c":3,"d":4})"));
}

// Long strings of an owning text stay in it; they must read and write exactly as copied ones do.
TEST(StrictJsonTest, LongStringsReadAndWriteAsCopiedOnes)
{
    const QByteArray plain(3000, 'p');
    const QByteArray e = "\xC3\xA9";                 // é
    const QByteArray bom = "\xEF\xBB\xBF";           // U+FEFF at the start
    const QByteArray astral = "\xF0\x9F\x94\x91";    // U+1F511, a surrogate pair
    const std::vector<QByteArray> values = {
        plain, plain + e + plain, bom + plain, plain + astral, plain + "\\\"q\\\"" + plain, plain + "\\u00e9",
        plain + "/\x7F", QByteArray(1023, 'a'), QByteArray(1024, 'a'), QByteArray(1025, 'b') + e,
    };
    for (const QByteArray& value : values) {
        const QByteArray text = R"({"a":")" + value + R"(","b":[")" + value + R"("]})";
        // The same text without an owner (nothing shared) is the reference.
        const TJsonNode copied = TJsonNode::Parse(QByteArray::fromRawData(text.constData(), text.size()));
        TJsonNode shared;
        {
            QByteArray owner = "xx" + text + "yy";
            shared = TJsonNode::Parse(owner, 2, text.size());
        } // the tree outlives the caller's text
        const QString expected = copied.Find(QStringLiteral("a"))->AsString();
        EXPECT_EQ(shared.Find(QStringLiteral("a"))->AsString(), expected) << value.left(40).constData();
        EXPECT_EQ(shared.Find(QStringLiteral("b"))->At(0).AsString(), expected);
        for (bool ascii : {false, true}) {
            EXPECT_EQ(shared.ToJson(ascii), copied.ToJson(ascii)) << value.left(40).constData() << ascii;
            QByteArray appended = "<";
            shared.AppendJson(appended, ascii);
            EXPECT_EQ(appended, "<" + copied.ToJson(ascii));
        }
        // Wiping lets go of the text: the strings are empty afterwards.
        TJsonNode wiped = shared;
        wiped.WipeStrings();
        EXPECT_EQ(wiped.ToJson(), QByteArray(R"({"a":"","b":[""]})"));
        EXPECT_EQ(shared.Find(QStringLiteral("a"))->AsString(), expected);
    }
}

// The word-wise scan must stop at every byte that needs care, wherever it falls in a word.
TEST(StrictJsonTest, LongStringsRefuseControlCharactersAndEndAtTheirQuoteAnywhere)
{
    for (int at = 1020; at < 1040; ++at) {
        QByteArray value(2000, 'v');
        value[at] = '\x1F';
        EXPECT_THROW(TJsonNode::Parse(R"({"a":")" + value + "\"}"), EJSONException) << at;
        value[at] = '"';
        EXPECT_THROW(TJsonNode::Parse(R"({"a":")" + value + "\"}"), EJSONException) << at;
        const TJsonNode n = TJsonNode::Parse(R"({"a":")" + value.left(at) + R"(","b":1})");
        EXPECT_EQ(n.Find(QStringLiteral("a"))->AsString(), QString(at, QLatin1Char('v'))) << at;
        EXPECT_EQ(n.Find(QStringLiteral("b"))->AsInteger(), 1);
    }
    EXPECT_THROW(TJsonNode::Parse(R"({"a":")" + QByteArray(3000, 'v')), EJSONException);
    EXPECT_THROW(TJsonNode::Parse(R"({"a":")" + QByteArray(3000, 'v') + "\xC3\"}"), EJSONException);
}
