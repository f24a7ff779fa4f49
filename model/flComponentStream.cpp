/*
 * Writes and reads a binary component stream: a TPF0 signature, names with a one-byte length, and
 * values led by a type byte, with numbers in little-endian order. The writer appends to FOut and
 * picks the type by the size and content of the value. The reader moves FPos through FData, checks
 * its reads against FSize and throws EReadError on a short or ill-formed stream. Calls must follow
 * the order of the stream, since neither side goes back; a value that is not wanted goes through
 * SkipValue.
 */
#include "model/flComponentStream.h"

#include "platform/flAnsi.h"

#include <bit>
#include <cmath>
#include <cstring>


namespace fl::dfm {

namespace {
// Bounds the recursion of SkipValue, so too deep a stream ends in EReadError instead of using up
// the stack.
constexpr int kMaxDepth = 256; // nesting of lists and collections

bool IsAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}
} // namespace

// The 10-byte form has 64 mantissa bits with the leading 1 stored, then 15 exponent bits biased by
// 16383 and the sign on top, so no finite double loses precision. 1.0 has exponent 1023 and frac
// 0: mant becomes 1 << 63 and e 16383.
void DoubleToExtended(double value, uint8_t out[10])
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint16_t sign = uint16_t(bits >> 63) << 15;
    const int exp = int((bits >> 52) & 0x7FF);
    const uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
    uint64_t mant = 0;
    uint16_t e = 0;
    if (exp == 0x7FF) {
        e = 0x7FFF;
        mant = (uint64_t(1) << 63) | (frac << 11);
    } else if (exp == 0) {
        if (frac != 0) { // subnormal double: normal in extended
            // frac counts units of 2^-1074 and p is its highest set bit. The smallest subnormal
            // has frac 1, so p is 0, mant 1 << 63 and e 15309.
            const int p = 63 - std::countl_zero(frac);
            mant = frac << (63 - p);
            e = uint16_t(p - 1074 + 16383);
        }
    } else {
        mant = (uint64_t(1) << 63) | (frac << 11);
        e = uint16_t(exp - 1023 + 16383);
    }
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(mant >> (8 * i));
    const uint16_t se = sign | e;
    out[8] = uint8_t(se);
    out[9] = uint8_t(se >> 8);
}

double ExtendedToDouble(const uint8_t in[10])
{
    uint64_t mant = 0;
    for (int i = 0; i < 8; ++i) mant |= uint64_t(in[i]) << (8 * i);
    const uint16_t se = uint16_t(in[8] | (in[9] << 8));
    const bool negative = se & 0x8000;
    const int e = se & 0x7FFF;
    // For the top exponent the shift drops the stored leading 1, so infinity shows as zero and
    // anything else is NaN. Otherwise mant is an integer and the value is mant * 2^(e - 16446):
    // 1.0 is 2^63 * 2^-63.
    double r;
    if (e == 0x7FFF)
        r = (mant << 1) == 0 ? HUGE_VAL : std::nan("");
    else if (mant == 0)
        r = 0.0;
    else // the uint64 -> double conversion rounds to nearest even
        r = std::ldexp(double(mant), (e == 0 ? 1 : e) - 16383 - 63);
    return negative ? -r : r;
}

// ---- writer -----------------------------------------------------------------------------------

void TComponentWriter::WriteSignature()
{
    FOut.append("TPF0", 4);
}

// Longer names are cut, as the length is one byte. An empty one is a single zero byte, which also
// ends a property list or a set.
void TComponentWriter::WriteShortString(const QByteArray& bytes)
{
    const QByteArray b = bytes.left(255);
    FOut.append(char(uint8_t(b.size())));
    FOut.append(b);
}

void TComponentWriter::WriteInt32(int32_t v)
{
    for (int i = 0; i < 4; ++i) FOut.append(char(uint8_t(uint32_t(v) >> (8 * i))));
}

void TComponentWriter::WriteComponentStart(const QString& className, const QString& name)
{
    WriteShortString(className.toLatin1());
    WriteShortString(name.toLatin1());
}

void TComponentWriter::WritePropName(const QString& name)
{
    WriteShortString(name.toLatin1());
}

// Takes the shortest form that holds the value: 200 is past the int8 range and becomes vaInt16
// with the bytes C8 00. ReadInteger accepts all four forms and restores the sign.
void TComponentWriter::WriteInteger(int64_t value)
{
    if (value >= INT8_MIN && value <= INT8_MAX) {
        FOut.append(char(vaInt8));
        FOut.append(char(int8_t(value)));
    } else if (value >= INT16_MIN && value <= INT16_MAX) {
        FOut.append(char(vaInt16));
        FOut.append(char(uint8_t(value)));
        FOut.append(char(uint8_t(uint16_t(value) >> 8)));
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        FOut.append(char(vaInt32));
        WriteInt32(int32_t(value));
    } else {
        FOut.append(char(vaInt64));
        for (int i = 0; i < 8; ++i) FOut.append(char(uint8_t(uint64_t(value) >> (8 * i))));
    }
}

void TComponentWriter::WriteIdent(const QString& ident)
{
    if (ident.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        FOut.append(char(vaFalse));
    else if (ident.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        FOut.append(char(vaTrue));
    else {
        FOut.append(char(vaIdent));
        WriteShortString(ident.toLatin1());
    }
}

void TComponentWriter::WriteString(const QString& text)
{
    // Plain ASCII needs no encoding mark: ReadString decodes these two types as ANSI text, in
    // which ASCII bytes keep their meaning.
    if (IsAscii(text)) {
        const QByteArray b = text.toLatin1();
        if (b.size() <= 255) {
            FOut.append(char(vaString));
            FOut.append(char(uint8_t(b.size())));
        } else {
            FOut.append(char(vaLString));
            WriteInt32(int32_t(b.size()));
        }
        FOut.append(b);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    // UTF-16 takes two bytes per unit and wins a tie: "é" needs 2 bytes either way and becomes
    // vaWString, while "aé" needs 3 against 4 and becomes vaUTF8String. The vaWString length
    // counts units, not bytes.
    if (utf8.size() >= 2 * text.size()) {
        FOut.append(char(vaWString));
        WriteInt32(int32_t(text.size()));
        for (QChar c : text) {
            FOut.append(char(uint8_t(c.unicode())));
            FOut.append(char(uint8_t(c.unicode() >> 8)));
        }
    } else {
        FOut.append(char(vaUTF8String));
        WriteInt32(int32_t(utf8.size()));
        FOut.append(utf8);
    }
}

void TComponentWriter::WriteFloat(double value)
{
    uint8_t ext[10];
    DoubleToExtended(value, ext);
    FOut.append(char(vaExtended));
    FOut.append(reinterpret_cast<const char*>(ext), 10);
}

// The outer length includes the eight bytes of the inner one: 100 bytes of data are stored with
// 108 and then 100, and ReadSizedBinary insists on that difference.
void TComponentWriter::WriteSizedBinary(const QByteArray& data)
{
    FOut.append(char(vaBinary));
    WriteInt32(int32_t(data.size() + 8));
    const uint64_t len = uint64_t(data.size());
    for (int i = 0; i < 8; ++i) FOut.append(char(uint8_t(len >> (8 * i))));
    FOut.append(data);
}

void TComponentWriter::WriteStrings(const QString& propName, const QStringList& lines)
{
    WritePropName(propName + QLatin1String(".Strings"));
    FOut.append(char(vaList));
    for (const QString& line : lines) WriteString(line);
    FOut.append(char(vaNull));
}

// ---- reader -----------------------------------------------------------------------------------

void TComponentReader::Invalid() const
{
    // Has to throw: the default branches of the readers end in this call and return no value.
    throw EReadError(QStringLiteral("Invalid stream format"));
}

uint8_t TComponentReader::ReadByte()
{
    if (FPos >= FSize) throw EReadError(QStringLiteral("Stream read error"));
    return FData[FPos++];
}

// Compares with the bytes left instead of adding to FPos, so a huge count cannot overflow, and a
// negative length from the stream is refused. The pointer leads into FData; nothing is copied.
const uint8_t* TComponentReader::Take(int64_t count)
{
    if (count < 0 || count > FSize - FPos) throw EReadError(QStringLiteral("Stream read error"));
    const uint8_t* p = FData + FPos;
    FPos += count;
    return p;
}

int32_t TComponentReader::ReadInt32()
{
    const uint8_t* p = Take(4);
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

TValueType TComponentReader::ReadValueType()
{
    const uint8_t v = ReadByte();
    if (v > vaDouble) Invalid();
    return TValueType(v);
}

// Only peeks, and casts without the range check of ReadValueType, so a switch on the result needs
// a default.
TValueType TComponentReader::NextValue() const
{
    if (FPos >= FSize) throw EReadError(QStringLiteral("Stream read error"));
    return TValueType(FData[FPos]);
}

QString TComponentReader::ReadShortString()
{
    const uint8_t n = ReadByte();
    const uint8_t* p = Take(n);
    return QString::fromLatin1(reinterpret_cast<const char*>(p), n);
}

void TComponentReader::ReadSignature()
{
    const uint8_t* p = Take(4);
    if (std::memcmp(p, "TPF0", 4) != 0) Invalid();
}

QString TComponentReader::ReadComponentStart(QString* name)
{
    // A first byte from F0 up is a flags prefix and not the length of the class name; with bit
    // 0x02 an integer follows, which is dropped.
    if (FPos < FSize && (FData[FPos] & 0xF0) == 0xF0) {
        const uint8_t flags = ReadByte() & 0x0F;
        if (flags & 0x02) ReadInteger(); // child position
    }
    QString cls = ReadShortString();
    QString n = ReadShortString();
    if (name) *name = n;
    return cls;
}

QString TComponentReader::ReadPropName()
{
    return ReadShortString();
}

void TComponentReader::ReadChildrenEnd()
{
    // Child components are not part of these files; anything but the terminator is an error.
    if (ReadByte() != vaNull) Invalid();
}

void TComponentReader::ReadListEnd()
{
    if (ReadValueType() != vaNull) Invalid();
}

int64_t TComponentReader::ReadInteger()
{
    switch (ReadValueType()) {
    case vaInt8: return int8_t(ReadByte());
    case vaInt16: {
        const uint8_t* p = Take(2);
        return int16_t(uint16_t(p[0] | p[1] << 8));
    }
    case vaInt32: return ReadInt32();
    case vaInt64: {
        const uint8_t* p = Take(8);
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
        return int64_t(v);
    }
    default: Invalid();
    }
}

bool TComponentReader::ReadBoolean()
{
    switch (ReadValueType()) {
    case vaTrue: return true;
    case vaFalse: return false;
    default: Invalid();
    }
}

QString TComponentReader::ReadIdent()
{
    switch (ReadValueType()) {
    case vaIdent: return ReadShortString();
    case vaFalse: return QStringLiteral("False");
    case vaTrue: return QStringLiteral("True");
    case vaNil: return QStringLiteral("nil");
    case vaNull: return QStringLiteral("Null");
    default: Invalid();
    }
}

QString TComponentReader::ReadString()
{
    switch (ReadValueType()) {
    case vaString: {
        const uint8_t n = ReadByte();
        return fl::FromAnsi(QByteArrayView(reinterpret_cast<const char*>(Take(n)), n));
    }
    case vaLString: {
        const int32_t n = ReadInt32();
        return fl::FromAnsi(QByteArrayView(reinterpret_cast<const char*>(Take(n)), n));
    }
    case vaUTF8String: {
        const int32_t n = ReadInt32();
        return QString::fromUtf8(reinterpret_cast<const char*>(Take(n)), n);
    }
    case vaWString: {
        const int32_t n = ReadInt32();
        if (n < 0 || n > (FSize - FPos) / 2) throw EReadError(QStringLiteral("Stream read error"));
        const uint8_t* p = Take(int64_t(n) * 2);
        QString s(n, Qt::Uninitialized);
        for (int32_t i = 0; i < n; ++i) s[i] = QChar(char16_t(p[2 * i] | p[2 * i + 1] << 8));
        return s;
    }
    default: Invalid();
    }
}

double TComponentReader::ReadFloat()
{
    // Whole numbers may be stored as integers. Peeking leaves the type byte in place, as
    // ReadInteger and ReadValueType each read it themselves.
    switch (NextValue()) {
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64: return double(ReadInteger());
    default: break;
    }
    switch (ReadValueType()) {
    case vaExtended: return ExtendedToDouble(Take(10));
    case vaDouble:
    case vaDate: {
        const uint8_t* p = Take(8);
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
        return std::bit_cast<double>(v);
    }
    case vaSingle: {
        const uint8_t* p = Take(4);
        return std::bit_cast<float>(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24));
    }
    case vaCurrency: {
        const uint8_t* p = Take(8);
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
        // The stored integer counts ten-thousandths: 125000 is 12.5.
        return double(int64_t(v)) / 10000.0;
    }
    default: Invalid();
    }
}

QStringList TComponentReader::ReadSet()
{
    if (ReadValueType() != vaSet) Invalid();
    QStringList members;
    for (;;) {
        QString m = ReadShortString();
        if (m.isEmpty()) break;
        members << m;
    }
    return members;
}

QByteArray TComponentReader::ReadSizedBinary()
{
    if (ReadValueType() != vaBinary) Invalid();
    const int32_t size = ReadInt32();
    // A smaller size has no room for the inner length read below, and size - 8 would wrap.
    if (size < 8) Invalid();
    const uint8_t* p = Take(size);
    uint64_t len = 0;
    for (int i = 0; i < 8; ++i) len |= uint64_t(p[i]) << (8 * i);
    if (len != uint64_t(size) - 8) Invalid();
    return QByteArray(reinterpret_cast<const char*>(p + 8), qsizetype(len));
}

QStringList TComponentReader::ReadStringList()
{
    if (ReadValueType() != vaList) Invalid();
    QStringList lines;
    while (!EndOfList()) lines << ReadString();
    ReadListEnd();
    return lines;
}

void TComponentReader::ReadCollectionStart()
{
    if (ReadValueType() != vaCollection) Invalid();
}

// True means the item's vaList has been read and its properties follow up to an empty name; false
// means the end of the collection has been consumed, so it must not be read again.
bool TComponentReader::ReadItemStart()
{
    TValueType v = NextValue();
    if (v == vaNull) {
        ++FPos;
        return false;
    }
    if (v == vaInt8 || v == vaInt16 || v == vaInt32) { // order index of the item
        ReadInteger();
        v = NextValue();
    }
    if (ReadValueType() != vaList) Invalid();
    return true;
}

// Counts in the same FDepth as SkipValue, so nesting entered by a caller and nesting being skipped
// share one limit.
void TComponentReader::EnterNesting()
{
    if (++FDepth > kMaxDepth) Invalid();
}

// Scalars, strings and sets are read with the typed readers and dropped, so their checks hold here
// too. FDepth falls again at the end, so only nesting counts towards the limit, not values in a
// row.
void TComponentReader::SkipValue()
{
    if (++FDepth > kMaxDepth) Invalid();
    switch (NextValue()) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil: ++FPos; break;
    case vaList:
        ++FPos;
        while (!EndOfList()) SkipValue();
        ++FPos;
        break;
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64: ReadInteger(); break;
    case vaExtended:
    case vaDouble:
    case vaDate:
    case vaSingle:
    case vaCurrency: ReadFloat(); break;
    case vaString:
    case vaLString:
    case vaWString:
    case vaUTF8String: ReadString(); break;
    case vaIdent: ReadIdent(); break;
    case vaSet: ReadSet(); break;
    case vaBinary: {
        ++FPos;
        Take(ReadInt32());
        break;
    }
    case vaCollection:
        ++FPos;
        while (ReadItemStart()) {
            while (!ReadPropName().isEmpty()) SkipValue();
        }
        break;
    default: Invalid();
    }
    --FDepth;
}

} // namespace fl::dfm
