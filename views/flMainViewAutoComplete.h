#pragma once
// What the view's find-and-fill, auto-completion and data insertion reach outside the client:
// foreign windows, the auto-type routines and the auto-complete mode window. Tests replace
// members; empty members use the X11 desktop and the registered auto-type routines.
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class TInfo2Item;

struct TViewAutoTypeHooks {
    // The title of a foreign window (at most 255 characters); empty when it has none.
    std::function<QString(uint32_t window)> WindowTitle;
    // The foreground window; 0 when none.
    std::function<uint32_t()> ForegroundWindow;
    // Brings a foreign window to the front and gives it the keyboard.
    std::function<void(uint32_t window)> ActivateWindow;
    // The client window under a screen point; 0 when none.
    std::function<uint32_t(const QPoint& point)> WindowAt;
    // The chooser of one of several entries found for a window; null when cancelled.
    std::function<TInfo2Item*(uint32_t window, const std::vector<TInfo2Item*>& entries)> SelectSuggestedEntry;
    // The auto-complete mode window: shown for an entry, its bounds (empty when there is none)
    // and freeing it. The function given to ShowAutoCompleteMode is called when the window's
    // Cancel (or Esc) ends the pick.
    std::function<void(TInfo2Item* entry, const std::function<void()>& cancelled)> ShowAutoCompleteMode;
    std::function<QRect()> AutoCompleteModeBounds;
    std::function<void()> FreeAutoCompleteMode;
    // Why nothing can be typed into other windows in this session; empty when typing works.
    std::function<QString()> UnavailableReason;
    // Auto-type: one text by the entry's method, the whole sequence (clicking at the point where
    // it asks), a double click, and click-then-type.
    std::function<void(TInfo2Item* entry, const QString& text)> SendAutoCompleteText;
    std::function<void(TInfo2Item* entry, const QPoint& point)> RunAutoCompleteSequence;
    std::function<void(const QPoint& point)> DoubleClickAtPoint;
    std::function<void(TInfo2Item* entry, const QPoint& point, const QString& text)> ClickAndTypeAtPoint;
    // Opens the entry's URL and waits up to the given milliseconds for the browser.
    std::function<void(TInfo2Item* entry, int waitMs)> OpenEntryURL;
    // Pops the insert-data menu up (the menu is the view's pmInsertData).
    std::function<void(const QPoint& point)> PopupInsertData;
};
TViewAutoTypeHooks& ViewAutoTypeHooks();
// The hooks with every empty member filled by the desktop or the registered routines.
TViewAutoTypeHooks ResolvedViewAutoTypeHooks();

// Records the use of the entry for the rapid-access guard however the hand-out ends.
struct TRecordAttempt {
    TInfo2Item* Item;
    ~TRecordAttempt();
};
