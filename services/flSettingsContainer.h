#pragma once
// The user's own settings: storage and backup locations, recent databases, remote-server
// profiles, generator templates, browsers, ignore lists, the add-on password, identity-provider
// sign-in state and the token that binds the file to the user. Saved as ".appdata".
#include "services/flCustomContainer.h"
#include "services/flFileStorage.h"
#include "services/flMRUList.h"

#include <QString>
#include <QStringList>
#include <memory>

class TSettingsContainer : public TCustomSettingsContainer {
public:
    TSettingsContainer();
    ~TSettingsContainer() override;

    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    // Binds the file to the user: a token that differs from the stored one means the file was
    // made by another user or on another machine, so its credentials and tokens are dropped.
    void CheckHardwareToken(const QString& token);
    void ClearData();
    // In the storage locations first, then in the backup locations.
    TFileStorageItem* FindStorageLocation(const QString& uuid) const;
    // The run's trusted keys: kept sorted, a key only once.
    void AddTrustedKey(const QString& key);
    bool IsTrustedKey(const QString& key) const;

    // Side collections whose classes live in other layers (remote-server profiles and generator
    // templates of the model, identity providers of the identity layer) are kept as their XML;
    // the owning layer reads and writes them with ReadProperties / WriteProperties.
    TRawProperty Servers;
    QStringList AppsToPrevent;
    QStringList AppsToIgnore;
    QStringList SitesToIgnoreStatic;
    QStringList CustomBrowsers;
    TRawProperty GenTemplates;
    QString HardwareToken;
    QString AddOnPassword;
    bool IsValidAddOnPassword = false;
    QStringList TrustedKeys; // sorted, without duplicates; for the run only
    QStringList TrustedURIs;
    QString AzureAccessToken;
    QString AzureRefreshToken;
    QString AzureTenant;
    QString AzureUPN;
    QString AzureIdToken;
    QString AzureUserId;
    QString AzureName;
    QString OidcIdToken;
    QString OidcRefreshToken;
    QString OidcUserName;
    QString OidcUserId;
    QString OidcID;
    TRawProperty OidcProviders;
    TFileStorageItems StorageLocations;
    TFileStorageItems BackupLocations;
    TMRUItems MRUItems;
};

// The global instance of the run.
TSettingsContainer& SettingsContainer();
// Lower-case hexadecimal SHA-1 of the UTF-8 bytes of a SID text.
QString HardwareTokenOf(const QString& sid);

// The settings file beside the options file: its name with the extension ".appdata".
QString UserSettingsFileName(const QString& optionsFileName);
// At start: loads the global settings and binds them to the user (HardwareTokenOf the SID).
bool LoadUserSettings(const QString& optionsFileName);
// At exit: without the option that keeps recent files the recent list is emptied first. The
// file is replaced atomically, so no separate ".~appdata" step is needed.
void SaveUserSettings(const QString& optionsFileName, bool keepRecentFiles);
