#pragma once
// The client's main window: a title bar in the accent colour with the main menu drawn in a tool
// bar, the Home tab with the storage-location manager, one tab per open database, and a status
// bar of five panels. Its constructor brings the whole client up in order; closing saves the
// session, the options and the settings.
#include "services/flTaskDialog.h"
#include "shell/flShellInterfaces.h"
#include "services/flLangTexts.h"

#include <QByteArray>
#include <QHash>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSvgRenderer;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TFLIniFile;
class TLangTexts;
class TSettingsContainer;

class TJsonNode;

namespace fl {
class TPipeServer;
using HPIPE = uint64_t;
class TPrivateMessageEvent;
class IIdleSource;
class TSessionMonitor;
}

// ---- Unit start-up of the main window's unit ----
// Fixes the data folder and the portable flag, then creates, in this order, the user settings
// (AppSettings), the list of installed browsers and the local policy (LocalPolicy() of the
// services). Runs before the program's main routine does anything else; the finalization frees
// what it made.
void MainFrameUnitInitialization();
void MainFrameUnitFinalization();
extern TSettingsContainer* AppSettings;
// Lines "name=command", filled by the main window at creation.
extern QStringList* InstalledBrowsers;

// Globals of the command line and the hand-over, read by the opening of databases.
QString& CmdLineEntry();
QString& CmdLineStorageId();

// The top bar stands for the main window (set by start state 2 even before a top bar exists).
extern bool TopBarActive;
// The main window is minimized (kept by the minimize and restore rules).
extern bool IsMinimized;
// Scale of the current DPI (pixels per inch / 96).
extern double MainScaleFactor;

// Texts of the main window that other windows show; LoadSharedTexts fills them (with the
// services' strSPassword, strSGroup, strSMyPasswords and FieldKindCaptions).
extern QString strSAttachment, strSAttachments, strSErrorOpening, strSHigh, strSMedium, strSLow, strSExpired,
    strSComments, strSCategory, strSURL, strSUsername, strSImportance, strSExpiryDate, strSLastModified,
    strSDescription, strSTags, strSAuthor;

// The command line of the browser the option "PrimaryBrowser" names; empty when none.
extern QString PrimaryBrowserCommand;

// The online help page of a help keyword: the German page for language 2, else the English one.
QString OnlineHelpURL(const QString& keyword, int language);

// Flags of the save routine shared with the views: set while a database is written, around
// automatic saves (no messages, silent uploads), and around "Save as" (the record is rebound).
extern bool SaveInProgress;
extern bool SilentSave;
extern bool SaveAsMode;

// The view of the selected tab; null on the Home tab.
IDatabaseView* ActiveView();
// Makes a view the active one before its tab is selected (the opening of a restored tab).
void SetActiveView(IDatabaseView* view);

class TTitleBarPanel;
class TDialogCloser;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Runs the creation steps. The shared data module must exist: the window reads its options
    // file object, texts and image lists. CreationAborted() tells whether the client must end.
    // A database named first comes as StartParameters gives it (absolute).
    explicit TfrmMain(const QStringList& parameters = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    bool CreationAborted() const { return FCreationAborted; }

    // Hand-over from a later start: the 1,024-byte command-line block; result 1 when taken.
    int WMCopyData(const QByteArray& buffer);
    // "-lock" (1), "-unlock" (2) or anything else (0).
    void WMInstanceCommand(int wParam);

    // Tabs.
    QWidget* InitializeTab(const TCurFile& file);
    // Closes that view's tab after the current event (looked up again on delivery; nothing when
    // it is gone by then).
    void PostCloseTab(IDatabaseView* view);
    IDatabaseView* ViewBySerial(qint64 serial) const;

    // Opening databases (shell/flMainFrameOpen.cpp).
    void OpenFileObject(const TCurFile& AFileObject);
    void OpenCommandLineFile();
    void OpenSharedLink(const QString& APath);
    void AddToMRUList(const TCurFile& AFileObject);
    void DeleteFromMRUList(const QString& APath);
    void acOpenDatabaseExecute();
    // The new-database wizard for that location (null: the wizard preselects the first); the
    // new database opens in a tab of its own.
    void CreateNewDatabase(TFileStorageItem* AFileStorageItem);
    // The record OpenCommandLineFile and the open command fill before they open.
    TCurFile CurrentFileObject;
    // Warnings of the command-line open; tests replace it.
    static std::function<void(const QString& text)>& WarningProbe();
    // The question before signing on to a server that a shared link names; tests replace it.
    static std::function<bool(const QString& host, int port)>& ConfirmSignOnProbe();
    // The local-copy warning of a server database: 6 open anyway, 7 offline mode, else cancel.
    static std::function<int(const QString& title, const QString& text)>& LocalCopyWarningProbe();
    // The file dialog of "Open database"; tests replace it.
    static std::function<QString(QWidget* parent, const QString& folder)>& OpenDialogProbe();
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
    void pmMainPopup();
    void RefreshToolbars();
    void UpdateTitle();
    void StatusBar1Resize();
    void ShowMainWindow();
    void UpdateBrowsers();
    void LoadSharedTexts();
    void siLangChangeLanguage();
    void FormAfterMonitorDpiChanged();
    void TimerDPIChangedTimer();
    // Status panel 0: the long part of a hint ("short|long"), or the title when empty.
    void ApplicationHint(const QString& hint);
    // F1: the online help page of the active window's help keyword ("HelpKeyword" property).
    bool ApplicationHelp(QWidget* active);
    // The top-level handler's message box (warning icon, application title, active window).
    static void ApplicationException(const QString& text);

    QAction* Action(const QString& name) const;
    QAction* MenuItem(const QString& name) const;
    QTabWidget* PageControl() const { return PageControl1; }
    QLabel* StatusPanel(int index) const;
    IManager* Manager() const { return FManager.get(); }
    QToolBar* MenuToolBar() const { return ToolBarMenu; }
    QWidget* TitleBar() const;
    const QList<QAction*>& BrowserActions() const { return FBrowserActions; }
    TLangTexts& Texts() const { return *siLang; }

    // Marks the close as coming from the Exit command or the end of the session.
    void CloseForExit();
    // The end of the session from outside (a termination signal, the session manager's end):
    // nobody is there to answer. The open dialogs are cancelled and their loops unwind first;
    // then the window closes without a question: every changed database that may be saved is
    // saved as auto-save would, the options and settings are written.
    void EndSession();
    bool SessionEnding() const { return FSessionEnding; }
    // The close was accepted; the program ends.
    bool IsClosed() const { return FClosed; }
    // After the message loop ended with the end still pending (a loop that would not unwind):
    // the close runs now, with nothing left on the stack.
    void FinishSessionEnd();
    // No dialog, popup or other nested event loop runs below the current event: a tab may be
    // freed. Deeper loops than the message loop count only once MessageLoopLevel is known.
    bool DialogsUnwound() const;
    // A database view's work that waits on events (a load, a save) is running.
    bool AnyViewBusy() const;
    // "Lock all" signs off the enterprise server once no view waits for its lock any more (a
    // view's lock asked while its work ran follows that work); nothing when none is owed.
    void SignOffWhenViewsLocked();
    // "Lock all" owes that sign-off: a server view's own lock leaves it to "Lock all".
    bool LockAllOwesSignOff() const { return FSignOffWhenLocked; }
    // The user is back (a restore, a database opened or unlocked): a lock of "Lock all" that
    // still waits for its view's command no longer ends the server session, which may be in use.
    void CancelOwedSignOff()
    {
        FSignOffWhenLocked = false;
        FServerViewLocked = false;
    }
    // A view's lock asked while its command or work ran has not been carried out yet.
    bool AnyViewLockWaits() const;
    // A server view locked and left its sign-off to "Lock all", which then signs off even when
    // the link is down (its reconnect ends there).
    void NoteServerViewLockedUnderLockAll() { FServerViewLocked = true; }
    // Depth of the program's own message loop (1 under QApplication::exec); 0: unknown.
    static int& MessageLoopLevel();

    // ---- Saving (shell/flMainFrameSave.cpp) ----
    // Writes the database to the record's local file through a ".temp" copy moved over it, then
    // uploads it by location. True when written (or nothing had to be written); false when refused
    // or failed, and then the "Cannot save file" dialog has said why. ADropMembers are document
    // members of a zip container left out of the new file.
    static bool SaveDatabaseFile(const QString& AFileName, TCurFile& ACurFile, TPassFile* APassFile,
                                 IOfflineJournal* AOfflineFile, const QStringList& ADropMembers = {});
    // The warning "Cannot save file" with the system's or the upload's text and an OK button.
    static void ShowCannotSave(const QString& AFileName, const QString& AMessage, QWidget* AOwner = nullptr);
    // The manager the save routine uploads through (the main window's); tests put a fake here.
    static std::function<IManager*()>& SaveManagerProbe();
    // That manager: the probe's when set, else the running main window's (null without one).
    static IManager* SavingManager();
    // Tests only: called with "temp-written" once the temporary file is complete.
    static std::function<void(const char* step)>& SaveStepProbe();

    // How the loaded OpenSSL is found out; tests replace it.
    static std::function<unsigned long()>& OpenSSLVersionProbe();
    // Opens help pages and other addresses; tests replace it.
    static std::function<void(const QString& url)>& OpenURLProbe();

    // ---- System-wide hot keys and application commands (shell/flMainFrameHotKeys.cpp) ----
    // Grabs every hot key whose option is set: 214 always, 215 once a top bar is registered, the
    // typing keys (216 to 219, 226 to 229) once an auto-type service that can type is registered.
    void RegisterHotkeys();
    void UnregisterHotkeys();
    // A grabbed combination was pressed (ignored while a modal dialog is open).
    void WMHotKey(int id);
    // Types for the fill and type hot keys, after their key event has ended.
    void WMGlobalHotKey(int id);
    // The keyboard's browser keys: 1 back, 2 forward, 6 favourites, 28 find; true when handled.
    bool WMAppCommand(int command);

    // ---- Tray icon (shell/flMainFrameTray.cpp) ----
    void UpdateTrayIcon();
    void TrayIconClick();
    void TrayIconMouseUp(Qt::MouseButton button);
    QSystemTrayIcon* TrayIcon() const { return FTrayIcon; }
    QMenu* TrayMenu() const { return pmTrayIcon; }
    // Takes the window off the screen: hidden while the tray icon can bring it back, else
    // minimized with its taskbar entry, so the client never becomes unreachable.
    void HideToTray();

    // ---- Top bar, interface modes and the local policy (shell/flMainFrameModes.cpp) ----
    void TopBarMode();
    void NormalMode();
    // Hides and frees the top bar when there is one (the lock and the destruction).
    void FreeTopBar();
    void ApplyMode();
    void ApplyPolicy();
    void SaveLocalPolicy();

    // ---- Locking, minimizing and the session's events (shell/flMainFrameLock.cpp) ----
    // acMinimize: the window goes to the taskbar (or tray); never locks.
    void acMinimizeExecute();
    // The window was minimized or restored by any means (its button, the window manager).
    void ApplicationMinimize();
    void ApplicationRestore();
    void StartAutoMinimizeTimer();
    void StopAutoMinimizeTimer();
    void TimerAutoMinimizeTimer();
    QTimer* AutoMinimizeTimer() const { return TimerAutoMinimize; }
    // Tick of the last input the client's own windows received.
    uint32_t LastInputTick() const { return FLastTick; }
    // Cancels every visible modal dialog, the last opened first (ClosingModalDialogs set meanwhile).
    void TryToCloseModalDialogs();
    // The owner of every "close the dialogs, then act" (locks, the server's sign-off, a close).
    TDialogCloser& DialogCloser() { return *FDialogCloser; }
    // A lock the session or a later start asks for: at once, or while a dialog is open after
    // cancelling the dialogs (the dialogs unwind first).
    void LockForSession();
    // The end of the desktop session: the close question as for Exit (it may ask to save when
    // mayAsk); true lets the session end.
    bool QueryEndSession(bool mayAsk);
    fl::TSessionMonitor* SessionMonitor() const { return FSessionMonitor; }
    // Holds the suspend inhibitor while "SuspendMinimize" is on (after the options change).
    void ApplySessionOptions();
    // The clock of the idle rules (GetTickCount32 unless a test sets it).
    static std::function<uint32_t()>& TickProbe();
    // Milliseconds between a waiting lock's tries while dialogs unwind (0: the product's 50).
    static int& LockRetryMsProbe();
    // The notice that a dialog keeps databases unlocked (a desktop notification unless set).
    static std::function<void(const QString& text)>& LockNoticeProbe();
    // A lock waits for dialogs to unwind.
    bool LockPending() const;
    // The session's idle time (the system's unless a test sets it; a probe answering null turns
    // the system idle rule off).
    static std::function<fl::IIdleSource*()>& IdleSourceProbe();
    // The monitor of the session's lock, suspend and shutdown (the system's unless a test sets it;
    // a probe answering null: none).
    static std::function<std::unique_ptr<fl::TSessionMonitor>()>& SessionMonitorProbe();

    // ---- Main-window commands, add-on pages and the task dialog (shell/flMainFrameCommands.cpp) ----
    // What follows an accepted options dialog: theme, folders, clipboard, language, hot keys and
    // policy, the selected view, mode, timers, the options file and the location tree. wasDark:
    // the dark style before the dialog.
    void OptionsChanged(bool wasDark);
    void acOptionsExecute();
    void acInstallUSBExecute();
    void acBrowserExecute();
    void acConnectToServerExecute();
    void miFirefoxClick();
    void miChromeClick();
    void miEdgeClick();
    // The options dialog on a page, true on OK; "Options" stays unavailable while it is null.
    static std::function<bool(int page)>& OptionsDialogRoutine();
    // The window's one task dialog; InitTaskDialog resets it before each use and
    // ExecuteTaskDialog starts its box in FVerificationFlagChecked and keeps the box's state there.
    TTaskDialog TaskDialog;
    bool FVerificationFlagChecked = false;
    void InitTaskDialog();
    int ExecuteTaskDialog(QWidget* owner = nullptr);

    // ---- External files through the file tools program (shell/flMainFrameFiles.cpp) ----
    void acEncryptExternalExecute();
    void acDecryptExternalExecute();
    void acEraseExternalExecute();
    // The open dialog of these commands (several files); tests replace it.
    static std::function<QStringList(QWidget* parent, const QString& title, const QString& filter)>&
    ExternalFilesDialogProbe();

    // ---- Release steps of the destruction; each may raise ----
    void ReleaseHotKeys();
    void ReleaseTrayIcon();
    void ReleaseTopBar();
    void ReleaseSessionMonitor();
    void ReleaseInhibitors();
    void ReleaseClipboard();
    // Tests only: called with each release step's name before it runs.
    static std::function<void(const char* step)>& ReleaseStepProbe();

    // ---- Browser add-on bridge (shell/addon/) ----
    // Starts the pipe server; a failure is one desktop notification and the client runs on.
    void StartPipeServer();
    void StopPipeServer();
    // One encrypted message of a host: decrypted and dispatched; undecryptable ones are dropped.
    void ReceivePipeMessage(fl::HPIPE Pipe, const QByteArray& Stream);
    // Encrypts the reply and queues it to the host (nothing for pipe 0 or a host that left).
    void SendPipeReply(fl::HPIPE Pipe, const QByteArray& ABytes);
    void DispatchPipeCommand(const QByteArray& Data, fl::HPIPE Pipe);
    fl::TPipeServer* PipeServer() const { return PipeServer1; }
    // Tests: the folder the pipe's socket is made in instead of the runtime folder.
    static QString& PipeFolderProbe();
    // The bridge's desktop notifications (a failed start, a form posted while a dialog is open);
    // tests replace it.
    static std::function<void(const QString& text)>& PipeNotificationProbe();

signals:
    // The close was accepted: the program ends.
    void Closed();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class TTitleBarPanel;
    void FormCreate(const QStringList& parameters);
    void FormShow();
    void FormDestroy();
    bool FormCloseQuery();
    // A close that came while dialogs ran: cancels them and closes once they have unwound.
    void QueueDeferredClose();
    // The close question of the end of the session while dialogs run: the views are asked (they
    // may save) but no tab is freed under the dialogs.
    bool AskViewsBeforeSessionEnd();
    void HandleMessage(fl::TPrivateMessageEvent& m);
    void AfterShow();
    void RunUpdaterInBackground();
    void OfferExpertMode();
    void RecreateDirectories();
    void UpdateRunInfo();
    void SetDefaultBounds();
    // Never narrower than the title bar with its menu captions and buttons.
    int MinimumWindowWidth() const;
    void StartState();
    void aclBrowsersExecute(QAction* action);

    void CreateTexts();
    void CreateActions();
    void CreateMenus();
    void CreateTitleBar();
    void CreateStatusBar();
    void ApplyCaptions();
    // The caption is "<name>.Caption" of the window's texts.
    QAction* AddAction(const QString& name);
    QAction* AddMenuItem(QMenu* menu, const QString& name);
    void BindMenuItem(QAction* item, QAction* target);
    void FreeTab(int index);
    void DisableSeparators(QMenu* menu);
    void TitleBarPanel1Paint(QPainter& p);
    QToolButton* AddTitleBarButton(const QString& name, int tag, QAction* command);

    void LockAll();
    void Restore();

    TFLIniFile& FIni;
    std::unique_ptr<TLangTexts> siLang;
    bool FStarting = true;
    bool FCreationAborted = false;
    bool FClosingForExit = false;
    bool FSessionEnding = false;
    bool FClosed = false;
    bool FInCloseQuery = false;
    bool FMaximized = false;
    bool FRegisteredSessionNotification = false;
    QString FClientVersion;
    QString FAccentColor = QStringLiteral("#0D4E88"); // the light value until the theme is applied
    std::unique_ptr<QSvgRenderer> FLogo;

    TTitleBarPanel* TitleBarPanel1 = nullptr;
    QToolBar* ToolBarMenu = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* tsHome = nullptr;
    QTimer* TimerDPIChanged = nullptr;
    QObject* ActionList1 = nullptr;
    QActionGroup* aclBrowsers = nullptr;
    QString FOpenDialogInitialDir;
    QList<QLabel*> FStatusPanels;
    QList<QMenu*> FMainMenu;
    QMenu* miOpenURLwith = nullptr;
    QMenu* miAddEntryMenu = nullptr;
    QMenu* miAddCustomMenu = nullptr;
    QToolButton* FOptionsButtonItem = nullptr;
    QToolButton* FLockAllButtonItem = nullptr;
    QToolButton* FSearchButtonItem = nullptr;
    QHash<QString, QAction*> FActions;
    QHash<QString, QAction*> FMenuItems;
    QHash<QAction*, QMetaObject::Connection> FBindings;
    QHash<QAction*, QPointer<QAction>> FBoundTargets;
    QList<QAction*> FBrowserActions;
    QHash<QWidget*, IDatabaseView*> FViews; // tab page -> its view (owned)
    QHash<IDatabaseView*, qint64> FViewSerials;
    qint64 FNextViewSerial = 1;
    std::unique_ptr<IManager> FManager;
    bool FSessionRestoring = false;
    bool FDpiHandlerInstalled = false;

    // Main-window commands.
    void CreateCommandActions();
    void CreateAddonsMenu(QMenu* tools);
    void UpdateAddonsMenuIcons();
    void RunExternalFilesCommand(uint32_t feature, bool decrypt, const QString& switchText, const QString& title);
    void OpenAddonStore(const char* item);

    // Hot keys, tray and modes.
    void CreateHotKeyTarget();
    void CreateTrayIcon();
    void InitModesAndPolicy();
    void AssignModeTags();
    QObject* FHotKeyTarget = nullptr;
    bool FProcessingHotKey = false;
    QPoint FHotKeyCursorPos;
    QSystemTrayIcon* FTrayIcon = nullptr;
    QMenu* pmTrayIcon = nullptr;

    // Locking and minimizing.
    void CreateLockHandlers();
    void StartSessionMonitor();
    // Lets suspend or shutdown go on once every database is locked (with AEvenIfWaiting also
    // while a view's lock still waits for its command).
    void AfterSessionLock(bool AEvenIfWaiting = false);
    // A close that waited too long for dialogs: every loop ends now; the program closes the window
    // after its message loop (FinishSessionEnd).
    void CloseLoopsAfterGivingUp();
    friend class TDialogCloser;
    TDialogCloser* FDialogCloser = nullptr; // child of the window
    // Locks every view (AFreeOnly: not those a dialog on screen belongs to).
    void LockViews(bool AFreeOnly);
    bool DialogOfViewShown(IDatabaseView* view) const;
    // Names the databases a dialog keeps unlocked.
    void TellLockWaits();
    QTimer* TimerAutoMinimize = nullptr;
    uint32_t FLastTick = 0;
    bool FInLock = false;
    bool FSignOffWhenLocked = false; // "Lock all" owes the server's sign-off
    bool FServerViewLocked = false;  // a server view's lock left its sign-off to "Lock all"
    bool FSleepLockPending = false;
    bool FShutdownLockPending = false;
    fl::TSessionMonitor* FSessionMonitor = nullptr; // child of the window
    friend class TInputTickFilter;

    // Browser add-on bridge.
    friend class TAddonCommands;
    fl::TPipeServer* PipeServer1 = nullptr; // child of the window; null while stopped
    std::array<uint8_t, 32> FPipeTransportKey {};
    fl::HPIPE FActivePipe = 0;
    QString FAddonJSON;
    QString FAddonURL;
    QString FLastLoadURL;
    uint32_t FLastLoadTick = 0;
    QString FLastSubmitURL;
    uint32_t FLastSubmitTick = 0;
    bool FLastSubmitSet = false;
    bool FLastLoadSet = false;
};

// The running main window (null before creation and after destruction).
TfrmMain* MainWindow();

// The one top bar while the client stands in it (null otherwise).
ITopBar* TopBarWindow();

