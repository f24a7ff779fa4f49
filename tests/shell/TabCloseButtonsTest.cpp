#include "ShellTestEnv.h"
#include "../fakes/FakeShellPeers.h"
#include "../support/SentMouse.h"

#include "platform/flMessages.h"
#include "shell/flMainFrame.h"
#include "shell/flPageControlBrowser.h"
#include "shell/flPageControlMain.h"

#include <QImage>
#include <QMouseEvent>
#include <QTabWidget>

namespace {
TCurFile ClosableFile(const QString& name)
{
    TCurFile f;
    f.DisplayFileName = f.LocalFileName = name;
    f.Location = flLocal;
    return f;
}

// Pixels of a region that are drawn in (nearly) the given colour.
int PixelsNear(const QImage& img, const QRect& r, const QColor& c)
{
    int n = 0;
    const QRect in = r.intersected(img.rect());
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (qAbs(p.red() - c.red()) + qAbs(p.green() - c.green()) + qAbs(p.blue() - c.blue()) < 90) ++n;
        }
    return n;
}

// Takes the close requests a page control's owner gets.
class TReceiver : public QWidget {
public:
    QList<std::pair<intptr_t, intptr_t>> Requests;
    bool event(QEvent* e) override
    {
        if (e->type() == fl::TPrivateMessageEvent::EventType()) {
            auto* m = static_cast<fl::TPrivateMessageEvent*>(e);
            if (m->Msg == 0x1713) Requests << std::make_pair(m->WParam, m->LParam);
            return true;
        }
        return QWidget::event(e);
    }
};

// The main window's hook on a monitor of 144 dpi.
class THook144 : public TTabControlStyleHookMain {
public:
    int CurrentPPI() const override { return 144; }
};
} // namespace

TEST_F(ShellTest, MainTabsHaveCloseButtonsButHomeAndAClickClosesThroughTheWindow)
{
    FakeViewLog log;
    QList<FakeView*> views;
    SetManagerFactory([](QWidget* parent) { return new FakeManager(parent); });
    SetViewFactory([&](const TCurFile& f, QWidget* parent) {
        auto* v = new FakeView(f, parent, log);
        views << v;
        return v;
    });
    StartDataModule();
    TfrmMain frm;
    frm.InitializeTab(ClosableFile(QStringLiteral("/data/A.frld")));
    frm.InitializeTab(ClosableFile(QStringLiteral("/data/B.frld")));
    frm.InitializeTab(ClosableFile(QStringLiteral("/data/C.frld")));
    frm.PageControl()->setCurrentIndex(2);
    frm.resize(900, 500);
    frm.show();
    QApplication::processEvents();
    auto* bar = dynamic_cast<TTabControlStyleHookMain*>(frm.PageControl()->tabBar());
    ASSERT_NE(bar, nullptr) << "the main window's tabs are drawn by the main hook";
    ASSERT_EQ(bar->count(), 4);
    EXPECT_FALSE(bar->HasCloseButton(0));
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(bar->HasCloseButton(i)) << i;

    // Drawn: the selected database tab shows the cross in the text colour, Home shows nothing
    // at its right end, and Home's caption has the whole tab.
    const QImage img = bar->grab().toImage();
    const QColor text = bar->palette().color(bar->foregroundRole());
    EXPECT_GT(PixelsNear(img, bar->CloseButtonRect(2), text), 4);
    EXPECT_EQ(PixelsNear(img, bar->CloseButtonRect(0), text), 0);
    EXPECT_EQ(bar->CaptionRect(0), bar->tabRect(0));

    // Clicking Home's right end closes nothing.
    SendClick(bar, bar->CloseButtonRect(0).center());
    EXPECT_EQ(frm.PageControl()->count(), 4);
    EXPECT_EQ(frm.PageControl()->currentIndex(), 0) << "a click there selects Home as any click does";

    // A button on a tab that is not selected: the tab is not selected (nor its database opened)
    // on the way, and the window closes exactly that tab through its usual close path.
    frm.PageControl()->setCurrentIndex(3);
    const int promptsBefore = log.Prompts;
    log.RefuseClose = true; // the view asks and keeps its tab
    SendClick(bar, bar->CloseButtonRect(1).center());
    EXPECT_EQ(frm.PageControl()->count(), 4);
    EXPECT_EQ(frm.PageControl()->currentIndex(), 3);
    log.RefuseClose = false;
    SendClick(bar, bar->CloseButtonRect(1).center());
    ASSERT_EQ(frm.PageControl()->count(), 3);
    EXPECT_EQ(log.Closed, 1);
    EXPECT_EQ(log.Prompts, promptsBefore) << "closing did not open the tab's database";
    EXPECT_EQ(frm.PageControl()->tabText(1).trimmed(), QStringLiteral("B.frld"));
    EXPECT_EQ(frm.PageControl()->tabText(2).trimmed(), QStringLiteral("C.frld"));
    EXPECT_EQ(ActiveView(), frm.ViewOfTab(frm.PageControl()->currentIndex()));
    // A click beside the button, on the caption, selects the tab and closes nothing.
    SendClick(bar, bar->CaptionRect(1).center());
    EXPECT_EQ(frm.PageControl()->count(), 3);
    EXPECT_EQ(frm.PageControl()->currentIndex(), 1);
}

TEST_F(ShellTest, CloseButtonTurnsHotUnderTheMouseAndColdWhenItLeaves)
{
    TReceiver owner;
    auto* tabs = new flPageControlMain::TPageControl(&owner);
    for (const char* name : {"Home", "One.frld        ", "Two.frld        "}) tabs->addTab(new QWidget, QString::fromLatin1(name));
    owner.resize(600, 200);
    tabs->resize(600, 200);
    owner.show();
    QApplication::processEvents();
    TTabControlStyleHookMain* bar = tabs->StyleHook();
    EXPECT_EQ(bar->HotIndex(), -1);
    SendMouse(bar, QEvent::MouseMove, bar->CloseButtonRect(1).center());
    EXPECT_EQ(bar->HotIndex(), 1);
    SendMouse(bar, QEvent::MouseMove, bar->CloseButtonRect(2).center());
    EXPECT_EQ(bar->HotIndex(), 2);
    // The hot button is drawn on its own red square with a white cross.
    const QImage img = bar->grab().toImage();
    EXPECT_GT(PixelsNear(img, bar->CloseButtonRect(2), QColor(0xC4, 0x2B, 0x1C)), 20);
    EXPECT_EQ(PixelsNear(img, bar->CloseButtonRect(1), QColor(0xC4, 0x2B, 0x1C)), 0);
    SendMouse(bar, QEvent::MouseMove, bar->CloseButtonRect(0).center());
    EXPECT_EQ(bar->HotIndex(), -1) << "Home has no button to light up";
    SendMouse(bar, QEvent::MouseMove, bar->CloseButtonRect(1).center());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar, &leave);
    EXPECT_EQ(bar->HotIndex(), -1);
    // The request goes to the owning window, with the index and lParam 0.
    SendClick(bar, bar->CloseButtonRect(2).center());
    ASSERT_EQ(owner.Requests.size(), 1);
    EXPECT_EQ(owner.Requests[0], std::make_pair(intptr_t(2), intptr_t(0)));
}

TEST_F(ShellTest, BrowserTabsCarryCloseButtonsOnTheFirstPageToo)
{
    TReceiver browser;
    auto* tabs = new flPageControlBrowser::TPageControl(&browser);
    tabs->addTab(new QWidget, QStringLiteral("about:blank"));
    tabs->addTab(new QWidget, QStringLiteral("Second page"));
    tabs->setCurrentIndex(1);
    browser.resize(600, 200);
    tabs->resize(600, 200);
    browser.show();
    QApplication::processEvents();
    auto* bar = dynamic_cast<TTabControlStyleHookBrowser*>(tabs->tabBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->HasCloseButton(0));
    EXPECT_TRUE(bar->HasCloseButton(1));
    // The first page's caption leaves room for its button as every other one does.
    EXPECT_EQ(bar->CaptionRect(0).left(), bar->tabRect(0).left() + 4);
    EXPECT_LE(bar->CaptionRect(0).right(), bar->CloseButtonRect(0).left());
    SendClick(bar, bar->CloseButtonRect(0).center());
    ASSERT_EQ(browser.Requests.size(), 1);
    EXPECT_EQ(browser.Requests[0], std::make_pair(intptr_t(0), intptr_t(0)));
    EXPECT_EQ(tabs->currentIndex(), 1) << "the press on the button does not select the page";
    // The main window's twin never asks to close its first tab.
    TReceiver main;
    auto* mainTabs = new flPageControlMain::TPageControl(&main);
    mainTabs->addTab(new QWidget, QStringLiteral("Home"));
    mainTabs->addTab(new QWidget, QStringLiteral("A"));
    main.resize(600, 200);
    mainTabs->resize(600, 200);
    main.show();
    QApplication::processEvents();
    SendClick(mainTabs->tabBar(), mainTabs->StyleHook()->CloseButtonRect(0).center());
    EXPECT_TRUE(main.Requests.isEmpty());
}

TEST_F(ShellTest, TabInsetsScaleWithDpiAndLongCaptionsAreCutBeforeTheButton)
{
    // At 144 dpi: 6 pixels left, 27 right, a 24-pixel button 3 pixels from the edge, the glyph
    // at 108 dpi; Home keeps its whole tab.
    THook144 bar;
    bar.addTab(QStringLiteral("Home"));
    bar.addTab(QStringLiteral("Work.frld        "));
    bar.setCurrentIndex(0);
    bar.resize(500, bar.sizeHint().height());
    const QRect tab = bar.tabRect(1);
    EXPECT_EQ(bar.CaptionRect(1), tab.adjusted(6, 0, -27, 0));
    EXPECT_EQ(bar.CloseButtonRect(1).width(), 24);
    EXPECT_EQ(bar.CloseButtonRect(1).right(), tab.right() - 3);
    EXPECT_EQ(bar.CloseGlyphPPI(), 108);
    EXPECT_EQ(bar.CaptionRect(0), bar.tabRect(0).adjusted(0, -3, 0, 3)) << "selected: grown by 2 scaled";

    // A long caption in a narrow bar: cut in the middle, with both ends kept, inside its
    // rectangle, which ends before the button.
    QWidget owner;
    auto* tabs = new flPageControlMain::TPageControl(&owner);
    tabs->tabBar()->setUsesScrollButtons(false);
    tabs->addTab(new QWidget, QStringLiteral("Home"));
    const QString longName = QStringLiteral("Accounts of the family and of the small business 2026.frld");
    tabs->addTab(new QWidget, longName + QStringLiteral("        "));
    tabs->setCurrentIndex(1);
    owner.resize(260, 120);
    tabs->resize(260, 120);
    owner.show();
    QApplication::processEvents();
    TTabControlStyleHookMain* hook = tabs->StyleHook();
    const QString shown = hook->DisplayedCaption(1);
    ASSERT_NE(shown, longName) << "the tab is too narrow for the whole caption";
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Acc")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".frld")));
    QFont semibold = hook->font();
    semibold.setWeight(QFont::DemiBold);
    EXPECT_LE(QFontMetrics(semibold).horizontalAdvance(shown), hook->CaptionRect(1).width());
    EXPECT_LT(hook->CaptionRect(1).right(), hook->CloseButtonRect(1).left());
    EXPECT_TRUE(hook->rect().contains(hook->CloseButtonRect(1).center())) << "the button stays in view";
}
