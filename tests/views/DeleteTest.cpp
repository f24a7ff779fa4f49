// Deleting entries and folders, the recycle bin, trimming and restoring, locally and through
// the server controller.
#include "EntryOpsEnv.h"

#include "model/flCurFile.h"

#include <QBuffer>

#include <algorithm>

namespace {

// These texts are used for several items. A single item has its own wording without a number,
// which the table writes out.
QString Q926(int n) { return QStringLiteral("Are you sure you want to permanently delete these %1 items?").arg(n); }
QString Q926A(int n) { return QStringLiteral("Are you sure you want to move these %1 items to the Recycle Bin?").arg(n); }
} // namespace

// Runs one delete command per row against a newly opened database and checks three things: the
// question asked, where the entries ended up, and whether the view counts as modified.
TEST_F(EntryOpsTest, DeleteTableOfModesSendersBinSizeAndStoredWarning)
{
    enum Where { Normal, Trash, Templates };
    struct Case {
        const char* Name;
        Where Mode;
        const char* Action;
        // Doubles as the switch for the recycle bin: 0 means that there is none, and acDelete then
        // deletes for good.
        int Keep;
        // The stored "don't ask again" choice. It silences the question about moving to the bin,
        // while the rows that delete permanently still expect theirs with the choice set.
        bool Warning12;
        int Answer;
        QString Question; // empty: nobody asked
        // Bin means moved to the recycle bin, Gone means no longer in the database, and Kept means
        // that the answer No left everything in place.
        enum { Bin, Gone, Kept } Outcome;
        int Count = 2; // entries selected (Entry 0 first)
    };
    const Case cases[] = {
        {"bin, asked", Normal, "acDelete", 1000, false, mrYes, Q926A(2), Case::Bin},
        {"bin, warning 12 set: not asked", Normal, "acDelete", 1000, true, mrYes, QString(), Case::Bin},
        {"bin, answered No", Normal, "acDelete", 1000, false, mrNo, Q926A(2), Case::Kept},
        {"acDeleteComplete", Normal, "acDeleteComplete", 1000, true, mrYes, Q926(2), Case::Gone},
        {"no recycle bin", Normal, "acDelete", 0, true, mrYes, Q926(2), Case::Gone},
        {"permanent, answered No", Normal, "acDelete", 0, false, mrNo, Q926(2), Case::Kept},
        {"in the recycle bin", Trash, "acDelete", 1000, true, mrYes, Q926(2), Case::Gone},
        {"in the templates", Templates, "acDelete", 1000, true, mrYes, Q926(2), Case::Gone},
        {"one to the bin", Normal, "acDelete", 1000, false, mrYes,
         QStringLiteral("Are you sure you want to move this item to the Recycle Bin?"), Case::Bin, 1},
        {"one for good", Normal, "acDeleteComplete", 1000, false, mrYes,
         QStringLiteral("Are you sure you want to permanently delete this item?"), Case::Gone, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Asked.clear();
        Answer = c.Answer;
        SetWarning12(c.Warning12);
        ASSERT_NE(Open(QStringLiteral("table.frld")), nullptr);
        Db()->RecycleKeepNumber = c.Keep;
        QList<TInfo2Item*> items;
        TInfo2Items* home = &Db()->Passwords();
        if (c.Mode == Trash) {
            home = &Db()->TrashCan();
            // The entries are moved into the list under test by hand, before the mode is switched
            // to it, so that the view shows them when they are selected.
            for (TInfo2Item* e : TopEntries(0, 2))
                e->SetCollection(home);
            SelectMode(vmTrash);
        } else if (c.Mode == Templates) {
            home = &Db()->InfoTemplates();
            for (TInfo2Item* e : TopEntries(0, 2))
                e->SetCollection(home);
            SelectMode(vmTemplates);
        } else {
            SelectFolder(home);
        }
        items = {home->Find(QStringLiteral("Entry 0")), home->Find(QStringLiteral("Entry 1"))};
        // Entries deleted for good are freed, so their pointers can't be used afterwards. The
        // fingerprints are taken now to look them up again later.
        const QStringList fingers{items[0]->FingerPrint(), items[1]->FingerPrint()};
        const int binBefore = Db()->TrashCan().Count();
        // Remembers where the second entry lies if it is not selected, so that the checks can tell
        // a neighbour left alone from one deleted along with the first.
        TInfo2Items* const bHome = c.Count == 2 ? nullptr : items[1]->Collection(); // null: b goes with a
        SelectEntries(items.mid(0, c.Count));
        ASSERT_TRUE(Trigger(c.Action));
        EXPECT_EQ(J(Asked), J(c.Question.isEmpty() ? QStringList() : QStringList{c.Question}));
        // The lookup also finds entries in the recycle bin, so a null result means that the entry
        // has really left the database.
        TInfo2Item* a = Db()->FindItem(fingers[0]);
        TInfo2Item* b = Db()->FindItem(fingers[1]);
        switch (c.Outcome) {
        case Case::Bin:
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->Collection(), &Db()->TrashCan());
            EXPECT_EQ(b->Collection(), bHome ? bHome : &Db()->TrashCan());
            EXPECT_TRUE(View()->Modified());
            break;
        case Case::Gone:
            EXPECT_EQ(a, nullptr);
            // True in two cases: both entries were selected and both are gone, or one was selected
            // and the other still exists.
            EXPECT_EQ(b == nullptr, bHome == nullptr);
            // Deleting inside the bin shrinks it, here from 2 to 0. In the other modes the count
            // must stay, or the entries would have gone to the bin on the way.
            EXPECT_EQ(Db()->TrashCan().Count(), c.Mode == Trash ? binBefore - c.Count : binBefore);
            EXPECT_TRUE(View()->Modified());
            break;
        case Case::Kept:
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->Collection(), home);
            // After No the view must be as unmodified as it was after opening.
            EXPECT_FALSE(View()->Modified());
            break;
        }
        // The list lets go of what it showed.
        EXPECT_FALSE(D()->FindEntryNode(a).isValid() && c.Outcome != Case::Kept);
        // The change is dropped and the form closed, so that the next row opens its own database
        // with nothing carried over.
        View()->SetModified(false);
        Frm.reset();
    }
    // The choice is stored outside the form and would otherwise keep later tests from being asked.
    SetWarning12(false);
}

// Deletes one folder with the recycle bin on, then four without it. Each of the four is tried with
// No and then with Yes on the same folder, so the refusal must leave it fully usable.
TEST_F(EntryOpsTest, DeletingAFolderAsksOnlyWithoutRecycleBin)
{
    ASSERT_NE(Open(QStringLiteral("folders.frld")), nullptr);
    TInfo2Item* empty = AddFolder(Db()->Passwords(), QStringLiteral("Empty"));
    // Holds nothing but another empty folder. It gets the short question, so a folder counts as
    // empty as long as there is no entry at any depth.
    TInfo2Item* hollow = AddFolder(Db()->Passwords(), QStringLiteral("Hollow"));
    AddFolder(hollow->SubItems(), QStringLiteral("Inner"));
    // The count in the question goes through all levels and includes folders: entry "a", the
    // folder "Sub" and entry "b" inside it make 3.
    TInfo2Item* full = AddFolder(Db()->Passwords(), QStringLiteral("Full"));
    full->SubItems().AddEntry(icPassword)->SetID(QStringLiteral("a"));
    TInfo2Item* sub = AddFolder(full->SubItems(), QStringLiteral("Sub"));
    sub->SubItems().AddEntry(icPassword)->SetID(QStringLiteral("b"));
    // A name that looks like a placeholder is shown as it is.
    TInfo2Item* percent = AddFolder(Db()->Passwords(), QStringLiteral("50%d %s off"));
    percent->SubItems().AddEntry(icPassword)->SetID(QStringLiteral("c"));
    percent->SubItems().AddEntry(icPassword)->SetID(QStringLiteral("d"));
    // One entry checks the singular, "1 subitem".
    TInfo2Item* single = AddFolder(Db()->Passwords(), QStringLiteral("Single"));
    single->SubItems().AddEntry(icPassword)->SetID(QStringLiteral("e"));
    View()->BuildTree();

    // With the recycle bin: nobody is asked, the folder goes there.
    SelectFolder(&empty->SubItems());
    ASSERT_TRUE(Trigger("acDeleteGroup"));
    EXPECT_TRUE(Asked.isEmpty());
    // The same object now lies in the bin: the folder is moved, not copied and deleted.
    EXPECT_EQ(empty->Collection(), &Db()->TrashCan());
    EXPECT_FALSE(D()->FindFolderNode(&empty->SubItems()).isValid());

    // Without it: the two questions by what the folder holds; No keeps it.
    Db()->RecycleKeepNumber = 0;
    const struct {
        TInfo2Item* Folder;
        QString Question;
    } cases[] = {
        {hollow, QStringLiteral("Do you want to delete the selected folder?")},
        {full, QStringLiteral("The folder \"Full\" is not empty and contains 3 subitems. Are you sure you want to "
                              "delete it?")},
        {percent, QStringLiteral("The folder \"50%d %s off\" is not empty and contains 2 subitems. Are you sure "
                                 "you want to delete it?")},
        {single, QStringLiteral("The folder \"Single\" is not empty and contains 1 subitem. Are you sure you want "
                                "to delete it?")},
    };
    for (const auto& c : cases) {
        // The folder is freed after Yes, so the fingerprint is what the last lookup has to go by.
        const QString finger = c.Folder->FingerPrint();
        Asked.clear();
        Answer = mrNo;
        SelectFolder(&c.Folder->SubItems());
        ASSERT_TRUE(Trigger("acDeleteGroup"));
        EXPECT_EQ(J(Asked), J(QStringList{c.Question}));
        // An ASSERT, because the second round works with the folder's pointer and would be invalid
        // if No had deleted it.
        ASSERT_NE(Db()->FindItem(finger), nullptr);
        Asked.clear();
        Answer = mrYes;
        ASSERT_TRUE(Trigger("acDeleteGroup"));
        EXPECT_EQ(J(Asked), J(QStringList{c.Question}));
        EXPECT_EQ(Db()->FindItem(finger), nullptr);
    }
    // The folder already in the bin was freed by the trimming to 0 as well.
    EXPECT_EQ(Db()->TrashCan().Count(), 0);
}

// Deletes the folder that is currently shown, which forces the view to move on to the parent, and
// then compares the parent's rows, total and status bar with what the parent really holds.
TEST_F(EntryOpsTest, ADeletedFolderLeavesItsParentsListAndCountAtOnce)
{
    SetWarning12(true);
    const struct {
        const char* Name;
        int Keep; // 0: for good
        bool Nested; // the folder lies in another folder, not at the top
    } cases[] = {{"to the bin", 1000, false}, {"for good", 0, false}, {"nested, to the bin", 1000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NE(Open(QStringLiteral("parent.frld"), 3), nullptr);
        Db()->RecycleKeepNumber = c.Keep;
        // Filled in by AddOldFolder with the list that holds the new folder: the top level, or
        // another folder's list if the case is nested.
        TInfo2Items* parent = nullptr;
        TInfo2Item* folder = AddOldFolder(Db()->Passwords(), c.Nested, parent);
        View()->BuildTree();
        SelectFolder(&folder->SubItems());
        ASSERT_TRUE(Trigger("acDeleteGroup"));
        // The parent is shown with what it holds now: no row of the folder, and it is not counted.
        EXPECT_EQ(D()->ActiveInfoItems(), parent);
        // The total must already leave out the deleted folder, without the user selecting the
        // parent again.
        ASSERT_EQ(D()->FTotal(), parent->Count());
        QList<const TInfo2Item*> rows;
        // The walk goes through the whole tree model. Rows without an item are skipped, and
        // returning true keeps it going to the end.
        D()->EntryModel()->Walk([&](const QModelIndex& index) {
            if (const TInfo2Item* item = D()->EntryModel()->ItemAt(index))
                rows << item;
            return true;
        });
        QList<const TInfo2Item*> held;
        for (const auto& item : *parent)
            held << item.get();
        // The display order may differ from the stored order, so both lists are sorted by address.
        // They are then equal if they hold the same items, and a row shown twice would also be
        // noticed.
        std::sort(rows.begin(), rows.end());
        std::sort(held.begin(), held.end());
        EXPECT_EQ(rows, held);
        View()->UpdateStatusBar();
        EXPECT_EQ(Main().StatusPanel(2)->text(),
                  parent->Count() == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(parent->Count()));
        View()->SetModified(false);
        Frm.reset();
    }
    SetWarning12(false);
}

// After Folder > Delete the details panel counts the parent as the status bar does, and a list
// grouped by type keeps no "Folder" heading once the last folder of the parent is gone.
TEST_F(EntryOpsTest, ADeletedFolderLeavesNoOldCountAndNoEmptyHeading)
{
    // Keeps the question about the bin out of the way; the test is about the display after the
    // deletion.
    SetWarning12(true);
    const struct {
        const char* Name;
        const char* Grouping;
        bool Nested;
        bool SecondFolder; // the parent keeps another folder
    } cases[] = {{"by type, the last folder", "acGroupType", false, false},
                 {"by type, nested, the last folder", "acGroupType", true, false},
                 {"by type, another folder stays", "acGroupType", false, true},
                 {"not grouped", "acGroupNone", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NE(Open(QStringLiteral("heading.frld"), 2), nullptr);
        TInfo2Items* parent = nullptr;
        TInfo2Item* folder = AddOldFolder(Db()->Passwords(), c.Nested, parent);
        if (c.SecondFolder)
            AddFolder(*parent, QStringLiteral("Kept"));
        View()->BuildTree();
        // The grouping is chosen while the parent is on show. The view then goes to the folder and
        // has to come back by itself, which is where old headings or counts could survive.
        SelectFolder(parent);
        ASSERT_TRUE(Trigger(c.Grouping));
        SelectFolder(&folder->SubItems());
        ASSERT_TRUE(Trigger("acDeleteGroup"));
        ASSERT_EQ(D()->ActiveInfoItems(), parent);
        // A selection left over from the deleted folder would make the details panel describe that
        // instead of the parent, and the next comparison would be misleading.
        ASSERT_EQ(D()->SelectedEntryCount(), 0) << "the details show the folder's count";
        const QString count =
            parent->Count() == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(parent->Count());
        EXPECT_EQ(D()->lblType->text(), count);
        View()->UpdateStatusBar();
        EXPECT_EQ(Main().StatusPanel(2)->text(), count);
        // Each heading left in the list heads rows; one of folders only while a folder is left.
        QStringList headings, empty;
        const TEntryListModel* list = D()->EntryModel();
        // Top-level rows are enough: a heading is a row without an item and has its entries as
        // children, while an ungrouped list has the items themselves at this level.
        for (int r = 0; r < list->rowCount(); ++r) {
            const QModelIndex row = list->index(r, 0);
            if (list->ItemAt(row))
                continue;
            headings << list->NodeData(row)->GroupCaption;
            // A heading without children is one whose last row was removed while the heading
            // stayed.
            if (list->rowCount(row) == 0)
                empty << headings.last();
        }
        EXPECT_TRUE(empty.isEmpty()) << J(empty);
        // The heading must be there exactly when a second folder remains. In the ungrouped case
        // there are no headings, and both sides are false.
        EXPECT_EQ(headings.contains(QStringLiteral("Folder")), c.SecondFolder) << J(headings);
        Frm.reset();
    }
    SetWarning12(false);
}

// Fills a bin with room for two in two steps. After the first it holds Entry 0; the second adds
// Entry 1, 2 and 3, and the excess is taken from the old end.
TEST_F(EntryOpsTest, TrimmingKeepsTheNewestItems)
{
    SetWarning12(true);
    ASSERT_NE(Open(QStringLiteral("trim.frld"), 5), nullptr);
    Db()->RecycleKeepNumber = 2;
    SelectFolder(&Db()->Passwords());
    SelectEntries({Top(QStringLiteral("Entry 0"))});
    ASSERT_TRUE(Trigger("acDelete"));
    SelectEntries(TopEntries(1, 3));
    ASSERT_TRUE(Trigger("acDelete"));
    // Four went in; the two oldest were dropped at once.
    ASSERT_EQ(Db()->TrashCan().Count(), 2);
    EXPECT_EQ(Db()->TrashCan()[0]->ID(), QStringLiteral("Entry 2"));
    EXPECT_EQ(Db()->TrashCan()[1]->ID(), QStringLiteral("Entry 3"));
    // Trimming works on the bin alone, so the entry that was not deleted is still at the top
    // level.
    EXPECT_NE(Top(QStringLiteral("Entry 4")), nullptr);
    SetWarning12(false);
}

// Deletes four entries of which the third may not be deleted. The command works entry by entry and
// does not roll back, so the refusal splits the selection into two moved and two untouched.
TEST_F(EntryOpsTest, ARefusalAtTheThirdEntryLeavesTwoHandled)
{
    SetWarning12(true);
    ASSERT_NE(Open(QStringLiteral("refuse.frld"), 4), nullptr);
    Db()->AccessPolicy = true;
    Top(QStringLiteral("Entry 2"))->SetAccessDenyFlag(arDelete);
    SelectFolder(&Db()->Passwords());
    // The pointers stay valid to the end, because entries moved to the bin are not freed.
    const QList<TInfo2Item*> items = TopEntries(0, 4);
    SelectEntries(items);
    // The delete right of the third is refused: the action is not even offered for it alone...
    ASSERT_TRUE(Trigger("acDelete"));
    EXPECT_EQ(J(Asked), J(QStringList{QStringLiteral("Deleting of entries is disabled.")}));
    EXPECT_EQ(items[0]->Collection(), &Db()->TrashCan());
    EXPECT_EQ(items[1]->Collection(), &Db()->TrashCan());
    EXPECT_EQ(items[2]->Collection(), &Db()->Passwords());
    EXPECT_EQ(items[3]->Collection(), &Db()->Passwords());
    // ...and what was done is kept.
    EXPECT_TRUE(View()->Modified());
    // The list has to be brought up to date even though the command ended early: the moved entry
    // has lost its row, the one after the refusal still has it.
    EXPECT_TRUE(D()->FindEntryNode(items[3]).isValid());
    EXPECT_FALSE(D()->FindEntryNode(items[0]).isValid());
    SetWarning12(false);
}

// Shows that deleting a document entry merely notes its name in the container, in
// FDocumentsToDrop. The file is not written before a save, so closing without one loses nothing.
TEST_F(EntryOpsTest, DeletedDocumentsStayInTheContainerUntilTheSave)
{
    // The database type that keeps documents needs its own file here, so the test writes, opens
    // and unlocks it step by step instead of calling Open.
    const QString path = Write({QStringLiteral("docs.frle"), atPasswordOnly, QStringLiteral("pw"), false, 1});
    Main().OpenFileObject(LocalRecord(path));
    Login(QStringLiteral("pw"));
    Pump();
    ASSERT_TRUE(View() && View()->IsLoaded());
    ASSERT_EQ(View()->CurFile.FileType, ftFRLE);
    // Two documents: one at the top, one deep inside a folder.
    TInfo2Item* top = Db()->Passwords().AddEntry(icDocument);
    top->SetID(QStringLiteral("top.pdf"));
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Papers"));
    TInfo2Item* inner = AddFolder(folder->SubItems(), QStringLiteral("Inner"));
    TInfo2Item* deep = inner->SubItems().AddEntry(icDocument);
    deep->SetID(QStringLiteral("deep.pdf"));
    // Both documents are stored in the container first, so the comparison at the end covers a file
    // that holds them.
    for (TInfo2Item* doc : {top, deep}) {
        QByteArray bytes("document bytes of " + doc->ID().toUtf8());
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        View()->CurFile.SaveDocumentToDB(*doc, buffer);
    }
    // The names are kept as strings, since the entries they come from are freed further down.
    const QString topMember = top->GetDocumentNameInDB();
    const QString deepMember = deep->GetDocumentNameInDB();
    View()->BuildTree();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are read after the documents were added and before the first deletion, as the
    // reference for the end.
    const QByteArray before = file.readAll();
    file.close();

    // For good at once, and a folder by way of the recycle bin, emptied afterwards.
    SelectFolder(&Db()->Passwords());
    SelectEntries({top});
    ASSERT_TRUE(Trigger("acDeleteComplete"));
    EXPECT_EQ(J(View()->FDocumentsToDrop), J(QStringList{topMember}));
    SelectFolder(&folder->SubItems());
    ASSERT_TRUE(Trigger("acDeleteGroup"));
    EXPECT_EQ(J(View()->FDocumentsToDrop), J(QStringList{topMember})); // in the bin it can come back
    SelectMode(vmTrash);
    ASSERT_TRUE(Trigger("acEmptyRecyleBin"));
    // Emptying the bin frees the folder with what it holds, so the document two levels down has to
    // be found and noted too, behind the one already listed.
    EXPECT_EQ(J(View()->FDocumentsToDrop), J(QStringList{topMember, deepMember}));
    EXPECT_EQ(Db()->TrashCan().Count(), 0);

    // The file is untouched: both documents are still there.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole content is compared byte by byte, which would also reveal a rewrite that kept both
    // documents.
    EXPECT_EQ(file.readAll(), before);
}

// Moves two entries to the bin from two folders and then deletes one of these folders for good.
// One entry can go home, the other has lost its home.
TEST_F(EntryOpsTest, RestoringPutsItemsBackOrAtTheTopLevel)
{
    SetWarning12(true);
    ASSERT_NE(Open(QStringLiteral("restore.frld"), 3), nullptr);
    TInfo2Item* work = AddFolder(Db()->Passwords(), QStringLiteral("Work"));
    TInfo2Item* temp = AddFolder(Db()->Passwords(), QStringLiteral("Temp"));
    TInfo2Item* a = Top(QStringLiteral("Entry 0"));
    TInfo2Item* b = Top(QStringLiteral("Entry 1"));
    a->SetCollection(&work->SubItems());
    b->SetCollection(&temp->SubItems());
    View()->BuildTree();
    SelectFolder(&work->SubItems());
    SelectEntries({a});
    ASSERT_TRUE(Trigger("acDelete"));
    SelectFolder(&temp->SubItems());
    SelectEntries({b});
    ASSERT_TRUE(Trigger("acDelete"));
    // On the way to the bin an entry notes the fingerprint of its folder. Restoring goes by this
    // note.
    EXPECT_EQ(a->SourceID(), work->FingerPrint());
    // Temp itself goes for good: its entry has nowhere to return to but the top level.
    SelectFolder(&Db()->Passwords());
    SelectEntries({temp});
    ASSERT_TRUE(Trigger("acDeleteComplete"));
    // The permanently deleted folder did not pass through the bin, so the two entries are all it
    // holds.
    ASSERT_EQ(Db()->TrashCan().Count(), 2);

    SelectMode(vmTrash);
    SelectEntries({a});
    ASSERT_TRUE(Trigger("acRestoreFromBin"));
    EXPECT_EQ(a->Collection(), &work->SubItems());
    // The note is cleared on return, as it would be out of date once the entry is moved elsewhere.
    EXPECT_TRUE(a->SourceID().isEmpty());
    SelectMode(vmTrash);
    ASSERT_TRUE(Trigger("acRestoreAll"));
    // The noted fingerprint belongs to Temp, which no longer exists, so the lookup finds no folder
    // and the top level takes its place.
    EXPECT_EQ(b->Collection(), &Db()->Passwords());
    EXPECT_EQ(Db()->TrashCan().Count(), 0);
    EXPECT_TRUE(View()->Modified());
    SetWarning12(false);
}

// Switches an open database to the server location and records what the controller is asked to do.
// In this mode the view sends requests and leaves its own data alone.
TEST_F(EntryOpsTest, ServerDatabaseAsksWithReasonAndLetsTheControllerChange)
{
    ASSERT_NE(Open(QStringLiteral("server.frld"), 3), nullptr);
    View()->CurFile.Location = flFRDServer;
    SelectFolder(&Db()->Passwords());
    const QList<TInfo2Item*> items = TopEntries(0, 2);
    // The calls are logged with comma-separated fingerprints in the order of the selection.
    const QString fingers = items[0]->FingerPrint() + QLatin1Char(',') + items[1]->FingerPrint();

    SelectEntries(items);
    ASSERT_TRUE(Trigger("acDelete"));
    SelectEntries(items);
    ASSERT_TRUE(Trigger("acDeleteComplete"));
    // Each command makes two calls: it asks for a reason with the usual question text, then sends
    // the request. Moving to the bin and deleting for good use different calls for both steps.
    EXPECT_EQ(J(Server.Calls), J(QStringList{QStringLiteral("AskDeleteGroupReason ") + Q926A(2),
                                         QStringLiteral("MoveToTrash %1 [cleanup]").arg(fingers),
                                         QStringLiteral("AskDeleteReason ") + Q926(2),
                                         QStringLiteral("DeleteItems %1 [cleanup]").arg(fingers)}));
    // The local copy changes only through the server's answer.
    EXPECT_EQ(items[0]->Collection(), &Db()->Passwords());
    // The question was put by the controller's reason dialog, so the ordinary message box must not
    // ask a second time.
    EXPECT_TRUE(Asked.isEmpty());

    // A refusal is shown with the server's text; a cancelled reason sends nothing.
    Server.Calls.clear();
    Server.Accept = false;
    SelectEntries(items);
    ASSERT_TRUE(Trigger("acDeleteComplete"));
    // A refusal after the reason was given leads to a message made of a fixed title and the
    // server's own text.
    EXPECT_EQ(J(Asked), J(QStringList{QStringLiteral("Could not delete one or more objects. Error: | Server says no.")}));
    Server.ReasonAnswer = mrCancel;
    Server.Calls.clear();
    SelectEntries(items);
    ASSERT_TRUE(Trigger("acDelete"));
    // The single call is the request for a reason; after the cancel no MoveToTrash follows.
    EXPECT_EQ(Server.Calls.size(), 1);

    // Restoring sends fingerprints; a refusal has its own title.
    Server.ReasonAnswer = mrYes;
    items[0]->SetCollection(&Db()->TrashCan());
    SelectMode(vmTrash);
    Asked.clear();
    Server.Calls.clear();
    ASSERT_TRUE(Trigger("acRestoreAll"));
    EXPECT_EQ(J(Server.Calls), J(QStringList{QStringLiteral("RestoreFromTrash ") + items[0]->FingerPrint()}));
    EXPECT_EQ(J(Asked), J(QStringList{QStringLiteral("Could not restore entries from the Recycle Bin | Server says no.")}));
    // The server refused, so the entry must still be in the bin and not have been moved in
    // advance.
    EXPECT_EQ(items[0]->Collection(), &Db()->TrashCan());
    View()->CurFile.Location = flLocal;
}

// Calls the two DeleteEntries functions directly, without a command in front of them. The first
// reports a number; the second fills a list and can end with an exception.
TEST_F(EntryOpsTest, DeleteEntriesServesOtherDialogsWithoutAsking)
{
    ASSERT_NE(Open(QStringLiteral("direct.frld"), 4), nullptr);
    SelectFolder(&Db()->Passwords());
    // Removes Entry 2 for good: it is not among the two items counted in the bin at the end.
    EXPECT_EQ(View()->DeleteEntries(TopEntries(2, 1), true), 1);
    // The way the editing layer's clean-up reaches it: the bin, and what went, in order; a
    // refusal ends the run with the earlier ones reported.
    IEntryEditingView* editing = View();
    Db()->AccessPolicy = true;
    Top(QStringLiteral("Entry 1"))->SetAccessDenyFlag(arDelete);
    // The order is deliberately not that of the list, with the refused entry last, so the result
    // shows that the given order is followed.
    const QList<TInfo2Item*> items = {Top(QStringLiteral("Entry 3")), Top(QStringLiteral("Entry 0")),
                                      Top(QStringLiteral("Entry 1"))};
    std::vector<TInfo2Item*> deleted;
    EXPECT_THROW(editing->DeleteEntries({items.begin(), items.end()}, QString(), deleted), EAbort);
    // The list is filled entry by entry as the work goes on. The caller can therefore still read
    // it after the EAbort and knows what was really moved.
    EXPECT_EQ(deleted, (std::vector<TInfo2Item*>{items[0], items[1]}));
    EXPECT_EQ(J(Asked), J({QStringLiteral("Deleting of entries is disabled.")}));
    EXPECT_EQ(Db()->TrashCan().Count(), 2);
    // Of the four entries one is gone for good and two are in the bin, which leaves the refused
    // Entry 1.
    EXPECT_EQ(Db()->Passwords().Count(), 1);
    EXPECT_TRUE(View()->Modified());
}
