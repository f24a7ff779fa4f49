#pragma once
// Sets or changes a second password. The dialog changes nothing itself: it hands the new
// password to its caller, which derives hash and key and re-encrypts.
#include "services/flDialogTemplate.h"

class QLabel;
class QPushButton;
class TPasswordEditXP;

class TfrmSecondPassword : public TfrmDialogTemplate {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmSecondPassword"), &LangDispatcher()};
    explicit TfrmSecondPassword(QWidget* owner = nullptr);
    ~TfrmSecondPassword() override;

    QLabel* Label1;
    QLabel* imgPrevent;
    QLabel* lblPrevent;
    QLabel* labPassword;
    TPasswordEditXP* edbOldPassword;
    TPasswordEditXP* edbNewPassword;
    TPasswordEditXP* edbRetypeNew;
    QLabel* Label2;
    TVirtualKeyboardLink* lblVKbd;
    QPushButton* btnOK;
    QPushButton* bbnCancel;

    // The hash of the current second password; empty when none is set.
    void SetOldHash(const QString& hash);
    // The checks of OK; false after the warning (the dialog stays open).
    bool FormCloseQuery();

public slots:
    void done(int result) override;

private:
    QString FOldHash;
};

// Shows the dialog for the current hash (empty: none); true on OK with the trimmed new password.
bool ExecuteSecondPassword(const QString& AOldHash, QString& ANewPassword);
// The common top of both second-password dialogs: caption, help keyword, width, the picture and
// the heading; returns the body layout that the dialog fills further.
class QVBoxLayout;
QVBoxLayout* BuildSecondPasswordHeading(TfrmDialogTemplate* form, const char* name, const char* helpKeyword,
                                        const QString& heading, QLabel*& imgPrevent, QLabel*& Label1);
// "Remove Second Password": true when the user chose "Remove".
bool ConfirmRemoveSecondPassword(QWidget* owner);
