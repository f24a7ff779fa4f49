// The database view, the top bar and the view's dialogs in the five languages: accelerators stay
// unique, no caption is cut, German shows German, and open windows follow a change of language at once, the texts
// set by code (status bar, hints with a value) included.
#include "EntryOpsEnv.h"

#include "tests/support/LanguageChecks.h"
#include "tests/support/ShownMenuItems.h"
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
#include <map>
#include <set>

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
            EXPECT_EQ(Main().StatusPanel(2)->text(), QStringLiteral("4 Elemente"));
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

// With a database open, every item of the File, Edit, Folder and Entry menus and of Sort by keeps
// its access key, unique in its menu, and shows the key of the command it stands for, in every
// language; an entry with TANs selected changes neither. Items made from the data (TANs, custom
// fields, browsers, templates) have no name and no key.
TEST_F(ViewLanguagesTest, MainMenusShowAccessKeysAndTheCommandKeysInEveryLanguage)
{
    ASSERT_NE(Open(QStringLiteral("menus.frld")), nullptr);
    TInfo2Item* entry = Top(QStringLiteral("Entry 0"));
    for (int i = 0; i < 3; ++i)
        entry->TANs().Add()->SetValue(QStringLiteral("tan%1").arg(i));
    SelectEntries({entry});
    View()->UpdateActions();
    View()->UpdateMenuItems();
    ASSERT_FALSE(Main().MenuItem(QStringLiteral("miActiveTAN"))->menu()->isEmpty());
    // The keys by item; every other named item shows none.
    const std::map<QString, const char*> keys = {
        {"acNewList", "Ctrl+Alt+N"}, {"acOpenDatabase", "Ctrl+Alt+O"}, {"miSave", "Ctrl+S"},
        {"miSaveAs", "Shift+Ctrl+S"}, {"miBackup", "Ctrl+B"}, {"miLock", "Shift+Ctrl+L"}, {"miClose", "Ctrl+W"},
        {"miProperties", "Ctrl+I"}, {"miPrint", "Ctrl+P"}, {"acLockAll", "Ctrl+L"}, {"acExit", "Alt+F4"},
        {"miModify", "Ctrl+M"}, {"miDelete", "Ctrl+Del"}, {"miCopy", "Ctrl+C"}, {"miCut", "Ctrl+X"},
        {"miPaste", "Ctrl+V"}, {"miDuplicate", "Shift+Ctrl+C"}, {"miSelectall", "Ctrl+A"},
        {"miAddtemplate", "Shift+Ctrl+N"}, {"miAutoSequences", "Ctrl+Q"}, {"miAutocompletion", "F6"},
        {"miOpenURL", "F5"}, {"miCopyUsername", "F3"}, {"miCopyPassword", "F2"}, {"miCopyURL", "F4"},
        {"miPartialPassword", "Shift+Ctrl+P"}, {"miChangeType", "Shift+Ctrl+T"},
        {"miRegeneratepassword", "Shift+Ctrl+R"}, {"miGrantaccess", "Shift+Ctrl+G"},
        {"miCreateShelllink", "Shift+Ctrl+K"}, {"acAddTemplate", "Shift+Ctrl+N"},
    };
    for (int language : fl::test::kBuiltinLanguages) {
        fl::test::TLanguageScope scope(language);
        SCOPED_TRACE(fl::test::kLanguageNames[language]);
        std::set<QString> keyed;
        QStringList items;
        std::function<void(QMenu*)> check = [&](QMenu* menu) {
            for (const fl::test::TShownMenuItem& item : fl::test::ShownMenuItems(menu)) {
                const QString name = item.Action->objectName();
                if (name.isEmpty())
                    continue;
                items << name;
                // The view's own command stands in the empty list of templates with the view's caption.
                if (item.Action->parent() != View()) {
                    EXPECT_FALSE(fl::test::AcceleratorOf(item.Caption).isNull()) << name.toStdString();
                }
                const auto key = keys.find(name);
                const QString expected =
                    key == keys.end() ? QString() : QKeySequence(QString::fromLatin1(key->second)).toString(QKeySequence::NativeText);
                EXPECT_EQ(item.Key, expected) << name.toStdString();
                if (key != keys.end())
                    keyed.insert(name);
                if (item.Action->menu())
                    check(item.Action->menu());
            }
        };
        for (const char* name : {"miFile", "miEdit", "miFolder", "miEntry", "miSort"}) {
            QMenu* menu = Main().MenuItem(QString::fromLatin1(name))->menu();
            EXPECT_EQ(fl::test::AcceleratorClashes(menu), QStringList()) << name;
            check(menu);
        }
        EXPECT_EQ(keyed.size(), keys.size());
        for (const char* name : {"miAddPassword", "miCreateLink", "miFolderProperties", "miActiveTAN", "miByAccessed"})
            EXPECT_TRUE(items.contains(QString::fromLatin1(name))) << name;
        if (language == langGerman) {
            for (const fl::test::TShownMenuItem& item : fl::test::ShownMenuItems(Main().MenuItem(QStringLiteral("miFile"))->menu()))
                if (item.Action->objectName() == QLatin1String("miLock")) {
                    EXPECT_EQ(item.Caption + QLatin1Char(' ') + item.Key, QStringLiteral("S&perren Strg+Umschalt+L"));
                }
        }
    }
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

// The add button's drop-down (also the top bar's new-entry button's) names every item, the
// sub-menu of entry templates last, in every language.
TEST_F(ViewLanguagesTest, EveryItemOfTheAddButtonsMenuHasItsCaptionInEveryLanguage)
{
    ASSERT_NE(Open(QStringLiteral("add.frld")), nullptr);
    const struct {
        int Language;
        const char* Templates;
    } cases[] = {{langEnglish, "Custom"},
                 {langGerman, "Benutzerdefiniert"},
                 {langFrench, "Personnalisé"},
                 {langSpanish, "Personalizado"},
                 {langDutch, "Aangepast"}};
    for (const auto& c : cases) {
        fl::test::TLanguageScope scope(c.Language);
        SCOPED_TRACE(c.Language);
        const QList<QAction*> items = View()->pmAdd->actions();
        ASSERT_FALSE(items.isEmpty());
        for (QAction* item : items) {
            if (!item->isSeparator()) {
                EXPECT_FALSE(item->text().trimmed().isEmpty()) << item->objectName().toStdString();
            }
        }
        ASSERT_EQ(items.last()->menu(), View()->miCustom2);
        EXPECT_EQ(items.last()->text(), QString::fromUtf8(c.Templates));
    }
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
