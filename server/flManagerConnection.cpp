// The manager's side of the server connection: the client's hooks, the periodic read of pushed
// frames, the connection check with its reconnection, the disconnect with its notice and the
// certificate prompt.
#include "platform/flFormat.h"
#include "platform/flMessages.h"
#include "platform/flTlsClient.h"
#include "platform/flWinErrors.h"
#include "server/flCheckCertificate.h"
#include "server/flManager.h"
#include "server/flManagerInternal.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "services/WarningStorage.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"

#include <QApplication>
#include <QTimer>

#include <cerrno>

using namespace fl::server;

namespace {

bool Terminating() { return QCoreApplication::closingDown(); }

} // namespace

void TfrmManager::ConnectClient()
{
    TServerClient& client = *FClient;
    client.OnPacket = [this](TCSDataPacket& packet, uint32_t code) { DispatchPacket(packet, code); };
    client.OnCheckConnection = [this] { CheckConnection(false); };
    client.OnHoldRequest = [this](const TCSDataPacket& packet, uint32_t) {
        // A database whose view waits to be read again takes no change: it would carry the
        // view's old values over what others changed meanwhile. Its download is the reading.
        if (FStaleDatabases.isEmpty() || !IsStaleDatabase(packet.GetPacketText())) return QString();
        // An editor compared its entry with the server's copy just now: its update may go.
        if (FChangeReadAgain) return QString();
        if (!TimerRefreshViews->isActive()) TimerRefreshViews->start();
        return Text("strsReadAgainFirst");
    };
    client.OnChangeReplyUnreadable = [this](const QString& databaseName, uint32_t) {
        MarkDatabaseStale(databaseName);
    };
    client.OnConnectionLost = [this] { fl::PostPrivateMessage(this, WM_SERVER_DISCONNECT); };
    client.OnRefused = [this](const QString& text) { RefuseConnection(text); };
    client.OnAzureTenant = [this](const QString& tenant) { FSettings.AzureTenant = tenant; };
    client.OnWarning = [this](const QString& text) {
        MessageDlg(this, QApplication::applicationDisplayName(), text, TDialogIcon::Warning, tcbOk);
    };
    client.OnPushQueued = [this] {
        if (TimerPushQueue && !TimerPushQueue->isActive()) TimerPushQueue->start();
    };
    client.OnUntrustedCertificate = [this](X509* cert, uint32_t chainResult, const QString& error) {
        return AskUntrustedCertificate(cert, chainResult, error);
    };
}

const TFLServerData* TfrmManager::ServerData() const { return &FLServerData(); }

void TfrmManager::TimerConnectionTimer()
{
    if (FClient->ServerTransfer() || Terminating()) return;
    try {
        FClient->ReadWaitingFrames();
    } catch (const std::exception&) {
        DoDisconnect();
        QCoreApplication::processEvents();
        // What ran meanwhile may have signed on again (a due reconnect, the user's sign-in): that
        // session and its database list stay.
        if (!fl::server::ServerSignedOn) ResetServerState();
    }
}

void TfrmManager::CheckConnection(bool ASilent)
{
    if (Terminating() || FAutoReconnecting) return;
    TTlsClient& c = FClient->TcpClient();
    if (c.Connected()) c.CheckForDisconnect(false);
    if (c.Connected()) return;
    FClient->SetLastServerResult(int32_t(csrNotConnected));
    FClient->SetLastServerResponse(fl::WinErrorText(fl::WinErrorUnexpNetErr));
    fl::server::ServerSignedOn = false;
    // The sign-on's own connection was lost (the server gave up or closed it): a connection error
    // that the sign-on reports, not a reason to start another sign-on from inside it.
    if (FConnecting) throw ESocketError(ECONNRESET, FClient->LastServerResponseText());
    if (!ASilent && !ServerConnectAborted && ReconnectToServer()) return;
    // The attempt had results of its own; the request failed for want of a connection.
    FClient->SetLastServerResult(int32_t(csrNotConnected));
    FClient->SetLastServerResponse(fl::WinErrorText(fl::WinErrorUnexpNetErr));
    throw EAbort();
}

void TfrmManager::DoDisconnect()
{
    if (TimerConnection) TimerConnection->stop();
    const bool wasSignedOn = fl::server::ServerSignedOn;
    fl::server::ServerSignedOn = false;
    FClient->Disconnect();
    // Only the loss of a signed-on session is unexpected: a connect in progress, a sign-off, a
    // refusal or the late notice of a failed attempt is none.
    if (!wasSignedOn || Terminating() || ServerConnectAborted || FAutoReconnecting || FConnecting) return;
    if (Options().AutoOffline) SetServerOffline(true);
    const TTlsClient& c = FClient->TcpClient();
    if (!WarningChecked(wnServerDisconnected))
        Notify(fl::Format(Text("IDS_ServerDisconnect"), {c.Host, QString::number(c.Port)}));
    TimerReconnectFLServer->stop();
    if (Options().ReconnectAuto) {
        FReconnectCounter = 0;
        TimerReconnectFLServer->setInterval(ReconnectIntervalMs());
        TimerReconnectFLServer->start();
    }
}

void TfrmManager::ResetServerState()
{
    ModelOf(vtServerFiles)->Clear();
    fl::server::ServerSignedOn = false;
    fl::PostPrivateMessage(this, WM_MANAGER_STATE_CHANGED);
    if (IDatabaseView* view = ActiveView())
        if (QWidget* w = view->Widget()) fl::PostPrivateMessage(w, WM_VIEW_STATE_CHANGED);
}

bool TfrmManager::AskUntrustedCertificate(X509* cert, uint32_t chainResult, const QString& error)
{
    TTaskDialog dialog;
    dialog.Caption = Text("txtInvalidCertificate");
    dialog.MainIcon = TDialogIcon::Warning;
    dialog.Title = Text("IDS_8");
    dialog.Text = (dmStorage ? dmStorage->MsCertVerifyErrorToStr(chainResult) : QString()) + QStringLiteral("\r\n\r\n") +
                  Text("IDS_9");
    dialog.ExpandedText = error;
    dialog.Buttons = {{Text("txtViewCertificate"), 10}, {Text("txtConnect"), mrYes}, {Text("txtDisconnect"), mrCancel}};
    dialog.DefaultButton = 10;
    dialog.OnButtonClicked = [this, cert](TTaskDialog& d, int result, bool& canClose) {
        if (result != 10) return;
        canClose = false;
        ViewCertificate(*cert, this, true, d.Caption);
    };
    {
        TModalDialogGuard modal;
        dialog.Execute(this);
    }
    return dialog.ModalResult == mrYes;
}
