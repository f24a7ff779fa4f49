// Deleting a database from the manager's lists while a tab of the main window holds it.
#include "ViewTestEnv.h"

#include "services/flTaskDialog.h"

#include <QAction>
#include <QTreeView>

namespace {

class ManagerDeleteTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // Stands in for the real dialog: it notes the text and answers at once, so no deletion
        // waits for a user.
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Asked << d.Text;
            return mrYes;
        });
    }
    void TearDown() override
    {
        // The presenter holds this fixture's pointer, so it is removed before the fixture goes.
        TTaskDialog::SetPresenter(nullptr);
        ViewTest::TearDown();
    }
    // Lists folder in the local-files location and deletes the row of name, answering Yes.
    void DeleteFromList(const QString& folder, const QString& name)
    {
        TfrmManager& m = Manager();
        TFileStorageItem* local = AppSettings->StorageLocations.FindByUuid(LocalFilesStorageUUID);
        ASSERT_NE(local, nullptr);
        local->Navigate(folder + QLatin1Char('/'));
        m.SelectLocationByUuid(LocalFilesStorageUUID);
        m.SetFileFilterMode(1);
        QAbstractItemModel* model = m.vtLocalFiles->model();
        // Stays -1 when no row shows the name, which the assertion below catches. A failed
        // assertion ends only this helper; the calling test runs on to its own checks.
        int row = -1;
        for (int i = 0; i < model->rowCount(); ++i)
            if (model->index(i, 0).data().toString() == name) row = i;
        ASSERT_GE(row, 0);
        m.vtLocalFiles->setCurrentIndex(model->index(row, 0));
        // Cleared after the setup and just before the command, so Asked holds the dialogs of this
        // deletion alone.
        Asked.clear();
        m.Action(QStringLiteral("acDelete"))->trigger();
    }
    static QStringList Names(const QTreeView* list)
    {
        QStringList names;
        for (int i = 0; i < list->model()->rowCount(); ++i) names << list->model()->index(i, 0).data().toString();
        return names;
    }
    // Texts of the dialogs shown since the last clear, in order.
    QStringList Asked;
};

// Compared as a whole string, so a change of the message's wording must be made here too.
const QString kCannotDelete =
    QStringLiteral("The database is currently opened in Ferrolock Keep. Close the file and try again.");

TEST_F(ManagerDeleteTest, ADatabaseOpenInATabIsNotDeletedAndTheUserIsToldWhy)
{
    const QString path = Write({"open.frld", atPasswordOnly, "pw", false, 2});
    const QString other = Write({"closed.frld", atPasswordOnly, "pw", false, 2});
    // A second name of the same folder: the list may show the file under it.
    const QString alias = Home.filePath(QStringLiteral("alias"));
    // The list then reaches the file by a path that differs from the tab's, so comparing the two
    // paths as text would not find the open tab.
    ASSERT_TRUE(QFile::link(Dir, alias));
    const struct {
        const char* Name;
        bool Login, Lock;
        bool ThroughAlias;
    } cases[] = {
        {"signed in", true, false, false},
        {"waiting for the password", false, false, false},
        {"locked", true, true, false},
        {"listed under another name of its folder", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Main().OpenFileObject(LocalRecord(path));
        ASSERT_EQ(Tabs(), 1);
        // Without a login the tab holds the file but has loaded nothing; the deletion must be
        // refused all the same.
        if (c.Login) {
            Login(QStringLiteral("pw"));
            ASSERT_TRUE(View()->IsLoaded());
        }
        if (c.Lock) {
            View()->Action(QStringLiteral("acLock"))->trigger();
            ASSERT_TRUE(View()->IsLocked());
        }
        DeleteFromList(c.ThroughAlias ? alias : Dir, QStringLiteral("open.frld"));
        EXPECT_TRUE(QFile::exists(path)) << "an open database was deleted";
        // The question comes first and the refusal only after the Yes; the joined text checks both
        // the order and that nothing else was asked.
        EXPECT_EQ(Asked.join('|'), QStringLiteral("Delete the selected database?|") + kCannotDelete);
        EXPECT_TRUE(Names(Manager().vtLocalFiles).contains(QStringLiteral("open.frld")));
        // Each case starts without tabs and needs the file still in place, so the tab is closed
        // here and its pending work is run before the count.
        Main().CloseFrame(View());
        Pump();
        ASSERT_EQ(Tabs(), 0);
    }
    // Once the tab is closed the database can go; another one goes at once.
    DeleteFromList(Dir, QStringLiteral("open.frld"));
    EXPECT_FALSE(QFile::exists(path));
    // The question alone: no refusal followed it.
    EXPECT_EQ(Asked.join('|'), QStringLiteral("Delete the selected database?"));
    DeleteFromList(Dir, QStringLiteral("closed.frld"));
    EXPECT_FALSE(QFile::exists(other));
}

} // namespace
