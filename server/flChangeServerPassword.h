#pragma once
// The password change of the user's enterprise-server account: old password, new password and
// its confirmation. The dialog only collects and checks; the manager sends the request.
#include "services/flDialogTemplate.h"

#include <functional>

class QLabel;
class QPushButton;
class TPasswordEditXP;

class TfrmChangeServerPass : public TfrmDialogTemplate {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmChangeServerPass"), &LangDispatcher()};
    explicit TfrmChangeServerPass(QWidget* owner = nullptr);

    TVirtualKeyboardLink* lblVKbd;
    QPushButton* btnOK;
    QPushButton* bbnCancel;
    QWidget* pnlOldPassword;
    QLabel* labPassword;
    TPasswordEditXP* edbOldPassword;
    QWidget* pnlConfirmPassword;
    QLabel* labRetypeNew;
    TPasswordEditXP* edbRetypeNew;
    QWidget* pnlNewPassword;
    QLabel* labNewPassword;
    TPasswordEditXP* edbNewPassword;

    // OK needs the old password, a new one and the same confirmation (case-sensitive).
    void UpdateActions();
    void SetElevationRequired(bool value);

    static void SetPresenter(std::function<int(TfrmChangeServerPass&)> presenter);

protected:
    void hideEvent(QHideEvent* e) override;
};

// Old password in and out, new password out; true on OK. The values stay as they were otherwise.
bool ExecuteChangeServerPassword(QString& oldPassword, QString& newPassword, const QString& caption,
                                 bool elevationRequired);
