/*
 * Lists, reads and writes files on a WebDAV server over HTTP. An operation calls Prepare, builds
 * its address with RequestUrl from host, current folder and name, sends it through Perform and
 * judges the status itself. A listing reply goes through a fast byte reader, or the general XML
 * reader when the fast one gives up; both feed TPropfindEvents, whose items move into
 * TWebDavItems. Error texts, the TLS flag and transfer progress are members shared by all
 * operations, so Prepare has to come before the request and before a transfer switches its
 * progress on. The end event of a transfer comes later from a timer and needs a running Qt event
 * loop.
 */
#include "storage/flWebDAVAPI.h"

#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flHttpClient.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTimeZone>
#include <QTimer>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <optional>
#include <QStringList>

namespace {

// "Wed, 21 Oct 2015 07:28:00 GMT" read by hand: the date parser and a time-zone look-up per
// entry made long listings slow. The zone is looked up once per reply.
bool ReadHttpDate(const QString& text, QDateTime& utc)
{
    // The index found in this table counts from 0, so the date gets month + 1: "Oct" is index 9
    // and becomes month 10.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // simplified() folds runs of blanks into one; otherwise a double blank would give an empty
    // part and shift the indexes below.
    const QStringList parts = text.simplified().split(QLatin1Char(' '));
    // The weekday is optional and is known by its comma. In "Wed, 21 Oct 2015 07:28:00 GMT" i is 1
    // and the day is parts[1]; without "Wed," i is 0 and the day is parts[0].
    qsizetype i = !parts.isEmpty() && parts[0].endsWith(QLatin1Char(',')) ? 1 : 0;
    if (parts.size() < i + 4) return false;
    bool ok = false;
    const int day = parts[i].toInt(&ok);
    if (!ok) return false;
    int month = 0;
    while (month < 12 && parts[i + 1].compare(QLatin1String(months[month]), Qt::CaseInsensitive) != 0) ++month;
    const int year = parts[i + 2].toInt(&ok);
    if (month == 12 || !ok) return false;
    const QStringList clock = parts[i + 3].split(QLatin1Char(':'));
    if (clock.size() != 3) return false;
    int hms[3];
    for (int k = 0; k < 3; ++k) {
        hms[k] = clock[k].toInt(&ok);
        if (!ok) return false;
    }
    // A missing zone counts as UTC, while any other word than GMT or UTC makes this reader give
    // up, since the result is labelled UTC without a conversion.
    if (parts.size() > i + 4 && parts[i + 4] != QLatin1String("GMT") && parts[i + 4] != QLatin1String("UTC")) return false;
    const QDate date(year, month + 1, day);
    const QTime time(hms[0], hms[1], hms[2]);
    // Up to here the fields are just numbers; this is where 31 Feb or 25:00:00 is turned away. utc
    // stays untouched whenever false is returned.
    if (!date.isValid() || !time.isValid()) return false;
    utc = QDateTime(date, time, QTimeZone::utc());
    return true;
}

// Tries the hand reader first and Qt's parser second, then moves the UTC time to local wall time.
// A text that neither can read gives 0, the value an item has for no date, so one odd entry does
// not fail the listing.
TDateTime HttpDateToLocal(const QString& text, const QTimeZone& zone)
{
    QDateTime d;
    if (!ReadHttpDate(text, d)) {
        QString t = text.trimmed();
        const int comma = int(t.indexOf(QLatin1Char(',')));
        if (comma >= 0) t = t.mid(comma + 1).trimmed();
        t.replace(QStringLiteral(" GMT"), QString());
        // The C locale keeps the month names English whatever the user's locale is.
        d = QLocale::c().toDateTime(t, QStringLiteral("d MMM yyyy HH:mm:ss"));
        if (!d.isValid()) return 0;
        // The text carried no zone, so the parser took the fields as local time. setTimeZone keeps
        // the fields and only changes their label to UTC.
        d.setTimeZone(QTimeZone::utc());
    }
    if (!zone.isValid()) return fl::QDateTimeToDateTime(d.toLocalTime());
    // The local wall time: the UTC fields moved by the zone's offset at that instant.
    const QDateTime wall = d.addSecs(zone.offsetFromUtc(d));
    // With 07:28:00 UTC and an offset of 7200 seconds, wall reads 09:28:00. It is still labelled
    // UTC, so only its fields may be used from here on.
    const QDate date = wall.date();
    const QTime time = wall.time();
    TDateTime r = 0;
    if (!fl::TryEncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), 0, r))
        return 0;
    return r;
}

// Takes the outer quotes off an entity tag and turns doubled quotes inside it into single ones. A
// tag that does not both begin and end with a quote, such as W/"abc", comes back unchanged; the
// size test keeps a lone quote from counting as both ends.
QString Dequote(const QString& tag)
{
    if (tag.size() >= 2 && tag.startsWith(QLatin1Char('"')) && tag.endsWith(QLatin1Char('"')))
        return tag.mid(1, tag.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return tag;
}

} // namespace

// An empty text stays empty, so the root folder's path does not become "/" and put a second slash
// behind the host.
QString IncludeSlash(const QString& text)
{
    if (text.isEmpty() || text.endsWith(QLatin1Char('/'))) return text;
    return text + QLatin1Char('/');
}

// One trailing slash is dropped first, so "/dav/docs/" gives "docs" just as "/dav/docs" does.
// Without a slash the whole text is the segment, because the search gives -1 and the copy starts
// at 0.
QString WebDavLastSegment(const QString& href)
{
    int end = int(href.size());
    if (end > 0 && href[end - 1] == QLatin1Char('/')) --end;
    const int slash = int(href.lastIndexOf(QLatin1Char('/'), end - 1));
    return href.mid(slash + 1, end - slash - 1);
}

// The result keeps its trailing slash: "a/b/" gives "a/", and "a/" gives an empty path, which is
// the root.
QString WebDavParentPath(const QString& path)
{
    int end = int(path.size());
    if (end > 0 && path[end - 1] == QLatin1Char('/')) --end;
    // An end of 0 is kept away from lastIndexOf, which reads a start of -1 as the last character
    // and would find the very slash just dropped.
    const int slash = end > 0 ? int(path.lastIndexOf(QLatin1Char('/'), end - 1)) : -1;
    return path.left(slash + 1);
}

namespace {

[[noreturn]] void BadXml()
{
    throw Exception(LangText("TFlCloudStorage", "txtInvalidXml"));
}

// Whether a qualified name is "<prefix>:<local>" (a name without a prefix is not).
bool IsNamed(QStringView qualified, QLatin1StringView local)
{
    // The colon must stand directly before the local name: "D:prop" matches "prop", "D:myprop"
    // does not. The size test comes first so that the index cannot become negative.
    return qualified.size() > local.size() && qualified[qualified.size() - local.size() - 1] == QLatin1Char(':') &&
           qualified.endsWith(local, Qt::CaseInsensitive);
}

// The listing out of a multistatus reply's elements as they pass: the document element must be
// a multistatus, its first child is the folder itself and is skipped, and of every further child
// the first href and the first propstat's first prop count; of each the element's own text
// (whitespace-only pieces left out).
class TPropfindEvents {
public:
    // Filled by Finish in the order of the reply. The parse functions move the items out only
    // after the whole reply has been read.
    std::vector<std::unique_ptr<TWebDavItem>> Found;

    // Needs one End for each Start, as the depth tells what a tag can be: 1 multistatus, 2 a
    // response, 3 href or propstat, 4 prop, 5 a property, 6 collection. FOpen remembers for each
    // depth whether the element open there is one that counts.
    void Start(QStringView name)
    {
        // Sixty-four nested elements are accepted; the next one raises.
        if (FDepth >= 64) BadXml();
        ++FDepth;
        // The slot must be cleared on entry. Otherwise a second propstat would inherit the mark of
        // the first, and its properties would fill fields the first one left out.
        if (FDepth < int(std::size(FOpen))) FOpen[FDepth] = kNone;
        if (FDepth == 1) {
            FMultistatus = IsNamed(name, QLatin1StringView("multistatus"));
            return;
        }
        // With another document element the remaining tags are passed over, so the outcome is an
        // empty listing and not an error.
        if (!FMultistatus) return;
        // The name is not checked at this level: each child of the document element counts as a
        // response and starts with fresh fields.
        if (FDepth == 2) {
            F = TFields();
            ++FResponses;
            return;
        }
        if (FResponses < 2) return; // the folder asked for
        if (FDepth == 3) {
            if (!F.Href && IsNamed(name, QLatin1StringView("href"))) {
                Collect(F.Href, F.HrefText);
            } else if (!F.Propstat && IsNamed(name, QLatin1StringView("propstat"))) {
                F.Propstat = true;
                FOpen[3] = kPropstat;
            }
        } else if (FDepth == 4 && FOpen[3] == kPropstat) {
            if (!F.Prop && IsNamed(name, QLatin1StringView("prop"))) {
                F.Prop = true;
                FOpen[4] = kProp;
            }
        } else if (FDepth == 5 && FOpen[3] == kPropstat && FOpen[4] == kProp) {
            if (!F.ResourceType && IsNamed(name, QLatin1StringView("resourcetype"))) {
                F.ResourceType = true;
                FOpen[5] = kResourceType;
            } else if (!F.Length && IsNamed(name, QLatin1StringView("getcontentlength"))) {
                Collect(F.Length, F.LengthText);
            } else if (!F.Etag && IsNamed(name, QLatin1StringView("getetag"))) {
                Collect(F.Etag, F.EtagText);
            } else if (!F.Modified && IsNamed(name, QLatin1StringView("getlastmodified"))) {
                Collect(F.Modified, F.ModifiedText);
            }
        } else if (FDepth == 6 && FOpen[3] == kPropstat && FOpen[4] == kProp && FOpen[5] == kResourceType) {
            if (IsNamed(name, QLatin1StringView("collection"))) F.Collection = true;
        }
    }
    void End()
    {
        // Only the element that set the text target takes it away; a child closing inside it is
        // deeper and leaves it in place.
        if (FText && FDepth == FTextDepth) FText = nullptr;
        // Has to run before the depth goes down, while FDepth is still that of the closing
        // response.
        if (FMultistatus && FDepth == 2 && FResponses >= 2) Finish();
        --FDepth;
    }
    void Text(QStringView text)
    {
        // Text can come in several pieces, hence the append. The depth test leaves out text
        // belonging to elements nested in the collected one.
        if (FText && FDepth == FTextDepth) FText->append(text);
    }

private:
    // What the response now open has given so far. A flag means that the element was seen, even if
    // it was empty, so a later duplicate cannot replace the first.
    struct TFields {
        bool Href = false, Propstat = false, Prop = false, ResourceType = false, Collection = false;
        bool Length = false, Etag = false, Modified = false;
        QString HrefText, LengthText, EtagText, ModifiedText;
    };
    enum TOpen { kNone, kPropstat, kProp, kResourceType };
    // FText points into F. That holds because F is replaced only at the next response, by which
    // time End has cleared the pointer.
    void Collect(bool& seen, QString& into)
    {
        seen = true;
        FText = &into;
        FTextDepth = FDepth;
    }
    void Finish()
    {
        // Decoded before the last segment is taken, so "/dav/My%20File.txt" becomes the file name
        // "My File.txt".
        const QString path = F.Href ? QUrl::fromPercentEncoding(F.HrefText.toUtf8()) : QString();
        // Without an href there is no name, so the response gives no item.
        if (path.isEmpty()) return;
        int64_t size = 0;
        // The size stays 0 for a folder, for a missing length and for a length that is not a
        // number.
        if (!F.Collection && F.Length) {
            bool ok = false;
            const qint64 v = F.LengthText.trimmed().toLongLong(&ok);
            if (ok) size = v;
        }
        Found.push_back(std::make_unique<TWebDavItem>(WebDavLastSegment(path), F.Collection,
                                                      F.Modified ? HttpDateToLocal(F.ModifiedText, Zone()) : 0,
                                                      F.Etag ? Dequote(F.EtagText) : QString(), size));
    }
    // Looked up once per reply, and only for a reply with dates.
    const QTimeZone& Zone()
    {
        if (!FZone) FZone = QTimeZone::systemTimeZone();
        return *FZone;
    }
    std::optional<QTimeZone> FZone;
    TFields F;
    int FDepth = 0;
    bool FMultistatus = false;
    int FResponses = 0;
    QString* FText = nullptr;
    int FTextDepth = 0;
    TOpen FOpen[8] = {};
};

// Signals that the fast reader gives up. It carries no text, because ParsePropfindReply catches it
// and starts the general reader.
struct TUnsure {};

// The plain replies servers send, read straight from the bytes several times faster than the
// general reader: ASCII only, an optional UTF-8 declaration, elements with double- or
// single-quoted attributes, text without references. Anything else (comments, CDATA, document
// types, references, other encodings, any fault) raises TUnsure and the general reader takes the
// whole reply again, with its errors.
void ReadPlainReply(const QByteArray& body, TPropfindEvents& events)
{
    const char* p = body.constData();
    const char* const end = p + body.size();
    // The whole body is checked before the first element is read. From then on one byte is one
    // character, and fromLatin1 gives the exact text.
    for (const char* q = p; q < end; ++q) {
        const unsigned char c = static_cast<unsigned char>(*q);
        if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) throw TUnsure();
    }
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto nameStart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; };
    auto nameChar = [&](char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    // A declaration is taken only at the very first byte. A "<?" further on fails the name test
    // below and raises TUnsure.
    if (body.startsWith("<?")) {
        // Only the declarations the general reader takes as they are.
        // XML names are case-sensitive; only the encoding's name is not.
        static const QRegularExpression declaration(
            QStringLiteral("^<\\?xml version=([\"'])1\\.0\\1( encoding=([\"'])(?i:utf-8)\\3)?( standalone=([\"'])(yes|no)\\5)? ?\\?>"));
        const qsizetype close = body.indexOf("?>");
        if (close < 0) throw TUnsure();
        const QRegularExpressionMatch m = declaration.match(QString::fromLatin1(body.left(close + 2)));
        if (!m.hasMatch() || m.capturedLength() != close + 2) throw TUnsure();
        p += close + 2;
    }
    // The elements not yet closed, innermost last. The views point into body, which has to stay
    // unchanged during the loop.
    std::vector<QByteArrayView> open;
    QString name, text;
    bool rootSeen = false;
    while (p < end) {
        if (*p != '<') {
            const char* from = p;
            while (p < end && *p != '<') {
                // A reference would need resolving, and XML wants a carriage return turned into a
                // line feed; this reader passes text on as it stands, so it leaves such replies to
                // the other one.
                if (*p == '&' || *p == '>' || *p == '\r') throw TUnsure();
                ++p;
            }
            const QByteArrayView piece(from, p - from);
            bool blank = true;
            for (char c : piece) blank = blank && space(c);
            if (open.empty()) {
                if (!blank) throw TUnsure();
                continue;
            }
            // Blank pieces are dropped just as ParsePropfindReplyStream drops whitespace, so both
            // readers give the same events.
            if (!blank) {
                text = QString::fromLatin1(piece.data(), piece.size());
                events.Text(text);
            }
            continue;
        }
        ++p;
        if (p >= end) throw TUnsure();
        if (*p == '/') {
            ++p;
            const char* from = p;
            while (p < end && nameChar(*p)) ++p;
            const QByteArrayView closing(from, p - from);
            while (p < end && space(*p)) ++p;
            // The closing name must equal the innermost open one byte for byte, which keeps the
            // Start and End calls paired.
            if (p >= end || *p != '>' || open.empty() || open.back() != closing) throw TUnsure();
            ++p;
            open.pop_back();
            events.End();
            continue;
        }
        // Comments, CDATA sections and document types end here too, since "!" cannot start a name.
        // The second test refuses another element after the root has closed.
        if (!nameStart(*p) || (rootSeen && open.empty())) throw TUnsure();
        const char* from = p;
        while (p < end && nameChar(*p)) ++p;
        const QByteArrayView opening(from, p - from);
        // Element and attribute names: one prefix at most, neither empty nor without a local name.
        auto checkQualified = [](QByteArrayView name) {
            const qsizetype colon = name.indexOf(':');
            // "prop" and "D:prop" pass; ":prop", "D:" and "a:b:c" are refused.
            if (colon == 0 || colon == name.size() - 1 || (colon > 0 && name.sliced(colon + 1).contains(':')))
                throw TUnsure();
        };
        checkQualified(opening);
        // Attributes: name, "=", a quoted value without "<" or "&"; each name once.
        std::vector<QByteArrayView> attributes;
        for (;;) {
            const char* before = p;
            while (p < end && space(*p)) ++p;
            if (p >= end) throw TUnsure();
            if (*p == '>' || *p == '/') break;
            // before shows whether a blank was skipped: a="1" b="2" passes, while a="1"b="2" is
            // refused.
            if (p == before || !nameStart(*p)) throw TUnsure();
            const char* a = p;
            while (p < end && nameChar(*p)) ++p;
            const QByteArrayView attribute(a, p - a);
            checkQualified(attribute);
            for (const QByteArrayView& seen : attributes)
                if (seen == attribute) throw TUnsure();
            attributes.push_back(attribute);
            while (p < end && space(*p)) ++p;
            if (p >= end || *p != '=') throw TUnsure();
            ++p;
            while (p < end && space(*p)) ++p;
            if (p >= end || (*p != '"' && *p != '\'')) throw TUnsure();
            const char quote = *p++;
            // Attribute values are checked but not kept. Namespace declarations have no effect,
            // because elements are matched by their local names.
            while (p < end && *p != quote) {
                if (*p == '<' || *p == '&') throw TUnsure();
                ++p;
            }
            if (p >= end) throw TUnsure();
            ++p;
        }
        const bool empty = *p == '/';
        if (empty && (++p >= end || *p != '>')) throw TUnsure();
        ++p;
        name = QString::fromLatin1(opening.data(), opening.size());
        rootSeen = true;
        events.Start(name);
        // An empty element gets its End at once and never enters open, so <D:collection/> gives
        // the same two events as a pair of tags.
        if (empty) events.End();
        else open.push_back(opening);
    }
    if (!rootSeen || !open.empty()) throw TUnsure();
}

} // namespace

void ParsePropfindReplyStream(const QByteArray& body, TWebDavItems& items)
{
    QXmlStreamReader r(body);
    // Names then come with their prefix as written, which IsNamed needs, and a prefix that was
    // never declared is no error.
    r.setNamespaceProcessing(false);
    TPropfindEvents events;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // No document types and no entities from a server.
            BadXml();
        case QXmlStreamReader::StartElement: events.Start(r.qualifiedName()); break;
        case QXmlStreamReader::EndElement: events.End(); break;
        case QXmlStreamReader::Characters:
            if (!r.isWhitespace()) events.Text(r.text());
            break;
        default: break;
        }
    }
    // atEnd() also turns true on an error, so the check belongs after the loop. Items are added
    // only behind it, so a damaged reply adds nothing.
    if (r.hasError()) BadXml();
    for (auto& item : events.Found) items.Add(std::move(item));
}

void ParsePropfindReply(const QByteArray& body, TWebDavItems& items)
{
    // A long listing's reply is a few megabytes: most of its time went to the general reader.
    try {
        // The fast attempt has its own events object: when TUnsure cuts it short, the items found
        // so far vanish with it and none appears twice. An Exception from BadXml is not caught
        // here and goes to the caller.
        TPropfindEvents events;
        ReadPlainReply(body, events);
        for (auto& item : events.Found) items.Add(std::move(item));
        return;
    } catch (const TUnsure&) {
    }
    ParsePropfindReplyStream(body, items);
}

void TWebDavItems::Clear()
{
    while (!FItems.empty()) FItems.pop_back();
}

// Loads the listing of the owner's current folder. The old items are deleted before the request,
// so pointers from Find or Item end here, and after a failure the listing is empty.
void TWebDavItems::Refresh()
{
    Clear();
    TWebDAVStorage* s = FOwner;
    s->Prepare();
    const TWebDAVStorage::Reply reply =
        s->Perform("PROPFIND", s->RequestUrl(QString()),
                   QByteArrayLiteral("<D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>"),
                   {{"Depth", "1"}, {"Content-Type", "text/xml; charset=utf-8"}}, nullptr, nullptr, wmRead);
    if (reply.Status < 200 || reply.Status > 399) {
        // The server's explanation goes into the description, while the status line becomes the
        // exception's text, in which ForceDirectories looks for 404.
        s->FLastErrorDescription = QString::fromUtf8(reply.Body);
        s->Fail(reply.StatusLine);
    }
    try {
        ParsePropfindReply(reply.Body, *this);
    } catch (const std::exception& e) {
        Clear();
        // The parser knows nothing of the owner, so its message is copied to FLastError before the
        // exception goes on.
        s->FLastError = QString::fromUtf8(e.what());
        throw;
    }
}

TWebDAVStorage::TWebDAVStorage() = default;

TWebDAVStorage::~TWebDAVStorage()
{
    FCurrentFolder.reset();
    // This also drops an end event still waiting, whose job holds a bare pointer to this object.
    delete FTimer;
}

void TWebDAVStorage::Fail(const QString& message)
{
    FLastError = message;
    throw Exception(message);
}

// Clears what the request before left behind. A transfer must set FDataTransfer after this call,
// as it is switched off here.
void TWebDAVStorage::Prepare()
{
    FContentLength = 0;
    FDataTransfer = false;
    FLastError.clear();
    FLastErrorDescription.clear();
    FTlsFailure = false;
    FBegun = false;
    FUploadCut = false;
    FLastStatusLine.clear();
}

QString TWebDAVStorage::RequestUrl(const QString& name) const
{
    // Tolerant mode encodes characters a URL cannot hold, so "My File.txt" is sent as
    // "My%20File.txt". The encoded form is plain ASCII, and fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl(GetUrlPath() + name, QUrl::TolerantMode).toEncoded());
}

// An HTTP refusal such as 404 is an ordinary reply here and does not raise, so each caller has to
// check Status.
TWebDAVStorage::Reply TWebDAVStorage::Perform(const QByteArray& method, const QString& url, const QByteArray& body,
                                              const QList<QPair<QByteArray, QByteArray>>& headers, QIODevice* source,
                                              QIODevice* sink, TWorkMode mode)
{
    // Noted before the request runs, so it names the right path even when the request fails.
    FLastRequestPath = QUrl(url).path();
    fl::HttpRequest r;
    r.Method = method;
    r.Url = url;
    r.Body = body;
    r.Headers = headers;
    // Basic authentication with the first request.
    r.Headers.append({"Authorization", "Basic " + (UserName + QLatin1Char(':') + Password).toUtf8().toBase64()});
    r.Http11 = true;
    r.NoDefaultContentType = true;
    r.ConnectTimeoutMs = ConnectTimeoutMs;
    r.TimeoutMs = 0;
    r.StallTimeoutSec = StallTimeoutSec;
    r.BodySource = source;
    r.BodySink = sink;
    r.PeerCheck = UseSSL ? &Tls : nullptr;
    // A kept connection was checked under the terms it was opened with: other terms, another one.
    const QByteArray key = (UseSSL ? "s|" : "p|") + Tls.PinnedSha256 + '|' + Tls.ExtraCaPem + '|' + Host.toUtf8() + '|' +
                           UserName.toUtf8();
    // Host and user are part of the key as well, so another server or login gets a new session.
    // The password is not, since it goes out with each request's header.
    if (!FSession || key != FSessionKey) {
        FSession = fl::NewHttpSession();
        FSessionKey = key;
    }
    r.Session = FSession;
    // Tls outlives the request. Cleared here, a refused certificate found in it afterwards belongs
    // to this request.
    Tls.RefusedDer.clear();
    Tls.PinMismatch = false;
    // Counts from the device's current position: 100 bytes with the position at 40 leave 60 to
    // send.
    const qint64 bodySize = source ? source->size() - source->pos() : 0;
    qint64 bodySent = 0;
    // bodySent is captured by reference, so the callback may run only while Perform is still
    // active. Returning false asks for the request to be stopped.
    r.OnProgress = [this, mode, source, &bodySent](qint64 downTotal, qint64 downNow, qint64 upTotal, qint64 upNow) {
        bodySent = qMax(bodySent, upNow);
        if (!FDataTransfer) return true;
        const qint64 total = mode == wmRead ? downTotal : upTotal;
        const qint64 now = mode == wmRead ? downNow : upNow;
        bool abort = false;
        if (!FBegun) {
            // The begin event waits until a size is known or bytes have moved, and comes once per
            // operation because Prepare resets FBegun. An unknown total is passed on as 0 for the
            // whole transfer.
            if (total <= 0 && now <= 0) return true;
            FBegun = true;
            FContentLength = total > 0 ? total : 0;
            if (OnTransferBegin) OnTransferBegin(this, mode, FContentLength, abort);
        }
        if (!abort && OnTransfer) OnTransfer(this, mode, FContentLength, now, abort);
        // Once the whole body is sent the server acts on it whatever we do: Cancel no longer
        // stops the request, so that what we report is what the server did with it.
        if (abort && source && upTotal > 0 && upNow >= upTotal) abort = false;
        return !abort;
    };
    const fl::HttpResponse response = fl::HttpPerform(r);
    // A cancel gets its own exception type, so callers can tell it from a failure;
    // ForceDirectories passes it straight on.
    if (response.Error == fl::HttpError::Aborted) {
        FLastError = EAbort().Message();
        throw EAbort();
    }
    // trimmed() removes the blank left at the end when there is no status text.
    const QString statusLine = QStringLiteral("HTTP/1.1 %1 %2").arg(response.Status).arg(response.StatusText).trimmed();
    if (response.Status > 0) FLastStatusLine = statusLine;
    // A server that runs out of room answers before the body is in, or just closes the
    // connection while it is being sent.
    const bool broken = response.Error == fl::HttpError::Other;
    // With 60 of 100 bytes sent, a 507 reply or a broken connection sets the flag. A refusal that
    // comes after all 100 bytes does not.
    if (source && bodySent < bodySize && (response.Ok() ? response.Status >= 400 : broken)) FUploadCut = true;
    if (!response.Ok()) {
        // A refused certificate counts as a TLS failure even when the error is reported as another
        // kind.
        FTlsFailure = response.Error == fl::HttpError::Tls || !Tls.RefusedDer.isEmpty();
        Fail(response.ErrorText);
    }
    Reply reply;
    reply.Status = response.Status;
    reply.StatusLine = statusLine;
    reply.Body = response.Body;
    return reply;
}

// Fires the end event one second later, outside the transfer call. A second transfer ending within
// that second restarts the timer and replaces the waiting event.
void TWebDAVStorage::ScheduleTransferEnd(TWorkMode mode)
{
    FDataTransfer = false;
    if (!OnTransferEnd) return;
    if (FTimer) FTimer->stop();
    if (!FTimer) {
        FTimer = new QTimer;
        FTimer->setSingleShot(true);
        FTimer->setInterval(1000);
        QObject::connect(FTimer, &QTimer::timeout, FTimer, [this] {
            FTimer->stop();
            // The job is copied before it runs, because the handler may start a transfer that
            // assigns FTimerJob anew.
            if (TTimerJobCallback job = FTimerJob) job();
        });
    }
    // A copy, so a later change of OnTransferEnd does not alter the event already scheduled.
    TOnTransferEnd handler = OnTransferEnd;
    FTimerJob = [this, handler, mode] { handler(this, mode); };
    FTimer->start();
}

// Starts at the root with a new session and lists it, which also tries out host and login. When
// the listing fails there is no current folder and Connected() stays false.
void TWebDAVStorage::Connect()
{
    FConnected = false;
    FSession.reset();
    FFolderPath.clear();
    FCurrentFolder = std::make_unique<TWebDavItems>(this);
    try {
        FCurrentFolder->Refresh();
    } catch (...) {
        FCurrentFolder.reset();
        throw;
    }
    FConnected = true;
}

void TWebDAVStorage::Disconnect()
{
    FConnected = false;
    FSession.reset();
    FCurrentFolder.reset();
}

// The listing in memory is not updated; the new folder shows up in it after the next Refresh.
void TWebDAVStorage::CreateFolder(const QString& AFolderName)
{
    Prepare();
    const Reply reply = Perform("MKCOL", RequestUrl(IncludeSlash(AFolderName)), {}, {}, nullptr, nullptr, wmWrite);
    if (reply.Status < 200 || reply.Status > 299) Fail(reply.StatusLine);
}

void TWebDAVStorage::Delete(const QString& AFileName)
{
    QString name = AFileName;
    // The listing tells whether the name is a folder, whose address ends in a slash. A name not
    // found there is sent as it was given.
    if (const TWebDavItem* item = Find(AFileName, false, false); item && item->IsFolder) name += QLatin1Char('/');
    Prepare();
    const Reply reply = Perform("DELETE", RequestUrl(name), {}, {}, nullptr, nullptr, wmWrite);
    if (reply.Status < 200 || reply.Status > 299) Fail(reply.StatusLine);
}

void TWebDAVStorage::Download(const QString& ASource, const QString& ATarget)
{
    Prepare();
    FDataTransfer = true;
    // Into a private temporary file beside the target; the target is replaced only when complete.
    fl::AtomicFileWriter writer(ATarget, true);
    const Reply reply = Perform("GET", RequestUrl(ASource), {}, {}, nullptr, &writer.device(), wmRead);
    if (reply.Status < 200 || reply.Status > 299) {
        // Fail raises, so ScheduleTransferEnd is not reached: progress is switched off here, and a
        // refused transfer gets no end event.
        FDataTransfer = false;
        Fail(reply.StatusLine);
    }
    // A database is never empty: an empty body would only replace the local copy with nothing.
    if (writer.device().size() == 0) {
        FDataTransfer = false;
        Fail(QStringLiteral("the file on the server is empty (0 bytes), so it holds no database; the local copy was "
                            "left as it was"));
    }
    // Stands behind both checks, so neither a refusal nor an empty body reaches the target.
    writer.commit();
    ScheduleTransferEnd(wmRead);
}

void TWebDAVStorage::Upload(const QString& ASource, const QString& ATarget)
{
    QFile file(ASource);
    if (!file.open(QIODevice::ReadOnly)) Fail(LangText("TFlCloudStorage", "txtCannotOpenFileReason").arg(ASource, file.errorString()));
    Upload(file, ATarget);
}

void TWebDAVStorage::Upload(QIODevice& ASource, const QString& ATarget)
{
    Prepare();
    FDataTransfer = true;
    const Reply reply = Perform("PUT", RequestUrl(ATarget), {}, {{"Content-Type", "application/octet-stream"}}, &ASource,
                                nullptr, wmWrite);
    // Any 2xx is success: servers answer 201 for a new file and usually 204 for a replaced one.
    if (reply.Status < 200 || reply.Status > 299) {
        FDataTransfer = false;
        Fail(reply.StatusLine);
    }
    ScheduleTransferEnd(wmWrite);
}

// Searches the listing in memory without a request and returns the first match. The pointer
// belongs to the listing and ends with the next Refresh or Disconnect. With APartial an empty name
// matches the first item.
TWebDavItem* TWebDAVStorage::Find(const QString& AFileName, bool APartial, bool ACaseSensitive) const
{
    if (!FCurrentFolder) return nullptr;
    const Qt::CaseSensitivity cs = ACaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int i = 0; i < FCurrentFolder->Count(); ++i) {
        TWebDavItem* item = FCurrentFolder->Item(i);
        if (APartial ? item->FileName.contains(AFileName, cs) : item->FileName.compare(AFileName, cs) == 0) return item;
    }
    return nullptr;
}

// Walks down from the current folder, not from the root, and creates what is missing. For "a/b"
// with only "a" present it enters "a", gets 404 for "b", creates it and enters it.
TWebDavItems* TWebDAVStorage::ForceDirectories(const QString& APath)
{
    for (const QString& segment : APath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        try {
            NavigateToSub(segment);
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception& e) {
            // The status line, such as "HTTP/1.1 404 Not Found", is the exception's text.
            // NavigateToSub has already put the path back, so CreateFolder works in the parent.
            if (!QString::fromUtf8(e.what()).contains(QStringLiteral("404"))) throw;
            CreateFolder(segment);
            NavigateToSub(segment);
        }
    }
    return CurrentFolder();
}

void TWebDAVStorage::NavigateToRoot()
{
    FFolderPath.clear();
    if (!FCurrentFolder) FCurrentFolder = std::make_unique<TWebDavItems>(this);
    FCurrentFolder->Refresh();
}

void TWebDAVStorage::NavigateToSub(const QString& AFolderName)
{
    const QString previous = GetFolderPath();
    // Set before Refresh, which takes its address from this path. On failure the path is put back,
    // but the listing has been cleared and stays empty until the next successful Refresh.
    FFolderPath = GetFolderPath() + AFolderName;
    if (!FCurrentFolder) FCurrentFolder = std::make_unique<TWebDavItems>(this);
    try {
        FCurrentFolder->Refresh();
    } catch (...) {
        FFolderPath = previous;
        throw;
    }
}

void TWebDAVStorage::NavigateUpTo()
{
    // From "docs/a/" this goes to "docs/"; at the root the path stays empty and the root is listed
    // again.
    FFolderPath = WebDavParentPath(GetFolderPath());
    if (!FCurrentFolder) FCurrentFolder = std::make_unique<TWebDavItems>(this);
    FCurrentFolder->Refresh();
}

QString TWebDAVStorage::GetFolderPath() const
{
    return IncludeSlash(FFolderPath);
}

QString TWebDAVStorage::GetUrlPath() const
{
    // A host ending in "/dav" and the folder "docs" give an address ending in "/dav/docs/", so a
    // name can be put directly behind it.
    return IncludeSlash(Host) + GetFolderPath();
}
