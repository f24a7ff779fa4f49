// The browser window: its tabs, their widths and texts, the close requests of the tab buttons,
// the generator command and the settings that outlive the window.
#include "BrowserTestEnv.h"

#include "model/flInfoItems.h"
#include "platform/flMessages.h"
#include "platform/flWebEngineSandbox.h"
#include "services/XPStdCtrls.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flMessageIds.h"
#include "shell/flPageControlBrowser.h"
#include "tools/flRandomPass.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace fltest;
using namespace flMainBrowser;

namespace {

// Gives the window tests a server with two titled pages. It is new for each test, so a request
// count read in a test covers that test's loads alone.
class BrowserWindow : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        Web.Pages["/home"] = {.Body = Html(QStringLiteral("Home page"))};
        Web.Pages["/entry"] = {.Body = Html(QStringLiteral("Entry page"))};
    }
    TLoopbackWeb Web;
};

// Calls without an entry add a tab each time, while a second call for the same entry must find the
// tab it already has. Proof of the latter is the unchanged tab count together with a single
// request at the server.
TEST_F(BrowserWindow, ShowBrowserWithoutEntryOpensATabEachTimeAndAnEntryOnlyOnce)
{
    ShowBrowser(nullptr);
    ASSERT_NE(Window(), nullptr);
    ShowBrowser(nullptr);
    EXPECT_EQ(Window()->TabCount(), 2);

    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetFingerPrint(QStringLiteral("{ENTRY}"));
    entry->SetURL(Web.Url(QStringLiteral("/entry")));
    ShowBrowser(entry);
    ASSERT_EQ(Window()->TabCount(), 3);
    ASSERT_TRUE(LoadedAt(Active(), Web.Url(QStringLiteral("/entry"))));
    EXPECT_EQ(Active()->DocumentTitle(), QStringLiteral("Entry page"));
    // Another tab is active; the entry's own tab comes back without a second load.
    Window()->PageControl1->setCurrentIndex(0);
    // Keeps the view of the tab switched to, so that the next check can show that the call for the
    // entry really moved away from it.
    TBrowserView* first = Active();
    ShowBrowser(entry);
    EXPECT_EQ(Window()->TabCount(), 3);
    EXPECT_NE(Active(), first);
    // The entry's tab was the third to be opened and has index 2.
    EXPECT_EQ(Window()->PageControl1->currentIndex(), 2);
    // A round trip through the page: a reload would have been asked for before its answer.
    QVariant title;
    Active()->Page()->runJavaScript(QStringLiteral("document.title"), [&](const QVariant& r) { title = r; });
    PumpUntil([&] { return title.isValid(); }, 10000);
    EXPECT_EQ(title.toString(), QStringLiteral("Entry page"));
    EXPECT_FALSE(Active()->IsNavigating());
    EXPECT_EQ(Web.Requests.value("/entry"), 1);
}

// Follows a window to its end and opens another one, which must take its home page from the
// options file.
TEST_F(BrowserWindow, ClosingTheLastTabClosesTheWindowAndTheNextOneReadsTheSettingsAgain)
{
    ShowBrowser(nullptr);
    // The guarded pointer turns null when the window is destroyed, so the wait below can watch for
    // that without touching a freed object.
    QPointer<TfrmBrowser> first = Window();
    ASSERT_TRUE(first);
    EXPECT_EQ(Active()->Browser->url().toString(), QStringLiteral("about:blank"));
    // The message is handled before the call returns, as the tab count is read right after it. The
    // window itself still exists then and goes in a later turn of the event loop.
    fl::SendPrivateMessage(first, WM_CLOSE_TAB, 0);
    EXPECT_EQ(first->TabCount(), 0);
    PumpUntil([&] { return !first; }, 10000);
    EXPECT_FALSE(first) << "the window stays after its last tab";
    EXPECT_EQ(Window(), nullptr);

    // Written while no window is open. The new window finds the address only by reading the
    // options again; the home page used so far was the blank one.
    OptionsIniFile()->WriteString(QStringLiteral("Browser"), QStringLiteral("HomePage"), Web.Url(QStringLiteral("/home")));
    ShowBrowser(nullptr);
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(BrowserSettings().HomePage, Web.Url(QStringLiteral("/home")));
    EXPECT_TRUE(LoadedAt(Active(), Web.Url(QStringLiteral("/home"))));
}

TEST_F(BrowserWindow, CloseRequestsNameTheTabByIndexAndOnesOutsideCloseNothing)
{
    ShowBrowser(nullptr);
    ShowBrowser(nullptr);
    ShowBrowser(nullptr);
    // The views are remembered by pointer, since an index changes its meaning once a tab in front
    // of it is closed.
    TBrowserView* second = Window()->ViewOfTab(1);
    // With three tabs the valid indexes are 0 to 2. The values stand for one past the end, far
    // past it and below zero.
    for (const int outside : {3, 7, -1})
        fl::SendPrivateMessage(Window(), WM_CLOSE_TAB, outside);
    EXPECT_EQ(Window()->TabCount(), 3);
    // The first tab's button names index 0: the first tab goes, not the active (last) one.
    TBrowserView* third = Window()->ViewOfTab(2);
    fl::SendPrivateMessage(Window(), WM_CLOSE_TAB, 0);
    ASSERT_EQ(Window()->TabCount(), 2);
    // Closing index 0 moves the other two down by one, so the former tabs 1 and 2 are now 0 and 1.
    EXPECT_EQ(Window()->ViewOfTab(0), second);
    EXPECT_EQ(Window()->ViewOfTab(1), third);
}

// Opens tabs in two ways, by the keyboard and by the plus button, and follows the text of the tab
// from "New Tab" to the title of the loaded page.
TEST_F(BrowserWindow, NewTabCommandAndPlusButtonOpenNewTabOnTheHomePage)
{
    BrowserSettings().HomePage = Web.Url(QStringLiteral("/home"));
    ShowBrowser(nullptr);
    TfrmBrowser* w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(LoadedAt(Active(), Web.Url(QStringLiteral("/home"))));
    // Shortcuts act in the active window only, so the window has to be made active before the key
    // is sent.
    w->activateWindow();
    QTest::keyClick(w, Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(w->TabCount(), 2);
    // The title of the page has not arrived yet at this point, so the tab still carries its first
    // text.
    EXPECT_EQ(w->PageControl1->tabText(1), QStringLiteral("New Tab"));
    EXPECT_TRUE(LoadedAt(w->ViewOfTab(1), Web.Url(QStringLiteral("/home"))));
    w->FNewTabButtonItem->click();
    ASSERT_EQ(w->TabCount(), 3);
    EXPECT_EQ(w->PageControl1->currentIndex(), 2);
    // The address is checked before the load is waited for: the tab must be headed for the home
    // page from the start.
    EXPECT_EQ(w->ViewOfTab(2)->Browser->url().toString(), Web.Url(QStringLiteral("/home")));
    EXPECT_TRUE(LoadedAt(w->ViewOfTab(2), Web.Url(QStringLiteral("/home"))));
    // The title can reach the tab after the load is reported as finished, so the text gets a wait
    // of its own.
    PumpUntil([&] { return w->PageControl1->tabText(2) == QLatin1String("Home page"); }, 10000);
    EXPECT_EQ(w->PageControl1->tabText(2), QStringLiteral("Home page"));
}

TEST_F(BrowserWindow, EveryTabOnABlankPageReadsNewTab)
{
    // The first tab makes its own page, later ones take the page made ready while idle: both read
    // "New Tab" on the blank home page, as does a tab that goes back to a blank page.
    ShowBrowser(nullptr);
    TfrmBrowser* w = Window();
    ASSERT_TRUE(LoadedAt(Active(), QStringLiteral("about:blank")));
    // Once the engine has named the page, its title has been handed to the tab.
    PumpUntil([&] { return !Active()->Page()->title().isEmpty(); }, 10000);
    EXPECT_EQ(w->PageControl1->tabText(0), QStringLiteral("New Tab"));
    // The spare page is made while the window is idle and is null until then. Waiting for it makes
    // sure that the second tab takes this way and does not make its own page like the first.
    PumpUntil([&] { return w->ReadySparePage() != nullptr; }, 30000);
    ASSERT_NE(w->ReadySparePage(), nullptr);
    w->acNewTab->trigger();
    ASSERT_EQ(w->TabCount(), 2);
    ASSERT_TRUE(LoadedAt(w->ViewOfTab(1), QStringLiteral("about:blank")));
    EXPECT_EQ(w->PageControl1->tabText(1), QStringLiteral("New Tab"));

    // The first tab gets a real title first, so that the return to the blank page has an old text
    // to get rid of.
    TBrowserView* v = w->ViewOfTab(0);
    v->Navigate(Web.Url(QStringLiteral("/home")));
    ASSERT_TRUE(LoadedAt(v, Web.Url(QStringLiteral("/home"))));
    PumpUntil([&] { return w->PageControl1->tabText(0) == QLatin1String("Home page"); }, 10000);
    EXPECT_EQ(w->PageControl1->tabText(0), QStringLiteral("Home page"));
    v->Navigate(QStringLiteral("about:blank"));
    ASSERT_TRUE(LoadedAt(v, QStringLiteral("about:blank")));
    // The engine reports the new title after the load. Without this wait the old title could still
    // be on its way when the tab text is read.
    PumpUntil([&] { return v->Page()->title() != QLatin1String("Home page"); }, 10000);
    EXPECT_EQ(w->PageControl1->tabText(0), QStringLiteral("New Tab"));
}

// The user id, the flags and the answer about namespaces are all passed in, so the cases depend
// neither on the account running the tests nor on the system, and no window is needed.
TEST(WebEngineRefusal, RootOrNoSandboxRefusesUnlessTheSandboxIsSwitchedOff)
{
    // The rows show an order of decisions. A sandbox switched off by variable, flag or argument
    // lets the engine start, even for user 0; next user 0 is refused; other users are asked about
    // namespaces last. "--no-sandboxing" is a different word from "--no-sandbox" and must not
    // count as switching it off.
    const struct {
        QStringList Arguments;
        bool DisableSet;
        const char* Flags;
        unsigned Uid;
        bool Namespaces;
        const char* Refusal; // a word of the reason; empty: the engine starts
        int Probes;          // how often the system is asked for a user namespace
    } cases[] = {
        {{}, false, "", 0, true, "root user", 0},
        {{}, false, "--disable-gpu", 0, true, "root user", 0},
        {{}, false, "--no-sandboxing", 0, true, "root user", 0},
        {{}, true, "", 0, true, "", 0},
        {{}, false, "--disable-gpu --no-sandbox", 0, true, "", 0},
        {{"FerrolockKeep", "--no-sandbox"}, false, "", 0, true, "", 0},
        {{}, false, "", 1000, true, "", 1},
        {{}, false, "", 1000, false, "user namespaces", 1},
        {{}, true, "", 1000, false, "", 0},
    };
    for (const auto& c : cases) {
        int asked = 0;
        // The question about namespaces is passed as a function that counts its calls. This shows
        // that the system is asked at most once, and not at all when the earlier rules have
        // already decided.
        const QString refusal = fl::WebEngineRefusalFor(c.Arguments, c.DisableSet, c.Flags, c.Uid, [&] {
            ++asked;
            return c.Namespaces;
        });
        // Adds the inputs of the row to the messages of checks that fail in the rest of this turn
        // of the loop.
        SCOPED_TRACE(qPrintable(QStringLiteral("%1 %2 [%3] uid %4")
                                    .arg(c.Arguments.join(u' '))
                                    .arg(c.DisableSet)
                                    .arg(QLatin1String(c.Flags))
                                    .arg(c.Uid)));
        const QString expected = QString::fromLatin1(c.Refusal);
        // An empty text is contained in every string, so contains() would pass for a wrong
        // refusal. Rows that expect a start therefore check for emptiness.
        if (expected.isEmpty()) EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        else EXPECT_TRUE(refusal.contains(expected)) << refusal.toStdString();
        EXPECT_EQ(asked, c.Probes);
    }
}

// Goes through a window whose tabs have no web view at all: what they show, which commands are
// off, that calls which normally need a page do no harm, and that closing still works. At the end
// a new window must show pages again.
TEST_F(BrowserWindow, AnEngineThatRefusesLeavesTheTabsEmptyAndSaysWhy)
{
    const QString reason = QStringLiteral("Web pages cannot be shown: the web engine does not run for the root user.");
    // The check refers to the local text and does not copy it, so it must be taken out again
    // before that text is destroyed.
    fl::SetWebEngineRefusalCheck([&] { return reason; });
    // Takes the check out when the test ends, also when an ASSERT leaves early. It is declared
    // after the text, so it is destroyed first and the check never outlives what it refers to.
    struct TRestore {
        ~TRestore() { fl::SetWebEngineRefusalCheck({}); }
    } restore;
    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetFingerPrint(QStringLiteral("{ENTRY}"));
    entry->SetURL(Web.Url(QStringLiteral("/entry")));
    ShowBrowser(entry);
    TfrmBrowser* w = Window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // No profile means that the window has not set up the engine's part, so the tabs cannot have
    // pages either.
    EXPECT_EQ(w->Profile(), nullptr);
    w->acNewTab->trigger();
    ASSERT_EQ(w->TabCount(), 2);
    for (int i = 0; i < w->TabCount(); ++i) {
        TBrowserView* v = w->ViewOfTab(i);
        EXPECT_EQ(v->Browser, nullptr);
        EXPECT_EQ(v->Page(), nullptr);
        // Looks through the children as well, so that a web view made but not stored in the member
        // would be noticed.
        EXPECT_TRUE(v->findChildren<QWebEngineView*>().isEmpty());
        ASSERT_NE(v->lblNoPage, nullptr);
        EXPECT_EQ(v->lblNoPage->text(), reason);
        EXPECT_FALSE(v->acGo->isEnabled());
        EXPECT_FALSE(v->acRefresh->isEnabled());
        EXPECT_EQ(w->PageControl1->tabText(i), QStringLiteral("New Tab"));
    }
    TBrowserView* v = w->ViewOfTab(0);
    // The new tab is the active one by now. A label counts as visible only when its whole tab is
    // shown, so the first tab has to be brought to the front.
    w->SetActiveTab(w->PageControl1->widget(0));
    EXPECT_TRUE(v->lblNoPage->isVisible());
    // The entry's address stays in the address box; nothing is requested, nothing breaks.
    EXPECT_EQ(v->cbAddress->text(), Web.Url(QStringLiteral("/entry")));
    // The function is called directly because the Go command is disabled, and triggering a
    // disabled command does nothing. In this way the code behind it really runs without a page.
    v->acGoExecute();
    v->ClearCookiesAndData();
    v->acBack->trigger();
    v->acRefresh->trigger();
    v->UpdateAssistant();
    EXPECT_EQ(Web.Requests.value("/entry"), 0);
    EXPECT_EQ(w->ReadySparePage(), nullptr);
    // The tabs are closed from the last to the first, so that both indexes are still valid when
    // their message arrives.
    fl::SendPrivateMessage(w, WM_CLOSE_TAB, 1);
    fl::SendPrivateMessage(w, WM_CLOSE_TAB, 0);
    QPointer<TfrmBrowser> gone = w;
    PumpUntil([&] { return !gone; }, 10000);
    EXPECT_FALSE(gone);

    // Once the engine can run, the next window shows pages again.
    fl::SetWebEngineRefusalCheck({});
    ShowBrowser(entry);
    ASSERT_NE(Window(), nullptr);
    EXPECT_NE(Active()->Browser, nullptr);
    EXPECT_TRUE(LoadedAt(Active(), Web.Url(QStringLiteral("/entry"))));
}

// Checks that a new tab takes over the prepared page itself, and that the blank document the page
// was prepared with leaves no trace in the tab's history.
TEST_F(BrowserWindow, ATabForAnAddressTakesThePageMadeReadyAndKeepsOnlyItsOwnHistory)
{
    Web.Pages["/one"] = {.Body = Html(QStringLiteral("One"))};
    Web.Pages["/two"] = {.Body = Html(QStringLiteral("Two"))};
    BrowserSettings().HomePage = Web.Url(QStringLiteral("/home"));
    ShowBrowser(nullptr);
    ASSERT_TRUE(LoadedAt(Active(), Web.Url(QStringLiteral("/home"))));
    // Once a page is shown the window makes the next tab's page ready.
    PumpUntil([] { return Window()->ReadySparePage() != nullptr; }, 30000);
    // The pointer is kept so that the tab's page can be compared with it by identity.
    QWebEnginePage* spare = Window()->ReadySparePage();
    ASSERT_TRUE(spare);
    OpenBrowserUri(Web.Url(QStringLiteral("/one")));
    TBrowserView* v = Active();
    EXPECT_EQ(v->Page(), spare);
    // The page now belongs to the tab. If it were still offered as the spare one, the next tab
    // would take the same page.
    EXPECT_NE(Window()->ReadySparePage(), spare);
    ASSERT_TRUE(LoadedAt(v, Web.Url(QStringLiteral("/one"))));
    // The address loads at once: the home page was asked for by the first tab only.
    EXPECT_EQ(Web.Requests.value("/home"), 1);
    // The ready page's blank document is not a page the user can go back to.
    EXPECT_EQ(v->Page()->history()->count(), 1);
    EXPECT_FALSE(v->acBack->isEnabled());
    // The second address gives the tab its first step back, which must lead to "/one" and not to a
    // blank page.
    v->Navigate(Web.Url(QStringLiteral("/two")));
    ASSERT_TRUE(LoadedAt(v, Web.Url(QStringLiteral("/two"))));
    EXPECT_TRUE(v->acBack->isEnabled());
    EXPECT_EQ(v->Page()->history()->backItem().url().toString(), Web.Url(QStringLiteral("/one")));
}

// The tabs carry commands with the same keys. In the active view these act wherever the focus is
// inside it; in the others they are narrowed to the view widget itself, so that one key press does
// not meet several tabs.
TEST_F(BrowserWindow, OnlyTheActiveTabsShortcutsAct)
{
    for (int i = 0; i < 3; ++i) ShowBrowser(nullptr);
    TfrmBrowser* w = Window();
    ASSERT_EQ(w->TabCount(), 3);
    // The 1 comes twice in a row: choosing the tab that is already current must leave the state as
    // it is.
    for (const int active : {2, 0, 1, 1}) {
        w->PageControl1->setCurrentIndex(active);
        for (int i = 0; i < 3; ++i) {
            TBrowserView* v = w->ViewOfTab(i);
            EXPECT_EQ(v->ActionsSuspended(), i != active) << active << " " << i;
            for (QAction* a : v->actions())
                EXPECT_EQ(a->shortcutContext(), i != active ? Qt::WidgetShortcut : Qt::WidgetWithChildrenShortcut)
                    << active << " " << i << " " << a->objectName().toStdString();
        }
    }
}

// The width of a tab is the width of the row divided by the number of tabs, kept between 100 and
// 200. Each limit is reached once, and the last case lies between them.
TEST_F(BrowserWindow, TabsShareTheWidthBetween100And200Pixels)
{
    ShowBrowser(nullptr);
    TfrmBrowser* w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto* hook = w->PageControl1->BrowserHook();
    ASSERT_EQ(hook->CurrentPPI(), 96) << "the widths below are given at 96 dpi";
    w->resize(1000, 600);
    PumpUntil([&] { return w->PageControl1->width() == 1000; }, 10000);
    ASSERT_EQ(w->PageControl1->width(), 1000);
    // A single tab could have all 1,000 pixels and is held at the upper limit.
    EXPECT_EQ(hook->tabRect(0).width(), 200);
    for (int i = 1; i < 20; ++i) ShowBrowser(nullptr);
    QCoreApplication::processEvents();
    // Twenty tabs would get 50 pixels each and are held at the lower limit. Together they are
    // wider than the row.
    EXPECT_EQ(hook->tabRect(0).width(), 100);
    EXPECT_EQ(hook->tabRect(19).width(), 100);
    // Four tabs share 1,000 pixels within the limits.
    while (w->TabCount() > 4) fl::SendPrivateMessage(w, WM_CLOSE_TAB, w->TabCount() - 1);
    QCoreApplication::processEvents();
    // 1,000 divided by 4 is 250, still above the limit.
    EXPECT_EQ(hook->tabRect(0).width(), 200);
    w->resize(600, 600);
    PumpUntil([&] { return w->PageControl1->width() == 600; }, 10000);
    // 600 divided by 4 is 150, which lies between the limits and is used as it is.
    EXPECT_EQ(hook->tabRect(0).width(), 150);
}

// A title of 300 characters becomes 257 and three dots, 260 in all. One of exactly 260 stays
// whole, as cutting would not make it shorter. A single ampersand in a tab text marks a shortcut
// letter, so it is doubled to be shown.
TEST_F(BrowserWindow, TabTextsAreCutAfter257CharactersAndDoubleTheirAmpersands)
{
    const QString long300 = QString(300, QLatin1Char('x'));
    struct Case {
        QString Title, Tab;
    } cases[] = {
        {long300, QString(257, QLatin1Char('x')) + QStringLiteral("...")},
        {QString(260, QLatin1Char('y')), QString(260, QLatin1Char('y'))},
        {QStringLiteral("Q&A"), QStringLiteral("Q&&A")},
        {QString(), QStringLiteral("New Tab")},
    };
    ShowBrowser(nullptr);
    for (const Case& c : cases) {
        // Sets the title directly, so the cases need no page load. The window title is built from
        // the same text, with the doubled ampersand and the cut.
        Active()->SetDocumentTitle(c.Title);
        EXPECT_EQ(Window()->PageControl1->tabText(0), c.Tab);
        EXPECT_EQ(Window()->windowTitle(), c.Tab + QStringLiteral(" - Ferrolock Keep 19"));
    }
    // A real page's 300-character title.
    Web.Pages["/long"] = {.Body = Html(long300)};
    Active()->Navigate(Web.Url(QStringLiteral("/long")));
    ASSERT_TRUE(LoadedAt(Active(), Web.Url(QStringLiteral("/long"))));
    // The document title keeps its full 300 characters; the cut is made for the tab and window
    // texts alone.
    PumpUntil([] { return Active()->DocumentTitle().size() == 300; }, 10000);
    EXPECT_EQ(Window()->PageControl1->tabText(0), QString(257, QLatin1Char('x')) + QStringLiteral("..."));
}

// The command opens a dialog and comes back when that is closed, so the test cannot operate it in
// the lines that follow. The clicks are planned beforehand and run on timers while the dialog is
// open.
TEST_F(BrowserWindow, GeneratePasswordLeavesThePasswordOnTheClipboardAsFreeText)
{
    ShowBrowser(nullptr);
    Options().PwdGeneratorTab = rpAdvanced;
    QString made;
    // Generate, then take the password once the generator shows it (the animation of the
    // generator may hold its buttons back for a while).
    bool generated = false;
    std::function<void(int)> wait = [&](int tries) {
        // Looks every 20 ms and plans the next look itself, for at most 3,000 tries or about a
        // minute. The number of tries is captured by value because the parameter is gone when the
        // timer fires; the other captures are locals of the test.
        QTimer::singleShot(20, &Guard, [&, tries] {
            TfrmRandPass* form = nullptr;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<TfrmRandPass*>(t); f && f->isVisible()) form = f;
            // Generate is clicked once, at the first look that finds the dialog. The password is
            // taken at a later look, when OK is enabled and the field has text.
            if (form && !generated) {
                form->btnGenerate->click();
                generated = true;
            } else if (form && form->btnOK->isEnabled() && !form->edtPassword2->Text().isEmpty()) {
                made = form->edtPassword2->Text();
                form->btnOK->click();
                return;
            }
            if (tries > 0) wait(tries - 1);
        });
    };
    wait(3000);
    // By the time this returns the timers have pressed OK, so the password can be checked in the
    // next line.
    Window()->acGeneratePassword->trigger();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), made);
    // The text has to be known as the program's own, as the clearing in the next line goes by
    // that. Clearing keeps the password from staying on a clipboard that other programs share.
    EXPECT_TRUE(ClipboardHoldsOurText());
    ClearClipboardIfOurs();
}

// Changes one setting in the window and one in a tab, closes the window and plays a new start of
// the program in the same process.
TEST_F(BrowserWindow, SettingsAreWrittenWhenTheWindowGoesAndReadAtTheNextStart)
{
    ShowBrowser(nullptr);
    // The command is a switch, so the trigger below turns the setting off only if it is on to
    // begin with.
    ASSERT_TRUE(BrowserSettings().OfferToSave);
    Window()->acOfferToSave->trigger();
    EXPECT_FALSE(Window()->acOfferToSave->isChecked());
    Active()->acSideBar->trigger();
    // Asks whether the panel would show within its view. The answer does not depend on the window
    // being on the screen already.
    EXPECT_FALSE(Active()->pnlDetails->isVisibleTo(Active()));
    CloseBrowserWindow();
    // Writes the options out to the file, so that the start played below finds them there.
    OptionsIniFile()->UpdateFile();
    // The next start of the program: defaults in memory, the options file read anew.
    BrowserSettings() = TBrowserSettings();
    // The settings in memory are back at their defaults, so the two switched-off values below can
    // only come from the file.
    StartDataModule();
    ShowBrowser(nullptr);
    EXPECT_FALSE(BrowserSettings().OfferToSave);
    EXPECT_FALSE(Window()->acOfferToSave->isChecked());
    EXPECT_FALSE(BrowserSettings().ShowSideBar);
    EXPECT_FALSE(Active()->pnlDetails->isVisibleTo(Active()));
    // The width was not touched in this test and must come back as the default 360, not as 0 from
    // the hidden side bar.
    EXPECT_EQ(BrowserSettings().SideBarWidth, 360);
}

} // namespace

namespace {

// The open browser follows a change of language: the window's commands, the tab on a blank page,
// the view's commands with their status texts, the search field and the side bar's columns.
TEST_F(BrowserWindow, OpenWindowFollowsAChangeOfLanguage)
{
    // Stays on one open window throughout: the texts must change in place, without a new tab or
    // window.
    ShowBrowser(nullptr);
    TfrmBrowser* w = Window();
    ASSERT_TRUE(LoadedAt(Active(), QStringLiteral("about:blank")));
    // Waits until the engine has named the blank page, so that a late title cannot change the tab
    // text during the checks.
    PumpUntil([&] { return !Active()->Page()->title().isEmpty(); }, 10000);
    TBrowserView* v = Active();
    ASSERT_EQ(w->PageControl1->tabText(0), QStringLiteral("New Tab"));
    // Asks the model anew at each call, so the same helper reads the heading in both languages.
    const auto column = [v] { return v->SideBarModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(); };
    EXPECT_EQ(column(), QStringLiteral("Description"));

    // The texts are read right after the change without running the event loop, so the window must
    // have followed before this call returns.
    ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langGerman));
    EXPECT_EQ(w->acNewTab->text(), QStringLiteral("Neuer Tab"));
    EXPECT_EQ(w->PageControl1->tabText(0), QStringLiteral("Neuer Tab"));
    EXPECT_EQ(v->acBack->text(), QStringLiteral("Zurück"));
    EXPECT_EQ(v->acSearch->statusTip(), QStringLiteral("Eintrag suchen"));
    EXPECT_EQ(v->edtSearch->placeholderText(), QStringLiteral("Eintrag suchen"));
    EXPECT_EQ(column(), QStringLiteral("Beschreibung"));

    // The way back shows that the texts are made anew for each language, and it leaves the program
    // in the language the test began with.
    ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langEnglish));
    EXPECT_EQ(w->acNewTab->text(), QStringLiteral("New tab"));
    EXPECT_EQ(w->PageControl1->tabText(0), QStringLiteral("New Tab"));
    EXPECT_EQ(v->acSearch->statusTip(), QStringLiteral("Search entry"));
    EXPECT_EQ(column(), QStringLiteral("Description"));
}

} // namespace
