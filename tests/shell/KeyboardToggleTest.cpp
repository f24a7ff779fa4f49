/*
 * Tests how the password prompt's on-screen keyboard toggle works with the registered keyboard
 * hooks, the visibility broadcast and the VKbdVisible option. Each test opens a real database file
 * through the modal prompt, and a timer-driven script acts on it from inside the prompt's event
 * loop. The fake hooks count their calls and broadcast the new state, as the toggle listens to
 * that. Hooks must be registered before the prompt opens.
 */
#include "ShellTestEnv.h"

#include "model/flModelUtils.h"
#include "model/flPassFileIO.h"
#include "services/XPStdCtrls.h"
#include "services/flDialogTemplate.h"
#include "shell/login/flPasswordPrompt.h"

#include <QTimer>
#include <QToolButton>

namespace {
struct KeyboardCalls {
    QList<std::pair<QWidget*, QWidget*>> Shown;
    int Hidden = 0;
};
// The hooks capture nothing, so they reach the current fixture's record through this pointer,
// which is valid only between SetUp and TearDown.
KeyboardCalls* GCalls = nullptr;

QString WriteDatabase(const QString& path)
{
    TPassFile db;
    db.FingerPrint = NewFingerPrint();
    db.AuthType = atPasswordOnly;
    db.KDFType = kdfPBKDF2;
    db.KDFIterations = 1000;
    TCurFile rec;
    rec.KDFType = db.KDFType;
    // The key must come from the same type, salt and iteration count as the saved file; the
    // fingerprint serves as the salt.
    rec.KDFSalt = db.FingerPrint;
    rec.KDFIterations = db.KDFIterations;
    SavePassFileToFile(path, rec.KeyFromPassword(QStringLiteral("pw"), nullptr), db);
    return path;
}

// Runs the prompt; the script acts once it is on screen and its posted work is done.
void RunPrompt(const QString& path, const std::function<void(TfrmPasswordFilePrompt&)>& script)
{
    TCurFile rec;
    rec.DisplayFileName = rec.LocalFileName = path;
    QObject guard;
    std::function<void()> poll;
    poll = [&] {
        auto* p = qobject_cast<TfrmPasswordFilePrompt*>(QApplication::activeModalWidget());
        if (!p) {
            // No prompt yet, so look again in 10 ms; with guard as context, a pending timer dies
            // when RunPrompt returns.
            QTimer::singleShot(10, &guard, poll);
            return;
        }
        QApplication::processEvents();
        script(*p);
        // A prompt left open would keep the call below from returning.
        if (p->isVisible()) p->reject();
    };
    // Armed before the open call, which blocks until the prompt closes.
    QTimer::singleShot(0, &guard, poll);
    OpenPasswordFileWithPrompt(rec);
}
} // namespace

class KeyboardToggleTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        StartDataModule();
        GCalls = &Calls;
        Path = WriteDatabase(Home.filePath(QStringLiteral("kbd.frld")));
    }
    void TearDown() override
    {
        // Unhooked before GCalls is cleared, because both hooks dereference it.
        TVirtualKeyboardLink::SetKeyboardHooks(nullptr, nullptr);
        GCalls = nullptr;
        ShellTest::TearDown();
    }
    void Register()
    {
        TVirtualKeyboardLink::SetKeyboardHooks(
            [](QWidget* form, QWidget* edit) {
                GCalls->Shown << std::make_pair(form, edit);
                emit TKeyboardBroadcast::Instance().KeyboardVisibilityChanged(1);
            },
            [](QWidget*, QWidget*) {
                ++GCalls->Hidden;
                emit TKeyboardBroadcast::Instance().KeyboardVisibilityChanged(0);
            });
    }
    KeyboardCalls Calls;
    QString Path;
};

TEST_F(KeyboardToggleTest, ThePromptsToggleStaysDisabledWithoutAKeyboard)
{
    RunPrompt(Path, [](TfrmPasswordFilePrompt& p) { EXPECT_FALSE(p.sbVirtualKbd->isEnabled()); });
}

TEST_F(KeyboardToggleTest, ThePromptShowsTheKeyboardForItsPasswordWhenTheOptionIsOn)
{
    Register();
    Options().VKbdVisible = true;
    RunPrompt(Path, [this](TfrmPasswordFilePrompt& p) {
        EXPECT_TRUE(p.sbVirtualKbd->isEnabled());
        EXPECT_TRUE(p.sbVirtualKbd->isChecked());
        // Waits for the show call in up to 20 rounds of at most 10 ms, about 200 ms in all.
        for (int i = 0; i < 20 && Calls.Shown.isEmpty(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(Calls.Shown.size(), 1);
        EXPECT_EQ(Calls.Shown[0].first, &p);
        EXPECT_EQ(Calls.Shown[0].second, p.edtPassword);
        // A click turns it off; the broadcast keeps the toggle in step both ways.
        p.sbVirtualKbd->click();
        EXPECT_EQ(Calls.Hidden, 1);
        EXPECT_FALSE(p.sbVirtualKbd->isChecked());
        emit TKeyboardBroadcast::Instance().KeyboardVisibilityChanged(1);
        EXPECT_TRUE(p.sbVirtualKbd->isChecked());
    });
    EXPECT_TRUE(Options().VKbdVisible) << "the state at hiding is kept";
    // One hide came from the click, the second from closing the prompt.
    EXPECT_EQ(Calls.Hidden, 2) << "the keyboard goes with the prompt";
}

TEST_F(KeyboardToggleTest, ThePromptLeavesTheKeyboardOffWhenTheOptionIsOff)
{
    Register();
    Options().VKbdVisible = false;
    RunPrompt(Path, [this](TfrmPasswordFilePrompt& p) {
        EXPECT_TRUE(Calls.Shown.isEmpty());
        p.sbVirtualKbd->click();
        ASSERT_EQ(Calls.Shown.size(), 1);
        EXPECT_EQ(Calls.Shown[0].second, p.edtPassword);
        EXPECT_TRUE(p.sbVirtualKbd->isChecked());
    });
    // It started false; the click switched the toggle on, and closing the prompt stored that
    // state.
    EXPECT_TRUE(Options().VKbdVisible);
}
