#include "shell/flEntryDialogSeams.h"

#include "shell/flOrNotAvailable.h"

namespace {
TRoutineRegistry<TEntryDialogs> GDialogsRegistry;

} // namespace

TRoutineRegistry<TEntryDialogs>& EntryDialogRegistry() { return GDialogsRegistry; }
void SetEntryDialogs(TEntryDialogs dialogs) { GDialogsRegistry.Replace(std::move(dialogs)); }

const TEntryDialogs& EntryDialogs()
{
    const TEntryDialogs& registered = GDialogsRegistry.Registered();
    static TEntryDialogs merged;
    merged.ShowCleanUpPasswords = OrNotAvailable(registered.ShowCleanUpPasswords);
    merged.ExecuteGrantAccess = OrNotAvailable(registered.ExecuteGrantAccess);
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
