// Dropbox API version 2: JSON calls on the API host, file content on the content host with the
// call's arguments in a header.
#include "storage/flCloudJson.h"
#include "storage/flCloudStorage.h"

using namespace flcloud;

namespace {
// Expresses the cloud calls as Dropbox requests and copies the answers into TCloudItem objects.
// New entries are addressed by a path from NewPath, existing ones by their id through DropboxPath.
// Calls to the API host carry their arguments as a JSON body, while download and upload put them
// in the Dropbox-API-Arg header. A listing starts with the folder's path and then follows cursors:
// ReadListingPage sets page.More from each answer, and ListingRequest reads it to continue or
// stop.
QByteArray DropboxPath(const QString& path)
{
    // Dropbox accepts a file id in place of a path, so an id "id:abc" gives {"path":"id:abc"} and
    // still finds the item after a rename.
    return (QStringLiteral("{\"path\":") + CloudJsonString(path) + QLatin1Char('}')).toUtf8();
}
} // namespace

TFlDropboxStorage::TFlDropboxStorage() : TFlCloudStorage(cstDropbox, fl::TCloudService::Dropbox)
{
    const TCloudOrigins& o = CloudOrigins();
    BaseAPI = o.DropboxApi + QStringLiteral("/2/");
    ContentAPI = o.DropboxContent + QStringLiteral("/2/");
    FAuthorizationEndpoint = o.DropboxWeb + QStringLiteral("/oauth2/authorize");
    FTokenEndpoint = o.DropboxApi + QStringLiteral("/oauth2/token");
    FRevocationEndpoint = o.DropboxApi + QStringLiteral("/2/auth/token/revoke");
    FListedEntries = "entries";
    FNextPage = "cursor";
}

// Needs no request and creates no folder. FRootFolder keeps the ownership; FAppFolder only points
// to the same item.
TCloudItem* TFlDropboxStorage::GetAppFolder()
{
    // The files lie at the top of what the app sees.
    FAppFolder = FRootFolder.get();
    return FAppFolder;
}

bool TFlDropboxStorage::RefreshAccess()
{
    // A Dropbox sign-in is not renewed silently.
    return false;
}

void TFlDropboxStorage::RevokeToken()
{
    // Without an access token there is nothing to authorize the request with, so only the base
    // step runs.
    if (!Access_Token.isEmpty())
        Guard([this] {
            // No token is put in a body, because Dropbox revokes the one that authorizes the call.
            // It therefore has to go out before the base class ends the sign-in.
            Send({.Method = "POST", .Url = FRevocationEndpoint, .Bare = true});
            return true;
        });
    TFlCloudStorage::RevokeToken();
}

QString TFlDropboxStorage::NewPath(const TCloudItem* folder, const QString& name) const
{
    // The root adds just the leading slash, so "db" becomes "/db"; below a folder whose full path
    // is "/x" it becomes "/x/db".
    if (!folder || folder == FRootFolder.get()) return QStringLiteral("/") + name;
    return folder->GetFullPath() + QStringLiteral("/") + name;
}

TCloudRequest TFlDropboxStorage::Request(TCloudCall call, const TCloudItem* item, const QString& name) const
{
    switch (call) {
    case TCloudCall::TestTokens:
        // Dropbox merely echoes the query, so the tokens are tried without touching a file.
        return {"POST", BaseAPI + QStringLiteral("check/user"), QByteArrayLiteral("{\"query\":\"test\"}")};
    case TCloudCall::CreateFolder:
        // With autorename off, a name already taken is reported as a conflict instead of producing
        // a renamed second folder.
        return {"POST", BaseAPI + QStringLiteral("files/create_folder_v2"),
                (QStringLiteral("{\"path\":") + CloudJsonString(NewPath(item, name)) + QStringLiteral(",\"autorename\":false}"))
                    .toUtf8()};
    case TCloudCall::Download:
        return {.Method = "POST",
                .Url = ContentAPI + QStringLiteral("files/download"),
                .Bare = true,
                .Headers = {{"Dropbox-API-Arg", DropboxPath(item->Id)}}};
    case TCloudCall::Upload: {
        // The overwrite mode serves new and existing files alike, so no child has to be looked up
        // first. The arguments travel in the header because the body is the file itself.
        const QString argument = QStringLiteral("{\"path\":") + CloudJsonString(NewPath(item, name)) +
                                 QStringLiteral(",\"mode\":\"overwrite\",\"autorename\":false,\"mute\":false}");
        return {.Method = "POST",
                .Url = ContentAPI + QStringLiteral("files/upload"),
                .Bare = true,
                .ContentType = "application/octet-stream",
                .Headers = {{"Dropbox-API-Arg", argument.toUtf8()}}};
    }
    case TCloudCall::Delete: return {"POST", BaseAPI + QStringLiteral("files/delete_v2"), DropboxPath(item->Id)};
    }
    return {};
}

bool TFlDropboxStorage::ListingRequest(TCloudItem* folder, TCloudListingPage& page) const
{
    if (page.First) {
        // Dropbox rejects a lone slash as the path of a listing, so the root is sent as a default
        // QString and other folders by their full path.
        const QString path = folder == FRootFolder.get() ? QString() : folder->GetFullPath();
        const QString body = QStringLiteral("{\"include_deleted\":false,\"include_non_downloadable_files\":false,"
                                            "\"include_media_info\":false,\"include_has_explicit_shared_members\":false,"
                                            "\"recursive\":false,\"path\":") +
                             CloudJsonString(path) + QLatin1Char('}');
        page.Request = {"POST", BaseAPI + QStringLiteral("files/list_folder"), body.toUtf8()};
        return true;
    }
    // The flag ends the listing, not the cursor, since Dropbox returns a cursor with the last page
    // as well.
    if (!page.More) return false;
    // More entries were announced but cannot be fetched without a cursor. Throwing keeps a partial
    // listing from passing as complete.
    if (page.Next.isEmpty()) throw BadMember("cursor");
    // The cursor stands for the path and options of the first request, so they are not repeated.
    page.Request = {"POST", BaseAPI + QStringLiteral("files/list_folder/continue"),
                    QStringLiteral("{\"cursor\":%1}").arg(CloudJsonString(page.Next)).toUtf8()};
    return true;
}

QJsonArray TFlDropboxStorage::ReadListingPage(TCloudItem* folder, const QJsonObject& answer, TCloudListingPage& page) const
{
    const QJsonArray entries = TFlCloudStorage::ReadListingPage(folder, answer, page);
    const QJsonValue more = answer.value(u"has_more");
    // A missing or non-boolean has_more counts as false and ends the listing after this page.
    page.More = more.isBool() && more.toBool();
    return entries;
}

void TFlDropboxStorage::ReadListedEntry(TCloudItem* folder, const QJsonObject& entry)
{
    TCloudItem* item = NewChild(folder, Str(entry, "id"), Str(entry, "name"));
    item->SetIsFolder(IsFolderEntry(entry));
    item->Id = Str(entry, "id");
    item->Name = Str(entry, "name");
    // The display path is taken from the answer rather than built from the folder and the name.
    item->Path = Str(entry, "path_display");
    item->LastModified = IsoTime(entry, "client_modified");
    item->Size = Int64(entry, "size");
    item->ContentHash = Str(entry, "content_hash");
}

bool TFlDropboxStorage::IsFolderEntry(const QJsonObject& entry) const
{
    // Dropbox marks the kind of an entry in ".tag"; the leading dot is part of the member name.
    return Str(entry, ".tag").compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0;
}

TCloudItem* TFlDropboxStorage::TakeCreatedFolder(TCloudItem* target, const QJsonObject& answer)
{
    // An answer without a metadata object adds nothing to the tree and returns null, which the
    // caller has to expect.
    if (!answer.value(u"metadata").isObject()) return nullptr;
    const QJsonObject m = answer.value(u"metadata").toObject();
    TCloudItem* item = AddCreatedFolder(target, Str(m, "id"), Str(m, "name"));
    item->Path = Str(m, "path_display");
    return item;
}

TCloudItem* TFlDropboxStorage::TakeStoredFile(TCloudItem* target, TCloudItem* child, const QJsonObject& answer,
                                              const QString& localFileName)
{
    const QString newName = Str(answer, "name"), id = Str(answer, "id"), path = Str(answer, "path_display"),
                  hash = Str(answer, "content_hash");
    // For a new file child comes in null, so the result must replace it before the path and hash
    // are written.
    child = KeepStoredFile(target, child, id, newName, Int64(answer, "size"), localFileName);
    child->Path = path;
    child->ContentHash = hash;
    return child;
}
