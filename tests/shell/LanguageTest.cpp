// The main window and the log-in forms in all five languages: accelerators unique per menu and
// page, the captions really switched, and a change of language reaching open windows at once.
#include "ShellTestEnv.h"

#include "model/flCurFile.h"
#include "shell/automation/flAutomationConsent.h"
#include "shell/automation/flSelectPassword.h"
#include "shell/automation/flStorePassword.h"
#include "shell/autotype/AutoCompleteModeUnit.h"
#include "shell/autotype/flEditAutoTemplate.h"
#include "shell/autotype/flSuggestPwd.h"
#include "shell/browser/flPasskeyPrompts.h"
#include "shell/browser/flWebPrompts.h"
#include "shell/login/flChangePass.h"
#include "shell/login/flLoginLocal.h"
#include "shell/login/flPasswordPrompt.h"
#include "tests/support/LanguageChecks.h"
#include "services/flGlobalTexts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using fl::test::AcceleratorClashes;
using fl::test::kBuiltinLanguages;
using fl::test::TLanguageScope;

class LanguageTest : public ShellTest {
protected:
    void TearDown() override
    {
        LangDispatcher().SetActiveLanguage(langEnglish);
        ShellTest::TearDown();
    }
};

template <class T>
std::function<std::unique_ptr<QWidget>()> Maker()
{
    return [] { return std::unique_ptr<QWidget>(new T()); };
}

// Each form made in each language, with the checks of the shared table; besides, no shown button
// is narrower than the size it asks for at the size the form first shows with.
TEST_F(LanguageTest, FormsHaveUniqueAcceleratorsAndUncutButtonsInEveryLanguage)
{
    StartDataModule();
    using fl::test::Caption;
    const std::vector<fl::test::TLanguageForm> forms = {
        {"TfrmPasswordFilePrompt", Maker<TfrmPasswordFilePrompt>(), Caption("Label6"), "Datenbank:"},
        {"TfrmChangePass", Maker<TfrmChangePass>(), Caption("Label4"), "Authentifizierung durch:"},
        {"TLoginLocalFrame", [] { return std::make_unique<TLoginLocalFrame>(nullptr, nullptr); }, Caption("btnCancel"),
         "ABBRECHEN"},
        {"TfrmAddEntry", Maker<TfrmAddEntry>(), Caption("btnCreate"), "Anlegen"},
        {"TfrmUpdatePassword", Maker<TfrmUpdatePassword>(), Caption("btnUpdate"), "Aktualisieren"},
        {"TfrmAddPassword", Maker<TfrmAddPassword>(), Caption("btnAdvanced"), "&Erweitert..."},
        {"TfrmAddPasskey", Maker<TfrmAddPasskey>(), Caption("btnBrowser"), "Im Browser integriert"},
        {"TfrmSelectPasskey", Maker<TfrmSelectPasskey>(), Caption("btnSignIn"), "Anmelden"},
        {"TfrmAutomationConsent",
         [] {
             return std::make_unique<TfrmAutomationConsent>(QStringLiteral("/usr/bin/tool"), QStringLiteral("a.frde"),
                                                            QStringLiteral("Bank"));
         },
         Caption("btnAlwaysAllow"), "Dieses Programm immer zulassen"},
        {"TfrmSelectPassword", Maker<TfrmSelectPassword>(), Caption("bbnCancel"), "Abbrechen"},
        {"TfrmStorePassword", Maker<TfrmStorePassword>(), Caption("bbnOk"), "Hinzufügen"},
        {"TfrmSuggestPasswords", Maker<TfrmSuggestPasswords>(), Caption("btnCancel"), "Abbrechen"},
        {"TfrmCreateTemplate", [] { return std::make_unique<TfrmCreateTemplate>(QStringLiteral("Field")); },
         Caption("acClear"), "Alle entfernen"},
        {"TfrmAutoCompleteMode", Maker<TfrmAutoCompleteMode>(), Caption("btnCancel"), "Abbrechen (Esc)"},
    };
    auto buttonsFit = [](QWidget& form, int) {
        for (QAbstractButton* b : form.findChildren<QAbstractButton*>())
            if (b->isVisible() && !b->text().isEmpty()) {
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
            }
    };
    fl::test::CheckFormsInEveryLanguage(forms, {.WholeCaptions = false, .Also = buttonsFit});
}

// The main menu and its sub-menus, the tray menu among them: no language shares an accelerator
// within one menu.
TEST_F(LanguageTest, MainWindowMenusHaveUniqueAcceleratorsInEveryLanguage)
{
    StartDataModule();
    for (int language : kBuiltinLanguages) {
        TLanguageScope scope(language);
        TfrmMain frm;
        frm.UpdateTrayIcon();
        ASSERT_NE(frm.TrayMenu(), nullptr);
        EXPECT_TRUE(AcceleratorClashes(&frm).isEmpty())
            << "language " << language << ":\n" << AcceleratorClashes(&frm).join(u'\n').toStdString();
        // Every item of the menus has a caption of its own language, never its identifier.
        for (QMenu* menu : frm.findChildren<QMenu*>())
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && !a->objectName().isEmpty()) {
                    EXPECT_NE(a->text(), a->objectName() + QStringLiteral(".Caption")) << language;
                }
        if (language == langGerman) {
            EXPECT_EQ(frm.MenuItem(QStringLiteral("miSave"))->text(), QStringLiteral("&Speichern"));
            EXPECT_EQ(frm.Action(QStringLiteral("acMinimize"))->text(), QStringLiteral("&Minimieren"));
        }
    }
}

// The language changes while the main window and a dialog over it are open: both follow at once,
// the fixed captions and those that depend on the state, and back again.
TEST_F(LanguageTest, SwitchWhileADialogIsOpenChangesMainMenuAndDialog)
{
    StartDataModule();
    TfrmMain frm;
    frm.show();
    TfrmPasswordFilePrompt prompt(&frm);
    prompt.open();
    QApplication::processEvents();
    ASSERT_TRUE(prompt.isVisible());
    Options().CommentsVisible = false;
    prompt.lblCommentsClick(); // details shown: the link offers to hide them
    const auto link = [&] { return prompt.findChild<QLabel*>(QStringLiteral("lblComments"))->text(); };
    EXPECT_TRUE(link().contains(QStringLiteral("Hide details")));
    EXPECT_EQ(prompt.btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(prompt.cbAuthenticationType->itemText(2), QStringLiteral("Key file"));

    for (int language : kBuiltinLanguages) {
        if (language == langEnglish) continue;
        ASSERT_TRUE(LangDispatcher().SetActiveLanguage(language));
        EXPECT_NE(frm.MenuItem(QStringLiteral("miFile"))->text(), QStringLiteral("&File")) << language;
        EXPECT_NE(prompt.btnCancel->text(), QStringLiteral("Cancel")) << language;
        EXPECT_FALSE(link().contains(QStringLiteral("Hide details"))) << language;
        EXPECT_NE(prompt.cbAuthenticationType->itemText(2), QStringLiteral("Key file")) << language;
    }
    ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langGerman));
    EXPECT_EQ(frm.MenuItem(QStringLiteral("miFile"))->text(), QStringLiteral("&Datei"));
    EXPECT_EQ(frm.MenuItem(QStringLiteral("miFile"))->menu()->title(), QStringLiteral("&Datei"));
    EXPECT_EQ(frm.findChild<QToolButton*>(QStringLiteral("btnmiFile"))->text(), QStringLiteral(" Datei  "));
    EXPECT_EQ(frm.PageControl()->tabText(0), QStringLiteral("   Start   "));
    EXPECT_EQ(frm.Action(QStringLiteral("acRestore"))->statusTip(), QStringLiteral("Anwendung öffnen"));
    EXPECT_EQ(prompt.btnCancel->text(), QStringLiteral("Abbrechen"));
    EXPECT_TRUE(link().contains(QStringLiteral("Details ausblenden")));
    EXPECT_EQ(prompt.cbAuthenticationType->itemText(2), QStringLiteral("Schlüsseldatei"));
    EXPECT_EQ(GlobalTexts().strSPassword, QStringLiteral("Passwort"));

    ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langEnglish));
    EXPECT_EQ(frm.MenuItem(QStringLiteral("miFile"))->text(), QStringLiteral("&File"));
    EXPECT_EQ(prompt.btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(link().contains(QStringLiteral("Hide details")));
    prompt.reject();
}

// The main window takes a new language without running the event loop: a second change waiting
// in the queue (a wheel turned over a language box) would arrive in the middle of the first,
// while the title bar is half rebuilt. The title's menu buttons have their new captions at once.
TEST_F(LanguageTest, ALanguageChangeRunsNoQueuedEventInItsMiddle)
{
    StartDataModule();
    TfrmMain frm;
    frm.show();
    auto* fileButton = frm.findChild<QToolButton*>(QStringLiteral("btnmiFile"));
    ASSERT_NE(fileButton, nullptr);
    int delivered = 0;
    QMetaObject::invokeMethod(&frm, [&] { ++delivered; }, Qt::QueuedConnection);
    ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langGerman));
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(fileButton->text(), QStringLiteral(" Datei  "));
    QCoreApplication::sendPostedEvents(&frm);
    EXPECT_EQ(delivered, 1);
    ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langEnglish));
    EXPECT_EQ(fileButton->text(), QStringLiteral(" File  "));
}

// The window never gets so narrow that a language's menu captions slide under the title bar's
// buttons, whether the language is active at start or chosen while the window is open.
TEST_F(LanguageTest, TitleBarHoldsTheMenuCaptionsInEveryLanguage)
{
    StartDataModule();
    // The title's menus end left of its first button with the window as narrow as it lets itself be made.
    const auto fits = [](TfrmMain& frm) {
        frm.resize(1, frm.height());
        QApplication::processEvents();
        const auto* menus = frm.findChild<QWidget*>(QStringLiteral("ToolBarMenu"));
        const auto* options = frm.findChild<QWidget*>(QStringLiteral("FOptionsButtonItem"));
        return menus->geometry().right() < options->geometry().left();
    };
    TfrmMain frm;
    frm.show();
    for (int language : kBuiltinLanguages) {
        ASSERT_TRUE(LangDispatcher().SetActiveLanguage(language));
        EXPECT_TRUE(fits(frm)) << language;
        TfrmMain fresh; // started in the language
        fresh.show();
        EXPECT_TRUE(fits(fresh)) << language;
    }
}

// Texts made from the state follow the language: the wizard's Next/Finish button, the log-in
// frame's title and its log-in/unlock button, the sequence editor's rows and pauses.
TEST_F(LanguageTest, StateTextsFollowTheLanguage)
{
    StartDataModule();
    TfrmCreateTemplate sequence(QString{});
    sequence.LoadSequence(QStringLiteral("<USER><DELAY=1000>"));
    const auto description = [&](int row) { return sequence.lvTemplate->topLevelItem(row)->text(2); };
    ASSERT_EQ(description(0), QStringLiteral("Inserts user name into the target edit box"));
    ASSERT_EQ(description(1), QStringLiteral("Inserts 1 sec pause in auto-complete process."));
    TfrmChangePass wizard;
    EXPECT_EQ(wizard.btnNext->text(), QStringLiteral("Next >"));
    TLoginLocalFrame frame(nullptr, nullptr);
    TCurFile file;
    file.DisplayFileName = QStringLiteral("/tmp/none.frle");
    frame.LockFrame(file);
    EXPECT_EQ(frame.TitleText(), QStringLiteral("Unlock database \"/tmp/none.frle\""));
    EXPECT_EQ(frame.btnOK->text(), QStringLiteral("UNLOCK"));

    const struct {
        int Language;
        const char* Next;
        const char* Title;
        const char* Unlock;
    } cases[] = {
        {langGerman, "Weiter >", "Datenbank „/tmp/none.frle“ entsperren", "ENTSPERREN"},
        {langFrench, "Suivant >", "Déverrouiller la base de données «\u00a0/tmp/none.frle\u00a0»", "DÉVERROUILLER"},
        {langSpanish, "Siguiente >", "Desbloquear la base de datos \"/tmp/none.frle\"", "DESBLOQUEAR"},
        {langDutch, "Volgende >", "Database \"/tmp/none.frle\" ontgrendelen", "ONTGRENDELEN"},
        {langEnglish, "Next >", "Unlock database \"/tmp/none.frle\"", "UNLOCK"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(LangDispatcher().SetActiveLanguage(c.Language));
        EXPECT_EQ(wizard.btnNext->text(), QString::fromUtf8(c.Next)) << c.Language;
        EXPECT_EQ(frame.TitleText(), QString::fromUtf8(c.Title)) << c.Language;
        EXPECT_EQ(frame.lblTitle->text(), QString::fromUtf8(c.Title)) << c.Language;
        EXPECT_EQ(frame.btnOK->text(), QString::fromUtf8(c.Unlock)) << c.Language;
        if (c.Language == langGerman) {
            EXPECT_EQ(description(0), QStringLiteral("Fügt den Benutzernamen in das Zielfeld ein"));
            EXPECT_EQ(description(1), QStringLiteral("Fügt beim automatischen Ausfüllen eine Pause von 1 Sek. ein."));
        }
    }
    EXPECT_EQ(description(1), QStringLiteral("Inserts 1 sec pause in auto-complete process."));
}

} // namespace
