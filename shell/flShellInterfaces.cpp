#include "shell/flShellInterfaces.h"

#include "platform/flExceptions.h"

// Until the server client exists these steps are refused, never faked.
void IManager::OpenOfflineServerCopy(const QString&) { throw Exception(QStringLiteral("Not available yet.")); }
void IManager::OpenSharedSecret(const QString&) { throw Exception(QStringLiteral("Not available yet.")); }
void IManager::ApproveSharedSecret(const QString&) { throw Exception(QStringLiteral("Not available yet.")); }
bool IManager::UploadInternetFile(TFileStorageItem*, const QString&, const QString&, QString& message, bool)
{
    message = QStringLiteral("Not available yet.");
    return false;
}
// Raised rather than said: the save routine shows it in its "Cannot save file" dialog.
bool IManager::UploadCloudFile(TFileStorageItem*, const QString&, const QString&)
{
    throw Exception(QStringLiteral("Not available yet."));
}
bool IManager::ExecuteServerSync(TPassFile*, TCurFile&, IOfflineJournal*, bool)
{
    throw Exception(QStringLiteral("Not available yet."));
}

namespace {
TViewFactory GViewFactory;
TManagerFactory GManagerFactory;
ITopBarSwitch* GTopBarSwitch = nullptr;
TNewFileWizard GNewFileWizard;
std::function<void()> GLocationsChanged;
} // namespace

void SetViewFactory(TViewFactory factory) { GViewFactory = std::move(factory); }
const TViewFactory& ViewFactory() { return GViewFactory; }
void SetManagerFactory(TManagerFactory factory) { GManagerFactory = std::move(factory); }
const TManagerFactory& ManagerFactory() { return GManagerFactory; }
void SetTopBarSwitch(ITopBarSwitch* topBar) { GTopBarSwitch = topBar; }
ITopBarSwitch* TopBarSwitch() { return GTopBarSwitch; }
void SetNewFileWizard(TNewFileWizard wizard) { GNewFileWizard = std::move(wizard); }
const TNewFileWizard& NewFileWizard() { return GNewFileWizard; }
void SetLocationsChangedHook(std::function<void()> hook) { GLocationsChanged = std::move(hook); }
void NotifyLocationsChanged()
{
    if (GLocationsChanged) GLocationsChanged();
}
