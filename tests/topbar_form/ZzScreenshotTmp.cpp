// Temporary: screenshots under Xvfb (not committed).
#include "../views/EntryOpsEnv.h"

#include "services/flTheme.h"
#include "views/topbar/flTopBar.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {
// Takes a screen grab of the main window for each pairing of themes 1 and 2 with top bar modes 0
// to 2, six pictures in all. The test skips unless FL_SHOTS is set. The tear-down frees the bar
// and clears its factory before the base fixture goes.
class Shots : public EntryOpsTest {
protected:
    void TearDown() override
    {
        if (Frm) Frm->FreeTopBar();
        Pump();
        SetTopBarFactory({});
        TopBarActive = false;
        EntryOpsTest::TearDown();
    }
};

TEST_F(Shots, Take)
{
    if (qEnvironmentVariableIsEmpty("FL_SHOTS")) GTEST_SKIP();
    RegisterTopBar();
    TMainView* view = Open(QStringLiteral("team.frld"));
    ASSERT_NE(view, nullptr);
    Main().ShowMainWindow();
    for (int theme : {1, 2}) {
        ApplyTheme(theme);
        for (int mode : {0, 1, 2}) {
            Options().TopBarMode = uint8_t(mode);
            Options().TopBarAutoHide = false;
            Main().TopBarMode();
            // The fixed wait gives the bar time to show and paint before the grab.
            QTest::qWait(600);
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QStringLiteral("/tmp/t4b-shots/bar-theme%1-mode%2.png").arg(theme).arg(mode));
            Main().NormalMode();
            Pump();
            QTest::qWait(200);
        }
    }
}
} // namespace
