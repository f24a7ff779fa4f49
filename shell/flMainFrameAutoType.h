#pragma once
// Auto-type: an entry's values typed into whatever window has the keyboard focus, following its
// auto-complete sequence ("<USER><TAB><PASS><ENTER>"). The sequence is cut into elements first
// (named keys, <CLEAR>, <DELAY=n>, placeholders, literal runs) and only then are the values put
// in, so a value is always typed as text: a password holding "<TAB>" types those five
// characters. The input goes through an IAutoTypeInput, the X11 one by default.
#include "platform/flExceptions.h"
#include "platform/flX11Foreground.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class IAutoTypeService;
class TInfo2Item;

// ---- Elements of a sequence ----
enum class TSequenceElementKind { Key, Clear, Delay, Text };
struct TSequenceElement {
    TSequenceElementKind Kind = TSequenceElementKind::Text;
    QString Key;         // Key: the element as written in the key table ("<TAB>")
    int Delay = 0;       // Delay: milliseconds, 0 when out of range or no number (pauses nothing)
    QString Text;        // Text: literal runs and values joined, line breaks of values as "\r"
    QStringList Pieces;  // Text: "literal:..." / "value:..." in order, for tests and traces
};
// What a placeholder stands for: the entry's values.
struct TSequenceValues {
    QString User, Pass, TOTP;
    QList<QPair<QString, QString>> Fields; // custom fields in list order: name, value
};
// Cuts a sequence into elements and puts the values in. Template line breaks and "><" separate
// elements; blank lines vanish. A text element whose text is blank stays in the list (the
// player skips it).
std::vector<TSequenceElement> TokenizeSequence(const QString& ASequence, const TSequenceValues& AValues);

// The keyboard focus left the window the typing went to; nothing more was typed. The routines
// below catch it and tell the user; where it escapes, it is the silent abort.
FL_DECLARE_EXCEPTION(EAutoTypeFocusLeft, EAbort)

// ---- The window auto-type was asked for ----
// Where the user asked auto-type to type: the keyboard focus as it stood when the user asked (a
// hot key), or a window that the command activates for the typing (find-and-fill, the picked
// target of auto-completion). The typing goes there or nowhere: a focus that moved before the
// first key stops it as one that moves later does. Without an asked target the first key fixes
// the window (a click into a point, for example, moves the focus itself).
struct TAutoTypeTarget {
    enum class TKind { None, Focus, Window };
    TKind Kind = TKind::None;
    fl::TX11KeyboardTarget AskedFocus; // Focus: the keyboard focus when the user asked
    uint32_t Window = 0;               // Window: the window activated for the typing
    // The keyboard focus as it stands now.
    static TAutoTypeTarget AtFocus();
    // A window the command activates; none for 0.
    static TAutoTypeTarget ActivatedWindow(uint32_t AWindow);
};
// While one lives, auto-type holds its typing to the scope's target; scopes nest (the innermost
// counts). Lives on the stack of the GUI thread.
class TAutoTypeTargetScope {
public:
    explicit TAutoTypeTargetScope(const TAutoTypeTarget& ATarget);
    ~TAutoTypeTargetScope();
    TAutoTypeTargetScope(const TAutoTypeTargetScope&) = delete;
    TAutoTypeTargetScope& operator=(const TAutoTypeTargetScope&) = delete;
    const TAutoTypeTarget& Target() const { return FTarget; }
    TAutoTypeTargetScope* Outer() const { return FOuter; }
    // Whether a typing inside stopped because the focus was not, or no longer, in the target.
    bool FocusLeft() const { return FFocusLeft; }
    void SetFocusLeft() { FFocusLeft = true; }

private:
    TAutoTypeTarget FTarget;
    TAutoTypeTargetScope* FOuter;
    bool FFocusLeft = false;
};
// The innermost scope's target; None outside every scope.
const TAutoTypeTarget& AskedAutoTypeTarget();
// A typing stopped because the focus left its window: every open scope learns it (the auto-type
// routines call it before they tell the user).
void NoteAutoTypeFocusLeft();

// ---- The input behind auto-type; tests record it ----
class IAutoTypeInput {
public:
    virtual ~IAutoTypeInput() = default;
    // Why nothing can be typed in this session; empty when typing works.
    virtual QString UnavailableReason() = 0;
    // A named key of the sequence key table ("<TAB>", "<ARROW_LEFT>" ...), down and up.
    virtual void PressNamedKey(const QString& AName) = 0;
    // Ctrl+A then Delete (the <CLEAR> command).
    virtual void ClearField() = 0;
    // Ctrl+V (ACtrlV) or Shift+Insert, the paste keys.
    virtual void PasteKeys(bool ACtrlV) = 0;
    // Types each character ("\r" is Enter; "\n" skipped): through the keyboard layout where it
    // has the character (AUnicodeOnly false), else through a spare key code; 10 ms hold,
    // ABetweenMs after each character; Caps Lock off meanwhile and restored.
    virtual void TypeCharacters(const QString& AText, int ABetweenMs, bool AUnicodeOnly) = 0;
    // Moves the pointer; clicks the primary button (pointer mapping honoured) once or twice.
    virtual void MovePointer(const QPoint& APoint) = 0;
    virtual QPoint PointerPos() = 0;
    virtual void ClickPrimary(int AClicks, int APauseMs) = 0;
    // A pause without processing events (as the steps of auto-type run).
    virtual void Sleep(int AMilliseconds) = 0;
    // A pause that processes events but not user input (the clipboard owner must answer); on
    // X11 it goes on (at most 2 s) while the pasted text has not been read yet.
    virtual void WaitProcessingEvents(int AMilliseconds) = 0;
    // Puts a secret on the clipboard, and empties the clipboard whatever it holds.
    virtual void PutOnClipboard(const QString& AText) = 0;
    virtual void EmptyClipboard() = 0;
    // Says once why auto-type cannot run.
    virtual void ShowUnavailable(const QString& AReason) = 0;
    // Says why auto-type stopped, without holding up the keys the user typed meanwhile.
    virtual void ShowStopped(const QString& AReason) { ShowUnavailable(AReason); }
    // Typing into one window, from BeginOneWindow to EndOneWindow (nested pairs count once): the
    // window is the asked target (AskedAutoTypeTarget) or, without one, the one that has the
    // keyboard focus at the first key; before each key, and before a secret goes on the
    // clipboard, the focus must be there, else EAutoTypeFocusLeft. A pause meanwhile ends early
    // once the focus has left.
    virtual void BeginOneWindow() {}
    virtual void EndOneWindow() {}
};
// The input in use: the X11 one unless a test set another (null: back to X11).
IAutoTypeInput& AutoTypeInput();
void SetAutoTypeInput(IAutoTypeInput* AInput);

// ---- Unit-level routines of the main frame ----
// Plays the entry's sequence (its Template, else "DefaultSequence") into the focused window.
// Nothing for a null entry. Marks the entry used through the active view first (may abort).
// The password copy is wiped and the clipboard emptied at the end on every path. Everything
// goes into the asked window (TAutoTypeTargetScope), else the one the first key went to: when the
// focus is not there, the typing stops and the user is told (this routine, SendAutoCompleteText
// and ClickAndTypeAtPoint alike).
void RunAutoCompleteSequence(TInfo2Item* AItem);
// Plays one command line ("<DELAY=n>", "<CLEAR>", a named key); false when it is none.
bool RunSequenceCommand(const QString& ALine);
// Delivers one text by the entry's auto-complete method ("DefaultACM" without an entry); a
// blank text types nothing. On Wayland or without a display it says why and types nothing.
void SendAutoCompleteText(TInfo2Item* AItem, const QString& AText);
// A double click of the primary button where the pointer is.
void DoubleClickAtPoint(const QPoint& APoint);
// Clicks twice into the point (moving the pointer there), releases the mouse grab, then types
// the text by the entry's method. Marks the entry used through the active view first.
void ClickAndTypeAtPoint(TInfo2Item* AItem, const QPoint& APoint, const QString& AText);
// Why auto-type cannot run in this session; empty when it can.
QString AutoTypeUnavailableReason();

// The auto-type service of the main window's hot keys and the view's commands (X11).
IAutoTypeService& X11AutoTypeService();
