#include "shell/flEntryFileSeams.h"

#include "shell/flRequiredRoutine.h"

namespace {
TRoutineRegistry<TEntryFileRoutines> GRoutinesRegistry;

} // namespace

TRoutineRegistry<TEntryFileRoutines>& EntryFileRoutineRegistry() { return GRoutinesRegistry; }
void SetEntryFileRoutines(TEntryFileRoutines routines) { GRoutinesRegistry.Replace(std::move(routines)); }

const TEntryFileRoutines& EntryFileRoutines()
{
    const TEntryFileRoutines& registered = GRoutinesRegistry.Registered();
    static TEntryFileRoutines merged;
    merged = registered;
    merged.ExecuteDocumentEntry = RequiredRoutine(registered.ExecuteDocumentEntry, "ExecuteDocumentEntry");
    merged.EditNewDocumentEntry = RequiredRoutine(registered.EditNewDocumentEntry, "EditNewDocumentEntry");
    if (!merged.AssignWebsiteIcon)
        merged.AssignWebsiteIcon = [](IEntryEditingView*, TInfo2Item*) { return -1; };
    if (!merged.FetchWebsiteIcon)
        merged.FetchWebsiteIcon = [](const QString&, const std::atomic_bool*) { return QString(); };
    if (!merged.ApplyWebsiteIcon)
        merged.ApplyWebsiteIcon = [](IEntryEditingView*, TInfo2Item*, const QString&) { return -1; };
    return merged;
}
