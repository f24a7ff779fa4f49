#pragma once
// Storage locations of the manager: local folders, internet servers, cloud storages and the
// enterprise server, with their credentials and the navigation state of their file browser.
#include "model/flCommonTypes.h"
#include "platform/flDateTime.h"
#include "platform/flPersistent.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Storage-location ids of the manager's tree.
enum : uint32_t {
    LocationIdHome = 1,
    LocationIdLocal = 273,
    LocationIdServer = 274,
    LocationIdInternet = 276,
    LocationIdDropbox = 277,
    LocationIdGoogleDrive = 278,
    LocationIdOneDrive = 279,
    LocationIdBox = 280,
    LocationIdHiDrive = 281,
    LocationIdOneDrive4B = 282,
    LocationIdAddStorage = 511,
    LocationIdBackup = 513,
};

// The built-in locations of the user settings: local files, the enterprise server, local backup.
inline const QString LocalFilesStorageUUID = QStringLiteral("ADA64915-FB41-4A5D-BAE9-8BC5A37785FE");
inline const QString ServerStorageUUID = QStringLiteral("967475DC-3074-4221-B149-93080525B8F7");
inline const QString BackupStorageUUID = QStringLiteral("81491C30-7EB5-444B-9C83-47B2C0A76F47");

// One file or folder of a cloud location's app folder as last listed.
struct TCloudFileEntry {
    QString Name;
    int64_t Size = 0;
    TDateTime LastModified = 0; // UTC; 0 when unknown
    bool IsFolder = false;
};

// The connector of a location (cloud or internet client); the storage layer derives from it.
// The cloud members reach a cloud connector from the manager; a connector of another kind keeps
// the defaults, which do and find nothing.
class TStorageConnector {
public:
    virtual ~TStorageConnector() = default;

    virtual QString CloudAccessToken() const { return QString(); }
    virtual QString CloudRefreshToken() const { return QString(); }
    virtual TDateTime CloudTokenExpires() const { return 0; }
    virtual void SetCloudTokens(const QString& /*access*/, const QString& /*refresh*/, TDateTime /*expires*/) {}
    // The display name of the service ("Dropbox").
    virtual QString CloudDisplayName() const { return QString(); }
    virtual bool CloudTestTokens() { return false; }
    virtual bool CloudRefreshAccess() { return false; }
    // Interactive sign-in (silent refresh first).
    virtual bool CloudLogin() { return false; }
    // Lists the app folder again (found or created first); raises with the last error.
    virtual void CloudRefreshAppFolder() {}
    // The app folder's content as last listed; false when the app folder is not known.
    virtual bool CloudAppFolderFiles(QList<TCloudFileEntry>& /*files*/) const { return false; }
    // File operations in the app folder by name; false with CloudLastError.
    virtual bool CloudDownload(const QString& /*name*/, const QString& /*localFileName*/) { return false; }
    virtual bool CloudUpload(const QString& /*localFileName*/) { return false; }
    virtual bool CloudDelete(const QString& /*name*/) { return false; }
    virtual QString CloudLastError() const { return QString(); }
    // Progress of downloads and uploads (total, done, abort); empty to detach.
    virtual void SetCloudTransferEvent(std::function<void(int64_t, int64_t, bool&)> /*event*/) {}
    // Ends the grant where the service supports it and forgets the tokens; never raises.
    virtual void CloudSignOut() {}
};

class TFileStorageItem : public TPersistent {
public:
    TFileStorageItem();
    ~TFileStorageItem() override;

    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    // Copies the published properties.
    void Assign(const TFileStorageItem& source);

    // Address of a file on an internet location.
    QString CombineURL(const QString& fileName) const;

    // Folder navigation of the location's browser.
    QString GetCurrentPath();
    void Navigate(const QString& folder);
    void GoBack();
    void GoForward();
    void GoUp();
    bool CanGoBack() const { return !FHistoryBack.isEmpty(); }
    bool CanGoForward() const { return !FHistoryForward.isEmpty(); }
    const QStringList& HistoryBack() const { return FHistoryBack; }

    TStorageConnector* Connector() const { return FConnector.get(); }
    void SetConnector(std::unique_ptr<TStorageConnector> connector) { FConnector = std::move(connector); }
    bool LoggedIn = false;

    QString Title;
    QString UUID;
    uint32_t LocationID = 0;
    QString Host;
    int32_t Port = 0;
    QString Path;
    QString Username;
    QString Password;
    QString AccessToken;
    QString RefreshToken;
    TDateTime TokenExpires = 0;
    TServerType ServerType = stFTP;
    bool Passive = false;
    int32_t ServiceID = 0;
    uint8_t Authentication = 1;
    QString PrivateKey;
    QString KeyPassword;
    QString SSLCertFile;
    QString SSLCertKey;
    QString HostFingerprint;
    QString LastFile;
    int32_t SortColumn = 0;
    int32_t SortDirection = 0;

private:
    QString FCurrentPath;
    QStringList FHistoryForward;
    QStringList FHistoryBack;
    std::unique_ptr<TStorageConnector> FConnector;
};

class TFileStorageItems : public TOwnedCollection<TFileStorageItem> {
public:
    // First item whose title / UUID equals the text without regard to case; nullptr otherwise.
    TFileStorageItem* FindByTitle(const QString& title) const;
    TFileStorageItem* FindByUuid(const QString& uuid) const;
    // First internet location whose address (CombineURL of no file) occurs in the address.
    TFileStorageItem* FindByURL(const QString& url) const;
    // The base name when free, else the first free "base (n)" for n = 2, 3, ...
    QString FindUniqueTitle(const QString& baseName) const;
};

int StorageLocationImageIndex(uint32_t locationId);
// Raises Exception "Unknown storage location id." for ids that name no storage kind.
TFileLocation LocationIdToFileLocation(uint32_t locationId);
