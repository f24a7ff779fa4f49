#pragma once
// Cloud storage connectors: the shared base (HTTPS client, OAuth sign-in in a browser window,
// response check, transfers with progress and cancel, the tree of remote items and the
// application folder), the five services and the factory that makes them by kind.
#include "platform/flDateTime.h"
#include "platform/flHttpClient.h"
#include "platform/flProductName.h"
#include "platform/flWebSignIn.h"
#include "services/flCloudRegistrations.h"
#include "services/flFileStorage.h"

#include <QByteArray>
#include <QJsonArray>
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

// One request of a connector. A bare one carries only the authorization (and its own content
// type) instead of the JSON headers; an upload form gets the file as its last part.
struct TCloudRequest {
    QByteArray Method{};
    QString Url{};
    QByteArray Body{};
    bool Bare = false;
    QByteArray ContentType{};
    fl::HttpHeaders Headers{};
    bool Form = false;
    QList<fl::HttpMimePart> Parts{};
};

// Where a listing stands between its pages: what the last answer said about the next one.
struct TCloudListingPage {
    bool First = true;
    TCloudRequest Request;
    QString Next; // cursor, page token or link
    bool More = false;
    int64_t Offset = 0;
    int64_t Total = 0;
};

// The calls that take one request (a listing takes one a page).
enum class TCloudCall { TestTokens, CreateFolder, Download, Upload, Delete };

class TFlCloudStorage : public TStorageConnector {
public:
    TFlCloudStorage(TCloudStorageType type, fl::TCloudService service);
    ~TFlCloudStorage() override;

    TCloudStorageType StorageType() const { return FType; }
    QString DisplayName() const;
    // The tokens work when the service's test request succeeds.
    bool TestTokens();
    // The refresh-token grant with the registration's id and secret.
    virtual bool RefreshAccess();
    virtual void RevokeToken();
    bool ListFolder(TCloudItem* folder);
    TCloudItem* CreateFolder(TCloudItem* target, const QString& name);
    bool Download(TCloudItem* item, const QString& localFileName);
    // Replaces the file of the same name (compared without regard to case) or adds one.
    TCloudItem* Upload(TCloudItem* target, const QString& localFileName);
    bool Delete(TCloudItem* item);

    bool Login();
    void Logout();
    void RefreshAppFolder();
    TCloudItem* FindFile(TCloudItem* folder, const QString& fileName);

    TCloudItem* AppFolder() { return GetAppFolder(); }
    TCloudItem* RootFolder() const { return FRootFolder.get(); }
    bool LoggedIn() const { return FLoggedIn; }
    const QString& LastError() const { return FLastError; }
    const TDataTransferEvent& OnDataTransfer() const { return FOnDataTransfer; }
    void SetOnDataTransfer(TDataTransferEvent event) { FOnDataTransfer = std::move(event); }

    QString BaseAPI;
    QString ClientId;
    QString RedirectURI;
    QString ClientSecret;
    QString AppFolderName = fl::kProductName;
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
    virtual QString GetTokenRequestBody();
    virtual bool RequestToken();
    virtual QString GetErrorText(const QByteArray& body) const;
    virtual QString GetAuthorizeURL();
    virtual TCloudItem* GetAppFolder();

    // ---- what each service does its own way ----
    // The request of a call. item: the folder created in or uploaded to, or the item acted on;
    // name: the new folder's or file's (an upload replaces the file of that name in the folder).
    virtual TCloudRequest Request(TCloudCall call, const TCloudItem* item, const QString& name) const = 0;
    // Sets the request of the next page of the folder (page.First before the first one); false
    // when the last answer was the last page.
    virtual bool ListingRequest(TCloudItem* folder, TCloudListingPage& page) const = 0;
    // The entries of a page's answer (FListedEntries); keeps in page what leads to the next page
    // (FNextPage).
    virtual QJsonArray ReadListingPage(TCloudItem* folder, const QJsonObject& answer, TCloudListingPage& page) const;
    // A listed entry as a child of the folder: "id", the name, the kind, "size" and the time.
    virtual void ReadListedEntry(TCloudItem* folder, const QJsonObject& entry);
    virtual bool IsFolderEntry(const QJsonObject& entry) const = 0;
    // The "name" of an entry or answer as the service writes it.
    virtual QString EntryName(const QJsonObject& entry) const;
    // The time of a listed entry (FListedTime in ISO 8601).
    virtual void ReadEntryTime(TCloudItem* item, const QJsonObject& entry) const;
    // The folder a create request made, from its answer.
    virtual TCloudItem* TakeCreatedFolder(TCloudItem* target, const QJsonObject& answer);
    // The item's content into the local file (the download request's answer).
    virtual void ReceiveItem(TCloudItem* item, const QString& localFileName);
    // The uploaded file from the upload's answer: "id", the name and "size".
    virtual TCloudItem* TakeStoredFile(TCloudItem* target, TCloudItem* child, const QJsonObject& answer,
                                       const QString& localFileName);

    void PrepareRequest();
    QString ScopeText() const;
    // Authorization-address tail of the sign-in mends: state and PKCE challenge.
    QString AuthorizationExtras() const;

    // ---- requests ----
    void RemoveHeaders();
    void SetHeader(const QByteArray& name, const QString& value);
    void SetContentType(const QByteArray& type) { FContentType = type; }
    // The headers of the request: the prepared JSON ones, or the bare request's.
    void PrepareFor(const TCloudRequest& request);
    // A synchronous request with the current headers; raises on a transfer failure or a failing
    // status (the response check).
    fl::HttpResponse Send(const QByteArray& method, const QString& url, const QByteArray& body = QByteArray());
    // The request with its own headers.
    fl::HttpResponse Send(const TCloudRequest& request);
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
    // Takes the access token, its lifetime and (unless keepRefreshToken) the refresh token of a
    // token answer; raises when the answer carries no access token.
    bool TakeTokens(const QJsonObject& answer, bool keepRefreshToken = false);
    // Runs body; an exception becomes LastError and false.
    bool Guard(const std::function<bool()>& body);
    TCloudItem* GuardItem(const std::function<TCloudItem*()>& body);
    void Fail(const QString& message);
    // Raises "Invalid folder item." unless the item is a folder.
    static void CheckFolder(const TCloudItem* folder);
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
    // The uploaded file as child of target (added when new): an answer without id or with another
    // size than the local file's fails.
    TCloudItem* KeepStoredFile(TCloudItem* target, TCloudItem* child, const QString& id, const QString& name,
                               int64_t size, const QString& localFileName);
    // Fails the upload when the service stored another size than the local file's.
    void CheckUploadedSize(const QString& localFileName, int64_t reported);

    fl::HttpClient FHTTPClient;
    TCloudStorageType FType;
    QStringList FScopes;
    QString FState;
    QString FCodeVerifier;
    QString FCode;
    QString FAuthorizationEndpoint;
    QString FRevocationEndpoint;
    QString FTokenEndpoint;
    // The refresh grant answers without a new refresh token; the old one stays.
    bool FKeepRefreshToken = false;
    // The members of a listing's answer with its entries and with what leads to the next page,
    // and the member of an entry with its time in ISO 8601.
    const char* FListedEntries = "";
    const char* FNextPage = "";
    const char* FListedTime = "";
    bool FLoggedIn = false;
    std::unique_ptr<TCloudItem> FRootFolder;
    TCloudItem* FAppFolder = nullptr;
    QString FLastError;
    TDataTransferEvent FOnDataTransfer;
    bool FTransferAborted = false;

private:
    fl::HttpResponse Perform(fl::HttpRequest& request, bool transfer);
    fl::HttpRequest NewRequest(const QByteArray& method, const QString& url);
    // The application folder's file of that name; otherwise nullptr and "not found" as LastError.
    TCloudItem* AppFolderFile(const QString& name);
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
    bool RefreshAccess() override;
    void RevokeToken() override;
    QString ContentAPI;

protected:
    TCloudItem* GetAppFolder() override;
    TCloudRequest Request(TCloudCall call, const TCloudItem* item, const QString& name) const override;
    bool ListingRequest(TCloudItem* folder, TCloudListingPage& page) const override;
    QJsonArray ReadListingPage(TCloudItem* folder, const QJsonObject& answer, TCloudListingPage& page) const override;
    void ReadListedEntry(TCloudItem* folder, const QJsonObject& entry) override;
    bool IsFolderEntry(const QJsonObject& entry) const override;
    TCloudItem* TakeCreatedFolder(TCloudItem* target, const QJsonObject& answer) override;
    TCloudItem* TakeStoredFile(TCloudItem* target, TCloudItem* child, const QJsonObject& answer,
                               const QString& localFileName) override;
    QString NewPath(const TCloudItem* folder, const QString& name) const;
};

class TFlGoogleDriveStorage : public TFlCloudStorage {
public:
    TFlGoogleDriveStorage();
    QString UploadAPI;

protected:
    TCloudRequest Request(TCloudCall call, const TCloudItem* item, const QString& name) const override;
    bool ListingRequest(TCloudItem* folder, TCloudListingPage& page) const override;
    bool IsFolderEntry(const QJsonObject& entry) const override;
    TCloudItem* TakeStoredFile(TCloudItem* target, TCloudItem* child, const QJsonObject& answer,
                               const QString& localFileName) override;
    QString FolderReference(const TCloudItem* item) const;
};

class TFlOneDriveStorage : public TFlCloudStorage {
public:
    TFlOneDriveStorage();
    bool RefreshAccess() override;
    void SetForBusiness(bool value);

protected:
    QString GetAuthorizeURL() override;
    TCloudRequest Request(TCloudCall call, const TCloudItem* item, const QString& name) const override;
    bool ListingRequest(TCloudItem* folder, TCloudListingPage& page) const override;
    bool IsFolderEntry(const QJsonObject& entry) const override;
    void ReceiveItem(TCloudItem* item, const QString& localFileName) override;
    QString ItemAddress(const TCloudItem* item) const;
    void SetEndpoints();

private:
    QString FTenant = QStringLiteral("common");
};

class TFlBoxStorage : public TFlCloudStorage {
public:
    TFlBoxStorage();
    void RevokeToken() override;
    QString UploadAPI;

protected:
    QString GetAuthorizeURL() override;
    TCloudRequest Request(TCloudCall call, const TCloudItem* item, const QString& name) const override;
    bool ListingRequest(TCloudItem* folder, TCloudListingPage& page) const override;
    QJsonArray ReadListingPage(TCloudItem* folder, const QJsonObject& answer, TCloudListingPage& page) const override;
    bool IsFolderEntry(const QJsonObject& entry) const override;
    TCloudItem* TakeStoredFile(TCloudItem* target, TCloudItem* child, const QJsonObject& answer,
                               const QString& localFileName) override;
    QString FolderId(const TCloudItem* item) const;
    // The JSON of a new item: its name and parent folder.
    QByteArray NewItem(const TCloudItem* target, const QString& name) const;
};

class TFlHiDriveStorage : public TFlCloudStorage {
public:
    TFlHiDriveStorage();

protected:
    QString GetTokenRequestBody() override;
    QString GetAuthorizeURL() override;
    TCloudRequest Request(TCloudCall call, const TCloudItem* item, const QString& name) const override;
    bool ListingRequest(TCloudItem* folder, TCloudListingPage& page) const override;
    QJsonArray ReadListingPage(TCloudItem* folder, const QJsonObject& answer, TCloudListingPage& page) const override;
    bool IsFolderEntry(const QJsonObject& entry) const override;
    QString EntryName(const QJsonObject& entry) const override;
    void ReadEntryTime(TCloudItem* item, const QJsonObject& entry) const override;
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
