/*
 * Keeps named values in an ini file, with writes held in memory until Flush() or the destructor
 * saves them. FModified links the two: WriteString() sets it when a value really changes, and
 * Flush() does nothing without it.
 */
#include "services/flRegistry.h"

#include "platform/flFileUtils.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Read when a TFLRegistry is constructed without a name; objects that already exist keep their
// file.
QString g_registryFile;
}

TFLRegistry::TFLRegistry(const QString& fileName) : FIni(fileName) {}

TFLRegistry::~TFLRegistry()
{
    try {
        // An exception leaving a destructor would end the program, so callers who must know about
        // a failed save call Flush() themselves.
        Flush();
    } catch (...) {
        // Registry failures never reach the user; the values stay in memory only.
    }
}

bool TFLRegistry::ValueExists(const QString& subKey, const QString& name) const
{
    return FIni.ValueExists(subKey, name);
}

QString TFLRegistry::ReadString(const QString& subKey, const QString& name, const QString& def) const
{
    return FIni.ReadString(subKey, name, def);
}

int TFLRegistry::ReadInteger(const QString& subKey, const QString& name, int def) const
{
    return FIni.ReadInteger(subKey, name, def);
}

void TFLRegistry::WriteString(const QString& subKey, const QString& name, const QString& value)
{
    // The existence test is needed because a missing name reads as empty text here; without it,
    // writing an empty value for the first time would be dropped.
    if (FIni.ValueExists(subKey, name) && FIni.ReadString(subKey, name, QString()) == value) return;
    FIni.WriteString(subKey, name, value);
    FModified = true;
}

void TFLRegistry::WriteInteger(const QString& subKey, const QString& name, int value)
{
    WriteString(subKey, name, QString::number(value));
}

void TFLRegistry::Flush()
{
    if (!FModified) return;
    fl::EnsurePrivateDirectory(QFileInfo(FIni.FileName()).absolutePath());
    FIni.UpdateFile();
    // Cleared last, so that changes stay pending when a step above raises and a later Flush()
    // tries again.
    FModified = false;
}

QString TFLRegistry::DefaultFileName()
{
    if (!g_registryFile.isEmpty()) return g_registryFile;
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path such as "conf" is ignored like an unset variable, so the file does not
    // depend on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Norvane/Ferrolock Keep 19/registry.ini");
}

void TFLRegistry::SetDefaultFileName(const QString& fileName) { g_registryFile = fileName; }
