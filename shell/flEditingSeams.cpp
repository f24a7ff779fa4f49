#include "shell/flEditingSeams.h"

#include "platform/flExceptions.h"
#include "services/flNotAvailable.h"
#include "services/flTaskDialog.h"
#include "shell/flMainFrame.h"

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
    static TEntryEditors fallback{
        [](QWidget* owner, IEntryEditingView*, TInfo2Item*, bool) { ShowNotAvailable(owner); return false; },
        [](QWidget* owner, IEntryEditingView*, TInfo2Item*) { ShowNotAvailable(owner); return false; },
        [](QWidget* owner, IEntryEditingView*, TInfo2Item*) { ShowNotAvailable(owner); return false; },
        [](IEntryEditingView*, const std::vector<TInfo2Item*>&) { ShowNotAvailable(nullptr); return false; },
        [](QStringList&, const QString&, const QString&, QString&, const QString&) {
            ShowNotAvailable(nullptr);
            return false;
        },
        [](TPassFile*) { ShowNotAvailable(nullptr); return false; },
        [](const TInfo2Item*, const TInfo2Item*, std::function<QIcon(int)>, std::function<QIcon(int)>,
           const TPassFile*) { ShowNotAvailable(nullptr); }};
    static TEntryEditors merged;
    merged.ModifyEntry = registered.ModifyEntry ? registered.ModifyEntry : fallback.ModifyEntry;
    merged.EditNewEntry = registered.EditNewEntry ? registered.EditNewEntry : fallback.EditNewEntry;
    merged.ExecuteGroupProperties =
        registered.ExecuteGroupProperties ? registered.ExecuteGroupProperties : fallback.ExecuteGroupProperties;
    merged.ExecuteChangeType = registered.ExecuteChangeType ? registered.ExecuteChangeType : fallback.ExecuteChangeType;
    merged.ExecuteListEditor = registered.ExecuteListEditor ? registered.ExecuteListEditor : fallback.ExecuteListEditor;
    merged.ExecuteGlobalFields =
        registered.ExecuteGlobalFields ? registered.ExecuteGlobalFields : fallback.ExecuteGlobalFields;
    merged.ShowCompareDetails =
        registered.ShowCompareDetails ? registered.ShowCompareDetails : fallback.ShowCompareDetails;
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

IManager* RequireEditingManager()
{
    IManager* manager = EditingManager();
    if (!manager)
        throw EAbort();
    return manager;
}

QString ServerFailureText(const IManager* manager, const QString& failed)
{
    const QString text = manager ? manager->LastServerResponse() : QString();
    return text.trimmed().isEmpty() ? failed : text;
}

void IEntryEditingView::DeleteEntries(const std::vector<TInfo2Item*>&, const QString&, std::vector<TInfo2Item*>&)
{
    ShowNotAvailable(ViewWidget());
}
