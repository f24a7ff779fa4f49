// The manager's connection to the enterprise server: set-up of the TLS client, the key
// agreement, sending and reading frames, pushed frames, the connection check and the texts of
// result codes.
#include "model/flBuiltinKeys.h"
#include "model/flCSDataPacket.h"
#include "platform/flFormat.h"
#include "platform/flMessages.h"
#include "platform/flSysError.h"
#include "platform/flTlsClient.h"
#include "platform/flWinErrors.h"
#include "server/flCheckCertificate.h"
#include "server/flDiffieHellman.h"
#include "server/flManager.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "server/flServerFrame.h"
#include "services/WarningStorage.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>

#include <cerrno>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace fl::server {
bool ServerSignedOn = false;
bool ServerConnectAborted = false;
bool ServerTrustDevice = true;
} // namespace fl::server

using namespace fl::server;

namespace {

constexpr uint64_t kInMemoryLimit = 0x4000000;  // larger packets are encoded into a file
constexpr uint64_t kCompressAbove = 0x200000;
constexpr uint32_t kAfterSendWaitMs = 10;
constexpr qint64 kReadChunk = 1 << 20; // pieces of a large send

bool Terminating() { return QCoreApplication::closingDown(); }

uint32_t Ranged(int value, int low, int high, int fallback)
{
    return uint32_t(value < low || value > high ? fallback : value);
}

} // namespace

void TfrmManager::AbortConnection() { ServerConnectAborted = true; }

const TFLServerData* TfrmManager::ServerData() const { return &FLServerData(); }

void TfrmManager::InitTcpClient()
{
    TTlsClient& c = *csNetwork2;
    c.ConnectTimeout = Ranged(Options().ConnectTimeout, 1000, 60000, 10000);
    c.ReadTimeout = Ranged(Options().ReadTimeout, 6000, 60000, 10000);
    switch (Options().ServerIPV) {
    case 1: c.IPVersion = TIPVersion::v4; break;
    case 2: c.IPVersion = TIPVersion::v6; break;
    default: c.IPVersion = c.Host.contains(QLatin1Char(':')) ? TIPVersion::v6 : TIPVersion::v4; break;
    }
    c.UseTls = true;
    c.OnVerify = [this](X509* cert, int depth, bool preverified, int error, stack_st_X509* untrusted) {
        return VerifyCallback(cert, depth, preverified, error, untrusted);
    };
}

void TfrmManager::OpenServerConnection(const QString& host, int port)
{
    TTlsClient& c = *csNetwork2;
    if (c.Connected()) c.Disconnect();
    c.Host = host;
    c.Port = uint16_t(port);
    InitTcpClient();
    try {
        OpenServerConnectionSteps();
    } catch (...) {
        DoDisconnect();
        throw;
    }
}

void TfrmManager::OpenServerConnectionSteps()
{
    TTlsClient& c = *csNetwork2;
    c.Connect();
    // The agreement travels under the built-in key; its second reply brings the transport key.
    FTransportKey = fl::BuiltinEmptyPasswordKey();
    TCSDataPacket first;
    first.dwRequestType = csKeyAgreement1;
    first.SetPacketText(QStringLiteral("07"));
    if (!ServerRequest(first)) throw Exception(FLastServerResponse);
    TCSDataPacket second;
    second.dwRequestType = csKeyAgreement2;
    second.SetPacketDataString(FECDH->GetPublicKey());
    if (!ServerRequest(second)) throw Exception(FLastServerResponse);
}

bool TfrmManager::ServerRequest(TCSDataPacket& packet, bool waitForReply)
{
    // One request at a time: a second one (from a timer or a click during the wait) sends nothing.
    if (FServerTransfer || FPendingCode != 0) {
        packet.Finalize();
        throw EAbort();
    }
    const uint32_t code = CodeOf(packet.dwRequestType);
    try {
        CheckConnection(false);
        // The outcome is this request's: a failure before any reply must not be read with the
        // result of an earlier one (the policy's 20 after a sign-on, say).
        FLastServerResult = 0;
        FLastServerResponse.clear();
        // A database whose view waits to be read again takes no change: it would carry the
        // view's old values over what others changed meanwhile. Its download is the reading.
        if (!FStaleDatabases.isEmpty() && code != csGetFile && code != csCloseFile &&
            IsStaleDatabase(packet.GetPacketText())) {
            packet.Finalize();
            FServerResult = false;
            FLastServerResponse = Text("strsReadAgainFirst");
            if (!TimerRefreshViews->isActive()) TimerRefreshViews->start();
            return false;
        }
        FPendingCode = waitForReply ? code : 0;
        auto clear = qScopeGuard([this] { FPendingCode = 0; });
        SendDataPacket(packet);
        if (waitForReply) GetServerResponse();
        return !waitForReply || FServerResult;
    } catch (const EAbort&) {
        packet.Finalize();
        throw;
    } catch (const ESocketError&) {
        // A send that failed leaves no usable connection either.
        packet.Finalize();
        FServerResult = false;
        FLastServerResponse = fl::WinErrorText(fl::WinErrorUnexpNetErr);
        fl::PostPrivateMessage(this, WM_SERVER_DISCONNECT);
        return false;
    } catch (const std::exception& e) {
        packet.Finalize();
        FServerResult = false;
        if (FLastServerResponse.isEmpty()) FLastServerResponse = QString::fromUtf8(e.what());
        return false;
    }
}

void TfrmManager::SendDataPacket(TCSDataPacket& AData)
{
    FServerTransfer = true;
    std::unique_ptr<QIODevice> stream;
    QString tempFile;
    auto done = qScopeGuard([&] {
        stream.reset();
        if (!tempFile.isEmpty()) QFile::remove(tempFile);
        FServerTransfer = false;
    });
    if (FSendingOffline) AData.dwRequestType |= csOfflineMarker;
    // The sum is taken in 64 bits: two buffers near 4 GiB must not wrap into "small".
    const uint64_t dataSize = uint64_t(AData.dwDataSize) + uint64_t(AData.dwDataSize2);
    if (dataSize <= kInMemoryLimit) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->open(QIODevice::ReadWrite);
        stream = std::move(buffer);
    } else {
        const QString folder = DataFolder() + QStringLiteral("/Temp");
        if (!QFileInfo(folder).isDir()) {
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        tempFile = CreateTempFileNameIn(folder);
        if (tempFile.isEmpty()) {
            AData.Finalize();
            fl::RaiseOSError(errno ? errno : EACCES);
        }
        if (OnSendTempFile) OnSendTempFile(tempFile);
        auto file = std::make_unique<QFile>(tempFile);
        if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate)) {
            AData.Finalize();
            throw Exception(file->errorString());
        }
        stream = std::move(file);
    }
    FServerResult = false;
    FLastServerResponse.clear();
    const uint32_t flags = csfEncryptCBC | (dataSize > kCompressAbove ? csfCompress : 0);
    {
        auto wipe = qScopeGuard([&] { AData.Finalize(); });
        AData.SaveToStream(*stream, FTransportKey, flags);
    }
    FWaitingServerResponse = true;
    TTlsClient& c = *csNetwork2;
    if (auto* memory = qobject_cast<QBuffer*>(stream.get())) {
        // Sent from where it lies.
        c.Write(memory->buffer().constData(), size_t(memory->buffer().size()));
    } else {
        QByteArray chunk;
        while (!stream->atEnd()) {
            chunk = stream->read(kReadChunk);
            if (chunk.isEmpty()) break;
            c.Write(chunk);
        }
        chunk.fill('\0');
    }
    // The reply's first bytes usually come at once; the wait ends as soon as they are there.
    c.WaitForInput(kAfterSendWaitMs);
}

void TfrmManager::GetServerResponse()
{
    FServerTransfer = true;
    auto done = qScopeGuard([this] { FServerTransfer = false; });
    if (Terminating()) return;
    TTlsClient& c = *csNetwork2;
    try {
        for (;;) {
            c.CheckForDisconnect(true);
            if (!c.Connected()) throw Exception(fl::WinErrorText(fl::WinErrorNotConnected));
            TCSDataPacket packet;
            ReadServerFrame([&c](void* buffer, size_t max) { return c.ReadSome(buffer, max); }, FTransportKey, packet,
                            c.Host + QLatin1Char(':') + QString::number(c.Port));
            const uint32_t code = CodeOf(packet.dwRequestType);
            const bool reply = FPendingCode == 0 || code == FPendingCode ||
                               (FPendingCode == csSignOnAzure && code == csSignOnAzure2);
            // Another user's change waits while a request is in flight or a dialog is open (either
            // may hold an item the change would free), and behind changes already waiting.
            if (IsChangeCode(code) && (FPendingCode != 0 ? !reply : (ModalDialogCount() > 0 || !FPushQueue.empty()))) {
                QueuePush(packet);
                if (FPendingCode == 0) return;
                FWaitingServerResponse = true;
                continue;
            }
            if (reply) {
                DispatchServerResponse(packet);
                return;
            }
            // A push that came before the reply: handled as a push, the request waits on.
            const QString locked = FLockedObject;
            DispatchServerResponse(packet);
            FLockedObject = locked;
            FWaitingServerResponse = true;
        }
    } catch (const std::exception& e) {
        FServerResult = false;
        FLastServerResponse = dynamic_cast<const ESocketError*>(&e) ? fl::WinErrorText(fl::WinErrorUnexpNetErr)
                                                                     : QString::fromUtf8(e.what());
        fl::PostPrivateMessage(this, WM_SERVER_DISCONNECT);
        throw;
    }
}

void TfrmManager::TimerConnectionTimer()
{
    if (FServerTransfer || Terminating()) return;
    TTlsClient& c = *csNetwork2;
    try {
        c.CheckForDisconnect(true);
        if (!c.Connected()) throw Exception(QStringLiteral("Disconnected"));
        // Every frame that is waiting now; a TLS record without data (a ticket) is none.
        while (c.Connected() && c.InputWaiting()) GetServerResponse();
    } catch (const std::exception&) {
        DoDisconnect();
        QCoreApplication::processEvents();
        ResetServerState();
    }
}

void TfrmManager::CheckConnection(bool ASilent)
{
    if (Terminating() || FAutoReconnecting) return;
    TTlsClient& c = *csNetwork2;
    if (c.Connected()) c.CheckForDisconnect(false);
    if (c.Connected()) return;
    FLastServerResult = int32_t(csrNotConnected);
    FLastServerResponse = fl::WinErrorText(fl::WinErrorUnexpNetErr);
    fl::server::ServerSignedOn = false;
    // The sign-on's own connection was lost (the server gave up or closed it): a connection error
    // that the sign-on reports, not a reason to start another sign-on from inside it.
    if (FConnecting) throw ESocketError(ECONNRESET, FLastServerResponse);
    if (!ASilent && !ServerConnectAborted && ReconnectToServer()) return;
    // The attempt had results of its own; the request failed for want of a connection.
    FLastServerResult = int32_t(csrNotConnected);
    FLastServerResponse = fl::WinErrorText(fl::WinErrorUnexpNetErr);
    throw EAbort();
}

void TfrmManager::DoDisconnect()
{
    if (TimerConnection) TimerConnection->stop();
    const bool wasSignedOn = fl::server::ServerSignedOn;
    fl::server::ServerSignedOn = false;
    FPendingCode = 0;
    TTlsClient& c = *csNetwork2;
    c.ClearInput();
    c.Disconnect();
    // Only the loss of a signed-on session is unexpected: a connect in progress, a sign-off, a
    // refusal or the late notice of a failed attempt is none.
    if (!wasSignedOn || Terminating() || ServerConnectAborted || FAutoReconnecting || FConnecting) return;
    if (Options().AutoOffline) SetServerOffline(true);
    if (!WarningChecked(wnServerDisconnected))
        Notify(fl::Format(Text("IDS_ServerDisconnect"), {c.Host, QString::number(c.Port)}));
    TimerReconnectFLServer->stop();
    if (Options().ReconnectAuto) {
        FReconnectCounter = 0;
        TimerReconnectFLServer->setInterval(Options().ReconnectInterval * 1000);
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

QString TfrmManager::LastServerResponse() const
{
    switch (FLastServerResult) {
    case 0:
        return FLastServerResponse.isEmpty() ? fl::WinErrorText(fl::WinErrorAccessDenied) : FLastServerResponse;
    case 1: return Text("IDS_26");
    case 2: return Text("IDS_27");
    case 3: return Text("IDS_28");
    case 4: return Text("IDS_29");
    case 5: return Text("IDS_30");
    case 6: return Text("IDS_31");
    case 7: return Text("IDS_32");
    case 8: return Text("IDS_35");
    case 9: return FLastServerResponse.isEmpty() ? Text("IDS_36") : FLastServerResponse;
    case 16: return Text("IDS_37");
    case 17: return Text("IDS_38");
    case 18: return Text("IDS_39");
    // A result without a text of its own (the sign-on steps, 20, 49, or one this client does not
    // know) still says what happened: the reply's text, else its number.
    default:
        return FLastServerResponse.isEmpty() ? fl::Format(Text("IDS_55"), {int(FLastServerResult)}) : FLastServerResponse;
    }
}

bool TfrmManager::VerifyCallback(X509* cert, int depth, bool preverified, int error, stack_st_X509* untrusted)
{
    if (!cert) return false;
    bool accepted = false;
    uint32_t chainResult = 0;
    TFLCertChainEngine& engine = *FLCertChainEngine;
    if (depth > 0) {
        // Above the server's own certificate only a broken signature or a revocation counts; the
        // chain as a whole is judged at depth 0.
        accepted = preverified || (error != X509_V_ERR_CERT_SIGNATURE_FAILURE && error != X509_V_ERR_CERT_REVOKED);
    } else {
        // Always judged here: once an error higher up was overridden, the TLS layer calls the
        // server's certificate good by itself.
        engine.ServerName = csNetwork2->Host;
        accepted = engine.VerifyCert(cert, untrusted, chainResult);
    }
    if (accepted) return true;
    const QString thumbprint = CertificateThumbprint(*cert);
    if (!engine.TrustedFingerPrint.isEmpty() && thumbprint.compare(engine.TrustedFingerPrint, Qt::CaseInsensitive) == 0)
        return true;
    if (depth > 0) engine.LastError = QString::fromLatin1(X509_verify_cert_error_string(error));
    TTaskDialog dialog;
    dialog.Caption = Text("txtInvalidCertificate");
    dialog.MainIcon = TDialogIcon::Warning;
    dialog.Title = Text("IDS_8");
    dialog.Text = (dmStorage ? dmStorage->MsCertVerifyErrorToStr(chainResult) : QString()) + QStringLiteral("\r\n\r\n") +
                  Text("IDS_9");
    dialog.ExpandedText = engine.LastError;
    dialog.Buttons = {{Text("txtViewCertificate"), 10}, {Text("txtConnect"), mrYes}, {Text("txtDisconnect"), mrCancel}};
    dialog.DefaultButton = 10;
    X509* shown = cert;
    dialog.OnButtonClicked = [this, shown](TTaskDialog& d, int result, bool& canClose) {
        if (result != 10) return;
        canClose = false;
        ViewCertificate(*shown, this, true, d.Caption);
    };
    {
        TModalDialogGuard modal;
        dialog.Execute(this);
    }
    if (dialog.ModalResult == mrYes) {
        engine.TrustedFingerPrint = thumbprint;
        return true;
    }
    ServerConnectAborted = true;
    return false;
}
