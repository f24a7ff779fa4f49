#pragma once
#include <QString>

// The plain text of an RTF document: paragraphs and line breaks become CR LF, tabs stay tabs,
// "\'hh" bytes are read in the ANSI code page and "\uN" as UTF-16 units; font tables, pictures
// and other destinations are left out. A text that is no RTF is returned as it stands.
QString RtfToPlainText(const QString& rtf);
