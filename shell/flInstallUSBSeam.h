#pragma once
// The installation on a removable drive lives in a higher layer; the main window reaches it
// through this routine, which that layer registers at start. Unregistered, the command says
// "Not available yet.".
#include <functional>

void SetInstallUSBRoutine(std::function<void()> routine);
bool IsInstallUSBRoutineRegistered();
const std::function<void()>& InstallUSBRoutine();
