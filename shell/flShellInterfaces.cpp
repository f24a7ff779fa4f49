#include "shell/flShellInterfaces.h"

#include "platform/flExceptions.h"

// Until the server client exists these steps are refused, never faked.
void IManager::OpenOfflineServerCopy(const QString&) { throw Exception(QStringLiteral("Not available yet.")); }
void IManager::OpenSharedSecret(const QString&) { throw Exception(QStringLiteral("Not available yet.")); }
void IManager::ApproveSharedSecret(const QString&) { throw Exception(QStringLiteral("Not available yet.")); }

namespace {
TViewFactory GViewFactory;
TManagerFactory GManagerFactory;
ITopBarSwitch* GTopBarSwitch = nullptr;
} // namespace

void SetViewFactory(TViewFactory factory) { GViewFactory = std::move(factory); }
const TViewFactory& ViewFactory() { return GViewFactory; }
void SetManagerFactory(TManagerFactory factory) { GManagerFactory = std::move(factory); }
const TManagerFactory& ManagerFactory() { return GManagerFactory; }
void SetTopBarSwitch(ITopBarSwitch* topBar) { GTopBarSwitch = topBar; }
ITopBarSwitch* TopBarSwitch() { return GTopBarSwitch; }
