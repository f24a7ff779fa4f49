/*
 * Asks for a one-time code at sign-on and holds the base shared by the code dialogs.
 * ExecuteTwoFactorCode creates the form, places it, fills in prompt and trust box, runs it and
 * copies the results out only on acceptance with a code. The base constructor lays out caption and
 * prompt first; derived constructors append rows through Rows() and name their code box in
 * FCodeBox, which showEvent then focuses.
 */
#include "server/flTwoFactorCode.h"

#include "server/flManager.h"
#include "server/flServerForms.h"
#include "server/flSignOnButtonRow.h"
#include "services/flDialogTemplate.h"
#include "services/flUtilitiesForms.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

void PlaceSignOnDialog(QDialog& dialog)
{
    QWidget* main = MainForm();
    if (main && main->isVisible()) {
        // setParent with flags replaces all window flags and hides the widget, so placing has to
        // happen before the dialog is shown.
        dialog.setParent(main, Qt::Dialog);
    } else {
        dialog.setParent(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    }
}

TSignOnCodeDialog::TSignOnCodeDialog(QWidget* owner, const char* name) : QDialog(owner)
{
    setObjectName(QLatin1String(name));
    // The product name: not translated.
    setWindowTitle(QStringLiteral("Ferrolock Keep Enterprise Server"));
    FRows = new QVBoxLayout(this);
    Label1 = NewCaption(this, QStringLiteral("Label1"), 2);
    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->setWordWrap(true);
    FRows->addWidget(Label1);
    FRows->addWidget(lblPrompt);
}

void TSignOnCodeDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    BringWindowToFront(this);
    // Null as long as the derived form has named no code box.
    if (FCodeBox) FCodeBox->setFocus();
}

void TSignOnCodeDialog::hideEvent(QHideEvent* e)
{
    TVirtualKeyboardLink::HideKeyboard(this, nullptr);
    QDialog::hideEvent(e);
}

void TfrmTwoFactorCode::SetPresenter(std::function<int(TfrmTwoFactorCode&)> presenter)
{
    PresenterOf<TfrmTwoFactorCode>() = std::move(presenter);
}

TfrmTwoFactorCode::TfrmTwoFactorCode(QWidget* owner) : TSignOnCodeDialog(owner, "frmTwoFactorCode")
{
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* codeRow = new QVBoxLayout(Panel2);
    codeRow->setContentsMargins(0, 0, 0, 0);
    Label3 = new QLabel(Panel2);
    Label3->setObjectName(QStringLiteral("Label3"));
    edtCode = new QLineEdit(Panel2);
    edtCode->setObjectName(QStringLiteral("edtCode"));
    FCodeBox = edtCode;
    Label3->setBuddy(edtCode);
    codeRow->addWidget(Label3);
    codeRow->addWidget(edtCode);
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setWordWrap(true);
    chkTrustThisDevice = new QCheckBox(this);
    chkTrustThisDevice->setObjectName(QStringLiteral("chkTrustThisDevice"));
    Panel1 = SignOnButtonRow(this, lblVKbd, btOK, "btOK", btCancel, "btCancel");
    Rows()->addWidget(Panel2);
    Rows()->addWidget(Label4);
    Rows()->addWidget(chkTrustThisDevice);
    Rows()->addWidget(Panel1);
    connect(btOK, &QPushButton::clicked, this, [this] {
        // Tests the button again, so that a clicked signal emitted from code cannot accept an
        // empty box.
        if (btOK->isEnabled()) accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edtCode, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    setMinimumWidth(420);
    // The empty box has sent no textChanged yet, so the first state of OK is set by hand.
    UpdateActions();
    edtCode->setFocus();
    siLang.Attach(this);
}

// Nothing is trimmed: a single space already enables OK.
void TfrmTwoFactorCode::UpdateActions() { btOK->setEnabled(!edtCode->text().isEmpty()); }

bool ExecuteTwoFactorCode(const QString& prompt, QString& code, bool& trust)
{
    TfrmTwoFactorCode dialog;
    PlaceSignOnDialog(dialog);
    dialog.lblPrompt->setText(prompt);
    dialog.chkTrustThisDevice->setEnabled(fl::server::ServerTrustDevice);
    dialog.chkTrustThisDevice->setChecked(fl::server::ServerTrustDevice);
    const int result = RunPresented(dialog, false);
    // A presenter can return Accepted without going through the OK button, so an empty code is
    // refused here as well.
    if (result != QDialog::Accepted || dialog.edtCode->text().isEmpty()) return false;
    code = dialog.edtCode->text();
    // With ServerTrustDevice false the box is disabled and unchecked, and trust comes out false.
    trust = dialog.chkTrustThisDevice->isEnabled() && dialog.chkTrustThisDevice->isChecked();
    return true;
}
