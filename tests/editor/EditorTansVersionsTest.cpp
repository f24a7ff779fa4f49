// The editor's TANs and Versions pages, through saved and reloaded databases.
#include "DialogTestEnv.h"
#include "EditorTestEnv.h"

#include "editor/ComparePasswords.h"
#include "editor/flNewModPasswordTans.h"
#include "editor/flTanEditor.h"
#include "editor/flTanFiles.h"
#include "model/flAttachments.h"
#include "services/XPStdCtrls.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <sys/stat.h>

namespace {

// Replaces the selection instead of adding to it: Select(list, {0, 2}) ends with rows 0 and 2
// selected and row 2 current. The numbers are positions in the list's model, so after a header
// click they follow the sorted order, not the entry's.
void Select(QTreeView* list, std::initializer_list<int> rows)
{
    list->selectionModel()->clearSelection();
    for (int row : rows)
        list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Reads the display text through the list's own model, so the result has the order and masking the
// user sees. Empty cells are kept as empty strings, which makes the index in the result equal the
// row number.
QStringList ColumnTexts(const QTreeView* list, int column)
{
    QStringList texts;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        texts << list->model()->index(r, column).data().toString();
    return texts;
}

// Writes straight to the entry, bypassing the editor. The amount is an integer in ten-thousandths:
// 200 is displayed as 0.02, so 12345678 stands for 1234.5678.
TTANItem* AddTan(TInfo2Item* e, const char* number, const char* value, int64_t amount = 0)
{
    TTANItem* t = e->TANs().Add();
    t->SNumber = QString::fromLatin1(number);
    t->SetValue(QString::fromLatin1(value));
    t->Amount = amount;
    return t;
}

class EditorTansTest : public EditorTest {
protected:
    void TearDown() override
    {
        // The tests install dialog handlers that capture their own locals by reference. Dropping
        // them here rather than at the end of a test also covers a test that a failed ASSERT has
        // left early.
        SetTanFileDialogs({});
        EditorTest::TearDown();
    }
    // Creates the entry that tests look up again as "bank" after a reload. The version tests
    // expect the history count to be unchanged after OK, so the versions they find must come from
    // their own AddToHistory calls.
    TInfo2Item* Entry()
    {
        TInfo2Item* e = db->Passwords().AddEntry(icPassword);
        e->SetID(QStringLiteral("bank"));
        e->SetKeepHistory(0);
        return e;
    }
};

} // namespace

TEST_F(EditorTansTest, NumberSortMaskNeverAndAmountRules)
{
    TInfo2Item* e = Entry();
    // The numbers are picked to tell a numeric sort from a text sort: as text "10" comes before
    // "2" and "9", and "x" would come last in ascending order instead of first.
    AddTan(e, "9", "a", 100);
    AddTan(e, "10", "longer-value", 200);
    AddTan(e, "x", "c", 0);
    AddTan(e, "2", "d", 12345678);
    Reload();
    // Fetched again by its ID because the earlier pointer belongs to the database as it was before
    // the reload.
    e = Find(QStringLiteral("bank"));
    ASSERT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        f.PageControl1->setCurrentWidget(f.tsTANs);
        EXPECT_EQ(ColumnTexts(f.lvTANs, 0), (QStringList{"9", "10", "x", "2"}));
        // The values have different lengths, yet each row shows the same six asterisks, so the
        // mask does not give the length away.
        EXPECT_EQ(ColumnTexts(f.lvTANs, 1), QStringList(4, QStringLiteral("******")));
        EXPECT_EQ(ColumnTexts(f.lvTANs, 2), QStringList(4, QStringLiteral("Never")));
        const QStringList amounts = ColumnTexts(f.lvTANs, 3);
        EXPECT_EQ(amounts[0], QString()) << "0.01 shows nothing";
        EXPECT_EQ(amounts[1], TanCurrencyText(200));
        // Accepts either decimal separator, since the text may follow the locale of the machine
        // running the test.
        EXPECT_TRUE(amounts[1].contains(QStringLiteral("0.02")) || amounts[1].contains(QStringLiteral("0,02")));
        // The first click sorts descending, the next ascending; a number that is no integer is 0.
        f.lvTANs->header()->sectionClicked(0);
        EXPECT_EQ(ColumnTexts(f.lvTANs, 0), (QStringList{"10", "9", "2", "x"}));
        f.lvTANs->header()->sectionClicked(0);
        EXPECT_EQ(ColumnTexts(f.lvTANs, 0), (QStringList{"x", "2", "9", "10"}));
        f.btnMaskTans->click();
        // Unmasking loads the list again, in the entry's order.
        EXPECT_EQ(ColumnTexts(f.lvTANs, 1), (QStringList{"a", "longer-value", "c", "d"}));
        // Marking as used shows the moment; unused again shows "Never".
        Select(f.lvTANs, {1});
        f.acMarkAsUsed->trigger();
        // Row 1 can be matched with TANs()[1] because unmasking has just put the list back in the
        // entry's order. While it was sorted, the two indexes could name different TANs. The time
        // is read from the working copy, as OK has not been pressed yet.
        EXPECT_EQ(ColumnTexts(f.lvTANs, 2)[1], TanDateTimeText(f.FTempItem->TANs()[1]->Used));
        EXPECT_NE(ColumnTexts(f.lvTANs, 2)[1], QStringLiteral("Never"));
        f.acMarkAsUnused->trigger();
        EXPECT_EQ(ColumnTexts(f.lvTANs, 2)[1], QStringLiteral("Never"));
        f.btnOK->click();
    }));
    // Sorting never reorders the entry's list.
    QStringList numbers;
    for (const auto& t : e->TANs())
        numbers << t->SNumber;
    EXPECT_EQ(numbers, (QStringList{"9", "10", "x", "2"}));
}

// Each editor gets a single header click, and the first is cancelled, so the direction has to
// survive outside the editor and its saved data. The test compares the two orders with each other
// and does not fix which of them is ascending.
TEST_F(EditorTansTest, SortDirectionIsSharedByEveryEditor)
{
    TInfo2Item* e = Entry();
    AddTan(e, "1", "a");
    AddTan(e, "2", "b");
    QStringList first, second;
    Modify(e, [&](TfrmNewModPasswd& f) {
        f.lvTANs->header()->sectionClicked(0);
        first = ColumnTexts(f.lvTANs, 0);
        f.btnCancel->click();
    });
    Modify(e, [&](TfrmNewModPasswd& f) {
        f.lvTANs->header()->sectionClicked(0);
        second = ColumnTexts(f.lvTANs, 0);
        f.btnCancel->click();
    });
    // Guards the next check, which would also pass if the second list had come out empty.
    EXPECT_EQ(second.size(), 2);
    EXPECT_NE(first, second) << "the second editor's first click goes the other way";
}

TEST_F(EditorTansTest, EnterInTheListKeepsTheEditorOpen)
{
    TInfo2Item* e = Entry();
    AddTan(e, "1", "a");
    // Both flags start with the value that fails the test, so it cannot pass if the code inside
    // the editor never runs.
    bool openAfterEnter = false;
    bool defaultInList = true;
    Modify(e, [&](TfrmNewModPasswd& f) {
        f.PageControl1->setCurrentWidget(f.tsTANs);
        f.activateWindow();
        f.lvTANs->setFocus();
        // Lets pending activation and focus events arrive before the default button is read.
        QApplication::processEvents();
        defaultInList = f.btnOK->isDefault();
        Select(f.lvTANs, {0});
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(f.lvTANs, &press);
        // Gives a close that was merely queued by the key press the chance to happen before
        // visibility is checked.
        QApplication::processEvents();
        openAfterEnter = f.isVisible();
        f.edtDescription->setFocus();
        QApplication::processEvents();
        EXPECT_TRUE(f.btnOK->isDefault()) << "leaving the list makes OK the default again";
        f.btnCancel->click();
    });
    EXPECT_FALSE(defaultInList);
    EXPECT_TRUE(openAfterEnter);
}

TEST_F(EditorTansTest, DeleteAsksAndAddAndEditGoThroughTheTanEditor)
{
    TInfo2Item* e = Entry();
    AddTan(e, "1", "a");
    AddTan(e, "2", "b");
    AddTan(e, "3", "c");
    Reload();
    e = Find(QStringLiteral("bank"));
    ASSERT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        Select(f.lvTANs, {0, 2});
        EXPECT_FALSE(f.acEditTAN->isEnabled()) << "edit takes exactly one row";
        // Answer is the reply given to the confirmation. After No the rows stay and so does the
        // selection, which is why the second trigger needs no new Select.
        Answer = mrNo;
        f.acDeleteTAN->trigger();
        EXPECT_EQ(f.lvTANs->model()->rowCount(), 3);
        Answer = mrYes;
        f.acDeleteTAN->trigger();
        EXPECT_EQ(ColumnTexts(f.lvTANs, 0), QStringList{"2"});
        // Has to be set up before the action is triggered, because the trigger does not return
        // until the modal dialog has closed.
        OnModal<TfrmTANEditor>([](TfrmTANEditor* d) {
            d->edtValue->setText(QStringLiteral("new"));
            d->btnOK->click();
        });
        f.acAddTAN->trigger();
        // The handler filled in just the value, so the number "3" comes from the editor. With "2"
        // as the single TAN left, it is one above the highest number, not the row count plus one,
        // which would give "2" again.
        EXPECT_EQ(ColumnTexts(f.lvTANs, 0), (QStringList{"2", "3"}));
        Select(f.lvTANs, {1});
        OnModal<TfrmTANEditor>([](TfrmTANEditor* d) {
            d->edtCCode->setText(QStringLiteral("code"));
            d->btnOK->click();
        });
        f.acEditTAN->trigger();
        EXPECT_EQ(ColumnTexts(f.lvTANs, 4)[1], QStringLiteral("code"));
        f.btnOK->click();
    }));
    // One question for the refused deletion and one for the confirmed one. Adding and editing ask
    // nothing.
    EXPECT_EQ(Messages, QStringList(2, QStringLiteral("Are you sure you want to delete the selected TAN(s)?")));
    Reload();
    e = Find(QStringLiteral("bank"));
    ASSERT_EQ(e->TANs().Count(), 2);
    EXPECT_EQ(e->TANs()[0]->GetValue(), QStringLiteral("b"));
    EXPECT_EQ(e->TANs()[1]->GetValue(), QStringLiteral("new"));
    EXPECT_EQ(e->TANs()[1]->CCode, QStringLiteral("code"));
}

TEST_F(EditorTansTest, ExportWritesTheShownOrderPrivatelyAndImportAppendsRows)
{
    TInfo2Item* e = Entry();
    AddTan(e, "1", "one");
    AddTan(e, "2", "two");
    const QString chosen = dir.filePath(QStringLiteral("list.dat"));
    // The first handler serves export, the second import. Export is given list.dat together with
    // the text filter, and the file is then expected as list.txt: the extension is replaced, not
    // appended.
    SetTanFileDialogs({[&](QWidget*, const QString& proposed, int& filter) {
                           EXPECT_EQ(proposed, QStringLiteral("bank_TAN"));
                           filter = tffTXT;
                           return chosen;
                       },
                       [&](QWidget*, int& filter) {
                           filter = tffTXT;
                           return dir.filePath(QStringLiteral("list.txt"));
                       }});
    ASSERT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        f.lvTANs->header()->sectionClicked(5); // any column: descending by a tie keeps order
        f.lvTANs->header()->sectionClicked(0);
        f.lvTANs->header()->sectionClicked(0);
        const QStringList shown = ColumnTexts(f.lvTANs, 0);
        f.acExportTANs->trigger();
        QFile file(dir.filePath(QStringLiteral("list.txt")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the extension follows the chosen filter";
        // The expectation is built from the order on screen, so the test holds for either sort
        // direction. The file has one value per line, without numbers or amounts, and CRLF after
        // the last line too.
        const QByteArray expected = shown.first() == QLatin1String("1") ? "one\r\ntwo\r\n" : "two\r\none\r\n";
        EXPECT_EQ(file.readAll(), expected);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file.fileName()).constData(), &st), 0);
        // Mode 0600 lets the owner read and write and gives group and others nothing, which
        // matters because the values are exported in plain text.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        file.close();
        // Importing the same list adds nothing; a new line comes in as a new row at once.
        QFile more(dir.filePath(QStringLiteral("list.txt")));
        ASSERT_TRUE(more.open(QIODevice::Append));
        more.write("three\r\n");
        more.close();
        f.acImportTANs->trigger();
        // The file now holds one, two and three. The first two match values already in the list
        // and are skipped, so the count goes from 2 to 3, not to 5.
        EXPECT_EQ(ColumnTexts(f.lvTANs, 0).size(), 3);
        EXPECT_EQ(ColumnTexts(f.lvTANs, 0).last(), QStringLiteral("3"));
        f.btnOK->click();
    }));
    ASSERT_EQ(e->TANs().Count(), 3);
    EXPECT_EQ(e->TANs()[2]->GetValue(), QStringLiteral("three"));
}

TEST_F(EditorTansTest, ImportErrorsShowAndKeepTheList)
{
    TInfo2Item* e = Entry();
    AddTan(e, "1", "one");
    const QString name = dir.filePath(QStringLiteral("long.txt"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes v0 to v1000, 1001 different values, so skipping duplicates cannot shorten the list
    // before its length is judged.
    for (int i = 0; i < 1001; ++i)
        file.write("v" + QByteArray::number(i) + "\r\n");
    file.close();
    SetTanFileDialogs({nullptr, [&](QWidget*, int& filter) {
                           filter = tffTXT;
                           return name;
                       }});
    Modify(e, [&](TfrmNewModPasswd& f) {
        f.acImportTANs->trigger();
        // The import is refused as a whole: none of the lines that came before the excess one are
        // kept.
        EXPECT_EQ(f.lvTANs->model()->rowCount(), 1);
        f.btnCancel->click();
    });
    // Exactly one message also means that Cancel did not ask about discarding changes, so the
    // failed import left the editor unmodified.
    EXPECT_EQ(Messages, QStringList{QStringLiteral("List too long")});
}

TEST_F(EditorTansTest, ReadOnlyEditorRefusesChangesButExportsAndCompares)
{
    TInfo2Item* e = Entry();
    AddTan(e, "1", "one");
    // Gives the version list a row to select. Without a selected row in both lists, the actions
    // could be disabled for lack of a selection, and the checks would say nothing about read-only
    // mode.
    e->AddToHistory(e->HistoryItems());
    Modify(
        e,
        [&](TfrmNewModPasswd& f) {
            Select(f.lvTANs, {0});
            Select(f.lvHistory, {0});
            for (QAction* a : {f.acAddTAN, f.acEditTAN, f.acDeleteTAN, f.acMarkAsUsed, f.acImportTANs,
                               f.acDeleteVersion, f.acRestoreVersion})
                EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
            EXPECT_TRUE(f.acExportTANs->isEnabled());
            EXPECT_TRUE(f.acCompare->isEnabled());
            // Triggered anyway, marking and restoring do nothing.
            f.acMarkAsUsedExecute();
            EXPECT_EQ(f.FTempItem->TANs()[0]->Used, 0);
            f.btnCancel->click();
        },
        true);
}

// ---------------------------------------------------------------------------------------------
// Versions

namespace {

class EditorVersionsTest : public EditorTansTest {
protected:
    // State A kept as a version, then the entry changed to state B, saved and reloaded.
    TInfo2Item* EntryWithVersion()
    {
        TInfo2Item* e = Entry();
        e->SetPass(QStringLiteral("old-pass"));
        AddField(e->Fields(), QStringLiteral("PIN"), ftText, QStringLiteral("1111"));
        AddTan(e, "1", "old-tan");
        e->SetURLs({QStringLiteral("https://old.example")});
        // Dates the first version ten days back, as the unit is days. The two versions then have
        // clearly different dates, by which the tests tell them apart.
        e->SetCDate(fl::Now() - 10);
        // Must come before the changes below, as it captures the entry as it is at this moment.
        e->AddToHistory(e->HistoryItems());
        e->SetPass(QStringLiteral("new-pass"));
        e->Fields()[0]->SetValue(QStringLiteral("2222"));
        e->TANs()[0]->SetValue(QStringLiteral("new-tan"));
        e->SetURLs({QStringLiteral("https://new.example")});
        TAttachment* a = e->Attachments().Add();
        a->FileName = QStringLiteral("b.txt");
        e->SetCDate(fl::Now());
        e->AddToHistory(e->HistoryItems()); // a second, newer version
        Reload();
        return Find(QStringLiteral("bank"));
    }
};

} // namespace

TEST_F(EditorVersionsTest, NewestOnTopAndADeletedVersionStaysDeleted)
{
    TInfo2Item* e = EntryWithVersion();
    ASSERT_EQ(e->HistoryCount(), 2);
    // Storage runs oldest first, the list newest first: HistoryItems()[1] is list row 0, and the
    // older version, HistoryItems()[0], is list row 1.
    const TDateTime newestDate = e->HistoryItems()[1]->CDate();
    ASSERT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        f.PageControl1->setCurrentWidget(f.tsVersions);
        EXPECT_EQ(ColumnTexts(f.lvHistory, 0)[0], TanDateTimeText(newestDate));
        // Versions carry no attachments: the newest differs by the attachment only.
        EXPECT_EQ(ColumnTexts(f.lvHistory, 1)[0], QStringLiteral("1 difference"));
        // The five are password, URLs, custom fields, TANs and attachments, the same ones the
        // comparison dialog lists. The differing dates are not counted.
        EXPECT_EQ(ColumnTexts(f.lvHistory, 1)[1], QStringLiteral("5 differences"));
        Select(f.lvHistory, {1});
        Answer = mrNo;
        f.acDeleteVersion->trigger();
        EXPECT_EQ(f.lvHistory->model()->rowCount(), 2);
        Answer = mrYes;
        f.acDeleteVersion->trigger();
        EXPECT_EQ(f.lvHistory->model()->rowCount(), 1);
        f.btnOK->click();
    }));
    EXPECT_EQ(Messages, QStringList(2, QStringLiteral("Do you want to delete the selected item(s)?")));
    Reload();
    e = Find(QStringLiteral("bank"));
    ASSERT_EQ(e->HistoryCount(), 1) << "the deletion alone counts as a change";
    EXPECT_DOUBLE_EQ(e->HistoryItems()[0]->CDate(), newestDate);
}

TEST_F(EditorVersionsTest, RestoreBringsBackPropertiesFieldsTansAndUrlsOnly)
{
    TInfo2Item* e = EntryWithVersion();
    ASSERT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        Select(f.lvHistory, {1}); // the older version, state A
        f.acRestoreVersion->trigger();
        EXPECT_EQ(f.lvHistory->model()->rowCount(), 2) << "the version list stays";
        f.btnOK->click();
    }));
    Reload();
    e = Find(QStringLiteral("bank"));
    EXPECT_EQ(e->GetPass(), QStringLiteral("old-pass"));
    EXPECT_EQ(e->Fields()[0]->GetValue(), QStringLiteral("1111"));
    EXPECT_EQ(e->TANs()[0]->GetValue(), QStringLiteral("old-tan"));
    EXPECT_EQ(e->URLs(), QStringList{QStringLiteral("https://old.example")});
    // The restored version holds no attachments, so copying it over completely would have lost
    // b.txt.
    ASSERT_EQ(e->AttachmentsCount(), 1) << "attachments are not restored";
    EXPECT_EQ(e->Attachments()[0]->FileName, QStringLiteral("b.txt"));
    // Restoring neither uses up the version nor stores the replaced state as a new one.
    EXPECT_EQ(e->HistoryCount(), 2);
}

TEST_F(EditorVersionsTest, CancelDropsARestore)
{
    TInfo2Item* e = EntryWithVersion();
    // Compares the whole saved database, so a leftover change in any part of the entry would show.
    // The save time is taken out because it differs between two saves of equal content.
    const QByteArray before = WithoutSaveTime(Save());
    Answer = mrYes; // discard the changes
    EXPECT_FALSE(Modify(e, [&](TfrmNewModPasswd& f) {
        Select(f.lvHistory, {1});
        f.acRestoreVersion->trigger();
        // Proves that the restore had reached the editor's controls before Cancel, so the checks
        // below really test that it is dropped.
        EXPECT_EQ(f.edtPassword->Text(), QStringLiteral("old-pass"));
        f.btnCancel->click();
    }));
    EXPECT_EQ(e->GetPass(), QStringLiteral("new-pass"));
    EXPECT_EQ(WithoutSaveTime(Save()), before);
}

TEST_F(EditorVersionsTest, CompareShowsTheVersionAgainstTheWorkingCopy)
{
    TInfo2Item* e = EntryWithVersion();
    QStringList rows;
    QString title1, title2;
    Modify(e, [&](TfrmNewModPasswd& f) {
        f.edtDescription->setText(QStringLiteral("bank2")); // not yet in the working copy
        Select(f.lvHistory, {1});
        OnModal<TfrmCompareDetails>([&](TfrmCompareDetails* d) {
            for (int r = 0; r < d->FModel->rowCount(); ++r)
                rows << d->FModel->index(r, 0).data().toString();
            title1 = d->FModel->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString();
            title2 = d->FModel->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString();
            d->bbnOk->click();
        });
        f.acCompare->trigger();
        f.btnCancel->click();
    });
    EXPECT_EQ(title1, QStringLiteral("Entry #1 [bank]"));
    // No row for the description, although its box already says bank2: the comparison reads the
    // working copy, which has not taken over the typed text. Properties that are equal on both
    // sides get no row.
    EXPECT_EQ(rows, (QStringList{"Password", "Associated URLs", "Custom Fields", "TANs", "Attachments"}));
}
