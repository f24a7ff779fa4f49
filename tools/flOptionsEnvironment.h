#pragma once
// What the options code needs of the program's folders, identity and screen. The program start
// may rebind any member; tests install fakes. Every member is always callable.
#include <QString>
#include <functional>

struct TOptionsEnvironment {
    std::function<bool()> IsPortable;
    // Folder of "frlkeep.cfg" and "frlkeep.appdata" (no trailing delimiter).
    std::function<QString()> SettingsFolder;
    // Folder of the program file ("DefSettings.ini" lies there), no trailing delimiter.
    std::function<QString()> ProgramFolder;
    // The maker's folder under the user's data folder, with a trailing delimiter; older major
    // versions keep their settings in "Ferrolock Keep <v>/" below it.
    std::function<QString()> MakerAppDataFolder;
    // Default folder for databases, stored unexpanded.
    std::function<QString()> DefaultDatabasesFolder;
    std::function<QString(const QString&)> ExpandLocationPath;
    std::function<QString(const QString&)> MakeProgramRelativePath;
    std::function<QString()> UserDomainName;
    std::function<QString()> ComputerDnsDomain;
    std::function<int()> MonitorCount;
    std::function<QString()> NewFingerPrint;
};

// The process-wide environment, bound to the standard folder rules of the Linux build.
TOptionsEnvironment& OptionsEnvironment();
// Back to the standard bindings (tests).
void ResetOptionsEnvironment();
