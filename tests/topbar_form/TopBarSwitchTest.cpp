// The switch from the main window into the top bar and back through the registered factory, the
// hot key, the commands that reach the main window and the view, and Close.
#include "../views/EntryOpsEnv.h"

#include "shell/flMainFrameHotKeys.h"
#include "views/topbar/flCustomizeToolbar.h"
#include "views/topbar/flTopBar.h"

#include <QFileInfo>
#include <QListWidget>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>
#include <QTabWidget>

namespace {

class TopBarSwitch : public EntryOpsTest {
protected:
    void SetUp() override
    {
        EntryOpsTest::SetUp();
        RegisterTopBar();
    }
    void TearDown() override
    {
        TopBarAutomationProbe() = nullptr;
        CustomizeTopBarPresenter() = nullptr;
        if (Frm) Frm->FreeTopBar();
        Pump();
        SetTopBarFactory({});
        SetTopBarRebuilding(false);
        TopBarActive = false;
        IsMinimized = false;
        EntryOpsTest::TearDown();
    }
    TfrmTopBar* Bar() { return TopBarWindow() ? qobject_cast<TfrmTopBar*>(TopBarWindow()->Widget()) : nullptr; }
};

TEST_F(TopBarSwitch, MainWindowSwitchesIntoTheTopBarAndBack)
{
    TMainView* view = Open(QStringLiteral("team.frld"));
    ASSERT_NE(view, nullptr);
    Main().ShowMainWindow();
    Main().TopBarMode();
    ASSERT_TRUE(TopBarActive);
    TfrmTopBar* bar = Bar();
    ASSERT_NE(bar, nullptr) << "the registered factory makes the real top bar";
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(Main().isVisible());
    EXPECT_EQ(bar->WorkingFile, view->WorkingFile()) << "filled from the selected view's database";
    EXPECT_EQ(TopBarForm(), bar);
    EXPECT_FALSE(bar->FullScreen);

    // Restore on the bar ends the top-bar mode; the bar is freed after its own event.
    QPointer<TfrmTopBar> gone(bar);
    bar->acRestore->trigger();
    EXPECT_FALSE(TopBarActive);
    EXPECT_TRUE(Main().isVisible());
    EXPECT_FALSE(bar->RefreshTimer->isActive());
    Pump();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(TopBarForm(), nullptr);
}

TEST_F(TopBarSwitch, HotKeySwitchesIntoTheBarAndTheShowKeyBack)
{
    Main().ShowMainWindow();
    EXPECT_TRUE(TopBarFactory()) << "the hot key is grabbed once a factory is registered";
    Main().WMHotKey(hkTopBar);
    ASSERT_TRUE(TopBarActive);
    ASSERT_NE(Bar(), nullptr);
    EXPECT_EQ(Bar()->WorkingFile, nullptr) << "the Home tab fills no database";
    EXPECT_FALSE(Main().isVisible());
    Main().WMHotKey(hkShowHide);
    EXPECT_FALSE(TopBarActive);
    EXPECT_TRUE(Main().isVisible());
}

TEST_F(TopBarSwitch, DockedBarSpansTheWorkAreaAtTheChosenEdge)
{
    Main().ShowMainWindow();
    for (int mode : {1, 2}) {
        Options().TopBarMode = uint8_t(mode);
        Options().TopBarAutoHide = false;
        Main().TopBarMode();
        TfrmTopBar* bar = Bar();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->FullScreen);
        EXPECT_EQ(bar->Side(), mode == 1 ? abeTop : abeBottom);
        const QRect area = bar->WorkArea();
        EXPECT_EQ(bar->geometry().width(), area.width()) << mode;
        EXPECT_EQ(bar->geometry().height(), bar->DefaultBarHeight()) << mode;
        if (mode == 1) EXPECT_EQ(bar->geometry().top(), area.top());
        else EXPECT_EQ(bar->geometry().bottom(), area.bottom());
        Main().NormalMode();
        Pump();
    }
}

// A change of the display settings keeps a docked bar (the main window stays hidden) and the flag
// it raised is spent: the next Restore leaves the top bar.
TEST_F(TopBarSwitch, DisplayChangeKeepsTheDockedBarOnceAndRestoreThenLeaves)
{
    Main().ShowMainWindow();
    Options().TopBarMode = 1;
    Options().TopBarAutoHide = false;
    Main().TopBarMode();
    TfrmTopBar* bar = Bar();
    ASSERT_NE(bar, nullptr);
    bar->WMDisplayChange();
    Pump();
    EXPECT_TRUE(TopBarActive);
    EXPECT_EQ(Bar(), bar);
    EXPECT_FALSE(Main().isVisible());
    EXPECT_FALSE(TopBarRebuilding());
    EXPECT_TRUE(bar->FullScreen);
    bar->acRestore->trigger();
    EXPECT_FALSE(TopBarActive);
    EXPECT_TRUE(Main().isVisible());

    // A floating bar ignores the change.
    Options().TopBarMode = 0;
    Main().TopBarMode();
    ASSERT_NE(Bar(), nullptr);
    Bar()->WMDisplayChange();
    EXPECT_TRUE(TopBarActive);
    EXPECT_FALSE(TopBarRebuilding());
}

TEST_F(TopBarSwitch, CommandsReachTheMainWindowAndTheView)
{
    TMainView* view = Open(QStringLiteral("team.frld"));
    ASSERT_NE(view, nullptr);
    Main().ShowMainWindow();
    Main().TopBarMode();
    TfrmTopBar* bar = Bar();
    ASSERT_NE(bar, nullptr);
    // Database Manager: back to the main window on its first tab.
    bar->acOpenList->trigger();
    EXPECT_FALSE(TopBarActive);
    EXPECT_EQ(Main().PageControl()->currentIndex(), 0);
    EXPECT_TRUE(Main().isVisible());

    Main().PageControl()->setCurrentWidget(view->ParentTab);
    Pump();
    Main().TopBarMode();
    bar = Bar();
    ASSERT_NE(bar, nullptr);
    // Lock: the main window's lock frees the bar and locks the view.
    bar->acLock->trigger();
    Pump();
    EXPECT_EQ(TopBarWindow(), nullptr);
    EXPECT_TRUE(view->IsLocked());
}

// Close never drops changes: they are saved with "AutoSave", otherwise the view asks; with
// "CloseAsMinimize" it only minimizes unless an automation client is connected.
TEST_F(TopBarSwitch, CloseKeepsChangesAndHonoursCloseAsMinimize)
{
    TMainView* view = Open(QStringLiteral("team.frld"));
    ASSERT_NE(view, nullptr);
    const QString file = view->CurFile.LocalFileName;
    Main().ShowMainWindow();
    QSignalSpy closed(&Main(), &TfrmMain::Closed);

    // Close as minimize: the bar goes, the client stays.
    Options().CloseAsMinimize = true;
    Main().TopBarMode();
    ASSERT_NE(Bar(), nullptr);
    Bar()->acClose->trigger();
    EXPECT_TRUE(IsMinimized);
    EXPECT_FALSE(Bar()->isVisible());
    EXPECT_EQ(closed.count(), 0);
    Main().NormalMode();
    Pump();

    // Without "AutoSave" the view asks; Cancel keeps everything.
    Options().CloseAsMinimize = false;
    Options().AutoSave = false;
    Main().TopBarMode();
    view->SetModified(true);
    Answer = mrCancel;
    Asked.clear();
    Bar()->acClose->trigger();
    EXPECT_EQ(Asked.size(), 1);
    EXPECT_TRUE(view->Modified());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(Bar()->isVisible());

    // An automation client: Close ends the client even with "CloseAsMinimize", and "AutoSave"
    // saves the changes first without a question.
    Options().CloseAsMinimize = true;
    Options().AutoSave = true;
    TopBarAutomationProbe() = [] { return true; };
    const QDateTime before = QFileInfo(file).lastModified();
    Asked.clear();
    QTest::qWait(20);
    Bar()->acClose->trigger();
    EXPECT_TRUE(Asked.isEmpty());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_GT(QFileInfo(file).lastModified(), before) << "saved before the end";
}

// Customize from the bar: Save stores the edited layout, any other end leaves it to the hide.
TEST_F(TopBarSwitch, CustomizeStoresTheLayoutOnSave)
{
    Main().ShowMainWindow();
    Main().TopBarMode();
    TfrmTopBar* bar = Bar();
    ASSERT_NE(bar, nullptr);
    CustomizeTopBarPresenter() = [](TfrmCustomizeTopBar& d) {
        d.lbCurrent->setCurrentRow(0);
        d.btnRemoveClick();
        return int(QDialog::Accepted);
    };
    bar->acCustomize->trigger();
    EXPECT_FALSE(bar->tbModify->isVisibleTo(bar->ToolBar1));
    bool modifyShown = true;
    for (const TTopBarButton& slot : Options().TopBarLayout)
        if (slot.Id == tagModify) modifyShown = slot.Visible;
    EXPECT_FALSE(modifyShown) << "stored at once";

    CustomizeTopBarPresenter() = [](TfrmCustomizeTopBar& d) {
        d.lbCurrent->setCurrentRow(0);
        d.btnRemoveClick();
        return int(QDialog::Rejected);
    };
    bar->acCustomize->trigger();
    bool userShown = false;
    for (const TTopBarButton& slot : Options().TopBarLayout)
        if (slot.Id == tagUser) userShown = slot.Visible;
    EXPECT_TRUE(userShown) << "not stored without Save";
    Main().NormalMode();
    for (const TTopBarButton& slot : Options().TopBarLayout)
        if (slot.Id == tagUser) userShown = slot.Visible;
    EXPECT_FALSE(userShown) << "stored when the bar hides";
}

} // namespace
