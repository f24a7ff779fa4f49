// Closing, locking and refreshing a view, and the switch of its database-bound actions.
#include "shell/flBrowserSeams.h"
#include "views/flMainView.h"
#include "views/flMainViewDisplay.h"
#include "views/flMainViewHelpers.h"
#include "shell/flDatabaseNotices.h"
#include "shell/flDatabaseToolSeams.h"

#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "platform/flWipe.h"
#include "services/flFileStorage.h"
#include "services/flModalDialogs.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"
#include "shell/flLastAddonFill.h"
#include "shell/flDialogCloser.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"
#include "shell/login/flLoginLocal.h"
#include "server/flLoginServer.h"
#include "server/flManager.h"
#include "server/flServerFrame.h"
#include "model/flPassFile.h"
#include "model/flAccessRights.h"
#include "model/flPassFileIO.h"
#include "platform/flDateTime.h"
#include "services/flOptions.h"
#include "services/flProgress.h"
#include "services/flTaskDialog.h"
#include "services/_langman.h"
#include <QFileInfo>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <utility>

namespace {
// The actions that need a loaded database.
const char* const FileConnectedActions[] = {
    "acSaveListAs", "acBackup", "acRemoteBackup", "acLock", "acGlobalFields", "acEditCategories",
    "acAutoSequences", "acPrintFolder", "acCheckOldPasswords", "acSearchDuplicates", "acSynchronize",
    "acFileProperties", "acRefresh", "acFavorites", "acSearch", "acSearchAdvanced", "acSearchAndReplace",
};
} // namespace

void TMainView::ClosePasswordFile()
{
    try {
        // The recent-files item remembers where the database was left; databases opened from the
        // backup locations leave the list alone.
        if (CurFile.FileStorageUUID.compare(BackupStorageUUID, Qt::CaseInsensitive) != 0 &&
            !CurFile.DisplayFileName.isEmpty() && AppSettings)
            if (TMRUItem* item = AppSettings->MRUItems.FindByDisplayName(MakeProgramRelativePath(CurFile.DisplayFileName))) {
                item->Location = CurFile.Location;
                item->FileName = CurFile.LocalFileName.section(QLatin1Char('/'), -1);
                item->Path = MakeProgramRelativePath(CurFile.DisplayFileName);
                item->Opened = fl::Now();
                item->LastNodeFinger = CurFile.CurrentNodeFinger;
                item->LastItemFinger = CurFile.CurrentItemFinger;
            }
        // An online server database keeps a local copy when the options ask for one (its failure
        // does not stop the close) and is closed on the server.
        if (WorkingFile_ && IsServerDatabase() && !CurFile.Offline) {
            if (Options().StoreServerFile) {
                try {
                    if (dmStorage && dmStorage->CheckPolicy(WorkingFile_.get(), arRightS, true))
                        TfrmMain::SaveDatabaseFile(GetLocalCopyPath(CurFile.DisplayFileName), CurFile,
                                                   WorkingFile_.get(), OfflineFile.get(), {});
                } catch (...) {
                }
            }
            if (TfrmManager* manager = SessionManager()) manager->CloseFile(CurFile);
        }
    } catch (...) {
    }
    // The record keeps its kind and location; its texts and its key go.
    for (QString* s : {&CurFile.DisplayFileName, &CurFile.LocalFileName, &CurFile.RemoteFileName, &CurFile.KDFSalt,
                       &CurFile.Comments, &CurFile.Hint, &CurFile.FLServer, &CurFile.ServerUser,
                       &CurFile.FileStorageUUID, &CurFile.CurrentNodeFinger, &CurFile.CurrentItemFinger})
        s->clear();
    fl::SecureZero(CurFile.Key.data(), CurFile.Key.size());
    ClearUI();
}

void TMainView::ClearUI()
{
    // The trees and lists belong to the database display; nothing may reach them later.
    ForgetCopyCut();
    DisableFileConnectedFuncs();
    FHistoryBack.clear();
    FHistoryForward.clear();
    if (WorkingFile_) {
        // Runs on this database (the website icons) end before it goes, and every window that
        // lists its entries lets them go.
        DatabaseTools().StopDatabaseRuns(this);
        emit DatabaseNotices().DatabaseGoes(this, WorkingFile_.get());
    }
    // The display lets go of the database before it goes.
    SetDisplayDatabase(nullptr);
    if (WorkingFile_ && LastAddonFill().DatabaseFingerPrint == WorkingFile_->FingerPrint) LastAddonFill() = TLastAddonFill();
    WorkingFile_.reset();
    OfflineFile.reset();
    FModified = false;
    FDocumentsToDrop.clear();
    if (TimerAutoSave) TimerAutoSave->stop();
    UpdateBrowserAssistant();
}

void TMainView::DisableFileConnectedFuncs()
{
    FileFunctionsDisabled = true;
    for (const char* name : FileConnectedActions)
        if (QAction* a = Action(QString::fromLatin1(name))) a->setEnabled(false);
    if (QAction* a = Action(QStringLiteral("miAddEntry2"))) a->setEnabled(false);
}

void TMainView::EnableFileConnectedFuncs()
{
    FileFunctionsDisabled = false;
    FIsLocked = false;
    const bool server = CurFile.Location == flFRDServer;
    for (const char* name : FileConnectedActions) {
        QAction* a = Action(QString::fromLatin1(name));
        if (!a) continue;
        const QString n = QString::fromLatin1(name);
        if (n == QLatin1String("acPrintFolder")) a->setEnabled(false);
        else if (n == QLatin1String("acRemoteBackup") || n == QLatin1String("acGlobalFields") ||
                 n == QLatin1String("acAutoSequences"))
            a->setEnabled(!server);
        else a->setEnabled(true);
    }
    if (QAction* a = Action(QStringLiteral("miAddEntry2"))) a->setEnabled(true);
}

void TMainView::EndWork()
{
    if (FWorkDepth > 0) --FWorkDepth;
    FollowWhenIdle();
}

void TMainView::EndCommand()
{
    if (FCommandDepth > 0) --FCommandDepth;
    FollowWhenIdle();
}

void TMainView::FollowWhenIdle()
{
    // What was asked while work or a command ran follows after the current event, asked again
    // as then; nothing of the database goes while anything on the stack may still hold it.
    if (FWorkDepth > 0 || FCommandDepth > 0) return;
    if (FLockWhenIdle) {
        FLockWhenIdle = false;
        FLockQueued = true;
        QTimer::singleShot(0, this, [this] {
            RunReported([this] { acLockExecute(nullptr); });
            FLockQueued = false;
            // A lock that could not be carried out (its save failed) shows the database again.
            if (!FIsLocked && WorkingFile_) pnlMainBG->show();
            // A "Lock all" that waits for this lock goes on.
            if (TfrmMain* main = MainWindow()) main->SignOffWhenViewsLocked();
        });
    }
    if (FCloseWhenIdle) {
        FCloseWhenIdle = false;
        if (TfrmMain* main = MainWindow()) main->PostCloseTab(this);
    }
}

void TMainView::acLockExecute(QObject* Sender)
{
    if (FIsLocked || !WorkingFile_) return;
    // The database stays while work on it or a command of the view runs further down the stack
    // (a save waiting for its upload, the code after a dialog's OK, a server wait): the lock
    // follows once it has returned. A command's dialogs go first, as for the session's lock, so
    // that it returns soon.
    if (FWorkDepth > 0 || FCommandDepth > 0) {
        FLockWhenIdle = true;
        // Nothing of the database stays on screen while the lock waits: neither the view nor the
        // entry names of the command's progress.
        pnlMainBG->hide();
        ConcealProgress();
        if (FCommandDepth > 0) {
            // Runs on this database (the website icons) a command's dialog waits for end now.
            DatabaseTools().StopDatabaseRuns(this);
            if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
                if (TfrmMain* main = MainWindow()) main->DialogCloser().Ask(TAfterDialogs::ViewLock, false, this);
        }
        return;
    }
    const TViewWork work(this);
    // A modified database is written first, when its save right allows it; a refused right writes
    // nothing. A failed save stops the lock: the database stays open with its changes.
    bool mayWrite = false;
    if (FModified && CurFile.Location != flFRDServer && dmStorage) {
        try {
            mayWrite = dmStorage->CheckPolicy(WorkingFile_.get(), arRightS, true);
        } catch (const EAbort&) {
            mayWrite = false;
        }
    }
    if (mayWrite && !SaveOnLock()) return;
    try {
        LockedFile = CurFile;
        // The locked record needs no key: the unlock derives it again.
        fl::SecureZero(LockedFile.Key.data(), LockedFile.Key.size());
        // An online server database unlocks by signing on again.
        if (IsServerDatabase() && !LockedFile.Offline)
            LoginFrameServer->LockFrame(LockedFile);
        else
            LoginFrameLocal->LockFrame(LockedFile);
        pnlMainBG->hide();
        if (Sender) fl::PostPrivateMessage(this, WM_VIEW_FOCUS);
    } catch (...) {
        ClosePasswordFile();
        FIsLocked = true;
        if (TfrmMain* main = MainWindow()) main->PageControl1Change();
        throw;
    }
    ClosePasswordFile();
    FIsLocked = true;
    UpdateActions();
    if (TfrmMain* main = MainWindow()) main->PageControl1Change();
}

void TMainView::acCloseExecute()
{
    if (TfrmMain* main = MainWindow()) main->PostCloseTab(this);
}

void TMainView::acRefreshExecute()
{
    if (!WorkingFile_) return;
    const TViewWork work(this);
    // The rebuilt tree selects the active entry again.
    TInfo2Item* active = ActiveEntry();
    CurFile.CurrentItemFinger = active ? active->FingerPrint() : QString();
    // Requests to the server pump events: the view takes no input until the refresh is done.
    setEnabled(false);
    struct Enable {
        QWidget* w;
        ~Enable() { w->setEnabled(true); }
    } enable{this};
    // The top bar that shows the database lets it go with it and shows the fresh copy after.
    QPointer<TfrmTopBar> bar;
    // An online server database is read again from the server; an offline copy stays.
    if (IsServerDatabase()) {
        if (CurFile.Offline) return;
        TfrmManager* manager = SessionManager();
        if (!manager) return;
        try {
            manager->EnsureConnected(CurFile);
            if (!manager->RefreshFile(CurFile)) return;
        } catch (const EAbort&) {
            return;
        }
        std::unique_ptr<TPassFile> fresh;
        try {
            fresh = manager->ReadServerStream(CurFile.Key);
        } catch (const std::exception& e) {
            // A reply damaged on the way, or a key that no longer opens it (its password was
            // changed elsewhere), is said as it is: no version of the program is to blame.
            const bool ownText =
                dynamic_cast<const EServerReplyUnreadable*>(&e) || dynamic_cast<const EInvalidPassword*>(&e);
            MessageDlg(this, QApplication::applicationDisplayName(),
                       ownText ? QString::fromUtf8(e.what())
                               : siLang.GetTextOrDefault(QStringLiteral("txtInvalidFileFormat2")),
                       TDialogIcon::Warning, tcbOk);
        }
        if (fresh) {
            bar = ShowingTopBar(WorkingFile_.get());
            emit DatabaseNotices().DatabaseGoes(this, WorkingFile_.get());
            SetDisplayDatabase(nullptr);
            if (Display) Display->ClearDetails();
            WorkingFile_.reset();
            WorkingFile_ = std::move(fresh);
            WorkingFile_->FLServer = CurFile.FLServer;
            WorkingFile_->ServerPort = CurFile.ServerPort;
            WorkingFile_->ApplyAccessRights();
            WorkingFile_->LastSyncTime = fl::Now();
            FFavorites.LoadApart();
        }
    }
    // A local database is not read again: the display is rebuilt.
    LoadImageLists();
    BuildTree();
    if (Display) Display->UpdateSortActions();
    UpdateAddEntryActions();
    if (bar && TopBarActive && !bar->WorkingFile && ActiveView() == this)
        bar->DatabaseReadAgain(WorkingFile_.get());
    QThread::msleep(10);
    setEnabled(true);
    QCoreApplication::processEvents();
}

void TMainView::DeleteLocalWorkingCopy()
{
    // Local and removable databases are their own files; a remote database's local copy goes
    // by the options.
    DeleteLocalFile();
}
