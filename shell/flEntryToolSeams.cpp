#include "shell/flEntryToolSeams.h"

#include "shell/flMainFrameAutoType.h"
#include "shell/flMainFrameEntry.h"
#include "shell/flRequiredRoutine.h"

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
    merged.ExecutePartialPassword = RequiredRoutine(registered.ExecutePartialPassword, "ExecutePartialPassword");
    merged.ExecuteAutoSequences = RequiredRoutine(registered.ExecuteAutoSequences, "ExecuteAutoSequences");
    merged.ShowGlobalSearch = RequiredRoutine(registered.ShowGlobalSearch, "ShowGlobalSearch");
    merged.ExecuteTanEditor = RequiredRoutine(registered.ExecuteTanEditor, "ExecuteTanEditor");
    return merged;
}

void SetClickAndTypeAtPoint(TClickAndTypeAtPoint routine) { GClickAndType = std::move(routine); }

const TClickAndTypeAtPoint& ClickAndTypeAtPointRoutine()
{
    static const TClickAndTypeAtPoint shell = [](TInfo2Item* entry, const QPoint& point, const QString& text,
                                                 QString& error) {
        // The caller says why, in its own words, when nothing can be typed in this session.
        error = AutoTypeUnavailableReason();
        if (!error.isEmpty()) return false;
        ClickAndTypeAtPoint(entry, point, text);
        return true;
    };
    return GClickAndType ? GClickAndType : shell;
}

void SetOpenEntryURLRoutine(TOpenEntryURLFunc routine) { GOpenEntryURL = std::move(routine); }

const TOpenEntryURLFunc& OpenEntryURLRoutine()
{
    // Not rebuilt per call: a routine may run while another caller asks for it.
    static const TOpenEntryURLFunc shell = [](TInfo2Item* item, const QString& url, uint32_t waitMs) {
        return OpenEntryURL(item, url, waitMs);
    };
    return GOpenEntryURL ? GOpenEntryURL : shell;
}
