// The prompt that asks to allow further access after entries were used in quick succession.
#include "shell/flPermission.h"
#include "services/flModalDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs body on the prompt once it is up.
void OnPrompt(QObject* guard, std::function<void(TfrmPermission*)> body, int tries = 200)
{
    // Must be called before the prompt is opened, because that call blocks until the prompt is
    // answered; the timer then fires inside its event loop. It looks every 10 ms and gives up
    // after 200 retries, about two seconds, without running body. Timers still waiting are dropped
    // when guard is destroyed.
    QTimer::singleShot(10, guard, [guard, body, tries] {
        auto* form = qobject_cast<TfrmPermission*>(QApplication::activeModalWidget());
        if (!form) {
            if (tries > 0) OnPrompt(guard, body, tries - 1);
            return;
        }
        body(form);
    });
}

TEST(PermissionPrompt, AllowGivesTrueEverythingElseFalse)
{
    QObject guard;
    QApplication::setApplicationDisplayName(QStringLiteral("Ferrolock Keep"));
    struct Row {
        const char* Button; // null: the window is closed
        bool Expected;
    } rows[] = {{"btnAllow", true}, {"btnCancel", false}, {nullptr, false}};
    for (const Row& r : rows) {
        // No real count is -1, so a body that never ran shows up in the comparison below.
        int countWhileShown = -1;
        QString title, caption, text;
        bool iconShown = false;
        OnPrompt(&guard, [&](TfrmPermission* f) {
            countWhileShown = ModalDialogCount();
            caption = f->windowTitle();
            title = f->lblTitle->text();
            text = f->lblText->text();
            iconShown = !f->imgIcon->pixmap().isNull();
            if (r.Button)
                f->findChild<QPushButton*>(QString::fromLatin1(r.Button))->click();
            else
                f->close();
        });
        // Still the count without the prompt: the timer set by OnPrompt cannot fire until an event
        // loop runs.
        const int before = ModalDialogCount();
        EXPECT_EQ(ExecuteAccessPermission(), r.Expected) << (r.Button ? r.Button : "closed");
        EXPECT_EQ(countWhileShown, before + 1);
        EXPECT_EQ(ModalDialogCount(), before);
        EXPECT_EQ(caption, QStringLiteral("Ferrolock Keep"));
        EXPECT_EQ(title, QStringLiteral("Ferrolock Keep 19 needs your permission to continue."));
        EXPECT_TRUE(text.contains(QStringLiteral("Allow")) && text.contains(QStringLiteral("malware"))) << text.toStdString();
        EXPECT_TRUE(iconShown);
    }
}

TEST(PermissionPrompt, CancelIsTheDefaultButton)
{
    TfrmPermission form;
    // Enter presses a dialog's default button, so a stray key press refuses access, as btnCancel
    // gives false in the table above.
    EXPECT_TRUE(form.btnCancel->isDefault());
    EXPECT_FALSE(form.btnAllow->isDefault());
}

} // namespace
