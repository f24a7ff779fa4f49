#pragma once
// Opening web addresses and documents in a browser or program, the browser list and the
// add-on's ignored sites.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TInfo2Item;

// The built-in browser of the shell; until one is registered the system browser opens.
void SetBuiltinBrowser(std::function<void(TInfo2Item* entry, const QString& url)> show);

// Lists of the user settings the launch routines read and change (the trusted locations, the
// custom browsers as "name=command" lines, the add-on ignore list of server databases). The
// program start points them at the user settings.
struct TLaunchSettings {
    QStringList* TrustedURIs = nullptr;
    const QStringList* CustomBrowsers = nullptr;
    const QStringList* SitesToIgnoreStatic = nullptr;
};
void SetLaunchSettings(const TLaunchSettings& settings);

// What a web address handed to an external browser leaves behind for the add-on bridge
// (LastBrowserEntry). Kept by fingerprints: the entry or its database may be gone when the add-on
// asks.
struct TLaunchMemory {
    QString EntryFingerPrint;
    QString DatabaseFingerPrint;
    uint32_t Tick = 0; // monotonic milliseconds (GetTickCount32)
    QString Address;
};
TLaunchMemory& LaunchMemory();

// Opens an address in the browser of the command ("path" or "path" U+0001 "extra arguments"),
// in the built-in browser, or in the desktop's default browser; anything that is no web address
// after the user allowed its location. Programs start from argument lists; an address or name
// that begins with "-" is refused, and so is one that would carry a secret of the entry.
bool OpenURLInBrowser(TInfo2Item* entry, const QString& browserCommand, QString& errorText, const QString& address);
// "<Internal Browser>=own path", "<System Default>=icon", then the desktop's browsers (default
// first) from the XDG desktop entries, then the custom browsers; each display name once.
bool GetInstalledBrowsers(QStringList& list);
// The name of a browser of that list as the user sees it: the fixed entries "<Internal Browser>"
// and "<System Default>" in the active language, any other name as it is.
QString BrowserDisplayName(const QString& name);
bool IsSiteIgnored(const QString& address);
