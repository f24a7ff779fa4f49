// What the chosen language changes beyond the program's own texts: the toolkit's words (standard
// buttons, key names of menu shortcuts), how shown dates, sizes and percentages read, and the
// form a count gives the word after it.
#include "model/flPassFile.h"
#include "services/_langman.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "platform/flDateTime.h"
#include "tests/support/LanguageChecks.h"
#include "tests/support/PumpEvents.h"

#include <QAction>
#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyleOptionMenuItem>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A menu whose item texts can be read as it paints them (label, tab, shortcut).
class TMenuProbe : public QMenu {
public:
    using QMenu::QMenu;
    QString Shown(const QAction* action) const
    {
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        return option.text;
    }
};

struct ToolkitLanguage : ::testing::Test {
    void TearDown() override { LangDispatcher().SetActiveLanguage(langEnglish); }
};

TEST_F(ToolkitLanguage, StandardButtonsAndShortcutKeyNamesFollowTheLanguageBothWays)
{
    // Made in English and left open across the changes, as the wrong-password box may be.
    QDialogButtonBox open(QDialogButtonBox::Close | QDialogButtonBox::Cancel);
    QPushButton* close = open.button(QDialogButtonBox::Close);
    QPushButton* cancel = open.button(QDialogButtonBox::Cancel);
    ASSERT_EQ(close->text(), QStringLiteral("Close"));
    ASSERT_EQ(cancel->text(), QStringLiteral("Cancel"));
    TMenuProbe menu;
    QAction* newEntry = menu.addAction(QStringLiteral("New"));
    newEntry->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    QAction* erase = menu.addAction(QStringLiteral("Erase"));
    erase->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Delete));
    ASSERT_EQ(menu.Shown(newEntry), QStringLiteral("New\tCtrl+Alt+N"));
    const int englishWidth = menu.actionGeometry(erase).width();

    LangDispatcher().SetActiveLanguage(langGerman);
    PumpUntil([&] { return close->text() == QStringLiteral("Schließen"); }, 30000);
    EXPECT_EQ(close->text(), QStringLiteral("Schließen"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(menu.Shown(newEntry), QStringLiteral("New\tStrg+Alt+N"));
    EXPECT_EQ(menu.Shown(erase), QStringLiteral("Erase\tStrg+Umschalt+Entf"));
    // The menu measured its items again: the longer key names fit.
    EXPECT_GT(menu.actionGeometry(erase).width(), englishWidth);
    // A box made now, as the wrong-password message is.
    TMessageBox box(QMessageBox::Warning, QStringLiteral("Ferrolock Keep"), QStringLiteral("Wrong password"),
                    QMessageBox::Close);
    EXPECT_EQ(box.button(QMessageBox::Close)->text(), QStringLiteral("Schließen"));

    LangDispatcher().SetActiveLanguage(langFrench);
    PumpUntil([&] { return close->text() == QStringLiteral("Fermer"); }, 30000);
    EXPECT_EQ(close->text(), QStringLiteral("Fermer"));

    LangDispatcher().SetActiveLanguage(langEnglish);
    PumpUntil([&] { return close->text() == QStringLiteral("Close"); }, 30000);
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(menu.Shown(newEntry), QStringLiteral("New\tCtrl+Alt+N"));
    EXPECT_EQ(menu.actionGeometry(erase).width(), englishWidth);
}

TEST_F(ToolkitLanguage, ShownDatesSizesAndPercentagesReadAsTheLanguageWritesThem)
{
    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetEDate(fl::EncodeDate(2026, 12, 16));
    int score = 0;
    const QRegularExpression germanPercent(QStringLiteral("\\d+,\\d\\d %\\)$"));

    LangDispatcher().SetActiveLanguage(langGerman);
    // The editor's and the details' expiry date, the Home tab's sizes, the quality line.
    EXPECT_EQ(ExpiryDateToStr(*entry), QStringLiteral("16.12.26"));
    EXPECT_EQ(DateTimeToDisplayStr(fl::EncodeDate(2026, 12, 16) + fl::EncodeTime(14, 7, 9)),
              QStringLiteral("16.12.26 14:07:09"));
    EXPECT_EQ(TdmStorage::BytesToString(2929), QStringLiteral("2,86 KB"));
    const QString quality = TdmStorage::EstimatePasswordString(QStringLiteral("correct horse"), score);
    EXPECT_TRUE(quality.contains(germanPercent)) << quality.toStdString();
    EXPECT_TRUE(quality.contains(QStringLiteral("Ähnlichkeit mit Wörterbuch: "))) << quality.toStdString();

    // Back in English, English conventions again (the system's own where it is English or "C").
    LangDispatcher().SetActiveLanguage(langEnglish);
    const QLocale english = LocaleOfLanguage(langEnglish);
    ASSERT_EQ(QLocale(), english);
    EXPECT_EQ(ExpiryDateToStr(*entry), english.toString(QDate(2026, 12, 16), QLocale::ShortFormat));
    EXPECT_NE(ExpiryDateToStr(*entry), QStringLiteral("16.12.26"));
    EXPECT_EQ(TdmStorage::BytesToString(2929), english.toString(2.86, 'f', 2) + QStringLiteral(" KB"));
    const QString englishQuality = TdmStorage::EstimatePasswordString(QStringLiteral("correct horse"), score);
    EXPECT_FALSE(englishQuality.contains(germanPercent)) << englishQuality.toStdString();
    EXPECT_TRUE(englishQuality.contains(QRegularExpression(QStringLiteral("Dictionary similarity: \\d+\\.\\d\\d %\\)$"))))
        << englishQuality.toStdString();
}

// A count of one and of two in every language, for every text that puts a count before a noun.
TEST_F(ToolkitLanguage, CountsGiveTheWordAfterThemItsSingularOrPlural)
{
    struct TCountCase {
        const char* Section;
        const char* Id;
        const char* One[5];
        const char* Two[5];
    };
    // English, German, French, Spanish, Dutch.
    const TCountCase cases[] = {
        {"TMainView", "txtSelected",
         {"1 item selected", "1 Eintrag ausgewählt", "1 élément sélectionné", "1 elemento seleccionado",
          "1 item geselecteerd"},
         {"2 items selected", "2 Einträge ausgewählt", "2 éléments sélectionnés", "2 elementos seleccionados",
          "2 items geselecteerd"}},
        {"TMainView", "txtItems", {"1 item", "1 Eintrag", "1 élément", "1 elemento", "1 item"},
         {"2 items", "2 Einträge", "2 éléments", "2 elementos", "2 items"}},
        {"TMainViewContent", "txtItems", {"1 item", "1 Eintrag", "1 élément", "1 elemento", "1 item"},
         {"2 items", "2 Einträge", "2 éléments", "2 elementos", "2 items"}},
        {"TMainViewContent", "txtSelected",
         {"1 item selected", "1 Eintrag ausgewählt", "1 élément sélectionné", "1 elemento seleccionado",
          "1 item geselecteerd"},
         {"2 items selected", "2 Einträge ausgewählt", "2 éléments sélectionnés", "2 elementos seleccionados",
          "2 items geselecteerd"}},
        {"TMainView", "IDS_GP",
         {"Total: 1 Folder; 1 Entry", "Gesamt: 1 Ordner; 1 Eintrag", "Total\u00A0: 1 dossier\u00A0; 1 entrée",
          "Total: 1 carpeta; 1 entrada", "Totaal: 1 map; 1 item"},
         {"Total: 2 Folders; 2 Entries", "Gesamt: 2 Ordner; 2 Einträge", "Total\u00A0: 2 dossiers\u00A0; 2 entrées",
          "Total: 2 carpetas; 2 entradas", "Totaal: 2 mappen; 2 items"}},
        {"TdmStorage", "strsClipbrdEmpties",
         {"It will be deleted in 1 second.", "Der Inhalt wird in 1 Sekunde gelöscht.",
          "Le contenu sera effacé dans 1 seconde.", "Se borrará en 1 segundo.", "Het wordt over 1 seconde gewist."},
         {"It will be deleted in 2 seconds.", "Der Inhalt wird in 2 Sekunden gelöscht.",
          "Le contenu sera effacé dans 2 secondes.", "Se borrará en 2 segundos.", "Het wordt over 2 seconden gewist."}},
        {"TdmStorage", "strsMasterPasswordMinAge",
         {"You will be able to change the authentication settings in 1 day.",
          "Sie können die Authentifizierungseinstellungen in 1 Tag ändern.",
          "Vous pourrez modifier les paramètres d'authentification dans 1 jour.",
          "Podrá cambiar la configuración de autenticación dentro de 1 día.",
          "U kunt de verificatie-instellingen over 1 dag wijzigen."},
         {"You will be able to change the authentication settings in 2 days.",
          "Sie können die Authentifizierungseinstellungen in 2 Tagen ändern.",
          "Vous pourrez modifier les paramètres d'authentification dans 2 jours.",
          "Podrá cambiar la configuración de autenticación dentro de 2 días.",
          "U kunt de verificatie-instellingen over 2 dagen wijzigen."}},
        {"TfrmOptions", "IDS_1313", {"1 second", "1 Sekunde", "1 seconde", "1 segundo", "1 seconde"},
         {"2 seconds", "2 Sekunden", "2 secondes", "2 segundos", "2 seconden"}},
        {"TfrmFileProps", "txtContains",
         {"1 folder, 1 password [1 expired]", "1 Ordner, 1 Passwort [1 abgelaufen]",
          "1 dossier, 1 mot de passe [1 expiré]", "1 carpeta, 1 contraseña [1 caducada]",
          "1 map, 1 wachtwoord [1 verlopen]"},
         {"2 folders, 2 passwords [2 expired]", "2 Ordner, 2 Passwörter [2 abgelaufen]",
          "2 dossiers, 2 mots de passe [2 expirés]", "2 carpetas, 2 contraseñas [2 caducadas]",
          "2 mappen, 2 wachtwoorden [2 verlopen]"}},
        {"TfrmGroupProps", "txtContains",
         {"1 folder, 1 password [1 expired]", "1 Ordner, 1 Passwort [1 abgelaufen]",
          "1 dossier, 1 mot de passe [1 expiré]", "1 carpeta, 1 contraseña [1 caducada]",
          "1 map, 1 wachtwoord [1 verlopen]"},
         {"2 folders, 2 passwords [2 expired]", "2 Ordner, 2 Passwörter [2 abgelaufen]",
          "2 dossiers, 2 mots de passe [2 expirés]", "2 carpetas, 2 contraseñas [2 caducadas]",
          "2 mappen, 2 wachtwoorden [2 verlopen]"}},
        {"TfrmSearchPass", "txtFound",
         {"1 password found.", "1 Passwort gefunden.", "1 mot de passe trouvé.", "Se encontró 1 contraseña.",
          "1 wachtwoord gevonden."},
         {"2 passwords found.", "2 Passwörter gefunden.", "2 mots de passe trouvés.", "Se encontraron 2 contraseñas.",
          "2 wachtwoorden gevonden."}},
        {"TfrmSearchAndReplace", "txtFound",
         {"1 password found.", "1 Passwort gefunden.", "1 mot de passe trouvé.", "Se encontró 1 contraseña.",
          "1 wachtwoord gevonden."},
         {"2 passwords found.", "2 Passwörter gefunden.", "2 mots de passe trouvés.", "Se encontraron 2 contraseñas.",
          "2 wachtwoorden gevonden."}},
        {"TfrmExternalFiles", "IDS_3",
         {"1 file has been successfully encrypted.", "1 Datei wurde erfolgreich verschlüsselt.",
          "1 fichier chiffré avec succès.", "Se ha cifrado correctamente 1 archivo.", "Er is 1 bestand versleuteld."},
         {"2 files have been successfully encrypted.", "2 Dateien wurden erfolgreich verschlüsselt.",
          "2 fichiers chiffrés avec succès.", "Se han cifrado correctamente 2 archivos.", "Er zijn 2 bestanden versleuteld."}},
        {"TfrmNewModPasswd", "txtAttachmentsSaved",
         {"1 attachment has been saved on disk.", "1 Anhang wurde auf dem Datenträger gespeichert.",
          "1 pièce jointe a été enregistrée sur le disque.", "Se ha guardado 1 archivo adjunto en el disco.",
          "1 bijlage is op schijf opgeslagen."},
         {"2 attachments have been saved on disk.", "2 Anhänge wurden auf dem Datenträger gespeichert.",
          "2 pièces jointes ont été enregistrées sur le disque.", "Se han guardado 2 archivos adjuntos en el disco.",
          "2 bijlagen zijn op schijf opgeslagen."}},
        {"TMainView", "txtHiddenItems", {"(1 hidden)", "(1 ausgeblendet)", "(1 masqué)", "(1 oculto)", "(1 verborgen)"},
         {"(2 hidden)", "(2 ausgeblendet)", "(2 masqués)", "(2 ocultos)", "(2 verborgen)"}},
        {"TdmStorage", "IDS_47", {"day", "Tag", "jour", "día", "dag"}, {"days", "Tage", "jours", "días", "dagen"}},
    };
    // Every count of a text the same, so that each of its choices is tried with one and two.
    auto fill = [](QString text, int n) {
        for (const char* placeholder : {"%d", "%1", "%2", "%3"})
            text.replace(QLatin1String(placeholder), QString::number(n));
        return text;
    };
    for (const TCountCase& c : cases) {
        for (int language : fl::test::kBuiltinLanguages) {
            SCOPED_TRACE(::testing::Message() << c.Section << "." << c.Id << " in " << language);
            fl::test::TLanguageScope scope(language);
            const QString text = LangText(c.Section, c.Id);
            for (const int n : {1, 2}) {
                const QString shown = fill(ChooseCountForms(text, {n, n, n}), n);
                EXPECT_EQ(shown, QString::fromUtf8(n == 1 ? c.One[language - 1] : c.Two[language - 1]));
            }
        }
    }
}

// Options' day counts and the backup interval: the unit beside a number box follows its value.
TEST_F(ToolkitLanguage, DayUnitsBesideNumberBoxesFollowTheirValue)
{
    const char* const one[] = {" day", " Tag", " jour", " día", " dag"};
    const char* const two[] = {" days", " Tage", " jours", " días", " dagen"};
    QWidget options;
    options.setObjectName(QStringLiteral("TfrmOptions"));
    auto* maxAge = new QSpinBox(&options);
    maxAge->setObjectName(QStringLiteral("nbMaxAge"));
    maxAge->setRange(0, 730);
    auto* updates = new QSpinBox(&options);
    updates->setObjectName(QStringLiteral("seUpdateInterval"));
    updates->setRange(1, 365);
    TLangTexts optionsTexts(QStringLiteral("TfrmOptions"), &LangDispatcher());
    optionsTexts.Attach(&options);
    QWidget properties;
    properties.setObjectName(QStringLiteral("TfrmFileProps"));
    auto* interval = new QSpinBox(&properties);
    interval->setObjectName(QStringLiteral("seInterval"));
    interval->setRange(1, 100);
    auto* days = new QLabel(&properties);
    days->setObjectName(QStringLiteral("lblDays"));
    days->setBuddy(interval);
    TLangTexts propertiesTexts(QStringLiteral("TfrmFileProps"), &LangDispatcher());
    propertiesTexts.Attach(&properties);
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        LangDispatcher().SetActiveLanguage(language);
        for (QSpinBox* box : {maxAge, updates, interval}) {
            box->setValue(1);
            EXPECT_EQ(box == interval ? QLatin1Char(' ') + days->text() : box->suffix(),
                      QString::fromUtf8(one[language - 1]))
                << box->objectName().toStdString();
            box->setValue(2);
            EXPECT_EQ(box == interval ? QLatin1Char(' ') + days->text() : box->suffix(),
                      QString::fromUtf8(two[language - 1]))
                << box->objectName().toStdString();
        }
        // What a box shows when the language changes under it.
        maxAge->setValue(1);
    }
    LangDispatcher().SetActiveLanguage(langGerman);
    EXPECT_EQ(maxAge->text(), QStringLiteral("1 Tag"));
    maxAge->setValue(30);
    EXPECT_EQ(maxAge->text(), QStringLiteral("30 Tage"));
}

} // namespace
