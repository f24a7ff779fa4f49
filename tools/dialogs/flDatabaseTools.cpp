/*
 * Connects the database tool dialogs to the shell through a registry of routines, so that callers
 * reach them without including their headers. Registering fills the slots and unregistering
 * empties the same ones, so a tool added to one function belongs in the other too.
 */
#include "tools/dialogs/flDatabaseTools.h"

#include "shell/flDatabaseToolSeams.h"
#include "tools/dialogs/flBackupCopy.h"
#include "tools/dialogs/flFileProperties.h"
#include "tools/dialogs/flMultipleObjects.h"
#include "tools/dialogs/flSearchAndReplace.h"
#include "tools/dialogs/flSearchDuplicates.h"
#include "tools/dialogs/flSecurityCheck.h"
#include "tools/dialogs/flShares.h"

void RegisterDatabaseTools()
{
    TRoutineRegistry<TDatabaseTools>& tools = DatabaseToolRegistry();
    tools.Set(&TDatabaseTools::ExecuteSearchDuplicates, &ExecuteSearchDuplicates);
    tools.Set(&TDatabaseTools::ExecuteShares, &ExecuteShares);
    tools.Set(&TDatabaseTools::ExecuteSearchAndReplace, &ExecuteSearchAndReplace);
    tools.Set(&TDatabaseTools::ExecuteMultipleObjects, &ExecuteMultipleObjects);
    tools.Set(&TDatabaseTools::ExecuteSecurityCheck, &ExecuteSecurityCheck);
    tools.Set(&TDatabaseTools::ExecuteFileProperties, &ExecuteFileProperties);
    tools.Set(&TDatabaseTools::MakeBackupCopy, &MakeBackupCopy);
    // The general stop slot is served by the file properties tool alone.
    tools.Set(&TDatabaseTools::StopDatabaseRuns, &StopFilePropertiesRuns);
}

// An empty routine takes the place of each registered one, so no pointer to these functions is
// left in the slots.
void UnregisterDatabaseTools()
{
    TRoutineRegistry<TDatabaseTools>& tools = DatabaseToolRegistry();
    tools.Set(&TDatabaseTools::ExecuteSearchDuplicates, {});
    tools.Set(&TDatabaseTools::ExecuteShares, {});
    tools.Set(&TDatabaseTools::ExecuteSearchAndReplace, {});
    tools.Set(&TDatabaseTools::ExecuteMultipleObjects, {});
    tools.Set(&TDatabaseTools::ExecuteSecurityCheck, {});
    tools.Set(&TDatabaseTools::ExecuteFileProperties, {});
    tools.Set(&TDatabaseTools::MakeBackupCopy, {});
    tools.Set(&TDatabaseTools::StopDatabaseRuns, {});
}
