// The enterprise-server step that the entry dialogs take before anything else: an online server
// database needs a signed-on session.
#include "server/flManager.h"

#include "platform/flExceptions.h"

namespace {
bool Online(const TCurFile& file) { return file.Location == flFRDServer && !file.Offline; }
} // namespace

void TfrmManager::EnsureConnected(const TCurFile& file)
{
    if (!Online(file) || fl::server::ServerSignedOn)
        return;
    if (fl::server::ServerConnectAborted || !ReconnectToServer()) {
        ShowReconnectPrompt(Text("IDS_1a"));
        throw EAbort();
    }
}
