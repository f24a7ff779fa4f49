#pragma once
// Side collections of a database and of the user settings: master-password history,
// password-generator templates and remote-storage server profiles with their constant tables.
#include "model/flCommonTypes.h"
#include "platform/flDateTime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;
class TXmlNode;

// ---- master-password history -------------------------------------------------------------

class TMPHistoryItems;

class TMPHistoryItem {
public:
    explicit TMPHistoryItem(TMPHistoryItems* collection = nullptr) : FCollection(collection) {}
    TMPHistoryItems* Collection() const { return FCollection; }

    QString Hash; // lower-case hex SHA-1 of the password's UTF-8 bytes
    TDateTime Created = 0;

private:
    TMPHistoryItems* FCollection;
};

// Oldest first.
class TMPHistoryItems {
public:
    TMPHistoryItems() = default;
    TMPHistoryItems(const TMPHistoryItems&) = delete;
    TMPHistoryItems& operator=(const TMPHistoryItems&) = delete;

    TMPHistoryItem* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TMPHistoryItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    TMPHistoryItem* operator[](int index) const { return Items(index); }
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    void Clear() { FItems.clear(); }
    void Assign(const TMPHistoryItems& source);

    // Appends a record for the password and drops the oldest beyond maxEntries; the new record,
    // or nullptr for an empty password or when it did not stay.
    TMPHistoryItem* AddNew(const QString& password, int maxEntries);
    static QString GetHash(const QString& password);
    TMPHistoryItem* FindByHash(const QString& hash) const;
    // Created of the newest record; 0 without records.
    TDateTime GetPassAge() const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TMPHistoryItem>> FItems;
};

// ---- password-generator templates --------------------------------------------------------

// "oO0LlI1,´`'"|"
extern const QString kDefaultExcludeChars;

class TGenTemplates;

class TGenTemplate {
public:
    explicit TGenTemplate(TGenTemplates* collection = nullptr) : FCollection(collection) {}
    TGenTemplate(const TGenTemplate&) = delete;
    TGenTemplate& operator=(const TGenTemplate&) = delete;

    // Every field except ID.
    void Assign(const TGenTemplate& source);
    void LoadFromXml(const TXmlNode* node);
    void SaveToXml(QByteArray& out) const;
    TGenTemplates* Collection() const { return FCollection; }

    QString ID;
    QString TemplateName;
    bool UseOnlyChars = false;
    QString UseOnlyText;
    bool Lower = true;
    int32_t LowerPos = 20;
    bool Upper = true;
    int32_t UpperPos = 20;
    bool Numbers = true;
    int32_t NumbersPos = 20;
    bool Special = true;
    int32_t SpecialPos = 20;
    bool Additional = false;
    int32_t AdditionalPos = 20;
    QString AdditionalText;
    bool ForcePwd = false;
    bool Exclude2 = false;
    bool NoConsecutive = false;
    int32_t MaxLength = 0;
    int32_t Rounds = 10;
    bool CheckDictionary = true;
    QString ExcludeChars = kDefaultExcludeChars;

private:
    TGenTemplates* FCollection;
};

class TGenTemplates {
public:
    TGenTemplates() = default;
    TGenTemplates(const TGenTemplates&) = delete;
    TGenTemplates& operator=(const TGenTemplates&) = delete;

    TGenTemplate* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TGenTemplate* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    TGenTemplate* operator[](int index) const { return Items(index); }
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    void Clear() { FItems.clear(); }
    // Copies the templates with their ids.
    void Assign(const TGenTemplates& source);
    TGenTemplate* Find(const QString& name) const;
    TGenTemplate* FindById(const QString& id) const;
    // Clears, then one template per child element of the "gentemplates" node (none for null).
    void LoadFromXml(const TXmlNode* node);
    // The "gentemplates" element as UTF-8; nothing when empty.
    void SaveToXml(QIODevice& stream) const;
    void SaveToXml(QByteArray& out) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TGenTemplate>> FItems;
};

// ---- remote-storage server profiles ------------------------------------------------------

enum TIdSSLVersion : uint8_t { sslvSSLv2, sslvSSLv23, sslvSSLv3, sslvTLSv1, sslvTLSv1_1, sslvTLSv1_2, sslvTLSv1_3 };
using TIdSSLVersions = uint8_t; // bit per TIdSSLVersion
constexpr TIdSSLVersions SSLVersionBit(TIdSSLVersion v) { return static_cast<TIdSSLVersions>(1u << v); }

// Captions of the server types in TServerType order.
extern const char* const kServerTypeCaptions[8];

struct TWebDAVService {
    QString Name;
    QString URL;
    QString Port;
    QString Path;
    int32_t ImageIndex;
    TServerType ServerType;
};
constexpr int kWebDAVServiceCount = 12;
// The built-in provider table; the data module sets the image indexes.
TWebDAVService* WebDAVServices();

class TServerItems;

class TServerItem {
public:
    explicit TServerItem(TServerItems* collection = nullptr) : FCollection(collection) {}
    TServerItem(const TServerItem&) = delete;
    TServerItem& operator=(const TServerItem&) = delete;

    void Assign(const TServerItem& source);
    QString CombineURL(const QString& fileName) const;
    QString GetDisplayName() const;
    TServerItems* Collection() const { return FCollection; }

    const QString& Host() const { return FHost; }
    // Keeps only what follows "://" when the value has a scheme.
    void SetHost(const QString& host);
    const QString& Password() const { return Password2; }
    void SetPassword(const QString& password) { Password2 = password; }

    TServerType ServerType = stFTP;
    QString Port;
    QString Path = QStringLiteral("/");
    QString UserName;
    bool Passive = false;
    QString Password2;
    QString PrivateKey;
    QString KeyPassword;
    QString HostFingerprint;
    uint8_t Authentication = 1;
    QString SSLCertFile;
    QString SSLCertKey;
    TIdSSLVersions SSLVersions = SSLVersionBit(sslvTLSv1_2) | SSLVersionBit(sslvTLSv1_3);
    int32_t ServiceID = 0;

private:
    QString FHost;
    TServerItems* FCollection;
};

class TServerItems {
public:
    TServerItems() = default;
    TServerItems(const TServerItems&) = delete;
    TServerItems& operator=(const TServerItems&) = delete;

    TServerItem* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TServerItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    TServerItem* operator[](int index) const { return Items(index); }
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    void Clear() { FItems.clear(); }
    void Assign(const TServerItems& source);
    TServerItem* FindByDisplayName(const QString& displayName) const;
    TServerItem* FindByURL(const QString& url) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TServerItem>> FItems;
};
