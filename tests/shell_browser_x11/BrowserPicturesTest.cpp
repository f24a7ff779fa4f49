// The browser window with its side bar on the X server, grabbed in the light and the dark style
// ("screenshots/" beside the test program).
#include "BrowserTestEnv.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flWebEngineSandbox.h"
#include "services/flGlobalTexts.h"
#include "services/flTheme.h"
#include "tests/fakes/FakeDatabaseTab.h"

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace fltest;
using namespace flMainBrowser;

namespace {

// The lightest pixel around p (a stroke may fall between two pixels).
int Lightness(const QImage& image, QPoint p)
{
    int light = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            light = std::max(light, QColor(image.pixel(p + QPoint(dx, dy))).lightness());
    return light;
}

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
    // The type column's text comes from the main window's shared texts; there is none here.
    const QString savedPassword = GlobalTexts().strSPassword;
    EditGlobalTexts().strSPassword = QStringLiteral("Password");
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
        // The side bar keeps its 360 pixels; its columns keep their widths (the descriptions are
        // readable) and the list scrolls sideways to the rest.
        TBrowserView* v = Active();
        EXPECT_EQ(v->pnlDetails->width(), 360 * v->logicalDpiX() / 96);
        QTreeView* list = v->vtEntries;
        EXPECT_TRUE(list->horizontalScrollBar()->isVisible());
        const int widths[] = {150, 120, 150, 150};
        for (int column = 0; column < 4; ++column)
            EXPECT_GE(list->header()->sectionSize(column), widths[column] * v->logicalDpiX() / 96) << column;
        for (const char* name : names)
            EXPECT_LE(list->fontMetrics().horizontalAdvance(QString::fromLatin1(name)) + list->iconSize().width(),
                      list->header()->sectionSize(0)) << name;
        // The "+" of the title bar is a clear plus: light arms through the button's middle, the
        // accent colour between them.
        QToolButton* plus = w->FNewTabButtonItem;
        ASSERT_FALSE(plus->icon().isNull());
        const QPoint mid = plus->mapTo(w, plus->rect().center());
        const int accent = Lightness(image, mid + QPoint(5, 5));
        for (const QPoint arm : {QPoint(0, -4), QPoint(0, 4), QPoint(-4, 0), QPoint(4, 0), QPoint(0, 0)})
            EXPECT_GT(Lightness(image, mid + arm), accent + 100) << arm.x() << "," << arm.y() << " style " << style;
        for (const QPoint gap : {QPoint(-5, -5), QPoint(5, -5), QPoint(-5, 5)})
            EXPECT_LT(std::abs(Lightness(image, mid + gap) - accent), 20) << gap.x() << "," << gap.y() << " style " << style;
        // The task-bar button shows the program's icon.
        EXPECT_FALSE(w->windowIcon().pixmap(32, 32).toImage().isNull());
        EXPECT_NE(w->windowIcon().pixmap(32, 32).toImage().pixelColor(16, 16).alpha(), 0);
        const QString file = folder + (style == 1 ? "/browser-window-light.png" : "/browser-window-dark.png");
        ASSERT_TRUE(image.save(file)) << file.toStdString();
        CloseBrowserWindow();
    }
    // A run whose engine refuses to start: the tab says why in place of the page.
    ApplyTheme(1);
    fl::SetWebEngineRefusalCheck([] {
        return QStringLiteral("Web pages cannot be shown: the web engine does not run for the root user. "
                              "Start Ferrolock Keep as an ordinary user.");
    });
    OpenBrowserUri(web.Url(QStringLiteral("/login")));
    TfrmBrowser* w = Window();
    w->resize(1100, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    PumpUntil([] { return Active()->lblNoPage && Active()->lblNoPage->isVisible(); }, 5000);
    const QImage refused = w->grab().toImage();
    fl::SetWebEngineRefusalCheck({});
    ASSERT_TRUE(refused.save(folder + "/browser-window-refused.png"));
    CloseBrowserWindow();
    ApplyTheme(saved == DarkStyleName ? 2 : 1);
    EditGlobalTexts().strSPassword = savedPassword;
}

} // namespace
