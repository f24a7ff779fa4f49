#pragma once
// Cloud storage connectors: the shared base (HTTPS client, OAuth sign-in in a browser window,
// response check, transfers with progress and cancel, the tree of remote items and the
// application folder), the five services and the factory that makes them by kind.
#include "platform/flDateTime.h"
#include "platform/flHttpClient.h"
#include "platform/flWebSignIn.h"
#include "services/flCloudRegistrations.h"
#include "services/flFileStorage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

enum TCloudStorageType {
    cstDropbox = 0,
    cstGoogleDrive = 1,
    cstOneDrive = 2,
    cstOneDriveForBusiness = 3,
    cstBox = 4,
    cstHiDrive = 5,
};

class TFlCloudStorage;
class TCloudItems;

using TDataTransferEvent =
    std::function<void(TFlCloudStorage* sender, int64_t contentLength, int64_t readCount, bool& abort)>;

class TCloudItem {
public:
    explicit TCloudItem(TCloudItems* collection = nullptr) : FCollection(collection) {}
    ~TCloudItem();
    TCloudItem(const TCloudItem&) = delete;
    TCloudItem& operator=(const TCloudItem&) = delete;

    // Copies the item's own values, never its children.
    void Assign(const TCloudItem& source);
    QString GetFullPath() const;

    bool IsFolder() const { return FIsFolder; }
    void SetIsFolder(bool value);
    TCloudItems* SubItems() const { return FSubItems.get(); }
    TCloudItems* Collection() const { return FCollection; }

    QString Id;
    QString Name;
    QString Path;
    int64_t Size = 0;
    TDateTime LastModified = 0; // UTC
    QString ContentHash;

private:
    friend class TCloudItems;
    TCloudItems* FCollection;
    std::unique_ptr<TCloudItems> FSubItems;
    bool FIsFolder = false;
};

class TCloudItems {
public:
    explicit TCloudItems(TCloudItem* parent = nullptr) : FParentItem(parent) {}
    TCloudItem* ParentItem() const { return FParentItem; }
    int Count() const { return int(FItems.size()); }
    TCloudItem* Items(int index) const { return FItems.at(size_t(index)).get(); }
    TCloudItem* Add();
    // Takes an item made elsewhere (an application folder kept across listings).
    void Adopt(std::unique_ptr<TCloudItem> item);
    // Removes the item from the collection without freeing it.
    std::unique_ptr<TCloudItem> Take(TCloudItem* item);
    void Clear() { FItems.clear(); }
    // First item of that name / id, compared without regard to the case of ASCII letters.
    TCloudItem* FindByName(const QString& name) const;
    TCloudItem* FindById(const QString& id) const;

private:
    TCloudItem* FParentItem;
    std::vector<std::unique_ptr<TCloudItem>> FItems;
};

// The services' addresses (scheme, host and port, no path). Tests point them at their fakes.
struct TCloudOrigins {
    QString DropboxApi = QStringLiteral("https://api.dropboxapi.com");
    QString DropboxContent = QStringLiteral("https://content.dropboxapi.com");
    QString DropboxWeb = QStringLiteral("https://www.dropbox.com");
    QString GoogleApis = QStringLiteral("https://www.googleapis.com");
    QString GoogleAccounts = QStringLiteral("https://accounts.google.com");
    QString GoogleOAuth = QStringLiteral("https://oauth2.googleapis.com");
    QString Graph = QStringLiteral("https://graph.microsoft.com");
    QString MicrosoftLogin = QStringLiteral("https://login.microsoftonline.com");
    QString BoxApi = QStringLiteral("https://api.box.com");
    QString BoxAccount = QStringLiteral("https://account.box.com");
    QString BoxUpload = QStringLiteral("https://upload.box.com");
    QString HiDriveApi = QStringLiteral("https://api.hidrive.strato.com");
    QString HiDriveWeb = QStringLiteral("https://my.hidrive.com");
    // Trust anchors in PEM added to the system store (none in the program).
    QByteArray ExtraTrustAnchors;
};
TCloudOrigins& CloudOrigins();

// Connect time-out, and the time without a byte that ends a transfer.
struct TCloudTimeouts {
    int ConnectMs = 30000;
    int StallSec = 60;
};
TCloudTimeouts& CloudTimeouts();

// What one listing takes at most, over all its pages: a service that keeps paging is cut off
// instead of filling the memory.
constexpr int kCloudMaxListedItems = 100000;
constexpr int kCloudMaxListingPages = 5000;

// Percent-encoding of the connectors (blank as "+"), and its reverse.
QString CloudURLEncode(const QString& text);
QString CloudURLDecode(const QString& text);
// A JSON string literal in pure ASCII (characters outside 32..127 as \u escapes).
QString CloudJsonString(const QString& text);

class TFlCloudStorage : public TStorageConnector {
public:
    TFlCloudStorage();
    ~TFlCloudStorage() override;

    virtual TCloudStorageType StorageType() const = 0;
    virtual QString DisplayName() const = 0;
    virtual bool TestTokens();
    virtual bool RefreshAccess();
    virtual void RevokeToken();
    virtual bool ListFolder(TCloudItem* folder) = 0;
    virtual TCloudItem* CreateFolder(TCloudItem* target, const QString& name) = 0;
    virtual bool Download(TCloudItem* item, const QString& localFileName) = 0;
    virtual TCloudItem* Upload(TCloudItem* target, const QString& localFileName) = 0;
    virtual bool Delete(TCloudItem* item) = 0;

    bool Login();
    void Logout();
    void RefreshAppFolder();
    TCloudItem* FindFile(TCloudItem* folder, const QString& fileName);

    TCloudItem* AppFolder() { return GetAppFolder(); }
    TCloudItem* KnownAppFolder() const { return FAppFolder; }
    TCloudItem* RootFolder() const { return FRootFolder.get(); }
    bool LoggedIn() const { return FLoggedIn; }
    const QString& LastError() const { return FLastError; }
    const TDataTransferEvent& OnDataTransfer() const { return FOnDataTransfer; }
    void SetOnDataTransfer(TDataTransferEvent event) { FOnDataTransfer = std::move(event); }

    QString BaseAPI;
    QString ClientId;
    QString RedirectURI;
    QString ClientSecret;
    QString AppFolderName = QStringLiteral("Ferrolock Keep");
    QString Access_Token;
    QString Refresh_Token;
    TDateTime Token_Expires = 0;

    // The address the service returns the browser to; the sign-in acts only on it.
    QString CallbackURI;
    // Browser profile of the sign-in window (a private folder of the user's data).
    QString ProfileFolder;
    // The state of the last authorization address (compared on return).
    const QString& State() const { return FState; }
    // The authorization address as the window would open it.
    QString AuthorizeURL() { return GetAuthorizeURL(); }
    // What the sign-in window does with a navigation (public for the window and its tests).
    fl::TWebNavigation CatchRedirect(const QUrl& url);
    // Starts a sign-in: new state and PKCE verifier.
    void BeginAuthorization();
    // Clears the custom headers of the next requests.
    fl::HttpClient& HTTPClient() { return FHTTPClient; }
    // Answers the connector's requests in place of the network when set (tests, the fuzz target).
    std::function<fl::HttpResponse(fl::HttpRequest&)> Transport;

    // ---- the manager's view ----
    QString CloudAccessToken() const override { return Access_Token; }
    QString CloudRefreshToken() const override { return Refresh_Token; }
    TDateTime CloudTokenExpires() const override { return Token_Expires; }
    void SetCloudTokens(const QString& access, const QString& refresh, TDateTime expires) override;
    QString CloudDisplayName() const override { return DisplayName(); }
    bool CloudTestTokens() override { return TestTokens(); }
    bool CloudRefreshAccess() override { return RefreshAccess(); }
    bool CloudLogin() override { return Login(); }
    void CloudRefreshAppFolder() override { RefreshAppFolder(); }
    bool CloudAppFolderFiles(QList<TCloudFileEntry>& files) const override;
    bool CloudDownload(const QString& name, const QString& localFileName) override;
    bool CloudUpload(const QString& localFileName) override;
    bool CloudDelete(const QString& name) override;
    QString CloudLastError() const override { return FLastError; }
    void SetCloudTransferEvent(std::function<void(int64_t, int64_t, bool&)> event) override;
    void CloudSignOut() override;

protected:
    virtual void PrepareRequest();
    virtual QString GetTokenRequestBody();
    virtual bool RequestToken();
    virtual QString GetErrorText(const QByteArray& body) const;
    virtual QString GetAuthorizeURL();
    virtual TCloudItem* GetAppFolder();

    QString ScopeText() const;
    // Authorization-address tail of the sign-in mends: state and PKCE challenge.
    QString AuthorizationExtras() const;

    // ---- requests ----
    void RemoveHeaders();
    void SetHeader(const QByteArray& name, const QString& value);
    void SetContentType(const QByteArray& type) { FContentType = type; }
    // A synchronous request with the current headers; raises on a transfer failure or a failing
    // status (the response check).
    fl::HttpResponse Send(const QByteArray& method, const QString& url, const QByteArray& body = QByteArray());
    // The body from a local file, or a multipart form; in the transfer mode when OnDataTransfer
    // is set.
    fl::HttpResponse SendFile(const QByteArray& method, const QString& url, const QString& localFileName);
    fl::HttpResponse SendForm(const QByteArray& method, const QString& url, const QList<fl::HttpMimePart>& parts);
    // The body of the answer into the local file: a private temporary file beside it replaces
    // it only after a complete body and a passing check.
    void Receive(const QByteArray& method, const QString& url, const QByteArray& body, const QString& localFileName);
    void CheckResponse(const fl::HttpResponse& response);
    // The answer as a JSON object; raises when it is none.
    QJsonObject ParseAnswer(const fl::HttpResponse& response) const;
    // Takes the tokens of a token answer (steps 3 and 4 of the token request).
    bool TakeTokens(const QJsonObject& answer, bool keepRefreshToken = false);
    // The tokens work when this request with the access token succeeds.
    bool TestTokensWith(const QByteArray& method, const QString& url, const QByteArray& body = QByteArray());
    // The refresh-token grant with the registration's id and secret.
    bool RefreshWithClientSecret(bool keepRefreshToken = false);
    // Runs body; an exception becomes LastError and false.
    bool Guard(const std::function<bool()>& body);
    TCloudItem* GuardItem(const std::function<TCloudItem*()>& body);
    void Fail(const QString& message);
    // Checks that the listed folder can take children; raises "Invalid folder item.".
    void BeginListing(TCloudItem* folder);
    // Counts one more page of the listing; raises past kCloudMaxListingPages.
    void NextListingPage();
    // A new child of the folder being listed; the application folder comes back as the same object.
    // Raises past kCloudMaxListedItems.
    TCloudItem* NewChild(TCloudItem* folder, const QString& id, const QString& name);
    void EndListing(TCloudItem* folder);
    // The folder a create request made, added under target; an answer without its id fails.
    static TCloudItem* AddCreatedFolder(TCloudItem* target, const QString& id, const QString& name);
    // Fails the upload when the service stored another size than the local file's.
    void CheckUploadedSize(const QString& localFileName, int64_t reported);
    static QString LocalName(const QString& localFileName);

    fl::HttpClient FHTTPClient;
    QStringList FScopes;
    QString FNonce;
    QString FState;
    QString FCodeVerifier;
    QString FCode;
    QString FAuthorizationEndpoint;
    QString FEndSessionEndpoint;
    QString FRevocationEndpoint;
    QString FTokenEndpoint;
    QString FUserInfoEndpoint;
    bool FLoggedIn = false;
    std::unique_ptr<TCloudItem> FRootFolder;
    TCloudItem* FAppFolder = nullptr;
    QString FLastError;
    TDataTransferEvent FOnDataTransfer;
    bool FTransferAborted = false;
    bool FTransferCompleted = false;

private:
    fl::HttpResponse Perform(fl::HttpRequest& request, bool transfer);
    fl::HttpRequest NewRequest(const QByteArray& method, const QString& url);
    fl::HttpHeaders FHeaders;
    QByteArray FContentType;
    // The application folder while its parent is being listed, and the ones no listing
    // returned (kept so that callers' references stay valid).
    std::unique_ptr<TCloudItem> FListedAppFolder;
    std::vector<std::unique_ptr<TCloudItem>> FOrphans;
    int FListingPages = 0;
};

class TFlDropboxStorage : public TFlCloudStorage {
public:
    TFlDropboxStorage();
    TCloudStorageType StorageType() const override { return cstDropbox; }
    QString DisplayName() const override { return QStringLiteral("Dropbox"); }
    bool TestTokens() override;
    bool RefreshAccess() override;
    void RevokeToken() override;
    bool ListFolder(TCloudItem* folder) override;
    TCloudItem* CreateFolder(TCloudItem* target, const QString& name) override;
    bool Download(TCloudItem* item, const QString& localFileName) override;
    TCloudItem* Upload(TCloudItem* target, const QString& localFileName) override;
    bool Delete(TCloudItem* item) override;
    QString ContentAPI;

protected:
    TCloudItem* GetAppFolder() override;
    QString NewPath(TCloudItem* folder, const QString& name) const;
};

class TFlGoogleDriveStorage : public TFlCloudStorage {
public:
    TFlGoogleDriveStorage();
    TCloudStorageType StorageType() const override { return cstGoogleDrive; }
    QString DisplayName() const override { return QStringLiteral("Google Drive"); }
    bool TestTokens() override;
    bool RefreshAccess() override;
    void RevokeToken() override;
    bool ListFolder(TCloudItem* folder) override;
    TCloudItem* CreateFolder(TCloudItem* target, const QString& name) override;
    bool Download(TCloudItem* item, const QString& localFileName) override;
    TCloudItem* Upload(TCloudItem* target, const QString& localFileName) override;
    bool Delete(TCloudItem* item) override;
    QString UploadAPI;

protected:
    QString GetAuthorizeURL() override;
    QString FolderReference(const TCloudItem* item) const;
};

class TFlOneDriveStorage : public TFlCloudStorage {
public:
    TFlOneDriveStorage();
    TCloudStorageType StorageType() const override { return FForBusiness ? cstOneDriveForBusiness : cstOneDrive; }
    QString DisplayName() const override;
    bool TestTokens() override;
    bool RefreshAccess() override;
    void RevokeToken() override;
    bool ListFolder(TCloudItem* folder) override;
    TCloudItem* CreateFolder(TCloudItem* target, const QString& name) override;
    bool Download(TCloudItem* item, const QString& localFileName) override;
    TCloudItem* Upload(TCloudItem* target, const QString& localFileName) override;
    bool Delete(TCloudItem* item) override;
    bool ForBusiness() const { return FForBusiness; }
    void SetForBusiness(bool value);
    const QString& Tenant() const { return FTenant; }

protected:
    QString GetAuthorizeURL() override;
    QString ItemAddress(const TCloudItem* item) const;
    void SetEndpoints();

private:
    bool FForBusiness = false;
    QString FTenant = QStringLiteral("common");
};

class TFlBoxStorage : public TFlCloudStorage {
public:
    TFlBoxStorage();
    TCloudStorageType StorageType() const override { return cstBox; }
    QString DisplayName() const override { return QStringLiteral("Box"); }
    bool TestTokens() override;
    bool RefreshAccess() override;
    void RevokeToken() override;
    bool ListFolder(TCloudItem* folder) override;
    TCloudItem* CreateFolder(TCloudItem* target, const QString& name) override;
    bool Download(TCloudItem* item, const QString& localFileName) override;
    TCloudItem* Upload(TCloudItem* target, const QString& localFileName) override;
    bool Delete(TCloudItem* item) override;
    QString UploadAPI;

protected:
    QString GetAuthorizeURL() override;
    QString FolderId(const TCloudItem* item) const;
};

class TFlHiDriveStorage : public TFlCloudStorage {
public:
    TFlHiDriveStorage();
    TCloudStorageType StorageType() const override { return cstHiDrive; }
    QString DisplayName() const override { return QStringLiteral("HiDrive"); }
    bool TestTokens() override;
    bool RefreshAccess() override;
    bool ListFolder(TCloudItem* folder) override;
    TCloudItem* CreateFolder(TCloudItem* target, const QString& name) override;
    bool Download(TCloudItem* item, const QString& localFileName) override;
    TCloudItem* Upload(TCloudItem* target, const QString& localFileName) override;
    bool Delete(TCloudItem* item) override;

protected:
    QString GetTokenRequestBody() override;
    QString GetAuthorizeURL() override;
};

class TCloudStorageFactory {
public:
    // Raises "Unsupported cloud storage type" for any other kind.
    static std::unique_ptr<TFlCloudStorage> CreateStorage(int storageType);
    static QString GetDisplayName(int storageType);
};

// The connector of a cloud location id (277 to 282), or nullptr for any other id; its sign-in
// window keeps its profile in the user's data folder.
std::unique_ptr<TStorageConnector> CreateCloudConnector(uint32_t locationId);
