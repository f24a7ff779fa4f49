// Encrypting, decrypting and erasing files outside the databases: the main window checks the
// local policy, lets the user choose the files, writes them into a list file and starts the file
// tools program on it; that program reads the list and deletes it.
#include "platform/flExceptions.h"
#include "services/flListCommands.h"
#include "services/flModalDialogs.h"
#include "services/flLocalPolicy.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>

namespace {

// The folder that holds every chosen file (with a trailing "/"), then each file's path below it
// (its bare name when all files share one folder), one per line, UTF-8, LF.
QByteArray FileToolsList(const QStringList& files)
{
    QStringList paths;
    for (const QString& f : files) {
        const QString path = QDir::cleanPath(QFileInfo(f).absoluteFilePath());
        // One name per line, and the file tools read "\" as a folder separator: such a name
        // would reach another file than the one chosen.
        if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')) || path.contains(QLatin1Char('\\')))
            throw Exception(LangText("TfrmMain", "txtFileToolsName").arg(path));
        paths << path;
    }
    QString root = QFileInfo(paths.first()).path();
    auto holds = [](const QString& folder, const QString& path) {
        return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    };
    for (const QString& p : std::as_const(paths))
        while (!holds(root, p)) root = QFileInfo(root).path();
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    QString text = root + QLatin1Char('\n');
    for (const QString& p : std::as_const(paths)) text += p.mid(root.size()) + QLatin1Char('\n');
    return text.toUtf8();
}

} // namespace

std::function<QStringList(QWidget*, const QString&, const QString&)>& TfrmMain::ExternalFilesDialogProbe()
{
    static std::function<QStringList(QWidget*, const QString&, const QString&)> probe =
        [](QWidget* parent, const QString& title, const QString& filter) {
            const QStringList files =
                QFileDialog::getOpenFileNames(parent, title, FileDialogStart(QStringLiteral("ExternalFiles")), filter);
            if (!files.isEmpty()) RememberDialogFolder(QStringLiteral("ExternalFiles"), files.first());
            return files;
        };
    return probe;
}

void TfrmMain::acEncryptExternalExecute()
{
    RunExternalFilesCommand(pfExternalEncrypt, false, QStringLiteral("-encrypt"),
                            Action(QStringLiteral("acEncryptExternal"))->text().remove(QLatin1Char('&')));
}

void TfrmMain::acDecryptExternalExecute()
{
    RunExternalFilesCommand(pfExternalDecrypt, true, QStringLiteral("-decrypt"),
                            Action(QStringLiteral("acDecryptExternal"))->text().remove(QLatin1Char('&')));
}

void TfrmMain::acEraseExternalExecute()
{
    RunExternalFilesCommand(pfExternalErase, false, QStringLiteral("-erase"),
                            Action(QStringLiteral("acEraseExternal"))->text().remove(QLatin1Char('&')));
}

void TfrmMain::RunExternalFilesCommand(uint32_t feature, bool decrypt, const QString& switchText, const QString& title)
{
    TModalDialogGuard modal;
    LocalPolicy().CheckFeature(feature);
    // A new 0600 file in our own temporary folder.
    const QString listFile = CreateTempFileName();
    if (listFile.isEmpty()) throw Exception(LangText("TfrmMain", "txtNoTempFile"));
    struct TDropList {
        QString Name;
        bool Keep = false;
        ~TDropList()
        {
            if (!Keep) QFile::remove(Name);
        }
    } drop{listFile};
    // On Cancel nothing starts (and the empty list file goes).
    const QStringList files = ExternalFilesDialogProbe()(
        this, title,
        decrypt ? LangText("TfrmMain", "txtEncryptedFilesFilter") : LangText("TfrmMain", "txtAllFilesFilter"));
    if (files.isEmpty()) return;
    // The chosen files go into the list file the file tools read.
    const QByteArray list = FileToolsList(files);
    QFile f(listFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(list) != list.size() || !f.flush())
        throw Exception(f.errorString());
    f.close();
    // The switch and the path as two arguments: no shell, no quoting.
    const QString program = ProgramFolder() + QStringLiteral("/flFileTools");
    if (!QProcess::startDetached(program, {switchText, listFile}))
        throw Exception(LangText("TfrmMain", "txtCannotStart").arg(QDir::toNativeSeparators(program)));
    drop.Keep = true;
}
