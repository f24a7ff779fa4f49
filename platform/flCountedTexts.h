#pragma once
// The texts the program fills with counts, by section and identifier: only their count choices
// are read (see docs/language-file.md), so each of them holds one in every language.
#include <QString>

#include <vector>

struct TCountedText {
    const char* Section;
    const char* Id;
};
const std::vector<TCountedText>& CountedTexts();
bool IsCountedText(const QString& section, const QString& id);
