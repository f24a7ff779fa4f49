// The language file (".sib") on arbitrary bytes, through the parser the dispatcher loads a file
// with: it parses into texts or raises our Exception.
#include "FuzzSupport.h"
#include "services/flLangTexts.h"

FL_FUZZ_TARGET(language)
{
    const QByteArray bytes = fl::fuzz::Bytes(data, size);
    try {
        const TLangDispatcher::TFileData parsed = TLangDispatcher::ParseLanguageFile(bytes);
        for (const auto& language : parsed.Texts)
            for (const auto& form : language)
                for (const QString& text : form) (void)text.size();
    } catch (const Exception&) {
    }
    return 0;
}
