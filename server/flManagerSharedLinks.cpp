// Shared links on the server: registering a link for one entry, fetching a link by its approval
// or reveal identifier, the supervisor's answer and the reveal of the shared entry, with the
// warnings and the code prompt; the requests and the revealed entry are the client's.
#include "model/flCSDataPacket.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "server/flManager.h"
#include "server/flServerCodes.h"
#include "server/flTwoFactorCode.h"
#include "services/flTaskDialog.h"
#include "services/flUtilitiesForms.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopeGuard>

using namespace fl::server;

namespace {

// Carries the manager's side of sharing one entry by link: creating the link, fetching it by
// identifier, answering the request and revealing the entry. Each operation checks the connection,
// hands a request to the client and turns exceptions into a warning, so callers see only false or
// null. Revealing may need a code, in which case OpenSharedSecret prompts and calls itself with
// the answer. A failed creation or answer also resets the client's server result, so a success
// from earlier cannot be mistaken for this one.
QString LinkDbName(const TCurFile& file) { return QFileInfo(file.LocalFileName).fileName(); }

void LinkWarning(const QString& text, unsigned buttons = tcbOk)
{
    MessageDlg(QApplication::activeWindow(), ProgramTitle(), text, TDialogIcon::Warning, buttons);
}

} // namespace

void TfrmManager::ClearSharedSecret() { FClient->ClearSharedSecret(); }

bool TfrmManager::CreateSharedLink(const TCurFile& ACurFile, TInfo2Item* AEntry, const TSharedLink& ASharedLink)
{
    // AEntry is only tested for null; the request is built from the file name and the link.
    if (ACurFile.Offline || !AEntry) return false;
    try {
        CheckConnection(false);
        TCSDataPacket p = TServerClient::CreateSharedLinkRequest(LinkDbName(ACurFile), ASharedLink);
        FClient->ServerRequest(p);
        return FClient->ServerResult();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        LinkWarning(QString::fromUtf8(e.what()));
    }
    FClient->SetServerResult(false);
    return false;
}

std::unique_ptr<TSharedLink> TfrmManager::FetchSharedLink(uint32_t ACode, const QString& AId, bool AWipe)
{
    try {
        CheckConnection(true);
        return FClient->FetchSharedLink(ACode, AId, AWipe);
    } catch (const std::exception& e) {
        LinkWarning(QString::fromUtf8(e.what()));
    }
    return nullptr;
}

std::unique_ptr<TSharedLink> TfrmManager::CanApproveSharedSecret(const QString& ASecretUUIA)
{
    // Fetching for approval does not ask for the wipe, while fetching to open does.
    return FetchSharedLink(csCanApproveSharedSecret, ASecretUUIA, false);
}

std::unique_ptr<TSharedLink> TfrmManager::CanOpenSharedSecret(const QString& ASecretUUID)
{
    return FetchSharedLink(csCanOpenSharedSecret, ASecretUUID, true);
}

bool TfrmManager::ApproveSharedSecret(const TSharedLink& ASharedLink)
{
    try {
        CheckConnection(true);
        TCSDataPacket p = TServerClient::SharedSecretAnswerRequest(ASharedLink);
        if (FClient->ServerRequest(p)) {
            // A true result means the server took the answer, not that the link was approved: a
            // rejection also succeeds and shows IDS_83.
            MessageDlg(QApplication::activeWindow(), ProgramTitle(),
                       Text(ASharedLink.IsApproved ? "IDS_82" : "IDS_83"), TDialogIcon::Information, tcbOk);
            return true;
        }
        LinkWarning(FClient->LastServerResponseText(), tcbClose);
    } catch (const std::exception& e) {
        LinkWarning(QString::fromUtf8(e.what()), tcbClose);
    }
    FClient->SetServerResult(false);
    return false;
}

TInfo2Item* TfrmManager::OpenSharedSecret(const QString& ASecretUUID, const QString& ACode)
{
    // The reply to a link's code request must not change the sign-on's trust choice.
    const bool trust = ServerTrustDevice;
    auto restore = qScopeGuard([&] { ServerTrustDevice = trust; });
    try {
        CheckConnection(true);
        if (FClient->RevealSharedSecret(ASecretUUID, ACode)) return FClient->SharedInfoItem();
        if (FClient->LastServerResult() == int32_t(csrNeedsCode)) {
            // Off while the prompt is open, and put back before the nested call because that call
            // saves the value it finds. The prompt's own trust choice, in trusted, is not used.
            ServerTrustDevice = false;
            QString code;
            bool trusted = false;
            if (!ExecuteTwoFactorCode(FClient->TwoFactorResponse(), code, trusted)) return nullptr;
            ServerTrustDevice = trust;
            TInfo2Item* revealed = OpenSharedSecret(ASecretUUID, code);
            // The nested call reports its own failures and returns null, so the code is wiped
            // after a failed reveal as well as after a successful one.
            fl::SecureClear(code);
            return revealed;
        }
        // Reached for any result other than a code request; the general text stands in when the
        // server gave no reason.
        throw Exception(FClient->LastServerResponseText().isEmpty() ? Text("txtSecretUnreadable") : FClient->LastServerResponseText());
    } catch (const std::exception& e) {
        LinkWarning(QString::fromUtf8(e.what()));
    }
    return nullptr;
}
