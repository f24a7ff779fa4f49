#pragma once
// The texts of the file tools program by identifier (section TfrmExternalFiles of the language
// data) in the active language; a missing identifier shows itself.
#include <QString>

namespace fl {

QString FileToolsText(const QString& id);
// The program's title, "Ferrolock Keep 19".
QString FileToolsTitle();
// How to start the program, one switch a line, with the name of its own program file.
QString FileToolsUsage();

} // namespace fl
