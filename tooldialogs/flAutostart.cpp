/*
 * Keeps the program's log-in start as a desktop entry and reads it back. Writing applies two
 * layers in a fixed order: the path is quoted as an Exec argument, then the whole command line is
 * escaped as a file value. Reading undoes only the outer layer, so callers get a command line that
 * is still quoted and from which the delay can be parsed.
 */
#include "tooldialogs/flAutostart.h"

#include "platform/flFileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kExecKey = QStringLiteral("Exec=");

// A string value of a desktop entry: backslash escapes of the file format.
QString EscapeValue(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t')) out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
        else out += c;
    }
    return out;
}

// A backslash before an unknown letter, or at the very end, is kept as it stands. The sequence \s
// is read as a blank though EscapeValue never writes it.
QString UnescapeValue(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar n = text[++i];
        if (n == QLatin1Char('s')) out += QLatin1Char(' ');
        else if (n == QLatin1Char('n')) out += QLatin1Char('\n');
        else if (n == QLatin1Char('t')) out += QLatin1Char('\t');
        else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
        else if (n == QLatin1Char('\\')) out += QLatin1Char('\\');
        else out += QLatin1Char('\\') + QString(n);
    }
    return out;
}

} // namespace

QString AutostartFileName()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, as the XDG base directory rules ask.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/ferrolock-keep.desktop");
}

QString QuoteExecArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = argument.isEmpty();
    for (const QChar c : argument)
        if (reserved.contains(c)) needs = true;
    QString out;
    for (const QChar c : argument) {
        // A literal percent sign is doubled, or it would be read as a field code.
        if (c == QLatin1Char('%')) {
            out += QStringLiteral("%%");
            continue;
        }
        // Inside double quotes these four stay special and need a backslash: /opt/a$b becomes
        // "/opt/a\$b", and EscapeValue later doubles that backslash in the file.
        if (needs && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            out += QLatin1Char('\\');
        out += c;
    }
    return needs ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}

bool ReadRunKey(QString& value)
{
    QFile file(AutostartFileName());
    if (!file.open(QIODevice::ReadOnly)) return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups may have an Exec key of their own, so each header switches the search
            // on or off.
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(kExecKey)) {
            value = UnescapeValue(line.mid(kExecKey.size()));
            return true;
        }
    }
    return false;
}

void WriteRunKey(const QString& programPath, int delaySeconds)
{
    QString exec = QuoteExecArgument(QFileInfo(programPath).absoluteFilePath());
    // Added after quoting so that it stays a separate argument; 0 is written too, a negative delay
    // leaves the option out.
    if (delaySeconds >= 0) exec += QStringLiteral(" -delay %1").arg(delaySeconds);
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Ferrolock Keep\nExec=") +
                         EscapeValue(exec) + QStringLiteral("\nTerminal=false\n");
    const QString fileName = AutostartFileName();
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    fl::AtomicWriteFile(fileName, text.toUtf8());
}

void DeleteRunKey()
{
    QFile::remove(AutostartFileName());
}

bool RunKeyDelay(const QString& value, int& seconds)
{
    // The last one: a folder of the program path may hold the text too.
    const qsizetype at = value.lastIndexOf(QStringLiteral("-delay"));
    if (at < 0) return false;
    // Skips the six characters of -delay and one blank: "-delay 45" leaves "45". With nothing
    // after it the rest is empty, toInt fails and 30 is used.
    QString rest = value.mid(at + 7);
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    if (blank >= 0) rest = rest.left(blank);
    bool ok = false;
    const int n = rest.trimmed().toInt(&ok);
    seconds = ok ? n : 30;
    return true;
}
