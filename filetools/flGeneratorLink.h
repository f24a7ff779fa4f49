#pragma once
// The file tools program's build of the password generator, opened by "Generate".
#include <QString>

class QWidget;

namespace fl {

// Opens the generator with the current password; true with the result on OK.
bool RunFileToolsGenerator(QWidget* owner, const QString& password, QString& result);

} // namespace fl
