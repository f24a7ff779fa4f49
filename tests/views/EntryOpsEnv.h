/*
 * The recording manager appends server calls to Calls as lines of text, and the fixture installs
 * it with SetEditingManager and collects task dialogs in Asked. A test can open a file with Open,
 * pick a folder or mode and then entries through the selection models, run a command with Trigger
 * and compare the two lists. Accept, ReasonAnswer and Answer are read at the moment of the call or
 * dialog, so they have to be set before the command runs. TearDown closes the form before it takes
 * the presenter and the manager away.
 */
#pragma once
// A view opened on a real database with fake entry editors, recorded questions and a recording
// server controller, for the entry, folder and recycle-bin commands.
#include "ViewTestEnv.h"
#include "tests/support/PumpEvents.h"
#include "../fakes/RefusingManager.h"

#include "services/WarningStorage.h"
#include "services/flTaskDialog.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryFileSeams.h"
#include "views/flMainViewDisplay.h"

#include <QAction>
#include <string>

// Lists compared as text, so a failure shows the texts.
inline std::string J(const QStringList& list) { return list.join(QStringLiteral("\n")).toStdString(); }

// Records the server steps; answers as told.
class RecordingManager : public RefusingManager {
public:
    QWidget* Widget() override { return nullptr; }
    bool ServerSignedOn() const override { return true; }
    void SelectLocation(int) override {}
    void RefreshLocationStorage(const QString&) override {}
    void ServerLogoff() override {}
    void SetAccentColor(const QString&) override {}
    bool MRUItemToTabFile(const QString&, TCurFile&) override { return false; }
    void EnsureConnected(const TCurFile&) override { Calls << QStringLiteral("EnsureConnected"); }
    // Locking and unlocking succeed whatever Accept says and leave no line in Calls, so Accept =
    // false refuses the step itself, not the lock before it.
    bool LockItem(const TCurFile&, TInfo2Item*) override { return true; }
    bool UnlockItem(const TCurFile&, TInfo2Item*) override { return true; }
    bool CreateItem(const TCurFile&, TInfo2Item* parent, TInfo2Item* item) override
    {
        // A null parent is written as "-", so creating "Entry 0" without a parent gives
        // "CreateItem - Entry 0".
        Calls << QStringLiteral("CreateItem %1 %2").arg(parent ? parent->ID() : QStringLiteral("-"), item->ID());
        return Accept;
    }
    bool UpdateItem(const TCurFile&, TInfo2Item* item) override
    {
        Calls << QStringLiteral("UpdateItem %1").arg(item->ID());
        return Accept;
    }
    bool UpdateFolder(const TCurFile&, TInfo2Item* folder) override
    {
        Calls << QStringLiteral("UpdateFolder %1").arg(folder->ID());
        return Accept;
    }
    bool CreateFolder(const TCurFile&, TInfo2Item* parent, TInfo2Item* folder) override
    {
        Calls << QStringLiteral("CreateFolder %1 %2").arg(parent ? parent->ID() : QStringLiteral("-"), folder->ID());
        return Accept;
    }
    bool RenameFolder(const TCurFile&, TInfo2Item* folder, const QString& name) override
    {
        // The ID is read during the call, so the line shows the old name first only if the caller
        // has not yet changed the folder.
        Calls << QStringLiteral("RenameFolder %1 %2").arg(folder->ID(), name);
        return Accept;
    }
    bool DeleteItems(const TCurFile&, const QStringList& fingers, const QString& reason) override
    {
        // Fingers "a" and "b" with the reason "cleanup" give "DeleteItems a,b [cleanup]"; an empty
        // reason still leaves the brackets.
        Calls << QStringLiteral("DeleteItems %1 [%2]").arg(fingers.join(QLatin1Char(',')), reason);
        return Accept;
    }
    bool MoveToTrash(const TCurFile&, const QStringList& fingers, const QString& reason) override
    {
        Calls << QStringLiteral("MoveToTrash %1 [%2]").arg(fingers.join(QLatin1Char(',')), reason);
        return Accept;
    }
    bool RestoreFromTrash(const TCurFile&, const QStringList& fingers) override
    {
        Calls << QStringLiteral("RestoreFromTrash %1").arg(fingers.join(QLatin1Char(',')));
        return Accept;
    }
    int AskDeleteReason(const QString& text, QString& reason) override
    {
        Calls << QStringLiteral("AskDeleteReason %1").arg(text);
        // The reason is filled in whatever ReasonAnswer is, so only the return value tells the
        // caller whether the user agreed.
        reason = QStringLiteral("cleanup");
        return ReasonAnswer;
    }
    int AskDeleteGroupReason(const QString& text, QString& reason) override
    {
        Calls << QStringLiteral("AskDeleteGroupReason %1").arg(text);
        reason = QStringLiteral("cleanup");
        return ReasonAnswer;
    }
    bool AccessItem(const TCurFile&, TInfo2Item* item) override
    {
        Calls << QStringLiteral("AccessItem %1").arg(item->ID());
        return Accept;
    }
    QString LastServerResponse() const override { return QStringLiteral("Server says no."); }

    QStringList Calls;
    // One flag serves all the steps that return it; a test that wants a later step refused has to
    // change it between commands.
    bool Accept = true;
    int ReasonAnswer = mrYes;
};

class EntryOpsTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            // A dialog titled "Delete" with the text "Sure?" is kept as "Delete | Sure?"; without
            // a title the text stands alone.
            Asked << (d.Title.isEmpty() ? d.Text : d.Title + QStringLiteral(" | ") + d.Text);
            return Answer;
        });
        // The manager is a member of the fixture, so TearDown has to unregister it before the
        // fixture is destroyed.
        SetEditingManager(&Server);
    }
    void TearDown() override
    {
        if (View())
            View()->SetModified(false);
        // The form goes while the presenter is still installed, so a question raised during
        // closing lands in Asked instead of waiting for a user.
        Frm.reset();
        TTaskDialog::SetPresenter(nullptr);
        SetEntryEditors({});
        SetEntryFileRoutines({});
        SetEditingManager(nullptr);
        ViewTest::TearDown();
    }
    // Forgets the top bar and the minimized state a test left behind.
    void ForgetTopBar()
    {
        // The form may already be gone. Events left by freeing the bar are pumped before the
        // factory and the flags are reset.
        if (Frm) Frm->FreeTopBar();
        Pump();
        SetTopBarFactory({});
        SetTopBarRebuilding(false);
        TopBarActive = false;
        IsMinimized = false;
    }
    // A database with entries "Entry 0".. at the top level, opened and shown.
    TMainView* Open(const QString& name, int entries = 4)
    {
        // The default of 4 entries gives "Entry 0" to "Entry 3". The password here must match the
        // one passed to Login below.
        const QString path = Write({name, atPasswordOnly, QStringLiteral("pw"), false, entries});
        Main().OpenFileObject(LocalRecord(path));
        Login(QStringLiteral("pw"));
        Pump();
        return View();
    }
    TMainViewDisplay* D() { return View()->Display; }
    // The window active and the entry list focused, as a user who clicked into it left them.
    void FocusEntryList()
    {
        // Activation and focus arrive through events, so each round tests the state first, asks
        // again if needed and leaves the result to the next round.
        PumpUntil(
            [&] {
                if (Main().isActiveWindow() && D()->vtEntries->hasFocus())
                    return true;
                Main().activateWindow();
                D()->vtEntries->setFocus();
                return false;
            },
            10000);
        // Reports a wait that ran out. A failed ASSERT leaves only this helper, so the calling
        // test goes on unless it checks for fatal failures.
        ASSERT_TRUE(Main().isActiveWindow() && D()->vtEntries->hasFocus());
    }
    TPassFile* Db() { return View()->WorkingFile(); }
    void SelectFolder(const TInfo2Items* collection)
    {
        const QModelIndex node = D()->FindFolderNode(collection);
        ASSERT_TRUE(node.isValid());
        D()->vtFolders->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
        // Shows the node directly, so the entry list does not depend on the selection change
        // alone.
        D()->ShowFolderNode(node);
    }
    void SelectMode(TViewMode mode)
    {
        const QModelIndex node = D()->FindModeNode(mode);
        ASSERT_TRUE(node.isValid());
        D()->vtFolders->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
        D()->ShowFolderNode(node);
    }
    void SelectEntries(const QList<TInfo2Item*>& items)
    {
        D()->vtEntries->selectionModel()->clearSelection();
        for (TInfo2Item* item : items) {
            // Entries are looked up in the list as now shown, so the folder or mode has to be
            // selected first.
            const QModelIndex node = D()->FindEntryNode(item);
            ASSERT_TRUE(node.isValid()) << item->ID().toStdString();
            D()->vtEntries->selectionModel()->select(node, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // NoUpdate makes the first entry current and keeps the whole selection; ClearAndSelect
        // would cut three selected rows to one. An empty list just clears the selection, as
        // first() needs an element.
        if (!items.isEmpty())
            D()->vtEntries->selectionModel()->setCurrentIndex(D()->FindEntryNode(items.first()),
                                                              QItemSelectionModel::NoUpdate);
    }
    // Runs a command as the user would: only when its action is enabled.
    bool Trigger(const char* name)
    {
        // Enabled states are refreshed first, since the selection may have changed. False means an
        // unknown or disabled action; true says only that it was triggered, not that the command
        // succeeded.
        View()->UpdateActions();
        QAction* a = View()->Action(QString::fromLatin1(name));
        if (!a || !a->isEnabled())
            return false;
        a->trigger();
        return true;
    }
    // The view is closed without saving and the file opened again with the password "pw".
    void Reopen(const QString& path)
    {
        View()->SetModified(false);
        // Destroys the old view, so pointers got from it earlier must be fetched again after
        // reopening.
        Frm.reset();
        Main().OpenFileObject(LocalRecord(path));
        Login(QStringLiteral("pw"));
        Pump();
        ASSERT_NE(Db(), nullptr);
    }
    TInfo2Item* Top(const QString& id) { return Db()->Passwords().Find(id); }
    QList<TInfo2Item*> TopEntries(int from, int count)
    {
        QList<TInfo2Item*> items;
        // TopEntries(1, 2) gives "Entry 1" and "Entry 2"; a count of 0 gives an empty list.
        for (int i = from; i < from + count; ++i)
            items << Top(QStringLiteral("Entry %1").arg(i));
        return items;
    }
    // A folder "Old" holding the entry "inside", beside the entry "beside"; at the top of TOP, or
    // NESTED in a folder "Outer". PARENT is the list that holds the folder.
    static TInfo2Item* AddOldFolder(TInfo2Items& top, bool nested, TInfo2Items*& parent)
    {
        // Nested, PARENT becomes the list inside "Outer", which then holds "Old" and "beside";
        // otherwise it is TOP itself.
        parent = nested ? &AddFolder(top, QStringLiteral("Outer"))->SubItems() : &top;
        TInfo2Item* folder = AddFolder(*parent, QStringLiteral("Old"));
        folder->SubItems().AddEntry(icPassword)->SetID(QStringLiteral("inside"));
        parent->AddEntry(icPassword)->SetID(QStringLiteral("beside"));
        return folder;
    }
    static TInfo2Item* AddFolder(TInfo2Items& list, const QString& name)
    {
        TInfo2Item* f = list.AddEntry(icPassword);
        // A folder is an ordinary entry with the group flag set, and its ID serves as its name.
        f->SetIsGroup(true);
        f->SetID(name);
        return f;
    }
    void SetWarning12(bool checked) { dmStorage->WarningStorage->Warnings()[wnRecycleBin]->Checked = checked; }

    QStringList Asked;
    int Answer = mrYes;
    RecordingManager Server;
};
