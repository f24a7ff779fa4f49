/*
 * Fills an option set from two sources, an ini file beside the program and the data folders of
 * older versions. The Read helpers pass a field's present value as the default, so a file needs to
 * name only the options it changes. Both entry points write straight into the caller's object and
 * swallow every exception, so a failure part way leaves the values assigned so far. The import is
 * guarded by a per-user marker that is written before any work starts.
 */
#include "tools/flDefaultSettings.h"

#include "services/flIniFile.h"
#include "services/flRegistry.h"
#include "services/flUtilities.h"
#include "tools/flOptionsEnvironment.h"
#include "tools/flOptionsFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kOptions = QStringLiteral("Options");

// The value already in v is the default, so an absent key leaves the option as it was.
void ReadInt(const TFLIniFile& ini, const char* key, int& v) { v = ini.ReadInteger(kOptions, QLatin1String(key), v); }
void ReadRange(const TFLIniFile& ini, const char* key, int& v, int lo, int hi)
{
    v = ini.ReadInteger(kOptions, QLatin1String(key), v, lo, hi);
}
// The range is applied to the int before it is narrowed; the ranges used here all fit in a byte.
void ReadByteRange(const TFLIniFile& ini, const char* key, uint8_t& v, int lo, int hi)
{
    v = static_cast<uint8_t>(ini.ReadInteger(kOptions, QLatin1String(key), v, lo, hi) & 0xFF);
}
void ReadBool(const TFLIniFile& ini, const char* key, bool& v) { v = ini.ReadBool(kOptions, QLatin1String(key), v); }
void ReadStr(const TFLIniFile& ini, const char* key, QString& v) { v = ini.ReadString(kOptions, QLatin1String(key), v); }
// Only the low 16 bits are kept, so a stored 65541 becomes 5.
void ReadWord(const TFLIniFile& ini, const char* key, uint16_t& v)
{
    v = static_cast<uint16_t>(ini.ReadInteger(kOptions, QLatin1String(key), v) & 0xFFFF);
}

// Order matters in a few places: the server address and port come before the database name, and
// SignIn is settled before SignOnMode is taken from it. An option added here should use the helper
// matching its field type, and a range if only some values are valid.
void ReadDefaults(const TFLIniFile& ini, TOptionValues& o)
{
    const QString dirs = QStringLiteral("Directories");
    o.Passwords = ini.ReadString(dirs, QStringLiteral("Passwords"), o.Passwords);
    o.Backups = ini.ReadString(dirs, QStringLiteral("Backups"), o.Backups);
    ReadInt(ini, "Lang", o.Language);
    ReadRange(ini, "ColorTheme", o.ColorTheme, 0, 2);
    ReadStr(ini, "Server", o.ServerAddress);
    ReadInt(ini, "Port", o.ServerPort);
    ReadInt(ini, "SignIn", o.SignIn);
    // Out-of-range numbers fall back to mode 1, so 6 and -1 both become 1. SignOnMode is copied
    // after this correction and therefore never receives the rejected number.
    if (o.SignIn < 0 || o.SignIn > 5) o.SignIn = 1;
    o.SignOnMode = o.SignIn;
    ReadRange(ini, "ServerIPV", o.ServerIPV, 0, 2);
    const QString db = ini.ReadString(kOptions, QStringLiteral("DB"), QString());
    if (!db.isEmpty())
        o.LastFile = QStringLiteral("%1%2:%3/data/db/%4")
                         .arg(QStringLiteral("fl-server://"), o.ServerAddress, QString::number(o.ServerPort), db);
    ReadInt(ini, "Mode", o.Mode);
    ReadStr(ini, "PrimaryBrowser", o.PrimaryBrowser);
    ReadByteRange(ini, "StartState", o.StartState, 0, 3);
    ReadBool(ini, "StartLocked", o.StartLocked);
    ReadBool(ini, "UseLastFileAtStart", o.UseLastFileAtStart);
    ReadBool(ini, "StoreMRU", o.StoreMRU);
    ReadBool(ini, "StoreSession", o.StoreSession);
    ReadRange(ini, "UpdateMode", o.g_UpdateMode, 0, 2);
    ReadInt(ini, "UpdateInterval", o.g_UpdateInterval);
    ReadByteRange(ini, "DblClckAction1", o.DblClckAction1, 0, 7);
    ReadByteRange(ini, "DblClckAction2", o.DblClckAction2, 0, 7);
    ReadInt(ini, "AutoMinimizeT", o.AutoMinimizeT);
    ReadBool(ini, "CloseAsMinimize", o.CloseAsMinimize);
    ReadBool(ini, "MinimizeToTray", o.MinimizeToTray);
    ReadInt(ini, "IdleMinimizeT", o.IdleMinimizeT);
    ReadBool(ini, "SessionChangeMinimize", o.SessionChangeMinimize);
    ReadBool(ini, "SuspendMinimize", o.SuspendMinimize);
    ReadBool(ini, "AutoMinimizeLock", o.AutoMinimizeLock);
    ReadBool(ini, "AutoLockOnMinimize", o.AutoLockOnMinimize);
    ReadInt(ini, "DepthLimitedSearch", o.DepthLimitedSearch);
    // 0 would make "use the default method" the default method itself: 1..5 as the options file.
    ReadByteRange(ini, "DefaultACM", o.DefaultACM, 1, 5);
    ReadStr(ini, "DefaultSequence", o.DefaultSequence);
    ReadInt(ini, "ExpiryMode", o.ExpiryMode);
    ReadBool(ini, "AutoSave", o.AutoSave);
    ReadBool(ini, "BackuponOpen", o.BackuponOpen);
    ReadBool(ini, "BackuponSave", o.BackuponSave);
    ReadInt(ini, "NumberOfBackups", o.NumberOfBackups);
    ReadBool(ini, "AutoDeleteISFile", o.AutoDeleteISFile);
    ReadBool(ini, "StoreServerFile", o.StoreServerFile);
    ReadInt(ini, "ClipDel", o.ClipDel);
    ReadBool(ini, "ActivateCMA", o.ActivateCMA);
    ReadBool(ini, "ReconnectAuto", o.ReconnectAuto);
    ReadInt(ini, "ReconnectAttempts", o.ReconnectAttempts);
    ReadInt(ini, "ReconnectInterval", o.ReconnectInterval);
    ReadBool(ini, "AddonFill", o.AddonFill);
    ReadBool(ini, "AddonSuggest", o.AddonSuggest);
    ReadBool(ini, "HideExpiredList", o.HideExpiredList);
    ReadBool(ini, "HideExpiredSearch", o.HideExpiredSearch);
    ReadWord(ini, "GlobalHotkey", o.GlobalHotkey);
    ReadWord(ini, "GlobalTopbar", o.GlobalTopbar);
    ReadWord(ini, "GlobalUser", o.GlobalUser);
    ReadWord(ini, "GlobalPass", o.GlobalPass);
    ReadWord(ini, "GlobalTOTP", o.GlobalTOTP);
    ReadWord(ini, "GlobalAuto", o.GlobalAuto);
    ReadWord(ini, "GlobalUserSelected", o.GlobalUserSelected);
    ReadWord(ini, "GlobalPassSelected", o.GlobalPassSelected);
    ReadWord(ini, "GlobalTOTPSelected", o.GlobalTOTPSelected);
    ReadWord(ini, "GlobalAutoSelected", o.GlobalAutoSelected);
    ReadInt(ini, "ConnectTimeout", o.ConnectTimeout);
    ReadInt(ini, "ReadTimeout", o.ReadTimeout);
    ReadStr(ini, "GlobalPassFontName", o.GlobalPassFontName);
    ReadInt(ini, "GlobalPassFontSize", o.GlobalPassFontSize);
    ReadStr(ini, "GlobalViewFontName", o.GlobalViewFontName);
    ReadInt(ini, "GlobalViewFontSize", o.GlobalViewFontSize);
    ReadBool(ini, "ShowServerFiles", o.ShowServerFiles);
    ReadRange(ini, "LogonNameFormat", o.LogonNameFormat, 0, 2);
    ReadStr(ini, "DefDomain", o.DefDomain);
    // The fallback covers both an absent key and one stored empty, provided the option had no
    // value before. The UPN suffix below follows the same pattern.
    if (o.DefDomain.isEmpty()) o.DefDomain = OptionsEnvironment().UserDomainName();
    ReadStr(ini, "DefUpnSuffix", o.DefUpnSuffix);
    if (o.DefUpnSuffix.isEmpty()) o.DefUpnSuffix = OptionsEnvironment().ComputerDnsDomain();
    ReadByteRange(ini, "TopBarMode", o.TopBarMode, 0, 2);
    ReadBool(ini, "TopBarAutoHide", o.TopBarAutoHide);
    ReadBool(ini, "TopBarAlwaysOnTop", o.TopBarAlwaysOnTop);
    ReadBool(ini, "WordWrapMemo", o.WordWrapMemo);
    ReadInt(ini, "SearchDelay", o.SearchDelay);
    ReadBool(ini, "AutoOffline", o.AutoOffline);
}

// Adds a slash only where the folder does not already end in one, so "/a" and "/a/" both give
// "/a/name".
QString Join(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Returns true when there is no marker or when it holds a non-zero number. The "0" that
// MigrateSettings writes gives false, and so does text that is not a number, so a damaged marker
// does not start an import.
bool ReadFirstRun(TFLRegistry& reg)
{
    const QString key;
    const QString name = QStringLiteral("FirstRun");
    // No package can set a per-user marker: a user without one has never started this version.
    if (!reg.ValueExists(key, name)) return true;
    int v = 0;
    return TFLIniFile::TryParseInteger(reg.ReadString(key, name, QString()), v) && v != 0;
}

} // namespace

// The reading assigns o field by field, so there is no rollback: if it throws at some key, the
// options before that key keep their new values and the later ones their old.
void LoadDefaultSettings(TOptionValues& o)
{
    try {
        const QString path = Join(OptionsEnvironment().ProgramFolder(), QStringLiteral("DefSettings.ini"));
        const TFLIniFile ini(path);
        ReadDefaults(ini, o);
    } catch (...) {
        // An unreadable file ends the reading; what was read stays.
    }
}

// The early returns are ordered so that a portable run, or a user who already has an options file,
// leaves the registry untouched. Only after them is the marker read and replaced.
void MigrateSettings(TOptionValues& o)
{
    try {
        TOptionsEnvironment& env = OptionsEnvironment();
        if (env.IsPortable()) return;
        const QString settings = env.SettingsFolder();
        if (QFileInfo::exists(Join(settings, OptionsFileName))) return;

        TFLRegistry reg;
        // Read before the next line overwrites the marker; swapping the two would make every run
        // look like a later one.
        const bool firstRun = ReadFirstRun(reg);
        // Written and flushed before the import, so an import that fails or is interrupted is not
        // tried again at the next start.
        reg.WriteString(QString(), QStringLiteral("FirstRun"), QStringLiteral("0"));
        reg.Flush();
        if (!firstRun) return;

        const QString container = QStringLiteral("frlkeep.appdata");
        // Runs from newest to oldest. In each folder the container is handled before the options
        // file, so the break below cannot skip the container of the version whose options are
        // loaded. If 18 has only a container and 16 has options, the container comes from 18 and
        // the options from 16.
        for (int v = 18; v >= 15; --v) {
            const QString old = Join(env.MakerAppDataFolder(), QStringLiteral("Ferrolock Keep %1").arg(v));
            const QString target = Join(settings, container);
            // Testing the target on each pass makes the first successful copy final, and a
            // container already in the settings folder is never replaced. The copy is then limited
            // to reading and writing by its owner, whatever the permissions of the old file.
            if (!QFileInfo::exists(target) && QFileInfo::exists(Join(old, container))) {
                // QFile::copy never overwrites; a failed copy does not stop the search.
                if (QFile::copy(Join(old, container), target))
                    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            }
            const QString cfg = Join(old, OptionsFileName);
            // The first options file found ends the search, so options of two versions are never
            // mixed.
            if (QFileInfo::exists(cfg)) {
                TFLIniFile ini(cfg);
                LoadSettings(ini, o);
                break;
            }
        }
    } catch (...) {
        // The import never reports anything.
    }
}
