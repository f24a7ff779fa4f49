#pragma once
// Points HOME and the XDG folders of the running test at private folders below a temporary one,
// so that data folder, registry stand-in and instance socket never touch the real user's.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

inline void UsePrivateHome(const QTemporaryDir& home)
{
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.filePath(QString::fromLatin1(var));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(var, QFile::encodeName(path));
    }
}
