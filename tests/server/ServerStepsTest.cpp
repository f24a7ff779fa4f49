// The entry dialogs' server steps without a session: an offline copy acts at once (locks,
// journal), and the steps that need the server refuse without sending anything.
#include "ManagerTestEnv.h"

#include "model/flAccessRights.h"
#include "model/flCurFile.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "shell/flMainFrame.h"

#include <QScopeGuard>

#include "../fakes/FakeDatabaseTab.h"

namespace {

// A journal that keeps what the controller records.
class RecordingJournal : public IOfflineJournal {
public:
    bool Modified() const override { return !Records.isEmpty(); }
    void SetModified(bool) override {}
    bool MustPostToServer() const override { return !Records.isEmpty(); }
    void ClearOfflineItems() override { Records.clear(); }
    void SaveToFile(const QString&) override {}
    void RecordInsert(const QString& finger) override { Records << QStringLiteral("create ") + finger; }
    void RecordUpdate(const QString& finger) override { Records << QStringLiteral("update ") + finger; }
    void RecordDelete(const QString& f) override { Records << QStringLiteral("delete ") + f; }
    QStringList Records;
};

class OfflineTab : public FakeDatabaseTab {
public:
    OfflineTab() : FakeDatabaseTab(QStringLiteral("team.frld"), flFRDServer) { Cur.Offline = true; }
    TPassFile* Database() const override { return const_cast<TPassFile*>(&Db); }
    IOfflineJournal* OfflineJournal() const override { return const_cast<RecordingJournal*>(&Journal); }
    RecordingJournal Journal;
};

} // namespace

TEST_F(ManagerTest, ServerStepsWithoutSession)
{
    TfrmManager& manager = Create();
    OfflineTab tab;
    manager.OnFindServerFrame = [&](const QString& name) -> IDatabaseView* {
        return name == QLatin1String("team.frld") ? &tab : nullptr;
    };
    SetActiveView(&tab);
    auto active = qScopeGuard([] { SetActiveView(nullptr); });
    TInfo2Item* folder = tab.Db.Passwords().AddEntry(icPassword);
    folder->SetIsGroup(true);
    TInfo2Item* entry = folder->SubItems().AddEntry(icPassword);
    tab.Db.RebuildIndex();
    const QString entryId = entry->FingerPrint();
    const TCurFile& offline = tab.CurrentFile();
    TCurFile local;
    TCurFile online = offline;
    online.Offline = false;

    EXPECT_NO_THROW(manager.EnsureConnected(local));
    EXPECT_NO_THROW(manager.EnsureConnected(offline));
    Shown.clear();
    // Never signed on: the reconnect finds no server and the prompt offers to sign on.
    EXPECT_THROW(manager.EnsureConnected(online), EAbort);
    EXPECT_EQ(Shown, QStringList({"Error locking the item."}));

    // Offline: locks at once; creates and updates recorded; a move stays local, unrecorded;
    // restoring needs the server; categories, templates, icons and properties stay local.
    EXPECT_TRUE(manager.LockItem(offline, entry));
    EXPECT_TRUE(manager.UnlockItem(offline, entry));
    EXPECT_TRUE(manager.CreateItem(offline, folder, entry));
    EXPECT_TRUE(manager.UpdateItem(offline, entry));
    EXPECT_TRUE(manager.RenameFolder(offline, folder, QStringLiteral("x")));
    EXPECT_TRUE(manager.MoveItem(offline, entry, nullptr));
    EXPECT_FALSE(manager.RestoreFromTrash(offline, {entryId}));
    EXPECT_TRUE(manager.AddCategory(offline, QStringLiteral("Mail")));
    EXPECT_TRUE(manager.ClearCategories(offline));
    EXPECT_TRUE(manager.UpdateDatabase(offline, &tab.Db));
    EXPECT_TRUE(manager.AccessItem(offline, entry));
    // An offline delete records every fingerprint and removes the ones the copy holds.
    EXPECT_TRUE(manager.DeleteItems(offline, {entryId, QStringLiteral("{missing}")}, QString()));
    EXPECT_EQ(tab.Db.FindItem(entryId), nullptr);
    EXPECT_EQ(tab.Journal.Records,
              QStringList({"create " + entryId, "update " + entryId, "update " + folder->FingerPrint(),
                           "delete " + entryId, "delete {missing}"}));

    // Rights and seals need the server: offline they refuse.
    TFRDAccessRights rights;
    EXPECT_FALSE(manager.AddPermission(folder, rights));
    EXPECT_FALSE(manager.DeletePermission(rights));
    EXPECT_FALSE(manager.RevokePermission({folder}));
    EXPECT_FALSE(manager.RequestApproval(offline, folder, QStringLiteral("why")));
    EXPECT_FALSE(manager.BreakSeal(offline, folder));

    // Online without a session: refused, with the text of "not connected".
    Shown.clear();
    EXPECT_FALSE(manager.UpdateItem(online, folder));
    EXPECT_EQ(manager.Client().LastServerResult(), 1);
    EXPECT_FALSE(manager.LockItem(online, folder));
    EXPECT_EQ(Shown.filter(QStringLiteral("Error locking the item.\r\n")).size(), 1);
}
