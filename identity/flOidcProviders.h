#pragma once
// The OpenID Connect providers the enterprise server offers for sign-on: one record per provider
// (connector kind, discovery document, client registration, claims, scopes, response types,
// directory API). The list arrives from the server as XML, lives in the user's settings container
// and has a JSON form as well.
#include "passkeys/flJson.h"
#include "platform/flPersistent.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TXmlNode;

// The response types a provider is asked for; scoped, as the names are short.
enum class TResponseType { rtCode, rtIdToken, rtToken };
// Bit set: bit 0 rtCode, bit 1 rtIdToken, bit 2 rtToken.
using TResponseTypes = uint32_t;
constexpr TResponseTypes ResponseTypeBit(TResponseType t) { return 1u << unsigned(t); }
constexpr TResponseTypes kAllResponseTypes = 7;
// "code", "id_token", "token" by ordinal.
QString ResponseTypeName(TResponseType t);

class TOidcProviders;

class TOidcProvider : public TPersistent {
public:
    // A record with the defaults. Given an owner, the record (made with new) is appended to it
    // and belongs to it.
    explicit TOidcProvider(TOidcProviders* owner = nullptr);
    ~TOidcProvider() override = default;
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    void LoadFromXML(const TXmlNode& element);
    void SaveToXML(TXmlNode& element) const;
    void SaveToJSON(TJsonNode& object) const;
    void Assign(const TOidcProvider& source);

    QString ProviderName = QStringLiteral("OIDC");
    QString DisplayName;
    double LastAccessed = 0;
    QString Id;
    QString DiscoveryEndpoint;
    QString ClientId;
    QString RedirectURI;
    QString ClientSecret;
    QString UserIdClaim = QStringLiteral("sub");
    QString UserNameClaim = QStringLiteral("sub");
    QStringList Scopes{QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("offline_access")};
    TResponseTypes ResponseTypes = ResponseTypeBit(TResponseType::rtCode) | ResponseTypeBit(TResponseType::rtIdToken);
    QString BaseAPI;
};

class TOidcProviders : public TOwnedCollection<TOidcProvider> {
public:
    // Appends a new record with the defaults.
    TOidcProvider* Add();
    TOidcProvider* GetItem(int index) const { return Items(index); }
    void SetItem(int index, const TOidcProvider& value) { SetItems(index, value); }

    // First record, in list order, whose field equals text without regard to case; nullptr when none.
    TOidcProvider* FindById(const QString& text) const;
    TOidcProvider* FindByClientId(const QString& text) const;
    TOidcProvider* FindByName(const QString& text) const;
    // "base_1", "base_2", … : the first no record has as its display name.
    QString GetUniqueName(const QString& base) const;

    // Clears the list, then reads the children of node's child "OidcProviders" (when present).
    void LoadFromXML(const TXmlNode& node);
    // Appends "OidcProviders" with one "OidcProvider" per record to node.
    void SaveToXML(TXmlNode& node) const;
    // Adds "providers" with the records' objects (also when the list is empty).
    void SaveToJSON(TJsonNode& object) const;
};

// The settings container keeps the list as its raw property "OidcProviders" (the container cannot
// link this layer), written in the records' property order; these read it into a list and write a
// list back.
void ReadOidcProviders(const TRawProperty& raw, TOidcProviders& list);
void WriteOidcProviders(TRawProperty& raw, const TOidcProviders& list);
// Replaces the list in raw by the one of the server's provider document (its root's
// "OidcProviders" child; a document without it empties the list); false, and raw unchanged, when
// the document is not well-formed XML.
bool LoadOidcProvidersFromXml(TRawProperty& raw, const QByteArray& xml);
