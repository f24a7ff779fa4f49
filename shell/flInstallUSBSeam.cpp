/*
 * Keeps a single process-wide routine that the setter, the check and the getter share; registering
 * again replaces it.
 */
#include "shell/flInstallUSBSeam.h"

namespace {

std::function<void()>& Routine()
{
    static std::function<void()> routine;
    return routine;
}

} // namespace

void SetInstallUSBRoutine(std::function<void()> routine) { Routine() = std::move(routine); }

bool IsInstallUSBRoutineRegistered() { return bool(Routine()); }

const std::function<void()>& InstallUSBRoutine() { return Routine(); }
