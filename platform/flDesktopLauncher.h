#pragma once
// A freedesktop launcher (".desktop" file) that starts a program with fixed arguments.
#include <QString>
#include <QStringList>

struct TDesktopLauncher {
    QString Name;
    QString Comment;
    QString Program;
    QStringList Arguments;
    QString WorkingFolder; // "Path"; empty leaves it out
};

// One Exec argument: always in double quotes, with '"', '`', '$' and '\' escaped inside them and
// '%' doubled. Raises Exception on a line break (an Exec line cannot carry one).
QString DesktopExecArgument(const QString& argument);
// A value escaped as a desktop-entry string ("\\", "\t", "\r", "\n" would be refused before,
// a leading blank as "\s"). Raises Exception on a line break.
QString DesktopEntryString(const QString& value);
// The launcher's text: "[Desktop Entry]", Type=Application, Name, Comment, Exec, Path.
QByteArray DesktopLauncherText(const TDesktopLauncher& launcher);
// Writes the launcher whole (a temporary file renamed over AFileName) with mode 0700; raises
// Exception when it cannot be written, leaving an existing file as it was.
void WriteDesktopLauncher(const QString& AFileName, const TDesktopLauncher& launcher);
