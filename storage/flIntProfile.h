#pragma once
// "Storage location properties": the name of any location and, for an internet server, its
// service, protocol, address, port, path, user name, passive mode and password; a cloud location
// offers "Sign out" and "Refresh tokens" instead.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFileStorageItem;
class TLangTexts;
class TStorageConnector;

class TfrmInternetProfile : public QDialog {
    Q_OBJECT
public:
    TfrmInternetProfile(TFileStorageItem* item, bool newItem, QWidget* owner = nullptr);
    ~TfrmInternetProfile() override;

    void LoadItem();
    // The controls into a location (OK, and the working copy of "Advanced...").
    void SaveItem(TFileStorageItem& item) const;

    void FormShow();
    void cbServiceChange();
    void cbProtocolChange();
    void edtUserNameChange();
    void btnAdvancedClick();
    void btnSignoutClick();
    void btnRefreshClick();
    void edtPasswordRightButtonClick();
    void UpdateActions();
    // Makes the connector of a cloud location not connected in this run; tests set a stand-in
    // (empty: the storage layer's own).
    static std::function<std::unique_ptr<TStorageConnector>(uint32_t locationId)>& ConnectorProbe();

    TFileStorageItem* FFileStorageItem; // not owned
    std::unique_ptr<TFileStorageItem> FTempStorageItem;
    bool FShown = false;
    const bool FNewItem;

    QWidget *pnlTop, *Panel1, *Panel3, *Panel4, *Panel5, *Panel6, *Panel7, *Panel9, *pnlBottom;
    QLineEdit* edtTitle;
    QComboBox* cbService;
    QComboBox* cbProtocol;
    QPushButton* btnAdvanced;
    QLineEdit* edtHost;
    QComboBox* cbPort;
    QLineEdit* edtPath;
    QLineEdit* edtUserName;
    QCheckBox* chkPassive;
    QLineEdit* edtPassword;
    QPushButton *btnSignout, *btnRefresh, *btnOK, *btnCancel;

    // True for a port from 1 to 65535, "Auto" or an empty box (the default port), or a hidden box.
    bool PortAcceptable() const;

protected:
    void showEvent(QShowEvent* e) override;
    // OK keeps the dialog open while the port is out of range, and says why.
    void done(int result) override;

private:
    void SetTitleFromService();
    std::unique_ptr<TLangTexts> FTexts;
    bool FFilling = false;
};

// Edits a location (a new one when ANewItem); true (and the location changed) on OK. The token
// fields of a cloud location change at once by "Sign out" and "Refresh tokens", also on Cancel.
bool ExecuteInternetProfile(TFileStorageItem& AItem, bool ANewItem);
