/*
 * Describes storage locations, builds the addresses of their files and keeps the browsing state of
 * each one. The registered properties are the persistent side of an item, while the current folder
 * and the two history lists are run-time state beside them. Navigate, GoBack, GoForward and GoUp
 * move folders between those lists, and GetCurrentPath fills in the starting folder on demand. The
 * collection searches its items by title, UUID or address, the last by way of CombineURL. Two free
 * functions map location ids to image indexes and file locations.
 */
#include "services/flFileStorage.h"

#include "platform/flExceptions.h"

#include <QDir>
#include <QUrl>

// The table is built on the first call and shared by every item afterwards. A field added to the
// class takes no part in it until it is registered here; LoggedIn, the connector and the
// navigation state are not registered.
const TClassInfo& TFileStorageItem::StaticClassInfo()
{
    using T = TFileStorageItem;
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TFileStorageItem"))
                                       .String(QStringLiteral("Title"), &T::Title)
                                       .String(QStringLiteral("UUID"), &T::UUID)
                                       .Integer(QStringLiteral("LocationID"), &T::LocationID)
                                       .String(QStringLiteral("Host"), &T::Host)
                                       .Integer(QStringLiteral("Port"), &T::Port)
                                       .String(QStringLiteral("Path"), &T::Path)
                                       .String(QStringLiteral("Username"), &T::Username)
                                       .String(QStringLiteral("Password"), &T::Password)
                                       .String(QStringLiteral("AccessToken"), &T::AccessToken)
                                       .String(QStringLiteral("RefreshToken"), &T::RefreshToken)
                                       .DateTime(QStringLiteral("TokenExpires"), &T::TokenExpires)
                                       .Enumeration(QStringLiteral("ServerType"), &T::ServerType, ServerTypeNames())
                                       .Boolean(QStringLiteral("Passive"), &T::Passive)
                                       .Integer(QStringLiteral("ServiceID"), &T::ServiceID)
                                       .Integer(QStringLiteral("Authentication"), &T::Authentication, 1)
                                       .String(QStringLiteral("PrivateKey"), &T::PrivateKey)
                                       .String(QStringLiteral("KeyPassword"), &T::KeyPassword)
                                       .String(QStringLiteral("SSLCertFile"), &T::SSLCertFile)
                                       .String(QStringLiteral("SSLCertKey"), &T::SSLCertKey)
                                       .String(QStringLiteral("HostFingerprint"), &T::HostFingerprint)
                                       .String(QStringLiteral("LastFile"), &T::LastFile)
                                       .Integer(QStringLiteral("SortColumn"), &T::SortColumn)
                                       .Integer(QStringLiteral("SortDirection"), &T::SortDirection)
                                       .Build();
    return info;
}

TFileStorageItem::TFileStorageItem() = default;
TFileStorageItem::~TFileStorageItem() = default;

void TFileStorageItem::Assign(const TFileStorageItem& source)
{
    // Works through the property table, so the target keeps its own connector, login flag and
    // history.
    AssignProperties(ObjectRefOf(this), ObjectRefOf(const_cast<TFileStorageItem*>(&source)));
}

QString TFileStorageItem::CombineURL(const QString& fileName) const
{
    QString scheme;
    switch (ServerType) {
    case stHTTP: scheme = QStringLiteral("http"); break;
    case stSFTP: scheme = QStringLiteral("sftp"); break;
    case stHTTPS: scheme = QStringLiteral("https"); break;
    case stWebDAV: scheme = QStringLiteral("dav"); break;
    case stWebDAVs: scheme = QStringLiteral("davs"); break;
    // The address says how the file travels: TLS from the start, or after AUTH TLS.
    case stFTPS: scheme = QStringLiteral("ftps"); break;
    case stFTPES: scheme = QStringLiteral("ftpes"); break;
    // Plain FTP and any value not listed above end up here.
    default: scheme = QStringLiteral("ftp"); break;
    }
    // The host box may carry the server's base folder ("example.org/dav"): the port belongs to the
    // host name, before that folder, as an address is written.
    const qsizetype slash = Host.indexOf(QLatin1Char('/'));
    const QString hostName = slash >= 0 ? Host.left(slash) : Host;
    // The path starts with a slash whatever the fields hold, and doubled slashes from the joints
    // are collapsed below. That takes a loop, since one pass turns three slashes into two.
    QString path = (slash >= 0 ? Host.mid(slash) : QString()) + QLatin1Char('/') + Path + QLatin1Char('/') + fileName;
    while (path.contains(QStringLiteral("//"))) path.replace(QStringLiteral("//"), QStringLiteral("/"));
    // Without a host the leading slash is dropped, so that the scheme is not followed by three
    // slashes.
    if (hostName.isEmpty()) return scheme + QStringLiteral("://") + path.mid(1);
    QUrl address;
    address.setScheme(scheme);
    address.setHost(hostName);
    // Port 0 means none was set, and the address then shows no port.
    if (Port != 0) address.setPort(Port);
    // A host name the address cannot hold (a placeholder still in it) is shown as typed.
    const QString authority = address.isValid() && !address.host().isEmpty()
                                  ? address.toString()
                                  : scheme + QStringLiteral("://") + hostName +
                                        (Port != 0 ? QLatin1Char(':') + QString::number(Port) : QString());
    return authority + path;
}

QString TFileStorageItem::GetCurrentPath()
{
    // An empty current folder means browsing has not started, so it begins at Path. Once it is
    // filled, later changes to Path no longer move the browser.
    if (FCurrentPath.isEmpty()) FCurrentPath = Path;
    return FCurrentPath;
}

void TFileStorageItem::Navigate(const QString& folder)
{
    // Skips a folder that is already last in the list, so opening "/a" again from "/a" does not
    // make GoBack stop there twice. An empty current folder is stored as it is, and GetCurrentPath
    // turns it into Path after GoBack.
    if (FHistoryBack.isEmpty() || FHistoryBack.last() != FCurrentPath) FHistoryBack.append(FCurrentPath);
    FCurrentPath = folder;
    // A new destination starts a new branch, so the folders ahead no longer apply.
    FHistoryForward.clear();
}

void TFileStorageItem::GoBack()
{
    if (FHistoryBack.isEmpty()) return;
    // The folder being left goes to the other list, which lets GoForward undo this step exactly.
    FHistoryForward.append(FCurrentPath);
    FCurrentPath = FHistoryBack.takeLast();
}

void TFileStorageItem::GoForward()
{
    if (FHistoryForward.isEmpty()) return;
    FHistoryBack.append(FCurrentPath);
    FCurrentPath = FHistoryForward.takeLast();
}

void TFileStorageItem::GoUp()
{
    // Goes through GetCurrentPath so that a browser not yet moved climbs from Path.
    const QString current = GetCurrentPath();
    if (current.isEmpty()) return;
    // The folder above; the root stays the root.
    QString c = QDir::cleanPath(current);
    // cleanPath drops a trailing slash first, so "/a/b/" gives "/a" and "/a" gives "/". A relative
    // name such as "docs" has no slash and therefore no parent, and nothing changes.
    const int slash = c.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash > 0 ? c.left(slash) : slash == 0 ? QStringLiteral("/") : QString();
    if (parent.isEmpty() || parent == current) return;
    FHistoryBack.append(current);
    FCurrentPath = parent;
    FHistoryForward.clear();
}

TFileStorageItem* TFileStorageItems::FindByTitle(const QString& title) const
{
    // The collection keeps ownership; callers get a plain pointer that is valid as long as the
    // item is.
    for (const auto& item : *this)
        if (item->Title.compare(title, Qt::CaseInsensitive) == 0) return item.get();
    return nullptr;
}

TFileStorageItem* TFileStorageItems::FindByUuid(const QString& uuid) const
{
    for (const auto& item : *this)
        if (item->UUID.compare(uuid, Qt::CaseInsensitive) == 0) return item.get();
    return nullptr;
}

TFileStorageItem* TFileStorageItems::FindByURL(const QString& url) const
{
    for (const auto& item : *this)
        if (item->LocationID == LocationIdInternet && url.contains(item->CombineURL(QString()), Qt::CaseInsensitive))
            return item.get();
    return nullptr;
}

QString TFileStorageItems::FindUniqueTitle(const QString& baseName) const
{
    if (!FindByTitle(baseName)) return baseName;
    // Titles compare without regard to case: with "Backup" and "backup (2)" taken, "Backup"
    // becomes "Backup (3)".
    for (int n = 2;; ++n) {
        const QString title = QStringLiteral("%1 (%2)").arg(baseName).arg(n);
        if (!FindByTitle(title)) return title;
    }
}

// Both OneDrive ids share one image, and an unknown id gives -1 rather than an exception.
int StorageLocationImageIndex(uint32_t locationId)
{
    switch (locationId) {
    case LocationIdHome: return 0;
    case LocationIdLocal: return 1;
    case LocationIdServer: return 2;
    case LocationIdInternet: return 3;
    case LocationIdDropbox: return 4;
    case LocationIdGoogleDrive: return 5;
    case LocationIdOneDrive:
    case LocationIdOneDrive4B: return 6;
    case LocationIdBox: return 7;
    case LocationIdHiDrive: return 8;
    case LocationIdAddStorage: return 9;
    case LocationIdBackup: return 10;
    default: return -1;
    }
}

TFileLocation LocationIdToFileLocation(uint32_t locationId)
{
    switch (locationId) {
    case LocationIdLocal: return flLocal;
    case LocationIdServer: return flFRDServer;
    case LocationIdInternet: return flInternet;
    case LocationIdDropbox: return flDropbox;
    case LocationIdGoogleDrive: return flGoogleDrive;
    case LocationIdOneDrive:
    case LocationIdOneDrive4B: return flOneDrive;
    case LocationIdBox: return flBoxNet;
    case LocationIdHiDrive: return flHiDrive;
    // Home, add-storage and backup have an image index but no file location, so they raise here
    // too; callers must sort them out first.
    default: throw Exception(QStringLiteral("Unknown storage location id."));
    }
}
