#pragma once
// Texts that code outside the forms reads. The data module fills them when it is created and
// whenever the language changes; the main window fills its own (the last block).
#include <QString>
#include <array>
#include <functional>

struct TGlobalTexts {
    QString strSNoOpenDatabases, strSMin, strs2FASecret, strsWelcome, strsUnknown, strsPasskey, strsCustom,
        strsCertificate, strsOther, strSPartnerID, strSFileTransfer, strSRemoteControl, strsRDP,
        strsLocationDisabled, strsTitle, strsDocument, strsClipbrdEmpties, strsCopiedToClipbrd, strSLastAccessed,
        strsInformation, strsIdentity, strsLicense, strsCreditCard, strsAlways, strsOften, strsFrequently,
        strsOccasionally, strsRarely, strSType, strsECCard, strsEncryptedFile, strsUsageFrequency,
        strsPolicyWarning, strsMarkAsSafe, strsMasterPasswordExpired, strsMasterPasswordMinAge,
        strsMasterPasswordNotMeet, strsMasterPasswordMinLength, strsMasterPasswordMustInclude,
        strsMasterPasswordMustInclude2, strsMasterPasswordLows, strsMasterPasswordCaps, strsMasterPasswordNumerals,
        strsMasterPasswordSpecials, strsMasterPasswordHistory, strsMasterPasswordMeetCompexity,
        strsFeatureDisabled, strsExpiredOn, strsNever, strsKeyboard, strsClipbordII, strsClipbordI,
        strSWaitingForUSB;
    // Texts of the main window (it fills them when it is created and when the language changes).
    QString strSPassword, strSGroup, strSMyPasswords;
    // Field captions of the main window (user name, password, URL, comments, importance, expiry
    // date, category, tags), in TFieldKind order from fkUser.
    std::array<QString, 8> FieldKindCaptions;
};

// What readers see.
const TGlobalTexts& GlobalTexts();
// For the code that fills them (the data module, the main window, tests).
TGlobalTexts& EditGlobalTexts();

// Fills the data module's texts (all but the main window's) by their identifiers.
void FillGlobalTexts(const std::function<QString(const QString& id)>& text);
