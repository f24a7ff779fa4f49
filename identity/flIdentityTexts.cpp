#include "identity/flIdentityTexts.h"

namespace fl::identity {

namespace {
TTextLookup GLookup = nullptr;
}

void SetTextLookup(TTextLookup lookup) { GLookup = lookup; }

QString Text(const char* id, const char* english)
{
    if (GLookup) {
        const QString text = GLookup(id);
        // The lookup gives the identifier itself when it has no text.
        if (!text.isEmpty() && text != QLatin1String(id)) return text;
    }
    return QString::fromUtf8(english);
}

} // namespace fl::identity
