// A run whose web engine refuses to start (as root, where the engine ends the whole process unless
// its sandbox is switched off): the browser tab says why, and the client lives on with its work.
// The run is a process of its own, started without the sandbox switch the other tests set.
#include "../support/ChildTest.h"
#include "../fakes/FakeLogind.h"
#include "../views/ViewTestEnv.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flWait.h"
#include "platform/flWebEngineSandbox.h"
#include "shell/browser/web/flBrowserView.h"
#include "shell/browser/web/flMainBrowser.h"
#include "shell/flBrowserSeams.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QWebEngineView>
#include <unistd.h>

namespace {

class RootRunChild : public ViewTest {};

} // namespace

// Started by RootRun.TheClientLivesAndTheTabSaysWhy in a process of its own.
TEST_F(RootRunChild, TheBrowserTabSaysWhyAndTheChangeIsSaved)
{
    if (qEnvironmentVariableIsEmpty("FL_ROOT_RUN_CHILD")) GTEST_SKIP() << "the root run's own process";
    // As root the real check answers. Another user stands in with a system that offers the
    // engine no sandbox.
    if (getuid() != 0)
        fl::SetWebEngineRefusalCheck([] { return fl::WebEngineRefusalFor({}, false, {}, 1000, [] { return false; }); });
    // The browser as the client registers it.
    TRoutineRegistry<TBrowserRoutines>& r = BrowserRoutineRegistry();
    r.Set(&TBrowserRoutines::ShowBrowser, &flMainBrowser::ShowBrowser);
    r.Set(&TBrowserRoutines::OpenBrowserUri, &flMainBrowser::OpenBrowserUri);
    r.Set(&TBrowserRoutines::UpdateBrowserAssistant, &flMainBrowser::UpdateBrowserAssistant);
    r.Set(&TBrowserRoutines::CloseBrowserWindow, &flMainBrowser::CloseBrowserWindow);

    const QString path = Write({"root.frld", atPasswordOnly, "pw", false, 1});
    Main().OpenFileObject(LocalRecord(path));
    Login(QStringLiteral("pw"));
    ASSERT_TRUE(View() && View()->IsLoaded());
    // An entry created a moment before, not saved yet.
    TInfo2Item* e = View()->WorkingFile()->Passwords().AddEntry(icPassword);
    e->SetFingerPrint(QStringLiteral("{ROOT-RUN}"));
    e->SetID(QStringLiteral("Made before the browser"));
    e->SetURL(QStringLiteral("https://shop.example.test/login"));
    View()->WorkingFile()->RebuildIndex();
    View()->SetModified(true);

    // "Internal Browser" (Ctrl+E), and a tab for the entry.
    QAction* browser = Main().findChild<QAction*>(QStringLiteral("acBrowser"));
    ASSERT_NE(browser, nullptr);
    browser->trigger();
    ASSERT_NE(flMainBrowser::BrowserWindow(), nullptr);
    TfrmBrowser* w = flMainBrowser::BrowserWindow();
    EXPECT_EQ(fl::WaitPumping([w] { return w->isVisible(); }, 30000), fl::TWaitResult::Done);
    ASSERT_TRUE(ShowBrowser(e));
    ASSERT_EQ(w->TabCount(), 2);
    for (int i = 0; i < w->TabCount(); ++i) {
        TBrowserView* v = w->ViewOfTab(i);
        EXPECT_EQ(v->Browser, nullptr);
        EXPECT_TRUE(v->findChildren<QWebEngineView*>().isEmpty());
        ASSERT_NE(v->lblNoPage, nullptr);
        EXPECT_TRUE(v->lblNoPage->text().startsWith(QStringLiteral("Web pages cannot be shown:")))
            << v->lblNoPage->text().toStdString();
        if (getuid() == 0) {
            EXPECT_TRUE(v->lblNoPage->text().contains(QStringLiteral("root user")));
        }
    }
    EXPECT_EQ(w->Profile(), nullptr);
    // The entry's tab lists it and still copies from it; only the page is missing.
    EXPECT_EQ(w->ViewOfTab(1)->cbAddress->text(), QStringLiteral("https://shop.example.test/login"));

    // The client goes on: the change reaches the file.
    CloseBrowserWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(View()->acSaveListExecute());
    Main().CloseFrame(View());
    Pump();
    Main().OpenFileObject(LocalRecord(path));
    Login(QStringLiteral("pw"));
    ASSERT_TRUE(View() && View()->IsLoaded());
    TInfo2Item* saved = View()->WorkingFile()->FindItem(QStringLiteral("{ROOT-RUN}"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->ID(), QStringLiteral("Made before the browser"));
    BrowserRoutineRegistry().Replace({});
    fl::SetWebEngineRefusalCheck({});
}

TEST(RootRun, TheClientLivesAndTheTabSaysWhy)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // As a user starts the client: nothing switches the engine's sandbox off.
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    env.insert(QStringLiteral("FL_ROOT_RUN_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    ExpectChildTestPasses(QCoreApplication::applicationFilePath(), QStringLiteral("RootRunChild.*"), env);
}
