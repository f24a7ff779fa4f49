// The database properties dialog on a real view: a completed change of authentication counts
// even when the dialog is cancelled, and a second password set, changed and removed protects the
// entries as expected after a save and a reopen.
#include "ToolsEnv.h"

#include "editor/flGroupProperties.h"
#include "model/flDatabaseRekey.h"
#include "model/flZipFile.h"
#include "platform/flDateTime.h"
#include "platform/flSysError.h"
#include "services/XPStdCtrls.h"
#include "shell/login/flChangePass.h"
#include "tooldialogs/flDatabaseTools.h"
#include "tooldialogs/flFileProperties.h"
#include "../support/FilePropsDialog.h"
#include "../support/ReadOnlyFolder.h"
#include "../fakes/FakeHttpServer.h"
#include "services/flUtilitiesClipboard.h"
#include "storage/flInternetProgress.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <optional>

namespace {

class PropertiesOnViewTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        DatabaseToolRegistry().Set(&TDatabaseTools::ExecuteFileProperties, &ExecuteFileProperties);
        SetSecondPasswordDialog([this](QWidget*, const QString&, QString& password) {
            password = NextSecond;
            return !NextSecond.isEmpty();
        });
    }
    void TearDown() override
    {
        SetSecondPasswordDialog({});
        ToolsTest::TearDown();
    }
    void Props(std::function<void(TfrmFileProps*)> action, bool ok = true)
    {
        OnProps([action, ok](TfrmFileProps* d) {
            action(d);
            ok ? d->accept() : d->reject();
        });
        ASSERT_TRUE(Trigger("acFileProperties"));
        Pump();
    }
    QString NextSecond;
};

TEST_F(PropertiesOnViewTest, CompletedAuthenticationChangeCountsAfterCancel)
{
    ASSERT_NE(Open(QStringLiteral("auth.frld")), nullptr);
    const QString path = View()->CurFile.LocalFileName;
    bool wizard = false;
    Props([&](TfrmFileProps* d) {
        QTimer::singleShot(20, d, [&] {
            TfrmChangePass* form = ChangePassForm();
            ASSERT_NE(form, nullptr);
            wizard = true;
            form->edbOldPassword->SetText(QStringLiteral("pw"));
            form->btnNextClick();
            form->edbNewPassword->SetText(QStringLiteral("Brand-New-Key-77"));
            form->edbRetypeNew->SetText(QStringLiteral("Brand-New-Key-77"));
            form->btnNextClick();
            form->btnNextClick();
            if (form->isVisible())
                form->reject();
        });
        d->btnChangeAuth->click();
        EXPECT_TRUE(d->FTempWorkingFileCreated);
    }, false);
    ASSERT_TRUE(wizard);
    TCurFile rec = LocalRecord(path);
    rec.FileType = ftFRLD;
    EXPECT_NO_THROW(OpenDatabaseWithPassword(rec, QStringLiteral("Brand-New-Key-77"), nullptr));
    TCurFile old = LocalRecord(path);
    old.FileType = ftFRLD;
    EXPECT_ANY_THROW(OpenDatabaseWithPassword(old, QStringLiteral("pw"), nullptr));
    EXPECT_EQ(View()->CurFile.Key, rec.Key);
}

// A database whose master password, kCurrent, was set a month ago, after kPrevious.
const QString kPrevious = QStringLiteral("Previous-Key-2023");
const QString kCurrent = QStringLiteral("Current-Key-2024");
const QString kFresh = QStringLiteral("Fresh-Key-2025!");

// Runs the action on every change-of-authentication wizard that shows while the scope lives.
void OnEachWizard(QObject& scope, std::function<void(TfrmChangePass*)> action)
{
    auto* timer = new QTimer(&scope);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [action] {
        if (auto* form = qobject_cast<TfrmChangePass*>(QApplication::activeModalWidget())) action(form);
    });
    timer->start();
}

// Both roads to the change of authentication, File > Properties > Change and the view's command:
// the wizard checks the new password against the open database's own history and the change adds
// it there, so the saved file refuses its reuse and the minimum age counts from this change (in
// the properties dialog also for a second try before it closes).
TEST_F(PropertiesOnViewTest, ChangeKeepsTheDatabasesPasswordHistoryOnEveryRoad)
{
    // The initial rules: a history of 12 and a minimum age of one day; the test's own.
    TPolicyContainer saved;
    saved.Assign(LocalPolicy());
    auto restore = qScopeGuard([&saved] { LocalPolicy().Assign(saved); });
    LocalPolicy().Assign(TPolicyContainer());
    const QString history = QStringLiteral("- it must not be identical to any of the 12 most recently used master passwords;");
    const QString minimumAge = QStringLiteral("You will be able to change the authentication settings in 1 day.");
    auto readBack = [](const QString& file, const QString& password) {
        TCurFile rec = LocalRecord(file);
        rec.FileType = ftFRLD;
        return OpenDatabaseWithPassword(rec, password, nullptr);
    };
    QStringList secondTryInDialog;
    bool closedWithOk = false;
    const struct {
        const char* Name;
        bool InDialog; // the properties dialog stays open around the wizard
        std::function<void()> Change; // starts one change as the user does
    } roads[] = {
        {"File > Properties > Change", true, [&] {
             OnProps([&](TfrmFileProps* d) {
                 d->btnChangeAuth->click();
                 Asked.clear();
                 d->btnChangeAuth->click();
                 secondTryInDialog = Asked;
                 d->accept();
                 closedWithOk = true;
             });
             QAction* properties = Main().MenuItem(QStringLiteral("miProperties"));
             ASSERT_TRUE(properties && properties->isEnabled());
             properties->trigger();
             Pump();
             ASSERT_TRUE(closedWithOk);
         }},
        {"Change authentication", false, [&] {
             ASSERT_TRUE(Trigger("acChangeListAccessKey"));
             Pump();
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Name);
        const QString path = Path(QString::fromLatin1(road.Name).remove(u' ').remove(u'>') + QStringLiteral(".frld"));
        {
            TPassFile db;
            db.FingerPrint = NewFingerPrint();
            db.KDFType = kdfPBKDF2;
            db.KDFIterations = 1000;
            db.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("Entry 0"));
            db.MPHistoryItems().AddNew(kPrevious, 12)->Created = fl::Now() - 60;
            db.MPHistoryItems().AddNew(kCurrent, 12)->Created = fl::Now() - 30;
            TCurFile rec;
            rec.KDFType = db.KDFType;
            rec.KDFSalt = db.FingerPrint;
            rec.KDFIterations = db.KDFIterations;
            SavePassFileToFile(path, rec.KeyFromPassword(kCurrent, nullptr), db);
        }
        Frm.reset();
        Main().OpenFileObject(LocalRecord(path));
        Login(kCurrent);
        Pump();
        ASSERT_TRUE(View() && View()->IsLoaded());
        Main().show();

        // The user tries the current and the previous password before a fresh one.
        struct TTry {
            QString Password;
            int Page = -1; // where Next left the wizard
            QStringList Told;
        };
        std::vector<TTry> tries{{kCurrent, -1, {}}, {kPrevious, -1, {}}, {kFresh, -1, {}}};
        int wizards = 0;
        bool finished = false;
        secondTryInDialog.clear();
        closedWithOk = false;
        const double before = fl::Now();
        QObject scope;
        OnEachWizard(scope, [&](TfrmChangePass* form) {
            // Only the first run is answered; another one is a fault the test reports.
            if (++wizards > 1) {
                form->reject();
                return;
            }
            form->edbOldPassword->SetText(kCurrent);
            form->btnNextClick();
            ASSERT_EQ(form->PageIndex(), 1) << Asked.join(u'\n').toStdString();
            for (TTry& t : tries) {
                if (form->PageIndex() != 1) break;
                Asked.clear();
                form->edbNewPassword->SetText(t.Password);
                form->edbRetypeNew->SetText(t.Password);
                form->btnNextClick();
                t.Page = form->PageIndex();
                t.Told = Asked;
            }
            if (form->PageIndex() == 2) form->btnNextClick();
            finished = !form->isVisible() && form->result() == QDialog::Accepted;
            if (form->isVisible()) form->reject();
        });
        road.Change();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(tries[i].Password.toStdString());
            EXPECT_EQ(tries[i].Page, 1);
            ASSERT_EQ(tries[i].Told.size(), 1);
            EXPECT_TRUE(tries[i].Told[0].endsWith(QStringLiteral("\r\n") + history)) << tries[i].Told[0].toStdString();
        }
        EXPECT_EQ(tries[2].Page, 2) << tries[2].Told.join(u'\n').toStdString();
        EXPECT_TRUE(finished);
        EXPECT_EQ(wizards, 1);
        if (road.InDialog) {
            EXPECT_EQ(secondTryInDialog, QStringList{minimumAge});
        }

        // The saved file opens with the fresh password and holds it as its newest history record.
        std::unique_ptr<TPassFile> saved;
        ASSERT_NO_THROW(saved = readBack(path, kFresh));
        const TMPHistoryItems& h = saved->MPHistoryItems();
        ASSERT_EQ(h.Count(), 3);
        EXPECT_EQ(h[0]->Hash, TMPHistoryItems::GetHash(kPrevious));
        EXPECT_EQ(h[1]->Hash, TMPHistoryItems::GetHash(kCurrent));
        EXPECT_EQ(h[2]->Hash, TMPHistoryItems::GetHash(kFresh));
        EXPECT_GE(h.GetPassAge(), before);
        EXPECT_EQ(Db()->MPHistoryItems().Count(), 3);

        // Another change right away: refused by the minimum age before the wizard shows.
        Asked.clear();
        if (road.InDialog) {
            bool created = true;
            OnProps([&](TfrmFileProps* d) {
                d->btnChangeAuth->click();
                created = d->FTempWorkingFileCreated;
                d->reject();
            });
            Main().MenuItem(QStringLiteral("miProperties"))->trigger();
            Pump();
            EXPECT_FALSE(created);
        } else {
            road.Change();
        }
        EXPECT_EQ(Asked, QStringList{minimumAge});
        EXPECT_EQ(wizards, 1);
        EXPECT_NO_THROW(readBack(path, kFresh));
    }
}

// "Empty Recycle Bin" in the dialog goes the view's way: the documents of the emptied entries stay
// in the container (the file is untouched until then) and leave it with the next save.
TEST_F(PropertiesOnViewTest, EmptiedBinKeepsItsDocumentsInTheContainerUntilTheSave)
{
    const QString path = Write({QStringLiteral("bin.frle"), atPasswordOnly, QStringLiteral("pw"), false, 1});
    Main().OpenFileObject(LocalRecord(path));
    Login(QStringLiteral("pw"));
    Pump();
    ASSERT_TRUE(View() && View()->IsLoaded());
    ASSERT_EQ(View()->CurFile.FileType, ftFRLE);
    // One document stays; one sits deep in a folder that goes to the bin, one in the bin itself.
    TInfo2Item* kept = Db()->Passwords().AddEntry(icDocument);
    kept->SetID(QStringLiteral("kept.pdf"));
    TInfo2Item* old = Folder(Db()->Passwords(), QStringLiteral("Old"));
    TInfo2Item* inner = Folder(old->SubItems(), QStringLiteral("Inner"));
    TInfo2Item* deep = inner->SubItems().AddEntry(icDocument);
    deep->SetID(QStringLiteral("deep.pdf"));
    TInfo2Item* binned = Db()->Passwords().AddEntry(icDocument);
    binned->SetID(QStringLiteral("binned.pdf"));
    for (TInfo2Item* doc : {kept, deep, binned}) {
        QByteArray bytes("document bytes of " + doc->ID().toUtf8());
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        View()->CurFile.SaveDocumentToDB(*doc, buffer);
        Db()->AddToIndex(doc);
    }
    View()->BuildTree();
    Answer = mrYes;
    SelectFolder(&Db()->Passwords());
    SelectEntries({binned});
    ASSERT_TRUE(Trigger("acDelete"));
    SelectFolder(&old->SubItems());
    ASSERT_TRUE(Trigger("acDeleteGroup"));
    ASSERT_EQ(Db()->TrashCan().Count(), 2);
    ASSERT_TRUE(View()->acSaveListExecute());
    const QStringList members{kept->GetDocumentNameInDB(), deep->GetDocumentNameInDB(), binned->GetDocumentNameInDB()};
    for (const QString& m : members)
        ASSERT_GE(TZipArchive(path, TZipArchive::zmRead).IndexOf(m), 0) << m.toStdString();
    const QByteArray keptStored = TZipArchive(path, TZipArchive::zmRead).Read(members[0]); // encrypted
    ASSERT_FALSE(keptStored.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    Props([](TfrmFileProps* d) { d->btnEmptyBin->click(); });
    EXPECT_EQ(Db()->TrashCan().Count(), 0);
    EXPECT_TRUE(View()->Modified());
    QStringList waiting = View()->FDocumentsToDrop;
    waiting.sort();
    QStringList gone{members[1], members[2]};
    gone.sort();
    EXPECT_EQ(J(waiting), J(gone));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    ASSERT_TRUE(View()->acSaveListExecute());
    EXPECT_TRUE(View()->FDocumentsToDrop.isEmpty());
    TZipArchive zip(path, TZipArchive::zmRead);
    EXPECT_EQ(zip.Read(members[0]), keptStored);
    EXPECT_EQ(zip.IndexOf(members[1]), -1);
    EXPECT_EQ(zip.IndexOf(members[2]), -1);
}

// OK after a change of authentication while the database's folder takes no changes: one message
// that says why the save failed, the file stays on its old key, and the re-keyed container that
// the change left beside it goes with the next good save (it holds the documents under a key that
// was never applied).
TEST_F(PropertiesOnViewTest, FailedSaveAfterAChangeSaysWhyOnceAndLeavesNoTemporaryFile)
{
    const QString path = Write({QStringLiteral("refused.frle"), atPasswordOnly, QStringLiteral("pw"), false, 1});
    Main().OpenFileObject(LocalRecord(path));
    Login(QStringLiteral("pw"));
    Pump();
    ASSERT_TRUE(View() && View()->IsLoaded());
    ASSERT_EQ(View()->CurFile.FileType, ftFRLE);
    TInfo2Item* doc = Db()->Passwords().AddEntry(icDocument);
    doc->SetID(QStringLiteral("kept.pdf"));
    QByteArray bytes("document bytes");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    View()->CurFile.SaveDocumentToDB(*doc, buffer);
    Db()->AddToIndex(doc);
    ASSERT_TRUE(View()->acSaveListExecute());
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString tmpdb = RekeyTempFileName(path);
    const QString fresh = QStringLiteral("Brand-New-Key-77");

    std::optional<ReadOnlyFolder> readOnly;
    bool changed = false;
    Props([&](TfrmFileProps* d) {
        OnModal<TfrmChangePass>([&](TfrmChangePass* form) {
            form->edbOldPassword->SetText(QStringLiteral("pw"));
            form->btnNextClick();
            form->edbNewPassword->SetText(fresh);
            form->edbRetypeNew->SetText(fresh);
            form->btnNextClick();
            form->btnNextClick();
            if (form->isVisible())
                form->reject();
        });
        d->btnChangeAuth->click();
        changed = d->FTempWorkingFileCreated && QFileInfo::exists(tmpdb);
        readOnly.emplace(QFileInfo(path).path());
        Asked.clear();
    });
    // The automatic save's tick, when one is due, comes while the folder still refuses.
    ASSERT_TRUE(Options().AutoSave);
    if (View()->TimerAutoSave->isActive())
        View()->TimerAutoSaveTimer();
    const QStringList told = Asked;
    readOnly.reset();
    ASSERT_TRUE(changed);
    ASSERT_EQ(told.size(), 1) << J(told);
    const QString why = fl::SysErrorText(::geteuid() == 0 ? EPERM : EACCES);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Cannot save file \"%1\". | ").arg(path))) << J(told);
    EXPECT_TRUE(told[0].contains(why)) << J(told);
    EXPECT_FALSE(told[0].contains(QStringLiteral("Cannot delete"))) << J(told);
    EXPECT_TRUE(told[0].endsWith(QStringLiteral("The master password was not changed; the database still opens as before.")))
        << J(told);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
    EXPECT_EQ(View()->CurFile.KDFIterations, Db()->KDFIterations);

    // The folder takes changes again: the next save writes the database on its old key and
    // removes what the failed change left.
    Asked.clear();
    ASSERT_TRUE(View()->acSaveListExecute());
    EXPECT_TRUE(Asked.isEmpty()) << J(Asked);
    EXPECT_FALSE(QFileInfo::exists(tmpdb));
    TCurFile rec = LocalRecord(path);
    rec.FileType = ftFRLE;
    std::unique_ptr<TPassFile> saved;
    ASSERT_NO_THROW(saved = OpenDatabaseWithPassword(rec, QStringLiteral("pw"), nullptr));
    EXPECT_EQ(saved->Comments, Db()->Comments);
    TCurFile asNew = LocalRecord(path);
    asNew.FileType = ftFRLE;
    EXPECT_ANY_THROW(OpenDatabaseWithPassword(asNew, fresh, nullptr));
}

TEST_F(PropertiesOnViewTest, SecondPasswordSetChangedRemovedSurvivesSaveAndReopen)
{
    ASSERT_NE(Open(QStringLiteral("second.frld"), 2), nullptr);
    const QString path = View()->CurFile.LocalFileName;
    Answer = mrYes; // apply to all entries; "Remove"
    struct Step {
        const char* Name;
        QString Second; // the new one; empty: removed
        std::function<void(TfrmFileProps*)> Act;
    } steps[] = {
        {"set", QStringLiteral("database second A"), [](TfrmFileProps* d) { d->chkSecondEye->click(); }},
        {"changed", QStringLiteral("database second B"), [](TfrmFileProps* d) { d->btnSecondEye->click(); }},
        {"removed", QString(), [](TfrmFileProps* d) { d->chkSecondEye->click(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        NextSecond = step.Second;
        const TSecond s = MakeSecond(step.Second.isEmpty() ? QStringLiteral("unused") : step.Second);
        Props([&](TfrmFileProps* d) {
            step.Act(d);
            EXPECT_EQ(d->chkSecondEye->isChecked(), !step.Second.isEmpty());
            EXPECT_EQ(d->btnSecondEye->isEnabled(), !step.Second.isEmpty());
        });
        ASSERT_TRUE(Trigger("acSaveList"));
        Reopen(path);
        EXPECT_EQ(Db()->Hash, step.Second.isEmpty() ? QString() : s.Hash);
        for (const QString& id : {QStringLiteral("Entry 0"), QStringLiteral("Entry 1")}) {
            TInfo2Item* e = Top(id);
            ASSERT_NE(e, nullptr);
            const QString plain = QStringLiteral("secret ") + id.back();
            if (step.Second.isEmpty()) {
                EXPECT_TRUE(e->Hash().isEmpty());
                EXPECT_EQ(e->GetPass(), plain);
            } else {
                EXPECT_TRUE(Opens(e, s, plain));
            }
        }
    }
}

// An icon service that never answers, on a thread of its own.
class SilentService {
public:
    SilentService()
    {
        FContext.moveToThread(&FThread);
        FThread.start();
        QMetaObject::invokeMethod(&FContext, [this] {
            FServer = new fltest::FakeHttpServer([this](const fltest::FakeHttpRequest&) {
                ++Requests;
                fltest::FakeHttpReply reply;
                reply.NoReply = true;
                return reply;
            });
            FServer->Start();
            Url = FServer->BaseUrl();
        }, Qt::BlockingQueuedConnection);
    }
    ~SilentService()
    {
        QMetaObject::invokeMethod(&FContext, [this] { delete FServer; }, Qt::BlockingQueuedConnection);
        FThread.quit();
        FThread.wait();
    }
    std::atomic_int Requests{0};
    QString Url;

private:
    QThread FThread;
    QObject FContext;
    fltest::FakeHttpServer* FServer = nullptr;
};

TEST_F(PropertiesOnViewTest, LockDuringAnIconRunEndsTheRunBeforeTheDatabaseGoes)
{
    ASSERT_NE(Open(QStringLiteral("icons.frld"), 1), nullptr);
    RegisterDatabaseTools();
    SilentService service;
    const QString savedService = FaviconServiceURL();
    SetFaviconServiceURL(service.Url);
    for (const char* url : {"https://one.example/", "https://two.example/"}) {
        TInfo2Item* e = Add(Db()->Passwords(), QString::fromLatin1(url));
        e->SetURL(QString::fromLatin1(url));
    }
    bool closedByLock = false;
    OnProps([&](TfrmFileProps* d) {
        d->btnRebuildIcons->click();
        QElapsedTimer t;
        t.start();
        while (service.Requests < 1 && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(service.Requests, 1);
        View()->LockView();
        closedByLock = !d->isVisible() && !IconRunProgressWindow();
        if (d->isVisible())
            d->reject();
    });
    Trigger("acFileProperties");
    Pump();
    SetFaviconServiceURL(savedService);
    UnregisterDatabaseTools();
    EXPECT_TRUE(closedByLock);
    EXPECT_TRUE(View()->IsLocked());
    EXPECT_EQ(View()->WorkingFile(), nullptr);
    EXPECT_EQ(service.Requests, 1);
}

} // namespace
