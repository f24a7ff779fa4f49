#pragma once
// The view of one database inside a tab of the main window: a sign-in frame until a database is
// loaded, then the header over pnlMainBG, which holds the database display; it can be locked
// (database closed, sign-in shown again) and closed.
#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "services/_langman.h"
#include "shell/flEditingSeams.h"
#include "shell/flShellInterfaces.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QTimer;
class QToolButton;
class TFileStorageItem;
class TInfo2Items;
class TLoginLocalFrame;
class TMainViewDisplay;
class QBoxLayout;
namespace fl {
class TPrivateMessageEvent;
}

// Numbered backup 1 of a database ("<base>_1.bckd", base: the backup folder and the local copy's
// file name), written whole to a temporary file first (from ADatabase, or as a byte copy of
// ALocalFile when ADatabase is null); only then the older ones move on (renamed, their times kept)
// and it takes the place of number 1 with the time of ALocalFile. A failure leaves every existing
// backup in place. Secret files (0600).
void WriteNumberedBackup(const TCurFile& ACurFile, TPassFile* ADatabase, const QString& ALocalFile,
                         const QString& ABase, int ACount);

class TMainView : public QWidget, public IDatabaseView, public IEntryEditingView {
    Q_OBJECT
public:
    // Owner and parent are the tab page; the record is copied.
    TMainView(QWidget* AParentTab, const TCurFile& ACurFile);
    ~TMainView() override;

    // ---- IDatabaseView ----
    QWidget* Widget() override { return this; }
    QString CurFileDisplayName() const override { return CurFile.DisplayFileName; }
    QString LockedFileDisplayName() const override;
    TFileLocation Location() const override;
    QString LocalFileName() const override;
    QString StorageId() const override;
    QString DatabaseFingerprint() const override;
    bool IsLoaded() const override { return WorkingFile_ != nullptr; }
    bool IsLocked() const override { return FIsLocked; }
    bool InitializationRequired() const override { return FInitializationRequired; }
    void SetInitializationRequired(bool value) override { FInitializationRequired = value; }
    void PasswordPrompt(const TCurFile& AFileObject) override;
    const TCurFile& CurrentFile() const override { return CurFile; }
    bool LoadWorkingFile(const TCurFile& AFileInfo, std::unique_ptr<TPassFile>& APassFile) override;
    void SetFileStorageItem(TFileStorageItem* location) override { FileStorageItem = location; }
    bool CanContinueOnSave() override;
    void DeleteLocalWorkingCopy() override;
    void ClosePasswordFile() override;
    void LockView() override;
    void SetShellEntry(const QString& fingerprint) override { ShellEntry = fingerprint; }
    QString TabCaption() const override { return FTabCaption; }
    TInfo2Item* ActiveEntry() const override;
    void SetActionsSuspended(bool suspended) override;
    void UpdateBars() override {}
    void BuildDynamicMenus() override {}
    void FillTemplatesMenu(QMenu*) override {}
    bool IsOfflineServerCopy() const override { return false; }
    void SwitchOnline() override {}

    // ---- IStorageView ----
    TPassFile* WorkingFile() const override { return WorkingFile_.get(); }
    bool IsServerDatabase() const override { return CurFile.Location == flFRDServer; }

    // ---- IEntryEditingView (flMainViewEditing.cpp; CurrentFile, IsLocked, SetModified and
    // LoadImageLists serve both interfaces) ----
    void UseItem(TInfo2Item* item) override;
    TInfo2Item* ActiveInfoItem() const override;
    QIcon imlMainLarge(int index) const override;
    QIcon imlMainSmall(int index) const override;
    QWidget* ViewWidget() override { return this; }

    // ---- Loading, locking, closing ----
    void OpenServerDatabase(const TCurFile& AFileObject);
    void ClearUI();
    void EnableFileConnectedFuncs();
    void DisableFileConnectedFuncs();
    void acLockExecute(QObject* Sender);
    void acCloseExecute();
    void acRefreshExecute();
    // Tab caption (file name part of the local file) and image (the location kind's).
    void UpdateParentCaption();
    // Action state: the database-bound actions follow whether a database is loaded.
    void UpdateActions();

    // ---- The database display (folder tree, lists, details) builds on these ----
    // The view's image lists: the shared icons plus the database's custom icons.
    void LoadImageLists() override;
    // The folder tree of the working database.
    void BuildTree();
    // The display inside pnlMainBG (path box, quick search, folder tree, entry list, details);
    // the tree and list operations of the view are its members.
    TMainViewDisplay* Display = nullptr;
    void SelectItem(const QString& AGroupFingerPrint, const QString& AItemFingerPrint);
    void LocateInfoItem(TInfo2Item* AItem) override;
    TInfo2Items* ActiveInfoItems() const;
    void RefreshCurrentView();
    // What the manager calls when the server reports deleted items.
    void DeleteNodeEntry(TInfo2Item* AInfoItem);
    void DeleteNodeFolder(TInfo2Items* ACollection);
    void UpdateNodeEntry(TInfo2Item* AInfoItem);
    void ShowDetails();

    bool Modified() const { return FModified; }
    // A deleted document entry's member stays in the ".frle" container until the next successful
    // save drops it from the temporary copy; "Do not save" leaves the container whole.
    void ScheduleDocumentDrop(const QString& AMemberName);
    QStringList FDocumentsToDrop;
    void SetModified(bool value) override;
    QAction* Action(const QString& name) const;
    TLangTexts& Texts() { return siLang; }

    // ---- Saving, auto-save, backups and offline changes (flMainViewSave.cpp) ----
    // True when the database was written.
    bool acSaveListExecute();
    void acSaveListAsExecute();
    // Sender null: an automatic backup (written only when the rule of the time stamps asks).
    void acBackupExecute(QObject* Sender);
    void acRemoteBackupExecute();
    void TimerAutoSaveTimer();
    bool CountExpiringEntries();
    void ProcessBackups();
    void CheckOfflineChanges();
    void SwitchToOnlineMode();
    int ExpiredItems = 0;
    // The journal of offline changes of a server database; null for other databases.
    std::unique_ptr<IOfflineJournal> OfflineFile;
    // Start folder of the next file dialog.
    QString FFileDialogFolder;
    // The "Save as" dialog; tests replace it: (owner, folder, proposed name, filter, in/out filter
    // index) -> the chosen name, empty when cancelled.
    static std::function<QString(QWidget*, const QString&, const QString&, const QString&, int&)>& SaveDialogProbe();

    TCurFile CurFile;
    TCurFile LockedFile;
    TFileStorageItem* FileStorageItem = nullptr;
    bool FileFunctionsDisabled = false;
    QString ShellEntry;
    QList<TInfo2Items*> FHistoryBack;
    QList<TInfo2Items*> FHistoryForward;
    int FGroupMode = 1;

    QWidget* ParentTab = nullptr;
    TLoginLocalFrame* LoginFrameLocal = nullptr;
    QWidget* pnlMainBG = nullptr;
    QWidget* pnlTopHeader = nullptr;
    QLabel* lblHeader = nullptr;
    QToolButton* btnClose = nullptr;
    QLabel* imgUser = nullptr;
    QLabel* lblUser = nullptr;
    QTimer* TimerAutoSave = nullptr;
    QTimer* TimerSearch = nullptr;
    QTimer* TimerInsertData = nullptr;
    QTimer* DragDetectTimer = nullptr;
    QTimer* StartAC = nullptr;

protected:
    bool event(QEvent* e) override;

private:
    void CreateDisplay(QBoxLayout* layout);
    // The display's messages (shell entry, after load, a folder activated in the list).
    bool HandleDisplayMessage(fl::TPrivateMessageEvent& m);
    QAction* DisplayAction(const QString& name) const;
    void SetDisplayDatabase(TPassFile* database);
    void FormCreate();
    void FormDestroy();
    void CreateActions();
    void WMStateChanged();
    void WMViewFocus();
    // A modified database written before the lock; false keeps it open.
    bool SaveOnLock();
    bool SaveWorkingFile();
    void CreateSaveActions();
    void UpdateSaveActions();
    bool InPlaceEditing() const;
    QString SaveText(const char* id) const;
    quint64 FChangeCount = 0;

    std::unique_ptr<TPassFile> WorkingFile_;
    TLangTexts siLang;
    bool FIsLocked = false;
    bool FInitializationRequired = false;
    bool FModified = false;
    QString FTabCaption;
    int FTabImage = -1;
};
