#include "model/flDictionary.h"
#include "model/flEstimateQuality.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <vector>
#include <gtest/gtest.h>

namespace {

class WithDictionary : public ::testing::Test {
protected:
    void SetUp() override { OpenPasswordDictionary(QStringLiteral(FL_FIXTURE_DIC)); }
    void TearDown() override { OpenPasswordDictionary(QStringLiteral("/nonexistent/passwords.dic")); }
};

class WithoutDictionary : public ::testing::Test {
protected:
    void SetUp() override { OpenPasswordDictionary(QStringLiteral("/nonexistent/passwords.dic")); }
};

struct QualityCase {
    const char* Password;
    double Bits;
    double Match;
    int Score;
    TPasswordStrength Strength;
};

void ExpectQuality(const QualityCase& c)
{
    SCOPED_TRACE(c.Password);
    double bits = -1, match = -1;
    TPasswordStrength strength = psGood;
    EXPECT_EQ(EstimatePasswordQuality(QString::fromUtf8(c.Password), bits, match, strength), c.Score);
    EXPECT_NEAR(bits, c.Bits, 1e-4);
    EXPECT_NEAR(match, c.Match, 1e-9);
    EXPECT_EQ(strength, c.Strength);
}

} // namespace

TEST_F(WithDictionary, QualityTable)
{
    const QualityCase cases[] = {
        // Three characters or fewer count as a full dictionary match.
        {"ab1", 15.509776, 100, 1, psVeryWeak},
        {"abc123", 31.019551, 100, 1, psVeryWeak},
        // Only the first five of ten characters are a dictionary word: a quarter of the bits.
        {"qwertZ9#kL", 65.545888, 50, 16, psVeryWeak},
        // 8 of 9 characters: 88.9 % stays below the 90 % cut-off, but the square leaves little.
        {"xpassword", 42.303959, 800.0 / 9, 1, psVeryWeak},
        {"passwordx1", 51.699252, 80, 2, psVeryWeak},
        // Five characters: parts from 3 on count, 3 of 5 is 60 %.
        {"zqx98", 25.849626, 60, 4, psVeryWeak},
        {"monkey12", 41.359401, 0, 41, psWeak},
        {"p@ssw0rd!", 54.787166, 0, 55, psGood},
        {"Kx9#mP2$vL7@", 78.655063, 0, 79, psStrong},
        {"Tr0ub4dor&3xyzzyQ", 111.428010, 0, 111, psVeryStrong},
        // Space and characters above 127 are "other" with 128 symbols.
        {"correct horse battery", 152.602518, 0, 153, psVeryStrong},
    };
    for (const auto& c : cases)
        ExpectQuality(c);
}

TEST_F(WithoutDictionary, QualityTable)
{
    ExpectQuality({"abc123", 31.019551, 0, 31, psWeak});
    ExpectQuality({"ab1", 15.509776, 100, 1, psVeryWeak});

    // The empty password: score 0, the strength is left as it was.
    double bits = -1, match = -1;
    TPasswordStrength strength = psStrong;
    EXPECT_EQ(EstimatePasswordQuality(QString(), bits, match, strength), 0);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(match, 100);
    EXPECT_EQ(strength, psStrong);

    // Beyond 100 characters the dictionary is not consulted at all.
    EXPECT_EQ(DictionaryMatchPercent(QString(101, u'a')), 0);
}

TEST(Quality, StrengthBoundaries)
{
    const std::pair<int, TPasswordStrength> cases[] = {
        {0, psVeryWeak}, {20, psVeryWeak}, {21, psWeak},   {50, psWeak},       {51, psGood},
        {70, psGood},    {71, psStrong},   {90, psStrong}, {91, psVeryStrong}, {500, psVeryStrong},
    };
    for (const auto& [score, strength] : cases)
        EXPECT_EQ(StrengthOfScore(score), strength) << score;
    // The declaration order is part of stored data.
    EXPECT_EQ(int(psWeak), 0);
    EXPECT_EQ(int(psVeryWeak), 1);
    EXPECT_EQ(int(psVeryStrong), 4);
}

TEST_F(WithDictionary, LookupsAreExactAndCaseSensitive)
{
    ASSERT_TRUE(PasswordDictionaryAvailable());
    EXPECT_TRUE(DictionaryContains(u"password"));
    EXPECT_FALSE(DictionaryContains(u"Password"));
    EXPECT_FALSE(DictionaryContains(u"passwor"));
    // The tool adds the lower-case form of a capitalised word.
    EXPECT_TRUE(DictionaryContains(u"Secret"));
    EXPECT_TRUE(DictionaryContains(u"secret"));
    EXPECT_FALSE(DictionaryContains(u"SECRET"));
    // UTF-8 bytes of the word; a CR line end is not part of it.
    EXPECT_TRUE(DictionaryContains(QStringView(u"\u00DCmlaut")));
    // Possessives and comment lines are left out.
    EXPECT_FALSE(DictionaryContains(u"monkey's"));
    EXPECT_FALSE(DictionaryContains(u"#!comment:"));
    EXPECT_FALSE(DictionaryContains(u""));
}

TEST_F(WithDictionary, FindDictionaryWordOrderAndLimits)
{
    QString word;
    EXPECT_TRUE(FindDictionaryWord(QStringLiteral("xpassword"), word));
    EXPECT_EQ(word, QStringLiteral("password"));
    // Equal lengths: the rightmost part wins.
    EXPECT_TRUE(FindDictionaryWord(QStringLiteral("abcde"), word));
    EXPECT_EQ(word, QStringLiteral("bcde"));
    // The longest part wins over an earlier shorter one.
    EXPECT_TRUE(FindDictionaryWord(QStringLiteral("zqxabc123"), word));
    EXPECT_EQ(word, QStringLiteral("abc123"));
    // Up to five characters parts of 3 count; at 7 only parts of 4 to 7 are tried.
    EXPECT_TRUE(FindDictionaryWord(QStringLiteral("zqx98"), word));
    EXPECT_EQ(word, QStringLiteral("zqx"));
    word.clear();
    EXPECT_FALSE(FindDictionaryWord(QStringLiteral("zqx9876"), word));
    // Twelve characters try 9 to 12 only: an 8-letter word inside is not reported.
    EXPECT_FALSE(FindDictionaryWord(QStringLiteral("xxpasswordyy"), word));
    EXPECT_FALSE(FindDictionaryWord(QStringLiteral("ab"), word));
    EXPECT_TRUE(word.isEmpty());
}

TEST_F(WithoutDictionary, MissingFileMeansNoDictionary)
{
    EXPECT_FALSE(PasswordDictionaryAvailable());
    EXPECT_FALSE(DictionaryContains(u"password"));
    QString word;
    EXPECT_FALSE(FindDictionaryWord(QStringLiteral("password"), word));
    EXPECT_EQ(DictionaryMatchPercent(QStringLiteral("password")), 0);
    EXPECT_EQ(DictionaryMatchPercent(QStringLiteral("pas")), 100);
}

TEST(Dictionary, GeneratedPasswordsFileIsSortedAndHoldsCommonWords)
{
    QFile file(QStringLiteral(FL_PASSWORDS_DIC));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    ASSERT_EQ(data.size() % 20, 0);
    ASSERT_GT(data.size(), 20 * 10000);
    for (qsizetype i = 20; i < data.size(); i += 20)
        ASSERT_LT(std::memcmp(data.constData() + i - 20, data.constData() + i, 20), 0) << "record " << i / 20;

    OpenPasswordDictionary(QStringLiteral(FL_PASSWORDS_DIC));
    EXPECT_TRUE(DictionaryContains(u"password"));
    EXPECT_TRUE(DictionaryContains(u"123456"));
    EXPECT_TRUE(DictionaryContains(u"elephant"));
    EXPECT_TRUE(DictionaryContains(u"Boston"));
    EXPECT_TRUE(DictionaryContains(u"boston"));
    EXPECT_FALSE(DictionaryContains(u"elephant's"));
    EXPECT_FALSE(DictionaryContains(u"Kx9#mP2$vL7@"));
    OpenPasswordDictionary(QStringLiteral("/nonexistent/passwords.dic"));
}

// Dictionaries of several sizes (the first and last records, files too small to guess a place
// in), words of every UTF-8 length, surrogate pairs and lone surrogates: each word is found by
// both kinds of reader, and a near miss is not.
TEST(Dictionary, EveryRecordIsFoundAndNothingElse)
{
    QRandomGenerator random(1214);
    std::vector<QString> words;
    words.push_back(QStringLiteral("password"));
    words.push_back(QString::fromUtf16(u"Zürich-東京"));
    words.push_back(QString::fromUtf16(u"smile\U0001F600"));
    words.push_back(QString(QChar(0xD800)) + QStringLiteral("lone"));
    words.push_back(QString(130, QChar(u'é'))); // longer than the stack buffer
    while (words.size() < 6000) {
        QString word;
        const int length = 1 + int(random.bounded(14));
        for (int i = 0; i < length; ++i) {
            const char16_t pool[] = {u'a', u'Z', u'7', u'#', u'ß', u'Ω', u'東', u'\uFFFE', 0xD83D};
            char16_t c = pool[random.bounded(int(std::size(pool)))];
            word += QChar(c);
            if (c == 0xD83D && random.bounded(2))
                word += QChar(0xDE00); // sometimes a pair, sometimes left alone
        }
        words.push_back(word);
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const qsizetype count : {qsizetype(1), qsizetype(2), qsizetype(65), qsizetype(words.size())}) {
        SCOPED_TRACE(count);
        std::vector<QByteArray> records;
        for (qsizetype i = 0; i < count; ++i)
            records.push_back(QCryptographicHash::hash(words[size_t(i)].toUtf8(), QCryptographicHash::Sha1));
        std::sort(records.begin(), records.end(), [](const QByteArray& a, const QByteArray& b) {
            return std::memcmp(a.constData(), b.constData(), 20) < 0;
        });
        records.erase(std::unique(records.begin(), records.end()), records.end());
        const QString path = dir.filePath(QStringLiteral("d%1.dic").arg(count));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const QByteArray& r : records)
            file.write(r);
        file.close();
        OpenPasswordDictionary(path);
        for (const bool mapped : {false, true}) {
            TDictionaryReader reader(mapped);
            for (qsizetype i = 0; i < qsizetype(words.size()); ++i) {
                const bool listed = i < count;
                ASSERT_EQ(reader.Contains(words[size_t(i)]), listed) << i << " mapped " << mapped;
                if (listed) {
                    ASSERT_FALSE(reader.Contains(words[size_t(i)] + QStringLiteral("\x01"))) << i;
                }
            }
        }
    }
    OpenPasswordDictionary(QStringLiteral("/nonexistent/passwords.dic"));
}

TEST(QualityBar, ColoursByScore)
{
    const struct {
        int Score;
        TColor Start, End;
    } cases[] = {
        {-1, 0xFF6666, 0x660000},  {0, 0x0000FF, 0x8080FF},   {10, 0x0000FF, 0x8080FF},
        {11, 0x8080FF, 0x05B0FA},  {20, 0x8080FF, 0x05B0FA},  {21, 0x05B0FA, 0x01F1FE},
        {35, 0x05B0FA, 0x01F1FE},  {36, 0x01F1FE, 0x83FECA},  {50, 0x01F1FE, 0x83FECA},
        {51, 0x83FECA, 0x009900},  {70, 0x83FECA, 0x009900},  {71, 0x009900, 0xFF6666},
        {100, 0x009900, 0xFF6666}, {101, 0xFF6666, 0x660000}, {150, 0xFF6666, 0x660000},
    };
    for (const auto& c : cases) {
        TColor start = 1, end = 1;
        GetQualityColors(c.Score, start, end);
        EXPECT_EQ(start, c.Start) << c.Score;
        EXPECT_EQ(end, c.End) << c.Score;
    }
}

namespace {
// 0x00BBGGRR as the pixel colour.
QRgb Rgb(TColor c)
{
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
} // namespace

TEST(QualityBar, GradientBands)
{
    QImage image(10, 2, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        // Red to green in 3 bands of 3 pixels; the 10th pixel gets the end colour.
        DrawGradientRect(p, QRect(0, 0, 10, 2), 0x0000FF, 0x00FF00, 3);
    }
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(image.pixel(x, 1), qRgb(255, 0, 0)) << x;
    // The middle band: 255 - 127.5 and 127.5 rounded away from zero.
    for (int x = 3; x < 6; ++x)
        EXPECT_EQ(image.pixel(x, 1), qRgb(127, 128, 0)) << x;
    for (int x = 6; x < 10; ++x)
        EXPECT_EQ(image.pixel(x, 1), qRgb(0, 255, 0)) << x;

    image.fill(Qt::black);
    {
        QPainter p(&image);
        DrawGradientRect(p, QRect(2, 0, 5, 2), 0x0000FF, 0x00FF00, 1);
        DrawGradientRect(p, QRect(0, 0, 0, 2), 0x00FF00, 0x00FF00, 5);
    }
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(2, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(6, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(7, 0), qRgb(0, 0, 0));
}

TEST(QualityBar, BarWidthBackgroundAndFrame)
{
    QImage image(300, 10, QImage::Format_RGB32);
    const auto draw = [&](int score) {
        image.fill(Qt::black);
        QPainter p(&image);
        DrawQualityBar(p, score);
    };

    draw(50);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0x66, 0x66, 0x66));
    EXPECT_EQ(image.pixel(299, 9), qRgb(0x66, 0x66, 0x66));
    EXPECT_NE(image.pixel(140, 5), qRgb(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(image.pixel(150, 5), qRgb(0xEE, 0xEE, 0xEE));
    // 150 pixels in 150 bands of one pixel: the last one is the end colour.
    EXPECT_EQ(image.pixel(149, 5), Rgb(0x83FECA));

    // Above 100 the whole width, ending in the last band's end colour.
    draw(150);
    EXPECT_EQ(image.pixel(298, 5), Rgb(0x660000));
    // Band 1 of 255 (band 0 is under the frame): blue 0xFF - 153 / 254 rounded.
    EXPECT_EQ(image.pixel(1, 5), qRgb(0x66, 0x66, 0xFE));

    draw(0);
    EXPECT_EQ(image.pixel(1, 5), qRgb(0xEE, 0xEE, 0xEE));

    SetQualityBarDarkTheme(true);
    draw(0);
    SetQualityBarDarkTheme(false);
    EXPECT_EQ(image.pixel(1, 5), qRgb(0x77, 0x77, 0x77));
}
