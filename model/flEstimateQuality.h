#pragma once
// Password quality: character-class entropy weighed by dictionary similarity, the strength class
// and the coloured quality bar of password fields.
#include <QString>
#include <cstdint>

class QPainter;
class QRect;
class TDictionaryReader;

// Declaration order is not the order of strength; stored values depend on it.
enum TPasswordStrength { psWeak = 0, psVeryWeak = 1, psGood = 2, psStrong = 3, psVeryStrong = 4 };

// Windows colour value 0x00BBGGRR.
using TColor = uint32_t;

double PasswordEntropyBits(const QString& APassword);
void PasswordEntropyBits(const QString& APassword, double& ABits);

// Share of the password, in percent, covered by its longest dictionary part.
double DictionaryMatchPercent(const QString& APassword);
// The same with a dictionary the caller holds open for a series of passwords (null: none).
double DictionaryMatchPercent(const QString& APassword, TDictionaryReader* ADictionary);

// The quality score; AStrength is set for a non-empty password only.
int EstimatePasswordQuality(const QString& APassword, double& ABits, double& AMatch, TPasswordStrength& AStrength);
// The same with a dictionary the caller holds open (null: none).
int EstimatePasswordQuality(const QString& APassword, double& ABits, double& AMatch, TPasswordStrength& AStrength,
                            TDictionaryReader* ADictionary);

// Strength class of a score.
TPasswordStrength StrengthOfScore(int AScore);

void GetQualityColors(int APercent, TColor& AStart, TColor& AEnd);

// Left-to-right gradient in ABands bands (1 to 255).
void DrawGradientRect(QPainter& ACanvas, const QRect& ARect, TColor AStart, TColor AEnd, int ABands);

// The quality bar over the painter's clipping rectangle (the whole device without clipping).
void DrawQualityBar(QPainter& ACanvas, int APercent);

// The bar background follows the theme; services set it when the theme changes.
void SetQualityBarDarkTheme(bool ADark);
