#pragma once
// "Authentication Method": the SFTP authentication of a location (password, key file or both)
// or the client certificate of an FTPS or FTPES location.
#include <QDialog>
#include <functional>
#include <memory>

class QGroupBox;
class TLangTexts;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QToolButton;
class TFileStorageItem;

class TfrmAuthentication : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAuthentication(QWidget* owner = nullptr);

    void LoadItem(const TFileStorageItem& item);
    void SaveItem(TFileStorageItem& item) const;

    void FormShow();
    void rgAuthMethodClick();
    // Shared by the three browse buttons: the edit beside the pressed one takes the file.
    void edSSLCertificateRightButtonClick(QLineEdit* edit);
    // The selected method: 0 "Password", 1 "Public/private key", 2 "Both".
    int AuthMethod() const;

    QTabWidget* PageControl1;
    QWidget *tsSFTP, *tsFTPS;
    QGroupBox* rgAuthMethod;
    QRadioButton *rbPassword, *rbKey, *rbBoth;
    QLabel *Label1, *lbPassphrase;
    QLineEdit *edPrivateKey, *edPassphrase, *edSSLCertificate, *edSSLPrivKey;
    QToolButton *btnPrivateKey, *btnSSLCertificate, *btnSSLPrivKey;

    // The open dialog (start file in, chosen file out); tests replace it.
    static std::function<bool(QWidget* parent, QString& fileName)>& OpenDialogProbe();

    // The texts that depend on the location, again after a change of language.
    void UpdateTexts();

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<TLangTexts> siLang;
    int FServerType = -1; // of the location loaded
};

// Edits the location's authentication; true (and the location changed) on OK.
bool ExecuteFtpAuthentication(TFileStorageItem& AItem);
