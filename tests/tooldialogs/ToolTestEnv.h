/*
 * Lets a database-tool test script its surroundings: the view and the server manager answer from
 * public fields the test sets beforehand, and keep what they were asked so that it can be read
 * afterwards. ToolTest hands both types to EditingFixture and adds builders that fill the
 * fixture's database. The name given to a builder becomes the item's ID; the refusal sets are
 * matched against that ID, and the recorded requests for entries and folders end in it. Set-up
 * also saves one global option, which tear-down puts back.
 */
#pragma once
// Shared pieces of the database-tool suites: a module in temporary folders, a database built in
// code behind a recording view, a recording server controller and message recorder.
#include "../fakes/FakeEditingView.h"
#include "../fakes/RefusingManager.h"
#include "../support/EditingFixture.h"
#include "../services/QtPrint.h"
#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "services/_langman.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "shell/flEditingSeams.h"
#include "server/flServerData.h"
#include "shell/flShellInterfaces.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <set>

// The view's delete as a local view does it (into the recycle bin) or, for a server database,
// recording the reason; Refuse makes it delete nothing and raise as the view's refusal does.
class ToolView : public FakeEditingView {
public:
    bool Server = false;
    bool Refuse = false;
    QString Reason;
    std::vector<QString> DeletedIds; // in the order handed over
    std::vector<TInfo2Item*> ListEntries;
    bool IsServerDatabase() const override { return Server; }
    void DeleteEntries(const std::vector<TInfo2Item*>& items, const QString& reason,
                       std::vector<TInfo2Item*>& deleted) override
    {
        // Stored before the refusal, so a test can also read the reason given for a delete that
        // was refused.
        Reason = reason;
        // Thrown before the loop: no entry is moved, deleted keeps what the caller passed in, and
        // SetModified is not reached.
        if (Refuse)
            throw EAbort();
        for (TInfo2Item* item : items) {
            DeletedIds.push_back(item->ID());
            item->SetCollection(&File->TrashCan());
            deleted.push_back(item);
        }
        SetModified(true);
    }
    std::vector<TInfo2Item*> ViewListEntries() const override { return ListEntries; }
};

// Records the server requests in order with the entry's name; answers as told.
class ToolManager : public RefusingManager {
public:
    std::vector<QString> Requests; // "lock:x", "unlock:x", "update:x", "folder:x", "revoke:id"
    // IDs to refuse; an empty set, the default, refuses nothing. RefuseUpdate covers entries and
    // folders alike.
    std::set<QString> RefuseLock, RefuseUpdate, RefusePermission;
    int DeleteReasonAnswer = mrYes;
    QString GivenReason = QStringLiteral("cleanup");
    QString Response = QStringLiteral("Refused by the server.");
    TFLServerData Data;
    QWidget* Widget() override { return nullptr; }
    bool ServerSignedOn() const override { return true; }
    void SelectLocation(int) override {}
    void RefreshLocationStorage(const QString&) override {}
    void ServerLogoff() override {}
    void SetAccentColor(const QString&) override {}
    bool MRUItemToTabFile(const QString&, TCurFile&) override { return false; }
    void EnsureConnected(const TCurFile&) override {}
    bool LockItem(const TCurFile&, TInfo2Item* item) override
    {
        // Noted before the answer, so a refused request is in Requests too: with "x" in RefuseLock
        // the call adds "lock:x" and returns false.
        Requests.push_back(QStringLiteral("lock:") + item->ID());
        return !RefuseLock.count(item->ID());
    }
    bool UnlockItem(const TCurFile&, TInfo2Item* item) override
    {
        Requests.push_back(QStringLiteral("unlock:") + item->ID());
        return true;
    }
    // Creation fails without leaving a trace in Requests.
    bool CreateItem(const TCurFile&, TInfo2Item*, TInfo2Item*) override { return false; }
    bool UpdateItem(const TCurFile&, TInfo2Item* item) override
    {
        Requests.push_back(QStringLiteral("update:") + item->ID());
        return !RefuseUpdate.count(item->ID());
    }
    bool UpdateFolder(const TCurFile&, TInfo2Item* folder) override
    {
        Requests.push_back(QStringLiteral("folder:") + folder->ID());
        return !RefuseUpdate.count(folder->ID());
    }
    int AskDeleteReason(const QString&, QString& reason) override
    {
        // Filled in whatever the answer is, so a caller that gets something other than mrYes still
        // receives the text.
        reason = GivenReason;
        return DeleteReasonAnswer;
    }
    bool DeletePermission(const TFRDAccessRights& rights) override
    {
        Requests.push_back(QStringLiteral("revoke:") + rights.ID);
        return !RefusePermission.count(rights.ID);
    }
    const TFLServerData* ServerData() const override { return &Data; }
    QString LastServerResponse() const override { return Response; }
};

class ToolTest : public EditingFixture<ToolView, ToolManager> {
protected:
    void SetUp() override
    {
        EditingFixture::SetUp();
        SavedHideExpired = Options().HideExpiredSearch;
    }
    void TearDown() override
    {
        // The option is global and would otherwise carry over into the next test of the same
        // process.
        Options().HideExpiredSearch = SavedHideExpired;
        EditingFixture::TearDown();
    }
    // Without a list the entry goes into the database's own Passwords(); pass a folder's
    // SubItems() to nest it.
    TInfo2Item* Entry(const QString& name, TInfo2Items* list = nullptr, TInfoClass kind = icPassword)
    {
        TInfo2Item* e = (list ? *list : db->Passwords()).AddEntry(kind);
        e->SetID(name);
        e->SetEDate(2147483647.0);
        return e;
    }
    TInfo2Item* Folder(const QString& name, TInfo2Items* list = nullptr)
    {
        // A folder is an ordinary item until its group flag is set.
        TInfo2Item* f = (list ? *list : db->Passwords()).Add();
        f->SetIsGroup(true);
        f->SetID(name);
        return f;
    }

    bool SavedHideExpired = true;
};
