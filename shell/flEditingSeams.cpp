#include "shell/flEditingSeams.h"

#include "services/flTaskDialog.h"
#include "shell/flMainFrame.h"

#include <QApplication>

namespace {
TEntryEditors GEditors;
IManager* GManager = nullptr;

void NotAvailable(QWidget* owner)
{
    MessageDlg(owner ? owner : QApplication::activeWindow(), QStringLiteral("Ferrolock Keep"),
               QStringLiteral("Not available yet."), TDialogIcon::Information);
}
} // namespace

void SetEntryEditors(TEntryEditors editors) { GEditors = std::move(editors); }

const TEntryEditors& EntryEditors()
{
    static TEntryEditors fallback{
        [](QWidget* owner, IEntryEditingView*, TInfo2Item*, bool) { NotAvailable(owner); return false; },
        [](QWidget* owner, IEntryEditingView*, TInfo2Item*) { NotAvailable(owner); return false; }};
    static TEntryEditors merged;
    merged.ModifyEntry = GEditors.ModifyEntry ? GEditors.ModifyEntry : fallback.ModifyEntry;
    merged.EditNewEntry = GEditors.EditNewEntry ? GEditors.EditNewEntry : fallback.EditNewEntry;
    return merged;
}

void SetEditingManager(IManager* manager) { GManager = manager; }

IManager* EditingManager()
{
    if (GManager)
        return GManager;
    TfrmMain* main = MainWindow();
    return main ? main->Manager() : nullptr;
}
