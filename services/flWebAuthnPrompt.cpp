/*
 * Puts a modal dialog in front of a running security-key operation and passes input between the
 * two. ExecuteWebAuthnPrompt builds the dialog, starts the operation and waits; the operation's
 * signals ask for a PIN or close the dialog, while the dialog's buttons supply the PIN or cancel
 * the operation. FMessageId holds the current step's text identifier, so a language change can
 * show the same step again. The operation is held by reference and must outlive the dialog.
 */
#include "services/flWebAuthnPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QFont>

using fl::TWebAuthnOperation;

TfrmWebAuthnPrompt::TfrmWebAuthnPrompt(QWidget* parent, TWebAuthnOperation& operation)
    : QDialog(parent), FOperation(operation)
{
    setObjectName(QStringLiteral("frmWebAuthnPrompt"));
    setModal(true);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    QFont messageFont = lblMessage->font();
    messageFont.setBold(true);
    lblMessage->setFont(messageFont);
    // One width for every state: the dialog does not jump when the PIN is asked.
    setMinimumWidth(400);
    lblPin = new QLabel(this);
    lblPin->setObjectName(QStringLiteral("lblPin"));
    edPin = new QLineEdit(this);
    edPin->setObjectName(QStringLiteral("edPin"));
    edPin->setEchoMode(QLineEdit::Password);
    lblPin->setBuddy(edPin);
    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* pinRow = new QHBoxLayout;
    pinRow->addWidget(lblPin);
    pinRow->addWidget(edPin, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(12);
    layout->addWidget(lblMessage);
    layout->addLayout(pinRow);
    layout->addLayout(buttons);
    // The PIN row and OK stay hidden until PinRequested shows them; a key that needs no PIN leaves
    // only the message and Cancel.
    lblPin->hide();
    edPin->hide();
    btnOK->hide();

    connect(btnCancel, &QPushButton::clicked, this, &TfrmWebAuthnPrompt::reject);
    connect(btnOK, &QPushButton::clicked, this, &TfrmWebAuthnPrompt::SendPin);
    connect(edPin, &QLineEdit::returnPressed, this, &TfrmWebAuthnPrompt::SendPin);
    connect(&FOperation, &TWebAuthnOperation::PinRequested, this, &TfrmWebAuthnPrompt::PinRequested);
    connect(&FOperation, &TWebAuthnOperation::Done, this, &QDialog::accept);
    siLang.OnChangeLanguage = [this] { lblMessage->setText(siLang.Tx(FMessageId)); };
    siLang.Attach(this);
    lblMessage->setText(siLang.Tx(FMessageId));
}

// A PIN typed but not sent is still in the edit when the dialog is cancelled, so it is wiped here
// too.
TfrmWebAuthnPrompt::~TfrmWebAuthnPrompt() { WipePin(); }

void TfrmWebAuthnPrompt::PinRequested(bool again)
{
    FMessageId = again ? QStringLiteral("txtWrongPin") : QStringLiteral("txtEnterPin");
    lblMessage->setText(siLang.Tx(FMessageId));
    lblPin->show();
    edPin->show();
    btnOK->show();
    btnOK->setDefault(true);
    edPin->setFocus();
}

void TfrmWebAuthnPrompt::SendPin()
{
    // Enter in an empty edit does nothing and the PIN row stays, so no empty PIN is sent to the
    // key.
    if (edPin->text().isEmpty())
        return;
    // The PIN is handed over before WipePin, which blanks the edit it is read from. If the key
    // refuses it, PinRequested(true) shows the row again, now empty.
    FOperation.SupplyPin(edPin->text());
    WipePin();
    lblPin->hide();
    edPin->hide();
    btnOK->hide();
    FMessageId = QStringLiteral("txtTouchKey");
    lblMessage->setText(siLang.Tx(FMessageId));
}

void TfrmWebAuthnPrompt::WipePin()
{
    // Overwrite before clearing, so the old text does not stay in the edit's buffer.
    edPin->setText(QString(edPin->text().size(), QLatin1Char(' ')));
    edPin->clear();
}

// Escape and the window's close button also end in reject, so overriding it cancels the operation
// on those ways out as well as on btnCancel. A finished operation is left alone.
void TfrmWebAuthnPrompt::reject()
{
    if (!FOperation.IsFinished())
        FOperation.Cancel();
    QDialog::reject();
}

void ExecuteWebAuthnPrompt(QWidget* window, TWebAuthnOperation& operation)
{
    TfrmWebAuthnPrompt dialog(window, operation);
    // Started only after the dialog has connected its slots, so that no signal is missed. An
    // operation that ends within Start skips exec, which would otherwise wait for a Done that has
    // already been sent.
    operation.Start();
    if (!operation.IsFinished())
        dialog.exec();
}

void RegisterWebAuthnPrompt() { fl::SetWebAuthnDialog(&ExecuteWebAuthnPrompt); }

void UnregisterWebAuthnPrompt() { fl::SetWebAuthnDialog({}); }
