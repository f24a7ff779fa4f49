#pragma once
// The program options: one process-wide variable per key of the options file "frlkeep.cfg".
// They live here, below every reader, so that services and the upper layers read them directly;
// the options code of the tools layer loads and saves them (through IOptionsLoader, which it
// registers at start). The initializers are the compiled-in defaults.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

class TFLIniFile;

constexpr int kTopBarButtonCount = 25;
constexpr int kWarningCount = 13;

// Hot keys in the shortcut encoding of the file: key code in the low byte, plus these flags.
constexpr uint16_t scShift = 0x2000;
constexpr uint16_t scCtrl = 0x4000;
constexpr uint16_t scAlt = 0x8000;

struct TTopBarButton {
    int Id = 0;
    bool Visible = false;
    bool operator==(const TTopBarButton&) const = default;
};

using TTopBarLayout = std::array<TTopBarButton, kTopBarButtonCount>;
// Position n (1-based) of the customizable bar as delivered.
TTopBarLayout DefaultTopBarLayout();

struct TOptionValues {
    // [Directories]
    QString Passwords;
    QString Backups;
    QString LastFile;
    uint8_t FileLocation = 0;
    QString LastInternetServer;
    QString LastInternetFile;
    QString LastIconFile;
    int LastAuthType = 0;

    // [Options]
    int Language = 1;
    int ColorTheme = 0;
    int ClipDel = 60;
    int TreeSort = 1;
    bool CommentsVisible = false;
    bool VKbdVisible = false;
    int LastState = 0;
    QString PrimaryBrowser = QStringLiteral("<System Default>");
    bool CheckSP = true;
    bool ActivateCMA = true;
    int GroupMode = 1;
    int Mode = 0;
    bool StoreMRU = true;
    bool StoreSession = false;
    int ExpiryMode = 0;
    bool OpenURLonAutoComplete = false;
    int AutoMinimizeT = 0;
    uint8_t StartState = 0;
    bool AutoSave = true;
    bool BackuponOpen = true;
    bool BackuponSave = false;
    int NumberOfBackups = 7;
    bool CheckExpired = true;
    int DaysWarnExpired = 10;
    bool AutoLockOnMinimize = false;
    int DragDelay = 200;
    int IdleMinimizeT = 300;
    bool SuspendMinimize = true;
    bool SessionChangeMinimize = true;
    bool AutoMinimizeLock = false;
    bool StartLocked = false;
    bool CloseAsMinimize = false;
    int ClipboardDelay = 400;
    bool UseLastFileAtStart = true;
    bool FileWasClosed = false;
    uint16_t GlobalHotkey = scCtrl | scAlt | 'R';
    uint16_t GlobalTopbar = scCtrl | scAlt | 'T';
    uint16_t GlobalUser = scCtrl | scAlt | 'U';
    uint16_t GlobalPass = scCtrl | scAlt | 'P';
    uint16_t GlobalTOTP = scCtrl | scAlt | 'O';
    uint16_t GlobalAuto = scCtrl | scAlt | 'A';
    uint16_t GlobalUserSelected = scShift | scCtrl | scAlt | 'U';
    uint16_t GlobalPassSelected = scShift | scCtrl | scAlt | 'P';
    uint16_t GlobalTOTPSelected = scShift | scCtrl | scAlt | 'O';
    uint16_t GlobalAutoSelected = scShift | scCtrl | scAlt | 'A';
    bool AutoDeleteISFile = true;
    bool StoreServerFile = true;
    uint8_t DblClckAction1 = 1;
    uint8_t DblClckAction2 = 0;
    bool ShowServerFiles = true;
    bool ToolbarShowCaptions = true;
    bool ToolbarMainVisible = true;
    bool StatusbarVisible = true;
    int MinibarIconSize = 1;
    int ToolbarIconSize = 1;
    int TopbarIconSize = 1;
    bool FLG1Show = false;
    bool NoSounds = true;
    bool ReconnectAuto = true;
    int ReconnectAttempts = 3;
    int ReconnectInterval = 30;
    bool DefaultColor = true;
    int TopBarColor1 = -16777201; // system colour of button faces
    int TopBarColor2 = -16777198; // system colour of button text
    uint8_t DefaultACM = 3;
    QString LastRndTemplate;
    QString DefaultSequence = QStringLiteral("<USER><TAB><PASS><ENTER>");
    bool MinimizeToTray = false;
    int AutoCompletePos = 2;
    int ServerIPV = 0;
    int AutoClosePasswordSelect = 10;
    int LogonNameFormat = 1;
    QString DefDomain;
    QString DefUpnSuffix;
    int SignIn = 1;
    int SignOnMode = 1;
    QString SSPITarget;
    int SSPIPackage = 1;
    int SearchDelay = 200;
    bool AutoOffline = false;
    int ServerPort = 25019;
    QString ServerAddress = QStringLiteral("localhost");
    QString ServerLogin;
    QString ServerIdP;
    int DepthLimitedSearch = 0;
    bool HideExpiredList = false;
    bool HideExpiredSearch = true;
    int ConnectTimeout = 10000;
    int ReadTimeout = 10000;
    // The password font and the view font of the data module.
    QString GlobalPassFontName = QStringLiteral("Courier New");
    int GlobalPassFontSize = 10;
    QString GlobalViewFontName = QStringLiteral("Segoe UI");
    int GlobalViewFontSize = 11;
    bool WordWrapMemo = true;

    // [TopBar]
    uint8_t TopBarMode = 0;
    bool TopBarAutoHide = true;
    bool TopBarAlwaysOnTop = true;
    uint8_t TopBarTransparency = 0;
    int TopBarMonitor = 0;
    bool TopBarUserTextButton = false;
    bool TopBarPasswordTextButton = false;
    int TopBarLengthTextButton = 10;
    int TopBarGroupsDropDownHeight = 480;
    int TopBarGroupsDropDownWidth = 320;
    int TopBarSearchDropDownWidth = 320;
    int TopBarSearchDropDownHeight = 480;
    int TopBarSearchCol0 = 100;
    int TopBarSearchCol1 = 100;
    int TopBarDatabaseWidth = 250;
    int TopBarFolderWidth = 250;
    int TopBarPasswordWidth = 250;
    int TopBarSearchWidth = 250;
    bool ShowSearchBox = true;
    bool TopBarShowCaptions = true;
    bool LargeTopbarButtons = true;
    int TopBarPosition = 0; // key "Position" of [TopBar]
    TTopBarLayout TopBarLayout = DefaultTopBarLayout();

    // [PrintLayout]
    QString PrintTitle; // key "Title"
    int PrintLeft = 20;
    int PrintTop = 15;
    int PrintRight = 15;
    int PrintBottom = 15;
    bool PrintLandscape = false;
    bool PrintDateTime = true;
    bool PrintAppName = true;
    bool PrintFileName = true;
    bool PrintPageNumbers = true;
    bool PrintFolders = true;
    bool PrintDescription = true;  // "Description"
    bool PrintImportance = true;   // "Importance"
    bool PrintPassword = true;     // "Password"
    bool PrintCreationDate = true; // "Creation Date"
    bool PrintExpiryDate = true;   // "Expiry Date"
    bool PrintUserName = true;     // "User Name"
    bool PrintURL = true;          // "URL"
    bool PrintComment = true;      // "Comment"
    bool PrintCategory = true;     // "Category"
    bool PrintCustomFields = true; // "CustomFields"
    bool PrintTANs = true;
    bool PrintAttachments = true;
    bool PrintType = true;
    bool PrintLastAccessed = true;
    bool PrintTags = true;
    bool PrintAuthor = true;
    int PrintSortColumn = 1;
    int PrintSortOrder = 1;

    // [View]
    bool ViewGroups = true;  // "Groups"
    bool ViewDetails = true; // "Details"

    // [PwdGen]
    int LengthPwdGenerator = 24;
    bool LowerPwdGenerator = true;
    bool UppercasePwdGenerator = true;
    bool NumberPwdGenerator = true;
    bool SpecialPwdGenerator = true;
    bool ExcludeBadPwdGenerator = true;
    int PwdGeneratorTab = 0;
    bool UseCharsPwdGenerator = false;
    QString UseOnlyCharsPwdGenerator;
    bool ForcePwdGenerator = false;
    bool LowerPwdGenerator2 = true;
    bool UppercasePwdGenerator2 = true;
    bool NumberPwdGenerator2 = true;
    bool SpecialPwdGenerator2 = true;
    bool AdditionalPwdGenerator = false;
    QString g_AdditionalCharsPwdGenerator;
    bool ExcludeBadPwdGenerator2 = false;
    bool NoConsecutive = false;
    bool CheckDictionary = true;
    int LowerPwdWeight = 20;
    int UpperPwdWeight = 20;
    int NumberPwdWeight = 20;
    int SpecialPwdWeight = 20;
    int AdditionalPwdWeight = 20;
    int LengthPwdGenerator2 = 24;
    int PwdGeneratorRounds = 10;
    int WordsPwdGenerator = 5;
    QString SeparatorPwdGenerator = QStringLiteral("-");
    bool CapitalizePwdGenerator = false;

    // [General]
    QString DeviceUuid;
    bool ToolbarSmallVisible = true;
    int LastUSBDisk = -1;
    bool AddonFill = true;
    bool AddonSuggest = true;

    // [Position]
    int Act = 0;
    int LastMonitor = 0;

    // [MRUKeys]: recent key files in list order.
    QStringList MRUKeys;

    // [Warnings] ("Warning_%d") are the Checked flags of the data module's warning entries.

    // Registry values of the product key (not in a portable run).
    int g_LastCheck = 0;
    int g_UpdateInterval = 1;
    int g_UpdateMode = 0;
};

// The one set of option variables of the process.
TOptionValues& Options();

// The values of the local policy's options part (TOptionsPolicy). Bytes: 0 not forced,
// 1 forced on, 2 forced off; integers below 0 (or, where said, 0 and below) and empty texts
// are not forced.
struct TOptionsPolicyValues {
    uint8_t UseLastFileAtStart = 0;
    uint8_t StoreMRU = 0;
    uint8_t CloseSessionChange = 0;
    uint8_t CloseSuspend = 0;
    uint8_t CloseAutoMinimize = 0;
    uint8_t CloseOnMinimize = 0;
    uint8_t ClipCMA = 0;
    uint8_t AutoSave = 0;
    uint8_t BackupOnSave = 0;
    uint8_t BackupOnOpen = 0;
    uint8_t AutoDeleteISFile = 0;
    uint8_t StoreServerFile = 0;
    int CloseIdle = -1;
    int ClipDel = -1;
    int Expiration = -1;
    int UpdateMode = -1;
    int DefaultAuthMode = -1;
    int InternetProtocol = -1;
    int LogonFormat = -1;
    int NumberOfBackups = 0; // forced when above 0
    int UpdateInterval = 0;  // forced when above 0
    QString DefDomain;
    QString DefUpnSuffix;
};

inline bool PolicyStateIsOn(uint8_t state) { return state == 1; }

// What the options code needs of the local policy; the policy container provides it.
class IOptionsPolicy {
public:
    virtual ~IOptionsPolicy() = default;
    virtual bool Active() const = 0;
    virtual TOptionsPolicyValues OptionsPolicy() const = 0;
};

// The options code of the tools layer, called by the data module at start and by the windows
// that save the options. Registered by the tools layer at program start.
class IOptionsLoader {
public:
    virtual ~IOptionsLoader() = default;
    virtual void LoadDefaultSettings() = 0;
    virtual void MigrateSettings() = 0;
    virtual void LoadSettings(TFLIniFile& ini) = 0;
    virtual void SaveSettings(TFLIniFile& ini) = 0;
};

void SetOptionsLoader(IOptionsLoader* loader);
// Null until the tools layer registered itself.
IOptionsLoader* OptionsLoader();
