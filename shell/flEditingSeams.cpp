/*
 * Hands out the registered entry editors and the manager that editing works with. EntryEditors()
 * refills one shared set from the registry on each call, so a reference kept from earlier shows
 * the newest refill. A manager given to SetEditingManager comes before the main window's own, and
 * setting null brings that one back.
 */
#include "shell/flEditingSeams.h"

#include "platform/flExceptions.h"
#include "services/flTaskDialog.h"
#include "shell/flMainFrame.h"
#include "shell/flRequiredRoutine.h"

#include <QApplication>

namespace {
TRoutineRegistry<TEntryEditors> GEditorsRegistry;
IManager* GManager = nullptr;
} // namespace

TRoutineRegistry<TEntryEditors>& EntryEditorRegistry() { return GEditorsRegistry; }
void SetEntryEditors(TEntryEditors editors) { GEditorsRegistry.Replace(std::move(editors)); }

const TEntryEditors& EntryEditors()
{
    const TEntryEditors& registered = GEditorsRegistry.Registered();
    static TEntryEditors merged;
    merged.ModifyEntry = RequiredRoutine(registered.ModifyEntry, "ModifyEntry");
    merged.EditNewEntry = RequiredRoutine(registered.EditNewEntry, "EditNewEntry");
    merged.ExecuteGroupProperties = RequiredRoutine(registered.ExecuteGroupProperties, "ExecuteGroupProperties");
    merged.ExecuteChangeType = RequiredRoutine(registered.ExecuteChangeType, "ExecuteChangeType");
    merged.ExecuteListEditor = RequiredRoutine(registered.ExecuteListEditor, "ExecuteListEditor");
    merged.ExecuteGlobalFields = RequiredRoutine(registered.ExecuteGlobalFields, "ExecuteGlobalFields");
    merged.ShowCompareDetails = RequiredRoutine(registered.ShowCompareDetails, "ShowCompareDetails");
    return merged;
}

void SetEditingManager(IManager* manager) { GManager = manager; }

IManager* EditingManager()
{
    if (GManager)
        return GManager;
    // Looked up on each call and not stored, so the result follows the current main window.
    TfrmMain* main = MainWindow();
    return main ? main->Manager() : nullptr;
}

IManager* RequireEditingManager()
{
    IManager* manager = EditingManager();
    // Callers get a non-null manager or leave by exception, so they need no check.
    if (!manager)
        throw EAbort();
    return manager;
}

QString ServerFailureText(const IManager* manager, const QString& failed)
{
    const QString text = manager ? manager->LastServerResponse() : QString();
    // A reply of blanks alone counts as none and gives the fallback; other text is returned
    // untrimmed.
    return text.trimmed().isEmpty() ? failed : text;
}

void IEntryEditingView::DeleteEntries(const std::vector<TInfo2Item*>&, const QString&, std::vector<TInfo2Item*>&)
{
    // Raises, so a call that lands here cannot pass for a finished deletion.
    ThrowNotImplemented("IEntryEditingView::DeleteEntries");
}
