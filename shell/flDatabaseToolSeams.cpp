#include "shell/flDatabaseToolSeams.h"

#include "shell/flMainFrame.h"
#include "shell/flRequiredRoutine.h"

#include <QString>

namespace {
TRoutineRegistry<TDatabaseTools> GToolRegistry;
TRoutineRegistry<TExchangeDialogs> GExchangeRegistry;
TRoutineRegistry<TSyncRoutines> GSyncRegistry;
std::function<void()> GTopBarMode;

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
    merged.StopDatabaseRuns = tools.StopDatabaseRuns ? tools.StopDatabaseRuns : [](IEntryEditingView*) {};
    return merged;
}

TRoutineRegistry<TExchangeDialogs>& ExchangeDialogRegistry() { return GExchangeRegistry; }
void SetExchangeDialogs(TExchangeDialogs dialogs) { GExchangeRegistry.Replace(std::move(dialogs)); }

const TExchangeDialogs& ExchangeDialogs() { return GExchangeRegistry.Registered(); }

void IssueExchangeGrant(const IEntryEditingView* view, TExchangeGrant purpose) { GGrant = {view, purpose}; }

bool ConsumeExchangeGrant(const IEntryEditingView* view, TExchangeGrant purpose)
{
    const bool granted = view && GGrant.View == view && GGrant.Purpose == purpose;
    GGrant = {};
    return granted;
}

void RevokeExchangeGrant() { GGrant = {}; }

TRoutineRegistry<TSyncRoutines>& SyncRoutineRegistry() { return GSyncRegistry; }
void SetSyncRoutines(TSyncRoutines routines) { GSyncRegistry.Replace(std::move(routines)); }

const TSyncRoutines& SyncRoutines() { return GSyncRegistry.Registered(); }

void SetTopBarModeRoutine(std::function<void()> routine) { GTopBarMode = std::move(routine); }

const std::function<void()>& TopBarModeRoutine()
{
    static const std::function<void()> mainWindow = [] {
        if (TfrmMain* m = MainWindow())
            m->TopBarMode();
    };
    return GTopBarMode ? GTopBarMode : mainWindow;
}
