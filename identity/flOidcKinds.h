/*
 * Adapts the shared TOidcConnector to single providers, so that code holding a base pointer can
 * query any of them alike. NewOidcConnector compares a name with each DisplayName and returns the
 * matching object, whose overrides then build the requests and read the answers. Support differs:
 * a listing may come back null or throw, and a membership query answers false where the kind has
 * none. Successful membership queries write into the object passed in, which must already carry
 * its id.
 */
#pragma once
// The four kinds of OpenID Connect connectors and their directory queries: a generic provider,
// PingIdentity, Auth0 and Entra ID over OpenID Connect.
#include "identity/flOidc.h"

// The kind without directory queries. GetUser and GetGroup are not overridden, so the base class
// decides what they do.
class TCustomOidcConnector : public TOidcConnector {
public:
    explicit TCustomOidcConnector(QObject* owner = nullptr);
    // This text is the key NewOidcConnector looks for and also goes to SetDefaultCacheFiles, so
    // changing it affects both. TOidcProvider's ProviderName starts with the same text.
    static QString DisplayName() { return QStringLiteral("OIDC"); }
    QString KindName() const override { return DisplayName(); }
    void ReadUser(const QJsonObject& json, TOidcUser& user) override;
    void ReadGroup(const QJsonObject& json, TOidcGroup& group) override;
    std::unique_ptr<TOidcUsers> GetUsers(const QString& search) override;
    std::unique_ptr<TOidcGroups> GetGroups(const QString& search) override;
    bool GetMemberOf(TOidcObject& object) override;
    bool GetMemberUsers(TOidcGroup& group) override;
    bool GetSubGroups(TOidcGroup& group) override;
};

// Supports users, groups and memberships; its searches match the beginning of a name.
class TPingOidcConnector : public TOidcConnector {
public:
    explicit TPingOidcConnector(QObject* owner = nullptr);
    static QString DisplayName() { return QStringLiteral("PingIdentity"); }
    QString KindName() const override { return DisplayName(); }
    void ReadUser(const QJsonObject& json, TOidcUser& user) override;
    void ReadGroup(const QJsonObject& json, TOidcGroup& group) override;
    std::unique_ptr<TOidcUser> GetUser(const QString& id) override;
    std::unique_ptr<TOidcUsers> GetUsers(const QString& search) override;
    std::unique_ptr<TOidcGroup> GetGroup(const QString& id) override;
    std::unique_ptr<TOidcGroups> GetGroups(const QString& search) override;
    bool GetMemberOf(TOidcObject& object) override;
    bool GetMemberUsers(TOidcGroup& group) override;
    bool GetSubGroups(TOidcGroup& group) override;
};

// Offers users alone: GetGroups throws, and the three membership queries answer false.
class TAuth0OidcConnector : public TOidcConnector {
public:
    explicit TAuth0OidcConnector(QObject* owner = nullptr);
    static QString DisplayName() { return QStringLiteral("Auth0"); }
    QString KindName() const override { return DisplayName(); }
    void ReadUser(const QJsonObject& json, TOidcUser& user) override;
    void ReadGroup(const QJsonObject& json, TOidcGroup& group) override;
    std::unique_ptr<TOidcUser> GetUser(const QString& id) override;
    std::unique_ptr<TOidcUsers> GetUsers(const QString& search) override;
    std::unique_ptr<TOidcGroups> GetGroups(const QString& search) override;
    bool GetMemberOf(TOidcObject& object) override;
    bool GetMemberUsers(TOidcGroup& group) override;
    bool GetSubGroups(TOidcGroup& group) override;
};

// Queries Microsoft Graph and sets its own BaseAPI, claims and extra scopes on construction.
class TEntraOidcConnector : public TOidcConnector {
public:
    explicit TEntraOidcConnector(QObject* owner = nullptr);
    static QString DisplayName() { return QStringLiteral("Entra ID"); }
    QString KindName() const override { return DisplayName(); }
    static const QString UserSelect;
    static const QString GroupSelect;
    void ReadUser(const QJsonObject& json, TOidcUser& user) override;
    void ReadGroup(const QJsonObject& json, TOidcGroup& group) override;
    std::unique_ptr<TOidcUser> GetUser(const QString& id) override;
    // Here search is a ready OData parameter, not a plain name as in the Ping and Auth0 kinds; the
    // same holds for GetGroups.
    std::unique_ptr<TOidcUsers> GetUsers(const QString& search) override;
    std::unique_ptr<TOidcGroup> GetGroup(const QString& id) override;
    std::unique_ptr<TOidcGroups> GetGroups(const QString& search) override;
    bool GetMemberOf(TOidcObject& object) override;
    bool GetMemberUsers(TOidcGroup& group) override;
    bool GetSubGroups(TOidcGroup& group) override;

protected:
    // Makes Entra show its account picker even when the browser already has a session, so the user
    // can choose another account.
    QString ExtraAuthorizationParams() const override { return QStringLiteral("&prompt=select_account"); }
    QString ExtraApplicationTokenParams() const override;
    // The common endpoints name "{tenantid}" in their issuer: the token's "tid" fills it.
    QString ExpectedIssuer(const QJsonObject& claims) const override;
};

// A connector of the kind of that name ("OIDC", "PingIdentity", "Auth0", "Entra ID", without
// regard to case); none for another name.
std::unique_ptr<TOidcConnector> NewOidcConnector(const QString& kindName);
