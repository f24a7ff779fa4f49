/*
 * Edits one custom field in a modal dialog and holds the rules for turning its stored text into
 * typed values and back. ExecuteCustomFieldEditor runs the sequence: LoadField attaches the field
 * and fills the controls, cbFieldTypeChange shows the control that suits the type, and StoreField
 * writes everything back after OK. FField is the shared state; until LoadField has set it, the
 * type handler, the name check and StoreField do nothing. The name check runs in done, so a bad
 * name keeps the dialog open.
 */
#include "editor/flCustomFieldEdit.h"

#include "editor/flDialogButtons.h"

#include "editor/flNumberBox.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flFloatFormat.h"
#include "platform/flProductName.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flStorageView.h"
#include "services/flDialogTemplate.h"
#include "services/flTaskDialog.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>


namespace {

// Stored dates are whole days counted from this one: 1 is 31 December 1899 and 45292 is 1 January
// 2024. Earlier dates are negative.
const QDate kDayZero(1899, 12, 30);
const QDate kFirstDate(100, 1, 1);
const QDate kLastDate(9999, 12, 31);

// The standard field identifiers offered as names, with their English texts for when the data
// module has none of its own.
const char* const kStandardNames[][2] = {
    {"IDS_CardType", "Card"}, {"IDS_CardHolder", "Card Holder"}, {"IDS_CardNumber", "Card Number"},
    {"IDS_CardExpires", "Expires On"}, {"IDS_CardCode", "Security Code"}, {"IDS_CardPhone", "Service Phone"},
    {"IDS_LicenseName", "Registered Name"}, {"IDS_LicenseKey", "License Key"},
    {"IDS_LicenseAdditionalKey", "Additional Key"}, {"IDS_LicenseURL", "Download URL"},
    {"IDS_LicenseUserName", "User Name"}, {"IDS_LicensePassword", "Password"},
    {"IDS_LicenseOrderNumber", "Order Number"}, {"IDS_IdentityName", "Account Name/ID"},
    {"IDS_IdentityEmail", "Email Address"}, {"IDS_IdentityFirstName", "First Name"},
    {"IDS_IdentityLastName", "Last Name"}, {"IDS_IdentityCompany", "Company"}, {"IDS_IdentityAddress1", "Street"},
    {"IDS_IdentityHouseNumber", "House Number"}, {"IDS_IdentityAddress2", "Address 2"},
    {"IDS_IdentityCity", "City"}, {"IDS_IdentityState", "State (Province)"}, {"IDS_IdentityZIP", "ZIP"},
    {"IDS_IdentityCountry", "Country"}, {"IDS_IdentityPhone", "Phone"}, {"IDS_IdentityWebsite", "Website"},
    {"IDS_IdentityBirthDate", "Birth Date"}, {"IDS_IdentityMobile", "Mobile"}, {"IDS_IdentityFax", "Fax"},
};

// A lookup that gives back nothing or just the identifier counts as no text, and the English one
// is used.
QString StandardNameText(const char* id, const char* english)
{
    const QString key = QString::fromLatin1(id);
    const QString text = DataModuleText(key);
    return text.isEmpty() || text == key ? QString::fromLatin1(english) : text;
}

// Gathers names depth first and compares them case-folded, so the first spelling met is kept:
// after "Pin", a later "PIN" is dropped. The set is passed through all the levels and used again
// by the caller, so that the standard names are checked against it too.
void CollectNames(const TInfo2Items& items, QStringList& names, QSet<QString>& seen)
{
    for (const auto& item : items) {
        if (item->IsGroup()) {
            CollectNames(item->SubItems(), names, seen);
            continue;
        }
        if (item->InfoClass() != icPassword && item->InfoClass() != icCustom)
            continue;
        for (const auto& f : item->Fields()) {
            if (f->Name().isEmpty())
                continue;
            QString key = f->Name().toCaseFolded();
            if (!seen.contains(key)) {
                seen.insert(std::move(key));
                names.append(f->Name());
            }
        }
    }
}

// The database whose secrets-shown flag applies to the field.
const TPassFile* FieldDatabase(const TPswField* field)
{
    // The database that owns the field comes first, since it need not be the one in the active
    // view. The view's file is the fallback, and the result may be null, which LoadField takes as
    // "keep the secret masked".
    if (field && field->Collection() && field->Collection()->Owner())
        if (const TPassFile* db = field->Collection()->Owner()->PassFile())
            return db;
    if (IStorageView* view = CurrentView())
        return view->WorkingFile();
    return nullptr;
}

QString Fill(const QString& pattern, const QString& value)
{
    // The patterns use "%s", which QString::arg does not know, so the marker is replaced as text.
    // The copy is needed because replace works in place.
    return QString(pattern).replace(QLatin1String("%s"), value);
}

} // namespace

int64_t FieldDateToday()
{
    return kDayZero.daysTo(QDate::currentDate());
}

// Never fails: empty text, text that is no whole number and days out of range all come back as
// today.
int64_t ReadFieldDate(const QString& text)
{
    bool ok = false;
    const qlonglong day = text.trimmed().toLongLong(&ok);
    // Dates outside what the picker can show count as no date.
    if (!ok || day < kDayZero.daysTo(kFirstDate) || day > kDayZero.daysTo(kLastDate))
        return FieldDateToday();
    return day;
}

// Whole numbers only. "12,5", empty text and values too large for 64 bits all give 0.
int64_t ReadFieldNumber(const QString& text)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

double ReadFieldDecimal(const QString& text)
{
    // The stored form uses "," only; the lenient reader would take "." too.
    if (text.contains(u'.'))
        return 0;
    double v = 0;
    // "2,5" gives 2.5, while "2.5" has already been turned away above and gives 0. Infinity and
    // NaN also become 0, so the number box is not handed a value it cannot show.
    return fl::TryStrToFloat(text, v) && std::isfinite(v) ? v : 0;
}

// A number is tried first, and any value but zero is true: "1", "-1" and "0,5" are true, "0" is
// false. Other text is true only if it is the word "true" in any case, so "yes" and empty text are
// false.
bool ReadFieldBoolean(const QString& text)
{
    const QString t = text.trimmed();
    double v = 0;
    if (!t.isEmpty() && !t.contains(u'.') && fl::TryStrToFloat(t, v))
        return v != 0;
    return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The comma is fixed and does not follow the user's locale, because ReadFieldDecimal accepts no
// other separator: 2.5 is stored as "2,5" and reads back as 2.5.
QString FormatFieldDecimal(double value)
{
    return fl::FloatToStrGeneral(value, u',');
}

// Gives the message to show, or an empty string when the name can be used. An empty name is not
// caught here; UpdateActions keeps OK off for that.
QString CheckCustomFieldName(const TPswField& field, const QString& name)
{
    const QString n = name.trimmed();
    if (n.contains(u'='))
        return LangText("TfrmEditCustomField", "IDS_5");
    if (field.IsThisNameExists(n))
        return Fill(LangText("TfrmEditCustomField", "IDS_55"), n);
    // Only custom fields are held to the reserved words. The brackets are added before comparing,
    // so the plain name "tab" becomes "<tab>" and meets "<TAB>".
    if (field.Kind() == fkCustom) {
        static const char* const reserved[] = {"<TAB>", "<ENTER>", "<PASS>", "<USER>", "<TOTP>", "<CLEAR>"};
        const QString tag = u'<' + n + u'>';
        for (const char* r : reserved)
            if (tag.compare(QLatin1String(r), Qt::CaseInsensitive) == 0)
                return Fill(LangText("TfrmEditCustomField", "IDS_55a"), n);
    }
    return QString();
}

// The database's names go in before the standard ones, so a standard name the user already writes
// in another case appears once, in the user's spelling. A null database leaves just the standard
// names.
QStringList CustomFieldNameSuggestions(const TPassFile* database)
{
    QStringList names;
    QSet<QString> seen;
    if (database)
        CollectNames(database->Passwords(), names, seen);
    for (const auto& s : kStandardNames) {
        const QString text = StandardNameText(s[0], s[1]);
        QString key = text.toCaseFolded();
        if (!seen.contains(key)) {
            seen.insert(std::move(key));
            names.append(text);
        }
    }
    // The collator sorts by the rules of the locale, so accented names land where a reader expects
    // them and not after "z".
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

// ---- TfrmEditCustomField ----

TfrmEditCustomField::TfrmEditCustomField(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmEditCustomField"));
    setProperty("HelpKeyword", QStringLiteral("create-custom-field"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* form = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    edtName = new QComboBox(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setEditable(true);
    // A typed name is only read from the edit line; without this, pressing Enter would add it to
    // the list.
    edtName->setInsertPolicy(QComboBox::NoInsert);
    edtName->setMinimumWidth(280);
    cbFieldType = new QComboBox(this);
    cbFieldType->setObjectName(QStringLiteral("cbFieldType"));
    top->addRow(QString(), edtName);
    top->addRow(QString(), cbFieldType);
    form->addLayout(top);

    pnlValue = new QWidget(this);
    pnlValue->setObjectName(QStringLiteral("pnlValue"));
    auto* valueRow = new QFormLayout(pnlValue);
    valueRow->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget(pnlValue);
    holder->setObjectName(QStringLiteral("pnlValueHolder"));
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    edtValue = new QLineEdit(holder);
    edtValue->setObjectName(QStringLiteral("edtValue"));
    pnlSecret = new QWidget(holder);
    pnlSecret->setObjectName(QStringLiteral("pnlSecret"));
    auto* secretRow = new QHBoxLayout(pnlSecret);
    secretRow->setContentsMargins(0, 0, 0, 0);
    edtSecretValue = new TPasswordEditXP(pnlSecret);
    edtSecretValue->setObjectName(QStringLiteral("edtSecretValue"));
    btnShowValue = new QToolButton(pnlSecret);
    btnShowValue->setObjectName(QStringLiteral("btnShowValue"));
    btnShowValue->setAutoRaise(true);
    secretRow->addWidget(edtSecretValue, 1);
    secretRow->addWidget(btnShowValue);
    dtValue = new QDateEdit(holder);
    dtValue->setObjectName(QStringLiteral("dtValue"));
    dtValue->setCalendarPopup(true);
    dtValue->setDateRange(kFirstDate, kLastDate);
    dtValue->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    nbValue = new TNumberBox(holder);
    nbValue->setObjectName(QStringLiteral("nbValue"));
    memValue = new QPlainTextEdit(holder);
    memValue->setObjectName(QStringLiteral("memValue"));
    memValue->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tsValue = new QCheckBox(holder);
    tsValue->setObjectName(QStringLiteral("tsValue"));
    // The six editors share one place in the form, and cbFieldTypeChange shows one of them at a
    // time. The secret edit is represented by its panel so that the eye button comes and goes with
    // it.
    for (QWidget* w : {static_cast<QWidget*>(edtValue), pnlSecret, static_cast<QWidget*>(dtValue),
                       static_cast<QWidget*>(nbValue), static_cast<QWidget*>(memValue),
                       static_cast<QWidget*>(tsValue)})
        stack->addWidget(w);
    valueRow->addRow(QString(), holder);
    form->addWidget(pnlValue, 1);

    pnlInput = new QWidget(this);
    pnlInput->setObjectName(QStringLiteral("pnlInput"));
    auto* inputRow = new QFormLayout(pnlInput);
    inputRow->setContentsMargins(0, 0, 0, 0);
    edtInputId = new QLineEdit(pnlInput);
    edtInputId->setObjectName(QStringLiteral("edtInputId"));
    edtInputId->setMaxLength(kInputIdMaxLength);
    inputRow->addRow(QString(), edtInputId);
    form->addWidget(pnlInput);

    AddOkCancelButtons(this, form, btnOK, "btnOK", btnCancel, "btnCancel");

    // The captions of the labels take the same column width in every row.
    for (QFormLayout* l : {top, valueRow, inputRow})
        l->setLabelAlignment(Qt::AlignLeft);

    // Create: the offered names, today, the twelve types.
    const TPassFile* db = CurrentView() ? CurrentView()->WorkingFile() : nullptr;
    edtName->addItems(CustomFieldNameSuggestions(db));
    // Adding items to the empty box selects the first one, which would otherwise stand there as
    // the proposed name.
    edtName->setCurrentIndex(-1);
    dtValue->setDate(QDate::currentDate());
    // The list index is cast to TFieldType and back in several places, so the types must be added
    // in enum order without gaps.
    for (int t = ftText; t <= ftProtected; ++t)
        cbFieldType->addItem(TdmStorage::FieldTypeToStr(TFieldType(t)));

    connect(memValue, &QPlainTextEdit::textChanged, this, [this] {
        // characterCount includes the final paragraph mark, so an empty memo counts 1; hence the
        // minus one.
        if (memValue->document()->characterCount() - 1 > kMemoMaxLength) {
            QString t = memValue->toPlainText();
            t.truncate(kMemoMaxLength);
            // This sets off textChanged again, but the text now fits the limit and the nested call
            // does nothing. It also moves the cursor to the start, which is why the cursor is put
            // back at the end.
            memValue->setPlainText(t);
            memValue->moveCursor(QTextCursor::End);
            WipeString(t);
        }
    });
    // A null password character means the text is readable, so a click masks it in that state and
    // reveals it otherwise.
    connect(btnShowValue, &QToolButton::clicked, this,
            [this] { SetSecretMasked(edtSecretValue->PasswordCharXP() == QChar()); });
    connect(cbFieldType, &QComboBox::currentIndexChanged, this, &TfrmEditCustomField::cbFieldTypeChange);
    connect(edtName, &QComboBox::editTextChanged, this, &TfrmEditCustomField::UpdateActions);
    connect(cbFieldType, &QComboBox::currentIndexChanged, this, &TfrmEditCustomField::UpdateActions);
    SetSecretMasked(true);
    UpdateActions();
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
}

void TfrmEditCustomField::UpdateTexts()
{
    for (int t = ftText; t <= ftProtected && t - ftText < cbFieldType->count(); ++t)
        cbFieldType->setItemText(t - ftText, TdmStorage::FieldTypeToStr(TFieldType(t)));
}

TfrmEditCustomField::~TfrmEditCustomField()
{
    // Clears the typed secret however the dialog ended. StoreField therefore has to run while the
    // form still exists.
    edtSecretValue->SecureClear();
}

void TfrmEditCustomField::SetSecretMasked(bool masked)
{
    edtSecretValue->SetPasswordCharXP(masked ? QChar(u'*') : QChar());
    btnShowValue->setProperty("Tag", masked ? 1 : 0);
    // The button gets its Tag before it is handed to dmStorage for the new icon. Without dmStorage
    // the icon is picked here from the same state.
    if (dmStorage)
        dmStorage->UpdateEyeToolButton(btnShowValue);
    else
        btnShowValue->setIcon(CatalogueIcon(TIconSet::Main, TdmStorage::EyeImageIndex(masked)));
}

void TfrmEditCustomField::LoadField(TPswField* field)
{
    // Has to come first, since cbFieldTypeChange returns at once while no field is attached.
    FField = field;
    edtName->setEditText(field->Name());
    const TPassFile* db = FieldDatabase(field);
    SetSecretMasked(!(db && db->LastShowEditPass));
    {
        // The signal is blocked because it would not come at all if the index stayed the same, and
        // would run the handler twice if it changed. The direct call below runs it exactly once in
        // both cases.
        const QSignalBlocker block(cbFieldType);
        cbFieldType->setCurrentIndex(int(field->Type_()));
    }
    cbFieldTypeChange();
    // An importance field takes only the values 0 to 2.
    if (field->Kind() == fkImportance)
        nbValue->SetRange(0, 2);
    // Only custom, user-name and password fields offer an input id. The name and the type can be
    // changed for custom fields alone.
    pnlInput->setVisible(field->Kind() == fkCustom || field->Kind() == fkUser || field->Kind() == fkPass);
    edtInputId->setText(field->InputId());
    edtName->setEnabled(field->Kind() == fkCustom);
    cbFieldType->setEnabled(field->Kind() == fkCustom);
    UpdateActions();
}

// Fills the control for the selected type from the field's stored value, not from the control
// shown before. Text typed under one type is therefore not carried over when the type is switched.
void TfrmEditCustomField::cbFieldTypeChange()
{
    if (!FField || cbFieldType->currentIndex() < 0)
        return;
    // Painting is held back while editors are swapped and the window resized. The early return
    // comes before this line, so painting is always switched on again at the end.
    setUpdatesEnabled(false);
    QString value = FField->GetValue();
    switch (TFieldType(cbFieldType->currentIndex())) {
    case ftMemo:
        FControl = memValue;
        memValue->setPlainText(value);
        break;
    case ftDate:
        FControl = dtValue;
        dtValue->setDate(kDayZero.addDays(ReadFieldDate(value)));
        break;
    case ftNumber:
        FControl = nbValue;
        nbValue->SetMode(TNumberBox::nbmInteger);
        nbValue->SetIntValue(ReadFieldNumber(value));
        break;
    case ftBoolean:
        FControl = tsValue;
        tsValue->setChecked(ReadFieldBoolean(value));
        break;
    case ftDecimal:
        FControl = nbValue;
        nbValue->SetMode(TNumberBox::nbmFloat);
        nbValue->SetDecimals(2);
        nbValue->SetFloatValue(ReadFieldDecimal(value));
        break;
    case ftPassword:
    case ftProtected:
        FControl = edtSecretValue;
        edtSecretValue->SetText(value);
        break;
    default:
        FControl = edtValue;
        edtValue->setText(value);
        break;
    }
    // The local copy may be a password, so it is wiped as soon as the control has been filled.
    WipeString(value);
    // The secret edit sits inside its panel, so the panel has to be shown in its place.
    QWidget* shown = FControl == edtSecretValue ? pnlSecret : FControl;
    for (QWidget* w : {static_cast<QWidget*>(edtValue), pnlSecret, static_cast<QWidget*>(dtValue),
                       static_cast<QWidget*>(nbValue), static_cast<QWidget*>(memValue),
                       static_cast<QWidget*>(tsValue)})
        w->setVisible(w == shown);
    // A memo gets room; every other type sizes the form to its content.
    const bool memo = FControl == memValue;
    // The window is enlarged only on the change to a memo, so a size the user has given it is not
    // undone by a later call.
    if (memo != FMemoLayout) {
        FMemoLayout = memo;
        if (memo) {
            // The fixed size set for other types also limits the window's minimum and maximum, so
            // all three must be released before the form can grow to twice its suggested height.
            layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
            setMinimumSize(0, 0);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            resize(width(), sizeHint().height() * 2);
        }
    }
    // This stands outside the test for a change, so the fixed size also applies the first time a
    // field is loaded.
    if (!memo)
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    setUpdatesEnabled(true);
}

void TfrmEditCustomField::UpdateActions()
{
    // This is the only guard against a blank name; a name of spaces counts as blank, as StoreField
    // trims it.
    btnOK->setEnabled(!edtName->currentText().trimmed().isEmpty() && cbFieldType->currentIndex() >= 0);
}

bool TfrmEditCustomField::CanClose()
{
    if (!FField)
        return true;
    const QString error = CheckCustomFieldName(*FField, edtName->currentText());
    if (error.isEmpty())
        return true;
    MessageDlg(this, fl::kProductName, error, TDialogIcon::Warning, tcbOk);
    edtName->setFocus();
    return false;
}

void TfrmEditCustomField::done(int result)
{
    // Only OK is checked, so Cancel closes the dialog even with a bad name in it.
    if (result == QDialog::Accepted && !CanClose())
        return;
    QDialog::done(result);
}

// Writes the name, type, value and input id back to the field. The type goes first because the
// switch below asks the field, not the box, which control holds the value.
void TfrmEditCustomField::StoreField()
{
    if (!FField)
        return;
    FField->SetName(edtName->currentText().trimmed());
    if (cbFieldType->currentIndex() >= 0)
        FField->SetType_(TFieldType(cbFieldType->currentIndex()));
    QString value;
    switch (FField->Type_()) {
    case ftMemo:
        value = memValue->toPlainText();
        // The editor separates lines with a single "\n", while the stored form uses "\r\n": "a\nb"
        // is kept as "a\r\nb". The length limit of the memo counts the shorter form.
        value.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        break;
    case ftDate:
        // The reverse of the step in cbFieldTypeChange: 1 January 2024 is stored as "45292".
        value = QString::number(kDayZero.daysTo(dtValue->date()));
        break;
    case ftNumber:
        value = QString::number(nbValue->IntValue());
        break;
    case ftBoolean:
        value = tsValue->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        break;
    case ftDecimal:
        value = FormatFieldDecimal(nbValue->FloatValue());
        break;
    case ftPassword:
    case ftProtected:
        value = edtSecretValue->Text();
        break;
    default:
        value = edtValue->text();
        break;
    }
    FField->SetValue(value);
    WipeString(value);
    FField->SetInputId(edtInputId->text());
}

// The field is left untouched unless the dialog ends with OK. True means that the values were
// written back, even if the user changed none of them.
bool ExecuteCustomFieldEditor(TPswField* AField)
{
    if (!AField)
        return false;
    TModalDialogGuard modal;
    TfrmEditCustomField form(nullptr);
    form.LoadField(AField);
    CenterOnMainForm(&form);
    if (form.exec() != QDialog::Accepted)
        return false;
    form.StoreField();
    return true;
}
