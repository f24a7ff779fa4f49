// Texts by section and identifier: the active language, English where it has none, the language
// file's texts first, and languages the file adds.
#include "platform/flLanguageData.h"
#include "platform/flExceptions.h"

#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

struct LanguageDataTest : ::testing::Test {
    void TearDown() override
    {
        LanguageData().SetFile({});
        LanguageData().SetActiveLanguage(langEnglish);
    }
};

TEST_F(LanguageDataTest, FollowsTheActiveLanguageWithEnglishAndTheIdentifierBehind)
{
    EXPECT_EQ(LangText("flWinErrors", "txtAccessDenied"), QString("Access is denied."));
    ASSERT_TRUE(LanguageData().SetActiveLanguage(langGerman));
    EXPECT_EQ(LangText("flWinErrors", "txtAccessDenied"), QString("Zugriff verweigert."));
    EXPECT_EQ(LangText("flWinErrors", "txtNoSuchText"), QString("txtNoSuchText"));
    ASSERT_TRUE(LanguageData().SetActiveLanguage(langDutch));
    EXPECT_EQ(LangText("flWinErrors", "txtAccessDenied"), QString("Toegang geweigerd."));
    EXPECT_FALSE(LanguageData().SetActiveLanguage(6));
    EXPECT_FALSE(LanguageData().SetActiveLanguage(0));
    EXPECT_EQ(LanguageData().ActiveLanguage(), langDutch);
}

TEST_F(LanguageDataTest, ALanguageFileReplacesTextsAndAddsANamedLanguage)
{
    LanguageData().SetFile(ParseLanguageFile("\xEF\xBB\xBF" "FLSIB 1\r\n[Languages]\r\nName.6=Italiano\r\nName.7=\r\n"
                                             "[flWinErrors]\r\ntxtAccessDenied.6=Accesso negato.\r\n"
                                             "txtNotReady.2=Noch nicht\\tbereit.\r\n"));
    const QMap<int, QString> languages = LanguageData().Languages();
    EXPECT_EQ(languages.value(6), QString("Italiano"));
    EXPECT_FALSE(languages.contains(7)); // no name: not offered
    EXPECT_EQ(languages.value(langFrench), QString("Français"));
    ASSERT_TRUE(LanguageData().SetActiveLanguage(6));
    EXPECT_EQ(LangText("flWinErrors", "txtAccessDenied"), QString("Accesso negato."));
    EXPECT_EQ(LangText("flWinErrors", "txtNotReady"), QString("The device is not ready.")); // English for the rest
    ASSERT_TRUE(LanguageData().SetActiveLanguage(langGerman));
    EXPECT_EQ(LangText("flWinErrors", "txtNotReady"), QString("Noch nicht\tbereit."));
    EXPECT_FALSE(LanguageData().SetActiveLanguage(7));
}

TEST_F(LanguageDataTest, AFileThatIsNoLanguageFileIsRefused)
{
    for (const char* bad : {"", "no magic\n", "FLSIB 1\nIDS_1.1=outside a section\n", "FLSIB 1\n[A]\nIDS_1.100=x\n",
                            "FLSIB 1\n[A]\nIDS_1=x\n", "FLSIB 1\n[A]\n.1=x\n", "FLSIB 1\n[A]\nx\xff.1=y\n"})
        EXPECT_THROW(ParseLanguageFile(bad), Exception) << bad;
}

TEST_F(LanguageDataTest, CountChoicesTakeTheFormTheLanguageCountsWith)
{
    const struct {
        const char* Text;
        qint64 First, Second; // the second only for texts with two counts
        int Language;
        const char* Expected;
    } cases[] = {
        {" {day|days}", 1, 0, langEnglish, " day"},
        {" {day|days}", 2, 0, langEnglish, " days"},
        {" {day|days}", 0, 0, langEnglish, " days"},
        {" {jour|jours}", 0, 0, langFrench, " jour"},
        {" {jour|jours}", 1, 0, langFrench, " jour"},
        {" {jour|jours}", 2, 0, langFrench, " jours"},
        {" {dag|dagen}", 0, 0, langDutch, " dagen"},
        {"{Tag|Tage}", -1, 0, langGerman, "Tag"},
        // The second count decides a choice that names it; the first is the default.
        {"%d {map|mappen}; %d {2:item|items}", 1, 2, langDutch, "%d map; %d items"},
        {"%d {map|mappen}; %d {2:item|items}", 2, 1, langDutch, "%d mappen; %d item"},
        {"%d {Ordner|Ordner} %d {2:Eintrag|Einträge}", 5, 1, langGerman, "%d Ordner %d Eintrag"},
        // A part (first count) of a total (second): the single one, all of them, or some of them.
        {"{1/2:the group|each of the %2 groups|%1 of the %2 groups}", 1, 1, langEnglish, "the group"},
        {"{1/2:the group|each of the %2 groups|%1 of the %2 groups}", 3, 3, langEnglish, "each of the %2 groups"},
        {"{1/2:the group|each of the %2 groups|%1 of the %2 groups}", 1, 2, langEnglish, "%1 of the %2 groups"},
        {"{1/2:the group|each of the %2 groups|%1 of the %2 groups}", 2, 3, langEnglish, "%1 of the %2 groups"},
        {"{2/1:a|b|c}", 4, 4, langDutch, "b"},
        {"{2/1:a|b|c}", 0, 3, langFrench, "a"},
        // A part or total that is not given: the last form.
        {"{1/3:a|b|c}", 2, 2, langEnglish, "c"},
        // A language a file adds counts like English.
        {"{a|b}", 1, 0, 6, "a"},
        {"{a|b}", 0, 0, 6, "b"},
        // No count for the choice: its last form.
        {"{3:one|many}", 1, 1, langEnglish, "many"},
        // More forms than the language uses: the language's own index.
        {"{one|few|many}", 2, 0, langEnglish, "few"},
        // Escaped characters, and braces that hold no choice, are text.
        {"a\\|b \\{x|y\\} {z}", 1, 0, langEnglish, "a|b {x|y} {z}"},
        {"{open|ended", 1, 0, langEnglish, "{open|ended"},
        {"{a|{b|c}", 2, 0, langEnglish, "{a|c"},
        {"100 % {item|items}", 1, 0, langEnglish, "100 % item"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseCountForms(QString::fromUtf8(c.Text), {c.First, c.Second}, c.Language), QString::fromUtf8(c.Expected))
            << c.Text << " in " << c.Language;
    ASSERT_TRUE(LanguageData().SetActiveLanguage(langFrench));
    EXPECT_EQ(ChooseCountForms(QStringLiteral("%d {dossier|dossiers}"), {0}), QStringLiteral("%d dossier"));
}

TEST_F(LanguageDataTest, TheActiveLanguageSetsHowShownDatesAndNumbersRead)
{
    EXPECT_EQ(LocaleOfLanguage(langGerman).language(), QLocale::German);
    EXPECT_EQ(LocaleOfLanguage(langFrench).language(), QLocale::French);
    EXPECT_EQ(LocaleOfLanguage(langSpanish).language(), QLocale::Spanish);
    EXPECT_EQ(LocaleOfLanguage(langDutch).language(), QLocale::Dutch);
    EXPECT_EQ(LocaleOfLanguage(6), QLocale::system());
    // A system that speaks the language keeps its own region and formats.
    const QLocale::Language system = QLocale::system().language();
    if (system == QLocale::C || system == QLocale::English)
        EXPECT_EQ(LocaleOfLanguage(langEnglish), QLocale::system());
    else
        EXPECT_EQ(LocaleOfLanguage(langEnglish).language(), QLocale::English);

    const QDate day(2026, 12, 16);
    ASSERT_TRUE(LanguageData().SetActiveLanguage(langGerman));
    EXPECT_EQ(QLocale().toString(day, QLocale::ShortFormat), QLocale(QLocale::German).toString(day, QLocale::ShortFormat));
    EXPECT_EQ(QLocale().toString(2.86, 'f', 2), QStringLiteral("2,86"));
    ASSERT_TRUE(LanguageData().SetActiveLanguage(langEnglish));
    EXPECT_EQ(QLocale(), LocaleOfLanguage(langEnglish));
    EXPECT_EQ(QLocale().toString(2.86, 'f', 2), QStringLiteral("2.86"));
}

// A time as the program shows it carries no zone: no zone letter, no brackets left around
// nothing and no blank or separator at either end, in every locale the toolkit knows.
TEST_F(LanguageDataTest, TimesAreShownWithoutTheZoneOrWhatFramedIt)
{
    const struct {
        const char* Locale;
        const char* Format;
    } known[] = {
        {"es_ES", "H:mm:ss"},           // "H:mm:ss (t)"
        {"en_US", "h:mm:ss AP"},        // "h:mm:ss AP t"
        {"de_DE", "HH:mm:ss"},          {"C", "HH:mm:ss"},
        {"fr_CA", "HH 'h' mm 'min' ss 's'"}, // quoted text stays as it is
    };
    for (const auto& k : known)
        EXPECT_EQ(TimeFormatWithoutZone(QLocale(QString::fromLatin1(k.Locale))), QString::fromLatin1(k.Format))
            << k.Locale;

    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(all.size(), 300);
    const QTime moment(20, 55, 23);
    const QRegularExpression emptyBrackets(QStringLiteral("[(\\[{]\\s*[)\\]}]"));
    for (const QLocale& locale : all) {
        const QString format = TimeFormatWithoutZone(locale);
        QString unquoted = format;
        unquoted.remove(QRegularExpression(QStringLiteral("'[^']*'")));
        EXPECT_FALSE(unquoted.contains(u't')) << locale.name().toStdString() << " " << format.toStdString();
        const QString shown = locale.toString(moment, format);
        EXPECT_FALSE(shown.contains(emptyBrackets)) << locale.name().toStdString() << ": " << shown.toStdString();
        EXPECT_EQ(shown, shown.trimmed()) << locale.name().toStdString();
        EXPECT_FALSE(shown.contains(QLatin1String("  "))) << locale.name().toStdString() << ": " << shown.toStdString();
        EXPECT_FALSE(shown.endsWith(u',') || shown.endsWith(u'-')) << locale.name().toStdString();
        // The seconds are still there.
        EXPECT_TRUE(shown.contains(locale.toString(23))) << locale.name().toStdString() << ": " << shown.toStdString();
    }

}

// Texts the toolkit's translations lack come from the language data's "Qt." sections, asked
// before the toolkit's own, in the active language; a language file's replace the built-in ones.
TEST_F(LanguageDataTest, ToolkitTextsTheToolkitLacksComeFromTheLanguageData)
{
    auto folder = [] { return QCoreApplication::translate("QAbstractFileIconProvider", "Folder"); };
    const char* const expected[] = {"Folder", "Ordner", "Dossier", "Carpeta", "Map"};
    for (int language = langEnglish; language <= langDutch; ++language) {
        ASSERT_TRUE(LanguageData().SetActiveLanguage(language));
        EXPECT_EQ(folder(), QString::fromUtf8(expected[language - 1])) << language;
    }
    // Texts of other contexts, and texts it does not have, stay the toolkit's.
    ASSERT_TRUE(LanguageData().SetActiveLanguage(langFrench));
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "No such text"), QString("No such text"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialogX", "Folder"), QString("Folder"));

    LanguageData().SetFile(ParseLanguageFile("FLSIB 1\n[Languages]\nName.6=Italiano\n"
                                             "[Qt.QAbstractFileIconProvider]\nFolder.3=R\xC3\xA9pertoire\nFolder.6=Cartella\n"));
    ASSERT_TRUE(LanguageData().SetActiveLanguage(langFrench));
    EXPECT_EQ(folder(), QString::fromUtf8("R\xC3\xA9pertoire"));
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Drive"), QString("Disque"));
    ASSERT_TRUE(LanguageData().SetActiveLanguage(6));
    EXPECT_EQ(folder(), QString("Cartella"));
    ASSERT_TRUE(LanguageData().SetActiveLanguage(langEnglish));
    EXPECT_EQ(folder(), QString("Folder"));
}

} // namespace

namespace {
// Asked while the program's static objects are made, before main: the built-in texts must be
// there whatever order the libraries were linked in.
const QString gTextBeforeMain = LangText("flFileUtils", "txtCannotWrite");
} // namespace

TEST(LanguageDataStart, BuiltInTextsAreThereBeforeMain)
{
    EXPECT_EQ(gTextBeforeMain, QString("Cannot write file \"%1\". %2"));
}
