/*
 * Converts doubles to text and back without consulting the process locale. Writing takes correctly
 * rounded digits from std::to_chars in scientific form, drops trailing zeros and lays the rest out
 * in fixed or exponent notation. Reading copies the text into a plain ASCII buffer with "." as
 * separator and lets std::from_chars judge it; both TryStrToFloat overloads share that one
 * template. Nothing is kept between calls.
 */
#include "platform/flFloatFormat.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace fl {

// The result is not zero-terminated: callers must use the returned length. The longest output is a
// sign, 18 digits, a separator and an exponent such as "E-308", 25 characters in all.
int FormatFloatGeneral(double value, char* buf, char decimalSeparator, int precision)
{
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    if (std::isnan(value)) { std::memcpy(buf, "NAN", 3); return 3; }
    if (std::isinf(value)) {
        if (value < 0) { std::memcpy(buf, "-INF", 4); return 4; }
        std::memcpy(buf, "INF", 3);
        return 3;
    }
    // Negative zero compares equal to 0 as well, so it loses its sign here.
    if (value == 0) { buf[0] = '0'; return 1; }

    // Correctly rounded significant digits from the locale-independent formatter.
    char sci[48];
    // Scientific precision counts the digits after the point, hence the minus one. With 15 digits
    // 1234.5 becomes "1.23450000000000e+03".
    const auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific, precision - 1);
    char digits[24];
    int nd = 0;
    const char* p = sci;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits[nd++] = *p;
    int e10 = 0;
    // std::from_chars takes a minus sign but refuses a plus, so "+03" is entered one character
    // later.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, e10);
    while (nd > 1 && digits[nd - 1] == '0') --nd;
    // Decimal exponent as the formats count it: the value is 0.d1d2… × 10^exp.
    const int exp = e10 + 1;

    int n = 0;
    if (value < 0) buf[n++] = '-';
    // For 0.0001 exp is -3 and the text stays "0,0001"; 0.00001 has exp -4 and becomes "1E-5". At
    // 15 digits 1E15 has exp 16 and leaves fixed notation too.
    if (exp > precision || exp < -3) {
        buf[n++] = digits[0];
        if (nd > 1) {
            buf[n++] = decimalSeparator;
            std::memcpy(buf + n, digits + 1, nd - 1);
            n += nd - 1;
        }
        buf[n++] = 'E';
        const auto r = std::to_chars(buf + n, buf + kFloatTextMax, exp - 1);
        n = static_cast<int>(r.ptr - buf);
    } else if (exp <= 0) {
        buf[n++] = '0';
        buf[n++] = decimalSeparator;
        // 0.05 has exp -1 and gets one zero after the separator: "0,05".
        for (int i = 0; i < -exp; ++i) buf[n++] = '0';
        std::memcpy(buf + n, digits, nd);
        n += nd;
    } else if (exp >= nd) {
        std::memcpy(buf + n, digits, nd);
        n += nd;
        // 1200 is held as "12" with exp 4, so two zeros restore its size.
        for (int i = nd; i < exp; ++i) buf[n++] = '0';
    } else {
        std::memcpy(buf + n, digits, exp);
        n += exp;
        buf[n++] = decimalSeparator;
        std::memcpy(buf + n, digits + exp, nd - exp);
        n += nd - exp;
    }
    return n;
}

QString FloatToStrGeneral(double value, QChar decimalSeparator, int precision)
{
    char buf[kFloatTextMax];
    // The buffer holds one byte per character, so a separator outside ASCII is replaced by a
    // comma.
    const char sep = decimalSeparator.unicode() < 0x80 ? static_cast<char>(decimalSeparator.unicode()) : ',';
    const int n = FormatFloatGeneral(value, buf, sep, precision);
    return QString::fromLatin1(buf, n);
}

namespace {

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0; }

// Each failing path returns before value is assigned, which keeps the caller's old value intact.
template <typename Char>
bool ParseLenient(const Char* s, qsizetype len, double& value)
{
    qsizetype b = 0, e = len;
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    if (b == e) return false;

    // Normalised ASCII copy for from_chars; longer texts are refused (no real number needs them).
    char tmp[400] = {};
    // The copy is no longer than the trimmed text, so at least one zero byte stays behind it; the
    // strstr below relies on that terminator.
    if (e - b >= static_cast<qsizetype>(sizeof tmp)) return false;
    int n = 0;
    qsizetype i = b;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    auto upper = [](Char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : char(c); };
    if (e - i == 3) {
        const char w[3] = {upper(s[i]), upper(s[i + 1]), upper(s[i + 2])};
        if (std::memcmp(w, "INF", 3) == 0) { value = negative ? -HUGE_VAL : HUGE_VAL; return true; }
        // "-NAN" is not accepted here and then fails below for lack of digits.
        if (std::memcmp(w, "NAN", 3) == 0 && !negative) { value = std::nan(""); return true; }
    }
    if (negative) tmp[n++] = '-';
    int mantissaDigits = 0;
    while (i < e && s[i] >= '0' && s[i] <= '9') { tmp[n++] = char(s[i++]); ++mantissaDigits; }
    if (i < e && (s[i] == ',' || s[i] == '.')) {
        tmp[n++] = '.';
        ++i;
        while (i < e && s[i] >= '0' && s[i] <= '9') { tmp[n++] = char(s[i++]); ++mantissaDigits; }
    }
    // Digits on one side of the separator are enough: ",5" and "5," pass, a lone "," does not.
    if (mantissaDigits == 0) return false;
    if (i < e && (s[i] == 'e' || s[i] == 'E')) {
        tmp[n++] = 'e';
        ++i;
        if (i < e && (s[i] == '+' || s[i] == '-')) tmp[n++] = char(s[i++]);
        int expDigits = 0;
        while (i < e && s[i] >= '0' && s[i] <= '9') { tmp[n++] = char(s[i++]); ++expDigits; }
        if (expDigits == 0) return false;
    }
    // Anything left over, as in "12 kg", refuses the whole text.
    if (i != e) return false;
    double v = 0;
    const auto r = std::from_chars(tmp, tmp + n, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow (a negative exponent) reads as zero. Overflow is no number, except the
        // 15-digit text of the largest double, which rounds just above it.
        if (std::strstr(tmp, "e-")) {
            value = 0.0;
            return true;
        }
        // DBL_MAX written with 15 digits is 1.79769313486232E308, about 2 parts in 10^15 too
        // large. The wider type can hold that, and the tolerance of 1 part in 10^14 lets it read
        // back as DBL_MAX while 1E309 fails.
        long double wide = 0;
        const auto w = std::from_chars(tmp, tmp + n, wide);
        if (w.ec != std::errc() || std::fabs(wide) > static_cast<long double>(DBL_MAX) * 1.00000000000001L)
            return false;
        value = negative ? -DBL_MAX : DBL_MAX;
        return true;
    }
    if (r.ec != std::errc() || r.ptr != tmp + n) return false;
    value = v;
    return true;
}

} // namespace

bool TryStrToFloat(QStringView text, double& value)
{
    return ParseLenient(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), value);
}

bool TryStrToFloat(const char* text, qsizetype length, double& value)
{
    return ParseLenient(text, length, value);
}

double StrToFloatDef(QStringView text, double defaultValue)
{
    double v = defaultValue;
    return TryStrToFloat(text, v) ? v : defaultValue;
}

int RoundHalfEven(double value)
{
    // 2.5 gives 2 and 3.5 gives 4. The result must fit an int, because the cast is undefined
    // outside its range.
    return int(std::nearbyint(value)); // the default rounding mode is to nearest, ties to even
}

} // namespace fl
