// Launcher files by the desktop-entry rules: the Exec value is quoted per argument first, and the
// whole value then escaped as a string, which is the reverse of how a reader takes it apart.
#include "platform/flDesktopLauncher.h"
#include "platform/flLanguageData.h"

#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flSysError.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {
// Both formats built here are line-based, so a break inside a value would end it early and start a
// new key.
void RefuseLineBreak(const QString& value)
{
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        throw Exception(LangText("flDesktopLauncher", "txtLineBreak"));
}
} // namespace

// The result still needs DesktopEntryString. For 50% $x this gives "50%% \$x" with its quotes, and
// the second step doubles the backslash.
QString DesktopExecArgument(const QString& argument)
{
    RefuseLineBreak(argument);
    QString out;
    out.reserve(argument.size() + 8);
    out += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString DesktopEntryString(const QString& value)
{
    RefuseLineBreak(value);
    QString out;
    out.reserve(value.size() + 4);
    // Only a blank at the very start needs the escape, because readers skip the white space after
    // "=".
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

QByteArray DesktopLauncherText(const TDesktopLauncher& launcher)
{
    // The program is quoted like any argument, so its path may contain blanks. The separating
    // blanks are added outside the quotes.
    QString exec = DesktopExecArgument(launcher.Program);
    for (const QString& argument : launcher.Arguments)
        exec += QLatin1Char(' ') + DesktopExecArgument(argument);
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + DesktopEntryString(launcher.Name) + QLatin1Char('\n');
    text += QStringLiteral("Comment=") + DesktopEntryString(launcher.Comment) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + DesktopEntryString(exec) + QLatin1Char('\n');
    if (!launcher.WorkingFolder.isEmpty())
        text += QStringLiteral("Path=") + DesktopEntryString(launcher.WorkingFolder) + QLatin1Char('\n');
    return text.toUtf8();
}

void WriteDesktopLauncher(const QString& AFileName, const TDesktopLauncher& launcher)
{
    // Built before the writer exists, so a refused line break raises before any temporary file is
    // created.
    const QByteArray text = DesktopLauncherText(launcher);
    // Opened as secret, so the temporary file starts with mode 0600 and the mode of an existing
    // launcher is not taken over.
    fl::AtomicFileWriter file(AFileName, true);
    // Cleared so that an old error number is not reported; a failed write that sets none counts as
    // EIO.
    errno = 0;
    if (file.device().write(text) != text.size()) {
        const int err = errno ? errno : EIO;
        file.cancel();
        throw EOSError(err, LangText("flDesktopLauncher", "txtCannotCreate").arg(AFileName, fl::SysErrorSentence(err)));
    }
    // The mode is set before the rename, so the launcher never shows up without it.
    if (::fchmod(file.device().handle(), 0700) != 0) {
        // Saved first, because cancel() closes and unlinks and may change errno.
        const int err = errno;
        file.cancel();
        throw EOSError(err, LangText("flDesktopLauncher", "txtCannotCreate").arg(AFileName, fl::SysErrorSentence(err)));
    }
    // Flushes, syncs and renames; it raises by itself when one of these fails.
    file.commit();
}
