#pragma once
// The dialog that adds TANs one after another or edits one TAN.
#include "services/flLangTexts.h"
#include "model/flFields.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// A date-time picker with a check box in front; unchecked means unused.
class TTanUsedPicker : public QWidget {
    Q_OBJECT
public:
    explicit TTanUsedPicker(QWidget* parent);
    bool Checked() const;
    void SetChecked(bool checked);
    TDateTime DateTime() const;
    void SetDateTime(TDateTime value);
    QCheckBox* CheckBox() const { return FCheck; }
    QDateTimeEdit* Edit() const { return FEdit; }

private:
    QCheckBox* FCheck;
    QDateTimeEdit* FEdit;
};

class TfrmTANEditor : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmTANEditor"), &LangDispatcher()};
    // The title by the mode, again after a change of language.
    void UpdateTexts();
    explicit TfrmTANEditor(QWidget* owner = nullptr);
    ~TfrmTANEditor() override;

    QLineEdit* edtNumber;
    QLineEdit* edtValue;
    QLineEdit* edtAmount;
    QPlainTextEdit* memComments;
    TTanUsedPicker* dtUsed;
    QLineEdit* edtCCode;
    QPushButton* btnNext;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    TTANItem* FTanItem = nullptr;
    bool FAddMode = false;
    TTANItems FTempTANs;
    int FAdded = 0;

    void SetAddMode(bool add);
    void LoadTan(TTANItem* tan);
    void StoreTan(TTANItem* tan) const;
    // Appends a pending TAN to the private copy and shows it.
    void AddNextTan();
    // True to go on; asks once per kind of duplicate among the other unused TANs.
    bool CheckDuplicateTAN();
    void btnNextClick();
    // False keeps the dialog open.
    bool FormCloseQuery(int result);
    void UpdateActions();

protected:
    void done(int result) override;
};

// Edits one TAN (it stays in its list); markUsed presets today's date as the used date. True on OK.
bool ExecuteTanEditor(TTANItem* tan, bool markUsed);
// Adds TANs to the list; on OK every stored TAN arrives at once. True on OK.
bool ExecuteAddTANs(TTANItems& tans);
