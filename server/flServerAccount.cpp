// The manager's requests about the user's account and the installation rather than a database:
// the server password, the passkeys of the account, the local policy; and the database keys that
// come from the connection's identity or from an identity-provider or passkey sign-in.
#include "identity/flGraph.h"
#include "identity/flOidc.h"
#include "model/flPassFileIO.h"
#include "model/flProtectedValues.h"
#include "passkeys/flBase64Url.h"
#include "passkeys/flJson.h"
#include "passkeys/flPasskeyServer.h"
#include "platform/flExceptions.h"
#include "platform/flFormat.h"
#include "server/flChangeServerPassword.h"
#include "server/flManager.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "server/flServerForms.h"
#include "server/flServerUser.h"
#include "server/flSignOnConnectors.h"
#include "services/flLocalPolicy.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"
#include "shell/login/flLoginCore.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

using namespace fl::server;

namespace {

// Derives a key from an identity text and wipes that text, which is why the argument is a
// non-const reference: the caller's string must not be used after the call.
TKey256 KeyOfText(QString& text)
{
    // The guard stands before the derivation so that the text is wiped even when MakeFileKey
    // raises.
    auto wipe = qScopeGuard([&text] { WipeString(text); });
    return MakeFileKey(text, nullptr, kdfLMD, QString(), 4096);
}

// The server's own words for a refusal; the general text of the result when it sent none.
QString ReplyText(const TfrmManager& m)
{
    const TServerClient& c = m.Client();
    return c.LastServerResponseText().isEmpty() ? c.LastServerResponse() : c.LastServerResponseText();
}

// Runs a nested event loop for the given milliseconds. Timers, sockets and user input are served
// meanwhile, so other code of the program can run before this returns.
void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

QString PasskeyRelyingParty(const QString& origin)
{
    const qsizetype at = origin.indexOf(QLatin1String("://"));
    return at < 0 ? origin : origin.mid(at + 3);
}

// The origin lies two levels deep: clientDataJSON is itself JSON in Base64Url inside the response.
// Malformed JSON raises nothing here, as Qt then gives empty objects and the fields become empty
// strings. The credential is the id followed directly by the user handle; keys are derived from
// this text, so changing the order would change them.
TPasskeyAssertion ReadPasskeyAssertion(const QString& response)
{
    const QJsonObject r = QJsonDocument::fromJson(response.toUtf8()).object();
    const QJsonObject inner = r.value(QLatin1String("response")).toObject();
    const QByteArray clientData = fl::Base64UrlDecode(inner.value(QLatin1String("clientDataJSON")).toString());
    const QString origin = QJsonDocument::fromJson(clientData).object().value(QLatin1String("origin")).toString();
    return {r.value(QLatin1String("id")).toString() + inner.value(QLatin1String("userHandle")).toString(),
            PasskeyRelyingParty(origin)};
}

// The credential takes the place of the server password, in encrypted form, so UpdateServerKey
// later derives from it through its default case. The caller's plain copy is wiped; its relying
// party stays readable.
void TfrmManager::StorePasskeyAssertion(TPasskeyAssertion& assertion)
{
    FServerPassword = EncryptSettingString(assertion.Credential);
    FServerRelayingParty = assertion.RelyingParty;
    WipeString(assertion.Credential);
}

// ---------------------------------------------------------------------------------------------
// Password

bool TfrmManager::ChangePassword()
{
    // A connection that cannot be restored ends the operation silently.
    CheckConnection(false);
    QString oldPassword;
    QString newPassword;
    TPolicyCheckArgs args;
    // Set up before the form fills the strings, so that a cancelled form, a refusal and an
    // exception all wipe them.
    auto wipe = qScopeGuard([&] {
        WipeString(oldPassword);
        WipeString(newPassword);
        WipeString(args.Password);
    });
    if (!ExecuteChangeServerPassword(oldPassword, newPassword, Text("IDS_1"), false)) return false;
    try {
        // The policy shows its own denial.
        args.Password = newPassword;
        // Checked before the request is built: a password the policy denies must not become the
        // server's password.
        LocalPolicy().CheckFeature(pfMasterPassword, args);
        TCSDataPacket packet = TServerClient::ChangePasswordRequest(oldPassword, newPassword);
        if (!FClient->ServerRequest(packet)) {
            MessageDlg(this, ProgramTitle(), Text("IDS_34").replace(QStringLiteral("%s"), ReplyText(*this)),
                       TDialogIcon::Warning, tcbOk);
            return false;
        }
        // Changed only after the server has accepted. Both the stored secret and the key of the
        // connection's record must follow the new password, or later derivations would use the old
        // one.
        FServerPassword = EncryptSettingString(newPassword);
        FServerInfo.Key = FServerInfo.KeyFromPassword(newPassword, nullptr);
        MessageDlg(this, ProgramTitle(), Text("IDS_33"), TDialogIcon::Information, tcbOk);
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Passkeys of the account

TFLCredential* TfrmManager::CreatePasskey(TFLServerUser& AUser)
{
    try {
        // Emptied first so that the options of an earlier request cannot pass for the answer to
        // this one. Both replies of this method arrive in WebAuthnBytes, filled by
        // DispatchAccount: first the options, then the stored credential as JSON.
        FClient->SetWebAuthnBytes({});
        TCSDataPacket options = TServerClient::PasskeyOptionsRequest(AUser.ID);
        // Without the server's options there is nothing to register.
        if (!FClient->ServerRequest(options)) throw Exception(ReplyText(*this));
        if (!WebAuthnLoaded()) throw Exception(Text("IDS_110"));
        const QString response = MakeWebAuthnCredentialCall()(QApplication::activeWindow(), FClient->WebAuthnBytes());
        // The options are used up; what is found here after the second request must come from that
        // reply.
        FClient->SetWebAuthnBytes({});
        TCSDataPacket store = TServerClient::StorePasskeyRequest(AUser.ID, response);
        if (!FClient->ServerRequest(store)) throw Exception(ReplyText(*this));
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(FClient->WebAuthnBytes(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) return nullptr;
        // Read into a temporary first, so that JSON that FromJson rejects leaves no half-filled
        // entry in the user's list.
        auto credential = std::make_unique<TFLCredential>();
        try {
            credential->FromJson(doc.object());
        } catch (...) {
            return nullptr;
        }
        // The pointer handed back is the entry in AUser.FLCredentials, not the temporary, which is
        // freed on return.
        TFLCredential* added = AUser.FLCredentials.Add();
        credential->AssignTo(*added);
        return added;
    } catch (const EAbort&) {
        // An EAbort ends without a message; other failures are shown by the handler below.
        return nullptr;
    } catch (const std::exception& e) {
        MessageDlg(this, ProgramTitle(), QString::fromUtf8(e.what()), TDialogIcon::Warning, tcbOk);
        return nullptr;
    }
}

// True means that the server accepted the deletion. The credential list of AUser is not touched
// here, so the caller has to bring it up to date.
bool TfrmManager::DeletePasskey(TFLServerUser& AUser, const QString& ACredId)
{
    try {
        TCSDataPacket packet = TServerClient::DeletePasskeyRequest(AUser.ID, ACredId);
        if (FClient->ServerRequest(packet)) return true;
        // A refusal is told like any failure of the request.
        throw Exception(ReplyText(*this));
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        MessageDlg(this, ProgramTitle(), QString::fromUtf8(e.what()), TDialogIcon::Warning, tcbOk);
        return false;
    }
}

// The leading :: is needed, because inside the class the method's own name hides the free
// function.
bool TfrmManager::ShowServerAccount() { return ::ShowServerAccount(this, &FClient->CurrentServerUser()); }

// ---------------------------------------------------------------------------------------------
// Local policy

void TfrmManager::RequestLocalPolicy()
{
    // The time stamp of the policy in force goes along, so that the server can answer that it is
    // current instead of sending it again. The reply is handled in DispatchAccount, not here.
    TCSDataPacket packet = TServerClient::LocalPolicyRequest(ExpectedPolicyToken(), LocalPolicy().TimeStamp);
    try {
        FClient->ServerRequest(packet);
    } catch (const EAbort&) {
    }
    Pause(10);
    // Applied whether or not a new policy came; after an EAbort this is the policy already loaded.
    ApplyPolicy();
}

void TfrmManager::DispatchAccount(TCSDataPacket& APacket, uint32_t code)
{
    switch (code) {
    case csRequestLocalPolicy:
        // This result differs from csrOk, so DispatchServerResponse has already marked the request
        // as failed; being up to date is a success and is corrected here.
        if (APacket.dwResult == csrPolicyCurrent) {
            FClient->SetServerResult(true);
        } else if (APacket.dwResult == csrOk && !APacket.GetPacketData().isEmpty()) {
            ReplaceLocalPolicy(APacket.GetPacketData());
            // The main window saves the policy when there is one. Without it the policy is written
            // to the data folder directly, but only if the new one is active.
            if (TfrmMain* main = MainWindow())
                main->SaveLocalPolicy();
            else if (LocalPolicy().Active)
                SaveLocalPolicy(DataFolder());
        }
        break;
    case csCreatePasskey1:
    case csCreatePasskey2:
        // Raising makes the request fail with the server's text, and WebAuthnBytes keeps its
        // former content.
        if (APacket.dwResult != csrOk) throw Exception(APacket.GetPacketText());
        FClient->SetWebAuthnBytes(APacket.GetPacketData());
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Database keys

void TfrmManager::UpdateServerKey(TCurFile& AFileObject)
{
    QString text;
    auto wipe = qScopeGuard([&text] { WipeString(text); });
    // The texts must be composed as in the sign-in methods: id first, then name, with no
    // separator. The default case covers the server password as well as a passkey credential
    // stored by StorePasskeyAssertion.
    switch (AFileObject.AuthType) {
    case atIntegrated: text = GetUserSidString(); break;
    case atAzure: text = FSettings.AzureUserId + FSettings.AzureUPN; break;
    case atOidc: text = FSettings.OidcUserId + FSettings.OidcUserName; break;
    default: text = FServerPassword.isEmpty() ? QString() : DecryptSettingString(FServerPassword); break;
    }
    AFileObject.Key = AFileObject.KeyFromPassword(text, nullptr);
}

// Reports failure by a key of zeros with the reason in FIdentityError; LoginWithIdentity turns
// that into an exception.
TKey256 TfrmManager::LoginWithAzure()
{
    FIdentityError.clear();
    try {
        std::unique_ptr<TFLGraphConnector> g = InitGraphConnector();
        g->LoadConfig(g->tenant_id);
        // The evaluation order matters: the user is asked to sign in only when the token could not
        // be refreshed.
        if (!g->RefreshToken() && !g->LoginAsUser()) {
            FIdentityError = g->LastError.isEmpty() ? Text("strsIdentitySignInCancelled") : g->LastError;
            return TKey256{};
        }
        // The id token has to pass before the user's id and name go into a key.
        if (!g->ValidateIdToken()) {
            FIdentityError = g->LastError;
            return TKey256{};
        }
        // A named variable, since KeyOfText wipes the string it is given.
        QString text = g->Me.id + g->Me.userPrincipalName;
        return KeyOfText(text);
    } catch (const std::exception& e) {
        FIdentityError = QString::fromUtf8(e.what());
        return TKey256{};
    }
}

TKey256 TfrmManager::LoginWithOidc()
{
    FIdentityError.clear();
    // A provider that is not configured raises.
    std::unique_ptr<TOidcConnector> o = InitOidcConnector();
    // Failures from here on end in FIdentityError and a key of zeros, as in LoginWithAzure.
    try {
        if (!o->LoadConfig()) {
            FIdentityError = o->LastError;
            return TKey256{};
        }
        // The connector's sign-in refreshes first and asks the user only when that fails.
        if (!o->Login()) {
            FIdentityError = o->LastError.isEmpty() ? Text("strsIdentitySignInCancelled") : o->LastError;
            return TKey256{};
        }
        if (!o->ValidateTokens()) {
            FIdentityError = o->LastError;
            return TKey256{};
        }
        QString text = o->user_id + o->UserName;
        return KeyOfText(text);
    } catch (const std::exception& e) {
        FIdentityError = QString::fromUtf8(e.what());
        return TKey256{};
    }
}

// The challenge is made by a passkey server object within this process, with no request to the
// enterprise server. Unlike the two sign-ins above, a failure here raises.
TKey256 TfrmManager::LoginWithPasskey()
{
    TFLPasskeyServer server;
    server.Initialize();
    // LoginWithIdentity has put the server of the database's record here beforehand; called
    // without that, the assertion would be asked for whatever server was set last.
    server.SetRelyingPartyId(FServerInfo.FLServer);
    server.SetRelyingPartyName(FServerInfo.FLServer);
    std::optional<TJsonNode> options = server.StartClientAssertion();
    if (!options) throw Exception(server.LastError());
    if (!WebAuthnLoaded()) throw Exception(Text("IDS_110"));
    const QString response = GetWebAuthnAssertionCall()(this, options->ToJson());
    TPasskeyAssertion assertion = ReadPasskeyAssertion(response);
    StorePasskeyAssertion(assertion);
    // Read back from the encrypted form, because StorePasskeyAssertion has wiped the credential in
    // the assertion.
    QString text = DecryptSettingString(FServerPassword);
    return KeyOfText(text);
}

TKey256 TfrmManager::LoginWithIdentity(int authType, const QString& serverName)
{
    // The identity sign-ins take the server of the database's record. A session that is up keeps
    // its own record and secret: its reconnection must not sign on with a local passkey.
    const QString previousServer = FServerInfo.FLServer;
    const QString previousSecret = FServerPassword;
    const QString previousParty = FServerRelayingParty;
    FServerInfo.FLServer = serverName;
    // ServerSignedOn is read on leaving, not on entry. With a session up the three values go back,
    // also after an exception; without one the new server and the passkey's secret stay in place.
    auto back = qScopeGuard([&] {
        if (!fl::server::ServerSignedOn) return;
        FServerInfo.FLServer = previousServer;
        FServerPassword = previousSecret;
        FServerRelayingParty = previousParty;
    });
    TKey256 key{};
    switch (authType) {
    case atAzure: key = LoginWithAzure(); break;
    case atOidc: key = LoginWithOidc(); break;
    // Returns past the check for zeros below, which serves only the two sign-ins that report
    // failure that way.
    case atWebAuthn: return LoginWithPasskey();
    default: throw Exception(Text("txtUnknownAuthType"));
    }
    // A failed sign-in counts as a wrong password, but the user learns what the provider's answer
    // lacked instead of being told to check CAPS LOCK.
    if (std::all_of(key.begin(), key.end(), [](uint8_t b) { return b == 0; }))
        throw EIdentitySignInFailed(fl::Format(Text("strsIdentitySignInFailed"),
                                               {FIdentityError.isEmpty() ? Text("strsIdentitySignInCancelled")
                                                                         : FIdentityError}));
    return key;
}

// The way in for callers that have no manager at hand. A missing main window, no manager or one of
// another type all end in the same logic_error.
TKey256 MainWindowLoginWithIdentity(int authType, const QString& serverName)
{
    TfrmMain* main = MainWindow();
    auto* manager = main ? dynamic_cast<TfrmManager*>(main->Manager()) : nullptr;
    if (!manager) throw std::logic_error("the identity sign-in needs the main window's server manager");
    return manager->LoginWithIdentity(authType, serverName);
}
