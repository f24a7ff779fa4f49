// The browser add-ons' bridge below the commands: the pipe server, the transport key, the
// message cipher and the dispatcher.
#include "shell/addon/flAddonCommands.h"
#include "shell/flMainFrame.h"

#include "model/FileFunctions.h"
#include "passkeys/flJson.h"
#include "platform/flPipeServer.h"
#include "platform/flWinErrors.h"
#include "services/_langman.h"
#include "services/flUtilities.h"

#include <openssl/crypto.h>

using fl::HPIPE;

namespace {
void ClearWiped(QByteArray& bytes)
{
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}
} // namespace

QString& TfrmMain::PipeFolderProbe()
{
    static QString folder;
    return folder;
}

std::function<void(const QString& text)>& TfrmMain::PipeNotificationProbe()
{
    static std::function<void(const QString&)> probe;
    return probe;
}

void TfrmMain::StartPipeServer()
{
    try {
        // 1.
        if (!PipeServer1) {
            PipeServer1 = new fl::TPipeServer(this);
            const QString folder = PipeFolderProbe().isEmpty() ? GetRuntimeFolder() : PipeFolderProbe();
            if (folder.isEmpty()) throw fl::EPipeError(QStringLiteral("No private runtime folder for the add-on pipe."));
            PipeServer1->SetFolder(folder);
            PipeServer1->SetPipeName(GetPipeName());
            PipeServer1->OnPipeMessage = [this](HPIPE pipe, const QByteArray& message) {
                ReceivePipeMessage(pipe, message);
            };
            LMDKeyFromPassword(FPipeTransportKey.data(), int(FPipeTransportKey.size()), PipeServer1->PipeName());
        }
        // 2.
        if (!PipeServer1->Active()) PipeServer1->SetActive(true);
    } catch (const std::exception& e) {
        // 3. The client runs on without the bridge.
        const QString text = QString::fromUtf8(e.what());
        if (PipeNotificationProbe()) PipeNotificationProbe()(text);
        else if (dmStorage) dmStorage->ShowDesktopNotification(text);
        StopPipeServer();
    }
}

void TfrmMain::StopPipeServer()
{
    if (!PipeServer1) return;
    fl::TPipeServer* server = std::exchange(PipeServer1, nullptr);
    OPENSSL_cleanse(FPipeTransportKey.data(), FPipeTransportKey.size());
    try {
        server->SetActive(false);
    } catch (...) {
        server->OnPipeMessage = nullptr;
        server->deleteLater();
        throw;
    }
    server->OnPipeMessage = nullptr;
    // Later: this may run inside a message the server is handing over.
    server->deleteLater();
}

void TfrmMain::ReceivePipeMessage(HPIPE Pipe, const QByteArray& Stream)
{
    // Whatever follows the last whole block is no part of the message. Decrypted in place, in a
    // buffer of our own that is wiped afterwards.
    QByteArray work(Stream.constData(), Stream.size() / 16 * 16);
    try {
        int64_t offset = 0;
        int64_t size = 0;
        AESDecryptInPlace(work.data(), work.size(), FPipeTransportKey.data(), int(FPipeTransportKey.size()), etAES_CBC,
                          offset, size);
        DispatchPipeCommand(QByteArray::fromRawData(work.constData() + offset, qsizetype(size)), Pipe);
    } catch (...) {
        // Undecryptable or failed beyond the dispatcher: the host gets no reply.
    }
    ClearWiped(work);
}

void TfrmMain::SendPipeReply(HPIPE Pipe, const QByteArray& ABytes)
{
    if (Pipe == 0 || !PipeServer1) return;
    // Room for block 0 and the final block, so the cipher works in place without moving house.
    QByteArray encrypted;
    encrypted.reserve(ABytes.size() + 32);
    encrypted.append(ABytes);
    AESEncryptInPlace(encrypted, FPipeTransportKey.data(), int(FPipeTransportKey.size()), etAES_CBC);
    // A host that went away loses its reply.
    PipeServer1->SendStream(Pipe, encrypted);
}

void TfrmMain::DispatchPipeCommand(const QByteArray& Data, HPIPE Pipe)
{
    // A request served while another one waits in a prompt must not take over the first one's
    // pipe.
    const HPIPE savedPipe = FActivePipe;
    TJsonNode request = TJsonNode::Object();
    int code = 200;
    QString error;
    bool failed = false;
    try {
        // 1. and 2.
        try {
            request = TJsonNode::Parse(Data);
        } catch (const EJSONException&) {
            request = TJsonNode::Object();
            throw Exception(fl::WinErrorText(fl::WinErrorInvalidFunction));
        }
        if (request.GetKind() != TJsonNode::jkObject) {
            request = TJsonNode::Object();
            throw Exception(fl::WinErrorText(fl::WinErrorInvalidFunction));
        }
        const TJsonNode* cmd = request.Find(QStringLiteral("cmd"));
        if (!cmd || !cmd->IsString()) throw Exception(fl::WinErrorText(fl::WinErrorInvalidFunction));
        const QString name = cmd->AsString();
        // 3. and 4.
        FActivePipe = Pipe;
        TAddonCommands(*this, request).Run(name);
    } catch (const Exception& e) {
        // 5.
        failed = true;
        error = e.Message();
        code = RequestErrorCode(e);
    } catch (...) {
        FActivePipe = savedPipe;
        request.WipeStrings();
        throw;
    }
    FActivePipe = savedPipe;
    // 6. "error" and "code" come last.
    request.Remove(QStringLiteral("code"));
    if (failed) {
        request.Remove(QStringLiteral("error"));
        request.Add(QStringLiteral("error"), TJsonNode(error));
    }
    request.Add(QStringLiteral("code"), TJsonNode(code));
    QByteArray bytes = request.ToJson();
    request.WipeStrings();
    if (Pipe != 0 && PipeServer1 && bytes.capacity() >= bytes.size() + 32) {
        // The text has room for the two extra blocks: encrypted where it is, so no copy of the
        // plain reply is made (the cipher overwrites it).
        AESEncryptInPlace(bytes, FPipeTransportKey.data(), int(FPipeTransportKey.size()), etAES_CBC);
        PipeServer1->SendStream(Pipe, bytes);
        bytes.clear();
        return;
    }
    SendPipeReply(Pipe, bytes);
    ClearWiped(bytes);
}
