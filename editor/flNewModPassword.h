#pragma once
// The entry editor: one entry of any kind (also templates and links) edited on a working copy
// that is copied back into the entry only when the user confirms.
#include "model/flInfoItems.h"
#include "platform/flDateTime.h"
#include "services/flLangTexts.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <QWidget>

class IEntryEditingView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QTextEdit;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QAction;
class QMenu;
class TFieldListModel;
class TTanListModel;
class THistoryListModel;
class QVBoxLayout;
class QWheelEvent;
class TPasswordEditXP;
class TKindRows;

// A date picker, with a check box in front for the kinds that may hold no date.
class TDatePicker : public QWidget {
    Q_OBJECT
public:
    TDatePicker(QWidget* parent, bool withCheckBox, const QString& displayFormat);
    bool HasCheckBox() const { return FCheck != nullptr; }
    bool Checked() const;
    void SetChecked(bool checked);
    // Whole day number of the shown date.
    TDateTime Date() const;
    // Values not strictly between 1 and 2147483647 show today.
    void SetDate(TDateTime value);
    void SetReadOnly(bool readOnly);
    QDateEdit* Edit() const { return FEdit; }
    QCheckBox* CheckBox() const { return FCheck; }

private:
    QCheckBox* FCheck = nullptr;
    QDateEdit* FEdit;
};

class TfrmNewModPasswd : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNewModPasswd(QWidget* owner, IEntryEditingView* view);
    ~TfrmNewModPasswd() override;

    TLangTexts siLang{QStringLiteral("TfrmNewModPasswd"), &LangDispatcher()};
    // The texts that depend on state or on the rows built for the entry; runs again after a change
    // of language.
    void UpdateTexts();
    // A row caption of the form's texts (id) or of the data module's (field name), kept on the
    // row's label so that a change of language finds it again.
    QString RowCaption(const char* id);
    QString RowFieldCaption(const QString& fieldName);
    // The tool tip of a row button by its English hint.
    QString RowHint(const QString& key) const;
    // The window title as the entry routine made it: id, argument, and the read-only and link marks.
    QString FCaptionId;
    QString FCaptionArg;
    bool FCaptionReadOnly = false;
    bool FCaptionLink = false;
    void UpdateWindowTitle();
    // The column headers of the lists (their models ask the language data) and the lists' texts.
    void UpdateListTexts();
    // "The current version was created by ..." of the Versions page.
    void UpdateVersionLabel();

    // ---- Bottom and pages ----
    QFrame* pnlBottom;
    QLabel* lblVKbd;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QTabWidget* PageControl1;
    QWidget *tsTemplate, *tsGeneral, *tsURLs, *tsAdditional, *tsFields, *tsTANs, *tsAttachments, *tsEncryptedFile,
        *tsVersions, *tsConditional, *tsSecurity;
    QScrollArea* lbGeneral;
    QToolBar* ToolBars[10];

    // Template page
    QLineEdit* edtName;
    QLabel* imgIcon;
    QToolButton* btnMaskTemplates;
    QTreeView* lvElements;
    // URLs page
    QVBoxLayout* FUrlRowHost;
    QLabel* lblAssociatedURLs;
    QListWidget* lbURLs;
    // Additional page
    QComboBox* cbWndTitle;
    QLineEdit* edtParamStr;
    QCheckBox* ckbAutoComplete;
    QComboBox* cbAutoComplete;
    QLabel* lblACM;
    QComboBox* cbACM;
    QLabel* Label4;
    QComboBox* cbBrowser1;
    QCheckBox* chkDoAddon;
    QCheckBox* chkSafeMode;
    QCheckBox* chkMarkAsSafe;
    QPushButton* btnTotpSettings;
    QLineEdit* edtTOTP;
    // Custom fields, TANs, attachments, files, versions
    QTreeView* lvFields;
    QToolButton* btnMaskField;
    QTreeView* lvTANs;
    QToolButton* btnMaskTans;
    QTreeWidget* lvAttachments;
    QTreeWidget* lvEncFiles;
    QTreeView* lvHistory;
    QComboBox* cbKeepHistory;
    QLabel* lblVersion;
    QLabel* imgVersion;
    // Conditional access
    QCheckBox* chkShowWarning;
    QPlainTextEdit* memWarningMessage;
    QRadioButton* rbWarningLevel1;
    QRadioButton* rbWarningLevel3;
    QRadioButton* rbWarningLevel4;
    QLineEdit* edtWarningVerification;
    QCheckBox* chkServerRqrd;
    // Security
    QFrame* pnlSecondEye;
    QCheckBox* chkSecondEye;
    QPushButton* btnSecondEye;

    // ---- General page rows (null when the kind has no such row) ----
    QLabel* imgEntryIcon = nullptr;
    QLineEdit* edtDescription = nullptr;
    QLineEdit* edtLinkedItem = nullptr;
    QLineEdit* edtUser = nullptr;
    TPasswordEditXP* edtPassword = nullptr;
    QFrame* pnlPasswordStrength = nullptr;
    QLabel* imgPassword = nullptr;
    QLabel* lblSecsToCrack = nullptr;
    QLineEdit* edtURL = nullptr;
    QLabel* lblURL = nullptr;
    QLineEdit* edtParamStrA = nullptr;
    QComboBox* cbCategory = nullptr;
    QComboBox* cbImportance = nullptr;
    TDatePicker* dtExpiresOn = nullptr;
    QLineEdit* edtTags = nullptr;
    QPlainTextEdit* memComments = nullptr;
    QComboBox* cbCreditCard = nullptr;
    QLineEdit* edtCardHolder = nullptr;
    QLineEdit* edtCardNumber = nullptr;
    TDatePicker* dtCardExpires = nullptr;
    TPasswordEditXP* edtCardCode = nullptr;
    QLineEdit* edtCardPhone = nullptr;
    QLineEdit* edtCardURL = nullptr;
    QLineEdit* edtCardAdditionalCode = nullptr;
    QLineEdit* edtCardAdditionalInfo = nullptr;
    TPasswordEditXP* edtCardPIN = nullptr;
    QLineEdit *edtLicenseProduct = nullptr, *edtLicenseVersion = nullptr, *edtLicenseName = nullptr,
              *edtLicenseEmail = nullptr, *edtLicenseURL = nullptr, *edtLicenseUserName = nullptr,
              *edtLicenseOrderNumber = nullptr;
    QPlainTextEdit *edtLicenseKey = nullptr, *edtLicenseAdditionalKey = nullptr;
    TPasswordEditXP* edtLicensePassword = nullptr;
    TDatePicker* dtLicensePurchaseDate = nullptr;
    QLineEdit *edtIdentityName = nullptr, *edtIdentityFirstName = nullptr, *edtIdentityLastName = nullptr,
              *edtIdentityEmail = nullptr, *edtIdentityWebsite = nullptr, *edtIdentityCompany = nullptr,
              *edtIdentityAddress1 = nullptr, *edtIdentityHouseNumber = nullptr, *edtIdentityAddress2 = nullptr,
              *edtIdentityCity = nullptr, *edtIdentityState = nullptr, *edtIdentityZIP = nullptr,
              *edtIdentityCountry = nullptr, *edtIdentityPhone = nullptr, *edtIdentityMobile = nullptr,
              *edtIdentityFax = nullptr;
    TDatePicker* dtIdentityBirthDate = nullptr;
    QTextEdit* edtInformationText = nullptr;
    QLineEdit *edtECHolder = nullptr, *edtECIBAN = nullptr, *edtECBIC = nullptr, *edtECBankName = nullptr,
              *edtECAccountNumber = nullptr, *edtECBLZ = nullptr, *edtECCardNumber = nullptr,
              *edtECServicePhone = nullptr, *edtECLegitimacyID = nullptr;
    TPasswordEditXP* edtECPIN = nullptr;
    TDatePicker* dtECExpires = nullptr;
    TPasswordEditXP* edtEncryptedFilePassword = nullptr;
    QComboBox* cbPuTTyProtocol = nullptr;
    QLineEdit* edtPuTTyPort = nullptr;
    QLineEdit* edtPuTTyKeyFile = nullptr;
    TPasswordEditXP* edtPuTTyKeyPassword = nullptr;
    QComboBox* cbTeamViewerMode = nullptr;
    QLineEdit* edtCertificatePublic = nullptr;
    QLineEdit* edtCertificatePrivate = nullptr;
    QLineEdit* edtPasskeyCredentialId = nullptr;
    QLineEdit* edtPasskeyRelayingPartyId = nullptr;
    QLineEdit* edtPasskeyRelayingPartyName = nullptr;

    // ---- State ----
    IEntryEditingView* FCurrentFrame;
    TInfo2Item* FItem = nullptr;
    TInfo2Item* FTempItem = nullptr;
    bool FIsNewEntry = false;
    bool FReadOnly = false;
    bool FModified = false;
    TInfo2Item* FCustomTemplate = nullptr;
    std::unique_ptr<TInfo2Item> FDummyTemplate;
    std::unique_ptr<TInfo2Items> FDummyCollection;
    QString HelpKeyword;
    QString GeneralHelpKeyword;

    // ---- URLs, custom fields, template elements, field insertion ----
    QAction *acAddURL = nullptr, *acEditURL = nullptr, *acDeleteURL = nullptr, *acClearURLs = nullptr;
    QAction *acAddField = nullptr, *acEDitField = nullptr, *acDeleteField = nullptr, *acFieldUp = nullptr,
            *acFieldDown = nullptr;
    QAction *acEditElement = nullptr, *acDeleteElement = nullptr, *acElementUp = nullptr, *acElementDown = nullptr;
    QToolButton* btnAddElement = nullptr;
    QMenu* popAdd = nullptr;
    QMenu* pmInsertField = nullptr;
    QAction* acParamStrRightButton = nullptr;
    TFieldListModel* FFieldsModel = nullptr;
    TFieldListModel* FElementsModel = nullptr;

    void acAddURLExecute();
    void acEditURLExecute();
    void acDeleteURLExecute();
    void acClearURLsExecute();
    void acAddFieldExecute();
    void acEDitFieldExecute();
    void acDeleteFieldExecute();
    void acFieldUpExecute();
    void acFieldDownExecute();
    void lvFieldsColumnClick(int column);
    void btnMaskFieldClick();
    void popAddPopup();
    void AddElementClick(TFieldKind kind);
    void acEditElementExecute();
    void acDeleteElementExecute();
    void acElementUpExecute();
    void acElementDownExecute();
    void btnMaskTemplatesClick();
    void pmInsertFieldPopup();
    void InsertFieldClick(QAction* item);
    void edtParamStrRightButtonClick();

    void LoadFieldList();
    void LoadElementList();
    void UpdateFieldRow(int row);
    void UpdateElementRow(int row);
    // Refreshes every row; values stay in the fields (the field editor stores them).
    void StoreFieldRows();
    bool IsFieldKindUsed(TFieldKind kind) const;
    // The action states of the URL, field and element lists.
    void UpdateListActions();
    TPswField* SelectedField() const;
    TPswField* SelectedElement() const;

    // ---- TANs and versions pages ----
    QAction *acAddTAN = nullptr, *acEditTAN = nullptr, *acDeleteTAN = nullptr, *acMarkAsUsed = nullptr,
            *acMarkAsUnused = nullptr, *acImportTANs = nullptr, *acExportTANs = nullptr;
    QAction *acCompare = nullptr, *acDeleteVersion = nullptr, *acRestoreVersion = nullptr;
    TTanListModel* FTansModel = nullptr;
    THistoryListModel* FHistoryModel = nullptr;

    void acAddTANExecute();
    void acEditTANExecute();
    void acDeleteTANExecute();
    void acMarkAsUsedExecute();
    void acMarkAsUnusedExecute();
    void acImportTANsExecute();
    void acExportTANsExecute();
    void lvTANsColumnClick(int column);
    void lvTANsEnter();
    void lvTANsExit();
    void btnMaskTansClick();
    void acCompareExecute();
    void acDeleteVersionExecute();
    void acRestoreVersionExecute();

    void LoadTANList();
    void UpdateTANRow(int row);
    // Negative, 0 or positive for the sort column, times the shared direction factor.
    int CompareTANRows(const TTANItem* a, const TTANItem* b) const;
    void LoadHistoryList();
    void UpdateHistoryRow(int row);
    // The action states of the TAN and version lists.
    void UpdateTanVersionActions();
    void BuildTanVersionPages();
    void LoadTanVersionPages();
    void ReleaseTanVersionPages();

    // ---- Building and saving ----
    void BuildGeneralPage(TInfo2Item* item);
    void SaveEntryFromControls(TInfo2Item* item);
    // One row of the General page; returns its control. value: the text, a number as text, or a
    // date as its day number; secrets are copied into the masked edit only.
    QWidget* AddLabeledControl(const QString& caption, const QString& value, int kind, const QString& items,
                               bool readOnly);
    void AddPasswordStrengthRow();
    void AddTemplateFieldRow(TPswField* field);
    void LoadEncryptedFileList(const TPswFields& fields);
    TInfo2Item* GetEntryTemplate(TInfo2Item* item);
    int UpdateInformationTextCounter();

    // ---- Window ----
    void SetEntryHelpKeyword(const TInfo2Item* item);
    void SetCaptionWidth(int width);
    void SizeEditorForm();
    // The width at which every page, the tab captions and the bottom row show whole.
    int FittingWidth() const;
    void SizeToolBars();
    void SetReadOnlyMode();
    static bool IsDatePickerChecked(const TDatePicker* picker);
    void lbGeneralResize();
    void PageControl1Change();
    // Owner and taskbar: a transient child of the window handed to the entry routine, else a
    // top-level window of its own.
    void CreateParams();
    // The action states of every page, run once after a burst of user input; errors swallowed.
    void UpdateActions();
    // True when the wheel event was used by the General page's scroll box.
    bool lbGeneralMouseWheel(QWheelEvent* event);
    void lblVKbdClick();
    // The on-screen keyboard's broadcast: 1 when it shows itself, 0 when it hides.
    void VirtualKeyboardMessage(int wParam);
    void UpdateVKbdLabel();

    // ---- General page row actions and the entry picture ----
    QMenu* popExtendExpiry = nullptr;
    QMenu* popSelectIcon = nullptr;
    QAction *acSelectIcon = nullptr, *acLoadIconURL = nullptr, *acResetIcon = nullptr, *acFileOpen = nullptr;
    // Today's date for the expiry buttons; tests give a fixed one.
    std::function<TDateTime()> Today;
    // Connects the row buttons, memos and the entry picture after the page was built.
    void WireGeneralRows();
    void HidePasswordClick(QToolButton* sender);
    void OpenFileClick(QToolButton* sender);
    void OpenURLClick(QToolButton* sender);
    void PassGenClick(QToolButton* sender);
    void SelectEntryClick();
    void InsertExpireClick(int tag);
    void CCChange();
    void RichEditContextPopup(QWidget* control, const QPoint& globalPos);
    void ShowSystemEditMenu(QWidget* control, const QPoint& globalPos);
    // True when the wheel event was used by the memo.
    bool RichEditMouseWheel(QWidget* control, QWheelEvent* event);
    void imgIconClick();
    void acSelectIconExecute();
    void acLoadIconURLExecute();
    void acResetIconExecute();
    void acFileOpenExecute();
    void ShowTemplateIcon(const TInfo2Item* item);

    // ---- Events ----
    void FormCreate();
    void FormShow();
    // False keeps the dialog open.
    bool FormCloseQuery();
    void FormHide();

    // The row panel last built, its caption label and its last flat button.
    QFrame* FLastRowPanel = nullptr;
    QLabel* FLastRowLabel = nullptr;
    QToolButton* FLastRowButton = nullptr;

    // ---- Additional, conditional-access and security pages ----
    QScrollArea* lbAdditional = nullptr;
    QPushButton* btnCompose = nullptr;
    QPushButton* btnWebFormData = nullptr;
    QAction* acTOTPRightButton = nullptr;
    QTimer* TimerTOTP = nullptr;
    QLabel* lblSeverityLvl = nullptr;
    void ckbAutoCompleteClick();
    void btnComposeClick();
    void cbWndTitleDropDown();
    void btnWebFormDataClick();
    void edtTOTPRightButtonClick();
    void btnTotpSettingsClick();
    void TimerTOTPTimer();
    void chkShowWarningClick();
    void rbWarningClick();
    void chkSecondEyeClick();
    void btnSecondEyeClick();
    // The set dialog and, on OK, the new key for the working copy; false on Cancel.
    bool ChangeSecondPassword();
    // True when the working copy may be saved without the duplicate question.
    bool CheckDuplicateEntry();
    void BuildAdditionalPage();
    void BuildConditionalPage();
    void BuildSecurityPage();
    // The Additional page's TOTP button and code after loading (the button by the policy rule).
    void LoadTotp(bool settingsAllowed);
    // The Security page's controls after loading.
    void LoadSecondEye(bool allowed);
    // The check box's click handler, detached while it runs.
    QMetaObject::Connection FSecondEyeClick;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildPages();
    // The URL, field and element lists with their tool bars and menus.
    void BuildListPages();
    // Fills the field and element lists of the pages that are shown.
    void LoadListPages();
    // Cuts the lists' signals off before the controls go.
    void ReleaseListPages();
    void MoveListField(QTreeView* list, TFieldListModel* model, TPswFields& fields, int delta);
    void ClearRowFields();
    void SaveTemplate(TInfo2Item* item);
    void LoadOtherPages(TInfo2Item* item);
    void SaveOtherPages(TInfo2Item* item);
    void ApplyPageVisibility(const TInfo2Item* item);
    void MoveUrlRowToUrlsPage();
    void ShowPage(QWidget* page);
    bool Validate();
    QWidget* RowButton(int imageIndex, const QString& hint);
    double FScale = 1.0;
    int FWidestCaption = 50;
    // Set by RowCaption/RowFieldCaption, taken by the next row built.
    QString FNextCaptionId;
    bool FNextCaptionField = false;
    int FPendingResult = 0;
    // The rows of the entry's kind on the General page.
    std::unique_ptr<TKindRows> FKindRows;
    friend class TKindRows;
};

// Edits an entry of the view's database; true when the user confirmed (never when read-only).
bool ModifyEntry(QWidget* owner, IEntryEditingView* view, TInfo2Item* item, bool readOnly);
// Edits an entry the caller has just added to its folder; on false the caller frees it.
bool EditNewEntry(QWidget* owner, IEntryEditingView* view, TInfo2Item* item);
// Makes the two routines the program's entry editors.
void RegisterEntryEditors();

// Editor hooks for tests: runs once the editor is shown, inside its modal loop.
void SetEditorShownHook(std::function<void(TfrmNewModPasswd&)> hook);
