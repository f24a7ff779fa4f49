#pragma once
// The client's main window: a title bar in the accent colour with the main menu drawn in a tool
// bar, the Home tab with the storage-location manager, one tab per open database, and a status
// bar of five panels. Its constructor brings the whole client up in order; closing saves the
// session, the options and the settings.
#include "shell/flShellInterfaces.h"

#include <QByteArray>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;
class TFLIniFile;

namespace fl {
class TPrivateMessageEvent;
}

// Globals of the command line and the hand-over, read by the opening of databases.
QString& CmdLineEntry();
QString& CmdLineStorageId();

// The view of the selected tab; null on the Home tab.
IDatabaseView* ActiveView();

class TTitleBarPanel;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Runs the creation steps; the options file object belongs to the caller (the data module)
    // and outlives the window. CreationAborted() tells whether the client must end.
    explicit TfrmMain(TFLIniFile& optionsFile, const QStringList& parameters = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    bool CreationAborted() const { return FCreationAborted; }

    // Hand-over from a later start: the 1,024-byte command-line block; result 1 when taken.
    int WMCopyData(const QByteArray& buffer);
    // "-lock" (1), "-unlock" (2) or anything else (0).
    void WMInstanceCommand(int wParam);

    // Tabs.
    QWidget* InitializeTab(const TTabFile& file);
    void CloseFrame(IDatabaseView* view);
    void CloseServerTabs();
    void SelectFrame(IDatabaseView* view);
    QWidget* FindTabByDisplayName(const QString& displayName) const;
    IDatabaseView* FindFrameByFingerprint(const QString& fingerprint) const;
    IDatabaseView* FindServerFrame(const QString& databaseName) const;
    IDatabaseView* ViewOfTab(int index) const;
    bool IsStatusActive() const;
    void PageControl1Change();
    void RestoreSession();
    void SaveSession();

    // Presentation.
    void UpdateStyleColors(bool darkMode);
    QString AccentColor() const { return FAccentColor; }
    void AdjustMainMenu();
    void UpdateMenuItems();
    void RefreshToolbars();
    void UpdateTitle();
    void StatusBar1Resize();
    void ShowMainWindow();

    QAction* Action(const QString& name) const;
    QAction* MenuItem(const QString& name) const;
    QTabWidget* PageControl() const { return PageControl1; }
    QLabel* StatusPanel(int index) const;
    IManager* Manager() const { return FManager.get(); }
    QToolBar* MenuToolBar() const { return ToolBarMenu; }

    // Marks the close as coming from the Exit command or the end of the session.
    void CloseForExit();

    // How the loaded OpenSSL is found out; tests replace it.
    static std::function<unsigned long()>& OpenSSLVersionProbe();

signals:
    // The close was accepted: the program ends.
    void Closed();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void FormCreate(const QStringList& parameters);
    void FormDestroy();
    bool FormCloseQuery();
    void HandleMessage(fl::TPrivateMessageEvent& m);
    void AfterShow();
    void RunUpdaterInBackground();
    void OfferExpertMode();
    void RecreateDirectories();
    void UpdateRunInfo();
    void SetDefaultBounds();

    void CreateActions();
    void CreateMenus();
    void CreateTitleBar();
    void CreateStatusBar();
    QAction* AddAction(const QString& name, const QString& caption);
    QAction* AddMenuItem(QMenu* menu, const QString& name, const QString& caption);
    void BindMenuItem(QAction* item, QAction* target);
    void FreeTab(int index);

    void LockAll();
    void Restore();

    TFLIniFile& FIni;
    bool FStarting = true;
    bool FCreationAborted = false;
    bool FClosingForExit = false;
    bool FMaximized = false;
    QString FClientVersion;
    QString FAccentColor;

    TTitleBarPanel* TitleBarPanel1 = nullptr;
    QToolBar* ToolBarMenu = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* tsHome = nullptr;
    QList<QLabel*> FStatusPanels;
    QList<QMenu*> FMainMenu;
    QMenu* miOpenURLwith = nullptr;
    QMenu* miAddEntryMenu = nullptr;
    QToolButton* FOptionsButtonItem = nullptr;
    QToolButton* FLockAllButtonItem = nullptr;
    QToolButton* FSearchButtonItem = nullptr;
    QHash<QString, QAction*> FActions;
    QHash<QString, QAction*> FMenuItems;
    QHash<QAction*, QMetaObject::Connection> FBindings;
    QHash<QWidget*, IDatabaseView*> FViews; // tab page -> its view (owned)
    std::unique_ptr<IManager> FManager;
    bool FSessionRestoring = false;
};

// The running main window (null before creation and after destruction).
TfrmMain* MainWindow();
