#pragma once
// The modal twin of the local log-in frame: reads another database without opening it in a tab
// (the import of the program's own database files). It offers the authentication types but the
// passkey one, counts and blocks wrong attempts like the frame, and returns the database read.
#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "services/flDialogTemplate.h"

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class TPasswordEditXP;

class TfrmPasswordFilePrompt : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmPasswordFilePrompt(QWidget* owner = nullptr);
    ~TfrmPasswordFilePrompt() override;

    void cbAuthenticationTypeChange(QObject* Sender);
    void tmrBlockTimer();
    void lblCommentsClick();
    void sbHintClick();
    void btnExtKeyFileClick();
    // One attempt; the read database goes to PromptPassFile.
    bool TryOpenDatabase();
    void ArrangePanels();
    bool IsBlocked() const;
    int Errors() const { return err; }
    int BlockSeconds() const;

    QString FFileName;
    TFileType FFileType = ftUnknown;
    TCurFile FFileInfo;
    int32_t err = 0;
    // Why the last identity-provider sign-in failed (empty for other failures).
    QString FFailure;
    QString PassHint;

    QWidget* pnlOffline = nullptr;
    QLineEdit* edServer = nullptr;
    QLineEdit* edPort = nullptr;
    QLineEdit* edLogin = nullptr;
    QWidget* pnlAuthentication = nullptr;
    QComboBox* cbAuthenticationType = nullptr;
    QWidget* pnlPassword = nullptr;
    TPasswordEditXP* edtPassword = nullptr;
    QToolButton* sbVirtualKbd = nullptr;
    QWidget* pnlKeyFile = nullptr;
    QComboBox* cbExtKeyFile = nullptr;
    QToolButton* btnExtKeyFile = nullptr;
    QWidget* pnlDetails = nullptr;
    QLineEdit* edtDatabase = nullptr;
    QToolButton* btnDBManager = nullptr;
    QLabel* memComments = nullptr;
    QWidget* pnlFooter = nullptr;
    QLabel* lblHint = nullptr;
    QLabel* imgHint = nullptr;
    QLabel* lblPrevent = nullptr;
    QLabel* imgPrevent = nullptr;
    QWidget* pnlBottom = nullptr;
    QLabel* lblComments = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* tmrBlock = nullptr;

public slots:
    void done(int r) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void FormCreate();
    // The texts that depend on the state, in the active language.
    void UpdateTexts();
    void FormShow();
    void FormHide();
    void FocusFirstField();
    QString Text(const char* id) const;
    TLangTexts siLang;
};

// Asks for the credentials of the record's database and reads it; null on Cancel or when the
// file is no database (that is shown as a warning). On success the record takes the header
// values and the key. The prompt and the warning belong to AOwner (the main window when null), so
// that the window that asked stays above the main window while they show.
std::unique_ptr<TPassFile> OpenPasswordFileWithPrompt(TCurFile& AFileObject, QWidget* AOwner = nullptr);
