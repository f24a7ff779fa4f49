// The one routine through which the client writes an open database: a ".temp" copy beside the
// file, moved over it durably, then the upload by location.
#include "shell/flMainFrame.h"
#include "platform/flWinErrors.h"

#include "model/flAccessRights.h"
#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "services/_langman.h"
#include "shell/flRequiredRoutine.h"
#include "services/flModalDialogs.h"
#include "services/flFileStorage.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"

#include <QApplication>
#include <QFileInfo>

bool SaveInProgress = false;
bool SilentSave = false;
bool SaveAsMode = false;

namespace {

QString SaveText(const char* id) { return LangText("TfrmMain", id); }

QString FillText(QString text, const QString& value) { return text.replace(QStringLiteral("%s"), value); }

// Windows' text for error 13 (invalid data): no errno says the same.
const QString InvalidDataText = fl::WinErrorText(fl::WinErrorInvalidData);

bool IsCloudLocation(TFileLocation location)
{
    return location == flDropbox || location == flGoogleDrive || location == flOneDrive || location == flBoxNet ||
           location == flHiDrive;
}

TFileStorageItem* StorageOf(const TCurFile& file)
{
    TFileStorageItem* storage = AppSettings ? AppSettings->FindStorageLocation(file.FileStorageUUID) : nullptr;
    if (!storage) throw EFLException(FillText(SaveText("IDS_7"), file.FileStorageUUID));
    return storage;
}

} // namespace

void TfrmMain::ShowCannotSave(const QString& AFileName, const QString& AMessage, QWidget* AOwner)
{
    // At the end of the session nobody can close the box: the reason goes to the log.
    if (TfrmMain* main = MainWindow(); main && main->SessionEnding()) {
        qWarning("%s %s", qPrintable(FillText(SaveText("IDS_CannotSave"), AFileName)), qPrintable(AMessage));
        return;
    }
    TTaskDialog dialog;
    dialog.Caption = QApplication::applicationDisplayName();
    dialog.Title = FillText(SaveText("IDS_CannotSave"), AFileName);
    dialog.Text = AMessage;
    dialog.MainIcon = TDialogIcon::Warning;
    dialog.CommonButtons = tcbOk;
    dialog.Execute(AOwner ? AOwner : MainWindow());
}

std::function<IManager*()>& TfrmMain::SaveManagerProbe()
{
    static std::function<IManager*()> probe;
    return probe;
}

IManager* TfrmMain::SavingManager()
{
    if (SaveManagerProbe()) return SaveManagerProbe()();
    TfrmMain* main = MainWindow();
    return main ? main->Manager() : nullptr;
}

std::function<void(const char*)>& TfrmMain::SaveStepProbe()
{
    static std::function<void(const char*)> probe;
    return probe;
}

bool TfrmMain::SaveDatabaseFile(const QString& AFileName, TCurFile& ACurFile, TPassFile* APassFile,
                                IOfflineJournal* AOfflineFile, const QStringList& ADropMembers)
{
    if (AFileName.isEmpty()) return true;
    if (!APassFile) return false;
    // Modal for the whole save; the save flag's earlier value comes back on every way out.
    TModalDialogGuard modal;
    const bool wasInProgress = SaveInProgress;
    SaveInProgress = true;
    struct Restore {
        bool value;
        ~Restore() { SaveInProgress = value; }
    } restore{wasInProgress};

    IManager* manager = SavingManager();
    const bool server = ACurFile.Location == flFRDServer;
    try {
        APassFile->AuthType = ACurFile.AuthType;
        // A server database keeps a local copy only where the options and its policy allow; an
        // online one with a time limit counts it from its opening.
        if (server) {
            if (!Options().StoreServerFile) return true;
            try {
                if (!dmStorage || !dmStorage->CheckPolicy(APassFile, arRightS, true)) return false;
            } catch (...) {
                return false;
            }
            if (!ACurFile.Offline && APassFile->AccessPolicy && APassFile->AccessLimitHours > 0)
                APassFile->AccessLimitTime = DatabaseOpeningTime() + APassFile->AccessLimitHours / 24.0;
        }
        // Saved as a local file (a USB one on a removable drive), whatever it was before.
        if (SaveAsMode) {
            if (server && manager) manager->CloseFile(ACurFile);
            ACurFile.DisplayFileName = AFileName;
            ACurFile.LocalFileName = QFileInfo(ExpandLocationPath(AFileName)).absoluteFilePath();
            ACurFile.RemoteFileName.clear();
            ACurFile.FileStorageUUID = LocalFilesStorageUUID;
            ACurFile.Location = IsRemovableDrive(ACurFile.LocalFileName) ? flUSB : flLocal;
            Options().FileLocation = uint8_t(ACurFile.Location);
            ACurFile.IsReadOnly = false;
        }
        // The folder is made private and must take a new file.
        fl::EnsurePrivateDirectory(QFileInfo(ACurFile.LocalFileName).absolutePath());
        QString systemText;
        if (!CanCreateFileInFolder(ACurFile.LocalFileName, systemText)) throw Exception(systemText);
        // The model's writer: temporary file, then the durable move over the database.
        if (ACurFile.FileType != ftFRLD && ACurFile.FileType != ftFRL && ACurFile.FileType != ftFRLE)
            throw Exception(InvalidDataText);
        TSaveDatabaseExtras extras;
        if (ACurFile.FileType == ftFRLE) extras.DropMembers = ADropMembers;
        extras.BeforeReplace = [&](const QString& temp) {
            if (SaveStepProbe()) SaveStepProbe()("temp-written");
            // A server database's offline changes go into the new file before it replaces the old.
            if (server && AOfflineFile && AOfflineFile->Modified()) AOfflineFile->SaveToFile(temp);
        };
        ::SaveDatabaseFile(ACurFile, *APassFile, extras);
        // Internet and cloud locations get the saved file uploaded.
        if (ACurFile.Location == flInternet) {
            TFileStorageItem* storage = StorageOf(ACurFile);
            QString message;
            if (!manager) ThrowNotRegistered("ManagerFactory");
            if (!manager->UploadInternetFile(storage, ACurFile.RemoteFileName, ACurFile.LocalFileName, message,
                                             SilentSave))
                throw Exception(message);
        } else if (IsCloudLocation(ACurFile.Location)) {
            TFileStorageItem* storage = StorageOf(ACurFile);
            if (!manager) ThrowNotRegistered("ManagerFactory");
            return manager->UploadCloudFile(storage, ACurFile.RemoteFileName, ACurFile.LocalFileName);
        }
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        ShowCannotSave(AFileName, QString::fromUtf8(e.what()));
        return false;
    }
}
