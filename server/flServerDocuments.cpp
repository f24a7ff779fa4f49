// The documents of server entries, the import request, the print and export announcements and
// the reason prompts that go before deleting, printing and exporting.
#include "model/flCSDataPacket.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "server/flConfirmReason.h"
#include "server/flManager.h"
#include "server/flServerCodes.h"
#include "shell/flMainFrame.h"

#include <QBuffer>
#include <QFileDevice>
#include <QFileInfo>
#include <QScopeGuard>

using namespace fl::server;

namespace {

QString DocumentDbName(const TCurFile& file) { return QFileInfo(file.LocalFileName).fileName(); }

// Empties a caller's stream before a download is written into it.
bool EmptyStream(QIODevice& stream)
{
    // The old bytes are overwritten before they are dropped, since clearing the array alone would
    // leave a previous document in freed memory.
    if (auto* buffer = qobject_cast<QBuffer*>(&stream)) {
        QByteArray& bytes = buffer->buffer();
        if (!bytes.isEmpty()) fl::SecureZero(bytes.data(), size_t(bytes.size()));
        bytes.clear();
        return buffer->seek(0);
    }
    // Resizing a file does not move its position, so the seek is needed as well; a failure of
    // either step gives false.
    if (auto* file = qobject_cast<QFileDevice*>(&stream)) return file->resize(0) && file->seek(0);
    // Any other device is only rewound, not shortened. A sequential one cannot seek, which gives
    // false and ends the download.
    return stream.seek(0);
}

bool ActiveReasonDelete()
{
    // Without an active view or an open database the answer is false.
    IDatabaseView* view = ActiveView();
    TPassFile* db = view ? view->Database() : nullptr;
    return db && db->ReasonDelete;
}

} // namespace

// Fills the stream that LoadDocument left in FBufferStream. Each failure raises EAbort, the silent
// exception, which shows no message of its own.
void TfrmManager::ReadDownloadedDocument(TCSDataPacket& APacket)
{
    if (APacket.dwResult != csrOk || !FindServerFrame(APacket.GetPacketText())) throw EAbort();
    // No LoadDocument is waiting, so the content is dropped without an error.
    if (!FBufferStream) return;
    if (!EmptyStream(*FBufferStream)) throw EAbort();
    const qint64 size = qint64(APacket.dwDataSize);
    // An empty document skips the write, so lpData is not touched when there is no data; 0 written
    // of 0 passes the check below.
    const qint64 written = size ? FBufferStream->write(reinterpret_cast<const char*>(APacket.lpData), size) : 0;
    // Covers a short write as well as the -1 that write returns on an error.
    if (written < size) throw EAbort();
    // The caller reads from the start, not from where the write ended.
    FBufferStream->seek(0);
}

bool TfrmManager::CreateDocument(const TCurFile& ACurFile, TInfo2Item* AItem, QIODevice& ADataStream)
{
    // A missing entry is refused even offline, before the offline case reports success.
    if (!AItem) return false;
    // Offline the document goes with the posting of the offline changes.
    if (ACurFile.Offline) return true;
    // The content of an entry whose dialog read the server's copy after a reconnect may go.
    FChangeReadAgain = ChangeWasReadAgain(ACurFile, AItem->FingerPrint());
    // The permission holds for this one request: it is taken back on success, failure and
    // exception alike.
    auto pass = qScopeGuard([this] { FChangeReadAgain = false; });
    try {
        return ControllerRequest(TServerClient::CreateDocumentRequest(DocumentDbName(ACurFile), *AItem, ADataStream));
    } catch (...) {
        // Callers see false whatever was raised; the exception goes no further.
        FClient->SetServerResult(false);
        return false;
    }
}

bool TfrmManager::LoadDocument(const TCurFile& ACurFile, TInfo2Item* AItem, QIODevice& ADataStream)
{
    // Unlike CreateDocument, an offline file gives false here, because nothing was put into the
    // stream.
    if (!AItem || ACurFile.Offline) return false;
    // Borrowed, not owned. It must be set before the request, as ReadDownloadedDocument writes
    // through it, and reset on every exit so that no later reply reaches a stream that is gone.
    FBufferStream = &ADataStream;
    auto release = qScopeGuard([this] { FBufferStream = nullptr; });
    try {
        return ControllerRequest(TServerClient::LoadDocumentRequest(DocumentDbName(ACurFile), *AItem));
    } catch (...) {
        FClient->SetServerResult(false);
        return false;
    }
}

bool TfrmManager::MakeImport(const TCurFile& ACurFile, TInfo2Items* ACollection, TInfo2Item* AParentItem)
{
    if (!ACollection || ACurFile.Offline) return false;
    try {
        return ControllerRequest(TServerClient::ImportRequest(DocumentDbName(ACurFile), *ACollection, AParentItem));
    } catch (...) {
        FClient->SetServerResult(false);
        return false;
    }
}

namespace {

// The announcement goes ahead whatever the server answered; only a lost session refuses.
bool Announce(TfrmManager& m, uint32_t ACode, const TCurFile& ACurFile, const QString& AReason)
{
    // Offline nothing is sent and the action may go ahead.
    if (ACurFile.Offline) return true;
    TCSDataPacket p = TServerClient::AnnouncementRequest(ACode, DocumentDbName(ACurFile), AReason);
    try {
        m.CheckConnection(false);
        m.Client().ServerRequest(p);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

bool TfrmManager::StartPrinting(const TCurFile& ACurFile, const QString& AReason)
{
    return Announce(*this, csStartPrinting, ACurFile, AReason);
}

bool TfrmManager::StartExport(const TCurFile& ACurFile, const QString& AReason)
{
    return Announce(*this, csStartExport, ACurFile, AReason);
}

int TfrmManager::AskDeleteReason(const QString& ACaption, QString& AReason)
{
    // The flag follows the active database's ReasonDelete, while printing and exporting pass a
    // fixed true.
    return TfrmConfirmReason::Ask(TConfirmReasonMode::Delete, ActiveReasonDelete(), ACaption, AReason);
}

int TfrmManager::AskDeleteGroupReason(const QString& ACaption, QString& AReason)
{
    return TfrmConfirmReason::Ask(TConfirmReasonMode::RecycleBin, ActiveReasonDelete(), ACaption, AReason);
}

int TfrmManager::AskPrintReason(const QString& ACaption, QString& AReason)
{
    return TfrmConfirmReason::Ask(TConfirmReasonMode::Print, true, ACaption, AReason);
}

int TfrmManager::AskExportReason(const QString& ACaption, QString& AReason)
{
    return TfrmConfirmReason::Ask(TConfirmReasonMode::Export, true, ACaption, AReason);
}
