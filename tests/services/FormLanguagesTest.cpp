// The services' forms in the five languages: no two captions share an accelerator, German shows
// German texts, and an open form follows a change of language at once (state-dependent texts too).
#include "services/_langman.h"
#include "services/flAbout.h"
#include "services/flDialogTemplate.h"
#include "services/flProgress.h"
#include "services/flRatingPrompt.h"
#include "services/flTaskDialog.h"
#include "services/flWaitScreen.h"
#include "tests/support/LanguageChecks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using fl::test::Caption;

TEST(FormLanguages, EveryFormInEveryLanguageHasUniqueAcceleratorsAndGermanIsGerman)
{
    // Each row holds a name, a factory that builds a new form, a reader for one caption and the
    // German text that caption must show.
    fl::test::CheckFormsInEveryLanguage(
        {
            {"frmAbout", [] { return std::make_unique<TfrmAbout>(); }, Caption("frmAbout"), "Über Ferrolock Keep 19"},
            {"frmProgress", [] { return std::make_unique<TfrmProgress>(); }, Caption("btnIgnore"), "Ignorieren"},
            {"frmWaitScreen", [] { return std::make_unique<TfrmWaitScreen>(); }, Caption("Label1"),
             "Die Anwendung sendet Daten an den Server. Bitte warten..."},
            {"frmRatingPrompt", [] { return std::make_unique<TfrmRatingPrompt>(); }, Caption("Label8"),
             "Unwahrscheinlich"},
        },
        {.WholeCaptions = false});
}

TEST(FormLanguages, OpenRatingPromptFollowsTheLanguageWithItsStateDependentButton)
{
    TfrmRatingPrompt prompt;
    prompt.show();
    prompt.findChild<QRadioButton*>(QStringLiteral("rbScore8"))->click();
    prompt.btnNext->click(); // the last card: the button says "Finish"
    // Fatal, because everything after it presumes that the prompt stands on its last card.
    ASSERT_EQ(prompt.btnNext->text(), QStringLiteral("Finish"));
    {
        // Leaving the block ends this scope, and the checks after it expect English again although
        // the language was changed to Dutch in between.
        fl::test::TLanguageScope german(langGerman);
        EXPECT_EQ(prompt.btnNext->text(), QStringLiteral("Fertig stellen"));
        EXPECT_EQ(prompt.Label8->text(), QStringLiteral("Unwahrscheinlich"));
        // Going back changes the button through the card, not through the language, so this path
        // too must take its text from the active language.
        prompt.btnBack->click();
        EXPECT_EQ(prompt.btnNext->text(), QStringLiteral("Weiter >"));
        LangDispatcher().SetActiveLanguage(langDutch);
        EXPECT_EQ(prompt.btnNext->text(), QStringLiteral("Volgende >"));
        EXPECT_EQ(prompt.btnCancel->text(), QStringLiteral("Annuleren"));
    }
    // "Next >" and not "Finish": the texts are set for the card now shown, which is no longer the
    // last one.
    EXPECT_EQ(prompt.btnNext->text(), QStringLiteral("Next >"));
    EXPECT_EQ(prompt.Label8->text(), QStringLiteral("Not likely"));
    prompt.hide();
}

TEST(FormLanguages, KeyboardLinkKeepsItsStateAcrossAChangeOfLanguage)
{
    QDialog dialog;
    auto* link = new TVirtualKeyboardLink(&dialog);
    fl::test::TLanguageScope french(langFrench);
    EXPECT_EQ(link->text(), QStringLiteral("Afficher le clavier virtuel"));
    // Reports the keyboard as visible by a direct call, so no real on-screen keyboard is needed to
    // flip the link from show to hide.
    link->KeyboardVisibilityChanged(1);
    EXPECT_EQ(link->text(), QStringLiteral("Masquer le clavier virtuel"));
    // The link must keep offering to hide. A plain reload of its first caption would lose the
    // state set above.
    LangDispatcher().SetActiveLanguage(langSpanish);
    EXPECT_EQ(link->text(), QStringLiteral("Ocultar el teclado virtual"));
    LangDispatcher().SetActiveLanguage(langEnglish);
    EXPECT_EQ(link->text(), QStringLiteral("Hide virtual keyboard"));
}

TEST(FormLanguages, MessageBoxButtonsAndUnitTextsFollowTheLanguage)
{
    fl::test::TLanguageScope spanish(langSpanish);
    EXPECT_EQ(TdmStorage::FieldTypeToStr(ftCardNumber), QStringLiteral("Número de tarjeta"));
    QStringList buttons, clashes;
    // Has to come before MessageDlg, which does not return until the box is closed. The two lists
    // are filled while it is open.
    fl::test::ReadNextModalButtons(buttons, clashes);
    MessageDlg(nullptr, "Caption", "Text", TDialogIcon::Question, tcbYes | tcbNo | tcbRetry | tcbClose | tcbCancel);
    // The order of the buttons can differ between platforms, so the captions are sorted. "&" sorts
    // before letters, which puts "Cancelar", the one without an accelerator, last.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"&Cerrar", "&No", "&Reintentar", "&Sí", "Cancelar"}));
    EXPECT_EQ(clashes, QStringList());
    LangDispatcher().SetActiveLanguage(langEnglish);
    EXPECT_EQ(TdmStorage::FieldTypeToStr(ftCardNumber), QStringLiteral("Card number"));
}

} // namespace
