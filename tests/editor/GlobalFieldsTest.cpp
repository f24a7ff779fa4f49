/*
 * Drives the global fields dialog, and the field list model behind it, without a user. A test
 * builds a collection in memory, then either runs the dialog modally with handlers queued through
 * OnModal or calls the form's actions directly. The dialog edits its own copy in FFields, and the
 * database changes only when OK is pressed, so checks compare the copy, the model and the database
 * separately. The FieldLists tests use the model alone and cover masking and sorting, where the
 * sort direction is state shared by separate lists.
 */
#include "DialogTestEnv.h"
#include "editor/flCustomFieldEdit.h"
#include "editor/flFieldListModel.h"
#include "editor/flGlobalFields.h"
#include "services/flModalDialogs.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Serializing the collection lets one byte comparison cover the order of the fields and whatever
// else SaveToXml writes, instead of checking field by field.
QByteArray Saved(const TPswFields& fields)
{
    QByteArray bytes;
    fields.SaveToXml(bytes);
    return bytes;
}

// Every role of every index, as text.
QStringList AllRoleTexts(const QAbstractItemModel& model)
{
    // Covers roles 0 to Qt::UserRole + 63, which is 320 roles per cell. Values that cannot become
    // text turn into empty strings, so a caller can search the result for a secret without knowing
    // which role might leak it.
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            for (int role = 0; role < Qt::UserRole + 64; ++role)
                texts << model.data(model.index(r, c), role).toString();
    return texts;
}

TEST(GlobalFields, CancelAfterAddDeleteAndReorderLeavesTheDatabaseAsItWas)
{
    TPassFile db;
    AddField(db.GlobalFields(), QStringLiteral("one"), ftText, QStringLiteral("1"));
    AddField(db.GlobalFields(), QStringLiteral("two"), ftPassword, QStringLiteral("2"));
    // Hiding the second field puts a non-default visibility into the snapshot and gives the later
    // OK run a flag that has to travel with its field.
    db.GlobalFields()[1]->SetVisible(false);
    AddField(db.GlobalFields(), QStringLiteral("three"), ftText, QStringLiteral("3"));
    const QByteArray before = Saved(db.GlobalFields());

    TMessageRecorder yes(mrYes);
    // The handler must be queued before ExecuteGlobalFields, because that call does not return
    // until the dialog closes. The inner handler is queued before acAdd for the same reason: the
    // action opens the field editor modally.
    OnModal<TfrmGlobalFields>([](TfrmGlobalFields* d) {
        OnModal<TfrmEditCustomField>([](TfrmEditCustomField* e) { e->btnOK->click(); });
        d->acAdd->trigger();
        d->SelectField(d->FFields[0]);
        d->acDelete->trigger();
        d->SelectField(d->FFields[0]);
        d->acDown->trigger();
        d->FModel->setData(d->FModel->index(0, 0), Qt::Checked, Qt::CheckStateRole);
        // Three fields plus one added minus one deleted is three again. The database also holds
        // three, so this count cannot tell the copy from the original; the byte comparison after
        // Cancel does that.
        EXPECT_EQ(d->FFields.Count(), 3);
        d->bbnCancel->click();
    });
    EXPECT_FALSE(ExecuteGlobalFields(&db));
    EXPECT_EQ(Saved(db.GlobalFields()), before);

    // The same kind of edit now ends with OK. Moving the first field down turns one, two, three
    // into two, one, three, so "two" is expected at index 0 together with its hidden flag and its
    // value.
    OnModal<TfrmGlobalFields>([](TfrmGlobalFields* d) {
        d->SelectField(d->FFields[0]);
        d->acDown->trigger();
        d->bbnOk->click();
    });
    EXPECT_TRUE(ExecuteGlobalFields(&db));
    ASSERT_EQ(db.GlobalFields().Count(), 3);
    EXPECT_EQ(db.GlobalFields()[0]->Name(), QStringLiteral("two"));
    EXPECT_FALSE(db.GlobalFields()[0]->Visible());
    EXPECT_EQ(db.GlobalFields()[0]->GetValue(), QStringLiteral("2"));
    EXPECT_EQ(ModalDialogCount(), 0);
}

TEST(GlobalFields, AddsAreNamedInTurnAndACancelledAddLeavesNoTrace)
{
    // The form is used without being shown or loaded, so its FFields starts empty and the names
    // given to new fields depend on the earlier adds alone.
    TfrmGlobalFields form;
    for (int i = 0; i < 3; ++i) {
        // Each add opens its own editor, so a handler is queued in every pass, before the action
        // runs.
        OnModal<TfrmEditCustomField>([](TfrmEditCustomField* e) { e->btnOK->click(); });
        form.acAddExecute();
    }
    OnModal<TfrmEditCustomField>([](TfrmEditCustomField* e) { e->btnCancel->click(); });
    form.acAddExecute();
    // The fourth add was cancelled, so both the collection and the model must stay at three. The
    // assertion also stops the test before the indexing below could run past the end. The first
    // name has no number, and the suffix starts at (2).
    ASSERT_EQ(form.FFields.Count(), 3);
    EXPECT_EQ(form.FFields[0]->Name(), QStringLiteral("New field"));
    EXPECT_EQ(form.FFields[1]->Name(), QStringLiteral("New field (2)"));
    EXPECT_EQ(form.FFields[2]->Name(), QStringLiteral("New field (3)"));
    EXPECT_EQ(form.FModel->rowCount(), 3);
}

TEST(GlobalFields, ActionStatesAndVisibilityCheckBoxes)
{
    TPassFile db;
    AddField(db.GlobalFields(), QStringLiteral("a"), ftText, QStringLiteral("x"));
    AddField(db.GlobalFields(), QStringLiteral("b"), ftText, QStringLiteral("y"));
    TfrmGlobalFields form;
    form.LoadFrom(db);
    // With no selection there is nothing to edit or delete. After that the two rows are each an
    // end of the list: the first cannot go up and the last cannot go down.
    EXPECT_FALSE(form.acEDit->isEnabled());
    EXPECT_FALSE(form.acDelete->isEnabled());
    form.SelectField(form.FFields[0]);
    EXPECT_TRUE(form.acEDit->isEnabled());
    EXPECT_FALSE(form.acUp->isEnabled());
    EXPECT_TRUE(form.acDown->isEnabled());
    form.SelectField(form.FFields[1]);
    EXPECT_TRUE(form.acUp->isEnabled());
    EXPECT_FALSE(form.acDown->isEnabled());

    form.FModel->setData(form.FModel->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(form.FFields[1]->Visible());
    EXPECT_TRUE(db.GlobalFields()[1]->Visible()) << "only the copy changes";

    // Answers the confirmation with No and keeps its text. The second field is still selected from
    // above, so the question names b, and the count of two shows that the refusal stopped the
    // deletion.
    TMessageRecorder no(mrNo);
    form.acDeleteExecute();
    EXPECT_EQ(form.FFields.Count(), 2);
    ASSERT_EQ(no.Texts.size(), 1);
    EXPECT_EQ(no.Texts[0], QStringLiteral("This will delete the selected custom field (b). Continue?"));
}

TEST(GlobalFields, MaskedValuesShowOneStarPerStoredCharacterAndNoPlainText)
{
    TPassFile db;
    // The field is plain text on purpose: this list masks its value too, whereas the model in the
    // FieldLists test below shows an ftText value openly.
    TPswField* secret = AddField(db.GlobalFields(), QStringLiteral("token"), ftText, QStringLiteral("plain-global"));
    AddField(db.GlobalFields(), QStringLiteral("empty"), ftText, QString());
    TFakeStorageView view(&db);
    TActiveViewScope active(&view);
    TfrmGlobalFields form;
    form.LoadFrom(db);
    ASSERT_TRUE(form.Masked());
    // The expected number of stars comes from the size of the stored value, not from the 12
    // characters of the plain text. An empty value therefore gives no star at all.
    EXPECT_EQ(form.FModel->CellText(0, 1), QString(secret->StoredValue().size(), u'*'));
    EXPECT_EQ(form.FModel->CellText(1, 1), QString());
    for (const QString& t : AllRoleTexts(*form.FModel))
        EXPECT_FALSE(t.contains(QStringLiteral("plain-global")));
    form.acHide->trigger();
    EXPECT_EQ(form.FModel->CellText(0, 1), QStringLiteral("plain-global"));

    // The flag is set on the database before a second form is loaded, so that form must start
    // unmasked without anyone triggering acHide.
    db.LastShowEditPass = true;
    TfrmGlobalFields shown;
    shown.LoadFrom(db);
    EXPECT_FALSE(shown.Masked());
}

TEST(FieldLists, MaskedEntryFieldsAndElementsKeepNoPlainValue)
{
    TPswFields fields;
    AddField(fields, QStringLiteral("pin"), ftPassword, QStringLiteral("plain-pin"));
    AddField(fields, QStringLiteral("code"), ftProtected, QStringLiteral("plain-code"));
    AddField(fields, QStringLiteral("blank"), ftProtected, QString());
    AddField(fields, QStringLiteral("note"), ftText, QStringLiteral("visible"));
    for (const auto kind : {TFieldListModel::lkCustomFields, TFieldListModel::lkElements}) {
        TFieldListModel model(kind);
        model.SetFields(&fields);
        // The two list kinds place the value in different columns, 3 for elements and 2 for custom
        // fields, so the checks below go through this index.
        const int value = kind == TFieldListModel::lkElements ? 3 : 2;
        for (const QString& t : AllRoleTexts(model)) {
            EXPECT_FALSE(t.contains(QStringLiteral("plain-pin")));
            EXPECT_FALSE(t.contains(QStringLiteral("plain-code")));
        }
        // The value "plain-pin" has nine characters but shows eight stars: the mask has a fixed
        // length here and does not give away the length of the secret.
        EXPECT_EQ(model.CellText(0, value), QStringLiteral("********"));
        // An empty secret shows stars as a custom field, nothing as a template element.
        EXPECT_EQ(model.CellText(2, value), kind == TFieldListModel::lkElements ? QString() : QStringLiteral("********"));
        EXPECT_EQ(model.CellText(3, value), QStringLiteral("visible"));
        model.SetMasked(false);
        EXPECT_EQ(model.CellText(0, value), QStringLiteral("plain-pin"));
    }
}

TEST(FieldLists, SortReversesASharedDirectionAndNeverTouchesTheCollection)
{
    TPswFields fields;
    AddField(fields, QStringLiteral("b"), ftPassword, QStringLiteral("1"));
    AddField(fields, QStringLiteral("a"), ftText, QStringLiteral("zz"));
    AddField(fields, QStringLiteral("c"), ftPassword, QStringLiteral("0"));
    TFieldListModel model(TFieldListModel::lkCustomFields);
    model.SetFields(&fields);
    const int saved = FieldSortDirection();
    // The direction outlives this test, so the destructor puts it back even if the test returns
    // early. Otherwise the result of a later sort would depend on which tests ran before.
    struct TRestore {
        int Value;
        ~TRestore() { FieldSortDirection() = Value; }
    } restore{saved};
    FieldSortDirection() = 1; // as at program start
    // A sort reverses the shared direction first and then orders the rows, so starting from 1 the
    // names come out as c, b, a.
    model.SortByColumn(0);
    EXPECT_EQ(model.FieldAt(0)->Name(), QStringLiteral("c")) << "the first click sorts descending";
    EXPECT_EQ(model.FieldAt(2)->Name(), QStringLiteral("a"));
    TFieldListModel other(TFieldListModel::lkCustomFields);
    other.SetFields(&fields);
    other.SortByColumn(0); // another list of the run: ascending now
    EXPECT_EQ(other.FieldAt(0)->Name(), QStringLiteral("a"));
    // By the masked value, descending again: the stars sort equal and keep their order.
    model.SortByColumn(2);
    // Before this sort the rows were c, b, a. The text value "zz" ranks above the stars and moves
    // to the front, while c and b tie and stay in that order. Sorting by the real values 0 and 1
    // would have put b before c.
    EXPECT_EQ(model.FieldAt(0)->Name(), QStringLiteral("a"));
    EXPECT_EQ(model.FieldAt(1)->Name(), QStringLiteral("c"));
    EXPECT_EQ(model.FieldAt(2)->Name(), QStringLiteral("b"));
    // Sorting rearranges the model's view alone: the collection still starts with b, a, as it was
    // built.
    EXPECT_EQ(fields[0]->Name(), QStringLiteral("b"));
    EXPECT_EQ(fields[1]->Name(), QStringLiteral("a"));
}

} // namespace
