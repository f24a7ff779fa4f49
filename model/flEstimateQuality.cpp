/*
 * Scores a password and paints a percentage as a coloured bar. The score starts from the entropy
 * of the character classes and shrinks with the square of the share that no dictionary word
 * covers; it then selects a strength class. The overloads differ in who opens the dictionary:
 * without a reader argument one is opened for that call, otherwise the caller's is used and stays
 * open. Painting is separate from scoring: the percentage selects a pair of colours, which are
 * drawn as a banded gradient. The one piece of shared state is the atomic theme flag, which may be
 * set while another thread reads it.
 */
#include "model/flEstimateQuality.h"

#include "model/flDictionary.h"
#include "platform/flFloatFormat.h"

#include <QColor>
#include <QPainter>
#include <QPaintDevice>
#include <QRect>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

std::atomic_bool GDarkTheme{false};

// Red sits in the lowest byte: 0x05B0FA becomes red 0xFA, green 0xB0, blue 0x05.
QColor ToQColor(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Windows MulDiv: a × b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product is taken in 64 bits, since two ints can overflow 32. Rounding works on
    // magnitudes and the sign is put back last: -7 × 1 / 2 gives (7 + 1) / 2 = 4, so -4.
    const long long p = (long long)a * b;
    const long long q = (std::llabs(p) + std::llabs((long long)c) / 2) / std::llabs((long long)c);
    return int(((p < 0) != (c < 0)) ? -q : q);
}

} // namespace

double PasswordEntropyBits(const QString& APassword)
{
    // Without this the alphabet would be 0 and its logarithm minus infinity, which times a length
    // of 0 is not a number.
    if (APassword.isEmpty())
        return 0;
    bool digits = false, lower = false, upper = false, punct = false, other = false;
    for (const QChar ch : APassword) {
        const char16_t c = ch.unicode();
        if (c >= u'0' && c <= u'9')
            digits = true;
        else if (c >= u'a' && c <= u'z')
            lower = true;
        else if (c >= u'A' && c <= u'Z')
            upper = true;
        else if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126))
            punct = true;
        else
            other = true;
    }
    // Each class present adds its whole size, however often it occurs. "abc1" has 26 + 10 = 36
    // symbols, about 5.17 bits each, so about 20.7 bits for four characters. Spaces, control
    // characters and non-ASCII text fall under the 128.
    const int alphabet = (digits ? 10 : 0) + (lower ? 26 : 0) + (upper ? 26 : 0) + (punct ? 32 : 0) + (other ? 128 : 0);
    // The logarithm in single precision, the product in double: stored scores depend on it.
    const float log = std::log2(float(alphabet));
    return double(APassword.size()) * double(log);
}

void PasswordEntropyBits(const QString& APassword, double& ABits)
{
    ABits = PasswordEntropyBits(APassword);
}

double DictionaryMatchPercent(const QString& APassword)
{
    const qsizetype n = APassword.size();
    if (n <= 3)
        return 100;
    // Checked before the reader is built, so that no file is opened for nothing. A result of 0
    // means no deduction from the entropy.
    if (!PasswordDictionaryAvailable() || n > 100)
        return 0;
    // One open file for the whole scan; the answers are those of one lookup per substring.
    TDictionaryReader dictionary(true);
    return DictionaryMatchPercent(APassword, &dictionary);
}

double DictionaryMatchPercent(const QString& APassword, TDictionaryReader* ADictionary)
{
    const qsizetype n = APassword.size();
    if (n <= 3)
        return 100;
    if (!ADictionary || !ADictionary->Available() || n > 100)
        return 0;
    if (ADictionary->Contains(APassword))
        return 100;
    // Parts shorter than half the password, or than 3 characters, are not looked up. Lengths run
    // downwards, so the first hit is the longest: a 6-character word in a password of 8 gives 75.
    const qsizetype minLen = std::max<qsizetype>(3, n / 2);
    for (qsizetype len = n - 1; len >= minLen; --len)
        for (qsizetype start = 0; start + len <= n; ++start)
            if (ADictionary->Contains(QStringView(APassword).mid(start, len)))
                return double(len) * 100 / double(n);
    return 0;
}

// Upper bounds are inclusive: 20 is very weak, 21 weak. Compare classes by name, since psWeak is
// numerically below psVeryWeak.
TPasswordStrength StrengthOfScore(int AScore)
{
    if (AScore <= 20)
        return psVeryWeak;
    if (AScore <= 50)
        return psWeak;
    if (AScore <= 70)
        return psGood;
    if (AScore <= 90)
        return psStrong;
    return psVeryStrong;
}

namespace {

int Score(const QString& APassword, double ABits, double AMatch, TPasswordStrength& AStrength)
{
    if (APassword.isEmpty())
        return 0;
    int score = 1;
    // Above 90 percent the score stays 1. Otherwise 60 bits with a 50 percent match give 60 × 0.5
    // × 0.5 = 15. The result can round to 0 and has no upper limit here, so it may exceed 100.
    if (AMatch <= 90) {
        const double f = (100 - AMatch) / 100;
        score = fl::RoundHalfEven(ABits * f * f);
    }
    AStrength = StrengthOfScore(score);
    return score;
}

} // namespace

int EstimatePasswordQuality(const QString& APassword, double& ABits, double& AMatch, TPasswordStrength& AStrength)
{
    ABits = PasswordEntropyBits(APassword);
    AMatch = DictionaryMatchPercent(APassword);
    return Score(APassword, ABits, AMatch, AStrength);
}

int EstimatePasswordQuality(const QString& APassword, double& ABits, double& AMatch, TPasswordStrength& AStrength,
                            TDictionaryReader* ADictionary)
{
    ABits = PasswordEntropyBits(APassword);
    AMatch = DictionaryMatchPercent(APassword, ADictionary);
    return Score(APassword, ABits, AMatch, AStrength);
}

void GetQualityColors(int APercent, TColor& AStart, TColor& AEnd)
{
    struct Band {
        int Upto;
        TColor Start, End;
    };
    // The first band whose limit reaches the percentage wins, so the rows must stay in ascending
    // order. Each row starts with the colour the previous one ends with. 42 takes the fourth row.
    static constexpr Band bands[] = {
        {10, 0x0000FF, 0x8080FF},  {20, 0x8080FF, 0x05B0FA}, {35, 0x05B0FA, 0x01F1FE},
        {50, 0x01F1FE, 0x83FECA},  {70, 0x83FECA, 0x009900}, {100, 0x009900, 0xFF6666},
    };
    // These colours remain for values below 0 or above 100.
    AStart = 0xFF6666;
    AEnd = 0x660000;
    if (APercent < 0)
        return;
    for (const Band& b : bands)
        if (APercent <= b.Upto) {
            AStart = b.Start;
            AEnd = b.End;
            return;
        }
}

void DrawGradientRect(QPainter& ACanvas, const QRect& ARect, TColor AStart, TColor AEnd, int ABands)
{
    if (ARect.isEmpty())
        return;
    if (ABands <= 1) {
        ACanvas.fillRect(ARect, ToQColor(AStart));
        return;
    }
    const int w = ARect.width();
    // At least two bands keep the divisor f - 1 below from being 0. A width of 1 makes e 0 and
    // skips the loop; the remainder step then paints that single pixel.
    const int f = std::max(2, std::min(ABands, w));
    const int e = w / f;
    if (e > 0) {
        const int r1 = int(AStart & 0xFF), g1 = int((AStart >> 8) & 0xFF), b1 = int((AStart >> 16) & 0xFF);
        const int r2 = int(AEnd & 0xFF), g2 = int((AEnd >> 8) & 0xFF), b2 = int((AEnd >> 16) & 0xFF);
        for (int i = 0; i < f; ++i) {
            // Each band reaches the right edge and the next paints over it: only its own
            // stripe stays visible, so the last band alone is painted to the edge.
            const int left = ARect.left() + e * i;
            const int width = (i == f - 1) ? ARect.right() + 1 - left : e;
            // The first band gets exactly AStart and the last exactly AEnd.
            const QColor c(r1 + MulDiv(r2 - r1, i, f - 1), g1 + MulDiv(g2 - g1, i, f - 1), b1 + MulDiv(b2 - b1, i, f - 1));
            ACanvas.fillRect(QRect(left, ARect.top(), width, ARect.height()), c);
        }
    }
    const int rest = w % f;
    if (rest > 0)
        ACanvas.fillRect(QRect(ARect.right() + 1 - rest, ARect.top(), rest, ARect.height()), ToQColor(AEnd));
}

void DrawQualityBar(QPainter& ACanvas, int APercent)
{
    QRect clip;
    if (ACanvas.hasClipping())
        clip = ACanvas.clipBoundingRect().toAlignedRect();
    else if (ACanvas.device())
        clip = QRect(0, 0, ACanvas.device()->width(), ACanvas.device()->height());
    if (clip.isEmpty())
        return;
    const int w = clip.width();
    const int h = clip.height();
    ACanvas.fillRect(clip, GDarkTheme.load() ? QColor(0x77, 0x77, 0x77) : QColor(0xEE, 0xEE, 0xEE));
    TColor start = 0, end = 0;
    GetQualityColors(APercent, start, end);
    // Values above 100 fill the width and go no further; a negative one gives an empty rectangle,
    // which DrawGradientRect ignores. 42 percent of 200 pixels is 84.
    const int barWidth = std::min(w, fl::RoundHalfEven(double(APercent) * w / 100));
    DrawGradientRect(ACanvas, QRect(0, 0, barWidth, h), start, end, 255);
    // A one-pixel frame inside the rectangle, as a frame rectangle is drawn on Windows.
    ACanvas.save();
    ACanvas.setPen(QPen(QColor(0x66, 0x66, 0x66), 1));
    ACanvas.setBrush(Qt::NoBrush);
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
    // height, hence the -1.
    ACanvas.drawRect(clip.adjusted(0, 0, -1, -1));
    ACanvas.restore();
}

// Nothing is repainted here; the next DrawQualityBar picks the flag up.
void SetQualityBarDarkTheme(bool ADark)
{
    GDarkTheme = ADark;
}
