#pragma once
// What the main window uses of the objects that other layers put into it: the storage-location
// manager on the Home tab and the view of each open database. The layers that build them register
// a factory at program start; until then the main window runs without them and says so.
#include "model/flCommonTypes.h"
#include "model/flCurFile.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>
#include "platform/flExceptions.h"
#include "services/flIconCatalogue.h"

class QIODevice;
class QIcon;
class QMenu;
class QPoint;
class QWidget;
class TFileStorageItem;
class IOfflineJournal;
class TInfo2Item;
class TInfo2Items;
class TPassFile;
class TFRDAccessRights;
class TFLServerData;
class TGenTemplate;
class TIconItem;

// The view of one open database inside a tab.
class IDatabaseView {
public:
    virtual ~IDatabaseView() = default;
    virtual QWidget* Widget() = 0;
    virtual QString CurFileDisplayName() const = 0;
    // The display name it had before it was locked; empty when not locked.
    virtual QString LockedFileDisplayName() const = 0;
    virtual TFileLocation Location() const = 0;
    // The path that is read and written: the current file's, or while locked the locked one's.
    virtual QString LocalFileName() const = 0;
    // Id of its storage location; empty when it has none.
    virtual QString StorageId() const = 0;
    virtual QString DatabaseFingerprint() const = 0; // empty while nothing is loaded
    virtual bool IsLoaded() const = 0;               // a working database is set
    virtual bool IsLocked() const = 0;
    virtual bool InitializationRequired() const = 0;
    virtual void SetInitializationRequired(bool value) = 0;
    // Shows the sign-in for the record and opens the database when it succeeds; raises (after
    // posting the close of its own tab) when it cannot even ask.
    virtual void PasswordPrompt(const TCurFile& file) = 0;
    // Its own record (the locked one's fields while locked stay in LockedFile).
    virtual const TCurFile& CurrentFile() const = 0;
    // Takes over a database the sign-in read. On success the view owns it; on failure it is
    // freed, the pointer is null and the exception goes on.
    virtual bool LoadWorkingFile(const TCurFile& file, std::unique_ptr<TPassFile>& database) = 0;
    virtual void SetFileStorageItem(TFileStorageItem* location) = 0;
    // Its storage location's properties changed (host, port, type): an address made from them is
    // made again.
    virtual void StorageLocationChanged(const TFileStorageItem& location) = 0;
    // May ask to save; false keeps the database open.
    virtual bool CanContinueOnSave() = 0;
    // The end of the session, nobody to ask: saves a changed database as auto-save does (a
    // database that may not be saved keeps its changes unsaved). False when changes that may be
    // saved could not be written.
    virtual bool SaveForSessionEnd() = 0;
    virtual void DeleteLocalWorkingCopy() = 0;
    virtual void ClosePasswordFile() = 0;
    virtual void LockView() = 0;
    // Selects the entry with that fingerprint (the shell-entry message).
    virtual void SetShellEntry(const QString& fingerprint) = 0;
    virtual QString TabCaption() const = 0;
    // The entry selected in its list; null when none.
    virtual TInfo2Item* ActiveEntry() const = 0;
    // Its actions keep still while another tab is selected.
    virtual void SetActionsSuspended(bool suspended) = 0;
    // Lays out its tool bars and its panels of the main window's status bar.
    virtual void UpdateBars() = 0;
    // Rebuilds the menus whose items depend on its database (custom fields, TANs, browsers).
    virtual void BuildDynamicMenus() = 0;
    // Fills a menu with one item per entry template of its database.
    virtual void FillTemplatesMenu(QMenu* menu) = 0;
    // An offline copy of a server database that can go online while the client is signed on.
    virtual bool IsOfflineServerCopy() const = 0;
    virtual void SwitchOnline() = 0;
    // An online server database read again from the server, then its offline changes posted.
    virtual void RefreshFromServer() = 0;
    // Presses the log-in button of its server sign-in frame when that frame is shown; false when
    // it shows none.
    virtual bool PressServerSignOn() = 0;
    // ---- Work that may pump events (a load, a download, a lock, a save, a refresh) ----
    // Its methods and frames run such work between BeginWork and EndWork (TViewWork). While any
    // runs, the view must stay: a close asked meanwhile is kept (CloseWhenIdle) and asked again
    // once the outermost work has returned.
    virtual void BeginWork() = 0;
    virtual void EndWork() = 0;
    virtual bool IsBusy() const = 0;
    virtual void CloseWhenIdle() = 0;
    // A lock asked while such work ran, not yet carried out (it follows the work).
    virtual bool LockWaits() const = 0;
    // ---- Commands: a dialog on its items and what follows its OK ----
    // A command holds items of its database across its dialogs and waits, between BeginCommand
    // and EndCommand (TViewCommand): a close or a lock asked meanwhile follows once the outermost
    // command has returned, and a lock cancels the command's dialogs first.
    virtual void BeginCommand() = 0;
    virtual void EndCommand() = 0;
    // Reports the use of an entry (server log) and counts it; may end the action by EAbort.
    virtual void UseItem(TInfo2Item* item) = 0;
    // Shows the details of its selected entry again (after the options changed).
    virtual void ShowDetails() = 0;
    // Shows the folder and entry its record names, in that folder's list mode (back from the top
    // bar, which chose them and changed the database meanwhile).
    virtual void ShowCurrentFileItem() = 0;
    // Finds the entry for a foreign window (by its title) and types into it by hot key: 216 user
    // name, 217 password, 218 the auto-complete sequence (clicking at ACursorPos where it asks),
    // 219 the one-time code.
    virtual void ProcessFindAndFill(uint32_t ATargetWnd, int AHotKey, const QPoint& ACursorPos) = 0;
    // ---- What the automation service uses ----
    // The open database; null while none is loaded.
    virtual TPassFile* Database() const = 0;
    // The folder whose entries the list shows; null without a database.
    virtual TInfo2Items* CurrentFolder() const = 0;
    // Raises when a new entry may not go into the folder (quietly when ASilent).
    virtual void CanCreateNewEntry(TInfo2Items* ATarget, bool ASilent) = 0;
    // Adds the entry to the folder (to the enterprise server first for a server database) and
    // marks the view modified; raises on a refusal, the entry then freed.
    virtual TInfo2Item* DoCreateNewEntry(TInfo2Items* ATarget, std::unique_ptr<TInfo2Item> ANewEntry) = 0;
    // Shows the folder's entries anew when the list shows that folder.
    virtual void RefillEntryList(TInfo2Items* AFolder) = 0;
    // A picture of the view's small entry images (standard then custom icons).
    virtual QIcon SmallImage(int index) const = 0;
    // ---- What the browser add-on bridge uses ----
    // Stores a changed entry (to the enterprise server first for a server database) and marks
    // the view modified; raises on a refusal.
    virtual void DoUpdateEntry(TInfo2Item* AEntry) = 0;
    // The address is on the database's ignore list (for a server database also the user's).
    virtual bool IsIgnoredURL(const QString& AURL) const = 0;
    // Asks for and stores a log-in captured in a web page; true when it was added (the view then
    // owns the entry and the pointer is null).
    virtual bool AddNewBrowserPassword(const QString& AURL, std::unique_ptr<TInfo2Item>& ANewItem) = 0;
    virtual void SetModified(bool value) = 0;
    // Reloads its image lists (after a new custom icon).
    virtual void LoadImageLists() = 0;
    // Shows the current folder's entries anew.
    virtual void RefreshCurrentView() = 0;
    // ---- What the server client uses to apply other users' changes ----
    // Redraws an entry's or folder's node after the current event (looked up again then).
    virtual void PostEntryChanged(TInfo2Item* AEntry) = 0;
    // Rebuilds a folder's branch (or the whole tree) after the current event.
    virtual void PostFolderChanged(TInfo2Items* ACollection) = 0;
    // Removes an entry's node, or a folder's branch, from its trees and lists.
    virtual void DeleteNodeEntry(TInfo2Item* AInfoItem) = 0;
    virtual void DeleteNodeFolder(TInfo2Items* ACollection) = 0;
    // Frees an entry or folder of its database, with its nodes; a view without a display only
    // frees it.
    virtual void DeleteInfoItem(TInfo2Item* AInfoItem) = 0;
    // Rebuilds its folder tree.
    virtual void BuildTree() = 0;
    // Its journal of offline changes; null for other databases and before one is made.
    virtual IOfflineJournal* OfflineJournal() const = 0;
};

// One piece of a view's work that may pump events; null views are allowed.
class TViewWork {
public:
    explicit TViewWork(IDatabaseView* view) : FView(view)
    {
        if (FView) FView->BeginWork();
    }
    ~TViewWork()
    {
        if (FView) FView->EndWork();
    }
    TViewWork(const TViewWork&) = delete;
    TViewWork& operator=(const TViewWork&) = delete;

private:
    IDatabaseView* FView;
};

// One command of a view (see BeginCommand); null views are allowed.
class TViewCommand {
public:
    explicit TViewCommand(IDatabaseView* view) : FView(view)
    {
        if (FView) FView->BeginCommand();
    }
    ~TViewCommand()
    {
        if (FView) FView->EndCommand();
    }
    TViewCommand(const TViewCommand&) = delete;
    TViewCommand& operator=(const TViewCommand&) = delete;

private:
    IDatabaseView* FView;
};

// The view that holds the widget (itself or a parent), null when none does.
IDatabaseView* ViewOfWidget(QWidget* widget);

// The storage-location manager and database-operations controller on the Home tab.
class IManager {
public:
    virtual ~IManager() = default;
    virtual QWidget* Widget() = 0;
    virtual bool ServerSignedOn() const = 0;
    virtual void SelectLocation(int id) = 0;
    virtual void RefreshLocationStorage(const QString& storageId) = 0;
    virtual void ServerLogoff() = 0;
    // The view of that server database is read again once nothing holds its items; until then
    // no change of it is sent. Nothing while not signed on.
    virtual void ScheduleServerViewRefresh(const QString& databaseName) = 0;
    // True while the view of that server database waits to be read again.
    virtual bool ServerViewWaitsForRead(const QString& databaseName) const = 0;
    // An editor's change of that entry while the view of its server database waits to be read
    // again: the server's copy of the database, read now, after which the entry's update may go
    // out (the view itself is read once no dialog holds its items). Null when the view waits for
    // nothing; raises with the reason when the copy cannot be read.
    virtual std::unique_ptr<TPassFile> ReadServerCopyForEdit(const TCurFile& file, const QString& fingerprint) = 0;
    virtual void SetAccentColor(const QString& color) = 0;
    // The recent-files item of that display name as a current-file record; false when none or
    // its storage location is gone.
    virtual bool MRUItemToTabFile(const QString& displayName, TCurFile& file) = 0;
    // Fetches an internet or cloud database into the record's local file; false with the error text.
    virtual bool DownloadRemoteFile(const TCurFile& file, QString& error) = 0;
    // "Open in Offline Mode" of a local copy of a server database: offline, the server location
    // selected, that database opened there.
    virtual void OpenOfflineServerCopy(const QString& fileName) = 0;
    // ---- Server side of shared links ----
    // Selects the enterprise-server node so that its card and sign-in frame show.
    virtual void ShowServerView() = 0;
    // Host and port into the server sign-in frame, the server location selected.
    virtual void PrepareServerSignOn(const QString& host, int port) = 0;
    // Presses the sign-in frame's log-in button.
    virtual void PressServerSignOn() = 0;
    // The links to open once signed on (each once).
    virtual void AddSharedLinkToOpen(const QString& link) = 0;
    virtual void RemoveSharedLinkToOpen(const QString& link) = 0;
    // Fetches the link and shows the open or approval dialog.
    virtual void OpenSharedSecret(const QString& linkId) = 0;
    virtual void ApproveSharedSecret(const QString& linkId) = 0;
    // After the options changed: the location tree; after the recent-files list changed: Recent.
    virtual void BuildLocations() = 0;
    virtual void BuildRecent() = 0;

    // ---- Enterprise-server steps of the entry dialogs ----
    // Reconnects a server database that is not offline; ends the action by EAbort when it cannot.
    // Does nothing for other databases.
    virtual void EnsureConnected(const TCurFile& file) = 0;
    // The edit lock of an entry (request 0x19103); refusals are shown by the controller.
    virtual bool LockItem(const TCurFile& file, TInfo2Item* item) = 0;
    // Releases it (request 0x19104); no message.
    virtual bool UnlockItem(const TCurFile& file, TInfo2Item* item) = 0;
    // A new entry below a folder (null: top level), request 0x19102.
    virtual bool CreateItem(const TCurFile& file, TInfo2Item* parent, TInfo2Item* item) = 0;
    // A changed entry, request 0x19101.
    virtual bool UpdateItem(const TCurFile& file, TInfo2Item* item) = 0;
    // A changed folder, request 0x1910C.
    virtual bool UpdateFolder(const TCurFile& file, TInfo2Item* folder) = 0;
    // A new category of a server database, request 0x19200.
    virtual bool AddCategory(const TCurFile& file, const QString& name) = 0;
    // The import request: the items go to the server below a folder (null: the top level); the
    // view reloads afterwards. A refusal leaves its reason in LastServerResponse.
    virtual bool MakeImport(const TCurFile& file, TInfo2Items* items, TInfo2Item* group) = 0;
    // The document of a server entry: uploaded from the whole stream (0x19400; offline it succeeds
    // without effect) or downloaded into it (0x19401).
    virtual bool CreateDocument(const TCurFile& file, TInfo2Item* item, QIODevice& data) = 0;
    virtual bool LoadDocument(const TCurFile& file, TInfo2Item* item, QIODevice& data) = 0;
    // ---- Enterprise-server steps of the entry, folder and recycle-bin commands ----
    // Offline the client records the change in its journal. Folders: request 0x19107 (parent
    // null: top level) and 0x19108.
    virtual bool CreateFolder(const TCurFile& file, TInfo2Item* parent, TInfo2Item* folder) = 0;
    virtual bool RenameFolder(const TCurFile& file, TInfo2Item* folder, const QString& name) = 0;
    // The use of an entry (request 0x19300).
    virtual bool AccessItem(const TCurFile& file, TInfo2Item* item) = 0;
    // Back from the server's recycle bin (0x19134); into it and for good are below.
    virtual bool RestoreFromTrash(const TCurFile& file, const QStringList& fingerprints) = 0;
    // The reason prompt in recycle-bin mode ("AskDeleteReason" below is the delete mode): the modal
    // result (6 for yes) and the trimmed reason.
    virtual int AskDeleteGroupReason(const QString& text, QString& reason) = 0;
    // The file name made unique in a storage location by appending "(%d)". The body is the rule
    // of local and mapped folders.
    virtual QString GetUniqueExists(const QString& storageId, const QString& fileName);
    // The text of the last server result.
    virtual QString LastServerResponse() const = 0;
    // An entry or folder moved below another folder (null: top level).
    virtual bool MoveItem(const TCurFile& file, TInfo2Item* item, TInfo2Item* parent) = 0;
    // ---- Server steps of the clean-up, grant-access and seal dialogs ----
    // Entries into the server's recycle bin (0x19133) or deleted for good (0x19115).
    virtual bool MoveToTrash(const TCurFile& file, const QStringList& fingerPrints, const QString& reason) = 0;
    virtual bool DeleteItems(const TCurFile& file, const QStringList& fingerPrints, const QString& reason) = 0;
    // The reason prompt before deleting or trashing server entries: the modal result (Yes is 6)
    // and the trimmed reason.
    virtual int AskDeleteReason(const QString& caption, QString& reason) = 0;
    // An access-rights record for an entry (0x19036).
    virtual bool AddPermission(TInfo2Item* item, const TFRDAccessRights& rights) = 0;
    // Deletes one access right on the server (0x19038).
    virtual bool DeletePermission(const TFRDAccessRights& permission) = 0;
    // Approval for a sealed entry with the reason (0x19301); breaking an approved seal (0x19302).
    virtual bool RequestApproval(const TCurFile& file, TInfo2Item* item, const QString& reason) = 0;
    virtual bool BreakSeal(const TCurFile& file, TInfo2Item* item) = 0;
    // The signed-in server's users and groups; null while there is none.
    virtual const TFLServerData* ServerData() const = 0;
    // ---- Server steps of the view's database tools and bulk commands ----
    // A category taken out of a server database (0x19201).
    virtual bool DeleteCategory(const TCurFile& file, const QString& name) = 0;
    // Every category of a server database taken out (0x19202).
    virtual bool ClearCategories(const TCurFile& file) = 0;
    // A generator template stored (0x19210) or deleted (0x19211) on the server.
    virtual bool AddGenTemplate(const TCurFile& file, TGenTemplate* tpl) = 0;
    virtual bool DeleteGenTemplate(const TCurFile& file, TGenTemplate* tpl) = 0;
    // A custom icon by its picture's CRC (0x1910A, 0x1910B) or by its name (0x19330, 0x19332).
    virtual bool AddImage(const TCurFile& file, TIconItem* icon) = 0;
    virtual bool DeleteImage(const TCurFile& file, TIconItem* icon) = 0;
    virtual bool UpdateIconItem(const TCurFile& file, TIconItem* icon) = 0;
    virtual bool DeleteIconItem(const TCurFile& file, const QString& imageName) = 0;
    // The database's properties (second-password hash, comments, hint) on the server (0x19130);
    // false on refusal, the reason then in LastServerResponse.
    virtual bool UpdateDatabase(const TCurFile& file, TPassFile* database) = 0;
    // Takes back the rights handed out on the entries (0x19039).
    virtual bool RevokePermission(const std::vector<TInfo2Item*>& items) = 0;
    // The reason prompts before printing or exporting a server database: the modal result (Yes
    // is 6) and the trimmed reason.
    virtual int AskPrintReason(const QString& caption, QString& reason) = 0;
    virtual int AskExportReason(const QString& caption, QString& reason) = 0;
    // The server's consent to print or export with the reason (0x19310, 0x19311).
    virtual bool StartPrinting(const TCurFile& file, const QString& reason) = 0;
    virtual bool StartExport(const TCurFile& file, const QString& reason) = 0;

    // ---- Saving and the offline journal ----
    // Tells the enterprise server that the database is closed (request 0x19034).
    virtual void CloseFile(const TCurFile& file) = 0;
    // Uploads a local file to an internet location; false with the reason in message.
    virtual bool UploadInternetFile(TFileStorageItem* storage, const QString& remoteFileName,
                                    const QString& localFileName, QString& message, bool silent) = 0;
    // Uploads to a cloud location; reports its own errors; false on failure.
    virtual bool UploadCloudFile(TFileStorageItem* storage, const QString& remoteFileName,
                                 const QString& localFileName) = 0;
    // The offline-changes dialog posting the journal; true when posted. Raises on failure.
    virtual bool ExecuteServerSync(TPassFile* database, TCurFile& file, IOfflineJournal* journal, bool post) = 0;
};

// The journal of offline changes of a server database (kept by the view, written by the save
// routine into the temporary file of the database).
class IOfflineJournal {
public:
    virtual ~IOfflineJournal() = default;
    virtual bool Modified() const = 0;
    virtual void SetModified(bool value) = 0;
    // Recorded changes wait to be posted.
    virtual bool MustPostToServer() const = 0;
    virtual void ClearOfflineItems() = 0;
    // As member ".offline" of the zip container named, else as a side file ".offline".
    virtual void SaveToFile(const QString& fileName) = 0;

    // The members below keep nothing in a journal that holds no records of its own (test
    // doubles of the save routine); the server client's journal implements them.
    // Remembers the database file and loads its journal when there is one.
    virtual void InitDB(const QString& fileName) { (void)fileName; }
    // Loads the journal of the database file named; false when it could not be read.
    virtual bool LoadFromFile(const QString& fileName)
    {
        (void)fileName;
        return false;
    }
    // The controller's records of offline changes, by the fingerprint of the entry or folder.
    virtual void RecordInsert(const QString& fingerPrint) { (void)fingerPrint; }
    virtual void RecordUpdate(const QString& fingerPrint) { (void)fingerPrint; }
    virtual void RecordDelete(const QString& fingerPrint) { (void)fingerPrint; }
};

// The top bar that stands for the main window in its compact mode.
class ITopBarSwitch {
public:
    virtual ~ITopBarSwitch() = default;
    // Back to the main window.
    virtual void NormalMode() = 0;
    // The top bar takes the main window's place.
    virtual void TopBarMode() = 0;
    // Selects the view in the top bar's database list.
    virtual void SelectView(IDatabaseView* view) = 0;
};

// The top bar window, as the main window makes, places, fills, shows and frees it when it
// switches between the main window and the top bar. The views layer provides it.
class ITopBar {
public:
    // Frees the window.
    virtual ~ITopBar() = default;
    virtual QWidget* Widget() = 0;
    // Chooses the monitor: 0 the primary one, n the n-th; the caller keeps it within 0..count.
    virtual void InitializeMonitor(int AMonitor) = 0;
    // Fills it from the view's loaded database; null or an unloaded view: no database.
    virtual void InitTopBar(IDatabaseView* view) = 0;
    virtual void ShowBar() = 0;
    virtual void HideBar() = 0;
    // Selects the view in its database list.
    virtual void SelectView(IDatabaseView* view) = 0;
    // Stops its refresh timer while the entry chooser is open, and starts it again.
    virtual void SetRefreshPaused(bool paused) { (void)paused; }
    // Takes an entry, or a folder's branch, out of its lists (the item is about to go).
    virtual void DeleteEntry(TInfo2Item* AInfoItem) { (void)AInfoItem; }
    virtual void DeleteFolderNode(TInfo2Items* ACollection) { (void)ACollection; }
};
// Makes the one top bar, owned by the application; asAppBar: it registers as a docked desktop
// tool bar ("TopBarMode" 1 or 2), else it floats.
using TTopBarFactory = std::function<std::unique_ptr<ITopBar>(bool asAppBar)>;
// Null until the top bar registers itself; without it the switch to the top bar does nothing.
void SetTopBarFactory(TTopBarFactory factory);
const TTopBarFactory& TopBarFactory();
// The top bar sets this while it rebuilds itself after a change of the display settings; the
// switch back to the main window then leaves the window hidden.
void SetTopBarRebuilding(bool value);
bool TopBarRebuilding();

using TViewFactory = std::function<IDatabaseView*(const TCurFile& file, QWidget* parent)>;
// The new-database wizard of the storage layer: fills the record and hands over the new database
// (saved already); false when cancelled or when creating it failed (it has said why).
using TNewFileWizard =
    std::function<bool(TCurFile& file, std::unique_ptr<TPassFile>& database, TFileStorageItem* location)>;
using TManagerFactory = std::function<IManager*(QWidget* parent)>;

// Null until the top bar registers itself.
void SetTopBarSwitch(ITopBarSwitch* topBar);
ITopBarSwitch* TopBarSwitch();

void SetViewFactory(TViewFactory factory);
const TViewFactory& ViewFactory();
void SetManagerFactory(TManagerFactory factory);
const TManagerFactory& ManagerFactory();
void SetNewFileWizard(TNewFileWizard wizard);
const TNewFileWizard& NewFileWizard();
// The storage locations changed (the manager rebuilt its tree): an open wizard rebuilds its list.
void SetLocationsChangedHook(std::function<void()> hook);
void NotifyLocationsChanged();
