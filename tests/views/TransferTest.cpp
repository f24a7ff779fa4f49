// Cut, copy, paste and duplicate of entries and folders: within one view and between the views
// of two real databases, refusals, the cut mark and the one case that reaches the clipboard.
#include "EntryOpsEnv.h"

#include "views/flViewLookups.h"
#include "views/flViewModels.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <tuple>

#include "services/flProgress.h"
#include <QLabel>
#include <QPushButton>

namespace {
// The list owns the new item, and the returned pointer is a plain reference to it. The item is not
// put into the file's index here; a caller that needs it found by fingerprint calls AddToIndex
// afterwards.
TInfo2Item* AddTransferEntry(TInfo2Items& list, const QString& name, const QString& pass, TInfoClass kind = icPassword)
{
    TInfo2Item* e = list.AddEntry(kind);
    e->SetID(name);
    e->SetPass(pass);
    return e;
}
} // namespace

// Shared ground for the transfer tests: OpenSource builds the source database in A, and a test
// that needs a target opens a second view after the cut or copy. From then on Db() gives the
// target's file, so the source is reached through A->WorkingFile(). The pending transfer is read
// through static functions of TMainView, so one list serves both views.
class TransferTest : public EntryOpsTest {
protected:
    // The pending transfer is not tied to this fixture object, so it is ended here before the base
    // class clears up, or it could reach into the next test. A is null when a test finished with
    // EndRound.
    void TearDown() override
    {
        if (View())
            View()->FinalizeCopyCut();
        if (A)
            A->SetModified(false);
        EntryOpsTest::TearDown();
    }
    // Brings a view's tab to the front and focuses its entry list (or tree).
    void Focus(TMainView* view, bool tree = false)
    {
        auto* tabs = Main().PageControl();
        // The view sits somewhere inside a tab page, so the page is found by ancestry rather than
        // by comparing widgets directly.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(view))
                tabs->setCurrentIndex(i);
        // Qt gives keyboard focus to a widget only in a visible, active window, so showing and
        // activating come before setFocus, and events are pumped before the result is checked.
        Main().show();
        Main().activateWindow();
        // The focused widget decides what cut and copy act on: the tree stands for the selected
        // folder, the list for the selected entries. The cast gives both branches of the
        // conditional a common type.
        QWidget* w = tree ? static_cast<QWidget*>(view->Display->vtFolders) : view->Display->vtEntries;
        w->setFocus();
        Pump();
        // A failed ASSERT leaves this helper and not the calling test, which then runs on with a
        // failure already recorded.
        ASSERT_TRUE(w->hasFocus());
    }
    // Runs a command the way a user would, so a missing or disabled action gives false and nothing
    // happens. True means that the action was triggered, not that it changed anything: a paste
    // refused for lack of export rights still returns true.
    bool TriggerOn(TMainView* view, const char* name)
    {
        // The enabled state depends on selection, focus and the pending transfer, which the tests
        // have just changed, so it is refreshed before it is read.
        view->UpdateActions();
        QAction* a = view->Action(QString::fromLatin1(name));
        if (!a || !a->isEnabled())
            return false;
        a->trigger();
        return true;
    }
    // An item that has no row in the list now shown counts as unmarked, because an invalid node
    // gives false.
    bool Marked(TMainView* view, const TInfo2Item* item)
    {
        const QModelIndex node = view->Display->FindEntryNode(item);
        return node.isValid() && node.data(TEntryListModel::CutOrCopyRole).toBool();
    }
    // A: "Entry 0".."Entry 2" and a folder "Work" holding "Mail" and a document "Scan".
    void OpenSource(const QString& name = QStringLiteral("a.frld"))
    {
        A = Open(name, 3);
        ASSERT_NE(A, nullptr);
        Work = AddFolder(Db()->Passwords(), QStringLiteral("Work"));
        Mail = AddTransferEntry(Work->SubItems(), QStringLiteral("Mail"), QStringLiteral("m41l"));
        AddTransferEntry(Work->SubItems(), QStringLiteral("Scan"), QString(), icDocument);
        // The folder and its entries were put straight into the lists, so each is indexed by hand;
        // lookups by fingerprint such as FindItem rely on it.
        Db()->AddToIndex(Work);
        for (const auto& sub : Work->SubItems())
            Db()->AddToIndex(sub.get());
        // Gives "Entry 0" exactly one history record. Later checks build on it: a copy must arrive
        // with a count of 0, a moved entry with 1.
        Top(QStringLiteral("Entry 0"))->AddToHistory(Top(QStringLiteral("Entry 0"))->HistoryItems());
        // The model was changed behind the view's back, so the tree is rebuilt before a folder is
        // selected in it.
        A->BuildTree();
        SelectFolder(&Db()->Passwords());
    }
    // Answers each error state of the progress window once (Ignore or Cancel) and records it.
    void AnswerErrors(QTimer& timer, QStringList& errors, bool ignore)
    {
        // The paste runs inside trigger() and returns when it is finished, so the answer has to
        // come from a timer that fires while the paste handles events. The list is captured by
        // reference and must outlive the timer; the tests declare it first for that reason.
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&errors, ignore] {
            TfrmProgress* w = ProgressWindow();
            if (!w || !w->btnIgnore->isVisible())
                return;
            // The window shows one error until the answer is seen.
            const QString text = w->Label1->text() + QStringLiteral(" | ") + w->Label2->text();
            // A tick that sees the text recorded last takes it for the same error and does not
            // click again. Two failures in a row therefore need different texts, which the item's
            // name in Label2 provides.
            if (!errors.isEmpty() && errors.last() == text)
                return;
            errors << text;
            (ignore ? w->btnIgnore : w->btnCancel)->click();
        });
        timer.start();
    }
    // Ends a round of a table: nothing left to save, a fresh main window next time.
    void EndRound(TMainView* other)
    {
        // The other view may be null or A itself, as in the rounds of a table that work within one
        // view. The flags are cleared while the window still exists.
        if (other)
            other->SetModified(false);
        A->SetModified(false);
        Frm.reset();
        // The view went with the window, and TearDown tests this pointer before using it.
        A = nullptr;
    }
    TMainView* A = nullptr;
    // Work and Mail point into the source file of the current round. EndRound does not clear them,
    // so they are valid again only after the next OpenSource.
    TInfo2Item* Work = nullptr;
    TInfo2Item* Mail = nullptr;
};

TEST_F(TransferTest, CopyBetweenTwoDatabasesKeepsValuesGivesNewFingerprintsAndUniqueNames)
{
    OpenSource();
    TInfo2Item* e0 = Top(QStringLiteral("Entry 0"));
    const QString finger0 = e0->FingerPrint();
    // Custom icons travel by name: found in the target, or the kind's default.
    Db()->IconItems().Add()->Name = QStringLiteral("Logo");
    Db()->IconItems().Add()->Name = QStringLiteral("Missing");
    // In the source, "Logo" has index 0 and "Missing" index 1. The target gets "Other" at 0 and
    // "logo" at 1, so an index carried over unchanged would show the wrong picture.
    for (auto [item, name, index] : {std::tuple{e0, "Logo", 0}, std::tuple{Mail, "Missing", 1}}) {
        item->SetImageCustom(true);
        item->SetImageName(QString::fromLatin1(name));
        item->SetImageIndex(index);
    }
    SelectEntries({e0, Work});
    Focus(A);
    ASSERT_TRUE(TriggerOn(A, "acCopy"));
    EXPECT_TRUE(TMainView::TransferPending());
    EXPECT_EQ(TMainView::CopyCutSourceView(), A);
    EXPECT_TRUE(Marked(A, e0));
    EXPECT_FALSE(Marked(A, Top(QStringLiteral("Entry 1"))));
    A->SetModified(false);

    TMainView* b = Open(QStringLiteral("b.frld"), 2);
    ASSERT_NE(b, A);
    Db()->IconItems().Add()->Name = QStringLiteral("Other");
    Db()->IconItems().Add()->Name = QStringLiteral("logo");
    SelectFolder(&Db()->Passwords());
    Focus(b);
    ASSERT_TRUE(TriggerOn(b, "acPaste"));
    // "Entry 0" exists in B: the copy takes the next free name.
    TInfo2Item* copy = Db()->Passwords().Find(QStringLiteral("Entry 0 (2)"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetPass(), QStringLiteral("secret 0"));
    EXPECT_NE(copy->FingerPrint(), finger0);
    // The source entry has one history record from OpenSource; a copy starts without any.
    EXPECT_EQ(copy->HistoryCount(), 0);
    EXPECT_EQ(Db()->FindItem(copy->FingerPrint()), copy);
    TInfo2Item* work = Db()->Passwords().Find(QStringLiteral("Work"));
    ASSERT_NE(work, nullptr);
    // The folder came with its entries but without the document.
    ASSERT_EQ(work->SubItems().Count(), 1);
    EXPECT_EQ(work->SubItems()[0]->GetPass(), QStringLiteral("m41l"));
    // "Logo" was 0 in the source and matches "logo" at 1 in the target, so the name is compared
    // without regard to case. "Missing" has no match there, so the copied Mail loses its custom
    // flag.
    EXPECT_EQ(copy->ImageIndex(), 1);
    EXPECT_TRUE(copy->ImageCustom());
    EXPECT_FALSE(work->SubItems()[0]->ImageCustom());
    EXPECT_NE(work->SubItems()[0]->FingerPrint(), Mail->FingerPrint());
    EXPECT_TRUE(b->Modified());
    // The source is untouched; the list and the marks are gone.
    EXPECT_EQ(A->WorkingFile()->FindItem(finger0), e0);
    // Mail and the document are both still in the source folder, although only Mail was copied.
    EXPECT_EQ(Work->SubItems().Count(), 2);
    EXPECT_FALSE(TMainView::TransferPending());
    EXPECT_FALSE(Marked(A, e0));
    // Pasting again does nothing.
    EXPECT_FALSE(TriggerOn(b, "acPaste"));
}

TEST_F(TransferTest, CutThenPasteMovesKeepsFingerprintsAndClearsTheMark)
{
    OpenSource();
    TInfo2Item* e1 = Top(QStringLiteral("Entry 1"));
    const QString finger = e1->FingerPrint();
    // Within one view: into the folder.
    SelectEntries({e1});
    Focus(A);
    ASSERT_TRUE(TriggerOn(A, "acCut"));
    EXPECT_TRUE(Marked(A, e1));
    // The folder selected at the time of the paste is the target, so choosing it between cut and
    // paste is what directs the move.
    SelectFolder(&Work->SubItems());
    ASSERT_TRUE(TriggerOn(A, "acPaste"));
    EXPECT_EQ(e1->Collection(), &Work->SubItems());
    EXPECT_EQ(Db()->FindItem(finger), e1);
    EXPECT_EQ(Db()->Passwords().Find(QStringLiteral("Entry 1")), nullptr);
    EXPECT_FALSE(TMainView::TransferPending());
    EXPECT_FALSE(Marked(A, e1));

    // Between two local databases: the very item moves, with its fingerprint and history.
    SelectFolder(&Db()->Passwords());
    TInfo2Item* e0 = Top(QStringLiteral("Entry 0"));
    SelectEntries({e0});
    Focus(A);
    ASSERT_TRUE(TriggerOn(A, "acCut"));
    A->SetModified(false);
    TMainView* b = Open(QStringLiteral("b.frld"), 1);
    SelectFolder(&Db()->Passwords());
    Focus(b);
    ASSERT_TRUE(TriggerOn(b, "acPaste"));
    // A move between local files hands over the object itself, so e0 stays a valid pointer and
    // must be the very item the target's index returns.
    TInfo2Item* moved = Db()->FindItem(e0->FingerPrint());
    ASSERT_EQ(moved, e0);
    // The target was opened with an "Entry 0" of its own, so the moved item is renamed on arrival
    // while its fingerprint stays the same.
    EXPECT_EQ(moved->ID(), QStringLiteral("Entry 0 (2)"));
    EXPECT_EQ(moved->HistoryCount(), 1);
    EXPECT_EQ(A->WorkingFile()->FindItem(e0->FingerPrint()), nullptr);
    EXPECT_TRUE(A->Modified());
    EXPECT_TRUE(b->Modified());
}

TEST_F(TransferTest, FolderIntoItselfIsSkippedAndCutItemDeletedMeanwhileIsSkipped)
{
    int asked = 0;
    const auto savedProbe = TMainViewDisplay::ConfirmProbe();
    // The probe answers yes to each confirmation and counts it; the comma expression increments
    // first and then yields true. It is reached through a static reference and captures a local,
    // so the saved one is put back once the folder moves are done.
    TMainViewDisplay::ConfirmProbe() = [&asked](QWidget*, const QString&) { return ++asked, true; };
    OpenSource();
    TInfo2Item* inner = AddFolder(Work->SubItems(), QStringLiteral("Inner"));
    TInfo2Item* deep = AddFolder(inner->SubItems(), QStringLiteral("Deep"));
    Db()->AddToIndex(inner);
    Db()->AddToIndex(deep);
    A->BuildTree();
    // Cut "Inner" from the tree, paste into itself and into its own sub-folder: skipped.
    for (TInfo2Item* into : {inner, deep}) {
        SelectFolder(&inner->SubItems());
        Focus(A, true);
        ASSERT_TRUE(TriggerOn(A, "acCut"));
        SelectFolder(&into->SubItems());
        Focus(A, true);
        ASSERT_TRUE(TriggerOn(A, "acPaste"));
        EXPECT_EQ(inner->Collection(), &Work->SubItems());
        EXPECT_EQ(deep->Collection(), &inner->SubItems());
        // A skipped paste still ends the transfer, which is why each round has to cut again.
        EXPECT_FALSE(TMainView::TransferPending());
    }
    // Into the top level it goes, with everything in it.
    SelectFolder(&inner->SubItems());
    Focus(A, true);
    ASSERT_TRUE(TriggerOn(A, "acCut"));
    SelectFolder(&Db()->Passwords());
    Focus(A, true);
    ASSERT_TRUE(TriggerOn(A, "acPaste"));
    EXPECT_EQ(inner->Collection(), &Db()->Passwords());
    EXPECT_EQ(deep->Collection(), &inner->SubItems());
    EXPECT_EQ(Db()->FindItem(deep->FingerPrint()), deep);
    EXPECT_GE(asked, 1); // a folder with content is moved only when confirmed
    TMainViewDisplay::ConfirmProbe() = savedProbe;

    // A cut entry freed before the paste is looked up by fingerprint and skipped.
    SelectFolder(&Db()->Passwords());
    TInfo2Item* e2 = Top(QStringLiteral("Entry 2"));
    TInfo2Item* e1 = Top(QStringLiteral("Entry 1"));
    SelectEntries({e1, e2});
    Focus(A);
    ASSERT_TRUE(TriggerOn(A, "acCut"));
    A->DeleteInfoItem(e2);
    A->BuildTree();
    SelectFolder(&Work->SubItems());
    ASSERT_TRUE(TriggerOn(A, "acPaste"));
    EXPECT_EQ(e1->Collection(), &Work->SubItems());
    // Mail, the document and "Entry 1" make three; "Inner" left for the top level earlier, and the
    // deleted "Entry 2" adds nothing.
    EXPECT_EQ(Work->SubItems().Count(), 3);
    EXPECT_EQ(Db()->FindItem(e1->FingerPrint()), e1);
}

TEST_F(TransferTest, PasteIntoRefusingTargetLeavesBothSidesUnchanged)
{
    struct Case {
        const char* Name;
        bool Cut;
        int Refusal; // 0 read-only file, 1 no insert right
    };
    const Case cases[] = {{"copy, read-only", false, 0}, {"cut, read-only", true, 0},
                          {"copy, no insert", false, 1}, {"cut, no insert", true, 1}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ++round;
        // Each round uses its own file name, so it starts from a new database instead of the one
        // the round before left behind.
        OpenSource(QStringLiteral("a%1.frld").arg(round));
        TInfo2Item* e0 = Top(QStringLiteral("Entry 0"));
        const QString finger = e0->FingerPrint();
        SelectEntries({e0});
        Focus(A);
        ASSERT_TRUE(TriggerOn(A, c.Cut ? "acCut" : "acCopy"));
        A->SetModified(false);
        TMainView* b = Open(QStringLiteral("b%1.frld").arg(round), 1);
        ASSERT_NE(Db(), nullptr);
        SelectFolder(&Db()->Passwords());
        Focus(b);
        if (c.Refusal == 0) {
            b->CurFile.IsReadOnly = true;
        } else {
            Db()->AccessPolicy = true;
            Db()->CanInsert = false;
        }
        // The enabling rule already keeps the refused insert out; the command refuses on its own.
        EXPECT_ANY_THROW(b->acPasteExecute());
        EXPECT_EQ(Db()->Passwords().Count(), 1);
        EXPECT_EQ(A->WorkingFile()->FindItem(finger), e0);
        EXPECT_EQ(e0->Collection(), &A->WorkingFile()->Passwords());
        EXPECT_FALSE(A->Modified());
        EXPECT_FALSE(b->Modified());
        // A refused paste also drops the pending transfer; the user has to cut or copy again.
        EXPECT_FALSE(TMainView::TransferPending());
        b->CurFile.IsReadOnly = false;
        EndRound(b);
    }
}

TEST_F(TransferTest, DuplicateMakesAFreshCopyBesideTheEntry)
{
    OpenSource();
    TInfo2Item* e1 = Top(QStringLiteral("Entry 1"));
    // A count other than zero is needed here to show that the duplicate starts its own at 0
    // instead of taking over the 7.
    e1->SetUsageCount(7);
    SelectEntries({e1});
    ASSERT_TRUE(TriggerOn(A, "acDuplicate"));
    Pump();
    TInfo2Item* copy = Top(QStringLiteral("Entry 1 (2)"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetPass(), QStringLiteral("secret 1"));
    EXPECT_NE(copy->FingerPrint(), e1->FingerPrint());
    EXPECT_EQ(copy->UsageCount(), 0);
    EXPECT_EQ(Db()->FindItem(copy->FingerPrint()), copy);
    EXPECT_EQ(D()->ActiveInfoItem(), copy);
    EXPECT_TRUE(A->Modified());
    // Again: the next free number.
    SelectEntries({e1});
    ASSERT_TRUE(TriggerOn(A, "acDuplicate"));
    EXPECT_NE(Top(QStringLiteral("Entry 1 (3)")), nullptr);
    // Nothing in the recycle bin.
    SelectMode(vmTrash);
    EXPECT_FALSE(TriggerOn(A, "acDuplicate"));
}

TEST_F(TransferTest, SelectedTextOfAnEditBoxGoesToTheClipboardAndNothingElse)
{
    OpenSource();
    SelectEntries({Top(QStringLiteral("Entry 0"))});
    Focus(A);
    QLineEdit* edit = D()->edtSearch;
    edit->setText(QStringLiteral("plain words"));
    edit->setFocus();
    Pump();
    ASSERT_TRUE(edit->hasFocus());
    // Skips the six characters of "plain " and selects the next five, which gives "words". The
    // clipboard is cleared afterwards so that older content cannot make the check pass.
    edit->setSelection(6, 5);
    QGuiApplication::clipboard()->clear();
    // The command looks at the focus: with text selected in an edit box it copies that text and
    // starts no transfer; with the entry list focused it fills the transfer list instead.
    A->acCopyExecute();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("words"));
    EXPECT_FALSE(TMainView::TransferPending());
    // The entry list copies only into the transfer list: the clipboard keeps what it had.
    QGuiApplication::clipboard()->setText(QStringLiteral("someone else's"));
    Focus(A);
    A->acCopyExecute();
    EXPECT_TRUE(TMainView::TransferPending());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("someone else's"));
}

TEST_F(TransferTest, LockingTheSourceViewEmptiesTheTransferList)
{
    OpenSource();
    SelectEntries({Top(QStringLiteral("Entry 0"))});
    Focus(A);
    ASSERT_TRUE(TriggerOn(A, "acCopy"));
    TMainView* b = Open(QStringLiteral("b.frld"), 1);
    A->SetModified(false);
    // Closing the file destroys the items a pending copy refers to, so the list and its source
    // view must be gone before the other view could paste.
    A->ClosePasswordFile();
    EXPECT_FALSE(TMainView::TransferPending());
    EXPECT_EQ(TMainView::CopyCutSourceView(), nullptr);
    SelectFolder(&Db()->Passwords());
    EXPECT_FALSE(TriggerOn(b, "acPaste"));
    EXPECT_EQ(Db()->Passwords().Count(), 1);
}

TEST_F(TransferTest, FailedStepsShowTheErrorStateIgnoreGoesOnCancelEnds)
{
    struct Case {
        const char* Name;
        bool Ignore;
        bool ServerRefuses; // else a document among the entries fails its step
        // Each refused entry raises one error, so Ignore with two entries gives 2 while Cancel
        // stops after the first and gives 1. In the document case two entries arrive and the
        // document alone fails.
        int Errors;
        QStringList Arrived;
    };
    const Case cases[] = {
        {"document, Ignore", true, false, 1, {QStringLiteral("Entry 0"), QStringLiteral("Entry 1")}},
        {"server refuses, Ignore", true, true, 2, {}},
        {"server refuses, Cancel", false, true, 1, {}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ++round;
        OpenSource(QStringLiteral("e%1.frld").arg(round));
        TInfo2Item* doc = AddTransferEntry(Db()->Passwords(), QStringLiteral("Scan"), QString(), icDocument);
        Db()->AddToIndex(doc);
        A->BuildTree();
        SelectFolder(&Db()->Passwords());
        QList<TInfo2Item*> items{Top(QStringLiteral("Entry 0")), Top(QStringLiteral("Entry 1"))};
        if (!c.ServerRefuses)
            items << doc;
        SelectEntries(items);
        Focus(A);
        A->acCopyExecute();
        ASSERT_TRUE(TMainView::TransferPending());
        TMainView* b = Open(QStringLiteral("f%1.frld").arg(round), 0);
        SelectFolder(&Db()->Passwords());
        Focus(b);
        if (c.ServerRefuses) {
            // The target was opened as a local file and is switched to a server location just
            // before the paste, so that inserts go through the recording manager, whose refusal is
            // set on the next line.
            b->CurFile.Location = flFRDServer;
            Server.Accept = false;
        }
        QStringList errors;
        QTimer answer;
        AnswerErrors(answer, errors, c.Ignore);
        ASSERT_TRUE(TriggerOn(b, "acPaste"));
        answer.stop();
        ASSERT_EQ(errors.size(), c.Errors) << J(errors);
        const QString expected = c.ServerRefuses ? QStringLiteral("Server says no.")
                                                 : QStringLiteral("Copying documents is not supported.");
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error copying entry | "))) << J(errors);
        EXPECT_TRUE(errors[0].contains(expected)) << J(errors);
        QStringList arrived;
        for (const auto& e : Db()->Passwords())
            arrived << e->ID();
        EXPECT_EQ(J(arrived), J(c.Arrived));
        // However the errors were answered, the paste must end completely: no running flag, no
        // pending list, and the view enabled again.
        EXPECT_FALSE(TMainView::PasteRunning());
        EXPECT_FALSE(TMainView::TransferPending());
        EXPECT_TRUE(b->isEnabled());
        Server.Accept = true;
        b->CurFile.Location = flLocal;
        EndRound(b);
    }
}

TEST_F(TransferTest, PasteFromADatabaseWithoutExportRightIsRefused)
{
    OpenSource();
    TInfo2Item* e0 = Top(QStringLiteral("Entry 0"));
    SelectEntries({e0});
    Focus(A);
    ASSERT_TRUE(TriggerOn(A, "acCopy"));
    A->WorkingFile()->AccessPolicy = true;
    // Sets every right except the bit 0x200, giving 0xFFFFFDFF, so the refusal can come from that
    // one bit alone.
    A->WorkingFile()->AccessRights = 0xFFFFFFFFu & ~0x200u;
    TMainView* b = Open(QStringLiteral("b.frld"), 1);
    SelectFolder(&Db()->Passwords());
    Focus(b);
    Asked.clear();
    // The action stays enabled and the refusal is reported as a message, so the trigger succeeds
    // although nothing is pasted.
    ASSERT_TRUE(TriggerOn(b, "acPaste"));
    EXPECT_TRUE(J(Asked).find("Export of entries is disabled in Ferrolock Keep Enterprise Server.") != std::string::npos)
        << J(Asked);
    EXPECT_EQ(Db()->Passwords().Count(), 1);
    EXPECT_FALSE(b->Modified());
    EXPECT_FALSE(TMainView::TransferPending());
    A->WorkingFile()->AccessPolicy = false;
}

namespace {
// Records each move and answers with Accept without touching the items. A null target is written
// as "-", since there is no ID to read.
class MovingManager : public RecordingManager {
public:
    bool MoveItem(const TCurFile&, TInfo2Item* item, TInfo2Item* target) override
    {
        Calls << QStringLiteral("MoveItem %1 %2").arg(item->ID(), target ? target->ID() : QStringLiteral("-"));
        return Accept;
    }
};
} // namespace

TEST_F(TransferTest, ServerEndsMoveThroughTheManager)
{
    MovingManager server;
    SetEditingManager(&server);
    struct Case {
        const char* Name;
        bool TwoViews;
        bool Accept;
        QStringList Calls;
    };
    const Case cases[] = {
        {"one server database", false, true, {QStringLiteral("EnsureConnected"), QStringLiteral("MoveItem Entry 0 Work")}},
        {"one server database, refused", false, false,
         {QStringLiteral("EnsureConnected"), QStringLiteral("MoveItem Entry 0 Work")}},
        {"server to local", true, true, {}},
        {"server to local, delete refused", true, false, {}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ++round;
        OpenSource(QStringLiteral("s%1.frld").arg(round));
        A->CurFile.Location = flFRDServer;
        server.Calls.clear();
        server.Accept = c.Accept;
        TInfo2Item* e0 = Top(QStringLiteral("Entry 0"));
        const QString finger = e0->FingerPrint();
        SelectEntries({e0});
        Focus(A);
        ASSERT_TRUE(TriggerOn(A, "acCut"));
        TMainView* target = A;
        if (c.TwoViews) {
            target = Open(QStringLiteral("t%1.frld").arg(round), 0);
            SelectFolder(&Db()->Passwords());
            Focus(target);
        } else {
            SelectFolder(&Work->SubItems());
        }
        QStringList errors;
        QTimer answer;
        AnswerErrors(answer, errors, true);
        ASSERT_TRUE(TriggerOn(target, "acPaste"));
        answer.stop();
        TPassFile* from = A->WorkingFile();
        if (!c.TwoViews) {
            EXPECT_EQ(J(server.Calls), J(c.Calls));
            // The local move must wait for the manager's answer: accepted, the entry sits in the
            // folder; refused, it is still at the top level. In both cases it stays indexed under
            // its old fingerprint.
            EXPECT_EQ(e0->Collection(), c.Accept ? &Work->SubItems() : &from->Passwords());
            EXPECT_EQ(from->FindItem(finger), e0);
        } else {
            // A copy with a new fingerprint arrives; the server deletes the source.
            TInfo2Item* copy = target->WorkingFile()->Passwords().Find(QStringLiteral("Entry 0"));
            ASSERT_NE(copy, nullptr) << J(server.Calls) << target->WorkingFile()->Passwords().Count();
            EXPECT_NE(copy->FingerPrint(), finger);
            EXPECT_TRUE(server.Calls.contains(QStringLiteral("DeleteItems %1 [Moving to another database]").arg(finger)))
                << J(server.Calls);
            // A refused delete leaves the entry in both databases.
            EXPECT_EQ(from->FindItem(finger) != nullptr, !c.Accept);
        }
        EXPECT_FALSE(TMainView::TransferPending());
        A->CurFile.Location = flLocal;
        EndRound(target);
    }
    // The manager above is a local object that ends with this function, so the fixture's own one
    // is installed again before that.
    SetEditingManager(&Server);
}

TEST_F(TransferTest, AFolderHoldingADocumentStaysInItsDatabase)
{
    const auto savedProbe = TMainViewDisplay::ConfirmProbe();
    TMainViewDisplay::ConfirmProbe() = [](QWidget*, const QString&) { return true; };
    OpenSource();
    const int before = Work->SubItems().Count();
    SelectEntries({Work, Top(QStringLiteral("Entry 2"))});
    Focus(A);
    ASSERT_TRUE(TriggerOn(A, "acCut"));
    TMainView* b = Open(QStringLiteral("b.frld"), 0);
    SelectFolder(&Db()->Passwords());
    Focus(b);
    QStringList errors;
    QTimer answer;
    AnswerErrors(answer, errors, true);
    ASSERT_TRUE(TriggerOn(b, "acPaste"));
    answer.stop();
    // A cut folder with a document is refused as a whole, with a single error for the folder,
    // whereas a copied folder arrives without the document. Ignore then lets "Entry 2" go on.
    EXPECT_EQ(J(errors), J({QStringLiteral("Error moving entry | Work\r\nCopying documents is not supported.")}));
    // The folder and its content stay; the other entry moved.
    EXPECT_EQ(A->WorkingFile()->FindItem(Work->FingerPrint()), Work);
    EXPECT_EQ(Work->SubItems().Count(), before);
    EXPECT_EQ(Db()->Passwords().Count(), 1);
    EXPECT_NE(Db()->Passwords().Find(QStringLiteral("Entry 2")), nullptr);
    TMainViewDisplay::ConfirmProbe() = savedProbe;
}

TEST_F(TransferTest, ManyCollidingNamesGetTheSameFreeNamesOneAfterAnother)
{
    // Each pasted item takes the first free name given the ones placed before it; the copies of a
    // cut or copied run of "Dup"s in every case after the target's own names.
    const QStringList sources = {QStringLiteral("Dup"), QStringLiteral("dup"), QStringLiteral("Dup (2)"),
                                 QStringLiteral("DUP"), QString(), QStringLiteral("Dup %1")};
    int round = 0;
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "copy");
        ++round;
        OpenSource(QStringLiteral("n%1.frld").arg(round));
        QHash<QString, QString> sourceName; // by password, which every copy keeps
        QList<TInfo2Item*> picked;
        // Six names used in turn over 36 items give each name six times, so later items collide
        // with the target's names and with items placed just before them.
        for (int i = 0; i < 36; ++i) {
            const QString name = sources[i % sources.size()];
            const QString pass = QStringLiteral("p%1").arg(i);
            TInfo2Item* e = AddTransferEntry(Db()->Passwords(), name, pass);
            Db()->AddToIndex(e);
            sourceName.insert(pass, name);
            picked << e;
        }
        A->BuildTree();
        SelectFolder(&Db()->Passwords());
        SelectEntries(picked);
        Focus(A);
        ASSERT_TRUE(TriggerOn(A, cut ? "acCut" : "acCopy"));
        TMainView* b = Open(QStringLiteral("m%1.frld").arg(round), 0);
        TInfo2Items& target = Db()->Passwords();
        for (const QString& name : {QStringLiteral("Dup"), QStringLiteral("DUP (3)"), QStringLiteral("dup (2) (2)")})
            AddTransferEntry(target, name, QString());
        const int own = target.Count();
        b->BuildTree();
        SelectFolder(&target);
        Focus(b);
        ASSERT_TRUE(TriggerOn(b, "acPaste"));
        ASSERT_EQ(target.Count(), own + int(picked.size()));
        // The same names one after another through GetUniqueEntryName on a list of their own.
        TPassFile scratch;
        for (int i = 0; i < own; ++i)
            scratch.Passwords().Add()->SetID(target[i]->ID());
        QStringList expected, got;
        // The target's own three names come first, so pasted items start at index 3, and their
        // order there is the order in which they were named.
        for (int i = own; i < target.Count(); ++i) {
            // A copy is named while it already sits, unnamed, in the list; a moved item is not.
            TInfo2Item* fresh = cut ? nullptr : scratch.Passwords().Add();
            const QString name = TInfo2Items::GetUniqueEntryName(&scratch.Passwords(), sourceName.value(target[i]->GetPass()));
            (fresh ? fresh : scratch.Passwords().Add())->SetID(name);
            expected << name;
            got << target[i]->ID();
        }
        EXPECT_EQ(J(got), J(expected));
        // Guards against a run without real collisions: numbering must have climbed to 9, and an
        // empty name must have been numbered too.
        EXPECT_TRUE(expected.contains(QStringLiteral("Dup (9)")) && expected.contains(QStringLiteral(" (2)")))
            << J(expected);
        EndRound(b);
    }
}

// Cancel in the progress window skips every remaining item, copying or moving: what was placed
// before the press stays, nothing after it arrives, and the source keeps all the rest.
TEST_F(TransferTest, CancelSkipsEveryRemainingItem)
{
    constexpr int kItems = 500;
    // A clock that moves 10 ms per item: the window is drawn (and Cancel can come in) at every
    // fifth item, however fast the machine.
    qint64 now = 0;
    TProgressPacer::Clock() = [&now] { return now += 10; };
    struct TRestore {
        // The clock refers to a local variable, so it has to be removed on each way out, a failed
        // ASSERT included. The guard is declared after that variable and is therefore destroyed
        // before it.
        ~TRestore() { TProgressPacer::Clock() = nullptr; }
    } restore;
    int round = 0;
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "copy");
        ++round;
        A = Open(QStringLiteral("many%1.frld").arg(round), kItems);
        ASSERT_NE(A, nullptr);
        TPassFile* source = Db();
        const QList<TInfo2Item*> picked = TopEntries(0, kItems);
        QStringList fingers;
        for (const TInfo2Item* e : picked)
            fingers << e->FingerPrint();
        SelectFolder(&source->Passwords());
        SelectEntries(picked);
        Focus(A);
        ASSERT_TRUE(TriggerOn(A, cut ? "acCut" : "acCopy"));
        TMainView* b = Open(QStringLiteral("into%1.frld").arg(round), 0);
        TInfo2Items& target = Db()->Passwords();
        SelectFolder(&target);
        Focus(b);

        // Pressed from a timer once the window shows the third item or a later one.
        int placedAtPress = -1;
        QTimer press;
        press.setInterval(0);
        QObject::connect(&press, &QTimer::timeout, [&] {
            TfrmProgress* w = ProgressWindow();
            // Label2 shows the item number while copying or moving; text that is not a number
            // converts to 0 and so simply waits for the next tick.
            if (placedAtPress >= 0 || !w || w->Label2->text().toInt() < 3)
                return;
            placedAtPress = target.Count();
            w->btnCancel->click();
        });
        press.start();
        ASSERT_TRUE(TriggerOn(b, "acPaste"));
        press.stop();

        ASSERT_GT(placedAtPress, 0) << "pressed after the first items";
        EXPECT_GE(target.Count(), placedAtPress);
        // An item already being handled may still be finished. With 4 placed at the press, the end
        // count may be 4 or 5, but not 6.
        EXPECT_LE(target.Count(), placedAtPress + 1) << "at most the item in hand after the press";
        int inSource = 0;
        for (const QString& finger : fingers)
            if (TInfo2Item* e = source->FindItem(finger)) {
                ++inSource;
                EXPECT_EQ(e->Collection(), &source->Passwords());
            }
        // After a cut the two sides must add up to 500, so no item is lost or doubled. After a
        // copy the source keeps all 500, whatever number arrived.
        if (cut) {
            // Each item is on exactly one side.
            EXPECT_EQ(inSource + target.Count(), kItems);
            for (int i = 0; i < target.Count(); ++i)
                EXPECT_TRUE(fingers.contains(target[i]->FingerPrint()));
        } else {
            EXPECT_EQ(inSource, kItems);
            EXPECT_EQ(source->Passwords().Count(), kItems);
        }
        EXPECT_EQ(ProgressWindow(), nullptr);
        EndRound(b);
    }
}
