#pragma once
// Small helpers the manager's source files share.
#include <QString>

class QLineEdit;

// The path with one trailing "/" (an empty path stays empty).
QString WithSlash(const QString& path);
// The name holds the filter box's text (without regard to case); an empty box passes everything.
bool ContainsFilter(const QString& name, const QLineEdit* filter);
