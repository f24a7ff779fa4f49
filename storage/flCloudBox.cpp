// Box API 2.0; uploads on the upload host as multipart forms.
#include "storage/flCloudJson.h"
#include "storage/flCloudStorage.h"

using namespace flcloud;

// Turns the generic cloud calls into Box requests and reads Box's answers back into the TCloudItem
// tree. Request and ListingRequest only describe a request, while RevokeToken also sends one
// itself. Box addresses everything by id, so FolderId and NewItem supply the parent id wherever
// something is created. A listing alternates between two methods: ListingRequest asks for the page
// at page.Offset, ReadListingPage stores page.Total from the answer, and the next ListingRequest
// compares the two to decide whether to go on.
TFlBoxStorage::TFlBoxStorage() : TFlCloudStorage(cstBox, fl::TCloudService::Box)
{
    const TCloudOrigins& o = CloudOrigins();
    BaseAPI = o.BoxApi + QStringLiteral("/2.0/");
    UploadAPI = o.BoxUpload + QStringLiteral("/api/2.0/");
    FAuthorizationEndpoint = o.BoxAccount + QStringLiteral("/api/oauth2/authorize");
    FTokenEndpoint = o.BoxApi + QStringLiteral("/oauth2/token");
    FRevocationEndpoint = o.BoxApi + QStringLiteral("/oauth2/revoke");
    // ListingRequest has to name the same member in its fields list, because Box leaves out fields
    // that were not asked for.
    FListedTime = "modified_at";
}

QString TFlBoxStorage::GetAuthorizeURL()
{
    // Nothing separates the redirect_uri value from AuthorizationExtras(), so a non-empty extra
    // has to begin with its own ampersand.
    return FAuthorizationEndpoint + QStringLiteral("?client_id=") + CloudURLEncode(ClientId) +
           QStringLiteral("&response_type=code") + QStringLiteral("&redirect_uri=") + CloudURLEncode(RedirectURI) +
           AuthorizationExtras();
}

QString TFlBoxStorage::FolderId(const TCloudItem* item) const
{
    // Box gives the root folder the id 0. A null item and an item without an id are also taken as
    // the root, so an unknown parent places new entries there.
    if (!item || item == FRootFolder.get() || item->Id.isEmpty()) return QStringLiteral("0");
    return item->Id;
}

QByteArray TFlBoxStorage::NewItem(const TCloudItem* target, const QString& name) const
{
    // No quotes are written around the two values, so CloudJsonString has to deliver them quoted.
    // A folder "a" below the root becomes {"name":"a","parent":{"id":"0"}}.
    return (QStringLiteral("{\"name\":") + CloudJsonString(name) + QStringLiteral(",\"parent\":{\"id\":") +
            CloudJsonString(FolderId(target)) + QStringLiteral("}}"))
        .toUtf8();
}

void TFlBoxStorage::RevokeToken()
{
    if (!FRevocationEndpoint.isEmpty() && (!Access_Token.isEmpty() || !Refresh_Token.isEmpty())) {
        try {
            RemoveHeaders();
            SetContentType("application/x-www-form-urlencoded");
            const QString body = QStringLiteral("client_id=") + CloudURLEncode(ClientId) +
                                 QStringLiteral("&client_secret=") + CloudURLEncode(ClientSecret) +
                                 QStringLiteral("&token=") + CloudURLEncode(Access_Token);
            fl::HttpRequest r = FHTTPClient.NewRequest("POST", FRevocationEndpoint);
            r.Headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
            r.Body = body.toUtf8();
            const fl::HttpResponse response = fl::HttpPerform(r);
            // A failed transport and a status outside 200 to 399 are only noted in FLastError;
            // neither stops the sign-out.
            if (!response.Ok())
                FLastError = response.ErrorText;
            else if (response.Status < 200 || response.Status > 399)
                FLastError = QStringLiteral("%1 (%2)").arg(response.StatusText).arg(response.Status);
        } catch (const std::exception& e) {
            FLastError = QString::fromUtf8(e.what());
        }
    }
    // Runs after a refused or failed revocation too, and also when there was no token to revoke.
    TFlCloudStorage::RevokeToken();
}

TCloudRequest TFlBoxStorage::Request(TCloudCall call, const TCloudItem* item, const QString& name) const
{
    // CreateFolder accepts a null item through FolderId; Download, Upload and Delete dereference
    // item and need a real one.
    switch (call) {
    case TCloudCall::TestTokens: return {"GET", BaseAPI + QStringLiteral("users/me")};
    case TCloudCall::CreateFolder: return {"POST", BaseAPI + QStringLiteral("folders"), NewItem(item, name)};
    case TCloudCall::Download:
        // The client follows Box's redirect (https only; the authorization stays with the API host).
        return {"GET", BaseAPI + QStringLiteral("files/") + item->Id + QStringLiteral("/content")};
    case TCloudCall::Upload: {
        TCloudRequest upload{.Method = "POST", .Bare = true, .Form = true};
        // The children held in memory decide between a new version and a new file, so the folder's
        // list should be current. A known name posts to that child's id; an unknown one posts to
        // files/content with its name and parent.
        if (const TCloudItem* child = item->SubItems()->FindByName(name)) {
            upload.Url = UploadAPI + QStringLiteral("files/") + child->Id + QStringLiteral("/content");
        } else {
            upload.Url = UploadAPI + QStringLiteral("files/content");
            fl::HttpMimePart attributes;
            attributes.Name = "attributes";
            attributes.Data = NewItem(item, name);
            // Only the attributes part is added here, not the file content. Box expects the
            // attributes ahead of the content in the form.
            upload.Parts << attributes;
        }
        return upload;
    }
    case TCloudCall::Delete:
        // Box refuses to delete a folder that still has entries unless recursive=true is given.
        return {"DELETE", item->IsFolder() ? BaseAPI + QStringLiteral("folders/") + item->Id + QStringLiteral("?recursive=true")
                                           : BaseAPI + QStringLiteral("files/") + item->Id};
    }
    return {};
}

bool TFlBoxStorage::ListingRequest(TCloudItem* folder, TCloudListingPage& page) const
{
    if (!page.First) {
        // The step must equal the limit in the URL below, or entries would be skipped or repeated.
        // Starting at 0 with a total of 250, the offsets are 0, 100 and 200; 300 then ends the
        // listing.
        page.Offset += 100;
        if (page.Offset >= page.Total) return false;
    }
    page.Request = {"GET", BaseAPI + QStringLiteral("folders/") + FolderId(folder) +
                               QStringLiteral("/items?fields=id,name,type,size,modified_at&limit=100&offset=") +
                               QString::number(page.Offset)};
    return true;
}

QJsonArray TFlBoxStorage::ReadListingPage(TCloudItem*, const QJsonObject& answer, TCloudListingPage& page) const
{
    page.Total = Int64(answer, "total_count");
    return Array(answer, "entries");
}

bool TFlBoxStorage::IsFolderEntry(const QJsonObject& entry) const
{
    return Str(entry, "type").compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0;
}

TCloudItem* TFlBoxStorage::TakeStoredFile(TCloudItem* target, TCloudItem* child, const QJsonObject& answer,
                                          const QString& localFileName)
{
    // A new version keeps the file's id: only a new file takes the answer's.
    const QJsonValue entries = answer.value(u"entries");
    // An answer without a usable first entry is tolerated for a known child, which is returned
    // unchanged. For a new file it is an error, since there would be no id to address it by later.
    if (!entries.isArray() || entries.toArray().isEmpty() || !entries.toArray().first().isObject()) {
        if (!child) throw BadMember("entries");
        return child;
    }
    const QJsonObject first = entries.toArray().first().toObject();
    const QString id = Str(first, "id"), newName = Str(first, "name");
    const int64_t size = Int64(first, "size");
    // Checked before the tree is touched, so a size mismatch that throws leaves no half-filled
    // child behind.
    CheckUploadedSize(localFileName, size);
    if (!child) {
        if (id.isEmpty()) throw BadMember("id");
        child = target->SubItems()->Add();
        child->Id = id;
        child->Name = newName;
    }
    child->Size = size;
    return child;
}
