/*
 * Answers what is asked when an item is put to use: its rights, expiry, one-time code, completion
 * method, usage grade and whether it fits an address. A rights question climbs from the item
 * through its parents to the flags of the file and stops at the first definite answer. An address
 * is split once into a TURLMatchAddress, then tried against the item's main URL and its masks;
 * site masks compare hosts, the others go through the wildcard matcher at the end. The same code
 * also fills an item from a captured web form and derives its typing template.
 */
#include "model/flInfoItems.h"

#include "model/flAccessRights.h"
#include "model/flIconItems.h"
#include "model/flInfoItemsInternal.h"
#include "model/flModelOptions.h"
#include "model/flOTPAuth.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "model/flXmlParser.h"

#include <cmath>

// ---- other ----

TInfo2Item* TInfo2Item::GetMasterItem() const
{
    const TPassFile* passFile = PassFile();
    if (!passFile || !FIsLink || LinkedItem().isEmpty())
        return nullptr;
    return passFile->FindItem(LinkedItem());
}

bool TInfo2Item::GetExpired() const
{
    // An FEDate of 1 or less counts as no expiry, and an item whose date equals the current one is
    // not yet expired.
    return FEDate > 1 && fl::Date() > FEDate;
}

TAutoCompleteMethod TInfo2Item::GetACM() const
{
    if (FACM != acDefault)
        return FACM;
    // The configured number is checked against the enum's range before the cast; a value outside
    // it, or acDefault itself, ends in acKbd.
    const int option = ModelOptions().DefaultACM;
    if (option > acDefault && option <= acWM1)
        return static_cast<TAutoCompleteMethod>(option);
    return acKbd;
}

QString TInfo2Item::GetOTP() const
{
    if (Secret().isEmpty())
        return QString();
    return TflOTPAuthenticator::GetOTP(Secret(), -1, TotpDigits(), TotpPeriod(), static_cast<TOTPAlgorithm>(TotpAlg()));
}

uint8_t TInfo2Item::GetSealStatus() const
{
    const TPassFile* passFile = PassFile();
    if (!passFile)
        return 0;
    // The result 0 also stands for an item without a file or without an active seal.
    const TFRDAccessRights* seal = passFile->GetActiveSeal(this);
    return seal ? seal->SealStatus : 0;
}

QString TInfo2Item::GetRightsString() const
{
    // Only the item's own masks count here, or the file's rights when both are zero; the parents
    // that RightsTest asks play no part.
    if (AccessAllowFlag() == 0 && AccessDenyFlag() == 0) {
        const TPassFile* passFile = PassFile();
        return RightsToString(passFile ? passFile->AccessRights : 0);
    }
    // Deny wins: allow 0111 with deny 0010 shows 0101.
    return RightsToString(AccessAllowFlag() & ~AccessDenyFlag());
}

// The order of the tests is the rule: an active seal blocks first, then deny beats allow on the
// same level, and only an item that says nothing about the bit passes the question to its parent.
// So an allow on an item overrides a deny on its group.
bool TInfo2Item::RightsTest(uint32_t bit, bool sealTest) const
{
    if (sealTest && IsActiveSealStatus(GetSealStatus()))
        return false;
    if (AccessDenyFlag() & bit)
        return false;
    if (AccessAllowFlag() & bit)
        return true;
    // An item outside any list has nobody to ask: everything is granted except use.
    if (!FCollection)
        return bit != arUse;
    if (const TInfo2Item* parent = ParentItem())
        return parent->RightsTest(bit, bit == arRead ? true : sealTest);
    const TPassFile* passFile = FCollection->PassFile();
    if (!passFile)
        return bit != arUse;
    switch (bit) {
    case arRead: return passFile->CanRead;
    case arModify: return passFile->CanModify;
    case arInsert: return passFile->CanInsert;
    // The question has climbed to the topmost ancestor by now, so FCollection is the list that one
    // sits in. Things in the trash can be deleted even when the file forbids deleting.
    case arDelete: return passFile->CanDelete || FCollection->IsTrash();
    case arShare: return passFile->CanShare;
    case arSeal: return passFile->CanSeal;
    case arSecondPass: return passFile->CanSecondPass;
    case arUse: return passFile->CanRead;
    default: return false;
    }
}

bool TInfo2Item::CanRead(bool sealTest) const { return RightsTest(arRead, sealTest); }
bool TInfo2Item::CanModify() const { return RightsTest(arModify, false); }
bool TInfo2Item::CanInsert() const { return RightsTest(arInsert, false); }
bool TInfo2Item::CanDelete() const { return RightsTest(arDelete, false); }
bool TInfo2Item::CanUse() const { return RightsTest(arUse, false); }
bool TInfo2Item::CanShare() const { return RightsTest(arShare, false); }
bool TInfo2Item::CanSeal() const { return RightsTest(arSeal, false); }
bool TInfo2Item::CanSecondPass() const { return RightsTest(arSecondPass, false); }

bool TInfo2Item::CanReadPass() const
{
    // A non-empty FHash marks a second password, whose key must already be in the cache.
    return HasPass() && CanRead(true) && (FHash.isEmpty() || SecondPassKeyCache().Contains(FHash));
}

bool TInfo2Item::CanAutoComplete() const
{
    return !FTemplate.isEmpty() && IsAutoTypeKind(FInfoClass) && CanRead(true);
}

bool TInfo2Item::IsURLMatches(const QString& url) const
{
    return IsURLMatches(TURLMatchAddress(url));
}

bool TInfo2Item::IsURLMatches(const TURLMatchAddress& address) const
{
    // An item without a main URL matches nothing, even if it has masks.
    const QString main = GetURL();
    if (main.isEmpty())
        return false;
    if (SameURL(address.Text(), main))
        return true;
    for (const QString& mask : URLs()) {
        if (address.MatchesMask(mask))
            return true;
    }
    return false;
}

namespace {

// The host name of a site mask ("*example.com*", "*intranet*"): letters, digits, "-", "_" and
// inner dots; empty for any other mask. A one-word host is a site too, or "*intranet*" would
// reach every address that merely contains the word.
QString SiteMaskHost(const QString& mask)
{
    // Three characters are the least that leaves a host between two stars; a lone "*" would
    // otherwise pass as both the first and the last one.
    if (mask.size() < 3 || !mask.startsWith(QLatin1Char('*')) || !mask.endsWith(QLatin1Char('*'))) return QString();
    const QString host = mask.mid(1, mask.size() - 2);
    if (host.startsWith(QLatin1Char('.')) || host.endsWith(QLatin1Char('.'))) return QString();
    for (const QChar c : host)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_') && c != QLatin1Char('.'))
            return QString();
    return host;
}

} // namespace

// Splitting happens here once, so one address can be tried against many items cheaply. If it is
// not valid, FHost and FForm stay empty and no mask matches, but FText still serves the comparison
// with the main URL.
TURLMatchAddress::TURLMatchAddress(const QString& url) : FText(url)
{
    const TURLParts parts = SplitURL(url);
    FValid = parts.Valid;
    if (!FValid) return;
    FHost = parts.Host;
    FForm = URLMatchForm(parts);
}

bool TURLMatchAddress::MatchesMask(const QString& mask) const
{
    if (!FValid) return false;
    const QString site = SiteMaskHost(mask);
    // Not a plain site mask, so the whole address form is matched by wildcard. The leading ::
    // reaches the free function, since the member hides it.
    if (site.isEmpty()) return ::MatchesMask(FForm, mask);
    if (FHost.isEmpty()) return false;
    auto underSite = [this](const QString& host) {
        return FHost == host || (FHost.size() > host.size() && FHost.endsWith(host) &&
                                 FHost.at(FHost.size() - host.size() - 1) == QLatin1Char('.'));
    };
    bool lastIsNumber = false;
    // Only the flag is wanted, the number is dropped. In "0.1" the last part is numeric and there
    // is one dot instead of three, so it is a cut address.
    site.section(QLatin1Char('.'), -1).toUInt(&lastIsNumber);
    if (lastIsNumber && site.contains(QLatin1Char('.')) && site.count(QLatin1Char('.')) != 3) {
        // Older entries kept an address cut like a name ("*0.1*" for 10.0.0.1): the addresses
        // that end so, never a name or a path.
        return FHost.at(0).isDigit() && underSite(site);
    }
    // The site's host read as a browser reads it: "10.0.0.1" is that address only.
    const TURLParts siteParts = SplitURL(QStringLiteral("http://") + site);
    if (!siteParts.Valid) return false;
    // A shared ending means a subdomain for names only, so an address has to match in full.
    if (siteParts.IsAddress) return FHost == siteParts.Host;
    return underSite(siteParts.Host);
}

void TInfo2Item::UpdateImage(const TIconItems& icons)
{
    uint32_t crc = 0;
    // The range tests must stand before icons[FImageIndex]. The CRC is 0 for a standard image, an
    // index out of range or a hidden icon.
    if (FImageCustom && FImageIndex >= 0 && FImageIndex < icons.Count() && !icons[FImageIndex]->Hidden)
        crc = icons[FImageIndex]->CRC;
    SetImageCRC(crc);
}

// Grades the uses per hundred days of age from 1 to 5. The + 1 avoids dividing by zero on the
// first day: 9 uses in 10 days give 900 / 11, rounded to 82, which is grade 3.
int TInfo2Item::UsageFrequency() const
{
    const double ms = std::fabs(fl::Now() - FCreated) * fl::kMSecsPerDay;
    const int64_t days = static_cast<int64_t>(ms) / 86400000;
    const double v = std::nearbyint(static_cast<double>(FUsageCount) * 100.0 / static_cast<double>(days + 1));
    if (v <= 20)
        return 1;
    if (v <= 50)
        return 2;
    if (v <= 90)
        return 3;
    if (v <= 150)
        return 4;
    return 5;
}

// Stores the non-empty inputs of the form and, in the same order, builds the key sequence that
// types them again. Inputs of a type not named below are ignored.
void TInfo2Item::LoadFromWebForm(const QString& xml)
{
    if (xml.isEmpty())
        return;
    TXmlParser parser;
    parser.LoadText(xml);
    QString sequence;
    bool complete = true;
    for (const TXmlNode* form : parser.Root()->ChildNodes()) {
        const TXmlNode* fields = form->GetChildNode(u"fields");
        if (!fields || !fields->HasChildNodes()) {
            // A form without fields stops the whole import and leaves FTemplate as it was, though
            // values taken from earlier forms stay in the item.
            complete = false;
            break;
        }
        int index = 0;
        for (const TXmlNode* input : fields->ChildNodes()) {
            // Counted before empty inputs are skipped, so the generated name tells the place in
            // the form: the third input is "fld_2" even if the first two were empty.
            const int position = index++;
            QString value = input->Value;
            if (value.isEmpty())
                continue;
            QString name = input->GetAttribute(u"name");
            if (name.isEmpty())
                name = QStringLiteral("fld_%1").arg(position);
            const QString type = input->GetAttribute(u"type");
            auto addField = [&] {
                TPswField* field = FFields.Add();
                field->SetName(name);
                field->SetValue(value);
                field->SetInputId(name);
                sequence += QLatin1Char('<') + name + QLatin1String("><TAB>");
            };
            // The first input of its kind fills the user name or password; any further one is a field.
            using TSetter = void (TInfo2Item::*)(const QString&);
            auto fill = [&](QLatin1StringView placeholder, TSetter setValue, TSetter setId) {
                // The sequence doubles as the record of what is already filled. It lives outside
                // both loops, so a second password input becomes a field even in another form.
                if (sequence.contains(placeholder)) {
                    addField();
                } else {
                    (this->*setValue)(value);
                    (this->*setId)(name);
                    sequence += placeholder + QLatin1String("<TAB>");
                }
            };
            if (type.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0
                || type.compare(QLatin1String("email"), Qt::CaseInsensitive) == 0
                || type.compare(QLatin1String("number"), Qt::CaseInsensitive) == 0)
                fill(QLatin1String("<USER>"), &TInfo2Item::SetLogin, &TInfo2Item::SetLoginId);
            else if (type.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
                fill(QLatin1String("<PASS>"), &TInfo2Item::SetPass, &TInfo2Item::SetPassId);
            // The local copy may hold a password, so it is wiped before the next input.
            WipeString(value);
        }
    }
    if (complete) {
        // Cuts the last "<TAB>", five characters, because Enter follows: "<USER><TAB><PASS><TAB>"
        // becomes "<USER><TAB><PASS><ENTER>". An empty sequence stays empty and sets no template.
        sequence.chop(5);
        if (!sequence.isEmpty())
            FTemplate = sequence + QLatin1String("<ENTER>");
    }
    // The parser still holds the values of the form, so it is cleared last, when no node is needed
    // any more.
    parser.SecureClear();
}

namespace {

QChar FoldCase(QChar c)
{
    return c.toUpper();
}

} // namespace

// The mask must cover the whole text, ignoring case. An empty mask matches only an empty text.
bool MatchesMask(const QString& text, const QString& mask)
{
    // One token per mask position: a literal, "?", "*" or a bracketed set.
    struct Token {
        enum Kind { Literal, Any, Star, Set } kind;
        QChar ch;
        bool negate = false;
        QList<QPair<QChar, QChar>> ranges;
    };
    QList<Token> tokens;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (c == QLatin1Char('*')) {
            // Stars in a row mean the same as one, so they are merged.
            if (tokens.isEmpty() || tokens.last().kind != Token::Star)
                tokens.append(Token{Token::Star, {}, false, {}});
        } else if (c == QLatin1Char('?')) {
            tokens.append(Token{Token::Any, {}, false, {}});
        } else if (c == QLatin1Char('[')) {
            Token t{Token::Set, {}, false, {}};
            ++i;
            if (i < mask.size() && mask[i] == QLatin1Char('!')) {
                t.negate = true;
                ++i;
            }
            bool closed = false;
            while (i < mask.size()) {
                // A bracket closed at once gives an empty set: "[]" matches no character and "[!]"
                // matches any one.
                if (mask[i] == QLatin1Char(']')) {
                    closed = true;
                    break;
                }
                QChar lo = FoldCase(mask[i]);
                QChar hi = lo;
                // A hyphen makes a range only when a character other than "]" follows, so in
                // "[a-]" it is a literal. Both ends are folded like the text is.
                if (i + 2 < mask.size() && mask[i + 1] == QLatin1Char('-') && mask[i + 2] != QLatin1Char(']')) {
                    hi = FoldCase(mask[i + 2]);
                    i += 2;
                }
                t.ranges.append({lo, hi});
                ++i;
            }
            if (!closed)
                return false; // an unterminated set is an invalid mask
            tokens.append(t);
        } else {
            tokens.append(Token{Token::Literal, FoldCase(c), false, {}});
        }
    }
    auto matchOne = [](const Token& t, QChar c) {
        c = FoldCase(c);
        switch (t.kind) {
        case Token::Literal: return t.ch == c;
        case Token::Any: return true;
        case Token::Set: {
            bool in = false;
            for (const auto& r : t.ranges) {
                if (c >= r.first && c <= r.second) {
                    in = true;
                    break;
                }
            }
            return in != t.negate;
        }
        default: return false;
        }
    };
    // Greedy match with backtracking to the last star: linear in practice, never recursive.
    qsizetype ti = 0, ki = 0, starK = -1, starT = 0;
    const qsizetype n = text.size(), m = tokens.size();
    while (ti < n) {
        if (ki < m && tokens[ki].kind == Token::Star) {
            // The star first takes nothing; its place and the text position are noted for a later
            // retry.
            starK = ki++;
            starT = ti;
        } else if (ki < m && matchOne(tokens[ki], text[ti])) {
            ++ki;
            ++ti;
        } else if (starK >= 0) {
            // On a mismatch the last star takes one more character and matching resumes behind it.
            // With "*ab" on "aab", "b" fails against the second "a", starT moves to 1, and "ab"
            // then fits.
            ki = starK + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "ab*" accepts "ab"; any other token left means the text
    // was too short.
    while (ki < m && tokens[ki].kind == Token::Star)
        ++ki;
    return ki == m;
}
