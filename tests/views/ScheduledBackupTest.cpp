// "Remote backup" opens the backup page of the database properties, and the scheduled dated
// copy runs when a database is opened after its interval.
#include "ToolsEnv.h"

#include "model/flPassFileIO.h"
#include "platform/flDateTime.h"
#include "tooldialogs/flBackupCopy.h"

#include <QDir>

namespace {

// Runs the view's backup commands against an opened database and looks at the files that result.
// SetUp creates a folder below the test home and registers the real copy routine, so a copy made
// by ProcessBackups lands there as a file. Schedule then sets when the last copy was made,
// ProcessBackups decides whether another is due, and Copies lists the outcome. The remote backup
// command is tested apart from that, with a handler that records the requested page.
class ScheduledBackupTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        Folder = Home.filePath(QStringLiteral("backups"));
        QDir().mkpath(Folder);
        DatabaseToolRegistry().Set(&TDatabaseTools::MakeBackupCopy, &MakeBackupCopy);
    }
    void TearDown() override
    {
        SetBackupClock({});
        ToolsTest::TearDown();
    }
    QStringList Copies() const { return QDir(Folder).entryList(QDir::Files); }
    // Writes straight into the open database, so Open must come first; nothing is copied until
    // ProcessBackups is called.
    void Schedule(int interval, TDateTime lastBackup)
    {
        Db()->BackupInterval = interval;
        Db()->BackupPath = Folder;
        Db()->LastBackup = lastBackup;
    }
    QString Folder;
};

TEST_F(ScheduledBackupTest, RemoteBackupOpensTheBackupPageAndIsOffOnServerDatabases)
{
    ASSERT_NE(Open(QStringLiteral("remote.frld")), nullptr);
    QAction* action = View()->Action(QStringLiteral("acRemoteBackup"));
    ASSERT_NE(action, nullptr);
    View()->UpdateActions();
    EXPECT_TRUE(action->isEnabled());
    QList<int> pages;
    bool answer = false;
    // The handler captures answer by reference, so setting it to true later turns the second call
    // into a confirmed dialog without registering a new handler.
    DatabaseToolRegistry().Set(&TDatabaseTools::ExecuteFileProperties, [&](IEntryEditingView*, int page) {
        pages << page;
        return answer;
    });
    ASSERT_TRUE(Trigger("acRemoteBackup"));
    EXPECT_FALSE(View()->Modified());
    answer = true;
    ASSERT_TRUE(Trigger("acRemoteBackup"));
    EXPECT_TRUE(View()->Modified());
    EXPECT_EQ(pages, (QList<int>{4, 4}));

    View()->CurFile.Location = flFRDServer;
    View()->UpdateActions();
    EXPECT_FALSE(action->isEnabled());
    View()->CurFile.Location = flLocal;
}

TEST_F(ScheduledBackupTest, DueCopyRunsOnceAndTheSavedFileCarriesItsDate)
{
    ASSERT_NE(Open(QStringLiteral("Work.frld")), nullptr);
    const TDateTime now = fl::Now();
    Schedule(1, now - 1);
    View()->ProcessBackups();
    ASSERT_EQ(Copies().size(), 1) << Copies().join(u',').toStdString();
    EXPECT_TRUE(Copies()[0].endsWith(QStringLiteral("_Work.frld")));
    // Dates count in days, so 1.0 / 1440 is one minute. Schedule had set the date a full day back,
    // so passing this proves it was replaced.
    EXPECT_GE(Db()->LastBackup, now - 1.0 / 1440);
    EXPECT_TRUE(View()->Modified());
    const TDateTime stamped = Db()->LastBackup;

    // The same day: nothing more.
    View()->ProcessBackups();
    EXPECT_EQ(Copies().size(), 1);

    ASSERT_TRUE(Trigger("acSaveList"));
    auto saved = LoadDatabaseFile(View()->CurFile.LocalFileName, ftFRLD, View()->CurFile.Key);
    ASSERT_NE(saved, nullptr);
    // The tolerance of 1e-6 day is just under a tenth of a second, which leaves room for rounding
    // in the stored date.
    EXPECT_NEAR(saved->LastBackup, stamped, 1e-6);
}

TEST_F(ScheduledBackupTest, NotDueReadOnlyServerOrNoPlaceCopyNothing)
{
    ASSERT_NE(Open(QStringLiteral("quiet.frld")), nullptr);
    const TDateTime now = fl::Now();
    struct Case {
        const char* Name;
        int Interval;
        double DaysAgo;
        bool ReadOnly, Server, NoPlace;
    } cases[] = {
        {"interval 3, two days ago", 3, 2, false, false, false},
        {"earlier today", 1, 0, false, false, false},
        {"no interval", 0, 5, false, false, false},
        {"read-only", 1, 2, true, false, false},
        {"server", 1, 2, false, true, false},
        {"no place", 1, 2, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Two days ago becomes noon of that day; zero becomes about nine seconds after midnight
        // today.
        Schedule(c.Interval, fl::DateOf(now) - c.DaysAgo + (c.DaysAgo == 0 ? 0.0001 : 0.5));
        if (c.NoPlace)
            Db()->BackupPath.clear();
        const TDateTime before = Db()->LastBackup;
        View()->CurFile.IsReadOnly = c.ReadOnly;
        View()->CurFile.Location = c.Server ? flFRDServer : flLocal;
        View()->ProcessBackups();
        // Both fields go back before the next case, while Schedule restores the path that the last
        // case clears.
        View()->CurFile.IsReadOnly = false;
        View()->CurFile.Location = flLocal;
        EXPECT_TRUE(Copies().isEmpty()) << Copies().join(u',').toStdString();
        EXPECT_EQ(Db()->LastBackup, before);
    }
    // The day boundary counts, not 24 hours: a copy late yesterday is due this morning.
    TPassFile db;
    db.BackupInterval = 1;
    db.BackupPath = QStringLiteral("/x");
    // The copy dates from 23:45:36 yesterday. At 00:14:24 today it is due after under half an
    // hour; at 23:31:12 yesterday it is not.
    db.LastBackup = fl::DateOf(now) - 0.01;
    EXPECT_TRUE(TMainView::BackupIsDue(db, fl::DateOf(now) + 0.01));
    EXPECT_FALSE(TMainView::BackupIsDue(db, fl::DateOf(now) - 0.02));
}

} // namespace
