#pragma once
// How the main window, the database view and the top bar reach the entry tools of the editing
// layer (partial password, the auto-complete sequence list, global search) without linking it,
// and the shell's own routines the partial password and the views call. An unregistered member
// throws std::logic_error naming it.
#include "shell/flRoutineRegistry.h"

#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

class IEntryEditingView;
class TInfo2Item;
class TTANItem;

struct TEntryToolRoutines {
    // The partial-password builder for the entry's password; true when it was copied.
    std::function<bool(TInfo2Item* item)> ExecutePartialPassword;
    // The body of the view's auto-complete sequences command: edits the database's sequence
    // list; true when it changed the list (the database is then marked modified).
    std::function<bool(IEntryEditingView* view)> ExecuteAutoSequences;
    // The global search window; true when a hit was chosen.
    std::function<bool()> ShowGlobalSearch;
    // The TAN editor on one TAN; with markUsed it opens to mark it used. True on OK.
    std::function<bool(TTANItem* tan, bool markUsed)> ExecuteTanEditor;
};
// Each layer registers its routines one at a time here.
TRoutineRegistry<TEntryToolRoutines>& EntryToolRegistry();
// Tests: replaces the whole set.
void SetEntryToolRoutines(TEntryToolRoutines routines);
// Never empty members.
const TEntryToolRoutines& EntryToolRoutines();

// The auto-type routine the partial password calls: types the text at a screen point for the
// entry (marks it used, clicks there, types); false with the reason when it could not.
using TClickAndTypeAtPoint = std::function<bool(TInfo2Item* entry, const QPoint& point, const QString& text,
                                                QString& errorText)>;
// Tests: replaces the shell's X11 routine (null: the shell's again).
void SetClickAndTypeAtPoint(TClickAndTypeAtPoint routine);
// Never empty.
const TClickAndTypeAtPoint& ClickAndTypeAtPointRoutine();

// Opens an entry: a connection entry starts its program, any other its URL (url empty: its own)
// in its browser, waiting waitMs for the browser to come up; true when a URL was handed to a
// browser. The main window's OpenEntryURL.
using TOpenEntryURLFunc = std::function<bool(TInfo2Item* item, const QString& url, uint32_t waitMs)>;
// Tests: replaces the main window's routine (null: the main window's again).
void SetOpenEntryURLRoutine(TOpenEntryURLFunc routine);
// Never empty.
const TOpenEntryURLFunc& OpenEntryURLRoutine();

