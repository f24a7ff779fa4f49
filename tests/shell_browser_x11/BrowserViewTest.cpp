// One browser tab on real pages: the security image of the address box, windows opened by pages,
// site icons, and the assistant side bar over the open databases.
#include "BrowserTestEnv.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "tests/fakes/FakeDatabaseTab.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHeaderView>
#include <QJsonObject>
#include <QImage>
#include <QScrollBar>
#include <QLineEdit>
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <QWebEnginePage>

using namespace fltest;
using namespace flMainBrowser;

namespace {

// A database tab whose database the side bar walks.
class SideBarDatabase : public FakeDatabaseTab {
public:
    // The fingerprint given here is the database's identity in the side bar. Listed() puts it in
    // front of each entry, so a database made with "{DA}" shows up as "{DA}/{A1}".
    SideBarDatabase(const QString& name, const QString& fingerprint) : FakeDatabaseTab(name)
    {
        Db.FingerPrint = fingerprint;
    }
    // The method is const but hands out a changeable database, so the const has to be cast away.
    // The pointer leads to the member itself, which means entries that Add() puts in later are in
    // the same object.
    TPassFile* Database() const override { return const_cast<TPassFile*>(&Db); }
    // Puts a password entry at the top level of the database and returns it, so a test can go on
    // setting fields. The login is built from the description: "Alpha" gets "user-Alpha", the text
    // the list test looks for in the user column.
    TInfo2Item* Add(const QString& fingerprint, const QString& description, const QString& url, bool expired = false)
    {
        TInfo2Item* e = Db.Passwords().AddEntry(icPassword);
        e->SetFingerPrint(fingerprint);
        e->SetID(description);
        e->SetURL(url);
        e->SetLogin(QStringLiteral("user-") + description);
        if (expired) e->SetEDate(2); // long past
        return e;
    }
};

// Paints a 16 by 16 square in one colour and encodes it as PNG into the byte array through the
// buffer. As the picture has a single colour, the icon test can tell it by its middle pixel.
QByteArray PngIcon(QColor color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Flattens the side bar's tree into "database/entry" strings in the order of the model, so a
// comparison checks the order as well as the contents. A database node without entries adds no
// string; an empty result therefore says nothing about the number of nodes.
QStringList Listed(TBrowserView* v)
{
    QStringList out;
    for (const auto& node : v->SideBarModel()->Nodes())
        for (const QString& e : node.Entries) out << node.DatabaseFingerprint + QLatin1Char('/') + e;
    return out;
}

// Serves a small set of pages to one browser tab. Each test gets its own server, so the request
// counts start at zero and the port can differ from run to run; addresses have to be built with
// Web.Url().
class BrowserView : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        // Paths that are not entered in this table are answered with 404. "/slow" is an ordinary
        // page: it waits only in a test that puts its path into Web.Held first.
        Web.Pages["/plain"] = {.Body = Html(QStringLiteral("Plain"))};
        Web.Pages["/slow"] = {.Body = Html(QStringLiteral("Slow"))};
        Web.Pages["/target"] = {.Body = Html(QStringLiteral("Target"))};
        Web.Pages["/icon.png"] = {.Type = "image/png", .Body = PngIcon(Qt::red)};
        // Both site pages name the same icon address but have different titles. That lets the icon
        // test move to another page of the site while the icon stays the same.
        Web.Pages["/site1"] = {.Body = Html(QStringLiteral("Site one"), {}, QStringLiteral("<link rel=\"icon\" href=\"/icon.png\">"))};
        Web.Pages["/site2"] = {.Body = Html(QStringLiteral("Site two"), {}, QStringLiteral("<link rel=\"icon\" href=\"/icon.png\">"))};
        // A window opened by script while the page loads, without any user action.
        Web.Pages["/popup"] = {.Body = Html(QStringLiteral("Popup"), QStringLiteral(
            "<script>window.open('/target');document.title='Popup tried';</script>"))};
        // The link covers the upper left 400 by 300 pixels, so a click near the corner hits it
        // without knowing the layout. Its target "_blank" makes the engine ask for a new window.
        Web.Pages["/link"] = {.Body = Html(QStringLiteral("Link"), QStringLiteral(
            "<a href=\"/target\" target=\"_blank\" style=\"position:absolute;left:0;top:0;width:400px;height:300px;"
            "display:block;background:#ccc\">open</a>"))};
    }
    // The window shown on a page of its first tab.
    TBrowserView* Open(const QString& url)
    {
        OpenBrowserUri(url);
        TBrowserView* v = Active();
        // These are EXPECT and not ASSERT because the function returns a value, and ASSERT can
        // leave void functions only. After a failed wait the caller still gets the view and
        // carries on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window()));
        EXPECT_TRUE(LoadedAt(v, url));
        return v;
    }
    // TearDown closes the browser window before the members of the fixture are destroyed, so the
    // server outlives the pages that talk to it.
    TLoopbackWeb Web;
};

// Takes one tab through a blank page, a load that is held back, a finished http page, a refused
// https page and a blank page again, reading the image number in each settled state. Holding the
// answer back keeps the loading state in place long enough to be read.
TEST_F(BrowserView, SecurityImageFollowsTheLoadAndTheAddress)
{
    // A self-signed certificate the engine does not trust.
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("c.pem")), key = dir.filePath(QStringLiteral("k.pem"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("openssl"),
                                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
                                 "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
              0);
    // The constructor reads both files at once, so they must have been written before this line.
    TLoopbackWeb tls(true, cert, key);
    tls.Pages["/secret"] = {.Body = Html(QStringLiteral("Must not show"))};

    ShowBrowser(nullptr);
    TBrowserView* v = Active();
    ASSERT_TRUE(LoadedAt(v, QStringLiteral("about:blank")));
    EXPECT_EQ(v->SecurityImage(), 32);

    // While the page loads: 32; loaded over http: 64.
    Web.Held << "/slow";
    // The path went into Held before this call. The other way round, the server could have
    // answered before the loading state was read.
    v->Navigate(Web.Url(QStringLiteral("/slow")));
    // The server counts a request once its headers have arrived, before it looks at Held. After
    // this wait the load is under way and still unanswered.
    PumpUntil([&] { return Web.Requests.value("/slow") > 0; }, 30000);
    ASSERT_TRUE(v->IsNavigating());
    EXPECT_EQ(v->SecurityImage(), 32);
    Web.Release("/slow");
    ASSERT_TRUE(LoadedAt(v, Web.Url(QStringLiteral("/slow"))));
    EXPECT_EQ(v->SecurityImage(), 64);

    // https with a certificate the engine refuses: 64, and the page never shows.
    v->Navigate(tls.Url(QStringLiteral("/secret")));
    const QString refused = tls.Url(QStringLiteral("/secret"));
    // A refused address also becomes the last loaded one, so the end of the attempt is recognized
    // by the same two conditions as a successful load.
    PumpUntil([&] { return !v->IsNavigating() && v->LastLoaded().toString() == refused; }, 30000);
    ASSERT_EQ(v->LastLoaded().toString(), refused);
    EXPECT_EQ(v->SecurityImage(), 64);
    // The handshake fails before the engine sends an HTTP request, so the server has no path to
    // count. value() gives 0 for a path that was never entered.
    EXPECT_EQ(tls.Requests.value("/secret"), 0);
    EXPECT_NE(v->DocumentTitle(), QStringLiteral("Must not show"));

    // Going back to a blank page has to bring 32 again, which shows that the 64 does not stick to
    // the tab.
    v->Navigate(QStringLiteral("about:blank"));
    ASSERT_TRUE(LoadedAt(v, QStringLiteral("about:blank")));
    EXPECT_EQ(v->SecurityImage(), 32);
}

// Two pages ask for a window on the same "/target", one by script during the load and one through
// a mouse click. Only the click may raise the number of tabs.
TEST_F(BrowserView, OnlyWindowsTheUserAsksForOpenAsTabs)
{
    TBrowserView* v = Open(Web.Url(QStringLiteral("/popup")));
    // The script sets this title after its window.open call, so once the title is there the
    // attempt is over. Counting the tabs earlier could pass just because nothing had been tried
    // yet.
    PumpUntil([&] { return v->DocumentTitle() == QLatin1String("Popup tried"); }, 30000);
    ASSERT_EQ(v->DocumentTitle(), QStringLiteral("Popup tried"));
    // Gives events that are already queued a turn, so that a tab opened through one of them would
    // be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(Window()->TabCount(), 1);
    // The tab count alone would miss a page loaded out of sight; the server's count shows that the
    // address was not even asked for.
    EXPECT_EQ(Web.Requests.value("/target"), 0);

    v->Navigate(Web.Url(QStringLiteral("/link")));
    ASSERT_TRUE(LoadedAt(v, Web.Url(QStringLiteral("/link"))));
    // The web view takes its input through an inner widget, which it names as its focus proxy. The
    // click has to go there to reach the page.
    QWidget* surface = v->Browser->focusProxy();
    ASSERT_NE(surface, nullptr);
    PumpUntil([&] { return surface->isVisible(); }, 10000);
    // The point (50, 50) lies well inside the 400 by 300 pixels of the link.
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(50, 50));
    PumpUntil([&] { return Window()->TabCount() == 2; }, 30000);
    ASSERT_EQ(Window()->TabCount(), 2);
    EXPECT_TRUE(LoadedAt(Window()->ViewOfTab(1), Web.Url(QStringLiteral("/target"))));
}

TEST_F(BrowserView, ASiteIconBecomesTheTabIconAndServesTheSitesNextPage)
{
    TBrowserView* v = Open(Web.Url(QStringLiteral("/site1")));
    EXPECT_EQ(Window()->ImageCount(), 1) << "only the program's icon before a site's";
    // The engine fetches the icon apart from the page, so it may arrive after the load has
    // finished. Index 0 is the program's icon; anything above it is a site's.
    PumpUntil([&] { return v->IconIndex() > 0; }, 30000);
    ASSERT_EQ(v->IconIndex(), 1);
    const QString site = v->IconName();
    // The icon's name is the key under which the window keeps the image, so looking it up must
    // give the index the tab uses.
    EXPECT_EQ(Window()->FindImage(site), 1);
    EXPECT_EQ(Window()->ImageCount(), 2);
    // Reads back what the tab really shows, not just its index. The middle of the 16 by 16
    // picture, pixel (8, 8), is compared as a colour without its transparency.
    const QImage shown = Window()->PageControl1->tabIcon(0).pixmap(16, 16).toImage();
    EXPECT_EQ(QColor(shown.pixel(8, 8)), QColor(Qt::red));

    // The next page of the site shows the kept icon as soon as it names it; nothing is added.
    QSignalSpy named(v->Page(), &QWebEnginePage::iconUrlChanged);
    v->Navigate(Web.Url(QStringLiteral("/site2")));
    ASSERT_TRUE(LoadedAt(v, Web.Url(QStringLiteral("/site2"))));
    // The spy was set up before the navigation, so it sees the signals of this page change. An
    // empty icon address does not end the wait; the last one reported has to name an icon.
    PumpUntil([&] { return !named.isEmpty() && !named.last().value(0).toUrl().isEmpty(); }, 30000);
    EXPECT_EQ(v->IconIndex(), 1);
    // Still the program's icon and one site icon. Keeping the same picture a second time would
    // make it 3.
    EXPECT_EQ(Window()->ImageCount(), 2);
    // A page of no site shows the program's.
    v->Navigate(QStringLiteral("about:blank"));
    ASSERT_TRUE(LoadedAt(v, QStringLiteral("about:blank")));
    EXPECT_EQ(v->IconIndex(), 0);
}

// Sets up four databases around the address of "/plain": A with matching, foreign, expired and
// nested entries, B with one match, C with a match but locked, and Empty without a match. The
// tests compare complete lists, so an entry added here changes their expected results.
class SideBar : public BrowserView {
protected:
    void SetUp() override
    {
        BrowserView::SetUp();
        const QString page = Web.Url(QStringLiteral("/plain"));
        A.Add(QStringLiteral("{A1}"), QStringLiteral("Alpha"), page);
        A.Add(QStringLiteral("{A2}"), QStringLiteral("Other site"), QStringLiteral("https://elsewhere.example/"));
        A.Add(QStringLiteral("{A3}"), QStringLiteral("Alpha old"), page, true);
        // The folder holds a matching entry that is reached only by a walk that goes into the
        // sub-items. The folder itself has a fingerprint too, so it would show in the result if it
        // were listed as an entry.
        TInfo2Item* folder = A.Db.Passwords().AddEntry(icPassword);
        folder->SetIsGroup(true);
        folder->SetFingerPrint(QStringLiteral("{AF}"));
        TInfo2Item* inner = folder->SubItems().AddEntry(icPassword);
        inner->SetFingerPrint(QStringLiteral("{A4}"));
        inner->SetID(QStringLiteral("Alpha in folder"));
        inner->SetURL(page);
        B.Add(QStringLiteral("{B1}"), QStringLiteral("Beta"), page);
        C.Add(QStringLiteral("{C1}"), QStringLiteral("Gamma"), page);
        // The entry of C matches the page, so the lock is the one reason for it to be missing from
        // the list.
        C.Locked = true;
        Empty.Add(QStringLiteral("{E1}"), QStringLiteral("Nothing here"), QStringLiteral("https://elsewhere.example/"));
        // C and Empty stand between A and B, so a walk that stopped at a locked or fruitless
        // database would lose B. The function returns pointers to members of this fixture;
        // TearDown puts the former function back before they are destroyed.
        BrowserDatabaseViews() = [this] { return std::vector<IDatabaseView*>{&A, &C, &Empty, &B}; };
    }
    SideBarDatabase A{QStringLiteral("a.frld"), QStringLiteral("{DA}")}, B{QStringLiteral("b.frld"), QStringLiteral("{DB}")},
        C{QStringLiteral("c.frld"), QStringLiteral("{DC}")}, Empty{QStringLiteral("e.frld"), QStringLiteral("{DE}")};
};

TEST_F(SideBar, ListsTheMatchingEntriesOfEveryUnlockedDatabase)
{
    Options().HideExpiredSearch = true;
    TBrowserView* v = Open(Web.Url(QStringLiteral("/plain")));
    PumpUntil([&] { return !Listed(v).isEmpty(); }, 10000);
    // {A2} belongs to another address, {A3} has expired, {AF} is a folder, C is locked and Empty
    // has no match. {A4} from inside the folder stands directly under its database, after the
    // entries of the top level.
    EXPECT_EQ(Listed(v), QStringList({"{DA}/{A1}", "{DA}/{A4}", "{DB}/{B1}"}));
    // Database nodes carry the file name, entries their texts.
    TSideBarModel* m = v->SideBarModel();
    // The first level of the model holds the databases, the second their entries. index(0, 2,
    // database) is thus the user column of the first entry.
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("a.frld"));
    EXPECT_EQ(m->index(0, 0, m->index(0, 0)).data().toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(m->index(0, 2, m->index(0, 0)).data().toString(), QStringLiteral("user-Alpha"));
    EXPECT_TRUE(v->vtEntries->isExpanded(m->index(0, 0)));

    Options().HideExpiredSearch = false;
    // The list is read right after the call without running the event loop, so the refresh must be
    // complete when it returns. {A3} then appears at its own place between {A1} and {A4}.
    UpdateBrowserAssistant();
    EXPECT_EQ(Listed(v), QStringList({"{DA}/{A1}", "{DA}/{A3}", "{DA}/{A4}", "{DB}/{B1}"}));
    // A database that goes away leaves the list at the next refresh.
    B.Locked = true;
    UpdateBrowserAssistant();
    EXPECT_EQ(Listed(v), QStringList({"{DA}/{A1}", "{DA}/{A3}", "{DA}/{A4}"}));
    // A page that no entry names lists nothing.
    v->Navigate(QStringLiteral("about:blank"));
    ASSERT_TRUE(LoadedAt(v, QStringLiteral("about:blank")));
    EXPECT_TRUE(Listed(v).isEmpty());
}

TEST_F(SideBar, SearchRunsAfterTheDelayOrOnEnterAndABlankSearchEmptiesTheList)
{
    Options().HideExpiredSearch = true;
    TBrowserView* v = Open(Web.Url(QStringLiteral("/plain")));
    const QStringList matching({"{DA}/{A1}", "{DA}/{A4}", "{DB}/{B1}"});
    ASSERT_EQ(Listed(v), matching);
    // SearchDelay 0: typing does not search, Enter does.
    Options().SearchDelay = 0;
    v->edtSearch->setFocus();
    QTest::keyClicks(v->edtSearch, QStringLiteral("Beta"));
    EXPECT_FALSE(v->TimerSearch->isActive());
    EXPECT_EQ(Listed(v), matching);
    QTest::keyClick(v->edtSearch, Qt::Key_Return);
    EXPECT_EQ(Listed(v), QStringList({"{DB}/{B1}"}));

    // SearchDelay 250: the timer runs from the last key and then searches.
    Options().SearchDelay = 250;
    // Clearing the field empties the list at once, even though the delay is now 250 and no timer
    // has run out.
    v->edtSearch->clear();
    EXPECT_TRUE(Listed(v).isEmpty());
    QTest::keyClicks(v->edtSearch, QStringLiteral("Gamma Beta"));
    EXPECT_TRUE(v->TimerSearch->isActive());
    EXPECT_EQ(v->TimerSearch->interval(), 250);
    // The first text is dropped before its timer runs out. The search that follows must use the
    // last text alone, so neither Gamma nor Beta may turn up.
    v->edtSearch->clear();
    QTest::keyClicks(v->edtSearch, QStringLiteral("Alpha"));
    EXPECT_TRUE(Listed(v).isEmpty());
    // Only the list is read between the last key and this line, and the event loop does not run,
    // so the timer cannot fire unseen before the spy exists.
    QSignalSpy fired(v->TimerSearch, &QTimer::timeout);
    ASSERT_TRUE(fired.wait(10000));
    // The search goes by text: {A1} and "Alpha in folder" contain the word. "Alpha old" contains
    // it too but stays out because expired entries are hidden.
    EXPECT_EQ(Listed(v), QStringList({"{DA}/{A1}", "{DA}/{A4}"}));

    // Blanks only: an empty list; the next page lists the matching entries again.
    v->edtSearch->setText(QStringLiteral("   "));
    EXPECT_TRUE(Listed(v).isEmpty());
    // Text made of blanks gives nothing to look for, so no search may be waiting although the
    // delay is set.
    EXPECT_FALSE(v->TimerSearch->isActive());
    // Goes by way of a page that no entry names, so the list below comes from a real change of
    // page. Nothing holds "/slow" back in this test.
    v->Navigate(Web.Url(QStringLiteral("/slow")));
    ASSERT_TRUE(LoadedAt(v, Web.Url(QStringLiteral("/slow"))));
    v->Navigate(Web.Url(QStringLiteral("/plain")));
    ASSERT_TRUE(LoadedAt(v, Web.Url(QStringLiteral("/plain"))));
    EXPECT_EQ(Listed(v), matching);
}

TEST_F(SideBar, ColumnsKeepTheirWidthsAndTheSplitterWidensTheSideBar)
{
    TBrowserView* v = Open(Web.Url(QStringLiteral("/plain")));
    PumpUntil([&] { return !Listed(v).isEmpty(); }, 10000);
    Window()->resize(1200, 700);
    QTreeView* list = v->vtEntries;
    const int dpi = v->logicalDpiX();
    // Description, Type, Username, URL at 96 dots per inch.
    const int base[] = {150, 120, 150, 150};
    // The columns need 570 pixels at 96 dots per inch. Side bars of 250 and 360 are narrower than
    // that and have to scroll, while 700 leaves something over for the last column.
    const int total = (150 + 120 + 150 + 150) * dpi / 96;
    // Compares the columns with the room the list really has, not with the width that was set,
    // since frames and scroll bars take their share. Pending layout events are handled first,
    // because the header follows a new width through them.
    auto check = [&](const char* when) {
        QCoreApplication::processEvents();
        const int room = list->viewport()->width();
        // Never squeezed: every description keeps the width it was given.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(list->header()->sectionSize(i), base[i] * dpi / 96) << when << " column " << i;
        EXPECT_GE(list->header()->sectionSize(3), base[3] * dpi / 96) << when;
        // Narrower than the columns: the list scrolls sideways; wider: the last column takes the
        // rest and nothing scrolls.
        EXPECT_EQ(list->horizontalScrollBar()->maximum() > 0, room < total) << when << " room " << room;
        // With a room of 690 at 96 dots per inch, for example, the first three columns keep 420
        // and the last one gets 270.
        if (room >= total) { EXPECT_EQ(list->header()->length(), room) << when; }
        // The first entry's description is shown whole.
        const QModelIndex first = v->SideBarModel()->index(0, 0, v->SideBarModel()->index(0, 0));
        const QString text = first.data().toString();
        EXPECT_LE(list->fontMetrics().horizontalAdvance(text) + list->iconSize().width(), list->header()->sectionSize(0)) << when;
    };
    const struct {
        int SideBar; // "SideBarWidth"
    } cases[] = {{360}, {250}, {700}};
    for (const auto& c : cases) {
        BrowserSettings().SideBarWidth = c.SideBar;
        // Widths are kept in units of 96 dots per inch and scaled when shown, rounding down: at
        // 120 dots per inch 250 becomes 312.
        v->ApplySideBar();
        PumpUntil([&] { return v->pnlDetails->width() == c.SideBar * dpi / 96; }, 5000);
        ASSERT_EQ(v->pnlDetails->width(), c.SideBar * dpi / 96) << c.SideBar;
        check(QByteArray::number(c.SideBar).constData());
    }

    // Back at the default width, the user drags the splitter to the left: the side bar widens,
    // its columns fit, and the width is kept for the next tabs.
    BrowserSettings().SideBarWidth = 360;
    v->ApplySideBar();
    PumpUntil([&] { return v->pnlDetails->width() == 360 * dpi / 96; }, 5000);
    // Handle 0 of a splitter is hidden; handle 1 is the one between the first two widgets.
    QSplitterHandle* handle = v->Splitter1->handle(1);
    ASSERT_TRUE(handle && handle->isVisible());
    const QPoint from(handle->width() / 2, handle->height() / 2);
    // From 360 the drag asks for about 930 at 96 dots per inch. The test needs just more than 570,
    // so a splitter that stops a little earlier still passes.
    const QPoint to = from - QPoint(total, 0);
    // A move carries no button of its own, only the set of those held down, and a release no
    // longer holds any. The events go straight to the handle, so the real pointer plays no part.
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, handle->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(handle, &e);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    PumpUntil([&] { return v->pnlDetails->width() > total; }, 5000);
    EXPECT_GT(v->pnlDetails->width(), total);
    // The stored width is the shown one turned back into 96 dots per inch, the reverse of what the
    // cases above check.
    EXPECT_EQ(BrowserSettings().SideBarWidth, v->pnlDetails->width() * 96 / dpi);
    check("after the drag");
}

TEST_F(SideBar, FillScriptsCarryEveryValueAsAJsonString)
{
    // Values the page must read back unchanged: quote, backslash, a closing script tag, U+2028.
    const QString hostile = QStringLiteral("p\"q\\r</script>s") + QChar(0x2028) + QStringLiteral("t\n");
    // The result is the inside of a string literal, without its quotes; the script below adds
    // them.
    const QString escaped = TBrowserView::JsonString(hostile);
    EXPECT_FALSE(escaped.contains(QLatin1String("</script>")));
    EXPECT_FALSE(escaped.contains(QChar(0x2028)));
    ShowBrowser(nullptr);
    TBrowserView* v = Active();
    ASSERT_TRUE(LoadedAt(v, QStringLiteral("about:blank")));
    QVariant back;
    // The script runs in the page and answers later through the callback. The callback writes to a
    // local variable, so the test has to wait for it before it goes on.
    v->Page()->runJavaScript(QStringLiteral("\"%1\"").arg(escaped), [&](const QVariant& r) { back = r; });
    PumpUntil([&] { return back.isValid(); }, 10000);
    EXPECT_EQ(back.toString(), hostile);

    // "Fill out": the user as "email" when it holds "@", custom fields with their page types.
    TInfo2Item* e = A.Add(QStringLiteral("{A9}"), QStringLiteral("Mail"), Web.Url(QStringLiteral("/plain")));
    e->SetLogin(QStringLiteral("ann@example.com"));
    e->SetPass(hostile);
    e->SetLoginId(QStringLiteral("user"));
    e->SetPassId(QStringLiteral("pass"));
    TPswField* pin = e->Fields().Add();
    pin->SetName(QStringLiteral("PIN"));
    pin->SetValue(QStringLiteral("4711"));
    pin->SetType_(ftProtected);
    // Without this reset the next wait would end at once on the answer to the first script.
    back = QVariant();
    // The data is placed in the script as an expression, so it must be valid there. The page turns
    // it into text, which is then parsed again here.
    v->Page()->runJavaScript(QStringLiteral("JSON.stringify(%1)").arg(TBrowserView::FillOutData(*e)),
                             [&](const QVariant& r) { back = r; });
    PumpUntil([&] { return back.isValid(); }, 10000);
    const QJsonObject data = QJsonDocument::fromJson(back.toString().toUtf8()).object();
    EXPECT_EQ(data.value("entryId").toString(), QStringLiteral("{A9}"));
    const QJsonArray fields = data.value("fields").toArray();
    // The user, the password and the PIN, in this order. The lines below reach into the array by
    // index, so a wrong size has to end the test.
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0].toObject().value("type").toString(), QStringLiteral("email"));
    EXPECT_EQ(fields[0].toObject().value("elemId").toString(), QStringLiteral("user"));
    EXPECT_EQ(fields[1].toObject().value("value").toString(), hostile);
    EXPECT_EQ(fields[1].toObject().value("autocomplete").toString(), QStringLiteral("current-password"));
    EXPECT_EQ(fields[2].toObject().value("name").toString(), QStringLiteral("PIN"));
    EXPECT_EQ(fields[2].toObject().value("type").toString(), QStringLiteral("password"));
    EXPECT_FALSE(data.contains("totp"));
}

} // namespace
