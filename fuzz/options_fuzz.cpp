// The options file ("frlkeep.cfg") on arbitrary bytes, read into the option values as a
// portable run reads it. Whatever was read saves, reads again and saves to the same file image.
#include "FuzzSupport.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "tools/flOptionsEnvironment.h"
#include "tools/flOptionsFile.h"

namespace {

void Setup()
{
    static bool done = false;
    if (done) return;
    done = true;
    static QTemporaryDir dir;
    const QString folder = dir.path();
    TOptionsEnvironment& env = OptionsEnvironment();
    // Portable: nothing reaches the registry stand-in or the user's folders.
    env.IsPortable = [] { return true; };
    env.SettingsFolder = [folder] { return folder; };
    env.ProgramFolder = [folder] { return folder; };
    env.MakerAppDataFolder = [folder] { return folder + QLatin1Char('/'); };
    env.DefaultDatabasesFolder = [folder] { return folder; };
    env.ExpandLocationPath = [](const QString& p) { return p; };
    env.MakeProgramRelativePath = [](const QString& p) { return p; };
    env.UserDomainName = [] { return QStringLiteral("DOMAIN"); };
    env.ComputerDnsDomain = [] { return QString(); };
    env.MonitorCount = [] { return 1; };
    env.NewFingerPrint = [] { return QStringLiteral("{00000000-0000-0000-0000-000000000001}"); };
}

QByteArray SaveImage(const TOptionValues& o)
{
    TFLIniFile ini;
    SaveSettings(ini, o);
    return ini.Bytes();
}

} // namespace

FL_FUZZ_TARGET(options)
{
    Setup();
    TFLIniFile ini;
    ini.SetBytes(fl::fuzz::Bytes(data, size));
    TOptionValues first;
    LoadSettings(ini, first);
    const QByteArray image = SaveImage(first);
    TFLIniFile again;
    again.SetBytes(image);
    TOptionValues second;
    LoadSettings(again, second);
    fl::fuzz::Check(SaveImage(second) == image);
    return 0;
}
