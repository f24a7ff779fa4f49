/*
 * Drives the custom field dialog and its helper functions against fields built in memory, without
 * a user. A typical test fills a TPswFields list, hands one field to a TfrmEditCustomField through
 * LoadField, works the dialog's controls directly and then looks at the controls or at the field.
 * The dialog edits the field in place: nothing reaches it until StoreField runs, either called by
 * the test or as part of a confirmed ExecuteCustomFieldEditor. The list, and any database or
 * active view a test needs, must therefore be set up before the dialog and outlive it.
 */
#include "DialogTestEnv.h"
#include "editor/flCustomFieldEdit.h"
#include "editor/flNumberBox.h"
#include "services/XPStdCtrls.h"
#include "services/flModalDialogs.h"

#include <QCheckBox>
#include <QCollator>
#include <QToolButton>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The expected texts are spelled out here, so a changed wording in the program fails the name
// test. Those with "%s" go through Fill first.
const char* const IDS_5 = "The \"=\" sign is not allowed for field names!";
const char* const IDS_55 = "Field \"%s\" already exists.";
const char* const IDS_55a = "\"%s\" is a reserved word and cannot be used as a custom field name.";

// Puts the name in place of "%s". For IDS_55 and "PHONE" the result is: Field "PHONE" already
// exists.
QString Fill(const char* pattern, const QString& v)
{
    return QString::fromUtf8(pattern).replace(QLatin1String("%s"), v);
}

// Expected serves twice: it is what CheckCustomFieldName must return and what the dialog must show
// in its message box.
struct NameCase {
    const char* Existing; // another field of the entry; "" for none
    TFieldKind Kind;
    const char* Name;
    QString Expected; // empty: accepted
};

TEST(CustomFieldEditor, NameRulesRefuseInOrderAndKeepTheDialogOpen)
{
    // The duplicate check ignores case, since "PHONE" collides with "Phone", and the message
    // quotes the name as typed. Reserved words ignore case too and are compared after trimming, so
    // " Enter " is reported as "Enter". The match is on the whole name: "tab" is refused but
    // "Tabs" passes.
    const NameCase cases[] = {
        {"", fkCustom, "a=b", QString::fromUtf8(IDS_5)},
        {"Phone", fkCustom, "PHONE", Fill(IDS_55, "PHONE")},
        {"", fkCustom, "tab", Fill(IDS_55a, "tab")},
        {"", fkCustom, "TAB", Fill(IDS_55a, "TAB")},
        {"", fkCustom, " Enter ", Fill(IDS_55a, "Enter")},
        {"", fkCustom, "Totp", Fill(IDS_55a, "Totp")},
        {"TAB", fkCustom, "x=TAB", QString::fromUtf8(IDS_5)}, // "=" comes first
        {"", fkUser, "USER", QString()},
        {"", fkCustom, "Tabs", QString()},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPswFields fields;
        // Tests the first character, so an empty string adds no second field and the edited field
        // is alone in its list.
        if (*c.Existing)
            AddField(fields, QString::fromUtf8(c.Existing), ftText, QString());
        TPswField* f = fields.Add();
        f->SetKindDirect(c.Kind);
        f->SetName(QStringLiteral("Old"));
        // The rule is checked on its own first, so a failure here can be told apart from one in
        // the dialog's handling of the result.
        EXPECT_EQ(CheckCustomFieldName(*f, QString::fromUtf8(c.Name)), c.Expected);

        // Must be in place before done() runs, because a refused name opens a message box and the
        // recorder answers it at once instead of waiting for a user.
        TMessageRecorder messages;
        TfrmEditCustomField form;
        form.LoadField(f);
        form.edtName->setEditText(QString::fromUtf8(c.Name));
        form.show();
        // Calls done() directly rather than clicking OK, so the check inside it is reached
        // whatever state the button is in.
        form.done(QDialog::Accepted);
        if (c.Expected.isEmpty()) {
            EXPECT_TRUE(messages.Texts.isEmpty());
            EXPECT_EQ(form.result(), QDialog::Accepted);
        } else {
            // Comparing the whole list also proves that one refusal gives exactly one message.
            EXPECT_EQ(messages.Texts, QStringList{c.Expected});
            EXPECT_TRUE(form.isVisible()) << "a refused name keeps the dialog open";
        }
        EXPECT_EQ(f->Name(), QStringLiteral("Old")) << "nothing is stored before OK";
    }
}

TEST(CustomFieldEditor, StoredTextsAreReadBackPerType)
{
    // Dates are handled as whole day numbers. Text that cannot be read as one gives today, while
    // unreadable numbers and decimals give 0. "45000,5" has a fraction and so counts as
    // unreadable.
    const int64_t today = FieldDateToday();
    EXPECT_EQ(ReadFieldDate(QStringLiteral("45000")), 45000);
    EXPECT_EQ(ReadFieldDate(QStringLiteral("45000,5")), today);
    EXPECT_EQ(ReadFieldDate(QStringLiteral("soon")), today);
    EXPECT_EQ(ReadFieldDate(QStringLiteral("99999999999")), today) << "beyond any calendar";
    EXPECT_EQ(ReadFieldNumber(QStringLiteral("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(ReadFieldNumber(QStringLiteral("9223372036854775808")), 0) << "one past the 64-bit range";
    EXPECT_EQ(ReadFieldNumber(QStringLiteral("12x")), 0);
    // The stored decimal separator is a comma. "12.5" is not read as 12 or 12.5 but rejected as a
    // whole, which gives 0.
    EXPECT_DOUBLE_EQ(ReadFieldDecimal(QStringLiteral("12,5")), 12.5);
    EXPECT_DOUBLE_EQ(ReadFieldDecimal(QStringLiteral("12.5")), 0);
    EXPECT_DOUBLE_EQ(ReadFieldDecimal(QStringLiteral("abc")), 0);
    EXPECT_EQ(FormatFieldDecimal(12.5), QStringLiteral("12,5"));
    EXPECT_EQ(FormatFieldDecimal(3), QStringLiteral("3"));
    // Words match in any case and "-1" counts as on. Text outside the known forms, such as "yes"
    // or an empty value, reads as off.
    const std::pair<const char*, bool> booleans[] = {{"1", true},     {"0", false},    {"true", true},
                                                     {"TRUE", true},  {"False", false}, {"-1", true},
                                                     {"yes", false},  {"", false}};
    for (const auto& [text, on] : booleans)
        EXPECT_EQ(ReadFieldBoolean(QString::fromLatin1(text)), on) << text;
}

TEST(CustomFieldEditor, ValuesAreStoredInTheTypesForms)
{
    // A null Edit becomes an empty std::function, which the loop tests before calling. Such a case
    // loads and stores without touching a control, so it shows what the round trip alone does to
    // the text.
    struct Case {
        TFieldType Type;
        const char* Stored;
        std::function<void(TfrmEditCustomField&)> Edit; // may be empty
        QString Expected;
    };
    // Loading and storing brings old or unreadable text into the form of its type: "true" becomes
    // "1", "maybe" becomes "0" and "12.5" becomes "0". Values already in form must come back
    // unaltered, including the largest 64-bit number and the "\r\n" line end of a memo.
    const Case cases[] = {
        {ftDecimal, "", [](TfrmEditCustomField& f) { f.nbValue->SetFloatValue(12.5); }, QStringLiteral("12,5")},
        {ftDecimal, "12.5", nullptr, QStringLiteral("0")},
        {ftBoolean, "true", nullptr, QStringLiteral("1")},
        {ftBoolean, "maybe", nullptr, QStringLiteral("0")},
        {ftNumber, "9223372036854775807", nullptr, QStringLiteral("9223372036854775807")},
        {ftNumber, "seven", nullptr, QStringLiteral("0")},
        {ftDate, "45000", nullptr, QStringLiteral("45000")},
        {ftMemo, "a\r\nb", nullptr, QStringLiteral("a\r\nb")},
        {ftProtected, "s3cret", nullptr, QStringLiteral("s3cret")},
        {ftEmail, "x@example.org", nullptr, QStringLiteral("x@example.org")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        TPswFields fields;
        TPswField* f = AddField(fields, QStringLiteral("F"), c.Type, QString::fromUtf8(c.Stored));
        TfrmEditCustomField form;
        form.LoadField(f);
        if (c.Edit)
            c.Edit(form);
        // Storing directly skips the name check and needs no visible dialog.
        form.StoreField();
        EXPECT_EQ(f->GetValue(), c.Expected);
        EXPECT_EQ(f->Type_(), c.Type);
    }
}

TEST(CustomFieldEditor, BooleanStoredAsWordShowsOn)
{
    // The switch must go through the same reading as ReadFieldBoolean; comparing the stored text
    // with "1" would show this field as off.
    TPswFields fields;
    TPswField* f = AddField(fields, QStringLiteral("B"), ftBoolean, QStringLiteral("true"));
    TfrmEditCustomField form;
    form.LoadField(f);
    EXPECT_EQ(form.ValueControl(), form.tsValue);
    EXPECT_TRUE(form.tsValue->isChecked());
}

TEST(CustomFieldEditor, TypeChangeShowsTheStoredValueReadForTheNewType)
{
    TPswFields fields;
    TPswField* f = AddField(fields, QStringLiteral("T"), ftText, QStringLiteral("42"));
    TfrmEditCustomField form;
    form.LoadField(f);
    form.show();
    EXPECT_EQ(form.ValueControl(), form.edtValue);
    // The typed 99 is dropped on purpose of the type change: the new control is filled from the
    // field, which still holds "42", and not from the old control.
    form.edtValue->setText(QStringLiteral("99")); // typed, then the type changes
    // A TFieldType value is used as the row index, so the rows of the combo box must stay in the
    // order of the enum.
    form.cbFieldType->setCurrentIndex(ftNumber);
    EXPECT_EQ(form.ValueControl(), form.nbValue);
    EXPECT_EQ(form.nbValue->IntValue(), 42);
    EXPECT_TRUE(form.nbValue->isVisible());
    EXPECT_FALSE(form.edtValue->isVisible());

    // A text that is no day number shows today and is stored as today's number.
    f->SetValue(QStringLiteral("next week"));
    // The field was changed behind the open dialog, and the type change picks up the new text.
    // This works because the dialog keeps the pointer and reads the value again.
    form.cbFieldType->setCurrentIndex(ftDate);
    EXPECT_EQ(form.dtValue->date(), QDate::currentDate());
    form.StoreField();
    EXPECT_EQ(f->Type_(), ftDate);
    EXPECT_EQ(f->GetValue(), QString::number(FieldDateToday()));
}

TEST(CustomFieldEditor, RolesLimitWhatCanBeEdited)
{
    // The role of a field decides what the dialog offers. For fkImportance the name and type are
    // locked and the input id panel is hidden.
    TPswFields fields;
    TPswField* importance = fields.Add();
    importance->SetKind(fkImportance);
    importance->SetValue(QStringLiteral("1"));
    TfrmEditCustomField form;
    form.LoadField(importance);
    EXPECT_FALSE(form.edtName->isEnabled());
    EXPECT_FALSE(form.cbFieldType->isEnabled());
    // isHidden() is used because the form is never shown here; isVisible() would be false for
    // every child and prove nothing.
    EXPECT_TRUE(form.pnlInput->isHidden());
    // Importance is held to the range 0 to 2. Values outside it are pulled to the nearer end, so 5
    // gives 2 and -3 gives 0.
    form.nbValue->SetIntValue(5);
    EXPECT_EQ(form.nbValue->IntValue(), 2);
    form.nbValue->SetIntValue(-3);
    EXPECT_EQ(form.nbValue->IntValue(), 0);

    TPswField* user = fields.Add();
    user->SetKind(fkUser);
    TfrmEditCustomField userForm;
    userForm.LoadField(user);
    EXPECT_FALSE(userForm.pnlInput->isHidden());
    EXPECT_EQ(userForm.edtInputId->maxLength(), 256);
}

TEST(CustomFieldEditor, MemoIsCappedAndSecretsStartMaskedUnlessTheDatabaseShowsThem)
{
    TPswFields fields;
    TPswField* memo = AddField(fields, QStringLiteral("M"), ftMemo, QString());
    TfrmEditCustomField form;
    form.LoadField(memo);
    // The text is 50 characters over the cap and is set from code, so the limit must hold for that
    // as well as for typing. The excess is cut off and the rest stays.
    form.memValue->setPlainText(QString(TfrmEditCustomField::kMemoMaxLength + 50, u'x'));
    EXPECT_EQ(form.memValue->toPlainText().size(), TfrmEditCustomField::kMemoMaxLength);

    // LoadField receives only the field, so the field has to sit in an entry of a real database
    // for LastShowEditPass to have an effect.
    for (const bool shown : {false, true}) {
        TPassFile db;
        db.LastShowEditPass = shown;
        TInfo2Item* e = AddEntry(db.Passwords(), icPassword, QStringLiteral("E"));
        TPswField* secret = AddField(e->Fields(), QStringLiteral("PIN"), ftPassword, QStringLiteral("1234"));
        TfrmEditCustomField f;
        f.LoadField(secret);
        EXPECT_EQ(f.ValueControl(), f.edtSecretValue);
        // A null password character means the text is readable. The start state follows the
        // database setting and one click on the button turns it round.
        EXPECT_EQ(f.edtSecretValue->PasswordCharXP().isNull(), shown);
        f.btnShowValue->click();
        EXPECT_EQ(f.edtSecretValue->PasswordCharXP().isNull(), !shown);
    }
}

TEST(CustomFieldEditor, NameSuggestionsComeFromPasswordAndCustomEntriesOutsideTheRecycleBin)
{
    // The entries differ in one respect at a time: a repeat in other case, an entry inside a
    // folder, a credit card, one in the recycle bin, and "fax", which collides with the built-in
    // "Fax".
    TPassFile db;
    AddField(AddEntry(db.Passwords(), icPassword, QStringLiteral("p"))->Fields(), QStringLiteral("Alpha"), ftText, {});
    AddField(AddEntry(db.Passwords(), icCustom, QStringLiteral("c"))->Fields(), QStringLiteral("ALPHA"), ftText, {});
    TInfo2Item* folder = AddFolder(db.Passwords(), QStringLiteral("F"));
    AddField(AddEntry(folder->SubItems(), icPassword, QStringLiteral("d"))->Fields(), QStringLiteral("delta"), ftText, {});
    AddField(AddEntry(db.Passwords(), icCreditCard, QStringLiteral("card"))->Fields(), QStringLiteral("Gamma"), ftText, {});
    AddField(AddEntry(db.TrashCan(), icPassword, QStringLiteral("t"))->Fields(), QStringLiteral("Trashed"), ftText, {});
    AddField(AddEntry(db.Passwords(), icPassword, QStringLiteral("z"))->Fields(), QStringLiteral("fax"), ftText, {});

    // Without a database only the 30 built-in names remain.
    const QStringList none = CustomFieldNameSuggestions(nullptr);
    EXPECT_EQ(none.size(), 30);
    EXPECT_TRUE(none.contains(QStringLiteral("Card Holder")));
    EXPECT_TRUE(none.contains(QStringLiteral("State (Province)")));

    const QStringList names = CustomFieldNameSuggestions(&db);
    EXPECT_EQ(names.filter(QStringLiteral("alpha"), Qt::CaseInsensitive).size(), 1);
    EXPECT_TRUE(names.contains(QStringLiteral("delta")));
    EXPECT_FALSE(names.contains(QStringLiteral("Gamma")));
    EXPECT_FALSE(names.contains(QStringLiteral("Trashed")));
    EXPECT_EQ(names.filter(QStringLiteral("fax"), Qt::CaseInsensitive).size(), 1) << "one of \"fax\" and \"Fax\"";
    // The 30 built-in names plus Alpha and delta make 32. "ALPHA" and "fax" are merged as repeats,
    // Gamma and Trashed are left out.
    EXPECT_EQ(names.size(), 32);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Comparing neighbours is enough to prove the order of the whole list. The collator ignores
    // case, as a plain string comparison would put "delta" after all capitalised names.
    for (int i = 1; i < names.size(); ++i)
        EXPECT_LE(collator.compare(names[i - 1], names[i]), 0) << names[i - 1].toStdString();

    // The dialog takes its suggestions from the active view when it is constructed, so the scope
    // has to come before the form. Destruction runs in reverse and clears the active view before
    // the view itself goes.
    TFakeStorageView view(&db);
    TActiveViewScope active(&view);
    TfrmEditCustomField form;
    EXPECT_EQ(form.edtName->count(), 32);
}

TEST(CustomFieldEditor, ExecuteChangesTheFieldOnlyOnOk)
{
    TPswFields fields;
    TPswField* f = AddField(fields, QStringLiteral("Name"), ftText, QStringLiteral("v"));
    // The script is registered first because ExecuteCustomFieldEditor does not return until its
    // dialog has closed.
    OnModal<TfrmEditCustomField>([](TfrmEditCustomField* d) {
        d->edtName->setEditText(QStringLiteral("Changed"));
        d->edtValue->setText(QStringLiteral("w"));
        d->btnCancel->click();
    });
    EXPECT_FALSE(ExecuteCustomFieldEditor(f));
    EXPECT_EQ(f->Name(), QStringLiteral("Name"));
    EXPECT_EQ(f->GetValue(), QStringLiteral("v"));

    OnModal<TfrmEditCustomField>([](TfrmEditCustomField* d) {
        // The blanks around the name are trimmed on storing; the field ends up as "Changed".
        d->edtName->setEditText(QStringLiteral("  Changed "));
        d->edtValue->setText(QStringLiteral("w"));
        d->edtInputId->setText(QStringLiteral("input1"));
        d->btnOK->click();
    });
    EXPECT_EQ(ModalDialogCount(), 0);
    EXPECT_TRUE(ExecuteCustomFieldEditor(f));
    EXPECT_EQ(ModalDialogCount(), 0);
    EXPECT_EQ(f->Name(), QStringLiteral("Changed"));
    EXPECT_EQ(f->GetValue(), QStringLiteral("w"));
    EXPECT_EQ(f->InputId(), QStringLiteral("input1"));
}

TEST(CustomFieldEditor, OkNeedsANameAndAType)
{
    TPswFields fields;
    TPswField* f = AddField(fields, QStringLiteral("N"), ftText, {});
    TfrmEditCustomField form;
    form.LoadField(f);
    EXPECT_TRUE(form.btnOK->isEnabled());
    // A name of blanks only counts as no name, and the button reacts to the edit at once.
    form.edtName->setEditText(QStringLiteral("   "));
    EXPECT_FALSE(form.btnOK->isEnabled());
}

} // namespace
