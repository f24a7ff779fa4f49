// The data module's own texts, English first. The other languages fall back to English text by
// text until they are written here or given by a language file.
#include "services/_langman.h"

namespace {

// One row of the table below. Both members point to string literals, which live as long as the
// program, so a row owns nothing and needs no cleanup. QString objects are made only when
// FillDataModuleTexts runs.
struct TTextRow {
    // The key by which code asks for the text, for example IDS_26 in both rights tables of the
    // access checks. Renaming an id here means changing each place that names it. It is read as
    // Latin-1, so keep it to plain ASCII.
    const char* Id;
    // Read as UTF-8, so a character outside ASCII must be stored in that encoding. Many texts are
    // templates: %s, %d and %f are filled by the caller's arguments in order, and %% stands for a
    // percent sign. Rewording must keep the number, order and kind of the placeholders. For
    // example, IDS_95 gets the server name, so "keep1" appears between its quotes, and IDS_152
    // gets the port as an integer, so 123 gives "on port 123."
    const char* English;
};

// Rows are grouped by use, not sorted, and the numbering has gaps; nothing here depends on the
// position of a row. A long text is split into adjacent literals that the compiler joins without a
// separator, so each piece must end with its own space, as "the original " does in IDS_70. Some
// texts are parts of a larger message: IDS_153 ends with a colon because the runtime box puts the
// link on the next line. IDS_29 serves several rights, so its wording must stay general. Some
// warnings have only a Title row.
const TTextRow ModuleTexts[] = {
    // colour names of PopulateColorBox
    {"IDS_3", "Select..."}, {"IDS_4", "Black"}, {"IDS_5", "Maroon"}, {"IDS_6", "Green"}, {"IDS_7", "Olive"},
    {"IDS_8", "Navy"}, {"IDS_9", "Purple"}, {"IDS_10", "Teal"}, {"IDS_11", "Gray"}, {"IDS_12", "Silver"},
    {"IDS_13", "Red"}, {"IDS_14", "Lime"}, {"IDS_15", "Yellow"}, {"IDS_16", "Blue"}, {"IDS_17", "Fuchsia"},
    {"IDS_18", "Aqua"}, {"IDS_19", "White"}, {"IDS_20", "Money Green"}, {"IDS_21", "Sky Blue"},
    {"IDS_22", "Cream"}, {"IDS_23", "Medium Gray"},
    // durations of SecsToString
    {"IDS_24", "year(s)"}, {"IDS_24a", "years"}, {"IDS_35", "nonillion years"}, {"IDS_36", "octillion years"},
    {"IDS_37", "septillion years"}, {"IDS_38", "sextillion years"}, {"IDS_39", "quintillion years"},
    {"IDS_40", "quadrillion years"}, {"IDS_41", "trillion years"}, {"IDS_42", "billion years"},
    {"IDS_43", "million years"}, {"IDS_44", "thousand years"}, {"IDS_46", "month(s)"}, {"IDS_47", "day(s)"},
    {"IDS_48", "hour(s)"}, {"IDS_49", "minute(s)"}, {"IDS_50", "second(s)"}, {"IDS_51", "< 1 second"},
    // access checks
    {"IDS_25", "Reading of passwords is disabled."},
    {"IDS_25A", "Access to the entry is disabled."},
    {"IDS_26", "Modifying of existing entries is disabled."},
    {"IDS_27", "Adding of new entries is disabled."},
    {"IDS_28", "Deleting of entries is disabled."},
    {"IDS_29", "This feature is disabled in Ferrolock Keep Enterprise Server."},
    {"IDS_32", "Printing of entries is disabled in Ferrolock Keep Enterprise Server."},
    {"IDS_33", "Export of entries is disabled in Ferrolock Keep Enterprise Server."},
    {"IDS_34", "Saving the database is disabled in Ferrolock Keep Enterprise Server."},
    {"IDS_45", "Synchronizing of the database was disabled on the Ferrolock Keep Enterprise Server."},
    {"IDS_95", "An active connection to Ferrolock Keep Server at \"%s\" is required to access this entry."},
    {"IDS_96", "Agree"},
    {"IDS_97", "Warning"},
    {"IDS_103", "Service is currently unavailable."},
    {"IDS_104", "Congratulations! Your password is not found in the current Pwned list."},
    {"IDS_105", "Warning! Your password appeared %d times in the current Pwned lists."},
    {"IDS_150", "Reference entry not found."},
    {"IDS_151", "The database expiration time could not be validated."},
    {"IDS_152", "Make sure you are connected to the Internet and your firewall allows UDP connections on port %d."},
    // sizes, strength, quality
    {"IDS_54", "%f GB"}, {"IDS_55", "%f MB"}, {"IDS_56", "%f KB"}, {"IDS_57", "%d Bytes"},
    {"IDS_61", "Length: %d chars; Entropy: %d bits; Dictionary similarity: %f %%"},
    {"IDS_84", "Weak"}, {"IDS_85", "Very weak"}, {"IDS_86", "Good"}, {"IDS_87", "Strong"},
    {"IDS_88", "Very strong"}, {"IDS_89", "Unknown"},
    // certificate chain errors
    {"IDS_63", "This certificate is not time valid."},
    {"IDS_64", "This certificate is not time nested."},
    {"IDS_65", "Trust for this certificate has been revoked."},
    {"IDS_66", "The certificate does not have a valid signature."},
    {"IDS_67", "The certificate is not valid for its proposed usage."},
    {"IDS_68", "The certificate is based on an untrusted root."},
    {"IDS_69", "The revocation status of the certificate is unknown."},
    {"IDS_70", "One of the certificates in the chain was issued by a certification authority that the original "
               "certificate had certified."},
    {"IDS_71", "No error found for this certificate."},
    // launching
    {"IDS_90", "Ferrolock Keep wants to open an unknown program or document."},
    {"IDS_92", "Do not show me the warning for this location again"},
    {"IDS_93", "Allow"},
    {"IDS_94", "Do not allow"},
    // built-in browser engine
    {"IDS_147", "Microsoft Edge WebView2 Runtime Required"},
    {"IDS_149", "This authentication requires the Microsoft Edge WebView2 Runtime."},
    {"IDS_153", "Please download and install it from:"},
    // messages
    {"txtSettingsInFile", "These settings are stored in the database and not in the global program options! In "
                          "order to keep these settings, please make sure you save your database."},
    {"ids_Information", "Information"},
    {"txtUnreadableSettingsTitle", "A settings file could not be read."},
    {"txtUnreadableSettings", "The file \"%s\" is damaged or cannot be read, so the program starts without its "
                              "content. Nothing is lost: before the settings are saved, the file is kept unchanged "
                              "beside itself as \"%s\"."},
    {"txtErrorOpeningFile", "Cannot load the key file \"%s\"."},
    {"txtErrorSavingFile", "Cannot save the key file \"%s\"."},
    {"txtError", "Error: %s"},
    // global texts of UpdateStrings
    {"strSNoOpenDatabases", "No open databases"},
    {"strSMin", "min"},
    {"strs2FASecret", "2FA Secret"},
    {"strsWelcome", "Welcome"},
    {"strsUnknown", "Unknown"},
    {"strsPasskey", "Passkey"},
    {"strsCustom", "Custom"},
    {"strsCertificate", "Certificate"},
    {"strsOther", "Other"},
    {"strSPartnerID", "Partner ID"},
    {"strSFileTransfer", "File Transfer"},
    {"strSRemoteControl", "Remote Control"},
    {"strsRDP", "Remote Desktop Connection"},
    {"strsLocationDisabled", "This storage location is disabled."},
    {"strsTitle", "Ferrolock Keep - Local Policy"},
    {"strsDocument", "Document"},
    {"strsClipbrdEmpties", "It will be deleted in %d seconds."},
    {"strsCopiedToClipbrd", "%s copied into clipboard."},
    {"strSLastAccessed", "Last accessed"},
    {"strsInformation", "Information"},
    {"strsIdentity", "Identity"},
    {"strsLicense", "Software License"},
    {"strsCreditCard", "Credit Card"},
    {"strsAlways", "Always"},
    {"strsOften", "Often"},
    {"strsFrequently", "Frequently"},
    {"strsOccasionally", "Occasionally"},
    {"strsRarely", "Rarely"},
    {"strSType", "Type"},
    {"strsECCard", "Banking"},
    {"strsEncryptedFile", "Encrypted File"},
    {"strsUsageFrequency", "Usage frequency"},
    {"strsPolicyWarning", "This action is restricted by the policy."},
    {"strsMarkAsSafe", "Mark as safe"},
    {"strsMasterPasswordExpired",
     "Your master password has expired. Please change the master password in the next dialog box."},
    {"strsMasterPasswordMinAge", "You will be able to change the authentication settings in %d day(s)."},
    {"strsMasterPasswordNotMeet", "The password you entered does not comply with the Master Password Policy. Please "
                                  "choose another password that meets the following criteria:"},
    {"strsMasterPasswordMinLength", "- it contains at least %d symbols;"},
    {"strsMasterPasswordMustInclude", "- it includes at least %d of the following %d groups of characters:"},
    {"strsMasterPasswordMustInclude2", "- it includes the following groups of characters:"},
    {"strsMasterPasswordLows", "  - Lowercase letters (a-z)"},
    {"strsMasterPasswordCaps", "  - UPPERCASE letters (A-Z)"},
    {"strsMasterPasswordNumerals", "  - Numerals (0-9)"},
    {"strsMasterPasswordSpecials", "  - Special symbols (&, !, #, ...)"},
    {"strsMasterPasswordHistory", "- it must not be identical to %d recently used master passwords;"},
    {"strsMasterPasswordMeetCompexity", "- it meets the complexity requirements;"},
    {"strsFeatureDisabled", "This feature is disabled."},
    {"strsExpiredOn", "Expired on %s"},
    {"strsNever", "Never"},
    {"strsKeyboard", "Keyboard"},
    {"strsClipbordII", "Clipboard (two steps)"},
    {"strsClipbordI", "Clipboard"},
    {"strSWaitingForUSB", "Waiting for the USB drive..."},
    // names of the standard fields of each kind
    {"IDS_CardType", "Card"}, {"IDS_CardHolder", "Card Holder"}, {"IDS_CardNumber", "Card Number"},
    {"IDS_CardExpires", "Expires on"}, {"IDS_CardCode", "Security Code"}, {"IDS_CardPhone", "Service Phone"},
    {"IDS_CardURL", "Service URL"}, {"IDS_CardAdditionalCode", "Additional Code"},
    {"IDS_CardAdditionalInfo", "Additional Information"}, {"IDS_CardPIN", "PIN"},
    {"IDS_LicenseProduct", "Product"}, {"IDS_LicenseVersion", "Version"}, {"IDS_LicenseName", "Registered Name"},
    {"IDS_LicenseKey", "License Key"}, {"IDS_LicenseAdditionalKey", "Additional Key"},
    {"IDS_LicenseURL", "Download URL"}, {"IDS_LicenseUserName", "User Name"}, {"IDS_LicensePassword", "Password"},
    {"IDS_LicensePurchaseDate", "Purchase Date"}, {"IDS_LicenseOrderNumber", "Order Number"},
    {"IDS_LicenseEmail", "Email Address"}, {"IDS_LicenseExpires", "Expires"},
    {"IDS_IdentityName", "Account Name/ID"}, {"IDS_IdentityEmail", "Email Address"},
    {"IDS_IdentityFirstName", "First Name"}, {"IDS_IdentityLastName", "Last Name"}, {"IDS_IdentityCompany", "Company"},
    {"IDS_IdentityAddress1", "Street"}, {"IDS_IdentityAddress2", "Address 2"}, {"IDS_IdentityCity", "City"},
    {"IDS_IdentityState", "State (Province)"}, {"IDS_IdentityZIP", "ZIP"}, {"IDS_IdentityCountry", "Country"},
    {"IDS_IdentityPhone", "Phone"}, {"IDS_IdentityWebsite", "Website"}, {"IDS_IdentityBirthDate", "Birth Date"},
    {"IDS_IdentityMobile", "Mobile"}, {"IDS_IdentityFax", "Fax"}, {"IDS_IdentityHouseNumber", "House Number"},
    {"IDS_InformationText", "Content"},
    {"IDS_ECHolder", "Account Holder"}, {"IDS_ECAccountNumber", "Account Number"}, {"IDS_ECBLZ", "Bank Code Number"},
    {"IDS_ECBankName", "Bank Name"}, {"IDS_ECBIC", "BIC"}, {"IDS_ECIBAN", "IBAN"}, {"IDS_ECCardNumber", "Card Number"},
    {"IDS_ECPhone", "Service Phone"}, {"IDS_ECLegitimacyID", "Legitimacy ID"}, {"IDS_ECPIN", "PIN"},
    // stored warnings (titles, texts, descriptions)
    {"Warning0.Title", "No database is loaded."},
    {"Warning0.Text", "Click here in order to create a new or open an existing database."},
    {"Warning1.Title", "Weak Password."},
    {"Warning1.Text", "The master password you have entered is very weak. We highly recommend to you use a stronger "
                      "password."},
    {"Warning1.Description", "Weak master password."},
    {"Warning1.LearnMoreText", "Click here for tips on creating strong passwords!"},
    {"Warning2.Title", "FTP Security."},
    {"Warning2.Text", "If your server supports Secure FTP (SFTP) protocol, use SFTP instead of FTP."},
    {"Warning2.Description", "Recommendation to use secure FTP protocol."},
    {"Warning3.Title", "You are about to save the attachment on disk and open it with an associated program."},
    {"Warning3.Text", "The extracted file will remain on the disk in unprotected form. Do not forget to delete the "
                      "file from the disk when you have finished using it!"},
    {"Warning3.Description", "Extraction of encrypted data on disk."},
    {"Warning4.Title", "Weak Master Password."},
    {"Warning4.Text", "Your database is encrypted with a weak master password. We highly recommend that you use a "
                      "stronger password.\r\n\r\nTo change the master password, click on Database/DB Properties and "
                      "then 'Authentication/Change...'."},
    {"Warning4.Description", "Weak master password."},
    {"Warning4.LearnMoreText", "Click here for tips on creating strong passwords!"},
    {"Warning5.Title", "Too many password entries in the root folder."},
    {"Warning5.Text", "Most of your password entries are stored in the root folder. For better program performance, "
                      "we recommend organizing them into several sub-folders."},
    {"Warning5.Description", "Too many entries in the root folder."},
    {"Warning6.Title", "The database is too large."},
    {"Warning6.Text", "Your database has reached the size of %f MB. For better program performance and easier "
                      "password management, we would recommend to remove obsolete entries, unused icons and "
                      "attachments. \r\n\r\nClick here to start the Clean-up tool."},
    {"Warning6.Description", "The database is too large."},
    {"Warning7.Title", "Data copied to the Clipboard."},
    {"Warning8.Title", "Ferrolock Keep is running in locked state."},
    {"Warning8.Text", "Unlock the program to activate external forms processing."},
    {"Warning9.Title", "Disconnected from Ferrolock Keep Enterprise Server."},
    {"Warning10.Title", "Moving non-empty folders."},
    {"Warning11.Title", "Enterprise Server Offline"},
    {"Warning11.Text", "You are opening the database in offline mode, which means a local copy and not via the "
                       "Enterprise Server. \r\n\r\nContinue?\r\n\r\n<a "
                       "href=\"https://help.ferrolock.example/keep/offline-mode\">What is the offline mode?</a>"},
    {"Warning11.Description", "Switch to offline mode."},
    {"Warning12.Title", "Moving entries to Recycle Bin."},
};

} // namespace

// Writes only the English slot of each id, which is the text the other languages fall back to. The
// caller owns texts, and the table is only read, so the same rows can fill more than one object. A
// new text needs just a new row above; this function stays as it is.
void FillDataModuleTexts(TLangTexts& texts)
{
    // The loop takes its length from the array, so no count or end marker has to be kept up to
    // date. The row IDS_96, for example, becomes a SetText call with "IDS_96", langEnglish and
    // "Agree". The two conversions differ on purpose of content: ids are plain keys, while texts
    // may hold any Unicode character.
    for (const TTextRow& row : ModuleTexts)
        texts.SetText(QString::fromLatin1(row.Id), langEnglish, QString::fromUtf8(row.English));
}
