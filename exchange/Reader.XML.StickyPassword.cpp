/*
 * Turns a parsed Sticky Password export into records and writes those records out through the
 * exchange writer. The record constructors fill themselves from their XML node, so reading a
 * collection means constructing one record per matching child. ReadDocument has to run before
 * SaveToFerrolockKeep, which works from the filled collections alone. Accounts hold the numbers of
 * their logins rather than the logins, and these are resolved while saving, when the login list is
 * complete. An unreadable number becomes kNoInteger and an unreadable date becomes 0, and later
 * steps test for these values.
 */
#include "exchange/Reader.XML.StickyPassword.h"


#include "exchange/Common.Consts.h"
#include "exchange/Common.DateConverter.h"
#include "exchange/Common.RtfText.h"
#include "exchange/Common.TextTools.h"
#include "platform/flWipe.h"
#include "exchange/flFormatSettings.h"

#include <QStringDecoder>

using TSP = TStickyPasswordXMLReader;

namespace {

// A failed toInt yields 0, which could be a real ID, so the ok flag decides and failure is
// reported as kNoInteger. " 12 " gives 12, while "", "x1" and a number too large for int give
// kNoInteger.
int AttrInt(const IXMLNode& node, const QString& name)
{
    bool ok = false;
    const int v = node.Attribute(name).trimmed().toInt(&ok);
    return ok ? v : TSP::kNoInteger;
}

// Text is parsed with the user's format settings. A failure is not reported: it returns 0, which
// the writer's date methods take as no date and leave out.
double AttrDateTime(const IXMLNode& node, const QString& name)
{
    double value = 0;
    if (!exch::TryStrToDateTime(node.Attribute(name), value, exch::UserFormatSettings()))
        return 0;
    return value;
}

// Children of a child found by name, those named childName without regard to case.
template <class F>
void ForEachChild(const IXMLNode& node, const QString& listName, const QString& childName, F f)
{
    const IXMLNode list = node.FindChild(listName);
    for (int i = 0; i < list.ChildCount(); ++i) {
        const IXMLNode c = list.Child(i);
        if (SameTextAZ(c.NodeName(), childName))
            f(c);
    }
}

// The first group takes two digits for the month and the second takes four for the year, so
// "052027" splits into 05 and 2027.
const QString kMonthYearPattern = QStringLiteral("(\\d\\d)(\\d\\d\\d\\d)");

} // namespace

TSP::TEntity::TEntity(const IXMLNode& Node)
{
    ID = AttrInt(Node, QStringLiteral("ID"));
    Created = AttrDateTime(Node, QStringLiteral("CreatedDate"));
    Modified = AttrDateTime(Node, QStringLiteral("ModifiedDate"));
}

TSP::TLogin::TLogin(const IXMLNode& Node) : TEntity(Node)
{
    Name = Node.Attribute(QStringLiteral("Name"));
    Password = Node.Attribute(QStringLiteral("Password"));
    Expiration = AttrDateTime(Node, QStringLiteral("ExpirationDate"));
}

// The login name is cleared along with the password, before the members are released.
TSP::TLogin::~TLogin()
{
    fl::SecureClear(Name);
    fl::SecureClear(Password);
}

TSP::TLoginLink::TLoginLink(const IXMLNode& Node) : TEntity(Node)
{
    ParentID = AttrInt(Node, QStringLiteral("ParentID"));
    SourceLoginID = AttrInt(Node, QStringLiteral("SourceLoginID"));
}

// Linear search in which the first login with the number wins. The test for kNoInteger must come
// first: a login without a readable ID carries that same value, so a link without a number would
// otherwise match it.
const TSP::TLogin* TSP::TLoginLink::FindLogin(const std::vector<std::unique_ptr<TLogin>>& List) const
{
    if (SourceLoginID == kNoInteger)
        return nullptr;
    for (const auto& login : List)
        if (login->ID == SourceLoginID)
            return login.get();
    return nullptr;
}

TSP::TAccount::TAccount(const IXMLNode& Node) : TEntity(Node)
{
    Name = Node.Attribute(QStringLiteral("Name"));
    Link = Node.Attribute(QStringLiteral("Link"));
    Comments = ReplaceLineBreaks(Node.Attribute(QStringLiteral("Comments")), QStringLiteral("/n"));
    ParentID = AttrInt(Node, QStringLiteral("ParentID"));
    AutoSubmitLoginID = AttrInt(Node, QStringLiteral("AutoSubmitLoginID"));
    // The Login elements under LoginLinks are references and become TLoginLink. The Login elements
    // under the database's Logins hold the credentials and become TLogin.
    ForEachChild(Node, QStringLiteral("LoginLinks"), QStringLiteral("Login"),
                 [&](const IXMLNode& c) { FLoginLinks.push_back(std::make_unique<TLoginLink>(c)); });
}

TSP::TAccount::~TAccount() { fl::SecureClear(Comments); }

// Writes one entry per resolved link, so an account with three known logins gives three entries
// that share name, link and comments but have their own credentials and dates. An account without
// links still gives one entry, without credentials and with the account's own dates.
void TSP::TAccount::Save(const IFerrolockKeepXMLPtr& writer, const std::vector<std::unique_ptr<TLogin>>& Logins) const
{
    if (FLoginLinks.empty()) {
        writer->AddPassword(Name, QString(), QString(), Link, Comments, QString(), Modified, 0, Created, 0);
        return;
    }
    for (const auto& link : FLoginLinks) {
        const TLogin* login = link->FindLogin(Logins);
        // A link may carry no number or one that is not in the list. It is skipped, and the
        // remaining links are still written.
        if (!login)
            continue;
        writer->AddPassword(Name, login->Name, login->Password, Link, Comments, QString(), login->Modified,
                            login->Expiration, login->Created, 0);
    }
}

TSP::TRoleValuesEntity::TRoleValuesEntity(const IXMLNode& Node) : TEntity(Node)
{
    Name = Node.Attribute(QStringLiteral("Name"));
}

// Called from the constructors of the derived classes, not from this class's constructor, because
// SetRoleValue is pure virtual here and dispatches to the derived version only once the derived
// constructor body runs.
void TSP::TRoleValuesEntity::ReadRoleValues(const IXMLNode& Node)
{
    ForEachChild(Node, QStringLiteral("RoleValues"), QStringLiteral("RoleValue"), [&](const IXMLNode& c) {
        SetRoleValue(AttrInt(c, QStringLiteral("RoleType")), c.Attribute(QStringLiteral("Name")));
    });
}

TSP::TCreditCard::TCreditCard(const IXMLNode& Node) : TRoleValuesEntity(Node) { ReadRoleValues(Node); }

TSP::TCreditCard::~TCreditCard()
{
    fl::SecureClear(CardNumber);
    fl::SecureClear(ValidationCode);
    fl::SecureClear(PIN);
}

// Maps the export's role numbers to fields. Unknown numbers, and kNoInteger from an unreadable
// RoleType, fall to default and are ignored. If a role occurs twice, the later value replaces the
// earlier one.
void TSP::TCreditCard::SetRoleValue(int RoleType, const QString& Value)
{
    switch (RoleType) {
    case 37: CardType = Value; break;
    case 38: CardNumber = Value; break;
    case 39: ValidationCode = Value; break;
    case 40: Expiration = TDateConverter::ExpiryTextToDate(Value, kMonthYearPattern); break;
    case 41: ValidFromDate = TDateConverter::ExpiryTextToDate(Value, kMonthYearPattern); break;
    case 42: CardHolderName = Value; break;
    case 43: IssuingBank = Value; break;
    case 44: CustomerSevicePhone = Value; break;
    case 45: InternationalServicePhone = Value; break;
    case 46: PIN = Value; break;
    default: break;
    }
}

void TSP::TCreditCard::Save(const IFerrolockKeepXMLPtr& writer) const
{
    // The three empty arguments are service URL, comment and category. The arguments are nearly
    // all strings, so a swapped pair would still compile.
    writer->AddCreditCard(Name, CardHolderName, CardNumber, QString(), QString(), QString(), ValidationCode, PIN,
                          InternationalServicePhone, Modified, Expiration);
}

TSP::TIdentity::TIdentity(const IXMLNode& Node) : TRoleValuesEntity(Node)
{
    ReadRoleValues(Node);
    // Cards are nested inside their identity and owned by it. They are the same TCreditCard
    // records, reading their own RoleValues list.
    ForEachChild(Node, QStringLiteral("CreditCards"), QStringLiteral("CreditCard"),
                 [&](const IXMLNode& c) { FCreditCards.push_back(std::make_unique<TCreditCard>(c)); });
}

TSP::TIdentity::~TIdentity()
{
    fl::SecureClear(SecurityQuestion);
    fl::SecureClear(SecurityAnswer);
}

void TSP::TIdentity::SetRoleValue(int RoleType, const QString& Value)
{
    switch (RoleType) {
    case 1: Title = Value; break;
    case 2: FirstName = Value; break;
    case 3: MiddleName = Value; break;
    case 4: LastName = Value; break;
    case 5: Sex = Value; break;
    // This is the one role that can fail. A text that TryISO8601ToDate rejects raises an exception
    // that leaves the constructor and ReadDocument, so the identities after it and the other
    // collections are not read.
    case 6:
        if (!TryISO8601ToDate(Value, Birthday))
            throw Exception(LangText("TImportReaders", "txtNotISODate").arg(Value));
        break;
    case 7: PlaceOfBirth = Value; break;
    case 8: HomePhone = Value; break;
    case 9: MobilePhone = Value; break;
    case 10: Fax = Value; break;
    case 11: Website = Value; break;
    case 12: Email = Value; break;
    case 15: YahooID = Value; break;
    case 16: MSNID = Value; break;
    case 17: AOLName = Value; break;
    case 18: SkypeName = Value; break;
    case 19: ICQNumber = Value; break;
    case 20: PreferredLogin = Value; break;
    case 21: SecurityQuestion = Value; break;
    case 22: SecurityAnswer = Value; break;
    case 24: City = Value; break;
    case 25: Province = Value; break;
    case 26: ZIP = Value; break;
    case 27: AddressLine1 = Value; break;
    case 28: AddressLine2 = Value; break;
    case 32: Company = Value; break;
    case 33: Department = Value; break;
    case 34: JobTitle = Value; break;
    case 35: WorkPhone = Value; break;
    case 36: CompanyWebsite = Value; break;
    case 59: VATNo = Value; break;
    case 60: CompanyID = Value; break;
    default: break;
    }
}

void TSP::TIdentity::Save(const IFerrolockKeepXMLPtr& writer) const
{
    // The zero after Birthday is the expiry date, which makes the writer omit EXPIRYDATE. The
    // empty strings stand for user name, password, comment, category, country and house number.
    writer->AddIdentity(Name, QString(), QString(), Website, QString(), QString(), Modified, Birthday, 0, Email,
                        FirstName, LastName, Company, AddressLine1, AddressLine2, City, Province, ZIP, QString(),
                        HomePhone, MobilePhone, Fax, QString());
    // Cards become items of their own beside the identity, in the same group, not children of it.
    for (const auto& card : FCreditCards)
        card->Save(writer);
}

// Turns digit pairs into bytes, the bytes into UTF-16LE text and that text from RTF into plain
// text. For example "7B005C00" gives the bytes 7B 00 5C 00, which decode to the two characters
// "{\" that open an RTF document.
QString TSP::DecodeMemoText(const QString& hex)
{
    const QString digits = hex.trimmed();
    QByteArray bytes;
    bytes.reserve(digits.size() / 2);
    auto value = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    };
    // The condition i + 1 < size ignores a lone last digit. Decoding ends at the first pair with a
    // character that is not a hexadecimal digit, and the bytes gathered so far are kept.
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2) {
        const int hi = value(digits.at(i)), lo = value(digits.at(i + 1));
        if (hi < 0 || lo < 0)
            break;
        bytes.append(char(hi * 16 + lo));
    }
    // A UTF-16 code unit takes two bytes, so an odd last byte is half a character and is dropped
    // before decoding.
    if (bytes.size() % 2 != 0)
        bytes.chop(1);
    QStringDecoder dec(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    QString rtf = dec.decode(bytes);
    // The intermediate buffers hold the memo's content, so each is cleared as soon as the next
    // form has been made from it.
    fl::SecureClear(bytes);
    QString text = RtfToPlainText(rtf);
    fl::SecureClear(rtf);
    return text;
}

TSP::TSecureMemo::TSecureMemo(const IXMLNode& Node) : TEntity(Node)
{
    Name = Node.Attribute(QStringLiteral("Name"));
    // The memo's content is the element's own text, unlike the name, which is an attribute.
    Text = DecodeMemoText(Node.Text());
}

TSP::TSecureMemo::~TSecureMemo() { fl::SecureClear(Text); }

void TSP::TSecureMemo::Save(const IFerrolockKeepXMLPtr& writer) const
{
    writer->AddInformation(Name, QString(), Text, Created, Modified);
}

// A document with another root name, or without a Database element, is left unread without an
// error and adds no records. The root name is compared with regard to case, unlike the child names
// in ForEachChild. Records are appended, so a second call adds to the collections rather than
// replacing them.
void TSP::ReadDocument(const std::shared_ptr<TXmlDomDocument>& Document)
{
    const IXMLNode root = Document->DocumentElement();
    if (root.NodeName() != QLatin1String("root"))
        return;
    const IXMLNode database = root.FindChild(QStringLiteral("Database"));
    if (!database)
        return;
    ForEachChild(database, QStringLiteral("Identities"), QStringLiteral("Identity"),
                 [&](const IXMLNode& c) { FIdentities.push_back(std::make_unique<TIdentity>(c)); });
    ForEachChild(database, QStringLiteral("SecureMemos"), QStringLiteral("SecureMemo"),
                 [&](const IXMLNode& c) { FSecureMemos.push_back(std::make_unique<TSecureMemo>(c)); });
    ForEachChild(database, QStringLiteral("Accounts"), QStringLiteral("Account"),
                 [&](const IXMLNode& c) { FAccounts.push_back(std::make_unique<TAccount>(c)); });
    // Logins may be read after the accounts that refer to them, because no link is resolved before
    // saving.
    ForEachChild(database, QStringLiteral("Logins"), QStringLiteral("Login"),
                 [&](const IXMLNode& c) { FLogins.push_back(std::make_unique<TLogin>(c)); });
}

void TSP::SaveToFerrolockKeep(const IFerrolockKeepXMLPtr& writer)
{
    // The new group becomes the writer's current group, so this call has to come first for the
    // entries below to land in it.
    writer->AddSubGroup(kImportedFromFmt.arg(QStringLiteral("StickyPassword")), QString(), QString(), 0);
    for (const auto& account : FAccounts)
        account->Save(writer, FLogins);
    for (const auto& identity : FIdentities)
        identity->Save(writer);
    for (const auto& memo : FSecureMemos)
        memo->Save(writer);
}
