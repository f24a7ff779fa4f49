#pragma once
#include <QString>

namespace fl {

// Where a module of the program (a library loaded on first use) is loaded from: beside the program;
// programs run inside the build (tests, benches) take it where it was built (builtPath, may be
// null), but only if nobody else may write there. The bare name when neither is known.
QString ModulePath(const QString& name, const char* builtPath);

} // namespace fl
