#pragma once
// Fingerprints and the small routines of the model that many parts share: URL comparison and
// cutting, XML escaping, card-number and IBAN display, placeholder expansion, default expiry date
// and the screen scale factor.
#include "platform/flDateTime.h"

#include <QString>
#include <QStringList>
#include <QStringView>

class QIODevice;

// A new fingerprint: 36 characters, the upper-case text of a new GUID without braces
// ("XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"). Fingerprints compare without regard to case.
QString NewFingerPrint();
// The fallback used when no GUID can be made: milliseconds since midnight, today's day number
// (low 16 bits), then random bits. Exposed for tests.
QString NewFingerPrintFallback(TDateTime now);
// True for a text of the fingerprint form (any case).
bool IsFingerPrint(QStringView text);

// The text without its first and last character when it has at least 3 characters.
QString StripOuterChars(const QString& text);

// Comparison form of a URL: without the scheme (and a "www." right behind "://"), without
// anything from the first "#", "&", ";" or "?" on, and without one trailing "/".
QString NormalizeURL(const QString& url);
// Equal comparison forms, and the same real host: a text cut at "&" or ";" inside the user
// information ("https://bank.example&@evil.example/") is not the address it starts with.
bool SameURL(const QString& url1, const QString& url2);
// The real host without a leading "www.", in the case written (see SplitURL); the text up to the
// first "#", "&", "/", ":", ";", "?" or "\" behind the scheme for a text without a readable host.
QString ExtractURLHost(const QString& url);
QString StripURLParams(const QString& url);
QString ExtractURLDirectory(const QString& url);

// An address split as a browser reads it. The authority ends at the first "/", "\", "?" or "#"
// (a browser reads "\" as "/" in web addresses); the user information runs up to its last "@";
// the port follows the host's ":" (behind "]" for an IPv6 address). A text without "://" is read
// as if it began with its host.
struct TURLParts {
    QString Scheme;      // as written, without "://"; empty when the text has none
    QString HostWritten; // escapes decoded, one trailing "." dropped, case as written; IPv6 in brackets
    QString Host;        // the comparison form: lower case, IPv4 and IPv6 addresses in their usual form
    QString Port;        // digits only; empty when none
    QString Rest;        // path, query and fragment; "\" in the path read as "/" behind a scheme
    bool HasUserInfo = false;
    bool IsAddress = false; // an IPv4 or IPv6 address
    bool Valid = false;     // false for a host a browser refuses: nothing may match it
};
TURLParts SplitURL(const QString& url);
// The address as entries' masks see it: lower-case scheme, host in its comparison form, port and
// the rest; without the user information. Empty for an address with a host a browser refuses.
QString URLMatchForm(const TURLParts& parts);

// The trimmed text with the five predefined XML entities (the writer's rule).
QString XMLEscape(QStringView text);
// The entities of XMLEscape with the blanks kept: for values written in clear text that must
// read back unchanged (a password " pw " stays " pw ").
QString XMLEscapeValue(QStringView text);
// Lines of a text broken at CR LF, CR or LF, without an empty line after a final break. A loop,
// not a regular expression: those find nothing in text that holds a lone surrogate.
QStringList SplitLines(const QString& text);
// The trimmed text with every "\" doubled.
QString EscapeBackslashes(QStringView text);
// The text's UTF-8 bytes, no byte-order mark. False when the device did not take them all.
bool WriteUTF8Text(QIODevice& stream, QStringView text);

// Blanks removed, then groups of four when fewer than 20 characters remain.
QString FormatCardNumber(const QString& text);
// Blanks removed, then groups of four when at most 34 characters remain.
QString FormatIBAN(const QString& text);

// What placeholder expansion needs of an entry. The entry model implements it (links answer
// with their master's user name and password).
class IPlaceholderEntry {
public:
    virtual ~IPlaceholderEntry() = default;
    virtual QString PlainUserName() const = 0;
    virtual QString PlainPassword() const = 0;
    virtual QString PlainURL() const = 0;
    // Fields in the order of the entry's field list.
    virtual int PlaceholderFieldCount() const = 0;
    virtual QString PlaceholderFieldName(int index) const = 0;
    virtual QString PlaceholderFieldValue(int index) const = 0;
};

// "<USER>", "<PASS>" and "<field name>" replaced, without regard to case, in text (the entry's
// plain URL when text is null). User name and password are read only when their placeholder occurs.
QString ExpandURLPlaceholders(const IPlaceholderEntry& entry, const QString* text = nullptr);
QString ExpandTextPlaceholders(const QString& text, const IPlaceholderEntry& entry);

// Expiry date of a new entry by ModelOptions().ExpiryMode, as a whole day number:
// 0 never (2147483647), 1 one day, 2 five, 3 seven, 4 fourteen days, 5 one month, 7 six months,
// 8 twelve months, anything else three months. Months keep the day, clipped to the month's end.
TDateTime DefaultExpiryDate();
TDateTime DefaultExpiryDate(TDateTime today, int expiryMode);

// Pixels per inch over the default 96. Qt runs with high-DPI scaling on and hands out logical
// sizes, whose default density is 96 on every screen; the device pixel ratio does the rest.
double PixelsToScale(int pixelsPerInch);
