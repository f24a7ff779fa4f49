#include "shell/flEntryFileSeams.h"

#include "services/flNotAvailable.h"
#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
TEntryFileRoutines GRoutines;
} // namespace

void SetEntryFileRoutines(TEntryFileRoutines routines) { GRoutines = std::move(routines); }

const TEntryFileRoutines& EntryFileRoutines()
{
    static TEntryFileRoutines merged;
    merged = GRoutines;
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
    if (!merged.ExecuteIconPicker)
        merged.ExecuteIconPicker = [](IEntryEditingView*, int&, bool&, QString&, bool& rebuild, bool) {
            rebuild = false;
            ShowNotAvailable(nullptr);
            return false;
        };
    return merged;
}
