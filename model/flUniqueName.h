#pragma once
// Names made unique within a list.
#include <QString>

// The name itself when taken(name) is false, else the first free "name (n)" from n = 2 on.
template <class Taken>
QString UniqueName(const QString& name, Taken taken)
{
    if (!taken(name))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}
