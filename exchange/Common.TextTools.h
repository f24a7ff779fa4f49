#pragma once
#include <QString>

// S with every occurrence of Marker, compared without regard to case, replaced by CR LF.
QString ReplaceLineBreaks(const QString& S, const QString& Marker);
