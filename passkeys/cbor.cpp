/*
 * Converts between CBOR bytes and a tree of TCborItem objects, and renders that tree as JSON-like
 * text. For encoding, each item appends its own head and content to a byte array, and containers
 * do the same for their children in order. For decoding, DecodeItem peeks at the initial byte and
 * picks a handler from a 256-entry table; the handler reads that byte again, and container
 * handlers call DecodeItem for their contents with a depth one higher. Malformed or unsupported
 * input ends in an exception, so a caller never receives a partly built tree. TCborDecoding offers
 * the entry points for streams, buffers and Base64 text.
 */
#include "passkeys/cbor.h"

#include "passkeys/flBase64Url.h"
#include "passkeys/flJson.h"

#include <array>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Encoding

namespace {

// Writes the low bytes of v, highest first: 500 in two bytes gives 01 F4.
void PutBigEndian(QByteArray& out, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Initial byte with the shortest argument form.
void PutHead(QByteArray& out, uint8_t major, uint64_t n)
{
    // The major type fills the top three bits and the low five hold the value or its width. Major
    // type 2 with n = 500 gives 59 01 F4, while n = 23 still fits into the initial byte.
    const uint8_t m = uint8_t(major << 5);
    if (n < 24) {
        out.append(char(m | n));
    } else if (n <= 0xFF) {
        out.append(char(m | 24));
        PutBigEndian(out, n, 1);
    } else if (n <= 0xFFFF) {
        out.append(char(m | 25));
        PutBigEndian(out, n, 2);
    } else if (n <= 0xFFFFFFFFull) {
        out.append(char(m | 26));
        PutBigEndian(out, n, 4);
    } else {
        out.append(char(m | 27));
        PutBigEndian(out, n, 8);
    }
}

// Strings, arrays and maps never use the 8-byte length form.
void PutLengthHead(QByteArray& out, uint8_t major, uint64_t n, const char* tooLong)
{
    // Checked before anything is appended, so a refused item leaves no stray head in the output.
    if (n > 0xFFFFFFFFull)
        throw ECBorNotImplmented(QString::fromLatin1(tooLong));
    PutHead(out, major, n);
}

uint32_t FloatBits(float f)
{
    uint32_t u;
    // memcpy reads the bit pattern without breaking the aliasing rules, as a pointer cast would.
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Rounds to the nearest half, so the result may differ from the input. TCborFloat::CBOREncode
// converts it back and compares before using it.
uint16_t SingleToHalf(float value)
{
    const uint32_t f = FloatBits(value);
    const uint16_t sign = uint16_t((f >> 16) & 0x8000);
    const int exp = int((f >> 23) & 0xFF);
    uint32_t mant = f & 0x7FFFFF;
    if (exp == 0xFF) {
        if (mant == 0)
            return sign | 0x7C00;
        uint16_t top = uint16_t(mant >> 13);
        // When the top ten bits of a NaN are zero, 0x200 is set instead; a zero mantissa would
        // mean infinity.
        return sign | 0x7C00 | (top ? top : 0x200);
    }
    // Changes the exponent bias from 127 to 15: 1.0 has exp 127 and gets e = 15.
    const int e = exp - 127 + 15;
    // Too large for a half, so it becomes infinity: 100000 has exp 143, which gives e = 31.
    if (e >= 31)
        return sign | 0x7C00;
    if (e <= 0) {
        // Less than half of the smallest subnormal, so only the sign is left.
        if (e < -10)
            return sign;
        // Makes the implicit leading one explicit, since subnormal halves do not have it.
        mant |= 0x800000;
        // For 2^-15 e is 0 and the shift 14, so 0x800000 becomes 0x200, that is 512 * 2^-24.
        const int shift = 14 - e;
        uint32_t half = mant >> shift;
        if ((mant >> (shift - 1)) & 1)
            ++half; // round half up
        return uint16_t(sign | half);
    }
    // 1.5 has e = 15 and mantissa 0x400000, so this gives 0x3C00 | 0x200 = 0x3E00.
    uint32_t half = sign | uint32_t(e << 10) | (mant >> 13);
    if (mant & 0x1000)
        ++half; // a carry runs into the exponent; 0x7C00 is infinity
    return uint16_t(half);
}

// Exact for finite values, as a double holds any half. 0x3E00 has exp 15 and mant 512, so v is
// 1536 * 2^-10 = 1.5.
double HalfToDouble(uint16_t h)
{
    const int exp = (h >> 10) & 0x1F;
    const int mant = h & 0x3FF;
    double v;
    if (exp == 0)
        v = std::ldexp(mant, -24);
    else if (exp != 31)
        v = std::ldexp(mant + 1024, exp - 25);
    else
        v = mant == 0 ? INFINITY : NAN;
    // The sign is applied last, so 0x8000 comes back as negative zero.
    return (h & 0x8000) ? -v : v;
}

} // namespace

QString TCborItem::ToString() const
{
    return QStringLiteral("Type: %1").arg(int(fCBORType));
}

QByteArray TCborItem::Encoded() const
{
    QByteArray out;
    CBOREncode(out);
    return out;
}

TCborItemPtr TCborItemList::Extract(int index)
{
    // at() throws for a bad index, negative ones included, before the list is changed. The caller
    // becomes the owner, and later items move down by one.
    TCborItemPtr item = std::move(fItems.at(size_t(index)));
    fItems.erase(fItems.begin() + index);
    return item;
}

void TCborItemList::MoveItemsTo(TCborItemList& target)
{
    // target must be another list, because this one is emptied at the end.
    target.fItems.reserve(target.fItems.size() + fItems.size());
    for (auto& item : fItems)
        target.fItems.push_back(std::move(item));
    fItems.clear();
}

void TCborItemList::Encode(QByteArray& toStream) const
{
    // Writes the items without a head; the container has to write its head with the count first.
    for (const auto& item : fItems)
        item->CBOREncode(toStream);
}

void TCborUINTItem::CBOREncode(QByteArray& toStream) const
{
    PutHead(toStream, majUnsignedInt, fuIntVal);
}

QString TCborUINTItem::ToString() const
{
    return QString::number(fuIntVal);
}

TCborNegIntItem::TCborNegIntItem(int64_t negVal) : TCborItem(majNegInt), fnegIntVal(negVal)
{
    // Zero is refused too. DecodeNegInt relies on this check for arguments beyond the int64_t
    // range.
    if (negVal >= 0)
        throw ECborDecodeError(QStringLiteral("Only negative values allowed"));
}

void TCborNegIntItem::CBOREncode(QByteArray& toStream) const
{
    // CBOR stores -1 - value: -500 is written as 499, bytes 39 01 F3. Adding 1 before negating
    // keeps INT64_MIN from overflowing.
    PutHead(toStream, majNegInt, uint64_t(-(fnegIntVal + 1)));
}

QString TCborNegIntItem::ToString() const
{
    return QString::number(fnegIntVal);
}

void TCborByteString::CBOREncode(QByteArray& toStream) const
{
    PutLengthHead(toStream, majByteStr, uint64_t(fbyteStr.size()), "To long string!");
    toStream += fbyteStr;
}

QString TCborByteString::ToString() const
{
    // JSON has no byte type, so the bytes appear as a quoted base64url string.
    return QLatin1Char('"') + fl::Base64UrlEncode(fbyteStr) + QLatin1Char('"');
}

void TCborUtf8String::CBOREncode(QByteArray& toStream) const
{
    // The length counts UTF-8 bytes, not characters.
    PutLengthHead(toStream, majUTFEncStr, uint64_t(futfStr.size()), "To long string!");
    toStream += futfStr;
}

QString TCborUtf8String::ToString() const
{
    // JSON escapes, "/" too; every code unit from 128 up as \uXXXX too, so the text stays ASCII.
    QByteArray out;
    JsonQuote(out, QString::fromUtf8(futfStr), true, true);
    return QString::fromLatin1(out);
}

TCborItem* TCborArr::Add(TCborItemPtr item)
{
    // Taken before the move empties item. The array owns the object, so the returned pointer is
    // for use only while the array keeps it.
    TCborItem* p = item.get();
    farr.Add(std::move(item));
    return p;
}

void TCborArr::CBOREncode(QByteArray& toStream) const
{
    PutLengthHead(toStream, majArray, uint64_t(farr.Count()), "To long array!");
    farr.Encode(toStream);
}

QString TCborArr::ToString() const
{
    QString s = QStringLiteral("[");
    for (int i = 0; i < farr.Count(); ++i) {
        if (i)
            s += QStringLiteral(", ");
        s += farr.GetCBORItem(i)->ToString();
    }
    return s + QLatin1Char(']');
}

void TCborMap::Add(TCborItemPtr name, TCborItemPtr value)
{
    // Names and values are two parallel lists, and index i in both makes one pair. Duplicate keys
    // are not checked for.
    fNames.Add(std::move(name));
    fvalue.Add(std::move(value));
}

int TCborMap::IndexOfName(const QString& name) const
{
    // Returns the first match, so with duplicate names the earliest pair wins. Integer keys are
    // compared by their decimal text: "-7" finds the number -7 as well as the text "-7". Keys of
    // other types are passed over.
    for (int i = 0; i < fNames.Count(); ++i) {
        const TCborItem* key = fNames.GetCBORItem(i);
        switch (key->CBorType()) {
        case majUTFEncStr:
            if (static_cast<const TCborUtf8String*>(key)->Text() == name)
                return i;
            break;
        case majUnsignedInt:
            if (QString::number(static_cast<const TCborUINTItem*>(key)->Value()) == name)
                return i;
            break;
        case majNegInt:
            if (QString::number(static_cast<const TCborNegIntItem*>(key)->Value()) == name)
                return i;
            break;
        default:
            break;
        }
    }
    return -1;
}

TCborItem* TCborMap::GetValueByName(const QString& name) const
{
    const int i = IndexOfName(name);
    // The map keeps ownership of the returned value; nullptr means the name was not found.
    return i < 0 ? nullptr : fvalue.GetCBORItem(i);
}

void TCborMap::CBOREncode(QByteArray& toStream) const
{
    // The head counts pairs, not items. Pairs go out in the order they were added, without
    // sorting.
    PutLengthHead(toStream, majMap, uint64_t(fNames.Count()), "To long list...!");
    for (int i = 0; i < fNames.Count(); ++i) {
        fNames.GetCBORItem(i)->CBOREncode(toStream);
        fvalue.GetCBORItem(i)->CBOREncode(toStream);
    }
}

QString TCborMap::ToString() const
{
    QString s = QStringLiteral("{");
    for (int i = 0; i < fNames.Count(); ++i) {
        if (i)
            s += QLatin1Char(',');
        const TCborItem* key = fNames.GetCBORItem(i);
        // Text keys already come quoted from ToString; an integer key such as 1 gets its quotes
        // here and becomes "1".
        if (key->CBorType() == majUTFEncStr)
            s += key->ToString();
        else
            s += QLatin1Char('"') + key->ToString() + QLatin1Char('"');
        s += QLatin1Char(':') + fvalue.GetCBORItem(i)->ToString();
    }
    return s + QLatin1Char('}');
}

void TCborFloat::CBOREncode(QByteArray& toStream) const
{
    const double d = ffloatVal;
    // Out-of-range doubles are not converted to single (the cast would overflow).
    const bool fitsSingle = !std::isnan(d) && (std::isinf(d) || std::fabs(d) <= double(FLT_MAX));
    // The first step down from 8 bytes: 0.1 changes when cast to single, so it stays a double. NaN
    // also goes here, which keeps its bits unchanged.
    if (!fitsSingle || double(float(d)) != d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        toStream.append(char(0xFB));
        PutBigEndian(toStream, bits, 8);
        return;
    }
    const float f = float(d);
    const uint16_t half = SingleToHalf(f);
    // A half is used only when it gives back the same value: 1.5 becomes F9 3E 00, while 100000
    // turns to infinity as a half and is written as FA 47 C3 50 00.
    if (HalfToDouble(half) != double(f)) {
        toStream.append(char(0xFA));
        PutBigEndian(toStream, FloatBits(f), 4);
        return;
    }
    toStream.append(char(0xF9));
    PutBigEndian(toStream, half, 2);
}

QString TCborFloat::ToString() const
{
    if (std::isnan(ffloatVal))
        return QStringLiteral("NaN");
    if (std::isinf(ffloatVal))
        return ffloatVal > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    // Whole numbers in plain digits, everything else in the shortest exact form.
    const bool whole = std::fabs(ffloatVal) < 1e15 && ffloatVal == std::trunc(ffloatVal);
    // The shortest form of 100000 would be 1e+05, so whole numbers ask for fixed notation. Below
    // 1e15 that is at most 15 digits and a sign, well within buf.
    const auto res = whole ? std::to_chars(buf, buf + sizeof buf, ffloatVal, std::chars_format::fixed)
                           : std::to_chars(buf, buf + sizeof buf, ffloatVal);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

void TCborBoolean::CBOREncode(QByteArray& toStream) const
{
    toStream.append(char(fBoolVal ? 0xF5 : 0xF4));
}

QString TCborBoolean::ToString() const
{
    return fBoolVal ? QStringLiteral("true") : QStringLiteral("false");
}

void TCborNULL::CBOREncode(QByteArray& toStream) const
{
    toStream.append(char(0xF6));
}

QString TCborNULL::ToString() const
{
    return QStringLiteral("null");
}

void TCborSimpleValue::CBOREncode(QByteArray& toStream) const
{
    // Values below 20 fit into the initial byte: 16 gives F0.
    if (fSimpleVal < 20) {
        toStream.append(char(0xE0 + fSimpleVal));
    } else if (fSimpleVal < 32) {
        // 20 to 23 are false, true, null and undefined, and the rest up to 31 have no simple-value
        // encoding, so the range is refused.
        throw ECBorNotImplmented(QStringLiteral("Simple val type within the defined range of floats and other types"));
    } else {
        // From 32 up the value follows in a byte of its own: 32 gives F8 20.
        toStream.append(char(0xF8));
        toStream.append(char(fSimpleVal));
    }
}

QString TCborSimpleValue::ToString() const
{
    return QString::number(fSimpleVal);
}

// ---------------------------------------------------------------------------------------------
// Stream

TWrapMemoryStream::TWrapMemoryStream(const void* aData, qint64 len)
    : fData(static_cast<const uint8_t*>(aData)), fSize(aData && len > 0 ? len : 0)
{
}

void TWrapMemoryStream::SetPosition(qint64 pos)
{
    // Keeps 0 <= fPos <= fSize, so Remaining cannot become negative through a seek.
    fPos = pos < 0 ? 0 : (pos > fSize ? fSize : pos);
}

qint64 TWrapMemoryStream::Read(void* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    // Near the end fewer bytes than requested may be copied; the return value tells how many.
    const qint64 n = count < Remaining() ? count : Remaining();
    if (n > 0)
        std::memcpy(buffer, fData + fPos, size_t(n));
    fPos += n;
    return n;
}

void TWrapMemoryStream::ReadBuffer(void* buffer, qint64 count)
{
    // All or nothing: the check comes before the copy, so a failed call leaves both the position
    // and the buffer untouched.
    if (count < 0 || count > Remaining())
        throw ECborReadError();
    Read(buffer, count);
}

void TWrapMemoryStream::Write(const void*, qint64)
{
    throw Exception(QStringLiteral("Not allowed"));
}

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

using Handler = TCborItemPtr (*)(TWrapMemoryStream& s, int depth);

TCborItemPtr DecodeItem(TWrapMemoryStream& s, int depth);

uint8_t ReadByte(TWrapMemoryStream& s)
{
    uint8_t b;
    s.ReadBuffer(&b, 1);
    return b;
}

uint8_t PeekByte(TWrapMemoryStream& s)
{
    // Raises ECborReadError at the end of the data, which is how input cut off before a break byte
    // gets noticed.
    const uint8_t b = ReadByte(s);
    s.SetPosition(s.Position() - 1);
    return b;
}

// Reads the initial byte again and its argument.
uint64_t ReadArgument(TWrapMemoryStream& s)
{
    const uint8_t info = ReadByte(s) & 0x1F;
    if (info < 24)
        return info;
    // 0x19 has info 25, so two bytes follow, and 01 F4 is put together as 500. The handler table
    // keeps info 28 and above away from this shift.
    const int bytes = 1 << (info - 24); // 24..27 only reach here
    uint8_t buf[8];
    s.ReadBuffer(buf, bytes);
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | buf[i];
    return v;
}

void EnterLevel(int depth)
{
    // Called by the handlers that nest, with their own depth, before they read further. It bounds
    // the recursion, so crafted nesting cannot exhaust the stack.
    if (depth >= TCborDecoding::MaxDepth)
        throw ECborDecodeError(QStringLiteral("CBOR nesting too deep"));
}

TCborItemPtr DecodeUInt(TWrapMemoryStream& s, int)
{
    return std::make_unique<TCborUINTItem>(ReadArgument(s));
}

TCborItemPtr DecodeNegInt(TWrapMemoryStream& s, int)
{
    // The argument n stands for -1 - n, so 499 gives -500.
    const uint64_t n = ReadArgument(s);
    // -1 - n with n >= 2^63 is 0 or above: refused by the item's own check.
    const int64_t v = n > uint64_t(INT64_MAX) ? 0 : -1 - int64_t(n);
    return std::make_unique<TCborNegIntItem>(v);
}

QByteArray ReadStringBytes(TWrapMemoryStream& s)
{
    const uint64_t len = ReadArgument(s);
    // Checked against the bytes left before anything is allocated.
    if (len > uint64_t(s.Remaining()))
        throw ECborReadError();
    // The buffer can stay uninitialized because ReadBuffer either fills the whole of it or throws.
    QByteArray bytes(qsizetype(len), Qt::Uninitialized);
    s.ReadBuffer(bytes.data(), qint64(len));
    return bytes;
}

template <class T>
TCborItemPtr DecodeIndefiniteString(TWrapMemoryStream& s, int depth)
{
    EnterLevel(depth);
    // Skips the initial byte, which carries no length here. The chunks up to the break byte FF are
    // joined: 7F 61 61 61 62 FF gives "ab".
    ReadByte(s);
    auto result = std::make_unique<T>(QByteArray());
    while (PeekByte(s) != 0xFF) {
        TCborItemPtr chunk = DecodeItem(s, depth + 1);
        result->Append(CborCast<T>(chunk.get()).Value());
    }
    // Consumes the break byte, so the stream stands right behind the string.
    ReadByte(s);
    return result;
}

TCborItemPtr DecodeByteString(TWrapMemoryStream& s, int)
{
    return std::make_unique<TCborByteString>(ReadStringBytes(s));
}

TCborItemPtr DecodeTextString(TWrapMemoryStream& s, int)
{
    return std::make_unique<TCborUtf8String>(ReadStringBytes(s));
}

TCborItemPtr DecodeArray(TWrapMemoryStream& s, int depth)
{
    EnterLevel(depth);
    // The count stands in the head, so no break byte follows: 82 01 02 gives [1, 2].
    const uint64_t count = ReadArgument(s);
    // Every item takes at least one byte.
    if (count > uint64_t(s.Remaining()))
        throw ECborReadError();
    auto arr = std::make_unique<TCborArr>();
    for (uint64_t i = 0; i < count; ++i)
        arr->Add(DecodeItem(s, depth + 1));
    return arr;
}

TCborItemPtr DecodeIndefiniteArray(TWrapMemoryStream& s, int depth)
{
    EnterLevel(depth);
    ReadByte(s);
    auto arr = std::make_unique<TCborArr>();
    while (PeekByte(s) != 0xFF) {
        TCborItemPtr item = DecodeItem(s, depth + 1);
        // Accepts integers and arrays here and refuses other element types. 9F 01 82 02 03 FF
        // gives [1, 2, 3], because the inner array is dissolved.
        switch (item->CBorType()) {
        case majUnsignedInt:
        case majNegInt:
            arr->Add(std::move(item));
            break;
        case majArray: {
            // Flattened: the inner array's elements join the outer one.
            static_cast<TCborArr&>(*item).MoveItemsTo(*arr);
            break;
        }
        default:
            throw ECborDecodeError(QStringLiteral("Error decoding the array"));
        }
    }
    ReadByte(s);
    return arr;
}

// Definite maps read their pair count, indefinite ones read pairs up to a break at a key.
TCborItemPtr DecodeMapPairs(TWrapMemoryStream& s, int depth, bool indefinite)
{
    EnterLevel(depth);
    // Stays 0 and unused for an indefinite map, where the loop looks for the break byte instead.
    uint64_t count = 0;
    if (indefinite) {
        ReadByte(s);
    } else {
        count = ReadArgument(s);
        // Every pair takes at least two bytes.
        if (count > uint64_t(s.Remaining()) / 2)
            throw ECborReadError();
    }
    auto map = std::make_unique<TCborMap>();
    // The break is looked for only where a key may begin. In the place of a value, FF reaches
    // NotImplemented and raises.
    for (uint64_t i = 0; indefinite ? PeekByte(s) != 0xFF : i < count; ++i) {
        // Key and value are decoded in separate statements because the stream order fixes which
        // comes first.
        TCborItemPtr key = DecodeItem(s, depth + 1);
        TCborItemPtr value = DecodeItem(s, depth + 1);
        map->Add(std::move(key), std::move(value));
    }
    if (indefinite)
        ReadByte(s);
    return map;
}

TCborItemPtr DecodeMap(TWrapMemoryStream& s, int depth)
{
    return DecodeMapPairs(s, depth, false);
}

TCborItemPtr DecodeIndefiniteMap(TWrapMemoryStream& s, int depth)
{
    return DecodeMapPairs(s, depth, true);
}

TCborItemPtr DecodeSimple(TWrapMemoryStream& s, int)
{
    // The table sends E0 to F3 here, so the low five bits give 0 to 19.
    return std::make_unique<TCborSimpleValue>(uint8_t(ReadByte(s) & 0x1F));
}

TCborItemPtr DecodeSimple8(TWrapMemoryStream& s, int)
{
    ReadByte(s);
    return std::make_unique<TCborSimpleValue>(ReadByte(s));
}

TCborItemPtr DecodeBoolean(TWrapMemoryStream& s, int)
{
    // Registered for F4 and F5 only, so anything other than F5 is false.
    return std::make_unique<TCborBoolean>(ReadByte(s) == 0xF5);
}

TCborItemPtr DecodeNull(TWrapMemoryStream& s, int)
{
    ReadByte(s);
    return std::make_unique<TCborNULL>();
}

TCborItemPtr DecodeFloat(TWrapMemoryStream& s, int)
{
    // Peeked first because ReadArgument consumes this byte, and the width is needed afterwards to
    // interpret the bits. F9, FA and FB carry 2, 4 and 8 bytes.
    const uint8_t ib = PeekByte(s);
    const uint64_t bits = ReadArgument(s);
    double v;
    if (ib == 0xF9) {
        v = HalfToDouble(uint16_t(bits));
    } else if (ib == 0xFA) {
        v = double(BitsFloat(uint32_t(bits)));
    } else {
        std::memcpy(&v, &bits, 8);
    }
    return std::make_unique<TCborFloat>(v);
}

TCborItemPtr NotImplemented(TWrapMemoryStream& s, int)
{
    // Reached for tags, undefined (F7), the unassigned length codes and a break byte outside an
    // indefinite item.
    const uint8_t b = ReadByte(s);
    throw ECBorNotImplmented(QStringLiteral("Error code $%1 + not implemented").arg(QString::asprintf("%02X", uint(b))));
}

const std::array<Handler, 256>& HandlerTable()
{
    // Built once, on first use; the language makes the initialization of a local static
    // thread-safe.
    static const std::array<Handler, 256> table = [] {
        std::array<Handler, 256> t;
        // Must come first: the lines below replace entries, and what they leave out keeps raising.
        t.fill(&NotImplemented);
        // The ranges end at 0x1B, and likewise in the other major types, because info 27 is the
        // last code with a sized argument. ReadArgument depends on this.
        for (int b = 0x00; b <= 0x1B; ++b) t[b] = &DecodeUInt;
        for (int b = 0x20; b <= 0x3B; ++b) t[b] = &DecodeNegInt;
        for (int b = 0x40; b <= 0x5B; ++b) t[b] = &DecodeByteString;
        t[0x5F] = &DecodeIndefiniteString<TCborByteString>;
        for (int b = 0x60; b <= 0x7B; ++b) t[b] = &DecodeTextString;
        t[0x7F] = &DecodeIndefiniteString<TCborUtf8String>;
        for (int b = 0x80; b <= 0x9B; ++b) t[b] = &DecodeArray;
        t[0x9F] = &DecodeIndefiniteArray;
        for (int b = 0xA0; b <= 0xBB; ++b) t[b] = &DecodeMap;
        t[0xBF] = &DecodeIndefiniteMap;
        for (int b = 0xE0; b <= 0xF3; ++b) t[b] = &DecodeSimple;
        t[0xF4] = t[0xF5] = &DecodeBoolean;
        t[0xF6] = &DecodeNull;
        t[0xF8] = &DecodeSimple8;
        t[0xF9] = t[0xFA] = t[0xFB] = &DecodeFloat;
        return t;
    }();
    return table;
}

TCborItemPtr DecodeItem(TWrapMemoryStream& s, int depth)
{
    // The initial byte is only peeked at, so every handler has to consume it itself.
    return HandlerTable()[PeekByte(s)](s, depth);
}

} // namespace

TCborItemPtr TCborDecoding::Decode(TWrapMemoryStream* stream)
{
    if (!stream)
        return nullptr;
    // Decodes a single item and leaves the stream right after it; bytes that follow are not
    // examined.
    return DecodeItem(*stream, 0);
}

TCborItemPtr TCborDecoding::DecodeData(const uint8_t* data, qint64 len, qint64& bytesDecoded)
{
    TWrapMemoryStream s(data, len);
    TCborItemPtr item = Decode(&s);
    // Set only after success; when decoding throws, the caller's variable keeps its old value.
    bytesDecoded = s.Position();
    return item;
}

TCborItemPtr TCborDecoding::DecodeData(const uint8_t* data, qint64 len)
{
    // Bytes after the first item are ignored without notice; use the overload with bytesDecoded to
    // detect them.
    qint64 unused;
    return DecodeData(data, len, unused);
}

TCborItemPtr TCborDecoding::DecodeData(const QByteArray& data, qint64& bytesDecoded)
{
    return DecodeData(reinterpret_cast<const uint8_t*>(data.constData()), data.size(), bytesDecoded);
}

TCborItemPtr TCborDecoding::DecodeData(const QByteArray& data)
{
    qint64 unused;
    return DecodeData(data, unused);
}

TCborItemPtr TCborDecoding::DecodeBase64(const QString& data)
{
    // Empty text gives nullptr, whereas an empty buffer passed to DecodeData raises
    // ECborReadError.
    if (data.isEmpty())
        return nullptr;
    return DecodeData(fl::Base64Decode(data));
}

TCborItemPtr TCborDecoding::DecodeBase64Url(const QString& data)
{
    if (data.isEmpty())
        return nullptr;
    return DecodeData(fl::Base64UrlDecode(data));
}

TCborItemPtr TCborDecoding::DecodeBase64UrlEx(const QString& data, QByteArray& restBuffer)
{
    // Cleared first, so restBuffer is empty after empty input or an exception and never holds an
    // earlier result.
    restBuffer.clear();
    if (data.isEmpty())
        return nullptr;
    const QByteArray bytes = fl::Base64UrlDecode(data);
    qint64 used = 0;
    TCborItemPtr item = DecodeData(bytes, used);
    // Hands back what follows the first item: bytes 01 02 give the number 1 and a rest of 02.
    restBuffer = bytes.mid(qsizetype(used));
    return item;
}
