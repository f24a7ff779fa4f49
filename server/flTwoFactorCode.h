#pragma once
// The one-time-code prompt of the server sign-on and of shared secrets: the server's prompt, the
// code and "Trust this computer".
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"
#include <QDialog>
#include <functional>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TVirtualKeyboardLink;

// What the code dialogs of the sign-on share: the product name as title, a bold caption and the
// server's prompt on top; shown, they come to the front with the code box focused, and hidden,
// they close the on-screen keyboard.
class TSignOnCodeDialog : public QDialog {
public:
    QLabel* Label1;
    QLabel* lblPrompt;

protected:
    TSignOnCodeDialog(QWidget* owner, const char* name);
    // The dialog's rows; the derived form adds its own below the prompt.
    QVBoxLayout* Rows() const { return FRows; }
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    QLineEdit* FCodeBox = nullptr;

private:
    QVBoxLayout* FRows;
};

class TfrmTwoFactorCode : public TSignOnCodeDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmTwoFactorCode"), &LangDispatcher()};
    explicit TfrmTwoFactorCode(QWidget* owner = nullptr);

    QWidget* Panel1;
    QPushButton* btOK;
    QPushButton* btCancel;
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
};

// Prompt in, code and trust out; true on OK. The out values stay as they were otherwise.
bool ExecuteTwoFactorCode(const QString& prompt, QString& code, bool& trust);

// A top-level window of its own while the main window is hidden (its own taskbar entry), else a
// dialog over the main window.
void PlaceSignOnDialog(QDialog& dialog);
