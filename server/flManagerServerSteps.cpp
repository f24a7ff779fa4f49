// The enterprise-server steps of the entry dialogs. The item requests are not built yet; they
// refuse plainly instead of pretending a request went out. An offline copy takes locks at once,
// but its journal does not exist yet either.
#include "server/flManager.h"

#include "platform/flExceptions.h"
#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
const QString kNotAvailable = QStringLiteral("Not available yet.");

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

bool TfrmManager::LockItem(const TCurFile& file, TInfo2Item*)
{
    if (file.Offline)
        return true;
    FLastServerResult = 0;
    FLastServerResponse = kNotAvailable;
    MessageDlg(QApplication::activeWindow(), QStringLiteral("Ferrolock Keep"),
               QStringLiteral("Error locking the item.") + QLatin1Char('\n') + kNotAvailable, TDialogIcon::Warning);
    return false;
}

bool TfrmManager::UnlockItem(const TCurFile& file, TInfo2Item*)
{
    if (file.Offline)
        return true;
    FLastServerResult = 0;
    FLastServerResponse = kNotAvailable;
    return false;
}

bool TfrmManager::CreateItem(const TCurFile&, TInfo2Item*, TInfo2Item*)
{
    FLastServerResult = 0;
    FLastServerResponse = kNotAvailable;
    return false;
}

bool TfrmManager::UpdateItem(const TCurFile&, TInfo2Item*)
{
    FLastServerResult = 0;
    FLastServerResponse = kNotAvailable;
    return false;
}

bool TfrmManager::GetFLServerFile(TCurFile&)
{
    // The download of server databases is not built yet.
    FLastServerResult = 0;
    FLastServerResponse = kNotAvailable;
    return false;
}
