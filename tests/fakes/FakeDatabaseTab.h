#pragma once
// A database tab as the dialogs that work over every open database see it: the view of one
// database (both its shell and its editing interface) over a database of its own.
#include "FakeEditingView.h"
#include "PlainDatabaseView.h"
#include "model/flPassFile.h"
#include "shell/flEditingSeams.h"
#include "shell/flShellInterfaces.h"

#include <functional>
#include <vector>

// A database tab: the view of one open database, as the global search sees it.
class FakeDatabaseTab : public PlainDatabaseView, public FakeEditingView {
public:
    FakeDatabaseTab(const QString& fileName, TFileLocation location = flLocal)
    {
        Cur.LocalFileName = QStringLiteral("/data/dbs/") + fileName;
        Cur.Location = location;
        File = &Db;
    }
    TPassFile Db;
    bool Locked = false;
    std::function<void()> OnIsLocked;
    std::vector<TInfo2Item*> Located;

    // Both interfaces
    bool IsLocked() const override
    {
        if (OnIsLocked)
            OnIsLocked();
        return Locked;
    }
    const TCurFile& CurrentFile() const override { return Cur; }
    // IDatabaseView
    QWidget* Widget() override { return Page; }
    // The tab's page; its destruction stands for the tab closing.
    QWidget* Page = nullptr;
    QString CurFileDisplayName() const override { return Cur.LocalFileName; }
    QString LockedFileDisplayName() const override { return QString(); }
    TFileLocation Location() const override { return Cur.Location; }
    QString LocalFileName() const override { return Cur.LocalFileName; }
    QString StorageId() const override { return QString(); }
    QString DatabaseFingerprint() const override { return Db.FingerPrint; }
    bool IsLoaded() const override { return !Locked; }
    bool InitializationRequired() const override { return false; }
    void SetInitializationRequired(bool) override {}
    void PasswordPrompt(const TCurFile&) override {}
    bool LoadWorkingFile(const TCurFile&, std::unique_ptr<TPassFile>&) override { return false; }
    void SetFileStorageItem(TFileStorageItem*) override {}
    bool CanContinueOnSave() override { return true; }
    bool SaveForSessionEnd() override { return true; }
    void DeleteLocalWorkingCopy() override {}
    void ClosePasswordFile() override {}
    void LockView() override { Locked = true; }
    void SetShellEntry(const QString&) override {}
    QString TabCaption() const override { return QString(); }
    TInfo2Item* ActiveEntry() const override { return nullptr; }
    void SetActionsSuspended(bool) override {}
    void UpdateBars() override {}
    void BuildDynamicMenus() override {}
    void FillTemplatesMenu(QMenu*) override {}
    bool IsOfflineServerCopy() const override { return false; }
    void SwitchOnline() override {}
    // IEntryEditingView
    void LocateInfoItem(TInfo2Item* item) override { Located.push_back(item); }
};
