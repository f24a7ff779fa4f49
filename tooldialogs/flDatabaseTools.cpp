/*
 * Connects the database tools of this library to the registry through which the view calls them.
 * Each registry slot is named by a member of TDatabaseTools and holds one function; registering
 * fills eight slots and unregistering empties the same eight.
 */
#include "tooldialogs/flDatabaseTools.h"

#include "shell/flDatabaseToolSeams.h"
#include "tooldialogs/flBackupCopy.h"
#include "tooldialogs/flFileProperties.h"
#include "tooldialogs/flMultipleObjects.h"
#include "tooldialogs/flSearchAndReplace.h"
#include "tooldialogs/flSearchDuplicates.h"
#include "tooldialogs/flSecurityCheck.h"
#include "tooldialogs/flShares.h"

// A tool added here needs its counterpart in UnregisterDatabaseTools, or its slot would keep the
// function afterwards.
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
    tools.Set(&TDatabaseTools::StopDatabaseRuns, &StopFilePropertiesRuns);
}

void UnregisterDatabaseTools()
{
    TRoutineRegistry<TDatabaseTools>& tools = DatabaseToolRegistry();
    // An empty value clears the slot. The slots are cleared one by one rather than by resetting
    // the registry, which other code may also have filled.
    tools.Set(&TDatabaseTools::ExecuteSearchDuplicates, {});
    tools.Set(&TDatabaseTools::ExecuteShares, {});
    tools.Set(&TDatabaseTools::ExecuteSearchAndReplace, {});
    tools.Set(&TDatabaseTools::ExecuteMultipleObjects, {});
    tools.Set(&TDatabaseTools::ExecuteSecurityCheck, {});
    tools.Set(&TDatabaseTools::ExecuteFileProperties, {});
    tools.Set(&TDatabaseTools::MakeBackupCopy, {});
    tools.Set(&TDatabaseTools::StopDatabaseRuns, {});
}
