/*
 * Looks for GStreamer's playback plugin on disk, so that callers can ask before they create a
 * player.
 */
#include "platform/flMediaBackend.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

bool MediaPlaybackAvailable()
{
    // Worked out once, on the first call: a plugin installed later is noticed only after the
    // program restarts.
    static const bool available = [] {
        // The folders GStreamer itself searches: the environment's lists, else its system folder.
        QStringList folders;
        for (const char* name : {"GST_PLUGIN_PATH_1_0", "GST_PLUGIN_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0",
                                 "GST_PLUGIN_SYSTEM_PATH"})
            folders += QString::fromLocal8Bit(qgetenv(name)).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        folders << QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/gstreamer-1.0");
        for (const QString& folder : folders)
            if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("libgstplayback.so"))))
                return true;
        return false;
    }();
    return available;
}
