#pragma once
// The rules of the password generator without its form: weights, rebalancing, the deduce
// choice, the advanced page's candidates and their ranking, and passphrases. Every character
// of a password comes from the cryptographic source (fl::RandomBelow).
#include "platform/flExceptions.h"
#include "platform/flFloatFormat.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

class TGenTemplate;

// Classes of the advanced page, in the order of its weight boxes.
enum TGenClass { gcLower, gcUpper, gcNumbers, gcSpecial, gcAdditional };
constexpr int kGenClassCount = 5;

// Generation bounds.
constexpr int kMaxCharDraws = 1000;       // draws for one character
constexpr int kMaxAttempts = 65535;       // attempts for one candidate
constexpr int kMaxDictionaryDrops = 1000; // dictionary rejections for one click
constexpr int kMaxRounds = 100;           // candidates for one click

// "ÄäÖöÜüß"
extern const QString kDefaultAdditionalChars;

// Every setting of the advanced page.
struct TGenSettings {
    bool UseOnly = false;
    QString UseOnlyText;
    std::array<bool, kGenClassCount> Classes{true, true, true, true, false};
    std::array<int, kGenClassCount> Weights{20, 20, 20, 20, 20};
    QString AdditionalText = kDefaultAdditionalChars;
    bool ForceAll = false;
    bool Exclude = false;
    QString ExcludeText;
    bool NoConsecutive = false;
    bool CheckDictionary = true;
    int Length = 24;
    int Rounds = 10;

    bool operator==(const TGenSettings&) const = default;
};

// A generation that cannot succeed: Id is the text identifier of the reason (IDS_1, IDS_2,
// IDS_3, IDS_4 or IDS_6), Focus the control that should take the focus ("" for none).
class EGeneratorError : public Exception {
public:
    EGeneratorError(const QString& id, const QString& message, const QString& focus = QString())
        : Exception(message), Id(id), Focus(focus) {}
    QString Id;
    QString Focus;
};

// The texts of the generator by identifier in the active language (the identifier when none).
QString RandPassText(const QString& id);

// A stored weight: below 0 reads as 20; 100 and above is divided by 50 and reads as 20 when
// still 100 or more.
int ReadWeight(int value);
using fl::RoundHalfEven;
// Rebalances the weights of the ticked classes towards a sum of 100, keeping the sender's
// (-1: no sender); unticked classes other than the sender get 20. Weights clamp to 1..100.
void RebalanceWeights(const std::array<bool, kGenClassCount>& ticked, std::array<int, kGenClassCount>& weights,
                      int sender);

// Does the password contain a dictionary word? The default asks the password dictionary.
using TDictionaryTest = std::function<bool(const QString&)>;
bool PasswordHasDictionaryWord(const QString& password);

// The settings that the deduce choice derives from the current password; false when its
// trimmed text is empty (nothing changes then).
bool DeduceSettings(const QString& password, TGenSettings& settings,
                    const TDictionaryTest& hasWord = PasswordHasDictionaryWord);
// The built-in "Default settings for new passwords" (the use-only text is kept as given).
void DefaultGenSettings(TGenSettings& settings, const QString& defaultExclusion);

// Between a template and the settings (weights read through ReadWeight).
void SettingsFromTemplate(const TGenTemplate& tpl, TGenSettings& settings);
void SettingsToTemplate(const TGenSettings& settings, TGenTemplate& tpl);

// Between the options ("PwdGen" keys of the advanced page) and the settings; the advanced
// exclusion text is no option and travels separately (weights read through ReadWeight).
struct TOptionValues;
void SettingsFromOptions(const TOptionValues& o, const QString& exclusion, TGenSettings& settings);
void SettingsToOptions(const TGenSettings& settings, TOptionValues& o);

// One candidate (steps of the use-only or the weighted mode); raises EGeneratorError.
QString GenerateCandidate(const TGenSettings& settings);

struct TCandidate {
    QString Text;
    int Score = 0;
};
using TQualityScore = std::function<int(const QString&)>;
int DefaultQualityScore(const QString& password);
// The candidates of one click, best score first; dictionary hits are dropped (the 1,001st drop
// fails). Rounds are taken from the settings (1 to 100). Raises EGeneratorError.
std::vector<TCandidate> GenerateCandidates(const TGenSettings& settings,
                                           const TDictionaryTest& hasWord = PasswordHasDictionaryWord,
                                           const TQualityScore& score = DefaultQualityScore);
// The best candidate of one click; the others are wiped.
QString GenerateAdvancedPassword(const TGenSettings& settings,
                                 const TDictionaryTest& hasWord = PasswordHasDictionaryWord,
                                 const TQualityScore& score = DefaultQualityScore);

// ---- passphrases ----

// The list file of a language choice: 0 "words.txt", 1 "words_en.txt", 2 "words_de.txt".
QString WordListFileName(int language);
// One word per line, UTF-8; raises Exception when the file cannot be read.
QStringList LoadWordList(const QString& fileName);
// Words drawn from the list, joined by the separator (one blank when it is empty), the first
// character of each upper-cased when capitalize is set. An empty list raises the list's index error.
QString MakePassphrase(const QStringList& words, int count, const QString& separator, bool capitalize);
