/*
 * Binds the environment's members to the folder, path and identity functions and to Qt, and hands
 * out one shared object whose members can be rebound.
 */
#include "tools/flOptionsEnvironment.h"

#include "services/flUtilities.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QUuid>

static TOptionsEnvironment StandardEnvironment()
{
    TOptionsEnvironment env;
    env.IsPortable = [] { return IsPortable(); };
    env.SettingsFolder = [] { return DataFolder(); };
    env.ProgramFolder = [] { return ProgramFolder(); };
    env.MakerAppDataFolder = [] { return GetMakerAppDataFolder(); };
    env.DefaultDatabasesFolder = [] { return DatabasesFolder(); };
    env.ExpandLocationPath = [](const QString& path) { return ExpandLocationPath(path); };
    env.MakeProgramRelativePath = [](const QString& path) { return MakeProgramRelativePath(path); };
    env.UserDomainName = [] { return GetUserDomainName(); };
    env.ComputerDnsDomain = [] { return GetComputerDnsDomain(); };
    env.MonitorCount = [] {
        // Screens can be listed only in a program with a QGuiApplication; a console program or one
        // without an application object reports one monitor.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1;
        return static_cast<int>(QGuiApplication::screens().size());
    };
    env.NewFingerPrint = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    return env;
}

TOptionsEnvironment& OptionsEnvironment()
{
    static TOptionsEnvironment env = StandardEnvironment();
    return env;
}

// Assigns into the same object, so references obtained earlier stay valid and see the standard
// bindings.
void ResetOptionsEnvironment() { OptionsEnvironment() = StandardEnvironment(); }
