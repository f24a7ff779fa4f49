/*
 * Keeps the registered database tools and one exchange grant for the whole program. Callers reach
 * the tools through DatabaseTools(), which refills one shared set from the registry on each call.
 * A new grant overwrites the one before, so only the latest can be consumed.
 */
#include "shell/flDatabaseToolSeams.h"

#include "shell/flRequiredRoutine.h"

#include <QString>

namespace {
TRoutineRegistry<TDatabaseTools> GToolRegistry;

struct TGrant {
    const IEntryEditingView* View = nullptr;
    TExchangeGrant Purpose = TExchangeGrant::Export;
};
TGrant GGrant;
} // namespace

TRoutineRegistry<TDatabaseTools>& DatabaseToolRegistry() { return GToolRegistry; }
void SetDatabaseTools(TDatabaseTools tools) { GToolRegistry.Replace(std::move(tools)); }

const TDatabaseTools& DatabaseTools()
{
    const TDatabaseTools& tools = GToolRegistry.Registered();
    static TDatabaseTools merged;
    merged.ExecuteFileProperties = RequiredRoutine(tools.ExecuteFileProperties, "ExecuteFileProperties");
    merged.ExecuteSecurityCheck = RequiredRoutine(tools.ExecuteSecurityCheck, "ExecuteSecurityCheck");
    merged.ExecuteSearchDuplicates = RequiredRoutine(tools.ExecuteSearchDuplicates, "ExecuteSearchDuplicates");
    merged.ExecuteSearchAndReplace = RequiredRoutine(tools.ExecuteSearchAndReplace, "ExecuteSearchAndReplace");
    merged.ExecuteShares = RequiredRoutine(tools.ExecuteShares, "ExecuteShares");
    merged.ExecuteMultipleObjects = RequiredRoutine(tools.ExecuteMultipleObjects, "ExecuteMultipleObjects");
    merged.MakeBackupCopy = RequiredRoutine(tools.MakeBackupCopy, "MakeBackupCopy");
    // Stopping is optional: without a registered routine the empty lambda keeps the member
    // callable.
    merged.StopDatabaseRuns = tools.StopDatabaseRuns ? tools.StopDatabaseRuns : [](IEntryEditingView*) {};
    return merged;
}

void IssueExchangeGrant(const IEntryEditingView* view, TExchangeGrant purpose) { GGrant = {view, purpose}; }

bool ConsumeExchangeGrant(const IEntryEditingView* view, TExchangeGrant purpose)
{
    // The null test matters: a cleared grant holds null and Export, which a null view asking for
    // Export would otherwise match.
    const bool granted = view && GGrant.View == view && GGrant.Purpose == purpose;
    // Cleared on a mismatch too: an Export grant asked for as Print is refused and gone.
    GGrant = {};
    return granted;
}

void RevokeExchangeGrant() { GGrant = {}; }
