#include "shell/flEntryDialogSeams.h"

#include "services/flNotAvailable.h"
#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
TEntryDialogs GDialogs;
} // namespace

void SetEntryDialogs(TEntryDialogs dialogs) { GDialogs = std::move(dialogs); }

const TEntryDialogs& EntryDialogs()
{
    static TEntryDialogs merged;
    merged.ShowCleanUpPasswords = GDialogs.ShowCleanUpPasswords
                                      ? GDialogs.ShowCleanUpPasswords
                                      : TCleanUpPasswordsFunc([](IEntryEditingView*, bool) {
                                            ShowNotAvailable();
                                            return false;
                                        });
    merged.ExecuteGrantAccess = GDialogs.ExecuteGrantAccess ? GDialogs.ExecuteGrantAccess
                                                            : TGrantAccessFunc([](TInfo2Item*, TFRDAccessRights&) {
                                                                  ShowNotAvailable();
                                                                  return false;
                                                              });
    // A lookup that cannot run finds nothing: the caller then offers a new entry, as it would.
    merged.FindExistingBrowserEntry =
        GDialogs.FindExistingBrowserEntry
            ? GDialogs.FindExistingBrowserEntry
            : TFindBrowserEntryFunc([](QWidget*, const QString&, TInfo2Item*, int& choice, TInfo2Item*&) {
                  choice = 0;
                  return static_cast<TInfo2Item*>(nullptr);
              });
    return merged;
}
