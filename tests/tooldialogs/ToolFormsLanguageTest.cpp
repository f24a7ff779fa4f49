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

struct TFormCase {
    const char* Name;
    std::function<std::unique_ptr<QWidget>(ToolView&)> Make;
    const char* Control; // a control with a caption of its own
    const char* German;  // its caption in German
};

// The caption a control shows: a button's or label's text, a group's title, a tab page's tab.
QString CaptionOf(QWidget* form, const char* name)
{
    QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(name));
    if (!w) return QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    for (QTabWidget* tabs : form->findChildren<QTabWidget*>())
        if (const int i = tabs->indexOf(w); i >= 0) return tabs->tabText(i);
    return w->windowTitle();
}

std::vector<TFormCase> Forms()
{
    return {
        {"CustomBrowser", [](ToolView&) { return std::make_unique<TfrmCustomBrowser>(); }, "lblPath",
         "Pfad zum Programm:"},
        {"CustomBrowsers", [](ToolView&) { return std::make_unique<TfrmCustomBrowsers>(); }, "btnCancel", "Abbrechen"},
        {"Shares", [](ToolView& v) { return std::make_unique<TfrmShares>(&v); }, "lblHeader",
         "Einträge und Ordner, die Sie für andere Benutzer freigegeben haben"},
        {"MultipleObjects", [](ToolView&) { return std::make_unique<TfrmMultipleObjects>(); }, "btnExtend",
         "Verlängern"},
        {"SecurityCheck", [](ToolView&) { return std::make_unique<TfrmSecurityCheck>(); }, "chkExcludeExpired",
         "Abgelaufene Einträge ausschließen"},
        {"SearchAndReplace", [](ToolView& v) { return std::make_unique<TfrmSearchAndReplace>(&v); }, "lblReplaceWith",
         "Ersetzen durch:"},
        {"SearchDuplicates", [](ToolView& v) { return std::make_unique<TfrmSearhDuplicates>(&v); }, "gbCriteria",
         "Suchkriterien"},
        {"FileProperties", [](ToolView&) { return std::make_unique<TfrmFileProps>(); }, "tsContent", "Inhalt"},
        {"PasswordGenerator", [](ToolView&) { return std::make_unique<TfrmRandPass>(); }, "rbUseOnly",
         "Nur folgende Zeichen verwenden:"},
        {"SaveTemplate", [](ToolView&) { return std::make_unique<TfrmSaveTemplate>(); }, "Label1",
         "Aktuelle Einstellungen als Vorlage speichern:"},
    };
}

class ToolFormsLanguage : public ToolTest {};

TEST_F(ToolFormsLanguage, EveryFormInEveryLanguageHasUniqueAcceleratorsAndTakesTheLanguage)
{
    for (const TFormCase& c : Forms()) {
        for (int language : fl::test::kBuiltinLanguages) {
            fl::test::TLanguageScope scope(language);
            std::unique_ptr<QWidget> form = c.Make(view);
            SCOPED_TRACE(std::string(c.Name) + " in language " + std::to_string(language));
            EXPECT_EQ(fl::test::AcceleratorClashes(form.get()), QStringList());
            // The properties dialog takes its title from the database it shows.
            if (std::string(c.Name) != "FileProperties") {
                EXPECT_FALSE(form->windowTitle().isEmpty());
            }
            if (language == langGerman) {
                EXPECT_EQ(CaptionOf(form.get(), c.Control), QString::fromUtf8(c.German));
            }
        }
    }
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
        EXPECT_EQ(CaptionOf(&multiple, "btnCancel"), QStringLiteral("Abbrechen"));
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
