// The switch from the main window into the top bar and back through the registered factory, the
// hot key, the commands that reach the main window and the view, and Close.
#include "../views/EntryOpsEnv.h"

#include "shell/flEditingSeams.h"
#include "shell/flMainFrameHotKeys.h"
#include "shell/flMainFrameTray.h"
#include "views/topbar/flCustomizeToolbar.h"
#include "views/topbar/flTopBar.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QScopeGuard>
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
        ForgetTopBar();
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
    // The file's time is set back, so a save shows as a later time however fast it follows.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    const QDateTime before = QFileInfo(file).lastModified();
    Asked.clear();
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

// While the bar stands for the main window it shows what changes in its database: entries added
// through its own New Password or by another road, and a folder renamed in the view.
TEST_F(TopBarSwitch, BarShowsChangesOfItsDatabase)
{
    TMainView* view = Open(QStringLiteral("team.frld"));
    ASSERT_NE(view, nullptr);
    TInfo2Item* work = AddFolder(Db()->Passwords(), QStringLiteral("Work"));
    Db()->AddToIndex(work);
    view->BuildTree();
    TEntryEditors editors;
    editors.EditNewEntry = [](QWidget*, IEntryEditingView*, TInfo2Item* item) {
        item->SetID(QStringLiteral("Typed"));
        return true;
    };
    SetEntryEditors(editors);
    Main().ShowMainWindow();
    Main().TopBarMode();
    TfrmTopBar* bar = Bar();
    ASSERT_NE(bar, nullptr);
    bar->vtFoldersNodeClick(bar->FindFolderNode(&work->SubItems()));
    ASSERT_EQ(bar->cbFolder->currentText(), QStringLiteral("Work"));
    auto picker = [bar] {
        QStringList texts;
        for (int i = 0; i < bar->cbEntry->count(); ++i) texts << bar->cbEntry->itemText(i);
        return texts;
    };

    // Stored by another road (an add-on or the automation): the bar's folder lists it.
    auto stored = std::make_unique<TInfo2Item>(nullptr);
    stored->SetID(QStringLiteral("Stored"));
    view->DoCreateNewEntry(&work->SubItems(), std::move(stored));
    Pump();
    EXPECT_EQ(J(picker()), J({QStringLiteral("Stored")}));

    // New Password on the bar: listed and chosen.
    bar->acNewPassword->trigger();
    Pump();
    EXPECT_EQ(J(picker()), J({QStringLiteral("Stored"), QStringLiteral("Typed")}));
    EXPECT_EQ(bar->cbEntry->currentText(), QStringLiteral("Typed"));
    ASSERT_NE(bar->SelectedItem(), nullptr);
    EXPECT_EQ(bar->SelectedItem()->Collection(), &work->SubItems());

    // An entry changed elsewhere shows its new description in the picker.
    TInfo2Item* typed = bar->SelectedItem();
    typed->SetID(QStringLiteral("Retyped"));
    view->DoUpdateEntry(typed);
    Pump();
    EXPECT_EQ(J(picker()), J({QStringLiteral("Stored"), QStringLiteral("Retyped")}));

    // Renamed in the view's folder tree.
    ASSERT_TRUE(view->vtFoldersNewText(view->Display->FindFolderNode(&work->SubItems()), QStringLiteral("Office")));
    Pump();
    EXPECT_EQ(bar->cbFolder->currentText(), QStringLiteral("Office"));
    EXPECT_EQ(bar->FFolderModel->GetFolderCellText(bar->FindFolderNode(&work->SubItems())), QStringLiteral("Office"));
    Main().NormalMode();
    Pump();
}

// Back from the bar the view shows the folder and entry the bar had chosen, in that folder's list
// mode: the recycle bin as the recycle bin, and a folder chosen after it as a folder whose
// entries Delete moves to the recycle bin.
TEST_F(TopBarSwitch, BackFromTheBarTheViewShowsTheBarsChoice)
{
    TMainView* view = Open(QStringLiteral("team.frld"));
    ASSERT_NE(view, nullptr);
    TInfo2Item* work = AddFolder(Db()->Passwords(), QStringLiteral("Work"));
    TInfo2Item* mail = work->SubItems().AddEntry(icPassword);
    mail->SetID(QStringLiteral("Mail"));
    TInfo2Item* gone = Db()->TrashCan().AddEntry(icPassword);
    gone->SetID(QStringLiteral("Gone"));
    Db()->RebuildIndex();
    Db()->RecycleKeepNumber = 1000;
    view->BuildTree();
    SelectFolder(&Db()->Passwords());
    Main().ShowMainWindow();
    auto shownMode = [view] {
        const TNodeFolder* node = view->Display->FolderModel()->NodeData(view->Display->SelectedFolderNode());
        return node ? node->Mode : TViewMode(-1);
    };
    TInfo2Item* top = Db()->Passwords().Find(QStringLiteral("Entry 0"));
    ASSERT_NE(top, nullptr);
    auto listed = [view](const TInfo2Item* item) { return view->Display->FindEntryNode(item).isValid(); };

    // The recycle bin chosen on the bar: the view shows the recycle bin.
    Main().TopBarMode();
    ASSERT_NE(Bar(), nullptr);
    Bar()->vtFoldersNodeClick(Bar()->FFolderModel->FindModeNode(vmTrash));
    Main().NormalMode();
    Pump();
    EXPECT_EQ(shownMode(), vmTrash);
    EXPECT_EQ(view->Display->CurrentListMode, vmTrash);
    EXPECT_TRUE(listed(gone));
    EXPECT_FALSE(listed(top));

    // The recycle bin, then a folder and its entry: the view shows them; Delete asks to move the
    // entry to the recycle bin and does so.
    Main().TopBarMode();
    ASSERT_NE(Bar(), nullptr);
    Bar()->vtFoldersNodeClick(Bar()->FFolderModel->FindModeNode(vmTrash));
    Bar()->DoLocateInfoItem(mail);
    Main().NormalMode();
    Pump();
    EXPECT_EQ(view->Display->ActiveInfoItems(), &work->SubItems());
    EXPECT_EQ(view->Display->CurrentListMode, vmNormal);
    EXPECT_TRUE(listed(mail));
    EXPECT_FALSE(listed(gone));
    EXPECT_FALSE(listed(top));
    EXPECT_EQ(view->ActiveInfoItem(), mail);
    SetWarning12(false);
    Answer = mrYes;
    Asked.clear();
    ASSERT_TRUE(Trigger("acDelete"));
    EXPECT_EQ(J(Asked), J({QStringLiteral("Are you sure you want to move this item to the Recycle Bin?")}));
    EXPECT_EQ(mail->Collection(), &Db()->TrashCan());
}

} // namespace
