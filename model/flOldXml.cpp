/*
 * Reads an XML password database whose sections may each be encrypted on their own, and fills item
 * lists and database values from it. A load parses the outer document, takes the header values and
 * the encryption flag, then turns each section into a group element that is walked recursively
 * into folders and entries. The main list comes first and decides whether the key is right;
 * recycle bin, templates and string lists follow when a database object was passed. The password
 * variants derive a key, run the same load and wipe the key. Failures are thrown, and what was
 * read until then stays in the target.
 */
#include "model/flOldXml.h"

#include "model/FileFunctions.h"
#include "model/flCurFile.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "model/flXmlParser.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"

#include <QDate>
#include <QFile>
#include <cmath>

namespace {

bool Same(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A missing child and an empty one both come back as an empty string; callers that need the
// difference ask GetChildNode first.
QString Text(const TXmlNode& node, QStringView name)
{
    const TXmlNode* c = node.GetChildNode(name);
    return c ? c->Value : QString();
}

// Number at fixed characters (1-based from, count); fallback when it is not a number.
int Part(const QString& text, int from, int count, int fallback)
{
    bool ok = false;
    const int v = text.mid(from - 1, count).toInt(&ok);
    return ok ? v : fallback;
}

// "05.03.2021" is cut into 05, 03 and 2021; the separators themselves are not checked. A piece
// that is not a number takes its default, so "05.03" gives 5 March 1899. Blank text leaves the
// outputs unset, so they may be used only after a true result.
bool ParseDateParts(const QString& text, int& y, int& m, int& d)
{
    // An absent value keeps the caller's default instead of becoming 1 January 1899.
    if (text.trimmed().isEmpty()) return false;
    d = Part(text, 1, 2, 1);
    m = Part(text, 4, 2, 1);
    y = Part(text, 7, 4, 1899);
    // The ranges alone are not enough: 31.02.2021 passes them and is turned away by
    // QDate::isValid.
    return d >= 1 && d <= 31 && m >= 1 && m <= 12 && y >= 1899 && y <= 2899 && QDate::isValid(y, m, d);
}

// Day 0 is 30 December 1899, so 1 January 1900 becomes 2 and dates before day 0 become negative.
TDateTime DayNumber(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// Decrypts a section's trimmed text (when encrypted) and parses it.
std::unique_ptr<TXmlParser> SectionGroup(const TXmlNode& section, bool encrypted, const TKey256& key,
                                         const TXmlNode*& group)
{
    // For an encrypted section group points into the returned parser, for a plain one into the
    // section itself, so the parser has to be kept alive while group is used. A plain section
    // without children leaves it null.
    group = nullptr;
    auto parser = std::make_unique<TXmlParser>();
    if (encrypted) {
        QString plain = CryptStringWithKey(section.Value.trimmed(), key.data(), 32, false);
        parser->LoadText(plain);
        fl::SecureClear(plain);
        group = parser->Root();
    } else if (section.HasChildNodes()) {
        group = section.ChildNodes().GetItem(0);
    }
    return parser;
}

void ReadLevel(const TXmlNode& level, TInfo2Items& into, int depth);

// History elements go through the item loader, not through this function, so a history list nested
// inside a history entry is not followed.
void ReadEntry(TInfo2Items& into, const TXmlNode& node)
{
    TInfo2Item* item = into.Add();
    LoadOldXmlItem(*item, node);
    if (const TXmlNode* h = node.GetChildNode(u"hitems"))
        for (const TXmlNode* hn : h->ChildNodes()) LoadOldXmlItem(*item->HistoryItems().Add(), *hn);
}

void ReadLevel(const TXmlNode& level, TInfo2Items& into, int depth)
{
    // The root group is depth 0 and each folder adds one. The limit keeps a deeply nested file
    // from exhausting the stack.
    if (depth > TXmlParser::MaxDepth) throw EInvalidFileFormat();
    for (const TXmlNode* child : level.ChildNodes()) {
        if (child->HasAttribute(u"name")) {
            TInfo2Item* folder = into.Add();
            folder->SetIsGroup(true);
            folder->SetID(child->GetAttribute(u"name"));
            const QString finger = child->GetAttribute(u"fingerprint");
            // Favourites and access rights refer to items by fingerprint, so a folder written
            // without one gets a new one.
            folder->SetFingerPrint(finger.isEmpty() ? NewFingerPrint() : finger);
            ReadLevel(*child, folder->SubItems(), depth + 1);
        } else {
            ReadEntry(into, *child);
        }
    }
}

// A string-list section: Base64 of the list's UTF-8 text, encrypted like a section.
QStringList ReadStrings(const TXmlNode& section, bool encrypted, const TKey256& key)
{
    QString text = section.Value.trimmed();
    if (encrypted) text = CryptStringWithKey(text, key.data(), 32, false).trimmed();
    const QString plain = Base64DecodeString(text);
    // A line break at the end of the text can leave empty entries there, which are dropped; empty
    // lines between others are kept.
    QStringList lines = SplitLines(plain);
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

} // namespace

TDateTime ParseDateText(const QString& AText, TDateTime ADefault)
{
    int y, m, d;
    if (!ParseDateParts(AText, y, m, d)) return ADefault;
    return DayNumber(y, m, d);
}

TDateTime ParseDateTimeText(const QString& AText, TDateTime ADefault)
{
    int y, m, d;
    if (!ParseDateParts(AText, y, m, d)) return ADefault;
    // Missing time pieces count as 0, so a bare date means midnight, while an hour such as 25
    // rejects the whole value, date included.
    const int h = Part(AText, 12, 2, 0), n = Part(AText, 15, 2, 0), s = Part(AText, 18, 2, 0);
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59) return ADefault;
    // The time is a fraction of a day: 18:00:00 is 64800 / 86400 = 0.75.
    return DayNumber(y, m, d) + (h * 3600 + n * 60 + s) / 86400.0;
}

// Absent values fall back to defaults, so a sparse element still fills an entry. Order matters:
// login and password are set before the template is chosen, and the modification date before the
// two dates that fall back on it.
void LoadOldXmlItem(TInfo2Item& AItem, const TXmlNode& ANode)
{
    const TXmlNode& n = ANode;
    AItem.SetID(Text(n, u"description"));
    const int kind = HeaderTextToInt(Text(n, u"type"), 0);
    // A number outside the known classes is read as a password entry instead of being cast to an
    // invalid enum value.
    AItem.SetInfoClass(kind >= 0 && kind < kInfoClassCount ? TInfoClass(kind) : icPassword);
    AItem.SetPass(Text(n, u"password"));
    AItem.SetLogin(Text(n, u"username"));
    AItem.SetURL(Text(n, u"url"));
    const QString finger = Text(n, u"fingerprint");
    AItem.SetFingerPrint(finger.isEmpty() ? NewFingerPrint() : finger);
    const int importance = HeaderTextToInt(Text(n, u"importance"), 1);
    AItem.SetImportance(importance >= 0 && importance <= 4 ? importance : 1);
    AItem.SetSecondEye(HeaderTextToBool(Text(n, u"secondeye"), false));
    AItem.SetCDate(ParseDateTimeText(Text(n, u"lastmodified"), fl::Now()));
    AItem.SetEDate(ParseDateText(Text(n, u"expirydate"), 2147483647.0));
    AItem.SetComment(Text(n, u"comment"));
    AItem.SetParamStr(Text(n, u"paramstr"));
    AItem.SetWndTitle(Text(n, u"wndtitle"));
    AItem.SetCategory(Text(n, u"category"));
    QString templ = Text(n, u"template");
    if (templ.isEmpty() && AItem.HasLogin() && AItem.HasPass()) templ = kDefaultAutoTypeTemplate;
    AItem.SetTemplate(templ);
    AItem.SetImageCustom(false);
    // Without this element the entry keeps the index it already had; an unreadable number becomes
    // -1.
    if (n.GetChildNode(u"imageindex")) AItem.SetImageIndex(HeaderTextToInt(Text(n, u"imageindex"), -1));
    AItem.SetCustomBrowser(Text(n, u"custombrowser"));
    const int acm = HeaderTextToInt(Text(n, u"autocompletemethod"), 0);
    AItem.SetACM(acm >= 0 && acm <= acWM1 ? TAutoCompleteMethod(acm) : acDefault);
    AItem.SetCreated(ParseDateTimeText(Text(n, u"created"), AItem.CDate()));
    AItem.SetLastAccessed(ParseDateTimeText(Text(n, u"lastaccessed"), AItem.CDate()));
    AItem.SetUsageCount(HeaderTextToInt(Text(n, u"usagecount"), 0));
    AItem.SetDoNotAddon(HeaderTextToBool(Text(n, u"donotaddon"), false));
    AItem.SetMarkAsSafe(HeaderTextToBool(Text(n, u"markassafe"), false));
    AItem.SetSafeMode(HeaderTextToBool(Text(n, u"safemode"), false));
    AItem.SetSourceID(Text(n, u"sourceid"));
    AItem.SetDeletedBy(Text(n, u"deletedby"));
    AItem.SetOwnerID(Text(n, u"ownerid"));
    AItem.SetTags(Text(n, u"tags"));
    AItem.SetAuthor(Text(n, u"author"));
    AItem.SetRndType(HeaderTextToInt(Text(n, u"rndtype"), 1));
    AItem.SetRndCustom(Text(n, u"rndcustom"));
    AItem.SetKeepHistory(HeaderTextToInt(Text(n, u"keephistory"), AItem.KeepHistory()));
    AItem.SetLoginId(Text(n, u"loginid"));
    AItem.SetPassId(Text(n, u"passid"));
    AItem.SetWarnMsg(Text(n, u"warnmsg"));
    AItem.SetWarnLvl(uint8_t(HeaderTextToInt(Text(n, u"warnlvl"), 0)));
    AItem.SetWarnVerify(Text(n, u"warnverify"));
    AItem.SetServerRqrd(HeaderTextToBool(Text(n, u"serverrqrd"), false));
    AItem.SetSecret(Text(n, u"secret"));
    AItem.SetTotpAlg(uint8_t(HeaderTextToInt(Text(n, u"totpalg"), 0)));
    AItem.SetTotpDigits(uint8_t(HeaderTextToInt(Text(n, u"totpdigits"), 6)));
    AItem.SetTotpPeriod(uint16_t(HeaderTextToInt(Text(n, u"totpperiod"), 30)));
    AItem.SetIsTemplate(HeaderTextToBool(Text(n, u"istemplate"), false));
    AItem.SetInfoTemplate(Text(n, u"infotemplate"));
    AItem.SetUseTabs(uint32_t(HeaderTextToInt(Text(n, u"usetabs"), 161)));
    AItem.SetIsLink(HeaderTextToBool(Text(n, u"islink"), false));
    AItem.SetLinkedItem(Text(n, u"linkeditem"));
    if (!n.HasChildNodes()) return;
    if (const TXmlNode* urls = n.GetChildNode(u"urls"))
        for (const TXmlNode* u : urls->ChildNodes()) AItem.AddURL(u->Value);
    if (const TXmlNode* fields = n.GetChildNode(u"customfields"))
        for (const TXmlNode* f : fields->ChildNodes()) {
            const QString name = Text(*f, u"name");
            // A field the entry already holds under this name is filled again rather than doubled.
            TPswField* field = AItem.Fields().Find(name);
            if (!field) field = AItem.Fields().Add();
            field->SetName(name);
            field->SetValue(Text(*f, u"value"));
            field->SetVisible(HeaderTextToBool(Text(*f, u"visible"), true));
            const int fk = HeaderTextToInt(Text(*f, u"kind"), 0);
            if (fk >= fkCustom && fk <= fkTags) field->SetKind(TFieldKind(fk));
            // A standard kind has fixed the type; only a stated type changes it.
            if (f->GetChildNode(u"type")) {
                const int ft = HeaderTextToInt(Text(*f, u"type"), 0);
                if (ft >= ftText && ft <= ftProtected) field->SetType_(TFieldType(ft));
            }
        }
    if (const TXmlNode* tans = n.GetChildNode(u"tans"))
        for (const TXmlNode* t : tans->ChildNodes()) {
            TTANItem* tan = AItem.TANs().Add();
            tan->SNumber = Text(*t, u"number");
            tan->SetValue(Text(*t, u"value"));
            tan->Used = ParseDateTimeText(Text(*t, u"used"), 0);
            const double amount = StrToFloatDef(XmlTrimmed(Text(*t, u"amount")), 0, CommaFormatSettings);
            // Amounts are held in ten-thousandths: 12.5 becomes 125000. Below 9.2e14 the product
            // stays under 9.2e18 and fits a signed 64-bit integer, which ends near 9.22e18; larger
            // values, infinity and NaN become 0.
            tan->Amount = std::isfinite(amount) && std::fabs(amount) < 9.2e14 ? std::llround(amount * 10000.0) : 0;
            tan->Comment = Text(*t, u"comment");
            tan->CCode = Text(*t, u"ccode");
        }
}

namespace {

bool LoadOldXmlParsed(TXmlParser& parser, TPassFile* APassFile, TInfo2Items& ATarget, const TKey256& AKey)
{
    const TXmlNode* root = parser.Root();
    if (!root || !root->HasChildNodes()) throw EInvalidFileFormat();
    const TXmlNode* header = root->GetChildNode(u"header");
    const TXmlNode* passwords = root->GetChildNode(u"passwords");
    if (!header || !passwords) throw EInvalidFileFormat();
    if (APassFile) {
        // These values are stored before the key has been proven, so after EInvalidPassword the
        // database object already carries the comments and hint of this file.
        APassFile->Comments = Text(*header, u"comments");
        APassFile->Hint = Text(*header, u"hint");
        const QString finger = Text(*header, u"fingerprint");
        APassFile->FingerPrint = finger.isEmpty() ? NewFingerPrint() : finger;
        APassFile->Hash = Text(*header, u"hash");
    }
    const bool encrypted = HeaderTextToBool(Text(*header, u"encrypted"), false);

    const TXmlNode* group = nullptr;
    std::unique_ptr<TXmlParser> main;
    try {
        main = SectionGroup(*passwords, encrypted, AKey, group);
    } catch (const ECipherException&) {
        throw EInvalidPassword(); // what a wrong key makes of the section
    }
    // A wrong key may decrypt without a cipher error and give rubbish, so in an encrypted file
    // anything but a group is put down to the password. In a plain file a missing group is a
    // format error.
    if (encrypted && (!group || !Same(group->Name, u"group"))) throw EInvalidPassword();
    if (!group) throw EInvalidFileFormat();
    ReadLevel(*group, ATarget, 0);
    // This has to wait until the list has been read, because group may point into this parser.
    main->SecureClear();
    if (!APassFile) return true;

    auto readSection = [&](QStringView name, TInfo2Items& into) {
        const TXmlNode* section = root->GetChildNode(name);
        if (!section) return;
        const TXmlNode* g = nullptr;
        auto p = SectionGroup(*section, encrypted, AKey, g);
        // A damaged section after a good main list must not be taken for a group.
        if (!g) throw EInvalidFileFormat();
        ReadLevel(*g, into, 0);
        p->SecureClear();
    };
    readSection(u"recyclebin", APassFile->TrashCan());
    readSection(u"infotemplates", APassFile->InfoTemplates());
    // Favourites keep the order of the file; the two lists below go through SetNameList, which
    // trims, sorts and removes duplicates.
    if (const TXmlNode* s = root->GetChildNode(u"favorites")) APassFile->Favorites = ReadStrings(*s, encrypted, AKey);
    if (const TXmlNode* s = root->GetChildNode(u"sitestoignore"))
        TPassFile::SetNameList(APassFile->SitesToIgnore, ReadStrings(*s, encrypted, AKey));
    if (const TXmlNode* s = root->GetChildNode(u"categories"))
        TPassFile::SetNameList(APassFile->Categories, ReadStrings(*s, encrypted, AKey));
    return true;
}

// Runs the load under the key of an old file's password, wiped afterwards.
template <class Load>
bool WithPasswordKey(const QString& password, Load load)
{
    TKey256 key = DatabaseKeyFromPassword(password, kdfLMD, QString(), 4096);
    // The destructor wipes the key on the normal way out and also when load throws, as it does for
    // a wrong password.
    struct Wipe {
        TKey256& k;
        ~Wipe() { WipeKey256(k); }
    } wipe{key};
    return load(key);
}

} // namespace

bool LoadOldXmlPassFile(TPassFile* APassFile, TInfo2Items& ATarget, const QString& AFileName, const TKey256& AKey)
{
    TXmlParser parser;
    parser.LoadFromFile(AFileName);
    const bool result = LoadOldXmlParsed(parser, APassFile, ATarget, AKey);
    // In a file without encryption the entries were read straight from this tree, passwords
    // included, so it is cleared like the section parsers.
    parser.SecureClear();
    return result;
}

bool LoadOldXmlPassStream(TPassFile* APassFile, TInfo2Items& ATarget, QByteArrayView AData, const TKey256& AKey)
{
    TXmlParser parser;
    parser.LoadFromBytes(AData);
    const bool result = LoadOldXmlParsed(parser, APassFile, ATarget, AKey);
    parser.SecureClear();
    return result;
}

bool LoadOldXmlPassStreamWithPassword(TPassFile* APassFile, TInfo2Items& ATarget, QByteArrayView AData,
                                      const QString& APassword)
{
    return WithPasswordKey(APassword, [&](const TKey256& key) {
        return LoadOldXmlPassStream(APassFile, ATarget, AData, key);
    });
}

bool LoadOldXmlPassFileWithPassword(TPassFile* APassFile, TInfo2Items& ATarget, const QString& AFileName,
                                    const QString& APassword)
{
    return WithPasswordKey(APassword, [&](const TKey256& key) {
        return LoadOldXmlPassFile(APassFile, ATarget, AFileName, key);
    });
}
