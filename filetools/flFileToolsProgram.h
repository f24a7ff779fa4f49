#pragma once
// The start of the file tools program: its data module, the local policy, the command line and
// the list file, and one modal window in the mode asked for.
#include "filetools/flFileList.h"

#include <QStringList>

namespace fl {

// The program's build of the data module: data folder, the language file "flFileTools.sib" of
// the program folder (default: the running program's), language and theme from the options file
// (the client's "Language"), header colour, and the local policy (active only when a policy file
// for this user loads).
void InitFileToolsDataModule(const QString& programFolder = QString());

// The usage message box.
void ShowUsageHint();

// Runs the window for the list; true when it ended without failing. Raises the failures of the
// preparation (policy, folder, limit).
bool ExecuteFileList(TFileToolsMode mode, const QStringList& list);

// The whole program after the application object exists (arguments without the program name);
// always 0.
int RunFileTools(const QStringList& arguments);

} // namespace fl
