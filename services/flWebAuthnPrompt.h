#pragma once
// The security-key dialog: asks for the key and its touch, takes the PIN when the key asks for
// it and cancels the ceremony on the keys. The key work runs on worker threads while it is open.
#include "platform/flWebAuthnLib.h"
#include "services/flLangTexts.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmWebAuthnPrompt : public QDialog {
    Q_OBJECT
public:
    TfrmWebAuthnPrompt(QWidget* parent, fl::TWebAuthnOperation& operation);
    ~TfrmWebAuthnPrompt() override;

    QLabel* lblMessage;
    QLabel* lblPin;
    QLineEdit* edPin;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void reject() override;

private:
    void PinRequested(bool again);
    void SendPin();
    void WipePin();

    fl::TWebAuthnOperation& FOperation;
    // The message of the current step (an identifier), shown again in another language.
    QString FMessageId = QStringLiteral("txtInsertKey");
    TLangTexts siLang{QStringLiteral("TfrmWebAuthnPrompt"), &LangDispatcher()};
};

// Runs operation behind the dialog (modal to window) until it ends.
void ExecuteWebAuthnPrompt(QWidget* window, fl::TWebAuthnOperation& operation);
// The dialog as the platform's security-key dialog.
void RegisterWebAuthnPrompt();
void UnregisterWebAuthnPrompt();
