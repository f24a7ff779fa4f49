#include "tools/flRandomPassRules.h"

#include "model/flDictionary.h"
#include "model/flEstimateQuality.h"
#include "model/flPassFileItems.h"
#include "platform/flRandom.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flOptions.h"
#include "tools/gsMatrixWnd.h"

#include <QFile>
#include <algorithm>
#include <cmath>

const QString kDefaultAdditionalChars = QStringLiteral("ÄäÖöÜüß");

namespace {

[[noreturn]] void Fail(const char* id, const char* focus = "")
{
    const QString i = QString::fromLatin1(id);
    throw EGeneratorError(i, RandPassText(i), QString::fromLatin1(focus));
}

// The characters of a text with codes 33 to 255.
TCustomCharSet CodeSet(const QString& text)
{
    TCustomCharSet s;
    for (QChar ch : text)
        if (ch.unicode() >= 33 && ch.unicode() <= 255) s.set(ch.unicode());
    return s;
}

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
    return noConsecutive && !candidate.isEmpty() && candidate.back().unicode() == code;
}

QString UseOnlyCandidate(const TGenSettings& s)
{
    const QString text = s.UseOnlyText.trimmed();
    if (text.isEmpty()) Fail("IDS_1", "edtUseOnly");
    const TCustomCharSet u = CodeSet(text);
    const TCustomCharSet x = CodeSet(s.ExcludeText.trimmed());
    const size_t count = s.Exclude ? (u & ~x).count() : u.count();
    if (count < 2) Fail("IDS_2", "edtUseOnly");
    QString candidate;
    fl::ScopedWipe<QString> wipe(candidate);
    candidate.reserve(s.Length);
    int attempts = 0;
    while (candidate.size() < s.Length) {
        if (++attempts > kMaxAttempts) Fail("IDS_3", "edtUseOnly");
        const uint32_t c = fl::RandomBelow(256);
        if (u.test(c) && (!s.Exclude || !x.test(c)) && !RepeatsLast(candidate, c, s.NoConsecutive))
            candidate.append(QChar(char16_t(c)));
    }
    QString result = candidate;
    result.detach();
    return result;
}

QString WeightedCandidate(const TGenSettings& s)
{
    if (std::none_of(s.Classes.begin(), s.Classes.end(), [](bool b) { return b; })) Fail("IDS_4");
    const QString additional = s.AdditionalText.trimmed();
    if (s.Classes[gcAdditional] && additional.isEmpty()) Fail("IDS_1", "edtAdditional");
    const TCustomCharSet custom = CodeSet(additional);
    TCustomCharSet allowed;
    for (int c = 0; c < kGenClassCount; ++c)
        if (s.Classes[size_t(c)]) allowed |= ClassSet(c, custom);
    if (s.Exclude) allowed &= ~CodeSet(s.ExcludeText.trimmed());
    std::array<int, kGenClassCount> upper{};
    int sum = 0;
    for (int c = 0; c < kGenClassCount; ++c)
        if (s.Classes[size_t(c)]) upper[size_t(c)] = (sum += s.Weights[size_t(c)]);

    QString candidate;
    fl::ScopedWipe<QString> wipe(candidate);
    candidate.reserve(s.Length);
    int attempts = 0;
    while (candidate.size() < s.Length) {
        if (++attempts > kMaxAttempts) Fail("IDS_6");
        const int r = int(fl::RandomBelow(uint32_t(sum) + 1));
        int cls = -1;
        for (int c = 0; c < kGenClassCount && cls < 0; ++c)
            if (s.Classes[size_t(c)] && upper[size_t(c)] - s.Weights[size_t(c)] < r && r <= upper[size_t(c)]) cls = c;
        if (cls < 0) continue; // a draw in no class adds nothing
        const TCustomCharSet& set = ClassSet(cls, custom);
        uint32_t code = 0;
        for (int draws = 0;; ) {
            if (++draws > kMaxCharDraws) Fail("IDS_6");
            code = DrawOfClass(cls);
            if (set.test(code) && allowed.test(code) && !RepeatsLast(candidate, code, s.NoConsecutive)) break;
        }
        candidate.append(QChar(char16_t(code)));
        if (s.ForceAll && candidate.size() >= s.Length) {
            for (int c = 0; c < kGenClassCount; ++c) {
                if (!s.Classes[size_t(c)]) continue;
                const TCustomCharSet& cs = ClassSet(c, custom);
                const bool present = std::any_of(candidate.cbegin(), candidate.cend(),
                                                 [&](QChar ch) { return ch.unicode() < 256 && cs.test(ch.unicode()); });
                if (!present) {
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

int ReadWeight(int value)
{
    if (value < 0) return 20;
    if (value >= 100) {
        value /= 50;
        if (value >= 100) return 20;
    }
    return value;
}

int RoundHalfEven(double value)
{
    return int(std::nearbyint(value)); // the default rounding mode is to nearest, ties to even
}

void RebalanceWeights(const std::array<bool, kGenClassCount>& ticked, std::array<int, kGenClassCount>& weights,
                      int sender)
{
    auto clamp = [](int w) { return std::clamp(w, 1, 100); };
    int s = 0;
    for (int c = 0; c < kGenClassCount; ++c)
        if (ticked[size_t(c)]) s += weights[size_t(c)];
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
    if (n == 0) {
        if (sender >= 0) weights[size_t(sender)] = 100;
        return;
    }
    int t = 0;
    for (int c = 0; c < kGenClassCount; ++c)
        if (ticked[size_t(c)]) t += weights[size_t(c)];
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

bool DeduceSettings(const QString& password, TGenSettings& s, const TDictionaryTest& hasWord)
{
    if (password.trimmed().isEmpty()) return false;
    s.UseOnly = false;
    s.Length = std::max<int>(int(password.size()), 5);
    s.AdditionalText.clear();
    s.Exclude = true;
    s.ExcludeText = kDefaultExcludeChars;
    s.Classes.fill(false);
    std::array<int, kGenClassCount> counts{};
    static const QString similar = QStringLiteral("\"'01IO`l|");
    for (QChar ch : password) {
        int cls = gcAdditional;
        for (int c : {gcLower, gcUpper, gcNumbers, gcSpecial})
            if (ch.unicode() < 256 && ClassSet(c, {}).test(ch.unicode())) {
                cls = c;
                break;
            }
        s.Classes[size_t(cls)] = true;
        ++counts[size_t(cls)];
        if (cls == gcAdditional && !s.AdditionalText.contains(ch)) s.AdditionalText.append(ch);
        if (similar.contains(ch)) s.ExcludeText.remove(ch);
    }
    const double total = double(password.size());
    for (int c = 0; c < kGenClassCount; ++c)
        if (s.Classes[size_t(c)]) s.Weights[size_t(c)] = RoundHalfEven(counts[size_t(c)] * 100.0 / total);
    s.NoConsecutive = false;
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

void SettingsFromTemplate(const TGenTemplate& t, TGenSettings& s)
{
    s.UseOnly = t.UseOnlyChars;
    s.UseOnlyText = t.UseOnlyText;
    s.Classes = {t.Lower, t.Upper, t.Numbers, t.Special, t.Additional};
    s.Weights = {ReadWeight(t.LowerPos), ReadWeight(t.UpperPos), ReadWeight(t.NumbersPos), ReadWeight(t.SpecialPos),
                 ReadWeight(t.AdditionalPos)};
    s.AdditionalText = t.AdditionalText;
    s.ForceAll = t.ForcePwd;
    s.Exclude = t.Exclude2;
    s.ExcludeText = t.ExcludeChars;
    s.NoConsecutive = t.NoConsecutive;
    s.CheckDictionary = t.CheckDictionary;
    s.Length = t.MaxLength;
    s.Rounds = t.Rounds;
}

void SettingsToTemplate(const TGenSettings& s, TGenTemplate& t)
{
    t.UseOnlyChars = s.UseOnly;
    t.UseOnlyText = s.UseOnlyText;
    t.Lower = s.Classes[gcLower];
    t.Upper = s.Classes[gcUpper];
    t.Numbers = s.Classes[gcNumbers];
    t.Special = s.Classes[gcSpecial];
    t.Additional = s.Classes[gcAdditional];
    t.LowerPos = s.Weights[gcLower];
    t.UpperPos = s.Weights[gcUpper];
    t.NumbersPos = s.Weights[gcNumbers];
    t.SpecialPos = s.Weights[gcSpecial];
    t.AdditionalPos = s.Weights[gcAdditional];
    t.AdditionalText = s.AdditionalText;
    t.ForcePwd = s.ForceAll;
    t.Exclude2 = s.Exclude;
    t.ExcludeChars = s.ExcludeText;
    t.NoConsecutive = s.NoConsecutive;
    t.CheckDictionary = s.CheckDictionary;
    t.MaxLength = s.Length;
    t.Rounds = s.Rounds;
}

void SettingsFromOptions(const TOptionValues& o, const QString& exclusion, TGenSettings& s)
{
    s.UseOnly = o.UseCharsPwdGenerator;
    s.UseOnlyText = o.UseOnlyCharsPwdGenerator;
    s.Classes = {o.LowerPwdGenerator2, o.UppercasePwdGenerator2, o.NumberPwdGenerator2, o.SpecialPwdGenerator2,
                 o.AdditionalPwdGenerator};
    s.Weights = {ReadWeight(o.LowerPwdWeight), ReadWeight(o.UpperPwdWeight), ReadWeight(o.NumberPwdWeight),
                 ReadWeight(o.SpecialPwdWeight), ReadWeight(o.AdditionalPwdWeight)};
    s.AdditionalText = o.g_AdditionalCharsPwdGenerator;
    s.ForceAll = o.ForcePwdGenerator;
    s.Exclude = o.ExcludeBadPwdGenerator2;
    s.ExcludeText = exclusion;
    s.NoConsecutive = o.NoConsecutive;
    s.CheckDictionary = o.CheckDictionary;
    s.Length = o.LengthPwdGenerator2;
    s.Rounds = o.PwdGeneratorRounds;
}

void SettingsToOptions(const TGenSettings& s, TOptionValues& o)
{
    o.UseCharsPwdGenerator = s.UseOnly;
    o.UseOnlyCharsPwdGenerator = s.UseOnlyText;
    o.LowerPwdGenerator2 = s.Classes[gcLower];
    o.UppercasePwdGenerator2 = s.Classes[gcUpper];
    o.NumberPwdGenerator2 = s.Classes[gcNumbers];
    o.SpecialPwdGenerator2 = s.Classes[gcSpecial];
    o.AdditionalPwdGenerator = s.Classes[gcAdditional];
    o.LowerPwdWeight = s.Weights[gcLower];
    o.UpperPwdWeight = s.Weights[gcUpper];
    o.NumberPwdWeight = s.Weights[gcNumbers];
    o.SpecialPwdWeight = s.Weights[gcSpecial];
    o.AdditionalPwdWeight = s.Weights[gcAdditional];
    o.g_AdditionalCharsPwdGenerator = s.AdditionalText;
    o.ForcePwdGenerator = s.ForceAll;
    o.ExcludeBadPwdGenerator2 = s.Exclude;
    o.NoConsecutive = s.NoConsecutive;
    o.CheckDictionary = s.CheckDictionary;
    o.LengthPwdGenerator2 = s.Length;
    o.PwdGeneratorRounds = s.Rounds;
}

QString GenerateCandidate(const TGenSettings& settings)
{
    return settings.UseOnly ? UseOnlyCandidate(settings) : WeightedCandidate(settings);
}

int DefaultQualityScore(const QString& password)
{
    double bits = 0, match = 0;
    TPasswordStrength strength = psVeryWeak;
    return EstimatePasswordQuality(password, bits, match, strength);
}

std::vector<TCandidate> GenerateCandidates(const TGenSettings& settings, const TDictionaryTest& hasWord,
                                           const TQualityScore& score)
{
    const int rounds = std::clamp(settings.Rounds, 1, kMaxRounds);
    std::vector<TCandidate> out;
    out.reserve(size_t(rounds));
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
    std::stable_sort(out.begin(), out.end(), [](const TCandidate& a, const TCandidate& b) { return a.Score > b.Score; });
    guard.Keep = true;
    return out;
}

QString GenerateAdvancedPassword(const TGenSettings& settings, const TDictionaryTest& hasWord,
                                 const TQualityScore& score)
{
    std::vector<TCandidate> list = GenerateCandidates(settings, hasWord, score);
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
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    return lines;
}

QString MakePassphrase(const QStringList& words, int count, const QString& separator, bool capitalize)
{
    QString result;
    for (int i = 1; i <= count; ++i) {
        const uint32_t index = fl::RandomBelow(uint32_t(words.size()));
        if (index >= uint32_t(words.size())) {
            fl::SecureClear(result);
            throw Exception(RandPassText(QStringLiteral("IDS_ListIndex")).replace(QStringLiteral("%d"),
                                                                                   QString::number(index)));
        }
        QString word = words[qsizetype(index)];
        if (capitalize && !word.isEmpty()) word[0] = word[0].toUpper();
        result += word;
        if (i < count) result += separator.isEmpty() ? QStringLiteral(" ") : separator;
    }
    return result;
}
