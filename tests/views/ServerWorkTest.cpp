// Commands on a server database's view that wait for the fake enterprise server between their
// steps, and commands whose dialog's OK was just pressed: a close or a lock that comes while such
// a command runs follows once it has returned, and a refused update leaves its entry as the
// server holds it.
#include "../server_users/FakeServerViewTest.h"

#include "editor/flChangeType.h"
#include "editor/flDocumentEntry.h"
#include "editor/flGroupProperties.h"
#include "editor/flImagesEditor.h"
#include "editor/flListEditor.h"
#include "editor/flNewModPassword.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryFileSeams.h"

#include "../support/PumpEvents.h"
#include "../support/PickedDocument.h"
#include "../support/SentMouse.h"
#include "platform/flDateTime.h"
#include "server/flServerCodes.h"
#include "services/flTaskDialog.h"
#include "shell/flPageControlMain.h"
#include "views/flMainViewDisplay.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

using namespace fl::server;

class ServerWorkTest : public FakeServerViewTest {
protected:
    static constexpr const char* kRegenerateQuestion =
        "This generates new passwords for the selected entries. Are you sure you want to continue?";

    void SetUp() override
    {
        FakeServerViewTest::SetUp();
        if (HasFatalFailure()) return;
        // Thirty entries with passwords and a folder to move them into.
        Team.FingerPrint = NewFingerPrint();
        Team.KDFType = kdfPBKDF2;
        Team.KDFIterations = 1000;
        for (int i = 0; i < 30; ++i) {
            TInfo2Item* e = Team.Passwords().AddEntry(icPassword);
            e->SetID(QStringLiteral("Entry %1").arg(i, 2, 10, QLatin1Char('0')));
            e->SetPass(QStringLiteral("Pw-%1-abcdefgh").arg(i));
            e->SetCDate(fl::EncodeDateTime(2020, 1, 2, 3, 4, 5));
            e->SetEDate(fl::EncodeDateTime(2030, 6, 7, 8, 9, 10));
            e->SetAuthor(QStringLiteral("bert"));
        }
        TInfo2Item* target = Team.Passwords().AddEntry(icPassword);
        target->SetID(QStringLiteral("Target"));
        target->SetIsGroup(true);
        Fake->SetDatabase(QStringLiteral("Team.frle"), Team.SaveToBytes(false, TKey256{}));
        Options().StoreServerFile = false;
        Main().resize(900, 500);
        Main().show();
    }
    static constexpr const char* kSaveQuestion = "Do you want to save the changes?";
    // The regeneration's question is answered Yes, a close's save question Save; everything else
    // shown is recorded.
    int Present(TTaskDialog& d) override
    {
        if (d.Text == QLatin1String(kRegenerateQuestion)) return int(mrYes);
        Shown << (d.Title.isEmpty() ? d.Text : d.Title);
        return d.Title == QLatin1String(kSaveQuestion) ? int(mrYes) : int(mrOk);
    }

    // Signed on, the database open online in the only tab, its top level shown.
    TMainView* OpenOnline()
    {
        if (!ServerSignedOn &&
            !Manager().ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"),
                                       QStringLiteral("secret")))
            return nullptr;
        Main().OpenFileObject(ServerRecord());
        Pump();
        TMainView* view = View();
        if (!view || !view->IsLoaded() || Tabs() != 1) return nullptr;
        ShowFolder(view, &view->WorkingFile()->Passwords());
        return view;
    }
    void ShowFolder(TMainView* view, const TInfo2Items* folder)
    {
        TMainViewDisplay* d = view->Display;
        const QModelIndex node = d->FindFolderNode(folder);
        ASSERT_TRUE(node.isValid());
        d->vtFolders->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
        d->ShowFolderNode(node);
    }
    // Selects the entries (not the folder) of the list, the list focused as after a click.
    void SelectAllEntries(TMainView* view)
    {
        std::vector<TInfo2Item*> entries;
        for (const auto& item : view->WorkingFile()->Passwords())
            if (!item->IsGroup()) entries.push_back(item.get());
        SelectEntries(view, entries);
    }
    void SelectEntries(TMainView* view, const std::vector<TInfo2Item*>& entries)
    {
        TMainViewDisplay* d = view->Display;
        d->vtEntries->selectionModel()->clearSelection();
        QModelIndex first;
        for (TInfo2Item* item : entries) {
            const QModelIndex node = d->FindEntryNode(item);
            ASSERT_TRUE(node.isValid());
            d->vtEntries->selectionModel()->select(node, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            if (!first.isValid()) first = node;
        }
        d->vtEntries->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        // A tab opened just before may still post its own focus: the list takes it back until
        // it holds it.
        PumpUntil(
            [&] {
                if (d->vtEntries->hasFocus()) return true;
                Main().activateWindow();
                d->vtEntries->setFocus();
                return false;
            },
            10000);
        ASSERT_TRUE(d->vtEntries->hasFocus());
    }
    bool Trigger(TMainView* view, const char* name)
    {
        view->UpdateActions();
        QAction* a = view->Action(QString::fromLatin1(name));
        if (!a || !a->isEnabled()) return false;
        a->trigger();
        return true;
    }

    // The at-th request of that code waits in the fake until its release. Every request of that
    // code is answered with success and not applied, so the fake keeps its copy of the database.
    void HoldReply(uint32_t code, int at)
    {
        Fake->SetHandler(code, [](const fltest::FakePacket&) { return fltest::FakeReply{}; });
        Fake->HoldAnswers(code, 60000, at);
    }
    // Once the held request arrived, act runs (on this thread, the command still waiting) and the
    // answer is released.
    void WhenHeld(QTimer& poll, const std::function<void()>& act)
    {
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [this, &poll, act] {
            if (!Fake->AnswerHeld()) return;
            poll.stop();
            act();
            Fake->ReleaseAnswers();
        });
        poll.start();
    }

    // Position of the last request of that code in the fake's log; -1 when none.
    int LastAt(uint32_t code) const
    {
        const std::vector<fltest::FakePacket> log = Fake->Requests();
        for (int i = int(log.size()) - 1; i >= 0; --i)
            if ((log[size_t(i)].Code & 0xFFFFFF) == code) return i;
        return -1;
    }
    // The lock or close asked while a command holds its database: right after its dialog's OK
    // on a local database, or while it waits for the server.
    // AWay: 0 Lock all, 1 File > Lock, 2 File > Close.
    void LockOrCloseDuringCommands(bool server, int AWay);
    TPassFile Team;
};

// While "Regenerate password" or a cut-and-paste move waits for the server, the tab's close
// button, File > Close or File > Lock is used. The view stays until the command has returned
// (nothing touches a freed view); then the tab closes or the view locks, with no message. The
// regeneration stops between two whole entries at the request; the move finishes its items.
TEST_F(ServerWorkTest, CloseOrLockWhileACommandWaitsForTheServerFollowsOnceItReturned)
{
    struct TWay {
        const char* Name;
        std::function<void(TMainView*)> Act;
        bool Locks;
    };
    const TWay ways[] = {
        {"the tab's close button",
         [this](TMainView*) {
             auto* bar = dynamic_cast<TTabControlStyleHookMain*>(Main().PageControl()->tabBar());
             SendClick(bar, bar->CloseButtonRect(1).center());
         },
         false},
        {"File > Close", [](TMainView* v) { v->Action(QStringLiteral("acClose"))->trigger(); }, false},
        {"File > Lock", [](TMainView* v) { v->Action(QStringLiteral("acLock"))->trigger(); }, true},
    };
    struct TCommand {
        const char* Name;
        uint32_t HeldCode; // its third request of this code is held
        bool Regenerate;
    };
    const TCommand commands[] = {
        {"Regenerate password", csUpdateItem, true},
        {"cut and paste into a folder", csMoveItem, false},
    };
    for (const TCommand& command : commands)
        for (const TWay& way : ways) {
            SCOPED_TRACE(std::string(command.Name) + ", then " + way.Name);
            Shown.clear();
            TMainView* view = OpenOnline();
            ASSERT_NE(view, nullptr) << Shown.join('|').toStdString();
            TPassFile* db = view->WorkingFile();
            TInfo2Item* target = db->Passwords().Find(QStringLiteral("Target"));
            ASSERT_NE(target, nullptr);
            std::vector<std::pair<TInfo2Item*, QString>> before;
            for (const auto& item : db->Passwords())
                if (!item->IsGroup()) before.emplace_back(item.get(), item->GetPass());
            SelectAllEntries(view);
            if (!command.Regenerate) {
                ASSERT_TRUE(Trigger(view, "acCut"));
                ShowFolder(view, &target->SubItems());
            }

            HoldReply(command.HeldCode, 3);
            bool acted = false;
            bool busy = false;
            QTimer poll;
            WhenHeld(poll, [&] {
                busy = view->IsBusy();
                way.Act(view);
                acted = true;
            });
            const size_t updates = Logged(csUpdateItem);
            const size_t moves = Logged(csMoveItem);
            ASSERT_TRUE(Trigger(view, command.Regenerate ? "acRegeneratePassword" : "acPaste"));
            poll.stop();
            Fake->ReleaseAnswers();
            ASSERT_TRUE(acted) << "the command never waited for its third reply";
            EXPECT_TRUE(busy) << "the request came while the command ran";
            // The command has returned with its view whole; what was asked follows now.
            ASSERT_EQ(Tabs(), 1);
            EXPECT_FALSE(view->IsLocked());
            EXPECT_EQ(view->WorkingFile(), db);
            const int lastStep = LastAt(command.Regenerate ? csUnlockItem : csMoveItem);
            if (command.Regenerate) {
                // Three entries got new passwords (the held one last), the others none.
                EXPECT_EQ(Logged(csUpdateItem) - updates, 3u);
                int changed = 0;
                for (size_t i = 0; i < before.size(); ++i) {
                    const bool isNew = before[i].first->GetPass() != before[i].second;
                    changed += isNew;
                    EXPECT_EQ(isNew, i < 3) << before[i].first->ID().toStdString();
                }
                EXPECT_EQ(changed, 3);
            } else {
                // The move goes on to its last item.
                EXPECT_EQ(target->SubItems().Count(), int(before.size()));
                EXPECT_EQ(Logged(csMoveItem) - moves, before.size());
            }
            if (way.Locks) {
                PumpUntil([&] { return view->IsLocked(); }, 10000);
                ASSERT_TRUE(view->IsLocked());
                EXPECT_EQ(Tabs(), 1);
                EXPECT_EQ(Shown, QStringList()) << "no error of the lock";
                Main().CloseFrame(view);
                Pump();
            } else {
                PumpUntil([&] { return Tabs() == 0; }, 10000);
                EXPECT_EQ(Tabs(), 0);
                PumpUntil([&] { return LastAt(csCloseFile) > lastStep; }, 10000);
                EXPECT_GT(LastAt(csCloseFile), lastStep) << "the server heard of the close after the command";
                EXPECT_EQ(Shown, QStringList());
            }
            ASSERT_EQ(Tabs(), 0);
            // The fake kept its copy (the held requests changed nothing there): the next round
            // opens the same database.
            Fake->SetHandler(command.HeldCode, nullptr);
        }
}

// An update the server refuses in the middle of "Regenerate password" ends the run with the
// server's text and leaves that entry exactly as the server holds it: password, history, change
// and expiry dates, author. The entries before it keep their new passwords, those after it their
// old ones.
TEST_F(ServerWorkTest, ARefusedUpdateDuringRegenerationPutsTheWholeEntryBack)
{
    TMainView* view = OpenOnline();
    ASSERT_NE(view, nullptr);
    TInfo2Items& top = view->WorkingFile()->Passwords();
    TInfo2Item* refused = top.Find(QStringLiteral("Entry 02"));
    ASSERT_NE(refused, nullptr);
    // Already one version in its history.
    refused->AddToHistory(refused->HistoryItems());
    fltest::FakeRule rule;
    rule.Code = csUpdateItem;
    rule.Fingerprint = refused->FingerPrint();
    Fake->AddRule(rule);
    struct TState {
        QString Pass;
        int History;
        QString Previous;
        TDateTime Changed, Expires;
        QString Author;
    };
    auto state = [](const TInfo2Item* e) {
        return TState{e->GetPass(), e->HistoryCount(), e->HistoryCount() ? e->HistoryItems()[0]->GetPass() : QString(),
                      e->CDate(), e->EDate(), e->Author()};
    };
    const TState was = state(refused);
    const QString firstWas = top.Find(QStringLiteral("Entry 00"))->GetPass();
    const QString laterWas = top.Find(QStringLiteral("Entry 03"))->GetPass();
    SelectAllEntries(view);
    ASSERT_TRUE(Trigger(view, "acRegeneratePassword"));
    // The server's refusal, said once.
    EXPECT_EQ(Shown.size(), 1) << Shown.join('|').toStdString();
    const TState now = state(refused);
    EXPECT_EQ(now.Pass, was.Pass);
    EXPECT_EQ(now.History, was.History);
    EXPECT_EQ(now.Previous, was.Previous);
    EXPECT_EQ(now.Changed, was.Changed);
    EXPECT_EQ(now.Expires, was.Expires);
    EXPECT_EQ(now.Author, was.Author);
    EXPECT_NE(top.Find(QStringLiteral("Entry 00"))->GetPass(), firstWas);
    EXPECT_EQ(top.Find(QStringLiteral("Entry 03"))->GetPass(), laterWas);
    EXPECT_EQ(Fake->LockHolder(refused->FingerPrint()), QByteArray()) << "the entry was unlocked";
}

// File > Lock all while "Regenerate password" waits for the server's reply to its third update,
// with a local database and another, idle database of the server open in the other tabs. The
// regeneration finishes that entry (its update and unlock reach the server), every view locks,
// and only then is the client signed off, not by the idle server view's own lock: the run's last
// requests do not fail for want of a session, so no message comes.
TEST_F(ServerWorkTest, LockAllWhileRegenerationWaitsSignsOffOnceTheViewLocked)
{
    const QString local = Write({QStringLiteral("Home.frle"), 0, QStringLiteral("pw")});
    Main().OpenFileObject(LocalRecord(local));
    Pump();
    Login(QStringLiteral("pw"));
    Pump();
    TMainView* other = View();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->IsLoaded());
    ASSERT_TRUE(Manager().ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"),
                                          QStringLiteral("secret")));
    Fake->SetDatabase(QStringLiteral("Idle.frle"), Fake->Database(QStringLiteral("Team.frle")));
    Main().OpenFileObject(ServerRecord(QStringLiteral("Idle.frle")));
    Pump();
    TMainView* idle = View();
    ASSERT_EQ(Tabs(), 2);
    ASSERT_NE(idle, other);
    ASSERT_TRUE(idle->IsLoaded()) << Shown.join('|').toStdString();
    Main().OpenFileObject(ServerRecord());
    Pump();
    TMainView* view = View();
    ASSERT_EQ(Tabs(), 3);
    ASSERT_NE(view, idle);
    ASSERT_TRUE(view->IsLoaded()) << Shown.join('|').toStdString();
    ASSERT_NO_FATAL_FAILURE(ShowFolder(view, &view->WorkingFile()->Passwords()));
    ASSERT_NO_FATAL_FAILURE(SelectAllEntries(view));
    std::vector<std::pair<TInfo2Item*, QString>> before;
    for (const auto& item : view->WorkingFile()->Passwords()) before.emplace_back(item.get(), item->GetPass());

    HoldReply(csUpdateItem, 3);
    const size_t updates = Logged(csUpdateItem);
    const size_t signOffs = Fake->SignOffs().size();
    const int accepted = Fake->Statistics().Accepted;
    QAction* lockAll = Main().Action(QStringLiteral("acLockAll"));
    ASSERT_NE(lockAll, nullptr);
    bool acted = false;
    bool busy = false;
    QTimer poll;
    WhenHeld(poll, [&] {
        busy = view->IsBusy();
        if (lockAll->isEnabled()) {
            lockAll->trigger();
            acted = true;
        }
    });
    ASSERT_TRUE(Trigger(view, "acRegeneratePassword"));
    poll.stop();
    Fake->ReleaseAnswers();
    ASSERT_TRUE(acted) << "Lock all never ran while the third update waited";
    EXPECT_TRUE(busy);
    // The run ended after the entry whose update was held, that one whole.
    EXPECT_EQ(Logged(csUpdateItem) - updates, 3u);
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before[i].first->GetPass() != before[i].second;
    EXPECT_EQ(changed, 3);

    PumpUntil([&] { return view->IsLocked() && Fake->SignOffs().size() > signOffs; }, 10000);
    EXPECT_TRUE(view->IsLocked());
    EXPECT_TRUE(other->IsLocked());
    EXPECT_TRUE(idle->IsLocked());
    EXPECT_EQ(Tabs(), 3);
    EXPECT_FALSE(ServerSignedOn);
    EXPECT_TRUE(Shown.isEmpty()) << "no error of the run or the lock: " << Shown.join('|').toStdString();
    // The server heard the held entry's unlock before the sign-off, on the one connection.
    const std::vector<size_t> ends = Fake->SignOffs();
    ASSERT_EQ(ends.size(), signOffs + 1);
    const int lastUpdate = LastAt(csUpdateItem);
    const int unlock = LastAt(csUnlockItem);
    EXPECT_GT(unlock, lastUpdate);
    EXPECT_GT(int(ends.back()), unlock) << "signed off before the run's last request";
    EXPECT_EQ(Fake->Statistics().Accepted, accepted) << "no new connection after the sign-off";
}

// Lock all while the link is down and the client waits to reconnect: the server view's lock
// leaves the sign-off to Lock all, which still ends the reconnect and forgets the password, so
// no locked client signs on again by itself.
TEST_F(ServerWorkTest, LockAllWhileTheLinkIsDownEndsTheReconnect)
{
    Options().ReconnectAuto = true;
    Options().ReconnectInterval = 3600;
    TMainView* view = OpenOnline();
    ASSERT_NE(view, nullptr) << Shown.join('|').toStdString();
    Fake->CloseConnections();
    PumpUntil([this] { return !ServerSignedOn && Manager().TimerReconnectFLServer->isActive(); }, 10000);
    ASSERT_FALSE(ServerSignedOn);
    ASSERT_TRUE(Manager().TimerReconnectFLServer->isActive());
    // Without a test's seam the wait is the option's whole seconds.
    EXPECT_EQ(Manager().TimerReconnectFLServer->interval(), 3600 * 1000);
    ASSERT_FALSE(Manager().StoredServerPassword().isEmpty());
    QAction* lockAll = Main().Action(QStringLiteral("acLockAll"));
    ASSERT_NE(lockAll, nullptr);
    ASSERT_TRUE(lockAll->isEnabled());
    lockAll->trigger();
    EXPECT_TRUE(view->IsLocked());
    EXPECT_FALSE(Manager().TimerReconnectFLServer->isActive());
    EXPECT_TRUE(Manager().StoredServerPassword().isEmpty());
}

void ServerWorkTest::LockOrCloseDuringCommands(bool server, int AWay)
{
    RegisterEntryEditors();
    RegisterEntryFileRoutines();
    const TPickedDocument picked;
    const auto restore = qScopeGuard([&] {
        SetEntryEditors({});
        SetEntryFileRoutines({});
    });
    const QString local = Write({QStringLiteral("Home.frle"), 0, QStringLiteral("pw")});
    const QByteArray team = Fake->Database(QStringLiteral("Team.frle"));

    // The first entry and the folder "Target" of the top level (made in a local database).
    auto firstEntry = [](TPassFile& db) {
        for (const auto& item : db.Passwords())
            if (!item->IsGroup()) return item.get();
        return static_cast<TInfo2Item*>(nullptr);
    };
    auto target = [](TMainView* view) {
        TPassFile* db = view->WorkingFile();
        TInfo2Item* folder = db->Passwords().Find(QStringLiteral("Target"));
        if (!folder) {
            folder = db->Passwords().AddEntry(icPassword);
            folder->SetID(QStringLiteral("Target"));
            folder->SetIsGroup(true);
            db->AddToIndex(folder);
            view->BuildTree();
        }
        return folder;
    };
    using TFill = std::function<bool(QDialog&)>;
    struct TCommand {
        const char* Name;
        const char* Action;
        uint32_t HeldCode; // the request the command waits for on the server
        bool Local;        // it has a dialog whose OK a local database can follow
        std::function<void(TMainView*)> Select;
        TFill Fill; // types into its dialog and presses OK; false: not its dialog
        std::function<bool(TPassFile&)> Kept;
    };
    const TCommand commands[] = {
        {"Folder > Properties", "acGroupProps", csUpdateFolder, true,
         [&](TMainView* v) {
             TInfo2Item* folder = target(v);
             ShowFolder(v, &folder->SubItems());
         },
         [](QDialog& d) {
             auto* f = dynamic_cast<TfrmGroupProps*>(&d);
             if (!f) return false;
             f->PassIDEdit->setText(QStringLiteral("Renamed"));
             f->bbnOk->click();
             return true;
         },
         [](TPassFile& db) {
             const TInfo2Item* f = db.Passwords().Find(QStringLiteral("Renamed"));
             return f && f->IsGroup();
         }},
        {"a new folder", "acAddGroup", csCreateFolder, false,
         [&](TMainView* v) { ShowFolder(v, &v->WorkingFile()->Passwords()); }, nullptr,
         [](TPassFile& db) {
             int folders = 0;
             for (const auto& item : db.Passwords()) folders += item->IsGroup();
             return folders == 2;
         }},
        {"categories", "acEditCategories", csAddCategory, true, nullptr,
         [](QDialog& d) {
             auto* f = dynamic_cast<TfrmIgnoreSites*>(&d);
             if (!f) return false;
             f->SetLines({QStringLiteral("Mail")});
             d.accept();
             return true;
         },
         [](TPassFile& db) { return db.Categories == QStringList{QStringLiteral("Mail")}; }},
        {"Change type", "acChangeType", csUpdateItem, true,
         [&](TMainView* v) { SelectEntries(v, {firstEntry(*v->WorkingFile())}); },
         [](QDialog& d) {
             auto* f = dynamic_cast<TfrmChangeType*>(&d);
             if (!f) return false;
             f->cbNewType->setCurrentIndex(icCreditCard);
             f->btnOK->click();
             return true;
         },
         [&](TPassFile& db) { return firstEntry(db) && firstEntry(db)->InfoClass() == icCreditCard; }},
        {"a new document", "acAddDocument", csCreateItem, true,
         [&](TMainView* v) { ShowFolder(v, &v->WorkingFile()->Passwords()); },
         [](QDialog& d) {
             auto* f = dynamic_cast<TfrmDocumentEntry*>(&d);
             if (!f) return false;
             f->edtDescription->setText(QStringLiteral("scan (typed).txt"));
             f->btnOK->click();
             return true;
         },
         [](TPassFile& db) { return db.Passwords().Find(QStringLiteral("scan (typed).txt")) != nullptr; }},
        {"the entry editor", "acModify", csUpdateItem, true,
         [&](TMainView* v) { SelectEntries(v, {firstEntry(*v->WorkingFile())}); },
         [](QDialog& d) {
             auto* f = dynamic_cast<TfrmNewModPasswd*>(&d);
             if (!f) return false;
             f->edtDescription->setText(QStringLiteral("Renamed entry"));
             f->btnOK->click();
             return true;
         },
         [](TPassFile& db) { return db.Passwords().Find(QStringLiteral("Renamed entry")) != nullptr; }},
    };
    struct TWay {
        const char* Name;
        std::function<void(TMainView*)> Act;
        bool Locks;
    };
    const TWay ways[] = {
        {"Lock all", [this](TMainView*) { Main().Action(QStringLiteral("acLockAll"))->trigger(); }, true},
        {"File > Lock", [](TMainView* v) { v->Action(QStringLiteral("acLock"))->trigger(); }, true},
        {"File > Close", [](TMainView* v) { v->Action(QStringLiteral("acClose"))->trigger(); }, false},
    };

    const TWay& way = ways[AWay];
    for (const TCommand& command : commands) {
        if (!server && !command.Local) continue;
        {
            SCOPED_TRACE(std::string(command.Name) + (server ? ", server wait, " : ", after OK, ") + way.Name);
            Shown.clear();
            Main().show();
            TMainView* view = nullptr;
            if (server) {
                Fake->SetDatabase(QStringLiteral("Team.frle"), team);
                view = OpenOnline();
            } else {
                Main().OpenFileObject(LocalRecord(local));
                Pump();
                Login(QStringLiteral("pw"));
                Pump();
                view = View();
            }
            ASSERT_TRUE(view && view->IsLoaded()) << Shown.join('|').toStdString();
            TPassFile* db = view->WorkingFile();
            if (command.Select) {
                ASSERT_NO_FATAL_FAILURE(command.Select(view));
            }

            bool acted = false, busy = false;
            auto act = [&] {
                busy = view->IsBusy();
                way.Act(view);
                acted = true;
            };
            // The command's dialog is filled in once it shows; on a local database the way
            // is asked right after its OK, the command still running.
            bool filled = false;
            QTimer dialogs;
            dialogs.setInterval(1);
            QObject::connect(&dialogs, &QTimer::timeout, [&] {
                auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!d || !d->isVisible() || !command.Fill) return;
                dialogs.stop();
                filled = command.Fill(*d);
                if (!server && filled) act();
                if (d->isVisible()) d->reject();
            });
            dialogs.start();
            QTimer poll;
            const size_t sent = Logged(command.HeldCode);
            if (server) {
                Fake->HoldAnswers(command.HeldCode, 60000, 1);
                WhenHeld(poll, act);
            }
            ASSERT_TRUE(Trigger(view, command.Action));
            dialogs.stop();
            poll.stop();
            Fake->ReleaseAnswers();
            EXPECT_TRUE(filled || !command.Fill) << "its dialog never showed";
            ASSERT_TRUE(acted) << "the way was never asked while the command ran";
            EXPECT_TRUE(busy) << "asked while the command ran";
            // The command has returned with its database whole and the change made.
            ASSERT_EQ(Tabs(), 1);
            EXPECT_FALSE(view->IsLocked());
            ASSERT_EQ(view->WorkingFile(), db);
            EXPECT_TRUE(command.Kept(*db));
            if (server) {
                EXPECT_GT(Logged(command.HeldCode), sent) << "the change reached the server";
            }
            if (way.Locks) {
                PumpUntil([&] { return view->IsLocked(); }, 10000);
                ASSERT_TRUE(view->IsLocked());
            } else {
                PumpUntil([&] { return Tabs() == 0; }, 10000);
                ASSERT_EQ(Tabs(), 0);
            }
            const QStringList expected =
                !server && !way.Locks ? QStringList{QString::fromLatin1(kSaveQuestion)} : QStringList();
            EXPECT_EQ(Shown.join('|').toStdString(), expected.join('|').toStdString());
            if (!server) {
                // The lock or the close saved it: the file holds the change.
                Main().show();
                if (!way.Locks) {
                    Main().OpenFileObject(LocalRecord(local));
                    Pump();
                }
                Login(QStringLiteral("pw"));
                Pump();
                ASSERT_TRUE(View() && View()->IsLoaded());
                EXPECT_TRUE(command.Kept(*View()->WorkingFile())) << "in the file";
            }
            Main().CloseFrame(View());
            Pump();
            ASSERT_EQ(Tabs(), 0);
            // Every round starts from the first local file.
            if (!server) {
                ASSERT_FALSE(Write({QStringLiteral("Home.frle"), 0, QStringLiteral("pw")}).isEmpty());
            }
        }
    }
}

// Lock all, File > Lock or File > Close asked right after the OK of folder properties,
// categories, "Change type", a new document's dialog or the entry editor on a local database (the
// command still running), or while the OK (or a new folder) waits for the server's reply (the
// lock cancels the dialog still open): the command finishes with its database whole and keeps
// the change; the lock or close follows once it has returned, and the change is in the file or
// reached the server. One case a way and a place.
class LockOrCloseDuringCommandTest : public ServerWorkTest, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(LockOrCloseDuringCommandTest, FollowsTheCommandAndKeepsTheChange)
{
    LockOrCloseDuringCommands(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

namespace {
// The case's name: the place, then the way.
std::string WayName(const ::testing::TestParamInfo<std::tuple<bool, int>>& info)
{
    static const char* const ways[] = {"LockAll", "Lock", "Close"};
    return std::string(std::get<0>(info.param) ? "ServerWait" : "AfterOk") + ways[std::get<1>(info.param)];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Ways, LockOrCloseDuringCommandTest, ::testing::Combine(::testing::Bool(), ::testing::Range(0, 3)),
                         WayName);
