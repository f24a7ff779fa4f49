// The main window's save routine on real files: kinds, the zip container's documents, the
// temporary name, "Save as", uploads and the journal through a recording manager, refused writes
// (file-size limit, read-only folder) and a child process killed while it saves.
#include "ShellTestEnv.h"

#include "model/flCurFile.h"
#include "model/flAccessRights.h"
#include "model/flDatabaseFiles.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "model/flZipFile.h"
#include "platform/flFileUtils.h"
#include "platform/flWait.h"
#include "services/flFileStorage.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"

#include "../support/FileBytes.h"
#include "../fakes/RefusingManager.h"
#include "services/flModalDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The text has 17 characters, so the explicit length 18 takes in the closing zero byte as well.
// The document thus holds the bytes 0, 1 and 2, which shows that binary content survives; 300
// repeats make 5400 bytes.
const QByteArray kDoc1 = QByteArray("first document \x01\x02", 18).repeated(300);
const QByteArray kDoc2 = QByteArray("second document", 15).repeated(700);

// The key is derived from the same password and parameters at each call. Record() and
// WriteContainer() write with it and Reopen() reads with it, so a change here has to suit all of
// them.
TKey256 TestKey() { return MakeFileKey(QStringLiteral("crash-pw"), nullptr, kdfLMD, QString(), 16); }

// The marker goes into the comments of the database. The tests read it back to tell which content
// a file holds, old or new, and the crash test uses it as a generation number.
std::unique_ptr<TPassFile> MakeDb(int entries, const QString& marker)
{
    auto db = std::make_unique<TPassFile>();
    db->FingerPrint = QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    // Has to agree with the derivation used in TestKey() and with the value in Record().
    db->KDFType = kdfLMD;
    db->Compressed = true;
    db->Comments = marker;
    for (int i = 0; i < entries; ++i) {
        TInfo2Item* e = db->Passwords().AddEntry(icPassword);
        e->SetID(QStringLiteral("Entry %1").arg(i));
        e->SetPass(QStringLiteral("secret %1").arg(i));
    }
    return db;
}

// Describes a plain local file and writes nothing. Tests for remote places start from this record
// and change the fields that matter.
TCurFile Record(const QString& path, TFileType type)
{
    TCurFile f;
    f.DisplayFileName = f.LocalFileName = path;
    f.FileType = type;
    f.Location = flLocal;
    f.FileStorageUUID = LocalFilesStorageUUID;
    f.KDFType = kdfLMD;
    f.Key = TestKey();
    return f;
}

// A container with the database member and two documents.
void WriteContainer(const QString& path, const TPassFile& db)
{
    {
        // The inner scope closes the archive before the database member is added through the same
        // path below.
        TZipArchive zip(path, TZipArchive::zmCreate);
        zip.Add(QStringLiteral("doc1.bin"), kDoc1);
        zip.Add(QStringLiteral("doc2.bin"), kDoc2);
        zip.Commit();
    }
    SavePassFileToZip(path, TestKey(), db);
}

std::unique_ptr<TPassFile> Reopen(const QString& path, TFileType type)
{
    // Reads from the disk with a fresh object, so the checks see what was really stored. A file
    // that cannot be read raises an exception, which the crash test catches.
    return LoadDatabaseFile(path, type, TestKey());
}

// Notes the uploads and closes it is asked for, in order, as one line of text per call; the
// remaining methods are bare answers that the interface demands. Tests set UploadError and
// CloudResult before a save to choose the outcome.
struct RecordingManager : RefusingManager {
    QWidget* Widget() override { return nullptr; }
    bool ServerSignedOn() const override { return false; }
    void SelectLocation(int) override {}
    void RefreshLocationStorage(const QString&) override {}
    void ServerLogoff() override {}
    void SetAccentColor(const QString&) override {}
    bool MRUItemToTabFile(const QString&, TCurFile&) override { return false; }
    void EnsureConnected(const TCurFile&) override {}
    bool LockItem(const TCurFile&, TInfo2Item*) override { return false; }
    bool UnlockItem(const TCurFile&, TInfo2Item*) override { return false; }
    bool CreateItem(const TCurFile&, TInfo2Item*, TInfo2Item*) override { return false; }
    bool UpdateItem(const TCurFile&, TInfo2Item*) override { return false; }
    QString LastServerResponse() const override { return {}; }
    void CloseFile(const TCurFile& file) override { Calls << QStringLiteral("close ") + file.DisplayFileName; }
    bool UploadInternetFile(TFileStorageItem* storage, const QString& remote, const QString& local, QString& message,
                            bool silent) override
    {
        // The line ends with the silent flag as 1 or 0. Of the local path the bare file name is
        // kept, so the expected text does not depend on the temporary folder.
        Calls << QStringLiteral("internet %1 %2 %3 %4").arg(storage->UUID, remote, QFileInfo(local).fileName()).arg(silent);
        // Read at the moment of the upload, so a comparison with the finished file shows that the
        // new content was already in place by then.
        UploadedBytes = ReadAll(local);
        // One field drives both results: an empty text means success, a filled one is the message
        // of a refused upload.
        message = UploadError;
        return UploadError.isEmpty();
    }
    bool UploadCloudFile(TFileStorageItem* storage, const QString& remote, const QString& local) override
    {
        Calls << QStringLiteral("cloud %1 %2 %3").arg(storage->UUID, remote, QFileInfo(local).fileName());
        return CloudResult;
    }
    QStringList Calls;
    QString UploadError;
    bool CloudResult = true;
    QByteArray UploadedBytes;
};

// Notes where the journal is written and whether that file already exists at that moment, which
// gives away the order of steps within the save.
struct RecordingJournal : IOfflineJournal {
    bool Modified() const override { return FModified; }
    void SetModified(bool value) override { FModified = value; }
    bool MustPostToServer() const override { return false; }
    void ClearOfflineItems() override {}
    void SaveToFile(const QString& fileName) override
    {
        SavedTo << fileName;
        TargetExistedAsTemp = QFileInfo::exists(fileName);
    }
    // Starts as modified, so the first save finds a journal that has something to store.
    bool FModified = true;
    QStringList SavedTo;
    bool TargetExistedAsTemp = false;
};

class SaveFileTest : public ShellTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the folder below is created inside its Home.
        ShellTest::SetUp();
        Dir = Home.filePath(QStringLiteral("dbs"));
        QDir().mkpath(Dir);
        // The save routine gets this fixture's manager. The lambda holds the fixture's address, so
        // TearDown() has to remove it before the fixture dies.
        TfrmMain::SaveManagerProbe() = [this] { return &Manager; };
        // Answers with OK at once, so no dialog blocks a test, and keeps "title | text" for the
        // checks.
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Dialogs << d.Title + QStringLiteral(" | ") + d.Text;
            return mrOk;
        });
    }
    // Removes the hooks and switches SaveAsMode off even when an assertion ended a test early. The
    // base class comes last, in the reverse order of SetUp().
    void TearDown() override
    {
        TfrmMain::SaveManagerProbe() = nullptr;
        TfrmMain::SaveStepProbe() = nullptr;
        TTaskDialog::SetPresenter(nullptr);
        SaveAsMode = false;
        ShellTest::TearDown();
    }
    QString Path(const QString& name) const { return Dir + u'/' + name; }

    QString Dir;
    RecordingManager Manager;
    QStringList Dialogs;
};

} // namespace

TEST_F(SaveFileTest, KindsContainerDocumentsAndTemporaryName)
{
    // A plain container, then one whose name ends in ".temp": the temporary copy must not be it.
    for (const QString& name : {QStringLiteral("plain.frld"), QStringLiteral("odd.temp")}) {
        auto db = MakeDb(5, QStringLiteral("old"));
        TCurFile rec = Record(Path(name), ftFRLD);
        // The old content is on disk first and the change is made in memory, so reading "new" back
        // afterwards proves that the save replaced the file.
        SavePassFileToFile(rec.LocalFileName, rec.Key, *db);
        db->Comments = QStringLiteral("new");
        EXPECT_TRUE(TfrmMain::SaveDatabaseFile(name, rec, db.get(), nullptr)) << name.toStdString();
        EXPECT_EQ(Reopen(rec.LocalFileName, ftFRLD)->Comments, QStringLiteral("new")) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(SaveTempFileName(rec.LocalFileName))) << name.toStdString();
        // The saved file must not be readable for group or others, like the user's other data.
        EXPECT_EQ(QFileInfo(rec.LocalFileName).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }
    // A zip container keeps its documents, drops the ones scheduled, and is made anew when gone.
    auto db = MakeDb(5, QStringLiteral("zip"));
    TCurFile rec = Record(Path(QStringLiteral("docs.frle")), ftFRLE);
    WriteContainer(rec.LocalFileName, *db);
    // The last argument names the documents to be dropped during this save: doc2.bin goes,
    // doc1.bin has to come through byte for byte.
    EXPECT_TRUE(TfrmMain::SaveDatabaseFile(rec.DisplayFileName, rec, db.get(), nullptr, {QStringLiteral("doc2.bin")}));
    {
        TZipArchive zip(rec.LocalFileName, TZipArchive::zmRead);
        EXPECT_EQ(zip.Read(QStringLiteral("doc1.bin")), kDoc1);
        EXPECT_EQ(zip.IndexOf(QStringLiteral("doc2.bin")), -1);
    }
    EXPECT_EQ(Reopen(rec.LocalFileName, ftFRLE)->Comments, QStringLiteral("zip"));
    // With the container gone there are no documents to carry over, yet the save must succeed and
    // produce a new container with the database in it.
    QFile::remove(rec.LocalFileName);
    EXPECT_TRUE(TfrmMain::SaveDatabaseFile(rec.DisplayFileName, rec, db.get(), nullptr));
    EXPECT_EQ(Reopen(rec.LocalFileName, ftFRLE)->Comments, QStringLiteral("zip"));
    // The older upper-case layout has no writer: the dialog says so, nothing is written.
    TCurFile old = Record(Path(QStringLiteral("old.frlx")), ftFRLX);
    EXPECT_FALSE(TfrmMain::SaveDatabaseFile(QStringLiteral("old.frlx"), old, db.get(), nullptr));
    EXPECT_FALSE(QFileInfo::exists(old.LocalFileName));
    // A single dialog for the whole test also shows that the successful saves before it reported
    // nothing.
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_EQ(Dialogs[0], QStringLiteral("Cannot save file \"old.frlx\". | The data is invalid."));
    // The failed save must take back its busy mark and its modal count as well, or later saves and
    // hand-overs would find the program occupied.
    EXPECT_FALSE(SaveInProgress);
    EXPECT_EQ(ModalDialogCount(), 0);
}

TEST_F(SaveFileTest, SaveAsRebindsTheRecordToALocalFile)
{
    auto db = MakeDb(3, QStringLiteral("remote"));
    // The record begins as a read-only remote file with a local cache, so each field checked below
    // has to change during the save.
    TCurFile rec = Record(Path(QStringLiteral("cache.frld")), ftFRLD);
    rec.DisplayFileName = QStringLiteral("https://files.example/team.frld");
    rec.RemoteFileName = QStringLiteral("team.frld");
    rec.Location = flInternet;
    rec.FileStorageUUID = QStringLiteral("{SOME-LOCATION}");
    rec.IsReadOnly = true;
    // The folders "sub/dir" do not exist yet, so the save has to create them.
    const QString target = Path(QStringLiteral("sub/dir/copy.frld"));
    // This global turns the first argument from a mere display name into the target path and makes
    // the save rebind the record to it.
    SaveAsMode = true;
    EXPECT_TRUE(TfrmMain::SaveDatabaseFile(target, rec, db.get(), nullptr));
    SaveAsMode = false;
    EXPECT_EQ(rec.DisplayFileName, target);
    EXPECT_EQ(rec.LocalFileName, target);
    EXPECT_TRUE(rec.RemoteFileName.isEmpty());
    EXPECT_EQ(rec.FileStorageUUID, LocalFilesStorageUUID);
    EXPECT_EQ(rec.Location, flLocal);
    EXPECT_FALSE(rec.IsReadOnly);
    EXPECT_EQ(Options().FileLocation, uint8_t(flLocal));
    EXPECT_EQ(Reopen(target, ftFRLD)->Comments, QStringLiteral("remote"));
    // Detaching from the remote place must cause no upload and no close call.
    EXPECT_TRUE(Manager.Calls.isEmpty()) << Manager.Calls.join(u';').toStdString();
}

TEST_F(SaveFileTest, UploadsAndServerStepsGoThroughTheManager)
{
    ASSERT_NE(AppSettings, nullptr);
    // The save looks the storage up by its UUID in these settings; records with "{WEB-1}" find
    // this entry.
    auto* storage = AppSettings->StorageLocations.Add();
    storage->UUID = QStringLiteral("{WEB-1}");
    auto db = MakeDb(3, QStringLiteral("up"));

    // Internet: uploaded silently when SilentSave is set; a refused upload shows its message.
    TCurFile web = Record(Path(QStringLiteral("web.frld")), ftFRLD);
    web.Location = flInternet;
    web.FileStorageUUID = QStringLiteral("{WEB-1}");
    web.RemoteFileName = QStringLiteral("/dav/web.frld");
    SilentSave = true;
    EXPECT_TRUE(TfrmMain::SaveDatabaseFile(QStringLiteral("web"), web, db.get(), nullptr));
    SilentSave = false;
    // The uploaded bytes equal the local file, so the upload works on the finished save and not on
    // an earlier state.
    EXPECT_EQ(Manager.UploadedBytes, ReadAll(web.LocalFileName));
    Manager.UploadError = QStringLiteral("403 Forbidden");
    // The result covers the upload as well: a local write alone does not make the save a success.
    EXPECT_FALSE(TfrmMain::SaveDatabaseFile(QStringLiteral("web"), web, db.get(), nullptr));
    // A location that is gone: written locally, then the storage is missing.
    web.FileStorageUUID = QStringLiteral("{GONE}");
    // Removed so that its presence afterwards proves that the local write came before the failed
    // search for the storage.
    QFile::remove(web.LocalFileName);
    EXPECT_FALSE(TfrmMain::SaveDatabaseFile(QStringLiteral("web"), web, db.get(), nullptr));
    EXPECT_TRUE(QFileInfo::exists(web.LocalFileName));
    // Cloud: its result is the save's; it reports its own errors.
    TCurFile cloud = Record(Path(QStringLiteral("cloud.frld")), ftFRLD);
    cloud.Location = flDropbox;
    cloud.FileStorageUUID = QStringLiteral("{WEB-1}");
    cloud.RemoteFileName = QStringLiteral("/Apps/cloud.frld");
    Manager.CloudResult = false;
    EXPECT_FALSE(TfrmMain::SaveDatabaseFile(QStringLiteral("cloud"), cloud, db.get(), nullptr));

    // The storage "{GONE}" appears in no line: the save stops before it calls the manager. The
    // silent flag is 1 in the first save and 0 in the second.
    EXPECT_EQ(Manager.Calls, (QStringList{QStringLiteral("internet {WEB-1} /dav/web.frld web.frld 1"),
                                          QStringLiteral("internet {WEB-1} /dav/web.frld web.frld 0"),
                                          QStringLiteral("cloud {WEB-1} /Apps/cloud.frld cloud.frld")}));
    // Two dialogs for three failures, since the failed cloud upload adds none of its own here.
    EXPECT_EQ(Dialogs, (QStringList{QStringLiteral("Cannot save file \"web\". | 403 Forbidden"),
                                    QStringLiteral("Cannot save file \"web\". | Could not find the file storage \"{GONE}\".")}));

    // Enterprise server: nothing written while "StoreServerFile" is off; else the journal goes into
    // the temporary file before it replaces the database; "Save as" first tells the server.
    TCurFile srv = Record(Path(QStringLiteral("srv.frld")), ftFRLD);
    srv.Location = flFRDServer;
    srv.Offline = true;
    RecordingJournal journal;
    Options().StoreServerFile = false;
    // Writing nothing counts as success here, because the option asks for no local copy.
    EXPECT_TRUE(TfrmMain::SaveDatabaseFile(QStringLiteral("srv"), srv, db.get(), &journal));
    EXPECT_FALSE(QFileInfo::exists(srv.LocalFileName));
    Options().StoreServerFile = true;
    StartDataModule(); // the save right is checked by the data module
    EXPECT_TRUE(TfrmMain::SaveDatabaseFile(QStringLiteral("srv"), srv, db.get(), &journal));
    // One entry means that the save before, with the option off, left the journal alone. The
    // temporary name shows that the journal is added before the file is put in place.
    EXPECT_EQ(journal.SavedTo, QStringList{SaveTempFileName(srv.LocalFileName)});
    EXPECT_TRUE(journal.TargetExistedAsTemp);
    // The policy switches the check of rights on, and clearing the one bit then takes away the
    // right to save. It is set again below so that the next save can pass.
    db->AccessPolicy = true;
    db->AccessRights &= ~arRightS;
    EXPECT_FALSE(TfrmMain::SaveDatabaseFile(QStringLiteral("srv"), srv, db.get(), &journal));
    db->AccessRights |= arRightS;
    SaveAsMode = true;
    // Copied beforehand, because "Save as" gives the record a new display name while the close
    // call has to carry the old one.
    const QString serverName = srv.DisplayFileName;
    EXPECT_TRUE(TfrmMain::SaveDatabaseFile(Path(QStringLiteral("detached.frld")), srv, db.get(), &journal));
    SaveAsMode = false;
    EXPECT_EQ(Manager.Calls.last(), QStringLiteral("close ") + serverName);
    EXPECT_EQ(srv.Location, flLocal);
    EXPECT_EQ(Dialogs.size(), 2); // the refused right is silent
}

TEST_F(SaveFileTest, RefusedWritesLeaveTheFileAsItWas)
{
    auto db = MakeDb(400, QStringLiteral("before"));
    TCurFile rec = Record(Path(QStringLiteral("limit.frld")), ftFRLD);
    SavePassFileToFile(rec.LocalFileName, rec.Key, *db);
    const QByteArray before = ReadAll(rec.LocalFileName);
    // Doubles the number of entries so that the new file clearly outgrows the limit, which is set
    // just above the old size.
    for (int i = 0; i < 400; ++i) db->Passwords().AddEntry(icPassword)->SetID(QStringLiteral("more %1").arg(i));

    // A file-size limit below the new size (the signal ignored, so the write fails instead).
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. While it is ignored, the write returns an error
    // that the save can handle and report.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // The limit is the old size plus 512 bytes, for example 50,512 for a file of 50,000. Only the
    // soft limit is lowered, which a process without special rights may raise again.
    limited.rlim_cur = rlim_t(before.size() + 512);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit holds for the whole process, so the result is merely stored here and checked once
    // limit and signal handler are back.
    const bool ok = TfrmMain::SaveDatabaseFile(QStringLiteral("limit.frld"), rec, db.get(), nullptr);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    // The write fails on the temporary file, so the old database must be the same byte for byte,
    // and no temporary file may stay behind.
    EXPECT_EQ(ReadAll(rec.LocalFileName), before);
    EXPECT_FALSE(QFileInfo::exists(SaveTempFileName(rec.LocalFileName)));
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_TRUE(Dialogs[0].startsWith(QStringLiteral("Cannot save file \"limit.frld\". | ")));
    EXPECT_TRUE(Dialogs[0].contains(QStringLiteral("File too large"))) << Dialogs[0].toStdString();

    // A folder without write access (as root the check runs as nobody, who has none there).
    QTemporaryDir open;
    ::chmod(QFile::encodeName(open.path()).constData(), 0755);
    const QString ro = open.path() + QStringLiteral("/ro");
    QDir().mkpath(ro);
    TCurFile rorec = Record(ro + QStringLiteral("/db.frld"), ftFRLD);
    // Written while the folder still permits it; the rights are taken away afterwards.
    SavePassFileToFile(rorec.LocalFileName, rorec.Key, *MakeDb(3, QStringLiteral("ro")));
    const QByteArray roBefore = ReadAll(rorec.LocalFileName);
    ::chmod(QFile::encodeName(ro).constData(), 0555);
    // Permission bits do not stop root, so the refusal could not be provoked under that account.
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only the effective user changes. The real user stays root, which is what allows the way
        // back a few lines further down.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    const bool roOk = TfrmMain::SaveDatabaseFile(QStringLiteral("db.frld"), rorec, db.get(), nullptr);
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ::chmod(QFile::encodeName(ro).constData(), 0755);
    // Checked after the user and the folder's rights are restored, so a failing check cannot leave
    // the process in the changed state or a folder that cannot be cleared.
    EXPECT_FALSE(roOk);
    EXPECT_EQ(ReadAll(rorec.LocalFileName), roBefore);
    ASSERT_EQ(Dialogs.size(), 2);
    EXPECT_EQ(Dialogs[1], QStringLiteral("Cannot save file \"db.frld\". | Permission denied"));
}

// ---- Crash safety: a child saves a 20,000-entry database in a loop and is killed. ----

namespace {

// The child: reads the database (it must open), then saves it again and again with a growing
// generation number in its comments. FL_SAVE_KILL_AT names the step where it kills itself.
void RunSaveChild(const QString& path, TFileType type)
{
    TCurFile rec = Record(path, type);
    auto db = Reopen(path, type);
    // Counting goes on from the number in the file, so the generations keep rising over several
    // children.
    int generation = db->Comments.toInt();
    const QByteArray killAt = qgetenv("FL_SAVE_KILL_AT");
    // The hooks below capture nothing and run later, during the saves, so the step name needs
    // static storage.
    static QByteArray step;
    step = killAt;
    if (step == "temp-written")
        TfrmMain::SaveStepProbe() = [](const char* s) {
            // SIGKILL cannot be caught: no destructor runs and no buffer is flushed, so the files
            // stay exactly as they are at this step.
            if (step == s) ::kill(::getpid(), SIGKILL);
        };
    else if (step == "before-rename")
        fl::SetReplaceHook([](int stage) {
            // Stage 0 is reached before the rename, when the new content still lies under the
            // temporary name; stage 1 comes after it. With an empty step no hook is set and the
            // parent does the killing.
            if (stage == 0) ::kill(::getpid(), SIGKILL);
        });
    else if (step == "after-rename")
        fl::SetReplaceHook([](int stage) {
            if (stage == 1) ::kill(::getpid(), SIGKILL);
        });
    for (;;) {
        db->Comments = QString::number(++generation);
        // A failed save ends the child with an ordinary exit, which the parent's check for a crash
        // exit turns into a test failure.
        if (!TfrmMain::SaveDatabaseFile(path, rec, db.get(), nullptr)) ::_exit(2);
        // Printed after the save has returned, so a number in the output stands for a finished
        // generation.
        std::fprintf(stdout, "%d\n", generation);
        // Output into a pipe is buffered, and a kill would lose what had not been flushed; the
        // parent would then count too few generations.
        std::fflush(stdout);
    }
}

} // namespace

TEST(SaveCrashChild, Run)
{
    // The variable is set for the child process alone. In a normal run of the test program this
    // test is skipped.
    const QByteArray path = qgetenv("FL_SAVE_CHILD");
    if (path.isEmpty()) {
        GTEST_SKIP() << "started by SaveFileTest.KilledWhileSaving";
    }
    // Does not return: the loop inside ends by a kill or by _exit().
    RunSaveChild(QString::fromUtf8(path), TFileType(qgetenv("FL_SAVE_TYPE").toInt()));
}

TEST_F(SaveFileTest, KilledWhileSaving)
{
    // Large enough to make a save take time, so that a kill at a random moment has a fair chance
    // to hit one in progress.
    const int entries = 20000;
    struct Case {
        QString Name;
        TFileType Type;
    };
    for (const Case& c : {Case{QStringLiteral("crash.frld"), ftFRLD}, Case{QStringLiteral("crash.frle"), ftFRLE}}) {
        const QString path = Path(c.Name);
        // The file starts as generation 0, which matches the start value of "last" below.
        auto db = MakeDb(entries, QStringLiteral("0"));
        if (c.Type == ftFRLE) {
            WriteContainer(path, *db);
        } else {
            SavePassFileToFile(path, TestKey(), *db);
        }
        int last = 0;
        // Three kills at named steps, then four empty names for kills at random moments: seven
        // children in a row work on the same file.
        const QStringList steps{QStringLiteral("temp-written"), QStringLiteral("before-rename"),
                                QStringLiteral("after-rename"), {}, {}, {}, {}};
        for (const QString& step : steps) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("FL_SAVE_CHILD"), path);
            env.insert(QStringLiteral("FL_SAVE_TYPE"), QString::number(int(c.Type)));
            env.insert(QStringLiteral("FL_SAVE_KILL_AT"), step);
            // The child gets a configuration folder of its own, so it does not share settings with
            // the running test.
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.filePath(QStringLiteral("child-config")));
            child.setProcessEnvironment(env);
            // The child is this same test program, restricted to the one test that runs the save
            // loop.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=SaveCrashChild.Run")});
            ASSERT_TRUE(child.waitForStarted());
            if (step.isEmpty()) {
                // A random moment after the child has begun to save.
                fl::WaitPumping([&] { return child.bytesAvailable() > 0 || child.state() == QProcess::NotRunning; },
                                60000);
                // The upper bound is exclusive, so the delay lies between 1 and 1499 ms.
                QThread::msleep(QRandomGenerator::global()->bounded(1, 1500));
                ::kill(pid_t(child.processId()), SIGKILL);
            }
            ASSERT_TRUE(child.waitForFinished(120000));
            // A normal exit would mean that the kill never happened, for instance because a save
            // had failed or a hook was not reached.
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << step.toStdString();
            const QList<QByteArray> written = child.readAllStandardOutput().split('\n');
            // If the child dies before its first save is finished, it prints no number and the
            // generation found last time still applies.
            int done = last;
            // The child's generations, among the test framework's own lines.
            for (const QByteArray& line : written) {
                bool number = false;
                // Lines that are not numbers, such as the test framework's messages, fail the
                // conversion and are passed over; the last number wins.
                const int g = line.trimmed().toInt(&number);
                if (number) done = g;
            }
            // Old or new content, entire: the generation that was being saved or the one before.
            std::unique_ptr<TPassFile> back;
            try {
                back = Reopen(path, c.Type);
            } catch (const std::exception& e) {
                FAIL() << step.toStdString() << ": " << e.what();
            }
            // Example: the child prints 5 and 6 and dies while saving 7, so the file must hold 6
            // or 7. A kill after the rename gives 7 although 7 was not printed.
            const int found = back->Comments.toInt();
            EXPECT_TRUE(found == done || found == done + 1)
                << c.Name.toStdString() << " step \"" << step.toStdString() << "\" found " << found << " done " << done;
            // The comments alone could be intact in a file that lost its tail, so the entries are
            // counted too, and the container's documents are compared below.
            EXPECT_EQ(back->Passwords().Count(), entries);
            if (c.Type == ftFRLE) {
                TZipArchive zip(path, TZipArchive::zmRead);
                EXPECT_EQ(zip.Read(QStringLiteral("doc1.bin")), kDoc1);
                EXPECT_EQ(zip.Read(QStringLiteral("doc2.bin")), kDoc2);
            }
            // Taken from the file and not from the output, because the next child goes on counting
            // from the number stored there.
            last = found;
        }
        // The next save works (a left-over temporary file is overwritten).
        auto back = Reopen(path, c.Type);
        back->Comments = QStringLiteral("final");
        TCurFile rec = Record(path, c.Type);
        EXPECT_TRUE(TfrmMain::SaveDatabaseFile(c.Name, rec, back.get(), nullptr));
        EXPECT_EQ(Reopen(path, c.Type)->Comments, QStringLiteral("final"));
        // This save ran to its end, so a temporary file left by one of the killed children must be
        // gone now as well.
        EXPECT_FALSE(QFileInfo::exists(SaveTempFileName(path)));
    }
    // The dialogs recorded here belong to this process; its own saves after the kills must not
    // have reported an error.
    EXPECT_TRUE(Dialogs.isEmpty()) << Dialogs.join(u'\n').toStdString();
}
