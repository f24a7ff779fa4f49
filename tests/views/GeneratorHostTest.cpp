// The generator in the client works on the active view's database: its templates, its policy
// box and its modified mark.
#include "ViewTestEnv.h"
#include "../tools/ModalHelper.h"

#include "tools/flRandomPass.h"
#include "tools/flSaveTemplate.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flMainFrameClipboard.h"
#include "views/flGeneratorHostView.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QPushButton>

namespace {

// The generator reaches the client only through its host, which follows the active view: no
// database without a view or while it is locked, the working file after login, none again once the
// tab is closed. In between, a template saved from the generator's dialog must land in that file
// and mark it modified. The last part copies a result through the host and then undoes the global
// state it set.
TEST_F(ViewTest, GeneratorSavesTemplatesIntoTheActiveDatabase)
{
    RegisterGeneratorHost();
    const QString path = Write({"gen.frld", atPasswordOnly, "Horse-Battery-9", false, 2});
    EXPECT_EQ(GeneratorHost().ActiveDatabase(), nullptr);
    Options().LastFile = path;
    Main().OpenCommandLineFile();
    Pump();
    ASSERT_NE(View(), nullptr);
    // Locked (not yet logged in): no database for the generator.
    EXPECT_EQ(GeneratorHost().ActiveDatabase(), nullptr);
    Login(QStringLiteral("Horse-Battery-9"));
    Pump();
    ASSERT_TRUE(View()->IsLoaded());
    // The very same object, not a copy, so what the generator changes is what the view saves.
    ASSERT_EQ(GeneratorHost().ActiveDatabase(), View()->WorkingFile());
    EXPECT_FALSE(GeneratorHost().IsServerDatabase());
    EXPECT_FALSE(View()->Modified());
    // The database's forced policy (at least 10 characters and three groups by default).
    TPassFile* db = View()->WorkingFile();
    db->PolicyForce = true;
    db->PolicyMinLength = 10;
    // Four characters fall short of the minimum of 10, though all kinds are present; the next
    // password has 12 and passes.
    EXPECT_EQ(GeneratorHost().CheckPasswordPolicy(QStringLiteral("Ab1#"), true), TPolicyAnswer::Fails);
    EXPECT_EQ(GeneratorHost().CheckPasswordPolicy(QStringLiteral("Xk9#mP2$vQ7@"), true), TPolicyAnswer::Passes);

    // Each handler is registered before the call that opens its dialog, since that call blocks
    // until the dialog closes; hence the nesting.
    WhenModal([](QWidget* w) {
        auto* f = qobject_cast<TfrmRandPass*>(w);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->chkSP->isEnabled());
        EXPECT_TRUE(f->btnSaveTemplate->isEnabled());
        WhenModal([](QWidget* s) {
            auto* dlg = qobject_cast<TfrmSaveTemplate*>(s);
            ASSERT_NE(dlg, nullptr);
            dlg->cbTemplate->setEditText(QStringLiteral("Banking"));
            dlg->btnOK->click();
        });
        f->btnSaveTemplate->click();
        EXPECT_EQ(f->cbTemplate->currentText(), QStringLiteral("Banking"));
        // Cancelling the generator does not take back the template already saved, as the count
        // below shows.
        f->btnCancel->click();
    });
    Main().Action(QStringLiteral("acGeneratePassword"))->trigger();
    ASSERT_EQ(View()->WorkingFile()->GenTemplates().Count(), 1);
    EXPECT_EQ(View()->WorkingFile()->GenTemplates()[0]->TemplateName, QStringLiteral("Banking"));
    EXPECT_TRUE(View()->Modified());

    Main().CloseFrame(View());
    Pump();
    EXPECT_EQ(GeneratorHost().ActiveDatabase(), nullptr);

    // The result goes to the clipboard as free text through the client's clipboard routine.
    QStringList notices;
    // The hook writes into a local list, so the hooks are reset before the test ends.
    ClipboardCopyHooks().Notification = [&](const QString& text) { notices << text; };
    ResetCopyAttempts();
    GeneratorHost().CopyFieldToClipboard(QStringLiteral("Gen-Result-1"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Gen-Result-1"));
    EXPECT_TRUE(ClipboardHoldsOurText());
    EXPECT_TRUE(ClipboardTimer()->isActive());
    EXPECT_EQ(notices, QStringList{QStringLiteral("Text copied into clipboard.\r\nIt will be deleted in 60 seconds.")});
    ClearClipboardOnExit();
    ClipboardCopyHooks() = TClipboardCopyHooks();
    ResetCopyAttempts();
    // Undoes the registration made at the start, so the host does not outlast the test.
    SetGeneratorHost(nullptr);
}

} // namespace
