/*
 * Lets a test see what a hosting window asks of its views and its manager, without a real database
 * behind them. FakeView holds a small loaded and locked state that the password prompt and the
 * lock change, answers the name and fingerprint queries from it, and counts events in a
 * FakeViewLog supplied by the test. FakeManager keeps call arguments in public fields and resolves
 * recent names from a map the test fills beforehand. What neither overrides falls to the answers
 * of their base classes.
 */
#pragma once
// Stand-ins for the database view and the storage-location manager that the main window hosts.
#include "PlainDatabaseView.h"
#include "RefusingManager.h"
#include "shell/flShellInterfaces.h"

#include <QAction>
#include <QLabel>
#include <QMap>
#include <QWidget>

// Lives outside the view, so the counts can still be read after the view is gone, and views given
// the same log add up in it. The two flags are read at each call, so a test may flip them while a
// view is open.
struct FakeViewLog {
    int Prompts = 0;
    int Locks = 0;
    int Closed = 0;
    int EndSaves = 0; // saves without a question at the end of the session
    bool RefuseClose = false;
    bool FailEndSave = false;
};

class FakeView : public PlainDatabaseView {
public:
    // The log is held by reference and must outlive the view. The label is left to its Qt parent;
    // the view itself does not delete it.
    FakeView(const TCurFile& file, QWidget* parent, FakeViewLog& log)
        : FFile(file), FWidget(new QLabel(file.DisplayFileName, parent)), FLog(log)
    {
        // Both actions are children of the label, so a search below Widget() finds them by object
        // name, and they go when it goes.
        auto* openUrl = new QAction(FWidget);
        openUrl->setObjectName(QStringLiteral("acOpenURL"));
        auto* save = new QAction(FWidget);
        save->setObjectName(QStringLiteral("acSaveList"));
    }
    QWidget* Widget() override { return FWidget; }
    // This and LockedFileDisplayName are never filled together: for "a/b" an unlocked view gives
    // "a/b" here and an empty string there, and LockView swaps the two.
    QString CurFileDisplayName() const override { return FLocked ? QString() : FFile.DisplayFileName; }
    QString LockedFileDisplayName() const override { return FLocked ? FFile.DisplayFileName : QString(); }
    TFileLocation Location() const override { return FFile.Location; }
    QString LocalFileName() const override { return FFile.LocalFileName; }
    QString StorageId() const override { return FFile.FileStorageUUID; }
    // A file shown as "b" has the fingerprint "fp-b" while loaded. LockView clears FLoaded, so the
    // fingerprint is empty again until the next prompt.
    QString DatabaseFingerprint() const override { return FLoaded ? QStringLiteral("fp-") + FFile.DisplayFileName : QString(); }
    bool IsLoaded() const override { return FLoaded; }
    bool IsLocked() const override { return FLocked; }
    bool InitializationRequired() const override { return FInit; }
    void SetInitializationRequired(bool value) override { FInit = value; }
    void PasswordPrompt(const TCurFile&) override
    {
        ++FLog.Prompts;
        FLoaded = true;
    }
    const TCurFile& CurrentFile() const override { return FFile; }
    bool LoadWorkingFile(const TCurFile&, std::unique_ptr<TPassFile>& db) override
    {
        // Whatever the caller passed in is released, so no older database is left to be used after
        // the refusal.
        db.reset();
        return false;
    }
    void SetFileStorageItem(TFileStorageItem*) override {}
    bool CanContinueOnSave() override { return !FLog.RefuseClose; }
    bool SaveForSessionEnd() override
    {
        // Counted before the outcome is decided, so a save made to fail is counted too.
        ++FLog.EndSaves;
        return !FLog.FailEndSave;
    }
    void DeleteLocalWorkingCopy() override {}
    void ClosePasswordFile() override { ++FLog.Closed; }
    void LockView() override
    {
        ++FLog.Locks;
        FLocked = true;
        FLoaded = false;
    }
    void SetShellEntry(const QString& fingerprint) override { ShellEntry = fingerprint; }
    // The part after the last slash: "x/y/b" gives "b", and a name without a slash stays whole.
    QString TabCaption() const override { return FFile.DisplayFileName.section(QLatin1Char('/'), -1); }
    TInfo2Item* ActiveEntry() const override { return nullptr; }
    void SetActionsSuspended(bool suspended) override { Suspended = suspended; }
    void UpdateBars() override { ++BarsUpdated; }
    void BuildDynamicMenus() override { ++MenusBuilt; }
    void FillTemplatesMenu(QMenu*) override { ++TemplateMenus; }
    bool IsOfflineServerCopy() const override { return false; }
    void SwitchOnline() override {}

    QString ShellEntry;
    bool FLoaded = false;
    bool Suspended = false;
    int BarsUpdated = 0;
    int MenusBuilt = 0;
    int TemplateMenus = 0;

private:
    TCurFile FFile;
    QWidget* FWidget;
    FakeViewLog& FLog;
    bool FLocked = false;
    bool FInit = false;
};

class FakeManager : public RefusingManager {
public:
    explicit FakeManager(QWidget* parent) : FWidget(new QLabel(QStringLiteral("manager"), parent)) {}
    QWidget* Widget() override { return FWidget; }
    bool ServerSignedOn() const override { return false; }
    void SelectLocation(int id) override { SelectedLocation = id; }
    // Keeps every id in call order, repeats included, while SelectLocation remembers just the
    // latest.
    void RefreshLocationStorage(const QString& id) override { Refreshed << id; }
    void ServerLogoff() override {}
    void SetAccentColor(const QString& color) override { Accent = color; }
    bool MRUItemToTabFile(const QString& displayName, TCurFile& file) override
    {
        // An unknown name leaves the caller's file untouched; value() alone would overwrite it
        // with a default one.
        if (!Recent.contains(displayName)) return false;
        file = Recent.value(displayName);
        return true;
    }
    // The shell suites open no server database.
    void EnsureConnected(const TCurFile&) override {}
    bool LockItem(const TCurFile&, TInfo2Item*) override { return false; }
    bool UnlockItem(const TCurFile&, TInfo2Item*) override { return false; }
    bool CreateItem(const TCurFile&, TInfo2Item*, TInfo2Item*) override { return false; }
    bool UpdateItem(const TCurFile&, TInfo2Item*) override { return false; }
    QString LastServerResponse() const override { return QString(); }

    QMap<QString, TCurFile> Recent;
    QStringList Refreshed;
    QString Accent;
    // Stays -1 until SelectLocation is called, so a test can tell "not selected" from location 0.
    int SelectedLocation = -1;

private:
    QWidget* FWidget;
};
