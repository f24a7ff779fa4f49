#include "shell/flEntryToolSeams.h"

#include "services/flNotAvailable.h"
#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
TEntryToolRoutines GEntryTools;
TClickAndTypeAtPoint GClickAndType;
TOpenEntryURLFunc GOpenEntryURL;
} // namespace

void SetEntryToolRoutines(TEntryToolRoutines routines) { GEntryTools = std::move(routines); }

const TEntryToolRoutines& EntryToolRoutines()
{
    static TEntryToolRoutines merged;
    merged.ExecutePartialPassword = GEntryTools.ExecutePartialPassword ? GEntryTools.ExecutePartialPassword
                                                                  : [](TInfo2Item*) { ShowNotAvailable(); return false; };
    merged.ExecuteAutoSequences = GEntryTools.ExecuteAutoSequences
                                      ? GEntryTools.ExecuteAutoSequences
                                      : [](IEntryEditingView*) { ShowNotAvailable(); return false; };
    merged.ShowGlobalSearch = GEntryTools.ShowGlobalSearch ? GEntryTools.ShowGlobalSearch : [] { ShowNotAvailable(); return false; };
    merged.ExecuteTanEditor = GEntryTools.ExecuteTanEditor ? GEntryTools.ExecuteTanEditor
                                                      : [](TTANItem*, bool) { ShowNotAvailable(); return false; };
    return merged;
}

void SetClickAndTypeAtPoint(TClickAndTypeAtPoint routine) { GClickAndType = std::move(routine); }
const TClickAndTypeAtPoint& ClickAndTypeAtPointRoutine() { return GClickAndType; }

void SetOpenEntryURLRoutine(TOpenEntryURLFunc routine) { GOpenEntryURL = std::move(routine); }

const TOpenEntryURLFunc& OpenEntryURLRoutine()
{
    // Not rebuilt per call: a routine may run while another caller asks for it.
    static const TOpenEntryURLFunc fallback = [](TInfo2Item*, const QString&, uint32_t) {
        ShowNotAvailable();
        return false;
    };
    return GOpenEntryURL ? GOpenEntryURL : fallback;
}
