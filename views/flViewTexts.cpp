/*
 * Looks up view texts in one table made on first use; empty shared texts fall back to English.
 */
#include "views/flViewTexts.h"


TLangTexts& MainViewTexts()
{
    // Never deleted, so the reference stays valid even during static destruction.
    static TLangTexts* texts = new TLangTexts(QStringLiteral("TMainViewContent"), &LangDispatcher());
    return *texts;
}

QString ViewText(const char* id)
{
    return MainViewTexts().Tx(QString::fromLatin1(id));
}

#include "model/flInfoItems.h"
#include "shell/flMainFrame.h"

QString SharedText(const QString& text, const char* english)
{
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}
