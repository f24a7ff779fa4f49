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

TEST(StrictJsonTest, SetReplacesInPlaceAndRemoveTakesOut)
{
    TJsonNode n = TJsonNode::Parse(R"({"a":1,"b":2,"c":3})");
    n.Set(QStringLiteral("a"), TJsonNode("x"));
    n.Set(QStringLiteral("d"), TJsonNode(4));
    EXPECT_TRUE(n.Remove(QStringLiteral("b")));
    EXPECT_FALSE(n.Remove(QStringLiteral("b")));
    EXPECT_EQ(n.ToJson(), QByteArray(R"({"a":"x","c":3,"d":4})"));
}
