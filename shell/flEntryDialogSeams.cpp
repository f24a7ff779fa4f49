#include "shell/flEntryDialogSeams.h"

#include "shell/flRequiredRoutine.h"

namespace {
TRoutineRegistry<TEntryDialogs> GDialogsRegistry;

} // namespace

TRoutineRegistry<TEntryDialogs>& EntryDialogRegistry() { return GDialogsRegistry; }
void SetEntryDialogs(TEntryDialogs dialogs) { GDialogsRegistry.Replace(std::move(dialogs)); }

const TEntryDialogs& EntryDialogs()
{
    const TEntryDialogs& registered = GDialogsRegistry.Registered();
    static TEntryDialogs merged;
    merged.ShowCleanUpPasswords = RequiredRoutine(registered.ShowCleanUpPasswords, "ShowCleanUpPasswords");
    merged.ExecuteGrantAccess = RequiredRoutine(registered.ExecuteGrantAccess, "ExecuteGrantAccess");
    // A lookup that cannot run finds nothing: the caller then offers a new entry, as it would.
    merged.FindExistingBrowserEntry =
        registered.FindExistingBrowserEntry
            ? registered.FindExistingBrowserEntry
            : TFindBrowserEntryFunc([](QWidget*, const QString&, TInfo2Item*, int& choice, TInfo2Item*&) {
                  choice = 0;
                  return static_cast<TInfo2Item*>(nullptr);
              });
    return merged;
}
