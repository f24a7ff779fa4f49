// The manager's session with the enterprise server: the sign-on in its six modes with the
// one-time-code, enrolment and passkey continuations (the probe, the password request, the user
// record and the replies are the client's), disconnection with automatic reconnection, sign-off
// and the state texts.
#include "identity/flGraph.h"
#include "identity/flOidc.h"
#include "identity/flOidcKinds.h"
#include "identity/flOidcProviders.h"
#include "model/flBuiltinKeys.h"
#include "model/flCSDataPacket.h"
#include "model/flProtectedValues.h"
#include "passkeys/flJson.h"
#include "platform/flFormat.h"
#include "platform/flMessages.h"
#include "platform/flSysError.h"
#include "platform/flTlsClient.h"
#include "platform/flWinErrors.h"
#include "server/flLoginServer.h"
#include "server/flManager.h"
#include "server/flManagerInternal.h"
#include "server/flServerForms.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "server/flSignOnConnectors.h"
#include "server/flTwoFactorActivate.h"
#include "server/flTwoFactorCode.h"
#include "server/flWindowsAuth.h"
#include "services/WarningStorage.h"
#include "services/_langman.h"
#include "services/flServerProbe.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"

#include <QStackedWidget>
#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

using namespace fl::server;

namespace {

// Signs the manager on to the enterprise server, keeps the session going and ends it.
// ConnectToServer records who signs on, has the client connect and lets SignOn choose the exchange
// by mode. A result that asks for a code, enrolment or passkey becomes an exception, and
// SignOnFailed turns it into a prompt and a second ConnectToServer carrying the answer. After a
// loss the timer calls ReconnectToServer, which repeats the sign-on with the stored login. The
// global ServerSignedOn and ServerConnectAborted flags, with FConnecting and FAutoReconnecting,
// decide what may run. CreateSession has to come first, as it makes the timer and login frame the
// others use.
bool SessionTerminating() { return QCoreApplication::closingDown(); }

// Raised by the sign-on for results that have a continuation (21, 22, 33, 34).
class ESignOnContinuation : public Exception {
public:
    using Exception::Exception;
};

} // namespace

void TfrmManager::CreateSession()
{
    TimerReconnectFLServer = NewTimer(this, QStringLiteral("TimerReconnectFLServer"), 0, true);
    connect(TimerReconnectFLServer, &QTimer::timeout, this, [this] { TimerReconnectFLServerTimer(); });
    LoginFrameServer = new TLoginServerFrame(tsFLServer, this);
    LoginFrameServer->setObjectName(QStringLiteral("LoginFrameServer"));
    // Hidden until UpdateServerFrame finds the server card on show with neither a session nor
    // offline work.
    LoginFrameServer->hide();
}

// A set OnNotify takes the text instead of the desktop notification, never as well as it. With
// neither a handler nor dmStorage the text is dropped.
void TfrmManager::Notify(const QString& text)
{
    if (OnNotify) {
        OnNotify(text);
        return;
    }
    if (dmStorage) dmStorage->ShowDesktopNotification(text);
}

// Callers here notify when this returns false, so a missing storage or an index past the end of
// the list leads to the message being shown, not suppressed.
bool TfrmManager::WarningChecked(int index) const
{
    if (!dmStorage || !dmStorage->WarningStorage) return false;
    const TWarnings& w = dmStorage->WarningStorage->Warnings();
    return index < w.Count() && w[index]->Checked;
}

void TfrmManager::ServerStateChanged() { fl::PostPrivateMessage(this, WM_MANAGER_STATE_CHANGED); }

// ---------------------------------------------------------------------------------------------
// Sign-on

void TfrmManager::SignOn(int mode, const QString& AUser, const QString& APassword, const QString& ACode,
                         bool ATrustDevice)
{
    // An empty ACode marks the first pass of a sign-on. A filled one is the answer to a prompt
    // from SignOnFailed, and modes 2 and 3 use that difference to avoid a second visit to the
    // identity provider.
    switch (mode) {
    case 0: FClient->SignOnWithDesktopAccount(ACode, ATrustDevice); return;
    case 1:
    case 4: FClient->SignOnWithPassword(mode, AUser, APassword, ACode, ATrustDevice); return;
    case 2: {
        // The first pass signs in at the provider and stores the result in FSettings. When the
        // server then wants a code, the second pass arrives with, say, 123456, skips this block
        // and sends the stored user id and id token along with the code.
        if (ACode.isEmpty()) {
            std::unique_ptr<TFLGraphConnector> g = InitGraphConnector();
            TServerClient::SignInAtAzure(*g);
            FSettings.AzureRefreshToken = g->refresh_token;
            FSettings.AzureUPN = g->Me.userPrincipalName;
            FSettings.AzureName = g->Me.displayName;
            FSettings.AzureUserId = g->Me.id;
            FSettings.AzureTenant = g->tenant_id;
            FSettings.AzureIdToken = g->id_token;
        }
        // Set again although ConnectToServer already did so: the sign-in just above may have
        // brought a different name than the one stored before it.
        FServerLogin = FSettings.AzureName;
        FServerPassword.clear();
        FClient->SignOnWithAzure(FSettings.AzureUserId, FSettings.AzureIdToken, ACode, ATrustDevice);
        return;
    }
    case 3: {
        // Only the id token outlives the first pass in the settings. With a code the access token
        // therefore stays empty and the response types stay 0, while the id token comes from here.
        QString idToken = FSettings.OidcIdToken;
        QString accessToken;
        TResponseTypes responseTypes = 0;
        if (ACode.isEmpty()) {
            std::unique_ptr<TOidcConnector> o = InitOidcConnector();
            TServerClient::SignInAtOidcProvider(*o);
            FSettings.OidcIdToken = o->id_token;
            FSettings.OidcRefreshToken = o->refresh_token;
            FSettings.OidcUserName = o->UserName;
            FSettings.OidcUserId = o->user_id;
            idToken = o->id_token;
            accessToken = o->access_token;
            responseTypes = o->ResponseTypes;
        }
        FServerLogin = FSettings.OidcUserName;
        FServerPassword.clear();
        FClient->SignOnWithOidc(FSettings.OidcID, idToken, accessToken, responseTypes, ACode, ATrustDevice);
        return;
    }
    case 5: {
        // Checked before the server is asked, so that no challenge is requested which this machine
        // could not answer.
        if (!WebAuthnLoaded()) throw Exception(Text("IDS_110"));
        // Returning without an exception leaves the verdict to ConnectToServer, which finds no
        // session and reads the client's last result.
        if (!FClient->RequestPasskeyChallenge()) return;
        const QString response = GetWebAuthnAssertionCall()(this, FClient->WebAuthnBytes());
        TPasskeyAssertion assertion = ReadPasskeyAssertion(response);
        StorePasskeyAssertion(assertion);
        FClient->SignOnWithPasskey(response, ACode, ATrustDevice);
        return;
    }
    default: throw Exception(Text("IDS_104"));
    }
}

// Returns whether a session stands at the end, not whether this very call made it. If the server
// asks for a code, SignOnFailed calls this method again from inside the handler; when the inner
// call signs on, the outer one returns true too, because both read the same global flag.
bool TfrmManager::ConnectToServer(const QString& AServer, int APort, const QString& AUser, QString APassword,
                                  const QString& ACode, bool ATrustDevice)
{
    // Whatever the outcome: the password wiped, the attempt over and the view told.
    auto finish = qScopeGuard([&] {
        WipeString(APassword);
        FConnecting = false;
        if (IDatabaseView* view = ActiveView())
            if (QWidget* w = view->Widget()) fl::PostPrivateMessage(w, WM_VIEW_STATE_CHANGED);
    });
    // The view shows the attempt while it runs.
    FConnecting = true;
    FClient->BeginSignOn();
    if (IDatabaseView* view = ActiveView())
        if (QWidget* w = view->Widget()) fl::PostPrivateMessage(w, WM_VIEW_STATE_CHANGED);
    const int mode = Options().SignOnMode;
    try {
        TServerClient::CheckAddress(AServer, APort);
        // The session's record: how this mode signs on and as whom.
        FServerInfo = TCurFile();
        switch (mode) {
        case 0:
            FServerInfo.AuthType = atIntegrated;
            FServerLogin = GetWindowsAccountName();
            FServerPassword.clear();
            break;
        case 1:
        case 4:
            FServerInfo.AuthType = atPasswordOnly;
            FServerLogin = AUser;
            // Kept encrypted so that ReconnectToServer can sign on again without asking the user.
            // GetServerPassword turns it back into plain text when needed.
            FServerPassword = EncryptSettingString(APassword);
            break;
        case 2:
            FServerInfo.AuthType = atAzure;
            // The name known from the last sign-in, empty if there was none. SignOn replaces it
            // once the provider has answered.
            FServerLogin = FSettings.AzureName;
            FServerPassword.clear();
            break;
        case 3:
            FServerInfo.AuthType = atOidc;
            FServerLogin = FSettings.OidcUserName;
            FServerPassword.clear();
            break;
        case 5:
            FServerInfo.AuthType = atWebAuthn;
            FServerLogin.clear();
            FServerPassword.clear();
            break;
        // An unknown mode passes through here and ends in the exception that SignOn throws for it.
        default: break;
        }
        FServerInfo.FLServer = AServer;
        FServerInfo.ServerPort = APort;
        FServerInfo.ServerUser = FServerLogin;
        FClient->TcpClient().Host = AServer;
        FClient->TcpClient().Port = uint16_t(APort);
        // The card names where the connection goes now, whether or not it succeeds.
        if (TFileStorageItem* server = FSettings.StorageLocations.FindByUuid(ServerStorageUUID);
            server && FActiveLocation == server)
            UpdateServerCardCaption(server);
        // Probe, connect and agree on the transport key.
        FClient->ConnectForSignOn();
        SignOn(mode, AUser, APassword, ACode, ATrustDevice);
        if (fl::server::ServerSignedOn && FClient->ServerResult() && FClient->PasswordChangeDue()) {
            // Cleared before the dialog opens, so the request counts as handled whatever the user
            // chooses.
            FClient->SetPasswordChangeDue(false);
            // The session goes on only with the password the server asked to change.
            if (!ChangePassword()) {
                // Declining the change ends the session. The EAbort goes to the handler below,
                // which shows no failure dialog and sets ServerConnectAborted, so the reconnect
                // timer does not sign the user on again with the old password.
                LogoffServer();
                throw EAbort();
            }
        }
        if (fl::server::ServerSignedOn && FClient->ServerResult()) {
            SetServerOffline(false);
        } else {
            // The exception only leaves the normal path: it lands in the general handler, and
            // SignOnFailed reads LastServerResult again to choose the prompt.
            switch (FClient->LastServerResult()) {
            case csrNeedsCode:
            case csrNeedsEnrolment:
            case csrNeedsPasskeyRegistration:
            case csrNeedsPasskeyAssertion: throw ESignOnContinuation(FClient->LastServerResponseText());
            default: break;
            }
            // A refusal was reported by the dispatcher; anything else (a lost connection, a key
            // agreement gone wrong) is reported here.
            if (!fl::server::ServerConnectAborted) throw Exception(LastServerResponse());
        }
        // What the server pushed while there was no session never arrived: the open views
        // of this server are read again before a change of theirs goes out.
        ServerStateChanged();
        // A refusal already reported also reaches this point, without an exception, so the session
        // has to be checked again before the connection timer starts.
        if (fl::server::ServerSignedOn) {
            TimerConnection->start();
            MarkServerViewsStale();
        }
    } catch (const EAbort&) {
        // The user gave up, which is an ending and not a loss. With the flag set,
        // TimerReconnectFLServerTimer returns without another attempt.
        fl::server::ServerConnectAborted = true;
        DoDisconnect();
    } catch (const ESocketError& e) {
        // Caught ahead of the general handler because only a socket error has a code to show; the
        // other failures pass 0.
        SignOnFailed(&e, e.ErrorCode(), AServer, APort, AUser, APassword);
    } catch (const std::exception& e) {
        SignOnFailed(&e, 0, AServer, APort, AUser, APassword);
    }
    return fl::server::ServerSignedOn;
}

void TfrmManager::SignOnFailed(const std::exception* e, int socketError, const QString& AServer, int APort,
                               const QString& AUser, const QString& APassword)
{
    // A failed automatic attempt is no ending by the user or the server: the timer tries
    // again until its attempts are used up.
    if (!FAutoReconnecting) fl::server::ServerConnectAborted = true;
    // The connection is dropped before any prompt, so a continuation signs on over a new one. The
    // switch below relies on the client keeping its last result, two-factor reply and passkey
    // bytes across the disconnection.
    DoDisconnect();
    switch (FClient->LastServerResult()) {
    case csrNeedsCode: {
        QString code;
        bool trust = false;
        // The answer goes through the whole sign-on again with the same address, user and
        // password. Cancelling the prompt just returns, with no failure dialog on top.
        if (ExecuteTwoFactorCode(FClient->TwoFactorResponse(), code, trust))
            ConnectToServer(AServer, APort, AUser, APassword, code, trust);
        return;
    }
    case csrNeedsEnrolment: {
        QImage qr;
        // Both conditions matter: the server may send no picture, or bytes that do not load as
        // PNG. Either way the enrolment dialog is skipped and the server's text shown.
        if (!FClient->ServerQR().isEmpty() && qr.loadFromData(FClient->ServerQR(), "PNG")) {
            QString code;
            if (ExecuteTwoFactorActivate(qr, FClient->TwoFactorResponse(), code))
                ConnectToServer(AServer, APort, AUser, APassword, code, false);
            return;
        }
        // Without a picture the user would see nothing at all: say what the server said.
        ShowWarningTask(this, ProgramTitle(), Text("IDS_54"), FClient->LastServerResponseText(), tcbClose);
        return;
    }
    case csrNeedsPasskeyRegistration:
    case csrNeedsPasskeyAssertion:
        try {
            if (!WebAuthnLoaded()) throw Exception(Text("IDS_110"));
            // Registration makes a new credential, assertion uses an existing one; both work on
            // the bytes the server sent. The response travels in the ACode parameter, so SignOn
            // passes it on exactly where a one-time code would go.
            const QString response = FClient->LastServerResult() == csrNeedsPasskeyRegistration
                                         ? MakeWebAuthnCredentialCall()(this, FClient->WebAuthnBytes())
                                         : GetWebAuthnAssertionCall()(this, FClient->WebAuthnBytes());
            ConnectToServer(AServer, APort, AUser, APassword, response, false);
        } catch (const std::exception& failure) {
            ShowWarningTask(this, ProgramTitle(), Text("IDS_54"), QString::fromUtf8(failure.what()), tcbOk);
        }
        return;
    default: break;
    }
    // A failed automatic attempt opens no dialog here, as the timer's handler reports progress by
    // notification. The continuations above do prompt, even during an automatic attempt, because
    // the server cannot go on without the answer.
    if (FAutoReconnecting) return;
    TTaskDialog dialog;
    dialog.Caption = ProgramTitle();
    dialog.Title = Text("IDS_54");
    dialog.MainIcon = TDialogIcon::Warning;
    // With socket error 10061 the text is IDS_55 filled with 10061, a blank line, then IDS_56.
    // With 0 it is IDS_56 alone.
    dialog.Text = socketError ? fl::Format(Text("IDS_55"), {socketError}) + QStringLiteral("\r\n\r\n") + Text("IDS_56")
                              : Text("IDS_56");
    dialog.ExpandedText = e ? QString::fromUtf8(e->what()) : QString();
    if (Options().SignOnMode == 0)
        dialog.ExpandedText += QStringLiteral("\r\n") + TSSPIAuthenticator::NameOf(Options().SSPIPackage) +
                               QLatin1Char(' ') + Options().SSPITarget;
    dialog.CommonButtons = tcbClose;
    IDatabaseView* view = ActiveView();
    // The extra button is offered only while a database view is active, since switching to offline
    // needs the login frame inside that view. The 11 is this dialog's own result and must match
    // the comparison below.
    if (view) dialog.Buttons = {{Text("IDS_57"), 11}};
    {
        TModalDialogGuard modal;
        dialog.Execute(this);
    }
    if (dialog.ModalResult == 11 && view)
        if (QWidget* w = view->Widget())
            if (auto* frame = w->findChild<TLoginServerFrame*>()) frame->SwitchToOffline();
}

bool TfrmManager::GetOidcProviders(const QString& AServer, int APort)
{
    // Returns before the guard below exists, so an implausible host or a port outside 1 to 65535
    // leaves a running session untouched. Past this point the session is ended.
    if (!TServerClient::PlausibleHost(AServer) || APort < 1 || APort > 65535) return false;
    // Whatever the outcome, the connection closes afterwards without a reconnection.
    auto end = qScopeGuard([this] {
        fl::server::ServerConnectAborted = true;
        DoDisconnect();
    });
    try {
        // A session that is still up ends as the user's own ending, not as a loss.
        fl::server::ServerConnectAborted = true;
        DoDisconnect();
        FClient->TcpClient().Host = AServer;
        FClient->TcpClient().Port = uint16_t(APort);
        // The card names where the connection goes now, whether or not it succeeds.
        if (TFileStorageItem* server = FSettings.StorageLocations.FindByUuid(ServerStorageUUID);
            server && FActiveLocation == server)
            UpdateServerCardCaption(server);
        FClient->CheckServerInfo();
        FClient->OpenPlainConnection();
        // Under the built-in key: no key agreement for this request.
        TCSDataPacket packet = TServerClient::OidcProvidersRequest();
        return FClient->ServerRequest(packet);
    } catch (...) {
        return false;
    }
}

// Fills FSettings.OidcProviders, from which InitOidcConnector later takes the chosen provider. A
// refusal is shown to the user, while data that cannot be loaded as a provider list is thrown to
// the caller.
void TfrmManager::ReadOidcProviders(const TCSDataPacket& packet)
{
    if (packet.dwResult == csrServerNotRunning) return; // refused already
    if (packet.dwResult != csrOk) {
        MessageDlg(this, ProgramTitle(), packet.GetPacketText(), TDialogIcon::Warning, tcbOk);
        return;
    }
    if (!LoadOidcProvidersFromXml(FSettings.OidcProviders, packet.GetPacketData()))
        throw Exception(Text("txtProvidersNotXml"));
}

bool TfrmManager::GetServerDatabases()
{
    TCSDataPacket packet = TServerClient::ServerDatabasesRequest();
    try {
        // Only an abort becomes false here. Other exceptions pass through, for instance by way of
        // ReconnectToServer to the timer's handler, which ends the series of attempts.
        if (!FClient->ServerRequest(packet)) return false;
    } catch (const EAbort&) {
        return false;
    }
    // Every listing asks whether a newer local policy waits.
    RequestLocalPolicy();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Disconnection, reconnection, sign-off

int& TfrmManager::ReconnectIntervalMsProbe()
{
    // Returned by reference so that a caller can set it. While it is 0, ReconnectIntervalMs uses
    // the option instead.
    static int ms = 0;
    return ms;
}

int& TfrmManager::ConnectionIntervalMsProbe()
{
    static int ms = 0;
    return ms;
}

int TfrmManager::ReconnectIntervalMs() const
{
    // The option is in seconds, the probe in milliseconds: an option of 5 with the probe at 0
    // gives 5000, while a probe of 20 gives 20 whatever the option says.
    return ReconnectIntervalMsProbe() > 0 ? ReconnectIntervalMsProbe() : Options().ReconnectInterval * 1000;
}

// Makes one attempt per tick. The timer is stopped first, so a slow attempt cannot overlap the
// next tick, and it is started again only after a failure with attempts left.
void TfrmManager::TimerReconnectFLServerTimer()
{
    TimerReconnectFLServer->stop();
    if (SessionTerminating() || fl::server::ServerSignedOn || fl::server::ServerConnectAborted) return;
    if (ModalDialogCount() > 0) return;
    try {
        // The counter is raised after the message, so the first attempt, with the counter at 0, is
        // announced as number 1.
        if (!WarningChecked(wnServerDisconnected)) Notify(fl::Format(Text("IDS_43"), {FReconnectCounter + 1}));
        ++FReconnectCounter;
        if (ReconnectToServer()) {
            // Only the success message depends on the warning's check mark; the session itself is
            // up either way.
            if (!WarningChecked(wnServerDisconnected)) Notify(Text("IDS_44"));
        } else if (FReconnectCounter < Options().ReconnectAttempts) {
            // With ReconnectAttempts at 3, the first and second failures start the timer again.
            // The third fails the comparison, sets the counter back to 0 and announces the end.
            TimerReconnectFLServer->setInterval(ReconnectIntervalMs());
            TimerReconnectFLServer->start();
        } else {
            FReconnectCounter = 0;
            if (!WarningChecked(wnServerDisconnected)) Notify(Text("IDS_45"));
        }
    } catch (...) {
        // An exception ends the series at once: the timer stays stopped and a later series counts
        // from the beginning.
        FReconnectCounter = 0;
    }
}

bool TfrmManager::ReconnectToServer()
{
    // An attempt can run nested event loops, through a code prompt for example, so a second call
    // in the meantime is turned away. The flag also tells SignOnFailed to leave
    // ServerConnectAborted alone and to show no failure dialog.
    if (FAutoReconnecting) return false;
    FAutoReconnecting = true;
    QString password;
    auto done = qScopeGuard([&] {
        WipeString(password);
        ServerStateChanged();
        FAutoReconnecting = false;
    });
    // Fetched after the guard is in place, so the plain password is wiped even if GetServerLogin
    // throws.
    password = GetServerPassword();
    const QString login = GetServerLogin();
    if (!ConnectToServer(FClient->TcpClient().Host, FClient->TcpClient().Port, login, password, QString(), false)) return false;
    // Signing on is not enough for success: if the database list cannot be fetched the result is
    // false although the session is up.
    return GetServerDatabases();
}

void TfrmManager::ServerLogoff()
{
    // A sign-off the server pushed just before must not be lost with the connection: it closes
    // the server's tabs rather than leaving them locked for a session that no longer exists.
    if (!FClient->ServerTransfer() && !QCoreApplication::closingDown() && FClient->TcpClient().Connected()) {
        try {
            FClient->ReadWaitingFrames();
        } catch (...) {
            // The link is gone: nothing more can be read; the sign-off goes on.
        }
    }
    LogoffServer();
}

void TfrmManager::LogoffServer()
{
    // The order matters. The timer goes first so that no reconnection starts in between, and the
    // client signs off while the connection still exists. The stored password is wiped before it
    // is cleared, because clearing alone need not overwrite its characters.
    TimerReconnectFLServer->stop();
    FClient->SignOff();
    DoDisconnect();
    ResetServerState();
    WipeString(FServerPassword);
    FServerPassword.clear();
    FServerInfo = TCurFile();
}

void TfrmManager::ShowReconnectPrompt(const QString& AText)
{
    InitTaskDialog();
    // With a session up there is nothing to reconnect, so the server's last response is shown with
    // a plain Close button.
    if (fl::server::ServerSignedOn) {
        ShowWarningTask(this, ProgramTitle(), AText, LastServerResponse(), tcbClose);
        return;
    }
    TTaskDialog dialog;
    dialog.Caption = ProgramTitle();
    dialog.Title = AText;
    dialog.MainIcon = TDialogIcon::Warning;
    dialog.Text = Text("IDS_26");
    dialog.CommonButtons = tcbCancel;
    dialog.Buttons = {{Text("IDS_64"), mrOk}};
    {
        TModalDialogGuard modal;
        dialog.Execute(this);
    }
    if (dialog.ModalResult != mrOk) return;
    // With a main window, its first tab is brought forward and the connect action triggered, so
    // the prompt follows the same path as the menu. Without one, the manager can only show its own
    // server card.
    if (TfrmMain* main = MainWindow()) {
        main->PageControl()->setCurrentIndex(0);
        if (QAction* connectAction = main->findChild<QAction*>(QStringLiteral("acConnectToServer"))) connectAction->trigger();
    } else {
        ShowServerView();
    }
}

void TfrmManager::InitTaskDialog()
{
    if (!dmStorage) return;
    // The reconnect prompt fills the shared dialog afresh.
    TTaskDialog& d = dmStorage->TaskDialog;
    d.VerificationText.clear();
    d.Buttons.clear();
    d.Text.clear();
    d.Title.clear();
}

// A session outranks the offline flag, and that outranks an attempt in progress. The first two
// results are fixed words, the last two are texts from the language table.
QString TfrmManager::GetServerStatus() const
{
    if (fl::server::ServerSignedOn) return QStringLiteral("online");
    if (FServerOffline) return QStringLiteral("offline");
    return FConnecting ? Text("IDS_140") : Text("IDS_141");
}

QString TfrmManager::GetServerLogin() const
{
    switch (Options().SignOnMode) {
    case 0: return GetWindowsAccountName();
    case 1:
    case 4:
    case 5: return FServerLogin;
    case 2: return FSettings.AzureName;
    case 3: return FSettings.OidcUserName;
    default: throw Exception(Text("IDS_126"));
    }
}

// In modes 0, 2 and 3 this is a string identifying the account, not a password, and SignOn does
// not use it. Modes 1 and 4 are the ones that send the value.
QString TfrmManager::GetServerPassword() const
{
    switch (Options().SignOnMode) {
    case 0: return GetUserSidString();
    case 1:
    case 4:
    case 5: return FServerPassword.isEmpty() ? QString() : DecryptSettingString(FServerPassword);
    case 2: return FSettings.AzureUserId + FSettings.AzureUPN;
    case 3: return FSettings.OidcUserId + FSettings.OidcUserName;
    default: throw Exception(Text("IDS_127"));
    }
}

std::unique_ptr<TFLGraphConnector> TfrmManager::InitGraphConnector()
{
    auto g = std::make_unique<TFLGraphConnector>();
    // Until a tenant is known, "organizations" lets any work or school account sign in. SignOn
    // then stores the tenant the connector ends up with, so later calls and their cache files use
    // that one.
    g->tenant_id = FSettings.AzureTenant.isEmpty() ? QStringLiteral("organizations") : FSettings.AzureTenant;
    // The cache files are named by the tenant, in the private "OIDC" folder.
    const QString folder = DataFolder() + QStringLiteral("/OIDC");
    g->ConfigFile = IdentityCacheFile(folder, g->tenant_id, QStringLiteral("_config.json"));
    g->PublicKeysFile = IdentityCacheFile(folder, g->tenant_id, QStringLiteral("_keys.json"));
    g->ProfileFolder = DataFolder() + QStringLiteral("/WebSignIn");
    g->refresh_token = FSettings.AzureRefreshToken;
    g->Me.id = FSettings.AzureUserId;
    g->Me.userPrincipalName = FSettings.AzureUPN;
    g->Me.displayName = FSettings.AzureName;
    return g;
}

std::unique_ptr<TOidcConnector> TfrmManager::InitOidcConnector()
{
    // Filled by the free function, hence the leading colons: the member of the same name handles
    // the server's reply instead.
    TOidcProviders providers;
    ::ReadOidcProviders(FSettings.OidcProviders, providers);
    const TOidcProvider* provider = providers.FindById(FSettings.OidcID);
    // A null connector covers both an id that is not in the list and a provider name without a
    // connector. The check that follows is therefore also what makes the provider pointer valid
    // for the lines after it.
    std::unique_ptr<TOidcConnector> o = provider ? NewOidcConnector(provider->ProviderName) : nullptr;
    if (!o) throw Exception(Text("IDS_136"));
    o->DiscoveryEndpoint = provider->DiscoveryEndpoint;
    o->ClientId = provider->ClientId;
    o->RedirectURI = provider->RedirectURI;
    o->UserNameClaim = provider->UserNameClaim;
    o->UserIdClaim = provider->UserIdClaim;
    o->Scopes = provider->Scopes;
    o->ResponseTypes = provider->ResponseTypes;
    const QString folder = DataFolder() + QStringLiteral("/OIDC");
    o->ConfigFile = IdentityCacheFile(folder, provider->DisplayName, QStringLiteral("_config.json"));
    o->PublicKeysFile = IdentityCacheFile(folder, provider->DisplayName, QStringLiteral("_keys.json"));
    o->ProfileFolder = folder + QStringLiteral("/WebSignIn");
    o->refresh_token = FSettings.OidcRefreshToken;
    return o;
}

void TfrmManager::ShowServerView()
{
    const int row = FindLocationNode(LocationIdServer);
    if (row < 0) return;
    SelectLocation(int(LocationIdServer));
}

void TfrmManager::PrepareServerSignOn(const QString& host, int port)
{
    // The card is shown before the fields are filled, so that whatever showing the login screen
    // does to them cannot replace the given host and port.
    ShowServerView();
    LoginFrameServer->edServer->setText(host);
    LoginFrameServer->edPort->setText(QString::number(port));
}

// Goes through the button, so an automated sign-on takes the same path as a user's click on the
// fields PrepareServerSignOn filled.
void TfrmManager::PressServerSignOn() { LoginFrameServer->btnOK->click(); }

void TfrmManager::AddSharedLinkToOpen(const QString& link)
{
    if (!FSharedLinksToOpen.contains(link)) FSharedLinksToOpen << link;
}

void TfrmManager::RemoveSharedLinkToOpen(const QString& link) { FSharedLinksToOpen.removeAll(link); }

void TfrmManager::UpdateServerFrame()
{
    if (!LoginFrameServer) return;
    // The card on show, not the tree's selection: a click changes the current node first and
    // the selection only after the card was shown.
    const bool onServer = pcCards->currentWidget() == tsFLServer;
    const bool cover = onServer && !fl::server::ServerSignedOn && !FServerOffline;
    // isHidden reads the frame's own flag. isVisible would also be false while the manager itself
    // is not shown, and the login screen would then be set up again on each update.
    if (cover && LoginFrameServer->isHidden()) {
        LoginFrameServer->setGeometry(tsFLServer->rect());
        LoginFrameServer->ShowLoginScreen();
    } else if (!cover && !LoginFrameServer->isHidden()) {
        LoginFrameServer->hide();
    }
    // Focus is a convenience: it is tried only while the manager is visible, and a failure to set
    // it is ignored.
    if (cover && isVisible()) {
        try {
            LoginFrameServer->FocusPassword();
        } catch (...) {
        }
    }
}

void TfrmManager::OpenWaitingSharedLinks()
{
    if (!fl::server::ServerSignedOn) return;
    const QString server = QStringLiteral("fl-server://") + Options().ServerAddress;
    // Opening a link may change the list, so each is taken out before it is opened and the index
    // is checked against the current size each time. Counting down means the link added last opens
    // first.
    for (int i = FSharedLinksToOpen.size() - 1; i >= 0 && i < FSharedLinksToOpen.size(); --i) {
        const QString link = FSharedLinksToOpen.takeAt(i);
        // A link for another server is already out of the list at this point and is dropped, not
        // kept for a later session.
        if (!link.contains(server, Qt::CaseInsensitive)) continue;
        if (OnOpenSharedLink)
            OnOpenSharedLink(link);
        else if (TfrmMain* main = MainWindow())
            main->OpenSharedLink(link);
    }
}

void RegisterServerSession()
{
    // The probe reads the flag and the address whenever it is called, so it follows later sign-ons
    // and option changes without being registered again.
    SetServerConnectionProbe([] {
        return TServerConnectionState{fl::server::ServerSignedOn, Options().ServerAddress};
    });
}

void UnregisterServerSession() { SetServerConnectionProbe(nullptr); }
