#pragma once
// What the main window uses of the objects that other layers put into it: the storage-location
// manager on the Home tab and the view of each open database. The layers that build them register
// a factory at program start; until then the main window runs without them and says so.
#include "model/flCommonTypes.h"

#include <QString>
#include <functional>

class QMenu;
class QWidget;
class TInfo2Item;
struct TCurFile;

// The part of a current-file record that a tab needs before its database is opened.
struct TTabFile {
    QString DisplayName;
    QString LocalFileName;
    TFileLocation Location = flLocal;
    QString StorageId;
};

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
    // Asks for the credentials and opens its own database.
    virtual void PasswordPrompt() = 0;
    // May ask to save; false keeps the database open.
    virtual bool CanContinueOnSave() = 0;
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
};

// The storage-location manager and database-operations controller on the Home tab.
class IManager {
public:
    virtual ~IManager() = default;
    virtual QWidget* Widget() = 0;
    virtual bool ServerSignedOn() const = 0;
    virtual void SelectLocation(int id) = 0;
    virtual void RefreshLocationStorage(const QString& storageId) = 0;
    virtual void ServerLogoff() = 0;
    virtual void SetAccentColor(const QString& color) = 0;
    // The recent-files item of that display name as a tab record; false when none or its
    // storage location is gone.
    virtual bool MRUItemToTabFile(const QString& displayName, TTabFile& file) = 0;
    // Opens a database named on the command line or handed over (a path or location URL);
    // lastSession: the stored last file reopened at start, which the user did not ask for now.
    virtual void OpenCommandLineFile(const QString& name, bool lastSession) = 0;
    // After the options changed: the location tree; after the recent-files list changed: Recent.
    virtual void BuildLocations() {}
    virtual void BuildRecent() {}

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
    // The text of the last server result.
    virtual QString LastServerResponse() const = 0;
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

using TViewFactory = std::function<IDatabaseView*(const TTabFile& file, QWidget* parent)>;
using TManagerFactory = std::function<IManager*(QWidget* parent)>;

// Null until the top bar registers itself.
void SetTopBarSwitch(ITopBarSwitch* topBar);
ITopBarSwitch* TopBarSwitch();

void SetViewFactory(TViewFactory factory);
const TViewFactory& ViewFactory();
void SetManagerFactory(TManagerFactory factory);
const TManagerFactory& ManagerFactory();
