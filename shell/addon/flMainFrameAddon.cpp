// The browser add-ons' bridge below the commands: the pipe server, the transport key, the
// message cipher and the dispatcher.
#include "shell/addon/flAddonCommands.h"
#include "shell/flMainFrame.h"

#include "model/FileFunctions.h"
#include "passkeys/flJson.h"
#include "platform/flHeap.h"
#include "platform/flPipeServer.h"
#include "platform/flWinErrors.h"
#include "services/_langman.h"
#include "services/flUtilities.h"
#include "model/flCipherCore.h"
#include "platform/flRandom.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>

using fl::HPIPE;

namespace {
void ClearWiped(QByteArray& bytes)
{
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// The pipe's message cipher (AES-256-CBC behind an encrypted random first block) with its
// contexts keyed once: setting the key up again for every message costs more than a short
// message's whole encryption. GUI thread only.
class TPipeCipher {
public:
    ~TPipeCipher() { Reset(); }
    // Forgets the key (the contexts wipe their schedules when freed).
    void Reset()
    {
        for (EVP_CIPHER_CTX*& ctx : FCtx) {
            EVP_CIPHER_CTX_free(ctx);
            ctx = nullptr;
        }
        OPENSSL_cleanse(FKey, sizeof FKey);
    }
    // Decrypts the message where it lies (whole blocks; what follows the last one is ignored):
    // the plain text starts 16 bytes in and is plainSize long. False for a message that is not
    // one of this key.
    bool Decrypt(const uint8_t* key, uint8_t* data, int64_t size, int64_t& plainSize)
    {
        const int64_t blocks = size / flcore::kAesBlock - 1;
        if (blocks < 1 || !Keyed(key)) return false;
        uint8_t* body = data + flcore::kAesBlock;
        if (!Run(FCtx[kDecrypt], data, body, blocks * flcore::kAesBlock)) return false;
        uint8_t* last = body + (blocks - 1) * flcore::kAesBlock;
        const int count = flcore::FinalBlockCount(last);
        if (count < 0) {
            OPENSSL_cleanse(last, flcore::kAesBlock);
            return false;
        }
        OPENSSL_cleanse(last + count, size_t(flcore::kAesBlock - count));
        plainSize = (blocks - 1) * flcore::kAesBlock + count;
        return true;
    }
    // Encrypts the plain text that starts 16 bytes into data where it lies; data grows to the
    // stream's size (reserved beforehand, nothing moves).
    bool Encrypt(const uint8_t* key, QByteArray& data)
    {
        if (!Keyed(key) || data.size() < flcore::kAesBlock) return false;
        const int64_t n = data.size() - flcore::kAesBlock;
        const int64_t whole = n / flcore::kAesBlock * flcore::kAesBlock;
        const int remainder = int(n - whole);
        data.resize(qsizetype(flcore::kAesBlock + whole + flcore::kAesBlock));
        auto* p = reinterpret_cast<uint8_t*>(data.data());
        // The final block: the remainder zero-padded, its count in the last byte.
        uint8_t* last = p + flcore::kAesBlock + whole;
        std::memset(last + remainder, 0, size_t(flcore::kAesBlock - remainder));
        last[flcore::kAesBlock - 1] = uint8_t(remainder);
        // The first block: random bytes encrypted on their own; they chain the rest.
        fl::RandomFill(p, flcore::kAesBlock);
        uint8_t chain[flcore::kAesBlock];
        if (!Run(FCtx[kFirst], nullptr, p, flcore::kAesBlock)) return false;
        std::memcpy(chain, p, sizeof chain);
        return Run(FCtx[kEncrypt], chain, p + flcore::kAesBlock, whole + flcore::kAesBlock);
    }

private:
    enum { kFirst, kEncrypt, kDecrypt };
    bool Keyed(const uint8_t* key)
    {
        if (FCtx[0] && CRYPTO_memcmp(FKey, key, sizeof FKey) == 0) return true;
        Reset();
        for (int i = 0; i < 3; ++i) {
            FCtx[i] = EVP_CIPHER_CTX_new();
            const auto* cipher = static_cast<const EVP_CIPHER*>(flcore::FetchAesCipher(32, i != kFirst));
            if (!FCtx[i] || !cipher || EVP_CipherInit_ex2(FCtx[i], cipher, key, nullptr, i == kDecrypt ? 0 : 1, nullptr) != 1) {
                Reset();
                return false;
            }
            EVP_CIPHER_CTX_set_padding(FCtx[i], 0);
        }
        std::memcpy(FKey, key, sizeof FKey);
        return true;
    }
    // Whole blocks in place; iv null keeps the context's (ECB has none).
    static bool Run(EVP_CIPHER_CTX* ctx, const uint8_t* iv, uint8_t* data, int64_t len)
    {
        if (iv && EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv, -1, nullptr) != 1) return false;
        while (len > 0) {
            const int step = int(std::min<int64_t>(len, 1 << 30));
            int out = 0;
            if (EVP_CipherUpdate(ctx, data, &out, data, step) != 1 || out != step) return false;
            data += step;
            len -= step;
        }
        return true;
    }
    EVP_CIPHER_CTX* FCtx[3] = {};
    uint8_t FKey[32] = {};
};

TPipeCipher& PipeCipher()
{
    static TPipeCipher cipher;
    return cipher;
}

// Buffers a message and its reply are worked in, kept from one message to the next: fresh pages
// for a large message cost more than its whole handling. A request handled while another waits
// in a prompt gets buffers of its own.
enum { kRequestBuffer, kReplyBuffer };

QByteArray& KeptBuffer(int which)
{
    static QByteArray buffers[2];
    return buffers[which];
}

class TWorkBuffer {
public:
    explicit TWorkBuffer(int which)
    {
        static bool busy[2] = {};
        FBusy = &busy[which];
        FBuffer = *FBusy ? &FOwn : &KeptBuffer(which);
        FKept = !*FBusy;
        *FBusy = true;
        // One still shared (a reply not yet sent) is let go of, not written over.
        if (!FBuffer->isDetached()) *FBuffer = QByteArray();
        FBuffer->truncate(0);
    }
    ~TWorkBuffer()
    {
        if (FKept) *FBusy = false;
    }
    TWorkBuffer(const TWorkBuffer&) = delete;
    TWorkBuffer& operator=(const TWorkBuffer&) = delete;
    QByteArray& operator*() { return *FBuffer; }

private:
    bool* FBusy;
    bool FKept;
    QByteArray FOwn;
    QByteArray* FBuffer;
};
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
        // Made once, in the private runtime folder; the transport key derives from the pipe's name.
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
        if (!PipeServer1->Active()) PipeServer1->SetActive(true);
    } catch (const std::exception& e) {
        // The client runs on without the bridge.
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
    PipeCipher().Reset();
    for (int i = 0; i < 2; ++i) ClearWiped(KeptBuffer(i));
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
    // Whatever follows the last whole block is no part of the message. Decrypted in a buffer of
    // our own that is wiped afterwards; the plain text is moved to its start, so the request
    // read from it may share it instead of copying long texts out.
    TWorkBuffer buffer(kRequestBuffer);
    QByteArray& work = *buffer;
    const qsizetype whole = Stream.size() / 16 * 16;
    try {
        if (whole > work.capacity()) {
            work.reserve(whole);
            fl::AdviseHugePages(work.constData(), size_t(work.capacity()));
        }
        work.resize(whole);
        if (whole) std::memcpy(work.data(), Stream.constData(), size_t(whole));
        int64_t size = 0;
        if (PipeCipher().Decrypt(FPipeTransportKey.data(), reinterpret_cast<uint8_t*>(work.data()), whole, size)) {
            std::memmove(work.data(), work.constData() + 16, size_t(size));
            OPENSSL_cleanse(work.data() + size, size_t(whole - size));
            work.truncate(qsizetype(size));
            DispatchPipeCommand(work, Pipe);
        }
    } catch (...) {
        // Failed beyond the dispatcher: the host gets no reply.
    }
    // Requests kept beyond the dispatch keep a copy; ours is wiped.
    if (work.isDetached()) {
        if (!work.isEmpty()) OPENSSL_cleanse(work.data(), size_t(work.size()));
        work.truncate(0);
    } else {
        work = QByteArray();
    }
}

void TfrmMain::SendPipeReply(HPIPE Pipe, const QByteArray& ABytes)
{
    if (Pipe == 0 || !PipeServer1) return;
    // Room for block 0 and the final block, so the cipher works in place without moving house.
    QByteArray encrypted;
    encrypted.reserve(ABytes.size() + 32);
    encrypted.append(16, '\0');
    encrypted.append(ABytes);
    if (!PipeCipher().Encrypt(FPipeTransportKey.data(), encrypted)) {
        ClearWiped(encrypted);
        return;
    }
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
        // Anything but a JSON object with a text "cmd" is an invalid function.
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
        // The reply goes to this request's pipe.
        FActivePipe = Pipe;
        TAddonCommands(*this, request).Run(name);
    } catch (const Exception& e) {
        // A failure is answered with its text and its code.
        failed = true;
        error = e.Message();
        code = RequestErrorCode(e);
    } catch (...) {
        FActivePipe = savedPipe;
        request.WipeStrings();
        throw;
    }
    FActivePipe = savedPipe;
    // "error" and "code" come last.
    request.Remove(QStringLiteral("code"));
    if (failed) {
        request.Remove(QStringLiteral("error"));
        request.Add(QStringLiteral("error"), TJsonNode(error));
    }
    request.Add(QStringLiteral("code"), TJsonNode(code));
    if (Pipe == 0 || !PipeServer1) {
        request.WipeStrings();
        return;
    }
    // The text is written behind room for the first block and encrypted where it is, so no copy
    // of the plain reply is made (the cipher overwrites it).
    TWorkBuffer buffer(kReplyBuffer);
    QByteArray& bytes = *buffer;
    bool encrypted = false;
    try {
        const qsizetype room = request.JsonSizeHint() + 48;
        if (room > bytes.capacity()) {
            bytes.reserve(room);
            fl::AdviseHugePages(bytes.constData(), size_t(bytes.capacity()));
        }
        bytes.append(16, '\0');
        request.AppendJson(bytes);
        request.WipeStrings();
        encrypted = PipeCipher().Encrypt(FPipeTransportKey.data(), bytes);
    } catch (...) {
    }
    request.WipeStrings();
    if (!encrypted) {
        ClearWiped(bytes);
        return;
    }
    // Cipher text only from here on; the buffer is kept for the next reply.
    PipeServer1->SendStream(Pipe, bytes);
}
