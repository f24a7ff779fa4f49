/*
 * Turns a marker text into line breaks, leaving the text alone when the marker is empty.
 */
#include "exchange/Common.TextTools.h"

QString ReplaceLineBreaks(const QString& S, const QString& Marker)
{
    if (Marker.isEmpty())
        return S;
    QString result = S;
    result.replace(Marker, QStringLiteral("\r\n"), Qt::CaseInsensitive);
    return result;
}
