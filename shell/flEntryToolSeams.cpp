#include "shell/flEntryToolSeams.h"

#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
TRoutineRegistry<TEntryToolRoutines> GToolsRegistry;
TClickAndTypeAtPoint GClickAndType;
TOpenEntryURLFunc GOpenEntryURL;

void NotAvailable()
{
    MessageDlg(QApplication::activeWindow(), QStringLiteral("Ferrolock Keep"), QStringLiteral("Not available yet."),
               TDialogIcon::Information);
}
} // namespace

TRoutineRegistry<TEntryToolRoutines>& EntryToolRegistry() { return GToolsRegistry; }
void SetEntryToolRoutines(TEntryToolRoutines routines) { GToolsRegistry.Replace(std::move(routines)); }

const TEntryToolRoutines& EntryToolRoutines()
{
    const TEntryToolRoutines& registered = GToolsRegistry.Registered();
    static TEntryToolRoutines merged;
    merged.ExecutePartialPassword = registered.ExecutePartialPassword ? registered.ExecutePartialPassword
                                                                  : [](TInfo2Item*) { NotAvailable(); return false; };
    merged.ExecuteAutoSequences = registered.ExecuteAutoSequences
                                      ? registered.ExecuteAutoSequences
                                      : [](IEntryEditingView*) { NotAvailable(); return false; };
    merged.ShowGlobalSearch = registered.ShowGlobalSearch ? registered.ShowGlobalSearch : [] { NotAvailable(); return false; };
    merged.ExecuteTanEditor = registered.ExecuteTanEditor ? registered.ExecuteTanEditor
                                                      : [](TTANItem*, bool) { NotAvailable(); return false; };
    return merged;
}

void SetClickAndTypeAtPoint(TClickAndTypeAtPoint routine) { GClickAndType = std::move(routine); }
const TClickAndTypeAtPoint& ClickAndTypeAtPointRoutine() { return GClickAndType; }

void SetOpenEntryURLRoutine(TOpenEntryURLFunc routine) { GOpenEntryURL = std::move(routine); }
bool IsOpenEntryURLRoutineRegistered() { return static_cast<bool>(GOpenEntryURL); }

const TOpenEntryURLFunc& OpenEntryURLRoutine()
{
    // Not rebuilt per call: a routine may run while another caller asks for it.
    static const TOpenEntryURLFunc fallback = [](TInfo2Item*, const QString&, uint32_t) {
        NotAvailable();
        return false;
    };
    return GOpenEntryURL ? GOpenEntryURL : fallback;
}
