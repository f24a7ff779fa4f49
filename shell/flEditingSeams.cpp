#include "shell/flEditingSeams.h"

#include "services/flNotAvailable.h"
#include "services/flTaskDialog.h"
#include "shell/flMainFrame.h"

#include <QApplication>

namespace {
TEntryEditors GEditors;
IManager* GManager = nullptr;
} // namespace

void SetEntryEditors(TEntryEditors editors) { GEditors = std::move(editors); }

const TEntryEditors& EntryEditors()
{
    static TEntryEditors fallback{
        [](QWidget* owner, IEntryEditingView*, TInfo2Item*, bool) { ShowNotAvailable(owner); return false; },
        [](QWidget* owner, IEntryEditingView*, TInfo2Item*) { ShowNotAvailable(owner); return false; },
        [](QWidget* owner, IEntryEditingView*, TInfo2Item*) { ShowNotAvailable(owner); return false; },
        [](IEntryEditingView*, const std::vector<TInfo2Item*>&) { ShowNotAvailable(nullptr); return false; },
        [](QStringList&, const QString&, const QString&, QString&, const QString&) {
            ShowNotAvailable(nullptr);
            return false;
        },
        [](TPassFile*) { ShowNotAvailable(nullptr); return false; }};
    static TEntryEditors merged;
    merged.ModifyEntry = GEditors.ModifyEntry ? GEditors.ModifyEntry : fallback.ModifyEntry;
    merged.EditNewEntry = GEditors.EditNewEntry ? GEditors.EditNewEntry : fallback.EditNewEntry;
    merged.ExecuteGroupProperties =
        GEditors.ExecuteGroupProperties ? GEditors.ExecuteGroupProperties : fallback.ExecuteGroupProperties;
    merged.ExecuteChangeType = GEditors.ExecuteChangeType ? GEditors.ExecuteChangeType : fallback.ExecuteChangeType;
    merged.ExecuteListEditor = GEditors.ExecuteListEditor ? GEditors.ExecuteListEditor : fallback.ExecuteListEditor;
    merged.ExecuteGlobalFields =
        GEditors.ExecuteGlobalFields ? GEditors.ExecuteGlobalFields : fallback.ExecuteGlobalFields;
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

void IEntryEditingView::DeleteEntries(const std::vector<TInfo2Item*>&, const QString&, std::vector<TInfo2Item*>&)
{
    ShowNotAvailable(ViewWidget());
}
