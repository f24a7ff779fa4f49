// Server databases: the download into memory, the online and offline opening, the refresh of an
// open database and the notice that a database was closed.
#include "model/FileFunctions.h"
#include "model/flCSDataPacket.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "platform/flExceptions.h"
#include "platform/flFormat.h"
#include "platform/flSysError.h"
#include "platform/flTlsClient.h"
#include "platform/flWipe.h"
#include "server/flManager.h"
#include "server/flManagerLists.h"
#include "server/flServerCodes.h"
#include "server/flServerFrame.h"
#include "services/flProgress.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"

#include <QApplication>
#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <cerrno>

using namespace fl::server;

namespace {

QString ServerFileName(const TCurFile& file) { return QFileInfo(file.LocalFileName).fileName(); }

void WipeServerBytes(QByteArray& bytes)
{
    if (!bytes.isEmpty()) fl::SecureZero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

void TfrmManager::ReadDownloadedDatabase(TCSDataPacket& APacket)
{
    WipeServerBytes(FServerStream);
    const QByteArray info = APacket.GetPacketData2();
    if (!info.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(info, &error);
        if (error.error != QJsonParseError::NoError)
            qDebug().noquote() << QStringLiteral("ReadMetadataForClient: ") + error.errorString();
        else if (doc.isObject() && doc.object().contains(QStringLiteral("mirror_status")))
            FServerInfo.IsReadOnly = doc.object().value(QStringLiteral("mirror_status")).toInt() == 2;
    }
    if (APacket.lpData && APacket.dwDataSize) {
        FServerStream = QByteArray(reinterpret_cast<const char*>(APacket.lpData), qsizetype(APacket.dwDataSize));
        fl::SecureZero(APacket.lpData, APacket.dwDataSize);
    }
}

namespace {

// The download shared by GetFLServerFile and RefreshFile: the progress window up for the wait.
struct TDownloadProgress {
    explicit TDownloadProgress(const QString& text1, const QString& text2)
    {
        ShowProgress(text1, text2, 0, 0); // a bar of no range runs as a marquee
    }
    ~TDownloadProgress() { CloseProgress(); }
};

} // namespace

bool TfrmManager::GetFLServerFile(TCurFile& AFileInfo)
{
    TDownloadProgress progress(fl::Format(Text("IDS_100"), {AFileInfo.RemoteFileName}), Text("IDS_101"));
    UpdateActions();
    try {
        CheckConnection(false);
        TCSDataPacket p = TServerClient::GetFileRequest(ServerFileName(AFileInfo));
        const bool ok = FClient->ServerRequest(p);
        AFileInfo.FLServer = FServerInfo.FLServer;
        AFileInfo.ServerPort = FServerInfo.ServerPort;
        AFileInfo.Key = FServerInfo.Key;
        AFileInfo.AuthType = FServerInfo.AuthType;
        if (!ok) WipeServerBytes(FServerStream);
        return ok;
    } catch (const EAbort&) {
        WipeServerBytes(FServerStream);
        return false;
    } catch (const std::exception& e) {
        WipeServerBytes(FServerStream);
        FClient->SetLastServerResult(0); // the text says it: no server result belongs to this failure
        FClient->SetLastServerResponse(QString::fromUtf8(e.what()));
        CloseProgress();
        MessageDlg(this, QApplication::applicationDisplayName(), FClient->LastServerResponseText(), TDialogIcon::Warning, tcbOk);
        return false;
    }
}

bool TfrmManager::RefreshFile(TCurFile& ACurFile)
{
    if (ACurFile.Offline) return false;
    TDownloadProgress progress(fl::Format(Text("IDS_100"), {ACurFile.RemoteFileName}), Text("IDS_101"));
    UpdateActions();
    try {
        CheckConnection(false);
        WipeServerBytes(FServerStream);
        TCSDataPacket p = TServerClient::GetFileRequest(ServerFileName(ACurFile));
        const bool ok = FClient->ServerRequest(p);
        ACurFile.FLServer = FServerInfo.FLServer;
        ACurFile.ServerPort = FServerInfo.ServerPort;
        if (!ok) WipeServerBytes(FServerStream);
        // Read again: its changes may go out.
        else FStaleDatabases.removeAll(ServerFileName(ACurFile).toLower());
        return ok;
    } catch (const std::exception& e) {
        WipeServerBytes(FServerStream);
        if (!dynamic_cast<const EAbort*>(&e)) {
            FClient->SetLastServerResult(0);
            FClient->SetLastServerResponse(QString::fromUtf8(e.what()));
        }
        return false;
    }
}

std::unique_ptr<TPassFile> TfrmManager::ReadServerStream(const TKey256& AKey)
{
    auto wipe = qScopeGuard([this] { WipeServerBytes(FServerStream); });
    if (FServerStream.isEmpty()) throw Exception(Text("IDS_145"));
    QBuffer buffer(&FServerStream);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<TPassFile> db;
    try {
        db = LoadPassFileFromStream(buffer, AKey);
    } catch (const EInvalidPassword&) {
        throw; // a key that does not fit says so
    } catch (const EAbort&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // The server sends what it stored: bytes that do not read as a database were damaged on
        // the way, which the loader's own text (a Base64 character, a version) would not say.
        const TTlsClient& c = FClient->TcpClient();
        throw EServerReplyUnreadable(
            fl::Format(Text("strsServerReplyUnreadable"), {c.Host + QLatin1Char(':') + QString::number(c.Port)}));
    }
    // The header names whoever last wrote the file for the server (often nobody).
    if (const QString user = SignedOnUserName(); !user.isEmpty()) db->ServerUser = user;
    return db;
}

QString TfrmManager::SignedOnUserName() const
{
    if (!FServerInfo.ServerUser.isEmpty()) return FServerInfo.ServerUser;
    return FClient->ServerUser().Name;
}

std::unique_ptr<TPassFile> TfrmManager::OpenOnlineFile(TCurFile& AFileInfo)
{
    auto wipe = qScopeGuard([this] { WipeServerBytes(FServerStream); });
    if (FServerStream.isEmpty()) throw Exception(Text("IDS_145"));
    // The record takes the settings of the file's header.
    {
        QBuffer buffer(&FServerStream);
        buffer.open(QIODevice::ReadOnly);
        AFileInfo.GetInfoFromStream(buffer);
    }
    // The header names whatever server the file was last written for (often none): the record is
    // of the session's server, which is what pushes are matched against.
    AFileInfo.FLServer = FServerInfo.FLServer;
    AFileInfo.ServerPort = FServerInfo.ServerPort;
    AFileInfo.FileType = QFileInfo(AFileInfo.LocalFileName).suffix().compare(QLatin1String("frld"), Qt::CaseInsensitive) == 0
                             ? ftFRLD
                             : ftFRLE;
    // Keyed from the session's sign-on.
    AFileInfo.AuthType = FServerInfo.AuthType;
    UpdateServerKey(AFileInfo);
    // A mirror server takes no changes.
    if (FServerInfo.IsReadOnly) AFileInfo.IsReadOnly = true;
    std::unique_ptr<TPassFile> db = ReadServerStream(AFileInfo.Key);
    db->FLServer = FServerInfo.FLServer;
    db->ServerPort = FServerInfo.ServerPort;
    if (AFileInfo.ServerUser.isEmpty()) AFileInfo.ServerUser = db->ServerUser;
    return db;
}

std::unique_ptr<TPassFile> TfrmManager::OpenOfflineFile(TCurFile& AFileInfo)
{
    if (!QFileInfo::exists(AFileInfo.LocalFileName)) throw Exception(fl::SysErrorMessage(ENOENT));
    if (DetectFileType(AFileInfo.LocalFileName) != ftFRLE) throw Exception(Text("IDS_21"));
    AFileInfo.FileType = ftFRLE;
    AFileInfo.GetInfoFromFile(AFileInfo.LocalFileName);
    AFileInfo.Offline = true;
    AFileInfo.AuthType = FServerInfo.AuthType;
    UpdateServerKey(AFileInfo);
    return LoadPassFileFromZipFile(AFileInfo.LocalFileName, AFileInfo.Key);
}

void TfrmManager::CloseFile(const TCurFile& ACurFile)
{
    if (!FClient->TcpClient().Connected()) return;
    TCSDataPacket p = TServerClient::CloseFileRequest(ServerFileName(ACurFile));
    try {
        FClient->ServerRequest(p, false);
    } catch (...) {
        // Announced only; a busy or lost connection leaves it to the server's clean-up.
    }
}

void TfrmManager::SelectOfflineFile(const QString& AFileName)
{
    if (!vtServerFiles) return;
    TFileListModel* model = ModelOf(vtServerFiles);
    for (int row = 0; row < model->rowCount(); ++row) {
        const TNodeFile* node = model->Node(row);
        if (node && node->Name.compare(AFileName, Qt::CaseInsensitive) == 0) {
            vtServerFiles->setCurrentIndex(model->index(row, 0));
            vtServerFiles->setFocus();
            return;
        }
    }
}

void TfrmManager::OpenOfflineServerCopy(const QString& fileName)
{
    SetServerOffline(true);
    SelectLocation(LocationIdServer);
    SelectOfflineFile(QFileInfo(fileName).fileName());
    const TNodeFile* node = vtServerFiles ? ModelOf(vtServerFiles)->Node(vtServerFiles->currentIndex().row()) : nullptr;
    if (!node || node->Name.compare(QFileInfo(fileName).fileName(), Qt::CaseInsensitive) != 0)
        throw Exception(fl::SysErrorMessage(ENOENT));
    OpenSelectedFile(vtServerFiles);
}
