#include "shell/flEntryFileSeams.h"

#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
TEntryFileRoutines GRoutines;

void NotAvailable(QWidget* owner)
{
    MessageDlg(owner ? owner : QApplication::activeWindow(), QStringLiteral("Ferrolock Keep"),
               QStringLiteral("Not available yet."), TDialogIcon::Information);
}
} // namespace

void SetEntryFileRoutines(TEntryFileRoutines routines) { GRoutines = std::move(routines); }

const TEntryFileRoutines& EntryFileRoutines()
{
    static TEntryFileRoutines merged;
    merged = GRoutines;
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
