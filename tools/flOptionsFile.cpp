/*
 * Carries the program's options between the options file, the option values in memory and, outside
 * a portable run, the registry. One table, Keys(), describes the file's keys; LoadSettings walks
 * it with LoadKey and SaveSettings with SaveKey, so one new row covers both reading and writing of
 * a plain option. Loading takes the values already in the target as defaults, so these must be set
 * beforehand. Warnings and master-password rules live outside the option values and are handled
 * along the way. PublishOptions hands some values on to the model, after loading and again after a
 * policy has overridden them.
 */
#include "tools/flOptionsFile.h"

#include "model/flModelOptions.h"
#include "services/WarningStorage.h"
#include "services/_langman.h"
#include "services/flIniFile.h"
#include "services/flLocalPolicy.h"
#include "services/flRegistry.h"
#include "services/flUtilities.h"
#include "tools/flDefaultSettings.h"
#include "tools/flOptionsEnvironment.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace {

using M = TOptionValues;

// Selects which member pointer of a TKey holds the target. Special marks rows without one, which
// LoadSpecial and SaveSpecial handle alone.
enum class TKind { Int, Bool, Str, Byte, Word, Special };
enum class TCheck {
    None,
    Range,   // ranged read: outside [Lo, Hi] the previous value stays
    Replace, // outside [Lo, Hi] the value becomes Repl
    Clamp,   // cut to [Lo, Hi]
    Fixed,   // the default is Repl, not the current value
};
// Passwords, Backups, LastMonitor and DeviceUuid need extra work only on loading and keep an
// ordinary kind for saving; MRUKeys, TopBarButtons and Warnings are special both ways.
enum class TSpecial { None, MRUKeys, Passwords, Backups, LastMonitor, TopBarButtons, DeviceUuid, Warnings };

// One key of the options file, in load order.
struct TKey {
    const char* Section = "";
    const char* Name = "";
    TKind Kind = TKind::Int;
    // The pointer that matches Kind must be set, as LoadKey and SaveKey dereference it without a
    // test. The factory functions below keep the two together.
    int M::*I = nullptr;
    bool M::*B = nullptr;
    QString M::*S = nullptr;
    uint8_t M::*U8 = nullptr;
    uint16_t M::*U16 = nullptr;
    // Has an effect on Int, Byte and Word keys only; Bool and Str keys are read without it.
    TCheck Check = TCheck::None;
    int Lo = 0, Hi = 0, Repl = 0;
    // False for keys that are read but not written, such as the older name g_GroupMode.
    bool Save = true;
    bool ProgramRelative = false; // stored relative to the program folder in a portable run
    TSpecial Special = TSpecial::None;

    // The modifiers return a changed copy, so they can be chained in the table, as in replace()
    // followed by loadOnly(). A second check on the same row would overwrite the first, because
    // with() sets all the check fields.
    TKey range(int lo, int hi) const { return with(TCheck::Range, lo, hi, 0); }
    TKey replace(int lo, int hi, int repl) const { return with(TCheck::Replace, lo, hi, repl); }
    TKey clamp(int lo, int hi) const { return with(TCheck::Clamp, lo, hi, 0); }
    // Repl carries the default here; Lo and Hi play no part.
    TKey fixed(int def) const { return with(TCheck::Fixed, 0, 0, def); }
    TKey loadOnly() const { TKey k = *this; k.Save = false; return k; }
    TKey relative() const { TKey k = *this; k.ProgramRelative = true; return k; }
    TKey special(TSpecial s) const { TKey k = *this; k.Special = s; return k; }

private:
    TKey with(TCheck c, int lo, int hi, int repl) const
    {
        TKey k = *this;
        k.Check = c;
        k.Lo = lo;
        k.Hi = hi;
        k.Repl = repl;
        return k;
    }
};

// The factories set Kind together with its member pointer. Section and name are kept as bare
// pointers, so the texts must live as long as the table; string literals do.
TKey Int(const char* s, const char* n, int M::*m) { TKey k; k.Section = s; k.Name = n; k.Kind = TKind::Int; k.I = m; return k; }
TKey Bool(const char* s, const char* n, bool M::*m) { TKey k; k.Section = s; k.Name = n; k.Kind = TKind::Bool; k.B = m; return k; }
TKey Str(const char* s, const char* n, QString M::*m) { TKey k; k.Section = s; k.Name = n; k.Kind = TKind::Str; k.S = m; return k; }
TKey Byte(const char* s, const char* n, uint8_t M::*m) { TKey k; k.Section = s; k.Name = n; k.Kind = TKind::Byte; k.U8 = m; return k; }
TKey Word(const char* s, const char* n, uint16_t M::*m) { TKey k; k.Section = s; k.Name = n; k.Kind = TKind::Word; k.U16 = m; return k; }
// Section and Name stay empty, so the branches for these rows name their sections themselves.
TKey Special(TSpecial sp) { TKey k; k.Kind = TKind::Special; k.Special = sp; return k; }

constexpr const char* D = "Directories";
constexpr const char* O = "Options";
constexpr const char* T = "TopBar";
constexpr const char* P = "PrintLayout";
constexpr const char* G = "PwdGen";

// Built on the first call and shared by loading and saving. The section and key names are the file
// format: after a renaming, the value saved under the old name is no longer found.
const std::vector<TKey>& Keys()
{
    // The order of the rows matters. g_GroupMode comes before GroupMode, so a file holding both
    // ends with the newer key's value, and StoreMRU comes before the MRU list, which is loaded
    // only when StoreMRU is already on. A replacement may lie outside the row's own range:
    // AutoClosePasswordSelect accepts 5 to 60 and turns 3 into 0.
    static const std::vector<TKey> keys = {
        Int(O, "Language", &M::Language),
        Int(O, "ColorTheme", &M::ColorTheme).range(0, 2),
        Str(D, "LastFile", &M::LastFile).relative(),
        Int(O, "ClipDel", &M::ClipDel),
        Int(O, "TreeSort", &M::TreeSort),
        Bool(O, "CommentsVisible", &M::CommentsVisible),
        Bool(O, "VKbdVisible", &M::VKbdVisible),
        Int(O, "LastState", &M::LastState),
        Str(O, "PrimaryBrowser", &M::PrimaryBrowser),
        Bool(O, "CheckSP", &M::CheckSP),
        Bool(O, "ActivateCMA", &M::ActivateCMA),
        Int(O, "g_GroupMode", &M::GroupMode).loadOnly(), // older name, read first
        Int(O, "GroupMode", &M::GroupMode),
        Int(O, "Mode", &M::Mode),
        Bool(O, "StoreMRU", &M::StoreMRU),
        Special(TSpecial::MRUKeys),

        Bool(O, "StoreSession", &M::StoreSession),
        Int(O, "ExpiryMode", &M::ExpiryMode).replace(0, 8, 6),
        Bool(O, "OpenURLonAutoComplete", &M::OpenURLonAutoComplete),
        Int(O, "AutoMinimizeT", &M::AutoMinimizeT),
        Byte(O, "StartState", &M::StartState),
        Bool(O, "AutoSave", &M::AutoSave),
        Bool(O, "BackuponOpen", &M::BackuponOpen),
        Bool(O, "BackuponSave", &M::BackuponSave),
        Int(O, "NumberOfBackups", &M::NumberOfBackups),
        Bool(O, "CheckExpired", &M::CheckExpired),
        Int(O, "DaysWarnExpired", &M::DaysWarnExpired),
        Bool(O, "AutoLockOnMinimize", &M::AutoLockOnMinimize),
        Int(O, "DragDelay", &M::DragDelay),
        Int(O, "IdleMinimizeT", &M::IdleMinimizeT),
        Bool(O, "SuspendMinimize", &M::SuspendMinimize),
        Bool(O, "SessionChangeMinimize", &M::SessionChangeMinimize),
        Bool(O, "AutoMinimizeLock", &M::AutoMinimizeLock),
        Bool(O, "StartLocked", &M::StartLocked),
        Bool(O, "CloseAsMinimize", &M::CloseAsMinimize),
        Int(O, "ClipboardDelay", &M::ClipboardDelay).replace(100, 2000, 200),
        Bool(O, "UseLastFileAtStart", &M::UseLastFileAtStart),
        Bool(O, "FileWasClosed", &M::FileWasClosed),
        Word(O, "GlobalHotkey", &M::GlobalHotkey),
        Word(O, "GlobalTopbar", &M::GlobalTopbar),
        Word(O, "GlobalUser", &M::GlobalUser),
        Word(O, "GlobalPass", &M::GlobalPass),
        Word(O, "GlobalTOTP", &M::GlobalTOTP),
        Word(O, "GlobalAuto", &M::GlobalAuto),
        Word(O, "GlobalUserSelected", &M::GlobalUserSelected),
        Word(O, "GlobalPassSelected", &M::GlobalPassSelected),
        Word(O, "GlobalTOTPSelected", &M::GlobalTOTPSelected),
        Word(O, "GlobalAutoSelected", &M::GlobalAutoSelected),
        Bool(O, "AutoDeleteISFile", &M::AutoDeleteISFile),
        Bool(O, "StoreServerFile", &M::StoreServerFile),

        Str(D, "Passwords", &M::Passwords).relative().special(TSpecial::Passwords),
        Str(D, "Backups", &M::Backups).relative().special(TSpecial::Backups),
        Byte(O, "DblClckAction1", &M::DblClckAction1),
        Byte(O, "DblClckAction2", &M::DblClckAction2),

        Byte(T, "TopBarMode", &M::TopBarMode),
        Bool(T, "TopBarAutoHide", &M::TopBarAutoHide),
        Bool(T, "TopBarAlwaysOnTop", &M::TopBarAlwaysOnTop),
        Byte(T, "TopBarTransparency", &M::TopBarTransparency),
        Int(T, "TopBarMonitor", &M::TopBarMonitor),
        Bool(T, "TopBarUserTextButton", &M::TopBarUserTextButton),
        Bool(T, "TopBarPasswordTextButton", &M::TopBarPasswordTextButton),
        Int(T, "TopBarLengthTextButton", &M::TopBarLengthTextButton).replace(4, 20, 10),
        Int(T, "TopBarGroupsDropDownHeight", &M::TopBarGroupsDropDownHeight).clamp(200, 1200),
        Int(T, "TopBarGroupsDropDownWidth", &M::TopBarGroupsDropDownWidth).clamp(200, 1000),
        Int(T, "TopBarSearchDropDownWidth", &M::TopBarSearchDropDownWidth).clamp(200, 1000),
        Int(T, "TopBarSearchDropDownHeight", &M::TopBarSearchDropDownHeight).clamp(200, 1200),
        Int(T, "TopBarSearchCol0", &M::TopBarSearchCol0),
        Int(T, "TopBarSearchCol1", &M::TopBarSearchCol1),
        Int(T, "TopBarDatabaseWidth", &M::TopBarDatabaseWidth).replace(100, 800, 250),
        Int(T, "TopBarFolderWidth", &M::TopBarFolderWidth).replace(100, 800, 250),
        Int(T, "TopBarPasswordWidth", &M::TopBarPasswordWidth).replace(100, 800, 250),
        Int(T, "TopBarSearchWidth", &M::TopBarSearchWidth).replace(100, 800, 250),
        Bool(T, "ShowSearchBox", &M::ShowSearchBox),
        Bool(O, "ShowServerFiles", &M::ShowServerFiles),
        Bool(O, "ToolbarShowCaptions", &M::ToolbarShowCaptions),
        Bool(T, "TopBarShowCaptions", &M::TopBarShowCaptions),
        Bool(T, "LargeTopbarButtons", &M::LargeTopbarButtons),
        Bool(O, "ToolbarMainVisible", &M::ToolbarMainVisible),
        Bool(O, "StatusbarVisible", &M::StatusbarVisible),
        Int(O, "MinibarIconSize", &M::MinibarIconSize).clamp(0, 2),
        Int(O, "ToolbarIconSize", &M::ToolbarIconSize).clamp(0, 2),
        Int(O, "TopbarIconSize", &M::TopbarIconSize).clamp(0, 2),
        Int(T, "Position", &M::TopBarPosition),
        Int("Position", "LastMonitor", &M::LastMonitor).special(TSpecial::LastMonitor),
        Byte(D, "FileLocation", &M::FileLocation).fixed(0),

        Str(P, "Title", &M::PrintTitle),
        Int(P, "PrintLeft", &M::PrintLeft),
        Int(P, "PrintTop", &M::PrintTop),
        Int(P, "PrintRight", &M::PrintRight),
        Int(P, "PrintBottom", &M::PrintBottom),
        Bool(P, "PrintLandscape", &M::PrintLandscape),
        Bool(P, "PrintDateTime", &M::PrintDateTime),
        Bool(P, "PrintAppName", &M::PrintAppName),
        Bool(P, "PrintFileName", &M::PrintFileName),
        Bool(P, "PrintPageNumbers", &M::PrintPageNumbers),
        Bool(P, "PrintFolders", &M::PrintFolders),
        Bool(P, "Description", &M::PrintDescription),
        Bool(P, "Importance", &M::PrintImportance),
        Bool(P, "Password", &M::PrintPassword),
        Bool(P, "Creation Date", &M::PrintCreationDate),
        Bool(P, "Expiry Date", &M::PrintExpiryDate),
        Bool(P, "User Name", &M::PrintUserName),
        Bool(P, "URL", &M::PrintURL),
        Bool(P, "Comment", &M::PrintComment),
        Bool(P, "Category", &M::PrintCategory),
        Bool(P, "CustomFields", &M::PrintCustomFields),
        Bool(P, "PrintTANs", &M::PrintTANs),
        Bool(P, "PrintAttachments", &M::PrintAttachments),
        Bool(P, "PrintType", &M::PrintType),
        Bool(P, "PrintLastAccessed", &M::PrintLastAccessed),
        Bool(P, "PrintTags", &M::PrintTags),
        Bool(P, "PrintAuthor", &M::PrintAuthor),
        Int(P, "PrintSortColumn", &M::PrintSortColumn).range(0, 8),
        Int(P, "PrintSortOrder", &M::PrintSortOrder).range(-1, 1),
        Bool("View", "Groups", &M::ViewGroups),
        Bool("View", "Details", &M::ViewDetails),
        Int(G, "LengthPwdGenerator", &M::LengthPwdGenerator),
        Bool(G, "LowerPwdGenerator", &M::LowerPwdGenerator),
        Bool(G, "UppercasePwdGenerator", &M::UppercasePwdGenerator),
        Bool(G, "NumberPwdGenerator", &M::NumberPwdGenerator),
        Bool(G, "SpecialPwdGenerator", &M::SpecialPwdGenerator),
        Bool(G, "ExcludeBadPwdGenerator", &M::ExcludeBadPwdGenerator),
        Int(G, "PwdGeneratorTab", &M::PwdGeneratorTab),
        Bool(G, "UseCharsPwdGenerator", &M::UseCharsPwdGenerator),
        Str(G, "UseOnlyCharsPwdGenerator", &M::UseOnlyCharsPwdGenerator),
        Bool(G, "ForcePwdGenerator", &M::ForcePwdGenerator),
        Bool(G, "LowerPwdGenerator2", &M::LowerPwdGenerator2),
        Bool(G, "UppercasePwdGenerator2", &M::UppercasePwdGenerator2),
        Bool(G, "NumberPwdGenerator2", &M::NumberPwdGenerator2),
        Bool(G, "SpecialPwdGenerator2", &M::SpecialPwdGenerator2),
        Bool(G, "AdditionalPwdGenerator", &M::AdditionalPwdGenerator),
        Str(G, "g_AdditionalCharsPwdGenerator", &M::g_AdditionalCharsPwdGenerator),
        Bool(G, "ExcludeBadPwdGenerator2", &M::ExcludeBadPwdGenerator2),
        Bool(G, "NoConsecutive", &M::NoConsecutive),
        Bool(G, "CheckDictionary", &M::CheckDictionary),
        Int(G, "LowerPwdWeight", &M::LowerPwdWeight),
        Int(G, "UpperPwdWeight", &M::UpperPwdWeight),
        Int(G, "NumberPwdWeight", &M::NumberPwdWeight),
        Int(G, "SpecialPwdWeight", &M::SpecialPwdWeight),
        Int(G, "AdditionalPwdWeight", &M::AdditionalPwdWeight),
        Int(G, "LengthPwdGenerator2", &M::LengthPwdGenerator2),
        Int(G, "PwdGeneratorRounds", &M::PwdGeneratorRounds),
        Int(G, "WordsPwdGenerator", &M::WordsPwdGenerator),
        Str(G, "SeparatorPwdGenerator", &M::SeparatorPwdGenerator),
        Bool(G, "CapitalizePwdGenerator", &M::CapitalizePwdGenerator),
        Bool(O, "FLG1Show", &M::FLG1Show),
        Bool(O, "NoSounds", &M::NoSounds),
        Int("Position", "Act", &M::Act).fixed(0),
        Special(TSpecial::TopBarButtons),
        Int(D, "LastAuthType", &M::LastAuthType),
        Str(D, "LastInternetServer", &M::LastInternetServer),
        Str(D, "LastInternetFile", &M::LastInternetFile),
        Str(D, "LastIconFile", &M::LastIconFile),
        Bool("General", "ToolbarSmallVisible", &M::ToolbarSmallVisible),
        Int("General", "LastUSBDisk", &M::LastUSBDisk),
        Bool("General", "AddonFill", &M::AddonFill),
        Bool("General", "AddonSuggest", &M::AddonSuggest),
        Str("General", "DeviceUuid", &M::DeviceUuid).special(TSpecial::DeviceUuid),

        Special(TSpecial::Warnings),
        Bool(O, "ReconnectAuto", &M::ReconnectAuto),
        Int(O, "ReconnectAttempts", &M::ReconnectAttempts),
        Int(O, "ReconnectInterval", &M::ReconnectInterval),
        Bool(O, "DefaultColor", &M::DefaultColor),
        Int(O, "TopBarColor1", &M::TopBarColor1),
        Int(O, "TopBarColor2", &M::TopBarColor2),
        Byte(O, "DefaultACM", &M::DefaultACM).range(1, 5),
        Str(O, "LastRndTemplate", &M::LastRndTemplate),
        Str(O, "DefaultSequence", &M::DefaultSequence),
        Bool(O, "MinimizeToTray", &M::MinimizeToTray),
        Int(O, "AutoCompletePos", &M::AutoCompletePos).replace(0, 3, 2),
        Int(O, "ServerIPV", &M::ServerIPV).replace(0, 2, 0),
        Int(O, "AutoClosePasswordSelect", &M::AutoClosePasswordSelect).replace(5, 60, 0),
        Int(O, "LogonNameFormat", &M::LogonNameFormat).replace(0, 2, 1),
        Str(O, "DefDomain", &M::DefDomain),
        Str(O, "DefUpnSuffix", &M::DefUpnSuffix),
        Int(O, "SignIn", &M::SignIn).replace(0, 5, 1),
        Int(O, "SignOnMode", &M::SignOnMode).replace(0, 5, 1),
        Str(O, "SSPITarget", &M::SSPITarget),
        Int(O, "SSPIPackage", &M::SSPIPackage).replace(0, 2, 1),
        Int(O, "SearchDelay", &M::SearchDelay),
        Bool(O, "AutoOffline", &M::AutoOffline),
        Int(O, "ServerPort", &M::ServerPort),
        Str(O, "ServerAddress", &M::ServerAddress),
        Str(O, "ServerLogin", &M::ServerLogin),
        Str(O, "ServerIdP", &M::ServerIdP),
        Int(O, "DepthLimitedSearch", &M::DepthLimitedSearch),
        Bool(O, "HideExpiredList", &M::HideExpiredList),
        Bool(O, "HideExpiredSearch", &M::HideExpiredSearch),
        Int(O, "ConnectTimeout", &M::ConnectTimeout).replace(1000, 60000, 10000).loadOnly(),
        Int(O, "ReadTimeout", &M::ReadTimeout).replace(6000, 60000, 10000).loadOnly(),

        Str(O, "GlobalPassFontName", &M::GlobalPassFontName),
        Int(O, "GlobalPassFontSize", &M::GlobalPassFontSize),
        Str(O, "GlobalViewFontName", &M::GlobalViewFontName),
        Int(O, "GlobalViewFontSize", &M::GlobalViewFontSize),
        Bool(O, "WordWrapMemo", &M::WordWrapMemo),
    };
    return keys;
}

// The warnings the user switched off live in the data module's warning entries, which every
// caller reads and sets; a program without the data module keeps them in a list of its own.
TWarnings& StoredWarnings()
{
    // Decided anew on each call: switches loaded into the standby list do not move over if the
    // data module appears later. The standby list is static, so loading and saving in one run see
    // the same entries.
    if (dmStorage && dmStorage->WarningStorage) return dmStorage->WarningStorage->Warnings();
    static TWarningStorage standby;
    return standby.Warnings();
}

// The master-password rules a user sets while no local policy is in force: kept with the
// options, since writing them as a policy file would make a policy of them at the next start.
const QString kMasterPasswordSection = QStringLiteral("MasterPasswordPolicy");

// Runs after the keys of the table. A key missing from the section leaves its rule at the current
// value.
void LoadMasterPasswordRules(const TFLIniFile& ini)
{
    // An active policy's rules stand whatever the user once set.
    if (LocalPolicy().Active || !ini.SectionExists(kMasterPasswordSection)) return;
    // A reference into the shared policy object, so the rules take effect as they are read.
    TMasterPasswordPolicy& m = *LocalPolicy().MasterPassword;
    const QString& s = kMasterPasswordSection;
    m.MinLength = ini.ReadInteger(s, QStringLiteral("MinLength"), m.MinLength);
    m.MeetCompexity = ini.ReadBool(s, QStringLiteral("MeetCompexity"), m.MeetCompexity);
    m.IncludeAll = ini.ReadBool(s, QStringLiteral("IncludeAll"), m.IncludeAll);
    m.IncludeAtLeast = ini.ReadBool(s, QStringLiteral("IncludeAtLeast"), m.IncludeAtLeast);
    m.MinGroups = ini.ReadInteger(s, QStringLiteral("MinGroups"), m.MinGroups);
    // Stored as a signed integer: a value with the top bit set is written as a negative number,
    // and the cast brings back the same 32 bits.
    m.SelectedGroups = uint32_t(ini.ReadInteger(s, QStringLiteral("SelectedGroups"), int(m.SelectedGroups)));
    m.MaxAge = ini.ReadInteger(s, QStringLiteral("MaxAge"), m.MaxAge);
    m.MinAge = ini.ReadInteger(s, QStringLiteral("MinAge"), m.MinAge);
    m.History = ini.ReadInteger(s, QStringLiteral("History"), m.History);
}

// Writes the same nine rules that LoadMasterPasswordRules reads. A new rule has to be added to the
// load, to the comparison below and to the writes.
void SaveMasterPasswordRules(TFLIniFile& ini)
{
    // An active policy is kept in its own file; its rules are not the user's.
    if (LocalPolicy().Active) return;
    const TMasterPasswordPolicy& m = *LocalPolicy().MasterPassword;
    // Rules nobody changed are not written.
    if (!ini.SectionExists(kMasterPasswordSection)) {
        // The comparison is made only while the section does not exist. Once it does, the rules
        // are written even when they are back at their defaults; otherwise a MinLength that was
        // raised and then restored would come back raised at the next load.
        const TMasterPasswordPolicy defaults;
        if (m.MinLength == defaults.MinLength && m.MeetCompexity == defaults.MeetCompexity &&
            m.IncludeAll == defaults.IncludeAll && m.IncludeAtLeast == defaults.IncludeAtLeast &&
            m.MinGroups == defaults.MinGroups && m.SelectedGroups == defaults.SelectedGroups &&
            m.MaxAge == defaults.MaxAge && m.MinAge == defaults.MinAge && m.History == defaults.History)
            return;
    }
    const QString& s = kMasterPasswordSection;
    ini.WriteInteger(s, QStringLiteral("MinLength"), m.MinLength);
    ini.WriteBool(s, QStringLiteral("MeetCompexity"), m.MeetCompexity);
    ini.WriteBool(s, QStringLiteral("IncludeAll"), m.IncludeAll);
    ini.WriteBool(s, QStringLiteral("IncludeAtLeast"), m.IncludeAtLeast);
    ini.WriteInteger(s, QStringLiteral("MinGroups"), m.MinGroups);
    ini.WriteInteger(s, QStringLiteral("SelectedGroups"), int(m.SelectedGroups));
    ini.WriteInteger(s, QStringLiteral("MaxAge"), m.MaxAge);
    ini.WriteInteger(s, QStringLiteral("MinAge"), m.MinAge);
    ini.WriteInteger(s, QStringLiteral("History"), m.History);
}

// The current value is the default for a missing key, except with Fixed. Replace and Clamp test
// the result whatever its origin, so a current value out of range is corrected as well.
int CheckedInteger(const TFLIniFile& ini, const TKey& k, int current)
{
    const QString s = QString::fromLatin1(k.Section), n = QString::fromLatin1(k.Name);
    switch (k.Check) {
    // DefaultACM allows 1 to 5, so a 7 in the file leaves it as it was.
    case TCheck::Range: return ini.ReadInteger(s, n, current, k.Lo, k.Hi);
    // A missing FileLocation gives 0 even when the target held another value.
    case TCheck::Fixed: return ini.ReadInteger(s, n, k.Repl);
    // ExpiryMode has the range 0 to 8 and the replacement 6: a stored 9 or -1 becomes 6, while 8
    // stays 8.
    case TCheck::Replace: {
        const int v = ini.ReadInteger(s, n, current);
        return (v < k.Lo || v > k.Hi) ? k.Repl : v;
    }
    // Moves to the nearer bound: with 200 to 1200, a stored 50 gives 200 and 1500 gives 1200.
    case TCheck::Clamp: return std::clamp(ini.ReadInteger(s, n, current), k.Lo, k.Hi);
    case TCheck::None: break;
    }
    return ini.ReadInteger(s, n, current);
}

// Gives 40 lower-case hexadecimal digits, and the same fingerprint always gives the same id.
QString DeviceUuidFromFingerPrint(const QString& fingerPrint)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(fingerPrint.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The path is expanded just for the test; the caller keeps the stored form, so a relative folder
// stays relative in the options. A plain file of that name does not count.
bool FolderExists(const QString& stored)
{
    const QString path = OptionsEnvironment().ExpandLocationPath(stored);
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Takes the current values as defaults like LoadKey, then fits what was read to the machine at
// hand: folders that are gone, monitors that are no longer there, a device id that does not exist
// yet.
void LoadSpecial(const TFLIniFile& ini, const TKey& k, M& o)
{
    const QString s = QString::fromLatin1(k.Section), n = QString::fromLatin1(k.Name);
    switch (k.Special) {
    case TSpecial::MRUKeys:
        // With StoreMRU off, the list in memory is left as it is, not emptied. With it on, the
        // list is replaced by the section's values in the order ReadSection returns their names;
        // the names themselves are dropped.
        if (o.StoreMRU) {
            const QStringList names = ini.ReadSection(QStringLiteral("MRUKeys"));
            o.MRUKeys.clear();
            for (const QString& name : names) o.MRUKeys << ini.ReadString(QStringLiteral("MRUKeys"), name, QString());
        }
        break;
    case TSpecial::Passwords: {
        const QString v = ini.ReadString(s, n, o.Passwords);
        // The default is taken without a test of its own, so the folder named here may still have
        // to be created.
        o.Passwords = FolderExists(v) ? v : OptionsEnvironment().DefaultDatabasesFolder();
        break;
    }
    case TSpecial::Backups: {
        const QString v = ini.ReadString(s, n, o.Backups);
        // The fallback lies below the default databases folder even when Passwords points
        // elsewhere.
        o.Backups = FolderExists(v) ? v : OptionsEnvironment().DefaultDatabasesFolder() + QStringLiteral("/Backup");
        break;
    }
    case TSpecial::LastMonitor: {
        const int v = ini.ReadInteger(s, n, o.LastMonitor);
        // Monitors count from 0: with two of them 0 and 1 are kept, while 2 or a negative number
        // becomes 0, so the remembered monitor exists.
        o.LastMonitor = (v < 0 || v >= OptionsEnvironment().MonitorCount()) ? 0 : v;
        break;
    }
    case TSpecial::TopBarButtons:
        // The current table gives the defaults: after a first-run import it holds the older layout.
        for (int i = 0; i < kTopBarButtonCount; ++i) {
            TTopBarButton& b = o.TopBarLayout[i];
            // The keys count from 1 and the array from 0: the first button is stored as i_1 and
            // v_1.
            b.Id = ini.ReadInteger(QStringLiteral("TopBar"), QStringLiteral("i_%1").arg(i + 1), b.Id);
            b.Visible = ini.ReadBool(QStringLiteral("TopBar"), QStringLiteral("v_%1").arg(i + 1), b.Visible);
        }
        // The Database Manager button stays hidden wherever the layout places it.
        for (TTopBarButton& b : o.TopBarLayout)
            if (b.Id == 3) b.Visible = false;
        break;
    case TSpecial::DeviceUuid:
        o.DeviceUuid = ini.ReadString(s, n, o.DeviceUuid);
        // The new id reaches the file with the next SaveSettings. Until then, a load that finds
        // none in the file or in o makes another one.
        if (o.DeviceUuid.isEmpty()) o.DeviceUuid = DeviceUuidFromFingerPrint(OptionsEnvironment().NewFingerPrint());
        break;
    case TSpecial::Warnings: {
        TWarnings& w = StoredWarnings();
        // Warnings are matched by position: Warning_3 belongs to the fourth entry. An entry
        // inserted in the middle would give those after it their neighbours' switches, so new ones
        // belong at the end.
        for (int i = 0; i < w.Count(); ++i)
            w[i]->Checked = ini.ReadBool(QStringLiteral("Warnings"), QStringLiteral("Warning_%1").arg(i), w[i]->Checked);
        break;
    }
    case TSpecial::None: break;
    }
}

void LoadKey(const TFLIniFile& ini, const TKey& k, M& o)
{
    // Tests Special and not Kind, because rows such as Passwords and DeviceUuid have an ordinary
    // kind but need the steps in LoadSpecial. SaveKey tests Kind instead, so the same rows are
    // saved as plain values.
    if (k.Special != TSpecial::None) return LoadSpecial(ini, k, o);
    const QString s = QString::fromLatin1(k.Section), n = QString::fromLatin1(k.Name);
    switch (k.Kind) {
    case TKind::Int: o.*k.I = CheckedInteger(ini, k, o.*k.I); break;
    case TKind::Bool: o.*k.B = ini.ReadBool(s, n, o.*k.B); break;
    case TKind::Str: o.*k.S = ini.ReadString(s, n, o.*k.S); break;
    // Only the low byte is kept: 300 in the file becomes 44, as 300 - 256 = 44. The row's check,
    // where it has one, comes first.
    case TKind::Byte: o.*k.U8 = static_cast<uint8_t>(CheckedInteger(ini, k, o.*k.U8) & 0xFF); break;
    // Keeps the low 16 bits in the same way: 65541 becomes 5.
    case TKind::Word: o.*k.U16 = static_cast<uint16_t>(CheckedInteger(ini, k, o.*k.U16) & 0xFFFF); break;
    case TKind::Special: break;
    }
}

// Writes the blocks that spread over several keys. Names and numbering must match what LoadSpecial
// reads.
void SaveSpecial(TFLIniFile& ini, const TKey& k, const M& o)
{
    switch (k.Special) {
    case TSpecial::MRUKeys:
        // Not writing the list is the whole of "forget recent key files": we never add key files
        // to the desktop's recent-documents list.
        if (!o.StoreMRU) {
            // Not writing the list would not be enough: entries saved while StoreMRU was on would
            // stay in the file.
            ini.EraseSection(QStringLiteral("MRUKeys"));
            break;
        }
        // The list is written anew where the section stands, so saving twice gives the same file.
        for (const QString& name : ini.ReadSection(QStringLiteral("MRUKeys"))) ini.DeleteKey(QStringLiteral("MRUKeys"), name);
        // The old keys are gone by now, so a list that shrank from three entries to two leaves no
        // key "2" behind for the next load to pick up.
        for (int i = 0; i < o.MRUKeys.size(); ++i)
            ini.WriteString(QStringLiteral("MRUKeys"), QString::number(i), o.MRUKeys[i]);
        break;
    case TSpecial::TopBarButtons:
        // Saves Visible as it stands in the table, so the button with Id 3 that loading has hidden
        // is stored as hidden.
        for (int i = 0; i < kTopBarButtonCount; ++i) {
            ini.WriteInteger(QStringLiteral("TopBar"), QStringLiteral("i_%1").arg(i + 1), o.TopBarLayout[i].Id);
            ini.WriteBool(QStringLiteral("TopBar"), QStringLiteral("v_%1").arg(i + 1), o.TopBarLayout[i].Visible);
        }
        break;
    case TSpecial::Warnings: {
        const TWarnings& w = StoredWarnings();
        for (int i = 0; i < w.Count(); ++i)
            ini.WriteBool(QStringLiteral("Warnings"), QStringLiteral("Warning_%1").arg(i), w[i]->Checked);
        break;
    }
    // The remaining special values do not come here, as SaveKey writes them by their kind.
    default: break;
    }
}

// The caller asks once whether the run is portable and passes the answer in, so the rows of one
// save agree on it.
void SaveKey(TFLIniFile& ini, const TKey& k, const M& o, bool portable)
{
    // The key is left as it stands in the file: ConnectTimeout and ReadTimeout are used when
    // present, but a save neither adds nor changes them.
    if (!k.Save) return;
    if (k.Kind == TKind::Special) return SaveSpecial(ini, k, o);
    const QString s = QString::fromLatin1(k.Section), n = QString::fromLatin1(k.Name);
    switch (k.Kind) {
    case TKind::Int: ini.WriteInteger(s, n, o.*k.I); break;
    case TKind::Bool: ini.WriteBool(s, n, o.*k.B); break;
    case TKind::Str: {
        const QString v = o.*k.S;
        // A portable program folder can have a different path at the next start, so LastFile,
        // Passwords and Backups are stored relative to it. Outside a portable run they are written
        // as they are.
        ini.WriteString(s, n, portable && k.ProgramRelative ? OptionsEnvironment().MakeProgramRelativePath(v) : v);
        break;
    }
    case TKind::Byte: ini.WriteInteger(s, n, o.*k.U8); break;
    case TKind::Word: ini.WriteInteger(s, n, o.*k.U16); break;
    case TKind::Special: break;
    }
}

} // namespace

void LoadSettings(TFLIniFile& ini, TOptionValues& o)
{
    try {
        // Values go straight into o, so the order of the table is also the order in which they
        // become visible to later rows. An exception in a row also skips the master-password
        // rules.
        for (const TKey& k : Keys()) LoadKey(ini, k, o);
        LoadMasterPasswordRules(ini);
    } catch (...) {
        // A failure keeps what was read so far; the rest keep their defaults.
    }
    // Runs after a failed load too, so the model works with the same values as o.
    PublishOptions(o);
    // A portable run leaves the registry alone, here and in SaveSettings; the update settings then
    // keep the values they already had in o.
    if (OptionsEnvironment().IsPortable()) return;
    try {
        TFLRegistry reg;
        const QString settings = QStringLiteral("Settings");
        // The three values read here have no row in Keys(). SaveSettings writes the interval and
        // the mode back, but not g_LastCheck.
        o.g_LastCheck = reg.ReadInteger(settings, QStringLiteral("g_LastCheck"), o.g_LastCheck);
        o.g_UpdateInterval = reg.ReadInteger(settings, QStringLiteral("g_UpdateInterval"), o.g_UpdateInterval);
        o.g_UpdateMode = reg.ReadInteger(settings, QStringLiteral("g_UpdateMode"), o.g_UpdateMode);
    } catch (...) {
        // Registry failures leave the variables as they were.
    }
}

// Walks the table in the same order as loading. An exception ends the walk, what was written
// before it stays in ini, and the registry part is still tried.
void SaveSettings(TFLIniFile& ini, const TOptionValues& o)
{
    const bool portable = OptionsEnvironment().IsPortable();
    try {
        for (const TKey& k : Keys()) SaveKey(ini, k, o, portable);
        SaveMasterPasswordRules(ini);
    } catch (...) {
    }
    if (portable) return;
    try {
        TFLRegistry reg;
        const QString settings = QStringLiteral("Settings");
        reg.WriteInteger(settings, QStringLiteral("g_UpdateInterval"), o.g_UpdateInterval);
        reg.WriteInteger(settings, QStringLiteral("g_UpdateMode"), o.g_UpdateMode);
        // Language and ColorTheme are in the options file as well, and LoadSettings takes them
        // from there; these are copies.
        reg.WriteInteger(QString(), QStringLiteral("ActiveLanguage"), o.Language);
        reg.WriteInteger(settings, QStringLiteral("ColorTheme"), o.ColorTheme);
        reg.Flush();
    } catch (...) {
    }
}

// Has to run after LoadSettings, because loading would overwrite the forced values with those in
// the file. An inactive policy changes nothing and publishes nothing.
void ApplyOptionsPolicy(const IOptionsPolicy& policy, TOptionValues& o)
{
    if (!policy.Active()) return;
    const TOptionsPolicyValues p = policy.OptionsPolicy();
    // State 0 means that the policy is silent and the user's choice stands. Another state goes
    // through PolicyStateIsOn and may switch the option off as well as on.
    auto forced = [](uint8_t state, bool& option) {
        if (state != 0) option = PolicyStateIsOn(state);
    };
    forced(p.UseLastFileAtStart, o.UseLastFileAtStart);
    forced(p.StoreMRU, o.StoreMRU);
    forced(p.CloseSessionChange, o.SessionChangeMinimize);
    forced(p.CloseSuspend, o.SuspendMinimize);
    forced(p.CloseAutoMinimize, o.AutoMinimizeLock);
    forced(p.CloseOnMinimize, o.AutoLockOnMinimize);
    // For this number and those tested with >= 0, a negative value means not set, so 0 is a real
    // setting: a ClipDel of 0 turns the timed clipboard clearing off.
    if (p.CloseIdle >= 0) o.IdleMinimizeT = p.CloseIdle;
    if (p.ClipDel >= 0) o.ClipDel = p.ClipDel;
    forced(p.ClipCMA, o.ActivateCMA);
    forced(p.AutoSave, o.AutoSave);
    forced(p.BackupOnSave, o.BackuponSave);
    forced(p.BackupOnOpen, o.BackuponOpen);
    forced(p.AutoDeleteISFile, o.AutoDeleteISFile);
    forced(p.StoreServerFile, o.StoreServerFile);
    // Here 0 counts as not set too: a policy with 0 backups leaves the user's number in place. The
    // same holds for UpdateInterval.
    if (p.NumberOfBackups > 0) o.NumberOfBackups = p.NumberOfBackups;
    if (p.Expiration >= 0) o.ExpiryMode = p.Expiration;
    if (p.UpdateMode >= 0) o.g_UpdateMode = p.UpdateMode;
    if (p.UpdateInterval > 0) o.g_UpdateInterval = p.UpdateInterval;
    if (p.DefaultAuthMode >= 0) o.SignIn = p.DefaultAuthMode;
    if (p.InternetProtocol >= 0) o.ServerIPV = p.InternetProtocol;
    // ExpiryMode may have changed above, while the model still holds the value published on
    // loading.
    PublishOptions(o);
}

// The model keeps values of its own, so a later change to ExpiryMode or DefaultACM in o has no
// effect there until this is called again. LogonNameFormat is handed over in the same step.
void PublishOptions(const TOptionValues& o)
{
    ModelOptions().ExpiryMode = o.ExpiryMode;
    ModelOptions().DefaultACM = o.DefaultACM;
    SetLogonNameFormat(o.LogonNameFormat);
}

namespace {

// Fits the free functions to the IOptionsLoader interface and holds no state.
class TOptionsLoader final : public IOptionsLoader {
public:
    // The leading :: selects the free function; without it the member would find itself and
    // recurse without end.
    void LoadDefaultSettings() override { ::LoadDefaultSettings(); }
    void MigrateSettings() override { ::MigrateSettings(); }
    void LoadSettings(TFLIniFile& ini) override { ::LoadSettings(ini); }
    void SaveSettings(TFLIniFile& ini) override { ::SaveSettings(ini); }
};

} // namespace

void RegisterOptionsLoader()
{
    // Static because SetOptionsLoader receives its address, which has to stay valid after the
    // return. A second call registers the same object again.
    static TOptionsLoader loader;
    SetOptionsLoader(&loader);
}
