/*
 * Declares the record types that mirror the export and the reader that owns them. Each record is
 * built from one XML node and held by unique_ptr, either in a collection of the reader or in its
 * parent record. ReadDocument fills the collections and SaveToFerrolockKeep passes them to the
 * writer, with the login list handed to the accounts so that they can look up their links.
 */
#pragma once
// Reader of the Sticky Password XML export: accounts with their logins, identities with their
// credit cards, and secure memos, kept in collections that refer to each other by number.
#include "exchange/Reader.XML.h"

#include <climits>
#include <vector>

class TStickyPasswordXMLReader : public TXMLReader {
public:
    // Marks an absent or unreadable number. INT_MIN leaves 0 and ordinary negative numbers usable
    // as IDs.
    static constexpr int kNoInteger = INT_MIN;

    class TEntity {
    public:
        explicit TEntity(const IXMLNode& Node);
        virtual ~TEntity() = default;
        int ID = kNoInteger;
        // Dates are doubles counted in days, and 0 means that no date is known.
        double Created = 0;
        double Modified = 0;
    };

    class TLogin : public TEntity {
    public:
        explicit TLogin(const IXMLNode& Node);
        ~TLogin() override;
        QString Name, Password;
        double Expiration = 0;
    };

    // Connects an account to a login by number, so several accounts can share one login without
    // owning it.
    class TLoginLink : public TEntity {
    public:
        explicit TLoginLink(const IXMLNode& Node);
        int ParentID = kNoInteger;
        // Compared with TLogin::ID, not with the link's own ID.
        int SourceLoginID = kNoInteger;
        // Returns null when nothing matches. The result points into List and is valid only while
        // List keeps that login.
        const TLogin* FindLogin(const std::vector<std::unique_ptr<TLogin>>& List) const;
    };

    class TAccount : public TEntity {
    public:
        explicit TAccount(const IXMLNode& Node);
        ~TAccount() override;
        QString Name, Link, Comments;
        int ParentID = kNoInteger;
        int AutoSubmitLoginID = kNoInteger;
        std::vector<std::unique_ptr<TLoginLink>> FLoginLinks;
        // Logins has to be the complete login list, since links without a match are skipped.
        void Save(const IFerrolockKeepXMLPtr& writer, const std::vector<std::unique_ptr<TLogin>>& Logins) const;
    };

    // Base for records whose fields arrive as numbered role values. A derived class maps the
    // numbers in SetRoleValue and calls ReadRoleValues in its own constructor.
    class TRoleValuesEntity : public TEntity {
    public:
        explicit TRoleValuesEntity(const IXMLNode& Node);
        QString Name;
        virtual void SetRoleValue(int RoleType, const QString& Value) = 0;

    protected:
        // Role values are read by the most derived class once it is complete.
        void ReadRoleValues(const IXMLNode& Node);
    };

    class TCreditCard : public TRoleValuesEntity {
    public:
        explicit TCreditCard(const IXMLNode& Node);
        ~TCreditCard() override;
        QString CardType, CardNumber, ValidationCode, CardHolderName, IssuingBank, CustomerSevicePhone,
            InternationalServicePhone, PIN;
        // Both are read from month and year texts, unlike the identity's Birthday, which is read
        // from an ISO 8601 date.
        double ValidFromDate = 0, Expiration = 0;
        void SetRoleValue(int RoleType, const QString& Value) override;
        void Save(const IFerrolockKeepXMLPtr& writer) const;
    };

    class TIdentity : public TRoleValuesEntity {
    public:
        explicit TIdentity(const IXMLNode& Node);
        ~TIdentity() override;
        QString Title, FirstName, MiddleName, LastName, Sex, PlaceOfBirth, HomePhone, MobilePhone, Fax, Website,
            Email, YahooID, MSNID, AOLName, SkypeName, ICQNumber, PreferredLogin, SecurityQuestion,
            SecurityAnswer, City, Province, ZIP, AddressLine1, AddressLine2, Company, Department, JobTitle,
            WorkPhone, CompanyWebsite, VATNo, CompanyID;
        double Birthday = 0;
        // Owned here and saved together with the identity.
        std::vector<std::unique_ptr<TCreditCard>> FCreditCards;
        void SetRoleValue(int RoleType, const QString& Value) override;
        void Save(const IFerrolockKeepXMLPtr& writer) const;
    };

    class TSecureMemo : public TEntity {
    public:
        explicit TSecureMemo(const IXMLNode& Node);
        ~TSecureMemo() override;
        QString Name, Text;
        void Save(const IFerrolockKeepXMLPtr& writer) const;
    };

    void ReadDocument(const std::shared_ptr<TXmlDomDocument>& Document) override;
    void SaveToFerrolockKeep(const IFerrolockKeepXMLPtr& writer) override;

    // The accessors return references to the reader's own collections, so they must not outlive
    // the reader, and a later ReadDocument can add to them.
    const std::vector<std::unique_ptr<TAccount>>& Accounts() const { return FAccounts; }
    const std::vector<std::unique_ptr<TIdentity>>& Identities() const { return FIdentities; }
    const std::vector<std::unique_ptr<TLogin>>& Logins() const { return FLogins; }
    const std::vector<std::unique_ptr<TSecureMemo>>& SecureMemos() const { return FSecureMemos; }

    // The memo text of the export: hexadecimal digits of UTF-16LE bytes of an RTF document.
    static QString DecodeMemoText(const QString& hex);

private:
    std::vector<std::unique_ptr<TAccount>> FAccounts;
    std::vector<std::unique_ptr<TIdentity>> FIdentities;
    std::vector<std::unique_ptr<TLogin>> FLogins;
    std::vector<std::unique_ptr<TSecureMemo>> FSecureMemos;
};
