// Saving a view's database: the unsaved-changes flag, "Save", "Save as", the auto-save tick, the
// question before closing, numbered backups and the offline journal of a server database.
#include "views/flMainView.h"
#include "views/flMainViewHelpers.h"
#include "platform/flWinErrors.h"

#include "model/flAccessRights.h"
#include "model/flLegacyFile.h"
#include "model/flPassFileIO.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flMessages.h"
#include "platform/flSysError.h"
#include "platform/flWipe.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "server/flManager.h"
#include "shell/flDatabaseToolSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"
#include "shell/flRequiredRoutine.h"
#include "views/flMainViewDisplay.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <cmath>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// Windows' text for error 13 (invalid data): no errno says the same.
const QString InvalidDataText = fl::WinErrorText(fl::WinErrorInvalidData);

// "Name|*.ext|Name|*.ext" as Qt's name filters "Name (*.ext)".
QStringList QtFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        result << (name.contains(QLatin1Char('(')) ? name : name + QStringLiteral(" (") + parts[i + 1] + u')');
    }
    return result;
}

// Numbered backup n of a database beside the backup folder: "<base>_n.bckd".
QString BackupName(const QString& base, int n)
{
    const QFileInfo info(base);
    return info.path() + u'/' + info.completeBaseName() + QStringLiteral("_%1.bckd").arg(n);
}

void SetModifiedTime(const QString& path, const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = ms / 1000;
    times[0].tv_nsec = (ms % 1000) * 1000000;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// A copy that is either whole or absent, secret, with its source's last-write time.
void CopyBackup(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw Exception(LangText("TdmStorage", "txtCannotOpenFile").arg(source, in.errorString()));
    fl::AtomicFileWriter writer(target, true);
    char buffer[65536];
    qint64 got;
    while ((got = in.read(buffer, sizeof buffer)) > 0)
        if (writer.device().write(buffer, got) != got)
            throw Exception(LangText("TdmStorage", "txtCannotWriteFile").arg(target, writer.device().errorString()));
    if (got < 0) throw Exception(LangText("TdmStorage", "txtCannotReadFile").arg(source, in.errorString()));
    writer.commit();
    SetModifiedTime(target, QFileInfo(source).lastModified());
}

} // namespace

void WriteNumberedBackup(const TCurFile& ACurFile, TPassFile* ADatabase, const QString& ALocalFile,
                         const QString& ABase, int ACount)
{
    const QString first = BackupName(ABase, 1);
    // The new backup is complete in a temporary file before any old one moves.
    const QString temp = first + QStringLiteral(".temp");
    QFile::remove(temp);
    try {
        if (!ADatabase) {
            // The file holds exactly the database: its bytes are the backup.
            CopyBackup(ALocalFile, temp);
        } else {
            switch (ACurFile.FileType) {
            case ftFRLD: SavePassFileToFile(temp, ACurFile.Key, *ADatabase); break;
            case ftFRL: SaveLegacyPassFileToFile(temp, ACurFile.Key, *ADatabase); break;
            case ftFRLE:
                if (QFileInfo::exists(ACurFile.LocalFileName)) CopyBackup(ACurFile.LocalFileName, temp);
                SavePassFileToZip(temp, ACurFile.Key, *ADatabase);
                break;
            default: throw Exception(InvalidDataText);
            }
        }
        ::chmod(QFile::encodeName(temp).constData(), 0600);
        // It carries the database file's last-write time.
        if (QFileInfo::exists(ALocalFile)) SetModifiedTime(temp, QFileInfo(ALocalFile).lastModified());
        // Rotation, newest last: each rename is whole and keeps the file's time, and at no
        // moment is an existing backup lost.
        for (int i = ACount; i >= 2; --i) {
            const QString older = BackupName(ABase, i - 1);
            if (QFileInfo::exists(older) &&
                ::rename(QFile::encodeName(older).constData(), QFile::encodeName(BackupName(ABase, i)).constData()) != 0)
                fl::RaiseOSError();
        }
        fl::ReplaceFileDurably(temp, first);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

std::function<QString(QWidget*, const QString&, const QString&, const QString&, int&)>& TMainView::SaveDialogProbe()
{
    static std::function<QString(QWidget*, const QString&, const QString&, const QString&, int&)> probe;
    return probe;
}

QString TMainView::SaveText(const char* id) const
{
    return siLang.Tx(QString::fromLatin1(id));
}

void TMainView::CreateSaveActions()
{
    auto on = [this](const char* name, auto handler) {
        connect(CatalogueAction(name), &QAction::triggered, this, [handler] {
            // A command ends here: a refusal is silent, anything else is shown.
            try {
                handler();
            } catch (const EAbort&) {
            } catch (const std::exception& e) {
                TfrmMain::ApplicationException(QString::fromUtf8(e.what()));
            }
        });
    };
    on("acSaveList", [this] { acSaveListExecute(); });
    on("acSaveListAs", [this] { acSaveListAsExecute(); });
    on("acBackup", [this] { acBackupExecute(this); });
    on("acRemoteBackup", [this] { acRemoteBackupExecute(); });
    connect(TimerAutoSave, &QTimer::timeout, this, [this] { TimerAutoSaveTimer(); });
}

void TMainView::SetModified(bool value)
{
    if (!WorkingFile_) {
        FModified = false;
        return;
    }
    // A database that may not be changed takes no mark, unless it is an offline copy.
    if (value && !WorkingFile_->CanModify && !CurFile.Offline) return;
    // Every change counts, so a save that ran meanwhile does not clear it.
    if (value) {
        WorkingFile_->LastModified = fl::Now();
        ++FChangeCount;
    }
    // The auto-save comes two seconds after the last change.
    FModified = value;
    WorkingFile_->Modified = value;
    TimerAutoSave->stop();
    if (value && Options().AutoSave) TimerAutoSave->start();
    QueueUpdateActions();
    fl::PostPrivateMessage(this, WM_VIEW_STATE_CHANGED);
}

bool TMainView::SaveWorkingFile()
{
    const TViewWork work(this);
    if (!WorkingFile_) return false;
    // The rules ran while the save did (its dialogs pump events) and saw it running: they run
    // again once it is over, failed or not, so "Save" comes back for changes still unsaved.
    struct Requeue {
        TMainView* view;
        ~Requeue() { view->QueueUpdateActions(); }
    } requeue{this};
    const quint64 changes = FChangeCount;
    const QStringList drops = FDocumentsToDrop;
    const QString before = CurFile.LocalFileName;
    const bool ok =
        TfrmMain::SaveDatabaseFile(CurFile.DisplayFileName, CurFile, WorkingFile_.get(), OfflineFile.get(), drops);
    if (!ok || !WorkingFile_) return false;
    // A legacy file whose key the legacy layout cannot record was written as ".frld" beside it: a
    // local database is that file from now on.
    if (CurFile.LocalFileName != before) {
        if (ExpandLocationPath(CurFile.DisplayFileName) == before) CurFile.DisplayFileName = CurFile.LocalFileName;
        UpdateParentCaption();
        if (TfrmMain* main = MainWindow()) main->AddToMRUList(CurFile);
    }
    for (const QString& member : drops) FDocumentsToDrop.removeAll(member);
    // Cleared only when nothing changed while the save ran (it pumps events).
    if (FChangeCount == changes) {
        FModified = false;
        WorkingFile_->Modified = false;
        TimerAutoSave->stop();
    }
    fl::PostPrivateMessage(this, WM_VIEW_STATE_CHANGED);
    return true;
}

bool TMainView::acSaveListExecute()
{
    const TViewWork work(this);
    if (SaveInProgress || !WorkingFile_) return false;
    // A refused save right writes nothing; an automatic save is refused without a message.
    if (dmStorage) {
        try {
            dmStorage->CheckPolicy(WorkingFile_.get(), arRightS, SilentSave);
        } catch (const EAbort&) {
            return false;
        }
    }
    const bool ok = SaveWorkingFile();
    // The automatic backup never turns a save into a failure; its own error is shown unless
    // the save was automatic.
    if (!QCoreApplication::closingDown() && Options().BackuponSave) {
        try {
            acBackupExecute(nullptr);
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            if (!SilentSave) TfrmMain::ApplicationException(QString::fromUtf8(e.what()));
        }
    }
    return ok;
}

void TMainView::acSaveListAsExecute()
{
    if (TopBarActive || !WorkingFile_) return;
    const TViewWork work(this);
    TModalDialogGuard modal;
    // A refused save right is shown and stops the command.
    if (dmStorage) dmStorage->CheckPolicy(WorkingFile_.get(), arRightS, false);
    // The dialog starts in the passwords folder and proposes the local file's name with the
    // extension of its type.
    const QString passwords = ExpandLocationPath(Options().Passwords);
    const QString filter = QStringList{SaveText("ID_FILTER_FRLE"), SaveText("ID_FILTER_FRLD"), SaveText("ID_FILTER_ALL")}
                               .join(QLatin1Char('|'));
    int filterIndex = 0;
    QString extension;
    if (CurFile.FileType == ftFRLD) {
        extension = QStringLiteral("frld");
        filterIndex = 2;
    } else if (CurFile.FileType == ftFRLE) {
        extension = QStringLiteral("frle");
        filterIndex = 1;
    }
    const QFileInfo local(CurFile.LocalFileName);
    const QString proposed = extension.isEmpty() ? local.fileName() : local.completeBaseName() + u'.' + extension;
    QString chosen;
    if (SaveDialogProbe()) {
        chosen = SaveDialogProbe()(this, passwords, proposed, filter, filterIndex);
    } else {
        QFileDialog dialog(window(), SaveText("txtSaveDatabaseAs"), passwords);
        dialog.setObjectName(QStringLiteral("SaveDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        const QStringList filters = QtFilters(filter);
        dialog.setNameFilters(filters);
        if (filterIndex > 0 && filterIndex <= filters.size()) dialog.selectNameFilter(filters[filterIndex - 1]);
        if (!extension.isEmpty()) dialog.setDefaultSuffix(extension);
        dialog.selectFile(proposed);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().first();
            filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
        }
    }
    if (chosen.isEmpty()) return;
    chosen = QFileInfo(chosen).absoluteFilePath();
    // A folder where no file can be made is refused before anything is written.
    QString systemText;
    if (!CanCreateFileInFolder(chosen, systemText)) {
        TfrmMain::ShowCannotSave(chosen, systemText, this);
        return;
    }
    if (Options().BackuponSave) acBackupExecute(nullptr);
    // The record changes only when the save succeeded: a failed "Save as" leaves the
    // view on its old file.
    TCurFile record = CurFile;
    if (filterIndex == 1) record.FileType = ftFRLE;
    else if (filterIndex == 2) record.FileType = ftFRLD;
    if (CurFile.FileType == ftFRLE && record.FileType == ftFRLE &&
        QFileInfo(CurFile.LocalFileName).absoluteFilePath() != chosen && QFileInfo::exists(CurFile.LocalFileName))
        CopyBackup(CurFile.LocalFileName, chosen); // the documents go along
    const quint64 changes = FChangeCount;
    const QStringList drops = FDocumentsToDrop;
    bool ok = false;
    SaveAsMode = true;
    try {
        ok = TfrmMain::SaveDatabaseFile(chosen, record, WorkingFile_.get(), OfflineFile.get(), drops);
    } catch (...) {
        SaveAsMode = false;
        throw;
    }
    SaveAsMode = false;
    QueueUpdateActions(); // as after a save: the rules saw it running
    // The view goes on with the new file.
    if (ok && WorkingFile_) {
        TCurFile old = CurFile;
        CurFile = record;
        fl::SecureZero(old.Key.data(), old.Key.size());
        FDocumentsToDrop.clear();
        if (FChangeCount == changes) {
            FModified = false;
            WorkingFile_->Modified = false;
            TimerAutoSave->stop();
        }
        if (Display) Display->ShowFolderNode(Display->SelectedFolderNode());
        fl::PostPrivateMessage(this, WM_VIEW_STATE_CHANGED);
        UpdateParentCaption();
        Options().LastFile = CurFile.DisplayFileName;
        if (TfrmMain* main = MainWindow()) main->AddToMRUList(CurFile);
    }
    fl::SecureZero(record.Key.data(), record.Key.size());
    FFileDialogFolder = passwords;
}

bool TMainView::CanContinueOnSave()
{
    const TViewWork work(this);
    if (!FModified) return true;
    // An online server database has its changes on the server already.
    if (IsServerDatabase() && !CurFile.Offline) return true;
    // A save that runs keeps the view open.
    if (SaveInProgress) return false;
    // The question names no database: its tab comes forward first (Exit asks the tabs from the
    // last, whichever is selected).
    if (TfrmMain* main = MainWindow(); main && ActiveView() != this) main->SelectFrame(this);
    int answer = mrCancel;
    {
        TModalDialogGuard modal;
        TTaskDialog dialog;
        dialog.Caption = QApplication::applicationDisplayName();
        dialog.Title = SaveText("txtSaveCurrentList");
        dialog.MainIcon = TDialogIcon::Warning;
        dialog.CommonButtons = tcbCancel;
        dialog.Buttons = {{SaveText("IDS_SAVE"), mrYes}, {SaveText("IDS_NOTSAVE"), mrNo}};
        dialog.Execute(this);
        answer = dialog.ModalResult;
    }
    // A failed save keeps the view open with its changes.
    if (answer == mrYes) {
        SilentSave = false;
        return acSaveListExecute();
    }
    if (answer == mrNo) {
        // The changes are dropped; so are the pending removals of documents.
        FModified = false;
        if (WorkingFile_) WorkingFile_->Modified = false;
        TimerAutoSave->stop();
        FDocumentsToDrop.clear();
        return true;
    }
    return false;
}

bool TMainView::SaveForSessionEnd()
{
    if (!FModified || !WorkingFile_ || CurFile.IsReadOnly) return true;
    // An online server database has its changes on the server already.
    if (IsServerDatabase() && !CurFile.Offline) return true;
    if (SaveInProgress) return false;
    // As auto-save does: a refused save right writes nothing and says nothing.
    SilentSave = true;
    struct Clear {
        ~Clear() { SilentSave = false; }
    } clear;
    if (dmStorage) {
        try {
            dmStorage->CheckPolicy(WorkingFile_.get(), arRightS, true);
        } catch (const EAbort&) {
            return true;
        }
    }
    return acSaveListExecute();
}

bool TMainView::InPlaceEditing() const
{
    for (const char* name : {"vtFolders", "vtEntries"})
        if (auto* tree = findChild<TViewTree*>(QString::fromLatin1(name)))
            if (tree->IsEditing()) return true;
    return false;
}

void TMainView::TimerAutoSaveTimer()
{
    // While a dialog is open or a tree edits a name the timer stays on: the tick comes again.
    if (ModalDialogCount() > 0 || QCoreApplication::closingDown() || InPlaceEditing()) return;
    TimerAutoSave->stop();
    if (SaveInProgress || !WorkingFile_ || !FModified) return;
    const TViewWork work(this);
    try {
        // The expiry count runs at most every two calendar days; its notice stays away from a
        // start minimized or in the top bar.
        if (Options().CheckExpired && !IsServerDatabase() &&
            std::floor(fl::Date()) - std::floor(WorkingFile_->LastExpiryCheck) > 1 && CountExpiringEntries() &&
            Options().StartState != 1 && Options().StartState != 2 && !TopBarActive && dmStorage)
            dmStorage->ShowDesktopNotification(ChooseCountForms(SaveText("ID_ExpiredPWD"), {ExpiredItems}).replace(QStringLiteral("%d"),
                                                                                 QString::number(ExpiredItems)));
        SilentSave = true;
        struct Clear {
            ~Clear() { SilentSave = false; }
        } clear;
        acSaveListExecute();
    } catch (...) {
    }
}

bool TMainView::CountExpiringEntries()
{
    ExpiredItems = 0;
    if (!WorkingFile_) return false;
    const TDateTime limit = fl::Date() + Options().DaysWarnExpired;
    std::function<void(const TInfo2Items&)> walk = [&](const TInfo2Items& items) {
        for (int i = 0; i < items.Count(); ++i) {
            const TInfo2Item* item = items.GetItems(i);
            if (item->IsGroup()) walk(item->SubItems());
            else if (item->EDate() > 1.0 && item->EDate() < limit) ++ExpiredItems;
        }
    };
    walk(WorkingFile_->Passwords());
    WorkingFile_->LastExpiryCheck = fl::Now();
    return ExpiredItems > 0;
}

void TMainView::acBackupExecute(QObject* Sender)
{
    const TViewWork work(this);
    if (TopBarActive && Sender) return;
    if (!WorkingFile_) return;
    // A refused save right writes no backup and says nothing.
    if (dmStorage) {
        try {
            dmStorage->CheckPolicy(WorkingFile_.get(), arRightS, true);
        } catch (const EAbort&) {
            return;
        }
    }
    const QString folder = ExpandLocationPath(Options().Backups);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        TModalDialogGuard modal;
        MessageDlg(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                   ArgS(SaveText("ID_DirError"), Options().Backups) + QStringLiteral("\r\r") + SaveText("ID_NoBackup"),
                   TDialogIcon::Warning);
        return;
    }
    // However the backup ends, the next file dialog starts in the passwords folder.
    struct Finally {
        TMainView* view;
        ~Finally() { view->FFileDialogFolder = ExpandLocationPath(Options().Passwords); }
    } finally{this};
    // The last-write times of the database file and of backup 1, as DOS date-times.
    const QString local = GetLocalCopyPath(CurFile.DisplayFileName);
    const uint32_t t0 = GetFileDosDate(local);
    const QString base = folder + u'/' + QFileInfo(local).fileName();
    const QString first = BackupName(base, 1);
    const uint32_t t1 = GetFileDosDate(first);
    // An automatic backup of an unchanged database whose file is as old as backup 1 (10 units or
    // less apart) writes nothing; internet and server databases are always backed up.
    const int64_t difference = std::llabs(int64_t(t0) - int64_t(t1));
    if (!(FModified || Sender || difference > 10 || CurFile.Location == flInternet || CurFile.Location == flFRDServer))
        return;
    // A database that must be converted first has no writer for its backup.
    if (WorkingFile_->NeedConversion) return;
    // An unchanged database is what its file holds: the file is copied as it is.
    const bool asFile = !FModified && QFileInfo::exists(local) &&
                        QFileInfo(local).absoluteFilePath() == QFileInfo(CurFile.LocalFileName).absoluteFilePath();
    WriteNumberedBackup(CurFile, asFile ? nullptr : WorkingFile_.get(), local, base, Options().NumberOfBackups);
    // Only a backup asked for is announced.
    if (Sender && dmStorage)
        dmStorage->ShowDesktopNotification(SaveText("txtBackup") + u'\n' + QFileInfo(first).absoluteFilePath());
}

void TMainView::acRemoteBackupExecute()
{
    if (!WorkingFile_) return;
    if (DatabaseTools().ExecuteFileProperties(this, 4) && WorkingFile_ && !CurFile.IsReadOnly) SetModified(true);
}

bool TMainView::BackupIsDue(const TPassFile& db, TDateTime today)
{
    if (db.BackupInterval <= 0) return false;
    if (db.BackupPath.isEmpty() && db.BackupDisplayName.isEmpty()) return false;
    // Calendar days: a daily backup runs at the first opening of each day.
    return int64_t(fl::DateOf(today)) - int64_t(fl::DateOf(db.LastBackup)) >= db.BackupInterval;
}

void TMainView::ProcessBackups()
{
    const TViewWork work(this);
    if (!WorkingFile_) return;
    // The backup at each opening, when the options ask for one.
    if (Options().BackuponOpen && !CurFile.IsReadOnly) {
        try {
            acBackupExecute(nullptr);
        } catch (...) {
            // A failed automatic backup must not keep the database from opening.
        }
    }
    // The scheduled, time-stamped backup, once its interval has passed.
    if (!WorkingFile_ || CurFile.IsReadOnly || IsServerDatabase() || !BackupIsDue(*WorkingFile_, fl::Now())) return;
    if (!DatabaseToolRegistry().IsSet(&TDatabaseTools::MakeBackupCopy)) return;
    // A copy made changes the database's time of its last backup, which must be saved.
    try {
        QString name = CurFile.LocalFileName;
        QString error;
        if (DatabaseTools().MakeBackupCopy(WorkingFile_.get(), name, error, true)) SetModified(true);
    } catch (...) {
        // A scheduled backup that fails is tried again at the next opening.
    }
}

void TMainView::CheckOfflineChanges()
{
    if (QCoreApplication::closingDown() || !WorkingFile_ || FIsLocked || !IsServerDatabase() || CurFile.Offline)
        return;
    if (!OfflineFile || !OfflineFile->MustPostToServer()) return;
    const TViewWork work(this);
    try {
        IManager* manager = TfrmMain::SavingManager();
        // The client registers the manager's factory and checks it at start.
        if (!manager) ThrowNotRegistered("ManagerFactory");
        // Only what the server took leaves the journal: the sync clears posted items itself and
        // reports true when everything was posted.
        if (manager->ExecuteServerSync(WorkingFile_.get(), CurFile, OfflineFile.get(), true)) {
            if (!OfflineFile->MustPostToServer()) OfflineFile->ClearOfflineItems();
            OfflineFile->SetModified(true);
            acRefreshExecute();
        }
    } catch (const std::exception& e) {
        TTaskDialog dialog;
        dialog.Caption = QApplication::applicationDisplayName();
        dialog.Title = QApplication::applicationDisplayName();
        dialog.Text = QString::fromUtf8(e.what());
        dialog.MainIcon = TDialogIcon::Warning;
        dialog.CommonButtons = tcbClose;
        dialog.Execute(this);
    }
}

void TMainView::SwitchToOnlineMode()
{
    const TViewWork work(this);
    // Unsaved changes are written first, silently.
    if (FModified) {
        SilentSave = true;
        struct Clear {
            ~Clear() { SilentSave = false; }
        } clear;
        try {
            acSaveListExecute();
        } catch (...) {
        }
    }
    // Only the shown view reads its server database again and offers its offline changes.
    if (ActiveView() != this) return;
    TfrmMain* main = MainWindow();
    if (IsServerDatabase() && !CurFile.Offline && main && main->Manager() && main->Manager()->ServerSignedOn()) {
        acRefreshExecute();
        CheckOfflineChanges();
    }
}

void TMainView::RefreshFromServer()
{
    const TViewWork work(this);
    if (!IsServerDatabase() || CurFile.Offline) return;
    acRefreshExecute();
    CheckOfflineChanges();
}

void TMainView::ReadAgainIfWaiting()
{
    if (!IsServerDatabase() || CurFile.Offline || !WorkingFile_ || ModalDialogCount() > 0) return;
    TfrmManager* manager = SessionManager();
    if (manager && manager->IsStaleDatabase(QFileInfo(CurFile.LocalFileName).fileName())) RefreshFromServer();
}

bool TMainView::SaveOnLock()
{
    // A modified database is written before the lock; a failure keeps it open with its changes.
    return SaveWorkingFile();
}
