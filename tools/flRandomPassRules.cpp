/*
 * Builds random passwords and passphrases, and moves the generator's settings to and from
 * templates and stored options. One TGenSettings carries the choices: it is filled from defaults,
 * a template, the options or a given password, and the generators only read it.
 * GenerateAdvancedPassword takes the front of the ranked list from GenerateCandidates, which calls
 * GenerateCandidate in a loop and drops dictionary hits. Characters are drawn and rejected under
 * fixed caps, and reaching a cap raises EGeneratorError. Candidate buffers are wiped after use, so
 * a text that is handed on is first detached from its source.
 */
#include "tools/flRandomPassRules.h"

#include "model/flDictionary.h"
#include "model/flEstimateQuality.h"
#include "model/flPassFileItems.h"
#include "platform/flRandom.h"
#include "platform/flWipe.h"
#include "services/flLangTexts.h"
#include "services/flOptions.h"
#include "tools/gsMatrixWnd.h"

#include <QFile>
#include <algorithm>
#include <cmath>

const QString kDefaultAdditionalChars = QStringLiteral("ÄäÖöÜüß");

namespace {

// The id serves twice: as the key of the message text and as the Id that a handler can compare.
// Control does not come back, so the checks below need no else branch.
[[noreturn]] void Fail(const char* id, const char* focus = "")
{
    const QString i = QString::fromLatin1(id);
    throw EGeneratorError(i, RandPassText(i), QString::fromLatin1(focus));
}

// The characters of a text with codes 33 to 255.
TCustomCharSet CodeSet(const QString& text)
{
    // Being a set, it collapses duplicates: "aab" has a count of 2. Blanks, control characters and
    // codes above 255 drop out silently, so a non-empty text can still give an empty set.
    TCustomCharSet s;
    for (QChar ch : text)
        if (ch.unicode() >= 33 && ch.unicode() <= 255) s.set(ch.unicode());
    return s;
}

// For gcAdditional the result is a reference to the custom argument itself, so that set must
// outlive the use of the result.
const TCustomCharSet& ClassSet(int cls, const TCustomCharSet& custom)
{
    switch (cls) {
    case gcLower: return CharTypeSet(ctLowerCase);
    case gcUpper: return CharTypeSet(ctUpperCase);
    case gcNumbers: return CharTypeSet(ctNumbers);
    case gcSpecial: return CharTypeSet(ctSpecials);
    default: return custom;
    }
}

// The ranges are wider than the classes: gcLower draws 97 to 218, though 'z' is 122.
// WeightedCandidate redraws a code outside the class's set, which leaves the accepted ones equally
// likely. No range goes beyond 255, the highest code CodeSet stores.
uint32_t DrawOfClass(int cls)
{
    switch (cls) {
    case gcLower: return fl::RandomBelow(122) + 97;
    case gcUpper: return fl::RandomBelow(90) + 65;
    case gcNumbers: return fl::RandomBelow(57) + 48;
    case gcSpecial: return fl::RandomBelow(128);
    default: return fl::RandomBelow(256);
    }
}

// A following character may not repeat the last one (from the second character on).
bool RepeatsLast(const QString& candidate, uint32_t code, bool noConsecutive)
{
    // The test for an empty candidate must come before back(), which needs at least one character.
    return noConsecutive && !candidate.isEmpty() && candidate.back().unicode() == code;
}

// Draws codes from 0 to 255 and keeps those that pass the filters. The attempt cap covers the
// whole candidate, not one character: with two usable characters about one draw in 128 hits, so a
// length of 24 takes some 3,072 of the 65,535 attempts.
QString UseOnlyCandidate(const TGenSettings& s)
{
    const QString text = s.UseOnlyText.trimmed();
    if (text.isEmpty()) Fail("IDS_1", "edtUseOnly");
    const TCustomCharSet u = CodeSet(text);
    const TCustomCharSet x = CodeSet(s.ExcludeText.trimmed());
    // Counted after the exclusion: "abc" with "bc" excluded leaves 1 and fails. With a single
    // character NoConsecutive could never get past the first position.
    const size_t count = s.Exclude ? (u & ~x).count() : u.count();
    if (count < 2) Fail("IDS_2", "edtUseOnly");
    QString candidate;
    fl::ScopedWipe<QString> wipe(candidate);
    // Reserving the full length up front keeps the appends from reallocating and leaving earlier
    // buffers behind.
    candidate.reserve(s.Length);
    int attempts = 0;
    while (candidate.size() < s.Length) {
        if (++attempts > kMaxAttempts) Fail("IDS_3", "edtUseOnly");
        const uint32_t c = fl::RandomBelow(256);
        if (u.test(c) && (!s.Exclude || !x.test(c)) && !RepeatsLast(candidate, c, s.NoConsecutive))
            candidate.append(QChar(char16_t(c)));
    }
    QString result = candidate;
    // QString copies share one buffer. The result needs its own before the guard goes over the
    // candidate at the end of the scope.
    result.detach();
    return result;
}

// Picks a class by weight first, then a character within that class, so a class's share depends on
// its weight and not on how many characters it has.
QString WeightedCandidate(const TGenSettings& s)
{
    if (std::none_of(s.Classes.begin(), s.Classes.end(), [](bool b) { return b; })) Fail("IDS_4");
    const QString additional = s.AdditionalText.trimmed();
    if (s.Classes[gcAdditional] && additional.isEmpty()) Fail("IDS_1", "edtAdditional");
    const TCustomCharSet custom = CodeSet(additional);
    TCustomCharSet allowed;
    // The union of the ticked classes less the excluded characters. A drawn code must be in this
    // set as well as in its own class.
    for (int c = 0; c < kGenClassCount; ++c)
        if (s.Classes[size_t(c)]) allowed |= ClassSet(c, custom);
    if (s.Exclude) allowed &= ~CodeSet(s.ExcludeText.trimmed());
    std::array<int, kGenClassCount> upper{};
    int sum = 0;
    // Running upper bounds of the ticked classes. Weights of 20 for lower, upper and special with
    // numbers unticked give 20, 40, 0 and 60, and a sum of 60.
    for (int c = 0; c < kGenClassCount; ++c)
        if (s.Classes[size_t(c)]) upper[size_t(c)] = (sum += s.Weights[size_t(c)]);

    QString candidate;
    fl::ScopedWipe<QString> wipe(candidate);
    candidate.reserve(s.Length);
    int attempts = 0;
    while (candidate.size() < s.Length) {
        if (++attempts > kMaxAttempts) Fail("IDS_6");
        // Draws 0 to sum. With bounds 20 and 40, 1 to 20 picks the first class and 21 to 40 the
        // second; 0 lies in no class and costs an attempt. A ticked class of weight 0 has an empty
        // range and is not picked.
        const int r = int(fl::RandomBelow(uint32_t(sum) + 1));
        int cls = -1;
        for (int c = 0; c < kGenClassCount && cls < 0; ++c)
            if (s.Classes[size_t(c)] && upper[size_t(c)] - s.Weights[size_t(c)] < r && r <= upper[size_t(c)]) cls = c;
        if (cls < 0) continue; // a draw in no class adds nothing
        const TCustomCharSet& set = ClassSet(cls, custom);
        uint32_t code = 0;
        for (int draws = 0;; ) {
            // Ends the search when the class has no acceptable code left, for instance because the
            // exclusion covers all of it.
            if (++draws > kMaxCharDraws) Fail("IDS_6");
            code = DrawOfClass(cls);
            if (set.test(code) && allowed.test(code) && !RepeatsLast(candidate, code, s.NoConsecutive)) break;
        }
        candidate.append(QChar(char16_t(code)));
        // The check waits for the full length. If a ticked class is missing, the whole candidate
        // is dropped and built anew rather than patched. The attempts go on counting across these
        // restarts, so a length too short for the ticked classes ends in IDS_6.
        if (s.ForceAll && candidate.size() >= s.Length) {
            for (int c = 0; c < kGenClassCount; ++c) {
                if (!s.Classes[size_t(c)]) continue;
                const TCustomCharSet& cs = ClassSet(c, custom);
                const bool present = std::any_of(candidate.cbegin(), candidate.cend(),
                                                 [&](QChar ch) { return ch.unicode() < 256 && cs.test(ch.unicode()); });
                if (!present) {
                    // The wipe must precede clear(), which lets go of the buffer.
                    fl::SecureWipe(candidate);
                    candidate.clear();
                    break;
                }
            }
        }
    }
    QString result = candidate;
    result.detach();
    return result;
}

} // namespace

QString RandPassText(const QString& id)
{
    return LangDispatcher().Text(QStringLiteral("TfrmRandPass"), id);
}

// For example 0 and 99 stay as they are, 100 becomes 2, 250 becomes 5 and 4999 becomes 99, while
// 5000 gives 100 after the division and so reads as 20.
int ReadWeight(int value)
{
    if (value < 0) return 20;
    if (value >= 100) {
        value /= 50;
        if (value >= 100) return 20;
    }
    return value;
}

// Scales the other ticked weights by the old sum, then spreads the remaining difference evenly
// over them. With 50, 20 and 20 ticked and the first as sender, the sum 90 turns each 20 into 22;
// the total of 94 is 6 short, so both gain 3 and end at 25.
void RebalanceWeights(const std::array<bool, kGenClassCount>& ticked, std::array<int, kGenClassCount>& weights,
                      int sender)
{
    auto clamp = [](int w) { return std::clamp(w, 1, 100); };
    int s = 0;
    for (int c = 0; c < kGenClassCount; ++c)
        if (ticked[size_t(c)]) s += weights[size_t(c)];
    // Nothing to scale, and the division below would be by zero. The unticked weights stay as they
    // are too.
    if (s == 0) return;
    int n = 0;
    for (int c = 0; c < kGenClassCount; ++c) {
        if (c == sender) continue;
        if (ticked[size_t(c)]) {
            weights[size_t(c)] = clamp(RoundHalfEven(weights[size_t(c)] * 100.0 / s));
            ++n;
        } else {
            weights[size_t(c)] = 20;
        }
    }
    // Reached only when the sender is the single ticked class, which then takes the whole 100.
    if (n == 0) {
        if (sender >= 0) weights[size_t(sender)] = 100;
        return;
    }
    int t = 0;
    for (int c = 0; c < kGenClassCount; ++c)
        if (ticked[size_t(c)]) t += weights[size_t(c)];
    // Negative when the total is below 100, so that subtracting it raises the weights. The clamp
    // can leave the sum off 100: a sender at 100 and another at 20 end as 100 and 1.
    const double d = double(t - 100) / n;
    for (int c = 0; c < kGenClassCount; ++c)
        if (c != sender && ticked[size_t(c)]) weights[size_t(c)] = clamp(RoundHalfEven(weights[size_t(c)] - d));
}

bool PasswordHasDictionaryWord(const QString& password)
{
    QString word;
    const bool found = FindDictionaryWord(password, word);
    fl::SecureClear(word);
    return found;
}

// Counts the characters by class and turns the counts into weights: "abcD1" gives 60 for lower, 20
// for upper and 20 for numbers. ForceAll, UseOnlyText and the weights of classes that do not occur
// keep their former values.
bool DeduceSettings(const QString& password, TGenSettings& s, const TDictionaryTest& hasWord)
{
    if (password.trimmed().isEmpty()) return false;
    s.UseOnly = false;
    // Shorter passwords are raised to 5, so "aB1" gives a length of 5, while the weights still use
    // its real size of 3.
    s.Length = std::max<int>(int(password.size()), 5);
    s.AdditionalText.clear();
    s.Exclude = true;
    s.ExcludeText = kDefaultExcludeChars;
    s.Classes.fill(false);
    std::array<int, kGenClassCount> counts{};
    static const QString similar = QStringLiteral("\"'01IO`l|");
    for (QChar ch : password) {
        // The fallback for a character that none of the four fixed classes holds, including codes
        // above 255.
        int cls = gcAdditional;
        for (int c : {gcLower, gcUpper, gcNumbers, gcSpecial})
            if (ch.unicode() < 256 && ClassSet(c, {}).test(ch.unicode())) {
                cls = c;
                break;
            }
        s.Classes[size_t(cls)] = true;
        ++counts[size_t(cls)];
        if (cls == gcAdditional && !s.AdditionalText.contains(ch)) s.AdditionalText.append(ch);
        // A look-alike that the password itself uses is taken out of the exclusion, so a password
        // with a 0 lets 0 be drawn again.
        if (similar.contains(ch)) s.ExcludeText.remove(ch);
    }
    const double total = double(password.size());
    // Rounding may miss 100: three classes with one character each get 33, a sum of 99.
    // WeightedCandidate draws over the real sum, so only the proportions count.
    for (int c = 0; c < kGenClassCount; ++c)
        if (s.Classes[size_t(c)]) s.Weights[size_t(c)] = RoundHalfEven(counts[size_t(c)] * 100.0 / total);
    s.NoConsecutive = false;
    // The check is turned on only when the given password would pass it itself.
    s.CheckDictionary = !hasWord(password);
    s.Rounds = 10;
    return true;
}

void DefaultGenSettings(TGenSettings& s, const QString& defaultExclusion)
{
    s.UseOnly = false;
    s.Classes = {true, true, true, true, false};
    s.Weights = {20, 20, 20, 20, 20};
    s.AdditionalText = kDefaultAdditionalChars;
    s.ForceAll = false;
    s.Exclude = false;
    s.ExcludeText = defaultExclusion;
    s.NoConsecutive = false;
    s.CheckDictionary = true;
    s.Length = 24;
    s.Rounds = 10;
}

namespace {

// Where a store of the generator's settings (a template, the options) keeps each of them, the
// classes and their weights in the order of TGenClass. The excluded characters are not among
// them: a template keeps its own, the options' come from the caller.
template <class T>
struct TGenFields {
    // Members are reached through pointers so that one pair of functions serves both stores. A new
    // setting needs a field here, an entry in both tables and a line in ReadGenFields and
    // WriteGenFields.
    bool T::*UseOnly;
    QString T::*UseOnlyText;
    std::array<bool T::*, kGenClassCount> Classes;
    std::array<int T::*, kGenClassCount> Weights;
    QString T::*AdditionalText;
    bool T::*ForceAll;
    bool T::*Exclude;
    bool T::*NoConsecutive;
    bool T::*CheckDictionary;
    int T::*Length;
    int T::*Rounds;
};

// Entries are matched to TGenFields by position. Several neighbours have the same type, so two
// swapped flags would compile and silently exchange their settings.
const TGenFields<TGenTemplate> TemplateGenFields = {
    &TGenTemplate::UseOnlyChars,
    &TGenTemplate::UseOnlyText,
    {&TGenTemplate::Lower, &TGenTemplate::Upper, &TGenTemplate::Numbers, &TGenTemplate::Special,
     &TGenTemplate::Additional},
    {&TGenTemplate::LowerPos, &TGenTemplate::UpperPos, &TGenTemplate::NumbersPos, &TGenTemplate::SpecialPos,
     &TGenTemplate::AdditionalPos},
    &TGenTemplate::AdditionalText,
    &TGenTemplate::ForcePwd,
    &TGenTemplate::Exclude2,
    &TGenTemplate::NoConsecutive,
    &TGenTemplate::CheckDictionary,
    &TGenTemplate::MaxLength,
    &TGenTemplate::Rounds};

// The same positional rule holds here: length and rounds are both int, and so are the five
// weights.
const TGenFields<TOptionValues> OptionGenFields = {
    &TOptionValues::UseCharsPwdGenerator,
    &TOptionValues::UseOnlyCharsPwdGenerator,
    {&TOptionValues::LowerPwdGenerator2, &TOptionValues::UppercasePwdGenerator2, &TOptionValues::NumberPwdGenerator2,
     &TOptionValues::SpecialPwdGenerator2, &TOptionValues::AdditionalPwdGenerator},
    {&TOptionValues::LowerPwdWeight, &TOptionValues::UpperPwdWeight, &TOptionValues::NumberPwdWeight,
     &TOptionValues::SpecialPwdWeight, &TOptionValues::AdditionalPwdWeight},
    &TOptionValues::g_AdditionalCharsPwdGenerator,
    &TOptionValues::ForcePwdGenerator,
    &TOptionValues::ExcludeBadPwdGenerator2,
    &TOptionValues::NoConsecutive,
    &TOptionValues::CheckDictionary,
    &TOptionValues::LengthPwdGenerator2,
    &TOptionValues::PwdGeneratorRounds};

// Only the weights are converted on the way in; the other values arrive as stored, and Rounds is
// brought into range later, in GenerateCandidates.
template <class T>
void ReadGenFields(const T& from, const TGenFields<T>& f, TGenSettings& s)
{
    s.UseOnly = from.*f.UseOnly;
    s.UseOnlyText = from.*f.UseOnlyText;
    for (int i = 0; i < kGenClassCount; ++i) {
        s.Classes[i] = from.*f.Classes[i];
        s.Weights[i] = ReadWeight(from.*f.Weights[i]);
    }
    s.AdditionalText = from.*f.AdditionalText;
    s.ForceAll = from.*f.ForceAll;
    s.Exclude = from.*f.Exclude;
    s.NoConsecutive = from.*f.NoConsecutive;
    s.CheckDictionary = from.*f.CheckDictionary;
    s.Length = from.*f.Length;
    s.Rounds = from.*f.Rounds;
}

// Writes the weights as they are. Those from 0 to 99 come back unchanged through ReadWeight.
template <class T>
void WriteGenFields(const TGenSettings& s, const TGenFields<T>& f, T& to)
{
    to.*f.UseOnly = s.UseOnly;
    to.*f.UseOnlyText = s.UseOnlyText;
    for (int i = 0; i < kGenClassCount; ++i) {
        to.*f.Classes[i] = s.Classes[i];
        to.*f.Weights[i] = s.Weights[i];
    }
    to.*f.AdditionalText = s.AdditionalText;
    to.*f.ForceAll = s.ForceAll;
    to.*f.Exclude = s.Exclude;
    to.*f.NoConsecutive = s.NoConsecutive;
    to.*f.CheckDictionary = s.CheckDictionary;
    to.*f.Length = s.Length;
    to.*f.Rounds = s.Rounds;
}

} // namespace

void SettingsFromTemplate(const TGenTemplate& t, TGenSettings& s)
{
    ReadGenFields(t, TemplateGenFields, s);
    s.ExcludeText = t.ExcludeChars;
}

void SettingsToTemplate(const TGenSettings& s, TGenTemplate& t)
{
    WriteGenFields(s, TemplateGenFields, t);
    t.ExcludeChars = s.ExcludeText;
}

void SettingsFromOptions(const TOptionValues& o, const QString& exclusion, TGenSettings& s)
{
    ReadGenFields(o, OptionGenFields, s);
    s.ExcludeText = exclusion;
}

// ExcludeText is not written here, so a caller that wants to keep it must store it itself.
void SettingsToOptions(const TGenSettings& s, TOptionValues& o)
{
    WriteGenFields(s, OptionGenFields, o);
}

QString GenerateCandidate(const TGenSettings& settings)
{
    return settings.UseOnly ? UseOnlyCandidate(settings) : WeightedCandidate(settings);
}

// Only the returned score is used for ranking; the other three results are discarded.
int DefaultQualityScore(const QString& password)
{
    double bits = 0, match = 0;
    TPasswordStrength strength = psVeryWeak;
    return EstimatePasswordQuality(password, bits, match, strength);
}

std::vector<TCandidate> GenerateCandidates(const TGenSettings& settings, const TDictionaryTest& hasWord,
                                           const TQualityScore& score)
{
    // Rounds of 0 or less become 1, so the list is never empty on return; 500 becomes 100.
    const int rounds = std::clamp(settings.Rounds, 1, kMaxRounds);
    std::vector<TCandidate> out;
    out.reserve(size_t(rounds));
    // Clears the texts gathered so far if an exception leaves the function. It is declared after
    // the list so that it is destroyed before it.
    struct TWipeAll {
        std::vector<TCandidate>& List;
        bool Keep = false;
        ~TWipeAll()
        {
            if (!Keep)
                for (TCandidate& c : List) fl::SecureClear(c.Text);
        }
    } guard{out};
    int drops = 0;
    while (int(out.size()) < rounds) {
        QString candidate = GenerateCandidate(settings);
        fl::ScopedWipe<QString> wipe(candidate);
        // A hit takes up no round but counts towards a cap shared by the whole call.
        if (settings.CheckDictionary && hasWord(candidate)) {
            if (++drops > kMaxDictionaryDrops) Fail("IDS_6");
            continue;
        }
        TCandidate c;
        // A single candidate needs no rank.
        if (rounds > 1) c.Score = score(candidate);
        c.Text = candidate;
        c.Text.detach();
        out.push_back(std::move(c));
    }
    // Stable, so among equal scores the candidate generated first stays in front.
    std::stable_sort(out.begin(), out.end(), [](const TCandidate& a, const TCandidate& b) { return a.Score > b.Score; });
    // Set last: the guard's destructor runs after the return value is set up and could otherwise
    // clear the very texts being returned.
    guard.Keep = true;
    return out;
}

QString GenerateAdvancedPassword(const TGenSettings& settings, const TDictionaryTest& hasWord,
                                 const TQualityScore& score)
{
    std::vector<TCandidate> list = GenerateCandidates(settings, hasWord, score);
    // front() is valid because at least one round is run. The loop below clears the winner's entry
    // too, hence the detached copy.
    QString best = list.front().Text;
    best.detach();
    for (TCandidate& c : list) fl::SecureClear(c.Text);
    return best;
}

// ---- passphrases ----------------------------------------------------------------------------

QString WordListFileName(int language)
{
    switch (language) {
    case 1: return QStringLiteral("words_en.txt");
    case 2: return QStringLiteral("words_de.txt");
    default: return QStringLiteral("words.txt");
    }
}

QStringList LoadWordList(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(RandPassText(QStringLiteral("IDS_ReadFile")).replace(QStringLiteral("%s"), fileName) +
                        QLatin1Char(' ') + f.errorString());
    QString text = QString::fromUtf8(f.readAll());
    // Left in place, the byte order mark would become the first character of the first word.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    // A closing line break yields one empty last entry, which goes. Empty lines elsewhere stay as
    // empty words, and an empty file gives an empty list.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    // Splitting at the line feed leaves the carriage return of CRLF files at the end of the words.
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    return lines;
}

// Draws are independent, so a word can occur more than once: sky, red and red with "-" and
// capitalize give "Sky-Red-Red". A count of 0 or less gives an empty text.
QString MakePassphrase(const QStringList& words, int count, const QString& separator, bool capitalize)
{
    QString result;
    for (int i = 1; i <= count; ++i) {
        const uint32_t index = fl::RandomBelow(uint32_t(words.size()));
        // With an empty list any index is out of range, so the error is raised before the list is
        // accessed. The part already built is cleared first.
        if (index >= uint32_t(words.size())) {
            fl::SecureClear(result);
            throw Exception(RandPassText(QStringLiteral("IDS_ListIndex")).replace(QStringLiteral("%d"),
                                                                                   QString::number(index)));
        }
        QString word = words[qsizetype(index)];
        // Works on a copy, so the list keeps its spelling; an empty word has no first character to
        // change.
        if (capitalize && !word.isEmpty()) word[0] = word[0].toUpper();
        result += word;
        // The separator goes between words only, so three words get two.
        if (i < count) result += separator.isEmpty() ? QStringLiteral(" ") : separator;
    }
    return result;
}
