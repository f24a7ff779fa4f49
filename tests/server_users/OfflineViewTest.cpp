// Server databases in real views while the session is signed on: an offline copy's changes send
// the server nothing and wait in its journal; pushes that do not hold leave an online tab as it
// was; a forced sign-off closes dialogs and online tabs and keeps the offline copy.
#include "FakeServerViewTest.h"

#include "../server_client/CanonicalDump.h"
#include "model/flAccessRights.h"
#include "platform/flWait.h"
#include "model/flBuiltinKeys.h"
#include "server/flConfirmReason.h"
#include "server/flOfflineRecorder.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "services/flTaskDialog.h"
#include "shell/flDialogCloser.h"
#include "shell/flMainFrame.h"
#include "views/flMainView.h"
#include "views/flMainViewDisplay.h"
#include "../support/PumpEvents.h"
#include "services/flModalDialogs.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <optional>

using namespace fl::server;

// Opens small databases in tabs of a signed-on client, changes them from the user's side or by
// frames pushed from the fake server, and compares the view, its journal and the fake's request
// log. Frames are read by the manager's TimerConnectionTimer(), which the tests drive themselves:
// in Drain(), from a QTimer while a modal dialog blocks the test, or inside a pumping condition. A
// push is therefore sent first and takes effect at a point the test chooses. ServerSignedOn is
// global state that a sign-off clears.
class OfflineViewTest : public FakeServerViewTest {
protected:
    void TearDown() override
    {
        Frm.reset();
        FakeServerViewTest::TearDown();
    }

    // The records of the view's journal: action and fingerprint.
    static std::vector<std::pair<TOfflineAction, QString>> Records(TMainView& view)
    {
        std::vector<std::pair<TOfflineAction, QString>> out;
        auto* journal = dynamic_cast<TOfflineRecorder*>(view.OfflineJournal());
        // A view without a journal, or with one of another type, gives an empty list, so a
        // comparison fails instead of crashing.
        if (!journal) return out;
        for (int i = 0; i < journal->OfflineItems.Count(); ++i)
            out.emplace_back(journal->OfflineItems.Items(i)->Action, journal->OfflineItems.Items(i)->GUID);
        return out;
    }

    // A server database's tab of the signed-on server (online or its offline copy) holding db.
    TMainView* OpenServerTab(const QString& name, bool offline, std::unique_ptr<TPassFile> db)
    {
        const TCurFile record = ServerTabRecord(name, offline);
        // The tab has to exist before View() can return its view, and the database is loaded into
        // that view afterwards. A failure of either step gives nullptr.
        Main().InitializeTab(record);
        TMainView* view = View();
        return view && view->LoadWorkingFile(record, db) ? view : nullptr;
    }
    // Lets every frame the server sent arrive and be handled.
    void Drain()
    {
        // The fake having sent its frames does not mean that the client has read them, so twenty
        // rounds of reading and event handling follow. A failed ASSERT leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(Fake->WaitQueueEmpty());
        for (int i = 0; i < 20; ++i) {
            Manager().TimerConnectionTimer();
            QCoreApplication::processEvents();
        }
    }

};

// Makes one change of each kind through the view of an offline copy while the link is up. The
// request count has to stay the same and the journal has to hold one record for each change.
TEST_F(OfflineViewTest, ChangesThroughTheViewSendNothingAndAreJournalled)
{
    TfrmManager& m = Manager();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    TCurFile record;
    record.DisplayFileName = QStringLiteral("fl-server://localhost:%1/Team.frld").arg(Fake->Port());
    record.LocalFileName = Path(QStringLiteral("Team.frld"));
    record.RemoteFileName = QStringLiteral("Team.frld");
    record.Location = flFRDServer;
    record.FileStorageUUID = ServerStorageUUID;
    record.FileType = ftFRLD;
    record.Offline = true;
    Main().InitializeTab(record);
    TMainView* view = View();
    ASSERT_NE(view, nullptr);
    auto db = std::make_unique<TPassFile>();
    db->FingerPrint = NewFingerPrint();
    for (const char* name : {"imap", "router"}) db->Passwords().AddEntry(icPassword)->SetID(QString::fromLatin1(name));
    ASSERT_TRUE(view->LoadWorkingFile(record, db));
    ASSERT_TRUE(view->CurrentFile().Offline);
    ASSERT_NE(dynamic_cast<TOfflineRecorder*>(view->OfflineJournal()), nullptr) << "an offline copy has its journal";
    TPassFile& working = *view->Database();
    TInfo2Item* imap = working.Passwords()[0];
    TInfo2Item* router = working.Passwords()[1];
    // Taken before the deletion, after which the pointer must not be used to ask for the
    // fingerprint.
    const QString routerId = router->FingerPrint();
    ASSERT_TRUE(Fake->WaitForRequests(1));
    // The baseline is read once the fake has logged a request and before the first change, so that
    // traffic from before does not count against the changes.
    const size_t sent = Fake->Requests().size();

    auto fresh = std::make_unique<TInfo2Item>(nullptr);
    fresh->SetID(QStringLiteral("webmail"));
    TInfo2Item* created = view->DoCreateNewEntry(&working.Passwords(), std::move(fresh));
    ASSERT_NE(created, nullptr);
    imap->SetPass(QStringLiteral("changed"));
    view->DoUpdateEntry(imap);
    EXPECT_EQ(view->DeleteEntries({router}, true), 1);
    // A request that was merely queued would get its turn here, before the count is compared.
    Pump();

    EXPECT_EQ(Fake->Requests().size(), sent) << "the server saw a frame";
    EXPECT_EQ(working.FindItem(routerId), nullptr);
    const std::vector<std::pair<TOfflineAction, QString>> expected{
        {oaCreate, created->FingerPrint()}, {oaUpdate, imap->FingerPrint()}, {oaDelete, routerId}};
    EXPECT_EQ(Records(*view), expected);
}

// Opens an online tab and an offline copy with an unsaved entry, then lets the sign-off arrive
// inside a dialog's event loop. The dialog and the online tab have to go, while the copy keeps its
// entry and its journal record.
TEST_F(OfflineViewTest, ForcedSignOffClosesDialogsAndOnlineTabsAndKeepsTheOfflineCopy)
{
    TfrmManager& m = Manager();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    auto open = [&](const QString& name, bool offline) {
        auto db = std::make_unique<TPassFile>();
        db->FingerPrint = NewFingerPrint();
        db->Passwords().AddEntry(icPassword)->SetID(QStringLiteral("imap"));
        return OpenServerTab(name, offline, std::move(db));
    };
    ASSERT_NE(open(QStringLiteral("Team.frld"), false), nullptr);
    TMainView* offline = open(QStringLiteral("Copy.frld"), true);
    ASSERT_NE(offline, nullptr);
    auto fresh = std::make_unique<TInfo2Item>(nullptr);
    fresh->SetID(QStringLiteral("unsaved"));
    TInfo2Item* unsaved = offline->DoCreateNewEntry(&offline->Database()->Passwords(), std::move(fresh));
    ASSERT_NE(unsaved, nullptr);
    const QString unsavedId = unsaved->FingerPrint();
    ASSERT_EQ(Tabs(), 2);

    // The sign-off arrives while a dialog of the user is open: the dialog is closed for it.
    fltest::FakePacket signOff;
    signOff.Code = csSignedOff;
    Fake->PushToUser("anna", signOff);
    QDialog dialog(&Main());
    bool timedOut = false;
    QTimer reader;
    // exec() blocks the test, so a timer running in the dialog's own event loop reads the pushed
    // frame.
    QObject::connect(&reader, &QTimer::timeout, &m, [&m] { m.TimerConnectionTimer(); });
    reader.start(20);
    // Ends the test if the sign-off never closes the dialog; the flag tells this close from the
    // expected one.
    QTimer::singleShot(60000, &dialog, [&] {
        timedOut = true;
        dialog.reject();
    });
    {
        // The guard marks a modal dialog as open for the client, which exec() on a plain QDialog
        // does not do by itself.
        TModalDialogGuard modal;
        dialog.exec();
    }
    reader.stop();
    EXPECT_FALSE(timedOut) << "the dialog stayed open";
    // The tab may close only after the dialog's loop has returned, so the test keeps pumping
    // instead of checking at once.
    PumpUntil([&] { return Tabs() == 1 && !ServerSignedOn; }, 10000);
    EXPECT_FALSE(ServerSignedOn);
    ASSERT_EQ(Tabs(), 1) << "only the online tab goes";
    TMainView* kept = dynamic_cast<TMainView*>(Main().ViewOfTab(1));
    // It has to be the same view object, not a tab opened anew: the entry was never saved and
    // exists only in this view's database.
    ASSERT_EQ(kept, offline);
    EXPECT_NE(kept->Database()->FindItem(unsavedId), nullptr);
    EXPECT_EQ(Records(*kept), (std::vector<std::pair<TOfflineAction, QString>>{{oaCreate, unsavedId}}));
}

// Covers a dialog that outlasts the sign-off's attempts to cancel it. The closing of the server's
// tab has to stay pending and happen once the dialog is gone, not be dropped.
TEST_F(OfflineViewTest, ForcedSignOffClosesTheOnlineTabOnceADialogThatIgnoredTheCancelCloses)
{
    TfrmManager& m = Manager();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    auto db = std::make_unique<TPassFile>();
    db->FingerPrint = NewFingerPrint();
    db->Passwords().AddEntry(icPassword)->SetID(QStringLiteral("imap"));
    ASSERT_NE(OpenServerTab(QStringLiteral("Team.frld"), false, std::move(db)), nullptr);
    ASSERT_EQ(Tabs(), 1);
    TfrmMain::LockRetryMsProbe() = 1;
    // The probe is static and outlives the test; the scope guard resets it to 0 even when an
    // ASSERT returns early.
    auto retries = qScopeGuard([] { TfrmMain::LockRetryMsProbe() = 0; });

    // A dialog that stays although it is cancelled, until the sign-off has stopped cancelling it
    // (its time for that is up) and only waits.
    struct TStubbornDialog : QDialog {
        using QDialog::QDialog;
        int Cancels = 0;
        bool Stubborn = true;
        void reject() override
        {
            // Counting the calls shows that the sign-off did try to cancel. While Stubborn holds,
            // the base reject() is skipped and exec() goes on running.
            ++Cancels;
            if (!Stubborn) QDialog::reject();
        }
    } dialog(&Main());
    fltest::FakePacket signOff;
    signOff.Code = csSignedOff;
    Fake->PushToUser("anna", signOff);
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, &m, [&m] { m.TimerConnectionTimer(); });
    reader.start(20);
    TDialogCloser& closer = Main().DialogCloser();
    bool waitedPastItsCancels = false;
    // A zero timer fires once exec() has entered its loop, so this code runs while the dialog is
    // open.
    QTimer::singleShot(0, &dialog, [&] {
        waitedPastItsCancels = fl::WaitPumping(
                                   [&] {
                                       // Read: the link is gone, nothing more to read.
                                       if (dialog.Cancels > 0 && !ServerSignedOn) reader.stop();
                                       // Three things have to hold together: the dialog was
                                       // cancelled at least once, closing the server's tabs is
                                       // still waiting, and the cancelling is over. Checking only
                                       // for the end of the cancelling could succeed before it had
                                       // begun.
                                       return dialog.Cancels > 0 && closer.Waits(TAfterDialogs::CloseServerTabs) &&
                                              !closer.Cancelling(TAfterDialogs::CloseServerTabs);
                                   },
                                   120000) == fl::TWaitResult::Done;
        reader.stop();
        dialog.Stubborn = false;
        // The qualified call goes past the override, so the dialog closes without counting as
        // another cancel.
        dialog.QDialog::reject(); // its user closes it at last
    });
    {
        TModalDialogGuard modal;
        dialog.exec();
    }
    reader.stop();
    ASSERT_TRUE(waitedPastItsCancels) << "the sign-off gave up waiting for the dialog";
    EXPECT_FALSE(ServerSignedOn);
    PumpUntil([&] { return Tabs() == 0; }, 10000);
    EXPECT_EQ(Tabs(), 0) << "the online tab stayed open after the dialog closed";
}

// The server signs the user off while the client locks (a later start's -lock, the session's
// lock): read just before the lock or while the lock's own requests wait, the sign-off closes
// the server's tab, and the local database locks.
TEST_F(OfflineViewTest, ForcedSignOffAndALockAtTheSameMomentCloseTheServerTabAndLockTheRest)
{
    // The two flags give four combinations: who reads the sign-off, the test before the lock or
    // the lock's own requests, and which way the lock is started.
    const struct {
        const char* Name;
        bool ReadByTheLock; // the sign-off arrives while the lock's own requests wait
        bool ByLaterStart;
    } cases[] = {{"sign-off read, then -lock", false, true},
                 {"sign-off read, then session lock", false, false},
                 {"sign-off read by the requests of the -lock", true, true},
                 {"sign-off read by the requests of the session lock", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each round ends signed off with a locked view, so the next one drops the window and
        // clears the global flag. The manager is fetched again because a reference from the last
        // round must not be reused.
        Frm.reset();
        ServerSignedOn = false;
        TfrmManager& m = Manager();
        ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"),
                                      QStringLiteral("secret")));
        Main().ShowMainWindow();
        auto db = std::make_unique<TPassFile>();
        db->FingerPrint = NewFingerPrint();
        db->Passwords().AddEntry(icPassword)->SetID(QStringLiteral("imap"));
        ASSERT_NE(OpenServerTab(QStringLiteral("Team.frld"), false, std::move(db)), nullptr);
        TCurFile local;
        local.DisplayFileName = Path(QStringLiteral("local.frld"));
        local.LocalFileName = local.DisplayFileName;
        local.Location = flLocal;
        local.FileType = ftFRLD;
        Main().InitializeTab(local);
        TMainView* localView = View();
        ASSERT_NE(localView, nullptr);
        auto localDb = std::make_unique<TPassFile>();
        localDb->FingerPrint = NewFingerPrint();
        ASSERT_TRUE(localView->LoadWorkingFile(local, localDb));
        ASSERT_EQ(Tabs(), 2);

        auto lock = [&] {
            // The instance command takes the way of a later start with -lock; the other call is
            // the session's lock.
            if (c.ByLaterStart) Main().WMInstanceCommand(1);
            else Main().LockForSession();
        };
        fltest::FakePacket signOff;
        signOff.Code = csSignedOff;
        Fake->PushToUser("anna", signOff);
        if (c.ReadByTheLock) {
            // Only waits until the fake has sent the frame. Nothing here lets the client read it,
            // so it is still unread when lock() starts.
            ASSERT_TRUE(Fake->WaitQueueEmpty());
        } else {
            PumpUntil(
                [&] {
                    m.TimerConnectionTimer();
                    return !ServerSignedOn;
                },
                20000);
            ASSERT_FALSE(ServerSignedOn);
        }
        lock();
        // Closing the tab and locking may finish in either order, so the wait covers both, and
        // also a lock that is still pending.
        PumpUntil([&] { return Tabs() == 1 && localView->IsLocked() && !Main().LockPending(); }, 20000);
        EXPECT_FALSE(ServerSignedOn);
        ASSERT_EQ(Tabs(), 1) << "the signed-off server's tab stayed";
        EXPECT_EQ(Main().ViewOfTab(1), static_cast<IDatabaseView*>(localView));
        EXPECT_TRUE(localView->IsLocked());
    }
}

// Sends pushes that must be ignored, then one valid update that removes an entry, then a delete
// that has to wait for a dialog. The phases share one view, so each starts from what the last one
// left.
TEST_F(OfflineViewTest, HostilePushesLeaveTheOpenViewAsItWas)
{
    TfrmManager& m = Manager();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    // Mail (Work, imap, smtp) and router at the top.
    auto fixture = std::make_unique<TPassFile>();
    fixture->FingerPrint = NewFingerPrint();
    TInfo2Item* mailItem = fixture->Passwords().AddEntry(icPassword);
    mailItem->SetIsGroup(true);
    mailItem->SetID(QStringLiteral("Mail"));
    mailItem->SubItems().SetID(QStringLiteral("Mail"));
    TInfo2Item* workItem = mailItem->SubItems().AddEntry(icPassword);
    workItem->SetIsGroup(true);
    workItem->SetID(QStringLiteral("Work"));
    workItem->SubItems().SetID(QStringLiteral("Work"));
    for (const char* name : {"imap", "smtp"}) mailItem->SubItems().AddEntry(icPassword)->SetID(QString::fromLatin1(name));
    fixture->Passwords().AddEntry(icPassword)->SetID(QStringLiteral("router"));
    // The tree was put together by hand, so its index is rebuilt before entries are looked up by
    // fingerprint.
    fixture->RebuildIndex();
    const QString mailId = mailItem->FingerPrint(), workId = workItem->FingerPrint();
    // Work was added to Mail first and is item 0, so imap is item 1 and smtp item 2. The
    // fingerprints are kept because the fixture is handed to the view next.
    const QString imapId = mailItem->SubItems()[1]->FingerPrint(), smtpId = mailItem->SubItems()[2]->FingerPrint();
    TMainView* view = OpenServerTab(QStringLiteral("Team.frld"), false, std::move(fixture));
    ASSERT_NE(view, nullptr);
    TPassFile& db = *view->Database();
    TInfo2Item* imap = db.FindItem(imapId);
    ASSERT_NE(imap, nullptr);
    // The user may not read the Work folder: what is created in it stays out.
    db.FindItem(workId)->SetAccessDenyFlag(arRead | arUse);

    // A pushed entry travels as the bytes of a database that holds just this entry.
    auto oneEntry = [](const TInfo2Item& item) {
        TPassFile holder;
        holder.Passwords().Add()->Assign(item);
        return holder.SaveToBytes(false, TKey256{});
    };
    // The change is made on a copy, so "hijacked" can reach the view's entry only through a push
    // that was applied.
    TInfo2Item changed(nullptr);
    changed.Assign(*imap);
    changed.SetPass(QStringLiteral("hijacked"));
    const QByteArray stream = oneEntry(changed);
    TInfo2Item hidden(nullptr);
    hidden.SetID(QStringLiteral("hidden"));
    // Text names the database and Data2 the object: the entry to update, move or delete, or the
    // folder for a new one. Data holds the entry's bytes, or for a move the fingerprint of the
    // target folder.
    auto packet = [](uint32_t code, const QByteArray& text, const QByteArray& data, const QString& data2) {
        fltest::FakePacket p;
        p.Code = code;
        p.Text = text;
        p.Data = data;
        p.Data2 = data2.toUtf8();
        return p;
    };
    const QByteArray name = "Team.frld";
    struct Case {
        const char* Name;
        fltest::FakePacket Packet;
    };
    // The first five vary the valid update used further down: another database, an unknown
    // fingerprint, one that is not the streamed entry's, no bytes, half the bytes. Moving Mail
    // into Work would make a cycle, as Work lies inside Mail, and the last one names a folder
    // where an entry is expected.
    const std::vector<Case> cases = {
        {"unknown database", packet(csUpdateItem, "Other.frld", stream, imapId)},
        {"unknown object", packet(csUpdateItem, name, stream, QStringLiteral("{NOT-THERE}"))},
        {"fingerprint mismatch", packet(csUpdateItem, name, stream, mailId)},
        {"no database", packet(csUpdateItem, name, QByteArray(), imapId)},
        {"cut short", packet(csUpdateItem, name, stream.left(stream.size() / 2), imapId)},
        {"folder into its own child", packet(csMoveItem, name, workId.toUtf8(), mailId)},
        {"unreadable entry created", packet(csCreateItem, name, oneEntry(hidden), workId)},
        {"folder deleted as an entry", packet(csEntryDeleted, name, QByteArray(), mailId)},
    };
    // One dump serves all the cases, since none may change anything; it is taken after the access
    // flag on Work was set.
    const QStringList before = fltest::CanonicalDump(db);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake->PushToUser("anna", c.Packet);
        // The push has to be read before the comparison, or an unchanged dump would prove nothing.
        Drain();
        EXPECT_EQ(fltest::CanonicalDump(db), before);
    }

    // An update that leaves an entry the user may neither use nor read takes it out of the view.
    imap->SetAccessDenyFlag(arRead | arUse);
    // Name, bytes and fingerprint fit together this time, so the update is accepted. The entry
    // leaves the view, and the imap pointer must not be used from here on.
    Fake->PushToUser("anna", packet(csUpdateItem, name, stream, imapId));
    Drain();
    EXPECT_EQ(db.FindItem(imapId), nullptr);

    // While a dialog (the entry's editor) is open, a pushed delete waits, then applies.
    const QStringList during = fltest::CanonicalDump(db);
    {
        // The guard alone stands for the open editor. The frame is read by Drain() but stays in
        // the client's queue, so the count is 1 and the dump does not change.
        TModalDialogGuard editor;
        Fake->PushToUser("anna", packet(csEntryDeleted, name, QByteArray(), smtpId));
        Drain();
        EXPECT_EQ(fltest::CanonicalDump(db), during);
        EXPECT_EQ(m.Client().QueuedPushes(), 1);
    }
    // With the guard gone the queue empties from the event loop, without another push from the
    // server.
    PumpUntil([&] { return m.Client().QueuedPushes() == 0; }, 10000);
    EXPECT_EQ(db.FindItem(smtpId), nullptr);
    EXPECT_NE(db.FindItem(mailId), nullptr);
}

// Deletes the folder on display in four combinations, online or offline and to the bin or for
// good, and checks that the list moves to the top level without a leftover row of the folder.
TEST_F(OfflineViewTest, ADeletedFolderLeavesItsParentsListAtOnceOnlineAndOffline)
{
    TfrmManager& m = Manager();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    // The reason dialog is answered by clicking its OK button, so the deletion goes on without a
    // user. The presenter is static and is taken back at the end.
    TfrmConfirmReason::SetPresenter([](TfrmConfirmReason& f) {
        f.btnOK->click();
        return f.result();
    });
    for (const bool offline : {false, true}) {
        // With 1000 deleted items to keep, the folder goes to the bin; with 0 nothing is kept and
        // it is gone for good.
        for (const int keep : {1000, 0}) {
            SCOPED_TRACE(std::string(offline ? "offline" : "online") + (keep ? ", to the bin" : ", for good"));
            // Mail (imap) beside router and smtp at the top; the server holds the same.
            auto db = std::make_unique<TPassFile>();
            db->FingerPrint = NewFingerPrint();
            db->RecycleKeepNumber = keep;
            TInfo2Item* mail = db->Passwords().AddEntry(icPassword);
            mail->SetIsGroup(true);
            mail->SetID(QStringLiteral("Mail"));
            mail->SubItems().SetID(QStringLiteral("Mail"));
            mail->SubItems().AddEntry(icPassword)->SetID(QStringLiteral("imap"));
            for (const char* name : {"router", "smtp"})
                db->Passwords().AddEntry(icPassword)->SetID(QString::fromLatin1(name));
            db->RebuildIndex();
            const QString mailId = mail->FingerPrint();
            // The fake gets the same database, so the online delete names a folder that it holds.
            // The bytes are taken before db is moved into the tab.
            Fake->SetDatabase(QStringLiteral("Team.frld"), db->SaveToBytes(false, TKey256{}));
            TMainView* view = OpenServerTab(QStringLiteral("Team.frld"), offline, std::move(db));
            ASSERT_NE(view, nullptr);
            TMainViewDisplay* d = view->Display;
            TPassFile& working = *view->Database();
            const QModelIndex node = d->FindFolderNode(&working.FindItem(mailId)->SubItems());
            ASSERT_TRUE(node.isValid());
            // The folder has to be both the current node and the one listed, because the action
            // works on the selection and the test is about a list whose folder disappears.
            // UpdateActions() then enables the action for it.
            d->vtFolders->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
            d->ShowFolderNode(node);
            view->UpdateActions();
            QAction* del = view->Action(QStringLiteral("acDeleteGroup"));
            ASSERT_TRUE(del && del->isEnabled());
            del->trigger();
            // The search covers only the main tree: a folder moved to the bin has left it,
            // although the database may still hold the folder.
            PumpUntil([&] { return !working.FindItemIn(working.Passwords(), mailId); }, 10000);
            Drain();
            ASSERT_EQ(working.FindItemIn(working.Passwords(), mailId), nullptr) << Shown.join('|').toStdString();
            // The top level is listed as it is now: router and smtp, nothing of Mail.
            EXPECT_EQ(d->ActiveInfoItems(), &working.Passwords());
            // Counts router and smtp; Mail or its imap would make it more.
            EXPECT_EQ(d->FTotal(), 2);
            QStringList rows;
            // Returning true keeps the walk going, and rows without an entry are skipped. The
            // names are sorted because the order on display does not matter here.
            d->EntryModel()->Walk([&](const QModelIndex& index) {
                if (const TInfo2Item* item = d->EntryModel()->ItemAt(index))
                    rows << item->ID();
                return true;
            });
            rows.sort();
            EXPECT_EQ(rows, (QStringList{QStringLiteral("router"), QStringLiteral("smtp")}));
            // With the modified mark cleared there is nothing to save when the tab closes, and the
            // next round starts without it.
            view->SetModified(false);
            Main().CloseFrame(view);
            Pump();
        }
    }
    TfrmConfirmReason::SetPresenter(nullptr);
}
