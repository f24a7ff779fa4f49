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

#include <QCheckBox>
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTreeView>
#include <memory>

using fl::test::AcceleratorClashes;
using fl::test::kBuiltinLanguages;
using fl::test::TLanguageScope;

namespace {
QString RowCaption(TfrmNewModPasswd&, QWidget* field)
{
    const auto* label = field->parentWidget()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    return label ? label->property("Caption").toString() : QString();
}
QString Header(QTreeView* list, int column)
{
    return list->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}
} // namespace

TEST_F(EditorTest, TheEditorReadsInEveryLanguage)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    const QString general[] = {QString(), QStringLiteral("General"), QStringLiteral("Allgemein"),
                               QStringLiteral("Général"), QStringLiteral("General"), QStringLiteral("Algemeen")};
    for (int language : kBuiltinLanguages) {
        TLanguageScope scope(language);
        Modify(e, [&](TfrmNewModPasswd& f) {
            EXPECT_TRUE(AcceleratorClashes(&f).isEmpty()) << language << ": "
                                                          << AcceleratorClashes(&f).join(u'\n').toStdString();
            EXPECT_EQ(f.PageControl1->tabText(f.PageControl1->indexOf(f.tsGeneral)), general[language]) << language;
            f.btnCancel->click();
        });
    }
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
    QStringList before, after;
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
        const int importance = f.cbImportance->currentIndex();
        before = texts(f);
        LangDispatcher().SetActiveLanguage(langFrench);
        after = texts(f);
        EXPECT_EQ(f.cbImportance->currentIndex(), importance) << "the selection stays";
        LangDispatcher().SetActiveLanguage(langEnglish);
        EXPECT_EQ(texts(f), before);
        f.btnCancel->click();
    }, true);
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

namespace {
// The text a form shows for one of its parts: the window title (no name), a tab, a button, a
// label, an action, or the second column's header of a list.
QString ShownText(QWidget* form, const QString& name)
{
    if (name.isEmpty())
        return form->windowTitle();
    QObject* part = form->findChild<QObject*>(name);
    if (auto* action = qobject_cast<QAction*>(part))
        return action->text();
    if (auto* button = qobject_cast<QAbstractButton*>(part))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(part))
        return label->text();
    if (auto* list = qobject_cast<QTreeView*>(part))
        return Header(list, 1);
    if (auto* page = qobject_cast<QWidget*>(part))
        for (QTabWidget* tabs : form->findChildren<QTabWidget*>())
            if (tabs->indexOf(page) >= 0)
                return tabs->tabText(tabs->indexOf(page));
    return QStringLiteral("<%1 not found>").arg(name);
}
} // namespace

TEST_F(EditorTest, EveryDialogOfTheEditorReadsInEveryLanguage)
{
    TInfo2Item* folder = db->Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetID("Work");
    TInfo2Item* entry = folder->SubItems().AddEntry(icPassword);
    entry->SetID("Mail");
    struct TCase {
        const char* Form;
        std::function<QWidget*()> Make;
        const char* Part;   // empty: the window title
        const char* German; // what the part shows in German
    };
    const TCase cases[] = {
        {"custom field", [] { return new TfrmEditCustomField; }, "btnCancel", "Abbrechen"},
        {"TAN", [] { return new TfrmTANEditor; }, "btnNext", "Nächste TAN"},
        {"TOTP", [] { return new TfrmTotpSettings; }, "btnRestore", "Standardwerte"},
        {"second password", [] { return new TfrmSecondPassword; }, "Label1", "Zweites Passwort ändern"},
        {"ask second password", [] { return new TfrmAskSecondPassword; }, "Label1",
         "Zweites Passwort erforderlich"},
        {"URL template", [] { return new TfrmAddURLTemplate; }, "rbCustomMask", "Eigene URL oder Maske:"},
        {"sequences", [] { return new TfrmAddTemplate; }, "", "Sequenz für automatisches Ausfüllen"},
        {"list", [] { return new TfrmIgnoreSites; }, "acClear", "Leeren"},
        {"global fields", [] { return new TfrmGlobalFields; }, "", "Globale Felder"},
        {"select entry", [] { return new TfrmSelectEntry; }, "vtEntries", "Typ"},
        {"partial password", [] { return new TfrmPartialPassword; }, "chkTopMost", "Immer im Vordergrund"},
        {"viewer", [] { return new TfrmViewer; }, "acClose", "Schließen"},
        {"icons", [this] { return new TfrmImageLstEditor(nullptr, &view); }, "tsCustom", "Eigene"},
        {"global search", [] { return new TfrmGlobalSearch; }, "btnOk", "Auswählen"},
        {"folder", [&] { return new TfrmGroupProps(&view, folder); }, "btnDefIcon", "Symbol zurücksetzen"},
        {"change type", [&] { return new TfrmChangeType(&view, {entry}); }, "btnOK", "Umwandeln"},
        {"clean up", [this] { return new TfrmOldPasswords(&view, false); }, "chkWithIcon", "Mit eigenem Symbol"},
        {"document", [this] { return new TfrmDocumentEntry(nullptr, &view); }, "btnLoadFromDisk", "Importieren"},
        {"compare", [] { return new TfrmCompareDetails; }, "tbCopyToClipboard", "In die Zwischenablage kopieren"},
        {"seal", [&] { return new TfrmSealQuery(entry); }, "", "Versiegelter Zugriff"},
        {"grant access", [&] { return new TfrmGrantAccess(entry, nullptr); }, "btnBack", "< &Zurück"},
    };
    for (const TCase& c : cases) {
        for (int language : kBuiltinLanguages) {
            TLanguageScope scope(language);
            std::unique_ptr<QWidget> form(c.Make());
            EXPECT_TRUE(AcceleratorClashes(form.get()).isEmpty())
                << c.Form << " " << language << ": " << AcceleratorClashes(form.get()).join(u'\n').toStdString();
            if (language == langGerman && c.German)
                EXPECT_EQ(ShownText(form.get(), QString::fromLatin1(c.Part)), QString::fromUtf8(c.German)) << c.Form;
        }
    }
}

TEST_F(EditorTest, AnOpenDialogFollowsAChangeOfLanguage)
{
    TInfo2Item* entry = db->Passwords().AddEntry(icPassword);
    entry->SetID("Mail");
    TfrmTANEditor tan;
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
        tan.SetAddMode(false);
        EXPECT_EQ(tan.windowTitle(), "Editar TAN");
        tan.SetAddMode(true);
    }
    EXPECT_EQ(texts(), english);
    EXPECT_EQ(english.value(0), "Add TAN");
}
