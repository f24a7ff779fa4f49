#include "shell/flEntryToolSeams.h"

#include "services/flNotAvailable.h"
#include "services/flTaskDialog.h"

#include <QApplication>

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
    merged.ExecutePartialPassword = registered.ExecutePartialPassword ? registered.ExecutePartialPassword
                                                                  : [](TInfo2Item*) { ShowNotAvailable(); return false; };
    merged.ExecuteAutoSequences = registered.ExecuteAutoSequences
                                      ? registered.ExecuteAutoSequences
                                      : [](IEntryEditingView*) { ShowNotAvailable(); return false; };
    merged.ShowGlobalSearch = registered.ShowGlobalSearch ? registered.ShowGlobalSearch : [] { ShowNotAvailable(); return false; };
    merged.ExecuteTanEditor = registered.ExecuteTanEditor ? registered.ExecuteTanEditor
                                                      : [](TTANItem*, bool) { ShowNotAvailable(); return false; };
    return merged;
}

void SetClickAndTypeAtPoint(TClickAndTypeAtPoint routine) { GClickAndType = std::move(routine); }
const TClickAndTypeAtPoint& ClickAndTypeAtPointRoutine() { return GClickAndType; }

void SetOpenEntryURLRoutine(TOpenEntryURLFunc routine) { GOpenEntryURL = std::move(routine); }
bool IsOpenEntryURLRoutineRegistered() { return static_cast<bool>(GOpenEntryURL); }

const TOpenEntryURLFunc& OpenEntryURLRoutine()
{
    // Not rebuilt per call: a routine may run while another caller asks for it.
    static const TOpenEntryURLFunc fallback = [](TInfo2Item*, const QString&, uint32_t) {
        ShowNotAvailable();
        return false;
    };
    return GOpenEntryURL ? GOpenEntryURL : fallback;
}
