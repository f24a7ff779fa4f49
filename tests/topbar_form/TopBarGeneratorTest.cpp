// The top bar's "Password Generator" button: the generator over the desktop, its password on the
// clipboard on OK only.
#include "TopBarEnv.h"

#include "services/XPStdCtrls.h"
#include "shell/flMainFrameClipboard.h"
#include "tools/flRandomPass.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

namespace {
// Runs action on the generator as soon as it is the modal window.
void OnGenerator(std::function<void(TfrmRandPass*)> action)
{
    // Call this before the trigger that opens the dialog: the modal dialog runs its own event
    // loop, and the timer polls from inside it every 5 ms until the generator is the active modal
    // window.
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (auto* dialog = qobject_cast<TfrmRandPass*>(QApplication::activeModalWidget())) {
            // Stopped before the action so that it runs once; deleteLater because the timer is
            // still emitting the signal that runs this lambda.
            timer->stop();
            timer->deleteLater();
            action(dialog);
        }
    });
    timer->start();
}
} // namespace

TEST_F(TopBarTest, PasswordGeneratorCopiesTheAcceptedPassword)
{
    TfrmTopBar& bar = MakeBar();
    ClipboardCopyHooks().Notification = [](const QString&) {};
    ClipboardCopyHooks().Sound = [] {};
    QClipboard* clipboard = QGuiApplication::clipboard();

    clipboard->setText(QStringLiteral("before"));
    // Shows that the dialog did open; otherwise an unchanged clipboard would prove nothing.
    bool cancelled = false;
    OnGenerator([&](TfrmRandPass* d) {
        cancelled = true;
        d->btnCancel->click();
    });
    bar.acRandom->trigger();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));

    QString generated;
    OnGenerator([&](TfrmRandPass* d) {
        EXPECT_EQ(d->parentWidget(), nullptr) << "the bar owns no dialog";
        generated = d->edtPassword->Text();
        EXPECT_TRUE(d->btnOK->isEnabled());
        // click() does nothing on a disabled button, so Cancel then ends the modal loop and the
        // test fails instead of hanging.
        d->btnOK->isEnabled() ? d->btnOK->click() : d->btnCancel->click();
    });
    bar.acRandom->trigger();
    EXPECT_FALSE(generated.isEmpty());
    EXPECT_EQ(clipboard->text(), generated);

    ClearClipboardOnExit();
    ClipboardCopyHooks() = {};
}
