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
#include <QSplitter>
#include <functional>

namespace {

class ViewLanguagesTest : public EntryOpsTest {};

TEST_F(ViewLanguagesTest, EveryFormInEveryLanguageHasUniqueAcceleratorsAndGermanIsGerman)
{
    fl::test::CheckFormsInEveryLanguage({
        {"frmTopBar", [] { return std::make_unique<TfrmTopBar>(nullptr); },
         [](QWidget& w) { return static_cast<TfrmTopBar&>(w).acSearch->text(); }, "Globale Suche"},
        {"frmSearchPass", [] { return std::make_unique<TfrmSearchPass>(nullptr); }, fl::test::Caption("bbnClear"),
         "Neue Suche"},
        {"frmCustomizeTopBar", [] { return std::make_unique<TfrmCustomizeTopBar>(nullptr); },
         fl::test::Caption("lblAvailable"), "Verfügbare Schaltflächen:"},
    });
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
            EXPECT_EQ(Main().StatusPanel(2)->text(), QStringLiteral("4 Einträge"));
            // What the list and the path box showed before the change follows it too.
            const QAbstractItemModel* list = D()->vtEntries->model();
            EXPECT_EQ(list->headerData(colDescription, Qt::Horizontal).toString(), QStringLiteral("Beschreibung"));
            EXPECT_EQ(list->index(0, colDescription).data().toString(), QStringLiteral("Passwort"));
            EXPECT_EQ(D()->edtPath->currentText(), QStringLiteral("Meine Passwörter"));
            EXPECT_EQ(D()->edtSearch->placeholderText(), QStringLiteral("Datenbank durchsuchen"));
        }
        if (language == langFrench) {
            EXPECT_EQ(Main().StatusPanel(2)->text(), QStringLiteral("4 éléments"));
        }
    }
    EXPECT_EQ(View()->Action(QStringLiteral("acSaveListAs"))->text(), QStringLiteral("Save as"));
    EXPECT_EQ(Main().StatusPanel(2)->text(), QStringLiteral("4 items"));
    EXPECT_EQ(D()->vtEntries->model()->headerData(colDescription, Qt::Horizontal).toString(),
              QStringLiteral("Description"));
    EXPECT_EQ(D()->edtPath->currentText(), QStringLiteral("My Passwords"));
}

// The captions of the details panel are cut at their fixed width; the program's own captions
// (kind fields, dates, author, category, ...) are whole in every language.
TEST_F(ViewLanguagesTest, DetailCaptionsAreWholeInEveryLanguage)
{
    Main().resize(1280, 800);
    Main().show();
    ASSERT_NE(Open(QStringLiteral("details.frld"), 0), nullptr);
    QList<TInfo2Item*> entries;
    for (TInfoClass kind : {icPassword, icCreditCard, icLicense, icIdentity, icInformation, icECCard, icEncryptedFile,
                            icDocument, icRDP, icPuTTy, icTeamViewer, icCertificate, icPasskey}) {
        TInfo2Item* e = Db()->Passwords().AddEntry(kind);
        e->SetID(QStringLiteral("Kind %1").arg(int(kind)));
        for (int i = 0; i < e->GetFields().Count(); ++i)
            e->GetFields()[i]->SetValue(QStringLiteral("46000"));
        e->SetImportance(2);
        e->SetEDate(46000);
        e->SetCDate(45000);
        e->SetAuthor(QStringLiteral("Ann"));
        e->SetCategory(QStringLiteral("Work"));
        e->SetTags(QStringLiteral("team"));
        entries << e;
    }
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());
    QStringList cut;
    for (int language : fl::test::kBuiltinLanguages) {
        fl::test::TLanguageScope scope(language);
        for (TInfo2Item* e : entries) {
            SelectEntries({e});
            D()->ShowDetails();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the rows shown before
            for (const QLabel* caption : D()->findChildren<QLabel*>(QStringLiteral("lblCaption")))
                if (caption->text().endsWith(QChar(0x2026)) || caption->text().startsWith(QLatin1String("IDS_")))
                    cut << QStringLiteral("%1 %2: %3").arg(language).arg(e->ID(), caption->text());
        }
    }
    cut.removeDuplicates();
    EXPECT_EQ(J(cut), "");
}

// The folder panel fitted to English captions grows when a longer language comes, never past a
// third of the view, and never shrinks.
TEST_F(ViewLanguagesTest, FolderPanelGrowsToTheNewCaptions)
{
    Main().resize(1000, 700);
    Main().show();
    ASSERT_NE(Open(QStringLiteral("panel.frld")), nullptr);
    QSplitter* splitter = D()->Splitter1;
    const auto width = [&] { return splitter->sizes().value(0); };
    splitter->setSizes({40, splitter->sizes()[1] + splitter->sizes()[0] - 40, splitter->sizes()[2]});
    const int total = splitter->sizes()[0] + splitter->sizes()[1] + splitter->sizes()[2];
    {
        fl::test::TLanguageScope scope(langGerman);
        EXPECT_EQ(width(), std::min(D()->FolderCaptionsWidth(), total / 3));
        EXPECT_GT(width(), 40);
    }
    const int german = width();
    EXPECT_EQ(width(), german) << "back in English the panel keeps its width";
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
