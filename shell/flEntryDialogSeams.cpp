#include "shell/flEntryDialogSeams.h"

#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
TEntryDialogs GDialogs;

void NotAvailable()
{
    MessageDlg(QApplication::activeWindow(), QStringLiteral("Ferrolock Keep"), QStringLiteral("Not available yet."),
               TDialogIcon::Information);
}
} // namespace

void SetEntryDialogs(TEntryDialogs dialogs) { GDialogs = std::move(dialogs); }

const TEntryDialogs& EntryDialogs()
{
    static TEntryDialogs merged;
    merged.ShowCleanUpPasswords = GDialogs.ShowCleanUpPasswords
                                      ? GDialogs.ShowCleanUpPasswords
                                      : TCleanUpPasswordsFunc([](IEntryEditingView*, bool) {
                                            NotAvailable();
                                            return false;
                                        });
    merged.ExecuteGrantAccess = GDialogs.ExecuteGrantAccess ? GDialogs.ExecuteGrantAccess
                                                            : TGrantAccessFunc([](TInfo2Item*, TFRDAccessRights&) {
                                                                  NotAvailable();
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
