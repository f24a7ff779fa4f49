// Microsoft Graph version 1.0 for the user's drive, personal and work or school accounts.
#include "storage/flCloudJson.h"
#include "services/_langman.h"
#include "storage/flCloudStorage.h"

#include <QScopeGuard>
#include <QUrl>

using namespace flcloud;

TFlOneDriveStorage::TFlOneDriveStorage()
{
    const TCloudOrigins& o = CloudOrigins();
    BaseAPI = o.Graph + QStringLiteral("/v1.0/me/drive/");
    const fl::TCloudRegistration& reg = fl::CloudRegistration(fl::TCloudService::OneDrive);
    ClientId = reg.ClientId;
    ClientSecret = reg.ClientSecret;
    RedirectURI = reg.RedirectURI;
    CallbackURI = reg.CallbackURI;
    FScopes << QStringLiteral("Files.ReadWrite") << QStringLiteral("offline_access");
    SetEndpoints();
}

QString TFlOneDriveStorage::DisplayName() const
{
    return FForBusiness ? QStringLiteral("Microsoft OneDrive for Business") : QStringLiteral("Microsoft OneDrive");
}

void TFlOneDriveStorage::SetForBusiness(bool value)
{
    FForBusiness = value;
    FTenant = value ? QStringLiteral("organizations") : QStringLiteral("common");
}

void TFlOneDriveStorage::SetEndpoints()
{
    const QString host = CloudOrigins().MicrosoftLogin;
    FAuthorizationEndpoint = host + QStringLiteral("/") + FTenant + QStringLiteral("/oauth2/v2.0/authorize");
    FTokenEndpoint = host + QStringLiteral("/") + FTenant + QStringLiteral("/oauth2/v2.0/token");
}

QString TFlOneDriveStorage::GetAuthorizeURL()
{
    SetEndpoints();
    // The sign-in extras go before the account prompt, which ends the address.
    return FAuthorizationEndpoint + QStringLiteral("?client_id=") + CloudURLEncode(ClientId) +
           QStringLiteral("&response_type=code") + QStringLiteral("&redirect_uri=") + CloudURLEncode(RedirectURI) +
           QStringLiteral("&scope=") + ScopeText() + AuthorizationExtras() + QStringLiteral("&prompt=select_account");
}

QString TFlOneDriveStorage::ItemAddress(const TCloudItem* item) const
{
    if (!item || item == FRootFolder.get()) return QStringLiteral("special/documents");
    if (!item->Id.isEmpty()) return QStringLiteral("items/") + item->Id;
    return QStringLiteral("root:") + item->GetFullPath() + QStringLiteral(":");
}

bool TFlOneDriveStorage::TestTokens()
{
    return TestTokensWith("GET", BaseAPI + QStringLiteral("root"));
}

bool TFlOneDriveStorage::RefreshAccess()
{
    if (Refresh_Token.isEmpty()) return false;
    return Guard([this] {
        SetEndpoints();
        RemoveHeaders();
        SetContentType("application/x-www-form-urlencoded");
        const QString body = QStringLiteral("client_id=") + CloudURLEncode(ClientId) + QStringLiteral("&client_secret=") +
                             QStringLiteral("&refresh_token=") + CloudURLEncode(Refresh_Token) +
                             QStringLiteral("&redirect_uri=") + CloudURLEncode(RedirectURI) +
                             QStringLiteral("&grant_type=refresh_token") + QStringLiteral("&scope=") + ScopeText();
        return TakeTokens(ParseAnswer(Send("POST", FTokenEndpoint, body.toUtf8())));
    });
}

void TFlOneDriveStorage::RevokeToken()
{
    TFlCloudStorage::RevokeToken();
}

bool TFlOneDriveStorage::ListFolder(TCloudItem* folder)
{
    return Guard([&] {
        BeginListing(folder);
        auto end = qScopeGuard([&] { EndListing(folder); });
        PrepareRequest();
        QString url = BaseAPI + ItemAddress(folder) + QStringLiteral("/children");
        while (!url.isEmpty()) {
            NextListingPage();
            const QJsonObject answer = ParseAnswer(Send("GET", url));
            const QJsonArray values = Array(answer, "value");
            const QString next = Str(answer, "@odata.nextLink");
            for (const QJsonValue& v : values) {
                if (!v.isObject()) continue;
                const QJsonObject f = v.toObject();
                TCloudItem* item = NewChild(folder, Str(f, "id"), Str(f, "name"));
                item->SetIsFolder(f.value(u"folder").isObject());
                item->Id = Str(f, "id");
                item->Name = Str(f, "name");
                item->Size = Int64(f, "size");
                item->LastModified = IsoTime(f, "lastModifiedDateTime");
            }
            // The next link must stay with the service and on TLS.
            if (!next.isEmpty() && QUrl(next).scheme() != u"https") throw BadMember("@odata.nextLink");
            url = next;
        }
        return true;
    });
}

TCloudItem* TFlOneDriveStorage::CreateFolder(TCloudItem* target, const QString& name)
{
    return GuardItem([&]() -> TCloudItem* {
        if (!target || !target->SubItems()) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        PrepareRequest();
        const QString body = QStringLiteral("{\"name\":") + CloudJsonString(name) +
                             QStringLiteral(",\"folder\":{},\"@microsoft.graph.conflictBehavior\":\"fail\"}");
        const QJsonObject answer =
            ParseAnswer(Send("POST", BaseAPI + ItemAddress(target) + QStringLiteral("/children"), body.toUtf8()));
        return AddCreatedFolder(target, Str(answer, "id"), Str(answer, "name"));
    });
}

bool TFlOneDriveStorage::Download(TCloudItem* item, const QString& localFileName)
{
    return Guard([&] {
        if (!item) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        if (item->IsFolder()) throw Exception(LangText("TFlCloudStorage", "txtCannotDownloadFolder"));
        PrepareRequest();
        const QJsonObject answer = ParseAnswer(
            Send("GET", BaseAPI + QStringLiteral("items/") + item->Id + QStringLiteral("?select=@microsoft.graph.downloadUrl")));
        const QString address = Str(answer, "@microsoft.graph.downloadUrl");
        if (address.isEmpty() || QUrl(address).scheme() != u"https") throw BadMember("@microsoft.graph.downloadUrl");
        // The address carries its own authorization.
        RemoveHeaders();
        Receive("GET", address, QByteArray(), localFileName);
        return true;
    });
}

TCloudItem* TFlOneDriveStorage::Upload(TCloudItem* target, const QString& localFileName)
{
    return GuardItem([&]() -> TCloudItem* {
        if (!target || !target->SubItems()) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        RemoveHeaders();
        SetContentType("application/octet-stream");
        SetHeader("Authorization", QStringLiteral("Bearer ") + Access_Token);
        const QString name = LocalName(localFileName);
        TCloudItem* child = target->SubItems()->FindByName(name);
        // A path segment cannot carry every character; the URL's own encoding takes care of them.
        const QString segment = QString::fromUtf8(QUrl::toPercentEncoding(name, "!$&'()*+,;=:@"));
        const QString address = target == FRootFolder.get()
                                    ? QStringLiteral("root:/") + segment + QStringLiteral(":/content")
                                    : QStringLiteral("items/") + target->Id + QStringLiteral(":/") + segment +
                                          QStringLiteral(":/content");
        const QJsonObject answer = ParseAnswer(SendFile("PUT", BaseAPI + address, localFileName));
        const QString id = Str(answer, "id"), newName = Str(answer, "name");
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

bool TFlOneDriveStorage::Delete(TCloudItem* item)
{
    return Guard([&] {
        if (!item) throw Exception(LangText("TFlCloudStorage", "txtInvalidFolderItem"));
        PrepareRequest();
        Send("DELETE", BaseAPI + QStringLiteral("items/") + item->Id);
        return true;
    });
}
