#pragma once
// Texts with "%s", "%d", "%f" (two decimals, the locale's separator), "%.Nf", "%x" and "%%"
// filled from a list of values, the way the program's message texts are written. Language files
// come from outside, so a directive without a fitting value stays in the text as it is instead
// of failing or reading past the list.
#include <QString>
#include <QVariant>
#include <initializer_list>

namespace fl {

QString Format(const QString& pattern, std::initializer_list<QVariant> args);

} // namespace fl
