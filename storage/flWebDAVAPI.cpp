#include "storage/flWebDAVAPI.h"

#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flHttpClient.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// A bare element tree of the reply: qualified names as written, text of leaf elements.
struct XNode {
    QString Name;
    QString Text;
    std::vector<XNode> Children;
};

XNode ParseXml(const QByteArray& body)
{
    QXmlStreamReader r(body);
    r.setNamespaceProcessing(false);
    XNode root;
    std::vector<XNode*> stack{&root};
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // No document types and no entities from a server.
            throw Exception(QStringLiteral("The server's reply is not valid XML."));
        case QXmlStreamReader::StartElement: {
            if (stack.size() > 64) throw Exception(QStringLiteral("The server's reply is not valid XML."));
            XNode& parent = *stack.back();
            parent.Children.push_back(XNode{r.qualifiedName().toString(), {}, {}});
            stack.push_back(&parent.Children.back());
            break;
        }
        case QXmlStreamReader::EndElement: stack.pop_back(); break;
        case QXmlStreamReader::Characters:
            if (!r.isWhitespace()) stack.back()->Text += r.text();
            break;
        default: break;
        }
    }
    if (r.hasError()) throw Exception(QStringLiteral("The server's reply is not valid XML."));
    return root;
}

// The first child whose name ends with ":" and the local name.
const XNode* Child(const XNode* node, const QString& name)
{
    if (!node) return nullptr;
    const QString suffix = QLatin1Char(':') + name;
    for (const XNode& c : node->Children)
        if (c.Name.endsWith(suffix, Qt::CaseInsensitive)) return &c;
    return nullptr;
}

// "Wed, 21 Oct 2015 07:28:00 GMT" read by hand: the date parser and a time-zone look-up per
// entry made long listings slow. The zone is looked up once per reply.
bool ReadHttpDate(const QString& text, QDateTime& utc)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QStringList parts = text.simplified().split(QLatin1Char(' '));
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
    if (parts.size() > i + 4 && parts[i + 4] != QLatin1String("GMT") && parts[i + 4] != QLatin1String("UTC")) return false;
    const QDate date(year, month + 1, day);
    const QTime time(hms[0], hms[1], hms[2]);
    if (!date.isValid() || !time.isValid()) return false;
    utc = QDateTime(date, time, QTimeZone::utc());
    return true;
}

TDateTime HttpDateToLocal(const QString& text, const QTimeZone& zone)
{
    QDateTime d;
    if (!ReadHttpDate(text, d)) {
        QString t = text.trimmed();
        const int comma = int(t.indexOf(QLatin1Char(',')));
        if (comma >= 0) t = t.mid(comma + 1).trimmed();
        t.replace(QStringLiteral(" GMT"), QString());
        d = QLocale::c().toDateTime(t, QStringLiteral("d MMM yyyy HH:mm:ss"));
        if (!d.isValid()) return 0;
        d.setTimeZone(QTimeZone::utc());
    }
    if (!zone.isValid()) return fl::QDateTimeToDateTime(d.toLocalTime());
    // The local wall time: the UTC fields moved by the zone's offset at that instant.
    const QDateTime wall = d.addSecs(zone.offsetFromUtc(d));
    const QDate date = wall.date();
    const QTime time = wall.time();
    TDateTime r = 0;
    if (!fl::TryEncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), 0, r))
        return 0;
    return r;
}

QString Dequote(const QString& tag)
{
    if (tag.size() >= 2 && tag.startsWith(QLatin1Char('"')) && tag.endsWith(QLatin1Char('"')))
        return tag.mid(1, tag.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return tag;
}

} // namespace

QString IncludeSlash(const QString& text)
{
    if (text.isEmpty() || text.endsWith(QLatin1Char('/'))) return text;
    return text + QLatin1Char('/');
}

QString WebDavLastSegment(const QString& href)
{
    int end = int(href.size());
    if (end > 0 && href[end - 1] == QLatin1Char('/')) --end;
    const int slash = int(href.lastIndexOf(QLatin1Char('/'), end - 1));
    return href.mid(slash + 1, end - slash - 1);
}

QString WebDavParentPath(const QString& path)
{
    int end = int(path.size());
    if (end > 0 && path[end - 1] == QLatin1Char('/')) --end;
    const int slash = end > 0 ? int(path.lastIndexOf(QLatin1Char('/'), end - 1)) : -1;
    return path.left(slash + 1);
}

void ParsePropfindReply(const QByteArray& body, TWebDavItems& items)
{
    const XNode doc = ParseXml(body);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const XNode* root = Child(&doc, QStringLiteral("multistatus"));
    if (!root) return;
    for (size_t i = 1; i < root->Children.size(); ++i) {
        const XNode* response = &root->Children[i];
        const XNode* href = Child(response, QStringLiteral("href"));
        const QString path = href ? QUrl::fromPercentEncoding(href->Text.toUtf8()) : QString();
        if (path.isEmpty()) continue;
        const XNode* prop = Child(Child(response, QStringLiteral("propstat")), QStringLiteral("prop"));
        const bool isFolder = Child(Child(prop, QStringLiteral("resourcetype")), QStringLiteral("collection")) != nullptr;
        int64_t size = 0;
        if (!isFolder)
            if (const XNode* len = Child(prop, QStringLiteral("getcontentlength"))) {
                bool ok = false;
                const qint64 v = len->Text.trimmed().toLongLong(&ok);
                if (ok) size = v;
            }
        const XNode* etag = Child(prop, QStringLiteral("getetag"));
        const XNode* modified = Child(prop, QStringLiteral("getlastmodified"));
        items.Add(std::make_unique<TWebDavItem>(WebDavLastSegment(path), isFolder,
                                                modified ? HttpDateToLocal(modified->Text, zone) : 0,
                                                etag ? Dequote(etag->Text) : QString(), size));
    }
}

void TWebDavItems::Clear()
{
    while (!FItems.empty()) FItems.pop_back();
}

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
        s->FLastErrorDescription = QString::fromUtf8(reply.Body);
        s->Fail(reply.StatusLine);
    }
    try {
        ParsePropfindReply(reply.Body, *this);
    } catch (const std::exception& e) {
        Clear();
        s->FLastError = QString::fromUtf8(e.what());
        throw;
    }
}

TWebDAVStorage::TWebDAVStorage() = default;

TWebDAVStorage::~TWebDAVStorage()
{
    FCurrentFolder.reset();
    delete FTimer;
}

void TWebDAVStorage::Fail(const QString& message)
{
    FLastError = message;
    throw Exception(message);
}

void TWebDAVStorage::Prepare()
{
    FContentLength = 0;
    FDataTransfer = false;
    FLastError.clear();
    FLastErrorDescription.clear();
    FTlsFailure = false;
    FBegun = false;
}

QString TWebDAVStorage::RequestUrl(const QString& name) const
{
    return QString::fromLatin1(QUrl(GetUrlPath() + name, QUrl::TolerantMode).toEncoded());
}

TWebDAVStorage::Reply TWebDAVStorage::Perform(const QByteArray& method, const QString& url, const QByteArray& body,
                                              const QList<QPair<QByteArray, QByteArray>>& headers, QIODevice* source,
                                              QIODevice* sink, TWorkMode mode)
{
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
    Tls.RefusedDer.clear();
    Tls.PinMismatch = false;
    r.OnProgress = [this, mode](qint64 downTotal, qint64 downNow, qint64 upTotal, qint64 upNow) {
        if (!FDataTransfer) return true;
        const qint64 total = mode == wmRead ? downTotal : upTotal;
        const qint64 now = mode == wmRead ? downNow : upNow;
        bool abort = false;
        if (!FBegun) {
            if (total <= 0 && now <= 0) return true;
            FBegun = true;
            FContentLength = total > 0 ? total : 0;
            if (OnTransferBegin) OnTransferBegin(this, mode, FContentLength, abort);
        }
        if (!abort && OnTransfer) OnTransfer(this, mode, FContentLength, now, abort);
        return !abort;
    };
    const fl::HttpResponse response = fl::HttpPerform(r);
    if (response.Error == fl::HttpError::Aborted) {
        FLastError = EAbort().Message();
        throw EAbort();
    }
    if (!response.Ok()) {
        FTlsFailure = response.Error == fl::HttpError::Tls || !Tls.RefusedDer.isEmpty();
        Fail(response.ErrorText);
    }
    Reply reply;
    reply.Status = response.Status;
    reply.StatusLine = QStringLiteral("HTTP/1.1 %1 %2").arg(response.Status).arg(response.StatusText).trimmed();
    reply.Body = response.Body;
    return reply;
}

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
            if (TTimerJobCallback job = FTimerJob) job();
        });
    }
    TOnTransferEnd handler = OnTransferEnd;
    FTimerJob = [this, handler, mode] { handler(this, mode); };
    FTimer->start();
}

void TWebDAVStorage::Connect()
{
    FConnected = false;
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
    FCurrentFolder.reset();
}

void TWebDAVStorage::CreateFolder(const QString& AFolderName)
{
    Prepare();
    const Reply reply = Perform("MKCOL", RequestUrl(IncludeSlash(AFolderName)), {}, {}, nullptr, nullptr, wmWrite);
    if (reply.Status < 200 || reply.Status > 299) Fail(reply.StatusLine);
}

void TWebDAVStorage::Delete(const QString& AFileName)
{
    QString name = AFileName;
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
        FDataTransfer = false;
        Fail(reply.StatusLine);
    }
    writer.commit();
    ScheduleTransferEnd(wmRead);
}

void TWebDAVStorage::Upload(const QString& ASource, const QString& ATarget)
{
    QFile file(ASource);
    if (!file.open(QIODevice::ReadOnly)) Fail(QStringLiteral("Cannot open file \"%1\". %2").arg(ASource, file.errorString()));
    Prepare();
    FDataTransfer = true;
    const Reply reply = Perform("PUT", RequestUrl(ATarget), {}, {{"Content-Type", "application/octet-stream"}}, &file,
                                nullptr, wmWrite);
    if (reply.Status < 200 || reply.Status > 299) {
        FDataTransfer = false;
        Fail(reply.StatusLine);
    }
    ScheduleTransferEnd(wmWrite);
}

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

TWebDavItems* TWebDAVStorage::ForceDirectories(const QString& APath)
{
    for (const QString& segment : APath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        try {
            NavigateToSub(segment);
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception& e) {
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
    return IncludeSlash(Host) + GetFolderPath();
}
