// Dropbox API version 2: JSON calls on the API host, file content on the content host with the
// call's arguments in a header.
#include "storage/flCloudJson.h"
#include "services/_langman.h"
#include "storage/flCloudStorage.h"

#include <QScopeGuard>

using namespace flcloud;

TFlDropboxStorage::TFlDropboxStorage()
{
    const TCloudOrigins& o = CloudOrigins();
    BaseAPI = o.DropboxApi + QStringLiteral("/2/");
    ContentAPI = o.DropboxContent + QStringLiteral("/2/");
    const fl::TCloudRegistration& reg = fl::CloudRegistration(fl::TCloudService::Dropbox);
    ClientId = reg.ClientId;
    ClientSecret = reg.ClientSecret;
    RedirectURI = reg.RedirectURI;
    CallbackURI = reg.CallbackURI;
    FAuthorizationEndpoint = o.DropboxWeb + QStringLiteral("/oauth2/authorize");
    FTokenEndpoint = o.DropboxApi + QStringLiteral("/oauth2/token");
    FRevocationEndpoint = o.DropboxApi + QStringLiteral("/2/auth/token/revoke");
}

TCloudItem* TFlDropboxStorage::GetAppFolder()
{
    // The files lie at the top of what the app sees.
    FAppFolder = FRootFolder.get();
    return FAppFolder;
}

bool TFlDropboxStorage::TestTokens()
{
    return TestTokensWith("POST", BaseAPI + QStringLiteral("check/user"), QByteArrayLiteral("{\"query\":\"test\"}"));
}

bool TFlDropboxStorage::RefreshAccess()
{
    // A Dropbox sign-in is not renewed silently.
    return false;
}

void TFlDropboxStorage::RevokeToken()
{
    if (!Access_Token.isEmpty())
        Guard([this] {
            RemoveHeaders();
            SetHeader("Authorization", QStringLiteral("Bearer ") + Access_Token);
            Send("POST", FRevocationEndpoint);
            return true;
        });
    TFlCloudStorage::RevokeToken();
}

QString TFlDropboxStorage::NewPath(TCloudItem* folder, const QString& name) const
{
    if (!folder || folder == FRootFolder.get()) return QStringLiteral("/") + name;
    return folder->GetFullPath() + QStringLiteral("/") + name;
}

namespace {
void ReadEntry(TCloudItem* item, const QJsonObject& e)
{
    item->SetIsFolder(Str(e, ".tag").compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0);
    item->Id = Str(e, "id");
    item->Name = Str(e, "name");
    item->Path = Str(e, "path_display");
    item->LastModified = IsoTime(e, "client_modified");
    item->Size = Int64(e, "size");
    item->ContentHash = Str(e, "content_hash");
}
} // namespace

bool TFlDropboxStorage::ListFolder(TCloudItem* folder)
{
    return Guard([&] {
        BeginListing(folder);
        auto end = qScopeGuard([&] { EndListing(folder); });
        PrepareRequest();
        const QString path = folder == FRootFolder.get() ? QString() : folder->GetFullPath();
        QString body = QStringLiteral("{\"include_deleted\":false,\"include_non_downloadable_files\":false,"
                                      "\"include_media_info\":false,\"include_has_explicit_shared_members\":false,"
                                      "\"recursive\":false,\"path\":") +
                       CloudJsonString(path) + QLatin1Char('}');
        QString url = BaseAPI + QStringLiteral("files/list_folder");
        for (;;) {
            NextListingPage();
            const QJsonObject answer = ParseAnswer(Send("POST", url, body.toUtf8()));
            const QJsonArray entries = Array(answer, "entries");
            const QJsonValue more = answer.value(u"has_more");
            const QString cursor = Str(answer, "cursor");
            for (const QJsonValue& v : entries) {
                if (!v.isObject()) continue;
                const QJsonObject e = v.toObject();
                ReadEntry(NewChild(folder, Str(e, "id"), Str(e, "name")), e);
            }
            if (!more.isBool() || !more.toBool()) break;
            if (cursor.isEmpty()) throw BadMember("cursor");
            url = BaseAPI + QStringLiteral("files/list_folder/continue");
            body = QStringLiteral("{\"cursor\":%1}").arg(CloudJsonString(cursor));
        }
        return true;
    });
}

TCloudItem* TFlDropboxStorage::CreateFolder(TCloudItem* target, const QString& name)
{
    return GuardItem([&]() -> TCloudItem* {
        if (!target || !target->SubItems()) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        PrepareRequest();
        const QString body = QStringLiteral("{\"path\":") + CloudJsonString(NewPath(target, name)) +
                             QStringLiteral(",\"autorename\":false}");
        const QJsonObject answer = ParseAnswer(Send("POST", BaseAPI + QStringLiteral("files/create_folder_v2"), body.toUtf8()));
        if (!answer.value(u"metadata").isObject()) return nullptr;
        const QJsonObject m = answer.value(u"metadata").toObject();
        TCloudItem* item = AddCreatedFolder(target, Str(m, "id"), Str(m, "name"));
        item->Path = Str(m, "path_display");
        return item;
    });
}

bool TFlDropboxStorage::Download(TCloudItem* item, const QString& localFileName)
{
    return Guard([&] {
        if (!item) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        if (item->IsFolder()) throw Exception(LangText("TFlCloudStorage", "txtCannotDownloadFolder"));
        RemoveHeaders();
        SetHeader("Authorization", QStringLiteral("Bearer ") + Access_Token);
        SetHeader("Dropbox-API-Arg", QStringLiteral("{\"path\":") + CloudJsonString(item->Id) + QLatin1Char('}'));
        Receive("POST", ContentAPI + QStringLiteral("files/download"), QByteArray(), localFileName);
        return true;
    });
}

TCloudItem* TFlDropboxStorage::Upload(TCloudItem* target, const QString& localFileName)
{
    return GuardItem([&]() -> TCloudItem* {
        if (!target || !target->SubItems()) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        const QString name = LocalName(localFileName);
        RemoveHeaders();
        SetContentType("application/octet-stream");
        SetHeader("Authorization", QStringLiteral("Bearer ") + Access_Token);
        SetHeader("Dropbox-API-Arg", QStringLiteral("{\"path\":") + CloudJsonString(NewPath(target, name)) +
                                         QStringLiteral(",\"mode\":\"overwrite\",\"autorename\":false,\"mute\":false}"));
        TCloudItem* child = target->SubItems()->FindByName(name);
        const QJsonObject answer = ParseAnswer(SendFile("POST", ContentAPI + QStringLiteral("files/upload"), localFileName));
        const QString newName = Str(answer, "name"), id = Str(answer, "id"), path = Str(answer, "path_display"),
                      hash = Str(answer, "content_hash");
        const int64_t size = Int64(answer, "size");
        if (id.isEmpty()) throw BadMember("id");
        CheckUploadedSize(localFileName, size);
        if (!child) {
            child = target->SubItems()->Add();
            child->Name = newName;
        }
        child->Id = id;
        child->Path = path;
        child->Size = size;
        child->ContentHash = hash;
        return child;
    });
}

bool TFlDropboxStorage::Delete(TCloudItem* item)
{
    return Guard([&] {
        if (!item) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        PrepareRequest();
        Send("POST", BaseAPI + QStringLiteral("files/delete_v2"),
             (QStringLiteral("{\"path\":") + CloudJsonString(item->Id) + QLatin1Char('}')).toUtf8());
        return true;
    });
}
