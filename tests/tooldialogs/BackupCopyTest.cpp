// Dated backup copies: the local folder (durable, private, whole on failure), the remote
// location through the manager, both, and the refusals.
#include "ToolTestEnv.h"

#include "../support/ReadOnlyFolder.h"
#include "../support/SettingsGuard.h"
#include "platform/flDateTime.h"
#include "services/flSettingsContainer.h"
#include "tooldialogs/flBackupCopy.h"

#include <QDir>
#include <QFile>

namespace {

// Records the uploads; refuses with Refusal when it is set.
class UploadManager : public ToolManager {
public:
    QStringList Uploads; // "uuid|remote name|content"
    QString Refusal;
    bool Wordless = false; // refuses without a message (a cancelled transfer)
    // The local file is read during the call, so the record keeps what it held at that moment. An
    // attempt is recorded before it is refused, which is why refused cases still count one upload.
    // The message is overwritten with Refusal each time and so is empty for a wordless refusal.
    bool UploadInternetFile(TFileStorageItem* storage, const QString& remote, const QString& local, QString& message,
                            bool) override
    {
        QFile f(local);
        f.open(QIODevice::ReadOnly);
        // Latin-1 turns each byte into one character, so the zero byte and 0xff in Content survive
        // the comparison.
        Uploads << storage->UUID + u'|' + remote + u'|' + QString::fromLatin1(f.readAll());
        message = Refusal;
        return Refusal.isEmpty() && !Wordless;
    }
};

class BackupCopyTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        SetEditingManager(&uploads);
        // The copy's name carries this time down to the minute: 09:05:41 becomes "09-05". A fixed
        // clock makes the name predictable and lets two runs fall into the same minute.
        const TDateTime fixed = fl::EncodeDate(2026, 3, 7) + fl::EncodeTime(9, 5, 41, 0);
        SetBackupClock([fixed] { return fixed; });
        File = dir.filePath(QStringLiteral("Work.frld"));
        QFile f(File);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Content);
        f.close();
        Folder = dir.filePath(QStringLiteral("backups"));
        QDir().mkpath(Folder);
        TFileStorageItem* location = SettingsContainer().BackupLocations.Add();
        location->UUID = StoredUuid;
        location->LocationID = 276;
        location->Title = QStringLiteral("Backups");
    }
    void TearDown() override
    {
        SetBackupClock({});
        ToolTest::TearDown();
    }
    // A file that cannot be opened yields a marker text, so it is not mistaken for an empty one.
    QByteArray Read(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The name goes in as the database's path and comes back as the copy's name, so it has to be
    // set again before each call.
    bool Run(QString& name, QString& error)
    {
        name = File;
        return MakeBackupCopy(db.get(), name, error, true);
    }

    TStorageLocationsGuard locations;
    UploadManager uploads;
    // The length is given because the content holds a zero byte: 15 characters of text and 3 raw
    // bytes make 18.
    const QByteArray Content = QByteArray("database bytes \x00\x01\xff", 18);
    const QString Name = QStringLiteral("2026-03-07_09-05_Work.frld");
    // The database names it in another case: found all the same.
    const QString StoredUuid = QStringLiteral("{6F1C0A4E-1111-4A2B-9C3D-000000000001}");
    // Built from StoredUuid, so it must stay declared after it. The recorded upload is expected to
    // carry the stored spelling, not this one.
    const QString Uuid = StoredUuid.toLower();
    QString File, Folder;
};

// The result is true only when no requested place failed, so asking for neither place succeeds as
// well. A remote failure does not keep the local copy from being made.
TEST_F(BackupCopyTest, PlacesAndTheirOutcomes)
{
    const QString missing = QStringLiteral("{00000000-0000-0000-0000-00000000dead}");
    struct Case {
        const char* Name;
        QString Remote, Local, Refusal;
        bool Result;
        QString Error;
        bool LocalCopy;
        // Counts attempts, not successes: a refused upload gives 1, a location that is not found
        // gives 0.
        int Uploads;
        bool Wordless = false;
    } cases[] = {
        {"local only", {}, Folder, {}, true, {}, true, 0},
        {"remote only", Uuid, {}, {}, true, {}, false, 1},
        {"both", Uuid, Folder, {}, true, {}, true, 1},
        {"remote refused, local still made", Uuid, Folder, QStringLiteral("550 Denied"), false,
         QStringLiteral("550 Denied"), true, 1},
        {"location gone, local still made", missing, Folder, {}, false,
         QStringLiteral("Could not find the file storage \"%1\".").arg(missing), true, 0},
        {"neither", {}, {}, {}, true, {}, false, 0},
        {"remote refused without a word", Uuid, {}, {}, false,
         QStringLiteral("The backup copy \"%1\" was not uploaded to \"Backups\".").arg(Name), false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // With the fixed clock each case would write the same file name, so a copy left by the
        // case before could pass for this one's.
        QDir(Folder).removeRecursively();
        QDir().mkpath(Folder);
        uploads.Uploads.clear();
        uploads.Refusal = c.Refusal;
        uploads.Wordless = c.Wordless;
        // This field holds the remote location's UUID, and an empty one means no upload.
        db->BackupDisplayName = c.Remote;
        db->BackupPath = c.Local;
        db->LastBackup = 0;
        QString name, error;
        EXPECT_EQ(Run(name, error), c.Result);
        EXPECT_EQ(name, Name);
        EXPECT_EQ(error, c.Error);
        // The time of the last backup is set only on full success; a local copy beside a failed
        // upload leaves it at 0.
        EXPECT_EQ(db->LastBackup > 0, c.Result);
        const QString copy = Folder + u'/' + Name;
        EXPECT_EQ(QFile::exists(copy), c.LocalCopy);
        if (c.LocalCopy) {
            EXPECT_EQ(Read(copy), Content);
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        EXPECT_EQ(QDir(Folder).entryList(QDir::Files).size(), c.LocalCopy ? 1 : 0) << "no temporary file left";
        // Stops the test on a wrong count, before the first element is read below.
        ASSERT_EQ(uploads.Uploads.size(), c.Uploads);
        if (c.Uploads) {
            EXPECT_EQ(uploads.Uploads[0], StoredUuid + u'|' + Name + u'|' + QString::fromLatin1(Content));
        }
    }
}

TEST_F(BackupCopyTest, AFailedCopyLeavesTheEarlierCopyOfTheMinuteWhole)
{
    db->BackupPath = Folder;
    QString name, error;
    ASSERT_TRUE(Run(name, error)) << error.toStdString();
    // The database changes within the same minute; the folder can no longer be written.
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write("more");
    f.close();
    // A recognisable value in place of the one the first run stored, to show that the failed run
    // leaves it alone.
    db->LastBackup = 1;
    {
        ReadOnlyFolder readOnly(Folder);
        EXPECT_FALSE(Run(name, error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error == QString::fromLocal8Bit(strerror(EACCES)) || error == QString::fromLocal8Bit(strerror(EPERM)))
        << error.toStdString();
    // Still the content without "more": the failed run has not touched the earlier copy.
    EXPECT_EQ(Read(Folder + u'/' + Name), Content);
    EXPECT_EQ(db->LastBackup, 1);
    // Writable again: the copy of the same minute replaces the earlier one.
    ASSERT_TRUE(Run(name, error)) << error.toStdString();
    EXPECT_EQ(Read(Folder + u'/' + Name), Content + "more");
}

TEST_F(BackupCopyTest, FolderRulesAndTheSaveRight)
{
    // Relative: below the program folder.
    QDir().mkpath(dir.filePath(QStringLiteral("rel/backups")));
    db->BackupPath = QStringLiteral("rel/backups");
    QString name, error;
    EXPECT_TRUE(Run(name, error)) << error.toStdString();
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("rel/backups/")) + Name), Content);

    // A web address and a folder that does not exist get the same refusal, which quotes the place
    // as it was set.
    for (const QString& place : {QStringLiteral("https://example.org/backups"), dir.filePath(QStringLiteral("none"))}) {
        SCOPED_TRACE(place.toStdString());
        db->BackupPath = place;
        db->LastBackup = 0;
        EXPECT_FALSE(Run(name, error));
        EXPECT_EQ(error, QStringLiteral("The backup folder \"%1\" does not exist or is no local folder.").arg(place));
        EXPECT_EQ(db->LastBackup, 0);
    }

    // Without the save right nothing is written and the refusal counts as a failure.
    db->BackupPath = Folder;
    // Only the save right is taken away; the others stay as they were. Folder is still empty here,
    // as the one successful run above wrote to rel/backups, and LastBackup is still 0 from the
    // loop.
    db->AccessPolicy = true;
    db->AccessRights &= ~arRightS;
    EXPECT_FALSE(Run(name, error));
    EXPECT_TRUE(QDir(Folder).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(db->LastBackup, 0);
}

} // namespace
