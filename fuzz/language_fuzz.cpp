// The language file (".sib") on arbitrary bytes, through the parser the dispatcher loads a file
// with: it parses into texts or raises our Exception.
#include "FuzzSupport.h"
#include "services/_langman.h"

FL_FUZZ_TARGET(language)
{
    const QByteArray bytes = fl::fuzz::Bytes(data, size);
    try {
        const TLangDispatcher::TFileData parsed = TLangDispatcher::ParseLanguageFile(bytes);
        for (auto form = parsed.cbegin(); form != parsed.cend(); ++form)
            for (auto text = form->cbegin(); text != form->cend(); ++text) (void)text->at(0).size();
    } catch (const Exception&) {
    }
    return 0;
}
