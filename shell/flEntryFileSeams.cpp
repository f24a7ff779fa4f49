#include "shell/flEntryFileSeams.h"

#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
TRoutineRegistry<TEntryFileRoutines> GRoutinesRegistry;

void NotAvailable(QWidget* owner)
{
    MessageDlg(owner ? owner : QApplication::activeWindow(), QStringLiteral("Ferrolock Keep"),
               QStringLiteral("Not available yet."), TDialogIcon::Information);
}
} // namespace

TRoutineRegistry<TEntryFileRoutines>& EntryFileRoutineRegistry() { return GRoutinesRegistry; }
void SetEntryFileRoutines(TEntryFileRoutines routines) { GRoutinesRegistry.Replace(std::move(routines)); }

const TEntryFileRoutines& EntryFileRoutines()
{
    const TEntryFileRoutines& registered = GRoutinesRegistry.Registered();
    static TEntryFileRoutines merged;
    merged = registered;
    if (!merged.ExecuteDocumentEntry)
        merged.ExecuteDocumentEntry = [](QWidget* owner, IEntryEditingView*, TInfo2Item*, bool) {
            NotAvailable(owner);
            return false;
        };
    if (!merged.EditNewDocumentEntry)
        merged.EditNewDocumentEntry = [](QWidget* owner, IEntryEditingView*, TInfo2Item*) {
            NotAvailable(owner);
            return false;
        };
    if (!merged.AssignWebsiteIcon)
        merged.AssignWebsiteIcon = [](IEntryEditingView*, TInfo2Item*) { return -1; };
    if (!merged.ExecuteIconPicker)
        merged.ExecuteIconPicker = [](IEntryEditingView*, int&, bool&, QString&, bool& rebuild, bool) {
            rebuild = false;
            NotAvailable(nullptr);
            return false;
        };
    return merged;
}
