/*
 * Chooses the path a module is loaded from: beside the program if the file exists there, else the
 * built path if its permissions and owner pass.
 */
#include "platform/flModulePath.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <unistd.h>

namespace fl {

QString ModulePath(const QString& name, const char* builtPath)
{
    QString beside;
    if (QCoreApplication::instance()) {
        beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        if (QFileInfo::exists(beside))
            return beside;
    }
    if (builtPath) {
        // Code is never taken from a place that others may write to.
        const QFileInfo built(QString::fromUtf8(builtPath));
        const QFileInfo folder(built.absolutePath());
        const auto othersWrite = QFileDevice::WriteGroup | QFileDevice::WriteOther;
        // The folder is tested as well, because whoever can write to it can replace the file.
        if (built.exists() && !(built.permissions() & othersWrite) && !(folder.permissions() & othersWrite) &&
            (built.ownerId() == 0 || built.ownerId() == ::getuid()))
            return built.filePath();
    }
    // Nothing suitable was found; the path returned need not exist.
    return beside.isEmpty() ? name : beside;
}

} // namespace fl
