#pragma once
// The view's command catalogue: one row per action, in form order. The view makes one QAction per
// row (a child of the view, named as the row); the files by concern connect their handlers to
// them by name.
#include <QAction>
#include <cstddef>

// Who runs a command.
enum class TActionHandler {
    View,  // a handler of the view, connected by the file of its concern
    None,  // no handler by design: the action stands for a state or for another window's command
};

enum TActionFlag : unsigned {
    afCheckable = 1,
    afChecked = 2,   // checked at creation
    afHidden = 4,    // hidden at creation
    afDisabled = 8,  // never enabled
};

struct TViewActionRow {
    const char* Name;
    const char* Category;
    const char* Shortcut; // QKeySequence portable text; empty for none
    int Tag;
    int Image; // index in the shared main icons; -1 for none
    TActionHandler Handler;
    unsigned Flags;
    int GroupIndex; // radio group of checkable actions; 0 for none
};

// The 132 rows.
const TViewActionRow* ViewActionRows(std::size_t& count);
// The row of a name; null when the catalogue has none.
const TViewActionRow* FindViewActionRow(const char* name);

// The catalogue's action: tells how many listen to its triggered signal (handlers, menus, tool
// buttons, its radio group).
class TViewAction : public QAction {
public:
    using QAction::QAction;
    int TriggerReceivers() const { return receivers(SIGNAL(triggered(bool))); }
};
