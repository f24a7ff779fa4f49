#pragma once
// Proof of the database's secret before its entries leave it in clear text (export, print).
#include "shell/login/flPasswordForms.h"

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class IEntryEditingView;

class TfrmAskPassword : public TfrmPasswordDialog {
    Q_OBJECT
public:
    TfrmAskPassword(IEntryEditingView* view, QWidget* owner = nullptr);

    QLabel* imgPrevent;
    QLabel* Label1;
    QLabel* lblPrevent;
    QLabel* labPassword;
    QLabel* lblPassword;
    QLabel* lblExtKeyFile;
    QLineEdit* cbExtKeyFile;
    QToolButton* btnKeyFile;

    void cbExtKeyFileRightButtonClick();
    // The check of OK: closes with OK when the key made from the input is the database's.
    void bbnOkClick();

    // The key-file chooser; tests replace it (initial file in, chosen name out, empty: none).
    static std::function<QString(QWidget* parent, const QString& initial)>& OpenKeyDialogProbe();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    IEntryEditingView* FView;
    bool FKeyRow = false;

public:
    TLangTexts siLang{QStringLiteral("TfrmAskPassword"), &LangDispatcher()};
};

// Tag 1 before an export, 0 before printing. True without asking for databases whose secret
// cannot be typed here (key file alone, the account, Entra ID, OpenID Connect); a passkey
// database asks for its security key again, as its opening does.
bool AskMasterPassword(IEntryEditingView* view, int tag);

// The English text of a wrong answer; the dialog shows "ID_wrongpass" of the section
// TfrmAskPassword in the active language.
extern const char* const ID_wrongpass;
