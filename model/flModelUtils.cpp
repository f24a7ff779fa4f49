/*
 * Makes and checks fingerprints and does the model's shared work on URLs, XML, number display,
 * placeholders, expiry dates and lines. Addresses take two paths: the cutting helpers treat them
 * as plain text, while SplitURL works out the host a browser would reach. SameURL needs both paths
 * to agree, and ExtractURLHost falls back to plain cutting when the split fails. TURLParts carries
 * the split's result, and its Valid flag has to be tested before the other fields are relied on.
 * The only lasting state is the fallback's random generator, which is used under a lock.
 */
#include "model/flModelUtils.h"
#include "model/flModelOptions.h"
#include "model/flXmlParser.h"
#include "platform/flWipe.h"

#include <QIODevice>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <mutex>
#include <random>

namespace {

// Holds a GUID from either source, the system's or the fallback's, so that GuidText formats both
// alike.
struct TGuid {
    uint32_t D1;
    uint16_t D2, D3;
    uint8_t D4[8];
};

// The GUID text of the class library without braces: the first three parts as numbers, then
// the eight bytes in order.
QString GuidText(const TGuid& g)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // 32 hex digits and 4 hyphens fill the 36 units exactly; there is no terminator, so the length
    // is passed on below.
    char16_t out[36];
    int n = 0;
    // Writes the highest digit first and keeps leading zeros: 0x1F with 4 digits gives "001F".
    auto put = [&](uint64_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i) out[n++] = char16_t(kHex[(v >> (4 * i)) & 0xF]);
    };
    put(g.D1, 8);
    out[n++] = u'-';
    put(g.D2, 4);
    out[n++] = u'-';
    put(g.D3, 4);
    out[n++] = u'-';
    // The first two of the eight bytes form the fourth group, the other six the last one.
    put(g.D4[0], 2);
    put(g.D4[1], 2);
    out[n++] = u'-';
    for (int i = 2; i < 8; ++i) put(g.D4[i], 2);
    return QString(reinterpret_cast<const QChar*>(out), 36);
}

// The fallback's generator needs no secrecy; it is seeded once.
std::mt19937& FallbackGenerator()
{
    // The static's initialization is thread-safe, but drawing numbers is not; the caller has to
    // hold a lock.
    static std::mt19937 gen([] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937(seq);
    }());
    return gen;
}

// Index of the first character of s that occurs in chars, or -1.
qsizetype FirstOf(const QString& s, QStringView chars)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i)
        if (chars.contains(s[i])) return i;
    return -1;
}

// Drops everything up to and including "://www." (any case), else up to "://".
QString StripScheme(const QString& url)
{
    qsizetype i = url.indexOf(QLatin1StringView("://www."), 0, Qt::CaseInsensitive);
    if (i >= 0) return url.mid(i + 7);
    i = url.indexOf(QLatin1StringView("://"));
    return i >= 0 ? url.mid(i + 3) : url;
}

QString CutBeforeFirst(const QString& s, QStringView chars)
{
    const qsizetype i = FirstOf(s, chars);
    return i >= 0 ? s.left(i) : s;
}

// Shared by card numbers and IBANs, which differ in whether a text of exactly limit characters is
// still grouped. Longer texts come back ungrouped but already without their blanks.
QString GroupsOfFour(const QString& text, qsizetype limit, bool inclusive)
{
    QString s = text;
    s.remove(u' ');
    if (inclusive ? s.size() > limit : s.size() >= limit) return s;
    QString out;
    out.reserve(s.size() + s.size() / 4);
    for (qsizetype i = 0; i < s.size(); ++i) {
        // The blank goes before characters 4, 8 and so on, so none trails: "12345678" gives "1234
        // 5678".
        if (i > 0 && i % 4 == 0) out.append(u' ');
        out.append(s[i]);
    }
    return out;
}

} // namespace

QString NewFingerPrintFallback(TDateTime now)
{
    TGuid g{};
    int h, n, sec, ms;
    fl::DecodeTime(now, h, n, sec, ms);
    // At most 86399999, which fits both int and D1. 01:02:03.004 gives 3723004, written as
    // "0038CEFC".
    g.D1 = static_cast<uint32_t>(((h * 60 + n) * 60 + sec) * 1000 + ms);
    g.D2 = static_cast<uint16_t>(static_cast<int64_t>(now) & 0xFFFF);
    static std::mutex lock;
    // Held until the return, so that all draws from the shared generator are covered.
    std::lock_guard<std::mutex> guard(lock);
    std::uniform_int_distribution<int> word(0, 65535), byte(0, 255);
    g.D3 = static_cast<uint16_t>(word(FallbackGenerator()));
    for (uint8_t& b : g.D4) b = static_cast<uint8_t>(byte(FallbackGenerator()));
    return GuidText(g);
}

QString NewFingerPrint()
{
    // The system's GUIDs (version 4, from the kernel's random source); independent of the random
    // source tests may fix, so fingerprints stay unique there too.
    const QUuid id = QUuid::createUuid();
    if (id.isNull()) return NewFingerPrintFallback(fl::Now());
    TGuid g{};
    g.D1 = id.data1;
    g.D2 = id.data2;
    g.D3 = id.data3;
    for (int i = 0; i < 8; ++i) g.D4[i] = id.data4[i];
    return GuidText(g);
}

bool IsFingerPrint(QStringView text)
{
    // Must come first: the loop reads 36 characters without a further bounds check.
    if (text.size() != 36) return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'))) {
            return false;
        }
    }
    return true;
}

QString StripOuterChars(const QString& text)
{
    return text.size() >= 3 ? text.mid(1, text.size() - 2) : text;
}

QString StripURLParams(const QString& url) { return CutBeforeFirst(url, u"#&;?"); }

QString NormalizeURL(const QString& url)
{
    QString s = StripURLParams(StripScheme(url));
    if (s.endsWith(u'/')) s.chop(1);
    return s;
}

namespace {

// A host a browser refuses: characters that end or split an address, blanks and controls.
bool HasForbiddenHostChar(const QString& host)
{
    for (const QChar c : host)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || QStringView(u"#%/:<>?@[\\]^|").contains(c)) return true;
    return false;
}

// "10.0.0.1" and its other forms ("127.1", "0x7f.1", "3232235777") in the usual form; empty when
// the host is none of them.
QString CanonicalIPv4(const QString& host)
{
    // QUrl does the conversion of the short, hexadecimal and single-number forms; the checks below
    // only confirm that the result is an address and not an ordinary name.
    QUrl u;
    u.setHost(host);
    const QString h = u.host();
    const QStringList parts = h.split(QLatin1Char('.'));
    if (parts.size() != 4) return QString();
    for (const QString& p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok);
        // Comparing with the number's own text refuses leading zeros and signs, so "01" is no part
        // of the usual form.
        if (!ok || v > 255 || QString::number(v) != p) return QString();
    }
    return h;
}

// The last label is a number: a browser reads the host as an IPv4 address, or refuses it.
bool EndsInNumber(const QString& host)
{
    const QString last = host.section(QLatin1Char('.'), -1);
    if (last.isEmpty()) return false;
    const bool hex = last.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // Hexadecimal digits count only behind "0x": "example.1f" is a name, "example.0x1f" ends in a
    // number.
    for (qsizetype i = hex ? 2 : 0; i < last.size(); ++i) {
        const char16_t c = last[i].unicode();
        const bool digit = c >= u'0' && c <= u'9';
        const bool hexLetter = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!digit && !(hex && hexLetter)) return false;
    }
    return true;
}

// An IPv6 address (with its zone, when one is written) in the usual form, without brackets;
// empty when the text is none.
QString CanonicalIPv6(const QString& text)
{
    // Without this test setHost would accept ordinary names and IPv4 addresses too.
    if (!text.contains(QLatin1Char(':'))) return QString();
    QUrl u;
    u.setHost(text);
    const QString h = u.host();
    return u.isValid() && h.contains(QLatin1Char(':')) ? h : QString();
}

// The host key of SameURL: "=" and the comparison form without a leading "www."; "!" for a host
// a browser refuses (two such texts are the same when their texts are).
QString SameURLHostKey(const QString& url)
{
    const TURLParts parts = SplitURL(url);
    // "!" can never equal a key that starts with "=", so a refused host does not match a readable
    // one.
    if (!parts.Valid) return QStringLiteral("!");
    QString host = parts.Host;
    if (host.startsWith(QLatin1String("www."))) host.remove(0, 4);
    return QLatin1Char('=') + host;
}

} // namespace

bool SameURL(const QString& url1, const QString& url2)
{
    if (NormalizeURL(url1).compare(NormalizeURL(url2), Qt::CaseInsensitive) != 0) return false;
    return SameURLHostKey(url1) == SameURLHostKey(url2);
}

TURLParts SplitURL(const QString& url)
{
    TURLParts p;
    const QString text = url.trimmed();
    qsizetype start = 0;
    const qsizetype sep = text.indexOf(QLatin1StringView("://"));
    if (sep >= 0) {
        p.Scheme = text.left(sep);
        start = sep + 3;
    }
    qsizetype end = start;
    while (end < text.size() && !QStringView(u"/\\?#").contains(text[end])) ++end;
    QString authority = text.mid(start, end - start);
    p.Rest = text.mid(end);
    if (sep >= 0) {
        // Only the path is rewritten; a backslash in the query or fragment is data and stays.
        qsizetype pathEnd = 0;
        while (pathEnd < p.Rest.size() && p.Rest[pathEnd] != u'?' && p.Rest[pathEnd] != u'#') ++pathEnd;
        for (qsizetype i = 0; i < pathEnd; ++i)
            if (p.Rest[i] == u'\\') p.Rest[i] = u'/';
    }
    // The last "@" counts, because earlier ones belong to the user information. This has to
    // precede the port search, or the colon in "me:pw@host" would be taken for the port's.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        p.HasUserInfo = true;
        authority.remove(0, at + 1);
    }

    QString host = authority;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0) return p;
        const QString after = host.mid(close + 1);
        // Behind the bracket only a port may follow, so "[::1]x" is refused.
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':'))) return p;
            p.Port = after.mid(1);
        }
        host = host.mid(1, close - 1);
        // In a URL the "%" before an IPv6 zone is itself escaped: "fe80::1%25eth0" stands for
        // "fe80::1%eth0".
        host.replace(QLatin1String("%25"), QLatin1String("%"));
        const QString address = CanonicalIPv6(host);
        if (address.isEmpty()) return p;
        p.HostWritten = QLatin1Char('[') + host + QLatin1Char(']');
        p.Host = QLatin1Char('[') + address + QLatin1Char(']');
        p.IsAddress = true;
    } else if (const QString address = sep < 0 && host.count(QLatin1Char(':')) >= 2 ? CanonicalIPv6(host) : QString();
               !address.isEmpty()) {
        // A bare IPv6 address typed without scheme and brackets: its colons are no port.
        p.HostWritten = QLatin1Char('[') + host + QLatin1Char(']');
        p.Host = QLatin1Char('[') + address + QLatin1Char(']');
        p.IsAddress = true;
    } else {
        // A text with several colons that is no IPv6 address lands here as well: "a:b:c" gives
        // host "a" and port "b:c", which the digit check at the end refuses.
        const qsizetype colon = host.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            p.Port = host.mid(colon + 1);
            host.truncate(colon);
        }
        // "%2e" is a dot to the browser.
        if (host.contains(QLatin1Char('%'))) host = QUrl::fromPercentEncoding(host.toUtf8());
        // Checked after decoding, so that an escaped "/" or ":" ("%2F", "%3A") cannot slip into
        // the host.
        if (HasForbiddenHostChar(host)) return p;
        if (host.endsWith(QLatin1Char('.')) && host.size() > 1) host.chop(1);
        if (host.isEmpty() && p.Scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return p;
        p.HostWritten = host;
        if (EndsInNumber(host)) {
            p.Host = CanonicalIPv4(host);
            if (p.Host.isEmpty()) return p;
            p.IsAddress = true;
        } else {
            p.Host = host.toLower();
        }
    }
    // isDigit also accepts digits of other scripts, hence the ASCII limit. An empty port, as in
    // "host:", passes.
    for (const QChar c : std::as_const(p.Port))
        if (!c.isDigit() || c.unicode() > 0x7F) return p;
    p.Valid = true;
    return p;
}

QString URLMatchForm(const TURLParts& parts)
{
    if (!parts.Valid) return QString();
    QString form;
    if (!parts.Scheme.isEmpty()) form = parts.Scheme.toLower() + QLatin1StringView("://");
    form += parts.Host;
    if (!parts.Port.isEmpty()) form += QLatin1Char(':') + parts.Port;
    return form + parts.Rest;
}

QString ExtractURLHost(const QString& url)
{
    const TURLParts parts = SplitURL(url);
    if (!parts.Valid || parts.HostWritten.isEmpty()) return CutBeforeFirst(StripScheme(url), u"#&/:;?\\");
    // "&" and ";" are allowed in a split host, so they are cut here to match the fallback above.
    QString host = CutBeforeFirst(parts.HostWritten, u"#&;?");
    if (!parts.Scheme.isEmpty() && host.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) host.remove(0, 4);
    return host;
}

QString ExtractURLDirectory(const QString& url)
{
    QString s = StripURLParams(StripScheme(url));
    const qsizetype i = std::max(s.lastIndexOf(u'/'), s.lastIndexOf(u'\\'));
    if (i >= 0) s.truncate(i);
    return s;
}

QString XMLEscape(QStringView text) { return XmlEncodeText(text); }

QString XMLEscapeValue(QStringView text)
{
    QString out;
    AppendXmlEncodedExact(out, text);
    return out;
}

QString EscapeBackslashes(QStringView text)
{
    QString s = XmlTrimmed(text).toString();
    s.replace(u'\\', QLatin1StringView("\\\\"));
    return s;
}

bool WriteUTF8Text(QIODevice& stream, QStringView text)
{
    // The encoded copy may hold secrets, so it is wiped whether or not the write succeeded.
    QByteArray bytes = text.toUtf8();
    const bool ok = stream.write(bytes) == bytes.size();
    fl::SecureClear(bytes);
    return ok;
}

QString FormatCardNumber(const QString& text) { return GroupsOfFour(text, 20, false); }
QString FormatIBAN(const QString& text) { return GroupsOfFour(text, 34, true); }

// Built-in names are replaced before the fields, so a field called "User" does not override
// "<USER>". The separate copies of the values are wiped, but the returned text contains them in
// clear.
QString ExpandTextPlaceholders(const QString& text, const IPlaceholderEntry& entry)
{
    QString r = text;
    if (r.contains(QLatin1StringView("<USER>"), Qt::CaseInsensitive)) {
        QString user = entry.PlainUserName();
        r.replace(QLatin1StringView("<USER>"), user, Qt::CaseInsensitive);
        fl::SecureClear(user);
    }
    if (r.contains(QLatin1StringView("<PASS>"), Qt::CaseInsensitive)) {
        QString pass = entry.PlainPassword();
        r.replace(QLatin1StringView("<PASS>"), pass, Qt::CaseInsensitive);
        fl::SecureClear(pass);
    }
    const int fields = entry.PlaceholderFieldCount();
    // Stops as soon as no "<" is left, and a field's value is read only when its placeholder
    // occurs.
    for (int i = 0; i < fields && r.contains(u'<'); ++i) {
        const QString key = u'<' + entry.PlaceholderFieldName(i) + u'>';
        if (!r.contains(key, Qt::CaseInsensitive)) continue;
        QString value = entry.PlaceholderFieldValue(i);
        r.replace(key, value, Qt::CaseInsensitive);
        fl::SecureClear(value);
    }
    return r;
}

QString ExpandURLPlaceholders(const IPlaceholderEntry& entry, const QString* text)
{
    return ExpandTextPlaceholders(text ? *text : entry.PlainURL(), entry);
}

TDateTime DefaultExpiryDate(TDateTime today, int expiryMode)
{
    // Dropping the time of day first keeps the result a whole day number.
    const TDateTime day = fl::DateOf(today);
    switch (expiryMode) {
    case 0: return 2147483647.0;
    case 1: return day + 1;
    case 2: return day + 5;
    case 3: return day + 7;
    case 4: return day + 14;
    case 5: return fl::IncMonth(day, 1);
    case 7: return fl::IncMonth(day, 6);
    case 8: return fl::IncMonth(day, 12);
    // Mode 6 and values out of range end here too.
    default: return fl::IncMonth(day, 3);
    }
}

TDateTime DefaultExpiryDate() { return DefaultExpiryDate(fl::Date(), ModelOptions().ExpiryMode); }

double PixelsToScale(int pixelsPerInch) { return pixelsPerInch / 96.0; }

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF counts as one break: "a\r\n\nb" gives "a", an empty line and "b".
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Skipped when the text ends in a break, so "a\n" is one line.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}
