#pragma once
// Two routines of the main window that many windows share: opening an entry (its connection
// program, or its URL in the entry's own or the primary browser) and opening the editor that
// fits an entry. The password-policy check is in flPasswordPolicy.h.
#include <QString>
#include <cstdint>

class QWidget;
class TInfo2Item;
class IEntryEditingView;

// A remote-desktop, PuTTY or TeamViewer entry starts its connection (result false); any other
// entry opens AURL, or its own URL when AURL is empty, and then waits AWaitMs milliseconds with
// the event loop running (before auto-type). True when a URL was handed to a browser. With an
// active view the use right is checked and the use reported first. Reports its own failures.
bool OpenEntryURL(TInfo2Item* AItem, const QString& AURL = QString(), uint32_t AWaitMs = 0);

// Folder properties, the document dialog or the entry editor (read-only for an entry in the
// recycle bin or without the modify right). AParentWnd null: the client's own windows own it.
// True when the editor reports a change.
bool EditEntry(QWidget* AParentWnd, IEntryEditingView* AView, TInfo2Item* AItem);
