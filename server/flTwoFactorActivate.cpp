/*
 * Shows the enrolment dialog for an authenticator app and hands back the first code typed into it.
 * ExecuteTwoFactorActivate builds the dialog, places it with PlaceSignOnDialog, fills in picture
 * and secret, runs it through RunPresented and reads the code box only after OK. The base class
 * supplies caption, prompt and focus handling; the constructor adds the picture, text and button
 * rows below them.
 */
#include "server/flTwoFactorActivate.h"

#include "server/flServerForms.h"
#include "server/flSignOnButtonRow.h"
#include "services/flDialogTemplate.h"
#include "services/flUtilitiesForms.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Side of the picture box in pixels; SetQRImage scales to the box, so this value sets both.
constexpr int kQrSide = 200;
} // namespace

void TfrmTwoFactorActivate::SetPresenter(std::function<int(TfrmTwoFactorActivate&)> presenter)
{
    PresenterOf<TfrmTwoFactorActivate>() = std::move(presenter);
}

TfrmTwoFactorActivate::TfrmTwoFactorActivate(QWidget* owner) : TSignOnCodeDialog(owner, "frmTwoFactorActivate")
{
    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* imageRow = new QHBoxLayout(Panel3);
    imageRow->setContentsMargins(0, 0, 0, 0);
    Image1 = new QLabel(Panel3);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedHeight(kQrSide);
    // A square: the width follows the height.
    Image1->setFixedWidth(Image1->height());
    Image1->setAlignment(Qt::AlignCenter);
    imageRow->addStretch(1);
    imageRow->addWidget(Image1);
    imageRow->addStretch(1);
    Panel4 = new QWidget(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto* rows = new QVBoxLayout(Panel4);
    rows->setContentsMargins(0, 0, 0, 0);
    Label2 = new QLabel(Panel4);
    Label2->setObjectName(QStringLiteral("Label2"));
    // The sentences run longer in other languages: they wrap instead of widening the dialog.
    Label2->setWordWrap(true);
    edtSecret = new QLineEdit(Panel4);
    edtSecret->setObjectName(QStringLiteral("edtSecret"));
    // Read-only still lets the user select and copy the secret.
    edtSecret->setReadOnly(true);
    Label3 = new QLabel(Panel4);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setWordWrap(true);
    edtConfirmCode = new QLineEdit(Panel4);
    edtConfirmCode->setObjectName(QStringLiteral("edtConfirmCode"));
    // The base class puts the focus here whenever the dialog is shown.
    FCodeBox = edtConfirmCode;
    rows->addWidget(Label2);
    rows->addWidget(edtSecret);
    rows->addWidget(Label3);
    rows->addWidget(edtConfirmCode);
    Panel1 = SignOnButtonRow(this, lblVKbd, btOK, "btOK", btCancel, "btCancel");
    Rows()->addWidget(Panel3);
    Rows()->addWidget(Panel4);
    Rows()->addWidget(Panel1);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(440);
    siLang.Attach(this);
}

void TfrmTwoFactorActivate::SetQRImage(const QImage& image)
{
    const int side = Image1->height();
    // The fast transformation takes the nearest source pixel and blends nothing, so the modules
    // keep hard edges. A 300 by 150 picture becomes 200 by 100, centred by the label.
    Image1->setPixmap(QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation)));
}

bool ExecuteTwoFactorActivate(const QImage& qr, const QString& secret, QString& code)
{
    TfrmTwoFactorActivate dialog;
    PlaceSignOnDialog(dialog);
    dialog.SetQRImage(qr);
    dialog.edtSecret->setText(secret);
    const int result = RunPresented(dialog, false);
    if (result != QDialog::Accepted) return false;
    // The text is copied as typed, so an empty box gives an empty code together with true.
    code = dialog.edtConfirmCode->text();
    return true;
}
