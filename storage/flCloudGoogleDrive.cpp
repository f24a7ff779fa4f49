// Google Drive API version 3: REST resources, media and multipart uploads.
#include "storage/flCloudJson.h"
#include "services/_langman.h"
#include "storage/flCloudStorage.h"

#include <QScopeGuard>

using namespace flcloud;

namespace {
const QString kFolderType = QStringLiteral("application/vnd.google-apps.folder");
// Drive answers a request with a few default fields (no size, no time) unless it is asked for more.
const QString kFileFields = QStringLiteral("&fields=id,name,size,modifiedTime");
}

TFlGoogleDriveStorage::TFlGoogleDriveStorage()
{
    const TCloudOrigins& o = CloudOrigins();
    BaseAPI = o.GoogleApis + QStringLiteral("/drive/v3/");
    UploadAPI = o.GoogleApis + QStringLiteral("/upload/drive/v3/");
    const fl::TCloudRegistration& reg = fl::CloudRegistration(fl::TCloudService::GoogleDrive);
    ClientId = reg.ClientId;
    ClientSecret = reg.ClientSecret;
    RedirectURI = reg.RedirectURI;
    CallbackURI = reg.CallbackURI;
    FAuthorizationEndpoint = o.GoogleAccounts + QStringLiteral("/o/oauth2/v2/auth");
    FTokenEndpoint = o.GoogleOAuth + QStringLiteral("/token");
    FRevocationEndpoint = o.GoogleOAuth + QStringLiteral("/revoke");
    FScopes << QStringLiteral("https://www.googleapis.com/auth/drive.file");
}

QString TFlGoogleDriveStorage::GetAuthorizeURL()
{
    return TFlCloudStorage::GetAuthorizeURL();
}

QString TFlGoogleDriveStorage::FolderReference(const TCloudItem* item) const
{
    if (!item || item == FRootFolder.get() || item->Id.isEmpty()) return QStringLiteral("root");
    return item->Id;
}

bool TFlGoogleDriveStorage::TestTokens()
{
    return TestTokensWith("GET", BaseAPI + QStringLiteral("about/?fields=user"));
}

bool TFlGoogleDriveStorage::RefreshAccess()
{
    // The refresh token of Google lives on unchanged.
    return RefreshWithClientSecret(true);
}

void TFlGoogleDriveStorage::RevokeToken()
{
    TFlCloudStorage::RevokeToken();
}

bool TFlGoogleDriveStorage::ListFolder(TCloudItem* folder)
{
    return Guard([&] {
        BeginListing(folder);
        auto end = qScopeGuard([&] { EndListing(folder); });
        PrepareRequest();
        const QString query = QStringLiteral("'") + FolderReference(folder) + QStringLiteral("' in parents and trashed=false");
        QString pageToken;
        do {
            NextListingPage();
            QString url = BaseAPI + QStringLiteral("files?q=") + CloudURLEncode(query) + QStringLiteral("&fields=") +
                          CloudURLEncode(QStringLiteral("nextPageToken,files(id,name,mimeType,size,modifiedTime)")) +
                          QStringLiteral("&pageSize=100");
            if (!pageToken.isEmpty()) url += QStringLiteral("&pageToken=") + CloudURLEncode(pageToken);
            const QJsonObject answer = ParseAnswer(Send("GET", url));
            const QJsonArray files = Array(answer, "files");
            pageToken = Str(answer, "nextPageToken");
            for (const QJsonValue& v : files) {
                if (!v.isObject()) continue;
                const QJsonObject f = v.toObject();
                TCloudItem* item = NewChild(folder, Str(f, "id"), Str(f, "name"));
                item->SetIsFolder(Str(f, "mimeType") == kFolderType);
                item->Id = Str(f, "id");
                item->Name = Str(f, "name");
                item->Size = Int64(f, "size");
                item->LastModified = IsoTime(f, "modifiedTime");
            }
        } while (!pageToken.isEmpty());
        return true;
    });
}

TCloudItem* TFlGoogleDriveStorage::CreateFolder(TCloudItem* target, const QString& name)
{
    return GuardItem([&]() -> TCloudItem* {
        if (!target || !target->SubItems()) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        PrepareRequest();
        const QString body = QStringLiteral("{\"name\":") + CloudJsonString(name) + QStringLiteral(",\"mimeType\":") +
                             CloudJsonString(kFolderType) + QStringLiteral(",\"parents\":[") +
                             CloudJsonString(FolderReference(target)) + QStringLiteral("]}");
        const QJsonObject answer = ParseAnswer(Send("POST", BaseAPI + QStringLiteral("files"), body.toUtf8()));
        return AddCreatedFolder(target, Str(answer, "id"), Str(answer, "name"));
    });
}

bool TFlGoogleDriveStorage::Download(TCloudItem* item, const QString& localFileName)
{
    return Guard([&] {
        if (!item) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        if (item->IsFolder()) throw Exception(LangText("TFlCloudStorage", "txtCannotDownloadFolder"));
        PrepareRequest();
        Receive("GET", BaseAPI + QStringLiteral("files/") + item->Id + QStringLiteral("?alt=media"), QByteArray(),
                localFileName);
        return true;
    });
}

TCloudItem* TFlGoogleDriveStorage::Upload(TCloudItem* target, const QString& localFileName)
{
    return GuardItem([&]() -> TCloudItem* {
        if (!target || !target->SubItems()) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        RemoveHeaders();
        SetHeader("Authorization", QStringLiteral("Bearer ") + Access_Token);
        const QString name = LocalName(localFileName);
        TCloudItem* child = target->SubItems()->FindByName(name);
        if (child) {
            SetContentType("application/octet-stream");
            const QJsonObject answer = ParseAnswer(
                SendFile("PATCH", UploadAPI + QStringLiteral("files/") + child->Id + QStringLiteral("?uploadType=media") + kFileFields,
                         localFileName));
            const QString id = Str(answer, "id");
            const int64_t size = Int64(answer, "size");
            if (id.isEmpty()) throw BadMember("id");
            CheckUploadedSize(localFileName, size);
            child->Id = id;
            child->Size = size;
            child->LastModified = IsoTime(answer, "modifiedTime");
            return child;
        }
        fl::HttpMimePart metadata;
        metadata.Name = "metadata";
        metadata.ContentType = "application/json";
        metadata.Data = (QStringLiteral("{\"name\":") + CloudJsonString(name) + QStringLiteral(",\"parents\":[") +
                         CloudJsonString(FolderReference(target)) + QStringLiteral("]}"))
                            .toUtf8();
        fl::HttpMimePart file;
        file.Name = "file";
        file.FileName = localFileName;
        file.RemoteName = name.toUtf8();
        const QJsonObject answer =
            ParseAnswer(SendForm("POST", UploadAPI + QStringLiteral("files?uploadType=multipart") + kFileFields, {metadata, file}));
        const QString id = Str(answer, "id"), newName = Str(answer, "name");
        const int64_t size = Int64(answer, "size");
        if (id.isEmpty()) throw BadMember("id");
        CheckUploadedSize(localFileName, size);
        child = target->SubItems()->Add();
        child->Name = newName;
        child->Id = id;
        child->Size = size;
        child->LastModified = IsoTime(answer, "modifiedTime");
        return child;
    });
}

bool TFlGoogleDriveStorage::Delete(TCloudItem* item)
{
    return Guard([&] {
        if (!item) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        PrepareRequest();
        Send("DELETE", BaseAPI + QStringLiteral("files/") + item->Id);
        return true;
    });
}
