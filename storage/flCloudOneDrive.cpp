// Microsoft Graph version 1.0 for the user's drive, personal and work or school accounts.
#include "storage/flCloudJson.h"
#include "storage/flCloudStorage.h"

#include <QUrl>

using namespace flcloud;

TFlOneDriveStorage::TFlOneDriveStorage() : TFlCloudStorage(cstOneDrive, fl::TCloudService::OneDrive)
{
    BaseAPI = CloudOrigins().Graph + QStringLiteral("/v1.0/me/drive/");
    FScopes << QStringLiteral("Files.ReadWrite") << QStringLiteral("offline_access");
    FListedEntries = "value";
    FNextPage = "@odata.nextLink";
    FListedTime = "lastModifiedDateTime";
    SetEndpoints();
}

void TFlOneDriveStorage::SetForBusiness(bool value)
{
    FType = value ? cstOneDriveForBusiness : cstOneDrive;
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
    return TFlCloudStorage::GetAuthorizeURL() + QStringLiteral("&prompt=select_account");
}

QString TFlOneDriveStorage::ItemAddress(const TCloudItem* item) const
{
    if (!item || item == FRootFolder.get()) return QStringLiteral("special/documents");
    if (!item->Id.isEmpty()) return QStringLiteral("items/") + item->Id;
    return QStringLiteral("root:") + item->GetFullPath() + QStringLiteral(":");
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

TCloudRequest TFlOneDriveStorage::Request(TCloudCall call, const TCloudItem* item, const QString& name) const
{
    switch (call) {
    case TCloudCall::TestTokens: return {"GET", BaseAPI + QStringLiteral("root")};
    case TCloudCall::CreateFolder:
        return {"POST", BaseAPI + ItemAddress(item) + QStringLiteral("/children"),
                (QStringLiteral("{\"name\":") + CloudJsonString(name) +
                 QStringLiteral(",\"folder\":{},\"@microsoft.graph.conflictBehavior\":\"fail\"}"))
                    .toUtf8()};
    case TCloudCall::Download:
        return {"GET", BaseAPI + QStringLiteral("items/") + item->Id + QStringLiteral("?select=@microsoft.graph.downloadUrl")};
    case TCloudCall::Upload: {
        // A path segment cannot carry every character; the URL's own encoding takes care of them.
        const QString segment = QString::fromUtf8(QUrl::toPercentEncoding(name, "!$&'()*+,;=:@"));
        const QString address = item == FRootFolder.get()
                                    ? QStringLiteral("root:/") + segment + QStringLiteral(":/content")
                                    : QStringLiteral("items/") + item->Id + QStringLiteral(":/") + segment +
                                          QStringLiteral(":/content");
        return {.Method = "PUT", .Url = BaseAPI + address, .Bare = true, .ContentType = "application/octet-stream"};
    }
    case TCloudCall::Delete: return {"DELETE", BaseAPI + QStringLiteral("items/") + item->Id};
    }
    return {};
}

bool TFlOneDriveStorage::ListingRequest(TCloudItem* folder, TCloudListingPage& page) const
{
    if (page.First) {
        page.Request = {"GET", BaseAPI + ItemAddress(folder) + QStringLiteral("/children")};
        return true;
    }
    // The next link must stay with the service and on TLS.
    if (!page.Next.isEmpty() && QUrl(page.Next).scheme() != u"https") throw BadMember("@odata.nextLink");
    if (page.Next.isEmpty()) return false;
    page.Request = {"GET", page.Next};
    return true;
}

bool TFlOneDriveStorage::IsFolderEntry(const QJsonObject& entry) const
{
    return entry.value(u"folder").isObject();
}

void TFlOneDriveStorage::ReceiveItem(TCloudItem* item, const QString& localFileName)
{
    const QJsonObject answer = ParseAnswer(Send(Request(TCloudCall::Download, item, QString())));
    const QString address = Str(answer, "@microsoft.graph.downloadUrl");
    if (address.isEmpty() || QUrl(address).scheme() != u"https") throw BadMember("@microsoft.graph.downloadUrl");
    // The address carries its own authorization.
    RemoveHeaders();
    Receive("GET", address, QByteArray(), localFileName);
}

