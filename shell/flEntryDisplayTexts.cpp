#include "shell/flEntryDisplayTexts.h"

#include "model/flInfoItems.h"
#include "services/_langman.h"
#include "shell/flMainFrame.h"

namespace {
// The translated text, or the English one until the texts are loaded.
QString Shared(const QString& text, const char* english)
{
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}
} // namespace

QString EntryImportanceText(const TInfo2Item& entry)
{
    if (entry.Expired())
        return Shared(strSExpired, "Expired");
    switch (entry.Importance()) {
    case 0: return Shared(strSHigh, "High");
    case 1: return Shared(strSMedium, "Medium");
    case 2: return Shared(strSLow, "Low");
    default: return QString::number(entry.Importance());
    }
}

QString AutoCompleteMethodText(const TInfo2Item& entry)
{
    switch (entry.GetACM()) {
    case acCP1: return Shared(strsClipbordI, "Clipboard I");
    case acCP2: return Shared(strsClipbordII, "Clipboard II");
    case acKbd: return Shared(strsKeyboard, "Keyboard");
    case acObf: return QStringLiteral("Obfuscation");
    case acWM1: return QStringLiteral("Windows Messaging I");
    default: return QString();
    }
}
