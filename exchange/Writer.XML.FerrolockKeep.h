/*
 * Declares the interface through which converters build an exchange document in memory, and the
 * class that implements it. The Add methods for entries and groups return the node they concern,
 * and that node is what a caller passes on to AddCustomField or SetCurrentGroup. No Add method
 * takes a parent, so the place of a new item is state held in the writer and not an argument.
 * SaveToStream serialises the document as a whole, so it belongs after the last addition. At the
 * end stands a lookup for a child group by name.
 */
#pragma once
// Writer of the XML exchange document that every converter of a foreign export produces and the
// import reads back with the reader of the older XML database layout.
#include "exchange/Common.XML.h"

#include <QIODevice>
#include <QString>

#include <climits>
#include <memory>

// Schema location of the exchange format, version 7.0.
extern const QString kExchangeNamespace;

// Visibility value that says nothing about visibility: no VISIBLE element is written.
constexpr int kVisibleUnstated = INT_MIN;

// Converters work against this abstract class and share it through IFerrolockKeepXMLPtr. Both
// entries and groups are plain IXMLNode values, so the compiler cannot tell whether a node given
// to SetCurrentGroup really came from AddSubGroup; the caller has to keep them apart.
class IFerrolockKeepXML {
public:
    // Virtual so that an implementation can be destroyed through a pointer to the interface.
    virtual ~IFerrolockKeepXML() = default;

    // Nine texts are followed by two dates. Neighbours of the same type are not checked against
    // each other, so a swapped SecurityCode and PIN, or LastModified and Expires, still compiles.
    virtual IXMLNode AddCreditCard(const QString& Description, const QString& OwnerName, const QString& Number,
                                   const QString& ServiceURL, const QString& Comment, const QString& Category,
                                   const QString& SecurityCode, const QString& PIN, const QString& BlockingPhone,
                                   double LastModified, double Expires) = 0;
    // The three dates stand in the middle, after six general texts and before fourteen personal
    // ones. HouseNumber is the very last argument, far away from Street.
    virtual IXMLNode AddIdentity(const QString& Description, const QString& Username, const QString& Password,
                                 const QString& URL, const QString& Comment, const QString& Category,
                                 double LastModified, double BirthDate, double ExpiryDate, const QString& Email,
                                 const QString& FirstName, const QString& LastName, const QString& Company,
                                 const QString& Street, const QString& Address2, const QString& City,
                                 const QString& State, const QString& ZIP, const QString& Country,
                                 const QString& Phone, const QString& Mobile, const QString& Fax,
                                 const QString& HouseNumber) = 0;
    // Created comes before LastModified here, while AddPassword and AddSoftwareLicense take
    // LastModified first. Both are doubles, so the wrong order compiles without a warning.
    virtual IXMLNode AddInformation(const QString& Description, const QString& Category, const QString& Content,
                                    double Created, double LastModified) = 0;
    // Ten arguments, with Comment fifth and Category sixth. The other overload takes eight and
    // puts Custom fifth, Comment sixth and Category last, so a call cannot be moved from one to
    // the other by only adding or dropping arguments at the end.
    virtual IXMLNode AddPassword(const QString& Description, const QString& Username, const QString& Password,
                                 const QString& URL, const QString& Comment, const QString& Category,
                                 double LastModified, double ExpiryDate, double Created, double LastAccessed) = 0;
    // This overload takes LastModified as text, for sources whose date has not been turned into a
    // number. It has no arguments for expiry, creation or last access.
    virtual IXMLNode AddPassword(const QString& Description, const QString& Username, const QString& Password,
                                 const QString& URL, const QString& Custom, const QString& Comment,
                                 const QString& LastModified, const QString& Category) = 0;
    // Takes the same first six texts as the ten-argument AddPassword, but LastModified as its
    // single date.
    virtual IXMLNode AddRemoteDesktopConnection(const QString& Description, const QString& Username,
                                                const QString& Password, const QString& URL,
                                                const QString& Comment, const QString& Category,
                                                double LastModified) = 0;
    // Five dates stand together in the order modified, created, accessed, purchased, expiring. At
    // the end Category precedes Comments, the reverse of the order in the password, identity and
    // card methods.
    virtual IXMLNode AddSoftwareLicense(const QString& Description, const QString& Product,
                                        const QString& Version, const QString& RegisteredName,
                                        const QString& EmailAddress, const QString& LicenseKey,
                                        const QString& AdditionalKey, const QString& DownloadURL,
                                        const QString& UserName, const QString& Password, double LastModified,
                                        double Created, double LastAccessed, double PurchaseDate, double Expires,
                                        const QString& OrderNumber, const QString& Category,
                                        const QString& Comments) = 0;
    virtual IXMLNode AddSubGroup(const QString& Name, const QString& Category, const QString& Comments,
                                 double LastModified) = 0;
    // Visible is an int and not a bool because it has a third state: kVisibleUnstated. There is no
    // default argument, so a converter that knows nothing about visibility has to pass that
    // constant itself.
    virtual void AddCustomField(const IXMLNode& Node, const QString& Name, const QString& Value, int Visible) = 0;
    // Serialises the whole document; raises when the stream does not take all of it.
    virtual void SaveToStream(QIODevice* Stream) = 0;
    // The group is set once for the writer instead of being passed with each entry, so a converter
    // that changes folders must call this again before it adds the entries of the next one.
    virtual void SetCurrentGroup(const IXMLNode& Group) = 0;
    virtual void WriteCategories(const QString& PlaintextCategories) = 0;
};

using IFerrolockKeepXMLPtr = std::shared_ptr<IFerrolockKeepXML>;

// WriteLastModified is public here but not part of the interface, so code that holds only an
// IFerrolockKeepXMLPtr cannot reach it.
class TFerrolockKeepXML : public IFerrolockKeepXML {
public:
    TFerrolockKeepXML();
    // Hands the writer out as the interface with shared ownership; it lives until the last pointer
    // to it is released.
    static IFerrolockKeepXMLPtr New();

    IXMLNode AddCreditCard(const QString& Description, const QString& OwnerName, const QString& Number,
                           const QString& ServiceURL, const QString& Comment, const QString& Category,
                           const QString& SecurityCode, const QString& PIN, const QString& BlockingPhone,
                           double LastModified, double Expires) override;
    IXMLNode AddIdentity(const QString& Description, const QString& Username, const QString& Password,
                         const QString& URL, const QString& Comment, const QString& Category, double LastModified,
                         double BirthDate, double ExpiryDate, const QString& Email, const QString& FirstName,
                         const QString& LastName, const QString& Company, const QString& Street,
                         const QString& Address2, const QString& City, const QString& State, const QString& ZIP,
                         const QString& Country, const QString& Phone, const QString& Mobile, const QString& Fax,
                         const QString& HouseNumber) override;
    IXMLNode AddInformation(const QString& Description, const QString& Category, const QString& Content,
                            double Created, double LastModified) override;
    IXMLNode AddPassword(const QString& Description, const QString& Username, const QString& Password,
                         const QString& URL, const QString& Comment, const QString& Category, double LastModified,
                         double ExpiryDate, double Created, double LastAccessed) override;
    IXMLNode AddPassword(const QString& Description, const QString& Username, const QString& Password,
                         const QString& URL, const QString& Custom, const QString& Comment,
                         const QString& LastModified, const QString& Category) override;
    IXMLNode AddRemoteDesktopConnection(const QString& Description, const QString& Username,
                                        const QString& Password, const QString& URL, const QString& Comment,
                                        const QString& Category, double LastModified) override;
    IXMLNode AddSoftwareLicense(const QString& Description, const QString& Product, const QString& Version,
                                const QString& RegisteredName, const QString& EmailAddress,
                                const QString& LicenseKey, const QString& AdditionalKey,
                                const QString& DownloadURL, const QString& UserName, const QString& Password,
                                double LastModified, double Created, double LastAccessed, double PurchaseDate,
                                double Expires, const QString& OrderNumber, const QString& Category,
                                const QString& Comments) override;
    IXMLNode AddSubGroup(const QString& Name, const QString& Category, const QString& Comments,
                         double LastModified) override;
    void AddCustomField(const IXMLNode& Node, const QString& Name, const QString& Value, int Visible) override;
    void SaveToStream(QIODevice* Stream) override;
    void SetCurrentGroup(const IXMLNode& Group) override;
    void WriteCategories(const QString& PlaintextCategories) override;

    // Fills a LASTMODIFIED element from a text in the user's date and time formats; a text that
    // is no date is written as it stands, without FMT.
    void WriteLastModified(const IXMLNode& LastModifiedNode, const QString& LastModified);

private:
    // Takes the values that several kinds of entry have in common. Category comes before Comment
    // here, the other way round than in AddPassword, AddIdentity and AddCreditCard, so arguments
    // cannot be forwarded in the order they arrive.
    IXMLNode StartItem(int kind, const QString& Description, const QString& Username, const QString& Password,
                       const QString& URL, const QString& Category, const QString& Comment);
    void AddDateTime(const IXMLNode& item, const QString& name, double value);
    void AddDate(const IXMLNode& item, const QString& name, double value);
    static void AddTextIfNotEmpty(const IXMLNode& parent, const QString& name, const QString& value);

    // One document for each writer, which is why a converter needs a new writer for each output
    // document.
    std::shared_ptr<TXmlDomDocument> FXML;
    IXMLNode FPasswordFileNode;
    IXMLNode FPasswordsNode;
    IXMLNode FRootGroupNode;
    IXMLNode FCurrentGroupNode;
    IXMLNode FCurrentCustomFieldsNode;
};

// The GROUP child of a group whose NAME equals the name, letters a to z compared without regard
// to case; entries never match.
IXMLNode FindChildGroup(const IXMLNode& parent, const QString& name);
