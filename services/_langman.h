#pragma once
// The shared data module: texts by identifier, the stored warnings, the SNTP client,
// notifications, icon lists, key files, conversions and the access checks.
#include "model/flEstimateQuality.h"
#include "model/flFields.h"
#include "model/flKeyTypes.h"
#include "platform/flDateTime.h"
#include "services/flImageLists.h"
#include "services/flLangTexts.h"
#include "services/flSntp.h"
#include "services/flTaskDialog.h"

#include <QFont>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class IStorageView;
class QAbstractButton;
class QComboBox;
class QLineEdit;
class QWidget;
class TFLIniFile;
class TInfo2Item;
class TNotificationCenter;
class TPassFile;
class TWarningStorage;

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

// Tells the user, once per run and file, in a task dialog that a settings file could not be read
// and under which name it will be kept when the settings are saved over it.
void ReportUnreadableSettingsFile(const QString& fileName);

// Texts by identifier of the data module without an instance (English before it exists).
QString DataModuleText(const QString& id);
