// The file tools window and program in every built-in language: captions switch, accelerators
// stay unique, the window follows a change of language while it is open, and the program takes
// the client's "Language" option and its own language file.
#include "FileToolsTestEnv.h"

#include "../support/LanguageChecks.h"
#include "../support/PrivateHome.h"
#include "filetools/flFileToolsProgram.h"
#include "filetools/flFileToolsTexts.h"
#include "filetools/flProcessExtFiles.h"
#include "services/XPStdCtrls.h"
#include "services/flIniFile.h"
#include "services/flUtilities.h"

#include <QCheckBox>
#include <QScopeGuard>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace ftest;

namespace {

// Adds nothing to WindowTest and exists to give these tests a suite name of their own; Root() and
// Dir come from the base. The last test in the file does without it, as it needs a private home
// and program folder and starts the data module itself.
class FileToolsLanguageTest : public WindowTest {};

// Builds one description per card and leaves opening the windows and switching the language to
// CheckFormsInEveryLanguage. The lambdas say how to make the window, how to read its OK caption
// and what else to check.
TEST_F(FileToolsLanguageTest, EveryCardReadsInEachLanguageWithoutAcceleratorClashes)
{
    WriteAll(Root() + QStringLiteral("a.txt"), "alpha");
    const struct {
        fl::TFileToolsMode Mode;
        const char* Name;
        const char* Control; // a caption of the card
        // Null means there is no fixed German text to compare, as for the erase card; its caption
        // is then checked only against the language data.
        const char* German;
        const char* Ok;
    } cards[] = {
        {fl::ftmEncrypt, "encrypt card", "chkSelfExtract", "Selbstentpackendes Archiv erstellen", "Verschlüsseln"},
        {fl::ftmDecrypt, "decrypt card", "chkDeleteFile", "Verschlüsselte Datei(en) nach dem Entschlüsseln löschen",
         "Entschlüsseln"},
        {fl::ftmErase, "erase card", "lblEraseWarning", nullptr, "Sicher löschen"},
    };
    std::vector<fl::test::TLanguageForm> forms;
    for (const auto& card : cards) {
        const QString control = QLatin1String(card.Control);
        const QString german = card.German ? QString::fromUtf8(card.German) : QString();
        // These lambdas run after the loop has ended, inside the final call. The mode and the two
        // strings are therefore captured by value; references to the loop's own strings would be
        // left dangling.
        forms.push_back({card.Name,
                         [this, mode = card.Mode] {
                             auto f = std::make_unique<TfrmExternalFiles>();
                             f->Prepare(mode, {Dir.path(), QStringLiteral("a.txt")});
                             return f;
                         },
                         [](QWidget& f) { return static_cast<TfrmExternalFiles&>(f).btnOK->text(); },
                         QString::fromUtf8(card.Ok),
                         [control, german](QWidget& f, int language) {
                             // The card's own caption is its text in the language data.
                             const QString text = fl::test::CaptionOf(f, control);
                             // Comes before the comparison because a missing caption and a missing
                             // table entry would both be empty and so count as equal.
                             EXPECT_FALSE(text.isEmpty());
                             EXPECT_EQ(text, LangDispatcher().Lookup(QStringLiteral("TfrmExternalFiles"),
                                                                     control + QStringLiteral(".Caption"), language));
                             // The table lookup alone would accept a wrong entry on both sides, so
                             // German is also held against literal texts.
                             if (language == langGerman) {
                                 if (!german.isEmpty()) {
                                     EXPECT_EQ(text, german);
                                 }
                                 EXPECT_EQ(static_cast<TfrmExternalFiles&>(f).btnCancel->text(), QStringLiteral("Abbrechen"));
                             }
                         }});
    }
    fl::test::CheckFormsInEveryLanguage(forms);
}

// Some captions depend on what the user has done, such as Show or Hide and the result line. A
// change of language must rebuild these from the window's state and not reset them to the caption
// they started with.
TEST_F(FileToolsLanguageTest, TheOpenWindowFollowsAChangeOfLanguageAlsoInItsResultTexts)
{
    WriteAll(Root() + QStringLiteral("a.txt"), "alpha");
    CapturedMessages quiet;
    TfrmExternalFiles f;
    f.Prepare(fl::ftmEncrypt, {Dir.path(), QStringLiteral("a.txt")});
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Ferrolock Keep 19 - Encrypt"));
    EXPECT_EQ(f.sbtnShowText->text(), QStringLiteral("Show"));
    {
        // The scope object switches the language and puts the earlier one back at the end of the
        // block, so the lines after the block see English again.
        fl::test::TLanguageScope german(langGerman);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Ferrolock Keep 19 - Verschlüsseln"));
        EXPECT_EQ(f.sbtnShowText->text(), QStringLiteral("Anzeigen"));
        EXPECT_EQ(f.chkStoreWithFL->text(), QStringLiteral("Passwort in Ferrolock Keep speichern"));
        // The state is changed while German is active, so the check after the block shows that the
        // state survives a language change made later.
        f.sbtnShowText->click();
        EXPECT_EQ(f.sbtnShowText->text(), QStringLiteral("Verbergen"));
    }
    // Back in English: the caption that depends on the state keeps its state.
    EXPECT_EQ(f.sbtnShowText->text(), QStringLiteral("Hide"));
    // Both password fields need the same text before OK can lead to the completion card.
    f.edtPassword1->SetText(QStringLiteral("pw"));
    f.edtPassword2->SetText(QStringLiteral("pw"));
    f.btnOK->click();
    ASSERT_EQ(f.PageControl->currentWidget(), f.tsComplete);
    EXPECT_EQ(f.lblComplete->text(), QStringLiteral("1 file has been successfully encrypted."));
    EXPECT_EQ(f.btnCancel->text(), QStringLiteral("Close"));
    {
        // By now the encryption is over and nothing runs again. The Spanish sentence with its
        // count of 1 must come from values the window has kept.
        fl::test::TLanguageScope spanish(langSpanish);
        EXPECT_EQ(f.lblComplete->text(), QStringLiteral("Se ha cifrado correctamente 1 archivo."));
        EXPECT_EQ(f.btnCancel->text(), QStringLiteral("Cerrar"));
    }
    // Going back matters as well: the text is built anew from the kept count, not translated from
    // the Spanish one.
    EXPECT_EQ(f.lblComplete->text(), QStringLiteral("1 file has been successfully encrypted."));
}

// The error text contains a file name, so the window has to remember the name together with the
// kind of failure to write the sentence again in another language.
TEST_F(FileToolsLanguageTest, AFailureTextFollowsTheLanguageWithItsFileName)
{
    // A wrong password on a ".frde" ends on the error card with the file's name in the text.
    WriteAll(Root() + QStringLiteral("b.txt"), "bravo");
    {
        CapturedMessages quiet;
        TfrmExternalFiles e;
        e.Prepare(fl::ftmEncrypt, {Dir.path(), QStringLiteral("b.txt")});
        e.edtPassword1->SetText(QStringLiteral("right"));
        e.edtPassword2->SetText(QStringLiteral("right"));
        e.btnOK->click();
        ASSERT_EQ(e.PageControl->currentWidget(), e.tsComplete);
    }
    // With the original gone, only the encrypted file is left, and the decrypt run does not meet
    // an existing b.txt.
    QFile::remove(Root() + QStringLiteral("b.txt"));
    CapturedMessages quiet;
    TfrmExternalFiles f;
    f.Prepare(fl::ftmDecrypt, {Dir.path(), QStringLiteral("b.txt.frde")});
    // The decrypt card has this single password field, unlike the encrypt card with its pair.
    f.edtPassword4->SetText(QStringLiteral("wrong"));
    f.btnOK->click();
    ASSERT_EQ(f.PageControl->currentWidget(), f.tsError);
    EXPECT_TRUE(f.lblError->text().startsWith(QStringLiteral("File \"b.txt.frde\" is either corrupted")))
        << f.lblError->text().toStdString();
    // Declared without a block, so Dutch stays active for the remaining checks and ends with the
    // test. The window is still on its error card, where the OK button offers another try.
    fl::test::TLanguageScope dutch(langDutch);
    EXPECT_TRUE(f.lblError->text().startsWith(QStringLiteral("Het bestand \"b.txt.frde\" is beschadigd")))
        << f.lblError->text().toStdString();
    EXPECT_EQ(f.btnOK->text(), QStringLiteral("Opnieuw"));
    EXPECT_EQ(f.lblPassword3->text(), QStringLiteral("Wachtwoord gebruiken:"));
}

// The data module is started twice: first with nothing stored, to prove the default is English,
// then with the option and the language file in place. Both are read at the start, so writing them
// later would have no effect on this check.
TEST(FileToolsProgramLanguage, TakesTheClientsLanguageOptionAndItsOwnLanguageFile)
{
    QTemporaryDir home, programFolder;
    UsePrivateHome(home);
    fl::InitFileToolsDataModule(programFolder.path());
    ASSERT_EQ(LangDispatcher().ActiveLanguage(), langEnglish);
    {
        // The block makes sure the ini object is finished with its file before the second start
        // reads the option. UpdateFile writes the value out.
        TFLIniFile ini(DataFolder() + QLatin1Char('/') + OptionsFileName);
        ini.WriteInteger(QStringLiteral("Options"), QStringLiteral("Language"), langGerman);
        ini.UpdateFile();
    }
    // The key consists of the text id and a language number after the dot. Only this one text is
    // supplied, so that the fallback for the others can be seen.
    WriteAll(programFolder.filePath(QStringLiteral("flFileTools.sib")),
             "FLSIB 1\n[TfrmExternalFiles]\nIDS_12.2=Jetzt verschl\xC3\xBCsseln\n");
    fl::InitFileToolsDataModule(programFolder.path());
    // The dispatcher is shared by the whole process, so the replaced text would reach later tests.
    // Being a guard, this also runs when an ASSERT leaves early, and being declared after
    // programFolder, it runs while that folder still exists.
    const auto reset = qScopeGuard([&] {
        WriteAll(programFolder.filePath(QStringLiteral("empty.sib")), "FLSIB 1\n");
        LangDispatcher().LoadAllFromFile(programFolder.filePath(QStringLiteral("empty.sib")));
        LangDispatcher().SetActiveLanguage(langEnglish);
    });
    EXPECT_EQ(LangDispatcher().ActiveLanguage(), langGerman);
    // The program's own file wins where it has a text; the built-in German text elsewhere.
    EXPECT_EQ(fl::FileToolsText(QStringLiteral("IDS_12")), QStringLiteral("Jetzt verschlüsseln"));
    EXPECT_EQ(fl::FileToolsText(QStringLiteral("IDS_13")), QStringLiteral("Entschlüsseln"));
    CapturedMessages messages;
    // An empty argument list gives the usage message, here in German because of the stored option.
    fl::RunFileTools({});
    ASSERT_EQ(messages.Texts.size(), 1);
    EXPECT_TRUE(messages.Texts[0].startsWith(QStringLiteral("Für die Verwendung des Programms"))) << messages.Texts[0].toStdString();
    // Emptied so that the next size check counts the messages of the second run alone.
    messages.Texts.clear();
    fl::RunFileTools({QStringLiteral("-erase"), home.filePath(QStringLiteral("none"))});
    ASSERT_EQ(messages.Texts.size(), 1);
    EXPECT_EQ(messages.Texts[0], QStringLiteral("Die Datei %1 wurde nicht gefunden.").arg(home.filePath(QStringLiteral("none"))));
}

} // namespace
