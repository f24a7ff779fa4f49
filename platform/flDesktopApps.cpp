// Default applications after the XDG MIME-applications rules.
#include "platform/flDesktopApps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTextStream>
#include <QUrl>

namespace {

QString Env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

// The user's folder of a kind first, then the system's, as the XDG base-directory rules say.
QStringList XdgDirs(const char* homeVar, const QString& homeDefault, const char* dirsVar, const QString& dirsDefault)
{
    // A variable that is unset and one that is set to nothing both read as empty here, so either
    // takes the default.
    QString home = Env(homeVar);
    if (home.isEmpty())
        home = QDir::homePath() + homeDefault;
    const QString rest = Env(dirsVar);
    return QStringList{home} + (rest.isEmpty() ? dirsDefault : rest).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QStringList ConfigDirs()
{
    return XdgDirs("XDG_CONFIG_HOME", QStringLiteral("/.config"), "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
}

QStringList DataDirs()
{
    return XdgDirs("XDG_DATA_HOME", QStringLiteral("/.local/share"), "XDG_DATA_DIRS",
                   QStringLiteral("/usr/local/share:/usr/share"));
}

// The values of one group of a key file, read by hand: QSettings would take ";" lists apart.
QMap<QString, QString> ReadGroup(const QString& file, const QString& group)
{
    // Stays empty when the file cannot be opened, so callers treat a missing list like one without
    // entries.
    QMap<QString, QString> values;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QTextStream in(&f);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other header ends the group. A group that appears twice is read as one, and the
            // later of two equal keys wins.
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Only the first "=" separates, so a value may contain more of them. Localized keys such
        // as Name[de] stay keys of their own and do not replace Name.
        if (inGroup && eq > 0 && !line.startsWith(QLatin1Char('#')))
            values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return values;
}

QString FindDesktopFile(const QString& id)
{
    // The first hit wins, so an entry in the user's folder takes precedence over a system entry
    // with the same id.
    for (const QString& dir : DataDirs()) {
        const QString path = dir + QStringLiteral("/applications/") + id;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

TDesktopApp ReadApp(const QString& path, const QString& fileName)
{
    TDesktopApp app;
    const QMap<QString, QString> entry = ReadGroup(path, QStringLiteral("Desktop Entry"));
    // Returning the record without a Program makes IsValid() false, and the callers go on to their
    // next candidate.
    if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return app;
    const QStringList args = ExpandExecLine(entry.value(QStringLiteral("Exec")), fileName);
    if (args.isEmpty())
        return app;
    app.DesktopFile = path;
    app.Name = entry.value(QStringLiteral("Name"));
    app.Program = args.first();
    app.Arguments = args.mid(1);
    return app;
}

QStringList MimeTypesOf(const QString& fileName)
{
    QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(fileName);
    // The file's own type stands first and its parent types follow; DefaultAppForFile relies on
    // this order to prefer the closest match.
    QStringList types{type.name()};
    types += type.parentMimeTypes();
    return types;
}

} // namespace

QStringList SplitExecLine(const QString& exec)
{
    QStringList args;
    QString current;
    // "started" tells an empty quoted argument from no argument at all, which "current" alone
    // cannot show.
    bool inQuotes = false, started = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            // A backslash as the very last character has nothing to take and is kept as it is.
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                current += exec[++i];
            else if (c == QLatin1Char('"'))
                inQuotes = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            // Quotes may open in the middle of an argument without splitting it: a"b c"d gives the
            // one argument ab cd.
            inQuotes = true;
            started = true;
        } else if (c.isSpace()) {
            if (started)
                args << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    // The last argument has no white space after it. An unclosed quote ends here too, with
    // everything read so far as one argument.
    if (started)
        args << current;
    return args;
}

QStringList ExpandExecLine(const QString& exec, const QString& fileName)
{
    QStringList args;
    bool placed = false;
    // The line is split before the file is put in, so blanks or quotes in the file name cannot
    // create more arguments. For /tmp/a b.txt, "app %i %f" gives "app" and "/tmp/a b.txt".
    for (const QString& arg : SplitExecLine(exec)) {
        QString expanded;
        // An argument made of dropped codes alone goes; an empty quoted one stays.
        bool kept = arg.isEmpty();
        for (qsizetype i = 0; i < arg.size(); ++i) {
            // A lone "%" at the end of an argument is ordinary text.
            if (arg[i] != QLatin1Char('%') || i + 1 == arg.size()) {
                expanded += arg[i];
                kept = true;
                continue;
            }
            // Skips the code letter in the source argument only; inserted text is not scanned
            // again, so a "%" in the file name survives.
            const QChar code = arg[++i];
            if (code == QLatin1Char('%')) {
                expanded += code;
                kept = true;
            } else if (QStringLiteral("fFuU").contains(code)) {
                // The URL codes get a percent-encoded file URL, the other two the name as given.
                // The list codes %F and %U also receive just this one file.
                expanded += code == QLatin1Char('u') || code == QLatin1Char('U')
                                ? QUrl::fromLocalFile(fileName).toString(QUrl::FullyEncoded)
                                : fileName;
                kept = true;
                placed = true;
            }
            // Other codes (%i, %c, %k and the deprecated ones) give nothing.
        }
        if (kept)
            args << expanded;
    }
    // An empty Exec line stays empty instead of turning the file itself into the program.
    if (!placed && !args.isEmpty())
        args << fileName;
    return args;
}

TDesktopApp DefaultAppForFile(const QString& fileName)
{
    const QStringList types = MimeTypesOf(fileName);
    QStringList lists;
    for (const QString& dir : ConfigDirs())
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString& dir : DataDirs())
        lists << dir + QStringLiteral("/applications/mimeapps.list");
    // The type is the outer loop: a system-wide default for the exact type comes before a user's
    // default for a parent type. Within one type, the lists go from the user's configuration to
    // the system's data folders, and the ids in their listed order.
    for (const QString& type : types)
        for (const QString& list : lists)
            for (const QString& id : ReadGroup(list, QStringLiteral("Default Applications"))
                                         .value(type)
                                         .split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const QString path = FindDesktopFile(id);
                // An id may name an application that is no longer installed; the next one is
                // tried.
                if (path.isEmpty())
                    continue;
                TDesktopApp app = ReadApp(path, fileName);
                if (app.IsValid())
                    return app;
            }
    return {};
}

QList<TDesktopApp> AppsForFile(const QString& fileName)
{
    QList<TDesktopApp> apps;
    QStringList seen;
    // The default is listed even if its entry does not declare the type, since mimeapps.list may
    // assign it freely.
    const TDesktopApp def = DefaultAppForFile(fileName);
    if (def.IsValid()) {
        apps << def;
        seen << QFileInfo(def.DesktopFile).fileName();
    }
    const QStringList types = MimeTypesOf(fileName);
    for (const QString& dir : DataDirs()) {
        const QFileInfoList files = QDir(dir + QStringLiteral("/applications")).entryInfoList({QStringLiteral("*.desktop")});
        for (const QFileInfo& fi : files) {
            // Compared by file name without the folder, so the default and entries already taken
            // from an earlier folder are not listed twice.
            if (seen.contains(fi.fileName()))
                continue;
            const QStringList declared = ReadGroup(fi.absoluteFilePath(), QStringLiteral("Desktop Entry"))
                                             .value(QStringLiteral("MimeType"))
                                             .split(QLatin1Char(';'), Qt::SkipEmptyParts);
            bool match = false;
            // One shared type is enough, parents included: an editor that declares only text/plain
            // is offered for its subtypes too.
            for (const QString& t : types)
                match = match || declared.contains(t);
            if (!match)
                continue;
            TDesktopApp app = ReadApp(fi.absoluteFilePath(), fileName);
            if (app.IsValid()) {
                apps << app;
                seen << fi.fileName();
            }
        }
    }
    return apps;
}
