// The main window's "Generate password": the generator without an entry, the result on the
// clipboard as a secret.
#include "ShellTestEnv.h"

#include "services/XPStdCtrls.h"
#include "services/flUtilitiesClipboard.h"
#include "tools/flRandomPass.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

// Runs body on the generator once it is up (then cancels it if the body left it open).
void OnGenerator(QObject* guard, std::function<void(TfrmRandPass*)> body, int tries = 200)
{
    QTimer::singleShot(10, guard, [guard, body, tries] {
        auto* form = qobject_cast<TfrmRandPass*>(QApplication::activeModalWidget());
        if (!form) {
            if (tries > 0) OnGenerator(guard, body, tries - 1);
            return;
        }
        body(form);
        if (form->isVisible()) form->reject();
    });
}

TEST_F(ShellTest, GeneratePasswordCopiesTheResult)
{
    StartDataModule();
    TfrmMain frm;
    QAction* generate = frm.Action(QStringLiteral("acGeneratePassword"));
    ASSERT_NE(generate, nullptr);
    EXPECT_TRUE(generate->isEnabled());
    // The Tools menu offers this very command under its own caption.
    EXPECT_EQ(generate->text(), QStringLiteral("&Generate password"));
    const QMenu* tools = frm.findChild<QMenu*>(QStringLiteral("miTools"));
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(tools->actions().contains(generate));
    Options().PwdGeneratorTab = rpAdvanced;
    QString made;
    OnGenerator(&Guard, [&made](TfrmRandPass* f) {
        EXPECT_EQ(f->btnOK->text(), QStringLiteral("Copy to Clipboard"));
        f->btnGenerate->click();
        made = f->edtPassword2->Text();
        f->btnOK->click();
    });
    generate->trigger();
    ASSERT_EQ(made.size(), 24);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), made);
    EXPECT_TRUE(ClipboardHoldsOurText());
    // Cancel leaves the clipboard alone.
    ClearClipboardIfOurs();
    OnGenerator(&Guard, [](TfrmRandPass* f) { f->btnCancel->click(); });
    generate->trigger();
    EXPECT_FALSE(ClipboardHoldsOurText());
}

} // namespace
