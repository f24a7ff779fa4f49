#include "ShellTestEnv.h"
#include "../fakes/FakeShellPeers.h"

#include "services/flIniFile.h"
#include "services/flSettingsContainer.h"
#include "shell/flMainFrame.h"
#include "shell/flProgramStart.h"
#include "services/_langman.h"
#include "services/flUtilitiesClipboard.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>

namespace {
QString DataFile(const QString& name) { return DataFolder() + QLatin1Char('/') + name; }
} // namespace

TEST_F(ShellTest, FreshStartCreatesFoldersRegistryAndClosingWritesOptions)
{
    auto ini = LoadProgramOptions();
    {
        TfrmMain frm(*ini);
        ASSERT_FALSE(frm.CreationAborted());
        EXPECT_TRUE(DataFolder().startsWith(Env("XDG_DATA_HOME")));
        for (const char* sub : {"Temp", "OIDC"}) {
            const QFileInfo fi(DataFile(QString::fromLatin1(sub)));
            EXPECT_TRUE(fi.isDir()) << sub;
            EXPECT_EQ(fi.permissions() & 0x0077, QFileDevice::Permissions()) << "others may read " << sub;
        }
        // The default database folder and its backup folder, below the user's documents.
        EXPECT_TRUE(QFileInfo(Env("HOME") + QStringLiteral("/Documents/Ferrolock Keep/Backup")).isDir());
        EXPECT_EQ(LocalCopyFolders().Network, Env("HOME") + QStringLiteral("/Documents/Ferrolock Keep/Network"));
        TFLRegistry reg;
        EXPECT_EQ(reg.ReadInteger(QString(), QStringLiteral("RunCounter"), 0), 1);
        EXPECT_EQ(reg.ReadString(QString(), QStringLiteral("ExePath"), QString()), ProgramFileName());
        EXPECT_TRUE(reg.ValueExists(QString(), QStringLiteral("ActiveLanguage")));
        EXPECT_TRUE(frm.isVisible());
        Options().ClipDel = 33; // a changed option reaches the file at close
        EXPECT_TRUE(frm.close());
    }
    EXPECT_TRUE(QFileInfo::exists(DataFile(OptionsFileName)));
    const QFileInfo settings(UserSettingsFileName(DataFile(OptionsFileName)));
    EXPECT_TRUE(settings.exists()) << settings.filePath().toStdString();
    EXPECT_EQ(settings.permissions() & 0x0077, QFileDevice::Permissions()) << "the settings file is the user's alone";
    TFLIniFile back(DataFile(OptionsFileName));
    EXPECT_EQ(back.ReadInteger(QStringLiteral("Options"), QStringLiteral("ClipDel"), 0), 33);
    EXPECT_TRUE(back.SectionExists(QStringLiteral("Main")));

    // The second start counts on.
    auto ini2 = LoadProgramOptions();
    { TfrmMain frm(*ini2); }
    EXPECT_EQ(TFLRegistry().ReadInteger(QString(), QStringLiteral("RunCounter"), 0), 2);
}

TEST_F(ShellTest, PortableRunWritesNoRegistryValues)
{
    SetPortable(true);
    auto ini = LoadProgramOptions();
    { TfrmMain frm(*ini); }
    SetPortable(false);
    EXPECT_FALSE(QFileInfo::exists(TFLRegistry::DefaultFileName()));
}

TEST_F(ShellTest, OpenSSLOtherThanVersion3StopsTheStart)
{
    auto& probe = TfrmMain::OpenSSLVersionProbe();
    const auto saved = probe;
    probe = [] { return 0x1010107fUL; };
    auto ini = LoadProgramOptions();
    AnswerNextMessageBox();
    TfrmMain frm(*ini);
    probe = saved;
    EXPECT_TRUE(frm.CreationAborted());
    EXPECT_EQ(BoxText, QStringLiteral("Failed to load OpenSSL Library."));
    EXPECT_EQ(frm.PageControl(), nullptr);
}

TEST_F(ShellTest, CloseAsMinimizeMinimizesButExitCloses)
{
    auto ini = LoadProgramOptions();
    Options().CloseAsMinimize = true;
    TfrmMain frm(*ini);
    EXPECT_FALSE(frm.close());
    EXPECT_TRUE(frm.isMinimized() || frm.windowState().testFlag(Qt::WindowMinimized));
    frm.Action(QStringLiteral("acExit"))->trigger();
    EXPECT_FALSE(frm.isVisible());
}

TEST_F(ShellTest, HomeTabMenusTitleBarAndStatusBar)
{
    auto ini = LoadProgramOptions();
    TfrmMain frm(*ini);
    frm.resize(1200, 800);
    QApplication::processEvents();
    EXPECT_EQ(frm.PageControl()->count(), 1);
    EXPECT_EQ(frm.PageControl()->tabText(0), QStringLiteral("   Home   "));
    // Without a manager the Home tab says so instead of pretending.
    EXPECT_NE(frm.findChild<QLabel*>(QStringLiteral("lblNoManager")), nullptr);
    for (const char* item : {"miClose", "miAddEntry", "miOpenURLwith", "miTANs", "miSave", "miModify"})
        EXPECT_FALSE(frm.MenuItem(QString::fromLatin1(item))->isEnabled()) << item;
    for (const char* item : {"miEdit", "miFolder", "miEntry", "miSearch"})
        EXPECT_TRUE(frm.MenuItem(QString::fromLatin1(item))->isEnabled()) << item;
    EXPECT_FALSE(frm.Action(QStringLiteral("acLockAll"))->isEnabled());
    EXPECT_FALSE(frm.Action(QStringLiteral("acOptions"))->isEnabled());
    EXPECT_EQ(frm.Action(QStringLiteral("acOptions"))->statusTip(), QStringLiteral("Not available yet."));
    EXPECT_EQ(frm.StatusPanel(0)->text(), QStringLiteral("Ferrolock Keep 19"));
    QStatusTipEvent hint(QStringLiteral("Not available yet."));
    QApplication::sendEvent(&frm, &hint);
    EXPECT_EQ(frm.StatusPanel(0)->text(), QStringLiteral("Not available yet."));
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(&frm, &none);
    EXPECT_EQ(frm.StatusPanel(0)->text(), QStringLiteral("Ferrolock Keep 19"));
    // Panels 0 and 1 share the width the fixed panels leave.
    EXPECT_EQ(frm.StatusPanel(0)->width(), frm.StatusPanel(1)->width());
    EXPECT_GT(frm.StatusPanel(0)->width(), 100);
    // Eight menus in the title bar's tool bar, to the right of the product name.
    EXPECT_EQ(frm.MenuToolBar()->actions().size(), 8);
    EXPECT_GT(frm.MenuToolBar()->geometry().left(), 48);
    // Separators are never clickable.
    for (QAction* a : frm.MenuItem(QStringLiteral("miFile"))->menu()->actions()) {
        if (a->isSeparator()) {
            EXPECT_FALSE(a->isEnabled());
        }
    }
    // The status bar follows its option.
    frm.Action(QStringLiteral("acShowStatusbar"))->trigger();
    EXPECT_FALSE(Options().StatusbarVisible);
    EXPECT_FALSE(frm.statusBar()->isVisible());
}

TEST_F(ShellTest, ThemeSwitchRepaintsAccentColourAndManagerHeader)
{
    FakeManager* manager = nullptr;
    SetManagerFactory([&manager](QWidget* parent) { return manager = new FakeManager(parent); });
    Options().ColorTheme = 1;
    auto ini = LoadProgramOptions();
    Options().ColorTheme = 1;
    TfrmMain frm(*ini);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(frm.AccentColor(), QStringLiteral("#0D4E88"));
    EXPECT_EQ(manager->Accent, QStringLiteral("#0D4E88"));
    frm.UpdateStyleColors(true);
    EXPECT_EQ(frm.AccentColor(), QStringLiteral("#030A14"));
    EXPECT_EQ(manager->Accent, QStringLiteral("#030A14"));
}

TEST_F(ShellTest, FailingSettingsWriteAtCloseStillClearsOurClipboard)
{
    auto ini = LoadProgramOptions();
    auto frm = std::make_unique<TfrmMain>(*ini);
    CopyTextToClipboard(QStringLiteral("s3cret-value"));
    ASSERT_TRUE(ClipboardHoldsOurText());
    // Neither the settings nor the options file can be replaced: folders stand in their place.
    ASSERT_TRUE(QDir().mkpath(DataFile(OptionsFileName)));
    ASSERT_TRUE(QDir().mkpath(UserSettingsFileName(DataFile(OptionsFileName))));
    EXPECT_TRUE(frm->close());
    AnswerNextMessageBox();
    frm.reset();
    EXPECT_FALSE(BoxText.isEmpty()) << "the failure is reported once ";
    EXPECT_FALSE(ClipboardHoldsOurText());
    EXPECT_NE(QGuiApplication::clipboard()->text(), QStringLiteral("s3cret-value"));
}

TEST_F(ShellTest, HandOverIsDroppedWhileAModalDialogIsOpen)
{
    auto ini = LoadProgramOptions();
    TfrmMain frm(*ini);
    Options().LastFile = QStringLiteral("before");
    BeginModalDialog();
    EXPECT_EQ(frm.WMCopyData(MakeCommandLineBuffer({QStringLiteral("/d/x.frld")})), 0);
    EndModalDialog();
    EXPECT_EQ(Options().LastFile, QStringLiteral("before"));
    EXPECT_EQ(ModalDialogCount(), 0);
}
