#pragma once
// Window placement for the prompts another program's call opens: over that program's window
// (an X11 window id) and in front of it.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>

class QWidget;

// Raises and activates the window: the prompt of a call comes while another program is active.
void BringPromptToFront(QWidget* window);
// Makes the X11 window the prompt's transient parent, so the window manager keeps the prompt
// above the calling program; nothing for 0 or off X11.
void SetForeignTransientParent(QWidget* window, uint32_t parentWindow);
// Places the window beside the parent window (its right edge on the parent's right edge,
// centred vertically) and then inside the work area; centred on the screen without a parent.
void PlaceBesideWindow(QWidget* window, uint32_t parentWindow);
// The top-left corner of a window of that size beside the target rectangle, kept inside the work
// area; the work area's centre for an empty target.
QPoint BesidePosition(const QRect& target, const QSize& size, const QRect& work);
