#pragma once
// A fresh user for each test: home, data, config and runtime folders in a temporary folder, and
// the option variables back at their defaults.
#include "services/_langman.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flRegistry.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameClipboard.h"
#include "platform/flIdleTime.h"
#include "platform/flSessionMonitor.h"
#include "shell/flMainFrameTray.h"
#include "shell/flShellInterfaces.h"
#include "tools/flOptionsFile.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "../support/PrivateHome.h"
#include "../support/SettingsGuard.h"

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        UsePrivateHome(Home);
        TFLRegistry::SetDefaultFileName(QString());
        Options() = TOptionValues();
        MainFrameUnitInitialization();
        SetViewFactory({});
        SetManagerFactory({});
        // The desktop has a tray: locking hides the window (the no-tray fallback has its own test).
        TrayAvailableProbe() = [] { return true; };
        SavedWarning = TfrmMain::WarningProbe();
        TfrmMain::WarningProbe() = [this](const QString& text) { Warned << text; };
        // Nobody answers the access prompt here: further access is refused. The session's idle
        // time and its lock events stay out of the tests unless one fakes them.
        SetAccessPermissionPrompt([] { return false; });
        TfrmMain::IdleSourceProbe() = [] { return static_cast<fl::IIdleSource*>(nullptr); };
        TfrmMain::SessionMonitorProbe() = [] { return std::unique_ptr<fl::TSessionMonitor>(); };
    }
    void TearDown() override
    {
        Dm.reset();
        MainFrameUnitFinalization();
        SetViewFactory({});
        SetManagerFactory({});
        Options() = TOptionValues();
        TfrmMain::WarningProbe() = SavedWarning;
        TrayAvailableProbe() = nullptr;
        SetAccessPermissionPrompt(nullptr);
        TfrmMain::IdleSourceProbe() = nullptr;
        TfrmMain::SessionMonitorProbe() = nullptr;
    }
    // Closes the next message box (offscreen nobody clicks) and remembers its text.
    void AnswerNextMessageBox()
    {
        QTimer::singleShot(50, &Guard, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                BoxText = w->findChild<QWidget*>(QStringLiteral("qt_msgbox_label"))
                              ? w->findChild<QWidget*>(QStringLiteral("qt_msgbox_label"))->property("text").toString()
                              : QString();
                w->close();
            } else {
                AnswerNextMessageBox();
            }
        });
    }
    // The shared data module as the program start makes it: options loaded from the data folder.
    // A second call stands for the next start of the program.
    TFLIniFile* StartDataModule()
    {
        Dm.reset();
        RegisterOptionsLoader();
        Dm = std::make_unique<TdmStorage>();
        return Dm->IniFileObject();
    }
    QString Env(const char* var) const { return Home.filePath(QString::fromLatin1(var)); }

    QTemporaryDir Home;
    TStorageLocationsGuard Locations; // restored after TearDown
    QObject Guard; // pending answers end with the test
    QString BoxText;
    QStringList Warned; // warnings of the command-line open
    std::function<void(const QString&)> SavedWarning;
    std::unique_ptr<TdmStorage> Dm;
};
