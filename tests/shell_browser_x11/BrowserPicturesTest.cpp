// The browser window with its side bar on the X server, grabbed in the light and the dark style
// ("screenshots/" beside the test program).
#include "BrowserTestEnv.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "services/flTheme.h"
#include "tests/fakes/FakeDatabaseTab.h"

#include <QImage>
#include <QTest>

using namespace fltest;
using namespace flMainBrowser;

namespace {

class PicturesDatabase : public FakeDatabaseTab {
public:
    PicturesDatabase() : FakeDatabaseTab(QStringLiteral("Team.frld")) { Db.FingerPrint = QStringLiteral("{TEAM}"); }
    TPassFile* Database() const override { return const_cast<TPassFile*>(&Db); }
};

TEST_F(BrowserTest, WindowWithItsSideBarInBothStyles)
{
    const QString saved = ActiveStyleName();
    TLoopbackWeb web;
    web.Pages["/login"] = {.Body = Html(QStringLiteral("Sign in"), QStringLiteral(
        "<h2>Sign in</h2><form><p><input id=user placeholder=\"User name\"></p>"
        "<p><input id=pass type=password placeholder=\"Password\"></p><p><button>Sign in</button></p></form>"))};
    PicturesDatabase team;
    const char* const names[] = {"Team mail", "Shop account", "Build server"};
    for (int i = 0; i < 3; ++i) {
        TInfo2Item* e = team.Db.Passwords().AddEntry(icPassword);
        e->SetFingerPrint(QStringLiteral("{P%1}").arg(i));
        e->SetID(QString::fromLatin1(names[i]));
        e->SetLogin(QStringLiteral("ann%1@example.com").arg(i));
        e->SetURL(web.Url(QStringLiteral("/login")));
    }
    BrowserDatabaseViews() = [&team] { return std::vector<IDatabaseView*>{&team}; };
    const QString folder = QStringLiteral(FL_TEST_BINARY_DIR) + "/screenshots";
    QDir().mkpath(folder);
    for (int style : {1, 2}) {
        ApplyTheme(style);
        OpenBrowserUri(web.Url(QStringLiteral("/login")));
        TfrmBrowser* w = Window();
        w->resize(1100, 700);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        ASSERT_TRUE(LoadedAt(Active(), web.Url(QStringLiteral("/login"))));
        PumpUntil([] { return Active()->SideBarModel()->EntryCount() == 3; }, 10000);
        ASSERT_EQ(Active()->SideBarModel()->EntryCount(), 3);
        const QImage image = w->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The side bar lies inside the window.
        const QRect side(Active()->pnlDetails->mapTo(w, QPoint(0, 0)), Active()->pnlDetails->size());
        EXPECT_TRUE(w->rect().contains(side));
        EXPECT_GT(side.width(), 300);
        // The title bar's logo is drawn: white strokes in the square at its left end.
        const QRect bar(w->TitleBarPanel1->mapTo(w, QPoint(0, 0)), w->TitleBarPanel1->size());
        int white = 0;
        for (int y = bar.top(); y < bar.top() + bar.height(); ++y)
            for (int x = bar.left(); x < bar.left() + bar.height(); ++x)
                if (QColor(image.pixel(x, y)).lightness() > 200) ++white;
        EXPECT_GT(white, bar.height()) << "no logo in the title bar";
        // The task-bar button shows the program's icon.
        EXPECT_FALSE(w->windowIcon().pixmap(32, 32).toImage().isNull());
        EXPECT_NE(w->windowIcon().pixmap(32, 32).toImage().pixelColor(16, 16).alpha(), 0);
        const QString file = folder + (style == 1 ? "/browser-window-light.png" : "/browser-window-dark.png");
        ASSERT_TRUE(image.save(file)) << file.toStdString();
        CloseBrowserWindow();
    }
    ApplyTheme(saved == DarkStyleName ? 2 : 1);
}

} // namespace
