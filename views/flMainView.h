#pragma once
// The view of one database inside a tab of the main window: a sign-in frame until a database is
// loaded, then the header over pnlMainBG, which holds the database display; it can be locked
// (database closed, sign-in shown again) and closed.
#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "services/flLangTexts.h"
#include "shell/flEditingSeams.h"
#include "shell/flShellInterfaces.h"
#include "views/flViewChangeQueue.h"
#include "views/flViewFavorites.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QModelIndex;
class QTimer;
class QToolBar;
class QAbstractScrollArea;
class QWheelEvent;
class QToolButton;
class TFileStorageItem;
class TInfo2Items;
class TLoginLocalFrame;
class TLoginServerFrame;
class TfrmManager;
class TAuthenticationState;
class TMainViewDisplay;
class TPointerPick;
class TUniqueNames;
class QBoxLayout;
namespace fl {
class TPrivateMessageEvent;
}

// Numbered backup 1 of a database ("<base>_1.bckd", base: the backup folder and the local copy's
// file name), written whole to a temporary file first (from ADatabase, or as a byte copy of
// ALocalFile when ADatabase is null); only then the older ones move on (renamed, their times kept)
// and it takes the place of number 1 with the time of ALocalFile. A failure leaves every existing
// backup in place. Secret files (0600).
void WriteNumberedBackup(const TCurFile& ACurFile, TPassFile* ADatabase, const QString& ALocalFile,
                         const QString& ABase, int ACount);

class TMainView : public QWidget, public IDatabaseView, public IEntryEditingView {
    Q_OBJECT
public:
    // Owner and parent are the tab page; the record is copied.
    TMainView(QWidget* AParentTab, const TCurFile& ACurFile);
    ~TMainView() override;

    // ---- IDatabaseView ----
    QWidget* Widget() override { return this; }
    QString CurFileDisplayName() const override { return CurFile.DisplayFileName; }
    QString LockedFileDisplayName() const override;
    TFileLocation Location() const override;
    QString LocalFileName() const override;
    QString StorageId() const override;
    QString DatabaseFingerprint() const override;
    bool IsLoaded() const override { return WorkingFile_ != nullptr; }
    bool IsLocked() const override { return FIsLocked; }
    bool InitializationRequired() const override { return FInitializationRequired; }
    void SetInitializationRequired(bool value) override { FInitializationRequired = value; }
    void PasswordPrompt(const TCurFile& AFileObject) override;
    const TCurFile& CurrentFile() const override { return CurFile; }
    bool LoadWorkingFile(const TCurFile& AFileInfo, std::unique_ptr<TPassFile>& APassFile) override;
    void SetFileStorageItem(TFileStorageItem* location) override { FileStorageItem = location; }
    bool CanContinueOnSave() override;
    bool SaveForSessionEnd() override;
    void DeleteLocalWorkingCopy() override;
    void ClosePasswordFile() override;
    void LockView() override;
    void SetShellEntry(const QString& fingerprint) override { ShellEntry = fingerprint; }
    QString TabCaption() const override { return FTabCaption; }
    TInfo2Item* ActiveEntry() const override;
    void SetActionsSuspended(bool suspended) override;
    void UpdateBars() override;
    void BuildDynamicMenus() override;
    void FillTemplatesMenu(QMenu* menu) override { FillInfoTemplates(menu); }
    bool IsOfflineServerCopy() const override
    {
        return WorkingFile_ && !FIsLocked && CurFile.Location == flFRDServer && CurFile.Offline;
    }
    // The tab change's switch of an offline copy to the server once signed on.
    void SwitchOnline() override { WMServerOfflineChanged(false); }
    void RefreshFromServer() override;
    // A server database's view that waits to be read again (after a reconnect) is read now,
    // before an action takes one of its entries; nothing while a dialog holds its items.
    void ReadAgainIfWaiting();
    bool PressServerSignOn() override;
    void BeginWork() override { ++FWorkDepth; }
    void EndWork() override;
    bool IsBusy() const override { return FWorkDepth > 0 || FCommandDepth > 0; }
    void CloseWhenIdle() override { FCloseWhenIdle = true; }
    bool LockWaits() const override { return FLockWhenIdle || FLockQueued; }
    void BeginCommand() override { ++FCommandDepth; }
    void EndCommand() override;
    TPassFile* Database() const override { return WorkingFile_.get(); }
    TInfo2Items* CurrentFolder() const override { return ActiveInfoItems(); }
    void RefillEntryList(TInfo2Items* AFolder) override;
    void ShowCurrentFileItem() override;
    void StorageLocationChanged(const TFileStorageItem& location) override;
    QIcon SmallImage(int index) const override { return imlMainSmall(index); }

    // ---- IStorageView ----
    TPassFile* WorkingFile() const override { return WorkingFile_.get(); }
    bool IsServerDatabase() const override { return CurFile.Location == flFRDServer; }

    // ---- IEntryEditingView (flMainViewEditing.cpp; CurrentFile, IsLocked, SetModified and
    // LoadImageLists serve both interfaces) ----
    void UseItem(TInfo2Item* item) override;
    TInfo2Item* ActiveInfoItem() const override;
    QIcon imlMainLarge(int index) const override;
    QIcon imlMainSmall(int index) const override;
    QWidget* ViewWidget() override { return this; }

    // Runs a command: EAbort is silent, other failures are shown, then the actions are updated.
    // The database and the view stay until it has returned: a close or a lock asked meanwhile
    // follows then (a lock cancels the command's dialogs first).
    void RunCommand(const std::function<void()>& command);

    // ---- Loading, locking, closing ----
    void OpenServerDatabase(const TCurFile& AFileObject);
    // The server frame's steps: open what it fetched, or sign in to the offline copy locally
    // (failures are shown here: they end a click).
    void OpenServerDatabaseFromFrame(const TCurFile& AFileObject);
    void ShowOfflineSignIn(const TCurFile& AFileObject);
    void ClearUI();
    void EnableFileConnectedFuncs();
    void DisableFileConnectedFuncs();
    void acLockExecute(QObject* Sender);
    void acCloseExecute();
    void acRefreshExecute();
    // Tab caption (file name part of the local file) and image (the location kind's).
    void UpdateParentCaption();

    // ---- Action catalogue, enabling, menus, tool bars, status bar (flMainViewActions.cpp,
    // flMainViewUpdate.cpp, flMainViewMenus.cpp, flMainViewStatus.cpp) ----
    // The state of every action, computed in one place.
    void UpdateActions();
    // UpdateActions once the current event is done (any number of calls, one update).
    void QueueUpdateActions();
    // The catalogue's action of that name (null when the catalogue has none).
    QAction* CatalogueAction(const char* name) const;
    // A command with a handler connected (rows without a handler by design have none).
    bool HasHandler(const QAction* AAction) const;
    void UpdateMenuItems();
    void pmMainPopup();
    void pmCommentsPopup();
    void tbCustomfieldsMouseDown();
    void RefreshToolbars();
    void UpdateStatusBar();
    void ApplyPolicy();
    void UpdateAddEntryActions();
    void ActiveTANClick(QAction* AItem);
    void acWordwrapCommentsExecute();
    void acStartSearchExecute();
    QMenu* pmMain = nullptr;
    QMenu* pmAdd = nullptr;
    QMenu* pmComments = nullptr;
    QMenu* pmOpenURL = nullptr;
    QMenu* miAddEntry2 = nullptr;
    QMenu* miCustom1 = nullptr;
    QMenu* miCustom2 = nullptr;
    QMenu* miOpenURL2 = nullptr;
    QMenu* miTANs2 = nullptr;
    QMenu* miActiveTAN2 = nullptr;
    QMenu* miCustomfields2 = nullptr;
    QMenu* miSort2 = nullptr;
    QMenu* miGrouping2 = nullptr;
    QAction* Newtemplate1 = nullptr;
    QAction* miRefresh2 = nullptr;
    QAction* miRestoreAll2 = nullptr;
    QWidget* pnlMainToolbar = nullptr;
    QToolBar* ToolBarNavigate2 = nullptr;
    QToolBar* ToolBarSearch = nullptr;

    // ---- The database display (folder tree, lists, details) builds on these ----
    // The view's image lists: the shared icons plus the database's custom icons.
    void LoadImageLists() override;
    // The folder tree of the working database.
    void BuildTree() override;
    // The display inside pnlMainBG (path box, quick search, folder tree, entry list, details);
    // the tree and list operations of the view are its members.
    TMainViewDisplay* Display = nullptr;
    void SelectItem(const QString& AGroupFingerPrint, const QString& AItemFingerPrint);
    void LocateInfoItem(TInfo2Item* AItem) override;
    TInfo2Items* ActiveInfoItems() const;
    void RefreshCurrentView() override;
    // What the manager calls when the server reports deleted items.
    void DeleteNodeEntry(TInfo2Item* AInfoItem) override;
    void DeleteNodeFolder(TInfo2Items* ACollection) override;
    void UpdateNodeEntry(TInfo2Item* AInfoItem);
    void ShowDetails() override;

    bool Modified() const { return FModified; }
    // A deleted document entry's member stays in the ".frle" container until the next successful
    // save drops it from the temporary copy; "Do not save" leaves the container whole.
    void ScheduleDocumentDrop(const QString& AMemberName);
    QStringList FDocumentsToDrop;

    // ---- Database tools and second passwords (flMainViewTools.cpp) ----
    // Connects the tool and bulk commands to their actions by name (a missing action is skipped).
    void ConnectToolCommands();
    // Page 0, 1 for acRecycleBinSettings, 6 without a sender.
    void acFilePropertiesExecute(QObject* Sender);
    // Change of the database's authentication (flMainViewChangePass.cpp).
    void acChangeListAccessKeyExecute();
    void acSynchronizeExecute();
    void acAnalyzePasswordsExecute();
    void acCheckOldPasswordsExecute();
    void acSearchDuplicatesExecute();
    void acSearchAndReplaceExecute();
    void acSharedEntriesExecute();
    void acGlobalFieldsExecute();
    void acImportListExecute();
    void acExportListExecute();
    void acPrintListExecute();
    void acPrintFolderExecute();
    void acPrintPasswordExecute();
    void acTopBarExecute();
    // Re-protects what lies below AFolder (null: the whole database) that carries AOldHash with
    // ANewHash; both keys come from the key cache ("Invalid key." when one is missing). Cancel
    // stops the walk; what was done stays done.
    void ApplySecondPassword(TInfo2Item* AFolder, const QString& AOldHash, const QString& ANewHash);
    // The reminder to set a second password the database requires (folder clicks).
    void PromptSecondPassword(TInfo2Items* ACollection);
    // "Remind me later" was chosen: no more reminders while the view lives.
    bool FMustSetSecondPassShown = false;

    // ---- Bulk entry changes, rights and database lists (flMainViewBulk.cpp) ----
    void acChangeTypeExecute();
    void acRegeneratePasswordExecute();
    void acGrantAccessExecute();
    // The shared-secret wizard for the selected entry, after its use and share checks.
    void acCreateSharedLinkExecute();
    void acRevokeAccessExecute();
    void acEditCategoriesExecute();
    void acAutoSequencesExecute();
    void acMoveUpExecute();
    void acMoveDownExecute();

    // ---- Layout, image lists, private messages and timers (flMainViewLayout.cpp,
    // flMainViewMessages.cpp) ----
    // Columns, panel widths and sort settings in the options file's section "Main", stored at
    // 96 dpi; read once at creation, written once at destruction.
    void RestoreLayout();
    void SaveLayout();
    // Pixels of the view per pixel at 96 dpi; tests answer instead (null: the screen's).
    double LayoutScale() const;
    static std::function<double(const QWidget*)>& LayoutScaleProbe();
    // The details panel's comment boxes and scroll box: scroll by the system's wheel lines; false
    // when the point lies outside the control's client area.
    bool DetailsMouseWheel(QAbstractScrollArea* AControl, QWheelEvent* e);
    // Copies a custom field's value; the sender carries the field (its name and index, and the
    // entry's fingerprint, empty for a global field).
    void CopyDetailFieldClick(QObject* Sender);
    // The double-click actions of the options ("DblClckAction1", "DblClckAction2"), 0 to 7.
    void RunDoubleClickAction(int AAction);
    // Posts the change of an entry or folder, or of a folder's children, with fingerprints; the
    // handler looks them up in the database that has that identity (gone: nothing).
    void PostEntryChanged(TInfo2Item* AEntry) override;
    void PostFolderChanged(TInfo2Items* ACollection) override;
    // The details panel's wheel handlers.
    void ConnectLayoutHandlers();

    // ---- Commands on the active entry (flMainViewUseEntry.cpp) ----
    void ConnectActiveCommands();
    void acCopyUserToClipExecute();
    void acCopyPassToClipExecute();
    void acCopyURLToClipExecute();
    void acCopyTANExecute();
    void acEditTANExecute();
    void acMarkTANasUsedExecute();
    void acPartialPasswordExecute();
    void acOpenURLExecute();
    void acOpenPathExecute();
    void acSelectAllExecute();
    void pmOpenURLPopup();
    // Edits the entry's active TAN (the top bar calls it too); with AUsed the editor marks it used.
    void EditActiveTAN(TInfo2Item* AItem, bool AUsed);

    // ---- Entry and folder operations (flMainViewEntries.cpp) ----
    // Raises when no entry may be added to ATarget (no database or locked, read-only file,
    // insert right refused); silence is the caller's business.
    void CanCreateNewEntry(TInfo2Items* ATarget, bool ASilent = false) override;
    // Places a prepared entry or folder (a free one, or one taken out of another list) into
    // ATarget, on the server first; raises on failure and then keeps nothing of it.
    TInfo2Item* DoCreateNewEntry(TInfo2Items* ATarget, std::unique_ptr<TInfo2Item> ANewEntry) override;
    TInfo2Item* DoCreateNewEntry(TInfo2Items* ATarget, TInfo2Item* ANewEntry);
    // Stores a changed entry or folder, on the server first; raises on failure.
    void DoUpdateEntry(TInfo2Item* AEntry) override;
    // Frees an entry or a folder with everything in it; documents leave the container with the
    // next successful save.
    void DeleteInfoItem(TInfo2Item* AInfoItem) override;
    // The local copy of an internet or cloud database, when the options say so.
    void DeleteLocalFile();
    void FillInfoTemplates(QMenu* AMenu);
    // Copy commands for the active entry's visible fields and the database's global fields.
    void FillCustomFields(QMenu* AMenu);
    void acAddExecute(QObject* Sender);
    // The new-entry dialog for an entry already added to its folder; while it is open the status
    // bar leaves the entry and its working copy out of the count.
    bool EditNewEntryCounted(TInfo2Item* AEntry);
    // Entries of the folder that the open new-entry dialog holds (0 without one).
    int PendingNewEntries() const;
    void acAddDocumentExecute();
    void acAddGroupExecute();
    void acAddTemplateExecute();
    void acModifyExecute();
    void acGroupPropsExecute();
    void acRenameGroupExecute();
    // The in-place rename of a folder node; false cancels the edit.
    bool vtFoldersNewText(const QModelIndex& ANode, const QString& AText);
    // The open-file dialog of acAddDocument; tests answer instead.
    static std::function<QString(QWidget* owner)>& OpenDocumentProbe();

    // ---- Deleting, recycle bin and restoring (flMainViewDelete.cpp) ----
    void acDeleteExecute(QObject* Sender);
    void acDeleteGroupExecute();
    void acEmptyRecyleBinExecute();
    // Deletes every item of a local database's recycle bin for good (documents of a zip container
    // leave the file at the next save); no question.
    void EmptyRecycleBinNow();
    // Puts a completed change of authentication in place (record and database hold the new
    // values, old what they held before); false when it was not written (everything back).
    bool CommitAuthenticationChange(const TAuthenticationState& old, const QString& newDatabase);
    void acRestoreFromBinExecute();
    void acRestoreAllExecute();
    // Deletes the entries as acDelete does once confirmed, without asking: into the recycle bin
    // or, with APermanent (or no recycle bin), for good; rights are checked per entry and a
    // refusal stops there (entries before it stay handled, EAbort goes on). Returns how many
    // were handled. A server database sends their fingerprints instead.
    int DeleteEntries(const QList<TInfo2Item*>& AItems, bool APermanent, const QString& AReason = QString(),
                      uint32_t ARights = arDelete, QList<TInfo2Item*>* AHandled = nullptr);
    // The same for the editing layer's dialogs (clean-up): recycle bin unless the database keeps
    // none, read and delete rights; the entries removed are appended to deleted in order, also
    // when a refusal ends the run.
    std::vector<TInfo2Item*> ViewListEntries() const override;
    void DeleteEntries(const std::vector<TInfo2Item*>& items, const QString& reason,
                       std::vector<TInfo2Item*>& deleted) override;
    // Moves entries of the recycle bin back where they came from (the top level when that folder
    // is gone); a server database sends their fingerprints. Returns how many.
    int RestoreEntries(const QList<TInfo2Item*>& AItems);
    // Trims the recycle bin to RecycleKeepNumber; documents of dropped items are scheduled.
    void TrimRecycleBin();
    void SetModified(bool value) override;
    QAction* Action(const QString& name) const;
    TLangTexts& Texts() { return siLang; }

    // ---- Saving, auto-save, backups and offline changes (flMainViewSave.cpp) ----
    // True when the database was written.
    bool acSaveListExecute();
    void acSaveListAsExecute();
    // Sender null: an automatic backup (written only when the rule of the time stamps asks).
    void acBackupExecute(QObject* Sender);
    void acRemoteBackupExecute();
    void TimerAutoSaveTimer();
    bool CountExpiringEntries();
    void ProcessBackups();
    // The scheduled backup is due: an interval and a place are set and at least that many
    // calendar days lie between LastBackup and today.
    static bool BackupIsDue(const TPassFile& db, TDateTime today);
    void CheckOfflineChanges();
    void SwitchToOnlineMode();
    int ExpiredItems = 0;
    // The journal of offline changes of a server database; null for other databases.
    std::unique_ptr<IOfflineJournal> OfflineFile;
    IOfflineJournal* OfflineJournal() const override { return OfflineFile.get(); }
    // Start folder of the next file dialog.
    QString FFileDialogFolder;
    // The "Save as" dialog; tests replace it: (owner, folder, proposed name, filter, in/out filter
    // index) -> the chosen name, empty when cancelled.
    static std::function<QString(QWidget*, const QString&, const QString&, const QString&, int&)>& SaveDialogProbe();

    // ---- Favourites, linked entries and shortcuts (flMainViewFavorites.cpp) ----
    void acAddToFavoritesExecute();
    void acRemoveFromFavoritesExecute();
    void acFavoritesMoveUpExecute();
    void acFavoritesMoveDownExecute();
    void btnFavoriteClick();
    void acCreateLinkExecute();
    void acCreateShellLinkExecute();
    // The database's favourites and their ".fav" file.
    TViewFavorites& Favorites() { return FFavorites; }
    // The save dialog of acCreateShellLink: (owner, proposed path) -> the chosen name, empty when
    // cancelled; tests answer instead.
    static std::function<QString(QWidget*, const QString&)>& ShellLinkDialogProbe();

    // ---- Cut, copy, paste and duplicate (flMainViewTransfer.cpp) ----
    void acCopyExecute();
    void acCutExecute();
    void acPasteExecute();
    void acDuplicateExecute();
    // Empties the one transfer list of all views and clears the marks of its source view.
    void FinalizeCopyCut();
    // The view is emptied: the list goes, and the reference when it is the source.
    void ForgetCopyCut();
    static bool TransferPending();
    static bool PasteRunning();
    static TMainView* CopyCutSourceView();
    // ---- Item drags between the folder tree and the entry list (flMainViewDragDrop.cpp) ----
    // The private type of an item drag's data: the view's drag token, the source tree and the
    // fingerprints; no text, so no other program or view takes it.
    static const QString& ItemDragMimeType();
    // Fill FDraggedItems from the selection; false when nothing may be dragged.
    bool vtEntriesStartDrag();
    bool vtFoldersStartDrag();
    void vtEntriesEndDrag();
    void vtFoldersEndDrag();
    // The data of the current item drag (null when none); the caller owns it.
    QMimeData* ItemDragData() const;
    // The effect at a point of the tree's viewport (IgnoreAction: refused), and the drop there
    // (true when taken).
    Qt::DropAction vtEntriesDragOver(const QMimeData* AData, const QPoint& APos);
    Qt::DropAction vtFoldersDragOver(const QMimeData* AData, const QPoint& APos);
    bool vtEntriesDragDrop(const QMimeData* AData, const QPoint& APos);
    bool vtFoldersDragDrop(const QMimeData* AData, const QPoint& APos);
    // Fingerprints of the dragged items (looked up at the drop; gone ones are skipped).
    QStringList FDraggedItems;

    // ---- Browser capture, find-and-fill, auto-completion and data insertion
    // (flMainViewAutoComplete.cpp, flMainViewCapture.cpp, flMainViewInsertData.cpp) ----
    void ProcessFindAndFill(uint32_t ATargetWnd, int AHotKey, const QPoint& ACursorPos) override;
    // Stores a log-in captured in a web page: a new entry (the view then owns it and the pointer
    // is null) or an update of a known one. True when the entry was added.
    bool AddNewBrowserPassword(const QString& AURL, std::unique_ptr<TInfo2Item>& ANewItem) override;
    bool IsIgnoredURL(const QString& AURL) const override;
    void acAutoCompletionExecute();
    void StartACTimer();
    void TimerInsertDataTimer();
    void InsertDataClick(QAction* Sender);
    // The click that ends the auto-completion target mode, and the end of its capture.
    void WMLButtonDown(const QPoint& APoint);
    void WMCaptureChanged();
    bool AutoCompleteModeActive() const { return FACMode.Active; }
    QMenu* pmInsertData = nullptr;
    TPointerPick* FPointerPick = nullptr;

    TCurFile CurFile;
    TCurFile LockedFile;
    TFileStorageItem* FileStorageItem = nullptr;
    bool FileFunctionsDisabled = false;
    QString ShellEntry;
    QList<TInfo2Items*> FHistoryBack;
    QList<TInfo2Items*> FHistoryForward;
    int FGroupMode = 1;

    QWidget* ParentTab = nullptr;
    TLoginLocalFrame* LoginFrameLocal = nullptr;
    TLoginServerFrame* LoginFrameServer = nullptr;
    // The manager that holds the server session; null without one.
    static TfrmManager* SessionManager();
    QWidget* pnlMainBG = nullptr;
    QWidget* pnlTopHeader = nullptr;
    QLabel* lblHeader = nullptr;
    QToolButton* btnClose = nullptr;
    QLabel* imgUser = nullptr;
    QLabel* lblUser = nullptr;
    QTimer* TimerAutoSave = nullptr;
    QTimer* TimerSearch = nullptr;
    QTimer* TimerInsertData = nullptr;
    QTimer* DragDetectTimer = nullptr;
    QTimer* StartAC = nullptr;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateDisplay(QBoxLayout* layout);
    // The display's messages (shell entry, after load, a folder activated in the list).
    bool HandleDisplayMessage(fl::TPrivateMessageEvent& m);
    QAction* DisplayAction(const QString& name) const;
    void SetDisplayDatabase(TPassFile* database);
    void FormCreate();
    void FormDestroy();
    // The catalogue's actions (flMainViewActions.cpp); the menus and bars that show them.
    void CreateActions();
    void CreateMenus();
    void CreateToolbars();
    // Entry list and details menus: the dynamic items and which items show.
    void FillActiveTANs(QMenu* AMenu, const TInfo2Item* AItem);
    void ConnectUpdateTriggers();
    void DisconnectUpdateTriggers();
    // Enabled := the rule, for a command of the view's own whose handler is there.
    void ApplyRule(QAction* AAction, bool ARule);
    QString StatusText(const char* id) const;
    // The texts set by code (state-dependent), again after a change of language.
    void UpdateTexts();
    QHash<QString, QAction*> FActionIndex;
    QTimer* FUpdateTimer = nullptr;
    // A new selection: the dynamic menus and the status bar follow after the actions.
    bool FMenusDue = false;
    // What UpdateActions found; read by the menus in the same run.
    int FSelectedCount = 0;
    void WMStateChanged();
    void WMViewFocus();
    // Entry and folder commands: their actions, texts, enabling and change messages.
    void CreateEntryActions();
    // The view's own private messages (flMainViewMessages.cpp); false: not one of them.
    bool HandleViewMessage(fl::TPrivateMessageEvent& m);
    // Entry and folder changes posted and not yet shown.
    TViewChangeQueue FChanges{this};
    void HandlePendingChanges();
    void WMViewEntryActivate();
    void WMViewShellEntry();
    void WMServerOfflineChanged(bool AOffline);
    QString EntryText(const char* id) const;
    // The same without keeping the view (for the lock that follows the work).
    void RunReported(const std::function<void()>& command);
    // Carries out the close or lock asked meanwhile once nothing holds them any more.
    void FollowWhenIdle();
    // A close or a lock was asked while work ran; it follows once that work has returned.
    bool CloseOrLockPending() const { return FCloseWhenIdle || FLockWhenIdle; }
    void ScheduleDocumentDrops(TInfo2Item* AItem);
    TInfo2Items* CollectionByMark(const QString& AMark) const;
    QString CollectionMark(const TInfo2Items* ACollection) const;
    // Panel widths read from the layout (pixels of the view), applied once the splitter is laid
    // out; invalid when none are pending.
    QSize FPendingPanels;
    void ApplyPanelWidths();
    // Tool commands: printing's rights, policy and consent; the walk of ApplySecondPassword;
    // the custom-order move.
    bool PrintAllowed();
    // The question after a second password changed: apply it to what lies below?
    bool ConfirmApplySecondPassword();
    // A question of the entry texts with these common buttons; true on Yes.
    bool AskYes(const char* titleId, const char* textId, unsigned buttons);
    void ReprotectBelow(TInfo2Items& AList, const QString& AOldHash, const TKey128& AOldKey, const QString& ANewHash,
                        const TKey128& ANewKey, int& ACount, int ATotal);
    void MoveInFolder(bool AUp);
    // A modified database written before the lock; false keeps it open.
    bool SaveOnLock();
    bool SaveWorkingFile();
    void CreateSaveActions();
    bool InPlaceEditing() const;
    QString SaveText(const char* id) const;
    quint64 FChangeCount = 0;
    // Commits of a change of authentication that failed (each told the user why).
    quint64 FFailedCommits = 0;
    void CreateFavoriteActions();
    void MoveFavorite(int step);
    void CreateTransferActions();
    // What one paste keeps for all its items: the target's names, lists to count again, progress.
    struct TPasteRun;
    const TInfo2Item* PasteCopy(TMainView* source, TInfo2Item* item, TInfo2Items* target, int& number, int count,
                                TPasteRun* run);
    const TInfo2Item* PasteMove(TMainView* source, TInfo2Item* item, TInfo2Items* target, int& number, int count,
                                TPasteRun* run);
    void AfterPaste(TMainView* source, TInfo2Item* last, bool folders);
    // A copy of the item added to target with a free name, new fingerprints and this database's
    // icons, on the server first; ANow stamps its creation date.
    TInfo2Item* PlaceCopy(TInfo2Item* item, TInfo2Items* target, bool ANow, TPasteRun* run);
    void CreateDragDrop();
    void RunItemDrag(QWidget* ASource);
    // The dragged items still in the database, when the data is this view's current drag.
    bool DraggedFromHere(const QMimeData* AData, int* ASource, QList<TInfo2Item*>* AItems) const;
    Qt::DropAction EntriesDropEffect(const QList<TInfo2Item*>& AItems, int ASource, const QPoint& APos);
    Qt::DropAction FoldersDropEffect(const QList<TInfo2Item*>& AItems, const QPoint& APos);
    void MoveDraggedItem(TInfo2Item* AItem, TInfo2Items* ATarget, TUniqueNames& ANames);
    QByteArray FDragToken;
    int FDragSource = 0;

    void CreateAutoCompleteCommands();
    void FindAndFillType(TInfo2Item* AEntry, int AHotKey, const QPoint& ACursorPos);
    // The auto-completion target mode: active, the entry (by fingerprint), the target window.
    struct TACMode {
        bool Active = false;
        QString EntryFinger;
        uint32_t Target = 0;
    } FACMode;

    std::unique_ptr<TPassFile> WorkingFile_;
    TLangTexts siLang;
    bool FIsLocked = false;
    bool FInitializationRequired = false;
    // Depth of the work running on this view (TViewWork); a close or a lock asked meanwhile
    // follows once it is back to 0.
    int FWorkDepth = 0;
    // Depth of the commands running (RunCommand). A close and a lock wait for them too: a
    // command holds items of the database across its dialogs and server waits. A lock asked
    // meanwhile cancels the command's dialogs first.
    int FCommandDepth = 0;
    bool FCloseWhenIdle = false;
    bool FLockWhenIdle = false;
    // The deferred lock is posted and has not run yet.
    bool FLockQueued = false;
    // The entry whose new-entry dialog is open: it and the dialog's working copy already sit in
    // their folder, but belong to the database only after OK.
    TInfo2Item* FPendingNewEntry = nullptr;
    bool FModified = false;
    QString FTabCaption;
    int FTabImage = -1;
    TViewFavorites FFavorites{CurFile, WorkingFile_};
};
