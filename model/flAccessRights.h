#pragma once
// Access rights of server databases: the rights bits and letters, the permission records of the
// signed-in user and their JSON and XML forms.
#include "platform/flDateTime.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class TXmlNode;

// Rights bits (Attr, AttrDeny, item lists, AccessRights, AccessAllowFlag/AccessDenyFlag).
constexpr uint32_t arRead = 0x1;
constexpr uint32_t arModify = 0x2;
constexpr uint32_t arInsert = 0x4;
constexpr uint32_t arDelete = 0x8;
constexpr uint32_t arRightC = 0x20;
constexpr uint32_t arAddonFill = 0x40;
constexpr uint32_t arAddonSuggest = 0x80;
constexpr uint32_t arRightP = 0x100;
constexpr uint32_t arRightE = 0x200;
constexpr uint32_t arRightS = 0x400;
constexpr uint32_t arRightG = 0x1000;
constexpr uint32_t arUse = 0x2000;
constexpr uint32_t arRightY = 0x10000;
constexpr uint32_t arShare = 0x20000;
constexpr uint32_t arSeal = 0x40000;
constexpr uint32_t arSecondPass = 0x80000;

// Seal statuses; 1..3 are active seals.
constexpr uint8_t ssNone = 0;
constexpr uint8_t ssSealed = 1;
constexpr uint8_t ssApprovalRequested = 2;
constexpr uint8_t ssSealedByServer = 3;
constexpr uint8_t ssBroken = 4;
inline bool IsActiveSealStatus(uint8_t status) { return status >= 1 && status <= 3; }

// Issuer of a record made here.
extern const QString SuperAdminRoleId;

// The 15 letters of a rights word ("RMIDCFAPESYGHLN", "X" when reading is missing, "-" for a clear
// bit); empty when arUse is not set.
QString RightsToString(uint32_t rights);

// Comma-delimited text of a string list: an item holding a blank, control character, comma or
// double quote is quoted with inner quotes doubled.
QString StringListToDelimitedText(const QStringList& list, QChar delimiter = u',', QChar quote = u'"');
// The reverse: blanks and control characters outside quotes also separate items.
QStringList DelimitedTextToStringList(const QString& text, QChar delimiter = u',', QChar quote = u'"');

class TFRDAccessUsers;

class TFRDAccessRights {
public:
    explicit TFRDAccessRights(TFRDAccessUsers* collection = nullptr);
    TFRDAccessRights(const TFRDAccessRights&) = delete;
    TFRDAccessRights& operator=(const TFRDAccessRights&) = delete;

    void AssignTo(TFRDAccessRights& dest) const;
    void Assign(const TFRDAccessRights& source) { source.AssignTo(*this); }

    // False when the time lies after ExpiryDate or before ValidFrom (each only when above 1).
    bool IsActive(TDateTime time) const;

    // Compact JSON text with the members in their fixed order ("Id", "UserId", "Attr", "AttrDeny",
    // "Issuer", "ValidFrom", "ExpiryDate", "SealStatus", "ItemAllowRights", "ItemDenyRights",
    // "Approvers"); numbers as strings of decimal digits.
    QByteArray SaveToJSON() const;
    void LoadFromJSON(const QJsonObject& json);
    void SaveToXML(TXmlNode* node) const;
    void LoadFromXML(const TXmlNode* node);

    TFRDAccessUsers* Collection() const { return FCollection; }

    QString ID;
    QString UserID;
    uint32_t Attr = 0;
    uint32_t AttrDeny = 0;
    QStringList ItemAllowRights; // "fingerprint=bits" lines
    QStringList ItemDenyRights;
    QString Issuer;
    TDateTime ValidFrom = 0;
    TDateTime ExpiryDate = 0;
    uint8_t SealStatus = 0;
    QStringList Approvers;

private:
    friend class TFRDAccessUsers;
    TFRDAccessUsers* FCollection = nullptr;
};

class TFRDAccessUsers {
public:
    TFRDAccessUsers() = default;
    TFRDAccessUsers(const TFRDAccessUsers&) = delete;
    TFRDAccessUsers& operator=(const TFRDAccessUsers&) = delete;

    // A new record granting every bit except print, export, G, share, seal and second password.
    TFRDAccessRights* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TFRDAccessRights* GetItem(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void SetItem(int index, const TFRDAccessRights& value) { GetItem(index)->Assign(value); }
    TFRDAccessRights* operator[](int index) const { return GetItem(index); }
    void Delete(int index);
    void Clear() { FItems.clear(); }
    void Assign(const TFRDAccessUsers& source);

    TFRDAccessRights* FindByID(const QString& userId) const;
    TFRDAccessRights* FindByFingerPrint(const QString& id) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TFRDAccessRights>> FItems;
};
