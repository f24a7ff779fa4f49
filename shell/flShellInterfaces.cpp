#include "shell/flShellInterfaces.h"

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
