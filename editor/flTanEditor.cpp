/*
 * Edits one TAN in place, or collects several new ones in a private list that reaches the caller
 * only on OK. LoadTan fills the controls from a TAN and StoreTan writes them back; FTanItem is the
 * one on show. When adding, FTempTANs ends with a pending TAN that is already in the list but not
 * yet filled in: Next stores it and appends another, and OK stores it or drops it when its value
 * is blank. Closing by either button passes through done, which can refuse.
 */
#include "editor/flTanEditor.h"

#include "editor/flTanFiles.h"
#include "model/flProtectedValues.h"
#include "platform/flDateTime.h"
#include "platform/flProductName.h"
#include "services/flModalDialogs.h"
#include "services/flTaskDialog.h"
#include "services/flNamedObjects.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Any answer other than Yes counts as a refusal.
bool Confirm(QWidget* owner, const QString& text)
{
    return MessageDlg(owner, fl::kProductName, text, TDialogIcon::Question, tcbYes | tcbCancel) == mrYes;
}
} // namespace

TTanUsedPicker::TTanUsedPicker(QWidget* parent) : QWidget(parent)
{
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    FCheck = Make<QCheckBox>(this, "Check");
    FEdit = Make<QDateTimeEdit>(this, "DateTime");
    FEdit->setCalendarPopup(true);
    // Short formats often leave out the seconds. In that case the date part is joined with a time
    // that shows them, so the picker displays the full time it holds.
    FEdit->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat).contains(QLatin1Char('s'))
                                ? QLocale().dateTimeFormat(QLocale::ShortFormat)
                                : QLocale().dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm:ss"));
    l->addWidget(FCheck);
    l->addWidget(FEdit, 1);
    connect(FCheck, &QCheckBox::toggled, FEdit, &QWidget::setEnabled);
}

bool TTanUsedPicker::Checked() const { return FCheck->isChecked(); }

void TTanUsedPicker::SetChecked(bool checked)
{
    FCheck->setChecked(checked);
    // toggled fires only on a change. Unchecking a box that is already unchecked, as the dialog's
    // constructor does, would leave the editor enabled without this line.
    FEdit->setEnabled(checked);
}

TDateTime TTanUsedPicker::DateTime() const { return fl::QDateTimeToDateTime(FEdit->dateTime()); }

void TTanUsedPicker::SetDateTime(TDateTime value) { FEdit->setDateTime(fl::DateTimeToQDateTime(value)); }

// ---------------------------------------------------------------------------------------------

TfrmTANEditor::TfrmTANEditor(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmTANEditor"));
    setProperty("HelpKeyword", QStringLiteral("edit-tan"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edtNumber = Make<QLineEdit>(this, "edtNumber");
    edtValue = Make<QLineEdit>(this, "edtValue");
    edtAmount = Make<QLineEdit>(this, "edtAmount");
    memComments = Make<QPlainTextEdit>(this, "memComments");
    // Tab moves on to the next control instead of being typed into the comment.
    memComments->setTabChangesFocus(true);
    dtUsed = Make<TTanUsedPicker>(this, "dtUsed");
    edtCCode = Make<QLineEdit>(this, "edtCCode");
    form->addRow(QString(), edtNumber);
    form->addRow(QString(), edtValue);
    form->addRow(QString(), edtAmount);
    form->addRow(QString(), memComments);
    form->addRow(QString(), dtUsed);
    form->addRow(QString(), edtCCode);
    root->addLayout(form, 1);
    auto* bottom = new QHBoxLayout;
    btnNext = Make<QPushButton>(this, "btnNext");
    btnNext->hide();
    btnOK = Make<QPushButton>(this, "btnOK");
    btnCancel = Make<QPushButton>(this, "btnCancel");
    // Auto-default buttons in a dialog take over the Enter key when focused. Switching that off
    // leaves the choice to SetAddMode: Next when adding, OK when editing.
    for (QPushButton* b : {btnNext, btnOK, btnCancel})
        b->setAutoDefault(false);
    bottom->addStretch();
    bottom->addWidget(btnNext);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    root->addLayout(bottom);
    connect(btnNext, &QPushButton::clicked, this, &TfrmTANEditor::btnNextClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edtValue, &QLineEdit::textChanged, this, &TfrmTANEditor::UpdateActions);
    // FormCreate: the picker shows now, unchecked.
    dtUsed->SetDateTime(fl::Now());
    dtUsed->SetChecked(false);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
    resize(420, 360);
}

void TfrmTANEditor::UpdateTexts()
{
    setWindowTitle(siLang.Tx(FAddMode ? QStringLiteral("IDS_2") : QStringLiteral("IDS_3")));
}

TfrmTANEditor::~TfrmTANEditor()
{
    // The controls held plain TANs.
    for (QLineEdit* e : {edtValue, edtNumber})
        e->clear();
}

// The caller sets the mode before exec. FAddMode changes first because both the title and
// UpdateActions read it.
void TfrmTANEditor::SetAddMode(bool add)
{
    FAddMode = add;
    UpdateTexts();
    btnNext->setVisible(add);
    btnNext->setDefault(add);
    btnOK->setDefault(!add);
    UpdateActions();
}

void TfrmTANEditor::LoadTan(TTANItem* tan)
{
    FTanItem = tan;
    edtNumber->setText(tan->SNumber);
    QString value = tan->GetValue();
    edtValue->setText(value);
    WipeString(value);
    // Values up to 1 count as unused, here and in CheckDuplicateTAN. The picker then shows the
    // current time, ready for when the box is checked.
    if (tan->Used > 1) {
        dtUsed->SetDateTime(tan->Used);
        dtUsed->SetChecked(true);
    } else {
        dtUsed->SetDateTime(fl::Now());
        dtUsed->SetChecked(false);
    }
    edtAmount->setText(TanAmountText(tan->Amount));
    memComments->setPlainText(tan->Comment);
    edtCCode->setText(tan->CCode);
    UpdateActions();
}

void TfrmTANEditor::StoreTan(TTANItem* tan) const
{
    tan->SNumber = edtNumber->text();
    tan->SetValue(edtValue->text());
    // 0 stores the TAN as unused, whatever time the disabled picker still shows.
    tan->Used = dtUsed->Checked() ? dtUsed->DateTime() : 0;
    int64_t amount = 0;
    tan->Amount = TryParseTanAmount(edtAmount->text(), amount) ? amount : 0;
    tan->Comment = memComments->toPlainText();
    tan->CCode = edtCCode->text();
}

void TfrmTANEditor::AddNextTan() { LoadTan(FTempTANs.Add()); }

bool TfrmTANEditor::CheckDuplicateTAN()
{
    // A TAN that is in no list has nothing to be compared with and passes.
    TTANItems* list = FTanItem ? FTanItem->Collection() : nullptr;
    if (!list)
        return true;
    // Each flag stops further questions of its kind once the user has agreed, so three TANs with
    // the same number ask once. One refusal ends the check.
    bool numberAccepted = false, valueAccepted = false;
    const QString number = edtNumber->text();
    const QString value = edtValue->text();
    for (const auto& other : *list) {
        // The TAN on show is itself in the list and would match its own stored values; used TANs
        // may be repeated without a question.
        if (other.get() == FTanItem || other->Used > 1)
            continue;
        if (!numberAccepted && other->SNumber == number) {
            if (!Confirm(this, siLang.Tx(QStringLiteral("IDS_0"))))
                return false;
            numberAccepted = true;
        }
        if (!valueAccepted) {
            QString plain = other->GetValue();
            // Letter case is ignored, so ab12 equals AB12. The result is kept in a variable so
            // that the plain text can be wiped before the question opens and waits for the user.
            const bool same = plain.compare(value, Qt::CaseInsensitive) == 0;
            WipeString(plain);
            if (same) {
                if (!Confirm(this, siLang.Tx(QStringLiteral("IDS_1"))))
                    return false;
                valueAccepted = true;
            }
        }
    }
    return true;
}

void TfrmTANEditor::btnNextClick()
{
    if (!btnNext->isEnabled() || !CheckDuplicateTAN())
        return;
    StoreTan(FTanItem);
    // Counted before AddNextTan, whose LoadTan calls UpdateActions: with the value now blank, only
    // FAdded > 0 keeps OK enabled.
    ++FAdded;
    AddNextTan();
    if (edtValue->isEnabled())
        edtValue->setFocus();
}

bool TfrmTANEditor::FormCloseQuery(int result)
{
    // OK asks about duplicates. Leaving any other way asks only if Next has stored TANs, since
    // those would be lost; in edit mode FAdded stays 0 and the dialog just closes.
    if (result == QDialog::Accepted)
        return CheckDuplicateTAN();
    if (FAdded > 0)
        return Confirm(this, ChooseCountForms(siLang.Tx(QStringLiteral("IDS_4")), {FAdded})
                                 .replace(QStringLiteral("%d"), QString::number(FAdded)));
    return true;
}

void TfrmTANEditor::done(int result)
{
    // QDialog's accept and reject both end here, so leaving out the base call keeps the dialog
    // open with its input intact.
    if (FormCloseQuery(result))
        QDialog::done(result);
}

void TfrmTANEditor::UpdateActions()
{
    const bool hasValue = !edtValue->text().trimmed().isEmpty();
    if (FAddMode) {
        btnNext->setEnabled(hasValue);
        // After at least one stored TAN the user may finish from a blank form; ExecuteAddTANs then
        // removes the pending TAN.
        btnOK->setEnabled(hasValue || FAdded > 0);
    } else {
        btnOK->setEnabled(hasValue);
    }
}

bool ExecuteTanEditor(TTANItem* tan, bool markUsed)
{
    if (!tan)
        return false;
    TModalDialogGuard modal;
    TfrmTANEditor dialog;
    dialog.SetAddMode(false);
    dialog.LoadTan(tan);
    if (markUsed) {
        // Only the date becomes today's; the time stays as LoadTan set it. A TAN used at 14:05 on
        // an earlier day shows today at 14:05, and an unused one shows the current time.
        const QDateTime shown = dialog.dtUsed->Edit()->dateTime();
        dialog.dtUsed->Edit()->setDateTime(QDateTime(QDate::currentDate(), shown.time()));
        dialog.dtUsed->SetChecked(true);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.StoreTan(tan);
    return true;
}

bool ExecuteAddTANs(TTANItems& tans)
{
    TModalDialogGuard modal;
    TfrmTANEditor dialog;
    dialog.SetAddMode(true);
    // The copy comes before AddNextTan, so that the pending TAN joins the existing ones and the
    // duplicate check sees them.
    dialog.FTempTANs.Assign(tans);
    dialog.AddNextTan();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (!dialog.edtValue->text().trimmed().isEmpty()) {
        dialog.StoreTan(dialog.FTanItem);
    } else {
        // Searched from the end because the pending TAN was appended last. It is found by its
        // pointer, and the loop stops at once after the deletion.
        for (int i = dialog.FTempTANs.Count() - 1; i >= 0; --i)
            if (dialog.FTempTANs[i] == dialog.FTanItem) {
                dialog.FTempTANs.Delete(i);
                break;
            }
        // The deleted TAN must not be reached through this pointer any more.
        dialog.FTanItem = nullptr;
    }
    // The caller's list changes only here, so a cancelled dialog leaves it as it was.
    tans.Assign(dialog.FTempTANs);
    return true;
}
