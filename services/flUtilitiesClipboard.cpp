/*
 * Puts secrets and server links on the clipboard, downloads site icons, and offers small helpers
 * for key names, input types and JSON members. A copied secret lives in a mime data object that
 * the clipboard owns; a guarded pointer remembers it, so that reading counts, clearing and the
 * delayed clear act only while that object is still on the clipboard. Server links go there as
 * ordinary data and are not tracked. The icon download builds its request from a replaceable
 * service URL and reports failures through a text and a false result.
 */
#include "services/flUtilitiesClipboard.h"

#include "platform/flAnsi.h"
#include "platform/flHttpClient.h"
#include "platform/flUserAgent.h"
#include "platform/flWipe.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

TClipboardWipeProbe GWipeProbe = nullptr;

// Clipboard data of a secret: the text sits in our own buffer, handed out only as copies, and
// is wiped when the clipboard deletes the data (replaced, cleared or taken by another program).
class TSecretMimeData : public QMimeData {
public:
    // The pointer-and-length constructor makes a deep copy. Sharing the caller's buffer would
    // leave the caller's text and this one tied to the same storage.
    explicit TSecretMimeData(const QString& text) : FText(text.constData(), text.size())
    {
        ExcludeFromClipboardHistory(this);
    }
    ~TSecretMimeData() override
    {
        fl::SecureWipe(FText);
        // The probe runs between wiping and clearing because it must see the buffer while its
        // length and storage still exist.
        if (GWipeProbe)
            GWipeProbe(FText.constData(), FText.size());
        fl::SecureClear(FText);
    }

    QStringList formats() const override
    {
        return {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8"),
                PasswordManagerHintMime};
    }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        // The hint is answered here, not stored. Since formats() lists it,
        // ExcludeFromClipboardHistory finds it present and does not call setData.
        if (mimeType == PasswordManagerHintMime)
            return PasswordManagerHintSecret;
        if (mimeType.startsWith(QLatin1String("text/plain"))) {
            ++FReads;
            // A deep copy, so that the wipe of FText is never undone by a shared reference.
            const QString copy(FText.constData(), FText.size());
            if (type.id() == QMetaType::QByteArray)
                return copy.toUtf8();
            return copy;
        }
        return {};
    }

public:
    // Counts requests for the text only, not for the hint; mutable because retrieveData is const.
    mutable int FReads = 0;

private:
    QString FText;
};

// Becomes null by itself when the clipboard deletes the object, so a stale address is never
// compared or read.
QPointer<QMimeData> GOurClipboardData;
QPointer<QTimer> GClearTimer;
QString GFaviconServiceURL = DefaultFaviconServiceURL;

} // namespace

void SetClipboardWipeProbeForTest(TClipboardWipeProbe probe)
{
    GWipeProbe = probe;
}

void ExcludeFromClipboardHistory(QMimeData* data)
{
    if (data && !data->formats().contains(PasswordManagerHintMime))
        data->setData(PasswordManagerHintMime, PasswordManagerHintSecret);
}

// The clipboard takes ownership of the data object, so it must not be deleted here. No clear is
// scheduled; that takes a call to ClearClipboardAfter.
void CopyTextToClipboard(const QString& text)
{
    auto* data = new TSecretMimeData(text);
    // Only the clipboard: the PRIMARY selection is read by any middle click.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    GOurClipboardData = data;
}

bool ClipboardHoldsOurText()
{
    // The null test comes first because an empty clipboard may also yield a null pointer, and two
    // nulls would compare equal.
    return GOurClipboardData &&
           QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard) == GOurClipboardData.data();
}

// Zero means either that nobody has read the text yet or that the clipboard no longer holds it.
int OurClipboardTextReads()
{
    auto* data = dynamic_cast<TSecretMimeData*>(GOurClipboardData.data());
    return data && ClipboardHoldsOurText() ? data->FReads : 0;
}

bool ClearClipboardIfOurs()
{
    if (!ClipboardHoldsOurText())
        return false;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    GOurClipboardData = nullptr;
    return true;
}

// One timer serves all copies, and starting it again replaces the pending deadline: a call for 10
// s followed 6 s later by another for 10 s clears at 16 s, not at 10 s. A pending timer clears
// whichever text of ours is there when it fires, so call this again after each new copy. Negative
// delays count as 0.
void ClearClipboardAfter(int milliseconds)
{
    if (!GClearTimer) {
        // Owned by the application object; the guarded pointer turns null when that object
        // destroys it.
        GClearTimer = new QTimer(QCoreApplication::instance());
        GClearTimer->setSingleShot(true);
        QObject::connect(GClearTimer.data(), &QTimer::timeout, [] { ClearClipboardIfOurs(); });
    }
    GClearTimer->start(qMax(0, milliseconds));
}

QByteArray BuildHtmlClipboardData(const QString& fragment)
{
    static const char* const headerFormat =
        "Version:1.0\r\nStartHTML:%08d\r\nEndHTML:%08d\r\nStartFragment:%08d\r\nEndFragment:%08d\r\n\r\n";
    const QByteArray prefix = fl::ToAnsi(u"<html>\r\n<body>\r\n");
    const QByteArray startMarker = fl::ToAnsi(u"<!--StartFragment-->");
    const QByteArray body = fl::ToAnsi(fragment);
    const QByteArray suffix = fl::ToAnsi(u"<!--EndFragment-->\r\n</body>\r\n</html>");
    const QByteArray document = prefix + startMarker + body + suffix;

    // The offsets are zero-padded to eight digits, so a header formatted with zeros is as long as
    // the final one: 99 bytes. With the 16 bytes of the prefix, startFragment is 115. Sizes are
    // taken after the conversion to bytes, since the offsets count bytes, not characters.
    const int headerLength = int(QString::asprintf(headerFormat, 0, 0, 0, 0).toLatin1().size());
    // Computed from the parts, so a marker text inside the fragment cannot move the offsets.
    const int startFragment = headerLength + int(prefix.size());
    const int endFragment = startFragment + int(startMarker.size() + body.size());
    const QByteArray result = QString::asprintf(headerFormat, headerLength, headerLength + int(document.size()),
                                                startFragment, endFragment)
                                  .toLatin1();
    return result + document;
}

QString ServerLinkWebForm(const QString& link)
{
    QString web = link;
    web.replace(QStringLiteral("fl-server://"), QStringLiteral("https://"), Qt::CaseInsensitive);
    web.replace(QString::number(Options().ServerPort), QStringLiteral("8714"));
    return web;
}

// Both texts go into a single arg() call, which does not rescan inserted text; with chained calls,
// a "%2" inside the link would be taken for a placeholder.
void CopyServerLinkToClipboard(const QString& link)
{
    // Escaped, so that a link from the server cannot add markup of its own.
    const QString fragment = QStringLiteral("<a href=\"%1\">%2</a>")
                                 .arg(ServerLinkWebForm(link).toHtmlEscaped(), link.toHtmlEscaped());
    auto* data = new QMimeData;
    data->setText(link);
    data->setHtml(QStringLiteral("<html>\r\n<body>\r\n<!--StartFragment-->") + fragment +
                  QStringLiteral("<!--EndFragment-->\r\n</body>\r\n</html>"));
    data->setData(HtmlFormatMime, BuildHtmlClipboardData(fragment));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Its size is part of the return type and must change with the number of rows.
const std::array<TVirtualKeyRec, 11>& VirtualKeys()
{
    static const std::array<TVirtualKeyRec, 11> keys = {{
        {"<TAB>", 9, 0},
        {"<ENTER>", 13, 0},
        {"<SPACE>", 32, 0},
        {"<ARROW_LEFT>", 37, 1},
        {"<ARROW_UP>", 38, 1},
        {"<ARROW_RIGHT>", 39, 1},
        {"<ARROW_DOWN>", 40, 1},
        {"<HOME>", 36, 1},
        {"<END>", 35, 1},
        {"<DELETE>", 46, 1},
        {"<BACKSPACE>", 8, 0},
    }};
    return keys;
}

// ---------------------------------------------------------------------------------------------

void SetFaviconServiceURL(const QString& url)
{
    GFaviconServiceURL = url;
}

QString FaviconServiceURL()
{
    return GFaviconServiceURL;
}

QString FaviconRequestURL(const QString& webAddress)
{
    QString base = GFaviconServiceURL;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/faviconV2?client=SOCIAL&type=FAVICON&fallback_opts=TYPE,SIZE,URL&url=") +
           QString::fromLatin1(QUrl::toPercentEncoding(GetBaseDomainURL(webAddress))) +
           QStringLiteral("&size=64");
}

namespace {
// Used when a response brings no reason phrase, as with HTTP/2. A 404 then reads "Not Found
// (404)", an unlisted 418 "HTTP error (418)".
QString StandardStatusText(int status)
{
    switch (status) {
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 408: return QStringLiteral("Request Timeout");
    case 429: return QStringLiteral("Too Many Requests");
    case 500: return QStringLiteral("Internal Server Error");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    default: return QStringLiteral("HTTP error");
    }
}
} // namespace

// The target file is opened and emptied before the request, so an unwritable path fails without
// network traffic. After a failure the file may exist empty or incomplete; go by the result, not
// by its presence.
bool DownloadFavicon(const QString& webAddress, const QString& fileName, QString& errorText)
{
    errorText.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        errorText = file.errorString();
        return false;
    }
    fl::HttpClient client;
    client.UserAgent = fl::kBrowserUserAgent;
    client.ConnectTimeoutMs = 20000;
    client.TimeoutMs = 60000;
    const fl::HttpResponse response = client.Get(FaviconRequestURL(webAddress));
    if (!response.Ok()) {
        errorText = response.ErrorText;
        return false;
    }
    if (response.Status < 200 || response.Status > 399) {
        const QString text = response.StatusText.isEmpty() ? StandardStatusText(response.Status)
                                                           : response.StatusText;
        errorText = QStringLiteral("%1 (%2)").arg(text).arg(response.Status);
        return false;
    }
    // The flush brings out write errors, such as a full disk, that buffering would otherwise hide
    // until the file closes.
    if (file.write(response.Body) != response.Body.size() || !file.flush()) {
        errorText = file.errorString();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

bool IsTextInputType(const QString& type)
{
    // Whole names are compared without case: "PASSWORD" matches, "number" and an empty type do
    // not.
    static const char* const types[] = {"text", "email", "password", "tel", "url"};
    for (const char* t : types)
        if (type.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void JsonSetValue(QJsonObject& object, const QString& name, const QJsonValue& value)
{
    // QJsonObject holds each name once, so inserting replaces the member that is there.
    object.insert(name, value);
}

void JsonSetString(QJsonObject& object, const QString& name, const QString& value)
{
    JsonSetValue(object, name, QJsonValue(value));
}

void JsonSetInteger(QJsonObject& object, const QString& name, qint64 value)
{
    JsonSetValue(object, name, QJsonValue(value));
}
