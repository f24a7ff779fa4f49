// Transfers and file lists of internet-server and cloud locations.
#include "server/flManager.h"
#include "shell/flRequiredRoutine.h"
#include "server/flManagerInternal.h"

#include "platform/flDateTime.h"
#include "platform/flSysError.h"
#include "services/flFileStorage.h"
#include "services/flProgress.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <climits>
#include <cerrno>

// Lists the files of cloud and internet-server locations and moves files to and from them. Both
// fill methods set the caption, reset the tree, add the entries that pass the filters to the
// list's model and close with EndFill. Transfers and deletions choose the FTP, SFTP or WebDAV
// routine from the InternetRoutines table by the server type. After a successful upload
// RefreshSavedFileRow corrects the file's row in place, so the list need not be filled again.
// Failures reach the caller as false with a text or as an exception, depending on the method.
void TfrmManager::FillCloudFileList(TFileStorageItem* location, bool refresh)
{
    SetCardCaption(tsCloudFiles, location->Title);
    InitVirtualTree(vtCloudFiles, location);
    if (!LoginStorageItem(location)) {
        // A login that fails still closes the fill, leaving an empty list with nothing selected by
        // name, and raises no error here.
        EndFill(vtCloudFiles, QString());
        return;
    }
    TStorageConnector* connector = location->Connector();
    QList<TCloudFileEntry> files;
    if (!connector->CloudAppFolderFiles(files)) throw Exception(connector->CloudLastError());
    // An empty first answer forces a refresh even if none was asked for, so a folder that really
    // is empty is refreshed at each fill.
    if (files.isEmpty() || refresh) {
        connector->CloudRefreshAppFolder();
        connector->CloudAppFolderFiles(files);
    }
    TFileListModel* m = ModelOf(vtCloudFiles);
    for (const TCloudFileEntry& f : files) {
        // Three tests must pass: not a folder, a name accepted by the general file filter, and a
        // match with the text typed above this list.
        if (f.IsFolder || !FileNameFilterMatch(f.Name) || !ContainsFilter(f.Name, edtFilterCloud)) continue;
        TNodeFile node;
        node.Name = f.Name;
        // The row's size has 32 bits: -1 becomes 0 and 5368709120 (5 GiB) becomes 4294967295
        // instead of wrapping round to 1 GiB.
        node.Size = uint32_t(qBound<int64_t>(0, f.Size, UINT32_MAX));
        node.Date = f.LastModified;
        m->Add(node);
    }
    EndFill(vtCloudFiles, location->LastFile);
}

void TfrmManager::FillInternetFileList(TFileStorageItem* location)
{
    SetCardCaption(tsInternet, location->Title);
    InitVirtualTree(vtInternetFiles, location);
    if (!LocalCopyFolders().Internet.isEmpty()) QDir().mkpath(LocalCopyFolders().Internet);
    const TInternetRoutines& routines = InternetRoutines();
    // Checked before the first call through the table, whose entries are registered from
    // elsewhere.
    if (!routines) ThrowNotRegistered("InternetRoutines");
    QList<TRemoteFileItem> items;
    // A refused listing leaves by EAbort, so no rows are added and EndFill is not reached.
    if (!routines.ListDir(*location, items)) throw EAbort();
    TFileListModel* m = ModelOf(vtInternetFiles);
    const QString folder = WithSlash(LocalCopyFolders().Internet);
    for (const TRemoteFileItem& f : items) {
        if (f.IsFolder || f.Name == QLatin1String(".") || f.Name == QLatin1String("..")) continue;
        if (!FileNameFilterMatch(f.Name) || !ContainsFilter(f.Name, edtFilterInternet)) continue;
        TNodeFile node;
        node.Name = f.Name;
        node.Size = uint32_t(qBound<int64_t>(0, f.Size, UINT32_MAX));
        node.Date = f.Modified;
        // The location column shows the folder of the local copies, not the folder on the server.
        node.Location = folder;
        m->Add(node);
    }
    EndFill(vtInternetFiles, location->LastFile);
}

namespace {

// HTTP locations are never served.
const TInternetRoutines* TransferRoutinesFor(const TfrmManager& manager, const TFileStorageItem* storage)
{
    // A null storage gives null, which the callers turn into false; an HTTP type or an
    // unregistered table raises instead.
    if (!storage) return nullptr;
    if (storage->ServerType == stHTTP || storage->ServerType == stHTTPS) throw Exception(manager.Text("IDS_115"));
    const TInternetRoutines& r = InternetRoutines();
    if (!r) ThrowNotRegistered("InternetRoutines");
    return &r;
}

}

bool TfrmManager::DownloadInternetFile(TFileStorageItem* storage, const QString& remoteFileName,
                                       const QString& localFileName, bool silent, QString& error)
{
    const TInternetRoutines* routines = TransferRoutinesFor(*this, storage);
    // No text is put into error in this case; DownloadRemoteFile looks the location up first and
    // sets its own.
    if (!routines) return false;
    const TInternetRoutines& r = *routines;
    switch (storage->ServerType) {
    case stFTP:
    case stFTPS:
    case stFTPES: return r.FtpDownload(storage, localFileName, remoteFileName, silent, error);
    case stSFTP: return r.SftpDownload(storage, localFileName, remoteFileName, silent, error);
    // WebDAV takes every type not named above. Plain HTTP and HTTPS cannot get here, as
    // TransferRoutinesFor has already raised for them.
    default: return r.WebDavDownload(storage, localFileName, remoteFileName, silent, error);
    }
}

bool TfrmManager::UploadInternetFile(TFileStorageItem* storage, const QString& remoteFileName,
                                     const QString& localFileName, QString& message, bool silent)
{
    const TInternetRoutines* routines = TransferRoutinesFor(*this, storage);
    if (!routines) return false;
    const TInternetRoutines& r = *routines;
    bool ok = false;
    switch (storage->ServerType) {
    case stFTP:
    case stFTPS:
    case stFTPES: ok = r.FtpUpload(storage, localFileName, remoteFileName, message, silent); break;
    case stSFTP: ok = r.SftpUpload(storage, localFileName, remoteFileName, message, silent); break;
    default: ok = r.WebDavUpload(storage, localFileName, remoteFileName, message, silent); break;
    }
    // A failed upload leaves the row as it was, so the list keeps describing the copy that was
    // last known on the server.
    if (ok) {
        // The server's copy is now the local file: its size, and about its time (listings of
        // these servers show local times).
        const QFileInfo local(localFileName);
        RefreshSavedFileRow(storage, remoteFileName, local.size(), fl::QDateTimeToDateTime(local.lastModified()));
    }
    return ok;
}

bool TfrmManager::DeleteInternetFile(TFileStorageItem* storage, const QString& remoteFileName, QString& error)
{
    const TInternetRoutines& r = InternetRoutines();
    if (!storage) return false;
    switch (storage->ServerType) {
    case stFTP:
    case stFTPS:
    case stFTPES:
    case stSFTP: break;
    // Unlike the transfers, deletion has no WebDAV fallback: any type other than the four above is
    // refused with a text.
    default: error = Text("txtNotSupported"); return false;
    }
    // Tested after the type, so an unsupported type is reported as such even when no routines are
    // registered.
    if (!r) ThrowNotRegistered("InternetRoutines");
    // Past the switch only SFTP and the three FTP types are left, so one comparison is enough.
    return storage->ServerType == stSFTP ? r.SftpDelete(storage, remoteFileName, error)
                                         : r.FtpDelete(storage, remoteFileName, error);
}


void TfrmManager::CloudTransferProgress(int64_t total, int64_t transferred, bool& abort)
{
    // abort is only ever raised here, not cleared, so a stop set by the caller stands. A cancel
    // that arrives while events are processed below is noticed at the next progress call.
    if (GTransferCancel) abort = true;
    // The transfer runs inside this call's thread of control, so pending window events are handled
    // here; once more after the update lets the bar repaint.
    QApplication::processEvents();
    // The bar counts in ints: large files are shown in KiB.
    const int shift = total > INT32_MAX ? 10 : 0;
    // Both counts are shifted alike, which keeps their ratio: at a total of 3221225472 bytes (3
    // GiB) the bar gets 3145728, and half way it stands at 1572864.
    UpdateProgress(Text("IDS_101"), QString(), int(transferred >> shift), int(total >> shift));
    QApplication::processEvents();
}


bool TfrmManager::DownloadRemoteFile(const TCurFile& file, QString& error)
{
    // Cloud files leave before the try block, so the conversion of exceptions into error covers
    // only internet servers.
    if (file.Location != flInternet) return DownloadRemoteCloudFile(file, error);
    TFileStorageItem* location = FSettings.FindStorageLocation(file.FileStorageUUID);
    if (!location) {
        // A location that is no longer in the settings is reported with the system's text for a
        // missing file.
        error = fl::SysErrorMessage(ENOENT);
        return false;
    }
    try {
        return DownloadInternetFile(location, file.RemoteFileName, file.LocalFileName, false, error);
    } catch (const std::exception& e) {
        // Exceptions such as the one for HTTP types become plain text here, so the caller has one
        // way of failing to handle.
        error = QString::fromUtf8(e.what());
        return false;
    }
}

bool TfrmManager::UploadCloudFile(TFileStorageItem* storage, const QString& remoteFileName,
                                  const QString& localFileName)
{
    // A failure is raised: the save routine shows it in its "Cannot save file" dialog.
    const bool ok = UploadCloudFile(storage, remoteFileName, localFileName, false);
    const TStorageConnector* c = storage ? storage->Connector() : nullptr;
    QList<TCloudFileEntry> files;
    // The folder list is read after the upload to learn the size and time the service gives the
    // file. If it cannot be read, the row stays as it is and the upload still counts as done.
    if (ok && c && c->CloudAppFolderFiles(files)) {
        const QString name = QFileInfo(localFileName).fileName();
        // The listed time is used only if it is set and differs from the one in the row. If the
        // row shows 10:00 and the list still says 10:00, the list has no newer time to offer, and
        // the current UTC time is taken.
        for (const TCloudFileEntry& f : files) {
            if (f.IsFolder || f.Name.compare(name, Qt::CaseInsensitive) != 0) continue;
            // A service whose upload answer carries no time: the upload's own (cloud times are UTC).
            RefreshSavedFileRow(storage, f.Name, f.Size,
                                f.LastModified > 0 && ModelDate(storage, f.Name) != f.LastModified
                                    ? f.LastModified
                                    : fl::QDateTimeToDateTime(QDateTime::currentDateTimeUtc()));
            break;
        }
    }
    return ok;
}

TDateTime TfrmManager::ModelDate(const TFileStorageItem* location, const QString& name) const
{
    // The model may be missing; the loop condition tests it, and the result is then 0, the same as
    // for a name not found.
    const TFileListModel* m = ModelOf(ListOfLocation(location));
    for (int i = 0; m && i < m->Count(); ++i)
        if (!m->Node(i)->IsFolder && m->Node(i)->Name.compare(name, Qt::CaseInsensitive) == 0) return m->Node(i)->Date;
    return 0;
}

void TfrmManager::RefreshSavedFileRow(TFileStorageItem* location, const QString& name, int64_t size, TDateTime date)
{
    // Compared by pointer: the lists show only the active location, so a save to another one must
    // not touch a row of the same name.
    if (!location || location != FActiveLocation) return;
    // Cloud services are recognised by their place in the ID range from Dropbox to OneDrive4B; a
    // cloud ID outside it would get no row update.
    if (location->LocationID != LocationIdInternet && !(location->LocationID >= LocationIdDropbox &&
                                                         location->LocationID <= LocationIdOneDrive4B))
        return;
    // Same clamping as in the fill methods, so a refreshed row and a newly listed one show the
    // same size.
    if (TFileListModel* m = ModelOf(ListOfLocation(location)))
        m->UpdateFile(name, uint32_t(qBound<int64_t>(0, size, UINT32_MAX)), date);
}

