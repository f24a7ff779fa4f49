#include "shell/flEntryToolSeams.h"

#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
TEntryToolRoutines GTools;
TClickAndTypeAtPoint GClickAndType;
TOpenEntryURLFunc GOpenEntryURL;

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
    merged.ExecuteTanEditor = GTools.ExecuteTanEditor ? GTools.ExecuteTanEditor
                                                      : [](TTANItem*, bool) { NotAvailable(); return false; };
    return merged;
}

void SetClickAndTypeAtPoint(TClickAndTypeAtPoint routine) { GClickAndType = std::move(routine); }
const TClickAndTypeAtPoint& ClickAndTypeAtPointRoutine() { return GClickAndType; }

void SetOpenEntryURLRoutine(TOpenEntryURLFunc routine) { GOpenEntryURL = std::move(routine); }

const TOpenEntryURLFunc& OpenEntryURLRoutine()
{
    // Not rebuilt per call: a routine may run while another caller asks for it.
    static const TOpenEntryURLFunc fallback = [](TInfo2Item*, const QString&, uint32_t) {
        NotAvailable();
        return false;
    };
    return GOpenEntryURL ? GOpenEntryURL : fallback;
}
