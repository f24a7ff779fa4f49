#pragma once
// The binary component stream of the legacy database format ("TPF0" signature): a root component
// record, then properties as a name and a tagged value, then an empty child list. The reader takes
// every value kind the old writers produced; the writer emits each kind in one form.
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

// A malformed or cut-off component stream, or a property a class does not declare.
FL_DECLARE_EXCEPTION(EReadError, Exception)

namespace fl::dfm {

enum TValueType : uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaDouble = 21,
};

// 80-bit extended precision (little-endian: 64-bit mantissa with explicit integer bit, then sign
// and 15-bit exponent) to and from double. Reading rounds to nearest, ties to even.
void DoubleToExtended(double value, uint8_t out[10]);
double ExtendedToDouble(const uint8_t in[10]);

class TComponentWriter {
public:
    explicit TComponentWriter(QByteArray& out) : FOut(out) {}

    void WriteSignature(); // "TPF0"
    // Class and component name of a root component (no prefix flags).
    void WriteComponentStart(const QString& className, const QString& name = QString());
    void WritePropName(const QString& name);
    void WriteListEnd() { FOut.append(char(vaNull)); }

    // Smallest of vaInt8, vaInt16, vaInt32, vaInt64 that holds the value.
    void WriteInteger(int64_t value);
    void WriteBoolean(bool value) { FOut.append(char(value ? vaTrue : vaFalse)); }
    void WriteIdent(const QString& ident);
    void WriteString(const QString& text);
    void WriteFloat(double value); // vaExtended
    // vaBinary whose bytes are a signed 64-bit length and then the data.
    void WriteSizedBinary(const QByteArray& data);
    // A string list as the nested "Strings" property: "<name>.Strings" and a list of strings.
    void WriteStrings(const QString& propName, const QStringList& lines);
    void WriteCollectionStart() { FOut.append(char(vaCollection)); }
    void WriteItemStart() { FOut.append(char(vaList)); }

    // Property helpers: name and value in one call.
    void IntegerProp(const QString& name, int64_t v) { WritePropName(name); WriteInteger(v); }
    void BooleanProp(const QString& name, bool v) { WritePropName(name); WriteBoolean(v); }
    void IdentProp(const QString& name, const QString& v) { WritePropName(name); WriteIdent(v); }
    void StringProp(const QString& name, const QString& v) { WritePropName(name); WriteString(v); }
    void FloatProp(const QString& name, double v) { WritePropName(name); WriteFloat(v); }

private:
    void WriteShortString(const QByteArray& bytes);
    void WriteInt32(int32_t v);
    QByteArray& FOut;
};

class TComponentReader {
public:
    TComponentReader(const char* data, int64_t size) : FData(reinterpret_cast<const uint8_t*>(data)), FSize(size) {}
    explicit TComponentReader(const QByteArray& data) : TComponentReader(data.constData(), data.size()) {}

    int64_t Position() const { return FPos; }

    void ReadSignature();
    // Skips prefix flags and an order index; returns the class name, name into *name.
    QString ReadComponentStart(QString* name = nullptr);
    // The next property name; empty at the end of a property list (the terminator is consumed).
    QString ReadPropName();
    // Skips child components up to the terminating empty entry.
    void ReadChildrenEnd();

    TValueType NextValue() const;
    bool EndOfList() const { return NextValue() == vaNull; }
    void ReadListEnd();

    int64_t ReadInteger(); // any integer width
    bool ReadBoolean();
    QString ReadIdent();   // also accepts vaFalse/vaTrue/vaNil/vaNull as their names
    QString ReadString();  // any string kind
    double ReadFloat();    // extended, double, single, currency, date or an integer
    QStringList ReadSet();
    QByteArray ReadSizedBinary();
    QStringList ReadStringList(); // the value of a "Strings" property
    void ReadCollectionStart();
    // In a collection: true and positioned on the item's properties, or false at its end.
    bool ReadItemStart();
    // Skips one value of any kind.
    void SkipValue();
    // Bounds the nesting of collections read by callers; too deep raises EReadError.
    void EnterNesting();
    void LeaveNesting() { --FDepth; }

private:
    uint8_t ReadByte();
    const uint8_t* Take(int64_t count);
    TValueType ReadValueType();
    QString ReadShortString();
    int32_t ReadInt32();
    [[noreturn]] void Invalid() const;

    const uint8_t* FData;
    int64_t FSize;
    int64_t FPos = 0;
    int FDepth = 0;
};

} // namespace fl::dfm
