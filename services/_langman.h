#pragma once
// Shared data module routines. The modal-dialog counter, which the auto-lock,
// auto-minimize, session locks, hand-over, auto-save, reconnect and automation calls read
// (they do nothing while it is above 0), and the module TdmStorage below.

// Raises the counter by one.
void BeginModalDialog();
// Lowers the counter by one; it never goes below 0.
void EndModalDialog();
// The current count; GUI thread only.
int ModalDialogCount();
// Set while the main window cancels every open dialog (before locking or minimising): dialogs
// then close without questions or validation. The view and the entry editor clear it.
bool ClosingModalDialogs();
void SetClosingModalDialogs(bool value);

// Holds the counter up for a scope, so an exception cannot leave it raised.
class TModalDialogGuard {
public:
    TModalDialogGuard() { BeginModalDialog(); }
    ~TModalDialogGuard() { EndModalDialog(); }
    TModalDialogGuard(const TModalDialogGuard&) = delete;
    TModalDialogGuard& operator=(const TModalDialogGuard&) = delete;
};

// ---------------------------------------------------------------------------------------------
// The shared data module: texts by identifier in five languages, the stored warnings, the SNTP
// client, notifications, icon lists, key files, conversions and the access checks.
#include "model/flEstimateQuality.h"
#include "model/flFields.h"
#include "model/flKeyTypes.h"
#include "platform/flExceptions.h"
#include "platform/flDateTime.h"
#include "platform/flLanguageData.h"
#include "services/flIconCatalogue.h"
#include "services/flSntp.h"
#include "services/flTaskDialog.h"

#include <QFont>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QWidget;
class TFLIniFile;
class TInfo2Item;
class TPassFile;
class TWarningStorage;
class TIconCatalogue;

class TLangDispatcher;

// The texts of one form (its section of the language data), looked up in the active language.
// A form attached with Attach gets the texts of its controls applied by their object names, now
// and whenever the language changes:
//   "<name>.Caption"  text of a button, label, group box, action, menu, tab page, wizard page,
//                     or the window title of the form itself
//   "<name>.Hint"     tool tip;   "<name>.TextHint"  placeholder text of an edit
//   "<name>.Label"    label of a form-layout row whose field is <name>
//   "<name>.Items"    combo-box or list items, one per line (the count must stay the same)
//   "<name>.Columns"  header labels of a tree or table widget, one per line
//   "<name>.Suffix", "<name>.Prefix"  of a spin box;  "<name>.SubTitle"  of a wizard page
class TLangTexts {
public:
    explicit TLangTexts(const QString& formName, TLangDispatcher* dispatcher = nullptr);
    ~TLangTexts();
    TLangTexts(const TLangTexts&) = delete;
    TLangTexts& operator=(const TLangTexts&) = delete;

    const QString& FormName() const { return FFormName; }
    // A text of a language set by code (tests); the language data comes first only where this
    // has none.
    void SetText(const QString& id, int language, const QString& text);
    // The text in the language: the language file, then the code's own, then the built-in
    // texts; a language without it gives the English one; unknown: empty.
    QString GetText(const QString& id, int language) const;
    // GetText in the dispatcher's active language.
    QString GetTextOrDefault(const QString& id) const;
    // GetTextOrDefault, or the identifier itself when no language has it.
    QString Tx(const QString& id) const;
    bool Contains(const QString& id) const;
    QStringList Identifiers() const;

    // Applies the form's control texts now and after each change of language (before
    // OnChangeLanguage runs).
    void Attach(QObject* form);
    void ApplyToForm() const;

    // Runs after the active language changed.
    std::function<void()> OnChangeLanguage;

private:
    friend class TLangDispatcher;
    const TLangDispatcher& Dispatcher() const;
    QString FFormName;
    TLangDispatcher* FDispatcher;
    QPointer<QObject> FForm;
    QHash<QString, QHash<int, QString>> FTexts; // set by code
};

// Applies the texts of a section to the controls of a form by their object names (see TLangTexts);
// a window inside it that is attached to texts of its own is left to them.
void TranslateForm(QObject* form, const TLangTexts& texts);
// Set on a form that TLangTexts::Attach attached.
extern const char* const kAttachedFormProperty;

// The language dispatcher: the language data (see platform/flLanguageData.h) and the forms that
// follow its active language.
class TLangDispatcher {
public:
    int ActiveLanguage() const { return LanguageData().ActiveLanguage(); }
    // False (nothing changes) for a language that is neither built in nor named by the file;
    // otherwise every registered form takes its texts again.
    bool SetActiveLanguage(int language);
    // Reads a language file; raises Exception when it cannot be read or parsed.
    void LoadAllFromFile(const QString& fileName);
    const QString& FileName() const { return FFileName; }
    void Register(TLangTexts* texts);
    void Unregister(TLangTexts* texts);

    using TFileData = TLangFileData;
    static TFileData ParseLanguageFile(const QByteArray& bytes) { return ::ParseLanguageFile(bytes); }
    const TFileData& BuiltinData() const { return LanguageData().Builtin(); }
    const TFileData& FileData() const { return LanguageData().File(); }
    QMap<int, QString> Languages() const { return LanguageData().Languages(); }
    QString Lookup(const QString& section, const QString& id, int language) const
    {
        return LanguageData().Lookup(section, id, language);
    }
    QString Text(const QString& section, const QString& id) const { return LanguageData().Text(section, id); }

private:
    QString FFileName;
    std::vector<TLangTexts*> FForms;
};
TLangDispatcher& LangDispatcher();



// ---- Global texts that code outside the forms reads; UpdateStrings fills them. ----
extern QString strSNoOpenDatabases, strSMin, strs2FASecret, strsWelcome, strsUnknown, strsPasskey, strsCustom,
    strsCertificate, strsOther, strSPartnerID, strSFileTransfer, strSRemoteControl, strsRDP, strsLocationDisabled,
    strsTitle, strsDocument, strsClipbrdEmpties, strsCopiedToClipbrd, strSLastAccessed, strsInformation, strsIdentity,
    strsLicense, strsCreditCard, strsAlways, strsOften, strsFrequently, strsOccasionally, strsRarely, strSType,
    strsECCard, strsEncryptedFile, strsUsageFrequency, strsPolicyWarning, strsMarkAsSafe, strsMasterPasswordExpired,
    strsMasterPasswordMinAge, strsMasterPasswordNotMeet, strsMasterPasswordMinLength, strsMasterPasswordMustInclude,
    strsMasterPasswordMustInclude2, strsMasterPasswordLows, strsMasterPasswordCaps, strsMasterPasswordNumerals,
    strsMasterPasswordSpecials, strsMasterPasswordHistory, strsMasterPasswordMeetCompexity, strsFeatureDisabled,
    strsExpiredOn, strsNever, strsKeyboard, strsClipbordII, strsClipbordI, strSWaitingForUSB;
// Texts of the main window (it fills them when it is created and when the language changes).
extern QString strSPassword, strSGroup, strSMyPasswords;
// Field captions of the main window (user name, password, URL, comments, importance, expiry
// date, category, tags), in TFieldKind order from fkUser.
extern std::array<QString, 8> FieldKindCaptions;

// ---- Calls upward, registered by the layers above; refusing defaults until then. ----

// The second-password and seal prompts of the entry editor.
class IEntryPrompts {
public:
    virtual ~IEntryPrompts() = default;
    virtual bool AskEntrySecondPassword(TInfo2Item* entry) = 0;
    virtual bool AskDatabaseSecondPassword(TPassFile* database) = 0;
    virtual bool ExecuteSealQuery(TInfo2Item* entry) = 0;
};
// nullptr: an entry or database that needs a prompt is refused.
void SetEntryPrompts(IEntryPrompts* prompts);
IEntryPrompts* EntryPrompts();

// What the checks need of a database view.
class IStorageView {
public:
    virtual ~IStorageView() = default;
    virtual TPassFile* WorkingFile() const = 0;
    virtual bool IsServerDatabase() const = 0;
    // Stops the drag-detect timer and releases the mouse.
    virtual void StopDragDetect() {}
};
// The active tab's view (nullptr on the Home tab); the main window sets it.
void SetCurrentView(IStorageView* view);
IStorageView* CurrentView();

// The enterprise-server connection of the manager: connected and the host it talks to.
struct TServerConnectionState {
    bool Connected = false;
    QString Host;
};
void SetServerConnectionProbe(std::function<TServerConnectionState()> probe);
bool HasServerConnectionProbe();

// The built-in browser of the shell; until one is registered the system browser opens.
void SetBuiltinBrowser(std::function<void(TInfo2Item* entry, const QString& url)> show);

// Lists of the user settings the launch routines read and change (the trusted locations, the
// custom browsers as "name=command" lines, the add-on ignore list of server databases). The
// program start points them at the user settings.
struct TLaunchSettings {
    QStringList* TrustedURIs = nullptr;
    const QStringList* CustomBrowsers = nullptr;
    const QStringList* SitesToIgnoreStatic = nullptr;
};
void SetLaunchSettings(const TLaunchSettings& settings);

// What a web address handed to an external browser leaves behind for the add-on bridge
// (LastBrowserEntry). Kept by fingerprints: the entry or its database may be gone when the add-on
// asks.
struct TLaunchMemory {
    QString EntryFingerPrint;
    QString DatabaseFingerPrint;
    uint32_t Tick = 0; // monotonic milliseconds (GetTickCount32)
    QString Address;
};
TLaunchMemory& LaunchMemory();

// Opens an address in the browser of the command ("path" or "path" U+0001 "extra arguments"),
// in the built-in browser, or in the desktop's default browser; anything that is no web address
// after the user allowed its location. Programs start from argument lists; an address or name
// that begins with "-" is refused, and so is one that would carry a secret of the entry.
bool OpenURLInBrowser(TInfo2Item* entry, const QString& browserCommand, QString& errorText, const QString& address);
// "<Internal Browser>=own path", "<System Default>=icon", then the desktop's browsers (default
// first) from the XDG desktop entries, then the custom browsers; each display name once.
bool GetInstalledBrowsers(QStringList& list);
// The name of a browser of that list as the user sees it: the fixed entries "<Internal Browser>"
// and "<System Default>" in the active language, any other name as it is.
QString BrowserDisplayName(const QString& name);
bool IsSiteIgnored(const QString& address);

// Desktop entries (XDG): the program and icon of a ".desktop" file, and the default handler
// of a URL scheme from the mimeapps lists.
struct TDesktopEntry {
    QString FileId;   // "firefox-esr.desktop"
    QString Name;
    QString Program;  // absolute when it could be found on PATH
    QStringList Arguments; // of Exec, without field codes
    QString Icon;
    QStringList MimeTypes;
    QStringList Categories;
};
bool ReadDesktopEntry(const QString& fileName, TDesktopEntry& entry);
// Exec value split by the desktop-entry quoting rules; field codes dropped.
QStringList SplitDesktopExec(const QString& exec);
QString FindDesktopEntryFile(const QString& fileId);
QString DefaultSchemeHandler(const QString& scheme);

// Desktop notifications (org.freedesktop.Notifications on the session bus).
class TNotificationCenter {
public:
    // nullptr when the service is not on the bus.
    static std::unique_ptr<TNotificationCenter> Create();
    // Sends one notification; false when the service refused it.
    bool Notify(const QString& appName, const QString& title, const QString& body, bool sound);
};

// An image list over the icon catalogue: the images of one set at one size, drawn for the
// current style whenever they are asked for.
struct TSvgImageList {
    TSvgImageList(TIconSet set = TIconSet::Main, bool disabled = false, int width = 16)
        : Set(set), Disabled(disabled), Width(width) {}
    TIconSet Set = TIconSet::Main;
    bool Disabled = false;
    int Width = 16;
    // When not empty: the catalogue index of each image, in list order (a list filled image by
    // image); otherwise the list shows the whole set.
    std::vector<int> Images;
    int Count() const { return Images.empty() ? IconCount(Set) : int(Images.size()); }
    QIcon Icon(int index) const;
    QPixmap Pixmap(int index) const;
};

// The desktop's file icons (the icon provider of the widget library), small or large, shared by
// every view that lists files.
struct TSystemImageList {
    int Width = 16;
    // Attached by InitImageLists; until then no icons.
    bool Attached = false;
    QIcon Icon(const QString& path) const;
    QPixmap Pixmap(const QString& path) const { return Icon(path).pixmap(Width, Width); }
};

class TdmStorage : public QObject {
    Q_OBJECT
public:
    explicit TdmStorage(QObject* owner = nullptr);
    ~TdmStorage() override;

    TLangDispatcher* siLangDispatcher1;
    TLangTexts siLang1;
    TWarningStorage* WarningStorage;
    TTaskDialog TaskDialog;
    TTaskDialog TaskDialog1;
    TSntpClient IdSNTP1;
    std::unique_ptr<TNotificationCenter> NotificationCenter;

    // ---- Lifecycle ----
    // The creation steps; the constructor runs them.
    void DataModuleCreate();
    void DataModuleDestroy();

    // ---- Texts ----
    QString TranslateOrDefault(const QString& id) const;
    void UpdateStrings();
    void siLang1ChangeLanguage();

    // ---- Notifications and hints ----
    void ShowDesktopNotification(const QString& text, int kind = 1, int icon = -1, int timeout = 5000);
    void ShowBallon(QWidget* control, const QString& title, const QString& text);
    void HideBallon();
    void ShowWeakPwdWarning(QWidget* control);
    // The balloon shows this long after ShowBallon and hides this long after showing.
    static constexpr int kBalloonDelay = 100;
    static constexpr int kBalloonHidePause = 1000;
    // Runs an action after a delay on the GUI thread while context lives; a single-shot timer
    // when empty. Tests put a clock of their own here.
    std::function<void(int ms, QObject* context, std::function<void()> action)> Schedule;
    void ShowFileSettingsWarning();

    // ---- Icons ----
    TSvgImageList svgSmall, svgMedium, svgLarge;
    TSvgImageList svgSmallD{TIconSet::Main, true}, svgMediumD{TIconSet::Main, true}, svgLargeD{TIconSet::Main, true};
    TSvgImageList SVGIconsLarge{TIconSet::Entry}, SVGIconsMedium{TIconSet::Entry}, SVGIconsSmall{TIconSet::Entry};
    TSvgImageList SVGStoragesLarge{TIconSet::Storage}, SVGStoragesSmall{TIconSet::Storage};
    TSvgImageList SVGHeader, SVGLargeButtons;
    TSvgImageList imlTrayIcons{TIconSet::Tray, false, 256};
    TSvgImageList imlServices{TIconSet::Service};
    TSystemImageList imlSystemSmall, imlSystemLarge;
    // Sizes by the screen scale.
    void InitImageLists();
    // After a change of style: the lists draw the other variant from now on.
    void LoadImageLists();
    // The preset-service icons at 16, 24 or 32 pixels by the scale; each loaded icon's index in
    // imlServices becomes the ImageIndex of its row of the WebDAV service table.
    void LoadServiceIcons();
    // Eye image of a password edit or button: 54 while hidden, 53 while shown.
    static int EyeImageIndex(bool hidden) { return hidden ? 54 : 53; }
    // The eye action at the right of a line edit (made on first use).
    void UpdateEyeButtonEdit(QLineEdit* edit);
    // A button whose Tag property is not 0 shows the text hidden.
    void UpdateEyeToolButton(QAbstractButton* button);
    void UpdateEyeSpeedButton(QAbstractButton* button);

signals:
    void ImageListsChanged();

public:

    // ---- Text conversions ----
    // Also without a module (the English texts then).
    static QString PasswordStrengthToString(TPasswordStrength strength);
    static QString EstimatePasswordString(const QString& password, int& score);
    static QString BytesToString(int64_t bytes);
    QString SecsToString(double seconds) const;
    static int FieldKindToImageIndex(TFieldKind kind);
    QString FieldKindToStr(TFieldKind kind) const;
    static QString FieldTypeToStr(TFieldType type);
    QString MsCertVerifyErrorToStr(uint32_t errors) const;
    void PopulateColorBox(QComboBox* box) const;

    // ---- Key files ----
    bool LoadExternalKeyFromFile(const QString& fileName, std::unique_ptr<TKey256>& key);
    bool SaveExternalKeyToFile(const TKey256& key, const QString& fileName);

    // ---- Access checks (true, or EAbort) ----
    bool CheckPolicy(TPassFile* database, uint32_t flags, bool silent = false);
    bool CheckItemPolicy(TPassFile* database, TInfo2Item* item, uint32_t flags, bool includeContent = false,
                         bool silent = false);
    bool CheckLinkedItem(TInfo2Item* entry, bool silent = false);
    void CheckConditionalAccess(QWidget* owner, IStorageView* view, TInfo2Item* entry, bool silent = false);
    // Raises Exception when the time server cannot be asked.
    void CheckDBOpenTime(TPassFile* database, bool online);
    int CheckPwned(const QString& text, bool silent = false);
    // Returns when the program or document may be launched; EAbort otherwise.
    void CheckURLonLaunch(const QString& name);

    // ---- Shared task dialog ----
    void TaskDialogVerificationClicked(TTaskDialog& dialog);
    void CheckAndPromptWebView2();

    // The options file object (created by DataModuleCreate).
    TFLIniFile* IniFileObject() const;

    // Fonts of the options.
    QFont GlobalPassFont;
    QFont GlobalViewFont;
    double ScaleFactor = 1.0;

private:
    [[noreturn]] void ShowPolicyError(const QString& message, bool silent);
    void RunLater(int ms, QObject* context, std::function<void()> action);
    QWidget* FBalloon = nullptr;
    std::unique_ptr<TFLIniFile> FIniFile;
};

// The one module of the run; set while it exists.
extern TdmStorage* dmStorage;

// The options file object the module owns; nullptr outside its lifetime.
TFLIniFile* OptionsIniFile();

// The opening time of the current database as CheckDBOpenTime set it.
TDateTime DatabaseOpeningTime();

// Unit-level key-file routines (the module's methods use them).
bool ReadKeyFile(const QString& fileName, std::unique_ptr<TKey256>& key);
bool WriteKeyFile(const TKey256& key, const QString& fileName);
// The same without the message box: raises EOSError with the system text.
void ReadKeyFileOrThrow(const QString& fileName, TKey256& key);
void WriteKeyFileOrThrow(const TKey256& key, const QString& fileName);

// Tells the user, once per run and file, in a task dialog that a settings file could not be read
// and under which name it will be kept when the settings are saved over it.
void ReportUnreadableSettingsFile(const QString& fileName);

// Texts by identifier of the data module without an instance (English before it exists).
QString DataModuleText(const QString& id);
