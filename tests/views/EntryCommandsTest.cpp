// Adding, editing and renaming entries and folders through the view's commands and public
// services, with fake editors; the change messages; the round trip through a save.
#include "EntryOpsEnv.h"
#include "../support/QuietClipboard.h"

#include "model/flZipFile.h"
#include "platform/flMessages.h"
#include "shell/flMainFrameClipboard.h"
#include "editor/flNewModPassword.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace {
// The tree and values of a database as text, for comparing two loads.
void Dump(const TInfo2Items& list, int depth, QStringList& out)
{
    // Walks depth first and writes one line per item, with two spaces of indent per level, so both
    // order and nesting are part of the comparison. A folder has the word folder in its password
    // column. An entry Mail inside one folder, with password m2, login anna and no source or
    // category, becomes "  Mail|<fingerprint>|m2|anna||".
    for (const auto& item : list) {
        out << QStringLiteral("%1%2|%3|%4|%5|%6|%7")
                   .arg(QString(depth * 2, QLatin1Char(' ')), item->ID(), item->FingerPrint(),
                        item->IsGroup() ? QStringLiteral("folder") : item->GetPass(), item->GetLogin(), item->SourceID())
                   .arg(item->Category());
        if (item->IsGroup())
            Dump(item->SubItems(), depth + 1, out);
    }
}
QStringList Dump(const TPassFile& db)
{
    QStringList out;
    Dump(db.Passwords(), 0, out);
    // Separates the two lists, so an item that moves between the database and the bin changes the
    // text even if its values stay the same.
    out << QStringLiteral("-- bin");
    Dump(db.TrashCan(), 0, out);
    return out;
}
} // namespace

// A fake editor takes the place of the dialog and reports, through its return value, whether the
// user confirmed. The test runs it against a folder with a category, then goes through the cases
// where adding is limited: a disallowed kind, templates, a read-only file and a denied right.
TEST_F(EntryOpsTest, AddCommandsReachTheEditorAndKeepOnlyWhatItConfirms)
{
    ASSERT_NE(Open(QStringLiteral("add.frld"), 1), nullptr);
    // Captured by reference, so the one fake editor cancels at first and confirms once this is
    // switched further down.
    bool confirm = false;
    QStringList edited;
    TEntryEditors editors;
    editors.EditNewEntry = [&](QWidget*, IEntryEditingView* view, TInfo2Item* item) {
        EXPECT_EQ(view, static_cast<IEntryEditingView*>(View()));
        // Recorded before the fake overwrites the category, so the list shows what the view had
        // filled in by itself: class number, template fingerprint and category.
        edited << QStringLiteral("%1:%2:%3").arg(int(item->InfoClass())).arg(item->InfoTemplate(), item->Category());
        item->SetID(QStringLiteral("New one"));
        item->SetCategory(QStringLiteral("Fresh"));
        return confirm;
    };
    SetEntryEditors(editors);
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Cards"));
    folder->SetCategory(QStringLiteral("Money"));
    View()->BuildTree();
    SelectFolder(&folder->SubItems());

    // Cancelled: nothing left, not modified.
    ASSERT_TRUE(Trigger("acAddCreditCard"));
    // The fake has already changed the item when it returns false, so the view must drop the item
    // as well as skip the registration.
    EXPECT_EQ(folder->SubItems().Count(), 0);
    EXPECT_FALSE(View()->Modified());
    // Confirmed: in the folder, selected, its category registered.
    confirm = true;
    ASSERT_TRUE(Trigger("acAddCreditCard"));
    ASSERT_EQ(folder->SubItems().Count(), 1);
    TInfo2Item* card = folder->SubItems()[0];
    EXPECT_EQ(card->InfoClass(), icCreditCard);
    EXPECT_EQ(View()->ActiveEntry(), card);
    EXPECT_TRUE(Db()->Categories.contains(QStringLiteral("Fresh")));
    EXPECT_TRUE(View()->Modified());
    // Both runs, the cancelled and the confirmed one, got a credit card (class 1) without a
    // template and with the category Money of the selected folder.
    EXPECT_EQ(J(edited), J(QStringList{QStringLiteral("1::Money"), QStringLiteral("1::Money")}));

    // A kind the database does not allow is not offered, and adds nothing when run anyway.
    Db()->InfoClasses &= ~(1u << icLicense);
    // InfoClasses holds one bit per entry class. The bit for licences has just been cleared, and
    // the action's visibility follows only when the actions are updated.
    View()->UpdateActions();
    EXPECT_FALSE(View()->Action(QStringLiteral("acAddLicense"))->isVisible());
    // Called directly because the action is hidden. The command has to check the class itself, and
    // it stops with EAbort before an item is created.
    EXPECT_THROW(View()->acAddExecute(View()->Action(QStringLiteral("acAddLicense"))), EAbort);
    EXPECT_EQ(folder->SubItems().Count(), 1);

    // The custom menu offers the templates; an item adds an entry of that template.
    TInfo2Item* templ = Db()->InfoTemplates().AddEntry(icCustom);
    templ->SetID(QStringLiteral("Server"));
    QMenu menu;
    View()->FillInfoTemplates(&menu);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Server"));
    edited.clear();
    menu.actions()[0]->trigger();
    // Class 12 is the custom entry, and the template is named by its fingerprint, not by its
    // title. The folder is still selected, so its category is passed on here too.
    EXPECT_EQ(J(edited), J(QStringList{QStringLiteral("12:%1:Money").arg(templ->FingerPrint())}));
    EXPECT_EQ(folder->SubItems().Count(), 2);
    // Without templates the menu offers "New template".
    Db()->InfoTemplates().Clear();
    // The same menu is filled a second time without being cleared here. A count of one shows that
    // filling replaces the earlier items.
    View()->FillInfoTemplates(&menu);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->objectName(), QStringLiteral("acAddTemplate"));

    // A read-only file refuses adding with the system's text.
    View()->CurFile.IsReadOnly = true;
    // Emptied so that the count below covers the refusal alone.
    Asked.clear();
    ASSERT_TRUE(Trigger("acAddPassword"));
    // Here the refusal ends in one message and the trigger still succeeds, unlike the disallowed
    // kind above, which ends in an exception.
    EXPECT_EQ(Asked.size(), 1);
    EXPECT_EQ(folder->SubItems().Count(), 2);
    View()->CurFile.IsReadOnly = false;
    // The insert right of the folder, when rights are enforced.
    Db()->AccessPolicy = true;
    // The deny flag sits on the folder and is looked at for the list that would receive the entry.
    // The top level carries no such flag, so creating there still passes under the same policy.
    folder->SetAccessDenyFlag(arInsert);
    EXPECT_THROW(View()->CanCreateNewEntry(&folder->SubItems()), EPolicyException);
    EXPECT_NO_THROW(View()->CanCreateNewEntry(&Db()->Passwords()));
}

// One command, acModify, serves three kinds of item. The test records which callback each kind
// ends in: the entry editor, the document routine or the folder properties.
TEST_F(EntryOpsTest, ModifyAndFolderPropertiesGoToTheirEditors)
{
    ASSERT_NE(Open(QStringLiteral("modify.frld"), 3), nullptr);
    QStringList calls;
    TEntryEditors editors;
    editors.ModifyEntry = [&](QWidget*, IEntryEditingView*, TInfo2Item* item, bool readOnly) {
        calls << QStringLiteral("modify %1 %2").arg(item->ID()).arg(readOnly);
        // A category the database does not know yet. It must turn up in the database's category
        // list once the editor has returned true.
        item->SetCategory(QStringLiteral("Edited"));
        return true;
    };
    editors.ExecuteGroupProperties = [&](QWidget*, IEntryEditingView*, TInfo2Item* folder) {
        calls << QStringLiteral("folder %1").arg(folder->ID());
        folder->SetHash(QStringLiteral("ABCDEF"));
        return true;
    };
    SetEntryEditors(editors);
    TEntryFileRoutines files;
    files.ExecuteDocumentEntry = [&](QWidget*, IEntryEditingView*, TInfo2Item* item, bool) {
        calls << QStringLiteral("document %1").arg(item->ID());
        // The document routine reports no change, so the modified flag checked below comes from
        // the entry and the folder.
        return false;
    };
    SetEntryFileRoutines(files);
    TInfo2Item* doc = Db()->Passwords().AddEntry(icDocument);
    doc->SetID(QStringLiteral("Scan"));
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Box"));
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());

    SelectEntries({Top(QStringLiteral("Entry 1"))});
    ASSERT_TRUE(Trigger("acModify"));
    SelectEntries({doc});
    ASSERT_TRUE(Trigger("acModify"));
    SelectEntries({folder});
    ASSERT_TRUE(Trigger("acModify"));
    // The trailing 0 is the read-only argument: the file is writable, so the entry is opened for
    // editing.
    EXPECT_EQ(J(calls), J(QStringList{QStringLiteral("modify Entry 1 0"), QStringLiteral("document Scan"),
                                  QStringLiteral("folder Box")}));
    EXPECT_TRUE(Db()->Categories.contains(QStringLiteral("Edited")));
    EXPECT_TRUE(View()->Modified());

    // Folder properties: a changed second password asks whether to apply it below.
    calls.clear();
    // The fake already set this hash when the folder was opened by acModify. Without the reset,
    // the next run would set the same value and there would be no change to ask about.
    folder->SetHash(QString());
    // The properties command works on the folder selected in the tree, while acModify above took
    // the folder from the entry list.
    SelectFolder(&folder->SubItems());
    Answer = mrNo;
    ASSERT_TRUE(Trigger("acGroupProps"));
    EXPECT_EQ(J(calls), J(QStringList{QStringLiteral("folder Box")}));
    EXPECT_EQ(Asked.last(), QStringLiteral("You have changed the second password settings. | Do you want to apply "
                                           "the changes to all subfolders and entries?"));
}

// Follows a folder from its creation through renaming in the tree model, first on a local database
// and then with a server that accepts and later refuses. The order matters, because the later
// steps use the names given by the earlier ones.
TEST_F(EntryOpsTest, FoldersAreAddedAndRenamedInPlace)
{
    ASSERT_NE(Open(QStringLiteral("folder.frld"), 1), nullptr);
    SelectFolder(&Db()->Passwords());
    ASSERT_TRUE(Trigger("acAddGroup"));
    TInfo2Item* first = Db()->Passwords().Find(QStringLiteral("New Folder"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsGroup());
    // A new folder goes straight into name editing, and it is also the active list by now.
    EXPECT_TRUE(D()->GroupIsEdited);
    EXPECT_EQ(D()->ActiveInfoItems(), &first->SubItems());
    EXPECT_TRUE(View()->Modified());
    // The new folder has become the active one, so without going back to the top level the second
    // folder would be created inside the first and would not need a numbered name.
    SelectFolder(&Db()->Passwords());
    ASSERT_TRUE(Trigger("acAddGroup"));
    EXPECT_NE(Db()->Passwords().Find(QStringLiteral("New Folder (2)")), nullptr);

    // Renaming: the model takes the text; blank text is refused.
    TFolderTreeModel* tree = D()->FolderModel();
    const QModelIndex node = D()->FindFolderNode(&first->SubItems());
    EXPECT_FALSE(tree->setData(node, QStringLiteral("   ")));
    EXPECT_EQ(first->ID(), QStringLiteral("New Folder"));
    // Cleared so that the flag checked after the rename can come only from the rename.
    View()->SetModified(false);
    EXPECT_TRUE(tree->setData(node, QStringLiteral("Work")));
    EXPECT_EQ(first->ID(), QStringLiteral("Work"));
    EXPECT_TRUE(View()->Modified());
    // Taking the new text also ends the editing state that adding the folder had started.
    EXPECT_FALSE(D()->GroupIsEdited);
    // The root and virtual folders cannot be renamed.
    EXPECT_FALSE(tree->setData(D()->FindFolderNode(&Db()->Passwords()), QStringLiteral("X")));

    // Server database: the folder is created and renamed there first; a refusal keeps nothing.
    View()->CurFile.Location = flFRDServer;
    // The server still accepts here, so the rename from Work to Office goes through and gives the
    // name that the refused rename must leave in place.
    EXPECT_TRUE(tree->setData(D()->FindFolderNode(&first->SubItems()), QStringLiteral("Office")));
    Server.Accept = false;
    EXPECT_FALSE(tree->setData(D()->FindFolderNode(&first->SubItems()), QStringLiteral("Nope")));
    EXPECT_EQ(first->ID(), QStringLiteral("Office"));
    SelectFolder(&first->SubItems());
    const int before = first->SubItems().Count();
    // The command itself runs to its end although the server refuses. The unchanged count is what
    // shows that no folder was left behind.
    ASSERT_TRUE(Trigger("acAddGroup"));
    EXPECT_EQ(first->SubItems().Count(), before);
    // (The editor of the second new folder, still open, may report its unchanged name as well.)
    EXPECT_TRUE(Server.Calls.contains(QStringLiteral("RenameFolder Work Office")));
    // The refused rename is in the call list as well, which shows that the server is asked before
    // the local name changes.
    EXPECT_TRUE(Server.Calls.contains(QStringLiteral("RenameFolder Office Nope")));
    // The parent folder comes first and the new name second. Office has no sub-folders, so the
    // proposed name carries no number.
    EXPECT_EQ(Server.Calls.last(), QStringLiteral("CreateFolder Office New Folder"));
    // The fake server still refuses, so the remaining steps run on a local database again.
    View()->CurFile.Location = flLocal;

    // Sorting the favourites is kept now.
    Db()->Favorites = {Top(QStringLiteral("Entry 0"))->FingerPrint(), first->FingerPrint()};
    SelectMode(vmFavorites);
    View()->SetModified(false);
    // Entry 0 and Office are already in ascending order. The order therefore stays the same, and
    // it is the modified flag that shows the sorted list is stored in the database.
    View()->Action(QStringLiteral("acSortFavAscending"))->trigger();
    EXPECT_EQ(Db()->Favorites.first(), Top(QStringLiteral("Entry 0"))->FingerPrint());
    EXPECT_TRUE(View()->Modified());
}

// Calls the public services without any dialog. Each of them first makes sure of the connection
// and then sends its request; a refusal reaches the caller as an exception with the server's text.
TEST_F(EntryOpsTest, ServicesOnAServerDatabaseAskTheControllerFirst)
{
    ASSERT_NE(Open(QStringLiteral("services.frld"), 1), nullptr);
    View()->CurFile.Location = flFRDServer;
    auto entry = std::make_unique<TInfo2Item>();
    entry->SetID(QStringLiteral("Shared"));
    // The view takes over the entry. From here on only the returned pointer may be used, since the
    // unique pointer has been moved from.
    TInfo2Item* placed = View()->DoCreateNewEntry(&Db()->Passwords(), std::move(entry));
    ASSERT_NE(placed, nullptr);
    placed->SetLogin(QStringLiteral("bob"));
    View()->DoUpdateEntry(placed);
    Server.Accept = false;
    auto refused = std::make_unique<TInfo2Item>();
    refused->SetID(QStringLiteral("Refused"));
    // Written as try and catch because the message text is checked too, which EXPECT_THROW alone
    // does not do.
    try {
        View()->DoCreateNewEntry(&Db()->Passwords(), std::move(refused));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Server says no."));
    }
    // The refused entry was handed over with its ownership, yet it must not show up in the list.
    EXPECT_EQ(Db()->Passwords().Find(QStringLiteral("Refused")), nullptr);
    EXPECT_THROW(View()->DoUpdateEntry(placed), Exception);
    // The dash stands in the place of the parent folder's name, as the entries go to the top
    // level. The refused requests are listed like the accepted ones.
    EXPECT_EQ(J(Server.Calls), J(QStringList{QStringLiteral("EnsureConnected"), QStringLiteral("CreateItem - Shared"),
                                         QStringLiteral("EnsureConnected"), QStringLiteral("UpdateItem Shared"),
                                         QStringLiteral("EnsureConnected"), QStringLiteral("CreateItem - Refused"),
                                         QStringLiteral("EnsureConnected"), QStringLiteral("UpdateItem Shared")}));
    View()->CurFile.Location = flLocal;
}

// The services change the database at once but tell the tree and the list by a message that
// arrives when events are processed. Between the two, the items may be renamed or deleted, so the
// test checks both a late delivery and one whose items no longer exist.
TEST_F(EntryOpsTest, ChangeMessagesFindTheirItemsOnDeliveryOrDropThem)
{
    ASSERT_NE(Open(QStringLiteral("messages.frld"), 2), nullptr);
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Box"));
    View()->BuildTree();
    // A folder filled behind the view's back shows its new sub-folder once the message arrives.
    auto sub = std::make_unique<TInfo2Item>();
    sub->SetIsGroup(true);
    sub->SetID(QStringLiteral("Inner"));
    TInfo2Item* inner = View()->DoCreateNewEntry(&folder->SubItems(), std::move(sub));
    // The sub-folder is already in the database, but the tree has no node for it until the message
    // has been handled.
    EXPECT_FALSE(D()->FindFolderNode(&inner->SubItems()).isValid());
    Pump();
    EXPECT_TRUE(D()->FindFolderNode(&inner->SubItems()).isValid());

    // A renamed entry shows its new name after the message.
    TInfo2Item* entry = Top(QStringLiteral("Entry 0"));
    SelectFolder(&Db()->Passwords());
    entry->SetID(QStringLiteral("Renamed"));
    View()->DoUpdateEntry(entry);
    Pump();
    const QModelIndex node = D()->FindEntryNode(entry);
    ASSERT_TRUE(node.isValid());
    // The text is read from the list's model and not from the entry, so it shows what the user
    // would see.
    EXPECT_EQ(D()->EntryModel()->CellText(D()->EntryModel()->Node(node), colDescription), QStringLiteral("Renamed"));

    // The items are gone before delivery: the messages find nothing and do no harm.
    View()->DoUpdateEntry(entry);
    auto late = std::make_unique<TInfo2Item>();
    late->SetIsGroup(true);
    TInfo2Item* lateFolder = View()->DoCreateNewEntry(&inner->SubItems(), std::move(late));
    (void)lateFolder;
    // Copied before the deletion, because the folder pointer must not be used afterwards.
    const QString folderFinger = folder->FingerPrint();
    // Inner and the late folder lie below this folder and go with it. All the items that the two
    // waiting messages refer to are therefore gone before events are processed.
    View()->DeleteEntries({entry, folder}, true);
    Pump();
    EXPECT_EQ(Db()->FindItem(folderFinger), nullptr);
    // The tree still works after the stale messages: the node of the top level can be found.
    EXPECT_TRUE(D()->FindFolderNode(&Db()->Passwords()).isValid());
}

// Builds a small tree by several routes, moves items through the bin and saves it. The file is
// then loaded into a second view, and the two databases are compared as text.
TEST_F(EntryOpsTest, RoundTripThroughTheModelKeepsTreeAndValues)
{
    SetWarning12(true);
    TMainView* view = Open(QStringLiteral("round.frld"), 2);
    ASSERT_NE(view, nullptr);
    TFolderTreeModel* tree = D()->FolderModel();
    // Two folders, added and renamed in place.
    SelectFolder(&Db()->Passwords());
    ASSERT_TRUE(Trigger("acAddGroup"));
    TInfo2Item* work = Db()->Passwords().Find(QStringLiteral("New Folder"));
    // The pointer is tested first, so a folder that was not created fails the assertion instead of
    // being dereferenced.
    ASSERT_TRUE(work && tree->setData(D()->FindFolderNode(&work->SubItems()), QStringLiteral("Work")));
    SelectFolder(&Db()->Passwords());
    ASSERT_TRUE(Trigger("acAddGroup"));
    // The plain name is free again because the first folder is now called Work, so this finds the
    // second folder and not the first.
    TInfo2Item* temp = Db()->Passwords().Find(QStringLiteral("New Folder"));
    ASSERT_TRUE(temp && tree->setData(D()->FindFolderNode(&temp->SubItems()), QStringLiteral("Temp")));
    // Entries through the public services.
    auto make = [](const QString& id, const QString& pass) {
        auto e = std::make_unique<TInfo2Item>();
        e->SetID(id);
        e->SetPass(pass);
        return e;
    };
    TInfo2Item* bank = view->DoCreateNewEntry(&work->SubItems(), make(QStringLiteral("Bank"), QStringLiteral("b1")));
    TInfo2Item* note = view->DoCreateNewEntry(&temp->SubItems(), make(QStringLiteral("Note"), QStringLiteral("n1")));
    TInfo2Item* mail = view->DoCreateNewEntry(&work->SubItems(), make(QStringLiteral("Mail"), QStringLiteral("m1")));
    mail->SetLogin(QStringLiteral("anna"));
    // Replaces the password m1 given at creation. The expected line further down contains m2, so
    // it also proves that the later value was saved.
    mail->SetPass(QStringLiteral("m2"));
    view->DoUpdateEntry(mail);
    Pump();
    // Into the bin, then back: Bank to Work, Note to the top level since Temp is gone.
    SelectFolder(&work->SubItems());
    SelectEntries({bank});
    ASSERT_TRUE(Trigger("acDelete"));
    SelectFolder(&temp->SubItems());
    // Note has to be in the bin before its folder is deleted for good, or it would be lost
    // together with Temp.
    SelectEntries({note});
    ASSERT_TRUE(Trigger("acDelete"));
    SelectFolder(&Db()->Passwords());
    SelectEntries({temp});
    ASSERT_TRUE(Trigger("acDeleteComplete"));
    SelectMode(vmTrash);
    ASSERT_TRUE(Trigger("acRestoreAll"));
    // Each entry goes back to the folder it came from if that still exists, otherwise to the top
    // level.
    EXPECT_EQ(bank->Collection(), &work->SubItems());
    EXPECT_EQ(note->Collection(), &Db()->Passwords());
    // One more in the bin, to see the bin survive too.
    SelectFolder(&Db()->Passwords());
    // This entry stays in the bin through the save and is the single item counted there after
    // loading.
    SelectEntries({Top(QStringLiteral("Entry 1"))});
    ASSERT_TRUE(Trigger("acDelete"));
    ASSERT_TRUE(view->Modified());

    // Saved by the view's save routine; a change made while the save runs keeps the database
    // modified (and is not in the file), the next save takes it too.
    TfrmMain::SaveStepProbe() = [&](const char*) {
        // The hook runs in the middle of the save, when it is too late for the change to get into
        // this file.
        mail->SetURL(QStringLiteral("https://mail.example"));
        view->DoUpdateEntry(mail);
    };
    EXPECT_TRUE(view->acSaveListExecute());
    // Removed before the second save. If it stayed, that save would be changed halfway as well,
    // and the database would never become unmodified.
    TfrmMain::SaveStepProbe() = nullptr;
    EXPECT_TRUE(view->Modified());
    EXPECT_TRUE(view->acSaveListExecute());
    EXPECT_FALSE(view->Modified());
    // Taken after the second save, when the database in memory and the file should hold the same
    // content.
    const QStringList expected = Dump(*Db());
    // Opened again in a new view.
    TCurFile record = view->CurFile;
    // Read from disk with the file type and key of the saved record, so nothing is shared with the
    // database still open in the first view.
    std::unique_ptr<TPassFile> again = LoadDatabaseFile(record.LocalFileName, record.FileType, record.Key);
    TMainView fresh(nullptr, record);
    ASSERT_TRUE(fresh.LoadWorkingFile(record, again));
    ASSERT_NE(fresh.WorkingFile(), nullptr);
    EXPECT_EQ(J(Dump(*fresh.WorkingFile())), J(expected));
    // The list is searched for a whole line, so the indent counts. Two spaces put Mail one level
    // down, inside Work, and the missing indent in the next check puts Note at the top level.
    EXPECT_TRUE(expected.contains(QStringLiteral("  Mail|%1|m2|anna||").arg(mail->FingerPrint())));
    EXPECT_TRUE(expected.contains(QStringLiteral("Note|%1|n1|||").arg(note->FingerPrint())));
    EXPECT_EQ(fresh.WorkingFile()->TrashCan().Count(), 1);
    // The address is not part of the dumped text, so it is checked separately. It is also the
    // value that was set during the first save.
    EXPECT_EQ(fresh.WorkingFile()->FindItem(mail->FingerPrint())->GetURL(), QStringLiteral("https://mail.example"));
    fresh.SetModified(false);
    SetWarning12(false);
}

// A document cannot go into this plain file type, so the command first offers to convert the
// database. The test answers once with cancel and once with yes, and looks at the file record, the
// files on disk and the new entry's fields.
TEST_F(EntryOpsTest, AddingADocumentToAPlainDatabaseConvertsItFirst)
{
    ASSERT_NE(Open(QStringLiteral("convert.frld"), 2), nullptr);
    const QString oldPath = View()->CurFile.LocalFileName;
    const QString picked = Path(QStringLiteral("scan.txt"));
    {
        // The inner block closes the file at its end, so the content is on disk before the command
        // picks it.
        QFile f(picked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("scanned");
    }
    // The hook is static and shared by all views, so the earlier one is kept and put back after
    // the last use.
    const auto savedProbe = TMainView::OpenDocumentProbe();
    // Takes the place of the file dialog and returns the prepared file.
    TMainView::OpenDocumentProbe() = [&](QWidget*) { return picked; };
    QStringList fields;
    TEntryFileRoutines files;
    files.EditNewDocumentEntry = [&](QWidget*, IEntryEditingView*, TInfo2Item* item) {
        // Noted on entry to the editor, to show what the view had filled in from the picked file:
        // the file name as title, then its folder and its full path.
        fields << item->ID() << item->Fields()[1]->GetValue() << item->Fields()[2]->GetValue();
        return true;
    };
    SetEntryFileRoutines(files);
    SelectFolder(&Db()->Passwords());

    Answer = mrCancel;
    ASSERT_TRUE(Trigger("acAddDocument"));
    EXPECT_EQ(View()->CurFile.FileType, ftFRLD);
    // After a cancel the editor is not reached at all, and the file type stays as it was.
    EXPECT_TRUE(fields.isEmpty());

    Answer = mrYes;
    ASSERT_TRUE(Trigger("acAddDocument"));
    TMainView::OpenDocumentProbe() = savedProbe;
    EXPECT_EQ(View()->CurFile.FileType, ftFRLE);
    EXPECT_EQ(View()->CurFile.LocalFileName, Path(QStringLiteral("convert.frle")));
    // The conversion writes a new file beside the old one and leaves the old one in place.
    EXPECT_TRUE(QFile::exists(oldPath));
    EXPECT_EQ(J(fields), J(QStringList{QStringLiteral("scan.txt"), Dir, picked}));
    EXPECT_TRUE(Asked.last().startsWith(QStringLiteral("The database \"")));
    // The converted container opens with the same key.
    std::unique_ptr<TPassFile> db = LoadPassFileFromZipFile(View()->CurFile.LocalFileName, View()->CurFile.Key);
    ASSERT_NE(db, nullptr);
    // Only the two entries from the start are in the file. It was written before the document was
    // added, which so far exists in memory only.
    EXPECT_EQ(db->Passwords().Count(), 2);
}

// Fills the menu from one entry that has a normal, an empty and an invisible field, and from the
// global fields of the database. Triggering an item must put the field's value, not its name, on
// the clipboard.
TEST_F(EntryOpsTest, CustomFieldsMenuCopiesFieldValues)
{
    ASSERT_NE(Open(QStringLiteral("fields.frld"), 1), nullptr);
    TInfo2Item* entry = Top(QStringLiteral("Entry 0"));
    TPswField* pin = entry->Fields().Add();
    pin->SetName(QStringLiteral("PIN"));
    pin->SetValue(QStringLiteral("4711"));
    TPswField* blank = entry->Fields().Add();
    blank->SetName(QStringLiteral("Blank"));
    TPswField* hidden = entry->Fields().Add();
    hidden->SetName(QStringLiteral("Hidden"));
    hidden->SetValue(QStringLiteral("x"));
    hidden->SetVisible(false);
    TPswField* company = Db()->GlobalFields().Add();
    company->SetName(QStringLiteral("Company"));
    company->SetValue(QStringLiteral("ACME"));
    SelectFolder(&Db()->Passwords());
    SelectEntries({entry});

    QuietClipboard quiet;
    QStringList copied;
    QMenu menu;
    View()->FillCustomFields(&menu);
    QStringList captions;
    for (QAction* a : menu.actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
    // The empty field is listed but cannot be chosen, and the invisible one is left out. The
    // global field follows after the separator.
    EXPECT_EQ(J(captions), J({QStringLiteral("PIN"), QStringLiteral("Blank (off)"), QStringLiteral("-"),
                              QStringLiteral("Company")}));
    menu.actions()[0]->trigger();
    copied << QGuiApplication::clipboard()->text();
    ResetCopyAttempts();
    // Index 3 because the separator counts as an action too: PIN is 0, Blank 1, the separator 2
    // and Company 3.
    menu.actions()[3]->trigger();
    copied << QGuiApplication::clipboard()->text();
    EXPECT_EQ(J(copied), J({QStringLiteral("4711"), QStringLiteral("ACME")}));
}

// Checks that the commands are enabled and disabled by changes of the selection alone. The only
// direct call to UpdateActions comes after the switch to the favourites.
TEST_F(EntryOpsTest, CommandsFollowTheSelection)
{
    ASSERT_NE(Open(QStringLiteral("follow.frld"), 2), nullptr);
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Box"));
    View()->BuildTree();
    SelectFolder(&Db()->Passwords());
    QAction* del = View()->Action(QStringLiteral("acDelete"));
    QAction* delGroup = View()->Action(QStringLiteral("acDeleteGroup"));
    QAction* restore = View()->Action(QStringLiteral("acRestoreFromBin"));
    // Starts with nothing selected, so that the delete command is known to be off before an entry
    // is chosen.
    D()->vtEntries->selectionModel()->clearSelection();
    D()->vtEntriesChange();
    Pump();
    EXPECT_FALSE(del->isEnabled());
    // Selecting an entry enables its commands without anyone asking for an update.
    const QModelIndex node = D()->FindEntryNode(Top(QStringLiteral("Entry 0")));
    D()->vtEntries->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
    D()->vtEntriesChange();
    Pump(); // one update once the event is done
    EXPECT_TRUE(del->isEnabled());
    // An entry outside the bin can be deleted but not restored.
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_FALSE(delGroup->isEnabled()); // the root is no folder of its own
    D()->vtFolders->selectionModel()->setCurrentIndex(D()->FindFolderNode(&folder->SubItems()),
                                                      QItemSelectionModel::ClearAndSelect);
    Pump();
    EXPECT_TRUE(delGroup->isEnabled());
    // The favourites list deletes nothing; entries leave it by their own command.
    Db()->Favorites = {Top(QStringLiteral("Entry 1"))->FingerPrint()};
    SelectMode(vmFavorites);
    SelectEntries({Top(QStringLiteral("Entry 1"))});
    View()->UpdateActions();
    // An entry is selected here as well, so it is the favourites mode that turns the command off.
    EXPECT_FALSE(del->isEnabled());
}

// Uses the same entry four times under changing conditions: local, server without logging, server
// with logging, and a server that refuses.
TEST_F(EntryOpsTest, UseOfAnEntryIsReportedWhereTheServerLogsIt)
{
    ASSERT_NE(Open(QStringLiteral("use.frld"), 1), nullptr);
    TInfo2Item* entry = Top(QStringLiteral("Entry 0"));
    View()->UseItem(entry); // local: counted, nobody told
    EXPECT_EQ(entry->UsageCount(), 1);
    View()->CurFile.Location = flFRDServer;
    View()->UseItem(entry); // the database does not log accesses
    Db()->LogAcess = true;
    View()->UseItem(entry);
    Server.Accept = false;
    // The refusal comes before the counting, so this fourth use is not added and the count stays
    // at three.
    EXPECT_THROW(View()->UseItem(entry), EAbort);
    EXPECT_EQ(entry->UsageCount(), 3);
    // Two pairs of calls for four uses: the third use, which was accepted, and the fourth, which
    // was refused.
    EXPECT_EQ(J(Server.Calls), J({QStringLiteral("EnsureConnected"), QStringLiteral("AccessItem Entry 0"),
                                  QStringLiteral("EnsureConnected"), QStringLiteral("AccessItem Entry 0")}));
    View()->CurFile.Location = flLocal;
}

TEST_F(EntryOpsTest, LocalCopiesGoOnlyForRemoteDatabasesByTheOptions)
{
    ASSERT_NE(Open(QStringLiteral("copies.frld"), 1), nullptr);
    // The loop puts other locations and paths into the record, so it is kept here and restored at
    // the end.
    const TCurFile saved = View()->CurFile;
    const struct {
        // The columns are the location, the two options and the expected result. Local, USB and
        // server databases keep their file even with automatic deletion on. Dropbox and HiDrive go
        // by AutoDelete, even when StoreServerFile is set. For flInternet, with AutoDelete off in
        // both rows, StoreServerFile decides: the copy stays when it is set and goes when it is
        // not.
        TFileLocation Where;
        bool AutoDelete, StoreServerFile;
        bool Deleted;
    } cases[] = {
        {flLocal, true, false, false},       {flUSB, true, false, false},
        {flFRDServer, true, false, false},   {flDropbox, true, true, true},
        {flDropbox, false, false, false},    {flInternet, false, true, false},
        {flInternet, false, false, true},    {flHiDrive, true, true, true},
    };
    for (const auto& c : cases) {
        // Names the location in a failure message, since all cases share the same check.
        SCOPED_TRACE(int(c.Where));
        const QString copy = Path(QStringLiteral("copy.frld"));
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        View()->CurFile.Location = c.Where;
        View()->CurFile.LocalFileName = copy;
        Options().AutoDeleteISFile = c.AutoDelete;
        Options().StoreServerFile = c.StoreServerFile;
        View()->DeleteLocalWorkingCopy();
        EXPECT_EQ(!QFile::exists(copy), c.Deleted);
        // Clears away the copy in the cases where it was meant to stay, so each round starts
        // without the file.
        QFile::remove(copy);
    }
    View()->CurFile = saved;
}

// Goes through the real key presses and the tree's own line editor, where the other tests set the
// name directly in the model.
TEST_F(EntryOpsTest, F2RenamesTheSelectedFolderInPlace)
{
    ASSERT_NE(Open(QStringLiteral("f2.frld"), 1), nullptr);
    TInfo2Item* folder = AddFolder(Db()->Passwords(), QStringLiteral("Old name"));
    View()->BuildTree();
    // The view is shown before the tree is given the focus, so that the keys and the editor work
    // as they do for a user.
    View()->show();
    SelectFolder(&folder->SubItems());
    View()->UpdateActions();
    D()->vtFolders->setFocus();
    QTest::keyClick(D()->vtFolders, Qt::Key_F2);
    EXPECT_TRUE(D()->GroupIsEdited);
    // Qt creates the editor of an item view as a child of its viewport, so that is where it is
    // looked for.
    auto* editor = D()->vtFolders->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("New name"));
    QTest::keyClick(editor, Qt::Key_Return);
    Pump();
    EXPECT_EQ(folder->ID(), QStringLiteral("New name"));
    EXPECT_FALSE(D()->GroupIsEdited);
    EXPECT_TRUE(View()->Modified());
    // Escape keeps the name.
    QTest::keyClick(D()->vtFolders, Qt::Key_F2);
    // Looked up again, because the second edit opens an editor of its own and the earlier pointer
    // must not be reused.
    editor = D()->vtFolders->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Dropped"));
    QTest::keyClick(editor, Qt::Key_Escape);
    Pump();
    EXPECT_EQ(folder->ID(), QStringLiteral("New name"));
    // Escape has to end the editing state too, not just discard the text.
    EXPECT_FALSE(D()->GroupIsEdited);
}

// The header of the details panel must follow a rename in both places where the folder can be
// selected: in the tree, and as a row in the list of the folder above.
TEST_F(EntryOpsTest, ARenamedFolderShowsItsNewNameInTheDetailsPanel)
{
    ASSERT_NE(Open(QStringLiteral("rename.frld"), 2), nullptr);
    SelectFolder(&Db()->Passwords());
    ASSERT_TRUE(Trigger("acAddGroup"));
    TInfo2Item* folder = Db()->Passwords().Find(QStringLiteral("New Folder"));
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(D()->lblDetailHeader->text(), QStringLiteral("New Folder"));
    ASSERT_TRUE(D()->FolderModel()->setData(D()->FindFolderNode(&folder->SubItems()), QStringLiteral("Work")));
    // Checked without processing events first, so the panel has to be updated within the rename
    // itself.
    EXPECT_EQ(D()->lblDetailHeader->text(), QStringLiteral("Work"));
    // Shown as a row of the folder above and selected there, it is the same.
    SelectFolder(&Db()->Passwords());
    SelectEntries({folder});
    Pump();
    ASSERT_EQ(D()->lblDetailHeader->text(), QStringLiteral("Work"));
    ASSERT_TRUE(D()->FolderModel()->setData(D()->FindFolderNode(&folder->SubItems()), QStringLiteral("Office")));
    EXPECT_EQ(D()->lblDetailHeader->text(), QStringLiteral("Office"));
}

// Uses the real entry dialog with a server that refuses. The refusal message appears while the
// dialog is still open, and at that moment the status bar must not count the entry that is only
// being entered.
TEST_F(EntryOpsTest, WhileARefusedNewEntrysDialogIsOpenTheStatusBarCountsWhatTheListShows)
{
    ASSERT_NE(Open(QStringLiteral("refused.frld"), 5), nullptr);
    RegisterEntryEditors();
    View()->CurFile.Location = flFRDServer;
    Server.Accept = false;
    SelectFolder(&Db()->Passwords());
    Pump();
    const QString total = QStringLiteral("Total: 0 Folders; 5 Entries");
    View()->UpdateStatusBar();
    ASSERT_EQ(Main().StatusPanel(3)->text(), total);
    QStringList whileOpen;
    // Stands in for the message window and runs while the entry dialog is open, which makes it the
    // place to read the status bar. Each record joins the message, the total in panel 3 and the
    // item count in panel 2.
    TTaskDialog::SetPresenter([&](TTaskDialog& d) {
        // The refusal over the open dialog; the bar is brought up to date meanwhile.
        View()->UpdateStatusBar();
        whileOpen << (d.Title.isEmpty() ? d.Text : d.Title) + QStringLiteral(" / ") + Main().StatusPanel(3)->text() +
                         QStringLiteral(" / ") + Main().StatusPanel(2)->text();
        return int(mrOk);
    });
    bool refused = false;
    // Runs once the dialog is shown. OK leads to the refusal, and the dialog must still be visible
    // afterwards. Cancel then closes it, so that the command below can return.
    SetEditorShownHook([&](TfrmNewModPasswd& f) {
        f.edtDescription->setText(QStringLiteral("Refused"));
        f.btnOK->click();
        refused = f.isVisible();
        f.btnCancel->click();
    });
    Trigger("acAddPassword");
    // The hook refers to local variables of this test, so it is removed before they go out of
    // scope.
    SetEditorShownHook(nullptr);
    EXPECT_TRUE(refused) << "the refusal keeps the dialog open";
    ASSERT_FALSE(whileOpen.isEmpty());
    EXPECT_TRUE(Server.Calls.contains(QStringLiteral("CreateItem - Refused"))) << Server.Calls.join('|').toStdString();
    // Five entries in both panels: the sixth, still in the dialog, is counted in neither.
    EXPECT_EQ(whileOpen.first(), QStringLiteral("Server says no. / ") + total + QStringLiteral(" / 5 items"));
    View()->UpdateStatusBar();
    EXPECT_EQ(Main().StatusPanel(3)->text(), total);
    EXPECT_EQ(Db()->Passwords().Find(QStringLiteral("Refused")), nullptr);
}
