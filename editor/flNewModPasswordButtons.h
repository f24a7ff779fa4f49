#pragma once
// What the entry editor's row buttons open, and the seams tests replace.
#include "model/flInfoItems.h"

#include <QRect>
#include <QString>
#include <functional>

class QScrollBar;
class QWidget;

// The address the "Open in browser" button of a row opens: a remote-desktop, PuTTY or
// TeamViewer host becomes the network path "\\host" (a text that already starts with two
// backslashes stays), and a network path is opened as "smb://host/share".
QString RowOpenTarget(TInfoClass kind, const QString& text);

// Opens an address, file or network path; false with the reason in error. An EAbort (the user
// refused to launch from an untrusted place) passes through.
using TEditorUrlOpener = std::function<bool(const QString& target, QString& error)>;
// Nothing set: the program's launch routines (argument lists, never a shell).
void SetEditorUrlOpener(TEditorUrlOpener opener);

// Records the window handed to an entry routine (or, with none, the active window of ours)
// before the editor is created; the editor reads it when it sets up its window.
void SetEditorOwner(QWidget* window, bool noneHandedOver);
// The window the editor centres over; null when there is none.
QWidget* EditorOwnerWindow();

// One wheel notch: the system's lines per notch, up for a positive delta, else down.
void ScrollWheelLines(QScrollBar* bar, bool up);

// The work area the editor sizes itself in: its screen's, unless a test fixed one (an empty
// rectangle gives the screen's back).
QRect EditorWorkArea(const QWidget* form);
void SetEditorWorkArea(const QRect& area);
