/*
 * Checks the binary property stream that stores entries, from single values up to whole item
 * trees. Ten-byte floats are converted both ways first, then integers, strings and floats go
 * through TComponentWriter and TComponentReader. The object tests let Info2ItemTable() drive
 * WriteObjectProps and ReadObjectProps, which have to agree on names, value forms and list ends. A
 * reader moves forward through its bytes, so values must be read in the order they were written.
 * The last test cuts, damages and over-nests a stream and expects EReadError or a contained
 * change.
 */
#include "model/flComponentStream.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flPropertyTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

using namespace fl::dfm;

namespace {

// Returns the ten bytes DoubleToExtended produces, so they can be compared as hex or handed back
// to ExtendedToDouble.
QByteArray Ext(double v)
{
    uint8_t b[10];
    DoubleToExtended(v, b);
    return QByteArray(reinterpret_cast<const char*>(b), 10);
}

TEST(ExtendedFloat, KnownBytesAndRoundTrip)
{
    // The bytes are little-endian: eight of mantissa with an explicit leading 1 bit, then two of
    // sign and exponent. -2.5 is -1.25 * 2^1, so the mantissa is A000000000000000 and the last
    // word is 4000 with the sign bit set, C000, stored as 00c0.
    EXPECT_EQ(Ext(1.0).toHex(), "0000000000000080ff3f");
    EXPECT_EQ(Ext(-2.5).toHex(), "00000000000000a000c0");
    EXPECT_EQ(Ext(0.0).toHex(), "00000000000000000000");
    // The list covers the edges: a negative zero, a subnormal (1e-310), the largest and the
    // smallest normal double, and infinity.
    const double values[] = {0.0, -0.0, 1.0, 45000.5, 44197.99998842592, 1e-310, DBL_MAX, DBL_MIN,
                             -123456.789, std::numeric_limits<double>::infinity()};
    for (double v : values) {
        const QByteArray e = Ext(v);
        const double back = ExtendedToDouble(reinterpret_cast<const uint8_t*>(e.constData()));
        // Bits are compared because == would accept 0.0 for -0.0 and hide a lost sign.
        EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << v;
#if LDBL_MANT_DIG == 64
        long double ld = v;
        EXPECT_EQ(0, std::memcmp(&ld, e.constData(), 10)) << v; // matches the x87 format
#endif
    }
    // NaN equals nothing, itself included, so it stays out of the list above and is checked only
    // for still being a NaN.
    const QByteArray nan = Ext(std::nan(""));
    EXPECT_TRUE(std::isnan(ExtendedToDouble(reinterpret_cast<const uint8_t*>(nan.constData()))));
}

// Needs a long double with a 64-bit mantissa to build its input; on other platforms the body is
// empty and the test passes.
TEST(ExtendedFloat, ReadingRoundsToNearest)
{
#if LDBL_MANT_DIG == 64
    // 1 + 2^-53 + 2^-63 lies above the halfway point between two doubles.
    const long double ld = 1.0L + std::ldexp(1.0L, -53) + std::ldexp(1.0L, -63);
    uint8_t b[10];
    std::memcpy(b, &ld, 10);
    EXPECT_EQ(ExtendedToDouble(b), double(ld));
    // Without the 2^-63 bit the value would be an exact tie, and ties-to-even would give 1.0.
    // Reading must take that lowest bit into account and go up to the next double.
    EXPECT_EQ(ExtendedToDouble(b), 1.0 + std::ldexp(1.0, -52));
#endif
}

TEST(ComponentStream, IntegerWidthsAndStringForms)
{
    // A tag byte comes first, then the value in little-endian order, in the narrowest width that
    // holds it: 02 for one byte, 03 for two, 04 for four, 13 for eight. 127 still fits one signed
    // byte, 128 does not and becomes 03 8000; 70000 is 0x11170 and becomes 04 70110100.
    struct Case {
        int64_t value;
        const char* hex;
    } cases[] = {{0, "0200"},        {-128, "0280"},          {127, "027f"},          {128, "038000"},
                 {-32769, "04ff7fffff"}, {70000, "0470110100"}, {int64_t(1) << 40, "130000000000010000"}};
    for (const Case& c : cases) {
        QByteArray out;
        TComponentWriter w(out);
        w.WriteInteger(c.value);
        EXPECT_EQ(out.toHex(), c.hex) << c.value;
        TComponentReader r(out);
        EXPECT_EQ(r.ReadInteger(), c.value);
    }
    // The tag depends on length and content. 300 plain characters are too many for a one-byte
    // length. "Grüße" takes 7 bytes in UTF-8 against 10 in UTF-16, "日本語" takes 9 against 6, and
    // the expected tag is that of the shorter form.
    struct SCase {
        QString text;
        uint8_t tag;
    } strings[] = {{"plain", vaString}, {QString(300, u'a'), vaLString}, {QStringLiteral("Grüße"), vaUTF8String},
                   {QStringLiteral("日本語"), vaWString}, {QString(), vaString}};
    for (const SCase& s : strings) {
        QByteArray out;
        TComponentWriter w(out);
        w.WriteString(s.text);
        EXPECT_EQ(uint8_t(out[0]), s.tag) << s.text.toStdString();
        TComponentReader r(out);
        EXPECT_EQ(r.ReadString(), s.text);
        // The reader must stop exactly behind the string, or the next value in a real stream would
        // be misread.
        EXPECT_EQ(r.Position(), out.size());
    }
}

TEST(ComponentStream, ReadsOtherFloatAndOrdinalForms)
{
    // vaDouble, vaSingle, vaCurrency and an integer all read as floats.
    QByteArray in;
    double d = 12.25;
    in.append(char(vaDouble)).append(reinterpret_cast<const char*>(&d), 8);
    float f = 0.5f;
    in.append(char(vaSingle)).append(reinterpret_cast<const char*>(&f), 4);
    // Currency is an integer count of ten-thousandths: 123400 / 10000 = 12.34.
    int64_t c = 123400; // 12.34
    in.append(char(vaCurrency)).append(reinterpret_cast<const char*>(&c), 8);
    in.append(QByteArray::fromHex("0207"));
    in.append(QByteArray::fromHex("0403000000")); // Int32 form of a small value
    TComponentReader r(in);
    EXPECT_EQ(r.ReadFloat(), 12.25);
    EXPECT_EQ(r.ReadFloat(), 0.5);
    // 12.34 has no exact binary form, so this one allows rounding error; the other values are
    // exact.
    EXPECT_DOUBLE_EQ(r.ReadFloat(), 12.34);
    EXPECT_EQ(r.ReadFloat(), 7.0);
    EXPECT_EQ(r.ReadInteger(), 3);
}

TEST(ComponentStream, EntryPropertiesRoundTripAndSkipDefaults)
{
    TInfo2Items list;
    TInfo2Item* folder = list.Add();
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("Bank"));
    TInfo2Item* e = folder->SubItems().AddEntry(icCreditCard);
    e->SetID(QStringLiteral("Card ü"));
    e->SetPass(QStringLiteral("s3cr<et"));
    e->SetLogin(QStringLiteral("me"));
    e->SetTemplate(QStringLiteral("<PASS><ENTER>"));
    TInfo2Item* plain = folder->SubItems().AddEntry(icPassword);
    plain->SetTemplate(QStringLiteral("<user><tab><pass><enter>")); // the default in another case
    e->GetFields()[0]->SetValue(QStringLiteral("4111111111111111"));
    TTANItem* tan = e->TANs().Add();
    tan->SNumber = QStringLiteral("1");
    tan->SetValue(QStringLiteral("123456"));
    tan->Amount = 123400;
    tan->Used = 45000.25;
    e->SetURLs({QStringLiteral("https://a.example"), QStringLiteral("https://b.example")});
    e->SetTotpPeriod(60);
    // All 32 bits are set, so the value must come back as unsigned and not as -1.
    e->SetUseTabs(0xFFFFFFFFu);

    QByteArray out;
    TComponentWriter w(out);
    // A collection is a start mark, then for each item a start mark, its properties and a list
    // end, then one more list end for the collection. WriteObjectProps leaves the item's end to
    // its caller, but writes nested collections such as SubItems itself.
    w.WriteCollectionStart();
    for (int i = 0; i < list.Count(); ++i) {
        w.WriteItemStart();
        WriteObjectProps(w, Info2ItemTable(), list[i]);
        w.WriteListEnd();
    }
    w.WriteListEnd();
    // \x08 is the length byte before the eight-letter name, so property names are counted and not
    // text inside a value.
    EXPECT_EQ(out.count("\x08Template"), 2) << "the folder's empty text and the custom one, not the default";
    EXPECT_FALSE(out.contains("Importance"));
    EXPECT_TRUE(out.contains("URLs.Strings"));

    TInfo2Items back;
    TComponentReader r(out);
    // ReadItemStart returns false at the collection's list end and consumes it, which is why the
    // position then equals the size.
    r.ReadCollectionStart();
    while (r.ReadItemStart()) ReadObjectProps(r, Info2ItemTable(), back.Add());
    EXPECT_EQ(r.Position(), out.size());
    ASSERT_EQ(back.Count(), 1);
    ASSERT_EQ(back[0]->SubItems().Count(), 2);
    EXPECT_TRUE(back[0]->SubItems()[1]->Template().isEmpty()) << "the constructor's value";
    const TInfo2Item* b = back[0]->SubItems()[0];
    EXPECT_EQ(b->CountDifferences(*e), 0);
    EXPECT_EQ(b->GetPass(), QStringLiteral("s3cr<et"));
    EXPECT_EQ(b->InfoClass(), icCreditCard);
    EXPECT_EQ(b->GetFields().Count(), e->GetFields().Count());
    EXPECT_EQ(b->GetFields()[0]->GetValue(), QStringLiteral("4111111111111111"));
    EXPECT_EQ(b->TANs()[0]->Amount, 123400);
    EXPECT_EQ(b->TANs()[0]->Used, 45000.25);
    EXPECT_EQ(b->UseTabs(), 0xFFFFFFFFu);
    EXPECT_EQ(b->TotpPeriod(), 60);
    EXPECT_EQ(b->URLs().size(), 2);
}

TEST(ComponentStream, UnknownPropertyFailsAndOldPropertiesAreRead)
{
    QByteArray out;
    TComponentWriter w(out);
    w.IntegerProp(QStringLiteral("Group"), 4); // written by older versions only
    // Nothing is asserted about this property; it only has to be accepted without an error.
    w.BooleanProp(QStringLiteral("Expired"), true);
    w.StringProp(QStringLiteral("WebFormData"), QStringLiteral("<form/>"));
    w.WritePropName(QStringLiteral("CustomImageData.Data"));
    w.WriteSizedBinary(QByteArray("xyz"));
    w.WriteListEnd();
    TInfo2Item item;
    TComponentReader r(out);
    ReadObjectProps(r, Info2ItemTable(), &item);
    EXPECT_EQ(item.Group(), 4);
    EXPECT_EQ(item.WebFormData(), QStringLiteral("<form/>"));

    QByteArray bad;
    TComponentWriter wb(bad);
    wb.IntegerProp(QStringLiteral("NoSuchProperty"), 1);
    wb.WriteListEnd();
    TComponentReader rb(bad);
    EXPECT_THROW(ReadObjectProps(rb, Info2ItemTable(), &item), EReadError);
}

// The stream carries no checksum: a damaged byte inside a value can only change that value. So a
// damaged stream is refused with EReadError, or it reads: then never past its end, with every
// property before the damaged one as written. A stream cut anywhere misses its list end and is
// always refused.
TEST(ComponentStream, HostileInputNeverReadsOutOfBounds)
{
    TInfo2Item e;
    e.SetID(QStringLiteral("entry"));
    e.SetPass(QStringLiteral("pw"));
    e.TANs().Add()->SetValue(QStringLiteral("1"));
    e.SetURLs({QStringLiteral("u")});
    auto written = [](TInfo2Item& item) {
        QByteArray bytes;
        TComponentWriter w(bytes);
        WriteObjectProps(w, Info2ItemTable(), &item);
        w.WriteListEnd();
        return bytes;
    };
    const QByteArray good = written(e);
    // Where each property starts, read from the intact stream.
    std::vector<int64_t> starts;
    {
        TComponentReader r(good);
        // The position is taken before the name is read, so each offset points at the name's
        // length byte. An empty name is the list end.
        for (int64_t at = r.Position(); !r.ReadPropName().isEmpty(); at = r.Position()) {
            starts.push_back(at);
            r.SkipValue();
        }
        ASSERT_EQ(r.Position(), good.size());
        ASSERT_GE(starts.size(), 4u);
    }
    // Finds the last property starting at or before byte i: with starts 0, 10 and 25, byte 12
    // belongs to 10. The first start is 0, so there is always an element to step back to.
    auto propertyAt = [&](int64_t i) { return *(std::upper_bound(starts.begin(), starts.end(), i) - 1); };

    for (int cut = 0; cut < good.size(); ++cut) {
        TInfo2Item item;
        TComponentReader r(good.constData(), cut);
        EXPECT_THROW(ReadObjectProps(r, Info2ItemTable(), &item), EReadError) << "cut at " << cut;
    }
    int refused = 0;
    int harmless = 0;
    for (int i = 0; i < good.size(); ++i)
        for (uint8_t x : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            QByteArray bad = good;
            bad[i] = char(bad[i] ^ x);
            TInfo2Item item;
            TComponentReader r(bad);
            try {
                ReadObjectProps(r, Info2ItemTable(), &item);
            } catch (const EReadError&) {
                ++refused;
                continue;
            }
            EXPECT_LE(r.Position(), bad.size()) << "byte " << i << " ^ " << int(x);
            // Writing the damaged item again makes the comparison simple: equal bytes mean that
            // the damage had no effect on the item.
            const QByteArray again = written(item);
            if (again == good) {
                ++harmless; // bits below a double's precision in an extended value
                continue;
            }
            // Length of the common prefix. It must reach at least the start of the damaged
            // property, since what lies before was read from intact bytes.
            qsizetype same = 0;
            while (same < again.size() && again[same] == good[same]) ++same;
            EXPECT_GE(same, propertyAt(i)) << "byte " << i << " ^ " << int(x) << " changed an earlier property";
        }
    // Both outcomes occur, so neither branch is dead.
    EXPECT_GT(refused, 0);
    EXPECT_GT(harmless, 0);

    // Deeply nested collections are refused, not followed until the stack runs out.
    QByteArray deep;
    // Eleven bytes open one level: the length byte, "SubItems", the collection tag and an item
    // start. Nothing is closed, so each repetition nests one deeper.
    for (int i = 0; i < 5000; ++i) deep.append("\x08SubItems\x0e\x01", 11);
    TInfo2Item item;
    TComponentReader r(deep);
    EXPECT_THROW(ReadObjectProps(r, Info2ItemTable(), &item), EReadError);
}

} // namespace
