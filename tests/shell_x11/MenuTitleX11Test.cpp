// The main window's menu titles under a real pointer on the X server (XTEST): only a pointer the
// server moves lights a title and lets an open menu grab it.
#include "../shell/ShellTestEnv.h"
#include "../support/FakeMouse.h"
#include "../support/PumpEvents.h"

#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// A menu title lit by the pointer goes dark when its menu closes with the pointer elsewhere: the
// open menu's pointer grab keeps the title from hearing the pointer leave.
TEST_F(ShellTest, MenuTitleIsNotLitAfterItsMenuClosesElsewhere)
{
    StartDataModule();
    TfrmMain frm;
    frm.resize(900, 600);
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    auto* title = frm.findChild<QToolButton*>(QStringLiteral("btnmiFile"));
    ASSERT_NE(title, nullptr);
    FakeMouse mouse;
    mouse.MoveTo(title->mapToGlobal(title->rect().center()));
    PumpUntil([&] { return title->underMouse(); }, 10000);
    ASSERT_TRUE(title->underMouse()) << "the pointer over the title lights it";
    // The menu opens; the pointer goes down to the window's middle and the menu closes there.
    QMenu* menu = title->menu();
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!menu->isVisible()) return;
        closer.stop();
        mouse.MoveTo(frm.mapToGlobal(QPoint(frm.width() / 2, frm.height() / 2)));
        menu->hide();
    });
    closer.start();
    title->showMenu();
    PumpUntil([&] { return !title->underMouse(); }, 10000);
    EXPECT_FALSE(title->underMouse());
}
