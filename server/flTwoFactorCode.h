#pragma once
// The one-time-code prompt of the server sign-on and of shared secrets: the server's prompt, the
// code and "Trust this computer".
#include "services/_langman.h"
#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TVirtualKeyboardLink;

class TfrmTwoFactorCode : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmTwoFactorCode"), &LangDispatcher()};
    explicit TfrmTwoFactorCode(QWidget* owner = nullptr);

    QWidget* Panel1;
    QPushButton* btOK;
    QPushButton* btCancel;
    QLabel* Label1;
    QLabel* lblPrompt;
    QWidget* Panel2;
    QLabel* Label3;
    QLineEdit* edtCode;
    QLabel* Label4;
    QCheckBox* chkTrustThisDevice;
    TVirtualKeyboardLink* lblVKbd;

    // OK follows the code box.
    void UpdateActions();

    // Stands in for the modal run (tests): gets the filled dialog, returns the result.
    static void SetPresenter(std::function<int(TfrmTwoFactorCode&)> presenter);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};

// Prompt in, code and trust out; true on OK. The out values stay as they were otherwise.
bool ExecuteTwoFactorCode(const QString& prompt, QString& code, bool& trust);

// A top-level window of its own while the main window is hidden (its own taskbar entry), else a
// dialog over the main window.
void PlaceSignOnDialog(QDialog& dialog);
