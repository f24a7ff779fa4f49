// The client's requests: sending and reading frames, the frames pushed between requests and the
// texts of result codes.
#include "server/flServerClient.h"

#include "platform/flFormat.h"
#include "platform/flSysError.h"
#include "platform/flTlsClient.h"
#include "platform/flWinErrors.h"
#include "server/flServerCodes.h"
#include "server/flServerFrame.h"
#include "services/flModalDialogs.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <QObject>

using namespace fl::server;

namespace {

constexpr uint64_t kInMemoryLimit = 0x4000000;  // larger packets are encoded into a file
constexpr uint64_t kCompressAbove = 0x200000;
constexpr uint32_t kAfterSendWaitMs = 10;
constexpr qint64 kReadChunk = 1 << 20; // pieces of a large send

} // namespace

bool TServerClient::ServerRequest(TCSDataPacket& packet, bool waitForReply)
{
    // One request at a time: a second one (from a timer or a click during the wait) sends nothing.
    if (FServerTransfer || FPendingCode != 0) {
        packet.Finalize();
        throw EAbort();
    }
    const uint32_t code = CodeOf(packet.dwRequestType);
    const bool change = IsChangeCode(code);
    const QString database = change ? packet.GetPacketText() : QString();
    bool sent = false;
    // A change whose reply could not be read may be on the server or not.
    auto unreadable = [&] {
        if (change && sent && OnChangeReplyUnreadable) OnChangeReplyUnreadable(database, code);
    };
    try {
        if (OnCheckConnection) {
            OnCheckConnection();
        } else if (!csNetwork2->Connected()) {
            FLastServerResult = int32_t(csrNotConnected);
            FLastServerResponse = fl::WinErrorText(fl::WinErrorUnexpNetErr);
            throw EAbort();
        }
        // The outcome is this request's: a failure before any reply must not be read with the
        // result of an earlier one (the policy's 20 after a sign-on, say).
        FLastServerResult = 0;
        FLastServerResponse.clear();
        // A lock carries no values: an edit may begin while its view waits to be read.
        if (OnHoldRequest && code != csGetFile && code != csCloseFile && code != csLockItem && code != csUnlockItem) {
            const QString refusal = OnHoldRequest(packet, code);
            if (!refusal.isEmpty()) {
                packet.Finalize();
                FServerResult = false;
                FLastServerResponse = refusal;
                return false;
            }
        }
        FPendingCode = waitForReply ? code : 0;
        auto clear = qScopeGuard([this] { FPendingCode = 0; });
        FReplyUnreadable = false;
        SendDataPacket(packet);
        sent = true;
        if (waitForReply) GetServerResponse();
        if (FReplyUnreadable) unreadable();
        return !waitForReply || FServerResult;
    } catch (const EAbort&) {
        packet.Finalize();
        throw;
    } catch (const ESocketError&) {
        // A send that failed leaves no usable connection either.
        packet.Finalize();
        FServerResult = false;
        FLastServerResponse = fl::WinErrorText(fl::WinErrorUnexpNetErr);
        if (OnConnectionLost) OnConnectionLost();
        return false;
    } catch (const std::exception& e) {
        packet.Finalize();
        FServerResult = false;
        if (FLastServerResponse.isEmpty()) FLastServerResponse = QString::fromUtf8(e.what());
        unreadable();
        return false;
    }
}

void TServerClient::SendDataPacket(TCSDataPacket& AData)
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

void TServerClient::GetServerResponse()
{
    FServerTransfer = true;
    auto done = qScopeGuard([this] { FServerTransfer = false; });
    if (QCoreApplication::closingDown()) return;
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
        if (OnConnectionLost) OnConnectionLost();
        throw;
    }
}

void TServerClient::ReadWaitingFrames()
{
    TTlsClient& c = *csNetwork2;
    c.CheckForDisconnect(true);
    if (!c.Connected()) throw Exception(QStringLiteral("Disconnected"));
    // Every frame that is waiting now; a TLS record without data (a ticket) is none.
    while (c.Connected() && c.InputWaiting()) GetServerResponse();
}

void TServerClient::QueuePush(TCSDataPacket& APacket)
{
    FPushQueue.push_back(std::move(APacket));
    if (OnPushQueued) OnPushQueued();
}

bool TServerClient::DispatchQueuedPushes()
{
    // A dialog may hold an item that a pushed delete would free: the changes wait for it.
    if (ModalDialogCount() > 0 || FServerTransfer || FPendingCode != 0) return false;
    while (!FPushQueue.empty()) {
        TCSDataPacket packet = std::move(FPushQueue.front());
        FPushQueue.pop_front();
        const QString locked = FLockedObject;
        FLockedObject.clear();
        DispatchServerResponse(packet);
        FLockedObject = locked;
        if (ModalDialogCount() > 0) return false;
    }
    return true;
}

QString TServerClient::LastServerResponse() const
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
