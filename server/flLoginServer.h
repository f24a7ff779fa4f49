#pragma once
// The sign-in screen of the enterprise server: address, port, sign-on mode, identity provider,
// user name and password. The manager covers its server card with one; a server database's view
// shows one before it opens the database and while it is locked.
#include "model/flCurFile.h"
#include "services/flLangTexts.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TfrmManager;
class TPasswordEditXP;
class TSvgImage;

class TLoginServerFrame : public QWidget {
    Q_OBJECT
public:
    TLoginServerFrame(QWidget* owner, TfrmManager* manager);

    TLangTexts siLang{QStringLiteral("TLoginServerFrame"), &LangDispatcher()};
    // The texts that follow the frame's state (title, button captions, sign-on modes).
    void UpdateTexts();

    // Plain sign-in (Login / Offline).
    void ShowLoginScreen();
    // Open a server database (Login / Cancel).
    void LoginAndGetFile(const TCurFile& file);
    // Unlock a locked view (Unlock / Cancel); address, port and user cannot be edited.
    void LockFrame(const TCurFile& file);
    void FillAuthModes();
    void FillIdentityProviders();
    // The user name sent for the selected mode and the domain box.
    QString GetLoginName() const;
    // The rows and boxes for the selected mode.
    void ModeDisplay(bool fromBox = false);
    // The sign-on mode of the selected item.
    int SelectedMode() const;
    void SelectMode(int mode);
    void FocusPassword();
    // "Switch to Offline" of a frame in a database view.
    void SwitchToOffline();

    void btnOKClick();
    void btnCancelClick();
    void btnCloseClick();
    void btnGetProvidersClick();
    void btnClearUserNameClick();

    bool UnlockMode() const { return FUnlockMode; }
    bool DatabaseMode() const { return FDatabaseMode; }
    const TCurFile& CurFile() const { return FCurFile; }
    // How often the password box was wiped (every attempt ends with one).
    int PasswordWipes() const { return FPasswordWipes; }

    // The view's steps after the sign-on and download (open the database of CurFile) and of
    // "Switch to Offline" (its local sign-in for the offline copy).
    std::function<void(TLoginServerFrame&)> OnOpenDatabase;
    std::function<void(TLoginServerFrame&)> OnSwitchOffline;

    QWidget* pnlTop;
    QLabel* lblTitle;
    QToolButton* btnClose;
    TSvgImage* Image1;
    QWidget* pnlLogin;
    QLineEdit* edServer;
    QLineEdit* edPort;
    QPushButton* btnOffline;
    QComboBox* cbAuthMode;
    QWidget* layIdentityProviders;
    QComboBox* cbIdentityProvider;
    QPushButton* btnGetProviders;
    QWidget* layUserName;
    QLineEdit* edLogin;
    QComboBox* cbDomain;
    QLabel* lblDomain;
    QPushButton* btnClearUserName;
    QWidget* layPassword;
    TPasswordEditXP* edPassword;
    QWidget* pnlBottom;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Enter in a box signs in, as the default button of a dialog would.
    void keyPressEvent(QKeyEvent* e) override;
    // Covers the owner whole (it is not in the owner's layout).
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void ShowFrame();
    void PlaceDomainBox(bool left);
    // The selected provider's Id into the user settings.
    void ProviderChanged();
    void WipePassword();

    QPointer<TfrmManager> FManager; // a view's frame may outlive the manager at exit
    TCurFile FCurFile;
    bool FUnlockMode = false;
    bool FDatabaseMode = false;
    bool FFilling = false;
    int FPasswordWipes = 0;
    QWidget* FUserRow = nullptr;
};
