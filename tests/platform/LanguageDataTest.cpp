// Texts by section and identifier: the active language, English where it has none, the language
// file's texts first, and languages the file adds.
#include "platform/flLanguageData.h"
#include "platform/flExceptions.h"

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
