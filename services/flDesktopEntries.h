#pragma once
#include <QString>
#include <QStringList>
#include <vector>

// Desktop entries (XDG): the program and icon of a ".desktop" file, and the default handler
// of a URL scheme from the mimeapps lists.
struct TDesktopEntry {
    QString FileId;   // "firefox-esr.desktop"
    QString Name;
    QString Program;  // absolute when it could be found on PATH
    QStringList Arguments; // of Exec, without field codes
    QString Icon;
    QStringList MimeTypes;
    QStringList Categories;
};
bool ReadDesktopEntry(const QString& fileName, TDesktopEntry& entry);
// Exec value split by the desktop-entry quoting rules; field codes dropped.
QStringList SplitDesktopExec(const QString& exec);
QString FindDesktopEntryFile(const QString& fileId);
QString DefaultSchemeHandler(const QString& scheme);
// Every desktop entry that handles web addresses or says it is a browser, by file id; the
// first folder in XDG order wins, as the XDG base-directory rules have it.
std::vector<TDesktopEntry> DesktopBrowsers();
