#pragma once
// The desktop's list of recently used documents (freedesktop "recently-used.xbel" in the user's
// data folder). The file is rewritten atomically; one that cannot be read is left alone.
#include <QString>

// Adds or refreshes the local file as used now by the named application; false when the list
// could not be read or written (nothing changed then).
bool AddToRecentDocuments(const QString& localFile, const QString& appName, const QString& appExec);
// The list's path ($XDG_DATA_HOME/recently-used.xbel).
QString RecentDocumentsFileName();
