#include "tooldialogs/flBackupCopy.h"

#include "model/flAccessRights.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flSysError.h"
#include "services/_langman.h"
#include "services/flFileStorage.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "shell/flShellInterfaces.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<TDateTime()>& Clock()
{
    static std::function<TDateTime()> clock;
    return clock;
}

// The reason of a failure, as the user reads it.
QString SystemText(int error) { return fl::SysErrorText(error); }

// The copy goes to a private temporary file in the folder, is synced and renamed over the
// target, so a failed copy never leaves a half-written backup in place of an earlier one.
QString CopyDurably(const QString& source, const QString& target)
{
    const QByteArray src = QFile::encodeName(source);
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return SystemText(errno);
    struct TCloseIn {
        int Fd;
        ~TCloseIn() { ::close(Fd); }
    } closeIn{in};
    try {
        fl::AtomicFileWriter file(target, true);
        const int out = file.device().handle();
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return SystemText(errno);
            if (n == 0)
                break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out, buffer + done, size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    return SystemText(errno);
                done += w;
            }
        }
        file.commit();
    } catch (const EOSError& e) {
        return SystemText(e.ErrorCode());
    }
    return {};
}

// The local place: an existing local folder (relative: below the program folder).
QString CopyToFolder(const QString& backupPath, const QString& source, const QString& name)
{
    const QString folder = ExpandLocationPath(backupPath);
    if (IsURLLocation(folder) || !QFileInfo(folder).isDir())
        return LangText("BackupCopy", "txtNoBackupFolder").arg(backupPath);
    return CopyDurably(source, JoinPathChecked(folder, name));
}

} // namespace

void SetBackupClock(std::function<TDateTime()> clock) { Clock() = std::move(clock); }

QString BackupCopyName(TDateTime time, const QString& fileName)
{
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    fl::DecodeDateTime(time, y, m, d, h, n, s, ms);
    return QStringLiteral("%1-%2-%3_%4-%5_")
               .arg(y, 4, 10, QLatin1Char('0'))
               .arg(m, 2, 10, QLatin1Char('0'))
               .arg(d, 2, 10, QLatin1Char('0'))
               .arg(h, 2, 10, QLatin1Char('0'))
               .arg(n, 2, 10, QLatin1Char('0')) +
           QFileInfo(fileName).fileName();
}

bool MakeBackupCopy(TPassFile* database, QString& fileName, QString& error, bool silent)
{
    error.clear();
    try {
        if (!database)
            return false;
        // A copy is a save: the database's policy must allow saving.
        if (!dmStorage || !dmStorage->CheckPolicy(database, arRightS, silent))
            return false;
        // The copy is taken from the file on disk (a remote database's local copy) and named by
        // the time of the copy.
        const QString source = GetLocalCopyPath(fileName);
        const TDateTime now = Clock() ? Clock()() : fl::Now();
        const QString name = BackupCopyName(now, source);
        fileName = name;
        // The upload to the chosen backup location, when one is set.
        QString remoteError;
        if (!database->BackupDisplayName.isEmpty()) {
            TFileStorageItem* location = SettingsContainer().BackupLocations.FindByUuid(database->BackupDisplayName);
            IManager* manager = EditingManager();
            if (!location)
                remoteError = LangText("BackupCopy", "txtNoFileStorage").arg(database->BackupDisplayName);
            else if (manager && manager->UploadInternetFile(location, name, source, remoteError, silent))
                remoteError.clear();
            else if (remoteError.isEmpty())
                // No transfer, or one that ended without a word (cancelled): still say what did not happen.
                remoteError = LangText("BackupCopy", "txtNotUploaded").arg(name, location->Title);
        }
        // The copy into the local backup folder, when one is set.
        QString localError;
        if (!database->BackupPath.isEmpty())
            localError = CopyToFolder(database->BackupPath, source, name);
        // A failure at either place fails the copy, both texts told.
        if (!remoteError.isEmpty() || !localError.isEmpty()) {
            error = (remoteError + QLatin1Char(' ') + localError).trimmed();
            return false;
        }
        database->LastBackup = now;
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}
