#pragma once
// Enrolment in an authenticator app: the server's QR picture and secret, and the first code.
#include "server/flTwoFactorCode.h"
#include <QDialog>
#include <functional>

class QImage;
class QLabel;
class QLineEdit;
class QPushButton;
class TVirtualKeyboardLink;

class TfrmTwoFactorActivate : public TSignOnCodeDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmTwoFactorActivate"), &LangDispatcher()};
    explicit TfrmTwoFactorActivate(QWidget* owner = nullptr);

    QWidget* Panel1;
    QPushButton* btOK;
    QPushButton* btCancel;
    QWidget* Panel3;
    QLabel* Image1;
    QWidget* Panel4;
    QLineEdit* edtConfirmCode;
    QLabel* Label2;
    QLineEdit* edtSecret;
    QLabel* Label3;
    TVirtualKeyboardLink* lblVKbd;

    // The picture, drawn in a square of the image box's height.
    void SetQRImage(const QImage& image);

    static void SetPresenter(std::function<int(TfrmTwoFactorActivate&)> presenter);
};

// True on OK with the typed code; the code stays as it was otherwise.
bool ExecuteTwoFactorActivate(const QImage& qr, const QString& secret, QString& code);
