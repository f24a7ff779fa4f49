#pragma once
// The desktop's default application for a file: its MIME type, the "[Default Applications]" of
// the mimeapps.list files and the Exec line of the desktop entry, turned into an argument list.
#include <QString>
#include <QStringList>

struct TDesktopApp {
    QString DesktopFile; // full path of the .desktop file
    QString Name;
    QString Program;
    QStringList Arguments; // with the file already in place of its field code
    bool IsValid() const { return !Program.isEmpty(); }
};

// The MIME type's default application for the file, or an invalid record.
TDesktopApp DefaultAppForFile(const QString& fileName);
// All applications that declare the file's MIME type, default first ("Open with").
QList<TDesktopApp> AppsForFile(const QString& fileName);
// Splits an Exec value (its general escapes already undone) by the desktop-entry quoting rules:
// unquoted white space separates arguments; inside double quotes white space is kept and a
// backslash takes the next character as it is; "" is an empty argument. Field codes are left to
// the caller.
QStringList SplitExecLine(const QString& exec);
// SplitExecLine, then the file in place of %f, %F, %u or %U (appended when none); %i, %c and %k
// are dropped, "%%" is "%".
QStringList ExpandExecLine(const QString& exec, const QString& fileName);
