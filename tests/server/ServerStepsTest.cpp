// The entry dialogs' server steps before the item requests exist: an online server database is
// refused plainly, an offline copy takes its lock at once, and nothing reports a send that did
// not happen.
#include "ManagerTestEnv.h"

#include "model/flCurFile.h"
#include "model/flInfoItems.h"
#include "platform/flExceptions.h"

TEST_F(ManagerTest, ServerStepsSayTheyAreNotAvailable)
{
    TfrmManager& manager = Create();
    TInfo2Item entry;
    TCurFile local;
    TCurFile online;
    online.Location = flFRDServer;
    TCurFile offline = online;
    offline.Offline = true;

    EXPECT_NO_THROW(manager.EnsureConnected(local));
    EXPECT_NO_THROW(manager.EnsureConnected(offline));
    Shown.clear();
    // Never signed on: the reconnect finds no server and the prompt offers to sign on.
    EXPECT_THROW(manager.EnsureConnected(online), EAbort);
    EXPECT_EQ(Shown, QStringList({"Error locking the item."}));

    EXPECT_TRUE(manager.LockItem(offline, &entry));
    EXPECT_TRUE(manager.UnlockItem(offline, &entry));
    Shown.clear();
    EXPECT_FALSE(manager.LockItem(online, &entry));
    EXPECT_EQ(Shown, QStringList({"Error locking the item.\nNot available yet."}));
    EXPECT_FALSE(manager.UnlockItem(online, &entry));
    for (const TCurFile& file : {online, offline}) {
        EXPECT_FALSE(manager.CreateItem(file, nullptr, &entry));
        EXPECT_FALSE(manager.UpdateItem(file, &entry));
        EXPECT_EQ(manager.LastServerResponse(), "Not available yet.");
    }
}
