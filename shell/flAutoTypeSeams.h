#pragma once
// The auto-type service the main window's global hot keys and the view's commands type through.
// Where it cannot type in this session, the hot keys that type (216 to 219 and 226 to 229) are
// not grabbed at all, so no key combination is taken from other programs for a feature that
// cannot run.
#include <QPoint>
#include <QString>
#include <cstdint>

class TInfo2Item;

class IAutoTypeService {
public:
    virtual ~IAutoTypeService() = default;
    // Why nothing can be typed into other windows in this session (Wayland, no X display);
    // empty when typing works.
    virtual QString UnavailableReason() const = 0;
    // Delivers one text into the focused window by the entry's auto-complete method (the
    // "DefaultACM" option when AItem is null). A blank text types nothing. Raises on failure.
    virtual void SendAutoCompleteText(TInfo2Item* AItem, const QString& AText) = 0;
    // Plays the entry's whole auto-complete sequence into the focused window; ACursorPos is the
    // screen point recorded when the hot key arrived (a sequence may click there). Nothing for a
    // null entry. Marks the entry used through the active view; raises what that raises.
    virtual void RunAutoCompleteSequence(TInfo2Item* AItem, const QPoint& ACursorPos) = 0;
};

// Tests: replaces the X11 service (null: the X11 service again). The caller keeps the object
// alive while it is set (set null before freeing it).
void SetAutoTypeService(IAutoTypeService* service);
// Never null.
IAutoTypeService* AutoTypeService();
