// The database view, the top bar and the view's dialogs in the five languages: accelerators stay
// unique, no caption is cut, German shows German, and open windows follow a change of language at once, the texts
// set by code (status bar, hints with a value) included.
#include "EntryOpsEnv.h"

#include "tests/support/LanguageChecks.h"
#include "views/flSearchPass.h"
#include "views/topbar/flCustomizeToolbar.h"
#include "views/topbar/flTopBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <functional>

namespace {

class ViewLanguagesTest : public EntryOpsTest {};

struct TFormCase {
    const char* Form;
    std::function<std::unique_ptr<QWidget>()> Make;
    std::function<QString(QWidget*)> Text; // one caption that differs by language
    const char* German;
};

const TFormCase kForms[] = {
    {"frmTopBar", [] { return std::make_unique<TfrmTopBar>(nullptr); },
     [](QWidget* w) { return static_cast<TfrmTopBar*>(w)->acSearch->text(); }, "Globale Suche"},
    {"frmSearchPass", [] { return std::make_unique<TfrmSearchPass>(nullptr); },
     [](QWidget* w) { return w->findChild<QAbstractButton*>(QStringLiteral("bbnClear"))->text(); }, "Neue Suche"},
    {"frmCustomizeTopBar", [] { return std::make_unique<TfrmCustomizeTopBar>(nullptr); },
     [](QWidget* w) { return w->findChild<QLabel*>(QStringLiteral("lblAvailable"))->text(); },
     "Verfügbare Schaltflächen:"},
};

TEST_F(ViewLanguagesTest, EveryFormInEveryLanguageHasUniqueAcceleratorsAndGermanIsGerman)
{
    for (const TFormCase& c : kForms) {
        for (int language : fl::test::kBuiltinLanguages) {
            SCOPED_TRACE(::testing::Message() << c.Form << " in language " << language);
            fl::test::TLanguageScope scope(language);
            std::unique_ptr<QWidget> form = c.Make();
            EXPECT_EQ(fl::test::AcceleratorClashes(form.get()), QStringList());
            // At its first-use size no caption is cut.
            form->show();
            QApplication::processEvents();
            EXPECT_EQ(fl::test::CutCaptions(form.get()), QStringList());
            const QString text = c.Text(form.get());
            EXPECT_FALSE(text.isEmpty());
            if (language == langGerman) {
                EXPECT_EQ(text, QString::fromUtf8(c.German));
            }
        }
    }
}

TEST_F(ViewLanguagesTest, OpenViewFollowsTheLanguageInActionsMenusAndStatusBar)
{
    ASSERT_NE(Open(QStringLiteral("lang.frld")), nullptr);
    View()->UpdateStatusBar();
    ASSERT_EQ(Main().StatusPanel(2)->text(), QStringLiteral("4 items"));
    for (int language : fl::test::kBuiltinLanguages) {
        fl::test::TLanguageScope scope(language);
        SCOPED_TRACE(language);
        EXPECT_EQ(fl::test::AcceleratorClashes(View()), QStringList());
        if (language == langGerman) {
            EXPECT_EQ(View()->Action(QStringLiteral("acSaveListAs"))->text(), QStringLiteral("Speichern unter"));
            EXPECT_EQ(View()->miSort2->title(), QStringLiteral("Sortieren nach"));
            EXPECT_EQ(Main().StatusPanel(2)->text(), QStringLiteral("4 Elemente"));
        }
        if (language == langFrench) {
            EXPECT_EQ(Main().StatusPanel(2)->text(), QStringLiteral("4 éléments"));
        }
    }
    EXPECT_EQ(View()->Action(QStringLiteral("acSaveListAs"))->text(), QStringLiteral("Save as"));
    EXPECT_EQ(Main().StatusPanel(2)->text(), QStringLiteral("4 items"));
}

TEST_F(ViewLanguagesTest, OpenTopBarFollowsTheLanguageInCaptionsAndComputedHints)
{
    TfrmTopBar bar(nullptr);
    ASSERT_EQ(bar.acLock->toolTip(), QStringLiteral("Lock Ferrolock Keep 19"));
    {
        fl::test::TLanguageScope german(langGerman);
        EXPECT_EQ(bar.lblDatabase->text(), QStringLiteral("Datenbank:"));
        EXPECT_EQ(bar.acLock->toolTip(), QStringLiteral("Ferrolock Keep 19 sperren"));
        EXPECT_EQ(bar.acOpenList->property("Caption").toString(), QStringLiteral("Datenbank-Manager"));
        EXPECT_TRUE(bar.acPartialPassword->statusTip().startsWith(QStringLiteral("Startet")));
        LangDispatcher().SetActiveLanguage(langDutch);
        EXPECT_EQ(bar.acLock->toolTip(), QStringLiteral("Ferrolock Keep 19 vergrendelen"));
    }
    EXPECT_EQ(bar.lblDatabase->text(), QStringLiteral("Database:"));
    EXPECT_EQ(bar.acPartialPassword->statusTip(),
              QStringLiteral("Launches the Partial Password Builder to select the required characters"));
}

} // namespace
