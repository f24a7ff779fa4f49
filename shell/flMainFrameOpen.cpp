// Opening databases: the record a list, the open command, the command line or the last session
// hands over is checked against its storage location and the local policy, remote files are
// fetched, and the database's tab is found or made and its view asked to sign in. Also the
// shared-link addresses of the enterprise server, the recent files, and the hand-over of a later
// start's command line.
#include "platform/flProductName.h"
#include "shell/flMainFrame.h"

#include "model/flModelUtils.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "platform/flRecentDocuments.h"
#include "platform/flSysError.h"
#include "services/flGlobalTexts.h"
#include "services/flModalDialogs.h"
#include "services/flFileStorage.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrameInternal.h"
#include "shell/flRequiredRoutine.h"
#include "shell/flMessageIds.h"
#include "shell/flSharedLink.h"
#include "shell/login/flLoginCore.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QScopeGuard>

#include <cerrno>
#include <stdexcept>

namespace {

QString OpenText(const TLangTexts& texts, const char* id) { return texts.Tx(QString::fromLatin1(id)); }

QString Fill(QString text, const QString& value) { return text.replace(QStringLiteral("%s"), value); }

// A file directly inside the local folder of server-database copies.
bool InNetworkFolder(const QString& fileName)
{
    const QString network = LocalCopyFolders().Network;
    if (network.isEmpty()) return false;
    return SameLocationPath(QFileInfo(ExpandLocationPath(fileName)).absolutePath(), QDir::cleanPath(network));
}

} // namespace

std::function<void(const QString&)>& TfrmMain::WarningProbe()
{
    static std::function<void(const QString&)> probe = [](const QString& text) {
        TMessageBox::warning(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
    };
    return probe;
}

std::function<bool(const QString&, int)>& TfrmMain::ConfirmSignOnProbe()
{
    static std::function<bool(const QString&, int)> probe = [](const QString& host, int port) {
        TMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), QString(),
                        QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
        // The host is shown as plain text: a link must not be able to dress up the question.
        box.setTextFormat(Qt::PlainText);
        box.setText(LangText("TfrmMain", "strsSignOnOtherServer").replace(QStringLiteral("%s"), host).replace(
            QStringLiteral("%d"), QString::number(port)));
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    return probe;
}

std::function<int(const QString&, const QString&)>& TfrmMain::LocalCopyWarningProbe()
{
    static std::function<int(const QString&, const QString&)> probe = [](const QString& title, const QString& text) {
        TMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), text, QMessageBox::Cancel,
                        QApplication::activeWindow());
        box.setInformativeText(QString());
        box.setWindowTitle(title);
        QPushButton* anyway = box.addButton(LangText("TfrmMain", "IDS_209"), QMessageBox::YesRole);
        QPushButton* offline = box.addButton(LangText("TfrmMain", "IDS_210"), QMessageBox::NoRole);
        box.setDefaultButton(anyway);
        box.exec();
        if (box.clickedButton() == anyway) return 6;
        if (box.clickedButton() == offline) return 7;
        return 2;
    };
    return probe;
}

std::function<QString(QWidget*, const QString&)>& TfrmMain::OpenDialogProbe()
{
    static std::function<QString(QWidget*, const QString&)> probe = [](QWidget* parent, const QString& folder) {
        return QFileDialog::getOpenFileName(
            parent, LangText("TfrmMain", "txtOpenDatabaseTitle"), folder, LangText("TfrmMain", "txtDatabaseFilter"));
    };
    return probe;
}

void TfrmMain::OpenFileObject(const TCurFile& AFileObject)
{
    TModalDialogGuard modal;
    // The database's tab, when it has one.
    IDatabaseView* existing = nullptr;
    if (QWidget* page = FindTabByDisplayName(AFileObject.DisplayFileName)) existing = FViews.value(page);
    if (existing && !existing->InitializationRequired()) {
        SelectFrame(existing);
        return;
    }
    // A download below waits on events: a restored tab closed meanwhile goes after its open.
    const TViewWork work(existing);
    // The database's storage location, or its backup location.
    TFileStorageItem* location = nullptr;
    if (AppSettings) {
        location = AppSettings->StorageLocations.FindByUuid(AFileObject.FileStorageUUID);
        if (!location) location = AppSettings->BackupLocations.FindByUuid(AFileObject.FileStorageUUID);
    }
    if (!location) throw EFLException(Fill(OpenText(*siLang, "IDS_7"), AFileObject.FileStorageUUID));
    if (!IsLocationIdAllowed(location->LocationID)) throw Exception(GlobalTexts().strsLocationDisabled);
    // The file at hand: a local one present (in a network folder only after the warning), a
    // server database's offline copy present, any other downloaded.
    switch (AFileObject.Location) {
    case flLocal:
    case flUSB: {
        if (InNetworkFolder(AFileObject.DisplayFileName)) {
            const int answer =
                LocalCopyWarningProbe()(OpenText(*siLang, "IDS_208"), OpenText(*siLang, "IDS_LocalNotOffline"));
            if (answer == 7) {
                if (FManager) FManager->OpenOfflineServerCopy(QFileInfo(AFileObject.DisplayFileName).fileName());
                throw EAbort();
            }
            if (answer != 6) throw EAbort();
        }
        if (!QFileInfo::exists(ExpandLocationPath(AFileObject.DisplayFileName)))
            throw EFLException(Fill(OpenText(*siLang, "IDS_211"), AFileObject.DisplayFileName));
        break;
    }
    case flFRDServer:
        if (AFileObject.Offline && !QFileInfo::exists(AFileObject.LocalFileName))
            throw EFLException(Fill(OpenText(*siLang, "IDS_211"), AFileObject.LocalFileName));
        break;
    default: {
        QString error;
        if (!FManager || !FManager->DownloadRemoteFile(AFileObject, error))
            throw EFLException(Fill(OpenText(*siLang, "IDS_213"), AFileObject.DisplayFileName) +
                               QStringLiteral("\r\n") + error);
        break;
    }
    }
    // The restored tab, else a new one.
    IDatabaseView* view = existing;
    if (view) SetActiveView(view);
    else {
        InitializeTab(AFileObject);
        view = ActiveView();
    }
    // The password prompt may close the tab: only a view still open is selected.
    repaint();
    view->SetFileStorageItem(location);
    view->PasswordPrompt(AFileObject);
    if (!FViewSerials.contains(view)) return;
    SelectFrame(view);
    fl::PostPrivateMessage(view->Widget(), WM_VIEW_FOCUS);
}

void TfrmMain::CreateNewDatabase(TFileStorageItem* AFileStorageItem)
{
    CurrentFileObject = TCurFile();
    auto clear = qScopeGuard([this] { CurrentFileObject = TCurFile(); });
    if (!NewFileWizard()) ThrowNotRegistered("NewFileWizard");
    std::unique_ptr<TPassFile> database;
    if (!NewFileWizard()(CurrentFileObject, database, AFileStorageItem) || !database) return;
    InitializeTab(CurrentFileObject);
    IDatabaseView* view = ActiveView();
    TFileStorageItem* location =
        AppSettings ? AppSettings->StorageLocations.FindByUuid(CurrentFileObject.FileStorageUUID) : nullptr;
    view->SetFileStorageItem(location);
    SelectFrame(view);
    if (FManager && location) FManager->SelectLocation(int(location->LocationID));
    bool loaded = false;
    try {
        loaded = view->LoadWorkingFile(CurrentFileObject, database);
    } catch (...) {
        PostCloseTab(view);
        throw;
    }
    // The new tab's own close: another tab may be selected by the time it arrives.
    if (loaded) fl::PostPrivateMessage(this, WM_MANAGER_REFRESH_LOCATION, 0);
    else PostCloseTab(view);
}

void TfrmMain::OpenCommandLineFile()
{
    const QString lastFile = Options().LastFile;
    if (lastFile.isEmpty()) return;
    CurrentFileObject = TCurFile();
    try {
        // A shared link opens as one, not as a database file.
        if (lastFile.contains(QStringLiteral("fl-server://"), Qt::CaseInsensitive) &&
            lastFile.contains(QStringLiteral("/shared/"), Qt::CaseInsensitive)) {
            Options().LastFile.clear();
            OpenSharedLink(lastFile);
            return;
        }
        // The record of the recent list, else one made from the name itself.
        TCurFile& f = CurrentFileObject;
        TMRUItem* item = AppSettings ? AppSettings->MRUItems.FindByDisplayName(MakeProgramRelativePath(lastFile)) : nullptr;
        if (item) {
            // Shown and compared absolute, as the lists make it.
            f.DisplayFileName = ExpandLocationPath(item->Path);
            f.LocalFileName = GetLocalCopyPath(item->Path);
            f.RemoteFileName = item->FileName.section(QLatin1Char('/'), -1);
            f.Location = item->Location;
            f.FileStorageUUID = item->FileStorageUUID;
            f.CurrentNodeFinger = item->LastNodeFinger;
            f.CurrentItemFinger = item->LastItemFinger;
        } else {
            f.DisplayFileName = lastFile;
            f.LocalFileName = GetLocalCopyPath(lastFile);
            f.RemoteFileName = f.LocalFileName.section(QLatin1Char('/'), -1);
            f.Location = FileLocationFromText(lastFile);
            f.FileStorageUUID = f.Location == flLocal       ? LocalFilesStorageUUID
                                : f.Location == flFRDServer ? ServerStorageUUID
                                                            : CmdLineStorageId();
        }
        const TCurFile file = f;
        CurrentFileObject = TCurFile();
        OpenFileObject(file);
        // Modes without a typed password sign on at once.
        if (file.Location == flFRDServer && Options().SignOnMode != 1 && Options().SignOnMode != 4)
            if (IDatabaseView* view = ActiveView()) view->PressServerSignOn();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        WarningProbe()(QString::fromUtf8(e.what()));
    }
    CurrentFileObject = TCurFile();
}

void TfrmMain::OpenSharedLink(const QString& APath)
{
    TSharedLinkState state;
    state.SignedOn = FManager && FManager->ServerSignedOn();
    state.ServerAddress = Options().ServerAddress;
    state.ServerPort = Options().ServerPort;
    state.SignOnMode = Options().SignOnMode;
    TSharedLinkDecision d = DecideSharedLink(APath, state);
    if (d.Verdict == slAsk) d = ConfirmSharedLinkSignOn(d, ConfirmSignOnProbe()(d.Link.Host, d.Link.Port));
    switch (d.Verdict) {
    case slRefuse:
        throw EOSError(EINVAL, InvalidParameterErrorText());
    case slSignOn:
        if (!FManager) ThrowNotRegistered("ManagerFactory");
        FManager->PrepareServerSignOn(d.Link.Host, d.Link.Port);
        if (d.PressSignOn) FManager->PressServerSignOn();
        QCoreApplication::processEvents();
        QThread::msleep(10);
        QCoreApplication::processEvents();
        if (!FManager->ServerSignedOn()) {
            FManager->AddSharedLinkToOpen(APath);
            return;
        }
        break;
    default:
        break;
    }
    // Signed on to the link's own server from here.
    auto forget = qScopeGuard([this, &APath] {
        if (FManager) FManager->RemoveSharedLinkToOpen(APath);
    });
    if (d.Link.Action.compare(QStringLiteral("open"), Qt::CaseInsensitive) == 0) FManager->OpenSharedSecret(d.Link.LinkId);
    else if (d.Link.Action.compare(QStringLiteral("approve"), Qt::CaseInsensitive) == 0)
        FManager->ApproveSharedSecret(d.Link.LinkId);
    else throw EOSError(EINVAL, InvalidParameterErrorText());
}

void TfrmMain::AddToMRUList(const TCurFile& AFileObject)
{
    if (!AppSettings) return;
    if (AFileObject.FileStorageUUID.compare(BackupStorageUUID, Qt::CaseInsensitive) == 0) return;
    if (AppSettings->BackupLocations.FindByUuid(AFileObject.FileStorageUUID)) return;
    TMRUItems& items = AppSettings->MRUItems;
    const QString path = MakeProgramRelativePath(AFileObject.DisplayFileName);
    TMRUItem* item = items.FindByDisplayName(path);
    if (item) {
        items.Move(items.IndexOf(item), 0);
    } else {
        item = items.Add();
        items.Move(items.Count() - 1, 0);
    }
    if (item->UUID.isEmpty()) item->UUID = NewFingerPrint();
    item->FileName = AFileObject.LocalFileName.section(QLatin1Char('/'), -1);
    item->Location = AFileObject.Location;
    item->Path = path;
    item->Opened = fl::Now();
    item->Size = AFileObject.Size;
    item->FileStorageUUID = AFileObject.FileStorageUUID;
    item->LastNodeFinger = AFileObject.CurrentNodeFinger;
    item->LastItemFinger = AFileObject.CurrentItemFinger;
    while (items.Count() > 20) items.Delete(items.Count() - 1);
    if (Options().StoreMRU && AFileObject.Location == flLocal)
        AddToRecentDocuments(ExpandLocationPath(AFileObject.LocalFileName), fl::kProductName,
                             QStringLiteral("'FerrolockKeep %f'"));
    if (FManager) FManager->BuildRecent();
}

void TfrmMain::DeleteFromMRUList(const QString& APath)
{
    if (!AppSettings) return;
    TMRUItems& items = AppSettings->MRUItems;
    if (TMRUItem* item = items.FindByDisplayName(MakeProgramRelativePath(APath))) items.Delete(items.IndexOf(item));
    if (FManager) FManager->BuildRecent();
}

void TfrmMain::acOpenDatabaseExecute()
{
    TModalDialogGuard modal;
    const QString folder = ExpandLocationPath(Options().Passwords);
    const QString name = OpenDialogProbe()(this, folder);
    if (name.isEmpty()) return;
    CurrentFileObject = TCurFile();
    CurrentFileObject.DisplayFileName = QDir::cleanPath(QFileInfo(name).absoluteFilePath());
    CurrentFileObject.LocalFileName = CurrentFileObject.DisplayFileName;
    CurrentFileObject.Location = flLocal;
    CurrentFileObject.FileStorageUUID = LocalFilesStorageUUID;
    const TCurFile file = CurrentFileObject;
    CurrentFileObject = TCurFile();
    OpenFileObject(file);
}

// ---------------------------------------------------------------------------------------------
// Hand-over from a later start

int TfrmMain::WMCopyData(const QByteArray& buffer)
{
    if (ModalDialogCount() > 0) return 0;
    TModalDialogGuard modal;
    try {
        // UTF-16LE up to the first zero character, never past the 1,024-byte block, whatever
        // length the sender claimed.
        QString text;
        const int size = std::min<int>(buffer.size(), CommandLineBufferSize);
        for (int i = 0; i + 1 < size; i += 2) {
            const char16_t c = char16_t(uint8_t(buffer[i]) | (uint8_t(buffer[i + 1]) << 8));
            if (c == 0) break;
            text += QChar(c);
        }
        const QStringList lines = text.trimmed().split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        if (text.trimmed().isEmpty()) return 0;
        Options().LastFile = lines.first();
        CmdLineEntry().clear();
        CmdLineStorageId().clear();
        for (int i = 1; i < lines.size(); ++i) {
            const QString line = lines[i].trimmed();
            if (line.startsWith(QStringLiteral("-entry:"))) CmdLineEntry() = line.mid(7);
            else if (line.startsWith(QStringLiteral("-fsuuid:"))) CmdLineStorageId() = line.mid(8);
        }
        Action(QStringLiteral("acRestore"))->trigger();
        if (TopBarActive && TopBarSwitch()) TopBarSwitch()->NormalMode();
        OpenCommandLineFile();
        if (IDatabaseView* v = GActiveView;
            v && v->IsLoaded() && SameLocationPath(v->CurFileDisplayName(), Options().LastFile)) {
            v->SetShellEntry(CmdLineEntry());
            fl::PostPrivateMessage(v->Widget(), WM_VIEW_SHELL_ENTRY);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

void TfrmMain::WMInstanceCommand(int wParam)
{
    // The later start ends as if the lock was done: open dialogs are cancelled first. A lock
    // hides the client at once, so it brings nothing forward: that would only take the keyboard
    // from the program the user is typing in.
    if (wParam == 1) {
        LockForSession();
    } else {
        BringWindowToFront(this);
        Action(QStringLiteral("acRestore"))->trigger();
    }
}
