#pragma once
// Puts the program file and the settings folder of a test run into a temporary folder, so the
// data module reads and writes nothing of the user's.
#include "services/flUtilities.h"

#include <QTemporaryDir>

inline void UseTemporaryProgramFolders(const QTemporaryDir& dir)
{
    SetProgramFileName(dir.path() + "/FerrolockKeep");
    SetDataFolder(dir.path());
}
