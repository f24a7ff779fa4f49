#pragma once
// The parts of a database view that the suites' stand-in views do not test: no work that pumps
// events, no display to redraw, no server, no journal; the commands only the client's view
// carries out (creating, changing and capturing entries, find-and-fill) are never asked. The
// stand-ins derive from it and give the rest.
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "shell/flRequiredRoutine.h"
#include "shell/flShellInterfaces.h"

#include <QIcon>

class PlainDatabaseView : public IDatabaseView {
public:
    void StorageLocationChanged(const TFileStorageItem&) override {}
    void RefreshFromServer() override {}
    bool PressServerSignOn() override { return false; }
    void BeginWork() override {}
    void EndWork() override {}
    bool IsBusy() const override { return false; }
    void CloseWhenIdle() override {}
    bool LockWaits() const override { return false; }
    void BeginCommand() override {}
    void EndCommand() override {}
    void UseItem(TInfo2Item*) override {}
    void ShowDetails() override {}
    void ShowCurrentFileItem() override {}
    void ProcessFindAndFill(uint32_t, int, const QPoint&) override
    {
        ThrowNotImplemented("IDatabaseView::ProcessFindAndFill");
    }
    TPassFile* Database() const override { return nullptr; }
    TInfo2Items* CurrentFolder() const override { return nullptr; }
    void CanCreateNewEntry(TInfo2Items*, bool) override { ThrowNotImplemented("IDatabaseView::CanCreateNewEntry"); }
    TInfo2Item* DoCreateNewEntry(TInfo2Items*, std::unique_ptr<TInfo2Item>) override
    {
        ThrowNotImplemented("IDatabaseView::DoCreateNewEntry");
    }
    void RefillEntryList(TInfo2Items*) override {}
    QIcon SmallImage(int) const override { return {}; }
    void DoUpdateEntry(TInfo2Item*) override { ThrowNotImplemented("IDatabaseView::DoUpdateEntry"); }
    bool IsIgnoredURL(const QString&) const override { return false; }
    bool AddNewBrowserPassword(const QString&, std::unique_ptr<TInfo2Item>&) override
    {
        ThrowNotImplemented("IDatabaseView::AddNewBrowserPassword");
    }
    void SetModified(bool) override {}
    void LoadImageLists() override {}
    void RefreshCurrentView() override {}
    void PostEntryChanged(TInfo2Item*) override {}
    void PostFolderChanged(TInfo2Items*) override {}
    void DeleteNodeEntry(TInfo2Item*) override {}
    void DeleteNodeFolder(TInfo2Items*) override {}
    // Without a display the entry or folder only leaves its database's index and collection.
    void DeleteInfoItem(TInfo2Item* AInfoItem) override
    {
        if (!AInfoItem || !AInfoItem->Collection()) return;
        if (TPassFile* db = AInfoItem->PassFile()) Unindex(db, AInfoItem);
        AInfoItem->Collection()->Extract(AInfoItem);
    }
    void BuildTree() override {}
    IOfflineJournal* OfflineJournal() const override { return nullptr; }

private:
    static void Unindex(TPassFile* db, TInfo2Item* item)
    {
        db->DeleteFromIndex(item);
        if (item->IsGroup())
            for (const auto& sub : item->SubItems()) Unindex(db, sub.get());
    }
};
