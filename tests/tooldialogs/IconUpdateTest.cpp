// "Update custom icons": the web entries of the database get their site's icon from a loopback
// icon service running on its own thread; counts, message, Cancel, bad bodies, a silent server,
// the database going during a run, and icons changed only on the GUI thread.
#include "ToolTestEnv.h"

#include "../fakes/FakeHttpServer.h"
#include "editor/flImagesEditor.h"
#include "services/flProgress.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flDatabaseToolSeams.h"
#include "storage/flInternetProgress.h"
#include "tooldialogs/flDatabaseTools.h"
#include "tooldialogs/flFileProperties.h"
#include "../support/FilePropsDialog.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {

// The picture is 16 by 16, the size a small icon must have later on.
QByteArray Png(QColor colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return buf.data();
}

// The fake icon service, living on a thread of its own. Replies by the site named in the
// request: "big" 70,000 bytes, "text" no picture, "hang" never; anything else a PNG.
class IconService {
public:
    IconService()
    {
        // A function invoked on FContext runs on the thread the object lives on. That is how the
        // server is created, set up and deleted on the service thread, the one its sockets belong
        // to.
        FContext.moveToThread(&FThread);
        FThread.start();
        // The blocking call waits until the server is running, so BaseUrl is filled in when the
        // constructor returns. It must come from another thread than FThread, or it would wait for
        // itself.
        QMetaObject::invokeMethod(&FContext, [this] {
            FServer = new fltest::FakeHttpServer([this](const fltest::FakeHttpRequest& r) {
                // Counted before the reply is chosen, so a request that never gets an answer is
                // counted too. The number is atomic because the tests read it from the GUI thread.
                ++Requests;
                fltest::FakeHttpReply reply;
                const QByteArray path = QByteArray::fromPercentEncoding(r.Path);
                if (path.contains("big."))
                    reply.Body = QByteArray(70000, 'x');
                else if (path.contains("text."))
                    reply.Body = "<html>no icon here</html>";
                else if (path.contains("hang."))
                    reply.NoReply = true;
                else
                    reply.Body = Png(Qt::darkCyan);
                return reply;
            });
            FServer->Start();
            BaseUrl = FServer->BaseUrl();
        }, Qt::BlockingQueuedConnection);
    }
    ~IconService()
    {
        // The server is deleted while the thread still handles events; after quit() this blocking
        // call would never return. wait() then makes sure that the thread has ended before its
        // QThread is destroyed.
        QMetaObject::invokeMethod(&FContext, [this] { delete FServer; }, Qt::BlockingQueuedConnection);
        FThread.quit();
        FThread.wait();
    }
    // Persistent connections from now on.
    void KeepAlive()
    {
        QMetaObject::invokeMethod(&FContext, [this] { FServer->KeepAlive = true; }, Qt::BlockingQueuedConnection);
    }
    int Connections() const { return FServer->Connections; }
    std::atomic_int Requests{0};
    QString BaseUrl;

private:
    QThread FThread;
    QObject FContext;
    fltest::FakeHttpServer* FServer = nullptr;
};

// Keeps handling GUI events while it waits, because the run needs the GUI thread to change icons
// and to finish. After 60 seconds it gives up with false, so a run that hangs fails the test
// instead of blocking it.
bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class IconUpdateTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        SavedService = FaviconServiceURL();
        SetFaviconServiceURL(service.BaseUrl);
        // A static value like the service address, so it outlives the test and TearDown puts 100
        // back.
        TUpdateIconsThread::PauseMs() = 0;
        view.Cur.DisplayFileName = view.Cur.LocalFileName = dir.filePath(QStringLiteral("Work.frld"));
        // Notes the thread of every icon change and then calls the hook a test may have set, which
        // lets the test act at an exact icon. It refers to the fixture, so TearDown has to remove
        // it.
        SetIconChangeObserver([this] {
            ChangedOn << QThread::currentThread();
            if (OnIconChange)
                OnIconChange();
        });
    }
    void TearDown() override
    {
        // A run a failed test left behind ends here.
        StopFilePropertiesRuns(nullptr);
        SetIconChangeObserver({});
        TUpdateIconsThread::PauseMs() = 100;
        SetFaviconServiceURL(SavedService);
        GAbort = false;
        ToolTest::TearDown();
    }
    TInfo2Item* Web(const QString& url, TInfo2Items* list = nullptr, TInfoClass kind = icPassword)
    {
        TInfo2Item* e = Entry(url, list, kind);
        e->SetURL(url);
        db->AddToIndex(e);
        return e;
    }
    // Presses "Update custom icons" (after the optional step) and waits for the run's end.
    void RunUpdate(const std::function<void(TfrmFileProps*)>& before = {},
                   const std::function<void(TfrmFileProps*)>& during = {})
    {
        OnProps([&](TfrmFileProps* d) {
            if (before)
                before(d);
            // click() returns while the run is still going, so the lines below can look at the
            // dialog during the run.
            d->btnRebuildIcons->click();
            // A run with nothing to fetch may have no progress window. While there is one, pages
            // and OK are locked so that the dialog cannot be closed under the run.
            if (IconRunProgressWindow()) {
                EXPECT_FALSE(d->PageControl->isEnabled());
                EXPECT_FALSE(d->btnOK->isEnabled());
                EXPECT_EQ(IconRunProgressWindow()->Label1->text(), "Updating web icons. Please wait...");
            }
            if (during)
                during(d);
            // Both conditions are needed: the window must be gone and the dialog must no longer
            // count as running before OK is pressed.
            EXPECT_TRUE(WaitFor([d] { return !IconRunProgressWindow() && !d->Running(); }));
            // Read before accept(), as the dialog cannot be relied on after ExecuteFileProperties
            // returns.
            Counter = d->lblCustomIcons->text();
            d->accept();
        });
        ExecuteFileProperties(&view, 1);
    }

    IconService service;
    QString SavedService;
    QList<QThread*> ChangedOn;
    std::function<void()> OnIconChange;
    QString Counter;
};

TEST_F(IconUpdateTest, WebEntriesOnlyCountedAndReported)
{
    TInfo2Item* a = Web(QStringLiteral("https://www.alpha.example/login"));
    Web(QStringLiteral("file:///home/user/page.html"));
    TInfo2Item* cards = Folder(QStringLiteral("Cards"));
    TInfo2Item* card = Web(QStringLiteral("https://bank.example/"), &cards->SubItems(), icCreditCard);
    TInfo2Item* b = Web(QStringLiteral("http://beta.example/"), &cards->SubItems());
    Entry(QStringLiteral("No address"));
    RunUpdate();
    // Two requests reached the service, one for each updated icon, so the failure was counted
    // without asking it. The entry without an address does not count at all.
    EXPECT_EQ(Messages, QStringList{"Successfully updated: 2 icons; failed: 1 icon"});
    EXPECT_EQ(Captions, QStringList{QApplication::applicationDisplayName().isEmpty()
                                        ? QStringLiteral("Ferrolock Keep")
                                        : QApplication::applicationDisplayName()});
    EXPECT_EQ(service.Requests, 2);
    EXPECT_EQ(db->IconsCount(), 2);
    EXPECT_EQ(Counter, "2");
    EXPECT_TRUE(a->ImageCustom());
    EXPECT_EQ(a->ImageName(), "alpha.example");
    EXPECT_TRUE(b->ImageCustom());
    EXPECT_FALSE(card->ImageCustom());
    EXPECT_GT(view.ModifiedCalls, 0);
    // Both icons were added on this (the GUI) thread.
    EXPECT_EQ(ChangedOn, (QList<QThread*>{QThread::currentThread(), QThread::currentThread()}));
}

TEST_F(IconUpdateTest, NoWebEntriesNoMessageStillModified)
{
    Entry(QStringLiteral("Plain"));
    RunUpdate();
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
    EXPECT_EQ(service.Requests, 0);
    EXPECT_GT(view.ModifiedCalls, 0);
}

TEST_F(IconUpdateTest, DeleteIconsChosenEarlierGoesFirst)
{
    for (const char* name : {"old one", "old two"})
        db->IconItems().Add()->Name = QString::fromLatin1(name);
    Web(QStringLiteral("https://gamma.example/"));
    // The answer is set first because the delete button asks for confirmation at once.
    Answer = mrYes;
    RunUpdate([](TfrmFileProps* d) { d->btnDeleteIcons->click(); });
    // The deletion is still pending when the run starts and has to be carried out before icons are
    // added. Otherwise there would be three icons here, or OK would delete the new one as well.
    ASSERT_EQ(db->IconsCount(), 1);
    EXPECT_EQ(db->IconItems().Items(0)->Name, "gamma.example");
    EXPECT_EQ(Counter, "1");
}

TEST_F(IconUpdateTest, CancelAtTheThirdEntryReportsThoseThree)
{
    for (int i = 1; i <= 6; ++i)
        Web(QStringLiteral("https://site%1.example/").arg(i));
    int changes = 0;
    // The hook runs inside the third icon change, so that icon is already counted as updated when
    // Cancel arrives, and no fourth request may follow.
    OnIconChange = [&] {
        if (++changes == 3)
            IconRunProgressWindow()->btnCancel->click();
    };
    RunUpdate();
    EXPECT_EQ(service.Requests, 3);
    EXPECT_EQ(db->IconsCount(), 3);
    EXPECT_EQ(Messages, QStringList{"Successfully updated: 3 icons; failed: 0 icons"});
    // The abort flag is global and must not stay set after a cancelled run, or it would reach into
    // later work.
    EXPECT_FALSE(GAbort);
}

TEST_F(IconUpdateTest, OneConnectionServesTheRunAndTheCacheFolderMayGoMeanwhile)
{
    service.KeepAlive();
    for (int i = 1; i <= 4; ++i)
        Web(QStringLiteral("https://keep%1.example/").arg(i));
    const QString folder = IconCacheFolder();
    int changes = 0;
    // The folder vanishes after the second icon, so the run has to create it again for the rest.
    // The cached file of the fourth site proves that it did.
    OnIconChange = [&] {
        if (++changes == 2)
            QDir(folder).removeRecursively();
    };
    RunUpdate();
    EXPECT_EQ(service.Requests, 4);
    // Four requests over one connection show that the run keeps its connection instead of opening
    // a new one for each site.
    EXPECT_EQ(service.Connections(), 1);
    EXPECT_EQ(Messages, QStringList{"Successfully updated: 4 icons; failed: 0 icons"});
    ASSERT_EQ(db->IconsCount(), 4);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("keep4.example.ico")));
    for (int i = 0; i < 4; ++i) {
        const TIconItem* icon = db->IconItems().Items(i);
        SCOPED_TRACE(icon->Name.toStdString());
        QImage small, large;
        EXPECT_TRUE(small.loadFromData(icon->SmallPicture(), "PNG"));
        EXPECT_TRUE(large.loadFromData(icon->LargePicture(), "PNG"));
        EXPECT_EQ(small.size(), QSize(16, 16));
        // The checksum is taken from the small picture alone.
        EXPECT_EQ(icon->CRC, IconChecksum(icon->SmallPicture()));
    }
}

TEST_F(IconUpdateTest, OversizedOrNonPictureBodiesFailAndCacheNoIcon)
{
    Web(QStringLiteral("https://big.example/"));
    Web(QStringLiteral("https://text.example/"));
    RunUpdate();
    EXPECT_EQ(service.Requests, 2);
    EXPECT_EQ(db->IconsCount(), 0);
    // Two failures without a single success give no message, unlike the run above where one
    // failure stood beside two updates.
    EXPECT_TRUE(Messages.isEmpty());
    for (const QString& name : QDir(IconCacheFolder()).entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        // A file may remain in the cache after a failure, but it must be empty, so that no bad
        // body is later taken for an icon.
        EXPECT_EQ(QFileInfo(IconCacheFolder() + name).size(), 0);
    }
}

TEST_F(IconUpdateTest, CancelEndsARunWhoseServerNeverAnswers)
{
    Web(QStringLiteral("https://hang.example/"));
    Web(QStringLiteral("https://delta.example/"));
    RunUpdate({}, [this](TfrmFileProps*) {
        // Waiting for the first request makes sure that Cancel comes while the run is stuck
        // waiting for its answer, not before it was sent.
        ASSERT_TRUE(WaitFor([this] { return service.Requests == 1; }));
        IconRunProgressWindow()->btnCancel->click();
    });
    // The second site would have answered, so a count of 1 shows that the run ended and did not
    // just skip the silent one.
    EXPECT_EQ(service.Requests, 1);
    EXPECT_EQ(db->IconsCount(), 0);
    EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(IconUpdateTest, TheDatabaseGoingDuringARunEndsItFirst)
{
    RegisterDatabaseTools();
    Web(QStringLiteral("https://hang.example/"));
    Web(QStringLiteral("https://epsilon.example/"));
    bool stopped = false;
    RunUpdate({}, [&](TfrmFileProps*) {
        ASSERT_TRUE(WaitFor([this] { return service.Requests == 1; }));
        // What the view does before it lets go of its database.
        DatabaseTools().StopDatabaseRuns(&view);
        // Taken directly after the call, without handling events in between: the run must be over
        // when StopDatabaseRuns returns, because the database may be gone right after.
        stopped = !IconRunProgressWindow();
    });
    UnregisterDatabaseTools();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(service.Requests, 1);
    EXPECT_EQ(db->IconsCount(), 0);
    EXPECT_TRUE(Messages.isEmpty());
}

} // namespace
