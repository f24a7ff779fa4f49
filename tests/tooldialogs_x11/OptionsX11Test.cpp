// The options dialog on a real X server: a changed main hot key is grabbed at once and the old
// one given back; and pictures of the twelve cards and the two browser dialogs, light and dark,
// for the reviewers (written to "screenshots" in the test's build folder).
#include "../shell/ShellTestEnv.h"

#include "../support/FakeKeyboard.h"
#include "../tools/ModalHelper.h"
#include "platform/flWait.h"
#include "services/flLocalPolicy.h"
#include "services/flTheme.h"
#include "shell/flMainFrameHotKeys.h"
#include "tooldialogs/flCustomBrowsers.h"
#include "tooldialogs/flHotKeyEdit.h"
#include "tooldialogs/flOptionsDialog.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>

namespace {

class OptionsX11 : public ShellTest {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp here, but googletest still calls TearDown; FStarted stays false
        // then and tells it that there is nothing to undo.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        // Set before the base set-up, so that tear-down also runs when a later step of the set-up
        // fails.
        FStarted = true;
        ShellTest::SetUp();
        // A default policy, switched off, so that rules left by an earlier test cannot affect the
        // options.
        LocalPolicy().Assign(TPolicyContainer());
        LocalPolicy().Active = false;
        StartDataModule();
        RegisterOptionsDialog();
    }
    void TearDown() override
    {
        if (!FStarted) return;
        UnregisterOptionsDialog();
        // The picture test leaves theme 2 applied and the hot key test changes IsMinimized; both
        // outlive the forms and are reset for the next test.
        ApplyTheme(0);
        IsMinimized = false;
        ShellTest::TearDown();
    }
    bool FStarted = false;
};

// Keeps the event loop running while it waits, which the hot key events need to arrive; false
// means the time ran out before the condition held.
bool PumpUntil(const std::function<bool()>& done, uint32_t ms = 5000)
{
    return fl::WaitPumping(done, ms) == fl::TWaitResult::Done;
}

} // namespace

TEST_F(OptionsX11, ChangedMainHotKeyIsGrabbedAndTheOldOneGivenBack)
{
    FakeKeyboard keyboard;
    TfrmMain frm;
    frm.ShowMainWindow();
    int minimizeRuns = 0;
    QObject::connect(frm.Action(QStringLiteral("acMinimize")), &QAction::triggered, [&minimizeRuns] { ++minimizeRuns; });

    // Has to be set up before the action is triggered: the dialog is modal, so trigger() does not
    // return until this handler has clicked OK.
    WhenModalOf<TfrmOptions>([](TfrmOptions* f) {
        // Sent straight to the field and not through the X server, so this step tests only how the
        // field reads a key press. The real key strokes follow below.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QApplication::sendEvent(f->HotKeys[0], &press);
        EXPECT_EQ(f->HotKeys[0]->text(), QStringLiteral("Ctrl+Alt+K"));
        f->OkBitBtn->click();
    });
    frm.Action(QStringLiteral("acOptions"))->trigger();
    ASSERT_EQ(Options().GlobalHotkey, uint16_t(scCtrl | scAlt | 'K'));
    EXPECT_TRUE(QFile(OptionsIniFile()->FileName()).exists());

    // The old combination first: when the new one has been handled, so has the old one.
    keyboard.Chord({XK_Control_L, XK_Alt_L}, 'r');
    keyboard.Chord({XK_Control_L, XK_Alt_L}, 'k');
    // Fatal on failure, because the second round only makes sense from the minimized state.
    ASSERT_TRUE(PumpUntil([&] { return minimizeRuns >= 1 && IsMinimized; }));
    keyboard.Chord({XK_Control_L, XK_Alt_L}, 'r');
    keyboard.Chord({XK_Control_L, XK_Alt_L}, 'k');
    ASSERT_TRUE(PumpUntil([&] { return !IsMinimized && frm.isVisible() && !frm.isMinimized(); }));
    // The hot key toggles: the first K minimizes, the second restores without running the action,
    // which makes one run. If the old R still worked as well, the four chords would minimize,
    // restore, minimize and restore, and the count would be 2.
    EXPECT_EQ(minimizeRuns, 1);
}

TEST_F(OptionsX11, PicturesOfTheCardsAndBrowserDialogs)
{
    const QString folder = QStringLiteral(FL_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // One browser as stored in the settings: description, "=", path, character 1, parameters. The
    // single-browser dialog below gets the same three parts in its separate fields.
    SettingsContainer().CustomBrowsers = {QStringLiteral("Lynx=/usr/bin/lynx") + QChar(1) + QStringLiteral("-anonymous")};
    for (auto [theme, name] : {std::pair{1, "light"}, {2, "dark"}}) {
        ApplyTheme(theme);
        {
            // Built anew after each change of theme and destroyed at the end of the block, so no
            // dialog is carried from the light round into the dark one.
            TfrmOptions form;
            form.LoadFromSettings();
            form.show();
            for (int card = 0; card < kOptionCardCount; ++card) {
                form.ShowCard(card);
                // Lets the pending layout and paint events of the newly chosen card run before it
                // is grabbed.
                QCoreApplication::processEvents();
                const QImage picture = form.grab().toImage();
                ASSERT_FALSE(picture.isNull());
                // Card name and theme make the file name, for example options-tsGeneral-light.png,
                // which is read back at the end; a change of this pattern must be made there too.
                const QString file = QStringLiteral("%1/options-%2-%3.png")
                                         .arg(folder, QString::fromLatin1(TfrmOptions::Cards()[card].Name), QString::fromLatin1(name));
                EXPECT_TRUE(picture.save(file)) << file.toStdString();
            }
            form.hide();
        }
        {
            TfrmCustomBrowsers list;
            list.FillList();
            list.show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(list.grab().toImage().save(QStringLiteral("%1/custom-browsers-%2.png").arg(folder, QString::fromLatin1(name))));
            TfrmCustomBrowser one;
            one.edtDescription->setText(QStringLiteral("Lynx"));
            one.edtPath->setText(QStringLiteral("/usr/bin/lynx"));
            one.edtParameters->setText(QStringLiteral("-anonymous"));
            one.show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(one.grab().toImage().save(QStringLiteral("%1/custom-browser-%2.png").arg(folder, QString::fromLatin1(name))));
        }
    }
    // The settings are global, so the sample browser is taken out again.
    SettingsContainer().CustomBrowsers.clear();
    // Dark pictures are darker than light ones.
    const QImage light(folder + QStringLiteral("/options-tsGeneral-light.png"));
    const QImage dark(folder + QStringLiteral("/options-tsGeneral-dark.png"));
    ASSERT_FALSE(light.isNull());
    ASSERT_FALSE(dark.isNull());
    // Compares one pixel, 5 from the right edge at half height: in a picture of 800 by 600 that is
    // x 795, y 300. qGray runs from 0 for black to 255 for white, so the light picture must give
    // the larger value. Each position comes from its own picture's size.
    EXPECT_GT(qGray(light.pixel(light.width() - 5, light.height() / 2)), qGray(dark.pixel(dark.width() - 5, dark.height() / 2)));
}
