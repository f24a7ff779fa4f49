// HiDrive API 2.1: one listing request per folder, names URL-encoded by the service.
#include "storage/flCloudJson.h"
#include "services/_langman.h"
#include "storage/flCloudStorage.h"

#include <cmath>

#include <QScopeGuard>

using namespace flcloud;

namespace {
const QString kFields = QStringLiteral(
    "name,id,path,type,size,mtime,members.name,members.id,members.type,members.size,members.mtime");
}

TFlHiDriveStorage::TFlHiDriveStorage()
{
    const TCloudOrigins& o = CloudOrigins();
    BaseAPI = o.HiDriveApi + QStringLiteral("/2.1/");
    const fl::TCloudRegistration& reg = fl::CloudRegistration(fl::TCloudService::HiDrive);
    ClientId = reg.ClientId;
    ClientSecret = reg.ClientSecret;
    RedirectURI = reg.RedirectURI;
    CallbackURI = reg.CallbackURI;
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

bool TFlHiDriveStorage::TestTokens()
{
    return TestTokensWith("GET", BaseAPI + QStringLiteral("user/me"));
}

bool TFlHiDriveStorage::RefreshAccess()
{
    return RefreshWithClientSecret();
}

bool TFlHiDriveStorage::ListFolder(TCloudItem* folder)
{
    return Guard([&] {
        BeginListing(folder);
        auto end = qScopeGuard([&] { EndListing(folder); });
        PrepareRequest();
        const bool root = folder == FRootFolder.get();
        const QString url = root ? BaseAPI + QStringLiteral("dir/home?fields=") + kFields
                                 : BaseAPI + QStringLiteral("dir?pid=") + folder->Id + QStringLiteral("&fields=") + kFields;
        const QJsonObject answer = ParseAnswer(Send("GET", url));
        const QJsonArray members = Array(answer, "members");
        if (root) folder->Id = Str(answer, "id");
        for (const QJsonValue& v : members) {
            if (!v.isObject()) continue;
            const QJsonObject m = v.toObject();
            const QString name = CloudURLDecode(Str(m, "name"));
            TCloudItem* item = NewChild(folder, Str(m, "id"), name);
            item->SetIsFolder(Str(m, "type").compare(QLatin1String("dir"), Qt::CaseInsensitive) == 0);
            item->Id = Str(m, "id");
            item->Name = name;
            item->Size = Int64(m, "size");
            const QJsonValue mtime = m.value(u"mtime");
            if (!mtime.isUndefined()) {
                bool ok = false;
                // Seconds since 1970 within the years a date can show (0 otherwise).
                const double seconds = mtime.isDouble() ? mtime.toDouble() : double(mtime.toString().toLongLong(&ok));
                item->LastModified = (mtime.isDouble() || ok) && std::abs(seconds) < 2.5e11
                                         ? fl::UnixToDateTime(qint64(seconds))
                                         : 0;
            }
        }
        return true;
    });
}

TCloudItem* TFlHiDriveStorage::CreateFolder(TCloudItem* target, const QString& name)
{
    return GuardItem([&]() -> TCloudItem* {
        if (!target || !target->SubItems()) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        PrepareRequest();
        const QJsonObject answer = ParseAnswer(Send("POST", BaseAPI + QStringLiteral("dir?pid=") + target->Id +
                                                                QStringLiteral("&path=") + CloudURLEncode(name)));
        return AddCreatedFolder(target, Str(answer, "id"), CloudURLDecode(Str(answer, "name")));
    });
}

bool TFlHiDriveStorage::Download(TCloudItem* item, const QString& localFileName)
{
    return Guard([&] {
        if (!item) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        if (item->IsFolder()) throw Exception(LangText("TFlCloudStorage", "txtCannotDownloadFolder"));
        PrepareRequest();
        Receive("GET", BaseAPI + QStringLiteral("file?pid=") + item->Id, QByteArray(), localFileName);
        return true;
    });
}

TCloudItem* TFlHiDriveStorage::Upload(TCloudItem* target, const QString& localFileName)
{
    return GuardItem([&]() -> TCloudItem* {
        if (!target || !target->SubItems()) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        RemoveHeaders();
        SetHeader("Authorization", QStringLiteral("Bearer ") + Access_Token);
        SetContentType("application/octet-stream");
        const QString name = LocalName(localFileName);
        TCloudItem* child = target->SubItems()->FindByName(name);
        const QString address = BaseAPI + QStringLiteral("file?dir_id=") + target->Id + QStringLiteral("&name=") +
                                CloudURLEncode(name);
        const QJsonObject answer = ParseAnswer(SendFile(child ? "PUT" : "POST", address, localFileName));
        const QString id = Str(answer, "id"), newName = CloudURLDecode(Str(answer, "name"));
        const int64_t size = Int64(answer, "size");
        if (id.isEmpty()) throw BadMember("id");
        CheckUploadedSize(localFileName, size);
        if (!child) {
            child = target->SubItems()->Add();
            child->Name = newName;
        }
        child->Id = id;
        child->Size = size;
        return child;
    });
}

bool TFlHiDriveStorage::Delete(TCloudItem* item)
{
    return Guard([&] {
        if (!item) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        PrepareRequest();
        Send("DELETE", item->IsFolder()
                           ? BaseAPI + QStringLiteral("dir?pid=") + item->Id + QStringLiteral("&recursive=true")
                           : BaseAPI + QStringLiteral("file?pid=") + item->Id);
        return true;
    });
}
