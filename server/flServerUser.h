#pragma once
// The account of the user signed on to the enterprise server: contact data, the sign-on methods
// the server allows, the password change and the registered passkeys. Password change, new and
// deleted passkeys take effect on the server at once, whether the dialog ends with OK or Cancel.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"
#include <QDialog>
#include <functional>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class TFLCredential;
class TFLServerUser;
class TfrmManager;

class TfrmServerUser : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmServerUser"), &LangDispatcher()};
    // The manager sends the account's requests; the user record is the manager's (not owned).
    TfrmServerUser(TfrmManager* manager, TFLServerUser* client, QWidget* owner = nullptr);

    // Fills the controls from the user record.
    void Fill();
    // Add, Delete and the passkey group follow the record's rights and the selection.
    void UpdateActions();
    // The sign-on method names of the bits, in the dialog's order, joined by ", ".
    static QString AuthModeText(uint32_t authMode);
    // The credential of a list row; null when it has none.
    TFLCredential* CredentialOf(int row) const;

    void btnChangePasswordClick();
    void btnAddPasskeyClick();
    void btnDeletePasskeyClick();

    // Tests answer the modal run here (the dialog filled); returns the dialog's result.
    static void SetPresenter(std::function<int(TfrmServerUser&)> presenter);

    // Sizes the passkey columns to the list's width: every header whole, type and transports
    // whole where they fit, the credential id in the rest; never a sideways scroll bar.
    void FitPasskeyColumns();

    QWidget* pnlBottom;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QTabWidget* PageControl1;
    QWidget* tsGeneral;
    QWidget* Security;
    QLabel* Image1;
    QLabel* lblName;
    QLineEdit* edClientName;
    QLineEdit* edClientEmail;
    QLineEdit* edClientPhone;
    QGroupBox* GroupBox1;
    QPushButton* btnChangePassword;
    QLabel* lblAuthMode;
    QGroupBox* grpPasskeys;
    QPushButton* btnAddPasskey;
    QPushButton* btnDeletePasskey;
    QTreeWidget* lvPasskeys;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddRow(TFLCredential* credential);
    TfrmManager* FManager;
    TFLServerUser* FClient;
};

// The manager's "Account" action: the dialog over the signed-on user's record; true on OK.
bool ShowServerAccount(TfrmManager* manager, TFLServerUser* client);
