#include "shell/flEntryFileSeams.h"

#include "services/flNotAvailable.h"
#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
TRoutineRegistry<TEntryFileRoutines> GRoutinesRegistry;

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
            ShowNotAvailable(owner);
            return false;
        };
    if (!merged.EditNewDocumentEntry)
        merged.EditNewDocumentEntry = [](QWidget* owner, IEntryEditingView*, TInfo2Item*) {
            ShowNotAvailable(owner);
            return false;
        };
    if (!merged.AssignWebsiteIcon)
        merged.AssignWebsiteIcon = [](IEntryEditingView*, TInfo2Item*) { return -1; };
    if (!merged.FetchWebsiteIcon)
        merged.FetchWebsiteIcon = [](const QString&, const std::atomic_bool*) { return QString(); };
    if (!merged.ApplyWebsiteIcon)
        merged.ApplyWebsiteIcon = [](IEntryEditingView*, TInfo2Item*, const QString&) { return -1; };
    if (!merged.ExecuteIconPicker)
        merged.ExecuteIconPicker = [](IEntryEditingView*, int&, bool&, QString&, bool& rebuild, bool) {
            rebuild = false;
            ShowNotAvailable(nullptr);
            return false;
        };
    return merged;
}
