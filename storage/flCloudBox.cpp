// Box API 2.0; uploads on the upload host as multipart forms.
#include "storage/flCloudJson.h"
#include "services/_langman.h"
#include "storage/flCloudStorage.h"

#include <QScopeGuard>

using namespace flcloud;

TFlBoxStorage::TFlBoxStorage()
{
    const TCloudOrigins& o = CloudOrigins();
    BaseAPI = o.BoxApi + QStringLiteral("/2.0/");
    UploadAPI = o.BoxUpload + QStringLiteral("/api/2.0/");
    const fl::TCloudRegistration& reg = fl::CloudRegistration(fl::TCloudService::Box);
    ClientId = reg.ClientId;
    ClientSecret = reg.ClientSecret;
    RedirectURI = reg.RedirectURI;
    CallbackURI = reg.CallbackURI;
    FAuthorizationEndpoint = o.BoxAccount + QStringLiteral("/api/oauth2/authorize");
    FTokenEndpoint = o.BoxApi + QStringLiteral("/oauth2/token");
    FRevocationEndpoint = o.BoxApi + QStringLiteral("/oauth2/revoke");
}

QString TFlBoxStorage::GetAuthorizeURL()
{
    return FAuthorizationEndpoint + QStringLiteral("?client_id=") + CloudURLEncode(ClientId) +
           QStringLiteral("&response_type=code") + QStringLiteral("&redirect_uri=") + CloudURLEncode(RedirectURI) +
           AuthorizationExtras();
}

QString TFlBoxStorage::FolderId(const TCloudItem* item) const
{
    if (!item || item == FRootFolder.get() || item->Id.isEmpty()) return QStringLiteral("0");
    return item->Id;
}

bool TFlBoxStorage::TestTokens()
{
    return TestTokensWith("GET", BaseAPI + QStringLiteral("users/me"));
}

bool TFlBoxStorage::RefreshAccess()
{
    return RefreshWithClientSecret();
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
            fl::HttpRequest r = HTTPClient().NewRequest("POST", FRevocationEndpoint);
            r.Headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
            r.Body = body.toUtf8();
            const fl::HttpResponse response = fl::HttpPerform(r);
            if (!response.Ok())
                FLastError = response.ErrorText;
            else if (response.Status < 200 || response.Status > 399)
                FLastError = QStringLiteral("%1 (%2)").arg(response.StatusText).arg(response.Status);
        } catch (const std::exception& e) {
            FLastError = QString::fromUtf8(e.what());
        }
    }
    TFlCloudStorage::RevokeToken();
}

bool TFlBoxStorage::ListFolder(TCloudItem* folder)
{
    return Guard([&] {
        BeginListing(folder);
        auto end = qScopeGuard([&] { EndListing(folder); });
        PrepareRequest();
        int64_t offset = 0, total = 0;
        do {
            NextListingPage();
            const QJsonObject answer = ParseAnswer(
                Send("GET", BaseAPI + QStringLiteral("folders/") + FolderId(folder) +
                                QStringLiteral("/items?fields=id,name,type,size,modified_at&limit=100&offset=") +
                                QString::number(offset)));
            total = Int64(answer, "total_count");
            for (const QJsonValue& v : Array(answer, "entries")) {
                if (!v.isObject()) continue;
                const QJsonObject e = v.toObject();
                TCloudItem* item = NewChild(folder, Str(e, "id"), Str(e, "name"));
                item->SetIsFolder(Str(e, "type").compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0);
                item->Id = Str(e, "id");
                item->Name = Str(e, "name");
                item->Size = Int64(e, "size");
                item->LastModified = IsoTime(e, "modified_at");
            }
            offset += 100;
        } while (offset < total);
        return true;
    });
}

TCloudItem* TFlBoxStorage::CreateFolder(TCloudItem* target, const QString& name)
{
    return GuardItem([&]() -> TCloudItem* {
        if (!target || !target->SubItems()) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        PrepareRequest();
        const QString body = QStringLiteral("{\"name\":") + CloudJsonString(name) + QStringLiteral(",\"parent\":{\"id\":") +
                             CloudJsonString(FolderId(target)) + QStringLiteral("}}");
        const QJsonObject answer = ParseAnswer(Send("POST", BaseAPI + QStringLiteral("folders"), body.toUtf8()));
        return AddCreatedFolder(target, Str(answer, "id"), Str(answer, "name"));
    });
}

bool TFlBoxStorage::Download(TCloudItem* item, const QString& localFileName)
{
    return Guard([&] {
        if (!item) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        if (item->IsFolder()) throw Exception(LangText("TFlCloudStorage", "txtCannotDownloadFolder"));
        PrepareRequest();
        // The client follows Box's redirect (https only; the authorization stays with the API host).
        Receive("GET", BaseAPI + QStringLiteral("files/") + item->Id + QStringLiteral("/content"), QByteArray(),
                localFileName);
        return true;
    });
}

TCloudItem* TFlBoxStorage::Upload(TCloudItem* target, const QString& localFileName)
{
    return GuardItem([&]() -> TCloudItem* {
        if (!target || !target->SubItems()) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        RemoveHeaders();
        SetHeader("Authorization", QStringLiteral("Bearer ") + Access_Token);
        const QString name = LocalName(localFileName);
        TCloudItem* child = target->SubItems()->FindByName(name);
        fl::HttpMimePart file;
        file.Name = "file";
        file.FileName = localFileName;
        file.RemoteName = name.toUtf8();
        QList<fl::HttpMimePart> parts;
        QString address;
        if (child) {
            address = UploadAPI + QStringLiteral("files/") + child->Id + QStringLiteral("/content");
        } else {
            address = UploadAPI + QStringLiteral("files/content");
            fl::HttpMimePart attributes;
            attributes.Name = "attributes";
            attributes.Data = (QStringLiteral("{\"name\":") + CloudJsonString(name) + QStringLiteral(",\"parent\":{\"id\":") +
                               CloudJsonString(FolderId(target)) + QStringLiteral("}}"))
                                  .toUtf8();
            parts << attributes;
        }
        parts << file;
        const QJsonObject answer = ParseAnswer(SendForm("POST", address, parts));
        const QJsonValue entries = answer.value(u"entries");
        if (!entries.isArray() || entries.toArray().isEmpty() || !entries.toArray().first().isObject()) {
            if (!child) throw BadMember("entries");
            return child;
        }
        const QJsonObject first = entries.toArray().first().toObject();
        const QString id = Str(first, "id"), newName = Str(first, "name");
        const int64_t size = Int64(first, "size");
        CheckUploadedSize(localFileName, size);
        if (!child) {
            if (id.isEmpty()) throw BadMember("id");
            child = target->SubItems()->Add();
            child->Id = id;
            child->Name = newName;
        }
        child->Size = size;
        return child;
    });
}

bool TFlBoxStorage::Delete(TCloudItem* item)
{
    return Guard([&] {
        if (!item) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        PrepareRequest();
        Send("DELETE", item->IsFolder()
                           ? BaseAPI + QStringLiteral("folders/") + item->Id + QStringLiteral("?recursive=true")
                           : BaseAPI + QStringLiteral("files/") + item->Id);
        return true;
    });
}
