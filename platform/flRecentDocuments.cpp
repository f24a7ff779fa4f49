/*
 * Records a file in the desktop's shared recently-used list, an XBEL file in the user's data
 * folder. The list is read whole and copied token by token in memory, with the file's own bookmark
 * moved to the end, and written back only once that copy is complete. A failure before the write
 * returns false and leaves the list on disk as it was.
 */
#include "platform/flRecentDocuments.h"

#include "platform/flFileUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

QString RecentDocumentsFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/recently-used.xbel");
}

namespace {
void WriteBookmark(QXmlStreamWriter& w, const QString& href, const QString& now, const QString& added, int count,
                   const QString& appName, const QString& appExec)
{
    w.writeStartElement(QStringLiteral("bookmark"));
    w.writeAttribute(QStringLiteral("href"), href);
    w.writeAttribute(QStringLiteral("added"), added);
    w.writeAttribute(QStringLiteral("modified"), now);
    w.writeAttribute(QStringLiteral("visited"), now);
    w.writeStartElement(QStringLiteral("info"));
    w.writeStartElement(QStringLiteral("metadata"));
    w.writeAttribute(QStringLiteral("owner"), QStringLiteral("http://freedesktop.org"));
    // Attributes written after writeEmptyElement belong to that element, so the two empty elements
    // need no writeEndElement; the four calls below close bookmark:applications, metadata, info
    // and bookmark.
    w.writeEmptyElement(QStringLiteral("mime:mime-type"));
    w.writeAttribute(QStringLiteral("type"), QStringLiteral("application/octet-stream"));
    w.writeStartElement(QStringLiteral("bookmark:applications"));
    w.writeEmptyElement(QStringLiteral("bookmark:application"));
    w.writeAttribute(QStringLiteral("name"), appName);
    w.writeAttribute(QStringLiteral("exec"), appExec);
    w.writeAttribute(QStringLiteral("modified"), now);
    w.writeAttribute(QStringLiteral("count"), QString::number(count));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
}
} // namespace

bool AddToRecentDocuments(const QString& localFile, const QString& appName, const QString& appExec)
{
    const QString path = RecentDocumentsFileName();
    const QString href = QUrl::fromLocalFile(QFileInfo(localFile).absoluteFilePath()).toString(QUrl::FullyEncoded);
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QByteArray old;
    if (QFileInfo::exists(path)) {
        QFile f(path);
        // A list that exists but can't be opened must not pass for an empty one, or the write
        // would replace it.
        if (!f.open(QIODevice::ReadOnly)) return false;
        old = f.readAll();
    }
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    QString added = now;
    int count = 1;
    if (old.isEmpty()) {
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("xbel"));
        w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        w.writeAttribute(QStringLiteral("xmlns:bookmark"), QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks"));
        w.writeAttribute(QStringLiteral("xmlns:mime"), QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
        WriteBookmark(w, href, now, added, count, appName, appExec);
        w.writeEndElement();
        w.writeEndDocument();
    } else {
        // Every other bookmark is copied as it is; ours is taken out and written anew at the end.
        QXmlStreamReader r(old);
        r.setNamespaceProcessing(false);
        int depth = 0;
        bool sawRoot = false;
        while (!r.atEnd()) {
            r.readNext();
            if (r.hasError()) return false;
            if (r.isStartElement()) {
                ++depth;
                if (depth == 1) {
                    if (r.name() != QLatin1String("xbel")) return false;
                    sawRoot = true;
                }
                // Skips the old record up to its end tag, keeping its added date and this
                // application's count: 4 becomes 5, and an unreadable number gives 1. If the href
                // occurs twice, both records are dropped and one is written.
                if (depth == 2 && r.name() == QLatin1String("bookmark") &&
                    r.attributes().value(QStringLiteral("href")) == href) {
                    added = r.attributes().value(QStringLiteral("added")).toString();
                    if (added.isEmpty()) added = now;
                    // The application's count of the old record goes on.
                    while (!r.atEnd()) {
                        r.readNext();
                        if (r.isStartElement() && r.qualifiedName() == QLatin1String("bookmark:application") &&
                            r.attributes().value(QStringLiteral("name")) == appName)
                            count = r.attributes().value(QStringLiteral("count")).toInt() + 1;
                        if (r.isEndElement() && r.name() == QLatin1String("bookmark")) break;
                    }
                    if (r.hasError()) return false;
                    // The inner loop has consumed the end tag, so the depth returns from 2 to 1
                    // here, and continue keeps that tag from being copied.
                    --depth;
                    continue;
                }
            }
            if (r.isEndElement()) {
                // An end tag at depth 1 closes the root, so the new bookmark is written just
                // before it, as the last child.
                if (depth == 1) WriteBookmark(w, href, now, added, count, appName, appExec);
                --depth;
            }
            w.writeCurrentToken(r);
        }
        if (r.hasError() || !sawRoot) return false;
    }
    try {
        QDir().mkpath(QFileInfo(path).absolutePath());
        fl::AtomicWriteFile(path, out);
    } catch (...) {
        // Exceptions from the write end here; the caller sees only false.
        return false;
    }
    return true;
}
