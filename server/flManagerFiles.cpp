// The file cards of the manager: filling their lists, the file-type and name filters, the local
// folder navigation, and opening or deleting the selected file.
#include "server/flManager.h"
#include "services/flListCommands.h"
#include "shell/flRequiredRoutine.h"
#include "server/flManagerInternal.h"
#include "server/flServerForms.h"

#include "platform/flFileUtils.h"
#include "platform/flFormat.h"
#include "platform/flSysError.h"
#include "platform/flTlsClient.h"
#include "server/flServerData.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

// The copies of server databases are the user's alone, the folder as much as its files: made
// 0700, and one of the user's that an older run left open to others is closed (a link or another
// user's folder is left as it is). A folder that cannot be made shows as missing in the list.
void MakeOfflineFolder(const QString& folder)
{
    // A folder that cannot be made ends the work here without a word. FillOfflineServerFileList
    // tests isDir() afterwards and reports the missing folder itself.
    try {
        fl::EnsurePrivateDirectory(folder);
    } catch (const std::exception&) {
        return;
    }
    // cleanPath takes off the trailing slash. With it, lstat would follow a link to the folder
    // behind it, and the test for a link below would not see the link.
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
    // 077 picks the bits of group and others, and 07700 keeps the owner's bits and the special
    // ones. A folder at 0755 gives 055, not zero, so it is set to 0700; one at 0700 is not
    // touched.
    if ((st.st_mode & 077) != 0) (void)::chmod(native.constData(), st.st_mode & 07700);
}

// The cast is unchecked, so a list passed here must have a TFileListModel as its model. A null
// list gives null, which callers without a list of their own have to test before using the result.
TFileListModel* TfrmManager::ModelOf(const QTreeView* list) const
{
    return list ? static_cast<TFileListModel*>(list->model()) : nullptr;
}

// Besides finding the list to fill, other methods compare the result with a list to learn whether
// the active location is shown there. The cloud test is a range, so an id placed between
// LocationIdDropbox and LocationIdOneDrive4B falls to vtCloudFiles as well.
QTreeView* TfrmManager::ListOfLocation(const TFileStorageItem* location) const
{
    if (!location) return nullptr;
    switch (location->LocationID) {
    case LocationIdLocal:
    case LocationIdBackup: return vtLocalFiles;
    case LocationIdServer: return vtServerFiles;
    case LocationIdInternet: return vtInternetFiles;
    default:
        return location->LocationID >= LocationIdDropbox && location->LocationID <= LocationIdOneDrive4B ? vtCloudFiles
                                                                                                          : nullptr;
    }
}

QTreeView* TfrmManager::ActiveFileList() const
{
    return ListOfLocation(FActiveLocation);
}

// The leading :: reaches the free function of the same name; without it the lookup would stop at
// this member.
bool TfrmManager::FileNameFilterMatch(const QString& fileName) const
{
    return ::FileNameFilterMatch(fileName, FFileFilterMode);
}

// The mode is kept even when the refresh returns early because a fill is running; the new filter
// then shows with the next fill.
void TfrmManager::SetFileFilterMode(int mode)
{
    FFileFilterMode = mode;
    RefreshLocationStorage(FActiveLocation, false);
}

// Empties the list and puts the location's saved sorting into the header, where SortFileList reads
// it later. It therefore has to run before EndFill sorts.
void TfrmManager::InitVirtualTree(QTreeView* list, TFileStorageItem* location)
{
    ModelOf(list)->Clear();
    if (!location) return;
    // A saved column outside the list is pulled to the nearest one: with six columns, 9 becomes 5
    // and -1 becomes 0.
    const int column = qBound(0, int(location->SortColumn), ModelOf(list)->columnCount() - 1);
    list->header()->setSortIndicator(column, location->SortDirection ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// The header's indicator decides the order, not the location, so whoever changes the location's
// sorting must set the indicator too.
void TfrmManager::SortFileList(QTreeView* list)
{
    const QHeaderView* h = list->header();
    ModelOf(list)->Sort(h->sortIndicatorSection(), h->sortIndicatorOrder() == Qt::DescendingOrder);
}

// A second click on the ascending column turns it to descending, a third turns it back, and
// another column starts ascending. The choice is stored in the location, so the next fill restores
// it through InitVirtualTree.
void TfrmManager::FileListHeaderClicked(QTreeView* list, int column)
{
    TFileStorageItem* location = FActiveLocation;
    if (!location || ListOfLocation(location) != list) return;
    const bool descending = location->SortColumn == column && location->SortDirection == 0;
    location->SortColumn = column;
    location->SortDirection = descending ? 1 : 0;
    list->header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    SortFileList(list);
}

// Rows are added in the fillers' order; the location's last file is selected after sorting.
void TfrmManager::EndFill(QTreeView* list, const QString& lastFile, bool sort)
{
    if (sort) SortFileList(list);
    const TFileListModel* m = ModelOf(list);
    // Folders are passed over, so one with the remembered name is not selected by mistake. If the
    // file is gone or filtered out, the loop ends without selecting a row.
    if (!lastFile.isEmpty())
        for (int row = 0; row < m->Count(); ++row)
            if (!m->Node(row)->IsFolder && m->Node(row)->Name.compare(lastFile, Qt::CaseInsensitive) == 0) {
                list->selectionModel()->setCurrentIndex(m->index(row, 0),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                list->scrollTo(m->index(row, 0));
                break;
            }
    // Comes after the selection because the state of the open and delete actions depends on the
    // current row.
    UpdateActions();
}

// The common way to fill the active list. FLoading keeps a second fill from starting inside the
// first; such a call is dropped, not queued. The forced flag matters to the cloud lists, while the
// local and internet fillers do not receive it.
void TfrmManager::RefreshLocationStorage(TFileStorageItem* location, bool forced)
{
    if (FLoading || !location) return;
    FLoading = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The fillers throw, for instance when a folder is missing. Without this guard the wait cursor
    // would stay and FLoading would block each later refresh.
    auto end = qScopeGuard([this] {
        QApplication::restoreOverrideCursor();
        FLoading = false;
    });
    switch (location->LocationID) {
    case LocationIdLocal:
    case LocationIdBackup: FillLocalFileList(location); break;
    case LocationIdServer: RefreshServerCard(location, forced); break;
    case LocationIdInternet: FillInternetFileList(location); break;
    default:
        if (location->LocationID >= LocationIdDropbox && location->LocationID <= LocationIdOneDrive4B)
            FillCloudFileList(location, forced);
        break;
    }
}

void TfrmManager::RefreshLocationStorage(const QString& storageId)
{
    // The lists are shared by the locations of a kind: only the shown one is refilled, the
    // others are read when they are selected.
    TFileStorageItem* location = FSettings.FindStorageLocation(storageId);
    if (location && location == FActiveLocation) Guarded([this, location] { RefreshLocationStorage(location, true); });
}

// The caption is set and the list emptied before the folder is checked, so a missing folder leaves
// an empty list under the right title instead of the rows of the folder before.
void TfrmManager::FillLocalFileList(TFileStorageItem* location)
{
    SetCardCaption(tsLocalFiles, location->Title);
    vtLocalFiles->setUpdatesEnabled(false);
    auto end = qScopeGuard([this] { vtLocalFiles->setUpdatesEnabled(true); });
    InitVirtualTree(vtLocalFiles, location);
    const QString folder = WithSlash(location->GetCurrentPath());
    // The exception passes through RefreshLocationStorage to its caller. The path box is set after
    // this test and so keeps its earlier text when the folder is missing.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw EDirectoryNotFoundException(fl::SysErrorMessage(ENOENT) + QStringLiteral(": ") + folder);
    cbLocalPath->setEditText(QDir::toNativeSeparators(folder));
    TFileListModel* m = ModelOf(vtLocalFiles);
    // The directory is read unsorted because EndFill sorts the rows by the header anyway. Hidden
    // and system entries are asked for explicitly, since QDir leaves them out by default.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        const QString name = info.fileName();
        const bool isFolder = info.isDir();
        // The text filter applies to folders too, but the file-type filter does not: otherwise no
        // folder would pass it and the user could not move down the tree.
        if (!ContainsFilter(name, edtFilterLocal)) continue;
        if (!isFolder && !FileNameFilterMatch(name)) continue;
        TNodeFile node;
        node.Name = name;
        node.IsFolder = isFolder;
        node.Location = folder;
        if (!isFolder) {
            // The size field has 32 bits, so larger files are capped instead of wrapping round: 5
            // GiB, 5368709120 bytes, is stored as 4294967295.
            node.Size = uint32_t(qMin<qint64>(info.size(), UINT32_MAX));
            node.Date = fl::QDateTimeToDateTime(info.lastModified());
        }
        m->Add(node);
    }
    EndFill(vtLocalFiles, location->LastFile);
}

// The subfolder is appended without a separator, which counts on DatabasesFolderPath ending in a
// slash.
QString TfrmManager::OfflineFolder() const
{
    return DatabasesFolderPath() + QStringLiteral("Network/");
}

// Lists the local copies of server databases while the server is offline. Rights and comments are
// not filled in, as a directory entry has neither.
void TfrmManager::FillOfflineServerFileList()
{
    TFileListModel* m = ModelOf(vtServerFiles);
    vtServerFiles->setUpdatesEnabled(false);
    auto end = qScopeGuard([this] { vtServerFiles->setUpdatesEnabled(true); });
    m->Clear();
    const QString folder = OfflineFolder();
    MakeOfflineFolder(folder);
    if (!QFileInfo(folder).isDir())
        throw EDirectoryNotFoundException(fl::SysErrorMessage(ENOENT) + QStringLiteral(": ") + folder);
    // The location is looked up for its last file alone; without one, nothing is selected.
    const TFileStorageItem* server = FSettings.StorageLocations.FindByUuid(ServerStorageUUID);
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        const QString name = info.fileName();
        if (!ContainsFilter(name, edtFilterServer) || !FileNameFilterMatch(name)) continue;
        TNodeFile node;
        node.Name = name;
        node.Location = folder;
        node.Size = uint32_t(qMin<qint64>(info.size(), UINT32_MAX));
        node.Date = fl::QDateTimeToDateTime(info.lastModified());
        m->Add(node);
    }
    // With false the rows stay in the order the directory gave them, and the header's sort
    // indicator is not consulted.
    EndFill(vtServerFiles, server ? server->LastFile : QString(), false);
}

// Builds the rows from the directory held in FLServerData. Besides RefreshServerCard,
// ReadDatabaseList calls it when a list arrives from the server, and that path does not go through
// FLoading.
void TfrmManager::FillServerFileList()
{
    TFileStorageItem* server = FSettings.StorageLocations.FindByUuid(ServerStorageUUID);
    vtServerFiles->setUpdatesEnabled(false);
    auto end = qScopeGuard([this] { vtServerFiles->setUpdatesEnabled(true); });
    InitVirtualTree(vtServerFiles, server);
    const QString network = LocalCopyFolders().Network;
    if (!network.isEmpty()) MakeOfflineFolder(network);
    TFileListModel* m = ModelOf(vtServerFiles);
    m->Clear();
    const TFLServerFiles& files = FLServerData().ServerFiles;
    for (int i = 0; i < files.Count(); ++i) {
        const TFLServerFile* f = files.GetItem(i);
        if (!ContainsFilter(f->Name, edtFilterServer) || !FileNameFilterMatch(f->Name)) continue;
        TNodeFile node;
        node.Name = f->Name;
        node.Rights = f->RightsString;
        node.Comments = f->Comments;
        // The location is the folder of the local copies, not a place on the server. The file icon
        // is looked up there, so a database with a copy can show that file's own icon. Size and
        // date are not set here.
        node.Location = WithSlash(network);
        m->Add(node);
    }
    EndFill(vtServerFiles, server ? server->LastFile : QString());
}

void TfrmManager::UpdateServerCardCaption(const TFileStorageItem* location)
{
    // Where the connection goes (also one that failed), which the sign-on reply may have told the
    // options otherwise; before any connection, where the location says.
    const TTlsClient& c = FClient->TcpClient();
    const bool connection = !c.Host.isEmpty();
    SetCardCaption(tsFLServer, fl::Format(QStringLiteral("%s - FL Enterprise Server [%s:%d]"),
                                          {FServerOffline ? Text("txtOffline") : Text("txtOnline"),
                                           connection ? c.Host : location->Host,
                                           connection ? int(c.Port) : location->Port}));
}

// Online, the rows come from FLServerData as it stands at this moment, so the forced flag of the
// caller makes no difference here.
void TfrmManager::RefreshServerCard(TFileStorageItem* location, bool /*refresh*/)
{
    UpdateServerCardCaption(location);
    if (FServerOffline) FillOfflineServerFileList();
    else FillServerFileList();
    UpdateServerFrame();
}

// Clearing a box fires its text change, which would start the filter timer. Raised FLoading makes
// FilterTextChanged ignore it. The old value is put back rather than false, so a call from within
// a running fill does not end that fill's protection.
void TfrmManager::ClearFilters()
{
    const bool loading = FLoading;
    FLoading = true;
    auto end = qScopeGuard([this, loading] { FLoading = loading; });
    for (QLineEdit* e : {edtFilterLocal, edtFilterServer, edtFilterCloud, edtFilterInternet}) e->clear();
    TimerFilter->stop();
}

void TfrmManager::FilterTextChanged(QLineEdit*)
{
    if (FLoading) return;
    TimerFilter->start(); // restarts: a burst of typing refreshes once
}

// Stopping first limits one pause in typing to one refresh, even if the timer is a repeating one.
void TfrmManager::TimerFilterTimer()
{
    TimerFilter->stop();
    RefreshLocationStorage(FActiveLocation, false);
}

// The step changes the location's path first; the refill then reads the new path through
// GetCurrentPath. Nothing happens while another kind of location is shown, so the step can count
// on a local one.
void TfrmManager::NavigateLocal(const std::function<void(TFileStorageItem&)>& step)
{
    TFileStorageItem* location = FActiveLocation;
    if (!location || ListOfLocation(location) != vtLocalFiles) return;
    step(*location);
    RefreshLocationStorage(location, false);
}

void TfrmManager::LocalPathEntered()
{
    TFileStorageItem* location = FActiveLocation;
    if (!location || ListOfLocation(location) != vtLocalFiles) return;
    const QString typed = QDir::fromNativeSeparators(cbLocalPath->currentText().trimmed());
    if (typed.isEmpty() || !QFileInfo(typed).isDir()) {
        // The box returns to the folder still being listed before the error is thrown, while the
        // message names the path that was typed.
        cbLocalPath->setEditText(QDir::toNativeSeparators(location->GetCurrentPath()));
        throw EDirectoryNotFoundException(fl::SysErrorMessage(ENOENT) + QStringLiteral(": ") + typed);
    }
    location->Navigate(WithSlash(typed));
    RefreshLocationStorage(location, false);
}

void TfrmManager::BrowseLocalPath()
{
    TFileStorageItem* location = FActiveLocation;
    if (!location || ListOfLocation(location) != vtLocalFiles) return;
    const QString typed = QDir::fromNativeSeparators(cbLocalPath->currentText().trimmed());
    QString chosen;
    {
        // The braces end the guard as soon as the folder dialog closes, so the refill below no
        // longer counts as running under a modal dialog.
        TModalDialogGuard modal;
        chosen = QFileDialog::getExistingDirectory(this, QString(), QFileInfo(typed).isDir() ? typed : FileDialogStart(QStringLiteral("LocalFolder")));
    }
    // Cancelling the dialog gives an empty string, and the location stays where it was.
    if (chosen.isEmpty()) return;
    location->Navigate(WithSlash(chosen));
    RefreshLocationStorage(location, false);
}


// ---------------------------------------------------------------------------------------------
// From a row to the current-file record

void TfrmManager::SelectCurrentFile()
{
    // Turns the current row into SelectedFile, which opening and deleting work from. EAbort leaves
    // the method when there is no row, when a folder is selected or when the location kind is not
    // handled.
    QTreeView* list = ActiveFileList();
    const TNodeFile* node = list ? ModelOf(list)->Node(CurrentRow(list)) : nullptr;
    if (!node || node->IsFolder) throw EAbort();
    TFileStorageItem* location = FActiveLocation;
    // Starting from a fresh record keeps values of an earlier choice, such as Offline, from
    // carrying over to a file that does not set them.
    SelectedFile = TCurFile();
    SelectedFile.FileStorageUUID = location->UUID;
    // EndFill selects this name again when the location is next filled.
    location->LastFile = node->Name;
    const QString& name = node->Name;
    const TLocalCopyFolders& cache = LocalCopyFolders();
    auto remote = [&](TFileLocation where, const QString& folder, const QString& display) {
        // Without its cache folder a remote file has no local name (not one beside the program).
        if (folder.isEmpty()) throw EAbort();
        SelectedFile.Location = where;
        SelectedFile.LocalFileName = JoinPathChecked(folder, name);
        SelectedFile.DisplayFileName = display;
        SelectedFile.RemoteFileName = name;
    };
    switch (location->LocationID) {
    case LocationIdLocal:
    case LocationIdBackup:
        SelectedFile.Location = flLocal;
        SelectedFile.LocalFileName = JoinPathChecked(WithSlash(node->Location), name);
        SelectedFile.DisplayFileName = SelectedFile.LocalFileName;
        break;
    case LocationIdServer:
        // Listed from the offline folder, which is the cache folder once the main window set it.
        remote(flFRDServer, cache.Network.isEmpty() ? OfflineFolder() : cache.Network,
               flScheme::Server + fl::Format(QStringLiteral("%s:%d/data/db/%s"),
                                             {Options().ServerAddress, Options().ServerPort, name}));
        SelectedFile.Offline = FServerOffline;
        break;
    case LocationIdInternet: remote(flInternet, cache.Internet, location->CombineURL(name)); break;
    case LocationIdDropbox: remote(flDropbox, cache.Dropbox, flScheme::Dropbox + name); break;
    case LocationIdGoogleDrive: remote(flGoogleDrive, cache.GoogleDrive, flScheme::GDrive + name); break;
    case LocationIdOneDrive:
    case LocationIdOneDrive4B: remote(flOneDrive, cache.OneDrive, flScheme::OneDrive + name); break;
    case LocationIdBox: remote(flBoxNet, cache.Box, flScheme::Box + name); break;
    case LocationIdHiDrive: remote(flHiDrive, cache.HiDrive, flScheme::HiDrive + name); break;
    default: throw EAbort();
    }
    // Expanded last, so a local file's display name keeps the path as it was before the expansion.
    SelectedFile.LocalFileName = ExpandLocationPath(SelectedFile.LocalFileName);
}

void TfrmManager::OpenChosenFile()
{
    // SelectedFile holds data only while the main window opens it, also when that fails.
    auto clear = qScopeGuard([this] { SelectedFile = TCurFile(); });
    // The main window gets its own copy, so the record it works on stays whole even if
    // SelectedFile changes during the call.
    const TCurFile file = SelectedFile;
    if (TfrmMain* main = MainWindow()) main->OpenFileObject(file);
}

void TfrmManager::OpenSelectedFile(QTreeView* list)
{
    // An activation from a list that does not belong to the active location is ignored, since the
    // row would be read against the wrong location.
    if (!list || list != ActiveFileList()) return;
    const TNodeFile* node = ModelOf(list)->Node(CurrentRow(list));
    if (!node) return;
    if (node->IsFolder) {
        // The node lives inside the model, which the refill clears. This works because the step
        // builds the new path from it before NavigateLocal refreshes.
        if (list == vtLocalFiles) NavigateLocal([node](TFileStorageItem& l) { l.Navigate(WithSlash(node->Location + node->Name)); });
        return;
    }
    SelectCurrentFile();
    OpenChosenFile();
}

namespace {

// A tab holds the database under its display name, or under another name of the same local file
// (a link in the folder path, a hard link): deleting it would take the open database away.
bool IsOpenInATab(TfrmMain& main, const TCurFile& file)
{
    if (main.FindTabByDisplayName(file.DisplayFileName)) return true;
    // A file named by a URL has no local inode to compare, so the display name checked above has
    // to settle it.
    if (IsURLLocation(file.LocalFileName)) return false;
    struct stat target;
    if (::stat(QFile::encodeName(file.LocalFileName).constData(), &target) != 0) return false;
    // The search begins at the second tab, and tabs without a database view are skipped.
    for (int i = 1; i < main.PageControl()->count(); ++i) {
        IDatabaseView* v = main.ViewOfTab(i);
        if (!v) continue;
        for (const QString& name : {v->CurFileDisplayName(), v->LockedFileDisplayName(), v->LocalFileName()}) {
            // Device and inode have to match together, because inode numbers repeat from one file
            // system to the next. A name that cannot be examined counts as no match.
            struct stat open;
            if (!name.isEmpty() && !IsURLLocation(name) &&
                ::stat(QFile::encodeName(ExpandLocationPath(name)).constData(), &open) == 0 &&
                open.st_dev == target.st_dev && open.st_ino == target.st_ino)
                return true;
        }
    }
    return false;
}

} // namespace

void TfrmManager::DeleteSelectedFile()
{
    // Stands outside the try block, so with no file selected EAbort goes on to the caller before a
    // question is asked.
    SelectCurrentFile();
    auto clear = qScopeGuard([this] { SelectedFile = TCurFile(); });
    if (MessageDlg(this, ProgramTitle(), Text("STR_7"), TDialogIcon::Warning, tcbYes | tcbNo, mrNo) != mrYes) return;
    // The open tabs are examined after the user has agreed, so the answer fits the state just
    // before the deletion.
    if (TfrmMain* main = MainWindow(); main && IsOpenInATab(*main, SelectedFile)) {
        MessageDlg(this, ProgramTitle(), Text("IDS_CannotDelete"), TDialogIcon::Warning);
        return;
    }
    // A failure in this block skips the row removal, so the list keeps showing a file that was not
    // deleted. EAbort ends quietly, other exceptions are shown, and the actions are updated either
    // way.
    try {
        switch (SelectedFile.Location) {
        case flLocal:
        case flUSB:
        case flFRDServer:
            // For a server database this removes the local copy; nothing is sent to the server.
            // errno is read straight after the failed call, before another call can change it.
            if (::unlink(QFile::encodeName(SelectedFile.LocalFileName).constData()) != 0) fl::RaiseOSError(errno);
            break;
        case flInternet: {
            QString error;
            if (!DeleteInternetFile(FActiveLocation, SelectedFile.RemoteFileName, error)) throw Exception(error);
            break;
        }
        default:
            if (!DeleteCloudFile(FActiveLocation, SelectedFile.RemoteFileName, false)) {
                const TStorageConnector* c = FActiveLocation ? FActiveLocation->Connector() : nullptr;
                // Without a connector there is no error text to fetch, so this throws first and
                // the next line can rely on a valid pointer.
                if (!c) ThrowNotRegistered("CloudConnectorFactory");
                throw Exception(c->CloudLastError());
            }
            break;
        }
        QTreeView* list = ActiveFileList();
        // Taking out the one row spares a refill, which for a cloud location would mean going
        // through FillCloudFileList again.
        ModelOf(list)->RemoveRow(CurrentRow(list));
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowError(e);
    }
    UpdateActions();
}

void TfrmManager::ShowFilePopup(QTreeView* list, const QPoint& pos)
{
    // The menu takes in enabled actions alone, so their state must match the current row before it
    // is built. With none enabled, no menu opens.
    UpdateActions();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("pmFiles"));
    for (const char* name : {"acOpen", "acNewDatabase", "acDelete"})
        if (QAction* a = Action(QString::fromLatin1(name)); a->isEnabled()) menu.addAction(a);
    if (!menu.isEmpty()) menu.exec(list->viewport()->mapToGlobal(pos));
}

// Sets the enabled state from three things: the active location, the current row and the server
// sign-on. It has to run again after a change to one of them, as EndFill and DeleteSelectedFile
// do.
void TfrmManager::UpdateActions()
{
    TFileStorageItem* location = FActiveLocation;
    QTreeView* list = ActiveFileList();
    const TNodeFile* node = list ? ModelOf(list)->Node(CurrentRow(list)) : nullptr;
    const uint32_t id = location ? location->LocationID : 0;
    Action(QStringLiteral("acBack"))->setEnabled(location && location->CanGoBack());
    Action(QStringLiteral("acForward"))->setEnabled(location && location->CanGoForward());
    Action(QStringLiteral("acUp"))->setEnabled(location && list == vtLocalFiles);
    Action(QStringLiteral("acRefresh"))->setEnabled(location != nullptr);
    const bool open = location && node && !node->IsFolder;
    Action(QStringLiteral("acOpen"))->setEnabled(open);
    // Deleting a server database here removes its local copy, so it is offered in offline mode,
    // where the list shows those copies.
    Action(QStringLiteral("acDelete"))->setEnabled(open && (id != LocationIdServer || FServerOffline));
    Action(QStringLiteral("acNewDatabase"))
        ->setEnabled(id == LocationIdLocal || (id >= LocationIdInternet && id <= LocationIdOneDrive4B));
    Action(QStringLiteral("acServerLogin"))->setEnabled(!fl::server::ServerSignedOn);
    for (const char* name : {"acServerLogoff", "acServerModify", "acServerAccount", "acServerCertificate"})
        Action(QString::fromLatin1(name))->setEnabled(fl::server::ServerSignedOn);
}
