// The generator's rules without its form: many generations with the real source (every
// allowed character and no other, the row's own rule, a chi-square bound on the counts), and
// the weights, rebalancing, deduce choice, failures and ranking with a scripted source.
#include "GeneratorTestSupport.h"

#include "model/flDictionary.h"
#include "model/flPassFileItems.h"
#include "tools/flRandomPassRules.h"
#include "tools/gsMatrixWnd.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <map>

namespace {

const QString kLower = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
// Needs kLower, which is ready because it is defined earlier in the same file.
const QString kUpper = kLower.toUpper();
const QString kDigits = QStringLiteral("0123456789");
// The printable ASCII characters without letters, digits and the space: 94 codes less 62 leaves 32
// characters.
QString Specials()
{
    QString s;
    for (int c = 33; c <= 126; ++c)
        if (!QChar(c).isLetterOrNumber()) s += QChar(c);
    return s;
}
QString Without(QString set, const QString& removed)
{
    for (QChar c : removed) set.remove(c);
    return set;
}

// What a password must obey beyond its length and its allowed characters: no two equal neighbours,
// at least one character of each class, or no dictionary word.
enum class TRule { None, NoRepeats, AllClasses, NoWord };

// One kind of password and what is expected of it. CharactersRulesAndChiSquare calls Make many
// times and holds the results against the other fields. Empty Shares change both the expected
// counts and the degrees of freedom there.
struct TRow {
    const char* Name;
    std::function<QString()> Make;        // one password
    int Length;
    std::vector<QString> Classes;         // allowed characters, one string per class
    std::vector<double> Shares;           // expected share of each class; empty: not fixed
    TRule Rule;
};

// Settings for plain draws: the dictionary check is off and there is one round, so no candidate is
// dropped or ranked and the character counts follow the weights alone.
TGenSettings Weighted(std::array<bool, 5> classes, std::array<int, 5> weights, int length = 20)
{
    TGenSettings s;
    s.Classes = classes;
    s.Weights = weights;
    s.CheckDictionary = false;
    s.Length = length;
    s.Rounds = 1;
    return s;
}

std::vector<double> Shares(std::initializer_list<int> weights)
{
    double sum = 0;
    for (int w : weights) sum += w;
    std::vector<double> out;
    for (int w : weights) out.push_back(w / sum);
    return out;
}

// Built by the first matrix row, used again by later passwords and freed in TearDownTestSuite.
std::unique_ptr<TMatrixBox> g_box;
// Candidates dropped for a dictionary word, counted by the "dictionary" row and set to 0 at the
// start of each test.
int g_dictionaryDrops = 0;

// One password of the standard page: Start clears the used characters, each draw is recorded.
QString Matrix(TCharTypes types, bool forced, int length)
{
    if (!g_box) {
        g_box = std::make_unique<TMatrixBox>();
        g_box->resize(1, 1); // no grid to draw
    }
    g_box->SetCharTypes(types);
    g_box->FBadChars = DefaultBadChars();
    g_box->Start();
    QString out;
    for (int i = 0; i < length; ++i) {
        const QChar c = g_box->GetRandomChar(forced);
        g_box->AddUsedChar(c);
        out += c;
    }
    return out;
}

// The table behind the parameterised test. It is built anew for the test names and in each test,
// and a row is found by its index, so the order must be the same in every call.
std::vector<TRow> Rows()
{
    const QString excl = kDefaultExcludeChars;
    const QString custom = kDefaultAdditionalChars;
    std::vector<TRow> rows;
    // The settings are copied into the closure, so the blocks below can go on changing s for the
    // next row.
    auto gen = [](TGenSettings s) { return [s] { return GenerateAdvancedPassword(s); }; };
    rows.push_back({"one class", gen(Weighted({true, false, false, false, false}, {20, 20, 20, 20, 20})), 20,
                    {kLower}, {1.0}, TRule::None});
    // Weights of unticked classes do not count: 70 and 30 are the whole, and the three 20s are
    // ignored.
    rows.push_back({"two classes", gen(Weighted({true, false, true, false, false}, {70, 20, 30, 20, 20})), 20,
                    {kLower, kDigits}, Shares({70, 30}), TRule::None});
    rows.push_back({"three classes", gen(Weighted({true, true, true, false, false}, {50, 30, 20, 20, 20})), 20,
                    {kLower, kUpper, kDigits}, Shares({50, 30, 20}), TRule::None});
    rows.push_back({"four classes", gen(Weighted({true, true, true, true, false}, {20, 20, 20, 20, 20})), 20,
                    {kLower, kUpper, kDigits, Specials()}, Shares({20, 20, 20, 20}), TRule::None});
    rows.push_back({"five classes", gen(Weighted({true, true, true, true, true}, {10, 20, 30, 25, 15})), 20,
                    {kLower, kUpper, kDigits, Specials(), custom}, Shares({10, 20, 30, 25, 15}), TRule::None});
    rows.push_back({"custom only", gen(Weighted({false, false, false, false, true}, {20, 20, 20, 20, 20})), 20,
                    {custom}, {1.0}, TRule::None});
    {
        TGenSettings s = Weighted({true, true, true, true, false}, {20, 20, 20, 20, 20});
        s.Exclude = true;
        s.ExcludeText = excl;
        // Exclusion makes the classes smaller but not their shares: each class still gets a
        // quarter, spread over the characters it has left.
        rows.push_back({"weights with exclusion", gen(s), 20,
                        {Without(kLower, excl), Without(kUpper, excl), Without(kDigits, excl), Without(Specials(), excl)},
                        Shares({20, 20, 20, 20}), TRule::None});
    }
    {
        TGenSettings s = Weighted({}, {});
        s.UseOnly = true;
        // The blanks at both ends are not part of the set; a space in a password would fail as a
        // foreign character.
        s.UseOnlyText = QStringLiteral(" abc123 ");
        rows.push_back({"use only", gen(s), 20, {QStringLiteral("abc123")}, {1.0}, TRule::None});
        // The exclusion takes 1, o, O and 0 out of the list, which leaves six characters. A letter
        // beyond ASCII is allowed here.
        s.UseOnlyText = QStringLiteral("abc123oO0Ä");
        s.Exclude = true;
        s.ExcludeText = excl;
        rows.push_back({"use only with exclusion", gen(s), 20, {QStringLiteral("abc23Ä")}, {1.0}, TRule::None});
        // With two characters and no equal neighbours the text can do nothing but alternate, so 20
        // places hold ten of each and the spread stays even.
        s.UseOnlyText = QStringLiteral("ab");
        s.Exclude = false;
        s.NoConsecutive = true;
        rows.push_back({"use only, consecutive", gen(s), 20, {QStringLiteral("ab")}, {1.0}, TRule::NoRepeats});
    }
    {
        TGenSettings s = Weighted({false, false, true, false, false}, {20, 20, 20, 20, 20});
        s.NoConsecutive = true;
        rows.push_back({"weights, consecutive", gen(s), 20, {kDigits}, {1.0}, TRule::NoRepeats});
        // A fresh object, so NoConsecutive from the row above is off again. Four places and four
        // forced classes mean exactly one character of each, hence equal shares.
        s = Weighted({true, true, true, true, false}, {20, 20, 20, 20, 20}, 4);
        s.ForceAll = true;
        rows.push_back({"force all at length 4", gen(s), 4, {kLower, kUpper, kDigits, Specials()}, Shares({1, 1, 1, 1}),
                        TRule::AllClasses});
        // Short enough that candidates hold dictionary words now and then, rare enough that
        // dropping them leaves the spread as it was.
        s = Weighted({true, true, true, true, false}, {20, 20, 20, 20, 20}, 6);
        s.CheckDictionary = true;
        rows.push_back({"dictionary",
                        [s] {
                            // Wraps the real dictionary check to count its hits. The test needs
                            // that number to know that the rule was tried at all.
                            return GenerateAdvancedPassword(s, [](const QString& p) {
                                const bool hit = PasswordHasDictionaryWord(p);
                                g_dictionaryDrops += hit;
                                return hit;
                            });
                        },
                        6, {kLower, kUpper, kDigits, Specials()}, Shares({20, 20, 20, 20}), TRule::NoWord});
    }
    const TCharTypes standard = kDefaultCharTypes;
    // Spelled out instead of taken from DefaultBadChars(), which Matrix() uses, so a change of
    // that default makes the matrix rows fail. Ten characters go, which leaves 84 of the 94.
    const QString bad = QStringLiteral("\"',01IO`l|");
    // The classes are joined into one set because an unforced draw is expected to be even over all
    // allowed characters, whatever class they belong to.
    rows.push_back({"matrix plain", [standard] { return Matrix(standard, false, 20); }, 20,
                    {Without(kLower + kUpper + kDigits + Specials(), bad)}, {1.0}, TRule::None});
    // Forcing every class into eight places shifts the class shares, so they are left empty and
    // only the spread inside each class is tested.
    rows.push_back({"matrix forced", [standard] { return Matrix(standard, true, 8); }, 8,
                    {Without(kLower, bad), Without(kUpper, bad), Without(kDigits, bad), Without(Specials(), bad)}, {},
                    TRule::AllClasses});
    return rows;
}

// The parameter is an index into Rows(). The dictionary is opened once for all rows.
class GeneratorRealSourceTest : public ::testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite() { OpenPasswordDictionary(QStringLiteral(FL_PASSWORDS_DIC)); }
    static void TearDownTestSuite() { g_box.reset(); }
};

TEST_P(GeneratorRealSourceTest, CharactersRulesAndChiSquare)
{
    ASSERT_TRUE(PasswordDictionaryAvailable());
    const TRow row = Rows()[GetParam()];
    SCOPED_TRACE(row.Name);
    // Keeps the sample near the same size for each length: 1,700 passwords of 20 characters give
    // 34,000 draws, 7,700 of 4 give 30,800.
    const int passwords = 30000 / row.Length + 200;
    g_dictionaryDrops = 0;
    QHash<QChar, int> counts;
    // Serves twice: a character that is not a key is foreign, and the value tells which class it
    // belongs to.
    QHash<QChar, int> classOf;
    for (size_t c = 0; c < row.Classes.size(); ++c)
        for (QChar ch : row.Classes[c]) classOf.insert(ch, int(c));
    for (int i = 0; i < passwords; ++i) {
        const QString pw = row.Make();
        ASSERT_EQ(pw.size(), row.Length) << pw.toStdString();
        std::vector<bool> seen(row.Classes.size());
        for (qsizetype k = 0; k < pw.size(); ++k) {
            ASSERT_TRUE(classOf.contains(pw[k])) << "foreign character in " << pw.toStdString();
            ++counts[pw[k]];
            seen[size_t(classOf[pw[k]])] = true;
            if (row.Rule == TRule::NoRepeats && k > 0) {
                ASSERT_NE(pw[k], pw[k - 1]) << pw.toStdString();
            }
        }
        // The rule is part of the loop condition, so for other rules the loop does not run.
        for (size_t c = 0; c < seen.size() && row.Rule == TRule::AllClasses; ++c) {
            ASSERT_TRUE(seen[c]) << "class " << c << " missing in " << pw.toStdString();
        }
        if (row.Rule == TRule::NoWord) {
            ASSERT_FALSE(PasswordHasDictionaryWord(pw)) << pw.toStdString();
        }
    }
    if (row.Rule == TRule::NoWord) {
        EXPECT_GT(g_dictionaryDrops, 0) << "no candidate held a word: the rule was never tried";
    }
    // Every allowed character occurs; the counts fit the class shares (or, where those are not
    // fixed, an even spread inside each class).
    double chi = 0;
    int cells = 0, classes = 0;
    for (size_t c = 0; c < row.Classes.size(); ++c) {
        const QString& set = row.Classes[c];
        double classTotal = 0;
        for (QChar ch : set) {
            EXPECT_GT(counts.value(ch), 0) << "never drawn: " << QString(ch).toStdString();
            classTotal += counts.value(ch);
        }
        // With fixed shares the expectation comes from the weights: a quarter of 34,000 draws is
        // 8,500 per class, about 327 for each of 26 letters. Without them the class's own observed
        // total is used.
        const double expectedClass = row.Shares.empty() ? classTotal : row.Shares[c] * passwords * row.Length;
        for (QChar ch : set) {
            const double e = expectedClass / set.size();
            chi += (counts.value(ch) - e) * (counts.value(ch) - e) / e;
        }
        cells += int(set.size());
        ++classes;
    }
    // Fixed shares lose one degree of freedom for the grand total: 94 characters give 93. Where
    // class totals are taken from the counts, each class costs one: 84 characters in four classes
    // give 80.
    const int df = row.Shares.empty() ? cells - classes : cells - 1;
    EXPECT_LT(chi, ChiSquareBound(df)) << "df " << df;
}

INSTANTIATE_TEST_SUITE_P(Rows, GeneratorRealSourceTest, ::testing::Range<size_t>(0, Rows().size()),
                         [](const auto& info) {
                             std::string n = Rows()[info.param].Name;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "use only, consecutive" becomes "use_only__consecutive".
                             // The cast is needed because isalnum() is undefined for negative char
                             // values.
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// ---- scripted source -------------------------------------------------------------------------

TEST(GeneratorRules, ReadWeight)
{
    // The pairs fit this rule: 0 to 99 stay, larger values are divided by 50 without the remainder
    // (250 gives 5, 4999 gives 99), and what is then still out of range, or negative, becomes 20.
    const std::pair<int, int> cases[] = {{250, 5}, {100, 2}, {-3, 20}, {0, 0}, {99, 99}, {4999, 99}, {5000, 20}, {20, 20}};
    for (auto [stored, read] : cases) EXPECT_EQ(ReadWeight(stored), read) << stored;
}

TEST(GeneratorRules, RebalanceWeights)
{
    // Sender is the index of the weight just changed, or -1 for none. Unticked classes come back
    // as 20, except when nothing is ticked and the whole array is left alone.
    struct Case {
        std::array<bool, 5> Ticked;
        std::array<int, 5> Weights;
        int Sender;
        std::array<int, 5> Expected;
    } cases[] = {
        // The changed one is kept, the two others take the rest.
        {{true, true, true, false, false}, {50, 20, 20, 20, 20}, 0, {50, 25, 25, 20, 20}},
        // Halves go to the even neighbour: 37.5 -> 38, 62.5 -> 62.
        {{true, true, false, false, false}, {30, 50, 9, 9, 9}, -1, {38, 62, 20, 20, 20}},
        // Only the changed class ticked: it takes everything.
        {{false, false, true, false, false}, {7, 7, 40, 7, 7}, 2, {20, 20, 100, 20, 20}},
        // No sender: the ticked ones scale to 100.
        {{true, true, true, true, false}, {10, 10, 10, 10, 77}, -1, {25, 25, 25, 25, 20}},
        // Nothing ticked: nothing changes.
        {{false, false, false, false, false}, {3, 4, 5, 6, 7}, -1, {3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        // RebalanceWeights() works in place, so it gets a copy and the row keeps its input.
        std::array<int, 5> w = c.Weights;
        RebalanceWeights(c.Ticked, w, c.Sender);
        EXPECT_EQ(w, c.Expected) << "sender " << c.Sender << " first weight " << c.Weights[0];
    }
}

TEST(GeneratorRules, DeduceSettings)
{
    // The settings read off a given password. "Ab1!" has four characters but yields length 5, the
    // least used here. In "abcdefg1" 7 of 8 is 87.5, rounded to 88, and 1 of 8 is 12.5, rounded to
    // 12. Characters the password itself uses drop out of the exclusion text, so the third row
    // loses O and l. Additional holds its other characters once each, in order of appearance.
    struct Case {
        QString Password;
        bool HasWord;
        std::array<bool, 5> Classes;
        std::array<int, 5> Weights; // of the ticked classes; others as before (20)
        int Length;
        QString Additional;
        QString Exclude;
    } cases[] = {
        {QStringLiteral("Ab1!"), false, {true, true, true, true, false}, {25, 25, 25, 25, 20}, 5, QString(),
         QStringLiteral("oO0LlI,´`'\"|")},
        {QStringLiteral("abcdefg1"), false, {true, false, true, false, false}, {88, 20, 12, 20, 20}, 8, QString(),
         QStringLiteral("oO0LlI,´`'\"|")},
        {QStringLiteral("OlÄ Ä"), true, {true, true, false, false, true}, {20, 20, 20, 20, 60}, 5, QStringLiteral("Ä "),
         QStringLiteral("o0LI1,´`'\"|")},
    };
    for (const Case& c : cases) {
        TGenSettings s;
        // Switched on beforehand to show that deducing turns it off.
        s.UseOnly = true;
        ASSERT_TRUE(DeduceSettings(c.Password, s, [&](const QString&) { return c.HasWord; }));
        EXPECT_FALSE(s.UseOnly);
        EXPECT_EQ(s.Classes, c.Classes) << c.Password.toStdString();
        EXPECT_EQ(s.Weights, c.Weights) << c.Password.toStdString();
        EXPECT_EQ(s.Length, c.Length);
        EXPECT_EQ(s.AdditionalText, c.Additional);
        EXPECT_TRUE(s.Exclude);
        EXPECT_EQ(s.ExcludeText, c.Exclude);
        // A password that holds a word itself could not come out of a run with the dictionary
        // check on, so the check is then off.
        EXPECT_EQ(s.CheckDictionary, !c.HasWord);
        EXPECT_EQ(s.Rounds, 10);
    }
    // Nothing but blanks gives nothing to deduce: the call returns false and must leave the
    // settings as they were.
    TGenSettings before, s;
    EXPECT_FALSE(DeduceSettings(QStringLiteral("   "), s));
    EXPECT_EQ(s, before);
}

TEST(GeneratorRules, FailuresNameTheirReason)
{
    // Settings for the "use only" mode with one round and no dictionary, so a failure comes from
    // the character list or the draws.
    auto useOnly = [](const char* text, bool exclude) {
        TGenSettings s;
        s.UseOnly = true;
        s.UseOnlyText = QString::fromUtf8(text);
        s.Exclude = exclude;
        s.ExcludeText = kDefaultExcludeChars;
        s.CheckDictionary = false;
        s.Rounds = 1;
        return s;
    };
    TGenSettings noClass = Weighted({false, false, false, false, false}, {20, 20, 20, 20, 20});
    // Lower case alone would do for a password, but a ticked custom class without characters is an
    // error of its own.
    TGenSettings emptyCustom = Weighted({true, false, false, false, true}, {20, 20, 20, 20, 20});
    emptyCustom.AdditionalText = QStringLiteral("   ");
    TGenSettings digitsExcluded = Weighted({false, false, true, false, false}, {20, 20, 20, 20, 20});
    digitsExcluded.Exclude = true;
    digitsExcluded.ExcludeText = kDigits;
    TGenSettings words = Weighted({true, false, false, false, false}, {20, 20, 20, 20, 20});
    words.CheckDictionary = true;
    // Id is the text the error carries and Focus the control it points at, empty when there is
    // none. "a1" loses the 1 to the exclusion and "aaaa" counts as one character, so both lack a
    // second one. A source that gives nothing but 0 never hits a listed character or a class.
    struct Case {
        const char* Name;
        TGenSettings Settings;
        uint32_t SourceWord; // every draw of the scripted source
        bool AlwaysWord;
        const char* Id;
        const char* Focus;
    } cases[] = {
        {"empty list", useOnly("  ", false), 7, false, "IDS_1", "edtUseOnly"},
        {"one character left", useOnly("a1", true), 7, false, "IDS_2", "edtUseOnly"},
        {"one letter repeated", useOnly("aaaa", false), 7, false, "IDS_2", "edtUseOnly"},
        {"no listed code drawn", useOnly("ab", false), 0, false, "IDS_3", "edtUseOnly"},
        {"no class", noClass, 7, false, "IDS_4", ""},
        {"empty custom text", emptyCustom, 7, false, "IDS_1", "edtAdditional"},
        {"every digit excluded", digitsExcluded, 7, false, "IDS_6", ""},
        {"draws outside every class", Weighted({true, true, false, false, false}, {20, 20, 20, 20, 20}), 0, false, "IDS_6", ""},
        {"every candidate a word", words, 7, true, "IDS_6", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Not passed on to the generator: it supplies the draws for as long as it is in scope.
        ScriptedSource source(std::vector<uint32_t>{c.SourceWord});
        try {
            GenerateAdvancedPassword(c.Settings, [&](const QString&) { return c.AlwaysWord; });
            ADD_FAILURE() << "no failure";
        } catch (const EGeneratorError& e) {
            EXPECT_EQ(e.Id, QString::fromLatin1(c.Id));
            EXPECT_EQ(e.Message(), RandPassText(e.Id));
            // The message must be a real text and not the bare id.
            EXPECT_NE(e.Message(), e.Id);
            EXPECT_EQ(e.Focus, QString::fromLatin1(c.Focus));
        }
    }
}

TEST(GeneratorRules, DrawsFollowTheClassTable)
{
    // Each class draws from its own range; a draw outside the class is drawn again.
    // Weights 1..4 of lower, upper, numbers, special: r = 0 falls in no class and adds nothing.
    TGenSettings s = Weighted({true, true, true, true, false}, {1, 1, 1, 1, 20}, 4);
    // r for the class, then the class's draws: lowercase 0 -> 'a'; uppercase 31 -> '`' (no
    // letter, drawn again) then 2 -> 'C'; numbers 9 -> '9'; special 33 -> '!'.
    ScriptedSource source(std::vector<uint32_t>{0, 1, 0, 2, 31, 2, 3, 9, 4, 33});
    // The ten scripted draws are just enough: one falls in no class, lower case takes two, upper
    // case three because of the repeat, numbers and special two each.
    EXPECT_EQ(GenerateAdvancedPassword(s), QStringLiteral("aC9!"));
}

TEST(GeneratorRules, RoundsRankCandidatesByScore)
{
    TGenSettings s = Weighted({true, true, true, false, false}, {20, 20, 20, 20, 20}, 12);
    s.Rounds = 20;
    // A small generator with a fixed start, so the run is the same each time and can be replayed.
    // The unsigned arithmetic wraps, which is well defined.
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    // Score: the number of digits, so ties and order are easy to see.
    auto digits = [](const QString& p) { return int(std::count_if(p.begin(), p.end(), [](QChar c) { return c.isDigit(); })); };
    std::vector<TCandidate> list;
    {
        // The block ends the first source before the second one is made.
        ScriptedSource source(next);
        list = GenerateCandidates(s, [](const QString&) { return false; }, digits);
    }
    ASSERT_EQ(list.size(), 20u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].Score, digits(list[i].Text));
        if (i > 0) {
            EXPECT_GE(list[i - 1].Score, list[i].Score);
        }
    }
    // Without a real difference between best and worst, the order checks above would pass on an
    // unsorted list of ties.
    EXPECT_GT(list.front().Score, list.back().Score);
    // Starts the same sequence again, so the generator sees the same 20 candidates. Scores are
    // compared and not texts, because several candidates can share the best score.
    state = 12345;
    ScriptedSource again(next);
    EXPECT_EQ(digits(GenerateAdvancedPassword(s, [](const QString&) { return false; }, digits)), list.front().Score);
}

TEST(GeneratorRules, TemplateFieldsRoundTrip)
{
    TGenSettings s;
    s.UseOnly = true;
    s.UseOnlyText = QStringLiteral("xyz");
    s.Classes = {false, true, false, true, true};
    // Five different values, so a mix-up of two classes would show. All are below 100 and pass
    // ReadWeight() unchanged.
    s.Weights = {11, 22, 33, 44, 55};
    s.AdditionalText = QStringLiteral("§$");
    s.ForceAll = true;
    s.Exclude = true;
    s.ExcludeText = QStringLiteral("01");
    s.NoConsecutive = true;
    s.CheckDictionary = false;
    s.Length = 33;
    s.Rounds = 50;
    TGenTemplate t;
    SettingsToTemplate(s, t);
    TGenSettings back;
    SettingsFromTemplate(t, back);
    EXPECT_EQ(back, s);
    t.LowerPos = 250; // stored weights pass through ReadWeight
    SettingsFromTemplate(t, back);
    EXPECT_EQ(back.Weights[gcLower], 5);
}

TEST(GeneratorRules, Passphrase)
{
    // The draws 0, 3, 2, 1 pick alpha, gamma, the empty word and ßeta. The empty word still gets
    // its separators, hence the double one, and must not upset capitalising. ß has no single
    // capital here and stays. An empty separator becomes a space.
    const QStringList words{QStringLiteral("alpha"), QStringLiteral("ßeta"), QString(), QStringLiteral("gamma")};
    struct Case {
        QString Separator;
        bool Capitalize;
        QString Expected;
    } cases[] = {
        {QStringLiteral("-"), false, QStringLiteral("alpha-gamma--ßeta")},
        {QString(), true, QStringLiteral("Alpha Gamma  ßeta")},
        {QStringLiteral("#"), true, QStringLiteral("Alpha#Gamma##ßeta")},
    };
    for (const Case& c : cases) {
        ScriptedSource source(std::vector<uint32_t>{0, 3, 2, 1});
        EXPECT_EQ(MakePassphrase(words, 4, c.Separator, c.Capitalize), c.Expected);
    }
    ScriptedSource source(std::vector<uint32_t>{0});
    try {
        // Three words from an empty list: the first draw already has nothing to point at, and the
        // message names index 0.
        MakePassphrase({}, 3, QStringLiteral("-"), false);
        ADD_FAILURE() << "an empty list must fail";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (0)"));
    }
    EXPECT_THROW(LoadWordList(QStringLiteral("/nonexistent/words.txt")), Exception);
}

// Checks the word lists that the build provides: the single languages 1 and 2 first, then list 0,
// which must be exactly their union.
TEST(GeneratorRules, BuiltWordListsArePlainLowerCaseWords)
{
    const QRegularExpression plain(QStringLiteral("^[a-zäöüß]{3,12}$"));
    QSet<QString> both;
    qsizetype total = 0;
    for (int language : {1, 2}) {
        const QStringList words = LoadWordList(QStringLiteral(FL_WORD_LIST_DIR "/") + WordListFileName(language));
        ASSERT_GT(words.size(), 10000) << language;
        for (qsizetype i = 0; i < words.size(); ++i) {
            ASSERT_TRUE(plain.match(words[i]).hasMatch()) << words[i].toStdString();
            if (i > 0) {
                // Strictly rising order rules out repeats as well as a wrong order.
                ASSERT_LT(words[i - 1], words[i]) << "unsorted or repeated: " << words[i].toStdString();
            }
            both.insert(words[i]);
        }
        total += words.size();
    }
    const QStringList mixed = LoadWordList(QStringLiteral(FL_WORD_LIST_DIR "/") + WordListFileName(0));
    EXPECT_EQ(QSet<QString>(mixed.begin(), mixed.end()), both);
    // The set comparison hides repeats; equal sizes show that the mixed list has none.
    EXPECT_EQ(mixed.size(), both.size());
    EXPECT_LT(mixed.size(), total); // words of both languages appear once
}

} // namespace
