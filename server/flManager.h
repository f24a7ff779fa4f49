#pragma once
// The storage-location manager on the Home tab: the location tree on the left, on the right a
// header and one card per kind of node (Home with Recent and Favorites, local files, cloud files,
// internet server, enterprise server, add a storage location) with the file list of the selected
// location.
#include "model/flCSDataPacket.h"
#include "model/flCurFile.h"
#include "server/flManagerLists.h"
#include "server/flServerClient.h"
#include "server/flSharedLinks.h"
#include "services/flFileStorage.h"
#include "services/flLangTexts.h"
#include "shell/flShellInterfaces.h"

#include <QColor>
#include <QJsonObject>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeView;
class TFLIniFile;
class TSettingsContainer;
class TLoginServerFrame;
class TFLServerUser;
class TFLCredential;
class TFLServerData;
class TFRDAccessRights;
class TGenTemplate;
class TIconItem;
class QIODevice;
class TInfo2Items;
class TPassFile;
class TFLGraphConnector;
class TOidcConnector;

FL_DECLARE_EXCEPTION(EDirectoryNotFoundException, Exception)

// The relying party kept from a passkey response's origin: without the scheme and "://".
QString PasskeyRelyingParty(const QString& origin);
// What a passkey sign-in keeps of the authenticator's assertion: the credential (the credential
// id and the user handle), from which the server's databases are keyed, and the relying party of
// the origin its client data names.
struct TPasskeyAssertion {
    QString Credential;
    QString RelyingParty;
};
// The assertion's JSON read; raises "Invalid Base64 Character" when its client data is not
// base64url.
TPasskeyAssertion ReadPasskeyAssertion(const QString& response);

// The data module's question whether the server session is up (and with which host).
void RegisterServerSession();
void UnregisterServerSession();

// The tree of the locations. The focus never rests on a header: moving onto one goes on to the
// node below it when coming from above (a smaller id), else to the node above it.
class TLocationTreeView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;
    // The current node changed to a node that is no header (row, previous row or -1).
    std::function<void(int row, int previousRow)> OnFocusChanged;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    // A click below the nodes keeps the selected node (the card shows it).
    void mousePressEvent(QMouseEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // The node to go to instead of a header, coming from the node "from".
    QModelIndex PastHeader(const QModelIndex& header, const QModelIndex& from) const;
};

// The storage-location properties dialog of the storage layer (true when confirmed); until the
// storage layer registers it, adding or editing an internet location is not available.
using TInternetProfileDialog = std::function<bool(TFileStorageItem& location, bool isNew)>;
void SetInternetProfileDialog(TInternetProfileDialog dialog);
bool IsInternetProfileDialogRegistered();
// Runs the registered dialog; an unregistered one throws std::logic_error naming it.
bool RunInternetProfileDialog(TFileStorageItem& location, bool isNew);
// The cloud sign-in of a new location: SignInCloudLocation unless a test sets one (null: that
// again); raises on failure.
using TCloudSignIn = std::function<void(TFileStorageItem& location)>;
void SetCloudSignIn(TCloudSignIn signIn);
// A file or folder of an internet server's listing.
struct TRemoteFileItem {
    QString Name;
    int64_t Size = 0;
    double Modified = 0; // local date-time; 0 when unknown
    bool IsFolder = false;
};
// The storage layer's transfers of internet-server locations (true on success, the message in
// the error text); ListDir raises its failures. Until they are registered, internet locations
// say they are not available.
struct TInternetRoutines {
    using TDownload = std::function<bool(TFileStorageItem*, const QString& local, const QString& remote, bool silent,
                                         QString& error)>;
    using TUpload = std::function<bool(TFileStorageItem*, const QString& local, const QString& remote, QString& error,
                                       bool silent)>;
    using TDelete = std::function<bool(TFileStorageItem*, const QString& name, QString& error)>;
    TDownload FtpDownload, SftpDownload, WebDavDownload;
    TUpload FtpUpload, SftpUpload, WebDavUpload;
    TDelete FtpDelete, SftpDelete;
    std::function<bool(TFileStorageItem&, QList<TRemoteFileItem>& list)> ListDir;
    explicit operator bool() const { return bool(ListDir); }
};
void SetInternetRoutines(TInternetRoutines routines);
const TInternetRoutines& InternetRoutines();
// The storage layer's cloud connectors by location id (nullptr for an id of no cloud kind).
using TCloudConnectorFactory = std::function<std::unique_ptr<TStorageConnector>(uint32_t locationId)>;
void SetCloudConnectorFactory(TCloudConnectorFactory factory);
const TCloudConnectorFactory& CloudConnectorFactory();
// The sign-in of a new cloud location through the registered connectors: gives the location its
// connector, signs in interactively, reads the app folder, copies the tokens into the location and
// sets its Title to the connector's display name; raises on failure.
void SignInCloudLocation(TFileStorageItem& location);

class TfrmManager : public QWidget, public IManager {
    Q_OBJECT
public:
    // Works on the given settings and options file; by default on the user settings of the run
    // and the data module's options file.
    explicit TfrmManager(QWidget* parent = nullptr, TSettingsContainer* settings = nullptr,
                         TFLIniFile* options = nullptr);
    ~TfrmManager() override;

    // ---- IManager ----
    QWidget* Widget() override { return this; }
    bool ServerSignedOn() const override { return fl::server::ServerSignedOn; }
    void SelectLocation(int id) override;
    // The main window's forced refresh of the current view's location (by its UUID).
    void RefreshLocationStorage(const QString& storageId) override;
    // "Lock all"'s sign-off: what the server sent before it is handled first (a forced sign-off
    // among it closes its tabs), then the session ends.
    void ServerLogoff() override;
    void SetAccentColor(const QString& color) override;
    bool MRUItemToTabFile(const QString& displayName, TCurFile& file) override;
    bool DownloadRemoteFile(const TCurFile& file, QString& error) override;
    // Uploads after a save; the location's list then shows the saved file's size and time.
    bool UploadInternetFile(TFileStorageItem* storage, const QString& remoteFileName, const QString& localFileName,
                            QString& message, bool silent) override;
    bool UploadCloudFile(TFileStorageItem* storage, const QString& remoteFileName,
                         const QString& localFileName) override;
    // Transfers of internet-server locations by their server type; HTTP and HTTPS raise
    // "Unsupported server type.", and only FTP and SFTP locations delete.
    bool DownloadInternetFile(TFileStorageItem* storage, const QString& remoteFileName, const QString& localFileName,
                              bool silent, QString& error);
    bool DeleteInternetFile(TFileStorageItem* storage, const QString& remoteFileName, QString& error);
    // An online server database needs a signed-on session (reconnecting once) before any item
    // request (flManagerServerSteps.cpp); the requests are the controller's below.
    void EnsureConnected(const TCurFile& file) override;
    bool LockItem(const TCurFile& file, TInfo2Item* item) override;
    bool UnlockItem(const TCurFile& file, TInfo2Item* item) override;
    bool CreateItem(const TCurFile& file, TInfo2Item* parent, TInfo2Item* item) override;
    bool UpdateItem(const TCurFile& file, TInfo2Item* item) override;
    // ---- Controller requests on entries, folders, categories, templates, icons, rights and
    // seals (flManagerRequests.cpp): one request each, sent and awaited; offline they act on
    // the journal of the database's view instead (or refuse, as each says). ----
    bool CreateFolder(const TCurFile& file, TInfo2Item* parent, TInfo2Item* folder) override;
    bool UpdateFolder(const TCurFile& file, TInfo2Item* folder) override;
    bool RenameFolder(const TCurFile& file, TInfo2Item* folder, const QString& name) override;
    bool MoveItem(const TCurFile& file, TInfo2Item* item, TInfo2Item* parent) override;
    bool MoveToTrash(const TCurFile& file, const QStringList& fingerPrints, const QString& reason) override;
    bool DeleteItems(const TCurFile& file, const QStringList& fingerPrints, const QString& reason) override;
    bool RestoreFromTrash(const TCurFile& file, const QStringList& fingerprints) override;
    bool AccessItem(const TCurFile& file, TInfo2Item* item) override;
    bool AddCategory(const TCurFile& file, const QString& name) override;
    bool DeleteCategory(const TCurFile& file, const QString& name) override;
    bool ClearCategories(const TCurFile& file) override;
    bool AddGenTemplate(const TCurFile& file, TGenTemplate* tpl) override;
    bool DeleteGenTemplate(const TCurFile& file, TGenTemplate* tpl) override;
    bool AddImage(const TCurFile& file, TIconItem* icon) override;
    bool DeleteImage(const TCurFile& file, TIconItem* icon) override;
    bool UpdateIconItem(const TCurFile& file, TIconItem* icon) override;
    bool DeleteIconItem(const TCurFile& file, const QString& imageName) override;
    bool UpdateDatabase(const TCurFile& file, TPassFile* database) override;
    bool AddPermission(TInfo2Item* item, const TFRDAccessRights& rights) override;
    bool DeletePermission(const TFRDAccessRights& permission) override;
    bool RevokePermission(const std::vector<TInfo2Item*>& items) override;
    bool RequestApproval(const TCurFile& file, TInfo2Item* item, const QString& reason) override;
    bool BreakSeal(const TCurFile& file, TInfo2Item* item) override;
    // The view of the open server database with that file name (the main window's tabs unless a
    // test answers); null when none.
    IDatabaseView* FindServerFrame(const QString& databaseName) const;
    std::function<IDatabaseView*(const QString& databaseName)> OnFindServerFrame;
    // The forced sign-off's closing of dialogs and server tabs (the main window's unless a test
    // answers).
    std::function<void()> OnCloseServerTabs;
    // ---- Views read again after a sign-on (flManagerStaleViews.cpp) ----
    // Changes pushed while the connection was down never arrived: after every sign-on the open
    // online views of this server are read again from the server, once no dialog holds one of
    // their items. Until then no change of such a database is sent (it would carry old values).
    void MarkServerViewsStale();
    // The view of that database is read again as soon as nothing holds its items (the tab
    // change of the main window).
    void ScheduleServerViewRefresh(const QString& databaseName) override;
    bool IsStaleDatabase(const QString& databaseName) const;
    bool ServerViewWaitsForRead(const QString& databaseName) const override { return IsStaleDatabase(databaseName); }
    // Marks that database's view to be read again, signed on or not (the next sign-on reads it).
    void MarkDatabaseStale(const QString& databaseName);
    std::unique_ptr<TPassFile> ReadServerCopyForEdit(const TCurFile& file, const QString& fingerprint) override;
    // That entry was compared with the server's copy by an editor since the view was marked.
    bool ChangeWasReadAgain(const TCurFile& file, const QString& fingerprint) const;
    void TimerRefreshViewsTimer();
    QTimer* TimerRefreshViews = nullptr;
    // The user-facing text of the last result (the client's).
    QString LastServerResponse() const override { return FClient->LastServerResponse(); }
    const TFLServerData* ServerData() const override;

    // ---- The server client and the manager's side of its connection (flManagerConnection.cpp) ----
    // The connection, its requests and the pushes; the manager is its owner and answers its hooks.
    TServerClient& Client() const { return *FClient; }
    // Before a request: when the session is down it reconnects (unless silent) and raises EAbort
    // when that fails.
    void CheckConnection(bool ASilent);
    void TimerConnectionTimer();
    // Closes the connection; after an unexpected loss notifies and starts the reconnect timer.
    void DoDisconnect();
    void ResetServerState();

    // ---- Sign-on session (flManagerSession.cpp) ----
    // Probes, connects, agrees on the key and signs on by the option SignOnMode; true when signed
    // on. Failures are reported here (a dialog) except a refused sign-on, which the dispatcher
    // reports. APassword is wiped.
    bool ConnectToServer(const QString& AServer, int APort, const QString& AUser, QString APassword,
                         const QString& ACode = QString(), bool ATrustDevice = false);
    bool GetServerDatabases();
    void LogoffServer();
    bool ReconnectToServer();
    void TimerReconnectFLServerTimer();
    // The wait before the next automatic attempt: the option's seconds unless a test set it.
    int ReconnectIntervalMs() const;
    void ShowReconnectPrompt(const QString& AText);
    QString GetServerStatus() const;
    QString GetServerLogin() const;
    QString GetServerPassword() const;
    void ShowServerView() override;
    // The Entra ID connector made anew from the user settings.
    std::unique_ptr<TFLGraphConnector> InitGraphConnector();
    // The connector of the provider OidcID, made anew; raises IDS_136 when the provider or its
    // kind's connector is missing.
    std::unique_ptr<TOidcConnector> InitOidcConnector();
    // The server's OpenID Connect providers into the user settings, asked on a connection of its
    // own without key agreement, which is closed afterwards without reconnecting; true when the
    // list arrived and was stored.
    bool GetOidcProviders(const QString& AServer, int APort);
    // ---- Server databases (flServerDatabases.cpp) ----
    // Downloads a server database for the record into the server stream; false with
    // LastServerResponse on failure (shown unless it was a silent abort).
    bool GetFLServerFile(TCurFile& AFileInfo);
    // Downloads an open database again; false offline or on failure (nothing shown).
    bool RefreshFile(TCurFile& ACurFile);
    // The downloaded database, read with the key of the signed-on user; the stream is wiped on
    // every path. Raises "Could not receive database from the server." when nothing arrived.
    std::unique_ptr<TPassFile> OpenOnlineFile(TCurFile& AFileInfo);
    // The offline copy (LocalFileName) of a server database; raises when it is missing or no zip
    // container.
    std::unique_ptr<TPassFile> OpenOfflineFile(TCurFile& AFileInfo);
    // Reads the server stream with the given key and wipes it, also when reading fails. The
    // database names the signed-on user as its server user, so that what is edited in it is
    // stamped with that user however the session was established.
    std::unique_ptr<TPassFile> ReadServerStream(const TKey256& AKey);
    // The user signed on now: the sign-on name, else the name the server gave (a passkey sign-on
    // sends none); empty without a session.
    QString SignedOnUserName() const;
    // Tells the server the database is closed (no reply awaited); nothing while disconnected.
    void CloseFile(const TCurFile& ACurFile) override;
    // Selects the server list's row of that name (without regard to case); none when no match.
    void SelectOfflineFile(const QString& AFileName);
    // The local copy of a server database opened offline from the server location.
    void OpenOfflineServerCopy(const QString& fileName) override;
    // The downloaded bytes waiting to be opened (empty when none).
    qint64 ServerStreamSize() const { return FServerStream.size(); }
    // ---- Documents, import, print and export (flServerDocuments.cpp) ----
    bool CreateDocument(const TCurFile& ACurFile, TInfo2Item* AItem, QIODevice& ADataStream) override;
    bool LoadDocument(const TCurFile& ACurFile, TInfo2Item* AItem, QIODevice& ADataStream) override;
    bool MakeImport(const TCurFile& ACurFile, TInfo2Items* ACollection, TInfo2Item* AParentItem) override;
    bool StartPrinting(const TCurFile& ACurFile, const QString& AReason) override;
    bool StartExport(const TCurFile& ACurFile, const QString& AReason) override;
    int AskDeleteReason(const QString& ACaption, QString& AReason) override;
    int AskDeleteGroupReason(const QString& ACaption, QString& AReason) override;
    int AskPrintReason(const QString& ACaption, QString& AReason) override;
    int AskExportReason(const QString& ACaption, QString& AReason) override;
    // ---- Shared links (flManagerSharedLinks.cpp) ----
    // Registers the link for the entry; false offline or on failure (LastServerResponse; an
    // exception other than a silent abort was shown). The reply's JSON is in LastServerResponse.
    bool CreateSharedLink(const TCurFile& ACurFile, TInfo2Item* AEntry, const TSharedLink& ASharedLink);
    // The link by its approval / reveal identifier; null when refused (shown).
    std::unique_ptr<TSharedLink> CanApproveSharedSecret(const QString& ASecretUUIA);
    std::unique_ptr<TSharedLink> CanOpenSharedSecret(const QString& ASecretUUID);
    // Sends the supervisor's answer (IsApproved, ExtendMinutes) and says the outcome.
    bool ApproveSharedSecret(const TSharedLink& ASharedLink);
    // The revealed entry (owned here, until ClearSharedSecret or the next reveal); null when
    // refused (shown) or when a code was asked for and not given.
    TInfo2Item* OpenSharedSecret(const QString& ASecretUUID, const QString& ACode);
    // Frees the revealed entry and wipes its document.
    void ClearSharedSecret();
    // The main window's link actions: fetch, then the reveal or approval dialog.
    void OpenSharedSecret(const QString& linkId) override;
    void ApproveSharedSecret(const QString& linkId) override;
    TInfo2Item* SharedInfoItem() const { return FClient->SharedInfoItem(); }
    const QByteArray& SharedDocument() const { return FClient->SharedDocument(); }
    // ---- Posting offline changes (flServerSync.cpp) ----
    bool ExecuteServerSync(TPassFile* AServerFile, TCurFile& ACurFile, IOfflineJournal* AOfflineFile,
                           bool ASilent) override;
    void InitTaskDialog();
    // ---- The account and the installation (flServerAccount.cpp) ----
    // Keeps a passkey assertion's credential as the stored server password and its relying
    // party; the assertion's plain credential is wiped.
    void StorePasskeyAssertion(TPasskeyAssertion& assertion);
    // The server password changed through the change dialog; true when the server changed it.
    // EAbort when the connection cannot be restored.
    bool ChangePassword();
    // A passkey registered for the user (the authenticator makes it, the server stores it) and
    // added to the user's list; null on failure (shown).
    TFLCredential* CreatePasskey(TFLServerUser& AUser);
    // The server's result (a failure shown).
    bool DeletePasskey(TFLServerUser& AUser, const QString& ACredId);
    // Asks for a newer local policy; then the add-location actions follow the policy.
    void RequestLocalPolicy();
    // The account dialog over the signed-on user; true when closed with OK.
    bool ShowServerAccount();
    // The key of a server database's record from the connection's identity, by its AuthType.
    void UpdateServerKey(TCurFile& AFileObject);
    // Keys of databases unlocked by a sign-in: 32 zero bytes when the sign-in fails (which then
    // fails like a wrong password). The passkey sign-in raises when no request can be made, and
    // the OpenID one when the provider is not configured.
    TKey256 LoginWithAzure();
    TKey256 LoginWithOidc();
    TKey256 LoginWithPasskey();
    // One of the three by authentication type, for a database of that server.
    // Raises EIdentitySignInFailed, with the provider's reason, when the sign-in gave no key.
    TKey256 LoginWithIdentity(int authType, const QString& serverName);
    void PrepareServerSignOn(const QString& host, int port) override;
    void PressServerSignOn() override;
    void AddSharedLinkToOpen(const QString& link) override;
    void RemoveSharedLinkToOpen(const QString& link) override;
    bool ServerOffline() const { return FServerOffline; }
    bool AutoReconnecting() const { return FAutoReconnecting; }
    int ReconnectCounter() const { return FReconnectCounter; }
    const QString& ServerLogin() const { return FServerLogin; }
    // The stored secret as kept (encrypted); empty when none.
    const QString& StoredServerPassword() const { return FServerPassword; }
    const TCurFile& ServerInfo() const { return FServerInfo; }
    const QString& ServerRelayingParty() const { return FServerRelayingParty; }
    const QStringList& SharedLinksToOpen() const { return FSharedLinksToOpen; }
    // Desktop notifications of the session (the data module's by default; tests listen here).
    std::function<void(const QString&)> OnNotify;
    // Opens a shared link once signed on (the main window's by default).
    std::function<void(const QString&)> OnOpenSharedLink;
    TLoginServerFrame* LoginFrameServer = nullptr;
    TSettingsContainer& UserSettings() const { return FSettings; }
    QTimer* TimerReconnectFLServer = nullptr;
    QTimer* TimerConnection = nullptr;
    // Test seams, in milliseconds; 0 keeps the product's values. The reconnect option counts whole
    // seconds and the connection check runs every second: tests that wait for a lost link to be
    // noticed or taken up again set them short so that they wait for the state, not the clock.
    static int& ReconnectIntervalMsProbe();
    static int& ConnectionIntervalMsProbe();

    // ---- Cloud transfers (flManagerStorage.cpp) ----
    // Signed in and the app folder listed; false when the interactive sign-in failed.
    bool LoginStorageItem(TFileStorageItem* location);
    bool DownloadCloudFile(TFileStorageItem* location, const QString& remoteFileName, const QString& localFileName,
                           bool silent);
    bool UploadCloudFile(TFileStorageItem* location, const QString& remoteFileName, const QString& localFileName,
                         bool silent);
    bool CloudFileExists(TFileStorageItem* location, const QString& fileName);
    bool DeleteCloudFile(TFileStorageItem* location, const QString& remoteFileName, bool silent);
    QString GetUniqueExists(TFileStorageItem* location, const QString& fileName);
    // The cloud half of DownloadRemoteFile.
    bool DownloadRemoteCloudFile(const TCurFile& file, QString& error);

    // ---- Location tree (flManagerLocations.cpp) ----
    void BuildLocations() override;
    void InitFileStorage();
    void InitBackupStorage();
    void SelectLocationByUuid(const QString& uuid);
    // Row of the first node with that id / UUID (without regard to case); -1 when none.
    int FindLocationNode(uint32_t id) const;
    int FindLocationNodeByUuid(const QString& uuid) const;
    const TNodeLocation* SelectedNode() const;
    // A new signed-in cloud location outside any collection, or nullptr (the failure was shown).
    std::unique_ptr<TFileStorageItem> CreateCloudLocation(uint32_t id);
    // The buttons of the "Add DB storage" card.
    void AddCloudLocation(uint32_t id);
    void AddInternetLocation();
    // Editing of the internet and cloud node in row (-1: the selected one).
    void RenameLocation(int row = -1);
    void RemoveLocation(int row = -1);
    void EditLocation(int row = -1);
    // Empties the list of the cloud card (a location signed out).
    void ClearCloudFileList();
    // Which of the seven add-location buttons the local policy offers.
    void ApplyPolicy();

    // ---- Recent and Favorites (flManagerRecent.cpp) ----
    void BuildRecent() override;
    void BuildFavorites();
    QTreeView* ActiveRecentList() const;
    TMRUItem* SelectedRecentItem() const;
    void AddToFavorites(bool favorite);
    void RemoveRecentItem();

    // ---- File lists (flManagerFiles.cpp) ----
    void RefreshLocationStorage(TFileStorageItem* location, bool forced);
    void FillLocalFileList(TFileStorageItem* location);
    void FillCloudFileList(TFileStorageItem* location, bool refresh);
    void FillInternetFileList(TFileStorageItem* location);
    void FillOfflineServerFileList();
    void FillServerFileList();
    void RefreshServerCard(TFileStorageItem* location, bool refresh);
    // The server card's title: its state and where the connection goes.
    void UpdateServerCardCaption(const TFileStorageItem* location);
    // The progress event of the cloud connectors' transfers: Cancel of the progress window sets
    // the abort flag; the window shows the transferred bytes of the total.
    void CloudTransferProgress(int64_t total, int64_t transferred, bool& abort);
    void InitVirtualTree(QTreeView* list, TFileStorageItem* location);
    QTreeView* ActiveFileList() const;
    bool FileNameFilterMatch(const QString& fileName) const;
    // Fills SelectedFile from the selected row of the active list; EAbort when there is none or
    // it is a folder.
    void SelectCurrentFile();
    void SelectRecentFile();
    // Fills the record from a Recent/Favorites item; its storage location, or nullptr.
    TFileStorageItem* MRUItemToCurFile(const TMRUItem* item, TCurFile& file) const;
    // Double click, Enter and the Open action on a list row.
    void OpenSelectedFile(QTreeView* list);
    void DeleteSelectedFile();
    // Hands SelectedFile to the main window, which opens it; SelectedFile is emptied after.
    void OpenChosenFile();
    // The offline copies of server databases: the databases folder's "Network" folder.
    QString OfflineFolder() const;
    // The server location works offline (set by the server session).
    void SetServerOffline(bool offline);
    void ClearFilters();
    void UpdateHeaderCaption();
    void UpdateActions();
    void SaveControlState();
    void LoadControlState();

    TFileStorageItem* ActiveLocation() const { return FActiveLocation; }
    int FileFilterMode() const { return FFileFilterMode; }
    void SetFileFilterMode(int mode);
    QString HeaderCaption() const;
    QColor HeaderColor() const { return FHeaderColor; }
    TLangTexts& Texts() { return siLang1; }
    QString Text(const char* id) const;

    TCurFile SelectedFile;

    // Controls by name.
    TLocationTreeView* vtLocations = nullptr;
    QTreeView* vtRecent = nullptr;
    QTreeView* vtFavorites = nullptr;
    QTreeView* vtLocalFiles = nullptr;
    QTreeView* vtCloudFiles = nullptr;
    QTreeView* vtInternetFiles = nullptr;
    QTreeView* vtServerFiles = nullptr;
    QLineEdit* edtFilterLocal = nullptr;
    QLineEdit* edtFilterCloud = nullptr;
    QLineEdit* edtFilterInternet = nullptr;
    QLineEdit* edtFilterServer = nullptr;
    QComboBox* cbLocalPath = nullptr;
    QStackedWidget* pcCards = nullptr;
    QWidget* tsWelcome = nullptr;
    QWidget* tsLocalFiles = nullptr;
    QWidget* tsCloudFiles = nullptr;
    QWidget* tsInternet = nullptr;
    QWidget* tsFLServer = nullptr;
    QWidget* tsAddStorage = nullptr;
    QTabWidget* pcRecent = nullptr;
    QWidget* tsRecent = nullptr;
    QWidget* tsFavorites = nullptr;
    QWidget* pnlHeader = nullptr;
    QLabel* lblHeader = nullptr;
    QSplitter* splMain = nullptr;
    QTimer* TimerFilter = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FormCreate();
    void CreateLocationTree();
    void CreateHomeCard();
    QWidget* CreateFileCard(const QString& name, QTreeView*& list, QLineEdit*& filter, bool localToolbar);
    void CreateAddStorageCard();
    void CreateActions();
    QAction* NewAction(const QString& name, const std::function<void()>& run);
    // The texts that code sets (titles, tabs, filter menus, list headers), again after a change of language.
    void UpdateTexts();
    void EndFill(QTreeView* list, const QString& lastFile, bool sort = true);
    void SortFileList(QTreeView* list);
    void BuildRecentList(QTreeView* list, bool favoritesOnly);
    // Frees the MRU items whose storage location is gone; true when there were any.
    bool PurgeRecentItems();
    // A location's title changed: its card's caption and the Recent and Favorites rows follow.
    void LocationTitleChanged(const TFileStorageItem* location);
    // After the properties dialog: what names the location's address (its open databases' views,
    // their recent-files records) is made again from it.
    void LocationAddressChanged(const TFileStorageItem* location);
    void SelectRow(int row, int recentPage = -1);
    // Rebuilds and selects the location of that UUID again, else the first of that id, else Home.
    void RebuildTree(uint32_t previousId, const QString& previousUuid);
    QWidget* CardOfId(uint32_t id) const;
    void FileListHeaderClicked(QTreeView* list, int column);
    void RecentHeaderClicked(QTreeView* list, int column);
    void LocationChanged(int row, int recentPage = -1);
    void RecentPageChanged(int page);
    void FilterTextChanged(QLineEdit* edit);
    void TimerFilterTimer();
    void LocalPathEntered();
    void BrowseLocalPath();
    void NavigateLocal(const std::function<void(TFileStorageItem&)>& step);
    void ShowLocationPopup(const QPoint& pos);
    void ShowRecentPopup(QTreeView* list, const QPoint& pos);
    void ShowFilePopup(QTreeView* list, const QPoint& pos);
    void RunMainAction(const char* name);
    // Once the main window is complete: the Home buttons follow its actions' enabled state.
    void BindHomeButtons();
    void SetCardCaption(QWidget* card, const QString& caption);
    void ApplyHeaderColor();
    void ShowError(const std::exception& e);
    void Guarded(const std::function<void()>& run);
    QTreeView* ListOfLocation(const TFileStorageItem* location) const;
    TFileListModel* ModelOf(const QTreeView* list) const;
    // After a save to a location whose list is shown: the file's row shows its new size and date.
    void RefreshSavedFileRow(TFileStorageItem* location, const QString& name, int64_t size, TDateTime date);
    TDateTime ModelDate(const TFileStorageItem* location, const QString& name) const;
    TLocationTreeModel* LocationModel() const;

    TSettingsContainer& FSettings;
    TFLIniFile* FOptions;
    TLangTexts siLang1;
    TFileStorageItem* FActiveLocation = nullptr;
    bool FLoading = false;
    bool FChanging = false; // programmatic selection: the change handler runs once, explicitly
    int FFileFilterMode = 0;
    bool FServerOffline = false;
    QString FAccentColor;
    QColor FHeaderColor;
    int FPopupRow = -1;
    int FRecentSortColumn = 2;
    bool FRecentDescending = true;
    int FFavoritesSortColumn = 0;
    bool FFavoritesDescending = false;
    bool FShown = false;
    int FTreeWidth = 0;         // the location tree's width as the user chose it; 0: none chosen
    bool FTreeFitQueued = false;
    void FitTreeToNames();
    void QueueTreeFit();
    QHash<QString, QAction*> FActions;

    // The server connection, its requests and pushes.
    std::unique_ptr<TServerClient> FClient;
    // Sets the client's hooks to the manager's routines.
    void ConnectClient();
    // The packets the client leaves to the manager (lists, downloads, account replies, changes).
    void DispatchPacket(TCSDataPacket& APacket, uint32_t code);
    // The question whether to connect to a server whose certificate failed the check.
    bool AskUntrustedCertificate(X509* cert, uint32_t chainResult, const QString& error);
    // Fetch of a link by identifier (0x19325 or 0x19328).
    std::unique_ptr<TSharedLink> FetchSharedLink(uint32_t ACode, const QString& AId, bool AWipe);
    // A downloaded database between the download and its opening; wiped after.
    QByteArray FServerStream;
    // The caller's stream of a document download, set only while the request is in flight.
    QIODevice* FBufferStream = nullptr;
    void ReadDownloadedDatabase(TCSDataPacket& APacket);
    void ReadDownloadedDocument(TCSDataPacket& APacket);
    bool FAutoReconnecting = false;
    // Names (lower case) of the databases whose views wait to be read again.
    QStringList FStaleDatabases;
    // "database|fingerprint" (lower case) of the entries and folders a dialog compared with the
    // server's copy while their view waits; set while that item's update is sent.
    QStringList FEntriesReadAgain;
    bool FChangeReadAgain = false;
    // Runs the changes the client queued while a dialog was open.
    QTimer* TimerPushQueue = nullptr;
    void TimerPushQueueTimer();
    // The request pattern of the controller: offline handled by the caller; the session checked
    // (silently or reconnecting), the change sent and its reply awaited; false on any failure.
    bool ControllerRequest(TChangeRequest request, bool silent = false);
    bool DeleteItemsRequest(const TCurFile& file, const QStringList& fingerPrints, const QString& reason,
                            uint32_t code);
    // A request whose failure (other than a silent abort) the operation shows itself.
    bool ShownRequest(TChangeRequest request);
    // RequestApproval with a reason, BreakSeal without.
    bool SealRequest(const TCurFile& file, TInfo2Item* item, const QString* reason);
    IOfflineJournal* JournalOf(const TCurFile& file) const;
    IDatabaseView* ViewOf(const TCurFile& file) const;
    // Handlers of changes (flManagerPushes.cpp); each returns without change when the packet
    // names no usable view or object.
    void DispatchChange(TCSDataPacket& APacket, uint32_t code);
    IDatabaseView* PushTarget(const TCSDataPacket& APacket) const;
    void DatabaseDeleted(const TCSDataPacket& APacket);
    void ForcedSignOff(const TCSDataPacket& APacket);
    void ReadDatabaseList(const TCSDataPacket& packet);
    void ReadOidcProviders(const TCSDataPacket& packet);
    // Replies to the policy and passkey requests.
    void DispatchAccount(TCSDataPacket& APacket, uint32_t code);
    void RefuseConnection(const QString& text);
    // Sign-on session
    void CreateSession();
    void SignOn(int mode, const QString& AUser, const QString& APassword, const QString& ACode, bool ATrustDevice);
    void SignOnFailed(const std::exception* e, int socketError, const QString& AServer, int APort,
                      const QString& AUser, const QString& APassword);
    void Notify(const QString& text);
    // The sign-on frame covers the server card while neither signed on nor offline.
    void UpdateServerFrame();
    void OpenWaitingSharedLinks();
    bool WarningChecked(int index) const;
    void ServerStateChanged();
    QString FServerLogin;
    QString FServerPassword; // encrypted setting string
    TCurFile FServerInfo;
    QString FServerRelayingParty;
    // The connector's reason for the last failed identity-provider sign-in of a database.
    QString FIdentityError;
    QStringList FSharedLinksToOpen;
    bool FConnecting = false;
    int FReconnectCounter = 0;

public:
    QAction* Action(const QString& name) const { return FActions.value(name); }
};

// The sign-in of the running main window's manager (LoginWithIdentity) for a database unlocked
// by an identity provider or a passkey; the client's main window always has that manager.
TKey256 MainWindowLoginWithIdentity(int authType, const QString& serverName);
