#pragma once
// How the database view and the browser capture reach the clean-up, grant-access and capture
// lookup routines of the editing layer without linking it: the editing layer registers them at
// program start. An unregistered dialog throws std::logic_error naming it; the lookup then finds nothing.
#include "shell/flRoutineRegistry.h"

#include <QString>
#include <functional>

class QWidget;
class TInfo2Item;
class TFRDAccessRights;
class IEntryEditingView;

// The clean-up of old passwords for the view's database; true when entries changed.
using TCleanUpPasswordsFunc = std::function<bool(IEntryEditingView* view, bool checkExpired)>;
// Fills an empty access-rights record for the entry; true on "Finish".
using TGrantAccessFunc = std::function<bool(TInfo2Item* entry, TFRDAccessRights& rights)>;
// An existing entry of the active view's database for a captured log-in; null when none.
using TFindBrowserEntryFunc = std::function<TInfo2Item*(QWidget* parentWnd, const QString& pageText,
                                                        TInfo2Item* newEntry, int& choice, TInfo2Item*& folder)>;

struct TEntryDialogs {
    TCleanUpPasswordsFunc ShowCleanUpPasswords;
    TGrantAccessFunc ExecuteGrantAccess;
    TFindBrowserEntryFunc FindExistingBrowserEntry;
};
// Each layer registers its routines one at a time here.
TRoutineRegistry<TEntryDialogs>& EntryDialogRegistry();
// Tests: replaces the whole set.
void SetEntryDialogs(TEntryDialogs dialogs);
// Never empty: unregistered members answer as said above.
const TEntryDialogs& EntryDialogs();
