#include "editor/flEntryTools.h"

#include "editor/flAddTemplateUnit.h"
#include "editor/flGlobalSearch.h"
#include "editor/flPartialPassword.h"
#include "editor/flTanEditor.h"
#include "shell/flEntryToolSeams.h"

void RegisterEntryToolRoutines()
{
    SetEntryToolRoutines({&ExecutePartialPassword, &ExecuteAutoSequences, &ShowGlobalSearch, &ExecuteTanEditor});
}
