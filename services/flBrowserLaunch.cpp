// URL launching from argument lists, the browser list and the ignored sites.
#include "services/flBrowserLaunch.h"
#include "services/_langman.h"
#include "services/flBuiltinBrowser.h"
#include "services/flDesktopEntries.h"
#include "services/flStorageView.h"

#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "services/flUtilities.h"
#include "platform/flWait.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Holds pointers to lists owned elsewhere, not copies: the lists must outlive their use here, and
// a location appended to TrustedURIs lands in the owner's list. Until SetLaunchSettings runs each
// pointer is null, so every reader tests it first.
TLaunchSettings GLaunchSettings;
std::function<void(TInfo2Item*, const QString&)> GBuiltinBrowser;

// Splits a browser command into the program and its extra arguments. A control character is used
// because spaces and "=" can occur in paths and arguments.
const QChar ArgSeparator(0x0001);

QString BrowserLine(const QString& name, const QString& command)
{
    return name + QLatin1Char('=') + command;
}

// Compares the text before the first "=" of each line, case-sensitive and as a whole, so "Fire"
// does not match "Firefox=/usr/bin/firefox".
bool ListHasName(const QStringList& list, const QString& name)
{
    for (const QString& line : list) {
        if (line.section(QLatin1Char('='), 0, 0) == name)
            return true;
    }
    return false;
}

bool StartDetached(const QString& program, const QStringList& arguments, QString& errorText)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // With its three standard streams on the null device, the started program neither reads from
    // nor writes to this program's terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (process.startDetached(&pid))
        return true;
    errorText = process.errorString();
    return false;
}

// The desktop's default browser, or the desktop's opener, with the address as one argument.
bool OpenWithDesktop(const QString& address, QString& errorText)
{
    const QString handler = DefaultSchemeHandler(QStringLiteral("https"));
    TDesktopEntry e;
    // Once an entry with a program is found, the result of its start is final; the desktop's
    // opener below is tried only when the lookup gives no program.
    if (!handler.isEmpty() && ReadDesktopEntry(FindDesktopEntryFile(handler), e) && !e.Program.isEmpty())
        return StartDetached(e.Program, e.Arguments + QStringList{address}, errorText);
    if (QDesktopServices::openUrl(QUrl::fromUserInput(address)))
        return true;
    errorText = QString(LangText("TdmStorage", "txtNoProgram")).arg(address);
    return false;
}

// Secrets never go on a command line, where every user of the machine can read them. Only what a
// placeholder put there counts: a short password that happens to occur in the address the user
// typed (a password "p" in "https://…") must not keep every address from opening.
bool CarriesSecret(const TInfo2Item* entry, const QString& text, const QString& typed)
{
    if (!entry || text.isEmpty())
        return false;
    QStringList secrets;
    secrets << entry->GetPass();
    const TPswFields& fields = entry->GetFields();
    for (const auto& field : fields) {
        if (field->Type_() == ftPassword || field->Type_() == ftProtected)
            secrets << field->GetValue();
    }
    bool found = false;
    for (QString& s : secrets) {
        if (!s.isEmpty() && text.count(s) > typed.count(s))
            found = true;
        // The loop does not stop at the first hit, so that each collected secret is wiped.
        WipeString(s);
    }
    return found;
}

bool IsWebAddress(const QString& address)
{
    return address.contains(QLatin1String("://")) || address.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
}

} // namespace

void SetLaunchSettings(const TLaunchSettings& settings) { GLaunchSettings = settings; }
void SetBuiltinBrowser(std::function<void(TInfo2Item*, const QString&)> show) { GBuiltinBrowser = std::move(show); }
bool IsBuiltinBrowserRegistered() { return bool(GBuiltinBrowser); }

TLaunchMemory& LaunchMemory()
{
    // One instance for the whole process, built on the first call. Callers get a reference and
    // write the fields in place.
    static TLaunchMemory memory;
    return memory;
}


QString BrowserDisplayName(const QString& name)
{
    // The two fixed entries are keys in stored settings; only what the user sees is translated.
    if (name == QLatin1String("<Internal Browser>"))
        return LangText("TdmStorage", "txtInternalBrowser");
    if (name == QLatin1String("<System Default>"))
        return LangText("TdmStorage", "txtSystemDefaultBrowser");
    return name;
}

// Fills the list in order of precedence: the first line with a name wins, so a custom browser
// cannot replace a desktop browser of the same name. The two fixed lines are added without a check
// and keep the list from being empty.
bool GetInstalledBrowsers(QStringList& list)
{
    list.clear();
    list << BrowserLine(QStringLiteral("<Internal Browser>"), ProgramFileName());
    const QString defaultId = DefaultSchemeHandler(QStringLiteral("https"));
    TDesktopEntry def;
    const bool hasDefault = !defaultId.isEmpty() && ReadDesktopEntry(FindDesktopEntryFile(defaultId), def);
    // The line is there even without a default browser; it then ends right after the "=".
    list << BrowserLine(QStringLiteral("<System Default>"), hasDefault ? def.Icon : QString());
    auto add = [&](const TDesktopEntry& e) {
        if (!e.Name.isEmpty() && !e.Program.isEmpty() && !ListHasName(list, e.Name))
            list << BrowserLine(e.Name, e.Program);
    };
    if (hasDefault)
        add(def);
    for (const TDesktopEntry& e : DesktopBrowsers())
        add(e);
    if (GLaunchSettings.CustomBrowsers) {
        for (const QString& line : *GLaunchSettings.CustomBrowsers) {
            // Only the first "=" separates the name, so the command may contain more of them:
            // "My=/opt/my --x=1" gives "My". The line is taken over whole.
            const QString name = line.section(QLatin1Char('='), 0, 0);
            if (!name.isEmpty() && !ListHasName(list, name))
                list << line;
        }
    }
    return !list.isEmpty();
}

// Expands placeholders, applies the refusals, then takes one of two ways: web addresses go to a
// browser, anything else is opened or run after CheckURLonLaunch. On the web way the result is
// true once the refusals are passed, and a failed start shows only in errorText. CheckURLonLaunch
// may leave this function with EAbort.
bool OpenURLInBrowser(TInfo2Item* entry, const QString& browserCommand, QString& errorText, const QString& address)
{
    errorText.clear();
    QString url = address;
    QString params;
    if (entry) {
        url = ExpandURLPlaceholders(*entry, &address);
        params = ExpandTextPlaceholders(entry->ParamStr(), *entry);
    }
    url = url.trimmed();
    // A program would read a leading "-" as an option instead of an address. The trim comes first,
    // so a blank before the dash does not hide it.
    if (url.startsWith(QLatin1Char('-'))) {
        errorText = QString(LangText("TdmStorage", "txtAddressNotOpened")).arg(url);
        return false;
    }
    // Address and parameters are each compared with their own unexpanded text, because
    // CarriesSecret needs the typed form to tell what a placeholder added.
    if (CarriesSecret(entry, url, address) || (entry && CarriesSecret(entry, params, entry->ParamStr()))) {
        errorText = LangText("TdmStorage", "txtNoPasswordOnCommandLine");
        return false;
    }
    if (IsWebAddress(url)) {
        const qsizetype sep = browserCommand.indexOf(ArgSeparator);
        const QString program = ExpandEnvironmentText(sep < 0 ? browserCommand : browserCommand.left(sep)).trimmed();
        // The command's own arguments come before those of the entry: "--new-window" after the
        // separator and "-a" from the entry give "--new-window -a".
        if (sep >= 0)
            params = (browserCommand.mid(sep + 1) + QLatin1Char(' ') + params).trimmed();
        if (program.isEmpty()) {
            OpenWithDesktop(url, errorText);
            return true;
        }
        // GetInstalledBrowsers lists the internal browser with this program's own path as its
        // command, so that path selects it here.
        if (program.compare(ProgramFileName(), Qt::CaseInsensitive) == 0) {
            if (GBuiltinBrowser)
                GBuiltinBrowser(entry, url);
            else
                OpenWithDesktop(url, errorText);
            return true;
        }
        // Only an external browser named by the command gets this far; the desktop and built-in
        // ways above leave the memory as it was. It is filled before the start, so it is ready
        // when the browser comes up. Without an entry both fingerprints become empty, which also
        // replaces those of an earlier launch.
        TLaunchMemory& memory = LaunchMemory();
        memory.EntryFingerPrint = entry ? entry->FingerPrint() : QString();
        memory.DatabaseFingerPrint = entry && entry->PassFile() ? entry->PassFile()->FingerPrint : QString();
        memory.Tick = fl::GetTickCount32();
        memory.Address = url;
        QStringList args;
        // Only the file name is matched, so a folder called "firefox" in the path selects no
        // switch. The first match in the chain below wins.
        const QString file = QFileInfo(program).fileName().toLower();
        bool edge = false;
        if (entry && entry->SafeMode()) {
            if (file.contains(QLatin1String("firefox")))
                args << QStringLiteral("-private-window");
            else if (file.contains(QLatin1String("chrome")) || file.contains(QLatin1String("chromium")))
                args << QStringLiteral("-incognito");
            else if (file.contains(QLatin1String("opera")) || file.contains(QLatin1String("launcher")))
                args << QStringLiteral("--private");
            else if (file.contains(QLatin1String("msedge")) || file.contains(QLatin1String("microsoft-edge")))
                edge = true;
            else if (file.contains(QLatin1String("iexplore")))
                args << QStringLiteral("-private");
        }
        // The address stays one argument whatever it contains, while the parameters are split with
        // their quotes respected: --a "b c" gives "--a" and "b c". The private switch stands
        // before the address, except for Edge, where it goes last.
        args << url << QProcess::splitCommand(params);
        if (edge)
            args << QStringLiteral("-inprivate");
        if (!StartDetached(program, args, errorText))
            OpenWithDesktop(url, errorText);
        return true;
    }
    // A file, a folder or a program.
    const QString name = ExpandEnvironmentText(url).trimmed();
    // Tested a second time because expanding an environment variable can bring a leading "-" that
    // the first test did not see.
    if (name.startsWith(QLatin1Char('-'))) {
        errorText = QString(LangText("TdmStorage", "txtNameNotOpened")).arg(name);
        return false;
    }
    // Throws EAbort when the user declines, so nothing below runs then.
    if (dmStorage)
        dmStorage->CheckURLonLaunch(name);
    const QFileInfo info(name);
    // The parameters are used only here; a document or a folder opens without them.
    if (info.isFile() && info.isExecutable())
        return StartDetached(info.absoluteFilePath(), QProcess::splitCommand(params), errorText);
    const QUrl target = info.exists() ? QUrl::fromLocalFile(info.absoluteFilePath()) : QUrl(name);
    if (QDesktopServices::openUrl(target))
        return true;
    errorText = QString(LangText("TdmStorage", "txtNoProgram")).arg(name);
    return false;
}

void TdmStorage::CheckURLonLaunch(const QString& name)
{
    if (name.isEmpty())
        return;
    // The location runs up to and including the last "/" or ":": "/home/a/b.pdf" gives "/home/a/"
    // and "mailto:x" gives "mailto:". A bare name such as "notes" has no location.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char(':')));
    const QString location = cut < 0 ? QString() : name.left(cut + 1);
    QStringList* trusted = GLaunchSettings.TrustedURIs;
    if (trusted) {
        for (const QString& t : *trusted) {
            // A trusted item must equal the location or the full name apart from case. Trusting
            // "/home/a/" therefore does not cover "/home/a/sub/".
            if ((!location.isEmpty() && t.compare(location, Qt::CaseInsensitive) == 0) ||
                t.compare(name, Qt::CaseInsensitive) == 0)
                return;
        }
    }
    TaskDialog.Clear();
    TaskDialog.OnVerificationClicked = [this](TTaskDialog& d) { TaskDialogVerificationClicked(d); };
    TaskDialog.Tag = 0;
    TaskDialog.Caption = QApplication::applicationDisplayName();
    TaskDialog.Title = TranslateOrDefault(QStringLiteral("IDS_90"));
    TaskDialog.Text = QStringLiteral("\r\n") + name + QStringLiteral("\r\n");
    TaskDialog.MainIcon = TDialogIcon::Warning;
    TaskDialog.VerificationText = TranslateOrDefault(QStringLiteral("IDS_92"));
    TaskDialog.Buttons = {{TranslateOrDefault(QStringLiteral("IDS_93")), mrYes, true},
                          {TranslateOrDefault(QStringLiteral("IDS_94")), mrNo, true}};
    TaskDialog.DefaultButton = mrNo;
    TaskDialog.Execute(QApplication::activeWindow());
    // Any result but Yes, closing the dialog included, ends the launch by exception; the callers
    // need no result to test.
    if (TaskDialog.ModalResult != mrYes)
        throw EAbort();
    // Remembered only after a Yes, and as the location, so other files of the same folder open
    // without a question from then on.
    if (TaskDialog.VerificationChecked && trusted && !location.isEmpty())
        trusted->append(location);
}

bool IsSiteIgnored(const QString& address)
{
    IStorageView* view = CurrentView();
    const TPassFile* database = view ? view->WorkingFile() : nullptr;
    if (!database)
        return false;
    const QStringList* patterns = &database->SitesToIgnore;
    // For a server database the list from the user settings replaces the database's own; the two
    // are not merged.
    if (view->IsServerDatabase()) {
        if (!GLaunchSettings.SitesToIgnoreStatic)
            return false;
        patterns = GLaunchSettings.SitesToIgnoreStatic;
    }
    for (const QString& pattern : *patterns) {
        if (SameURL(pattern, address))
            return true;
        // The mask comparison is kept to patterns with a "*"; a plain pattern matches through
        // SameURL alone.
        if (pattern.contains(QLatin1Char('*')) && MatchesMask(address, pattern))
            return true;
    }
    return false;
}
