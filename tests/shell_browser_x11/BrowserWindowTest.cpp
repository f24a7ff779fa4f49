// The browser window: its tabs, their widths and texts, the close requests of the tab buttons,
// the generator command and the settings that outlive the window.
#include "BrowserTestEnv.h"

#include "model/flInfoItems.h"
#include "platform/flMessages.h"
#include "services/XPStdCtrls.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flMessageIds.h"
#include "shell/flPageControlBrowser.h"
#include "tools/flRandomPass.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QWebEngineHistory>
#include <QWebEnginePage>

using namespace fltest;
using namespace flMainBrowser;

namespace {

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
    TBrowserView* first = Active();
    ShowBrowser(entry);
    EXPECT_EQ(Window()->TabCount(), 3);
    EXPECT_NE(Active(), first);
    EXPECT_EQ(Window()->PageControl1->currentIndex(), 2);
    // A round trip through the page: a reload would have been asked for before its answer.
    QVariant title;
    Active()->Page()->runJavaScript(QStringLiteral("document.title"), [&](const QVariant& r) { title = r; });
    PumpUntil([&] { return title.isValid(); }, 10000);
    EXPECT_EQ(title.toString(), QStringLiteral("Entry page"));
    EXPECT_FALSE(Active()->IsNavigating());
    EXPECT_EQ(Web.Requests.value("/entry"), 1);
}

TEST_F(BrowserWindow, ClosingTheLastTabClosesTheWindowAndTheNextOneReadsTheSettingsAgain)
{
    ShowBrowser(nullptr);
    QPointer<TfrmBrowser> first = Window();
    ASSERT_TRUE(first);
    EXPECT_EQ(Active()->Browser->url().toString(), QStringLiteral("about:blank"));
    fl::SendPrivateMessage(first, WM_CLOSE_TAB, 0);
    EXPECT_EQ(first->TabCount(), 0);
    PumpUntil([&] { return !first; }, 10000);
    EXPECT_FALSE(first) << "the window stays after its last tab";
    EXPECT_EQ(Window(), nullptr);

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
    TBrowserView* second = Window()->ViewOfTab(1);
    for (const int outside : {3, 7, -1})
        fl::SendPrivateMessage(Window(), WM_CLOSE_TAB, outside);
    EXPECT_EQ(Window()->TabCount(), 3);
    // The first tab's button names index 0: the first tab goes, not the active (last) one.
    TBrowserView* third = Window()->ViewOfTab(2);
    fl::SendPrivateMessage(Window(), WM_CLOSE_TAB, 0);
    ASSERT_EQ(Window()->TabCount(), 2);
    EXPECT_EQ(Window()->ViewOfTab(0), second);
    EXPECT_EQ(Window()->ViewOfTab(1), third);
}

TEST_F(BrowserWindow, NewTabCommandAndPlusButtonOpenNewTabOnTheHomePage)
{
    BrowserSettings().HomePage = Web.Url(QStringLiteral("/home"));
    ShowBrowser(nullptr);
    TfrmBrowser* w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(LoadedAt(Active(), Web.Url(QStringLiteral("/home"))));
    w->activateWindow();
    QTest::keyClick(w, Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(w->TabCount(), 2);
    EXPECT_EQ(w->PageControl1->tabText(1), QStringLiteral("New Tab"));
    EXPECT_TRUE(LoadedAt(w->ViewOfTab(1), Web.Url(QStringLiteral("/home"))));
    w->FNewTabButtonItem->click();
    ASSERT_EQ(w->TabCount(), 3);
    EXPECT_EQ(w->PageControl1->currentIndex(), 2);
    EXPECT_EQ(w->ViewOfTab(2)->Browser->url().toString(), Web.Url(QStringLiteral("/home")));
    EXPECT_TRUE(LoadedAt(w->ViewOfTab(2), Web.Url(QStringLiteral("/home"))));
    PumpUntil([&] { return w->PageControl1->tabText(2) == QLatin1String("Home page"); }, 10000);
    EXPECT_EQ(w->PageControl1->tabText(2), QStringLiteral("Home page"));
}

TEST_F(BrowserWindow, ATabForAnAddressTakesThePageMadeReadyAndKeepsOnlyItsOwnHistory)
{
    Web.Pages["/one"] = {.Body = Html(QStringLiteral("One"))};
    Web.Pages["/two"] = {.Body = Html(QStringLiteral("Two"))};
    BrowserSettings().HomePage = Web.Url(QStringLiteral("/home"));
    ShowBrowser(nullptr);
    ASSERT_TRUE(LoadedAt(Active(), Web.Url(QStringLiteral("/home"))));
    // Once a page is shown the window makes the next tab's page ready.
    PumpUntil([] { return Window()->ReadySparePage() != nullptr; }, 30000);
    QWebEnginePage* spare = Window()->ReadySparePage();
    ASSERT_TRUE(spare);
    OpenBrowserUri(Web.Url(QStringLiteral("/one")));
    TBrowserView* v = Active();
    EXPECT_EQ(v->Page(), spare);
    EXPECT_NE(Window()->ReadySparePage(), spare);
    ASSERT_TRUE(LoadedAt(v, Web.Url(QStringLiteral("/one"))));
    // The address loads at once: the home page was asked for by the first tab only.
    EXPECT_EQ(Web.Requests.value("/home"), 1);
    // The ready page's blank document is not a page the user can go back to.
    EXPECT_EQ(v->Page()->history()->count(), 1);
    EXPECT_FALSE(v->acBack->isEnabled());
    v->Navigate(Web.Url(QStringLiteral("/two")));
    ASSERT_TRUE(LoadedAt(v, Web.Url(QStringLiteral("/two"))));
    EXPECT_TRUE(v->acBack->isEnabled());
    EXPECT_EQ(v->Page()->history()->backItem().url().toString(), Web.Url(QStringLiteral("/one")));
}

TEST_F(BrowserWindow, OnlyTheActiveTabsShortcutsAct)
{
    for (int i = 0; i < 3; ++i) ShowBrowser(nullptr);
    TfrmBrowser* w = Window();
    ASSERT_EQ(w->TabCount(), 3);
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
    EXPECT_EQ(hook->tabRect(0).width(), 200);
    for (int i = 1; i < 20; ++i) ShowBrowser(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(hook->tabRect(0).width(), 100);
    EXPECT_EQ(hook->tabRect(19).width(), 100);
    // Four tabs share 1,000 pixels within the limits.
    while (w->TabCount() > 4) fl::SendPrivateMessage(w, WM_CLOSE_TAB, w->TabCount() - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(hook->tabRect(0).width(), 200);
    w->resize(600, 600);
    PumpUntil([&] { return w->PageControl1->width() == 600; }, 10000);
    EXPECT_EQ(hook->tabRect(0).width(), 150);
}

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
        Active()->SetDocumentTitle(c.Title);
        EXPECT_EQ(Window()->PageControl1->tabText(0), c.Tab);
        EXPECT_EQ(Window()->windowTitle(), c.Tab + QStringLiteral(" - Ferrolock Keep 19"));
    }
    // A real page's 300-character title.
    Web.Pages["/long"] = {.Body = Html(long300)};
    Active()->Navigate(Web.Url(QStringLiteral("/long")));
    ASSERT_TRUE(LoadedAt(Active(), Web.Url(QStringLiteral("/long"))));
    PumpUntil([] { return Active()->DocumentTitle().size() == 300; }, 10000);
    EXPECT_EQ(Window()->PageControl1->tabText(0), QString(257, QLatin1Char('x')) + QStringLiteral("..."));
}

TEST_F(BrowserWindow, GeneratePasswordLeavesThePasswordOnTheClipboardAsFreeText)
{
    ShowBrowser(nullptr);
    Options().PwdGeneratorTab = rpAdvanced;
    QString made;
    // Generate, then take the password once the generator shows it (the animation of the
    // generator may hold its buttons back for a while).
    bool generated = false;
    std::function<void(int)> wait = [&](int tries) {
        QTimer::singleShot(20, &Guard, [&, tries] {
            TfrmRandPass* form = nullptr;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<TfrmRandPass*>(t); f && f->isVisible()) form = f;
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
    Window()->acGeneratePassword->trigger();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), made);
    EXPECT_TRUE(ClipboardHoldsOurText());
    ClearClipboardIfOurs();
}

TEST_F(BrowserWindow, SettingsAreWrittenWhenTheWindowGoesAndReadAtTheNextStart)
{
    ShowBrowser(nullptr);
    ASSERT_TRUE(BrowserSettings().OfferToSave);
    Window()->acOfferToSave->trigger();
    EXPECT_FALSE(Window()->acOfferToSave->isChecked());
    Active()->acSideBar->trigger();
    EXPECT_FALSE(Active()->pnlDetails->isVisibleTo(Active()));
    CloseBrowserWindow();
    OptionsIniFile()->UpdateFile();
    // The next start of the program: defaults in memory, the options file read anew.
    BrowserSettings() = TBrowserSettings();
    StartDataModule();
    ShowBrowser(nullptr);
    EXPECT_FALSE(BrowserSettings().OfferToSave);
    EXPECT_FALSE(Window()->acOfferToSave->isChecked());
    EXPECT_FALSE(BrowserSettings().ShowSideBar);
    EXPECT_FALSE(Active()->pnlDetails->isVisibleTo(Active()));
    EXPECT_EQ(BrowserSettings().SideBarWidth, 360);
}

} // namespace
