// What lists, the details panel, reports and dialogs show of entries, and value conversions.
#include "services/flUtilities.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flLanguageData.h"
#include "platform/flRandom.h"
#include "services/flGlobalTexts.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <cmath>

// Turns stored entry and database values into what the user sees (captions, icon numbers, date
// texts) and loosely typed input back into numbers, dates and strings. Unknown or unreadable
// values mostly end in a default or an empty text rather than an error. Icon lookups for entries
// and databases share one rule for built-in and custom pictures, and both date parsers read fixed
// columns through one helper. A few functions write to the entry passed in; beyond that, the only
// state kept is a character table for password regeneration, built on first use.
QString InfoClassToStr(TInfoClass kind, const TInfo2Item* templ)
{
    switch (kind) {
    case icPassword: return GlobalTexts().strSPassword;
    case icCreditCard: return GlobalTexts().strsCreditCard;
    case icLicense: return GlobalTexts().strsLicense;
    case icIdentity: return GlobalTexts().strsIdentity;
    case icInformation: return GlobalTexts().strsInformation;
    case icECCard: return GlobalTexts().strsECCard;
    case icEncryptedFile: return GlobalTexts().strsEncryptedFile;
    case icDocument: return GlobalTexts().strsDocument;
    case icRDP: return GlobalTexts().strsRDP;
    case icPuTTy: return QStringLiteral("PuTTY");
    case icTeamViewer: return QStringLiteral("TeamViewer");
    case icCertificate: return GlobalTexts().strsCertificate;
    case icCustom: return templ ? templ->ID() : GlobalTexts().strsCustom;
    case icPasskey: return GlobalTexts().strsPasskey;
    }
    return GlobalTexts().strsOther;
}

QString EntryTypeCaption(const TInfo2Item& item)
{
    return item.IsGroup() ? GlobalTexts().strSGroup : InfoClassToStr(item.InfoClass());
}

QString GetRootFolderName()
{
    return GlobalTexts().strSMyPasswords;
}

// Only 1 to 4 have their own text; any other value, 0 and negatives included, reads as "always".
QString UsageFrequencyToStr(int value)
{
    switch (value) {
    case 1: return GlobalTexts().strsRarely;
    case 2: return GlobalTexts().strsOccasionally;
    case 3: return GlobalTexts().strsFrequently;
    case 4: return GlobalTexts().strsOften;
    default: return GlobalTexts().strsAlways;
    }
}

// The issuer is stored as a number in text form, so the order of Names is part of the stored data:
// " 2 " gives VISA. Empty text, a non-number or a number outside 0 to 5 gives the "other" text.
QString CreditCardIssuerName(const QString& index)
{
    static const char* const Names[] = {"MasterCard", "Discover", "VISA", "American Express", "JCB", "Diners Club"};
    bool ok = false;
    const int i = index.trimmed().toInt(&ok);
    if (ok && i >= 0 && i < 6)
        return QString::fromLatin1(Names[i]);
    return GlobalTexts().strsOther;
}

int InfoClassToImageIndex(TInfoClass kind)
{
    switch (kind) {
    case icRDP: return 123;
    case icTeamViewer: return 124;
    case icPuTTy: return 125;
    case icCreditCard: return 126;
    case icECCard: return 127;
    case icLicense: return 128;
    case icIdentity: return 129;
    case icCertificate: return 130;
    case icInformation: return 131;
    case icEncryptedFile: return 132;
    case icDocument: return 133;
    case icPasskey: return 134;
    default: return 0;
    }
}

// The whole part of the value is the day and the fraction the time. Values below 1 count as no
// date. A time within the first second after midnight is taken as "no time", so 45000.0 shows a
// date alone and 45000.5 the date with 12:00.
QString DateTimeToDisplayStr(TDateTime value)
{
    if (value < 1)
        return QString();
    const QDateTime dt = fl::DateTimeToQDateTime(value);
    if (!dt.isValid())
        return QString();
    const QLocale locale;
    if (fl::TimeOf(value) < 1.0 / 86400)
        return locale.toString(dt.date(), QLocale::ShortFormat);
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(dt.time(), TimeFormatWithoutZone(locale));
}

QString ExpiryDateToStr(const TInfo2Item& entry)
{
    // Never, or no date at all (0: an entry imported without one).
    if (entry.EDate() == double(kNoDate) || entry.EDate() < 1)
        return QString();
    const QDateTime dt = fl::DateTimeToQDateTime(entry.EDate());
    return dt.isValid() ? QLocale().toString(dt.date(), QLocale::ShortFormat) : QString();
}

namespace {

// A custom index is a position in the database's icon list and comes back shifted by
// kFirstCustomImageIndex: custom icon 2 becomes kFirstCustomImageIndex + 2. A built-in index is
// returned as it is. The default replaces -1, an index past the end of both ranges and a custom
// icon marked Hidden. Without a database the icon count is 0.
int ImageIndexOf(const TPassFile* database, int index, bool custom, int def)
{
    const int icons = database ? database->IconItems().Count() : 0;
    if (index == -1 || index >= kFirstCustomImageIndex + icons)
        return def;
    if (!custom)
        return index;
    if (index < 0)
        return def;
    if (index < icons && database->IconItems()[index]->Hidden)
        return def;
    return kFirstCustomImageIndex + index;
}

} // namespace

int GetEntryImageIndex(const TPassFile* database, const TInfo2Item& item)
{
    const int def = item.IsGroup() ? kFolderImageIndex : 0;
    return ImageIndexOf(database, item.ImageIndex(), item.ImageCustom(), def);
}

int GetDatabaseImageIndex(const TPassFile& database)
{
    return ImageIndexOf(&database, database.ImageIndex, database.ImageCustom, kDatabaseImageIndex);
}

// The custom flag has to be cleared together with the index, or ImageIndexOf would read the
// built-in number as a position in the custom icon list.
void ApplyDefaultImageIndex(TInfo2Item& item)
{
    item.SetImageIndex(item.IsGroup() ? kFolderImageIndex : InfoClassToImageIndex(item.InfoClass()));
    item.SetImageCustom(false);
    item.SetImageName(QString());
}

int FieldTypeToDetailKind(TFieldType type)
{
    switch (type) {
    case ftPassword: return 2;
    case ftMemo: return 7;
    case ftDate: return 5;
    case ftURL: return 3;
    case ftIBAN: return 17;
    case ftCardNumber: return 16;
    case ftProtected: return 21;
    default: return 1;
    }
}

// The server user takes precedence; without a database or a server user the author is the
// logged-on system user.
void SetEntryAuthorAndDate(const TPassFile* database, TInfo2Item& entry)
{
    if (database && !database->ServerUser.isEmpty())
        entry.SetAuthor(database->ServerUser);
    else
        entry.SetAuthor(GetLoggedOnUserName());
    entry.SetCDate(fl::Now());
}

namespace {

// 0 lower, 1 upper, 2 digits, 3 ASCII symbols, 4 everything else.
int CharClass(char16_t c)
{
    if (c >= u'a' && c <= u'z') return 0;
    if (c >= u'A' && c <= u'Z') return 1;
    if (c >= u'0' && c <= u'9') return 2;
    if ((c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~'))
        return 3;
    return 4;
}

bool Excluded(char16_t c)
{
    return QStringView(u"\"',01IO`l|").contains(QChar(c));
}

// The characters a class may produce. Control characters (below 32 and 127 to 159) are left
// out: they cannot be typed and break the fields they land in.
const std::vector<char16_t>& ClassChars(int cls)
{
    // Built once, on the first call. After the exclusions the classes still hold 25, 24, 8, 27 and
    // 96 characters, the last one including the blank, so a caller can draw from each without
    // checking for an empty list.
    static const std::array<std::vector<char16_t>, 5> table = [] {
        std::array<std::vector<char16_t>, 5> t;
        for (char16_t c = 0; c <= 254; ++c) {
            if (c < 32 || (c >= 127 && c <= 159) || Excluded(c))
                continue;
            t[size_t(CharClass(c))].push_back(c);
        }
        return t;
    }();
    return table[size_t(cls)];
}

} // namespace

// Keeps the length and the number of characters per class, but not their places: "Ab3" yields one
// upper-case letter, one lower-case letter and one digit in some order. An excluded character such
// as "0" still counts for its class and is replaced by an allowed digit. Length is counted in
// UTF-16 units.
QString RegeneratePasswordLike(const QString& old)
{
    if (old.isEmpty())
        return QString();
    QString result(old.size(), QChar(u' '));
    for (qsizetype i = 0; i < old.size(); ++i) {
        const std::vector<char16_t>& chars = ClassChars(CharClass(old[i].unicode()));
        result[i] = QChar(chars[fl::RandomBelow(uint32_t(chars.size()))]);
    }
    // Without this mixing step, the new password would show the class pattern of the old one
    // position by position.
    for (qsizetype i = 0; i < result.size(); ++i) {
        const qsizetype j = fl::RandomBelow(uint32_t(result.size()));
        if (j != i) {
            const QChar t = result[i];
            result[i] = result[j];
            result[j] = t;
        }
    }
    return result;
}

namespace {

// from counts from 1. The length check rejects a cut-off number that would still convert: in
// "2024-1" the month at 6 with length 2 reads "1", but the text is one character short, so def is
// returned.
int NumberAt(const QString& text, int from, int length, int def)
{
    bool ok = false;
    const int value = text.mid(from - 1, length).toInt(&ok);
    return ok && text.size() >= from - 1 + length ? value : def;
}

} // namespace

// Expects the layout "2024-05-17T08:30:00". The separators are not checked and nothing after
// column 19 is read, so fractions and zone suffixes have no effect. A missing time counts as
// midnight.
TDateTime ParseXmlDateTime(const QString& text)
{
    TDateTime result = 0;
    if (!fl::TryEncodeDateTime(NumberAt(text, 1, 4, 0), NumberAt(text, 6, 2, 0), NumberAt(text, 9, 2, 0),
                               NumberAt(text, 12, 2, 0), NumberAt(text, 15, 2, 0), NumberAt(text, 18, 2, 0), 0,
                               result))
        return 0;
    return result;
}

// Expects "17.05.2024 08:30:00". Each unreadable date part has its own fallback, which together
// make 1 January 1899, so empty text does not give 0 as in ParseXmlDateTime.
TDateTime ParseDmyDateTime(const QString& text)
{
    return fl::EncodeDate(NumberAt(text, 7, 4, 1899), NumberAt(text, 4, 2, 1), NumberAt(text, 1, 2, 1)) +
           fl::EncodeTime(NumberAt(text, 12, 2, 0), NumberAt(text, 15, 2, 0), NumberAt(text, 18, 2, 0));
}

// The tolerance is about 40 microseconds of a day, which absorbs rounding in the floating-point
// time part.
bool SameDateTimeValue(TDateTime a, TDateTime b)
{
    return fl::DateOf(a) == fl::DateOf(b) && std::fabs(fl::TimeOf(a) - fl::TimeOf(b)) < 1.0 / 2147483647.0;
}

int VarToIntDef(const QVariant& value, int def)
{
    if (value.isNull() || !value.isValid())
        return def;
    bool ok = false;
    const int v = value.toInt(&ok);
    return ok ? v : def;
}

// Only a null or invalid variant gives def. Other values follow Qt's conversion, where the strings
// "0", "false" and "" are false.
bool VarToBoolDef(const QVariant& value, bool def)
{
    if (value.isNull() || !value.isValid())
        return def;
    return value.toBool();
}

QString VarToStrDef(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    return value.toString();
}

QString MakeValidFileName(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (QStringView(u"<>\\/:*?\"|").contains(c))
            c = u'_';
    }
    return out;
}

QString RemoveColons(const QString& text)
{
    return QString(text).remove(QLatin1Char(':'));
}
