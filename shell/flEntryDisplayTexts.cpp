#include "shell/flEntryDisplayTexts.h"

#include "model/flInfoItems.h"
#include "shell/flMainFrame.h"

QString EntryImportanceText(const TInfo2Item& entry)
{
    if (entry.Expired())
        return LangText("TfrmMain", "strSExpired");
    switch (entry.Importance()) {
    case 0: return LangText("TfrmMain", "strSHigh");
    case 1: return LangText("TfrmMain", "strSMedium");
    case 2: return LangText("TfrmMain", "strSLow");
    default: return QString::number(entry.Importance());
    }
}

QString AutoCompleteMethodText(const TInfo2Item& entry)
{
    switch (entry.GetACM()) {
    case acCP1: return LangText("TdmStorage", "strsClipbordI");
    case acCP2: return LangText("TdmStorage", "strsClipbordII");
    case acKbd: return LangText("TdmStorage", "strsKeyboard");
    case acObf: return LangText("flEntryDisplayTexts", "txtObfuscation");
    case acWM1: return LangText("flEntryDisplayTexts", "txtWindowsMessaging");
    default: return QString();
    }
}
