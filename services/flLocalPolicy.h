#pragma once
// The local policy: rules an administrator imposes on an installation (master passwords, storage
// kinds, actions, forced options). One global instance; inactive means every location and action
// is allowed, while the master-password rules (the user's own then) still apply.
#include "model/flCommonTypes.h"
#include "platform/flDateTime.h"
#include "services/flCustomContainer.h"

#include <QString>
#include <functional>
#include <memory>

class TMasterPasswordPolicy : public TPersistent {
public:
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    void Assign(const TMasterPasswordPolicy& source);

    int32_t History = 12;
    int32_t MaxAge = 60;
    int32_t MinAge = 1;
    int32_t MinLength = 8;
    bool MeetCompexity = true;
    bool IncludeAll = false;
    bool IncludeAtLeast = true;
    uint32_t SelectedGroups = 15; // bit 0 lower, 1 upper, 2 digits, 3 specials
    int32_t MinGroups = 3;
};

class TAllowedLocations : public TPersistent {
public:
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    void Assign(const TAllowedLocations& source);

    bool local = false;
    bool USB = false;
    bool Internet = false;
    bool FLServer = true;
    bool Dropbox = false;
    bool GDrive = false;
    bool OneDrive = false;
    bool OneDrive4B = false;
    bool Box = false;
    bool HiDrive = false;
};

class TActionPolicy : public TPersistent {
public:
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    void Assign(const TActionPolicy& source);

    bool ExportEnabled = false;
    bool PrintEnabled = false;
    bool SynchronizeEnabled = false;
    bool ExternalEncryptEnabled = false;
    bool ExternalDecryptEnabled = false;
    bool ExternalEraseEnabled = false;
    bool CopyToClipboardEnabled = true;
    bool TANsEnabled = true;
    bool SecondPassEnabled = true;
    bool InstallUSBEnabled = false;
    bool ReadTOTPSecrets = false;
};

// Forced options: a byte 0 = not forced, 1 = on, 2 = off; an integer below 0 = not forced.
class TOptionsPolicy : public TPersistent {
public:
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    void Assign(const TOptionsPolicy& source);

    uint8_t UseLastFileAtStart = 0;
    uint8_t StoreMRU = 0;
    uint8_t ShowPassword = 2;
    uint8_t CloseSessionChange = 0;
    uint8_t CloseSuspend = 0;
    uint8_t CloseAutoMinimize = 0;
    uint8_t CloseOnMinimize = 0;
    int32_t CloseIdle = 300;
    uint8_t AutoSave = 0;
    uint8_t BackupOnSave = 0;
    uint8_t BackupOnOpen = 0;
    int32_t NumberOfBackups = 0;
    uint8_t AutoDeleteISFile = 0;
    uint8_t StoreServerFile = 0;
    int32_t Expiration = -1;
    int32_t UpdateMode = 2;
    int32_t UpdateInterval = 1;
    int32_t ClipDel = 60;
    uint8_t ClipCMA = 1;
    int32_t DefaultAuthMode = -1;
    int32_t InternetProtocol = -1;
    uint8_t UseAddOnPassword = 0; // never written
    uint8_t VerifyCertificate = 1;
    int32_t LogonFormat = 1;
    QString DefDomain;
    QString DefUpnSuffix;
};

// Feature identifiers of CheckFeature.
enum TPolicyFeature : uint32_t {
    pfExternalEncrypt = 0x10002,
    pfExternalDecrypt = 0x10003,
    pfExternalErase = 0x10004,
    pfAutoComplete = 0x20001, // no rule: always allowed
    pfExport = 0x20002,
    pfPrint = 0x20003,
    pfSynchronize = 0x20004,
    pfCopyToClipboard = 0x20005,
    pfInstallUSB = 0x20008,
    pfReadTOTPSecrets = 0x20009,
    pfMasterPassword = 0x30001,
    pfMasterPasswordMaxAge = 0x30002,
    pfMasterPasswordMinAge = 0x30003,
    pfLocationLocal = 0x40001,
    pfLocationInternet = 0x40002,
    pfLocationServer = 0x40003,
    pfLocationUSB = 0x40004,
    pfLocationDropbox = 0x40005,
    pfLocationGDrive = 0x40006,
    pfLocationOneDrive = 0x40007,
    pfLocationBox = 0x40008,
    pfLocationHiDrive = 0x40009,
    pfLocationOneDrive4B = 0x4000A,
};

// What the policy needs of a database: its master-password history (oldest first). The
// database object provides it through an adapter.
class IMasterPasswordHistory {
public:
    virtual ~IMasterPasswordHistory() = default;
    virtual int Count() const = 0;
    // Hash of a password as the history stores it.
    virtual QString GetHash(const QString& password) const = 0;
    virtual bool ContainsHash(const QString& hash) const = 0;
    // When the current master password was set; 0 (day 0) when the history is empty.
    virtual TDateTime GetPassAge() const = 0;
};

// Texts of the policy, from the data module's section of the language data (it refreshes them
// when the language changes).
struct TPolicyTexts {
    QString strsTitle, strsFeatureDisabled, strsLocationDisabled, strsMasterPasswordExpired,
        strsMasterPasswordMinAge, strsMasterPasswordNotMeet, strsMasterPasswordMinLength,
        strsMasterPasswordMustInclude, strsMasterPasswordMustInclude2, strsMasterPasswordLows,
        strsMasterPasswordCaps, strsMasterPasswordNumerals, strsMasterPasswordSpecials,
        strsMasterPasswordHistory;
};
TPolicyTexts& PolicyTexts();

// Shows a denial (title, text) in place of the default: a warning task dialog when a widget
// application runs (through the task dialog's presenter where one is set), otherwise nothing.
using TPolicyDenialPresenter = std::function<void(const QString& title, const QString& text)>;
void SetPolicyDenialPresenter(TPolicyDenialPresenter presenter);

struct TPolicyCheckArgs {
    QString Password;                                 // pfMasterPassword
    const IMasterPasswordHistory* Database = nullptr; // pfMasterPassword (optional), age rules
};

class TPolicyContainer : public TCustomSettingsContainer {
public:
    TPolicyContainer();

    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    void Assign(const TPolicyContainer& source);

    // Returns when allowed; otherwise shows the denial and raises EAbort. The master-password
    // features are checked also while the policy is inactive.
    void CheckFeature(uint32_t feature, const TPolicyCheckArgs& args = {});
    // Raises EFLBadRequest listing the broken rules. Without a database the history rule is skipped.
    void CheckPassword(const QString& password, const IMasterPasswordHistory* database = nullptr) const;
    bool CheckToken(const QString& token) const { return token == Token; }

    bool Active = false;
    QString Token;
    TDateTime TimeStamp = 0;
    std::unique_ptr<TMasterPasswordPolicy> MasterPassword;
    std::unique_ptr<TAllowedLocations> AllowedLocations;
    std::unique_ptr<TActionPolicy> ActionPolicy;
    std::unique_ptr<TOptionsPolicy> OptionsPolicy;

private:
    // The denial text, or empty when allowed.
    QString Evaluate(uint32_t feature, const TPolicyCheckArgs& args) const;
};

// The global policy of the run.
TPolicyContainer& LocalPolicy();

bool IsFileLocationAllowed(TFileLocation location);
bool IsLocationIdAllowed(uint32_t locationId);

// "Data/default.localpolicy" below the settings folder.
QString LocalPolicyFileName(const QString& dataFolder);
// The token a policy file must carry: the program drive's serial in a portable run, else the SID.
QString ExpectedPolicyToken();
// At start, after the user settings and options: without a policy file the policy stays
// inactive (the master-password rules the options hold apply). A file that loads and carries the
// expected token becomes the policy; a file that fails to load or carries another token leaves
// the policy active with its initial master-password rules and local databases forbidden.
void LoadLocalPolicy(const QString& dataFolder, const QString& expectedToken);
// A policy the enterprise server sent (a container stream) replaces the global policy as a
// whole; raises when the data does not load, leaving the global policy as it was.
void ReplaceLocalPolicy(const QByteArray& data);
// Writes the global policy to its file; the "Data" folder is created 0700 when missing.
void SaveLocalPolicy(const QString& dataFolder);

// The global policy as the options code reads it (the forced options of TOptionsPolicy).
class IOptionsPolicy;
const IOptionsPolicy& LocalOptionsPolicy();
