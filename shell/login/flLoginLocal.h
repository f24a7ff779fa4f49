#pragma once
// The local sign-in of one database view: asks for the credentials of the authentication type in
// the database header, builds the key, reads the database and hands it to its view. A wrong
// attempt is counted and blocks the frame for 3 seconds, from the third failure for 10.
#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "services/flLangTexts.h"

#include <QWidget>
#include <memory>

class IDatabaseView;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class TPasswordEditXP;
class TSvgImage;

class TLoginLocalFrame : public QWidget {
    Q_OBJECT
public:
    // Hidden, borderless, filling its owner; the view receives what the frame reads.
    TLoginLocalFrame(QWidget* AOwner, IDatabaseView* AView);
    ~TLoginLocalFrame() override;

    // Prepares to open a database and shows the frame; raises when the file is no database.
    void LoadFileObject(const TCurFile& AFileObject);
    // Prepares to unlock a locked database and shows the frame.
    void LockFrame(const TCurFile& ACurFile);
    // The outcome of one attempt.
    enum TAttempt { atOpened, atFailed, atNotAvailable };
    // Builds the key and reads the database; null on failure (the attempt says why).
    std::unique_ptr<TPassFile> OpenDatabase(TAttempt& attempt);
    void cbAuthenticationTypeChange(QObject* Sender);

    void btnOKClick();
    void btnCancelClick();
    void btnCloseClick();
    void btnExtKeyFileClick();
    void lblForgotClick();
    void sbVirtualKbdClick();
    void tmrBlockTimer();

    QString TitleText() const;
    const TCurFile& FileInfo() const { return FFileInfo; }
    int ErrorCounter() const { return FErrorCounter; }
    bool IsBlocked() const;
    TLangTexts& Texts() { return siLang; }

    QWidget* pnlTop = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblForgot = nullptr;
    QToolButton* btnClose = nullptr;
    QWidget* pnlLogin = nullptr;
    QWidget* pnlHeader = nullptr;
    TSvgImage* Image1 = nullptr;
    QWidget* pnlAuthentication = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* cbAuthenticationType = nullptr;
    QWidget* pnlPassword = nullptr;
    QLabel* lblPassword = nullptr;
    TPasswordEditXP* edtPassword = nullptr;
    QToolButton* sbVirtualKbd = nullptr;
    QWidget* pnlKeyFile = nullptr;
    QLabel* lblExtKeyFile = nullptr;
    QComboBox* cbExtKeyFile = nullptr;
    QToolButton* btnExtKeyFile = nullptr;
    QWidget* pnlBottom = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* tmrBlock = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FormCreate();
    void FormShow();
    void FormHide();
    void FormResize();
    void ArrangePanels();
    // id: the text the title was made from, so that a change of language makes it again.
    void SetTitle(const QString& text, const char* id = nullptr);
    void UpdateTexts();
    void ApplyHeaderColor(const QColor& title);
    QString Text(const char* id) const;
    void FocusFirstField();
    void SetControlsEnabled(bool enabled);

    IDatabaseView* FView;
    TLangTexts siLang;
    TCurFile FFileInfo;
    int32_t FErrorCounter = 0;
    int32_t FTimeCounter = 0;
    // Why the last identity-provider sign-in failed (empty for other failures).
    QString FFailure;
    QString FTitle;
    const char* FTitleId = nullptr;
    bool FUnlockCaption = false;
};

// The header colour of the current style (light or dark) and the offline colour.
QColor LoginHeaderColor();
QColor LoginOfflineColor();
