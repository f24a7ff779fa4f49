// Desktop entries and the default handlers of the XDG lists.
#include "services/flDesktopEntries.h"

#include "platform/flDesktopApps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

namespace {

// The user's folder of an XDG kind, then the system's.
QStringList XdgDirs(const char* homeVar, const QString& homeDefault, const char* dirsVar, const QString& dirsDefault)
{
    // An unset variable and an empty one both take the default. The order is a ranking: the
    // functions that walk the list let earlier folders win. With both data variables unset and the
    // home folder /home/ann, XdgDataDirs gives /home/ann/.local/share, /usr/local/share,
    // /usr/share.
    QString home = qEnvironmentVariable(homeVar);
    QStringList dirs{home.isEmpty() ? QDir::homePath() + homeDefault : home};
    QString rest = qEnvironmentVariable(dirsVar);
    dirs << (rest.isEmpty() ? dirsDefault : rest).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return dirs;
}

QStringList XdgDataDirs()
{
    return XdgDirs("XDG_DATA_HOME", QStringLiteral("/.local/share"), "XDG_DATA_DIRS",
                   QStringLiteral("/usr/local/share:/usr/share"));
}

QStringList XdgConfigDirs()
{
    return XdgDirs("XDG_CONFIG_HOME", QStringLiteral("/.config"), "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
}

// Reads "[group]" / "key=value" lines of a desktop-entry style file.
QHash<QString, QHash<QString, QString>> ReadIniGroups(const QString& fileName)
{
    QHash<QString, QHash<QString, QString>> groups;
    QFile file(fileName);
    // A file that cannot be opened or is larger than 1 MiB gives an empty map, so callers may pass
    // paths that do not exist.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return groups;
    QString group;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Cuts at the first equals sign, so "Exec=env A=b" keeps the value "env A=b"; a line with
        // nothing before the sign is dropped. A key repeated in its group keeps the last value,
        // and "Name[de]" stays a key apart from "Name".
        if (eq > 0)
            groups[group].insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return groups;
}

QString UnescapeDesktopValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // The backslash and its follower are consumed as one pair, so the second of two
        // backslashes cannot start another escape. An unknown pair yields its second character,
        // and a lone backslash at the end of the value is kept.
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            out += n == u's' ? QChar(u' ') : n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t')
                 : n == u'r' ? QChar(u'\r') : n;
        } else {
            out += value[i];
        }
    }
    return out;
}

QString ResolveProgram(const QString& program)
{
    // A name with a slash is already a path and must not be searched for on PATH.
    if (program.isEmpty() || program.contains(QLatin1Char('/')))
        return program;
    const QString found = QStandardPaths::findExecutable(program);
    // A program that is not found keeps its bare name, so the result need not be absolute.
    return found.isEmpty() ? program : found;
}

} // namespace

QStringList SplitDesktopExec(const QString& exec)
{
    QStringList result;
    for (QString a : SplitExecLine(exec)) {
        // Field codes stand for what the launcher passes; we pass the address ourselves.
        if (a.size() == 2 && a[0] == u'%')
            continue;
        // A doubled percent sign inside an argument stands for a single one: "50%%" becomes "50%".
        a.replace(QLatin1String("%%"), QLatin1String("%"));
        result << a;
    }
    return result;
}

// Accepts an application that is not hidden and has both a command and a name. On false the entry
// may be partly filled, because fields are set before the command and name are checked, so callers
// must test the result.
bool ReadDesktopEntry(const QString& fileName, TDesktopEntry& entry)
{
    const auto groups = ReadIniGroups(fileName);
    const auto it = groups.constFind(QStringLiteral("Desktop Entry"));
    if (it == groups.constEnd())
        return false;
    const auto& g = *it;
    if (g.value(QStringLiteral("Type")) != QLatin1String("Application") ||
        g.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return false;
    entry.FileId = QFileInfo(fileName).fileName();
    entry.Name = UnescapeDesktopValue(g.value(QStringLiteral("Name")));
    entry.Icon = UnescapeDesktopValue(g.value(QStringLiteral("Icon")));
    entry.MimeTypes = g.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    entry.Categories = g.value(QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Value escapes are undone before splitting, because the quoting rules apply to the unescaped
    // text.
    QStringList exec = SplitDesktopExec(UnescapeDesktopValue(g.value(QStringLiteral("Exec"))));
    if (exec.isEmpty())
        return false;
    // Taking the program off the front leaves just its arguments in the list.
    entry.Program = ResolveProgram(exec.takeFirst());
    entry.Arguments = exec;
    return !entry.Name.isEmpty();
}

QString FindDesktopEntryFile(const QString& fileId)
{
    // An id is a bare file name; refusing a slash keeps the lookup inside the applications
    // folders.
    if (fileId.isEmpty() || fileId.contains(QLatin1Char('/')))
        return QString();
    for (const QString& dir : XdgDataDirs()) {
        const QString path = dir + QStringLiteral("/applications/") + fileId;
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

QString DefaultSchemeHandler(const QString& scheme)
{
    // For "https" the key looked up is "x-scheme-handler/https".
    const QString mime = QStringLiteral("x-scheme-handler/") + scheme;
    QStringList lists;
    for (const QString& dir : XdgConfigDirs())
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString& dir : XdgDataDirs())
        lists << dir + QStringLiteral("/applications/mimeapps.list");
    // Config folders come before data folders, so a user's own choice is met first. An absent list
    // reads as empty and the search moves on.
    for (const QString& file : lists) {
        const auto groups = ReadIniGroups(file);
        const QString value = groups.value(QStringLiteral("Default Applications")).value(mime);
        for (const QString& id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // An id whose desktop file is gone is passed over in favour of the next one in the
            // list.
            if (!FindDesktopEntryFile(id).isEmpty())
                return id;
        }
    }
    return QString();
}

std::vector<TDesktopEntry> DesktopBrowsers()
{
    std::vector<TDesktopEntry> result;
    QSet<QString> seen;
    for (const QString& dir : XdgDataDirs()) {
        QDir apps(dir + QStringLiteral("/applications"));
        const QStringList files = apps.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString& f : files) {
            if (seen.contains(f))
                continue;
            // Marked before the entry is read, so a user's file with Hidden=true also suppresses
            // the system file of the same name.
            seen.insert(f);
            TDesktopEntry e;
            if (!ReadDesktopEntry(apps.filePath(f), e))
                continue;
            const bool web = e.MimeTypes.contains(QStringLiteral("x-scheme-handler/https")) ||
                             e.MimeTypes.contains(QStringLiteral("x-scheme-handler/http")) ||
                             e.Categories.contains(QStringLiteral("WebBrowser"));
            if (web)
                result.push_back(e);
        }
    }
    return result;
}
