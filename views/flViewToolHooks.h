#pragma once
// What the view's database commands call directly in the exchange and server folders and in the
// main window: the import, export and print dialogs, the synchronisation of two open databases and
// the switch into the top bar. Tests replace members; empty members call the routines themselves.
#include <functional>
#include <vector>

class IEntryEditingView;
class TInfo2Item;
class TInfo2Items;

struct TViewToolHooks {
    // Imports into target (the wizard may change it); true when entries were imported.
    std::function<bool(IEntryEditingView* view, TInfo2Items*& target)> ExecuteImportWizard;
    std::function<void(IEntryEditingView* view, TInfo2Items* folder)> ExecuteExportWizard;
    // Asks and verifies the view's master password (tag 0 print, 1 export); true at once for a
    // database without one; false when refused or cancelled.
    std::function<bool(IEntryEditingView* view, int tag)> AskMasterPassword;
    std::function<void(TInfo2Items* entries)> ExecutePrintEntries;
    std::function<void(const std::vector<TInfo2Item*>& entries)> ExecutePrintSelectedEntries;
    // The favourites of the view's database.
    std::function<void(IEntryEditingView* view)> ExecutePrintFavorites;
    // The other open database to synchronise with; null when none was chosen.
    std::function<IEntryEditingView*(IEntryEditingView* view)> SelectSyncPartner;
    // True when entries changed (in either database).
    std::function<bool(IEntryEditingView* view, IEntryEditingView* partner)> ExecuteSyncFiles;
    // The main window's switch into the top bar.
    std::function<void()> TopBarMode;
};
TViewToolHooks& ViewToolHooks();
// The hooks with every empty member filled by the routine itself.
TViewToolHooks ResolvedViewToolHooks();
