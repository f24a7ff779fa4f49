// The editor's URL, custom-field and template pages and the insert-field menu.
#include "DialogTestEnv.h"
#include "EditorTestEnv.h"

#include "editor/flAddURLTemplate.h"
#include "editor/flCustomFieldEdit.h"
#include "editor/flFieldListModel.h"
#include "editor/flGlobalFields.h"
#include "editor/flListEditor.h"
#include "platform/flDateTime.h"
#include "tests/support/LanguageChecks.h"

#include <stdexcept>
#include <QAction>
#include <QPushButton>
#include <QComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeView>

namespace {

// Moves the current row and the selection together, replacing any earlier selection. The Rows flag
// widens the index in column 0 to the whole row.
void Select(QTreeView* list, int row)
{
    list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Gives the texts in the order the model shows them, so the result also reflects sorting and
// moves. A list without rows gives an empty result.
QStringList Column(const QTreeView* list, int column)
{
    QStringList texts;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        texts << list->model()->index(r, column).data().toString();
    return texts;
}

// Has to be called before the action that opens the dialog, because that action returns only after
// the dialog has closed. One call answers one dialog, hence the repeated calls in the tests.
void ConfirmFieldEditor()
{
    OnModal<TfrmEditCustomField>([](TfrmEditCustomField* d) { d->btnOK->click(); });
}

} // namespace

TEST_F(EditorTest, NewCustomFieldsAreNamedInTurnAsPasswordsAndACancelLeavesNone)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("entry");
    ASSERT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        f.PageControl1->setCurrentWidget(f.tsFields);
        EXPECT_TRUE(f.acAddField->isEnabled());
        EXPECT_FALSE(f.acEDitField->isEnabled());
        ConfirmFieldEditor();
        f.acAddField->trigger();
        ConfirmFieldEditor();
        f.acAddField->trigger();
        OnModal<TfrmEditCustomField>([](TfrmEditCustomField* d) { d->btnCancel->click(); });
        f.acAddField->trigger();
        // The second name gets its number because "New field" is already taken, and the cancelled
        // third dialog adds no row.
        EXPECT_EQ(Column(f.lvFields, 0), (QStringList{"New field", "New field (2)"}));
        EXPECT_EQ(Column(f.lvFields, 1), (QStringList{"Password", "Password"}));
        EXPECT_EQ(Column(f.lvFields, 2), (QStringList{"********", "********"}));
        f.btnOK->click();
    }));
    ASSERT_EQ(e->Fields().Count(), 2);
    EXPECT_EQ(e->Fields()[1]->Name(), "New field (2)");
    EXPECT_EQ(e->Fields()[1]->Type_(), ftPassword);
}

// A date field holds a day number; the entry's field list, a template's elements and a database's
// global fields show it as a date in each language, never as that number.
TEST_F(EditorTest, DateFieldsListAsADateInEachLanguage)
{
    TPswFields fields;
    // The value of a field is text, so the date is stored as its whole day number written in
    // decimal digits.
    const QString dayNumber = QString::number(qint64(fl::EncodeDate(2026, 12, 16)));
    AddField(fields, "Renewal", ftDate, dayNumber);
    // In the order of the language numbers, which start at 1 while the array starts at 0: language
    // 2, German, reads shown[1], "16.12.26".
    const char* const shown[] = {"16 Dec 2026", "16.12.26", "16/12/2026", "16/12/26", "16-12-2026"};
    for (const auto kind : {TFieldListModel::lkCustomFields, TFieldListModel::lkElements, TFieldListModel::lkGlobalFields}) {
        TFieldListModel list(kind);
        list.SetMasked(false);
        list.SetFields(&fields);
        // The value stands in the last column, but the kinds differ in their columns: the entry's
        // field list has it at 2, the template's elements at 3.
        const int valueColumn = list.columnCount() - 1;
        for (int language : fl::test::kBuiltinLanguages) {
            SCOPED_TRACE(::testing::Message() << "list " << int(kind) << " in " << language);
            // The model was filled before the language changes, so the date must be formatted when
            // the cell is read, not when the fields are set.
            const fl::test::TLanguageScope scope(language);
            const QString text = list.CellText(0, valueColumn);
            EXPECT_NE(text, dayNumber);
            EXPECT_EQ(text, QLocale().toString(QDate(2026, 12, 16), QLocale::ShortFormat));
            // Under English the short date may follow the system's own settings, so the literal
            // text is compared only where the system locale is plain C. The comparison with
            // QLocale above holds on any machine.
            if (language != langEnglish || QLocale::system().language() == QLocale::C) {
                EXPECT_EQ(text, QString::fromUtf8(shown[language - 1]));
            }
        }
    }
}

TEST_F(EditorTest, SortedFieldsKeepNameTypeValueAndVisibilityTogether)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("entry");
    AddField(e->Fields(), "b", ftText, "two");
    AddField(e->Fields(), "a", ftPassword, "one")->SetVisible(false);
    AddField(e->Fields(), "c", ftNumber, "3");
    // The direction is shared state that outlives an editor. Each click turns it round, so it must
    // start as ascending for the first click to sort descending.
    FieldSortDirection() = 1;
    ASSERT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        f.PageControl1->setCurrentWidget(f.tsFields);
        f.lvFields->header()->sectionClicked(0);
        EXPECT_EQ(Column(f.lvFields, 0), (QStringList{"c", "b", "a"})) << "first click descending";
        f.lvFields->header()->sectionClicked(0);
        EXPECT_EQ(Column(f.lvFields, 0), (QStringList{"a", "b", "c"}));
        // Masked, the password sorts by its stars.
        f.lvFields->header()->sectionClicked(2);
        // The third click sorts descending again, and by the shown text: "t" comes after "3", and
        // "3" after "*". Sorted by its real value "one", the password would stand second instead
        // of last.
        EXPECT_EQ(Column(f.lvFields, 2), (QStringList{"two", "3", "********"}));
        // A check box changes the field it shows, wherever the row stands.
        f.lvFields->model()->setData(f.lvFields->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
        f.btnOK->click();
    }));
    // Sorting arranges only the view: the last order shown was b, c, a, yet the entry keeps b, a,
    // c as they were added. Row 0 was then "b", so the click on its check box hid that field; "a"
    // was hidden from the start.
    const TPswFields& fields = e->Fields();
    ASSERT_EQ(fields.Count(), 3);
    EXPECT_EQ(fields[0]->Name(), "b");
    EXPECT_EQ(fields[0]->GetValue(), "two");
    EXPECT_FALSE(fields[0]->Visible());
    EXPECT_EQ(fields[1]->Name(), "a");
    EXPECT_EQ(fields[1]->Type_(), ftPassword);
    EXPECT_EQ(fields[1]->GetValue(), "one");
    EXPECT_FALSE(fields[1]->Visible());
    EXPECT_EQ(fields[2]->Type_(), ftNumber);
    EXPECT_TRUE(fields[2]->Visible());
}

TEST_F(EditorTest, FieldMovesDeletionAndMaskWorkOnTheWorkingCopy)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("entry");
    AddField(e->Fields(), "one", ftPassword, "p1");
    AddField(e->Fields(), "two", ftText, "t2");
    // Answers the confirmation of the deletion further down; its text is collected in Messages.
    Answer = mrYes;
    ASSERT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        f.PageControl1->setCurrentWidget(f.tsFields);
        Select(f.lvFields, 0);
        EXPECT_FALSE(f.acFieldUp->isEnabled());
        EXPECT_TRUE(f.acFieldDown->isEnabled());
        f.acFieldDown->trigger();
        EXPECT_EQ(Column(f.lvFields, 0), (QStringList{"two", "one"}));
        // The selection moves with the field, so pressing Down again would carry on with the same
        // one.
        EXPECT_EQ(f.SelectedField()->Name(), "one");
        f.btnMaskField->click();
        EXPECT_EQ(Column(f.lvFields, 2), (QStringList{"t2", "p1"}));
        // After the move, row 0 holds "two". The confirmation must name that field, which shows
        // that the deletion goes by the new order and not by the order stored in the entry.
        Select(f.lvFields, 0);
        f.acDeleteField->trigger();
        f.btnOK->click();
    }));
    EXPECT_EQ(Messages.value(0), "This will delete the selected custom field (two). Continue?");
    ASSERT_EQ(e->Fields().Count(), 1);
    EXPECT_EQ(e->Fields()[0]->Name(), "one");
}

TEST_F(EditorTest, ForALinkTheFieldActionsDoNothingAndCheckBoxesLeaveTheMaster)
{
    TInfo2Item* master = db->Passwords().AddEntry(icPassword);
    master->SetID("master");
    AddField(master->Fields(), "shared", ftText, "v");
    TInfo2Item* link = db->Passwords().AddEntry(icPassword);
    link->SetID("link");
    link->SetIsLink(true);
    link->SetLinkedItem(master->FingerPrint());
    ASSERT_TRUE(Modify(link, [&](TfrmNewModPasswd& f) {
        // Where a link does not show the page there is nothing to click, and only the checks on
        // the master after the editor remain.
        if (!f.PageControl1->isTabVisible(f.PageControl1->indexOf(f.tsFields))) {
            f.btnOK->click();
            return;
        }
        f.PageControl1->setCurrentWidget(f.tsFields);
        // The link has no fields of its own; the row comes from its master.
        EXPECT_EQ(Column(f.lvFields, 0), QStringList{"shared"});
        Select(f.lvFields, 0);
        for (QAction* a : {f.acAddField, f.acEDitField, f.acDeleteField, f.acFieldUp, f.acFieldDown}) {
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
            a->trigger();
        }
        // Triggering a disabled action does nothing, so the loop above never reaches the handlers.
        // Calling them directly shows that they refuse by themselves, and the empty Messages later
        // that the deletion does not even ask.
        f.acAddFieldExecute();
        f.acDeleteFieldExecute();
        // The model must report the refusal and keep the old state. Accepting the click would
        // change the master through its link.
        EXPECT_FALSE(
            f.lvFields->model()->setData(f.lvFields->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
        EXPECT_EQ(f.lvFields->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
        f.btnOK->click();
    }));
    EXPECT_TRUE(Messages.isEmpty());
    ASSERT_EQ(master->Fields().Count(), 1);
    EXPECT_TRUE(master->Fields()[0]->Visible());
}

TEST_F(EditorTest, TemplateElementsTakeEachStandardRoleOnce)
{
    TInfo2Item* templ = db->InfoTemplates().Add();
    templ->SetIsTemplate(true);
    templ->SetID("Tpl");
    templ->Fields().Add()->SetKind(fkUser);
    TPswField* secret = templ->Fields().Add();
    secret->SetKind(fkPass);
    secret->SetValue("tpl-secret");
    ASSERT_TRUE(Modify(templ, [&](TfrmNewModPasswd& f) {
        ASSERT_EQ(f.PageControl1->currentWidget(), f.tsTemplate);
        EXPECT_EQ(Column(f.lvElements, 3), (QStringList{"", "********"}));
        // Opening the menu is what brings its items up to date, so this has to run before they are
        // read, and once more after elements were added.
        f.popAddPopup();
        const QList<QAction*> items = f.popAdd->actions();
        ASSERT_EQ(items.size(), 9);
        // The items stand in the order of the field kinds, so a kind serves directly as the index
        // of its item. The custom kind stays enabled however often it is used; a standard one is
        // disabled once the template has it.
        EXPECT_TRUE(items[fkCustom]->isEnabled());
        EXPECT_FALSE(items[fkUser]->isEnabled());
        EXPECT_FALSE(items[fkPass]->isEnabled());
        EXPECT_TRUE(items[fkImportance]->isEnabled());
        for (TFieldKind kind : {fkCustom, fkCustom, fkImportance}) {
            ConfirmFieldEditor();
            f.AddElementClick(kind);
        }
        f.popAddPopup();
        EXPECT_FALSE(f.popAdd->actions()[fkImportance]->isEnabled());
        EXPECT_TRUE(f.popAdd->actions()[fkCustom]->isEnabled());
        OnModal<TfrmEditCustomField>([](TfrmEditCustomField* d) { d->btnCancel->click(); });
        f.AddElementClick(fkTags);
        // The first two rows are the user and password elements set up before the editor opened,
        // so only the rows after them are compared. The cancelled element for tags must not
        // appear.
        EXPECT_EQ(Column(f.lvElements, 0).mid(2), (QStringList{"Field", "Field (2)", "IMPORTANCE"}));
        // Delete the two custom elements at once.
        f.lvElements->selectionModel()->select(f.lvElements->model()->index(2, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        f.lvElements->selectionModel()->select(f.lvElements->model()->index(3, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Of the five elements, rows 2 and 3 go, so the importance element moves from index 4 to
        // 2, where it is looked for after the editor has closed.
        f.acDeleteElement->trigger();
        f.btnOK->click();
    }));
    EXPECT_EQ(Messages.value(0), "Are you sure you want to delete the selected fields?");
    ASSERT_EQ(templ->Fields().Count(), 3);
    EXPECT_EQ(templ->Fields()[2]->Kind(), fkImportance);
    EXPECT_EQ(templ->Fields()[2]->GetValue(), "1");
}

TEST_F(EditorTest, InsertFieldMenuFollowsTheKindAndInsertsOnlyOnTheAdditionalPage)
{
    struct Case {
        TInfoClass Kind;
        bool UserAndPass;
    };
    int tested = 0;
    for (const Case c : {Case{icPassword, true}, Case{icRDP, true}, Case{icCustom, true}, Case{icPuTTy, false}}) {
        SCOPED_TRACE(int(c.Kind));
        TInfo2Item* e = db->Passwords().AddEntry(c.Kind);
        e->SetID("entry");
        const int standard = e->Fields().Count();
        AddField(e->Fields(), "Token", ftText, "abc");
        AddField(e->Fields(), "Empty", ftPassword, "");
        AddField(e->Fields(), "When", ftDate, "45000");
        QStringList hints;
        QList<bool> enabled;
        QString params;
        Modify(e, [&](TfrmNewModPasswd& f) {
            // Leaving early keeps hints and params empty, which is how the loop below recognises a
            // kind without this page and skips it.
            if (!f.PageControl1->isTabVisible(f.PageControl1->indexOf(f.tsAdditional))) {
                f.btnCancel->click();
                return;
            }
            f.pmInsertFieldPopup();
            for (QAction* a : f.pmInsertField->actions()) {
                hints << a->data().toString();
                enabled << a->isEnabled();
            }
            f.PageControl1->setCurrentWidget(f.tsFields);
            f.InsertFieldClick(f.pmInsertField->actions().value(hints.indexOf("<Token>")));
            EXPECT_TRUE(f.edtParamStr->text().isEmpty()) << "only while the Additional page is shown";
            f.PageControl1->setCurrentWidget(f.tsAdditional);
            f.edtParamStr->setText("--x SEL");
            // Position 4 with length 3 selects "SEL", so the inserted field has to replace the
            // selection and leave "--x " in front of it: "--x <Token>".
            f.edtParamStr->setSelection(4, 3);
            f.InsertFieldClick(f.pmInsertField->actions().value(hints.indexOf("<Token>")));
            params = f.edtParamStr->text();
            f.btnOK->click();
        });
        if (hints.isEmpty() && params.isEmpty())
            continue; // the kind has no Additional page
        ++tested;
        QStringList expected;
        if (c.UserAndPass)
            expected << "<USER>" << "<PASS>";
        // The date field "When" is missing from the expected list on purpose: the menu offers the
        // text and the password field but no date.
        expected << "<Token>" << "<Empty>";
        EXPECT_EQ(hints, expected) << "standard fields of the kind: " << standard;
        // The default values are chosen so that an item not found fails the check: indexOf gives
        // -1, and value then returns true here and false in the next line.
        EXPECT_FALSE(enabled.value(hints.indexOf("<Empty>"), true));
        EXPECT_TRUE(enabled.value(hints.indexOf("<Token>"), false));
        EXPECT_EQ(params, "--x <Token>");
    }
    // Guards against a run in which every kind was skipped and nothing was compared.
    EXPECT_GE(tested, 2); // password and custom entries show the Additional page
}

TEST_F(EditorTest, UrlsAreAddedOnceWhateverTheirCase)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("entry");
    e->SetURL("https://www.example.com/app/login");
    // Differs only in case from the mask the dialog proposes for the entry's URL. Confirming that
    // proposal must therefore add nothing, and the count stays at 1.
    e->SetURLs({"*EXAMPLE.com*"});
    QString edited;
    ASSERT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        f.PageControl1->setCurrentWidget(f.tsURLs);
        EXPECT_TRUE(f.acAddURL->isEnabled());
        EXPECT_FALSE(f.acEditURL->isEnabled());
        EXPECT_TRUE(f.acClearURLs->isEnabled());
        OnModal<TfrmAddURLTemplate>([](TfrmAddURLTemplate* d) { d->btnOK->click(); }); // "*example.com*"
        f.acAddURL->trigger();
        EXPECT_EQ(f.lbURLs->count(), 1);
        OnModal<TfrmAddURLTemplate>([](TfrmAddURLTemplate* d) {
            d->rbExact->setChecked(true);
            d->btnOK->click();
        });
        f.acAddURL->trigger();
        EXPECT_EQ(f.lbURLs->count(), 2);
        OnModal<TfrmAddURLTemplate>([](TfrmAddURLTemplate* d) {
            d->rbCustomMask->setChecked(true);
            d->edtCustomMask->clear();
            d->btnOK->click();
        });
        f.acAddURL->trigger();
        EXPECT_EQ(f.lbURLs->count(), 2) << "an empty custom mask adds nothing";
        f.lbURLs->setCurrentRow(1);
        EXPECT_TRUE(f.acEditURL->isEnabled());
        // Editing an existing line uses a plain input dialog instead of the template dialog. Its
        // texts are kept for comparison after the editor has closed.
        OnModal<QInputDialog>([&](QInputDialog* d) {
            edited = d->windowTitle() + "|" + d->labelText();
            d->setTextValue("*example.org*");
            d->accept();
        });
        f.acEditURL->trigger();
        f.btnOK->click();
    }));
    EXPECT_EQ(edited, "Edit URL or Template|URL (Template):");
    // The first mask keeps the case it was stored with; the edit replaced the second line in place
    // instead of adding a third.
    EXPECT_EQ(e->URLs(), (QStringList{"*EXAMPLE.com*", "*example.org*"}));
}

TEST_F(EditorTest, ListEditorAndGlobalFieldsAreReachedThroughTheEditingSeam)
{
    // With no editors set, a call must throw instead of quietly returning false, which a caller
    // would take for a cancel. They are registered again before the second half, which needs them.
    SetEntryEditors({});
    QStringList list{"b", "a"};
    QString selected;
    EXPECT_THROW(EntryEditors().ExecuteListEditor(list, "Edit List", "", selected, "edit-list"), std::logic_error);
    EXPECT_THROW(EntryEditors().ExecuteGlobalFields(db.get()), std::logic_error);
    EXPECT_TRUE(Messages.isEmpty());

    RegisterEntryEditors();
    OnModal<TfrmIgnoreSites>([](TfrmIgnoreSites* d) { d->btnOk->click(); });
    EXPECT_TRUE(EntryEditors().ExecuteListEditor(list, "Edit List", "", selected, "edit-list"));
    // The list is changed in place, and confirming the dialog untouched already sorts it: "b", "a"
    // comes back as "a", "b".
    EXPECT_EQ(list, (QStringList{"a", "b"}));
    AddField(db->GlobalFields(), "g", ftText, "1");
    OnModal<TfrmGlobalFields>([](TfrmGlobalFields* d) {
        d->SelectField(d->FFields[0]);
        d->FModel->setData(d->FModel->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
        d->bbnOk->click();
    });
    EXPECT_TRUE(EntryEditors().ExecuteGlobalFields(db.get()));
    EXPECT_FALSE(db->GlobalFields()[0]->Visible());
}

TEST_F(EditorTest, ReadOnlyEditorOffersOnlyTheMovesOfItsLists)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("entry");
    e->SetURLs({"*a*"});
    AddField(e->Fields(), "one", ftText, "1");
    AddField(e->Fields(), "two", ftText, "2");
    EXPECT_FALSE(Modify(
        e,
        [&](TfrmNewModPasswd& f) {
            // As shown, before anything is clicked.
            EXPECT_FALSE(f.acAddURL->isEnabled());
            // Checked before any page or row is chosen, because the actions must be right from the
            // first moment and not only after a selection has updated them.
            EXPECT_FALSE(f.acAddField->isEnabled());
            f.PageControl1->setCurrentWidget(f.tsFields);
            Select(f.lvFields, 1);
            EXPECT_FALSE(f.acAddField->isEnabled());
            EXPECT_FALSE(f.acEDitField->isEnabled());
            EXPECT_FALSE(f.acDeleteField->isEnabled());
            // Row 1 is the second of two, so there is room to move up, and that stays allowed
            // although the fields cannot be changed.
            EXPECT_TRUE(f.acFieldUp->isEnabled());
            f.lbURLs->setCurrentRow(0);
            EXPECT_FALSE(f.acAddURL->isEnabled());
            EXPECT_FALSE(f.acEditURL->isEnabled());
            EXPECT_FALSE(f.acClearURLs->isEnabled());
            // The handlers are called past their disabled actions, as in the test for links: the
            // read-only state must stop them too, so the one URL stays and no field is added.
            f.acAddFieldExecute();
            f.acClearURLsExecute();
            EXPECT_EQ(f.lbURLs->count(), 1);
            f.btnCancel->click();
        },
        true));
    EXPECT_EQ(e->Fields().Count(), 2);
}
