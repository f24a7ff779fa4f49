#include "shell/flEntryToolSeams.h"

#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
TEntryToolRoutines GTools;
TClickAndTypeAtPoint GClickAndType;

void NotAvailable()
{
    MessageDlg(QApplication::activeWindow(), QStringLiteral("Ferrolock Keep"), QStringLiteral("Not available yet."),
               TDialogIcon::Information);
}
} // namespace

void SetEntryToolRoutines(TEntryToolRoutines routines) { GTools = std::move(routines); }

const TEntryToolRoutines& EntryToolRoutines()
{
    static TEntryToolRoutines merged;
    merged.ExecutePartialPassword = GTools.ExecutePartialPassword ? GTools.ExecutePartialPassword
                                                                  : [](TInfo2Item*) { NotAvailable(); return false; };
    merged.ExecuteAutoSequences = GTools.ExecuteAutoSequences
                                      ? GTools.ExecuteAutoSequences
                                      : [](IEntryEditingView*) { NotAvailable(); return false; };
    merged.ShowGlobalSearch = GTools.ShowGlobalSearch ? GTools.ShowGlobalSearch : [] { NotAvailable(); return false; };
    return merged;
}

void SetClickAndTypeAtPoint(TClickAndTypeAtPoint routine) { GClickAndType = std::move(routine); }
const TClickAndTypeAtPoint& ClickAndTypeAtPointRoutine() { return GClickAndType; }
