#include "filetools/flFileToolsTexts.h"

#include "services/_langman.h"

namespace fl {
namespace {

struct TText {
    const char* Id;
    const char* English;
};

// The dialog's translation data (English; a language file may replace them).
const TText kTexts[] = {
    {"ID_USAGE",
     "A valid command identifier and an existing file name must be provided for using the tool.Syntax:flFileTools.exe "
     "<-encrypt|-decrypt|-erase> <FileName>-encrypt: file encryption-decrypt: file decryption-erase: file "
     "erasing<FileName> - file, containing names of the working directory name and files to process."},
    {"ID_FileNotFound", "File %s could not be found."},
    {"ID_WrongDir", "Invalid input file format. Please refer to the program help for input parameters description."},
    {"ID_SizeExceeds", "The total size of the selected files (%f MB) exceeds the limit of %d MB."},
    {"ID_FileExists", "File \"%s\" already exists! Do you want to overwrite it?"},
    {"IDS_0", "%d files could not be erased!"},
    {"IDS_1", "The following file(s) could not be deleted:"},
    {"IDS_3", "%d file(s) have been successfully encrypted."},
    {"IDS_4", "%d file(s) have been successfully decrypted."},
    {"IDS_5", "File \"%s\" is either corrupted or encrypted with a different password. To try a different password, "
              "change it and click Retry."},
    {"IDS_6", "Decryption of \"%s\" failed. %s"},
    {"IDS_7", "Encryption of \"%s\" failed. %s"},
    {"IDS_10", "%d file(s) have been successfully erased."},
    {"IDS_11", "Erasing of \"%s\" failed. %s"},
    {"IDS_12", "Encrypt"},
    {"IDS_13", "Decrypt"},
    {"IDS_14", "Erase"},
    {"IDS_15", "Retry"},
    {"IDS_16", "Close"},
    {"IDS_17", "WARNING!"},
    {"IDS_18", "The password could not be saved in Ferrolock Keep. In order to save the password in Ferrolock Keep, "
               "Ferrolock Keep must be started and a file must be loaded and unlocked."},
    {"IDS_21", "Error creating Self-Decrypting Archive"},
    {"IDS_22", "Could not open file for writing."},
    {"IDS_24", "Could not add resource."},
    {"IDS_25", "Could not write changes to file."},
    {"IDS_36", "Hide"},
    {"IDS_37", "Show"},
    {"IDS_5A", "Hide virtual keyboard"},
    {"IDS_6A", "Show virtual keyboard"},
    {"capEncrypt", "%s - Encrypt"},
    {"capDecrypt", "%s - Decrypt"},
    {"capErase", "%s - Erase"},
    {"capProgress", "%s - Processing..."},
};

TLangTexts& Texts()
{
    static TLangTexts* texts = [] {
        auto* t = new TLangTexts(QStringLiteral("TfrmExternalFiles"), &LangDispatcher());
        for (const TText& x : kTexts) t->SetText(QString::fromLatin1(x.Id), langEnglish, QString::fromUtf8(x.English));
        return t;
    }();
    return *texts;
}

} // namespace

QString FileToolsText(const QString& id)
{
    const QString text = Texts().GetTextOrDefault(id);
    return text.isEmpty() ? id : text;
}

QString FileToolsTitle() { return QStringLiteral("Ferrolock Keep 19"); }

} // namespace fl
