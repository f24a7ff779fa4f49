#include "views/flViewTexts.h"


TLangTexts& MainViewTexts()
{
    static TLangTexts* texts = new TLangTexts(QStringLiteral("TMainViewContent"), &LangDispatcher());
    return *texts;
}

QString ViewText(const char* id)
{
    const QString key = QString::fromLatin1(id);
    const QString text = MainViewTexts().GetTextOrDefault(key);
    return text.isEmpty() ? key : text;
}

#include "model/flInfoItems.h"
#include "shell/flMainFrame.h"

QString SharedText(const QString& text, const char* english)
{
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}
