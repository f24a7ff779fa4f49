#pragma once
// The custom-field editor: name, value type, a value control that fits the type and the input
// element id of one field. The field changes only on OK.
#include "services/flLangTexts.h"
#include "model/flFields.h"

#include <QDialog>
#include <QStringList>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;
class TNumberBox;
class TPassFile;
class TPasswordEditXP;


// How the stored text of a value is read back per type.
// A whole day number (days since 1899-12-30); today when the text is none or out of range.
int64_t ReadFieldDate(const QString& text);
// A decimal integer of 64 bits; 0 otherwise.
int64_t ReadFieldNumber(const QString& text);
// A number with "," as decimal separator; 0 otherwise (a "." does not count).
double ReadFieldDecimal(const QString& text);
// A number (non-zero is on) or the words "true"/"false"; anything else is off.
bool ReadFieldBoolean(const QString& text);
// Shortest form with "," as decimal separator.
QString FormatFieldDecimal(double value);
int64_t FieldDateToday();

// The first name rule the trimmed name breaks for that field, as its message; empty when none.
QString CheckCustomFieldName(const TPswField& field, const QString& name);

// The names offered in the name box: custom-field names of the password and custom entries of
// the database (not the recycle bin) and the standard field texts; sorted, each once (letter
// case ignored). Without a database only the standard texts.
QStringList CustomFieldNameSuggestions(const TPassFile* database);

class TfrmEditCustomField : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmEditCustomField"), &LangDispatcher()};
    // The field types again after a change of language.
    void UpdateTexts();
    explicit TfrmEditCustomField(QWidget* owner = nullptr);
    ~TfrmEditCustomField() override;

    void LoadField(TPswField* field);
    // Writes the controls into the field.
    void StoreField();
    // The name rules; false after the message (the dialog stays open).
    bool CanClose();

    QComboBox* edtName;
    QComboBox* cbFieldType;
    QWidget* pnlValue;
    QLineEdit* edtValue;
    // Password and protected values: masked unless the database shows secrets.
    TPasswordEditXP* edtSecretValue;
    QToolButton* btnShowValue;
    QWidget* pnlSecret;
    QDateEdit* dtValue;
    TNumberBox* nbValue;
    QPlainTextEdit* memValue;
    QCheckBox* tsValue;
    QWidget* pnlInput;
    QLineEdit* edtInputId;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    TPswField* Field() const { return FField; }
    QWidget* ValueControl() const { return FControl; }

    static constexpr int kMemoMaxLength = 64384;
    static constexpr int kInputIdMaxLength = 256;

public slots:
    void cbFieldTypeChange();
    void done(int result) override;

private:
    void UpdateActions();
    void SetSecretMasked(bool masked);

    TPswField* FField = nullptr;
    QWidget* FControl = nullptr;
    bool FMemoLayout = false;
};

// Edits the field in the dialog; true on OK (the field is changed then).
bool ExecuteCustomFieldEditor(TPswField* AField);
