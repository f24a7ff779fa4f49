#pragma once
#include <QString>

// Name of the top group of every converted export, filled with the source's name.
inline const QString kImportedFromFmt = QStringLiteral("Imported from %1");
