#pragma once
// The database view's own texts by identifier (section TMainViewContent of the language data).
#include <QString>

class TLangTexts;

TLangTexts& MainViewTexts();
// The text of an identifier in the active language; the identifier itself when it has none.
QString ViewText(const char* id);

class TInfo2Item;
// A shared text of the main window, or the English text until the main window has loaded them.
QString SharedText(const QString& text, const char* english);
// EntryImportanceText lives with the other shared entry texts.
#include "shell/flEntryDisplayTexts.h"
