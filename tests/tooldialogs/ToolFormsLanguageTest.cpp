// The tool dialogs in every language: no two captions share an accelerator, a German caption
// shows that the form really took the language, and an open dialog follows a change of language
// in its captions and in the texts it builds from what it shows.
#include "ToolTestEnv.h"
#include "../support/LanguageChecks.h"
#include "tooldialogs/flCustomBrowsers.h"
#include "tooldialogs/flFileProperties.h"
#include "tooldialogs/flMultipleObjects.h"
#include "tooldialogs/flSearchAndReplace.h"
#include "tooldialogs/flSearchDuplicates.h"
#include "tooldialogs/flSecurityCheck.h"
#include "tooldialogs/flShares.h"
#include "tools/flRandomPass.h"
#include "tools/flSaveTemplate.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeView>

namespace {

class ToolFormsLanguage : public ToolTest {};

TEST_F(ToolFormsLanguage, EveryFormInEveryLanguageHasUniqueAcceleratorsAndTakesTheLanguage)
{
    using fl::test::Caption;
    auto titled = [](QWidget& form, int) { EXPECT_FALSE(form.windowTitle().isEmpty()); };
    // The properties dialog takes its title from the database it shows.
    const std::vector<fl::test::TLanguageForm> forms = {
        {"CustomBrowser", [] { return std::make_unique<TfrmCustomBrowser>(); }, Caption("lblPath"), "Pfad zum Programm:",
         titled},
        {"CustomBrowsers", [] { return std::make_unique<TfrmCustomBrowsers>(); }, Caption("btnCancel"), "Abbrechen",
         titled},
        {"Shares", [this] { return std::make_unique<TfrmShares>(&view); }, Caption("lblHeader"),
         "Einträge und Ordner, die Sie für andere Benutzer freigegeben haben", titled},
        {"MultipleObjects", [] { return std::make_unique<TfrmMultipleObjects>(); }, Caption("btnExtend"), "Verlängern",
         titled},
        {"SecurityCheck", [] { return std::make_unique<TfrmSecurityCheck>(); }, Caption("chkExcludeExpired"),
         "Abgelaufene Einträge ausschließen", titled},
        {"SearchAndReplace", [this] { return std::make_unique<TfrmSearchAndReplace>(&view); }, Caption("lblReplaceWith"),
         "Ersetzen durch:", titled},
        {"SearchDuplicates", [this] { return std::make_unique<TfrmSearhDuplicates>(&view); }, Caption("gbCriteria"),
         "Suchkriterien", titled},
        {"FileProperties", [] { return std::make_unique<TfrmFileProps>(); }, Caption("tsContent"), "Inhalt"},
        {"PasswordGenerator", [] { return std::make_unique<TfrmRandPass>(); }, Caption("rbUseOnly"),
         "Nur folgende Zeichen verwenden:", titled},
        {"SaveTemplate", [] { return std::make_unique<TfrmSaveTemplate>(); }, Caption("Label1"),
         "Aktuelle Einstellungen als Vorlage speichern:", titled},
    };
    fl::test::CheckFormsInEveryLanguage(forms, {.Show = false, .WholeCaptions = false});
}

// An open dialog follows: its captions, its column headers and the texts it built from the entries.
TEST_F(ToolFormsLanguage, OpenDialogsFollowAChangeOfLanguage)
{
    TInfo2Item* a = Entry(QStringLiteral("a"));
    TInfo2Item* b = Entry(QStringLiteral("b"));
    a->SetURL(QStringLiteral("https://a.example"));
    b->SetURL(QStringLiteral("https://b.example"));
    TfrmMultipleObjects multiple;
    multiple.FCurrentFrame = &view;
    multiple.LoadFromItems({a, b});
    TfrmSearchAndReplace replace(&view);
    ASSERT_EQ(multiple.edtURL->text(), QStringLiteral("Multiple URLs"));
    ASSERT_EQ(multiple.edtDescription->text(), QStringLiteral("2 objects"));
    ASSERT_EQ(replace.StatusPanel2->text(), QStringLiteral("No entries matching your search criteria could be found."));
    {
        fl::test::TLanguageScope german(langGerman);
        EXPECT_EQ(multiple.windowTitle(), QStringLiteral("Eigenschaften mehrerer Objekte"));
        EXPECT_EQ(multiple.edtURL->text(), QStringLiteral("Mehrere URLs"));
        EXPECT_EQ(multiple.edtDescription->text(), QStringLiteral("2 Objekte"));
        EXPECT_EQ(fl::test::CaptionOf(multiple, "btnCancel"), QStringLiteral("Abbrechen"));
        EXPECT_EQ(replace.StatusPanel2->text(),
                  QStringLiteral("Es wurden keine Einträge gefunden, die Ihren Suchkriterien entsprechen."));
        EXPECT_EQ(replace.vtEntries->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Beschreibung"));
        // A field the user changed keeps what was typed; an untouched one says "multiple" in German.
        multiple.edtTags->setText(QStringLiteral("mine"));
    }
    EXPECT_EQ(multiple.edtURL->text(), QStringLiteral("Multiple URLs"));
    EXPECT_EQ(replace.vtEntries->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Description"));
    EXPECT_EQ(multiple.edtTags->text(), QStringLiteral("mine"));
    // OK still knows the untouched field after the round trip: the entries keep their own URLs.
    multiple.SaveToItems({a, b});
    EXPECT_EQ(a->GetURL(), QStringLiteral("https://a.example"));
    EXPECT_EQ(b->Tags(), QStringLiteral("mine"));
}

// The generator's messages are data now: the same identifiers in every language, English as before.
TEST_F(ToolFormsLanguage, GeneratorMessagesComeFromTheLanguageData)
{
    EXPECT_EQ(RandPassText(QStringLiteral("IDS_12")), QStringLiteral("Could not generate password under the current conditions."));
    fl::test::TLanguageScope french(langFrench);
    EXPECT_EQ(RandPassText(QStringLiteral("IDS_9")), QStringLiteral("Afficher"));
    EXPECT_EQ(RandPassText(QStringLiteral("IDS_NoSuchText")), QStringLiteral("IDS_NoSuchText"));
}

} // namespace
