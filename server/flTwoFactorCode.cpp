#include "server/flTwoFactorCode.h"

#include "server/flManager.h"
#include "server/flSignOnButtonRow.h"
#include "services/_langman.h"
#include "services/flDialogTemplate.h"
#include "services/flUtilitiesForms.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
std::function<int(TfrmTwoFactorCode&)>& CodePresenter()
{
    static std::function<int(TfrmTwoFactorCode&)> presenter;
    return presenter;
}
} // namespace

void PlaceSignOnDialog(QDialog& dialog)
{
    QWidget* main = MainForm();
    if (main && main->isVisible()) {
        dialog.setParent(main, Qt::Dialog);
    } else {
        dialog.setParent(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    }
}

void TfrmTwoFactorCode::SetPresenter(std::function<int(TfrmTwoFactorCode&)> presenter)
{
    CodePresenter() = std::move(presenter);
}

TfrmTwoFactorCode::TfrmTwoFactorCode(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmTwoFactorCode"));
    // The product name: not translated.
    setWindowTitle(QStringLiteral("Ferrolock Keep Enterprise Server"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont f = Label1->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 2);
    Label1->setFont(f);
    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->setWordWrap(true);
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* codeRow = new QVBoxLayout(Panel2);
    codeRow->setContentsMargins(0, 0, 0, 0);
    Label3 = new QLabel(Panel2);
    Label3->setObjectName(QStringLiteral("Label3"));
    edtCode = new QLineEdit(Panel2);
    edtCode->setObjectName(QStringLiteral("edtCode"));
    Label3->setBuddy(edtCode);
    codeRow->addWidget(Label3);
    codeRow->addWidget(edtCode);
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setWordWrap(true);
    chkTrustThisDevice = new QCheckBox(this);
    chkTrustThisDevice->setObjectName(QStringLiteral("chkTrustThisDevice"));
    Panel1 = SignOnButtonRow(this, lblVKbd, btOK, "btOK", btCancel, "btCancel");
    layout->addWidget(Label1);
    layout->addWidget(lblPrompt);
    layout->addWidget(Panel2);
    layout->addWidget(Label4);
    layout->addWidget(chkTrustThisDevice);
    layout->addWidget(Panel1);
    connect(btOK, &QPushButton::clicked, this, [this] {
        if (btOK->isEnabled()) accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edtCode, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    setMinimumWidth(420);
    UpdateActions();
    edtCode->setFocus();
    siLang.Attach(this);
}

void TfrmTwoFactorCode::UpdateActions() { btOK->setEnabled(!edtCode->text().isEmpty()); }

void TfrmTwoFactorCode::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    BringWindowToFront(this);
    edtCode->setFocus();
}

void TfrmTwoFactorCode::hideEvent(QHideEvent* e)
{
    TVirtualKeyboardLink::HideKeyboard(this, nullptr);
    QDialog::hideEvent(e);
}

bool ExecuteTwoFactorCode(const QString& prompt, QString& code, bool& trust)
{
    TfrmTwoFactorCode dialog;
    PlaceSignOnDialog(dialog);
    dialog.lblPrompt->setText(prompt);
    dialog.chkTrustThisDevice->setEnabled(fl::server::ServerTrustDevice);
    dialog.chkTrustThisDevice->setChecked(fl::server::ServerTrustDevice);
    int result;
    {
        TModalDialogGuard modal;
        result = CodePresenter() ? CodePresenter()(dialog) : dialog.exec();
    }
    if (result != QDialog::Accepted || dialog.edtCode->text().isEmpty()) return false;
    code = dialog.edtCode->text();
    trust = dialog.chkTrustThisDevice->isEnabled() && dialog.chkTrustThisDevice->isChecked();
    return true;
}
