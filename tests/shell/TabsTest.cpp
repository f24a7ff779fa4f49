#include "ShellTestEnv.h"
#include "../fakes/FakeShellPeers.h"
#include "../support/ShownMenuItems.h"

#include "services/flIniFile.h"
#include "shell/flMainFrame.h"
#include "shell/flProgramStart.h"
#include "platform/flMessages.h"

#include <QMenu>
#include <QTabWidget>

namespace {
struct Peers {
    FakeViewLog Log;
    FakeManager* Manager = nullptr;
    QList<FakeView*> Views;
    QMap<QString, TCurFile> Recent;
    // The recent list holds names as the program stores them.
    void AddRecent(const QString& name);
    void Register()
    {
        SetManagerFactory([this](QWidget* parent) {
            Manager = new FakeManager(parent);
            Manager->Recent = Recent;
            return Manager;
        });
        SetViewFactory([this](const TCurFile& f, QWidget* parent) {
            auto* v = new FakeView(f, parent, Log);
            Views << v;
            return v;
        });
    }
};
TCurFile File(const QString& name, TFileLocation location = flLocal)
{
    TCurFile f;
    f.DisplayFileName = f.LocalFileName = name;
    f.Location = location;
    return f;
}
void Peers::AddRecent(const QString& name) { Recent.insert(MakeProgramRelativePath(name), File(name)); }
} // namespace

TEST_F(ShellTest, SessionTabsComeBackWithCaptionsAndOpenWhenSelected)
{
    Peers p;
    p.AddRecent(QStringLiteral("/data/Work.frld"));
    p.AddRecent(QStringLiteral("/data/Home.frld"));
    p.Register();
    TFLIniFile* ini = StartDataModule();
    Options().StoreSession = true;
    {
        TfrmMain frm;
        frm.InitializeTab(File(QStringLiteral("/data/Work.frld")));
        frm.InitializeTab(File(QStringLiteral("/data/Home.frld")));
        frm.PageControl1Change();
        EXPECT_TRUE(frm.close());
    }
    // The next start reads the session from the options file the close wrote.
    const TFLIniFile onDisk(ini->FileName());
    EXPECT_EQ(onDisk.ReadString(QStringLiteral("Session"), QStringLiteral("tab_1"), {}), QStringLiteral("/data/Work.frld"));
    EXPECT_EQ(onDisk.ReadString(QStringLiteral("Session"), QStringLiteral("tab_2"), {}), QStringLiteral("/data/Home.frld"));
    Options() = TOptionValues();
    StartDataModule();
    ASSERT_TRUE(Options().StoreSession) << "the option came back from the file";

    p.Log = {};
    TfrmMain frm;
    QTabWidget* tabs = frm.PageControl();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Work.frld        "));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Home.frld        "));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(ActiveView(), nullptr);
    EXPECT_EQ(p.Log.Prompts, 0) << "nothing is opened before its tab is selected";
    tabs->setCurrentIndex(2); // as a click on the tab does
    EXPECT_EQ(p.Log.Prompts, 1);
    EXPECT_EQ(ActiveView()->CurFileDisplayName(), QStringLiteral("/data/Home.frld"));
    // Only the selected view's commands run; it lays out its bars.
    ASSERT_EQ(p.Views.size(), 4);
    EXPECT_TRUE(p.Views[2]->Suspended);
    EXPECT_FALSE(p.Views[3]->Suspended);
    EXPECT_GT(p.Views[3]->BarsUpdated, 0);
    EXPECT_GT(p.Views[3]->MenusBuilt, 0);
    // With a view the view's commands drive the menu items, their keys included; an item keeps
    // its own caption with its access key.
    EXPECT_FALSE(frm.MenuItem(QStringLiteral("miClose"))->isEnabled()); // the fake has no acClose
    EXPECT_TRUE(frm.MenuItem(QStringLiteral("miSave"))->isEnabled());
    QAction* save = p.Views[3]->Widget()->findChild<QAction*>(QStringLiteral("acSaveList"));
    QMenu* file = frm.MenuItem(QStringLiteral("miFile"))->menu();
    const auto shownSave = [&] {
        for (const fl::test::TShownMenuItem& item : fl::test::ShownMenuItems(file))
            if (item.Action == frm.MenuItem(QStringLiteral("miSave"))) return item.Caption + QStringLiteral(" | ") + item.Key;
        return QString();
    };
    save->setText(QStringLiteral("Save now"));
    save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(shownSave(), QStringLiteral("&Save | Ctrl+S"));
    save->setVisible(false);
    EXPECT_FALSE(frm.MenuItem(QStringLiteral("miSave"))->isVisible());
    // Back on Home the item is the window's own again: shown, disabled, with its own caption and no key.
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(frm.MenuItem(QStringLiteral("miSave"))->isVisible());
    EXPECT_FALSE(frm.MenuItem(QStringLiteral("miSave"))->isEnabled());
    EXPECT_EQ(shownSave(), QStringLiteral("&Save | "));
    save->setText(QString());
    save->setVisible(true);
    tabs->setCurrentIndex(2);
    tabs->setCurrentIndex(2);
    frm.PageControl1Change();
    EXPECT_EQ(p.Log.Prompts, 1) << "a second selection does not ask again";
    EXPECT_TRUE(frm.Action(QStringLiteral("acLockAll"))->isEnabled()) << "a database is open";
}

TEST_F(ShellTest, SessionOffErasesTheSectionAndMissingRecentItemsAreSkipped)
{
    Peers p;
    p.AddRecent(QStringLiteral("/data/Kept.frld"));
    p.Register();
    TFLIniFile* ini = StartDataModule();
    Options().StoreSession = true;
    ini->WriteString(QStringLiteral("Session"), QStringLiteral("tab_1"), QStringLiteral("/data/Gone.frld"));
    ini->WriteString(QStringLiteral("Session"), QStringLiteral("tab_2"), QStringLiteral("/data/Kept.frld"));
    TfrmMain frm;
    EXPECT_EQ(frm.PageControl()->count(), 2);
    Options().StoreSession = false;
    EXPECT_TRUE(frm.close());
    EXPECT_FALSE(ini->SectionExists(QStringLiteral("Session")));
}

TEST_F(ShellTest, ClosingTabsFindersAndRefusedClose)
{
    Peers p;
    p.Register();
    StartDataModule();
    TfrmMain frm;
    TCurFile a = File(QStringLiteral("/data/A.frld"));
    a.FileStorageUUID = QStringLiteral("loc-A");
    frm.InitializeTab(a);
    frm.InitializeTab(File(QStringLiteral("fl-server://srv:25019/data/db/B.frld"), flFRDServer));
    frm.InitializeTab(File(QStringLiteral("/data/C.frld")));
    p.Views[0]->FLoaded = true;
    frm.PageControl()->setCurrentIndex(1);
    frm.PageControl1Change();
    // One spelling of a path: cleaned and absolute, with case (two files on Linux).
    EXPECT_NE(frm.FindTabByDisplayName(QStringLiteral("/data/x/../A.frld")), nullptr);
    EXPECT_EQ(frm.FindTabByDisplayName(QStringLiteral("/DATA/a.frld")), nullptr);
    EXPECT_EQ(frm.FindServerFrame(QStringLiteral("b.FRLD")), frm.ViewOfTab(2));
    EXPECT_EQ(frm.FindFrameByFingerprint(QStringLiteral("fp-/data/A.frld")), frm.ViewOfTab(1));
    EXPECT_EQ(frm.FindFrameByFingerprint(QStringLiteral("fp-/data/C.frld")), nullptr) << "C is not loaded";
    // A locked database is still found by the name it had.
    frm.ViewOfTab(1)->LockView();
    EXPECT_NE(frm.FindTabByDisplayName(QStringLiteral("/data/A.frld")), nullptr);

    // Manager messages: select a location; refresh the selected view's location.
    fl::SendPrivateMessage(&frm, 0x1714, 274);
    EXPECT_EQ(p.Manager->SelectedLocation, 274);
    fl::SendPrivateMessage(&frm, 0x1715);
    EXPECT_EQ(p.Manager->Refreshed, QStringList{QStringLiteral("loc-A")});

    // Close-tab message with wParam 0 closes the selected tab and selects the last one.
    fl::SendPrivateMessage(&frm, 0x1713, 0);
    EXPECT_EQ(frm.PageControl()->count(), 3);
    EXPECT_EQ(frm.PageControl()->currentIndex(), 2);
    // The forced sign-off closes the online server tabs; an offline copy keeps its changes.
    TCurFile offline = File(QStringLiteral("/data/db/E.frld"), flFRDServer);
    offline.Offline = true;
    frm.InitializeTab(offline);
    frm.CloseServerTabs();
    ASSERT_EQ(frm.PageControl()->count(), 3);
    EXPECT_EQ(frm.ViewOfTab(2)->CurrentFile().LocalFileName, QStringLiteral("/data/db/E.frld"));
    frm.CloseFrame(frm.ViewOfTab(2));
    EXPECT_EQ(frm.PageControl()->count(), 2);

    // A view that refuses keeps the client running.
    frm.InitializeTab(File(QStringLiteral("/data/D.frld")));
    p.Log.RefuseClose = true;
    EXPECT_FALSE(frm.close());
    EXPECT_EQ(frm.PageControl()->count(), 3);
    p.Log.RefuseClose = false;
    EXPECT_TRUE(frm.close());
    EXPECT_EQ(frm.PageControl()->count(), 1);
}
