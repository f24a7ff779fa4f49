// The sign-in road of a view and the take-over of a loaded database.
#include "shell/flBrowserSeams.h"
#include "shell/flRequiredRoutine.h"
#include "views/flMainView.h"

#include "model/flPassFileIO.h"
#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"
#include "shell/login/flLoginLocal.h"
#include "server/flLoginServer.h"
#include "server/flManager.h"
#include "server/flOfflineRecorder.h"
#include "services/flTaskDialog.h"
#include "services/_langman.h"
#include "services/flGlobalTexts.h"

#include <QApplication>

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {
constexpr uint32_t WM_VIEW_AFTER_LOAD = 0x1663;

// The client registers the manager's factory and checks it at start: a main window without a
// manager is a programming error, never something to tell the user.
TfrmManager* RequiredManager(TfrmManager* manager)
{
    if (!manager) ThrowNotRegistered("ManagerFactory");
    return manager;
}
}

TfrmManager* TMainView::SessionManager()
{
    TfrmMain* main = MainWindow();
    return main ? dynamic_cast<TfrmManager*>(main->Manager()) : nullptr;
}

void TMainView::PasswordPrompt(const TCurFile& AFileObject)
{
    const TViewWork work(this);
    FInitializationRequired = false;
    TCurFile record = AFileObject;
    try {
        // A local file, or a server database's offline copy, signs in through the local frame; an
        // online server database is fetched at once when the client is signed on, else after the
        // server frame's sign-on.
        if (AFileObject.Location != flFRDServer) {
            if (!IsFileLocationAllowed(AFileObject.Location)) throw Exception(GlobalTexts().strsLocationDisabled);
            LoginFrameLocal->LoadFileObject(AFileObject);
        } else if (AFileObject.Offline) {
            LoginFrameLocal->LoadFileObject(AFileObject);
        } else {
            TfrmManager* manager = RequiredManager(SessionManager());
            if (manager->ServerSignedOn()) {
                if (!manager->GetFLServerFile(record)) throw Exception(manager->LastServerResponse());
                OpenServerDatabase(record);
            } else {
                LoginFrameServer->LoginAndGetFile(AFileObject);
            }
        }
        // A database loaded meanwhile has its record (keyed, typed) from the take-over.
        if (!WorkingFile_) CurFile = record;
        UpdateParentCaption();
    } catch (...) {
        // The tab goes after this event; the view is never freed inside its own method.
        LoginFrameLocal->hide();
        LoginFrameServer->hide();
        if (TfrmMain* main = MainWindow()) main->PostCloseTab(this);
        throw;
    }
}

void TMainView::OpenServerDatabaseFromFrame(const TCurFile& AFileObject)
{
    const TViewWork work(this);
    try {
        OpenServerDatabase(AFileObject);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        MessageDlg(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()), TDialogIcon::Warning);
    }
}

void TMainView::ShowOfflineSignIn(const TCurFile& AFileObject)
{
    const TViewWork work(this);
    try {
        if (FIsLocked) {
            LockedFile = AFileObject;
            LoginFrameLocal->LockFrame(AFileObject);
        } else {
            PasswordPrompt(AFileObject);
        }
    } catch (const EAbort&) {
        return;
    } catch (const std::exception& e) {
        MessageDlg(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()), TDialogIcon::Warning);
        return;
    }
    QCoreApplication::processEvents();
    LoginFrameLocal->cbAuthenticationTypeChange(nullptr);
}

bool TMainView::PressServerSignOn()
{
    if (!LoginFrameServer || LoginFrameServer->isHidden()) return false;
    LoginFrameServer->btnOK->click();
    return true;
}

void TMainView::OpenServerDatabase(const TCurFile& AFileObject)
{
    const TViewWork work(this);
    try {
        TfrmManager* manager = RequiredManager(SessionManager());
        TCurFile record = AFileObject;
        std::unique_ptr<TPassFile> db = record.Offline ? manager->OpenOfflineFile(record) : manager->OpenOnlineFile(record);
        if (!db || !LoadWorkingFile(record, db)) throw EAbort();
        // A start in the top-bar mode shows the top bar once the first database is there.
        if (TopBarActive)
            if (TfrmMain* main = MainWindow(); main && !TopBarWindow()) main->TopBarMode();
    } catch (...) {
        if (TfrmMain* main = MainWindow()) main->PostCloseTab(this);
        throw;
    }
}

bool TMainView::LoadWorkingFile(const TCurFile& AFileInfo, std::unique_ptr<TPassFile>& APassFile)
{
    const TViewWork work(this);
    try {
        TCurFile record = AFileInfo;
        TPassFile* db = APassFile.get();
        if (!db) throw EAbort();
        // The display lets go of the old database first.
        SetDisplayDatabase(nullptr);
        WorkingFile_.reset();
        OfflineFile.reset();
        // The opening time its access hours count from; a database limited in hours takes it from
        // its time server, and does not open without it.
        if (dmStorage) dmStorage->CheckDBOpenTime(db, !record.Offline);
        // Expired rights: the database (emptied unless it is an offline copy) is refused.
        if (!db->ApplyAccessRights()) {
            if (!record.Offline) {
                db->Passwords().Clear();
                db->TrashCan().Clear();
                db->Modified = true;
            }
            throw Exception(siLang.GetTextOrDefault(QStringLiteral("IDS_312")));
        }
        // A file without write permission for its owner stands for the read-only attribute.
        const QString display = ExpandLocationPath(record.DisplayFileName);
        // A server in read-only mirror mode has marked the record already.
        if (record.IsReadOnly || (!IsURLLocation(record.DisplayFileName) && QFileInfo::exists(display) &&
                                  !(QFile::permissions(display) & QFileDevice::WriteOwner))) {
            record.IsReadOnly = true;
            db->CanModify = false;
            db->CanDelete = false;
            db->CanInsert = false;
        }
        record.Size = int32_t(QFileInfo(record.LocalFileName).exists() ? QFileInfo(record.LocalFileName).size() : 0);
        FIsLocked = false;
        CurFile = record;
        WorkingFile_ = std::move(APassFile);
        // The journal of offline changes travels with the local copy of a server database.
        if (CurFile.Location == flFRDServer) {
            OfflineFile = std::make_unique<TOfflineRecorder>();
            OfflineFile->InitDB(CurFile.LocalFileName);
            CheckOfflineChanges();
        }
        // Documents that no entry holds any more leave the container.
        if (CurFile.FileType == ftFRLE) WorkingFile_->ValidateDatabase(CurFile.LocalFileName);
        // The tree build selects the folder and entry where the database was left.
        if (AppSettings)
            if (TMRUItem* item = AppSettings->MRUItems.FindByDisplayName(MakeProgramRelativePath(CurFile.DisplayFileName))) {
                CurFile.CurrentItemFinger = item->LastItemFinger;
                CurFile.CurrentNodeFinger = item->LastNodeFinger;
            }
        Options().FileLocation = uint8_t(CurFile.Location);
        Options().LastFile = CurFile.DisplayFileName;
        LoadImageLists();
        BuildTree();
        pnlMainBG->show();
        LoginFrameLocal->hide();
        LoginFrameServer->hide();
        UpdateParentCaption();
        UpdateActions();
        FFavorites.LoadApart();
        fl::PostPrivateMessage(this, WM_VIEW_STATE_CHANGED);
        if (TfrmMain* main = MainWindow()) {
            main->CancelOwedSignOff();
            main->AddToMRUList(CurFile);
            main->PageControl1Change();
        }
        // The command line's entry and the backups after opening follow once the load is done.
        fl::PostPrivateMessage(this, WM_VIEW_SHELL_ENTRY);
        fl::PostPrivateMessage(this, WM_VIEW_AFTER_LOAD);
        UpdateBrowserAssistant();
        return true;
    } catch (...) {
        APassFile.reset();
        throw;
    }
}
