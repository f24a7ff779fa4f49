/*
 * Finds the page of a browser add-on store and opens it. One table row per store supplies the
 * options key, its fallback address and the program names by which StoreBrowserCommand searches
 * the InstalledBrowsers lines. OpenAddonStorePage gets the page from its caller, cuts the found
 * command down to its program path and starts that detached; when no such file exists, it passes
 * the page to openDefault.
 */
#include "shell/flAddonStores.h"

#include "services/flIniFile.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace {

struct TStore {
    const char* Key;
    const char* Default;
    QStringList Programs; // file names of the browser's program on Linux
};

const TStore& Store(TAddonStore store)
{
    // The rows must stay in the order of TAddonStore, whose value is the index: Edge is 2 and
    // picks the third row.
    static const TStore stores[] = {
        {"FirefoxAddonPage", "https://addons.mozilla.org/firefox/addon/ferrolock-keep/",
         {QStringLiteral("firefox"), QStringLiteral("firefox-esr")}},
        {"ChromeAddonPage", "https://chromewebstore.google.com/search/Ferrolock%20Keep",
         {QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable"), QStringLiteral("chrome")}},
        {"EdgeAddonPage", "https://microsoftedge.microsoft.com/addons/search/Ferrolock%20Keep",
         {QStringLiteral("microsoft-edge"), QStringLiteral("microsoft-edge-stable"), QStringLiteral("msedge")}},
    };
    return stores[static_cast<int>(store)];
}

} // namespace

QString AddonStorePage(TAddonStore store, const TFLIniFile* ini)
{
    const TStore& s = Store(store);
    const QString def = QString::fromLatin1(s.Default);
    return ini ? ini->ReadString(QStringLiteral("Links"), QString::fromLatin1(s.Key), def) : def;
}

bool IsWebPage(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
           !url.host().isEmpty();
}

QString CommandProgram(const QString& command) { return command.section(QChar(1), 0, 0).trimmed(); }

QString StoreBrowserCommand(TAddonStore store)
{
    if (!InstalledBrowsers) return {};
    for (const QString& line : std::as_const(*InstalledBrowsers)) {
        // Everything after the first "=" is kept, so "Name=/opt/a=b/firefox" gives
        // "/opt/a=b/firefox"; a line without "=" gives an empty command, which matches no program.
        const QString command = line.section(QLatin1Char('='), 1);
        const QString file = QFileInfo(CommandProgram(command)).fileName();
        for (const QString& p : Store(store).Programs)
            if (file.compare(p, Qt::CaseInsensitive) == 0) return command;
    }
    return {};
}

bool OpenAddonStorePage(TAddonStore store, const QString& page, QString& errorText,
                        const TOpenDefaultBrowser& openDefault)
{
    errorText.clear();
    // A refused address counts as success with an empty errorText: nothing opens and the caller
    // has no error to show.
    if (!IsWebPage(page)) return true;
    const QString program = ExpandEnvironmentText(CommandProgram(StoreBrowserCommand(store)));
    const QFileInfo file(program);
    // The browser itself opens its store; without it the desktop's default browser does.
    if (!program.isEmpty() && file.isFile()) {
        QProcess process;
        process.setProgram(file.absoluteFilePath());
        process.setArguments({page});
        if (process.startDetached()) return true;
        // A failed start is reported and does not fall back to openDefault.
        errorText = process.errorString();
        return false;
    }
    return openDefault(page, errorText);
}
