#pragma once
// The program options dialog: a navigation tree of twelve cards, each card's controls bound to
// the option variables (LoadFromSettings / SaveToSettings), the start at log-in, the
// master-password rules of the local policy, and the options an active local policy forces
// shown locked.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"

#include <QColor>
#include <QDialog>
#include <QSet>
#include <array>
#include <functional>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class THotKey;

constexpr int kOptionCardCount = 12;
constexpr int kHotKeyCount = 10;

class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOptions(QWidget* parent = nullptr);
    ~TfrmOptions() override;

    void ShowCard(int index);
    int ActiveCard() const;
    void LoadFromSettings();
    void SaveToSettings();
    void ApplyPolicyLocks();
    void RestoreDefaultClick();

    // Rules between controls.
    void DblClickActionChange(QComboBox* changed);
    // Whether an item of a double-click box is drawn grey for what the other box holds.
    static bool DblClickItemGrey(int otherValue, int item);
    void TopBarPositionRule(bool clicked);
    void TypeBoxClick(QCheckBox* clicked);
    void MinGroupsChange();
    void UpdateEnabling();

    // The card table: name, node text, image index, help keyword.
    struct TCard {
        const char* Name;
        const char* Text;
        int Image;
        const char* HelpKeyword;
    };
    static const std::array<TCard, kOptionCardCount>& Cards();

    // Pickers the tests replace: folder (start folder) → chosen or empty; colour → chosen or invalid.
    static std::function<QString(QWidget*, const QString&)>& FolderPickerProbe();
    static std::function<QColor(QWidget*, const QColor&)>& ColorPickerProbe();
    // The desktop's browser for a web page: false with the reason when none could start.
    static std::function<bool(const QString& url, QString& errorText)>& OpenPageProbe();

    // Navigation and frame.
    QTreeWidget* vtLocations = nullptr;
    QStackedWidget* CardPanel = nullptr;
    QWidget* pnlBeginner = nullptr;
    QPushButton* btnRestoreDefault = nullptr;
    QPushButton* OkBitBtn = nullptr;
    QPushButton* CancelBitBtn = nullptr;
    std::array<QWidget*, kOptionCardCount> Card{};

    // General.
    QComboBox* cbStartState = nullptr;
    QCheckBox* ckbStartLocked = nullptr;
    QCheckBox* chkUseLastFileAtStart = nullptr;
    QCheckBox* chkStoreMRU = nullptr;
    QCheckBox* chkStoreSession = nullptr;
    QCheckBox* ckbLaunchStartup = nullptr;
    QCheckBox* chkStartDelay = nullptr;
    QSlider* trStartDelay = nullptr;
    QLabel* lblStartDelay = nullptr;
    QGroupBox* grpUserInterface = nullptr;
    QComboBox* cbLanguage = nullptr;
    QComboBox* cbTheme = nullptr;
    QComboBox* cbUpdateMode = nullptr;
    QLabel* lblUpdateMode = nullptr;
    QSpinBox* seUpdateInterval = nullptr;
    QLabel* lblUpdateInterval = nullptr;

    // Actions.
    QCheckBox* CheckBoxAutoMinimize = nullptr;
    QSpinBox* nbAutominimize = nullptr;
    QCheckBox* ckbCloseAsMinimize = nullptr;
    QCheckBox* chkMinimizeToTray = nullptr;
    QCheckBox* chkSessionChangeMinimize = nullptr;
    QCheckBox* chkSuspendMinimize = nullptr;
    QCheckBox* CheckBoxAMLock = nullptr;
    QCheckBox* ckbAutoLockOnMinimize = nullptr;
    QCheckBox* CheckBoxIdleMinimize = nullptr;
    QSpinBox* nbIdleMinimize = nullptr;
    QGroupBox* grpAutoComplete = nullptr;
    QCheckBox* ckbOpenWeb = nullptr;
    QSlider* trDragDelay = nullptr;
    QLabel* lblDragDelay = nullptr;
    QComboBox* cbAutoCompletePos = nullptr;
    QComboBox* cbDblClickAction1 = nullptr;
    QComboBox* cbDblClickAction2 = nullptr;

    // Hotkeys, in the order of the options GlobalHotkey … GlobalAutoSelected.
    std::array<THotKey*, kHotKeyCount> HotKeys{};
    std::array<QToolButton*, kHotKeyCount> HotKeyClearButtons{};

    // Top Bar.
    QRadioButton* rbFloating = nullptr;
    QRadioButton* rbTopEdge = nullptr;
    QRadioButton* rbBottomEdge = nullptr;
    QCheckBox* chkAlwaysTopLeft = nullptr;
    QCheckBox* chkAlwaysOnTop = nullptr;
    QCheckBox* chkAutoHide = nullptr;
    QComboBox* cbBarMonitor = nullptr;
    QLabel* lblBarMonitor = nullptr;
    QCheckBox* chkShowBarCaptions = nullptr;
    QRadioButton* chkLargeTopbarButtons = nullptr;
    QRadioButton* chkSmallTopbarButtons = nullptr;
    QPushButton* btnCustomize = nullptr;
    QSpinBox* nbTopBarDropDownHeight = nullptr;
    QCheckBox* chkShowSearchBox = nullptr;
    QSpinBox* nbTopBarSearch = nullptr;
    QSpinBox* nbTopBarDatabase = nullptr;
    QSpinBox* nbTopBarFolder = nullptr;
    QSpinBox* nbTopBarPassword = nullptr;
    QComboBox* cbTopBarColor = nullptr;
    QPushButton* pnlColorBox1 = nullptr;
    QPushButton* pnlColorBox2 = nullptr;
    QLabel* lblColorBox1 = nullptr;
    QLabel* lblColorBox2 = nullptr;
    QSpinBox* nbTransparency = nullptr;

    // Passwords.
    QCheckBox* chkCheckExpired = nullptr;
    QSpinBox* seDaysToWarn = nullptr;
    QComboBox* cbExpiration = nullptr;
    QLabel* lblExpiration = nullptr;
    QComboBox* cbAutoComplete = nullptr;
    QComboBox* cbDefaultSequence = nullptr;
    QToolButton* btnCompose = nullptr;
    QGroupBox* grpMasterPassword = nullptr;
    QSpinBox* nbPassMinLength = nullptr;
    QCheckBox* chkMasterPasswordMeetCompexity = nullptr;
    QRadioButton* rbAllSymbolGroups = nullptr;
    QRadioButton* rbAtLeastSymbols = nullptr;
    QSpinBox* upMinNumberGroups = nullptr;
    QLabel* lblMinNumberGroups = nullptr;
    QCheckBox* chkboxLowercase = nullptr;
    QCheckBox* ChkBoxUppercase = nullptr;
    QCheckBox* chkBoxNumbers = nullptr;
    QCheckBox* chkBoxSpecialChr = nullptr;
    QSpinBox* nbMaxAge = nullptr;
    QSpinBox* nbMinAge = nullptr;
    QSpinBox* nbHistory = nullptr;

    // Save.
    QLineEdit* PasswordsDirEdit = nullptr;
    QToolButton* btnPasswordsDir = nullptr;
    QLineEdit* BackupDirEdit = nullptr;
    QToolButton* btnBackupDir = nullptr;
    QCheckBox* chkAutoDeleteISFile = nullptr;
    QCheckBox* chkStoreServerFile = nullptr;
    QCheckBox* chkAutoSave = nullptr;
    QCheckBox* chkBackupOpen = nullptr;
    QCheckBox* chkBackupOnSave = nullptr;
    QSpinBox* seNumberOfBackups = nullptr;
    QLabel* lblNumberOfBackups = nullptr;

    // Clipboard.
    QCheckBox* chkDelFromClip = nullptr;
    QTimeEdit* dtDeleteClipbroad = nullptr;
    QCheckBox* chkActivateCMA = nullptr;

    // Layout.
    QCheckBox* chkHideExpiredList = nullptr;
    QCheckBox* chkHideExpiredSearch = nullptr;
    QComboBox* cbGlobalFontName = nullptr;

    // Network.
    QCheckBox* chkReconnectAuto = nullptr;
    QSpinBox* seReconnectAttempts = nullptr;
    QLabel* lblReconnectAttempts = nullptr;
    QSpinBox* seReconnectIntreval = nullptr;
    QLabel* lblReconnectIntreval = nullptr;
    QComboBox* cbSignInMode = nullptr;
    QLabel* lblSignInMode = nullptr;
    QComboBox* cbServerIPV = nullptr;
    QLabel* lblServerIPV = nullptr;
    QComboBox* cbLogonFormat = nullptr;
    QLabel* lblLogonFormat = nullptr;
    QComboBox* cbDefDomain = nullptr;
    QLabel* lblDefDomain = nullptr;
    QComboBox* cbDefUpnSuffix = nullptr;
    QLabel* lblDefUpnSuffix = nullptr;
    QCheckBox* chkAutoOffline = nullptr;

    // Browsers.
    QGroupBox* grpBrowser = nullptr;
    QComboBox* cbBrowser1 = nullptr;
    QPushButton* btnSelectPrimaryBrowser = nullptr;
    QGroupBox* grpAddons = nullptr;
    QCheckBox* chkAddonFill = nullptr;
    QCheckBox* chkAddonSuggest = nullptr;
    std::array<QLabel*, 3> AddonLinks{};

    // Warnings.
    std::array<QCheckBox*, 12> chkWarning{};
    QPushButton* btnCheckAll = nullptr;
    QPushButton* btnUncheckAll = nullptr;

    // Search.
    QCheckBox* chkSearchDelay = nullptr;
    QSpinBox* seSearchDelay = nullptr;
    QCheckBox* chkDepthLimitedSearch = nullptr;
    QSpinBox* seDepthLimitedSearch = nullptr;

    void FillBrowsers();
    void FillFonts();
    // The colours the two panels show (custom colours of the top bar, as stored).
    void SetColors(int color1, int color2);

    // The form's texts; the section is the class name.
    TLangTexts siLang{QStringLiteral("TfrmOptions"), &LangDispatcher()};
    // The texts that depend on state (delays, monitors, card names, window title).
    void UpdateTexts();
    // Widens the navigation and the dialog to what the texts of the active language need.
    void FitToTexts();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormCreate();
    void FormShow();
    void BuildNavigation();
    QWidget* NewCard(int index);
    void BuildGeneral();
    void BuildActions();
    void BuildHotkeys();
    void BuildTopBar();
    void BuildPasswords();
    void BuildSave();
    void BuildClipboard();
    void BuildLayout();
    void BuildNetwork();
    void BuildBrowsers();
    void BuildWarnings();
    void BuildSearch();
    void Enable(QWidget* w, bool on);
    void Lock(QWidget* w);
    void PickColor(int which);
    void PickFolder(QLineEdit* edit);
    void ComposeClick();
    void SelectPrimaryBrowserClick();
    void AddonLinkClick(int which);
    void SetStartDelayLabel();
    void SetDragDelayLabel();
    void ApplyBeginnerMode();

    bool FDisablePressEffect = false;
    bool FLoading = false;
    QSet<QWidget*> FLocked;
    int FColor1 = 0;
    int FColor2 = 0;
    // What load showed, so that OK keeps a stored value the user never touched.
    int FLoadedAutoMinimize = 0, FLoadedIdle = 0, FLoadedClipDel = 0;
    // The folders as stored: the boxes show them expanded (a stored "%UserProfile%" is no folder
    // a user here knows).
    QString FLoadedPasswords, FLoadedBackups;
    // The font box item shown in place of a password font the system does not have (the
    // family the font resolves to); OK keeps the stored name unless another item was chosen.
    int FStandInFontIndex = -1;
};

// Opens the dialog on a card; true when it closed with OK (the options then hold its values).
bool ExecuteOptions(int card);
// The dialog of the running program, while ExecuteOptions shows it (tests).
TfrmOptions* OptionsForm();

// Makes the options dialog the main window's Options command.
void RegisterOptionsDialog();
void UnregisterOptionsDialog();
bool IsOptionsDialogRegistered();
