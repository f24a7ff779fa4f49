// The import and export wizards and the master-password prompt in every built-in language:
// accelerators stay unique, German captions show, and an open wizard follows a change of
// language in its fixed and its state-dependent texts.
#include "ExportFixture.h"

#include "../support/LanguageChecks.h"
#include "exchange/forms/flExportWriters.h"
#include "exchange/forms/flImportWizard.h"

#include <QBuffer>

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

// The active language belongs to the dispatcher and not to a fixture, so it outlives the test that
// changed it. The fixture puts English back after each of its tests, also when an ASSERT ended one
// early.
class ExchangeLanguageTest : public ExportTest {
protected:
    void TearDown() override
    {
        // English comes back before the base class clears up, so that work no longer runs in a
        // language left by the test.
        LangDispatcher().SetActiveLanguage(langEnglish);
        ExportTest::TearDown();
    }
};

// Finds a field's caption through the form layouts below its parent, nested ones included. The
// field must have a parent. When no row holds a QLabel for the field the result is empty, so a
// comparison fails with a readable message instead of a crash.
QString RowLabel(QWidget* field)
{
    for (QFormLayout* form : field->parentWidget()->findChildren<QFormLayout*>())
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(field))) return label->text();
    return QString();
}

TEST_F(ExchangeLanguageTest, EachFormReadsInEveryLanguageWithoutAcceleratorClashes)
{
    // Each row gives a name for messages, a factory, a getter for one text, the German wording
    // expected of that text, and further checks that are told the language in use.
    const std::vector<fl::test::TLanguageForm> forms = {
        {"export wizard", [] { return std::make_unique<TfrmExportWizard>(nullptr); },
         [](QWidget& w) { return static_cast<TfrmExportWizard&>(w).rbPrintAll->text(); },
         QStringLiteral("Alle Einträge der Datenbank"),
         [](QWidget& w, int language) {
             auto& exportWizard = static_cast<TfrmExportWizard&>(w);
             // The counts stand outside the German branch: a list filled again for a new language
             // without being emptied first would hold more than 5 formats.
             EXPECT_EQ(exportWizard.cbFormat->count(), 5);
             EXPECT_EQ(exportWizard.vtEntries->headerItem()->columnCount(), 6);
             if (language == langGerman) {
                 EXPECT_EQ(exportWizard.windowTitle(), QStringLiteral("Export-Assistent"));
                 EXPECT_EQ(exportWizard.btnNext->text(), QStringLiteral("Weiter >"));
                 EXPECT_EQ(exportWizard.vtEntries->headerItem()->text(2), QStringLiteral("Benutzername"));
                 EXPECT_EQ(RowLabel(exportWizard.edtSepartor), QStringLiteral("Trennzeichen:"));
                 EXPECT_EQ(exportWizard.clbFields->item(5)->text(), QStringLiteral("Benutzername"));
             }
         }},
        {"import wizard", [] { return std::make_unique<TfrmImportWizard>(nullptr); },
         [](QWidget& w) { return RowLabel(static_cast<TfrmImportWizard&>(w).cbGroup); }, QStringLiteral("Zielordner:"),
         [](QWidget& w, int language) {
             auto& importWizard = static_cast<TfrmImportWizard&>(w);
             EXPECT_EQ(importWizard.cbFormat->count(), 25);
             EXPECT_EQ(importWizard.cbFlField->count(), kImportFieldCount);
             // The wizard is fixed in size: large enough for its texts in every language.
             EXPECT_GE(importWizard.width(), importWizard.layout()->totalMinimumSize().width());
             if (language == langGerman) {
                 EXPECT_EQ(importWizard.windowTitle(), QStringLiteral("Import-Assistent"));
                 EXPECT_EQ(importWizard.chkSkipDuplicates->text(), QStringLiteral("Duplikate überspringen"));
                 EXPECT_EQ(importWizard.cbFormat->itemText(1), QStringLiteral("CSV-Dateien (*.csv)"));
                 // This name comes from a free function and not from the form, so the function has
                 // to follow the active language as well.
                 EXPECT_EQ(ImportFieldName(ifPassword), QStringLiteral("Passwort"));
             }
         }},
        {"report", [] { return std::make_unique<TfrmHTMLReport>(nullptr); },
         [](QWidget& w) { return static_cast<TfrmHTMLReport&>(w).btnPrint->text(); }, QStringLiteral("Drucken"),
         [](QWidget& w, int language) {
             auto& report = static_cast<TfrmHTMLReport&>(w);
             EXPECT_EQ(report.cbSortColumn->count(), 9);
             const QString firstColumn = report.hdrPasswords->model()->headerData(0, Qt::Horizontal).toString();
             if (language == langGerman) {
                 EXPECT_EQ(report.windowTitle(), QStringLiteral("Einträge drucken"));
                 EXPECT_EQ(report.cbSortOrder->itemText(1), QStringLiteral("absteigend"));
                 EXPECT_EQ(RowLabel(report.seLeft), QStringLiteral("Links:"));
                 EXPECT_EQ(firstColumn, QStringLiteral("Name"));
             }
             // The German header "Name" is the same word as the English one and can't show that a
             // translation took place. The French "Nom" does.
             if (language == langFrench) {
                 EXPECT_EQ(firstColumn, QStringLiteral("Nom"));
             }
         }},
        {"master password prompt", [] { return std::make_unique<TfrmAskPassword>(nullptr); },
         [](QWidget& w) { return static_cast<TfrmAskPassword&>(w).lblPassword->text(); },
         QStringLiteral("Master-Passwort:"),
         [](QWidget& w, int language) {
             if (language == langGerman) {
                 EXPECT_EQ(static_cast<TfrmAskPassword&>(w).bbnCancel->text(), QStringLiteral("Abbrechen"));
             }
         }},
    };
    fl::test::CheckFormsInEveryLanguage(forms);
}

TEST_F(ExchangeLanguageTest, AnOpenExportWizardFollowsAChangeOfLanguageInItsResultAndButtons)
{
    ASSERT_NE(Open(QStringLiteral("fixture.frld"), 0), nullptr);
    BuildExportFixture(*this, *Db());
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());
    Answer = mrYes;
    const QString target = Out + QStringLiteral("/entries.csv");
    // Filled while the wizard is open and compared after it has closed.
    QString englishResult, spanishResult, spanishNext, spanishField, englishAgain;
    RunExport([&](TfrmExportWizard* w) {
        Choose(w, TfrmExportWizard::efCSV, target);
        EXPECT_EQ(w->lblStart->text(), QStringLiteral("Click \"Next\" to continue."));
        {
            // The braces bound the German part. The end of the scope brings English back, which
            // the result text read further down relies on.
            fl::test::TLanguageScope german(langGerman);
            EXPECT_EQ(w->lblStart->text(), QStringLiteral("Klicken Sie auf „Weiter“, um fortzufahren."));
            EXPECT_EQ(w->cbFormat->itemText(TfrmExportWizard::efCSV), QStringLiteral("CSV-Format (*.csv)"));
        }
        Next(w);
        Next(w);
        // The fields keep their new order through a change of language.
        w->clbFields->setCurrentRow(5);
        // Row 5 is the user name, so one move up puts it in row 4, where the Spanish text is read
        // below. A list rebuilt in its first order would show another field there.
        w->btnMoveUp->click();
        Next(w);
        englishResult = w->lblResults->text();
        {
            fl::test::TLanguageScope spanish(langSpanish);
            spanishResult = w->lblResults->text();
            // On the last page the button reads "Finalizar" and not the word for "Next", so the
            // change of language has to take the current page into account.
            spanishNext = w->btnNext->text();
            spanishField = w->clbFields->item(4)->text();
        }
        englishAgain = w->lblResults->text();
        Finish(w);
    });
    EXPECT_EQ(englishResult, QStringLiteral("Entries successfully exported to CSV format."));
    EXPECT_EQ(spanishResult, QStringLiteral("Entradas exportadas correctamente en formato CSV."));
    EXPECT_EQ(spanishNext, QStringLiteral("Finalizar"));
    EXPECT_EQ(spanishField, QStringLiteral("Nombre de usuario"));
    EXPECT_EQ(englishAgain, englishResult);
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST_F(ExchangeLanguageTest, AnOpenImportWizardFollowsAChangeOfLanguage)
{
    TfrmImportWizard w(nullptr);
    // The model is fetched once and read again after the change of language. The new captions must
    // therefore appear in this same model; one put in its place would not be seen here.
    auto* grid = w.vtCSV->model();
    EXPECT_EQ(grid->headerData(1, Qt::Horizontal).toString(), QStringLiteral("CSV Column"));
    EXPECT_EQ(w.btnNext->text(), QStringLiteral("Next >"));
    // Declared after the wizard and so destroyed before it: the language changes back while the
    // wizard still exists.
    fl::test::TLanguageScope dutch(langDutch);
    EXPECT_EQ(grid->headerData(1, Qt::Horizontal).toString(), QStringLiteral("CSV-kolom"));
    EXPECT_EQ(w.btnNext->text(), QStringLiteral("Volgende >"));
    // The enumerator serves as the row number, so the list must keep the order of the import
    // fields.
    EXPECT_EQ(w.cbFlField->itemText(ifLogin), QStringLiteral("Gebruikersnaam"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Wizard Importeren"));
}

} // namespace

// What the exports write follows the chosen language: the labels of the text export and the CSV
// header (the wizard's field captions and its path column).
TEST_F(ExchangeLanguageTest, ExportedLabelsFollowTheChosenLanguage)
{
    ASSERT_NE(Open(QStringLiteral("fixture.frld"), 0), nullptr);
    BuildExportFixture(*this, *Db());
    const auto written = WrittenText;
    TCsvOptions csv;
    csv.Fields = {1};
    // The path column is no entry of Fields and gets no caption from the test. The writer adds it
    // behind the fields and words it itself, as "Path" and "Pfad" below show.
    csv.IncludePaths = true;
    struct TCase {
        int Language;
        QStringList TextHas;
        QString CsvHeader;
    };
    // The parts include line ends and indentation, so a label counts only in its proper place.
    // "Modified: " stops before the date, which is not the subject here.
    const TCase cases[] = {
        {langEnglish, {"\r\nDatabase name:\r\n", "\r\nDatabase description:\r\n", "     Description: Visa\r\n",
                       "     Password: Ключ-пароль\r\n", "     Modified: "}, "Description;Path\r\n"},
        {langGerman, {"\r\nDatenbankname:\r\n", "\r\nDatenbankbeschreibung:\r\n", "     Beschreibung: Visa\r\n",
                      "     Passwort: Ключ-пароль\r\n", "     Geändert: "}, "Beschreibung;Pfad\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Language);
        fl::test::TLanguageScope language(c.Language);
        const QString text = written([&](QIODevice& d) { WriteText(d, Db()->Passwords(), TExportScope{}, TTextOptions{}); });
        for (const QString& part : c.TextHas) EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
        // The captions are fetched inside the language scope and replaced in each round, because
        // the options object is shared by both cases and WriteCSV takes the captions ready-made.
        csv.Captions = {LangText("TfrmExportWizard", "txtField1")};
        const QString lines = written([&](QIODevice& d) { WriteCSV(d, Db()->Passwords(), TExportScope{}, csv); });
        EXPECT_TRUE(lines.startsWith(c.CsvHeader)) << lines.toStdString();
    }
}
