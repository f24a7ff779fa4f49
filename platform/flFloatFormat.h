#pragma once
// Floating-point text of the file formats: the "general" format with at most 15 significant
// digits and a chosen decimal separator (the formats use a comma), written byte for byte the same
// under every process locale. Reading is lenient: "," or "." as separator, blanks around, an
// optional exponent.
#include <QString>
#include <QStringView>

namespace fl {

constexpr int kFloatGeneralPrecision = 15;
// Enough for every output of FormatFloatGeneral.
constexpr int kFloatTextMax = 32;

// Fixed notation unless the decimal exponent is above the precision or the value is below 0.0001,
// then "d,dddE-5" style (no "+", no leading zeros in the exponent). 0 is "0"; NaN "NAN"; "INF", "-INF".
// Writes into buf (at least kFloatTextMax chars) and returns the length.
int FormatFloatGeneral(double value, char* buf, char decimalSeparator = ',',
                       int precision = kFloatGeneralPrecision);
QString FloatToStrGeneral(double value, QChar decimalSeparator = u',', int precision = kFloatGeneralPrecision);

// Lenient reading; false for anything that is not a whole number text (the value then stays untouched).
bool TryStrToFloat(QStringView text, double& value);
bool TryStrToFloat(const char* text, qsizetype length, double& value);
double StrToFloatDef(QStringView text, double defaultValue);

// Rounds to the nearest integer, halves to the even neighbour (the rounding of the stored scores
// and weights).
int RoundHalfEven(double value);

} // namespace fl
