#pragma once
// The messages of the identity code in the program's language. The identity code links no
// language data of its own: the program registers its text lookup (the section
// "TIdentityTexts" of its language data), and until then, or where the lookup has no text, the
// English text given here stands.
#include <QString>

namespace fl::identity {

using TTextLookup = QString (*)(const char* id);
void SetTextLookup(TTextLookup lookup);
// The text of the identifier in the program's language; english without a lookup.
QString Text(const char* id, const char* english);

} // namespace fl::identity
