/*
 * Holds the policy in force for the program and answers whether a feature, a storage location or a
 * master password is permitted under it. Settings classes describe their fields in property
 * tables, and TPolicyContainer joins them with the activity flag and the token. CheckFeature is
 * the enforcing path: Evaluate yields a denial text, ShowDenial presents it, and EAbort stops the
 * caller's action. The IsFileLocationAllowed and IsLocationIdAllowed queries only answer yes or
 * no. All of them work on the one LocalPolicy object, or a container of the caller's, and
 * LoadLocalPolicy has to run before a stored policy takes effect.
 */
#include "services/flLocalPolicy.h"

#include "services/_langman.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flWipe.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>

#include <cmath>
#include <initializer_list>

namespace {

// The texts carry "%d" placeholders, filled in order.
QString FormatD(const QString& text, std::initializer_list<int64_t> values)
{
    // "%d of %d" with the values 2 and 4 becomes "2 of 4". Placeholders beyond the last value stay
    // in the text as they are, and surplus values are ignored.
    QString out;
    auto it = values.begin();
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('d') &&
            it != values.end()) {
            out += QString::number(*it++);
            // Steps over the "d"; the loop's own increment steps over the "%".
            ++i;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

TPolicyDenialPresenter& Presenter()
{
    static TPolicyDenialPresenter presenter;
    return presenter;
}

void ShowDenial(const QString& title, const QString& text)
{
    // A presenter that is set replaces the dialog altogether.
    if (Presenter()) {
        Presenter()(title, text);
        return;
    }
    // Without a widgets application no dialog can be shown. The denial still takes effect, because
    // CheckFeature throws after this returns.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    TTaskDialog dialog;
    dialog.Caption = QApplication::applicationDisplayName();
    dialog.Title = title;
    dialog.Text = text;
    dialog.MainIcon = TDialogIcon::Warning;
    dialog.CommonButtons = tcbOk;
    dialog.Execute(QApplication::activeWindow());
}

} // namespace

TPolicyTexts& PolicyTexts()
{
    // Looked up once, on the first call. The reference handed out is writable, so a change made to
    // these texts later is what the following checks show.
    static TPolicyTexts texts = [] {
        TPolicyTexts t;
        t.strsTitle = LangText("TdmStorage", "strsTitle");
        t.strsFeatureDisabled = LangText("TdmStorage", "strsFeatureDisabled");
        t.strsLocationDisabled = LangText("TdmStorage", "strsLocationDisabled");
        t.strsMasterPasswordExpired = LangText("TdmStorage", "strsMasterPasswordExpired");
        t.strsMasterPasswordMinAge = LangText("TdmStorage", "strsMasterPasswordMinAge");
        t.strsMasterPasswordNotMeet = LangText("TdmStorage", "strsMasterPasswordNotMeet");
        t.strsMasterPasswordMinLength = LangText("TdmStorage", "strsMasterPasswordMinLength");
        t.strsMasterPasswordMustInclude = LangText("TdmStorage", "strsMasterPasswordMustInclude");
        t.strsMasterPasswordMustInclude2 = LangText("TdmStorage", "strsMasterPasswordMustInclude2");
        t.strsMasterPasswordLows = LangText("TdmStorage", "strsMasterPasswordLows");
        t.strsMasterPasswordCaps = LangText("TdmStorage", "strsMasterPasswordCaps");
        t.strsMasterPasswordNumerals = LangText("TdmStorage", "strsMasterPasswordNumerals");
        t.strsMasterPasswordSpecials = LangText("TdmStorage", "strsMasterPasswordSpecials");
        t.strsMasterPasswordHistory = LangText("TdmStorage", "strsMasterPasswordHistory");
        return t;
    }();
    return texts;
}

void SetPolicyDenialPresenter(TPolicyDenialPresenter presenter)
{
    // Setting an empty presenter brings the dialog back.
    Presenter() = std::move(presenter);
}

// ---------------------------------------------------------------------------------------------
// Property tables: every declared default equals the initial value; the properties that are
// always written have none.

const TClassInfo& TMasterPasswordPolicy::StaticClassInfo()
{
    using T = TMasterPasswordPolicy;
    // SelectedGroups is a bit set: 1 lower case, 2 capitals, 4 digits, 8 special characters, so
    // the default 15 selects all four. Together with IncludeAtLeast and MinGroups 3, the initial
    // rule asks for any three of the four.
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TMasterPasswordPolicy"))
                                       .Integer(QStringLiteral("History"), &T::History, 12)
                                       .Integer(QStringLiteral("MaxAge"), &T::MaxAge, 60)
                                       .Integer(QStringLiteral("MinAge"), &T::MinAge)
                                       .Integer(QStringLiteral("MinLength"), &T::MinLength)
                                       .Boolean(QStringLiteral("MeetCompexity"), &T::MeetCompexity, true)
                                       .Boolean(QStringLiteral("IncludeAll"), &T::IncludeAll, false)
                                       .Boolean(QStringLiteral("IncludeAtLeast"), &T::IncludeAtLeast, true)
                                       .Integer(QStringLiteral("SelectedGroups"), &T::SelectedGroups, 15)
                                       .Integer(QStringLiteral("MinGroups"), &T::MinGroups, 3)
                                       .Build();
    return info;
}

void TMasterPasswordPolicy::Assign(const TMasterPasswordPolicy& source)
{
    // Copies by way of the property table, so a new field has to be entered in StaticClassInfo as
    // well to be carried over. The same holds for the Assign methods of the other settings classes
    // below.
    AssignProperties(ObjectRefOf(this), ObjectRefOf(const_cast<TMasterPasswordPolicy*>(&source)));
}

const TClassInfo& TAllowedLocations::StaticClassInfo()
{
    using T = TAllowedLocations;
    // The defaults permit the server alone. An active policy that says nothing about locations
    // therefore refuses local files, USB and every cloud service listed here.
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TAllowedLocations"))
                                       .Boolean(QStringLiteral("local"), &T::local, false)
                                       .Boolean(QStringLiteral("USB"), &T::USB, false)
                                       .Boolean(QStringLiteral("Internet"), &T::Internet, false)
                                       .Boolean(QStringLiteral("FLServer"), &T::FLServer, true)
                                       .Boolean(QStringLiteral("Dropbox"), &T::Dropbox, false)
                                       .Boolean(QStringLiteral("GDrive"), &T::GDrive, false)
                                       .Boolean(QStringLiteral("OneDrive"), &T::OneDrive, false)
                                       .Boolean(QStringLiteral("OneDrive4B"), &T::OneDrive4B, false)
                                       .Boolean(QStringLiteral("Box"), &T::Box, false)
                                       .Boolean(QStringLiteral("HiDrive"), &T::HiDrive, false)
                                       .Build();
    return info;
}

void TAllowedLocations::Assign(const TAllowedLocations& source)
{
    AssignProperties(ObjectRefOf(this), ObjectRefOf(const_cast<TAllowedLocations*>(&source)));
}

const TClassInfo& TActionPolicy::StaticClassInfo()
{
    using T = TActionPolicy;
    // Clipboard, TANs and the second password start permitted, while everything that takes data
    // out of the database or touches outside files starts refused.
    static const TClassInfo info =
        TClassBuilder<T>(QStringLiteral("TActionPolicy"))
            .Boolean(QStringLiteral("ExportEnabled"), &T::ExportEnabled, false)
            .Boolean(QStringLiteral("PrintEnabled"), &T::PrintEnabled, false)
            .Boolean(QStringLiteral("SynchronizeEnabled"), &T::SynchronizeEnabled, false)
            .Boolean(QStringLiteral("ExternalEncryptEnabled"), &T::ExternalEncryptEnabled, false)
            .Boolean(QStringLiteral("ExternalDecryptEnabled"), &T::ExternalDecryptEnabled, false)
            .Boolean(QStringLiteral("ExternalEraseEnabled"), &T::ExternalEraseEnabled, false)
            .Boolean(QStringLiteral("CopyToClipboardEnabled"), &T::CopyToClipboardEnabled, true)
            .Boolean(QStringLiteral("TANsEnabled"), &T::TANsEnabled, true)
            .Boolean(QStringLiteral("SecondPassEnabled"), &T::SecondPassEnabled, true)
            .Boolean(QStringLiteral("InstallUSBEnabled"), &T::InstallUSBEnabled, false)
            .Boolean(QStringLiteral("ReadTOTPSecrets"), &T::ReadTOTPSecrets, false)
            .Build();
    return info;
}

void TActionPolicy::Assign(const TActionPolicy& source)
{
    AssignProperties(ObjectRefOf(this), ObjectRefOf(const_cast<TActionPolicy*>(&source)));
}

const TClassInfo& TOptionsPolicy::StaticClassInfo()
{
    using T = TOptionsPolicy;
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TOptionsPolicy"))
                                       .Integer(QStringLiteral("UseLastFileAtStart"), &T::UseLastFileAtStart, 0)
                                       .Integer(QStringLiteral("StoreMRU"), &T::StoreMRU, 0)
                                       .Integer(QStringLiteral("ShowPassword"), &T::ShowPassword, 2)
                                       .Integer(QStringLiteral("CloseSessionChange"), &T::CloseSessionChange, 0)
                                       .Integer(QStringLiteral("CloseSuspend"), &T::CloseSuspend, 0)
                                       .Integer(QStringLiteral("CloseAutoMinimize"), &T::CloseAutoMinimize, 0)
                                       .Integer(QStringLiteral("CloseOnMinimize"), &T::CloseOnMinimize, 0)
                                       .Integer(QStringLiteral("CloseIdle"), &T::CloseIdle, 300)
                                       .Integer(QStringLiteral("AutoSave"), &T::AutoSave, 0)
                                       .Integer(QStringLiteral("BackupOnSave"), &T::BackupOnSave, 0)
                                       .Integer(QStringLiteral("BackupOnOpen"), &T::BackupOnOpen, 0)
                                       .Integer(QStringLiteral("NumberOfBackups"), &T::NumberOfBackups, 0)
                                       .Integer(QStringLiteral("AutoDeleteISFile"), &T::AutoDeleteISFile, 0)
                                       .Integer(QStringLiteral("StoreServerFile"), &T::StoreServerFile, 0)
                                       .Integer(QStringLiteral("Expiration"), &T::Expiration, -1)
                                       .Integer(QStringLiteral("UpdateMode"), &T::UpdateMode, 2)
                                       .Integer(QStringLiteral("UpdateInterval"), &T::UpdateInterval, 1)
                                       .Integer(QStringLiteral("ClipDel"), &T::ClipDel, 60)
                                       .Integer(QStringLiteral("ClipCMA"), &T::ClipCMA, 1)
                                       .Integer(QStringLiteral("DefaultAuthMode"), &T::DefaultAuthMode, -1)
                                       .Integer(QStringLiteral("InternetProtocol"), &T::InternetProtocol, -1)
                                       .Integer(QStringLiteral("UseAddOnPassword"), &T::UseAddOnPassword, 0, false)
                                       .Integer(QStringLiteral("VerifyCertificate"), &T::VerifyCertificate, 1)
                                       .Integer(QStringLiteral("LogonFormat"), &T::LogonFormat, 1)
                                       .String(QStringLiteral("DefDomain"), &T::DefDomain)
                                       .String(QStringLiteral("DefUpnSuffix"), &T::DefUpnSuffix)
                                       .Build();
    return info;
}

void TOptionsPolicy::Assign(const TOptionsPolicy& source)
{
    AssignProperties(ObjectRefOf(this), ObjectRefOf(const_cast<TOptionsPolicy*>(&source)));
}

const TClassInfo& TPolicyContainer::StaticClassInfo()
{
    using T = TPolicyContainer;
    // The four parts are nested objects of their own with their own tables. A new part needs an
    // entry here, an allocation in the constructor and a line in Assign.
    static const TClassInfo info = TClassBuilder<T>(QStringLiteral("TPolicyContainer"))
                                       .Inherit<TCustomSettingsContainer>()
                                       .Boolean(QStringLiteral("Active"), &T::Active)
                                       .String(QStringLiteral("Token"), &T::Token)
                                       .DateTime(QStringLiteral("TimeStamp"), &T::TimeStamp)
                                       .Object(QStringLiteral("MasterPassword"), &T::MasterPassword)
                                       .Object(QStringLiteral("AllowedLocations"), &T::AllowedLocations)
                                       .Object(QStringLiteral("ActionPolicy"), &T::ActionPolicy)
                                       .Object(QStringLiteral("OptionsPolicy"), &T::OptionsPolicy)
                                       .Build();
    return info;
}

// ---------------------------------------------------------------------------------------------
// Container

TPolicyContainer::TPolicyContainer()
    : MasterPassword(std::make_unique<TMasterPasswordPolicy>()),
      AllowedLocations(std::make_unique<TAllowedLocations>()),
      ActionPolicy(std::make_unique<TActionPolicy>()),
      OptionsPolicy(std::make_unique<TOptionsPolicy>())
{
}

// Copies into the parts this container already owns instead of exchanging them, so references to
// them stay valid. The name of an unreadable file is not copied, which is why LoadLocalPolicy
// hands it over separately.
void TPolicyContainer::Assign(const TPolicyContainer& source)
{
    Active = source.Active;
    Token = source.Token;
    TimeStamp = source.TimeStamp;
    MasterPassword->Assign(*source.MasterPassword);
    AllowedLocations->Assign(*source.AllowedLocations);
    ActionPolicy->Assign(*source.ActionPolicy);
    OptionsPolicy->Assign(*source.OptionsPolicy);
}

// Gathers a message for each broken rule instead of stopping at the first, so the user sees all of
// them at once. Returns normally when the password meets the rules and otherwise throws
// EFLBadRequest with the collected lines. A null database leaves out the history rule only.
void TPolicyContainer::CheckPassword(const QString& password, const IMasterPasswordHistory* database) const
{
    const TPolicyTexts& t = PolicyTexts();
    const TMasterPasswordPolicy& mp = *MasterPassword;
    QString lines;
    const QString crlf = QStringLiteral("\r\n");

    // Zero or less turns this rule off. The length is counted in UTF-16 units, so a character
    // outside the basic plane, such as an emoji, counts as two.
    if (mp.MinLength > 0 && password.size() < mp.MinLength)
        lines += FormatD(ChooseCountForms(t.strsMasterPasswordMinLength, {mp.MinLength}), {mp.MinLength}) + crlf;

    if (mp.MeetCompexity) {
        bool lower = false, upper = false, digit = false, special = false;
        // Only ASCII characters belong to a group. A blank or an accented letter such as "é"
        // counts towards the length but towards none of the four.
        for (const QChar ch : password) {
            const char16_t c = ch.unicode();
            if (c >= u'A' && c <= u'Z') upper = true;
            else if (c >= u'a' && c <= u'z') lower = true;
            else if (c >= u'0' && c <= u'9') digit = true;
            else if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126))
                special = true;
        }
        // Only the selected groups count: the message lists those, and a group the user did not
        // ask for must not stand in for one that is asked for.
        const bool occurs[4] = {lower, upper, digit, special};
        // With SelectedGroups 15, MinGroups 3 and the password "abc123", selected is 4 and present
        // is 2 (lower case and digits), so one group is lacking and the password is refused.
        int selected = 0, present = 0;
        for (int bit = 0; bit < 4; ++bit)
            if (mp.SelectedGroups & (1u << bit)) {
                ++selected;
                if (occurs[bit]) ++present;
            }
        // The options never ask for more groups than are selected; a policy that does is read so.
        const int required = mp.IncludeAtLeast ? qMin(int(mp.MinGroups), selected) : selected;
        // Without IncludeAtLeast every selected group is required. With SelectedGroups 5 (lower
        // case and digits) and MinGroups 3, required is cut to 2, equals selected, and the "all of
        // them" wording is used. With no group selected the rule cannot fail.
        if (present < required) {
            // All of them needed: "the following group" for one, "each of the following %d groups".
            if (required == selected)
                lines += FormatD(ChooseCountForms(t.strsMasterPasswordMustInclude2, {selected}), {selected}) + crlf;
            else
                lines += FormatD(ChooseCountForms(t.strsMasterPasswordMustInclude, {required, selected}),
                                 {required, selected}) + crlf;
            // The order must match the bits of SelectedGroups and the occurs array above, or the
            // message would name the wrong groups.
            const QString* groups[4] = {&t.strsMasterPasswordLows, &t.strsMasterPasswordCaps,
                                        &t.strsMasterPasswordNumerals, &t.strsMasterPasswordSpecials};
            // Lists every selected group, including those the password already contains, since the
            // sentence before it speaks of the whole selection.
            for (int bit = 0; bit < 4; ++bit)
                if (mp.SelectedGroups & (1u << bit)) lines += *groups[bit] + crlf;
        }
    }

    if (database && mp.History > 0) {
        // The database compares hashes, so the earlier passwords themselves are not needed here.
        QString hash = database->GetHash(password);
        if (database->ContainsHash(hash))
            lines += FormatD(ChooseCountForms(t.strsMasterPasswordHistory, {mp.History}), {mp.History}) + crlf;
        // The hash is derived from the candidate password, so it is wiped once it has been
        // compared.
        fl::SecureClear(hash);
    }

    if (lines.isEmpty()) return;
    // Every line ends in a line break; trimming drops the last one so that the message does not
    // end in an empty line.
    throw EFLBadRequest(t.strsMasterPasswordNotMeet + crlf + lines.trimmed());
}

// Returns an empty string for "permitted" and otherwise the text to show. It does not look at
// Active; CheckFeature decides beforehand whether the policy applies. The password check is the
// exception to the pattern, because it reports a refusal by throwing.
QString TPolicyContainer::Evaluate(uint32_t feature, const TPolicyCheckArgs& args) const
{
    const TPolicyTexts& t = PolicyTexts();
    const TActionPolicy& a = *ActionPolicy;
    const TAllowedLocations& l = *AllowedLocations;
    auto action = [&](bool allowed) { return allowed ? QString() : t.strsFeatureDisabled; };
    auto location = [&](bool allowed) { return allowed ? QString() : t.strsLocationDisabled; };
    switch (feature) {
    case pfExternalEncrypt: return action(a.ExternalEncryptEnabled);
    case pfExternalDecrypt: return action(a.ExternalDecryptEnabled);
    case pfExternalErase: return action(a.ExternalEraseEnabled);
    case pfExport: return action(a.ExportEnabled);
    case pfPrint: return action(a.PrintEnabled);
    case pfSynchronize: return action(a.SynchronizeEnabled);
    case pfCopyToClipboard: return action(a.CopyToClipboardEnabled);
    case pfInstallUSB: return action(a.InstallUSBEnabled);
    case pfReadTOTPSecrets: return action(a.ReadTOTPSecrets);
    case pfMasterPassword: {
        QString copy = args.Password;
        fl::ScopedWipe<QString> wipe(copy);
        // Throws when a rule is broken, so the empty result below is reached only by an acceptable
        // password. CheckFeature turns the exception's message into the denial text.
        CheckPassword(copy, args.Database);
        return QString();
    }
    case pfMasterPasswordMaxAge:
    case pfMasterPasswordMinAge: {
        // With no database there is no password age to judge, so neither age rule applies.
        if (!args.Database) return QString();
        // An empty history dates the password at day 0, so the expiry rule also reaches
        // databases imported or converted without one.
        const double age = fl::Now() - args.Database->GetPassAge();
        const TMasterPasswordPolicy& mp = *MasterPassword;
        // Ages are in days with a fraction. With MaxAge 60 an age of exactly 60.0 still passes and
        // 60.1 is expired; a MaxAge below 1 means that passwords do not expire.
        if (feature == pfMasterPasswordMaxAge)
            return mp.MaxAge < 1 || age <= mp.MaxAge ? QString() : t.strsMasterPasswordExpired;
        if (mp.MinAge < 1 || age >= mp.MinAge) return QString();
        // The remaining time is rounded to whole days for the message: MinAge 5 and an age of 1.2
        // leave 3.8, shown as 4. The comparison above uses the unrounded age.
        const int64_t days = int64_t(std::nearbyint(mp.MinAge - age));
        return FormatD(ChooseCountForms(t.strsMasterPasswordMinAge, {days}), {days});
    }
    case pfLocationLocal: return location(l.local);
    case pfLocationInternet: return location(l.Internet);
    case pfLocationServer: return location(l.FLServer);
    case pfLocationUSB: return location(l.USB);
    case pfLocationDropbox: return location(l.Dropbox);
    case pfLocationGDrive: return location(l.GDrive);
    case pfLocationOneDrive: return location(l.OneDrive);
    case pfLocationBox: return location(l.Box);
    case pfLocationHiDrive: return location(l.HiDrive);
    case pfLocationOneDrive4B: return location(l.OneDrive4B);
    // A feature code without a case here is permitted, so a new restriction takes effect only once
    // it has its own case.
    default: return QString();
    }
}

namespace {

// These are the features that CheckFeature enforces even while no policy is active.
bool IsMasterPasswordFeature(uint32_t feature)
{
    return feature == pfMasterPassword || feature == pfMasterPasswordMaxAge || feature == pfMasterPasswordMinAge;
}

} // namespace

// Returning normally means the feature is permitted. A refusal is shown to the user here and then
// ends in EAbort, so callers call this before they start the action and need no message of their
// own.
void TPolicyContainer::CheckFeature(uint32_t feature, const TPolicyCheckArgs& args)
{
    // Without a policy every location and action is open, but the master-password rules the
    // options show (their initial values or what the user set there) are still the rules.
    if (!Active && !IsMasterPasswordFeature(feature)) return;
    QString denial;
    try {
        denial = Evaluate(feature, args);
    } catch (const EAbort&) {
        // Has to come before the Exception handler, so that an abort passes through silently
        // instead of being shown as a denial.
        throw;
    } catch (const Exception& e) {
        // This also covers unexpected failures: when a rule cannot be evaluated, the error becomes
        // the denial and the feature is refused rather than let through.
        denial = e.Message();
    } catch (const std::exception& e) {
        denial = QString::fromUtf8(e.what());
    }
    if (denial.isEmpty()) return;
    ShowDenial(PolicyTexts().strsTitle, denial);
    // The user has already been told the reason, so the exception carries no text.
    throw EAbort();
}

// ---------------------------------------------------------------------------------------------
// Global policy

TPolicyContainer& LocalPolicy()
{
    // Built on first use and kept until the program ends, so the reference may be held. Loading
    // and replacing a policy change this object in place.
    static TPolicyContainer policy;
    return policy;
}

bool IsFileLocationAllowed(TFileLocation location)
{
    const TPolicyContainer& p = LocalPolicy();
    // An inactive policy restricts no location, whatever its flags say.
    if (!p.Active) return true;
    const TAllowedLocations& l = *p.AllowedLocations;
    switch (location) {
    case flLocal: return l.local;
    case flUSB: return l.USB;
    case flInternet: return l.Internet;
    case flDropbox: return l.Dropbox;
    case flGoogleDrive: return l.GDrive;
    // Both OneDrive variants share this location value, so permission for either one is enough.
    // IsLocationIdAllowed tells them apart by the ids 279 and 282.
    case flOneDrive: return l.OneDrive || l.OneDrive4B;
    case flBoxNet: return l.Box;
    case flHiDrive: return l.HiDrive;
    default: return true; // the server is guarded through pfLocationServer
    }
}

// The same decision as IsFileLocationAllowed, but by numeric id. Ids that are not listed pass, so
// a new storage location needs a case in both functions and in Evaluate to be governed by the
// policy.
bool IsLocationIdAllowed(uint32_t locationId)
{
    const TPolicyContainer& p = LocalPolicy();
    if (!p.Active) return true;
    const TAllowedLocations& l = *p.AllowedLocations;
    switch (locationId) {
    case 273: return l.local;
    case 276: return l.Internet;
    case 277: return l.Dropbox;
    case 278: return l.GDrive;
    case 279: return l.OneDrive;
    case 280: return l.Box;
    case 281: return l.HiDrive;
    case 282: return l.OneDrive4B;
    default: return true;
    }
}

QString LocalPolicyFileName(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("/Data/default.localpolicy");
}

QString ExpectedPolicyToken()
{
    // Ties a policy to its place: a portable copy to the drive it runs from, an installed one to
    // the user account. LoadLocalPolicy compares the stored token with this kind of value, so a
    // policy file brought from another drive or account is not adopted.
    return IsPortable() ? GetProgramDriveSerial() : GetUserSidString();
}

void LoadLocalPolicy(const QString& dataFolder, const QString& expectedToken)
{
    TPolicyContainer& global = LocalPolicy();
    const QString fileName = LocalPolicyFileName(dataFolder);
    // No policy file, no policy: a fresh installation opens local databases.
    if (!QFileInfo::exists(fileName)) return;
    // Switched on before the file is read, so a file that exists but turns out unusable leaves the
    // restrictions in force instead of opening everything.
    global.Active = true;
    TPolicyContainer loaded;
    loaded.Token = expectedToken;
    // Read into a separate container, so the global policy takes over values only after the file
    // was readable and its token fitted.
    if (loaded.LoadFromFile(fileName) && loaded.UnreadableFile().isEmpty() && loaded.CheckToken(expectedToken)) {
        // This also takes over Active from the file, so a valid policy that is stored as inactive
        // undoes the switch above.
        global.Assign(loaded);
    } else {
        // A policy that cannot be trusted stands as the initial one, not as the user's own rules.
        global.MasterPassword->Assign(TMasterPasswordPolicy());
        // With Active still set, this refuses local files until a valid policy has been loaded or
        // received.
        global.AllowedLocations->local = false;
    }
    // A later save of the global policy keeps the unreadable file beside itself first.
    global.SetUnreadableFile(loaded.UnreadableFile());
    ReportUnreadableSettingsFile(loaded.UnreadableFile());
}

void ReplaceLocalPolicy(const QByteArray& data)
{
    // QBuffer needs a modifiable byte array and does not own it. The copy is declared before the
    // stream, so it outlives it.
    QByteArray copy = data;
    QBuffer stream(&copy);
    stream.open(QIODevice::ReadOnly);
    TPolicyContainer received;
    received.LoadFromStream(stream);
    // Reached only when the whole stream was parsed; if reading throws, the policy in force stays
    // untouched. The change is in memory only, and SaveLocalPolicy has to be called for it to last
    // beyond this run.
    LocalPolicy().Assign(received);
}

void SaveLocalPolicy(const QString& dataFolder)
{
    const QString fileName = LocalPolicyFileName(dataFolder);
    // The folder has to exist before the file is written; on a fresh installation it may not be
    // there yet.
    fl::EnsurePrivateDirectory(QFileInfo(fileName).absolutePath());
    LocalPolicy().SaveToFile(fileName);
}

namespace {

// Presents the option part of the global policy through the IOptionsPolicy interface, so code that
// works with options needs no knowledge of TPolicyContainer.
class TLocalOptionsPolicy final : public IOptionsPolicy {
public:
    // Asked from the global policy at each call, so a policy loaded or replaced later counts at
    // once.
    bool Active() const override { return LocalPolicy().Active; }
    TOptionsPolicyValues OptionsPolicy() const override
    {
        const TOptionsPolicy& o = *LocalPolicy().OptionsPolicy;
        // The result is a snapshot that does not follow later policy changes, so callers should
        // fetch it anew. An option added to TOptionsPolicy reaches users of this interface only
        // when it is copied here too.
        TOptionsPolicyValues v;
        v.UseLastFileAtStart = o.UseLastFileAtStart;
        v.StoreMRU = o.StoreMRU;
        v.CloseSessionChange = o.CloseSessionChange;
        v.CloseSuspend = o.CloseSuspend;
        v.CloseAutoMinimize = o.CloseAutoMinimize;
        v.CloseOnMinimize = o.CloseOnMinimize;
        v.ClipCMA = o.ClipCMA;
        v.AutoSave = o.AutoSave;
        v.BackupOnSave = o.BackupOnSave;
        v.BackupOnOpen = o.BackupOnOpen;
        v.AutoDeleteISFile = o.AutoDeleteISFile;
        v.StoreServerFile = o.StoreServerFile;
        v.CloseIdle = o.CloseIdle;
        v.ClipDel = o.ClipDel;
        v.Expiration = o.Expiration;
        v.UpdateMode = o.UpdateMode;
        v.DefaultAuthMode = o.DefaultAuthMode;
        v.InternetProtocol = o.InternetProtocol;
        v.LogonFormat = o.LogonFormat;
        v.NumberOfBackups = o.NumberOfBackups;
        v.UpdateInterval = o.UpdateInterval;
        v.DefDomain = o.DefDomain;
        v.DefUpnSuffix = o.DefUpnSuffix;
        return v;
    }
};

} // namespace

const IOptionsPolicy& LocalOptionsPolicy()
{
    // The adapter has no state of its own, so one constant instance serves all callers.
    static const TLocalOptionsPolicy adapter;
    return adapter;
}
