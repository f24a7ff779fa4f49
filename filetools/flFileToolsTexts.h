#pragma once
// The texts of the file tools program by identifier; a missing identifier shows itself.
#include <QString>

namespace fl {

QString FileToolsText(const QString& id);
// The program's title, "Ferrolock Keep 19".
QString FileToolsTitle();

} // namespace fl
