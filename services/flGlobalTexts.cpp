/*
 * Keeps one set of translated texts for the whole program. A table pairs each identifier with the
 * member that holds its text, and FillGlobalTexts walks it, asking the caller's function for each
 * text. Readers and writers reach the same object, through a const and a plain reference, so a
 * refill after a language change shows at the next read.
 */
#include "services/flGlobalTexts.h"

#include <iterator>

namespace {

// The members are overwritten in place, so a reference to this object stays good across refills. A
// copied QString keeps the old language.
TGlobalTexts GTexts;

// Target is a pointer to member, not an address: it picks a field and is joined with GTexts only
// when the text is stored.
struct TGlobalText {
    const char* Id;
    QString TGlobalTexts::*Target;
};
// A member without a row is left alone by FillGlobalTexts, which is how the main window's texts
// stay out of it.
const TGlobalText DataModuleTexts[] = {
    {"strSNoOpenDatabases", &TGlobalTexts::strSNoOpenDatabases}, {"strSMin", &TGlobalTexts::strSMin}, {"strs2FASecret", &TGlobalTexts::strs2FASecret},
    {"strsWelcome", &TGlobalTexts::strsWelcome}, {"strsUnknown", &TGlobalTexts::strsUnknown}, {"strsPasskey", &TGlobalTexts::strsPasskey},
    {"strsCustom", &TGlobalTexts::strsCustom}, {"strsCertificate", &TGlobalTexts::strsCertificate}, {"strsOther", &TGlobalTexts::strsOther},
    {"strSPartnerID", &TGlobalTexts::strSPartnerID}, {"strSFileTransfer", &TGlobalTexts::strSFileTransfer},
    {"strSRemoteControl", &TGlobalTexts::strSRemoteControl}, {"strsRDP", &TGlobalTexts::strsRDP},
    {"strsLocationDisabled", &TGlobalTexts::strsLocationDisabled}, {"strsTitle", &TGlobalTexts::strsTitle}, {"strsDocument", &TGlobalTexts::strsDocument},
    {"strsClipbrdEmpties", &TGlobalTexts::strsClipbrdEmpties}, {"strsCopiedToClipbrd", &TGlobalTexts::strsCopiedToClipbrd},
    {"strSLastAccessed", &TGlobalTexts::strSLastAccessed}, {"strsInformation", &TGlobalTexts::strsInformation},
    {"strsIdentity", &TGlobalTexts::strsIdentity}, {"strsLicense", &TGlobalTexts::strsLicense}, {"strsCreditCard", &TGlobalTexts::strsCreditCard},
    {"strsAlways", &TGlobalTexts::strsAlways}, {"strsOften", &TGlobalTexts::strsOften}, {"strsFrequently", &TGlobalTexts::strsFrequently},
    {"strsOccasionally", &TGlobalTexts::strsOccasionally}, {"strsRarely", &TGlobalTexts::strsRarely}, {"strSType", &TGlobalTexts::strSType},
    {"strsECCard", &TGlobalTexts::strsECCard}, {"strsEncryptedFile", &TGlobalTexts::strsEncryptedFile},
    {"strsUsageFrequency", &TGlobalTexts::strsUsageFrequency}, {"strsPolicyWarning", &TGlobalTexts::strsPolicyWarning},
    {"strsMarkAsSafe", &TGlobalTexts::strsMarkAsSafe}, {"strsMasterPasswordExpired", &TGlobalTexts::strsMasterPasswordExpired},
    {"strsMasterPasswordMinAge", &TGlobalTexts::strsMasterPasswordMinAge},
    {"strsMasterPasswordNotMeet", &TGlobalTexts::strsMasterPasswordNotMeet},
    {"strsMasterPasswordMinLength", &TGlobalTexts::strsMasterPasswordMinLength},
    {"strsMasterPasswordMustInclude", &TGlobalTexts::strsMasterPasswordMustInclude},
    {"strsMasterPasswordMustInclude2", &TGlobalTexts::strsMasterPasswordMustInclude2},
    {"strsMasterPasswordLows", &TGlobalTexts::strsMasterPasswordLows}, {"strsMasterPasswordCaps", &TGlobalTexts::strsMasterPasswordCaps},
    {"strsMasterPasswordNumerals", &TGlobalTexts::strsMasterPasswordNumerals},
    {"strsMasterPasswordSpecials", &TGlobalTexts::strsMasterPasswordSpecials},
    {"strsMasterPasswordHistory", &TGlobalTexts::strsMasterPasswordHistory},
    {"strsMasterPasswordMeetCompexity", &TGlobalTexts::strsMasterPasswordMeetCompexity},
    {"strsFeatureDisabled", &TGlobalTexts::strsFeatureDisabled}, {"strsExpiredOn", &TGlobalTexts::strsExpiredOn}, {"strsNever", &TGlobalTexts::strsNever},
    {"strsKeyboard", &TGlobalTexts::strsKeyboard}, {"strsClipbordII", &TGlobalTexts::strsClipbordII}, {"strsClipbordI", &TGlobalTexts::strsClipbordI},
    {"strSWaitingForUSB", &TGlobalTexts::strSWaitingForUSB},
};
// Stops the build when a row is added or dropped without changing the number. It checks the count
// only, not that an identifier stands beside its own member.
static_assert(std::size(DataModuleTexts) == 53);

} // namespace

const TGlobalTexts& GlobalTexts() { return GTexts; }
TGlobalTexts& EditGlobalTexts() { return GTexts; }

// The function is called once per row, in table order, and must not be empty. Whatever it returns
// replaces the old text, even an empty string.
void FillGlobalTexts(const std::function<QString(const QString& id)>& text)
{
    for (const TGlobalText& g : DataModuleTexts)
        GTexts.*g.Target = text(QString::fromLatin1(g.Id));
}
