#include "shell/flEntryToolSeams.h"

#include "shell/flOrNotAvailable.h"

namespace {
TRoutineRegistry<TEntryToolRoutines> GToolsRegistry;
TClickAndTypeAtPoint GClickAndType;
TOpenEntryURLFunc GOpenEntryURL;
} // namespace

TRoutineRegistry<TEntryToolRoutines>& EntryToolRegistry() { return GToolsRegistry; }
void SetEntryToolRoutines(TEntryToolRoutines routines) { GToolsRegistry.Replace(std::move(routines)); }

const TEntryToolRoutines& EntryToolRoutines()
{
    const TEntryToolRoutines& registered = GToolsRegistry.Registered();
    static TEntryToolRoutines merged;
    merged.ExecutePartialPassword = OrNotAvailable(registered.ExecutePartialPassword);
    merged.ExecuteAutoSequences = OrNotAvailable(registered.ExecuteAutoSequences);
    merged.ShowGlobalSearch = OrNotAvailable(registered.ShowGlobalSearch);
    merged.ExecuteTanEditor = OrNotAvailable(registered.ExecuteTanEditor);
    return merged;
}

void SetClickAndTypeAtPoint(TClickAndTypeAtPoint routine) { GClickAndType = std::move(routine); }
const TClickAndTypeAtPoint& ClickAndTypeAtPointRoutine() { return GClickAndType; }

void SetOpenEntryURLRoutine(TOpenEntryURLFunc routine) { GOpenEntryURL = std::move(routine); }
bool IsOpenEntryURLRoutineRegistered() { return static_cast<bool>(GOpenEntryURL); }

const TOpenEntryURLFunc& OpenEntryURLRoutine()
{
    // Not rebuilt per call: a routine may run while another caller asks for it.
    static const TOpenEntryURLFunc fallback = OrNotAvailable(TOpenEntryURLFunc());
    return GOpenEntryURL ? GOpenEntryURL : fallback;
}
