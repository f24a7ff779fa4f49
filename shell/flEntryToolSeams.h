#pragma once
// How the main window, the database view and the top bar reach the entry tools of the editing
// layer (partial password, the auto-complete sequence list, global search) without linking it,
// and how the partial password reaches the auto-type routine the shell provides. Unregistered members say
// "Not available yet." and do nothing.
#include <QPoint>
#include <QString>
#include <functional>

class IEntryEditingView;
class TInfo2Item;

struct TEntryToolRoutines {
    // The partial-password builder for the entry's password; true when it was copied.
    std::function<bool(TInfo2Item* item)> ExecutePartialPassword;
    // The body of the view's auto-complete sequences command: edits the database's sequence
    // list; true when it changed the list (the database is then marked modified).
    std::function<bool(IEntryEditingView* view)> ExecuteAutoSequences;
    // The global search window; true when a hit was chosen.
    std::function<bool()> ShowGlobalSearch;
};
void SetEntryToolRoutines(TEntryToolRoutines routines);
// Never empty members.
const TEntryToolRoutines& EntryToolRoutines();

// The auto-type routine the partial password calls; null until the shell's auto-type registers
// it. (The sequence editor is reached through editor/flEditorCallouts.h.) Types the text at a screen point for the entry (marks it used, clicks there, types); false
// with the reason when it could not.
using TClickAndTypeAtPoint = std::function<bool(TInfo2Item* entry, const QPoint& point, const QString& text,
                                                QString& errorText)>;
void SetClickAndTypeAtPoint(TClickAndTypeAtPoint routine);
const TClickAndTypeAtPoint& ClickAndTypeAtPointRoutine();
