// HiDrive API 2.1: one listing request per folder, names URL-encoded by the service.
#include "storage/flCloudJson.h"
#include "storage/flCloudStorage.h"

#include <cmath>

using namespace flcloud;

namespace {
const QString kFields = QStringLiteral(
    "name,id,path,type,size,mtime,members.name,members.id,members.type,members.size,members.mtime");
}

TFlHiDriveStorage::TFlHiDriveStorage() : TFlCloudStorage(cstHiDrive, fl::TCloudService::HiDrive)
{
    const TCloudOrigins& o = CloudOrigins();
    BaseAPI = o.HiDriveApi + QStringLiteral("/2.1/");
    FAuthorizationEndpoint = o.HiDriveWeb + QStringLiteral("/client/authorize");
    FTokenEndpoint = o.HiDriveWeb + QStringLiteral("/oauth2/token");
    FScopes << QStringLiteral("admin") << QStringLiteral("rw");
}

QString TFlHiDriveStorage::GetAuthorizeURL()
{
    return FAuthorizationEndpoint + QStringLiteral("?client_id=") + CloudURLEncode(ClientId) +
           QStringLiteral("&response_type=code&scope=admin,rw") + AuthorizationExtras();
}

QString TFlHiDriveStorage::GetTokenRequestBody()
{
    return QStringLiteral("code=") + FCode + QStringLiteral("&client_id=") + CloudURLEncode(ClientId) +
           QStringLiteral("&client_secret=") + CloudURLEncode(ClientSecret) +
           QStringLiteral("&grant_type=authorization_code") + QStringLiteral("&code_verifier=") + FCodeVerifier;
}

TCloudRequest TFlHiDriveStorage::Request(TCloudCall call, const TCloudItem* item, const QString& name) const
{
    switch (call) {
    case TCloudCall::TestTokens: return {"GET", BaseAPI + QStringLiteral("user/me")};
    case TCloudCall::CreateFolder:
        return {"POST", BaseAPI + QStringLiteral("dir?pid=") + item->Id + QStringLiteral("&path=") + CloudURLEncode(name)};
    case TCloudCall::Download: return {"GET", BaseAPI + QStringLiteral("file?pid=") + item->Id};
    case TCloudCall::Upload:
        return {.Method = item->SubItems()->FindByName(name) ? "PUT" : "POST",
                .Url = BaseAPI + QStringLiteral("file?dir_id=") + item->Id + QStringLiteral("&name=") + CloudURLEncode(name),
                .Bare = true,
                .ContentType = "application/octet-stream"};
    case TCloudCall::Delete:
        return {"DELETE", item->IsFolder() ? BaseAPI + QStringLiteral("dir?pid=") + item->Id + QStringLiteral("&recursive=true")
                                           : BaseAPI + QStringLiteral("file?pid=") + item->Id};
    }
    return {};
}

bool TFlHiDriveStorage::ListingRequest(TCloudItem* folder, TCloudListingPage& page) const
{
    // One request lists the whole folder.
    if (!page.First) return false;
    page.Request = {"GET", folder == FRootFolder.get()
                               ? BaseAPI + QStringLiteral("dir/home?fields=") + kFields
                               : BaseAPI + QStringLiteral("dir?pid=") + folder->Id + QStringLiteral("&fields=") + kFields};
    return true;
}

QJsonArray TFlHiDriveStorage::ReadListingPage(TCloudItem* folder, const QJsonObject& answer, TCloudListingPage&) const
{
    const QJsonArray members = Array(answer, "members");
    if (folder == FRootFolder.get()) folder->Id = Str(answer, "id");
    return members;
}

bool TFlHiDriveStorage::IsFolderEntry(const QJsonObject& entry) const
{
    return Str(entry, "type").compare(QLatin1String("dir"), Qt::CaseInsensitive) == 0;
}

QString TFlHiDriveStorage::EntryName(const QJsonObject& entry) const
{
    return CloudURLDecode(Str(entry, "name"));
}

void TFlHiDriveStorage::ReadEntryTime(TCloudItem* item, const QJsonObject& entry) const
{
    const QJsonValue mtime = entry.value(u"mtime");
    if (mtime.isUndefined()) return;
    bool ok = false;
    // Seconds since 1970 within the years a date can show (0 otherwise).
    const double seconds = mtime.isDouble() ? mtime.toDouble() : double(mtime.toString().toLongLong(&ok));
    item->LastModified = (mtime.isDouble() || ok) && std::abs(seconds) < 2.5e11 ? fl::UnixToDateTime(qint64(seconds)) : 0;
}

