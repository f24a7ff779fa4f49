// The editor's forms in every language: accelerators unique, the German texts really shown, and a
// change of language while the editor is open reaching static, state-dependent and row texts.
#include "EditorTestEnv.h"
#include "tests/support/LanguageChecks.h"

#include "editor/ComparePasswords.h"
#include "editor/flAddTemplateUnit.h"
#include "editor/flAddURLTemplate.h"
#include "editor/flAskSecondPassword.h"
#include "editor/flChangeType.h"
#include "editor/flCustomFieldEdit.h"
#include "editor/flDocumentEntry.h"
#include "editor/flGlobalFields.h"
#include "editor/flGlobalSearch.h"
#include "editor/flGrantAccess.h"
#include "editor/flGroupProperties.h"
#include "editor/flImagesEditor.h"
#include "editor/flListEditor.h"
#include "editor/flOldPasswords.h"
#include "editor/flPartialPassword.h"
#include "editor/flSealQuery.h"
#include "editor/flSecondPassword.h"
#include "editor/flSelectEntry.h"
#include "editor/flTanEditor.h"
#include "editor/flTotpSettings.h"
#include "editor/flViewer.h"
#include "services/XPStdCtrls.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"

#include <QCheckBox>
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <memory>

using fl::test::AcceleratorClashes;
using fl::test::kBuiltinLanguages;
using fl::test::TLanguageScope;

namespace {
// Finds a field's caption from the layout: the label is looked up among the direct children of the
// field's own parent, so a label nested deeper in the row is not taken by mistake. The text comes
// from the "Caption" property, not from text(), and is empty when the row has no label or no such
// property. The field must have a parent.
QString RowCaption(TfrmNewModPasswd&, QWidget* field)
{
    const auto* label = field->parentWidget()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    return label ? label->property("Caption").toString() : QString();
}
// Asks the model rather than the header widget, so a translated heading is seen only if the model
// itself answers in the new language. The list must already have its model.
QString Header(QTreeView* list, int column)
{
    return list->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}
} // namespace

TEST_F(EditorTest, TheEditorReadsInEveryLanguage)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    // Indexed by the language number itself, which starts at 1, hence the empty text in front:
    // general[2] is "Allgemein", general[3] is "Général". A language added to kBuiltinLanguages
    // needs its text here too, or the lookup runs past the end.
    const QString general[] = {QString(), QStringLiteral("General"), QStringLiteral("Allgemein"),
                               QStringLiteral("Général"), QStringLiteral("General"), QStringLiteral("Algemeen")};
    for (int language : kBuiltinLanguages) {
        // Set before Modify so that the form is built in this language; the scope puts the earlier
        // language back at the end of each round.
        TLanguageScope scope(language);
        Modify(e, [&](TfrmNewModPasswd& f) {
            EXPECT_TRUE(AcceleratorClashes(&f).isEmpty()) << language << ": "
                                                          << AcceleratorClashes(&f).join(u'\n').toStdString();
            EXPECT_EQ(f.PageControl1->tabText(f.PageControl1->indexOf(f.tsGeneral)), general[language]) << language;
            f.btnCancel->click();
        });
    }
    // The loop would also pass if texts other than the tab stayed English, so German is checked
    // text by text, with one sample for each way a text reaches the form: title, button, check
    // box, row caption, list item, column heading and hint.
    TLanguageScope scope(langGerman);
    Modify(e, [&](TfrmNewModPasswd& f) {
        EXPECT_EQ(f.windowTitle(), "Eigenschaften von e");
        EXPECT_EQ(f.btnCancel->text(), "Abbrechen");
        EXPECT_EQ(f.chkSecondEye->text(), "Zweites Passwort verwenden");
        EXPECT_EQ(RowCaption(f, f.edtUser), "Benutzer:");
        EXPECT_EQ(f.cbImportance->itemText(0), "Hoch");
        EXPECT_EQ(Header(f.lvTANs, 2), "Verwendet am");
        EXPECT_EQ(f.acAddTAN->toolTip(), "TAN hinzufügen");
        f.btnCancel->click();
    });
}

TEST_F(EditorTest, AChangeOfLanguageReachesTheOpenEditor)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    // Filled inside the editor and compared with the literal texts after it has closed.
    QStringList before, after;
    // Reads the texts from the live form at each call. The two expected lists at the end are
    // matched by position, so a text added here needs its counterpart at the same place in both.
    auto texts = [](TfrmNewModPasswd& f) {
        return QStringList{f.windowTitle(),
                           f.PageControl1->tabText(f.PageControl1->indexOf(f.tsSecurity)),
                           f.lblVKbd->text(),
                           RowCaption(f, f.edtPassword),
                           f.cbImportance->itemText(2),
                           f.cbKeepHistory->itemText(1),
                           Header(f.lvFields, 2),
                           f.acCompare->text(),
                           f.edtWarningVerification->placeholderText()};
    };
    Modify(e, [&](TfrmNewModPasswd& f) {
        // Translating the items of a combo box can mean refilling it, which would lose the current
        // choice; the index is kept to prove that it survives.
        const int importance = f.cbImportance->currentIndex();
        before = texts(f);
        // The language is switched directly, not by a scope, because the change has to come while
        // the form is open. No events are processed before the texts are read again, so the form
        // must be fully translated when the call returns.
        LangDispatcher().SetActiveLanguage(langFrench);
        after = texts(f);
        EXPECT_EQ(f.cbImportance->currentIndex(), importance) << "the selection stays";
        // Proves that the way back works as well, and leaves English active for the tests that
        // follow.
        LangDispatcher().SetActiveLanguage(langEnglish);
        EXPECT_EQ(texts(f), before);
        f.btnCancel->click();
    }, true);
    // The entry was opened read-only, so the title is put together from a translated pattern, the
    // entry's name and a translated state. A change of language has to build it anew: "Properties
    // of e [Read Only]" becomes "Propriétés de e [Lecture seule]", with the name "e" untouched.
    EXPECT_EQ(before, (QStringList{"Properties of e [Read Only]", "Security", "Show virtual keyboard", "Password:",
                                   "Low", "Keep versions", "Value", "View Differences",
                                   "for ex.: I understand and want to continue"}));
    EXPECT_EQ(after, (QStringList{QStringLiteral("Propriétés de e [Lecture seule]"), QStringLiteral("Sécurité"),
                                  QStringLiteral("Afficher le clavier virtuel"),
                                  QStringLiteral("Mot de passe\u00a0:"), QStringLiteral("Faible"),
                                  QStringLiteral("Conserver les versions"), QStringLiteral("Valeur"),
                                  QStringLiteral("Afficher les différences"),
                                  QStringLiteral("par ex.\u00a0: J'ai compris et je veux continuer")}));
}

// Every dialog of the editor, made in each language, with the checks of the shared table (not
// shown: some of them open their document or viewer when they are).
TEST_F(EditorTest, EveryDialogOfTheEditorReadsInEveryLanguage)
{
    // The folder and the entry in it are the subjects for the dialogs that cannot be built without
    // one, such as the folder properties, the change of type and the seal query.
    TInfo2Item* folder = db->Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetID("Work");
    TInfo2Item* entry = folder->SubItems().AddEntry(icPassword);
    entry->SetID("Mail");
    using fl::test::Caption;
    const auto Title = [](QWidget& form) { return form.windowTitle(); };
    // Makes a reader for the heading of column 1 in the named list. The name is copied into the
    // returned function, which is called long after this one has ended. The form must own a tree
    // view of that name.
    const auto SecondColumn = [](const char* list) {
        return [name = QString::fromLatin1(list)](QWidget& form) { return Header(form.findChild<QTreeView*>(name), 1); };
    };
    // Each row holds a name for messages, a factory, a reader for one text and the German text
    // expected from it. Factories are used instead of finished forms so that a form can be built
    // after its language is set. Some capture folder and entry by reference, so the table must not
    // outlive this test.
    const std::vector<fl::test::TLanguageForm> forms = {
        {"custom field", [] { return std::unique_ptr<QWidget>(new TfrmEditCustomField); }, Caption("btnCancel"), "Abbrechen"},
        {"TAN", [] { return std::unique_ptr<QWidget>(new TfrmTANEditor); }, Caption("btnNext"), "Nächste TAN"},
        {"TOTP", [] { return std::unique_ptr<QWidget>(new TfrmTotpSettings); }, Caption("btnRestore"), "Standardwerte"},
        {"second password", [] { return std::unique_ptr<QWidget>(new TfrmSecondPassword); }, Caption("Label1"), "Zweites Passwort ändern"},
        {"ask second password", [] { return std::unique_ptr<QWidget>(new TfrmAskSecondPassword); }, Caption("Label1"),
         "Zweites Passwort erforderlich"},
        {"URL template", [] { return std::unique_ptr<QWidget>(new TfrmAddURLTemplate); }, Caption("rbCustomMask"), "Eigene URL oder Maske:"},
        {"sequences", [] { return std::unique_ptr<QWidget>(new TfrmAddTemplate); }, Title, "Sequenz für automatisches Ausfüllen"},
        {"list", [] { return std::unique_ptr<QWidget>(new TfrmIgnoreSites); }, Caption("acClear"), "Leeren"},
        {"global fields", [] { return std::unique_ptr<QWidget>(new TfrmGlobalFields); }, Title, "Globale Felder"},
        {"select entry", [] { return std::unique_ptr<QWidget>(new TfrmSelectEntry); }, SecondColumn("vtEntries"), "Typ"},
        {"partial password", [] { return std::unique_ptr<QWidget>(new TfrmPartialPassword); }, Caption("chkTopMost"), "Immer im Vordergrund"},
        {"viewer", [] { return std::unique_ptr<QWidget>(new TfrmViewer); }, Caption("acClose"), "Schließen"},
        {"icons", [this] { return std::unique_ptr<QWidget>(new TfrmImageLstEditor(nullptr, &view)); }, Caption("tsCustom"), "Eigene"},
        {"global search", [] { return std::unique_ptr<QWidget>(new TfrmGlobalSearch); }, Caption("btnOk"), "Auswählen"},
        {"folder", [&] { return std::unique_ptr<QWidget>(new TfrmGroupProps(&view, folder)); }, Caption("btnDefIcon"), "Symbol zurücksetzen"},
        {"change type", [&] { return std::unique_ptr<QWidget>(new TfrmChangeType(&view, {entry})); }, Caption("btnOK"),
         "Umwandeln"},
        {"clean up", [this] { return std::unique_ptr<QWidget>(new TfrmOldPasswords(&view, false)); }, Caption("chkWithIcon"), "Mit eigenem Symbol"},
        {"document", [this] { return std::unique_ptr<QWidget>(new TfrmDocumentEntry(nullptr, &view)); }, Caption("btnLoadFromDisk"), "Importieren"},
        {"compare", [] { return std::unique_ptr<QWidget>(new TfrmCompareDetails); }, Caption("tbCopyToClipboard"), "In die Zwischenablage kopieren"},
        {"seal", [&] { return std::unique_ptr<QWidget>(new TfrmSealQuery(entry)); }, Title, "Versiegelter Zugriff"},
        {"grant access", [&] { return std::unique_ptr<QWidget>(new TfrmGrantAccess(entry, nullptr)); }, Caption("btnBack"), "< &Zurück"},
    };
    fl::test::CheckFormsInEveryLanguage(forms, {.Show = false, .WholeCaptions = false});
}

TEST_F(EditorTest, AnOpenDialogFollowsAChangeOfLanguage)
{
    TInfo2Item* entry = db->Passwords().AddEntry(icPassword);
    entry->SetID("Mail");
    TfrmTANEditor tan;
    // The title depends on this mode, so the dialog has to remember it to choose the right text
    // again after a change of language.
    tan.SetAddMode(true);
    TfrmGlobalSearch search;
    TfrmSealQuery seal(entry);
    auto texts = [&] {
        return QStringList{tan.windowTitle(), tan.btnNext->text(), search.windowTitle(),
                           Header(search.findChild<QTreeView*>("vtEntries"), 4),
                           seal.findChild<QLabel*>("lblReason")->text()};
    };
    const QStringList english = texts();
    {
        TLanguageScope scope(langSpanish);
        EXPECT_EQ(texts(), (QStringList{QStringLiteral("Agregar TAN"), QStringLiteral("Siguiente TAN"),
                                        QStringLiteral("%1 - Búsqueda global").arg(QApplication::applicationDisplayName()),
                                        QStringLiteral("Ruta"), QStringLiteral("Motivo del acceso:")}));
        // Changing the mode under Spanish must give a Spanish title at once. The add mode is then
        // set again, since the comparison after the scope expects the same title as at the start.
        tan.SetAddMode(false);
        EXPECT_EQ(tan.windowTitle(), "Editar TAN");
        tan.SetAddMode(true);
    }
    EXPECT_EQ(texts(), english);
    // Anchors the comparison above: two equal lists alone would not show that the test began in
    // English.
    EXPECT_EQ(english.value(0), "Add TAN");
}

TEST_F(EditorTest, LongerTextsAreNotCutAtTheFirstSize)
{
    // A fixed work area keeps the first size of the editor independent of the screen the tests run
    // on.
    SetEditorWorkArea(QRect(0, 0, 1280, 984));
    for (int language : {langGerman, langDutch, langFrench, langSpanish}) {
        TLanguageScope scope(language);
        // Walks the kinds by number, which relies on their values having no gaps; a kind placed
        // after icPasskey is not covered until the bound is moved.
        for (int kind = int(icPassword); kind <= int(icPasskey); ++kind) {
            // The first use: no size kept from an earlier one.
            if (TFLIniFile* ini = OptionsIniFile())
                ini->EraseSection(QStringLiteral("PropsDlg"));
            TInfo2Item* e = db->Passwords().AddEntry(TInfoClass(kind));
            e->SetID(QStringLiteral("kind %1").arg(kind));
            // If the editor did not open, none of the checks inside would run and the test would
            // pass unnoticed; the flag turns that into a failure.
            bool ran = false;
            AddNew(e, [&](TfrmNewModPasswd& f) {
                ran = true;
                QApplication::processEvents();
                QStringList cut;
                // A tab bar narrower than its hint cannot show all its tabs in full.
                if (f.PageControl1->tabBar()->sizeHint().width() > f.PageControl1->tabBar()->width())
                    cut << QStringLiteral("tabs");
                for (int i = 0; i < f.PageControl1->count(); ++i) {
                    if (!f.PageControl1->isTabVisible(i))
                        continue;
                    // Children of a page that is not current do not count as visible and would be
                    // skipped below, so each page is brought to the front and laid out before it
                    // is measured.
                    f.PageControl1->setCurrentIndex(i);
                    QApplication::processEvents();
                    QWidget* page = f.PageControl1->widget(i);
                    // A visible horizontal bar means that the content is wider than the page.
                    for (QScrollArea* area : page->findChildren<QScrollArea*>())
                        if (area->horizontalScrollBar()->isVisible())
                            cut << f.PageControl1->tabText(i);
                    // Measured against the minimum, since a button may be narrower than its
                    // preferred width and still show its text. Buttons without text are left out:
                    // they have nothing to cut.
                    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
                        if (b->isVisible() && !b->text().isEmpty() && b->width() < b->minimumSizeHint().width())
                            cut << b->text();
                }
                for (QWidget* w : {static_cast<QWidget*>(f.btnOK), static_cast<QWidget*>(f.btnCancel),
                                   static_cast<QWidget*>(f.lblVKbd)})
                    if (w->width() < w->sizeHint().width())
                        cut << w->objectName();
                EXPECT_TRUE(cut.isEmpty()) << language << " kind " << kind << ": " << cut.join(u'|').toStdString();
                f.btnCancel->click();
            });
            EXPECT_TRUE(ran) << kind;
        }
    }
    // Placed after both loops, so the fixed area serves every language and kind and is not left
    // set for later tests.
    SetEditorWorkArea(QRect());
}
