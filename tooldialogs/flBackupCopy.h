#pragma once
// Dated copies of a database file in its backup folder and on its backup storage location.
#include "platform/flDateTime.h"

#include <QString>
#include <functional>

class TPassFile;

// Copies the file of the open database (fileName: its display or local name; on return the
// backup's name without folder) to the places its settings name; true when every configured
// place got the copy, then LastBackup is now. On failure the reasons are in error.
bool MakeBackupCopy(TPassFile* database, QString& fileName, QString& error, bool silent);

// "YYYY-MM-DD_HH-NN_" of the local time followed by the file name (without folder).
QString BackupCopyName(TDateTime time, const QString& fileName);

// Tests: the clock of the copies (empty: fl::Now).
void SetBackupClock(std::function<TDateTime()> clock);
