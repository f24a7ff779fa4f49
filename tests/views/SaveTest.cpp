// Saving a view's database: the unsaved-changes flag, the auto-save tick, the question before
// closing, refused writes, numbered backups, "Save as" into a zip container and the documents
// that wait for the next save.
#include "ViewTestEnv.h"

#include "model/flZipFile.h"
#include "server/flOfflineRecorder.h"
#include "platform/flDateTime.h"
#include "services/flTaskDialog.h"

#include "../support/FileBytes.h"
#include "../support/PumpEvents.h"
#include "../support/SentMouse.h"
#include "platform/flWait.h"
#include "shell/flPageControlMain.h"

#include <QAction>
#include <QFileInfo>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QAbstractItemDelegate>
#include <QLineEdit>
#include "views/flMainViewDisplay.h"
#include "views/flViewModels.h"
#include "services/flModalDialogs.h"
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>
#include <unistd.h>

namespace {

class SaveTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            QStringList buttons;
            for (const auto& b : d.Buttons) buttons << b.Caption;
            Dialogs << d.Title + QStringLiteral(" | ") + d.Text + QStringLiteral(" | ") + buttons.join(u',');
            return Answer;
        });
    }
    void TearDown() override
    {
        TTaskDialog::SetPresenter(nullptr);
        TfrmMain::SaveStepProbe() = nullptr;
        TMainView::SaveDialogProbe() = nullptr;
        ViewTest::TearDown();
    }
    TMainView* Open(const QString& name)
    {
        const QString path = Write({name, atPasswordOnly, QStringLiteral("pw"), false, 3});
        Main().OpenFileObject(LocalRecord(path));
        Login(QStringLiteral("pw"));
        Pump();
        return View();
    }
    // A visible change: one more entry, through the view's setter.
    static void Change(TMainView* view, const QString& name)
    {
        view->WorkingFile()->Passwords().AddEntry(icPassword)->SetID(name);
        view->SetModified(true);
    }
    static QStringList Names(const QString& path, TFileType type, const TKey256& key)
    {
        auto db = LoadDatabaseFile(path, type, key);
        QStringList names;
        for (int i = 0; i < db->Passwords().Count(); ++i) names << db->Passwords().GetItems(i)->ID();
        return names;
    }
    QStringList Dialogs;
    int Answer = mrOk;
};

} // namespace

TEST_F(SaveTest, AutoSaveTickModalCounterAndChangesDuringTheSave)
{
    TMainView* view = Open(QStringLiteral("auto.frld"));
    ASSERT_NE(view, nullptr);
    const QString path = view->CurFile.LocalFileName;
    const TKey256 key = view->CurFile.Key;
    QAction* save = view->Action(QStringLiteral("acSaveList"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), QStringLiteral("Save"));
    EXPECT_EQ(save->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(view->Action(QStringLiteral("acSaveListAs"))->shortcut(), QKeySequence(QStringLiteral("Shift+Ctrl+S")));
    EXPECT_EQ(view->Action(QStringLiteral("acBackup"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+B")));
    EXPECT_TRUE(view->Action(QStringLiteral("acRemoteBackup"))->isEnabled()); // a local database
    EXPECT_FALSE(save->isEnabled());

    // A change starts the 2000 ms timer and enables "Save".
    Change(view, QStringLiteral("first"));
    EXPECT_TRUE(view->TimerAutoSave->isActive());
    EXPECT_EQ(view->TimerAutoSave->interval(), 2000);
    Pump(); // the actions follow once the event is done
    EXPECT_TRUE(save->isEnabled());
    const QByteArray before = ReadAll(path);

    // A tick while a dialog is open writes nothing and keeps ticking.
    BeginModalDialog();
    view->TimerAutoSaveTimer();
    EndModalDialog();
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_TRUE(view->TimerAutoSave->isActive());
    EXPECT_TRUE(view->Modified());

    // Nor while a folder is renamed in place.
    TInfo2Item* folder = view->WorkingFile()->Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("Renamed in place"));
    view->BuildTree();
    TViewTree* folders = view->Display->vtFolders;
    auto* treeModel = dynamic_cast<TFolderTreeModel*>(folders->model());
    ASSERT_NE(treeModel, nullptr);
    treeModel->SetEditable(true); // the rename command switches it on
    QModelIndex node;
    QAbstractItemModel* m = folders->model();
    for (int r = 0; r < m->rowCount() && !node.isValid(); ++r) {
        const QModelIndex top = m->index(r, 0);
        if (m->canFetchMore(top)) m->fetchMore(top);
        for (int c = 0; c < m->rowCount(top) && !node.isValid(); ++c)
            if (m->flags(m->index(c, 0, top)) & Qt::ItemIsEditable) node = m->index(c, 0, top);
    }
    ASSERT_TRUE(node.isValid());
    folders->setCurrentIndex(node);
    folders->edit(node);
    if (folders->IsEditing()) {
        view->TimerAutoSaveTimer();
        EXPECT_EQ(ReadAll(path), before);
        EXPECT_TRUE(view->TimerAutoSave->isActive());
        // Esc: the edit ends without a rename.
        auto* editor = folders->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QMetaObject::invokeMethod(folders, "closeEditor", Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::RevertModelCache));
        Pump();
    } else {
        ADD_FAILURE() << "no folder node can be renamed in place";
    }
    ASSERT_FALSE(folders->IsEditing());

    // The tick saves; the timer stops until the next change.
    view->TimerAutoSaveTimer();
    EXPECT_FALSE(view->Modified());
    EXPECT_FALSE(view->TimerAutoSave->isActive());
    Pump();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(Names(path, ftFRLD, key).contains(QStringLiteral("first")));

    // A change while the save runs keeps the flag: the save wrote the state before it.
    Change(view, QStringLiteral("second"));
    TfrmMain::SaveStepProbe() = [view](const char*) { view->SetModified(true); };
    EXPECT_TRUE(view->acSaveListExecute());
    TfrmMain::SaveStepProbe() = nullptr;
    EXPECT_TRUE(view->Modified());
    EXPECT_TRUE(view->TimerAutoSave->isActive());

    // Locking a changed database saves it without asking.
    Change(view, QStringLiteral("third"));
    view->Action(QStringLiteral("acLock"))->trigger();
    EXPECT_TRUE(view->IsLocked());
    EXPECT_TRUE(Names(path, ftFRLD, key).contains(QStringLiteral("third")));
    EXPECT_TRUE(Dialogs.isEmpty()) << Dialogs.join(u'\n').toStdString();
}

TEST_F(SaveTest, WithoutAutoSaveOnlyASaveOrTheClosingQuestionClearsTheFlag)
{
    Options().AutoSave = false;
    TMainView* view = Open(QStringLiteral("manual.frld"));
    ASSERT_NE(view, nullptr);
    const QString path = view->CurFile.LocalFileName;
    const TKey256 key = view->CurFile.Key;
    Change(view, QStringLiteral("kept"));
    EXPECT_FALSE(view->TimerAutoSave->isActive());
    const QByteArray before = ReadAll(path);
    const QString question =
        QStringLiteral("Do you want to save the changes? |  | Save,Do not save");

    // Cancel: the view stays open with its changes.
    Answer = mrCancel;
    EXPECT_FALSE(view->CanContinueOnSave());
    EXPECT_TRUE(view->Modified());
    // "Do not save": closes, nothing written.
    Answer = mrNo;
    EXPECT_TRUE(view->CanContinueOnSave());
    EXPECT_FALSE(view->Modified());
    EXPECT_EQ(ReadAll(path), before);
    // "Save": written, then closes.
    Change(view, QStringLiteral("saved"));
    Answer = mrYes;
    EXPECT_TRUE(view->CanContinueOnSave());
    EXPECT_FALSE(view->Modified());
    EXPECT_TRUE(Names(path, ftFRLD, key).contains(QStringLiteral("saved")));
    EXPECT_EQ(Dialogs, (QStringList{question, question, question}));
    // Unchanged: no question.
    EXPECT_TRUE(view->CanContinueOnSave());
    EXPECT_EQ(Dialogs.size(), 3);
}

TEST_F(SaveTest, RefusedWriteKeepsTheChangesAndTheQuestion)
{
    TMainView* view = Open(QStringLiteral("full.frld"));
    ASSERT_NE(view, nullptr);
    const QString path = view->CurFile.LocalFileName;
    for (int i = 0; i < 300; ++i) Change(view, QStringLiteral("bulk %1").arg(i));
    const QByteArray before = ReadAll(path);

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = rlim_t(before.size() + 256);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool ok = view->acSaveListExecute();
    // A lock that must save, and "Save" in the closing question, fail the same way: the database
    // stays open with its changes.
    view->Action(QStringLiteral("acLock"))->trigger();
    const bool locked = view->IsLocked();
    Answer = mrYes;
    const bool mayClose = view->CanContinueOnSave();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_FALSE(locked);
    EXPECT_FALSE(mayClose);
    EXPECT_TRUE(view->IsLoaded());
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_TRUE(view->Modified());
    ASSERT_EQ(Dialogs.size(), 4); // save, lock, the question, its save
    EXPECT_EQ(Dialogs[1], Dialogs[0]);
    EXPECT_TRUE(Dialogs[2].startsWith(QStringLiteral("Do you want to save the changes?")));
    EXPECT_EQ(Dialogs[3], Dialogs[0]);
    EXPECT_TRUE(Dialogs[0].startsWith(QStringLiteral("Cannot save file \"%1\". | ").arg(path)));
    EXPECT_TRUE(Dialogs[0].contains(QStringLiteral("File too large"))) << Dialogs[0].toStdString();
    // Closing still asks; a failed "Save" there keeps the view open.
    Answer = mrCancel;
    EXPECT_FALSE(view->CanContinueOnSave());
    EXPECT_TRUE(Dialogs.last().startsWith(QStringLiteral("Do you want to save the changes?")));
    EXPECT_TRUE(view->Modified());
}

TEST_F(SaveTest, NumberedBackupsRotateKeepTimesAndSurviveAFailure)
{
    Options().BackuponOpen = false;
    Options().Backups = Dir + QStringLiteral("/backups");
    Options().NumberOfBackups = 3;
    TMainView* view = Open(QStringLiteral("rot.frld"));
    ASSERT_NE(view, nullptr);
    const QString path = view->CurFile.LocalFileName;
    const TKey256 key = view->CurFile.Key;
    auto backup = [&](int n) { return Dir + QStringLiteral("/backups/rot_%1.bckd").arg(n); };

    view->acBackupExecute(view);
    ASSERT_TRUE(QFileInfo::exists(backup(1)));
    EXPECT_FALSE(QFileInfo::exists(backup(2)));
    EXPECT_EQ(QFileInfo(backup(1)).lastModified(), QFileInfo(path).lastModified());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(backup(1)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Names(backup(1), ftFRLD, key).size(), 3);

    // Unchanged database, same time stamp, no sender: nothing is written.
    const QByteArray first = ReadAll(backup(1));
    view->acBackupExecute(nullptr);
    EXPECT_EQ(ReadAll(backup(1)), first);
    EXPECT_FALSE(QFileInfo::exists(backup(2)));
    // The file newer by more than 10 DOS units (20 s): written, the old one moves on byte for byte.
    const QDateTime newer = QFileInfo(path).lastModified().addSecs(60);
    struct utimbuf times {newer.toSecsSinceEpoch(), newer.toSecsSinceEpoch()};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    const QDateTime firstTime = QFileInfo(backup(1)).lastModified();
    view->acBackupExecute(nullptr);
    EXPECT_EQ(ReadAll(backup(2)), first);
    EXPECT_EQ(QFileInfo(backup(2)).lastModified(), firstTime);
    EXPECT_EQ(QFileInfo(backup(1)).lastModified(), QFileInfo(path).lastModified());
    EXPECT_EQ(QFileInfo(backup(1)).lastModified().toSecsSinceEpoch(), newer.toSecsSinceEpoch());
    const QByteArray second = ReadAll(backup(1));
    Change(view, QStringLiteral("third state"));
    view->acBackupExecute(view);
    EXPECT_EQ(ReadAll(backup(3)), first);
    EXPECT_EQ(ReadAll(backup(2)), second);
    EXPECT_TRUE(Names(backup(1), ftFRLD, key).contains(QStringLiteral("third state")));
    view->acBackupExecute(view);
    EXPECT_FALSE(QFileInfo::exists(backup(4))) << "only NumberOfBackups are kept";

    // Backup 1 cannot be written: every existing backup stays as it was.
    const QByteArray b1 = ReadAll(backup(1)), b2 = ReadAll(backup(2)), b3 = ReadAll(backup(3));
    QDir().mkpath(backup(1) + QStringLiteral(".temp/blocker"));
    EXPECT_ANY_THROW(view->acBackupExecute(view));
    EXPECT_EQ(ReadAll(backup(1)), b1);
    EXPECT_EQ(ReadAll(backup(2)), b2);
    EXPECT_EQ(ReadAll(backup(3)), b3);
}

TEST_F(SaveTest, SaveAsIntoAZipContainerReopensAndDocumentsWaitForTheSave)
{
    TMainView* view = Open(QStringLiteral("plain.frld"));
    ASSERT_NE(view, nullptr);
    const QString target = Path(QStringLiteral("converted.frle"));
    QString proposed;
    TMainView::SaveDialogProbe() = [&](QWidget*, const QString&, const QString& name, const QString& filter,
                                       int& index) {
        proposed = name + QStringLiteral(" ") + QString::number(index) + QStringLiteral(" ") + filter;
        index = 1;
        return target;
    };
    Change(view, QStringLiteral("carried"));
    // A folder without write access: the dialog names the system's reason; nothing changes.
    {
        QTemporaryDir open;
        ::chmod(QFile::encodeName(open.path()).constData(), 0755);
        const QString ro = open.path() + QStringLiteral("/ro");
        QDir().mkpath(ro);
        ::chmod(QFile::encodeName(ro).constData(), 0555);
        const QString refused = ro + QStringLiteral("/refused.frle");
        auto probe = TMainView::SaveDialogProbe();
        TMainView::SaveDialogProbe() = [&](QWidget*, const QString&, const QString&, const QString&, int& index) {
            index = 1;
            return refused;
        };
        const TCurFile before = view->CurFile;
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::seteuid(65534), 0);
        }
        view->Action(QStringLiteral("acSaveListAs"))->trigger();
        if (root) {
            ASSERT_EQ(::seteuid(0), 0);
        }
        TMainView::SaveDialogProbe() = probe;
        ASSERT_EQ(Dialogs.size(), 1);
        EXPECT_EQ(Dialogs[0], QStringLiteral("Cannot save file \"%1\". | Permission denied | ").arg(refused));
        EXPECT_EQ(view->CurFile.LocalFileName, before.LocalFileName);
        EXPECT_EQ(view->CurFile.FileType, ftFRLD);
        EXPECT_TRUE(view->Modified());
        EXPECT_FALSE(QFileInfo::exists(refused));
        Dialogs.clear();
    }
    view->Action(QStringLiteral("acSaveListAs"))->trigger();
    EXPECT_EQ(proposed, QStringLiteral("plain.frld 2 FRLE Database|*.frle|FRLD Database|*.frld|All Files (*.*)|*.*"));
    EXPECT_EQ(view->CurFile.LocalFileName, target);
    EXPECT_EQ(view->CurFile.FileType, ftFRLE);
    EXPECT_EQ(view->TabCaption(), QStringLiteral("converted.frle"));
    EXPECT_FALSE(view->Modified());
    EXPECT_EQ(DetectFileType(target), ftFRLE);

    // Two documents in the container; deleting one schedules its member.
    {
        TZipArchive zip(target, TZipArchive::zmModify);
        zip.Add(QStringLiteral("doc-a"), QByteArray("document A"));
        zip.Add(QStringLiteral("doc-b"), QByteArray("document B"));
        zip.Commit();
    }
    view->ScheduleDocumentDrop(QStringLiteral("doc-a"));
    view->SetModified(true);
    EXPECT_EQ(TZipArchive(target, TZipArchive::zmRead).IndexOf(QStringLiteral("doc-a")) >= 0, true);
    // "Do not save" leaves the container whole.
    Answer = mrNo;
    EXPECT_TRUE(view->CanContinueOnSave());
    EXPECT_TRUE(view->FDocumentsToDrop.isEmpty());
    EXPECT_GE(TZipArchive(target, TZipArchive::zmRead).IndexOf(QStringLiteral("doc-a")), 0);
    // The next successful save drops it; the other stays byte for byte.
    view->ScheduleDocumentDrop(QStringLiteral("doc-a"));
    view->SetModified(true);
    EXPECT_TRUE(view->acSaveListExecute());
    {
        TZipArchive zip(target, TZipArchive::zmRead);
        EXPECT_EQ(zip.IndexOf(QStringLiteral("doc-a")), -1);
        EXPECT_EQ(zip.Read(QStringLiteral("doc-b")), QByteArray("document B"));
    }

    // Reopened through the sign-in with its password.
    Main().CloseFrame(view);
    Pump();
    Main().OpenFileObject(LocalRecord(target));
    Login(QStringLiteral("pw"));
    ASSERT_TRUE(View() && View()->IsLoaded()) << LoginWarnings.join(u'|').toStdString();
    QStringList names;
    for (int i = 0; i < View()->WorkingFile()->Passwords().Count(); ++i)
        names << View()->WorkingFile()->Passwords().GetItems(i)->ID();
    EXPECT_TRUE(names.contains(QStringLiteral("carried")));
}

namespace {

// A journal whose items the fake sync posts one by one; "fail" items stay.
struct FakeJournal : IOfflineJournal {
    bool Modified() const override { return FModified; }
    void SetModified(bool value) override { FModified = value; }
    bool MustPostToServer() const override { return !Items.isEmpty(); }
    void ClearOfflineItems() override { Items.clear(); }
    void SaveToFile(const QString&) override {}
    QStringList Items;
    bool FModified = false;
};

struct SyncManager : TfrmManager {
    using TfrmManager::TfrmManager;
    bool ExecuteServerSync(TPassFile*, TCurFile&, IOfflineJournal* journal, bool post) override
    {
        ++Calls;
        if (Raise) throw Exception(QStringLiteral("The server refused the changes."));
        auto* j = static_cast<FakeJournal*>(journal);
        if (post) j->Items.removeIf([](const QString& item) { return !item.startsWith(QStringLiteral("fail")); });
        return true;
    }
    int Calls = 0;
    bool Raise = false;
};

} // namespace

TEST_F(SaveTest, OfflineChangesLeaveOnlyWhatWasPosted)
{
    TMainView* view = Open(QStringLiteral("server-copy.frld"));
    ASSERT_NE(view, nullptr);
    SyncManager sync(nullptr);
    TfrmMain::SaveManagerProbe() = [&sync] { return &sync; };
    // Stands for an online server database with its journal.
    view->CurFile.Location = flFRDServer;
    view->CurFile.Offline = false;
    auto journal = std::make_unique<FakeJournal>();
    FakeJournal* j = journal.get();
    j->Items = {QStringLiteral("update 1"), QStringLiteral("fail 2"), QStringLiteral("create 3")};
    view->OfflineFile = std::move(journal);

    view->CheckOfflineChanges();
    EXPECT_EQ(sync.Calls, 1);
    EXPECT_EQ(j->Items, QStringList{QStringLiteral("fail 2")});
    EXPECT_TRUE(j->Modified());
    // The refresh after the posting needs the session, which this test has not: it asks to
    // reconnect and keeps the database shown.
    EXPECT_TRUE(view->IsLoaded());
    Dialogs.clear();
    // A failure is shown; the journal keeps its records.
    sync.Raise = true;
    view->CheckOfflineChanges();
    EXPECT_EQ(j->Items, QStringList{QStringLiteral("fail 2")});
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_TRUE(Dialogs[0].contains(QStringLiteral("The server refused the changes.")));
    // Nothing waiting: no dialog, no request.
    j->Items.clear();
    view->CheckOfflineChanges();
    EXPECT_EQ(sync.Calls, 2);
    view->CurFile.Location = flLocal;
    TfrmMain::SaveManagerProbe() = nullptr;
}

namespace {

// Posts what the real journal holds: every pending record is taken.
struct PostingManager : TfrmManager {
    using TfrmManager::TfrmManager;
    bool ExecuteServerSync(TPassFile*, TCurFile&, IOfflineJournal* journal, bool) override
    {
        auto* recorder = dynamic_cast<TOfflineRecorder*>(journal);
        if (!recorder) return false;
        Posted.clear();
        for (const auto& item : recorder->OfflineItems)
            if (item->Status == oiPending) {
                Posted << item->GUID;
                item->Status = oiPosted;
            }
        return true;
    }
    QStringList Posted;
};

} // namespace

TEST_F(SaveTest, ServerDatabaseOpensWithItsJournal)
{
    TMainView* view = Open(QStringLiteral("server-copy.frld"));
    ASSERT_NE(view, nullptr);
    const QString path = view->CurFile.LocalFileName;
    const TKey256 key = view->CurFile.Key;
    {
        TOfflineRecorder waiting;
        waiting.InitDB(path);
        waiting.RecordInsert(QStringLiteral("F-NEW"));
        waiting.RecordUpdate(QStringLiteral("F-OLD"));
        waiting.Save();
    }
    PostingManager manager(nullptr);
    TfrmMain::SaveManagerProbe() = [&manager] { return &manager; };
    struct Restore {
        TMainView* view;
        ~Restore()
        {
            TfrmMain::SaveManagerProbe() = nullptr;
            view->CurFile.Location = flLocal;
        }
    } restore{view};

    // The offline copy keeps its records for later: the view reads them into the server's journal
    // itself, with nothing registered.
    TCurFile record = view->CurFile;
    record.Location = flFRDServer;
    record.Offline = true;
    auto db = LoadDatabaseFile(path, ftFRLD, key);
    ASSERT_TRUE(view->LoadWorkingFile(record, db));
    ASSERT_NE(view->OfflineFile, nullptr);
    EXPECT_TRUE(view->OfflineFile->MustPostToServer());
    EXPECT_FALSE(view->OfflineFile->Modified());
    EXPECT_TRUE(manager.Posted.isEmpty());
    view->OfflineFile->RecordDelete(QStringLiteral("F-NEW"));
    auto* recorder = dynamic_cast<TOfflineRecorder*>(view->OfflineFile.get());
    ASSERT_NE(recorder, nullptr);
    ASSERT_EQ(recorder->OfflineItems.Count(), 2);
    EXPECT_EQ(recorder->OfflineItems.Items(1)->Action, oaDelete);

    // Online: the waiting records are posted, then the journal is emptied and must be written.
    record.Offline = false;
    db = LoadDatabaseFile(path, ftFRLD, key);
    ASSERT_TRUE(view->LoadWorkingFile(record, db));
    EXPECT_EQ(manager.Posted, (QStringList{QStringLiteral("F-NEW"), QStringLiteral("F-OLD")}));
    ASSERT_NE(view->OfflineFile, nullptr);
    EXPECT_FALSE(view->OfflineFile->MustPostToServer());
    EXPECT_TRUE(view->OfflineFile->Modified());
    EXPECT_EQ(dynamic_cast<TOfflineRecorder*>(view->OfflineFile.get())->OfflineItems.Count(), 0);

    // A local database has no journal.
    record.Location = flLocal;
    db = LoadDatabaseFile(path, ftFRLD, key);
    ASSERT_TRUE(view->LoadWorkingFile(record, db));
    EXPECT_EQ(view->OfflineFile, nullptr);
}

TEST_F(SaveTest, OpeningBacksUpOnlyAFileNewerThanBackupOne)
{
    Options().BackuponOpen = true;
    Options().Backups = Dir + QStringLiteral("/on-open");
    TMainView* view = Open(QStringLiteral("opened.frld"));
    ASSERT_NE(view, nullptr);
    const QString path = view->CurFile.LocalFileName;
    const QString first = Dir + QStringLiteral("/on-open/opened_1.bckd");
    ASSERT_TRUE(QFileInfo::exists(first));
    EXPECT_EQ(ReadAll(first), ReadAll(path)); // an unchanged database: its file as it is
    EXPECT_EQ(QFileInfo(first).lastModified(), QFileInfo(path).lastModified());
    Main().CloseFrame(view);
    Pump();
    Main().OpenFileObject(LocalRecord(path));
    Login(QStringLiteral("pw"));
    Pump();
    ASSERT_TRUE(View() && View()->IsLoaded());
    EXPECT_FALSE(QFileInfo::exists(Dir + QStringLiteral("/on-open/opened_2.bckd")));
    EXPECT_TRUE(Dialogs.isEmpty()) << Dialogs.join(u'\n').toStdString();
}

TEST_F(SaveTest, ExpiryCountRunsAtMostEveryTwoCalendarDays)
{
    TMainView* view = Open(QStringLiteral("expiry.frld"));
    ASSERT_NE(view, nullptr);
    TPassFile* db = view->WorkingFile();
    TInfo2Item* folder = db->Passwords().Add();
    folder->SetIsGroup(true);
    folder->SubItems().AddEntry(icPassword)->SetEDate(fl::Date() + 3); // within "DaysWarnExpired" (10)
    db->Passwords().AddEntry(icPassword)->SetEDate(fl::Date() - 1);     // expired
    db->Passwords().AddEntry(icPassword)->SetEDate(fl::Date() + 30);    // later
    db->TrashCan().AddEntry(icPassword)->SetEDate(fl::Date() - 5);      // the bin does not count

    const double yesterday = fl::Date() - 1;
    db->LastExpiryCheck = yesterday;
    Change(view, QStringLiteral("tick one"));
    view->TimerAutoSaveTimer();
    EXPECT_EQ(db->LastExpiryCheck, yesterday) << "one day after the last count: not again";
    EXPECT_EQ(view->ExpiredItems, 0);

    db->LastExpiryCheck = fl::Date() - 2;
    Change(view, QStringLiteral("tick two"));
    view->TimerAutoSaveTimer();
    EXPECT_EQ(view->ExpiredItems, 2);
    EXPECT_GE(db->LastExpiryCheck, fl::Date());
    EXPECT_FALSE(view->Modified()) << "the tick saved after counting";
    // The check time is saved with the database.
    EXPECT_GE(LoadDatabaseFile(view->CurFile.LocalFileName, ftFRLD, view->CurFile.Key)->LastExpiryCheck, fl::Date());
}

TEST_F(SaveTest, UploadsWithoutTheirTransfersNameTheMissingRegistration)
{
    Main();
    auto* storage = AppSettings->StorageLocations.Add();
    storage->UUID = QStringLiteral("{DAV-9}");
    TPassFile db;
    db.FingerPrint = NewFingerPrint();
    db.KDFType = kdfLMD;
    for (TFileLocation location : {flInternet, flDropbox}) {
        TCurFile rec = LocalRecord(Path(QStringLiteral("remote.frld")));
        rec.FileType = ftFRLD;
        rec.KDFType = kdfLMD;
        rec.Location = location;
        rec.FileStorageUUID = QStringLiteral("{DAV-9}");
        rec.RemoteFileName = QStringLiteral("/remote.frld");
        EXPECT_FALSE(TfrmMain::SaveDatabaseFile(QStringLiteral("remote"), rec, &db, nullptr));
        EXPECT_TRUE(QFileInfo::exists(rec.LocalFileName)) << "the local copy is written first";
    }
    EXPECT_EQ(Dialogs, (QStringList{
                           QStringLiteral("Cannot save file \"remote\". | InternetRoutines is not registered | "),
                           QStringLiteral("Cannot save file \"remote\". | CloudConnectorFactory is not registered | "),
                       }));
}

TEST_F(SaveTest, BackupOnSaveCopiesTheFileJustWritten)
{
    Options().BackuponOpen = false;
    Options().BackuponSave = true;
    Options().Backups = Dir + QStringLiteral("/on-save");
    while (QTime::currentTime().minute() == 59 && QTime::currentTime().second() >= 50) QThread::msleep(250);
    TMainView* view = Open(QStringLiteral("onsave.frld"));
    ASSERT_NE(view, nullptr);
    const QString first = Dir + QStringLiteral("/on-save/onsave_1.bckd");
    EXPECT_FALSE(QFileInfo::exists(first));
    Change(view, QStringLiteral("backed up"));
    EXPECT_TRUE(view->acSaveListExecute());
    ASSERT_TRUE(QFileInfo::exists(first));
    EXPECT_EQ(ReadAll(first), ReadAll(view->CurFile.LocalFileName));
    EXPECT_TRUE(Names(first, ftFRLD, view->CurFile.Key).contains(QStringLiteral("backed up")));
    // A second save seconds later: the file is not newer than backup 1 by the time-stamp rule. (The
    // packed time jumps at the turn of an hour, where the rule would see a newer file.)
    while (QTime::currentTime().minute() == 59 && QTime::currentTime().second() >= 50) QThread::msleep(250);
    const QByteArray kept = ReadAll(first);
    Change(view, QStringLiteral("again"));
    EXPECT_TRUE(view->acSaveListExecute());
    EXPECT_EQ(ReadAll(first), kept);
    EXPECT_FALSE(QFileInfo::exists(Dir + QStringLiteral("/on-save/onsave_2.bckd")));
}

// A save waits for its upload with events pumped (here the step after the temporary file stands
// for that wait). A tab's close or a lock that comes meanwhile follows once the save, or the lock
// whose save it is, has returned: the file holds the change and the save ran once.
TEST_F(SaveTest, ClosingOrLockingWhileASaveWaitsFollowsOnceItReturned)
{
    struct TCase {
        const char* Name;
        bool ByLock;   // the save is the lock's own
        bool CloseTab; // else "Lock all" comes
    };
    const TCase cases[] = {
        {"a save, then the tab's close button", false, true},
        {"a save, then Lock all", false, false},
        {"a lock's save, then the tab's close button", true, true},
    };
    Main().resize(900, 500);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Main().show();
        TMainView* view = Open(QStringLiteral("busy.frld"));
        ASSERT_NE(view, nullptr);
        const TKey256 key = view->CurFile.Key;
        const QString path = view->CurFile.LocalFileName;
        Change(view, QStringLiteral("written"));
        auto* bar = dynamic_cast<TTabControlStyleHookMain*>(Main().PageControl()->tabBar());
        int saves = 0;
        bool asked = false;
        bool busy = false;
        TfrmMain::SaveStepProbe() = [&](const char*) {
            ++saves;
            QMetaObject::invokeMethod(
                &Main(),
                [&] {
                    busy = view->IsBusy();
                    if (c.CloseTab) SendClick(bar, bar->CloseButtonRect(1).center());
                    else Main().Action(QStringLiteral("acLockAll"))->trigger();
                    asked = true;
                },
                Qt::QueuedConnection);
            fl::WaitPumping([&] { return asked; }, 10000);
        };
        if (c.ByLock) view->Action(QStringLiteral("acLock"))->trigger();
        else EXPECT_TRUE(view->acSaveListExecute());
        TfrmMain::SaveStepProbe() = nullptr;
        EXPECT_TRUE(asked);
        EXPECT_TRUE(busy) << "the request came while the save ran";
        EXPECT_EQ(saves, 1);
        EXPECT_TRUE(Names(path, ftFRLD, key).contains(QStringLiteral("written")));
        if (c.CloseTab) {
            PumpUntil([&] { return Tabs() == 0; }, 10000);
            EXPECT_EQ(Tabs(), 0);
        } else {
            PumpUntil([&] { return view->IsLocked(); }, 10000);
            EXPECT_TRUE(view->IsLocked());
            ASSERT_EQ(Tabs(), 1);
            Main().CloseFrame(view);
            Pump();
        }
        EXPECT_TRUE(Dialogs.isEmpty()) << Dialogs.join(u'\n').toStdString();
    }
}

namespace {

// An upload to a full disk: it runs the event loop as the transfer dialog does, then fails.
struct FullDiskManager : TfrmManager {
    using TfrmManager::TfrmManager;
    bool UploadInternetFile(TFileStorageItem*, const QString&, const QString&, QString& message, bool) override
    {
        ++Uploads;
        if (View) {
            // The transfer window takes the focus and runs the event loop: the rules run.
            QAction* save = View->Action(QStringLiteral("acSaveList"));
            View->QueueUpdateActions();
            for (int i = 0; i < 100 && save->isEnabled(); ++i) QCoreApplication::processEvents();
            SaveEnabledDuringUpload = save->isEnabled();
        }
        if (!Full) return true;
        message = QStringLiteral("The server has no room for the file.");
        return false;
    }
    TMainView* View = nullptr;
    bool Full = true;
    int Uploads = 0;
    bool SaveEnabledDuringUpload = true;
};

} // namespace

TEST_F(SaveTest, FailedUploadsLeaveSaveAvailableForTheChanges)
{
    TMainView* view = Open(QStringLiteral("remote-full.frld"));
    ASSERT_NE(view, nullptr);
    auto* storage = AppSettings->StorageLocations.Add();
    storage->UUID = QStringLiteral("{DAV-FULL}");
    FullDiskManager manager(nullptr);
    manager.View = view;
    TfrmMain::SaveManagerProbe() = [&manager] { return &manager; };
    struct Restore {
        TMainView* view;
        ~Restore()
        {
            TfrmMain::SaveManagerProbe() = nullptr;
            view->CurFile.Location = flLocal;
        }
    } restore{view};
    view->CurFile.Location = flInternet;
    view->CurFile.FileStorageUUID = storage->UUID;
    view->CurFile.RemoteFileName = QStringLiteral("/remote-full.frld");
    // A modal box runs the event loop too.
    TTaskDialog::SetPresenter([this](TTaskDialog& d) {
        Dialogs << d.Title + QStringLiteral(" | ") + d.Text;
        Pump();
        return mrOk;
    });
    QAction* save = view->Action(QStringLiteral("acSaveList"));
    QAction* menuSave = Main().MenuItem(QStringLiteral("miSave"));
    ASSERT_NE(menuSave, nullptr);

    // The auto-save fails, then "Save" does: both commands stay for the changes still unsaved.
    Change(view, QStringLiteral("first"));
    Pump();
    ASSERT_TRUE(save->isEnabled());
    view->TimerAutoSaveTimer();
    EXPECT_EQ(manager.Uploads, 1);
    EXPECT_FALSE(manager.SaveEnabledDuringUpload) << "the rules ran while the save did";
    Pump();
    EXPECT_TRUE(view->Modified());
    EXPECT_TRUE(save->isEnabled());
    save->trigger();
    EXPECT_EQ(manager.Uploads, 2);
    Pump();
    EXPECT_TRUE(view->Modified());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(menuSave->isEnabled());
    ASSERT_FALSE(Dialogs.isEmpty());
    EXPECT_TRUE(Dialogs.last().endsWith(QStringLiteral("The server has no room for the file.")));

    // Room again: "Save" uploads, and goes once nothing is left to save.
    manager.Full = false;
    save->trigger();
    Pump();
    EXPECT_EQ(manager.Uploads, 3);
    EXPECT_FALSE(view->Modified());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(menuSave->isEnabled());
}
