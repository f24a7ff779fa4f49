/*
 * Gives every call one of three answers, so that a derived class needs to override just what its
 * test observes. Notifications and display requests do nothing, requests with a result report
 * refusal (false, a null pointer, an empty string or a cancelled prompt), and calls no suite
 * should reach go to ThrowNotImplemented. No state is kept, so the order of calls does not matter
 * and no answer depends on an earlier one.
 */
#pragma once
// A storage-location manager without a server: every server step is refused (a reason prompt is
// cancelled), nothing is transferred and the parts that only the client's manager has are never
// asked. The suites' managers derive from it and answer what they test.
#include "services/flTaskDialog.h"
#include "shell/flRequiredRoutine.h"
#include "shell/flShellInterfaces.h"

#include <QString>
#include <QStringList>

// For a new method, choose the answer by what a test would notice: a quiet refusal where the
// caller has a path for it, ThrowNotImplemented where a silent default would hide that the call
// was made at all.
class RefusingManager : public IManager {
public:
    // There is nothing to embed; a manager that is to be hosted in a window has to override this,
    // as FakeManager does with a label.
    QWidget* Widget() override { return nullptr; }
    bool ServerSignedOn() const override { return false; }
    void SelectLocation(int) override {}
    void RefreshLocationStorage(const QString&) override {}
    void ServerLogoff() override {}
    void ScheduleServerViewRefresh(const QString&) override {}
    // Agrees with ScheduleServerViewRefresh, which drops its request: no read is ever pending, so
    // a caller has nothing to wait for.
    bool ServerViewWaitsForRead(const QString&) const override { return false; }
    // Null stands for "no copy"; callers must test the pointer before using it.
    std::unique_ptr<TPassFile> ReadServerCopyForEdit(const TCurFile&, const QString&) override { return nullptr; }
    void SetAccentColor(const QString&) override {}
    // No recent files are known here, and the caller's TCurFile is left as it was.
    bool MRUItemToTabFile(const QString&, TCurFile&) override { return false; }
    bool DownloadRemoteFile(const TCurFile&, QString&) override
    {
        // There is no return statement after this call, so it must not come back; the same holds
        // for the upload and synchronisation methods below. Returning false instead would look
        // like an ordinary failed download.
        ThrowNotImplemented("IManager::DownloadRemoteFile");
    }
    // A void method cannot report a refusal, so doing nothing would pass for success; the throw
    // makes the call visible.
    void OpenOfflineServerCopy(const QString&) override { ThrowNotImplemented("IManager::OpenOfflineServerCopy"); }
    void ShowServerView() override {}
    void PrepareServerSignOn(const QString&, int) override {}
    void PressServerSignOn() override {}
    void AddSharedLinkToOpen(const QString&) override {}
    void RemoveSharedLinkToOpen(const QString&) override {}
    void OpenSharedSecret(const QString&) override { ThrowNotImplemented("IManager::OpenSharedSecret"); }
    void ApproveSharedSecret(const QString&) override { ThrowNotImplemented("IManager::ApproveSharedSecret"); }
    void BuildLocations() override {}
    void BuildRecent() override {}

    // Returns normally although no connection exists. The refusal shows in the next step, such as
    // LockItem or UpdateItem returning false.
    void EnsureConnected(const TCurFile&) override {}
    bool LockItem(const TCurFile&, TInfo2Item*) override { return false; }
    bool UnlockItem(const TCurFile&, TInfo2Item*) override { return false; }
    bool CreateItem(const TCurFile&, TInfo2Item*, TInfo2Item*) override { return false; }
    bool UpdateItem(const TCurFile&, TInfo2Item*) override { return false; }
    bool UpdateFolder(const TCurFile&, TInfo2Item*) override { return false; }
    bool AddCategory(const TCurFile&, const QString&) override { return false; }
    bool MakeImport(const TCurFile&, TInfo2Items*, TInfo2Item*) override { return false; }
    bool CreateDocument(const TCurFile&, TInfo2Item*, QIODevice&) override { return false; }
    // Refused before the device is touched: nothing is written to it, and CreateDocument likewise
    // reads nothing from its own.
    bool LoadDocument(const TCurFile&, TInfo2Item*, QIODevice&) override { return false; }
    bool CreateFolder(const TCurFile&, TInfo2Item*, TInfo2Item*) override { return false; }
    bool RenameFolder(const TCurFile&, TInfo2Item*, const QString&) override { return false; }
    bool AccessItem(const TCurFile&, TInfo2Item*) override { return false; }
    // A list is refused as a whole, with no partial result, and an empty list gets false as well.
    bool RestoreFromTrash(const TCurFile&, const QStringList&) override { return false; }
    // Behaves like a user who cancels: the reason string is not written, so the caller must look
    // at the result before using it. The delete, print and export prompts answer alike.
    int AskDeleteGroupReason(const QString&, QString&) override { return mrCancel; }
    // Empty even right after a refused call, so a caller finds no server text to show for it.
    QString LastServerResponse() const override { return QString(); }
    bool MoveItem(const TCurFile&, TInfo2Item*, TInfo2Item*) override { return false; }
    bool MoveToTrash(const TCurFile&, const QStringList&, const QString&) override { return false; }
    bool DeleteItems(const TCurFile&, const QStringList&, const QString&) override { return false; }
    int AskDeleteReason(const QString&, QString&) override { return mrCancel; }
    bool AddPermission(TInfo2Item*, const TFRDAccessRights&) override { return false; }
    bool DeletePermission(const TFRDAccessRights&) override { return false; }
    bool RequestApproval(const TCurFile&, TInfo2Item*, const QString&) override { return false; }
    bool BreakSeal(const TCurFile&, TInfo2Item*) override { return false; }
    // Null because nobody is signed on, in step with ServerSignedOn; a suite that needs server
    // data has to override both.
    const TFLServerData* ServerData() const override { return nullptr; }
    bool DeleteCategory(const TCurFile&, const QString&) override { return false; }
    bool ClearCategories(const TCurFile&) override { return false; }
    bool AddGenTemplate(const TCurFile&, TGenTemplate*) override { return false; }
    bool DeleteGenTemplate(const TCurFile&, TGenTemplate*) override { return false; }
    bool AddImage(const TCurFile&, TIconItem*) override { return false; }
    bool DeleteImage(const TCurFile&, TIconItem*) override { return false; }
    bool UpdateIconItem(const TCurFile&, TIconItem*) override { return false; }
    bool DeleteIconItem(const TCurFile&, const QString&) override { return false; }
    bool UpdateDatabase(const TCurFile&, TPassFile*) override { return false; }
    bool RevokePermission(const std::vector<TInfo2Item*>&) override { return false; }
    int AskPrintReason(const QString&, QString&) override { return mrCancel; }
    int AskExportReason(const QString&, QString&) override { return mrCancel; }
    bool StartPrinting(const TCurFile&, const QString&) override { return false; }
    bool StartExport(const TCurFile&, const QString&) override { return false; }

    // Nothing was opened or locked on behalf of the file, so there is nothing to release.
    void CloseFile(const TCurFile&) override {}
    bool UploadInternetFile(TFileStorageItem*, const QString&, const QString&, QString&, bool) override
    {
        ThrowNotImplemented("IManager::UploadInternetFile");
    }
    bool UploadCloudFile(TFileStorageItem*, const QString&, const QString&) override
    {
        ThrowNotImplemented("IManager::UploadCloudFile");
    }
    bool ExecuteServerSync(TPassFile*, TCurFile&, IOfflineJournal*, bool) override
    {
        ThrowNotImplemented("IManager::ExecuteServerSync");
    }
};
