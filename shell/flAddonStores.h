#pragma once
// The store pages of the browser add-ons and the browsers that open them, shared by the main
// window's add-on menu and the options dialog's links.
#include <QString>
#include <functional>

class TFLIniFile;

enum class TAddonStore { Firefox, Chrome, Edge };

// The store page: section "Links" of the options file, or the built-in address.
QString AddonStorePage(TAddonStore store, const TFLIniFile* ini);
// Only web addresses leave through a hint: anything else could be taken for a program option
// or a local file.
bool IsWebPage(const QString& address);
// The command of the installed browser of that store ("path", optionally U+0001 and
// arguments); empty when none is installed.
QString StoreBrowserCommand(TAddonStore store);
// The browser's program of an installed-browser command.
QString CommandProgram(const QString& command);
// Opens the page in the store's own browser when it is installed; false with the system's
// text when that start failed. Without the browser, opens it through openDefault, which says
// the same way whether the desktop could start a browser.
using TOpenDefaultBrowser = std::function<bool(const QString& url, QString& errorText)>;
bool OpenAddonStorePage(TAddonStore store, const QString& page, QString& errorText,
                        const TOpenDefaultBrowser& openDefault);
