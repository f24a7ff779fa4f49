/*
 * Keeps the user's settings in one process-wide object and moves them to and from a file beside
 * the options file. LoadUserSettings() reads the file and then compares the stored hardware token
 * with the current user's; on a mismatch the saved credentials are wiped. SaveUserSettings()
 * writes the same object back. A separate sorted list of trusted keys serves quick lookups and is
 * not among the registered members.
 */
#include "services/flSettingsContainer.h"

#include "services/_langman.h"
#include "platform/flWipe.h"
#include "services/flUtilities.h"

#include <QCryptographicHash>
#include <algorithm>
#include <QFileInfo>

const TClassInfo& TSettingsContainer::StaticClassInfo()
{
    using T = TSettingsContainer;
    // Names the builder's last argument; the Azure access token, for instance, is registered with
    // it and the refresh token without.
    constexpr bool runOnly = false;
    static const TClassInfo info =
        TClassBuilder<T>(QStringLiteral("TSettingsContainer"))
            .Inherit<TCustomSettingsContainer>()
            .Object(QStringLiteral("Servers"), &T::Servers)
            .Object(QStringLiteral("AppsToPrevent"), &T::AppsToPrevent, runOnly)
            .Object(QStringLiteral("AppsToIgnore"), &T::AppsToIgnore, runOnly)
            .Object(QStringLiteral("SitesToIgnoreStatic"), &T::SitesToIgnoreStatic)
            .Object(QStringLiteral("CustomBrowsers"), &T::CustomBrowsers)
            .Object(QStringLiteral("GenTemplates"), &T::GenTemplates)
            .String(QStringLiteral("HardwareToken"), &T::HardwareToken)
            .String(QStringLiteral("AddOnPassword"), &T::AddOnPassword)
            .Boolean(QStringLiteral("IsValidAddOnPassword"), &T::IsValidAddOnPassword)
            .Object(QStringLiteral("TrustedURIs"), &T::TrustedURIs)
            .String(QStringLiteral("AzureIdToken"), &T::AzureIdToken, runOnly)
            .String(QStringLiteral("AzureAccessToken"), &T::AzureAccessToken, runOnly)
            .String(QStringLiteral("AzureRefreshToken"), &T::AzureRefreshToken)
            .String(QStringLiteral("AzureUPN"), &T::AzureUPN)
            .String(QStringLiteral("AzureName"), &T::AzureName)
            .String(QStringLiteral("AzureUserId"), &T::AzureUserId)
            .String(QStringLiteral("AzureTenant"), &T::AzureTenant)
            .String(QStringLiteral("OidcID"), &T::OidcID, runOnly)
            .String(QStringLiteral("OidcIdToken"), &T::OidcIdToken, runOnly)
            .String(QStringLiteral("OidcRefreshToken"), &T::OidcRefreshToken)
            .String(QStringLiteral("OidcUserName"), &T::OidcUserName)
            .String(QStringLiteral("OidcUserId"), &T::OidcUserId)
            .Object(QStringLiteral("OidcProviders"), &T::OidcProviders)
            .Object(QStringLiteral("StorageLocations"), &T::StorageLocations)
            .Object(QStringLiteral("BackupLocations"), &T::BackupLocations)
            .Object(QStringLiteral("MRUItems"), &T::MRUItems)
            .Build();
    return info;
}

TSettingsContainer::TSettingsContainer() = default;

// ClearData() leaves these three tokens alone, so they are wiped here.
TSettingsContainer::~TSettingsContainer()
{
    ClearData();
    fl::SecureClear(OidcRefreshToken);
    fl::SecureClear(AzureIdToken);
    fl::SecureClear(OidcIdToken);
}

void TSettingsContainer::ClearData()
{
    IsValidAddOnPassword = false;
    fl::SecureClear(AddOnPassword);
    fl::SecureClear(AzureAccessToken);
    fl::SecureClear(AzureRefreshToken);
}

// An empty stored token, as on a first run, is simply replaced and wipes nothing. A stored "A" met
// by "B" clears the credentials before "B" is taken over; the same token changes nothing.
void TSettingsContainer::CheckHardwareToken(const QString& token)
{
    if (!HardwareToken.isEmpty() && HardwareToken != token) {
        ClearData();
        fl::SecureClear(OidcRefreshToken);
        FModified = true;
    }
    if (HardwareToken != token) FModified = true;
    HardwareToken = token;
}

TFileStorageItem* TSettingsContainer::FindStorageLocation(const QString& uuid) const
{
    // The storage list is searched first and so wins if both lists hold the same uuid.
    if (TFileStorageItem* item = StorageLocations.FindByUuid(uuid)) return item;
    return BackupLocations.FindByUuid(uuid);
}

void TSettingsContainer::AddTrustedKey(const QString& key)
{
    // Keeps the list sorted and free of duplicates: adding "b" to "a", "c" finds "c" and inserts
    // before it. The test for the end must come first, since the end cannot be dereferenced.
    const auto it = std::lower_bound(TrustedKeys.begin(), TrustedKeys.end(), key);
    if (it == TrustedKeys.end() || *it != key) TrustedKeys.insert(it, key);
}

bool TSettingsContainer::IsTrustedKey(const QString& key) const
{
    // Works only on a sorted list, so keys must be added through AddTrustedKey() and not appended.
    return std::binary_search(TrustedKeys.begin(), TrustedKeys.end(), key);
}

TSettingsContainer& SettingsContainer()
{
    // Created at the first call and destroyed at program exit, when the destructor wipes the
    // tokens.
    static TSettingsContainer settings;
    return settings;
}

QString HardwareTokenOf(const QString& sid)
{
    // The same sid gives the same 40 hexadecimal digits each time. Another hash or spelling would
    // no longer match the tokens in existing files, and CheckHardwareToken() would wipe their
    // credentials.
    return QString::fromLatin1(QCryptographicHash::hash(sid.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString UserSettingsFileName(const QString& optionsFileName)
{
    const QFileInfo fi(optionsFileName);
    // The extra 1 removes the dot: "options.xml" loses four characters and becomes
    // "options.appdata". A name without a suffix just gets the new one added.
    const QString base = fi.suffix().isEmpty() ? optionsFileName
                                               : optionsFileName.left(optionsFileName.size() - fi.suffix().size() - 1);
    return base + QStringLiteral(".appdata");
}

bool LoadUserSettings(const QString& optionsFileName)
{
    TSettingsContainer& s = SettingsContainer();
    const bool loaded = s.LoadFromFile(UserSettingsFileName(optionsFileName));
    // Must follow the load, because the token to compare with comes from the file. It runs after a
    // failed load as well.
    s.CheckHardwareToken(HardwareTokenOf(GetUserSidString()));
    // The run starts on the initial content; the damaged file is kept at the first save.
    ReportUnreadableSettingsFile(s.UnreadableFile());
    return loaded;
}

void SaveUserSettings(const QString& optionsFileName, bool keepRecentFiles)
{
    TSettingsContainer& s = SettingsContainer();
    // Empties the list in memory too, so the recent files are also gone for the rest of the run.
    if (!keepRecentFiles) s.MRUItems.Clear();
    s.SaveToFile(UserSettingsFileName(optionsFileName));
}
