/*
 * Puts the addresses of four editor functions, the TAN editor among them, into the shell's routine
 * registry, where a member pointer of TEntryToolRoutines names the slot for each.
 */
#include "editor/flEntryTools.h"

#include "editor/flAddTemplateUnit.h"
#include "editor/flGlobalSearch.h"
#include "editor/flPartialPassword.h"
#include "editor/flTanEditor.h"
#include "shell/flEntryToolSeams.h"

void RegisterEntryToolRoutines()
{
    TRoutineRegistry<TEntryToolRoutines>& tools = EntryToolRegistry();
    tools.Set(&TEntryToolRoutines::ExecutePartialPassword, &ExecutePartialPassword);
    tools.Set(&TEntryToolRoutines::ExecuteAutoSequences, &ExecuteAutoSequences);
    tools.Set(&TEntryToolRoutines::ShowGlobalSearch, &ShowGlobalSearch);
    tools.Set(&TEntryToolRoutines::ExecuteTanEditor, &ExecuteTanEditor);
}
