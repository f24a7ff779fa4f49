// Google Drive API version 3: REST resources, media and multipart uploads.
#include "storage/flCloudJson.h"
#include "storage/flCloudStorage.h"

using namespace flcloud;

namespace {
// Maps the cloud calls to Google Drive requests and takes the stored file's data from the answer.
// Drive works with ids rather than paths, and FolderReference gives the parent's id for creating,
// uploading and listing. Request picks between replacing a known child and creating a new file.
// Listing repeats one query with the token of the previous page until no token is left, and
// TakeStoredFile depends on the fields that the upload URLs ask for.
const QString kFolderType = QStringLiteral("application/vnd.google-apps.folder");
// Drive answers a request with a few default fields (no size, no time) unless it is asked for more.
const QString kFileFields = QStringLiteral("&fields=id,name,size,modifiedTime");
}

TFlGoogleDriveStorage::TFlGoogleDriveStorage() : TFlCloudStorage(cstGoogleDrive, fl::TCloudService::GoogleDrive)
{
    const TCloudOrigins& o = CloudOrigins();
    BaseAPI = o.GoogleApis + QStringLiteral("/drive/v3/");
    UploadAPI = o.GoogleApis + QStringLiteral("/upload/drive/v3/");
    FAuthorizationEndpoint = o.GoogleAccounts + QStringLiteral("/o/oauth2/v2/auth");
    FTokenEndpoint = o.GoogleOAuth + QStringLiteral("/token");
    FRevocationEndpoint = o.GoogleOAuth + QStringLiteral("/revoke");
    // This scope covers only files the app created or the user opened with it, so a listing does
    // not show the rest of the drive.
    FScopes << QStringLiteral("https://www.googleapis.com/auth/drive.file");
    // The refresh token of Google lives on unchanged.
    FKeepRefreshToken = true;
    FListedEntries = "files";
    FNextPage = "nextPageToken";
    FListedTime = "modifiedTime";
}

QString TFlGoogleDriveStorage::FolderReference(const TCloudItem* item) const
{
    // Drive accepts "root" as an alias for the top folder's id. Null items and items without an id
    // fall back to it.
    if (!item || item == FRootFolder.get() || item->Id.isEmpty()) return QStringLiteral("root");
    return item->Id;
}

TCloudRequest TFlGoogleDriveStorage::Request(TCloudCall call, const TCloudItem* item, const QString& name) const
{
    switch (call) {
    case TCloudCall::TestTokens: return {"GET", BaseAPI + QStringLiteral("about/?fields=user")};
    case TCloudCall::CreateFolder:
        // A Drive folder is a file resource with a special MIME type, which is also how
        // IsFolderEntry recognises one.
        return {"POST", BaseAPI + QStringLiteral("files"),
                (QStringLiteral("{\"name\":") + CloudJsonString(name) + QStringLiteral(",\"mimeType\":") +
                 CloudJsonString(kFolderType) + QStringLiteral(",\"parents\":[") + CloudJsonString(FolderReference(item)) +
                 QStringLiteral("]}"))
                    .toUtf8()};
    case TCloudCall::Download:
        // Without alt=media Drive would answer with the file's metadata instead of its content.
        return {"GET", BaseAPI + QStringLiteral("files/") + item->Id + QStringLiteral("?alt=media")};
    case TCloudCall::Upload: {
        // Drive allows several files of the same name in one folder, so posting again would add a
        // duplicate. A child known by that name is therefore patched by id, with the content alone
        // as the body.
        if (const TCloudItem* child = item->SubItems()->FindByName(name))
            return {.Method = "PATCH",
                    .Url = UploadAPI + QStringLiteral("files/") + child->Id + QStringLiteral("?uploadType=media") + kFileFields,
                    .Bare = true,
                    .ContentType = "application/octet-stream"};
        // The name and parent of a new file go in a JSON part of their own; the content is not
        // added here.
        fl::HttpMimePart metadata;
        metadata.Name = "metadata";
        metadata.ContentType = "application/json";
        metadata.Data = (QStringLiteral("{\"name\":") + CloudJsonString(name) + QStringLiteral(",\"parents\":[") +
                         CloudJsonString(FolderReference(item)) + QStringLiteral("]}"))
                            .toUtf8();
        return {.Method = "POST",
                .Url = UploadAPI + QStringLiteral("files?uploadType=multipart") + kFileFields,
                .Bare = true,
                .Form = true,
                .Parts = {metadata}};
    }
    // One URL serves files and folders. Drive deletes past the trash, and a folder takes its
    // contents with it.
    case TCloudCall::Delete: return {"DELETE", BaseAPI + QStringLiteral("files/") + item->Id};
    }
    return {};
}

bool TFlGoogleDriveStorage::ListingRequest(TCloudItem* folder, TCloudListingPage& page) const
{
    // The first page is always requested; after that an empty token means the previous page was
    // the last.
    if (!page.First && page.Next.isEmpty()) return false;
    // Drive also lists trashed files unless the query excludes them.
    const QString query = QStringLiteral("'") + FolderReference(folder) + QStringLiteral("' in parents and trashed=false");
    // The fields value must keep nextPageToken: without it Drive would omit the token and the
    // listing would stop after one page.
    QString url = BaseAPI + QStringLiteral("files?q=") + CloudURLEncode(query) + QStringLiteral("&fields=") +
                  CloudURLEncode(QStringLiteral("nextPageToken,files(id,name,mimeType,size,modifiedTime)")) +
                  QStringLiteral("&pageSize=100");
    // The token is added to the unchanged query, as Drive expects the same parameters on each
    // page.
    if (!page.Next.isEmpty()) url += QStringLiteral("&pageToken=") + CloudURLEncode(page.Next);
    page.Request = {"GET", url};
    return true;
}

bool TFlGoogleDriveStorage::IsFolderEntry(const QJsonObject& entry) const
{
    return Str(entry, "mimeType") == kFolderType;
}

TCloudItem* TFlGoogleDriveStorage::TakeStoredFile(TCloudItem* target, TCloudItem* child, const QJsonObject& answer,
                                                  const QString& localFileName)
{
    // A new version keeps the name it had.
    const QString id = Str(answer, "id"), newName = child ? QString() : Str(answer, "name");
    // For a known child newName is empty even though the answer carries a name, so only a new file
    // passes one on.
    child = KeepStoredFile(target, child, id, newName, Int64(answer, "size"), localFileName);
    // The time is in the answer only because both upload URLs end with kFileFields.
    child->LastModified = IsoTime(answer, "modifiedTime");
    return child;
}
