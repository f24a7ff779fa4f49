#pragma once
// The bench programs live in <build>/bench, the dictionary beside the programs in <build>/apps.
#include "model/flDictionary.h"

#include <QDir>
#include <QFileInfo>

inline bool OpenBenchDictionary(const char* argv0)
{
    const QString dir = QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
    OpenPasswordDictionary(QDir(dir).filePath(QStringLiteral("../apps/passwords.dic")));
    return PasswordDictionaryAvailable();
}
