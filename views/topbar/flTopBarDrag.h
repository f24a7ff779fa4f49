#pragma once
// The picture that follows the pointer over the whole desktop while the top bar or the database
// view waits for the click that picks a target window: a frameless, input-transparent window
// that stays on top, kept at the pointer + (16, 0). Also the point of the top bar's picking click
// for inserting data, which the view's insert-data menu pops up at.
#include <QPoint>

class QWidget;
struct TSvgImageList;

// Offset of the picture from the pointer.
constexpr QPoint kDesktopDragOffset{16, 0};
// Shows the image of the list at the pointer and makes it follow (at the pointer + AOffset);
// false (and nothing changes) while one is shown already.
bool BeginDesktopDrag(const TSvgImageList& AImages, int AIndex, QPoint AOffset = kDesktopDragOffset);
// Removes the picture; nothing when none is shown.
void EndDesktopDrag();
// The window of the picture while one is shown (null otherwise), and its image index (-1).
QWidget* DesktopDragWindow();
int DesktopDragImageIndex();

// The cursor position of the top bar's picking click for inserting data (screen coordinates).
QPoint& InsertDataPoint();
